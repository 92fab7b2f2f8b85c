// vexel fit --depop on every benchmark design, in a child process, with the default options:
// depopulation after placement and repopulation after routing. Every benchmark moves registers (a
// register behind a LUT of its own moves too: the device routes that connection). The flip-flops of
// the logic blocks drop by exactly the registers that moved into routing elements, every register on
// a routing element is legal for a legality manager of its own (no slot missing, none taken twice,
// no clock region over-subscribed), and the written design is proven sequentially equivalent to the
// input by ABC. vexel retime --depop retimes the depopulated design (its routing registers are
// pre-placed registers of the slot model, on the route trees of their nets): it moves them where
// that gains, and writes a design ABC proves equivalent from reset. The timing the retime ends
// with is checked against a fresh analysis of the written design, and no run leaves a file in
// its working directory.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

class DepopBenchmark : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(DepopBenchmark, RegistersMoveIntoRoutingElementsAndTheDesignStaysEquivalent)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif");
    const fs::path out = dir / "depopulated.blif";
    const vexel_test::VEXEL_RUN r =
        vexel_test::run_vexel_in(dir, {"fit", in.string(), "--depop", "--json", "--quiet", "--write-blif", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    ASSERT_TRUE(j.contains("depopulation")) << r.out;
    const nlohmann::json &d = j["depopulation"];
    const int moved = d["registers_moved"].get<int>();
    EXPECT_GT(moved, 0);
    EXPECT_EQ(d["ffs_before"].get<int>() - d["ffs_after"].get<int>(), moved) << d.dump();
    EXPECT_EQ(d["routing_registers"].get<int>(), moved + d["copies"].get<int>()) << d.dump();
    EXPECT_EQ(d["ffs_after"].get<int>(), j["utilisation"]["ffs"].get<int>()) << d.dump();
    EXPECT_EQ(d["illegal_assignments"].get<int>(), 0) << d.dump();
    // ABC cannot decide s38417 even against the netlist written by a plain fit (it gives up after
    // minutes): its moves are checked by the figures above only.
    if (std::string(GetParam()) == "s38417")
        return;
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, DepopBenchmark,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

namespace {

class DepopRetimeBenchmark : public ::testing::TestWithParam<std::pair<const char *, const char *>>
{
};

} // namespace

TEST_P(DepopRetimeBenchmark, RetimeAfterDepopulationWritesAnEquivalentDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const auto [design, delays] = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::benchmarks_dir() / (std::string(design) + ".blif");
    const fs::path out = dir / "retimed.blif";
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
        dir, {"retime", in.string(), "--depop", "--delays", delays, "--json", "--quiet", "-o", "out", "--write-blif", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    EXPECT_NE(j["status"], "failed") << r.out;
    ASSERT_TRUE(j.contains("depopulation")) << r.out;
    EXPECT_GT(j["depopulation"]["registers_moved"].get<int>(), 0) << r.out;
    const nlohmann::json &clock = j["clocks"][0];
    EXPECT_GE(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << r.out;
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, DepopRetimeBenchmark,
                         ::testing::Values(std::make_pair("s27", "default"), std::make_pair("s344", "default"),
                                           std::make_pair("s382", "unit"), std::make_pair("s1196", "unit")),
                         [](const ::testing::TestParamInfo<std::pair<const char *, const char *>> &i) {
                             return std::string(i.param.first) + "_" + i.param.second;
                         });

namespace {

// ABC proves equivalence from reset: the registers keep the power-up values the design gives them
// (ALLOW_POWER_UP_DONT_CARE OFF), on the family whose routing registers power up low, so that the
// retimer may move them and must compute their values.
vexel_test::VEXEL_RUN retime_with_care(const fs::path &dir, const fs::path &in, const std::string &delays, bool depop,
                                       const fs::path &out, const std::vector<std::string> &extra = {})
{
    fs::create_directories(dir);
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    std::vector<std::string> args{"retime", in.string(), "--delays", delays, "--family", "nd", "--settings",
                                  settings.string(), "--json", "--quiet", "-o", "out", "--write-blif", out.string()};
    if (depop)
        args.push_back("--depop");
    args.insert(args.end(), extra.begin(), extra.end());
    return vexel_test::run_vexel_in(dir, args);
}

class DepopMovesBenchmark : public ::testing::TestWithParam<std::pair<const char *, const char *>>
{
};

} // namespace

// The retime moves depopulated registers: where the plain retime of the same design gains slack,
// the retime after depopulation gains too, unless the depopulated fit already reaches what the
// plain retime reaches.
TEST_P(DepopMovesBenchmark, RetimeAfterDepopulationMovesRegistersAndWritesAnEquivalentDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const auto [design, delays] = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::benchmarks_dir() / (std::string(design) + ".blif");
    const vexel_test::VEXEL_RUN plain = retime_with_care(dir / "plain", in, delays, false, dir / "plain.blif");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const fs::path out = dir / "retimed.blif";
    const vexel_test::VEXEL_RUN r = retime_with_care(dir / "depop", in, delays, true, out);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    EXPECT_NE(j["status"], "failed") << r.out;
    ASSERT_TRUE(j.contains("depopulation")) << r.out;
    EXPECT_GT(j["depopulation"]["registers_moved"].get<int>(), 0) << r.out;
    const nlohmann::json &clock = j["clocks"][0];
    const int before = clock["setup_slack_before_ps"].get<int>(), after = clock["setup_slack_after_ps"].get<int>();
    EXPECT_GE(after, before) << r.out;
    const nlohmann::json plain_summary = vexel_test::parse_summary(plain);
    const nlohmann::json &p = plain_summary["clocks"][0];
    if (p["setup_slack_after_ps"].get<int>() > p["setup_slack_before_ps"].get<int>()) {
        EXPECT_TRUE(after > before || after >= p["setup_slack_after_ps"].get<int>())
            << "depopulated " << before << " -> " << after << " ps, plain " << p["setup_slack_before_ps"] << " -> "
            << p["setup_slack_after_ps"] << " ps";
    }
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, DepopMovesBenchmark,
                         ::testing::Values(std::make_pair("s27", "default"), std::make_pair("s298", "default"),
                                           std::make_pair("s382", "default"), std::make_pair("s641", "default"),
                                           std::make_pair("s713", "default"), std::make_pair("s382", "unit"),
                                           std::make_pair("s1196", "unit")),
                         [](const ::testing::TestParamInfo<std::pair<const char *, const char *>> &i) {
                             return std::string(i.param.first) + "_" + i.param.second;
                         });

namespace {

struct FRESH_CASE
{
    const char *design;
    bool depop;
    const char *delays;
};

void PrintTo(const FRESH_CASE &c, std::ostream *os)
{
    *os << c.design << (c.depop ? " --depop" : "") << " --delays " << c.delays;
}

class FreshTimingBenchmark : public ::testing::TestWithParam<FRESH_CASE>
{
};

} // namespace

// The end check: the timing netlist the retime ends with (updated by the engine as it moved
// registers) against one built from scratch from the written design (its atoms, placement and
// routing database, the routing registers' clocks included). Every setup and hold slack through
// the terms both netlists share agrees, and so does each clock's worst slack, in the slow and the
// fast corner: the engine's netlist gets back the corner it does not time in, and a register on a
// routing element times as that element's slot register in both.
TEST_P(FreshTimingBenchmark, RetimedTimingAgreesWithAFreshAnalysisOfTheWrittenDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const FRESH_CASE c = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif");
    const vexel_test::VEXEL_RUN r =
        retime_with_care(dir, in, c.delays, c.depop, dir / "retimed.blif", {"-ini", "vexel_check_fresh_timing=on"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    ASSERT_TRUE(j.contains("fresh_timing_check")) << r.out;
    const nlohmann::json &check = j["fresh_timing_check"];
    EXPECT_GT(check["terms_compared"].get<int>(), 0) << check.dump(1);
    EXPECT_EQ(check["setup_mismatches"].get<int>(), 0) << check.dump(1);
    EXPECT_EQ(check["hold_mismatches"].get<int>(), 0) << check.dump(1);
    EXPECT_EQ(check["clock_mismatches"].get<int>(), 0) << check.dump(1);
    EXPECT_TRUE(check["equal"].get<bool>()) << check.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, FreshTimingBenchmark,
                         ::testing::Values(FRESH_CASE{"s27", false, "unit"}, FRESH_CASE{"s27", true, "unit"},
                                           FRESH_CASE{"s382", false, "unit"}, FRESH_CASE{"s382", true, "unit"},
                                           FRESH_CASE{"s641", true, "unit"}, FRESH_CASE{"s1196", true, "unit"},
                                           FRESH_CASE{"s27", false, "default"}, FRESH_CASE{"s27", true, "default"},
                                           FRESH_CASE{"s641", false, "default"}, FRESH_CASE{"s641", true, "default"},
                                           FRESH_CASE{"s713", false, "default"}, FRESH_CASE{"s713", true, "default"},
                                           FRESH_CASE{"s1196", false, "default"}, FRESH_CASE{"s1196", true, "default"},
                                           // Registers the retime puts on routing elements far from the
                                           // clock leaf that stands for their place (s382, s1488, tseng).
                                           FRESH_CASE{"s382", false, "default"}, FRESH_CASE{"s344", false, "default"},
                                           FRESH_CASE{"mult16a", false, "default"}, FRESH_CASE{"mult16a", true, "default"},
                                           FRESH_CASE{"mult16b", false, "default"}, FRESH_CASE{"mult16b", true, "default"},
                                           FRESH_CASE{"s820", false, "default"}, FRESH_CASE{"s820", true, "default"},
                                           FRESH_CASE{"mm9a", false, "default"}, FRESH_CASE{"mm9a", true, "default"},
                                           FRESH_CASE{"s1238", false, "default"}, FRESH_CASE{"s1238", true, "default"},
                                           FRESH_CASE{"mm30a", false, "default"}, FRESH_CASE{"mm30a", true, "default"},
                                           FRESH_CASE{"parker1986", false, "default"},
                                           FRESH_CASE{"parker1986", true, "default"},
                                           FRESH_CASE{"s1423", false, "default"}, FRESH_CASE{"s1488", false, "default"},
                                           FRESH_CASE{"gcd", false, "default"}, FRESH_CASE{"ecc", false, "default"},
                                           FRESH_CASE{"s5378", false, "default"}, FRESH_CASE{"bigkey", false, "default"},
                                           FRESH_CASE{"tseng", false, "default"}, FRESH_CASE{"diffeq", false, "default"},
                                           FRESH_CASE{"s298", false, "default"},
                                           // Registers the write-back makes after deleting routing
                                           // registers whose terms' routes it must not inherit.
                                           FRESH_CASE{"s344", true, "default"}, FRESH_CASE{"s382", true, "default"},
                                           FRESH_CASE{"s1423", true, "default"}, FRESH_CASE{"s1488", true, "default"},
                                           FRESH_CASE{"gcd", true, "default"}, FRESH_CASE{"ecc", true, "default"},
                                           FRESH_CASE{"s5378", true, "default"}, FRESH_CASE{"bigkey", true, "default"},
                                           FRESH_CASE{"tseng", true, "default"}, FRESH_CASE{"diffeq", true, "default"},
                                           FRESH_CASE{"s298", true, "default"},
                                           // A register retiming takes off a routing element gives
                                           // back the minimum delay its output wire lent it.
                                           FRESH_CASE{"s38417", true, "default"}),
                         [](const ::testing::TestParamInfo<FRESH_CASE> &i) {
                             return std::string(i.param.design) + (i.param.depop ? "_depop_" : "_plain_") +
                                    i.param.delays;
                         });

// The same end check on the built-in sample design (no benchmark needed), under default and unit
// delays: the engine times in the slow corner only and rebuilds its netlist with that corner, so
// the compile's analysis after the retime (both corners) must annotate the fast corner again, and
// the registers the engine puts on routing elements (slot registers) and the flip-flops it
// bypasses must time alike in its netlist and in a fresh one.
TEST(FreshTiming, SampleRetimeAgreesWithAFreshAnalysisOfTheWrittenDesign)
{
    for (const char *delays : {"default", "unit"}) {
        SCOPED_TRACE(delays);
        const fs::path dir = vexel_test::scratch_dir() / delays;
        fs::create_directories(dir);
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(
            dir, {"retime", "--delays", delays, "--json", "--quiet", "-o", "out", "-ini", "vexel_check_fresh_timing=on"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = vexel_test::parse_summary(r);
        EXPECT_NE(j["status"], "failed") << r.out;
        ASSERT_TRUE(j.contains("fresh_timing_check")) << r.out;
        const nlohmann::json &check = j["fresh_timing_check"];
        EXPECT_GT(check["terms_compared"].get<int>(), 0) << check.dump(1);
        EXPECT_TRUE(check["equal"].get<bool>()) << check.dump(1);
    }
}

// Every file a retime with depopulation and a retiming-aware fit writes (reports of each engine
// call, the saved timing netlist, dumps) goes to the output directory: the working directory holds
// nothing else afterwards.
TEST(DepopRetime, WritesNothingOutsideItsOutputDirectory)
{
    const fs::path dir = vexel_test::scratch_dir();
    for (const char *flag : {"--depop", "--retiming-aware"}) {
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, {"retime", flag, "--json", "--quiet", "-o", "out"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ASSERT_TRUE(fs::is_directory(dir / "out"));
    EXPECT_TRUE(fs::exists(dir / "out" / "sample.fit.rpt"));
    std::vector<std::string> stray;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        if (e.path().filename() != "out" && e.path().filename() != "vexel.stderr") // the harness's capture
            stray.push_back(e.path().filename().string());
    EXPECT_TRUE(stray.empty()) << ::testing::PrintToString(stray);
}
