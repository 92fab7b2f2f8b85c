// Edge decisions of the skip analysis on a fitted design, through the host-based and the
// engine-based view (with the engine/host cross-check on, so every engine decision is also taken
// on the host edge): slack, cut and strongly-connected flags, edges into registers, the
// variable-latency sets per mode, clock pins used as data, and the cross-check itself.
#include <gtest/gtest.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::FITTED_SIDE;
using vexel_test::s_one_timed_path;

namespace {

struct DECISION
{
    bool skip, vlat, dead;
    bool operator==(const DECISION &o) const { return skip == o.skip && vlat == o.vlat && dead == o.dead; }
};
std::ostream &operator<<(std::ostream &os, const DECISION &d)
{
    return os << "{skip " << d.skip << ", vlat " << d.vlat << ", dead " << d.dead << "}";
}

struct CHECKS
{
    bool wc, non_retimable, extended, not_in_dual_graph;
};

DECISION decide_host(const FITTED_SIDE &s, const TDB_EDGE *e, CHECKS c)
{
    DECISION d{};
    d.skip = s.skip->skip_tdb_edge(e, c.wc, c.non_retimable, c.extended, c.not_in_dual_graph, &d.vlat, &d.dead);
    return d;
}

DECISION decide_engine(const FITTED_DESIGN &fx, const FITTED_SIDE &s, const TDB_EDGE *e, CHECKS c)
{
    DECISION d{};
    const RTM_EDGE *re = fx.rtm->get_rtm_edge_of_tdb_edge(e->get_id());
    EXPECT_NE(re, nullptr);
    d.skip = s.skip->skip_rtm_edge(re, c.wc, c.non_retimable, c.extended, c.not_in_dual_graph, &d.vlat, &d.dead);
    // The host edge asked through the engine side answers the same.
    DECISION h{};
    h.skip = s.skip->skip_tdb_edge(e, c.wc, c.non_retimable, c.extended, c.not_in_dual_graph, &h.vlat, &h.dead);
    EXPECT_EQ(h, d);
    return d;
}

// Puts every option back.
using OPTION_GUARD = vexel_test::RTM_OPTION_SNAPSHOT;

// The host edge from src to dst (names of host nodes).
TDB_EDGE *edge(const FITTED_DESIGN &fx, const TDB_NODE *src, const TDB_NODE *dst)
{
    TDB_EDGE *e = src->fanout_edges_find_edge_with_destination(dst);
    EXPECT_NE(e, nullptr) << fx.name(src) << " => " << fx.name(dst);
    return e;
}

// Both views decide alike and as expected.
void expect_both(const FITTED_DESIGN &fx, const TDB_EDGE *e, CHECKS c, DECISION want, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(decide_host(fx.host, e, c), want);
    EXPECT_EQ(decide_engine(fx, fx.engine, e, c), want);
}

} // namespace

// The rules that need no variable-latency sets, on both views.
TEST(SkipEdges, SlackCutSccAndRegisterInputRules)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(true);
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    TDB_NODE *q1reg = fx.reg("q1"), *q2reg = fx.reg("q2");
    TDB_NODE *q1q = fx.node("q1~Q"), *n2a = fx.node("n2~DATAA"), *n2o = fx.node("n2~COMBOUT");
    TDB_NODE *q2q = fx.node("q2~Q"), *ypad = fx.node("y"), *aout = fx.node("a~O"), *n1a = fx.node("n1~DATAA");
    TDB_NODE *q1clk = fx.node("q1~CLK"), *q2d = fx.node("q2~D");
    TDB_NODE *zin = fx.node("z~DATAA"), *zout = fx.node("z~COMBOUT");
    // Hand edits before the mirror: a cut and an SCC edge.
    TDB_EDGE *cut = edge(fx, zin, zout);
    cut->set_flags(cut->get_flags() | TDB_EDGE_FLAG_CUT);
    TDB_EDGE *scc = edge(fx, n2a, n2o);
    scc->set_flags(scc->get_flags() | TDB_EDGE_FLAG_SCC);
    fx.make_sides();
    // After slot typing (a register keeps one fan-out there): an untimed register-to-port edge.
    TDB_EDGE *reg_to_port = fx.add_edge(q2reg, ypad);
    fx.host.initialize();
    fx.engine.initialize();

    const CHECKS all{true, true, true, false}, none{false, false, false, false};
    const CHECKS no_wc{false, true, true, false}, only_wc{true, false, false, false};
    const DECISION kept{false, false, false}, skipped{true, false, false}, vlat{true, true, false};

    TDB_EDGE *timed = edge(fx, q1q, n2a);
    ASSERT_NE(timed->get_wc_slack(), TDB_NO_SLACK);
    expect_both(fx, timed, all, kept, "timed combinational edge");
    TDB_EDGE *untimed = edge(fx, aout, n1a);
    ASSERT_EQ(untimed->get_wc_slack(), TDB_NO_SLACK);
    expect_both(fx, untimed, all, vlat, "untimed combinational edge");
    expect_both(fx, untimed, no_wc, kept, "untimed edge without the slack check");
    expect_both(fx, reg_to_port, only_wc, kept, "untimed register-to-port edge");
    expect_both(fx, edge(fx, q2reg, q2q), only_wc, vlat, "untimed register-to-output edge");
    // Into a register: only synchronous data may be crossed.
    TDB_EDGE *clock_edge = edge(fx, q1clk, q1reg);
    expect_both(fx, clock_edge, no_wc, skipped, "clock edge into a register");
    expect_both(fx, clock_edge, none, kept, "clock edge, no checks");
    TDB_EDGE *data_edge = edge(fx, q2d, q2reg);
    expect_both(fx, data_edge, no_wc, kept, "data edge into a register");
    // Cut and SCC edges are skipped whatever the checks, and not as variable latency.
    expect_both(fx, cut, none, skipped, "cut edge");
    expect_both(fx, scc, none, skipped, "scc edge");
    expect_both(fx, scc, all, skipped, "scc edge, all checks");

    // A null edge is skipped; only the engine form calls it variable latency.
    bool v = false, d = true;
    EXPECT_TRUE(fx.engine.skip->skip_rtm_edge(nullptr, false, false, false, false, &v, &d));
    EXPECT_TRUE(v);
    EXPECT_FALSE(d);
    EXPECT_TRUE(fx.host.skip->skip_tdb_edge(nullptr, false, false, false, false, &v, &d));
    EXPECT_FALSE(v);
    // Outputs are optional.
    EXPECT_TRUE(fx.host.skip->skip_tdb_edge(untimed, true, true, true, false));
    EXPECT_FALSE(fx.engine.skip->skip_rnl_edge(RNL_EDGE::of(fx.rtm->get_rtm_edge_of_tdb_edge(timed->get_id())), true,
                                               true, true, false));
}

// Dead ends and extended cuts of the variable-latency sets: used only while the extended-cut
// handling is on for the run (option on, not depopulation, prediction only with its own option).
TEST(SkipEdges, VariableLatencySetsPerMode)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(true);
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    TDB_NODE *q1q = fx.node("q1~Q"), *n2a = fx.node("n2~DATAA"), *aout = fx.node("a~O"), *n1a = fx.node("n1~DATAA");
    TDB_NODE *bout = fx.node("b~O"), *n1b = fx.node("n1~DATAB");
    TDB_EDGE *timed = edge(fx, q1q, n2a);    // dead end
    TDB_EDGE *untimed = edge(fx, aout, n1a); // destination VLAT_IN
    TDB_EDGE *other = edge(fx, bout, n1b);   // source VLAT_OUT
    const CHECKS ext{false, true, true, false}, no_ext{false, true, false, false};
    const DECISION kept{false, false, false}, dead{true, false, true}, vlat{true, true, false};

    struct MODE
    {
        const char *name;
        bool prediction, depopulation, option, racad, active;
    } modes[] = {
        {"main", false, false, true, false, true},
        {"option off", false, false, false, false, false},
        {"depopulation", false, true, true, true, false},
        {"prediction", true, false, true, false, false},
        {"prediction with its option", true, false, true, true, true},
    };
    for (const MODE &m : modes) {
        SCOPED_TRACE(m.name);
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(m.option);
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS_RACAD.set_value(m.racad);
        fx.make_sides(m.prediction, m.depopulation);
        for (FITTED_SIDE *s : {&fx.host, &fx.engine}) {
            // Ids of the side's own view: engine edge ids differ from host ones.
            const bool eng = s == &fx.engine;
            s->vlat->add_skipped_edge(eng ? fx.rtm->get_rtm_edge_of_tdb_edge(timed->get_id())->get_id() : timed->get_id());
            s->vlat->add_vlat_in_node(s->view->get_rnl_node_of_tdb_node(n1a).get_id());
            s->vlat->add_vlat_out_node(s->view->get_rnl_node_of_tdb_node(bout).get_id());
            s->initialize();
            EXPECT_EQ(s->skip->wc_slack_check_for_walks(), !m.active);
        }
        expect_both(fx, timed, ext, m.active ? dead : kept, "dead-end edge");
        expect_both(fx, timed, no_ext, kept, "dead-end edge without the extended check");
        expect_both(fx, untimed, ext, m.active ? vlat : kept, "untimed edge into VLAT_IN");
        expect_both(fx, other, ext, m.active ? vlat : kept, "untimed edge out of VLAT_OUT");
        expect_both(fx, untimed, no_ext, kept, "untimed edge into VLAT_IN without the extended check");
        // The slack rule comes first: a max-slack edge is skipped by it, as variable latency.
        expect_both(fx, untimed, CHECKS{true, true, true, false}, vlat, "slack rule first");
        // After release_groups the sets are gone.
        fx.host.skip->release_groups();
        EXPECT_EQ(decide_host(fx.host, timed, ext), kept);
    }
}

// Skipping as not in the dual graph: only with its check, outside prediction and depopulation.
TEST(SkipEdges, NotInDualGraphCheck)
{
    OPTION_GUARD guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    TDB_EDGE *into_y = edge(fx, fx.node("y~output~I"), fx.node("y"));
    const CHECKS check{false, true, false, true};
    for (bool prediction : {false, true}) {
        fx.make_sides(prediction, false);
        for (FITTED_SIDE *s : {&fx.host, &fx.engine}) {
            s->initialize();
            // An empty dual graph: every keeper site is missing from it.
            s->graph = std::make_unique<RTM_DUAL_GRAPH>(s->mgr->get_num_slot_ids(), s->mgr.get());
            if (!prediction) {
                EXPECT_THROW(s->skip->skip_tdb_edge(into_y, false, true, false, true), MSG_INTERNAL_ERROR_EXCEPTION)
                    << "needs the dual graph";
            }
            s->skip->set_link(s->graph.get());
        }
        expect_both(fx, into_y, check, DECISION{!prediction, false, false}, prediction ? "prediction" : "main");
        expect_both(fx, into_y, CHECKS{false, true, false, false}, DECISION{false, false, false}, "without the check");
    }
}

// A clock pin used as data inside a block that is not a flip-flop: the arc test on a hand-built
// netlist, and the skip rule that follows it.
TEST(SkipEdges, ClockPinAsDataInsideABlock)
{
    OPTION_GUARD guard;
    CDB_ATOM_NETLIST atoms{"blk"};
    CDB_ATOM_NODE *ram = atoms.create_atom(CDB_ATOM_TYPE::RAM, "ram");
    CDB_ATOM_ITERM *clk = ram->create_iterm(DB_IPORT_CLK0);
    CDB_ATOM_ITERM *we = ram->create_iterm(DB_IPORT_RAM_PORTA_WE);
    CDB_ATOM_NODE *ff = atoms.create_atom(CDB_ATOM_TYPE::FF, "ff");
    CDB_ATOM_ITERM *ffclk = ff->create_iterm(DB_IPORT_CLK);
    TDB_NETLIST *nl = TDB_MANAGER::get()->create_tdb_netlist();
    nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
    TDB_NODE *clk_node = nl->create_node("ram~clk0", 0, TDB_STA_TYPE_INPUT_TERM, ram, ram->get_id(), clk);
    TDB_NODE *we_node = nl->create_node("ram~we", 0, TDB_STA_TYPE_INPUT_TERM, ram, ram->get_id(), we);
    TDB_NODE *reg = nl->create_buried_node(TDB_BURIED_REGISTER, ram, ram->get_id(), "ram", "reg");
    TDB_NODE *comb = nl->create_buried_node(TDB_BURIED_COMB, ram, ram->get_id(), "ram", "comb");
    TDB_NODE *ffclk_node = nl->create_node("ff~clk", 0, TDB_STA_TYPE_INPUT_TERM, ff, ff->get_id(), ffclk);
    TDB_NODE *ffreg = nl->create_buried_node(TDB_BURIED_REGISTER, ff, ff->get_id(), "ff", "reg");
    ASSERT_TRUE(reg->is_reg());
    TDB_EDGE *arc = nl->create_edge_internal(clk_node, reg, TDB_EDGE_FANIN_TYPE_SYNCH);
    const struct
    {
        const char *name;
        TDB_EDGE *edge;
        bool want;
    } cases[] = {
        {"clock pin to own register, synch", arc, true},
        {"clock pin to own register, clock kind", nl->create_edge_internal(clk_node, reg, TDB_EDGE_FANIN_TYPE_CLOCK), false},
        {"data pin to own register", nl->create_edge_internal(we_node, reg, TDB_EDGE_FANIN_TYPE_SYNCH), false},
        {"clock pin to a non-register node", nl->create_edge_internal(clk_node, comb, TDB_EDGE_FANIN_TYPE_SYNCH), false},
        {"clock pin to another atom's register", nl->create_edge_internal(clk_node, ffreg, TDB_EDGE_FANIN_TYPE_SYNCH), false},
        {"inside a flip-flop", nl->create_edge_internal(ffclk_node, ffreg, TDB_EDGE_FANIN_TYPE_SYNCH), false},
    };
    RTM_CORNER_MGR corners(nl);
    RTM_NETLIST rtm(&corners, nullptr);
    rtm.initialize(nl);
    RTM_RNL_NETLIST host_view(nl, nullptr), engine_view(nl, &rtm);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RTM_EDGE *re = rtm.get_rtm_edge_of_tdb_edge(c.edge->get_id());
        ASSERT_NE(re, nullptr);
        EXPECT_EQ(is_clk_as_data_arc_in_non_ff(c.edge, nl), c.want);
        EXPECT_EQ(rtm_is_clk_as_data_arc_in_non_ff(re, rtm), c.want);
        EXPECT_EQ(rnl_is_clk_as_data_arc_in_non_ff(RNL_EDGE::of(re), engine_view), c.want);
        EXPECT_EQ(rnl_is_clk_as_data_arc_in_non_ff(RNL_EDGE::of(c.edge), host_view), c.want);
    }
    // Any one of the three options lets the test answer; with all off it never does.
    using OPT = decltype(RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP);
    OPT *opts[] = {&RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP, &RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH,
                   &RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_TDB};
    for (int on = -1; on < 3; ++on) {
        for (int k = 0; k < 3; ++k)
            opts[k]->set_value(k == on);
        EXPECT_EQ(is_clk_as_data_arc_in_non_ff(arc, nl), on >= 0) << on;
        EXPECT_EQ(rtm_is_clk_as_data_arc_in_non_ff(rtm.get_rtm_edge_of_tdb_edge(arc->get_id()), rtm), on >= 0) << on;
    }
    EXPECT_FALSE(is_clk_as_data_arc_in_non_ff(nullptr, nl));
    // The skip rule: only in prediction mode or with RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP.
    RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP.set_value(false);
    RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH.set_value(true);
    RTM_HIPI_SLOT_MGR mgr(nl, nullptr, &host_view);
    RTM_SKIP main_skip(nullptr, &mgr, false, false), prediction_skip(nullptr, &mgr, true, false);
    EXPECT_FALSE(main_skip.skip_tdb_edge(arc, false, true, true, false));
    EXPECT_TRUE(prediction_skip.skip_tdb_edge(arc, false, true, true, false));
    RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP.set_value(true);
    EXPECT_TRUE(main_skip.skip_tdb_edge(arc, false, true, true, false));
}

// A timing node is a register, latch or port node, or a clock source while the option is on.
TEST(SkipEdges, TimingNodes)
{
    OPTION_GUARD guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    EXPECT_TRUE(rtm_is_timing_node(fx.reg("q1")));
    EXPECT_TRUE(rtm_is_timing_node(fx.node("a")));
    EXPECT_FALSE(rtm_is_timing_node(fx.node("n1~COMBOUT")));
    EXPECT_FALSE(rtm_is_timing_node(nullptr));
    // A generated clock on a LUT output makes it a clock source.
    TDB_NODE *lut = fx.node("n2~COMBOUT");
    ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command("create_clock -name gclk -period 4 [get_pins n2~COMBOUT]\n"), 0);
    ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    ASSERT_TRUE(STA_TDC_CLOCK_INTERFACE::has_a_clock(lut));
    EXPECT_TRUE(rtm_is_timing_node(lut));
    RTM_CFG::RTM_TREAT_ALL_CLOCK_SOURCES_AS_TIMING_NODES.set_value(false);
    EXPECT_FALSE(rtm_is_timing_node(lut));
}

// With the cross-check on, a decision that differs between an engine edge and its host edge is
// an internal error, except on an edge the engine added.
TEST(SkipEdges, CrossCheckReportsMismatches)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(true);
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    fx.make_sides();
    TDB_EDGE *added = fx.add_edge(fx.reg("q2"), fx.node("z~DATAA"), TDB_EDGE_FLAG_ADDED_TPD);
    fx.engine.initialize();
    TDB_EDGE *untimed = edge(fx, fx.node("a~O"), fx.node("n1~DATAA"));
    const RTM_EDGE *re = fx.rtm->get_rtm_edge_of_tdb_edge(untimed->get_id());
    EXPECT_TRUE(fx.engine.skip->skip_rtm_edge(re, true, true, true, false));
    // The host edge gets a slack that the engine marks never saw.
    untimed->set_wc_slack(100);
    msg_set_debug_capture(true);
    try {
        bool v = false;
        fx.engine.skip->skip_rtm_edge(re, true, true, true, false, &v);
        FAIL() << "no mismatch reported";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "skip mismatch");
    }
    std::string line;
    for (const MSG_DEBUG_LINE &l : msg_get_debug_lines())
        if (l.text.rfind("skip mismatch", 0) == 0)
            line = l.text;
    msg_set_debug_capture(false);
    EXPECT_EQ(line, "skip mismatch: rtm Y vs tdb N, vlat Y vs N, dead ? vs ?,  on edge " + std::to_string(re->get_id()) +
                        ": a~O => n1~DATAA "
                    "(wc_slack_check=Y check_non_retimable=Y extended_cut_check=Y not_in_dual_graph_check=N "
                    "is_variable_latency=not-null is_deadend=null)");
    EXPECT_THROW(fx.engine.skip->skip_tdb_edge(untimed, true, true, true, false), MSG_INTERNAL_ERROR_EXCEPTION);
    // Not asked: outputs of the other side do not matter, only asked ones.
    added->set_wc_slack(100);
    const RTM_EDGE *rae = fx.rtm->get_rtm_edge_of_tdb_edge(added->get_id());
    ASSERT_NE(rae, nullptr);
    ASSERT_TRUE(rae->is_added_tpd());
    bool v = false;
    EXPECT_TRUE(fx.engine.skip->skip_rtm_edge(rae, true, false, false, false, &v));
    EXPECT_TRUE(v);
    EXPECT_FALSE(fx.engine.skip->skip_tdb_edge(added, true, false, false, false, &v));
    EXPECT_FALSE(v);
    // Without the cross-check each side answers for itself.
    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(false);
    EXPECT_TRUE(fx.engine.skip->skip_rtm_edge(re, true, true, true, false));
    EXPECT_FALSE(fx.engine.skip->skip_tdb_edge(untimed, true, true, true, false));
}
