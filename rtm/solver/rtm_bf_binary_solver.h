// Binary search of slack targets over Bellman-Ford feasibility runs. The target of each super
// clock transfer is bracketed between a low bound (feasible) and a high bound (infeasible); each
// iteration solves at a pivot point inside the bracket and moves low up on success or high down on
// failure, where the negative cycles of a failure move high straight to the largest setup slack on
// them. Two searches: the multi-clock-transfer driver (all super clock transfers in one solve per
// iteration) and the per-super-clock-transfer search (its own local node space), which the wrapper
// runs for many super clock transfers in parallel and merges into one solution.
//
// Templates over the graph (the constraint graph here; the prediction's graph slots in through
// RTM_MBFCT_GRAPH_ACCESS and RTM_BF_CYCLE_ACCESS); the constraint-graph entry points are at the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/support/gen/gen_profiler.h"
#include "solver/rtm_bf_solver.h"

// Binary search settings: the pivot lies P/D of the way from low to high; after each iteration
// P = min(P + I, M).
struct RTM_BINARY_SEARCH_SETTINGS
{
    int32_t m_pivot = 19;
    int32_t m_pivot_denom = 20;
    int32_t m_adaptive_pivot_max = 19;
    int32_t m_adaptive_pivot_increment = 0;
    std::string to_string() const;
};

// Element-wise pivot point of enabled entries (low's divisor, rounded, within [low, high]);
// disabled entries become ILLEGAL_SLACK.
RTM_SLACK_VEC rtm_bf_pivot_targets(const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, int32_t pivot,
                                   int32_t pivot_denom);
// The bracket rule of the per-super-clock-transfer search.
RTM_SLACK rtm_bf_place_target(RTM_SLACK target, const RTM_SLACK &low, const RTM_SLACK &high,
                              const RTM_SLACK &epsilon, bool some_success);
// (high - low) <= epsilon for every enabled entry.
bool rtm_bf_converged(const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon);
// Same values, divisors and enabled bits.
bool rtm_bf_same_slack_vec(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
// S in the divisor d (floor(d * S + 0.5), saturated).
RTM_SLACK rtm_bf_slack_in_divisor(const RTM_SLACK &s, int32_t d);
// Verbose texts of the solver family (RTM_SOLVER_VERBOSE and the host's debug messages).
void rtm_bf_verbose_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Counts one handled negative cycle in the engine statistic "Number of negative cycles found".
void rtm_bf_count_negative_cycle();

// Writes the whole constraint graph's dump under the base name (the graph's own dump files).
void rtm_bf_dump_constraint_graph(const RTM_CONSTRAINT_GRAPH &graph, const char *name);

// What the cycle handling needs of a graph.
template <class GRAPH>
struct RTM_BF_CYCLE_ACCESS;

template <>
struct RTM_BF_CYCLE_ACCESS<RTM_CONSTRAINT_GRAPH>
{
    static void cycle_super_cts(const RTM_CONSTRAINT_GRAPH &g, const RTM_NEGATIVE_CYCLE &c, ZTL_BOOL_VECTOR &bits)
    {
        g.get_negative_cycle_super_cts(c, bits);
    }
    static RTM_SLACK max_slack(const RTM_CONSTRAINT_GRAPH &g, const RTM_NEGATIVE_CYCLE &c)
    {
        return g.get_max_slack_of_negative_cycle(c);
    }
    static void dump_cycle(const RTM_CONSTRAINT_GRAPH &g, const RTM_NEGATIVE_CYCLE &c) { g.dump_negative_cycle(c); }
    static void dump_graph(const RTM_CONSTRAINT_GRAPH &g, const char *name) { rtm_bf_dump_constraint_graph(g, name); }
};

// Split solve of one super clock transfer alone (true when feasible; its cycles out).
template <class GRAPH>
using RTM_BF_SPLIT_SOLVE = std::function<bool(int super_ct, const RTM_SLACK_VEC &targets, RTM_NEGATIVE_CYCLES &cycles)>;

template <class GRAPH>
bool check_negative_cycle_legal(const GRAPH &graph, const RTM_NEGATIVE_CYCLE &cycle, ZTL_BOOL_VECTOR &super_cts)
{
    RTM_BF_CYCLE_ACCESS<GRAPH>::cycle_super_cts(graph, cycle, super_cts);
    return super_cts.any();
}

template <class GRAPH>
bool handle_negative_cycles(const RTM_NEGATIVE_CYCLES &cycles, RTM_SLACK_VEC &low, const RTM_SLACK_VEC &target,
                            RTM_SLACK_VEC &high, const GRAPH &graph, const RTM_BF_SPLIT_SOLVE<GRAPH> &split_solve);

template <class GRAPH>
bool handle_negative_cycle(const RTM_NEGATIVE_CYCLE &cycle, RTM_SLACK_VEC &low, const RTM_SLACK_VEC &target,
                           RTM_SLACK_VEC &high, const GRAPH &graph, const RTM_BF_SPLIT_SOLVE<GRAPH> &split_solve)
{
    using ACCESS = RTM_BF_CYCLE_ACCESS<GRAPH>;
    ZTL_BOOL_VECTOR super_cts;
    if (!check_negative_cycle_legal(graph, cycle, super_cts)) {
        rtm_dbg_print("Solver is illegal for this negative cycle!");
        ACCESS::dump_cycle(graph, cycle);
        if (RTM_CFG::RTM_DUMP_GRAPHS) {
            rtm_dbg_print("Dump CG graph rtm_illegal_solve_cg_graph before IE.");
            ACCESS::dump_graph(graph, "rtm_illegal_solve_cg_graph");
        }
        return false;
    }
    std::vector<uint32_t> scts;
    for (uint32_t k = 0; k < super_cts.size(); ++k) {
        if (super_cts[k])
            scts.push_back(k);
    }
    if (scts.size() >= 2) {
        for (uint32_t m : scts) {
            rtm_bf_verbose_print("clock transfer %d: binary search target is %s from [%s, %s]", static_cast<int>(m),
                                 target[m].to_string().c_str(), low[m].to_string().c_str(),
                                 high[m].to_string().c_str());
            RTM_NEGATIVE_CYCLES own_cycles;
            if (split_solve(static_cast<int>(m), target, own_cycles))
                continue;
            for (const RTM_NEGATIVE_CYCLE &own : own_cycles) {
                ZTL_BOOL_VECTOR super_cts_of_neg_cycle;
                RTM_BF_CYCLE_ACCESS<GRAPH>::cycle_super_cts(graph, own, super_cts_of_neg_cycle);
                uint32_t count = 0;
                uint32_t only = 0;
                for (uint32_t k = 0; k < super_cts_of_neg_cycle.size(); ++k) {
                    if (super_cts_of_neg_cycle[k]) {
                        ++count;
                        only = k;
                    }
                }
                RTM_CHECK_TEXT(count == 1, "super_cts_of_neg_cycle.count() == 1");
                RTM_CHECK_TEXT(only == m,
                               "rtm_safe_size_t_to_short(*super_cts_of_neg_cycle.begin_set_bits()) == super_ct_index");
                rtm_bf_verbose_print("found a negative cycle in clock transfer %d", static_cast<int>(m));
            }
            return handle_negative_cycles(own_cycles, low, target, high, graph, split_solve);
        }
    }
    const RTM_SLACK s = ACCESS::max_slack(graph, cycle);
    if (s.m_value == RTM_SLACK::ILLEGAL_SLACK.m_value && s.m_divisor == RTM_SLACK::ILLEGAL_SLACK.m_divisor)
        return false;
    if (scts.size() >= 2) {
        bool printed = false;
        bool changed = false;
        for (uint32_t l : scts) {
            if (l >= high.size() || !(s < high[l]))
                continue;
            if (!printed) {
                rtm_bf_verbose_print("  Adjust the clock transfers' high bounds with the largest slack.");
                printed = true;
            }
            high[l] = rtm_bf_slack_in_divisor(s, high[l].m_divisor);
            changed = true;
            rtm_bf_verbose_print("adjusted clock transfer %d's high to %s", static_cast<int>(l),
                                 high[l].to_string().c_str());
        }
        if (!changed)
            return true;
    } else {
        const uint32_t c = scts.front();
        RTM_ASSERT(c < high.size() && c < target.size());
        if (!(s < target[c]))
            RTM_INTERNAL_ERROR("max_slack_of_neg_cycle(%s) < mid[ct_of_neg_cycle](%s), ct_of_neg_cycle=%d",
                               s.to_string().c_str(), target[c].to_string().c_str(), static_cast<int>(c));
        if (!(s < high[c]))
            return true;
        high[c] = s;
        rtm_bf_verbose_print("  unsuccessful in clock transfer %d at slack %s. Found a negative cycle with slack %s "
                             "and adjusted high bound with it.",
                             static_cast<int>(c), target[c].to_string().c_str(), s.to_string().c_str());
    }
    for (uint32_t o : scts) {
        if (o >= low.size() || !(s < low[o]))
            continue;
        rtm_bf_verbose_print("  Adjust the clock tranfers' low bounds with the largest slack.");
        low[o] = rtm_bf_slack_in_divisor(s, low[o].m_divisor);
        rtm_bf_verbose_print("adjusted clock transfer %d's low to %s", static_cast<int>(o), low[o].to_string().c_str());
    }
    rtm_bf_count_negative_cycle();
    if (RTM_CFG::RTM_DUMP_NEGATIVE_CYCLES)
        ACCESS::dump_cycle(graph, cycle);
    return true;
}

template <class GRAPH>
bool handle_negative_cycles(const RTM_NEGATIVE_CYCLES &cycles, RTM_SLACK_VEC &low, const RTM_SLACK_VEC &target,
                            RTM_SLACK_VEC &high, const GRAPH &graph, const RTM_BF_SPLIT_SOLVE<GRAPH> &split_solve)
{
    for (const RTM_NEGATIVE_CYCLE &cycle : cycles) {
        if (!handle_negative_cycle(cycle, low, target, high, graph, split_solve))
            return false;
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
// Multi-clock-transfer driver

// Which solve the searches use: whole node space, or the local node space with or without the
// per-edge super-clock-transfer cache.
enum RTM_BF_SOLVE_KIND { RTM_BF_WHOLE_SPACE, RTM_BF_LOCAL_CACHED, RTM_BF_LOCAL };

uint64_t rtm_bf_next_driver_call();

// The step loop of the multi-transfer searches (the constraint graph's driver below and the
// prediction's rtm_bf_binary_solve_tdb_adapter): every step runs solve(step, targets) at the
// pivot targets of [low, high]; a success raises low to the targets, a failure is handed to
// handle_failure(step, targets), which lowers high (the cycles' closing targets) and answers false
// when no target breaks a cycle (the search gives up, no_possible_solution set). The pivot share
// grows by the increment up to its maximum. The loop ends converged (high - low within epsilon),
// when neither bound moved, or on giving up; a thousandth step is an internal error. True when
// some step succeeded.
bool rtm_bf_binary_search_loop(RTM_SLACK_VEC &low, RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon,
                               const RTM_BINARY_SEARCH_SETTINGS &settings, bool &no_possible_solution,
                               const std::function<bool(int, const RTM_SLACK_VEC &)> &solve,
                               const std::function<bool(int, const RTM_SLACK_VEC &)> &handle_failure);

// Runs one step of a multi-transfer search in place of the driver's own solver: the step's
// number and targets in, the solution (labels, or what the run left) and the cycles out; true
// when feasible. It must answer exactly as solver.solve at the same targets, statistics and debug
// lines included.
using RTM_BF_STEP_RUNNER =
    std::function<bool(int step, const RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution,
                       RTM_NEGATIVE_CYCLES &cycles)>;

template <class GRAPH, class SKIP>
bool rtm_bf_multi_ct_driver(RTM_MBFCT_SOLVER<GRAPH> &solver, const GRAPH &graph,
                            std::unique_ptr<RTM_RETIMING_SOLUTION> &current_solution,
                            std::unique_ptr<RTM_RETIMING_SOLUTION> &temp_solution, RTM_SLACK_VEC &low,
                            RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon, RTM_NEGATIVE_CYCLES &negative_cycles,
                            bool &no_possible_solution, const RTM_BINARY_SEARCH_SETTINGS *settings_or_null,
                            const SKIP &skip, const RTM_BF_STEP_RUNNER &step_runner = nullptr)
{
    GEN_PROFILER profiler("RTM", "Bellman Ford binary-solver");
    const RTM_BINARY_SEARCH_SETTINGS settings = settings_or_null ? *settings_or_null : RTM_BINARY_SEARCH_SETTINGS();
    RTM_ASSERT(temp_solution && current_solution);
    RTM_ASSERT(temp_solution->get_size() > 0);
    RTM_ASSERT(temp_solution->get_size() == current_solution->get_size());
    current_solution->clear();
    const uint64_t call = rtm_bf_next_driver_call();
    rtm_dbg_print("BINARY_SOLVER: Call %lu, SCT count %lu, Binary Search Settings: %s", static_cast<unsigned long>(call),
                  static_cast<unsigned long>(low.size()), settings.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: Low: %s", low.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: High: %s", high.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: epsilon: %s", epsilon.to_string().c_str());
    if (RTM_CFG::RTM_BINARY_SOLVE_VERBOSE_DUMP)
        RTM_BF_CYCLE_ACCESS<GRAPH>::dump_graph(graph, ("binary_solve_cg_" + std::to_string(call)).c_str());

    solver.set_solution(temp_solution.get());
    const auto solve = [&](int step, const RTM_SLACK_VEC &targets) {
        const bool ok = step_runner ? step_runner(step, targets, *temp_solution, negative_cycles)
                                    : solver.solve(targets, negative_cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100, skip);
        if (!ok)
            return false;
        std::swap(current_solution, temp_solution);
        solver.set_solution(temp_solution.get());
        return true;
    };
    const auto handle_failure = [&](int, const RTM_SLACK_VEC &targets) {
        RTM_BF_SPLIT_SOLVE<GRAPH> split = [&](int m, const RTM_SLACK_VEC &t, RTM_NEGATIVE_CYCLES &cycles) {
            RTM_RETIMING_SOLUTION split_solution(*temp_solution);
            RTM_MBFCT_SOLVER<GRAPH> split_solver(graph, &split_solution);
            return split_solver.solve(t, cycles, static_cast<int16_t>(m), 1, 100, skip);
        };
        return handle_negative_cycles(negative_cycles, low, targets, high, graph, split);
    };
    return rtm_bf_binary_search_loop(low, high, epsilon, settings, no_possible_solution, solve, handle_failure);
}

// ------------------------------------------------------------------------------------------------
// Per-super-clock-transfer search

template <class GRAPH>
class RTM_PER_SCT_BINARY_SOLVER
{
public:
    RTM_PER_SCT_BINARY_SOLVER(const GRAPH &graph, int16_t ct, int16_t num_cts, uint64_t num_nodes,
                              uint64_t host_node_id, RTM_BF_SOLVE_KIND kind)
        : m_graph(graph), m_num_nodes(num_nodes), m_host_node_id(host_node_id), m_ct(ct), m_num_cts(num_cts),
          m_kind(kind), m_solver(graph, nullptr)
    {
        check_new_object();
    }

    // Runs one search; true when some target was feasible.
    bool search(const RTM_SLACK &lowest_to_attempt, const RTM_SLACK &highest_to_attempt, const RTM_SLACK &epsilon,
                const RTM_BINARY_SEARCH_SETTINGS &settings, RTM_BF_SOLVER_CALL_STATS &call_stats, int32_t id);

    const RTM_RETIMING_SOLUTION *get_best_solution() const { return m_best_solution.get(); }
    const RTM_SLACK &get_final_target() const { return m_final_target; }
    const RTM_SLACK &get_worst_failed_target() const { return m_worst_failed_target; }
    const RTM_SLACK &get_final_low_target() const { return m_final_low_target; }
    const RTM_NEGATIVE_CYCLES &get_negative_cycles() const { return m_negative_cycles; }
    bool is_success() const { return m_success; }
    bool failed_handling_neg_cycle() const { return m_failed_handling_neg_cycle; }
    int16_t get_ct() const { return m_ct; }
    const RTM_MBFCT_SOLVER<GRAPH> &get_solver() const { return m_solver; }

private:
    void check_new_object() const
    {
        RTM_ASSERT(m_num_cts > 0);
        RTM_ASSERT(m_ct >= 0 && m_ct < m_num_cts);
        RTM_ASSERT(m_num_nodes > 0);
        RTM_ASSERT(m_host_node_id < m_num_nodes);
        RTM_ASSERT(m_failed_handling_neg_cycle == false);
        RTM_ASSERT(m_success == false);
        RTM_ASSERT(m_final_target == RTM_SLACK::MIN_SLACK);
        RTM_ASSERT(m_worst_failed_target == RTM_SLACK::MAX_SLACK);
        RTM_ASSERT(m_final_low_target == RTM_SLACK::MIN_SLACK);
    }
    bool solve_once(const RTM_SLACK_VEC &targets, RTM_NEGATIVE_CYCLES &cycles, RTM_BF_SOLVER_ITER_STATS *stats)
    {
        if (m_kind == RTM_BF_LOCAL_CACHED)
            return m_solver.solve_local(targets, cycles, m_ct, 1, 100, SKIP_EDGE_CACHED(), stats);
        return m_solver.solve_local(targets, cycles, m_ct, 1, 100, SKIP_EDGE_DEFAULT(), stats);
    }

    const GRAPH &m_graph;
    uint64_t m_num_nodes;
    uint64_t m_host_node_id;
    std::unique_ptr<RTM_RETIMING_SOLUTION> m_best_solution;
    std::unique_ptr<RTM_RETIMING_SOLUTION> m_working_solution;
    RTM_SLACK m_final_target = RTM_SLACK::MIN_SLACK;
    RTM_SLACK m_worst_failed_target = RTM_SLACK::MAX_SLACK;
    RTM_SLACK m_final_low_target = RTM_SLACK::MIN_SLACK;
    RTM_NEGATIVE_CYCLES m_negative_cycles;
    int16_t m_ct;
    int16_t m_num_cts;
    bool m_success = false;
    bool m_failed_handling_neg_cycle = false;
    RTM_BF_SOLVE_KIND m_kind;
    RTM_MBFCT_SOLVER<GRAPH> m_solver;
};

template <class GRAPH>
bool RTM_PER_SCT_BINARY_SOLVER<GRAPH>::search(const RTM_SLACK &lowest_to_attempt, const RTM_SLACK &highest_to_attempt,
                                               const RTM_SLACK &epsilon, const RTM_BINARY_SEARCH_SETTINGS &settings,
                                               RTM_BF_SOLVER_CALL_STATS &call_stats, int32_t id)
{
    const int s = m_ct;
    RTM_BF_SOLVER_SCT_STATS &sct_stats = call_stats.new_sct_stats();
    RTM_STATS_TIMER_GUARD guard(sct_stats.timer);
    guard.start();
    sct_stats.set_start_time();
    sct_stats.id = id;
    sct_stats.sct = s;

    m_final_target = RTM_SLACK::MIN_SLACK;
    m_worst_failed_target = RTM_SLACK::MAX_SLACK;
    m_final_low_target = RTM_SLACK::MIN_SLACK;
    m_success = false;
    m_failed_handling_neg_cycle = false;
    const size_t local_count = RTM_MBFCT_GRAPH_ACCESS<GRAPH>::super_ct_nodes(m_graph, s).size();
    if (!m_best_solution)
        m_best_solution = std::make_unique<RTM_RETIMING_SOLUTION>(0, local_count);
    if (!m_working_solution)
        m_working_solution = std::make_unique<RTM_RETIMING_SOLUTION>(0, local_count);
    m_best_solution->clear();
    m_working_solution->clear();
    m_solver.set_solution(m_working_solution.get());

    RTM_ASSERT(lowest_to_attempt <= highest_to_attempt);
    const bool single_iter = static_cast<int64_t>(lowest_to_attempt.m_value) * highest_to_attempt.m_divisor ==
                             static_cast<int64_t>(highest_to_attempt.m_value) * lowest_to_attempt.m_divisor;
    check_new_object();
    rtm_dbg_print("Binary Solver SCT%d: Low=%d, High=%d, Epsilon=%d, LowRed=%d, HighReq=%d, EpReq=%d, SingleIter=%s, "
                  "Binary Search Settings: %s",
                  s, lowest_to_attempt.m_value, highest_to_attempt.m_value, epsilon.m_value,
                  lowest_to_attempt.m_divisor, highest_to_attempt.m_divisor, epsilon.m_divisor,
                  single_iter ? "true" : "false", settings.to_string().c_str());

    RTM_SLACK_VEC low(static_cast<uint32_t>(m_num_cts), RTM_SLACK::ILLEGAL_SLACK);
    RTM_SLACK_VEC high(static_cast<uint32_t>(m_num_cts), RTM_SLACK::ILLEGAL_SLACK);
    RTM_SLACK_VEC targets(static_cast<uint32_t>(m_num_cts), RTM_SLACK::ILLEGAL_SLACK);
    for (uint32_t i = 0; i < low.size(); ++i) {
        low.set_ct_enabled(i, false);
        high.set_ct_enabled(i, false);
        targets.set_ct_enabled(i, false);
    }
    low.set_ct_enabled(static_cast<uint32_t>(s), true);
    high.set_ct_enabled(static_cast<uint32_t>(s), true);
    targets.set_ct_enabled(static_cast<uint32_t>(s), true);
    low[static_cast<uint32_t>(s)] = lowest_to_attempt;
    high[static_cast<uint32_t>(s)] = highest_to_attempt;
    m_worst_failed_target = highest_to_attempt;
    int32_t pivot = settings.m_pivot;
    uint64_t i = 1;
    uint64_t num_success = 0;
    uint64_t num_fail = 0;
    bool some_success = false;
    RTM_SLACK &low_work = low[static_cast<uint32_t>(s)];
    RTM_SLACK &high_work = high[static_cast<uint32_t>(s)];
    auto split = [&](int m, const RTM_SLACK_VEC &t, RTM_NEGATIVE_CYCLES &cycles) {
        const size_t n = RTM_MBFCT_GRAPH_ACCESS<GRAPH>::super_ct_nodes(m_graph, m).size();
        RTM_RETIMING_SOLUTION split_solution(0, n);
        RTM_MBFCT_SOLVER<GRAPH> split_solver(m_graph, &split_solution);
        if (m_kind == RTM_BF_LOCAL_CACHED)
            return split_solver.solve_local(t, cycles, static_cast<int16_t>(m), 1, 100, SKIP_EDGE_CACHED());
        return split_solver.solve_local(t, cycles, static_cast<int16_t>(m), 1, 100, SKIP_EDGE_DEFAULT());
    };
    for (;;) {
        RTM_ASSERT(high_work >= low_work);
        RTM_SLACK target = low_work;
        if (!single_iter) {
            target = RTM_SLACK::interpolate(low_work, high_work, settings.m_pivot_denom - pivot, pivot);
            target = rtm_bf_place_target(target, low_work, high_work, epsilon, some_success);
        }
        targets[static_cast<uint32_t>(s)] = target;
        RTM_BF_SOLVER_ITER_STATS &iter = sct_stats.iterations.emplace_back();
        iter.target = target.m_value;
        iter.low = low_work.m_value;
        iter.high = high_work.m_value;
        iter.pivot = pivot;
        const bool ok = solve_once(targets, m_negative_cycles, &iter);
        rtm_dbg_print("Binary Solver SCT%d: Iter%lu %s! Threshold=%d Low=%d High=%d Pivot=%u", s,
                      static_cast<unsigned long>(i), ok ? "Success" : "Fail", target.m_value, low_work.m_value,
                      high_work.m_value, static_cast<unsigned>(pivot));
        bool bounds_not_changing = false;
        bool handled_ok = true;
        if (ok) {
            ++num_success;
            some_success = true;
            if (m_final_target < target) {
                std::swap(m_best_solution, m_working_solution);
                m_solver.set_solution(m_working_solution.get());
                m_final_target = target;
            }
            if (!single_iter) {
                if (low_work < m_final_target) {
                    low_work = m_final_target;
                    m_final_low_target = m_final_target;
                } else {
                    rtm_dbg_print("SCT%d Failed because lower bounds are not changing! Low=%d->%d. Exiting...", s,
                                  low_work.m_value, m_final_target.m_value);
                    bounds_not_changing = true;
                }
            }
        } else {
            ++num_fail;
            if (!single_iter) {
                const RTM_SLACK low_copy = low_work;
                const RTM_SLACK high_copy = high_work;
                handled_ok = handle_negative_cycles<GRAPH>(m_negative_cycles, low, targets, high, m_graph, split);
                m_final_low_target = low_work;
                low_work = low_copy;
                const RTM_SLACK y = target < high_work ? target : high_work;
                if (y < m_worst_failed_target)
                    m_worst_failed_target = y;
                if (m_worst_failed_target < high_copy) {
                    high_work = m_worst_failed_target;
                } else {
                    rtm_dbg_print("SCT%d Failed because upper bounds are not changing! High=%s->%s. Exiting...", s,
                                  high_copy.to_string().c_str(), m_worst_failed_target.to_string().c_str());
                    bounds_not_changing = true;
                }
            }
        }
        iter.low_new = low_work.m_value;
        iter.high_new = high_work.m_value;
        if (single_iter) {
            rtm_dbg_print("SCT%d exiting due to Single Iteration Mode! Low=%d High=%d", s, low_work.m_value,
                          high_work.m_value);
            iter.exit_status = RTM_BF_EXIT_CONVERGE;
            break;
        }
        if (some_success && (high_work - low_work) <= epsilon) {
            rtm_dbg_print("SCT%d Converged! Low=%d High=%d", s, low_work.m_value, high_work.m_value);
            iter.exit_status = RTM_BF_EXIT_CONVERGE;
            break;
        }
        if (!some_success && high_work < low_work) {
            rtm_dbg_print("SCT%d Failed on low target! Low=%d High=%d. Exiting...", s, low_work.m_value,
                          high_work.m_value);
            iter.exit_status = RTM_BF_EXIT_FAIL_CONVERGE;
            break;
        }
        if (!handled_ok) {
            m_failed_handling_neg_cycle = true;
            rtm_dbg_print("SCT%d Failed handling negative cycle. Exiting...", s);
            iter.exit_status = RTM_BF_EXIT_BAD_NEG_CYCLE;
            break;
        }
        if (bounds_not_changing) {
            rtm_dbg_print("SCT%d Bounds not changing: Low=%d High=%d. Exiting...", s, low_work.m_value,
                          high_work.m_value);
            iter.exit_status = RTM_BF_EXIT_FAIL_CONVERGE;
            break;
        }
        iter.exit_status = RTM_BF_EXIT_CONT;
        pivot = std::min(pivot + settings.m_adaptive_pivot_increment, settings.m_adaptive_pivot_max);
        ++i;
        if (i >= 1000)
            RTM_INTERNAL_ERROR("Looks like an infinite loop in RTM Binary Solve - You don't need 1000 iterations to "
                               "converge");
    }
    sct_stats.final_target = m_final_target.m_value;
    sct_stats.final_fail = m_worst_failed_target.m_value;
    sct_stats.init_low = lowest_to_attempt.m_value;
    sct_stats.init_high = highest_to_attempt.m_value;
    rtm_dbg_print("Binary Solver SCT%d: %s! Iters %lu, Success %lu, Fail %lu, Final: %d, Low initial: %d, High "
                  "initial: %d, Low final: %d, High final %d",
                  s, some_success ? "Success" : "Fail", static_cast<unsigned long>(i),
                  static_cast<unsigned long>(num_success), static_cast<unsigned long>(num_fail), m_final_target.m_value,
                  lowest_to_attempt.m_value, highest_to_attempt.m_value, low_work.m_value, high_work.m_value);
    m_success = some_success;
    sct_stats.set_end_time();
    return some_success;
}

// ------------------------------------------------------------------------------------------------
// Per-super-clock-transfer wrapper

struct RTM_PER_SCT_BINARY_SOLVER_RESULT
{
    RTM_NEGATIVE_CYCLES m_negative_cycles;
    bool m_failed_handling_neg_cycle = false;
    bool m_all_succeeded = true;
    int16_t m_succeeded = 0;
    RTM_SLACK_VEC m_final_high_slacks;
    RTM_SLACK_VEC m_final_low_slacks;
    RTM_SLACK_VEC m_final_targets;
    std::unique_ptr<RTM_RETIMING_SOLUTION> m_solution;
};

// The prediction's condensed form of a wrapper result.
struct RTM_BF_SOLVER_RESULT
{
    int32_t m_succeeded = 0;
    RTM_SLACK_VEC m_final_targets;
    std::unique_ptr<RTM_RETIMING_SOLUTION> m_solution;
};

using RTM_BF_CONFLICT_TEST = std::function<bool(uint32_t global_node)>;

// Runs one search per enabled super clock transfer (parallel or serial) and merges the results.
// The node lists and local indices come from the graph (node_count / host_node_id: the merged
// solution's).
RTM_PER_SCT_BINARY_SOLVER_RESULT RTM_PER_SCT_BINARY_SOLVER_WRAPPER(
    const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high_ori, const RTM_SLACK_VEC &epsilon_ori,
    const RTM_BINARY_SEARCH_SETTINGS &settings, const RTM_CONSTRAINT_GRAPH &graph, uint64_t node_count,
    uint64_t host_node_id, const RTM_BF_CONFLICT_TEST &assert_no_conflict_on_index, RTM_BF_SOLVER_CALL_STATS &stats,
    bool parallel, RTM_BF_SOLVE_KIND kind);

RTM_PER_SCT_BINARY_SOLVER_RESULT run_per_sct_binary_solver_cached(
    const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon,
    const RTM_BINARY_SEARCH_SETTINGS &settings, const RTM_CONSTRAINT_GRAPH &graph, uint64_t node_count,
    uint64_t host_node_id, RTM_BF_CONFLICT_TEST assert_no_conflict_on_index, RTM_BF_SOLVER_CALL_STATS &stats,
    bool parallel);

RTM_PER_SCT_BINARY_SOLVER_RESULT run_per_sct_binary_solver(
    const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon,
    const RTM_BINARY_SEARCH_SETTINGS &settings, const RTM_CONSTRAINT_GRAPH &graph, uint64_t node_count,
    uint64_t host_node_id, RTM_BF_CONFLICT_TEST assert_no_conflict_on_index, RTM_BF_SOLVER_CALL_STATS &stats,
    bool parallel);

// The multi-clock-transfer driver over the constraint graph with the default settings. On return
// current_solution holds the solution of the last feasible targets and low the effective low bound.
//
// Steps ahead on the threads: each step's targets follow from the bounds, so the targets of the
// steps that come if this one and the next few are feasible are known before any of them runs.
// Those runs go on the scheduler's threads at once, each with its own solver and labels, and the
// search takes their answers in its own order while they are the steps it asks for; a step that
// fails ends the round, and the runs after it are dropped unseen. Each run's statistics and debug
// line are written when the search takes it, so the search, its counts and its log are those of
// one run after another, for any number of threads. rtm_bf_speculative_search: on (default), off
// (one run after another), verify (both, with an internal error on any difference).
bool rtm_bf_binary_solve(const RTM_CONSTRAINT_GRAPH &graph, std::unique_ptr<RTM_RETIMING_SOLUTION> &current_solution,
                         std::unique_ptr<RTM_RETIMING_SOLUTION> &temp_solution, RTM_SLACK_VEC &low,
                         RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon, RTM_NEGATIVE_CYCLES &negative_cycles,
                         bool &no_possible_solution);
