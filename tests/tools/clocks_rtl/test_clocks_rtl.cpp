// Clocks that no input pin drives, from Verilog written here through `vexel retime X.v --top t`:
// a clock divided by a register (its SDC a generated clock on the divider) and the output clock
// of the device's PLL (`vexel_pll`, a reset synchronizer on its areset). Each is fitted with its
// clock on the device's clock network, retimed, and its written design proven equivalent
// (`--write-blif F --prove`), and so is a clock a LUT makes; the engine's debug log shows the
// rules such clocks reach: the clock map learns a tree (or, with RTM_ENABLE_PX7_CLOCK_MAP off, a
// grid) for the divider's and the PLL's clock, the register that drives the PLL is kept where it
// is, and the global nets' drivers grow to the logic around a LUT's clock. Skipped without Yosys
// or ABC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// The datapath both designs clock: registered operands, a deep function of them, two registers
// after it for the retime to move into it.
#define VEXEL_DATAPATH(CLOCK)                                                                                  \
    "  reg [7:0] ra, rb, p1, p2;\n"                                                                            \
    "  always @(posedge " CLOCK ") begin\n"                                                                    \
    "    ra <= a;\n"                                                                                           \
    "    rb <= b;\n"                                                                                           \
    "    p1 <= ((ra ^ rb) + (ra & {rb[3:0], rb[7:4]})) ^ ((ra | rb) - {ra[0], ra[7:1]});\n"                     \
    "    p2 <= p1;\n"                                                                                          \
    "    y <= p2;\n"                                                                                           \
    "  end\n"

const char *k_divider = "module t(input clk, input [7:0] a, input [7:0] b, output reg [7:0] y);\n"
                        "  reg slow;\n"
                        "  always @(posedge clk) slow <= ~slow;\n" VEXEL_DATAPATH("slow") "endmodule\n";

const char *k_divider_sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                            "create_generated_clock -name slow -source [get_ports clk] -divide_by 2 [get_registers "
                            "slow~reg]\n";

const char *k_pll = "module t(input clk, input rst_n, input [7:0] a, input [7:0] b, output reg [7:0] y);\n"
                    "  reg rs1, rs2;\n"
                    "  always @(posedge clk) begin\n"
                    "    rs1 <= ~rst_n;\n"
                    "    rs2 <= rs1;\n"
                    "  end\n"
                    "  wire pclk;\n"
                    "  vexel_pll pll(.refclk(clk), .areset(rs2), .outclk(pclk));\n" VEXEL_DATAPATH("pclk") "endmodule\n";

// The divider of k_divider on the falling edge of clk.
std::string falling_divider()
{
    std::string v = k_divider;
    const std::string rising = "always @(posedge clk) slow";
    return v.replace(v.find(rising), rising.size(), "always @(negedge clk) slow");
}

// A clock a LUT makes from a counter's bits (a gated clock), a generated clock at the LUT's output.
const char *k_lut_clock = "module t(input clk, input [7:0] a, input [7:0] b, output reg [7:0] y);\n"
                          "  reg [1:0] cnt;\n"
                          "  always @(posedge clk) cnt <= cnt + 2'd1;\n"
                          "  wire slow = cnt[1] ^ cnt[0];\n" VEXEL_DATAPATH("slow") "endmodule\n";

const char *k_lut_clock_sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                              "create_generated_clock -name slow -source [get_ports clk] -divide_by 2 [get_pins "
                              "slow~COMBOUT]\n";

// The PLL's output clock is the input clock, through the PLL (its latency included).
const char *k_pll_sdc = "create_clock -name clk -period 2 [get_ports clk]\n";

// The PLL of k_pll with parameters (PARAMS: its #(...) text), its clock clocking the datapath.
std::string pll_design(const std::string &params)
{
    std::string v = k_pll;
    const std::string plain = "vexel_pll pll(";
    return v.replace(v.find(plain), plain.size(), "vexel_pll #(" + params + ") pll(");
}

// The clock a PLL with parameters makes, named after its output pin.
const char *k_pll_clock = "pclk~vexel_pll~outclk";

struct RETIMED
{
    nlohmann::json summary;
    std::string log; // the engine's debug log
};

// `vexel retime t.v --top t` with the written design proven, the engine's debug log on; extra
// arguments after.
RETIMED retime_and_prove(const fs::path &dir, const char *verilog, const char *sdc, const std::vector<std::string> &extra)
{
    std::ofstream(dir / "t.v") << verilog;
    std::ofstream(dir / "t.sdc") << sdc;
    std::vector<std::string> args = {"retime", "t.v", "--top", "t", "--write-blif", "retimed.blif", "--prove",
                                     "--json", "--quiet", "-ini", "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on"};
    args.insert(args.end(), extra.begin(), extra.end());
    const VEXEL_RUN r = run_vexel_in(dir, args);
    RETIMED out;
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0)
        return out;
    out.summary = parse_summary(r);
    out.log = vexel_test::read_file(dir / "rtm_debug.log");
    EXPECT_EQ(out.summary["proof"]["result"], "equivalent") << out.summary["proof"].dump(1);
    EXPECT_EQ(out.summary["netlist_changed"], true);
    return out;
}

// The summary's clock of that name (null when there is none).
nlohmann::json clock_of(const nlohmann::json &summary, const std::string &name)
{
    for (const nlohmann::json &c : summary["clocks"])
        if (c["name"] == name)
            return c;
    ADD_FAILURE() << "no clock " << name << " in " << summary.dump(1);
    return nlohmann::json();
}

} // namespace

// A clock divided by a register enters the clock network at an entry block's LAB line (no input
// pin drives it) and is timed as the SDC's generated clock: twice the master's period. The retime
// speeds the divided domain up and the written design proves. The clock map learns the divider's
// clock: a tree per clock source by default, a grid per clock source with the regular map.
TEST(ClocksRtl, ClockDividedByARegisterRetimesAndProves)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const RETIMED tree = retime_and_prove(dir, k_divider, k_divider_sdc, {"-ini", "RTM_CLOCK_MAP_EXTRA_VERBOSE=on"});
    const nlohmann::json slow = clock_of(tree.summary, "slow");
    ASSERT_TRUE(slow.is_object());
    EXPECT_EQ(slow["period_ps"], 2000);
    EXPECT_GT(slow["fmax_mhz"].get<double>(), slow["fmax_before_mhz"].get<double>());
    EXPECT_NE(tree.log.find("clock slow|Q"), std::string::npos) << "no clock tree of the divider";
    // The proof keeps each register on its own clock, and says so.
    EXPECT_EQ(tree.summary["proof"]["clocks"], (nlohmann::json{"clk", "slow"})) << tree.summary["proof"].dump(1);
    EXPECT_NE(tree.summary["proof"]["text"].get<std::string>().find(", clocks apart: clk, slow ("),
              std::string::npos)
        << tree.summary["proof"].dump(1);

    const fs::path grid_dir = vexel_test::scratch_dir() / "grid";
    fs::create_directories(grid_dir);
    const RETIMED grid = retime_and_prove(grid_dir, k_divider, k_divider_sdc,
                                          {"-ini", "RTM_ENABLE_PX7_CLOCK_MAP=off", "-ini", "RTM_CLOCK_MAP_VERBOSE=on"});
    EXPECT_NE(grid.log.find(":slow/Q), lab_type"), std::string::npos) << "no clock grid of the divider";
}

// A clock from a LUT enters the clock network as a divider's does. With
// rtm_expand_global_nets_to_keepers on, the engine's set of nets on global routing grows from the
// clock nets' drivers to the logic around them up to the registers: the LUT's inputs from the
// counter.
TEST(ClocksRtl, ClockFromALutRetimesAndProves)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const RETIMED r =
        retime_and_prove(dir, k_lut_clock, k_lut_clock_sdc, {"-ini", "rtm_expand_global_nets_to_keepers=on"});
    const nlohmann::json slow = clock_of(r.summary, "slow");
    ASSERT_TRUE(slow.is_object());
    EXPECT_GT(slow["fmax_mhz"].get<double>(), slow["fmax_before_mhz"].get<double>());
    EXPECT_NE(r.log.find("Found 2 nets driving"), std::string::npos);
    EXPECT_NE(r.log.find("Found 4 nets in paths through global routing (post-expansion)"), std::string::npos);
}

// The PLL takes an I/O block and drives the clock network from it; its clock is timed through it
// from the input pin. The register that drives the PLL's reset is a PLL driver the retime leaves
// in place (the engine's don't-touch reason "Drives a clock port on another block").
TEST(ClocksRtl, PllClockRetimesAndProves)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const RETIMED r = retime_and_prove(dir, k_pll, k_pll_sdc,
                                       {"-ini", "RTM_CLOCK_MAP_EXTRA_VERBOSE=on", "-ini", "RTM_DONT_TOUCH_VERBOSE=on"});
    const nlohmann::json clk = clock_of(r.summary, "clk");
    ASSERT_TRUE(clk.is_object());
    EXPECT_GT(clk["fmax_mhz"].get<double>(), clk["fmax_before_mhz"].get<double>());
    EXPECT_NE(r.log.find("Found PLL pclk~vexel_pll"), std::string::npos);
    EXPECT_NE(r.log.find("    Found driver rs2\n"), std::string::npos);
    EXPECT_NE(r.log.find("(rs2~reg) drives a pll... don't touch"), std::string::npos);
    EXPECT_NE(r.log.find("clock pclk~vexel_pll|outclk"), std::string::npos) << "no clock tree of the PLL";
    // The written design keeps the PLL and the register that drives it.
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    EXPECT_NE(written.find("vexel_pll"), std::string::npos);
    EXPECT_NE(written.find("areset=rs2"), std::string::npos) << written;
}

// A PLL that doubles its input clock makes a clock of its own at its output, at half the input's
// period, and the datapath it clocks is timed and retimed on it; the register that drives the PLL
// is still kept in place, and the proof (whose PLL model passes its input clock through) says
// that it clocks every register alike.
TEST(ClocksRtl, MultipliedPllClockRetimesOnItsOwnPeriod)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const RETIMED r = retime_and_prove(dir, pll_design(".multiply_by(2)").c_str(), k_pll_sdc,
                                       {"-ini", "RTM_DONT_TOUCH_VERBOSE=on"});
    const nlohmann::json pclk = clock_of(r.summary, k_pll_clock);
    ASSERT_TRUE(pclk.is_object());
    EXPECT_EQ(pclk["period_ps"], 1000);
    EXPECT_GT(pclk["fmax_mhz"].get<double>(), pclk["fmax_before_mhz"].get<double>());
    EXPECT_NE(r.log.find("(rs2~reg) drives a pll... don't touch"), std::string::npos);
    EXPECT_NE(r.summary["proof"]["claim"].get<std::string>().find("one clock"), std::string::npos)
        << r.summary["proof"].dump(1);
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    EXPECT_NE(written.find("multiply_by"), std::string::npos) << "the PLL's parameters not written back";
}

// The PLL's clock as its parameters and the SDC make it (`vexel sta`): its period from the ratio,
// its phase shift a later rising edge (the paths into it from inputs on the input clock, late
// enough to be its worst, lose the shift), a clock the SDC defines on its output in its place;
// parameters that make no clock are errors, a PLL no clock reaches a warning; a PLL fed by
// another derives from that one's clock.
TEST(ClocksRtl, PllParametersMakeItsClock)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    struct CASE
    {
        const char *params, *sdc;
        const char *clock; // expected clock of the datapath (null: the run fails, or warns)
        int period_ps;
        const char *says; // the error (a failing run) or the warning
        bool warns = false;
    };
    const std::string user_clock =
        std::string(k_pll_sdc) + "create_clock -name fast -period 0.5 [get_pins {" + k_pll_clock + "}]\n";
    const std::string late_inputs = std::string(k_pll_sdc) + "set_input_delay -clock clk 3.5 [all_inputs]\n";
    const std::vector<CASE> cases = {
        {".multiply_by(3), .divide_by(2)", "create_clock -name clk -period 3 [get_ports clk]\n", k_pll_clock, 2000,
         nullptr},
        {".divide_by(2)", late_inputs.c_str(), k_pll_clock, 4000, nullptr},
        {".divide_by(2), .phase_shift(500)", late_inputs.c_str(), k_pll_clock, 4000, nullptr},
        {".multiply_by(2)", user_clock.c_str(), "fast", 500, nullptr},
        {".multiply_by(3)", k_pll_sdc, nullptr, 0, "is not a whole number of picoseconds"},
        {".multiply_by(0)", k_pll_sdc, nullptr, 0, "parameter multiply_by"},
        {".phase_shift(4000), .divide_by(2)", k_pll_sdc, nullptr, 0, "is not less than the output clock's period"},
        {".multiply_by(2)", "create_clock -name v -period 2\n", nullptr, 0, "no clock reaches its reference clock",
         true},
    };
    std::vector<nlohmann::json> clocks;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.params);
        const fs::path dir = vexel_test::scratch_dir();
        std::ofstream(dir / "t.v") << pll_design(c.params);
        std::ofstream(dir / "t.sdc") << c.sdc;
        const VEXEL_RUN r = run_vexel_in(dir, {"sta", "t.v", "--top", "t", "--json", "--quiet"});
        clocks.emplace_back();
        if (!c.clock) {
            EXPECT_EQ(r.status == 0, c.warns) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        clocks.back() = clock_of(parse_summary(r), c.clock);
        ASSERT_TRUE(clocks.back().is_object());
        EXPECT_EQ(clocks.back()["period_ps"], c.period_ps);
    }
    // A PLL fed by another PLL's clock derives its clock from that one: 2 ns x 4 / 2.
    {
        std::string v = k_pll;
        const std::string decl = "wire pclk;", inst = "vexel_pll pll(.refclk(clk)";
        v.replace(v.find(decl), decl.size(), "wire pclk, mclk;");
        v.replace(v.find(inst), inst.size(),
                  "vexel_pll #(.multiply_by(4)) pll0(.refclk(clk), .areset(rs2), .outclk(mclk));\n"
                  "  vexel_pll #(.divide_by(2)) pll(.refclk(mclk)");
        const fs::path dir = vexel_test::scratch_dir();
        std::ofstream(dir / "t.v") << v;
        std::ofstream(dir / "t.sdc") << k_pll_sdc;
        const VEXEL_RUN r = run_vexel_in(dir, {"sta", "t.v", "--top", "t", "--json", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json summary = parse_summary(r);
        EXPECT_EQ(clock_of(summary, "mclk~vexel_pll~outclk")["period_ps"], 500);
        EXPECT_EQ(clock_of(summary, k_pll_clock)["period_ps"], 1000);
    }
    // Inputs launched at the input clock's edges (every 2 ns) are captured 2 ns later by the
    // divided clock, 0.5 ns later once it is shifted by 0.5 ns.
    for (size_t i : {1, 2})
        EXPECT_EQ(clocks[i]["setup_slack_from"], "clk") << clocks[i].dump();
    EXPECT_EQ(clocks[1]["setup_slack_ps"].get<int>() - clocks[2]["setup_slack_ps"].get<int>(), 1500);
}

// A divider on the falling edge of its master starts the divided clock from that edge, half the
// master's period after the rising one: paths into the divided domain from inputs on the master
// (late enough to be its worst) gain about that much against a divider on the rising edge (the
// rest is the two fits' clock paths). The design retimes and proves.
TEST(ClocksRtl, DividerOnTheFallingEdgeStartsFromIt)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const std::string sdc = std::string(k_divider_sdc) + "set_input_delay -clock clk 5 [all_inputs]\n";
    int slack[2] = {0, 0};
    for (int falling = 0; falling < 2; ++falling) {
        const fs::path dir = vexel_test::scratch_dir();
        std::ofstream(dir / "t.v") << (falling ? falling_divider() : std::string(k_divider));
        std::ofstream(dir / "t.sdc") << sdc;
        const VEXEL_RUN r = run_vexel_in(dir, {"sta", "t.v", "--top", "t", "--json", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json slow = clock_of(parse_summary(r), "slow");
        ASSERT_TRUE(slow.is_object());
        EXPECT_EQ(slow["setup_slack_from"], "clk") << slow.dump();
        slack[falling] = slow["setup_slack_ps"].get<int>();
    }
    EXPECT_GE(slack[1] - slack[0], 400);
    EXPECT_LE(slack[1] - slack[0], 700);
    const fs::path dir = vexel_test::scratch_dir() / "retime";
    fs::create_directories(dir);
    const RETIMED r = retime_and_prove(dir, falling_divider().c_str(), k_divider_sdc, {});
    const nlohmann::json slow = clock_of(r.summary, "slow");
    ASSERT_TRUE(slow.is_object());
    EXPECT_GT(slow["fmax_mhz"].get<double>(), slow["fmax_before_mhz"].get<double>());
}
