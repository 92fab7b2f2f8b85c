// vexel retime on two benchmarks side by side, each on its own clock (asynchronous groups; unit
// delays, ND family, every register powering up low): each clock is limited inside its own
// domain, so the retime reaches on each clock what the single-clock retime of that part reaches
// alone; a two-register synchronizer from one part into the other's clock, and the register that
// feeds it, are written as they were read (a register whose output crosses into another clock
// keeps its place, so the first part's first register must not limit it: s1423's does not); the
// stage report's chain summary names a limit per clock, and each clock's critical chain runs
// through its own part only; and ABC proves the written design.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/multi_clock_designs.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::cell_text;
using vexel_test::report_object;

namespace {

struct MULTI_CLOCK_RUN
{
    vexel_test::VEXEL_RUN run;
    nlohmann::json summary;
};

// vexel retime of `in` (unit delays, ND family) into dir/`tag`.blif, its reports in dir/out_`tag`.
MULTI_CLOCK_RUN retime_unit(const fs::path &dir, const fs::path &in, const std::string &tag)
{
    MULTI_CLOCK_RUN r;
    r.run = vexel_test::run_vexel_in(dir, {"retime", in.string(), "--delays", "unit", "--family", "nd", "--json",
                                           "--quiet", "-o", "out_" + tag, "--write-blif", (dir / (tag + ".blif")).string()});
    if (r.run.status == 0)
        r.summary = vexel_test::parse_summary(r.run);
    return r;
}

// The summary's clock of that name (null when absent).
const nlohmann::json *clock_of(const nlohmann::json &summary, const std::string &name)
{
    for (const nlohmann::json &c : summary["clocks"])
        if (c["name"] == name)
            return &c;
    return nullptr;
}

struct PAIR_CASE
{
    const char *a, *b;
    bool synchronizer;
};

class MultiClockRetime : public ::testing::TestWithParam<PAIR_CASE>
{
};

} // namespace

TEST_P(MultiClockRetime, EachClockReachesWhatItsPartReachesAlone)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const PAIR_CASE &c = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path bench = vexel_test::benchmarks_dir();

    // Each part alone, on its own clock.
    std::map<std::string, int> alone; // clock of the pair -> setup slack its part reaches alone
    for (const auto &[design, clock] : {std::pair<std::string, std::string>{c.a, "clka"}, {c.b, "clkb"}}) {
        SCOPED_TRACE(design + " alone");
        const fs::path in = vexel_test::copy_with_power_ups(bench / (design + ".blif"), dir, design + ".blif", '0', true);
        const MULTI_CLOCK_RUN r = retime_unit(dir, in, design + "_retimed");
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        ASSERT_EQ(r.summary["clocks"].size(), 1u) << r.run.out;
        alone[clock] = r.summary["clocks"][0]["setup_slack_after_ps"].get<int>();
    }

    const fs::path in = vexel_test::side_by_side(bench / (std::string(c.a) + ".blif"), bench / (std::string(c.b) + ".blif"),
                                                 dir, "pair.blif", '0', c.synchronizer);
    const MULTI_CLOCK_RUN r = retime_unit(dir, in, "pair_retimed");
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.summary["status"], "failed") << r.run.out;
    ASSERT_EQ(r.summary["clocks"].size(), 2u) << r.run.out;
    for (const char *name : {"clka", "clkb"}) {
        SCOPED_TRACE(name);
        const nlohmann::json *clock = clock_of(r.summary, name);
        ASSERT_NE(clock, nullptr) << r.run.out;
        EXPECT_EQ((*clock)["setup_slack_after_ps"].get<int>(), alone[name]) << r.run.out;
    }
    const fs::path out = dir / "pair_retimed.blif";
    if (c.synchronizer) {
        // The synchronizer's two registers and the register feeding it, written as read.
        const std::string source = vexel_test::blif_latch(in, "sync1").at(1);
        for (const std::string &q : {source, std::string("sync1"), std::string("sync2")})
            EXPECT_EQ(vexel_test::blif_latch(out, q), vexel_test::blif_latch(in, q)) << q;
    }

    // The stage report: a limit for each clock in the chain summary, and each clock's chain through
    // its own part's nodes (names prefixed "a_" on clka, "b_" on clkb; rows of dashes separate).
    const nlohmann::json report =
        nlohmann::json::parse(vexel_test::read_file(dir / "out_pair_retimed" / "pair.fit.json"), nullptr, false);
    const nlohmann::json *summary_table =
        report_object(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary"});
    ASSERT_NE(summary_table, nullptr) << report.dump(1);
    for (const auto &[clock, prefix] : {std::pair<std::string, std::string>{"clka", "a_"}, {"clkb", "b_"}}) {
        SCOPED_TRACE(clock);
        std::string reason;
        for (const nlohmann::json &row : (*summary_table)["rows"])
            if (cell_text(row[0]) == "Clock Domain " + clock)
                reason = cell_text(row[1]);
        EXPECT_FALSE(reason.empty()) << summary_table->dump(1);
        const nlohmann::json *chain = report_object(
            report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for Clock Domain " + clock});
        ASSERT_NE(chain, nullptr);
        const nlohmann::json &rows = (*chain)["tables"]["critical_chain"]["rows"];
        ASSERT_GT(rows.size(), 1u);
        for (size_t i = 1; i < rows.size(); ++i) {
            const std::string element = cell_text(rows[i][3]);
            if (element.find_first_not_of('-') == std::string::npos)
                continue; // a separator row
            EXPECT_EQ(element.rfind(prefix, 0), 0u) << element;
        }
    }
    const std::string dsec = vexel_test::abc_prove_sequential(in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

INSTANTIATE_TEST_SUITE_P(Pairs, MultiClockRetime,
                         ::testing::Values(PAIR_CASE{"mult16a", "s1423", false}, PAIR_CASE{"s1423", "mult16a", true}),
                         [](const ::testing::TestParamInfo<PAIR_CASE> &i) {
                             return std::string(i.param.a) + "_" + i.param.b +
                                    (i.param.synchronizer ? "_synchronizer" : "");
                         });
