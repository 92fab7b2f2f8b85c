// A carry chain's dead end on a fitted design, as the mismatch search sees it: the chain's last
// bit is kept for nothing (neither its sum nor its carry out is read), so the timing netlist has
// no arcs out of its carry in. That carry in may lack fanout and a graph node, and the carry out
// feeding it leads to a dead end: gathering either cell's graph nodes succeeds, and tying the
// cells together pins nothing.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_tdb_atom_mismatch.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "tdb/rtm_tdb_hipi_utils.h"
#include "tests/engine/netlist/mismatch/mismatch_fixture.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"

using vexel_test::DUAL_GRAPH_BUILD;
using vexel_test::FITTED_DESIGN;

namespace {

// A LAB's worth of live bits whose sums are registered, then one more bit on the chain, below in
// the next LAB, that nothing reads: the carry out into it is the LAB's carry-slot anchor.
constexpr int s_live_bits = 20;

std::string dead_end_design()
{
    std::ostringstream text;
    text << ".model dead_end\n.inputs clk";
    for (int i = 0; i < s_live_bits; ++i)
        text << " a" << i << " b" << i;
    text << "\n.outputs";
    for (int i = 0; i < s_live_bits; ++i)
        text << " y" << i;
    text << "\n";
    for (int i = 0; i < s_live_bits; ++i)
        text << ".latch a" << i << " ra" << i << " re clk 0\n.latch b" << i << " rb" << i << " re clk 0\n"
             << ".subckt adder a=ra" << i << " b=rb" << i << " cin=" << (i ? "c" + std::to_string(i) : "unconn")
             << " cout=c" << i + 1 << " sumout=s" << i << "\n.latch s" << i << " y" << i << " re clk 0\n";
    text << ".subckt adder a=unconn b=unconn cin=c" << s_live_bits << " cout=dead_c sumout=dead_s\n.end\n";
    return text.str();
}

// The adder cell whose carry in is driven by net `cin`.
CDB_ATOM_NODE *bit_on(const FITTED_DESIGN &fx, const std::string &cin)
{
    for (CDB_ATOM_NODE *a : fx.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (const CDB_ATOM_ITERM *t = a->get_input_term_by_type(DB_IPORT_CARRY_IN))
            if (const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER); src && src->get_net_name() == cin)
                return a;
    ADD_FAILURE() << "no adder bit on " << cin;
    return nullptr;
}

} // namespace

TEST(MismatchCarry, DeadLastBitIsACarryDeadEndAndItsCellsNeedNoPin)
{
    vexel_test::RTM_OPTION_SNAPSHOT guard;
    FITTED_DESIGN fx;
    // Fitted and routed, with the routing elements and the LABs' slot anchors in the timing
    // netlist as the retime's startup netlist has them.
    fx.import_text(dead_end_design())
        .fit(DEV_FAMILY_FM)
        .annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
        .analyse(vexel_test::s_clk_sdc, true)
        .make_dygr()
        .make_capacity();
    ASSERT_FALSE(fx.failed());
    tdb_netlist_update_with_res(fx.tdb, fx.facade.get(), false, construct_global_net_driver_set(), nullptr);
    fx.make_sides();
    ASSERT_FALSE(fx.failed());
    vexel_test::FITTED_SIDE &s = fx.host;
    s.initialize();
    CDB_ATOM_NODE *live = bit_on(fx, "c" + std::to_string(s_live_bits - 1)),
                  *dead = bit_on(fx, "c" + std::to_string(s_live_bits));
    ASSERT_TRUE(live && dead);
    const CDB_ATOM_ITERM *live_cin = live->get_input_term_by_type(DB_IPORT_CARRY_IN),
                         *dead_cin = dead->get_input_term_by_type(DB_IPORT_CARRY_IN);
    const TDB_NODE *live_in = fx.tdb->get_tdb_node_from_iterm(live_cin),
                   *dead_in = fx.tdb->get_tdb_node_from_iterm(dead_cin),
                   *live_out = fx.tdb->get_tdb_node_from_oterm(live->get_output_term_by_type(DB_OPORT_CARRY_OUT));
    ASSERT_TRUE(live_in && dead_in && live_out);

    // The timing netlist: the dead bit's carry in leads nowhere; the live bit's reaches its sum.
    EXPECT_EQ(dead_in->fanout_edges_size(), 0u);
    EXPECT_GT(live_in->fanout_edges_size(), 0u);
    EXPECT_TRUE(is_dead_end_carry_in(dead_in, dead_cin, dead));
    EXPECT_FALSE(is_dead_end_carry_in(live_in, live_cin, live));
    EXPECT_TRUE(iterm_may_lack_fanout(dead_in, dead_cin, dead));
    EXPECT_FALSE(iterm_may_lack_fanout(live_in, live_cin, live));
    // The live bit's carry out, the LAB's carry-slot anchor, runs into the dead end; the first
    // bit's runs into a live carry in.
    EXPECT_TRUE(fx.name(live_out).ends_with("~COUT")) << fx.name(live_out);
    EXPECT_NE(s.mgr->get_node_type(s.id_of(live_out)), 0);
    EXPECT_TRUE(is_carry_chain_to_dead_end(live_out));
    const CDB_ATOM_NODE *first = live_cin->get_source(CDB_TRAVERSE_HIER)->get_atom();
    EXPECT_FALSE(is_carry_chain_to_dead_end(fx.tdb->get_tdb_node_from_oterm(first->get_output_term_by_type(DB_OPORT_CARRY_OUT))));

    DUAL_GRAPH_BUILD b(fx, s);
    ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
    b.builder->build_dual_graph(&dt_nodes, false);
    mm_test::RECORDER cg;
    RTM_TDB_ATOM_MISMATCH_CONTEXT ctx;
    ctx.atom_netlist = fx.atoms();
    ctx.tdb_netlist = fx.tdb;
    ctx.dont_touch_mgr = b.dt.get();
    ctx.constraint_graph = &cg;
    ctx.dual_graph = b.graph.get();
    ctx.skip = s.skip.get();
    ctx.hipi_slot_mgr = s.mgr.get();
    ctx.node_map = &b.node_map;

    // Gathering the cells' graph nodes: what the dead end leaves without one is expected.
    for (CDB_ATOM_NODE *a : {dead, live}) {
        SCOPED_TRACE(a->get_string_hpath());
        RTM_RDG_NODE_TO_EDGE_MAP in, buried, out;
        std::set<const CDB_ATOM_OTERM *> clocks;
        EXPECT_TRUE(find_all_rdg_nodes_in_cell(ctx, a, in, buried, out, clocks));
        tie_atom_together(ctx, a);
    }
    EXPECT_TRUE(cg.pinned_nodes.empty());

    // The whole pass: the dead carry in is no suspect input without fanout, and nothing is pinned.
    const int no_fanout = rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_FANOUT);
    for (CDB_ATOM_NODE *a : fx.atoms()->nodes(CDB_TRAVERSE_HIER))
        check_atom_mismatches(ctx, a);
    EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_FANOUT), no_fanout);
    EXPECT_TRUE(cg.pinned_nodes.empty());
}
