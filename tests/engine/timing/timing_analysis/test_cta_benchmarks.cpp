// Both variants of the common timing analysis on the real benchmark designs (one clock, I/O timed
// on it): the worst slack of the clock transfer equals the host's worst setup slack over all path
// groups, both variants agree, and nothing is merged or restricted for a single transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "timing/rtm_common_timing_analysis_iterator.h"
#include "tests/engine/timing/timing_analysis/cta_fixture.h"
#include "tests/support/test_support.h"

using namespace cta_test;

TEST(CtaBenchmarks, BothVariantsGiveTheHostsWorstSlack)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs(150000);
    int checked = 0;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        vexel_test::FITTED_DESIGN d;
        d.time_unfitted(path).make_host_side().classify_slots().make_skip(false, true).initialize_skip(d.host);
        ASSERT_FALSE(d.failed());
        TDB_NETLIST *tdb = d.tdb;
        RTM_SKIP &skip = *d.host.skip;
        RTM_HIPI_SLOT_MGR &mgr = *d.host.mgr;
        const std::unique_ptr<RTM_DONT_TOUCH_MGR> dt_mgr = d.make_dont_touch_mgr(d.host, false, nullptr, false, true);
        RTM_DONT_TOUCH_MGR &dt = *dt_mgr;

        const auto want = reference_worst_slacks(tdb);
        ASSERT_EQ(want.size(), 1u);
        RTM_COMMON_TIMING_ANALYSIS_TDC tdc(&skip, &dt, &mgr, rtm_node_filter_non_timing, nullptr, d.atoms(),
                                           false, true);
        tdc.set_accumulate_edges(false);
        ASSERT_TRUE(perform_vanilla_timing_analysis(&tdc, true, false));
        tdc.clock_domain_data_post_processing(true);
        RTM_COMMON_TIMING_ANALYSIS_ITERATOR it(&skip, &dt, nullptr, &mgr, nullptr, d.atoms(),
                                               rtm_node_filter_non_timing, false, true);
        it.setup_slack_calculators(true, true);
        it.compute_wc_slack_per_ct_prl();
        for (const RTM_COMMON_TIMING_ANALYSIS *a : {static_cast<const RTM_COMMON_TIMING_ANALYSIS *>(&tdc),
                                                    static_cast<const RTM_COMMON_TIMING_ANALYSIS *>(&it)}) {
            ASSERT_EQ(a->get_domain_mgr().get_num_ct(), 1);
            EXPECT_EQ(a->get_original_wc_slack_vec_per_ct()[0], want.begin()->second);
        }
        EXPECT_EQ(tdc.get_domain_mgr().get_num_superct(), 1);
        std::vector<int> ids;
        dt.get_dont_touch_slot_ids(ids);
        EXPECT_TRUE(ids.empty());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
