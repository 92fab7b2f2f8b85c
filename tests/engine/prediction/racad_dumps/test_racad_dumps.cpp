// The prediction's debug dumps, written into the working directory under their options: two
// calls on a fitted loop in a scratch folder; the clock-skew dump lists every skew the call
// applied (only in the call RTM_RACAD_VERBOSE_CALL names), the don't-touch dump of a rebuilt call
// opens with the note that the don't-touch reasons are gone, and the timing-netlist dump is the
// host's text dump of the call's netlist. Without the options nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "host/support/cfg/cfg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using vexel_test::FITTED_DESIGN;

namespace {

class RacadDumps : public prediction_test::RACAD_CALL_TEST
{
};

const char *s_sdc = "create_clock -name clk -period 0.010 [get_ports clk]\n";

// Two placer calls of one object in dir; the skews of each call.
std::vector<std::unordered_map<const TDB_EDGE *, int32_t>> two_calls(FITTED_DESIGN &d, const fs::path &dir)
{
    const vexel_test::SCOPED_WORKING_DIR cwd(dir);
    std::vector<std::unordered_map<const TDB_EDGE *, int32_t>> skews;
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    for (int call = 0; call < 2; ++call) {
        p.load_options(false);
        p.perform_retiming_prediction();
        skews.push_back(p.get_prev_clock_skews());
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    }
    return skews;
}

TEST_F(RacadDumps, FilesOfTheCallsUnderTheirOptions)
{
    FITTED_DESIGN d;
    d.import_text(prediction_test::s_unbalanced_loop).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse(s_sdc);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Off by default: nothing.
    const fs::path quiet = vexel_test::scratch_dir() / "quiet";
    fs::create_directories(quiet);
    two_calls(d, quiet);
    EXPECT_FALSE(fs::exists(quiet / "rtm_bskew_final_clock_skew_adjustment_run1.txt"));
    EXPECT_FALSE(fs::exists(quiet / "rtm_racad_dont_touch_tdb_nodes_call1.txt"));
    EXPECT_FALSE(fs::exists(quiet / "rtm_bskew_tdb_netlist_run1"));

    cfg_set_value("RTM_RACAD_DUMP_CLOCK_SKEWS_AT_FINAL_TARGET", "1");
    cfg_set_value("RTM_DONT_TOUCH_VERBOSE", "1");
    cfg_set_value("RTM_RACAD_DUMP_TDB_NETLIST_PER_CALL", "1");
    for (const char *verbose_call : {"0", "2"}) {
        SCOPED_TRACE(std::string("RTM_RACAD_VERBOSE_CALL=") + verbose_call);
        cfg_set_value("RTM_RACAD_VERBOSE_CALL", verbose_call);
        rtm_cfg_refresh_all();
        const fs::path dir = vexel_test::scratch_dir() / verbose_call;
        fs::create_directories(dir);
        const auto skews = two_calls(d, dir);
        ASSERT_EQ(skews.size(), 2u);
        ASSERT_FALSE(skews[0].empty()); // the loop takes skews
        const bool every_call = std::string(verbose_call) == "0";
        for (int call = 1; call <= 2; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            const fs::path file = dir / ("rtm_bskew_final_clock_skew_adjustment_run" + std::to_string(call) + ".txt");
            if (!every_call && call != 2) {
                EXPECT_FALSE(fs::exists(file));
                continue;
            }
            ASSERT_TRUE(fs::exists(file));
            // One block per clock edge, with the delay the call added to it.
            const std::string text = vexel_test::read_file(file);
            std::map<int, int> in_file; // clock edge id -> added delay
            const std::regex block(R"(Node \d+: [^\n]*\n\tisct = -?\d+ clock edge id = (\d+)\n\twc_in_slack = [^\n]* isct = -?\d+\n)"
                                   R"(\twc_out_slack = [^\n]* isct = -?\d+\n\tadj clock skew = (-?\d+)\n\n)");
            size_t matched = 0;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
                in_file[std::stoi((*it)[1])] = std::stoi((*it)[2]);
                matched += static_cast<size_t>(it->length());
            }
            EXPECT_EQ(matched, text.size()) << text;
            std::map<int, int> applied;
            for (const auto &[edge, v] : skews[static_cast<size_t>(call - 1)])
                applied[static_cast<int>(edge->get_id())] = -v;
            EXPECT_EQ(in_file, applied);
        }
        // The restriction data of the first call is made anew; its manager is gone when the dump
        // is written.
        const fs::path dt = dir / "rtm_racad_dont_touch_tdb_nodes_call1.txt";
        ASSERT_TRUE(fs::exists(dt));
        EXPECT_EQ(vexel_test::read_file(dt).rfind("!!! RTM_DONT_TOUCH data structures not available.", 0), 0u);
        // The netlist of the rebuilt first call always; of the second only in the call named.
        const fs::path nl1 = dir / "rtm_bskew_tdb_netlist_run1";
        ASSERT_TRUE(fs::exists(nl1));
        EXPECT_EQ(vexel_test::read_file(nl1), d.tdb->dump_to_string(true));
        EXPECT_EQ(fs::exists(dir / "rtm_bskew_tdb_netlist_run2"), !every_call);
    }
}

} // namespace
