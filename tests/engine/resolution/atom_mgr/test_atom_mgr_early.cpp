// The write-back of an early-retiming run (routing elements found by walking back from every input
// term through the timing netlist, simple bypassed registers removed) and of LAB routing elements
// (registers in front of the input terms behind the element).
#include <gtest/gtest.h>

#include "host/design/cut/cut_atom_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "tests/engine/resolution/atom_mgr_support/writeback_run.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;
using wb_test::WRITEBACK_RUN;

namespace {

// q0 -> q1 -> NOT -> n2, which feeds two registers: both registers move forward across the NOT
// onto the routing element where n2 branches.
const char *s_two_stages = R"(.model fwd2
.inputs clk a b
.outputs y z
.names a b n0
11 1
.latch n0 q0 re clk 0
.latch q0 q1 re clk 0
.names q1 n2
0 1
.latch n2 q2 re clk 0
.latch n2 q3 re clk 0
.names q2 b y
11 1
.names q3 b z
10 1
.end
)";

class AtomMgrEarly : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d.import_text(s_two_stages).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES);
        ASSERT_FALSE(d.failed());
        wb_test::add_re_nodes(d);
        q0 = d.atom("q0");
        q1 = d.atom("q1");
        q2 = d.atom("q2");
        q3 = d.atom("q3");
        d2 = q2->get_input_term_by_type(DB_IPORT_D);
        d3 = q3->get_input_term_by_type(DB_IPORT_D);
        wb_test::chain_through_re_nodes(d, d2);
        wb_test::chain_through_re_nodes(d, d3);
        d.make_dygr().make_capacity().make_host_side().type_slots(d.host);
        ASSERT_FALSE(d.failed());
        branch = wb_test::shared_gid(*d.routing(), d2, d3);
        ASSERT_NE(branch, 0u);
    }
    // The two-register move of q0 and q1 onto the branch point, both new registers powering up
    // high (NOT of the low q1, and NOT of the low q0 one cycle later).
    void declare(WRITEBACK_RUN &run)
    {
        const RTM_HIPI_SLOT s0 = run.ff_slot(q0), s1 = run.ff_slot(q1), re = run.re_slot(branch);
        run.add(s0, {wb_test::non_reg_entry(s0)});
        run.add(s1, {wb_test::non_reg_entry(s1)});
        HIPI_CONVERT_ENTRY e = wb_test::reg_entry(re, true, nullptr);
        e.clock_iterm = q1->get_input_term_by_type(DB_IPORT_CLK);
        run.add(re, {e, e});
    }
    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
    CDB_ATOM_NODE *q0 = nullptr, *q1 = nullptr, *q2 = nullptr, *q3 = nullptr;
    CDB_ATOM_ITERM *d2 = nullptr, *d3 = nullptr;
    uint32_t branch = 0;
};

} // namespace

// The first input term's walk makes both registers of the routing element (the one nearest the
// driver recorded for the gid, its D input continuing the walk); the second input term is
// connected to the register nearest the sinks. The bypassed simple registers are removed. The
// result is equivalent to the original.
TEST_F(AtomMgrEarly, RoutingElementRegistersAreMadeOnceAndShared)
{
    CDB_ATOM_OTERM *n0 = q0->get_input_term_by_type(DB_IPORT_D)->get_source();
    CDB_ATOM_OTERM *n2 = d2->get_source();
    {
        WRITEBACK_RUN run(d, true);
        declare(run);
        run.apply();
        EXPECT_EQ(run.mgr().m_created_atoms.size(), 2u);
        EXPECT_EQ(run.mgr().m_num_deleted_atoms, 4u); // q0 and q1 counted bypassed, then removed
        CDB_ATOM_NODE *r0 = d2->get_source()->get_atom();
        ASSERT_TRUE(r0->is_ff());
        EXPECT_EQ(d3->get_source()->get_atom(), r0);
        CDB_ATOM_NODE *r1 = r0->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom();
        ASSERT_TRUE(r1->is_ff());
        EXPECT_EQ(r1->get_input_term_by_type(DB_IPORT_D)->get_source(), n2);
        EXPECT_EQ(run.slots().find_pre_placed_atom(branch), r1);
        EXPECT_EQ(r0->get_primitive_kind(), CDB_PRIM_KIND_LAB_REG);
        EXPECT_NE(r0->get_string_hpath().find("ERTM"), std::string::npos) << r0->get_string_hpath();
        EXPECT_TRUE(r0->is_power_up_high() && r1->is_power_up_high());
        EXPECT_EQ(r0->get_input_term_by_type(DB_IPORT_CLK)->get_source(),
                  q2->get_input_term_by_type(DB_IPORT_CLK)->get_source());
    }
    EXPECT_EQ(d.atom("q0"), nullptr);
    EXPECT_EQ(d.atom("q1"), nullptr);
    EXPECT_EQ(d.atoms()->check_consistency(), "");
    // q1's old fanout, the NOT, now reads n0 directly.
    EXPECT_EQ(n2->get_atom()->get_input_term_by_type(DB_IPORT_DATAA)->get_source(), n0);

    VEXEL_REQUIRE_ABC();
    const auto dir = vexel_test::scratch_dir();
    const auto original = wb_test::write_text(s_two_stages, dir, "original.blif");
    const auto retimed = wb_test::write_blif(*d.atoms(), dir, "retimed");
    const std::string dsec = vexel_test::abc_run("dsec", original, retimed);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

// A refused connection of the second input term to the shared registers stops the write-back with
// a message instead of leaving the term on its old driver.
TEST_F(AtomMgrEarly, RefusedReuseStopsTheWriteBack)
{
    WRITEBACK_RUN run(d, true);
    declare(run);
    run.amu().fail_moves_of = d3;
    const std::string error = vexel_test::internal_error_of([&] { run.apply(); });
    EXPECT_EQ(error.rfind("Failed to connect " + d3->get_atom()->get_string_hpath() + ":D to the register chain of routing element " +
                              std::to_string(branch),
                          0),
              0u)
        << error;
}

// A LAB routing element in front of a register's synchronous clear: the new register goes in front
// of that input, named after the register and the port, placed at the element.
TEST_F(AtomMgrEarly, LabRoutingElementGetsARegisterInFrontOfItsInputTerms)
{
    CDB_ATOM_ITERM *sclr = q2->create_iterm(DB_IPORT_SCLR);
    CDB_ATOM_OTERM *b = nullptr;
    for (CDB_ATOM_NODE *a : d.atoms()->get_primary_inputs())
        if (a->get_string_hpath() == "b")
            b = a->get_single_oterm();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->insert_fanout(sclr));
    // The element: a node at q2's own LAB place, between b and the clear input.
    const int32_t lab_gid = q2->get_location_index();
    ASSERT_EQ(static_cast<uint32_t>(lab_gid) & CDB_ROUTING_GID_BIT, 0u);
    TDB_NODE *b_node = d.tdb->get_tdb_node_from_oterm(b);
    TDB_NODE *sclr_node = d.tdb->create_node(sclr);
    TDB_NODE *lab = d.tdb->create_buried_node(TDB_BURIED_COMB, b->get_atom(), b->get_atom()->get_id(),
                                              b->get_atom()->get_string_hpath(), "lab_sclr");
    d.tdb->register_node_with_re_gid(lab, static_cast<DEV_GLOBAL_ID>(lab_gid));
    d.tdb->create_edge_internal(b_node, lab, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)->set_cell_arc(false);
    d.tdb->create_edge_internal(lab, sclr_node, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)->set_cell_arc(false);
    WRITEBACK_RUN run(d);
    d.host.mgr->set_node_type(RNL_NODE::of(lab), RTM_NODE_TYPE_RE);
    const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(RNL_NODE::of(lab), run.slots());
    ASSERT_EQ(slot.get_type(), RTM_NODE_TYPE_RE);
    run.add(slot, {wb_test::reg_entry(slot, false, wb_test::clock_source_of(d, q2))});
    run.apply();
    ASSERT_EQ(run.mgr().m_created_atoms.size(), 1u);
    CDB_ATOM_NODE *reg = *run.mgr().m_created_atoms.begin();
    EXPECT_EQ(sclr->get_source()->get_atom(), reg);
    EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_D)->get_source(), b);
    EXPECT_EQ(reg->get_string_hpath(), "q2" + std::string(dsym_enum_to_string(DB_IPORT_SCLR)) + "_dff");
    EXPECT_EQ(reg->get_location_index(), lab_gid);
}
