// The Bellman-Ford solver and target search over the prediction's constraint graph (see the
// header).
#include "solver/rtm_bf_solver_tdb.h"

#include <algorithm>
#include <optional>

#include <tbb/parallel_for.h>

#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "solver/rtm_bf_solver_stats.h"

namespace {

struct SCT_SEARCH
{
    RTM_SLACK m_final = RTM_SLACK::MIN_SLACK;
    RTM_SLACK m_low, m_high;
    int m_status = RTM_BF_EXIT_UNSET;
    int m_iterations = 0;
    bool m_success = false;
};

// One transfer's search: the target moves from the low bound towards the high bound by the
// pivot share (growing after each feasible target, one half after an infeasible one); a feasible
// target raises the low bound, an infeasible one lowers the high bound, until they are within
// epsilon.
// With stats, the search appends its record there (one iteration record per feasibility run).
SCT_SEARCH search_one(const RTM_TDB_CG_ADAPTER &graph, int16_t s, uint32_t num_cts, const RTM_SLACK &lowest,
                      const RTM_SLACK &highest, int32_t epsilon, const RTM_TDB_BINARY_SEARCH_SETTINGS &settings,
                      RTM_BF_SOLVER_CALL_STATS *stats)
{
    SCT_SEARCH r;
    RTM_BF_SOLVER_SCT_STATS *record = stats != nullptr ? &stats->new_sct_stats() : nullptr;
    std::optional<RTM_STATS_TIMER_GUARD> guard;
    if (record != nullptr) {
        guard.emplace(record->timer);
        guard->start();
        record->set_start_time();
        record->sct = s;
    }
    RTM_SLACK_VEC targets(num_cts, RTM_SLACK::ILLEGAL_SLACK);
    for (uint32_t i = 0; i < num_cts; ++i)
        targets.set_ct_enabled(i, i == static_cast<uint32_t>(s));
    RTM_RETIMING_SOLUTION solution(0, 0); // over the transfer's local node numbering
    const int32_t d = lowest.m_divisor;
    int32_t low = lowest.m_value, high = highest.m_value;
    int32_t pivot = settings.m_pivot;
    const bool single = low >= high;
    // The record of the step in progress: its target and bounds before the run, the run's counts,
    // then the bounds after it and whether the search goes on.
    RTM_BF_SOLVER_ITER_STATS *step = nullptr;
    auto feasible = [&](int32_t value) {
        targets[static_cast<uint32_t>(s)] = RTM_SLACK(value, d);
        ++r.m_iterations;
        if (record != nullptr) {
            step = &record->iterations.emplace_back();
            step->target = value;
            step->low = low;
            step->high = high;
            step->pivot = pivot;
        }
        return rtm_bf_solve_tdb_local(graph, targets, s, solution, step);
    };
    auto end_step = [&](int status) {
        if (step == nullptr)
            return;
        step->low_new = low;
        step->high_new = high;
        step->exit_status = status;
    };
    for (;;) {
        if (r.m_iterations >= 999)
            RTM_INTERNAL_ERROR("Looks like an infinite loop in RTM Binary Solve - You don't need 1000 iterations to "
                               "converge");
        int32_t target = low;
        if (!single) {
            target = RTM_SLACK::interpolate(RTM_SLACK(low, d), RTM_SLACK(high, d), settings.m_pivot_denom - pivot, pivot)
                         .m_value;
            target = std::clamp(target, low + 1, high - 1 > low ? high - 1 : low + 1);
        }
        const bool ok = feasible(target);
        rtm_dbg_print("Binary Solver SCT%d: Iter%d %s! Threshold=%d Low=%d High=%d Pivot=%d", s, r.m_iterations,
                      ok ? "Success" : "Fail", target, low, high, pivot);
        if (ok) {
            r.m_success = true;
            r.m_final = RTM_SLACK(target, d);
            low = target;
        } else {
            high = target;
        }
        if (single) {
            r.m_status = RTM_BF_EXIT_CONVERGE;
            end_step(r.m_status);
            break;
        }
        if (high - low <= std::max(epsilon, 1)) {
            if (!r.m_success) {
                end_step(RTM_BF_EXIT_CONT);
                // Every target above the low bound failed: the low bound itself decides.
                if (feasible(lowest.m_value)) {
                    r.m_success = true;
                    r.m_final = lowest;
                    r.m_status = RTM_BF_EXIT_CONVERGE;
                } else {
                    rtm_dbg_print("SCT%d Failed on low target! Low=%d High=%d. Exiting...", s, low, high);
                    r.m_status = RTM_BF_EXIT_FAIL_CONVERGE;
                }
            } else {
                rtm_dbg_print("SCT%d Converged! Low=%d High=%d", s, low, high);
                r.m_status = RTM_BF_EXIT_CONVERGE;
            }
            end_step(r.m_status);
            break;
        }
        end_step(RTM_BF_EXIT_CONT);
        // A feasible target lets the next one reach further towards the high bound; after an
        // infeasible one the search halves the interval.
        pivot = ok ? std::min(pivot + settings.m_adaptive_pivot_increment, settings.m_adaptive_pivot_max)
                   : settings.m_pivot_denom / 2;
    }
    r.m_low = RTM_SLACK(low, d);
    r.m_high = RTM_SLACK(high, d);
    rtm_dbg_print("Binary Solver SCT%d: %s! Iters %d, Final: %d, Low initial: %d, High initial: %d, Low final: %d, "
                  "High final %d",
                  s, r.m_success ? "Success" : "Fail", r.m_iterations, r.m_final.m_value, lowest.m_value,
                  highest.m_value, low, high);
    if (record != nullptr) {
        record->final_target = r.m_final.m_value;
        record->final_fail = high;
        record->init_low = lowest.m_value;
        record->init_high = highest.m_value;
        record->set_end_time();
    }
    return r;
}

} // namespace

bool rtm_bf_solve_tdb_local(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets, int16_t super_ct,
                            RTM_RETIMING_SOLUTION &local_solution, RTM_BF_SOLVER_ITER_STATS *stats)
{
    const bool all = super_ct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS;
    std::vector<int32_t> weights;
    if (all) {
        if (!graph.is_all_sct_loaded())
            RTM_INTERNAL_ERROR("the all-transfer skip edges are loaded for the graph");
        graph.compute_edge_weights_unskipped(weights, targets, super_ct);
    } else {
        if (!graph.is_per_sct_loaded(super_ct))
            RTM_INTERNAL_ERROR("the skip edges of super clock transfer %d are loaded for the graph", super_ct);
        graph.compute_edge_weights(weights, targets, super_ct);
    }
    const RTM_TDB_CG_WEIGHTED_VIEW view{graph, weights};
    RTM_MBFCT_SOLVER<RTM_TDB_CG_WEIGHTED_VIEW> solver(view, &local_solution);
    RTM_NEGATIVE_CYCLES cycles;
    if (all)
        return solver.solve_local(targets, cycles, super_ct, 1, 100, SKIP_EDGE_USE_CACHE_ALL_SCT(), stats);
    return solver.solve_local(targets, cycles, super_ct, 1, 100, SKIP_EDGE_USE_CACHE_PER_SCT(), stats);
}

bool rtm_bf_solve_tdb(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets, int16_t super_ct,
                      RTM_RETIMING_SOLUTION &solution, RTM_BF_SOLVER_ITER_STATS *stats)
{
    RTM_RETIMING_SOLUTION local(0, 0);
    const bool ok = rtm_bf_solve_tdb_local(graph, targets, super_ct, local, stats);
    const std::vector<int32_t> &nodes = super_ct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS
                                            ? graph.get_visible_node_list()
                                            : graph.get_sct_node_list(super_ct);
    solution = RTM_RETIMING_SOLUTION(graph.get_host_node_id(), graph.get_node_count());
    for (size_t k = 0; k < nodes.size(); ++k)
        solution[static_cast<size_t>(nodes[k])] = local[k];
    return ok;
}

RTM_TDB_PER_SCT_RESULT run_per_sct_binary_solver_tdb(const RTM_SLACK_VEC &low, int32_t high_value,
                                                     int32_t epsilon_value,
                                                     const RTM_TDB_BINARY_SEARCH_SETTINGS &settings,
                                                     const RTM_TDB_CG_ADAPTER &graph, bool parallel,
                                                     RTM_BF_SOLVER_CALL_STATS *stats)
{
    std::optional<RTM_STATS_TIMER_GUARD> guard;
    if (stats != nullptr) {
        guard.emplace(stats->timer);
        guard->start();
    }
    const uint32_t n = low.size();
    RTM_TDB_PER_SCT_RESULT result;
    result.m_final_targets = RTM_SLACK_VEC(n, RTM_SLACK::ILLEGAL_SLACK);
    result.m_final_low = low;
    result.m_final_high = low;
    result.m_exit_status.assign(n, RTM_BF_EXIT_UNSET);
    result.m_iterations.assign(n, 0);
    std::vector<int16_t> todo;
    for (uint32_t i = 0; i < n; ++i) {
        result.m_final_targets.set_ct_enabled(i, false);
        if (!low.is_ct_enabled(i) || graph.is_sct_skipped(static_cast<int>(i)))
            continue;
        if (RTM_SLACK(high_value, low[i].m_divisor) < low[i])
            continue;
        todo.push_back(static_cast<int16_t>(i));
    }
    rtm_dbg_print("Running Per-SCT BF Solver on %d SCTs", static_cast<int>(todo.size()));
    std::vector<SCT_SEARCH> searches(todo.size());
    auto run = [&](size_t k) {
        const int16_t s = todo[k];
        const RTM_SLACK &l = low[static_cast<uint32_t>(s)];
        searches[k] = search_one(graph, s, n, l, RTM_SLACK(high_value, l.m_divisor), epsilon_value, settings, stats);
    };
    if (parallel)
        tbb::parallel_for(size_t(0), todo.size(), run);
    else
        for (size_t k = 0; k < todo.size(); ++k)
            run(k);
    for (size_t k = 0; k < todo.size(); ++k) {
        const uint32_t s = static_cast<uint32_t>(todo[k]);
        const SCT_SEARCH &r = searches[k];
        result.m_exit_status[s] = r.m_status;
        result.m_iterations[s] = r.m_iterations;
        result.m_final_low[s] = r.m_low;
        result.m_final_high[s] = r.m_high;
        if (r.m_success) {
            result.m_final_targets[s] = r.m_final;
            result.m_final_targets.set_ct_enabled(s, true);
            ++result.m_succeeded;
        }
    }
    result.m_attempted = static_cast<int>(todo.size());
    if (stats != nullptr) {
        stats->num_sct = static_cast<int32_t>(n);
        stats->num_sct_enabled = result.m_attempted;
        stats->num_sct_succeeded = result.m_succeeded;
    }
    rtm_dbg_print("Per-SCT BF Solver saw %d SCTs, attempted on %d SCTs, succeeded on %d SCTs", static_cast<int>(n),
                  result.m_attempted, result.m_succeeded);
    return result;
}
