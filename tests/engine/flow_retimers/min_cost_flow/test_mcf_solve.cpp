// The min-cost-flow retimer's solves against a brute-force search: on small random problems with
// hard constraints, priced hold violations, register moves and register area, every solver (the
// small and the large network simplex, cost scaling, incremental cost scaling) reaches the same
// optimum as the search over every retiming in a box; the solution meets every hard constraint and
// the reported costs are a recount. Then the driver's other roads: the retry after costed hard
// constraints were violated, the keep-or-discard decision, a network simplex that gives up, and
// the solver-option check.
#include <climits>
#include <fstream>
#include <functional>
#include <random>

#include "host/support/put/put_processor_manager.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "tests/engine/flow_retimers/min_cost_flow/mcf_fixture.h"
#include "tests/engine/lemon/flow_instances.h"
#include "tests/support/debug_log.h"

using namespace flowret_test;

namespace {

constexpr int BOX = 3;

struct RANDOM_CASE
{
    PROBLEM problem;
    RTM_RETIMING_SOLUTION start{RDG_INVALID_NODE_ID, 0};
};

// Nodes 1..5 in super clock transfer 0; a random feasible retiming r0 within the box; register
// sites that r0 keeps legal; hard setup constraints r0 meets; priced hold constraints; box bounds.
RANDOM_CASE random_case(uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const uint32_t n = 6;
    std::vector<int> r0(n, 0);
    for (uint32_t v = 1; v < n; ++v)
        r0[v] = pick(-2, 2);
    std::vector<EDGE_SPEC> edges;
    // A site u -> v holds count + r(u) - r(v) registers: r0 keeps that within [0, capacity].
    auto site = [&](uint32_t u, uint32_t v, int extra) {
        const int count = std::max(0, r0[v] - r0[u]) + extra;
        edges.push_back({u, v, count, count + std::max(0, r0[u] - r0[v]) + 2, 0});
    };
    for (uint32_t v = 1; v + 1 < n; ++v)
        site(v, v + 1, pick(0, 1));
    for (int k = 0; k < 3; ++k) {
        const uint32_t a = static_cast<uint32_t>(pick(1, 5)), b = static_cast<uint32_t>(pick(1, 5));
        if (a != b)
            site(a, b, pick(0, 2));
    }
    RANDOM_CASE c;
    c.problem = build_problem(n, edges, std::vector<int>(n - 1, 0));
    RTM_CONSTRAINT_GRAPH &cg = *c.problem.cg;
    for (uint32_t v = 1; v < n; ++v) {
        cg.add_bounded_constraint(static_cast<RDG_NODE_ID>(v), true, BOX, -1, -1);
        cg.add_bounded_constraint(static_cast<RDG_NODE_ID>(v), false, -BOX, -1, -1);
    }
    for (int k = 0; k < 3; ++k) {
        const uint32_t a = static_cast<uint32_t>(pick(1, 5)), b = static_cast<uint32_t>(pick(1, 5));
        if (a == b)
            continue;
        // Fails the target: hard.
        cg.insert_edge_record(RBF_EDGE::make_setup(a, b, r0[b] - r0[a] + pick(0, 1), RTM_SLACK(-600, 1000), -1, -1, 0,
                                                   RBF_EDGE::SETUP));
    }
    for (int k = 0; k < 4; ++k) {
        const uint32_t a = static_cast<uint32_t>(pick(1, 5)), b = static_cast<uint32_t>(pick(1, 5));
        if (a == b)
            continue;
        RBF_EDGE h = RBF_EDGE::make_hold(a, b, pick(-2, 1), pick(-450, 50), 0, 1, 0, RBF_EDGE::DYNAMIC_HOLD);
        h.relax_weight();
        cg.insert_edge_record(h);
    }
    c.start = RTM_RETIMING_SOLUTION(*c.problem.dual_graph);
    for (uint32_t v = 0; v < n; ++v)
        c.start[v] = r0[v];
    return c;
}

// The cost the retimer minimises, recounted (a zero cumulative solution).
int64_t recount(const RTM_CONSTRAINT_GRAPH &cg, const RTM_RETIMING_SOLUTION &r)
{
    return recount_cost(cg, RTM_RETIMING_SOLUTION(cg.get_dual_graph()), r);
}

bool hard_constraints_hold(const RTM_CONSTRAINT_GRAPH &cg, const RTM_RETIMING_SOLUTION &r)
{
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || e->has_relaxed_weight())
            continue;
        if (static_cast<int64_t>(r[e->m_dst]) - r[e->m_src] > e->get_weight())
            return false;
    }
    return true;
}

struct SOLVER_CASE
{
    const char *name;
    bool cost_scaling;
    bool incremental_cost_scaling;
    bool small_costs;
};

const SOLVER_CASE SOLVERS[] = {
    {"small network simplex", false, false, true},
    {"large network simplex", false, false, false},
    {"cost scaling", true, false, false},
    {"incremental cost scaling", true, true, false},
};

} // namespace

class McfSolve : public MCF_TEST
{
protected:
    // A retimer of super clock transfer 0 that uses solver s, from the start solution.
    std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> solver_retimer(const SOLVER_CASE &s, const RTM_RETIMING_SOLUTION &start)
    {
        RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_COST_SCALING.set_value(s.incremental_cost_scaling);
        current().copy_from(start);
        RETIMER_ARGS a;
        a.super_ct = 0;
        a.use_cost_scaling = s.cost_scaling;
        a.use_small_costs = s.small_costs;
        return retimer(a);
    }
};

TEST_F(McfSolve, EverySolverReachesTheBruteForceOptimum)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        RANDOM_CASE c = random_case(seed);
        adopt(std::move(c.problem));
        ASSERT_TRUE(hard_constraints_hold(cg(), c.start)) << seed;
        const int64_t best = brute_force_minimum(
            dg(), BOX, [&](const RTM_RETIMING_SOLUTION &r) { return hard_constraints_hold(cg(), r); },
            [&](const RTM_RETIMING_SOLUTION &r) { return recount(cg(), r); });
        ASSERT_NE(best, INT64_MAX);
        for (const SOLVER_CASE &s : SOLVERS) {
            auto r = solver_retimer(s, c.start);
            ASSERT_TRUE(r->retime()) << s.name << " seed " << seed;
            ASSERT_FALSE(r->aborted()) << s.name;
            EXPECT_TRUE(hard_constraints_hold(cg(), current())) << s.name << " seed " << seed;
            EXPECT_EQ(current()[0], 0);
            EXPECT_EQ(recount(cg(), current()), best) << s.name << " seed " << seed;
            // The retimer's own accounting after the solve agrees.
            EXPECT_EQ(r->get_total_cost(), best) << s.name << " seed " << seed;
            EXPECT_EQ(r->get_total_cost(), r->m_hold_cost_total + r->m_register_move_cost_total +
                                               r->m_register_area_cost_total);
        }
    }
}

TEST_F(McfSolve, ResultDoesNotDependOnTheThreadBudget)
{
    RANDOM_CASE c = random_case(7);
    adopt(std::move(c.problem));
    std::vector<std::vector<int32_t>> results;
    for (const int threads : {1, 8}) {
        PUT_SCOPED_PARALLEL_CLAIM claim(false, threads);
        for (const SOLVER_CASE &s : SOLVERS) {
            ASSERT_TRUE(solver_retimer(s, c.start)->retime());
            results.push_back(current().m_r);
        }
    }
    for (size_t i = 0; i < std::size(SOLVERS); ++i)
        EXPECT_EQ(results[i], results[i + std::size(SOLVERS)]) << SOLVERS[i].name;
}

TEST_F(McfSolve, CostedHardConstraintsThatStayViolatedAreSolvedAgainFromTheBellmanFordSolution)
{
    vexel_test::open_debug_log();
    // 1 -> 2 without a register; the setup constraint r(2) <= r(1) - 1 asks for one. Violating it
    // is priced 1 per unit, meeting it costs a move and a register (17).
    adopt(build_problem(3, {{1, 2, 0, 3, 0}}, {0, 0}));
    cg().insert_edge_record(RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(-600, 1000), -1, -1, 0, RBF_EDGE::SETUP));
    RTM_CFG::RTM_FLOW_RETIMER_DISCARD_BELLMAN_FORD_RETIMING.set_value(true);
    RTM_CFG::RTM_FLOW_RETIMER_TIMING_COST.set_value(1);
    current()[1] = 1; // the Bellman-Ford solution
    RETIMER_ARGS a;
    a.super_ct = 0;
    a.use_cost_scaling = true;
    auto r = retimer(a);
    ASSERT_TRUE(r->retime());
    EXPECT_TRUE(hard_constraints_hold(cg(), current()));
    EXPECT_EQ(current()[1] - current()[2], 1);
    // (The log is written only when this process decided for log files at its first line.)
    if (rtm_dbg_should_write_debug_logs()) {
        EXPECT_NE(vexel_test::debug_log_text().find(
                      "FLWRTM[0]: Failed first pass using costed hard constraints; need to try again"),
                  std::string::npos);
    }
}

TEST_F(McfSolve, KeepOrDiscardTheBellmanFordSolution)
{
    adopt(build_problem(3, {{1, 2, 1, 3, 0}}, {0, 0}));
    cg().insert_edge_record(RBF_EDGE::make_setup(1, 2, 0, RTM_SLACK(-600, 1000), -1, -1, 0, RBF_EDGE::SETUP));
    RTM_RETIMING_SOLUTION saved(dg());
    // Few violations without the moves: discarded (case 1), the current solution is cleared.
    current()[2] = 1;
    {
        auto r = retimer();
        EXPECT_TRUE(r->should_discard_bf_solution(saved));
        EXPECT_TRUE(current().is_zero());
        EXPECT_EQ(saved[2], 1);
    }
    // At least as many violations as the threshold, no moves: kept (case 3).
    RTM_CFG::RTM_FLOW_RETIMER_NUM_VIOLATIONS_THRESHOLD.set_value(0);
    current().clear();
    {
        auto r = retimer();
        EXPECT_FALSE(r->should_discard_bf_solution(saved));
    }
    // Moves, a cumulative solution of zeros: the move ratio is unbounded; one violation per move
    // is above every ratio threshold: kept by default (case 6).
    cg().insert_edge_record(RBF_EDGE::make_setup(2, 1, -1, RTM_SLACK(-600, 1000), -1, -1, 0, RBF_EDGE::SETUP));
    current()[2] = 1;
    {
        auto r = retimer();
        EXPECT_FALSE(r->should_discard_bf_solution(saved));
        EXPECT_EQ(current()[2], 1);
    }
}

TEST_F(McfSolve, ANetworkSimplexThatGivesUpLeavesTheSolutionAndAsksForCostScaling)
{
    RANDOM_CASE c = random_case(3);
    adopt(std::move(c.problem));
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT.set_value(0);
    for (const bool small : {true, false}) {
        m_fs->m_cost_scaling_fallback = false;
        current().copy_from(c.start);
        RETIMER_ARGS a;
        a.super_ct = 0;
        a.use_small_costs = small;
        auto r = retimer(a);
        EXPECT_TRUE(r->retime());
        EXPECT_TRUE(r->aborted());
        EXPECT_TRUE(m_fs->m_cost_scaling_fallback);
        EXPECT_TRUE(m_fs->use_cost_scaling_solver());
        EXPECT_EQ(current().m_r, c.start.m_r);
    }
}

TEST_F(McfSolve, TheSolverOptionIsChecked)
{
    RANDOM_CASE c = random_case(4);
    adopt(std::move(c.problem));
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER.set_value(2);
    current().copy_from(c.start);
    auto r = retimer();
    EXPECT_INTERNAL_ERROR([&] { r->retime(); },
                          "RTM_CFG::RTM_FLOW_RETIMER_SOLVER < static_cast<int>(MCF_SOLVER::NUM_SOLVERS)");
}

TEST_F(McfSolve, TheFallbackRuleWatchesLargeRunsButNotAFreshIncrementalOne)
{
    RANDOM_CASE c = random_case(5);
    adopt(std::move(c.problem));
    // Every run with statistics counts as large and none as trivial.
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK.set_value(true);
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_NODE_LIMIT.set_value(0);
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_ARC_LIMIT.set_value(0);
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_PIVOT_LIMIT.set_value(0);
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_SEARCH_LIMIT.set_value(0);
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_PIVOT_LIMIT.set_value(0);
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_SEARCH_LIMIT.set_value(0);
    for (const SOLVER_CASE &s : SOLVERS) {
        m_fs->m_cost_scaling_fallback = false;
        ASSERT_TRUE(solver_retimer(s, c.start)->retime()) << s.name;
        // Only the 64-bit network simplex: a fresh small-cost run is outside the rule's gate, and
        // cost-scaling runs have no statistics (trivial).
        EXPECT_EQ(m_fs->m_cost_scaling_fallback, s.name == std::string("large network simplex")) << s.name;
    }
}

// Each limit of the fallback rule, crossed on its own with the limit set low: the network simplex
// that crossed it hands the rest of the run to cost scaling, whose solve reaches the optimum of
// LEMON's network simplex on the same network (and the brute-force one).
TEST_F(McfSolve, EachFallbackLimitCrossedHandsTheRunToCostScaling)
{
    RANDOM_CASE c = random_case(5);
    adopt(std::move(c.problem));
    const int64_t best = brute_force_minimum(
        dg(), BOX, [&](const RTM_RETIMING_SOLUTION &r) { return hard_constraints_hold(cg(), r); },
        [&](const RTM_RETIMING_SOLUTION &r) { return recount(cg(), r); });
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(vexel_test::scratch_dir());
    RTM_CFG::RTM_FLOW_RETIMER_DUMP_NETWORK.set_value(true);
    RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_COST_SCALING.set_value(false);
    RTM_CFG::RTM_FLOW_RETIMER_MINIMIZATION_ARCS_AS_SUPPLIES.set_value(false);
    // LEMON's optimum of a dumped network: the retimer's cost is minus the flow's.
    auto lemon_cost = [] {
        std::ifstream in("flow_network.0.networkdmp");
        flow_test::INSTANCE net;
        EXPECT_TRUE(flow_test::read_network_dump(in, net));
        const flow_test::ORACLE o = flow_test::lemon_solve(net);
        EXPECT_EQ(o.status, flow_test::OPTIMAL);
        return -o.cost;
    };
    // Every limit of a large run crossed, none of an extreme one, nothing trivial.
    auto crossed = [] {
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK.set_value(true);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_NODE_LIMIT.set_value(0);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_ARC_LIMIT.set_value(0);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_PIVOT_LIMIT.set_value(0);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_SEARCH_LIMIT.set_value(0);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT.set_value(INT_MAX);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_SEARCH_LIMIT.set_value(INT_MAX);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_PIVOT_LIMIT.set_value(0);
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_SEARCH_LIMIT.set_value(0);
    };
    auto not_large = [] { RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_NODE_LIMIT.set_value(INT_MAX); };
    struct LIMIT_CASE
    {
        const char *name;
        std::function<void()> set;
        bool falls_back;
        bool gives_up;
    };
    const LIMIT_CASE cases[] = {
        {"nodes, arcs, pivots and search over the large limits", [] {}, true, false},
        {"nodes under the node limit", not_large, false, false},
        {"arcs under the arc limit", [] { RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_ARC_LIMIT.set_value(INT_MAX); },
         false, false},
        {"pivots under the pivot limit",
         [] { RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_PIVOT_LIMIT.set_value(INT_MAX); }, false, false},
        {"search under the search limit",
         [] { RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_SEARCH_LIMIT.set_value(INT_MAX); }, false, false},
        {"search over the extreme limit",
         [&] {
             not_large();
             RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_SEARCH_LIMIT.set_value(0);
         },
         true, false},
        {"pivots over the extreme limit (the solver stops)",
         [&] {
             not_large();
             RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT.set_value(0);
         },
         true, true},
        {"pivots under the trivial limit",
         [] { RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_PIVOT_LIMIT.set_value(INT_MAX); }, false, false},
        {"search under the trivial limit",
         [] { RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_TRIVIAL_SEARCH_LIMIT.set_value(INT_MAX); }, false, false},
        {"the rule off", [] { RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK.set_value(false); }, false, false},
    };
    for (const LIMIT_CASE &k : cases) {
        crossed();
        k.set();
        m_fs->m_cost_scaling_fallback = false;
        current().copy_from(c.start);
        RETIMER_ARGS a;
        a.super_ct = 0;
        a.use_small_costs = false;
        auto ns = retimer(a);
        ASSERT_TRUE(ns->retime()) << k.name;
        EXPECT_EQ(ns->aborted(), k.gives_up) << k.name;
        EXPECT_EQ(m_fs->m_cost_scaling_fallback, k.falls_back) << k.name;
        EXPECT_EQ(m_fs->use_cost_scaling_solver(), k.falls_back) << k.name;
        const int64_t lemon = lemon_cost();
        if (!k.gives_up) {
            EXPECT_EQ(ns->get_total_cost(), lemon) << k.name;
        }
        if (!k.falls_back)
            continue;
        // The rest of the run: cost scaling from the same start.
        current().copy_from(c.start);
        a.use_cost_scaling = m_fs->use_cost_scaling_solver();
        auto cs = retimer(a);
        ASSERT_TRUE(cs->retime()) << k.name;
        EXPECT_FALSE(cs->aborted()) << k.name;
        EXPECT_EQ(lemon_cost(), lemon) << k.name << ": the same network";
        EXPECT_EQ(cs->get_total_cost(), lemon) << k.name;
        EXPECT_EQ(recount(cg(), current()), best) << k.name;
    }
    std::filesystem::current_path(before);
}

TEST_F(McfSolve, TheNetworkDumpIsWrittenOnRequest)
{
    RANDOM_CASE c = random_case(6);
    adopt(std::move(c.problem));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(vexel_test::scratch_dir());
    for (const bool dump : {false, true}) {
        RTM_CFG::RTM_FLOW_RETIMER_DUMP_NETWORK.set_value(dump);
        RETIMER_ARGS a;
        a.use_small_costs = false;
        a.super_ct = 0;
        current().copy_from(c.start);
        ASSERT_TRUE(retimer(a)->retime());
        EXPECT_EQ(std::filesystem::exists("flow_network.0.networkdmp"), dump);
    }
    const std::string text = vexel_test::read_file("flow_network.0.networkdmp");
    std::filesystem::current_path(before);
    EXPECT_EQ(text.find("@nodes"), std::string::npos);
    EXPECT_NE(text.find("@arcs"), std::string::npos);
    EXPECT_NE(text.find("costs\tcapacities"), std::string::npos) << text.substr(0, 200);
}
