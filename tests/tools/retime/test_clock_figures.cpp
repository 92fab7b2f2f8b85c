// Each clock's figures are its own on a design whose clocks divide one another (a divider
// register clocked by one clock makes the next): the registers of each clock before the retime
// are those its clock reaches (a divider counts under the clock it is clocked by, not the one it
// makes), and after it those the written design clocks by it. A retime that moves nothing reports
// the slacks `vexel sta` gives the design, before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/retime/multi_clock_designs.h"
#include "tests/tools/retime/retime_run.h"

namespace {

// clk clocks the divider of slow, slow the divider of slower and a datapath of 32 registers,
// slower a datapath of 40.
const char *const k_divided_clocks = R"(module t(input clk, input [7:0] a, input [7:0] b, output reg [7:0] y, output reg [7:0] z);
  reg slow, slower;
  always @(posedge clk) slow <= ~slow;
  always @(posedge slow) slower <= ~slower;
  reg [7:0] ra, rb, p1, p2;
  always @(posedge slower) begin
    ra <= a;
    rb <= b;
    p1 <= ((ra ^ rb) + (ra & {rb[3:0], rb[7:4]})) ^ ((ra | rb) - {ra[0], ra[7:1]});
    p2 <= p1;
    y <= p2;
  end
  reg [7:0] q1, q2, q3;
  always @(posedge slow) begin q1 <= a + b; q2 <= q1 ^ {q1[0], q1[7:1]}; q3 <= q2 + q1; z <= q3; end
endmodule
)";

const char *const k_divided_clocks_sdc =
    "create_clock -name clk -period 1 [get_ports clk]\n"
    "create_generated_clock -name slow -source [get_ports clk] -divide_by 2 [get_registers slow~reg]\n"
    "create_generated_clock -name slower -source [get_registers slow~reg] -divide_by 2 [get_registers slower~reg]\n";

// Registers with an enable whose power-up values hold them (FM, ALLOW_POWER_UP_DONT_CARE OFF):
// nothing moves. Every other path has more hold slack than the clock-enable loop of the engine's
// model of those registers would have.
const char *const k_held_enables = R"(module ce(input clk, input en, input [15:0] a, output reg [15:0] y);
  reg en_r;
  reg [15:0] s, t;
  always @(posedge clk) begin
    en_r <= en ^ (a[3] & a[5]) ^ (a[7] | a[9]);
    if (en_r) s <= (s ^ a) + {s[7:0], s[15:8]};
    t <= (s ^ a) + {a[7:0], a[15:8]};
    y <= t + s;
  end
endmodule
)";

} // namespace

TEST(ClockFigures, NothingMovedReportsTheSlacksOfTheDesign)
{
    if (!std::filesystem::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const std::filesystem::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "ce.v") << k_held_enables;
    std::ofstream(dir / "ce.sdc") << "create_clock -name clk -period 1 [get_ports clk]\n";
    std::ofstream(dir / "off.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const std::vector<std::string> design = {"ce.v", "--top", "ce", "--family", "fm", "--json", "--quiet"};
    std::vector<std::string> retime = {"retime", "--settings", "off.tcl"}, sta = {"sta"};
    retime.insert(retime.end(), design.begin(), design.end());
    sta.insert(sta.end(), design.begin(), design.end());
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, retime);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    ASSERT_EQ(j["status"], "nothing moved") << r.out;
    ASSERT_EQ(j["netlist_changed"], false) << r.out;
    const vexel_test::VEXEL_RUN s = vexel_test::run_vexel_in(dir, sta);
    ASSERT_EQ(s.status, 0) << s.err;
    const nlohmann::json t = vexel_test::parse_summary(s);
    ASSERT_EQ(j["clocks"].size(), t["clocks"].size());
    for (size_t i = 0; i < j["clocks"].size(); ++i) {
        const nlohmann::json &c = j["clocks"][i];
        SCOPED_TRACE(c["name"].get<std::string>());
        EXPECT_EQ(c["hold_slack_after_ps"], c["hold_slack_before_ps"]) << r.out;
        EXPECT_EQ(c["setup_slack_after_ps"], c["setup_slack_before_ps"]) << r.out;
        EXPECT_EQ(c["fmax_after_mhz"], c["fmax_before_mhz"]) << r.out;
        EXPECT_EQ(c["hold_slack_after_ps"], t["clocks"][i]["hold_slack_ps"]) << s.out;
        EXPECT_EQ(c["setup_slack_after_ps"], t["clocks"][i]["setup_slack_ps"]) << s.out;
    }
}

TEST(ClockFigures, GeneratedClocksCountTheirOwnRegisters)
{
    if (!std::filesystem::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const std::filesystem::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "t.v") << k_divided_clocks;
    std::ofstream(dir / "t.sdc") << k_divided_clocks_sdc;
    const vexel_test::VEXEL_RUN r =
        vexel_test::run_vexel_in(dir, {"retime", "t.v", "--top", "t", "--write-blif", "r.blif", "--json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    // The written design's registers by the net that clocks them (each clock's net is named after it).
    std::map<std::string, int> written;
    for (const auto &s : vexel_test::blif_statements(dir / "r.blif"))
        if (s[0] == ".latch" && s.size() >= 5)
            ++written[s[4]];
    const std::map<std::string, int> before = {{"clk", 1}, {"slow", 33}, {"slower", 40}};
    ASSERT_EQ(j["clocks"].size(), before.size()) << r.out;
    for (const nlohmann::json &c : j["clocks"]) {
        const std::string name = c["name"];
        SCOPED_TRACE(name);
        EXPECT_EQ(c["registers_before"], before.at(name)) << r.out;
        EXPECT_EQ(c["registers_after"], written[name]) << r.out;
    }
    // The retime moved registers on some clock: the counts after are not those before.
    int moved = 0;
    for (const nlohmann::json &c : j["clocks"])
        moved += c["registers_after"].get<int>() != c["registers_before"].get<int>() ||
                 c["fmax_after_mhz"] != c["fmax_before_mhz"];
    EXPECT_GT(moved, 0) << r.out;
}
