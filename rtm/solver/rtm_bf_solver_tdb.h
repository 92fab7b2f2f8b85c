// The Bellman-Ford solver over the prediction's timing-netlist constraint graph
// (RTM_TDB_CG_ADAPTER): the graph access of RTM_MBFCT_SOLVER for a weighted view of the adapter
// (its edges with the weights of one target vector), the skip policies read from the adapter's
// skip edge manager, and the target-slack search of every super clock transfer
// (run_per_sct_binary_solver_tdb): per transfer a binary search between its current worst slack
// and its highest target, each step a feasibility run with the weights of that target.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/rtm_slack.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_retiming_solution.h"

// The adapter with the weights of one target vector (one per adapter edge, in edge order).
struct RTM_TDB_CG_WEIGHTED_VIEW
{
    const RTM_TDB_CG_ADAPTER &m_graph;
    const std::vector<int32_t> &m_weights;
};

// The edge the solver sees.
struct RTM_TDB_BF_EDGE
{
    int32_t m_id;      // position in the adapter
    uint32_t m_dst;
    int32_t m_weight;
};

// The solver keeps its labels over the local numbering of the adapter's skip edge manager: the
// node list of a transfer for a run of that transfer, the visible nodes for a run of all enabled
// transfers (super_ct -1).
template <>
struct RTM_MBFCT_GRAPH_ACCESS<RTM_TDB_CG_WEIGHTED_VIEW>
{
    using EDGE = RTM_TDB_BF_EDGE;
    static constexpr bool all_sct_local_space = true;
    static uint64_t num_nodes(const RTM_TDB_CG_WEIGHTED_VIEW &v) { return v.m_graph.get_node_count(); }
    static uint64_t num_edges(const RTM_TDB_CG_WEIGHTED_VIEW &v) { return v.m_graph.get_edge_count(); }
    static int64_t host_node(const RTM_TDB_CG_WEIGHTED_VIEW &v) { return v.m_graph.get_host_node_id(); }
    static const std::vector<int32_t> &super_ct_nodes(const RTM_TDB_CG_WEIGHTED_VIEW &v, int super_ct)
    {
        return super_ct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS ? v.m_graph.get_visible_node_list()
                                                            : v.m_graph.get_sct_node_list(super_ct);
    }
    static int64_t local_index(const RTM_TDB_CG_WEIGHTED_VIEW &v, int super_ct, uint32_t node)
    {
        return super_ct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS ? v.m_graph.get_visible_local_id(node)
                                                            : v.m_graph.get_sct_local_id(super_ct, node);
    }
    template <class F>
    static bool for_each_out_edge(const RTM_TDB_CG_WEIGHTED_VIEW &v, uint32_t node, F &&f)
    {
        const int32_t end = v.m_graph.fanout_end(node);
        for (int32_t pos = v.m_graph.fanout_begin(node); pos < end; ++pos) {
            const RTM_TDB_BF_EDGE be{pos, v.m_graph.get_edge(static_cast<size_t>(pos)).get_dst_node_id(),
                                     v.m_weights[static_cast<size_t>(pos)]};
            if (!f(be))
                return false;
        }
        return true;
    }
};

// A run of one transfer relaxes only the edges of its edge set.
struct SKIP_EDGE_USE_CACHE_PER_SCT
{
    bool skip(const RTM_TDB_CG_WEIGHTED_VIEW &v, const RTM_TDB_BF_EDGE &e, int super_ct, const RTM_SLACK_VEC &) const
    {
        return !v.m_graph.is_sct_edge(super_ct, static_cast<size_t>(e.m_id));
    }
};

// A run of all enabled transfers leaves out the edges the all-transfer form skips.
struct SKIP_EDGE_USE_CACHE_ALL_SCT
{
    bool skip(const RTM_TDB_CG_WEIGHTED_VIEW &v, const RTM_TDB_BF_EDGE &e, int, const RTM_SLACK_VEC &) const
    {
        return v.m_graph.is_edge_skipped(static_cast<size_t>(e.m_id));
    }
};

// One feasibility run over the adapter for the targets: super_ct -1 solves every enabled transfer
// at once over the all-transfer form of the skip edge manager, else that transfer alone over its
// per-transfer form; the form must be loaded for these targets. The solution holds one value per
// solver node (local id; host node: the host's local id), normalised to the host node. True when
// feasible. With stats, the run's counts go into it.
bool rtm_bf_solve_tdb_local(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets, int16_t super_ct,
                            RTM_RETIMING_SOLUTION &local_solution, RTM_BF_SOLVER_ITER_STATS *stats = nullptr);

// The same run with the solution over every adapter node (host node 2n): a node the run does not
// see gets 0.
bool rtm_bf_solve_tdb(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets, int16_t super_ct,
                      RTM_RETIMING_SOLUTION &solution, RTM_BF_SOLVER_ITER_STATS *stats = nullptr);

// A run of every enabled transfer at once (the all-transfer form loaded for the targets) with the
// solution over every adapter node, that also hands back the weights of the run and the negative
// cycles it found (at most max_cycles) when it fails.
bool rtm_bf_solve_tdb_with_cycles(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets,
                                  RTM_RETIMING_SOLUTION &solution, std::vector<int32_t> &weights,
                                  RTM_NEGATIVE_CYCLES &cycles, uint32_t max_cycles);

struct RTM_TDB_BINARY_SEARCH_SETTINGS
{
    int32_t m_pivot = 600;
    int32_t m_pivot_denom = 1000;
    int32_t m_adaptive_pivot_max = 950;
    int32_t m_adaptive_pivot_increment = 100;
};

struct RTM_TDB_PER_SCT_RESULT
{
    RTM_SLACK_VEC m_final_targets; // enabled exactly for the transfers with a feasible target
    RTM_SLACK_VEC m_final_low;
    RTM_SLACK_VEC m_final_high;
    // The solutions of the successful transfers merged in ascending transfer order (over every
    // graph node, host node 2n): each transfer's nonzero values at their graph nodes.
    RTM_RETIMING_SOLUTION m_solution{0, 0};
    // Keepers to which two transfers' solutions both gave a value: the merged solution does not
    // hold for both, so the transfers have to be solved together.
    std::vector<std::pair<int16_t, int16_t>> m_conflicts;
    std::vector<int> m_exit_status; // RTM_BF_SOLVER_STATUS per transfer (0 when not searched)
    std::vector<int> m_iterations;
    int m_attempted = 0;
    int m_succeeded = 0;
};

// The target search of every enabled transfer of low whose low bound does not exceed its high
// bound ({high_value, divisor of its low bound}, or the transfer's entry of high when given); epsilon likewise; the per-transfer form of the
// graph's skip edge manager must be loaded for low. Parallel: one task per transfer (the result
// does not depend on it). With stats, its timer runs for the whole search,
// every transfer's search appends a record with one record per step, and the three counts are set
// (transfers given, searched, succeeded).
RTM_TDB_PER_SCT_RESULT run_per_sct_binary_solver_tdb(const RTM_SLACK_VEC &low, int32_t high_value,
                                                     int32_t epsilon_value,
                                                     const RTM_TDB_BINARY_SEARCH_SETTINGS &settings,
                                                     const RTM_TDB_CG_ADAPTER &graph, bool parallel,
                                                     RTM_BF_SOLVER_CALL_STATS *stats = nullptr,
                                                     const RTM_SLACK_VEC *high = nullptr);

// The multi-clock-transfer binary search over the adapter: every enabled transfer at once, one
// feasibility run of all of them per step (the all-transfer form of the skip edge manager, loaded
// for the low bounds; the per-transfer form too, for the split runs of cycles over several
// transfers). Each step tries the pivot point of every bracket; success raises low to it, failure
// moves the high bounds of the cycle's transfers down to where the cycle closes (and low with
// them where needed). It ends when every bracket is within epsilon, when the bounds stop moving,
// or when a cycle limits no transfer (no_possible_solution). Both solutions are over the visible
// nodes of the all-transfer form (local ids); on return current holds the solution of the last
// feasible targets and low those targets (or lower where a cycle pulled it down). True when some
// step was feasible.
bool rtm_bf_binary_solve_tdb_adapter(const RTM_TDB_CG_ADAPTER &graph, RTM_RETIMING_SOLUTION &current,
                                     RTM_RETIMING_SOLUTION &temp, RTM_SLACK_VEC &low, RTM_SLACK_VEC &high,
                                     const RTM_SLACK_VEC &epsilon, const RTM_TDB_BINARY_SEARCH_SETTINGS &settings,
                                     bool &no_possible_solution);
