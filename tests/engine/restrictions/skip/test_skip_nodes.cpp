// Node decisions of the skip analysis over a hand-built dual graph on a fitted design (dead ends
// per direction, their caches, the dual-graph edge test), groups and useless nodes checked
// against a plain search, the dump file, and the queries of the variable-latency sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_manager.h"
#include "config/rtm_cfg.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"
#include "tests/support/option_snapshot.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::FITTED_SIDE;
using vexel_test::s_one_timed_path;

namespace {

// Puts every option back.
using OPTION_GUARD = vexel_test::RTM_OPTION_SNAPSHOT;

// The view node of a host node on a side.
RNL_NODE vn(const FITTED_SIDE &s, const TDB_NODE *n) { return s.view->get_rnl_node_of_tdb_node(n); }

// The slot id (anchor id) of a keeper site.
int slot_of(const FITTED_SIDE &s, const TDB_NODE *keeper) { return s.mgr->get_anchor_id_of_keeper(vn(s, keeper)); }

// A chain of dual-graph nodes N1 -a-> N2 -q1-> N3 -q2-> N4 over the slots of pad a and the two
// registers (N0 is the host node); with tail, N4 -y-> N5 over the slot of pad y as well.
std::unique_ptr<RTM_DUAL_GRAPH> chain(const FITTED_DESIGN &fx, const FITTED_SIDE &s, bool tail)
{
    auto g = std::make_unique<RTM_DUAL_GRAPH>(s.mgr->get_num_slot_ids(), s.mgr.get());
    const RDG_EDGE_ID ea = g->add_edge(slot_of(s, fx.node("a")), 0, 1, 0);
    const RDG_EDGE_ID e1 = g->add_edge(slot_of(s, fx.reg("q1")), 1, 1, 0);
    const RDG_EDGE_ID e2 = g->add_edge(slot_of(s, fx.reg("q2")), 1, 1, 0);
    const RDG_EDGE_ID ey = tail ? g->add_edge(slot_of(s, fx.node("y")), 0, 1, 0) : RDG_INVALID_EDGE_ID;
    auto node = [&](std::vector<RDG_EDGE_ID> in, std::vector<RDG_EDGE_ID> out) { g->add_node(in, out); };
    node({}, {});
    node({}, {ea});
    node({ea}, {e1});
    node({e1}, {e2});
    if (tail) {
        node({e2}, {ey});
        node({ey}, {});
    } else {
        node({e2}, {});
    }
    g->finalize_edges();
    return g;
}

// Skipped forward, backward, not in the dual graph.
std::string dirs(const FITTED_SIDE &s, RNL_NODE n)
{
    std::string r;
    for (int dir : {RTM_SKIP::DIR_FORWARD, RTM_SKIP::DIR_BACKWARD, RTM_SKIP::DIR_NOT_IN_DUAL_GRAPH})
        r += s.skip->is_skipped(n, dir) ? '1' : '0';
    return r;
}

// Whether a register keeper (register with a clock edge, latch, port) can be reached from the
// node over edges that the walks keep, in either direction: a plain search, not a union-find.
bool reaches_register(const FITTED_SIDE &s, RNL_NODE start)
{
    const RTM_RNL_NETLIST &v = *s.view;
    const bool wc = s.skip->wc_slack_check_for_walks();
    std::vector<char> seen(v.get_node_count(), 0);
    std::vector<RNL_NODE> todo{start};
    seen[start.get_id()] = 1;
    while (!todo.empty()) {
        RNL_NODE n = todo.back();
        todo.pop_back();
        if (n.is_latch() || n.is_pin() || (n.is_reg() && v.begin_fanin(n, 0) != RNL_EDGE_ITERATOR()))
            return true;
        auto go = [&](RNL_EDGE e, RNL_NODE m) {
            if (!m.is_null() && !seen[m.get_id()] && !s.skip->skip_rnl_edge(e, wc, true, true, false)) {
                seen[m.get_id()] = 1;
                todo.push_back(m);
            }
        };
        for (RNL_EDGE e : v.fanout_edges(n))
            go(e, v.get_dst_node(e));
        for (RNL_EDGE e : v.fanin_edges(n, RTM_FANIN_KIND_ALL))
            go(e, v.get_src_node(e));
    }
    return false;
}

bool all_edges_skipped(const FITTED_SIDE &s, RNL_NODE n)
{
    const bool wc = s.skip->wc_slack_check_for_walks();
    for (RNL_EDGE e : s.view->fanin_edges(n))
        if (!s.skip->skip_rnl_edge(e, wc, true, true, false))
            return false;
    for (RNL_EDGE e : s.view->fanout_edges(n))
        if (!s.skip->skip_rnl_edge(e, wc, true, true, false))
            return false;
    return true;
}

std::map<int, std::string> read_lines(const std::string &path, const char *prefix)
{
    std::map<int, std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            lines[std::stoi(line.substr(std::string(prefix).size()))] = line;
    return lines;
}

} // namespace

// Dead ends per direction through the slots' dual-graph edges, on both views.
TEST(SkipNodes, DeadEndsPerDirection)
{
    OPTION_GUARD guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    fx.make_sides();
    for (FITTED_SIDE *s : {&fx.host, &fx.engine}) {
        SCOPED_TRACE(s == &fx.host ? "host view" : "engine view");
        s->initialize();
        EXPECT_THROW(s->skip->is_skipped(vn(*s, fx.node("a")), 0), MSG_INTERNAL_ERROR_EXCEPTION) << "no dual graph";
        s->graph = chain(fx, *s, false);
        s->skip->set_link(s->graph.get());
        EXPECT_EQ(dirs(*s, vn(*s, fx.node("a"))), "010");         // first edge of the chain
        EXPECT_EQ(dirs(*s, vn(*s, fx.reg("q1"))), "000");         // inside the chain
        EXPECT_EQ(dirs(*s, vn(*s, fx.reg("q2"))), "100");         // last edge of the chain
        EXPECT_EQ(dirs(*s, vn(*s, fx.node("y"))), "111");         // keeper site outside the graph
        EXPECT_EQ(dirs(*s, vn(*s, fx.node("q1~Q"))), "000");      // an anchor is not a keeper site
        EXPECT_EQ(dirs(*s, vn(*s, fx.node("n1~COMBOUT"))), "000"); // nor is a combinational node
        EXPECT_EQ(dirs(*s, RNL_NODE()), "111");
        // A host handle on the engine view is answered for its mirror.
        EXPECT_EQ(dirs(*s, RNL_NODE::of(fx.reg("q2"))), "100");
        EXPECT_TRUE(s->skip->should_skip_node_not_in_dual_graph(vn(*s, fx.node("b"))));
        EXPECT_THROW(s->skip->is_skipped(vn(*s, fx.node("a")), 3), MSG_INTERNAL_ERROR_EXCEPTION);

        // Cached until the caches are reset: a graph where q2's edge leads on.
        auto longer = chain(fx, *s, true);
        s->skip->set_link(longer.get());
        EXPECT_EQ(dirs(*s, vn(*s, fx.reg("q2"))), "100");
        EXPECT_EQ(dirs(*s, vn(*s, fx.node("y"))), "111");
        s->skip->reset_skip_caches();
        EXPECT_EQ(dirs(*s, vn(*s, fx.reg("q2"))), "000");
        EXPECT_EQ(dirs(*s, vn(*s, fx.node("y"))), "100");
        s->skip->set_link(s->graph.get());
        s->skip->reset_skip_caches();

        // The edge test: skipped when its source is a dead end forward or its destination backward.
        auto edge_skipped = [&](TDB_NODE *src, TDB_NODE *dst) {
            TDB_EDGE *e = src->fanout_edges_find_edge_with_destination(dst);
            EXPECT_NE(e, nullptr);
            const bool via_host = s->skip->is_tdb_edge_skipped(e);
            if (s == &fx.engine) {
                EXPECT_EQ(s->skip->is_rtm_edge_skipped(fx.rtm->get_rtm_edge_of_tdb_edge(e->get_id())), via_host);
            }
            return via_host;
        };
        EXPECT_TRUE(edge_skipped(fx.reg("q2"), fx.node("q2~Q")));
        EXPECT_TRUE(edge_skipped(fx.node("y~output~I"), fx.node("y")));
        EXPECT_FALSE(edge_skipped(fx.node("q1~D"), fx.reg("q1")));
        EXPECT_FALSE(edge_skipped(fx.node("a"), fx.node("a~O")));
        EXPECT_TRUE(s->skip->is_rnl_edge_skipped(RNL_EDGE()));
        EXPECT_TRUE(s->skip->is_tdb_edge_skipped(nullptr));

        // With the extended-cut handling off no node is a dead end.
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(false);
        EXPECT_EQ(dirs(*s, vn(*s, fx.node("y"))), "000");
        EXPECT_EQ(dirs(*s, RNL_NODE()), "000");
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(true);
    }
}

// Groups join nodes over kept edges; a node is useless when its group has no register, or when
// none of its edges is retimable. Checked against a plain search on both views, in the main mode
// (untimed edges kept) and in depopulation mode (untimed edges skipped).
TEST(SkipNodes, UselessNodesMatchAPlainSearch)
{
    OPTION_GUARD guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    // Cut the LUT z off both its neighbours: its two nodes form a group of their own.
    for (auto [src, dst] : {std::pair<const char *, const char *>{"a~O", "z~DATAA"}, {"z~COMBOUT", "z~output~I"}}) {
        TDB_EDGE *e = fx.node(src)->fanout_edges_find_edge_with_destination(fx.node(dst));
        ASSERT_NE(e, nullptr);
        e->set_flags(e->get_flags() | TDB_EDGE_FLAG_CUT);
    }
    for (bool depop : {false, true}) {
        fx.make_sides(false, depop);
        for (FITTED_SIDE *s : {&fx.host, &fx.engine}) {
            SCOPED_TRACE(std::string(depop ? "depopulation, " : "main, ") + (s == &fx.host ? "host view" : "engine view"));
            s->initialize();
            int useless = 0;
            for (int id = 0; id < s->view->get_node_count(); ++id) {
                RNL_NODE n = s->view->get_node(id);
                if (n.is_null())
                    continue;
                const bool reg = reaches_register(*s, n);
                EXPECT_EQ(s->skip->is_node_in_group_with_reg(id), reg) << rnl_node_name(n, *s->view);
                const bool want = !reg || all_edges_skipped(*s, n);
                EXPECT_EQ(s->skip->is_useless_node(n), want) << rnl_node_name(n, *s->view);
                useless += want;
            }
            EXPECT_NO_THROW(s->skip->check_reg_components(*s->view));
            EXPECT_NO_THROW(s->skip->check_depopulation_constraints(*s->view));
            // Named cases: the cut-off LUT, a register and its output, an untimed LUT input.
            EXPECT_TRUE(s->skip->is_useless_node(vn(*s, fx.node("z~DATAA"))));
            EXPECT_TRUE(s->skip->is_useless_node(vn(*s, fx.node("z~COMBOUT"))));
            EXPECT_FALSE(s->skip->is_useless_node(vn(*s, fx.reg("q1"))));
            EXPECT_FALSE(s->skip->is_useless_node(vn(*s, fx.node("q1~Q"))));
            EXPECT_EQ(s->skip->is_useless_node(vn(*s, fx.node("n1~DATAA"))), depop);
            EXPECT_EQ(s->skip->is_useless_node(vn(*s, fx.node("q2~Q"))), depop);
            EXPECT_GT(useless, depop ? 6 : 1);
            s->skip->release_groups();
            EXPECT_THROW(s->skip->is_useless_node(vn(*s, fx.reg("q1"))), MSG_INTERNAL_ERROR_EXCEPTION);
            EXPECT_EQ(s->skip->get_variable_latency(), nullptr);
        }
    }
}

// Two seeds meet: the register found by the later seed marks the group of the earlier one.
TEST(SkipNodes, MergedGroupsCarryTheirRegister)
{
    TDB_NETLIST *nl = TDB_MANAGER::get()->create_tdb_netlist();
    nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
    // 0 -> 1 <- 2 (a clocked register), 3 the clock pin, 4 -> 5 a pair without register.
    TDB_NODE *a = nl->create_node("a", 0, TDB_STA_TYPE_OUTPUT_TERM);
    TDB_NODE *b = nl->create_node("b", 0, TDB_STA_TYPE_OUTPUT_TERM);
    TDB_NODE *r = nl->create_node("r", TDB_NODE_FLAG_REGISTER, TDB_STA_TYPE_KEEPER);
    TDB_NODE *c = nl->create_node("c", 0, TDB_STA_TYPE_OUTPUT_TERM);
    TDB_NODE *d = nl->create_node("d", 0, TDB_STA_TYPE_OUTPUT_TERM);
    TDB_NODE *e = nl->create_node("e", 0, TDB_STA_TYPE_OUTPUT_TERM);
    nl->create_edge_internal(a, b, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    nl->create_edge_internal(r, b, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    nl->create_edge_internal(c, r, TDB_EDGE_FANIN_TYPE_CLOCK);
    nl->create_edge_internal(d, e, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    RTM_RNL_NETLIST view(nl, nullptr);
    RTM_HIPI_SLOT_MGR mgr(nl, nullptr, &view);
    RTM_SKIP skip(nullptr, &mgr, false, false);
    rtm_skip_initialize(skip, nullptr);
    for (TDB_NODE *n : {a, b, r})
        EXPECT_TRUE(skip.is_node_in_group_with_reg(n->get_id())) << n->get_name();
    // The clock pin reaches the register only through its clock edge, which no walk follows.
    for (TDB_NODE *n : {c, d, e}) {
        EXPECT_FALSE(skip.is_node_in_group_with_reg(n->get_id())) << n->get_name();
        EXPECT_TRUE(skip.is_useless_node(RNL_NODE::of(n))) << n->get_name();
    }
    EXPECT_FALSE(skip.is_useless_node(RNL_NODE::of(a)));
    // Without its clock edge the register does not count.
    nl->delete_edge(*r->begin_fanin(TDB_EDGE_FANIN_TYPE_CLOCK));
    rtm_skip_initialize(skip, nullptr);
    EXPECT_FALSE(skip.is_node_in_group_with_reg(a->get_id()));
}

// The dump: a line per node (with five decisions once the dual graph is known) and a line per
// edge that is non-retimable or skipped; written under RTM_DEPOPULATION_DEBUG with a counter.
TEST(SkipNodes, DumpFile)
{
    OPTION_GUARD guard;
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    // z~DATAA cut off on both sides: useless, with no retimable edge.
    TDB_EDGE *cut = fx.node("z~DATAA")->fanout_edges_find_edge_with_destination(fx.node("z~COMBOUT"));
    cut->set_flags(cut->get_flags() | TDB_EDGE_FLAG_CUT);
    TDB_EDGE *cut_in = fx.node("a~O")->fanout_edges_find_edge_with_destination(fx.node("z~DATAA"));
    cut_in->set_flags(cut_in->get_flags() | TDB_EDGE_FLAG_CUT);
    fx.make_sides();
    FITTED_SIDE &s = fx.host;
    s.initialize();
    const std::string dir = vexel_test::scratch_dir().string();
    auto id = [&](const TDB_NODE *n) { return vn(s, n).get_id(); };
    auto name = [&](const TDB_NODE *n) { return rnl_node_name(vn(s, n), *s.view); };
    auto edge_id = [&](const TDB_NODE *a, const TDB_NODE *b) { return a->fanout_edges_find_edge_with_destination(b)->get_id(); };
    TDB_NODE *q1clk = fx.node("q1~CLK"), *q1reg = fx.reg("q1"), *q2reg = fx.reg("q2"), *q2q = fx.node("q2~Q");
    TDB_NODE *q1q = fx.node("q1~Q"), *n2a = fx.node("n2~DATAA");
    int live_nodes = 0;
    for (int i = 0; i < s.view->get_node_count(); ++i)
        live_nodes += !s.view->get_node(i).is_null();

    // Before the dual graph: names only; skipped edges by the walk decision.
    const std::string before = dir + "/before.echo";
    ASSERT_TRUE(s.skip->dump_skip_info(before, *s.view));
    auto nodes = read_lines(before, "Node ");
    auto edges = read_lines(before, "Edge ");
    EXPECT_EQ(static_cast<int>(nodes.size()), live_nodes);
    EXPECT_EQ(nodes[id(q1reg)], "Node " + std::to_string(id(q1reg)) + ": " + name(q1reg));
    const int ce = edge_id(q1clk, q1reg), zc = cut->get_id();
    EXPECT_EQ(edges[ce], "Edge " + std::to_string(ce) + ": " + std::to_string(id(q1clk)) + "," + std::to_string(id(q1reg)) +
                             "\tshould skip: 10");
    EXPECT_EQ(edges[zc], "Edge " + std::to_string(zc) + ": " + std::to_string(id(fx.node("z~DATAA"))) + "," +
                             std::to_string(id(fx.node("z~COMBOUT"))) + "\tshould skip: 01");
    EXPECT_EQ(edges.count(edge_id(q1q, n2a)), 0u) << "a retimable kept edge has no line";

    // With the dual graph: five digits per node, the dual-graph edge test per edge.
    s.graph = chain(fx, s, false);
    s.skip->set_link(s.graph.get());
    RTM_CFG::RTM_DEPOPULATION_DEBUG.set_value(false);
    EXPECT_EQ(rtm_skip_dump_during_dual_graph_build(*s.skip, *s.view), "");
    RTM_CFG::RTM_DEPOPULATION_DEBUG.set_value(true);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string first = rtm_skip_dump_during_dual_graph_build(*s.skip, *s.view);
    const std::string second = rtm_skip_dump_during_dual_graph_build(*s.skip, *s.view);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(first, "rtm_retime_skip_data_during_dual_graph_build_0.echo");
    EXPECT_EQ(second, "rtm_retime_skip_data_during_dual_graph_build_1.echo");
    EXPECT_EQ(vexel_test::read_file(dir + "/" + first), vexel_test::read_file(dir + "/" + second));
    nodes = read_lines(dir + "/" + first, "Node ");
    edges = read_lines(dir + "/" + first, "Edge ");
    auto node_line = [&](const TDB_NODE *n, const char *digits) {
        return "Node " + std::to_string(id(n)) + ": " + name(n) + "\tshould skip: " + digits;
    };
    EXPECT_EQ(nodes[id(q2reg)], node_line(q2reg, "00100"));
    EXPECT_EQ(nodes[id(fx.node("a"))], node_line(fx.node("a"), "00010"));
    EXPECT_EQ(nodes[id(fx.node("y"))], node_line(fx.node("y"), "00111"));
    EXPECT_EQ(nodes[id(fx.node("n1~COMBOUT"))], node_line(fx.node("n1~COMBOUT"), "00000"));
    EXPECT_EQ(nodes[id(fx.node("z~DATAA"))], node_line(fx.node("z~DATAA"), "11000"));
    RTM_CFG::RTM_SKIP_USELESS_NODES.set_value(false);
    ASSERT_TRUE(s.skip->dump_skip_info(before, *s.view));
    EXPECT_EQ(read_lines(before, "Node ")[id(fx.node("z~DATAA"))], node_line(fx.node("z~DATAA"), "01000"));
    const int qe = edge_id(q2reg, q2q);
    EXPECT_EQ(edges[ce], "Edge " + std::to_string(ce) + ": " + std::to_string(id(q1clk)) + "," + std::to_string(id(q1reg)) +
                             "\tshould skip: 10");
    EXPECT_EQ(edges[qe], "Edge " + std::to_string(qe) + ": " + std::to_string(id(q2reg)) + "," + std::to_string(id(q2q)) +
                             "\tshould skip: 01");
    EXPECT_EQ(edges.count(edge_id(q1q, n2a)), 0u);

    // A path that cannot be written is reported, not fatal; after release_groups it is refused.
    EXPECT_FALSE(s.skip->dump_skip_info(dir + "/missing/x.echo", *s.view));
    s.skip->release_groups();
    EXPECT_THROW(s.skip->dump_skip_info(before, *s.view), MSG_INTERNAL_ERROR_EXCEPTION);
}

// The queries of the variable-latency sets, through both views.
TEST(VariableLatencySets, QueriesAndEdgeText)
{
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    fx.make_sides();
    TDB_NODE *q1reg = fx.reg("q1"), *q1q = fx.node("q1~Q"), *n2a = fx.node("n2~DATAA");
    TDB_EDGE *e = q1q->fanout_edges_find_edge_with_destination(n2a);
    for (FITTED_SIDE *s : {&fx.host, &fx.engine}) {
        SCOPED_TRACE(s == &fx.host ? "host view" : "engine view");
        RTM_VARIABLE_LATENCY &v = *s->vlat;
        EXPECT_FALSE(v.is_vlat_in(vn(*s, q1q)));
        EXPECT_FALSE(v.is_skipped_edge(e));
        v.add_vlat_in_node(vn(*s, q1q).get_id());
        v.add_vlat_out_node(vn(*s, n2a).get_id());
        v.add_skipped_edge(s->view->get_rnl_edge_of_tdb_edge(e).get_id());
        v.add_cut_node(vn(*s, q1q).get_id());
        EXPECT_TRUE(v.is_vlat_in(vn(*s, q1q)));
        EXPECT_TRUE(v.in_backward_search_set(vn(*s, q1q)));
        EXPECT_FALSE(v.in_forward_search_set(vn(*s, q1q)));
        EXPECT_TRUE(v.is_vlat_in(q1q));                  // host node, looked up through the view
        EXPECT_TRUE(v.is_vlat_in(RNL_NODE::of(q1q)));    // host handle
        EXPECT_TRUE(v.is_vlat_in(vn(*s, q1reg), false)); // keeper site: its anchor answers
        EXPECT_FALSE(v.is_vlat_in(vn(*s, q1reg), true));
        EXPECT_FALSE(v.is_vlat_in(vn(*s, q1reg)));
        EXPECT_TRUE(v.is_vlat_out(vn(*s, n2a)));
        EXPECT_TRUE(v.in_forward_search_set(vn(*s, n2a)));
        EXPECT_FALSE(v.is_vlat_out(vn(*s, q1q)));
        EXPECT_TRUE(v.is_cut_node(vn(*s, q1q)));
        EXPECT_TRUE(v.is_skipped_edge(e));
        EXPECT_TRUE(v.is_skipped_edge(RNL_EDGE::of(e)));
        EXPECT_TRUE(v.is_skipped_edge(s->view->get_rnl_edge_of_tdb_edge(e)));
        for (RNL_NODE null : {RNL_NODE(), RNL_NODE(1)}) {
            EXPECT_FALSE(v.is_vlat_in(null));
            EXPECT_FALSE(v.is_vlat_out(null));
            EXPECT_FALSE(v.is_vlat_in(null, false));
        }
        EXPECT_FALSE(v.is_vlat_in(static_cast<const TDB_NODE *>(nullptr)));
        EXPECT_FALSE(v.is_skipped_edge(RNL_EDGE()));
        EXPECT_FALSE(v.is_skipped_edge(static_cast<const TDB_EDGE *>(nullptr)));

        RNL_EDGE re = s->view->get_rnl_edge_of_tdb_edge(e);
        EXPECT_EQ(rnl_edge_text(re, *s->view), std::to_string(re.get_id()) + ": " + rnl_node_name(vn(*s, q1q), *s->view) +
                                                   " => " + rnl_node_name(vn(*s, n2a), *s->view));
        EXPECT_EQ(rnl_edge_text(RNL_EDGE(), *s->view), "<null>");
    }
}

// The debug lines of RTM_SKIP_VERBOSE.
TEST(SkipNodes, VerboseLines)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_SKIP_VERBOSE.set_value(true);
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    for (auto [src, dst] : {std::pair<const char *, const char *>{"a~O", "z~DATAA"}, {"z~DATAA", "z~COMBOUT"}}) {
        TDB_EDGE *cut = fx.node(src)->fanout_edges_find_edge_with_destination(fx.node(dst));
        cut->set_flags(cut->get_flags() | TDB_EDGE_FLAG_CUT);
    }
    fx.make_sides();
    FITTED_SIDE &s = fx.host;
    msg_set_debug_capture(true);
    s.initialize();
    TDB_NODE *aout = fx.node("a~O"), *n1a = fx.node("n1~DATAA");
    TDB_EDGE *untimed = aout->fanout_edges_find_edge_with_destination(n1a);
    s.skip->skip_tdb_edge(untimed, true, false, false, false);
    s.vlat->add_vlat_in_node(n1a->get_id());
    s.vlat->add_vlat_out_node(aout->get_id());
    s.skip->skip_tdb_edge(untimed, false, false, true, false);
    const RNL_NODE zin = vn(s, fx.node("z~DATAA")), zout = vn(s, fx.node("z~COMBOUT"));
    s.skip->is_useless_node(zin);
    // z~COMBOUT keeps its output edge to the port: in a group with a register, and retimable.
    s.skip->is_useless_node(zout);
    s.skip->is_useless_node(vn(s, fx.reg("q1")));
    EXPECT_TRUE(s.skip->has_no_retimable_edges(zin, *s.view));
    s.skip->check_depopulation_constraints(*s.view);
    std::vector<std::string> lines;
    for (const MSG_DEBUG_LINE &l : msg_get_debug_lines())
        if (l.subsystem == "RTM")
            lines.push_back(l.text);
    msg_set_debug_capture(false);
    auto has = [&](const std::string &text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    const std::string edge = std::to_string(untimed->get_id()) + ": a~O => n1~DATAA";
    EXPECT_TRUE(has("Skipping vlat max_slack edge: " + edge));
    EXPECT_TRUE(has("Skipping VLAT_IN/VLAT_OUT max_slack/extended_cut edge: " + edge));
    EXPECT_TRUE(has("Found useless non-reg node: " + std::to_string(zin.get_id()) + ": z~DATAA"));
    EXPECT_FALSE(has("Found useless non-reg node: " + std::to_string(zout.get_id()) + ": z~COMBOUT"));
    EXPECT_TRUE(has("Found node with no retimable inputs/outputs: " + std::to_string(zin.get_id()) + ": z~DATAA"));
    EXPECT_TRUE(has("Checking Depopulation constraints"));
    EXPECT_TRUE(has("Checking Depopulation constraints - SUCCESS!"));
    const std::string q1 = "node_id=" + std::to_string(vn(s, fx.reg("q1")).get_id()) + " group=";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(q1, 0) == 0; }), 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.rfind("node_id=", 0) == 0 && l.find(" reg=N [z~DATAA]") != std::string::npos;
    }));
}

// Every placeholder flip-flop slot must be in the dual graph.
TEST(SkipNodes, DepopulationConstraints)
{
    FITTED_DESIGN fx;
    fx.fit_and_time(s_one_timed_path);
    fx.reg("q2")->get_atom()->set_kind(CDB_PRIM_KIND_HIPI_REG);
    fx.make_sides();
    for (FITTED_SIDE *s : {&fx.host, &fx.engine}) {
        s->initialize();
        ASSERT_TRUE(RTM_HIPI_SLOT::make_keeper_slot(vn(*s, fx.reg("q2")), *s->mgr).is_hipi_placeholder());
        s->graph = chain(fx, *s, false);
        s->skip->set_link(s->graph.get());
        EXPECT_NO_THROW(s->skip->check_depopulation_constraints(*s->view));
        // A graph with the slot of q1 only.
        RTM_DUAL_GRAPH g(s->mgr->get_num_slot_ids(), s->mgr.get());
        const RDG_EDGE_ID e1 = g.add_edge(slot_of(*s, fx.reg("q1")), 1, 1, 0);
        auto node = [&](std::vector<RDG_EDGE_ID> in, std::vector<RDG_EDGE_ID> out) { g.add_node(in, out); };
        node({}, {});
        node({}, {e1});
        node({e1}, {});
        g.finalize_edges();
        s->skip->set_link(&g);
        s->skip->reset_skip_caches();
        try {
            s->skip->check_depopulation_constraints(*s->view);
            ADD_FAILURE() << "placeholder outside the dual graph accepted";
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_EQ(e.condition(), "!should_skip_node_not_in_dual_graph(rnl_node)");
        }
        s->skip->set_link(nullptr);
    }
}
