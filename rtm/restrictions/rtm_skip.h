// RTM_SKIP, the skip analysis: for the netlist view of one retiming run, which timing edges and
// nodes the retimer must not look through.
//
// Edges are skipped when they are cut, lie on a strongly connected component, carry no timing
// (maximum worst-case slack) or variable latency, lead into a register other than as synchronous
// data, or end in a dead end of the dual graph. Nodes are dead ends per direction when their slot
// is missing from the dual graph or ends there, and useless when no register is reachable in their
// group (the weakly connected set of nodes joined by edges that are kept) or none of their edges
// is retimable.
//
// Every walk of the retimer asks these edge decisions: the dual-graph builder ends its searches
// with them, the variable-latency analysis, the timing analysis, the hold constraints, the
// resolution and the prediction flows use them to walk only retimable paths, and the don't-touch
// manager turns useless nodes into don't-touch reasons. The dual-graph builder writes the dump
// "rtm_retime_skip_data_during_dual_graph_build_%d.echo" with RTM_DEPOPULATION_DEBUG on.
//
// Life: construct -> rtm_skip_initialize (groups; the variable-latency sets) -> set_link (dual
// graph; node decisions possible) -> reset_skip_caches after netlist changes -> release_groups.
// Edge decisions need neither groups nor dual graph, except the not-in-dual-graph check. Edge and
// node decisions may run on several threads: node decisions cache one byte per node and
// direction, and parallel callers only ever store the same value.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netlist/rtm_rnl_netlist.h"

class RTM_DUAL_GRAPH;
class RTM_HIPI_SLOT_MGR;
class RTM_VARIABLE_LATENCY;
class RTM_ZSF;

class RTM_SKIP
{
public:
    // Directions of the node decision.
    static constexpr int DIR_FORWARD = 0;
    static constexpr int DIR_BACKWARD = 1;
    static constexpr int DIR_NOT_IN_DUAL_GRAPH = 2;
    static constexpr int SKIP_EDGE_INVALID_GROUP_ID = -1;

    // The settings reader is kept for the callers that pass it; no decision reads it.
    RTM_SKIP(const RTM_ZSF *zsf, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, bool prediction_mode, bool depopulation_mode);
    ~RTM_SKIP();
    RTM_SKIP(const RTM_SKIP &) = delete;
    RTM_SKIP &operator=(const RTM_SKIP &) = delete;

    void set_link(const RTM_DUAL_GRAPH *dual_graph) { m_dual_graph = dual_graph; }
    const RTM_DUAL_GRAPH *get_dual_graph() const { return m_dual_graph; }
    // Empties the three node caches and sizes them to the view's node count.
    void reset_skip_caches();
    // Groups and variable-latency sets are gone; is_useless_node and dump_skip_info are refused.
    void release_groups();

    // ---- edge decisions: true = skip the edge
    // wc_slack_check: skip edges of maximum worst-case slack (but register to timing node);
    // check_non_retimable: skip edges a register cannot move across; extended_cut_check: skip
    // variable-latency dead ends and extended cuts; not_in_dual_graph_check: skip edges that end in
    // a dead end of the dual graph (needs set_link). The outputs, when given, say whether the edge
    // was skipped as variable latency or as a dead end.
    bool skip_rtm_edge(const RTM_EDGE *edge, bool wc_slack_check, bool check_non_retimable, bool extended_cut_check,
                       bool not_in_dual_graph_check, bool *is_variable_latency = nullptr, bool *is_deadend = nullptr) const;
    bool skip_tdb_edge(const TDB_EDGE *edge, bool wc_slack_check, bool check_non_retimable, bool extended_cut_check,
                       bool not_in_dual_graph_check, bool *is_variable_latency = nullptr, bool *is_deadend = nullptr) const;
    // The decision of a view edge, engine or host.
    bool skip_rnl_edge(RNL_EDGE edge, bool wc_slack_check, bool check_non_retimable, bool extended_cut_check,
                       bool not_in_dual_graph_check, bool *is_variable_latency = nullptr, bool *is_deadend = nullptr) const;
    // A register cannot move across the edge: an edge into a register or latch other than
    // synchronous data, or an edge on a strongly connected component.
    bool is_non_retimable_edge(RNL_EDGE edge) const;
    // The worst-case-slack check to use in walks: on while the extended-cut handling is off for
    // this run (prediction mode without RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS_RACAD,
    // depopulation mode, or RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS off).
    bool wc_slack_check_for_walks() const { return !extended_cut_active(); }

    // ---- node decisions (need set_link)
    // The node is a dead end in the direction (DIR_FORWARD, DIR_BACKWARD, DIR_NOT_IN_DUAL_GRAPH).
    bool is_skipped(RNL_NODE node, int dir) const;
    bool should_skip_node_not_in_dual_graph(RNL_NODE node) const { return is_skipped(node, DIR_NOT_IN_DUAL_GRAPH); }
    // Dual-graph dead-end test of an edge: skipped unless both ends exist, the source is not a
    // dead end forward and the destination not backward.
    bool is_rtm_edge_skipped(const RTM_EDGE *edge) const;
    bool is_tdb_edge_skipped(const TDB_EDGE *edge) const;
    bool is_rnl_edge_skipped(RNL_EDGE edge) const;

    // ---- groups (between rtm_skip_initialize and release_groups)
    bool is_useless_node(RNL_NODE node) const;
    bool has_no_retimable_edges(RNL_NODE node, const RTM_RNL_NETLIST &view) const;
    bool is_node_in_group_with_reg(int node_id) const;
    bool is_netlist_valid() const { return m_netlist_valid; }

    // Writes the per-node and per-edge decisions to a text file; false (with an internal
    // warning) when the file cannot be written.
    bool dump_skip_info(const std::string &path, const RTM_RNL_NETLIST &view) const;
    // Consistency checks; a failure is an internal error.
    void check_reg_components(const RTM_RNL_NETLIST &view) const;
    void check_depopulation_constraints(const RTM_RNL_NETLIST &view) const;

    bool is_prediction_mode() const { return m_prediction_mode; }
    bool is_depopulation_mode() const { return m_depopulation_mode; }
    const RTM_VARIABLE_LATENCY *get_variable_latency() const { return m_variable_latency; }
    const RTM_HIPI_SLOT_MGR *get_hipi_slot_mgr() const { return m_hipi_slot_mgr; }

private:
    friend void rtm_skip_initialize(RTM_SKIP &skip, const RTM_VARIABLE_LATENCY *variable_latency);

    // One byte per node id: bit 0 the value, bit 1 known.
    class NODE_CACHE
    {
    public:
        void reset(size_t n);
        size_t size() const { return m_size; }
        bool exists(size_t i) const { return i < m_size && (m_bytes[i].load(std::memory_order_relaxed) & 2u); }
        bool get(size_t i) const;
        void set(size_t i, bool value) const
        {
            m_bytes[i].store(static_cast<uint8_t>(2u | (value ? 1u : 0u)), std::memory_order_relaxed);
        }

    private:
        std::unique_ptr<std::atomic<uint8_t>[]> m_bytes;
        size_t m_size = 0;
    };

    bool extended_cut_active() const;
    const RTM_RNL_NETLIST &view() const;
    // A host handle in an engine-based view is mapped to its mirror.
    RNL_NODE view_node(RNL_NODE node) const;
    bool compute_is_skipped(RNL_NODE node, int dir) const;
    // The edge decision of one edge kind, without the cross-check.
    bool decide_rtm_edge(const RTM_EDGE *edge, bool wc_slack_check, bool check_non_retimable, bool extended_cut_check,
                         bool not_in_dual_graph_check, bool *is_variable_latency, bool *is_deadend) const;
    bool decide_tdb_edge(const TDB_EDGE *edge, bool wc_slack_check, bool check_non_retimable, bool extended_cut_check,
                         bool not_in_dual_graph_check, bool *is_variable_latency, bool *is_deadend) const;
    bool skip_edge_in_walks(RNL_EDGE edge) const;
    // Whether the node is a register keeper: a register with a clock edge, a latch or a port.
    bool is_register_keeper(RNL_NODE node) const;
    // An undirected search over kept edges from the node for a register keeper; stamp holds a
    // mark per node id, and nodes carrying this search's mark are seen.
    RNL_NODE search_register(RNL_NODE node, std::vector<uint32_t> &stamp, uint32_t mark) const;

    const RTM_ZSF *m_zsf;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    const RTM_DUAL_GRAPH *m_dual_graph = nullptr;
    const RTM_VARIABLE_LATENCY *m_variable_latency = nullptr;
    NODE_CACHE m_caches[3];
    std::vector<bool> m_node_in_group_with_reg;
    bool m_netlist_valid = false;
    bool m_prediction_mode;
    bool m_depopulation_mode;
};

// Computes the groups of the slot manager's view, keeps the variable-latency sets (may be null)
// and sizes the node caches.
void rtm_skip_initialize(RTM_SKIP &skip, const RTM_VARIABLE_LATENCY *variable_latency);

// The dump of the dual-graph build: with RTM_DEPOPULATION_DEBUG on, writes
// "rtm_retime_skip_data_during_dual_graph_build_<n>.echo" in the working directory, n counting the
// dumps of the process from 0. Returns the file name, empty when nothing was written.
std::string rtm_skip_dump_during_dual_graph_build(const RTM_SKIP &skip, const RTM_RNL_NETLIST &view);
