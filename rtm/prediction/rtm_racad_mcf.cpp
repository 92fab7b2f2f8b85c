/*
 * Refines the retiming solution of a prediction call with a min-cost flow over the constraint
 * graph, then tries to improve it in repeated adjustments.
 * run_continuous_retiming_using_min_cost_flow drives the stage: it refines the incoming solution,
 * measures the achieved slacks, and lets each adjustment tighten critical edge weights, search new
 * targets for all transfers jointly and refine again. Targets, achieved slacks and solutions are
 * kept as a history, from which the best entry is applied at the end. The steps share the graph's
 * skip-edge caches, which are loaded before a solve and cleared after it, and the graph must be in
 * its unflipped direction throughout.
 */
#include "prediction/rtm_racad_mcf.h"

#include <algorithm>
#include <limits>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "solver/rtm_bf_solver_tdb.h"

// ---------------------------------------------------------------- the refinement over the graph

std::vector<RTM_RACAD_MCF_EDGE> rtm_racad_mcf_edges(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets,
                                                    bool timing_cost, int32_t timing_epsilon,
                                                    std::vector<int32_t> *weights_out)
{
    // The kept flags below are read from the all-transfer skip bits, so the caller must have
    // loaded them for this graph.
    if (!graph.is_all_sct_loaded())
        RTM_INTERNAL_ERROR("the all-transfer skip edges are loaded for the graph");
    std::vector<int32_t> w, tight;
    graph.compute_edge_weights_unskipped(w, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS);
    if (timing_cost) {
        // Copying the targets carries over which transfers are enabled; only the values are then
        // replaced by the epsilon.
        RTM_SLACK_VEC eps = targets;
        eps.set_enabled_values(timing_epsilon);
        graph.compute_edge_weights_unskipped(tight, RTM_SLACK_VEC::add(targets, eps), EDGE_TDB_CG::ALL_CLOCK_TRANSFERS);
    }
    // Edge i of the result is edge i of the graph. Skipped edges keep their place and are only
    // marked, so an index from the solver can be used on the graph directly.
    std::vector<RTM_RACAD_MCF_EDGE> edges(graph.get_edge_count());
    for (size_t i = 0; i < edges.size(); ++i) {
        const EDGE_TDB_CG &e = graph.get_edge(i);
        RTM_RACAD_MCF_EDGE &m = edges[i];
        m.m_src = e.get_src_node_id();
        m.m_dst = e.get_dst_node_id();
        m.m_weight = w[i];
        m.m_kept = !graph.is_edge_skipped(i);
        // Raising the targets by epsilon shows which edges depend on a target. An edge with weight
        // 50 in both runs gets no timing arc; one that changes from 50 to 40 gets an arc carrying
        // 40.
        if (timing_cost && tight[i] != w[i]) {
            m.m_has_timing_arc = true;
            m.m_timing_weight = tight[i];
        }
    }
    // Moved out last, since the loop above still reads the weights.
    if (weights_out != nullptr)
        *weights_out = std::move(w);
    return edges;
}

// Keeps a pointer to the graph, which must therefore outlive this object. The result has one zero
// per node until a solve succeeds.
RTM_RACAD_MIN_COST_FLOW::RTM_RACAD_MIN_COST_FLOW(const RTM_TDB_CG_ADAPTER &graph, const RTM_SLACK_VEC &targets)
    : m_constraint_graph(&graph), m_targets(targets), m_result(graph.get_node_count(), 0)
{
}

// Takes the solution by value so that a caller can hand over its storage. Returns false unless the
// solver reports an optimum, and then leaves the stored result as it was.
bool RTM_RACAD_MIN_COST_FLOW::compute_solution_using_min_cost_flow(RTM_RETIMING_SOLUTION solution)
{
    const RTM_TDB_CG_ADAPTER &graph = *m_constraint_graph;
    const uint32_t n = graph.get_node_count();
    // The solution is indexed by graph node below, so it must cover all nodes and not just the
    // visible ones.
    RTM_ASSERT(solution.get_size() == n);
    const std::vector<RTM_RACAD_MCF_EDGE> edges =
        rtm_racad_mcf_edges(graph, m_targets, RTM_CFG::RTM_RACAD_MCF_MINIMIZE_TIMING_COST,
                            RTM_CFG::RTM_RACAD_MCF_TIMING_COST_EPSILON, &m_adjusted_edge_weight);
    std::vector<int32_t> r_bf(n);
    for (uint32_t v = 0; v < n; ++v)
        r_bf[v] = solution[v];
    solution.clear();
    RTM_RACAD_MCF_SETTINGS s;
    s.m_pivot_rule = RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_PIVOT_RULE;
    s.m_pivot_limit = RTM_CFG::RTM_RACAD_EXTREME_PIVOT_LIMIT;
    s.m_arc_threshold = RTM_CFG::RTM_RACAD_MCF_ARC_THRESHOLD;
    s.m_constrain_skew_bounds = RTM_CFG::RTM_RACAD_MCF_CONSTRAIN_SKEW_BOUNDS;
    s.m_setup_cost = RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST;
    s.m_block_size = RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_BLOCK_SIZE;
    // Describes an edge by its index for the solver. It refers to local data and must not be kept
    // beyond the solve call.
    auto edge_text = [&graph, &edges](size_t i) {
        const EDGE_TDB_CG &e = graph.get_edge(i);
        return std::to_string(e.get_src_node_id()) + " -> " + std::to_string(e.get_dst_node_id()) + " (weight " +
               std::to_string(edges[i].m_weight) + ", " + edge_tdb_cg_type_name(e.get_type()) + ")";
    };
    m_outcome = rtm_racad_solve_min_cost_flow(n, graph.get_host_node_id(), edges, r_bf, s, edge_text);
    if (m_outcome.m_code != RTM_RACAD_MCF_OUTCOME::OPTIMAL)
        return false;
    m_result = m_outcome.m_r;
    // The cost-scaling fallback bounds the upper targets of the later searches of this run.
    if (m_outcome.m_cost_scaling)
        RTM_CFG::RTM_RACAD_FMAX_CAP_MHZ.set_value(1000);
    return true;
}

// ---------------------------------------------------------------- adjustment history helpers

bool rtm_racad_same_slacks(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    // The enabled flags are compared before the values, so vectors with different transfers
    // switched on count as different whatever their values are.
    if (a.size() != b.size())
        return false;
    for (uint32_t i = 0; i < a.size(); ++i)
        if (a.is_ct_enabled(i) != b.is_ct_enabled(i))
            return false;
    return a == b;
}

// Picks the history entry with the largest sum of achieved slacks over the counted transfers; on a
// tie the earlier entry stays. If no transfer is counted, every sum is 0 and entry 0 is returned.
int rtm_racad_choose_mcf_entry(const std::vector<RTM_SLACK_VEC> &achieved, const std::vector<uint8_t> &status,
                               bool exit_option)
{
    int best = 0;
    int64_t best_sum = RTM_SLACK::MIN_SLACK.m_value;
    for (size_t e = 0; e < achieved.size(); ++e) {
        int64_t sum = 0;
        int counted = 0;
        for (uint32_t j = 0; j < achieved[e].size() && j < status.size(); ++j) {
            if (status[j] != MCF_ADJ_COUNTED)
                continue;
            // Entry 0 is the refinement before the first adjustment, so it is logged as adjustment
            // #-1.
            rtm_dbg_print("adj #%d, super clock transfer #%d: final achieved is %s", static_cast<int>(e) - 1,
                          static_cast<int>(j), achieved[e][j].to_string().c_str());
            // The cap keeps a large surplus on one transfer from hiding a poor slack on another:
            // 150 and -20 give 80, which loses to 90 and 10 with 100, although the plain sum is
            // higher.
            sum += std::min<int32_t>(achieved[e][j].m_value, 100);
            ++counted;
        }
        // With a single counted transfer and an exit option on, a later entry must win by more
        // than 10. Against a best sum of 40, 50 is refused and 51 is taken.
        const int64_t bar = counted == 1 && exit_option ? best_sum + 10 : best_sum;
        if (sum > best_sum && sum > bar) {
            best_sum = sum;
            best = static_cast<int>(e);
        }
    }
    return best;
}

// ---------------------------------------------------------------- the stage in continuous retiming

bool RTM_RACAD_RETIMING_PREDICTION::is_mcf_mode_call() const
{
    // Tests the allocation option itself, whereas is_mcf_router_call asks whether the allocation
    // has run.
    return (RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION && s_racad_router_call_count == 1) ||
           (RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_SOLVER && s_racad_router_call_count > 0);
}

// Reruns the timing analysis with the skews now applied and returns the worst slack per transfer.
// The per-edge slacks are renewed only on request; tighten_critical_edge_weights reads them in the
// next adjustment.
RTM_SLACK_VEC RTM_RACAD_RETIMING_PREDICTION::refresh_achieved_slacks(bool per_edge)
{
    if (!m_racad_timing_analysis->run_timing_analysis(m_tdb_netlist, m_corner))
        RTM_INTERNAL_ERROR("the timing analysis of the min-cost-flow stage failed: %s",
                           m_racad_timing_analysis->get_error().c_str());
    if (per_edge)
        m_racad_timing_analysis->compute_wc_slack_per_edge();
    // The original worst slacks stay; the achieved ones are read through the same rule.
    RTM_SLACK_VEC original = std::move(m_wc_slack_per_super_ct);
    // Writes its result into the member, which is why the original values are moved aside first
    // and put back afterwards. run_mcf_racad_adjustment derives its lower bounds from those
    // originals.
    compute_wc_slack_per_super_ct();
    RTM_SLACK_VEC achieved = std::move(m_wc_slack_per_super_ct);
    m_wc_slack_per_super_ct = std::move(original);
    return achieved;
}

// Replaces the solution by its min-cost-flow refinement and applies the resulting clock skews. On
// failure the solution comes back cleared and the applied skews are untouched, because the
// function returns before restoring them.
bool RTM_RACAD_RETIMING_PREDICTION::refine_solution_using_min_cost_flow(const RTM_SLACK_VEC &targets,
                                                                       RTM_RETIMING_SOLUTION &solution)
{
    RTM_RACAD_MIN_COST_FLOW mcf(*m_tdb_cg_adapter, targets);
    // The skip bits of the all-transfer form decide which edges the flow problem keeps.
    m_tdb_cg_adapter->load_all_sct(targets);
    const bool ok = mcf.compute_solution_using_min_cost_flow(std::move(solution));
    // Done before the outcome is looked at, so a failed solve leaves no loaded cache behind
    // either.
    m_tdb_cg_adapter->clear_all_sct_skip_edge_cache();
    solution.clear();
    m_reapply_clock_skews_at_delay_corner = 0;
    ++m_mcf_stage.m_refinements;
    if (!ok)
        return false;
    m_mcf_stage.m_wide_costs = m_mcf_stage.m_wide_costs || mcf.get_outcome().m_wide_costs;
    RTM_RETIMING_SOLUTION refined(m_tdb_cg_adapter->get_host_node_id(), m_tdb_cg_adapter->get_node_count());
    for (size_t v = 0; v < refined.get_size(); ++v)
        refined[v] = mcf.get_result()[v];
    // The skews of the previous solution are taken off first, so that the refined ones start from
    // the original clock skews.
    if (!is_dont_touch_data_only_call()) {
        rtm_dbg_print("remove_retiming_aware_timing_prediction_clock_delays (use_previous: %s)", "F");
        restore_original_clock_skew(false, false);
    }
    adjust_clock_skews_based_on_solution(refined, targets);
    solution = std::move(refined);
    return true;
}

// Lowers the weight of each register-bound timing edge whose measured slack misses its transfer's
// target plus the guardband, so that the next search has to leave it more room. The change is made
// in the graph itself and adds up over the adjustments.
int RTM_RACAD_RETIMING_PREDICTION::tighten_critical_edge_weights(const RTM_SLACK_VEC &targets)
{
    RTM_TDB_CG_ADAPTER &graph = *m_tdb_cg_adapter;
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    int adjusted = 0;
    for (size_t i = 0; i < graph.get_edge_count(); ++i) {
        const EDGE_TDB_CG &e = graph.get_edge(i);
        if (e.m_edge_id < 0)
            continue;
        EDGE_TDB_CG_SECONDARY &sec = graph.get_secondary_for_update(e.m_secondary_idx);
        // This comparison relies on the order of the edge types: only those up to the
        // simple-pipeline short path are adjusted.
        if (sec.m_edge_type > EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE)
            continue;
        const TDB_EDGE *tdb_edge = m_tdb_netlist->get_live_edge(e.m_edge_id);
        const TDB_NODE *dst = tdb_edge != nullptr ? tdb_edge->get_dst_node() : nullptr;
        if (dst == nullptr || !dst->is_keeper() || !dst->is_reg_or_latch())
            continue;
        const RTM_RACAD_EDGE_WC_SLACK &wc = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e.m_edge_id));
        // These three values are markers and not measured slacks, so a shortfall computed from
        // them would mean nothing.
        if (wc.m_slack == RTM_SLACK::MAX_SLACK || wc.m_slack == RTM_SLACK::ILLEGAL_SLACK ||
            wc.m_slack == RTM_SLACK::MIN_SLACK)
            continue;
        // An edge of no single transfer, or of a transfer without a target, has no limit.
        if (wc.m_super_ct < 0 || static_cast<uint32_t>(wc.m_super_ct) >= targets.size() ||
            !targets.is_ct_enabled(static_cast<uint32_t>(wc.m_super_ct)))
            continue;
        // Summed in 64 bits so that adding the guardband cannot overflow.
        const int64_t limit = int64_t(targets[static_cast<uint32_t>(wc.m_super_ct)].m_value) +
                              RTM_CFG::RTM_RACAD_MCF_GUARDBAND;
        if (wc.m_slack.m_value >= limit)
            continue;
        if (RTM_CFG::RTM_CHECK_FOR_DT_SOURCE && check_tdb_node(dst->get_id()) && is_dont_touch_source_keeper(dst))
            continue;
        // The weight drops by the shortfall. With a target of -100 and a guardband of 20 the limit
        // is -80; a slack of -130 falls short by 50, and a weight of 300 becomes 250. The result
        // is held at the lowest 32-bit value.
        sec.m_weight = static_cast<int32_t>(
            std::max<int64_t>(std::numeric_limits<int32_t>::min(), sec.m_weight + (wc.m_slack.m_value - limit)));
        ++adjusted;
    }
    rtm_dbg_print("Num edge weights adjusted: %d", adjusted);
    return adjusted;
}

// Searches one solution that serves all enabled transfers at once, between the low and high
// targets. The low targets are also an output: the caller reads the targets reached from them.
bool RTM_RACAD_RETIMING_PREDICTION::compute_all_sct_solution(RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high,
                                                             RTM_RETIMING_SOLUTION &solution)
{
    RTM_TDB_CG_ADAPTER &graph = *m_tdb_cg_adapter;
    // Copied for its enabled flags; each enabled transfer then gets the same search precision.
    RTM_SLACK_VEC epsilon = low;
    epsilon.set_enabled_values(m_abs_epsilon);
    RTM_TDB_BINARY_SEARCH_SETTINGS settings;
    settings.m_pivot = RTM_CFG::RTM_RACAD_BINARY_SOLVE_PIVOT;
    settings.m_pivot_denom = RTM_CFG::RTM_RACAD_BINARY_SOLVE_PIVOT_DENOM;
    settings.m_adaptive_pivot_max = RTM_CFG::RTM_RACAD_BINARY_SOLVE_ADAPTIVE_PIVOT_MAX;
    settings.m_adaptive_pivot_increment = RTM_CFG::RTM_RACAD_BINARY_SOLVE_ADAPTIVE_PIVOT_INCREMENT;
    // The all-transfer form for the joint runs, the per-transfer form for the split runs of
    // cycles over several transfers.
    graph.load_all_sct(low);
    graph.load_per_sct(low);
    const std::vector<int32_t> &visible = graph.get_visible_node_list();
    // The search numbers only the visible nodes, so the host has to be given by its position among
    // them.
    const uint32_t host = static_cast<uint32_t>(graph.get_visible_local_id(graph.get_host_node_id()));
    RTM_RETIMING_SOLUTION a(host, visible.size()), b(host, visible.size());
    RTM_SLACK_VEC upper = high;
    bool no_possible_solution = false;
    const bool found =
        rtm_bf_binary_solve_tdb_adapter(graph, a, b, low, upper, epsilon, settings, no_possible_solution);
    // Back over every node of the graph: the nodes the runs do not see take no skew.
    solution = RTM_RETIMING_SOLUTION(graph.get_host_node_id(), graph.get_node_count());
    // Value k belongs to graph node visible[k]: with visible nodes 0, 4 and 7, a[2] goes to node
    // 7. Without a solution every node stays at 0.
    if (found)
        for (size_t k = 0; k < visible.size() && k < a.get_size(); ++k)
            solution[static_cast<size_t>(visible[k])] = a[k];
    graph.clear_all_sct_skip_edge_cache();
    graph.clear_per_sct_skip_edge_cache();
    return found;
}

// Runs the joint search and switches off each transfer whose final target ends below its minimum,
// since a skew would make it worse than allowed. If that happens in the first run, the search is
// repeated without those transfers, which can give the others better targets.
bool RTM_RACAD_RETIMING_PREDICTION::run_all_sct_solver(const RTM_SLACK_VEC &min_targets, RTM_SLACK_VEC &final_targets,
                                                       RTM_RETIMING_SOLUTION &solution)
{
    // The joint search keeps no statistics: the call's search bin belongs to the per-transfer
    // search, which a call of this search does not run.
    RTM_SLACK_VEC low = min_targets;
    for (int run = 0; run < 2; ++run) {
        // The search overwrites its low targets, so it works on a copy and the minimums stay
        // available for the comparison below.
        final_targets = low;
        const bool found = compute_all_sct_solution(final_targets, compute_min_target_slacks(low), solution);
        bool disabled = false;
        for (uint32_t i = 0; i < final_targets.size(); ++i)
            if (final_targets.is_ct_enabled(i) && final_targets[i] < low[i]) {
                rtm_dbg_print("disabling from all-sct solver: no clock skew is applied for super clock transfer "
                              "#%03lu, as final target (%s) is worse than orig min target (%s)",
                              static_cast<unsigned long>(i), final_targets[i].to_string().c_str(),
                              low[i].to_string().c_str());
                final_targets.set_ct_enabled(i, false);
                disabled = true;
            }
        // A second run returns even if it disables more transfers; these are then off in the final
        // targets, but the solution is not searched again.
        if (!disabled || run == 1)
            return found;
        // Once more without them (there is no third run).
        for (uint32_t i = 0; i < low.size(); ++i)
            low.set_ct_enabled(i, low.is_ct_enabled(i) && final_targets.is_ct_enabled(i));
    }
    return false;
}

// One adjustment: tighten, search, refine. It needs the per-edge slacks of the latest
// refresh_achieved_slacks call. The targets and the solution are overwritten even when it fails,
// so the caller has to rely on its history then.
bool RTM_RACAD_RETIMING_PREDICTION::run_mcf_racad_adjustment(RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution)
{
    tighten_critical_edge_weights(targets);
    // The lower bounds come from the original worst slacks and not from the last adjustment: an
    // original -500 with a guardband of 50 allows targets down to -550.
    RTM_SLACK_VEC min_targets = m_wc_slack_per_super_ct;
    min_targets.subtract_from_enabled(RTM_CFG::RTM_RACAD_ABS_MIN_BOUND_GUARDBAND);
    RTM_SLACK_VEC final_targets;
    RTM_RETIMING_SOLUTION found(m_tdb_cg_adapter->get_host_node_id(), m_tdb_cg_adapter->get_node_count());
    const bool ok = run_all_sct_solver(min_targets, final_targets, found);
    targets = final_targets;
    if (ok && RTM_CFG::RTM_RACAD_PEDANTIC_CHECKS) {
        // The joint search has cleared its caches, so the skip bits are loaded again for the final
        // targets.
        m_tdb_cg_adapter->load_all_sct(targets);
        std::vector<int32_t> w;
        m_tdb_cg_adapter->compute_edge_weights_unskipped(w, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS);
        for (size_t i = 0; i < w.size(); ++i) {
            const EDGE_TDB_CG &e = m_tdb_cg_adapter->get_edge(i);
            // Each kept edge demands r(dst) - r(src) <= w. With w = 30, r(src) = 10 and r(dst) =
            // 45 the sum is -5, and the internal error is raised.
            if (!m_tdb_cg_adapter->is_edge_skipped(i) &&
                int64_t(w[i]) + found[e.get_src_node_id()] - found[e.get_dst_node_id()] < 0)
                RTM_INTERNAL_ERROR("adjusted_edge_weight[i] + current_solution->get_r(edge.get_src_node_id()) - "
                                   "current_solution->get_r(edge.get_dst_node_id()) >= 0");
        }
        m_tdb_cg_adapter->clear_all_sct_skip_edge_cache();
    }
    solution = std::move(found);
    if (!ok)
        return false;
    return refine_solution_using_min_cost_flow(targets, solution);
}

// On return the targets are those of the chosen history entry and its skews are applied. If the
// first refinement fails, the targets and the applied skews stay as they were on entry.
void RTM_RACAD_RETIMING_PREDICTION::run_continuous_retiming_using_min_cost_flow(RTM_SLACK_VEC &targets,
                                                                                RTM_RETIMING_SOLUTION solution)
{
    if (!m_mcf_slack_allocation_ran && !RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_SOLVER)
        return;
    m_mcf_stage = RACAD_MCF_STAGE();
    m_mcf_stage.m_ran = true;
    // The flip solve leaves the graph transposed. The stage turns it back for its own work and
    // transposes it again on its way out, so later code finds the direction it left.
    const bool flipped = m_tdb_cg_adapter->is_flipped();
    if (flipped)
        m_tdb_cg_adapter->flip();
    const RTM_SLACK_VEC entry_targets = targets;
    if (!refine_solution_using_min_cost_flow(targets, solution)) {
        targets = entry_targets;
        if (flipped)
            m_tdb_cg_adapter->flip();
        return;
    }
    RTM_SLACK_VEC prev_targets = targets;
    RTM_SLACK_VEC prev_achieved = refresh_achieved_slacks(true);
    // The three histories share one index; entry 0 is the refinement before any adjustment, so
    // there is always an entry to choose.
    std::vector<RTM_SLACK_VEC> hist_targets{targets}, hist_achieved{prev_achieved};
    std::vector<RTM_RETIMING_SOLUTION> hist_solutions{solution};
    std::vector<uint8_t> status(prev_achieved.size(), MCF_ADJ_NOT_COUNTED);
    // Transfers already at 100 or more are satisfied and stay out of the comparison until an
    // adjustment pushes them below 100; disabled ones stay not counted.
    for (uint32_t j = 0; j < prev_achieved.size(); ++j)
        if (prev_achieved.is_ct_enabled(j))
            status[j] = prev_achieved[j].m_value > 99 ? MCF_ADJ_SATISFIED : MCF_ADJ_COUNTED;

    const int count = RTM_CFG::RTM_RACAD_NUMBER_OF_ADJUSTMENTS;
    bool reached_count = count <= 0;
    for (int i = 0; i < count; ++i) {
        rtm_dbg_print("Starting MCF RACAD adjustment #%d", i);
        bool go_on = run_mcf_racad_adjustment(targets, solution);
        // A failed adjustment ends the loop without a history entry; the earlier entries can still
        // be chosen.
        if (!go_on)
            break;
        RTM_SLACK_VEC achieved = refresh_achieved_slacks(true);
        // Achieved slacks whose enabled transfers changed are not equal: the consistency check
        // below then decides.
        if (RTM_CFG::RTM_MCF_EXIT_ON_TA && rtm_racad_same_slacks(achieved, prev_achieved))
            go_on = false;
        prev_achieved = std::move(achieved);
        // With both exit options on, the loop stops only if neither the targets nor the achieved
        // slacks changed, because changed targets set go_on again. With this option alone,
        // unchanged targets are enough to stop.
        if (RTM_CFG::RTM_MCF_EXIT_ON_WC) {
            if (rtm_racad_same_slacks(targets, prev_targets)) {
                if (!RTM_CFG::RTM_MCF_EXIT_ON_TA) {
                    rtm_dbg_print("racad adjustment has little effect this iteration, break at %d", i);
                    break;
                }
            } else {
                go_on = true;
            }
        }
        if (!go_on) {
            rtm_dbg_print("racad adjustment has little effect this iteration, break at %d", i);
            break;
        }
        // The sums of the history entries can be compared only over the same transfers, so an
        // adjustment that enables or disables one ends the loop and is not recorded.
        bool consistent = true;
        for (uint32_t j = 0; j < prev_achieved.size() && j < status.size(); ++j) {
            const bool on = prev_achieved.is_ct_enabled(j);
            if ((on && status[j] == MCF_ADJ_NOT_COUNTED) || (!on && status[j] != MCF_ADJ_NOT_COUNTED)) {
                rtm_dbg_print("racad adjustment makes inconsistency with sct, break");
                consistent = false;
                break;
            }
            // A transfer that falls below 100 is counted from here on, and it does not return to
            // satisfied. The final choice applies this last status to all entries.
            if (on && prev_achieved[j].m_value < 100)
                status[j] = MCF_ADJ_COUNTED;
        }
        if (!consistent)
            break;
        prev_targets = targets;
        hist_targets.push_back(targets);
        hist_achieved.push_back(prev_achieved);
        hist_solutions.push_back(solution);
        ++m_mcf_stage.m_adjustments;
        if (i + 1 >= count)
            reached_count = true;
    }
    if (!reached_count)
        targets = prev_targets;
    const int chosen = rtm_racad_choose_mcf_entry(hist_achieved, status,
                                                  RTM_CFG::RTM_MCF_EXIT_ON_WC || RTM_CFG::RTM_MCF_EXIT_ON_TA);
    // Less one to match the numbers logged in the loop; -1 stands for the refinement before the
    // first adjustment.
    rtm_dbg_print("Use the racad adjustment solution #%d", chosen - 1);
    m_mcf_stage.m_chosen_entry = chosen;
    // The netlist may still carry the skews of the last attempt, which need not be the chosen one,
    // so they are removed before the chosen solution is applied.
    if (!is_dont_touch_data_only_call()) {
        rtm_dbg_print("remove_retiming_aware_timing_prediction_clock_delays (use_previous: %s)", "F");
        restore_original_clock_skew(false, false);
    }
    targets = hist_targets[static_cast<size_t>(chosen)];
    adjust_clock_skews_based_on_solution(hist_solutions[static_cast<size_t>(chosen)], targets);
    m_mcf_stage.m_sum_abs_skew = hist_solutions[static_cast<size_t>(chosen)].sum_abs();
    if (flipped)
        m_tdb_cg_adapter->flip();
}
