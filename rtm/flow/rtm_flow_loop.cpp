// The default retiming mode and its outer loop: per super clock transfer a lower and an upper
// bound of the worst-case slack to reach; each iteration searches slack targets between them
// with Bellman-Ford, lets the flow retimer improve the solution, resolves it into register moves
// (retrying while resolution asks for it), converts the touched slots in the host's timing
// netlist, analyses timing again and narrows the bounds. The loop ends when the search reached
// its limit and the netlist is legal and its costs are minimised, on an error, on a debugging
// stop, or after RTM_MAX_NON_FFC_ITERATIONS iterations.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/support/gen/mem_info.h"
#include "host/support/msg/msg_post.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "config/rtm_cfg_switches.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "core/rtm_msg.h"
#include "device/rtm_dygr.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_time_budget.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_regions.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "host/store/rdb/rdb_object.h"
#include "reports/rtm_report.h"
#include "solver/rtm_bf_binary_solver.h"
#include "solver/rtm_bf_solver.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_timing_analysis.h"

namespace {

const char *const s_solution_file = "solution";

// An attempt count that no resolution can need; the retime-plus-resolution loop ends as "no
// solution" after it.
constexpr int s_max_resolution_attempts = 1000;

void post(MSG_POST *msg)
{
    std::unique_ptr<MSG_POST> owned(msg);
    owned->post();
}

// True when a run that started at `start` ends at `end` worse for some enabled clock transfer and
// better for none.
bool ends_worse(const RTM_SLACK_VEC &start, const RTM_SLACK_VEC &end)
{
    if (start.size() != end.size())
        return false;
    bool worse = false;
    for (uint32_t i = 0; i < start.size(); ++i) {
        if (!start.is_ct_enabled(i) || !end.is_ct_enabled(i))
            continue;
        if (end[i] > start[i])
            return false;
        worse = worse || end[i] < start[i];
    }
    return worse;
}

// True when `a` is better than `b` for some enabled clock transfer and worse for none.
bool better_slack(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    if (a.size() != b.size())
        return false;
    bool better = false;
    for (uint32_t i = 0; i < a.size(); ++i) {
        if (!a.is_ct_enabled(i) || !b.is_ct_enabled(i))
            continue;
        if (a[i] < b[i])
            return false;
        better = better || a[i] > b[i];
    }
    return better;
}

bool ini_rtm_bf_cache_skip_edge()
{
    static const bool s_value = cfg_is_on("rtm_bf_cache_skip_edge", true);
    return s_value;
}

bool ini_rtm_ie_if_no_moves()
{
    static const bool s_value = cfg_is_on("rtm_ie_if_no_moves", false);
    return s_value;
}

// A stopwatch of wall-clock and CPU time.
struct RUN_TIMER
{
    GEN_STOPWATCH m_watch{"rtm", GEN_STOPWATCH_ALL};
    double wall() const { return m_watch.lap_seconds(GEN_STOPWATCH_WALL); }
    double cpu() const { return m_watch.lap_seconds(GEN_STOPWATCH_CPU); }
};

// Element-wise helpers over the enabled transfers (the library's builders require equal enabled
// bits of both operands; the bounds of the loop always share them).
RTM_SLACK_VEC vec_max(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b) { return RTM_SLACK_VEC::max(a, b); }
RTM_SLACK_VEC vec_min(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b) { return RTM_SLACK_VEC::min(a, b); }

// The progress line of a retiming iteration: per enabled super clock transfer (named by its clock
// transfers) the worst-case slack the iteration reached and the frequency it allows; and, when the
// iteration's state is not a legal result, that it is not legal yet and why: the hold constraints
// it added for registers that failed hold, power-up values not kept, clock or depopulation rules
// of the device broken. The next iterations repair it, often at the cost of setup slack, so the
// figures are not a result. An unchecked state (a step of the search, whose legality is checked
// once the search settles) is not a result either.
std::string iteration_progress_text(int iteration, const RTM_SLACK_VEC &wc, const RTM_DOMAIN_MGR *domains,
                                    int32_t hold_failures, const std::vector<std::string> &illegal, bool unchecked,
                                    const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high)
{
    std::string text = "retiming iteration " + std::to_string(iteration) + ":";
    const char *separator = " ";
    for (uint32_t i = 0; i < wc.size(); ++i) {
        if (!wc.is_ct_enabled(i))
            continue;
        const uint64_t hz = wc[i].to_fmax_hz();
        char figures[96];
        if (hz == std::numeric_limits<uint64_t>::max() || hz == 0)
            std::snprintf(figures, sizeof figures, " slack %.3f ns", wc[i].m_value / 1000.0);
        else
            std::snprintf(figures, sizeof figures, " slack %.3f ns (Fmax %.2f MHz)", wc[i].m_value / 1000.0,
                          static_cast<double>(hz) / 1e6);
        const std::string name = domains ? domains->get_super_ct_name(static_cast<int>(i)) : std::string();
        text += separator + (name.empty() ? "clock transfer group " + std::to_string(i) : name) + figures;
        separator = "; ";
    }
    std::string why;
    if (hold_failures > 0)
        why = std::to_string(hold_failures) + " hold constraint(s) added for paths that fail hold";
    for (const std::string &reason : illegal)
        why += (why.empty() ? "" : ", ") + reason;
    if (!why.empty())
        text += "; not legal yet: " + why + ", which the next iterations repair";
    else if (unchecked)
        text += "; not a result yet: a step of the search (hold, power-up values and clocks are checked once it "
                "settles)";
    // How far the search's bounds of the worst-case slack are apart (the widest of the transfers):
    // the search ends when they meet. Bounds reset after a failed legality check are no bound.
    int64_t gap = -1;
    if (low.size() == high.size())
        for (uint32_t i = 0; i < low.size(); ++i)
            if (low.is_ct_enabled(i) && high.is_ct_enabled(i) && low[i].m_value > -(1 << 29) &&
                high[i].m_value < (1 << 29))
                gap = std::max<int64_t>(gap, int64_t{high[i].m_value} - low[i].m_value);
    if (gap >= 0) {
        char bounds[64];
        std::snprintf(bounds, sizeof bounds, "; bounds %.3f ns apart", static_cast<double>(gap) / 1000.0);
        text += bounds;
    }
    return text;
}

// The share of the retime loop's span of progress shown after the iteration: iteration /
// (iteration + expected), half the span at the expected number of iterations and closer to its
// end with every further one, never reaching it while the loop runs.
float iteration_progress_share(int iteration, int expected)
{
    const float k = static_cast<float>(iteration > 0 ? iteration : 0);
    return k / (k + static_cast<float>(expected > 0 ? expected : 1));
}

} // namespace

// ---------------------------------------------------------------- default mode

bool RTM_FLOW::default_mode()
{
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        m_flow_state->set_inc_mode(true);
        rtm_dbg_print("turn on sta incremental mode");
    }
    if (rtm_cfg_depopulation_enabled && RTM_CFG::RTM_SANITY_CHECKS) {
        const bool found_solution = run_single_solve_with_infinite_slack();
        RTM_ASSERT(found_solution);
    }
    const uint64_t instructions = m_instruction_counter.read();
    RUN_TIMER timer;
    const bool result = run_retiming_algorithm(RTM_SLACK_VEC(), false, false);
    s_rtm_stat_values[rtm_stat_total_cpu_time] = static_cast<float>(timer.cpu());
    s_rtm_stat_values[rtm_stat_total_wall_clock_time] = static_cast<float>(timer.wall());
    s_rtm_stat_values[rtm_stat_total_giga_instructions] =
        static_cast<float>(static_cast<double>(m_instruction_counter.read() - instructions) / 1e9);
    if (result) {
        const char *name = "Retimer";
        if (m_env && m_env->get_bool_data(RTM_ENV::SPAR_FLOW__RUN_STRICT_RETIMER))
            name = "Strict-Retimer";
        if (m_flow_state->is_in_early_rtm())
            name = "Early-Retimer";
        rtm_report_fmax_summary(name, m_flow_state.get());
        if (!RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS)
            rtm_post_retiming_reporting("Retiming Results");
    }
    if (m_flow_state->m_dygr)
        m_flow_state->m_dygr->print_unload_status("post-run-retiming-algorithm");
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        m_flow_state->set_inc_mode(false);
        rtm_dbg_print("turn off sta incremental mode");
    }
    return result;
}

// ---------------------------------------------------------------- outer loop

bool RTM_FLOW::run_retiming_algorithm(const RTM_SLACK_VEC &caps, bool store_ffc_high, bool continue_without_change)
{
    GEN_PROFILER profiler("RTM", "run_retiming_algorithm");
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_TIMING_ANALYSIS &ta = *fs.timing_analysis();
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();

    // ---- set-up
    if (RTM_CFG::RTM_CHECK_NETLIST_LEGALITY)
        m_is_depop_legal = false;
    m_is_hold_legal = m_is_clock_count_legal = m_is_initial_condition_legal = false;
    m_legality_check_failed = false;
    m_retiming_limit_reached = false;
    RTM_ASSERT(RTM_CFG::RTM_PIPELINE_FP_IN_FFC);

    m_original_wc_slack = rtm_link_get_wc_slack_vec(ta);
    m_current_wc_slack = m_original_wc_slack;
    for (uint32_t i = 0; i < m_original_wc_slack.size(); ++i)
        rtm_dbg_print("wc_slack[%u] = %s", i, m_original_wc_slack[i].to_string().c_str());
    RTM_SLACK_VEC best = m_original_wc_slack;
    const uint32_t super_ct_count = m_original_wc_slack.size();
    m_low_slack = m_original_wc_slack;
    m_high_slack = fs.get_initial_sct_high_slacks(m_original_wc_slack);
    if (rtm_is_fastforward_snapshot()) {
        if (store_ffc_high)
            m_ffc_high_slack = m_high_slack;
        else if (m_ffc_high_slack.size() == m_high_slack.size())
            m_high_slack = vec_min(m_high_slack, m_ffc_high_slack);
    }
    if (fs.m_use_abs_slack_target && RTM_CFG::RTM_FLOW_USE_FMAX_CAP) {
        fs.m_sct_high_slacks = RTM_SLACK_VEC(super_ct_count, RTM_SLACK::ILLEGAL_SLACK);
        for (uint32_t i = 0; i < super_ct_count; ++i)
            if (m_high_slack[i].m_value < fs.m_abs_slack_target)
                fs.m_sct_high_slacks[i] = m_high_slack[i];
    }
    if (RTM_CFG::RTM_SKIP_BAD_SCT) {
        fs.m_sct_high_slacks = RTM_SLACK_VEC(super_ct_count, RTM_SLACK::ILLEGAL_SLACK);
        for (uint32_t i = 0; i < super_ct_count; ++i) {
            if (m_original_wc_slack[i].m_value <= RTM_CFG::RTM_SKIP_BAD_SCT_THRESHOLD) {
                rtm_dbg_print("Slack of sct %d, is too low (%d <= %d); skipping", static_cast<int>(i),
                              m_original_wc_slack[i].m_value, static_cast<int>(RTM_CFG::RTM_SKIP_BAD_SCT_THRESHOLD));
                m_high_slack[i] = m_original_wc_slack[i];
                fs.m_sct_high_slacks[i] = m_high_slack[i];
            }
        }
    }
    m_high_slack = vec_max(m_low_slack, m_high_slack);
    if (caps.size() != 0)
        m_high_slack = vec_min(m_high_slack, caps);

    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    m_solution = RTM_RETIMING_SOLUTION(dg);
    RTM_ASSERT(m_solution.get_host_node_id() != RDG_INVALID_NODE_ID);
    // Where this run starts: a Fast Forward retiming starts from the moves of the runs before it.
    RTM_RETIMING_SOLUTION start_solution(fs.cumulative_solution()->get_host_node_id(),
                                         fs.cumulative_solution()->get_size());
    start_solution.copy_from(*fs.cumulative_solution());

    if (RTM_CFG::RTM_SANITY_CHECKS) {
        RTM_RETIMING_SOLUTION sanity(dg);
        RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> initial_bellman_ford_solver(cg, &sanity);
        RTM_NEGATIVE_CYCLES neg_cycles;
        if (!initial_bellman_ford_solver.solve(m_original_wc_slack, neg_cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100,
                                               SKIP_EDGE_DEFAULT()))
            RTM_INTERNAL_ERROR("initial_bellman_ford_solver.template solve<typename "
                               "RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH>::SKIP_EDGE_DEFAULT> "
                               "(m_original_wc_slack, neg_cycles,RBF_EDGE::ALL_CLOCK_TRANSFERS)");
    }
    if (cg.get_num_superct() > 0)
        cg.set_all_super_cts_dirty(true);
    check_legality();

    bool fatal = false, non_fatal = false;
    float progress = static_cast<float>(RTM_CFG::RTM_FLOW_PROGRESS_PRE_RETIME_PERCENTAGE);
    if (m_facade)
        m_facade->report_progress(static_cast<int>(progress));
    const int expected = fs.m_is_ffc_flow ? RTM_CFG::RTM_FLOW_PROGRESS_EXPECTED_FFC_ITERATIONS
                                          : RTM_CFG::RTM_FLOW_PROGRESS_EXPECTED_ITERATIONS;
    const float progress_span = static_cast<float>(100 - RTM_CFG::RTM_FLOW_PROGRESS_PRE_RETIME_PERCENTAGE -
                                                   RTM_CFG::RTM_FLOW_PROGRESS_POST_RETIME_PERCENTAGE);
    const float progress_start = static_cast<float>(RTM_CFG::RTM_FLOW_PROGRESS_PRE_RETIME_PERCENTAGE);
    m_profile_bin_names.emplace_back("retiming iterations");
    if (RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT && !fs.m_is_ffc_flow && !fs.is_in_early_rtm() &&
        fs.m_retiming_regions)
        fs.m_retiming_regions->identify_disjoint_retiming_regions();
    if (RTM_CFG::RTM_FLOW_VERBOSE)
        for (uint32_t i = 0; i < super_ct_count; ++i)
            rtm_dbg_print("Slack (iter %d): [%u]: low=%d high=%d curr=%d best=%d", m_global_iteration, i,
                          m_low_slack[i].m_value, m_high_slack[i].m_value, m_original_wc_slack[i].m_value,
                          m_original_wc_slack[i].m_value);
    m_iteration = 0;

    // The time budget (rtm_time_budget.h) bounds the plain retimer's search. While it runs, the best
    // state whose analysis found no hold failure is remembered, to keep if the budget ends the
    // search on a state that is not legal.
    const bool budget_run = !fs.m_is_ffc_flow && !fs.is_in_early_rtm() && !rtm_is_fastforward_snapshot();
    const double budget = budget_run ? rtm_time_limit_seconds() : 0.0;
    const int budget_iterations = budget_run ? rtm_time_limit_iterations() : 0;
    RUN_TIMER budget_timer;
    bool budget_ended = false;
    std::unique_ptr<RTM_RETIMING_SOLUTION> budget_earlier;
    RTM_SLACK_VEC budget_earlier_slack = m_original_wc_slack;
    int budget_earlier_iteration = 0;

    RTM_RESOLUTION_RESULT resolution_result;
    bool normal_end = true;
    bool slack_current = true; // m_current_wc_slack times the moves applied so far
    for (;;) {
        // ---- one outer iteration
        if (m_iteration > 0 && ((budget > 0 && budget_timer.wall() >= budget) ||
                                (budget_iterations > 0 && m_iteration >= budget_iterations))) {
            rtm_dbg_print("Stopping after %d iterations: the time limit of %.3f s is reached (%.3f s)", m_iteration,
                          budget, budget_timer.wall());
            budget_ended = true;
            break;
        }
        m_num_hold_constraints_added = 0;
        m_last_hold_violation_count = 0;
        m_hold_collected_this_iteration = false;
        RTM_MEM::record_current();
        if (RTM_CFG::RTM_PROFILE_BIN_PER_ITERATION) {
            m_profile_bin_names.resize(static_cast<size_t>(m_global_iteration) + 1);
            m_profile_bin_names.back() = "retiming iteration " + std::to_string(m_global_iteration);
        }
        GEN_PROFILER iteration_profiler("RTM", m_profile_bin_names.back().c_str());
        RUN_TIMER iteration_timer;
        const uint64_t iteration_instructions = m_instruction_counter.read();
        if (fs.m_dygr)
            fs.m_dygr->print_unload_status("iteration");
        if (m_global_iteration == RTM_CFG::RTM_STOP_AFTER_ITERATION) {
            rtm_dbg_print("Stopping after global iteration %d", m_global_iteration);
            break;
        }
        // The loop's own bound: the search and the legality repairs always make progress, but a
        // run that has not settled after this many iterations ends here, keeping what it reached.
        if (m_iteration >= RTM_CFG::RTM_MAX_NON_FFC_ITERATIONS) {
            rtm_dbg_print("Stopping after %d iterations: the iteration limit RTM_MAX_NON_FFC_ITERATIONS is reached",
                          m_iteration);
            non_fatal = true;
            normal_end = false;
            break;
        }
        ++m_global_iteration;
        ++m_iteration;
        rtm_stat_add(rtm_stat_iterations);
        rtm_dbg_print("Iteration %d (global iteration %d) of Retiming outer loop", m_iteration, m_global_iteration);
        if (RTM_CFG::RTM_DUMP_TBB_MEM_PER_ITERATION)
            rtm_dbg_print("Dumping fileline info to %s",
                          ("mem_tbb_fileline_iter" + std::to_string(m_global_iteration) + ".log").c_str());
        if (RTM_CFG::RTM_DYNAMIC_MEMORY_UNLOAD)
            unload_mem_if_neeeded();

        RTM_SLACK_VEC high = m_high_slack;
        RTM_SLACK_VEC low = m_low_slack;
        RTM_SLACK_VEC step = low;
        for (uint32_t i = 0; i < step.size(); ++i)
            if (step.is_ct_enabled(i))
                step[i].m_value = 2;
        low.subtract_from_enabled(1024);
        if (!(low <= high))
            RTM_INTERNAL_ERROR("low slack vector (%s) is not smaller than or equal to \nhigh slack vector (%s)",
                               low.to_string().c_str(), high.to_string().c_str());
        low.fill_disabled(RTM_SLACK::ILLEGAL_SLACK);
        high.fill_disabled(RTM_SLACK::ILLEGAL_SLACK);

        const bool changed =
            single_retime_plus_resolution_loop(low, high, step, resolution_result, &fatal, &non_fatal);
        if (fatal) {
            rtm_dbg_print("Hit fatal error running single retime");
            normal_end = false;
            break;
        }
        if (non_fatal) {
            rtm_dbg_print("Hit non-fatal error running single retime");
            normal_end = false;
            break;
        }
        if (resolution_result.num_moved > 0)
            m_is_hold_legal = m_is_clock_count_legal = m_is_initial_condition_legal = false;
        if (rtm_link_debug_checkpoint_limit_reached(*fs.resolution()))
            break;
        if (changed)
            cg.set_all_super_cts_dirty(false);
        rtm_link_do_hipi_conversion(*fs.tdb_netlist_mgr());
        if (RTM_CFG::RTM_DUMP_TDB_NETLIST_PER_ITERATION) {
            const std::string name = "iter_netlist_" + std::to_string(m_global_iteration);
            rtm_dbg_print("dumping iter %s", name.c_str());
            rtm_link_write_rtm_netlist_xml(*fs.tdb_netlist_mgr(), name.c_str());
        }
        if (RTM_CFG::RTM_DUMP_CURRENT_TDB_NETLIST) {
            rtm_dbg_print("dumping netlist %s for iteration %d", "iter_netlist_current", m_global_iteration);
            rtm_link_write_rtm_netlist_xml(*fs.tdb_netlist_mgr(), "iter_netlist_current");
        }
        if (RTM_CFG::RTM_SANITY_CHECKS)
            check_slot_maps();
        cg.recalculate_weights(m_solution);
        fs.cumulative_solution()->add(m_solution);
        slack_current = m_solution.is_zero();
        if (RTM_CFG::RTM_DUMP_BF_SOLUTIONS)
            fs.cumulative_solution()->print("Cumulative ");
        if (RTM_CFG::RTM_DUMP_BF_SOLUTIONS_IN_DUAL_GRAPH) {
            const std::string name = "dual_graph_" + std::to_string(m_global_iteration);
            rtm_dbg_print("dumping dual_graph with solution for iter %s", name.c_str());
            dg.dump(FIO_PATH(name), fs.cumulative_solution(), fs.m_dont_touch_mgr.get());
        }
        if (RTM_INI::rtm_read_solution_from_file) {
            rtm_dbg_print("Stopping because have debug solution");
            break;
        }
        if (m_global_iteration == RTM_CFG::RTM_STOP_AFTER_ITERATION_REBUILD) {
            rtm_dbg_print("Stopping after global iteration rebuild %d", m_global_iteration);
            break;
        }

        // ---- timing update
        if (fs.is_in_early_rtm() && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT &&
            !RTM_CFG::RTM_EARLY_RETIMER_USE_TIMING_ANALYSIS) {
            rtm_dbg_print("Skipped timing analysis!");
            m_retiming_limit_reached = true;
        } else {
            set_min_setup_constraint_threshold(high);
            rtm_link_set_extended_heuristic(ta, m_extended_heuristic_constraints);
            set_heuristic_granularity(m_low_slack, m_high_slack);
            rtm_link_perform_timing_analysis(ta, nullptr, false, false, true, RTM_CFG::RTM_UNION_SETUP_HOLD,
                                             RTM_CFG::RTM_USE_SX2_INCREMENTAL_STA &&
                                                 RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB && !fs.m_need_full_timing_analysis);
            fs.m_need_full_timing_analysis = false;
            const int32_t n = rtm_link_num_constraints_added(ta);
            rtm_dbg_print("Added/Updated %d setup constraints", n);
            if (!RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS && !fs.is_in_early_rtm() &&
                RTM_CFG::RTM_HOLD_ALWAYS_COLLECT_DYNAMIC_CONSTRAINTS)
                collect_hold_constraints();
            const RTM_SLACK_VEC wc = rtm_link_get_wc_slack_vec(ta);
            RTM_ASSERT(wc.size() == super_ct_count);
            m_current_wc_slack = wc;
            slack_current = true;
            for (uint32_t i = 0; i < m_current_wc_slack.size(); ++i)
                rtm_dbg_print("original wc_slack[%u] = %s", i, m_current_wc_slack[i].to_string().c_str());
            handle_pessimism(m_current_wc_slack, low, high);
            if (m_legality_check_failed)
                check_post_legalization();
            m_high_slack = high;
            m_low_slack = vec_min(vec_max(m_low_slack, m_current_wc_slack), low);
            best = vec_max(best, m_current_wc_slack);
            rtm_dbg_print("Current best-seen results are: %s", best.to_string().c_str());
            if (m_current_wc_slack.is_near_or_above(m_high_slack)) {
                if (RTM_CFG::RTM_MINIMIZE_SETUP_COST_COLLECT_ALL_CONSTRAINTS && n > 0) {
                    rtm_dbg_print("Hit best seen, but we are still adding constraints, so are going to keep giong");
                } else {
                    rtm_dbg_print("Our slack of %s is optimal according to the upper bound of %s. Stopping.",
                                  m_current_wc_slack.to_string().c_str(), m_high_slack.to_string().c_str());
                    m_retiming_limit_reached = true;
                }
            }
            if (!changed && !continue_without_change)
                m_retiming_limit_reached = true;
            if (!RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS && !fs.is_in_early_rtm() && m_retiming_limit_reached) {
                rtm_dbg_print("Need to collect hold constraints");
                collect_hold_constraints();
            }
            continue_without_change = false;
        }
        if (RTM_CFG::RTM_FLOW_VERBOSE)
            for (uint32_t i = 0; i < super_ct_count; ++i)
                rtm_dbg_print("Slack (iter %d): [%u]: low=%d high=%d curr=%d best=%d", m_global_iteration, i,
                              m_low_slack[i].m_value, m_high_slack[i].m_value, m_current_wc_slack[i].m_value,
                              best[i].m_value);

        // ---- legality, costs, limit decision
        // Legality is checked once the search reached its limit; a state before that is a step of
        // the search, not a result.
        const bool legality_checked = m_retiming_limit_reached;
        check_legality();
        check_cost();
        if ((budget > 0 || budget_iterations > 0) && slack_current && m_is_depop_legal &&
            m_hold_collected_this_iteration && m_num_hold_constraints_added == 0 &&
            better_slack(m_current_wc_slack, budget_earlier_slack)) {
            uint32_t holds = 0;
            int32_t deficit = 0;
            count_hold_and_arch_violations(holds, deficit, nullptr, false);
            if (holds == 0 && deficit == 0) {
                if (!budget_earlier)
                    budget_earlier = std::make_unique<RTM_RETIMING_SOLUTION>(fs.cumulative_solution()->get_host_node_id(),
                                                                            fs.cumulative_solution()->get_size());
                budget_earlier->copy_from(*fs.cumulative_solution());
                budget_earlier_slack = m_current_wc_slack;
                budget_earlier_iteration = m_iteration;
            }
        }
        cg.increment_iteration();
        if (RTM_CFG::RTM_FLOW_USE_HOLD_CAP)
            apply_hold_cap();
        if (m_retiming_limit_reached) {
            const bool legal = is_legal();
            const bool cost_ok = is_hold_cost_ok(false) && is_setup_cost_ok(false);
            if (legal && cost_ok) {
                print_illegality_reasons();
                print_cost_reasons();
                rtm_dbg_print("Retiming limit is reached and legal, so we are all done");
            } else {
                rtm_dbg_print("Retiming iteration %d, reason to continue: Not fully legal/cost-optimized", m_iteration);
                print_illegality_reasons();
                if (!is_hold_cost_ok(true))
                    rtm_dbg_print("Cost reason: Hold cost not fully optimized");
                if (!is_setup_cost_ok(true))
                    rtm_dbg_print("Cost reason: Setup cost not fully optimized");
                if (!legal) {
                    for (uint32_t i = 0; i < m_low_slack.size(); ++i)
                        if (m_low_slack.is_ct_enabled(i))
                            m_low_slack[i].m_value = -1073741823;
                    best = m_low_slack;
                }
                m_retiming_limit_reached = false;
            }
        } else {
            rtm_dbg_print("Retiming iteration %d, reason to continue: Limit not reached", m_iteration);
        }

        // ---- progress and the stop rule
        // The loop's length is not known ahead: the percentage slows as the iterations go on.
        progress = progress_start + progress_span * iteration_progress_share(m_iteration, expected);
        if (m_facade) {
            m_facade->report_progress(static_cast<int>(progress));
            const RTM_DOMAIN_MGR *domains =
                fs.timing_analysis() ? &rtm_link_domain_mgr(*fs.timing_analysis()) : nullptr;
            const int32_t hold_failures = m_hold_collected_this_iteration ? m_num_hold_constraints_added : 0;
            std::vector<std::string> illegal;
            if (!m_is_depop_legal)
                illegal.emplace_back("routing registers without a routing element");
            if (legality_checked) {
                if (!m_is_hold_legal && hold_failures == 0)
                    illegal.emplace_back("paths that fail hold");
                if (!m_is_initial_condition_legal)
                    illegal.emplace_back("power-up values not kept");
                if (!m_is_clock_count_legal)
                    illegal.emplace_back("more clocks in a logic block than it takes");
            }
            const bool unchecked = !legality_checked && !is_legal();
            m_facade->report_progress_text(
                iteration_progress_text(m_iteration, m_current_wc_slack, domains, hold_failures, illegal, unchecked,
                                        m_low_slack, m_high_slack));
        }
        rtm_dbg_flush();
        rtm_dbg_print("Run-time for iteration %d/%d: cpu=%.2f wc=%.2f giga-instr=%s", m_iteration, m_global_iteration,
                      iteration_timer.cpu(), iteration_timer.wall(),
                      rtm_giga_instr_text(m_instruction_counter.read() - iteration_instructions).c_str());
        if (m_retiming_limit_reached && is_legal() && is_hold_cost_ok(false) && is_setup_cost_ok(false))
            break;
    }

    // ---- every end
    if (budget_ended) {
        RTM_TIME_BUDGET_RECORD record;
        record.limit_seconds = budget;
        record.ended_search = true;
        record.iterations = m_iteration;
        record.seconds = budget_timer.wall();
        keep_legal_state_at_budget_end(start_solution, budget_earlier.get(), budget_earlier_slack,
                                       budget_earlier_iteration, record);
        rtm_time_budget_set_record(record);
        slack_current = true;
        if (m_facade) {
            const std::string kept = record.kept == "reached" ? "the state it reached, which is legal"
                                     : record.kept == "earlier"
                                         ? "the legal state of iteration " + std::to_string(record.kept_iteration)
                                         : "the design as it started (no legal state found)";
            char line[320];
            if (budget > 0)
                std::snprintf(line, sizeof line,
                              "retiming: the time limit of %g s ended the search after %d iteration(s) (%.1f s); kept %s",
                              budget, record.iterations, record.seconds, kept.c_str());
            else
                std::snprintf(line, sizeof line, "retiming: the iteration budget ended the search after %d iteration(s); "
                              "kept %s", record.iterations, kept.c_str());
            m_facade->report_progress_text(line);
        }
    }
    if (m_facade) {
        m_facade->report_progress(100 - RTM_CFG::RTM_FLOW_PROGRESS_POST_RETIME_PERCENTAGE);
        // What follows can take as long as the iterations on a large design: say what it is.
        m_facade->report_progress_text("retiming iterations done: final resolution, netlist update and reports");
    }
    if (fs.m_dygr)
        fs.m_dygr->print_unload_status("post-iterations");
    // The plain retimer run, which alone falls back or records early-stopped moves below.
    const bool retimer_run = !fs.m_is_ffc_flow && !fs.is_in_early_rtm() && !rtm_is_fastforward_snapshot();
    // A retime keeps what it started with rather than end worse: the moves of iterations whose new
    // critical paths the search could not repair (no later solution, or the iteration limit) are
    // taken back. The start is the one state besides the end that is known to be legal: the
    // legality checks run only where the search reached its limit. A run stopped before it timed
    // its last moves (debug stops) keeps them.
    // A Fast Forward retiming (the base, or a step after a relaxation) keeps its start in the same
    // way: a relaxation only takes constraints away, so a retiming after it that ends worse has
    // been led off by constraints its start did not meet (a fit that misses a static-hold margin:
    // the first iteration moves registers to meet the hold constraints, into paths the setup
    // constraints did not yet cover, and no later iteration finds the way back).
    // Only the moves of this run are taken back: those of the engine object's runs before it (a
    // second retime, the hold-pessimism or short-path runs, the earlier Fast Forward steps) stay.
    // A retimer run that ends no worse keeps only what gains: the moves of a super clock transfer
    // whose slack did not improve and whose hold violations did not drop are taken back, unless
    // they leave fewer registers (the min-cost flow's setup cost buys margin with registers, which
    // the worst-case slack may never show).
    const bool ffc_run = !retimer_run && !fs.is_in_early_rtm() && (fs.m_is_ffc_flow || rtm_is_fastforward_snapshot());
    if (!fatal && slack_current && (retimer_run || ffc_run) &&
        ends_worse(m_original_wc_slack, m_current_wc_slack)) {
        take_back_run_that_ends_worse(start_solution, retimer_run);
    } else if (!fatal && slack_current && retimer_run) {
        // Moves that buy no slack cost registers, power-up states and reset cycles for nothing.
        take_back_moves_without_gain(start_solution);
    }
    update_sct_states(false, ZTL_BOOL_VECTOR());
    if (fatal)
        return false;
    // A run stopped by a non-fatal failure (no solution in a later iteration, the iteration limit)
    // keeps the moves it applied and goes through the same end steps. It never reached the
    // legality check whose initial-condition pass records the moves for the write-back: that pass
    // runs here, and moves whose initial conditions cannot be met are taken back, so that the
    // design written holds exactly what the engine's netlist reports.
    // Fast Forward, early retiming and snapshots end there as before.
    if (!normal_end && !retimer_run)
        return true;
    if (!normal_end && !fs.cumulative_solution()->is_zero() && !RTM_CFG::RTM_ENABLE_FINAL_RESOLUTION &&
        RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF) {
        rtm_dbg_print("Retiming stopped early; recording the moves applied so far");
        RTM_RETIMING_SOLUTION kept(fs.cumulative_solution()->get_host_node_id(), fs.cumulative_solution()->get_size());
        kept.copy_from(*fs.cumulative_solution());
        undo_solution(kept);
        if (call_one_iteration_resolution(kept, true, true, false).status == RTM_RESOLUTION_SUCCESS)
            rtm_link_resolution_clear(*fs.resolution());
        else
            rtm_dbg_print("Initial conditions of the kept moves cannot be met: every move is taken back");
        refresh_analysis();
        m_current_wc_slack = rtm_link_get_wc_slack_vec(ta);
    }

    if (RTM_INI::rtm_write_solution_to_file) {
        rtm_dbg_print("Writing solution to file");
        fs.cumulative_solution()->write_to_file(s_solution_file);
    }
    if (RTM_CFG::RTM_DUMP_BF_SOLUTIONS_IN_DUAL_GRAPH) {
        rtm_dbg_print("Dumping dual-graph with final solution");
        dg.dump(FIO_PATH("dual_graph_final"), fs.cumulative_solution(), fs.m_dont_touch_mgr.get());
        fs.cumulative_solution()->write_to_file(s_solution_file);
    }
    if (RTM_CFG::RTM_ENABLE_FINAL_RESOLUTION || !RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF) {
        rtm_dbg_print("Enabled final resolution");
        run_final_resolution(resolution_result);
    } else if (fs.cumulative_solution()->is_zero()) {
        rtm_dbg_print("Clear-out atom infos for zero solution");
        rtm_link_atom_mgr_clear(*fs.m_atom_mgr);
    }
    rtm_stat_set(rtm_stat_cumulative_register_moves, static_cast<uint64_t>(fs.cumulative_solution()->sum_abs()));
    RTM_FLOW_STATE::s_num_cumulative_regs_moved = fs.cumulative_solution()->sum_abs();
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV)
        fill_offset_map();
    report_r_value_range();
    if (RTM_CFG::RTM_PRINT_R_VALUE_STATS_DEBUG && fs.m_is_in_vexel_retimer)
        print_r_value_stats();
    if (RTM_CFG::RTM_SUPPORT_CMP_GENERATED_FLAG)
        set_cmp_generated_flags();
    print_violations("after retiming");
    return true;
}

// ---------------------------------------------------------------- keeping only what gains

bool RTM_FLOW::take_back_run_that_ends_worse(const RTM_RETIMING_SOLUTION &start, bool retimer_run)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_RETIMING_SOLUTION back(start.get_host_node_id(), start.get_size());
    back.copy_from(*fs.cumulative_solution());
    back.negate();
    back.add(start);
    if (back.is_zero())
        return true;
    rtm_dbg_print(retimer_run ? "Retiming ends worse than it started (%s, started at %s): taking its moves back"
                              : "Fast Forward retiming ends worse than it started (%s, started at %s): "
                                "taking its moves back",
                  m_current_wc_slack.to_string().c_str(), m_original_wc_slack.to_string().c_str());
    bool undone = false;
    if (retimer_run) {
        // Every move is undone (undo_solution can rebuild the design from scratch), and the
        // earlier runs' moves are applied again with their initial conditions, which records them
        // for the write-back as the legality check of their own run did.
        RTM_RETIMING_SOLUTION end(fs.cumulative_solution()->get_host_node_id(), fs.cumulative_solution()->get_size());
        end.copy_from(*fs.cumulative_solution());
        undone = reapply_or_keep_end(start, end);
    } else {
        undone = call_one_iteration_resolution(back, false, false, false).status == RTM_RESOLUTION_SUCCESS;
        if (!undone)
            rtm_dbg_print("The moves of this retiming could not be taken back");
    }
    if (undone || retimer_run) {
        // After a failed re-application the end is in place again: its slack is analysed anew.
        refresh_analysis();
        m_current_wc_slack = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
        if (undone)
            rtm_dbg_print("Slack after taking the moves back: %s", m_current_wc_slack.to_string().c_str());
    }
    return undone;
}

bool RTM_FLOW::reapply_or_keep_end(const RTM_RETIMING_SOLUTION &start, const RTM_RETIMING_SOLUTION &end)
{
    if (reapply_from_scratch(start))
        return true;
    // The re-application took every move back, those of the engine object's earlier runs too: the
    // end, which this run reached legally, is applied again.
    rtm_dbg_print("The moves of this retiming could not be taken back: the retiming keeps all its moves");
    if (!reapply_from_scratch(end))
        RTM_INTERNAL_WARNING("The moves of this retiming could be neither taken back nor applied again");
    return false;
}

bool RTM_FLOW::reapply_end_or_start(const RTM_RETIMING_SOLUTION &start, const RTM_RETIMING_SOLUTION &end)
{
    if (reapply_from_scratch(end)) {
        rtm_dbg_print("The retiming keeps all its moves");
        return true;
    }
    // The re-application took every move back, those of the engine object's earlier runs too: the
    // run goes back to its start, which holds them.
    rtm_dbg_print("The moves of this retiming could not be applied again: the retiming takes them all back");
    if (!reapply_from_scratch(start))
        RTM_INTERNAL_WARNING("The moves of this retiming could be neither applied again nor taken back");
    return false;
}

bool RTM_FLOW::reapply_from_scratch(const RTM_RETIMING_SOLUTION &target)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_RETIMING_SOLUTION all(fs.cumulative_solution()->get_host_node_id(), fs.cumulative_solution()->get_size());
    all.copy_from(*fs.cumulative_solution());
    undo_solution(all);
    if (target.is_zero())
        return true;
    RTM_RETIMING_SOLUTION again(target.get_host_node_id(), target.get_size());
    again.copy_from(target);
    if (call_one_iteration_resolution(again, true, true, false).status == RTM_RESOLUTION_SUCCESS) {
        rtm_link_resolution_clear(*fs.resolution());
        return true;
    }
    rtm_dbg_print("Initial conditions of the moves to keep cannot be met: every move is taken back");
    return false;
}

bool RTM_FLOW::present_state_is_legal(bool analysed)
{
    // The check the search's end runs (check_legality with the limit reached): power-up values
    // (which also records the moves for the write-back), clocks per logic block, hold failures of
    // a fresh collection, the routing-register rules.
    if (!analysed) {
        refresh_analysis();
        m_hold_collected_this_iteration = false;
        m_num_hold_constraints_added = 0;
        if (RTM_CFG::RTM_CHECK_NETLIST_LEGALITY)
            m_is_depop_legal = false;
    }
    m_current_wc_slack = rtm_link_get_wc_slack_vec(*m_flow_state->timing_analysis());
    m_retiming_limit_reached = true;
    if (!RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS)
        collect_hold_constraints();
    check_legality();
    const bool legal = is_legal();
    if (!legal)
        print_illegality_reasons();
    return legal;
}

void RTM_FLOW::keep_legal_state_at_budget_end(const RTM_RETIMING_SOLUTION &start, const RTM_RETIMING_SOLUTION *earlier,
                                              const RTM_SLACK_VEC &earlier_slack, int earlier_iteration,
                                              RTM_TIME_BUDGET_RECORD &record)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    // An earlier state better than the state reached is tried first (the search's slack goes up
    // and down from one iteration to the next); the state reached stays the fallback.
    if (earlier != nullptr && better_slack(earlier_slack, m_current_wc_slack)) {
        RTM_RETIMING_SOLUTION reached(fs.cumulative_solution()->get_host_node_id(), fs.cumulative_solution()->get_size());
        reached.copy_from(*fs.cumulative_solution());
        if (reapply_from_scratch(*earlier) && present_state_is_legal(false)) {
            rtm_dbg_print("Time limit: the legal state of iteration %d is kept", earlier_iteration);
            record.kept = "earlier";
            record.kept_iteration = earlier_iteration;
            return;
        }
        if (!reapply_from_scratch(reached)) {
            keep_start_at_budget_end(start, record);
            return;
        }
        if (present_state_is_legal(false)) {
            record.kept = "reached";
            record.kept_iteration = m_iteration;
            return;
        }
        keep_start_at_budget_end(start, record);
        return;
    }
    // The state reached was analysed at the end of the last iteration.
    if (present_state_is_legal(true)) {
        rtm_dbg_print("Time limit: the state reached is legal and kept");
        record.kept = "reached";
        record.kept_iteration = m_iteration;
        return;
    }
    if (earlier != nullptr && reapply_from_scratch(*earlier)) {
        if (present_state_is_legal(false)) {
            rtm_dbg_print("Time limit: the legal state of iteration %d is kept", earlier_iteration);
            record.kept = "earlier";
            record.kept_iteration = earlier_iteration;
            return;
        }
    }
    keep_start_at_budget_end(start, record);
}

void RTM_FLOW::keep_start_at_budget_end(const RTM_RETIMING_SOLUTION &start, RTM_TIME_BUDGET_RECORD &record)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    rtm_dbg_print("Time limit: no legal state of this run found; the run's moves are taken back");
    if (!reapply_from_scratch(start))
        RTM_INTERNAL_WARNING("The moves of this retiming could not be taken back at the time limit");
    refresh_analysis();
    m_current_wc_slack = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
    // The start is the design the run was given.
    m_is_hold_legal = m_is_clock_count_legal = m_is_initial_condition_legal = m_is_depop_legal = true;
    record.kept = "start";
    record.kept_iteration = 0;
}

void RTM_FLOW::take_back_moves_without_gain(const RTM_RETIMING_SOLUTION &start)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    const RTM_RETIMING_SOLUTION &cumulative = *fs.cumulative_solution();
    // The moves of this run.
    RTM_RETIMING_SOLUTION run(cumulative.get_host_node_id(), cumulative.get_size());
    run.copy_from(cumulative);
    run.subtract(start);
    if (run.is_zero())
        return;
    const RTM_SLACK_VEC start_slack = m_original_wc_slack, end_slack = m_current_wc_slack;
    const uint32_t n = start_slack.size();
    if (end_slack.size() != n)
        return;
    // The super clock transfers of a node, as a list (the host node, which every transfer shares,
    // and nodes of no transfer: none).
    const RDG_NODE_ID host = dg.get_host_node_id();
    const bool per_sct = cg.get_num_superct() == n;
    std::vector<uint32_t> scts;
    auto scts_of = [&](RDG_NODE_ID node) -> const std::vector<uint32_t> & {
        scts.clear();
        if (!per_sct || node == host || node < 0 || static_cast<uint32_t>(node) >= dg.get_num_nodes())
            return scts;
        const SUPER_CT_ID id = cg.get_super_ct_of_rdg_node(static_cast<uint32_t>(node));
        if (id >= 0) {
            scts.push_back(static_cast<uint32_t>(id));
        } else if (id == SUPER_CT_MULTI) {
            const ZTL_BOOL_VECTOR bits = cg.get_super_cts_of_rdg_node(node);
            for (uint32_t k = 0; k < bits.size(); ++k)
                if (bits[k])
                    scts.push_back(k);
        }
        return scts;
    };
    // The registers the run adds (negative: removes), in all and per super clock transfer (the
    // registers of a dual-graph edge count for the transfers of both its ends).
    int64_t added = 0;
    std::vector<int64_t> added_in(n, 0);
    std::vector<uint32_t> edge_scts;
    for (const RDG_EDGE &e : dg.get_edges()) {
        const RDG_NODE_ID u = e.get_src_node_id(), v = e.get_dst_node_id();
        const int64_t d = static_cast<int64_t>(run[static_cast<size_t>(u)]) - run[static_cast<size_t>(v)];
        if (d == 0)
            continue;
        added += d;
        edge_scts = scts_of(u);
        for (uint32_t k : scts_of(v))
            if (std::find(edge_scts.begin(), edge_scts.end(), k) == edge_scts.end())
                edge_scts.push_back(k);
        for (uint32_t k : edge_scts)
            added_in[k] += d;
    }
    // The hold constraints the run's moves leave violated and those violated where it started,
    // in all and per super clock transfer (the graph's weights are those of the end; the start is
    // the end retimed by start - end).
    RTM_RETIMING_SOLUTION to_start(start.get_host_node_id(), start.get_size());
    to_start.copy_from(start);
    to_start.subtract(cumulative);
    int64_t hold_start = 0, hold_end = 0;
    std::vector<int64_t> hold_start_in(n, 0), hold_end_in(n, 0);
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || e->get_type() == RBF_EDGE::DISABLED || !e->is_hold())
            continue;
        const int64_t w = e->get_weight();
        const bool violated_end = w < 0;
        const bool violated_start = w + to_start[e->get_src_node_id()] - to_start[e->get_dst_node_id()] < 0;
        hold_end += violated_end;
        hold_start += violated_start;
        const int k = e->get_super_ct();
        if (per_sct && k >= 0 && static_cast<uint32_t>(k) < n) {
            hold_end_in[static_cast<uint32_t>(k)] += violated_end;
            hold_start_in[static_cast<uint32_t>(k)] += violated_start;
        }
    }
    // A transfer gains when its slack improved or its moves leave fewer hold constraints
    // violated. It gives its moves back when it did not gain and they leave no fewer registers,
    // or when its slack got worse.
    bool any_gain = hold_end < hold_start;
    std::vector<char> gained(n, 0), worse(n, 0), back(n, 0);
    for (uint32_t k = 0; k < n; ++k) {
        if (!start_slack.is_ct_enabled(k) || !end_slack.is_ct_enabled(k))
            continue;
        gained[k] = end_slack[k] > start_slack[k] || hold_end_in[k] < hold_start_in[k];
        worse[k] = end_slack[k] < start_slack[k];
        any_gain = any_gain || gained[k];
        back[k] = !gained[k] && (worse[k] || added_in[k] >= 0);
        rtm_dbg_print("Super clock transfer %u: slack %s (started at %s), hold violations %ld (started at %ld), "
                      "registers %+ld: %s",
                      k, end_slack[k].to_string().c_str(), start_slack[k].to_string().c_str(),
                      static_cast<long>(hold_end_in[k]), static_cast<long>(hold_start_in[k]),
                      static_cast<long>(added_in[k]), back[k] ? "no gain" : "kept");
    }
    // The moved nodes to take back: those whose transfers all give their moves back. A moved node
    // of no transfer, or of a transfer that improved and one that got worse, ties the transfers'
    // moves together.
    RTM_RETIMING_SOLUTION kept(run.get_host_node_id(), run.get_size());
    kept.copy_from(run);
    size_t taken = 0, moved = 0;
    bool separable = per_sct;
    for (size_t i = 0; i < run.get_size() && separable; ++i) {
        if (run[i] == 0)
            continue;
        ++moved;
        bool gains = false, loses = false, keeps = false;
        for (uint32_t k : scts_of(static_cast<RDG_NODE_ID>(i))) {
            gains = gains || gained[k];
            loses = loses || worse[k];
            keeps = keeps || !back[k];
        }
        if (scts.empty() || (gains && loses)) {
            separable = false;
        } else if (!keeps) {
            kept[i] = 0;
            ++taken;
        }
    }
    if (!separable) {
        // The whole run is one: it keeps its moves when some slack improved, when they leave
        // fewer hold constraints violated or when they leave fewer registers.
        rtm_dbg_print("The moves of this retiming do not separate by super clock transfer");
        if (any_gain || added < 0) {
            rtm_dbg_print("Retiming keeps its moves (%+ld registers)", static_cast<long>(added));
            return;
        }
    }
    if (separable && taken == 0)
        return;
    RTM_TIMING_ANALYSIS &ta = *fs.timing_analysis();
    RTM_RETIMING_SOLUTION end(cumulative.get_host_node_id(), cumulative.get_size());
    end.copy_from(cumulative);
    if (!separable || taken == moved) {
        rtm_dbg_print("Retiming improves no slack (%s, started at %s) and leaves %+ld registers: taking its moves back",
                      end_slack.to_string().c_str(), start_slack.to_string().c_str(), static_cast<long>(added));
        reapply_or_keep_end(start, end);
        refresh_analysis();
        m_current_wc_slack = rtm_link_get_wc_slack_vec(ta);
        rtm_dbg_print("Slack after taking the moves back: %s", m_current_wc_slack.to_string().c_str());
        return;
    }
    rtm_dbg_print("Taking back the moves of %zu of %zu nodes, of the super clock transfers whose slack did not "
                  "improve",
                  taken, moved);
    RTM_RETIMING_SOLUTION target(start.get_host_node_id(), start.get_size());
    target.copy_from(start);
    target.add(kept);
    bool ok = reapply_from_scratch(target);
    if (ok) {
        refresh_analysis();
        const RTM_SLACK_VEC now = rtm_link_get_wc_slack_vec(ta);
        // Every transfer must keep what it reached: the improved ones their end, the others their
        // start.
        for (uint32_t k = 0; k < n && ok; ++k)
            if (now.size() == n && start_slack.is_ct_enabled(k) && end_slack.is_ct_enabled(k) && now.is_ct_enabled(k))
                ok = !(now[k] < (back[k] ? start_slack[k] : end_slack[k]));
        ok = ok && now.size() == n;
        rtm_dbg_print("Slack after taking the moves back: %s", now.to_string().c_str());
    }
    if (!ok) {
        rtm_dbg_print("The transfers' moves do not hold apart");
        reapply_end_or_start(start, end);
        refresh_analysis();
    }
    m_current_wc_slack = rtm_link_get_wc_slack_vec(ta);
}

// ---------------------------------------------------------------- one iteration

bool RTM_FLOW::single_iteration_of_retiming_algorithm(RTM_SLACK_VEC &low, RTM_SLACK_VEC &high, RTM_SLACK_VEC &step,
                                                      RTM_RETIMING_SOLUTION &solution,
                                                      RTM_NEGATIVE_CYCLES &negative_cycles, bool *no_valid_solution)
{
    GEN_PROFILER profiler("RTM", "single_iteration_of_retiming_algorithm");
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    *no_valid_solution = false;
    bool result = false;
    const bool skip_bf =
        fs.is_in_early_rtm() && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT && !RTM_CFG::RTM_EARLY_RETIMER_USE_TIMING_ANALYSIS;
    const RTM_BINARY_SEARCH_SETTINGS per_sct_options{19, 20, 19, 0};

    // The search over all transfers at once (variant A, and the base run of variant B).
    auto all_ct_search = [&](RTM_SLACK_VEC &l, RTM_SLACK_VEC &h, const RTM_SLACK_VEC &s, RTM_RETIMING_SOLUTION &out,
                             RTM_NEGATIVE_CYCLES &cycles, bool &no_valid) {
        auto current = std::make_unique<RTM_RETIMING_SOLUTION>(dg);
        auto temp = std::make_unique<RTM_RETIMING_SOLUTION>(dg);
        RTM_ASSERT(current->get_host_node_id() != RDG_INVALID_NODE_ID);
        cg.compute_edge_super_cts();
        const bool ok = rtm_bf_binary_solve(cg, current, temp, l, h, s, cycles, no_valid);
        cg.clear_edge_super_cts();
        out.copy_from(*current);
        return ok;
    };

    if (!skip_bf) {
        if (!RTM_CFG::RTM_BF_PARALLEL_PER_SUPER_CT) {
            rtm_dbg_print("post-fit all-ct bf");
            if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING && RTM_CFG::RTM_ADD_PIPELINING_BIDIRECTIONAL &&
                fs.m_add_pipelining_groups && fs.m_add_pipelining_groups->size() > 0) {
                // The pre-pass only fixes the add-pipelining latency constraints of the graph.
                cg.remove_latency_constraints();
                RTM_SLACK_VEC l = low, h = high, s = step;
                RTM_NEGATIVE_CYCLES cycles;
                RTM_RETIMING_SOLUTION trial(dg);
                bool no_valid = false;
                const bool ok = all_ct_search(l, h, s, trial, cycles, no_valid);
                cg.add_latency_constraints(&trial, fs.m_zsf.get());
                if (ok) {
                    for (;;) {
                        RTM_SLACK_VEC l2 = low, h2 = high, s2 = step;
                        RTM_NEGATIVE_CYCLES cycles2;
                        RTM_RETIMING_SOLUTION trial2(dg);
                        bool no_valid2 = false;
                        if (all_ct_search(l2, h2, s2, trial2, cycles2, no_valid2))
                            break;
                        if (!cg.relax_add_pipelining_group_in_cycle(fs.m_zsf.get(), cycles2))
                            break;
                    }
                }
            }
            result = all_ct_search(low, high, step, m_solution, negative_cycles, *no_valid_solution);
        } else {
            RTM_SLACK_VEC c_low = low, c_high = high;
            const bool verify = RTM_CFG::RTM_VERIFY_BF_PARALLEL_PER_SUPER_CT;
            RTM_SLACK_VEC base_low, base_high;
            bool base_result = false, base_no_valid = false;
            if (verify) {
                rtm_dbg_print("post-fit per-ct bf with verification");
                base_low = low;
                base_high = high;
                RTM_RETIMING_SOLUTION base(dg);
                RTM_NEGATIVE_CYCLES base_cycles;
                rtm_dbg_print("Base BF run");
                base_result = all_ct_search(base_low, base_high, step, base, base_cycles, base_no_valid);
                rtm_dbg_print("Per-SCT BF run");
            } else {
                rtm_dbg_print("post-fit per-ct bf");
                for (uint32_t i = 0; i < c_low.size(); ++i) {
                    if (!cg.is_super_ct_dirty(static_cast<int>(i))) {
                        rtm_dbg_print("SCT %u is not dirty, so disabling", i);
                        c_low.set_ct_enabled(i, false);
                        c_high.set_ct_enabled(i, false);
                        step.set_ct_enabled(i, false);
                    }
                }
            }
            RTM_BF_SOLVER_CALL_STATS stats;
            // A node that two super clock transfers both move stops the run.
            const RTM_BF_CONFLICT_TEST conflict = [](uint32_t) { return true; };
            const bool cached = verify || ini_rtm_bf_cache_skip_edge();
            if (cached)
                cg.compute_edge_super_cts();
            RTM_PER_SCT_BINARY_SOLVER_RESULT r =
                cached ? run_per_sct_binary_solver_cached(c_low, c_high, step, per_sct_options, cg, dg.get_num_nodes(),
                                                          static_cast<uint64_t>(dg.get_host_node_id()), conflict, stats,
                                                          true)
                       : run_per_sct_binary_solver(c_low, c_high, step, per_sct_options, cg, dg.get_num_nodes(),
                                                   static_cast<uint64_t>(dg.get_host_node_id()), conflict, stats, true);
            if (cached)
                cg.clear_edge_super_cts();
            result = r.m_all_succeeded;
            *no_valid_solution = r.m_failed_handling_neg_cycle;
            for (RTM_NEGATIVE_CYCLE &c : r.m_negative_cycles)
                negative_cycles.push_back(std::move(c));
            if (r.m_final_low_slacks.size() == c_low.size())
                for (uint32_t i = 0; i < c_low.size(); ++i)
                    if (c_low.is_ct_enabled(i)) {
                        c_low[i] = r.m_final_low_slacks[i];
                        c_high[i] = r.m_final_high_slacks[i];
                    }
            if (r.m_solution)
                m_solution.copy_from(*r.m_solution);
            else
                m_solution.clear();
            if (verify) {
                low = c_low;
                high = c_high;
                verify_solution_constraints(low, m_solution);
                if (*no_valid_solution != base_no_valid)
                    RTM_INTERNAL_ERROR("%c != %c", *no_valid_solution ? 'Y' : 'N', base_no_valid ? 'Y' : 'N');
                if (result != base_result)
                    RTM_INTERNAL_ERROR("%c != %c", result ? 'Y' : 'N', base_result ? 'Y' : 'N');
                const RTM_SLACK_VEC epsilon = step.scale(2);
                auto within = [&](const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b) {
                    RTM_SLACK_VEC d = RTM_SLACK_VEC::subtract(a, b);
                    d.apply_abs();
                    return d <= epsilon;
                };
                if (!within(low, base_low)) {
                    RTM_SLACK_VEC d = RTM_SLACK_VEC::subtract(low, base_low).abs();
                    RTM_INTERNAL_WARNING("low: %s != %s (delta %s / epsilon_2x %s)", base_low.to_string().c_str(),
                                         low.to_string().c_str(), d.to_string().c_str(), epsilon.to_string().c_str());
                }
                if (!within(high, base_high)) {
                    RTM_SLACK_VEC d = RTM_SLACK_VEC::subtract(high, base_high).abs();
                    RTM_INTERNAL_WARNING("high: %s != %s (delta %s / epsilon_2x %s)", base_high.to_string().c_str(),
                                         high.to_string().c_str(), d.to_string().c_str(),
                                         epsilon.to_string().c_str());
                }
            } else {
                for (uint32_t i = 0; i < c_low.size(); ++i)
                    if (c_low.is_ct_enabled(i)) {
                        low[i] = c_low[i];
                        high[i] = c_high[i];
                    }
                for (uint32_t i = 0; i < step.size(); ++i)
                    step.set_ct_enabled(i, true);
            }
        }
    } else {
        rtm_dbg_print("Skipped BF in the early retimer");
        result = true;
        m_solution.clear();
    }

    // ---- improvement by the flow retimer
    if (result && fs.is_flow_retimer_enabled()) {
        if (RTM_CFG::RTM_FLOW_RETIMER_USE_MAX_FLOW) {
            rtm_link_run_max_flow_retimer(*this, m_solution, low);
        } else {
            bool skip = false;
            if (RTM_CFG::RTM_FLOW_RETIMER_SKIP_IF_FEW_BF_MOVES) {
                const int32_t moves = m_solution.sum_abs();
                int32_t max_abs = 0, total = 0;
                float mean_abs = 0, mean_moved = 0;
                fs.cumulative_solution()->get_statistics(max_abs, mean_abs, mean_moved, total);
                const float ratio = moves == 0  ? 0.0f
                                    : total < 1 ? std::numeric_limits<float>::max()
                                                : static_cast<float>(moves) / static_cast<float>(total);
                uint32_t holds = 0;
                int32_t deficit = 0;
                count_hold_and_arch_violations(holds, deficit, &m_solution, false);
                const bool hold_ok = holds <= static_cast<uint32_t>(RTM_CFG::RTM_ITERATION_CUTOFF_LIMIT) ||
                                     (m_last_hold_violation_count >= 1 &&
                                      static_cast<float>(holds) / static_cast<float>(m_last_hold_violation_count) <
                                          RTM_CFG::RTM_ITERATION_CUTOFF_RATIO);
                const float threshold = RTM_CFG::RTM_FLOW_RETIMER_SKIP_BF_VS_CUMULATIVE_RATIO_THRESHOLD;
                if (ratio < threshold && hold_ok) {
                    rtm_dbg_print("BF moves vs last solution below limit %f (%d/%d) < %f (hold %d was %lu); skipping "
                                  "flow retimer",
                                  ratio, moves, total, threshold, static_cast<int>(holds),
                                  static_cast<unsigned long>(m_last_hold_violation_count));
                    m_last_hold_violation_count = holds;
                    skip = true;
                } else {
                    rtm_dbg_print("BF moves vs last solution above limit %f (%d/%d) >= %f (hold %d was %lu); running "
                                  "flow retimer",
                                  ratio, moves, total, threshold, static_cast<int>(holds),
                                  static_cast<unsigned long>(m_last_hold_violation_count));
                }
            }
            if (!skip && !rtm_link_run_flow_retimer(*this, m_solution, low))
                return false;
        }
    }

    // ---- outcome
    if (*no_valid_solution) {
        rtm_dbg_print("No possible valid solution to current netlist");
        return false;
    }
    if (!result)
        rtm_dbg_print("No solution for current configuration");
    if (m_solution.is_zero()) {
        rtm_dbg_print("current solution is zero. That means we can't improve the circuit given the existing "
                      "constraints.");
        result = false;
    }
    if (!result) {
        rtm_dbg_print("We couldn't find a solution this iteration.");
        m_solution.clear();
    }
    if (RTM_CFG::RTM_DUMP_BF_SOLUTIONS) {
        const std::string file = "incremental_soln_" + std::to_string(m_iteration) + ".dmp";
        m_solution.print_to_file(file.c_str(), std::to_string(m_iteration).c_str());
    }
    rtm_stat_add(rtm_stat_register_moves, static_cast<uint64_t>(m_solution.sum_abs()));
    (void)solution;
    return result;
}

// ---------------------------------------------------------------- retime plus resolution

bool RTM_FLOW::single_retime_plus_resolution_loop(RTM_SLACK_VEC &low, RTM_SLACK_VEC &high, RTM_SLACK_VEC &step,
                                                  RTM_RESOLUTION_RESULT &result, bool *fatal, bool *non_fatal)
{
    GEN_PROFILER profiler("RTM", "single_retime_plus_resolution_loop");
    RTM_FLOW_STATE &fs = *m_flow_state;
    *fatal = *non_fatal = false;
    const RTM_SLACK_VEC entry_low = low;
    RTM_NEGATIVE_CYCLES negative_cycles;
    for (int attempt = 0;; ++attempt) {
        // Every retry changes what the next attempt sees (new constraints, cleared hold
        // constraints, a rebuilt netlist); a run that keeps retrying anyway ends as "no solution".
        if (attempt >= s_max_resolution_attempts) {
            rtm_dbg_print("Giving up after %d resolution attempts", attempt);
            break;
        }
        if (entry_low < low)
            low = entry_low;
        negative_cycles.clear();
        const bool changed =
            single_iteration_of_retiming_algorithm(low, high, step, m_solution, negative_cycles, non_fatal);
        if (RTM_INI::rtm_read_solution_from_file) {
            rtm_dbg_print("Overwriting solution from file");
            if (!m_solution.read_from_file(s_solution_file)) {
                // A solution file that cannot be used fails the mode instead of the process.
                rtm_dbg_print("Cannot use the solution file \"%s\"", s_solution_file);
                *fatal = true;
                return false;
            }
        }
        if (changed) {
            if (!apply_iteration_resolution(result))
                continue;
            return true;
        }
        if (fs.is_in_early_rtm() && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT) {
            *non_fatal = true;
            return true;
        }
        if (!negative_cycles.empty() && fs.m_nc_analyzer)
            for (const RTM_NEGATIVE_CYCLE &c : negative_cycles)
                rtm_link_nc_analyze_cycle(*fs.m_nc_analyzer, c, true);
        if (!m_legality_check_failed)
            break;
        rtm_dbg_print("Could not find legal solution for the netlist: depop %s hold %s pulsegen %s power-up %s",
                      m_is_depop_legal ? "OK" : "NOT OK", m_is_hold_legal ? "OK" : "NOT OK",
                      m_is_clock_count_legal ? "OK" : "NOT OK", m_is_initial_condition_legal ? "OK" : "NOT OK");
        if (m_is_depop_legal)
            break;
        if (RTM_CFG::RTM_HOLD_STATIC_CLEAR_HIPI_REG_CONSTRAINTS_ON_FAILURE && fs.static_hold_available() &&
            fs.static_hold()->clear_hipi_reg_hold_constraints()) {
            RTM_INTERNAL_WARNING("Repopulation failed");
            rtm_dbg_print("Repopulation failed.  Cleared relevant hold constraints and retrying");
            continue;
        }
        rtm_dbg_print("Fatal repopulation failure");
        post(make_msg_failed_repopulation());
        *fatal = true;
        return false;
    }
    // ---- no legal solution
    const bool depop_enabled = fs.m_zsf && fs.m_zsf->is_hipi_depopulation_enabled();
    if (!RTM_CFG::RTM_DEPOPULATE_ERROR_ON_RETIME_FAILURE || !depop_enabled || m_is_hold_legal) {
        rtm_dbg_print("Could not find solution for the netlist; guess we're done");
        if (fs.cumulative_solution()->is_zero()) {
            post(rtm_is_fastforward_snapshot() ? make_msg_fast_forward_no_moves() : make_msg_retimer_no_moves());
            if (ini_rtm_ie_if_no_moves() && !fs.is_in_early_rtm()) {
                std::vector<RTM_NEGATIVE_CYCLE> cycles(negative_cycles.begin(), negative_cycles.end());
                if (cycles.empty())
                    cycles = find_limiting_negative_cycles(2, 1);
                if (fs.m_report) {
                    RTM_REPORT_SECTION section(fs.m_report.get(), fs.m_zsf && fs.m_zsf->is_fast_forward_flow());
                    // What held every transfer where it was: one negative-cycle table per cycle.
                    for (const RTM_NEGATIVE_CYCLE &cycle : cycles) {
                        RDB_TABLE_OBJECT *table = nullptr;
                        rtm_dump_negative_cycle_table(fs.m_report.get(), cycle, table);
                        if (table != nullptr)
                            fs.m_report->add_object_to_folder(section.get_folder(), table);
                    }
                    rtm_report_statistics(fs.m_report.get(), section.get_folder());
                    fs.m_report->finalize();
                    RTM_INTERNAL_WARNING("The Vexel-Retimer did not perform any retiming moves. No retiming solution "
                                         "for the current netlist.");
                    section.write_and_close();
                }
            }
        }
        return false;
    }
    rtm_dbg_print("Not hold legal and depop enabled, so likely a depop problem");
    post(make_msg_failed_repopulation());
    *fatal = true;
    return false;
}

bool RTM_FLOW::apply_iteration_resolution(RTM_RESOLUTION_RESULT &result)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_RESOLUTION &res = *fs.resolution();
    rtm_link_resolution_initialize(res, m_solution, *fs.cumulative_solution(), false, false);
    result = rtm_link_apply_resolution(res);
    if (result.status == RTM_RESOLUTION_SUCCESS) {
        const bool ok = rtm_link_fill_in_a2t_convert_info(res);
        rtm_link_resolution_clear(res);
        return ok;
    }
    rtm_link_resolution_clear(res);
    if (result.status == RTM_RESOLUTION_RETRY)
        return false;
    RTM_ASSERT(result.status == RTM_RESOLUTION_RETRY_FROM_SCRATCH);
    rtm_dbg_print("Resolution problem: Need to rebuild from scratch");
    rtm_link_rebuild_tdb_netlist(*fs.tdb_netlist_mgr(), true, false);
    rtm_link_perform_timing_analysis(*fs.timing_analysis(), nullptr, false, true, true, RTM_CFG::RTM_UNION_SETUP_HOLD,
                                     RTM_CFG::RTM_USE_SX2_INCREMENTAL_STA && RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB &&
                                         !fs.m_need_full_timing_analysis);
    fs.m_need_full_timing_analysis = false;
    rtm_link_atom_mgr_clear(*fs.m_atom_mgr);
    m_solution.add(*fs.cumulative_solution());
    fs.cumulative_solution()->negate();
    fs.constraint_graph()->recalculate_weights(*fs.cumulative_solution());
    fs.cumulative_solution()->clear();
    return false;
}

bool RTM_FLOW::run_single_solve_with_infinite_slack()
{
    GEN_PROFILER profiler("RTM", "run_single_solve_with_infinite_slack");
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_TIMING_ANALYSIS &ta = *fs.timing_analysis();
    rtm_link_perform_timing_analysis(ta, nullptr, false, true, true, false, false);
    RTM_SLACK_VEC targets = rtm_link_get_wc_slack_vec(ta);
    targets.set_enabled_values(RTM_SLACK::s_illegal_value);
    for (uint32_t i = 0; i < targets.size(); ++i)
        rtm_dbg_print("clock transfer %u: solve for target %s", i, targets[i].to_string().c_str());
    RTM_RETIMING_SOLUTION solution(*fs.dual_graph());
    RTM_ASSERT(solution.get_host_node_id() != RDG_INVALID_NODE_ID);
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(*fs.constraint_graph(), &solution);
    RTM_NEGATIVE_CYCLES cycles;
    const bool ok = solver.solve(targets, cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100, SKIP_EDGE_DEFAULT());
    if (!ok) {
        rtm_dbg_print("Solver is illegal even with infinite slack!");
        for (const RTM_NEGATIVE_CYCLE &c : cycles) {
            rtm_dbg_print("Negative cycle: %s", fs.constraint_graph()->cycle_nodes_to_string(c).c_str());
            if (fs.m_nc_analyzer)
                rtm_link_nc_analyze(*fs.m_nc_analyzer, c);
        }
        if (fs.rtm_netlist())
            update_rtm_edge_wc_slacks_from_tdb(*fs.rtm_netlist());
    }
    return ok;
}
