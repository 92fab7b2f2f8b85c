// vexel fit --retiming-aware in a child process: under unit delays an unbalanced pipeline gets the
// optimum of a hand count, in the JSON and the text summary; on the FM family, whose retimer keeps
// registers with a declared power-up value where they are, the prediction keeps them too; a
// debugging setting ends the process after a call; --sdc is refused without --retiming-aware or
// --depop; vexel retime --retiming-aware reaches the prediction; --depop and --retiming-aware
// together. (The benchmarks against an outside optimum and against what the retime reaches:
// fit_retiming_aware_slow.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// Registers r0 .. r3 on a chain of LUTs (five, one, none, then the output buffer) between fixed
// ports: seven LUT delays over five register stages, so with one unit (1000 ps) per LUT retiming
// reaches a period of two units, a slack of -1000 ps at 1 ns, where the fit has -4000 ps. Every
// register powers up at 0.
const char *s_pipeline = R"(.model chain
.inputs clk a b
.outputs y
.latch a r0 re clk 0
.names r0 b n1
11 1
.names n1 b n2
10 1
.names n2 b n3
11 1
.names n3 b n4
10 1
.names n4 b n5
11 1
.latch n5 r1 re clk 0
.names r1 b n6
01 1
.latch n6 r2 re clk 0
.latch r2 r3 re clk 0
.names r3 y
0 1
.end
)";

const char *s_pipeline_sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                             "set_input_delay -clock clk 0 [all_inputs]\n"
                             "set_output_delay -clock clk 0 [all_outputs]\n";

void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }

// A scratch folder holding the pipeline (pipe.blif) and its clock (pipe.sdc).
fs::path pipeline_dir()
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_pipeline_sdc);
    return dir;
}

nlohmann::json first_clock(const VEXEL_RUN &r)
{
    const nlohmann::json j = parse_summary(r);
    if (!j.contains("retiming_aware") || j["retiming_aware"]["clocks"].empty()) {
        ADD_FAILURE() << "no retiming_aware clocks:\n" << r.out << r.err;
        return nlohmann::json();
    }
    return j["retiming_aware"]["clocks"][0];
}

VEXEL_RUN retime_pipeline(const fs::path &dir, const std::string &family, const std::string &out)
{
    return run_vexel_in(dir, {"retime", "pipe.blif", "--delays", "unit", "--family", family, "--retiming-aware",
                              "--json", "--quiet", "-o", out});
}

// A `vexel retime --retiming-aware` summary: the fit's prediction and the setup slack after the
// retime.
void expect_predicted_and_reached(const VEXEL_RUN &r, int predicted, int reached)
{
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json j = parse_summary(r);
    ASSERT_TRUE(j.contains("retiming_aware")) << r.out;
    ASSERT_EQ(j["clocks"].size(), 1u) << r.out;
    EXPECT_EQ(j["retiming_aware"]["clocks"][0]["predicted_setup_slack_ps"], predicted) << r.out;
    EXPECT_EQ(j["clocks"][0]["setup_slack_after_ps"], reached) << r.out;
}

} // namespace

TEST(VexelFitRetimingAware, PipelineReachesTheHandCountedOptimum)
{
    const fs::path dir = pipeline_dir();
    const VEXEL_RUN r = run_vexel_in(
        dir, {"fit", "pipe.blif", "--delays", "unit", "--family", "nd", "--retiming-aware", "--json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json c = first_clock(r);
    EXPECT_EQ(c["setup_slack_ps"], -4000);
    EXPECT_EQ(c["predicted_setup_slack_ps"], -1000);
    // Its skews reach at least that slack in the corner that carries them (under unit delays the
    // fast corner's delays equal the slow one's, and it has no skews: -4000 there).
    EXPECT_GE(c["skewed_setup_slack_ps"].get<int>(), -1000) << c;
    EXPECT_GE(c["reused_setup_slack_ps"].get<int>(), -1000) << c;
    // The router's call solved its one transfer and deems its prediction usable.
    const nlohmann::json ra = nlohmann::json::parse(r.out)["retiming_aware"];
    EXPECT_EQ(ra["prediction_usable"], true);
    EXPECT_EQ(ra["disabled_transfers"], 0);

    // The text summary says the same; without --retiming-aware (or --depop), --sdc is refused.
    const VEXEL_RUN text = run_vexel_in(
        dir, {"fit", "pipe.blif", "--delays", "unit", "--family", "nd", "--retiming-aware", "--quiet"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("predicted after retiming -1.000 ns"), std::string::npos) << text.out;
    const VEXEL_RUN bad = run_vexel_in(dir, {"fit", "pipe.blif", "--sdc", "pipe.sdc"});
    EXPECT_EQ(bad.status, 2) << "a usage error";
    EXPECT_NE(bad.err.find("--sdc only with --retiming-aware or --depop"), std::string::npos) << bad.err;
}

// The debugging setting that ends the compile after a given prediction call (call 2, the placer's
// prediction after its don't-touch data): the process ends there with success, before the fit's
// summary.
TEST(VexelFitRetimingAware, ExitAfterCallEndsTheProcessAfterThatCall)
{
    const fs::path dir = pipeline_dir();
    const VEXEL_RUN r = run_vexel_in(dir, {"fit", "pipe.blif", "--delays", "unit", "--family", "nd",
                                           "--retiming-aware", "--json", "--quiet", "-ini",
                                           "RTM_RACAD_EXIT_AFTER_CALL=2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("predicted_setup_slack_ps"), std::string::npos) << r.out;
}

// On the FM family the registers' power-up values restrict the retimer (it does not move a
// register whose power-up value matters), and the prediction holds them too: it expects no gain,
// which is what the retime reaches. With every register declared don't care (the project lets the
// compiler choose power-up values) both reach the hand-counted optimum.
TEST(VexelFitRetimingAware, PowerUpValuesHoldTheRegistersOnFm)
{
    const fs::path dir = pipeline_dir();
    const VEXEL_RUN r = retime_pipeline(dir, "fm", "out");
    expect_predicted_and_reached(r, -4000, -4000);

    std::string dont_care = s_pipeline;
    for (size_t p = 0; (p = dont_care.find(" re clk 0\n", p)) != std::string::npos; ++p)
        dont_care.replace(p, 10, " re clk 2\n");
    write(dir / "pipe.blif", dont_care);
    expect_predicted_and_reached(retime_pipeline(dir, "fm", "out_free"), -1000, -1000);
}

// vexel retime --retiming-aware: the prediction of its fit stands beside the slack the retime
// reaches on that placement, and the retime reaches it (the input b, which reaches every stage over
// zero-delay wires, does not hold it back). With --depop the retiming-aware fit depopulates in its
// second fit, and the prediction is the same.
TEST(VexelFitRetimingAware, RetimeReachesThePredictionAndDepopulationCombines)
{
    const fs::path dir = pipeline_dir();
    const VEXEL_RUN r = retime_pipeline(dir, "nd", "out");
    expect_predicted_and_reached(r, -1000, -1000);

    const VEXEL_RUN d = run_vexel_in(dir, {"fit", "pipe.blif", "--delays", "unit", "--family", "nd",
                                           "--retiming-aware", "--depop", "--json", "--quiet"});
    ASSERT_EQ(d.status, 0) << d.out << d.err;
    const nlohmann::json dj = parse_summary(d);
    ASSERT_TRUE(dj.contains("depopulation")) << d.out;
    EXPECT_EQ(first_clock(d)["predicted_setup_slack_ps"], -1000);
}
