// RTM_MAX_FLOW_RETIMER (see rtm_max_flow_retimer.h).
#include "flow_retimers/rtm_max_flow_retimer.h"

#include <algorithm>
#include <map>
#include <string>

#include "host/support/gen/gen_profiler.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "flow_retimers/rtm_max_flow_network.h"
#include "graphs/rtm_constraint_graph.h"
#include "solver/rtm_retiming_solution.h"

namespace {

// Counts how many entries of the solution hold each retiming value, the host's entry included. The
// std::map keeps the values in ascending order, so a solution {0, -1, 0} gives "Histogram: r:count
// = -1:1 0:2".
std::string histogram(const RTM_RETIMING_SOLUTION &solution)
{
    std::map<int32_t, int64_t> counts;
    for (size_t i = 0; i < solution.get_size(); ++i)
        ++counts[solution[i]];
    std::string s = "Histogram: r:count =";
    for (const auto &[r, c] : counts)
        s += " " + std::to_string(r) + ":" + std::to_string(c);
    return s;
}

// Walks the edges in id order. An id may have no edge behind it, so f is called only for ids whose
// pointer is not null and can take a reference.
template <class F>
void for_each_edge(const RTM_CONSTRAINT_GRAPH &g, F &&f)
{
    const uint32_t n = g.get_num_edge_ids();
    for (uint32_t id = 0; id < n; ++id) {
        const RBF_EDGE *e = g.get_edge(id);
        if (e != nullptr)
            f(*e);
    }
}

} // namespace

// Copies the prices and switches out of RTM_CFG, so later changes of the configuration do not
// reach this object. The solutions and graphs are held by reference and must outlive it. A cost
// term that is switched off gets price 0 for register area and register moves, which lets the
// accounting multiply by the price without asking for the switch.
RTM_MAX_FLOW_RETIMER::RTM_MAX_FLOW_RETIMER(RTM_RETIMING_SOLUTION &current_solution,
                                           const RTM_RETIMING_SOLUTION &cumulative_solution,
                                           const RTM_CONSTRAINT_GRAPH &constraint_graph, bool minimize_register_area)
    : m_current_retiming_solution(current_solution), m_cumulative_retiming_solution(cumulative_solution),
      m_constraint_graph(constraint_graph), m_dual_graph(constraint_graph.get_dual_graph()),
      m_unrelaxed_nontiming_cost(RTM_CFG::RTM_FLOW_RETIMER_NONTIMING_COST),
      m_unrelaxed_timing_cost(RTM_CFG::RTM_FLOW_RETIMER_TIMING_COST),
      m_relaxed_architectural_cost(RTM_CFG::RTM_FLOW_RETIMER_ARCHITECTURAL_COST),
      m_relaxed_hold_cost(RTM_CFG::RTM_FLOW_RETIMER_HOLD_COST),
      m_register_area_cost(minimize_register_area ? RTM_CFG::RTM_FLOW_RETIMER_REGISTER_AREA_COST : 0),
      m_register_move_cost(RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES ? RTM_CFG::RTM_FLOW_RETIMER_REGISTER_MOVE_COST : 0),
      m_hipi_architectural_relaxation(RTM_CFG::RTM_BASE_NUM_REG_PER_NODE - 1),
      m_verbosity(RTM_CFG::RTM_FLOW_RETIMER_VERBOSITY), m_minimize_register_moves(RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES),
      m_minimize_cumulative_register_moves(
          RTM_CFG::RTM_MINIMIZE_REGISTER_MOVES ? static_cast<bool>(RTM_CFG::RTM_MINIMIZE_CUMULATIVE_REGISTER_MOVES) : true),
      m_minimize_architectural_violations(RTM_CFG::RTM_MINIMIZE_ARCHITECTURAL_VIOLATIONS),
      m_minimize_register_area(minimize_register_area),
      m_cost_initial_register(RTM_CFG::RTM_FLOW_RETIMER_COST_INITIAL_REGISTERS)
{
    // The relaxation is one less than the configured registers per node, so that setting must be
    // at least 1.
    RTM_ASSERT(m_hipi_architectural_relaxation >= 0);
    // The asserts fix the order of the prices: a relaxed violation costs more than a register
    // move, and an unrelaxed violation costs more than a relaxed one or a unit of register area.
    // With another order a cut could buy fewer moves or registers by breaking a constraint that
    // matters more.
    RTM_ASSERT(m_relaxed_hold_cost > m_register_move_cost);
    RTM_ASSERT(m_relaxed_architectural_cost > m_register_move_cost);
    RTM_ASSERT(m_unrelaxed_timing_cost > m_register_area_cost);
    RTM_ASSERT(m_unrelaxed_timing_cost > m_relaxed_hold_cost);
    RTM_ASSERT(m_unrelaxed_timing_cost > m_relaxed_architectural_cost);
    RTM_ASSERT(m_unrelaxed_nontiming_cost > m_register_area_cost);
    RTM_ASSERT(m_unrelaxed_nontiming_cost > m_relaxed_hold_cost);
    RTM_ASSERT(m_unrelaxed_nontiming_cost > m_relaxed_architectural_cost);
    // Equal prices are allowed here, unlike in the strict comparisons above.
    RTM_ASSERT(m_unrelaxed_nontiming_cost >= m_unrelaxed_timing_cost);
}

RTM_MAX_FLOW_RETIMER::~RTM_MAX_FLOW_RETIMER() = default;

// ---------------------------------------------------------------------------------------------
// The cost model

bool RTM_MAX_FLOW_RETIMER::is_in_flow(const RBF_EDGE &edge) const
{
    // Decides which constraints are priced, and is shared by the network, the cost report and the
    // final check in run(), so the three agree on the set of edges. Anything but a setup
    // constraint takes part unless it is disabled.
    if (edge.get_type() == RBF_EDGE::DISABLED)
        return false;
    if (!edge.is_setup())
        return true;
    const int sct = edge.get_super_ct();
    // A setup constraint without a target slack for its super clock transfer cannot be shown to
    // meet one, so it stays in.
    if (sct < 0 || static_cast<uint32_t>(sct) >= m_target_slacks.size())
        return true;
    const RTM_SLACK &t = m_target_slacks[static_cast<uint32_t>(sct)];
    const int64_t value = edge.get_slack_value();
    const int64_t d = std::max<int64_t>(edge.get_slack_divisor(), 1);
    // Compares the ratios value / divisor by cross-multiplication, which avoids rounding; a
    // divisor below 1 counts as 1. Slack 3/2 against target 2/1 gives 3 * 1 < 2 * 2, so the edge
    // is in the flow. Slack 4/2 gives 4 < 4, so an edge exactly at its target is left out.
    return value * std::max<int64_t>(t.m_divisor, 1) < d * static_cast<int64_t>(t.m_value);
}

int32_t RTM_MAX_FLOW_RETIMER::get_retimed_weight(const RBF_EDGE &edge) const
{
    // The weight left after the current solution is applied: w + r(src) - r(dst), where a negative
    // result is the number of units violated. With w = 1, r(src) = -2 and r(dst) = 0 it is -1. The
    // cumulative solution is not added here, while the register counts below do add it.
    return static_cast<int32_t>(edge.get_weight() +
                                static_cast<int64_t>(m_current_retiming_solution[edge.get_src_node_id()]) -
                                m_current_retiming_solution[edge.get_dst_node_id()]);
}

int64_t RTM_MAX_FLOW_RETIMER::get_violation_cost(const RBF_EDGE &edge) const
{
    // A relaxed constraint that is not a hold constraint costs 0. build_flow_network then adds no
    // violation arc for it, and print_costs_and_num_violations counts its violations without
    // pricing them.
    if (edge.has_relaxed_weight())
        return edge.is_hold() ? m_relaxed_hold_cost : 0;
    return edge.is_timing() ? m_unrelaxed_timing_cost : m_unrelaxed_nontiming_cost;
}

int32_t RTM_MAX_FLOW_RETIMER::get_architectural_relaxation(const RBF_EDGE &edge) const
{
    // Gives the weight below which an architectural edge starts to cost something, although it is
    // legal down to 0. The edge's register capacity c limits it to c - 1: with a configured
    // relaxation of 2, c = 8 gives 2, c = 2 gives 1 and c = 1 gives 0.
    if (m_hipi_architectural_relaxation <= 0 || edge.get_type() != RBF_EDGE::ARCHITECTURAL)
        return 0;
    const RDG_EDGE_ID rdg_edge_id = edge.get_edge1();
    RTM_ASSERT(rdg_edge_id != RDG_INVALID_EDGE_ID);
    const int c = m_dual_graph.get_edge(rdg_edge_id).get_reg_capacity();
    return c <= 1 ? 0 : std::min(m_hipi_architectural_relaxation, c - 1);
}

int64_t RTM_MAX_FLOW_RETIMER::count_register_moves(bool cumulative) const
{
    // Sums |r| over the nodes, where r is the current value or, if cumulative is set, current plus
    // cumulative. Values of -2, 0 and 3 make 5 moves.
    const RDG_NODE_ID host = m_dual_graph.get_host_node_id();
    int64_t moves = 0;
    for (size_t i = 0; i < m_current_retiming_solution.get_size(); ++i) {
        int64_t r = m_current_retiming_solution[i];
        if (cumulative)
            r += m_cumulative_retiming_solution[i];
        if (static_cast<RDG_NODE_ID>(i) == host) {
            // The host is the fixed reference of the retiming. As the target of the network it
            // stays off the source side, so a value other than 0 means the solution was already
            // shifted on entry.
            const int64_t delta_register_moves = r;
            RTM_ASSERT(delta_register_moves == 0);
        }
        moves += r < 0 ? -r : r;
    }
    return moves;
}

int64_t RTM_MAX_FLOW_RETIMER::count_register_area() const
{
    int64_t area = 0;
    for (const RDG_EDGE &e : m_dual_graph.get_edges()) {
        // build_flow_network uses the same filter. If the two differed, the cost measured here
        // would not change by what the flow predicts, and the assert in retime_step would fire.
        if (e.get_reg_capacity() < 1 || (!m_cost_initial_register && e.get_reg_count() != 0))
            continue;
        const size_t s = static_cast<size_t>(e.get_src_node_id()), t = static_cast<size_t>(e.get_dst_node_id());
        // Registers now on the edge: the initial count plus r(src) - r(dst), with r taken as
        // cumulative plus current. An edge that starts with 0 registers, with r(src) = 1 and
        // r(dst) = 0, holds 1.
        const int64_t current_reg_count = e.get_reg_count() + static_cast<int64_t>(m_cumulative_retiming_solution[s]) +
                                          m_current_retiming_solution[s] - m_cumulative_retiming_solution[t] -
                                          m_current_retiming_solution[t];
        RTM_ASSERT(current_reg_count >= 0);
        area += current_reg_count;
    }
    return area;
}

void RTM_MAX_FLOW_RETIMER::add_weighted_arc(RTM_MAX_FLOW_NETWORK &network, int u, int v, int64_t c, int64_t d) const
{
    // A step changes the difference of two nodes by at most 1, so an integer slack of 1 or more
    // cannot drop below 0 and needs no arc.
    if (d > 0)
        return;
    const RTM_MAX_FLOW_NETWORK::FLOW_NODE U = network.node(u), V = network.node(v);
    // At slack 0 the cost arises only if one end moves without the other: v alone in a forward
    // step, u alone in a backward one. The arc leaves the node whose lone move does harm, so it is
    // cut exactly when that node is on the source side and the other is not.
    if (d == 0) {
        if (m_forward)
            network.add_arc(V, U, c);
        else
            network.add_arc(U, V, c);
        return;
    }
    // Below 0 the cost is linear both ways, so a step can also win. Forward, the source arc to u
    // is cut if u stays and the target arc from v is cut if v moves. Less the source capacity c,
    // moving u alone gives 0 - c = -c, moving v alone 2c - c = c, and moving both or neither c - c
    // = 0.
    if (m_forward) {
        network.add_source_arc(U, c);
        network.add_target_arc(V, c);
    } else {
        network.add_source_arc(V, c);
        network.add_target_arc(U, c);
    }
}

// ---------------------------------------------------------------------------------------------
// The steps

void RTM_MAX_FLOW_RETIMER::build_flow_network(RTM_MAX_FLOW_NETWORK &network)
{
    GEN_PROFILER profiler("RTM", "build_flow_network");
    const uint32_t num_dual_nodes = m_dual_graph.get_num_nodes();
    // 1. One network node per dual-graph node.
    for (uint32_t dual_node_id = 0; dual_node_id < num_dual_nodes; ++dual_node_id) {
        const int network_node_id = network.id(network.add_node());
        // Dual-graph node ids are used directly as network node ids from here on, so the two
        // numberings must coincide. For the same reason the source is added after the loop.
        RTM_ASSERT(network_node_id == static_cast<int>(dual_node_id));
    }
    // 2. Target: the host node; source: one more node.
    const RDG_NODE_ID host_node_id = m_dual_graph.get_host_node_id();
    // Making the host the target keeps it on the sink side of every cut, so its retiming value
    // never changes.
    network.set_target(network.node(host_node_id));
    const RTM_MAX_FLOW_NETWORK::FLOW_NODE source = network.add_node();
    const int network_source_id = network.id(source);
    RTM_ASSERT(network_source_id >= static_cast<int>(num_dual_nodes));
    network.set_source(source);
    // 3. Register moves.
    if (m_minimize_register_moves) {
        if (m_verbosity > 2)
            rtm_dbg_print("%s", "FLWRTM: Add arcs that minimize number of register moves:");
        // Register moves are measured from zero at the host, so both solutions must already be
        // normalized.
        RTM_ASSERT(m_cumulative_retiming_solution[static_cast<size_t>(host_node_id)] == 0);
        RTM_ASSERT(m_current_retiming_solution[static_cast<size_t>(host_node_id)] == 0);
        for (uint32_t n = 0; n < num_dual_nodes; ++n) {
            if (static_cast<RDG_NODE_ID>(n) == host_node_id)
                continue;
            int64_t a = m_current_retiming_solution[n];
            if (m_minimize_cumulative_register_moves)
                a += m_cumulative_retiming_solution[n];
            // If the step brings the node's value nearer to 0, staying costs the price, hence a
            // source arc. Otherwise moving costs it, hence a target arc. Forward from a = -2, |a|
            // falls to 1 and the move pays; forward from a = 0 it rises to 1.
            if ((m_forward && a < 0) || (!m_forward && a > 0))
                network.add_source_arc(network.node(static_cast<int>(n)), m_register_move_cost);
            else
                network.add_target_arc(network.node(static_cast<int>(n)), m_register_move_cost);
        }
    }
    // 4. Register area.
    if (m_minimize_register_area) {
        for (const RDG_EDGE &e : m_dual_graph.get_edges()) {
            if (e.get_reg_capacity() < 1 || (!m_cost_initial_register && e.get_reg_count() != 0))
                continue;
            const int initial_reg_count = e.get_reg_count();
            RTM_ASSERT(initial_reg_count >= 0);
            const size_t s = static_cast<size_t>(e.get_src_node_id()), t = static_cast<size_t>(e.get_dst_node_id());
            const int64_t b = initial_reg_count + static_cast<int64_t>(m_cumulative_retiming_solution[s]) +
                              m_current_retiming_solution[s] - m_cumulative_retiming_solution[t] -
                              m_current_retiming_solution[t];
            if (b >= 0)
                add_weighted_arc(network, static_cast<int>(t), static_cast<int>(s), m_register_area_cost, -b);
        }
    }
    // 5. Constraints.
    for_each_edge(m_constraint_graph, [&](const RBF_EDGE &edge) {
        if (!is_in_flow(edge))
            return;
        const int64_t d = get_retimed_weight(edge);
        const int64_t arc_capacity = get_violation_cost(edge);
        RTM_ASSERT(arc_capacity >= 0);
        const int u = static_cast<int>(edge.get_src_node_id()), v = static_cast<int>(edge.get_dst_node_id());
        // Zero-priced edges would add arcs that cannot influence the cut.
        if (arc_capacity >= 1) {
            if (m_verbosity >= 3)
                rtm_dbg_print("FLWRTM: Add arc for edge %s", edge.to_string().c_str());
            add_weighted_arc(network, u, v, arc_capacity, d);
        }
        const int32_t h = get_architectural_relaxation(edge);
        if (m_minimize_architectural_violations && h != 0) {
            if (m_verbosity >= 3)
                rtm_dbg_print("FLWRTM: Add arch arc for edge %s", edge.to_string().c_str());
            // A second term on the same edge, with its zero point moved up by h. For h = 2, a
            // weight of 3 adds nothing, a weight of 2 charges a step down to 1, and a weight of 1
            // can win by a step up to 2.
            add_weighted_arc(network, u, v, m_relaxed_architectural_cost, d - h);
        }
    });
}

int64_t RTM_MAX_FLOW_RETIMER::compute_retiming_using_max_flow(RTM_MAX_FLOW_NETWORK &network)
{
    GEN_PROFILER profiler("RTM", "compute_retiming_using_max_flow");
    // The cut that holds the source alone stands for moving nothing, so its capacity is the
    // baseline. It is one of the candidate cuts, so the minimum cannot exceed it.
    const int64_t initial_cut_value = network.get_source_capacity();
    network.create_max_flow_algorithm();
    const int64_t max_flow_value = network.run_max_flow();
    RTM_ASSERT(max_flow_value <= initial_cut_value);
    rtm_dbg_print("FLWRTM: initial cut=%6lld max flow=%6lld delta cost=%6lld", static_cast<long long>(initial_cut_value),
                  static_cast<long long>(max_flow_value), static_cast<long long>(max_flow_value - initial_cut_value));
    const int32_t moves = network.update_retiming_solution_using_min_cut(m_current_retiming_solution, m_forward ? 1 : -1);
    if (m_verbosity > 2)
        m_current_retiming_solution.print("Post-retime current retiming solution");
    rtm_dbg_print("FLWRTM: # min-cost-flow retiming moves    : %d", moves);
    rtm_dbg_print("FLWRTM: # hold-minimization retiming moves: %d", m_current_retiming_solution.sum_abs());
    // Zero or negative. A source capacity of 10 and a flow of 7 mean that the step lowers the cost
    // by 3. If the flow equals the source capacity, the source arcs are saturated, the residual
    // search reaches no node and nothing moves.
    return max_flow_value - initial_cut_value;
}

int64_t RTM_MAX_FLOW_RETIMER::retime_step()
{
    // The network is built afresh for each step, because its arcs depend on the current solution
    // and on m_forward.
    RTM_MAX_FLOW_NETWORK network(static_cast<int>(m_dual_graph.get_num_nodes()),
                                 static_cast<int>(m_constraint_graph.get_num_edge_ids()));
    build_flow_network(network);
    int64_t delta_cost = 0;
    // Without source capacity no move can gain anything, so the solve is skipped and the 0
    // returned ends the loop of the caller.
    if (network.get_source_capacity() >= 1) {
        const int64_t old_cost = print_costs_and_num_violations("before flow retiming");
        delta_cost = compute_retiming_using_max_flow(network);
        const int64_t new_cost = print_costs_and_num_violations("after flow retiming");
        const int64_t delta_total_cost = new_cost - old_cost;
        rtm_dbg_print("FLWRTM: old cost=%lld new cost=%lld cost change=%lld delta cost=%lld",
                      static_cast<long long>(old_cost), static_cast<long long>(new_cost),
                      static_cast<long long>(delta_total_cost), static_cast<long long>(delta_cost));
        // Checks the flow against a full recount of the cost. A price or filter changed in
        // build_flow_network has to change in print_costs_and_num_violations as well.
        RTM_ASSERT(delta_cost == delta_total_cost);
    }
    return delta_cost;
}

int64_t RTM_MAX_FLOW_RETIMER::retime_in_both_directions()
{
    int64_t total = 0;
    for (const bool forward : {true, false}) {
        // Sets the state that the arc directions and the sign of the step are taken from; it must
        // not change between building a network and applying its cut.
        m_forward = forward;
        int64_t cumulative = 0;
        for (int32_t step = 0; step < 100; ++step) {
            const int64_t delta = retime_step();
            cumulative += delta;
            rtm_dbg_print("FLWRTM: %s retiming iteration %d: delta cost=%4lld cumulative delta cost=%4lld",
                          forward ? "Forward" : "Backward", step, static_cast<long long>(delta),
                          static_cast<long long>(cumulative));
            // A step without gain left the solution as it was, and a repeat would build the same
            // network. The limit of 100 steps bounds the run even while the cost still falls.
            if (delta >= 0)
                break;
        }
        total += cumulative;
    }
    rtm_dbg_print("FLWRTM: Cumulative retiming cost change: %lld", static_cast<long long>(total));
    return total;
}

void RTM_MAX_FLOW_RETIMER::run(const RTM_SLACK_VEC &target_slacks)
{
    // Must be set before anything calls is_in_flow, which compares setup slacks with these
    // targets.
    m_target_slacks = target_slacks;
    RTM_RETIMING_SOLUTION total(m_cumulative_retiming_solution);
    if (m_verbosity > 0) {
        total.add(m_current_retiming_solution);
        rtm_dbg_print("FLWRTM: current after flow retimer: %s", histogram(m_current_retiming_solution).c_str());
        rtm_dbg_print("FLWRTM: total after flow retimer: %s", histogram(total).c_str());
    }
    retime_in_both_directions();
    for_each_edge(m_constraint_graph, [&](const RBF_EDGE &edge) {
        if (!is_in_flow(edge) || edge.has_relaxed_weight())
            return;
        const int32_t d = get_retimed_weight(edge);
        // Relaxed constraints may stay violated at their price, but an unrelaxed one still below 0
        // means that the solution cannot be used.
        if (d < 0)
            RTM_INTERNAL_ERROR("Found unrelaxed constraint edge with violation (retimed weight=%d) after running flow "
                               "retimer:\n%s",
                               d, edge.to_string().c_str());
    });
    if (m_verbosity > 0) {
        // Starts again from the cumulative solution, since total still contains the current
        // solution as it was before the steps.
        total = m_cumulative_retiming_solution;
        total.add(m_current_retiming_solution);
        rtm_dbg_print("FLWRTM: current after flow retimer: %s", histogram(m_current_retiming_solution).c_str());
        rtm_dbg_print("FLWRTM: total after flow retimer: %s", histogram(total).c_str());
    }
}

int64_t RTM_MAX_FLOW_RETIMER::print_costs_and_num_violations(const char *label)
{
    GEN_PROFILER profiler("RTM", "print_costs_and_num_violations");
    int64_t arch_violations = 0, arch_cost = 0, hold_violations = 0, hold_cost = 0, non_hold_relaxed = 0;
    int64_t timing_violations = 0, nontiming_violations = 0;
    for_each_edge(m_constraint_graph, [&](const RBF_EDGE &edge) {
        if (!is_in_flow(edge))
            return;
        const int64_t d = get_retimed_weight(edge);
        if (edge.get_type() == RBF_EDGE::ARCHITECTURAL) {
            const int64_t h = get_architectural_relaxation(edge);
            if (d < h) {
                const int64_t v = h - std::max<int64_t>(d, 0);
                arch_violations += v;
                arch_cost += v * m_relaxed_architectural_cost;
            }
        }
        if (d >= 0)
            return;
        const int64_t a = -d;
        if (edge.has_relaxed_weight()) {
            if (edge.is_hold()) {
                hold_violations += a;
                hold_cost += a * m_relaxed_hold_cost;
            } else {
                // Reported only; get_violation_cost gives these violations price 0, so they stay
                // out of the sum returned.
                non_hold_relaxed += a;
            }
        } else if (edge.is_timing()) {
            timing_violations += a;
        } else {
            nontiming_violations += a;
        }
    });
    // Uses the same choice between current and cumulative moves as the arcs in build_flow_network.
    const int64_t moves = count_register_moves(m_minimize_cumulative_register_moves);
    const int64_t area = count_register_area();
    auto ll = [](int64_t v) { return static_cast<long long>(v); };
    rtm_dbg_print("FLWRTM: Retiming Violations and Costs (%s):", label);
    rtm_dbg_print("FLWRTM: Relaxed Hold Viols        : %12lld   Hold           Cost      : %12lld", ll(hold_violations),
                  ll(hold_cost));
    rtm_dbg_print("FLWRTM: Arch Viols                : %12lld   Arch           Cost      : %12lld", ll(arch_violations),
                  ll(arch_cost));
    rtm_dbg_print("FLWRTM: Num Register Moves        : %12lld   Register Move  Cost      : %12lld", ll(moves),
                  ll(moves * m_register_move_cost));
    rtm_dbg_print("FLWRTM: Register Area             : %12lld   Register Area  Cost      : %12lld", ll(area),
                  ll(area * m_register_area_cost));
    rtm_dbg_print("FLWRTM: Unrelaxed Timing Viols    : %12lld   Unrelaxed Timing Cost    : %12lld",
                  ll(timing_violations), ll(timing_violations * m_unrelaxed_timing_cost));
    rtm_dbg_print("FLWRTM: Unrelaxed Non-Timing Viols: %12lld   Unrelaxed Non-Timing Cost: %12lld",
                  ll(nontiming_violations), ll(nontiming_violations * m_unrelaxed_nontiming_cost));
    rtm_dbg_print("FLWRTM: Non-Hold Relaxed Viols    : %12lld", ll(non_hold_relaxed));
    // The sum that retime_step compares before and after a step.
    return timing_violations * m_unrelaxed_timing_cost + nontiming_violations * m_unrelaxed_nontiming_cost +
           area * m_register_area_cost + moves * m_register_move_cost + hold_cost + arch_cost;
}
