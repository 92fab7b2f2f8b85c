// The Bellman-Ford solver and target search over the prediction's constraint graph (see the
// header).
#include "solver/rtm_bf_solver_tdb.h"

#include <algorithm>
#include <optional>
#include <string>

#include <tbb/parallel_for.h>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "solver/rtm_bf_binary_solver.h"
#include "solver/rtm_bf_solver_stats.h"

namespace {

// Looks for the highest slack target, to within an epsilon, at which a Bellman-Ford run over the
// weighted constraint graph succeeds. Each run turns the targets into edge weights, wraps graph
// and weights in a view and solves over local node numbers. One path searches every transfer on
// its own, in parallel if asked, and merges the local solutions into one for the whole graph. The
// other solves all transfers together and gives a shared search loop two callbacks, one to solve
// and one to handle a failure. The skip edges of the chosen mode must be loaded beforehand.
struct SCT_SEARCH
{
    RTM_SLACK m_final = RTM_SLACK::MIN_SLACK;
    RTM_SLACK m_low, m_high;
    int m_status = RTM_BF_EXIT_UNSET;
    int m_iterations = 0;
    bool m_success = false;
    RTM_RETIMING_SOLUTION m_solution{0, 0}; // of the final target, over the transfer's local nodes
};

// The negative cycles of a failed run of one transfer (the weights of the run): a cycle of the
// transfer lowers its high bound (value in the target's divisor) to the target at which the cycle
// would close. False when a cycle limits no transfer or has no setup edge, which no target can
// break.
bool handle_tdb_negative_cycles(const RTM_TDB_CG_ADAPTER &graph, const RTM_NEGATIVE_CYCLES &cycles, int16_t s,
                                const RTM_SLACK_VEC &targets, const std::vector<int32_t> &weights, int32_t &high)
{
    // With no cycles in the list this returns true and leaves high alone; search_one then still
    // lowers high to the target that failed.
    for (const RTM_NEGATIVE_CYCLE &cycle : cycles) {
        ZTL_BOOL_VECTOR bits;
        graph.get_negative_cycle_super_cts(cycle, bits);
        // A cycle without a setup edge (hold and restriction edges only) weighs the same at every
        // target: no target breaks it.
        bool adjustable = false;
        // One edge with a nonzero period factor is enough, since its weight changes with the
        // target.
        for (uint64_t pos : cycle)
            adjustable = adjustable || graph.get_secondary(graph.get_edge(pos).m_secondary_idx).m_period_factor != ZERO;
        if (!bits.any() || !adjustable) {
            rtm_dbg_print("Solver is illegal for this negative cycle!");
            graph.print_negative_cycle(cycle, &weights);
            return false;
        }
        int16_t limiting = -1;
        const RTM_SLACK reduced = graph.compute_negative_cycle_reduction(cycle, targets, &weights, limiting);
        if (limiting != s)
            continue; // a cycle of another transfer's edges: its own search bounds it
        const RTM_SLACK &target = targets[static_cast<uint32_t>(s)];
        // The cycle was negative at this target, so it has to close strictly below it. A value at
        // or above the target would give the search no new bound, so it is treated as an internal
        // error.
        if (!(reduced < target))
            RTM_INTERNAL_ERROR("max_slack_of_neg_cycle(%s) < mid[ct_of_neg_cycle](%s), ct_of_neg_cycle=%d",
                               reduced.to_string().c_str(), target.to_string().c_str(), static_cast<int>(s));
        // Raw values can be compared because both are in the target's divisor. The lowest closing
        // target wins: from high 100, cycles closing at 45 and 30 leave high at 30.
        if (reduced.m_value < high) {
            high = reduced.m_value;
            rtm_bf_verbose_print("  unsuccessful in clock transfer %d at slack %s. Found a negative cycle with slack %s "
                                 "and adjusted high bound with it.",
                                 static_cast<int>(s), target.to_string().c_str(), reduced.to_string().c_str());
        }
        rtm_bf_count_negative_cycle();
        if (RTM_CFG::RTM_DUMP_NEGATIVE_CYCLES)
            graph.print_negative_cycle(cycle, &weights);
    }
    return true;
}

// One transfer's search. The target lies at pivot/denominator of the way from low to high (the
// pivot growing by its increment after every step), kept epsilon away from both bounds while the
// interval allows; once it does not, the search tries high - epsilon (not below low) until a
// target is feasible, then the midpoints. A feasible target raises low to it; an infeasible one
// lowers high to where its negative cycles close and to the lowest failing target. It ends
// converged when a feasible target lies within epsilon of high, failed when low itself failed or
// the bounds stopped moving, and with a bad negative cycle when a cycle limits no transfer. A
// transfer whose low bound equals its high bound is tried once.
// With stats, the search appends its record there (one iteration record per feasibility run).
SCT_SEARCH search_one(const RTM_TDB_CG_ADAPTER &graph, int16_t s, uint32_t num_cts, const RTM_SLACK &lowest,
                      const RTM_SLACK &highest, int32_t epsilon, const RTM_TDB_BINARY_SEARCH_SETTINGS &settings,
                      RTM_BF_SOLVER_CALL_STATS *stats)
{
    SCT_SEARCH r;
    RTM_BF_SOLVER_SCT_STATS *record = stats != nullptr ? &stats->new_sct_stats() : nullptr;
    // The record's timer uses the null clock, so the guard only counts a start here. The real
    // duration comes from the start and end stamps.
    std::optional<RTM_STATS_TIMER_GUARD> guard;
    if (record != nullptr) {
        guard.emplace(record->timer);
        guard->start();
        record->set_start_time();
        record->sct = s;
    }
    // The vector keeps one entry per transfer so that it can be indexed by transfer number, but
    // only the entry of s is enabled and ever gets a target.
    RTM_SLACK_VEC targets(num_cts, RTM_SLACK::ILLEGAL_SLACK);
    for (uint32_t i = 0; i < num_cts; ++i)
        targets.set_ct_enabled(i, i == static_cast<uint32_t>(s));
    RTM_RETIMING_SOLUTION solution(0, 0); // over the transfer's local node numbering
    // From here on the bounds are plain integers in the divisor of lowest, so highest must use the
    // same divisor. The batch caller builds its high bound that way.
    const int32_t d = lowest.m_divisor;
    int32_t low = lowest.m_value, high = highest.m_value;
    // Starts at the initial high bound although that value has not been run; if no run fails, this
    // is what the record reports as final_fail.
    int32_t lowest_fail = high;
    int32_t pivot = settings.m_pivot;
    const bool single = low == high;
    rtm_dbg_print("Binary Solver SCT%d: Low=%d, High=%d, Epsilon=%d, SingleIter=%s", s, low, high, epsilon,
                  single ? "T" : "F");
    // The record of the step in progress: its target and bounds before the run, the run's counts,
    // then the bounds after it and whether the search goes on.
    RTM_BF_SOLVER_ITER_STATS *step = nullptr;
    std::vector<int32_t> weights;
    RTM_NEGATIVE_CYCLES cycles;
    // Tries one target. Besides the result it leaves the node values in solution, the weights and
    // negative cycles for the failure branch, and step pointing at the record that end_step
    // completes.
    auto feasible = [&](int32_t value) {
        targets[static_cast<uint32_t>(s)] = RTM_SLACK(value, d);
        ++r.m_iterations;
        if (record != nullptr) {
            // The next emplace_back may move the vector's elements, so step is valid only until
            // the next run. end_step has to be called before that.
            step = &record->iterations.emplace_back();
            step->target = value;
            step->low = low;
            step->high = high;
            step->pivot = pivot;
        }
        if (!graph.is_per_sct_loaded(s))
            RTM_INTERNAL_ERROR("the skip edges of super clock transfer %d are loaded for the graph", s);
        graph.compute_edge_weights(weights, targets, s);
        const RTM_TDB_CG_WEIGHTED_VIEW view{graph, weights};
        RTM_MBFCT_SOLVER<RTM_TDB_CG_WEIGHTED_VIEW> solver(view, &solution);
        // The 1 limits the run to one negative cycle, the argument that
        // rtm_bf_solve_tdb_with_cycles exposes as max_cycles. The skip-edge cache has to be the
        // per-transfer one, matching the check and the weights above.
        return solver.solve_local(targets, cycles, s, 1, 100, SKIP_EDGE_USE_CACHE_PER_SCT(), step);
    };
    auto end_step = [&](int status) {
        if (step == nullptr)
            return;
        step->low_new = low;
        step->high_new = high;
        step->exit_status = status;
    };
    for (;;) {
        // The count covers runs already made, so the error comes before a 1000th run.
        if (r.m_iterations >= 999)
            RTM_INTERNAL_ERROR("Looks like an infinite loop in RTM Binary Solve - You don't need 1000 iterations to "
                               "converge");
        int32_t target = low;
        if (!single) {
            // With low 0, high 100, pivot 3 and denominator 4 the target is 75. An epsilon of 10
            // allows 10 to 90, so the clamp below leaves it there.
            target = RTM_SLACK::interpolate(RTM_SLACK(low, d), RTM_SLACK(high, d), settings.m_pivot_denom - pivot, pivot)
                         .m_value;
            // The 64-bit sums keep bounds near the int32 limits from overflowing the test. Once it
            // holds, low + epsilon and high - epsilon lie between the bounds, so the clamp can use
            // 32 bits and its range is not empty.
            if (static_cast<int64_t>(low) + epsilon < static_cast<int64_t>(high) - epsilon)
                target = std::clamp(target, low + epsilon, high - epsilon);
            else if (!r.m_success)
                target = std::max(high - epsilon, low);
            else
                target = std::clamp(static_cast<int32_t>((static_cast<int64_t>(low) + high) / 2), low, high);
        }
        const bool ok = feasible(target);
        rtm_dbg_print("Binary Solver SCT%d: Iter%d %s! Threshold=%d Low=%d High=%d Pivot=%d", s, r.m_iterations,
                      ok ? "Success" : "Fail", target, low, high, pivot);
        bool stuck = false, bad_cycle = false;
        if (ok) {
            // Only a better target replaces the kept one. The solution is copied because the next
            // run writes into the same object, and a later failure must not disturb the values of
            // the best target.
            if (!r.m_success || target > r.m_final.m_value) {
                r.m_final = RTM_SLACK(target, d);
                r.m_solution = solution;
            }
            r.m_success = true;
            if (r.m_final.m_value > low) {
                low = r.m_final.m_value;
            } else if (!single) {
                rtm_dbg_print("SCT%d Failed because lower bounds are not changing! Low=%d->%d. Exiting...", s, low,
                              r.m_final.m_value);
                // This happens when low itself was the target and succeeded. It need not end as a
                // failure: the convergence test below comes first and wins if high is within
                // epsilon.
                stuck = true;
            }
        } else {
            const int32_t high_before = high;
            if (!handle_tdb_negative_cycles(graph, cycles, s, targets, weights, high))
                bad_cycle = true;
            // If target 75 fails under high 100 and its cycle closes at 40, both lowest_fail and
            // high become 40; without a usable cycle they become 75. So lowest_fail can be a
            // closing target that was never run itself.
            lowest_fail = std::min(lowest_fail, std::min(target, high));
            high = std::min(high, lowest_fail);
            if (high >= high_before && !single) {
                rtm_dbg_print("SCT%d Failed because upper bounds are not changing! High=%d->%d. Exiting...", s,
                              high_before, high);
                stuck = true;
            }
        }
        // The order of these tests decides the status. A single try reports converged even when
        // its run failed, so m_success must be read along with the status. Convergence comes
        // before the bad-cycle and stuck tests, so a feasible target close enough to high counts
        // even if the last step made no progress.
        if (single) {
            rtm_dbg_print("SCT%d exiting due to Single Iteration Mode! Low=%d High=%d", s, low, high);
            r.m_status = RTM_BF_EXIT_CONVERGE;
        } else if (r.m_success && static_cast<int64_t>(high) - low <= epsilon) {
            rtm_dbg_print("SCT%d Converged! Low=%d High=%d", s, low, high);
            r.m_status = RTM_BF_EXIT_CONVERGE;
        } else if (!r.m_success && high < low) {
            rtm_dbg_print("SCT%d Failed on low target! Low=%d High=%d. Exiting...", s, low, high);
            r.m_status = RTM_BF_EXIT_FAIL_CONVERGE;
        } else if (bad_cycle) {
            rtm_dbg_print("SCT%d Failed handling negative cycle. Exiting...", s);
            r.m_status = RTM_BF_EXIT_BAD_NEG_CYCLE;
        } else if (stuck) {
            rtm_dbg_print("SCT%d Bounds not changing: Low=%d High=%d. Exiting...", s, low, high);
            r.m_status = RTM_BF_EXIT_FAIL_CONVERGE;
        }
        if (r.m_status != RTM_BF_EXIT_UNSET) {
            end_step(r.m_status);
            break;
        }
        end_step(RTM_BF_EXIT_CONT);
        // Raises the pivot only when the search goes on, which moves later targets closer to high.
        // Pivot 1 with increment 1 and maximum 3 runs 1, 2, 3, 3.
        pivot = std::min(pivot + settings.m_adaptive_pivot_increment, settings.m_adaptive_pivot_max);
    }
    // low rises only on success, so after a failed search m_low is still the starting bound and
    // not a target known to be feasible.
    r.m_low = RTM_SLACK(low, d);
    r.m_high = RTM_SLACK(high, d);
    rtm_dbg_print("Binary Solver SCT%d: %s! Iters %d, Final: %d, Low initial: %d, High initial: %d, Low final: %d, "
                  "High final %d",
                  s, r.m_success ? "Success" : "Fail", r.m_iterations,
                  r.m_success ? r.m_final.m_value : RTM_SLACK::MIN_SLACK.m_value, lowest.m_value, highest.m_value, low,
                  high);
    if (record != nullptr) {
        // The raw MIN_SLACK value stands for no feasible target. The starting bounds are read from
        // the parameters because low and high have moved by now.
        record->final_target = r.m_success ? r.m_final.m_value : RTM_SLACK::MIN_SLACK.m_value;
        record->final_fail = lowest_fail;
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
    // The transfer argument selects the loaded check, the weight function and the skip-edge cache
    // together. These three must stay of the same kind in both branches.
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
    // The cycles of a failed run are dropped on return. For the all-transfer case
    // rtm_bf_solve_tdb_with_cycles hands them back.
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
    // Must be the list that defines the local numbering of the run: the visible nodes for all
    // transfers, otherwise the nodes of the one transfer.
    const std::vector<int32_t> &nodes = super_ct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS
                                            ? graph.get_visible_node_list()
                                            : graph.get_sct_node_list(super_ct);
    solution = RTM_RETIMING_SOLUTION(graph.get_host_node_id(), graph.get_node_count());
    // Local index k stands for node nodes[k]: with nodes 4 and 9, local[1] goes to solution[9].
    // The copy is made after a failed run too, so the values mean something only when the result
    // is true.
    for (size_t k = 0; k < nodes.size(); ++k)
        solution[static_cast<size_t>(nodes[k])] = local[k];
    return ok;
}

RTM_TDB_PER_SCT_RESULT run_per_sct_binary_solver_tdb(const RTM_SLACK_VEC &low, int32_t high_value,
                                                     int32_t epsilon_value,
                                                     const RTM_TDB_BINARY_SEARCH_SETTINGS &settings,
                                                     const RTM_TDB_CG_ADAPTER &graph, bool parallel,
                                                     RTM_BF_SOLVER_CALL_STATS *stats, const RTM_SLACK_VEC *high)
{
    auto high_of = [&](uint32_t i) {
        // A high bound given for the transfer takes precedence over high_value. Only its raw value
        // is used and paired with the divisor of low[i], so it must already be expressed in that
        // divisor.
        return RTM_SLACK(high != nullptr && i < high->size() ? (*high)[i].m_value : high_value, low[i].m_divisor);
    };
    std::optional<RTM_STATS_TIMER_GUARD> guard;
    if (stats != nullptr) {
        guard.emplace(stats->timer);
        guard->start();
    }
    const uint32_t n = low.size();
    RTM_TDB_PER_SCT_RESULT result;
    result.m_final_targets = RTM_SLACK_VEC(n, RTM_SLACK::ILLEGAL_SLACK);
    // Transfers that are not searched keep their low value as both final bounds, an unset status
    // and zero iterations.
    result.m_final_low = low;
    result.m_final_high = low;
    result.m_exit_status.assign(n, RTM_BF_EXIT_UNSET);
    result.m_iterations.assign(n, 0);
    std::vector<int16_t> todo;
    for (uint32_t i = 0; i < n; ++i) {
        // Every target starts disabled and is enabled again only after a successful search, so the
        // enabled entries of the result are the transfers with a feasible target.
        result.m_final_targets.set_ct_enabled(i, false);
        if (!low.is_ct_enabled(i) || graph.is_sct_skipped(static_cast<int>(i)))
            continue;
        // An interval that is empty from the start is left out. Equal bounds pass and get the
        // single try.
        if (high_of(i) < low[i])
            continue;
        todo.push_back(static_cast<int16_t>(i));
    }
    rtm_dbg_print("Running Per-SCT BF Solver on %d SCTs", static_cast<int>(todo.size()));
    // Each search writes only its own slot, so parallel runs need no lock here. The call
    // statistics are shared, and appending to them takes their own lock.
    std::vector<SCT_SEARCH> searches(todo.size());
    auto run = [&](size_t k) {
        const int16_t s = todo[k];
        const RTM_SLACK &l = low[static_cast<uint32_t>(s)];
        searches[k] = search_one(graph, s, n, l, high_of(static_cast<uint32_t>(s)), epsilon_value, settings, stats);
    };
    if (parallel)
        tbb::parallel_for(size_t(0), todo.size(), run);
    else
        for (size_t k = 0; k < todo.size(); ++k)
            run(k);
    result.m_solution = RTM_RETIMING_SOLUTION(graph.get_host_node_id(), graph.get_node_count());
    std::vector<int16_t> owner(graph.get_node_count(), -1); // the transfer that set a node
    // The merge is serial and follows ascending transfer numbers, so its outcome does not depend
    // on the order in which parallel searches finished.
    for (size_t k = 0; k < todo.size(); ++k) {
        const uint32_t s = static_cast<uint32_t>(todo[k]);
        const SCT_SEARCH &r = searches[k];
        if (r.m_success) {
            const std::vector<int32_t> &nodes = graph.get_sct_node_list(static_cast<int>(s));
            for (size_t j = 0; j < nodes.size() && j < r.m_solution.get_size(); ++j) {
                const int32_t v = r.m_solution[j];
                const uint32_t g = static_cast<uint32_t>(nodes[j]);
                // A zero is neither written nor counted as ownership, so a later transfer cannot
                // wipe out a nonzero value set by an earlier one.
                if (v == 0 || g == graph.get_host_node_id())
                    continue;
                // Two transfers setting the same keeper node form a conflict even if their values
                // agree. If 2, 5 and 7 all set it, the pairs are (2, 5) and (5, 7), each listed
                // once, and the value of 7 remains.
                if (owner[g] >= 0 && owner[g] != static_cast<int16_t>(s) && graph.is_keeper_graph_node(g)) {
                    const std::pair<int16_t, int16_t> c{owner[g], static_cast<int16_t>(s)};
                    if (std::find(result.m_conflicts.begin(), result.m_conflicts.end(), c) == result.m_conflicts.end())
                        result.m_conflicts.push_back(c);
                }
                owner[g] = static_cast<int16_t>(s);
                result.m_solution[g] = v;
            }
        }
        // Status, iterations and bounds are stored for failed searches too; only the target and
        // the solution need a success.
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
        // Counts every entry of low, including disabled and skipped transfers, while
        // num_sct_enabled counts those actually searched.
        stats->num_sct = static_cast<int32_t>(n);
        stats->num_sct_enabled = result.m_attempted;
        stats->num_sct_succeeded = result.m_succeeded;
    }
    rtm_dbg_print("Per-SCT BF Solver saw %d SCTs, attempted on %d SCTs, succeeded on %d SCTs", static_cast<int>(n),
                  result.m_attempted, result.m_succeeded);
    return result;
}

bool rtm_bf_solve_tdb_with_cycles(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets,
                                  RTM_RETIMING_SOLUTION &solution, std::vector<int32_t> &weights,
                                  RTM_NEGATIVE_CYCLES &cycles, uint32_t max_cycles)
{
    if (!graph.is_all_sct_loaded())
        RTM_INTERNAL_ERROR("the all-transfer skip edges are loaded for the graph");
    // Weights and cycles go back to the caller together because the cycles were found under
    // exactly these weights; both are needed to work out where a cycle closes.
    graph.compute_edge_weights_unskipped(weights, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS);
    const RTM_TDB_CG_WEIGHTED_VIEW view{graph, weights};
    RTM_RETIMING_SOLUTION local(0, 0);
    RTM_MBFCT_SOLVER<RTM_TDB_CG_WEIGHTED_VIEW> solver(view, &local);
    const bool ok = solver.solve_local(targets, cycles, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, max_cycles, 100,
                                       SKIP_EDGE_USE_CACHE_ALL_SCT(), nullptr);
    const std::vector<int32_t> &nodes = graph.get_visible_node_list();
    solution = RTM_RETIMING_SOLUTION(graph.get_host_node_id(), graph.get_node_count());
    // After a failure the solution is the newly constructed one for the whole graph, with no
    // values of the failed run in it.
    if (ok)
        for (size_t k = 0; k < nodes.size() && k < local.get_size(); ++k)
            solution[static_cast<size_t>(nodes[k])] = local[k];
    return ok;
}

namespace {

// The failed run's weights and targets go with the graph into the cycle handling: where a cycle
// of the adapter closes depends on them.
struct RTM_TDB_CYCLE_CONTEXT
{
    // The members are references, so a context must not outlive the graph, targets and weights it
    // was built from. It is meant to live for one failure handling.
    const RTM_TDB_CG_ADAPTER &m_graph;
    const RTM_SLACK_VEC &m_targets;
    const std::vector<int32_t> &m_weights;
};

} // namespace

// Lets the shared cycle handling work on this graph: through these functions it learns a cycle's
// transfers and closing target and prints cycles or graphs, without knowing the adapter.
template <>
struct RTM_BF_CYCLE_ACCESS<RTM_TDB_CYCLE_CONTEXT>
{
    static void cycle_super_cts(const RTM_TDB_CYCLE_CONTEXT &g, const RTM_NEGATIVE_CYCLE &c, ZTL_BOOL_VECTOR &bits)
    {
        g.m_graph.get_negative_cycle_super_cts(c, bits);
    }
    // The target at which the cycle closes; ILLEGAL_SLACK when no edge of it follows the target.
    static RTM_SLACK max_slack(const RTM_TDB_CYCLE_CONTEXT &g, const RTM_NEGATIVE_CYCLE &c)
    {
        // The same test as in handle_tdb_negative_cycles: without an edge that follows the target
        // there is no closing target to compute.
        bool adjustable = false;
        for (uint64_t pos : c)
            adjustable =
                adjustable || g.m_graph.get_secondary(g.m_graph.get_edge(pos).m_secondary_idx).m_period_factor != ZERO;
        if (!adjustable)
            return RTM_SLACK::ILLEGAL_SLACK;
        // The call needs this output, but the limiting transfer is not used here; cycle_super_cts
        // reports the transfers of a cycle.
        int16_t limiting = -1;
        return g.m_graph.compute_negative_cycle_reduction(c, g.m_targets, &g.m_weights, limiting);
    }
    static void dump_cycle(const RTM_TDB_CYCLE_CONTEXT &g, const RTM_NEGATIVE_CYCLE &c)
    {
        g.m_graph.print_negative_cycle(c, &g.m_weights);
    }
    static void dump_graph(const RTM_TDB_CYCLE_CONTEXT &g, const char *name)
    {
        g.m_graph.dump(name); // the dump adds its extension
    }
};

bool rtm_bf_binary_solve_tdb_adapter(const RTM_TDB_CG_ADAPTER &graph, RTM_RETIMING_SOLUTION &current,
                                     RTM_RETIMING_SOLUTION &temp, RTM_SLACK_VEC &low, RTM_SLACK_VEC &high,
                                     const RTM_SLACK_VEC &epsilon, const RTM_TDB_BINARY_SEARCH_SETTINGS &settings,
                                     bool &no_possible_solution)
{
    GEN_PROFILER profiler("RTM", "Bellman Ford binary-solver");
    if (!graph.is_all_sct_loaded())
        RTM_INTERNAL_ERROR("the all-transfer skip edges are loaded for the graph");
    // The two solutions are swapped after each successful run, so both must be allocated and of
    // equal size.
    RTM_ASSERT(temp.get_size() > 0);
    RTM_ASSERT(temp.get_size() == current.get_size());
    // Removes any earlier solution, so current is left cleared if no run succeeds.
    current.clear();
    // Despite its name this copy is not just for the log: it is also what the search loop below
    // runs with.
    RTM_BINARY_SEARCH_SETTINGS text_settings;
    text_settings.m_pivot = settings.m_pivot;
    text_settings.m_pivot_denom = settings.m_pivot_denom;
    text_settings.m_adaptive_pivot_max = settings.m_adaptive_pivot_max;
    text_settings.m_adaptive_pivot_increment = settings.m_adaptive_pivot_increment;
    const uint64_t call = rtm_bf_next_driver_call();
    rtm_dbg_print("BINARY_SOLVER: Call %lu, SCT count %lu, Binary Search Settings: %s", static_cast<unsigned long>(call),
                  static_cast<unsigned long>(low.size()), text_settings.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: Low: %s", low.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: High: %s", high.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: epsilon: %s", epsilon.to_string().c_str());
    if (RTM_CFG::RTM_BINARY_SOLVE_VERBOSE_DUMP)
        graph.dump("binary_solve_cg_" + std::to_string(call));

    // Shared by the two callbacks: solve overwrites both, and handle_failure reads what the failed
    // run left. A failure must therefore be handled before the next solve and with the same
    // targets.
    std::vector<int32_t> weights;
    RTM_NEGATIVE_CYCLES cycles;
    const auto solve = [&](int, const RTM_SLACK_VEC &targets) {
        graph.compute_edge_weights_unskipped(weights, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS);
        const RTM_TDB_CG_WEIGHTED_VIEW view{graph, weights};
        RTM_MBFCT_SOLVER<RTM_TDB_CG_WEIGHTED_VIEW> solver(view, &temp);
        if (!solver.solve_local(targets, cycles, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 1, 100,
                                SKIP_EDGE_USE_CACHE_ALL_SCT(), nullptr))
            return false;
        // Swapping avoids a copy and keeps the last feasible solution in current. A failed run
        // returns earlier, so it can only have touched temp.
        std::swap(current, temp);
        return true;
    };
    const auto handle_failure = [&](int, const RTM_SLACK_VEC &targets) {
        // A transfer of a cycle over several is solved alone at the same targets; its cycles are
        // made of its own edges, whose weights the all-transfer run shares.
        RTM_BF_SPLIT_SOLVE<RTM_TDB_CYCLE_CONTEXT> split = [&](int m, const RTM_SLACK_VEC &t,
                                                              RTM_NEGATIVE_CYCLES &own) {
            if (!graph.is_per_sct_loaded(m))
                RTM_INTERNAL_ERROR("the skip edges of super clock transfer %d are loaded for the graph", m);
            // The split run has its own weights because the outer ones are still referenced by the
            // context while the failure is being handled.
            std::vector<int32_t> w;
            graph.compute_edge_weights(w, t, static_cast<int16_t>(m));
            const RTM_TDB_CG_WEIGHTED_VIEW split_view{graph, w};
            RTM_RETIMING_SOLUTION split_solution(0, 0);
            RTM_MBFCT_SOLVER<RTM_TDB_CG_WEIGHTED_VIEW> split_solver(split_view, &split_solution);
            return split_solver.solve_local(t, own, static_cast<int16_t>(m), 1, 100, SKIP_EDGE_USE_CACHE_PER_SCT(),
                                            nullptr);
        };
        const RTM_TDB_CYCLE_CONTEXT context{graph, targets, weights};
        return handle_negative_cycles(cycles, low, targets, high, context, split);
    };
    return rtm_bf_binary_search_loop(low, high, epsilon, text_settings, no_possible_solution, solve, handle_failure);
}
