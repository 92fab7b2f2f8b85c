// Fmax summaries of flow phases on the fitted two-clock design (clocks C1 1 ns and C2 2 ns): the
// "Fmax Summary:" block of the debug log, the phase banners in the debug log and in the banner
// file, what the report leaves as it found it (timing-constraint mode, the current corner), and
// the Fmax and time texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "host/support/cfg/cfg.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "device/rtm_corner_mgr.h"
#include "flow/rtm_flow_state.h"
#include "reports/rtm_fmax_summary.h"
#include "core/rtm_instruction_counter.h"
#include "config/rtm_cfg.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/engine/netlist/edge_delays/edge_delays_fixture.h"
#include "tests/support/test_support.h"

using clock_map_test::capture_debug;
using clock_map_test::count_containing;

namespace {

// Strips every trailing newline, so captured log entries can be compared as whole strings. The
// empty check must come before back(), which is undefined on an empty string, and a string made
// only of newlines comes back empty.
std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Keeps the log order and compares by substring, so an entry holding the text twice still yields
// one result. Entries come back trimmed, ready for exact comparison.
std::vector<std::string> lines_with(const std::vector<std::string> &lines, const std::string &text)
{
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (l.find(text) != std::string::npos)
            out.push_back(trimmed(l));
    return out;
}

// The two-clock design analysed at its slow corner, with the fast corner loaded as well (and made
// current), and a flow state holding a corner manager over both.
struct FMAX_DESIGN {
    // Declared before fs so that it is destroyed after it: the flow state and its corner manager
    // are built from this design's atoms, facade and timing netlist.
    clock_map_test::CM_DESIGN d;
    std::unique_ptr<RTM_FLOW_STATE> fs;
    // Not owned; points into the timing netlist of d. It stays null until build() has got past its
    // corner count check, and current_model() dereferences it unchecked.
    TDB_CORNER_MANAGER *host = nullptr;

    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function,
    // not the calling test.
    void build()
    {
        d.build(DEV_FAMILY_FM);
        d.add_corner(d.ROUTES, edge_delays_test::fast_model());
        // A fatal failure inside the design helpers returns only from the helper, so without this
        // check the code below would use a half-built design.
        if (::testing::Test::HasFatalFailure())
            return;
        fs = std::make_unique<RTM_FLOW_STATE>(d.atoms(), d.facade.get(), nullptr, RTM_INSTRUCTION_COUNTER());
        fs->m_corner_mgr = std::make_unique<RTM_CORNER_MGR>(d.tdb);
        ASSERT_EQ(fs->m_corner_mgr->get_num_corners(), 2);
        host = &d.tdb->get_corner_manager();
        // Leaves the fast corner current, so a report that switches corner and does not switch
        // back shows up in the tests' current_model() checks.
        ASSERT_TRUE(host->change_corner(edge_delays_test::fast_model()));
    }
    const TDB_TIMING_MODEL &current_model() const { return host->get_current_internal_corner()->get_timing_model(); }
};

} // namespace

TEST(FmaxSummary, FmaxTexts)
{
    // Zero and the largest int give "INF" and negative values give "N/A". Otherwise the text is
    // 1000000 divided by the picosecond period, to two decimals: 1000000 / 3000 gives 333.33 MHz.
    EXPECT_EQ(rtm_fmax_text(0), "INF");
    EXPECT_EQ(rtm_fmax_text(2147483647), "INF");
    EXPECT_EQ(rtm_fmax_text(-1), "N/A");
    EXPECT_EQ(rtm_fmax_text(-2147483647), "N/A");
    EXPECT_EQ(rtm_fmax_text(1000), "1000.00 MHz");
    EXPECT_EQ(rtm_fmax_text(3000), "333.33 MHz");
}

TEST(FmaxSummary, DebugLogSummaryPerClock)
{
    FMAX_DESIGN m;
    m.build();
    // The oracle: the analyser's own shortest period per clock.
    std::vector<STA_CLOCK_TMIN_INFO> tmin;
    ASSERT_TRUE(sta_get_clock_tmin_info(tmin, false, true));
    ASSERT_EQ(tmin.size(), 2u);
    std::vector<std::string> want = {"Fmax Summary:"};
    const char *names[] = {"C1", "C2"};
    for (int i = 0; i < 2; ++i) {
        // Guards the divisions below against a zero period.
        ASSERT_GT(tmin[i].tmin_ps, 0);
        char buf[128];
        // Both columns carry the same figure here: a period of 3000 ps would print 333.33 MHz
        // twice.
        std::snprintf(buf, sizeof buf, "    FMAX: %s %.2f MHz %.2f MHz", names[i], 1000000.0 / tmin[i].tmin_ps,
                      1000000.0 / tmin[i].tmin_ps);
        want.push_back(buf);
    }
    std::vector<std::string> lines = capture_debug([&] { print_fmax_summary(m.fs.get()); });
    // Heading first, then the clock rows, the order in which want was filled. Comparing whole
    // vectors also catches a repeated heading or a surplus row.
    std::vector<std::string> got = lines_with(lines, "Fmax Summary:");
    for (const auto &l : lines_with(lines, "FMAX:"))
        got.push_back(l);
    EXPECT_EQ(got, want);
    // The summary is taken at the default corner and the host's corner is back where it was.
    EXPECT_EQ(m.current_model(), edge_delays_test::fast_model());

    RTM_FMAX_SUMMARY s;
    rtm_get_fmax_summary(s, nullptr, m.fs.get());
    ASSERT_EQ(s.get_clock_rows().size(), 2u);
    EXPECT_EQ(s.get_clock_rows()[1].m_clock_name, "C2");
    EXPECT_EQ(s.get_wc_slack_vec().size(), 0u);
}

TEST(FmaxSummary, PhaseReportOffTouchesNothing)
{
    FMAX_DESIGN m;
    m.build();
    // The mode is read through a free function and not from the design, so its value is saved here
    // instead of assuming a starting state.
    const bool tdc = sta_is_in_tdc_mode();
    testing::internal::CaptureStdout();
    std::vector<std::string> lines = capture_debug([&] { rtm_report_fmax_summary("Before BSKEW", m.fs.get()); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_containing(lines, "Fmax Summary"), 0);
    EXPECT_EQ(out.find("Fmax Summary"), std::string::npos);
    EXPECT_EQ(sta_is_in_tdc_mode(), tdc);
    EXPECT_EQ(m.current_model(), edge_delays_test::fast_model());
}

TEST(FmaxSummary, PhaseBannersInLogConsoleAndFile)
{
    if (!vexel_test::in_fresh_process()) // read once per process
        return;
    const std::filesystem::path file = vexel_test::scratch_dir() / "fmax_banners.txt";
    cfg_set_value("report_fmax_per_phase", "on");
    cfg_set_value("report_wc_per_fmax_summary", "on");
    cfg_set_value("report_fmax_to_file", file.string());
    FMAX_DESIGN m;
    m.build();
    // Switched on beforehand so that the check at the end can tell a restored mode from one left
    // off.
    sta_set_in_tdc_mode(true);
    testing::internal::CaptureStdout();
    std::vector<std::string> lines = capture_debug([&] {
        // A null flow state must still produce both banners. With no third argument its place
        // stays empty, which leaves two spaces before the closing plus signs; "3" fills the gap in
        // the next call.
        rtm_report_fmax_summary("Before BSKEW", nullptr);
        rtm_report_fmax_summary("K-AWARE", m.fs.get(), "3");
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines_with(lines, "++++++"),
              (std::vector<std::string>{"++++++ Start Fmax Summary: Before BSKEW  ++++++",
                                        "++++++ End Fmax Summary: Before BSKEW  ++++++",
                                        "++++++ Start Fmax Summary: K-AWARE 3 ++++++",
                                        "++++++ End Fmax Summary: K-AWARE 3 ++++++"}));
    // Each banner is followed by an empty line. The first phase's banners must survive the second
    // call, so later writes have to add to the file.
    EXPECT_EQ(vexel_test::read_file(file), "++++++ Start Fmax Summary: Before BSKEW  ++++++\n\n"
                                           "++++++ End Fmax Summary: Before BSKEW  ++++++\n\n"
                                           "++++++ Start Fmax Summary: K-AWARE 3 ++++++\n\n"
                                           "++++++ End Fmax Summary: K-AWARE 3 ++++++\n\n");
    // The analyser's own summary on the console, once per phase, naming both clocks.
    size_t first = out.find("Fmax Summary");
    ASSERT_NE(first, std::string::npos) << out;
    // Searching from first + 1 steps past the first hit, so this needs a second occurrence.
    EXPECT_NE(out.find("Fmax Summary", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("C1"), std::string::npos);
    EXPECT_NE(out.find("C2"), std::string::npos);
    EXPECT_TRUE(sta_is_in_tdc_mode());
    EXPECT_EQ(m.current_model(), edge_delays_test::fast_model());
}

TEST(FmaxSummary, BannerFileThatCannotBeOpened)
{
    if (!vexel_test::in_fresh_process()) // read once per process
        return;
    // Nothing here creates missing_dir, and opening a file for writing does not create its parent
    // directory, so the open fails.
    const std::string file = (vexel_test::scratch_dir() / "missing_dir" / "fmax.txt").string();
    cfg_set_value("report_fmax_per_phase", "on");
    cfg_set_value("report_fmax_to_file", file);
    FMAX_DESIGN m;
    m.build();
    testing::internal::CaptureStdout();
    std::vector<std::string> lines = capture_debug([&] { rtm_report_fmax_summary("Hold Pessimism (Start)", m.fs.get()); });
    // The text is not needed, but this call is what ends the capture and gives stdout back.
    testing::internal::GetCapturedStdout();
    // One report call logs two failures, as many as it has banners, and the failure does not stop
    // it: the end banner still reaches the debug log.
    EXPECT_EQ(count_containing(lines, "open failed: " + file), 2);
    EXPECT_EQ(count_containing(lines, "++++++ End Fmax Summary: Hold Pessimism (Start)  ++++++"), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(FmaxSummary, NormalizedTimeTexts)
{
    // Results are in nanoseconds: 1500 ps / 1000 is 1.5, and a bare number already counts as ns.
    // Outer blanks are dropped, unit case is ignored, and 7 fs prints as a plain decimal without
    // an exponent.
    EXPECT_EQ(rtm_normalize_time_string("1500ps"), "1.5 ns");
    EXPECT_EQ(rtm_normalize_time_string("2"), "2 ns");
    EXPECT_EQ(rtm_normalize_time_string(" 0.25 us "), "250 ns");
    EXPECT_EQ(rtm_normalize_time_string("-3.125 NS"), "-3.125 ns");
    EXPECT_EQ(rtm_normalize_time_string("7fs"), "0.000007 ns");
    // Input that is not converted comes back exactly as given, including the empty string, text
    // without a number and an unknown unit.
    for (const char *unchanged : {"", "abc", "5 parsecs", "1e30 s"})
        EXPECT_EQ(rtm_normalize_time_string(unchanged), unchanged);
}
