// Variable-latency limits (defaults of each kind, the combination over kinds, the limits written
// back), forward-only synchronizer constraints on a fitted design with a synchronizer chain
// across two clocks, and the RAM read/write latency edges with their Fast Forward capacity.
#include <gtest/gtest.h>

#include <set>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "config/rtm_cfg.h"
#include "restrictions/rtm_synchronizer.h"
#include "device/rtm_vlat_info.h"
#include "tests/engine/graphs/constraints/constraints_fixture.h"
#include "tests/engine/graphs/powerup_constraints/powerup_fixture.h"
#include "tests/support/test_support.h"

using namespace powerup_test;

namespace {

std::vector<ROW> vlat_rows(const RTM_CONSTRAINT_GRAPH &cg) { return rows_of_type(cg, RBF_EDGE::VLAT_LIMIT); }

} // namespace

// With the host node 0 and node 1 of the given kinds: the entry limit host -> 1 (L0) and the exit
// limit 1 -> host (L1); -1 means no edge.
TEST(VlatLimitConstraints, DefaultLimitsPerKind)
{
    struct CASE
    {
        uint8_t kinds;
        int32_t enter, leave, l0, l1;
    };
    const uint8_t IN = 1u << IN_VLAT, OUT = 1u << OUT_VLAT, RD = 1u << RAM_READ_VLAT, WR = 1u << RAM_WRITE_VLAT;
    const CASE cases[] = {
        {IN, 0, 0, 0, 0},        // no change allowed
        {RD, 3, 3, 0, 0},        // RAM kinds: always 0
        {WR, 3, 5, 0, 0},
        {IN, -1, 2, -1, 2},      // no entry limit
        {OUT, 1, 4, 4, 1},       // OUT swaps the two
        {IN | OUT, 1, 4, 1, 1},  // the smaller limit of each direction
        {IN | RD, 2, 3, 0, 0},
        {OUT, 2, -1, -1, 2},
        {0, 0, 0, -1, -1},       // not variable latency
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::Message() << "kinds " << int(c.kinds) << " enter " << c.enter << " leave " << c.leave);
        constraints_test::SMALL_GRAPH g;
        g.dg->get_node(1).m_vlat_types = c.kinds;
        g.cg->add_vlat_constraints(c.enter, c.leave, nullptr);
        std::vector<ROW> expected;
        if (c.l0 >= 0)
            expected.push_back({0, 1, RBF_EDGE::VLAT_LIMIT, c.l0});
        if (c.l1 >= 0)
            expected.push_back({1, 0, RBF_EDGE::VLAT_LIMIT, c.l1});
        EXPECT_EQ(vlat_rows(*g.cg), expected);
    }
    constraints_test::SMALL_GRAPH g;
    g.dg->get_node(2).m_vlat_types = 1u << IN_VLAT;
    EXPECT_INTERNAL_ERROR([&] { g.cg->add_vlat_constraints(40000, 0, nullptr); }, "weight <= SHRT_MAX");
}

// Brute force on the small graph: with an IN_VLAT node limited to (1, 2), the feasible retimings
// are exactly those with -2 <= r(n) <= 1.
TEST(VlatLimitConstraints, BruteForceRange)
{
    constraints_test::SMALL_GRAPH g;
    g.dg->get_node(2).m_vlat_types = 1u << IN_VLAT;
    g.cg->add_vlat_constraints(1, 2, nullptr);
    std::set<int32_t> seen;
    for_each_feasible_retiming(*g.cg, 3, [&](const std::vector<int32_t> &r) { seen.insert(r[2]); });
    EXPECT_EQ(seen, (std::set<int32_t>{-2, -1, 0, 1}));
}

// The effective and maximum limits of every kind and direction go back into the node's record;
// min_nonnegative_of_four picks the smallest non-negative one.
TEST(VlatLimitConstraints, LimitsWrittenBack)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(R"(.model v
.inputs clk a
.outputs y
.latch a q re clk 0
.names q y
0 1
.end
)");
    RTM_VLAT_INFO info(d.host.view.get(), nullptr, nullptr, d.host.mgr.get());
    const uint32_t n = d.graph().get_num_nodes() - 1;
    ASSERT_GE(n, 1u);
    info.m_vlat_node_to_vlat_info_node[n] = new RTM_VLAT_INFO_NODE(n, &info);
    d.dual_graph->graph->get_node(static_cast<RDG_NODE_ID>(n)).m_vlat_types = (1u << IN_VLAT) | (1u << RAM_READ_VLAT);
    d.constraint_graph->add_vlat_constraints(2, 1, &info);
    const RTM_VLAT_INFO_NODE &rec = info.get_vlat_info_node(n);
    // IN_VLAT: enter 2 (no maximum), leave limited by its maximum 1; RAM read: 0 both ways.
    EXPECT_EQ(rec.get_entry(IN_VLAT).m_min_regs[0], 2);
    EXPECT_EQ(rec.get_entry(IN_VLAT).m_max_regs[0], -1);
    EXPECT_EQ(rec.get_entry(IN_VLAT).m_min_regs[1], 1);
    EXPECT_EQ(rec.get_entry(IN_VLAT).m_max_regs[1], 1);
    EXPECT_EQ(rec.get_entry(RAM_READ_VLAT).m_min_regs[0], 0);
    EXPECT_EQ(rec.get_entry(OUT_VLAT).m_min_regs[0], -1); // kind not set: untouched
    EXPECT_EQ(RTM_CONSTRAINT_GRAPH::min_nonnegative_of_four(rec, 0), 0);

    RTM_VLAT_INFO_NODE four(0, nullptr);
    const int col[4] = {3, -1, 1, -1};
    for (int t = 0; t < 4; ++t)
        four.get_entry(t).m_min_regs[1] = col[t];
    EXPECT_EQ(RTM_CONSTRAINT_GRAPH::min_nonnegative_of_four(four, 1), 1);
    EXPECT_EQ(RTM_CONSTRAINT_GRAPH::min_nonnegative_of_four(four, 0), -1);
}

// A chain s1 -> s2 -> s3 on clock cb fed straight by ra on clk: the synchronizer registers' sites
// get forward-only edges d -> host of weight 0 naming the site; Fast Forward relaxes each once.
TEST(SynchronizerConstraints, ForwardOnlyBehindSynchronizers)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(R"(.model sync
.inputs clk cb a
.outputs y
.latch a ra re clk 0
.latch ra s1 re cb 0
.latch s1 s2 re cb 0
.latch s2 s3 re cb 0
.names s3 a y
11 1
.end
)",
            [] {
                tdc_get_constraints().clear();
                ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command(
                              "create_clock -name A -period 3 [get_ports clk]\n"
                              "create_clock -name B -period 4 [get_ports cb]\n"),
                          0);
                ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
            });
    AMM_ATOM_MOD_MANAGER::create(d.read.netlist.get());
    struct AMM_SCOPE
    {
        ~AMM_SCOPE() { AMM_ATOM_MOD_MANAGER::destroy(); }
    } amm_scope;
    RTM_SYNCHRONIZER sync(d.mgr());
    const auto &slots = sync.get_synchronizer_slots();
    ASSERT_FALSE(slots.empty());
    const uint32_t h = static_cast<uint32_t>(d.graph().get_host_node_id());

    d.constraint_graph->add_synchronizer_constraints(sync);
    std::set<uint32_t> dsts;
    for (uint32_t slot : slots) {
        const RDG_EDGE_ID e = d.graph().get_rdg_edge_id_of_slot_id(static_cast<int32_t>(slot));
        if (e == RDG_INVALID_EDGE_ID)
            continue;
        dsts.insert(static_cast<uint32_t>(d.graph().get_edge(e).get_dst_node_id()));
    }
    ASSERT_FALSE(dsts.empty());
    std::set<uint32_t> got;
    for (uint32_t id = 0; id < d.constraint_graph->get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = d.constraint_graph->get_edge(id);
        if (e == nullptr || e->get_type() != RBF_EDGE::SYNCHRONIZER_FW_ONLY)
            continue;
        EXPECT_EQ(e->m_dst, h);
        EXPECT_EQ(e->get_weight(), 0);
        EXPECT_EQ(e->m_edge2, -1);
        ASSERT_TRUE(d.graph().is_valid_edge_id(e->m_edge1));
        EXPECT_EQ(static_cast<uint32_t>(d.graph().get_edge(e->m_edge1).get_dst_node_id()), e->m_src);
        EXPECT_TRUE(slots.contains(d.graph().get_edge(e->m_edge1).get_hipi_slot_id()));
        auto info = d.edge_info.find(static_cast<uint32_t>(id));
        ASSERT_NE(info, d.edge_info.end());
        EXPECT_EQ(info->second.which(), 0);
        got.insert(e->m_src);
    }
    EXPECT_EQ(got, dsts);

    // No feasible retiming moves a register backward across a synchronizer's destination.
    d.constraint_graph->add_register_count_constraints();
    bool any = false;
    if (d.graph().get_num_nodes() <= 9)
        for_each_feasible_retiming(*d.constraint_graph, 1, [&](const std::vector<int32_t> &r) {
            any = true;
            for (uint32_t n : dsts)
                EXPECT_GE(r[n], 0);
        });
    else
        any = true;
    EXPECT_TRUE(any);

    EXPECT_EQ(d.constraint_graph->update_synchronizer_fw_only_constraints(sync), dsts.size());
    EXPECT_EQ(d.constraint_graph->update_synchronizer_fw_only_constraints(sync), 0u);
    for (const ROW &r : rows_of_type(*d.constraint_graph, RBF_EDGE::SYNCHRONIZER_FW_ONLY))
        EXPECT_EQ(r.weight, RBF_EDGE::RELAXATION_OFFSET);
}

// RAM latency edges: the Fast Forward capacity grows each record and its edge; the errors of a
// missing table, the option off and a missing edge.
TEST(RamLatencyConstraints, CapacityAndErrors)
{
    OPTION_GUARD guard;
    constraints_test::SMALL_GRAPH g;
    RTM_RAM_RW_LATENCY_INFO table;
    table.m_latency_info[{1, 2}] = RTM_RAM_RW_LATENCY_RECORD{0, -1, 5};
    table.m_latency_info[{3, 1}] = RTM_RAM_RW_LATENCY_RECORD{0, -1, 6};
    RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS.set_value(false);
    EXPECT_INTERNAL_ERROR([&] { g.cg->add_ram_rw_latency_constraints(&table); },
                          "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    EXPECT_INTERNAL_ERROR([&] { g.cg->add_ram_wr_latency_capacity(2, &table); },
                          "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS.set_value(true);
    EXPECT_INTERNAL_ERROR([&] { g.cg->add_ram_rw_latency_constraints(nullptr); }, "ram_rw_latency_info");
    EXPECT_INTERNAL_ERROR([&] { g.cg->add_ram_wr_latency_capacity(2, nullptr); }, "ram_wr_latency_info");
    RTM_RAM_RW_LATENCY_INFO no_edges;
    no_edges.m_latency_info[{2, 3}] = RTM_RAM_RW_LATENCY_RECORD{0, -1, 7};
    EXPECT_INTERNAL_ERROR([&] { g.cg->add_ram_wr_latency_capacity(2, &no_edges); }, "edge");

    // The edges as the latency pass makes them (weight = latency 0), then capacity 2 twice.
    g.cg->add_constraint_edge(1, 2, 0, RBF_EDGE::RAM_RW_LATENCY_LIMIT, 0, 1);
    g.cg->add_constraint_edge(3, 1, 0, RBF_EDGE::RAM_RW_LATENCY_LIMIT, 2, 3);
    g.cg->add_ram_wr_latency_capacity(2, &table);
    EXPECT_EQ(rows_of_type(*g.cg, RBF_EDGE::RAM_RW_LATENCY_LIMIT),
              (std::vector<ROW>{{1, 2, RBF_EDGE::RAM_RW_LATENCY_LIMIT, 2}, {3, 1, RBF_EDGE::RAM_RW_LATENCY_LIMIT, 2}}));
    EXPECT_EQ(table.get_latency_info(1, 2).latency, 2);
    g.cg->add_ram_wr_latency_capacity(3, &table);
    EXPECT_EQ(g.cg->find_edge_any_weight(3, 1, RBF_EDGE::RAM_RW_LATENCY_LIMIT, -1)->get_weight(), 5);
    EXPECT_EQ(table.get_latency_info(3, 1).latency, 5);
    EXPECT_INTERNAL_ERROR([&] { g.cg->add_ram_wr_latency_capacity(40000, &table); }, "weight <= SHRT_MAX");
}

// On a fitted pipeline with a hand-made connect node from q1's register to q2's: the record gives
// the edge a -> b of its latency naming both register sites; a connect node with two fanouts or
// two fanins stops the run.
TEST(RamLatencyConstraints, EdgesFromConnectNodes)
{
    OPTION_GUARD guard;
    RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS.set_value(true);
    DESIGN d;
    d.build(R"(.model r
.inputs clk a
.outputs y
.latch a q1 re clk 0
.latch q1 q2 re clk 0
.names q2 y
1 1
.end
)");
    ASSERT_GE(d.graph().get_num_nodes(), 3u);
    TDB_NETLIST *tdb = d.tdb;
    TDB_NODE *q1 = d.reg("q1"), *q2 = d.reg("q2");
    TDB_NODE *c = tdb->create_node("ram_connect", 0, 0);
    tdb->create_edge_internal(q1, c, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    tdb->create_edge_internal(c, q2, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    RTM_RAM_RW_LATENCY_INFO table;
    table.m_latency_info[{1, 2}] = RTM_RAM_RW_LATENCY_RECORD{0, -1, c->get_id()};
    d.constraint_graph->add_ram_rw_latency_constraints(&table);
    const RBF_EDGE *edge = d.constraint_graph->find_edge(1, 2, RBF_EDGE::RAM_RW_LATENCY_LIMIT, 0, -1);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->m_edge1, d.edge_of("q1"));
    EXPECT_EQ(edge->m_edge2, d.edge_of("q2"));
    EXPECT_NE(edge->m_edge1, RDG_INVALID_EDGE_ID);
    d.constraint_graph->add_ram_wr_latency_capacity(1, &table);
    EXPECT_EQ(edge->get_weight(), 1);

    TDB_NODE *two_in = tdb->create_node("two_in", 0, 0);
    tdb->create_edge_internal(q1, two_in, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    tdb->create_edge_internal(q2, two_in, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    tdb->create_edge_internal(two_in, q2, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    RTM_RAM_RW_LATENCY_INFO bad_in;
    bad_in.m_latency_info[{2, 1}] = RTM_RAM_RW_LATENCY_RECORD{0, -1, two_in->get_id()};
    EXPECT_INTERNAL_ERROR([&] { d.constraint_graph->add_ram_rw_latency_constraints(&bad_in); },
                          "connect_node->deprecated_synch_edges_size(rnl_netlist) == 1");
    tdb->create_edge_internal(c, q1, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    EXPECT_INTERNAL_ERROR([&] { d.constraint_graph->add_ram_rw_latency_constraints(&table); },
                          "connect_node->fanout_edges_size(rnl_netlist) == 1");
}
