// The corners a full analysis covers: a timing model the timing netlist has no delays for (no
// corner annotated) is left out with a warning; the netlist gets no empty corner and the slacks
// are those of the corners it has.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/support/msg/msg_post.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "tests/host/timing/sta/sta_test_design.h"

using namespace sta_test;

namespace {

std::vector<int32_t> worst_slacks(TDB_NETLIST *nl)
{
    EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true));
    std::vector<int32_t> out;
    for (int i = 0; i < nl->get_edge_count(); ++i)
        out.push_back(nl->get_live_edge(i)->get_wc_slack());
    return out;
}

TEST(StaCornerSelection, AModelWithoutDelaysIsLeftOutWithAWarning)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_two_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    const TDB_TIMING_MODEL slow = b.c0->get_timing_model();
    const std::vector<TDB_TIMING_MODEL> all = TDB_TIMING_MODEL::get_list_of_all_timing_models();
    const auto missing = std::find_if(all.begin(), all.end(), [&](const TDB_TIMING_MODEL &m) {
        return b.nl->get_corner_manager().get_internal_corner(m) == nullptr;
    });
    ASSERT_NE(missing, all.end());

    sta_set_corners_for_analysis({slow}, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    const std::vector<int32_t> slow_only = worst_slacks(b.nl);
    const int corners = b.nl->get_corner_manager().get_num_corners();
    const size_t posted = msg_get_posted_messages().size();

    sta_set_corners_for_analysis({slow, *missing},
                                 {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    EXPECT_EQ(b.nl->get_corner_manager().get_num_corners(), corners);
    EXPECT_EQ(b.nl->get_corner_manager().get_internal_corner(*missing), nullptr);
    EXPECT_EQ(sta_get_db_mgr()->analysis_corners(3), std::vector<int>{b.c0->get_index()});
    const std::vector<MSG_RECORD> messages = msg_get_posted_messages();
    ASSERT_EQ(messages.size(), posted + 1);
    EXPECT_EQ(messages.back().type, MSG_POST_TYPE_WARNING);
    EXPECT_EQ(messages.back().name, "STA_TIMING_MODEL_NOT_LOADED");
    EXPECT_NE(messages.back().text.find(missing->get_debug_string()), std::string::npos) << messages.back().text;
    // Nothing lost: the slacks are the loaded corner's (an empty corner would time every path
    // with no delay, and its hold slacks would be the worst).
    EXPECT_EQ(worst_slacks(b.nl), slow_only);
    reset_timing_state();
}

} // namespace
