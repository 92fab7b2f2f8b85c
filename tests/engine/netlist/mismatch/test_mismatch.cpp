// Mismatch search and repair on a fitted design whose atom or timing netlist was edited by hand:
// each disagreement is found with its kind and repaired with the ties and don't-touches the
// repair rules give; a consistent design finds nothing.
#include <gtest/gtest.h>

#include <fstream>

#include <cstdlib>

#include <map>
#include <set>

#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "tests/engine/netlist/mismatch/mismatch_fixture.h"
#include "tests/support/debug_log.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace {

// Puts every option back.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

int total_warnings()
{
    int n = 0;
    for (int k = 0; k < RTM_MISMATCH_WARN_COUNT; ++k)
        n += rtm_mismatch_warning_count(static_cast<RTM_MISMATCH_WARNING>(k));
    return n;
}

std::vector<RDG_NODE_ID> dt_nodes(const RTM_DONT_TOUCH_MGR &dt)
{
    std::vector<RDG_NODE_ID> ids;
    dt.get_dont_touch_rdg_node_ids(ids);
    return ids;
}

} // namespace

TEST(Mismatch, ConsistentDesignFindsNothing)
{
    mm_test::FIXTURE f;
    f.build();
    f.finish();
    EXPECT_TRUE(f.mismatches().empty());
    find_and_fix_mismatches(f.ctx);
    EXPECT_TRUE(f.cg.empty());
    EXPECT_TRUE(dt_nodes(*f.dt).empty());
    EXPECT_EQ(total_warnings(), 0);
    EXPECT_EQ(f.cg.inserts, 1); // the parallel pass inserted its (empty) queue once
}

// The LUT n2 is re-driven by the LUT n1 in the atom netlist only (a pad source would be no real
// connection): its input has no path back to n1's output, and two LUTs that both drive something
// may not be tied, so both ends become constant don't-touch with a warning.
TEST(Mismatch, AtomEditUnknownToTimingNetlistPinsBothEnds)
{
    mm_test::FIXTURE f;
    f.build();
    CDB_ATOM_ITERM *t = f.atom("n2")->get_input_term_by_type(DB_IPORT_DATAA);
    ASSERT_NE(t, nullptr);
    mm_test::FIXTURE::redrive(t, f.oterm("n1"));
    f.finish();
    const auto found = f.mismatches();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], t);
    const RDG_NODE_ID ri = f.rdg_of_iterm(t), ro = f.rdg_of_oterm(f.oterm("n1"));
    ASSERT_NE(ri, -1);
    ASSERT_NE(ro, -1);
    find_and_fix_mismatches(f.ctx);
    EXPECT_TRUE(f.cg.ties.empty());
    EXPECT_EQ(f.cg.pinned_nodes, (std::vector<RDG_NODE_ID>{std::min(ri, ro), std::max(ri, ro)}));
    EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_PATH), 1);
    EXPECT_EQ(total_warnings(), 1);
}

// Register q2 is re-driven straight by register q1 in the atom netlist only: two registers may
// not be tied, so both ends become constant don't-touch (reason 34) with a warning.
TEST(Mismatch, RegisterToRegisterEditMarksBothEndsDontTouch)
{
    for (bool report_only : {false, true}) {
        SCOPED_TRACE(report_only);
        OPTION_GUARD guard;
        RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_REPORT_ONLY.set_value(report_only);
        mm_test::FIXTURE f;
        const int before = rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_PATH);
        f.build();
        CDB_ATOM_ITERM *t = f.atom("q2")->get_input_term_by_type(DB_IPORT_D);
        ASSERT_NE(t, nullptr);
        mm_test::FIXTURE::redrive(t, f.oterm("q1"));
        f.finish();
        ASSERT_EQ(f.mismatches().size(), 1u);
        const RDG_NODE_ID ri = f.rdg_of_iterm(t), ro = f.rdg_of_oterm(f.oterm("q1"));
        ASSERT_NE(ri, -1);
        ASSERT_NE(ro, -1);
        find_and_fix_mismatches(f.ctx);
        EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_PATH), before + 1);
        if (report_only) {
            EXPECT_TRUE(f.cg.empty());
            EXPECT_TRUE(dt_nodes(*f.dt).empty());
            continue;
        }
        EXPECT_TRUE(f.cg.ties.empty());
        std::vector<RDG_NODE_ID> expected{ri, ro};
        std::sort(expected.begin(), expected.end());
        std::vector<RDG_NODE_ID> pinned = f.cg.pinned_nodes;
        std::sort(pinned.begin(), pinned.end());
        EXPECT_EQ(pinned, expected);
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(dt_nodes(*f.dt), expected);
        RTM_DONT_TOUCH entry;
        ASSERT_TRUE(f.dt->get_rdg_node_dont_touch(ri, entry));
        EXPECT_TRUE(entry.m_types.test(34));
    }
}

// Adds register qx to the atom netlist only, between q1 and LUT n2's first input, and finishes the
// fixture; returns that input.
static CDB_ATOM_ITERM *add_register_unknown_to_timing(mm_test::FIXTURE &f)
{
    CDB_ATOM_NODE *qx = f.atoms()->create_atom(CDB_ATOM_TYPE::FF, "qx");
    CDB_ATOM_ITERM *d = qx->create_iterm(DB_IPORT_D);
    CDB_ATOM_ITERM *clk = qx->create_iterm(DB_IPORT_CLK);
    CDB_ATOM_OTERM *q = qx->create_oterm(DB_OPORT_REG_OUT);
    EXPECT_TRUE(f.oterm("q1")->insert_fanout(d));
    EXPECT_TRUE(f.oterm("clk")->insert_fanout(clk));
    CDB_ATOM_ITERM *t = f.atom("n2")->get_input_term_by_type(DB_IPORT_DATAA);
    mm_test::FIXTURE::redrive(t, q);
    f.finish();
    return t;
}

// A register qx added to the atom netlist only, between q1 and the LUT n2: the LUT input has no
// matching output RDG node and is tied to the nearest RDG node of qx's fan-in cone (q1's side);
// qx's own data input has no RDG node, so q1's output RDG node is marked constant don't-touch.
TEST(Mismatch, RegisterMissingFromTimingNetlist)
{
    mm_test::FIXTURE f;
    f.build();
    CDB_ATOM_ITERM *t = add_register_unknown_to_timing(f);
    const auto found = f.mismatches();
    ASSERT_EQ(found.size(), 2u);
    const RDG_NODE_ID ri = f.rdg_of_iterm(t), r_q1 = f.rdg_of_oterm(f.oterm("q1"));
    ASSERT_NE(ri, -1);
    ASSERT_NE(r_q1, -1);
    find_and_fix_mismatches(f.ctx);
    EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_MATCHING_OTERM), 1);
    EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_MATCHING_ITERM), 1);
    ASSERT_EQ(f.cg.ties.size(), 1u);
    EXPECT_EQ(f.cg.ties[0].b, ri);
    EXPECT_EQ(f.cg.pinned_nodes, std::vector<RDG_NODE_ID>{r_q1});
    EXPECT_EQ(dt_nodes(*f.dt), std::vector<RDG_NODE_ID>{r_q1});
}

// The cell arcs of LUT n2's input are gone from the timing netlist: the input has no fan-out,
// which is reported and tied to the nearest source; with the tie-when-missing option off the
// input goes on to the matching rules, where a register may not be tied to a LUT: both ends
// become constant don't-touch.
TEST(Mismatch, InputWithoutFanoutIsTiedToNearestSource)
{
    for (bool tie_missing : {true, false}) {
        SCOPED_TRACE(tie_missing);
        OPTION_GUARD guard;
        RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_TIE_WHEN_MISSING.set_value(tie_missing);
        mm_test::FIXTURE f;
        const int before = rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_FANOUT);
        f.build();
        CDB_ATOM_ITERM *t = f.atom("n2")->get_input_term_by_type(DB_IPORT_DATAA);
        TDB_NODE *itn = f.fx.tdb->get_tdb_node_from_iterm(t);
        ASSERT_NE(itn, nullptr);
        while (!itn->fanout_edges_empty())
            f.fx.tdb->delete_edge(*itn->begin_fanout());
        f.finish();
        const auto found = f.mismatches();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], t);
        find_and_fix_mismatches(f.ctx);
        EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_FANOUT), before + 1);
        if (tie_missing) {
            EXPECT_EQ(f.cg.ties.size(), 1u);
            EXPECT_TRUE(f.cg.pinned_nodes.empty());
            EXPECT_TRUE(dt_nodes(*f.dt).empty());
        } else {
            EXPECT_TRUE(f.cg.ties.empty());
            EXPECT_EQ(f.cg.pinned_nodes.size(), 2u);
            EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_PATH), 1);
        }
    }
}

// A combinational node outside every emitter-accepter set is placed by the dual graph's nearest-slot
// search, depth first along its fan-out list: through the LUT m to q1's site, although q2's site
// hangs directly on the second fan-out edge (a walk that looks at all neighbours first ends there).
TEST(Mismatch, NodeOutsideEverySetUsesTheDepthFirstNearestSlot)
{
    mm_test::FIXTURE f;
    f.build();
    TDB_NETLIST &tdb = *f.fx.tdb;
    TDB_NODE *c = tdb.create_node("lonely_c", 0, TDB_STA_TYPE_BURIED);
    TDB_NODE *m = tdb.create_node("lonely_m", 0, TDB_STA_TYPE_BURIED);
    // Fan-out lists are kept newest first: c's list reads c -> m, then c -> q2 (data edges into
    // the registers).
    tdb.create_edge_internal(c, f.fx.reg("q2"), TDB_EDGE_FANIN_TYPE_SYNCH);
    tdb.create_edge_internal(c, m, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    tdb.create_edge_internal(m, f.fx.reg("q1"), TDB_EDGE_FANIN_TYPE_SYNCH);
    f.finish();
    // Taken out of the node map: c and m stand for nodes no emitter-accepter set holds.
    for (TDB_NODE *x : {c, m})
        f.node_map[static_cast<size_t>(f.fx.host.view->get_rnl_node_of_tdb_node(x).get_id())] = -1;
    const RTM_HIPI_SLOT_MGR &mgr = *f.fx.host.mgr;
    auto slot_edge = [&](const char *q) {
        return f.graph->get_rdg_edge_id_of_slot_id(
            mgr.get_anchor_id_of_keeper(f.fx.host.view->get_rnl_node_of_tdb_node(f.fx.reg(q))));
    };
    const RDG_EDGE_ID e1 = slot_edge("q1");
    ASSERT_NE(e1, RDG_INVALID_EDGE_ID);
    ASSERT_NE(slot_edge("q2"), RDG_INVALID_EDGE_ID);
    RTM_RDG_NODE_TO_EDGE_MAP map;
    RTM_RDG_EDGE_SET seen;
    ASSERT_TRUE(find_rdg_node(f.ctx, c, RTM_MISMATCH_TERM_BURIED, map, seen));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, f.graph->get_edge(e1).get_src_node_id());
    EXPECT_EQ(map.begin()->second, e1);
    EXPECT_EQ(seen, RTM_RDG_EDGE_SET{e1});
}

TEST(Mismatch, NullNodesAreInternalErrors)
{
    mm_test::FIXTURE f;
    f.build();
    f.finish();
    TDB_NODE *n = f.fx.tdb->get_tdb_node_from_oterm(f.oterm("q1"));
    EXPECT_INTERNAL_ERROR([&] { tdb_path_exists(nullptr, n); }, "iterm_tdb_node");
    EXPECT_INTERNAL_ERROR([&] { tdb_path_exists(n, nullptr); }, "oterm_tdb_node");
    EXPECT_INTERNAL_ERROR([&] { iterm_reaches_oterm(f.ctx, nullptr, n); }, "iterm_tdb_node");
}

// The warnings reach the debug log with their texts; each kind prints ten times, then the limit
// line once, then nothing.
TEST(Mismatch, WarningTextsAndMessageLimit)
{
    vexel_test::open_debug_log();
    mm_test::FIXTURE f;
    f.build();
    CDB_ATOM_ITERM *t = f.atom("q2")->get_input_term_by_type(DB_IPORT_D);
    mm_test::FIXTURE::redrive(t, f.oterm("q1"));
    f.finish();
    for (int i = 0; i < 12; ++i)
        find_and_fix_mismatches(f.ctx);
    EXPECT_EQ(rtm_mismatch_warning_count(RTM_MISMATCH_WARN_NO_PATH), 12);
    const std::string log = vexel_test::debug_log_text();
    const std::string line = "WARNING: No path from iterm " + f.atom("q2")->get_string_hpath() + " [" +
                             dsym_enum_to_string(DB_IPORT_D) + "] back to oterm " +
                             f.atom("q1")->get_string_hpath() + " [" + dsym_enum_to_string(DB_OPORT_REG_OUT) +
                             "] or no fanout";
    size_t count = 0;
    for (size_t p = log.find(line); p != std::string::npos; p = log.find(line, p + 1))
        ++count;
    EXPECT_EQ(count, 10u) << log;
    size_t limits = 0;
    for (size_t p = log.find("WARNING: message limit (10) reached for rtm_tdb_atom_mismatch, ");
         p != std::string::npos; p = log.find("WARNING: message limit (10) reached", p + 1))
        ++limits;
    EXPECT_EQ(limits, 1u);
}

// The rules that allow tying an input to its source output, on atoms made for the purpose.
TEST(Mismatch, MayTieInputToSource)
{
    mm_test::FIXTURE f;
    f.build();
    CDB_ATOM_NETLIST *nl = f.atoms();
    auto lut = [&](const char *name) { return nl->create_atom(CDB_ATOM_TYPE::LCELL_COMB, name); };
    CDB_ATOM_NODE *l1 = lut("l1"), *l2 = lut("l2");
    CDB_ATOM_OTERM *cout = l1->create_oterm(DB_OPORT_CARRY_OUT);
    CDB_ATOM_OTERM *comb = l1->create_oterm(DB_OPORT_COMB_OUT);
    CDB_ATOM_ITERM *cin = l2->create_iterm(DB_IPORT_CARRY_IN);
    CDB_ATOM_ITERM *da = l2->create_iterm(DB_IPORT_DATAA);
    ASSERT_TRUE(cout->insert_fanout(cin));
    ASSERT_TRUE(comb->insert_fanout(da));
    // Carry-out to carry-in: always.
    EXPECT_TRUE(may_tie_iterm_to_oterm(cin, cout));
    // LUT to LUT: only while the input's LUT drives nothing.
    EXPECT_TRUE(may_tie_iterm_to_oterm(da, comb));
    CDB_ATOM_OTERM *l2_out = l2->create_oterm(DB_OPORT_COMB_OUT);
    ASSERT_TRUE(l2_out->insert_fanout(lut("l3")->create_iterm(DB_IPORT_DATAA)));
    EXPECT_FALSE(may_tie_iterm_to_oterm(da, comb));
    // A register fed by a register: never; a pad-driven input is no register pair: always.
    EXPECT_FALSE(may_tie_iterm_to_oterm(f.atom("q2")->get_input_term_by_type(DB_IPORT_D), f.oterm("q1")));
    EXPECT_TRUE(may_tie_iterm_to_oterm(f.atom("n1")->get_input_term_by_type(DB_IPORT_DATAA), f.oterm("a")));
    EXPECT_TRUE(is_expected_unmatched_pair(f.atom("n1")->get_input_term_by_type(DB_IPORT_DATAA), f.oterm("a")));
}

// A register's cell: its input RDG nodes are tied to its output RDG nodes, each pair once.
TEST(Mismatch, RegisterCellIsTiedTogether)
{
    mm_test::FIXTURE f;
    f.build();
    f.finish();
    CDB_ATOM_NODE *q1 = f.atom("q1");
    RTM_RDG_NODE_TO_EDGE_MAP in, buried, out;
    std::set<const CDB_ATOM_OTERM *> clocks;
    EXPECT_TRUE(find_all_rdg_nodes_in_cell(f.ctx, q1, in, buried, out, clocks));
    EXPECT_EQ(clocks, (std::set<const CDB_ATOM_OTERM *>{f.oterm("clk")}));
    tie_atom_together(f.ctx, q1);
    size_t expected = 0;
    const RTM_RDG_NODE_TO_EDGE_MAP *sets[3] = {&in, &buried, &out};
    std::vector<mm_test::RECORDER::TIE> want;
    for (int i = 0; i < 3; ++i) {
        int j = i + 1;
        while (j < 3 && sets[j]->empty())
            ++j;
        if (sets[i]->empty() || j == 3)
            continue;
        for (auto &[p, ep] : *sets[i])
            for (auto &[q, eq] : *sets[j])
                want.push_back({p, q, ep, eq});
    }
    std::map<int32_t, RDG_EDGE_ID> all = in;
    all.insert(buried.begin(), buried.end());
    all.insert(out.begin(), out.end());
    if (all.size() > 1)
        expected = want.size();
    ASSERT_EQ(f.cg.ties.size(), expected);
    for (size_t i = 0; i < want.size() && i < f.cg.ties.size(); ++i) {
        EXPECT_EQ(f.cg.ties[i].a, want[i].a);
        EXPECT_EQ(f.cg.ties[i].b, want[i].b);
    }
    EXPECT_TRUE(f.cg.pinned_nodes.empty());
}

// A register with a second clock input (in both netlists) from another source: with the default
// only buried slots are pinned, so none is and the soft warning names the register; without
// that restriction every slot of the cell is pinned with reason 21.
TEST(Mismatch, DualClockRegisterSlots)
{
    for (bool skip_non_buried : {true, false}) {
        SCOPED_TRACE(skip_non_buried);
        vexel_test::open_debug_log(); // reloads the options
        const bool saved = RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_DUAL_CLOCK_SKIP_NON_BURIED;
        RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_DUAL_CLOCK_SKIP_NON_BURIED.set_value(skip_non_buried);
        mm_test::FIXTURE f;
        f.build();
        CDB_ATOM_NODE *q1 = f.atom("q1");
        CDB_ATOM_ITERM *clk2 = q1->create_iterm(DB_IPORT_CLK, 1);
        ASSERT_TRUE(f.oterm("a")->insert_fanout(clk2));
        TDB_NODE *n = f.fx.tdb->create_node(clk2);
        f.fx.tdb->add_node_to_cell(f.fx.tdb->get_cell_from_atom_id(q1->get_id()), n, 0);
        f.finish();
        tie_atom_together(f.ctx, q1);
        std::vector<int> slots;
        f.dt->get_dont_touch_slot_ids(slots);
        if (skip_non_buried) {
            EXPECT_TRUE(f.cg.pinned_slots.empty());
            EXPECT_TRUE(slots.empty());
            EXPECT_NE(vexel_test::debug_log_text().find("Failed to find DT edge for dual-clock " + q1->get_string_hpath()),
                      std::string::npos);
        } else {
            ASSERT_FALSE(f.cg.pinned_slots.empty());
            std::vector<int> pinned(f.cg.pinned_slots.begin(), f.cg.pinned_slots.end());
            std::sort(pinned.begin(), pinned.end());
            EXPECT_EQ(slots, pinned);
            RTM_DONT_TOUCH entry;
            ASSERT_TRUE(f.dt->get_slot_dont_touch_by_id(pinned[0], entry));
            EXPECT_TRUE(entry.m_types.test(21));
        }
        RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_DUAL_CLOCK_SKIP_NON_BURIED.set_value(saved);
    }
}

// The serial pass (parallel loop switched off before first use) inserts directly, with the same
// repairs as the parallel pass of the other cases.
constexpr const char *k_serial_child_env = "VEXEL_MISMATCH_SERIAL_CHILD";

// The switch is read once per process, so the serial pass runs in a child that reads it off from
// its INI file.
TEST(Mismatch, SerialPassRepairsAlike)
{
    const auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << "rtm_parallel_find_and_fix_mismatches=off\n";
    const vexel_test::CHILD_RUN run = vexel_test::run_self(dir, k_serial_child_env, "MismatchSerialChild.Repairs");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(MismatchSerialChild, Repairs)
{
    if (std::getenv(k_serial_child_env) == nullptr)
        GTEST_SKIP() << "runs as the child of Mismatch.SerialPassRepairsAlike";
    ASSERT_FALSE(cfg_is_on("rtm_parallel_find_and_fix_mismatches", true));
    mm_test::FIXTURE f;
    f.build();
    CDB_ATOM_ITERM *t = f.atom("q2")->get_input_term_by_type(DB_IPORT_D);
    mm_test::FIXTURE::redrive(t, f.oterm("q1"));
    f.finish();
    const RDG_NODE_ID ri = f.rdg_of_iterm(t), ro = f.rdg_of_oterm(f.oterm("q1"));
    find_and_fix_mismatches(f.ctx);
    EXPECT_EQ(f.cg.inserts, 0);
    EXPECT_EQ(f.cg.pinned_nodes, (std::vector<RDG_NODE_ID>{ri, ro}));
    EXPECT_TRUE(f.cg.ties.empty());
}

// The repair through the run's constraint graph: the pinned node becomes two zero-weight
// don't-touch edges to the host node, a tie two zero-weight TIED edges, queued in the parallel pass
// and inserted afterwards.
TEST(Mismatch, RepairsLandInTheConstraintGraph)
{
    mm_test::FIXTURE f;
    f.build();
    CDB_ATOM_ITERM *t = add_register_unknown_to_timing(f);
    const RDG_NODE_ID ri = f.rdg_of_iterm(t), r_q1 = f.rdg_of_oterm(f.oterm("q1"));
    ASSERT_NE(ri, -1);
    ASSERT_NE(r_q1, -1);

    RTM_CONSTRAINT_GRAPH graph(*f.graph, f.dt.get());
    RTM_MISMATCH_GRAPH_CONSTRAINTS constraints(graph);
    f.ctx.constraint_graph = &constraints;
    find_and_fix_mismatches(f.ctx);

    // The same repairs the recorder sees in the other test, now as graph edges.
    f.ctx.constraint_graph = &f.cg;
    const uint32_t host = static_cast<uint32_t>(graph.get_host_node_id());
    EXPECT_NE(graph.find_edge_any_weight(host, static_cast<uint32_t>(r_q1), RBF_EDGE::DONT_TOUCH, RBF_EDGE::ALL_CLOCK_TRANSFERS),
              nullptr);
    EXPECT_NE(graph.find_edge_any_weight(static_cast<uint32_t>(r_q1), host, RBF_EDGE::DONT_TOUCH, RBF_EDGE::ALL_CLOCK_TRANSFERS),
              nullptr);
    int tied = 0;
    for (uint32_t id = 0; id < graph.get_num_edges(); ++id) {
        const RBF_EDGE *e = graph.get_edge(id);
        if (e && e->get_type() == RBF_EDGE::TIED) {
            ++tied;
            EXPECT_TRUE(e->m_src == static_cast<uint32_t>(ri) || e->m_dst == static_cast<uint32_t>(ri));
        }
    }
    // Here the input and the register share one dual-graph node, and a tie of a node to itself
    // adds nothing.
    EXPECT_EQ(tied, ri != r_q1 ? 2 : 0);
    EXPECT_EQ(graph.get_num_edges(), ri != r_q1 ? 4u : 2u);
}
