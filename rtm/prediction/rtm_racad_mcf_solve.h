// The min-cost-flow solve of the retiming-aware prediction, independent of the constraint graph:
// given difference constraints r(dst) - r(src) <= w over the nodes of a graph with a host node
// and a solution r_BF that meets every kept one, find the solution that still meets them (with
// r(host) = 0) and has the smallest sum of |r|, optionally paying for missed tighter weights and
// bounding every |r| by its r_BF. Solved as the dual of a min-cost circulation by the engine's
// network simplex (16-bit costs, or 64-bit when the network does not fit them), with cost
// scaling when the simplex needs too many pivots.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One constraint edge. Only kept edges take part; a skipped edge is never added to the network,
// not even when the result happens to violate it.
struct RTM_RACAD_MCF_EDGE
{
    uint32_t m_src = 0;
    uint32_t m_dst = 0;
    int32_t m_weight = 0;        // r(dst) - r(src) <= m_weight
    int32_t m_timing_weight = 0; // the tighter weight whose miss is paid for (with m_has_timing_arc)
    bool m_has_timing_arc = false;
    bool m_kept = true;
};

struct RTM_RACAD_MCF_SETTINGS
{
    int m_pivot_rule = 0;                 // RTM_FLOW_RETIMER_NETWORK_SIMPLEX_PIVOT_RULE
    int m_pivot_limit = 50000000;         // RTM_RACAD_EXTREME_PIVOT_LIMIT
    int64_t m_arc_threshold = 999000000;  // RTM_RACAD_MCF_ARC_THRESHOLD
    bool m_constrain_skew_bounds = false; // RTM_RACAD_MCF_CONSTRAIN_SKEW_BOUNDS
    int64_t m_setup_cost = 16;            // RTM_FLOW_RETIMER_SETUP_COST (capacity of a timing arc)
    int m_block_size = 62000;             // RTM_FLOW_RETIMER_NETWORK_SIMPLEX_BLOCK_SIZE
    int m_threads = 0;                    // thread budget of cost scaling and parallel pricing
    bool m_force_wide_costs = false;      // solve with 64-bit costs from the start
};

struct RTM_RACAD_MCF_OUTCOME
{
    enum CODE { INFEASIBLE = 0, OPTIMAL = 1, UNBOUNDED = 2 };
    int m_code = INFEASIBLE;
    std::vector<int32_t> m_r; // one per graph node; 0 for a node without a flow node
    int m_repair_passes = 0;
    int m_repair_arcs = 0;
    int m_skipped_arcs = 0;
    bool m_wide_costs = false;   // solved with 64-bit costs (the network does not fit 16 bits)
    bool m_cost_scaling = false; // the simplex passed its pivot limit; cost scaling solved it
    int64_t m_objective = 0;     // sum |r| + timing cost of the result
};

// edge_text names an edge in the internal error of a violated incoming constraint.
RTM_RACAD_MCF_OUTCOME rtm_racad_solve_min_cost_flow(uint32_t node_count, uint32_t host,
                                                    const std::vector<RTM_RACAD_MCF_EDGE> &edges,
                                                    const std::vector<int32_t> &r_bf,
                                                    const RTM_RACAD_MCF_SETTINGS &settings,
                                                    const std::function<std::string(size_t)> &edge_text = {});

// The objective of a solution: sum |r(v) - r(host)| + setup_cost * sum over timing arcs of
// max(0, r(dst) - r(src) - w'), over the nodes that kept edges touch.
int64_t rtm_racad_mcf_objective(uint32_t node_count, uint32_t host, const std::vector<RTM_RACAD_MCF_EDGE> &edges,
                                const std::vector<int32_t> &r, int64_t setup_cost);
