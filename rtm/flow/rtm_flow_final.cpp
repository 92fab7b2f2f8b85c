// Whole-solution resolution and the cumulative solution: resolving one solution into register
// moves in one call, taking every move of the run back, the final resolution after the outer
// loop (undo everything, resolve the whole cumulative solution once more with register power-up
// values, check that the worst-case slacks did not change), the offset map of the atom
// write-back and the range of retiming values.
#include <algorithm>

#include "host/support/gen/gen_profiler.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "timing/rtm_timing_analysis.h"

// Turns retiming solutions into register moves and keeps the netlist, the constraint graph weights
// and the cumulative solution in step. The final pass copies the cumulative solution, undoes it
// down to zero, applies the copy again in one call and compares the worst slacks from before and
// after. Resolution changes the graph and the cumulative solution only when its phases succeed,
// which is what lets callers rebuild the netlist and try again. The last two methods read the
// active cumulative solution, for the offset map and for the move statistics.
void RTM_FLOW::refresh_analysis()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    // The incremental analysis is used only if both settings allow it and nobody has asked for a
    // full one. The request is cleared after the call, so it holds for one analysis.
    rtm_link_perform_timing_analysis(*fs.timing_analysis(), nullptr, false, true, true, RTM_CFG::RTM_UNION_SETUP_HOLD,
                                     RTM_CFG::RTM_USE_SX2_INCREMENTAL_STA && RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB &&
                                         !fs.m_need_full_timing_analysis);
    fs.m_need_full_timing_analysis = false;
}

RTM_RESOLUTION_RESULT RTM_FLOW::call_one_iteration_resolution(const RTM_RETIMING_SOLUTION &solution, bool is_final,
                                                              bool compute_initial_conditions, bool debug_checkpoints)
{
    GEN_PROFILER profiler("RTM", "call_one_iteration_resolution");
    // Runs the two phases of resolution and records the solution only if both succeed. After a
    // failure the weights and the cumulative solution are unchanged, so a caller may apply the
    // same solution again without counting it twice.
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_RESOLUTION &res = *fs.resolution();
    if (compute_initial_conditions)
        rtm_dbg_print("Re-apply the cumulative retiming solution with intial condition computation.");
    rtm_link_resolution_initialize(res, solution, *fs.cumulative_solution(), compute_initial_conditions,
                                   debug_checkpoints);
    RTM_RESOLUTION_RESULT result = rtm_link_apply_resolution(res);
    if (result.status != RTM_RESOLUTION_SUCCESS) {
        rtm_link_resolution_clear(res);
        rtm_dbg_print("Call one iteration of resolution: 1st phase of resolution fails.");
        return result;
    }
    // A failure in this phase is reported as RTM_RESOLUTION_RETRY, whatever the first phase
    // returned.
    if (!rtm_link_fill_in_a2t_convert_info(res)) {
        rtm_link_resolution_clear(res);
        result.status = RTM_RESOLUTION_RETRY;
        rtm_dbg_print("Call one iteration of resolution: 2nd phase of resolution fails.");
        return result;
    }
    if (is_final) {
        if (!RTM_CFG::RTM_ENABLE_FINAL_RESOLUTION)
            rtm_link_atom_mgr_clear(*fs.m_atom_mgr);
        rtm_link_fill_in_atom_reg_convert_info(res);
    }
    rtm_link_resolution_clear(res);
    // The weights and the cumulative solution must change together, since both describe the
    // registers as they stand after the moves.
    fs.constraint_graph()->recalculate_weights(solution);
    fs.cumulative_solution()->add(solution);
    rtm_link_do_hipi_conversion(*fs.tdb_netlist_mgr());
    return result;
}

void RTM_FLOW::undo_solution(RTM_RETIMING_SOLUTION &solution)
{
    GEN_PROFILER profiler("RTM", "undo_solution");
    RTM_FLOW_STATE &fs = *m_flow_state;
    // Negates the caller's solution in place to take its moves back, and negates it again at the
    // end, so the caller gets the original values back and can re-apply them.
    solution.negate();
    bool done = false;
    if (!RTM_CFG::RTM_UNDO_RESOLUTION_FROM_SCRATCH)
        done = call_one_iteration_resolution(solution, false, false, false).status == RTM_RESOLUTION_SUCCESS;
    if (!done) {
        // Reached when undoing from scratch is configured or the resolution failed; in both cases
        // the negated solution has not been added yet. The rebuild goes back to a netlist without
        // moves, so the solution has to be the whole cumulative one: a cumulative value of 2 plus
        // -2 gives the 0 that is asserted.
        fs.cumulative_solution()->add(solution);
        RTM_ASSERT(m_flow_state->cumulative_solution()->is_zero());
        fs.constraint_graph()->recalculate_weights(solution);
        rtm_link_rebuild_tdb_netlist(*fs.tdb_netlist_mgr(), true, false);
        refresh_analysis();
    }
    rtm_link_atom_mgr_clear(*fs.m_atom_mgr);
    solution.negate();
}

void RTM_FLOW::apply_final_resolution(RTM_RESOLUTION_RESULT &result, RTM_RETIMING_SOLUTION &scratch)
{
    GEN_PROFILER profiler("RTM", "apply_final_resolution");
    RTM_FLOW_STATE &fs = *m_flow_state;
    if (result.status != RTM_RESOLUTION_SUCCESS) {
        rtm_dbg_print("Final cumulative resolution was skipped because resolution failed.");
        return;
    }
    if (fs.cumulative_solution()->is_zero()) {
        rtm_dbg_print("Final cumulative resolution was skipped because of zero solution!");
        return;
    }
    if (RTM_CFG::RTM_DEBUG_FINAL_RESOLUTION) {
        const std::string name = "final_resolution_before_" + std::to_string(m_global_iteration);
        rtm_dbg_print("dumping tdb netlist %s", name.c_str());
        rtm_link_write_rtm_netlist_xml(*fs.tdb_netlist_mgr(), name.c_str());
    }
    rtm_dbg_print("Step 1: undo all the moves");
    // The copy is needed because the undo brings the cumulative solution down to zero, and the
    // values to re-apply would be lost with it.
    scratch = RTM_RETIMING_SOLUTION(fs.cumulative_solution()->get_host_node_id(), fs.cumulative_solution()->get_size());
    scratch.copy_from(*fs.cumulative_solution());
    undo_solution(scratch);
    rtm_dbg_print("Step 2: re-apply the original cumulative solution from scratch");
    if (RTM_CFG::RTM_DUMP_BF_SOLUTIONS)
        scratch.print("Cumulative ");
    result = call_one_iteration_resolution(scratch, true, RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF,
                                           RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS);
    if (result.status != RTM_RESOLUTION_SUCCESS) {
        // The failed attempt may have left partial changes, so the netlist is rebuilt and the atom
        // manager cleared before the one retry. A second failure is an internal error, because the
        // moves are already undone at this point.
        rtm_link_rebuild_tdb_netlist(*fs.tdb_netlist_mgr(), true, false);
        rtm_link_atom_mgr_clear(*fs.m_atom_mgr);
        result = call_one_iteration_resolution(scratch, true, RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF,
                                               RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS);
        if (result.status != RTM_RESOLUTION_SUCCESS)
            RTM_INTERNAL_ERROR("Final cumulative resolution failed!");
    }
    if (RTM_CFG::RTM_DEBUG_FINAL_RESOLUTION) {
        const std::string name = "final_resolution_after_" + std::to_string(m_global_iteration);
        rtm_dbg_print("dumping tdb netlist %s", name.c_str());
        rtm_link_write_rtm_netlist_xml(*fs.tdb_netlist_mgr(), name.c_str());
    }
}

void RTM_FLOW::run_final_resolution(RTM_RESOLUTION_RESULT &result)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    if (!(fs.is_in_early_rtm() || fs.m_is_in_vexel_retimer) || !RTM_CFG::RTM_APPLY_CHANGES_TO_ATOM_NETLIST)
        return;
    report_r_value_range();
    // Has to be read before the moves are undone, as it is the reference for the comparison below.
    const RTM_SLACK_VEC before = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
    // m_solution serves as scratch space here and is cleared afterwards, so its earlier content is
    // lost.
    apply_final_resolution(result, m_solution);
    m_solution.clear();
    if (!RTM_CFG::RTM_DISABLE_FINAL_STA && !RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS)
        refresh_analysis();
    const RTM_SLACK_VEC after = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
    if (before.size() != after.size())
        return;
    RTM_SLACK_VEC delta = RTM_SLACK_VEC::subtract(after, before);
    delta.apply_abs();
    // Differences of up to 2 units are tolerated in either direction, thanks to the absolute
    // values: -100 before and -102 after passes, -103 is reported.
    if (delta.has_value_above(2)) {
        rtm_dbg_print("Unexpected difference between before and after slacks in apply_final_resolution: delta: %s; "
                      "before: %s; after %s",
                      delta.to_string().c_str(), before.to_string().c_str(), after.to_string().c_str());
        if (!RTM_CFG::RTM_DISABLE_FINAL_SLACK_CHECK_IE)
            RTM_INTERNAL_WARNING("Unexpected difference between before and after slacks in apply_final_resolution");
    }
}

void RTM_FLOW::fill_offset_map()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    const RTM_RETIMING_SOLUTION &solution = *fs.active_cumulative_solution();
    RTM_ASSERT(m_flow_state->offset_map() != nullptr);
    RTM_OFFSET_MAP &map = *fs.offset_map();
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    // A node id that is negative or beyond the solution counts as not retimed and gives 0.
    auto r_of = [&](RDG_NODE_ID n) { return n >= 0 && static_cast<size_t>(n) < solution.get_size() ? solution[n] : 0; };
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        const RTM_NODE_TYPE type = slot.get_type();
        // Flip-flops of a clock-enable loop or with feedback from their own output get no entry in
        // the map.
        if (type == RTM_NODE_TYPE_FF) {
            RTM_ASSERT(slot.is_rtm_invariant_oterm());
            if (slot.is_ce_loop_or_qfbk_ff())
                continue;
        }
        RTM_DONT_TOUCH dt;
        if (fs.m_dont_touch_mgr && fs.m_dont_touch_mgr->get_slot_dont_touch(slot, dt) && dt.m_types.test(51))
            continue;
        if (type != RTM_NODE_TYPE_FF && type != RTM_NODE_TYPE_ITERM && type != RTM_NODE_TYPE_RE &&
            type != RTM_NODE_TYPE_FREE_FF)
            continue;
        // The output that drives the slot (the same look-up as the power-up evaluation's).
        const CDB_ATOM_OTERM *oterm = slot.get_driver_oterm(mgr);
        RTM_ASSERT(oterm != nullptr);
        const uint32_t id = static_cast<uint32_t>(slot.get_id());
        // Several edges can share a slot. The first one in edge order sets the entry and later
        // ones are passed over.
        if (map.find(id) != map.end())
            continue;
        RTM_OFFSET_ENTRY entry;
        // Stores the retiming values at both ends of the edge, so the entry holds what is needed
        // to tell how far registers moved across the slot.
        entry.m_src_r = r_of(edge.get_src_node_id());
        entry.m_dst_r = r_of(edge.get_dst_node_id());
        entry.m_driver = const_cast<CDB_ATOM_OTERM *>(oterm);
        map.insert(id, entry);
    }
}

void RTM_FLOW::report_r_value_range()
{
    const RTM_RETIMING_SOLUTION &solution = *m_flow_state->active_cumulative_solution();
    // Starting both at 0 keeps the maximum at 0 or above and the minimum at 0 or below, even for
    // an empty solution, so neither statistic wraps when cast to unsigned.
    int32_t max_r = 0, min_r = 0;
    for (size_t i = 0; i < solution.get_size(); ++i) {
        max_r = std::max(max_r, solution[i]);
        min_r = std::min(min_r, solution[i]);
    }
    rtm_dbg_print("Maximum r is %d. Minimum r is %d", max_r, min_r);
    rtm_stat_set(rtm_stat_max_forward_moves_per_node, static_cast<uint64_t>(max_r));
    // Widened to 64 bits before the sign change, because negating the lowest int32_t would
    // overflow. Values from -3 to 2 are reported as 2 forward and 3 backward moves.
    rtm_stat_set(rtm_stat_max_backward_moves_per_node, static_cast<uint64_t>(-static_cast<int64_t>(min_r)));
}
