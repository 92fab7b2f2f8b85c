// Text and Graphviz dumps of the dual graph on small hand-built graphs: exact text per fixture,
// retiming values from a solution, variable-latency words, and the failure path.
#include "restrictions/rtm_dont_touch_mgr.h"
#include "solver/rtm_retiming_solution.h"
#include "host/support/gen/fio_path.h"
#include "tests/engine/graphs/dumps/dump_fixture.h"

using namespace dump_test;

namespace {

// Scope guard for the Graphviz option. The member initializer reads the current value before the
// constructor body overwrites it, and the destructor puts it back, so later tests see the old
// setting even when an ASSERT leaves a test early.
struct DOT_OPTION
{
    bool old = RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT;
    explicit DOT_OPTION(bool on) { RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT.set_value(on); }
    ~DOT_OPTION() { RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT.set_value(old); }
};

// Fixed text in front of the first node of a Graphviz dump; the cases below list only what follows
// it. Its comment line explains the edge labels: "0,-1 (1/3)" is edge 0, tdb node -1, one register
// out of a capacity of three.
const char *const DOT_HEAD = "digraph drc {\n"
                             "    size=\"7.5,10\"\n"
                             "    fontsize=30\n"
                             "    center=true\n"
                             "    comment [shape=box,label=\"edge label: edge_id, tdb_node_id, (reg count/reg capacity)\"]\n"
                             "\n";

} // namespace

TEST(DualGraphDump, ExactTextOfSmallGraphs)
{
    struct CASE
    {
        const char *name;
        uint32_t n;
        std::vector<EDGE_SPEC> edges;
        // Retiming value per node, indexed by node id. With a solution the node line ends in
        // r(value), so {0} yields "r(0)" while an empty vector yields no r at all.
        std::vector<int32_t> r; // empty: no solution
        // Bit mask of variable-latency kinds per node id. Nodes past the end of the vector keep
        // what make_graph gave them.
        std::vector<uint8_t> vlat;
        std::string text;
        const char *dot_body; // after the header
    };
    // An edge such as {1, 2, 1, 0, 3} runs from node 1 to node 2 with count 1, minimum 0 and
    // capacity 3. The text dump lists it twice, under the outgoing edges of node 1 and the
    // incoming edges of node 2. The Graphviz dump lists it once, after its source node, and leaves
    // out the minimum.
    const std::vector<CASE> cases = {
        {"host only",
         1,
         {},
         {},
         {},
         "Node: id(0) RE_NODE\n   incoming edges:\n   outgoing edges:\n",
         "    \"0\"\n}\n"},
        {"host only with solution",
         1,
         {},
         {0},
         {},
         "Node: id(0) RE_NODE r(0)\n   incoming edges:\n   outgoing edges:\n",
         "    \"0\"\n}\n"},
        {"one edge, negative r, variable latency",
         3,
         {{1, 2, 1, 0, 3}},
         {0, -2, 5},
         {0, (1u << IN_VLAT) | (1u << RAM_WRITE_VLAT), 1u << OUT_VLAT},
         "Node: id(0) RE_NODE r(0)\n   incoming edges:\n   outgoing edges:\n"
         "Node: id(1) IN_VLAT RAM_WRITE_VLAT RE_NODE r(-2)\n   incoming edges:\n   outgoing edges:\n"
         "      1 --> 2 id(0) count/min/cap(1, 0, 3) tdb_node(id:-1, name:\"\")\n"
         "Node: id(2) OUT_VLAT RE_NODE r(5)\n   incoming edges:\n"
         "      1 --> 2 id(0) count/min/cap(1, 0, 3) tdb_node(id:-1, name:\"\")\n   outgoing edges:\n",
         "    \"0\"\n    \"1\"\n    \"1\" -> \"2\" [label=\"0,-1 (1/3)\"]\n    \"2\"\n}\n"},
        {"cycle with two edges",
         3,
         {{1, 2, 2, 1, 4}, {2, 1, 0, -1, 2}},
         {},
         {},
         "Node: id(0) RE_NODE\n   incoming edges:\n   outgoing edges:\n"
         "Node: id(1) RE_NODE\n   incoming edges:\n"
         "      2 --> 1 id(1) count/min/cap(0, -1, 2) tdb_node(id:-1, name:\"\")\n   outgoing edges:\n"
         "      1 --> 2 id(0) count/min/cap(2, 1, 4) tdb_node(id:-1, name:\"\")\n"
         "Node: id(2) RE_NODE\n   incoming edges:\n"
         "      1 --> 2 id(0) count/min/cap(2, 1, 4) tdb_node(id:-1, name:\"\")\n   outgoing edges:\n"
         "      2 --> 1 id(1) count/min/cap(0, -1, 2) tdb_node(id:-1, name:\"\")\n",
         "    \"0\"\n    \"1\"\n    \"1\" -> \"2\" [label=\"0,-1 (2/4)\"]\n    \"2\"\n    \"2\" -> \"1\" [label=\"1,-1 (0/2)\"]\n}\n"},
    };
    SCRATCH s;
    DOT_OPTION dot(true);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        auto g = make_graph(c.n, c.edges);
        for (size_t v = 0; v < c.vlat.size(); ++v)
            g->get_node(static_cast<RDG_NODE_ID>(v)).m_vlat_types = c.vlat[v];
        // Declared after the graph it is built from, so it is destroyed before that graph.
        std::unique_ptr<RTM_RETIMING_SOLUTION> sol;
        if (!c.r.empty()) {
            sol = std::make_unique<RTM_RETIMING_SOLUTION>(*g);
            for (size_t v = 0; v < c.r.size(); ++v)
                (*sol)[v] = c.r[v];
        }
        EXPECT_TRUE(g->dump(FIO_PATH("dual_graph"), sol.get(), nullptr));
        // Every case dumps to the same file name, so the exact comparison also shows that a dump
        // replaces the earlier contents instead of appending to them.
        EXPECT_EQ(s.file("dual_graph.rdgdmp"), c.text);
        EXPECT_EQ(s.file("dual_graph.rdgdot"), std::string(DOT_HEAD) + c.dot_body);
        expect_valid_dot(s.dir / "dual_graph.rdgdot");
        const std::string log = s.log();
        EXPECT_NE(log.find("Dumping RTM_DUAL_GRAPH to " + (s.dir / "dual_graph.rdgdmp").string()), std::string::npos);
        EXPECT_NE(log.find("Dumping RTM_DUAL_GRAPH to " + (s.dir / "dual_graph.rdgdot").string()), std::string::npos);
    }
}

TEST(DualGraphDump, GraphvizOnlyWithItsOption)
{
    SCRATCH s;
    // Set explicitly, so the result does not depend on the option's default. The text dump must
    // still succeed and be written.
    DOT_OPTION dot(false);
    auto g = make_graph(2, {});
    EXPECT_TRUE(g->dump(FIO_PATH("g")));
    EXPECT_TRUE(s.exists("g.rdgdmp"));
    EXPECT_FALSE(s.exists("g.rdgdot"));
}

TEST(DualGraphDump, UnopenableFileIsReportedAndStopsTheDump)
{
    SCRATCH s;
    // The option is on so that the missing .rdgdot name in the log proves that the failed text
    // dump ended the call, and not that Graphviz output was disabled.
    DOT_OPTION dot(true);
    auto g = make_graph(2, {});
    EXPECT_FALSE(g->dump(FIO_PATH("missing_dir/g")));
    // A failed open must not create the directory as a side effect.
    EXPECT_FALSE(s.exists("missing_dir"));
    const std::string log = s.log();
    EXPECT_NE(log.find("Open failed: " + (s.dir / "missing_dir/g.rdgdmp").string()), std::string::npos);
    EXPECT_EQ(log.find("g.rdgdot"), std::string::npos) << "no Graphviz file is attempted";
}

TEST(DualGraphDump, DontTouchMarksOnNodesAndSlots)
{
    SCRATCH s;
    DOT_OPTION dot(true);
    auto g = make_graph(3, {{1, 2, 1, 0, 2}, {2, 1, 0, 0, 1}});
    RTM_DONT_TOUCH_MGR dt(nullptr, nullptr, nullptr, nullptr, nullptr, false, false, false);
    // Only node 2 and slot 1 are marked. Edge 0 ends at node 2 but must stay unmarked, because a
    // node's mark does not spread to its edges.
    dt.add_rdg_node_dont_touch_bit34(2);
    const uint32_t cts[] = {0, 1};
    dt.add_slot_multi_ct_dont_touch(1, cts); // the slot of edge 1
    // Confirms the setup first, so that a mismatch in the text below points at the dump and not at
    // the manager.
    ASSERT_TRUE(dt.is_slot_dont_touch(1));
    EXPECT_TRUE(g->dump(FIO_PATH("dt"), nullptr, &dt));
    // The node mark stands before the node type and the edge mark before the counts. Edge 1
    // carries its mark in both places where it is listed.
    EXPECT_EQ(s.file("dt.rdgdmp"),
              "Node: id(0) RE_NODE\n   incoming edges:\n   outgoing edges:\n"
              "Node: id(1) RE_NODE\n   incoming edges:\n"
              "      2 --> 1 id(1) DT count/min/cap(0, 0, 1) tdb_node(id:-1, name:\"\")\n   outgoing edges:\n"
              "      1 --> 2 id(0) count/min/cap(1, 0, 2) tdb_node(id:-1, name:\"\")\n"
              "Node: id(2) DT RE_NODE\n   incoming edges:\n"
              "      1 --> 2 id(0) count/min/cap(1, 0, 2) tdb_node(id:-1, name:\"\")\n   outgoing edges:\n"
              "      2 --> 1 id(1) DT count/min/cap(0, 0, 1) tdb_node(id:-1, name:\"\")\n");
    // The Graphviz file carries no marks.
    EXPECT_EQ(s.file("dt.rdgdot").find("DT"), std::string::npos);
}
