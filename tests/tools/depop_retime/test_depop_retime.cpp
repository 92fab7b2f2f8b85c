// vexel retime after every flip-flop that can move was depopulated into routing registers (ND
// family, power-up values kept, default delays): on designs where the solve's new critical paths
// once could not be repaired, and where a hold path from an input through a register's own loop
// (which no retiming can fix) once stopped the search, the retime gains setup slack, and the
// design it writes is proven equivalent to the input from reset by ABC.
#include <gtest/gtest.h>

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

// A copy of a BLIF design whose registers all power up at `init` (0 or 1): a value that matters,
// which ABC reads as written.
void write_with_inits(const fs::path &from, const fs::path &to, char init)
{
    std::ifstream in(from);
    std::ofstream out(to);
    std::string line, logical;
    while (std::getline(in, line)) {
        logical += line;
        if (!logical.empty() && logical.back() == '\\') {
            logical.back() = ' ';
            continue;
        }
        if (logical.rfind(".latch", 0) == 0 && logical.size() > 2 && logical[logical.size() - 2] == ' ' &&
            std::string("0123").find(logical.back()) != std::string::npos)
            logical.back() = init;
        out << logical << "\n";
        logical.clear();
    }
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
        const fs::path in = dir / (std::string("s298_") + init + ".blif");
        write_with_inits(vexel_test::benchmarks_dir() / "s298.blif", in, init);
        fs::copy_file(vexel_test::benchmarks_dir() / "s298.sdc", dir / (std::string("s298_") + init + ".sdc"));
        const fs::path out = dir / (std::string("retimed_") + init + ".blif");
        const vexel_test::VEXEL_RUN r =
            vexel_test::run_vexel_in(dir, {"retime", in.string(), "--depop", "--family", "nd", "--delays", "default",
                                           "--json", "--quiet", "-o", "out", "--write-blif", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json summary = vexel_test::parse_summary(r);
        const nlohmann::json &clock = summary["clocks"][0];
        EXPECT_GT(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << r.out;
        reached[init - '0'] = clock["setup_slack_after_ps"].get<int>();
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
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
    const fs::path in = dir / "s298_0.blif";
    write_with_inits(vexel_test::benchmarks_dir() / "s298.blif", in, '0');
    fs::copy_file(vexel_test::benchmarks_dir() / "s298.sdc", dir / "s298_0.sdc");
    int reached[2] = {0, 0};
    for (const bool heuristic : {true, false}) {
        SCOPED_TRACE(heuristic ? "heuristic on" : "heuristic off");
        const fs::path out = dir / (std::string("retimed_") + (heuristic ? "on" : "off") + ".blif");
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
            dir, {"retime", in.string(), "--depop", "--family", "nd", "--delays", "default", "--json", "--quiet",
                  "-o", std::string("out_") + (heuristic ? "on" : "off"), "--write-blif", out.string(), "-ini",
                  std::string("RTM_INITIAL_CONDITION_BOUNDARY_HEURISTIC=") + (heuristic ? "on" : "off")});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json summary = vexel_test::parse_summary(r);
        const nlohmann::json &clock = summary["clocks"][0];
        EXPECT_GT(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << r.out;
        reached[heuristic ? 1 : 0] = clock["setup_slack_after_ps"].get<int>();
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
    EXPECT_EQ(reached[0], reached[1]);
}
