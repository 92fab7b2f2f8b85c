// Slot conversion on a benchmark design with the engine netlist: fifty random enable / disable
// sequences keep the engine netlist equal to the host netlist, on both families.
#include <gtest/gtest.h>

#include "tests/engine/tdb/conversion_run.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

class ConversionBench : public ::testing::TestWithParam<int>
{
};

TEST_P(ConversionBench, RandomSequencesKeepBothNetlistsEqual)
{
    VEXEL_REQUIRE_BENCHMARKS();
    RTM_OPTION_SNAPSHOT options;
    CONVERSION_RUN r(benchmarks_dir() / "gcd.blif", GetParam(), true);
    ASSERT_FALSE(r.d.failed());
    convert_randomly(r, 50, 5);
}

INSTANTIATE_TEST_SUITE_P(Families, ConversionBench, ::testing::Values(DEV_FAMILY_FM, DEV_FAMILY_ND),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param == DEV_FAMILY_FM ? "FM" : "ND"; });
