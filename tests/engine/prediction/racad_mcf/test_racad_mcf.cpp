// The prediction's min-cost-flow refinement: the solve checked against LEMON's network simplex on
// random difference-constraint networks (every pivot rule, the repair passes, timing cost, skew
// bounds, 64-bit costs, the cost-scaling fallback), and the min-cost-flow stage of continuous
// retiming on fitted designs (and the option defaults a call that rebuilds runs it under).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_constants.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_mcf.h"
#include "prediction/rtm_racad_mcf_solve.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "solver/rtm_bf_solver_tdb.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

namespace {

using prediction_test::edge_slacks;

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

// Slack vectors with different enabled sets are simply not equal; rtm_racad_choose_mcf_entry
// keeps the earlier of equal sums, caps values at 100, counts only status 1, and with one counted
// transfer and an exit option wants a gain above 10.
TEST(RacadMinCostFlow, AdjustmentHistoryHelpers)
{
    RTM_SLACK_VEC a(2, RTM_SLACK{50, 1000}), b(2, RTM_SLACK{50, 1000});
    EXPECT_TRUE(rtm_racad_same_slacks(a, b));
    b.set_ct_enabled(1, false);
    EXPECT_FALSE(rtm_racad_same_slacks(a, b));
    EXPECT_FALSE(rtm_racad_same_slacks(a, RTM_SLACK_VEC(3, RTM_SLACK{50, 1000})));
    b.set_ct_enabled(1, true);
    b[1].m_value = 51;
    EXPECT_FALSE(rtm_racad_same_slacks(a, b));

    auto vec = [](int32_t x, int32_t y) {
        RTM_SLACK_VEC v(2, RTM_SLACK{0, 1000});
        v[0].m_value = x;
        v[1].m_value = y;
        return v;
    };
    const std::vector<uint8_t> both{MCF_ADJ_COUNTED, MCF_ADJ_COUNTED};
    const std::vector<uint8_t> first{MCF_ADJ_COUNTED, MCF_ADJ_SATISFIED};
    EXPECT_EQ(rtm_racad_choose_mcf_entry({vec(10, 20), vec(20, 10)}, both, false), 0);    // tie
    EXPECT_EQ(rtm_racad_choose_mcf_entry({vec(10, 20), vec(20, 11)}, both, false), 1);
    EXPECT_EQ(rtm_racad_choose_mcf_entry({vec(100, 90), vec(500, 91)}, both, false), 1); // 190 vs 191
    EXPECT_EQ(rtm_racad_choose_mcf_entry({vec(100, 90), vec(500, 90)}, both, false), 0);
    EXPECT_EQ(rtm_racad_choose_mcf_entry({vec(10, 0), vec(20, -500)}, first, false), 1); // status 2 ignored
    EXPECT_EQ(rtm_racad_choose_mcf_entry({vec(10, 0), vec(20, 0)}, first, true), 0);     // gain 10 is not enough
    EXPECT_EQ(rtm_racad_choose_mcf_entry({vec(10, 0), vec(21, 0)}, first, true), 1);
}

const char *s_sdc_10 = "create_clock -name clk -period 0.010 [get_ports clk]\n";

class RacadMcfOnDesigns : public ::testing::Test
{
protected:
    // 10 ps clocks over 1000 ps LUTs: the requirement floor is taken down to them (as in
    // prediction_test::RACAD_CALL_TEST).
    RacadMcfOnDesigns() { cfg_set_value("RTM_MIN_ALLOWABLE_REQUIREMENT", "1"); }
    prediction_test::SAVED_CALL_COUNTERS m_counters;
    vexel_test::SCOPED_INI_VALUES m_ini;
};

// The networks of fitted benchmarks: the prediction's graph at the targets its search found, with
// the Bellman-Ford solution of those targets. The refinement reaches LEMON's optimum with every
// pivot rule, with the repair passes (threshold 1) and with the timing cost, never ends with more
// total skew than the Bellman-Ford solution, and meets every kept constraint.
TEST_F(RacadMcfOnDesigns, BenchmarkNetworksMatchLemon)
{
    const auto designs = vexel_test::benchmark_designs(20000);
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
    int checked = 0;
    for (const auto &blif : designs) {
        SCOPED_TRACE(blif.string());
        vexel_test::FITTED_DESIGN b;
        b.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(vexel_test::FITTED_DESIGN::ROUTES).analyse_sdc_file();
        if (::testing::Test::HasFatalFailure())
            return;
        RTM_RACAD_RETIMING_PREDICTION p(b.facade.get(), false, false);
        p.set_tdb_netlist_for_call(b.tdb);
        p.perform_retiming_prediction();
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        const RTM_SLACK_VEC targets = p.get_final_targets();
        if (p.get_constraint_graph() == nullptr || targets.size() == 0)
            continue;
        RTM_TDB_CG_ADAPTER *g = const_cast<RTM_TDB_CG_ADAPTER *>(&prediction_test::unflipped_graph(p));
        g->load_all_sct(targets);
        RTM_RETIMING_SOLUTION bf(g->get_host_node_id(), g->get_node_count());
        ASSERT_TRUE(rtm_bf_solve_tdb(*g, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, bf));
        NETWORK net;
        net.n = g->get_node_count();
        ASSERT_EQ(net.host(), g->get_host_node_id());
        for (uint32_t v = 0; v < net.n; ++v)
            net.r_bf.push_back(bf[v]);
        for (bool timing : {false, true}) {
            net.edges = rtm_racad_mcf_edges(*g, targets, timing, 10, nullptr);
            const int64_t bf_objective = rtm_racad_mcf_objective(net.n, net.host(), net.edges, net.r_bf, 16);
            const int64_t optimum = lemon_objective(net, 16, false);
            for (int rule : {0, 3, 5}) {
                for (int64_t threshold : {int64_t(999000000), int64_t(1)}) {
                    SCOPED_TRACE("rule " + std::to_string(rule) + " threshold " + std::to_string(threshold));
                    RTM_RACAD_MCF_SETTINGS s;
                    s.m_pivot_rule = rule;
                    s.m_arc_threshold = threshold;
                    const RTM_RACAD_MCF_OUTCOME out =
                        rtm_racad_solve_min_cost_flow(net.n, net.host(), net.edges, net.r_bf, s);
                    ASSERT_EQ(out.m_code, RTM_RACAD_MCF_OUTCOME::OPTIMAL);
                    expect_meets_kept_constraints(net, out.m_r);
                    EXPECT_EQ(out.m_objective, optimum);
                    EXPECT_LE(out.m_objective, bf_objective);
                }
            }
        }
        g->clear_all_sct_skip_edge_cache();
        if (++checked == 6)
            break;
    }
    EXPECT_GT(checked, 0);
}

// The stage in continuous retiming: only router calls in min-cost-flow mode run it (with the
// slack-allocation option only the first router call); it leaves the netlist's skew bookkeeping
// whole (removing the skews restores every slack), and the applied solution carries no more total
// skew than the same call's Bellman-Ford solution would at the chosen targets.
TEST_F(RacadMcfOnDesigns, StageRunsInRouterCallsOfMinCostFlowMode)
{
    struct CASE
    {
        const char *option;
        const char *adjustments;
        bool second_router_call_runs;
    };
    const CASE cases[] = {{"RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "5", false},
                          {"RTM_RACAD_RUN_MCF_RACAD_SOLVER", "5", true},
                          {"RTM_RACAD_RUN_MCF_RACAD_SOLVER", "0", true}};
    std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs(12000);
    if (designs.size() > 3)
        designs.resize(3);
    designs.insert(designs.begin(), std::filesystem::path()); // the small loop
    int ran = 0, adjusted = 0;
    for (const CASE &c : cases) {
        for (const auto &blif : designs) {
            SCOPED_TRACE(std::string(c.option) + " adjustments " + c.adjustments + " " + blif.string());
            vexel_test::SCOPED_INI_VALUES ini;
            cfg_set_value(c.option, "1");
            cfg_set_value("RTM_RACAD_NUMBER_OF_ADJUSTMENTS", c.adjustments);
            vexel_test::FITTED_DESIGN d;
            if (blif.empty())
                d.import_text(prediction_test::s_unbalanced_loop).fit(DEV_FAMILY_FM, true)
                    .annotate(vexel_test::FITTED_DESIGN::ROUTES).analyse(s_sdc_10);
            else
                d.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(vexel_test::FITTED_DESIGN::ROUTES)
                    .analyse_sdc_file();
            ASSERT_FALSE(HasFatalFailure());
            const std::vector<int32_t> before = edge_slacks(*d.tdb);
            s_racad_router_call_count = 0;
            RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
            p.set_tdb_netlist_for_call(d.tdb);
            p.perform_retiming_prediction(); // placer call
            EXPECT_FALSE(p.get_last_mcf_stage().m_ran);
            p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
            for (int router_call = 1; router_call <= 2; ++router_call) {
                p.load_options(true);
                p.perform_retiming_prediction();
                const RACAD_MCF_STAGE st = p.get_last_mcf_stage();
                const bool expect_run = router_call == 1 || c.second_router_call_runs;
                const RTM_SLACK_VEC targets = p.get_final_targets();
                bool any_target = false;
                for (uint32_t i = 0; i < targets.size(); ++i)
                    any_target = any_target || targets.is_ct_enabled(i);
                if (!any_target) {
                    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
                    continue;
                }
                EXPECT_EQ(st.m_ran, expect_run) << "router call " << router_call;
                if (st.m_ran) {
                    ++ran;
                    adjusted += st.m_adjustments;
                    EXPECT_GE(st.m_refinements, 1);
                    EXPECT_GE(st.m_chosen_entry, 0);
                    EXPECT_LE(st.m_chosen_entry, st.m_adjustments);
                    if (std::string(c.adjustments) == "0") {
                        EXPECT_EQ(st.m_adjustments, 0);
                        EXPECT_EQ(st.m_chosen_entry, 0);
                    }
                    RTM_TDB_CG_ADAPTER *g = const_cast<RTM_TDB_CG_ADAPTER *>(p.get_constraint_graph());
                    RTM_RETIMING_SOLUTION bf(g->get_host_node_id(), g->get_node_count());
                    g->load_all_sct(targets);
                    if (!g->is_flipped() && rtm_bf_solve_tdb(*g, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, bf)) {
                        EXPECT_LE(st.m_sum_abs_skew, bf.sum_abs());
                    }
                    g->clear_all_sct_skip_edge_cache();
                }
                p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
                EXPECT_EQ(edge_slacks(*d.tdb), before);
            }
        }
    }
    EXPECT_GT(ran, 0);
    EXPECT_GT(adjusted, 0);
}

// A call that makes its restriction data anew does so under the prediction's own option defaults,
// whatever engine object set them last: here another object of the ND family, whose default
// leaves out the min-cost-flow stage that the FM family's first router call runs.
TEST_F(RacadMcfOnDesigns, RebuildRunsUnderThePredictionsOwnDefaults)
{
    vexel_test::FITTED_DESIGN d;
    d.import_text(prediction_test::s_unbalanced_loop).fit(DEV_FAMILY_FM, true)
        .annotate(vexel_test::FITTED_DESIGN::ROUTES).analyse(s_sdc_10);
    ASSERT_FALSE(HasFatalFailure());
    rtm_cfg_refresh_all();
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    p.perform_retiming_prediction(); // the placer's call
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    d.facade->set_device_family_enum(CMP_DEVICE_FAMILY_ND);
    {
        const RTM_RACAD_RETIMING_PREDICTION other(d.facade.get(), false, false);
    }
    d.facade->set_device_family_enum(CMP_DEVICE_FAMILY_FM);
    ASSERT_FALSE(RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION);
    p.load_options(true);
    p.perform_retiming_prediction(); // the first router call makes its restriction data anew
    EXPECT_TRUE(RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION);
    EXPECT_TRUE(p.get_last_mcf_stage().m_ran);
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
}

} // namespace
