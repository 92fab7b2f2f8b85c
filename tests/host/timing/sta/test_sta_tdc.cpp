// Timing-constraint services: clock utility, clock queries, synchronizers, accessories.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <tbb/parallel_for.h>

#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "tests/host/timing/sta/sta_test_design.h"

using namespace sta_test;

namespace {

// Exercises the queries that constraint code asks about clocks, the clock network, synchronizer
// registers and the Tcl and script accessories. Each test resets the shared timing state, builds a
// small netlist through BUILDER and, where clocks matter, applies SDC text before it asks
// anything. The order matters, because the constraints and the timer are reached through global
// accessors. Expected values are either added up by hand from edge delays or obtained by a second,
// independent route to the same answer.
TEST(StaTdc, ClockUtilityAndClockQueries)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_two_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    TDC_CLOCK_UTIL *cu = tdc_get_clock_util();
    EXPECT_EQ(cu->get_clock_list(), (std::vector<int>{0, 1}));
    EXPECT_EQ(cu->get_clock_name(1), "B");
    EXPECT_EQ(cu->get_clock_period(0), 10000);
    EXPECT_EQ(cu->get_clock_setup_requirement(1), 8000);
    std::vector<int> ids;
    cu->get_clocks_of_node(b.get("rb1"), ids);
    EXPECT_EQ(ids, std::vector<int>{1});
    // ids still holds {1} from the query before, so expecting exactly {0} also shows that the call
    // replaces the contents of the vector instead of appending.
    cu->get_clocks_of_node(b.get("clk_a"), ids);
    EXPECT_EQ(ids, std::vector<int>{0});
    cu->get_clocks_of_node(b.get("g2"), ids);
    EXPECT_TRUE(ids.empty());
    // Insertion delay of ra2 in the current (slow) corner: clk_a -> bufa -> ra2.
    EXPECT_EQ(cu->get_max_clock_delay(b.get("ra2"), 0), 300 + 180);
    // The earliest arrival uses the minimum delays along the same path: 250 + 150 = 400 ps,
    // against 480 ps for the latest.
    EXPECT_EQ(cu->get_min_clock_delay(b.get("ra2"), 0), 250 + 150);
    // Clock 1 does not reach ra2, and the answer is the illegal marker, since a 0 would read as a
    // real delay.
    EXPECT_EQ(cu->get_max_clock_delay(b.get("ra2"), 1), TDB_ILLEGAL_DELAY);
    // rbn is clocked through an inverter: its rising edge is B's falling edge, which rises at the
    // inverter's output (150 ps) and reaches rbn rising (60 ps).
    EXPECT_EQ(cu->get_max_clock_delay(b.get("rbn"), 1), 150 + 60);

    std::vector<int> clocks;
    EXPECT_TRUE(STA_TDC_CLOCK_INTERFACE::has_a_clock(b.get("clk_b"), &clocks));
    EXPECT_EQ(clocks, std::vector<int>{1});
    // has_a_clock answers for nodes on which a clock is created, so a register gives false, even
    // though get_clocks_of_node lists a clock for a register such as rb1.
    EXPECT_FALSE(STA_TDC_CLOCK_INTERFACE::has_a_clock(b.get("ra1")));
    EXPECT_TRUE(sta_is_node_in_clock_network(b.get("bufa")));
    EXPECT_TRUE(sta_is_node_in_clock_network(b.get("invb")));
    EXPECT_FALSE(sta_is_node_in_clock_network(b.get("g2")));
    EXPECT_FALSE(sta_get_db_mgr()->is_ok_to_modify(b.get("bufb")));
    EXPECT_TRUE(sta_get_db_mgr()->is_ok_to_modify(b.get("g3")));
    EXPECT_EQ(sta_get_current_tdb_corner(), b.c0);
}

TEST(StaTdc, ClockSourceQueriesFollowConstraintsOnEveryThread)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_two_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    // Every node, asked on many threads (the marks each thread keeps) and with the clock list
    // (straight from the result).
    auto answers = [&] {
        // Each task writes only the element of its own id, so the threads need no lock. The fill
        // of -1 matches neither false nor true, so an id left out would show up in the comparison
        // with slow. Both loops rely on the ids running from 0 without gaps.
        std::vector<int> fast(static_cast<size_t>(b.nl->get_num_live_nodes()), -1);
        tbb::parallel_for(0, b.nl->get_num_live_nodes(), [&](int id) {
            // Asking again lets the later rounds be answered from the marks the thread set up in
            // the first, and the last answer is the one compared.
            for (int round = 0; round < 3; ++round)
                fast[static_cast<size_t>(id)] = STA_TDC_CLOCK_INTERFACE::has_a_clock(b.nl->get_node(id));
        });
        std::vector<int> slow;
        std::vector<int> clocks;
        for (int id = 0; id < b.nl->get_num_live_nodes(); ++id)
            slow.push_back(STA_TDC_CLOCK_INTERFACE::has_a_clock(b.nl->get_node(id), &clocks));
        EXPECT_EQ(fast, slow);
        return fast;
    };
    const std::vector<int> two = answers();
    EXPECT_EQ(std::count(two.begin(), two.end(), 1), 2);
    EXPECT_EQ(two[static_cast<size_t>(b.get("clk_b")->get_id())], 1);
    // A third clock on a data input, then none at all: the answers follow the constraints.
    ASSERT_EQ(apply_sdc("create_clock -name C -period 5 [get_ports in1]"), 0);
    const std::vector<int> three = answers();
    EXPECT_EQ(three[static_cast<size_t>(b.get("in1")->get_id())], 1);
    // Three rather than one: apply_sdc adds to the constraints already in place, so the first two
    // clocks remain beside C.
    EXPECT_EQ(std::count(three.begin(), three.end(), 1), 3);
    // Clearing goes straight to the constraint object without a new SDC script, and the marks kept
    // by each thread must still be dropped.
    tdc_get_constraints().clear();
    const std::vector<int> none = answers();
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
    reset_timing_state();
}

// After edits the clock-network question is answered from the analysis it last ran while no edit
// since can have changed the network, and from a new analysis once one may have: every answer is
// that of a fresh analysis of the netlist as it stands.
TEST(StaTdc, ClockNetworkAfterEditsAnalysesAgainOnlyWhenTheNetworkMayChange)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_two_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    STA_TIMER *timer = sta_get_db_mgr()->get_timer();
    auto answers_as_fresh = [&] {
        std::string error;
        // This analysis runs beside the timer and does not raise its analysis_count, otherwise the
        // steps that expect a difference of 0 could not pass.
        auto fresh = sta_run_analysis(*b.nl, tdc_get_constraints(), sta_get_db_mgr()->analysis_corners(), error);
        ASSERT_TRUE(fresh) << error;
        const std::vector<uint8_t> *marks = nullptr;
        // Takes the marks of the first result with a non-negative corner_index; they are indexed
        // by node id.
        for (const STA_CORNER_RESULT &c : fresh->corners)
            if (c.corner_index >= 0 && !marks)
                marks = &c.in_clock_network;
        ASSERT_NE(marks, nullptr);
        std::string name;
        for (int id = 0; id < b.nl->get_node_count(); ++id)
            if (const TDB_NODE *n = b.nl->get_live_node(id)) {
                n->get_string_name(b.nl, name);
                EXPECT_EQ(sta_is_node_in_clock_network(n), (*marks)[static_cast<size_t>(id)] != 0) << name;
            }
    };
    auto edge = [&](const char *s, const char *t) { return b.get(s)->fanout_edges_find_edge_with_destination(b.get(t)); };
    // Gives the timer an analysis to answer from before the first edit, so that the first step
    // counts only what its own edit causes.
    answers_as_fresh();
    struct STEP
    {
        const char *what;
        std::function<void()> edit;
        bool network; // the edit may change the clock network
    };
    // The steps run in order on one netlist and build on each other: x3 hangs from the x2 of the
    // fourth step, and the sixth adds an edge to the x1 of the first.
    const STEP steps[] = {
        {"a node and data edges", [&] { b.comb("x1"), b.data("g2", "x1", 100, 80), b.data("x1", "ra3", 100, 80); },
         false},
        {"a data edge deleted", [&] { b.nl->delete_edge(edge("g3", "g6")); }, false},
        {"a data edge moved to another source", [&] { edge("g7", "rb2")->swap_src_node(b.get("g5")); }, false},
        {"an edge from a clock buffer", [&] { b.comb("x2"), b.data("bufa", "x2", 100, 80); }, true},
        {"an edge from the node it put on the network", [&] { b.comb("x3"), b.data("x2", "x3", 100, 80); }, true},
        {"a data edge after those", [&] { b.data("g4", "x1", 100, 80); }, false},
        {"a clock edge deleted", [&] { b.nl->delete_edge(edge("clk_b", "invb")); }, true},
    };
    for (const STEP &step : steps) {
        SCOPED_TRACE(step.what);
        const uint64_t before = timer->analysis_count();
        step.edit();
        answers_as_fresh();
        // A whole sweep of queries after one edit may cost one analysis at most, so the answers
        // after the first must come from the stored result.
        EXPECT_EQ(timer->analysis_count() - before, step.network ? 1u : 0u);
    }
}

// The chain grows through direct register-to-register connections on one clock. Register rb shares
// clk_b with s1 to s3 but is fed through g, so it is not reported.
TEST(StaTdc, SynchronizerChainsAcrossClocks)
{
    reset_timing_state();
    BUILDER b;
    for (auto n : {"clk_a", "clk_b"})
        b.port(n);
    for (auto n : {"ra", "s1", "s2", "s3", "rb"})
        b.reg(n);
    b.comb("g");
    b.clock("clk_a", "ra", 10, 10);
    for (auto n : {"s1", "s2", "s3", "rb"})
        b.clock("clk_b", n, 10, 10);
    b.data("ra", "s1", 100, 100); // straight from the other clock: the first of a chain
    b.data("s1", "s2", 100, 100);
    b.data("s2", "s3", 100, 100);
    b.data("s3", "g", 100, 100); // ends at logic
    b.data("g", "rb", 100, 100);
    ASSERT_EQ(apply_sdc("create_clock -name a -period 3 [get_ports clk_a]\n"
                        "create_clock -name b -period 4 [get_ports clk_b]\n"),
              0);
    // The unique_ptr takes ownership of the returned vector and frees it at the end of the test.
    std::unique_ptr<std::vector<TDC_SYNCHRONIZER_RECORD>> recs(tdc_get_accessories()->get_synchronizer_registers(1));
    ASSERT_TRUE(recs);
    std::vector<std::pair<std::string, int>> got;
    for (auto &r : *recs)
        got.emplace_back(b.nl->get_node(r.node_id)->get_name(), r.is_first);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"s1", 1}, {"s2", 0}, {"s3", 0}}));
    // With nothing to report the result is a null pointer, not an empty vector, so callers have to
    // test it before use.
    EXPECT_EQ(tdc_get_accessories()->get_synchronizer_registers(2), nullptr);
}

TEST(StaTdc, AccessoriesAndTaintManager)
{
    reset_timing_state();
    BUILDER b;
    build_two_clock(b);
    TDC_ACCESSORIES *acc = tdc_get_accessories();
    EXPECT_EQ(acc->get_tdb_netlist(), b.nl);
    EXPECT_TRUE(acc->is_timing_driven());
    EXPECT_TRUE(acc->setup_atom_modification(nullptr, nullptr, TDC_AMM_PARAMS{}, 0, true));
    std::string result;
    EXPECT_EQ(acc->evaluate_tcl_command("expr {6 * 7}", &result), 0);
    EXPECT_EQ(result, "42");
    // A Tcl error comes back as status 1, where success gives 0, and does not throw.
    EXPECT_EQ(acc->evaluate_tcl_command("no_such_command", &result), 1);
    EXPECT_TRUE(acc->run_post_analysis_script("no_such_script.tcl")) << "a missing script is nothing to run";
    TDC_ATOM_NETLIST_TAINT_MANAGER *t = tdc_get_atom_netlist_taint_manager();
    EXPECT_FALSE(t->is_atom_netlist_modified());
    t->indicate_that_atom_netlist_is_modified();
    EXPECT_TRUE(t->is_atom_netlist_modified());
}

} // namespace
