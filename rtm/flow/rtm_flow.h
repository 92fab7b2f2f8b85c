// RTM_FLOW: the engine object, the one implementation of the engine interface RTM_UTILITY. It
// holds the host objects it was given (Tcl interpreter, environment, compiler facade, atom
// netlist), the per-run holder RTM_FLOW_STATE (created by the first retime entry, kept until the
// engine object goes), the retiming-aware prediction object, and what the retime loops keep
// between iterations and between calls: iteration counters, legality flags, slack bounds and the
// iteration's retiming solution.
//
// The retime road, one source file per stage:
//   rtm_flow.cpp             construction, destruction, the factory, the forwarding operations
//   rtm_flow_retime.cpp      the three retime entries, pre-retiming setup, retime core, ACF 312
//   rtm_flow_loop.cpp        the default mode, the outer loop, one iteration, the retime-plus-
//                            resolution loop
//   rtm_flow_final.cpp       whole-solution resolution, undo, final resolution, offset map
//   rtm_flow_legality.cpp    legality checks, hold-failure collection, violation counts
//   rtm_flow_cost.cpp        slack-target search control, cost minimisation, pessimism handling,
//                            super-clock-transfer states
//   rtm_flow_modes.cpp       greedy resolution, solution loading, short-path classification,
//                            hold-pessimism investigation, Fast Forward and K-aware loops
//   rtm_flow_post_retime.cpp post-retime processing, reporting, statistics and netlist marks
//   rtm_flow_memory.cpp      dynamic memory unloading
// Members are public: the flow-retimer orchestration and Fast Forward read and write them as
// the retime loops do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "core/rtm_instruction_counter.h"
#include "core/rtm_mem.h"
#include "core/rtm_slack.h"
#include "flow/rtm_utility.h"
#include "graphs/rtm_constraint_graph.h"
#include "reports/rtm_fmax_summary.h"
#include "resolution/rtm_resolution_records.h"
#include "solver/rtm_retiming_solution.h"

struct Tcl_Interp;
class CDB_ATOM_NETLIST;
using RTM_NEGATIVE_CYCLES = std::vector<RTM_NEGATIVE_CYCLE>;
class CMP_FACADE;
class NVD_RTM_DATABASE;
class RTM_CONSTRAINED_REPOP;
class RTM_FLOW_STATE;
class RTM_RACAD_RETIMING_PREDICTION;
struct RTM_TIME_BUDGET_RECORD;

// Memory subsystems of the host that the engine may tell to drop their contents.
enum RTM_MEMORY_UNLOAD_TYPE : int32_t {
    RTM_MEMORY_UNLOAD_PTI = 0, // the post-route delay annotator's timing models
    RTM_MEMORY_UNLOAD_ZDL = 1, // the routing-graph emulator
};

struct RTM_MEMORY_UNLOAD_STATUS
{
    RTM_MEMORY_UNLOAD_TYPE m_type;
    bool m_loaded;
};

// Debug line "Allocated: ... Peak: ... RTM_MEM::peak ...- label" (GB).
void rtm_print_memory_usage(const char *label);

// The MIN_SETUP threshold of every super clock transfer: the slacks themselves when setup-cost
// minimisation is off, else each value moved to the slack ratio of the setup-cost threshold
// (entries already above an absolute target kept).
RTM_SLACK_VEC compute_min_setup_slack_targets(const RTM_SLACK_VEC &slacks, int32_t abs_slack_target,
                                              bool use_abs_slack_target);

// Sets ACF variable 312 (the common-clock-path-pessimism trade-off tolerance) of the facade's
// project settings to value. A negative value changes nothing (false). Otherwise true when the
// variable had a value, which is then stored in *previous; a variable without one gets a new
// assignment.
bool set_ccpp_tradeoff_acf(CMP_FACADE *facade, int value, int *previous);

class RTM_FLOW final : public RTM_UTILITY
{
public:
    RTM_FLOW(Tcl_Interp *interp, RTM_ENV *env);
    ~RTM_FLOW() override;
    RTM_FLOW(const RTM_FLOW &) = delete;
    RTM_FLOW &operator=(const RTM_FLOW &) = delete;

    // The hold-only run (rtm_flow_hold_only.cpp): the run's set-up, then every hold path recorded
    // and written as the four hold-path logs; nothing is retimed. False when the set-up lacks a
    // piece the recording needs.
    bool report_hold_paths_only();

    // ---- RTM_UTILITY
    bool early_retime(const RTM_EARLY_ITERM_SET &first_set, const RTM_EARLY_ITERM_SET &second_set,
                      RTM_ATOM_VECTOR &changed_ffs) override;
    bool retime() override;
    bool retime_for_router(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records) override;
    bool commit_depopulation(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr) override;
    bool find_depopulation_candidates(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr, RTM_ATOM_VECTOR *candidates) override;
    bool report_depopulation(RDB_TABLE_OBJECT *table) override;
    void undepopulate(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr) override;
    bool force_depopulation(const RTM_ATOM_VECTOR &ffs, TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr) override;
    RTM_ATOM_VECTOR modify_atoms_for_hipi() override;
    bool repopulate_for_hipi(int value) override;
    bool repopulate_carry_chain_hipi() override;
    bool repopulate_lutram_hipi() override;
    RTM_ATOM_VECTOR repopulate_floating_leim_hipi() override;
    bool repopulate_p2c_first_stage() override;
    bool dedicated_p2c_repopulation(const RTM_ATOM_VECTOR &p2c, const RTM_PORT_GID_MAP &p2c_ports,
                                    const RTM_ATOM_VECTOR &c2p, const RTM_PORT_GID_MAP &c2p_ports) override;
    RTM_ATOM_VECTOR dedicated_uib_esram_repopulation(const RTM_ATOM_VECTOR &registers,
                                                     CDB_RE_ROUTING_MODIFIER *modifier) override;
    void apply_acf_register_constraints() override;
    void setup_retiming_aware_timing() override;
    void destroy_retiming_aware_timing() override;
    void load_racad_options(bool router) override;
    void set_racad_bsyn_mode() override;
    void set_racad_slack_map_mode() override;
    void set_racad_slack_balancing() override;
    void import_additional_dont_touches(const std::vector<int> &tdb_node_ids) override;
    void get_racad_original_wc_slacks(std::vector<int32_t> &out) override;
    void get_racad_predicted_wc_slacks(std::vector<int32_t> &out) override;
    void do_retiming_aware_cad() override;
    void open_early_debug_log() override;
    bool is_racad_prediction_usable() override;
    int32_t get_racad_edge_value(const TDB_EDGE *edge) override;
    bool reuse_previous_retiming_aware_timing_prediction_clock_delays(int a, int b, int c) override;
    void remove_retiming_aware_timing_prediction_clock_delays(bool use_previous, bool flag) override;
    void erase_previous_retiming_aware_timing_prediction_solution() override;
    void generate_dont_touch_data_only(std::unordered_set<uint32_t> *dt_atom_ids) override;
    void delete_racad_constraint_graph() override;
    bool racad_check_node(int tdb_node_id) override;
    bool racad_is_in_vlat_register(int tdb_node_id) override;
    bool racad_is_out_vlat_register(int tdb_node_id) override;
    bool racad_is_clock_transfer_enabled(int src_clock, int dst_clock) override;
    void get_timing_models_to_use(std::vector<TDB_TIMING_MODEL> &models) override;
    void get_racad_super_ct_clocks(std::vector<std::vector<std::pair<int, int>>> &out) override;

    // ---- retime entries and core (rtm_flow_retime.cpp)
    void pre_retiming_setup_operations(bool early);
    void create_flow_state_once(bool early);
    bool retime_core(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records);
    bool dispatch_retiming_mode(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records);

    // ---- default mode and outer loop (rtm_flow_loop.cpp)
    bool default_mode();
    // The outer loop. caps (when not empty) bounds the upper slack bounds; store_ffc_high keeps
    // the upper bounds for later Fast Forward runs; continue_without_change lets the first
    // iteration go on even when it changed nothing.
    bool run_retiming_algorithm(const RTM_SLACK_VEC &caps, bool store_ffc_high, bool continue_without_change);
    bool single_iteration_of_retiming_algorithm(RTM_SLACK_VEC &low, RTM_SLACK_VEC &high, RTM_SLACK_VEC &step,
                                                RTM_RETIMING_SOLUTION &solution, RTM_NEGATIVE_CYCLES &negative_cycles,
                                                bool *no_valid_solution);
    bool single_retime_plus_resolution_loop(RTM_SLACK_VEC &low, RTM_SLACK_VEC &high, RTM_SLACK_VEC &step,
                                            RTM_RESOLUTION_RESULT &result, bool *fatal, bool *non_fatal);
    bool apply_iteration_resolution(RTM_RESOLUTION_RESULT &result);
    bool run_single_solve_with_infinite_slack();
    // The end of a plain retimer run that started at `start` (the cumulative solution then): the
    // moves of the super clock transfers that gained nothing (their slack did not improve, their
    // violated hold constraints did not drop) are taken back unless they leave fewer registers,
    // where the run's moves separate by super clock transfer; a run that gains nothing keeps its
    // moves only when they leave fewer registers. Moves that cannot be taken back are all kept
    // (where the end cannot be applied again either, the run goes back to its start).
    void take_back_moves_without_gain(const RTM_RETIMING_SOLUTION &start);
    // The end of a run (plain retimer or Fast Forward) that started at `start` and ends worse: its
    // moves are taken back. Where the re-application of the start fails, the run keeps all its
    // moves (none of the engine object's earlier runs is lost) and the slack is analysed anew.
    // True when the moves were taken back.
    bool take_back_run_that_ends_worse(const RTM_RETIMING_SOLUTION &start, bool retimer_run);
    // `start` applied from scratch; when that fails, `end` (where the run stands) applied again.
    // True when the start was applied.
    bool reapply_or_keep_end(const RTM_RETIMING_SOLUTION &start, const RTM_RETIMING_SOLUTION &end);
    // `end` (where the run stands) applied again from scratch; when that fails, `start` (the
    // engine object's earlier runs) applied again, so that no earlier move is lost. True when the
    // end was applied.
    bool reapply_end_or_start(const RTM_RETIMING_SOLUTION &start, const RTM_RETIMING_SOLUTION &end);
    // Every move undone, then `target` (when not zero) applied again from scratch with its
    // initial conditions, which records it for the write-back. False when `target` could not be
    // applied (every move is then taken back).
    bool reapply_from_scratch(const RTM_RETIMING_SOLUTION &target);
    // The time budget ended the search: keeps the earlier state (a state with no hold failure
    // found, or null) where it is better than the state reached and legal, else the state reached
    // when it is legal, else the earlier state if legal, else the start (rtm_time_budget.h).
    void keep_legal_state_at_budget_end(const RTM_RETIMING_SOLUTION &start, const RTM_RETIMING_SOLUTION *earlier,
                                        const RTM_SLACK_VEC &earlier_slack, int earlier_iteration,
                                        RTM_TIME_BUDGET_RECORD &record);
    void keep_start_at_budget_end(const RTM_RETIMING_SOLUTION &start, RTM_TIME_BUDGET_RECORD &record);
    // Whether the netlist's present state passes the legality check the search's end runs.
    bool present_state_is_legal(bool analysed);

    // ---- whole-solution resolution and the final resolution (rtm_flow_final.cpp)
    RTM_RESOLUTION_RESULT call_one_iteration_resolution(const RTM_RETIMING_SOLUTION &solution, bool is_final,
                                                        bool compute_initial_conditions, bool debug_checkpoints);
    void undo_solution(RTM_RETIMING_SOLUTION &solution);
    void apply_final_resolution(RTM_RESOLUTION_RESULT &result, RTM_RETIMING_SOLUTION &scratch);
    void run_final_resolution(RTM_RESOLUTION_RESULT &result);
    void fill_offset_map();
    // The analysis-only timing analysis that brings the worst-case slacks up to date.
    void refresh_analysis();
    void report_r_value_range();

    // ---- legality and hold (rtm_flow_legality.cpp)
    void check_legality();
    bool are_architectural_constraints_satisfied();
    void check_post_legalization();
    bool is_legal() const
    {
        return m_is_hold_legal && m_is_clock_count_legal && m_is_depop_legal && m_is_initial_condition_legal;
    }
    void check_straddlers();
    void verify_solution_constraints(const RTM_SLACK_VEC &targets, const RTM_RETIMING_SOLUTION &solution);
    void check_slot_maps();
    void dump_over_capacity_registers();
    void collect_hold_constraints();
    void count_hold_and_arch_violations(uint32_t &hold_count, int32_t &arch_deficit,
                                        const RTM_RETIMING_SOLUTION *solution, bool print);

    // ---- search and cost control, pessimism, transfer states (rtm_flow_cost.cpp)
    std::vector<RTM_NEGATIVE_CYCLE> find_limiting_negative_cycles(int32_t delta, int32_t cycles);
    void set_heuristic_granularity(const RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high);
    void set_min_setup_constraint_threshold(const RTM_SLACK_VEC &slacks);
    ZTL_BOOL_VECTOR get_setup_minimization_super_cts(const RTM_SLACK_VEC &targets) const;
    void init_cost_minimization();
    void check_cost();
    void apply_hold_cap();
    bool is_hold_cost_ok(bool verbose) const;
    bool is_setup_cost_ok(bool verbose) const;
    void print_cost_reasons() const;
    void print_illegality_reasons() const;
    void handle_pessimism(const RTM_SLACK_VEC &wc, const RTM_SLACK_VEC &low, RTM_SLACK_VEC &high);
    void fail_pessimistic_setup_edges(const RTM_SLACK_VEC &wc, ZTL_BOOL_VECTOR &changed);
    void update_sct_states(bool use_set, ZTL_BOOL_VECTOR set);

    // ---- other retiming modes (rtm_flow_modes.cpp)
    bool greedy_resolution(bool forward);
    bool load_solution_resolution();
    bool short_path_classification();
    bool hold_pessimism_investigation();
    bool fast_forward_outer_loop();
    bool k_aware_outer_loop(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records);
    bool run_routing_analysis(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records);

    // ---- post-retime, reports, statistics, marks (rtm_flow_post_retime.cpp)
    // False when an output of the write-back could not be written (the error is posted).
    bool post_retime(bool success);
    void rtm_post_retiming_reporting(const char *label);
    void rtm_post_retiming_reporting_common();
    void print_violations(const char *label);
    bool get_atom_r_value(const CDB_ATOM_NODE *atom, int32_t &r, uint64_t *bypassed) const;
    void print_r_value_stats();
    void set_cmp_generated_flags();
    void write_add_pipelining_stages();

    // ---- dynamic memory unloading (rtm_flow_memory.cpp)
    void setup_memory_unload();
    void unload_mem_if_neeeded();
    void print_memory_unload_status() const;

    // ---- members, in declaration order
    int32_t m_iteration = 0;
    int32_t m_global_iteration = 0;
    bool m_is_depop_legal = false;
    bool m_is_hold_legal = false;
    bool m_is_clock_count_legal = false;
    bool m_is_initial_condition_legal = false;
    bool m_minimize_setup_cost = false;
    bool m_setup_cost_minimized = false;
    bool m_minimize_hold_cost = false;
    bool m_hold_cost_minimized = false;
    uint64_t m_last_hold_violation_count = 0;
    int32_t m_num_hold_constraints_added = 0;
    bool m_hold_collected_this_iteration = false;
    bool m_legality_check_failed = false;
    bool m_extended_heuristic_constraints = false;
    int32_t m_heuristic_path_steps = 0;
    bool m_retiming_limit_reached = false;
    bool m_write_report = false;
    RTM_SLACK_VEC m_original_wc_slack;
    RTM_SLACK_VEC m_low_slack;
    RTM_SLACK_VEC m_high_slack;
    RTM_SLACK_VEC m_ffc_high_slack;
    RTM_SLACK_VEC m_current_wc_slack;
    RTM_RETIMING_SOLUTION m_solution;
    ZTL_HASH_SET_LITE<uint32_t> m_pessimism_failed_edges;
    bool m_ccpp_setting_saved = false;
    int32_t m_saved_ccpp_tolerance = -1;
    std::unique_ptr<RTM_FLOW_STATE> m_flow_state;
    RTM_FMAX_SUMMARY m_fmax_summary_before;
    CMP_FACADE *m_facade = nullptr;
    CDB_ATOM_NETLIST *m_atom_netlist = nullptr;
    void *m_depop_context = nullptr;
    RTM_ENV *m_env = nullptr;
    Tcl_Interp *m_interp = nullptr;
    RTM_RACAD_RETIMING_PREDICTION *m_rtm_racad = nullptr;     // owned; created by slot 18, freed by slot 19
    RTM_CONSTRAINED_REPOP *m_constrained_repop = nullptr;     // owned
    RTM_INSTRUCTION_COUNTER m_instruction_counter;
    std::vector<std::string> m_profile_bin_names;
    std::vector<RTM_MEMORY_UNLOAD_STATUS> m_memory_unload_status;
};
