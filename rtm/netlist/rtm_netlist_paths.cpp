// Usable paths and node names.
#include "netlist/rtm_netlist_paths.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"

// Finds the atom terminal behind a view node that has none of its own, and the name to show for a
// node. The terminal searches go from node to node, let rtm_get_usable_fanout_child or
// rtm_get_usable_fanin_parent choose one edge per step, and test each node met with terminal_of.
// The name functions turn a mirror into its host node, ask rtm_get_tdb_node_iname for an instance
// name, and, where text is wanted, fall back to the plain node name. No state is kept between
// calls.
#define RTM_PATHS_CHECK(cond, text) ((cond) ? (void)0 : MSG_INTERNAL_ERROR::report(text, "RTM", __FILE__, __LINE__))

namespace {

// The terminal object's input / output term of a view node (host nodes and mirrors only).
const TDB_NODE *terminal_of(RNL_NODE node, const RTM_RNL_NETLIST &)
{
    // An engine node that mirrors no host node has no host terminal; the null answer makes the
    // searches below step past it.
    if (node.is_rtm())
        return node.rtm()->is_mirror() ? node.rtm()->get_tdb_node() : nullptr;
    return node.tdb();
}

} // namespace

RNL_NODE rtm_get_usable_fanout_child(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    // An SCC edge that is not cut fits neither variable, so a node with nothing but such fan-outs
    // ends in the error. With fan-outs cut1, scc, cut2, plain the loop picks plain; without plain
    // it would settle on cut2.
    RNL_EDGE chosen, last_cut;
    for (RNL_EDGE e : view.fanout_edges(node)) {
        if (!e.is_cut() && !e.is_scc()) {
            chosen = e;
            break;
        }
        if (e.is_cut())
            last_cut = e;
    }
    if (chosen.is_null())
        chosen = last_cut;
    if (chosen.is_null())
        RTM_INTERNAL_ERROR("node (id=%d) %s has no usable fanout", node.get_id(), rnl_node_name(node, view).c_str());
    RNL_NODE child = view.get_dst_node(chosen);
    RTM_PATHS_CHECK(!child.is_null(), "child");
    return child;
}

RNL_NODE rtm_get_usable_fanin_parent(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    const bool keeper = node.is_reg_or_latch();
    RNL_EDGE chosen;
    // A register or latch is searched with selector 2 first, and with 1 when that finds nothing.
    // Other nodes use 3 both times, so for them an empty first result leads straight to the error.
    RNL_EDGE_RANGE g = view.fanin_edges(node, keeper ? 2u : 3u);
    if (g.b == g.e) {
        RNL_EDGE_RANGE first = view.fanin_edges(node, keeper ? 1u : 3u);
        if (first.b == first.e)
            RTM_INTERNAL_ERROR("Expected a synch edge!");
        chosen = *first.b;
    } else {
        RNL_EDGE_ITERATOR second = g.b;
        ++second;
        if (second == g.e) {
            // A lone edge is taken whatever its flags, so neither the ranking nor the warning
            // below applies to it.
            chosen = *g.b;
        } else {
            RNL_EDGE a, c, s, p;
            for (RNL_EDGE e : g) {
                // The added test comes first, so an added edge that is also cut or on an SCC still
                // ranks last.
                if (e.is_added_tpd())
                    a = e;
                else if (e.is_cut())
                    c = e;
                else if (e.is_scc())
                    s = e;
                else
                    p = e;
            }
            chosen = !p.is_null() ? p : !s.is_null() ? s : c;
            if (chosen.is_null()) {
                RTM_INTERNAL_WARNING("node (id=%d) %s has no usable fanin", node.get_id(),
                                     rnl_node_name(node, view).c_str());
                chosen = a;
            }
            if (chosen.is_null())
                RTM_INTERNAL_ERROR("node (id=%d) %s has no fanins", node.get_id(), rnl_node_name(node, view).c_str());
        }
    }
    RNL_NODE parent = view.get_src_node(chosen);
    RTM_PATHS_CHECK(!parent.is_null(), "parent");
    return parent;
}

const CDB_ATOM_ITERM *rtm_find_fanout_atom_iterm(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    // The start node is tested first, so a node with its own input term returns it without a step.
    // The loop is left by a hit or by the error raised at a dead end.
    for (RNL_NODE cur = node;; cur = rtm_get_usable_fanout_child(cur, view)) {
        const TDB_NODE *t = terminal_of(cur, view);
        if (t && t->get_iterm())
            return t->get_iterm();
    }
}

const CDB_ATOM_OTERM *rtm_find_driving_oterm(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    RNL_NODE cur = node;
    for (;;) {
        const TDB_NODE *t = terminal_of(cur, view);
        if (t && t->get_oterm())
            return t->get_oterm();
        // The walk must not pass through a latch, whose fan-in belongs to the logic before it; the
        // latch's own atom is the driver.
        if (cur.is_latch())
            break;
        cur = rtm_get_usable_fanin_parent(cur, view);
    }
    const CDB_ATOM_NODE *atom = atom_of_rnl_node(cur, view);
    RTM_PATHS_CHECK(atom != 0, "atom != 0");
    const CDB_ATOM_OTERM *oterm = atom->get_preferred_oterm();
    RTM_PATHS_CHECK(oterm != 0, "oterm != 0");
    return oterm;
}

bool rtm_tdb_node_is_buried_reg(const RTM_HIPI_SLOT_MGR *slots, const TDB_NODE *node)
{
    return node && node->is_reg() && slots->get_tdb_node_type(node) == RTM_NODE_TYPE_BURIED;
}

HDB_INSTANCE_NAME *rtm_get_tdb_node_iname(const TDB_NODE *node, const RTM_HIPI_SLOT_MGR *slots, bool buried)
{
    RTM_PATHS_CHECK(node, "node");
    const TDB_NETLIST *tdb_netlist = slots->get_tdb_netlist();
    RTM_PATHS_CHECK(tdb_netlist, "tdb_netlist");
    const CDB_ATOM_NODE *atom = tdb_get_atom_from_node(node, tdb_netlist);
    if (node->is_sta_pin() || (buried && rtm_tdb_node_is_buried_reg(slots, node)))
        if (atom && atom->get_instance_name())
            return atom->get_instance_name();
    // The host keeps a node's own instance name as text only; the terms' and atom's names follow.
    if (node->get_oterm() && node->get_oterm()->get_instance_name())
        return node->get_oterm()->get_instance_name();
    // A node with an input term is named after the output that drives it, found across hierarchy;
    // its own atom's name is the last resort.
    if (const CDB_ATOM_ITERM *in = node->get_iterm())
        if (const CDB_ATOM_OTERM *src = in->get_source(CDB_TRAVERSE_HIER))
            if (src->get_instance_name())
                return src->get_instance_name();
    return atom ? atom->get_instance_name() : nullptr;
}

std::string rtm_get_tdb_node_short_name(const TDB_NODE *node, const RTM_HIPI_SLOT_MGR *slots, bool buried)
{
    if (HDB_INSTANCE_NAME *name = rtm_get_tdb_node_iname(node, slots, buried))
        return name->get_short_hpath(0);
    return tdb_node_name(node, slots->get_tdb_netlist());
}

std::string rtm_get_rtm_node_short_name(const RTM_NODE *node, const RTM_HIPI_SLOT_MGR *slots, bool buried)
{
    const RTM_NETLIST *nl = slots->get_rtm_netlist();
    HDB_INSTANCE_NAME *name = nullptr;
    if (node->is_mirror())
        name = rtm_get_tdb_node_iname(node->get_tdb_node(), slots, buried);
    else if (const CDB_ATOM_NODE *atom = nl->get_node_atom(node))
        name = atom->get_instance_name();
    return name ? name->get_short_hpath(0) : nl->get_node_name(node);
}

std::string rtm_get_rnl_node_short_name(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slots, bool buried)
{
    if (node.is_rtm())
        return rtm_get_rtm_node_short_name(node.rtm(), slots, buried);
    return rtm_get_tdb_node_short_name(node.tdb(), slots, buried);
}

// Has no text fallback, unlike the short-name functions, so callers must expect null.
HDB_INSTANCE_NAME *rtm_get_rnl_node_iname(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slots, bool buried)
{
    if (!node.is_rtm())
        return rtm_get_tdb_node_iname(node.tdb(), slots, buried);
    const RTM_NODE *n = node.rtm();
    if (n->is_mirror())
        return rtm_get_tdb_node_iname(n->get_tdb_node(), slots, buried);
    const CDB_ATOM_NODE *atom = slots->get_rtm_netlist()->get_node_atom(n);
    return atom ? atom->get_instance_name() : nullptr;
}
