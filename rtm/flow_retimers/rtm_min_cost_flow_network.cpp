// The min-cost-flow retimer's networks: the three problem kinds behind one interface, the network
// nodes and constraint arcs of a solve, the update of a kept solver, and the problem assembly with
// the register-move, greedy and incentive arcs (see rtm_min_cost_flow_retimer.h).
#include "flow_retimers/rtm_min_cost_flow_network.h"

#include <algorithm>
#include <random>
#include <unordered_map>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_misc.h"

// ---------------------------------------------------------------------------------------------
// The problem kinds

RTM_ICS_NETWORK::RTM_ICS_NETWORK(int node_reserve, int arc_reserve, int threads, uint64_t *time_counter)
    : RTM_FLOW_NETWORK(INCREMENTAL_COST_SCALING),
      m_solver(std::max(node_reserve, 0), std::max(arc_reserve, 0), threads, time_counter,
               rtm_flow_cost_scaling_settings())
{
}

// Writes the bound straight into the solver, with no look at the flow on the arc, and returns the
// capacity reached. A caller knows the decrease was exact when it gets back the value it asked
// for. An id outside the solver's arcs changes nothing and returns 0.
int64_t RTM_ICS_NETWORK::lower_capacity(int arc, int64_t capacity)
{
    if (arc < 0 || arc >= m_solver.arcNum())
        return 0;
    m_solver.setUpper(arc, capacity);
    return capacity;
}

// Never lowers a bound: an arc that already has at least this capacity is left alone and still
// counts as success. False is returned just for an id outside the solver's arcs.
bool RTM_ICS_NETWORK::raise_capacity(int arc, int64_t capacity)
{
    if (arc < 0 || arc >= m_solver.arcNum())
        return false;
    if (capacity > m_solver.upper(arc))
        m_solver.setUpper(arc, capacity);
    return true;
}

// add_register_move_cost_arcs calls this when m_minimization_arcs_as_supplies is set, so that mode
// cannot be combined with this problem kind.
void RTM_NS8_NETWORK::add_supply(int, int64_t)
{
    // Continuing runs need every supply 0: the small-cost problem is built without supplies.
    RTM_INTERNAL_ERROR("%s", "the small-cost problem has no supplies");
}

// An id outside the solver's arcs reads as not at its upper bound. The update in
// add_arc_for_constraint uses the answer to choose between set_capacity_exact and raise_capacity.
bool RTM_NS8_NETWORK::arc_at_upper(int arc) const
{
    return arc >= 0 && arc < m_solver.arcNum() &&
           m_solver.arcState(arc) == rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX::STATE_UPPER;
}

// The capacity and cost maps are bound to m_graph here, so they grow with it as nodes and arcs are
// added. The supply map is optional, and a null m_supplies is how add_node and add_supply know
// that the problem was built without supplies.
RTM_MIN_COST_FLOW_PROBLEM::RTM_MIN_COST_FLOW_PROBLEM(uint64_t nodes_to_reserve, uint64_t arcs_to_reserve,
                                                     bool with_supplies, int32_t verbosity, const std::string &name)
    : RTM_FLOW_NETWORK(GENERIC), m_capacities(m_graph), m_costs(m_graph), m_verbosity(verbosity), m_name(name)
{
    // The graph counts in int. Without the clamp a reserve above INT32_MAX would turn negative in
    // the cast.
    m_graph.reserveNode(static_cast<int>(std::min<uint64_t>(nodes_to_reserve, INT32_MAX)));
    m_graph.reserveArc(static_cast<int>(std::min<uint64_t>(arcs_to_reserve, INT32_MAX)));
    if (with_supplies)
        m_supplies = std::make_unique<GRAPH::NodeMap<int64_t>>(m_graph);
}

RTM_MIN_COST_FLOW_PROBLEM::~RTM_MIN_COST_FLOW_PROBLEM()
{
    // The maps go before the graph they observe.
    m_supplies.reset();
}

// The supply starts at an explicit 0 because add_supply accumulates onto it with +=. The returned
// id is the network node id that the retimer maps to a dual graph node.
int RTM_MIN_COST_FLOW_PROBLEM::add_node()
{
    GRAPH::Node n = m_graph.addNode();
    if (m_supplies)
        (*m_supplies)[n] = 0;
    ++m_node_count;
    return m_graph.id(n);
}

// Both ends must be ids that add_node returned. The largest absolute cost is kept up to date along
// the way: costs 3 and then -7 leave m_max_abs_cost at 7.
int RTM_MIN_COST_FLOW_PROBLEM::add_arc(int source, int target, int64_t cost, int64_t capacity)
{
    GRAPH::Arc a = m_graph.addArc(m_graph.nodeFromId(source), m_graph.nodeFromId(target));
    m_costs[a] = cost;
    m_capacities[a] = capacity;
    m_max_abs_cost = std::max(m_max_abs_cost, cost < 0 ? -cost : cost);
    ++m_arc_count;
    const int id = m_graph.id(a);
    if (m_verbosity > 2)
        rtm_dbg_print("%s: Add arc %d (%d -> %d) with cost %ld and capacity %ld", m_name.c_str(), id, source, target,
                      static_cast<long>(cost), static_cast<long>(capacity));
    return id;
}

// Deltas add up, so one node can be given supply many times, as the host is in
// add_register_move_cost_arcs. Calling this on a problem built without supplies trips the assert.
void RTM_MIN_COST_FLOW_PROBLEM::add_supply(int node, int64_t delta)
{
    RTM_ASSERT(m_supplies != nullptr);
    (*m_supplies)[m_graph.nodeFromId(node)] += delta;
}

// The range test relies on arc ids running from 0 to m_arc_count - 1. An invalid id reads as
// capacity 0, so a tracked constraint whose solver arc is -1 is untracked just like one whose arc
// was closed.
int64_t RTM_MIN_COST_FLOW_PROBLEM::capacity(int arc) const
{
    if (arc < 0 || static_cast<uint64_t>(arc) >= m_arc_count)
        return 0;
    return m_capacities[m_graph.arcFromId(arc)];
}

// Only the capacity map changes; no flow is kept here that could stand in the way, so a valid arc
// takes the new value exactly, whatever it was before.
int64_t RTM_MIN_COST_FLOW_PROBLEM::lower_capacity(int arc, int64_t capacity)
{
    if (arc < 0 || static_cast<uint64_t>(arc) >= m_arc_count)
        return 0;
    m_capacities[m_graph.arcFromId(arc)] = capacity;
    return capacity;
}

bool RTM_MIN_COST_FLOW_PROBLEM::raise_capacity(int arc, int64_t capacity)
{
    if (arc < 0 || static_cast<uint64_t>(arc) >= m_arc_count)
        return false;
    int64_t &c = m_capacities[m_graph.arcFromId(arc)];
    c = std::max(c, capacity);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Network nodes

void RTM_MIN_COST_FLOW_RETIMER::add_network_nodes(RTM_FLOW_NETWORK &problem, bool existing_nodes)
{
    // Ids are handed out afresh for each problem, so an entry left from an earlier one would point
    // to a wrong network node. The map must be emptied before this call.
    RTM_ASSERT(m_rdg_node_id_to_network_id_map.empty());
    // 1. Node map decision.
    if (m_per_connected_component) {
        m_use_node_map = true;
    } else if (scope_is_all_nodes()) {
        m_use_node_map = false;
    } else {
        // The floor of 1 avoids a division by zero on an empty graph. The share is rounded down:
        // 30 scope nodes of 200 give 15 percent, so a limit of 20 selects the map, while a limit
        // of 10 selects the identity numbering over the whole graph.
        const uint64_t total = std::max<uint64_t>(m_dual_graph.get_num_nodes(), 1);
        m_use_node_map = static_cast<uint64_t>(m_node_map_max_percent) >= (scope_num_nodes() * 100) / total;
    }
    // 2. The nodes.
    int32_t count = 0;
    // With existing_nodes the ids are counted up instead of created. This is right only if the
    // nodes are visited in the same order as when the problem got them, since the position in the
    // visit is the id.
    auto visit = [&](RDG_NODE_ID dual_node_id) {
        const int32_t network_node_id = existing_nodes ? count++ : problem.add_node();
        const bool print = m_verbosity > 2 && (m_use_node_map || problem.kind() == RTM_FLOW_NETWORK::GENERIC);
        if (print)
            rtm_dbg_print("Adding node %d with network_node_id %d", dual_node_id, network_node_id);
        if (m_use_node_map)
            m_rdg_node_id_to_network_id_map.insert(static_cast<uint32_t>(dual_node_id),
                                                   static_cast<uint32_t>(network_node_id));
        else
            RTM_ASSERT(dual_node_id == static_cast<RDG_NODE_ID>(network_node_id));
        // Both directions must agree at once. With the map in use, the second check also proves
        // that for_each_scope_node walks in the order of m_scope_nodes, which the reverse lookup
        // indexes directly.
        RTM_ASSERT(network_node_id == get_network_node_id_of_dual_node_id(dual_node_id));
        RTM_ASSERT(dual_node_id == get_dual_node_id_of_network_node_id(network_node_id));
    };
    if (m_use_node_map) {
        for_each_scope_node(visit);
    } else {
        // Without a map every node of the dual graph gets a network node, even one outside the
        // scope. Leaving one out would shift the ids after it and break the rule that dual id and
        // network id are equal.
        const uint32_t n = m_dual_graph.get_num_nodes();
        for (uint32_t i = 0; i < n; ++i)
            visit(static_cast<RDG_NODE_ID>(i));
    }
}

// A dual node outside the scope has no network node: with the map in use it trips the assert.
// Without the map the id passes through unchecked.
int32_t RTM_MIN_COST_FLOW_RETIMER::get_network_node_id_of_dual_node_id(RDG_NODE_ID dual_node_id) const
{
    if (!m_use_node_map)
        return dual_node_id;
    auto it = m_rdg_node_id_to_network_id_map.find(static_cast<uint32_t>(dual_node_id));
    RTM_ASSERT(it != m_rdg_node_id_to_network_id_map.end());
    return static_cast<int32_t>(it->second);
}

// No reverse map is stored. Network ids were given in scope order, so the id is itself the index
// into m_scope_nodes. Any change to the visiting order in add_network_nodes must be matched here.
RDG_NODE_ID RTM_MIN_COST_FLOW_RETIMER::get_dual_node_id_of_network_node_id(int32_t network_id) const
{
    if (!m_use_node_map)
        return network_id;
    RTM_ASSERT(m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS);
    RTM_ASSERT(network_id >= 0);
    if (m_per_connected_component)
        RTM_CHECK_TEXT(static_cast<size_t>(network_id) < m_scope_nodes->size(),
                       "network_id < m_constraint_graph.get_rdg_nodes_for_cc(m_super_ct)->size()");
    else
        RTM_CHECK_TEXT(static_cast<size_t>(network_id) < m_scope_nodes->size(),
                       "network_id < m_constraint_graph.get_rdg_nodes_for_super_ct(m_super_ct)->size()");
    return (*m_scope_nodes)[static_cast<size_t>(network_id)];
}

// ---------------------------------------------------------------------------------------------
// Constraint arcs

bool RTM_MIN_COST_FLOW_RETIMER::add_arc_for_constraint(RTM_FLOW_NETWORK &problem, const RBF_EDGE &edge,
                                                       bool update_mode, const int64_t *capacity)
{
    // A caller that has already priced the constraint passes the capacity, and 0 there means the
    // constraint is left out. With a null pointer, include_in_flow and get_arc_capacity decide
    // instead.
    auto arc_capacity = [&]() { return capacity != nullptr ? *capacity : get_arc_capacity(edge); };
    const char *p = m_log_prefix.c_str();
    const uint32_t edge_id = static_cast<uint32_t>(edge.get_id());
    const bool pre_placement_early = is_pre_placement_early();
    const bool mark_condition =
        (pre_placement_early && m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS && m_super_ct == m_flow_state.m_hardest_sct) ||
        m_track_solver_arcs;

    // 3.9: a constraint left out of the flow. A kept solver's arc that carries flow is drained to
    // capacity 0 inside the kept basis (the flow it carried goes another way), so the continued
    // solve solves the problem a fresh one solves; where the drain cannot be done the update
    // fails and the caller solves afresh.
    auto not_included = [&]() {
        // Only a reused solver can still hold an arc for this constraint. The lambda returns true
        // when the caller may go on and false when the kept solver cannot follow the change; each
        // false sits behind update_mode, so building a problem never fails here.
        if (m_reuse_solver && m_flow_state.is_tracked_constraint(edge_id)) {
            const int32_t arc = m_flow_state.get_solver_arc(edge_id);
            if (problem.kind() == RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX) {
                if (update_mode && arc >= 0)
                    ++m_arcs_retired;
                // The cheap way comes first: a constraint without an arc, or an arc that takes
                // capacity 0 as it stands, needs no drain. Only when lower_capacity answers
                // something other than 0 are the drains below tried.
                if (arc < 0 || problem.lower_capacity(arc, 0) == 0) {
                    m_flow_state.untrack_constraint(edge_id);
                } else if (update_mode && !pre_placement_early && m_continue_undrained) {
                    // What the work limit leaves undrained goes over an overflow arc of the
                    // kept solver (see NetworkSimplex::drainCapacityWithin).
                    if (problem.drain_capacity_within(arc, 0) != 0)
                        return false;
                    ++m_drained_arcs;
                    m_flow_state.untrack_constraint(edge_id);
                } else if (update_mode && !pre_placement_early) {
                    if (!problem.drain_capacity(arc, 0))
                        return false;
                    ++m_drained_arcs;
                    m_flow_state.untrack_constraint(edge_id);
                } else if (update_mode) {
                    // Pre-placement early runs do not drain. An arc that cannot simply be closed
                    // ends the update at once.
                    return false;
                }
            } else if (problem.capacity(arc) == 0) {
                m_flow_state.untrack_constraint(edge_id);
            }
        } else if (m_track_solver_arcs) {
            m_flow_state.untrack_constraint(edge_id);
        }
        return true;
    };

    // 3.1 / 4.1
    if (capacity != nullptr ? *capacity == 0 : !include_in_flow(edge))
        return not_included();
    // 3.2
    const RDG_NODE_ID src = static_cast<RDG_NODE_ID>(edge.get_src_node_id());
    const RDG_NODE_ID dst = static_cast<RDG_NODE_ID>(edge.get_dst_node_id());
    RTM_CHECK_TEXT(edge.get_src_node_id() != UINT32_MAX, "src_dual_node_id != RDG_INVALID_NODE_ID");
    RTM_CHECK_TEXT(edge.get_dst_node_id() != UINT32_MAX, "dst_dual_node_id != RDG_INVALID_NODE_ID");
    const int32_t S = get_network_node_id_of_dual_node_id(src);
    const int32_t D = get_network_node_id_of_dual_node_id(dst);
    // Both ends share one retiming value, so the difference across the constraint stays 0 under
    // any solution and an arc could not influence it. The id checks above still run for such an
    // edge.
    if (src == dst)
        return true;

    // The new arc of 3.5 to 3.8 (or 4.3); c is its cost.
    auto add_constraint_arc = [&](int64_t c, bool as_new_arc) {
        const int64_t k = arc_capacity();
        RTM_CHECK_TEXT(k > 0, "arc_capacity > 0");
        if (k == get_arc_capacity_for_unrelaxed_constraint() && c < 0 && m_use_cost_scaling)
            rtm_dbg_print("ERROR: max capacity on failing constraint: %s", edge.to_string().c_str());
        ++m_num_constraint_arcs;
        if (m_verbosity >= 3 && debug_on())
            rtm_dbg_print("%s: Add arc for edge %s", p, edge.to_string().c_str());
        // add_new_arc extends a solver that already holds a solved basis, add_arc fills a problem
        // still being built. The returned id is recorded under m_track_solver_arcs, since a later
        // update finds the constraint's arc through get_solver_arc and asserts that it is not -1.
        const int arc = as_new_arc ? problem.add_new_arc(S, D, c, k) : problem.add_arc(S, D, c, k);
        if (m_track_solver_arcs)
            m_flow_state.set_solver_arc(edge_id, arc);
        return arc;
    };

    if (!update_mode) {
        // 3.3 Marking.
        if (mark_condition)
            m_flow_state.track_constraint(edge_id);
        // 3.4 - 3.8
        const int64_t c = get_retimed_weight(edge);
        // The arc's cost is the slack of the constraint and its capacity is the price. By
        // min-cost-flow duality, an arc of cost c and capacity u charges u for each unit by which
        // the solution overruns c. The further arcs below use this to put softer prices on
        // stricter forms of the same constraint.
        add_constraint_arc(c, false);
        // Architectural relaxation arc.
        const int32_t x = get_architectural_relaxation(edge);
        // This is a parallel arc between the same nodes, shifted by x. With c = 2 and x = 1 it
        // costs 1, so the m_architectural_cost price sets in one register earlier than the price
        // of the main arc.
        if (m_minimize_architectural_violations && x != 0) {
            if (m_verbosity > 2 && debug_on())
                rtm_dbg_print("%s: Add arch arc for edge %s", p, edge.to_string().c_str());
            problem.add_arc(S, D, c - x, m_architectural_cost);
        }
        // Register-area arcs: one for the constraint's site, one for every other site that shares
        // the constraint. The arc of a site of capacity q costs c - q, minus the registers the
        // current solution leaves there.
        if (m_minimize_register_area && edge.get_type() == RBF_EDGE::ARCHITECTURAL) {
            const RDG_EDGE_ID dual_edge_id = edge.get_edge1();
            RTM_ASSERT(dual_edge_id != RDG_INVALID_EDGE_ID);
            auto area_arc = [&](RDG_EDGE_ID site) {
                const RDG_EDGE &rdg_edge = m_dual_graph.get_edge(site);
                // A site of capacity 1 with c = 2 gets an arc of cost 1. Outside pre-placement
                // early runs, a site that can hold no register gets none, and a site that already
                // holds registers gets one only under m_cost_initial_register. Early runs skip
                // these filters.
                const int q = rdg_edge.get_reg_capacity();
                const int n = rdg_edge.get_reg_count();
                if (!pre_placement_early && (q < 1 || (!m_cost_initial_register && n != 0)))
                    return;
                if (m_verbosity > 2 && debug_on())
                    rtm_dbg_print("%s: Add area arc for edge %s", p, edge.to_string().c_str());
                problem.add_arc(S, D, c - q, m_register_area_cost);
            };
            area_arc(dual_edge_id);
            // The table is built when the first architectural constraint needs it and then reused,
            // because building it walks every edge in the scope.
            if (!m_shared_area_sites_collected)
                collect_shared_area_sites();
            auto shared = m_shared_area_sites.find(edge.get_id());
            if (shared != m_shared_area_sites.end())
                for (RDG_EDGE_ID site : shared->second)
                    area_arc(site);
        }
        return true;
    }

    // 4. Update mode (the kept small-cost solver). An arc at its upper bound takes a new capacity
    // by moving the difference around its cycle in the kept basis; a capacity the solver cannot
    // take exactly (a tree arc below its flow) fails the update: the kept solver would price the
    // constraint otherwise than a fresh problem does.
    // The cost of the constraint's arc in the kept solver's terms: the weight seen through the
    // solution the solver was built on (its potentials are changes from that solution).
    auto kept_cost = [&]() {
        // Take weight 3, saved values 2 at the source and 1 at the target, and cumulative values 4
        // and 1: the result is 3 + (2 - 1) - (4 - 1) = 1. If the difference between the two ends
        // is the same in both solutions, the result is the plain weight. Both vectors are indexed
        // by dual node id, hence the size check.
        const RTM_RETIMING_SOLUTION &saved = m_flow_state.m_incremental_solution;
        RTM_ASSERT(saved.get_size() == m_cumulative_retiming_solution.get_size());
        const size_t s = static_cast<size_t>(src), d = static_cast<size_t>(dst);
        return edge.get_weight() + (static_cast<int64_t>(saved[s]) - saved[d]) -
               (static_cast<int64_t>(m_cumulative_retiming_solution[s]) - m_cumulative_retiming_solution[d]);
    };
    // Being tracked means that the kept solver has a live arc for this constraint. An untracked
    // one either was never in the solver or had its arc closed by not_included, and both cases
    // need a new arc.
    bool needs_new_arc = !m_flow_state.is_tracked_constraint(edge_id);
    if (!needs_new_arc) {
        // In pre-placement early runs a tracked constraint keeps its arc, cost and capacity
        // unchanged.
        if (pre_placement_early)
            return true;
        const int64_t k = arc_capacity();
        RTM_CHECK_TEXT(k > 0, "arc_capacity > 0");
        const int32_t a = m_flow_state.get_solver_arc(edge_id);
        RTM_ASSERT(a != -1);
        // A constraint whose weight changed since the kept solver priced it: its old arc is
        // drained to capacity 0 (it stays, unable to carry flow) and a new arc at the new cost
        // takes the constraint.
        if (problem.arc_cost(a) != kept_cost()) {
            if (!problem.drain_capacity(a, 0))
                return false;
            ++m_drained_arcs;
            // The constraint stays tracked on purpose: the counting below tells a repriced
            // constraint from a new one by exactly that.
            needs_new_arc = true;
        } else {
            const int64_t o = problem.capacity(a);
            if (k > o) {
                // In network simplex a non-basis arc at its upper bound carries flow equal to that
                // bound, so raising it also changes the flow and needs set_capacity_exact. For any
                // other arc the present flow still fits under a larger bound, and raising the
                // bound is enough.
                if (problem.arc_at_upper(a) ? !problem.set_capacity_exact(a, k) : !problem.raise_capacity(a, k)) {
                    ++m_unsuccessful_capacity_increases;
                    return false;
                }
                ++m_successful_capacity_increases;
            } else if (k < o) {
                // Lowered exactly: a decrease below the arc's flow is drained in the kept basis.
                const int64_t flow_needs = problem.lower_capacity(a, k);
                // An answer of k means the bound was lowered without moving flow. If the capacity
                // is 10, k is 4 and the answer is 7, the arc still needs more than 4 and one of
                // the two drains has to move the rest.
                if (flow_needs == k) {
                    ++m_successful_capacity_decreases;
                } else if (m_continue_undrained) {
                    // A drain past the work limit sends the flow it could not move over an
                    // overflow arc of the kept solver.
                    if (problem.drain_capacity_within(a, k) != k)
                        return false;
                    ++m_successful_capacity_decreases;
                    ++m_drained_arcs;
                } else if (problem.drain_capacity(a, k)) {
                    ++m_successful_capacity_decreases;
                    ++m_drained_arcs;
                } else {
                    ++m_unsuccessful_capacity_decreases;
                    RTM_CHECK_TEXT(flow_needs != get_arc_capacity_for_unrelaxed_constraint(),
                                   "new_capacity != get_arc_capacity_for_unrelaxed_constraint()");
                    // Constraints handled earlier in the same update have already changed the kept
                    // solver, and nothing is rolled back here. After a false the caller has to
                    // drop the kept solver rather than continue from it.
                    return false;
                }
            }
        }
    }
    if (needs_new_arc) {
        // The three counters separate a changed weight, a constraint that had an arc before, and
        // one seen for the first time. This must come before the tracking and the new arc below,
        // because both overwrite the state it reads.
        if (m_flow_state.is_tracked_constraint(edge_id))
            ++m_arcs_for_repriced_constraints;
        else if (m_flow_state.get_solver_arc(edge_id) >= 0)
            ++m_arcs_for_returning_constraints;
        else
            ++m_arcs_for_new_constraints;
        if (mark_condition)
            m_flow_state.track_constraint(edge_id);
        const size_t s = static_cast<size_t>(src), d = static_cast<size_t>(dst);
        const int64_t w = edge.get_weight();
        int64_t c;
        // This equals kept_cost with a saved solution of all zeros. With w = 3, 2 at the target
        // and 1 at the source, the cost is 4.
        if (pre_placement_early) {
            c = w + static_cast<int64_t>(m_cumulative_retiming_solution[d]) - m_cumulative_retiming_solution[s];
        } else {
            c = kept_cost();
        }
        add_constraint_arc(c, true);
    }
    return true;
}

// Finds the sites that share one architectural constraint. That constraint names a single site in
// its edge1, so each scope edge looks up the constraint it would produce and, if that names a
// different site, is listed under the constraint's id. add_arc_for_constraint then gives each
// listed site its own area arc.
void RTM_MIN_COST_FLOW_RETIMER::collect_shared_area_sites()
{
    m_shared_area_sites_collected = true;
    m_shared_area_sites.clear();
    RTM_CONSTRAINT_GRAPH &cg = const_cast<RTM_CONSTRAINT_GRAPH &>(m_constraint_graph);
    for_each_scope_rdg_edge([&](const RDG_EDGE &e) {
        if (e.get_src_node_id() == e.get_dst_node_id())
            return;
        // The ceiling's weight as stored: capacity - count, moved by the solutions applied so far.
        const size_t u = static_cast<size_t>(e.get_src_node_id()), v = static_cast<size_t>(e.get_dst_node_id());
        // With capacity 1, count 0, and cumulative values 2 at v and 1 at u, the weight searched
        // for is 1 - 0 + 2 - 1 = 2. The lookup has to match this exactly, so the formula must move
        // together with the way stored weights are updated.
        const int32_t weight = e.get_reg_capacity() - e.get_reg_count() + m_cumulative_retiming_solution[v] -
                               m_cumulative_retiming_solution[u];
        // The ceiling runs against the edge, from v to u, which is why the two ends are swapped in
        // the call.
        const RBF_EDGE *ceiling = cg.find_edge(static_cast<uint32_t>(v), static_cast<uint32_t>(u),
                                               RBF_EDGE::ARCHITECTURAL, weight, RBF_EDGE::ALL_CLOCK_TRANSFERS);
        // The site named by edge1 is left out because it already gets its area arc directly;
        // listing it here would price it twice. An edge with no matching constraint is passed
        // over.
        if (ceiling != nullptr && ceiling->get_edge1() != e.get_id())
            m_shared_area_sites[ceiling->get_id()].push_back(e.get_id());
    });
}

// ---------------------------------------------------------------------------------------------
// Problem assembly

namespace {

// The dual graph's own manager takes precedence, and the flow state's is the fallback. The result
// can be null, so the incentive methods assert on it before use.
const RTM_HIPI_SLOT_MGR *slot_mgr_of(const RTM_DUAL_GRAPH &dual_graph, const RTM_FLOW_STATE &flow_state)
{
    if (dual_graph.get_hipi_slot_mgr() != nullptr)
        return dual_graph.get_hipi_slot_mgr();
    return flow_state.hipi_slot_mgr();
}

} // namespace

// Nodes come first because each arc looks up its ends through the node numbering. Greedy mode then
// ends the assembly early, so neither the early extras nor the register-move costs are mixed with
// its arcs, and m_moves_priced_cumulatively keeps its former value.
void RTM_MIN_COST_FLOW_RETIMER::init_flow_problem(RTM_FLOW_NETWORK &problem)
{
    const bool pre_placement_early = is_pre_placement_early();
    // 1. Nodes (a kept solver's nodes are reused, not added again).
    add_network_nodes(problem, false);

    // 2. Constraint arcs, shuffled on request.
    if (rtm_cfg_is_on("rtm_shuffle_min_cost_arcs", false)) {
        std::vector<int32_t> ids;
        for_each_scope_constraint_edge([&](const RBF_EDGE &e) { ids.push_back(e.get_id()); });
        // The seed is fixed, so the shuffled order repeats from run to run and a result that
        // depends on arc order can be reproduced.
        std::mt19937 rng(5489u);
        std::shuffle(ids.begin(), ids.end(), rng);
        // Only ids survive the shuffle, so no ready capacity is passed and each is computed again.
        // The result can be ignored here and below because false is returned in update mode alone.
        for (int32_t id : ids)
            add_arc_for_constraint(problem, *m_constraint_graph.get_edge(id), false);
    } else {
        for_each_scope_constraint_edge_priced(
            [&](const RBF_EDGE &e, const int64_t *capacity) { add_arc_for_constraint(problem, e, false, capacity); });
    }

    // A census of the constraint arcs (debug output): how many join a pair of nodes another arc
    // already joins, and how far each is from a violation (its cost: the registers the current
    // solution leaves along the constraint beyond what it asks).
    if (debug_on()) {
        std::unordered_map<uint64_t, int64_t> cheapest;
        int64_t arcs = 0, parallel = 0, dominated = 0, tight = 0, one = 0, far = 0;
        for_each_scope_constraint_edge_priced([&](const RBF_EDGE &e, const int64_t *capacity) {
            if (capacity != nullptr ? *capacity == 0 : !include_in_flow(e))
                return;
            if (e.get_src_node_id() == e.get_dst_node_id())
                return;
            ++arcs;
            const int64_t c = get_retimed_weight(e);
            (c <= 0 ? tight : c == 1 ? one : far) += 1;
            // The source fills the high 32 bits and the target the low 32, so opposite directions
            // count as different pairs. Source 1 and target 2 give 4294967298.
            const uint64_t key = (uint64_t{e.get_src_node_id()} << 32) | e.get_dst_node_id();
            auto [it, added] = cheapest.emplace(key, c);
            if (!added) {
                ++parallel;
                // Each arc is compared only with those seen before it. Costs 3, 1, 2 on one pair
                // count two parallel arcs but one dominated: 1 undercuts 3, and 2 does not
                // undercut 1.
                if (c >= it->second)
                    ++dominated;
                it->second = std::min(it->second, c);
            }
        });
        rtm_dbg_print("%s: network census: %lld constraint arcs; %lld join a pair another arc joins (%lld of them no "
                      "cheaper than one before); cost <= 0: %lld, 1: %lld, >= 2: %lld",
                      m_log_prefix.c_str(), static_cast<long long>(arcs), static_cast<long long>(parallel),
                      static_cast<long long>(dominated), static_cast<long long>(tight), static_cast<long long>(one),
                      static_cast<long long>(far));
    }

    // 3. Greedy mode.
    const bool greedy_forward =
        pre_placement_early ? RTM_CFG::RTM_GREEDY_FORWARD_EARLY_RETIME : RTM_CFG::RTM_GREEDY_FORWARD_RESOLUTION;
    const bool greedy_backward =
        pre_placement_early ? RTM_CFG::RTM_GREEDY_BACKWARD_EARLY_RETIME : RTM_CFG::RTM_GREEDY_BACKWARD_RESOLUTION;
    // If both directions are switched on, forward wins and the backward option has no effect.
    if (greedy_forward) {
        add_register_move_maximization_arcs(problem, true);
        return;
    }
    if (greedy_backward) {
        add_register_move_maximization_arcs(problem, false);
        return;
    }

    // 4. Early extras.
    if (pre_placement_early) {
        // Each extra accepts only some problem kinds. The DSP extra requires
        // INCREMENTAL_COST_SCALING and the carry-chain extra SMALL_NETWORK_SIMPLEX, so a run with
        // both switched on meets one of the two errors.
        const RTM_FLOW_NETWORK::KIND kind = problem.kind();
        if (RTM_CFG::RTM_EARLY_RETIMER_MINIMIZE_LUT_CHAINS) {
            if (kind == RTM_FLOW_NETWORK::GENERIC)
                RTM_INTERNAL_ERROR("%s", "Tried reusing lut chains in a solver incompatible with early retiming.");
            add_constraints_from_previous_iteration(problem);
        }
        // The cost becomes the capacity of the arcs, and an arc of capacity 0 could carry no flow,
        // so a cost of 0 skips the walk over the edges.
        if (RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER && RTM_CFG::RTM_EARLY_RETIMER_FREE_FF_INCENTIVE_COST > 0)
            add_free_ff_incentive_arcs(problem);
        if (RTM_CFG::RTM_EARLY_RETIMER_DSP_PIPELINE_STAGES > 0) {
            if (kind != RTM_FLOW_NETWORK::INCREMENTAL_COST_SCALING)
                RTM_INTERNAL_ERROR("%s", "We don't support network simplex/non-incremental cost-scaling when doing LUT "
                                         "depth minimization in the early retimer yet");
            add_dsp_iterm_incentive_arcs(problem);
        }
        if ((RTM_CFG::RTM_EARLY_RETIMING_DEMUX_SCLR || RTM_CFG::RTM_EARLY_RETIMING_DEMUX_ENA) &&
            RTM_CFG::RTM_EARLY_RETIMER_DEMUX_COST > 0) {
            if (kind == RTM_FLOW_NETWORK::GENERIC)
                RTM_INTERNAL_ERROR("%s",
                                   "We don't support this algorithm when doing LUT depth minimization in the early retimer yet");
            add_demux_penalty_arcs(problem);
        }
        if (RTM_CFG::RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN) {
            if (kind != RTM_FLOW_NETWORK::SMALL_NETWORK_SIMPLEX)
                RTM_INTERNAL_ERROR("%s", "We don't support incremental/non-incremental cost-scaling when retiming for "
                                         "carry chain during the early retimer");
            add_carry_chain_incentive_arcs(problem);
        }
    }

    // 5. Register moves.
    if (RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES) {
        const std::pair<int32_t, double> stats = get_total_solution_statistics();
        const int32_t M = stats.first;
        const double A = stats.second;
        const double L = static_cast<double>(static_cast<float>(RTM_CFG::RTM_FLOW_RETIMER_ABS_R_LIMIT));
        const int32_t LM = RTM_CFG::RTM_FLOW_RETIMER_ABS_R_LIMIT_MAX;
        const char *p = m_log_prefix.c_str();
        // The average may equal its limit, but the maximum must stay below its own: with M = 5 and
        // LM = 5 the cumulative pricing is off. minimize_cumulative_moves repeats this test and
        // has to be changed along with it.
        const bool cumulative = A <= L && M < LM;
        m_moves_priced_cumulatively = cumulative;
        if (cumulative) {
            if (m_verbosity >= 1)
                rtm_dbg_print("%s: Minimizing cumulative register moves. Average |r| = %8.3f is within limit of %8.3f, "
                              "and max |r| = %d is within limit of %d.",
                              p, A, L, M, LM);
        } else if (A > L) {
            rtm_dbg_print("%s: Disabling minimization of cumulative register moves to limit run time. Average |r| = "
                          "%8.3f exceeds limit of %8.3f. Minimizing min-cost flow moves to ensure convergence.",
                          p, A, L);
        } else {
            rtm_dbg_print("%s: Disabling minimization of cumulative register moves to limit run time. Max |r| = %d "
                          "exceeds limit of %d. Minimizing min-cost flow moves to ensure convergence.",
                          p, M, LM);
        }
        add_register_move_cost_arcs(problem, cumulative);
    }
}

bool RTM_MIN_COST_FLOW_RETIMER::minimize_cumulative_moves() const
{
    const std::pair<int32_t, double> stats = get_total_solution_statistics();
    const double L = static_cast<double>(static_cast<float>(RTM_CFG::RTM_FLOW_RETIMER_ABS_R_LIMIT));
    return stats.second <= L && stats.first < RTM_CFG::RTM_FLOW_RETIMER_ABS_R_LIMIT_MAX;
}

void RTM_MIN_COST_FLOW_RETIMER::add_register_move_cost_arcs(RTM_FLOW_NETWORK &problem, bool minimize_cumulative_moves)
{
    const char *p = m_log_prefix.c_str();
    if (m_verbosity >= 3 && debug_on())
        rtm_dbg_print("%s: Add arcs that minimize number of register moves:", p);
    const RDG_NODE_ID h = m_dual_graph.get_host_node_id();
    const int32_t H = get_network_node_id_of_dual_node_id(h);
    RTM_ASSERT(m_cumulative_retiming_solution[static_cast<size_t>(h)] == 0);
    RTM_ASSERT(m_current_retiming_solution[static_cast<size_t>(h)] == 0);
    // The setting is read once, on the first call, and kept for the life of the process.
    static const bool s_no_move_for_dt = rtm_cfg_is_on("rtm_no_move_constraint_for_dt", false);
    const bool early_run = m_flow_state.m_is_in_early_rtm;
    int32_t skipped = 0, added = 0;
    for_each_scope_node([&](RDG_NODE_ID n) {
        RTM_ASSERT(n != RDG_INVALID_NODE_ID);
        if (n == h)
            return;
        // A zero-weight DONT_TOUCH constraint from the host already governs the node, so outside
        // early runs the option saves it the move arcs.
        if (!early_run && s_no_move_for_dt &&
            const_cast<RTM_CONSTRAINT_GRAPH &>(m_constraint_graph)
                    .find_edge(static_cast<uint32_t>(h), static_cast<uint32_t>(n), RBF_EDGE::DONT_TOUCH, 0,
                               RBF_EDGE::ALL_CLOCK_TRANSFERS) != nullptr) {
            ++skipped;
            return;
        }
        const int32_t N = get_network_node_id_of_dual_node_id(n);
        // The value is the total move of the node so far: cumulative 2 and current -1 give 1. With
        // 0 instead, moves are priced from where this solve starts, and earlier moves cost
        // nothing.
        const int64_t f = minimize_cumulative_moves
                              ? static_cast<int64_t>(m_cumulative_retiming_solution[static_cast<size_t>(n)]) +
                                    m_current_retiming_solution[static_cast<size_t>(n)]
                              : 0;
        // Each node's supply of 1 is matched by -1 at the host, so the supplies still sum to 0,
        // which a feasible flow needs. This branch works only with a problem kind that accepts
        // supplies.
        if (m_minimization_arcs_as_supplies) {
            problem.add_arc(N, H, f, 2 * static_cast<int64_t>(m_register_move_cost));
            problem.add_supply(N, 1);
            problem.add_supply(H, -1);
        } else {
            // The two arcs have opposite costs and the same capacity, so by duality they charge
            // m_register_move_cost for each unit the total move lies away from zero, in either
            // direction.
            problem.add_arc(N, H, f, m_register_move_cost);
            problem.add_arc(H, N, -f, m_register_move_cost);
        }
        ++added;
    });
    rtm_dbg_print("%s: Skipped %d move constraints", p, skipped);
    if (m_verbosity >= 1)
        rtm_dbg_print("%s: Added register-move cost arcs for %d out of %d nodes", p, added,
                      static_cast<int>(m_dual_graph.get_num_nodes()));
}

// Unlike the cost arcs, each node gets a single arc to or from the host, so only one direction of
// movement is rewarded. The host's own value must be 0, because it is the reference for the
// others.
void RTM_MIN_COST_FLOW_RETIMER::add_register_move_maximization_arcs(RTM_FLOW_NETWORK &problem, bool forward)
{
    if (m_verbosity > 2 && debug_on())
        rtm_dbg_print("%s: Add arcs that maximize number of register moves:", m_log_prefix.c_str());
    const RDG_NODE_ID h = m_dual_graph.get_host_node_id();
    const int32_t H = get_network_node_id_of_dual_node_id(h);
    RTM_ASSERT(m_cumulative_retiming_solution[static_cast<size_t>(h)] == 0);
    RTM_ASSERT(m_current_retiming_solution[static_cast<size_t>(h)] == 0);
    const int64_t T = RTM_CFG::RTM_GREEDY_TARGET_R;
    for_each_scope_node([&](RDG_NODE_ID n) {
        if (n == h)
            return;
        const int32_t N = get_network_node_id_of_dual_node_id(n);
        const int64_t f = static_cast<int64_t>(m_cumulative_retiming_solution[static_cast<size_t>(n)]) +
                          m_current_retiming_solution[static_cast<size_t>(n)];
        if (forward)
            problem.add_arc(N, H, -f - T, m_register_move_cost);
        else
            problem.add_arc(H, N, f - T, m_register_move_cost);
    });
}

// An arc of cost -1 stands for a constraint that is one register short, so it is charged until the
// solve brings a register onto the free FF edge. The configured cost is its capacity and thus
// bounds what the incentive can outweigh.
void RTM_MIN_COST_FLOW_RETIMER::add_free_ff_incentive_arcs(RTM_FLOW_NETWORK &problem)
{
    rtm_dbg_print("%s", "Adding free FF incentivization arcs");
    const RTM_HIPI_SLOT_MGR *mgr = slot_mgr_of(m_dual_graph, m_flow_state);
    RTM_ASSERT(mgr != nullptr);
    for_each_scope_rdg_edge([&](const RDG_EDGE &e) {
        const RTM_HIPI_SLOT slot = mgr->get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
        if (slot.get_type() != RTM_NODE_TYPE_FREE_FF)
            return;
        problem.add_arc(get_network_node_id_of_dual_node_id(e.get_src_node_id()),
                        get_network_node_id_of_dual_node_id(e.get_dst_node_id()), -1,
                        RTM_CFG::RTM_EARLY_RETIMER_FREE_FF_INCENTIVE_COST);
    });
}

void RTM_MIN_COST_FLOW_RETIMER::add_dsp_iterm_incentive_arcs(RTM_FLOW_NETWORK &problem)
{
    rtm_dbg_print("%s", "Adding DSP iterms incentivization arcs");
    const RTM_HIPI_SLOT_MGR *mgr = slot_mgr_of(m_dual_graph, m_flow_state);
    RTM_ASSERT(mgr != nullptr);
    int32_t added = 0;
    for_each_scope_rdg_edge([&](const RDG_EDGE &pe) {
        const RTM_HIPI_SLOT slot = mgr->get_slot_from_slot_id(static_cast<int>(pe.get_hipi_slot_id()));
        if (slot.get_type() != RTM_NODE_TYPE_ITERM)
            return;
        const CDB_ATOM_NODE *atom = slot.get_atom_node(*mgr);
        if (atom == nullptr || !atom->is_mac())
            return;
        // 1. Registers the block still needs in front of it.
        int32_t k = RTM_CFG::RTM_EARLY_RETIMER_DSP_PIPELINE_STAGES;
        RDG_NODE_ID cur = pe.get_dst_node_id();
        // The bound on the steps ends the walk even if the edges form a loop. Otherwise it stops
        // where the path forks or ends, or where the next edge no longer belongs to the same
        // block.
        for (uint32_t steps = 0; steps <= m_dual_graph.get_num_nodes(); ++steps) {
            const RDG_NODE &node = m_dual_graph.get_node(cur);
            if (node.m_out_end - node.m_out_begin != 1)
                break;
            const RDG_EDGE &q = m_dual_graph.get_edge(*node.begin_out_edges(m_dual_graph));
            const RTM_HIPI_SLOT qs = mgr->get_slot_from_slot_id(static_cast<int>(q.get_hipi_slot_id()));
            if (qs.get_type() != RTM_NODE_TYPE_BURIED || qs.get_atom_node(*mgr) != atom)
                break;
            RTM_CHECK_TEXT(q.get_reg_count() == 0 || q.get_reg_count() == 1,
                           "outgoing_edge.get_reg_count() > 0 == outgoing_edge.get_reg_count() == 1");
            if (q.get_reg_count() == 1)
                --k;
            cur = q.get_dst_node_id();
        }
        // 2.
        if (RTM_CFG::RTM_EARLY_RETIMER_VERBOSE)
            rtm_dbg_print("MAC %s needs %d registers to hit the target pipeline", slot.get_string(*mgr).c_str(), k);
        // 3.
        const size_t s = static_cast<size_t>(pe.get_src_node_id()), d = static_cast<size_t>(pe.get_dst_node_id());
        // The cost is what the input edge holds less what is still needed. With no register there,
        // equal cumulative values at both ends and k = 1 it is -1, so the arc is charged until one
        // more register arrives.
        const int64_t cost = static_cast<int64_t>(pe.get_reg_count()) + m_cumulative_retiming_solution[s] -
                             m_cumulative_retiming_solution[d] - k;
        problem.add_arc(get_network_node_id_of_dual_node_id(pe.get_src_node_id()),
                        get_network_node_id_of_dual_node_id(pe.get_dst_node_id()), cost,
                        RTM_CFG::RTM_EARLY_RETIMER_DSP_PIPELINE_INCENTIVE_COST);
        ++added;
    });
    rtm_dbg_print("Added %d DSP iterm incentivization arcs", added);
}

void RTM_MIN_COST_FLOW_RETIMER::add_demux_penalty_arcs(RTM_FLOW_NETWORK &problem)
{
    rtm_dbg_print("%s", "Adding arcs to penalize demuxing");
    const RTM_HIPI_SLOT_MGR *mgr = slot_mgr_of(m_dual_graph, m_flow_state);
    RTM_ASSERT(mgr != nullptr);
    int32_t added = 0;
    for_each_scope_rdg_edge([&](const RDG_EDGE &e) {
        // Only edges allowed to become empty are of interest: where a minimum is set, the register
        // cannot all be moved away.
        if (e.get_reg_min() != 0)
            return;
        const RTM_HIPI_SLOT slot = mgr->get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
        if (slot.get_type() != RTM_NODE_TYPE_FF)
            return;
        const CDB_ATOM_NODE *atom = slot.get_atom_node(*mgr);
        if (atom == nullptr)
            return;
        // Each signal type counts only if its own option is on. A register with both a synchronous
        // clear or load and a clock enable still gets one arc, not two.
        const bool sclr = RTM_CFG::RTM_EARLY_RETIMING_DEMUX_SCLR && rtm_ff_has_sync_clear_or_load(atom);
        const bool ena = RTM_CFG::RTM_EARLY_RETIMING_DEMUX_ENA && rtm_ff_has_clock_enable(atom);
        if (!sclr && !ena)
            return;
        // Cost 0 means the present state is just acceptable: keeping the register here is free,
        // and taking it off the edge is charged.
        problem.add_arc(get_network_node_id_of_dual_node_id(e.get_src_node_id()),
                        get_network_node_id_of_dual_node_id(e.get_dst_node_id()), 0,
                        RTM_CFG::RTM_EARLY_RETIMER_DEMUX_COST);
        ++added;
    });
    rtm_dbg_print("Added %d arcs to penalize demuxing", added);
}

void RTM_MIN_COST_FLOW_RETIMER::add_carry_chain_incentive_arcs(RTM_FLOW_NETWORK &problem)
{
    rtm_dbg_print("%s", "Adding carry chain hipi slots incentivization arcs");
    const RTM_HIPI_SLOT_MGR *mgr = slot_mgr_of(m_dual_graph, m_flow_state);
    RTM_ASSERT(mgr != nullptr);
    int32_t added = 0;
    for_each_scope_rdg_edge([&](const RDG_EDGE &e) {
        const RTM_HIPI_SLOT slot = mgr->get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
        // Two kinds of slot qualify: the carry input of a cell, and a register that passes the
        // single-fanout test. All others get no arc. As with the free FF arcs, cost -1 makes the
        // incentive hold until one register is gained.
        bool incentive = false;
        if (slot.get_type() == RTM_NODE_TYPE_ITERM) {
            const CDB_ATOM_ITERM *iterm = slot.get_iterm(*mgr);
            incentive = iterm != nullptr && iterm->get_port_type() == DB_IPORT_CARRY_IN;
        } else if (slot.get_type() == RTM_NODE_TYPE_FF) {
            incentive = rtm_is_hipi_reg_with_single_lcell_fanout(slot.get_atom_node(*mgr));
        }
        if (!incentive)
            return;
        problem.add_arc(get_network_node_id_of_dual_node_id(e.get_src_node_id()),
                        get_network_node_id_of_dual_node_id(e.get_dst_node_id()), -1,
                        RTM_CFG::RTM_CARRY_CHAIN_HIPI_ARC_CAPACITY);
        ++added;
    });
    rtm_dbg_print("Added %d incentivization arcs for carry chain hipi slots", added);
}
