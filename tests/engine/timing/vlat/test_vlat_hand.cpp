// The variable-latency analysis on hand-built timing netlists: extended-cut slot searches along
// chains checked against a plain reference walk, dead ends (dangling logic, cut and SCC edges,
// loops), the degenerate-case marks, the plain cut mode, the debug dumps and the errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "host/support/cfg/cfg.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"
#include "core/rtm_dbg.h"
#include "tests/engine/timing/vlat/vlat_hand_netlist.h"
#include "tests/support/debug_log.h"
#include "tests/support/test_support.h"

using namespace vlat_test;

namespace {

using S = std::set<std::string>;

// A chain behind a boundary node X:
//   R0 -timed-> X -> s1 -> s2 -> ... -> sK -> R1 -timed-> R2
// every edge from X to R1 untimed (variable latency); edge s_i -> s_i+1 has delay delays[i-1],
// X -> s1 counts nothing. With branch_at = j, s_j also drives a dangling node D.
struct CHAIN_CASE
{
    const char *what;
    std::vector<RTM_NODE_TYPE> types;
    std::vector<int32_t> delays; // delay of the edge leaving s_i (the last one enters R1)
    int branch_at;
};

// Independent reference of the forward search from X: the farthest slot at most n deep along
// the chain, the nodes passed and the slot number.
struct CHAIN_RESULT
{
    int slot = 0; // position, 0 none
    uint32_t count = 0;
    std::vector<int> passed;
};

CHAIN_RESULT reference_walk(const CHAIN_CASE &c, uint32_t n, int64_t limit)
{
    CHAIN_RESULT r;
    const int k = static_cast<int>(c.types.size());
    std::function<int(int, uint32_t, int64_t)> walk = [&](int i, uint32_t left, int64_t a) -> int {
        if (i > k || i == c.branch_at || c.types[i - 1] == RTM_NODE_TYPE_FF)
            return 0; // R1 has a timed fan-out; a branch has two fan-outs; FF is unsupported
        int last = 0;
        if (c.types[i - 1] == RTM_NODE_TYPE_RE || c.types[i - 1] == RTM_NODE_TYPE_ITERM) {
            ++r.count;
            if (left == 1)
                return i;
            last = i;
            --left;
        }
        r.passed.push_back(i);
        const int64_t x = c.delays[i - 1];
        if (a + x > limit)
            return last;
        const int deeper = walk(i + 1, left, a + x);
        return deeper ? deeper : last;
    };
    r.slot = walk(1, n, 0);
    return r;
}

void build_chain(HAND_NETLIST &h, const CHAIN_CASE &c)
{
    h.reg("R0");
    h.comb("X");
    const int k = static_cast<int>(c.types.size());
    for (int i = 1; i <= k; ++i) {
        h.comb("s" + std::to_string(i));
        h.type("s" + std::to_string(i), c.types[i - 1]);
    }
    h.reg("R1");
    h.reg("R2");
    h.timed("R0", "X");
    h.edge("X", "s1", 10);
    for (int i = 1; i < k; ++i)
        h.edge("s" + std::to_string(i), "s" + std::to_string(i + 1), c.delays[i - 1]);
    h.edge("s" + std::to_string(k), "R1", c.delays[k - 1]);
    h.timed("R1", "R2");
    if (c.branch_at) {
        h.comb("D");
        h.edge("s" + std::to_string(c.branch_at), "D");
    }
    h.finish();
}

} // namespace

// With the default options the forward search from X goes up to five slots deep and 750 ps; R1
// (a vlat_in boundary) never gets a backward slot and marks itself; chain nodes that no search
// touched are marked by the degenerate-case loop.
TEST(VlatHand, ChainSearchesMatchTheReferenceWalk)
{
    OPTION_GUARD guard;
    const auto RE = RTM_NODE_TYPE_RE, IT = RTM_NODE_TYPE_ITERM, UN = RTM_NODE_TYPE_UNKNOWN, FF = RTM_NODE_TYPE_FF;
    const std::vector<CHAIN_CASE> cases = {
        {"fifth slot of six", {RE, IT, RE, IT, RE, IT}, {10, 10, 10, 10, 10, 10}, 0},
        {"delay limit after the second slot", {RE, IT, RE, IT, RE, IT}, {10, 741, 10, 10, 10, 10}, 0},
        {"delay limit reached exactly", {RE, UN, RE, IT}, {10, 730, 10, 10}, 0},
        {"flip-flop before any slot", {UN, FF, RE}, {10, 10, 10}, 0},
        {"two fan-outs before any slot", {UN, UN, RE}, {10, 10, 10}, 2},
        {"branch after the first slot", {RE, UN, RE}, {10, 10, 10}, 2},
        {"one slot, chain runs on to the register", {UN, RE, UN, UN}, {10, 10, 10, 10}, 0},
        {"no slot at all", {UN, UN}, {10, 10}, 0},
    };
    for (const CHAIN_CASE &c : cases) {
        SCOPED_TRACE(c.what);
        reset_rtm_statistics();
        HAND_NETLIST h;
        build_chain(h, c);
        auto vlat = h.analyse();
        const CHAIN_RESULT ref = reference_walk(c, 5, 750);
        const int k = static_cast<int>(c.types.size());
        S in{"R1"}, out, traversed;
        std::vector<uint64_t> counters(6, 0);
        counters[0] = 1; // R1
        std::set<int> touched(ref.passed.begin(), ref.passed.end());
        if (ref.slot) {
            out.insert("s" + std::to_string(ref.slot));
            touched.insert(ref.slot);
            traversed.insert("X");
            for (int i : ref.passed)
                traversed.insert("s" + std::to_string(i));
            ++counters[std::min<uint32_t>(ref.count, 4)];
        } else {
            out.insert("X");
            touched.clear();
            ++counters[0];
        }
        for (int i = 1; i <= k; ++i)
            if (!touched.count(i)) {
                in.insert("s" + std::to_string(i));
                out.insert("s" + std::to_string(i));
            }
        if (c.branch_at)
            in.insert("D");
        EXPECT_EQ(h.names(vlat->get_vlat_in_nodes()), in);
        EXPECT_EQ(h.names(vlat->get_vlat_out_nodes()), out);
        EXPECT_EQ(h.names(vlat->get_traversed_nodes()), traversed);
        EXPECT_TRUE(vlat->get_skipped_edges().empty());
        EXPECT_TRUE(vlat->get_cut_nodes().empty());
        EXPECT_EQ(extension_counters(), counters);
        // The queries answer from the sets.
        EXPECT_TRUE(vlat->is_vlat_in(RNL_NODE::of(h.nodes.at("R1"))));
        EXPECT_EQ(vlat->is_vlat_out(RNL_NODE::of(h.nodes.at("X"))), ref.slot == 0);
    }
}

// With the synchronizer-region rule ignored, both directions search two slots deep: R1 gets its
// own cut behind it, and nothing is left for the degenerate-case loop.
TEST(VlatHand, BackwardSearchWhenTheSynchronizerRuleIsIgnored)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_IGNORE_NO_HIPI_IN_SYNCHRONIZER_REGION_FOR_EXTENDED_VLAT.set_value(true);
    reset_rtm_statistics();
    HAND_NETLIST h;
    build_chain(h, {"", {RTM_NODE_TYPE_RE, RTM_NODE_TYPE_UNKNOWN, RTM_NODE_TYPE_RE}, {10, 10, 10}, 0});
    auto vlat = h.analyse();
    EXPECT_EQ(h.names(vlat->get_vlat_out_nodes()), (S{"s3"}));
    EXPECT_EQ(h.names(vlat->get_vlat_in_nodes()), (S{"s1"}));
    EXPECT_EQ(h.names(vlat->get_traversed_nodes()), (S{"X", "s1", "s2", "s3", "R1"}));
    EXPECT_EQ(extension_counters(), (std::vector<uint64_t>{0, 0, 2, 0, 0, 0}));
}

// Dead ends: edges whose walk reaches no timing node become skipped edges; a side whose
// variable-latency edges are all dead ends is no boundary any more for the first loop, but a node
// with no timed edge on that side is still marked by the degenerate-case loop (X below, when its
// only fan-out is dead).
TEST(VlatHand, DeadEnds)
{
    OPTION_GUARD guard;
    struct CASE
    {
        const char *what;
        std::function<void(HAND_NETLIST &)> build;
        bool constant_edges; // RTM_SKIP_CONSTANT_EDGES_FOR_VLAT_TRAVERSAL
        S in, out, traversed, skipped;
    };
    auto common = [](HAND_NETLIST &h) {
        h.reg("R0");
        h.comb("X");
        h.timed("R0", "X");
    };
    const std::vector<CASE> cases = {
        {"one dead and one live fan-out",
         [&](HAND_NETLIST &h) {
             common(h);
             h.comb("L1");
             h.comb("L2");
             h.comb("s1");
             h.reg("R1");
             h.reg("R2");
             h.type("s1", RTM_NODE_TYPE_RE);
             h.edge("X", "L1");
             h.edge("L1", "L2");
             h.edge("X", "s1");
             h.edge("s1", "R1");
             h.timed("R1", "R2");
         },
         true, S{"R1", "L1", "L2"}, S{"s1", "L1"}, S{"X", "s1"}, S{"X>L1"}},
        {"all fan-outs dead, timed on both sides",
         [&](HAND_NETLIST &h) {
             common(h);
             h.comb("L1");
             h.reg("R3");
             h.edge("X", "L1");
             h.timed("X", "R3");
         },
         true, S{"L1"}, S{}, S{}, S{"X>L1"}},
        {"only continuation is a cut edge",
         [&](HAND_NETLIST &h) {
             common(h);
             h.comb("L1");
             h.comb("L2");
             h.reg("R1");
             h.edge("X", "L1");
             h.edge("L1", "L2", 10, -1, TDB_EDGE_FLAG_CUT);
             h.edge("L2", "R1");
         },
         true, S{"L1", "R1"}, S{"X", "L2"}, S{}, S{"X>L1"}},
        {"only continuation is an SCC edge",
         [&](HAND_NETLIST &h) {
             common(h);
             h.comb("L1");
             h.comb("L2");
             h.reg("R1");
             h.edge("X", "L1");
             h.edge("L1", "L2", 10, -1, TDB_EDGE_FLAG_SCC);
             h.edge("L2", "R1");
         },
         true, S{"L1", "R1"}, S{"X", "L2"}, S{}, S{"X>L1"}},
        {"a loop with no exit is walked once",
         [&](HAND_NETLIST &h) {
             common(h);
             h.comb("L1");
             h.comb("L2");
             h.edge("X", "L1");
             h.edge("L1", "L2");
             h.edge("L2", "L1");
         },
         true, S{"L1", "L2"}, S{"X", "L1", "L2"}, S{}, S{"X>L1"}},
        {"dead ends not looked for",
         [&](HAND_NETLIST &h) {
             common(h);
             h.comb("L1");
             h.edge("X", "L1");
         },
         false, S{"L1"}, S{"X"}, S{}, S{}},
        {"a dead vlat_in side without timed fan-in is still marked",
         [&](HAND_NETLIST &h) {
             // Y's fan-in comes from dangling logic; its fan-out is timed.
             h.comb("U");
             h.comb("Y");
             h.reg("R5");
             h.edge("U", "Y");
             h.timed("Y", "R5");
         },
         true, S{"Y"}, S{"U"}, S{}, S{"U>Y"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        RTM_CFG::RTM_SKIP_CONSTANT_EDGES_FOR_VLAT_TRAVERSAL.set_value(c.constant_edges);
        HAND_NETLIST h;
        c.build(h);
        h.finish();
        auto vlat = h.analyse();
        EXPECT_EQ(h.names(vlat->get_vlat_in_nodes()), c.in);
        EXPECT_EQ(h.names(vlat->get_vlat_out_nodes()), c.out);
        EXPECT_EQ(h.names(vlat->get_traversed_nodes()), c.traversed);
        EXPECT_EQ(h.edge_names(vlat->get_skipped_edges()), c.skipped);
        for (uint32_t id : vlat->get_skipped_edges())
            EXPECT_TRUE(vlat->is_skipped_edge(h.nl.get_live_edge(static_cast<int>(id))));
    }
}

// A walk through an atom that is neither a register nor a block, reaching no timing node: a dead
// end only while such walks are allowed to be; the hit is reported either way.
TEST(VlatHand, DeadEndThroughNonRetimableAtom)
{
    OPTION_GUARD guard;
    CDB_ATOM_NETLIST atoms("d");
    CDB_ATOM_NODE *pin = atoms.create_atom(CDB_ATOM_TYPE::IO_OUT, atoms.get_name_root()->get_or_create_child("pin"));
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "not allowed");
        RTM_CFG::RTM_ALLOW_DEADEND_THROUGH_NON_RETIMABLE_NODES.set_value(allow);
        HAND_NETLIST h;
        h.reg("R0");
        h.comb("X");
        h.add("P", 0, pin);
        h.reg("R3");
        h.timed("R0", "X");
        h.edge("X", "P");
        h.timed("X", "R3");
        h.finish();
        RTM_VARIABLE_LATENCY direct(h.skip.get(), h.mgr.get(), nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
        ZTL_HASH_SET_LITE<uint32_t> deadends;
        bool all = false, hit = false;
        direct.vlat_find_deadend_edges(RNL_NODE::of(h.nodes.at("X")), RTM_VARIABLE_LATENCY::DIR_FORWARD, deadends, all,
                                       hit, nullptr);
        EXPECT_TRUE(hit);
        EXPECT_EQ(all, allow);
        EXPECT_EQ(deadends.size(), allow ? 1u : 0u);
        auto vlat = h.analyse();
        EXPECT_EQ(h.edge_names(vlat->get_skipped_edges()), allow ? S{"X>P"} : S{});
        EXPECT_EQ(h.names(vlat->get_vlat_out_nodes()), allow ? S{} : S{"X"});
        EXPECT_EQ(h.names(vlat->get_vlat_in_nodes()), S{"P"});
    }
}

// The dead-end search of one node, directly: all_deadend and the edges found.
TEST(VlatHand, DeadEndSearchOfOneNode)
{
    OPTION_GUARD guard;
    HAND_NETLIST h;
    h.reg("R0");
    h.comb("X");
    h.comb("L1");
    h.reg("R1");
    h.timed("R0", "X");
    TDB_EDGE *dead = h.edge("X", "L1");
    h.edge("X", "R1");
    h.finish();
    RTM_VARIABLE_LATENCY vlat(h.skip.get(), h.mgr.get(), nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
    ZTL_HASH_SET_LITE<uint32_t> deadends;
    bool all = false, hit = true;
    vlat.vlat_find_deadend_edges(RNL_NODE::of(h.nodes.at("X")), RTM_VARIABLE_LATENCY::DIR_FORWARD, deadends, all,
                                 hit, nullptr);
    EXPECT_FALSE(all);
    EXPECT_TRUE(hit); // only ever set, never cleared
    EXPECT_EQ(deadends.size(), 1u);
    EXPECT_TRUE(deadends.contains(static_cast<uint32_t>(dead->get_id())));
    // Backward from X: its only fan-in is timed, so nothing is looked at.
    ZTL_HASH_SET_LITE<uint32_t> none;
    hit = false;
    vlat.vlat_find_deadend_edges(RNL_NODE::of(h.nodes.at("X")), RTM_VARIABLE_LATENCY::DIR_BACKWARD, none, all, hit,
                                 nullptr);
    EXPECT_TRUE(all);
    EXPECT_FALSE(hit);
    EXPECT_TRUE(none.empty());
}

// Plain mode: keeper sites whose fan-ins or fan-outs are all skipped are cut nodes, by anchor.
TEST(VlatHand, PlainCutNodes)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(false);
    HAND_NETLIST h;
    h.reg("R0");
    h.reg("R1");
    for (const char *k : {"K1", "K2", "K3", "K4", "A4", "K5", "U"})
        h.comb(k);
    h.timed("R0", "K1");
    h.timed("K1", "R1");   // K1: timed on both sides
    h.timed("R0", "K2");   // K2: no fan-out at all
    h.edge("U", "K3");     // K3: untimed fan-in, timed fan-out
    h.timed("K3", "R1");
    h.timed("R0", "K4");   // K4: no fan-out; its slot is anchored at A4
    h.timed("R0", "U");    // U: no keeper site
    // K5: no edges at all
    for (const char *k : {"K1", "K2", "K3", "K4", "K5"})
        h.type(k, RTM_NODE_TYPE_RE);
    h.finish();
    h.mgr->link_anchor_and_keeper_site(RNL_NODE::of(h.nodes.at("A4")), RNL_NODE::of(h.nodes.at("K4")));
    auto vlat = h.analyse();
    EXPECT_EQ(h.names(vlat->get_cut_nodes()), (S{"K2", "K3", "A4", "K5"}));
    EXPECT_TRUE(vlat->get_vlat_in_nodes().empty());
    EXPECT_TRUE(vlat->get_vlat_out_nodes().empty());
    EXPECT_TRUE(vlat->get_skipped_edges().empty());
    EXPECT_TRUE(vlat->is_cut_node(RNL_NODE::of(h.nodes.at("A4"))));
}

// The debug lines of the analysis and its dumps.
TEST(VlatHand, DebugDump)
{
    OPTION_GUARD guard;
    vexel_test::open_debug_log(); // put back when the case ends
    const std::filesystem::path dir = std::filesystem::current_path();
    RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE.set_value(true);
    RTM_CFG::RTM_VARIABLE_LATENCY_EXTRA_VERBOSE.set_value(true);
    HAND_NETLIST h;
    h.reg("R0");
    h.comb("X");
    h.comb("L1");
    h.comb("s1");
    h.comb("f1");
    h.reg("R1");
    h.type("f1", RTM_NODE_TYPE_FF);
    h.timed("R0", "X");
    TDB_EDGE *dead = h.edge("X", "L1");
    TDB_EDGE *xs = h.edge("X", "s1");
    h.edge("s1", "f1");
    h.edge("f1", "R1");
    h.finish();
    auto vlat = h.analyse();
    rtm_dbg_flush();
    const std::string log = vexel_test::read_file(dir / RTM_DBG_LOG_RETIME);
    const std::string x = std::to_string(h.id("X")) + ":X";
    const std::string dead_text = std::to_string(dead->get_id()) + ": X => L1";
    for (const std::string &want : {
             "vlat_extended_cut: considering " + x + ": non_skip_in Y non_skip_out N vlat_in N vlat_out Y\n",
             "vlat_find_deadend_edges: node " + x + " forward\n",
             std::string("find deadend: rnl_node: L1, rnl_edge: X -> L1\n"),
             "vlat_extended_cut: node " + x + " forward\n",
             "find_slot: hit unsupported hipi type (" + std::string(RTM_NODE_TYPE_name(RTM_NODE_TYPE_FF)) +
                 ") for fixup on node " + std::to_string(h.id("f1")) + ":f1\n",
             "vlat_extended_cut: Can't handle: no slot found for forward edge " + std::to_string(xs->get_id()) +
                 ": X => s1\n",
             "vlat_extended_cut: didn't find extended slot for " + x + " [SLOT# 0]\n",
             "    vlat_out: " + x + "\n",
             std::string("vlat_extended_cut: hit degenerate case\n"),
             "vlat total: tdb_nodes=" + std::to_string(h.nl.get_node_count()) + ", vlat_edges=1, in=",
             std::string("vlat_extended_cut: VLAT_IN:\n"),
             std::string("vlat_extended_cut: VLAT_OUT:\n"),
             "vlat_extended_cut: skipped edges:\n    " + std::to_string(dead->get_id()) + ": " + dead_text + "\n",
             std::string("vlat_extended_cut: traversed nodes:\n"),
         })
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
    (void)vlat;
}

// The option the dead-end search needs; the unsupported modes are internal errors.
TEST(VlatHand, Errors)
{
    OPTION_GUARD guard;
    HAND_NETLIST h;
    h.reg("R0");
    h.comb("X");
    h.comb("L1");
    h.timed("R0", "X");
    h.edge("X", "L1");
    h.finish();
    RTM_CFG::RTM_PIPELINE_FP_IN_FFC.set_value(false);
    EXPECT_EQ(vexel_test::internal_error_of([&] { h.analyse(); }), "RTM_CFG::RTM_PIPELINE_FP_IN_FFC");
    RTM_CFG::RTM_PIPELINE_FP_IN_FFC.set_value(true);
}

// A slot search that meets a node already cut in its own direction is an internal error; one
// already cut in the other direction ends the search and is counted.
TEST(VlatHand, SlotSearchMeetsNodesAlreadyCut)
{
    OPTION_GUARD guard;
    reset_rtm_statistics();
    HAND_NETLIST h;
    build_chain(h, {"", {RTM_NODE_TYPE_UNKNOWN, RTM_NODE_TYPE_RE}, {10, 10}, 0});
    const RNL_NODE s1 = RNL_NODE::of(h.nodes.at("s1"));
    std::vector<RNL_NODE> traversed;
    uint32_t num = 0;
    RTM_VARIABLE_LATENCY in_set(h.skip.get(), h.mgr.get(), nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
    in_set.add_vlat_in_node(static_cast<uint32_t>(h.id("s1")));
    EXPECT_TRUE(in_set.find_slot(s1, RTM_VARIABLE_LATENCY::DIR_FORWARD, 5, num, 0, traversed).is_null());
    EXPECT_EQ(extension_counters()[5], 1u);
    // Without the mark the same search finds s2.
    RTM_VARIABLE_LATENCY clean(h.skip.get(), h.mgr.get(), nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
    EXPECT_EQ(clean.find_slot(s1, RTM_VARIABLE_LATENCY::DIR_FORWARD, 5, num, 0, traversed),
              RNL_NODE::of(h.nodes.at("s2")));
    EXPECT_EQ(num, 1u);
    RTM_VARIABLE_LATENCY out_set(h.skip.get(), h.mgr.get(), nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
    out_set.add_vlat_out_node(static_cast<uint32_t>(h.id("s1")));
    const std::string error =
        vexel_test::internal_error_of([&] { out_set.find_slot(s1, RTM_VARIABLE_LATENCY::DIR_FORWARD, 5, num, 0, traversed); });
    EXPECT_NE(error.find("vlat::find_slot: hit node already being used as extended vlat in same direction " +
                         std::to_string(h.id("s1")) + ":s1"),
              std::string::npos)
        << error;
}
