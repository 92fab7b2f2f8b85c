// Recovery and removal of asynchronous clears on a fitted design, against hand computations under
// unit delays (1 ns per LUT, nothing elsewhere, no setup, hold or clock-to-output time): the
// clear of r2 comes from r1 through one LUT.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "tests/support/fitted_design.h"

namespace {

// r1 on clk_a, r2 on clk_b (the same clock when the SDC puts one clock on both ports); x = !r1
// also leaves the design, so that it stays whatever it drives.
const char *const k_aclr_design = R"(.model aclr
.inputs clk_a clk_b d
.outputs q x
.latch d r1 re clk_a 0
.latch r1 r2 re clk_b 0
.names r1 x
0 1
.names r2 q
1 1
.end
)";

struct ACLR_SUMMARY
{
    std::optional<int32_t> setup, hold, recovery, removal;
};

// Fits the design under unit delays, with r2's clear on x when clear is set, and analyses it
// (setup and hold) under sdc; the summary of clock clk_b.
ACLR_SUMMARY aclr_fit_and_time(const std::string &sdc, bool clear)
{
    vexel_test::FITTED_DESIGN d;
    d.import_text(k_aclr_design);
    if (clear) {
        CDB_ATOM_NODE *r2 = d.atom("r2");
        CDB_ATOM_NODE *x = d.atom("x");
        EXPECT_TRUE(r2 && x);
        if (!r2 || !x)
            return {};
        EXPECT_TRUE(x->get_output_term_by_type(DB_OPORT_COMB_OUT)->insert_fanout(r2->create_iterm(DB_IPORT_CLR)));
    }
    d.fit(DEV_FAMILY_FM, true).annotate(vexel_test::FITTED_DESIGN::ROUTES).analyse(sdc, true);
    EXPECT_FALSE(d.failed());
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    EXPECT_TRUE(sta_clock_summaries(sums, error)) << error;
    for (const STA_CLOCK_SUMMARY &s : sums)
        if (s.name == "clk_b")
            return {s.setup_slack_ps, s.hold_slack_ps, s.recovery_slack_ps, s.removal_slack_ps};
    ADD_FAILURE() << "no clock clk_b";
    return {};
}

} // namespace

TEST(StaRecoveryRemoval, ClearTimedAgainstTheRegistersClockApartFromSetupAndHold)
{
    // One clock of 10 ns on both ports: recovery 10 - 1 (the LUT) = 9 ns, removal 1 - 0 = 1 ns.
    const std::string one_clock = "create_clock -name clk_b -period 10 [get_ports {clk_a clk_b}]";
    const ACLR_SUMMARY with = aclr_fit_and_time(one_clock, true);
    EXPECT_EQ(with.recovery, 9000);
    EXPECT_EQ(with.removal, 1000);
    // Setup and hold are those of the design without the clear: r1 -> r2 straight, 10 ns and 0.
    const ACLR_SUMMARY without = aclr_fit_and_time(one_clock, false);
    EXPECT_EQ(with.setup, without.setup);
    EXPECT_EQ(with.hold, without.hold);
    EXPECT_EQ(with.setup, 10000);
    EXPECT_EQ(with.hold, 0);
    EXPECT_FALSE(without.recovery);
    EXPECT_FALSE(without.removal);

    // From another clock, a crossing like any other: clk_a 10 ns, clk_b 4 ns. The tightest
    // launch / capture pair is 10 -> 12 (2 ns): recovery 2 - 1 = 1 ns; the removal edge pair is
    // 0 -> 0: removal 1 - 0 = 1 ns.
    const std::string two_clocks = "create_clock -name clk_a -period 10 [get_ports clk_a]\n"
                                   "create_clock -name clk_b -period 4 [get_ports clk_b]";
    const ACLR_SUMMARY crossing = aclr_fit_and_time(two_clocks, true);
    EXPECT_EQ(crossing.recovery, 1000);
    EXPECT_EQ(crossing.removal, 1000);
    // A false path between the clocks leaves the clear untimed, as it does the data.
    const ACLR_SUMMARY cut = aclr_fit_and_time(two_clocks + "\nset_false_path -from [get_clocks clk_a] -to [get_clocks clk_b]", true);
    EXPECT_FALSE(cut.recovery);
    EXPECT_FALSE(cut.removal);
    EXPECT_FALSE(cut.setup);
    // A multicycle of 2 on the setup side moves the recovery requirement one clk_b period on.
    const ACLR_SUMMARY multi =
        aclr_fit_and_time(two_clocks + "\nset_multicycle_path -setup 2 -from [get_clocks clk_a] -to [get_clocks clk_b]", true);
    EXPECT_EQ(multi.recovery, 5000);
}
