// The flow-retimer orchestration (see rtm_flow_retimer_orchestration.h): the global solve, the
// parallel per-unit solves with their merge, the choice of the hardest unit whose solver is kept,
// and the max-flow alternative.
#include "flow_retimers/rtm_flow_retimer_orchestration.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/support/msg/msg_debug.h"
#include "rtm/lemon/network_simplex.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_instruction_counter.h"
#include "core/rtm_run_record.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_max_flow_retimer.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_regions.h"
#include "graphs/rtm_dual_graph.h"
#include "solver/rtm_retiming_solution.h"

namespace {

// Runs the min-cost flow retimer on the whole constraint graph or on units solved in parallel, and
// replaces the caller's solution with the result. run_flow_retimer saves the incoming Bellman-Ford
// solution; parallel_solve then queues the units, TBB tasks solve them on private copies, and each
// unit's nodes are merged into one solution under merge_lock. Outside an early run, a solve that
// aborts is repeated with cost scaling from the saved solution. At the end both solutions are
// counted and priced, and the comparison goes into a process-wide record. The max-flow retimer is
// a separate entry that shares none of these steps.
RTM_RUN_RECORD<RTM_FLOW_RETIMER_REGISTERS> s_registers;

// Registers of the dual graph after retiming by cumulative + solution.
int64_t dual_graph_registers(const RTM_DUAL_GRAPH &g, const RTM_RETIMING_SOLUTION &cumulative,
                             const RTM_RETIMING_SOLUTION &solution)
{
    int64_t total = 0;
    for (const RDG_EDGE &e : g.get_edges()) {
        const size_t u = static_cast<size_t>(e.get_src_node_id()), v = static_cast<size_t>(e.get_dst_node_id());
        // An edge holds its own registers plus the moves of its source minus the moves of its
        // destination, each the sum of both solutions. Example: 2 registers, cumulative 1 and
        // solution 0 at the source, cumulative 0 and solution 3 at the destination give 2 + 1 + 0
        // - 0 - 3 = 0. The cast makes the whole sum 64 bits wide.
        total += e.get_reg_count() + static_cast<int64_t>(cumulative[u]) + solution[u] - cumulative[v] - solution[v];
    }
    return total;
}

// A single reading means nothing by itself; callers subtract an earlier reading from a later one.
uint64_t orchestration_instruction_count() { return RTM_INSTRUCTION_COUNTER().read(); }

// The order of the tests matters: the message system is asked about levels only once it is known
// to be initialized.
bool debug_level2() { return msg_initialized() && MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }

bool flow_verbose() { return RTM_CFG::RTM_FLOW_VERBOSE && debug_level2(); }

// One unit of work: a super clock transfer, or one partition of it (the pair is carried, so the
// super clock transfer of a partition never depends on how partition ids are numbered).
struct UNIT
{
    // A partition id when is_partition is set, otherwise the same value as sct. The whole-graph
    // evaluations put ALL_CLOCK_TRANSFERS in both.
    int32_t id;
    int32_t sct;
    bool is_partition;
};

// Hold constraints the solution makes negative (live edges in id order).
uint32_t default_hold_violations(const RTM_CONSTRAINT_GRAPH &cg, const RTM_RETIMING_SOLUTION &solution)
{
    uint32_t count = 0;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        // An id can have no edge behind it, so the null test comes before any use of e.
        if (e == nullptr || e->get_type() == RBF_EDGE::DISABLED || !e->is_hold())
            continue;
        // Only the given solution enters here; the cumulative moves are not added as they are in
        // dual_graph_registers. Example: weight 1 with 0 moves at the source and 2 at the
        // destination gives -1 and counts, while a result of 0 does not.
        const int64_t w = e->get_weight() + static_cast<int64_t>(solution[e->get_src_node_id()]) -
                          solution[e->get_dst_node_id()];
        if (w < 0)
            ++count;
    }
    return count;
}

// Returns a reference to a list owned by the graph or the regions, so neither may change its lists
// while a unit is being solved. regions may be null for a unit that is not a partition.
const std::vector<int32_t> &unit_nodes(const RTM_CONSTRAINT_GRAPH &cg, const RTM_RETIMING_REGIONS *regions,
                                       const UNIT &u)
{
    if (u.is_partition)
        return regions->get_rdg_nodes_of_partition(u.id);
    return cg.get_rdg_nodes_of_super_ct(u.sct);
}

// Whether a unit's retimer may hand its network-simplex solver to the flow state.
bool qualifies_for_solver(const RTM_FLOW_STATE &fs)
{
    // The choice closes with the first completed parallel run, so later runs cannot replace the
    // kept solver.
    if (fs.flow_retiming_completed_once())
        return false;
    if (fs.m_is_in_early_rtm)
        return !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT && RTM_CFG::RTM_EARLY_RETIMER_SAVE_STATE &&
               RTM_CFG::RTM_EARLY_RETIMER_SAVE_SOLVER && RTM_CFG::RTM_EARLY_RETIMER_NETWORK_SIMPLEX;
    // Only a network simplex can be kept, so the main retime asks for that solver and for no
    // fallback to cost scaling.
    return !fs.m_cost_scaling_fallback &&
           RTM_CFG::RTM_FLOW_RETIMER_SOLVER == static_cast<int>(MCF_SOLVER::NETWORK_SIMPLEX) &&
           RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING;
}

// Everything one parallel run shares between its tasks.
struct PARALLEL_RUN
{
    // The references are not owned: the objects behind them must outlive the run, and the input
    // solutions must not change while tasks read them.
    RTM_FLOW_STATE &fs;
    RTM_FLOW_RETIMER_CONTEXT &ctx;
    const RTM_CONSTRAINT_GRAPH &cg;
    const RTM_RETIMING_SOLUTION &cumulative;
    const RTM_RETIMING_SOLUTION &input;    // the solution after the Bellman-Ford moves were set aside
    const RTM_RETIMING_SOLUTION &saved_bf; // the Bellman-Ford solution
    const RTM_SLACK_VEC &targets;
    const ZTL_BOOL_VECTOR &setup_set;
    bool use_cost_scaling;
    // True until the whole-graph evaluation in P1 sets it, which happens before the first task
    // starts. All units then use the same choice.
    bool small_retiming;

    // Guards the mutable members below and also the fields of the flow state that tasks write: the
    // hold totals and the kept solver with its data.
    std::mutex merge_lock;
    // One lock for the first attempts of all units, handed to their retimers; a second attempt
    // gets none.
    std::mutex constraint_lock;
    uint32_t worker_counter = 0;
    std::deque<UNIT> work;
    // A pool of running totals, not one entry per task: a task takes an entry out and puts it back
    // with its own share added. Example: three tasks of 2, 3 and 4 run one after another leave the
    // single entry 9; two tasks at the same time leave two entries.
    std::vector<uint64_t> per_thread_instructions;
    std::vector<double> per_thread_wc_time;
    // Tasks only ever combine their result into this with "and", so it can go from true to false
    // but never back.
    bool all_success = true;
    RTM_RETIMING_SOLUTION merged;
    uint32_t best_pivots = 0;
    // Starts at the largest 32-bit value so that a unit with 0 pivots still wins the tie against
    // the initial best_pivots of 0.
    int32_t hardest_unit = 2147483647;

    PARALLEL_RUN(RTM_FLOW_STATE &f, RTM_FLOW_RETIMER_CONTEXT &c, const RTM_CONSTRAINT_GRAPH &g,
                 const RTM_RETIMING_SOLUTION &cum, const RTM_RETIMING_SOLUTION &in, const RTM_RETIMING_SOLUTION &bf,
                 const RTM_SLACK_VEC &t, const ZTL_BOOL_VECTOR &s, bool cs)
        : fs(f), ctx(c), cg(g), cumulative(cum), input(in), saved_bf(bf), targets(t), setup_set(s),
          use_cost_scaling(cs), small_retiming(true), merged(g.get_dual_graph())
    {
    }

    // The retimer works on the solution passed in, not on a copy, so that object must live as long
    // as the retimer.
    std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> make_retimer(RTM_RETIMING_SOLUTION &solution, const UNIT &u,
                                                            uint64_t *counter, bool use_cs, bool early_placement,
                                                            std::mutex *lock)
    {
        return std::make_unique<RTM_MIN_COST_FLOW_RETIMER>(
            solution, cumulative, targets, setup_set, cg, ctx.domain_mgr, fs.m_minimize_register_area,
            ctx.minimize_hold_cost, ctx.minimize_setup_cost, u.id, counter, fs, use_cs, small_retiming, u.is_partition,
            ctx.iteration, early_placement, lock, ctx.regions);
    }

    void run_unit(const UNIT &u, uint32_t worker, uint64_t *counter)
    {
        const std::vector<int32_t> &nodes = unit_nodes(cg, ctx.regions, u);
        if (flow_verbose())
            rtm_dbg_print(u.is_partition ? "Starting parallel flow retimer on connected_component %u (size %lu) (worker %u)"
                                         : "Starting parallel flow retimer on super-ct %u (size %lu) (worker %u)",
                          static_cast<unsigned>(u.id), static_cast<unsigned long>(nodes.size()), worker);
        // A private copy lets units run at the same time without seeing each other's moves. Only
        // the nodes of this unit are taken from it in the merge.
        RTM_RETIMING_SOLUTION unit_solution(input);
        const bool early_placement = fs.m_is_in_early_rtm && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT &&
                                     !RTM_CFG::RTM_EARLY_RETIMER_USE_TIMING_ANALYSIS;
        std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> retimer =
            make_retimer(unit_solution, u, counter, use_cost_scaling, early_placement, &constraint_lock);
        const bool ok = retimer->retime();
        {
            // The lock is confined to this block, so a long second attempt does not hold up the
            // other tasks.
            std::lock_guard<std::mutex> lock(merge_lock);
            all_success = all_success && ok;
        }
        int64_t hold_total;
        // An early run does not repeat an aborted unit; it takes the hold total of the first
        // attempt.
        if (!fs.m_is_in_early_rtm && retimer->aborted()) {
            // The network simplex gave up: the unit again with cost scaling, from the Bellman-Ford
            // solution.
            unit_solution.copy_from(saved_bf);
            std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> second =
                make_retimer(unit_solution, u, counter, true, false, nullptr);
            const bool ok2 = second->retime();
            hold_total = second->get_hold_violation_total();
            // Released at the end of this branch, which is necessary because the next block locks
            // the same non-recursive mutex again.
            std::lock_guard<std::mutex> lock(merge_lock);
            all_success = all_success && ok2;
        } else {
            hold_total = retimer->get_hold_violation_total();
        }
        {
            std::lock_guard<std::mutex> lock(merge_lock);
            // The partitions of one super clock transfer add up to its total.
            std::vector<int32_t> &totals = fs.m_sct_hold_violation_totals;
            const size_t s = static_cast<size_t>(u.sct);
            if (totals.size() <= s)
                totals.resize(s + 1, 0);
            const int32_t value = static_cast<int32_t>(hold_total);
            // Example: partitions with totals 2 and 3 give 5, because P3 set the entry to 0. A
            // whole super clock transfer has no such reset and overwrites the value of the
            // previous run.
            totals[s] = u.is_partition ? totals[s] + value : value;
            // The unit's nodes into the merged solution.
            for (int32_t n : nodes) {
                const size_t rdg_node_id = static_cast<size_t>(n);
                // A node belongs to one unit only. A nonzero value here means that another unit
                // has already written its moves, which this one would overwrite.
                RTM_CHECK_TEXT(merged.m_r[rdg_node_id] == 0, "m_r[rdg_node_id] == 0");
                merged.m_r[rdg_node_id] = unit_solution.m_r[rdg_node_id];
            }
        }
        if (flow_verbose())
            rtm_dbg_print("Done parallel flow retimer on super-ct %d (worker %u)", u.id, worker);
        // The hardest unit keeps its solver for later iterations.
        if (qualifies_for_solver(fs)) {
            std::lock_guard<std::mutex> lock(merge_lock);
            const uint32_t pivots = static_cast<uint32_t>(retimer->get_num_pivots());
            // The lower id wins a tie, so the choice does not depend on which task ends first.
            // Example: units 7 and 3 with 40 pivots each leave unit 3 as the hardest in either
            // order.
            if (pivots > best_pivots || (pivots == best_pivots && u.id < hardest_unit)) {
                best_pivots = pivots;
                hardest_unit = u.id;
                // For a partition this is the partition id, not the id of its super clock
                // transfer.
                fs.m_hardest_sct = u.id;
                // Ownership of the solver passes from the retimer to the flow state here. The
                // remaining assignments describe this same solver, so they stay under the same
                // lock.
                fs.keep_incremental_solver(retimer->release_incremental_solver());
                fs.m_incremental_cumulative_moves = retimer->moves_priced_cumulatively();
                // The kept solver is continued only once it has been rebuilt with its constraint
                // arcs recorded; its reference solution is the cumulative solution it was built on.
                fs.clear_tracked_constraints();
                fs.m_incremental_solution = cumulative;
            }
        }
    }

    void task(const tbb::blocked_range<size_t> &range)
    {
        GEN_STOPWATCH sw;
        const uint64_t start = orchestration_instruction_count();
        uint32_t worker;
        uint64_t base_instructions = 0;
        double base_wc = 0.0;
        {
            std::lock_guard<std::mutex> lock(merge_lock);
            // Numbers the tasks, not the threads: each range that TBB hands out gets a new number.
            worker = worker_counter++;
            if (!per_thread_instructions.empty()) {
                base_instructions = per_thread_instructions.back();
                per_thread_instructions.pop_back();
                // The two vectors are pushed and popped together, so an entry in one implies an
                // entry in the other.
                RTM_CHECK_TEXT(!per_thread_wc_time.empty(), "!per_thread_wc_time.empty()");
                base_wc = per_thread_wc_time.back();
                per_thread_wc_time.pop_back();
            }
        }
        // Collects what the retimers report through their counter pointer; it is added to the
        // difference of this thread's own readings.
        uint64_t counter = 0;
        for (size_t i = range.begin(); i != range.end(); ++i) {
            UNIT u;
            {
                std::lock_guard<std::mutex> lock(merge_lock);
                RTM_CHECK_TEXT(!work.empty(), "!work.empty()");
                // The range only says how many units to take; the queue decides which. There are
                // as many indices as queued units, so the queue cannot run empty early, and the
                // largest unit left starts next however TBB hands out the ranges.
                u = work.back();
                work.pop_back();
            }
            run_unit(u, worker, &counter);
        }
        const uint64_t this_instructions = orchestration_instruction_count() - start + counter;
        const double this_wc = sw.seconds();
        {
            std::lock_guard<std::mutex> lock(merge_lock);
            // Returned to the pool for the next task to continue from.
            per_thread_instructions.push_back(base_instructions + this_instructions);
            per_thread_wc_time.push_back(base_wc + this_wc);
        }
        if (flow_verbose()) {
            rtm_dbg_print("Done current work (worker %u), instr base %.2f, this %.2f, total %.2f", worker,
                          static_cast<double>(base_instructions) / 1e9, static_cast<double>(this_instructions) / 1e9,
                          static_cast<double>(base_instructions + this_instructions) / 1e9);
            rtm_dbg_print("Done current work (worked %u), wc base %.2f, this %.2f, total %.2f", worker, base_wc, this_wc,
                          base_wc + this_wc);
        }
    }
};

// The parallel solve (steps P1 to P10); false when a unit failed.
bool parallel_solve(PARALLEL_RUN &run, int64_t &merged_total_cost)
{
    RTM_FLOW_STATE &fs = run.fs;
    RTM_FLOW_RETIMER_CONTEXT &ctx = run.ctx;
    const RTM_CONSTRAINT_GRAPH &cg = run.cg;

    // P1. The small-cost decision over the whole graph.
    rtm_dbg_print("%s", "Running parallel per-sct min-cost solver");
    {
        // The evaluation gets a copy, so the input that the units start from stays as it is.
        RTM_RETIMING_SOLUTION copy(run.input);
        const UNIT whole{RBF_EDGE::ALL_CLOCK_TRANSFERS, RBF_EDGE::ALL_CLOCK_TRANSFERS, false};
        uint64_t counter = 0;
        std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> r =
            run.make_retimer(copy, whole, &counter, run.use_cost_scaling, false, nullptr);
        // Replaces the iteration that make_retimer took from ctx.iteration, since this object
        // speaks for the whole graph.
        r->m_iteration = ctx.global_iteration;
        r->report_costs("before flow retiming");
        // Asked after report_costs has worked on the whole graph, so the answer does not depend on
        // the size of a single unit.
        run.small_retiming = r->use_small_costs();
        ctx.instruction_counter += counter;
    }

    // P2.
    if (ctx.regions != nullptr)
        ctx.regions->clear_component_maps();

    // P3. The work, smallest super clock transfer first (taken from the back: largest first).
    const std::vector<uint64_t> &sorted = cg.get_super_cts_sorted_by_size();
    const bool part_verbose = RTM_CFG::RTM_RDG_PARTITION_EXTRA_VERBOSE && debug_level2();
    // Walking backwards and later taking from the back restores the sorted order: 5, 2, 9 is
    // pushed as 9, 2, 5 and taken as 5, 2, 9. Starting with the largest keeps a long unit from
    // being left to run alone at the end.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const int32_t sct = static_cast<int32_t>(*it);
        if (RTM_CFG::RTM_SKIP_NON_DIRTY_SUPER_CT) {
            RTM_CHECK_TEXT(static_cast<uint32_t>(sct) < cg.get_num_superct(), "super_ct < m_num_superct");
            // A skipped super clock transfer gets no unit: its nodes keep 0 moves in the merged
            // solution and its hold total stays as the previous run left it.
            if (!cg.is_super_ct_dirty(sct)) {
                if (flow_verbose())
                    rtm_dbg_print("No changes on sct %u -- skipping flow retimer", static_cast<unsigned>(sct));
                continue;
            }
            if (flow_verbose())
                rtm_dbg_print("Still working on sct %u", static_cast<unsigned>(sct));
        }
        if (ctx.regions != nullptr && ctx.regions->use_connected_components(sct)) {
            // The regions are identified, then balanced, and only then listed. All of this
            // finishes before the tasks start, because they read the node lists without a lock.
            ctx.regions->identify_disjoint_retiming_regions_with_constraints(sct);
            ctx.regions->balance_retiming_regions(sct);
            for (int32_t pid : ctx.regions->get_connected_components(sct)) {
                if (part_verbose)
                    rtm_dbg_print("Pushing cc %d", pid);
                run.work.push_back({pid, sct, true});
            }
            // Its partitions add their totals up from zero.
            std::vector<int32_t> &totals = fs.m_sct_hold_violation_totals;
            if (totals.size() <= static_cast<size_t>(sct))
                totals.resize(static_cast<size_t>(sct) + 1, 0);
            totals[static_cast<size_t>(sct)] = 0;
        } else {
            if (part_verbose)
                rtm_dbg_print("Pushing sct %d", sct);
            run.work.push_back({sct, sct, false});
        }
    }

    // P4.
    RTM_FLOW_STATE::set_multi_threaded(true);
    // Grain size 1 with the simple partitioner splits the range down to single indices, so each
    // task solves one unit.
    const size_t n = run.work.size();
    if (n > 0)
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1),
                          [&run](const tbb::blocked_range<size_t> &range) { run.task(range); },
                          tbb::simple_partitioner());
    // Switched off before the success test, so the early return leaves the flow state in
    // single-threaded mode too.
    RTM_FLOW_STATE::set_multi_threaded(false);

    // P5.
    if (!run.all_success)
        return false;

    // P6. The hardest unit is chosen in the first parallel run.
    if ((RTM_CFG::RTM_EARLY_RETIMER_SAVE_SOLVER || RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING) &&
        !fs.m_flow_retiming_completed_once) {
        // The id printed is still 2147483647 when no unit qualified to keep its solver.
        rtm_dbg_print("Found sct %d as the hardest sct", run.hardest_unit);
        // From now on qualifies_for_solver answers false and the kept solver stays.
        fs.m_flow_retiming_completed_once = true;
    }

    // P7, P8.
    rtm_dbg_print("%s", "Thread times");
    uint64_t max_instructions = 0;
    for (uint64_t v : run.per_thread_instructions) {
        rtm_dbg_print("%s giga-instr", rtm_giga_instr_text(v).c_str());
        // The largest total stands for the cost of the parallel part, since the workers ran side
        // by side: totals of 9 and 6 count as 9, not 15.
        max_instructions = std::max(max_instructions, v);
    }
    rtm_dbg_print("%s", "Thread WC times");
    double max_wc = 0.0;
    for (double v : run.per_thread_wc_time) {
        rtm_dbg_print("%.2f wc", v);
        max_wc = std::max(max_wc, v);
    }
    ctx.instruction_counter += max_instructions;

    // P9.
    ctx.last_hold_violation_count = ctx.count_hold_violations ? ctx.count_hold_violations(run.merged)
                                                              : default_hold_violations(cg, run.merged);

    // P10.
    {
        const UNIT whole{RBF_EDGE::ALL_CLOCK_TRANSFERS, RBF_EDGE::ALL_CLOCK_TRANSFERS, false};
        uint64_t counter = 0;
        std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> r =
            run.make_retimer(run.merged, whole, &counter, run.use_cost_scaling, false, nullptr);
        // Set as in P1, so the reports before and after the flow carry the same global iteration.
        // Nothing is solved here; the merged solution is only priced.
        r->m_iteration = ctx.global_iteration;
        r->report_costs("after flow retiming");
        // The checking global solve is compared with this total.
        merged_total_cost = r->get_total_cost();
    }
    rtm_dbg_print("Done parallel flow retimer; %s giga-instr, %.2f wc", rtm_giga_instr_text(max_instructions).c_str(),
                  max_wc);
    return true;
}

} // namespace

// On entry the solution holds the Bellman-Ford moves, on a true result the moves of the flow, both
// relative to the cumulative solution in fs. The only false comes from a failed parallel solve.
bool run_flow_retimer(RTM_FLOW_STATE &fs, RTM_FLOW_RETIMER_CONTEXT &ctx, RTM_RETIMING_SOLUTION &solution,
                      const RTM_SLACK_VEC &targets)
{
    // 1.
    const ZTL_BOOL_VECTOR setup_set = ctx.setup_minimization_set ? ctx.setup_minimization_set(targets) : ZTL_BOOL_VECTOR();
    GEN_PROFILER profiler("RTM", "run_flow_retimer");
    GEN_STOPWATCH sw(nullptr, GEN_STOPWATCH_WALL | GEN_STOPWATCH_CPU);
    const uint64_t start = orchestration_instruction_count();

    // 2.
    RTM_ASSERT(fs.m_dual_graph != nullptr && fs.m_constraint_graph != nullptr);
    const RTM_DUAL_GRAPH &dual_graph = *fs.m_dual_graph;
    RTM_CHECK_TEXT(dual_graph.has_host_node(), "m_host_node_id != RDG_INVALID_NODE_ID");
    const RTM_CONSTRAINT_GRAPH &cg = *fs.m_constraint_graph;
    RTM_ASSERT(fs.m_cumulative_solution != nullptr);
    const RTM_RETIMING_SOLUTION &cumulative = *fs.m_cumulative_solution;

    // 3. The Bellman-Ford solution is always kept: a unit whose network simplex gives up starts
    // over from it.
    const bool use_cost_scaling = fs.use_cost_scaling_solver();
    // Must be taken before the clear below. The fallback solves and the cost comparison at the end
    // both need the original moves.
    const RTM_RETIMING_SOLUTION saved_bf(solution);
    const int64_t bf_registers = dual_graph_registers(dual_graph, cumulative, solution);
    // Applies to the network simplex only; cost scaling starts from the Bellman-Ford moves in
    // every case.
    if (!use_cost_scaling && RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_DISCARD_BF)
        solution.clear();

    // 4, 5.
    const bool parallel = RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT;
    // Outlives the parallel solve because the checking solve reads its small_retiming and step 7
    // copies its merged solution.
    std::unique_ptr<PARALLEL_RUN> run;
    int64_t merged_total_cost = 0;
    if (parallel) {
        // The run refers to solution as its input, so solution must not be written until the units
        // are done. The merged result is copied back in step 7.
        run = std::make_unique<PARALLEL_RUN>(fs, ctx, cg, cumulative, solution, saved_bf, targets, setup_set,
                                             use_cost_scaling);
        // On failure nothing is merged back, so the caller must not use solution as a result.
        if (!parallel_solve(*run, merged_total_cost))
            return false;
    }

    // 6. The global solve (after the parallel one only as a check, on a copy of the input).
    if (!parallel || RTM_CFG::RTM_VERIFY_FLOW_RETIMER_PARALLEL_PER_SUPER_CT) {
        rtm_dbg_print("%s", "Running regular global min-cost flow solver");
        RTM_RETIMING_SOLUTION check_copy(solution);
        // Without a parallel run the solver writes straight into the caller's solution.
        RTM_RETIMING_SOLUTION &global_solution = parallel ? check_copy : solution;
        // The global solve has a lock of its own (the early retimer's LUT-depth constraints need one).
        std::mutex global_lock;
        auto make_global = [&](bool cost_scaling, std::mutex *lock) {
            // Takes over the parallel run's small_retiming choice when there is one, so that the
            // two total costs compare like with like.
            return std::make_unique<RTM_MIN_COST_FLOW_RETIMER>(
                global_solution, cumulative, targets, setup_set, cg, ctx.domain_mgr, fs.m_minimize_register_area,
                ctx.minimize_hold_cost, ctx.minimize_setup_cost, RBF_EDGE::ALL_CLOCK_TRANSFERS, &ctx.instruction_counter,
                fs, cost_scaling, run ? run->small_retiming : true, false, ctx.global_iteration, false, lock,
                ctx.regions);
        };
        std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> retimer = make_global(use_cost_scaling, &global_lock);
        retimer->retime();
        if (!fs.m_is_in_early_rtm && retimer->aborted()) {
            // The network simplex gave up and left the solution as the flow found it (without the
            // Bellman-Ford moves when they were set aside): solve again with cost scaling from the
            // Bellman-Ford solution, as a unit of the parallel solve does.
            rtm_dbg_print("%s", "Global min-cost flow solver gave up; solving again with cost scaling");
            global_solution.copy_from(saved_bf);
            // The second retimer refers to the same global_solution, which is why the moves were
            // restored first.
            retimer = make_global(true, nullptr);
            retimer->retime();
        }
        const int64_t total_cost = retimer->get_total_cost();
        // After a parallel run the count from P9 stands, and the checking solve must not replace
        // it.
        if (!parallel)
            ctx.last_hold_violation_count = retimer->get_hold_violation_total();
        rtm_dbg_print("Done running global min-cost solver: %ld, total cost %ld",
                      static_cast<long>(retimer->get_hold_violation_total()), static_cast<long>(total_cost));
        if (parallel) {
            const int64_t new_total_cost = merged_total_cost;
            // Both options are on whenever this point is reached, so the check comes down to equal
            // total costs. The two solutions may still differ node by node, since several
            // solutions can share the lowest cost.
            RTM_CHECK_TEXT(!RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT ||
                               !RTM_CFG::RTM_VERIFY_FLOW_RETIMER_PARALLEL_PER_SUPER_CT || (total_cost == new_total_cost),
                           "!RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT || "
                           "!RTM_CFG::RTM_VERIFY_FLOW_RETIMER_PARALLEL_PER_SUPER_CT || (total_cost == new_total_cost)");
        }
    }

    // 7. The merged solution (its hold count was taken in P9).
    if (parallel) {
        // Only the host node and the moves are taken over.
        solution.set_host_node_id(run->merged.get_host_node_id());
        solution.m_r = run->merged.m_r;
    }

    // 8.
    if (ctx.minimize_hold_cost && !ctx.hold_cost_minimized) {
        rtm_dbg_print("%s", "Minimized hold for the first time in flow retimer");
        // Set once and not cleared in this function, so the message appears once per context.
        ctx.hold_cost_minimized = true;
    }
    if (ctx.minimize_setup_cost && !ctx.setup_cost_minimized) {
        rtm_dbg_print("%s", "Minimized setup for the first time in flow retimer");
        ctx.setup_cost_minimized = true;
    }

    // Taken after step 7, so it counts the merged solution when there was a parallel run.
    const int64_t flow_registers = dual_graph_registers(dual_graph, cumulative, solution);
    rtm_dbg_print("Flow retimer registers: %ld (Bellman-Ford solution alone: %ld)", static_cast<long>(flow_registers),
                  static_cast<long>(bf_registers));
    // Both solutions under the flow's own cost model (a whole-graph evaluation, as the reports
    // "before" and "after flow retiming"): the flow's solution never costs more than the
    // Bellman-Ford solution it may replace.
    auto whole_graph_cost = [&](const RTM_RETIMING_SOLUTION &s, const char *label) {
        RTM_RETIMING_SOLUTION copy(s);
        uint64_t counter = 0;
        // This retimer is built to evaluate and never solves. Both calls pass the same arguments
        // apart from the solution, so their totals can be compared.
        RTM_MIN_COST_FLOW_RETIMER r(copy, cumulative, targets, setup_set, cg, ctx.domain_mgr,
                                    fs.m_minimize_register_area, ctx.minimize_hold_cost, ctx.minimize_setup_cost,
                                    RBF_EDGE::ALL_CLOCK_TRANSFERS, &counter, fs, use_cost_scaling, true, false,
                                    ctx.global_iteration, false, nullptr, ctx.regions);
        // Costs must be computed before the total is read. The report is chosen only when debug
        // output is on.
        if (debug_level2())
            r.report_costs(label);
        else
            r.compute_costs();
        return r.get_total_cost();
    };
    const int64_t bf_cost = whole_graph_cost(saved_bf, "Bellman-Ford solution");
    const int64_t flow_cost = whole_graph_cost(solution, "flow solution");
    rtm_dbg_print("Flow retimer cost: %ld (Bellman-Ford solution alone: %ld)", static_cast<long>(flow_cost),
                  static_cast<long>(bf_cost));
    s_registers.update([&](RTM_FLOW_RETIMER_REGISTERS &r) {
        ++r.calls;
        // Counted apart from the cost because more registers need not mean a worse result: the
        // flow minimizes cost, and 104 registers against 100 can still be cheaper.
        if (flow_registers > bf_registers)
            ++r.calls_above_bellman_ford;
        if (flow_cost > bf_cost)
            ++r.calls_costlier_than_bellman_ford;
        // These two values describe the latest call, while the counters above add up until they
        // are cleared. A call that returned false earlier is not recorded.
        r.bellman_ford = bf_registers;
        r.flow = flow_registers;
    });

    // 9.
    rtm_dbg_print("run_flow_retimer elapsed time: cpu=%.2f wc=%.2f giga-instr=%s", sw.lap_seconds(GEN_STOPWATCH_CPU),
                  sw.lap_seconds(GEN_STOPWATCH_WALL),
                  rtm_giga_instr_text(orchestration_instruction_count() - start).c_str());
    return true;
}

RTM_FLOW_RETIMER_REGISTERS rtm_flow_retimer_registers() { return s_registers.get(); }

void rtm_flow_retimer_clear_registers() { s_registers.clear(); }

// Works directly on the caller's solution, keeps no copy to fall back on and returns no status.
// The constraint graph and the cumulative solution must exist before the call.
void run_max_flow_retimer(RTM_FLOW_STATE &fs, RTM_RETIMING_SOLUTION &solution, const RTM_SLACK_VEC &targets)
{
    GEN_PROFILER profiler("RTM", "run_max_flow_retimer");
    RTM_ASSERT(fs.m_constraint_graph != nullptr && fs.m_cumulative_solution != nullptr);
    RTM_MAX_FLOW_RETIMER retimer(solution, *fs.m_cumulative_solution, *fs.m_constraint_graph,
                                 fs.m_minimize_register_area);
    retimer.run(targets);
}
