// Retiming-aware timing prediction on fitted designs under unit delays: the target slack found
// per clock transfer against an independent oracle (register-to-register path delays walked
// here, feasibility of the skew constraints decided by LEMON's Bellman-Ford), the clock skews it
// writes checked by the host's own timing analysis, and removal, re-application and repeated
// calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include <lemon/bellman_ford.h>
#include <lemon/maps.h>
#include <lemon/smart_graph.h>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "flow/rtm_utility.h"
#include "netlist/rtm_misc.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "solver/rtm_bf_solver_tdb.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/debug_log.h"
#include "tests/support/fitted_design.h"
#include "tests/support/retime_stage.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

using prediction_test::edge_slacks;
using prediction_test::perturb_delays;
using prediction_test::set_option;
using prediction_test::s_unbalanced_loop;
using prediction_test::unflipped_graph;

// A pipeline whose first stage is deep and whose second is shallow, between unconstrained ports;
// its registers power up at any value.
const char *s_unbalanced_pipeline = R"(.model pipe
.inputs clk a b
.outputs y
.latch a p0 re clk 2
.names p0 b n1
11 1
.names n1 b n2
10 1
.names n2 b n3
11 1
.latch n3 p1 re clk 2
.names p1 b m1
11 1
.latch m1 p2 re clk 2
.names p2 y
1 1
.end
)";

// A loop of three registers in which q0 drives q1 straight (a wire without delay under unit delays,
// so q0 -> q1 fails hold by the guard band): 3, 0 and 1 LUTs between the registers.
const char *s_hold_loop = R"(.model holdloop
.inputs clk a
.outputs y
.names q2 a n1
11 1
.names n1 a n2
10 1
.names n2 a n3
11 1
.latch n3 q0 re clk 2
.latch q0 q1 re clk 2
.names q1 a m1
11 1
.latch m1 q2 re clk 2
.names q2 y
1 1
.end
)";

const char *s_sdc_10 = "create_clock -name clk -period 0.010 [get_ports clk]\n";

// Keeper-to-keeper delays (maximum and minimum over the combinational paths) of the timing
// netlist, walked from every register and port.
struct REG_PATHS
{
    std::map<std::pair<int, int>, std::pair<int, int>> delays; // (src, dst) -> (max, min)
    std::set<int> regs; // registers and ports
    std::set<int> pins; // the ports, which stay where they are
};

// with_ports: the design constrains its ports (input and output delays), so paths from and to
// them count.
REG_PATHS reg_paths(const TDB_NETLIST &nl, bool with_ports)
{
    REG_PATHS r;
    const TDB_CORNER *corner = nl.get_corner_manager().get_max_corner();
    for (int i = 0; i < nl.get_node_count(); ++i) {
        const TDB_NODE *n = nl.get_live_node(i);
        if (n && (n->is_reg() || (with_ports && n->is_pin())))
            r.regs.insert(i);
        if (n && with_ports && n->is_pin())
            r.pins.insert(i);
    }
    for (int s : r.regs) {
        // The nodes reached from s (not through another keeper) in topological order: reverse
        // post-order of a depth-first walk (the combinational part is acyclic).
        std::unordered_map<int, int> state; // 1 open, 2 done
        std::vector<int> post;
        std::vector<std::pair<int, TDB_EDGE_ITERATOR>> stack;
        stack.emplace_back(s, nl.get_node(s)->begin_fanout());
        state[s] = 1;
        while (!stack.empty()) {
            auto &[u, it] = stack.back();
            const TDB_NODE *un = nl.get_node(u);
            if ((u != s && un->is_keeper()) || it == un->end_fanout()) {
                state[u] = 2;
                post.push_back(u);
                stack.pop_back();
                continue;
            }
            const int v = (*it)->get_dst_id();
            ++it;
            if (!state.count(v)) {
                state[v] = 1;
                stack.emplace_back(v, nl.get_node(v)->begin_fanout());
            }
        }
        std::unordered_map<int, std::pair<int, int>> arr; // node -> (max, min)
        arr[s] = {0, 0};
        for (auto p = post.rbegin(); p != post.rend(); ++p) {
            const int u = *p;
            const auto au = arr.find(u);
            if (au == arr.end() || (u != s && nl.get_node(u)->is_keeper()))
                continue;
            const std::pair<int, int> base = au->second;
            const TDB_NODE *un = nl.get_node(u);
            for (auto it = un->begin_fanout(); it != un->end_fanout(); ++it) {
                const TDB_EDGE *e = *it;
                const TDB_NODE *v = e->get_dst_node();
                if (v->is_reg() && e->get_fanin_type() != TDB_EDGE_FANIN_TYPE_SYNCH)
                    continue;
                const std::pair<int, int> cand{base.first + e->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner),
                                               base.second + e->get_delay(TDB_MIN, TDB_DELAY_EDGE_BOTH, corner)};
                auto [f, fresh] = arr.emplace(e->get_dst_id(), cand);
                if (!fresh)
                    f->second = {std::max(cand.first, f->second.first), std::min(cand.second, f->second.second)};
            }
        }
        for (const auto &[v, d] : arr)
            if (v != s && r.regs.count(v))
                r.delays[{s, v}] = d;
    }
    return r;
}

// Whether skews exist (ports keep theirs at 0) with every keeper-to-keeper setup slack >= target
// (requirement R) and no hold violation, by LEMON's Bellman-Ford: value(dst) - value(src) <= R - target - max,
// value(src) - value(dst) <= min.
bool oracle_feasible(const REG_PATHS &p, int requirement, int target)
{
    lemon::SmartDigraph g;
    lemon::SmartDigraph::ArcMap<long> w(g);
    std::map<int, lemon::SmartDigraph::Node> node;
    for (int r : p.regs)
        node[r] = g.addNode();
    const auto root = g.addNode();
    for (int r : p.regs)
        w[g.addArc(root, node[r])] = 0;
    for (int r : p.pins)
        w[g.addArc(node[r], root)] = 0;
    for (const auto &[sd, d] : p.delays) {
        w[g.addArc(node[sd.first], node[sd.second])] = requirement - target - d.first;
        w[g.addArc(node[sd.second], node[sd.first])] = d.second;
    }
    // No predecessor map: the check needs only the distances.
    using PRED = lemon::NullMap<lemon::SmartDigraph::Node, lemon::SmartDigraph::Arc>;
    using BF = lemon::BellmanFord<lemon::SmartDigraph, lemon::SmartDigraph::ArcMap<long>>::SetPredMap<PRED>::Create;
    PRED pred;
    BF bf(g, w);
    bf.predMap(pred);
    bf.init();
    bf.addSource(root);
    return bf.checkedStart();
}

// The highest integer target the oracle accepts, searched upwards from the worst slack.
int oracle_best_target(const REG_PATHS &p, int requirement)
{
    int worst = requirement;
    for (const auto &[sd, d] : p.delays)
        worst = std::min(worst, requirement - d.first);
    int t = worst;
    while (t < requirement && oracle_feasible(p, requirement, t + 1))
        ++t;
    return t;
}

int32_t worst_slack(const std::vector<int32_t> &slacks)
{
    int32_t w = STA_MAX_SLACK;
    for (int32_t s : slacks)
        if (s != STA_ILLEGAL_SLACK)
            w = std::min(w, s);
    return w;
}

class RacadPrediction : public prediction_test::RACAD_CALL_TEST
{
protected:
    void fit(const char *blif, const char *sdc = s_sdc_10)
    {
        d.import_text(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(sdc);
    }
    std::unique_ptr<RTM_RACAD_RETIMING_PREDICTION> make()
    {
        auto p = std::make_unique<RTM_RACAD_RETIMING_PREDICTION>(d.facade.get(), false, false);
        p->set_tdb_netlist_for_call(d.tdb);
        return p;
    }
    FITTED_DESIGN d;
};

// With the hold edges as the netlist has them (ratio 1) the search finds the oracle's best target
// within two units (epsilon 1: a failing step's negative cycle puts the high bound one unit below
// where the cycle closes, and the search ends within epsilon of that bound), never above it, and
// the skews it writes (scaled by 1) give the host's analysis exactly the target as its worst
// slack. With the default softening of the hold edges (ratio 2) the target is never lower, and on
// the pipeline, whose bound is the hold of its stages, it passes the oracle's.
TEST_F(RacadPrediction, TargetMatchesOracleAndSkewsReachIt)
{
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    cfg_set_value("RTM_RACAD_SCALING_FACTOR", "1.0");
    for (const char *blif : {s_unbalanced_loop, s_unbalanced_pipeline}) {
        SCOPED_TRACE(blif);
        FITTED_DESIGN local;
        local.import_text(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc_10);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int best = oracle_best_target(reg_paths(*local.tdb, false), 10);
        RTM_RACAD_RETIMING_PREDICTION p(local.facade.get(), false, false);
        p.set_tdb_netlist_for_call(local.tdb);
        p.perform_retiming_prediction();
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        ASSERT_TRUE(p.get_final_targets().is_ct_enabled(0));
        EXPECT_GE(p.get_final_targets()[0].m_value, best - 2);
        if (blif == s_unbalanced_pipeline) {
            EXPECT_GT(p.get_final_targets()[0].m_value, best);
        }
    }
    cfg_set_value("RTM_RACAD_SHORT_PATH_ADJ_RATIO", "1.0");
    for (const char *blif : {s_unbalanced_loop, s_unbalanced_pipeline}) {
        SCOPED_TRACE(blif);
        FITTED_DESIGN local;
        local.import_text(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc_10);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const REG_PATHS paths = reg_paths(*local.tdb, false);
        const int best = oracle_best_target(paths, 10);
        const int32_t before = worst_slack(edge_slacks(*local.tdb));

        RTM_RACAD_RETIMING_PREDICTION p(local.facade.get(), false, false);
        p.set_tdb_netlist_for_call(local.tdb);
        p.perform_retiming_prediction();
        ASSERT_EQ(p.get_last_error(), "");
        const RTM_SLACK_VEC &t = p.get_final_targets();
        ASSERT_EQ(t.size(), 1u);
        ASSERT_TRUE(t.is_ct_enabled(0));
        EXPECT_LE(t[0].m_value, best);
        EXPECT_GE(t[0].m_value, best - 2);
        EXPECT_EQ(t[0].m_divisor, 10);
        EXPECT_GT(t[0].m_value, before);
        EXPECT_TRUE(p.is_adjusted_skew_applied());
        EXPECT_EQ(worst_slack(edge_slacks(*local.tdb)), t[0].m_value);
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        EXPECT_EQ(worst_slack(edge_slacks(*local.tdb)), before);
    }
}

// Removing the delays gives back every slack of the analysis exactly; re-applying the stored
// delays gives the slacks of the call again; a second call without new timing data finds the
// same targets and writes the same delays as the first.
TEST_F(RacadPrediction, RemoveReuseAndRepeatedCalls)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<int32_t> before = edge_slacks(*d.tdb);
    auto p = make();
    EXPECT_FALSE(p->is_racad_prediction_usable());
    p->perform_retiming_prediction();
    EXPECT_TRUE(p->is_racad_prediction_usable());
    const std::vector<int32_t> with_skews = edge_slacks(*d.tdb);
    EXPECT_NE(with_skews, before);
    const auto first_skews = p->get_prev_clock_skews();
    ASSERT_FALSE(first_skews.empty());
    for (const auto &[edge, v] : first_skews)
        EXPECT_EQ(p->get_edge_value(edge), v);

    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_EQ(edge_slacks(*d.tdb), before);
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false); // nothing left to take out
    EXPECT_EQ(edge_slacks(*d.tdb), before);

    EXPECT_TRUE(p->reuse_previous_retiming_aware_timing_prediction_clock_delays(0, false, false));
    EXPECT_EQ(edge_slacks(*d.tdb), with_skews);
    p->remove_retiming_aware_timing_prediction_clock_delays(true, false);
    EXPECT_EQ(edge_slacks(*d.tdb), before);

    const RTM_SLACK_VEC first_targets = p->get_final_targets();
    p->perform_retiming_prediction();
    EXPECT_EQ(p->get_final_targets()[0].m_value, first_targets[0].m_value);
    EXPECT_EQ(p->get_prev_clock_skews(), first_skews);
    EXPECT_EQ(edge_slacks(*d.tdb), with_skews);
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);

    // A fresh object on the same netlist agrees.
    auto fresh = make();
    fresh->perform_retiming_prediction();
    EXPECT_EQ(fresh->get_prev_clock_skews(), first_skews);
    fresh->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_EQ(edge_slacks(*d.tdb), before);
}

// A re-application at the fast or slow-cold corner, or for short paths (one factor, or the
// piecewise-linear attenuation), adds each stored delay scaled; the matching removal takes out the
// same scaled amounts, so every clock edge is back to its delay and every slack to its value.
TEST_F(RacadPrediction, RemovalAfterScaledReapplicationLeavesNoResidue)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<int32_t> before = edge_slacks(*d.tdb);
    auto p = make();
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const auto stored = p->get_prev_clock_skews();
    ASSERT_FALSE(stored.empty());
    const TDB_CORNER *corner = d.tdb->get_corner_manager().get_max_corner();
    auto delays = [&] {
        std::map<int, std::pair<int32_t, int32_t>> out;
        for (const auto &[edge, v] : stored)
            out[edge->get_id()] = {edge->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner),
                                   edge->get_delay(TDB_MIN, TDB_DELAY_EDGE_BOTH, corner)};
        return out;
    };
    const auto original = delays();
    bool some_scaled = false;
    struct CASE
    {
        int corner;
        bool short_path;
        const char *attenuation;
    };
    for (const CASE &c : {CASE{1, false, "0"}, CASE{2, false, "0"}, CASE{0, true, "0"}, CASE{1, true, "0"},
                          CASE{0, true, "1"}}) {
        SCOPED_TRACE("corner " + std::to_string(c.corner) + (c.short_path ? " short path" : "") +
                     (c.attenuation[0] == '1' ? " attenuated" : ""));
        set_option("RTM_RACAD_SP_PW_LINEAR_ATTENUATION", c.attenuation);
        ASSERT_TRUE(p->reuse_previous_retiming_aware_timing_prediction_clock_delays(c.corner, c.short_path, false));
        for (const auto &[edge, v] : stored) {
            const int32_t added = edge->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner) - original.at(edge->get_id()).first;
            EXPECT_EQ(added, -p->reapplied_clock_delay(v));
            some_scaled = some_scaled || added != -v;
        }
        p->remove_retiming_aware_timing_prediction_clock_delays(true, false);
        EXPECT_EQ(delays(), original);
        EXPECT_EQ(edge_slacks(*d.tdb), before);
    }
    EXPECT_TRUE(some_scaled);
}

// A call while delays are applied stops; after an erase nothing can be re-applied; the erase and
// the per-node queries follow the refresh flag.
TEST_F(RacadPrediction, CallOrderAndQueries)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    auto p = make();
    p->perform_retiming_prediction();
    EXPECT_INTERNAL_ERROR([&] { p->perform_retiming_prediction(); }, "!m_adjusted_skew_is_applied");
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    // New timing data: the per-node queries wait for the next call.
    p->set_tdc_refreshed();
    EXPECT_INTERNAL_ERROR([&] { p->check_tdb_node(0); }, "!m_tdc_is_refreshed");
    EXPECT_FALSE(p->is_racad_prediction_usable());
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_INTERNAL_ERROR([&] { p->check_tdb_node(static_cast<uint32_t>(d.tdb->get_node_count())); },
                          "node_id < m_tdb_netlist->get_node_count()");
    // Ports with timed edges are pinned; registers are free.
    EXPECT_FALSE(p->check_tdb_node(static_cast<uint32_t>(d.reg("q1")->get_id())));
    p->import_additional_dont_touches({d.reg("q1")->get_id()});
    EXPECT_TRUE(p->check_tdb_node(static_cast<uint32_t>(d.reg("q1")->get_id())));

    p->erase_previous_retiming_aware_timing_prediction_solution();
    EXPECT_FALSE(p->is_racad_prediction_usable());
    EXPECT_FALSE(p->reuse_previous_retiming_aware_timing_prediction_clock_delays(0, false, false));

    // The worst-slack getters give the slacks of the last call, before and after the prediction.
    std::vector<int32_t> v;
    p->get_original_wc_slacks(v);
    ASSERT_EQ(v.size(), 1u);
    std::vector<int32_t> predicted;
    p->get_predicted_wc_slacks(predicted);
    ASSERT_EQ(predicted.size(), 1u);
    EXPECT_GT(predicted[0], v[0]);
    std::vector<std::vector<std::pair<int, int>>> clocks;
    p->get_super_ct_clocks(clocks);
    ASSERT_EQ(clocks.size(), 1u);
    ASSERT_EQ(clocks[0].size(), 1u);
    EXPECT_EQ(clocks[0][0].first, clocks[0][0].second);
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
}

// An imported don't touch pins its register: the target with q1 fixed is never better than
// without, and the pinned register's clock gets no delay.
TEST_F(RacadPrediction, RestrictionsNeverImproveTheTarget)
{
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    auto p = make();
    p->perform_retiming_prediction();
    const int32_t free_target = p->get_final_targets()[0].m_value;
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    for (const char *q : {"q1", "q2", "q3"}) {
        p->import_additional_dont_touches({d.reg(q)->get_id()});
        p->perform_retiming_prediction();
        const RTM_SLACK_VEC &t = p->get_final_targets();
        if (t.size() == 1 && t.is_ct_enabled(0)) {
            EXPECT_LE(t[0].m_value, free_target) << q;
        }
        for (auto it = d.reg(q)->begin_clock_edges(); it != d.reg(q)->end_fanin(); ++it)
            EXPECT_EQ(p->get_applied_clock_skews().count(*it), 0u) << q;
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    }
}

// On FM the registers whose power-up value matters are held: don't touch for that reason, no
// clock delay, no gain. With a move limit they are free for the query and may only move forward
// (one forward-only bound each); with the rule off they move like the others.
TEST_F(RacadPrediction, PowerUpCareRegistersAreHeld)
{
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    std::string care = s_unbalanced_loop;
    for (size_t p = 0; (p = care.find(" re clk 2\n", p)) != std::string::npos; ++p)
        care.replace(p, 10, " re clk 0\n");
    fit(care.c_str());
    ASSERT_FALSE(HasFatalFailure());
    const char *const regs[] = {"q1", "q2", "q3"};
    auto gain = [&](RTM_RACAD_RETIMING_PREDICTION &p) {
        p.perform_retiming_prediction();
        std::vector<int32_t> before, after;
        p.get_original_wc_slacks(before);
        p.get_predicted_wc_slacks(after);
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        return before.size() == 1 && after.size() == 1 ? after[0] - before[0] : -1;
    };
    {
        auto p = make();
        EXPECT_EQ(gain(*p), 0);
        EXPECT_TRUE(p->get_applied_clock_skews().empty());
        for (const char *q : regs) {
            RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
            EXPECT_TRUE(p->get_racad_dont_touch_type(static_cast<uint32_t>(d.reg(q)->get_id()), &reason)) << q;
            EXPECT_EQ(reason, RACAD_DONT_TOUCH_ON_FF_WITH_INITIAL_CONDITION) << q;
        }
    }
    {
        cfg_set_value("RTM_RACAD_REGS_WITH_IC_MOVE_LIMIT", "-1");
        auto p = make();
        gain(*p);
        size_t forward_only = 0;
        const RTM_TDB_CG_ADAPTER &g = *p->get_constraint_graph();
        for (size_t i = 0; i < g.get_edge_count(); ++i)
            forward_only += g.get_secondary(g.get_edge(i).m_secondary_idx).m_edge_type == EDGE_TDB_CG_FW_ONLY;
        EXPECT_EQ(forward_only, 3u);
        for (const char *q : regs)
            EXPECT_FALSE(p->check_tdb_node(static_cast<uint32_t>(d.reg(q)->get_id()))) << q;
        cfg_set_value("RTM_RACAD_REGS_WITH_IC_MOVE_LIMIT", "0");
    }
    cfg_set_value("RTM_RACAD_RESTRICT_REGS_WITH_IC", "off");
    auto p = make();
    EXPECT_GT(gain(*p), 0);
}

// In the first router call the keepers that fail hold by less than the guard band are held, for
// that call and the later router calls, never in placer calls: on ND q0 and q1, joined by a wire
// without delay; holding them costs the router's prediction slack. With the switch off (the FM
// family's default) the router holds nothing for hold.
TEST_F(RacadPrediction, RouterHoldsKeepersFailingHold)
{
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    d.import_text(s_hold_loop).fit(DEV_FAMILY_ND, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc_10);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t saved_router_calls = s_racad_router_call_count;
    auto held = [&](const RTM_RACAD_RETIMING_PREDICTION &p) {
        std::string names;
        for (const char *q : {"q0", "q1", "q2"}) {
            RACAD_DONT_TOUCH_TYPES r = RACAD_DONT_TOUCH_NONE;
            if (p.get_racad_dont_touch_type(static_cast<uint32_t>(d.reg(q)->get_id()), &r) &&
                r == RACAD_ROUTER_EXTRA_DONT_TOUCH)
                names += q;
        }
        return names;
    };
    auto call = [&](RTM_RACAD_RETIMING_PREDICTION &p, bool router) {
        p.load_options(router);
        p.perform_retiming_prediction();
        const int32_t target = p.get_final_targets()[0].m_value;
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        return target;
    };
    s_racad_router_call_count = 0;
    auto p = make();
    const int32_t placer = call(*p, false);
    EXPECT_EQ(held(*p), "");
    const int32_t router = call(*p, true);
    EXPECT_EQ(held(*p), "q0q1");
    EXPECT_LT(router, placer);
    call(*p, true);
    EXPECT_EQ(held(*p), "q0q1");

    s_racad_router_call_count = 0;
    cfg_set_value("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", "off");
    auto off = make();
    call(*off, true);
    EXPECT_EQ(held(*off), "");
    s_racad_router_call_count = saved_router_calls;
}

// A failed timing analysis (here: a netlist without a loaded corner) ends the call without a
// prediction: nothing is applied, nothing stored, and the failure is told.
TEST_F(RacadPrediction, FailedAnalysisGivesNoPrediction)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    TDB_NETLIST empty;
    auto p = make();
    p->set_tdb_netlist_for_call(&empty);
    p->perform_retiming_prediction();
    EXPECT_NE(p->get_last_error(), "");
    EXPECT_FALSE(p->is_adjusted_skew_applied());
    EXPECT_TRUE(p->get_prev_clock_skews().empty());
    EXPECT_FALSE(p->is_racad_prediction_usable());
    // The same object predicts again once it has timing data.
    p->set_tdb_netlist_for_call(d.tdb);
    p->perform_retiming_prediction();
    EXPECT_EQ(p->get_last_error(), "");
    EXPECT_TRUE(p->is_racad_prediction_usable());
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
}

// The restricted-source test: a register whose only timed sources lie behind logic finds them;
// one without any timed source answers false (there is no source node to ask about).
TEST_F(RacadPrediction, DontTouchSourceKeeper)
{
    fit(s_unbalanced_pipeline);
    ASSERT_FALSE(HasFatalFailure());
    auto p = make();
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_FALSE(p->is_dont_touch_source_keeper(d.reg("p0"))); // fed by an untimed port only
    EXPECT_FALSE(p->is_dont_touch_source_keeper(d.reg("p1")));
    p->import_additional_dont_touches({d.reg("p0")->get_id()});
    EXPECT_TRUE(p->is_dont_touch_source_keeper(d.reg("p1"))); // p0, three LUTs back, is pinned
    EXPECT_FALSE(p->is_dont_touch_source_keeper(d.reg("p2")));
}

// Destroying the prediction leaves no constraint graph in use.
TEST_F(RacadPrediction, NoDanglingActiveGraph)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    {
        auto p = make();
        p->perform_retiming_prediction();
        EXPECT_NE(s_active_tdb_cg_adapter, nullptr);
        EXPECT_EQ(s_active_tdb_cg_adapter, p->get_constraint_graph());
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    }
    EXPECT_EQ(s_active_tdb_cg_adapter, nullptr);
}

// The softening of the hold (short-path) edges, on edges added to a fitted design's graph: the
// zeroing of negative keeper-to-keeper weights, the truncating scale, the delta and the pipeline
// ratio (which holds even under the router's ratio).
TEST_F(RacadPrediction, ShortPathAdjustments)
{
    fit(s_hold_loop);
    ASSERT_FALSE(HasFatalFailure());
    auto p = make();
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const uint32_t q0 = static_cast<uint32_t>(d.reg("q0")->get_id());
    const uint32_t q1 = static_cast<uint32_t>(d.reg("q1")->get_id());
    const uint32_t lut = static_cast<uint32_t>(d.tdb->get_node_count()) + static_cast<uint32_t>(d.reg("q2")->get_id());
    struct ROW
    {
        const char *what;
        int32_t weight;
        bool keeper_to_keeper;
        uint8_t type;
        bool fix_negative;
        float ratio;
        int32_t delta;
        int32_t expect;
    };
    const ROW rows[] = {
        {"negative keeper->keeper becomes 0", -5, true, EDGE_TDB_CG_TIMING_SHORT_PATH, true, 2.0f, 0, 0},
        {"and stays 0 under any ratio", -5, true, EDGE_TDB_CG_TIMING_SHORT_PATH, true, 3.7f, 0, 0},
        {"negative with a copy end stays", -7, false, EDGE_TDB_CG_TIMING_SHORT_PATH, true, 1.5f, 0, -10},
        {"7 x 1.5 truncates", 7, true, EDGE_TDB_CG_TIMING_SHORT_PATH, false, 1.5f, 0, 10},
        {"-7 x 1.5 truncates toward 0", -7, true, EDGE_TDB_CG_TIMING_SHORT_PATH, false, 1.5f, 0, -10},
        {"ratio 1, delta 0: unchanged", 7, true, EDGE_TDB_CG_TIMING_SHORT_PATH, false, 1.0f, 0, 7},
        {"delta adds after the scale", 7, true, EDGE_TDB_CG_TIMING_SHORT_PATH, false, 1.5f, 3, 13},
        {"pipeline ratio 1.18", 10, true, EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE, false, 2.0f, 0, 11},
        {"long paths are left alone", -7, true, EDGE_TDB_CG_TIMING_LONG_PATH, true, 2.0f, 5, -7},
    };
    for (const ROW &r : rows) {
        SCOPED_TRACE(r.what);
        RTM_TDB_CG_ADAPTER g(p.get());
        g.generate_graph();
        std::vector<int32_t> before;
        for (size_t i = 0; i < g.get_edge_count(); ++i)
            before.push_back(g.get_secondary(g.get_edge(i).m_secondary_idx).m_weight);
        g.add_edge(q1, r.keeper_to_keeper ? q0 : lut, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, r.weight, -1, r.type);
        const size_t added = g.get_edge_count() - 1;
        if (r.fix_negative)
            g.adjust_negative_weight_on_short_path_timing_edges();
        g.adjust_short_path_weight(r.ratio, r.delta, 0);
        EXPECT_EQ(g.get_secondary(g.get_edge(added).m_secondary_idx).m_weight, r.expect);
        // Ratio 1 and delta 0 leave every edge of the graph as built.
        if (r.ratio == 1.0f && r.delta == 0) {
            for (size_t i = 0; i < added; ++i)
                EXPECT_EQ(g.get_secondary(g.get_edge(i).m_secondary_idx).m_weight, before[i]) << i;
        }
    }
}

// The prediction's graph carries every short-path (hold) weight of the fitted design scaled once
// by the call's ratio (2 for the placer and for the router; 1.18 for the condensed hold chains of
// simple pipeline stages), in every call: a later call does not scale the weights of the earlier
// one again.
TEST_F(RacadPrediction, ShortPathWeightsScaledOnceInEveryCall)
{
    fit(s_hold_loop);
    ASSERT_FALSE(HasFatalFailure());
    cfg_set_value("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", "off");
    // The first router call on FM runs the min-cost-flow stage by default, which leaves the short
    // paths unmodelled; this case is about the modelled ones.
    cfg_set_value("RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "off");
    const int32_t saved_router_calls = s_racad_router_call_count;
    auto p = make();
    for (bool router : {false, true, true}) {
        SCOPED_TRACE(router ? "router" : "placer");
        p->load_options(router);
        p->perform_retiming_prediction();
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        RTM_TDB_CG_ADAPTER fresh(p.get());
        fresh.generate_graph();
        const RTM_TDB_CG_ADAPTER &g = unflipped_graph(*p);
        ASSERT_EQ(g.get_edge_count(), fresh.get_edge_count());
        int scaled = 0;
        for (size_t i = 0; i < g.get_edge_count(); ++i) {
            const EDGE_TDB_CG &e = g.get_edge(i);
            const EDGE_TDB_CG_SECONDARY &sec = g.get_secondary(e.m_secondary_idx);
            const EDGE_TDB_CG_SECONDARY &base = fresh.get_secondary(fresh.get_edge(i).m_secondary_idx);
            ASSERT_EQ(e.m_src_node_id, fresh.get_edge(i).m_src_node_id);
            ASSERT_EQ(sec.m_edge_type, base.m_edge_type);
            if (sec.m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH) {
                EXPECT_EQ(sec.m_weight, 2 * base.m_weight) << i;
                scaled += base.m_weight != 0;
            } else if (sec.m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE) {
                // A condensed register-to-register hold chain of a simple pipeline stage.
                EXPECT_EQ(sec.m_weight, static_cast<int32_t>(static_cast<float>(base.m_weight) * 1.18f)) << i;
                scaled += base.m_weight != 0;
            } else {
                EXPECT_EQ(sec.m_weight, base.m_weight) << i;
            }
        }
        EXPECT_GT(scaled, 0);
    }
    s_racad_router_call_count = saved_router_calls;
}

// The simple-pipeline marking on hold edges added between the keepers of a fitted design (the
// host's timing netlist has pin nodes between two registers, so a graph built from it has no
// keeper-to-keeper hold edge): q1 -> q0 joins a register with one hold successor to one with one
// hold predecessor and is marked; q2 has two and is not. Under the router's ratio 2 the marked
// edge still takes the pipeline ratio 1.18.
TEST_F(RacadPrediction, ShortPathSimplePipelineEdges)
{
    fit(s_hold_loop);
    ASSERT_FALSE(HasFatalFailure());
    cfg_set_value("RTM_RACAD_DONT_MODEL_SHORT_PATH_EDGES", "on");
    cfg_set_value("RTM_RACAD_ROUTER_DONT_MODEL_SHORT_PATH_EDGES", "on");
    cfg_set_value("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", "off");
    const int32_t saved_router_calls = s_racad_router_call_count;
    auto p = make();
    p->load_options(true);
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const uint32_t q0 = static_cast<uint32_t>(d.reg("q0")->get_id());
    const uint32_t q1 = static_cast<uint32_t>(d.reg("q1")->get_id());
    const uint32_t q2 = static_cast<uint32_t>(d.reg("q2")->get_id());
    const uint32_t copy = static_cast<uint32_t>(d.tdb->get_node_count()) + q0;
    RTM_TDB_CG_ADAPTER g(p.get());
    g.generate_graph();
    const size_t first = g.get_edge_count();
    for (size_t i = 0; i < first; ++i)
        ASSERT_NE(g.get_secondary(g.get_edge(i).m_secondary_idx).m_edge_type, EDGE_TDB_CG_TIMING_SHORT_PATH);
    g.add_edge(q1, q0, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 10, -1, EDGE_TDB_CG_TIMING_SHORT_PATH);
    g.add_edge(q2, q1, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 10, -1, EDGE_TDB_CG_TIMING_SHORT_PATH);
    g.add_edge(q2, copy, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 10, -1, EDGE_TDB_CG_TIMING_SHORT_PATH);
    g.identify_short_path_simple_pipeline_edges();
    auto type = [&](size_t k) { return g.get_secondary(g.get_edge(first + k).m_secondary_idx).m_edge_type; };
    auto weight = [&](size_t k) { return g.get_secondary(g.get_edge(first + k).m_secondary_idx).m_weight; };
    EXPECT_EQ(type(0), EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE);
    EXPECT_EQ(type(1), EDGE_TDB_CG_TIMING_SHORT_PATH);
    EXPECT_EQ(type(2), EDGE_TDB_CG_TIMING_SHORT_PATH);
    g.adjust_short_path_weight(static_cast<float>(RTM_CFG::RTM_RACAD_ROUTER_SHORT_PATH_ADJ_RATIO), 0, 0);
    EXPECT_EQ(weight(0), 11); // 10 x 1.18, truncated
    EXPECT_EQ(weight(1), 20);
    EXPECT_EQ(weight(2), 20);
    // With the pipeline ratio equal to both ratios the marking is skipped.
    cfg_set_value("RTM_RACAD_PIPELINE_SHORT_PATH_ADJ_RATIO", "2.0");
    auto p2 = make(); // the engine options are read when the object is made
    p2->load_options(true);
    p2->perform_retiming_prediction();
    p2->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    RTM_TDB_CG_ADAPTER same(p2.get());
    same.generate_graph();
    same.add_edge(q1, q0, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 10, -1, EDGE_TDB_CG_TIMING_SHORT_PATH);
    same.identify_short_path_simple_pipeline_edges();
    EXPECT_EQ(same.get_secondary(same.get_edge(same.get_edge_count() - 1).m_secondary_idx).m_edge_type,
              EDGE_TDB_CG_TIMING_SHORT_PATH);
    s_racad_router_call_count = saved_router_calls;
}

// The router-only holds tied to the host node between router calls: the graph as built already
// holds q0 and q1 (two edges each); adding them again adds two edges per node each time, a node
// held for another reason adds none, and the removal drops every router-only edge, those of the
// build too.
TEST_F(RacadPrediction, RouterOnlyDontTouchEdges)
{
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    d.import_text(s_hold_loop).fit(DEV_FAMILY_ND, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc_10);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t saved_router_calls = s_racad_router_call_count;
    s_racad_router_call_count = 0;
    auto p = make();
    p->load_options(true);
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const std::unordered_set<uint32_t> held = p->get_extra_dont_touch_regs_for_router_only();
    ASSERT_EQ(held.size(), 2u);
    p->import_additional_dont_touches({d.reg("q2")->get_id()});
    RTM_TDB_CG_ADAPTER g(p.get());
    g.generate_graph();
    auto router_edges = [&] {
        int n = 0;
        for (size_t i = 0; i < g.get_edge_count(); ++i) {
            const EDGE_TDB_CG &e = g.get_edge(i);
            if (g.get_secondary(e.m_secondary_idx).m_edge_type == EDGE_TDB_CG_DONT_TOUCH_RACAD_ROUTER_EXTRA) {
                ++n;
                EXPECT_TRUE(e.m_src_node_id == g.get_host_node_id() || e.m_dst_node_id == g.get_host_node_id());
            }
        }
        return n;
    };
    EXPECT_EQ(router_edges(), 4);
    const size_t built = g.get_edge_count();
    EXPECT_EQ(g.add_router_extra_dont_touch_edges(held), 4u);
    EXPECT_EQ(g.add_router_extra_dont_touch_edges(held), 4u);
    EXPECT_EQ(g.add_router_extra_dont_touch_edges({static_cast<uint32_t>(d.reg("q2")->get_id())}), 0u);
    EXPECT_EQ(g.get_edge_count(), built + 8);
    EXPECT_EQ(router_edges(), 12);
    for (uint32_t v = 0; v + 1 < g.get_node_count(); ++v) // the adjacency follows the added edges
        for (int32_t i = g.fanout_begin(v); i < g.fanout_end(v); ++i)
            EXPECT_EQ(g.get_edge(static_cast<size_t>(i)).m_src_node_id, v);
    EXPECT_EQ(g.remove_router_extra_dont_touch_edges(), 12u);
    EXPECT_EQ(router_edges(), 0);
    EXPECT_EQ(g.get_edge_count(), built - 4);
    EXPECT_EQ(g.remove_router_extra_dont_touch_edges(), 0u);
    s_racad_router_call_count = saved_router_calls;
}

// A new prediction object of the engine is a new compile: the process-wide call counters start
// anew (its first router call holds the keepers failing hold again), while refreshing the object
// keeps counting.
class RacadCallCounters : public vexel_test::RETIME_STAGE_TEST
{
};

TEST_F(RacadCallCounters, NewCompileRestartsTheCallCounters)
{
    const int32_t saved_calls = s_racad_call_count, saved_router_calls = s_racad_router_call_count;
    std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(m_env.get()));
    s_racad_call_count = 7; // an earlier compile of the process
    s_racad_router_call_count = 3;
    engine->setup_retiming_aware_timing();
    EXPECT_EQ(s_racad_call_count, 0);
    EXPECT_EQ(s_racad_router_call_count, 0);
    engine->load_racad_options(true);
    engine->setup_retiming_aware_timing();
    EXPECT_EQ(s_racad_router_call_count, 1);
    engine->destroy_retiming_aware_timing();
    engine->setup_retiming_aware_timing();
    EXPECT_EQ(s_racad_router_call_count, 0);
    engine->destroy_retiming_aware_timing();
    engine.reset();
    s_racad_call_count = saved_calls;
    s_racad_router_call_count = saved_router_calls;
}

// Under unit delays on the benchmark designs, with the hold edges as the netlist has them, the
// target of every searched transfer is one the oracle accepts, and four units up it does not (or
// that lies at the search's ceiling): the search (epsilon 1) ends within a unit of its high bound,
// which a failing step's negative cycle puts one unit below where it estimates the cycle to close
// (an estimate up to a unit low, as the weights round the requirement shares of the cycle's edges). On every design,
// removing the skews restores every slack of the host's analysis exactly, re-applying them gives
// the slacks of the call again, and a second call (plain, then with slack balancing) writes the
// same skews as a fresh object's call.
TEST_F(RacadPrediction, BenchmarksAgainstOracle)
{
    const auto designs = vexel_test::benchmark_designs(20000);
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    cfg_set_value("RTM_RACAD_SHORT_PATH_ADJ_RATIO", "1.0"); // the oracle's hold constraints
    int checked = 0;
    for (const auto &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN b;
        b.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        if (::testing::Test::HasFatalFailure())
            return;
        const std::vector<int32_t> before = edge_slacks(*b.tdb);
        RTM_RACAD_RETIMING_PREDICTION p(b.facade.get(), false, false);
        p.set_tdb_netlist_for_call(b.tdb);
        p.perform_retiming_prediction();
        const auto skews = p.get_prev_clock_skews();
        const RTM_SLACK_VEC first_targets = p.get_final_targets();
        const std::vector<int32_t> with_skews = edge_slacks(*b.tdb);
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        EXPECT_EQ(edge_slacks(*b.tdb), before);
        if (!skews.empty()) {
            EXPECT_TRUE(p.reuse_previous_retiming_aware_timing_prediction_clock_delays(0, false, false));
            EXPECT_EQ(edge_slacks(*b.tdb), with_skews);
            p.remove_retiming_aware_timing_prediction_clock_delays(true, false);
            EXPECT_EQ(edge_slacks(*b.tdb), before);
        }
        for (bool balance : {false, true}) {
            SCOPED_TRACE(balance ? "balanced" : "plain");
            RTM_RACAD_RETIMING_PREDICTION fresh(b.facade.get(), false, false);
            fresh.set_tdb_netlist_for_call(b.tdb);
            if (balance) {
                p.set_slack_balancing();
                fresh.set_slack_balancing();
            }
            fresh.perform_retiming_prediction();
            const auto fresh_skews = fresh.get_prev_clock_skews();
            fresh.remove_retiming_aware_timing_prediction_clock_delays(false, false);
            p.perform_retiming_prediction(); // the second (third) call of p
            EXPECT_EQ(p.get_prev_clock_skews(), fresh_skews);
            if (!balance) {
                EXPECT_EQ(fresh_skews, skews);
            }
            p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
            EXPECT_EQ(edge_slacks(*b.tdb), before);
        }
        const RTM_SLACK_VEC &t = first_targets;
        const RTM_RACAD_TIMING_ANALYSIS &ta = p.get_timing_analysis();
        if (t.size() != 1 || !t.is_ct_enabled(0) || ta.get_ct_clocks(0).first != ta.get_ct_clocks(0).second) {
            p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
            continue; // the oracle covers one clock
        }
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        const REG_PATHS paths = reg_paths(*b.tdb, true);
        const int r = t[0].m_divisor;
        EXPECT_TRUE(oracle_feasible(paths, r, t[0].m_value));
        if (t[0].m_value + 4 < r) {
            EXPECT_FALSE(oracle_feasible(paths, r, t[0].m_value + 4));
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// ---------------------------------------------------------------- graph reuse and condensing

// An edge of the constraint graph with everything that decides the solves: ends, timing edge,
// type, base weight, period factor, transfer and the merged timing edges.
using GRAPH_EDGE = std::tuple<uint32_t, uint32_t, int32_t, int, int32_t, int, int, std::vector<int32_t>>;

std::vector<GRAPH_EDGE> graph_edges(const RTM_TDB_CG_ADAPTER &g)
{
    std::vector<GRAPH_EDGE> v;
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = g.get_edge(i);
        const EDGE_TDB_CG_SECONDARY &sec = g.get_secondary(e.m_secondary_idx);
        const auto &merged = g.get_compressed_edges(e);
        v.emplace_back(e.m_src_node_id, e.m_dst_node_id, e.m_edge_id, sec.m_edge_type, sec.m_weight,
                       sec.m_period_factor, sec.m_super_ct, std::vector<int32_t>(merged.begin(), merged.end()));
    }
    std::sort(v.begin(), v.end());
    return v;
}

// Equal targets: the same transfers enabled, with the same values.
std::vector<std::pair<int, int>> enabled_targets(const RTM_SLACK_VEC &t)
{
    std::vector<std::pair<int, int>> v;
    for (uint32_t i = 0; i < t.size(); ++i)
        v.emplace_back(t.is_ct_enabled(i) ? 1 : 0, t.is_ct_enabled(i) ? t[i].m_value : 0);
    return v;
}

// On the benchmark designs under default delays (hold edges softened as configured, routed
// delays), a call that reuses the kept graph after the delays changed (the graph left transposed
// by the flip solve, with and without the flip cache) finds the same graph, targets and skews as a
// fresh object's call on the changed netlist. Condensing (with the hold edges unsoftened) leaves
// fewer edges and the same prediction as a graph built without it: the same transfers, targets
// within the search's resolution (the two graphs can close their failing steps on different
// negative cycles, whose estimates of where they close lower the high bounds apart), and the
// same skews where the targets are the same.
TEST_F(RacadPrediction, ReuseAndCondensingMatchAFreshCallOnBenchmarks)
{
    const auto designs = vexel_test::benchmark_designs(20000);
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
    // At an epsilon of 1 the search resolves every target to within two units of the best (see
    // TargetMatchesOracleAndSkewsReachIt), which bounds how far apart condensing may leave them.
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    int reused = 0, condensed = 0, same_targets = 0;
    for (const auto &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN b;
        b.import_file(blif).fit(DEV_FAMILY_FM, false).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        if (::testing::Test::HasFatalFailure())
            return;
        const std::vector<int32_t> before = edge_slacks(*b.tdb);
        auto make_on = [&] {
            auto p = std::make_unique<RTM_RACAD_RETIMING_PREDICTION>(b.facade.get(), false, false);
            p->set_tdb_netlist_for_call(b.tdb);
            return p;
        };
        auto p = make_on();
        p->perform_retiming_prediction();
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        if (p->get_constraint_graph() == nullptr || p->get_constraint_graph()->get_edge_count() == 0)
            continue;
        for (const char *cache : {"1", "0"}) {
            SCOPED_TRACE(std::string("RTM_RACAD_TDB_CG_DONT_CACHE_FILP=") + cache);
            set_option("RTM_RACAD_TDB_CG_DONT_CACHE_FILP", cache);
            const RTM_TDB_CG_ADAPTER *kept = p->get_constraint_graph();
            EXPECT_TRUE(kept->is_flipped()); // the flip solve leaves it transposed
            perturb_delays(*b.tdb, 3, 41);
            p->perform_retiming_prediction();
            EXPECT_EQ(p->get_constraint_graph(), kept); // reused, not rebuilt
            EXPECT_TRUE(p->get_constraint_graph()->is_flipped()); // turned back, searched, transposed again
            const auto reused_skews = p->get_prev_clock_skews();
            const RTM_SLACK_VEC reused_targets = p->get_final_targets();
            p->remove_retiming_aware_timing_prediction_clock_delays(false, false);

            auto fresh = make_on();
            fresh->perform_retiming_prediction();
            EXPECT_EQ(graph_edges(*p->get_constraint_graph()), graph_edges(*fresh->get_constraint_graph()));
            EXPECT_EQ(enabled_targets(reused_targets), enabled_targets(fresh->get_final_targets()));
            EXPECT_EQ(reused_skews, fresh->get_prev_clock_skews());
            fresh->remove_retiming_aware_timing_prediction_clock_delays(false, false);
            perturb_delays(*b.tdb, 3, -41);
            EXPECT_EQ(edge_slacks(*b.tdb), before);
        }
        ++reused;

        // Condensing is exact elimination; the softening of the hold edges is not (a merged
        // chain is scaled, and may count as a simple pipeline stage, as one edge), so it is off.
        cfg_set_value("RTM_RACAD_SHORT_PATH_ADJ_RATIO", "1.0");
        cfg_set_value("RTM_RACAD_PIPELINE_SHORT_PATH_ADJ_RATIO", "1.0");
        cfg_set_value("RTM_RACAD_CONDENSE_ADJ_LIST", "0");
        auto plain = make_on();
        plain->perform_retiming_prediction();
        plain->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        cfg_set_value("RTM_RACAD_CONDENSE_ADJ_LIST", "1");
        auto cond = make_on();
        cond->perform_retiming_prediction();
        cond->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        EXPECT_LE(cond->get_constraint_graph()->get_edge_count(), plain->get_constraint_graph()->get_edge_count());
        condensed += cond->get_constraint_graph()->get_compressed_edge_list_count() > 0;
        const auto cond_targets = enabled_targets(cond->get_final_targets());
        const auto plain_targets = enabled_targets(plain->get_final_targets());
        ASSERT_EQ(cond_targets.size(), plain_targets.size());
        for (size_t i = 0; i < cond_targets.size(); ++i) {
            EXPECT_EQ(cond_targets[i].first, plain_targets[i].first) << "transfer " << i;
            EXPECT_LE(std::abs(cond_targets[i].second - plain_targets[i].second), RTM_CFG::RTM_RACAD_ABS_EPSILON + 1)
                << "transfer " << i;
        }
        if (cond_targets == plain_targets) {
            EXPECT_EQ(cond->get_prev_clock_skews(), plain->get_prev_clock_skews());
            ++same_targets;
        }
        cfg_set_value("RTM_RACAD_SHORT_PATH_ADJ_RATIO", "2.0");
        cfg_set_value("RTM_RACAD_PIPELINE_SHORT_PATH_ADJ_RATIO", "1.18");
    }
    set_option("RTM_RACAD_TDB_CG_DONT_CACHE_FILP", "1");
    EXPECT_GT(reused, 0);
    EXPECT_GT(condensed, 0);
    EXPECT_GT(same_targets, 0); // the skews compared on some design
}

// Condensing a chain of non-keepers: every edge into a node with one timing fan-out absorbs it,
// the merged edge keeps the first timing edge and lists the others in path order, and the weight
// the delay update gives it is the sum of its timing edges' weights.
TEST_F(RacadPrediction, CondensedChainsAndTheirDelayUpdate)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    auto p = make();
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const RTM_TDB_CG_ADAPTER &g = unflipped_graph(*p);
    ASSERT_GT(g.get_compressed_edge_list_count(), 0u);
    const TDB_NETLIST &nl = *d.tdb;
    const TDB_CORNER *corner = nl.get_corner_manager().get_max_corner();
    int checked = 0;
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = g.get_edge(i);
        const auto &merged = g.get_compressed_edges(e);
        if (merged.empty())
            continue;
        const EDGE_TDB_CG_SECONDARY &sec = g.get_secondary(e.m_secondary_idx);
        EXPECT_EQ(sec.m_period_factor, ZERO);
        // The timing edges form a path from the graph edge's source to its destination.
        const bool sp = sec.m_edge_type != EDGE_TDB_CG_TIMING_LONG_PATH;
        const uint32_t n = g.get_num_tdb_nodes();
        std::vector<int32_t> ids{e.m_edge_id};
        ids.insert(ids.end(), merged.begin(), merged.end());
        uint32_t at = e.m_src_node_id % n;
        for (int32_t id : ids) {
            const TDB_EDGE *t = nl.get_live_edge(id);
            ASSERT_NE(t, nullptr);
            const uint32_t from = static_cast<uint32_t>(sp ? t->get_dst_id() : t->get_src_id());
            const uint32_t to = static_cast<uint32_t>(sp ? t->get_src_id() : t->get_dst_id());
            EXPECT_EQ(from, at);
            at = to;
        }
        EXPECT_EQ(at, e.m_dst_node_id % n);
        ++checked;
    }
    EXPECT_GT(checked, 0);
    // The softening of the hold edges is off here (ratio 1 would not change them); the update
    // recomputes every merged weight from the netlist.
    set_option("RTM_RACAD_SHORT_PATH_ADJ_RATIO", "1.0");
    p->load_options(false);
    perturb_delays(*d.tdb, 2, 17);
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = g.get_edge(i);
        const auto &merged = g.get_compressed_edges(e);
        const EDGE_TDB_CG_SECONDARY &sec = g.get_secondary(e.m_secondary_idx);
        if (merged.empty() || sec.m_edge_type != EDGE_TDB_CG_TIMING_LONG_PATH)
            continue;
        int32_t sum = 0;
        std::vector<int32_t> ids{e.m_edge_id};
        ids.insert(ids.end(), merged.begin(), merged.end());
        for (int32_t id : ids)
            sum -= nl.get_live_edge(id)->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner);
        EXPECT_EQ(sec.m_weight, sum);
    }
    perturb_delays(*d.tdb, 2, -17);
    set_option("RTM_RACAD_SHORT_PATH_ADJ_RATIO", "2.0");
}

// A transfer above the slack target gets no edges; once the delays bring it below, the call that
// reuses the graph adds its edges and finds what a fresh object finds. Flips: two in a row give
// back the sorted edges (with the cache exactly the order before), and appending bounding edges
// empties the cache, so the next flip holds every edge.
TEST_F(RacadPrediction, IncrementalBuildAndFlipCache)
{
    fit(s_unbalanced_loop, "create_clock -name clk -period 5.000 [get_ports clk]\n");
    ASSERT_FALSE(HasFatalFailure());
    auto p = make();
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    ASSERT_NE(p->get_constraint_graph(), nullptr);
    ASSERT_EQ(p->get_constraint_graph()->get_edge_count(), 0u)
        << "the transfer is above the slack target: " << p->get_wc_slack_per_super_ct()[0].to_string() << " "
        << p->get_wc_slack_per_super_ct().size();
    ASSERT_TRUE(p->get_constraint_graph()->is_sct_skipped(0));
    const std::vector<int32_t> before = edge_slacks(*d.tdb);
    // Slow every data edge until the worst slack falls below the target.
    int32_t added = 0;
    while (worst_slack(edge_slacks(*d.tdb)) >= RTM_CFG::RTM_RACAD_ABS_SLACK_TARGET) {
        perturb_delays(*d.tdb, 1, 100);
        added += 100;
    }
    p->perform_retiming_prediction();
    const RTM_TDB_CG_ADAPTER *kept = p->get_constraint_graph();
    EXPECT_FALSE(kept->is_sct_skipped(0));
    EXPECT_GT(kept->get_edge_count(), 0u);
    const auto skews = p->get_prev_clock_skews();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    auto fresh = make();
    fresh->perform_retiming_prediction();
    fresh->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_EQ(p->get_constraint_graph(), kept);
    EXPECT_EQ(graph_edges(*kept), graph_edges(*fresh->get_constraint_graph()));
    EXPECT_EQ(enabled_targets(p->get_final_targets()), enabled_targets(fresh->get_final_targets()));
    EXPECT_EQ(skews, fresh->get_prev_clock_skews());

    RTM_TDB_CG_ADAPTER &g = const_cast<RTM_TDB_CG_ADAPTER &>(unflipped_graph(*p));
    std::vector<EDGE_TDB_CG> order;
    for (size_t i = 0; i < g.get_edge_count(); ++i)
        order.push_back(g.get_edge(i));
    auto same_order = [&] {
        if (g.get_edge_count() != order.size())
            return false;
        for (size_t i = 0; i < order.size(); ++i)
            if (g.get_edge(i).m_secondary_idx != order[i].m_secondary_idx ||
                g.get_edge(i).m_src_node_id != order[i].m_src_node_id)
                return false;
        return true;
    };
    for (const char *cache : {"1", "0"}) {
        set_option("RTM_RACAD_TDB_CG_DONT_CACHE_FILP", cache);
        g.flip();
        EXPECT_TRUE(g.is_flipped());
        EXPECT_EQ(g.is_edge_cache_filled(), std::string(cache) == "0");
        g.flip();
        EXPECT_FALSE(g.is_flipped());
        EXPECT_TRUE(same_order());
    }
    // The cache is filled now; bounding edges make it stale.
    g.flip();
    ASSERT_TRUE(g.is_edge_cache_filled());
    g.add_bounded_edges(static_cast<uint32_t>(d.reg("q1")->get_id()), 5000);
    EXPECT_FALSE(g.is_edge_cache_filled());
    g.sort_and_rebuild_adj_list();
    g.flip(); // without the mend this stopped on a cache of the wrong length
    EXPECT_FALSE(g.is_flipped());
    EXPECT_EQ(g.get_edge_count(), order.size() + 2);
    for (uint32_t v = 0; v + 1 < g.get_node_count(); ++v)
        for (int32_t i = g.fanout_begin(v); i < g.fanout_end(v); ++i)
            EXPECT_EQ(g.get_edge(static_cast<size_t>(i)).m_src_node_id, v);
    set_option("RTM_RACAD_TDB_CG_DONT_CACHE_FILP", "1");
    perturb_delays(*d.tdb, 1, -added);
    EXPECT_EQ(edge_slacks(*d.tdb), before);
}

// With the restriction data kept for the router, the first router call reuses the placer's graph
// and adds the router-only holds to it (two edges per held keeper): targets and skews are those of
// a fresh router call, whose build makes the same edges.
TEST_F(RacadPrediction, FirstRouterCallAddsItsHoldsToTheKeptGraph)
{
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    cfg_set_value("RTM_RACAD_REBUILD_DT_DATA_FOR_ROUTER", "0");
    d.import_text(s_hold_loop).fit(DEV_FAMILY_ND, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc_10);
    ASSERT_FALSE(HasFatalFailure());
    s_racad_router_call_count = 0;
    auto p = make();
    p->perform_retiming_prediction(); // placer
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const RTM_TDB_CG_ADAPTER *kept = p->get_constraint_graph();
    const size_t placer_edges = kept->get_edge_count();
    p->load_options(true);
    p->perform_retiming_prediction(); // first router call, restrictions kept
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    ASSERT_EQ(p->get_constraint_graph(), kept);
    ASSERT_EQ(p->get_extra_dont_touch_regs_for_router_only().size(), 2u);
    EXPECT_EQ(kept->get_edge_count(), placer_edges + 4);

    s_racad_router_call_count = 0;
    auto fresh = make();
    fresh->load_options(true);
    fresh->perform_retiming_prediction();
    fresh->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_EQ(graph_edges(*kept), graph_edges(*fresh->get_constraint_graph()));
    EXPECT_EQ(enabled_targets(p->get_final_targets()), enabled_targets(fresh->get_final_targets()));
    EXPECT_EQ(p->get_prev_clock_skews(), fresh->get_prev_clock_skews());
}

// Depopulated routing-slot registers of a fitted design: one locked by its atom's metadata is
// don't touch (reason 4) and tied to the host node; a simple one is free (its hold edges take the
// relax weight); with the locked marking off both are simple. (The lock gives q1's site a
// minimum on the loop: the loop rule, off here, would hold it with its own reason.)
TEST_F(RacadPrediction, DepopulatedRoutingRegisters)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    cfg_set_value("RTM_RACAD_ENABLE_LOOP_REG_GROUPING", "0");
    rtm_get_or_create_a2c_interface();
    CDB_ATOM_NODE *locked = d.atom("q1");
    CDB_ATOM_NODE *simple = d.atom("q2");
    const uint32_t kind = locked->get_primitive_kind();
    locked->set_kind(CDB_PRIM_KIND_HIPI_REG);
    simple->set_kind(CDB_PRIM_KIND_HIPI_REG);
    rtm_set_retimer_no_touch_locked(locked);
    const uint32_t q1 = static_cast<uint32_t>(d.reg("q1")->get_id());
    const uint32_t q2 = static_cast<uint32_t>(d.reg("q2")->get_id());
    for (const char *mark : {"1", "0"}) {
        SCOPED_TRACE(std::string("RTM_RACAD_MARK_A2C_LOCKED_HIPI_REG_AS_DT=") + mark);
        cfg_set_value("RTM_RACAD_MARK_A2C_LOCKED_HIPI_REG_AS_DT", mark);
        auto p = make();
        p->perform_retiming_prediction();
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
        EXPECT_EQ(p->get_racad_dont_touch_type(q1, &reason), std::string(mark) == "1");
        EXPECT_EQ(reason, std::string(mark) == "1" ? RACAD_DONT_TOUCH_HIPI_REG : RACAD_DONT_TOUCH_NONE);
        EXPECT_EQ(p->is_simple_depop_hipi(q1), std::string(mark) == "0");
        EXPECT_FALSE(p->get_racad_dont_touch_type(q2, nullptr));
        EXPECT_TRUE(p->is_simple_depop_hipi(q2));
        const RTM_TDB_CG_ADAPTER &g = *p->get_constraint_graph();
        int pinned = 0;
        for (size_t i = 0; i < g.get_edge_count(); ++i) {
            const EDGE_TDB_CG &e = g.get_edge(i);
            if (g.get_secondary(e.m_secondary_idx).m_edge_type == EDGE_TDB_CG_DONT_TOUCH_RACAD_EXTRA &&
                (e.m_src_node_id == q1 || e.m_dst_node_id == q1))
                ++pinned;
        }
        EXPECT_EQ(pinned, std::string(mark) == "1" ? 2 : 0);
        // A locked register takes no skew.
        for (const auto &[edge, v] : p->get_prev_clock_skews())
            if (std::string(mark) == "1") {
                EXPECT_NE(static_cast<uint32_t>(edge->get_dst_id()), q1);
            }
    }
    locked->set_kind(kind);
    simple->set_kind(kind);
}

std::vector<std::string> file_lines(const std::filesystem::path &p)
{
    std::ifstream is(p);
    std::vector<std::string> v;
    for (std::string line; std::getline(is, line);)
        v.push_back(line);
    return v;
}

// The graph dumps of a call: with graph dumps on, a build writes its raw and final dumps (named
// after the call) and a reusing call none of its level -1 dumps, unless every call is verbose.
// The text has one line per edge with its merged timing edges and, for a restriction edge, the
// transfers of its node; the JSON object has the same edges.
TEST_F(RacadPrediction, GraphDumps)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    vexel_test::SCOPED_WORKING_DIR cwd(vexel_test::scratch_dir());
    cfg_set_value("RTM_RACAD_DUMP_GRAPHS", "1");
    auto p = make();
    p->import_additional_dont_touches({d.reg("q2")->get_id()});
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const int call = s_racad_call_count;
    auto name = [](const char *stem, int c) { return std::string(stem) + "_run" + std::to_string(c) + ".rcgdmp"; };
    EXPECT_TRUE(std::filesystem::exists(name("rtm_racad_cg_raw", call)));
    ASSERT_TRUE(std::filesystem::exists(name("rtm_racad_cg_final", call)));
    EXPECT_FALSE(std::filesystem::exists(name("rtm_racad_cg_update", call)));
    const RTM_TDB_CG_ADAPTER &g = unflipped_graph(*p);
    const std::vector<std::string> lines = file_lines(name("rtm_racad_cg_final", call));
    ASSERT_EQ(lines.size(), g.get_edge_count() + 4);
    EXPECT_EQ(lines[0], "HOST_NODE: " + std::to_string(g.get_host_node_id()));
    EXPECT_EQ(lines[2], "NUM of EDGES: " + std::to_string(g.get_edge_count()));
    const std::string q2 = std::to_string(d.reg("q2")->get_id());
    int merged = 0, restriction = 0;
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const std::string &l = lines[i + 4];
        const EDGE_TDB_CG &e = g.get_edge(i);
        if (!g.get_compressed_edges(e).empty()) {
            ++merged;
            EXPECT_NE(l.find("compressed edges {" + std::to_string(g.get_compressed_edges(e)[0])), std::string::npos) << l;
        }
        if (l.rfind("<DONT_TOUCH_RACAD_EXTRA (4)>", 0) == 0) {
            ++restriction;
            EXPECT_NE(l.find(q2 + " [KEEPER]"), std::string::npos) << l;
            EXPECT_NE(l.find(" [HOST_NODE] "), std::string::npos) << l;
            EXPECT_NE(l.find("sct_list {0}"), std::string::npos) << l;
            EXPECT_EQ(l.find("wc_slack"), std::string::npos) << l;
        } else if (l.rfind("<TIMING-LONG (0)>", 0) == 0) {
            EXPECT_NE(l.find("sct_list {unset}, wc_slack: ("), std::string::npos) << l;
        }
    }
    EXPECT_GT(merged, 0);
    EXPECT_EQ(restriction, 2);

    const nlohmann::ordered_json j = g.to_json();
    EXPECT_EQ(j.begin().key(), "host_node_id");
    EXPECT_EQ(j["num_cg_edges"], g.get_edge_count());
    ASSERT_EQ(j["edges_info"].size(), g.get_edge_count());
    EXPECT_EQ(j["is_node_connected_bool_vec"].get<std::string>().size(), g.get_num_tdb_nodes());
    for (size_t i = 0; i < g.get_edge_count(); ++i) {
        const nlohmann::ordered_json &o = j["edges_info"][i];
        EXPECT_EQ(o.contains("compressed_edges"), !g.get_compressed_edges(g.get_edge(i)).empty());
        EXPECT_EQ(o["src_id"], g.get_edge(i).m_src_node_id);
    }

    // A reusing call: its update dump only when every call is verbose.
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_FALSE(std::filesystem::exists(name("rtm_racad_cg_update", call + 1)));
    EXPECT_FALSE(std::filesystem::exists(name("rtm_racad_cg_final", call + 1)));
    set_option("RTM_RACAD_VERBOSE_CALL", "-1");
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_TRUE(std::filesystem::exists(name("rtm_racad_cg_update", call + 2)));
    set_option("RTM_RACAD_VERBOSE_CALL", "0");
    set_option("RTM_RACAD_DUMP_GRAPHS", "0");
}

// The router's hold rule next to depopulated routing registers (q0 drives q1 straight and fails
// hold): a simple routing register q1 is not held, nor q0, whose failing fan-out reaches it (the
// router mends those); a locked q1 holds the register driving it even without any hold failure.
// Over every loaded corner (a fast one added) the rule holds what it holds at the current one and
// leaves the current corner as it was.
TEST_F(RacadPrediction, RouterHoldRuleNextToRoutingRegistersAndOverCorners)
{
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    d.import_text(s_hold_loop)
        .fit(DEV_FAMILY_ND, true)
        .annotate(FITTED_DESIGN::ROUTES)
        .add_corner(FITTED_DESIGN::ROUTES, TDB_TIMING_MODEL::create_default_timing_model(TDB_TIMING_MODEL::FAST))
        .analyse(s_sdc_10);
    ASSERT_FALSE(HasFatalFailure());
    rtm_get_or_create_a2c_interface();
    const int32_t saved_router_calls = s_racad_router_call_count;
    auto held = [&](const RTM_RACAD_RETIMING_PREDICTION &p) {
        std::string names;
        for (const char *q : {"q0", "q1", "q2"})
            if (p.get_extra_dont_touch_regs_for_router_only().count(static_cast<uint32_t>(d.reg(q)->get_id())) != 0)
                names += q;
        return names;
    };
    auto router_call = [&] {
        s_racad_router_call_count = 0;
        auto p = make();
        p->load_options(true);
        p->perform_retiming_prediction();
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        return p;
    };
    const TDB_CORNER *current = d.tdb->get_corner_manager().get_current_corner();
    EXPECT_EQ(held(*router_call()), "q0q1");
    set_option("RTM_RACAD_RUN_HOLD_ON_NON_DEFAULT_SLOW_CORNERS", "1");
    ASSERT_EQ(d.tdb->get_corner_manager().get_num_corners(), 2);
    EXPECT_EQ(held(*router_call()), "q0q1");
    EXPECT_EQ(d.tdb->get_corner_manager().get_current_corner(), current);
    set_option("RTM_RACAD_RUN_HOLD_ON_NON_DEFAULT_SLOW_CORNERS", "0");

    CDB_ATOM_NODE *q1 = d.atom("q1");
    const uint32_t kind = q1->get_primitive_kind();
    q1->set_kind(CDB_PRIM_KIND_HIPI_REG);
    {
        auto p = router_call();
        EXPECT_TRUE(p->is_simple_depop_hipi(static_cast<uint32_t>(d.reg("q1")->get_id())));
        EXPECT_EQ(held(*p), "");
    }
    rtm_set_retimer_no_touch_locked(q1);
    cfg_set_value("RTM_RACAD_HOLD_FAILURES_GUARDBAND", "-1000000"); // no hold failure anywhere
    EXPECT_EQ(held(*router_call()), "q0");
    cfg_set_value("RTM_RACAD_CONSTRAINT_KEEPERS_DRIVING_A2C_LOCKED_HIPI_FOR_ROUTER", "0");
    EXPECT_EQ(held(*router_call()), "");
    q1->set_kind(kind);
    s_racad_router_call_count = saved_router_calls;
}

// The requirement of every timed edge's record lies within [RTM_MIN_ALLOWABLE_REQUIREMENT,
// RTM_MAX_ALLOWABLE_REQUIREMENT] (the clock here gives 10 ps); the stored edge slacks of the host
// come down to the analysis's and are never raised.
TEST_F(RacadPrediction, RequirementsClampedAndStoredEdgeSlacksLowered)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    struct CASE
    {
        const char *floor, *ceiling;
        int32_t requirement;
    };
    for (const CASE &c : {CASE{"50", "30000", 50}, CASE{"1", "30000", 10}, CASE{"1", "7", 7}}) {
        SCOPED_TRACE(c.floor + std::string("..") + c.ceiling);
        set_option("RTM_MIN_ALLOWABLE_REQUIREMENT", c.floor);
        set_option("RTM_MAX_ALLOWABLE_REQUIREMENT", c.ceiling);
        RTM_RACAD_TIMING_ANALYSIS ta;
        ASSERT_TRUE(ta.run_timing_analysis(d.tdb));
        ta.compute_wc_slack_per_edge();
        int timed = 0;
        for (int e = 0; e < d.tdb->get_edge_count(); ++e) {
            const RTM_RACAD_EDGE_WC_SLACK &rec = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e));
            if (rec.m_raw_ct < 0)
                continue;
            ++timed;
            EXPECT_EQ(rec.m_slack.m_divisor, c.requirement) << "edge " << e;
        }
        EXPECT_GT(timed, 0);
    }
    set_option("RTM_MIN_ALLOWABLE_REQUIREMENT", "50");
    set_option("RTM_MAX_ALLOWABLE_REQUIREMENT", "30000");

    // Stored slacks: one raised above the analysis's comes down to it, one below stays.
    RTM_RACAD_TIMING_ANALYSIS ta;
    ASSERT_TRUE(ta.run_timing_analysis(d.tdb));
    const std::vector<int32_t> analysed = edge_slacks(*d.tdb);
    auto timed = [&](int e) {
        const int32_t v = analysed[static_cast<size_t>(e)];
        return d.tdb->get_live_edge(e) != nullptr && v != STA_MAX_SLACK && v != STA_ILLEGAL_SLACK;
    };
    std::vector<int32_t> stored(static_cast<size_t>(d.tdb->get_edge_count()), TDB_NO_SLACK);
    for (int e = 0; e < d.tdb->get_edge_count(); ++e)
        if (const TDB_EDGE *edge = d.tdb->get_live_edge(e))
            stored[static_cast<size_t>(e)] = edge->get_wc_slack();
    int raised = -1, lowered = -1;
    for (int e = 0; e < d.tdb->get_edge_count() && lowered < 0; ++e)
        if (timed(e))
            (raised < 0 ? raised : lowered) = e;
    ASSERT_GE(lowered, 0);
    d.tdb->get_live_edge(raised)->set_wc_slack(TDB_NO_SLACK);
    d.tdb->get_live_edge(lowered)->set_wc_slack(analysed[static_cast<size_t>(lowered)] - 77);
    const int valid = ta.update_tdb_edges_wc_slack(d.tdb, true);
    EXPECT_EQ(d.tdb->get_live_edge(raised)->get_wc_slack(), analysed[static_cast<size_t>(raised)]);
    EXPECT_EQ(d.tdb->get_live_edge(lowered)->get_wc_slack(), analysed[static_cast<size_t>(lowered)] - 77);
    int holding = 0;
    for (int e = 0; e < d.tdb->get_edge_count(); ++e)
        if (const TDB_EDGE *edge = d.tdb->get_live_edge(e)) {
            holding += edge->get_wc_slack() != TDB_NO_SLACK ? 1 : 0;
            if (timed(e)) {
                EXPECT_LE(edge->get_wc_slack(), analysed[static_cast<size_t>(e)]) << "edge " << e;
            }
        }
    EXPECT_EQ(valid, holding);
    for (int e = 0; e < d.tdb->get_edge_count(); ++e)
        if (TDB_EDGE *edge = d.tdb->get_live_edge(e))
            edge->set_wc_slack(stored[static_cast<size_t>(e)]);
}

// A call's log: the banner, then per super clock transfer the clock skews it applied (total,
// largest, average, clock edges), which add up to the call's totals; with forward moves barred,
// every keeper given a positive skew is counted as a violation.
TEST_F(RacadPrediction, ClockSkewStatisticsPerTransfer)
{
    fit(s_unbalanced_loop);
    ASSERT_FALSE(HasFatalFailure());
    vexel_test::open_debug_log();
    auto p = make();
    p->perform_retiming_prediction();
    int positive = 0;
    for (const auto &[edge, delay] : p->get_applied_clock_skews())
        positive += -delay > 0 ? 1 : 0; // the map holds the negated delays
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("\n\t####   ###   ####  ###  ####"), std::string::npos);
    int total = -1, num = -1;
    ASSERT_EQ(std::sscanf(log.substr(log.find("Total Abs Adjusted Clock Skews = ")).c_str(),
                          "Total Abs Adjusted Clock Skews = %d", &total),
              1);
    ASSERT_EQ(std::sscanf(log.substr(log.find("Number of Clock edges adjusted = ")).c_str(),
                          "Number of Clock edges adjusted = %d", &num),
              1);
    EXPECT_GT(num, 0);
    int sum_total = 0, sum_num = 0, lines = 0;
    for (size_t at = log.find("- clk stat - SCT "); at != std::string::npos;
         at = log.find("- clk stat - SCT ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        int t = 0, m = 0, n = 0;
        double avg = 0;
        if (std::sscanf(line.c_str(), "- clk stat - SCT %*[0-9none]: Total=%d Max=%d Avg=%lf Num=%d", &t, &m, &avg,
                        &n) == 4) {
            sum_total += t;
            sum_num += n;
            ++lines;
            EXPECT_LE(m, t);
        }
    }
    EXPECT_EQ(lines, 2); // the one transfer and "none"
    EXPECT_EQ(sum_total, total);
    EXPECT_EQ(sum_num, num);
    EXPECT_EQ(log.find("WARNING - "), std::string::npos);

    set_option("RTM_RACAD_FORWARD_ONLY", "1");
    vexel_test::open_debug_log();
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    auto q = make();
    q->perform_retiming_prediction();
    q->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    set_option("RTM_RACAD_FORWARD_ONLY", "0");
    const std::string log2 = vexel_test::debug_log_text();
    if (positive > 0) {
        EXPECT_NE(log2.find("have forward move which should be disabled."), std::string::npos);
    }
}

// The special router mode after a post-placement retime: the first router call holds every keeper
// (registers and ports) but the simple depopulated routing registers, for that call and the later
// router calls, which take no skew on them; a placer call and the mode off hold nothing.
TEST_F(RacadPrediction, SpecialRouterModeHoldsEveryKeeperButSimpleRoutingRegisters)
{
    cfg_set_value("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", "0");
    fit(s_hold_loop);
    ASSERT_FALSE(HasFatalFailure());
    rtm_get_or_create_a2c_interface();
    CDB_ATOM_NODE *q1 = d.atom("q1");
    const uint32_t kind = q1->get_primitive_kind();
    q1->set_kind(CDB_PRIM_KIND_HIPI_REG);
    const uint32_t q1_id = static_cast<uint32_t>(d.reg("q1")->get_id());
    std::set<uint32_t> keepers;
    for (int i = 0; i < d.tdb->get_node_count(); ++i)
        if (const TDB_NODE *n = d.tdb->get_live_node(i); n != nullptr && n->is_keeper() && static_cast<uint32_t>(i) != q1_id)
            keepers.insert(static_cast<uint32_t>(i));
    ASSERT_GE(keepers.size(), 4u); // q0, q2, the ports
    auto held = [](const RTM_RACAD_RETIMING_PREDICTION &p) {
        const auto &s = p.get_extra_dont_touch_regs_for_router_only();
        return std::set<uint32_t>(s.begin(), s.end());
    };
    const int32_t saved_router_calls = s_racad_router_call_count;
    for (const bool mode : {false, true}) {
        SCOPED_TRACE(mode);
        set_option("RTM_RACAD_SPECIAL_POST_PLACE_RETIME_ROUTER_MODE", mode ? "1" : "0");
        RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
        auto p = make();
        p->perform_retiming_prediction(); // placer call
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        EXPECT_TRUE(held(*p).empty());
        for (int router_call = 1; router_call <= 2; ++router_call) {
            p->load_options(true);
            p->perform_retiming_prediction();
            EXPECT_EQ(held(*p), mode ? keepers : std::set<uint32_t>());
            EXPECT_TRUE(p->is_simple_depop_hipi(q1_id));
            RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
            const uint32_t q0 = static_cast<uint32_t>(d.reg("q0")->get_id());
            EXPECT_EQ(p->get_racad_dont_touch_type(q0, &reason), mode);
            EXPECT_EQ(reason, mode ? RACAD_ROUTER_EXTRA_DONT_TOUCH : RACAD_DONT_TOUCH_NONE);
            if (mode) {
                // Only the routing register may take a skew.
                for (const auto &[edge, delay] : p->get_applied_clock_skews())
                    EXPECT_TRUE(delay == 0 || edge->get_dst_id() == static_cast<int>(q1_id))
                        << "clock edge " << edge->get_id() << " delay " << delay;
            }
            p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        }
    }
    set_option("RTM_RACAD_SPECIAL_POST_PLACE_RETIME_ROUTER_MODE", "0");
    q1->set_kind(kind);
    s_racad_router_call_count = saved_router_calls;
}

// A two-register synchronizer between two clocks (s1 takes the launch clock's data straight, s2
// follows it straight): the first register of the chain stays where it is (reason 9; all of the
// chain under RTM_ALL_SYNCHRONIZER_REG_MIN_1, the default), unless the rule is off.
TEST_F(RacadPrediction, SynchronizerRegistersAreHeld)
{
    // Cross-clock registers left movable, so that what holds the chain is the synchronizer rule.
    prediction_test::leave_cross_clock_registers_movable();
    const char *blif = prediction_test::s_two_clock_synchronizer;
    fit(blif, "create_clock -name clka -period 0.010 [get_ports clka]\n"
              "create_clock -name clkb -period 0.010 [get_ports clkb]\n");
    ASSERT_FALSE(HasFatalFailure());
    auto reason_of = [&](RTM_RACAD_RETIMING_PREDICTION &p, const char *q) {
        RACAD_DONT_TOUCH_TYPES r = RACAD_DONT_TOUCH_NONE;
        p.get_racad_dont_touch_type(static_cast<uint32_t>(d.reg(q)->get_id()), &r);
        return r;
    };
    for (const char *all : {"1", "0"}) {
        SCOPED_TRACE(std::string("RTM_ALL_SYNCHRONIZER_REG_MIN_1=") + all);
        cfg_set_value("RTM_ALL_SYNCHRONIZER_REG_MIN_1", all);
        auto p = make();
        p->perform_retiming_prediction();
        p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        EXPECT_EQ(reason_of(*p, "s1"), RACAD_DONT_TOUCH_ON_SYNCHRONIZER);
        EXPECT_EQ(reason_of(*p, "s2"), std::string(all) == "1" ? RACAD_DONT_TOUCH_ON_SYNCHRONIZER : RACAD_DONT_TOUCH_NONE);
        EXPECT_EQ(reason_of(*p, "q"), RACAD_DONT_TOUCH_NONE);
        EXPECT_EQ(reason_of(*p, "r"), RACAD_DONT_TOUCH_NONE);
    }
    cfg_set_value("RTM_RACAD_MARK_SYNC_AS_DT", "0");
    auto off = make();
    off->perform_retiming_prediction();
    off->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    EXPECT_EQ(reason_of(*off, "s1"), RACAD_DONT_TOUCH_NONE);
    cfg_set_value("RTM_ALL_SYNCHRONIZER_REG_MIN_1", "1");
    cfg_set_value("RTM_RACAD_MARK_SYNC_AS_DT", "1");
    rtm_cfg_refresh_all();
}

// The skip edge manager on the graph of a two-clock design, with a hand-made edge of every
// transfer at a node of two transfers a and b (its list edge), for a table of enabled sets. Per
// enabled transfer: its edges are its own and the list edges naming it, its nodes the ends of
// those and the host, numbered in ascending id order (lookup and list inverse); a disabled
// transfer has empty sets. All at once: nothing enabled skips every edge and leaves only the host
// visible, everything enabled skips nothing, otherwise exactly the edges of disabled transfers
// are skipped; the visible nodes are the ends of the rest and the host. A solve without its form
// loaded is an internal error.
TEST_F(RacadPrediction, SkipEdgeManagerSets)
{
    fit(prediction_test::s_two_clock_synchronizer, "create_clock -name clka -period 0.010 [get_ports clka]\n"
                                                   "create_clock -name clkb -period 0.007 [get_ports clkb]\n");
    ASSERT_FALSE(HasFatalFailure());
    // s1 is held, so that the two transfers it meets stay two super clock transfers.
    rtm_get_or_create_atom_mod_manager(d.atoms(), false)->add_flag(d.reg("s1")->get_atom(), AMM_FLAG_USER_DONT_TOUCH);
    auto p = make();
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    ASSERT_NE(p->get_constraint_graph(), nullptr);
    RTM_TDB_CG_ADAPTER &g = const_cast<RTM_TDB_CG_ADAPTER &>(unflipped_graph(*p));
    const RTM_RACAD_TIMING_ANALYSIS &ta = p->get_timing_analysis();
    const uint32_t num_scts = p->get_wc_slack_per_super_ct().size();
    const uint32_t host = g.get_host_node_id();
    ASSERT_GE(num_scts, 2u);
    uint32_t v = 0;
    while (v < g.get_num_tdb_nodes() && ta.get_sct_list_of_node(v).size() < 2)
        ++v;
    ASSERT_LT(v, g.get_num_tdb_nodes()) << "no node of two transfers";
    const int16_t a = ta.get_sct_list_of_node(v)[0], b = ta.get_sct_list_of_node(v)[1];
    g.add_edge(v, host, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 0, -1, EDGE_TDB_CG_FW_ONLY);
    g.sort_and_rebuild_adj_list();
    size_t list_edge = g.get_edge_count();
    for (size_t i = 0; i < g.get_edge_count(); ++i)
        if (g.get_edge(i).get_src_node_id() == v && g.get_edge(i).get_dst_node_id() == host &&
            g.get_edge(i).get_type() == EDGE_TDB_CG_FW_ONLY && g.get_edge(i).get_super_ct() < 0)
            list_edge = i;
    ASSERT_LT(list_edge, g.get_edge_count());

    // The transfers of an edge: its own, or those of its node for an edge of every transfer.
    auto transfers_of = [&](const EDGE_TDB_CG &e) {
        if (e.get_super_ct() >= 0)
            return std::vector<int16_t>{e.get_super_ct()};
        return ta.get_sct_list_of_node(e.get_src_node_id() == host ? e.get_dst_node_id() : e.get_src_node_id());
    };
    // Ascending list and its inverse lookup.
    auto expect_numbering = [&](const std::vector<int32_t> &list, const std::set<uint32_t> &nodes,
                                const std::function<int32_t(uint32_t)> &lookup) {
        EXPECT_EQ(list, std::vector<int32_t>(nodes.begin(), nodes.end()));
        for (uint32_t n = 0; n < g.get_node_count(); ++n) {
            const auto it = nodes.find(n);
            EXPECT_EQ(lookup(n), it == nodes.end() ? -1 : static_cast<int32_t>(std::distance(nodes.begin(), it)));
        }
    };
    struct CASE
    {
        const char *name;
        std::vector<int16_t> enabled; // -1: every transfer
    };
    const CASE cases[] = {{"none", {}}, {"all", {-1}}, {"a", {a}}, {"b", {b}}, {"a and b", {a, b}}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        RTM_SLACK_VEC targets(num_scts, RTM_SLACK(0, 1000));
        for (uint32_t k = 0; k < num_scts; ++k)
            targets.set_ct_enabled(k, std::find(c.enabled.begin(), c.enabled.end(), static_cast<int16_t>(k)) !=
                                              c.enabled.end() ||
                                          (!c.enabled.empty() && c.enabled[0] == -1));
        g.load_per_sct(targets);
        g.load_all_sct(targets);
        for (uint32_t k = 0; k < num_scts; ++k) {
            if (!targets.is_ct_enabled(k)) {
                EXPECT_FALSE(g.is_per_sct_loaded(static_cast<int>(k)));
                EXPECT_TRUE(g.get_sct_node_list(static_cast<int>(k)).empty());
                continue;
            }
            ASSERT_TRUE(g.is_per_sct_loaded(static_cast<int>(k)));
            std::set<uint32_t> nodes{host};
            for (size_t i = 0; i < g.get_edge_count(); ++i) {
                const std::vector<int16_t> t = transfers_of(g.get_edge(i));
                const bool in = std::find(t.begin(), t.end(), static_cast<int16_t>(k)) != t.end();
                EXPECT_EQ(g.is_sct_edge(static_cast<int>(k), i), in) << "edge " << i << " transfer " << k;
                if (in) {
                    nodes.insert(g.get_edge(i).get_src_node_id());
                    nodes.insert(g.get_edge(i).get_dst_node_id());
                }
            }
            for (uint32_t n = 0; n < g.get_node_count(); ++n)
                EXPECT_EQ(g.is_sct_node(static_cast<int>(k), n), nodes.count(n) == 1);
            expect_numbering(g.get_sct_node_list(static_cast<int>(k)), nodes,
                             [&](uint32_t n) { return g.get_sct_local_id(static_cast<int>(k), n); });
        }
        // The list edge belongs to both of its transfers.
        for (int16_t k : {a, b})
            if (targets.is_ct_enabled(static_cast<uint32_t>(k))) {
                EXPECT_TRUE(g.is_sct_edge(k, list_edge));
            }

        ASSERT_TRUE(g.is_all_sct_loaded());
        std::set<uint32_t> visible{host};
        size_t skipped = 0;
        for (size_t i = 0; i < g.get_edge_count(); ++i) {
            const int16_t sct = g.get_edge(i).get_super_ct();
            const bool skip = c.enabled.empty() || (sct >= 0 && !targets.is_ct_enabled(static_cast<uint32_t>(sct)));
            EXPECT_EQ(g.is_edge_skipped(i), skip) << "edge " << i;
            skipped += skip ? 1 : 0;
            if (!skip) {
                visible.insert(g.get_edge(i).get_src_node_id());
                visible.insert(g.get_edge(i).get_dst_node_id());
            }
        }
        if (c.enabled.empty()) {
            EXPECT_EQ(visible, std::set<uint32_t>{host});
        }
        if (!c.enabled.empty() && c.enabled[0] == -1) {
            EXPECT_EQ(skipped, 0u);
        }
        expect_numbering(g.get_visible_node_list(), visible, [&](uint32_t n) { return g.get_visible_local_id(n); });

        g.clear_per_sct_skip_edge_cache();
        g.clear_all_sct_skip_edge_cache();
        EXPECT_FALSE(g.is_all_sct_loaded());
        EXPECT_FALSE(g.is_per_sct_loaded(a));
    }
    RTM_SLACK_VEC targets(num_scts, RTM_SLACK(0, 1000));
    RTM_RETIMING_SOLUTION solution(host, g.get_node_count());
    EXPECT_THROW(rtm_bf_solve_tdb(g, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, solution), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(rtm_bf_solve_tdb(g, targets, a, solution), MSG_INTERNAL_ERROR_EXCEPTION);
    // A load made stale by a change of the edges is refused too.
    g.load_all_sct(targets);
    g.add_bounded_edges(v, 100);
    g.sort_and_rebuild_adj_list();
    EXPECT_THROW(rtm_bf_solve_tdb(g, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, solution), MSG_INTERNAL_ERROR_EXCEPTION);
    g.clear_all_sct_skip_edge_cache();
}

} // namespace
