// The max-flow retimer: the flow's alternative to the min-cost-flow retimer (RTM_FLOW_RETIMER_USE_MAX_FLOW).
// It improves the iteration's Bellman-Ford solution by unit steps: each step moves the source side
// of a minimum cut of a network (RTM_MAX_FLOW_NETWORK) by +1 (Forward) or -1 (Backward); the cut
// capacities are the change of a linear cost model (violations of constraints, register moves,
// register area). Steps go on in one direction while they lower the cost, then in the other. It
// works on the whole constraint graph; the current solution is changed in place.
#pragma once

#include <cstdint>

#include "core/rtm_slack.h"

class RBF_EDGE;
class RTM_CONSTRAINT_GRAPH;
class RTM_DUAL_GRAPH;
class RTM_MAX_FLOW_NETWORK;
class RTM_RETIMING_SOLUTION;

class RTM_MAX_FLOW_RETIMER
{
public:
    RTM_MAX_FLOW_RETIMER(RTM_RETIMING_SOLUTION &current_solution, const RTM_RETIMING_SOLUTION &cumulative_solution,
                         const RTM_CONSTRAINT_GRAPH &constraint_graph, bool minimize_register_area);
    virtual ~RTM_MAX_FLOW_RETIMER();
    RTM_MAX_FLOW_RETIMER(const RTM_MAX_FLOW_RETIMER &) = delete;
    RTM_MAX_FLOW_RETIMER &operator=(const RTM_MAX_FLOW_RETIMER &) = delete;

    // The whole retiming against the target slack of each super clock transfer.
    void run(const RTM_SLACK_VEC &target_slacks);

    // Steps in both directions; the summed change of cost.
    int64_t retime_in_both_directions();
    // One step in the current direction; its change of cost (0 when nothing could improve).
    int64_t retime_step();
    void build_flow_network(RTM_MAX_FLOW_NETWORK &network);
    int64_t compute_retiming_using_max_flow(RTM_MAX_FLOW_NETWORK &network);
    // Logs the violations and costs under label; the total cost.
    int64_t print_costs_and_num_violations(const char *label);

    // The cost model.
    bool is_in_flow(const RBF_EDGE &edge) const;
    int32_t get_retimed_weight(const RBF_EDGE &edge) const;
    int64_t get_violation_cost(const RBF_EDGE &edge) const;
    int32_t get_architectural_relaxation(const RBF_EDGE &edge) const;
    int64_t count_register_moves(bool cumulative) const;
    int64_t count_register_area() const;
    // One linear cost term: c per unit by which d, the slack of a constraint from u to v, would
    // become negative in a step of the current direction.
    void add_weighted_arc(RTM_MAX_FLOW_NETWORK &network, int u, int v, int64_t c, int64_t d) const;

    RTM_RETIMING_SOLUTION &m_current_retiming_solution;
    const RTM_RETIMING_SOLUTION &m_cumulative_retiming_solution;
    const RTM_CONSTRAINT_GRAPH &m_constraint_graph;
    const RTM_DUAL_GRAPH &m_dual_graph;
    RTM_SLACK_VEC m_target_slacks;
    int64_t m_unrelaxed_nontiming_cost;
    int64_t m_unrelaxed_timing_cost;
    int64_t m_relaxed_architectural_cost;
    int64_t m_relaxed_hold_cost;
    int64_t m_register_area_cost;
    int64_t m_register_move_cost;
    int32_t m_hipi_architectural_relaxation;
    int32_t m_verbosity;
    bool m_minimize_register_moves;
    bool m_minimize_cumulative_register_moves;
    bool m_minimize_architectural_violations;
    bool m_minimize_register_area;
    bool m_forward = true;
    bool m_cost_initial_register;
};
