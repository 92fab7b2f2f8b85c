// Links of the engine flow to the objects it drives (see rtm_flow_links.h).
#include "flow/rtm_flow_links.h"

#include <algorithm>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_flow_retimer_orchestration.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph_regions.h"
#include "resolution/rtm_atom_mgr.h"
#include "resolution/rtm_resolution.h"
#include "solver/rtm_nc_analyzer.h"
#include "host/support/gen/gen_profiler.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"
#include "timing/rtm_timing_analysis_iterator.h"

// ---------------------------------------------------------------- timing-netlist manager

RTM_TDB_NETLIST_MGR *rtm_link_new_tdb_netlist_mgr(RTM_FLOW_STATE &flow_state)
{
    // The object is created with plain new, so the caller has to take over the pointer. The other
    // rtm_link_new functions follow the same rule.
    return new RTM_TDB_NETLIST_MGR(&flow_state);
}

TDB_NETLIST *rtm_link_tdb_netlist(const RTM_TDB_NETLIST_MGR &mgr) { return mgr.tdb_netlist(); }

// The result of the preparation is dropped on purpose; callers of this link learn nothing about
// it.
void rtm_link_prepare_startup_netlist(RTM_TDB_NETLIST_MGR &mgr) { (void)mgr.prepare_startup_netlist(); }

void rtm_link_update_netlist_with_res(RTM_TDB_NETLIST_MGR &mgr) { mgr.update_netlist_with_res(); }

void rtm_link_rebuild_tdb_netlist(RTM_TDB_NETLIST_MGR &mgr, bool add_routing_elements, bool force_base_rebuild)
{
    mgr.rebuild_tdb_netlist(add_routing_elements, force_base_rebuild);
}

void rtm_link_do_hipi_conversion(RTM_TDB_NETLIST_MGR &mgr)
{
    GEN_PROFILER profiler("RTM", "slot conversion");
    mgr.do_hipi_conversion();
}

void rtm_link_clear_slots_to_convert(RTM_TDB_NETLIST_MGR &mgr) { mgr.get_convert_info().clear(); }

void rtm_link_write_rtm_netlist_xml(RTM_TDB_NETLIST_MGR &mgr, const char *name) { mgr.write_rtm_netlist_xml(name); }

// ---------------------------------------------------------------- timing analysis

RTM_TIMING_ANALYSIS *rtm_link_new_timing_analysis(RTM_FLOW_STATE &flow_state, RTM_VARIABLE_LATENCY *vlat)
{
    RTM_TIMING_ANALYSIS_RUN run = rtm_timing_analysis_run(flow_state);
    // The first constraint pass limits itself to the flow's initial upper slack bounds.
    const RTM_FLOW_STATE *fs = &flow_state;
    // The callback holds a pointer to the flow state, not a copy, so the flow state must outlive
    // the analysis object. In return, the bounds are computed from the state as it is when the
    // callback is invoked.
    run.first_time_thresholds = [fs](const RTM_SLACK_VEC &wc) { return fs->get_initial_sct_high_slacks(wc); };
    return new RTM_TIMING_ANALYSIS_ITERATOR(run, vlat);
}

void rtm_link_perform_timing_analysis(RTM_TIMING_ANALYSIS &ta, std::vector<int32_t> *node_map, bool early_pre_placement,
                                      bool analysis_only, bool setup, bool hold, bool incremental)
{
    GEN_PROFILER profiler("RTM", "timing analysis");
    // The two early flags are merged into one, so the analysis cannot tell which of them was set.
    // Failure ends in an internal error carrying the analysis's own message, which is why there is
    // no result for callers to test.
    if (!ta.perform_timing_analysis(node_map, early_pre_placement || analysis_only, setup, hold, incremental))
        RTM_INTERNAL_ERROR("The timing analysis failed: %s", ta.get_last_error().c_str());
}

RTM_SLACK_VEC rtm_link_get_wc_slack_vec(const RTM_TIMING_ANALYSIS &ta) { return ta.get_wc_slack_vec(); }

int32_t rtm_link_num_constraints_added(const RTM_TIMING_ANALYSIS &ta) { return ta.get_num_constraints_added(); }

void rtm_link_add_hold_constraints(RTM_TIMING_ANALYSIS &ta, bool collect_all)
{
    // As with the full analysis, a failure does not come back to the caller, so
    // collect_hold_constraints can read the number of added constraints straight afterwards.
    if (!ta.add_hold_constraints(collect_all))
        RTM_INTERNAL_ERROR("The hold analysis failed: %s", ta.get_last_error().c_str());
}

void rtm_link_set_timing_constraint_threshold(RTM_TIMING_ANALYSIS &ta, const RTM_SLACK_VEC &threshold)
{
    ta.set_timing_constraint_threshold(threshold);
}

void rtm_link_set_heuristic_path_steps(RTM_TIMING_ANALYSIS &ta, int32_t steps) { ta.set_heuristic_path_steps(steps); }

void rtm_link_set_slack_granularity(RTM_TIMING_ANALYSIS &ta, const RTM_SLACK_VEC &granularity)
{
    ta.set_min_heuristic_step(granularity);
}

void rtm_link_set_extended_heuristic(RTM_TIMING_ANALYSIS &ta, bool on) { ta.set_extended_heuristics(on); }

void rtm_link_clear_first_call(RTM_TIMING_ANALYSIS &) {}

const RTM_DOMAIN_MGR &rtm_link_domain_mgr(const RTM_TIMING_ANALYSIS &ta)
{
    // This hands out a reference, not a copy; rtm_link_run_flow_retimer stores its address in the
    // context it builds.
    return ta.get_common_timing_analysis()->get_domain_mgr();
}

// ---------------------------------------------------------------- resolution

RTM_RESOLUTION *rtm_link_new_resolution(RTM_FLOW_STATE &flow_state, int32_t debug_checkpoint_stop_count)
{
    return new RTM_RESOLUTION(&flow_state, debug_checkpoint_stop_count);
}

void rtm_link_resolution_initialize(RTM_RESOLUTION &res, const RTM_RETIMING_SOLUTION &solution,
                                    RTM_RETIMING_SOLUTION &cumulative, bool compute_initial_conditions,
                                    bool debug_checkpoints)
{
    // Both solutions are passed by address and must stay alive for as long as the resolution
    // refers to them. The cumulative one is passed as writable, the other as const.
    res.initialize(&solution, &cumulative, compute_initial_conditions, debug_checkpoints);
}

RTM_RESOLUTION_RESULT rtm_link_apply_resolution(RTM_RESOLUTION &res)
{
    GEN_PROFILER profiler("RTM", "resolution");
    return res.apply_resolution();
}

bool rtm_link_fill_in_a2t_convert_info(RTM_RESOLUTION &res) { return res.fill_in_a2t_convert_info(); }

void rtm_link_fill_in_atom_reg_convert_info(RTM_RESOLUTION &res) { res.fill_in_atom_reg_convert_info(); }

void rtm_link_resolution_clear(RTM_RESOLUTION &res) { res.clear(); }

bool rtm_link_debug_checkpoint_limit_reached(const RTM_RESOLUTION &res) { return res.debug_checkpoint_limit_reached(); }

// ---------------------------------------------------------------- atom write-back

RTM_ATOM_MGR *rtm_link_new_atom_mgr(RTM_FLOW_STATE &flow_state) { return new RTM_ATOM_MGR(&flow_state); }

void rtm_link_atom_mgr_clear(RTM_ATOM_MGR &mgr) { mgr.clear(); }

void rtm_link_apply_changes_to_atom_netlist(RTM_ATOM_MGR &mgr, NVD_RTM_DATABASE *database)
{
    GEN_PROFILER profiler("RTM", "write-back");
    // A null database is passed on as a null pointer, not as the address of a null variable, so
    // the callee can tell that there is none. Otherwise it gets the address of the local
    // parameter, which is valid only during this call; a pointer written there does not reach the
    // caller.
    mgr.apply_changes_to_atom_netlist(database ? &database : nullptr);
}

std::vector<CDB_ATOM_NODE *> rtm_link_get_changed_ff_atoms(const RTM_ATOM_MGR &mgr)
{
    return mgr.get_changed_ff_atoms_sorted();
}

std::string rtm_link_get_fv_file_error(const RTM_ATOM_MGR &mgr) { return mgr.get_fv_file_error(); }

// ---------------------------------------------------------------- flow-based retimers

bool rtm_link_run_flow_retimer(RTM_FLOW &engine, RTM_RETIMING_SOLUTION &solution, const RTM_SLACK_VEC &targets)
{
    RTM_FLOW_STATE &fs = *engine.m_flow_state;
    // The engine object's members are the run's record; the orchestration reads and writes them
    // through its context.
    RTM_FLOW_RETIMER_CONTEXT ctx;
    // These values go in one direction: the context receives a snapshot of the engine's options
    // and iteration numbers, and changes made to them there are not copied back.
    ctx.minimize_setup_cost = engine.m_minimize_setup_cost;
    ctx.minimize_hold_cost = engine.m_minimize_hold_cost;
    ctx.iteration = engine.m_iteration;
    ctx.global_iteration = engine.m_global_iteration;
    // Before a timing analysis exists there is no domain manager to refer to, and the context
    // carries null instead.
    ctx.domain_mgr = fs.timing_analysis() ? &rtm_link_domain_mgr(*fs.timing_analysis()) : nullptr;
    ctx.regions = fs.m_retiming_regions.get();
    // Both callbacks capture the engine by reference, so the context must not be kept beyond the
    // engine's lifetime.
    ctx.setup_minimization_set = [&engine](const RTM_SLACK_VEC &t) { return engine.get_setup_minimization_super_cts(t); };
    // The violations are counted for a candidate solution, without printing; the architectural
    // deficit computed alongside is discarded, because this callback returns hold violations
    // alone.
    ctx.count_hold_violations = [&engine](const RTM_RETIMING_SOLUTION &s) {
        uint32_t hold = 0;
        int32_t deficit = 0;
        engine.count_hold_and_arch_violations(hold, deficit, &s, false);
        return hold;
    };
    // The next three fields travel both ways: they are loaded from the engine here and stored back
    // after the run, which carries them over from one call to the next.
    ctx.setup_cost_minimized = engine.m_setup_cost_minimized;
    ctx.hold_cost_minimized = engine.m_hold_cost_minimized;
    ctx.last_hold_violation_count = static_cast<int64_t>(engine.m_last_hold_violation_count);
    const bool ok = run_flow_retimer(fs, ctx, solution, targets);
    // The write-back does not depend on ok, so a failed run also updates the engine's record.
    engine.m_setup_cost_minimized = ctx.setup_cost_minimized;
    engine.m_hold_cost_minimized = ctx.hold_cost_minimized;
    // The context's count is signed and the engine's is not. A negative count is clamped to 0
    // first, as -1 would otherwise turn into the largest 64-bit value.
    engine.m_last_hold_violation_count = static_cast<uint64_t>(std::max<int64_t>(0, ctx.last_hold_violation_count));
    return ok;
}

void rtm_link_run_max_flow_retimer(RTM_FLOW &engine, RTM_RETIMING_SOLUTION &solution, const RTM_SLACK_VEC &targets)
{
    // Unlike the retimer above, this one gets no context, so the engine's cost and iteration
    // members play no part and no success flag comes back.
    run_max_flow_retimer(*engine.m_flow_state, solution, targets);
}

double rtm_link_slack_ratio_to_threshold(double x, int32_t exponent, int32_t cost)
{
    return RTM_MIN_COST_FLOW_RETIMER::slack_ratio_to_threshold(x, exponent, cost);
}

// ---------------------------------------------------------------- negative-cycle analyzer

namespace {

// A missing edge becomes -1, which to_entry turns back into null.
int64_t edge_id(const RBF_EDGE *e) { return e ? static_cast<int64_t>(e->get_id()) : -1; }

// Turns an analyzer entry into a plain record that names edges by id, so it holds no pointers into
// the constraint graph. To go back, to_entry needs those ids and the raw node bits.
RTM_NC_PATH_ELEMENT to_element(const RTM_NC_PATH_ENTRY &entry)
{
    RTM_NC_PATH_ELEMENT e;
    e.m_not_applicable = !entry.has_node();
    // Mind the pairing: the first edge is the end edge and the second the start edge. to_entry
    // relies on the same order, so swapping them on one side alone would reverse the ends.
    e.m_edge1 = edge_id(entry.m_end_edge);
    e.m_edge2 = edge_id(entry.m_start_edge);
    e.m_rnl_node_id = entry.has_node() ? entry.m_rnl_node.get_id() : -1;
    e.m_node_edge = edge_id(entry.m_node_edge);
    e.m_rnl_node_bits = entry.m_rnl_node.get_bits();
    e.m_is_bwd = entry.m_is_bwd;
    e.m_is_long = entry.m_is_long;
    e.m_is_short = entry.m_is_short;
    e.m_is_extension = entry.m_is_extension;
    return e;
}

RTM_NC_PATH_ENTRY to_entry(RTM_FLOW_STATE &fs, const RTM_NC_PATH_ELEMENT &element)
{
    // The node is rebuilt from its bits alone; the node id and the not-applicable flag of the
    // element are not consulted.
    RTM_NC_PATH_ENTRY entry(RNL_NODE(element.m_rnl_node_bits));
    RTM_CONSTRAINT_GRAPH *cg = fs.constraint_graph();
    // The edge is looked up at the time of conversion. A negative id, or a flow state without a
    // constraint graph, gives null, and so does the id of an edge that is no longer live.
    auto edge = [cg](int64_t id) { return cg != nullptr && id >= 0 ? cg->get_edge(id) : nullptr; };
    entry.m_end_edge = edge(element.m_edge1);
    entry.m_start_edge = edge(element.m_edge2);
    entry.m_node_edge = edge(element.m_node_edge);
    entry.m_is_bwd = element.m_is_bwd;
    entry.m_is_long = element.m_is_long;
    entry.m_is_short = element.m_is_short;
    entry.m_is_extension = element.m_is_extension;
    return entry;
}

} // namespace

RTM_NC_ANALYZER *rtm_link_new_nc_analyzer(RTM_FLOW_STATE &flow_state, int32_t)
{
    return new RTM_NC_ANALYZER(&flow_state);
}

void rtm_link_nc_analyze(RTM_NC_ANALYZER &nc, const RTM_NEGATIVE_CYCLE &cycle)
{
    nc.analyze(cycle);
}

int rtm_link_nc_analyze_cycle(RTM_NC_ANALYZER &nc, const RTM_NEGATIVE_CYCLE &cycle, bool print_paths)
{
    RTM_NC_ENTRY_PATH_LIST paths;
    // The paths are collected whether or not they are printed, since the analysis fills them while
    // working out the kind that is returned.
    const int kind = nc.analyze_cycle(cycle, paths);
    if (print_paths)
        nc.print_paths(paths);
    return kind;
}

int rtm_link_nc_analyze_cycle_with_paths(RTM_NC_ANALYZER &nc, const RTM_NEGATIVE_CYCLE &cycle,
                                         std::vector<RTM_NC_SHORT_PATH> &short_paths)
{
    // Earlier contents are dropped first, so the result holds this cycle's paths alone: one for
    // each record, in the same order, even if a record has no entries.
    short_paths.clear();
    RTM_NC_ENTRY_PATH_LIST paths;
    RTM_NC_SHORT_PATH_RECORDS records;
    const int kind = nc.analyze_cycle_with_paths(cycle, paths, records);
    for (const RTM_NC_SHORT_PATH_RECORD &r : records) {
        // The reference is good only for this round of the loop, since the next emplace_back may
        // move the vector's storage.
        RTM_NC_SHORT_PATH &path = short_paths.emplace_back();
        for (const RTM_NC_PATH_ENTRY &entry : r.m_entries)
            path.push_back(to_element(entry));
    }
    return kind;
}

std::string rtm_link_nc_describe_path_node(RTM_NC_ANALYZER &nc, const RTM_NC_PATH_ELEMENT &element)
{
    const RTM_NC_PATH_ENTRY entry = to_entry(*nc.get_flow_state(), element);
    // An element with neither a node nor a node edge leaves nothing to describe, and the fixed
    // text is returned without asking the analyzer. A node edge alone is enough to go on.
    if (!entry.has_node() && entry.m_node_edge == nullptr)
        return "<no node>";
    return nc.describe_path_node(entry);
}

void rtm_link_nc_find_path_of_rbf_edge(RTM_NC_ANALYZER &nc, const RBF_EDGE &edge, RTM_NC_SHORT_PATH &path)
{
    path.clear();
    RTM_NC_ENTRY_PATH entries;
    // The analyzer takes a non-const edge, hence the cast; the const in this link's signature
    // therefore rests on the analyzer leaving the edge unchanged.
    nc.find_path_of_rbf_edge(const_cast<RBF_EDGE *>(&edge), entries, false);
    for (const RTM_NC_PATH_ENTRY &entry : entries)
        path.push_back(to_element(entry));
}

void rtm_link_nc_print_path(RTM_NC_ANALYZER &nc, const RTM_NC_SHORT_PATH &path)
{
    // Every element is converted back to an entry and looked up in the current graph, so the path
    // should be printed before its edges are removed. An empty path prints nothing.
    for (const RTM_NC_PATH_ELEMENT &element : path)
        rtm_dbg_print("%s", rtm_link_nc_describe_path_node(nc, element).c_str());
}
