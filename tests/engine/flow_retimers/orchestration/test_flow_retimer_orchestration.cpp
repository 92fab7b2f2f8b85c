// The flow-retimer orchestration over problems of several super clock transfers: the parallel
// per-transfer run and the global run reach the same cost, with the same merged solution for any
// thread budget; the hardest transfer's solver is kept after the first run and continued from the
// third iteration on, giving what a fresh solve gives; a network simplex that gives up is answered
// by cost scaling from the Bellman-Ford solution; partitions of one transfer add up their hold
// violations; regions and whole transfers each continue their own kept solver; the max-flow
// alternative keeps every hard constraint and never raises the cost.
#include <gtest/gtest.h>

#include <random>

#include <oneapi/tbb/parallel_for.h>

#include "host/support/msg/msg_debug.h"
#include "host/support/put/put_processor_manager.h"
#include "config/rtm_cfg.h"
#include "core/rtm_mem.h"
#include "core/rtm_dbg.h"
#include "flow_retimers/rtm_flow_retimer_orchestration.h"
#include "flow_retimers/rtm_flow_solve_profile.h"
#include "flow_retimers/rtm_max_flow_retimer.h"
#include "graphs/rtm_constraint_graph_regions.h"
#include "tests/engine/flow_retimers/flow_retimer_test.h"
#include "tests/support/debug_log.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using namespace flowret_test;

namespace {

// k blocks of 6 nodes, block b in super clock transfer sct_of(b): chains with a few extra
// register sites, hard setup constraints that a random retiming meets, priced hold constraints.
PROBLEM blocks(uint32_t k, uint32_t seed, const std::function<int(uint32_t)> &sct_of)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const uint32_t per = 6, n = 1 + k * per;
    std::vector<int> r0(n, 0), node_sct(n - 1, 0);
    std::vector<EDGE_SPEC> edges;
    for (uint32_t b = 0; b < k; ++b) {
        const uint32_t first = 1 + b * per;
        for (uint32_t v = first; v < first + per; ++v) {
            r0[v] = pick(-2, 2);
            node_sct[v - 1] = sct_of(b);
        }
        auto site = [&](uint32_t u, uint32_t v, int extra) {
            const int count = std::max(0, r0[v] - r0[u]) + extra;
            edges.push_back({u, v, count, count + std::max(0, r0[u] - r0[v]) + 2, 0});
        };
        for (uint32_t v = first; v + 1 < first + per; ++v)
            site(v, v + 1, pick(0, 1));
        site(first + per - 1, first, pick(1, 2)); // a loop
        site(first, first + 3, pick(0, 2));
    }
    PROBLEM p = build_problem(n, edges, node_sct);
    for (uint32_t b = 0; b < k; ++b) {
        const uint32_t first = 1 + b * per;
        for (int j = 0; j < 3; ++j) {
            const uint32_t a = first + static_cast<uint32_t>(pick(0, per - 1));
            const uint32_t c = first + static_cast<uint32_t>(pick(0, per - 1));
            if (a == c)
                continue;
            p.cg->insert_edge_record(RBF_EDGE::make_setup(a, c, r0[c] - r0[a] + pick(0, 1), RTM_SLACK(-600, 1000), -1,
                                                          -1, sct_of(b), RBF_EDGE::SETUP));
            RBF_EDGE h = RBF_EDGE::make_hold(c, a, pick(-2, 0), pick(-450, 50), -1, -1, sct_of(b), RBF_EDGE::DYNAMIC_HOLD);
            h.relax_weight();
            p.cg->insert_edge_record(h);
        }
    }
    return p;
}

int max_sct(const PROBLEM &p) { return p.domain_mgr->get_num_superct(); }

// One run of the orchestration over its own copy of a problem.
struct RUN
{
    std::unique_ptr<RTM_DOMAIN_MGR> dm;
    std::unique_ptr<RTM_FLOW_STATE> fs;
    RTM_FLOW_RETIMER_CONTEXT ctx;
    RTM_SLACK_VEC targets;

    explicit RUN(PROBLEM p) : targets(static_cast<uint32_t>(max_sct(p)), RTM_SLACK(0, 1))
    {
        dm = std::move(p.domain_mgr);
        fs = make_flow_state(p);
        fs->m_minimize_register_area = true;
        ctx.minimize_hold_cost = true;
        ctx.domain_mgr = dm.get();
    }
    RTM_CONSTRAINT_GRAPH &cg() { return *fs->m_constraint_graph; }

    // Bellman-Ford, then the flow retimer; the solution.
    RTM_RETIMING_SOLUTION iterate(bool *ok = nullptr)
    {
        RTM_RETIMING_SOLUTION sol(*fs->m_dual_graph);
        EXPECT_TRUE(bellman_ford(cg(), targets, sol));
        const bool result = run_flow_retimer(*fs, ctx, sol, targets);
        if (ok != nullptr)
            *ok = result;
        else
            EXPECT_TRUE(result);
        const RBF_EDGE *violated = violated_constraint(cg(), targets, sol);
        EXPECT_EQ(violated, nullptr) << (violated ? violated->to_string() : std::string());
        return sol;
    }
    int64_t cost(const RTM_RETIMING_SOLUTION &sol) { return recount_cost(cg(), *fs->m_cumulative_solution, sol); }
    // The solution becomes part of the cumulative one; the weights follow it.
    void apply(const RTM_RETIMING_SOLUTION &sol)
    {
        fs->m_cumulative_solution->add(sol);
        cg().recalculate_weights(sol);
        ++ctx.iteration;
        ++ctx.global_iteration;
    }
};

class Orchestration : public ::testing::Test
{
protected:
    // The process-wide register record and solve profile start and end cleared.
    void SetUp() override
    {
        rtm_flow_retimer_clear_registers();
        rtm_flow_solve_profile_clear();
    }
    void TearDown() override
    {
        rtm_flow_retimer_clear_registers();
        rtm_flow_solve_profile_clear();
    }

    vexel_test::RTM_OPTION_SNAPSHOT m_options;
    DEVICE_GUARD m_device;
};

} // namespace

TEST_F(Orchestration, ParallelAndGlobalRunsReachTheSameCost)
{
    auto sct_of = [](uint32_t b) { return static_cast<int>(b); };
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        rtm_flow_retimer_clear_registers();
        RUN parallel(blocks(3, seed, sct_of));
        const RTM_RETIMING_SOLUTION p = parallel.iterate();
        // The run's registers are recorded for the summary (the cumulative solution is zero).
        const RTM_FLOW_RETIMER_REGISTERS rec = rtm_flow_retimer_registers();
        EXPECT_EQ(rec.calls, 1);
        EXPECT_EQ(rec.flow, registers(*parallel.fs->m_dual_graph, p));
        EXPECT_EQ(rec.calls_above_bellman_ford, rec.flow > rec.bellman_ford ? 1 : 0);
        // Under its own cost model the flow's solution never costs more than Bellman-Ford's.
        EXPECT_EQ(rec.calls_costlier_than_bellman_ford, 0);
        RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT.set_value(false);
        RUN global(blocks(3, seed, sct_of));
        const RTM_RETIMING_SOLUTION g = global.iterate();
        RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT.set_value(true);
        EXPECT_EQ(parallel.cost(p), global.cost(g)) << seed;
        EXPECT_EQ(p.m_host_node_id, 0);
        // The developer check runs the global solve after the parallel one and compares costs.
        RTM_CFG::RTM_VERIFY_FLOW_RETIMER_PARALLEL_PER_SUPER_CT.set_value(true);
        RUN verified(blocks(3, seed, sct_of));
        const RTM_RETIMING_SOLUTION v = verified.iterate();
        RTM_CFG::RTM_VERIFY_FLOW_RETIMER_PARALLEL_PER_SUPER_CT.set_value(false);
        EXPECT_EQ(v.m_r, p.m_r);
        // Hold totals are kept per super clock transfer.
        EXPECT_EQ(parallel.fs->m_sct_hold_violation_totals.size(), 3u);
        EXPECT_GE(parallel.ctx.last_hold_violation_count, 0);
    }
}

TEST_F(Orchestration, TheMergedSolutionDoesNotDependOnTheThreadBudget)
{
    auto sct_of = [](uint32_t b) { return static_cast<int>(b % 4); };
    std::vector<std::vector<int32_t>> results;
    for (const bool cost_scaling : {false, true}) {
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER.set_value(cost_scaling ? 0 : 1);
        for (const int threads : {1, 8}) {
            PUT_SCOPED_PARALLEL_CLAIM claim(false, threads);
            RUN run(blocks(8, 11, sct_of));
            results.push_back(run.iterate().m_r);
        }
        EXPECT_EQ(results[results.size() - 2], results.back()) << "cost scaling " << cost_scaling;
    }
}

TEST_F(Orchestration, NoDirtySuperClockTransferLeavesAZeroSolution)
{
    RUN run(blocks(2, 5, [](uint32_t b) { return static_cast<int>(b); }));
    run.cg().set_all_super_cts_dirty(false);
    RTM_RETIMING_SOLUTION sol(*run.fs->m_dual_graph);
    ASSERT_TRUE(bellman_ford(run.cg(), run.targets, sol));
    EXPECT_TRUE(run_flow_retimer(*run.fs, run.ctx, sol, run.targets));
    EXPECT_TRUE(sol.is_zero());
}

TEST_F(Orchestration, TheHardestTransfersSolverIsKeptAndContinuedLikeAFreshSolve)
{
    vexel_test::open_debug_log();
    auto sct_of = [](uint32_t b) { return static_cast<int>(b); };
    // The same three iterations with and without continuing the kept solver; between them the
    // constraints change (a hold constraint, then a setup constraint that needs a move).
    std::vector<int64_t> costs[2];
    std::string log;
    for (const bool incremental : {true, false}) {
        RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING.set_value(incremental);
        rtm_flow_solve_profile_clear();
        RUN run(blocks(3, 21, sct_of));
        for (int iteration = 1; iteration <= 3; ++iteration) {
            const RTM_RETIMING_SOLUTION sol = run.iterate();
            costs[incremental ? 0 : 1].push_back(run.cost(sol));
            if (iteration == 1 && incremental) {
                EXPECT_TRUE(run.fs->flow_retiming_completed_once());
                EXPECT_GE(run.fs->m_hardest_sct, 0);
                EXPECT_NE(run.fs->m_incremental_solver, nullptr);
            }
            run.apply(sol);
            const int32_t sct = std::max(run.fs->m_hardest_sct, 0);
            const uint32_t a = 1 + 6 * static_cast<uint32_t>(sct), b = a + 2;
            if (iteration == 1) {
                RBF_EDGE h = RBF_EDGE::make_hold(b, a, -1, -300, -1, -1, sct, RBF_EDGE::DYNAMIC_HOLD);
                h.relax_weight();
                run.cg().insert_edge_record(h);
            } else if (iteration == 2) {
                run.cg().insert_edge_record(
                    RBF_EDGE::make_setup(a, b, -1, RTM_SLACK(-900, 1000), -1, -1, sct, RBF_EDGE::SETUP));
            }
        }
        if (incremental)
            log = vexel_test::debug_log_text();
        // The run's solve profile tells the continued solve (the kept solver at iteration 3)
        // from the fresh ones, and sees no cost scaling.
        const RTM_FLOW_SOLVE_PROFILE profile = rtm_flow_solve_profile();
        EXPECT_EQ(profile.network_simplex_continued.solves, incremental ? 1 : 0);
        EXPECT_GE(profile.network_simplex_fresh.solves, 3);
        EXPECT_GT(profile.network_simplex_fresh.max_arcs, 0);
        EXPECT_EQ(profile.cost_scaling_fresh.solves + profile.cost_scaling_continued.solves, 0);
    }
    EXPECT_EQ(costs[0], costs[1]);
    // (The log is written only when this process decided for log files at its first line.)
    if (!rtm_dbg_should_write_debug_logs())
        return;
    size_t found = 0;
    for (size_t at = log.find("as the hardest sct"); at != std::string::npos; at = log.find("as the hardest sct", at + 1))
        ++found;
    EXPECT_EQ(found, 1u);
    EXPECT_NE(log.find("Reusing the solver from previous iteration"), std::string::npos);
}

TEST_F(Orchestration, HardestTransferTiesGoToTheLowerId)
{
    // Two identical blocks need the same pivots: transfer 0 is the hardest.
    PROBLEM twin = [] {
        PROBLEM a = blocks(1, 13, [](uint32_t) { return 0; });
        // Block layout of one block, repeated for transfer 1 with the same sites and constraints.
        std::vector<EDGE_SPEC> edges;
        for (const RDG_EDGE &e : a.dual_graph->get_edges())
            edges.push_back({static_cast<uint32_t>(e.get_src_node_id()), static_cast<uint32_t>(e.get_dst_node_id()),
                             e.get_reg_count(), e.get_reg_capacity(), e.get_reg_min()});
        const size_t m = edges.size();
        for (size_t i = 0; i < m; ++i)
            edges.push_back({edges[i].src + 6, edges[i].dst + 6, edges[i].count, edges[i].capacity, edges[i].min});
        std::vector<int> node_sct(12, 0);
        std::fill(node_sct.begin() + 6, node_sct.end(), 1);
        PROBLEM p = build_problem(13, edges, node_sct);
        for (uint32_t id = 0; id < a.cg->get_num_edge_ids(); ++id) {
            const RBF_EDGE *e = a.cg->get_edge(id);
            if (e == nullptr || !e->is_timing())
                continue;
            p.cg->insert_edge_record(*e);
            RBF_EDGE twin_edge = *e;
            twin_edge.m_src += 6;
            twin_edge.m_dst += 6;
            twin_edge.m_super_ct = 1;
            p.cg->insert_edge_record(twin_edge);
        }
        return p;
    }();
    RUN tied(std::move(twin));
    tied.iterate();
    EXPECT_EQ(tied.fs->m_hardest_sct, 0);
}

TEST_F(Orchestration, ANetworkSimplexThatGivesUpIsAnsweredByCostScalingFromTheBellmanFordSolution)
{
    auto sct_of = [](uint32_t b) { return static_cast<int>(b); };
    RUN reference(blocks(3, 31, sct_of));
    const int64_t best = reference.cost(reference.iterate());
    // Per super clock transfer and in the one global solve alike.
    for (const bool parallel : {true, false})
        for (const bool discard : {true, false}) {
            RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT.set_value(parallel);
            RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_DISCARD_BF.set_value(discard);
            RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT.set_value(0);
            RUN run(blocks(3, 31, sct_of));
            const RTM_RETIMING_SOLUTION sol = run.iterate();
            EXPECT_TRUE(run.fs->m_cost_scaling_fallback);
            EXPECT_EQ(run.cost(sol), best) << "parallel " << parallel << ", discard " << discard;
            RTM_CFG::RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT.reset_default();
            RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT.reset_default();
        }
}

TEST_F(Orchestration, PartitionsOfOneTransferAddUpTheirHoldViolations)
{
    // Super clock transfer 0 holds two unconnected blocks: split into two partitions.
    RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE.set_value(1);
    PUT_SCOPED_PARALLEL_CLAIM claim(false, 2);
    RUN run(blocks(2, 41, [](uint32_t) { return 0; }));
    // Hold constraints no solution can meet, one per block.
    for (uint32_t b = 0; b < 2; ++b) {
        const uint32_t a = 1 + 6 * b;
        run.cg().insert_edge_record(RBF_EDGE::make_hold(a, a + 1, -40, -20, -1, -1, 0, RBF_EDGE::DYNAMIC_HOLD));
    }
    // (unrelaxed: hard, so the problem must stay feasible; relax them)
    for (uint32_t id = 0; id < run.cg().get_num_edge_ids(); ++id) {
        RBF_EDGE *e = run.cg().get_edge(id);
        if (e != nullptr && e->get_type() == RBF_EDGE::DYNAMIC_HOLD && !e->has_relaxed_weight())
            e->relax_weight();
    }
    RTM_RETIMING_REGIONS regions(run.cg());
    regions.identify_disjoint_retiming_regions();
    ASSERT_TRUE(regions.use_connected_components(0));
    run.ctx.regions = &regions;
    const RTM_RETIMING_SOLUTION sol = run.iterate();
    EXPECT_EQ(regions.get_connected_components(0).size(), 2u);
    // The same problem unsplit: one unit for the transfer.
    RUN whole(blocks(2, 41, [](uint32_t) { return 0; }));
    for (uint32_t b = 0; b < 2; ++b) {
        const uint32_t a = 1 + 6 * b;
        RBF_EDGE h = RBF_EDGE::make_hold(a, a + 1, -40, -20, -1, -1, 0, RBF_EDGE::DYNAMIC_HOLD);
        h.relax_weight();
        whole.cg().insert_edge_record(h);
    }
    const RTM_RETIMING_SOLUTION ref = whole.iterate();
    ASSERT_EQ(whole.fs->m_sct_hold_violation_totals.size(), 1u);
    EXPECT_GT(whole.fs->m_sct_hold_violation_totals[0], 0);
    EXPECT_EQ(run.fs->m_sct_hold_violation_totals[0], whole.fs->m_sct_hold_violation_totals[0]);
    EXPECT_EQ(run.cost(sol), whole.cost(ref));
}

// Regions and whole transfers in one pass: transfer 0 (two blocks) splits into two regions under
// two threads, transfer 1 (one block) stays whole. The hardest unit's solver is continued by that
// unit alone, once a pass from the third on (a region named like a transfer took it as well,
// writing the kept solver and its arc records from two threads and continuing one unit's network
// for another's); every pass costs what fresh solves and what the transfers solved whole cost.
TEST_F(Orchestration, RegionsAndTransfersKeepTheirOwnSolvers)
{
    RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE.set_value(1);
    PUT_SCOPED_PARALLEL_CLAIM claim(false, 2);
    if (PUT_PROCESSOR_MANAGER::get_max_threads() < 2)
        GTEST_SKIP() << "one thread's share is the whole graph";
    auto sct_of = [](uint32_t b) { return b < 2 ? 0 : 1; };
    const int passes = 4;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<int64_t> costs[3]; // regions continued, regions fresh, transfers whole
        for (int mode = 0; mode < 3; ++mode) {
            RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING.set_value(mode == 0);
            RUN run(blocks(3, seed, sct_of));
            RTM_RETIMING_REGIONS regions(run.cg());
            if (mode < 2) {
                regions.identify_disjoint_retiming_regions();
                ASSERT_TRUE(regions.use_connected_components(0));
                ASSERT_FALSE(regions.use_connected_components(1));
                run.ctx.regions = &regions;
            }
            msg_set_debug_capture(true);
            for (int pass = 1; pass <= passes; ++pass) {
                const RTM_RETIMING_SOLUTION sol = run.iterate();
                costs[mode].push_back(run.cost(sol));
                run.apply(sol);
            }
            int reused = 0, failed = 0;
            for (const MSG_DEBUG_LINE &l : msg_get_debug_lines()) {
                reused += l.text.find("Reusing the solver from previous iteration") != std::string::npos;
                failed += l.text.find("Incremental solving failed") != std::string::npos;
            }
            msg_set_debug_capture(false);
            if (mode == 0) {
                EXPECT_EQ(regions.get_connected_components(0).size(), 2u);
                EXPECT_GE(reused, 1); // one unit a pass at most
                EXPECT_LE(reused, passes - 2);
                EXPECT_EQ(failed, 0);
            }
        }
        EXPECT_EQ(costs[0], costs[1]);
        EXPECT_EQ(costs[0], costs[2]);
    }
}

TEST_F(Orchestration, MaxFlowRetimerKeepsHardConstraintsAndNeverRaisesTheCost)
{
    auto sct_of = [](uint32_t b) { return static_cast<int>(b); };
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        RUN run(blocks(3, seed, sct_of));
        RTM_RETIMING_SOLUTION sol(*run.fs->m_dual_graph);
        ASSERT_TRUE(bellman_ford(run.cg(), run.targets, sol));
        RTM_MAX_FLOW_RETIMER before(sol, *run.fs->m_cumulative_solution, run.cg(), true);
        before.m_target_slacks = run.targets;
        const int64_t old_cost = before.print_costs_and_num_violations("test");
        run_max_flow_retimer(*run.fs, sol, run.targets);
        EXPECT_EQ(violated_constraint(run.cg(), run.targets, sol), nullptr) << seed;
        RTM_MAX_FLOW_RETIMER after(sol, *run.fs->m_cumulative_solution, run.cg(), true);
        after.m_target_slacks = run.targets;
        EXPECT_LE(after.print_costs_and_num_violations("test"), old_cost) << seed;
        // No single unit step improves it any more.
        for (const bool forward : {true, false}) {
            after.m_forward = forward;
            EXPECT_EQ(after.retime_step(), 0) << seed;
        }
    }
}

TEST_F(Orchestration, ASolverKeptWithoutItsArcsRecordedIsRebuiltBeforeItIsContinued)
{
    // The first flow pass comes late (iteration 5): the solver it keeps has no arc records, so
    // iteration 6 builds it afresh (with them) and only iteration 7 continues it; every
    // iteration costs what a fresh solve costs.
    auto sct_of = [](uint32_t b) { return static_cast<int>(b); };
    std::vector<int64_t> costs[2];
    for (const bool incremental : {true, false}) {
        RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING.set_value(incremental);
        RUN run(blocks(3, 23, sct_of));
        run.ctx.iteration = 5;
        for (int iteration = 5; iteration <= 7; ++iteration) {
            const RTM_RETIMING_SOLUTION sol = run.iterate();
            costs[incremental ? 0 : 1].push_back(run.cost(sol));
            if (incremental) {
                EXPECT_EQ(run.fs->has_tracked_constraints(), iteration > 5) << iteration;
            }
            run.apply(sol);
            const int32_t sct = std::max(run.fs->m_hardest_sct, 0);
            const uint32_t a = 1 + 6 * static_cast<uint32_t>(sct);
            RBF_EDGE h = RBF_EDGE::make_hold(a + 3, a + 1, -1, -250, -1, -1, sct, RBF_EDGE::DYNAMIC_HOLD);
            h.relax_weight();
            run.cg().insert_edge_record(h);
        }
    }
    EXPECT_EQ(costs[0], costs[1]);
}

TEST_F(Orchestration, AKeptSolverCostsWhatAFreshSolveCostsWhenAConstraintsWeightChangesInPlace)
{
    // After iteration 2 the weights of the hardest transfer's constraints drop by one where they
    // are stored (as a Fast Forward relaxation or a tie rewrites them): the kept solver priced
    // them with the old weights, so their old arcs are drained in the kept basis and new arcs
    // take the new weights; every iteration costs what a fresh solve costs.
    auto sct_of = [](uint32_t b) { return static_cast<int>(b); };
    std::vector<int64_t> costs[2];
    for (const bool incremental : {true, false}) {
        RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING.set_value(incremental);
        rtm_flow_solve_profile_clear();
        for (const uint32_t seed : {21u, 23u, 31u}) {
            RUN run(blocks(3, seed, sct_of));
            for (int iteration = 1; iteration <= 4; ++iteration) {
                const RTM_RETIMING_SOLUTION sol = run.iterate();
                costs[incremental ? 0 : 1].push_back(run.cost(sol));
                run.apply(sol);
                if (iteration != 2)
                    continue;
                const int32_t sct = std::max(run.fs->m_hardest_sct, 0);
                for (uint32_t id = 0; id < run.cg().get_num_edge_ids(); ++id) {
                    RBF_EDGE *e = run.cg().get_edge(id);
                    if (e != nullptr && e->is_hold() && e->get_super_ct() == sct)
                        e->set_stored_weight(e->get_stored_weight() - 1);
                }
            }
        }
        if (incremental) {
            EXPECT_GT(rtm_flow_solve_profile().network_simplex_continued.solves, 0);
        }
    }
    EXPECT_EQ(costs[0], costs[1]);
}

TEST_F(Orchestration, AKeptSolverCostsWhatAFreshSolveCostsWhenConstraintsLeaveTheFlow)
{
    // From iteration 3 on hold costs are no longer minimised: the relaxed hold constraints leave
    // the flow, also those whose arcs carry flow in the kept solver, which are drained inside its
    // basis; every iteration costs what a fresh solve costs (from then on without the hold
    // violations the flow no longer prices: optima tied in the flow's cost may leave different
    // ones).
    auto sct_of = [](uint32_t b) { return static_cast<int>(b); };
    std::vector<int64_t> costs[2];
    for (const bool incremental : {true, false}) {
        RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING.set_value(incremental);
        rtm_flow_solve_profile_clear();
        for (const uint32_t seed : {21u, 23u, 31u, 41u}) {
            RUN run(blocks(3, seed, sct_of));
            for (int iteration = 1; iteration <= 4; ++iteration) {
                if (iteration == 3)
                    run.ctx.minimize_hold_cost = false;
                const RTM_RETIMING_SOLUTION sol = run.iterate();
                int64_t cost = run.cost(sol);
                if (iteration >= 3) {
                    RTM_RETIMING_SOLUTION total(*run.fs->m_cumulative_solution);
                    total.add(sol);
                    cost = 16 * registers(run.cg().get_dual_graph(), total);
                    for (size_t v = 0; v < total.get_size(); ++v)
                        cost += std::abs(total[v]);
                }
                costs[incremental ? 0 : 1].push_back(cost);
                run.apply(sol);
            }
        }
        if (incremental) {
            const RTM_FLOW_SOLVE_PROFILE profile = rtm_flow_solve_profile();
            EXPECT_GT(profile.network_simplex_continued.solves, 0);
            EXPECT_GT(profile.network_simplex_drained.solves, 0);
        }
    }
    EXPECT_EQ(costs[0], costs[1]);
}

TEST_F(Orchestration, ParallelUnitsRaiseThePeakMemoryFigureWithoutLosingTheLargest)
{
    const uint64_t saved = RTM_MEM::peak.load();
    // Many writers at once: the figure ends at the largest value any of them saw.
    RTM_MEM::peak.store(0);
    tbb::parallel_for(0, 20000, [](int i) { RTM_MEM::raise_peak(static_cast<uint64_t>((i * 7919) % 20000) + 1); });
    EXPECT_EQ(RTM_MEM::peak.load(), 20000u);
    // The units of a parallel run record the process's use: the figure never goes down.
    RUN run(blocks(8, 11, [](uint32_t b) { return static_cast<int>(b % 4); }));
    run.iterate();
    EXPECT_GE(RTM_MEM::peak.load(), 20000u);
    RTM_MEM::peak.store(saved);
}
