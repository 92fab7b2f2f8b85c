// The engine's cost-scaling solvers against LEMON's network simplex: optimal cost, feasible
// flows, dual-feasible potentials with maximum 0, for every method; thread-count independence;
// the graph-less solver's rebuild, rebase and continuing runs; infeasible, unbounded and degenerate
// problems.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <lemon/smart_graph.h>

#include "host/support/msg/msg_internal_error.h"
#include "rtm/lemon/cost_scaling.h"
#include "rtm/lemon/incremental_cost_scaling.h"
#include "rtm/lemon/network_simplex.h"
#include "tests/engine/lemon/flow_instances.h"
#include "tests/engine/lemon/ns_runner.h"

using namespace flow_test;
using rtm_lemon::CostScaling;
using rtm_lemon::CostScalingSettings;
using rtm_lemon::IncrementalCostScaling;

namespace {

typedef lemon::SmartDigraph G;

struct CS_RESULT
{
    int status = -1;
    int64_t cost = 0;
    std::vector<int64_t> flow;
    std::vector<int64_t> pi;
};

CS_RESULT cs_graph(const INSTANCE &in, int method, int threads = 1, bool skip_circulation = true, int factor = 16)
{
    NETWORK net(in);
    uint64_t time_counter = 0;
    CostScalingSettings st;
    st.skip_circulation = skip_circulation;
    CostScaling<G> cs(net.g, threads, &time_counter, st);
    cs.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    CS_RESULT r;
    r.status = cs.run("cs", method, factor);
    if (r.status != OPTIMAL) return r;
    for (G::Arc a : net.arcs) r.flow.push_back(cs.flow(a));
    for (int u = 0; u < in.n; ++u) r.pi.push_back(cs.potential(net.node(u)));
    r.cost = cs.totalCost();
    return r;
}

void load(IncrementalCostScaling &cs, const INSTANCE &in)
{
    for (int u = 0; u < in.n; ++u) cs.addNode();
    for (const ARC &a : in.arcs) cs.addArc(a.s, a.t, a.cost, a.cap);
    for (int u = 0; u < in.n; ++u) cs.supply(u) = in.sup(u);
}

void collect(const IncrementalCostScaling &cs, const INSTANCE &in, CS_RESULT &r)
{
    r.flow.clear();
    r.pi.clear();
    for (size_t i = 0; i < in.arcs.size(); ++i) r.flow.push_back(cs.flow(int(i)));
    for (int u = 0; u < in.n; ++u) r.pi.push_back(cs.potential(u));
    r.cost = cs.totalCost();
}

CS_RESULT cs_incremental(const INSTANCE &in, int method, int threads = 1)
{
    uint64_t time_counter = 0;
    IncrementalCostScaling cs(in.n, int(in.arcs.size()), threads, &time_counter);
    load(cs, in);
    CS_RESULT r;
    r.status = cs.run("ics", method, 16, false);
    if (r.status == OPTIMAL) {
        collect(cs, in, r);
        // Over all nodes, the root's included, the largest potential is exactly 0.
        int64_t max_pi = cs.potential(in.n);
        for (int u = 0; u < in.n; ++u) max_pi = std::max(max_pi, cs.potential(u));
        EXPECT_EQ(max_pi, 0);
    }
    return r;
}

void expect_optimal(const INSTANCE &in, const CS_RESULT &r, const std::string &what)
{
    EXPECT_EQ(check_against_lemon(in, r.status, r.cost, r.flow, r.pi), "") << what;
    if (r.status != OPTIMAL) return;
    EXPECT_LE(*std::max_element(r.pi.begin(), r.pi.end()), 0) << what;
}

std::vector<std::pair<std::string, INSTANCE>> cases()
{
    std::vector<std::pair<std::string, INSTANCE>> cs;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        cs.emplace_back("random", random_instance(40, 200, seed, -20, 30, 15));
        INSTANCE s = random_instance(60, 300, seed + 10, -5, 40, 8);
        add_supplies(s, seed, 6, 3);
        cs.emplace_back("random+supplies", s);
        cs.emplace_back("retiming", retiming_instance(80, seed, false));
        cs.emplace_back("retiming+registers", retiming_instance(80, seed + 3, true, 1 << 20, 2));
    }
    return cs;
}

} // namespace

TEST(CostScaling, EveryMethodReachesLemonsOptimum)
{
    for (const auto &[name, in] : cases()) {
        for (int method = 0; method <= 2; ++method) {
            std::string what = name + " method " + std::to_string(method);
            expect_optimal(in, cs_graph(in, method), what + " graph");
            expect_optimal(in, cs_incremental(in, method), what + " graph-less");
        }
    }
}

// The same optimum as the engine's own network simplex on larger networks.
TEST(CostScaling, MatchesTheNetworkSimplex)
{
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        INSTANCE in = retiming_instance(3000, seed, false);
        NS_RESULT ns = ns_graphless<int64_t>(in, 0);
        ASSERT_EQ(ns.status, OPTIMAL);
        CS_RESULT cs = cs_incremental(in, 2);
        ASSERT_EQ(cs.status, OPTIMAL);
        EXPECT_EQ(cs.cost, ns.cost);
        EXPECT_EQ(check_slackness(in, cs.flow, cs.pi), "");
        CS_RESULT csg = cs_graph(in, 2);
        EXPECT_EQ(csg.cost, ns.cost);
    }
}

// Enough arcs for the rank-distance table to be split between threads, and enough relabels for
// global updates: the potentials must not depend on the thread count.
TEST(CostScaling, PotentialsDoNotDependOnTheThreadCount)
{
    INSTANCE in = random_instance(3000, 24000, 7, -50, 200, 30);
    for (int method = 0; method <= 2; ++method) {
        CS_RESULT one = cs_graph(in, method, 1), eight = cs_graph(in, method, 8);
        ASSERT_EQ(one.status, OPTIMAL);
        EXPECT_EQ(one.pi, eight.pi) << method;
        EXPECT_EQ(one.flow, eight.flow) << method;
        CS_RESULT ione = cs_incremental(in, method, 1), ieight = cs_incremental(in, method, 8);
        EXPECT_EQ(ione.pi, ieight.pi) << method;
        expect_optimal(in, eight, "eight threads");
    }
}

// The circulation start accepts a negative supply sum: demand may stay unmet (LEMON's GEQ form).
TEST(CostScaling, CirculationStartAndDeficits)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        INSTANCE in = random_instance(40, 200, seed, -10, 30, 10);
        add_supplies(in, seed, 5, 4, -6);
        for (int method = 0; method <= 2; ++method)
            expect_optimal(in, cs_graph(in, method, 1, false), "circulation seed " + std::to_string(seed));
        EXPECT_EQ(cs_incremental(in, 2).status, INFEASIBLE);
    }
}

TEST(CostScaling, GraphLessRebuildAndRebaseMatchAFreshSolve)
{
    INSTANCE in = retiming_instance(300, 11, false);
    uint64_t tc = 0;
    IncrementalCostScaling cs(in.n, int(in.arcs.size()), 4, &tc);
    load(cs, in);
    ASSERT_EQ(cs.run("ics", 2, 16, true), OPTIMAL);
    CS_RESULT r;
    r.status = OPTIMAL;
    collect(cs, in, r);
    expect_optimal(in, r, "first run");

    // Rebase, then grow by soft constraints and solve again: with all supplies zero the rebased
    // objective equals the original one.
    std::vector<int64_t> pi_before(r.pi);
    cs.rebaseCosts();
    for (int u = 0; u <= in.n; ++u) EXPECT_EQ(cs.potential(u), 0);
    std::mt19937 rng(3);
    for (int k = 0; k < 40; ++k) {
        int s = 1 + int(rng() % (in.n - 1)), t = 1 + int(rng() % (in.n - 1));
        if (s == t) continue;
        ARC a{s, t, int64_t(rng() % 4) - 3, int64_t(1 + rng() % 9)};
        // The solver's arc is relative to the rebased potentials.
        cs.addArc(a.s, a.t, a.cost + pi_before[a.s] - pi_before[a.t], a.cap);
        in.arcs.push_back(a);
    }
    ASSERT_EQ(cs.run("ics", 2, 16, true), OPTIMAL);
    collect(cs, in, r);
    for (int u = 0; u < in.n; ++u) r.pi[u] += pi_before[u];
    int64_t max_pi = *std::max_element(r.pi.begin(), r.pi.end());
    for (int64_t &p : r.pi) p -= max_pi;
    r.cost = cost_of(in, r.flow);
    expect_optimal(in, r, "after rebase and growth");

    // Rebase right after a run with potentials 0 changes nothing.
    INSTANCE flat = random_instance(10, 30, 2, 0, 5, 3, false);
    IncrementalCostScaling f(10, 30, 1, &tc);
    load(f, flat);
    ASSERT_EQ(f.run("flat", 2, 16, true), OPTIMAL);
    f.rebaseCosts();
    for (size_t i = 0; i < flat.arcs.size(); ++i) EXPECT_EQ(f.cost(int(i)), flat.arcs[i].cost);
}

// A problem that grows as the retime loop grows its network (new nodes, soft arcs of cost -1, 0
// or +1, raised capacities, unbounded arcs that the last potentials may price below zero), solved
// continuing from the last potentials each time: every optimum is LEMON's from scratch.
TEST(CostScaling, ContinuingRunsOnAGrowingProblemReachLemonsOptimum)
{
    for (const bool registers : {false, true}) {
        INSTANCE in = retiming_instance(200, registers ? 21 : 20, registers);
        uint64_t tc = 0;
        IncrementalCostScaling cs(in.n, int(in.arcs.size()), 2, &tc);
        load(cs, in);
        std::mt19937 rng(registers ? 7 : 8);
        auto node = [&] { return 1 + int(rng() % (in.n - 1)); };
        for (int step = 0; step < 8; ++step) {
            const std::string what = std::string(registers ? "registers" : "plain") + ", step " + std::to_string(step);
            CS_RESULT r;
            r.status = step == 0 ? cs.run("ics", 2, 16, true) : cs.continueRun("ics", 2, 16, true);
            if (r.status == OPTIMAL) collect(cs, in, r);
            expect_optimal(in, r, what);
            int64_t max_pi = cs.potential(in.n);
            for (int u = 0; u < in.n; ++u) max_pi = std::max(max_pi, cs.potential(u));
            EXPECT_EQ(max_pi, 0) << what;
            // Grow: two new nodes tied to the host and to the circuit, soft arcs, raised capacities
            // of soft arcs, and an unbounded arc.
            for (int k = 0; k < 2; ++k) {
                const int v = cs.addNode();
                ASSERT_EQ(v, in.n);
                ++in.n;
                if (!in.supply.empty()) in.supply.push_back(0);
                const int u = node();
                for (const ARC &a : {ARC{0, v, 0, 1}, ARC{v, 0, 0, 1}, ARC{v, u, 0, INF}, ARC{u, v, 1, INF}}) {
                    cs.addArc(a.s, a.t, a.cost, a.cap);
                    in.arcs.push_back(a);
                }
            }
            for (int k = 0; k < 25; ++k) {
                const int s = node(), t = node();
                if (s == t) continue;
                const ARC a{s, t, int64_t(rng() % 3) - 1, int64_t(1 + rng() % 64)};
                cs.addArc(a.s, a.t, a.cost, a.cap);
                in.arcs.push_back(a);
            }
            for (int k = 0; k < 10; ++k) {
                const int i = int(rng() % in.arcs.size());
                if (in.arcs[i].cap == INF) continue;
                in.arcs[i].cap += 1 + int64_t(rng() % 16);
                cs.setUpper(i, in.arcs[i].cap);
            }
            const int s = node(), t = node();
            if (s != t) {
                cs.addArc(s, t, int64_t(rng() % 2), INF);
                in.arcs.push_back(ARC{s, t, cs.cost(cs.arcNum() - 1), INF});
            }
        }
    }
}

// Problems that cannot be solved end with a code, never with unmet demand or without end.
TEST(CostScaling, InfeasibleAndUnboundedProblems)
{
    uint64_t tc = 0;
    {
        // Supply 5 must cross a cut of capacity 2.
        INSTANCE in;
        in.n = 4;
        in.arcs = {{0, 1, 1, INF}, {1, 2, 3, 2}, {2, 3, 1, INF}, {3, 0, 2, INF}, {1, 0, 0, INF}};
        in.supply = {5, 0, 0, -5};
        ASSERT_EQ(lemon_solve(in).status, INFEASIBLE);
        for (int method = 0; method <= 2; ++method) {
            EXPECT_EQ(cs_incremental(in, method).status, INFEASIBLE) << method;
            EXPECT_EQ(cs_graph(in, method).status, INFEASIBLE) << method;
            EXPECT_EQ(cs_graph(in, method, 1, false).status, INFEASIBLE) << method;
        }
        // A supply with no arc at all.
        in.arcs = {{1, 2, 1, 4}};
        EXPECT_EQ(cs_incremental(in, 2).status, INFEASIBLE);
        EXPECT_EQ(cs_graph(in, 0).status, INFEASIBLE);
    }
    {
        // A negative supply sum leaves demand unmet.
        IncrementalCostScaling cs(3, 2, 1, &tc);
        for (int i = 0; i < 3; ++i) cs.addNode();
        cs.addArc(0, 1, 1, 10);
        cs.addArc(1, 2, 1, 10);
        cs.supply(0) = 2;
        cs.supply(2) = -3;
        EXPECT_EQ(cs.run("neg", 2, 16, true), INFEASIBLE);
        cs.supply(0) = 3;
        EXPECT_EQ(cs.run("neg", 2, 16, true), OPTIMAL);
        EXPECT_EQ(cs.totalCost(), 6);
        cs.supply(0) = 4;
        EXPECT_EQ(cs.run("pos", 2, 16, true), INFEASIBLE);
    }
    {
        IncrementalCostScaling none(0, 0, 1, &tc);
        EXPECT_EQ(none.run("none", 2, 16, true), INFEASIBLE);
        EXPECT_EQ(none.totalCost(), 0);
        IncrementalCostScaling unb(2, 1, 1, &tc);
        unb.addNode();
        unb.addNode();
        unb.addArc(0, 1, -1, INF);
        EXPECT_EQ(unb.run("unb", 2, 16, true), UNBOUNDED);
        INSTANCE in;
        in.n = 2;
        in.arcs = {{0, 1, -1, INF}};
        EXPECT_EQ(cs_graph(in, 2).status, UNBOUNDED);
        in.n = 0;
        in.arcs.clear();
        EXPECT_EQ(cs_graph(in, 2).status, INFEASIBLE);
    }
}

// All costs zero: epsilon starts at 0, but the supplies are still routed.
TEST(CostScaling, ZeroCostsStillRouteTheSupplies)
{
    INSTANCE in = random_instance(20, 80, 5, 0, 0, 5, false);
    add_supplies(in, 5, 4, 2);
    for (int method = 0; method <= 2; ++method) {
        expect_optimal(in, cs_graph(in, method), "graph");
        expect_optimal(in, cs_incremental(in, method), "graph-less");
    }
    INSTANCE plain = random_instance(20, 80, 6, 0, 0, 5, false);
    CS_RESULT r = cs_graph(plain, 2);
    ASSERT_EQ(r.status, OPTIMAL);
    for (int64_t p : r.pi) EXPECT_EQ(p, 0);
}

TEST(CostScaling, SupplyWithoutCirculationIsAnInternalError)
{
    INSTANCE in = random_instance(10, 40, 1, 0, 5, 5);
    in.supply.assign(10, 0);
    in.supply[0] = -2;
    try {
        cs_graph(in, 2);
        FAIL() << "no internal error";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "_sum_supply == 0");
    }
}

TEST(CostScalingDeathTest, ScalingFactorBelowTwoAborts)
{
    INSTANCE in = random_instance(5, 10, 1, 0, 5, 5);
    EXPECT_DEATH(cs_graph(in, 2, 1, true, 1), "The scaling factor must be at least 2");
    uint64_t tc = 0;
    IncrementalCostScaling cs(1, 0, 1, &tc);
    cs.addNode();
    EXPECT_DEATH(cs.run("x", 2, 1, true), "factor >= 2");
}
