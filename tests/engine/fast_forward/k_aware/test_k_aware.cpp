// Retiming for the router (the K-aware outer loop): the router's records are emptied, then hold one
// record per super clock transfer with the kind of its limiting chain.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/amm/amm_atom_mod_manager.h"
#include "host/atcl/atcl_package.h"
#include "host/cmp/rtm_env.h"
#include "host/flow/snapshot.h"
#include "host/msg/msg_post.h"
#include "host/sta/sta_sdc_tcl.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "tests/support/designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

#include <tcl.h>

using vexel_test::FITTED_DESIGN;

namespace {

class KAware : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_interp = Tcl_CreateInterp();
        sta_register_sdc_commands(m_interp);
        atcl_set_interpreter(m_interp);
        m_design.import_text(vexel_test::s_register_chain).fit().annotate(FITTED_DESIGN::ROUTES).analyse(
            vexel_test::s_clk_sdc, true);
        ASSERT_FALSE(m_design.failed());
        ASSERT_TRUE(flow_set_snapshot("retimed"));
        m_env = std::make_unique<CMP_RTM_ENV>(m_design.facade.get(), m_design.atoms());
        rtm_flow_clear_missing_pieces();
    }
    void TearDown() override
    {
        AMM_ATOM_MOD_MANAGER::destroy();
        atcl_set_interpreter(nullptr);
        Tcl_DeleteInterp(m_interp);
        msg_clear_posted_messages();
        rtm_flow_clear_missing_pieces();
    }

    vexel_test::RTM_OPTION_SNAPSHOT m_options;
    Tcl_Interp *m_interp = nullptr;
    FITTED_DESIGN m_design;
    std::unique_ptr<CMP_RTM_ENV> m_env;
};

} // namespace

TEST_F(KAware, StaleRecordsAreReplacedByOnePerSuperClockTransfer)
{
    RTM_FLOW engine(m_interp, m_env.get());
    std::vector<RTM_ROUTING_ANALYSIS_RECORD> records(7);
    for (RTM_ROUTING_ANALYSIS_RECORD &r : records)
        r.m_type = 99;
    const bool ok = engine.retime_for_router(&records);
    if (!ok && !rtm_flow_missing_pieces().empty())
        GTEST_SKIP() << "the retime core is not available in this build";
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
