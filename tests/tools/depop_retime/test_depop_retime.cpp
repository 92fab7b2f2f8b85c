// vexel retime after every flip-flop that can move was depopulated into routing registers (ND
// family, power-up values kept, default delays): on designs where the solve's new critical paths
// once could not be repaired, and where a hold path from an input through a register's own loop
// (which no retiming can fix) once stopped the search, the retime gains setup slack, and the
// design it writes is proven equivalent to the input from reset by ABC. Two-clock designs fit and
// retime with depopulation, proven alike, and a register under DONT_TOUCH or PRESERVE_REGISTER
// stays in its flip-flop.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/multi_clock_designs.h"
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
    EXPECT_NE(j["status"], "failed") << r.out;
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

// The sample with every third register on a second clock, as a user would first try it: vexel retime
// --depop finishes on both families and delay profiles (it once stopped on the slack collector's
// internal check) and ABC proves the written design, related clocks and asynchronous groups alike.
TEST(DepopTwoClocksSample, RetimeFinishesWithAnEquivalentDesign)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const std::vector<std::vector<std::string>> modes = {{"--family", "nd", "--delays", "unit"},
                                                         {"--family", "fm", "--delays", "default"}};
    for (const bool asynchronous : {false, true}) {
        const std::string name = asynchronous ? "asynchronous" : "related";
        const fs::path in = vexel_test::copy_on_two_clocks(vexel_test::source_dir() / "designs" / "sample.blif", dir,
                                                           name + ".blif", '0', asynchronous);
        for (size_t m = 0; m < modes.size(); ++m) {
            SCOPED_TRACE(name + " " + modes[m][1] + " " + modes[m][3]);
            const fs::path out = dir / (name + "_" + std::to_string(m) + ".retimed.blif");
            std::vector<std::string> args = {"retime", in.string(), "--depop", "--quiet", "--write-blif", out.string(),
                                             "-o", "out_" + name + std::to_string(m)};
            args.insert(args.end(), modes[m].begin(), modes[m].end());
            const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string dsec = vexel_test::abc_run("dsec", in, out);
            EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
        }
    }
}

namespace {

// A two-clock design made from benchmarks: one with every third register on a second clock, or
// two side by side with a synchronizer from the first into the second's clock.
struct TWO_CLOCK_CASE
{
    const char *a, *b; // b null: every third register of a on a second clock
    bool asynchronous;
    int moved_at_least; // registers the depopulation moves into routing registers

    fs::path make(const fs::path &dir, const std::string &name, char init) const
    {
        const fs::path bench = vexel_test::benchmarks_dir();
        if (b == nullptr)
            return vexel_test::copy_on_two_clocks(bench / (std::string(a) + ".blif"), dir, name, init, asynchronous);
        return vexel_test::side_by_side(bench / (std::string(a) + ".blif"), bench / (std::string(b) + ".blif"), dir,
                                        name, init, true, !asynchronous);
    }
};

std::string two_clock_case_name(const ::testing::TestParamInfo<TWO_CLOCK_CASE> &i)
{
    return std::string(i.param.a) + (i.param.b ? std::string("_") + i.param.b : std::string()) +
           (i.param.asynchronous ? "_asynchronous" : "_related");
}

class DepopTwoClocks : public ::testing::TestWithParam<TWO_CLOCK_CASE>
{
};

} // namespace

// Two-clock designs (1.0 and 1.5 ns, or two benchmarks side by side with a synchronizer between
// them; related clocks or asynchronous groups): their logic carries transfers of both clocks,
// whose timing edges the depopulation's slack collection sees once per transfer (it once stopped
// on an internal check there, and took registers of a single clock for multi-clock ones), and the
// routing registers of a logic block take the block's clock mux of their own clock (once all took
// the first, and the fit failed on the congested muxes). vexel fit --depop and vexel retime
// --depop finish, never worsen a clock, and ABC proves the retimed design from reset, with every
// register powering up low and with every one powering up high.
TEST_P(DepopTwoClocks, FitAndRetimeFinishWithAnEquivalentDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    for (char init : {'0', '1'}) {
        SCOPED_TRACE(std::string("init ") + init);
        const std::string tag(1, init);
        const fs::path in = GetParam().make(dir, "two_" + tag + ".blif", init);
        const vexel_test::VEXEL_RUN fit = vexel_test::run_vexel_in(
            dir, {"fit", in.string(), "--depop", "--family", "nd", "--sdc", fs::path(in).replace_extension(".sdc").string(),
                  "--json", "--quiet"});
        ASSERT_EQ(fit.status, 0) << fit.err;
        const nlohmann::json fitted = vexel_test::parse_summary(fit);
        ASSERT_TRUE(fitted.contains("depopulation")) << fit.out;
        EXPECT_GE(fitted["depopulation"]["registers_moved"].get<int>(), GetParam().moved_at_least)
            << fitted["depopulation"].dump();

        const fs::path out = dir / ("retimed_" + tag + ".blif");
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
            dir, {"retime", in.string(), "--depop", "--family", "nd", "--delays", "default", "--json", "--quiet", "-o",
                  "out_" + tag, "--write-blif", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json summary = vexel_test::parse_summary(r);
        EXPECT_NE(summary["status"], "failed") << r.out;
        EXPECT_GE(summary["depopulation"]["registers_moved"].get<int>(), GetParam().moved_at_least) << r.out;
        ASSERT_EQ(summary["clocks"].size(), 2u) << r.out;
        for (const nlohmann::json &clock : summary["clocks"])
            EXPECT_GE(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>())
                << clock.dump();
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

// Every third register on a second clock puts nearly every register between the two clocks, where
// none may move; side by side, the two parts' registers move as they do alone, but for the
// synchronizer and the register that feeds it.
INSTANTIATE_TEST_SUITE_P(Benchmarks, DepopTwoClocks,
                         ::testing::Values(TWO_CLOCK_CASE{"s298", nullptr, false, 0},
                                           TWO_CLOCK_CASE{"s344", nullptr, true, 0},
                                           TWO_CLOCK_CASE{"mult16a", "s1423", false, 80},
                                           TWO_CLOCK_CASE{"mult16a", "s1423", true, 80}),
                         two_clock_case_name);

namespace {

class DepopUserDirective : public ::testing::TestWithParam<const char *>
{
};

} // namespace

// DONT_TOUCH (or PRESERVE_REGISTER) on the sample's input register ra: the depopulation leaves it
// in its flip-flop and says why (once it moved it into a routing register, and the retime then
// stopped on the protected register found there). The retime finishes, writes ra as it was read
// (same data input, same clock, not retimed; without the directive it moves), and ABC proves the
// design from reset.
TEST_P(DepopUserDirective, ProtectedRegisterStaysInItsFlipFlop)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in =
        vexel_test::copy_with_power_ups(vexel_test::source_dir() / "designs" / "sample.blif", dir, "sample.blif", '0', true);
    const fs::path settings = dir / "directive.tcl";
    std::ofstream(settings) << "set_instance_assignment -name " << GetParam() << " -to ra ON\n";
    const fs::path out = dir / "retimed.blif";
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
        dir, {"retime", in.string(), "--depop", "--family", "nd", "--settings", settings.string(), "--json", "--quiet",
              "-o", "out", "--write-blif", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json summary = vexel_test::parse_summary(r);
    EXPECT_NE(summary["status"], "failed") << r.out;
    // Others moved; ra is not among them, and the report gives the user's directive as the reason.
    EXPECT_GT(summary["depopulation"]["registers_moved"].get<int>(), 0) << summary["depopulation"].dump();
    const std::string report = vexel_test::read_file(dir / "out" / "sample.depop.rpt");
    EXPECT_NE(report.find("Due to user preserve on register"), std::string::npos) << report;
    EXPECT_EQ(vexel_test::blif_latch(out, "ra"), vexel_test::blif_latch(in, "ra")) << vexel_test::read_file(out);
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    // Without the directive the retime moves ra.
    const fs::path free_out = dir / "retimed_free.blif";
    const vexel_test::VEXEL_RUN free = vexel_test::run_vexel_in(
        dir, {"retime", in.string(), "--depop", "--family", "nd", "--quiet", "-o", "out_free", "--write-blif",
              free_out.string()});
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_NE(vexel_test::blif_latch(free_out, "ra"), vexel_test::blif_latch(in, "ra"))
        << vexel_test::read_file(free_out);
}

INSTANTIATE_TEST_SUITE_P(Directives, DepopUserDirective, ::testing::Values("DONT_TOUCH", "PRESERVE_REGISTER"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });
