// vexel retime on designs that Yosys synthesises from Verilog of our own (designs/verilog/), as a
// user's flow would give them (`synth -flatten; abc -lut 6`): under unit delays on the ND family,
// with every register keeping its power-up value, the retime reaches the optimum period that
// ABC's `retime -M 6` finds, and ABC proves the written design equivalent to the one read from
// reset (`abc_prove_sequential`). Skipped without Yosys or ABC.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

const char *yosys_program() { return "/usr/bin/yosys"; }

// Synthesises designs/verilog/<module>.v with the given parameters into dir/<module>.blif (LUTs of
// six inputs, registers as latches, or with register_cells as Yosys's register cells with their
// enables) with a 1 ns clock on clk and zero I/O delays beside it. Returns the BLIF, or an empty
// path with a test failure.
fs::path synthesise(const std::string &module, const std::string &params, const fs::path &dir,
                    bool register_cells = false)
{
    const fs::path blif = dir / (module + ".blif");
    {
        std::ofstream ys(dir / "synth.ys");
        ys << "read_verilog " << (vexel_test::source_dir() / "designs/verilog" / (module + ".v")).string() << "\n"
           << (params.empty() ? "" : "chparam " + params + " " + module + "\n") << "synth -flatten -top " << module
           << "\nabc -lut 6\nopt_clean\n" << (register_cells ? "" : "dffunmap\n") << "write_blif " << blif.string()
           << "\n";
    }
    const std::string out = vexel_test::run_command(std::string(yosys_program()) + " -q -s '" +
                                                    (dir / "synth.ys").string() + "' 2>&1");
    if (!fs::exists(blif)) {
        ADD_FAILURE() << "yosys wrote no design:\n" << out;
        return {};
    }
    std::ofstream(dir / (module + ".sdc")) << "create_clock -name CLK -period 1.000 [get_ports {clk}]\n"
                                              "set_input_delay -clock CLK 0 [all_inputs]\n"
                                              "set_output_delay -clock CLK 0 [all_outputs]\n";
    return blif;
}

// The period ABC's optimum-delay retiming reaches (unit delay per LUT, ports fixed); -1 if none.
int abc_optimum_period(const fs::path &blif)
{
    const std::string out = vexel_test::run_command(std::string(vexel_test::abc_program()) + " -c \"read_blif " +
                                                    blif.string() + "; retime -M 6\" 2>&1");
    std::smatch m;
    return std::regex_search(out, m, std::regex("best clock period is +([0-9]+)")) ? std::stoi(m[1]) : -1;
}

// Synthesises designs/verilog/<module>.v, retimes it under unit delays on ND with every register
// keeping its power-up value, and expects ABC's optimum period, with ABC's dsec proving the written
// design equivalent from the registers' power-up values (every design there powers up low).
void expect_abc_optimum_keeping_power_ups(const std::string &module, const std::string &params)
{
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = synthesise(module, params, dir);
    ASSERT_FALSE(blif.empty());
    const int optimum = abc_optimum_period(blif);
    ASSERT_GT(optimum, 0);
    const fs::path out = dir / "retimed.blif";
    std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
        dir, {"retime", blif.string(), "--delays", "unit", "--family", "nd", "--settings", (dir / "care.tcl").string(),
              "--json", "--quiet", "--write-blif", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json summary = vexel_test::parse_summary(run);
    ASSERT_EQ(summary["clocks"].size(), 1u) << run.out;
    const nlohmann::json &clock = summary["clocks"][0];
    // One unit is 1000 ps against the 1 ns clock: period p leaves a slack of 1000 - 1000 p.
    EXPECT_LT(clock["setup_slack_before_ps"].get<int>(), 1000 - 1000 * optimum) << run.out;
    EXPECT_GE(clock["setup_slack_after_ps"].get<int>(), 1000 - 1000 * optimum) << run.out;
    const std::string proof = vexel_test::abc_prove_sequential(blif, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(proof)) << proof;
}

#define VEXEL_REQUIRE_YOSYS()                                                                                  \
    do {                                                                                                       \
        if (!fs::exists(yosys_program()))                                                                      \
            GTEST_SKIP() << "yosys not installed";                                                             \
    } while (0)

} // namespace

// A 32-bit multiplier between registered inputs and three stages of output registers: the
// retime pulls the output registers back into the product. Its routing registers lie in clock
// regions where the design has no register of its own, so they have the clock only through the
// branches the router gives the clock there.
TEST(RetimeYosys, PipelinedMultiplierReachesAbcOptimumUnderUnitDelays)
{
    VEXEL_REQUIRE_YOSYS();
    VEXEL_REQUIRE_ABC();
    expect_abc_optimum_keeping_power_ups("mul_pipe", "-set W 32 -set STAGES 3");
}

// A sorting network and a Horner pipeline: backward moves over logic with reconvergent fan-out,
// whose registers must agree on the fan-outs of one net before they merge (every register powers
// up low; the values follow the design's power-up state). The Horner pipeline's retime is proven
// by the miter reduced by signal correspondence; plain dsec leaves it undecided.
TEST(RetimeYosys, SortingNetworkReachesAbcOptimumKeepingPowerUps)
{
    VEXEL_LEAVE_TO_PER_CASE_RUNS();
    VEXEL_REQUIRE_YOSYS();
    VEXEL_REQUIRE_ABC();
    expect_abc_optimum_keeping_power_ups("sort_net", "-set W 8 -set N 16 -set STAGES 3");
}

TEST(RetimeYosys, HornerPipelineReachesAbcOptimumKeepingPowerUps)
{
    VEXEL_LEAVE_TO_PER_CASE_RUNS();
    VEXEL_REQUIRE_YOSYS();
    VEXEL_REQUIRE_ABC();
    expect_abc_optimum_keeping_power_ups("horner_pipe", "-set W 16 -set N 18 -set STAGES 2");
}

// A hash core whose state feeds back through its rounds (designs/verilog/hash_core.v), its
// registers kept as register cells with their enables: under unit delays the critical chain is the
// design's own loop, nothing moves, the summary names the loop's registers as what holds the clock,
// and the search ends at the loop's period within a bounded number of iterations (109 today: the
// search's upper bound comes down to the loop's slack a unit or less an iteration).
TEST(RetimeYosys, HashCoreOfRegisterCellsStopsAtItsRtlLoop)
{
    VEXEL_REQUIRE_YOSYS();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = synthesise("hash_core", "", dir, true);
    ASSERT_FALSE(blif.empty());
    ASSERT_NE(vexel_test::read_file(blif).find("$_DFFE_PP_"), std::string::npos) << "no register cell with an enable";
    const vexel_test::VEXEL_RUN run =
        vexel_test::run_vexel_in(dir, {"retime", blif.string(), "--delays", "unit", "--family", "nd", "-o",
                                       (dir / "out").string(), "--json", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json summary = vexel_test::parse_summary(run);
    ASSERT_EQ(summary["clocks"].size(), 1u) << run.out;
    const nlohmann::json &clock = summary["clocks"][0];
    EXPECT_EQ(clock["setup_slack_after_ps"], clock["setup_slack_before_ps"]);
    const std::string outcome = summary["outcome"].get<std::string>();
    EXPECT_EQ(outcome.rfind("nothing moved: Clock Domain CLK: RTL Loop (held by: RTL loop through s[", 0), 0u)
        << outcome;
    EXPECT_NE(outcome.find(": no retiming shortens it)"), std::string::npos) << outcome;
    std::smatch m;
    const std::string report = vexel_test::read_file(dir / "out" / "hash_core.fit.rpt");
    ASSERT_TRUE(std::regex_search(report, m, std::regex("; Number of iterations +; ([0-9]+) ")));
    EXPECT_LE(std::stoi(m[1]), 200);
}
