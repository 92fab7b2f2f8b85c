// Registers that merge into one must be clocked alike. On fitted designs: registers of two clocks,
// or of one clock on opposite edges, that a forward move would merge make the resolution answer
// RETRY with a bound that keeps the node to what was moved, and the next solve resolves; a merge
// that undoes an earlier move asks for a restart from scratch instead; registers of another clock
// polarity met on the unit's own loop are refused the same way; the early retimer's check of all
// slots; the clock-source register search.
#include <gtest/gtest.h>

#include <string>

#include "resolution/rtm_resolution_internal.h"
#include "tests/engine/resolution/resolution_run.h"

using resolution_test::RESOLVED;
using resolution_test::RUN;

namespace {

// r1 and r2 meet in an AND whose output is r3; clk2 clocks r2 (and its input stage), on the rising
// edge of c2 or, with "fe c1", on the falling edge of c1.
std::string merge_design(const std::string &clk2)
{
    return ".model merge\n.inputs c1 c2 a b\n.outputs y\n"
           ".latch a ra re c1 0\n.latch b rb " + clk2 + " 0\n"
           ".names ra x1\n1 1\n.latch x1 r1 re c1 0\n"
           ".names rb x2\n1 1\n.latch x2 r2 " + clk2 + " 0\n"
           ".names r1 r2 n\n11 1\n.latch n r3 re c1 0\n"
           ".names r3 x3\n1 1\n.latch x3 r4 re c1 0\n"
           ".names r4 y\n1 1\n.end\n";
}
const char *s_two_clock_sdc = "create_clock -name c1 -period 2 [get_ports c1]\n"
                              "create_clock -name c2 -period 3 [get_ports c2]\n";

// The BOUNDED constraint r(node) <= w, when the constraint graph has it.
bool has_upper_bound(RUN &run, RDG_NODE_ID node, int32_t w)
{
    return run.cg().find_edge(static_cast<uint32_t>(run.graph().get_host_node_id()), static_cast<uint32_t>(node),
                              RBF_EDGE::BOUNDED, w, RBF_EDGE::ALL_CLOCK_TRANSFERS) != nullptr;
}
bool has_lower_bound(RUN &run, RDG_NODE_ID node, int32_t w)
{
    return run.cg().find_edge(static_cast<uint32_t>(node), static_cast<uint32_t>(run.graph().get_host_node_id()),
                              RBF_EDGE::BOUNDED, -w, RBF_EDGE::ALL_CLOCK_TRANSFERS) != nullptr;
}

class ResolutionCompat : public resolution_test::RESOLUTION_LOG_TEST
{
protected:
    ResolutionCompat() : RESOLUTION_LOG_TEST(true) {}
    // The AND's node, pushed forward: the resolution that merges r1 and r2 answers RETRY with the
    // bound r(node) <= 0, and the solve after it resolves with the node in place.
    void expect_merge_refused(RUN &run, const char *what)
    {
        const RDG_EDGE_ID r1 = run.edge_of_register("r1");
        ASSERT_NE(r1, RDG_INVALID_EDGE_ID);
        const RDG_NODE_ID node = run.graph().get_edge(r1).get_dst_node_id();
        ASSERT_NE(run.push_node(node, 1), nullptr);
        int results[3] = {0, 0, 0};
        const int rounds = run.resolve_until_success([&](const RESOLVED &r) {
            ++results[r.result.status];
            if (r.result.status == RTM_RESOLUTION_SUCCESS) {
                EXPECT_EQ(r.applied[static_cast<size_t>(node)], 0);
            }
        });
        EXPECT_EQ(rounds, 2);
        EXPECT_EQ(results[RTM_RESOLUTION_RETRY], 1);
        EXPECT_EQ(results[RTM_RESOLUTION_RETRY_FROM_SCRATCH], 0);
        EXPECT_TRUE(has_upper_bound(run, node, 0));
        const std::string text = log();
        EXPECT_NE(text.find(std::string("don't have the same ") + what + " so we can't merge"), std::string::npos)
            << text;
        EXPECT_NE(text.find("regs are incompatible: added a constraint to enforce r(" + std::to_string(node) + ") <= 0"),
                  std::string::npos);
    }
};

} // namespace

TEST_F(ResolutionCompat, RegistersOfTwoClocksDoNotMerge)
{
    RUN run;
    ASSERT_TRUE(run.build(merge_design("re c2"), s_two_clock_sdc));
    expect_merge_refused(run, "clock");
}

TEST_F(ResolutionCompat, RegistersOnOppositeClockEdgesDoNotMerge)
{
    RUN run;
    ASSERT_TRUE(run.build(merge_design("fe c1"), s_two_clock_sdc));
    const RDG_EDGE_ID r1 = run.edge_of_register("r1"), r2 = run.edge_of_register("r2");
    ASSERT_TRUE(r1 != RDG_INVALID_EDGE_ID && r2 != RDG_INVALID_EDGE_ID);
    EXPECT_EQ(run.resolution().get_register_clock_unateness(r1), 0);
    EXPECT_EQ(run.resolution().get_register_clock_unateness(r2), 1);
    expect_merge_refused(run, "unateness");
}

// A merge that would take back registers an earlier resolution moved the other way: the solution
// is resolved again over the netlist as it was (restart from scratch), without a new bound.
TEST_F(ResolutionCompat, MergeUndoingAnEarlierMoveRestartsFromScratch)
{
    RUN run;
    ASSERT_TRUE(run.build(merge_design("re c2"), s_two_clock_sdc));
    const RDG_NODE_ID node = run.graph().get_edge(run.edge_of_register("r1")).get_dst_node_id();
    // First r3's register moves back across the AND onto r1's and r2's edges.
    ASSERT_NE(run.push_node(node, -1), nullptr);
    ASSERT_EQ(run.resolve_until_success([](const RESOLVED &) {}), 1);
    ASSERT_EQ(run.cumulative()[static_cast<size_t>(node)], -1);
    run.drop_pushes();
    // Then forward again: the registers now on r1's and r2's edges would merge.
    ASSERT_NE(run.push_node(node, 1), nullptr);
    std::vector<int32_t> statuses;
    ASSERT_EQ(run.resolve_until_success([&](const RESOLVED &r) { statuses.push_back(r.result.status); }), 1);
    EXPECT_EQ(statuses, (std::vector<int32_t>{RTM_RESOLUTION_RETRY_FROM_SCRATCH, RTM_RESOLUTION_SUCCESS}));
    EXPECT_EQ(run.cumulative()[static_cast<size_t>(node)], 0);
    EXPECT_FALSE(has_upper_bound(run, node, 0) || has_upper_bound(run, node, 1));
    EXPECT_NE(log().find("Need to restart from scratch (reg incompatibility)"), std::string::npos);
}

// A register of the other clock edge on the node's own loop (r2 feeds the AND that drives r2):
// moving r1's register forward across the AND would merge it with r2's. The move is refused with
// a bound and RETRY, like any merge of incompatible registers (it used to be reported as an
// internal error and merged anyway).
TEST_F(ResolutionCompat, OppositeEdgeRegisterOnTheLoopIsRefused)
{
    RUN run;
    ASSERT_TRUE(run.build(".model loop\n.inputs clk a\n.outputs y\n"
                          ".latch a ra re clk 0\n.names ra x1\n1 1\n.latch x1 r1 re clk 0\n"
                          ".names r1 r2 n\n10 1\n01 1\n.latch n r2 fe clk 0\n"
                          ".names n x3\n1 1\n.latch x3 r3 re clk 0\n"
                          ".names r3 x4\n1 1\n.latch x4 r4 re clk 0\n.names r4 y\n1 1\n.end\n"));
    const RDG_EDGE_ID loop = run.edge_of_register("r2");
    ASSERT_NE(loop, RDG_INVALID_EDGE_ID);
    const RDG_EDGE &e = run.graph().get_edge(loop);
    ASSERT_EQ(e.get_src_node_id(), e.get_dst_node_id()) << "r2 sits on a self loop";
    const RDG_NODE_ID node = e.get_src_node_id();
    ASSERT_NE(run.push_node(node, 1), nullptr);
    int results[3] = {0, 0, 0};
    const int rounds = run.resolve_until_success([&](const RESOLVED &r) { ++results[r.result.status]; });
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(results[RTM_RESOLUTION_RETRY], 1);
    EXPECT_TRUE(has_upper_bound(run, node, 0));
    const std::string text = log();
    EXPECT_NE(text.find("unateness mismatch at node " + std::to_string(node)), std::string::npos) << text;
}

// The early retimer checks every slot once the walk is done: a backward move that leaves registers
// of two clocks in one slot answers RETRY and bounds the moved node.
TEST_F(ResolutionCompat, EarlyRetimerRefusesSlotsWithRegistersOfTwoClocks)
{
    RUN run;
    ASSERT_TRUE(run.build(merge_design("re c2"), s_two_clock_sdc));
    run.fs->m_is_in_early_rtm = true;
    const RDG_NODE_ID node = run.graph().get_edge(run.edge_of_register("r1")).get_dst_node_id();
    ASSERT_NE(run.push_node(node, -1), nullptr);
    RTM_RETIMING_SOLUTION s(run.graph());
    ASSERT_TRUE(run.solve(s));
    ASSERT_EQ(s[static_cast<size_t>(node)], -1);
    const RESOLVED r = run.resolve(s, false);
    EXPECT_EQ(r.result.status, RTM_RESOLUTION_RETRY);
    EXPECT_TRUE(has_lower_bound(run, node, 0));
    EXPECT_NE(log().find("multiple incompatible registers in slot"), std::string::npos);
    run.fs->m_is_in_early_rtm = false;
}

// The clock-source register search: from a LUT output the first register downstream; a register
// whose clock is not global is passed over.
TEST_F(ResolutionCompat, ClockSourceSearchFindsTheNextRegisterWithAGlobalClock)
{
    RUN run;
    ASSERT_TRUE(run.build(merge_design("re c2"), s_two_clock_sdc));
    const RTM_RNL_NETLIST &view = *run.fs->rnl_netlist();
    TDB_NODE *and_out = nullptr;
    for (int id = 0; id < run.d.tdb->get_node_count() && !and_out; ++id) {
        TDB_NODE *n = run.d.tdb->get_live_node(id);
        if (n && n->get_oterm() && n->get_oterm()->get_net_name() == "n")
            and_out = n;
    }
    ASSERT_NE(and_out, nullptr);
    RNL_NODE found = resolution_walk_with_visited_set(RNL_NODE::of(and_out), view, run.fs->m_skip.get(), run.mgr(),
                                                      false, &run.resolution(), run.fs.get());
    ASSERT_FALSE(found.is_null());
    EXPECT_EQ(rnl_node_name(found, view).find("r3"), 0u) << rnl_node_name(found, view);

    // With the clocks of every register off the clock network, nothing qualifies.
    for (CDB_ATOM_NODE *a : run.d.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff())
            a->get_input_term_by_type(DB_IPORT_CLK)->set_global(false);
    found = resolution_walk_with_visited_set(RNL_NODE::of(and_out), view, run.fs->m_skip.get(), run.mgr(), false,
                                             &run.resolution(), run.fs.get());
    EXPECT_TRUE(found.is_null());
    EXPECT_NE(log().find("is not global; skipping"), std::string::npos);
}
