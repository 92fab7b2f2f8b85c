// vexel fit --retiming-aware on every benchmark under unit delays, in a child process: the
// predicted setup slack equals the slack of the optimum period an outside retimer reaches (ABC's
// optimum-delay retiming, listed beside the benchmarks in unit_delay_optimum.tsv).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

// Every benchmark of the outside reference list: the predicted slack is 1 ns minus ABC's optimum
// period in LUT units.
TEST(VexelFitRetimingAware, BenchmarksMatchTheOutsideOptimum)
{
    const fs::path bench = vexel_test::benchmarks_dir();
    std::ifstream list(bench / "unit_delay_optimum.tsv");
    if (bench.empty() || !list)
        GTEST_SKIP() << "no benchmark designs";
    const fs::path dir = vexel_test::scratch_dir();
    std::string line;
    std::getline(list, line); // header
    int checked = 0;
    while (std::getline(list, line)) {
        std::istringstream in(line);
        std::string design;
        int latches = 0, levels = 0, period = 0;
        if (!(in >> design >> latches >> levels >> period))
            continue;
        SCOPED_TRACE(design);
        const VEXEL_RUN r = run_vexel_in(
            dir, {"fit", (bench / (design + ".blif")).string(), "--delays", "unit", "--retiming-aware", "--json", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        ASSERT_TRUE(j.contains("retiming_aware")) << r.out;
        ASSERT_EQ(j["retiming_aware"]["clocks"].size(), 1u);
        EXPECT_EQ(j["retiming_aware"]["clocks"][0]["predicted_setup_slack_ps"], 1000 - 1000 * period);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
