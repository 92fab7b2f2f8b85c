// Emitter-accepter sets of a small fitted design, through the host-based and the engine-based
// view: the parallel discovery's committed sets against a union-find reference, the same set grown
// from any of its keepers, the set key, the commit (first wins, under races too), the serial flow
// giving the same graph as the parallel one (also on 1 and 8 threads), failed sets, the node map,
// and the internal and runtime errors of the walk and the discovery.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <tbb/task_arena.h>

#include "host/support/msg/msg_internal_error.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_ea_traversal.h"
#include "core/rtm_hold.h"
#include "netlist/rtm_misc.h"
#include "tests/engine/graphs/ea_sets/ea_reference.h"
#include "tests/support/debug_log.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::DUAL_GRAPH_BUILD;
using namespace ea_test;
using vexel_test::FITTED_DESIGN;
using vexel_test::FITTED_SIDE;

// Puts every option back.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

namespace {

// qa and qb feed c, c feeds qd; qd and qs feed s, s feeds qs back (a loop through logic). After
// the mirror, a hand-made edge from g into the non-data side of qg makes g's set meet an edge it
// cannot cross.
const char *s_design = R"(.model ead
.inputs clk a b en
.outputs y z w v
.names a b n1
11 1
.latch n1 qa re clk 0
.latch a qb re clk 0
.names qa qb c
11 1
.latch c qd re clk 0
.names qd qs s
01 1
.latch s qs re clk 0
.names qs y
1 1
.names a z
0 1
.names a en g
10 1
.latch b qg re clk 0
.names qg w
1 1
.names g v
1 1
.end
)";

struct DESIGN
{
    FITTED_DESIGN fx;
    FITTED_SIDE *s = nullptr;
    uint32_t QA = 0, QB = 0, QD = 0, QS = 0, QG = 0, C = 0;

    void build(bool engine_view)
    {
        fx.fit_and_time(s_design);
        fx.make_sides();
        fx.add_edge(fx.node("g~COMBOUT"), fx.reg("qg"));
        s = engine_view ? &fx.engine : &fx.host;
        s->initialize();
        QA = s->id_of(fx.reg("qa"));
        QB = s->id_of(fx.reg("qb"));
        QD = s->id_of(fx.reg("qd"));
        QS = s->id_of(fx.reg("qs"));
        QG = s->id_of(fx.reg("qg"));
        C = s->id_of(fx.node("c~COMBOUT"));
    }
    RNL_NODE node(uint32_t id) const { return s->view->get_node(static_cast<int>(id)); }
};

bool contains(const std::vector<uint32_t> &v, uint32_t id)
{
    return std::find(v.begin(), v.end(), id) != v.end();
}

std::vector<uint32_t> ids(const OPEN_ADDRESS_INT_SET &set)
{
    std::vector<uint32_t> out;
    for (const auto &slot : set)
        out.push_back(static_cast<uint32_t>(slot.first));
    std::sort(out.begin(), out.end());
    return out;
}

bool has_reason(const RTM_DONT_TOUCH_MGR &dt, RDG_NODE_ID id, int reason)
{
    RTM_DONT_TOUCH out;
    return dt.get_rdg_node_dont_touch(id, out) && out.m_types.test(reason);
}

// A parallel discovery on a fresh builder; the context keeps the committed sets.
struct DISCOVERY
{
    DUAL_GRAPH_BUILD b;
    PRL_DUAL_GRAPH_CONTEXT ctx;
    DISCOVERY(DESIGN &d, bool with_node_map = true) : b(d.fx, *d.s, false, with_node_map)
    {
        ctx.scratch.reset(static_cast<size_t>(d.s->view->get_node_count()));
        b.builder->prl_find_all_accepter_emitter_accepter_sets(ctx);
    }
};

} // namespace

// The committed sets are exactly the reference partition, with the same failed-set flags; the set
// of qa holds qb as a second emitter and qd as accepter, and the loop register qs is both an
// emitter and an accepter of one set.
TEST(EaSets, CommittedSetsMatchReference)
{
    OPTION_GUARD guard;
    const bool skip_vlat = RTM_CFG::RTM_SKIP_VLAT_EDGES;
    size_t sets_by_option[2] = {0, 0};
    for (int round = 0; round < 4; ++round) {
        const bool engine = round & 1;
        const bool skip_vlat_edges = round < 2;
        SCOPED_TRACE(engine ? "engine view" : "host view");
        SCOPED_TRACE(skip_vlat_edges ? "vlat edges not crossed" : "vlat edges crossed");
        RTM_CFG::RTM_SKIP_VLAT_EDGES.set_value(skip_vlat_edges);
        DESIGN d;
        d.build(engine);
        DISCOVERY run(d);
        std::vector<REF_SET> got = committed_sets(run.ctx.scratch.sets);
        std::vector<REF_SET> want = reference_sets(*d.s->view, *d.s->mgr, *run.b.builder, true);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(run.ctx.scratch.committed_count, got.size());
        int failed = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].emitters, want[i].emitters) << i;
            EXPECT_EQ(got[i].accepters, want[i].accepters) << i;
            EXPECT_EQ(got[i].internals, want[i].internals) << i;
            EXPECT_EQ(got[i].hit_scc, want[i].hit_scc) << i;
            EXPECT_EQ(got[i].hit_unvisitable, want[i].hit_unvisitable) << i;
            failed += got[i].hit_unvisitable;
            if (contains(got[i].emitters, d.QA)) {
                EXPECT_TRUE(contains(got[i].emitters, d.QB));
                EXPECT_TRUE(contains(got[i].accepters, d.QD));
                EXPECT_TRUE(contains(got[i].internals, d.C));
            }
            if (contains(got[i].accepters, d.QS)) {
                EXPECT_TRUE(contains(got[i].emitters, d.QS));
                EXPECT_TRUE(contains(got[i].emitters, d.QD));
            }
        }
        // g's set meets the hand-made edge into qg.
        EXPECT_GE(failed, 1);
        sets_by_option[skip_vlat_edges ? 1 : 0] = got.size();
        // Every keeper is an emitter of exactly one set and an accepter of exactly one set.
        for (uint32_t k : {d.QA, d.QB, d.QD, d.QS, d.QG}) {
            int as_e = 0, as_a = 0;
            for (const REF_SET &s : got) {
                as_e += contains(s.emitters, k);
                as_a += contains(s.accepters, k);
            }
            EXPECT_EQ(as_e, 1) << k;
            EXPECT_EQ(as_a, 1) << k;
        }
    }
    RTM_CFG::RTM_SKIP_VLAT_EDGES.set_value(skip_vlat);
    // Not crossing skipped edges never joins sets.
    EXPECT_GE(sets_by_option[1], sets_by_option[0]);
}

// Grown forward from qa or qb, or backward from qd, the set and its key are the same; once
// committed, qa is not grown forward again but is still grown backward.
TEST(EaSets, SameSetFromEveryKeeper)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(false);
    DISCOVERY run(d);
    PRL_DUAL_GRAPH_CONTEXT fresh;
    fresh.scratch.reset(static_cast<size_t>(d.s->view->get_node_count()));
    struct START
    {
        uint32_t keeper;
        int dir;
    };
    std::vector<std::vector<uint32_t>> first;
    EA_SET_KEY first_key;
    for (START st : {START{d.QA, FORWARD_TRAVERSAL}, START{d.QB, FORWARD_TRAVERSAL}, START{d.QD, BACKWARD_TRAVERSAL}}) {
        EA_SET set;
        ASSERT_TRUE(run.b.builder->find_ea_set_from_keeper(fresh, &set, d.node(st.keeper), st.dir));
        std::vector<std::vector<uint32_t>> got{ids(set.emitters), ids(set.accepters), ids(set.internal_nodes)};
        EA_SET_KEY key = RTM_DUAL_GRAPH_BUILDER::make_ea_set_key(set);
        if (first.empty()) {
            first = got;
            first_key = key;
            EXPECT_EQ(key.k, std::min({got[0].front(), got[1].front()}));
            EXPECT_EQ(key.from_accepters, got[1].front() < got[0].front());
        } else {
            EXPECT_EQ(got, first);
            EXPECT_EQ(key.k, first_key.k);
            EXPECT_EQ(key.from_accepters, first_key.from_accepters);
        }
    }
    // Commit the set of qa: a second equal commit is refused and the count grows once.
    EA_SET a, b;
    ASSERT_TRUE(run.b.builder->find_ea_set_from_keeper(fresh, &a, d.node(d.QA), FORWARD_TRAVERSAL));
    ASSERT_TRUE(run.b.builder->find_ea_set_from_keeper(fresh, &b, d.node(d.QD), BACKWARD_TRAVERSAL));
    EXPECT_TRUE(commit_ea_set(fresh.scratch, a, true));
    EXPECT_FALSE(commit_ea_set(fresh.scratch, b, true));
    EXPECT_EQ(fresh.scratch.committed_count, 1u);
    EXPECT_TRUE(fresh.scratch.emitter_taken(d.QA) && fresh.scratch.emitter_taken(d.QB));
    EXPECT_TRUE(fresh.scratch.accepter_taken(d.QD) && fresh.scratch.internal_taken(d.C));
    EXPECT_FALSE(fresh.scratch.accepter_taken(d.QA));
    EA_SET again;
    EXPECT_FALSE(run.b.builder->find_ea_set_from_keeper(fresh, &again, d.node(d.QA), FORWARD_TRAVERSAL));
    EXPECT_FALSE(run.b.builder->find_ea_set_from_keeper(fresh, &again, d.node(d.QB), FORWARD_TRAVERSAL));
    EXPECT_TRUE(run.b.builder->find_ea_set_from_keeper(fresh, &again, d.node(d.QA), BACKWARD_TRAVERSAL));
    EXPECT_TRUE(contains(ids(again.accepters), d.QA));

    // A keeper without fan-out, grown forward: one emitter and nothing else.
    for (int id = 0; id < d.s->view->get_node_count(); ++id) {
        RNL_NODE n = d.node(static_cast<uint32_t>(id));
        if (!live(n) || !d.s->mgr->is_node_keeper_site(n) || !d.s->view->fanout_edges_empty(n))
            continue;
        EA_SET set;
        ASSERT_TRUE(run.b.builder->find_ea_set_from_keeper(fresh, &set, n, FORWARD_TRAVERSAL));
        EXPECT_EQ(ids(set.emitters), std::vector<uint32_t>{static_cast<uint32_t>(id)});
        EXPECT_TRUE(set.accepters.empty() && set.internal_nodes.empty());
        EA_SET_KEY key = RTM_DUAL_GRAPH_BUILDER::make_ea_set_key(set);
        EXPECT_EQ(key.k, static_cast<uint32_t>(id));
        EXPECT_FALSE(key.from_accepters);
        break;
    }
}

// The key: smallest keeper id, flagged as an accepter only when strictly smaller than every
// emitter; an empty set has none and cannot be committed.
TEST(EaSets, KeyAndCommitRules)
{
    struct CASE
    {
        std::vector<int> e, a;
        uint32_t k;
        bool from_accepters;
    };
    for (const CASE &c : {CASE{{5}, {5, 9}, 5, false}, CASE{{7, 4}, {3}, 3, true}, CASE{{}, {8, 2}, 2, true},
                          CASE{{6}, {}, 6, false}, CASE{{2}, {3}, 2, false}}) {
        EA_SET set;
        for (int id : c.e)
            set.emitters.insert(id);
        for (int id : c.a)
            set.accepters.insert(id);
        EA_SET_KEY key = RTM_DUAL_GRAPH_BUILDER::make_ea_set_key(set);
        EXPECT_EQ(key.k, c.k);
        EXPECT_EQ(key.from_accepters, c.from_accepters);
    }
    EA_SET empty;
    empty.internal_nodes.insert(3);
    try {
        RTM_DUAL_GRAPH_BUILDER::make_ea_set_key(empty);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Can't make key for empty EA set");
    }
    PRL_EA_SCRATCH scratch;
    scratch.reset(16);
    try {
        commit_ea_set(scratch, empty, true);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Illegal operation: Trying to commit empty emitter-accepter set");
    }
    EXPECT_EQ(scratch.committed_count, 0u);

    // Without the node map the internal nodes are marked taken but not kept; a self-feeding
    // keeper is keyed under the emitter map.
    EA_SET loop;
    loop.emitters.insert(4);
    loop.accepters.insert(4);
    loop.internal_nodes.insert(9);
    EXPECT_TRUE(commit_ea_set(scratch, loop, false));
    ASSERT_EQ(scratch.sets.committed[0].count(4), 1u);
    EXPECT_TRUE(scratch.sets.committed[0][4].internals.empty());
    EXPECT_TRUE(scratch.internal_taken(9));

    // Many threads commit the same set at once: exactly one wins.
    for (int round = 0; round < 50; ++round) {
        PRL_EA_SCRATCH race;
        race.reset(64);
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                EA_SET s;
                for (int id : {11, 12})
                    s.emitters.insert(id);
                s.accepters.insert(20);
                s.internal_nodes.insert(30);
                if (commit_ea_set(race, s, true))
                    wins.fetch_add(1);
            });
        for (auto &t : threads)
            t.join();
        ASSERT_EQ(wins.load(), 1);
        ASSERT_EQ(race.committed_count, 1u);
        ASSERT_EQ(race.sets.committed[0][11].emitters, (std::vector<uint32_t>{11, 12}));
    }
}

// The serial and the parallel flow build the same graph (as sets of slot lists), with the same
// failed-set reasons; the parallel graph is identical on 1 and on 8 threads.
TEST(EaSets, SerialAndParallelFlowsAgree)
{
    OPTION_GUARD guard;
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "engine view" : "host view");
        DESIGN d;
        d.build(engine);
        std::vector<REF_SET> want;
        {
            DISCOVERY run(d);
            want = reference_sets(*d.s->view, *d.s->mgr, *run.b.builder, true);
        }
        auto build = [&](bool parallel, int threads, DUAL_GRAPH_BUILD &b) {
            ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
            tbb::task_arena arena(threads);
            arena.execute([&] { b.builder->build_dual_graph(&dt_nodes, parallel); });
        };
        DUAL_GRAPH_BUILD p1(d.fx, *d.s), p8(d.fx, *d.s), serial(d.fx, *d.s);
        build(true, 1, p1);
        build(true, 8, p8);
        const uint64_t failed_before = rtm_stat_get(rtm_stat_failed_ea_nodes);
        build(false, 1, serial);
        EXPECT_TRUE(same_graph(*p1.graph, *p8.graph));
        EXPECT_EQ(p1.node_map, p8.node_map);
        EXPECT_EQ(graph_signature(*p1.graph), graph_signature(*serial.graph));
        EXPECT_EQ(p1.graph->get_num_nodes(), want.size() + 1);
        EXPECT_EQ(p1.builder->num_ea_sets(), want.size());
        EXPECT_EQ(serial.builder->num_ea_sets(), want.size());

        // Failed sets: reason 33 (or 45 for a strongly connected edge) in both flows.
        auto failed_sigs = [](DUAL_GRAPH_BUILD &b) {
            std::map<NODE_SIG, std::pair<bool, bool>> out;
            std::vector<NODE_SIG> sigs;
            const RTM_DUAL_GRAPH &g = *b.graph;
            for (const RDG_NODE &node : g.get_nodes()) {
                if (node.get_id() == g.get_host_node_id())
                    continue;
                NODE_SIG sig;
                for (auto it = node.begin_in_edges(g); it != node.end_in_edges(g); ++it)
                    sig.first.push_back(g.get_edge(*it).get_hipi_slot_id());
                for (auto it = node.begin_out_edges(g); it != node.end_out_edges(g); ++it)
                    sig.second.push_back(g.get_edge(*it).get_hipi_slot_id());
                std::sort(sig.first.begin(), sig.first.end());
                std::sort(sig.second.begin(), sig.second.end());
                out[sig] = {has_reason(*b.dt, node.get_id(), 33), has_reason(*b.dt, node.get_id(), 45)};
            }
            return out;
        };
        auto fp = failed_sigs(p1), fs = failed_sigs(serial);
        EXPECT_EQ(fp, fs);
        size_t failed = 0;
        for (const REF_SET &s : want)
            failed += s.hit_unvisitable && !s.hit_scc;
        size_t with33 = 0;
        for (auto &entry : fs)
            with33 += entry.second.first && !entry.second.second;
        EXPECT_EQ(with33, failed);
        EXPECT_EQ(rtm_stat_get(rtm_stat_failed_ea_nodes) - failed_before, failed);

        // The node map sends every internal node of a set to that set's graph node.
        for (const REF_SET &s : want) {
            if (s.internals.empty())
                continue;
            const int node = p1.node_map[s.internals.front()];
            EXPECT_GT(node, 0);
            for (uint32_t id : s.internals) {
                EXPECT_EQ(p1.node_map[id], node) << id;
                EXPECT_EQ(serial.node_map[id], serial.node_map[s.internals.front()]) << id;
            }
        }
        // Every edge has both ends and stands for one slot.
        std::set<uint32_t> slots;
        for (const RDG_EDGE &e : p1.graph->get_edges()) {
            EXPECT_TRUE(p1.graph->is_valid_node_id(e.get_src_node_id()));
            EXPECT_TRUE(p1.graph->is_valid_node_id(e.get_dst_node_id()));
            EXPECT_TRUE(slots.insert(e.get_hipi_slot_id()).second);
        }
    }
}

// With the first debug dump on, the serial flow writes each round and marks the failed round.
TEST(EaSets, SerialRoundDump)
{
    OPTION_GUARD guard;
    vexel_test::open_debug_log();
    DESIGN d;
    d.build(false);
    const bool dump1 = RTM_CFG::RTM_ENABLE_DUAL_GRAPH_GEN_DUMP1;
    RTM_CFG::RTM_ENABLE_DUAL_GRAPH_GEN_DUMP1.set_value(true);
    DUAL_GRAPH_BUILD b(d.fx, *d.s);
    b.builder->build_dual_graph(nullptr, false);
    RTM_CFG::RTM_ENABLE_DUAL_GRAPH_GEN_DUMP1.set_value(dump1);
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("round 0"), std::string::npos);
    EXPECT_NE(log.find("unsuccessful round for node_id"), std::string::npos);
    EXPECT_NE(log.find("Failed dual-graph single round for RDG node"), std::string::npos);
    EXPECT_NE(log.find("emitters: ("), std::string::npos);
    EXPECT_NE(log.find("Successfully created dual graph with"), std::string::npos);
}

// Internal and runtime errors of the walk, the frame and the discovery.
TEST(EaSets, Errors)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(false);
    DUAL_GRAPH_BUILD b(d.fx, *d.s);
    b.builder->classify_netlist();
    PRL_DUAL_GRAPH_CONTEXT ctx;
    ctx.scratch.reset(static_cast<size_t>(d.s->view->get_node_count()));
    EA_SET set;
    RTM_DUAL_GRAPH_BUILDER &bl = *b.builder;
    EXPECT_INTERNAL_ERROR([&] { bl.find_ea_set_from_keeper(ctx, &set, RNL_NODE(), FORWARD_TRAVERSAL); },
                          "start_keeper_node");
    EXPECT_INTERNAL_ERROR([&] { bl.find_ea_set_from_keeper(ctx, &set, d.node(d.C), FORWARD_TRAVERSAL); },
                          "m_hipi_slot_mgr.is_node_keeper_site(start_keeper_node)");
    EXPECT_INTERNAL_ERROR([&] { bl.find_ea_set_from_keeper(ctx, nullptr, d.node(d.QA), FORWARD_TRAVERSAL); },
                          "out_ea_set");
    EXPECT_INTERNAL_ERROR([&] { bl.find_ea_set_from_keeper(ctx, &set, d.node(d.QA), 2); },
                          "start_dir == BACKWARD_TRAVERSAL");
    std::vector<uint32_t> e, a;
    ZTL_HASH_LITE<uint32_t, uint8_t> visited;
    uint8_t flags[4];
    bool scc = false;
    EXPECT_INTERNAL_ERROR([&] { bl.traverse_from_keeper(RNL_NODE(1), e, a, 0, visited, flags, scc); },
                          "rnl_node != nullptr");
    EXPECT_INTERNAL_ERROR([&] { bl.traverse_from_keeper(d.node(d.C), e, a, 0, visited, flags, scc); },
                          "m_hipi_slot_mgr.is_node_keeper_site(reg_node)");
    EXPECT_INTERNAL_ERROR([&] { bl.traverse_from_keeper(d.node(d.QA), e, a, -1, visited, flags, scc); },
                          "starting_mode == BACKWARD_TRAVERSAL");
    EA_TRAVERSAL_STACK stack;
    EXPECT_INTERNAL_ERROR([&] { traverse_ea_stack_push(stack, RNL_NODE(), *d.s->view, 0, true); }, "m_node");
    EXPECT_INTERNAL_ERROR([&] { traverse_ea_stack_push(stack, d.node(d.QA), *d.s->view, 3, true); },
                          "m_mode == FORWARD_TRAVERSAL || m_mode == BACKWARD_TRAVERSAL");

    DUAL_GRAPH_BUILD fresh(d.fx, *d.s);
    EXPECT_INTERNAL_ERROR([&] { fresh.builder->new_flow(nullptr); }, "dt_node_set");
    RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS.set_value(true);
    ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
    EXPECT_INTERNAL_ERROR([&] { fresh.builder->new_flow(&dt_nodes); },
                          "!RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
}

// The nearest slot from a keeper is its own edge; from a combinational node it is the first
// keeper's edge in depth-first order, forward or backward.
TEST(EaSets, NearestSlot)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(false);
    DUAL_GRAPH_BUILD b(d.fx, *d.s);
    ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
    b.builder->build_dual_graph(&dt_nodes, true);
    const RTM_DUAL_GRAPH &g = *b.graph;
    auto edge_of = [&](uint32_t keeper) {
        return g.get_rdg_edge_id_of_slot_id(d.s->mgr->get_anchor_id_of_keeper(d.node(keeper)));
    };
    ASSERT_NE(edge_of(d.QA), RDG_INVALID_EDGE_ID);
    EXPECT_EQ(rdg_walk_with_visited_set(g, d.node(d.QA), true, d.s->skip.get()), edge_of(d.QA));
    EXPECT_EQ(rdg_walk_with_visited_set(g, d.node(d.QA), false, nullptr), edge_of(d.QA));
    EXPECT_EQ(rdg_walk_with_visited_set(g, d.node(d.C), true, nullptr), edge_of(d.QD));
    const RDG_EDGE_ID back = rdg_walk_with_visited_set(g, d.node(d.C), false, nullptr);
    EXPECT_TRUE(back == edge_of(d.QA) || back == edge_of(d.QB));
    // A node already visited gives nothing.
    ZTL_HASH_SET_LITE<uint32_t> visited;
    visited.insert(d.C);
    EXPECT_EQ(rdg_find_rdg_edge_from_rnl_node(g, d.node(d.C), true, visited, nullptr), RDG_INVALID_EDGE_ID);
}

// The nearest-slot walk follows combinational paths of any length: a chain of 300000 nodes from qa
// to qd is walked without the call stack growing with it (a recursive walk overflows it), and
// finds the same keepers at its two ends.
TEST(EaSets, NearestSlotOverAVeryLongCombinationalPath)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(false);
    DUAL_GRAPH_BUILD b(d.fx, *d.s);
    ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
    b.builder->build_dual_graph(&dt_nodes, true);
    const RTM_DUAL_GRAPH &g = *b.graph;
    auto edge_of = [&](uint32_t keeper) {
        return g.get_rdg_edge_id_of_slot_id(d.s->mgr->get_anchor_id_of_keeper(d.node(keeper)));
    };
    TDB_NETLIST &tdb = *d.fx.tdb;
    TDB_NODE *first = nullptr, *prev = nullptr;
    for (int i = 0; i < 300000; ++i) {
        TDB_NODE *n = tdb.create_node("chain_" + std::to_string(i), 0, TDB_STA_TYPE_BURIED);
        if (prev != nullptr)
            tdb.create_edge_internal(prev, n, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        else
            first = n;
        prev = n;
    }
    tdb.create_edge_internal(d.fx.reg("qa"), first, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    tdb.create_edge_internal(prev, d.fx.reg("qd"), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    const RNL_NODE head = d.s->view->get_rnl_node_of_tdb_node(first);
    const RNL_NODE tail = d.s->view->get_rnl_node_of_tdb_node(prev);
    EXPECT_EQ(rdg_walk_with_visited_set(g, head, true, nullptr), edge_of(d.QD));
    EXPECT_EQ(rdg_walk_with_visited_set(g, tail, false, nullptr), edge_of(d.QA));
}
