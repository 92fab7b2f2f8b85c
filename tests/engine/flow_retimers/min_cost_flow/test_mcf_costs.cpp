// The min-cost-flow retimer's cost model: which constraints take part, the price of one unit of
// violation of each kind (the hold cost of far-failing paths in 64 bits), the setup cost and its
// threshold and the bound under which it is 0 without the power (on real retimes too), the cost
// accounting (saturating where a hard price meets a violation) and the histograms; the arcs a
// problem gets.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/rtm_cfg.h"
#include "flow_retimers/rtm_min_cost_flow_network.h"
#include "tests/engine/flow_retimers/min_cost_flow/mcf_fixture.h"
#include "tests/tools/retime/retime_run.h"

using namespace flowret_test;

namespace {

// Host 0; nodes 1 -> 2 -> 3 with one register on 1 -> 2 (capacity 3); all in super clock transfer 0.
PROBLEM chain()
{
    return build_problem(4, {{1, 2, 1, 3, 0}, {2, 3, 0, 1, 0}}, {0, 0, 0});
}

RBF_EDGE *insert(RTM_CONSTRAINT_GRAPH &cg, RBF_EDGE record, bool relaxed)
{
    if (relaxed)
        record.relax_weight();
    return cg.insert_edge_record(record);
}

} // namespace

class McfCosts : public MCF_TEST
{
protected:
    void SetUp() override { adopt(chain()); }
};

TEST_F(McfCosts, HoldPricesGrowWithTheRegistersOfWireDelayTheyNeed)
{
    auto hold = [&](int32_t slack, int32_t e1 = 0, int32_t e2 = 1) {
        return insert(cg(), RBF_EDGE::make_hold(3, 1, 0, slack, e1, e2, 0, RBF_EDGE::DYNAMIC_HOLD), true);
    };
    const RBF_EDGE *met = hold(120), *zero = hold(0), *far = hold(-401), *self = hold(-401, 1, 1);
    // A path that fails by 10 microseconds needs 50000 steps of 200 ps: n(n+1)/2 is past 32 bits.
    const RBF_EDGE *very_far = hold(-10000000);
    const RBF_EDGE *bad = hold(-(1 << 30) - 5);
    RTM_CFG::RTM_FLOW_RETIMER_SELF_HOLD_COST_SCALE_FACTOR.set_value(2);
    auto r = retimer();
    EXPECT_EQ(r->get_arc_capacity(*met), 64);
    EXPECT_EQ(r->get_arc_capacity(*zero), 64);
    EXPECT_EQ(r->get_arc_capacity(*far), 64 * 6);
    EXPECT_EQ(r->get_arc_capacity(*self), 32 * 6);
    EXPECT_NEAR(static_cast<double>(r->get_arc_capacity(*very_far)), 64.0 * 50000.0 * 50001.0 / 2.0, 1e5);
    // A slack outside the range is a soft check: the base price alone.
    EXPECT_EQ(r->get_arc_capacity(*bad), 64);
}

TEST_F(McfCosts, PricesOfTheOtherKinds)
{
    RBF_EDGE *basic = insert(cg(), RBF_EDGE(1, 3, 2, 0, -1, RBF_EDGE::BASIC), true);
    RBF_EDGE *tied = insert(cg(), RBF_EDGE(3, 1, 2, 0, -1, RBF_EDGE::TIED), true);
    RBF_EDGE *hard = insert(cg(), RBF_EDGE(3, 2, -1, -1, -1, RBF_EDGE::TIED), false);
    RBF_EDGE *setup =
        insert(cg(), RBF_EDGE::make_setup(1, 3, -1, RTM_SLACK(-500, 1000), 0, 1, 0, RBF_EDGE::SETUP), false);
    auto r = retimer();
    EXPECT_EQ(r->get_arc_capacity(*basic), 16);
    EXPECT_EQ(r->get_arc_capacity(*tied), 64);
    EXPECT_EQ(r->get_arc_capacity(*hard), INT64_MAX);
    EXPECT_EQ(r->get_arc_capacity(*setup), INT64_MAX);
    // Under cost scaling a hard constraint that the current solution violates gets a finite price.
    RETIMER_ARGS cs;
    cs.use_cost_scaling = true;
    auto rc = retimer(cs);
    EXPECT_EQ(rc->get_arc_capacity(*hard), 16777216);
    EXPECT_EQ(rc->get_arc_capacity(*setup), 1048576);
    current()[2] = -1; // the tie 3 -> 2 of weight -1 is met now, the setup edge still fails
    EXPECT_EQ(rc->get_arc_capacity(*hard), INT64_MAX);
}

TEST_F(McfCosts, WhichConstraintsTakePart)
{
    // Super clock transfer 0 at a target of -0.3 of its period.
    const RTM_SLACK target(-300, 1000);
    RBF_EDGE *meets =
        insert(cg(), RBF_EDGE::make_setup(1, 3, 0, RTM_SLACK(-300, 1000), 0, 1, 0, RBF_EDGE::SETUP), false);
    RBF_EDGE *fails =
        insert(cg(), RBF_EDGE::make_setup(1, 3, -1, RTM_SLACK(-301, 1000), 0, 1, 0, RBF_EDGE::HEURISTIC_SETUP), false);
    RBF_EDGE *global =
        insert(cg(), RBF_EDGE::make_setup(1, 2, 1, RTM_SLACK(900, 1000), 0, 1, -1, RBF_EDGE::SETUP), false);
    RBF_EDGE *relaxed_hold = insert(cg(), RBF_EDGE::make_hold(3, 1, 0, -10, 0, 1, 0, RBF_EDGE::STATIC_HOLD), true);
    RBF_EDGE *disabled = insert(cg(), RBF_EDGE(1, 3, 5, 0, -1, RBF_EDGE::DISABLED), false);
    RETIMER_ARGS a;
    a.targets = RTM_SLACK_VEC(1, target);
    a.minimize_hold_cost = false;
    auto r = retimer(a);
    EXPECT_FALSE(r->include_in_flow(*meets));
    EXPECT_TRUE(r->include_in_flow(*fails));
    EXPECT_TRUE(r->include_in_flow(*global)); // no super clock transfer: never met by a target
    EXPECT_FALSE(r->include_in_flow(*relaxed_hold));
    EXPECT_FALSE(r->include_in_flow(*disabled));
    // A costed super clock transfer keeps its met setup constraints at the setup price.
    a.minimize_setup_cost = true;
    a.minimize_hold_cost = true;
    a.costed.resize(1, true);
    auto rs = retimer(a);
    EXPECT_TRUE(rs->is_relaxed_setup_constraint(*meets));
    EXPECT_TRUE(rs->include_in_flow(*meets));
    EXPECT_EQ(rs->get_arc_capacity(*meets), 16);
    EXPECT_FALSE(rs->is_relaxed_setup_constraint(*fails));
    EXPECT_TRUE(rs->include_in_flow(*relaxed_hold));
}

TEST(McfSetupCost, FallsFromTheScaleToZeroAboveTheTarget)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(-0.3, -0.3, 14, 16), 16);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(-0.5, -0.3, 14, 16), 16);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(0.8, -0.3, 14, 16), 0);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(0.2, 0.0, 2, 100), 64); // (1 - 0.2)^2 squared exactly
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(0.5, 0.0, 3, 16), 2);   // 16 / 8
    // The threshold for a target is where the cost has just rounded to 0.
    for (double x : {-0.5, -0.1, 0.0, 0.3}) {
        const double t = RTM_MIN_COST_FLOW_RETIMER::slack_ratio_to_threshold(x, 14, 16);
        EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(t + 0.01, x, 14, 16), 0) << x;
        EXPECT_GT(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(t - 0.01, x, 14, 16), 0) << x;
    }
    // Normalised ratios: a target of 1 leaves nothing to normalise by; the cost is the scale at
    // the target and 0 above it (never a division by zero).
    RTM_CFG::RTM_MINIMIZE_SETUP_COST_USE_NORMALIZED_SR.set_value(true);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(1.0, 1.0, 14, 16), 16);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(1.2, 1.0, 14, 16), 0);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(0.9, 1.0, 14, 16), 16);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(0.25, 0.5, 2, 16), 16);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(0.75, 0.5, 2, 16), 4); // (1 - 0.5)^2
}

// Below setup_cost_zero_bound the cost is 0 without the power: the same cost as the power gives
// for the default exponent and scale (14, 16), those of high-performance effort (24, 640 and
// 44, 256) and others, over a grid of the whole
// range and close around the bound and around the true root of 0.5 / c, where the cost turns 1.
TEST(McfSetupCost, TheBoundUnderWhichTheCostIsZeroGivesTheCostOfThePower)
{
    struct SCALE
    {
        int32_t p, c;
    };
    for (const SCALE s : {SCALE{44, 256}, SCALE{24, 640}, SCALE{14, 16}, SCALE{3, 16}, SCALE{3, 1}, SCALE{60, 100000}}) {
        SCOPED_TRACE("p " + std::to_string(s.p) + " c " + std::to_string(s.c));
        const double bound = RTM_MIN_COST_FLOW_RETIMER::setup_cost_zero_bound(s.p, s.c);
        const double root = std::pow(0.5 / s.c, 1.0 / s.p);
        ASSERT_LT(bound, root);
        ASSERT_GT(bound, root * (1.0 - 2e-6)); // close under the root: most zero costs take no power
        std::vector<double> fractions;
        for (int i = 0; i <= 10000; ++i)
            fractions.push_back(i / 10000.0);
        for (int j = -200; j <= 200; ++j) {
            fractions.push_back(bound * (1.0 + j * 1e-15));
            fractions.push_back(bound * (1.0 + j * 1e-9));
            fractions.push_back(root * (1.0 + j * 1e-12));
            fractions.push_back(root * (1.0 + j * 1e-7));
        }
        int below = 0, ones = 0;
        for (const double f : fractions) {
            const double e = 1.0 - f; // against a target of 0: the fraction is 1 - e
            const int32_t with_power = RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(e, 0.0, s.p, s.c);
            ASSERT_EQ(RTM_MIN_COST_FLOW_RETIMER::compute_setup_cost(e, 0.0, s.p, s.c, bound), with_power) << f;
            below += 1.0 - e < bound;
            ones += with_power == 1;
        }
        EXPECT_GT(below, 3000); // the grid under the bound and the probes around it
        EXPECT_GT(ones, 0); // the probes reach past the root
    }
    // Exponents under 3 and scales under 1 have no bound.
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::setup_cost_zero_bound(2, 16), -1.0);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::setup_cost_zero_bound(0, 16), -1.0);
    EXPECT_EQ(RTM_MIN_COST_FLOW_RETIMER::setup_cost_zero_bound(14, 0), -1.0);
}

// Retimes of fitted benchmarks under default delays (their setup costs take every fraction) with
// every cost under the bound computed with the power as well (a difference stops the run with an
// internal error), and the summary of a retime that takes the power always is the same.
TEST(McfSetupCost, RetimesOfBenchmarksGiveTheCostsOfThePower)
{
    VEXEL_REQUIRE_BENCHMARKS();
    // The summary without its seconds and the run's times.
    std::function<void(nlohmann::json &)> drop_seconds = [&](nlohmann::json &j) {
        if (!j.is_object() && !j.is_array())
            return;
        if (j.is_object())
            for (auto it = j.begin(); it != j.end();)
                it = it.key().find("seconds") != std::string::npos || it.key() == "time" ? j.erase(it) : std::next(it);
        for (nlohmann::json &v : j)
            drop_seconds(v);
    };
    for (const char *design : {"ecc", "diffeq", "s1196"}) {
        SCOPED_TRACE(design);
        std::vector<nlohmann::json> summaries;
        for (const char *how : {"verify", "off"}) {
            const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
                vexel_test::scratch_dir(), {"retime", (vexel_test::benchmarks_dir() / (std::string(design) + ".blif")).string(),
                                            "--json", "--quiet", "-ini", "put_max_threads=1", "-ini",
                                            std::string("rtm_setup_cost_zero_bound=") + how});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("Internal Error"), std::string::npos) << r.err;
            summaries.push_back(nlohmann::json::parse(r.out));
            drop_seconds(summaries.back());
        }
        EXPECT_TRUE(summaries[0]["netlist_changed"].get<bool>()) << "no register moved";
        EXPECT_EQ(summaries[0].dump(1), summaries[1].dump(1));
    }
}

TEST(McfHistogram, BinsAndText)
{
    RTM_FLOW_HISTOGRAM h;
    h.add(0);
    h.add(24);
    EXPECT_EQ(h.to_string(), "bin_start:count= 0:2");
    h.add(2474);
    EXPECT_EQ(h.counts()[98], 1);
    h.add(2475);
    h.add(1000000);
    EXPECT_EQ(h.counts()[99], 2);
    const std::string s = h.to_string();
    EXPECT_EQ(s.substr(0, 22), "bin_start:count= 0:2 2");
    EXPECT_NE(s.find(" 2450:1 ovf:2"), std::string::npos) << s;
}

TEST_F(McfCosts, AccountingCountsViolationsByKindAndSaturates)
{
    RTM_CFG::RTM_BASE_NUM_REG_PER_NODE.set_value(2);
    // The ceiling of 1 -> 2 (capacity 3, one register): weight 2 over node 2 -> node 1.
    const RBF_EDGE *arch = cg().find_edge_any_weight(2, 1, RBF_EDGE::ARCHITECTURAL, -1);
    ASSERT_NE(arch, nullptr);
    // A strict setup constraint r(1) - r(3) <= 0 and a hard (unrelaxed) hold constraint
    // r(1) - r(2) <= 0, whose price is unbounded.
    insert(cg(), RBF_EDGE::make_setup(3, 1, 0, RTM_SLACK(-500, 1000), 0, 1, 0, RBF_EDGE::SETUP), false);
    insert(cg(), RBF_EDGE::make_hold(2, 1, 0, -50, 0, 0, 0, RBF_EDGE::STATIC_HOLD), false);
    RETIMER_ARGS a;
    a.targets = RTM_SLACK_VEC(1, RTM_SLACK(-100, 1000));
    auto r = retimer(a);
    EXPECT_EQ(r->get_architectural_relaxation(*arch), 1);
    // Registers 1 -> 2 go from 1 to 3: the ceiling's retimed weight is 0, one below the
    // relaxation; the setup and the hold constraint fail by 2.
    current()[1] = 2;
    r->compute_costs();
    EXPECT_EQ(r->m_arch_violations, 1);
    EXPECT_EQ(r->m_arch_cost_total, 128);
    EXPECT_EQ(r->m_strict_setup_violations, 1);
    EXPECT_EQ(r->m_strict_setup_cost_total, 1048576);
    EXPECT_EQ(r->m_unrelaxed_violations, 2);
    EXPECT_EQ(r->m_hold_violations, 2);
    EXPECT_EQ(r->m_num_hold_constraints, 1);
    EXPECT_EQ(r->m_hold_cost_total, INT64_MAX);
    EXPECT_EQ(r->m_all_hold_cost_total, INT64_MAX);
    EXPECT_EQ(r->m_total_cost, INT64_MAX);
    EXPECT_EQ(r->m_num_register_moves, 2);
    EXPECT_EQ(r->m_register_area, 3);
    EXPECT_EQ(r->m_num_constraints, 2 + 2 + 2);
    // Weight -2: three below the relaxation.
    current()[1] = 4;
    r->compute_costs();
    EXPECT_EQ(r->m_arch_violations, 3);
    EXPECT_EQ(r->m_arch_cost_total, 3 * 128);
}

TEST_F(McfCosts, SmallCostsOnlyWhileEveryMagnitudeStaysBelow127)
{
    auto r = retimer();
    r->report_costs("test");
    EXPECT_TRUE(r->use_small_costs());
    current()[2] = 127;
    current()[3] = 127;
    current()[1] = 127;
    r->report_costs("test");
    EXPECT_FALSE(r->use_small_costs());
}

TEST_F(McfCosts, ArcsOfAProblem)
{
    RTM_CFG::RTM_BASE_NUM_REG_PER_NODE.set_value(2);
    auto r = retimer();
    RTM_MIN_COST_FLOW_PROBLEM problem(4, 20, false, 0, "test");
    r->init_flow_problem(problem);
    // Floors (2), the ceiling of the 3-register site with its relaxation and area arcs (3), the
    // ceiling of the 1-register site with its area arc (2), two move arcs per node but the host (6).
    EXPECT_EQ(problem.arc_count(), 2u + 3u + 2u + 6u);
    EXPECT_EQ(r->m_num_constraint_arcs, 4);
    // The three arcs of the ceiling 2 -> 1: weight 2, relaxation 1, capacity 3.
    std::vector<std::pair<int64_t, int64_t>> arcs;
    for (lemon::SmartDigraph::ArcIt a(problem.m_graph); a != lemon::INVALID; ++a)
        if (problem.m_graph.id(problem.m_graph.source(a)) == 2 && problem.m_graph.id(problem.m_graph.target(a)) == 1)
            arcs.push_back({problem.m_costs[a], problem.m_capacities[a]});
    ASSERT_EQ(arcs.size(), 3u);
    std::sort(arcs.begin(), arcs.end());
    typedef std::pair<int64_t, int64_t> ARC;
    EXPECT_EQ(arcs[0], ARC(-1, 16)); // area: minus the registers left
    EXPECT_EQ(arcs[1], ARC(1, 128));
    EXPECT_EQ(arcs[2], ARC(2, INT64_MAX));
}

TEST(McfNodeMap, DenseNetworkIdsOnlyForSmallSuperClockTransfers)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    DEVICE_GUARD device;
    for (const int in_sct : {108, 109}) {
        // 999 nodes besides the host; the host belongs to both super clock transfers: 109 or 110
        // of 1000 nodes in super clock transfer 0.
        std::vector<int> node_sct(999, 1);
        for (int i = 0; i < in_sct; ++i)
            node_sct[static_cast<size_t>(i) * 9] = 0;
        PROBLEM p = build_problem(1000, {{1, 10, 1, 2, 0}}, node_sct);
        std::unique_ptr<RTM_DOMAIN_MGR> dm = std::move(p.domain_mgr);
        auto fs = make_flow_state(p);
        RTM_RETIMING_SOLUTION current(*fs->m_dual_graph);
        uint64_t counter = 0;
        RTM_MIN_COST_FLOW_RETIMER r(current, *fs->m_cumulative_solution, RTM_SLACK_VEC(2, RTM_SLACK(0, 1)),
                                    ZTL_BOOL_VECTOR(), *fs->m_constraint_graph, dm.get(), false, false, false, 0,
                                    &counter, *fs, false, true, false, 1, false, nullptr);
        RTM_MIN_COST_FLOW_PROBLEM problem(1000, 10, false, 0, "test");
        r.add_network_nodes(problem);
        const size_t n = fs->m_constraint_graph->get_rdg_nodes_of_super_ct(0).size();
        ASSERT_EQ(n, static_cast<size_t>(in_sct) + 1);
        EXPECT_EQ(r.m_use_node_map, n * 100 / 1000 <= 10) << n;
        EXPECT_EQ(problem.node_count(), r.m_use_node_map ? n : 1000u);
        if (r.m_use_node_map) {
            // The node list's order: the host first, then node 1.
            EXPECT_EQ(r.get_network_node_id_of_dual_node_id(0), 0);
            EXPECT_EQ(r.get_network_node_id_of_dual_node_id(1), 1);
            EXPECT_EQ(r.get_dual_node_id_of_network_node_id(2), 10);
        }
    }
}

TEST(McfScopeWalk, InEdgeIdOrderTheEdgesOfTheScopesIterator)
{
    // 60 nodes besides the host in super clock transfers 0-2 and none (-1), edges between any two
    // of them and from the host: each scope's walk in id order visits the iterator's edges.
    vexel_test::RTM_OPTION_SNAPSHOT options;
    DEVICE_GUARD device;
    std::vector<int> node_sct(60);
    for (size_t i = 0; i < node_sct.size(); ++i)
        node_sct[i] = static_cast<int>(i % 4) - 1;
    std::vector<EDGE_SPEC> edges;
    uint32_t x = 12345;
    for (int i = 0; i < 400; ++i) {
        x = x * 1103515245u + 12345u;
        const uint32_t src = (x >> 8) % 61, dst = (x >> 20) % 61;
        edges.push_back({i % 25 == 0 ? 0u : src, dst, 1, 4, 0});
    }
    PROBLEM p = build_problem(61, edges, node_sct);
    std::unique_ptr<RTM_DOMAIN_MGR> dm = std::move(p.domain_mgr);
    auto fs = make_flow_state(p);
    RTM_RETIMING_SOLUTION current(*fs->m_dual_graph);
    uint64_t counter = 0;
    for (const int sct : {0, 1, 2, static_cast<int>(RBF_EDGE::ALL_CLOCK_TRANSFERS)}) {
        RTM_MIN_COST_FLOW_RETIMER r(current, *fs->m_cumulative_solution, RTM_SLACK_VEC(3, RTM_SLACK(0, 1)),
                                    ZTL_BOOL_VECTOR(), *fs->m_constraint_graph, dm.get(), false, false, false, sct,
                                    &counter, *fs, false, true, false, 1, false, nullptr);
        std::vector<int32_t> by_iterator, by_id;
        r.for_each_scope_constraint_edge([&](const RBF_EDGE &e) { by_iterator.push_back(e.get_id()); });
        r.for_each_scope_constraint_edge_by_id([&](const RBF_EDGE &e) { by_id.push_back(e.get_id()); });
        EXPECT_TRUE(std::is_sorted(by_id.begin(), by_id.end())) << sct;
        std::sort(by_iterator.begin(), by_iterator.end());
        EXPECT_EQ(by_id, by_iterator) << sct;
        EXPECT_FALSE(by_id.empty()) << sct;
    }
}

TEST(McfScopeWalk, TalliesAndPricesOnThreadsAreTheCallingThreadsWalks)
{
    // 2,000 nodes in super clock transfers 0 and 1, 30,000 connections with ceilings and setup and
    // hold constraints between them, registers moved at random. The accounting over blocks of
    // edges on the scheduler's threads (the default) against one walk on the calling thread (the
    // walk taken when every setup cost is checked against its power); and the network's walk with
    // the capacities read ahead on the threads against the iterator's walk pricing every edge.
    vexel_test::RTM_OPTION_SNAPSHOT options;
    DEVICE_GUARD device;
    const uint32_t nodes = 2001;
    std::vector<int> node_sct(nodes - 1);
    for (size_t i = 0; i < node_sct.size(); ++i)
        node_sct[i] = static_cast<int>(i % 2);
    uint32_t x = 777;
    auto next = [&x](uint32_t m) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % m;
    };
    std::vector<EDGE_SPEC> edges;
    for (int i = 0; i < 30000; ++i)
        edges.push_back({1 + next(nodes - 1), 1 + next(nodes - 1), 4, 6, 0});
    PROBLEM p = build_problem(nodes, edges, node_sct);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t s = 1 + next(nodes - 1), d = 1 + next(nodes - 1);
        const int sct = static_cast<int>(next(2));
        if (i % 2 == 0)
            p.cg->insert_edge_record(RBF_EDGE::make_setup(s, d, static_cast<int32_t>(next(3)) - 1,
                                                          RTM_SLACK(static_cast<int32_t>(next(800)) - 400, 1000), 0,
                                                          1, sct, RBF_EDGE::SETUP));
        else {
            RBF_EDGE hold = RBF_EDGE::make_hold(s, d, static_cast<int32_t>(next(3)) - 1,
                                                -static_cast<int32_t>(next(300)), 0, 1, sct, RBF_EDGE::STATIC_HOLD);
            if (i % 3 == 0)
                hold.relax_weight();
            p.cg->insert_edge_record(hold);
        }
    }
    std::unique_ptr<RTM_DOMAIN_MGR> dm = std::move(p.domain_mgr);
    auto fs = make_flow_state(p);
    RTM_RETIMING_SOLUTION current(*fs->m_dual_graph);
    for (uint32_t v = 1; v < nodes; ++v)
        current[v] = static_cast<int>(next(5)) - 2;
    uint64_t counter = 0;
    ZTL_BOOL_VECTOR costed;
    costed.resize(2, true);
    for (const int sct : {0, 1, static_cast<int>(RBF_EDGE::ALL_CLOCK_TRANSFERS)}) {
        RTM_MIN_COST_FLOW_RETIMER r(current, *fs->m_cumulative_solution, RTM_SLACK_VEC(2, RTM_SLACK(-100, 1000)),
                                    costed, *fs->m_constraint_graph, dm.get(), true, true, true, sct, &counter, *fs,
                                    false, true, false, 1, false, nullptr);
        auto stats = [&r]() {
            r.compute_costs();
            return std::vector<int64_t>{r.m_arch_violations, r.m_arch_cost_total, r.m_relaxed_setup_violations,
                                        r.m_relaxed_setup_cost_total, r.m_num_relaxed_setup_constraints,
                                        r.m_num_strict_setup_constraints, r.m_hold_violations, r.m_hold_cost_total,
                                        r.m_all_hold_violations, r.m_all_hold_cost_total, r.m_num_hold_constraints,
                                        r.m_non_hold_relaxed_violations, r.m_unrelaxed_violations,
                                        r.m_strict_setup_violations, r.m_strict_setup_cost_total,
                                        r.m_num_constraints, r.m_max_abs_r, r.m_total_cost};
        };
        const std::vector<int64_t> in_blocks = stats();
        const std::vector<int> all_hold = r.m_all_hold_histogram.counts(), violated = r.m_violated_hold_histogram.counts();
        using WALK = std::vector<std::pair<int32_t, int64_t>>;
        auto priced_walk = [&r](bool &ahead) {
            WALK w;
            ahead = true;
            r.for_each_scope_constraint_edge_priced([&](const RBF_EDGE &e, const int64_t *capacity) {
                ahead = ahead && capacity != nullptr;
                w.emplace_back(e.get_id(), capacity != nullptr ? *capacity : r.flow_capacity(e));
            });
            return w;
        };
        WALK by_iterator;
        r.for_each_scope_constraint_edge([&](const RBF_EDGE &e) { by_iterator.emplace_back(e.get_id(), r.flow_capacity(e)); });
        bool ahead = false;
        EXPECT_EQ(priced_walk(ahead), by_iterator) << sct;
        EXPECT_TRUE(ahead) << sct;
        std::set<int64_t> capacities;
        for (const auto &[id, k] : by_iterator)
            capacities.insert(k);
        EXPECT_GT(capacities.size(), 3u) << sct; // out of the flow, relaxed setups and holds, unrelaxed
        EXPECT_EQ(capacities.count(0), 1u) << sct;
        // Without the setup cost a setup constraint that meets its target stays out of the flow
        // though it has a capacity.
        r.m_minimize_setup_cost = false;
        WALK strict;
        r.for_each_scope_constraint_edge([&](const RBF_EDGE &e) { strict.emplace_back(e.get_id(), r.flow_capacity(e)); });
        EXPECT_EQ(priced_walk(ahead), strict) << sct;
        EXPECT_TRUE(ahead) << sct;
        EXPECT_NE(strict, by_iterator) << sct;
        r.m_minimize_setup_cost = true;
        r.m_check_setup_cost_zero_bound = true;
        EXPECT_EQ(priced_walk(ahead), by_iterator) << sct;
        EXPECT_FALSE(ahead) << sct;
        EXPECT_EQ(stats(), in_blocks) << sct;
        EXPECT_EQ(r.m_all_hold_histogram.counts(), all_hold) << sct;
        EXPECT_EQ(r.m_violated_hold_histogram.counts(), violated) << sct;
        EXPECT_GT(in_blocks[15], 10000) << sct;                         // constraints in the flow
        EXPECT_GT(in_blocks[0] * in_blocks[6] * in_blocks[13], 0) << sct; // violations of each kind
    }
}
