// Many clocks: the analysis keeps path groups only for the pairs of launch and capture clocks that
// meet at an end point, and ends with a clear error where even those would not fit; 100,000 clocks
// on the sample design analysed by `vexel sta` against runs with one clock of each kind.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "tests/host/timing/sta/sta_blif_fixture.h"
#include "tests/host/timing/sta/sta_test_design.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

using namespace sta_test;

namespace {

std::shared_ptr<STA_ANALYSIS_RESULT> analyse(const std::string &sdc_text, std::string &error)
{
    reset_timing_state();
    const auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "c.sdc") << sdc_text;
    if (!build_unit_delay_tdb((vexel_test::source_dir() / "designs" / "sample.blif").string(), error) ||
        !sta_read_sdc_file((dir / "c.sdc").string(), error))
        return nullptr;
    const TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    return sta_run_analysis(*nl, tdc_get_constraints(), {0}, error);
}

size_t pairs_kept(const STA_ANALYSIS_RESULT &r)
{
    size_t n = 0;
    for (auto &v : r.pair_groups)
        n += v.size();
    return n;
}

} // namespace

TEST(StaManyClocks, PathGroupsOnlyForPairsThatMeet)
{
    // 4000 virtual clocks launch at input a and capture at output y (port y~out); every one meets
    // CLK only (no combinational path from a to y), so the pairs in use grow with the clocks, not
    // with their square.
    constexpr int k_clocks = 4000;
    std::string sdc = "create_clock -name CLK -period 1 [get_ports CLK]\n"
                      "for {set i 0} {$i < " + std::to_string(k_clocks) + "} {incr i} {\n"
                      "  create_clock -name v$i -period [expr {1 + $i % 5}]\n"
                      "  set_input_delay -clock v$i 0.1 [get_ports a]\n"
                      "  set_output_delay -clock v$i 0.1 [get_ports y~out]\n"
                      "}\n";
    std::string error;
    auto res = analyse(sdc, error);
    ASSERT_TRUE(res) << error;
    EXPECT_GE(res->launch_keys.size(), static_cast<size_t>(k_clocks));
    EXPECT_GE(res->capture_keys.size(), static_cast<size_t>(k_clocks));
    EXPECT_LT(pairs_kept(*res), static_cast<size_t>(4 * k_clocks)) << "not launch keys times capture keys";
    // Every pair an end point holds has its group.
    const STA_CORNER_RESULT *cr = res->corner(0);
    ASSERT_NE(cr, nullptr);
    size_t looked_up = 0;
    for (size_t v = 0; v < cr->arr_in.size(); ++v)
        for (auto &a : cr->arr_in[v])
            for (auto &r : cr->req_in[v]) {
                const STA_PATH_GROUP &g = res->groups[res->group_of(a.key, r.key)];
                EXPECT_EQ(g.src_clock, res->launch_keys[a.key].clock);
                EXPECT_EQ(g.dst_clock, res->capture_keys[r.key].clock);
                ++looked_up;
            }
    EXPECT_GT(looked_up, static_cast<size_t>(k_clocks));
    reset_timing_state();
}

TEST(StaManyClocks, TooManyPairsInUseIsAnError)
{
    // 2100 clocks on one port all clock every register: 2100 x 2100 pairs meet.
    std::string error;
    auto res = analyse("for {set i 0} {$i < 2100} {incr i} {\n"
                       "  create_clock -name c$i -period [expr {1 + $i % 7}] -add [get_ports CLK]\n"
                       "}\n",
                       error);
    EXPECT_FALSE(res);
    EXPECT_EQ(error, "more than 4000000 pairs of launch and capture clocks meet at end points (2100 clocks)");
    reset_timing_state();
}

// 100,000 clocks on the sample design through `vexel sta`: CLK and 99,999 virtual clocks, half of
// them launching at input a (an input delay each), half capturing at output y (an output delay
// each), so that one port carries a tag per clock and a key per clock reaches every node before
// y. Every clock is reported, and each with the slacks a run with one clock of its kind and period
// gets; CLK with the slacks of a run with one input-delay clock of each period.
TEST(StaManyClocks, HundredThousandClocksOnTheSample)
{
    const auto dir = vexel_test::scratch_dir();
    const std::string sample = (vexel_test::source_dir() / "designs" / "sample.blif").string();
    const std::string base = "create_clock -name CLK -period 1 [get_ports CLK]\n";
    auto clock = [](const std::string &name, int period, bool input) {
        return "create_clock -name " + name + " -period " + std::to_string(period) + "\n" +
               (input ? "set_input_delay -clock " + name + " 0.3 [get_ports a]\n"
                      : "set_output_delay -clock " + name + " 0.2 [get_ports y]\n");
    };
    constexpr int k_clocks = 100000;
    std::string many = base, few = base;
    for (int i = 1; i < k_clocks; ++i)
        many += clock("v" + std::to_string(i), 1 + i % 3, i % 2 == 1);
    for (int period = 1; period <= 3; ++period)
        for (const bool input : {true, false})
            few += clock(std::string(input ? "in" : "out") + std::to_string(period), period, input);
    std::ofstream(dir / "many.sdc") << many;
    std::ofstream(dir / "few.sdc") << few;

    auto summary = [&](const std::string &sdc) {
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, {"sta", sample, "--sdc", sdc, "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, nlohmann::json> by_name;
        const nlohmann::json j = vexel_test::parse_summary(r);
        if (j.contains("clocks"))
            for (const nlohmann::json &c : j["clocks"])
                by_name[c["name"].get<std::string>()] = c;
        return by_name;
    };
    const auto reference = summary("few.sdc");
    ASSERT_EQ(reference.size(), 7u);
    const auto result = summary("many.sdc");
    ASSERT_EQ(result.size(), static_cast<size_t>(k_clocks));
    auto same_slacks = [](const nlohmann::json &a, const nlohmann::json &b) {
        return a["setup_slack_ps"] == b["setup_slack_ps"] && a["hold_slack_ps"] == b["hold_slack_ps"] &&
               a["fmax_mhz"] == b["fmax_mhz"];
    };
    EXPECT_TRUE(same_slacks(result.at("CLK"), reference.at("CLK"))) << result.at("CLK") << reference.at("CLK");
    EXPECT_FALSE(reference.at("out2")["setup_slack_ps"].is_null()) << "the output delays are timed";
    int differ = 0;
    for (int i = 1; i < k_clocks; ++i) {
        const nlohmann::json &c = result.at("v" + std::to_string(i));
        const nlohmann::json &ref = reference.at(std::string(i % 2 == 1 ? "in" : "out") + std::to_string(1 + i % 3));
        EXPECT_EQ(c["period_ps"].get<int>(), 1000 * (1 + i % 3));
        if (!same_slacks(c, ref) && ++differ <= 5)
            ADD_FAILURE() << "v" << i << ": " << c << " against " << ref;
    }
    EXPECT_EQ(differ, 0);
}
