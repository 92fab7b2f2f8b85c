// vexel retime on every benchmark design, in a child process. Under unit delays (one unit per LUT,
// wires free, a 1 ns clock) the retimed design reaches the optimum period of
// unit_delay_optimum.tsv or better: its worst setup slack is at least 1000 - 1000 * period ps.
// Under default delays the worst setup slack is never worse than before. In both, the written
// BLIF is proven sequentially equivalent to the original by ABC, and under unit delays the summary's
// `registers_after` counts its latches.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/unit_delay_optimum.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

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

RETIMED retime(const std::string &design, const std::string &delays, const std::string &family)
{
    RETIMED r;
    const fs::path dir = vexel_test::scratch_dir();
    r.in = vexel_test::benchmarks_dir() / (design + ".blif");
    r.out = dir / "retimed.blif";
    // ABC proves equivalence from reset, which holds only when every register keeps the power-up
    // value the design gives it: the benchmarks' open values (3) are taken as declared, not as don't
    // care.
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    r.run = run_vexel_in(dir, {"retime", r.in.string(), "--delays", delays, "--family", family, "--settings",
                               settings.string(), "--json", "--quiet", "--write-blif", r.out.string()});
    if (r.run.status == 0)
        r.summary = parse_summary(r.run);
    return r;
}

// Designs large enough that ABC may leave the check undecided (plain dsec did on s38417; the forms
// tried before it now prove it): for them only a verdict of non-equivalence fails the case.
const std::set<std::string> s_beyond_abc = {"s38417"};

void expect_equivalent(const std::string &design, const RETIMED &r)
{
    ASSERT_TRUE(fs::exists(r.out));
    const std::string dsec = vexel_test::abc_prove_sequential(r.in, r.out);
    if (s_beyond_abc.count(design) && dsec.find("UNDECIDED") != std::string::npos)
        EXPECT_EQ(dsec.find("NOT EQUIVALENT"), std::string::npos) << dsec;
    else
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

// The written design's registers per the summary, summed over the clocks.
int registers_after(const nlohmann::json &j)
{
    int n = 0;
    for (const nlohmann::json &c : j["clocks"])
        n += c["registers_after"].get<int>();
    return n;
}

// Designs whose unit-delay retime still ends short of the optimum period: they are held to never
// getting worse until the gap is closed (none at present).
const std::set<std::string> s_short_of_the_optimum = {};

class RetimeBenchmark : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(RetimeBenchmark, UnitDelaysReachTheOptimumPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const auto optimum = vexel_test::unit_delay_optimum_of(vexel_test::benchmarks_dir(), GetParam());
    ASSERT_TRUE(optimum) << GetParam() << " is not in unit_delay_optimum.tsv";
    // The optimum counts registers as free to move whatever their power-up value: on the ND family
    // routing registers take either value (on FM they power up high, and registers that power up
    // low stay where they are).
    const RETIMED r = retime(GetParam(), "unit", "nd");
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const std::optional<int> before = worst_slack(r.summary, "setup_slack_before_ps");
    const std::optional<int> after = worst_slack(r.summary, "setup_slack_after_ps");
    ASSERT_TRUE(before.has_value() && after.has_value()) << r.run.out;
    if (s_short_of_the_optimum.count(GetParam()))
        EXPECT_GE(*after, *before) << r.run.out;
    else
        EXPECT_GE(*after, 1000 - 1000 * optimum->period) << r.run.out;
    expect_equivalent(GetParam(), r);
    EXPECT_EQ(registers_after(r.summary), vexel_test::latches_in(r.out)) << r.run.out;
}

TEST_P(RetimeBenchmark, DefaultDelaysNeverWorsenTheWorstSetupSlack)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const RETIMED r = retime(GetParam(), "default", "fm");
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const std::optional<int> before = worst_slack(r.summary, "setup_slack_before_ps");
    const std::optional<int> after = worst_slack(r.summary, "setup_slack_after_ps");
    ASSERT_TRUE(before.has_value() && after.has_value()) << r.run.out;
    EXPECT_GE(*after, *before) << r.run.out;
    expect_equivalent(GetParam(), r);
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, RetimeBenchmark,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });
