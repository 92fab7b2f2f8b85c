// The prediction's rules on its own dual graph and don't-touch manager (registers with a minimum
// next to don't-touch registers, the user's implied restrictions), the edges its skip analysis
// keeps out of the constraint graph, and its flip solve, on fitted designs through the
// prediction's rule order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/rtm_cfg.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/support/cfg/cfg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_misc.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "solver/rtm_retiming_solution.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

const char *s_sdc_two_clocks = "create_clock -name clka -period 0.010 [get_ports clka]\n"
                               "create_clock -name clkb -period 0.007 [get_ports clkb]\n";

class RacadDualGraph : public prediction_test::RACAD_CALL_TEST
{
};

std::string text(const RTM_SLACK_VEC &v)
{
    std::string s;
    for (uint32_t i = 0; i < v.size(); ++i)
        s += (v.is_ct_enabled(i) ? v[i].to_string() : std::string("off")) + " ";
    return s;
}

std::set<uint32_t> sorted(const std::unordered_set<uint32_t> &s) { return {s.begin(), s.end()}; }

} // namespace

// Registers with a minimum next to don't-touch registers, on the benchmarks and the two-clock
// synchronizer: the parallel-loaded search and the serial one (with a depth that does not bind)
// find the same registers in both directions; with the default options only the downstream set
// is filled and its registers are don't touch with reason 2; with the advance option they stay
// free for the query and are held one way in the graph; the targets are ordered: rule on <=
// advance <= rule off.
TEST_F(RacadDualGraph, MinRegistersNextToDontTouch)
{
    std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs(20000);
    designs.insert(designs.begin(), std::filesystem::path("sync"));
    designs.insert(designs.begin(), std::filesystem::path("ctsrc"));
    int with_finds = 0;
    for (const auto &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN d;
        const bool own = !blif.has_parent_path();
        if (own)
            d.import_text(blif == "sync" ? prediction_test::s_two_clock_synchronizer
                                         : prediction_test::s_clock_transfer_source)
                .fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc_two_clocks);
        else
            d.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        ASSERT_FALSE(HasFatalFailure());
        AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(d.atoms(), false);
        if (blif == "ctsrc")
            amm->add_flag(d.reg("q")->get_atom(), AMM_FLAG_USER_DONT_TOUCH);

        auto p = call(d, false);
        EXPECT_TRUE(p->get_upstream_min_regs().empty());
        const std::set<uint32_t> down = sorted(p->get_downstream_min_regs());
        for (uint32_t r : down) {
            RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
            EXPECT_TRUE(p->get_racad_dont_touch_type(r, &reason)) << r;
            EXPECT_EQ(reason, RACAD_EXTRA_DONT_TOUCH) << r;
            EXPECT_EQ(p->get_min_reg_restriction(r), -1);
        }
        with_finds += down.empty() ? 0 : 1;
        if (blif == "ctsrc") {
            // s, behind the held q and the LUT, captures across clocks with a requirement of its
            // own (1 ps against 7 ps on to t) and is held for it; t, right behind it, must keep
            // its register.
            RACAD_DONT_TOUCH_TYPES s_reason = RACAD_DONT_TOUCH_NONE;
            EXPECT_TRUE(p->get_racad_dont_touch_type(static_cast<uint32_t>(d.reg("s")->get_id()), &s_reason));
            EXPECT_NE(s_reason, RACAD_EXTRA_DONT_TOUCH);
            EXPECT_EQ(down, (std::set<uint32_t>{static_cast<uint32_t>(d.reg("t")->get_id())}));
        }
        const RTM_SLACK_VEC held = p->get_final_targets();

        cfg_set_value("RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS", "1");
        cfg_set_value("RTM_RACAD_MAX_SEARCH_DEPTH_FOR_REG", "100000");
        std::vector<std::set<uint32_t>> forms[2];
        for (const char *fast : {"1", "0"}) {
            cfg_set_value("RTM_RACAD_MIN_REG_FINDER_FAST", fast);
            auto q = call(d, false);
            forms[0].push_back(sorted(q->get_downstream_min_regs()));
            forms[1].push_back(sorted(q->get_upstream_min_regs()));
        }
        EXPECT_EQ(forms[0][0], forms[0][1]);
        EXPECT_EQ(forms[1][0], forms[1][1]);
        EXPECT_EQ(forms[0][0], down);

        cfg_set_value("RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS", "0");
        cfg_set_value("RTM_RACAD_MIN_REG_FINDER_FAST", "1");
        cfg_set_value("RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS", "1");
        auto a = call(d, false);
        for (uint32_t r : sorted(a->get_downstream_min_regs())) {
            RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
            a->get_racad_dont_touch_type(r, &reason);
            EXPECT_NE(reason, RACAD_EXTRA_DONT_TOUCH) << r;
            EXPECT_EQ(a->get_min_reg_restriction(r), RACAD_IMPLIED_BACKWARD_ONLY) << r;
        }
        const RTM_SLACK_VEC advance = a->get_final_targets();
        cfg_set_value("RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS", "0");
        cfg_set_value("RTM_RACAD_IDENTIFY_EXTRA_REG_RESTRICTIONS", "0");
        auto off = call(d, false);
        EXPECT_TRUE(off->get_downstream_min_regs().empty());
        const RTM_SLACK_VEC free = off->get_final_targets();
        cfg_set_value("RTM_RACAD_IDENTIFY_EXTRA_REG_RESTRICTIONS", "1");
        ASSERT_EQ(held.size(), free.size());
        ASSERT_EQ(advance.size(), free.size());
        for (uint32_t i = 0; i < free.size(); ++i) {
            if (held.is_ct_enabled(i) && advance.is_ct_enabled(i)) {
                EXPECT_LE(held[i].m_value, advance[i].m_value) << i;
            }
            if (advance.is_ct_enabled(i) && free.is_ct_enabled(i)) {
                EXPECT_LE(advance[i].m_value, free[i].m_value) << i;
            }
        }
        if (blif == "ctsrc")
            amm->clear_flags(d.reg("q")->get_atom());
    }
    EXPECT_GT(with_finds, 0);
}

// The user's don't-touch directive on the synchronizer's first register q: in the first router
// call the keepers around it, up to the depth limit, become one-sided (the register feeding q's
// logic forward only... the rule follows fan-out edges to forward-only keepers and fan-in edges to
// backward-only ones); a placer call, the option off, or the manager told to ignore user
// directives leave them free.
TEST_F(RacadDualGraph, UserDontTouchImpliesRestrictions)
{
    FITTED_DESIGN d;
    d.import_text(prediction_test::s_two_clock_synchronizer).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES)
        .analyse(s_sdc_two_clocks);
    ASSERT_FALSE(HasFatalFailure());
    cfg_set_value("RTM_RACAD_IDENTIFY_SYNCHRONIZER_IMPLIED_RESTRICTIONS", "0");
    cfg_set_value("RTM_RACAD_MARK_SYNC_AS_DT", "0");
    const TDB_NODE *s2 = d.reg("s2");
    ASSERT_NE(s2, nullptr);
    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(d.atoms(), false);
    amm->add_flag(s2->get_atom(), AMM_FLAG_USER_DONT_TOUCH);
    auto kinds = [&](const RTM_RACAD_RETIMING_PREDICTION &p) {
        std::map<std::string, int> out;
        for (const char *q : {"q", "s1", "s2", "r"})
            out[q] = p.get_implied_restriction(static_cast<uint32_t>(d.reg(q)->get_id()));
        return out;
    };
    auto router = call(d, true);
    RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
    EXPECT_TRUE(router->get_racad_dont_touch_type(static_cast<uint32_t>(s2->get_id()), &reason));
    EXPECT_EQ(reason, DETERMINED_BY_DONT_TOUCH_MGR);
    // s1 drives s2 straight (backward only); r lies behind two LUTs, more combinational nodes
    // (terms included) than the depth limit of 4.
    const std::map<std::string, int> with_rule = kinds(*router);
    EXPECT_EQ(with_rule.at("s1"), RACAD_IMPLIED_BACKWARD_ONLY);
    EXPECT_EQ(with_rule.at("r"), -1);
    EXPECT_EQ(with_rule.at("q"), -1);
    for (const auto &[q, k] : kinds(*call(d, false)))
        EXPECT_EQ(k, -1) << q;
    cfg_set_value("RTM_RACAD_USER_DT_RECURSIVE_SEARCH_MAX_DEPTH", "8");
    EXPECT_EQ(kinds(*call(d, true)).at("r"), RACAD_IMPLIED_FORWARD_ONLY);
    cfg_set_value("RTM_RACAD_USER_DT_RECURSIVE_SEARCH_MAX_DEPTH", "4");
    cfg_set_value("RTM_RACAD_IDENTIFY_USER_IMPLIED_RESTRICTIONS", "0");
    for (const auto &[q, k] : kinds(*call(d, true)))
        EXPECT_EQ(k, -1) << q;
    amm->clear_flags(s2->get_atom());
}

// A false path between the synchronizer's clocks leaves the edges from q into the clkb domain
// without slack: the dual graph marks the borders of that variable-latency region, and the
// registers there are listed with their enter restriction. Without add-pipelining assignments
// the user set no limit: no restriction (-1), as the retimer moves them freely, so the targets
// equal those without the rule; a register at both borders stays in the entering map only.
TEST_F(RacadDualGraph, VariableLatencyBordersWithoutAssignments)
{
    FITTED_DESIGN d;
    d.import_text(prediction_test::s_two_clock_synchronizer).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES)
        .analyse(std::string(s_sdc_two_clocks) + "set_false_path -from [get_clocks clka] -to [get_clocks clkb]\n");
    ASSERT_FALSE(HasFatalFailure());
    auto p = call(d, false);
    const auto &in = p->get_in_vlat_registers();
    const auto &out = p->get_out_vlat_registers();
    EXPECT_FALSE(in.empty() && out.empty());
    for (const auto *map : {&in, &out})
        for (const auto &[r, q] : *map) {
            EXPECT_EQ(q, -1) << r;
            EXPECT_FALSE(p->is_zero_limit_vlat_register(r)) << r;
            EXPECT_TRUE(d.tdb->get_live_node(static_cast<TDB_NODE_ID_TYPE>(r))->is_keeper()) << r;
        }
    for (const auto &[r, q] : out)
        EXPECT_EQ(in.count(r), 0u) << r;
    const RTM_SLACK_VEC held = p->get_final_targets();
    cfg_set_value("RTM_RACAD_ENABLE_VLAT_RESTRICTION", "0");
    auto off = call(d, false);
    EXPECT_TRUE(off->get_in_vlat_registers().empty() && off->get_out_vlat_registers().empty());
    const RTM_SLACK_VEC free = off->get_final_targets();
    ASSERT_EQ(held.size(), free.size());
    for (uint32_t i = 0; i < free.size(); ++i)
        if (held.is_ct_enabled(i) && free.is_ct_enabled(i)) {
            EXPECT_EQ(held[i].m_value, free[i].m_value) << i;
        }
}

// The skip analysis of a regeneration outlives the engine objects: it skips edges of a fitted
// design (the registers' clock inputs among them), and the constraint graph, built after the
// objects went, stands for none of them, merged edges included.
TEST_F(RacadDualGraph, GraphLeavesOutTheEdgesTheSkipAnalysisSkips)
{
    FITTED_DESIGN d;
    prediction_test::fit_unbalanced_loop(d);
    ASSERT_FALSE(HasFatalFailure());
    auto p = call(d, false);
    EXPECT_GT(p->get_num_skip_analysis_skipped_edges(), 0u);
    const RTM_TDB_CG_ADAPTER &g = prediction_test::unflipped_graph(*p);
    ASSERT_GT(g.get_edge_count(), 0u);
    int timing_edges = 0;
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = g.get_edge(i);
        if (e.get_edge_id() < 0)
            continue;
        std::vector<int32_t> ids{e.get_edge_id()};
        for (size_t k = 0; k < g.get_compressed_edges(e).size(); ++k)
            ids.push_back(g.get_compressed_edges(e)[k]);
        for (int32_t id : ids) {
            ++timing_edges;
            EXPECT_FALSE(p->is_tdb_edge_skipped_by_skip_analysis(d.tdb->get_live_edge(id))) << "timing edge " << id;
        }
    }
    EXPECT_GT(timing_edges, 0);
}

// The centring of the flip solve: values 5 and 1 give 2, -3 and -3 give 0; on random difference
// constraints that both a solution and the negation of a transposed one keep, the centred
// solution keeps every constraint too (halving each value on its own, toward zero, breaks one by
// a unit: r = (1, 2), r' = (2, 1) on u -> v with weight 1).
TEST(RacadFlipSolve, CentringKeepsEveryConstraint)
{
    {
        RTM_RETIMING_SOLUTION r(0, 3), f(0, 3);
        r[1] = 5, f[1] = 1, r[2] = -3, f[2] = -3;
        racad_centre_solution(r, f);
        EXPECT_EQ(r[1], 2);
        EXPECT_EQ(r[2], 0);
    }
    {
        RTM_RETIMING_SOLUTION r(0, 2), f(0, 2);
        r[0] = 1, r[1] = 2, f[0] = 2, f[1] = 1;
        racad_centre_solution(r, f);
        EXPECT_LE(r[1] - r[0], 1);
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const int n = 2 + static_cast<int>(rng() % 8);
        std::vector<int> p1(n), p2(n);
        for (int i = 0; i < n; ++i) {
            p1[i] = static_cast<int>(rng() % 41) - 20;
            p2[i] = static_cast<int>(rng() % 41) - 20;
        }
        RTM_RETIMING_SOLUTION r(0, static_cast<size_t>(n)), f(0, static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            r[static_cast<size_t>(i)] = p1[i];
            f[static_cast<size_t>(i)] = -p2[i]; // keeps the transposed constraints
        }
        racad_centre_solution(r, f);
        for (int u = 0; u < n; ++u)
            for (int v = 0; v < n; ++v) {
                // The tightest weight both keep: w(u -> v) = max of the two differences.
                const int w = std::max(p1[v] - p1[u], p2[v] - p2[u]);
                EXPECT_LE(r[static_cast<size_t>(v)] - r[static_cast<size_t>(u)], w) << round;
            }
    }
}

// The flip solve on fitted benchmarks leaves the kept graph transposed, and the next call turns
// it back by the graph's own flag: a call with a flip solve, one that balances its skews with no
// flip solve before (the graph stays in its normal orientation) and a third with a flip solve
// give the targets that the same calls give on a graph made anew in every call.
TEST_F(RacadDualGraph, FlipSolveAndTheKeptGraphsOrientation)
{
    std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs(20000);
    if (designs.size() > 4)
        designs.resize(4);
    auto sequence = [](FITTED_DESIGN &d, std::vector<bool> *flipped) {
        RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
        RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
        p.set_tdb_netlist_for_call(d.tdb);
        std::vector<RTM_SLACK_VEC> targets;
        for (int c = 0; c < 3; ++c) {
            // Balancing without a flip solve after it: the call runs none.
            cfg_set_value("RTM_RACAD_BALANCE_AT_SLACK_TARGET", c == 1 ? "1" : "0");
            cfg_set_value("RTM_RACAD_BALANCE_AFTER_FLIP", c == 1 ? "0" : "1");
            rtm_cfg_refresh_all();
            p.load_options(false);
            p.perform_retiming_prediction();
            p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
            targets.push_back(p.get_final_targets());
            if (flipped != nullptr)
                flipped->push_back(p.get_constraint_graph() != nullptr && p.get_constraint_graph()->is_flipped());
        }
        cfg_set_value("RTM_RACAD_BALANCE_AT_SLACK_TARGET", "0");
        cfg_set_value("RTM_RACAD_BALANCE_AFTER_FLIP", "1");
        rtm_cfg_refresh_all();
        return targets;
    };
    for (const auto &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN d;
        d.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        ASSERT_FALSE(HasFatalFailure());
        std::vector<bool> flipped;
        const std::vector<RTM_SLACK_VEC> kept = sequence(d, &flipped);
        EXPECT_EQ(flipped, (std::vector<bool>{true, false, true}));
        cfg_set_value("RTM_RACAD_ALWAYS_REBUILD_DUAL_GRAPH", "1");
        const std::vector<RTM_SLACK_VEC> anew = sequence(d, nullptr);
        cfg_set_value("RTM_RACAD_ALWAYS_REBUILD_DUAL_GRAPH", "0");
        ASSERT_EQ(kept.size(), anew.size());
        for (size_t c = 0; c < kept.size(); ++c)
            EXPECT_EQ(text(kept[c]), text(anew[c])) << "call " << c;
    }
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
}

// Output terms the dual graph may not retime across (every non-register output term under
// RTM_NO_RETIME_ACROSS_LOGIC): each one held with the dual-graph reason is added to the
// prediction's timing data, and the slack of each of its timed edges there is the host's.
TEST_F(RacadDualGraph, HeldOutputTermsJoinTheTimingData)
{
    prediction_test::set_option("RTM_NO_RETIME_ACROSS_LOGIC", "on");
    std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs(4000);
    designs.insert(designs.begin(), std::filesystem::path("loop"));
    int held_total = 0, timed_total = 0;
    for (const std::filesystem::path &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN d;
        if (blif == "loop")
            prediction_test::fit_unbalanced_loop(d);
        else
            d.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        ASSERT_FALSE(HasFatalFailure());
        auto p = call(d);
        const RTM_RACAD_TIMING_ANALYSIS &ta = p->get_timing_analysis();
        const std::vector<int32_t> host = prediction_test::edge_slacks(*d.tdb);
        int held = 0, timed_edges = 0;
        for (int id = 0; id < d.tdb->get_node_count(); ++id) {
            const TDB_NODE *n = d.tdb->get_live_node(id);
            RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
            if (n == nullptr || !p->get_racad_dont_touch_type(static_cast<uint32_t>(id), &reason) ||
                reason != DETERMINED_BY_DUAL_GRAPH)
                continue;
            ++held;
            EXPECT_FALSE(n->is_keeper()) << id;
            EXPECT_TRUE(ta.is_additional_node(static_cast<uint32_t>(id))) << "held output term " << id;
            std::vector<const TDB_EDGE *> edges;
            for (TDB_EDGE_ITERATOR e = n->begin_fanout(); e != n->end_fanout(); ++e)
                edges.push_back(*e);
            for (TDB_EDGE_ITERATOR e = n->begin_fanin(n->own_fanin_type()); e != n->end_fanin(); ++e)
                edges.push_back(*e);
            for (const TDB_EDGE *e : edges) {
                const RTM_RACAD_EDGE_WC_SLACK &rec = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e->get_id()));
                if (rec.m_raw_ct < 0)
                    continue;
                ++timed_edges;
                EXPECT_EQ(rec.m_slack.m_value, host[static_cast<size_t>(e->get_id())]) << "edge " << e->get_id();
                const std::vector<int16_t> &l = ta.get_sct_list_of_node(static_cast<uint32_t>(id));
                EXPECT_NE(std::find(l.begin(), l.end(), rec.m_raw_ct), l.end()) << "node " << id;
            }
        }
        EXPECT_EQ(ta.get_num_additional_nodes(), held);
        held_total += held;
        timed_total += timed_edges;
    }
    EXPECT_GT(held_total, 0) << "no output term was held";
    // The loop's held terms have no timed edge: the timed ones come from the benchmark designs.
    if (designs.size() > 1) {
        EXPECT_GT(timed_total, 0) << "no held output term has a timed edge";
    }
}
