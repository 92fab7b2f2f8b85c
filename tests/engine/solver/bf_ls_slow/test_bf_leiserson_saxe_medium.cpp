// The minimum-period check of the medium-sized benchmark designs (see tests/engine/bf_ls).
#include "tests/engine/solver/bf_ls/ls_check.h"

// Runs the shared period check once per design name, on a reduced set of setup constraints.
class LeisersonSaxeMedium : public testing::TestWithParam<const char *>
{
};

TEST_P(LeisersonSaxeMedium, FeasibleExactlyFromTheOptimumPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    // False keeps only pairs with delay above optimum - 2: for an optimum of 10, delays of 9 and
    // up.
    ls_test::check_design(GetParam(), false);
}

// Each name becomes a test-name suffix, so it must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Medium, LeisersonSaxeMedium,
                         testing::Values("mm30a", "s5378", "parker1986", "bigkey", "tseng", "diffeq", "s298", "s38417"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
