// Retiming for the router (the K-aware outer loop): the router's records are emptied, then hold one
// record per super clock transfer with the kind of its limiting chain.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "tests/support/retime_stage.h"
#include "tests/support/test_support.h"

namespace {

class KAware : public vexel_test::RETIME_STAGE_TEST
{
};

} // namespace

TEST_F(KAware, StaleRecordsAreReplacedByOnePerSuperClockTransfer)
{
    RTM_FLOW engine(m_interp, m_env.get());
    std::vector<RTM_ROUTING_ANALYSIS_RECORD> records(7);
    for (RTM_ROUTING_ANALYSIS_RECORD &r : records)
        r.m_type = 99;
    const bool ok = engine.retime_for_router(&records);
    ASSERT_TRUE(ok);
    ASSERT_NE(engine.m_flow_state, nullptr);
    const RTM_SLACK_VEC wc = rtm_link_get_wc_slack_vec(*engine.m_flow_state->timing_analysis());
    ASSERT_EQ(records.size(), wc.size());
    for (const RTM_ROUTING_ANALYSIS_RECORD &r : records) {
        EXPECT_GE(r.m_type, 0);
        EXPECT_LE(r.m_type, 3);
    }
}

TEST_F(KAware, RecordsMustBeGiven)
{
    RTM_FLOW engine(m_interp, m_env.get());
    EXPECT_INTERNAL_ERROR([&] { engine.k_aware_outer_loop(nullptr); }, "output");
}
