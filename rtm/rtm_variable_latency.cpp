// Variable-latency sets and their queries.
#include "rtm/rtm_variable_latency.h"

#include "rtm/rtm_hipi_slot_mgr.h"

RTM_VARIABLE_LATENCY::RTM_VARIABLE_LATENCY(RTM_SKIP *skip, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                           RTM_CORNER_MGR *corner_mgr)
    : m_skip(skip), m_hipi_slot_mgr(hipi_slot_mgr), m_corner_mgr(corner_mgr)
{
}

RTM_VARIABLE_LATENCY::~RTM_VARIABLE_LATENCY()
{
    m_cut_nodes.clear();
    m_vlat_in_nodes.clear();
    m_vlat_out_nodes.clear();
    m_traversed_nodes.clear();
    m_skipped_edges.clear();
}

RNL_NODE RTM_VARIABLE_LATENCY::view_node(RNL_NODE node) const
{
    // Null is tested first because the null value 1 also has bit 0 set and would pass for an
    // engine record. Engine handles are already in the form the sets use.
    if (node.is_null() || node.is_rtm() || !m_hipi_slot_mgr)
        return node;
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr->get_rnl_netlist();
    return view && view->is_rtm_based() ? view->get_rnl_node_of_tdb_node(node.tdb()) : node;
}

RNL_NODE RTM_VARIABLE_LATENCY::view_node(const TDB_NODE *node) const
{
    if (!node)
        return {};
    // Without a slot manager or view the host handle is used as it is, so ids are then host ids.
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr ? m_hipi_slot_mgr->get_rnl_netlist() : nullptr;
    return view ? view->get_rnl_node_of_tdb_node(node) : RNL_NODE::of(node);
}

RNL_NODE RTM_VARIABLE_LATENCY::anchor_of(RNL_NODE keeper) const
{
    RNL_NODE node = view_node(keeper);
    // A node that is not a keeper site comes back unchanged, so callers may pass an anchor here
    // too.
    if (node.is_null() || !m_hipi_slot_mgr || !m_hipi_slot_mgr->is_node_keeper_site(node))
        return node;
    return m_hipi_slot_mgr->get_anchor_of_keeper_site(node);
}

bool RTM_VARIABLE_LATENCY::contains(const ZTL_HASH_SET_LITE<uint32_t> &set, RNL_NODE node) const
{
    // The empty test saves the view lookup, which matters because these queries run once per node
    // or edge in the searches.
    if (set.empty())
        return false;
    node = view_node(node);
    // The null test follows the mapping, since a lookup in the view may find no engine record for
    // a host node.
    return !node.is_null() && set.contains(static_cast<uint32_t>(node.get_id()));
}

bool RTM_VARIABLE_LATENCY::is_skipped_edge(RNL_EDGE edge) const
{
    if (edge.is_null() || m_skipped_edges.empty())
        return false;
    // A host edge takes the other overload, which maps it to the view's edge first; its own id
    // could belong to a different edge in an engine-based view.
    if (!edge.is_rtm())
        return is_skipped_edge(edge.tdb());
    return m_skipped_edges.contains(static_cast<uint32_t>(edge.get_id()));
}

bool RTM_VARIABLE_LATENCY::is_skipped_edge(const TDB_EDGE *edge) const
{
    if (!edge || m_skipped_edges.empty())
        return false;
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr ? m_hipi_slot_mgr->get_rnl_netlist() : nullptr;
    RNL_EDGE e = view ? view->get_rnl_edge_of_tdb_edge(edge) : RNL_EDGE::of(edge);
    return !e.is_null() && m_skipped_edges.contains(static_cast<uint32_t>(e.get_id()));
}

std::string rnl_edge_text(RNL_EDGE edge, const RTM_RNL_NETLIST &view)
{
    if (edge.is_null())
        return "<null>";
    // Either end may be null on its own: edge 12 without a source gives "12: <null> => " and the
    // destination name.
    RNL_NODE src = view.get_src_node(edge), dst = view.get_dst_node(edge);
    return std::to_string(edge.get_id()) + ": " + (src.is_null() ? std::string("<null>") : rnl_node_name(src, view)) +
           " => " + (dst.is_null() ? std::string("<null>") : rnl_node_name(dst, view));
}
