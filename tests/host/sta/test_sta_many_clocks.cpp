// Many clocks: the analysis keeps path groups only for the pairs of launch and capture clocks that
// meet at an end point, and ends with a clear error where even those would not fit.
#include <gtest/gtest.h>

#include <fstream>

#include "host/sta/sta_analysis.h"
#include "host/sta/sta_db_mgr.h"
#include "host/sta/sta_sdc_tcl.h"
#include "host/tdb/tdb_manager.h"
#include "tests/host/sta/sta_blif_fixture.h"
#include "tests/host/sta/sta_test_design.h"
#include "tests/support/test_support.h"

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
