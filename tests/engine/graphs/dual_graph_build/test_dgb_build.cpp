// Construction of the dual graph from hand-given emitter-accepter sets on a fitted design: slot
// register numbers against a hand computation, node and edge numbering, don't-touch reasons of
// failed, constant and special sets, variable-latency marks, the node map, statistics, and the
// internal errors of the construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include <tbb/global_control.h>

#include "host/support/msg/msg_internal_error.h"
#include "core/rtm_hold.h"
#include "netlist/rtm_misc.h"
#include "device/rtm_node_capacity.h"
#include "timing/rtm_variable_latency.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::DUAL_GRAPH_BUILD;
using vexel_test::FITTED_DESIGN;
using vexel_test::FITTED_SIDE;

namespace {

// Puts every option back.
using OPTION_GUARD = vexel_test::RTM_OPTION_SNAPSHOT;

struct DESIGN
{
    FITTED_DESIGN fx;
    FITTED_SIDE *s = nullptr;
    uint32_t A = 0, Q1 = 0, Q2 = 0, Y = 0; // keepers: pad a, the two registers, pad y
    std::vector<uint32_t> between_a_q1, between_q1_q2;

    void build(bool engine_view)
    {
        fx.fit_and_time(vexel_test::s_one_timed_path);
        fx.make_sides();
        s = engine_view ? &fx.engine : &fx.host;
        s->initialize();
        A = s->id_of(fx.node("a"));
        Q1 = s->id_of(fx.reg("q1"));
        Q2 = s->id_of(fx.reg("q2"));
        Y = s->id_of(fx.node("y"));
        between_a_q1 = {s->id_of(fx.node("a~O")), s->id_of(fx.node("n1~DATAA")), s->id_of(fx.node("n1~COMBOUT"))};
        between_q1_q2 = {s->id_of(fx.node("q1~Q")), s->id_of(fx.node("n2~DATAA")), s->id_of(fx.node("n2~COMBOUT"))};
        for (uint32_t k : {A, Q1, Q2, Y})
            ASSERT_TRUE(s->mgr->is_node_keeper_site(s->view->get_node(static_cast<int>(k)))) << k;
    }
    int slot(uint32_t keeper) const { return s->mgr->get_anchor_id_of_keeper(s->view->get_node(static_cast<int>(keeper))); }
};

EA_SET_RECORD set(std::vector<uint32_t> e, std::vector<uint32_t> a, std::vector<uint32_t> internals = {})
{
    EA_SET_RECORD r;
    r.emitters = std::move(e);
    r.accepters = std::move(a);
    r.internals = std::move(internals);
    return r;
}

bool has_reason(const RTM_DONT_TOUCH_MGR &dt, RDG_NODE_ID id, int reason)
{
    RTM_DONT_TOUCH out;
    return dt.get_rdg_node_dont_touch(id, out) && out.m_types.test(reason);
}

std::vector<uint32_t> slots_of(const RTM_DUAL_GRAPH &g, RDG_EDGE_ID_ITERATOR b, RDG_EDGE_ID_ITERATOR e)
{
    std::vector<uint32_t> out;
    for (; b != e; ++b)
        out.push_back(g.get_edge(*b).get_hipi_slot_id());
    return out;
}

} // namespace

// Count, capacity and minimum of each slot against the registers on it and the node capacity of
// its anchor; variable-latency slots keep their register as minimum.
TEST(DualGraphBuild, SlotRegisterNumbers)
{
    OPTION_GUARD guard;
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "engine view" : "host view");
        DESIGN d;
        d.build(engine);
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        b.builder->classify_netlist();
        // The must-register rules read user assignments through the host's A2C interface, which
        // a build makes sure of.
        rtm_get_or_create_a2c_interface();
        // Both registers border untimed pad paths (pads carry no I/O delays): variable-latency
        // boundaries, which keep their register while that rule is on.
        for (bool boundary_rule : {true, false}) {
            RTM_CFG::RTM_MIN_REG_FOR_ALL_VLAT_OR_DEADEND_EDGES.set_value(boundary_rule);
            for (uint32_t k : {d.A, d.Q1, d.Q2, d.Y}) {
                RNL_NODE keeper = d.s->view->get_node(static_cast<int>(k));
                RNL_NODE anchor = d.s->view->get_node(d.slot(k));
                RDG_EDGE_PARAMS p;
                p.slot_id = static_cast<uint32_t>(d.slot(k));
                p.valid = true;
                b.builder->compute_edge_params(keeper, p);
                const bool reg = k == d.Q1 || k == d.Q2;
                EXPECT_EQ(p.count, reg ? 1 : 0) << k;
                EXPECT_EQ(p.capacity, d.s->mgr->visit_node_by_type(true, anchor, d.fx.capacity.get())) << k;
                if (reg) {
                    EXPECT_GE(p.capacity, 1);
                }
                EXPECT_EQ(p.min, reg && boundary_rule ? 1 : 0) << k;
            }
        }
        // The register's anchor in the VLAT_IN set: its register must stay.
        d.s->vlat->add_vlat_in_node(static_cast<uint32_t>(d.slot(d.Q1)));
        d.s->vlat->add_vlat_out_node(static_cast<uint32_t>(d.slot(d.Y)));
        EA_SEARCH_SCRATCH scratch;
        scratch.commit(d.Q1, false, set({d.Q1}, {d.Q2}));
        scratch.commit(d.Q2, false, set({d.Q2}, {d.Y}));
        size_t valid = 0;
        std::vector<RDG_EDGE_PARAMS> params = b.builder->figure_out_edge_creation_params(scratch, valid);
        EXPECT_EQ(valid, 3u);
        EXPECT_EQ(params.size(), static_cast<size_t>(d.s->view->get_node_count()));
        EXPECT_TRUE(params[d.Q1].valid && params[d.Q2].valid && params[d.Y].valid);
        EXPECT_FALSE(params[d.A].valid);
        EXPECT_EQ(params[d.Q1].min, 1);
        EXPECT_EQ(params[d.Q2].min, 0);
        EXPECT_EQ(params[d.Y].min, 0); // no register on it
        EXPECT_EQ(params[d.Q1].slot_id, static_cast<uint32_t>(d.slot(d.Q1)));
        // Without extended-cut transfers the sets are not read.
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(false);
        RDG_EDGE_PARAMS p = params[d.Q1];
        b.builder->compute_edge_params(d.s->view->get_node(static_cast<int>(d.Q1)), p);
        EXPECT_EQ(p.min, 0);
        RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS.set_value(true);
    }
}

// Nodes and edges from given sets: numbering, slots, register numbers, reasons, marks, node map.
TEST(DualGraphBuild, NodesAndEdgesFromGivenSets)
{
    OPTION_GUARD guard;
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "engine view" : "host view");
        DESIGN d;
        d.build(engine);
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        RTM_DONT_TOUCH_MGR &dt = *b.dt;
        // A useless-node reason on q1's slot; q1 is an edge of the variable-latency set a -> q1.
        dt.add_dont_touch_reason(RTM_DONT_TOUCH(RTM_DT_REASON_USELESS_NODE_1, d.slot(d.Q1)));
        ASSERT_TRUE(dt.is_slot_dont_touch(d.slot(d.Q1)));

        EA_SEARCH_SCRATCH scratch;
        EA_SET_RECORD s_a = set({d.A}, {d.Q1}, d.between_a_q1);
        s_a.hit_unvisitable = true;
        EA_SET_RECORD s_q1 = set({d.Q1}, {d.Q2}, d.between_q1_q2);
        s_q1.hit_scc = true;
        s_q1.hit_unvisitable = true;
        EA_SET_RECORD s_q2 = set({d.Q2}, {d.Y});
        s_q2.vlat_flags[RAM_READ_VLAT] = 1;
        scratch.commit(d.A, false, s_a);
        scratch.commit(d.Q1, false, s_q1);
        scratch.commit(d.Y, true, s_q2);       // found from its accepter
        scratch.commit(d.Y, false, set({d.Y}, {}));  // an output without accepters
        scratch.commit(d.A, true, set({}, {d.A}));   // an input without emitters
        ZTL_HASH_SET_LITE<uint32_t> special;
        special.insert(d.between_q1_q2[1]);
        b.builder->build_dual_graph(&special, scratch);
        const RTM_DUAL_GRAPH &g = *b.graph;
        EXPECT_EQ(scratch.committed_count(), 0u);

        // Emitter-keyed sets by key, then accepter-keyed sets by key; host node first.
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> emitter_keyed{{d.A, {d.A}}, {d.Q1, {d.Q1}}, {d.Y, {d.Y}}};
        std::sort(emitter_keyed.begin(), emitter_keyed.end());
        ASSERT_EQ(g.get_num_nodes(), 6u);
        EXPECT_EQ(g.get_host_node_id(), 0);
        EXPECT_TRUE(g.get_node(0).in_edges_empty() && g.get_node(0).out_edges_empty());
        RDG_NODE_ID node_of_key[2][3];
        for (int i = 0; i < 3; ++i)
            node_of_key[0][i] = 1 + static_cast<int>(std::find_if(emitter_keyed.begin(), emitter_keyed.end(), [&](auto &p) {
                                                          return p.first == (i == 0 ? d.A : i == 1 ? d.Q1 : d.Y);
                                                      }) - emitter_keyed.begin());
        const RDG_NODE_ID n_a = node_of_key[0][0], n_q1 = node_of_key[0][1], n_y = node_of_key[0][2];
        const RDG_NODE_ID n_in = d.A < d.Y ? 4 : 5, n_q2 = d.A < d.Y ? 5 : 4;

        auto in_slots = [&](RDG_NODE_ID n) { return slots_of(g, g.get_node(n).begin_in_edges(g), g.get_node(n).end_in_edges(g)); };
        auto out_slots = [&](RDG_NODE_ID n) { return slots_of(g, g.get_node(n).begin_out_edges(g), g.get_node(n).end_out_edges(g)); };
        using V = std::vector<uint32_t>;
        auto sl = [&](uint32_t k) { return static_cast<uint32_t>(d.slot(k)); };
        EXPECT_EQ(in_slots(n_a), V{sl(d.A)});
        EXPECT_EQ(out_slots(n_a), V{sl(d.Q1)});
        EXPECT_EQ(in_slots(n_q1), V{sl(d.Q1)});
        EXPECT_EQ(out_slots(n_q1), V{sl(d.Q2)});
        EXPECT_EQ(in_slots(n_y), V{sl(d.Y)});
        EXPECT_EQ(out_slots(n_y), V{});
        EXPECT_EQ(in_slots(n_q2), V{sl(d.Q2)});
        EXPECT_EQ(out_slots(n_q2), V{sl(d.Y)});
        EXPECT_EQ(in_slots(n_in), V{});
        EXPECT_EQ(out_slots(n_in), V{sl(d.A)});

        // One edge per slot, each joining its emitter's set to its accepter's set; ids follow
        // first use (set by set, emitters before accepters).
        ASSERT_EQ(g.get_num_edges(), 4u);
        std::vector<uint32_t> first_use;
        for (RDG_NODE_ID n = 1; n < 6; ++n)
            for (auto list : {in_slots(n), out_slots(n)})
                for (uint32_t s : list)
                    if (std::find(first_use.begin(), first_use.end(), s) == first_use.end())
                        first_use.push_back(s);
        for (RDG_EDGE_ID e = 0; e < 4; ++e) {
            const RDG_EDGE &edge = g.get_edge(e);
            EXPECT_EQ(edge.get_hipi_slot_id(), first_use[e]);
            EXPECT_EQ(g.get_rdg_edge_id_of_slot_id(static_cast<int>(edge.get_hipi_slot_id())), e);
            const bool reg = edge.get_hipi_slot_id() == sl(d.Q1) || edge.get_hipi_slot_id() == sl(d.Q2);
            EXPECT_EQ(edge.get_reg_count(), reg ? 1 : 0);
            RNL_NODE anchor = d.s->view->get_node(static_cast<int>(edge.get_hipi_slot_id()));
            EXPECT_EQ(edge.get_reg_capacity(), d.s->mgr->visit_node_by_type(true, anchor, d.fx.capacity.get()));
        }
        const RDG_EDGE &q1_edge = g.get_edge(g.get_rdg_edge_id_of_slot_id(d.slot(d.Q1)));
        EXPECT_EQ(q1_edge.get_src_node_id(), n_a);
        EXPECT_EQ(q1_edge.get_dst_node_id(), n_q1);

        // Failed searches: scc wins over unvisitable.
        EXPECT_TRUE(has_reason(dt, n_a, RTM_DT_REASON_UNVISITABLE_EA));
        EXPECT_TRUE(has_reason(dt, n_q1, RTM_DT_REASON_SCC_EA));
        EXPECT_FALSE(has_reason(dt, n_q1, RTM_DT_REASON_UNVISITABLE_EA));
        // Terminal keepers: a set entered from pad a has a variable-latency input, one leaving
        // to pad y a variable-latency output; the search's flags are kept.
        EXPECT_TRUE(g.get_node(n_a).is_variable_latency_type(IN_VLAT));
        EXPECT_FALSE(g.get_node(n_q1).m_vlat_types);
        EXPECT_TRUE(g.get_node(n_q2).is_variable_latency_type(OUT_VLAT));
        EXPECT_TRUE(g.get_node(n_q2).is_variable_latency_type(RAM_READ_VLAT));
        // Sets with an empty side get no marks from the other side.
        EXPECT_EQ(g.get_node(n_y).m_vlat_types, 0);
        EXPECT_EQ(g.get_node(n_in).m_vlat_types, 0);
        // The variable-latency set drops the useless-node reason of its edge's slot.
        RTM_DONT_TOUCH q1_dt;
        ASSERT_TRUE(dt.get_slot_dont_touch_by_id(d.slot(d.Q1), q1_dt));
        EXPECT_TRUE(q1_dt.m_types.none());
        EXPECT_FALSE(dt.is_slot_dont_touch(d.slot(d.Q1)));
        // Constants: the output without accepters and without outgoing edge is kept; the input
        // without emitters has an outgoing edge and may move.
        EXPECT_TRUE(has_reason(dt, n_y, RTM_DT_REASON_CONSTANT));
        EXPECT_FALSE(has_reason(dt, n_in, RTM_DT_REASON_CONSTANT));
        EXPECT_FALSE(has_reason(dt, n_q1, RTM_DT_REASON_CONSTANT));
        // The special internal node pins its set.
        EXPECT_TRUE(has_reason(dt, n_q1, RTM_DT_REASON_SPECIAL_OTERM));
        EXPECT_FALSE(has_reason(dt, n_a, RTM_DT_REASON_SPECIAL_OTERM));
        // Internal nodes map to their set.
        for (uint32_t id : d.between_a_q1)
            EXPECT_EQ(b.node_map[id], n_a);
        for (uint32_t id : d.between_q1_q2)
            EXPECT_EQ(b.node_map[id], n_q1);
        EXPECT_EQ(b.node_map[d.A], -1);
        EXPECT_EQ(rtm_stat_get(rtm_stat_dual_graph_nodes), 6u);
        EXPECT_EQ(rtm_stat_get(rtm_stat_dual_graph_edges), 4u);
    }
}

// The prediction's and the depopulation's don't-touch managers drop a slot entry that the
// variable-latency set emptied (the main flow's keeps it empty, above).
TEST(DualGraphBuild, VariableLatencySetDropsEmptiedEntryInNodeModes)
{
    OPTION_GUARD guard;
    for (const bool prediction : {true, false}) {
        SCOPED_TRACE(prediction ? "prediction" : "depopulation");
        DESIGN d;
        d.build(false);
        std::unique_ptr<RTM_DONT_TOUCH_MGR> dt =
            d.fx.make_dont_touch_mgr(*d.s, true, nullptr, prediction, !prediction, false);
        RTM_DUAL_GRAPH graph(d.s->mgr->get_num_slot_ids(), d.s->mgr.get());
        RTM_DUAL_GRAPH_BUILDER builder(&graph, d.s->vlat.get(), nullptr, d.s->skip.get(), dt.get(), nullptr,
                                       d.fx.capacity.get(), d.s->mgr.get(), prediction, !prediction, nullptr, nullptr,
                                       false, nullptr);
        dt->add_dont_touch_reason(RTM_DONT_TOUCH(RTM_DT_REASON_USELESS_NODE_1, d.slot(d.Q1)));
        ASSERT_TRUE(dt->has_slot_dont_touch(d.slot(d.Q1)));
        EA_SEARCH_SCRATCH scratch;
        scratch.commit(d.A, false, set({d.A}, {d.Q1}, d.between_a_q1)); // entered from pad a
        scratch.commit(d.Q1, false, set({d.Q1}, {d.Q2}, d.between_q1_q2));
        scratch.commit(d.Y, true, set({d.Q2}, {d.Y}));
        scratch.commit(d.Y, false, set({d.Y}, {}));
        scratch.commit(d.A, true, set({}, {d.A}));
        builder.build_dual_graph(nullptr, scratch);
        EXPECT_TRUE(graph.get_node(graph.get_edge(graph.get_rdg_edge_id_of_slot_id(d.slot(d.Q1))).get_src_node_id())
                        .is_variable_latency_type(IN_VLAT));
        EXPECT_FALSE(dt->has_slot_dont_touch(d.slot(d.Q1)));
        EXPECT_FALSE(dt->is_slot_dont_touch(d.slot(d.Q1)));
    }
}

// With constants not retimed, every set with an empty side is pinned; an empty search gives the
// host node alone.
TEST(DualGraphBuild, ConstantsOptionAndEmptyGraph)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(false);
    {
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        EA_SEARCH_SCRATCH scratch;
        b.builder->build_dual_graph(nullptr, scratch);
        EXPECT_EQ(b.graph->get_num_nodes(), 1u);
        EXPECT_EQ(b.graph->get_num_edges(), 0u);
        EXPECT_EQ(rtm_stat_get(rtm_stat_dual_graph_nodes), 1u);
    }
    RTM_CFG::RTM_RETIME_CONSTANTS.set_value(false);
    DUAL_GRAPH_BUILD b(d.fx, *d.s, false, false);
    EA_SEARCH_SCRATCH scratch;
    scratch.commit(d.Q1, false, set({d.Q1}, {d.Q2}, d.between_q1_q2));
    scratch.commit(d.Q2, true, set({}, {d.Q1}));
    scratch.commit(d.Q2, false, set({d.Q2}, {}));
    b.builder->build_dual_graph(nullptr, scratch);
    EXPECT_FALSE(has_reason(*b.dt, 1, RTM_DT_REASON_CONSTANT));
    EXPECT_TRUE(has_reason(*b.dt, 2, RTM_DT_REASON_CONSTANT));
    EXPECT_TRUE(has_reason(*b.dt, 3, RTM_DT_REASON_CONSTANT));
    // Without a node map nothing is mapped.
    EXPECT_TRUE(std::all_of(b.node_map.begin(), b.node_map.end(), [](int v) { return v == -1; }));
}

// The internal errors of the construction.
TEST(DualGraphBuild, ConstructionErrors)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(false);
    {
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        EA_SEARCH_SCRATCH scratch;
        scratch.committed[0][d.Q1] = EA_SET_RECORD{};
        std::vector<EA_SET_RECORD> out;
        EXPECT_INTERNAL_ERROR([&] { b.builder->indexify_ea_sets(scratch, out); },
                                          "!ea_set_data.second.empty()");
    }
    {
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        EA_SEARCH_SCRATCH scratch;
        EA_SET_RECORD r = set({d.Q1}, {d.Q2});
        r.vlat_edge_vec.push_back({0u, IN_VLAT});
        scratch.commit(d.Q1, false, r);
        EXPECT_INTERNAL_ERROR([&] { b.builder->build_dual_graph(nullptr, scratch); },
                                          "vlat_edge_vec.empty() || (m_vlat_info != nullptr)");
    }
    {
        // A combinational node given as a keeper has no slot.
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        EA_SEARCH_SCRATCH scratch;
        scratch.commit(d.Q1, false, set({d.Q1}, {d.between_q1_q2[2]}));
        EXPECT_INTERNAL_ERROR([&] { b.builder->build_dual_graph(nullptr, scratch); }, "anchor");
    }
}

// The same sets, committed in another order and built on one thread or on many, give the same
// numbering and register numbers.
TEST(DualGraphBuild, NumberingIndependentOfThreadsAndCommitOrder)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(true);
    auto build = [&](size_t threads, bool reversed) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        EA_SEARCH_SCRATCH scratch;
        std::vector<std::tuple<uint32_t, bool, EA_SET_RECORD>> sets{
            {d.A, false, set({d.A}, {d.Q1}, d.between_a_q1)},
            {d.Q1, false, set({d.Q1}, {d.Q2}, d.between_q1_q2)},
            {d.Y, true, set({d.Q2}, {d.Y})},
            {d.A, true, set({}, {d.A})},
            {d.Y, false, set({d.Y}, {})}};
        if (reversed)
            std::reverse(sets.begin(), sets.end());
        for (auto &[key, from_accepters, record] : sets)
            scratch.commit(key, from_accepters, record);
        b.builder->build_dual_graph(nullptr, scratch);
        std::vector<std::array<int, 6>> edges;
        for (const RDG_EDGE &e : b.graph->get_edges())
            edges.push_back({static_cast<int>(e.get_hipi_slot_id()), e.get_reg_count(), e.get_reg_capacity(),
                             e.get_reg_min(), e.get_src_node_id(), e.get_dst_node_id()});
        return edges;
    };
    const auto one = build(1, false);
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(build(4, false), one);
    EXPECT_EQ(build(8, true), one);
}

// Both flows end alike: the topological numbering (with RTM_DO_TOP_SORT) and, for the prediction's
// graphs (racad mode) with RTM_RACAD_DUMP_GRAPHS, a dump "dual_graph_racad_<n>" per build, n
// counting the process's builds.
TEST(DualGraphBuild, BothFlowsSortAndDumpPredictionGraphs)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(false);
    RTM_CFG::RTM_DO_TOP_SORT.set_value(true);
    for (const bool new_flow : {true, false}) {
        SCOPED_TRACE(new_flow ? "new flow" : "old flow");
        DUAL_GRAPH_BUILD b(d.fx, *d.s);
        ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
        b.builder->build_dual_graph(&dt_nodes, new_flow);
        ASSERT_GT(b.graph->get_num_nodes(), 1u);
        EXPECT_EQ(b.graph->top_sort_index_to_rdg_node_id().size(), b.graph->get_num_nodes());
        EXPECT_EQ(b.graph->rdg_node_id_to_top_sort_index().size(), b.graph->get_num_nodes());
    }

    const vexel_test::SCOPED_WORKING_DIR dir(vexel_test::scratch_dir());
    RTM_CFG::RTM_RACAD_DUMP_GRAPHS.set_value(true);
    auto dumps = [&] {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<int> numbers;
    for (const bool new_flow : {true, false}) {
        RTM_DUAL_GRAPH graph(static_cast<uint32_t>(d.s->mgr->get_num_slot_ids()), d.s->mgr.get());
        RTM_DUAL_GRAPH_BUILDER racad(&graph, nullptr, nullptr, d.s->skip.get(), nullptr, nullptr, d.fx.capacity.get(),
                                     d.s->mgr.get(), true, false, nullptr, nullptr, false, nullptr);
        ZTL_HASH_SET_LITE<uint32_t> dt_nodes;
        racad.build_dual_graph(&dt_nodes, new_flow);
        const std::vector<std::string> names = dumps();
        ASSERT_EQ(names.size(), numbers.size() + 1) << "one dump per build";
        for (const std::string &name : names) {
            int n = 0;
            ASSERT_EQ(std::sscanf(name.c_str(), "dual_graph_racad_%d.rdgdmp", &n), 1) << name;
            if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
                numbers.push_back(n);
        }
        const std::string text = vexel_test::read_file(dir.path() / names.back());
        EXPECT_EQ(text.rfind("Node: id(0)", 0), 0u) << text;
    }
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[1], numbers[0] + 1);
}