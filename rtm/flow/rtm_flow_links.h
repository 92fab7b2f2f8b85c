// Links of the engine flow to the objects it drives but does not own the code of: the host
// timing-netlist manager with its slot conversion, the timing-analysis object that turns slacks
// into setup and hold constraints, resolution, the atom write-back, the flow-based retimers, the
// negative-cycle analyzer, depopulation and the retiming-aware prediction. The engine flow calls
// them only through the functions below, so each object joins the road in one place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/rtm_slack.h"
#include "graphs/rtm_constraint_graph.h"
#include "resolution/rtm_resolution_records.h"

class CDB_ATOM_NODE;
class NVD_RTM_DATABASE;
class RTM_ATOM_MGR;
class RTM_DOMAIN_MGR;
class RTM_FLOW;
class RTM_FLOW_STATE;
class RTM_NC_ANALYZER;
class RTM_RESOLUTION;
class RTM_RETIMING_SOLUTION;
class RTM_TDB_NETLIST_MGR;
class RTM_TIMING_ANALYSIS;
class RTM_VARIABLE_LATENCY;
class TDB_NETLIST;

// ---- host timing-netlist manager and slot conversion

RTM_TDB_NETLIST_MGR *rtm_link_new_tdb_netlist_mgr(RTM_FLOW_STATE &flow_state);
// The manager's host timing netlist (null when the host has none).
TDB_NETLIST *rtm_link_tdb_netlist(const RTM_TDB_NETLIST_MGR &mgr);
// The start of a run: keeps the host's netlist and expands it with one node per routing element
// that is a register slot, or rebuilds it; either way the netlist is then prepared for the
// retimer (slots typed, clock map built, keeper records saved).
void rtm_link_prepare_startup_netlist(RTM_TDB_NETLIST_MGR &mgr);
// The host timing netlist with one node per routing element that is a register slot.
void rtm_link_update_netlist_with_res(RTM_TDB_NETLIST_MGR &mgr);
// Rebuilds the host timing netlist from the netlist before retiming; sets the flow state's
// full-analysis flag.
void rtm_link_rebuild_tdb_netlist(RTM_TDB_NETLIST_MGR &mgr, bool add_routing_elements, bool force_base_rebuild);
// Converts the slots touched since the last call into registers or wires, re-reads the timing
// constraints.
void rtm_link_do_hipi_conversion(RTM_TDB_NETLIST_MGR &mgr);
// Forgets the slots waiting for conversion.
void rtm_link_clear_slots_to_convert(RTM_TDB_NETLIST_MGR &mgr);
// The engine netlist as XML "<name>.rtm.xml".
void rtm_link_write_rtm_netlist_xml(RTM_TDB_NETLIST_MGR &mgr, const char *name);

// ---- timing-analysis object

// Null when this build has none; vlat is the initialisation's variable-latency analysis.
RTM_TIMING_ANALYSIS *rtm_link_new_timing_analysis(RTM_FLOW_STATE &flow_state, RTM_VARIABLE_LATENCY *vlat);
// One analysis (see the flow state's timing analysis): node_map is given only by the first
// analysis of the initialisation, early_pre_placement likewise.
void rtm_link_perform_timing_analysis(RTM_TIMING_ANALYSIS &ta, std::vector<int32_t> *node_map,
                                      bool early_pre_placement, bool analysis_only, bool setup, bool hold,
                                      bool incremental);
RTM_SLACK_VEC rtm_link_get_wc_slack_vec(const RTM_TIMING_ANALYSIS &ta);
// Constraints added or updated by the last analysis.
int32_t rtm_link_num_constraints_added(const RTM_TIMING_ANALYSIS &ta);
void rtm_link_add_hold_constraints(RTM_TIMING_ANALYSIS &ta, bool collect_all);
void rtm_link_set_timing_constraint_threshold(RTM_TIMING_ANALYSIS &ta, const RTM_SLACK_VEC &threshold);
void rtm_link_set_heuristic_path_steps(RTM_TIMING_ANALYSIS &ta, int32_t steps);
void rtm_link_set_slack_granularity(RTM_TIMING_ANALYSIS &ta, const RTM_SLACK_VEC &granularity);
void rtm_link_set_extended_heuristic(RTM_TIMING_ANALYSIS &ta, bool on);
void rtm_link_clear_first_call(RTM_TIMING_ANALYSIS &ta);
// The clock-transfer registry with its super clock transfers.
const RTM_DOMAIN_MGR &rtm_link_domain_mgr(const RTM_TIMING_ANALYSIS &ta);

// ---- resolution

RTM_RESOLUTION *rtm_link_new_resolution(RTM_FLOW_STATE &flow_state, int32_t debug_checkpoint_stop_count);
void rtm_link_resolution_initialize(RTM_RESOLUTION &res, const RTM_RETIMING_SOLUTION &solution,
                                    RTM_RETIMING_SOLUTION &cumulative, bool compute_initial_conditions,
                                    bool debug_checkpoints);
RTM_RESOLUTION_RESULT rtm_link_apply_resolution(RTM_RESOLUTION &res);
bool rtm_link_fill_in_a2t_convert_info(RTM_RESOLUTION &res);
void rtm_link_fill_in_atom_reg_convert_info(RTM_RESOLUTION &res);
void rtm_link_resolution_clear(RTM_RESOLUTION &res);
bool rtm_link_debug_checkpoint_limit_reached(const RTM_RESOLUTION &res);

// ---- atom write-back

RTM_ATOM_MGR *rtm_link_new_atom_mgr(RTM_FLOW_STATE &flow_state);
void rtm_link_atom_mgr_clear(RTM_ATOM_MGR &mgr);
void rtm_link_apply_changes_to_atom_netlist(RTM_ATOM_MGR &mgr, NVD_RTM_DATABASE *database);
std::vector<CDB_ATOM_NODE *> rtm_link_get_changed_ff_atoms(const RTM_ATOM_MGR &mgr);
// The verification file the write-back could not write; empty when none.
std::string rtm_link_get_fv_file_error(const RTM_ATOM_MGR &mgr);

// ---- flow-based retimers

// Improves the iteration's solution (true on success; false when a unit of the parallel run failed).
bool rtm_link_run_flow_retimer(RTM_FLOW &engine, RTM_RETIMING_SOLUTION &solution, const RTM_SLACK_VEC &targets);
void rtm_link_run_max_flow_retimer(RTM_FLOW &engine, RTM_RETIMING_SOLUTION &solution, const RTM_SLACK_VEC &targets);
// The slack ratio of the MIN_SETUP target for slack ratio x (exponent and cost of the flow
// retimer's setup-cost function).
double rtm_link_slack_ratio_to_threshold(double x, int32_t exponent, int32_t cost);

// ---- negative-cycle analyzer

// Chain kinds of a negative cycle.
enum RTM_CHAIN_KIND : int {
    RTM_CHAIN_NONE = 0,
    RTM_CHAIN_INSUFFICIENT_REGISTERS = 1,
    RTM_CHAIN_SHORT_PATH_LONG_PATH = 2,
    RTM_CHAIN_RETIMING_DEPENDENCY_LOOP = 3,
    RTM_CHAIN_RTL_LOOP = 4,
    RTM_CHAIN_PATH_LIMIT = 5,
};
RTM_NC_ANALYZER *rtm_link_new_nc_analyzer(RTM_FLOW_STATE &flow_state, int32_t value);
// Explains one cycle in the debug log.
void rtm_link_nc_analyze(RTM_NC_ANALYZER &nc, const RTM_NEGATIVE_CYCLE &cycle);
// The chain kind of a cycle; with print_paths its netlist paths go to the debug log.
int rtm_link_nc_analyze_cycle(RTM_NC_ANALYZER &nc, const RTM_NEGATIVE_CYCLE &cycle, bool print_paths);

// One element of a short path of a "Short Path/Long Path" cycle: the path constraints that end and
// start at it (constraint-edge ids, -1 for none), its node (id, and the handle's bits for the
// analyzer's texts) and what the analyzer marked on it.
struct RTM_NC_PATH_ELEMENT
{
    bool m_not_applicable = false; // no netlist node
    int64_t m_edge1 = -1;
    int64_t m_edge2 = -1;
    int32_t m_rnl_node_id = -1;
    int64_t m_node_edge = -1;
    uintptr_t m_rnl_node_bits = 0;
    bool m_is_bwd = false;
    bool m_is_long = false;
    bool m_is_short = false;
    bool m_is_extension = false;
};
using RTM_NC_SHORT_PATH = std::vector<RTM_NC_PATH_ELEMENT>;
// The chain kind of a cycle and, for kind 2, its short paths.
int rtm_link_nc_analyze_cycle_with_paths(RTM_NC_ANALYZER &nc, const RTM_NEGATIVE_CYCLE &cycle,
                                         std::vector<RTM_NC_SHORT_PATH> &short_paths);
std::string rtm_link_nc_describe_path_node(RTM_NC_ANALYZER &nc, const RTM_NC_PATH_ELEMENT &element);
void rtm_link_nc_find_path_of_rbf_edge(RTM_NC_ANALYZER &nc, const RBF_EDGE &edge, RTM_NC_SHORT_PATH &path);
void rtm_link_nc_print_path(RTM_NC_ANALYZER &nc, const RTM_NC_SHORT_PATH &path);
