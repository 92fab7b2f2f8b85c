// Bellman-Ford feasibility solve: crafted cycles and limits, the randomised cross-check against a
// plain reference Bellman-Ford, the node-space variants and the generation-stamp wrap.
#include <gtest/gtest.h>

#include <random>

#include "bf_test_graphs.h"
#include "host/support/msg/msg_internal_error.h"
#include "solver/rtm_bf_solver.h"

using namespace bf_test;
using SOLVER = RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH>;

namespace {

// The cycle is closed (listed backwards) and has negative total weight over active edges.
void expect_real_cycle(const RTM_CONSTRAINT_GRAPH &cg, const RTM_NEGATIVE_CYCLE &cycle, const RTM_SLACK_VEC &targets,
                       int sct = -1)
{
    // The index arithmetic below takes the size as a modulus and calls front() and back(), so an
    // empty list has to stop here. ASSERT_* returns only from this helper, and the calling test
    // goes on after it.
    ASSERT_FALSE(cycle.empty());
    int64_t total = 0;
    for (size_t i = 0; i < cycle.size(); ++i) {
        const RBF_EDGE *e = cg.get_edge(static_cast<int64_t>(cycle[i]));
        ASSERT_NE(e, nullptr);
        // The solver must have worked with the same targets and the same sct as passed here. An
        // edge that the skip rule drops under them cannot belong to a reported cycle, even if the
        // weights add up to a negative total.
        EXPECT_FALSE(SKIP_EDGE_DEFAULT().skip(cg, *e, sct, targets));
        total += e->m_weight;
        // The modulo only keeps the index in range for the last edge. The link from the last edge
        // back to the first is compared after the loop.
        const RBF_EDGE *next = cg.get_edge(static_cast<int64_t>(cycle[(i + 1) % cycle.size()]));
        if (i + 1 < cycle.size()) {
            // Listed backwards means that entry i starts where entry i + 1 ends. For u -> v and v
            // -> u the list is {uv, vu} or {vu, uv}, and both pass.
            EXPECT_EQ(e->m_src, next->m_dst);
        }
    }
    // This closes the ring. With a single entry, front and back are the same edge, so the check
    // becomes m_dst == m_src, which only a self-loop meets.
    EXPECT_EQ(cg.get_edge(static_cast<int64_t>(cycle.front()))->m_dst,
              cg.get_edge(static_cast<int64_t>(cycle.back()))->m_src);
    EXPECT_LT(total, 0);
}

// An edge src -> dst of weight w stands for the constraint r[dst] - r[src] <= w, so a weight of -1
// from 1 to 2 demands r[2] <= r[1] - 1. The host entry has to be exactly 0, because adding one
// constant to every entry would satisfy the same differences. Callers pass only the active edges,
// since skipped ones put no bound on the solution.
void expect_solution_satisfies(const std::vector<REF_EDGE> &edges, const RTM_RETIMING_SOLUTION &s)
{
    EXPECT_EQ(s[static_cast<size_t>(s.get_host_node_id())], 0);
    // The first operand is widened before the subtraction, so two 32-bit values far apart cannot
    // overflow.
    for (const REF_EDGE &e : edges)
        EXPECT_LE(static_cast<int64_t>(s[e.dst]) - s[e.src], e.w) << e.src << " -> " << e.dst;
}

} // namespace

TEST(BfSolver, CraftedCyclesAndEmptyCases)
{
    auto dg = make_nodes(4);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    RTM_RETIMING_SOLUTION sol(*dg);
    // The solver gets the address of sol, and the tests read the result from there after each
    // solve. It is built before the edges below are added, so the second solve also shows that it
    // sees later changes of the graph.
    SOLVER solver(cg, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    const RTM_SLACK_VEC targets(1, RTM_SLACK(0, 1));
    // No active edge: feasible, all zero.
    EXPECT_TRUE(solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    EXPECT_TRUE(sol.is_zero());

    // u -> v weight -1 and v -> u weight 0: a two-edge cycle, closing edge last.
    RBF_EDGE *uv = add_basic(cg, 1, 2, -1);
    RBF_EDGE *vu = add_basic(cg, 2, 1, 0);
    EXPECT_FALSE(solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    // The maximum of one cycle was passed, and the graph has only this one.
    ASSERT_EQ(cycles.size(), 1u);
    ASSERT_EQ(cycles[0].size(), 2u);
    expect_real_cycle(cg, cycles[0], targets);
    (void)uv;
    (void)vu;

    // A negative self-loop is a one-edge cycle.
    auto dg2 = make_nodes(3);
    RTM_CONSTRAINT_GRAPH cg2(*dg2);
    RTM_RETIMING_SOLUTION sol2(*dg2);
    SOLVER solver2(cg2, &sol2);
    RBF_EDGE *loop = add_basic(cg2, 2, 2, -1);
    // cycles still holds the two-edge cycle of the first graph. The exact comparison below
    // therefore also requires that solve replaces old content instead of appending to it.
    EXPECT_FALSE(solver2.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    EXPECT_EQ(cycles, (RTM_NEGATIVE_CYCLES{{static_cast<uint64_t>(loop->get_id())}}));
}

TEST(BfSolver, SetupEdgesAreActiveOnlyBelowTheTarget)
{
    const RTM_DOMAIN_MGR dm = make_registry(1);
    auto dg = make_nodes(3);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    assign_nodes(cg, dm, {-1, 0, 0});
    add_basic(cg, 2, 1, 0);
    // Together with the edge 2 -> 1 of weight 0 this closes a cycle of total weight -1. The
    // problem is therefore infeasible exactly when this edge is active.
    add_setup(cg, 1, 2, -1, -10, 0);
    RTM_RETIMING_SOLUTION sol(*dg);
    SOLVER solver(cg, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    RTM_BF_SOLVER_ITER_STATS stats;
    // The edge slack of -10 is not below the target of -10, so the edge is skipped. What remains
    // is one edge of weight 0, which is feasible, and the statistics show the one skipped edge.
    EXPECT_TRUE(solver.solve(RTM_SLACK_VEC(1, RTM_SLACK(-10, 1)), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT(), &stats));
    EXPECT_EQ(stats.skipped, 1u);
    EXPECT_EQ(stats.success, 1u);
    // Now -10 is below -9, the edge counts, and the negative cycle appears. Only the target
    // differs from the call before.
    EXPECT_FALSE(solver.solve(RTM_SLACK_VEC(1, RTM_SLACK(-9, 1)), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT(), &stats));
    // Slack -20/2 equals -10/1: skipped at target -10.
    auto dg2 = make_nodes(3);
    RTM_CONSTRAINT_GRAPH cg2(*dg2);
    add_basic(cg2, 2, 1, 0);
    // The last argument is the divisor of the slack. Comparing the numerators alone would find -20
    // below -10, activate the edge and turn the expected result into infeasible.
    add_setup(cg2, 1, 2, -1, -20, 0, 2);
    RTM_RETIMING_SOLUTION sol2(*dg2);
    SOLVER solver2(cg2, &sol2);
    EXPECT_TRUE(solver2.solve(RTM_SLACK_VEC(1, RTM_SLACK(-10, 1)), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    // A setup edge without super clock transfer is always active.
    add_setup(cg2, 1, 2, -2, 100, -1);
    EXPECT_FALSE(solver2.solve(RTM_SLACK_VEC(1, RTM_SLACK(-10, 1)), cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
}

TEST(BfSolver, SeveralCyclesDuplicatesAndTheStartNodeLimit)
{
    // Three disjoint negative two-cycles; with maximum 3 all are found, each once.
    auto dg = make_nodes(7);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    // The pairs are (1,2), (3,4) and (5,6), each with total weight -1. No edge joins two pairs, so
    // finding one cycle says nothing about the others and the solver has to go on from further
    // start nodes.
    for (uint32_t a : {1u, 3u, 5u}) {
        add_basic(cg, a, a + 1, -1);
        add_basic(cg, a + 1, a, 0);
    }
    RTM_RETIMING_SOLUTION sol(*dg);
    SOLVER solver(cg, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    const RTM_SLACK_VEC targets(1, RTM_SLACK(0, 1));
    EXPECT_FALSE(solver.solve(targets, cycles, -1, 3, 100, SKIP_EDGE_DEFAULT()));
    ASSERT_EQ(cycles.size(), 3u);
    // The set merges equal first edges, so a list reported twice would leave fewer than three
    // entries.
    std::set<uint64_t> firsts;
    for (const auto &c : cycles) {
        expect_real_cycle(cg, c, targets);
        firsts.insert(c.front());
    }
    EXPECT_EQ(firsts.size(), 3u);
    // Asking for more than exist ends by the start-node limit with the three found.
    EXPECT_FALSE(solver.solve(targets, cycles, -1, 10, 100, SKIP_EDGE_DEFAULT()));
    EXPECT_EQ(cycles.size(), 3u);
    // Node percentage 0: no further start node after the first cycle.
    EXPECT_FALSE(solver.solve(targets, cycles, -1, 10, 0, SKIP_EDGE_DEFAULT()));
    EXPECT_EQ(cycles.size(), 1u);
}

TEST(BfSolver, EmptySuperClockTransferIsFeasibleAtOnce)
{
    const RTM_DOMAIN_MGR dm = make_registry(2);
    auto dg = make_nodes(3);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    assign_nodes(cg, dm, {-1, 0, 0});
    // The cycle 1 -> 2 -> 1 of weight -1 lies completely in SCT 0. A solve of SCT 1 may not see
    // it.
    add_basic(cg, 1, 2, -1);
    add_basic(cg, 2, 1, 0);
    RTM_RETIMING_SOLUTION sol(*dg);
    SOLVER solver(cg, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    RTM_BF_SOLVER_ITER_STATS stats;
    // SCT 1 holds only the host node: one start node, nothing to relax.
    EXPECT_TRUE(solver.solve(RTM_SLACK_VEC(2, RTM_SLACK(0, 1)), cycles, 1, 1, 100, SKIP_EDGE_DEFAULT(), &stats));
    EXPECT_TRUE(sol.is_zero());
    EXPECT_EQ(stats.relaxed, 0u);
    // The same graph is infeasible for SCT 0, so the success above comes from the restriction to
    // SCT 1 and not from a harmless graph.
    EXPECT_FALSE(solver.solve(RTM_SLACK_VEC(2, RTM_SLACK(0, 1)), cycles, 0, 1, 100, SKIP_EDGE_DEFAULT()));
}

// Random graphs: feasibility and cycles agree with a plain Bellman-Ford, in the whole node space,
// restricted to one super clock transfer, and in the local node space with and without the cache.
TEST(BfSolver, RandomCrossCheckAgainstReference)
{
    // The seed is fixed, so a failing round can be repeated. Every draw advances the one
    // generator, and adding, removing or reordering a draw changes all graphs after it.
    std::mt19937 rng(12345);
    int feasible = 0, infeasible = 0;
    for (int round = 0; round < 300; ++round) {
        const uint32_t n = 2 + rng() % 30;
        const uint32_t num_sct = 1 + rng() % 3;
        const RTM_DOMAIN_MGR dm = make_registry(num_sct);
        auto dg = make_nodes(n);
        RTM_CONSTRAINT_GRAPH cg(*dg);
        // Node 0 is the host and keeps -1, the value for no super clock transfer. The loop below
        // starts at node 1 for this reason.
        std::vector<int> sct_of(n, -1);
        for (uint32_t i = 1; i < n; ++i)
            sct_of[i] = static_cast<int>(rng() % num_sct);
        assign_nodes(cg, dm, sct_of);
        const uint32_t m = rng() % (3 * n + 1);
        for (uint32_t k = 0; k < m; ++k) {
            const uint32_t a = rng() % n, b = rng() % n;
            // Weights run from -2 to 6, and setup edges get 2 less, from -4 to 4. The few negative
            // values leave a mix of feasible and infeasible graphs. Self-loops and parallel edges
            // can occur, as a and b are drawn independently.
            const int w = static_cast<int>(rng() % 9) - 2;
            if (rng() % 3 == 0)
                add_setup(cg, a, b, w - 2, static_cast<int>(rng() % 21) - 10, sct_of[a] >= 0 ? sct_of[a] : 0);
            else
                add_basic(cg, a, b, w);
        }
        RTM_SLACK_VEC targets(num_sct, RTM_SLACK(0, 1));
        // Targets and setup slacks share the range -10 to 10, so setup edges fall on both sides of
        // the target and sometimes exactly on it.
        for (uint32_t s = 0; s < num_sct; ++s)
            targets[s] = RTM_SLACK(static_cast<int>(rng() % 21) - 10, 1);

        RTM_RETIMING_SOLUTION sol(*dg);
        SOLVER solver(cg, &sol);
        RTM_NEGATIVE_CYCLES cycles;
        // The reference gets a plain edge list that already contains only active edges. The solver
        // starts from the full graph and has to skip the others itself.
        const std::vector<REF_EDGE> active = active_edges(cg, targets);
        const bool expected = reference_feasible(n, active);
        ASSERT_EQ(solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()), expected) << "round " << round;
        if (expected) {
            ++feasible;
            expect_solution_satisfies(active, sol);
        } else {
            ++infeasible;
            ASSERT_EQ(cycles.size(), 1u);
            expect_real_cycle(cg, cycles[0], targets);
        }

        // The cached solves below run between this call and clear_edge_super_cts at the end of the
        // round. Keep both calls around the loop when moving code.
        cg.compute_edge_super_cts();
        for (uint32_t s = 0; s < num_sct; ++s) {
            const std::vector<REF_EDGE> act_s = active_edges(cg, targets, static_cast<int>(s));
            const bool exp_s = reference_feasible(n, act_s);
            ASSERT_EQ(solver.solve(targets, cycles, static_cast<int16_t>(s), 1, 100, SKIP_EDGE_DEFAULT()), exp_s);
            if (!exp_s)
                expect_real_cycle(cg, cycles[0], targets, static_cast<int>(s));
            const auto &nodes = cg.get_rdg_nodes_of_super_ct(static_cast<int>(s));
            for (int cached = 0; cached < 2; ++cached) {
                RTM_RETIMING_SOLUTION local(0, nodes.size());
                // Each local solve gets its own solver, because the node count differs between
                // super clock transfers and one solver refuses a changed count, as the last test
                // of the file shows.
                SOLVER local_solver(cg, &local);
                const bool ok = cached ? local_solver.solve_local(targets, cycles, static_cast<int16_t>(s), 1, 100,
                                                                  SKIP_EDGE_CACHED())
                                       : local_solver.solve_local(targets, cycles, static_cast<int16_t>(s), 1, 100,
                                                                  SKIP_EDGE_DEFAULT());
                ASSERT_EQ(ok, exp_s) << "round " << round << " sct " << s << " cached " << cached;
                if (ok) {
                    EXPECT_EQ(local[static_cast<size_t>(local.get_host_node_id())], 0);
                    // The edges carry node ids of the whole graph, while the local solution is
                    // indexed by position within the super clock transfer. Both ends must be
                    // translated first, or the check would read entries of other nodes or beyond
                    // the end.
                    for (const REF_EDGE &e : act_s)
                        EXPECT_LE(static_cast<int64_t>(local[static_cast<size_t>(cg.get_super_ct_local_index(static_cast<int>(s), e.dst))]) -
                                      local[static_cast<size_t>(cg.get_super_ct_local_index(static_cast<int>(s), e.src))],
                                  e.w);
                } else {
                    // Cycles hold edge ids of the whole graph in the local node space too, so they
                    // can be looked up in cg without translation.
                    expect_real_cycle(cg, cycles[0], targets, static_cast<int>(s));
                }
            }
        }
        cg.clear_edge_super_cts();
    }
    // These bounds guard the test itself. If a change of the generator made nearly all of the 300
    // graphs fall on one side, the other branch would hardly be tested, and the comparisons above
    // would still pass.
    EXPECT_GT(feasible, 30);
    EXPECT_GT(infeasible, 30);
}

TEST(BfSolver, StampWrapResetsRecords)
{
    // Nodes 1..4 (SCT 0) form a chain whose records carry tree links after a whole-graph solve;
    // the later solves of SCT 1 never touch them, so only the wrap-around reset clears them.
    const RTM_DOMAIN_MGR dm = make_registry(2);
    auto dg = make_nodes(7);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    assign_nodes(cg, dm, {-1, 0, 0, 0, 0, 1, 1});
    add_basic(cg, 1, 2, -3);
    add_basic(cg, 2, 3, 1);
    add_basic(cg, 3, 4, -2);
    // The closed chain weighs -3 + 1 - 2 + 7 = 3, so it is feasible, for example with r[1] to r[4]
    // at 0, -3, -2 and -4.
    add_basic(cg, 4, 1, 7);
    add_basic(cg, 5, 6, -1);
    const RTM_SLACK_VEC targets(2, RTM_SLACK(0, 1));
    // This solver runs only once. Its solution is the reference for the other solver after the
    // wrap.
    RTM_RETIMING_SOLUTION fresh_sol(*dg);
    SOLVER fresh(cg, &fresh_sol);
    RTM_NEGATIVE_CYCLES cycles;
    ASSERT_TRUE(fresh.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));

    RTM_RETIMING_SOLUTION sol(*dg);
    SOLVER solver(cg, &sol);
    ASSERT_TRUE(solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    EXPECT_EQ(solver.get_stamp(), 1);
    // This is a precondition of the test: without a link in the record there would be nothing
    // stale to clear later.
    EXPECT_NE(solver.get_records()[2].m_parent, MBFCT_NODE::NONE);
    // The first solve left stamp 1, so these 65534 runs bring it to 65535, the largest 16-bit
    // value.
    for (int i = 2; i <= 65535; ++i)
        ASSERT_TRUE(solver.solve(targets, cycles, 1, 1, 100, SKIP_EDGE_DEFAULT()));
    // The record still carries the stamp of the first solve, which proves that the runs in between
    // did not touch it. Without a reset it would look current as soon as the stamp is 1 again.
    EXPECT_EQ(solver.get_records()[2].m_stamp, 1);
    // The 65536th run wraps the stamp to 0 and resets every record.
    ASSERT_TRUE(solver.solve(targets, cycles, 1, 1, 100, SKIP_EDGE_DEFAULT()));
    EXPECT_EQ(solver.get_stamp(), 0);
    for (uint32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(solver.get_records()[i].m_stamp, 0);
        EXPECT_EQ(solver.get_records()[i].m_parent, MBFCT_NODE::NONE);
        EXPECT_EQ(solver.get_records()[i].m_first_child, MBFCT_NODE::NONE);
    }
    // Stamp 1 again: the old links must not come back to life.
    ASSERT_TRUE(solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT()));
    EXPECT_EQ(solver.get_stamp(), 1);
    EXPECT_EQ(sol.m_r, fresh_sol.m_r);
}

TEST(BfSolver, ChangedNodeCountIsAnInternalError)
{
    const RTM_DOMAIN_MGR dm = make_registry(2);
    auto dg = make_nodes(4);
    RTM_CONSTRAINT_GRAPH cg(*dg);
    // Node 1 belongs to SCT 0 and nodes 2 and 3 to SCT 1, so the node count grows between the two
    // local solves. The graph has no edges, hence the second call cannot fail for infeasibility,
    // only for the changed size.
    assign_nodes(cg, dm, {-1, 0, 1, 1});
    RTM_RETIMING_SOLUTION sol(0, 1);
    SOLVER solver(cg, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    const RTM_SLACK_VEC targets(2, RTM_SLACK(0, 1));
    EXPECT_TRUE(solver.solve_local(targets, cycles, 0, 1, 100, SKIP_EDGE_DEFAULT()));
    EXPECT_THROW(solver.solve_local(targets, cycles, 1, 1, 100, SKIP_EDGE_DEFAULT()), MSG_INTERNAL_ERROR_EXCEPTION);
}
