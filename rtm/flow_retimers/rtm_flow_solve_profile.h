// What the min-cost-flow solves of a run cost, for the summary of a run: per solver and kind of
// solve (fresh, or continued from a kept solver) the solves, their wall seconds, the network
// simplex's pivots and the largest network, and the rule that tells a user to try cost scaling.
//
// A fresh network-simplex solve of a large network costs several times a cost-scaling solve of it
// (bench/SCALE.md: 44 s against 11 s on a network of 1.67M arcs), while continued network-simplex
// solves and the fresh solves of smaller networks are cheaper than cost scaling. The advice rests
// on what the run measured: it is given only when the network simplex took most of the retime and
// fresh solves of large networks took most of that.
#pragma once

#include <cstdint>

enum class RTM_FLOW_SOLVE_KIND {
    NETWORK_SIMPLEX_FRESH,
    NETWORK_SIMPLEX_CONTINUED,
    COST_SCALING_FRESH,
    COST_SCALING_CONTINUED,
    // A continued network-simplex solve that passed its pivot budget and gave way to a fresh one
    // (counted apart: the fresh solve that follows counts as fresh).
    NETWORK_SIMPLEX_OVER_BUDGET,
    // A continued network-simplex solve whose update drained arcs in the kept basis (also counted
    // as continued; no seconds of its own).
    NETWORK_SIMPLEX_DRAINED,
    // A continued network-simplex solve whose update left arcs at the flow its drains could not
    // move within their work limit (also counted as continued; no seconds of its own).
    NETWORK_SIMPLEX_UNDRAINED,
};

struct RTM_FLOW_SOLVES
{
    int32_t solves = 0;
    double seconds = 0;     // wall seconds of the solver runs (summed over units that ran at once)
    int64_t pivots = 0;     // network simplex only
    int64_t min_arcs = 0;   // the smallest and largest network solved (0 when none)
    int64_t max_arcs = 0;
};

struct RTM_FLOW_SOLVE_PROFILE
{
    RTM_FLOW_SOLVES network_simplex_fresh, network_simplex_continued;
    RTM_FLOW_SOLVES network_simplex_over_budget, network_simplex_drained, network_simplex_undrained;
    RTM_FLOW_SOLVES cost_scaling_fresh, cost_scaling_continued;
    // Of the fresh network-simplex solves, the large ones (RTM_COST_SCALING_ADVICE_MIN_ARCS arcs or
    // more, solved in at least as many pivots as arcs): the solves cost scaling does faster.
    RTM_FLOW_SOLVES network_simplex_fresh_large;
};

// When a single cost-scaling solve beats a fresh network-simplex solve (bench_flow_solvers on
// networks dumped from real retimes, and whole retimes with either solver; bench/SCALE.md): on
// networks of 800,000 arcs or more whose fresh solve takes at least as many pivots as the network
// has arcs (1.1 to 4.5 pivots per arc: cost scaling two to eight times faster). Below one pivot
// per arc the pivots alone do not tell: fresh solves of 0.2 to 0.5 pivots per arc (1.3M-4.9M
// arcs, up to 2.2M pivots) took from a fifth to 1.2 times cost scaling's time.
constexpr int64_t RTM_COST_SCALING_ADVICE_MIN_ARCS = 800000;

// Whether a fresh network-simplex solve of arcs arcs in pivots pivots is one cost scaling does faster.
bool rtm_flow_solve_is_large(int64_t pivots, int64_t arcs);

// Adds one solve to profile.
void rtm_flow_solve_profile_record(RTM_FLOW_SOLVE_PROFILE &profile, RTM_FLOW_SOLVE_KIND kind, double seconds,
                                   int64_t pivots, int64_t arcs);

// The process-wide profile every min-cost-flow solve of the retime loop adds to (thread-safe); a
// caller that reports it clears it before the run.
void rtm_flow_solve_profile_add(RTM_FLOW_SOLVE_KIND kind, double seconds, int64_t pivots, int64_t arcs);
RTM_FLOW_SOLVE_PROFILE rtm_flow_solve_profile();
void rtm_flow_solve_profile_clear();

// True when a run of retime_seconds (the engine's wall seconds) would likely have been faster with
// cost scaling: its network-simplex solves took more than half of it, and fresh solves of large
// networks more than half of those.
bool rtm_flow_cost_scaling_advised(const RTM_FLOW_SOLVE_PROFILE &profile, double retime_seconds);
