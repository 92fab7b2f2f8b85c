// The min-cost-flow retimer on the medium benchmark designs at their optimum period (see
// mcf_benchmarks.h); seconds each, labelled slow.
#include "tests/engine/flow_retimers/min_cost_flow/mcf_benchmarks.h"

using flowret_test::McfBenchmarks;

INSTANTIATE_TEST_SUITE_P(Medium, McfBenchmarks,
                         testing::Values("s298", "diffeq", "tseng", "parker1986", "s38417"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
