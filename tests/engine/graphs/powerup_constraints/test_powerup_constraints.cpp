// Power-up constraints on a fitted pipeline whose registers power up low, high or don't care: the
// bounds next to CARE registers (checked against the register sites of the dual graph and, by a
// brute-force search over retimings, against the promise that CARE registers stay put), the
// closure of the registers behind a constraint, don't-touch slots, the trade of constraints for
// don't-care registers and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "tests/engine/graphs/powerup_constraints/powerup_fixture.h"
#include "tests/support/test_support.h"

using namespace powerup_test;

namespace {

// A chain of sets (every input feeds one stage only): q1 powers up high, q2 don't care, q3 high
// and q4 low; q3 and q4 both start at q2's set and both feed y, so the set of y has two CARE
// registers among its incoming sites and q2's set two among its outgoing ones.
const char *s_design = R"(.model pu
.inputs clk a b c d e
.outputs y
.names a b n1
11 1
.latch n1 q1 re clk 1
.names q1 c n2
10 1
.latch n2 q2 re clk 2
.names q2 d n3
11 1
.latch n3 q3 re clk 1
.names n3 e n4
01 1
.latch n4 q4 re clk 0
.names q3 q4 y
11 1
.end
)";

using CFG_BOOL = decltype(RTM_CFG::RTM_ENABLE_CCYCLE_HYBRID_RETIMING);
struct BOOL_SCOPE
{
    BOOL_SCOPE(CFG_BOOL &o, bool v) : option(o), old(o) { o.set_value(v); }
    ~BOOL_SCOPE() { option.set_value(old); }
    CFG_BOOL &option;
    bool old;
};

// The CARE register sites of the table, in edge-id order.
std::vector<RDG_EDGE_ID> care_sites(const DESIGN &d)
{
    std::vector<RDG_EDGE_ID> out;
    for (const RDG_EDGE &e : d.graph().get_edges()) {
        auto it = d.power_up.find(e.get_hipi_slot_id());
        if (it != d.power_up.end() && !it->second.m_dont_care)
            out.push_back(e.get_id());
    }
    return out;
}

std::set<int32_t> group_of(const RTM_CONSTRAINT_GRAPH &cg, const RBF_EDGE *e)
{
    std::set<int32_t> out;
    cg.collect_power_up_group_of_edge(e, out);
    return out;
}

} // namespace

// Every CARE register bounds both its ends: r(src) >= 0 and r(dst) <= 0, one edge per node and
// direction whatever the number of CARE registers there; the key names the first CARE site in the
// node's edge order and the closure gives all CARE sites of that side. Don't-care registers alone
// give nothing.
TEST(PowerUpConstraints, CareRegistersBoundTheirNeighbours)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(s_design);
    const RTM_DUAL_GRAPH &g = d.graph();
    const uint32_t h = static_cast<uint32_t>(g.get_host_node_id());
    for (const char *q : {"q1", "q2", "q3", "q4"})
        ASSERT_NE(d.edge_of(q), RDG_INVALID_EDGE_ID) << q;
    ASSERT_TRUE(d.power_up.at(d.slot_of("q2")).m_dont_care);
    ASSERT_FALSE(d.power_up.at(d.slot_of("q1")).m_dont_care);
    ASSERT_TRUE(d.power_up.at(d.slot_of("q1")).m_powers_up_high);
    ASSERT_FALSE(d.power_up.at(d.slot_of("q4")).m_dont_care);
    // q3 and q4 end at the same set.
    ASSERT_EQ(g.get_edge(d.edge_of("q3")).get_dst_node_id(), g.get_edge(d.edge_of("q4")).get_dst_node_id());

    d.constraint_graph->add_power_up_care_constraints(&d.power_up);

    // Reference: per node and side, the CARE sites of that side in the node's edge order.
    std::map<std::pair<uint32_t, bool>, std::vector<RDG_EDGE_ID>> expected;
    const std::vector<RDG_EDGE_ID> care = care_sites(d);
    for (const RDG_NODE &n : g.get_nodes()) {
        for (bool incoming : {true, false}) {
            auto b = incoming ? n.begin_in_edges(g) : n.begin_out_edges(g);
            auto e = incoming ? n.end_in_edges(g) : n.end_out_edges(g);
            for (auto it = b; it != e; ++it)
                if (std::find(care.begin(), care.end(), *it) != care.end())
                    expected[{static_cast<uint32_t>(n.get_id()), incoming}].push_back(*it);
        }
    }
    ASSERT_FALSE(expected.empty());
    size_t count = 0;
    for (uint32_t id = 0; id < d.constraint_graph->get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = d.constraint_graph->get_edge(id);
        if (e == nullptr || e->get_type() != RBF_EDGE::POWER_UP)
            continue;
        ++count;
        const bool upper = e->m_src == h;
        const uint32_t n = upper ? e->m_dst : e->m_src;
        EXPECT_TRUE(upper ? e->m_dst != h : e->m_dst == h);
        EXPECT_EQ(e->get_weight(), 0);
        EXPECT_EQ(e->m_edge1, -1);
        auto it = expected.find({n, upper});
        ASSERT_NE(it, expected.end()) << "unexpected bound on node " << n;
        const auto &key = d.constraint_graph->power_up_constraint_keys()[static_cast<uint32_t>(id)];
        EXPECT_EQ(key.r_val, upper ? 1 : -1);
        EXPECT_EQ(key.rd_node_id, static_cast<int32_t>(n));
        EXPECT_EQ(key.rdg_edge_id, it->second.front());
        EXPECT_EQ(group_of(*d.constraint_graph, e), std::set<int32_t>(it->second.begin(), it->second.end()));
        EXPECT_TRUE(d.constraint_graph->has_power_up_group(e));
    }
    EXPECT_EQ(count, expected.size());
    // The set of y holds one bound for its two CARE registers, naming both.
    const uint32_t y_set = static_cast<uint32_t>(g.get_edge(d.edge_of("q3")).get_dst_node_id());
    EXPECT_EQ(expected.at({y_set, true}).size(), 2u);

    // A second pass finds every edge present and adds nothing.
    const uint32_t before = d.constraint_graph->get_num_edge_ids();
    d.constraint_graph->add_power_up_care_constraints(&d.power_up);
    EXPECT_EQ(d.constraint_graph->get_num_edge_ids(), before);

    // Only don't-care registers: no bound at all.
    DESIGN dc;
    dc.build(s_design);
    for (auto &entry : dc.power_up)
        entry.second.m_dont_care = true;
    dc.constraint_graph->add_power_up_care_constraints(&dc.power_up);
    EXPECT_TRUE(rows_of_type(*dc.constraint_graph, RBF_EDGE::POWER_UP).empty());
}

// Brute force over retimings in [-1, 1]: with the register floors and ceilings alone some
// retiming moves a register off a CARE site; with the power-up bounds no feasible retiming
// takes a register off any CARE site (c + r(u) - r(v) never drops below c, nor moves across).
TEST(PowerUpConstraints, FeasibleRetimingsKeepCareRegisters)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(s_design);
    const RTM_DUAL_GRAPH &g = d.graph();
    ASSERT_LE(g.get_num_nodes(), 13u);
    d.constraint_graph->add_register_count_constraints();
    const std::vector<RDG_EDGE_ID> care = care_sites(d);
    auto moves_care = [&](const std::vector<int32_t> &r) {
        for (RDG_EDGE_ID e : care) {
            const RDG_EDGE &edge = g.get_edge(e);
            if (r[static_cast<size_t>(edge.get_src_node_id())] < 0 || r[static_cast<size_t>(edge.get_dst_node_id())] > 0)
                return true;
        }
        return false;
    };
    int moving = 0, feasible = 0;
    for_each_feasible_retiming(*d.constraint_graph, 1, [&](const std::vector<int32_t> &r) { moving += moves_care(r); });
    EXPECT_GT(moving, 0);
    d.constraint_graph->add_power_up_care_constraints(&d.power_up);
    moving = 0;
    for_each_feasible_retiming(*d.constraint_graph, 1, [&](const std::vector<int32_t> &r) {
        ++feasible;
        moving += moves_care(r);
    });
    EXPECT_GT(feasible, 1);
    EXPECT_EQ(moving, 0);
}

// A don't-touch slot among a node's incoming sites stops both directions of that node; among its
// outgoing sites only the outgoing one.
TEST(PowerUpConstraints, DontTouchSlotStopsTheNode)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(s_design);
    const RTM_DUAL_GRAPH &g = d.graph();
    const uint32_t h = static_cast<uint32_t>(g.get_host_node_id());
    // q2 is don't care; its slot made don't-touch. dst(q2) has q2 incoming and q3, q4 (CARE)
    // outgoing: no bound at all. src(q2) has q1 (CARE) incoming and q2 outgoing: only r <= 0.
    d.dual_graph->dt->add_slot_cross_clk_dont_touch(d.slot_of("q2"), 0, false);
    ASSERT_TRUE(d.dual_graph->dt->is_slot_dont_touch(d.slot_of("q2")));
    d.constraint_graph->add_power_up_care_constraints(&d.power_up);
    const uint32_t src = static_cast<uint32_t>(g.get_edge(d.edge_of("q2")).get_src_node_id());
    const uint32_t dst = static_cast<uint32_t>(g.get_edge(d.edge_of("q2")).get_dst_node_id());
    ASSERT_EQ(static_cast<uint32_t>(g.get_edge(d.edge_of("q1")).get_dst_node_id()), src);
    ASSERT_NE(src, dst);
    for (const ROW &r : rows_of_type(*d.constraint_graph, RBF_EDGE::POWER_UP)) {
        EXPECT_NE(r.src, dst);
        EXPECT_NE(r.dst, dst);
        EXPECT_FALSE(r.src == src && r.dst == h) << r;
    }
    EXPECT_NE(d.constraint_graph->find_edge(h, src, RBF_EDGE::POWER_UP, 0, -1), nullptr);

    // A CARE register on a don't-touch incoming site stops its node though q4 is CARE too.
    DESIGN d2;
    d2.build(s_design);
    d2.dual_graph->dt->add_slot_cross_clk_dont_touch(d2.slot_of("q3"), 0, false);
    d2.constraint_graph->add_power_up_care_constraints(&d2.power_up);
    const uint32_t y_set = static_cast<uint32_t>(d2.graph().get_edge(d2.edge_of("q3")).get_dst_node_id());
    const uint32_t q2_set = static_cast<uint32_t>(d2.graph().get_edge(d2.edge_of("q3")).get_src_node_id());
    for (const ROW &r : rows_of_type(*d2.constraint_graph, RBF_EDGE::POWER_UP))
        EXPECT_TRUE(r.src != y_set && r.dst != y_set) << r;
    // The outgoing side of q2's set stops at the don't-touch site too.
    EXPECT_EQ(d2.constraint_graph->find_edge(q2_set, h, RBF_EDGE::POWER_UP, 0, -1), nullptr);
}

// The closure follows keys through other keys (a cycle ends at visited keys) and keeps only leaves
// that are register sites of the graph.
TEST(PowerUpConstraints, ClosureFollowsDependencies)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(s_design);
    RTM_CONSTRAINT_GRAPH &cg = *d.constraint_graph;
    using KEY = RTM_CONSTRAINT_GRAPH::RTM_POWER_UP_KEY;
    const RDG_NODE_ID n = d.graph().get_edge(d.edge_of("q2")).get_dst_node_id();
    const KEY k1{1, n, d.edge_of("q1")};
    const KEY k2{-1, n, d.edge_of("q3")};
    EXPECT_TRUE(cg.add_power_up_constraint(n, true, 2, k1));
    EXPECT_FALSE(cg.add_power_up_constraint(n, true, 2, k1));
    EXPECT_TRUE(cg.add_power_up_constraint(n, false, 1, k2));
    const RBF_EDGE *upper = cg.find_edge(static_cast<uint32_t>(d.graph().get_host_node_id()), static_cast<uint32_t>(n),
                                         RBF_EDGE::POWER_UP, 2, -1);
    const RBF_EDGE *lower = cg.find_edge(static_cast<uint32_t>(n), static_cast<uint32_t>(d.graph().get_host_node_id()),
                                         RBF_EDGE::POWER_UP, -1, -1);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    // No dependencies recorded yet: no group.
    EXPECT_FALSE(cg.has_power_up_group(upper));
    cg.power_up_dependencies()[k1] = {KEY{0, -1, d.edge_of("q1")}, k2, KEY{0, -1, 100000}, KEY{0, -1, -1}};
    cg.power_up_dependencies()[k2] = {KEY{0, -1, d.edge_of("q4")}, k1};
    const std::set<int32_t> both{d.edge_of("q1"), d.edge_of("q4")};
    EXPECT_EQ(group_of(cg, upper), both);
    EXPECT_EQ(group_of(cg, lower), both);
    std::set<int32_t> leaf;
    cg.collect_power_up_group(KEY{0, -1, d.edge_of("q3")}, leaf);
    EXPECT_EQ(leaf, std::set<int32_t>{d.edge_of("q3")});

    EXPECT_INTERNAL_ERROR([&] { cg.collect_power_up_group_of_edge(nullptr, leaf); }, "rbf_edge != nullptr");
    cg.add_constraint_edge(0, 1, 0, RBF_EDGE::BOUNDED, -1, -1);
    const RBF_EDGE *bounded = cg.find_edge(0, 1, RBF_EDGE::BOUNDED, 0, -1);
    ASSERT_NE(bounded, nullptr);
    EXPECT_INTERNAL_ERROR([&] { cg.has_power_up_group(bounded); }, "rbf_edge->get_type() == RBF_EDGE::POWER_UP");
}

// Fast Forward's trade: every bound with a group is disabled and its registers become power-up
// don't care (each site once, though q3 and q4 sit behind two bounds each); with the hybrid
// retiming off, the r(n) <= 0 bounds stay. The keys and dependencies are forgotten.
TEST(PowerUpConstraints, TradeForDontCare)
{
    for (bool hybrid : {true, false}) {
        SCOPED_TRACE(hybrid);
        OPTION_GUARD guard;
        BOOL_SCOPE scope(RTM_CFG::RTM_ENABLE_CCYCLE_HYBRID_RETIMING, hybrid);
        DESIGN d;
        d.build(s_design);
        const uint32_t h = static_cast<uint32_t>(d.graph().get_host_node_id());
        d.power_up[static_cast<uint32_t>(d.slot_of("q1"))].m_dont_care = true;
        d.constraint_graph->add_power_up_care_constraints(&d.power_up);
        const std::vector<ROW> made = rows_of_type(*d.constraint_graph, RBF_EDGE::POWER_UP);
        ASSERT_EQ(made.size(), 2u); // r(src of q3, q4) >= 0 and r(y's set) <= 0
        d.constraint_graph->set_power_up_dont_care(&d.power_up);
        const std::vector<ROW> left = rows_of_type(*d.constraint_graph, RBF_EDGE::POWER_UP);
        if (hybrid) {
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(rows_of_type(*d.constraint_graph, RBF_EDGE::DISABLED).size(), 2u);
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].src, h);
            EXPECT_EQ(rows_of_type(*d.constraint_graph, RBF_EDGE::DISABLED).size(), 1u);
        }
        EXPECT_EQ(d.constraint_graph->get_power_up_dont_care_edges(), (std::set<int32_t>{d.edge_of("q3"), d.edge_of("q4")}));
        for (const char *q : {"q3", "q4"})
            EXPECT_TRUE(d.power_up.at(d.slot_of(q)).m_dont_care) << q;
        EXPECT_TRUE(d.constraint_graph->power_up_constraint_keys().empty());
        EXPECT_TRUE(d.constraint_graph->power_up_dependencies().empty());
        // Nothing left to trade.
        d.constraint_graph->set_power_up_dont_care(&d.power_up);
        EXPECT_EQ(rows_of_type(*d.constraint_graph, RBF_EDGE::POWER_UP).size(), left.size());
    }
}

// A register site missing from the table: the care pass warns and leaves the node alone; the trade
// stops the run.
TEST(PowerUpConstraints, MissingPowerUpEntry)
{
    OPTION_GUARD guard;
    DESIGN d;
    d.build(s_design);
    RTM_POWER_UP_MAP empty;
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    d.constraint_graph->add_power_up_care_constraints(&empty);
    EXPECT_GT(MSG_INTERNAL_ERROR::warning_count(), warnings);
    EXPECT_TRUE(rows_of_type(*d.constraint_graph, RBF_EDGE::POWER_UP).empty());

    d.constraint_graph->add_power_up_care_constraints(&d.power_up);
    EXPECT_INTERNAL_ERROR([&] { d.constraint_graph->set_power_up_dont_care(&empty); }, "Failed to find reg powers_up state for slot!");
}
