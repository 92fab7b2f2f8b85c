// RTM_MIN_COST_FLOW_RETIMER: construction, the scope, the driver retime() and the decision to keep
// or discard the Bellman-Ford solution (see rtm_min_cost_flow_retimer.h).
#include "flow_retimers/rtm_min_cost_flow_retimer.h"

#include <cfloat>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_instruction_counter.h"
#include "core/rtm_mem.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_min_cost_flow_network.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_regions.h"

namespace {

// The figures that retime() and its helpers call times are differences between two readings of
// this counter, so they are instruction counts and not seconds. Only the update of a kept solver
// is also measured with a stopwatch.
uint64_t instruction_count() { return RTM_INSTRUCTION_COUNTER().read(); }

} // namespace

// The order of the tests matters: MSG_D is touched only after msg_initialized() has returned true,
// so the function can be called before the message system is up and then answers false.
bool RTM_MIN_COST_FLOW_RETIMER::debug_on()
{
    return msg_initialized() && MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled();
}

bool RTM_MIN_COST_FLOW_RETIMER::is_pre_placement_early() const { return m_flow_state.is_early_rtm_pre_placement(); }

// The constructor fixes the scope, copies the configuration into members and decides whether a
// kept solver may be continued; no flow work happens here. m_lut_depth gets one entry per dual
// graph node, each starting at -1. Later parts of the body rely on m_flow_state, m_iteration and
// m_use_cost_scaling already being set by the initializer list.
RTM_MIN_COST_FLOW_RETIMER::RTM_MIN_COST_FLOW_RETIMER(
    RTM_RETIMING_SOLUTION &current_solution, const RTM_RETIMING_SOLUTION &cumulative_solution,
    const RTM_SLACK_VEC &target_slacks, const ZTL_BOOL_VECTOR &costed_setup_super_cts,
    const RTM_CONSTRAINT_GRAPH &constraint_graph, const RTM_DOMAIN_MGR *creator, bool minimize_register_area,
    bool minimize_hold_cost, bool minimize_setup_cost, int32_t super_ct, uint64_t *solver_time_counter,
    RTM_FLOW_STATE &flow_state, bool use_cost_scaling, bool use_small_costs, bool per_connected_component,
    int32_t iteration, bool early_without_timing_analysis, std::mutex *constraint_mutex,
    const RTM_RETIMING_REGIONS *regions)
    : m_current_retiming_solution(current_solution), m_cumulative_retiming_solution(cumulative_solution),
      m_flow_retiming_solution(constraint_graph.get_dual_graph()), m_constraint_graph(constraint_graph),
      m_dual_graph(constraint_graph.get_dual_graph()), m_solver_time_counter(solver_time_counter),
      m_flow_state(flow_state), m_target_slacks(target_slacks), m_costed_setup_super_cts(costed_setup_super_cts),
      m_super_ct(super_ct), m_lut_depth(constraint_graph.get_dual_graph().get_num_nodes(), -1),
      m_minimize_register_area(minimize_register_area), m_minimize_setup_cost(minimize_setup_cost),
      m_minimize_hold_cost(minimize_hold_cost), m_use_cost_scaling(use_cost_scaling),
      m_use_small_costs(use_small_costs), m_iteration(iteration),
      m_early_without_timing_analysis(early_without_timing_analysis), m_constraint_mutex(constraint_mutex),
      m_per_connected_component(per_connected_component), m_creator(creator), m_regions(regions)
{
    // The scope's node list.
    if (m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS) {
        // In this mode m_super_ct holds a partition id and not a super clock transfer id, so it
        // must be looked up in m_regions. That is why the regions are required here, and why each
        // later scope function tests m_per_connected_component before it uses the id.
        if (m_per_connected_component) {
            if (m_regions == nullptr)
                RTM_INTERNAL_ERROR("%s", "res != m_pid_to_rdg_nodes.end()");
            m_scope_nodes = &m_regions->get_rdg_nodes_of_partition(m_super_ct);
        } else {
            // The list is borrowed from the constraint graph by address, as it is from the regions
            // in the other branch, so its owner has to outlive this object.
            m_scope_nodes = &m_constraint_graph.get_rdg_nodes_of_super_ct(m_super_ct);
        }
    }

    // 1. Log prefix.
    m_log_prefix = "FLWRTM";
    if (m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS) {
        // With partition 7 belonging to transfer 2 the prefix becomes "FLWRTM[7, 2]"; for transfer
        // 7 without partitions it is "FLWRTM[7]", and for the whole graph it stays "FLWRTM".
        if (m_per_connected_component)
            m_log_prefix += "[" + std::to_string(m_super_ct) + ", " +
                            std::to_string(m_regions ? m_regions->get_sct_of_pid(m_super_ct) : 0) + "]";
        else
            m_log_prefix += "[" + std::to_string(m_super_ct) + "]";
    }

    // 2. Parameters.
    m_hipi_architectural_relaxation = RTM_CFG::RTM_BASE_NUM_REG_PER_NODE - 1;
    m_minimize_architectural_violations = RTM_CFG::RTM_MINIMIZE_ARCHITECTURAL_VIOLATIONS;
    // A minimization that is switched off is expressed as a cost of 0, here and for the register
    // area and architectural costs below, so code that prices with these members needs no separate
    // test of the switch.
    m_register_move_cost = RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES ? RTM_CFG::RTM_FLOW_RETIMER_REGISTER_MOVE_COST : 0;
    m_register_area_cost = minimize_register_area ? RTM_CFG::RTM_FLOW_RETIMER_REGISTER_AREA_COST : 0;
    m_cost_initial_register = RTM_CFG::RTM_FLOW_RETIMER_COST_INITIAL_REGISTERS;
    m_hold_cost = RTM_CFG::RTM_FLOW_RETIMER_HOLD_COST;
    m_architectural_cost =
        RTM_CFG::RTM_MINIMIZE_ARCHITECTURAL_VIOLATIONS ? RTM_CFG::RTM_FLOW_RETIMER_ARCHITECTURAL_COST : 0;
    m_setup_cost = RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST;
    m_setup_cost_exp = RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST_EXP;
    // The setting has three effects: "off" leaves m_setup_cost_zero_below untouched, "verify"
    // computes the bound and also turns on its check, and another value computes the bound without
    // the check. The bound is derived from m_setup_cost_exp and m_setup_cost, so both must be
    // assigned before this point.
    const std::string zero_bound = cfg_get_value("rtm_setup_cost_zero_bound");
    if (zero_bound != "off")
        m_setup_cost_zero_below = setup_cost_zero_bound(m_setup_cost_exp, m_setup_cost);
    m_check_setup_cost_zero_bound = zero_bound == "verify";
    m_strict_setup_cost = RTM_CFG::RTM_FLOW_RETIMER_TIMING_COST;
    m_nontiming_cost = RTM_CFG::RTM_FLOW_RETIMER_NONTIMING_COST;
    m_unit_wire_delay = RTM_CFG::RTM_FLOW_RETIMER_UNIT_WIRE_DELAY;
    m_verbosity = RTM_CFG::RTM_FLOW_RETIMER_VERBOSITY;
    m_discard_bellman_ford_retiming = RTM_CFG::RTM_FLOW_RETIMER_DISCARD_BELLMAN_FORD_RETIMING;
    // The configuration switch alone is not enough: the arcs become supplies only under cost
    // scaling and outside the early pre-placement flow. In other runs the flag is false whatever
    // the configuration says.
    m_minimization_arcs_as_supplies =
        RTM_CFG::RTM_FLOW_RETIMER_MINIMIZATION_ARCS_AS_SUPPLIES && !is_pre_placement_early() && m_use_cost_scaling;

    // 3. Checks.
    RTM_ASSERT(m_hipi_architectural_relaxation >= 0);
    // Together the two checks demand a base register count of at least 1 per node, since the
    // relaxation is that count minus 1, and a strictly positive unit wire delay.
    RTM_ASSERT(m_unit_wire_delay > 0);

    // 4. Parameter table.
    if (m_verbosity > 1) {
        // The pointer refers to the buffer of m_log_prefix, so the prefix must not be changed
        // while the table is printed.
        const char *p = m_log_prefix.c_str();
        rtm_dbg_print("%s: hipi_architectural_relaxation    :    %d", p, m_hipi_architectural_relaxation);
        rtm_dbg_print("%s: minimize_architectural_violations:    %d", p, m_minimize_architectural_violations ? 1 : 0);
        rtm_dbg_print("%s: minimize_register_area           :    %d", p, m_minimize_register_area ? 1 : 0);
        rtm_dbg_print("%s: minimize_hold_cost               :    %d", p, m_minimize_hold_cost ? 1 : 0);
        rtm_dbg_print("%s: minimize_setup_cost              :    %d", p, m_minimize_setup_cost ? 1 : 0);
        rtm_dbg_print("%s: register_move_cost               :    %d", p, m_register_move_cost);
        rtm_dbg_print("%s: register_area_cost               :    %d", p, m_register_area_cost);
        rtm_dbg_print("%s: cost_initial_register            :    %d", p, m_cost_initial_register ? 1 : 0);
        rtm_dbg_print("%s: hold_cost                        :    %d", p, m_hold_cost);
        rtm_dbg_print("%s: architectural_cost               :    %d", p, m_architectural_cost);
        rtm_dbg_print("%s: setup_cost                       :    %d", p, m_setup_cost);
        rtm_dbg_print("%s: setup_cost_exp                   :    %d", p, m_setup_cost_exp);
        rtm_dbg_print("%s: strict_setup_cost                :    %d", p, m_strict_setup_cost);
        rtm_dbg_print("%s: unit_wire_delay                  :    %d", p, m_unit_wire_delay);
    }

    // 5. Solver reuse. A kept solver is continued only when it was built with the arcs of its
    // constraints recorded; one kept without them (the first parallel pass) is rebuilt first.
    const int32_t saved_sct = m_flow_state.m_hardest_sct;
    const bool solved_once = m_flow_state.flow_retiming_completed_once();
    // A solver is kept for one transfer only, the one in m_hardest_sct. The explicit test against
    // ALL_CLOCK_TRANSFERS keeps a whole-graph run from matching, even if the saved id happened to
    // have that value.
    const bool scoped = m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS && m_super_ct == saved_sct;
    // The early path needs a completed flow pass and two configuration switches but neither
    // recorded constraint arcs nor a minimum iteration, unlike the path through
    // m_track_solver_arcs.
    const bool early_reuse = is_pre_placement_early() && RTM_CFG::RTM_EARLY_RETIMER_SAVE_STATE &&
                             RTM_CFG::RTM_EARLY_RETIMER_SAVE_SOLVER && scoped && solved_once;
    // A kept solver prices its arcs from the saved solution alone, so it can be continued only
    // by a flow that starts from zero: with the Bellman-Ford solution kept as the start, every
    // solve is a fresh one.
    m_track_solver_arcs = !is_pre_placement_early() && RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING &&
                          !m_use_cost_scaling && scoped && m_flow_state.m_incremental_solver != nullptr &&
                          !RTM_CFG::RTM_GREEDY_FORWARD_RESOLUTION && !RTM_CFG::RTM_GREEDY_BACKWARD_RESOLUTION &&
                          RTM_CFG::RTM_FLOW_RETIMER_NETWORK_SIMPLEX_DISCARD_BF;
    // Tracking can be on while reuse is still off: at iteration 2 the arcs may be tracked, but the
    // solve is fresh; from iteration 3 on the kept solver is continued, provided that tracked
    // constraints exist.
    m_reuse_solver =
        early_reuse || (m_track_solver_arcs && m_iteration > 2 && m_flow_state.has_tracked_constraints());
}

RTM_MIN_COST_FLOW_RETIMER::~RTM_MIN_COST_FLOW_RETIMER() = default;

// Ownership moves to the caller and m_solver is left empty. The result is null if no solver was
// built here, or if run_small_cost_network_simplex() has already handed it over to the flow state.
std::unique_ptr<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX> RTM_MIN_COST_FLOW_RETIMER::release_incremental_solver()
{
    return std::move(m_solver);
}

// ---------------------------------------------------------------------------------------------
// The scope

bool RTM_MIN_COST_FLOW_RETIMER::scope_is_all_nodes() const { return m_super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS; }

// A null m_scope_nodes stands for the whole graph, because the constructor sets the list only for
// a narrower scope.
size_t RTM_MIN_COST_FLOW_RETIMER::scope_num_nodes() const
{
    return m_scope_nodes == nullptr ? m_dual_graph.get_num_nodes() : m_scope_nodes->size();
}

// The same id is tested against partitions or against transfers, depending on the mode. m_regions
// is used without a null test here because the constructor has already demanded it for partitions.
bool RTM_MIN_COST_FLOW_RETIMER::is_node_relevant(RDG_NODE_ID node) const
{
    if (scope_is_all_nodes())
        return true;
    if (m_per_connected_component)
        return m_regions->is_rdg_node_in_component(static_cast<uint32_t>(node), m_super_ct);
    return m_constraint_graph.is_rdg_node_in_super_ct(static_cast<uint32_t>(node), m_super_ct);
}

// Calls f on the edges of the scope, one after another on the calling thread. For the whole graph
// the order is that of the edge ids; for a partition or a transfer it is that of the respective
// iterator, which can differ from id order.
void RTM_MIN_COST_FLOW_RETIMER::for_each_scope_constraint_edge(const std::function<void(const RBF_EDGE &)> &f) const
{
    if (scope_is_all_nodes()) {
        const uint32_t n = m_constraint_graph.get_num_edge_ids();
        // Not every id below the limit has to carry an edge: get_edge() gives null for a vacant
        // id, and such ids are skipped.
        for (uint32_t id = 0; id < n; ++id) {
            const RBF_EDGE *e = m_constraint_graph.get_edge(id);
            if (e != nullptr)
                f(*e);
        }
        return;
    }
    if (m_per_connected_component) {
        // The third argument builds the end position of the same partition, so an empty partition
        // gives equal iterators and f is not called.
        REGION_CONSTRAINT_EDGE_ITERATOR it(*m_regions, m_super_ct), end(*m_regions, m_super_ct, true);
        for (; it != end; ++it)
            f(*it.get_edge());
        return;
    }
    SUPER_CT_CONSTRAINT_EDGE_ITERATOR it(m_constraint_graph, m_super_ct);
    const SUPER_CT_CONSTRAINT_EDGE_ITERATOR end = SUPER_CT_CONSTRAINT_EDGE_ITERATOR::make_end(m_constraint_graph, m_super_ct);
    for (; it != end; ++it)
        f(*it.get_edge());
}

// Builds a lookup table indexed by constraint graph node id, so that a walk in id order can test
// the source of an edge in constant time. An empty result means "no filter" and is returned for
// the whole graph. The id is used as a super clock transfer here, not as a partition.
std::vector<uint8_t> RTM_MIN_COST_FLOW_RETIMER::scope_source_marks() const
{
    // The super clock transfer's iterator walks the source lists of its nodes and keeps the edges
    // whose both ends belong: the edges whose source is listed and that lie in the transfer.
    std::vector<uint8_t> listed;
    if (scope_is_all_nodes())
        return listed;
    listed.assign(m_constraint_graph.get_num_nodes(), 0);
    for (int32_t node : m_constraint_graph.get_rdg_nodes_of_super_ct(m_super_ct))
        listed[static_cast<size_t>(node)] = 1;
    return listed;
}

// Both tests are needed for a transfer: an edge from a listed source to a node outside the
// transfer passes the first and is rejected by the second. The cheap table lookup comes first and
// spares most of the unwanted edges the component test. An empty table accepts the edge at once.
bool RTM_MIN_COST_FLOW_RETIMER::in_scope_by_id(const RBF_EDGE &e, const std::vector<uint8_t> &listed) const
{
    return listed.empty() || (listed[e.get_src_node_id()] != 0 && m_constraint_graph.is_edge_in_component(e, m_super_ct));
}

// The range is half-open, so adjoining ranges cover each id exactly once.
// price_scope_constraint_edges() depends on this when it divides the whole graph among tasks. The
// marks are passed in, so one table can serve several ranges.
void RTM_MIN_COST_FLOW_RETIMER::for_each_scope_constraint_edge_in_ids(uint32_t begin, uint32_t end,
                                                                   const std::vector<uint8_t> &listed,
                                                                   const std::function<void(const RBF_EDGE &)> &f) const
{
    for (uint32_t id = begin; id < end; ++id) {
        const RBF_EDGE *e = m_constraint_graph.get_edge(id);
        if (e != nullptr && in_scope_by_id(*e, listed))
            f(*e);
    }
}

// Visits the scope in edge id order where scope_walks_by_id() allows it, and otherwise in the
// order of for_each_scope_constraint_edge(). A caller must therefore not count on id order in both
// cases.
void RTM_MIN_COST_FLOW_RETIMER::for_each_scope_constraint_edge_by_id(const std::function<void(const RBF_EDGE &)> &f) const
{
    if (!scope_walks_by_id()) {
        for_each_scope_constraint_edge(f);
        return;
    }
    for_each_scope_constraint_edge_in_ids(0, m_constraint_graph.get_num_edge_ids(), scope_source_marks(), f);
}

// Computes the flow capacities of the scope's edges in parallel and returns them in a fixed order,
// whatever the scheduling of the tasks. False means that nothing was priced: out is then empty,
// and the caller has to walk the edges itself. An empty scope priced on threads returns true with
// an empty list, so the two cases must not be told apart by the size of out.
bool RTM_MIN_COST_FLOW_RETIMER::price_scope_constraint_edges(std::vector<PRICED_EDGE> &out) const
{
    out.clear();
    if (!prices_on_threads())
        return false;
    // Each block lists its edges in the iterator's order (the whole graph's by edge id, a
    // transfer's by its iterator over a block of its nodes); the blocks are joined in their order.
    const bool whole = scope_is_all_nodes();
    const std::vector<int32_t> *nodes = whole ? nullptr : &m_constraint_graph.get_rdg_nodes_of_super_ct(m_super_ct);
    const size_t items = whole ? m_constraint_graph.get_num_edge_ids() : nodes->size();
    const size_t grain = whole ? PRICED_EDGE_ID_BLOCK : PRICED_NODE_BLOCK;
    // The division rounds up, so a short last block is not lost. With 10 items and a grain of 4
    // there are 13 / 4 = 3 blocks, covering 0 to 4, 4 to 8 and 8 to 10 with the upper end
    // excluded; with 0 items there are none.
    const size_t blocks = (items + grain - 1) / grain;
    const std::vector<uint8_t> every_source; // the whole graph: no source marks
    std::vector<std::vector<PRICED_EDGE>> parts(blocks);
    // Each block writes only its own entry of parts, whose size is fixed beforehand, so the tasks
    // need no lock. flow_capacity() runs on several threads at once here and must not come to
    // modify shared state.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b != r.end(); ++b) {
            std::vector<PRICED_EDGE> &part = parts[b];
            const size_t lo = b * grain, hi = std::min(items, lo + grain);
            // The list stores the address of the edge and not a copy, so the priced entries are
            // valid only as long as the constraint graph keeps its edges in place.
            auto add = [&](const RBF_EDGE &e) { part.push_back({&e, flow_capacity(e)}); };
            if (whole) {
                for_each_scope_constraint_edge_in_ids(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi), every_source,
                                                      add);
                continue;
            }
            const int32_t *first = nodes->data() + lo, *last = nodes->data() + hi;
            // The block's iterator starts from the nodes between first and last, and the end
            // position is built from the same last. Using the end of the full node list instead
            // would let a block run into the next one and list edges twice.
            CONSTRAINT_EDGE_ITERATOR it = CONSTRAINT_EDGE_ITERATOR::make_for_nodes(m_constraint_graph, m_super_ct, first, last);
            it.first();
            const CONSTRAINT_EDGE_ITERATOR end = CONSTRAINT_EDGE_ITERATOR::make_end(m_constraint_graph, m_super_ct, last);
            for (; it != end; ++it)
                add(*it.get_edge());
        }
    });
    // The sizes are added up first so that joining the blocks needs a single allocation. The join
    // follows block order, which makes the result equal from run to run.
    size_t total = 0;
    for (const std::vector<PRICED_EDGE> &part : parts)
        total += part.size();
    out.reserve(total);
    for (const std::vector<PRICED_EDGE> &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return true;
}

// Gives f each edge together with its capacity, computed ahead on threads where that is possible.
// A null pointer tells f that no capacity was prepared. The pointer leads into a local list, so f
// may read it during the call but must not keep it. f itself runs on the calling thread in both
// cases, so it may change the network.
void RTM_MIN_COST_FLOW_RETIMER::for_each_scope_constraint_edge_priced(
    const std::function<void(const RBF_EDGE &, const int64_t *)> &f) const
{
    std::vector<PRICED_EDGE> priced;
    if (!price_scope_constraint_edges(priced)) {
        for_each_scope_constraint_edge([&](const RBF_EDGE &e) { f(e, nullptr); });
        return;
    }
    for (const PRICED_EDGE &p : priced)
        f(*p.edge, &p.capacity);
}

// The counterpart of for_each_scope_constraint_edge() for the edges of the dual graph, with the
// same three scopes. Here the whole graph is walked through the edge container directly, without a
// test for vacant ids.
void RTM_MIN_COST_FLOW_RETIMER::for_each_scope_rdg_edge(const std::function<void(const RDG_EDGE &)> &f) const
{
    if (scope_is_all_nodes()) {
        for (const RDG_EDGE &e : m_dual_graph.get_edges())
            f(e);
        return;
    }
    if (m_per_connected_component) {
        REGION_RDG_EDGE_ITERATOR it(*m_regions, m_super_ct), end(*m_regions, m_super_ct, true);
        for (; it != end; ++it)
            f(*it);
        return;
    }
    SUPER_CT_RDG_EDGE_ITERATOR it(m_constraint_graph, m_super_ct);
    const SUPER_CT_RDG_EDGE_ITERATOR end = SUPER_CT_RDG_EDGE_ITERATOR::make_end(m_constraint_graph, m_super_ct);
    for (; it != end; ++it)
        f(*it);
}

// ---------------------------------------------------------------------------------------------
// Keeping or discarding the Bellman-Ford solution

bool RTM_MIN_COST_FLOW_RETIMER::should_discard_bf_solution(RTM_RETIMING_SOLUTION &saved)
{
    // 1. Moves of the Bellman-Ford solution and of the cumulative solution over the scope.
    int64_t bf_moves = 0, cumulative_moves = 0;
    // Distances are added regardless of direction: moves of +2 and -3 count as 5, so opposite
    // moves do not cancel out. The values are widened before the absolute value is taken, so the
    // lowest 32-bit number cannot overflow.
    for_each_scope_node([&](RDG_NODE_ID n) {
        bf_moves += std::llabs(static_cast<long long>(m_current_retiming_solution[static_cast<size_t>(n)]));
        cumulative_moves += std::llabs(static_cast<long long>(m_cumulative_retiming_solution[static_cast<size_t>(n)]));
    });
    // 2. Save and clear.
    saved = m_current_retiming_solution;
    // The copy into saved has to come before this, as it becomes the only record of the
    // Bellman-Ford moves. With the solution cleared, compute_costs() below measures the violations
    // that remain when the flow starts from zero.
    m_current_retiming_solution.clear();
    // 3. Violations without the Bellman-Ford moves.
    compute_costs();
    const int64_t violations = m_strict_setup_violations;
    const int64_t total_constraints = m_num_constraints;
    // This is the node count of the whole dual graph even for a narrower scope, while the moves
    // are summed over the scope. In a small scope the move/node ratio is therefore low by nature.
    const int64_t num_nodes = m_dual_graph.get_num_nodes();
    // 4. Ratios.
    const float e = bf_moves <= 0 ? FLT_MAX : static_cast<float>(violations) / static_cast<float>(bf_moves);
    // FLT_MAX stands in for a ratio without a usable denominator, so that its "less than" test
    // below fails and the case is passed over.
    const float g =
        total_constraints <= 0 ? FLT_MAX : static_cast<float>(violations) / static_cast<float>(total_constraints);
    // As an example, 200 violations, 50 Bellman-Ford moves, 400 cumulative moves and 1000 nodes
    // give e = 4, h = 0.125 and m = 0.05. Without Bellman-Ford moves h and m are 0 while e is
    // FLT_MAX, so case 2 is passed over and a positive threshold makes case 3 keep the solution.
    const float h = bf_moves == 0 ? 0.0f
                    : cumulative_moves <= 0
                        ? FLT_MAX
                        : static_cast<float>(bf_moves) / static_cast<float>(cumulative_moves);
    const float m = bf_moves == 0 ? 0.0f
                    : num_nodes == 0 ? FLT_MAX
                                     : static_cast<float>(bf_moves) / static_cast<float>(num_nodes);
    const char *p = m_log_prefix.c_str();
    if (m_verbosity >= 1) {
        rtm_dbg_print("%s: bf moves              %d", p, static_cast<int>(bf_moves));
        rtm_dbg_print("%s: cumulative moves      %d", p, static_cast<int>(cumulative_moves));
        rtm_dbg_print("%s: bf move ratio         %f", p, static_cast<double>(h));
        rtm_dbg_print("%s: num nodes             %ld", p, static_cast<long>(num_nodes));
        rtm_dbg_print("%s: move/node ratio       %f", p, static_cast<double>(m));
        rtm_dbg_print("%s: violations            %ld", p, static_cast<long>(violations));
        rtm_dbg_print("%s: violation/bf_moves    %f", p, static_cast<double>(e));
        rtm_dbg_print("%s: total constraints     %ld", p, static_cast<long>(total_constraints));
        rtm_dbg_print("%s: violation/constraints %f", p, static_cast<double>(g));
    }
    // 6. The first case that holds.
    bool discard;
    const bool log = m_verbosity >= 1;
    // The order of the cases is part of the decision. Few violations, in number or per move, lead
    // to a discard before the size of the solution is looked at; only then can a small share of
    // moves keep it. Swapping cases 2 and 3 would change the outcome for a solution with both
    // ratios below their thresholds.
    if (violations < RTM_CFG::RTM_FLOW_RETIMER_NUM_VIOLATIONS_THRESHOLD) {
        discard = true;
        if (log)
            rtm_msg_local_debug(2, "Case 1: %ld < %d", static_cast<long>(violations),
                                static_cast<int>(RTM_CFG::RTM_FLOW_RETIMER_NUM_VIOLATIONS_THRESHOLD));
    } else if (e < RTM_CFG::RTM_FLOW_RETIMER_VIOLATIONS_VS_BF_MOVES_RATIO_THRESHOLD) {
        discard = true;
        if (log)
            rtm_msg_local_debug(2, "Case 2: %f < %f", static_cast<double>(e),
                                static_cast<double>(RTM_CFG::RTM_FLOW_RETIMER_VIOLATIONS_VS_BF_MOVES_RATIO_THRESHOLD));
    } else if (h < RTM_CFG::RTM_FLOW_RETIMER_BF_VS_CUMULATIVE_RATIO_THRESHOLD) {
        discard = false;
        if (log)
            rtm_msg_local_debug(2, "Case 3: %f < %f", static_cast<double>(h),
                                static_cast<double>(RTM_CFG::RTM_FLOW_RETIMER_BF_VS_CUMULATIVE_RATIO_THRESHOLD));
    } else if (m < RTM_CFG::RTM_FLOW_RETIMER_BF_VS_NUM_NODES_RATIO_THRESHOLD) {
        discard = false;
        if (log)
            rtm_msg_local_debug(2, "Case 4: %f < %f", static_cast<double>(m),
                                static_cast<double>(RTM_CFG::RTM_FLOW_RETIMER_BF_VS_NUM_NODES_RATIO_THRESHOLD));
    } else if (g < RTM_CFG::RTM_FLOW_RETIMER_VIOLATIONS_VS_TOTAL_CONSTRAINT_RATIO_THRESHOLD) {
        // This case is reached only when the moves are many by both measures above. The solution
        // is then dropped if the violations are a small part of all constraints, and kept
        // otherwise.
        discard = true;
        if (log)
            rtm_msg_local_debug(
                2, "Case 5: %f < %f", static_cast<double>(g),
                static_cast<double>(RTM_CFG::RTM_FLOW_RETIMER_VIOLATIONS_VS_TOTAL_CONSTRAINT_RATIO_THRESHOLD));
    } else {
        discard = false;
        if (log)
            rtm_msg_local_debug(2, "%s", "Case 6: default");
    }
    // 7. Keep or discard.
    if (!discard) {
        if (log)
            rtm_msg_local_debug(2, "%s", "Using BF solution for flow retimer");
        // This undoes the clearing above. The false result also becomes
        // m_cost_failing_unrelaxed_constraints in retime(), so a kept solution goes without the
        // costed first pass and its retry.
        m_current_retiming_solution.copy_from(saved);
        return false;
    }
    if (log)
        rtm_msg_local_debug(2, "%s", "Discarding BF solution for flow retimer");
    // On this path the current solution stays cleared and saved holds the Bellman-Ford moves,
    // which is the state that the retry in retime() relies on.
    return true;
}

// ---------------------------------------------------------------------------------------------
// The driver

bool RTM_MIN_COST_FLOW_RETIMER::retime()
{
    const uint64_t start_count = instruction_count();
    const char *p = m_log_prefix.c_str();
    // Whole-graph runs report always, scoped runs only at a verbosity above 1. The flag also
    // decides about the extra compute_costs() and the printing at the end.
    const bool report = scope_is_all_nodes() || m_verbosity > 1;
    if (report) {
        rtm_dbg_print("%s: current before flow retimer: %s", p,
                      solution_histogram_string(m_current_retiming_solution).c_str());
        // The sum is formed in a copy, because the cumulative solution must stay as it was before
        // this flow.
        RTM_RETIMING_SOLUTION total(m_cumulative_retiming_solution);
        total.add(m_current_retiming_solution);
        rtm_dbg_print("%s: total before flow retimer: %s", p, solution_histogram_string(total).c_str());
    }

    // 2. The solution a retry starts from is kept in every case (the keep-or-discard decision
    // replaces it by the Bellman-Ford solution it took away).
    m_cost_failing_unrelaxed_constraints = false;
    RTM_RETIMING_SOLUTION saved(m_current_retiming_solution);
    if (m_discard_bellman_ford_retiming)
        m_cost_failing_unrelaxed_constraints = should_discard_bf_solution(saved);
    m_pre_init_flow_problem_time = instruction_count() - start_count;
    m_init_flow_problem_time = 0;
    m_solve_min_cost_flow_problem_time = 0;
    m_min_cost_flow_problem_failure_handling_time = 0;

    const bool pre_placement_early = m_flow_state.m_is_in_early_rtm && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT;
    // In this mode the solve is left to minimize_lut_depth(), under incremental cost scaling as
    // well as under small costs. The branch with large costs does not look at the flag.
    const bool lut_chain_mode = pre_placement_early && RTM_CFG::RTM_EARLY_RETIMER_MINIMIZE_LUT_CHAINS &&
                                !RTM_CFG::RTM_EARLY_RETIMER_USE_TIMING_ANALYSIS;

    bool computed_costs = false;
    // Each pass builds a problem, solves it and leaves the loop on success. A failure is followed
    // by another pass only while m_cost_failing_unrelaxed_constraints is set; that pass clears the
    // flag, so a second failure ends in the internal error below.
    for (;;) {
        // a. The cost report (it re-decides the small costs).
        if (report)
            report_costs("before flow retiming");
        // b. Size estimate.
        const uint64_t est_nodes = scope_num_nodes();
        // For a narrower scope the arcs are guessed at five per node, so 200 nodes give 1000 arcs.
        // The figure sizes the problem and appears in the debug message; it is not a limit to be
        // enforced here.
        const uint64_t est_arcs = scope_is_all_nodes() ? m_constraint_graph.get_num_edges() : 5 * est_nodes;
        // c, d. The problem and its solve.
        const uint64_t solve_start = instruction_count();
        // The problem is local to one pass, so a retry starts with a new network and takes over no
        // arcs or costs from the failed one.
        std::unique_ptr<RTM_FLOW_NETWORK> problem;
        bool ok = true;
        const bool ics = m_use_cost_scaling && RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_COST_SCALING;
        if (ics) {
            problem = std::make_unique<RTM_ICS_NETWORK>(static_cast<int>(est_nodes), static_cast<int>(est_arcs),
                                                        rtm_flow_solver_threads(), m_solver_time_counter);
            const uint64_t t0 = instruction_count();
            init_flow_problem(*problem);
            m_init_flow_problem_time += instruction_count() - t0;
            if (lut_chain_mode) {
                // A failure here ends retime() with false at once: there is no retry, and the
                // reports after the loop are left out. This differs from the other solves, whose
                // failure goes through ok.
                if (!minimize_lut_depth(*problem))
                    return false;
            } else {
                ok = run_incremental_cost_scaling(*problem, false);
            }
        } else if (m_use_cost_scaling || !m_use_small_costs) {
            if (!m_use_cost_scaling)
                rtm_dbg_print("%s", "Using large costs");
            problem = std::make_unique<RTM_MIN_COST_FLOW_PROBLEM>(est_nodes, est_arcs, m_minimization_arcs_as_supplies,
                                                                  m_verbosity, m_log_prefix);
            const uint64_t t0 = instruction_count();
            init_flow_problem(*problem);
            m_init_flow_problem_time += instruction_count() - t0;
            ok = m_use_cost_scaling ? run_cost_scaling(*problem) : run_network_simplex(*problem);
        } else {
            rtm_dbg_print("%s", "Using small costs");
            if (lut_chain_mode) {
                // The null test comes on top of the scope test because the hardest transfer may be
                // known before a solver has been kept for it.
                const bool kept = m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS && m_super_ct == m_flow_state.m_hardest_sct &&
                                  m_flow_state.m_incremental_solver != nullptr;
                const uint64_t t0 = instruction_count();
                if (kept) {
                    RTM_CHECK_TEXT(m_flow_state.flow_retiming_completed_once(),
                                   "m_flow_state.flow_retiming_completed_once()");
                    problem = std::make_unique<RTM_NS8_NETWORK>(m_flow_state.get_incremental_solver());
                    // The second argument goes with a network that already exists: it is true
                    // wherever a kept solver is updated, here and in
                    // run_small_cost_network_simplex(), where init_flow_problem() is not called.
                    add_network_nodes(*problem, true);
                    for_each_scope_constraint_edge([&](const RBF_EDGE &e) { add_arc_for_constraint(*problem, e, true); });
                } else {
                    m_solver = std::make_unique<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX>(rtm_flow_network_simplex_settings());
                    problem = std::make_unique<RTM_NS8_NETWORK>(*m_solver);
                    init_flow_problem(*problem);
                }
                m_init_flow_problem_time += instruction_count() - t0;
                if (!minimize_lut_depth(*problem))
                    return false;
            } else {
                // The pointer is passed by reference because the callee creates the problem and
                // may replace or release it. It can be null afterwards, namely when the solver
                // behind it was given to the flow state.
                ok = run_small_cost_network_simplex(problem);
            }
        }
        // e. The peak memory figure.
        RTM_MEM::record_current();
        // f. A solver that gave up.
        if (m_abort && !ics)
            return true;
        // g. The problem size (debug channel only).
        if (!scope_is_all_nodes() || m_verbosity > 1) {
            // The partition message reads the real network and prints 0 when the problem has been
            // released. The other message prints the estimates, both for the graph and for the
            // network.
            if (m_per_connected_component)
                rtm_msg_local_debug(2, "%s, Flow Problem Size: CG: nodes %lu, edges %lu, FP: nodes %lu, arcs %lu", p,
                                    static_cast<unsigned long>(scope_num_nodes()),
                                    static_cast<unsigned long>(m_num_constraint_arcs),
                                    static_cast<unsigned long>(problem ? problem->node_count() : 0),
                                    static_cast<unsigned long>(problem ? problem->arc_count() : 0));
            else
                rtm_msg_local_debug(2, "%s, Flow Problem Size: CG: nodes %lu, edges %lu, FP: nodes %d, arcs %d", p,
                                    static_cast<unsigned long>(est_nodes), static_cast<unsigned long>(est_arcs),
                                    static_cast<int>(est_nodes), static_cast<int>(est_arcs));
        }
        // h. A violated unrelaxed constraint: one retry from the saved solution with every
        // unrelaxed constraint hard.
        m_solve_min_cost_flow_problem_time += instruction_count() - solve_start;
        if (ok)
            break;
        const uint64_t fail_start = instruction_count();
        // Only a pass that charged a cost for breaking unrelaxed constraints may fail this way.
        // With hard constraints there is nothing left to tighten, so a failure is an internal
        // error.
        if (!m_cost_failing_unrelaxed_constraints)
            RTM_INTERNAL_ERROR("%s", "m_cost_failing_unrelaxed_constraints");
        rtm_dbg_print("%s: Failed first pass using costed hard constraints; need to try again", p);
        m_cost_failing_unrelaxed_constraints = false;
        // The failed pass started from the cleared solution and may have written to it. Clearing
        // the flag without this copy would start the hard pass from the wrong place; with it, the
        // pass starts from the Bellman-Ford moves that were taken away.
        m_current_retiming_solution.copy_from(saved);
        m_min_cost_flow_problem_failure_handling_time += instruction_count() - fail_start;
    }

    // 4. After the solve.
    if (report) {
        rtm_dbg_print("%s: current after flow retimer: %s", p,
                      solution_histogram_string(m_current_retiming_solution).c_str());
        RTM_RETIMING_SOLUTION total(m_cumulative_retiming_solution);
        total.add(m_current_retiming_solution);
        rtm_dbg_print("%s: total after flow retimer: %s", p, solution_histogram_string(total).c_str());
    }
    // The costs are computed here even without a report. computed_costs then spares the report a
    // second computation over the same solution.
    if (RTM_CFG::RTM_FLOW_USE_HOLD_CAP) {
        compute_costs();
        computed_costs = true;
    }
    if (report) {
        if (!computed_costs)
            compute_costs();
        print_violations_and_costs("after flow retiming");
    }
    m_post_solve_stats_time = instruction_count() - start_count;
    m_retime_at_achievable_slack_time = instruction_count() - start_count;
    if (m_verbosity >= 1) {
        const std::pair<const char *, uint64_t> counters[] = {
            {"m_pre_min_cost_flow_algorithm_time", m_pre_min_cost_flow_algorithm_time},
            {"m_run_min_cost_flow_algorithm_time", m_run_min_cost_flow_algorithm_time},
            {"m_post_min_cost_flow_algorithm_time", m_post_min_cost_flow_algorithm_time},
            {"m_pre_init_flow_problem_time", m_pre_init_flow_problem_time},
            {"m_init_flow_problem_time", m_init_flow_problem_time},
            {"m_solve_min_cost_flow_problem_time", m_solve_min_cost_flow_problem_time},
            {"m_min_cost_flow_problem_failure_handling_time", m_min_cost_flow_problem_failure_handling_time},
            {"m_post_solve_stats_time", m_post_solve_stats_time},
            {"m_retime_at_achievable_slack_time", m_retime_at_achievable_slack_time},
        };
        // The padding lines up the values: name and blanks together take 48 columns. The 24
        // characters of "m_init_flow_problem_time" get 24 blanks, and the longest name, with 45,
        // gets 3. A name of more than 48 characters would break the alignment.
        for (const auto &c : counters)
            rtm_dbg_print("%s: %s:%*s%12lu", p, c.first, static_cast<int>(48 - std::string(c.first).size()), "",
                          static_cast<unsigned long>(c.second));
    }
    return true;
}

// Tries to update and continue the solver kept in the flow state, and falls back to a fresh solver
// if the update fails or the continued solve exceeds its budget. A fresh solver for the saved
// scope is then kept for a later call. The result is that of the solve whose solution counts, and
// false makes retime() consider a retry.
bool RTM_MIN_COST_FLOW_RETIMER::run_small_cost_network_simplex(std::unique_ptr<RTM_FLOW_NETWORK> &problem)
{
    const char *p = m_log_prefix.c_str();
    rtm_dbg_print("%s: Using the incremental network simplex", p);
    bool update_failed = false;
    if (m_reuse_solver) {
        RTM_CHECK_TEXT(m_flow_state.flow_retiming_completed_once(), "m_flow_state.flow_retiming_completed_once()");
        rtm_dbg_print("%s: Reusing the solver from previous iteration", p);
        const uint64_t t0 = instruction_count();
        GEN_STOPWATCH update_watch;
        // The network wraps the solver owned by the flow state, so the updates below change that
        // solver in place. m_solver plays no part until the fallback.
        problem = std::make_unique<RTM_NS8_NETWORK>(m_flow_state.get_incremental_solver());
        add_network_nodes(*problem, true);
        // A kept solver of another node count cannot be continued (its scope changed), nor one
        // whose register-move arcs price moves otherwise than a fresh problem would now.
        const uint64_t nodes = m_use_node_map ? m_rdg_node_id_to_network_id_map.size() : m_dual_graph.get_num_nodes();
        // With register moves being minimized, the kept solver is usable only if it was priced by
        // cumulative moves and this call would price that way too. If either is false, its move
        // arcs are out of date and the update is given up.
        const bool moves_stale = RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES &&
                                 !(m_flow_state.m_incremental_cumulative_moves && minimize_cumulative_moves());
        // One test sets both flags. stop keeps further edges from being added, while update_failed
        // selects the fallback; the two also change together inside the walk.
        bool stop = update_failed = problem->node_count() != nodes || moves_stale;
        // The drains of one update may walk a few times the network (a fresh solve walks it many
        // times over); past that the update fails and the solve starts afresh.
        // After two updates in a row whose drains ran out of work, the next ones may walk a
        // sixteenth of it (under unit delays most such updates need far more), until drains
        // succeed again.
        RTM_NS8_NETWORK &kept = static_cast<RTM_NS8_NETWORK &>(*problem);
        // The work counter is reset so that it covers this update alone; otherwise work from
        // earlier updates would count against the limit.
        kept.solver().resetDrainWork();
        // A regular limit of 160000 drops to 10000 once two updates in a row have run out of work.
        // The count is kept in the flow state, so it carries over to later retimers.
        const int64_t drain_limit = rtm_flow_drain_work_limit(kept.solver().nodeNum(), kept.solver().inputArcNum()) /
                                    (m_flow_state.m_incremental_drains_ran_out >= 2 ? 16 : 1);
        kept.set_drain_work_limit(drain_limit);
        m_continue_undrained = rtm_flow_continue_undrained();
        // The walk cannot be broken off from inside the callback. After the first failure stop
        // turns the remaining calls into empty ones, so no more arcs are added to a solver that is
        // about to be given up.
        for_each_scope_constraint_edge_priced([&](const RBF_EDGE &e, const int64_t *capacity) {
            if (!stop && !add_arc_for_constraint(*problem, e, true, capacity))
                stop = update_failed = true;
        });
        m_undrained_arcs += kept.solver().overflowArcsAdded();
        // Many overflow arcs cost the continued solve more than a fresh solve costs (each unit
        // they carry must find another path through pivots of the whole network): past the limit
        // the update fails, and the retimer solves afresh.
        if (!update_failed && m_undrained_arcs > rtm_flow_overflow_arc_limit())
            stop = update_failed = true;
        // The update's tree changes left the potentials behind; they follow the tree once here.
        if (!update_failed && !kept.solver().settlePotentials())
            update_failed = true;
        // There are three outcomes. Work past the limit together with a failure or undrained arcs
        // raises the count; a successful update that drained something resets it; in the remaining
        // cases, such as an update with nothing to drain, it stays as it was.
        if (kept.solver().drainWork() > drain_limit && (update_failed || m_undrained_arcs > 0))
            ++m_flow_state.m_incremental_drains_ran_out;
        else if (!update_failed && m_drained_arcs > 0)
            m_flow_state.m_incremental_drains_ran_out = 0;
        m_init_flow_problem_time += instruction_count() - t0;
        m_update_seconds = update_watch.seconds();
        rtm_dbg_print("%s: Successful increases/unsuccessful increases = %d/%d", p, m_successful_capacity_increases,
                      m_unsuccessful_capacity_increases);
        rtm_dbg_print("%s: Successful decreases/unsuccessful decreases = %d/%d", p, m_successful_capacity_decreases,
                      m_unsuccessful_capacity_decreases);
        rtm_dbg_print("%s: Arcs drained in the kept basis = %d (work %ld), left on overflow arcs = %d (overflow arcs %d); the update took "
                      "%.2f seconds",
                      p, m_drained_arcs, static_cast<long>(kept.solver().drainWork()), m_undrained_arcs,
                      kept.solver().overflowArcs(), m_update_seconds);
        rtm_dbg_print("%s: Arcs added for new/returning/re-priced constraints = %d/%d/%d, arcs of constraints that left "
                      "= %d; the kept solver has %ld arcs",
                      p, m_arcs_for_new_constraints, m_arcs_for_returning_constraints, m_arcs_for_repriced_constraints,
                      m_arcs_retired, static_cast<long>(kept.solver().inputArcNum()));
        if (!update_failed) {
            const bool ok = run_incremental_network_simplex(*problem, true);
            // A continued solve within its budget is final, and its solver stays with the flow
            // state. Past the budget its result is ignored and the code below solves again.
            if (!m_continue_over_budget)
                return ok;
            rtm_dbg_print("%s: The continued solve passed its pivot budget; solving afresh", p);
        } else {
            rtm_dbg_print("%s: Incremental solving failed", p);
        }
        // This also marks the case where the update worked but the solve ran over budget, so that
        // the fresh solver below qualifies to replace the kept one.
        update_failed = true;
        // With the flag cleared, a retry from retime() goes straight to a fresh solver instead of
        // updating the abandoned one again. The node map is emptied as well, because
        // init_flow_problem() sets up the network from the start.
        m_reuse_solver = false;
        m_rdg_node_id_to_network_id_map.clear();
    }
    const uint64_t t0 = instruction_count();
    m_solver = std::make_unique<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX>(rtm_flow_network_simplex_settings());
    const bool saved_scope = m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS && m_super_ct == m_flow_state.m_hardest_sct;
    // The recorded arcs belong to the solver being replaced. They are dropped before
    // init_flow_problem() runs, and the cumulative solution of this moment becomes the new
    // reference for later updates.
    if (m_flow_state.flow_retiming_completed_once() && saved_scope) {
        m_flow_state.m_incremental_solution = m_cumulative_retiming_solution;
        m_flow_state.clear_tracked_constraints();
    }
    problem = std::make_unique<RTM_NS8_NETWORK>(*m_solver);
    init_flow_problem(*problem);
    m_init_flow_problem_time += instruction_count() - t0;
    // m_num_pivots runs on across solves, so the fresh solve is measured as a difference. If an
    // abandoned solve left it at 900 and the fresh one ends at 2400, 1500 pivots are recorded.
    const int32_t pivots_before = m_num_pivots;
    const bool ok = run_incremental_network_simplex(*problem, false);
    // An aborted solver is not kept. The value of ok is not tested, so a solver whose solve has to
    // be retried is kept too, and the retry then builds another one.
    if (!m_abort && (update_failed || saved_scope)) {
        m_flow_state.m_incremental_fresh_pivots = m_num_pivots - pivots_before;
        // The arc count has to be read before the solver is moved away below, since m_solver is
        // empty after that.
        m_flow_state.m_incremental_fresh_arcs = m_solver->inputArcNum();
        // The problem refers to the solver: it goes first.
        problem.reset();
        m_flow_state.keep_incremental_solver(std::move(m_solver));
        // This remembers how the move arcs of the kept solver were priced; the moves_stale test of
        // a later call reads it to decide whether the solver can be continued.
        m_flow_state.m_incremental_cumulative_moves = m_moves_priced_cumulatively;
    }
    return ok;
}
