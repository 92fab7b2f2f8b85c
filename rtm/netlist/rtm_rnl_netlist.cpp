// The netlist view: names, atoms, subdomain test and the misuse reports.
#include "netlist/rtm_rnl_netlist.h"

#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_tdb_node_tests.h"

RNL_EDGE RTM_RNL_NETLIST::rnl_edge_of_rtm_edge(const RTM_EDGE *rtm_edge) const
{
    // A null rtm_edge gives handle value 1 here, while the fall-through below gives 0. Both count
    // as null, but comparing the two handles with each other says they differ, so test the result
    // with is_null().
    if (m_rtm_netlist)
        return RNL_EDGE::of(rtm_edge);
    // A host-based view has no engine edges: no caller may hand it one.
    report_rtm_edge_misuse(rtm_edge);
    return RNL_EDGE();
}

const CDB_ATOM_ITERM *RTM_RNL_NETLIST::get_src_iterm(RNL_EDGE e) const
{
    // Must come before the kind test: value 1 has bit 0 set, so is_rtm() is true while rtm() is
    // null, and value 0 would reach the host branch with a null tdb().
    if (e.is_null())
        return nullptr;
    if (e.is_rtm()) {
        const RTM_NODE *src = m_rtm_netlist->get_src_node(e.rtm());
        // An engine node that is not a mirror yields null, since the input term is read from the
        // mirrored host node.
        return src && src->is_mirror() ? src->get_tdb_node()->get_iterm() : nullptr;
    }
    const TDB_NODE *src = m_tdb_netlist->get_live_node(e.tdb()->get_src_id());
    return src ? src->get_iterm() : nullptr;
}

void RTM_RNL_NETLIST::report_rtm_edge_misuse(const RTM_EDGE *e) const
{
    // Silent when the view has an engine netlist, so a caller can invoke it without checking the
    // view's kind first.
    if (m_rtm_netlist)
        return;
    MSG_INTERNAL_ERROR::report_varg("RTM", "rtm_rnl_netlist", __LINE__, "RTM edge %s for TDB-based RNL netlist",
                                    e ? std::to_string(e->get_id()).c_str() : "<null>");
}

void RTM_RNL_NETLIST::report_rtm_node_misuse(const RTM_NODE *n) const
{
    if (m_rtm_netlist)
        return;
    // Built from the id because this point is reached only without an engine netlist, which
    // get_node_name() would need.
    std::string name = n ? "rtm_node:" + std::to_string(n->get_id()) : std::string("<null>");
    MSG_INTERNAL_ERROR::report_varg("RTM", "rtm_rnl_netlist", __LINE__, "RTM node %s for TDB-based RNL netlist",
                                    name.c_str());
}

void RTM_RNL_NETLIST::report_tdb_edge_misuse(const TDB_EDGE *e) const
{
    if (!m_rtm_netlist)
        return;
    // The view keeps its host netlist even when engine-based, so the stray host edge can still be
    // printed in full.
    MSG_INTERNAL_ERROR::report_varg("RTM", "rtm_rnl_netlist", __LINE__, "TDB edge %s for RTM-based RNL netlist",
                                    e ? tdb_edge_to_string(e, m_tdb_netlist).c_str() : "<null>");
}

void RTM_RNL_NETLIST::report_tdb_node_misuse(const TDB_NODE *n) const
{
    if (!m_rtm_netlist)
        return;
    MSG_INTERNAL_ERROR::report_varg("RTM", "rtm_rnl_netlist", __LINE__, "TDB node %s for RTM-based RNL netlist",
                                    n ? tdb_node_name(n, m_tdb_netlist).c_str() : "<null>");
}

std::string tdb_node_name(const TDB_NODE *node, const TDB_NETLIST *nl, int format)
{
    std::string s;
    // Dereferences node unconditionally; callers rule out null first.
    node->get_string_name(nl, s, format);
    return s;
}

std::string rnl_node_name(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    if (node.is_null())
        return "<null>";
    if (node.is_rtm())
        return view.get_rtm_netlist()->get_node_name(node.rtm());
    return tdb_node_name(node.tdb(), view.get_tdb_netlist(), 0);
}

CDB_ATOM_NODE *atom_of_rnl_node(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    if (node.is_null())
        return nullptr;
    if (node.is_rtm()) {
        const RTM_NODE *n = node.rtm();
        // Mirrors resolve through their host node; other engine nodes, or a mirror lacking one,
        // use the engine netlist's own atom lookup.
        if (n->is_mirror() && n->get_tdb_node())
            return tdb_get_atom_from_node(n->get_tdb_node(), view.get_tdb_netlist());
        return view.get_rtm_netlist()->get_node_atom(n);
    }
    return tdb_get_atom_from_node(node.tdb(), view.get_tdb_netlist());
}

bool rnl_node_is_in_non_default_subdomain(RNL_NODE node, const RTM_RNL_NETLIST &)
{
    if (node.is_null())
        return false;
    if (node.is_rtm())
        return (node.rtm()->get_flags() & RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN) != 0;
    // Negated because the host test asks the opposite question, whereas the engine flag is already
    // set for nodes outside the default domain.
    return !is_node_only_in_default_subdomain(node.tdb(), false);
}
