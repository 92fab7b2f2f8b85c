// Registers the retime moved: a register that slot conversion replaced keeps its clock for the
// advice that names it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "host/timing/tdc/tdc_accessories.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "fast_forward/rtm_recommendations.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/support/retime_stage.h"

namespace {

class MovedRegisters : public vexel_test::RETIME_STAGE_TEST
{
protected:
    const char *stage_design() const override { return vexel_test::s_unbalanced_pipeline; }
    const char *stage_sdc() const override
    {
        return "create_clock -name clk -period 1 [get_ports clk]\n"
               "set_input_delay -clock clk 0 [all_inputs]\n"
               "set_output_delay -clock clk 0 [all_outputs]\n";
    }
    void SetUp() override
    {
        RETIME_STAGE_TEST::SetUp();
        if (HasFatalFailure())
            return;
        // The registers' atom ids before the retime replaces some of them.
        for (const char *r : {"r0", "r1", "r2", "r3"})
            m_registers.insert(static_cast<uint32_t>(m_design.atom(r)->get_id()));
        m_engine = std::make_unique<RTM_FLOW>(m_interp, m_env.get());
        m_engine->retime();
        ASSERT_NE(m_engine->m_flow_state, nullptr);
    }
    void TearDown() override
    {
        m_engine.reset();
        RETIME_STAGE_TEST::TearDown();
    }

    std::unique_ptr<RTM_FLOW> m_engine;
    std::set<uint32_t> m_registers;
};

} // namespace

// A register that slot conversion replaced keeps its clock, also where its site holds no register
// any more: every keeper that was one of the design's registers answers its one clock.
TEST_F(MovedRegisters, ReplacedRegistersKeepTheirClock)
{
    const RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    const RTM_TDB_NETLIST_MGR *mgr = fs.tdb_netlist_mgr();
    ASSERT_NE(mgr, nullptr);
    std::vector<int32_t> clk;
    for (int c : tdc_get_clock_util()->get_clock_list())
        if (tdc_get_clock_util()->get_clock_name(c) == "clk")
            clk.push_back(c);
    ASSERT_EQ(clk.size(), 1u);
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &slots = *fs.hipi_slot_mgr();
    int replaced = 0, without_register = 0;
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const uint32_t slot_id = dg.get_edge(static_cast<RDG_EDGE_ID>(e)).get_hipi_slot_id();
        if (!mgr->has_original_node_info(static_cast<int>(slot_id)) ||
            !m_registers.count(mgr->get_original_node_info(static_cast<int>(slot_id)).m_atom_id))
            continue;
        ++replaced;
        EXPECT_EQ(rtm_get_keeper_clock_domains(fs, slot_id), clk) << slot_id;
        const RTM_HIPI_SLOT slot = slots.get_slot_from_slot_id(static_cast<int>(slot_id));
        const RNL_NODE site = slot.get_keeper_site(slots);
        without_register += site.is_null() || !site.is_reg_or_latch() ? 1 : 0;
    }
    EXPECT_GT(replaced, 0);
    EXPECT_GT(without_register, 0) << "a register whose site holds none any more";
}
