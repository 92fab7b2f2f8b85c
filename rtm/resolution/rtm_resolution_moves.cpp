// Register moves: one register across one node or strongly connected group, with the power-up
// values of the new register and the initial-condition constraints of a move that cannot keep them.
#include <algorithm>
#include <set>
#include <utility>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "resolution/rtm_initial_condition_moves.h"
#include "resolution/rtm_resolution_internal.h"
#include "solver/rtm_scc.h"

namespace {

using POWER_UP_KEY = RTM_CONSTRAINT_GRAPH::RTM_POWER_UP_KEY;

// Tells single_move which failure statistic to count besides the general one. It changes neither
// the returned status nor the constraints, and a move can fail with NO_REASON still set, for
// example when a power-up computation returns false.
enum FAILURE_REASON { NO_REASON, BACKWARD_RECONVERGENT, UNKNOWN_BURIED_POWER_UP };

// The input ports of buried block registers whose drivers must agree in a backward move.
constexpr int RAM_RECONVERGENCE_PORTS[] = {90, 102};
constexpr int LUTRAM_RECONVERGENCE_PORT = 41;

} // namespace

// Reverses the queue through a scratch buffer: emptying [a, b, c] from the back fills scratch with
// [c, b, a], and refilling from the front of scratch keeps that order. The queue's own capacity is
// not changed, so every register fits back in.
void RTM_RESOLUTION::reverse_queue(RESOLUTION_EDGE_STATE &state)
{
    RESOLUTION_EDGE_STATE::QUEUE scratch{RESOLUTION_EDGE_STATE::QUEUE::capacity_type(
        RESOLUTION_EDGE_STATE::MAX_QUEUE_CAPACITY, 0)};
    // Scratch is built with the maximum capacity, so it is cut to the exact number of registers it
    // has to hold.
    scratch.set_capacity(RESOLUTION_EDGE_STATE::QUEUE::capacity_type(state.m_q.size(), 0));
    while (!state.m_q.empty()) {
        scratch.push_back(state.m_q.back());
        state.m_q.pop_back();
    }
    while (!scratch.empty()) {
        state.m_q.push_back(scratch.front());
        scratch.pop_front();
    }
}

// Compares the input ports of a buried slot's atom with what earlier edges of the same move
// recorded. The caller owns the drivers map and passes the same one for the whole move, so two
// different blocks fed by one output are compared as well. True means that no conflict was found,
// which includes the cases with nothing to compare: the fast-forward flow, an edge id out of
// range, a slot that is not buried or has no atom, and an atom that is neither RAM nor LUTRAM.
bool RTM_RESOLUTION::buried_reconvergence_ok(RDG_EDGE_ID edge, RTM_POWERUP_MAP &drivers) const
{
    if (rtm_cfg_fast_forward_flow)
        return true;
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    if (!graph.is_valid_edge_id(edge) || static_cast<size_t>(edge) >= m_edge_state.size())
        return true;
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(graph.get_edge(edge).get_hipi_slot_id()));
    if (slot.get_type() != RTM_NODE_TYPE_BURIED)
        return true;
    CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
    if (atom == nullptr)
        return true;
    auto port_ok = [&](int port_type) {
        CDB_ATOM_ITERM *iterm = atom->get_input_term_by_type(port_type);
        if (iterm == nullptr || iterm->get_source() == nullptr)
            return true;
        CDB_ATOM_OTERM *driver = iterm->get_source();
        const bool inversion = iterm->is_inverted();
        // The first port that reaches a driver records its inversion and later ones must agree. If
        // port 90 reads driver d inverted, (d, true) is stored; when port 102 reads d without
        // inversion, emplace inserts nothing, true differs from false and the port is refused. The
        // stored flag later becomes the power-up value of the register pushed at d, so it cannot
        // stand for both polarities.
        const auto found = drivers.emplace(driver, inversion);
        return found.second || found.first->second == inversion;
    };
    if (atom->is_ram()) {
        for (int port : RAM_RECONVERGENCE_PORTS)
            if (!port_ok(port))
                return false;
        return true;
    }
    if (atom->is_lutram())
        return port_ok(LUTRAM_RECONVERGENCE_PORT);
    return true;
}

// True when the node has at least one edge and every incoming and outgoing edge sits on a terminal
// slot.
bool RTM_RESOLUTION::is_port_node(RDG_NODE_ID node) const
{
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RDG_NODE &n = graph.get_node(node);
    // Without this test a node that has no edges would run through the loops unchecked and count
    // as a port.
    if (n.in_edges_empty() && n.out_edges_empty())
        return false;
    for (auto range : {std::make_pair(n.begin_in_edges(graph), n.end_in_edges(graph)),
                       std::make_pair(n.begin_out_edges(graph), n.end_out_edges(graph))})
        for (auto it = range.first; it != range.second; ++it) {
            const int kind = mgr.get_slot_from_slot_id(static_cast<int>(graph.get_edge(*it).get_hipi_slot_id())).get_type();
            if (kind != RTM_NODE_TYPE_I_TERMINAL && kind != RTM_NODE_TYPE_O_TERMINAL && kind != RTM_NODE_TYPE_B_TERMINAL)
                return false;
        }
    return true;
}

// Moves one register across the unit of node, which is the node alone or its whole group, in two
// passes: the first pops the front register of each source edge, the second pushes a new register
// onto each destination edge. The sign of m_r gives the direction, so a forward move pops from
// incoming edges and a backward move from outgoing ones. A compatibility or power-up failure does
// not stop the move: the registers still cross and m_r still steps, so queues and remaining values
// stay in line, and the failure is reported through the returned status.
RTM_RESOLUTION_STATUS RTM_RESOLUTION::single_move(RDG_NODE_ID node, int level)
{
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    RTM_CHECK_TEXT(graph.is_valid_node_id(node), "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
    RTM_INITIAL_CONDITION &ic = *m_initial_condition;
    const std::string in = indent(level);
    const int32_t group = m_flow_state->scc()->node_id_to_group_id(static_cast<uint32_t>(node));
    const std::vector<uint32_t> unit = get_group_nodes(node);
    const int32_t v = m_r[static_cast<size_t>(node)];
    RTM_ASSERT(v != 0);
    const bool forward = v > 0;
    const bool early = m_flow_state->is_in_early_rtm();
    if (verbose())
        rtm_dbg_print("%sMoving single register %s across %d (group %d)", in.c_str(), forward ? "forward" : "backward",
                      node, group);
    if (!forward)
        rtm_stat_add(rtm_stat_backward_moves_attempted);
    // The remaining value steps towards zero: 3 becomes 2, and -3 becomes -2. The old value v is
    // kept, because the new registers, the dependency key and the constraints all refer to the
    // value before the move.
    const int32_t v_after = forward ? v - 1 : v + 1;

    RTM_RESOLUTION_STATUS compat = check_merge_compatibility(node);
    if (compat != RTM_RESOLUTION_SUCCESS)
        rtm_stat_add(rtm_stat_failed_moves_incompatibility);
    // Rebuilt for each move. The pop loop enters the unit's internal edges that gave up a
    // register, and the push loop puts one back on those internal edges and no others, so a loop
    // inside the unit holds as many registers after the move as before.
    m_group_edges_with_regs.clear();

    auto slot_of = [&](RDG_EDGE_ID e) {
        return mgr.get_slot_from_slot_id(static_cast<int>(graph.get_edge(e).get_hipi_slot_id()));
    };
    auto source_range = [&](const RDG_NODE &n) {
        return forward ? std::make_pair(n.begin_in_edges(graph), n.end_in_edges(graph))
                       : std::make_pair(n.begin_out_edges(graph), n.end_out_edges(graph));
    };
    // A slot that holds a flip-flop of its own: a flip-flop slot, or a routing element with a
    // register placed on it. The flip-flop is the last atom of the node the edge leaves, so its
    // power-up value is the node's logic through the flip-flop's data path; as an output term it
    // would be a boundary that counts as low whatever its data input holds.
    auto holds_flip_flop = [&](RDG_EDGE_ID e) {
        const RTM_HIPI_SLOT slot = slot_of(e);
        return slot.get_type() == RTM_NODE_TYPE_FF ||
               (slot.get_type() == RTM_NODE_TYPE_RE && mgr.find_pre_placed_atom(slot.get_gid()) != nullptr);
    };
    auto destination_range = [&](const RDG_NODE &n) {
        return forward ? std::make_pair(n.begin_out_edges(graph), n.end_out_edges(graph))
                       : std::make_pair(n.begin_in_edges(graph), n.end_in_edges(graph));
    };

    // Power-up handling of this move.
    bool power_up_on = m_compute_power_up && compat == RTM_RESOLUTION_SUCCESS;
    // Power-up values may be ignored when the don't-care option is on and
    // all_involved_regs_dont_care holds, but a forward move also needs hybrid retiming to be
    // enabled. With hybrid retiming off, a forward move of don't-care registers therefore still
    // cares, while a backward one does not.
    const bool cares = !(RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE &&
                         (RTM_CFG::RTM_ENABLE_CCYCLE_HYBRID_RETIMING || !forward) && all_involved_regs_dont_care(node));
    // Works together with power_up_on, which says whether power-ups are still being computed,
    // while this flag says whether the move may stand. Computation off with this flag true skips
    // the work without failing the move; off with this flag false ends in initial-condition
    // constraints and a retry.
    bool power_up_ok = true;
    FAILURE_REASON reason = NO_REASON;
    if (power_up_on) {
        bool buried_either_side = false, re_receiving = false;
        for (uint32_t u : unit) {
            const RDG_NODE &n = graph.get_node(static_cast<RDG_NODE_ID>(u));
            for (auto range : {std::make_pair(n.begin_in_edges(graph), n.end_in_edges(graph)),
                               std::make_pair(n.begin_out_edges(graph), n.end_out_edges(graph))})
                for (auto it = range.first; it != range.second; ++it)
                    if (slot_of(*it).get_type() == RTM_NODE_TYPE_BURIED)
                        buried_either_side = true;
            auto dst = destination_range(n);
            for (auto it = dst.first; it != dst.second; ++it)
                if (slot_of(*it).get_type() == RTM_NODE_TYPE_RE)
                    re_receiving = true;
        }
        // The first case skips the computation and lets the move stand. The second refuses the
        // move: outside early retiming, with RTM_HIPI_NO_POWER_UP set, a routing element must not
        // receive a register whose power-up value matters.
        if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_RAMS_AND_DSPS && rtm_cfg_fast_forward_flow && buried_either_side) {
            power_up_on = false;
        } else if (cares && RTM_CFG::RTM_HIPI_NO_POWER_UP && !early && re_receiving) {
            power_up_on = false;
            power_up_ok = false;
        }
    }
    // A name is kept when the whole unit consists of RE nodes and each popped register has a name
    // source; the pop loop clears the flag at the first register without one.
    bool keep_name = RTM_CFG::RTM_ENABLE_NAME_PRESERVING && all_nodes_are_re_nodes(node);
    const bool re_unit = all_nodes_are_re_nodes(node);

    // Pop loop: one register from every source edge of the unit.
    RTM_POWERUP_MAP powerup_map;
    RTM_POWERUP_MAP drivers; // buried-slot reconvergence: driving output -> inversion
    std::set<CDB_ATOM_OTERM *, RTM_OTERM_LESS> drivers_taken;
    std::set<POWER_UP_KEY> dependencies;
    std::vector<RDG_EDGE_ID> input_edges, output_edges, feedback_edges;
    uint32_t created_from = static_cast<uint32_t>(RDG_INVALID_EDGE_ID);
    uint32_t name_from = static_cast<uint32_t>(RDG_INVALID_EDGE_ID);
    bool seen_origin = false;
    int32_t max_depth = 0;
    RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph();
    for (uint32_t u32 : unit) {
        const RDG_NODE_ID u = static_cast<RDG_NODE_ID>(u32);
        const RDG_NODE &n = graph.get_node(u);
        // Such a member turns the power-up work off for the whole unit and withdraws a failure
        // that an earlier member recorded. For later members, the checks guarded by power_up_on
        // are then skipped in both loops.
        if (n.m_vlat_types != 0 || is_port_node(u)) {
            power_up_on = false;
            power_up_ok = true;
            reason = NO_REASON;
        }
        auto src = source_range(n);
        for (auto it = src.first; it != src.second; ++it) {
            const RDG_EDGE_ID e = *it;
            RESOLUTION_EDGE_STATE &state = state_of(e);
            state.m_touched = true;
            const RDG_EDGE &edge = graph.get_edge(e);
            const bool internal = is_unit_internal(e, u, group);
            if (internal) {
                // An empty internal edge is no error, since it gives nothing here and gets nothing
                // in the push loop. An empty edge that leads out of the unit fails the check
                // further down: the walk has to see to it that a register is there before the
                // move.
                if (state.m_q.empty()) {
                    if (verbose()) {
                        if (group < 0)
                            rtm_dbg_print("%sSkipping empty self-edge %d  (%d->%d)", in.c_str(), e,
                                          edge.get_src_node_id(), edge.get_dst_node_id());
                        else
                            rtm_dbg_print("%sSkipping group self-edge %d (%d->%d) group %d", in.c_str(), e,
                                          edge.get_src_node_id(), edge.get_dst_node_id(), group);
                    }
                    continue;
                }
                m_group_edges_with_regs.insert(static_cast<uint32_t>(e));
            }
            if (power_up_on && !forward && !buried_reconvergence_ok(e, drivers)) {
                power_up_on = false;
                power_up_ok = false;
                reason = BACKWARD_RECONVERGENT;
            }
            RTM_CHECK_TEXT(!state.m_q.empty(), "!state.m_q.empty()");
            const RESOLUTION_REG front = state.m_q.front();
            if (front.name_from_id == static_cast<uint32_t>(RDG_INVALID_EDGE_ID))
                keep_name = false;
            // The first popped register with an origin lends its origin and name source to the
            // registers this move creates. Until one turns up, registers without an origin are
            // passed over; later ones that have an origin are checked for unateness against the
            // chosen one.
            if (!seen_origin) {
                created_from = front.created_from_id;
                name_from = front.name_from_id;
                seen_origin = front.created_from_id != static_cast<uint32_t>(RDG_INVALID_EDGE_ID);
            } else if (front.created_from_id != static_cast<uint32_t>(RDG_INVALID_EDGE_ID) &&
                       compat == RTM_RESOLUTION_SUCCESS) {
                compat = check_merged_unateness(node, created_from, state);
                if (compat != RTM_RESOLUTION_SUCCESS) {
                    rtm_stat_add(rtm_stat_failed_moves_incompatibility);
                    power_up_on = false;
                }
            }
            // Collects the keys of the earlier moves that this move's power-ups rest on. A
            // register created across node 5 at value 2 with origin edge 7 carries the key {2, 5,
            // 7}. If node 9 then pops it at value 1 and takes over its origin, {1, 9, 7} is
            // recorded as resting on {2, 5, 7}, which makes a chain back to the initial registers.
            if (!early && cares && front.created_from_id != static_cast<uint32_t>(RDG_INVALID_EDGE_ID) &&
                !front.dont_care && cg != nullptr) {
                const POWER_UP_KEY key{front.r_at_move, front.moved_across_node,
                                       static_cast<int32_t>(front.created_from_id)};
                auto dep = cg->power_up_dependencies().find(key);
                const bool recorded = dep != cg->power_up_dependencies().end() && !dep->second.empty();
                if (recorded || !RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE ||
                    m_care_edges.find(front.created_from_id) != m_care_edges.end())
                    dependencies.insert(key);
            }
            if (power_up_on && cares) {
                if (!ic.check_reconvergent_power_up(e, front.power_up_high, powerup_map)) {
                    power_up_on = false;
                    power_up_ok = false;
                    reason = BACKWARD_RECONVERGENT;
                } else if (!forward && !ic.is_edge_ce_loop_or_qfbk_ff(e)) {
                    // Going backward, the popped edges are the unit's outputs, so they are sorted
                    // here; going forward, the outputs are the destination edges and the push loop
                    // sorts them. Internal edges and edges that hold a flip-flop go to the
                    // feedback list.
                    if (internal || holds_flip_flop(e))
                        feedback_edges.push_back(e);
                    else
                        output_edges.push_back(e);
                }
            }
            max_depth = std::max(max_depth, front.retiming_depth);
            state.pop_reg();
        }
    }

    for (uint32_t u : unit) {
        // All members of a group must step together, because apply_resolution_to_node checks that
        // they hold equal values.
        m_r[u] = v_after;
        (forward ? m_unchecked_nodes : m_unchecked_nodes_backward).set_range(u, u, false);
    }
    if (verbose())
        rtm_dbg_print("%sUsing %d as register to move, power-up care is %s", in.c_str(),
                      static_cast<int32_t>(created_from), cares ? "CARE" : "DON'T CARE");

    // Push loop: one register onto every destination edge of the unit.
    const int32_t new_depth = RTM_CFG::RTM_ENABLE_NAME_PRESERVING && re_unit ? max_depth : max_depth + 1;
    // Read after the pop loop on purpose: a failure found there has cleared power_up_on, and the
    // new registers then become don't-care.
    const bool new_dont_care = !(cares && power_up_on);
    for (uint32_t u32 : unit) {
        const RDG_NODE_ID u = static_cast<RDG_NODE_ID>(u32);
        const RDG_NODE &n = graph.get_node(u);
        auto dst = destination_range(n);
        for (auto it = dst.first; it != dst.second; ++it) {
            const RDG_EDGE_ID e = *it;
            RESOLUTION_EDGE_STATE &state = state_of(e);
            const RDG_EDGE &edge = graph.get_edge(e);
            // The queue is kept in the order of the direction that last pushed onto it, and new
            // registers go on at the back. When the direction changes, the registers already there
            // are turned round first; a queue of one reads the same both ways.
            if (state.m_touched && state.m_q.size() > 1 && state.m_forward_order != forward)
                reverse_queue(state);
            state.m_forward_order = forward;
            state.m_touched = true;
            const bool internal = is_unit_internal(e, u, group);
            if (internal && m_group_edges_with_regs.find(static_cast<uint32_t>(e)) == m_group_edges_with_regs.end()) {
                if (group >= 0) {
                    // The pop loop lists each internal edge that holds a register, so an unlisted
                    // one has to be empty here.
                    if (!state.m_q.empty())
                        RTM_INTERNAL_ERROR("Unexpected nonempty group self-edge %d (%d->%d) group %d", e,
                                           edge.get_src_node_id(), edge.get_dst_node_id(), group);
                    if (verbose())
                        rtm_dbg_print("%sSkipping group self-edge %d (%d->%d) group %d", in.c_str(), e,
                                      edge.get_src_node_id(), edge.get_dst_node_id(), group);
                } else if (verbose()) {
                    rtm_dbg_print("%sSkipping empty self-edge %d  (%d->%d)", in.c_str(), e, edge.get_src_node_id(),
                                  edge.get_dst_node_id());
                }
                continue;
            }
            RESOLUTION_REG reg;
            // No popped register had an origin, or nothing was popped at all. The new register
            // then copies the one at the back of the queue, without its name, or starts without an
            // origin when the queue is empty.
            if (!seen_origin) {
                if (!state.m_q.empty()) {
                    reg = state.m_q.back();
                    reg.name_from_id = static_cast<uint32_t>(RDG_INVALID_EDGE_ID);
                } else {
                    reg.moved_across_node = RDG_INVALID_NODE_ID;
                    reg.r_at_move = v;
                    reg.power_up_high = false;
                    reg.dont_care = new_dont_care;
                }
            } else {
                reg.created_from_id = created_from;
                reg.name_from_id = keep_name ? name_from : static_cast<uint32_t>(RDG_INVALID_EDGE_ID);
                reg.moved_across_node = node;
                reg.r_at_move = v;
                reg.power_up_high = false;
                reg.dont_care = new_dont_care;
                // The map has entries when a backward move met buried ports with a driver. The
                // register pushed at such a driver takes the recorded inversion as its power-up
                // value, so a driver stored with true gets a register that powers up high, and the
                // register cares even if the move does not.
                if (!drivers.empty()) {
                    CDB_ATOM_OTERM *t = ic.get_edge_oterm(e);
                    const auto d = t != nullptr ? drivers.find(t) : drivers.end();
                    if (d != drivers.end()) {
                        reg.power_up_high = d->second;
                        reg.dont_care = false;
                        drivers_taken.insert(t);
                    }
                }
            }
            reg.retiming_depth = new_depth;
            state.push_reg(reg, forward);
            if (power_up_on && cares && !ic.is_edge_ce_loop_or_qfbk_ff(e)) {
                const RTM_HIPI_SLOT slot = slot_of(e);
                // Without an output term there is nothing to tie a power-up value to, so the move
                // fails. The register has already been pushed, and the loop goes on to serve the
                // remaining edges.
                if (ic.get_slot_oterm(slot) == nullptr) {
                    power_up_on = false;
                    power_up_ok = false;
                    reason = UNKNOWN_BURIED_POWER_UP;
                } else if (!forward) {
                    // Internal edges that held a register were already sorted in the pop loop, so
                    // they are not listed again as inputs.
                    if (m_group_edges_with_regs.find(static_cast<uint32_t>(e)) == m_group_edges_with_regs.end())
                        input_edges.push_back(e);
                } else if (internal || holds_flip_flop(e)) {
                    feedback_edges.push_back(e);
                } else {
                    output_edges.push_back(e);
                }
            }
        }
    }

    // A move of don't-care registers makes don't-care registers: there is no power-up value to
    // compute for them, and none that a slot could refuse.
    if (power_up_on && cares) {
        // Both checks hold because each step above that fails the move or its compatibility also
        // clears power_up_on.
        RTM_CHECK_TEXT(power_up_ok, "initial_condition_successful");
        RTM_CHECK_TEXT(compat == RTM_RESOLUTION_SUCCESS, "result == RTM_RESOLUTION_SUCCESS");
        if (RTM_CFG::RTM_RESOLUTION_EXTRA_VERBOSE &&
            (!RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS ||
             m_resolution_counter >= RTM_CFG::RTM_ATOM_DEBUG_CHECKPOINT_STOP_COUNT - 5))
            ic.m_verbose = true;
        if (forward) {
            // A forward move with no listed edge has no register that needs a value, so
            // power_up_ok stays true.
            if (!output_edges.empty() || !feedback_edges.empty())
                power_up_ok = ic.compute_forward_power_ups(powerup_map, output_edges, feedback_edges, m_edge_state,
                                                           node, in);
        } else {
            power_up_ok = ic.compute_backward_power_ups(powerup_map, input_edges, output_edges, feedback_edges,
                                                        m_edge_state, node, in);
        }
    }
    // Each recorded driver must have received a register. With two drivers recorded and one
    // reached, 1 < 2 fails the move, since the other driver's power-up value would be lost.
    if (!drivers.empty() && drivers_taken.size() < drivers.size())
        power_up_ok = false;

    // The key every register of this move carries, and the registers whose power-ups it rests on.
    if (cares && !dependencies.empty() && cg != nullptr && seen_origin) {
        // Stored before the constraints are added, because add_initial_condition_constraints hands
        // the same key to the constraint graph to collect its support set.
        const POWER_UP_KEY key{v, node, static_cast<int32_t>(created_from)};
        cg->power_up_dependencies()[key].insert(dependencies.begin(), dependencies.end());
    }

    RTM_RESOLUTION_STATUS status = compat;
    if (!power_up_ok) {
        status = add_initial_condition_constraints(node, v, created_from);
        rtm_stat_add(rtm_stat_failed_moves_initial_condition);
        if (reason == BACKWARD_RECONVERGENT)
            rtm_stat_add(rtm_stat_failed_moves_backward_reconvergent);
        else if (reason == UNKNOWN_BURIED_POWER_UP)
            rtm_stat_add(rtm_stat_failed_moves_powerup_unknown_buried);
    }
    if (m_checkpoint_mode) {
        // In checkpoint mode the moves are expected to succeed, so a failure is an internal error
        // here and not a reason to retry. The counter numbers the moves, and the checkpoint limit
        // is measured against it.
        if (status != RTM_RESOLUTION_SUCCESS)
            RTM_INTERNAL_ERROR("Unexpected failure during a final resolution move!");
        ++m_resolution_counter;
        rtm_dbg_print("atom debug checkpoint #%d", m_resolution_counter);
    }
    return status;
}

// Forbids the failed move in the next solution by bounding each member of the unit. r_val is the
// remaining value before the move, and the key ties the constraint to the registers behind the
// failure.
RTM_RESOLUTION_STATUS RTM_RESOLUTION::add_initial_condition_constraints(RDG_NODE_ID node, int32_t r_val,
                                                                        uint32_t created_from_id)
{
    RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph();
    RTM_CHECK_TEXT(cg != nullptr, "m_flow_state->constraint_graph()");
    const POWER_UP_KEY key{r_val, node, static_cast<int32_t>(created_from_id)};
    const bool print = RTM_CFG::RTM_RESOLUTION_VERBOSE || RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE;
    bool added_any = false;
    for (uint32_t c : get_group_nodes(node)) {
        const int32_t init = (*m_solution)[c];
        RTM_CHECK_TEXT(r_val != 0 && init != 0, "r_val != 0 && init_r_val != 0");
        // Remaining values step from the solution's value towards zero, so both must be nonzero
        // and have the same sign.
        RTM_CHECK_TEXT((r_val > 0) == (init > 0), "(r_val > 0) == (init_r_val > 0)");
        // The bound is the number of registers that had crossed before this move. With a solution
        // value of 3 and r_val 1, two have crossed and the third failed, so r <= 2; with -3 and
        // -2, one has crossed, so r >= -1. A failure on the first register gives 0 and rules out
        // the move altogether.
        const int32_t w = init - r_val;
        const bool upper = r_val > 0;
        if (cg->add_power_up_constraint(static_cast<RDG_NODE_ID>(c), upper, w, key)) {
            added_any = true;
            if (print)
                rtm_dbg_print("initial condition failed, added a constraint r(%d) %s %d, key: (rdg_edge_id %u, rd_node_id "
                              "%u, r_val %d)",
                              static_cast<int>(c), upper ? "<=" : ">=", w, created_from_id,
                              static_cast<uint32_t>(node), r_val);
        }
    }
    if (added_any && RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE) {
        std::set<int32_t> group;
        cg->collect_power_up_group(key, group);
        std::string text;
        const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
        for (int32_t e : group) {
            const RNL_NODE keeper = get_keeper_node(e);
            RTM_CHECK_TEXT(!keeper.is_null(), "rnl_node != nullptr");
            text += "\n\t\t" + rnl_node_name(keeper, view);
        }
        rtm_dbg_print("The support set: %s", text.c_str());
    }
    // Returned even when no constraint was reported as added, because the move has failed either
    // way.
    return RTM_RESOLUTION_RETRY;
}
