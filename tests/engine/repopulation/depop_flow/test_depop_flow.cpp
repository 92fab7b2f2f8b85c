// vexel fit --depop on every benchmark design, in a child process, with the default options:
// depopulation after placement and repopulation after routing. Every benchmark moves registers (a
// register behind a LUT of its own moves too: the device routes that connection). The flip-flops of
// the logic blocks drop by exactly the registers that moved into routing elements, every register on
// a routing element is legal for a legality manager of its own (no slot missing, none taken twice,
// no clock region over-subscribed), and the written design is proven sequentially equivalent to the
// input by ABC. vexel retime --depop retimes the depopulated design (its routing registers are
// pre-placed registers of the slot model) and writes a design ABC proves equivalent.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/cdb/abc_check.h"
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

class DepopRetimeBenchmark : public ::testing::TestWithParam<std::pair<const char *, const char *>>
{
};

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
    EXPECT_EQ(j["status"], "retimed") << r.out;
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
