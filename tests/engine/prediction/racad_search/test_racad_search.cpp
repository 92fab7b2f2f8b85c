// The target search of the prediction on fitted designs under unit delays: the negative cycles of
// failing runs are listed in the debug log with the target at which they close; clock transfers
// that meet on a movable register are one super clock transfer, searched and backed off together,
// while a transfer that shares nothing keeps its prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "host/cfg/cfg.h"
#include "host/sta/sta_slack_calculator.h"
#include "host/tdb/tdb_netlist.h"
#include "host/tdc/tdc_constraints.h"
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

TEST_F(RacadSearch, TransfersSharingRegistersAreOneSuperTransfer)
{
    // The clkc loop alone: the target its own search reaches.
    FITTED_DESIGN alone;
    alone.import_text(prediction_test::s_unbalanced_loop)
        .fit(DEV_FAMILY_FM, true)
        .annotate(FITTED_DESIGN::ROUTES)
        .analyse("create_clock -name clk -period 0.010 [get_ports clk]\n");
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
    // ...without giving up more than the cycle's rounding.
    EXPECT_GE(ab + ba, 20 - 5000 - 2);
    // The skews written reach them in the host's analysis.
    EXPECT_GE(worst_slack_into(*d.tdb, "y"), ab);
    EXPECT_GE(worst_slack_into(*d.tdb, "r"), ba);
    EXPECT_GE(worst_slack_into(*d.tdb, "q1"), cc);
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
}

// By default the registers of the shared loop, which launch and capture across clocks, are held:
// no movable register sees two transfers, and every transfer is a super clock transfer of its own.
TEST_F(RacadSearch, CrossClockRegistersAreHeldAndGroupNothing)
{
    cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "1");
    cfg_set_value("RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT", "1");
    rtm_cfg_refresh_all();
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

// A failing run's negative cycle (the loop of three registers) is listed in the debug log with its
// keepers and the target at which it closes; the search ends at the loop's best target.
TEST_F(RacadSearch, NegativeCycleOfALoopLowersTheHighBound)
{
    FITTED_DESIGN d;
    d.import_text(prediction_test::s_unbalanced_loop)
        .fit(DEV_FAMILY_FM, true)
        .annotate(FITTED_DESIGN::ROUTES)
        .analyse("create_clock -name clk -period 0.010 [get_ports clk]\n");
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
    EXPECT_NE(log.find("Found a negative cycle with slack"), std::string::npos);
}

} // namespace
