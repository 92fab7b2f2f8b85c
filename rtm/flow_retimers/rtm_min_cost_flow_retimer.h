// Min-cost-flow retimer: improves the retiming solution that the Bellman-Ford search left for an
// iteration of the outer retiming loop by solving the dual of the retiming problem as a minimum-cost
// flow, over one super clock transfer, one partition of one, or the whole graph.
//
// Every difference constraint r(dst) - r(src) <= w of the constraint graph becomes an arc src -> dst
// whose cost is the weight seen through the current solution and whose capacity is the price of one
// unit of violation (the largest int64 for a hard constraint). The potential of a network node is
// the change the solve adds to its dual-graph node's retiming value. Register moves, register area,
// architectural relaxation and, in the early retimer before placement, wanted register positions
// are priced by further arcs. One of the engine's own solvers (rtm/lemon) solves the network; the
// potentials, normalised to the host node, are added into the current solution.
//
// A retimer lives for one solve: the flow-retimer orchestration builds one per unit of work and
// calls retime(). Only the small-cost network-simplex solver outlives it, kept by the flow state
// for the next iteration. The work is spread over these files:
//   rtm_min_cost_flow_retimer.cpp    construction, the driver retime(), keeping or discarding the
//                                    Bellman-Ford solution
//   rtm_min_cost_flow_network.cpp    network nodes, constraint arcs, problem assembly and the
//                                    register-move and incentive arcs
//   rtm_min_cost_flow_costs.cpp      violation costs, cost accounting, statistics and reports
//   rtm_min_cost_flow_solve.cpp      solver runs, result handling, loading, dump, optimality checks
//   rtm_lut_depth.cpp                LUT-depth minimisation of the early retimer
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/flat_set.hpp>

#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_hash_lite_sys.h"
#include "core/rtm_slack.h"
#include "graphs/rtm_dual_graph.h"
#include "solver/rtm_retiming_solution.h"

class RBF_EDGE;
class RTM_CONSTRAINT_GRAPH;
class RTM_DOMAIN_MGR;
class RTM_FLOW_NETWORK;
class RTM_FLOW_STATE;
class RTM_HIPI_SLOT_MGR;
class RTM_RETIMING_REGIONS;
namespace rtm_lemon {
class INCREMENTAL_NETWORK_SIMPLEX;
}

// The min-cost-flow solver (the value of RTM_FLOW_RETIMER_SOLVER).
enum class MCF_SOLVER : int {
    COST_SCALING = 0,
    NETWORK_SIMPLEX = 1,
    NUM_SOLVERS = 2,
};

// One retiming value.
using RTM_RETIME_VAL = int32_t;

// LUT-depth constraints kept for one dual-graph node E: pairs (terminal node H, depth excess x),
// ordered by H and then x, each pair at most once.
class RTM_LUT_DEPTH_CONSTRAINTS : public boost::container::flat_set<std::pair<int32_t, int32_t>>
{
};

// Histogram of non-negative values in bins of equal width; the last bin takes every larger value.
class RTM_FLOW_HISTOGRAM
{
public:
    RTM_FLOW_HISTOGRAM(int32_t bin_width = 25, int32_t last_bin = 99);
    // Empties every bin.
    void reset();
    void add(int64_t value);
    // "bin_start:count=" and " start:count" for every bin up to the highest used one ("ovf" for
    // the last bin).
    std::string to_string() const;
    const std::vector<int32_t> &counts() const { return m_count; }

    std::vector<int32_t> m_count;
    int32_t m_bin_width;
    int32_t m_last_bin;
};

// A collected LUT-depth constraint: at least one register between terminal H and end node E,
// whose chain is x delay units deeper than the target.
struct RTM_LUT_CONSTRAINT
{
    int32_t end_node;
    int32_t terminal;
    int32_t excess;
};

// The statistics compute_costs tallies over the constraint edges of a scope. Counts add; costs are
// saturating sums of non-negative prices, so the tallies of blocks of edges join to the walk's in
// any order.
struct RTM_FLOW_CONSTRAINT_TALLY
{
    int64_t m_arch_violations = 0, m_arch_cost_total = 0;
    int64_t m_relaxed_setup_violations = 0, m_relaxed_setup_cost_total = 0;
    int64_t m_num_relaxed_setup_constraints = 0, m_num_strict_setup_constraints = 0;
    int64_t m_hold_violations = 0, m_hold_cost_total = 0;
    int64_t m_all_hold_violations = 0, m_all_hold_cost_total = 0;
    int64_t m_num_hold_constraints = 0;
    int64_t m_non_hold_relaxed_violations = 0;
    int64_t m_unrelaxed_violations = 0;
    int64_t m_strict_setup_violations = 0, m_strict_setup_cost_total = 0;
    int64_t m_num_constraints = 0;
    RTM_FLOW_HISTOGRAM m_all_hold_histogram;
    RTM_FLOW_HISTOGRAM m_violated_hold_histogram;
    // The largest |retimed weight| of the edges in the flow among those tallied.
    int64_t m_tallied_max_abs_r = 0;

    void join(const RTM_FLOW_CONSTRAINT_TALLY &o);
};

// The min-cost-flow retimer of one scope. The statistics of its last compute_costs are the tally it
// derives from and the fields under "Statistics of the last compute_costs".
class RTM_MIN_COST_FLOW_RETIMER : public RTM_FLOW_CONSTRAINT_TALLY
{
public:
    // Arguments in the order the flow passes them. creator is stored and never read (the flow's
    // domain manager). super_ct is the super clock transfer, the partition id (per component) or
    // RBF_EDGE::ALL_CLOCK_TRANSFERS for the whole graph. constraint_mutex may be null. regions
    // holds the partitions of the per-component mode (may be null otherwise).
    RTM_MIN_COST_FLOW_RETIMER(RTM_RETIMING_SOLUTION &current_solution,
                              const RTM_RETIMING_SOLUTION &cumulative_solution, const RTM_SLACK_VEC &target_slacks,
                              const ZTL_BOOL_VECTOR &costed_setup_super_cts,
                              const RTM_CONSTRAINT_GRAPH &constraint_graph, const RTM_DOMAIN_MGR *creator,
                              bool minimize_register_area, bool minimize_hold_cost, bool minimize_setup_cost,
                              int32_t super_ct, uint64_t *solver_time_counter, RTM_FLOW_STATE &flow_state,
                              bool use_cost_scaling, bool use_small_costs, bool per_connected_component,
                              int32_t iteration, bool early_without_timing_analysis, std::mutex *constraint_mutex,
                              const RTM_RETIMING_REGIONS *regions = nullptr);
    virtual ~RTM_MIN_COST_FLOW_RETIMER();
    RTM_MIN_COST_FLOW_RETIMER(const RTM_MIN_COST_FLOW_RETIMER &) = delete;
    RTM_MIN_COST_FLOW_RETIMER &operator=(const RTM_MIN_COST_FLOW_RETIMER &) = delete;

    // ---- the driver (rtm_min_cost_flow_retimer.cpp)

    // Builds, solves and applies the flow over the scope. True when the increment was added to the
    // current solution, and also when a solver gave up (then aborted() holds and the current
    // solution is what it was before the solve). False only when the early retimer's LUT-chain
    // minimisation fails.
    bool retime();
    bool aborted() const { return m_abort; }
    int32_t get_num_pivots() const { return m_num_pivots; }
    // Moves the fresh small-cost solver out (null when the retimer holds none).
    std::unique_ptr<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX> release_incremental_solver();
    // The keep-or-discard decision: saved receives a copy of the current solution; true when the
    // Bellman-Ford solution was discarded (the current solution is then all zero).
    bool should_discard_bf_solution(RTM_RETIMING_SOLUTION &saved);

    // ---- violation costs (rtm_min_cost_flow_costs.cpp)

    static constexpr int64_t get_arc_capacity_for_unrelaxed_constraint() { return INT64_MAX; }
    // use_cumulative false: w + r(src) - r(dst) over the current solution; true: w + r(dst) -
    // r(src) over the cumulative solution.
    int32_t get_retimed_weight(const RBF_EDGE &edge, bool use_cumulative = false) const;
    bool is_relaxed_setup_constraint(const RBF_EDGE &edge) const;
    bool include_in_flow(const RBF_EDGE &edge) const;
    int32_t get_architectural_relaxation(const RBF_EDGE &edge) const;
    int64_t get_arc_capacity(const RBF_EDGE &edge) const;
    // Setup cost of slack ratio e against target ratio t: scale c, exponent p. Where the falling
    // fraction f (1 at the target, 0 a span above it) lies below zero_below, the cost is 0 without
    // taking the power (pass setup_cost_zero_bound(p, c); -1 takes the power always).
    static int32_t compute_setup_cost(double e, double t, int32_t p, int32_t c, double zero_below = -1.0);
    // A fraction below which c * f^p rounds to 0 however pow and the product round (a millionth
    // under the root of 0.5 / c); -1 when the exponent is below 3 or the scale not positive.
    static double setup_cost_zero_bound(int32_t p, int32_t c);
    // The slack ratio above which the setup cost for target x rounds to 0.
    static double slack_ratio_to_threshold(double x, int32_t p, int32_t c);
    // True when no unrelaxed constraint of the scope is violated by the current solution.
    bool check_unrelaxed_constraints();

    // ---- cost accounting and reports (rtm_min_cost_flow_costs.cpp)

    void compute_costs();
    // compute_costs, the violation report under label, the constraint counts, then the small-cost
    // decision.
    void report_costs(const char *label);
    void print_violations_and_costs(const char *label) const;
    void print_constraint_counts() const;
    int64_t get_hold_violation_total() const { return m_hold_violations; }
    int64_t get_total_cost() const { return m_total_cost; }
    bool use_small_costs() const { return m_use_small_costs; }
    // {max |r|, mean |r|} of cumulative plus current over the scope (mean over all nodes).
    std::pair<int32_t, double> get_total_solution_statistics() const;
    // Whether register moves are priced against the cumulative solution (the |r| limits).
    bool minimize_cumulative_moves() const;
    bool moves_priced_cumulatively() const { return m_moves_priced_cumulatively; }
    std::string solution_histogram_string(const RTM_RETIMING_SOLUTION &solution) const;

    // ---- the scope

    // The scope's node list (null: every dual-graph node id in order).
    const std::vector<int32_t> *scope_node_list() const { return m_scope_nodes; }
    size_t scope_num_nodes() const;
    template <class F>
    void for_each_scope_node(F &&f) const
    {
        if (m_scope_nodes == nullptr) {
            const uint32_t n = m_dual_graph.get_num_nodes();
            for (uint32_t i = 0; i < n; ++i)
                f(static_cast<RDG_NODE_ID>(i));
        } else {
            for (int32_t id : *m_scope_nodes)
                f(static_cast<RDG_NODE_ID>(id));
        }
    }
    // Calls f(edge) for every constraint edge of the scope, in the order of the scope's iterator.
    void for_each_scope_constraint_edge(const std::function<void(const RBF_EDGE &)> &f) const;
    // The same edges in edge-id order, for walks whose outcome does not depend on the order (counts
    // and sums): the edge store is read in memory order, not node list by node list.
    void for_each_scope_constraint_edge_by_id(const std::function<void(const RBF_EDGE &)> &f) const;
    // For a walk in edge-id order: whether the scope allows it (the whole graph or a super clock
    // transfer), the marks of the scope's source nodes (empty for the whole graph), and whether
    // an edge belongs to the scope under those marks.
    bool scope_walks_by_id() const { return scope_is_all_nodes() || !m_per_connected_component; }
    // Whether the scope's constraint edges may be priced on the scheduler's threads: the scope is
    // walked by id (not a region's) and no edge's pricing writes debug lines (verbosity above 2)
    // or checks a setup cost against its power.
    bool prices_on_threads() const { return scope_walks_by_id() && m_verbosity <= 2 && !m_check_setup_cost_zero_bound; }
    // The blocks a task prices there: edge ids of the whole graph, or a transfer's source nodes.
    static constexpr uint32_t PRICED_EDGE_ID_BLOCK = 16384;
    static constexpr uint32_t PRICED_NODE_BLOCK = 512;
    std::vector<uint8_t> scope_source_marks() const;
    bool in_scope_by_id(const RBF_EDGE &e, const std::vector<uint8_t> &listed) const;
    // Calls f(edge) for the edges of ids [begin, end) that belong to the scope under those marks.
    void for_each_scope_constraint_edge_in_ids(uint32_t begin, uint32_t end, const std::vector<uint8_t> &listed,
                                               const std::function<void(const RBF_EDGE &)> &f) const;
    // A constraint edge of the scope with its flow capacity read ahead: 0 when the edge stays out
    // of the flow (include_in_flow false), else get_arc_capacity.
    struct PRICED_EDGE
    {
        const RBF_EDGE *edge;
        int64_t capacity;
    };
    int64_t flow_capacity(const RBF_EDGE &edge) const { return include_in_flow(edge) ? get_arc_capacity(edge) : 0; }
    // The scope's constraint edges in the order of its iterator with their capacities, gathered
    // block by block (of source nodes, or of edge ids for the whole graph) on the scheduler's
    // threads. False, with out empty, where the walk must price every edge itself (see
    // prices_on_threads).
    bool price_scope_constraint_edges(std::vector<PRICED_EDGE> &out) const;
    // Calls f(edge, capacity) for every constraint edge of the scope in the order of its iterator;
    // capacity points to the edge's flow_capacity read ahead, or is null where the edges could not
    // be priced ahead (see price_scope_constraint_edges).
    void for_each_scope_constraint_edge_priced(const std::function<void(const RBF_EDGE &, const int64_t *)> &f) const;
    // Calls f(edge) for every dual-graph edge of the scope.
    void for_each_scope_rdg_edge(const std::function<void(const RDG_EDGE &)> &f) const;
    bool scope_is_all_nodes() const;
    // Whether a dual-graph node belongs to the solved scope (always for the whole graph).
    bool is_node_relevant(RDG_NODE_ID node) const;

    // ---- network building (rtm_min_cost_flow_network.cpp)

    // existing_nodes: the problem is a kept solver that already has the scope's nodes.
    void add_network_nodes(RTM_FLOW_NETWORK &problem, bool existing_nodes = false);
    int32_t get_network_node_id_of_dual_node_id(RDG_NODE_ID dual_node_id) const;
    RDG_NODE_ID get_dual_node_id_of_network_node_id(int32_t network_id) const;
    // capacity: the edge's flow_capacity when read ahead, else null (the edge is priced here).
    bool add_arc_for_constraint(RTM_FLOW_NETWORK &problem, const RBF_EDGE &edge, bool update_mode,
                                const int64_t *capacity = nullptr);
    void init_flow_problem(RTM_FLOW_NETWORK &problem);
    // Register sites whose ceiling is a constraint of another site: the constraint graph keeps one
    // edge for equal constraints, so the sites that share it are found here (constraint id -> the
    // dual-graph edges other than its first one), for their registers to be priced too.
    void collect_shared_area_sites();
    void add_register_move_cost_arcs(RTM_FLOW_NETWORK &problem, bool minimize_cumulative_moves);
    void add_register_move_maximization_arcs(RTM_FLOW_NETWORK &problem, bool forward);
    void add_free_ff_incentive_arcs(RTM_FLOW_NETWORK &problem);
    void add_dsp_iterm_incentive_arcs(RTM_FLOW_NETWORK &problem);
    void add_demux_penalty_arcs(RTM_FLOW_NETWORK &problem);
    void add_carry_chain_incentive_arcs(RTM_FLOW_NETWORK &problem);

    // ---- LUT-depth minimisation (rtm_lut_depth.cpp)

    int32_t calculate_lut_depth(RDG_NODE_ID node, std::vector<std::vector<int32_t>> &terminals,
                                const RTM_RETIMING_SOLUTION &solution, std::vector<char> &visited);
    void collect_lut_minimization_constraints(RTM_FLOW_NETWORK &problem, std::vector<RTM_LUT_CONSTRAINT> &list,
                                              bool add_arcs_now, int32_t phase);
    void add_constraints_from_previous_iteration(RTM_FLOW_NETWORK &problem);
    bool minimize_lut_depth(RTM_FLOW_NETWORK &problem);
    // Capacity of a LUT-depth constraint of depth excess x (0 for x <= 0).
    static int64_t lut_constraint_capacity(int64_t excess);

    // ---- solver runs (rtm_min_cost_flow_solve.cpp)

    bool run_cost_scaling(RTM_FLOW_NETWORK &problem);
    bool run_network_simplex(RTM_FLOW_NETWORK &problem);
    bool run_incremental_cost_scaling(RTM_FLOW_NETWORK &problem, bool continuing);
    bool run_incremental_network_simplex(RTM_FLOW_NETWORK &problem, bool continuing);
    // Runs the solve that fits the problem's kind (used by the LUT-depth phases).
    bool solve(RTM_FLOW_NETWORK &problem, bool continuing);

    // ---- state (see the component notes above for who writes what)

    int32_t m_node_map_max_percent = 10;
    bool m_use_node_map = false;
    ZTL_HASH_LITE<uint32_t, uint32_t> m_rdg_node_id_to_network_id_map;
    std::string m_log_prefix;
    RTM_RETIMING_SOLUTION &m_current_retiming_solution;
    const RTM_RETIMING_SOLUTION &m_cumulative_retiming_solution;
    RTM_RETIMING_SOLUTION m_flow_retiming_solution;
    const RTM_CONSTRAINT_GRAPH &m_constraint_graph;
    const RTM_DUAL_GRAPH &m_dual_graph;
    uint64_t *m_solver_time_counter;
    RTM_FLOW_STATE &m_flow_state;
    RTM_SLACK_VEC m_target_slacks;
    ZTL_BOOL_VECTOR m_costed_setup_super_cts;
    int32_t m_super_ct;
    std::vector<int32_t> m_lut_depth;
    int32_t m_max_lut_depth = -1;
    double m_average_lut_depth = 0.0;

    int32_t m_hipi_architectural_relaxation = 0;
    int32_t m_architectural_cost = 0;
    int32_t m_hold_cost = 0;
    int32_t m_setup_cost = 0;
    int32_t m_setup_cost_exp = 0;
    // The setup costs that round to 0 are found without the power below this fraction (-1: never);
    // with m_check_setup_cost_zero_bound every such cost is computed with the power as well and
    // compared (rtm_setup_cost_zero_bound: on, off or verify).
    double m_setup_cost_zero_below = -1.0;
    bool m_check_setup_cost_zero_bound = false;
    int32_t m_strict_setup_cost = 0;
    int32_t m_nontiming_cost = 0;
    int32_t m_register_move_cost = 0;
    int32_t m_register_area_cost = 0;
    int32_t m_unit_wire_delay = 0;
    int32_t m_verbosity = 0;

    bool m_minimize_architectural_violations = false;
    bool m_minimize_register_area = false;
    bool m_minimize_setup_cost = false;
    bool m_minimize_hold_cost = false;
    bool m_cost_initial_register = false;
    bool m_discard_bellman_ford_retiming = false;
    bool m_cost_failing_unrelaxed_constraints = false;
    bool m_use_cost_scaling = false;
    bool m_minimization_arcs_as_supplies = false;

    // Statistics of the last compute_costs besides the constraint edges' tally.
    int64_t m_num_register_moves = 0, m_register_move_cost_total = 0;
    int64_t m_register_area = 0, m_register_area_cost_total = 0;
    int64_t m_total_cost = 0;
    int64_t m_num_constraint_arcs = 0;
    std::unordered_map<int32_t, std::vector<RDG_EDGE_ID>> m_shared_area_sites;
    bool m_shared_area_sites_collected = false;

    int64_t m_max_abs_r = 0;
    bool m_use_small_costs;
    int32_t m_iteration;
    bool m_previous_iteration_constraints_used = false;
    bool m_early_without_timing_analysis;
    std::mutex *m_constraint_mutex;
    bool m_abort = false;
    bool m_per_connected_component;
    std::unique_ptr<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX> m_solver;
    int32_t m_num_pivots = 0;
    bool m_reuse_solver = false;
    bool m_track_solver_arcs = false;
    // How the last problem built priced register moves: against the cumulative solution (true)
    // or this solve's own moves; a kept solver is continued only under the same pricing.
    bool m_moves_priced_cumulatively = false;
    int32_t m_successful_capacity_increases = 0;
    int32_t m_unsuccessful_capacity_increases = 0;
    int32_t m_successful_capacity_decreases = 0;
    int32_t m_unsuccessful_capacity_decreases = 0;
    // Arcs of a kept solver drained inside its basis by this update (a lowered capacity below the
    // arc's flow, a constraint left out or re-priced while its arc carries flow).
    int32_t m_drained_arcs = 0;
    // Drains that ran past the update's work limit and sent the flow they had not moved over an
    // overflow arc of the kept solver (rtm_flow_continue_undrained on); the update continues.
    int32_t m_undrained_arcs = 0;
    // rtm_flow_continue_undrained: an update whose drains run out of work continues with the
    // arcs they could not drain at their flow (off: it fails, and the retimer solves afresh).
    bool m_continue_undrained = false;
    // Arcs this update appended to the kept solver, by why: a constraint it has never had an arc
    // for, one that comes back after leaving the flow (its old arc stays at capacity 0), one
    // re-priced (its old arc drained to capacity 0 and kept). The solver never drops an arc, so
    // the last two leave dead arcs behind.
    int32_t m_arcs_for_new_constraints = 0;
    int32_t m_arcs_for_returning_constraints = 0;
    int32_t m_arcs_for_repriced_constraints = 0;
    // Arcs of constraints that left the flow in this update (each kept at capacity 0).
    int32_t m_arcs_retired = 0;
    // Set by a continued solve that passed its pivot budget; the driver then solves afresh.
    bool m_continue_over_budget = false;
    // Wall seconds of the update of a kept solver (its drains included), counted with the solve.
    double m_update_seconds = 0;

    // Work counters (differences of the engine's instruction counter; 0 in this engine).
    uint64_t m_pre_min_cost_flow_algorithm_time = 0;
    uint64_t m_run_min_cost_flow_algorithm_time = 0;
    uint64_t m_post_min_cost_flow_algorithm_time = 0;
    uint64_t m_pre_init_flow_problem_time = 0;
    uint64_t m_init_flow_problem_time = 0;
    uint64_t m_solve_min_cost_flow_problem_time = 0;
    uint64_t m_min_cost_flow_problem_failure_handling_time = 0;
    uint64_t m_post_solve_stats_time = 0;
    uint64_t m_retime_at_achievable_slack_time = 0;

private:
    // Whether verbosity-tied debug lines are written (the host's engine debug switch is on).
    static bool debug_on();
    // The early retimer before placement.
    bool is_pre_placement_early() const;
    // Solver-run helpers (rtm_min_cost_flow_solve.cpp).
    void apply_fallback_rule(bool gate, bool reused, int num_pivots, double arcs_per_pivot, int num_nodes,
                             int num_arcs);
    // The incremental network-simplex branch of the driver (small costs, not LUT-chain mode).
    bool run_small_cost_network_simplex(std::unique_ptr<RTM_FLOW_NETWORK> &problem);

    const RTM_DOMAIN_MGR *m_creator;
    const RTM_RETIMING_REGIONS *m_regions;
    const std::vector<int32_t> *m_scope_nodes = nullptr;
};
