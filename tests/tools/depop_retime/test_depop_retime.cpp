// vexel retime after every flip-flop that can move was depopulated into routing registers (ND
// family, power-up values kept, default delays): on designs where the solve's new critical paths
// once could not be repaired, and where a hold path from an input through a register's own loop
// (which no retiming can fix) once stopped the search, the retime gains setup slack, and the
// design it writes is proven equivalent to the input from reset by ABC.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

class DepopRetimeNeverWorse : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(DepopRetimeNeverWorse, GainsAndWritesAnEquivalentDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif");
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const fs::path out = dir / "retimed.blif";
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
        dir, {"retime", in.string(), "--depop", "--family", "nd", "--delays", "default", "--settings", settings.string(),
              "--json", "--quiet", "-o", "out", "--write-blif", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    EXPECT_EQ(j["status"], "retimed") << r.out;
    ASSERT_TRUE(j.contains("depopulation")) << r.out;
    const nlohmann::json &d = j["depopulation"];
    // Every flip-flop but a few that must stay moved into a routing register.
    EXPECT_GE(d["registers_moved"].get<int>(), d["ffs_before"].get<int>() - 2) << d.dump();
    for (const nlohmann::json &clock : j["clocks"])
        EXPECT_GT(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>())
            << clock.dump();
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, DepopRetimeNeverWorse, ::testing::Values("tseng", "diffeq", "s344"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

namespace {

// s298 with every register powering up at `init` (0 or 1), as dir/s298_<init>.blif with its SDC.
fs::path s298_powering_up(const fs::path &dir, char init)
{
    return vexel_test::copy_with_power_ups(vexel_test::benchmarks_dir() / "s298.blif", dir,
                                           std::string("s298_") + init + ".blif", init, true);
}

// Retimes `in` after depopulation (ND, default delays) into dir/retimed_<tag>.blif with the extra
// arguments; expects setup slack gained and ABC's proof from reset. Returns the slack reached
// (INT_MIN when the run failed).
int depop_retime_proven(const fs::path &dir, const fs::path &in, const std::string &tag,
                        const std::vector<std::string> &extra = {})
{
    const fs::path out = dir / ("retimed_" + tag + ".blif");
    std::vector<std::string> args = {"retime", in.string(), "--depop", "--family", "nd", "--delays", "default",
                                     "--json", "--quiet", "-o", "out_" + tag, "--write-blif", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0)
        return INT_MIN;
    const nlohmann::json summary = vexel_test::parse_summary(r);
    const nlohmann::json &clock = summary["clocks"][0];
    EXPECT_GT(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << r.out;
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    return clock["setup_slack_after_ps"].get<int>();
}

} // namespace

// A register that powers up high, moved into a routing register by depopulation, moves on like one
// that powers up low: its routing slot holds the flip-flop, whose value is its data input's (once
// taken as a boundary that powers up low, every backward move of a high register out of its slot
// failed, and s298 kept its starting slack; with the values chosen from the design's power-up state,
// a register could take a value its data input never had). s298 with every register at 1 reaches
// what it reaches with every register at 0, and ABC proves both from reset.
TEST(DepopRetimePowerUps, RegistersPoweringUpHighMoveLikeLowOnes)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    int reached[2] = {0, 0};
    for (char init : {'0', '1'}) {
        SCOPED_TRACE(std::string("init ") + init);
        reached[init - '0'] = depop_retime_proven(dir, s298_powering_up(dir, init), std::string(1, init));
    }
    EXPECT_EQ(reached[1], reached[0]);
}

// Without the heuristic that takes every register, RAM and latch output as powering up low, the
// power-up walk computes those values from the netlist: on a depopulated design the walk once met
// the routing slots' flip-flops there and stopped on an internal check. s298 (registers at 0)
// retimes to the same slack as with the heuristic, and ABC proves the result from reset.
TEST(DepopRetimePowerUps, WithoutTheBoundaryHeuristicTheSameSlackAndAnEquivalentDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = s298_powering_up(dir, '0');
    int reached[2] = {0, 0};
    for (const bool heuristic : {true, false}) {
        const std::string on_off = heuristic ? "on" : "off";
        SCOPED_TRACE("heuristic " + on_off);
        reached[heuristic ? 1 : 0] =
            depop_retime_proven(dir, in, on_off, {"-ini", "RTM_INITIAL_CONDITION_BOUNDARY_HEURISTIC=" + on_off});
    }
    EXPECT_EQ(reached[0], reached[1]);
}
