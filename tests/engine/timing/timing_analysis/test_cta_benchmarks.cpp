// Both variants of the common timing analysis on the real benchmark designs (one clock, I/O timed
// on it): the worst slack of the clock transfer equals the host's worst setup slack over all path
// groups, both variants agree, and nothing is merged or restricted for a single transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/flow/blif_reader.h"
#include "host/pti/pti_delay_annotator.h"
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
        const vexel_test::ANALYSED_DESIGN design = vexel_test::analyse_design(path);
        ASSERT_TRUE(design.error.empty()) << design.error;
        TDB_NETLIST *tdb = design.tdb;

        RTM_RNL_NETLIST view(tdb, nullptr);
        RTM_HIPI_SLOT_MGR mgr(tdb, nullptr, &view);
        mgr.classify_from_netlist();
        RTM_SKIP skip(nullptr, &mgr, false, true);
        RTM_VARIABLE_LATENCY vlat(&skip, &mgr, nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
        rtm_skip_initialize(skip, &vlat);
        RTM_DONT_TOUCH_MGR dt(&skip, nullptr, nullptr, &mgr, design.read.netlist.get(), false, true, false);

        const auto want = reference_worst_slacks(tdb);
        ASSERT_EQ(want.size(), 1u);
        RTM_COMMON_TIMING_ANALYSIS_TDC tdc(&skip, &dt, &mgr, rtm_node_filter_non_timing, nullptr, design.read.netlist.get(),
                                           false, true);
        tdc.set_accumulate_edges(false);
        ASSERT_TRUE(perform_vanilla_timing_analysis(&tdc, true, false));
        tdc.clock_domain_data_post_processing(true);
        RTM_COMMON_TIMING_ANALYSIS_ITERATOR it(&skip, &dt, nullptr, &mgr, nullptr, design.read.netlist.get(),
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
