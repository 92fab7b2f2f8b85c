// RTM_VARIABLE_LATENCY: where the retimer's view of each variable-latency region is cut. A
// variable-latency edge carries no timing requirement (its worst-case slack is the maximum), so
// the number of registers along it does not matter to timing. The object holds the result of the
// analysis of such regions: the nodes that become cut points on the input side (VLAT_IN) and on
// the output side (VLAT_OUT) of a region, the edges that lead into dead ends, the nodes passed by
// successful extended searches and, in plain mode, the keeper sites that are cut nodes.
//
// Every id in the sets is an id of the slot manager's netlist view (engine ids when the view holds
// the engine netlist, host ids otherwise). The sets are filled once, while the analysis runs, and
// only read afterwards: the skip analysis (rtm_skip) tests edges and nodes against them, the
// dual-graph builder reads them for its variable-latency node flags. Reads may come from several
// threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "h/ztl_hash_set_lite_sys.h"
#include "rtm/rtm_rnl_netlist.h"

class RTM_CORNER_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;

class RTM_VARIABLE_LATENCY
{
public:
    // skip and corner_mgr may be null; the slot manager's view gives the meaning of every id.
    RTM_VARIABLE_LATENCY(RTM_SKIP *skip, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_CORNER_MGR *corner_mgr);
    ~RTM_VARIABLE_LATENCY();
    RTM_VARIABLE_LATENCY(const RTM_VARIABLE_LATENCY &) = delete;
    RTM_VARIABLE_LATENCY &operator=(const RTM_VARIABLE_LATENCY &) = delete;

    // ---- queries (false for a null handle and for an empty set)
    // The node is a VLAT_IN node: searches that cross it go backward.
    bool in_backward_search_set(RNL_NODE node) const { return is_vlat_in(node); }
    // The node is a VLAT_OUT node: searches that cross it go forward.
    bool in_forward_search_set(RNL_NODE node) const { return is_vlat_out(node); }
    bool is_vlat_in(RNL_NODE node) const { return contains(m_vlat_in_nodes, node); }
    bool is_vlat_out(RNL_NODE node) const { return contains(m_vlat_out_nodes, node); }
    // is_anchor false: the node is a keeper site and the answer is for its anchor.
    bool is_vlat_in(RNL_NODE node, bool is_anchor) const { return is_vlat_in(is_anchor ? node : anchor_of(node)); }
    bool is_vlat_out(RNL_NODE node, bool is_anchor) const { return is_vlat_out(is_anchor ? node : anchor_of(node)); }
    // A host node is looked up through the view.
    bool is_vlat_in(const TDB_NODE *node) const { return is_vlat_in(view_node(node)); }
    bool is_vlat_out(const TDB_NODE *node) const { return is_vlat_out(view_node(node)); }
    // The edge is a dead end of a variable-latency region.
    bool is_skipped_edge(RNL_EDGE edge) const;
    bool is_skipped_edge(const TDB_EDGE *edge) const;
    bool is_cut_node(RNL_NODE node) const { return contains(m_cut_nodes, node); }
    bool is_traversed_node(RNL_NODE node) const { return contains(m_traversed_nodes, node); }

    // ---- filling (by the analysis)
    void add_cut_node(uint32_t anchor_node_id) { m_cut_nodes.insert(anchor_node_id); }
    void add_vlat_in_node(uint32_t node_id) { m_vlat_in_nodes.insert(node_id); }
    void add_vlat_out_node(uint32_t node_id) { m_vlat_out_nodes.insert(node_id); }
    void add_traversed_node(uint32_t node_id) { m_traversed_nodes.insert(node_id); }
    void add_skipped_edge(uint32_t edge_id) { m_skipped_edges.insert(edge_id); }

    const ZTL_HASH_SET_LITE<uint32_t> &get_cut_nodes() const { return m_cut_nodes; }
    const ZTL_HASH_SET_LITE<uint32_t> &get_vlat_in_nodes() const { return m_vlat_in_nodes; }
    const ZTL_HASH_SET_LITE<uint32_t> &get_vlat_out_nodes() const { return m_vlat_out_nodes; }
    const ZTL_HASH_SET_LITE<uint32_t> &get_traversed_nodes() const { return m_traversed_nodes; }
    const ZTL_HASH_SET_LITE<uint32_t> &get_skipped_edges() const { return m_skipped_edges; }
    RTM_SKIP *get_skip() const { return m_skip; }
    const RTM_HIPI_SLOT_MGR *get_hipi_slot_mgr() const { return m_hipi_slot_mgr; }
    RTM_CORNER_MGR *get_corner_mgr() const { return m_corner_mgr; }

private:
    // The view's handle of a handle: a host handle in an engine-based view is mapped to its mirror.
    RNL_NODE view_node(RNL_NODE node) const;
    RNL_NODE view_node(const TDB_NODE *node) const;
    RNL_NODE anchor_of(RNL_NODE keeper) const;
    bool contains(const ZTL_HASH_SET_LITE<uint32_t> &set, RNL_NODE node) const;

    ZTL_HASH_SET_LITE<uint32_t> m_cut_nodes;
    ZTL_HASH_SET_LITE<uint32_t> m_vlat_in_nodes;
    ZTL_HASH_SET_LITE<uint32_t> m_vlat_out_nodes;
    ZTL_HASH_SET_LITE<uint32_t> m_traversed_nodes;
    ZTL_HASH_SET_LITE<uint32_t> m_skipped_edges;
    RTM_SKIP *m_skip;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    RTM_CORNER_MGR *m_corner_mgr;
};

// "<id>: <source name> => <destination name>"; "<null>" for a null edge and for a missing end.
std::string rnl_edge_text(RNL_EDGE edge, const RTM_RNL_NETLIST &view);
