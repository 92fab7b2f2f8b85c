// The solve profile of a run and the rule behind `vexel retime`'s advice to try cost scaling: it
// is given only when network-simplex solves took most of the retime and fresh solves of large
// networks (many arcs, at least as many pivots as arcs) took most of those.
#include <gtest/gtest.h>

#include <vector>

#include "flow_retimers/rtm_flow_solve_profile.h"

namespace {

struct PROFILE_SOLVE
{
    RTM_FLOW_SOLVE_KIND kind;
    double seconds;
    int64_t pivots;
    int64_t arcs;
    int times = 1;
};

struct ADVICE_CASE
{
    const char *what;
    double retime_seconds;
    std::vector<PROFILE_SOLVE> solves;
    bool advised;
};

constexpr RTM_FLOW_SOLVE_KIND NS_FRESH = RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_FRESH;
constexpr RTM_FLOW_SOLVE_KIND NS_CONTINUED = RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_CONTINUED;
constexpr RTM_FLOW_SOLVE_KIND CS_FRESH = RTM_FLOW_SOLVE_KIND::COST_SCALING_FRESH;
constexpr int64_t LARGE = RTM_COST_SCALING_ADVICE_MIN_ARCS;

} // namespace

TEST(FlowSolveProfile, CostScalingIsAdvisedOnlyWhenFreshLargeNetworkSimplexSolvesDominate)
{
    const std::vector<ADVICE_CASE> cases = {
        {"fresh solves of large networks are most of the retime", 100,
         {{NS_FRESH, 40, 4 * LARGE, 4 * LARGE / 3},
          {NS_FRESH, 25, 2 * LARGE, 2 * LARGE},
          {NS_CONTINUED, 10, 90'000, 2 * LARGE}},
         true},
        {"a solve exactly at the size bound in as many pivots as arcs counts as large", 10,
         {{NS_FRESH, 6, LARGE, LARGE}}, true},
        {"one arc fewer and it does not", 10, {{NS_FRESH, 6, LARGE, LARGE - 1}}, false},
        {"one pivot fewer than arcs and it does not", 10, {{NS_FRESH, 6, LARGE - 1, LARGE}}, false},
        // Measured: cost scaling took 1.5 times the network simplex's processor time on the whole
        // retime (44K-LUT horner_pipe, default delays, registers free to power up either way).
        {"55 fresh solves of 1.6M-1.8M arcs in about 626,000 pivots each", 1319,
         {{NS_FRESH, 15.5, 626'000, 1'700'000, 55}, {NS_FRESH, 7, 400'000, 1'440'000, 3},
          {NS_CONTINUED, 1, 14'000, 1'800'000, 7}},
         false},
        // Measured: the cost-scaling run's first solve alone took longer than these eight
        // (65K-LUT horner_pipe, unit delays).
        {"8 fresh solves of 4.4M-4.9M arcs in 2.24M pivots each", 1960,
         {{NS_FRESH, 172, 2'244'000, 4'600'000, 8}, {NS_CONTINUED, 10, 25'800, 4'700'000, 29}},
         false},
        {"the network simplex is half of the retime, not more", 100, {{NS_FRESH, 50, 4 * LARGE, 2 * LARGE}}, false},
        {"continued solves are most of the network simplex's time", 100,
         {{NS_FRESH, 30, 4 * LARGE, 2 * LARGE}, {NS_CONTINUED, 40, LARGE, 2 * LARGE}}, false},
        {"fresh solves of small networks", 100,
         {{NS_FRESH, 45, 2 * LARGE, LARGE / 3}, {NS_FRESH, 40, 2 * LARGE, LARGE / 2}}, false},
        {"large fresh solves beside small ones: the large ones carry it", 100,
         {{NS_FRESH, 20, 2 * LARGE, LARGE / 2}, {NS_FRESH, 50, 4 * LARGE, 3 * LARGE}}, true},
        {"a cost-scaling run", 100, {{CS_FRESH, 90, 0, 3 * LARGE}}, false},
        {"no flow solves", 100, {}, false},
        {"no retime time measured", 0, {{NS_FRESH, 10, 4 * LARGE, 2 * LARGE}}, false},
    };
    for (const ADVICE_CASE &c : cases) {
        RTM_FLOW_SOLVE_PROFILE p;
        for (const PROFILE_SOLVE &s : c.solves)
            for (int i = 0; i < s.times; ++i)
                rtm_flow_solve_profile_record(p, s.kind, s.seconds, s.pivots, s.arcs);
        EXPECT_EQ(rtm_flow_cost_scaling_advised(p, c.retime_seconds), c.advised) << c.what;
    }
}

TEST(FlowSolveProfile, SolvesAddUpPerKindWithTheirSizesAndPivots)
{
    RTM_FLOW_SOLVE_PROFILE p;
    rtm_flow_solve_profile_record(p, NS_FRESH, 3.0, 2 * LARGE, 2 * LARGE);
    rtm_flow_solve_profile_record(p, NS_FRESH, 1.0, 200, LARGE / 4);
    rtm_flow_solve_profile_record(p, NS_CONTINUED, 0.5, 30, 3 * LARGE);
    rtm_flow_solve_profile_record(p, RTM_FLOW_SOLVE_KIND::COST_SCALING_CONTINUED, 2.0, 0, 5);
    EXPECT_EQ(p.network_simplex_fresh.solves, 2);
    EXPECT_DOUBLE_EQ(p.network_simplex_fresh.seconds, 4.0);
    EXPECT_EQ(p.network_simplex_fresh.pivots, 2 * LARGE + 200);
    EXPECT_EQ(p.network_simplex_fresh.min_arcs, LARGE / 4);
    EXPECT_EQ(p.network_simplex_fresh.max_arcs, 2 * LARGE);
    EXPECT_EQ(p.network_simplex_fresh_large.solves, 1);
    EXPECT_EQ(p.network_simplex_fresh_large.pivots, 2 * LARGE);
    EXPECT_EQ(p.network_simplex_continued.solves, 1);
    EXPECT_EQ(p.network_simplex_continued.max_arcs, 3 * LARGE);
    EXPECT_EQ(p.cost_scaling_continued.solves, 1);
    EXPECT_EQ(p.cost_scaling_fresh.solves, 0);

    // The process-wide profile adds the same way and clears to nothing.
    rtm_flow_solve_profile_clear();
    rtm_flow_solve_profile_add(NS_FRESH, 3.0, 2 * LARGE, 2 * LARGE);
    EXPECT_EQ(rtm_flow_solve_profile().network_simplex_fresh_large.solves, 1);
    rtm_flow_solve_profile_clear();
    EXPECT_EQ(rtm_flow_solve_profile().network_simplex_fresh.solves, 0);
}
