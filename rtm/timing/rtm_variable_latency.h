// RTM_VARIABLE_LATENCY: where the retimer's view of each variable-latency region is cut. A
// variable-latency edge carries no timing requirement (its worst-case slack is the maximum), so
// the number of registers along it does not matter to timing. The object holds the result of the
// analysis of such regions: the nodes that become cut points on the input side (VLAT_IN) and on
// the output side (VLAT_OUT) of a region, the edges that lead into dead ends, the nodes passed by
// successful extended searches and, in plain mode, the keeper sites that are cut nodes.
//
// Every id in the sets is an id of the slot manager's netlist view (engine ids when the view holds
// the engine netlist, host ids otherwise). The constructor runs the analysis and fills the sets;
// they are only read afterwards: the skip analysis (rtm_skip) tests edges and nodes against them,
// the dual-graph builder reads them for its variable-latency node flags. Reads may come from
// several threads at once.
//
// The analysis has two modes (RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS):
// - extended cut: from every node on the boundary of a variable-latency region it follows the
//   variable-latency edges into the region for up to a few routing-register slots and makes the
//   farthest slot found the cut point (VLAT_IN / VLAT_OUT). Edges that lead nowhere (no timing
//   node behind them, or, with RTM_SUPPORT_LATENCY_INSENSITIVE_FALSE_PATH, only registers the host
//   calls latency-insensitive false paths) are dead ends and become skipped edges. The per-node
//   searches run in parallel and write one byte per id into mark vectors; the sets are filled
//   from the marks afterwards, so the result does not depend on the thread count.
// - plain cut: keeper sites whose inputs or outputs are all skipped are cut nodes (by anchor).
// The extended-cut counters of the run statistics (rtm_hold.h) count the searches.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "h/ztl_hash_set_lite_sys.h"
#include "netlist/rtm_rnl_netlist.h"

class RTM_CORNER_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class STA_SLACK_CALCULATOR;

// The registers on the source side of paths checked for latency-insensitive false paths: a host
// timing node's id and the source clocks of the paths through it.
struct VLAT_SRC_CLOCKS
{
    int node_id;
    std::set<int> clocks;
};

class RTM_VARIABLE_LATENCY
{
public:
    // Search directions: along fan-out edges, along fan-in edges.
    static constexpr int DIR_FORWARD = 0;
    static constexpr int DIR_BACKWARD = 1;

    // Runs the analysis (extended or plain cut) over the slot manager's view, asking the skip
    // analysis which edges are skipped. corner_mgr may be null: the host's current corner is used.
    // Without a skip analysis nothing is skipped and the sets stay empty.
    RTM_VARIABLE_LATENCY(RTM_SKIP *skip, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_CORNER_MGR *corner_mgr);
    // Empty sets, to be filled with the add_ calls (tests of the readers of the sets).
    struct EMPTY_TAG
    {
    };
    RTM_VARIABLE_LATENCY(RTM_SKIP *skip, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_CORNER_MGR *corner_mgr,
                         EMPTY_TAG);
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

    // ---- filling (by hand)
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

    // ---- steps of the analysis (public for their tests)
    // The four edge flags of a node: some fan-in (fan-out) edge is not skipped; some fan-in
    // (fan-out) edge is skipped as variable latency.
    struct EDGE_CLASS
    {
        bool non_skip_in = false, vlat_in = false, non_skip_out = false, vlat_out = false;
    };
    EDGE_CLASS classify_vlat_edges(RNL_NODE node) const;
    // The edge is skipped as variable latency (the walks' skip test).
    bool is_skipped_vlat_edge(RNL_EDGE edge) const;
    // The variable-latency edges of node in direction dir that are dead ends go into deadends;
    // all_deadend tells whether every one of them is, hit_non_retimable whether a walk passed an
    // atom that is neither a register nor a block. calc may be null.
    void vlat_find_deadend_edges(RNL_NODE node, int dir, ZTL_HASH_SET_LITE<uint32_t> &deadends, bool &all_deadend,
                                 bool &hit_non_retimable, const STA_SLACK_CALCULATOR *calc) const;
    // Slots behind the boundary node in direction dir, one per variable-latency edge not in
    // deadends; false when some edge has none. Every node passed is appended to traversed.
    bool find_extended_slots(RNL_NODE node, int dir, std::vector<RNL_NODE> &slots, std::vector<uint32_t> &slot_nums,
                             std::vector<RNL_NODE> &traversed, const ZTL_HASH_SET_LITE<uint32_t> &deadends) const;
    // The farthest slot at most num_slots deep along a simple chain from node; null when none.
    RNL_NODE find_slot(RNL_NODE node, int dir, uint32_t num_slots, uint32_t &slot_num, int64_t delay,
                       std::vector<RNL_NODE> &traversed) const;

private:
    void initialize_extended_cut_transfer();
    void initialize_cut_transfer();
    void dump_sets() const;

    // Dead-end search and latency-insensitive false paths.
    bool find_deadend(RNL_EDGE edge, int dir, bool &hit, ZTL_HASH_SET_LITE<uint32_t> &visited, bool li,
                      std::vector<VLAT_SRC_CLOCKS> &src_vec, std::vector<const TDB_EDGE *> &dst_vec,
                      const STA_SLACK_CALCULATOR *calc) const;
    void prepare_latency_insensitive_check(RNL_NODE node, RNL_EDGE edge, int dir, std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                           std::vector<const TDB_EDGE *> &dst_vec,
                                           const STA_SLACK_CALCULATOR *calc) const;
    void find_deadend_reverse_traversal(RNL_EDGE edge, int dir, std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                        std::vector<const TDB_EDGE *> &dst_vec, ZTL_HASH_SET_LITE<uint32_t> &visited,
                                        const STA_SLACK_CALCULATOR *calc) const;
    void collect_src_clocks(const TDB_NODE *tdb_node, std::vector<VLAT_SRC_CLOCKS> &src_vec,
                            const STA_SLACK_CALCULATOR *calc) const;
    bool is_latency_insensitive_false_path(const std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                           const std::vector<const TDB_EDGE *> &dst_vec,
                                           const STA_SLACK_CALCULATOR *calc) const;

    const RTM_RNL_NETLIST &view() const;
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
