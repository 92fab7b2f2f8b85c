// Text and Graphviz dumps of the constraint graph, the incremental Graphviz file, negative-cycle
// files, edge lists and statistics, on small hand-built graphs. Setup edges carry sentinel slacks
// (no slack, the lowest slack, no valid slack, a zero divisor) and every printer must write them.
#include "host/support/gen/fio_path.h"
#include "host/support/msg/msg_internal_error.h"
#include "graphs/rtm_constraint_graph.h"
#include "tests/engine/graphs/dumps/dump_fixture.h"

using namespace dump_test;

namespace {

// Sets the dump options for one test and puts the old values back at scope end, also when an
// ASSERT leaves the test early. Declare it before the constraint graph: locals are destroyed in
// reverse order, so the graph's destructor, which may write final dumps, still sees the test's
// values.
struct GRAPH_OPTIONS
{
    // These initializers run before the constructor body, so they copy the values from before the
    // change. Assigning them after the set_value calls would save the test's own settings.
    bool graphs = RTM_CFG::RTM_DUMP_GRAPHS, dot = RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT,
         stats = RTM_CFG::RTM_DUMP_INTERNAL_STATS;
    GRAPH_OPTIONS(bool g, bool d, bool s = false)
    {
        RTM_CFG::RTM_DUMP_GRAPHS.set_value(g);
        RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT.set_value(d);
        RTM_CFG::RTM_DUMP_INTERNAL_STATS.set_value(s);
    }
    ~GRAPH_OPTIONS()
    {
        RTM_CFG::RTM_DUMP_GRAPHS.set_value(graphs);
        RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT.set_value(dot);
        RTM_CFG::RTM_DUMP_INTERNAL_STATS.set_value(stats);
    }
};

// Builds the whole expected Graphviz file. The label goes in verbatim, so callers pass its quotes
// too, and each body line must bring its own newline because the closing brace follows directly.
std::string dot_file(const std::string &label, const std::string &body)
{
    return "digraph drc {\n    size=\"7.5,10\"\n    fontsize=30\n    center=true\n    comment [shape=box,label=" + label +
           "]\n\n" + body + "}\n";
}

// One edge record, its text line and its Graphviz line.
struct EDGE_CASE
{
    // Used just for the failure trace; it takes no part in a comparison.
    const char *name;
    RBF_EDGE record;
    // Both strings are stored without a newline, since to_string() returns none while print_dot()
    // and the dump files end each edge with one; the test adds it where needed.
    std::string text, dot;
};

// The position in this table becomes the edge id when the records are inserted into an empty
// graph. The test picks edges 1 and 6 by position, so a new row belongs at the end, or those
// numbers must change.
std::vector<EDGE_CASE> edge_cases()
{
    // Varies just weight, slack and sct. The second edge id is -1 and is printed unsigned, hence
    // edge2(4294967295) in the texts.
    auto setup = [](int32_t w, RTM_SLACK s, int sct) {
        return RBF_EDGE::make_setup(2, 3, w, s, 3, -1, sct, RBF_EDGE::SETUP);
    };
    // A setup slack prints as its first number and the quotient: 150 over 1000 gives (150, 0.15).
    // With six significant digits -2147483647 and -2147483648 both show -2.14748e+09, so the first
    // number alone tells them apart. A zero divisor prints that same low value instead of
    // dividing. Hold edges print a plain integer slack in the text line and none in the Graphviz
    // line.
    return {
        {"basic", RBF_EDGE(1, 2, 1, 7, -1, RBF_EDGE::BASIC),
         "1 --> 2  edge1(7) edge2(4294967295)  w(1) type(basic)", "    1 -> 2 [color=black, label=\"7, 1\"]"},
        {"setup", setup(0, RTM_SLACK(150, 1000), 0),
         "2 --> 3  edge1(3) edge2(4294967295)  w(0) slack((150, 0.15)) super_ct(0) type(setup)",
         "    2 -> 3 [color=red, label=\"3, 0, (150, 0.15), dom: 0\"]"},
        {"setup at the lowest slack (0x80000001)", setup(-1, RTM_SLACK(-2147483647, 1), 1),
         "2 --> 3  edge1(3) edge2(4294967295)  w(-1) slack((-2147483647, -2.14748e+09)) super_ct(1) type(setup)",
         "    2 -> 3 [color=red, label=\"3, -1, (-2147483647, -2.14748e+09), dom: 1\"]"},
        {"setup at the engine's MIN_SLACK", setup(2, RTM_SLACK::MIN_SLACK, 1),
         "2 --> 3  edge1(3) edge2(4294967295)  w(2) slack((-2147483648, -2.14748e+09)) super_ct(1) type(setup)",
         "    2 -> 3 [color=red, label=\"3, 2, (-2147483648, -2.14748e+09), dom: 1\"]"},
        {"setup without slack (MAX_SLACK)", setup(3, RTM_SLACK::MAX_SLACK, -1),
         "2 --> 3  edge1(3) edge2(4294967295)  w(3) slack((2147483647, 2.14748e+09)) super_ct(-1) type(setup)",
         "    2 -> 3 [color=red, label=\"3, 3, (2147483647, 2.14748e+09), dom: -1\"]"},
        {"setup with a zero divisor", setup(0, RTM_SLACK(5, 0), 0),
         "2 --> 3  edge1(3) edge2(4294967295)  w(0) slack((5, -2.14748e+09)) super_ct(0) type(setup)",
         "    2 -> 3 [color=red, label=\"3, 0, (5, -2.14748e+09), dom: 0\"]"},
        {"hold", RBF_EDGE::make_hold(3, 1, -1, -20, 4, 5, 1, RBF_EDGE::STATIC_HOLD),
         "3 --> 1  edge1(4) edge2(5)  w(-1) slack(-20) type(s_hold)", "    3 -> 1 [color=green, label=\"4, -1\"]"},
        {"hold at the lowest slack", RBF_EDGE::make_hold(3, 1, 0, -2147483647, 4, 5, 1, RBF_EDGE::DYNAMIC_HOLD),
         "3 --> 1  edge1(4) edge2(5)  w(0) slack(-2147483647) type(d_hold)",
         "    3 -> 1 [color=purple, label=\"4, 0\"]"},
        {"synchronizer", RBF_EDGE(1, 3, 0, 9, -1, RBF_EDGE::SYNCHRONIZER_FW_ONLY),
         "1 --> 3  edge1(9) edge2(4294967295)  w(0) type(synch_fw_only)",
         "    1 -> 3 [color=darkolivegreen, label=\"9, 0\"]"},
    };
}

} // namespace

TEST(ConstraintGraphDump, EdgeTextsTableIncludingSentinelSlacks)
{
    SCRATCH s;
    // With the first option off and the second on, an explicit dump() writes both the .rcgdmp and
    // the .rcgdot file.
    GRAPH_OPTIONS opts(false, true);
    // The records need node ids up to 3 and no dual-graph edges; the printers write the edge
    // numbers as they are stored.
    auto dg = make_graph(4, {});
    const auto cases = edge_cases();
    std::string text, dot;
    {
        RTM_CONSTRAINT_GRAPH cg(*dg);
        for (const EDGE_CASE &c : cases) {
            SCOPED_TRACE(c.name);
            const RBF_EDGE *e = cg.insert_edge_record(c.record);
            EXPECT_EQ(e->to_string(), c.text);
            std::ostringstream os;
            e->print_dot(os);
            EXPECT_EQ(os.str(), c.dot + "\n");
            // The expected files grow in insertion order, so the comparison below also checks that
            // dump() keeps that order.
            text += c.text + "\n";
            dot += c.dot + "\n";
        }
        EXPECT_TRUE(cg.dump(FIO_PATH("cg")));
        EXPECT_EQ(s.file("cg.rcgdmp"), text);
        EXPECT_EQ(s.file("cg.rcgdot"), dot_file("\"edge label: base weight[, slack]\"", dot));
        expect_valid_dot(s.dir / "cg.rcgdot");

        // The edge list in the debug log.
        cg.print_constraint_edges({1, 6});
        const std::string log = s.log();
        EXPECT_NE(log.find("Dumping RTM_CONSTRAINT_GRAPH to " + (s.dir / "cg.rcgdmp").string()), std::string::npos);
        // The listing indents each edge by four spaces and follows the given ids: 1 is the first
        // setup edge, 6 the static hold.
        EXPECT_NE(log.find("    " + cases[1].text + "\n    " + cases[6].text + "\n"), std::string::npos);
    }
}

TEST(ConstraintGraphDump, EmptyGraphDisabledEdgesAndExceptionKinds)
{
    SCRATCH s;
    GRAPH_OPTIONS opts(false, true);
    auto dg = make_graph(3, {});
    RBF_EDGE_INFO_MAP info;
    RTM_CONSTRAINT_GRAPH cg(*dg, nullptr, &info);
    EXPECT_TRUE(cg.dump(FIO_PATH("empty")));
    EXPECT_EQ(s.file("empty.rcgdmp"), "");
    EXPECT_EQ(s.file("empty.rcgdot"), dot_file("\"edge label: base weight[, slack]\"", ""));

    RBF_EDGE *orphan = nullptr;
    cg.add_non_timing_edge(1, 2, 0, RBF_EDGE::DONT_TOUCH, 0, -1, &orphan);
    // Turns a normal edge into a disabled one by writing its fields directly. The dump must still
    // list it, with all-ones ids printed as 4294967295, rather than skip it or look the nodes up.
    orphan->set_type(RBF_EDGE::DISABLED);
    orphan->m_src = orphan->m_dst = UINT32_MAX;
    orphan->m_edge1 = orphan->m_edge2 = -1;
    orphan->m_weight = 16383;
    RBF_EDGE *exc = nullptr;
    cg.add_non_timing_edge(2, 1, 0, RBF_EDGE::EXCEPTION, 5, -1, &exc);
    // The map is keyed by edge id, so the entry can be added only once the edge exists. It
    // supplies the "exception arch" part of the text line; the Graphviz line shows no kind.
    info[static_cast<uint32_t>(exc->get_id())] = RBF_EDGE_INFO::make_exception(1);
    EXPECT_TRUE(cg.dump(FIO_PATH("two")));
    EXPECT_EQ(s.file("two.rcgdmp"),
              "4294967295 --> 4294967295  edge1(4294967295) edge2(4294967295)  w(16383) type(disabled)\n"
              "2 --> 1  edge1(5) edge2(4294967295)  w(0) type(exception exception arch)\n");
    EXPECT_EQ(s.file("two.rcgdot"),
              dot_file("\"edge label: base weight[, slack]\"",
                       "    4294967295 -> 4294967295 [color=magenta, label=\"4294967295, 16383\"]\n"
                       "    2 -> 1 [color=gray, label=\"5, 0\"]\n"));
}

TEST(ConstraintGraphDump, UnopenableFileReturnsFalse)
{
    SCRATCH s;
    GRAPH_OPTIONS opts(false, true);
    auto dg = make_graph(2, {});
    RTM_CONSTRAINT_GRAPH cg(*dg);
    // The parent folders do not exist and dump() does not create them, so the open fails; the
    // result is false and the log names the full path, not an exception.
    EXPECT_FALSE(cg.dump(FIO_PATH("no/such/dir/cg")));
    EXPECT_NE(s.log().find("Open failed: " + (s.dir / "no/such/dir/cg.rcgdmp").string()), std::string::npos);
}

// With both options on, the graph keeps an incremental Graphviz file of every new edge, and its
// destructor writes the final dumps; sentinel slacks on setup edges are written, not rejected.
TEST(ConstraintGraphDump, IncrementalFileAndFinalDumps)
{
    SCRATCH s;
    GRAPH_OPTIONS opts(true, true);
    auto dg = make_graph(4, {});
    {
        // The inner block ends the graph's life before the files are read, because the final dumps
        // are written by its destructor. The options are already set, as the stream is open while
        // the graph lives.
        RTM_CONSTRAINT_GRAPH cg(*dg);
        cg.add_non_timing_edge(1, 2, 1, RBF_EDGE::BASIC, 7, -1);
        // Edges written from here on carry iteration count 1, seen as "(1)" in the expected lines.
        // Basic edges show no count, so edge 0 looks the same before and after this call.
        cg.increment_iteration();
        cg.insert_edge_record(RBF_EDGE::make_setup(2, 3, 0, RTM_SLACK(150, 1000), 3, -1, 0, RBF_EDGE::SETUP));
        cg.insert_edge_record(RBF_EDGE::make_setup(2, 3, 1, RTM_SLACK(-2147483647, 1), 3, -1, 1, RBF_EDGE::HEURISTIC_SETUP));
        cg.insert_edge_record(RBF_EDGE::make_setup(2, 1, 2, RTM_SLACK::MAX_SLACK, 3, -1, 1, RBF_EDGE::SETUP));
        cg.insert_edge_record(RBF_EDGE::make_hold(3, 1, -1, -20, 4, 5, 1, RBF_EDGE::STATIC_HOLD));
        // A changed edge is written again by its updater.
        cg.print_dot_edge(*cg.get_edge(0));
        EXPECT_TRUE(cg.is_dot_stream_open());
    }
    // Five edges give six lines: the file is appended to, so reprinting edge 0 repeats its line at
    // the end instead of replacing the first. Unlike the lines of dump(), these leave out the dual
    // edge id and add the iteration count and sct.
    const std::string body = "    1 -> 2 [color=black, label=\"1\"]\n"
                             "    2 -> 3 [color=red, label=\"0, (150, 0.15) (1), , sct= 0\"]\n"
                             "    2 -> 3 [color=blue, label=\"1, (-2147483647, -2.14748e+09) (1), , sct= 1\"]\n"
                             "    2 -> 1 [color=red, label=\"2, (2147483647, 2.14748e+09) (1), , sct= 1\"]\n"
                             "    3 -> 1 [color=green, label=\"-1, -20 (1), , sct= 1\"]\n"
                             "    1 -> 2 [color=black, label=\"1\"]\n";
    // The doubled backslash puts a backslash and an "n" into the file, which Graphviz reads as a
    // line break within the label; a real newline would split the quoted string over two lines.
    EXPECT_EQ(s.file("constraint_graph.rcgdot"),
              dot_file("\"edge label: base weight[, slack, (iteration count)]\\n edge color:black=basic, red=timing, "
                       "blue=arch, green=hold\"",
                       body));
    expect_valid_dot(s.dir / "constraint_graph.rcgdot");
    EXPECT_TRUE(s.exists("constraint_graph_final.rcgdmp"));
    EXPECT_TRUE(s.exists("constraint_graph_final.rcgdot"));
    expect_valid_dot(s.dir / "constraint_graph_final.rcgdot");
}

TEST(ConstraintGraphDump, OnlyTheTextDumpWithoutGraphviz)
{
    SCRATCH s;
    // Graphs on, Graphviz off: neither the incremental file nor the final .rcgdot may appear,
    // while the destructor still writes the text dump.
    GRAPH_OPTIONS opts(true, false);
    auto dg = make_graph(3, {});
    {
        RTM_CONSTRAINT_GRAPH cg(*dg);
        EXPECT_FALSE(cg.is_dot_stream_open());
        cg.add_non_timing_edge(1, 2, 1, RBF_EDGE::BASIC, 7, -1);
    }
    EXPECT_EQ(s.file("constraint_graph_final.rcgdmp"), "1 --> 2  edge1(7) edge2(4294967295)  w(1) type(basic)\n");
    EXPECT_FALSE(s.exists("constraint_graph_final.rcgdot"));
    EXPECT_FALSE(s.exists("constraint_graph.rcgdot"));
}

TEST(ConstraintGraphDump, NegativeCyclesAreNumberedOverTheProcess)
{
    SCRATCH s;
    // Both dump options are off, so the cycle files below are written regardless of them.
    GRAPH_OPTIONS opts(false, false);
    auto dg = make_graph(4, {});
    RTM_CONSTRAINT_GRAPH cg(*dg);
    // Together with the setup edge back from 2 to 1, of weight 0, this closes a cycle of total
    // weight -1.
    cg.add_non_timing_edge(1, 2, -1, RBF_EDGE::BASIC, 0, -1);
    cg.insert_edge_record(RBF_EDGE::make_setup(2, 1, 0, RTM_SLACK(-2147483647, 1), 1, -1, 0, RBF_EDGE::SETUP));
    // Edges are written in the order of the given ids, so edge 1 (2 to 1) comes before edge 0 in
    // the file and in the log.
    cg.dump_negative_cycle({1, 0});
    // A single edge from 1 to 2 is no closed cycle, yet it is dumped: the list is taken as given.
    cg.dump_negative_cycle({0});
    // The names count from 0, so this case relies on no earlier dump having advanced the number.
    EXPECT_EQ(s.file("negative_cycle_0.ncdot"),
              dot_file("\"\"", "    2 -> 1 [color=red, label=\"1, 0, (-2147483647, -2.14748e+09), dom: 0\"]\n"
                               "    1 -> 2 [color=black, label=\"0, -1\"]\n"));
    EXPECT_EQ(s.file("negative_cycle_1.ncdot"), dot_file("\"\"", "    1 -> 2 [color=black, label=\"0, -1\"]\n"));
    expect_valid_dot(s.dir / "negative_cycle_0.ncdot");
    const std::string log = s.log();
    EXPECT_NE(log.find("dumping the 0th negative cycle\n"
                       "2 --> 1  edge1(1) edge2(4294967295)  w(0) slack((-2147483647, -2.14748e+09)) super_ct(0) type(setup)\n"
                       "1 --> 2  edge1(0) edge2(4294967295)  w(-1) type(basic)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("dumping the 1th negative cycle"), std::string::npos);
    // An empty id list is an internal error, not an empty file.
    EXPECT_THROW(cg.dump_negative_cycle({}), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(ConstraintGraphDump, StatisticsAndHistograms)
{
    SCRATCH s;
    GRAPH_OPTIONS opts(false, false);
    // GRAPH_OPTIONS does not cover this threshold, so it is saved here and put back after the
    // graph is gone.
    const int old_threshold = RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD;
    RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD.set_value(3);
    auto dg = make_graph(8, {});
    {
        RTM_CONSTRAINT_GRAPH cg(*dg);
        // Node 1: five edges to four distinct nodes, more than the threshold: into the hash.
        for (uint32_t d : {2u, 3u, 4u, 5u})
            cg.add_non_timing_edge(1, d, 0, RBF_EDGE::BASIC, 0, -1);
        // A second edge to node 5 adds an edge but no new destination: node 1 has five edges,
        // while the hash histogram counts it under 4.
        cg.add_non_timing_edge(1, 5, 1, RBF_EDGE::ARCHITECTURAL, 0, -1);
        // Node 2: two edges, node 3: one.
        cg.add_non_timing_edge(2, 3, 0, RBF_EDGE::BASIC, 0, -1);
        cg.insert_edge_record(RBF_EDGE::make_hold(2, 4, 0, 5, 0, -1, 0, RBF_EDGE::STATIC_HOLD));
        cg.add_non_timing_edge(3, 4, 0, RBF_EDGE::TIED, 0, -1);
        ASSERT_TRUE(cg.src_edges().is_in_hash(1));
        cg.dump_internal_stats();
    }
    RTM_CFG::RTM_EDGE_HASH_TABLE_THRESHOLD.set_value(old_threshold);
    const std::string log = s.log();
    // Source lists: nodes 0, 1 (hashed), 4, 5, 6, 7 empty; node 3 one edge; node 2 two.
    const std::string src_hist = "m_bf_src_edges:\nVector histogram:\n    0: 6\n    1: 1\n    2: 1\nHash histogram:\n"
                                 "    0: 0\n    1: 0\n    2: 0\n    4: 1\n";
    // Eight edges are the five of node 1, two of node 2 and one of node 3. Node 1 also counts
    // among the six empty vectors, since its entries live in the hash.
    EXPECT_NE(log.find("Num edges: 8\nNum nodes: 8\n" + src_hist), std::string::npos) << log;
    std::string types = "Count per type:\n";
    // Indexed by the numeric edge type: five basic edges (four from the loop and 2 to 3) and one
    // each of architectural, static hold and tied, 8 in total. Inserting or reordering a type
    // shifts these positions.
    const unsigned long counts[RBF_EDGE::NUM_EDGE_TYPES] = {5, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    // Types with a count of zero are expected too, in numeric order, and the block is searched as
    // one string, so a missing or moved row fails the test.
    for (int t = 0; t < RBF_EDGE::NUM_EDGE_TYPES; ++t) {
        char line[64];
        std::snprintf(line, sizeof(line), "%7lu %s\n", counts[t], RBF_EDGE::type_name(t));
        types += line;
    }
    EXPECT_NE(log.find(types), std::string::npos) << log;
}
