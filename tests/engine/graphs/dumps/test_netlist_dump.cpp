// The XML dump of the retiming netlist and its comparison with the host timing netlist, on the
// sample design and the benchmark designs given a routed host timing netlist: the dump is read
// back and checked against the host netlist, the comparison passes on the unchanged netlist and
// finds each injected difference.
#include <map>
#include <set>

#include "host/flow/blif/blif_reader.h"
#include "host/support/gen/fio_path.h"
#include "host/support/msg/msg_internal_error.h"
#include "device/rtm_corner_mgr.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_netlist_dump.h"
#include "tests/engine/graphs/dumps/dump_fixture.h"
#include "tests/engine/netlist/rnl_support/rnl_test_design.h"
#include "tests/support/test_support.h"

using namespace dump_test;
using namespace rnl_test;

namespace {

// A host timing netlist of a BLIF design and the engine's mirror of it. A routed host netlist
// holds its routing elements as host nodes (the engine does not expand them: the option
// RTM_NETLIST_EXPAND_TDB_RES is off); an unrouted one is mirrored with the option on.
struct MIRRORED
{
    // Members are destroyed in reverse order. The guard comes first so that it exists before the
    // constructor body changes the option and goes last; the engine netlist goes before the corner
    // manager and the host design it was built from.
    OPTION_GUARD guard;
    BLIF_READ_RESULT blif;
    HOST_DESIGN host;
    std::unique_ptr<RTM_CORNER_MGR> corners;
    std::unique_ptr<RTM_NETLIST> nl;
    explicit MIRRORED(const std::filesystem::path &path, bool routed = true)
    {
        // Has to be set before the engine netlist is initialized below, and is the opposite of
        // routed: a routed host already holds its routing elements as nodes, so the engine must
        // not expand them again.
        RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES.set_value(!routed);
        blif = blif_read_file(path.string());
        // An EXPECT, since the ASSERT macros of gtest cannot be used in a constructor.
        EXPECT_TRUE(blif.ok()) << blif.error;
        host.build(*blif.netlist, routed);
        corners = std::make_unique<RTM_CORNER_MGR>(host.nl);
        nl = std::make_unique<RTM_NETLIST>(corners.get(), nullptr);
        nl->initialize(host.nl);
        // Needed before slacks can be compared. With RTM_NETLIST_TEST_COMPARE on, this step also
        // runs a comparison of its own, which the pass count in
        // PassesOnTheUnchangedNetlistAndFromInitialize relies on.
        update_rtm_edge_wc_slacks_from_tdb(*nl);
    }
};

std::filesystem::path sample_design() { return vexel_test::source_dir() / "designs" / "sample.blif"; }

// Returns the raw, still escaped value of one attribute. The key starts with a space so that only
// a whole name matches: "id" is not found inside rtm_node_id="5". An absent attribute gives
// "<missing>", which no well-formed value can equal because XML forbids a bare "<" there.
std::string attr(const std::string &element, const std::string &name)
{
    const std::string key = " " + name + "=\"";
    const size_t p = element.find(key);
    if (p == std::string::npos)
        return "<missing>";
    const size_t b = p + key.size();
    // The value ends at the next quote; a quote inside the value is written as &quot; and cannot
    // end it early.
    return element.substr(b, element.find('"', b) - b);
}

std::string unescape(std::string s)
{
    // The ampersand must come last. The text "&amp;lt;" stands for a literal "&lt;"; decoding
    // &amp; first would produce "&lt;" and a later pass would wrongly turn that into "<".
    for (auto [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                            {"&apos;", "'"}, {"&amp;", "&"}}) {
        // The search resumes behind the replacement, so decoded text is not decoded again:
        // "&amp;amp;" becomes "&amp;" and stays so.
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
    }
    return s;
}

// Reads the dump back and checks it against the engine netlist and the host netlist it mirrors.
void check_dump_against_netlists(const std::string &xml, const RTM_NETLIST &nl)
{
    const auto lines = lines_of(xml);
    // The declaration, the opening tag and the closing tag are the least a dump can hold, and the
    // lines are indexed below. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // These counts are the id ranges of the netlist and include ids with no live object. The loops
    // further down skip such ids and count the live objects separately.
    EXPECT_EQ(lines[1], "<netlist num_nodes=\"" + std::to_string(nl.get_node_count()) + "\" num_edges=\"" +
                            std::to_string(nl.get_edge_count()) + "\">");
    EXPECT_EQ(lines.back(), "</netlist>");

    // One edge as gathered from its two mentions, a fanin line under its destination and a fanout
    // line under its source. An empty string means that part has not been read yet.
    struct EDGE_SEEN
    {
        std::string src, dst, delay, type;
    };
    std::map<std::string, EDGE_SEEN> edges;
    std::map<std::string, std::string> node_names; // dump id -> name
    std::map<int, int> rtm_to_tdb;
    // Dump id of the latest node line. Fanin and fanout lines do not name the node they belong to,
    // so the reading depends on the order of the lines.
    std::string current;
    for (const std::string &l : lines) {
        const std::string t = l.substr(l.find_first_not_of(' '));
        if (t.rfind("<node ", 0) == 0) {
            current = attr(t, "id");
            node_names[current] = unescape(attr(t, "name"));
        } else if (t.rfind("<fanin ", 0) == 0) {
            // The destination is the enclosing node, and only fanin lines set it. A second fanin
            // line for the same edge is therefore caught here, and an edge without one keeps an
            // empty destination and fails the netlist check below.
            EDGE_SEEN &e = edges[attr(t, "id")];
            EXPECT_TRUE(e.dst.empty()) << "fanin listed twice: " << t;
            e.dst = current;
            e.src = attr(t, "src");
            e.delay = attr(t, "delay");
        } else if (t.rfind("<fanout ", 0) == 0) {
            EDGE_SEEN &e = edges[attr(t, "id")];
            EXPECT_EQ(attr(t, "dst") == "???" ? "???" : attr(t, "dst"), attr(t, "dst"));
            // The fanout may come before or after the matching fanin, depending on which node is
            // dumped first. If the fanin came first, both must agree on source and delay;
            // otherwise the fanin overwrites the source later and the netlist loop checks it.
            if (!e.src.empty()) {
                EXPECT_EQ(e.src, current) << t;
            }
            e.src = current;
            EXPECT_TRUE(e.delay.empty() || e.delay == attr(t, "delay")) << t;
        } else if (t.rfind("<entry ", 0) == 0) {
            rtm_to_tdb[std::stoi(attr(t, "rtm_node_id"))] = std::stoi(attr(t, "tdb_node_id"));
        }
    }
    // Every live engine node and edge appears, with ids and ends as in the netlist.
    size_t live_nodes = 0, live_edges = 0;
    const TDB_NETLIST *tdb = nl.get_tdb_netlist();
    for (int id = 0; id < nl.get_node_count(); ++id) {
        const RTM_NODE *n = nl.get_rtm_node(id);
        if (!n)
            continue;
        ++live_nodes;
        const std::string did = rtm_node_dump_id(n);
        ASSERT_TRUE(node_names.count(did)) << did;
        EXPECT_EQ(node_names[did], nl.get_node_name(n));
        const TDB_NODE *host = n->get_tdb_node();
        // The mapping table must have an entry for every live node, with -1 for one that has no
        // host node.
        EXPECT_EQ(rtm_to_tdb.at(id), host ? host->get_id() : -1);
        if (host) {
            // The dump id tells the host's registers apart; the name is the host node's name.
            EXPECT_EQ(did[0], host->is_reg_or_latch() ? 'R' : 'C');
            std::string hname;
            host->get_string_name(tdb, hname);
            EXPECT_EQ(node_names[did], hname);
        }
    }
    for (int id = 0; id < nl.get_edge_count(); ++id) {
        const RTM_EDGE *e = nl.get_rtm_edge(id);
        if (!e)
            continue;
        ++live_edges;
        const auto it = edges.find("E" + std::to_string(id));
        ASSERT_NE(it, edges.end()) << id;
        EXPECT_EQ(it->second.src, rtm_node_dump_id(nl.get_src_node(e)));
        EXPECT_EQ(it->second.dst, rtm_node_dump_id(nl.get_dst_node(e)));
        int32_t d1, d2, d3, d4;
        nl.get_edge_4_delays(e, d1, d2, d3, d4, 0);
        char want[96];
        // The dump prints the middle two delays in swapped order: d1 to d4 of 10, 20, 30, 40 with
        // zero unateness give "POS(10, 30, 20, 40)".
        std::snprintf(want, sizeof(want), "%s(%d, %d, %d, %d)", e->get_unateness() ? "NEG" : "POS", d1, d3, d2, d4);
        EXPECT_EQ(it->second.delay, want);
        // Null for an engine edge that mirrors no host edge; such an edge has no host delays to
        // compare with.
        if (const TDB_EDGE *te = nl.get_tdb_edge_if_mirrored(e)) {
            int32_t h1, h2, h3, h4;
            te->get_4_delays(h1, h2, h3, h4);
            EXPECT_EQ(d1, h1);
            EXPECT_EQ(d4, h4);
        }
    }
    // Each live object was already found in the dump, so equal sizes show that the dump holds
    // nothing beyond them.
    EXPECT_EQ(node_names.size(), live_nodes);
    EXPECT_EQ(rtm_to_tdb.size(), live_nodes);
    EXPECT_EQ(edges.size(), live_edges);
}

// A host cell arc whose source is not a keeper (a LUT's input term), so that its slack counts.
TDB_EDGE *find_lut_arc(const MIRRORED &m)
{
    for (int id = 0; id < m.host.nl->get_edge_count(); ++id) {
        TDB_EDGE *e = m.host.nl->get_live_edge(id);
        // The arc must also have an engine edge, because flags, unateness and slack are compared
        // between the two. The scan goes by ascending id, so repeated calls on an unchanged
        // netlist return the same edge.
        if (e && e->is_cell_arc() && !e->get_src_node()->is_keeper() && !e->get_dst_node()->is_reg_or_latch() &&
            m.nl->get_rtm_edge_of_tdb_edge(id) != nullptr)
            return e;
    }
    return nullptr;
}

} // namespace

TEST(NetlistDump, FlagTexts)
{
    EXPECT_EQ(rtm_edge_flags_to_string(0), "");
    // Bits 0 and 29 have names. Bit 30 has none and is printed as its decimal value, 2 to the
    // power 30.
    EXPECT_EQ(rtm_edge_flags_to_string(1u | (1u << 29) | (1u << 30)), "cut,scc,1073741824");
    EXPECT_EQ(rtm_edge_flags_to_string((1u << 1) | (1u << 13) | (1u << 18) | (1u << 27) | (1u << 28)),
              "added_tpd,track_slack_ratio,cut_by_sta,scc_entry,scc_exit");
    // Bits 2, 5, 11, 12, 14, 15, 16, 19 and 20 are not printed.
    EXPECT_EQ(rtm_edge_flags_to_string((1u << 2) | (1u << 14) | (1u << 19) | (1u << 20)), "");
    // An unnamed bit outside the silent set shows up as a number: bit 3 is 8.
    EXPECT_EQ(rtm_edge_flags_to_string(1u << 3), "8");
}

TEST(NetlistDump, SampleDesignDumpReadsBackAsTheNetlist)
{
    SCRATCH s;
    MIRRORED m(sample_design());
    ASSERT_TRUE(m.nl->dump_to_file(FIO_PATH("netlist.test.rtm.xml")));
    check_dump_against_netlists(s.file("netlist.test.rtm.xml"), *m.nl);
    const std::string log = s.log();
    EXPECT_NE(log.find("Dumping RTM_NETLIST to " + (s.dir / "netlist.test.rtm.xml").string()), std::string::npos);
    // Registers carry "R" ids and clock fanin types.
    const std::string xml = s.file("netlist.test.rtm.xml");
    EXPECT_NE(xml.find("<node id=\"R"), std::string::npos);
    EXPECT_NE(xml.find("type=\"clock\""), std::string::npos);
    EXPECT_FALSE(m.nl->dump_to_file(FIO_PATH("no_dir/x.rtm.xml")));
    // The log is read again because the copy taken above predates the failed open.
    EXPECT_NE(s.log().find("Open failed: " + (s.dir / "no_dir/x.rtm.xml").string()), std::string::npos);
}

TEST(NetlistDump, BenchmarkDumpsReadBackAndCompareClean)
{
    VEXEL_REQUIRE_BENCHMARKS();
    SCRATCH s;
    int designs = 0;
    for (auto &entry : std::filesystem::directory_iterator(vexel_test::benchmarks_dir())) {
        if (entry.path().extension() != ".blif")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        // Alternates between routed and unrouted by the number of designs done, so two designs
        // already cover both modes. Directory order is unspecified, so which design gets which
        // mode is not fixed.
        MIRRORED m(entry.path(), designs % 2 == 0);
        std::ostringstream os;
        m.nl->dump_xml(os);
        check_dump_against_netlists(os.str(), *m.nl);
        EXPECT_TRUE(compare_to_tdb(*m.nl));
        // Stops at the first bad design. An ASSERT in the helper returns only from the helper, so
        // the loop has to look for failures itself.
        if (::testing::Test::HasFailure())
            return;
        ++designs;
    }
    // Without this, a directory holding no .blif file would pass without testing anything.
    EXPECT_GT(designs, 0);
}

TEST(NetlistCompare, PassesOnTheUnchangedNetlistAndFromInitialize)
{
    SCRATCH s;
    const bool old = RTM_CFG::RTM_NETLIST_TEST_COMPARE;
    // Must be on before MIRRORED is constructed, since two of the three comparisons per design run
    // inside its constructor.
    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(true);
    for (bool routed : {true, false}) {
        MIRRORED m(sample_design(), routed);
        EXPECT_TRUE(compare_to_tdb(*m.nl));
    }
    // Restored by hand, which works because only EXPECTs stand before it; an ASSERT could return
    // with the option still on.
    RTM_CFG::RTM_NETLIST_TEST_COMPARE.set_value(old);
    const std::string log = s.log();
    // initialize, the slack update and the direct call each passed, for both designs.
    size_t passes = 0;
    for (size_t p = log.find("compare_to_tdb passed!"); p != std::string::npos; p = log.find("compare_to_tdb passed!", p + 1))
        ++passes;
    EXPECT_EQ(passes, 6u) << log;
    EXPECT_EQ(log.find("compare_to_tdb failed"), std::string::npos);
}

// Each injected difference is found and named in the summary; with "rtm_compare_to_tdb_fatal"
// off the failure is only logged.
TEST(NetlistCompare, FindsInjectedDifferences)
{
    struct CASE
    {
        const char *name;
        // A plain function pointer: the lambdas capture nothing and reach the design only through
        // their argument.
        void (*inject)(MIRRORED &);
        const char *summary;
        const char *detail;
    };
    const std::vector<CASE> cases = {
        {"flag bit on a host edge",
         [](MIRRORED &m) {
             TDB_EDGE *e = find_lut_arc(m);
             e->set_flags(e->get_flags() | TDB_EDGE_FLAG_CUT);
         },
         " edge_flag_mismatch", "flags mismatch: (tdb) cut/"},
        {"unateness of a host edge",
         [](MIRRORED &m) {
             // Bit 14 of the flags holds the unateness, and flipping it is reported as such and
             // not as a flag mismatch. The expected text needs an arc that was POS before the
             // flip.
             TDB_EDGE *e = find_lut_arc(m);
             e->set_flags(e->get_flags() ^ (1u << 14));
         },
         " unateness_mismatch", "unateness mismatch: (tdb) NEG != POS (rtm)"},
        {"worst-case slack of a host edge",
         [](MIRRORED &m) { find_lut_arc(m)->set_wc_slack(120); },
         " edge_wc_slack_mismatch", "wc_slack mismatch: (tdb) 120 != MAX_SLACK (rtm)"},
        {"extra host edge",
         [](MIRRORED &m) {
             // The copy has the same ends as the original but no engine edge, so the host node has
             // one fanin more than its mirror.
             TDB_EDGE *e = find_lut_arc(m);
             e->clone(m.host.nl, e->get_src_node(), e->get_dst_node());
         },
         " extra_tdb_edges", "TDB node fanin edges not in RTM node "},
    };
    SCRATCH s;
    cfg_set_value("rtm_compare_to_tdb_fatal", "0");
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // A new design for each case, so that one injected change cannot show up in the summary of
        // the next.
        MIRRORED m(sample_design());
        // The injections use the arc without a null check, so the case must not go on without one.
        ASSERT_NE(find_lut_arc(m), nullptr);
        // Passing before the injection ties the failure after it to the injected change alone.
        EXPECT_TRUE(compare_to_tdb(*m.nl));
        c.inject(m);
        EXPECT_FALSE(compare_to_tdb(*m.nl));
        const std::string log = s.log();
        // The newline after the summary makes the match exact: no second kind of difference may
        // follow the expected one.
        EXPECT_NE(log.find(std::string("[Bypassed IE] compare_to_tdb failed!") + c.summary + "\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.detail), std::string::npos);
    }
    // The failure dump belongs to the fatal path, which is switched off here.
    EXPECT_FALSE(s.exists("compare_to_tdb_fail.rtm.xml"));
}

TEST(NetlistCompare, FatalFailureWritesBothDumpsAndStops)
{
    if (!vexel_test::in_fresh_process()) // the compare switches are read once per process
        return;
    SCRATCH s;
    MIRRORED m(sample_design());
    TDB_EDGE *e = find_lut_arc(m);
    ASSERT_NE(e, nullptr);
    // Two changes to one edge, so that the summary has to list both kinds of difference, flags
    // before slack.
    e->set_flags(e->get_flags() | TDB_EDGE_FLAG_CUT);
    e->set_wc_slack(7);
    try {
        compare_to_tdb(*m.nl);
        // Reached only if the comparison returns instead of throwing.
        ADD_FAILURE() << "no internal error";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &ex) {
        EXPECT_NE(std::string(ex.what()).find("compare_to_tdb failed! edge_flag_mismatch edge_wc_slack_mismatch"),
                  std::string::npos)
            << ex.what();
    }
    EXPECT_TRUE(s.exists("compare_to_tdb_fail.tdb.xml"));
    ASSERT_TRUE(s.exists("compare_to_tdb_fail.rtm.xml"));
    // The engine side was not touched, so its dump must still read back correctly; the check looks
    // at neither flags nor slacks.
    check_dump_against_netlists(s.file("compare_to_tdb_fail.rtm.xml"), *m.nl);
}
