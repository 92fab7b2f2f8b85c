// vexel retime on every benchmark design, in a child process. Under unit delays (one unit per LUT,
// wires free, a 1 ns clock) the retimed design reaches the optimum period of
// unit_delay_optimum.tsv or better: its worst setup slack is at least 1000 - 1000 * period ps.
// Under default delays the worst setup slack is never worse than before. In both, the written
// BLIF is proven sequentially equivalent to the original by ABC.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/host/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// Optimum period (LUT levels) per design, from the reference table.
std::map<std::string, int> optimum_periods()
{
    std::map<std::string, int> m;
    std::ifstream in(vexel_test::benchmarks_dir() / "unit_delay_optimum.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string design;
        int latches = 0, levels = 0, period = 0;
        if (row >> design >> latches >> levels >> period)
            m[design] = period;
    }
    return m;
}

// The worst of a summary's clocks (before or after), null when a clock has none.
std::optional<int> worst_slack(const nlohmann::json &j, const char *key)
{
    std::optional<int> worst;
    for (const nlohmann::json &c : j["clocks"]) {
        if (c[key].is_null())
            return std::nullopt;
        const int v = c[key].get<int>();
        worst = worst ? std::min(*worst, v) : v;
    }
    return worst;
}

struct RETIMED
{
    VEXEL_RUN run;
    nlohmann::json summary;
    fs::path in, out;
};

RETIMED retime(const std::string &design, const std::string &delays)
{
    RETIMED r;
    const fs::path dir = vexel_test::scratch_dir();
    r.in = vexel_test::benchmarks_dir() / (design + ".blif");
    r.out = dir / "retimed.blif";
    r.run = run_vexel_in(dir, {"retime", r.in.string(), "--delays", delays, "--json", "--quiet", "--write-blif",
                               r.out.string()});
    if (r.run.status == 0)
        r.summary = parse_summary(r.run);
    return r;
}

void expect_equivalent(const RETIMED &r)
{
    ASSERT_TRUE(fs::exists(r.out));
    const std::string dsec = vexel_test::abc_run("dsec", r.in, r.out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

class RetimeBenchmark : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(RetimeBenchmark, UnitDelaysReachTheOptimumPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const std::map<std::string, int> optimum = optimum_periods();
    const auto it = optimum.find(GetParam());
    ASSERT_NE(it, optimum.end()) << GetParam() << " is not in unit_delay_optimum.tsv";
    const RETIMED r = retime(GetParam(), "unit");
    VEXEL_SKIP_IF_NOT_AVAILABLE(r.run);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const std::optional<int> after = worst_slack(r.summary, "setup_slack_after_ps");
    ASSERT_TRUE(after.has_value()) << r.run.out;
    EXPECT_GE(*after, 1000 - 1000 * it->second) << r.run.out;
    expect_equivalent(r);
}

TEST_P(RetimeBenchmark, DefaultDelaysNeverWorsenTheWorstSetupSlack)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const RETIMED r = retime(GetParam(), "default");
    VEXEL_SKIP_IF_NOT_AVAILABLE(r.run);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const std::optional<int> before = worst_slack(r.summary, "setup_slack_before_ps");
    const std::optional<int> after = worst_slack(r.summary, "setup_slack_after_ps");
    ASSERT_TRUE(before.has_value() && after.has_value()) << r.run.out;
    EXPECT_GE(*after, *before) << r.run.out;
    expect_equivalent(r);
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, RetimeBenchmark,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });
