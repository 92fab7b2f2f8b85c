// Setup, heuristic-setup, self-timing and hold constraints: their ends and weights, the update
// rules with their statistics, the per-node cap of heuristic constraints, errors, and the
// statistics of repeated dynamic hold requests.
#include "tests/engine/graphs/constraints/constraints_fixture.h"

#include <numeric>

#include "core/rtm_hold.h"
#include "graphs/rtm_hold_feasibility.h"

using namespace constraints_test;

namespace {

int histogram_total(RTM_CONSTRAINT_GRAPH &cg)
{
    const std::vector<int32_t> &c = cg.heuristic_error_histogram().counts();
    return std::accumulate(c.begin(), c.end(), 0);
}

struct STATS
{
    uint64_t at_start[RTM_STAT_NUM_COUNTERS];
    STATS()
    {
        for (int i = 0; i < RTM_STAT_NUM_COUNTERS; ++i)
            at_start[i] = rtm_stat_get(static_cast<RTM_STAT_COUNTER>(i));
    }
    uint64_t delta(RTM_STAT_COUNTER c) const { return rtm_stat_get(c) - at_start[c]; }
};

} // namespace

TEST(TimingConstraints, EndsAndWeights)
{
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    // Slot 0 is host -> 1, slot 2 is 2 -> 3: the path constraint runs from 1 to 2.
    cg.add_timing_constraint(0, 2, false, RBF_EDGE::SETUP, RTM_SLACK(-30, 1), 0);
    cg.add_timing_constraint(0, 2, true, RBF_EDGE::SETUP, RTM_SLACK(-30, 1), 0);
    cg.add_self_timing_constraint(2, 2, RTM_SLACK(-7, 2), 1);
    EXPECT_EQ(rows(cg), (std::vector<EDGE_ROW>{{1, 2, RBF_EDGE::SETUP, -1, 0, 2},
                                               {1, 2, RBF_EDGE::SETUP, 0, 0, 2},
                                               {2, 2, RBF_EDGE::SETUP, -1, 2, -1}}));
    EXPECT_EQ(cg.get_edge(0)->get_setup_slack().m_value, -30);
    EXPECT_EQ(cg.get_edge(2)->get_setup_slack().m_divisor, 2);
    EXPECT_EQ(cg.get_edge(2)->get_super_ct(), 1);

    // Hold from slot 0 (host -> 1) to slot 2 (2 -> 3): the edge 3 -> host, weight max - num.
    RBF_EDGE *h = nullptr;
    EXPECT_TRUE(cg.add_hold_constraint(0, 2, RBF_EDGE::STATIC_HOLD, 2, 1, -5, 0, &h));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EDGE_ROW(h->m_src, h->m_dst, h->get_type(), h->get_stored_weight(), h->m_edge1, h->m_edge2),
              EDGE_ROW(3, 0, RBF_EDGE::STATIC_HOLD, -1, 0, 2));
    // A tighter request on the same key keeps the weight and takes the slack; a looser one
    // changes nothing.
    EXPECT_FALSE(cg.add_hold_constraint(0, 2, RBF_EDGE::STATIC_HOLD, 2, 1, -9, 0, &h));
    EXPECT_EQ(h->get_slack_value(), -9);
    EXPECT_EQ(h->get_weight(), -1);
    EXPECT_FALSE(cg.add_hold_constraint(0, 2, RBF_EDGE::STATIC_HOLD, 2, 1, -3, 0, &h));
    EXPECT_EQ(h->get_slack_value(), -9);
    // The weight is part of the key: a request of another weight between the same nodes is an
    // edge of its own, and the first edge keeps its weight and slack.
    RBF_EDGE *other = nullptr;
    EXPECT_TRUE(cg.add_hold_constraint(0, 2, RBF_EDGE::STATIC_HOLD, 3, 1, -12, 0, &other));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, h);
    EXPECT_EQ(EDGE_ROW(other->m_src, other->m_dst, other->get_type(), other->get_stored_weight(), other->m_edge1,
                       other->m_edge2),
              EDGE_ROW(3, 0, RBF_EDGE::STATIC_HOLD, -2, 0, 2));
    EXPECT_EQ(h->get_weight(), -1);
    EXPECT_EQ(h->get_slack_value(), -9);
    // Skipped: both ends at the host (slot 0 to slot 5), and a self loop (slot 2 starts at 2,
    // slot 1 ends at 2).
    const uint32_t n = cg.get_num_edge_ids();
    EXPECT_FALSE(cg.add_hold_constraint(0, 5, RBF_EDGE::STATIC_HOLD, 1, 1, 0, 0, nullptr));
    EXPECT_FALSE(cg.add_hold_constraint(2, 1, RBF_EDGE::DYNAMIC_HOLD, 1, 1, 0, 0, nullptr));
    EXPECT_EQ(cg.get_num_edge_ids(), n);
    // Relaxed hold weights: 16383 + (1 - 2), read back as -1.
    OPTION_SCOPE<RTM_CFG_BOOL, bool> relax(RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS, true);
    EXPECT_TRUE(cg.add_hold_constraint(1, 2, RBF_EDGE::DYNAMIC_HOLD, 2, 1, 0, 0, &h));
    EXPECT_EQ(h->get_stored_weight(), 16382);
    EXPECT_EQ(h->get_weight(), -1);
}

TEST(TimingConstraints, UpdateRules)
{
    struct STEP
    {
        RBF_EDGE::EDGE_TYPE type;
        RTM_SLACK slack;
        bool result;
    };
    struct CASE
    {
        const char *name;
        std::vector<STEP> steps;
        RBF_EDGE::EDGE_TYPE final_type;
        int32_t final_value;
        RTM_STAT_COUNTER counter; // the one updated or not-updated counter that grows
        int histogram;            // entries added
        RTM_STAT_COUNTER looser_or_tighter;
    };
    const RTM_STAT_COUNTER none = RTM_STAT_NUM_COUNTERS;
    const std::vector<CASE> cases = {
        {"heuristic then looser setup",
         {{RBF_EDGE::HEURISTIC_SETUP, {-10, 1}, true}, {RBF_EDGE::SETUP, {-5, 1}, true}},
         RBF_EDGE::SETUP, -5, rtm_stat_heuristic_updated_by_setup, 1, rtm_stat_heuristic_tighter_than_setup},
        {"setup then tighter heuristic",
         {{RBF_EDGE::SETUP, {-5, 1}, true}, {RBF_EDGE::HEURISTIC_SETUP, {-20, 1}, false}},
         RBF_EDGE::SETUP, -5, rtm_stat_setup_not_updated_by_heuristic, 1, rtm_stat_heuristic_tighter_than_setup},
        {"setup then looser heuristic",
         {{RBF_EDGE::SETUP, {-5, 1}, true}, {RBF_EDGE::HEURISTIC_SETUP, {3, 1}, false}},
         RBF_EDGE::SETUP, -5, rtm_stat_setup_not_updated_by_heuristic, 1, rtm_stat_heuristic_looser_than_setup},
        {"setup then tighter setup",
         {{RBF_EDGE::SETUP, {-5, 1}, true}, {RBF_EDGE::SETUP, {-8, 1}, true}},
         RBF_EDGE::SETUP, -8, rtm_stat_setup_updated_by_setup, 0, none},
        {"setup then looser setup",
         {{RBF_EDGE::SETUP, {-5, 1}, true}, {RBF_EDGE::SETUP, {-4, 1}, false}},
         RBF_EDGE::SETUP, -5, rtm_stat_setup_not_updated_by_setup, 0, none},
        {"equal slacks 3/2 and 6/4",
         {{RBF_EDGE::SETUP, {3, 2}, true}, {RBF_EDGE::SETUP, {6, 4}, false}},
         RBF_EDGE::SETUP, 3, none, 0, none},
        {"heuristic then tighter heuristic",
         {{RBF_EDGE::HEURISTIC_SETUP, {-1, 1}, true}, {RBF_EDGE::HEURISTIC_SETUP, {-2, 1}, true}},
         RBF_EDGE::HEURISTIC_SETUP, -2, rtm_stat_heuristic_updated_by_heuristic, 0, none},
    };
    const RTM_STAT_COUNTER all[] = {rtm_stat_setup_updated_by_setup,         rtm_stat_setup_updated_by_heuristic,
                                    rtm_stat_heuristic_updated_by_setup,     rtm_stat_heuristic_updated_by_heuristic,
                                    rtm_stat_setup_not_updated_by_setup,     rtm_stat_setup_not_updated_by_heuristic,
                                    rtm_stat_heuristic_not_updated_by_setup, rtm_stat_heuristic_not_updated_by_heuristic,
                                    rtm_stat_heuristic_looser_than_setup,    rtm_stat_heuristic_tighter_than_setup};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        SMALL_GRAPH s;
        auto &cg = *s.cg;
        STATS stats;
        for (const STEP &step : c.steps)
            EXPECT_EQ(cg.add_or_update_timing_constraint(1, 2, -1, step.type, 0, 2, nullptr, step.slack, 0), step.result);
        ASSERT_EQ(cg.get_num_edge_ids(), 1u) << "one edge per ends, weight and super clock transfer";
        EXPECT_EQ(cg.get_edge(0)->get_type(), c.final_type);
        EXPECT_EQ(cg.get_edge(0)->get_slack_value(), c.final_value);
        for (RTM_STAT_COUNTER k : all)
            EXPECT_EQ(stats.delta(k), (k == c.counter || k == c.looser_or_tighter) ? 1u : 0u) << rtm_stat_counter_name(k);
        EXPECT_EQ(histogram_total(cg), c.histogram);
        // The heuristic count of the source follows the edge's type.
        EXPECT_EQ(cg.heuristic_setup_counts()[1], c.final_type == RBF_EDGE::HEURISTIC_SETUP ? 1 : 0);
    }

    // Other slots: the replacement happens, the statistics stay.
    SMALL_GRAPH s;
    STATS stats;
    s.cg->add_or_update_timing_constraint(1, 2, -1, RBF_EDGE::SETUP, 0, 2, nullptr, {-5, 1}, 0);
    EXPECT_TRUE(s.cg->add_or_update_timing_constraint(1, 2, -1, RBF_EDGE::SETUP, 3, 3, nullptr, {-6, 1}, 0));
    EXPECT_EQ(s.cg->get_edge(0)->m_edge1, 3);
    EXPECT_EQ(stats.delta(rtm_stat_setup_updated_by_setup), 0u);
}

TEST(TimingConstraints, HeuristicCapPerNode)
{
    OPTION_SCOPE<RTM_CFG_INT, int32_t> max(RTM_CFG::RTM_MAX_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE, 2);
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    RBF_EDGE *out = nullptr;
    EXPECT_TRUE(cg.add_or_update_timing_constraint(1, 2, -1, RBF_EDGE::HEURISTIC_SETUP, 0, 2, &out, {-1, 1}, 0));
    EXPECT_TRUE(cg.add_or_update_timing_constraint(1, 2, -1, RBF_EDGE::HEURISTIC_SETUP, 0, 2, &out, {-1, 1}, 1));
    // The third from node 1 is dropped.
    EXPECT_FALSE(cg.add_or_update_timing_constraint(1, 3, -1, RBF_EDGE::HEURISTIC_SETUP, 0, 2, &out, {-1, 1}, 0));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cg.get_num_edge_ids(), 2u);
    // Setup constraints are not capped; one replacing a heuristic frees a place.
    EXPECT_TRUE(cg.add_or_update_timing_constraint(1, 3, -1, RBF_EDGE::SETUP, 0, 2, &out, {-1, 1}, 0));
    EXPECT_TRUE(cg.add_or_update_timing_constraint(1, 2, -1, RBF_EDGE::SETUP, 0, 2, &out, {5, 1}, 1));
    EXPECT_EQ(cg.heuristic_setup_counts()[1], 1);
    EXPECT_TRUE(cg.add_or_update_timing_constraint(1, 0, -1, RBF_EDGE::HEURISTIC_SETUP, 0, 2, &out, {-1, 1}, 0));
    EXPECT_EQ(cg.heuristic_setup_counts()[1], 2);
    // Without the cap nothing is dropped or counted.
    OPTION_SCOPE<RTM_CFG_BOOL, bool> off(RTM_CFG::RTM_CAP_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE, false);
    EXPECT_TRUE(cg.add_or_update_timing_constraint(1, 1, -1, RBF_EDGE::HEURISTIC_SETUP, 0, 2, &out, {-1, 1}, 0));
    EXPECT_EQ(cg.heuristic_setup_counts()[1], 2);
}

TEST(TimingConstraints, Errors)
{
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    expect_internal_error([&] { cg.add_timing_constraint(6, 2, false, RBF_EDGE::SETUP, {0, 1}, 0); },
                          "Could not find source slot 6 in dual graph");
    expect_internal_error([&] { cg.add_timing_constraint(0, 6, false, RBF_EDGE::SETUP, {0, 1}, 0); },
                          "Could not find dest slot 6 in dual graph");
    expect_internal_error([&] { cg.add_self_timing_constraint(2, 2, {0, 1}, 40000); }, "super_ct <= SHRT_MAX");
    expect_internal_error([&] { cg.add_hold_constraint(0, 2, RBF_EDGE::SETUP, 1, 1, 0, 0, nullptr); },
                          "RBF_EDGE::is_hold(hold_type)");
    // A heuristic edge inserted without the cap has no count to give back when a setup
    // constraint replaces it under the cap.
    {
        OPTION_SCOPE<RTM_CFG_BOOL, bool> off(RTM_CFG::RTM_CAP_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE, false);
        cg.add_or_update_timing_constraint(1, 2, -1, RBF_EDGE::HEURISTIC_SETUP, 0, 2, nullptr, {-1, 1}, 0);
    }
    expect_internal_error(
        [&] { cg.add_or_update_timing_constraint(1, 2, -1, RBF_EDGE::SETUP, 0, 2, nullptr, {-1, 1}, 0); },
        "src >= 0 && src < m_rdg_node_to_heuristic_setup_count.size() && m_rdg_node_to_heuristic_setup_count[src] != 0");
    MULTI_THREADED_SCOPE mt;
    expect_internal_error([&] { cg.add_timing_constraint(0, 2, false, RBF_EDGE::SETUP, {0, 1}, 0); },
                          "!RTM_FLOW_STATE::is_multi_threaded()");
    expect_internal_error([&] { cg.add_self_timing_constraint(2, 2, {0, 1}, 0); }, "!RTM_FLOW_STATE::is_multi_threaded()");
}

TEST(TimingConstraints, HoldConstraintThatNoRetimingCanMeet)
{
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    for (RDG_EDGE_ID e = 0; e <= 5; ++e) {
        if (e == 4)
            continue;
        cg.add_basic_constraint(s.edge(e));
        cg.add_arch_constraint(s.edge(e));
    }
    // Slot 2 (2 -> 3) to slot 3 (3 -> 1): the constraint 1 -> 2 of weight -1 closes a cycle with
    // the floors 2 -> 3 and 3 -> 1, both of weight 0 (count at its minimum).
    EXPECT_TRUE(rtm_hold_constraint_is_unsatisfiable(cg, 2, 3, 2, 1));
    EXPECT_TRUE(rtm_hold_constraint_is_unsatisfiable(cg, 2, 3, 1, 0));
    // Slot 1 (1 -> 2) to slot 2 (2 -> 3): every path from 1 to 3 can give up a register.
    EXPECT_FALSE(rtm_hold_constraint_is_unsatisfiable(cg, 1, 2, 2, 1));
    // Only weight -1 is tested; a walk cut short answers false.
    EXPECT_FALSE(rtm_hold_constraint_is_unsatisfiable(cg, 2, 3, 3, 1));
    EXPECT_FALSE(rtm_hold_constraint_is_unsatisfiable(cg, 2, 3, 2, 1, 1));
    // The same cycle in the solver: a negative cycle without a timing edge.
    RBF_EDGE *h = nullptr;
    EXPECT_TRUE(cg.add_hold_constraint(2, 3, RBF_EDGE::DYNAMIC_HOLD, 2, 1, -5, 0, &h));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EDGE_ROW(h->m_src, h->m_dst, h->get_type(), h->get_stored_weight(), h->m_edge1, h->m_edge2),
              EDGE_ROW(1, 2, RBF_EDGE::DYNAMIC_HOLD, -1, 2, 3));
}

// The statistics of dynamic hold requests that add no constraint: one that repeats a path of its
// own collection is a duplicate skipped; one whose constraint an earlier collection added names a
// path the solution should already have fixed. Static hold requests count in neither.
TEST(TimingConstraints, RepeatedDynamicHoldRequestsCounted)
{
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    const STATS stats;
    uint64_t added = 0;
    cg.start_queueing_constraints();
    cg.add_hold_constraint(0, 2, RBF_EDGE::DYNAMIC_HOLD, 2, 1, -5, 0, nullptr);
    cg.add_hold_constraint(0, 2, RBF_EDGE::DYNAMIC_HOLD, 2, 1, -7, 0, nullptr);
    cg.add_hold_constraint(0, 2, RBF_EDGE::STATIC_HOLD, 2, 1, -7, 0, nullptr);
    cg.add_hold_constraint(0, 2, RBF_EDGE::STATIC_HOLD, 2, 1, -8, 0, nullptr);
    cg.add_queued_constraints_hold(added);
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(stats.delta(rtm_stat_dyn_hold_duplicates_skipped), 1u);
    EXPECT_EQ(stats.delta(rtm_stat_dyn_hold_should_already_be_fixed), 0u);

    // The next collection meets the same path again, queued and directly.
    cg.start_queueing_constraints();
    cg.add_hold_constraint(0, 2, RBF_EDGE::DYNAMIC_HOLD, 2, 1, -5, 0, nullptr);
    cg.add_queued_constraints_hold(added);
    EXPECT_FALSE(cg.add_hold_constraint(0, 2, RBF_EDGE::DYNAMIC_HOLD, 2, 1, -5, 0, nullptr));
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(stats.delta(rtm_stat_dyn_hold_duplicates_skipped), 1u);
    EXPECT_EQ(stats.delta(rtm_stat_dyn_hold_should_already_be_fixed), 2u);
}
