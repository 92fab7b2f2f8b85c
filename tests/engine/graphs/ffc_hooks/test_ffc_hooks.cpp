// Fast Forward hooks on small hand-built constraint graphs: orphaning dynamic hold edges, lifting
// don't-touch pins, removing and lowering add-pipelining groups, and what a negative cycle
// tells the solver (its super clock transfers and its largest setup slack).
#include "tests/engine/graphs/constraints/constraints_fixture.h"

#include <algorithm>

using namespace constraints_test;

namespace {

// Inserts a filled record and returns its id.
uint32_t add(RTM_CONSTRAINT_GRAPH &cg, const RBF_EDGE &record)
{
    RBF_EDGE *e = cg.insert_edge_record(record);
    return static_cast<uint32_t>(e->m_id);
}

uint32_t add_setup(RTM_CONSTRAINT_GRAPH &cg, uint32_t src, uint32_t dst, RTM_SLACK slack, int super_ct)
{
    return add(cg, RBF_EDGE::make_setup(src, dst, -1, slack, -1, -1, super_ct, RBF_EDGE::SETUP));
}

uint32_t add_plain(RTM_CONSTRAINT_GRAPH &cg, uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type,
                   int32_t edge1 = -1)
{
    return add(cg, RBF_EDGE(src, dst, weight, edge1, -1, type));
}

// The edge ids in a node's source (direction 0) or destination (1) list.
std::vector<int32_t> listed(const RTM_CONSTRAINT_GRAPH &cg, uint32_t node, int direction)
{
    const RBF_EDGE_LIST &l = direction == 0 ? cg.src_edges() : cg.dst_edges();
    std::vector<int32_t> v;
    for (auto it = l.begin(node); it != l.end(node); ++it)
        v.push_back(it.get_edge_id());
    return v;
}

} // namespace

TEST(FfcHooks, OrphaningDynamicHoldEdgesLeavesNoTraceInTheLists)
{
    SMALL_GRAPH s;
    s.cg->add_register_count_constraints();
    const uint32_t h1 = add(*s.cg, RBF_EDGE::make_hold(2, 1, 0, -5, 1, 1, 0, RBF_EDGE::DYNAMIC_HOLD));
    const uint32_t h2 = add(*s.cg, RBF_EDGE::make_hold(3, 2, 1, -5, 2, 2, 0, RBF_EDGE::STATIC_HOLD));
    const uint32_t h3 = add(*s.cg, RBF_EDGE::make_hold(1, 3, 2, -5, 3, 3, 0, RBF_EDGE::DYNAMIC_HOLD));
    const uint32_t ids = s.cg->get_num_edge_ids();
    s.cg->orphan_all_dynamic_hold_edges();
    EXPECT_EQ(s.cg->get_num_edge_ids(), ids);
    for (uint32_t id : {h1, h3}) {
        const RBF_EDGE *e = s.cg->get_edge(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->get_type(), RBF_EDGE::DISABLED);
        EXPECT_EQ(e->get_stored_weight(), RBF_EDGE::RELAXATION_OFFSET);
        EXPECT_EQ(e->get_super_ct(), RBF_EDGE::ALL_CLOCK_TRANSFERS);
    }
    EXPECT_EQ(s.cg->get_edge(h2)->get_type(), RBF_EDGE::STATIC_HOLD);
    for (uint32_t n = 0; n < s.cg->get_num_nodes(); ++n)
        for (int dir = 0; dir < 2; ++dir)
            for (int32_t id : listed(*s.cg, n, dir)) {
                EXPECT_NE(static_cast<uint32_t>(id), h1);
                EXPECT_NE(static_cast<uint32_t>(id), h3);
            }
    // The static hold edge is still listed at both ends.
    const auto src_list = listed(*s.cg, 3, 0);
    EXPECT_NE(std::find(src_list.begin(), src_list.end(), static_cast<int32_t>(h2)), src_list.end());
}

TEST(FfcHooks, RelaxingDontTouchLiftsOnlyZeroWeightPins)
{
    SMALL_GRAPH s;
    s.cg->add_node_unmovable_constraint(2);
    const uint32_t other = add_plain(*s.cg, 3, 0, 3, RBF_EDGE::DONT_TOUCH);
    const uint32_t basic = add_plain(*s.cg, 1, 2, 0, RBF_EDGE::BASIC);
    s.cg->relax_dont_touch_constraints();
    int relaxed = 0;
    for (uint32_t id = 0; id < s.cg->get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = s.cg->get_edge(id);
        if (e->get_type() == RBF_EDGE::DONT_TOUCH && e->get_stored_weight() == RBF_EDGE::RELAXATION_OFFSET) {
            ++relaxed;
            EXPECT_EQ(e->get_weight(), 0);
        }
    }
    EXPECT_EQ(relaxed, 2);
    EXPECT_EQ(s.cg->get_edge(other)->get_stored_weight(), 3);
    EXPECT_EQ(s.cg->get_edge(basic)->get_stored_weight(), 0);
    // Putting a pin back is the structural builder's update of the pair.
    EXPECT_EQ(s.cg->update_node_unmovable_weight(2, RBF_EDGE::RELAXATION_OFFSET, 0), 2);
}

namespace {

// Group "g" of two latency edges with the given weights and register change k.
void make_group(RTM_CONSTRAINT_GRAPH &cg, int32_t k, int32_t w1, int32_t w2, std::vector<uint32_t> &ids)
{
    RTM_CONSTRAINT_GRAPH::RTM_LATENCY_GROUP group;
    group.original_num_additional_reg = k;
    ids = {add_plain(cg, 0, 1, w1, RBF_EDGE::LATENCY, 0), add_plain(cg, 1, 0, w2, RBF_EDGE::LATENCY, 0)};
    for (uint32_t id : ids)
        group.edges.push_back(cg.get_edge(id));
    cg.m_latency_constraints_map.insert("g", group);
}

} // namespace

TEST(FfcHooks, LoweringALatencyGroupMovesEveryWeightTowardZero)
{
    struct CASE
    {
        int32_t k, w1, w2;
        bool result;
        int32_t k_after, w1_after, w2_after;
    };
    for (const CASE &c : {CASE{2, 2, -2, true, 1, 1, -1}, CASE{1, 0, 5, true, 0, 1, 4},
                          CASE{0, 2, -2, false, 0, 2, -2}, CASE{-1, 3, -3, false, -1, 3, -3}}) {
        SMALL_GRAPH s;
        std::vector<uint32_t> ids;
        make_group(*s.cg, c.k, c.w1, c.w2, ids);
        EXPECT_EQ(s.cg->update_latency_constraints("g"), c.result) << c.k;
        EXPECT_EQ(s.cg->m_latency_constraints_map.at("g").original_num_additional_reg, c.k_after);
        EXPECT_EQ(s.cg->get_edge(ids[0])->get_stored_weight(), c.w1_after);
        EXPECT_EQ(s.cg->get_edge(ids[1])->get_stored_weight(), c.w2_after);
    }
}

TEST(FfcHooks, RemovingLatencyConstraintsDisablesEdgesInPlace)
{
    SMALL_GRAPH s;
    std::vector<uint32_t> ids;
    make_group(*s.cg, 2, 2, -2, ids);
    s.cg->remove_latency_constraints();
    EXPECT_EQ(s.cg->m_latency_constraints_map.size(), 0u);
    EXPECT_EQ(s.cg->get_edge(ids[0])->get_type(), RBF_EDGE::DISABLED);
    EXPECT_EQ(s.cg->get_edge(ids[0])->get_stored_weight(), 2);
    EXPECT_EQ(s.cg->get_edge(ids[1])->get_stored_weight(), -2);
    // Disabled edges keep their places in the lists.
    const auto l = listed(*s.cg, 0, 0);
    EXPECT_NE(std::find(l.begin(), l.end(), static_cast<int32_t>(ids[0])), l.end());
    expect_internal_error([&] { s.cg->update_latency_constraints("g"); },
                          "find_ret != m_latency_constraints_map.end()");
}

TEST(FfcHooks, CycleThroughASetupEdgeIsNotBlamedOnAddPipelining)
{
    SMALL_GRAPH s;
    std::vector<uint32_t> ids;
    make_group(*s.cg, 2, 2, -2, ids);
    // Cycle 0 -> 1 -> 0 listed backwards: the setup edge 1 -> 0 of SCT 0, then the latency edge.
    const uint32_t setup = add_setup(*s.cg, 1, 0, RTM_SLACK(-5, 1), 0);
    const RTM_NEGATIVE_CYCLE cycle{setup, ids[0]};
    EXPECT_FALSE(s.cg->relax_add_pipelining_group_in_cycle(nullptr, {cycle}));
    EXPECT_EQ(s.cg->m_latency_constraints_map.at("g").original_num_additional_reg, 2);
    // A cycle of latency edges alone whose site names no known group is left alone as well.
    const RTM_NEGATIVE_CYCLE latency_only{ids[1], ids[0]};
    EXPECT_FALSE(s.cg->relax_add_pipelining_group_in_cycle(nullptr, {latency_only}));
    EXPECT_EQ(s.cg->get_edge(ids[0])->get_stored_weight(), 2);
}

TEST(FfcHooks, NegativeCycleSuperCts)
{
    SMALL_GRAPH s;
    const uint32_t a = add_setup(*s.cg, 1, 2, RTM_SLACK(-3, 1), 5);
    const uint32_t b = add_plain(*s.cg, 2, 1, -1, RBF_EDGE::BASIC);
    const uint32_t c = add_setup(*s.cg, 2, 1, RTM_SLACK(-3, 1), 1);
    ZTL_BOOL_VECTOR bits;
    bits.resize(3, true);
    // Only edges of all transfers: the set is cleared and keeps its size.
    s.cg->mark_negative_cycle_nodes({b, add_plain(*s.cg, 1, 2, -1, RBF_EDGE::BASIC)}, bits);
    EXPECT_EQ(bits.size(), 3u);
    EXPECT_FALSE(bits.any());
    // Listed backwards: c (2 -> 1) is reached from a (1 -> 2).
    s.cg->mark_negative_cycle_nodes({c, a}, bits);
    EXPECT_EQ(bits.size(), 6u);
    for (uint32_t i = 0; i < bits.size(); ++i)
        EXPECT_EQ(bits[i], i == 1 || i == 5) << i;
    expect_internal_error([&] { s.cg->mark_negative_cycle_nodes({}, bits); }, "negative_cycle.size() > 0");
    expect_internal_error([&] { s.cg->mark_negative_cycle_nodes({a, a}, bits); },
                          "get_edge(negative_cycle[0]).get_dst_node_id() == "
                          "get_edge(negative_cycle.back()).get_src_node_id()");
}

TEST(FfcHooks, LargestSetupSlackExplainsTheCycle)
{
    SMALL_GRAPH s;
    // 1 -> 2 -> 3 -> 1, listed backwards.
    const uint32_t e12 = add_setup(*s.cg, 1, 2, RTM_SLACK(4, 3), 2);
    const uint32_t e23 = add_setup(*s.cg, 2, 3, RTM_SLACK(3, 2), 4);
    const uint32_t e31 = add_plain(*s.cg, 3, 1, -9, RBF_EDGE::BASIC);
    int sct = -7;
    RTM_SLACK best = s.cg->get_max_slack_of_negative_cycle({e31, e23, e12}, &sct);
    EXPECT_EQ(best.m_value, 3);
    EXPECT_EQ(best.m_divisor, 2);
    EXPECT_EQ(sct, 4);
    // A divisor of 0 compares the value as a whole number: 2/0 beats 3/2.
    const uint32_t z = add_setup(*s.cg, 3, 1, RTM_SLACK(2, 0), 6);
    best = s.cg->get_max_slack_of_negative_cycle({z, e23, e12}, &sct);
    EXPECT_EQ(best.m_value, 2);
    EXPECT_EQ(sct, 6);
    // Setup edges valid for every transfer do not count.
    const uint32_t all = add_setup(*s.cg, 2, 3, RTM_SLACK(9, 1), RBF_EDGE::ALL_CLOCK_TRANSFERS);
    sct = -7;
    best = s.cg->get_max_slack_of_negative_cycle({e31, all, add_plain(*s.cg, 1, 2, 0, RBF_EDGE::BASIC)}, &sct);
    EXPECT_TRUE(best < RTM_SLACK(-2147483000, 1));
    EXPECT_EQ(sct, -7);
}
