// Binary search of slack targets: exit statuses, the bracket rule, the negative-cycle bound moves,
// the multi-clock-transfer driver and the per-super-clock-transfer wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "bf_test_graphs.h"
#include "host/support/msg/msg_internal_error.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "solver/rtm_bf_binary_solver.h"
#include "core/rtm_hold.h"

using namespace bf_test;
using GRAPH = RTM_CONSTRAINT_GRAPH;

namespace {

// With divisor 1, m_value reads back as the plain integer, which the expectations below rely on.
RTM_SLACK S(int v) { return RTM_SLACK(v, 1); }

// Entry k belongs to super clock transfer k, so vec({100, 7}) gives transfer 0 the value 100 and
// transfer 1 the value 7.
RTM_SLACK_VEC vec(std::initializer_list<int> values)
{
    RTM_SLACK_VEC v(static_cast<uint32_t>(values.size()), S(0));
    uint32_t i = 0;
    for (int x : values)
        v[i++] = S(x);
    return v;
}

// One super clock transfer: host 0, nodes 1 and 2, basic 2 -> 1 (0) and setup 1 -> 2 (-1, slack -10).
struct ONE_SCT
{
    RTM_DOMAIN_MGR dm = make_registry(1);
    // Must be declared before cg, whose initializer dereferences it.
    std::unique_ptr<RTM_DUAL_GRAPH> dg = make_nodes(3);
    RTM_CONSTRAINT_GRAPH cg{*dg};
    // The two edges close the cycle 2 -> 1 -> 2 of weight 0 + -1 = -1. The setup edge counts only
    // while its slack is below the target, so targets up to -10 are feasible and -9 is not. With
    // with_setup false the same cycle consists of basic edges and stays negative at any target.
    ONE_SCT(bool with_setup = true)
    {
        assign_nodes(cg, dm, {-1, 0, 0});
        add_basic(cg, 2, 1, 0);
        if (with_setup)
            add_setup(cg, 1, 2, -1, -10, 0);
        else
            add_basic(cg, 1, 2, -1);
    }
};

// Copies of what the tests need, since the solver and its statistics live only inside search.
struct SEARCH_RESULT
{
    bool ok;
    RTM_SLACK final_target;
    RTM_SLACK worst_failed;
    // Status of the last iteration only; it does not tell whether some target succeeded, which is
    // what ok is for.
    int32_t last_status;
    size_t iterations;
    bool failed_handling;
};

// Runs one search for a single super clock transfer and checks its statistics record on the way.
// Bounds with low above high raise an internal error that passes through to the caller.
SEARCH_RESULT search(const RTM_CONSTRAINT_GRAPH &cg, int low, int high, int eps,
                     RTM_BINARY_SEARCH_SETTINGS settings = {}, int sct = 0, int num_sct = 1)
{
    RTM_PER_SCT_BINARY_SOLVER<GRAPH> solver(cg, static_cast<int16_t>(sct), static_cast<int16_t>(num_sct),
                                           cg.get_num_nodes(), 0, RTM_BF_LOCAL);
    RTM_BF_SOLVER_CALL_STATS stats;
    // The 7 is an arbitrary id, passed in only to be found again in the record below.
    const bool ok = solver.search(S(low), S(high), S(eps), settings, stats, 7);
    // stats is new for each call, so the front record belongs to this search.
    const RTM_BF_SOLVER_SCT_STATS &st = stats.sct_stats.front();
    EXPECT_EQ(st.id, 7);
    EXPECT_GE(st.end_time, st.start_time);
    EXPECT_EQ(st.init_low, low);
    return {ok, solver.get_final_target(), solver.get_worst_failed_target(), st.iterations.back().exit_status,
            st.iterations.size(), solver.failed_handling_neg_cycle()};
}

} // namespace

TEST(BfBinarySearch, ConvergesOnTheLargestSetupSlack)
{
    ONE_SCT g;
    const SEARCH_RESULT exact = search(g.cg, -100, 100, 0);
    EXPECT_TRUE(exact.ok);
    // At target -10 the setup edge is inactive, because -10 < -10 is false, and the cycle is gone;
    // at -9 it is active and the cycle is negative.
    EXPECT_EQ(exact.final_target.m_value, -10);
    // A solve at -10 succeeds, so this is not a target that was tried and failed; it equals the
    // slack of the setup edge on the failing cycle.
    EXPECT_EQ(exact.worst_failed.m_value, -10);
    EXPECT_EQ(exact.last_status, RTM_BF_EXIT_CONVERGE);
    // Within epsilon of the optimum.
    const SEARCH_RESULT coarse = search(g.cg, -100, 100, 5);
    EXPECT_TRUE(coarse.ok);
    // Where a coarse search stops inside the last epsilon depends on the pivots, so only the range
    // from -10 - 5 to -10 is checked.
    EXPECT_GE(coarse.final_target.m_value, -15);
    EXPECT_LE(coarse.final_target.m_value, -10);
    EXPECT_EQ(coarse.last_status, RTM_BF_EXIT_CONVERGE);
}

TEST(BfBinarySearch, ExitStatuses)
{
    ONE_SCT g;
    // Equal bounds: one solve at low whatever its outcome.
    for (int at : {-50, 50}) {
        const SEARCH_RESULT r = search(g.cg, at, at, 1);
        EXPECT_EQ(r.iterations, 1u);
        EXPECT_EQ(r.last_status, RTM_BF_EXIT_CONVERGE);
        // Same as at <= -10: the solve at -50 succeeds and the one at 50 fails. Both end with the
        // converge status, so only ok tells them apart.
        EXPECT_EQ(r.ok, at < -10 + 1);
    }
    // Infeasible already at low: the cycle pulls high below low.
    const SEARCH_RESULT low_fail = search(g.cg, 0, 100, 1);
    EXPECT_FALSE(low_fail.ok);
    EXPECT_EQ(low_fail.last_status, RTM_BF_EXIT_FAIL_CONVERGE);
    // No target succeeded, so the final target is still the minimum slack.
    EXPECT_EQ(low_fail.final_target, RTM_SLACK::MIN_SLACK);
    // A cycle no target can break.
    ONE_SCT no_setup(false);
    const SEARCH_RESULT bad = search(no_setup.cg, -100, 100, 1);
    EXPECT_FALSE(bad.ok);
    // Tells a cycle without any setup edge from a plain failure at low, where moving a bound was
    // still possible.
    EXPECT_TRUE(bad.failed_handling);
    EXPECT_EQ(bad.last_status, RTM_BF_EXIT_BAD_NEG_CYCLE);
    // Pivot 0 tries low itself: a success there does not move low.
    RTM_BINARY_SEARCH_SETTINGS at_low;
    at_low.m_pivot = 0;
    at_low.m_adaptive_pivot_max = 0;
    // Epsilon is -1 on purpose. By the bracket rule tested below, an epsilon of 1 would lift a
    // target at low to low + 1, while with -1 the allowed range starts at -101 and -100 stays put.
    const SEARCH_RESULT stuck = search(g.cg, -100, 100, -1, at_low);
    // The solve at -100 did succeed, so ok is true although the search itself ends without
    // converging.
    EXPECT_TRUE(stuck.ok);
    EXPECT_EQ(stuck.final_target.m_value, -100);
    EXPECT_EQ(stuck.last_status, RTM_BF_EXIT_FAIL_CONVERGE);
    // Low above high is a broken precondition, not an infeasible search.
    EXPECT_THROW(search(g.cg, 5, 4, 1), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(BfBinarySearch, NewObjectChecks)
{
    ONE_SCT g;
    // Refused in turn: transfer 1 when there is only one, numbered 0; a transfer count of 0; and a
    // fifth argument equal to the node count of 3, where search passes 0.
    EXPECT_THROW(RTM_PER_SCT_BINARY_SOLVER<GRAPH>(g.cg, 1, 1, 3, 0, RTM_BF_LOCAL), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(RTM_PER_SCT_BINARY_SOLVER<GRAPH>(g.cg, 0, 0, 3, 0, RTM_BF_LOCAL), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(RTM_PER_SCT_BINARY_SOLVER<GRAPH>(g.cg, 0, 1, 3, 3, RTM_BF_LOCAL), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(BfBinarySearch, BracketRule)
{
    struct CASE
    {
        // t is the proposed target, which the rule may shift; success tells whether an earlier
        // solve has succeeded.
        int t, low, high, eps;
        bool success;
        int expected;
    };
    // Traces for the narrow brackets: in [0, 3] with epsilon 2, high - e is 1 and lies above low,
    // so 1; in [0, 1] it is -1, so low is taken; after a success, (0 + 3) / 2 gives 1. In the last
    // case rounding down would give -4, which is low again, whereas truncation gives -3 and the
    // bracket can still move.
    const CASE cases[] = {
        {95, 0, 100, 1, false, 95},  // inside [low + e, high - e]
        {100, 0, 100, 1, false, 99}, // above high - e
        {0, 0, 100, 1, false, 1},    // below low + e
        {2, 0, 3, 2, false, 1},      // narrower than two epsilons, no success: high - e
        {0, 0, 1, 2, false, 0},      // ... and high - e not above low: low
        {2, 0, 3, 2, true, 1},       // after a success: the midpoint
        {7, 7, 7, 2, true, 7},
        {-3, -4, -3, 1, true, -3},   // (-7) / 2 truncates toward zero
    };
    for (const CASE &c : cases)
        EXPECT_EQ(rtm_bf_place_target(S(c.t), S(c.low), S(c.high), S(c.eps), c.success).m_value, c.expected)
            << c.t << " in [" << c.low << ", " << c.high << "]";
    // The proposed target has to lie in the bracket already; 5 is below low, 6.
    EXPECT_THROW(rtm_bf_place_target(S(5), S(6), S(9), S(1), false), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(BfBinarySearch, NegativeCycleBoundMoves)
{
    // Host 0; node 1 in both super clock transfers; 2 in SCT 0; 3 in SCT 1.
    const RTM_DOMAIN_MGR dm = make_registry(2);
    auto dg = make_nodes(4);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    {
        // Node 1 gets its two transfers by hand, because assign_nodes takes just one per node.
        // This must come first: assign_nodes skips entries of -1, keeping these bits, and ends
        // with the final assignment.
        ZTL_BOOL_VECTOR both;
        both.resize(2, true);
        cg.add_relevant_cts(1, both);
    }
    assign_nodes(cg, dm, {-1, -1, 0, 1});
    // The cycle 1 -> 2 -> 3 -> 1 weighs 0 + 0 - 1 = -1 and needs the setup edges of both
    // transfers. Either transfer alone lacks one of them and has no cycle. S is the larger of the
    // slacks -5 and -8, as the cycle already breaks once the -5 edge goes inactive.
    RBF_EDGE *s0 = add_setup(cg, 1, 2, 0, -5, 0);
    RBF_EDGE *b23 = add_basic(cg, 2, 3, 0);
    RBF_EDGE *s1 = add_setup(cg, 3, 1, -1, -8, 1);
    // Edge ids stand in the order met when walking the cycle backwards: 3 -> 1, 2 -> 3, 1 -> 2.
    const RTM_NEGATIVE_CYCLE cross = {static_cast<uint64_t>(s1->get_id()), static_cast<uint64_t>(b23->get_id()),
                                      static_cast<uint64_t>(s0->get_id())};
    RTM_RETIMING_SOLUTION scratch(*dg);
    // Solves transfer m alone, so that the handler can tell a transfer that fails by itself from a
    // cycle that only arises between transfers. It captures cg by reference and therefore also
    // sees the edge added further down.
    RTM_BF_SPLIT_SOLVE<GRAPH> split = [&](int m, const RTM_SLACK_VEC &t, RTM_NEGATIVE_CYCLES &cycles) {
        RTM_MBFCT_SOLVER<GRAPH> solver(cg, &scratch);
        return solver.solve(t, cycles, static_cast<int16_t>(m), 1, 100, SKIP_EDGE_DEFAULT());
    };
    // Both transfers feasible alone: every high bound above S = -5 drops to it; low stays.
    RTM_SLACK_VEC low = vec({-100, -100}), target = vec({0, 0}), high = vec({100, 100});
    EXPECT_TRUE(handle_negative_cycle<GRAPH>(cross, low, target, high, cg, split));
    EXPECT_EQ(high[0].m_value, -5);
    EXPECT_EQ(high[1].m_value, -5);
    EXPECT_EQ(low[0].m_value, -100);
    // Already at or below S: nothing moves, still handled.
    high = vec({-6, -7});
    EXPECT_TRUE(handle_negative_cycle<GRAPH>(cross, low, target, high, cg, split));
    EXPECT_EQ(high[0].m_value, -6);
    EXPECT_EQ(high[1].m_value, -7);

    // SCT 0 infeasible alone: only its own cycle is handled, SCT 1 keeps its bounds.
    add_basic(cg, 2, 1, -1);
    low = vec({-100, -100});
    high = vec({100, 100});
    EXPECT_TRUE(handle_negative_cycle<GRAPH>(cross, low, target, high, cg, split));
    EXPECT_EQ(high[0].m_value, -5);
    EXPECT_EQ(high[1].m_value, 100);

    // One transfer: high and a low above S both move to S.
    ONE_SCT g;
    RTM_NEGATIVE_CYCLES cycles;
    RTM_RETIMING_SOLUTION sol(*g.dg);
    RTM_MBFCT_SOLVER<GRAPH> solver(g.cg, &sol);
    // Target 0 is above the slack of -10, so the setup edge is active and the solve has to fail
    // and report the cycle used below.
    ASSERT_FALSE(solver.solve(vec({0}), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    RTM_SLACK_VEC l1 = vec({-3}), t1 = vec({0}), h1 = vec({50});
    // Stub that reports each transfer as feasible alone and leaves the cycle list untouched.
    RTM_BF_SPLIT_SOLVE<GRAPH> none = [](int, const RTM_SLACK_VEC &, RTM_NEGATIVE_CYCLES &) { return true; };
    // Each handled cycle counts in the run statistics the stage report prints.
    const uint64_t found = rtm_stat_get(rtm_stat_negative_cycles);
    EXPECT_TRUE(handle_negative_cycles<GRAPH>(cycles, l1, t1, h1, g.cg, none));
    EXPECT_EQ(rtm_stat_get(rtm_stat_negative_cycles), found + cycles.size());
    EXPECT_EQ(h1[0].m_value, -10);
    // Low started at -3, above S = -10; leaving it there would put low above high.
    EXPECT_EQ(l1[0].m_value, -10);
    // S not below the target is an internal error.
    RTM_SLACK_VEC t2 = vec({-10});
    EXPECT_THROW(handle_negative_cycles<GRAPH>(cycles, l1, t2, h1, g.cg, none), MSG_INTERNAL_ERROR_EXCEPTION);

    // No setup edge on the cycle: not handled.
    ONE_SCT plain(false);
    RTM_RETIMING_SOLUTION psol(*plain.dg);
    RTM_MBFCT_SOLVER<GRAPH> psolver(plain.cg, &psol);
    ASSERT_FALSE(psolver.solve(vec({0}), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    const uint64_t before_unhandled = rtm_stat_get(rtm_stat_negative_cycles);
    EXPECT_FALSE(handle_negative_cycles<GRAPH>(cycles, l1, t1, h1, plain.cg, none));
    // A cycle that could not be handled leaves the counter alone.
    EXPECT_EQ(rtm_stat_get(rtm_stat_negative_cycles), before_unhandled);
}

// A cycle of edges valid for every transfer cannot be handled by moving targets; with
// RTM_DUMP_GRAPHS on the whole graph is dumped as announced before the search gives up.
TEST(BfBinarySearch, IllegalCycleDumpsTheGraph)
{
    // The dump gets a fixed name in the working directory, so the test moves to a scratch
    // directory first and reads the file from there.
    const vexel_test::SCOPED_WORKING_DIR dir(vexel_test::scratch_dir());
    // Taken before the option is changed, so that it records the earlier value.
    const vexel_test::RTM_OPTION_SNAPSHOT options;
    RTM_CFG::RTM_DUMP_GRAPHS.set_value(true);
    ONE_SCT plain(false);
    RTM_NEGATIVE_CYCLES cycles;
    RTM_RETIMING_SOLUTION sol(*plain.dg);
    RTM_MBFCT_SOLVER<GRAPH> solver(plain.cg, &sol);
    ASSERT_FALSE(solver.solve(vec({0}), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    // Has to be fatal, since front() below needs at least one cycle.
    ASSERT_FALSE(cycles.empty());
    RTM_SLACK_VEC l = vec({-3}), t = vec({0}), h = vec({50});
    RTM_BF_SPLIT_SOLVE<GRAPH> none = [](int, const RTM_SLACK_VEC &, RTM_NEGATIVE_CYCLES &) { return true; };
    EXPECT_FALSE(handle_negative_cycle<GRAPH>(cycles.front(), l, t, h, plain.cg, none));
    const std::string dump = vexel_test::read_file(dir.path() / "rtm_illegal_solve_cg_graph.rcgdmp");
    // The dump has one line per edge, so counting line ends counts edges.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2) << "both edges of the graph:\n" << dump;
}

TEST(BfBinarySearch, MultiClockTransferDriver)
{
    ONE_SCT g;
    auto current = std::make_unique<RTM_RETIMING_SOLUTION>(*g.dg);
    auto temp = std::make_unique<RTM_RETIMING_SOLUTION>(*g.dg);
    // In and out: the driver narrows these vectors in place, which is why they are set again
    // before each later call.
    RTM_SLACK_VEC low = vec({-100}), high = vec({100});
    RTM_NEGATIVE_CYCLES cycles;
    // Starts with the opposite of the expected answer, so the check below proves that the driver
    // writes it.
    bool no_possible = true;
    EXPECT_TRUE(rtm_bf_binary_solve(g.cg, current, temp, low, high, vec({1}), cycles, no_possible));
    EXPECT_FALSE(no_possible);
    // High drops to the cycle's slack of -10, and with epsilon 1 low may stop one unit short of
    // it: -11 or -10.
    EXPECT_GE(low[0].m_value, -11);
    EXPECT_LE(low[0].m_value, -10);
    EXPECT_EQ(high[0].m_value, -10);
    // The returned solution satisfies every constraint active at the final low.
    for (const REF_EDGE &e : active_edges(g.cg, low))
        EXPECT_LE((*current)[e.dst] - (*current)[e.src], e.w);

    // A pivot that always lands on low: without moving bounds the driver stops instead of looping.
    RTM_MBFCT_SOLVER<GRAPH> solver(g.cg, temp.get());
    RTM_BINARY_SEARCH_SETTINGS at_low;
    at_low.m_pivot = 0;
    at_low.m_adaptive_pivot_max = 0;
    low = vec({-100});
    high = vec({100});
    // True because the solve at low succeeded, even though the bounds never closed.
    EXPECT_TRUE(rtm_bf_multi_ct_driver(solver, g.cg, current, temp, low, high, vec({1}), cycles, no_possible,
                                       &at_low, SKIP_EDGE_DEFAULT()));
    EXPECT_EQ(low[0].m_value, -100);

    // A cycle that no target breaks: no possible solution.
    ONE_SCT plain(false);
    auto c2 = std::make_unique<RTM_RETIMING_SOLUTION>(*plain.dg);
    auto t2 = std::make_unique<RTM_RETIMING_SOLUTION>(*plain.dg);
    low = vec({-100});
    high = vec({100});
    EXPECT_FALSE(rtm_bf_binary_solve(plain.cg, c2, t2, low, high, vec({1}), cycles, no_possible));
    EXPECT_TRUE(no_possible);
    // Solutions of different lengths are refused.
    auto wrong = std::make_unique<RTM_RETIMING_SOLUTION>(0, 2);
    EXPECT_THROW(rtm_bf_binary_solve(g.cg, current, wrong, low, high, vec({1}), cycles, no_possible),
                 MSG_INTERNAL_ERROR_EXCEPTION);
}

// RTM_BINARY_SOLVE_VERBOSE_DUMP: every call of the constraint-graph driver dumps the graph under
// "binary_solve_cg_" and the call's number.
TEST(BfBinarySearch, VerboseDumpOfEveryDriverCall)
{
    const vexel_test::SCOPED_WORKING_DIR dir(vexel_test::scratch_dir());
    const vexel_test::RTM_OPTION_SNAPSHOT options;
    ONE_SCT g;
    auto current = std::make_unique<RTM_RETIMING_SOLUTION>(*g.dg);
    auto temp = std::make_unique<RTM_RETIMING_SOLUTION>(*g.dg);
    RTM_NEGATIVE_CYCLES cycles;
    bool no_possible = true;
    RTM_SLACK_VEC low = vec({-100}), high = vec({100});
    // A first run with the option untouched, so that the empty listing below means something.
    ASSERT_TRUE(rtm_bf_binary_solve(g.cg, current, temp, low, high, vec({1}), cycles, no_possible));
    const auto dumps = [&] {
        std::vector<std::string> names;
        // rfind with position 0 matches only at the start of the name, so it works as a prefix
        // test without scanning the rest.
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("binary_solve_cg_", 0) == 0 && entry.path().extension() == ".rcgdmp")
                names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_TRUE(dumps().empty()); // off by default

    RTM_CFG::RTM_BINARY_SOLVE_VERBOSE_DUMP.set_value(true);
    for (int call = 0; call < 2; ++call) {
        // The previous call narrowed both bounds, so each call gets the full bracket again.
        low = vec({-100});
        high = vec({100});
        ASSERT_TRUE(rtm_bf_binary_solve(g.cg, current, temp, low, high, vec({1}), cycles, no_possible));
    }
    const std::vector<std::string> names = dumps();
    ASSERT_EQ(names.size(), 2u);
    // Numbers are taken relative to the counter because earlier driver calls, such as the one
    // above without dumps, have raised it too. This must be read after the loop.
    const uint64_t last = rtm_bf_next_driver_call() - 1; // the number of the second call
    // Directory order is unspecified, so the name is searched for in the whole list and not at a
    // fixed position.
    EXPECT_TRUE(std::count(names.begin(), names.end(), "binary_solve_cg_" + std::to_string(last) + ".rcgdmp"))
        << names[0] << " " << names[1];
    EXPECT_TRUE(std::count(names.begin(), names.end(), "binary_solve_cg_" + std::to_string(last - 1) + ".rcgdmp"));
}

namespace {

// Four independent super clock transfers, each a random block of nodes with setup constraints.
struct FOUR_SCTS
{
    static constexpr uint32_t BLOCK = 12;
    RTM_DOMAIN_MGR dm = make_registry(4);
    // Node 0 is the host shared by all blocks; with blocks of 12 nodes that makes 1 + 48 = 49.
    std::unique_ptr<RTM_DUAL_GRAPH> dg = make_nodes(1 + 4 * BLOCK);
    RTM_CONSTRAINT_GRAPH cg{*dg};
    explicit FOUR_SCTS(uint32_t seed)
    {
        std::vector<int> sct_of(1 + 4 * BLOCK, -1);
        // Nodes 1 to 12 go to transfer 0, 13 to 24 to transfer 1, and so on up to node 48 in
        // transfer 3.
        for (uint32_t i = 1; i < sct_of.size(); ++i)
            sct_of[i] = static_cast<int>((i - 1) / BLOCK);
        assign_nodes(cg, dm, sct_of);
        std::mt19937 rng(seed);
        for (uint32_t s = 0; s < 4; ++s) {
            const uint32_t base = 1 + s * BLOCK;
            // Draws 36 edges within the block. Basic weights are 0 to 2, so any negative cycle
            // needs a setup edge. Setup slacks run from -199 to 0, hence at a target of -1000 no
            // setup edge is active and each block is feasible. a and b may coincide; a setup edge
            // of that kind is a negative cycle by itself.
            for (uint32_t k = 0; k < 3 * BLOCK; ++k) {
                const uint32_t a = base + rng() % BLOCK, b = base + rng() % BLOCK;
                if (rng() % 2)
                    add_basic(cg, a, b, static_cast<int>(rng() % 3));
                else
                    add_setup(cg, a, b, -1 - static_cast<int>(rng() % 2), -static_cast<int>(rng() % 200), static_cast<int>(s));
            }
            // Ties the block to the host in both directions. The weights are positive, so these
            // edges cannot create a negative cycle without a setup edge.
            add_basic(cg, 0, base, 1);
            add_basic(cg, base + 1, 0, 1);
        }
    }
};

} // namespace

TEST(BfPerSctWrapper, SerialAndParallelRunsAgree)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        FOUR_SCTS g(seed);
        const RTM_SLACK_VEC low(4, S(-1000)), high(4, S(1000)), eps(4, S(0));
        // True for each node, so no node is exempt from the conflict check.
        auto conflict = [](uint32_t) { return true; };
        RTM_BF_SOLVER_CALL_STATS serial_stats, parallel_stats, uncached_stats;
        // The cached entry uses the super clock transfers stored per edge, so they are computed
        // before both cached runs and cleared before the uncached one.
        g.cg.compute_edge_super_cts();
        RTM_PER_SCT_BINARY_SOLVER_RESULT serial = run_per_sct_binary_solver_cached(
            low, high, eps, {}, g.cg, g.cg.get_num_nodes(), 0, conflict, serial_stats, false);
        RTM_PER_SCT_BINARY_SOLVER_RESULT parallel = run_per_sct_binary_solver_cached(
            low, high, eps, {}, g.cg, g.cg.get_num_nodes(), 0, conflict, parallel_stats, true);
        g.cg.clear_edge_super_cts();
        RTM_PER_SCT_BINARY_SOLVER_RESULT uncached = run_per_sct_binary_solver(
            low, high, eps, {}, g.cg, g.cg.get_num_nodes(), 0, conflict, uncached_stats, true);
        for (const RTM_PER_SCT_BINARY_SOLVER_RESULT *r : {&parallel, &uncached}) {
            EXPECT_EQ(serial.m_succeeded, r->m_succeeded);
            EXPECT_EQ(serial.m_final_targets.to_string(), r->m_final_targets.to_string());
            EXPECT_EQ(serial.m_final_low_slacks.to_string(), r->m_final_low_slacks.to_string());
            EXPECT_EQ(serial.m_final_high_slacks.to_string(), r->m_final_high_slacks.to_string());
            EXPECT_EQ(serial.m_solution->m_r, r->m_solution->m_r);
        }
        // All four must succeed because low, -1000, is below every setup slack.
        EXPECT_EQ(serial.m_succeeded, 4);
        EXPECT_TRUE(serial.m_all_succeeded);
        EXPECT_EQ(parallel_stats.sct_stats.size(), 4u);
        EXPECT_EQ(parallel_stats.num_sct_succeeded, 4);
        // The merged solution meets every constraint at the final targets, and each target is
        // the exact optimum: one unit higher is infeasible.
        EXPECT_EQ((*serial.m_solution)[0], 0);
        for (const REF_EDGE &e : active_edges(g.cg, serial.m_final_targets))
            EXPECT_LE((*serial.m_solution)[e.dst] - (*serial.m_solution)[e.src], e.w);
        int limited = 0;
        for (uint32_t s = 0; s < 4; ++s) {
            // Raises one transfer's target by a unit and keeps the others, then looks only at the
            // edges of that transfer's component.
            RTM_SLACK_VEC above = serial.m_final_targets;
            above[s] = S(above[s].m_value + 1);
            // A target that reached the upper bound of 1000 was not stopped by a cycle, so one
            // unit more proves nothing.
            if (above[s].m_value <= 1000) {
                ++limited;
                EXPECT_FALSE(reference_feasible(g.cg.get_num_nodes(), active_edges(g.cg, above, static_cast<int>(s))));
            }
        }
        // Keeps the optimality check from passing idly: at least three of the four blocks must
        // really be limited by a cycle.
        EXPECT_GE(limited, 3);
    }
}

TEST(BfPerSctWrapper, AttemptsConflictsAndEpsilon)
{
    FOUR_SCTS g(9);
    auto conflict = [](uint32_t) { return true; };
    RTM_BF_SOLVER_CALL_STATS stats;
    RTM_SLACK_VEC low(4, S(-1000));
    // Disabled before the copies below are made, so high and eps carry the same disabled entries.
    for (uint32_t s = 0; s < 4; ++s)
        low.set_ct_enabled(s, false);
    RTM_SLACK_VEC high = low, eps = low;
    RTM_PER_SCT_BINARY_SOLVER_RESULT none = RTM_PER_SCT_BINARY_SOLVER_WRAPPER(
        low, high, eps, {}, g.cg, g.cg.get_num_nodes(), 0, conflict, stats, false, RTM_BF_LOCAL);
    EXPECT_EQ(none.m_succeeded, 0);
    // Nothing was attempted, so nothing failed: success counts only the attempted transfers, and
    // the solution stays zero.
    EXPECT_TRUE(none.m_all_succeeded);
    EXPECT_TRUE(none.m_solution->is_zero());
    EXPECT_EQ(stats.num_sct, 4);
    EXPECT_EQ(stats.num_sct_enabled, 0);

    // High below low: seen, not attempted.
    RTM_SLACK_VEC low2(4, S(-1000)), high2(4, S(1000)), eps2(4, S(-5));
    // Puts high below low = -1000 for transfer 2 alone. The negative epsilon of the others is
    // accepted and does not stop them from succeeding.
    high2[2] = S(-2000);
    RTM_BF_SOLVER_CALL_STATS stats2;
    RTM_PER_SCT_BINARY_SOLVER_RESULT r = RTM_PER_SCT_BINARY_SOLVER_WRAPPER(
        low2, high2, eps2, {}, g.cg, g.cg.get_num_nodes(), 0, conflict, stats2, false, RTM_BF_LOCAL);
    EXPECT_EQ(stats2.num_sct_enabled, 3);
    EXPECT_EQ(r.m_succeeded, 3);
    EXPECT_TRUE(r.m_all_succeeded);
    // The skipped transfer is marked as disabled in the result, which is the caller's way to tell
    // it from one that succeeded.
    EXPECT_FALSE(r.m_final_targets.is_ct_enabled(2));
    // Bounds for three transfers do not match the four in low2 and eps2.
    EXPECT_THROW(RTM_PER_SCT_BINARY_SOLVER_WRAPPER(low2, RTM_SLACK_VEC(3, S(0)), eps2, {}, g.cg,
                                                   g.cg.get_num_nodes(), 0, conflict, stats2, false, RTM_BF_LOCAL),
                 MSG_INTERNAL_ERROR_EXCEPTION);

    // A node that two transfers both move is a conflict.
    const RTM_DOMAIN_MGR dm = make_registry(2);
    auto dg = make_nodes(3);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    ZTL_BOOL_VECTOR both;
    both.resize(2, true);
    // Node 1 goes into both transfers before assign_nodes makes the final assignment.
    cg.add_relevant_cts(1, both);
    assign_nodes(cg, dm, {-1, -1, 0});
    add_basic(cg, 0, 1, -1); // forces r(1) <= -1 in both transfers
    RTM_BF_SOLVER_CALL_STATS stats3;
    // Each transfer is solvable alone, since the graph has no cycle; the error arises only when
    // both bring their own value for node 1.
    EXPECT_THROW(RTM_PER_SCT_BINARY_SOLVER_WRAPPER(RTM_SLACK_VEC(2, S(0)), RTM_SLACK_VEC(2, S(0)),
                                                   RTM_SLACK_VEC(2, S(0)), {}, cg, cg.get_num_nodes(), 0, conflict,
                                                   stats3, false, RTM_BF_LOCAL),
                 MSG_INTERNAL_ERROR_EXCEPTION);
    // So is it without a conflict test (the retime core's entries are handed none by their callers).
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached);
        RTM_BF_SOLVER_CALL_STATS stats4;
        // Only the cached entry depends on the stored edge data; the uncached call runs without
        // it.
        if (cached)
            cg.compute_edge_super_cts();
        // Compares the message as well, so an internal error raised for some other reason would
        // not pass.
        EXPECT_INTERNAL_ERROR(
            [&] {
                const RTM_SLACK_VEC zero(2, S(0));
                if (cached)
                    run_per_sct_binary_solver_cached(zero, zero, zero, {}, cg, cg.get_num_nodes(), 0, nullptr, stats4,
                                                     false);
                else
                    run_per_sct_binary_solver(zero, zero, zero, {}, cg, cg.get_num_nodes(), 0, nullptr, stats4, false);
            },
            "!assert_no_conflict_on_index(global_node)");
        if (cached)
            cg.clear_edge_super_cts();
    }
}

TEST(BfStats, StopwatchesAndRecords)
{
    // Built with true, the timer counts its starts but adds up no time.
    RTM_STATS_TIMER null_timer(true);
    for (int i = 0; i < 3; ++i) {
        null_timer.start();
        null_timer.stop();
    }
    EXPECT_EQ(null_timer.get_num_starts(), 3u);
    EXPECT_EQ(null_timer.get_total(), 0.0);
    // This start is left running, so the next one breaks the rule that start and stop alternate,
    // which holds for the null timer too.
    null_timer.start();
    EXPECT_THROW(null_timer.start(), MSG_INTERNAL_ERROR_EXCEPTION);
    RTM_STATS_TIMER real;
    EXPECT_THROW(real.stop(), MSG_INTERNAL_ERROR_EXCEPTION);
    // Declared after real and therefore destroyed first, while the timer it refers to still
    // exists.
    RTM_STATS_TIMER_GUARD guard(real);
    guard.start();
    EXPECT_THROW(guard.start(), MSG_INTERNAL_ERROR_EXCEPTION);

    RTM_BF_SOLVER_SCT_STATS rec;
    EXPECT_EQ(rec.id, -1);
    EXPECT_EQ(rec.final_target, -2147483647);
    rec.set_end_time();
    // An end time can be set once; a second call would overwrite a finished record.
    EXPECT_THROW(rec.set_end_time(), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_STREQ(rtm_bf_exit_status_name(4), "bad_neg_cycle");

    RTM_BF_SOLVER_CALL_STATS call;
    // Sized beforehand, so each task writes only its own element and needs no lock.
    std::vector<RTM_BF_SOLVER_SCT_STATS *> got(8);
    tbb::parallel_for(0, 8, [&](int t) {
        // Tasks add records at the same time and keep their addresses, so adding one must not move
        // the others. The loop at the end reads each record through the address kept here.
        RTM_BF_SOLVER_SCT_STATS &r = call.new_sct_stats();
        r.id = t;
        got[static_cast<size_t>(t)] = &r;
    });
    ASSERT_EQ(call.sct_stats.size(), 8u);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(got[static_cast<size_t>(t)]->id, t);
}

// Bounds that keep moving by tiny steps: both searches stop at 1000 iterations.
TEST(BfBinarySearch, IterationCap)
{
    ONE_SCT g;
    RTM_BINARY_SEARCH_SETTINGS creep;
    // Each step covers a millionth of the bracket: about 2000 at first for a width of two billion,
    // so 1000 steps cover some two million and come nowhere near the end. High is -100, below the
    // slack of -10, so each solve succeeds and no cycle pulls high down.
    creep.m_pivot = 1;
    creep.m_pivot_denom = 1000000;
    creep.m_adaptive_pivot_max = 1;
    // Checks the message too, so that another internal error is not taken for the cap.
    auto expect_cap = [](auto &&run) {
        try {
            run();
            ADD_FAILURE() << "no internal error";
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_NE(std::string(e.what()).find("1000 iterations"), std::string::npos) << e.what();
        }
    };
    expect_cap([&] { search(g.cg, -2000000000, -100, 0, creep); });
    auto current = std::make_unique<RTM_RETIMING_SOLUTION>(*g.dg);
    auto temp = std::make_unique<RTM_RETIMING_SOLUTION>(*g.dg);
    RTM_MBFCT_SOLVER<GRAPH> solver(g.cg, temp.get());
    // Same bracket as in the single search above, so that both loops meet the same slow progress.
    RTM_SLACK_VEC low = vec({-2000000000}), high = vec({-100});
    RTM_NEGATIVE_CYCLES cycles;
    bool no_possible = false;
    expect_cap([&] {
        rtm_bf_multi_ct_driver(solver, g.cg, current, temp, low, high, vec({0}), cycles, no_possible, &creep,
                               SKIP_EDGE_DEFAULT());
    });
}
