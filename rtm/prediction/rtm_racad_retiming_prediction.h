// RTM_RACAD_RETIMING_PREDICTION: retiming-aware timing prediction. The host's placer and router
// reach it through the engine's prediction entries (RTM_FLOW): a call analyses the host's timing
// netlist, builds the difference-constraint graph over it (RTM_TDB_CG_ADAPTER), searches per
// super clock transfer the best target slack retiming could reach (Bellman-Ford feasibility runs,
// solver/rtm_bf_solver_tdb.h), and writes the solution into the host's timing netlist as extra
// delays on the register clock edges (clock skews), so that the host's own timing analysis sees the
// timing retiming is expected to reach. The delays can be removed, re-applied and reused by later
// calls. The object lives from the first set-up call until the host destroys it; a second,
// short-lived one serves the post-fit beneficial-skew Tcl command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/rtm_slack.h"
#include "prediction/rtm_racad_restrictions.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include <nlohmann/json_fwd.hpp>

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class TDB_NETLIST;
class TDB_EDGE;
class TDB_NODE;
class TDB_CORNER;
class RTM_TDB_CG_ADAPTER;
class RTM_RETIMING_SOLUTION;
struct RTM_TDB_PER_SCT_RESULT;
struct RACAD_ENGINE_OBJECTS;
struct RTM_RACAD_CALL_STATS;
struct RTM_BF_SOLVER_CALL_STATS;

// Reason of a prediction don't touch; RACAD_DONT_TOUCH_NONE (12): not restricted.
enum RACAD_DONT_TOUCH_TYPES : int {
    DETERMINED_BY_DONT_TOUCH_MGR = 0,
    DETERMINED_BY_DUAL_GRAPH = 1,
    RACAD_EXTRA_DONT_TOUCH = 2,
    RACAD_ROUTER_EXTRA_DONT_TOUCH = 3,
    RACAD_DONT_TOUCH_HIPI_REG = 4,
    RACAD_IMPLIED_DONT_TOUCH_DUE_TO_OTHER_DONT_TOUCH = 5,
    RACAD_IMPORTED_DONT_TOUCH_FROM_API = 6,
    RACAD_DONT_TOUCH_REG_IN_LOOP = 7,
    RACAD_DONT_TOUCH_ON_CONSTRAINTED_IO_PIN = 8,
    RACAD_DONT_TOUCH_ON_SYNCHRONIZER = 9,
    RACAD_DONT_TOUCH_ON_FF_WITH_INITIAL_CONDITION = 10,
    RACAD_DONT_TOUCH_ON_FF_NEXT_TO_PARTITION_DT_LUT = 11,
    RACAD_DONT_TOUCH_NONE = 12,
};

// Status of the target search of one super clock transfer.
enum RTM_BF_SOLVER_STATUS : int { BF_UNSET = 0, BF_CONT = 1, BF_CONVERGE = 2, BF_FAIL_CONVERGE = 3, BF_BAD_NEG_CYCLE = 4 };
const char *rtm_bf_solver_status_text(int status);


// The flip solve's centring: solution := floor((solution - flip) / 2) per node.
void racad_centre_solution(RTM_RETIMING_SOLUTION &solution, const RTM_RETIMING_SOLUTION &flip);

// Process-wide counters of prediction calls and router option loads.
extern int32_t s_racad_call_count;
extern int32_t s_racad_router_call_count;

// What the min-cost-flow stage of the last call did.
struct RACAD_MCF_STAGE
{
    bool m_ran = false;        // the stage ran (min-cost-flow mode and a successful search)
    int m_refinements = 0;     // min-cost-flow solves
    int m_adjustments = 0;     // adjustments kept in the history
    int m_chosen_entry = -1;   // the applied history entry (0: the first refinement)
    bool m_wide_costs = false; // a solve needed 64-bit costs
    int32_t m_sum_abs_skew = 0; // sum of |r| of the applied solution
};

class RTM_RACAD_RETIMING_PREDICTION
{
public:
    RTM_RACAD_RETIMING_PREDICTION(CMP_FACADE *facade, bool is_post_fit_mode, bool unit_test_mode);
    ~RTM_RACAD_RETIMING_PREDICTION();
    RTM_RACAD_RETIMING_PREDICTION(const RTM_RACAD_RETIMING_PREDICTION &) = delete;
    RTM_RACAD_RETIMING_PREDICTION &operator=(const RTM_RACAD_RETIMING_PREDICTION &) = delete;

    // ---- option set and modes
    void load_options(bool for_router);
    void set_bsyn_mode();
    void set_slack_map_mode();
    void set_slack_balancing();
    // The host's timing data changed: the next call rebuilds the restriction data.
    void set_tdc_refreshed() { m_tdc_is_refreshed = true; }

    // ---- calls
    // Post-fit beneficial-skew analysis: the object built in post-fit mode for the current compile.
    void setup_post_fit_beneficial_skew(void *interp, const CDB_ATOM_NETLIST *atom_netlist);
    void do_retiming_aware_cad();
    void perform_retiming_prediction();
    void generate_dont_touch_data_only(std::unordered_set<uint32_t> *dt_atom_ids);
    bool is_dont_touch_data_only_call() const;
    // The timing netlist a call works on (the host's current one unless a test sets another).
    void set_tdb_netlist_for_call(TDB_NETLIST *netlist) { m_netlist_override = netlist; }

    // ---- stored clock delays
    void erase_previous_retiming_aware_timing_prediction_solution();
    void delete_constraint_graph();
    void remove_retiming_aware_timing_prediction_clock_delays(bool use_previous, bool other_solution);
    bool reuse_previous_retiming_aware_timing_prediction_clock_delays(int delay_corner, bool short_path,
                                                                     bool report_fmax);
    void import_additional_dont_touches(const std::vector<int> &tdb_node_ids);
    bool is_racad_prediction_usable() const;
    int32_t get_edge_value(const TDB_EDGE *edge) const;
    const std::unordered_map<const TDB_EDGE *, int32_t> &get_applied_clock_skews() const
    {
        return m_applied_clock_skews;
    }
    const std::unordered_map<const TDB_EDGE *, int32_t> &get_prev_clock_skews() const { return m_prev_clock_skews; }
    const std::unordered_map<const TDB_EDGE *, int32_t> &get_prev_unbalanced_clock_skews() const
    {
        return m_prev_unbalanced_clock_skews;
    }
    bool is_adjusted_skew_applied() const { return m_adjusted_skew_is_applied; }

    // ---- results of the last call
    const RTM_SLACK_VEC &get_wc_slack_per_super_ct() const { return m_wc_slack_per_super_ct; }
    const RTM_SLACK_VEC &get_final_targets() const { return m_final_targets; }
    void get_original_wc_slacks(std::vector<int32_t> &out) const;
    void get_predicted_wc_slacks(std::vector<int32_t> &out) const;
    // The (launch, capture) clock ids of the clock transfers of every super clock transfer of the
    // last call (transfers that meet on a movable register are one super clock transfer).
    void get_super_ct_clocks(std::vector<std::vector<std::pair<int, int>>> &out) const;

    // ---- queries
    bool is_clock_pair_super_ct_disabled(int src_clock, int dst_clock) const;
    bool is_super_ct_skipped(int16_t super_ct, bool keep_above_target) const;
    bool is_tdb_edge_skipped(const TDB_EDGE *edge, bool keep_above_target) const;
    bool is_tdb_node_super_ct_skipped(uint32_t node_id) const;
    bool is_skippable_tdb_node(uint32_t node_id) const;
    // Combinational nodes enclosed by restricted registers, left out of the constraint graph.
    const std::unordered_set<uint32_t> &get_skippable_comb_tdb_nodes() const { return m_skippable_comb_tdb_nodes; }
    // Clock-to-register data arcs of held LUTRAM buried registers, left out of the graph.
    const std::unordered_set<uint32_t> &get_skipped_lutram_tdb_edges() const { return m_skipped_lutram_tdb_edges; }
    // The prediction's skip analysis skips the edge (as of the last regeneration of the
    // restriction data): the retimer does not look through it, and the graph leaves it out.
    bool is_tdb_edge_skipped_by_skip_analysis(const TDB_EDGE *edge) const;
    // How many edges of the netlist the skip analysis skips.
    size_t get_num_skip_analysis_skipped_edges() const;
    bool get_racad_dont_touch_type(uint32_t node_id, RACAD_DONT_TOUCH_TYPES *reason) const;
    // 0 forward only, 1 backward only, 2 don't touch, -1 none.
    int get_implied_restriction(uint32_t node_id) const;
    bool is_dont_touch_source_keeper(const TDB_NODE *keeper) const;
    bool check_tdb_node(uint32_t node_id) const;
    bool is_in_vlat_register(uint32_t node_id) const;
    bool is_out_vlat_register(uint32_t node_id) const;
    // Implied restrictions (rtm_racad_restrictions.cpp): kind 0 / kind 1 only.
    bool is_implied_forward_only(uint32_t node_id) const;
    bool is_implied_backward_only(uint32_t node_id) const;
    // A register entering or leaving a variable-latency region with limit 0.
    bool is_zero_limit_vlat_register(uint32_t node_id) const;
    // Registers with a minimum requirement next to don't-touch registers, found downstream and
    // upstream of them (don't touch unless RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS).
    const std::unordered_set<uint32_t> &get_downstream_min_regs() const { return m_downstream_min_reg_from_dont_touch; }
    const std::unordered_set<uint32_t> &get_upstream_min_regs() const { return m_upstream_min_reg_from_dont_touch; }
    // With RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS the kind such a register takes in the
    // constraint graph (1 backward only downstream, 0 forward only upstream, 2 both), else -1.
    int get_min_reg_restriction(uint32_t node_id) const;
    const std::unordered_map<uint32_t, int32_t> &get_in_vlat_registers() const { return m_in_vlat_registers; }
    const std::unordered_map<uint32_t, int32_t> &get_out_vlat_registers() const { return m_out_vlat_registers; }
    const RACAD_DSP_COMPRESSOR &get_dsp_compressor() const { return m_dsp_compressor; }
    // Keepers held in router calls (failing hold in the first router call).
    const std::unordered_set<uint32_t> &get_extra_dont_touch_regs_for_router_only() const
    {
        return m_extra_dont_touch_regs_for_router_only;
    }
    // Registers whose power-up value matters (found when the family restricts them).
    const std::unordered_set<uint32_t> &get_power_up_care_registers() const { return m_power_up_care_registers; }
    // A depopulated routing-slot register that its atom does not lock (mark 0).
    bool is_simple_depop_hipi(uint32_t node_id) const;
    // Starts the process-wide call counters anew (a new compile): the next call is a placer call
    // and the next router option load the first router call.
    static void reset_call_counters();
    float short_path_attenuated_skew(int32_t skew) const;
    RTM_SLACK_VEC compute_min_target_slacks(const RTM_SLACK_VEC &w) const;
    static std::string racad_slack_text(const RTM_SLACK &s);

    bool is_unit_test_mode() const { return m_unit_test_mode; }
    bool is_post_fit_mode() const { return m_is_post_fit_mode; }
    bool dont_model_short_paths() const { return m_dont_model_sp; }
    float get_clock_skew_scaling_factor() const { return m_clock_adjusted_skews_scaling_factor; }
    int32_t get_abs_epsilon() const { return m_abs_epsilon; }
    const TDB_NETLIST *get_tdb_netlist() const { return m_tdb_netlist; }
    const TDB_CORNER *get_timing_corner() const { return m_corner; }
    const RTM_RACAD_TIMING_ANALYSIS &get_timing_analysis() const { return *m_racad_timing_analysis; }
    const RTM_TDB_CG_ADAPTER *get_constraint_graph() const { return m_tdb_cg_adapter.get(); }
    // The failure of the last call's timing analysis, empty when it ran.
    const std::string &get_last_error() const { return m_last_error; }
    const RACAD_MCF_STAGE &get_last_mcf_stage() const { return m_mcf_stage; }
    bool mcf_slack_allocation_ran() const { return m_mcf_slack_allocation_ran; }
    // Router calls in min-cost-flow mode refine their solution by min-cost flow.
    bool is_mcf_mode_call() const;
    // Keeps, as the predicted slacks, the worst slack per super clock transfer that the host's
    // analysis reaches with the call's skews applied (off by default; load_options resets it).
    void set_store_wc_slacks(bool on) { m_store_wc_slacks = on; }
    // The edges that capped the clock skews in the last call (0 when it capped none).
    size_t get_skew_bound_edges_added() const { return m_skew_bound_edges_added; }
    // The JSON snapshot of the call's input (RTM_RACAD_DUMP_ITERATON_SNAPSHOT, or forced): true
    // when a file was written.
    bool dump_json_snapshot(bool force);
    // Slack balancing runs in this call (its option and the placer/router stage options).
    bool run_balancing_in_this_call() const;

    // ---- clock skews
    int32_t adjust_clock_skews_based_on_solution(const RTM_RETIMING_SOLUTION &solution, const RTM_SLACK_VEC &targets);
    int32_t apply_clock_skew_to_node(const TDB_NODE *node, int32_t skew,
                                     std::unordered_map<const TDB_EDGE *, int32_t> &map);
    void add_clock_edge_delay(TDB_EDGE *edge, int32_t delay);
    void restore_original_clock_skew(bool use_previous, bool other_solution);
    // The ratio of a delay corner of re-application (0 slow, 1 fast, 2 slow-cold).
    float get_delay_corner_scaling_ratio(int delay_corner) const;
    // A stored clock delay as the last re-application scaled it (its corner, and short paths).
    int32_t reapplied_clock_delay(int32_t v) const;
    // Short-path re-applications attenuate piecewise linearly rather than by one factor.
    bool short_path_attenuation_applies() const;

    // ---- slack balancing (rtm_racad_balance.cpp)
    // Moves the clocks of the movable keepers until the worst slacks into and out of each are
    // balanced (within the convergence threshold or the move limits); the iterations run. With
    // use_prev it balances the previous call's delays again (an Fmax report).
    int32_t adjust_clock_skews_to_balance_slacks(const RTM_SLACK_VEC &targets, bool use_prev);
    // The skew a map says a timing node's clock has (its first clock edge; 0 without).
    int32_t get_applied_clock_skew(const TDB_NODE *node,
                                   const std::unordered_map<const TDB_EDGE *, int32_t> &map) const;
    int32_t get_applied_clock_skew(const TDB_NODE *node) const
    {
        return get_applied_clock_skew(node, m_applied_clock_skews);
    }
    // The worst slack over a node's timed data fan-in (fanin) or fan-out edges (MAX_SLACK when
    // none) and its clock transfer (the transfer count when none).
    uint16_t get_worst_slack_ratio_ct(RTM_SLACK &out, const TDB_NODE *node, bool fanin) const;
    // The short-path bound of a keeper's move on one side (out, 0 when there is none); false when
    // it has none.
    bool get_short_path_balance_limit(int32_t &out, const TDB_NODE *node, bool fanin) const;
    // The iterations the last slack balancing ran (0 when no call balanced yet).
    int32_t get_last_balancing_iterations() const { return m_last_balancing_iterations; }

    // ---- debug reports and dumps (rtm_racad_dumps.cpp)
    // The distribution of the per-edge worst slacks in the debug log, under
    // RTM_RACAD_DUMP_SLACK_HISTORGRAM.
    void print_slack_histogram(const char *name) const;
    void dump_clock_skews(const std::string &file_name) const;
    void dump_dont_touch_tdb_nodes() const;
    bool dump_tdb_netlist() const;
    void write_tdb_netlist_if_enabled();

private:
    bool process_tdb_netlist_for_racad_restrictions();
    void reset_restriction_data();
    // Depopulated routing-slot registers: locked by their atom's metadata (don't touch) or simple.
    void identify_depop_hipi_tdb_nodes();
    void identify_dont_touch_keepers();
    void identify_synchronizer_dont_touch_registers(const RACAD_ENGINE_OBJECTS &o);
    // Stores the reason unless the node has one already; true when it stored.
    bool mark_racad_dont_touch(uint32_t node_id, RACAD_DONT_TOUCH_TYPES reason);
    void identify_registers_with_initial_condition();
    void identify_registers_with_hold_violations();
    void identify_non_depop_registers_as_dont_touch();
    // Rules of rtm_racad_restrictions.cpp.
    bool is_restricted_for_search(uint32_t node_id) const;
    void identify_racad_implied_restrictions();
    void identify_synchronizer_implied_restrictions();
    // Rules on the prediction's dual graph and don't-touch manager (rtm_racad_dual_graph.cpp),
    // made for one regeneration by build_dual_graph_and_scc.
    std::unique_ptr<RACAD_ENGINE_OBJECTS> prepare_dual_graph_building_from_tdb_netlist();
    void identify_general_dont_touch_keepers(const RACAD_ENGINE_OBJECTS &o);
    void build_dual_graph_and_scc(RACAD_ENGINE_OBJECTS &o);
    bool is_found_min_register(uint32_t node_id) const;
    void identify_min_registers_next_to_dont_touch_registers(const RACAD_ENGINE_OBJECTS &o);
    void mark_min_registers_from_dont_touch(const RACAD_ENGINE_OBJECTS &o, int32_t rdg_node, int depth, int direction,
                                            std::unordered_set<int32_t> &visited);
    void identify_vlat_registers(const RACAD_ENGINE_OBJECTS &o);
    void racad_vlat(const RACAD_ENGINE_OBJECTS &o, int32_t rdg_node, bool entering);
    int32_t compute_vlat_restriction(const RACAD_ENGINE_OBJECTS &o, uint32_t node_id, bool entering) const;
    bool has_user_dont_touch_reason(const RACAD_ENGINE_OBJECTS &o, uint32_t node_id) const;
    void identify_user_implied_restrictions(const RACAD_ENGINE_OBJECTS &o);
    void identify_registers_in_loops(const RACAD_ENGINE_OBJECTS &o);
    // Rules on the logic between registers (rtm_racad_rule_groups.cpp).
    RACAD_BOUNDED_GROUP_VIEW bounded_group_view(const RACAD_ENGINE_OBJECTS &o) const;
    void identify_partition_restrictions(const RACAD_ENGINE_OBJECTS &o);
    void identify_skippable_nodes(const RACAD_ENGINE_OBJECTS &o);
    // Restricted for the searches, the router-only holds apart: they come and go between router
    // calls while a kept graph keeps the nodes it left out.
    bool is_restricted_across_calls(uint32_t node_id) const;
    // No target better than the worst slack of the paths that the skippable nodes take out of the
    // graph (they lie between restricted registers: no skew changes them).
    void cap_targets_at_skipped_paths(RTM_SLACK_VEC &targets) const;
    std::string node_name(uint32_t node_id) const;
    void find_dsp_nodes_and_edges();
    void add_first_level_dsp_regs_as_dt();
    bool has_hold_failing_fanin_from_non_hipi(const TDB_NODE *node, int depth) const;
    bool drives_simple_depop_hipi(const TDB_NODE *node) const;
    // The smallest stored hold slack of a keeper's data fan-in edges (fanin) or of its fan-out
    // edges; STA_MAX_SLACK when none is timed.
    int32_t get_min_edge_hold_slack(const TDB_NODE *node, bool fanin) const;
    void count_movable_registers();
    void compute_wc_slack_per_super_ct();
    // Builds the constraint graph anew (regenerate, none kept, or one kept with the other
    // short-path modelling), or refreshes the kept one (turned back first when flip_back), then
    // softens its hold constraints. True when it built anew.
    bool make_adapter(bool regenerate, bool flip_back);
    // The solving stage of a call: makes or refreshes the graph, takes the router-only holds in or
    // out of a kept graph, searches the targets and writes the skews (targets out).
    void run_continuous_retiming(bool regenerate_graph, bool add_router_dont_touch_edges,
                                 bool remove_router_dont_touch_edges, RTM_SLACK_VEC &targets);
    // The restriction data anew: every rule of a call, in order, before the hold rule; the
    // engine objects stay for the skippable-node rule, which needs the movable-register counts.
    std::unique_ptr<RACAD_ENGINE_OBJECTS> identify_restrictions();
    // The skip analysis's decision for every edge of the netlist, kept past the engine objects.
    void record_skip_analysis_decisions(const RACAD_ENGINE_OBJECTS &o);
    bool run_target_search(RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution);
    // The per-transfer results held together (solved jointly when the merged solution does not
    // hold, or always with joint: the all-transfer search's solution of the final targets); false,
    // with every target back at its worst slack and no solution, when they cannot be.
    bool hold_targets_together(const RTM_TDB_PER_SCT_RESULT &r, const RTM_SLACK_VEC &min_targets,
                               RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution, bool joint);
    // Whether a solution meets every constraint of the enabled transfers at their targets.
    bool merged_solution_holds(const RTM_SLACK_VEC &targets, const RTM_RETIMING_SOLUTION &solution) const;
    // One solution for every enabled transfer at once: each negative cycle of a joint run lowers the
    // target of the transfer it limits to where the cycle closes (not below its minimum); false
    // when the targets cannot be made to hold together.
    bool solve_targets_together(RTM_SLACK_VEC &targets, const RTM_SLACK_VEC &min_targets,
                                RTM_RETIMING_SOLUTION &solution);
    // ---- continuous retiming (rtm_racad_continuous.cpp)
    // Caps every keeper's skew at RTM_RACAD_SKEW_CAP (bounding edges to the host node); the edges added.
    size_t bound_clock_skews();
    // Prints the worst slack per super clock transfer that the applied skews achieve (and keeps it
    // when storing is on).
    void report_final_achieved_slacks(const RTM_SLACK_VEC &targets);
    nlohmann::ordered_json timing_analysis_to_json() const;
    // The flip solve (rtm_racad_flip_solve.cpp): centres the search's solution between it and the
    // solution of the transposed graph at the final targets; false (solution unchanged) when the
    // transposed graph has no solution. The graph stays transposed.
    bool run_flip_solve(const RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution);
    bool flip_solve_runs_in_this_call() const;
    // A router call whose min-cost-flow stage runs (the slack allocation of the first router call,
    // or the solver in every router call): its targets come from the all-transfer search and it
    // has no flip solve.
    bool is_mcf_router_call() const;
    // The per-transfer binary search of the targets from the given lower bounds, with the call's
    // epsilon and the search options.
    // With stats, the search records itself there.
    RTM_TDB_PER_SCT_RESULT search_targets_from(const RTM_SLACK_VEC &low, RTM_BF_SOLVER_CALL_STATS *stats = nullptr,
                                               const RTM_SLACK_VEC *high = nullptr);
    // Records the call's laps up to and including name (none outside a call).
    void lap(const char *name);
    // ---- min-cost-flow stage of continuous retiming (rtm_racad_mcf.cpp)
    bool refine_solution_using_min_cost_flow(const RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution);
    void run_continuous_retiming_using_min_cost_flow(RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION solution);
    bool run_mcf_racad_adjustment(RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution);
    // The multi-transfer search of every enabled transfer at once between low (in; out: the final
    // targets) and high; the solution over every graph node.
    bool compute_all_sct_solution(RTM_SLACK_VEC &low, const RTM_SLACK_VEC &high, RTM_RETIMING_SOLUTION &solution);
    bool run_all_sct_solver(const RTM_SLACK_VEC &min_targets, RTM_SLACK_VEC &final_targets,
                            RTM_RETIMING_SOLUTION &solution);
    int tighten_critical_edge_weights(const RTM_SLACK_VEC &targets);
    // Refreshes the timing (per edge too when asked) and returns the achieved worst slack per
    // super clock transfer; the original ones stay.
    RTM_SLACK_VEC refresh_achieved_slacks(bool per_edge);
    void check_node_query(uint32_t node_id) const;
    TDB_NETLIST *current_netlist() const;

    bool m_is_post_fit_mode;
    bool m_tdc_is_refreshed = true;
    CMP_FACADE *m_facade;
    TDB_NETLIST *m_tdb_netlist = nullptr;
    TDB_NETLIST *m_netlist_override = nullptr;
    const TDB_CORNER *m_corner = nullptr;
    std::unique_ptr<RTM_RACAD_TIMING_ANALYSIS> m_racad_timing_analysis;
    RTM_SLACK_VEC m_wc_slack_per_super_ct;
    RTM_SLACK_VEC m_final_targets;
    std::unordered_map<const TDB_EDGE *, int32_t> m_applied_clock_skews;
    std::unordered_map<const TDB_EDGE *, int32_t> m_prev_clock_skews;
    std::unordered_map<const TDB_EDGE *, int32_t> m_prev_unbalanced_clock_skews;
    bool m_has_prev_solution = false;
    int32_t m_max_abs_adjusted_skew = 0;
    bool m_adjusted_skew_is_applied = false;
    std::unique_ptr<RTM_TDB_CG_ADAPTER> m_tdb_cg_adapter;
    std::vector<int32_t> m_super_ct_movable_regs_count;
    std::vector<uint8_t> m_is_tdb_node_dont_touch;
    std::unordered_map<uint32_t, RACAD_DONT_TOUCH_TYPES> m_dont_touch_tdb_node_reasons;
    std::unordered_map<uint32_t, int> m_implied_restrictions_tdb_nodes;
    std::unordered_set<uint32_t> m_downstream_min_reg_from_dont_touch;
    std::unordered_set<uint32_t> m_upstream_min_reg_from_dont_touch;
    std::unordered_map<uint32_t, int32_t> m_in_vlat_registers;
    std::unordered_map<uint32_t, int32_t> m_out_vlat_registers;
    std::unordered_set<uint32_t> m_power_up_care_registers;
    // Depopulated routing-slot registers: 1 locked by the atom, 0 simple.
    std::unordered_map<uint32_t, uint8_t> m_depop_hipi_tdb_nodes;
    std::unordered_set<uint32_t> m_extra_dont_touch_regs_for_router_only;
    std::vector<int32_t> m_edge_hold_slacks; // while the hold rule runs
    bool m_optimize_hold_timing = false;
    std::unordered_set<uint32_t> m_skippable_comb_tdb_nodes;
    RACAD_DSP_COMPRESSOR m_dsp_compressor;
    std::unordered_set<uint32_t> m_skipped_lutram_tdb_edges;
    // One byte per host edge id: 1 when the skip analysis of the last regeneration skips it.
    std::vector<uint8_t> m_skip_analysis_skipped_edges;
    // Per strongly connected component of the dual graph, its loop registers (while the loop rule runs).
    std::vector<std::vector<uint32_t>> m_scc_loops;
    int32_t m_reapply_clock_skews_at_delay_corner = 3;
    bool m_reapply_clock_skews_in_short_path = false;
    float m_min_timing_analysis_scaling_factor = 0.85f;
    float m_clock_adjusted_skews_scaling_factor = 0.75f;
    float m_short_path_weight_relaxation_scaling_factor = 2.0f;
    int32_t m_short_path_adj_delta = 0;
    bool m_constrain_keepers_with_hold_failures = true;
    bool m_dont_model_sp = false;
    bool m_run_slack_balancing = false;
    int32_t m_abs_epsilon = 200;
    int32_t m_relax_hipi_short_path_weight = 0;
    std::unordered_set<uint32_t> m_additional_dont_touch_tdb_nodes;
    std::vector<int32_t> m_input_wc_slacks;
    std::vector<int32_t> m_predicted_wc_slacks;
    bool m_is_bsyn_or_slack_map_mode = false;
    bool m_unit_test_mode;
    std::string m_last_error;
    bool m_mcf_slack_allocation_ran = false;
    RACAD_MCF_STAGE m_mcf_stage;
    bool m_store_wc_slacks = false;
    size_t m_skew_bound_edges_added = 0;
    int32_t m_last_balancing_iterations = 0;
    // The statistics record of the call in progress (rtm_stats.h); null between calls.
    RTM_RACAD_CALL_STATS *m_call_stats = nullptr;
};
