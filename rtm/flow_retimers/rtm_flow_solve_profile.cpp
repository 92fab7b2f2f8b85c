/*
 * Sorts each finished min-cost-flow solve into a tally by its kind and judges from the tallies
 * whether cost scaling would have paid off. Solves reach the process-wide record through its
 * update call, which applies the same recording function callers can use on a profile of their
 * own. The advice works on a profile passed in, so it needs a snapshot taken before the record is
 * cleared.
 */
#include "flow_retimers/rtm_flow_solve_profile.h"

#include <algorithm>

#include "core/rtm_run_record.h"

namespace {

RTM_RUN_RECORD<RTM_FLOW_SOLVE_PROFILE> s_profile;

void add(RTM_FLOW_SOLVES &s, double seconds, int64_t pivots, int64_t arcs)
{
    // A zero count marks the first solve, which seeds both bounds; the count must therefore rise
    // only afterwards, or the minimum would stay 0.
    s.min_arcs = s.solves == 0 ? arcs : std::min(s.min_arcs, arcs);
    s.max_arcs = s.solves == 0 ? arcs : std::max(s.max_arcs, arcs);
    ++s.solves;
    s.seconds += seconds;
    s.pivots += pivots;
}

} // namespace

bool rtm_flow_solve_is_large(int64_t pivots, int64_t arcs)
{
    return arcs >= RTM_COST_SCALING_ADVICE_MIN_ARCS && pivots >= arcs;
}

void rtm_flow_solve_profile_record(RTM_FLOW_SOLVE_PROFILE &p, RTM_FLOW_SOLVE_KIND kind, double seconds, int64_t pivots,
                                   int64_t arcs)
{
    switch (kind) {
    case RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_FRESH:
        add(p.network_simplex_fresh, seconds, pivots, arcs);
        // Large solves enter both tallies, so the large seconds are a share of the fresh ones.
        if (rtm_flow_solve_is_large(pivots, arcs))
            add(p.network_simplex_fresh_large, seconds, pivots, arcs);
        return;
    case RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_CONTINUED:
        add(p.network_simplex_continued, seconds, pivots, arcs);
        return;
    case RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_OVER_BUDGET:
        add(p.network_simplex_over_budget, seconds, pivots, arcs);
        return;
    case RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_DRAINED:
        add(p.network_simplex_drained, seconds, pivots, arcs);
        return;
    case RTM_FLOW_SOLVE_KIND::NETWORK_SIMPLEX_UNDRAINED:
        add(p.network_simplex_undrained, seconds, pivots, arcs);
        return;
    case RTM_FLOW_SOLVE_KIND::COST_SCALING_FRESH:
        add(p.cost_scaling_fresh, seconds, 0, arcs);
        return;
    case RTM_FLOW_SOLVE_KIND::COST_SCALING_CONTINUED:
        add(p.cost_scaling_continued, seconds, 0, arcs);
        return;
    }
}

void rtm_flow_solve_profile_add(RTM_FLOW_SOLVE_KIND kind, double seconds, int64_t pivots, int64_t arcs)
{
    s_profile.update([&](RTM_FLOW_SOLVE_PROFILE &p) { rtm_flow_solve_profile_record(p, kind, seconds, pivots, arcs); });
}

RTM_FLOW_SOLVE_PROFILE rtm_flow_solve_profile() { return s_profile.get(); }

void rtm_flow_solve_profile_clear() { s_profile.clear(); }

bool rtm_flow_cost_scaling_advised(const RTM_FLOW_SOLVE_PROFILE &p, double retime_seconds)
{
    // The negated test also turns away NaN.
    if (!(retime_seconds > 0))
        return false;
    // Drained and undrained solves are left out because they are already counted as continued.
    const double network_simplex = p.network_simplex_fresh.seconds + p.network_simplex_continued.seconds +
                                   p.network_simplex_over_budget.seconds;
    // With a 100 s retime and 60 s of network simplex, large fresh solves must exceed 30 s.
    return network_simplex > 0.5 * retime_seconds && p.network_simplex_fresh_large.seconds > 0.5 * network_simplex;
}
