// The engine's flow solvers on networks of 10^5 arcs and more, against LEMON's NetworkSimplex and
// CostScaling: the parallel pivot rule over several blocks of the default size, thread-count
// independence where many blocks and global updates occur, and continuing runs at scale.
#include "tests/engine/lemon/lemon_cxx20.h"

#include <gtest/gtest.h>

#include <lemon/cost_scaling.h>
#include <lemon/smart_graph.h>

#include "rtm/lemon/cost_scaling.h"
#include "rtm/lemon/incremental_cost_scaling.h"
#include "rtm/lemon/network_simplex.h"
#include "tests/engine/lemon/flow_instances.h"
#include "tests/engine/lemon/ns_runner.h"

using namespace flow_test;

namespace {

typedef lemon::SmartDigraph G;

// Returns the optimal cost that LEMON's own cost scaling finds, as a reference value. A status
// other than optimal is only recorded as a failure, so the caller still gets a number and the test
// goes on.
int64_t lemon_cost_scaling(const INSTANCE &in)
{
    NETWORK net(in);
    lemon::CostScaling<G, int64_t, int64_t> cs(net.g);
    cs.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    EXPECT_EQ(cs.run(), cs.OPTIMAL);
    return cs.totalCost<int64_t>();
}

} // namespace

// About 150000 arcs with the default block size of 62000: two blocks, the second one longer.
TEST(FlowSolversLarge, ParallelRuleOverDefaultBlocks)
{
    INSTANCE in = retiming_instance(35000, 21, false);
    // 124000 is twice the default block size of 62000; with fewer arcs there would not be two full
    // blocks to search.
    ASSERT_GT(in.arcs.size(), 124000u);
    ORACLE o = lemon_solve(in);
    ASSERT_EQ(o.status, OPTIMAL);
    NS_RESULT first;
    for (int threads : {1, 8}) {
        rtm_lemon::NetworkSimplexSettings st;
        st.sequential_pivot_limit = 2000;
        st.threads = threads;
        NS_RESULT r = ns_graphless<int8_t>(in, 5, true, st, true);
        ASSERT_EQ(r.status, OPTIMAL);
        // Optimal flows need not be unique, so only the cost is compared with LEMON. Feasibility
        // and complementary slackness then prove the flow optimal without the reference.
        EXPECT_EQ(r.cost, o.cost);
        EXPECT_EQ(check_flow(in, r.flow), "");
        EXPECT_EQ(check_slackness(in, r.flow, r.pi), "");
        if (threads == 1)
            first = r;
        else {
            // Between thread counts the results must be identical, not just equally cheap: a pivot
            // order that depended on the threads could end in another optimum.
            EXPECT_EQ(r.pi, first.pi);
            EXPECT_EQ(r.flow, first.flow);
        }
    }
}

TEST(FlowSolversLarge, CostScalingMatchesLemonAndIgnoresThreadCount)
{
    INSTANCE in = random_instance(20000, 160000, 4, -100, 1000, 100);
    add_supplies(in, 4, 200, 7);
    int64_t expect = lemon_cost_scaling(in);
    // LEMON's two solvers must agree before the engine is measured against their cost.
    ASSERT_EQ(lemon_solve(in).cost, expect);
    std::vector<int64_t> first;
    for (int threads : {1, 8}) {
        NETWORK net(in);
        uint64_t tc = 0;
        rtm_lemon::CostScaling<G> cs(net.g, threads, &tc);
        cs.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
        ASSERT_EQ(cs.run("large", 2, 16), OPTIMAL);
        EXPECT_EQ(cs.totalCost(), expect);
        std::vector<int64_t> flow, pi;
        for (G::Arc a : net.arcs) flow.push_back(cs.flow(a));
        for (int u = 0; u < in.n; ++u) pi.push_back(cs.potential(net.node(u)));
        EXPECT_EQ(check_flow(in, flow), "");
        EXPECT_EQ(check_slackness(in, flow, pi), "");
        // Only the potentials are compared between thread counts; each flow is checked on its own
        // above.
        if (threads == 1)
            first = pi;
        else
            EXPECT_EQ(pi, first);
    }

    INSTANCE rt = retiming_instance(60000, 8, true, 1 << 20, 2);
    uint64_t tc = 0;
    rtm_lemon::IncrementalCostScaling ics(rt.n, int(rt.arcs.size()), 8, &tc);
    for (int u = 0; u < rt.n; ++u) ics.addNode();
    for (const ARC &a : rt.arcs) ics.addArc(a.s, a.t, a.cost, a.cap);
    // Supplies are addressed by index, which relies on the nodes being numbered 0 to n - 1 in the
    // order they were added.
    for (int u = 0; u < rt.n; ++u) ics.supply(u) = rt.sup(u);
    ASSERT_EQ(ics.run("large", 2, 16, false), OPTIMAL);
    EXPECT_EQ(ics.totalCost(), lemon_cost_scaling(rt));
}

TEST(FlowSolversLarge, ContinuingRunsAtScale)
{
    INSTANCE in = retiming_instance(30000, 9, false);
    rtm_lemon::NetworkSimplexSettings st;
    st.block_size = 5000;
    st.sequential_pivot_limit = 20000;
    rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX ns(st);
    ns_load(ns, in);
    ns.reset(true);
    ASSERT_TRUE(ns.init());
    ASSERT_EQ(ns.run(5, "large"), OPTIMAL);
    std::mt19937 rng(9);
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 2000; ++k) {
            // Both ends fall in 1 to n - 1, so node 0 gets no new arc. Self-loops are skipped, so
            // a round adds at most 2000 arcs, with costs from -2 to 0 and capacities from 1 to 30.
            int s = 1 + int(rng() % (in.n - 1)), t = 1 + int(rng() % (in.n - 1));
            if (s == t) continue;
            ARC a{s, t, int64_t(rng() % 3) - 2, int64_t(1 + rng() % 30)};
            ns.addNewArc(a.s, a.t, a.cost, a.cap);
            // The instance grows in the same order as the solver, so arc indices keep matching
            // when the flow is collected and LEMON solves the enlarged instance from scratch.
            in.arcs.push_back(a);
        }
        // Continues from the state the previous run left, with no new reset or init. The last
        // argument is true in rounds 0 and 2 and false in round 1, so both settings are exercised.
        ASSERT_EQ(ns.continueRun("large", nullptr, round % 2 == 0), OPTIMAL);
        NS_RESULT r;
        ns_collect(ns, in.n, int(in.arcs.size()), r);
        EXPECT_EQ(r.cost, lemon_solve(in).cost) << round;
        EXPECT_EQ(check_slackness(in, r.flow, r.pi), "") << round;
    }
}
