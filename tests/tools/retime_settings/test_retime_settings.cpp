// Engine settings that once let `vexel retime` write a design computing something else, or stop it
// on an internal failure: each run here retimes the sample design (ND family, default delays) and a
// small benchmark (ND family, unit delays) with every register's power-up value kept, and ABC's
// `dsec` proves the written design equivalent to the input from reset. The inputs are copies whose
// open power-up values (2, 3) read 0, the value `dsec` assumes for them.
#include <gtest/gtest.h>

#include <fstream>
#include <cctype>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

struct DESIGN_CASE
{
    const char *name;
    fs::path blif;
    const char *delays;
};

// The sample design and, when the benchmarks are present, s27.
std::vector<DESIGN_CASE> designs()
{
    std::vector<DESIGN_CASE> d = {{"sample", vexel_test::source_dir() / "designs" / "sample.blif", "default"}};
    if (!vexel_test::benchmarks_dir().empty())
        d.push_back({"s27", vexel_test::benchmarks_dir() / "s27.blif", "unit"});
    return d;
}

// Retimes `design` with the INI settings and proves the written design equivalent to its input.
void expect_sound_retime(const DESIGN_CASE &design, const std::vector<std::string> &ini)
{
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::copy_with_power_ups(design.blif, dir, design.blif.filename().string(), '0', false);
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const fs::path out = dir / "retimed.blif";
    std::vector<std::string> args = {"retime", in.string(), "--family", "nd", "--delays", design.delays,
                                     "--settings", settings.string(), "--quiet", "-o", (dir / "out").string(),
                                     "--write-blif", out.string()};
    for (const std::string &kv : ini) {
        args.push_back("-ini");
        args.push_back(kv);
    }
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(out));
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

class RetimeSettings : public ::testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(RetimeSettings, WrittenDesignIsEquivalent)
{
    VEXEL_REQUIRE_ABC();
    for (const DESIGN_CASE &d : designs()) {
        SCOPED_TRACE(d.name);
        expect_sound_retime(d, GetParam());
    }
}

std::string setting_name(const ::testing::TestParamInfo<std::vector<std::string>> &info)
{
    std::string name;
    for (const std::string &kv : info.param)
        name += (name.empty() ? "" : "_") + kv;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = c == '-' ? 'm' : '_';
    return name;
}

// Variable-latency limits: registers entering or leaving the ports would change the design's latency.
INSTANTIATE_TEST_SUITE_P(VariableLatency, RetimeSettings,
                         ::testing::Values(std::vector<std::string>{"RTM_MAX_VLAT_ENTER=-1"},
                                           std::vector<std::string>{"RTM_MAX_VLAT_ENTER=1"},
                                           std::vector<std::string>{"RTM_MAX_VLAT_LEAVE=-1"},
                                           std::vector<std::string>{"RTM_MAX_VLAT_LEAVE=1"}),
                         setting_name);

// Boolean settings that stopped the retime on an internal error: no hold policy for bypassed
// flip-flops, false paths not pipelined in Fast Forward, the flow retimer starting from the
// Bellman-Ford solution (a kept network-simplex solver priced without it).
INSTANTIATE_TEST_SUITE_P(Switches, RetimeSettings,
                         ::testing::Values(std::vector<std::string>{"RTM_HOLD_USUALLY_ADD_CONSTRAINTS_OVER_FF=off"},
                                           std::vector<std::string>{"RTM_PIPELINE_FP_IN_FFC=off"},
                                           std::vector<std::string>{"RTM_FLOW_RETIMER_NETWORK_SIMPLEX_DISCARD_BF=off"}),
                         setting_name);

// The max-flow retimer in place of the min-cost-flow one, with the hold cost at the ends of the range
// its cost order leaves (above the register move cost, below the timing cost).
INSTANTIATE_TEST_SUITE_P(MaxFlowRetimer, RetimeSettings,
                         ::testing::Values(std::vector<std::string>{"RTM_FLOW_RETIMER_USE_MAX_FLOW=on",
                                                                    "RTM_FLOW_RETIMER_HOLD_COST=2"},
                                           std::vector<std::string>{"RTM_FLOW_RETIMER_USE_MAX_FLOW=on"},
                                           std::vector<std::string>{"RTM_FLOW_RETIMER_USE_MAX_FLOW=on",
                                                                    "RTM_FLOW_RETIMER_HOLD_COST=1048575"}),
                         setting_name);

// Settings that run the retime core twice in one engine object: the second run starts from the
// first run's moves and, when it ends worse, takes back only its own.
INSTANTIATE_TEST_SUITE_P(SecondRun, RetimeSettings,
                         ::testing::Values(std::vector<std::string>{"RTM_HOLD_PESSIMISM_INVESTIGATION=on"}),
                         setting_name);

// The hold-pessimism investigation retimes a second time in the same engine object; the sample
// design's second run ends worse than it starts and takes its moves back, but the first run's gain
// stays (on both families, power-up values open).
TEST(RetimeSecondRun, KeepsTheFirstRunsGain)
{
    for (const char *family : {"fm", "nd"}) {
        SCOPED_TRACE(family);
        const fs::path dir = vexel_test::scratch_dir();
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
            dir, {"retime", (vexel_test::source_dir() / "designs" / "sample.blif").string(), "--family", family,
                  "-ini", "RTM_HOLD_PESSIMISM_INVESTIGATION=on", "--json", "--quiet", "-o", (dir / "out").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json j = vexel_test::parse_summary(run);
        ASSERT_EQ(j["clocks"].size(), 1u);
        const nlohmann::json &clk = j["clocks"][0];
        EXPECT_GT(clk["setup_slack_after_ps"].get<int>(), clk["setup_slack_before_ps"].get<int>()) << run.out;
    }
}

} // namespace

// A retime with depopulation checks, with its sanity checks on (the default), that every
// depopulated flip-flop's node stays in the dual graph.
TEST(RetimeDepopulation, ChecksTheDepopulationConstraints)
{
    const fs::path dir = vexel_test::scratch_dir();
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
        dir, {"retime", "--depop", "--quiet", "-o", "out", "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string log = vexel_test::read_file(dir / "rtm_debug.log");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.find("Checking Depopulation constraints - SUCCESS!"), std::string::npos);
}

// A network simplex that gives up (a pivot limit of 5) hands the scope to cost scaling from the
// Bellman-Ford solution: in the one global solve as in the per-transfer solves, so the global mode
// reaches the Fmax of the parallel one on diffeq (149.54 MHz) and does not keep an empty iteration.
TEST(RetimeFlowRetimerFallback, TheGlobalSolveReachesTheParallelFmax)
{
    VEXEL_REQUIRE_BENCHMARKS();
    auto fmax = [](const char *parallel) {
        const fs::path dir = vexel_test::scratch_dir();
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
            dir, {"retime", (vexel_test::benchmarks_dir() / "diffeq.blif").string(), "--json", "--quiet", "-o", "out",
                  "-ini", "RTM_FLOW_RETIMER_SOLVER_FALLBACK_EXTREME_PIVOT_LIMIT=5", "-ini",
                  std::string("RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT=") + parallel});
        EXPECT_EQ(run.status, 0) << run.err;
        const nlohmann::json j = vexel_test::parse_summary(run);
        return j.contains("clocks") && j["clocks"].size() == 1 ? j["clocks"][0]["fmax_mhz"].get<double>() : 0.0;
    };
    const double parallel = fmax("on");
    EXPECT_GT(parallel, 140.0);
    EXPECT_NEAR(fmax("off"), parallel, parallel * 0.001);
}
