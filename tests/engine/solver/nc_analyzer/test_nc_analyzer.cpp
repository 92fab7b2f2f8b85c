// The negative-cycle analyzer on the constraint graph of a fitted register loop: the cycle that
// Bellman-Ford finds is turned back into the netlist path of its setup constraint (checked edge by
// edge against the host timing netlist), a constraint over the whole loop gives the loop closed on
// itself, the kinds and verdicts of the cycles, the texts, and the errors.
#include "tests/engine/solver/nc_analyzer/nc_fixture.h"

#include <numeric>
#include <string>
#include <vector>

#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_retiming_solution.h"
#include "tests/support/debug_log.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using namespace nc_test;

namespace {

// Each consecutive pair of entries is joined by a host timing edge, in timing order.
void expect_timing_path(const LENT_FLOW_STATE &lent, const RTM_NC_ENTRY_PATH &path)
{
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const TDB_NODE *a = lent.fs.m_rnl_netlist->get_tdb_node(path[i].m_rnl_node);
        const TDB_NODE *b = lent.fs.m_rnl_netlist->get_tdb_node(path[i + 1].m_rnl_node);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a->fanout_edges_find_edge_with_destination(b), nullptr) << "entry " << i;
    }
}

const std::vector<std::string> s_q2_to_q1 = {"q2~reg",      "q2~Q",     "n1~DATAA", "n1~COMBOUT",
                                             "n2~DATAA",    "n2~COMBOUT", "q1~D",   "q1~reg"};

class NcAnalyzer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is opened (afresh in this case's folder) before the fit, which writes to it too.
        rtm_dbg_close();
        vexel_test::open_debug_log();
        m_loop = std::make_unique<LOOP_DESIGN>();
        ASSERT_FALSE(m_loop->d.failed());
        ASSERT_GE(m_loop->q1, 0);
        ASSERT_GE(m_loop->q2, 0);
    }
    void TearDown() override { m_loop.reset(); }
    std::string names_of(const RTM_NC_ENTRY_PATH &path, const LENT_FLOW_STATE &lent) const
    {
        std::string s;
        for (const RTM_NC_PATH_ENTRY &e : path)
            s += lent.fs.m_rnl_netlist->get_tdb_node(e.m_rnl_node) ? m_loop->d.name(lent.fs.m_rnl_netlist->get_tdb_node(e.m_rnl_node)) + " " : "- ";
        return s;
    }
    vexel_test::RTM_OPTION_SNAPSHOT options;
    std::unique_ptr<LOOP_DESIGN> m_loop;
};

std::vector<std::string> split_names(const std::string &s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

} // namespace

// A failing setup path on each half of the loop: Bellman-Ford finds the tighter one as a cycle of
// its own (both registers are one dual-graph node apart, with no register site between them); the
// analyzer gives the path from q2 to q1 through the LUTs, and the kind is the limit of a path.
TEST_F(NcAnalyzer, CycleOfASetupConstraintIsItsTimingPath)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_CONSTRAINT_GRAPH &cg = *l.d.constraint_graph;
    cg.add_timing_constraint(l.q1, l.q2, false, RBF_EDGE::SETUP, RTM_SLACK(-500, 1), 0);
    cg.add_timing_constraint(l.q2, l.q1, false, RBF_EDGE::SETUP, RTM_SLACK(-400, 1), 0);
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    RTM_RETIMING_SOLUTION sol(*lent.fs.m_dual_graph);
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(*lent.fs.m_constraint_graph, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    ASSERT_FALSE(solver.solve(RTM_SLACK_VEC(1, RTM_SLACK(0, 1)), cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100,
                              SKIP_EDGE_DEFAULT()));
    ASSERT_EQ(cycles.size(), 1u);

    RTM_NC_ANALYZER a(&lent.fs);
    EXPECT_EQ(a.get_nc_type(), RTM_CHAIN::NOT_ANALYZED);
    RTM_NC_ENTRY_PATH_LIST paths;
    EXPECT_EQ(a.analyze_cycle(cycles[0], paths), RTM_CHAIN::PATH_LIMIT_TYPE);
    EXPECT_EQ(a.get_nc_type(), RTM_CHAIN::PATH_LIMIT_TYPE);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(split_names(names_of(paths[0], lent)), s_q2_to_q1);
    expect_timing_path(lent, paths[0]);
    const RBF_EDGE *setup = lent.fs.m_constraint_graph->get_edge(static_cast<int64_t>(cycles[0][0] & 0xffffffffu));
    EXPECT_EQ(paths[0].front().m_start_edge, setup);
    EXPECT_EQ(paths[0].back().m_end_edge, setup);
    for (const RTM_NC_PATH_ENTRY &e : paths[0]) {
        EXPECT_TRUE(e.m_is_long);
        EXPECT_FALSE(e.m_is_short || e.is_on_bwd_path() || e.m_is_extension);
        EXPECT_TRUE(e.m_is_critical);
    }
    EXPECT_TRUE(a.is_path_limit(cycles[0], paths[0]));

    // The verdict and the path lines, as the retime modes print them.
    a.print_cycle_report(cycles[0], paths);
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("Negative Cycle Summary:"), std::string::npos);
    EXPECT_NE(log.find("***This is the limit of a path (no available slots)***"), std::string::npos);
    const std::string first = a.describe_path_node(paths[0].front());
    EXPECT_EQ(first.rfind("LONG", 0), 0u) << first;
    for (const char *s : {"setup", "REG", "q2~reg"})
        EXPECT_NE(first.find(s), std::string::npos) << first;
}

// One constraint over the whole loop (from q2 around to q2, two register levels): its path is the
// loop, which closes on itself: an RTL loop.
TEST_F(NcAnalyzer, ConstraintOverTheWholeLoopClosesOnItself)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_CONSTRAINT_GRAPH &cg = *l.d.constraint_graph;
    // q2's dual-graph edge runs from the node of n1, n2 to the node of n3, n4; a path constraint
    // from q2's site around to itself runs from that edge's end to its start.
    int32_t q2_edge = -1;
    for (const RDG_EDGE &e : l.d.dual_graph->graph->get_edges())
        if (static_cast<int>(e.get_hipi_slot_id()) == l.q2)
            q2_edge = static_cast<int32_t>(e.get_id());
    ASSERT_GE(q2_edge, 0);
    const RDG_EDGE &q2e = l.d.dual_graph->graph->get_edge(q2_edge);
    // Two register levels (q1 on the way): weight 0. The cycle closes over q2's site with a count
    // constraint that asks for one register more than the site can give.
    RBF_EDGE *loop = cg.insert_edge_record(RBF_EDGE::make_setup(q2e.get_dst_node_id(), q2e.get_src_node_id(), 0,
                                                                RTM_SLACK(-300, 1), q2_edge, q2_edge, 0,
                                                                RBF_EDGE::SETUP));
    RBF_EDGE *count = cg.insert_edge_record(
        RBF_EDGE(q2e.get_src_node_id(), q2e.get_dst_node_id(), -1, q2_edge, -1, RBF_EDGE::BASIC));
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    RTM_NC_ANALYZER a(&lent.fs);
    const RTM_NEGATIVE_CYCLE cycle{static_cast<uint64_t>(count->get_id()), static_cast<uint64_t>(loop->get_id())};
    EXPECT_EQ(a.find_cycle_start_position(cycle), 0);
    RTM_CFG::RTM_NC_ANALYZER_VERBOSE.set_value(true);
    RTM_NC_ENTRY_PATH_LIST paths;
    EXPECT_EQ(a.analyze_cycle(cycle, paths), RTM_CHAIN::RTL_LOOP_TYPE);
    ASSERT_EQ(paths.size(), 1u);
    // The loop from q2's register through q1's and back, every register and LUT pin of it once
    // (q2's at both ends).
    const std::vector<std::string> whole{"q2~reg",     "q2~Q",   "n1~DATAA", "n1~COMBOUT", "n2~DATAA",
                                         "n2~COMBOUT", "q1~D",   "q1~reg",   "q1~Q",       "n3~DATAA",
                                         "n3~COMBOUT", "n4~DATAA", "n4~COMBOUT", "q2~D",     "q2~reg"};
    EXPECT_EQ(split_names(names_of(paths[0], lent)), whole);
    EXPECT_EQ(paths[0].front().m_start_edge, loop);
    EXPECT_EQ(paths[0].back().m_end_edge, loop);
    // The verbose trace shows the constraint being processed.
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("***** NC_ANALYZER: Processing RBF_EDGE (setup) *****"), std::string::npos);
    EXPECT_NE(log.find("Cycle path generation will start at position 0 (of 2)"), std::string::npos);
    expect_timing_path(lent, paths[0]);
    a.print_cycle_report(cycle, paths);
    EXPECT_NE(vexel_test::debug_log_text().find("***Break the following loop:***"), std::string::npos);
}

TEST_F(NcAnalyzer, EmptyExceptionOnlyAndUnsupportedCycles)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_CONSTRAINT_GRAPH &cg = *l.d.constraint_graph;
    const uint32_t n = static_cast<uint32_t>(l.d.dual_graph->graph->get_num_nodes());
    RBF_EDGE *x1 = cg.insert_edge_record(RBF_EDGE(1, 2, -1, -1, -1, RBF_EDGE::EXCEPTION));
    RBF_EDGE *x2 = cg.insert_edge_record(RBF_EDGE(2, 1, 0, -1, -1, RBF_EDGE::EXCEPTION));
    RBF_EDGE *off = cg.insert_edge_record(RBF_EDGE(1, n - 1, -2, 0, -1, RBF_EDGE::DISABLED));
    RBF_EDGE *basic = cg.insert_edge_record(RBF_EDGE(n - 1, 1, 0, 0, -1, RBF_EDGE::BASIC));
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    RTM_NC_ANALYZER a(&lent.fs);
    RTM_NC_ENTRY_PATH_LIST paths(3);
    // An empty cycle: kind None, the list emptied, the zero-length verdict.
    EXPECT_EQ(a.analyze_cycle({}, paths), RTM_CHAIN::NONE_TYPE);
    EXPECT_TRUE(paths.empty());
    a.print_cycle_report({}, paths);
    EXPECT_NE(vexel_test::debug_log_text().find("Zero-length negative cycle found"), std::string::npos);
    // Only exception edges: no edge may start the walk; reported, and the cycle has no chain
    // (kind None) in place of a walk from index -1.
    const RTM_NEGATIVE_CYCLE exceptions{static_cast<uint64_t>(x1->get_id()), static_cast<uint64_t>(x2->get_id())};
    EXPECT_EQ(a.find_cycle_start_position(exceptions), -1);
    EXPECT_EQ(a.generate_cycle_paths(exceptions, paths), RTM_CHAIN::NONE_TYPE);
    EXPECT_TRUE(paths.empty());
    // A disabled edge cannot be walked.
    const RTM_NEGATIVE_CYCLE disabled{static_cast<uint64_t>(off->get_id()), static_cast<uint64_t>(basic->get_id())};
    EXPECT_INTERNAL_ERROR([&] { a.generate_cycle_paths(disabled, paths); }, "I don't support that edge type...");
    // A verdict asked before any analysis.
    RTM_NC_ANALYZER fresh(&lent.fs);
    EXPECT_INTERNAL_ERROR([&] { fresh.print_cycle_report(disabled, paths); }, "negative cycle unanalyzed!");
    // An analyzer not tied to a run cannot analyse.
    RTM_NC_ANALYZER unbound;
    EXPECT_INTERNAL_ERROR([&] { unbound.generate_cycle_paths(disabled, paths); }, "m_flow_state");
}

namespace {

// Entries over the loop's nodes, each with its backward flag.
RTM_NC_ENTRY_PATH chain_of(const LENT_FLOW_STATE &lent, const std::vector<std::pair<const char *, bool>> &nodes)
{
    RTM_NC_ENTRY_PATH chain;
    for (const auto &[name, bwd] : nodes) {
        RTM_NC_PATH_ENTRY e(lent.fs.m_rnl_netlist->get_rnl_node_of_tdb_node(lent.m_d.node(name)));
        e.m_is_bwd = bwd;
        chain.push_back(e);
    }
    return chain;
}

} // namespace

// Shaping a chain into paths: a turn of direction ends one path and begins the next at the same
// node; repeated windings of a loop are removed (unless the option is off); the kinds of closed
// chains; a forward and a backward path over the same nodes become one path at its limit.
TEST_F(NcAnalyzer, ChainsBecomePathsOfOneDirection)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_CONSTRAINT_GRAPH &cg = *l.d.constraint_graph;
    RBF_EDGE *basic = cg.get_edge(0);
    ASSERT_NE(basic, nullptr);
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    RTM_NC_ANALYZER a(&lent.fs);

    // Forward, backward, forward: three paths; the backward one in timing order; C and E in two.
    const RTM_NC_ENTRY_PATH turns = chain_of(lent, {{"q1~reg", false}, {"q1~Q", false}, {"n3~DATAA", false},
                                                 {"n3~COMBOUT", true}, {"n4~DATAA", true}, {"n4~COMBOUT", false},
                                                 {"q2~D", false}});
    RTM_NC_ENTRY_PATH_LIST paths;
    a.split_chain_into_paths(turns, paths);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(names_of(paths[0], lent), "q1~reg q1~Q n3~DATAA ");
    EXPECT_EQ(names_of(paths[1], lent), "n4~DATAA n3~COMBOUT n3~DATAA ");
    EXPECT_EQ(names_of(paths[2], lent), "n4~DATAA n4~COMBOUT q2~D ");
    for (const RTM_NC_PATH_ENTRY &e : paths[1])
        EXPECT_TRUE(e.is_on_bwd_path());
    for (const RTM_NC_PATH_ENTRY &e : paths[2])
        EXPECT_FALSE(e.is_on_bwd_path());

    // Three windings of q1 -> n3 -> n4 keep one (and the start of the next), with the message.
    std::vector<std::pair<const char *, bool>> wind;
    for (int i = 0; i < 3; ++i)
        for (const char *n : {"q1~reg", "n3~COMBOUT", "n4~COMBOUT"})
            wind.emplace_back(n, false);
    RTM_NC_ENTRY_PATH chain = chain_of(lent, wind);
    a.remove_repeated_segments(chain);
    EXPECT_EQ(names_of(chain, lent), "q1~reg n3~COMBOUT n4~COMBOUT ");
    EXPECT_NE(vexel_test::debug_log_text().find("Removed 2 repeated segments, range [3:9] of 9 TDB node entries. "
                                                "There were 3 duplicate(s) total seen."),
              std::string::npos);
    // A winding inside a critical section stays.
    chain = chain_of(lent, wind);
    for (size_t i = 2; i < 5; ++i)
        chain[i].m_is_critical = true;
    a.remove_repeated_segments(chain);
    EXPECT_GT(chain.size(), 3u);
    // With the reduction off the whole operation keeps every winding; the option only gates the
    // call, so nothing more to see here than that the step is skipped by generate_cycle_paths.

    // Kinds: one forward path closing on itself is an RTL loop; two paths whose chain closes, a
    // dependency loop; a chain that does not close, insufficient registers.
    const RTM_NEGATIVE_CYCLE two{0, 1};
    RTM_NC_ENTRY_PATH_LIST one_loop{chain_of(lent, {{"q1~reg", false}, {"n3~COMBOUT", false}, {"q1~reg", false}})};
    EXPECT_EQ(a.classify_cycle(two, one_loop), RTM_CHAIN::RTL_LOOP_TYPE);
    RTM_NC_ENTRY_PATH_LIST two_paths{chain_of(lent, {{"q1~reg", false}, {"n3~COMBOUT", false}}),
                                     chain_of(lent, {{"n3~COMBOUT", false}, {"q1~reg", false}})};
    EXPECT_EQ(a.classify_cycle(two, two_paths), RTM_CHAIN::DEPENDENCY_LOOP_TYPE);
    RTM_NC_ENTRY_PATH_LIST open{chain_of(lent, {{"q1~reg", false}, {"n3~COMBOUT", false}})};
    EXPECT_EQ(a.classify_cycle(two, open), RTM_CHAIN::INSUFFICIENT_REGISTERS);
    EXPECT_EQ(a.classify_cycle({}, open), RTM_CHAIN::NONE_TYPE);

    // A backward path of two entries is neither short nor long; a forward one is long.
    RTM_NC_ENTRY_PATH_LIST marked{chain_of(lent, {{"q1~reg", false}, {"n3~COMBOUT", false}}),
                                  chain_of(lent, {{"n3~COMBOUT", false}, {"n4~COMBOUT", false}})};
    for (RTM_NC_PATH_ENTRY &e : marked[1])
        e.m_is_on_bwd_path = true;
    a.mark_short_and_long_paths(marked);
    EXPECT_TRUE(marked[0][0].m_is_long && marked[0][1].m_is_long);
    EXPECT_FALSE(marked[1][0].m_is_long || marked[1][0].m_is_short || marked[1][1].m_is_short);

    // The same nodes forward and backward: one long path at its limit.
    RTM_NC_ENTRY_PATH_LIST mirrored{chain_of(lent, {{"q1~reg", false}, {"n3~COMBOUT", false}, {"q2~reg", false}}),
                                    chain_of(lent, {{"q1~reg", false}, {"n3~COMBOUT", false}, {"q2~reg", false}})};
    for (RTM_NC_PATH_ENTRY &e : mirrored[1])
        e.m_is_on_bwd_path = true;
    EXPECT_EQ(a.merge_mirrored_paths(mirrored, RTM_CHAIN::INSUFFICIENT_REGISTERS), RTM_CHAIN::PATH_LIMIT_TYPE);
    ASSERT_EQ(mirrored.size(), 1u);
    for (const RTM_NC_PATH_ENTRY &e : mirrored[0])
        EXPECT_TRUE(e.m_is_long);
    (void)basic;
}

// Which of two constraints a shared node shows.
TEST(NcAnalyzerEdges, ChooseEdge)
{
    RBF_EDGE dont_touch(1, 0, 0, 0, -1, RBF_EDGE::DONT_TOUCH);
    RBF_EDGE vlat(1, 0, 0, 0, -1, RBF_EDGE::VLAT_LIMIT);
    RBF_EDGE critical = RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(-5, 1), 0, 1, 0, RBF_EDGE::SETUP);
    RBF_EDGE relaxed = RBF_EDGE::make_setup(1, 2, 0, RTM_SLACK(-5, 1), 0, 1, 0, RBF_EDGE::SETUP);
    RBF_EDGE restrict(1, 2, 0, 0, -1, RBF_EDGE::RESTRICT_SLOT_USE);
    RBF_EDGE basic(1, 2, 0, 0, -1, RBF_EDGE::BASIC);
    RBF_EDGE exception(1, 2, 0, 0, -1, RBF_EDGE::EXCEPTION);
    RBF_EDGE disabled(1, 2, 0, 0, -1, RBF_EDGE::DISABLED);
    struct CASE
    {
        RBF_EDGE *a, *b, *expected;
    };
    for (const CASE &c : std::vector<CASE>{{&dont_touch, &critical, &critical},
                                           {&critical, &dont_touch, &critical},
                                           {&dont_touch, &vlat, &dont_touch},
                                           {&vlat, &dont_touch, &dont_touch},
                                           {&restrict, &basic, &basic},
                                           {&relaxed, &basic, &relaxed},
                                           {&exception, &disabled, &exception},
                                           {nullptr, &basic, &basic},
                                           {&basic, nullptr, &basic}})
        EXPECT_EQ(rtm_nc_choose_edge(c.a, c.b), c.expected)
            << (c.a ? c.a->to_string() : "-") << " / " << (c.b ? c.b->to_string() : "-");
    EXPECT_TRUE(rtm_nc_is_critical_setup_edge(&critical));
    EXPECT_FALSE(rtm_nc_is_critical_setup_edge(&relaxed));
    EXPECT_EQ(rtm_chain_type_name(RTM_CHAIN::SHORT_LONG_TYPE), "Short Path/Long Path");
    EXPECT_INTERNAL_ERROR([] { rtm_chain_type_name(6); }, "I don't know NC type 6");
}
