// Binary search of slack targets: shared helpers, the per-super-clock-transfer wrapper and the
// constraint-graph entry points (see rtm_bf_binary_solver.h).
#include "solver/rtm_bf_binary_solver.h"

#include <atomic>
#include <cmath>
#include <cstdarg>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/fio_path.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/put/put_processor_manager.h"
#include "core/rtm_hold.h"

namespace {
// Atomic so that calls from several threads get distinct numbers; the first call gets 1.
std::atomic<uint64_t> s_driver_calls{0};
} // namespace

bool rtm_bf_solver_verbose()
{
    // Both the setting and the level 2 debug channel must be on. rtm_bf_binary_solve also asks
    // this, to keep verbose runs in sequence.
    return RTM_CFG::RTM_SOLVER_VERBOSE && MSG_D("RTM", 2).is_enabled();
}

void rtm_bf_verbose_print(const char *format, ...)
{
    if (!rtm_bf_solver_verbose())
        return;
    va_list args;
    va_start(args, format);
    rtm_dbg_vprint(format, args);
    va_end(args);
}

uint64_t rtm_bf_next_driver_call() { return ++s_driver_calls; }

void rtm_bf_dump_constraint_graph(const RTM_CONSTRAINT_GRAPH &graph, const char *name)
{
    graph.dump(FIO_PATH(name));
}
void rtm_bf_count_negative_cycle() { rtm_stat_add(rtm_stat_negative_cycles); }

std::string RTM_BINARY_SEARCH_SETTINGS::to_string() const
{
    return "P=" + std::to_string(m_pivot) + " D=" + std::to_string(m_pivot_denom) + " I=" +
           std::to_string(m_adaptive_pivot_increment) + " M=" + std::to_string(m_adaptive_pivot_max);
}

// Splits each enabled interval by the pivot share. With pivot 3 and denominator 4, interpolate
// gets the shares 1 for low and 3 for high.
RTM_SLACK_VEC rtm_bf_pivot_targets(const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, int32_t pivot,
                                   int32_t pivot_denom)
{
    RTM_ASSERT(low.size() == high.size());
    // Starting from a copy of low gives the targets its size and its enabled flags; the loop
    // replaces the values.
    RTM_SLACK_VEC targets = low;
    for (uint32_t i = 0; i < low.size(); ++i) {
        if (!low.is_ct_enabled(i)) {
            // A disabled transfer gets the illegal marker, so its bounds do not turn into a target
            // by accident.
            targets[i] = RTM_SLACK::ILLEGAL_SLACK;
            continue;
        }
        targets[i] = RTM_SLACK::interpolate(low[i], high[i], pivot_denom - pivot, pivot);
    }
    return targets;
}

// Keeps a target at least epsilon away from both bounds where the interval has room for that, so
// that a step moves a bound by a useful amount. The asserts require low <= target <= high on
// entry.
RTM_SLACK rtm_bf_place_target(RTM_SLACK target, const RTM_SLACK &low, const RTM_SLACK &high,
                              const RTM_SLACK &epsilon, bool some_success)
{
    RTM_ASSERT(low <= high);
    RTM_ASSERT(low <= target);
    RTM_ASSERT(target <= high);
    const RTM_SLACK a = low + epsilon;
    const RTM_SLACK b = high - epsilon;
    // There is room: with low 0, high 100 and epsilon 10, a target of 95 becomes 90 and a target
    // of 3 becomes 10.
    if (a < b) {
        if (target > b)
            target = b;
        if (target < a)
            target = a;
        RTM_ASSERT(target >= low);
        RTM_ASSERT(target <= high);
        return target;
    }
    // The interval is too narrow for both margins. Before any success the search tries high -
    // epsilon, but not below low: low 0 and high 15 give 5 for epsilon 10, and 0 for epsilon 20.
    if (!some_success)
        return low < b ? b : low;
    // After a success the midpoint is used: 0 and 14 give 7. The value is paired with low's
    // divisor, so low and high must share that divisor. The two clamps keep a rounded midpoint
    // inside the interval.
    const RTM_SLACK sum = low + high;
    RTM_SLACK mid(sum.m_value / 2, low.m_divisor);
    if (mid < low)
        mid = low;
    if (mid > high)
        mid = high;
    return mid;
}

// Converged means that the gap of each enabled transfer is within its epsilon. Disabled transfers
// do not hold the search up, and with none enabled the answer is true at once. The size comes from
// low, so the other vectors must be at least as long.
bool rtm_bf_converged(const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon)
{
    for (uint32_t i = 0; i < low.size(); ++i) {
        if (!low.is_ct_enabled(i))
            continue;
        if (!((high[i] - low[i]) <= epsilon[i]))
            return false;
    }
    return true;
}

// Compares the stored form, not the numeric value: 1 over 2 and 2 over 4 count as different. That
// suits its uses here, which ask whether a vector is the very one computed before.
bool rtm_bf_same_slack_vec(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    if (a.size() != b.size())
        return false;
    for (uint32_t i = 0; i < a.size(); ++i) {
        if (a[i].m_value != b[i].m_value || a[i].m_divisor != b[i].m_divisor || a.is_ct_enabled(i) != b.is_ct_enabled(i))
            return false;
    }
    return true;
}

// Each step solves for targets between low and high. A feasible step raises low to the targets;
// after an infeasible one the loop leaves it to handle_failure to move the bounds it shares with
// the caller. Returns whether any step was feasible, which can be true together with
// no_possible_solution when a later step gives up.
bool rtm_bf_binary_search_loop(RTM_SLACK_VEC &low, RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon,
                               const RTM_BINARY_SEARCH_SETTINGS &settings, bool &no_possible_solution,
                               const std::function<bool(int, const RTM_SLACK_VEC &)> &solve,
                               const std::function<bool(int, const RTM_SLACK_VEC &)> &handle_failure)
{
    no_possible_solution = false;
    bool found_solution = false;
    int32_t pivot = settings.m_pivot;
    uint64_t success = 0, fail = 0;
    int n = 1;
    for (;; ++n) {
        const RTM_SLACK_VEC targets = rtm_bf_pivot_targets(low, high, pivot, settings.m_pivot_denom);
        rtm_dbg_print("BINARY_SOLVER: Iter%d, Pivot %d, Threshold %s", n, pivot, targets.to_string().c_str());
        for (uint32_t i = 0; i < low.size(); ++i)
            rtm_bf_verbose_print("BINARY_SOLVER: Iteration %d, clock transfer %lu: binary search target is %s from "
                                 "[%s, %s] %s",
                                 n, static_cast<unsigned long>(i), targets[i].to_string().c_str(),
                                 low[i].to_string().c_str(), high[i].to_string().c_str(),
                                 low.is_ct_enabled(i) ? "" : "(ignored for search)");
        // Snapshots are taken before solve and handle_failure, since these callbacks may change
        // the bounds and the test for unmoved bounds further down needs the old values.
        const RTM_SLACK_VEC low_before = low;
        const RTM_SLACK_VEC high_before = high;
        bool give_up = false;
        if (solve(n, targets)) {
            ++success;
            rtm_dbg_print("BINARY_SOLVER: Iteration %d success", n);
            low = targets;
            found_solution = true;
        } else {
            ++fail;
            rtm_dbg_print("BINARY_SOLVER: Iteration %d fail", n);
            // A false answer means that the failure could not be turned into new bounds, so going
            // on would be pointless. The exit waits until low has been clipped.
            if (!handle_failure(n, targets)) {
                no_possible_solution = true;
                rtm_dbg_print("BINARY_SOLVER: Gave up in iteration %d: Failed handling negative cycles.", n);
                give_up = true;
            }
        }
        // The pivot moves after feasible and infeasible steps alike and stops at its maximum:
        // pivot 1, increment 1 and maximum 3 give 1, 2, 3, 3. BF_STEPS_AHEAD::pivot_of_step
        // repeats this rule and must change with it.
        pivot = std::min(pivot + settings.m_adaptive_pivot_increment, settings.m_adaptive_pivot_max);
        // A failure may have pulled high below low; this restores low <= high before the next
        // interpolation, and also before leaving after a give-up.
        low = RTM_SLACK_VEC::min(low, high);
        if (give_up)
            break;
        if (rtm_bf_converged(low, high, epsilon)) {
            rtm_dbg_print("BINARY_SOLVER: Converged in iteration %d!!", n);
            break;
        }
        // Bounds that did not move would repeat the same step forever.
        if (rtm_bf_same_slack_vec(low, low_before) && rtm_bf_same_slack_vec(high, high_before)) {
            rtm_dbg_print("BINARY_SOLVER: Bounds not changing in iteration %d. Exiting...", n);
            break;
        }
        // Reached only when no exit applied, so iteration 999 is the last one that may run.
        // BF_STEPS_AHEAD::start_round stops planning at the same limit.
        if (n + 1 >= 1000)
            RTM_INTERNAL_ERROR("Looks like an infinite loop in RTM Binary Solve - You don't need 1000 iterations to "
                               "converge");
    }
    rtm_dbg_print("BINARY_SOLVER: Done in iteration %d!! success=%lu, fail=%lu, found_solution=%d, "
                  "no_possible_solution=%d",
                  n, static_cast<unsigned long>(success), static_cast<unsigned long>(fail),
                  static_cast<int>(found_solution), static_cast<int>(no_possible_solution));
    rtm_dbg_print("BINARY_SOLVER: Low (effective): %s", low.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: High: %s", high.to_string().c_str());
    rtm_dbg_print("BINARY_SOLVER: epsilon: %s", epsilon.to_string().c_str());
    return found_solution;
}

RTM_SLACK rtm_bf_slack_in_divisor(const RTM_SLACK &s, int32_t d)
{
    return RTM_SLACK::from_double(s.to_double(), d);
}

// Searches each super clock transfer on its own, with a solver that numbers just that transfer's
// nodes, then merges the local results into one solution over all graph nodes. The solves may run
// in parallel; the merge is serial and in transfer order, so the result of the merge does not
// depend on which solve ended first.
RTM_PER_SCT_BINARY_SOLVER_RESULT RTM_PER_SCT_BINARY_SOLVER_WRAPPER(
    const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high_ori, const RTM_SLACK_VEC &epsilon_ori,
    const RTM_BINARY_SEARCH_SETTINGS &settings, const RTM_CONSTRAINT_GRAPH &graph, uint64_t node_count,
    uint64_t host_node_id, const RTM_BF_CONFLICT_TEST &assert_no_conflict_on_index, RTM_BF_SOLVER_CALL_STATS &stats,
    bool parallel, RTM_BF_SOLVE_KIND kind)
{
    GEN_PROFILER profiler("RTM", "RTM_PER_SCT_BINARY_SOLVER_WRAPPER");
    RTM_STATS_TIMER_GUARD guard(stats.timer);
    guard.start();
    const uint32_t num_scts = low.size();
    RTM_ASSERT(high_ori.size() == num_scts);
    RTM_ASSERT(epsilon_ori.size() == num_scts);
    const size_t u = num_scts;
    // The transfer index and count are handed to the solvers as int16_t, so a larger count would
    // not survive the casts.
    RTM_ASSERT(u <= (size_t) std::numeric_limits<short>::max());
    rtm_dbg_print("Running Per-SCT BF Solver on %d SCTs", static_cast<int>(num_scts));

    const RTM_SLACK_VEC high = high_ori;
    RTM_SLACK_VEC epsilon = epsilon_ori;
    {
        // If each enabled transfer has a negative epsilon, all epsilons become zero, because a gap
        // of low <= high can never be within a negative one. One non-negative value keeps the
        // vector as given: {-1, -2} becomes {0, 0}, while {-1, 3} stays.
        RTM_SLACK_VEC zero = low;
        bool all_negative = true;
        bool any_enabled = false;
        for (uint32_t i = 0; i < num_scts; ++i) {
            // Subtracting low from itself yields a zero of the same kind as the bounds, without
            // naming a divisor.
            zero[i] = low[i] - low[i];
            if (!low.is_ct_enabled(i))
                continue;
            any_enabled = true;
            if (!(epsilon[i] < zero[i]))
                all_negative = false;
        }
        if (any_enabled && all_negative)
            epsilon = zero;
    }

    std::vector<std::unique_ptr<RTM_PER_SCT_BINARY_SOLVER<RTM_CONSTRAINT_GRAPH>>> solvers(num_scts);
    int32_t attempted = 0;
    for (uint32_t s = 0; s < num_scts; ++s) {
        // A disabled transfer, or one whose high is below low, gets no solver. The null entry
        // later tells a skipped transfer from one that was tried and failed.
        if (!low.is_ct_enabled(s) || !(high[s] >= low[s]))
            continue;
        ++attempted;
        solvers[s] = std::make_unique<RTM_PER_SCT_BINARY_SOLVER<RTM_CONSTRAINT_GRAPH>>(
            graph, static_cast<int16_t>(s), static_cast<int16_t>(num_scts), node_count, host_node_id, kind);
    }
    // Each call works on the solver of its own transfer and only reads the bounds, so calls for
    // different transfers can run at the same time.
    auto run_one = [&](uint32_t s) {
        if (solvers[s])
            solvers[s]->search(low[s], high[s], epsilon[s], settings, stats, -1);
    };
    if (parallel) {
        GEN_PROFILER phase("RTM", "Solving Every SCT in parallel");
        // The arena caps the threads at the processor manager's limit, with a floor of one. The
        // grain size of 1 lets the range split down to single transfers, whose run times may
        // differ widely.
        tbb::task_arena arena(std::max(1, PUT_PROCESSOR_MANAGER::get_max_threads()));
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<uint32_t>(0, num_scts, 1), [&](const tbb::blocked_range<uint32_t> &r) {
                for (uint32_t s = r.begin(); s != r.end(); ++s)
                    run_one(s);
            });
        });
    } else {
        GEN_PROFILER phase("RTM", "Solving every SCT serially");
        for (uint32_t s = 0; s < num_scts; ++s)
            run_one(s);
    }

    RTM_PER_SCT_BINARY_SOLVER_RESULT result;
    // Starts each entry as illegal and disabled; the merge enables just those that succeeded, and
    // its else branch checks that the others are still in this state.
    auto disabled_vec = [&] {
        RTM_SLACK_VEC v(num_scts, RTM_SLACK::ILLEGAL_SLACK);
        for (uint32_t i = 0; i < num_scts; ++i)
            v.set_ct_enabled(i, false);
        return v;
    };
    result.m_final_high_slacks = disabled_vec();
    result.m_final_low_slacks = disabled_vec();
    result.m_final_targets = disabled_vec();
    result.m_solution = std::make_unique<RTM_RETIMING_SOLUTION>(static_cast<RDG_NODE_ID>(host_node_id), node_count);
    {
        GEN_PROFILER phase("RTM", "Merge Solutions");
        for (uint32_t s = 0; s < num_scts; ++s) {
            const auto *solver = solvers[s].get();
            const uint32_t ict = s;
            if (solver != nullptr && solver->is_success()) {
                ++result.m_succeeded;
                const RTM_RETIMING_SOLUTION *sct_solution_ptr = solver->get_best_solution();
                RTM_ASSERT(sct_solution_ptr != nullptr);
                // Position in this list is the solver's local node id and the entry is the graph's
                // node id, so it must be the same order the solver used.
                const std::vector<int32_t> *nodes = &graph.get_rdg_nodes_of_super_ct(static_cast<int>(s));
                for (size_t local_node_id = 0; local_node_id < sct_solution_ptr->get_size(); ++local_node_id) {
                    const int32_t value = (*sct_solution_ptr)[local_node_id];
                    // Zero means the transfer does not move the node. Skipping it keeps a zero
                    // from erasing another transfer's value and from counting as a conflict.
                    if (value == 0)
                        continue;
                    RTM_ASSERT(local_node_id < nodes->size());
                    // A node may belong to several transfers. If transfer 0 gave global node 7 the
                    // value 1 and transfer 3 brings -1, the test is asked about node 7: true stops
                    // the run, false lets the later value -1 replace the first.
                    const uint32_t global_node = static_cast<uint32_t>((*nodes)[local_node_id]);
                    // Without a test every conflict stops the run, as the retime core's test does.
                    if ((*result.m_solution)[global_node] != 0)
                        RTM_CHECK_TEXT(assert_no_conflict_on_index && !assert_no_conflict_on_index(global_node),
                                       "!assert_no_conflict_on_index(global_node)");
                    (*result.m_solution)[global_node] = value;
                }
                const RTM_SLACK sct_final_slack = solver->get_final_target();
                const RTM_SLACK sct_final_low_slack = solver->get_final_low_target();
                const RTM_SLACK sct_final_high_slack = solver->get_worst_failed_target();
                // A success must come with a real target and real bounds, since they are published
                // as enabled entries that callers may compute with.
                auto is_illegal = [](const RTM_SLACK &x) {
                    return x.m_value == RTM_SLACK::ILLEGAL_SLACK.m_value && x.m_divisor == RTM_SLACK::ILLEGAL_SLACK.m_divisor;
                };
                RTM_CHECK_TEXT(!is_illegal(sct_final_slack), "sct_final_slack != RTM_SLACK::ILLEGAL_SLACK");
                RTM_CHECK_TEXT(!is_illegal(sct_final_low_slack), "sct_final_low_slack != RTM_SLACK::ILLEGAL_SLACK");
                RTM_CHECK_TEXT(!is_illegal(sct_final_high_slack), "sct_final_high_slack != RTM_SLACK::ILLEGAL_SLACK");
                result.m_final_targets[ict] = sct_final_slack;
                result.m_final_low_slacks[ict] = sct_final_low_slack;
                result.m_final_high_slacks[ict] = sct_final_high_slack;
                result.m_final_targets.set_ct_enabled(ict, true);
                result.m_final_low_slacks.set_ct_enabled(ict, true);
                result.m_final_high_slacks.set_ct_enabled(ict, true);
                // The failure flag and the negative cycles are gathered from transfers that
                // succeeded; the else branch adds neither.
                if (solver->failed_handling_neg_cycle())
                    result.m_failed_handling_neg_cycle = true;
                for (const RTM_NEGATIVE_CYCLE &c : solver->get_negative_cycles())
                    result.m_negative_cycles.push_back(c);
            } else {
                // A skipped transfer does not clear m_all_succeeded; only one that had a solver
                // and found no solution does.
                if (solver != nullptr)
                    result.m_all_succeeded = false;
                RTM_CHECK_TEXT(result.m_final_targets[ict].m_value == RTM_SLACK::ILLEGAL_SLACK.m_value,
                               "final_targets[ict] == RTM_SLACK::ILLEGAL_SLACK");
                RTM_ASSERT(result.m_final_targets.is_ct_enabled(ict) == false);
            }
        }
    }
    // num_sct counts all transfers, num_sct_enabled those that got a solver, which leaves out
    // enabled ones with high below low.
    stats.num_sct = static_cast<int32_t>(num_scts);
    stats.num_sct_enabled = attempted;
    stats.num_sct_succeeded = result.m_succeeded;
    rtm_dbg_print("Per-SCT BF Solver saw %d SCTs, attempted on %d SCTs, succeeded on %d SCTs",
                  static_cast<int>(num_scts), attempted, static_cast<int>(result.m_succeeded));
    return result;
}

// Differs from run_per_sct_binary_solver only in the solve kind it passes on; bounds, merge and
// conflict rules are the same.
RTM_PER_SCT_BINARY_SOLVER_RESULT run_per_sct_binary_solver_cached(
    const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon,
    const RTM_BINARY_SEARCH_SETTINGS &settings, const RTM_CONSTRAINT_GRAPH &graph, uint64_t node_count,
    uint64_t host_node_id, RTM_BF_CONFLICT_TEST assert_no_conflict_on_index, RTM_BF_SOLVER_CALL_STATS &stats,
    bool parallel)
{
    return RTM_PER_SCT_BINARY_SOLVER_WRAPPER(low, high, epsilon, settings, graph, node_count, host_node_id,
                                             assert_no_conflict_on_index, stats, parallel, RTM_BF_LOCAL_CACHED);
}

RTM_PER_SCT_BINARY_SOLVER_RESULT run_per_sct_binary_solver(
    const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon,
    const RTM_BINARY_SEARCH_SETTINGS &settings, const RTM_CONSTRAINT_GRAPH &graph, uint64_t node_count,
    uint64_t host_node_id, RTM_BF_CONFLICT_TEST assert_no_conflict_on_index, RTM_BF_SOLVER_CALL_STATS &stats,
    bool parallel)
{
    return RTM_PER_SCT_BINARY_SOLVER_WRAPPER(low, high, epsilon, settings, graph, node_count, host_node_id,
                                             assert_no_conflict_on_index, stats, parallel, RTM_BF_LOCAL);
}

namespace {

// Steps a round runs at most: the searches of the retime loop end after a few feasible steps in a
// row, and each run ahead holds labels and a solver's records of its own.
constexpr int MAX_STEPS_AHEAD = 4;

// The runs of the steps ahead of a multi-transfer search over the constraint graph (see
// rtm_bf_binary_solve in the header). A round starts at the step the search asks for and adds
// the steps that follow while each before it is feasible, as long as the search would go on.
class BF_STEPS_AHEAD
{
public:
    // Low, high and epsilon are kept by reference, so they must outlive this object, and each
    // round plans from the values they hold when it starts.
    BF_STEPS_AHEAD(const RTM_CONSTRAINT_GRAPH &graph, const RTM_BF_PACKED_EDGES &packed, const RTM_SLACK_VEC &low,
                   const RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon, const RTM_BINARY_SEARCH_SETTINGS &settings,
                   int width)
        : m_graph(graph), m_packed(packed), m_low(low), m_high(high), m_epsilon(epsilon), m_settings(settings),
          m_width(width), m_cancel(static_cast<size_t>(width)), m_arena(width)
    {
        // The slots get their final number here, as tasks and solvers hold on to slots and cancel
        // flags by address or index.
        m_slots.resize(static_cast<size_t>(width));
    }
    // Runs still going when the search ends are not the search's: they stop at their next check.
    // An error raised by such a run goes with it.
    ~BF_STEPS_AHEAD()
    {
        for (std::atomic<bool> &cancel : m_cancel)
            cancel.store(true, std::memory_order_relaxed);
        // The wait is needed because running tasks use the members about to be destroyed. The
        // catch keeps their errors from leaving a destructor, which would end the program.
        try {
            wait();
        } catch (...) {
        }
    }
    BF_STEPS_AHEAD(const BF_STEPS_AHEAD &) = delete;
    BF_STEPS_AHEAD &operator=(const BF_STEPS_AHEAD &) = delete;

    // Hands the search the result for its targets. If the next planned slot holds exactly these
    // targets, its run is used; otherwise a new round starts here. A wrong plan therefore costs
    // time but does not change the answer.
    bool run_step(int step, const RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution, RTM_NEGATIVE_CYCLES &cycles)
    {
        if (m_next >= m_count || !rtm_bf_same_slack_vec(m_slots[m_next].targets, targets))
            start_round(step, targets);
        const size_t k = m_next++;
        // Slot 0 ran to its end inside start_round. Later slots may still be running as tasks, so
        // their results can be read only after the wait.
        if (k > 0)
            wait();
        SLOT &slot = m_slots[k];
        // A slot is cancelled by a failure in an earlier slot or by the destructor. A failure
        // shortens the round, so a slot reached here has only feasible ones before it.
        RTM_ASSERT(!slot.solver->was_cancelled());
        // The solution is copied out rather than moved, because the slot's solver keeps a pointer
        // to it for later rounds.
        solution = *slot.solution;
        cycles = slot.cycles;
        // The report was held back during the run and is written now, so reports appear in search
        // order and just for steps the search took.
        slot.solver->last_report().write();
        if (!slot.ok)
            m_count = m_next; // the steps after a failure are not the search's
        return slot.ok;
    }

private:
    // One planned step. Solution and solver are built on first use and kept for later rounds; the
    // solution comes before the solver so that it is destroyed after it.
    struct SLOT
    {
        RTM_SLACK_VEC targets;
        std::unique_ptr<RTM_RETIMING_SOLUTION> solution;
        std::unique_ptr<RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH>> solver;
        RTM_NEGATIVE_CYCLES cycles;
        bool ok = false;
    };

    // The pivot share of a step, as the search loop moves it.
    int32_t pivot_of_step(int step) const
    {
        // Step 1 uses the start pivot and each later step adds one capped increment: with pivot 1,
        // increment 1 and maximum 3, step 2 gets 2 and step 4 gets 3.
        int32_t pivot = m_settings.m_pivot;
        for (int n = 1; n < step; ++n)
            pivot = std::min(pivot + m_settings.m_adaptive_pivot_increment, m_settings.m_adaptive_pivot_max);
        return pivot;
    }

    // The rounds' runs go to an arena of the round's width, so that only the threads they need
    // wake up for them.
    void wait()
    {
        // Waiting inside the arena lets the calling thread help with the remaining runs instead of
        // idling.
        m_arena.execute([this] { m_group.wait(); });
    }

    void start_round(int step, const RTM_SLACK_VEC &targets)
    {
        // Runs left from the round before still write to their slots, so they must end before the
        // slots get new targets.
        wait();
        // The targets of the steps that follow if each step before is feasible, by the search
        // loop's own rules: low takes the targets, then the loop's ends (converged, bounds that
        // did not move, the step limit).
        m_slots[0].targets = targets;
        m_count = 1;
        RTM_SLACK_VEC low = m_low;
        RTM_SLACK_VEC high = m_high;
        // With steps that halve the gap, low 0, high 64, epsilon below 8 and width 4, the planned
        // targets are 32, 48, 56 and 60. Fewer slots are filled when the search would end sooner.
        for (int n = step; m_count < static_cast<size_t>(m_width) && n + 1 < 1000; ++n) {
            const RTM_SLACK_VEC low_before = low;
            // Mirrors what the search loop does after a feasible step, including the clip against
            // high. The prediction works on local copies; the search's own bounds stay untouched.
            low = RTM_SLACK_VEC::min(m_slots[m_count - 1].targets, high);
            if (rtm_bf_converged(low, high, m_epsilon))
                break;
            if (rtm_bf_same_slack_vec(low, low_before)) // a feasible step leaves high as it is
                break;
            m_slots[m_count++].targets = rtm_bf_pivot_targets(low, high, pivot_of_step(n + 1), m_settings.m_pivot_denom);
        }
        m_next = 0;
        // Flags may still be set from a failure in the last round and must be cleared before any
        // run starts, or the new runs would stop at once.
        for (size_t k = 0; k < m_count; ++k)
            m_cancel[k].store(false, std::memory_order_relaxed);
        // The later slots are queued first so that they can overlap with slot 0, which runs
        // directly in this call. On return slot 0 is finished and the others may still be going.
        m_arena.execute([this] {
            for (size_t k = 1; k < m_count; ++k)
                m_group.run([this, k] { run_slot(k); });
            run_slot(0);
        });
    }

    void run_slot(size_t k)
    {
        SLOT &slot = m_slots[k];
        // Solvers are built by the run itself, so a slot that no round reaches costs nothing. No
        // two runs share a slot, hence no lock is needed.
        if (!slot.solver) {
            slot.solution = std::make_unique<RTM_RETIMING_SOLUTION>(m_graph.get_dual_graph());
            slot.solver = std::make_unique<RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH>>(m_graph, slot.solution.get());
            slot.solver->set_packed_edges(&m_packed);
            // Reports are deferred because it is not yet known whether the search will take this
            // step.
            slot.solver->set_defer_report(true);
            slot.solver->set_cancel_flag(&m_cancel[k]);
        }
        // A negative result from a cancelled run says nothing about its targets, so the condition
        // below also asks was_cancelled before it stops later runs.
        slot.ok = slot.solver->solve(slot.targets, slot.cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100,
                                     SKIP_EDGE_DEFAULT());
        // A step that fails ends the round: the runs after it are not needed.
        if (!slot.ok && !slot.solver->was_cancelled())
            for (size_t j = k + 1; j < m_count; ++j)
                m_cancel[j].store(true, std::memory_order_relaxed);
    }

    const RTM_CONSTRAINT_GRAPH &m_graph;
    const RTM_BF_PACKED_EDGES &m_packed;
    const RTM_SLACK_VEC &m_low;
    const RTM_SLACK_VEC &m_high;
    const RTM_SLACK_VEC &m_epsilon;
    const RTM_BINARY_SEARCH_SETTINGS m_settings;
    const int m_width;
    std::vector<SLOT> m_slots;
    std::vector<std::atomic<bool>> m_cancel;
    // m_count is the number of usable slots in the round and m_next the next one to hand out.
    // Equal values mean the round is used up and the next request starts a new one.
    size_t m_count = 0;
    size_t m_next = 0;
    // The arena is declared before the group, so the group is destroyed first, after the
    // destructor has waited for its tasks.
    tbb::task_arena m_arena;
    tbb::task_group m_group;
};

} // namespace

// Runs the multi-transfer search in one of three ways: step by step, with steps ahead, or both
// with a comparison. Steps ahead change when a step is computed, while the order in which the
// search takes results stays the same.
bool rtm_bf_binary_solve(const RTM_CONSTRAINT_GRAPH &graph, std::unique_ptr<RTM_RETIMING_SOLUTION> &current_solution,
                         std::unique_ptr<RTM_RETIMING_SOLUTION> &temp_solution, RTM_SLACK_VEC &low,
                         RTM_SLACK_VEC &high, const RTM_SLACK_VEC &epsilon, RTM_NEGATIVE_CYCLES &negative_cycles,
                         bool &no_possible_solution)
{
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(graph, temp_solution.get());
    // The graph stays as it is for the whole search: its steps read it packed.
    const RTM_BF_PACKED_EDGES packed(graph);
    solver.set_packed_edges(&packed);
    // "off" forces the plain search and "verify" runs both and compares; any other value uses
    // steps ahead when at least two threads are available.
    const std::string mode = cfg_get_value("rtm_bf_speculative_search");
    const bool verify = mode == "verify";
    // Verbose runs write as they go, so they run one after another.
    const size_t threads = std::min<size_t>(
        static_cast<size_t>(tbb::this_task_arena::max_concurrency()),
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    // 16 threads give a width of 4, three give 3, and one gives 1, which falls back to the plain
    // search.
    int width = static_cast<int>(std::min<size_t>(threads, MAX_STEPS_AHEAD));
    // Verify takes the full width even on one thread, so the steps ahead are exercised there too.
    // Verbose output still wins, and then no comparison is made.
    if (verify)
        width = MAX_STEPS_AHEAD;
    if (mode == "off" || rtm_bf_solver_verbose() || width < 2)
        return rtm_bf_multi_ct_driver(solver, graph, current_solution, temp_solution, low, high, epsilon,
                                      negative_cycles, no_possible_solution, nullptr, SKIP_EDGE_DEFAULT());

    // The search one step after another, on copies, to check the steps ahead against.
    struct PLAIN
    {
        bool ok = false, no_possible = false;
        RTM_SLACK_VEC low, high;
        RTM_NEGATIVE_CYCLES cycles;
        std::unique_ptr<RTM_RETIMING_SOLUTION> current, temp;
    } plain;
    // The reference search runs first and on copies, because the main search changes the bounds
    // and both solutions in place.
    if (verify) {
        plain.low = low;
        plain.high = high;
        plain.current = std::make_unique<RTM_RETIMING_SOLUTION>(*current_solution);
        plain.temp = std::make_unique<RTM_RETIMING_SOLUTION>(*temp_solution);
        RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> plain_solver(graph, plain.temp.get());
        plain_solver.set_packed_edges(&packed);
        // Keeps the reference run from writing its reports during the solve, so that they do not
        // mix with those of the main search.
        plain_solver.set_defer_report(true);
        plain.ok = rtm_bf_multi_ct_driver(plain_solver, graph, plain.current, plain.temp, plain.low, plain.high,
                                          epsilon, plain.cycles, plain.no_possible, nullptr, SKIP_EDGE_DEFAULT());
    }
    // The same settings go to the planner and to the driver, so the predicted pivots match those
    // the search uses. A mismatch would make planned targets useless and start a round at each
    // step.
    const RTM_BINARY_SEARCH_SETTINGS settings;
    // Created after the reference run and destroyed on return, when runs the search did not use
    // are cancelled and waited for.
    BF_STEPS_AHEAD ahead(graph, packed, low, high, epsilon, settings, width);
    const RTM_BF_STEP_RUNNER runner = [&](int step, const RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution,
                                          RTM_NEGATIVE_CYCLES &cycles) {
        return ahead.run_step(step, targets, solution, cycles);
    };
    const bool ok = rtm_bf_multi_ct_driver(solver, graph, current_solution, temp_solution, low, high, epsilon,
                                           negative_cycles, no_possible_solution, &settings, SKIP_EDGE_DEFAULT(), runner);
    // The comparison is exact: outcome flags, stored form of both bounds, negative cycles, and the
    // values of both solutions, the temporary one included.
    if (verify &&
        (ok != plain.ok || no_possible_solution != plain.no_possible || !rtm_bf_same_slack_vec(low, plain.low) ||
         !rtm_bf_same_slack_vec(high, plain.high) || negative_cycles != plain.cycles ||
         current_solution->m_r != plain.current->m_r || temp_solution->m_r != plain.temp->m_r))
        RTM_INTERNAL_ERROR("The Bellman-Ford search with steps ahead differs from the search step by step: low %s "
                           "against %s, high %s against %s",
                           low.to_string().c_str(), plain.low.to_string().c_str(), high.to_string().c_str(),
                           plain.high.to_string().c_str());
    return ok;
}
