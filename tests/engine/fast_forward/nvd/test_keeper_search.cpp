// The registers around a node that recommendations name (the registers before and after a
// pipelined path's new register, the registers whose clock the advice names) are found along the
// paths the retimer looks at: a path into another clock that the user declared false leads to none.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "fast_forward/rtm_recommendations.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_rnl_netlist.h"
#include "restrictions/rtm_skip.h"
#include "tests/support/retime_stage.h"

namespace {

// qa (clock ca) feeds qa2 (ca) and qb (cb) through LUTs of their own; qa2 and qb feed each one
// more register of their clock. The paths from ca to cb are false.
const char *s_false_crossing = R"(.model crossing
.inputs ca cb a
.outputs y z
.latch a qa re ca 0
.names qa a n1
10 1
.latch n1 qa2 re ca 0
.names qa a n2
11 1
.latch n2 qb re cb 0
.names qa2 a n3
01 1
.latch n3 qa3 re ca 0
.names qb a n4
01 1
.latch n4 qb2 re cb 0
.names qa3 y
1 1
.names qb2 z
1 1
.end
)";

class KeeperSearch : public vexel_test::RETIME_STAGE_TEST
{
protected:
    const char *stage_design() const override { return s_false_crossing; }
    const char *stage_sdc() const override
    {
        return "create_clock -name ca -period 2 [get_ports ca]\n"
               "create_clock -name cb -period 2 [get_ports cb]\n"
               "set_false_path -from [get_clocks ca] -to [get_clocks cb]\n";
    }
    void SetUp() override
    {
        RETIME_STAGE_TEST::SetUp();
        if (HasFatalFailure())
            return;
        m_engine = std::make_unique<RTM_FLOW>(m_interp, m_env.get());
        m_engine->retime();
        ASSERT_NE(m_engine->m_flow_state, nullptr);
        ASSERT_TRUE(m_engine->m_flow_state->m_skip != nullptr && m_engine->m_flow_state->rnl_netlist() != nullptr);
    }
    void TearDown() override
    {
        m_engine.reset();
        RETIME_STAGE_TEST::TearDown();
    }

    // The short names of the registers found from a register's node.
    std::set<std::string> keepers(const char *reg, bool forward, bool skip_aware) const
    {
        const RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
        const RTM_RNL_NETLIST &view = *fs.rnl_netlist();
        // The register's own site (the timing netlist was rebuilt by the retime: its nodes are
        // found through the engine's view).
        RNL_NODE start;
        for (int id = 0; id < view.get_node_count() && start.is_null(); ++id) {
            const RNL_NODE n = view.get_node(id);
            if (!n.is_null() && n.is_reg_or_latch() && rtm_get_rnl_node_short_name(n, fs.hipi_slot_mgr(), true) == reg)
                start = n;
        }
        EXPECT_FALSE(start.is_null()) << reg;
        std::set<std::string> names;
        for (RNL_NODE n : rtm_recommendation_keepers(view, start, forward, skip_aware ? fs.m_skip.get() : nullptr))
            names.insert(rtm_get_rnl_node_short_name(n, fs.hipi_slot_mgr(), true));
        return names;
    }

    std::unique_ptr<RTM_FLOW> m_engine;
};

} // namespace

TEST_F(KeeperSearch, FalsePathsLeadToNoRegister)
{
    // Every path is there to be walked...
    EXPECT_EQ(keepers("qa", true, false), (std::set<std::string>{"qa2", "qb"}));
    // ...but only the timed ones lead to registers the advice may name.
    EXPECT_EQ(keepers("qa", true, true), std::set<std::string>{"qa2"});
    EXPECT_EQ(keepers("qa3", false, true), std::set<std::string>{"qa2"});
    EXPECT_EQ(keepers("qb2", false, true), std::set<std::string>{"qb"});
}
