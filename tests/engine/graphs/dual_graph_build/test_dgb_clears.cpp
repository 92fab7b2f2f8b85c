// Registers with an asynchronous clear on a fitted design, as the dual graph and the mismatch
// search see them: the clear is an asynchronous input of its register (and a synchronous clear
// or an enable is not); the region whose logic drives the clear meets the clear's edge into the
// register, which the search may not cross, and becomes a failed set; the mismatch search looks
// past the clear when it gathers the register's graph nodes.
#include <gtest/gtest.h>

#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_tdb_atom_mismatch.h"
#include "tests/engine/netlist/mismatch/mismatch_fixture.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"

using vexel_test::DUAL_GRAPH_BUILD;
using vexel_test::FITTED_DESIGN;

namespace {

// q1 feeds q2's data through n2; the pads r and t decide q2's asynchronous clear through nc; qs
// has a synchronous clear and an enable, q3 is a plain register.
const char *s_cleared = R"(.model cleared
.inputs clk a b c e r t
.outputs y z w
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 n2
0 1
.names r t nc
11 1
.subckt $_DFF_PP0_ C=clk D=n2 Q=q2 R=nc
.names q2 b y
11 1
.subckt $_SDFFE_PP0P_ C=clk D=a E=e Q=qs R=c
.names qs q2 z
10 1
.latch a q3 re clk 0
.names q3 w
0 1
.end
)";

bool node_dt_reason(const RTM_DONT_TOUCH_MGR &dt, RDG_NODE_ID id, int reason)
{
    RTM_DONT_TOUCH out;
    return id >= 0 && dt.get_rdg_node_dont_touch(id, out) && out.m_types.test(reason);
}

// The atom driving a net.
CDB_ATOM_NODE *driving_atom(const FITTED_DESIGN &fx, const std::string &net)
{
    for (CDB_ATOM_NODE *a : fx.atoms()->nodes(CDB_TRAVERSE_HIER))
        for (CDB_ATOM_OTERM *o : a->oterms())
            if (o->get_net_name() == net)
                return a;
    ADD_FAILURE() << "no atom drives " << net;
    return nullptr;
}

} // namespace

TEST(DualGraphClears, TheClearIsAnAsynchronousInputThatTheGraphAndTheMismatchSearchPass)
{
    vexel_test::RTM_OPTION_SNAPSHOT guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(s_cleared);
    fx.make_sides();
    ASSERT_FALSE(fx.failed());
    vexel_test::FITTED_SIDE &s = fx.host;
    s.initialize();
    CDB_ATOM_NODE *q2 = driving_atom(fx, "q2"), *qs = driving_atom(fx, "qs"), *q3 = driving_atom(fx, "q3");
    ASSERT_TRUE(q2 && qs && q3);

    // The predicates on the imported registers' terms: only q2's clear is asynchronous.
    struct TERM
    {
        CDB_ATOM_NODE *atom;
        int port;
        bool async, clock_or_async;
    };
    for (const TERM &t : {TERM{q2, DB_IPORT_CLR, true, true}, TERM{q2, DB_IPORT_D, false, false},
                          TERM{q2, DB_IPORT_CLK, false, true}, TERM{qs, DB_IPORT_CLR, false, false},
                          TERM{qs, DB_IPORT_SCLR, false, false}, TERM{qs, DB_IPORT_ENA, false, false},
                          TERM{q3, DB_IPORT_D, false, false}}) {
        SCOPED_TRACE(t.atom->get_string_hpath() + " port " + std::to_string(t.port));
        const CDB_ATOM_ITERM *term = t.atom->get_input_term_by_type(t.port);
        if (term == nullptr) {
            EXPECT_FALSE(t.async); // a control the register does not use
            continue;
        }
        EXPECT_EQ(rtm_is_async_clear_iterm(term), t.async);
        EXPECT_EQ(rtm_is_clock_or_async_iterm(term), t.clock_or_async);
    }
    EXPECT_TRUE(rtm_atom_has_async_control(q2));
    EXPECT_FALSE(rtm_atom_has_async_control(qs));
    EXPECT_FALSE(rtm_atom_has_async_control(q3));

    // The dual graph: the set that holds nc's output meets the clear's edge into q2 and fails
    // (reason 33); the set of n2, which reaches q2's data input, does not.
    DUAL_GRAPH_BUILD b(fx, s);
    ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
    b.builder->build_dual_graph(&dt_nodes, false);
    const RDG_NODE_ID clear_node = b.node_map[s.id_of(fx.node("nc~COMBOUT"))];
    const RDG_NODE_ID data_node = b.node_map[s.id_of(fx.node("n2~COMBOUT"))];
    ASSERT_GE(clear_node, 0);
    ASSERT_GE(data_node, 0);
    ASSERT_NE(clear_node, data_node);
    EXPECT_TRUE(node_dt_reason(*b.dt, clear_node, RTM_DT_REASON_UNVISITABLE_EA));
    EXPECT_FALSE(node_dt_reason(*b.dt, data_node, RTM_DT_REASON_UNVISITABLE_EA));

    // The mismatch search gathers q2's graph nodes from its data input and its output, never
    // from the clear's region.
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
    RTM_RDG_NODE_TO_EDGE_MAP in, buried, out;
    std::set<const CDB_ATOM_OTERM *> clocks;
    EXPECT_TRUE(find_all_rdg_nodes_in_cell(ctx, q2, in, buried, out, clocks));
    EXPECT_EQ(in.size(), 1u);
    EXPECT_EQ(in.count(clear_node), 0u);
    EXPECT_EQ(clocks.size(), 1u);
}
