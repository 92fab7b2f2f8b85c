// RTM_TIMING_ANALYSIS_ITERATOR: the timing-analysis object of a run (see rtm_timing_analysis.h),
// driven by the host's slack calculators through its slack collector
// (RTM_COMMON_TIMING_ANALYSIS_ITERATOR).
//
// Each perform_timing_analysis has the host analyse the timing netlist (incrementally when asked
// and the calculators allow it), refreshes the worst-case slack per clock transfer, absorbs clock
// transfers that appear later when they fit the super clock transfers, tracks the nodes the next
// incremental analysis must revisit, and then adds the constraints (rtm_timing_analysis_iterator.cpp).
// On the first analysis it also records the relevant clock transfers of the dual-graph nodes,
// makes cross-clock and multi-requirement sites unmovable and switches the constraint graph to
// super clock transfers.
//
// The constraint passes (rtm_timing_analysis_constraints.cpp) group the timing end points by
// (super clock transfer, clamped requirement) and run one group at a time: the group's nodes in
// parallel while the flow state's multi-threaded flag is set (the constraint graph queues), then
// one sorted insertion. The slack questions of the searches (an edge's worst slack within a
// group, a node's worst-slack information, the node's edges with their slacks) go to the
// collector's calculators.
//
// How the flow uses it:
//   1. construct it once the dual graph, the constraint graph, the skip analysis, the don't-touch
//      manager and the variable-latency sets exist (RTM_TIMING_ANALYSIS_RUN from the flow state);
//   2. first analysis: perform_timing_analysis(&node_to_rdg_node_id, skip, true, union-setup-hold,
//      false); the initial worst-case slacks are then get_wc_slack_vec();
//   3. each iteration: set the heuristic settings and the threshold, then
//      perform_timing_analysis(nullptr, false, setup, hold, incremental); a false result ends the
//      iteration with get_last_error().
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "timing/rtm_timing_analysis.h"

class RTM_COMMON_TIMING_ANALYSIS_ITERATOR;
class STA_SLACK_CALCULATOR_CALLBACK_BASE;

// (super clock transfer, clamped requirement) -> the end points of that group.
using RTM_SCT_REQ_KEY = std::pair<uint32_t, int32_t>;
using RTM_SCT_REQ_NODES = ZTL_HASH_LITE<RTM_SCT_REQ_KEY, std::vector<const TDB_NODE *>>;

class RTM_TIMING_ANALYSIS_ITERATOR : public RTM_TIMING_ANALYSIS
{
public:
    RTM_TIMING_ANALYSIS_ITERATOR(const RTM_TIMING_ANALYSIS_RUN &run, RTM_VARIABLE_LATENCY *variable_latency);
    // The flow state's run objects (rtm_timing_analysis_run) and variable-latency sets (those of
    // its skip analysis).
    explicit RTM_TIMING_ANALYSIS_ITERATOR(const RTM_FLOW_STATE &flow_state);
    ~RTM_TIMING_ANALYSIS_ITERATOR() override;

    bool perform_timing_analysis(const std::vector<int32_t> *node_to_rdg_node_id, bool skip_constraints, bool setup,
                                 bool hold, bool incremental) override;
    void set_timing_constraint_threshold(const RTM_SLACK_VEC &threshold) override;
    bool add_hold_constraints(bool force_full) override;
    bool get_wc_slack_info_of_node(const TDB_NODE *node, int32_t excluded_src_clock, int32_t excluded_dst_clock,
                                   bool setup, RTM_WC_SLACK_INFO &info) override;
    RTM_NODE_PATHS_RESULT check_node_paths(const TDB_NODE *node, int dir, bool skip, int32_t super_ct,
                                           int32_t requirement, bool setup) override;
    RTM_NODE_PATH_VEC get_node_paths(const TDB_NODE *node, int dir, bool skip, int32_t super_ct, int32_t requirement,
                                     bool setup) override;

    // ---- steps of an analysis
    void report_timing_analysis_kind(bool incremental);
    void update_node_list_after_timing_analysis(bool incremental);
    void dump_all_slacks(bool setup, bool hold);
    // The setup pass over every (super clock transfer, requirement) group.
    void add_timing_constraints();
    // Fills the groups with the timing nodes of this analysis (all, or the incremental set).
    void collect_sct_req_nodes(bool setup, bool force_full);
    void collect_sct_req_nodes_prl(bool setup, bool force_full);
    // The worst slack of the edge's paths within the group (MAX_SLACK when none qualifies).
    RTM_SLACK get_edge_wc_slack_in_sct_req(const TDB_EDGE *edge, int32_t super_ct, int32_t requirement, bool setup);

    // ---- state
    RTM_COMMON_TIMING_ANALYSIS_ITERATOR *get_common() const { return m_common; }
    bool did_full_analysis() const { return m_did_full; }
    bool processed_nodes() const { return m_processed_nodes; }
    bool raised_threshold() const { return m_raised_threshold; }
    const std::set<int32_t> &get_incremental_node_ids() const { return m_incremental_node_ids; }
    const RTM_SCT_REQ_NODES &get_sct_req_nodes() const { return m_sct_req_nodes; }
    // The groups in ascending (super clock transfer, requirement) order.
    std::vector<RTM_SCT_REQ_KEY> sorted_group_keys() const;

private:
    // The thresholds of the setup pass: the stored one, or the first-time rule.
    RTM_SLACK_VEC first_or_stored_thresholds(bool limit, const RTM_SLACK_VEC &wc) const;
    void collect_node_requirement_paths(const TDB_NODE *node, const STA_SLACK_CALCULATOR &calc,
                                        STA_SLACK_CALCULATOR_CALLBACK_BASE &cb, const TDB_NODE *&visited);
    bool use_incremental_node_set(bool force_full) const;
    template <class FN>
    void walk_node_edges(const TDB_NODE *node, int dir, FN &&fn) const;
    // A hold pass over one group; false when the group must be redone with fresh slacks.
    void run_hold_group(const std::vector<const TDB_NODE *> &nodes, int32_t super_ct, int32_t requirement,
                        bool parallel);

    RTM_COMMON_TIMING_ANALYSIS_ITERATOR *m_common = nullptr;
    RTM_SCT_REQ_NODES m_sct_req_nodes;
    bool m_did_full = true;
    bool m_processed_nodes = false;
    bool m_raised_threshold = false;
    std::set<int32_t> m_incremental_node_ids;
};
