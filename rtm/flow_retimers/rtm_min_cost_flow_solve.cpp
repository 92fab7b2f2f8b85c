// The min-cost-flow retimer's solver runs: loading the generic problem into a solver, the network
// dump, the four runs, the fallback rule, result handling (potentials into retiming values) and the
// arc-by-arc optimality check of a solved flow (see rtm_min_cost_flow_retimer.h).
#include <climits>
#include <limits>

#include <lemon/lgf_writer.h>
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include "host/support/gen/gen_fstream.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/support/put/put_processor_manager.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_instruction_counter.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_flow_solve_profile.h"
#include "flow_retimers/rtm_min_cost_flow_network.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph.h"

namespace {

uint64_t solve_instruction_count() { return RTM_INSTRUCTION_COUNTER().read(); }

// The solvers' log sink. The line is passed as an argument and not as the format, so a percent
// sign in a solver message is printed as it stands.
void solver_line(const char *line) { rtm_dbg_print("%s", line); }

// The solves of the retime loop go into the run's solve profile; the early retimer's do not.
void record_solve(const RTM_FLOW_STATE &flow_state, RTM_FLOW_SOLVE_KIND kind, double seconds, int64_t pivots,
                  int64_t arcs)
{
    if (!flow_state.is_in_early_rtm())
        rtm_flow_solve_profile_add(kind, seconds, pivots, arcs);
}

typedef rtm_lemon::NetworkSimplex<lemon::SmartDigraph, int64_t> NS64;
typedef rtm_lemon::CostScaling<lemon::SmartDigraph> CS;

// One set of result codes for the runs of all the solvers. The runs keep the solver's result as a
// plain int and both they and handle_result_impl compare it with these numbers, so the values must
// stay equal to the codes the solvers return.
enum { INFEASIBLE = 0, OPTIMAL = 1, UNBOUNDED = 2, PIVOT_LIMIT = 3, POTENTIAL_OVERFLOW = 4 };

// Accepts a solver option of 0 or 1; 2 is the number of solvers and fails. The four runs call it
// outside the early retimer, before they start their solver.
void check_solver_option()
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_FLOW_RETIMER_SOLVER >= 0, "RTM_CFG::RTM_FLOW_RETIMER_SOLVER >= 0");
    RTM_CHECK_TEXT(RTM_CFG::RTM_FLOW_RETIMER_SOLVER < static_cast<int>(MCF_SOLVER::NUM_SOLVERS),
                   "RTM_CFG::RTM_FLOW_RETIMER_SOLVER < static_cast<int>(MCF_SOLVER::NUM_SOLVERS)");
}

// One arc's complementary slackness: cost c, capacity k, flow f, reduced cost rc.
void check_arc(int64_t rc, int64_t k, int64_t f)
{
    // The reduced cost is the constraint's weight after the solve, so a negative one is a violated
    // constraint: the arc must then be full, which is the whole price of the violation. A positive
    // one is slack and must carry nothing, and a partly filled arc must be exactly tight. An arc
    // of capacity 0 passes with flow 0 whatever the sign of its reduced cost, which lets retired
    // arcs of a kept solver through.
    if (rc < 0)
        RTM_CHECK_TEXT(f == k, "flow == capacity");
    if (rc > 0)
        RTM_CHECK_TEXT(f == 0, "flow == 0");
    if (f > 0 && f < k)
        RTM_CHECK_TEXT(rc == 0, "reduced_cost == 0");
    RTM_CHECK_TEXT(f >= 0, "flow >= 0");
    RTM_CHECK_TEXT(f <= k, "flow <= capacity");
}

// Works for both generic solvers, since each offers flow() by arc and potential() by node. It
// recomputes every reduced cost from the problem's own maps and does not rely on what the solver
// holds internally, so a wrongly loaded cost or capacity shows up here as well.
template <class SOLVER>
void check_generic(const RTM_MIN_COST_FLOW_PROBLEM &problem, const SOLVER &solver)
{
    typedef RTM_MIN_COST_FLOW_PROBLEM::GRAPH GRAPH;
    const GRAPH &g = problem.m_graph;
    for (int id = g.maxArcId(); id >= 0; --id) {
        const GRAPH::Arc a = g.arcFromId(id);
        const int64_t c = problem.m_costs[a];
        const int64_t k = problem.m_capacities[a];
        const int64_t f = solver.flow(a);
        // Cost plus source potential minus target potential. With cost 3 and potentials 5 at the
        // source and 9 at the target it is 3 + 5 - 9 = -1: the constraint is violated by one unit
        // and check_arc wants the flow at capacity. The potentials are widened first so the
        // arithmetic is done in 64 bits.
        const int64_t rc = c + static_cast<int64_t>(solver.potential(g.source(a))) -
                           static_cast<int64_t>(solver.potential(g.target(a)));
        if (problem.m_verbosity > 2)
            rtm_dbg_print("%s: Arc:%d  (%d -> %d)  Cost:%ld  Reduced Cost:%ld  Capacity:%ld  Flow:%ld",
                          problem.m_name.c_str(), id, g.id(g.source(a)), g.id(g.target(a)), static_cast<long>(c),
                          static_cast<long>(rc), static_cast<long>(k), static_cast<long>(f));
        check_arc(rc, k, f);
    }
}

// This solver keeps a residual network in which an input arc has a forward and a reverse copy. The
// reverse copies are passed over, because the flow and capacity of an arc are put together from
// both copies when its forward one is met.
void check_ics(rtm_lemon::IncrementalCostScaling &solver)
{
    for (int a = 0; a < solver.resArcNum(); ++a) {
        if (!solver.resForward(a))
            continue;
        const int64_t c = solver.resCost(a);
        // What can be pushed back is what flows now, so the reverse copy's residual capacity is
        // the flow, and adding the forward remainder gives the capacity. A remainder of 3 with 2
        // on the reverse copy is a flow of 2 on an arc of capacity 5.
        const int64_t f = solver.resCap(solver.resReverse(a));
        const int64_t k = solver.resCap(a) + f;
        const int64_t rc = c + solver.potential(solver.resSource(a)) - solver.potential(solver.resTarget(a));
        // flow == capacity is: no residual capacity left on the forward copy.
        check_arc(rc, k, f);
    }
}

// Checks the solver's input arcs as they stand after the solve. For a kept solver these include
// arcs that an update has set to capacity 0, so costs and capacities are read from the solver and
// not from the constraint graph.
void check_ns8(const rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &solver)
{
    for (int i = 0; i < solver.inputArcNum(); ++i) {
        const int64_t c = solver.arcCost(i);
        const int64_t k = solver.arcCapacity(i);
        const int64_t f = solver.flow(i);
        const int64_t rc = c + static_cast<int64_t>(solver.potential(solver.arcSource(i))) -
                           static_cast<int64_t>(solver.potential(solver.arcTarget(i)));
        check_arc(rc, k, f);
    }
}

// The kept solver's network (every arc as it stands) solved by LEMON's own network simplex, an
// implementation apart from ours: its optimal cost, or -1 when LEMON finds none.
int64_t lemon_optimal_cost(const rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &kept)
{
    // The nodes are added first and in order because SmartDigraph numbers them from 0 upwards: the
    // kept solver's node numbers can then be used directly as LEMON ids when the arcs are added.
    lemon::SmartDigraph g;
    g.reserveNode(kept.nodeNum());
    g.reserveArc(kept.inputArcNum());
    for (int u = 0; u < kept.nodeNum(); ++u)
        g.addNode();
    // Arc maps of a LEMON graph grow with it, so they can be declared before the arcs exist and
    // filled as each one is added.
    lemon::SmartDigraph::ArcMap<int64_t> cost(g), capacity(g);
    for (int i = 0; i < kept.inputArcNum(); ++i) {
        const lemon::SmartDigraph::Arc a = g.addArc(g.nodeFromId(kept.arcSource(i)), g.nodeFromId(kept.arcTarget(i)));
        cost[a] = kept.arcCost(i);
        capacity[a] = kept.arcCapacity(i);
    }
    // Neither supplies nor lower bounds are set, so LEMON solves a circulation: flow arises where
    // a cycle of negative total cost makes it pay. A capacity of INT64_MAX, the price of a hard
    // constraint, is what LEMON takes as infinite for this value type.
    lemon::NetworkSimplex<lemon::SmartDigraph, int64_t, int64_t> ns(g);
    ns.costMap(cost).upperMap(capacity);
    if (ns.run() != lemon::NetworkSimplex<lemon::SmartDigraph, int64_t, int64_t>::OPTIMAL)
        return -1;
    return ns.totalCost<int64_t>();
}

// The developer check of a continued solve: the kept solver's network (every arc as it stands,
// drained ones at capacity 0, undrained ones at the capacity their flow kept) solved from scratch,
// by our solver and by LEMON's, reaches the same optimal cost.
void check_continued_against_fresh(const rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &kept, const char *name)
{
    // The copy runs under the kept solver's own settings. Nodes and arcs are added in the kept
    // solver's order so that both networks share their numbering, which the host node set below
    // relies on.
    rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX fresh(kept.settings_copy());
    for (int u = 0; u < kept.nodeNum(); ++u)
        fresh.addNode();
    for (int i = 0; i < kept.inputArcNum(); ++i)
        fresh.addArc(kept.arcSource(i), kept.arcTarget(i), kept.arcCost(i), kept.arcCapacity(i));
    fresh.reset();
    RTM_CHECK_TEXT(fresh.init(), "fresh.init()");
    // The host is set between init() and run(), the same order the regular runs use.
    fresh.hostNode(kept.hostNode());
    const int code = fresh.run(0, name);
    RTM_CHECK_TEXT(code == OPTIMAL, "fresh solve of the kept network is optimal");
    // Total costs are compared and not the flows or potentials, because a network can have several
    // optimal flows, and a continued solve may well end in another one than a fresh solve. The
    // optimal cost is the same for all of them.
    if (fresh.totalCost() != kept.totalCost())
        RTM_INTERNAL_ERROR("%s: continued solve cost %ld, fresh solve of the same network %ld", name,
                           static_cast<long>(kept.totalCost()), static_cast<long>(fresh.totalCost()));
    const int64_t oracle = lemon_optimal_cost(kept);
    if (oracle != kept.totalCost())
        RTM_INTERNAL_ERROR("%s: continued solve cost %ld, LEMON's solve of the same network %ld", name,
                           static_cast<long>(kept.totalCost()), static_cast<long>(oracle));
    rtm_dbg_print("%s: Continued solve checked against a fresh one: cost %ld", name,
                  static_cast<long>(kept.totalCost()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings

int rtm_flow_solver_threads() { return PUT_PROCESSOR_MANAGER::get_max_threads(INT_MAX); }

// Limit on the work the drains of one update may spend, in proportion to the network's size. 1000
// nodes and 4000 arcs give 1024 * 5000 = 5120000; a divisor of 10 lowers that to 512000. A divisor
// of 0 or below counts as 1, so the division is defined for every setting.
int64_t rtm_flow_drain_work_limit(int64_t nodes, int64_t arcs)
{
    // A developer key scales the limit down (a divisor; 1: the limit as it stands).
    const int divisor = std::max(1, cfg_get_int_value("rtm_flow_drain_work_divisor", 1));
    return 1024 * (nodes + arcs) / divisor;
}

bool rtm_flow_continue_undrained() { return rtm_cfg_is_on("rtm_flow_continue_undrained", true); }

int64_t rtm_flow_overflow_arc_limit()
{
    // A developer key sets the limit (0: none).
    const int set = cfg_get_int_value("rtm_flow_overflow_arc_limit", RTM_FLOW_OVERFLOW_ARC_LIMIT);
    // Zero and negative settings both turn the limit off by way of the largest int64, so callers
    // can compare against the result without a special case.
    return set > 0 ? set : INT64_MAX;
}

// Pivots a continued solve may take before a fresh one is thought cheaper: the pivots of the last
// recorded fresh solve, scaled by how much the network has grown since. 20000 pivots on 100000
// arcs become 24000 for 120000 arcs.
int64_t rtm_flow_continue_pivot_budget(int64_t fresh_pivots, int64_t fresh_arcs, int64_t arcs)
{
    // A developer key sets the budget outright (0: the rule below).
    const int set = cfg_get_int_value("rtm_flow_continue_pivot_budget", 0);
    if (set > 0)
        return set;
    // Computed in double because the product of pivots and arcs could pass the int64 range.
    // Without a recorded fresh solve the arcs are 0, the division is skipped, and the minimum
    // budget below applies.
    const double scaled = fresh_arcs > 0 ? static_cast<double>(fresh_pivots) * static_cast<double>(arcs) /
                                               static_cast<double>(fresh_arcs)
                                         : 0.0;
    return std::max<int64_t>(static_cast<int64_t>(scaled), RTM_FLOW_CONTINUE_MIN_PIVOT_BUDGET);
}

// Gathers the configuration and developer keys into one settings object. Thread count and log sink
// travel inside it, whereas cost scaling takes its thread count as a constructor argument. The
// shortcut and parallel switches choose how work is done and not what is solved, so turning one
// off is a way to compare against its plain counterpart.
rtm_lemon::NetworkSimplexSettings rtm_flow_network_simplex_settings()
{
    rtm_lemon::NetworkSimplexSettings s;
    s.arc_mixing_option = RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_ARC_MIXING;
    s.datatype_check = RTM_CFG::RTM_FLOW_RETIMER_RUNTIME_DATATYPE_CHECK;
    s.datatype_check_threshold = RTM_CFG::RTM_FLOW_RETIMER_RUNTIME_DATATYPE_CHECK_THRESHOLD;
    s.host_normalization_bound = RTM_CFG::RTM_FLOW_RETIMER_HOST_NORMALIZATION_BOUND;
    s.overflow_cost_bound = RTM_CFG::RTM_FLOW_RETIMER_OVERFLOW_COST_BOUND;
    s.block_size = RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_BLOCK_SIZE;
    s.sequential_pivot_limit = RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_SEQUENTIAL_PIVOT_LIMIT;
    s.threads = rtm_flow_solver_threads();
    // Off: the drains walk a hub's arcs and move the potentials at every tree change, as the
    // shortcuts' reference (the same flows, tree and potentials, more work).
    s.drain_shortcuts = rtm_cfg_is_on("rtm_flow_drain_shortcuts", true);
    // On: the drains count the work their shortcuts really do against the drain limit, so that
    // fewer updates give up (the same result either way, where it is reached differently).
    s.drain_real_work = rtm_cfg_is_on("rtm_flow_drain_real_work", false);
    // Off: rule 0 prices every position on the calling thread, as the parallel scan's reference
    // (the same entering arcs).
    s.parallel_first_eligible = rtm_cfg_is_on("rtm_flow_parallel_first_eligible", true);
    // Off: rule 5 sweeps node by node on the calling thread, as its parallel sweep's reference.
    s.parallel_sweep = rtm_cfg_is_on("rtm_flow_parallel_sweep", true);
    // Off: rule 5 prices the blocks after a current block without an eligible arc one call each.
    s.parallel_block_rest = rtm_cfg_is_on("rtm_flow_parallel_block_rest", true);
    // A developer key sets the sequential prefix of both scans (0: the solver's default).
    if (const int prefix = cfg_get_int_value("rtm_flow_first_eligible_prefix", 0); prefix > 0)
        s.first_eligible_prefix = prefix;
    s.log.sink = solver_line;
    return s;
}

rtm_lemon::CostScalingSettings rtm_flow_cost_scaling_settings()
{
    rtm_lemon::CostScalingSettings s;
    s.skip_circulation = RTM_CFG::RTM_FLOW_RETIMER_SKIP_CIRCULATION;
    s.log.sink = solver_line;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Loading the generic problem and the network dump

namespace {

// Writes the arcs with their costs and capacities in LEMON's graph format, one file per scope:
// scope 3 goes to flow_network.3.networkdmp. The file is truncated, so a later solve of the same
// scope replaces it. A file that cannot be opened is skipped quietly and the solve goes on.
// Supplies are not part of the dump.
void dump_network(const RTM_MIN_COST_FLOW_PROBLEM &problem, int32_t super_ct)
{
    if (!RTM_CFG::RTM_FLOW_RETIMER_DUMP_NETWORK)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "flow_network.%d.networkdmp", super_ct);
    tornix_ofstream out(name, std::ios::out | std::ios::trunc);
    if (!out)
        return;
    lemon::digraphWriter(problem.m_graph, out)
        .skipNodes()
        .arcMap("costs", problem.m_costs)
        .arcMap("capacities", problem.m_capacities)
        .run();
}

// Supplies are optional and are handed over when the problem has built them. The dump comes last
// and reads the problem, not the solver, so both overloads write the same file for the same
// network.
void load(const RTM_MIN_COST_FLOW_PROBLEM &problem, CS &solver, int32_t super_ct)
{
    solver.costMap(problem.m_costs);
    solver.upperMap(problem.m_capacities);
    if (problem.m_supplies)
        solver.supplyMap(*problem.m_supplies);
    dump_network(problem, super_ct);
}

// The reset stands before the maps so that costs, capacities and supplies go into a cleared
// solver; init() follows in the run, once everything is loaded.
void load(const RTM_MIN_COST_FLOW_PROBLEM &problem, NS64 &solver, int32_t super_ct)
{
    solver.reset();
    solver.costMap(problem.m_costs);
    solver.upperMap(problem.m_capacities);
    if (problem.m_supplies)
        solver.supplyMap(*problem.m_supplies);
    dump_network(problem, super_ct);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The fallback rule and result handling

void RTM_MIN_COST_FLOW_RETIMER::apply_fallback_rule(bool gate, bool reused, int num_pivots, double arcs_per_pivot,
                                                    int num_nodes, int num_arcs)
{
    // Decides from the effort of a finished solve whether later ones should use cost scaling. The
    // flag lives in the flow state and outlasts this retimer; the result of the current solve is
    // still handled as usual.
    if (!RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK || !gate)
        return;
    // A large solve must pass all four limits at once: nodes, arcs, pivots and arcs searched per
    // pivot. An extreme one needs just one of its two limits, whatever the size of the network.
    const bool large = num_nodes > RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_NODE_LIMIT &&
                       num_arcs > RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_ARC_LIMIT &&
                       num_pivots > RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_PIVOT_LIMIT &&
                       arcs_per_pivot > static_cast<double>(RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_SEARCH_LIMIT);
    const bool extreme =
        num_pivots > RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT ||
        arcs_per_pivot > static_cast<double>(RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_SEARCH_LIMIT);
    // A reused solver is expected to need few pivots, so the factor shifts the limit under which
    // its effort is ignored. With a trivial limit of 100 and a factor of 10, 900 pivots count as
    // trivial for a reused solver (below 1000) but not for a fresh one. A trivial solve blocks the
    // fallback even when another limit was passed.
    const int64_t m = reused ? RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_INCREMENTAL_FACTOR : 1;
    const bool trivial =
        num_pivots < static_cast<int64_t>(RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_PIVOT_LIMIT) * m ||
        arcs_per_pivot < static_cast<double>(RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_SEARCH_LIMIT);
    if (!trivial && (large || extreme)) {
        rtm_dbg_print("%s: Setting the fallback to cost scaling", m_log_prefix.c_str());
        m_flow_state.m_cost_scaling_fallback = true;
    }
}

namespace {

// The potential of a network node in the solver of the problem's kind.
int64_t potential_of(RTM_FLOW_NETWORK &problem, const CS *cs, const NS64 *ns64, int32_t network_node)
{
    switch (problem.kind()) {
    case RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING:
        return static_cast<RTM_ICS_NETWORK &>(problem).solver().potential(network_node);
    case RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX:
        // Small-cost potentials are taken as signed 8-bit values, -128 to 127. They fit a retiming
        // value by their type, which is why handle_result_impl leaves this kind out of its range
        // check.
        return static_cast<int8_t>(static_cast<RTM_NS8_NETWORK &>(problem).solver().potential(network_node));
    case RTM_FLOW_NETWORK::GENERIC: {
        const RTM_MIN_COST_FLOW_PROBLEM &g = static_cast<RTM_MIN_COST_FLOW_PROBLEM &>(problem);
        const auto node = g.m_graph.nodeFromId(network_node);
        // For the generic problem exactly one of the two solver pointers is set; the other runs
        // pass null for both because their solver is reached through the problem.
        return cs != nullptr ? cs->potential(node) : ns64->potential(node);
    }
    }
    return 0;
}

} // namespace

// The result of a run: code is the solver's result; for the generic problem the solver is cs or
// ns64.
static bool handle_result_impl(RTM_MIN_COST_FLOW_RETIMER &r, int code, RTM_FLOW_NETWORK &problem, const CS *cs,
                               const NS64 *ns64, int64_t total_cost, uint64_t start_count);

// ---------------------------------------------------------------------------------------------
// The runs

bool RTM_MIN_COST_FLOW_RETIMER::run_cost_scaling(RTM_FLOW_NETWORK &network)
{
    // The kind is asserted before the cast because static_cast itself checks nothing; the other
    // runs do the same for their own kinds.
    RTM_ASSERT(network.kind() == RTM_FLOW_NETWORK::GENERIC);
    RTM_MIN_COST_FLOW_PROBLEM &problem = static_cast<RTM_MIN_COST_FLOW_PROBLEM &>(network);
    const char *p = m_log_prefix.c_str();
    const uint64_t start = solve_instruction_count();
    // The solver lives on this function's stack, so its flows and potentials have to be read
    // before the return. That is why handle_result_impl gets a pointer to it and applies the
    // result inside this call.
    CS solver(problem.m_graph, rtm_flow_solver_threads(), m_solver_time_counter, rtm_flow_cost_scaling_settings());
    load(problem, solver, m_super_ct);
    m_pre_min_cost_flow_algorithm_time = solve_instruction_count() - start;
    rtm_dbg_print("%s: Running cost-scaling in the flow retimer", p);
    if (!m_flow_state.m_is_in_early_rtm)
        check_solver_option();
    GEN_STOPWATCH sw;
    RTM_ASSERT(m_dual_graph.has_host_node());
    const int code = solver.run(p, CS::PARTIAL_AUGMENT, RTM_CFG::RTM_FLOW_RETIMER_SCALE_FACTOR);
    record_solve(m_flow_state, RTM_FLOW_SOLVE_KIND::COST_SCALING_FRESH, sw.seconds(), 0,
                 lemon::countArcs(problem.m_graph));
    if (code == OPTIMAL)
        rtm_dbg_print("%s: Total paths augmented: %lu", p, static_cast<unsigned long>(solver.passCount()));
    rtm_dbg_print("%s: Solver took %.2f seconds", p, sw.seconds());
    // Cost scaling has no pivots, so the rule is called with zeros. For any positive trivial limit
    // that counts as a trivial solve and leaves the fallback flag as it was.
    apply_fallback_rule(true, false, 0, 0.0, 0, 0);
    return handle_result_impl(*this, code, problem, &solver, nullptr, code == OPTIMAL ? solver.totalCost() : 0, start);
}

bool RTM_MIN_COST_FLOW_RETIMER::run_network_simplex(RTM_FLOW_NETWORK &network)
{
    RTM_ASSERT(network.kind() == RTM_FLOW_NETWORK::GENERIC);
    RTM_MIN_COST_FLOW_PROBLEM &problem = static_cast<RTM_MIN_COST_FLOW_PROBLEM &>(network);
    const char *p = m_log_prefix.c_str();
    const uint64_t start = solve_instruction_count();
    NS64 solver(problem.m_graph, true, true, rtm_flow_network_simplex_settings());
    load(problem, solver, m_super_ct);
    m_pre_min_cost_flow_algorithm_time = solve_instruction_count() - start;
    rtm_dbg_print("%s: Running network simplex in the flow retimer", p);
    if (!m_flow_state.m_is_in_early_rtm)
        check_solver_option();
    GEN_STOPWATCH sw;
    const int32_t H = get_network_node_id_of_dual_node_id(m_dual_graph.get_host_node_id());
    rtm_lemon::PivotStatistics stats;
    // Starts as infeasible so that a failing init() is reported through handle_result_impl like an
    // infeasible problem, without a run.
    int code = INFEASIBLE;
    // The pivot limit holds for the retime loop, where cost scaling can take over. The early
    // retimer's solves run without it.
    const bool limit_on = !m_flow_state.m_is_in_early_rtm;
    if (solver.init()) {
        solver.hostNode(H);
        code = solver.run(RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_PIVOT_RULE, p, &stats, limit_on,
                          RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT);
    }
    rtm_dbg_print("%s: Solver took %.2f seconds", p, sw.seconds());
    record_solve(m_flow_state, RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_FRESH, sw.seconds(), stats.num_pivots,
                 lemon::countArcs(problem.m_graph));
    // Added up and not assigned, since one retimer may solve more than once, as the LUT-depth
    // phases do.
    m_num_pivots += stats.num_pivots;
    apply_fallback_rule(true, false, stats.num_pivots, stats.arcs_searched_per_pivot, stats.num_nodes, stats.num_arcs);
    return handle_result_impl(*this, code, problem, nullptr, &solver, code == OPTIMAL ? solver.totalCost() : 0, start);
}

bool RTM_MIN_COST_FLOW_RETIMER::run_incremental_cost_scaling(RTM_FLOW_NETWORK &network, bool continuing)
{
    RTM_ASSERT(network.kind() == RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING);
    rtm_lemon::IncrementalCostScaling &solver = static_cast<RTM_ICS_NETWORK &>(network).solver();
    const char *p = m_log_prefix.c_str();
    const uint64_t start = solve_instruction_count();
    rtm_dbg_print("%s: Computing retiming using min cost flow with a generic algorithm", p);
    if (!m_flow_state.m_is_in_early_rtm)
        check_solver_option();
    GEN_STOPWATCH sw;
    RTM_ASSERT(m_dual_graph.has_host_node());
    rtm_dbg_print("%s: Running incremental cost-scaling in the flow retimer", p);
    // A continuing run starts from the last run's potentials (the solver kept its arcs).
    rtm_dbg_print("%s: %s", p, continuing ? "Running continuing algorithm" : "Running regular algorithm");
    const int code =
        continuing ? solver.continueRun(p, rtm_lemon::IncrementalCostScaling::PARTIAL_AUGMENT,
                                        RTM_CFG::RTM_FLOW_RETIMER_SCALE_FACTOR, m_early_without_timing_analysis)
                   : solver.run(p, rtm_lemon::IncrementalCostScaling::PARTIAL_AUGMENT,
                                RTM_CFG::RTM_FLOW_RETIMER_SCALE_FACTOR, m_early_without_timing_analysis);
    rtm_dbg_print("%s: Solver took %.2f seconds", p, sw.seconds());
    record_solve(m_flow_state,
                 continuing ? RTM_FLOW_SOLVE_KIND::COST_SCALING_CONTINUED : RTM_FLOW_SOLVE_KIND::COST_SCALING_FRESH,
                 sw.seconds(), 0, solver.arcNum());
    // The fallback is not considered in the early retimer before placement. Elsewhere it needs the
    // configuration's consent or a reused solver. The zeros stand for the missing pivots, as in
    // the plain cost-scaling run.
    apply_fallback_rule(!is_pre_placement_early() &&
                            (RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_ALLOW_IN_INCREMENTAL || m_reuse_solver),
                        m_reuse_solver, 0, 0.0, 0, 0);
    return handle_result_impl(*this, code, network, nullptr, nullptr, code == OPTIMAL ? solver.totalCost() : 0, start);
}

bool RTM_MIN_COST_FLOW_RETIMER::run_incremental_network_simplex(RTM_FLOW_NETWORK &network, bool continuing)
{
    RTM_ASSERT(network.kind() == RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX);
    rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &solver = static_cast<RTM_NS8_NETWORK &>(network).solver();
    const char *p = m_log_prefix.c_str();
    const uint64_t start = solve_instruction_count();
    rtm_dbg_print("%s: Computing retiming using min cost flow with a generic algorithm", p);
    const bool early = m_flow_state.m_is_in_early_rtm;
    if (!early)
        check_solver_option();
    GEN_STOPWATCH sw;
    const int32_t H = get_network_node_id_of_dual_node_id(m_dual_graph.get_host_node_id());
    // The parallel pivot rule is chosen when network simplex is the configured solver, no fallback
    // to cost scaling is in force, and the network has more arcs than the threshold. The early
    // retimer stays with the configured rule.
    const bool parallel = !early && !m_flow_state.m_cost_scaling_fallback &&
                          RTM_CFG::RTM_FLOW_RETIMER_SOLVER == static_cast<int>(MCF_SOLVER::NETWORK_SIMPLEX) &&
                          solver.inputArcNum() > RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_NETWORK_SIMPLEX_ARC_THRESHOLD;
    const bool limit_on = !early;
    const int pivot_limit = RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT;
    rtm_lemon::PivotStatistics stats;
    int code = INFEASIBLE;
    // A continued solve that runs past what a fresh solve of the network costs gives way to one.
    const int64_t budget = continuing && !early ? rtm_flow_continue_pivot_budget(m_flow_state.m_incremental_fresh_pivots,
                                                                                 m_flow_state.m_incremental_fresh_arcs,
                                                                                 solver.inputArcNum())
                                                : INT32_MAX;
    // The budget counts only when it is the tighter bound, and then it also fits the int it is
    // cast to below. With a pivot limit of 1000000, a budget of 24000 stops the run early and
    // leads to a fresh solve; a budget of 2000000 leaves the ordinary limit in charge, and
    // reaching that one leads to cost scaling.
    const bool budgeted = budget < pivot_limit;
    if (continuing) {
        rtm_dbg_print("%s: Running continuing algorithm", p);
        rtm_dbg_print("%s: Running a continuing network simplex in the flow retimer", p);
        // The retime loop's continued solves drop the arcs that can no longer carry flow (capacity
        // 0, off the tree; off: they stay, and the kept network grows with every constraint that
        // leaves the flow or is re-priced). The early retimer's phases keep every arc.
        solver.setDropDeadArcs(!early && rtm_cfg_is_on("rtm_flow_drop_dead_arcs", false));
        code = solver.continueRun(p, &stats, parallel, limit_on || budgeted,
                                  budgeted ? static_cast<int>(budget) : pivot_limit);
        // Arcs that could carry no flow left the solver: the constraints' arcs follow.
        if (!solver.arcRemap().empty()) {
            // Done before the result code is looked at, because the solver's arcs are renumbered
            // whatever the outcome. Arc numbers stored with the constraints would otherwise point
            // at the wrong arcs in the next update. The map has one entry per old arc: 1000
            // entries with 940 arcs left means 60 were dropped.
            m_flow_state.remap_solver_arcs(solver.arcRemap());
            rtm_dbg_print("%s: Arcs that can carry no flow dropped: %ld", p,
                          static_cast<long>(solver.arcRemap().size()) - solver.inputArcNum());
        }
    } else {
        rtm_dbg_print("%s: Running regular algorithm", p);
        rtm_dbg_print("%s: Running small network simplex in the flow retimer", p);
        // Rule 5 is forced for a parallel run, and the configuration may also name it. The solver
        // is told at reset whether rule 5 will follow, so the rule has to be settled before that
        // call.
        const int rule = parallel ? 5 : RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_PIVOT_RULE;
        solver.reset(rule == 5);
        if (solver.init()) {
            solver.hostNode(H);
            code = solver.run(rule, p, &stats, limit_on, pivot_limit);
        }
    }
    rtm_dbg_print("%s: Solver took %.2f seconds", p, sw.seconds());
    // A continued solve over overflow arcs whose potentials left the narrow range gives way to a
    // fresh solve of the network without them (not to cost scaling for the rest of the run).
    if (continuing && !early && code == POTENTIAL_OVERFLOW && solver.overflowArcs() > 0) {
        rtm_dbg_print("%s: The continued solve over %d overflow arcs left the potentials' range", p,
                      solver.overflowArcs());
        record_solve(m_flow_state, RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_OVER_BUDGET, sw.seconds() + m_update_seconds,
                     stats.num_pivots, solver.inputArcNum());
        // Leaves before any potential is read: the current solution is untouched, neither m_abort
        // nor the fallback flag is set, and the abandoned pivots are not added to m_num_pivots.
        // The return value of true means nothing more than that no error occurred; the driver has
        // to look at m_continue_over_budget.
        m_continue_over_budget = true;
        return true;
    }
    // Reached at the budget and not at the ordinary pivot limit, which falls through to
    // handle_result_impl and switches to cost scaling.
    if (budgeted && code == PIVOT_LIMIT) {
        rtm_dbg_print("%s: Pivot budget of the continued solve: %ld", p, static_cast<long>(budget));
        record_solve(m_flow_state, RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_OVER_BUDGET, sw.seconds() + m_update_seconds,
                     stats.num_pivots, solver.inputArcNum());
        m_continue_over_budget = true;
        return true;
    }
    // A continued solve's seconds include the update of the kept solver (its drains).
    record_solve(m_flow_state,
                 continuing ? RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_CONTINUED : RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_FRESH,
                 sw.seconds() + (continuing ? m_update_seconds : 0.0), stats.num_pivots, solver.inputArcNum());
    // Counts the solve a second time under the kind that tells how its update went. Seconds and
    // pivots are 0 because the record above already holds them; the same goes for the undrained
    // kind.
    if (continuing && m_drained_arcs > 0)
        record_solve(m_flow_state, RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_DRAINED, 0.0, 0, solver.inputArcNum());
    if (continuing && m_undrained_arcs > 0)
        record_solve(m_flow_state, RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_UNDRAINED, 0.0, 0, solver.inputArcNum());
    // Off by default because it solves the whole network twice more. It needs an optimal result,
    // since the comparison is between optimal costs.
    if (continuing && code == OPTIMAL && rtm_cfg_is_on("rtm_verify_continued_flow_solves", false))
        check_continued_against_fresh(solver, p);
    m_num_pivots += stats.num_pivots;
    apply_fallback_rule(!is_pre_placement_early() &&
                            (RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_ALLOW_IN_INCREMENTAL || m_reuse_solver),
                        m_reuse_solver, stats.num_pivots, stats.arcs_searched_per_pivot, stats.num_nodes,
                        stats.num_arcs);
    return handle_result_impl(*this, code, network, nullptr, nullptr, code == OPTIMAL ? solver.totalCost() : 0, start);
}

// The choice between cost scaling and network simplex is open for the generic problem alone. The
// other two kinds carry their solver inside the network, so their kind already decides it.
bool RTM_MIN_COST_FLOW_RETIMER::solve(RTM_FLOW_NETWORK &problem, bool continuing)
{
    switch (problem.kind()) {
    case RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING:
        return run_incremental_cost_scaling(problem, continuing);
    case RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX:
        return run_incremental_network_simplex(problem, continuing);
    case RTM_FLOW_NETWORK::GENERIC:
        return m_use_cost_scaling ? run_cost_scaling(problem) : run_network_simplex(problem);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Result handling

static bool handle_result_impl(RTM_MIN_COST_FLOW_RETIMER &r, int code, RTM_FLOW_NETWORK &problem, const CS *cs,
                               const NS64 *ns64, int64_t total_cost, uint64_t start_count)
{
    const char *p = r.m_log_prefix.c_str();
    // Every result other than optimal returns from this switch, so no potential is read from a
    // failed run and the current solution keeps its values.
    switch (code) {
    case INFEASIBLE:
        RTM_INTERNAL_ERROR("%s", "Min-cost flow problem is infeasible.  The flow-balance constraints cannot be satisfied.");
        return false;
    case UNBOUNDED:
        RTM_INTERNAL_ERROR("%s", "Min-cost flow problem is unbounded.  There is an arc with negative cost and infinite "
                                 "capacity.");
        return false;
    // Giving up on pivots or on the range of the potentials sets both flags: the fallback steers
    // later solves to cost scaling, and m_abort is what tells the caller that no increment was
    // applied, whatever this function returns.
    case PIVOT_LIMIT:
        rtm_dbg_print("%s", "Runtime of the solver was excessive, will use cost-scaling instead");
        r.m_flow_state.m_cost_scaling_fallback = true;
        r.m_abort = true;
        return true;
    case POTENTIAL_OVERFLOW:
        rtm_dbg_print("%s: Getting close to an overflow in the solver. Aborting the retimer", p);
        r.m_flow_state.m_cost_scaling_fallback = true;
        r.m_abort = true;
        return false;
    case OPTIMAL:
        break;
    default:
        RTM_INTERNAL_ERROR("%s", "Unknown min-cost flow solver return code");
        return false;
    }

    // 1.
    if (r.m_verbosity >= 1)
        rtm_dbg_print("%s: Found min-cost flow with cost %ld", p, static_cast<long>(total_cost));
    // Counted from the start of the run, as is the time taken at the end of this function, so each
    // figure includes the stages before it.
    r.m_run_min_cost_flow_algorithm_time = solve_instruction_count() - start_count;

    // 2. Potentials into retiming values.
    const bool incremental_run = problem.kind() != RTM_FLOW_NETWORK::GENERIC;
    const bool pre_placement_early = r.m_flow_state.is_early_rtm_pre_placement();
    // A reused solver's potentials are changes against the solution saved with it and not against
    // the present one, so they have to be converted below. A fresh solver, the generic problem and
    // the early retimer before placement use the potential as it is.
    const bool relative_to_saved = incremental_run && r.m_reuse_solver && !pre_placement_early;
    const RTM_RETIMING_SOLUTION &saved = r.m_flow_state.m_incremental_solution;
    if (relative_to_saved)
        RTM_ASSERT(saved.get_size() == r.m_cumulative_retiming_solution.get_size());
    r.m_flow_retiming_solution.clear();
    r.for_each_scope_node([&](RDG_NODE_ID n) {
        const int64_t pot = potential_of(problem, cs, ns64, r.get_network_node_id_of_dual_node_id(n));
        // Both ends of the 32-bit range are excluded, because the value is narrowed to a retiming
        // value a few lines on and would otherwise change silently.
        if (problem.kind() != RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX)
            RTM_CHECK_TEXT(pot > std::numeric_limits<RTM_RETIME_VAL>::min() && pot < std::numeric_limits<RTM_RETIME_VAL>::max(),
                           "(node_potential > std::numeric_limits<RTM_RETIME_VAL>::min()) && (node_potential < "
                           "std::numeric_limits<RTM_RETIME_VAL>::max())");
        int64_t value = pot;
        // Saved solution plus potential is the node's new total; taking off what the cumulative
        // solution already holds leaves this iteration's share. Saved 5, potential -1 and
        // cumulative 3 give 5 - 1 - 3 = 1.
        if (relative_to_saved)
            value = static_cast<int64_t>(saved[static_cast<size_t>(n)]) + pot -
                    r.m_cumulative_retiming_solution[static_cast<size_t>(n)];
        r.m_flow_retiming_solution[static_cast<size_t>(n)] = static_cast<RTM_RETIME_VAL>(value);
    });

    // 3. Normalised to the host node (over the scope) and added to the current solution.
    if (r.m_verbosity > 2)
        r.m_flow_retiming_solution.print("Unnormalized min-cost flow retiming");
    // Copied out before the loop, because the loop also subtracts from the host's own entry and
    // turns it into 0; read inside the loop, it would shift the nodes before and after the host
    // differently. Taking the same amount off every node leaves all differences r(dst) - r(src),
    // and so every constraint, as they were. With the host at 2, a node at 5 becomes 3.
    const int32_t host_value = r.m_flow_retiming_solution[static_cast<size_t>(r.m_dual_graph.get_host_node_id())];
    r.for_each_scope_node([&](RDG_NODE_ID n) {
        r.m_flow_retiming_solution[static_cast<size_t>(n)] -= host_value;
        r.m_current_retiming_solution[static_cast<size_t>(n)] += r.m_flow_retiming_solution[static_cast<size_t>(n)];
    });
    if (r.m_verbosity > 2) {
        r.m_flow_retiming_solution.print("Normalized min-cost flow retiming");
        r.m_current_retiming_solution.print("Post-retime current retiming solution");
    }

    // 4.
    if (r.m_verbosity >= 1) {
        // The first sum is what this solve moved; the second covers the current solution as a
        // whole, including what the Bellman-Ford search had left in it. The second can be the
        // smaller one when the solve takes earlier moves back.
        int64_t increment = 0, net = 0;
        r.for_each_scope_node([&](RDG_NODE_ID n) {
            increment += std::llabs(r.m_flow_retiming_solution[static_cast<size_t>(n)]);
            net += std::llabs(r.m_current_retiming_solution[static_cast<size_t>(n)]);
        });
        rtm_dbg_print("%s: min-cost-flow register moves (curr iter): %d", p, static_cast<int>(increment));
        rtm_dbg_print("%s: net register moves (curr iter)          : %d", p, static_cast<int>(net));
    }

    // 5. The unrelaxed-constraint check, then the optimality check of the solved flow.
    bool result = true;
    // Incremental runs of the early retimer before placement skip this check and go straight to
    // the optimality check with the result still true.
    if (!(incremental_run && pre_placement_early))
        result = r.check_unrelaxed_constraints();
    // The optimality check follows when the unrelaxed constraints hold. It tests the flow against
    // the potentials inside the solver, so the conversion and normalisation above have no
    // influence on it.
    if (result) {
        switch (problem.kind()) {
        case RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING:
            check_ics(static_cast<RTM_ICS_NETWORK &>(problem).solver());
            break;
        case RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX:
            check_ns8(static_cast<RTM_NS8_NETWORK &>(problem).solver());
            break;
        case RTM_FLOW_NETWORK::GENERIC:
            if (cs != nullptr)
                check_generic(static_cast<RTM_MIN_COST_FLOW_PROBLEM &>(problem), *cs);
            else
                check_generic(static_cast<RTM_MIN_COST_FLOW_PROBLEM &>(problem), *ns64);
            break;
        }
    }
    // 6.
    r.m_post_min_cost_flow_algorithm_time = solve_instruction_count() - start_count;
    return result;
}
