// The prediction's min-cost-flow refinement: the solve checked against LEMON's network simplex on
// random difference-constraint networks (every pivot rule, the repair passes, timing cost, skew
// bounds, 64-bit costs, the cost-scaling fallback), and the min-cost-flow stage of continuous
// retiming on fitted designs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include "prediction/rtm_racad_mcf_solve.h"
#include "tests/support/test_support.h"

namespace {

struct NETWORK
{
    uint32_t n = 0; // the host is node n - 1
    std::vector<RTM_RACAD_MCF_EDGE> edges;
    std::vector<int32_t> r_bf;
    uint32_t host() const { return n - 1; }
};

// Random constraints that a random solution meets (with slack 0 on about a third of them), some
// of them tighter weights with a timing cost, some not kept.
NETWORK random_network(unsigned seed, uint32_t n, uint32_t m, int32_t spread, bool timing, bool unkept)
{
    std::mt19937 rng(seed);
    NETWORK net;
    net.n = n;
    std::vector<int32_t> p(n);
    for (auto &v : p)
        v = static_cast<int32_t>(rng() % (2 * spread + 1)) - spread;
    p[n - 1] = 0;
    net.r_bf = p;
    for (uint32_t k = 0; k < m; ++k) {
        RTM_RACAD_MCF_EDGE e;
        e.m_src = rng() % n;
        e.m_dst = rng() % n;
        if (e.m_src == e.m_dst)
            continue;
        const int32_t slack = rng() % 3 == 0 ? 0 : static_cast<int32_t>(rng() % 40);
        e.m_weight = p[e.m_dst] - p[e.m_src] + slack;
        if (timing && rng() % 3 == 0) {
            e.m_has_timing_arc = true;
            e.m_timing_weight = e.m_weight - 1 - static_cast<int32_t>(rng() % 10);
        }
        e.m_kept = !(unkept && rng() % 5 == 0);
        net.edges.push_back(e);
    }
    return net;
}

// LEMON's optimum of the same circulation (its cost is minus our objective) and whether LEMON's
// own potentials give a solution of that objective.
int64_t lemon_objective(const NETWORK &net, int64_t setup_cost, bool skew_bounds)
{
    using G = lemon::SmartDigraph;
    G g;
    std::vector<G::Node> nodes;
    for (uint32_t v = 0; v < net.n; ++v)
        nodes.push_back(g.addNode());
    G::ArcMap<int64_t> cost(g), cap(g);
    const int64_t inf = std::numeric_limits<int64_t>::max();
    std::vector<uint8_t> used(net.n, 0);
    auto arc = [&](uint32_t a, uint32_t b, int64_t c, int64_t u) {
        const G::Arc x = g.addArc(nodes[a], nodes[b]);
        cost[x] = c;
        cap[x] = u;
    };
    for (const auto &e : net.edges) {
        if (!e.m_kept)
            continue;
        used[e.m_src] = used[e.m_dst] = 1;
        arc(e.m_src, e.m_dst, e.m_weight, inf);
        if (e.m_has_timing_arc && e.m_timing_weight != e.m_weight)
            arc(e.m_src, e.m_dst, e.m_timing_weight, setup_cost);
    }
    for (uint32_t v = 0; v + 1 < net.n; ++v) {
        if (!used[v])
            continue;
        arc(v, net.host(), 0, 1);
        arc(net.host(), v, 0, 1);
        if (skew_bounds && net.r_bf[v] > 0)
            arc(net.host(), v, net.r_bf[v], inf);
        if (skew_bounds && net.r_bf[v] < 0)
            arc(v, net.host(), -int64_t(net.r_bf[v]), inf);
    }
    using LEMON_NS = lemon::NetworkSimplex<G, int64_t, int64_t>;
    LEMON_NS ns(g);
    ns.costMap(cost).upperMap(cap);
    EXPECT_EQ(ns.run(), LEMON_NS::OPTIMAL);
    std::vector<int32_t> r(net.n, 0);
    for (uint32_t v = 0; v < net.n; ++v)
        r[v] = static_cast<int32_t>(ns.potential(nodes[v]) - ns.potential(nodes[net.host()]));
    const int64_t optimum = -ns.totalCost();
    for (uint32_t v = 0; v < net.n; ++v)
        if (!used[v])
            r[v] = 0;
    EXPECT_EQ(rtm_racad_mcf_objective(net.n, net.host(), net.edges, r, setup_cost), optimum);
    return optimum;
}

void expect_meets_kept_constraints(const NETWORK &net, const std::vector<int32_t> &r)
{
    ASSERT_EQ(r.size(), net.n);
    EXPECT_EQ(r[net.host()], 0);
    for (const auto &e : net.edges) {
        if (e.m_kept) {
            EXPECT_LE(int64_t(r[e.m_dst]) - r[e.m_src], e.m_weight);
        }
    }
}

// Every pivot rule, with and without the unrelaxed-arc limit (threshold 1 leaves every hard arc
// to the repair passes), timing cost, skew bounds and unkept edges: the objective equals LEMON's
// optimum and the result meets every kept constraint.
TEST(RacadMinCostFlow, MatchesLemonOnRandomNetworks)
{
    struct CASE
    {
        int rule;
        int64_t threshold;
        bool timing, bounds, unkept;
    };
    const CASE cases[] = {{0, 999000000, false, false, false}, {1, 999000000, true, false, true},
                          {2, 999000000, false, true, false},  {3, 999000000, true, true, true},
                          {4, 999000000, false, false, true},  {5, 999000000, true, false, false},
                          {0, 1, false, false, false},         {0, 1, true, true, true},
                          {5, 40, false, false, true}};
    int repaired = 0;
    for (const CASE &c : cases) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("rule " + std::to_string(c.rule) + " threshold " + std::to_string(c.threshold) + " seed " +
                         std::to_string(seed));
            const NETWORK net = random_network(seed * 7919 + static_cast<unsigned>(c.rule), 20 + 15 * seed,
                                               60 + 50 * seed, 200, c.timing, c.unkept);
            RTM_RACAD_MCF_SETTINGS s;
            s.m_pivot_rule = c.rule;
            s.m_arc_threshold = c.threshold;
            s.m_constrain_skew_bounds = c.bounds;
            s.m_block_size = 16; // several blocks for the parallel pricing
            const RTM_RACAD_MCF_OUTCOME out = rtm_racad_solve_min_cost_flow(net.n, net.host(), net.edges, net.r_bf, s);
            ASSERT_EQ(out.m_code, RTM_RACAD_MCF_OUTCOME::OPTIMAL);
            expect_meets_kept_constraints(net, out.m_r);
            EXPECT_EQ(out.m_objective, lemon_objective(net, s.m_setup_cost, c.bounds));
            EXPECT_FALSE(out.m_wide_costs);
            if (c.bounds)
                for (uint32_t v = 0; v < net.n; ++v) {
                    if (net.r_bf[v] > 0) {
                        EXPECT_LE(out.m_r[v], net.r_bf[v]);
                    }
                    if (net.r_bf[v] < 0) {
                        EXPECT_GE(out.m_r[v], net.r_bf[v]);
                    }
                }
            if (c.threshold == 1) {
                EXPECT_EQ(out.m_skipped_arcs, static_cast<int>(std::count_if(net.edges.begin(), net.edges.end(),
                                                                             [](const auto &e) { return e.m_kept; })));
            }
            repaired += out.m_repair_passes > 0;
        }
    }
    EXPECT_GT(repaired, 0); // the repair passes ran
}

// Edges that are not kept never join the network, not even as repair arcs when the result
// violates them: here the optimum (all zero) breaks the unkept edge, and the solve still ends
// optimal without a repair pass.
TEST(RacadMinCostFlow, UnkeptEdgesAreNeverRepaired)
{
    NETWORK net;
    net.n = 3;
    net.r_bf = {5, 0, 0};
    net.edges = {{2, 0, 10, 0, false, true}, {1, 0, 7, 0, false, true}, {0, 1, -5, 0, false, false}};
    for (int64_t threshold : {int64_t(999000000), int64_t(1)}) {
        RTM_RACAD_MCF_SETTINGS s;
        s.m_arc_threshold = threshold;
        const RTM_RACAD_MCF_OUTCOME out = rtm_racad_solve_min_cost_flow(net.n, net.host(), net.edges, net.r_bf, s);
        ASSERT_EQ(out.m_code, RTM_RACAD_MCF_OUTCOME::OPTIMAL);
        EXPECT_EQ(out.m_r, (std::vector<int32_t>{0, 0, 0}));
        EXPECT_EQ(out.m_repair_passes, 0);
    }
}

// Costs or potentials beyond 16 bits are solved with 64-bit costs, with LEMON's optimum.
TEST(RacadMinCostFlow, BeyondSixteenBitsSolvesWide)
{
    // A weight that does not fit 16 bits.
    NETWORK wide;
    wide.n = 3;
    wide.r_bf = {-40000, -20000, 0};
    wide.edges = {{2, 0, -40000, 0, false, true}, {0, 1, 20000, 0, false, true}};
    // Weights that fit, but a chain of them takes the potentials past 16 bits.
    NETWORK chain;
    chain.n = 4;
    chain.r_bf = {-30000, -60000, -90000, 0};
    chain.edges = {{3, 0, -30000, 0, false, true}, {0, 1, -30000, 0, false, true}, {1, 2, -30000, 0, false, true}};
    for (const NETWORK *net : {&wide, &chain}) {
        for (int rule : {0, 5}) {
            RTM_RACAD_MCF_SETTINGS s;
            s.m_pivot_rule = rule;
            const RTM_RACAD_MCF_OUTCOME out =
                rtm_racad_solve_min_cost_flow(net->n, net->host(), net->edges, net->r_bf, s);
            ASSERT_EQ(out.m_code, RTM_RACAD_MCF_OUTCOME::OPTIMAL);
            EXPECT_TRUE(out.m_wide_costs);
            EXPECT_EQ(out.m_r, net->r_bf); // the only solution with the least skew here
            EXPECT_EQ(out.m_objective, lemon_objective(*net, s.m_setup_cost, false));
        }
    }
}

// A simplex stopped by its pivot limit hands the problem to cost scaling, which reaches the same
// optimum.
TEST(RacadMinCostFlow, PivotLimitFallsBackToCostScaling)
{
    for (unsigned seed : {3u, 11u}) {
        for (bool timing : {false, true}) {
            const NETWORK net = random_network(seed, 60, 300, 300, timing, true);
            RTM_RACAD_MCF_SETTINGS s;
            s.m_pivot_limit = 1;
            const RTM_RACAD_MCF_OUTCOME out = rtm_racad_solve_min_cost_flow(net.n, net.host(), net.edges, net.r_bf, s);
            ASSERT_EQ(out.m_code, RTM_RACAD_MCF_OUTCOME::OPTIMAL);
            EXPECT_TRUE(out.m_cost_scaling);
            expect_meets_kept_constraints(net, out.m_r);
            EXPECT_EQ(out.m_objective, lemon_objective(net, s.m_setup_cost, false));
        }
    }
}

TEST(RacadMinCostFlow, InputErrors)
{
    NETWORK net;
    net.n = 3;
    net.r_bf = {0, 0, 1};
    net.edges = {{2, 0, 10, 0, false, true}};
    const RTM_RACAD_MCF_SETTINGS s;
    EXPECT_INTERNAL_ERROR([&] { rtm_racad_solve_min_cost_flow(net.n, net.host(), net.edges, net.r_bf, s); },
                          "solution->get_r(m_constraint_graph->get_host_node_id()) == 0");
    net.r_bf = {20, 0, 0};
    EXPECT_INTERNAL_ERROR([&] { rtm_racad_solve_min_cost_flow(net.n, net.host(), net.edges, net.r_bf, s); },
                          "BF solution MCF received does not satisfy the constraint 0");
    // All zero and every constraint met: nothing moves.
    net.r_bf = {0, 0, 0};
    net.edges.push_back({0, 1, 0, 0, false, true});
    const RTM_RACAD_MCF_OUTCOME out = rtm_racad_solve_min_cost_flow(net.n, net.host(), net.edges, net.r_bf, s);
    ASSERT_EQ(out.m_code, RTM_RACAD_MCF_OUTCOME::OPTIMAL);
    EXPECT_EQ(out.m_r, net.r_bf);
}

} // namespace
