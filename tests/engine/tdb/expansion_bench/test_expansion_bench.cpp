// Routing-element expansion of every benchmark design, fitted on both families: the slots of kind
// RE are exactly the routing elements with a slot on the routes, and no arrival time changes in
// any corner.
#include <gtest/gtest.h>

#include "tests/support/flow_run.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

class ExpansionBench : public ::testing::TestWithParam<int>
{
};

TEST_P(ExpansionBench, SlotsAndArrivalsOfEveryBenchmark)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const int family = GetParam();
    for (const std::filesystem::path &blif : benchmark_designs()) {
        SCOPED_TRACE(blif.filename().string());
        FITTED_DESIGN d;
        d.import_file(blif)
            .fit(family)
            .annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
            .analyse_sdc_file(true);
        ASSERT_FALSE(d.failed());
        FLOW_RUN run(d);
        const ARRIVALS before = take_arrivals(*run.tdb());
        run.mgr().update_netlist_with_res();
        EXPECT_EQ(run.count_slots(RTM_NODE_TYPE_RE), d.fit_result.routing.hipi_elements_used);
        EXPECT_EQ(compare_arrivals(before, take_arrivals(*run.tdb()), *run.tdb()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ExpansionBench, ::testing::Values(DEV_FAMILY_FM, DEV_FAMILY_ND),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param == DEV_FAMILY_FM ? "FM" : "ND"; });
