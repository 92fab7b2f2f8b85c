// The target search of the prediction on fitted designs under unit delays: the negative cycles of
// failing runs are listed in the debug log with the target at which they close; clock transfers
// that meet on a movable register are one super clock transfer, searched and backed off together,
// while a transfer that shares nothing keeps its prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/debug_log.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

// Registers r (clka) and y (clkb) in a loop, three LUTs from r to y and two back: each transfer
// alone could reach any target (the other end of its one path moves), together their targets add
// up to at most 10 + 10 - 5000 ps (a LUT is 1000 ps). r also feeds ra (clka) and y feeds yb (clkb)
// through one LUT each, so that each sees its own clock's transfer too. On clkc a loop of three
// registers with 4, 1 and 1 LUTs, apart from the others.
const char *s_shared_loop_and_apart = R"(.model sharedloop
.inputs clka clkb clkc a c
.outputs o ra yb
.names r a ra1
11 1
.latch ra1 ra re clka 2
.names y a yb1
11 1
.latch yb1 yb re clkb 2
.names y a r1
11 1
.names r1 a r2
10 1
.latch r2 r re clka 2
.names r a y1
11 1
.names y1 a y2
10 1
.names y2 a y3
11 1
.latch y3 y re clkb 2
.names q3 c n1
11 1
.names n1 c n2
10 1
.names n2 c n3
11 1
.names n3 c n4
10 1
.latch n4 q1 re clkc 2
.names q1 c m1
11 1
.latch m1 q2 re clkc 2
.names q2 c k1
10 1
.latch k1 q3 re clkc 2
.names q3 o
1 1
.end
)";
const char *s_three_clocks_sdc = "create_clock -name clka -period 0.010 [get_ports clka]\n"
                                 "create_clock -name clkb -period 0.010 [get_ports clkb]\n"
                                 "create_clock -name clkc -period 0.010 [get_ports clkc]\n";

class RacadSearch : public prediction_test::RACAD_CALL_TEST
{
protected:
    void SetUp() override
    {
        // Single picoseconds, unscaled skews, no hold paths and no variable-latency limits: the
        // targets are what the setup constraints allow.
        cfg_set_value("RTM_RACAD_ENABLE_VLAT_RESTRICTION", "0");
        cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
        cfg_set_value("RTM_RACAD_ABS_SLACK_TARGET", "10");
        cfg_set_value("RTM_RACAD_SCALING_FACTOR", "1.0");
        cfg_set_value("RTM_RACAD_DONT_MODEL_SHORT_PATH_EDGES", "1");
        // r and y launch and capture across clocks: by default they are held, and nothing groups
        // the shared loop's transfers. Registers seeing several transfers are left movable here.
        cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "0");
        cfg_set_value("RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT", "0");
        rtm_cfg_refresh_all();
    }
};

using CLOCK_PAIR = std::pair<std::string, std::string>;

// The (launch, capture) clock names of every transfer and the final target of its super clock
// transfer (INT32_MIN when disabled); groups, when asked, gets the clock pairs of every super
// clock transfer.
std::map<CLOCK_PAIR, int32_t> targets_by_clocks(const RTM_RACAD_RETIMING_PREDICTION &p,
                                                std::vector<std::vector<CLOCK_PAIR>> *groups = nullptr)
{
    std::vector<std::vector<std::pair<int, int>>> clocks;
    p.get_super_ct_clocks(clocks);
    std::map<CLOCK_PAIR, int32_t> out;
    const RTM_SLACK_VEC &t = p.get_final_targets();
    if (groups != nullptr)
        groups->assign(clocks.size(), {});
    for (uint32_t i = 0; i < clocks.size(); ++i)
        for (const auto &[src, dst] : clocks[i]) {
            const std::string a = tdc_get_constraints().clocks()[static_cast<size_t>(src)].name;
            const std::string b = tdc_get_constraints().clocks()[static_cast<size_t>(dst)].name;
            out[{a, b}] = i < t.size() && t.is_ct_enabled(i) ? t[i].m_value : INT32_MIN;
            if (groups != nullptr)
                (*groups)[i].push_back({a, b});
        }
    return out;
}

// The worst setup slack of the edges that end at the register (its data input) now.
int32_t worst_slack_into(const TDB_NETLIST &nl, const std::string &reg)
{
    STA_SLACK_CALCULATOR calc;
    EXPECT_TRUE(calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, nl.get_corner_manager().get_max_corner(), true));
    int32_t worst = STA_MAX_SLACK;
    for (int i = 0; i < nl.get_node_count(); ++i) {
        const TDB_NODE *n = nl.get_live_node(i);
        std::string name;
        if (n == nullptr || !n->is_reg())
            continue;
        n->get_string_name(&nl, name);
        if (name != reg + "~reg")
            continue;
        for (auto it = n->begin_fanin(); it != n->end_fanin(); ++it)
            if ((*it)->get_fanin_type() == TDB_EDGE_FANIN_TYPE_SYNCH)
                worst = std::min(worst, calc.get_slack_for_edge(*it));
    }
    return worst;
}

// The steps of one transfer's search in the debug log: each step's target, bounds and outcome,
// and for a failing step where the negative cycle it found closes (printed with
// RTM_SOLVER_VERBOSE when it lowers the high bound).
struct SEARCH_STEP
{
    bool ok = false;
    int32_t target = 0, low = 0, high = 0;
    std::optional<int32_t> closes;
};

std::vector<SEARCH_STEP> search_steps(const std::string &log, int sct)
{
    std::vector<SEARCH_STEP> steps;
    const std::string step = "Binary Solver SCT" + std::to_string(sct) + ": Iter";
    const std::string closes = "Found a negative cycle with slack (";
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        SEARCH_STEP s;
        char outcome[16] = {};
        int iter = 0;
        if (line.rfind(step, 0) == 0 &&
            std::sscanf(line.c_str() + step.size(), "%d %15[A-Za-z]! Threshold=%d Low=%d High=%d", &iter, outcome,
                        &s.target, &s.low, &s.high) == 5) {
            s.ok = std::string(outcome) == "Success";
            steps.push_back(s);
        } else if (const size_t at = line.find(closes); at != std::string::npos && !steps.empty() &&
                                                         line.find("clock transfer " + std::to_string(sct) + " ") !=
                                                             std::string::npos) {
            steps.back().closes = std::stoi(line.substr(at + closes.size()));
        }
    }
    return steps;
}

TEST_F(RacadSearch, TransfersSharingRegistersAreOneSuperTransfer)
{
    // The clkc loop alone: the target its own search reaches.
    FITTED_DESIGN alone;
    prediction_test::fit_unbalanced_loop(alone);
    ASSERT_FALSE(HasFatalFailure());
    int32_t loop_target = 0;
    {
        auto p = prediction_test::call_after_new_compile(alone.facade.get(), alone.tdb, false);
        ASSERT_TRUE(p->get_final_targets().is_ct_enabled(0));
        loop_target = p->get_final_targets()[0].m_value;
        EXPECT_GT(loop_target, p->get_wc_slack_per_super_ct()[0].m_value);
    }

    FITTED_DESIGN d;
    d.import_text(s_shared_loop_and_apart).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_three_clocks_sdc);
    ASSERT_FALSE(HasFatalFailure());
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    p.load_options(false);
    p.perform_retiming_prediction();
    std::vector<std::vector<CLOCK_PAIR>> groups;
    const auto t = targets_by_clocks(p, &groups);
    ASSERT_EQ(t.size(), 5u) << "five transfers";
    // r and y see both transfers of the shared loop and their own clock's: one super clock
    // transfer of four; the loop apart is another.
    ASSERT_EQ(groups.size(), 2u);
    std::sort(groups.begin(), groups.end(), [](const auto &x, const auto &y) { return x.size() > y.size(); });
    std::sort(groups[0].begin(), groups[0].end());
    EXPECT_EQ(groups[0], (std::vector<CLOCK_PAIR>{{"clka", "clka"}, {"clka", "clkb"}, {"clkb", "clka"}, {"clkb", "clkb"}}));
    EXPECT_EQ(groups[1], (std::vector<CLOCK_PAIR>{{"clkc", "clkc"}}));
    const int32_t ab = t.at({"clka", "clkb"}), ba = t.at({"clkb", "clka"}), cc = t.at({"clkc", "clkc"});
    // The transfer apart keeps what its search found.
    EXPECT_EQ(cc, loop_target);
    // The transfers of the shared loop are enabled, share one target and hold together...
    ASSERT_NE(ab, INT32_MIN);
    ASSERT_NE(ba, INT32_MIN);
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(t.at({"clka", "clka"}), ab);
    EXPECT_EQ(t.at({"clkb", "clkb"}), ab);
    EXPECT_LE(ab + ba, 20 - 5000);
    // ...without giving up more than the cycle's rounding and, per transfer, the unit by which a
    // failing step's cycle puts the high bound below where the cycle closes and the search's
    // resolution (1 ps) below that bound.
    EXPECT_GE(ab + ba, 20 - 5000 - 2 - 2 * 2);
    // The skews written reach them in the host's analysis.
    EXPECT_GE(worst_slack_into(*d.tdb, "y"), ab);
    EXPECT_GE(worst_slack_into(*d.tdb, "r"), ba);
    EXPECT_GE(worst_slack_into(*d.tdb, "q1"), cc);
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
}

// By default the registers of the shared loop, which launch and capture across clocks, are held:
// no movable register sees two transfers, and every transfer is a super clock transfer of its own.
// The debug log counts the timing nodes (registers and ports) each transfer may move: r and y,
// of several transfers, count for none of them; ra and yb are held; the ports (clocks among them)
// belong to no transfer and stay. Only the transfer of the loop apart has a node to move, and only
// it is searched.
TEST_F(RacadSearch, CrossClockRegistersAreHeldAndGroupNothing)
{
    cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "1");
    cfg_set_value("RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT", "1");
    vexel_test::open_debug_log();
    FITTED_DESIGN d;
    d.import_text(s_shared_loop_and_apart).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_three_clocks_sdc);
    ASSERT_FALSE(HasFatalFailure());
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    p.load_options(false);
    p.perform_retiming_prediction();
    std::vector<std::vector<CLOCK_PAIR>> groups;
    EXPECT_EQ(targets_by_clocks(p, &groups).size(), 5u);
    EXPECT_EQ(groups.size(), 5u);
    for (const char *q : {"r", "y"})
        EXPECT_TRUE(p.get_racad_dont_touch_type(static_cast<uint32_t>(d.reg(q)->get_id()), nullptr)) << q;
    // (ra and yb, one LUT behind them, keep their registers by the rule of registers next to held
    // ones.) The loop apart is not held.
    for (const char *q : {"q1", "q2", "q3"})
        EXPECT_FALSE(p.get_racad_dont_touch_type(static_cast<uint32_t>(d.reg(q)->get_id()), nullptr)) << q;
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);

    const std::string log = vexel_test::debug_log_text();
    std::string expected = "Num of movable tdb_nodes:\n";
    const RTM_SLACK_VEC &targets = p.get_final_targets();
    for (size_t i = 0; i < groups.size(); ++i) {
        ASSERT_EQ(groups[i].size(), 1u);
        const auto &[from, to] = groups[i][0];
        const char *count = from != to ? "0 (out of 0)" : from == "clkc" ? "3 (out of 3)" : "0 (out of 1)";
        char line[96];
        std::snprintf(line, sizeof(line), "super clock transfer #%03zu = %s\n", i, count);
        expected += line;
        EXPECT_EQ(targets.is_ct_enabled(static_cast<uint32_t>(i)), from == "clkc") << from << " -> " << to;
    }
    expected += "no super clock transfer = 0 (0 are IO pins) (out of 10)\n"
                "Total timing nodes = 15 (out of " + std::to_string(d.tdb->get_node_count()) + ")\n"
                "Total Num of DT regs for RACAD: 12\n";
    const size_t at = log.find("Num of movable tdb_nodes:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.substr(at, expected.size()), expected);
}

// The search of every transfer at once (RTM_RACAD_BINARY_SOLVE_PER_CT_DISABLE: one feasibility
// run of all transfers per step, a failing run's cycles lowering the high bounds of the transfers
// they limit) reaches what the per-transfer search reaches on the loop apart. On the shared loop
// the joint steps may leave one transfer below its minimum: that one is dropped and the search
// runs once more without it. Every target kept is reached by the skews written.
TEST_F(RacadSearch, JointSearchAgreesWithThePerTransferSearch)
{
    FITTED_DESIGN d;
    d.import_text(s_shared_loop_and_apart).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_three_clocks_sdc);
    ASSERT_FALSE(HasFatalFailure());
    std::map<std::pair<std::string, std::string>, int32_t> per_transfer, joint;
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        cfg_set_value("RTM_RACAD_BINARY_SOLVE_PER_CT_DISABLE", all ? "1" : "0");
        vexel_test::open_debug_log();
        RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
        RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
        p.set_tdb_netlist_for_call(d.tdb);
        p.load_options(false);
        p.perform_retiming_prediction();
        const auto t = targets_by_clocks(p);
        (all ? joint : per_transfer) = t;
        ASSERT_EQ(t.size(), 5u);
        const int32_t ab = t.at({"clka", "clkb"}), ba = t.at({"clkb", "clka"}), cc = t.at({"clkc", "clkc"});
        ASSERT_NE(cc, INT32_MIN);
        EXPECT_NE(ab == INT32_MIN && ba == INT32_MIN, true) << "one of the shared loop's transfers is kept";
        if (ab != INT32_MIN && ba != INT32_MIN) {
            EXPECT_LE(ab + ba, 20 - 5000);
        }
        if (ab != INT32_MIN) {
            EXPECT_GE(worst_slack_into(*d.tdb, "y"), ab);
        }
        if (ba != INT32_MIN) {
            EXPECT_GE(worst_slack_into(*d.tdb, "r"), ba);
        }
        EXPECT_GE(worst_slack_into(*d.tdb, "q1"), cc);
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        const std::string log = vexel_test::debug_log_text();
        EXPECT_EQ(log.find("BINARY_SOLVER: Call") != std::string::npos, all);
        if (all) {
            EXPECT_NE(log.find("BINARY_SOLVER: Converged in iteration"), std::string::npos);
            EXPECT_EQ(log.find("found_solution=0"), std::string::npos);
            // A transfer dropped below its minimum: exactly one more search, without it.
            const bool dropped = log.find("disabling from all-sct solver") != std::string::npos;
            int searches = 0;
            for (size_t at = log.find("BINARY_SOLVER: Call "); at != std::string::npos;
                 at = log.find("BINARY_SOLVER: Call ", at + 1))
                ++searches;
            EXPECT_EQ(searches, dropped ? 2 : 1);
            EXPECT_EQ(dropped, ab == INT32_MIN || ba == INT32_MIN);
        }
    }
    // The loop apart: the same best target within the search's resolution and the rounding of
    // where a cycle closes.
    EXPECT_NEAR(joint.at({"clkc", "clkc"}), per_transfer.at({"clkc", "clkc"}), 2);
}

// The debug log of every prediction call, in call order.
std::vector<std::string> calls_of(const std::string &log)
{
    const std::string head = "HIPI racad retiming prediction: call=";
    std::vector<std::string> calls;
    for (size_t at = log.find(head); at != std::string::npos;) {
        const size_t next = log.find(head, at + 1);
        calls.push_back(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return calls;
}

// A router call whose min-cost-flow stage runs (the slack allocation of the first router call, or
// the solver in every router call) takes its targets from the search of every transfer at once
// and runs no flip solve; the placer's call and the router calls outside that mode search per
// transfer and centre their solution by the flip solve. Either way the call predicts the loop.
TEST_F(RacadSearch, MinCostFlowRouterCallsSearchEveryTransferAtOnce)
{
    FITTED_DESIGN d;
    prediction_test::fit_unbalanced_loop(d);
    ASSERT_FALSE(HasFatalFailure());
    struct CASE
    {
        const char *option;
        bool later_router_calls; // the mode holds in router calls after the first
    };
    for (const CASE c : {CASE{"RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", false},
                         CASE{"RTM_RACAD_RUN_MCF_RACAD_SOLVER", true}}) {
        SCOPED_TRACE(c.option);
        const vexel_test::SCOPED_INI_VALUES ini;
        vexel_test::open_debug_log();
        cfg_set_value(c.option, "1");
        // No adjustments: their own all-transfer searches would hide the call's.
        cfg_set_value("RTM_RACAD_NUMBER_OF_ADJUSTMENTS", "0");
        rtm_cfg_refresh_all();
        RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
        RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
        p.set_tdb_netlist_for_call(d.tdb);
        for (int call = 0; call < 3; ++call) {
            p.load_options(call > 0);
            p.perform_retiming_prediction();
            EXPECT_TRUE(p.get_final_targets().is_ct_enabled(0)) << "call " << call;
            EXPECT_EQ(p.get_last_mcf_stage().m_ran, call == 1 || (call == 2 && c.later_router_calls))
                << "call " << call;
            p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        }
        const std::vector<std::string> calls = calls_of(vexel_test::debug_log_text());
        ASSERT_EQ(calls.size(), 3u);
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            const bool all = call == 1 || (call == 2 && c.later_router_calls);
            const std::string &text = calls[static_cast<size_t>(call)];
            EXPECT_EQ(text.find("BINARY_SOLVER: Call") != std::string::npos, all);
            EXPECT_EQ(text.find("Running Per-SCT BF Solver") != std::string::npos, !all);
            EXPECT_EQ(text.find("flip: successful at all domains") != std::string::npos, !all);
        }
    }
}

// A failing run's negative cycle (the loop of three registers) is listed in the debug log with its
// keepers; the search's high bound falls to the target at which the cycle closes, and the search
// ends at the loop's best target.
TEST_F(RacadSearch, NegativeCycleOfALoopLowersTheHighBound)
{
    FITTED_DESIGN d;
    prediction_test::fit_unbalanced_loop(d);
    ASSERT_FALSE(HasFatalFailure());
    vexel_test::open_debug_log();
    cfg_set_value("RTM_DUMP_NEGATIVE_CYCLES", "1");
    cfg_set_value("RTM_SOLVER_VERBOSE", "1");
    cfg_set_value("RTM_RACAD_ABS_EPSILON", "1");
    cfg_set_value("RTM_RACAD_ABS_SLACK_TARGET", "10");
    cfg_set_value("RTM_RACAD_SCALING_FACTOR", "1.0");
    cfg_set_value("RTM_RACAD_DONT_MODEL_SHORT_PATH_EDGES", "1");
    rtm_cfg_refresh_all();
    auto p = prediction_test::call_after_new_compile(d.facade.get(), d.tdb, false);
    ASSERT_TRUE(p->get_final_targets().is_ct_enabled(0));
    // The loop's mean is 2 LUTs per register: 10 - 2000 ps, less the rounding of the requirement
    // shares.
    EXPECT_NEAR(p->get_final_targets()[0].m_value, 10 - 2000, 2);
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("Negative cycle of length"), std::string::npos);
    for (const char *reg : {"q1", "q2", "q3"})
        EXPECT_NE(log.find(std::string("(") + reg + "~reg) [KEEPER]"), std::string::npos) << reg;
    // The first failing step: the step after it searches below where the cycle closes, not just
    // below the target that failed.
    const std::vector<SEARCH_STEP> steps = search_steps(log, 0);
    const auto fail = std::find_if(steps.begin(), steps.end(), [](const SEARCH_STEP &s) { return !s.ok; });
    ASSERT_NE(fail, steps.end());
    ASSERT_NE(fail + 1, steps.end()) << "the search goes on after its first failing step";
    ASSERT_TRUE(fail->closes.has_value()) << "the failing step names where its cycle closes";
    EXPECT_LT(*fail->closes, fail->target);
    EXPECT_EQ((fail + 1)->high, *fail->closes);
    // Near the loop's best target: the step found it above the first failing target.
    EXPECT_NEAR(*fail->closes, 10 - 2000, 2);
}

} // namespace
