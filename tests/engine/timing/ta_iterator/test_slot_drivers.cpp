// The driver of a register site and the capacity of its dual-graph edge on fitted designs: a LUT
// input's site is driven by the register output that feeds the LUT (across the boundary of the
// instance that holds the LUT), a flip-flop's site by its own output, and each site's capacity is
// that of the dual-graph edge of its slot.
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
        EXPECT_GE(rtm_get_slot_rdg_edge_capacity(keeper, d.graph(), d.mgr()), 1) << q;
    }
    // Each site answers the capacity of its own edge: give every edge a capacity of its own.
    std::map<int, int8_t> capacity_of_slot;
    RTM_DUAL_GRAPH &graph = *d.fx.dual_graph->graph;
    for (uint32_t k = 0; k < graph.get_num_edges(); ++k) {
        RDG_EDGE &e = graph.get_edge(static_cast<RDG_EDGE_ID>(k));
        e.m_reg_capacity = static_cast<int8_t>(2 + capacity_of_slot.size() % 100);
        capacity_of_slot[static_cast<int>(e.get_hipi_slot_id())] = e.m_reg_capacity;
    }
    int sites = 0;
    for (int id = 0; id < d.view().get_node_count(); ++id) {
        const RNL_NODE keeper = d.view().get_node(id);
        if (keeper.is_null() || !d.mgr().is_node_keeper_site(keeper))
            continue;
        const int slot = RTM_HIPI_SLOT::make_keeper_slot(keeper, d.mgr()).get_id();
        if (!capacity_of_slot.count(slot))
            continue;
        ++sites;
        EXPECT_EQ(rtm_get_slot_rdg_edge_capacity(keeper, d.graph(), d.mgr()), capacity_of_slot.at(slot)) << id;
    }
    EXPECT_GE(sites, 9);
}

namespace {

// q1 feeds a LUT inside an instance of model inner, q2 a LUT of the top level; the inner LUT's
// input is connected to the instance's input port, not to q1 itself.
const char *s_hierarchical = R"(.model top
.inputs clk a
.outputs y
.latch a q1 re clk 0
.subckt inner i=q1 o=n2
.latch n2 q2 re clk 0
.names q2 y
0 1
.end
.model inner
.inputs i
.outputs o
.names i o
0 1
.end
)";

} // namespace

// The driver of a LUT input's site is the register output the signal comes from, across the
// boundary of the instance that holds the LUT.
TEST(TaSlots, DriverAcrossTheHierarchy)
{
    ta_test::OPTION_GUARD guard;
    ta_test::TA_DESIGN d;
    d.build_text(s_hierarchical, vexel_test::s_clk_sdc, true);
    ASSERT_FALSE(d.fx.failed());
    std::map<const CDB_ATOM_OTERM *, int> fed;
    for (int id = 0; id < d.view().get_node_count(); ++id) {
        const RNL_NODE keeper = d.view().get_node(id);
        if (keeper.is_null() || !d.mgr().is_node_keeper_site(keeper))
            continue;
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(keeper, d.mgr());
        if (slot.get_type() == RTM_NODE_TYPE_ITERM)
            ++fed[slot.get_driver_oterm(d.mgr())];
    }
    // The sites: q1's data input (driven by port a), the inner LUT's input and the output port's.
    const CDB_ATOM_OTERM *a = d.fx.atom("a")->oterms().front();
    const CDB_ATOM_OTERM *q1 = d.fx.atom("q1")->get_output_term_by_type(DB_OPORT_REG_OUT);
    const CDB_ATOM_OTERM *q2 = d.fx.atom("q2")->get_output_term_by_type(DB_OPORT_REG_OUT);
    ASSERT_TRUE(a != nullptr && q1 != nullptr && q2 != nullptr);
    EXPECT_EQ(fed, (std::map<const CDB_ATOM_OTERM *, int>{{a, 1}, {q1, 1}, {q2, 1}}));
}
