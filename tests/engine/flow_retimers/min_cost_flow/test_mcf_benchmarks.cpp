// The min-cost-flow retimer on the smaller benchmark designs at their optimum period (see
// mcf_benchmarks.h).
#include "tests/engine/flow_retimers/min_cost_flow/mcf_benchmarks.h"

using flowret_test::McfBenchmarks;

INSTANTIATE_TEST_SUITE_P(Small, McfBenchmarks,
                         testing::Values("s27", "mult16b", "s382", "s344", "mult16a", "s641", "s713", "s820", "mm9a",
                                         "gcd", "s1196", "s1238", "s1423", "s1488", "ecc", "s5378", "bigkey", "mm30a"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
