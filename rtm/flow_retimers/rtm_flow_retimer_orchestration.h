// The flow-retimer orchestration: how one iteration of the outer retiming loop runs the flow
// retimers on the Bellman-Ford solution it found.
//
// run_flow_retimer improves the solution with min-cost-flow retimers: one global solve over all
// dual-graph nodes, or many independent solves (one per dirty super clock transfer, or one per
// partition of a large one) spread over the thread pool and merged into one solution; it keeps the
// hold-violation counts and the network-simplex solver of the hardest unit for later iterations.
// run_max_flow_retimer is the alternative step by the max-flow retimer.
//
// The engine object (the retime loop) owns an RTM_FLOW_RETIMER_CONTEXT for the run, fills its
// inputs before each call and reads its outputs after it. The flow state supplies the dual and
// constraint graphs, the cumulative solution and the solver-reuse records.
#pragma once

#include <cstdint>
#include <functional>

#include "h/ztl_bool_vector_sys.h"
#include "core/rtm_slack.h"

class RTM_DOMAIN_MGR;
class RTM_FLOW_STATE;
class RTM_RETIMING_REGIONS;
class RTM_RETIMING_SOLUTION;

// The engine object's side of the flow retimers.
struct RTM_FLOW_RETIMER_CONTEXT
{
    // ---- inputs, set by the caller before each call
    // What the retimers minimise in this iteration.
    bool minimize_setup_cost = false;
    bool minimize_hold_cost = false;
    // The outer loop's iteration (handed to the parallel units) and the engine object's global
    // iteration (handed to the global solve), both counted from 1.
    int32_t iteration = 1;
    int32_t global_iteration = 1;
    // The clock-transfer registry (handed to the retimers, which keep it and never read it).
    const RTM_DOMAIN_MGR *domain_mgr = nullptr;
    // The partitions of large super clock transfers; null: no super clock transfer is split.
    RTM_RETIMING_REGIONS *regions = nullptr;
    // The super clock transfers whose met setup constraints carry the setup cost, from the slack
    // targets; unset: none.
    std::function<ZTL_BOOL_VECTOR(const RTM_SLACK_VEC &targets)> setup_minimization_set;
    // The number of hold constraints a solution violates (the hold count of the engine's
    // hold-and-architecture violation count); unset: every live hold constraint whose weight the
    // solution makes negative.
    std::function<uint32_t(const RTM_RETIMING_SOLUTION &solution)> count_hold_violations;

    // ---- outputs (kept across calls)
    bool setup_cost_minimized = false;
    bool hold_cost_minimized = false;
    // After a parallel run the violated hold constraints of the merged solution, after a global
    // solve the retimer's hold-violation total.
    int64_t last_hold_violation_count = 0;
    // Running instruction total (the engine's instruction counter reads 0).
    uint64_t instruction_counter = 0;
};

// Improves solution (the iteration's Bellman-Ford solution) against the slack targets, one per
// super clock transfer. False only when a unit of the parallel run failed; the solution is then
// the input after its Bellman-Ford moves were set aside (all zero with the network simplex).
bool run_flow_retimer(RTM_FLOW_STATE &flow_state, RTM_FLOW_RETIMER_CONTEXT &context, RTM_RETIMING_SOLUTION &solution,
                      const RTM_SLACK_VEC &targets);

// What the flow retimer did to the register count, for the summary of a run: the registers of the
// dual graph (its edges' counts after retiming) under the cumulative solution plus the iteration's
// Bellman-Ford solution, and plus the flow retimer's solution. Process-wide: every call of
// run_flow_retimer adds to it; a caller that reports it clears it before the run.
struct RTM_FLOW_RETIMER_REGISTERS
{
    int32_t calls = 0;                    // calls of run_flow_retimer that returned a solution
    int32_t calls_above_bellman_ford = 0; // of them, calls that left more registers than Bellman-Ford
    int32_t calls_costlier_than_bellman_ford = 0; // calls whose solution costs more than Bellman-Ford's
    int64_t bellman_ford = -1;            // last call: registers of the Bellman-Ford solution alone
    int64_t flow = -1;                    // last call: registers of the flow retimer's solution
};
RTM_FLOW_RETIMER_REGISTERS rtm_flow_retimer_registers();
void rtm_flow_retimer_clear_registers();

// What the early retimer's LUT-depth minimisation reached, for the summary of a run (in LUT
// levels): over its calls (one per problem it solves), the deepest chain at the first and at the
// last measurement of each call, and the mean of the calls' average depths at those moments.
// Process-wide like the registers above; a caller that reports it clears it before the run.
struct RTM_LUT_DEPTH_RESULT
{
    int32_t calls = 0;
    int32_t phases = 0; // phases over all calls
    double max_before = 0, max_after = 0;
    double average_before = 0, average_after = 0;
};
RTM_LUT_DEPTH_RESULT rtm_lut_depth_result();
void rtm_lut_depth_clear_result();

// The max-flow retimer over the solution and the flow state's cumulative solution.
void run_max_flow_retimer(RTM_FLOW_STATE &flow_state, RTM_RETIMING_SOLUTION &solution, const RTM_SLACK_VEC &targets);
