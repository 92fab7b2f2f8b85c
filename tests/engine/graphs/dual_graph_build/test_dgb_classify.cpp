// The builder's classification of a fitted design's nodes and edges (useless nodes; unvisitable,
// strongly connected, skipped and non-retimable edges) on both views, and the retimability
// predicates: variable-latency kinds of skipped edges (plain and per RAM mode), boundary keepers,
// node sides without variable latency, and their internal errors.
#include <gtest/gtest.h>

#include <map>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/msg/msg_internal_error.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_ram.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::DUAL_GRAPH_BUILD;
using vexel_test::FITTED_DESIGN;
using vexel_test::FITTED_SIDE;

namespace {

// Puts every option back.
using OPTION_GUARD = vexel_test::RTM_OPTION_SNAPSHOT;

TDB_EDGE *edge(const FITTED_DESIGN &fx, const TDB_NODE *src, const TDB_NODE *dst)
{
    TDB_EDGE *e = src->fanout_edges_find_edge_with_destination(dst);
    EXPECT_NE(e, nullptr) << fx.name(src) << " => " << fx.name(dst);
    return e;
}

// The five classes of a host edge on a side: unvisitable, scc, skipped, non-retimable.
std::string edge_classes(const RTM_DUAL_GRAPH_BUILDER &b, const FITTED_SIDE &s, const TDB_EDGE *e)
{
    const size_t id = static_cast<size_t>(s.view->get_rnl_edge_of_tdb_edge(e).get_id());
    std::string r;
    r += b.is_unvisitable_edge()[id] ? 'U' : '-';
    r += b.is_scc_edge()[id] ? 'S' : '-';
    r += b.is_skipped_edge()[id] ? 'K' : '-';
    r += b.is_non_retimable_edge()[id] ? 'N' : '-';
    return r;
}

void cut_off_z(const FITTED_DESIGN &fx)
{
    for (auto [src, dst] : {std::pair<const char *, const char *>{"a~O", "z~DATAA"}, {"z~COMBOUT", "z~output~I"}}) {
        TDB_EDGE *e = edge(fx, fx.node(src), fx.node(dst));
        e->set_flags(e->get_flags() | TDB_EDGE_FLAG_CUT);
    }
}

} // namespace

// Hand-marked strongly connected edges (a combinational one and a register data input), clock
// inputs of registers, untimed logic and the dangling pad-to-pad logic, classed alike on both
// views.
TEST(DualGraphClassify, EdgesAndUselessNodesOnBothViews)
{
    OPTION_GUARD guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(vexel_test::s_one_timed_path);
    TDB_NODE *q1reg = fx.reg("q1"), *q2reg = fx.reg("q2");
    TDB_EDGE *comb_scc = edge(fx, fx.node("n2~DATAA"), fx.node("n2~COMBOUT"));
    comb_scc->set_flags(comb_scc->get_flags() | TDB_EDGE_FLAG_SCC);
    TDB_EDGE *data_scc = edge(fx, fx.node("q2~D"), q2reg);
    data_scc->set_flags(data_scc->get_flags() | TDB_EDGE_FLAG_SCC);
    // The LUT z cut off both its neighbours: dangling logic.
    cut_off_z(fx);
    fx.make_sides();
    fx.host.initialize();
    fx.engine.initialize();

    TDB_EDGE *clock_edge = edge(fx, fx.node("q1~CLK"), q1reg);
    TDB_EDGE *timed = edge(fx, fx.node("q1~Q"), fx.node("n2~DATAA"));
    TDB_EDGE *untimed = edge(fx, fx.node("a~O"), fx.node("n1~DATAA"));
    TDB_EDGE *dangling = edge(fx, fx.node("z~DATAA"), fx.node("z~COMBOUT"));
    ASSERT_EQ(untimed->get_wc_slack(), TDB_NO_SLACK);

    for (FITTED_SIDE *s : {&fx.host, &fx.engine}) {
        SCOPED_TRACE(s == &fx.host ? "host view" : "engine view");
        DUAL_GRAPH_BUILD b(fx, *s);
        b.builder->classify_netlist();
        const RTM_DUAL_GRAPH_BUILDER &c = *b.builder;
        ASSERT_EQ(c.is_useless_node().size(), static_cast<size_t>(s->view->get_node_count()));
        ASSERT_EQ(c.is_scc_edge().size(), static_cast<size_t>(s->view->get_edge_count()));
        // A clock input of a register can never be crossed; the skip checker refuses it too.
        EXPECT_EQ(edge_classes(c, *s, clock_edge), "U--N");
        EXPECT_EQ(edge_classes(c, *s, timed), "----");
        // An SCC edge into combinational logic is both; into a register's data input only scc.
        EXPECT_EQ(edge_classes(c, *s, comb_scc), "USKN");
        EXPECT_EQ(edge_classes(c, *s, data_scc), "-SKN");
        // Untimed: only the worst-case-slack check of the non-retimable decision takes it out
        // (extended-cut transfers are on in the main flow).
        EXPECT_EQ(edge_classes(c, *s, untimed), "---N");
        EXPECT_EQ(edge_classes(c, *s, dangling), "---N");
        // Dangling logic is useless, the registers and their logic are not.
        auto useless = [&](const TDB_NODE *n) { return c.is_useless_node()[s->id_of(n)] != 0; };
        EXPECT_TRUE(useless(fx.node("z~DATAA")));
        EXPECT_TRUE(useless(fx.node("z~COMBOUT")));
        EXPECT_FALSE(useless(q1reg));
        EXPECT_FALSE(useless(fx.node("q1~Q")));
        // Between the two strongly connected edges no register is left in reach.
        EXPECT_TRUE(useless(fx.node("n2~COMBOUT")));
        // Every live edge is classed as the skip checker decides it.
        for (int id = 0; id < s->view->get_edge_count(); ++id) {
            RNL_EDGE e = s->view->get_edge(id);
            if (e.is_null())
                continue;
            EXPECT_EQ(c.is_skipped_edge()[id] != 0, rtm_skip_is_skip_edge(*s->skip, e)) << id;
            EXPECT_EQ(c.is_non_retimable_edge()[id] != 0, s->skip->skip_rnl_edge(e, true, true, false, false)) << id;
        }
    }

    // Without useless-node skipping no node is useless.
    RTM_CFG::RTM_SKIP_USELESS_NODES.set_value(false);
    DUAL_GRAPH_BUILD b(fx, fx.host);
    b.builder->classify_netlist();
    for (uint8_t v : b.builder->is_useless_node())
        EXPECT_EQ(v, 0);
}

// Plain kinds of skipped edges by direction, the useless-source rule, sides without edges,
// boundary keepers and the internal errors of the predicates.
TEST(DualGraphClassify, VariableLatencyKindsAndBoundaries)
{
    OPTION_GUARD guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(vexel_test::s_one_timed_path);
    cut_off_z(fx);
    fx.make_sides();
    fx.host.initialize();
    FITTED_SIDE &s = fx.host;
    RNL_EDGE dangling = RNL_EDGE::of(edge(fx, fx.node("z~DATAA"), fx.node("z~COMBOUT")));
    RNL_EDGE live = RNL_EDGE::of(edge(fx, fx.node("a~O"), fx.node("n1~DATAA")));

    EXPECT_EQ(get_vlat_type_of_skipped_edge(live, FORWARD_TRAVERSAL, *s.skip, *s.mgr), OUT_VLAT);
    EXPECT_EQ(get_vlat_type_of_skipped_edge(live, BACKWARD_TRAVERSAL, *s.skip, *s.mgr), IN_VLAT);
    // A useless near end gives no kind only while useless nodes are not skipped anyway.
    EXPECT_EQ(get_vlat_type_of_skipped_edge(dangling, FORWARD_TRAVERSAL, *s.skip, *s.mgr), OUT_VLAT);
    RTM_CFG::RTM_SKIP_USELESS_NODES.set_value(false);
    EXPECT_EQ(get_vlat_type_of_skipped_edge(dangling, FORWARD_TRAVERSAL, *s.skip, *s.mgr), NO_VLAT);
    EXPECT_EQ(get_vlat_type_of_skipped_edge(dangling, BACKWARD_TRAVERSAL, *s.skip, *s.mgr), NO_VLAT);
    EXPECT_EQ(get_vlat_type_of_skipped_edge(live, FORWARD_TRAVERSAL, *s.skip, *s.mgr), OUT_VLAT);
    RTM_CFG::RTM_SKIP_USELESS_NODES.set_value(true);

    DUAL_GRAPH_BUILD b(fx, s);
    b.builder->classify_netlist();
    const auto &sk = b.builder->is_skipped_edge();
    const auto &nr = b.builder->is_non_retimable_edge();
    // A side without edges counts as variable latency; kept edges do not.
    RNL_NODE ypad = s.view->get_rnl_node_of_tdb_node(fx.node("y"));
    ASSERT_TRUE(s.view->fanout_edges_empty(ypad));
    EXPECT_TRUE(node_has_vlat_edge(ypad, *s.view, sk, nr, *s.skip, true));
    RNL_NODE q1 = RNL_NODE::of(fx.reg("q1"));
    EXPECT_FALSE(node_has_vlat_edge(q1, *s.view, sk, nr, *s.skip, true));
    // q1's output is timed, its input comes untimed from pad a: a variable-latency boundary.
    // Without an anchor, or as a non-register, never one.
    EXPECT_TRUE(node_has_vlat_edge(q1, *s.view, sk, nr, *s.skip, false));
    const int q1_slot = s.mgr->get_anchor_id_of_keeper(q1);
    EXPECT_TRUE(is_vlat_boundary_keeper(q1, q1_slot, *s.view, sk, nr, *s.skip, *s.mgr));
    // With the depopulation check on, a placed flip-flop on a variable-latency edge is reported
    // (a soft internal warning) and stays a boundary.
    RTM_CFG::RTM_DISABLE_VLAT_DEPOP_CHECK.set_value(false);
    rtm_get_or_create_a2c_interface(); // the check reads atom metadata; a build makes sure of it
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    EXPECT_TRUE(is_vlat_boundary_keeper(q1, q1_slot, *s.view, sk, nr, *s.skip, *s.mgr));
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings + 1);
    RTM_CFG::RTM_DISABLE_VLAT_DEPOP_CHECK.set_value(true);
    EXPECT_FALSE(is_vlat_boundary_keeper(q1, -1, *s.view, sk, nr, *s.skip, *s.mgr));
    EXPECT_FALSE(is_vlat_boundary_keeper(ypad, s.mgr->get_anchor_id_of_keeper(ypad), *s.view, sk, nr, *s.skip, *s.mgr));

    EXPECT_FALSE(rnl_node_has_register_kind_bits(s.view->get_rnl_node_of_tdb_node(fx.node("n2~COMBOUT"))));
    EXPECT_TRUE(rnl_node_has_register_kind_bits(q1));
    EXPECT_TRUE(tdb_record_flags_clear(live.tdb(), 0));
    EXPECT_FALSE(tdb_record_flags_clear(static_cast<const TDB_EDGE *>(nullptr), 0));

    EXPECT_INTERNAL_ERROR([&] { is_single_clock_ram_bridge_node(q1, *s.mgr); },
                                      "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS.set_value(true);
    EXPECT_FALSE(is_single_clock_ram_bridge_node(q1, *s.mgr));
    RDG_NODE plain;
    EXPECT_INTERNAL_ERROR([&] { add_vlat_edge_to_info(nullptr, plain, live, IN_VLAT); }, "vlat_info");
}

// RAM kinds on hand-built blocks: the inner write -> read edge of a buried pair per RAM mode and
// direction.
TEST(DualGraphClassify, RamVariableLatencyKindsPerMode)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS.set_value(true);
    constexpr int C0 = DB_IPORT_CLK0, C1 = DB_IPORT_CLK1;
    struct CASE
    {
        const char *what;
        int ram_mode;
        bool dual_clock;
        int in109, in110;
        int forward, backward;
    };
    const CASE cases[] = {
        // True dual port on two clocks: read latency backward only.
        {"tdp, two clocks", 30, true, C0, C1, NO_VLAT, RAM_READ_VLAT},
        // Single clock: no supported mode, no kind.
        {"single clock", 3, false, C0, C0, NO_VLAT, NO_VLAT},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        CDB_ATOM_NETLIST atoms{"blocks"};
        TDB_NETLIST tdb;
        RTM_RNL_NETLIST view{&tdb, nullptr};
        RTM_HIPI_SLOT_MGR slots{&tdb, nullptr, &view};
        CDB_ATOM_NODE *a = atoms.create_atom(CDB_ATOM_TYPE::RAM, "blk");
        a->ram_info().ram_mode = c.ram_mode;
        a->ram_info().dual_clock = c.dual_clock;
        a->ram_info().input_port_clock[DB_IPORT_RAM_WRITE_SIDE] = c.in109;
        a->ram_info().input_port_clock[DB_IPORT_RAM_READ_SIDE] = c.in110;
        std::map<const void *, TDB_NODE *> node_of;
        for (int p : {DB_IPORT_CLK0, DB_IPORT_CLK1, DB_IPORT_RAM_WRITE_SIDE, DB_IPORT_RAM_READ_SIDE})
            a->create_iterm(p);
        for (int p : {DB_OPORT_RAM_PORTA_OUT, DB_OPORT_RAM_PORTB_OUT})
            a->create_oterm(p);
        TDB_NETLIST_CELL *cell = tdb.create_cell(a, a->get_id(), a->get_string_hpath());
        for (CDB_ATOM_ITERM *t : a->iterms()) {
            TDB_NODE *x = tdb.create_node("blk~i" + std::to_string(t->get_port_type()), 0, TDB_STA_TYPE_INPUT_TERM, a,
                                          a->get_id(), t, nullptr);
            tdb.add_node_to_cell(cell, x, 0);
            node_of[t] = x;
        }
        for (CDB_ATOM_OTERM *t : a->oterms()) {
            TDB_NODE *x = tdb.create_node("blk~o" + std::to_string(t->get_port_type()), 0, TDB_STA_TYPE_OUTPUT_TERM, a,
                                          a->get_id(), nullptr, t);
            tdb.add_node_to_cell(cell, x, 1);
            node_of[t] = x;
        }
        TDB_NODE *wr = tdb.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), "blk", "reg0");
        TDB_NODE *rd = tdb.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), "blk", "reg1");
        tdb.create_edge_internal(node_of[a->get_input_term_by_type(DB_IPORT_RAM_WRITE_SIDE)], wr, 1);
        tdb.create_edge_internal(node_of[a->get_input_term_by_type(DB_IPORT_CLK0)], wr, 0);
        tdb.create_edge_internal(node_of[a->get_input_term_by_type(DB_IPORT_RAM_READ_SIDE)], rd, 1);
        tdb.create_edge_internal(node_of[a->get_input_term_by_type(DB_IPORT_CLK1)], rd, 0);
        TDB_EDGE *inner = tdb.create_edge_internal(wr, rd, TDB_EDGE_FANIN_TYPE_SYNCH);
        tdb.create_edge_internal(rd, node_of[a->get_output_term_by_type(DB_OPORT_RAM_PORTB_OUT)], 2);
        slots.classify_from_netlist();
        RTM_SKIP skip(nullptr, &slots, false, false);
        RNL_EDGE e = RNL_EDGE::of(inner);
        EXPECT_EQ(get_ram_vlat_type_of_edge(e, FORWARD_TRAVERSAL, slots), c.forward);
        EXPECT_EQ(get_ram_vlat_type_of_edge(e, BACKWARD_TRAVERSAL, slots), c.backward);
        EXPECT_EQ(get_vlat_type_of_skipped_edge(e, BACKWARD_TRAVERSAL, skip, slots), c.backward);
    }
}
