// The retiming modes besides the default one: flow-based greedy resolution (registers move in one
// direction only, without timing targets), a solution loaded from a file, the short-path
// classification of dynamic hold constraints, the hold-pessimism investigation, and the Fast
// Forward and K-aware outer loops (which come with their own subsystems).
#include <algorithm>
#include <limits>
#include <sstream>

#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_switches.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "fast_forward/rtm_ffc.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_unload_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "reports/rtm_chain.h"
#include "reports/rtm_fmax_summary.h"
#include "restrictions/rtm_clock_legality_check.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_nc_analyzer.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// The greedy mode reads and writes this file and load_solution_resolution reads it, so a solution
// written by one run can be applied by another.
const char *const s_modes_solution_file = "solution";

// Passes of greedy resolution that no design needs; the loop ends as "no solution" after them.
constexpr uint32_t s_max_greedy_passes = 1000;

// The register capacity an architectural relaxation gives a dual-graph edge: as high as the
// signed 8-bit count holds.
constexpr int s_max_relaxed_capacity = 127;

} // namespace

// ---------------------------------------------------------------- greedy resolution

bool RTM_FLOW::greedy_resolution(bool forward)
{
    // Adds one-direction constraints to the graph, checks that a solution exists at all, then
    // repeats solve, flow retimer and trial resolution until a pass is accepted or no solution is
    // left. The accepted moves are finally applied through call_one_iteration_resolution.
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    RTM_TIMING_ANALYSIS &ta = *fs.timing_analysis();
    const char *direction = forward ? "forward" : "backward";
    rtm_dbg_print("Running flow-based greedy %s resolution", direction);
    rtm_link_perform_timing_analysis(ta, nullptr, false, false, true, false, false);
    // The slack vector is fetched for its layout of clock transfers; the values of the enabled
    // ones are overwritten at once, so no measured slack reaches the solver as a target.
    RTM_SLACK_VEC targets = rtm_link_get_wc_slack_vec(ta);
    targets.set_enabled_values(RTM_SLACK::s_illegal_value);

    RTM_RETIMING_SOLUTION working(dg);
    RTM_ASSERT(working.get_host_node_id() != RDG_INVALID_NODE_ID);
    RTM_RETIMING_SOLUTION best_seen_solution(working.get_host_node_id(), working.get_size());
    // The seed must be all zero: this mode starts from a netlist without earlier moves, and
    // best_seen_solution keeps that zero solution unless a pass succeeds.
    best_seen_solution.copy_from(*fs.cumulative_solution());
    RTM_ASSERT(best_seen_solution.is_zero());

    std::vector<RBF_EDGE *> direction_edges;
    for (uint32_t n = 0; n < dg.get_num_nodes(); ++n) {
        // The host node and don't-touch nodes get no direction constraint; the other nodes of the
        // dual graph each get one.
        if (static_cast<RDG_NODE_ID>(n) == dg.get_host_node_id())
            continue;
        if (fs.m_dont_touch_mgr && fs.m_dont_touch_mgr->is_rdg_node_dont_touch(static_cast<RDG_NODE_ID>(n)))
            continue;
        cg.add_direction_constraint(static_cast<RDG_NODE_ID>(n), forward, direction_edges);
    }

    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg, &working);
    RTM_NEGATIVE_CYCLES cycles;
    // Trial solve before any pass. If the direction constraints already clash with the rest of the
    // graph, the mode returns false here, before any resolution has been applied.
    if (!solver.solve(targets, cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100, SKIP_EDGE_DEFAULT())) {
        rtm_dbg_print("Greedy resolution: sanity check failed. Can't find solution for flow-based greedy %s "
                      "resolution flow.",
                      direction);
        return false;
    }
    rtm_dbg_print("Greedy resolution: sanity check passed. Current solution has %u register moves.",
                  static_cast<unsigned>(working.sum_abs()));
    // At the debug checkpoint limit the mode ends as a success, with the solution computed but
    // neither a trial nor the final resolution run.
    if (rtm_link_debug_checkpoint_limit_reached(*fs.resolution()))
        return true;

    RTM_RESOLUTION &res = *fs.resolution();
    RTM_RESOLUTION_RESULT resolution_result;
    uint32_t c = 0;
    bool solved = false;
    // One pass solves, lets the flow retimer work on the solution, and tries it through both
    // resolution stages and, if configured, the clock legality check. The constraint graph carries
    // what a failed pass learned into the next solve.
    for (;;) {
        // Every failed pass adds constraints, so the passes end; a run past the cap ends as one
        // without a solution.
        if (c >= s_max_greedy_passes) {
            rtm_dbg_print("Greedy iteration %u: giving up after %u passes.", c, s_max_greedy_passes);
            break;
        }
        cycles.clear();
        if (!solver.solve(targets, cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100, SKIP_EDGE_DEFAULT())) {
            // The cycles explain why the solver failed. Only the first is analysed, and only when
            // an analyzer exists.
            if (!cycles.empty() && fs.m_nc_analyzer)
                rtm_link_nc_analyze_cycle(*fs.m_nc_analyzer, cycles.front(), true);
            rtm_dbg_print("Greedy iteration %u: no solution.", c);
            break;
        }
        rtm_link_run_flow_retimer(*this, working, targets);
        rtm_link_resolution_initialize(res, working, *fs.cumulative_solution(),
                                       RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF, false);
        resolution_result = rtm_link_apply_resolution(res);
        bool pass_ok = false;
        // Kept apart from pass_ok because the slots to convert have to be cleared after a
        // successful first stage even if the second stage or the legality check then fails.
        const bool first_stage_ok = resolution_result.status == RTM_RESOLUTION_SUCCESS;
        if (!first_stage_ok) {
            rtm_dbg_print("Greedy iteration %u: First stage of resolution failed.", c);
        } else if (!rtm_link_fill_in_a2t_convert_info(res)) {
            rtm_dbg_print("Greedy iteration %u: Second stage of resolution failed.", c);
        } else if (RTM_CFG::RTM_GREEDY_MAKE_LEGAL && !fs.is_in_early_rtm()) {
            // The legality check needs the netlist in its retimed form, so the trial resolution is
            // cleared, the edge weights are recomputed for this solution and the HIPI conversion
            // is done first. All of this is undone after the check.
            rtm_link_resolution_clear(res);
            cg.recalculate_weights(working);
            rtm_link_do_hipi_conversion(*fs.tdb_netlist_mgr());
            if (fs.m_unload_mgr)
                fs.m_unload_mgr->reload_if_necessary("pre-clock-legality");
            // Without a check object the pass counts as legal.
            const bool failed = fs.m_clock_legality_check && fs.m_clock_legality_check->run(working);
            if (fs.m_unload_mgr)
                fs.m_unload_mgr->unload_if_necessary("post-clock-legality");
            // Recomputing the weights with the negated solution takes back the shift made before
            // the check: a node moved by 3 is now moved by -3. The netlist is then rebuilt and the
            // second negate restores the sign, since working must still hold the real solution
            // when it is copied to best_seen_solution.
            working.negate();
            cg.recalculate_weights(working);
            rtm_link_rebuild_tdb_netlist(*fs.tdb_netlist_mgr(), true, false);
            working.negate();
            rtm_dbg_print("Greedy iteration %u: clock legality %s.", c, failed ? "failed" : "passed");
            pass_ok = !failed;
        } else {
            pass_ok = true;
        }
        if (first_stage_ok)
            rtm_link_clear_slots_to_convert(*fs.tdb_netlist_mgr());
        // Runs on success and failure alike, so that neither the next pass nor the final
        // resolution starts with leftovers of this trial.
        rtm_link_resolution_clear(res);
        ++c;
        if (pass_ok) {
            solved = true;
            break;
        }
    }
    if (RTM_INI::rtm_read_solution_from_file) {
        rtm_dbg_print("Overwriting solution from file");
        if (!working.read_from_file(s_modes_solution_file))
            return false;
    }
    if (RTM_INI::rtm_write_solution_to_file) {
        rtm_dbg_print("Writing solution to file");
        working.write_to_file(s_modes_solution_file);
    }
    // Only an accepted pass replaces the zero seed. After a loop that ended without a solution,
    // the code below goes on with zero moves.
    if (solved) {
        RTM_ASSERT(resolution_result.status == RTM_RESOLUTION_SUCCESS);
        best_seen_solution.copy_from(working);
        rtm_dbg_print("Greedy resolution iteration %u: Current best solution has %u register moves", c,
                      static_cast<unsigned>(best_seen_solution.sum_abs()));
        if (RTM_CFG::RTM_DUMP_BF_SOLUTIONS_IN_DUAL_GRAPH) {
            rtm_dbg_print("Dumping dual-graph with final solution");
            dg.dump(FIO_PATH("dual_graph_final"), &best_seen_solution, fs.m_dont_touch_mgr.get());
        }
    }
    // The radius is the largest move of any single node in either direction: moves of -3, 2 and 0
    // give a radius of 3 and a total of 5 register moves.
    int32_t radius = 0;
    for (size_t i = 0; i < best_seen_solution.get_size(); ++i)
        radius = std::max(radius, std::abs(best_seen_solution[i]));
    rtm_dbg_print("Yay! Final best solution has %u register moves, maximum radius of moves is %d",
                  static_cast<unsigned>(best_seen_solution.sum_abs()), radius);
    rtm_stat_set(rtm_stat_cumulative_register_moves, static_cast<uint64_t>(best_seen_solution.sum_abs()));
    RTM_FLOW_STATE::s_num_cumulative_regs_moved = best_seen_solution.sum_abs();
    const RTM_RESOLUTION_RESULT final_result =
        call_one_iteration_resolution(best_seen_solution, true, RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF,
                                      RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS);
    // The passes above have already tried an accepted solution through resolution, so a failure
    // here means an inconsistent state and is an internal error, not a result of the mode.
    if (final_result.status != RTM_RESOLUTION_SUCCESS)
        RTM_INTERNAL_ERROR("Final cumulative resolution failed!");
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV || RTM_CFG::RTM_ENABLE_NAME_PRESERVING)
        fill_offset_map();
    if (RTM_CFG::RTM_PRINT_R_VALUE_STATS_DEBUG && fs.m_is_in_vexel_retimer)
        print_r_value_stats();
    update_sct_states(false, ZTL_BOOL_VECTOR());
    rtm_post_retiming_reporting("Retiming Results");
    return true;
}

// ---------------------------------------------------------------- solution loading

bool RTM_FLOW::load_solution_resolution()
{
    // Applies moves read from the solution file in place of computed ones. No solver runs in this
    // mode, so the moves go straight to resolution, which is the step that accepts or rejects
    // them.
    RTM_FLOW_STATE &fs = *m_flow_state;
    rtm_dbg_print("Load solution from and file and apply resolution");
    rtm_link_perform_timing_analysis(*fs.timing_analysis(), nullptr, false, false, true, false, false);
    // Built from the dual graph, so the solution has this graph's size and host node before the
    // file's moves are read into it.
    RTM_RETIMING_SOLUTION solution(*fs.dual_graph());
    RTM_ASSERT(solution.get_host_node_id() != RDG_INVALID_NODE_ID);
    rtm_dbg_print("Overwriting solution from file");
    // A file that cannot be used fails the mode; the netlist is left as it is.
    if (!solution.read_from_file(s_modes_solution_file)) {
        rtm_dbg_print("Cannot use the solution file \"%s\"", s_modes_solution_file);
        return false;
    }
    rtm_dbg_print("The loaded solution has %u register moves", static_cast<unsigned>(solution.sum_abs()));
    rtm_stat_set(rtm_stat_cumulative_register_moves, static_cast<uint64_t>(solution.sum_abs()));
    RTM_FLOW_STATE::s_num_cumulative_regs_moved = solution.sum_abs();
    if (RTM_CFG::RTM_DUMP_BF_SOLUTIONS_IN_DUAL_GRAPH) {
        rtm_dbg_print("Dumping dual-graph with final solution");
        fs.dual_graph()->dump(FIO_PATH("dual_graph_final"), &solution, fs.m_dont_touch_mgr.get());
    }
    const RTM_RESOLUTION_RESULT r =
        call_one_iteration_resolution(solution, true, RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF,
                                      RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS);
    // Unlike an unusable file, which makes the mode return false, moves that resolution rejects
    // end in an internal error.
    if (r.status != RTM_RESOLUTION_SUCCESS)
        RTM_INTERNAL_ERROR("Final cumulative resolution failed!");
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV || RTM_CFG::RTM_ENABLE_NAME_PRESERVING)
        fill_offset_map();
    update_sct_states(false, ZTL_BOOL_VECTOR());
    rtm_post_retiming_reporting("Retiming Results");
    return true;
}

// ---------------------------------------------------------------- short-path classification

namespace {

// The per-corner delays of the register's timing fan-in edges with their first two values
// replaced.
void load_register_fanin_delays(TDB_NODE *node, int32_t value, const RTM_CORNER_MGR &corners)
{
    RTM_ASSERT(node->is_reg());
    for (TDB_EDGE *edge : node->fanin_edges()) {
        for (int c = 0; c < corners.get_num_corners(); ++c) {
            const TDB_CORNER *corner = corners.get_corner(c);
            int32_t max_rise = 0, min_rise = 0, max_fall = 0, min_fall = 0;
            // All four delays are read because the setter takes all four: the fall values go back
            // unchanged. With a value of -100, delays of 50, 40, 60, 45 become -100, -100, 60, 45.
            edge->get_4_delays(max_rise, min_rise, max_fall, min_fall, corner);
            edge->set_4_delays(value, value, max_fall, min_fall, corner);
        }
    }
}

// The category of a keeper site's slot ("FF", "CARRY", "CE/SC", "LEIM", the routing class of
// other routing registers); null for a node that is no keeper site.
const char *rtm_slot_category_name(RNL_NODE node, const RTM_HIPI_SLOT_MGR &slots, const RTM_DELAY_MODEL *delays)
{
    if (node.is_null() || !slots.is_node_keeper_site(node))
        return nullptr;
    // A keeper node leads to its anchor id, and the anchor id to its slot. A keeper whose lookup
    // gives the invalid slot has no category either.
    const RTM_HIPI_SLOT slot = slots.get_slot_from_slot_id(slots.get_anchor_id_of_keeper(node));
    if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return nullptr;
    // The slot type settles registers, latches, buried nodes and terminals. The remaining types
    // leave this switch and are named by their delay class.
    switch (slot.get_type()) {
    case RTM_NODE_TYPE_FF:
    case RTM_NODE_TYPE_FREE_FF:
        return "FF";
    case RTM_NODE_TYPE_LATCH:
        return "LATCH";
    case RTM_NODE_TYPE_BURIED:
        return "BURIED";
    case RTM_NODE_TYPE_I_TERMINAL:
    case RTM_NODE_TYPE_O_TERMINAL:
    case RTM_NODE_TYPE_B_TERMINAL:
        return "TERMINAL";
    default:
        break;
    }
    // Routing and input-term slots by the delay class of their register.
    const RTM_DELAY_ENUM c = delays != nullptr ? delays->get_slot_delay_enum(slot) : RTM_DELAY_ENUM::UNKNOWN;
    switch (c) {
    case RTM_DELAY_ENUM::LEIM:
    case RTM_DELAY_ENUM::LEIM_WB:
        return "LEIM";
    case RTM_DELAY_ENUM::CARRY_HIPI:
        return "CARRY";
    case RTM_DELAY_ENUM::SCLR_HIPI:
    case RTM_DELAY_ENUM::CLK_ENA_HIPI:
    case RTM_DELAY_ENUM::FF_SCLEAR:
    case RTM_DELAY_ENUM::FF_CE:
        return "CE/SC";
    // A data-input register class gets the same name as the FF slot types above, so both print as
    // one category.
    case RTM_DELAY_ENUM::FF_DATAIN:
        return "FF";
    // Also the outcome when there is no delay model. The slot type then tells input terms from
    // other routing registers.
    case RTM_DELAY_ENUM::UNKNOWN:
        return slot.get_type() == RTM_NODE_TYPE_ITERM ? "ITERM" : "RE";
    default:
        // Reached only with a delay model, because a null one yields UNKNOWN, which has its own
        // case above.
        return delays->get_delay_enum_name(static_cast<int>(c));
    }
}

// The slot categories of a path's nodes, each after one blank (nodes without one left out).
std::string path_categories(const RTM_NC_SHORT_PATH &path, const RTM_FLOW_STATE &fs)
{
    // Categories follow the order of the path: a register, a carry node and a register give " FF
    // CARRY FF". Without a slot manager the text is empty.
    std::string text;
    if (fs.hipi_slot_mgr() == nullptr)
        return text;
    for (const RTM_NC_PATH_ELEMENT &e : path)
        if (const char *c = rtm_slot_category_name(RNL_NODE(e.m_rnl_node_bits), *fs.hipi_slot_mgr(), fs.m_delay_model.get()))
            text += std::string(" ") + c;
    return text;
}

} // namespace

// The outer loop retimes; the inner loop then looks for the limiting cycles, relaxes one hold or
// architectural constraint in each cycle that sets a short path against a long path, and searches
// again. Once a round has relaxed something, the design is retimed with the relaxed constraints. A
// round that relaxes nothing ends the mode.
bool RTM_FLOW::short_path_classification()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        fs.set_inc_mode(true);
        rtm_dbg_print("turn on sta incremental mode");
    }
    for (int n = 1;; ++n) {
        rtm_dbg_print("SHORT-PATH CLASSIFICATION: Loop iteration = %d", n);
        const bool success = run_retiming_algorithm(RTM_SLACK_VEC(), false, false);
        RTM_ASSERT(success);
        print_fmax_summary(&fs);
        bool relaxed_in_outer = false;
        // The limit is tested after the pass and i starts at 0, so an inner limit of 3 allows four
        // passes, 0 to 3. The outer loop counts from 1, so its limit of 3 allows three rounds.
        for (int i = 0;; ++i) {
            rtm_dbg_print("SHORT-PATH CLASSIFICATION: Inner loop iteration = %d/%d", n, i);
            bool relaxed_in_inner = false;
            // Searched afresh in each inner pass, so that constraints relaxed in the previous pass
            // no longer hide the next limiting cycle.
            const std::vector<RTM_NEGATIVE_CYCLE> cycles = find_limiting_negative_cycles(2, 1);
            for (const RTM_NEGATIVE_CYCLE &cycle : cycles) {
                std::vector<RTM_NC_SHORT_PATH> short_paths;
                // Without an analyzer the kind is "none" and the cycle is skipped, so the code
                // below that dereferences the analyzer runs only when there is one.
                const int kind = fs.m_nc_analyzer
                                     ? rtm_link_nc_analyze_cycle_with_paths(*fs.m_nc_analyzer, cycle, short_paths)
                                     : RTM_CHAIN_NONE;
                if (kind != RTM_CHAIN_SHORT_PATH_LONG_PATH)
                    continue;
                rtm_dbg_print("SHORT_PATH CLASSIFICATION: Found %lu short paths (type %d)",
                              static_cast<unsigned long>(short_paths.size()), kind);
                bool relaxed_this_sct = false;
                for (const RTM_NC_SHORT_PATH &path : short_paths) {
                    // The edge picked last on this path. It matters when a picked edge has no
                    // dual-graph edge and the walk goes on: a neighbouring element naming the same
                    // edge must not pick it again.
                    const RBF_EDGE *last_chosen = nullptr;
                    for (const RTM_NC_PATH_ELEMENT &element : path) {
                        const std::string description = rtm_link_nc_describe_path_node(*fs.m_nc_analyzer, element);
                        // Elements marked as not applicable, or naming no constraint edge (both
                        // ids negative), have nothing to relax.
                        if (element.m_not_applicable || (element.m_edge1 < 0 && element.m_edge2 < 0))
                            continue;
                        // Returns the edge of an id if it may be relaxed, else null. Hold edges
                        // qualify, architectural ones only when the configuration allows it;
                        // disabled edges and the one just picked do not.
                        auto qualifies = [&](int64_t id) -> RBF_EDGE * {
                            RBF_EDGE *e = id >= 0 ? cg.get_edge(id) : nullptr;
                            if (!e || e == last_chosen || e->get_type() == RBF_EDGE::DISABLED)
                                return nullptr;
                            if (e->is_hold() ||
                                (e->get_type() == RBF_EDGE::ARCHITECTURAL &&
                                 RTM_CFG::RTM_DYNAMIC_HOLD_PATH_CLASSIFICATION_FIX_ARCH))
                                return e;
                            return nullptr;
                        };
                        // The first edge of the element has priority; the second is tried only
                        // when the first does not qualify.
                        RBF_EDGE *chosen = qualifies(element.m_edge1);
                        if (!chosen)
                            chosen = qualifies(element.m_edge2);
                        if (!chosen)
                            continue;
                        last_chosen = chosen;
                        std::ostringstream os;
                        chosen->print(os, false, cg.get_edge_info());
                        rtm_dbg_print("SHORT_PATH CLASSIFICATION: %s", description.c_str());
                        rtm_dbg_print("SHORT_PATH CLASSIFICATION: constraint: %s", os.str().c_str());
                        RTM_NC_SHORT_PATH constraint_path;
                        // From here to the last category line the code only reports: the path
                        // behind the constraint and the short path are printed side by side, each
                        // in full and by slot category.
                        rtm_link_nc_find_path_of_rbf_edge(*fs.m_nc_analyzer, *chosen, constraint_path);
                        rtm_dbg_print("SHORT_PATH CLASSIFICATION: Constraint path:");
                        rtm_link_nc_print_path(*fs.m_nc_analyzer, constraint_path);
                        // A hold constraint whose source and destination are the same node is
                        // labelled "HOLD-1"; one between two different nodes is "HOLD".
                        const char *label = chosen->get_type() == RBF_EDGE::ARCHITECTURAL ? "ARCH"
                                            : chosen->get_src_node_id() == chosen->get_dst_node_id() ? "HOLD-1"
                                                                                                       : "HOLD";
                        rtm_dbg_print("SHORT_PATH CLASSIFICATION (%s): Category-based constraint-path: %s", label,
                                      path_categories(constraint_path, fs).c_str());
                        rtm_link_nc_print_path(*fs.m_nc_analyzer, path);
                        rtm_dbg_print("SHORT_PATH CLASSIFICATION (%s): Category-based short-path: %s", label,
                                      path_categories(path, fs).c_str());
                        // The relaxation itself: the new weight is stored in the edge, where later
                        // solves on this graph find it. The steps below carry the change over to
                        // the dual graph or to the timing data.
                        chosen->set_stored_weight(RBF_EDGE::RELAXATION_OFFSET);
                        if (chosen->get_type() == RBF_EDGE::ARCHITECTURAL) {
                            if (chosen->get_edge1() < 0)
                                continue;
                            const RDG_EDGE &arch = dg.get_edge(chosen->get_edge1());
                            const RDG_NODE &dst = dg.get_node(chosen->get_dst_node_id());
                            // Parallel edges may join the same two nodes, each with its own
                            // capacity. All of them are raised, since one left at its old value
                            // would still limit the registers between the nodes.
                            for (auto it = dst.begin_in_edges(dg); it != dst.end_in_edges(dg); ++it) {
                                RDG_EDGE &e = dg.get_edge(*it);
                                // Without the cap, a capacity of 3 would become 1003, which wraps
                                // to -21 in 8 bits. With it the result is 127 for any starting
                                // value.
                                if (e.get_src_node_id() == arch.get_src_node_id() &&
                                    e.get_dst_node_id() == arch.get_dst_node_id())
                                    // The capacity is a signed 8-bit count: raised as far as it goes.
                                    e.m_reg_capacity = static_cast<int8_t>(
                                        std::min(static_cast<int>(e.m_reg_capacity) + 1000, s_max_relaxed_capacity));
                            }
                        } else {
                            // The lambda lets only architectural and hold edges through, so what
                            // is not architectural has to be a hold edge.
                            RTM_ASSERT(chosen->is_hold());
                            if (chosen->get_edge2() < 0)
                                continue;
                            // The second dual-graph edge of a hold constraint carries the slot id,
                            // and the slot leads to the keeper node whose register is to be
                            // changed.
                            const RDG_EDGE &e2 = dg.get_edge(chosen->get_edge2());
                            const RNL_NODE rnl_node =
                                mgr.get_slot_from_slot_id(static_cast<int>(e2.get_hipi_slot_id())).get_slot_node(mgr);
                            RTM_ASSERT(rnl_node != nullptr);
                            RTM_ASSERT(mgr.is_node_keeper_site(rnl_node));
                            // Only a node that is a register in the timing netlist, with the
                            // corner manager present, gets its fan-in delays replaced; otherwise
                            // just the map entry below is made.
                            if (TDB_NODE *tdb_node = fs.rnl_netlist()->get_tdb_node(rnl_node))
                                if (tdb_node->is_reg() && fs.m_corner_mgr)
                                    load_register_fanin_delays(tdb_node, -100, *fs.m_corner_mgr);
                            // Keyed by the anchor id of the keeper, so relaxing the same slot
                            // again writes the same entry.
                            fs.dynamic_hold()->m_run_map[static_cast<uint32_t>(mgr.get_anchor_id_of_keeper(rnl_node))] = 1;
                        }
                        // Three scopes: the innermost flag ends the work on this cycle, the next
                        // asks for another cycle search, and the outer one for another retiming
                        // run. Together with the breaks this relaxes at most one constraint per
                        // cycle in an inner pass.
                        relaxed_in_inner = relaxed_in_outer = relaxed_this_sct = true;
                        break;
                    }
                    if (relaxed_this_sct)
                        break;
                }
            }
            if (!relaxed_in_inner || i >= RTM_CFG::RTM_DYNAMIC_HOLD_PATH_CLASSIFICATION_MAX_INNER_ITER)
                break;
        }
        // Nothing was relaxed since the last retiming run, so its result still stands and another
        // run would have no new input.
        if (!relaxed_in_outer)
            break;
        if (n >= RTM_CFG::RTM_DYNAMIC_HOLD_PATH_CLASSIFICATION_MAX_ITER) {
            rtm_dbg_print("SHORT_PATH CLASSIFICATION: Hit classification iteration loop limit of %d",
                          static_cast<int>(RTM_CFG::RTM_DYNAMIC_HOLD_PATH_CLASSIFICATION_MAX_ITER));
            break;
        }
    }
    rtm_post_retiming_reporting("Retiming Results");
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        fs.set_inc_mode(false);
        rtm_dbg_print("turn off sta incremental mode");
    }
    return true;
}

// ---------------------------------------------------------------- hold pessimism

bool RTM_FLOW::hold_pessimism_investigation()
{
    // Retimes once without given targets, raises the frequency reached in each clock transfer,
    // drops the dynamic hold edges and retimes again towards the higher targets. The reports
    // before and after show how much the hold constraints cost.
    RTM_FLOW_STATE &fs = *m_flow_state;
    // Both retimes analyse timing incrementally, as the default mode's: the host's incremental
    // mode must be on around them.
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        fs.set_inc_mode(true);
        rtm_dbg_print("turn on sta incremental mode");
    }
    bool success = run_retiming_algorithm(RTM_SLACK_VEC(), false, false);
    RTM_ASSERT(success);
    rtm_report_fmax_summary("Hold Pessimism (Start)", &fs);
    RTM_SLACK_VEC t = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
    for (uint32_t i = 0; i < t.size(); ++i) {
        // Entries at or above MAX_SLACK carry no limiting slack, so there is no frequency to raise
        // and they are passed on as they are.
        if (!(t[i] < RTM_SLACK::MAX_SLACK))
            continue;
        const uint64_t f = t[i].to_fmax_hz();
        uint64_t g;
        // Up to 2 GHz the target rises by a fixed 12.5 MHz, so 400 MHz becomes 412.5 MHz. Above
        // that it rises by a tenth, so 2.5 GHz becomes 2.75 GHz.
        if (f <= 2000000000ull) {
            g = f + 12500000ull;
            rtm_dbg_print("HOLD Pessimism: increasing clock_transfer[%u] target from %llu to %llu", i,
                          static_cast<unsigned long long>(f), static_cast<unsigned long long>(g));
        } else {
            g = f + f / 10;
            rtm_dbg_print("HOLD Pessimism: high freq: increasing clock_transfer[%u] target from %llu to %llu", i,
                          static_cast<unsigned long long>(f), static_cast<unsigned long long>(g));
        }
        t[i].set_from_fmax_hz(g);
    }
    // Has to come between the two runs: the hold edges collected by the first would otherwise
    // still constrain the second.
    fs.constraint_graph()->orphan_all_dynamic_hold_edges();
    success = run_retiming_algorithm(t, false, false);
    RTM_ASSERT(success);
    rtm_report_fmax_summary("Hold Pessimism (during)", &fs);
    rtm_report_fmax_summary("Hold Pessimism (End)", &fs);
    rtm_post_retiming_reporting("Retiming Results");
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        fs.set_inc_mode(false);
        rtm_dbg_print("turn off sta incremental mode");
    }
    return true;
}

// ---------------------------------------------------------------- Fast Forward and K-aware loops

bool RTM_FLOW::fast_forward_outer_loop()
{
    // Hands the whole loop to RTM_FFC and records its cost. The result is kept in a variable so
    // that incremental mode is switched off after a failed run as well.
    RTM_FLOW_STATE &fs = *m_flow_state;
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        fs.set_inc_mode(true);
        rtm_dbg_print("turn on sta incremental mode");
    }
    bool result = false;
    {
        // The inner block ends the life of this object and of the profiler and stopwatch before
        // incremental mode is switched off.
        RTM_FFC ffc(*this, fs, m_fmax_summary_before, m_interp);
        GEN_PROFILER profiler("RTM", "outer-loop");
        GEN_STOPWATCH watch("rtm", GEN_STOPWATCH_ALL);
        // The counter is read before and after the run and the difference kept: 3.2e12
        // instructions are stored as 3200 giga-instructions.
        const uint64_t instructions = m_instruction_counter.read();
        result = ffc.run();
        // The times are taken right after the run, so the reports below do not count towards them.
        s_rtm_stat_values[rtm_stat_total_cpu_time] = static_cast<float>(watch.lap_seconds(GEN_STOPWATCH_CPU));
        s_rtm_stat_values[rtm_stat_total_wall_clock_time] = static_cast<float>(watch.lap_seconds(GEN_STOPWATCH_WALL));
        s_rtm_stat_values[rtm_stat_total_giga_instructions] =
            static_cast<float>(static_cast<double>(m_instruction_counter.read() - instructions) / 1e9);
        rtm_report_fmax_summary("Fast Forward (End)", &fs);
        rtm_post_retiming_reporting_common();
    }
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        fs.set_inc_mode(false);
        rtm_dbg_print("turn off sta incremental mode");
    }
    return result;
}

// Alternates retiming and routing analysis. The caller's record list is emptied at the start, and
// the first analysis then gives it its size.
bool RTM_FLOW::k_aware_outer_loop(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records)
{
    GEN_PROFILER profiler("RTM", "K-Aware outer loop");
    RTM_CHECK_TEXT(records != nullptr, "output");
    records->clear();
    // The loop's timing analyses are incremental, as the default mode's: the host's incremental
    // mode must be on around them.
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        m_flow_state->set_inc_mode(true);
        rtm_dbg_print("turn on sta incremental mode");
    }
    for (int32_t n = 1;; ++n) {
        rtm_dbg_print("Incremental K-Aware outer loop iteration = %d", n);
        const bool success = run_retiming_algorithm(RTM_SLACK_VEC(), false, false);
        RTM_CHECK_TEXT(success, "success");
        if (RTM_CFG::RTM_K_AWARE_EXTRA_DEBUG) {
            if (n == 1)
                rtm_dbg_print("K-AWARE: Real Fmax Summary below");
            // The report index counts from 0 while the loop counts from 1, so the first iteration
            // is reported as "0".
            const std::string index = std::to_string(n - 1);
            rtm_report_fmax_summary("K-AWARE", m_flow_state.get(), index.c_str());
        }
        // The analysis stands before the limit test, so the records are also filled in the last
        // permitted iteration.
        if (!run_routing_analysis(records) || n >= RTM_CFG::RTM_K_AWARE_MAX_OUTER_LOOP_ITERATIONS)
            break;
    }
    if (RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB) {
        m_flow_state->set_inc_mode(false);
        rtm_dbg_print("turn off sta incremental mode");
    }
    return true;
}

// Finds the limiting cycles and stores the kind of each as a record type, with record i belonging
// to cycle i.
bool RTM_FLOW::run_routing_analysis(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records)
{
    GEN_PROFILER profiler("RTM", "run_routing_analysis");
    const std::vector<RTM_NEGATIVE_CYCLE> cycles = find_limiting_negative_cycles(2, 1);
    // Only an empty list is sized. A later call with the same list overwrites the types in place
    // and leaves the number of records as it is.
    if (records->empty())
        records->resize(cycles.size());
    // Both bounds are needed, because a later search may return more or fewer cycles than there
    // are records.
    for (size_t i = 0; i < cycles.size() && i < records->size(); ++i) {
        int kind = RTM_CHAIN::NONE_TYPE;
        // An empty cycle is not analysed and keeps the "none" kind: with three cycles of which the
        // second is empty, record 1 gets type 0.
        if (!cycles[i].empty()) {
            // The analyzer of the run (a fresh one while the run's own is not bound to it).
            RTM_NC_ANALYZER analyzer(m_flow_state.get());
            RTM_NC_ENTRY_PATH_LIST paths;
            kind = analyzer.analyze_cycle(cycles[i], paths);
        }
        // Chain kinds to record types: retiming dependency loops 1, insufficient registers and
        // path limits 2, short path against long path 3; none (and an RTL loop, which the
        // router's records have no type for) 0.
        int32_t type = 0;
        if (kind == RTM_CHAIN::DEPENDENCY_LOOP_TYPE)
            type = 1;
        else if (kind == RTM_CHAIN::INSUFFICIENT_REGISTERS || kind == RTM_CHAIN::PATH_LIMIT_TYPE)
            type = 2;
        else if (kind == RTM_CHAIN::SHORT_LONG_TYPE)
            type = 3;
        (*records)[i].m_type = type;
    }
    return false;
}
