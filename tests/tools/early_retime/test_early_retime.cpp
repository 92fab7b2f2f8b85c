// `vexel fit --early-retime` and `vexel retime --early-retime` on every benchmark design, in a child
// process, with the registers' power-up values kept (ABC proves equivalence from reset):
// - the early retimer after placement on estimated timing (RTM_EARLY_RETIMING_POST_PLACEMENT): the
//   fit's netlist, which holds only the early retime, and the retimed design after it are both
//   proven equivalent to the original (once, when the retime writes the fit's netlist unchanged),
//   and the summary counts the registers the written fit holds;
// - the early retimer of the default settings, which minimises LUT depth before placement: the
//   retime reports its LUT-depth result (never deeper after than before) and its written design is
//   proven equivalent;
// - on the sample, a register under DONT_TOUCH or PRESERVE_REGISTER left where it is.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// Designs large enough that ABC may leave the check undecided (plain dsec did on s38417; the forms
// tried before it now prove it): for them only a verdict of non-equivalence fails the case.
const std::set<std::string> s_beyond_abc = {"s38417"};

void expect_equivalent(const std::string &design, const fs::path &in, const fs::path &out)
{
    ASSERT_TRUE(fs::exists(out)) << out;
    const std::string dsec = vexel_test::abc_prove_sequential(in, out);
    if (s_beyond_abc.count(design) && dsec.find("UNDECIDED") != std::string::npos)
        EXPECT_EQ(dsec.find("NOT EQUIVALENT"), std::string::npos) << dsec;
    else
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << out << "\n" << dsec;
}

struct RUN
{
    VEXEL_RUN run;
    nlohmann::json summary;
    fs::path in, out;
};

// One run of vexel with the power-up values kept, the written netlist in out.
RUN run(const std::string &command, const std::string &design, const std::vector<std::string> &extra)
{
    RUN r;
    const fs::path dir = vexel_test::scratch_dir();
    r.in = vexel_test::benchmarks_dir() / (design + ".blif");
    r.out = dir / (command + ".blif");
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    std::vector<std::string> args = {command, r.in.string(), "--early-retime", "--settings", settings.string(),
                                     "--json", "--quiet", "--write-blif", r.out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    r.run = run_vexel_in(dir, args);
    if (r.run.status == 0)
        r.summary = parse_summary(r.run);
    return r;
}

class EarlyRetimeBenchmark : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(EarlyRetimeBenchmark, AfterPlacementEquivalentBeforeAndAfterTheRetime)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const std::vector<std::string> post = {"-ini", "RTM_EARLY_RETIMING_POST_PLACEMENT=on"};
    const RUN fit = run("fit", GetParam(), post);
    ASSERT_EQ(fit.run.status, 0) << fit.run.err;
    const nlohmann::json &e = fit.summary["early_retime"];
    ASSERT_TRUE(e.is_object()) << fit.run.out;
    EXPECT_TRUE(e["retimed"].get<bool>());
    EXPECT_TRUE(e["lut_depth"].is_null()); // no LUT-depth minimisation after placement
    EXPECT_EQ(e["registers_after"].get<int>(), vexel_test::latches_in(fit.out));
    expect_equivalent(GetParam(), fit.in, fit.out);
    const std::string fit_text = vexel_test::read_file(fit.out); // the retime's run replaces the folder

    const RUN retime = run("retime", GetParam(), post);
    ASSERT_EQ(retime.run.status, 0) << retime.run.err;
    EXPECT_NE(retime.summary["status"], "failed");
    // Where the retime wrote the fit's netlist byte for byte, the proof above covers it.
    if (fit_text.empty() || vexel_test::read_file(retime.out) != fit_text)
        expect_equivalent(GetParam(), retime.in, retime.out);
}

TEST_P(EarlyRetimeBenchmark, LutDepthReportedAndEquivalent)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const RUN r = run("retime", GetParam(), {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const nlohmann::json &depth = r.summary["early_retime"]["lut_depth"];
    ASSERT_TRUE(depth.is_object()) << r.run.out;
    EXPECT_GE(depth["phases"].get<int>(), 1);
    EXPECT_GE(depth["max_before"].get<int>(), 1);
    EXPECT_LE(depth["max_after"].get<int>(), depth["max_before"].get<int>());
    expect_equivalent(GetParam(), r.in, r.out);
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, EarlyRetimeBenchmark,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// DONT_TOUCH (or PRESERVE_REGISTER) on the sample's input register ra reaches the early retimer
// after placement as it reaches the retime (it once moved ra all the same): ra is written as read,
// where without the directive it moves, and ABC proves the design from reset.
TEST(EarlyRetimeUserDirective, ProtectedRegisterIsWrittenAsRead)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in =
        vexel_test::copy_with_power_ups(vexel_test::source_dir() / "designs" / "sample.blif", dir, "sample.blif", '0', true);
    const std::string ra = ".latch a ra re CLK 0\n";
    ASSERT_NE(vexel_test::read_file(in).find(ra), std::string::npos);
    for (const char *directive : {"DONT_TOUCH", "PRESERVE_REGISTER", ""}) {
        SCOPED_TRACE(*directive ? directive : "no directive");
        const std::string tag = *directive ? directive : "none";
        const fs::path settings = dir / (tag + ".tcl");
        std::ofstream(settings) << (*directive ? std::string("set_instance_assignment -name ") + directive + " -to ra ON\n"
                                               : std::string());
        const fs::path out = dir / (tag + ".blif");
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", in.string(), "--early-retime", "-ini",
                                               "RTM_EARLY_RETIMING_POST_PLACEMENT=on", "--family", "nd", "--settings",
                                               settings.string(), "--quiet", "-o", "out_" + tag, "--write-blif",
                                               out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(vexel_test::read_file(out).find(ra) != std::string::npos, *directive != '\0')
            << vexel_test::read_file(out);
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}
