// `vexel sta` on every benchmark design under the unit-delay profile: the worst setup slack is
// one period (1000 ps) minus 1000 ps per LUT level of the design.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"
#include "tests/host/timing/sta/sta_blif_fixture.h"
#include "tests/host/timing/sta_annotator/vexel_sta_runner.h"

namespace {

TEST(StaVexel, UnitDelayBenchmarksGiveOnePeriodMinusTheLutDepth)
{
    VEXEL_REQUIRE_BENCHMARKS();
    int checked = 0;
    for (auto &[design, levels] : sta_test::unit_delay_depths(vexel_test::benchmarks_dir())) {
        std::string out, err;
        ASSERT_EQ(run_vexel_sta({(vexel_test::benchmarks_dir() / (design + ".blif")).string(), "--delays", "unit", "--json"},
                          out, err),
                  0)
            << err;
        auto j = nlohmann::json::parse(out);
        ASSERT_EQ(j["clocks"].size(), 1u) << design;
        auto &c = j["clocks"][0];
        EXPECT_EQ(c["setup_slack_ps"].get<int>(), 1000 - 1000 * levels) << design;
        EXPECT_GE(c["hold_slack_ps"].get<int>(), 0) << design;
        EXPECT_EQ(c["period_ps"].get<int>(), 1000);
        EXPECT_NEAR(c["fmax_mhz"].get<double>(), 1000.0 / levels, 1e-6) << design;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

} // namespace
