// The engine's network simplex against LEMON's: optimal cost, feasible flows and complementary
// slackness for every pivot rule and cost width, on random and retiming-shaped networks; the
// continuing run after the problem changed; the parallel rule's two phases; limits, overflow and
// the range checks of narrow cost widths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/support/msg/msg_internal_error.h"
#include "tests/engine/lemon/flow_instances.h"
#include "tests/engine/lemon/ns_runner.h"

using namespace flow_test;
using rtm_lemon::NetworkSimplexSettings;
using rtm_lemon::PivotStatistics;

namespace {

typedef rtm_lemon::NetworkSimplex<lemon::SmartDigraph, int8_t> NS8;
typedef rtm_lemon::NetworkSimplex<lemon::SmartDigraph, int16_t> NS16;
typedef rtm_lemon::NetworkSimplex<lemon::SmartDigraph, int64_t> NS64;

constexpr int POTENTIAL_OVERFLOW = 4, PIVOT_LIMIT = 3; // beside flow_test's OPTIMAL, INFEASIBLE, UNBOUNDED

void expect_optimal_like_lemon(const INSTANCE &in, const NS_RESULT &r, const std::string &what)
{
    EXPECT_EQ(check_against_lemon(in, r.status, r.cost, r.flow, r.pi), "") << what;
}

struct CASE
{
    const char *name;
    INSTANCE in;
};

// Small-cost instances whose potentials fit 8 bits, with and without supplies.
std::vector<CASE> small_cost_cases()
{
    std::vector<CASE> cs;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        cs.push_back({"random", random_instance(10, 40, seed, -3, 4, 9)});
        INSTANCE s = random_instance(12, 50, seed + 10, -2, 4, 6);
        add_supplies(s, seed, 3, 2);
        cs.push_back({"random+supplies", s});
        INSTANCE d = random_instance(12, 50, seed + 20, -2, 4, 6);
        add_supplies(d, seed, 3, 2, -3);
        cs.push_back({"random+deficit", d});
        cs.push_back({"retiming", retiming_instance(14, seed, false)});
    }
    cs.push_back({"infeasible", [] {
                      INSTANCE in = random_instance(6, 8, 99, 0, 3, 1, false);
                      in.supply = {5, 0, 0, 0, 0, -5};
                      return in;
                  }()});
    cs.push_back({"unbounded", [] {
                      INSTANCE in;
                      in.n = 3;
                      in.arcs = {{0, 1, -1, INF}, {1, 2, 0, INF}, {2, 0, 0, INF}};
                      return in;
                  }()});
    return cs;
}

bool zero_supplies(const INSTANCE &in)
{
    for (int u = 0; u < in.n; ++u)
        if (in.sup(u) != 0) return false;
    return true;
}

} // namespace

TEST(NetworkSimplex, EveryRuleAndWidthReachesLemonsOptimum)
{
    for (const CASE &c : small_cost_cases()) {
        for (int rule = 0; rule <= 4; ++rule) {
            for (bool mixing : {true, false}) {
                std::string what = std::string(c.name) + " rule " + std::to_string(rule) +
                                   (mixing ? " mixed" : " identity");
                expect_optimal_like_lemon(c.in, ns_graph<int8_t>(c.in, rule, mixing), what + " int8");
                expect_optimal_like_lemon(c.in, ns_graph<int16_t>(c.in, rule, mixing), what + " int16");
                expect_optimal_like_lemon(c.in, ns_graph<int64_t>(c.in, rule, mixing), what + " int64");
                if (zero_supplies(c.in))
                    expect_optimal_like_lemon(c.in, ns_graphless<int8_t>(c.in, rule, mixing),
                                              what + " graph-less int8");
            }
        }
        if (zero_supplies(c.in)) {
            NetworkSimplexSettings st;
            st.block_size = 16;
            st.sequential_pivot_limit = 4;
            expect_optimal_like_lemon(c.in, ns_graphless<int8_t>(c.in, 5, true, st), std::string(c.name) + " rule 5");
        }
    }
}

TEST(NetworkSimplex, LargeCostsAndRetimingNetworksWithRegisterCounts)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        INSTANCE big = random_instance(300, 3000, seed, -1000000, 1000000, 1000);
        add_supplies(big, seed, 40, 17);
        INSTANCE rt = retiming_instance(400, seed, true, 1 << 20, 3);
        for (int rule = 0; rule <= 4; ++rule) {
            expect_optimal_like_lemon(big, ns_graph<int64_t>(big, rule), "random rule " + std::to_string(rule));
            expect_optimal_like_lemon(rt, ns_graph<int64_t>(rt, rule), "retiming rule " + std::to_string(rule));
        }
        INSTANCE rt8 = retiming_instance(400, seed + 7, false);
        for (int rule : {0, 5}) {
            NetworkSimplexSettings st;
            st.block_size = 100;
            NS_RESULT r = ns_graphless<int8_t>(rt8, rule, true, st, true);
            expect_optimal_like_lemon(rt8, r, "retiming int8 rule " + std::to_string(rule));
        }
    }
}

// A narrow solver shifts the smaller side of the tree at each pivot (the potentials of the nodes
// outside a moving subtree of more than half of them) and folds the shift back before anything
// reads the potentials. Against the plain shift of the subtree: the same status, flows and
// potentials, also where the potentials spread close to the range of the width (the same
// overflow at the same point) and with the overflow guard's normalisation at a short cadence.
TEST(NetworkSimplex, ShiftingTheSmallerSideKeepsEveryPivot)
{
    struct SPREAD
    {
        const char *name;
        INSTANCE in;
    };
    std::vector<SPREAD> cs;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        cs.push_back({"retiming", retiming_instance(600, seed, false)});
        cs.push_back({"random", random_instance(400, 3000, seed, -3, 5, 7)});
        // Costs up to 12 over long paths: potentials near and beyond the 8-bit range.
        for (int spread : {4, 6, 8, 12})
            cs.push_back({"wide spread", random_instance(300, 900, seed + 40, -spread, spread, 3)});
    }
    int optimal = 0, overflow = 0;
    auto compare = [&](const NS_RESULT &shifted, const NS_RESULT &plain, const std::string &what) {
        ASSERT_EQ(shifted.status, plain.status) << what;
        EXPECT_EQ(shifted.flow, plain.flow) << what;
        EXPECT_EQ(shifted.pi, plain.pi) << what;
        ++(shifted.status == OPTIMAL ? optimal : overflow);
    };
    for (const SPREAD &c : cs) {
        for (int rule : {0, 2, 5}) {
            for (bool guard : {false, true}) {
                NetworkSimplexSettings st;
                st.block_size = 200;
                st.sequential_pivot_limit = 500;
                st.datatype_check_threshold = 7; // the guard (and its normalisation) every 7 pivots
                NetworkSimplexSettings plain = st;
                plain.shift_smaller_side = false;
                const std::string what = std::string(c.name) + " rule " + std::to_string(rule) + (guard ? " guard" : "");
                compare(ns_graphless<int8_t>(c.in, rule, true, st, guard), ns_graphless<int8_t>(c.in, rule, true, plain, guard),
                        what + " int8");
                compare(ns_graphless<int16_t>(c.in, rule, true, st, guard),
                        ns_graphless<int16_t>(c.in, rule, true, plain, guard), what + " int16");
            }
            const NS_RESULT wide = ns_graphless<int64_t>(c.in, rule, true);
            expect_optimal_like_lemon(c.in, wide, std::string(c.name) + " int64");
            const NS_RESULT narrow = ns_graphless<int16_t>(c.in, rule, true);
            if (narrow.status == OPTIMAL) {
                EXPECT_EQ(narrow.flow, wide.flow) << c.name;
                EXPECT_EQ(narrow.pi, wide.pi) << c.name;
            }
        }
    }
    // Both ends were reached.
    EXPECT_GT(optimal, 0);
    EXPECT_GT(overflow, 0);
}

// The parallel rule: sequential sweep, switch, block pricing; same answer for 1 and 8 threads.
TEST(NetworkSimplex, ParallelRuleGoesThroughBothPhasesIndependentOfThreads)
{
    INSTANCE in = retiming_instance(600, 5, false);
    std::vector<std::string> lines;
    NS_RESULT first;
    for (int threads : {1, 8}) {
        NetworkSimplexSettings st;
        st.block_size = 7;
        st.sequential_pivot_limit = 10;
        st.threads = threads;
        lines.clear();
        st.log.sink = [&](const char *l) { lines.push_back(l); };
        NS8 ns(true, true, st);
        ns_load(ns, in);
        ns.reset(true);
        ASSERT_TRUE(ns.init());
        PivotStatistics stats;
        ASSERT_EQ(ns.run(5, "par", &stats), OPTIMAL);
        NS_RESULT r;
        r.status = OPTIMAL;
        ns_collect(ns, in.n, int(in.arcs.size()), r);
        expect_optimal_like_lemon(in, r, "threads " + std::to_string(threads));
        EXPECT_GT(stats.num_pivots, 10);
        EXPECT_EQ(stats.num_nodes, in.n);
        EXPECT_EQ(stats.num_arcs, int(in.arcs.size()));
        auto has = [&](const std::string &s) {
            for (const std::string &l : lines)
                if (l.find(s) != std::string::npos) return true;
            return false;
        };
        EXPECT_TRUE(has("par: Hit the sequential pivot limit of 10, switching to the parallel phase"));
        EXPECT_TRUE(has("par: First phase took "));
        EXPECT_TRUE(has("par: Switching to parallel mode"));
        EXPECT_TRUE(has("par: Number of pivots: "));
        if (threads == 1)
            first = r;
        else {
            EXPECT_EQ(r.flow, first.flow);
            EXPECT_EQ(r.pi, first.pi);
        }
    }
}

// An optimal start: no sequential pivot, the phase switch, every block priced once.
TEST(NetworkSimplex, ParallelRuleOnAnOptimalProblem)
{
    INSTANCE in = random_instance(20, 60, 3, 0, 5, 4, false);
    std::vector<std::string> lines;
    NetworkSimplexSettings st;
    st.block_size = 8;
    st.log.sink = [&](const char *l) { lines.push_back(l); };
    NS8 ns(true, true, st);
    ns_load(ns, in);
    ns.reset(true);
    ASSERT_TRUE(ns.init());
    EXPECT_EQ(ns.run(5, "opt"), OPTIMAL);
    EXPECT_EQ(ns.totalCost(), 0);
    for (const std::string &l : lines) EXPECT_EQ(l.find("Hit the sequential"), std::string::npos);
}

namespace {

// Small pricing blocks and a low sequential pivot limit, so that the kept-solver tests' small
// networks reach the block search and the parallel pivots.
NetworkSimplexSettings small_block_settings()
{
    NetworkSimplexSettings st;
    st.block_size = 50;
    st.sequential_pivot_limit = 30;
    return st;
}

// Loads the instance into the solver and solves it from scratch.
::testing::AssertionResult solve_first(NS8 &ns, const INSTANCE &in, bool parallel)
{
    ns_load(ns, in);
    ns.reset(parallel);
    if (!ns.init())
        return ::testing::AssertionFailure() << "init failed";
    if (ns.run(parallel ? 5 : 0, "first") != OPTIMAL)
        return ::testing::AssertionFailure() << "first solve not optimal";
    return ::testing::AssertionSuccess();
}

// Costs that make about a third of the bounded arcs saturate.
void make_some_arcs_saturate(INSTANCE &in, std::mt19937 &rng)
{
    for (ARC &a : in.arcs)
        if (a.cap != INF && rng() % 3 == 0) a.cost = -1 - int64_t(rng() % 3);
}

} // namespace

// A solved graph-less problem changed in every allowed way continues to a fresh solve's optimum.
TEST(NetworkSimplex, ContinueRunReachesTheOptimumOfAFreshSolve)
{
    for (bool parallel : {false, true}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            INSTANCE in = retiming_instance(120, seed, false);
            NS8 ns(true, true, small_block_settings());
            ASSERT_TRUE(solve_first(ns, in, parallel));

            std::vector<int64_t> pi_before;
            for (int u = 0; u < in.n; ++u) pi_before.push_back(ns.potential(u));
            ns.rebaseCosts(); // before appending, as the early retimer does
            for (int u = 0; u < in.n; ++u) EXPECT_EQ(ns.potential(u), 0);

            std::mt19937 rng(seed);
            // New soft constraints, some of them violated by the current potentials.
            int added = 0;
            const size_t first_new = in.arcs.size();
            for (int k = 0; k < 25; ++k) {
                int s = 1 + int(rng() % (in.n - 1)), t = 1 + int(rng() % (in.n - 1));
                if (s == t) continue;
                ++added;
                ARC a{s, t, int64_t(rng() % 3) - 2, int64_t(1 + rng() % 20)};
                int idx = ns.addNewArc(a.s, a.t, a.cost, a.cap);
                ASSERT_EQ(idx, int(in.arcs.size()));
                in.arcs.push_back(a);
            }
            EXPECT_EQ(ns.newArcNum(), added);
            // Capacity changes of old arcs.
            for (int k = 0; k < 15; ++k) {
                int i = int(rng() % ns.arcNum());
                if (in.arcs[i].cap == INF) continue;
                if (k % 2) {
                    in.arcs[i].cap = ns.setCapacity(i, in.arcs[i].cap / 2);
                } else if (ns.raiseCapacity(i, in.arcs[i].cap + 5)) {
                    in.arcs[i].cap += 5;
                }
            }

            PivotStatistics stats;
            ASSERT_EQ(ns.continueRun("cont", &stats, parallel), OPTIMAL);
            EXPECT_EQ(ns.newArcNum(), 0);
            NS_RESULT r;
            r.status = OPTIMAL;
            ns_collect(ns, in.n, int(in.arcs.size()), r);
            // Old arcs were rebased and new ones were not: in terms of the original costs the
            // potentials of the continued run add to the earlier ones, and a new arc's cost is
            // its cost minus the earlier potential difference.
            for (int u = 0; u < in.n; ++u) r.pi[u] += pi_before[u];
            for (size_t i = first_new; i < in.arcs.size(); ++i)
                in.arcs[i].cost -= pi_before[in.arcs[i].s] - pi_before[in.arcs[i].t];
            r.cost = cost_of(in, r.flow);
            expect_optimal_like_lemon(in, r, std::string(parallel ? "parallel" : "sequential") + " seed " +
                                                 std::to_string(seed));
        }
    }
}

// Continued runs in a row, the network growing between them and the pricing order switching
// between the out-arc and the mixed order: each keeps the basis the last one left and reaches a
// fresh solve's optimum.
TEST(NetworkSimplex, ContinuedRunsInARowKeepTheirBasisAsTheNetworkGrows)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        INSTANCE in = retiming_instance(120, seed, false);
        NS8 ns(true, true, small_block_settings());
        ASSERT_TRUE(solve_first(ns, in, seed % 2 == 0));
        std::mt19937 rng(seed);
        for (int round = 0; round < 4; ++round) {
            const bool parallel = (round + seed) % 2 == 0;
            for (int k = 0; k < 10 + 20 * round; ++k) {
                int s = 1 + int(rng() % (in.n - 1)), t = 1 + int(rng() % (in.n - 1));
                if (s == t) continue;
                ARC a{s, t, int64_t(rng() % 3) - 2, int64_t(1 + rng() % 20)};
                ASSERT_EQ(ns.addNewArc(a.s, a.t, a.cost, a.cap), int(in.arcs.size()));
                in.arcs.push_back(a);
            }
            for (int k = 0; k < 10; ++k) {
                int i = int(rng() % ns.inputArcNum());
                if (in.arcs[i].cap != INF && ns.raiseCapacity(i, in.arcs[i].cap + 3)) in.arcs[i].cap += 3;
            }
            const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);
            ASSERT_EQ(ns.continueRun("cont", nullptr, parallel), OPTIMAL) << what;
            NS_RESULT r;
            r.status = OPTIMAL;
            ns_collect(ns, in.n, int(in.arcs.size()), r);
            r.cost = cost_of(in, r.flow);
            expect_optimal_like_lemon(in, r, what);
            // Nothing changed since: the next continued run only proves the optimum.
            PivotStatistics stats;
            ASSERT_EQ(ns.continueRun("again", &stats, false), OPTIMAL) << what;
            EXPECT_EQ(stats.num_pivots, 1) << what;
            NS_RESULT again;
            again.status = OPTIMAL;
            ns_collect(ns, in.n, int(in.arcs.size()), again);
            EXPECT_EQ(again.flow, r.flow) << what;
        }
    }
}

TEST(NetworkSimplex, ContinueWithoutChangesFindsNothingToDo)
{
    INSTANCE in = retiming_instance(40, 2, false);
    NS8 ns(true, true);
    ns_load(ns, in);
    ns.reset();
    ASSERT_TRUE(ns.init());
    ASSERT_EQ(ns.run(0), OPTIMAL);
    int64_t cost = ns.totalCost();
    PivotStatistics stats;
    EXPECT_EQ(ns.continueRun("again", &stats, false), OPTIMAL);
    EXPECT_EQ(stats.num_pivots, 1);
    EXPECT_DOUBLE_EQ(stats.arcs_searched_per_pivot, double(in.arcs.size()));
    EXPECT_EQ(ns.totalCost(), cost);
}

// One unit circulates on a two-arc cycle: arc 0 (cost -1, capacity 5) sits at its capacity, arc 1
// (capacity 10) is the tree arc with flow 5.
TEST(NetworkSimplex, SetCapacityKeepsWhatTheFlowNeeds)
{
    NS8 ns(false, true);
    ns.addNode();
    ns.addNode();
    ns.addArc(0, 1, -1, 5);
    ns.addArc(1, 0, 0, 10);
    ns.reset();
    ASSERT_TRUE(ns.init());
    ASSERT_EQ(ns.run(0), OPTIMAL);
    ASSERT_EQ(ns.flow(1), 5);
    ASSERT_EQ(ns.arcState(1), NS8::STATE_TREE);
    ASSERT_EQ(ns.arcState(0), NS8::STATE_UPPER);
    EXPECT_EQ(ns.setCapacity(1, 3), 6);
    EXPECT_EQ(ns.setCapacity(1, 8), 8);
    EXPECT_EQ(ns.setCapacity(0, 3), 5);
    EXPECT_FALSE(ns.raiseCapacity(0, 9));
    EXPECT_EQ(ns.continueRun(), OPTIMAL);
    EXPECT_EQ(ns.totalCost(), -5);
}

// The same cycle: an arc at its capacity takes a new one exactly (the difference moves around its
// cycle), below and above its flow, and beyond what the cycle's tree arc can carry.
TEST(NetworkSimplex, SetCapacityExactMovesTheFlowOfAnArcAtItsCapacity)
{
    struct STEP
    {
        int64_t cap;
        bool taken;
        int64_t cost; // after the continued run
    };
    // 3: the flow goes down to 3 around the cycle; 8: the tree arc's room (10) is enough; 0: the
    // tree arc would reach 0 just as arc 0 does (a decrease a tree arc blocks is refused: only a
    // fresh solve takes it); INF: the tree arc blocks at 10 and leaves, arc 0 enters the tree.
    for (const STEP &s : {STEP{3, true, -3}, STEP{8, true, -8}, STEP{0, false, -5}, STEP{INF, true, -10}}) {
        NS8 ns(false, true);
        ns.addNode();
        ns.addNode();
        ns.addArc(0, 1, -1, 5);
        ns.addArc(1, 0, 0, 10);
        ns.reset();
        ASSERT_TRUE(ns.init());
        ASSERT_EQ(ns.run(0), OPTIMAL);
        ASSERT_EQ(ns.arcState(0), NS8::STATE_UPPER);
        EXPECT_EQ(ns.setCapacityExact(0, s.cap), s.taken) << s.cap;
        EXPECT_EQ(ns.arcCapacity(0), s.taken ? s.cap : 5);
        // A tree arc is never asked below its flow.
        if (ns.arcState(1) == NS8::STATE_TREE) {
            EXPECT_FALSE(ns.setCapacityExact(1, ns.flow(1) - 1)) << s.cap;
        }
        EXPECT_EQ(ns.continueRun(), OPTIMAL);
        EXPECT_EQ(ns.totalCost(), s.cost) << s.cap;
    }
    // Unbounded: both arcs of the cycle without limit.
    NS8 ns(false, true);
    ns.addNode();
    ns.addNode();
    ns.addArc(0, 1, -1, 5);
    ns.addArc(1, 0, 0, INF);
    ns.reset();
    ASSERT_TRUE(ns.init());
    ASSERT_EQ(ns.run(0), OPTIMAL);
    EXPECT_FALSE(ns.setCapacityExact(0, INF));
    EXPECT_EQ(ns.arcCapacity(0), 5);
    EXPECT_EQ(ns.continueRun(), OPTIMAL);
    EXPECT_EQ(ns.totalCost(), -5);
}

// On retiming-shaped networks: every capacity change a kept solver is asked for (arcs at their
// capacity raised, lowered, removed; others raised and lowered), then a continued run, reaches
// LEMON's optimum of the changed network.
TEST(NetworkSimplex, SetCapacityExactThenContinueReachesTheOptimumOfAFreshSolve)
{
    for (bool parallel : {false, true}) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            INSTANCE in = retiming_instance(120, seed, false);
            std::mt19937 rng(seed * 7 + 1);
            make_some_arcs_saturate(in, rng);
            NS8 ns(true, true, small_block_settings());
            ASSERT_TRUE(solve_first(ns, in, parallel));
            int at_upper = 0, upper_taken = 0;
            for (int i = 0; i < ns.arcNum(); ++i) {
                if (in.arcs[i].cap == INF) continue;
                const bool upper = ns.arcState(i) == NS8::STATE_UPPER;
                at_upper += upper;
                int64_t c;
                switch (rng() % 4) {
                case 0: c = in.arcs[i].cap + 1 + int64_t(rng() % 6); break;
                case 1: c = in.arcs[i].cap / 2; break;
                case 2: c = 0; break;
                default: c = rng() % 2 && in.arcs[i].cost >= 0 ? INF : in.arcs[i].cap; break;
                }
                if (ns.setCapacityExact(i, c)) {
                    in.arcs[i].cap = c;
                    upper_taken += upper;
                }
                EXPECT_EQ(ns.arcCapacity(i), in.arcs[i].cap);
            }
            EXPECT_GT(at_upper, 5) << seed;
            EXPECT_GT(upper_taken, at_upper / 2) << seed;
            ASSERT_EQ(ns.continueRun("cont", nullptr, parallel), OPTIMAL);
            NS_RESULT r;
            r.status = OPTIMAL;
            ns_collect(ns, in.n, int(in.arcs.size()), r);
            expect_optimal_like_lemon(in, r, std::string(parallel ? "parallel" : "sequential") + " seed " +
                                                 std::to_string(seed));
        }
    }
}

// Capacities lowered below the flow the arcs carry (tree arcs, arcs at their capacity whose
// difference a tree arc blocks, constraints removed: capacity 0) and re-priced arcs (the old arc
// drained to 0, a new one at the new cost): the drain keeps a feasible basis, and a continued
// run reaches LEMON's optimum of the changed network; a drain past its work limit says so.
TEST(NetworkSimplex, DrainCapacityThenContinueReachesTheOptimumOfAFreshSolve)
{
    int drained_tree_arcs = 0, refused_by_exact = 0;
    for (bool parallel : {false, true}) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            INSTANCE in = retiming_instance(120, seed, false);
            std::mt19937 rng(seed * 13 + 5);
            make_some_arcs_saturate(in, rng);
            NS8 ns(true, true, small_block_settings());
            ASSERT_TRUE(solve_first(ns, in, parallel));
            ns.resetDrainWork();
            const int m = ns.arcNum();
            for (int i = 0; i < m; ++i) {
                const int64_t f = ns.flow(i);
                if (in.arcs[i].cap == INF || f == 0 || rng() % 3 != 0) continue;
                const int64_t c = rng() % 2 ? 0 : f / 2;
                const bool tree = ns.arcState(i) == NS8::STATE_TREE;
                {
                    // What the one-step update refuses; a refused call changes nothing.
                    const int64_t before = ns.arcCapacity(i);
                    if (!ns.setCapacityExact(i, c)) {
                        ++refused_by_exact;
                        EXPECT_EQ(ns.arcCapacity(i), before);
                    }
                }
                ASSERT_TRUE(ns.drainCapacity(i, c, INT64_MAX)) << seed << " arc " << i;
                drained_tree_arcs += tree;
                in.arcs[i].cap = c;
                EXPECT_EQ(ns.arcCapacity(i), c);
                EXPECT_LE(ns.flow(i), c);
                if (rng() % 4 == 0 && c == 0) {
                    // Re-priced: the drained arc stays at capacity 0, a new arc takes its place.
                    ARC a = in.arcs[i];
                    a.cost = int64_t(rng() % 5) - 2;
                    a.cap = f;
                    ns.addNewArc(a.s, a.t, a.cost, a.cap);
                    in.arcs.push_back(a);
                }
            }
            EXPECT_GT(ns.drainWork(), 0);
            ASSERT_EQ(ns.continueRun("cont", nullptr, parallel), OPTIMAL);
            NS_RESULT r;
            r.status = OPTIMAL;
            ns_collect(ns, in.n, int(in.arcs.size()), r);
            expect_optimal_like_lemon(in, r, std::string(parallel ? "parallel" : "sequential") + " seed " +
                                                 std::to_string(seed));
        }
    }
    EXPECT_GT(drained_tree_arcs, 20);
    EXPECT_GT(refused_by_exact, 20);

    // A drain that must re-route through the tree with no work left refuses.
    INSTANCE in = retiming_instance(120, 3, false);
    for (size_t k = 0; k < in.arcs.size(); ++k)
        if (in.arcs[k].cap != INF && k % 3 == 0) in.arcs[k].cost = -2;
    NS8 ns(true, true);
    ns_load(ns, in);
    ns.reset();
    ASSERT_TRUE(ns.init());
    ASSERT_EQ(ns.run(0, "first"), OPTIMAL);
    int refused = 0;
    for (int i = 0; i < ns.arcNum() && refused == 0; ++i)
        if (ns.arcState(i) == NS8::STATE_TREE && ns.flow(i) > 0) refused += !ns.drainCapacity(i, 0, 0);
    EXPECT_EQ(refused, 1);
}

// Drains within a small work limit: the arc takes its new capacity exactly; the flow a drain that
// runs out has not moved goes over an overflow arc at its capacity, and the basis stays feasible.
// The continued run reaches LEMON's optimum of the network as the solver holds it, and the next
// continued run drops the arcs that can carry no flow (capacity 0 off the tree, overflow arcs
// without flow) and again reaches LEMON's optimum of what is left.
TEST(NetworkSimplex, DrainsWithinAWorkLimitContinueToTheOptimumOverOverflowArcs)
{
    int overflow = 0, dropped = 0, dropped_overflow = 0;
    for (bool parallel : {false, true}) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            INSTANCE in = retiming_instance(120, seed, false);
            std::mt19937 rng(seed * 17 + 3);
            make_some_arcs_saturate(in, rng);
            NS8 ns(true, false, small_block_settings());
            ASSERT_TRUE(solve_first(ns, in, parallel));
            ns.resetDrainWork();
            ns.setDropDeadArcs(true);
            const int m = ns.arcNum();
            for (int i = 0; i < m; ++i) {
                const int64_t f = ns.flow(i);
                if (in.arcs[i].cap == INF || f == 0 || rng() % 2 != 0) continue;
                const int64_t c = rng() % 2 ? 0 : f / 2;
                // A limit that the first drains reach: the later ones run out at once.
                ASSERT_EQ(ns.drainCapacityWithin(i, c, 400), c) << seed << " arc " << i;
                EXPECT_EQ(ns.arcCapacity(i), c);
                in.arcs[i].cap = c;
            }
            overflow += ns.overflowArcsAdded();
            for (int k = m; k < ns.inputArcNum(); ++k)
                in.arcs.push_back(ARC{ns.arcSource(k), ns.arcTarget(k), ns.arcCost(k), ns.arcCapacity(k)});
            std::vector<bool> is_overflow(in.arcs.size(), false);
            std::fill(is_overflow.begin() + m, is_overflow.end(), true);
            for (int run = 0; run < 2; ++run) {
                ASSERT_EQ(ns.continueRun("cont", nullptr, parallel), OPTIMAL);
                const std::vector<int> &remap = ns.arcRemap();
                if (!remap.empty()) {
                    std::vector<ARC> arcs;
                    std::vector<bool> kept_overflow;
                    for (size_t i = 0; i < in.arcs.size(); ++i) {
                        if (remap[i] >= 0) {
                            ASSERT_EQ(remap[i], int(arcs.size()));
                            arcs.push_back(in.arcs[i]);
                            kept_overflow.push_back(is_overflow[i]);
                        } else {
                            ++dropped;
                            dropped_overflow += is_overflow[i];
                            EXPECT_TRUE(in.arcs[i].cap == 0 || is_overflow[i]);
                        }
                    }
                    in.arcs = arcs;
                    is_overflow = kept_overflow;
                }
                ASSERT_EQ(ns.arcNum(), int(in.arcs.size()));
                NS_RESULT r;
                r.status = OPTIMAL;
                ns_collect(ns, in.n, int(in.arcs.size()), r);
                expect_optimal_like_lemon(in, r, std::string(parallel ? "parallel" : "sequential") + " seed " +
                                                     std::to_string(seed) + " run " + std::to_string(run));
            }
        }
    }
    EXPECT_GT(overflow, 20);
    EXPECT_GT(dropped, overflow);
    EXPECT_GT(dropped_overflow, 10);
}

// Drains on networks whose host node is a hub (more incident arcs than the searches walk): with
// the shortcuts (a hub's meet read from the other search's marks, potentials set from the tree
// after the drains) every drain leaves the flows, the tree and the potentials of the plain drains
// (every hub walked, the potentials moved at each tree change), counts the same work (so that the
// drain limit gives up alike), and the continued runs from the two take the same pivots to the
// same flows and potentials, LEMON's optimum. Counting the shortcuts' real work leaves the same
// basis and counts less, so that drains the plain count gives up on fit under the limit.
TEST(NetworkSimplex, DrainShortcutsLeaveTheBasisOfThePlainDrains)
{
    int64_t work_shortcuts = 0, work_plain = 0, work_real = 0;
    int drains = 0;
    for (bool parallel : {false, true}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            INSTANCE in = retiming_instance(1500, seed, false);
            std::mt19937 rng(seed * 29 + 3);
            make_some_arcs_saturate(in, rng);
            NetworkSimplexSettings plain_settings = small_block_settings();
            plain_settings.drain_shortcuts = false;
            NetworkSimplexSettings real_settings = small_block_settings();
            real_settings.drain_real_work = true;
            NS8 fast(true, true, small_block_settings()), plain(true, true, plain_settings),
                real(true, true, real_settings);
            ASSERT_TRUE(solve_first(fast, in, parallel));
            ASSERT_TRUE(solve_first(plain, in, parallel));
            ASSERT_TRUE(solve_first(real, in, parallel));
            fast.resetDrainWork();
            plain.resetDrainWork();
            real.resetDrainWork();
            const int m = fast.arcNum();
            for (int i = 0; i < m; ++i) {
                const int64_t f = fast.flow(i);
                ASSERT_EQ(plain.flow(i), f) << seed << " arc " << i;
                if (in.arcs[i].cap == INF || f == 0 || rng() % 4 != 0) continue;
                const int64_t c = rng() % 2 ? 0 : f / 2;
                const bool ok = fast.drainCapacity(i, c, INT64_MAX);
                ASSERT_EQ(plain.drainCapacity(i, c, INT64_MAX), ok) << seed << " arc " << i;
                ASSERT_EQ(real.drainCapacity(i, c, INT64_MAX), ok) << seed << " arc " << i;
                ASSERT_TRUE(ok) << seed << " arc " << i;
                in.arcs[i].cap = c;
                ++drains;
            }
            EXPECT_TRUE(fast.potentialsStale());
            ASSERT_TRUE(fast.settlePotentials());
            ASSERT_TRUE(real.settlePotentials());
            for (int i = 0; i < m; ++i) {
                ASSERT_EQ(fast.flow(i), plain.flow(i)) << seed << " arc " << i;
                ASSERT_EQ(fast.arcState(i), plain.arcState(i)) << seed << " arc " << i;
                ASSERT_EQ(real.arcState(i), plain.arcState(i)) << seed << " arc " << i;
            }
            for (int u = 0; u < in.n; ++u) {
                ASSERT_EQ(fast.potential(u), plain.potential(u)) << seed << " node " << u;
                ASSERT_EQ(real.potential(u), plain.potential(u)) << seed << " node " << u;
            }
            work_shortcuts += fast.drainWork();
            work_plain += plain.drainWork();
            work_real += real.drainWork();
            rtm_lemon::PivotStatistics fast_stats, plain_stats;
            ASSERT_EQ(fast.continueRun("cont", &fast_stats, parallel), OPTIMAL);
            ASSERT_EQ(plain.continueRun("cont", &plain_stats, parallel), OPTIMAL);
            EXPECT_EQ(fast_stats.num_pivots, plain_stats.num_pivots) << seed;
            EXPECT_GT(fast_stats.num_pivots, 0) << seed;
            for (int i = 0; i < m; ++i) ASSERT_EQ(fast.flow(i), plain.flow(i)) << seed << " arc " << i;
            for (int u = 0; u < in.n; ++u) ASSERT_EQ(fast.potential(u), plain.potential(u)) << seed << " node " << u;
            NS_RESULT r;
            r.status = OPTIMAL;
            ns_collect(fast, in.n, int(in.arcs.size()), r);
            expect_optimal_like_lemon(in, r, std::string(parallel ? "parallel" : "sequential") + " seed " +
                                                 std::to_string(seed));
            EXPECT_EQ(fast.totalCost(), plain.totalCost()) << seed;
        }
    }
    EXPECT_GT(drains, 400);
    EXPECT_EQ(work_shortcuts, work_plain);
    EXPECT_GT(work_plain, 0);
    EXPECT_GT(work_real, 0);
    EXPECT_LT(work_real, work_plain);
}

// Rule 0 with the positions past a short prefix priced in parallel chunks (2, 3 and 8 threads;
// waves of several chunks) against the plain scan on one thread, on retiming networks solved
// fresh and continued after drains and new arcs: the same pivots and positions priced, the same
// flows, states and potentials, the same cost, LEMON's optimum.
TEST(NetworkSimplex, ParallelFirstEligibleScanTakesThePivotsOfThePlainScan)
{
    struct OUTCOME
    {
        PivotStatistics fresh, continued;
        std::vector<int> states;
        NS_RESULT r;
    };
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        INSTANCE base = retiming_instance(1500, seed, false);
        std::mt19937 base_rng(seed * 7 + 1);
        make_some_arcs_saturate(base, base_rng);
        auto solve = [&](bool parallel_scan, int threads) {
            INSTANCE in = base;
            NetworkSimplexSettings st;
            st.parallel_first_eligible = parallel_scan;
            st.threads = threads;
            st.first_eligible_prefix = 8; // chunks of 16 positions
            NS8 ns(true, true, st);
            OUTCOME o;
            ns_load(ns, in);
            ns.reset();
            EXPECT_TRUE(ns.init());
            EXPECT_EQ(ns.run(0, "first", &o.fresh), OPTIMAL);
            std::mt19937 rng(seed);
            const int m = ns.arcNum();
            for (int i = 0; i < m; ++i) {
                const int64_t f = ns.flow(i);
                if (in.arcs[i].cap == INF || f == 0 || rng() % 4 != 0) continue;
                const int64_t c = rng() % 2 ? 0 : f / 2;
                EXPECT_TRUE(ns.drainCapacity(i, c, INT64_MAX)) << seed << " arc " << i;
                in.arcs[i].cap = c;
            }
            for (int k = 0; k < 40; ++k) {
                ARC a{1 + int(rng() % (in.n - 1)), 1 + int(rng() % (in.n - 1)), -1 - int64_t(rng() % 2), 1};
                if (a.s == a.t) continue;
                ns.addNewArc(a.s, a.t, a.cost, a.cap);
                in.arcs.push_back(a);
            }
            EXPECT_EQ(ns.continueRun("cont", &o.continued), OPTIMAL);
            for (int i = 0; i < int(in.arcs.size()); ++i) o.states.push_back(ns.arcState(i));
            o.r.status = OPTIMAL;
            ns_collect(ns, in.n, int(in.arcs.size()), o.r);
            expect_optimal_like_lemon(in, o.r, "seed " + std::to_string(seed));
            return o;
        };
        const OUTCOME plain = solve(false, 1);
        // The scans go well past the prefix on average, into the chunks.
        EXPECT_GT(plain.fresh.arcs_searched_per_pivot, 16.0) << seed;
        EXPECT_GT(plain.continued.arcs_searched_per_pivot, 16.0) << seed;
        EXPECT_GT(plain.continued.num_pivots, 0) << seed;
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads");
            const OUTCOME par = solve(true, threads);
            for (const auto &[a, b] : {std::pair{&par.fresh, &plain.fresh}, {&par.continued, &plain.continued}}) {
                EXPECT_EQ(a->num_pivots, b->num_pivots);
                EXPECT_EQ(a->arcs_searched_per_pivot, b->arcs_searched_per_pivot);
            }
            EXPECT_EQ(par.states, plain.states);
            EXPECT_EQ(par.r.flow, plain.r.flow);
            EXPECT_EQ(par.r.pi, plain.r.pi);
            EXPECT_EQ(par.r.cost, plain.r.cost);
        }
    }
}

// Rule 5 with its node-by-node sweep priced as a cyclic scan, past a short prefix in parallel
// chunks (2, 3 and 8 threads), and the blocks after a current block without an eligible arc
// priced in one call, against the plain sweep and block-by-block pricing on the same threads: the
// same pivots and positions priced in the sweep and after the switch to block pricing, the same
// flows, states and potentials, LEMON's optimum.
TEST(NetworkSimplex, ParallelSweepAndBlocksTakeThePivotsOfThePlainPricing)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        INSTANCE in = retiming_instance(1500, seed, false);
        std::mt19937 rng(seed * 7 + 1);
        make_some_arcs_saturate(in, rng);
        for (int sequential_limit : {1 << 30, 200}) {
            auto solve = [&](bool parallel, int threads, PivotStatistics &stats) {
                NetworkSimplexSettings st;
                st.parallel_sweep = parallel;
                st.parallel_block_rest = parallel;
                st.threads = threads;
                st.first_eligible_prefix = 8; // chunks of 16 positions
                st.sequential_pivot_limit = sequential_limit;
                st.block_size = 64;
                NS8 ns(true, true, st);
                ns_load(ns, in);
                ns.reset(true);
                EXPECT_TRUE(ns.init());
                EXPECT_EQ(ns.run(5, "par", &stats), OPTIMAL);
                NS_RESULT r;
                r.status = OPTIMAL;
                ns_collect(ns, in.n, int(in.arcs.size()), r);
                std::vector<int> states;
                for (int i = 0; i < int(in.arcs.size()); ++i) states.push_back(ns.arcState(i));
                return std::pair{r, states};
            };
            for (int threads : {2, 3, 8}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads, limit " +
                             std::to_string(sequential_limit));
                PivotStatistics plain_stats, par_stats;
                const auto [plain, plain_states] = solve(false, threads, plain_stats);
                const auto [par, par_states] = solve(true, threads, par_stats);
                // The sweeps go well past the prefix on average, into the chunks.
                EXPECT_GT(plain_stats.arcs_searched_per_pivot, 16.0);
                EXPECT_GT(plain_stats.num_pivots, 200);
                EXPECT_EQ(par_stats.num_pivots, plain_stats.num_pivots);
                EXPECT_EQ(par_stats.arcs_searched_per_pivot, plain_stats.arcs_searched_per_pivot);
                EXPECT_EQ(par_states, plain_states);
                EXPECT_EQ(par.flow, plain.flow);
                EXPECT_EQ(par.pi, plain.pi);
                EXPECT_EQ(par.cost, plain.cost);
                expect_optimal_like_lemon(in, plain, "plain sweep");
            }
        }
    }
}

// Pivot limit and the overflow guard.
TEST(NetworkSimplex, LimitsReturnTheirCodes)
{
    INSTANCE in = retiming_instance(200, 4, false);
    {
        NS8 ns(true, false);
        ns_load(ns, in);
        ns.reset();
        ASSERT_TRUE(ns.init());
        EXPECT_EQ(ns.run(0, "lim", nullptr, true, 3), PIVOT_LIMIT);
    }
    {
        NetworkSimplexSettings st;
        st.block_size = 20;
        st.sequential_pivot_limit = 2;
        st.datatype_check_threshold = 2;
        NS8 ns(true, false, st);
        ns_load(ns, in);
        ns.reset(true);
        ASSERT_TRUE(ns.init());
        EXPECT_EQ(ns.run(5, "lim", nullptr, true, 5), PIVOT_LIMIT);
    }
    // A cycle of ten arcs of cost 12 closed by an arc of cost -127: the tree holds the chain, so
    // potentials lie up to 120 and more from the host. The guard at every pivot stops it with a
    // bound of 100; the 16-bit solver without the guard solves it.
    INSTANCE chain;
    chain.n = 11;
    for (int i = 0; i < 10; ++i) chain.arcs.push_back({i, i + 1, 12, 1});
    chain.arcs.push_back({10, 0, -127, 1});
    NetworkSimplexSettings st;
    st.datatype_check_threshold = 1;
    st.overflow_cost_bound = 100;
    EXPECT_EQ(ns_graphless<int8_t>(chain, 0, true, st, true).status, POTENTIAL_OVERFLOW);
    expect_optimal_like_lemon(chain, ns_graphless<int16_t>(chain, 0, true, st, false), "chain int16");
    expect_optimal_like_lemon(chain, ns_graphless<int8_t>(chain, 0, true, NetworkSimplexSettings(), true),
                              "chain int8 default bound");
}

// Narrow widths never answer with wrapped costs or potentials.
TEST(NetworkSimplex, NarrowWidthsReportOverflowInsteadOfAWrongAnswer)
{
    // A supply routed along twenty arcs of cost 12: potentials 240 apart do not fit 8 bits.
    INSTANCE chain;
    chain.n = 21;
    for (int i = 0; i < 20; ++i) chain.arcs.push_back({i, i + 1, 12, 1});
    chain.supply.assign(21, 0);
    chain.supply[0] = 1;
    chain.supply[20] = -1;
    for (int rule = 0; rule <= 4; ++rule) {
        EXPECT_EQ(ns_graph<int8_t>(chain, rule).status, POTENTIAL_OVERFLOW) << rule;
        expect_optimal_like_lemon(chain, ns_graph<int16_t>(chain, rule), "chain int16");
    }
    // The same in the parallel rule's second phase: a negative cycle of 25 arcs of cost -12 holds
    // potentials at least 288 apart.
    INSTANCE ring;
    ring.n = 26;
    for (int i = 0; i < 25; ++i) ring.arcs.push_back({i, i + 1, -12, 1});
    ring.arcs.push_back({25, 0, 0, 1});
    NetworkSimplexSettings par;
    par.sequential_pivot_limit = 1;
    par.block_size = 4;
    EXPECT_EQ(ns_graphless<int8_t>(ring, 5, true, par).status, POTENTIAL_OVERFLOW);
    expect_optimal_like_lemon(ring, ns_graphless<int16_t>(ring, 5, true, par), "ring int16");

    // A cost that does not fit the width.
    INSTANCE wide;
    wide.n = 2;
    wide.arcs = {{0, 1, 200, 3}, {1, 0, -250, 3}};
    EXPECT_EQ(ns_graphless<int8_t>(wide, 0).status, POTENTIAL_OVERFLOW);
    EXPECT_EQ(ns_graph<int8_t>(wide, 1).status, POTENTIAL_OVERFLOW);
    EXPECT_EQ(ns_graph<int16_t>(wide, 1).status, OPTIMAL);
    wide.arcs[1].cost = -(int64_t(1) << 61);
    EXPECT_EQ(ns_graph<int64_t>(wide, 0).status, POTENTIAL_OVERFLOW);

    // Rebasing a solved problem into costs that leave the width: arc 1 (cost -100) is the tree
    // arc of the circulation, so arc 0 (cost 100, same ends) gets reduced cost 200.
    NS8 ns(true, true);
    for (int i = 0; i < 2; ++i) ns.addNode();
    ns.addArc(0, 1, 100, 1);
    ns.addArc(0, 1, -100, 2);
    ns.addArc(1, 0, 0, 1);
    ns.reset();
    ASSERT_TRUE(ns.init());
    ASSERT_EQ(ns.run(0), OPTIMAL);
    ASSERT_EQ(ns.arcState(1), NS8::STATE_TREE);
    ns.rebaseCosts();
    EXPECT_EQ(ns.continueRun(), POTENTIAL_OVERFLOW);
}

TEST(NetworkSimplex, EdgeCases)
{
    NS8 none(true, true);
    none.reset();
    EXPECT_FALSE(none.init());

    NS8 isolated(true, true);
    for (int i = 0; i < 4; ++i) isolated.addNode();
    isolated.reset();
    ASSERT_TRUE(isolated.init());
    EXPECT_EQ(isolated.run(0), OPTIMAL);
    EXPECT_EQ(isolated.run(6), INFEASIBLE);

    INSTANCE in = random_instance(8, 30, 1, 0, 5, 3, false);
    NS8 ns(true, true);
    ns_load(ns, in);
    ns.reset();
    ASSERT_TRUE(ns.init());
    PivotStatistics stats;
    EXPECT_EQ(ns.run(0, "none", &stats), OPTIMAL);
    EXPECT_EQ(stats.num_pivots, 1);
    EXPECT_DOUBLE_EQ(stats.arcs_searched_per_pivot, 30.0);
}

TEST(NetworkSimplex, InternalErrors)
{
    INSTANCE in = retiming_instance(30, 1, false);
    {
        NS8 ns(true, true);
        ns_load(ns, in);
        ns.reset(true);
        ASSERT_TRUE(ns.init());
        ns.hostNode(3);
        try {
            ns.run(5);
            FAIL() << "no internal error";
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_EQ(e.condition(), "_host_node == 0");
        }
    }
    {
        NS8 ns(true, true);
        ns.addNode();
        ns.addNode();
        ns.addArc(0, 1, 5, INF);
        ns.addArc(1, 0, -5, 1);
        ns.reset();
        ASSERT_TRUE(ns.init());
        ASSERT_EQ(ns.run(0), OPTIMAL);
        ns.rebaseCosts();
        EXPECT_EQ(ns.continueRun(), OPTIMAL);
    }
    {
        // An unbounded arc of negative cost cannot be rebased.
        NS8 ns(true, true);
        ns.addNode();
        ns.addNode();
        ns.addArc(0, 1, -1, INF);
        ns.reset();
        try {
            ns.rebaseCosts();
            FAIL() << "no internal error";
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_EQ(e.condition(), "!(_original_cost[i] < 0 && _upper[i] == INF)");
        }
    }
    {
        NS8 ns(true, true);
        ns.addNode();
        ns.addNode();
        ns.addArc(5, 0, 1, 1);
        ns.addArc(1, 0, 1, 1);
        ns.addArc(0, 1, 1, 1);
        try {
            ns.reset(true);
            FAIL() << "no internal error";
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_EQ(e.condition(), "cnt == _arc_num");
        }
    }
}
