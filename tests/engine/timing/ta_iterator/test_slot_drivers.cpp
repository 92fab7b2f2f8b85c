// The driver of a register site and the capacity of its dual-graph edge on a fitted design: a LUT
// input's site is driven by the register output that feeds the LUT, a flip-flop's site by its own
// output, and each site's capacity is that of the dual-graph edge of its slot.
#include "graphs/rtm_dual_graph_builder.h"
#include "tests/support/designs.h"
#include "ta_fixture.h"

TEST(TaSlots, DriversAndDualGraphEdgeCapacities)
{
    ta_test::OPTION_GUARD guard;
    ta_test::TA_DESIGN d;
    d.build_text(vexel_test::s_stages, vexel_test::s_clk_sdc, true);
    ASSERT_FALSE(d.fx.failed());
    const CDB_ATOM_OTERM *q1 = d.fx.atom("q1")->get_output_term_by_type(DB_OPORT_REG_OUT);
    ASSERT_NE(q1, nullptr);
    int lut_inputs = 0, fed_by_q1 = 0;
    for (int id = 0; id < d.view().get_node_count(); ++id) {
        const RNL_NODE keeper = d.view().get_node(id);
        if (keeper.is_null() || !d.mgr().is_node_keeper_site(keeper))
            continue;
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(keeper, d.mgr());
        if (slot.get_type() != RTM_NODE_TYPE_ITERM)
            continue;
        const CDB_ATOM_ITERM *iterm = slot.get_iterm(d.mgr());
        ASSERT_NE(iterm, nullptr);
        ++lut_inputs;
        EXPECT_EQ(slot.get_driver_oterm(d.mgr()), iterm->get_source(CDB_TRAVERSE_HIER)) << id;
        fed_by_q1 += slot.get_driver_oterm(d.mgr()) == q1;
    }
    EXPECT_GE(lut_inputs, 6);
    EXPECT_EQ(fed_by_q1, 2) << "q1 feeds one input of n2 and one of n3";
    for (const char *q : {"q1", "q2", "q3"}) {
        const TDB_NODE *n = d.fx.reg(q);
        const RNL_NODE keeper = d.view().get_rnl_node_of_tdb_node(n);
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(keeper, d.mgr());
        EXPECT_EQ(slot.get_driver_oterm(d.mgr()), d.fx.atom(q)->get_output_term_by_type(DB_OPORT_REG_OUT)) << q;
        const RDG_EDGE_ID edge = d.rdg_edge_of(n);
        ASSERT_NE(edge, RDG_INVALID_EDGE_ID) << q;
        EXPECT_EQ(rtm_get_slot_rdg_edge_capacity(keeper, d.graph(), d.mgr()), d.graph().get_edge(edge).get_reg_capacity())
            << q;
        EXPECT_GE(rtm_get_slot_rdg_edge_capacity(keeper, d.graph(), d.mgr()), 1) << q;
    }
}
