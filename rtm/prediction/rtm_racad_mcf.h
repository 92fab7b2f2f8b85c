// The prediction's min-cost-flow refinement over its constraint graph: a Bellman-Ford solution
// for the targets is replaced by the one with the least total clock skew that still meets every
// constraint of the graph at those targets (rtm_racad_mcf_solve.h does the solve). Continuous
// retiming runs it, and its series of adjustments, in the router calls that ask for it
// (RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION, RTM_RACAD_RUN_MCF_RACAD_SOLVER); the members of
// RTM_RACAD_RETIMING_PREDICTION that do so are defined in rtm_racad_mcf.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rtm_slack.h"
#include "prediction/rtm_racad_mcf_solve.h"
#include "solver/rtm_retiming_solution.h"

class RTM_TDB_CG_ADAPTER;

class RTM_RACAD_MIN_COST_FLOW
{
public:
    RTM_RACAD_MIN_COST_FLOW(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets);

    // Refines the solution (consumed): true when the flow problem was solved; the result is then
    // one r per graph node (0 for a node that no kept edge touches).
    bool compute_solution_using_min_cost_flow(RTM_RETIMING_SOLUTION solution);
    const std::vector<int32_t> &get_result() const { return m_result; }
    const RTM_RACAD_MCF_OUTCOME &get_outcome() const { return m_outcome; }
    const std::vector<int32_t> &get_adjusted_edge_weights() const { return m_adjusted_edge_weight; }

private:
    const RTM_TDB_CG_ADAPTER *m_constraint_graph;
    RTM_SLACK_VEC m_targets;
    std::vector<int32_t> m_adjusted_edge_weight;
    std::vector<int32_t> m_result;
    RTM_RACAD_MCF_OUTCOME m_outcome;
};

// The constraint edges of the graph at the targets (kept: the all-transfer form of the graph's
// skip edge manager, which must be loaded for the targets, does not skip the edge), with the tighter timing weights at targets + timing_epsilon when
// timing_cost is on; weights_out (may be null) receives every edge's weight.
std::vector<RTM_RACAD_MCF_EDGE> rtm_racad_mcf_edges(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets,
                                                    bool timing_cost, int32_t timing_epsilon,
                                                    std::vector<int32_t> *weights_out);

// Equal values on the same enabled transfers. Two vectors whose sizes or enabled sets differ are
// not equal (the plain comparison requires equal enabled sets).
bool rtm_racad_same_slacks(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);

// Per-transfer status of the adjustment series: 0 not counted, 1 counted, 2 satisfied.
enum MCF_ADJUSTMENT_STATUS : uint8_t { MCF_ADJ_NOT_COUNTED = 0, MCF_ADJ_COUNTED = 1, MCF_ADJ_SATISFIED = 2 };

// The entry of the adjustment history to apply: the best sum over the counted transfers of
// min(achieved value, 100); ties keep the earlier entry, and with exactly one counted transfer
// and exit_option on a later entry must be better by more than 10. Prints each counted value.
int rtm_racad_choose_mcf_entry(const std::vector<RTM_SLACK_VEC> &achieved, const std::vector<uint8_t> &status,
                               bool exit_option);
