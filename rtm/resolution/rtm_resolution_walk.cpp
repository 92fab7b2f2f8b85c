// The first phase of resolution: the depth-first walk that orders the moves (a node moves only
// when every edge that must give up registers holds them; otherwise the node at the edge's far end
// moves first), and the driver that repeats the walk over all nodes until every value is used up.
#include <cstdlib>
#include <memory>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_rnl_netlist.h"
#include "resolution/rtm_initial_condition_moves.h"
#include "resolution/rtm_resolution_internal.h"
#include "solver/rtm_scc.h"

// One open unit of the walk: its nodes, where it stands in their emit edges (incoming edges when
// it moves forward, outgoing otherwise) and how many registers it is to move.
struct RTM_RESOLUTION::WALK_FRAME
{
    int32_t group_id = -1;
    // Holds the node of a unit without a group, so that node_list can point to a list in both
    // cases.
    std::vector<uint32_t> own_list;
    const std::vector<uint32_t> *node_list = nullptr;
    size_t node_pos = 0;
    // Null means that the current node's edges have not been started; settle then fetches their
    // beginning.
    const uint32_t *edge_it = nullptr;
    int32_t signed_count = 0;
    // Can be lowered during the walk when an edge cannot supply enough registers, while
    // signed_count keeps the direction and the original amount.
    uint64_t num_to_move = 0;
    const RTM_DUAL_GRAPH *graph = nullptr;

    WALK_FRAME(const RTM_DUAL_GRAPH &g, RDG_NODE_ID node, int32_t group, const RTM_SCC &scc, int32_t count)
        : group_id(group), signed_count(count), num_to_move(static_cast<uint64_t>(std::llabs(count))), graph(&g)
    {
        if (group < 0) {
            own_list.push_back(static_cast<uint32_t>(node));
            node_list = &own_list;
        } else {
            node_list = &scc.get_node_list_of_group(group);
        }
        node_pos = 0;
        edge_it = nullptr;
        // Needed so that has_edge answers correctly at once, even when the first nodes of the unit
        // have no edges on this side.
        settle();
    }
    // A copy's node_list would still point into the own_list of the frame it was copied from.
    WALK_FRAME(const WALK_FRAME &) = delete;
    WALK_FRAME &operator=(const WALK_FRAME &) = delete;

    const uint32_t *begin_emit(uint32_t node) const
    {
        const RDG_NODE &n = graph->get_node(static_cast<RDG_NODE_ID>(node));
        // A positive count means a forward move, which takes registers from the incoming edges;
        // otherwise the outgoing range is used. end_emit must choose by the same test.
        return graph->get_edge_ids().data() + (signed_count > 0 ? n.m_in_begin : n.m_out_begin);
    }
    const uint32_t *end_emit(uint32_t node) const
    {
        const RDG_NODE &n = graph->get_node(static_cast<RDG_NODE_ID>(node));
        return graph->get_edge_ids().data() + (signed_count > 0 ? n.m_in_end : n.m_out_end);
    }
    // From the current node on, the first node with a non-empty range.
    void settle()
    {
        // Leaves the position either on an existing edge or past the last node, so edge() may be
        // read whenever has_edge() is true. Nodes with an empty range are stepped over.
        while (node_pos < node_list->size()) {
            const uint32_t node = (*node_list)[node_pos];
            if (edge_it == nullptr)
                edge_it = begin_emit(node);
            if (edge_it != end_emit(node))
                return;
            ++node_pos;
            edge_it = nullptr;
        }
    }
    bool has_edge() const { return node_pos < node_list->size(); }
    RDG_NODE_ID node() const { return static_cast<RDG_NODE_ID>((*node_list)[node_pos]); }
    RDG_EDGE_ID edge() const { return static_cast<RDG_EDGE_ID>(*edge_it); }
    void advance()
    {
        RTM_CHECK_TEXT(node_pos < node_list->size(), "node_it != node_list->end()");
        RTM_CHECK_TEXT(edge_it != end_emit((*node_list)[node_pos]), "edge_it != end_emit_edges(node, r_val)");
        ++edge_it;
        if (edge_it == end_emit((*node_list)[node_pos])) {
            ++node_pos;
            edge_it = nullptr;
        }
        settle();
    }
};

// Claims the unit of node for this iteration and returns how many registers it still has to move,
// with the sign as direction. Zero means that there is nothing to do, either because the value is
// used up or because the unit was claimed before. All members of a group are marked together, so
// reaching the group again through another member also gives zero.
int32_t RTM_RESOLUTION::apply_resolution_to_node(RDG_NODE_ID node, int32_t &group_id)
{
    const RTM_SCC &scc = *m_flow_state->scc();
    group_id = scc.node_id_to_group_id(static_cast<uint32_t>(node));
    if (verbose())
        rtm_dbg_print("%sApplying resolution to node %d (group %d)", m_indent.c_str(), node, group_id);
    if (group_id < 0) {
        if (m_visited.at(static_cast<uint32_t>(node)))
            return 0;
        m_visited.set(static_cast<uint32_t>(node));
        return m_r[static_cast<size_t>(node)];
    }
    const std::vector<uint32_t> &members = scc.get_node_list_of_group(group_id);
    RTM_ASSERT(!members.empty());
    const bool first_visited = m_visited.at(members.front());
    // The first member's flag stands for the whole group. With sanity checks on, a visited group
    // still runs through the loop to confirm that its members agree, and zero is returned at the
    // end.
    if (first_visited && !RTM_CFG::RTM_SANITY_CHECKS)
        return 0;
    const int32_t first_r_val = m_r[members.front()];
    for (uint32_t n_id : members) {
        RTM_CHECK_TEXT(scc.node_id_to_group_id(n_id) == group_id,
                       "m_flow_state->scc()->node_id_to_group_id(n_id) == group_id");
        RTM_CHECK_TEXT(m_r[n_id] == first_r_val, "r_val == first_r_val");
        RTM_CHECK_TEXT(m_visited.at(n_id) == first_visited, "visited == first_visited");
        m_visited.set(n_id);
    }
    return first_visited ? 0 : first_r_val;
}

// Repeats single_move count times; each call takes one step off the unit's remaining value. A
// failed move does not end the loop, so later registers still cross and can add constraints of
// their own, and the worst status is returned.
RTM_RESOLUTION_STATUS RTM_RESOLUTION::move_registers(RDG_NODE_ID node, uint64_t count, int level)
{
    if (RTM_CFG::RTM_RESOLUTION_EXTRA_VERBOSE && m_compute_power_up &&
        (!m_checkpoint_mode || m_resolution_counter >= m_checkpoint_stop_count - 5)) {
        m_initial_condition->m_verbose = true;
        std::vector<RDG_NODE_ID> nodes;
        for (uint32_t u : get_group_nodes(node))
            nodes.push_back(static_cast<RDG_NODE_ID>(u));
        m_initial_condition->dump_node_edges(nodes, indent(level));
    }
    const int32_t before = m_r[static_cast<size_t>(node)];
    RTM_RESOLUTION_STATUS status = RTM_RESOLUTION_SUCCESS;
    for (uint64_t i = 0; i < count; ++i) {
        if (verbose())
            rtm_dbg_print("%sMoving reg number %lu. Resolution counter = %d", indent(level).c_str(),
                          static_cast<unsigned long>(i), m_resolution_counter);
        const RTM_RESOLUTION_STATUS s = single_move(node, level);
        status = static_cast<RTM_RESOLUTION_STATUS>(rtm_resolution_merge_status(status, s));
        if (debug_checkpoint_limit_reached())
            break;
    }
    if (status == RTM_RESOLUTION_SUCCESS && verbose())
        rtm_dbg_print("%sMoving %lu of %d registers across %d.", indent(level).c_str(), static_cast<unsigned long>(count),
                      std::abs(before), node);
    return status;
}

// Walks depth first from one node with an explicit stack. The top frame goes through its emit
// edges; an edge that holds too few registers pushes a frame for the unit at its far end, and the
// parent stays on that edge until the child is done. When a frame has no edges left, its registers
// move and it is popped, so suppliers move before the units that wait for them.
RTM_RESOLUTION_RESULT RTM_RESOLUTION::walk(RDG_NODE_ID start)
{
    RTM_RESOLUTION_RESULT result;
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RTM_SCC &scc = *m_flow_state->scc();
    const bool extra = RTM_CFG::RTM_RESOLUTION_EXTRA_VERBOSE;
    int32_t group = -1;
    m_indent.clear();
    const int32_t c = apply_resolution_to_node(start, group);
    if (c == 0)
        return result;
    std::vector<std::unique_ptr<WALK_FRAME>> stack;
    stack.push_back(std::make_unique<WALK_FRAME>(graph, start, group, scc, c));
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    while (!stack.empty()) {
        const int level = static_cast<int>(stack.size()) - 1;
        if (extra)
            indent(level);
        // The frame lives behind a unique_ptr, so this reference stays valid when the stack grows,
        // but not after pop_back.
        WALK_FRAME &f = *stack.back();
        if (verbose())
            rtm_dbg_print("%sstack top: %d", m_indent.c_str(), static_cast<int>((*f.node_list)[0]));
        // A frame pushed for a unit that was already claimed has a count of zero. It skips its
        // edges, moves nothing and is popped at once, which keeps the walk from going round a
        // cycle forever.
        if (f.signed_count != 0 && f.has_edge()) {
            const RDG_EDGE_ID e = f.edge();
            const RDG_NODE_ID n = f.node();
            RTM_CHECK_TEXT(static_cast<size_t>(e) < m_edge_state.size(), "edge_id < m_edge_state.size()");
            const RESOLUTION_EDGE_STATE &state = m_edge_state[static_cast<size_t>(e)];
            if (verbose()) {
                const RNL_NODE keeper = get_keeper_node(e);
                rtm_dbg_print("%sProcessing node/edge: %d/%d", m_indent.c_str(), n, e);
                rtm_dbg_print("%sEdge %d, state q_size %lu [tid=%d (%s)]", m_indent.c_str(), e,
                              static_cast<unsigned long>(state.m_q.size()), keeper.get_id(),
                              rnl_node_name(keeper, view).c_str());
            }
            const int32_t r_n = m_r[static_cast<size_t>(n)];
            // The edge can serve the whole move if it keeps its minimum afterwards: 3 registers
            // with a minimum of 1 are enough for r = -2, since 2 >= 2. The difference is taken in
            // signed arithmetic because it can be negative.
            if (static_cast<int64_t>(state.m_q.size()) - graph.get_edge(e).get_reg_min() >= std::llabs(r_n)) {
                f.advance();
                continue;
            }
            const RDG_NODE_ID m = get_edge_end_node(e, -r_n);
            const int32_t r_m = m_r[static_cast<size_t>(m)];
            // Just a move in the same direction at the far end puts registers onto this edge, so
            // the far value must have the same sign and must not be zero. Anything else means that
            // the values cannot be carried out.
            if (r_n >= 1 ? r_m < 1 : r_m >= 0)
                RTM_INTERNAL_ERROR("node_id %d remote_node_id %d", n, m);
            // A self-edge gets back the register it gives up in each move, so waiting for more
            // would not help. Edges between members of one group are passed over for the same
            // reason.
            if (f.group_id < 0 && m == n) {
                if (verbose())
                    rtm_dbg_print("%sSkipping self-edge %d  (%d->%d)", m_indent.c_str(), e,
                                  graph.get_edge(e).get_src_node_id(), graph.get_edge(e).get_dst_node_id());
                f.advance();
                continue;
            }
            if (f.group_id >= 0 && scc.node_id_to_group_id(static_cast<uint32_t>(m)) == f.group_id) {
                if (verbose())
                    rtm_dbg_print("%sSkipping group self-edge %d (%d->%d) group %d", m_indent.c_str(), e,
                                  graph.get_edge(e).get_src_node_id(), graph.get_edge(e).get_dst_node_id(),
                                  f.group_id);
                f.advance();
                continue;
            }
            if (verbose())
                rtm_dbg_print("%sNeed to recurse on remote_node %d (r=%d)", m_indent.c_str(), m, r_m);
            int32_t m_group = -1;
            const int32_t c_m = apply_resolution_to_node(m, m_group);
            if (verbose())
                rtm_dbg_print("%sPushing %d", m_indent.c_str(), m);
            // The parent is not advanced here: its edge is looked at again once the child has
            // finished.
            stack.push_back(std::make_unique<WALK_FRAME>(graph, m, m_group, scc, c_m));
            continue;
        }
        if (verbose())
            rtm_dbg_print("%s%d Done", m_indent.c_str(), static_cast<int>((*f.node_list)[0]));
        if (f.num_to_move > 0) {
            // The first node stands for the whole unit, since single_move looks up the other
            // members itself.
            const RTM_RESOLUTION_STATUS s =
                move_registers(static_cast<RDG_NODE_ID>((*f.node_list)[0]), f.num_to_move, level);
            result.status = rtm_resolution_merge_status(result.status, s);
            result.num_moved += f.num_to_move;
        }
        stack.pop_back();
        if (stack.empty() || debug_checkpoint_limit_reached())
            break;
        WALK_FRAME &p = *stack.back();
        if (extra)
            indent(static_cast<int>(stack.size()) - 1);
        const RDG_EDGE_ID e = p.edge();
        if (verbose())
            rtm_dbg_print("%sChecking invoking node/edge: %d/%d", m_indent.c_str(), p.node(), e);
        RTM_CHECK_TEXT(e >= 0 && e < static_cast<int>(m_edge_state.size()),
                       "edge_id < static_cast<int>(m_edge_state.size())");
        const uint64_t q = m_edge_state[static_cast<size_t>(e)].m_q.size();
        // The child may have delivered less than was needed, for example when it belongs to a
        // cycle that is still open. A parent that wants 3 registers and finds 2 on the edge moves
        // 2, and the third stays in m_r for the next iteration. Later edges can lower the number
        // further but not raise it.
        if (q < p.num_to_move) {
            if (verbose())
                rtm_dbg_print("%sConstraining registers to move from %lu to %lu for edge %d", m_indent.c_str(),
                              static_cast<unsigned long>(p.num_to_move), static_cast<unsigned long>(q), e);
            p.num_to_move = q;
        }
        p.advance();
    }
    return result;
}

// Repeats the walk over all nodes until every remaining value is zero, because one pass can leave
// part of a unit's registers behind. It needs an initialized state, merges the worst status of all
// walks, and reports in num_moved the registers of the last iteration.
RTM_RESOLUTION_RESULT RTM_RESOLUTION::apply_resolution()
{
    GEN_PROFILER profiler("RTM", "apply_resolution");
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    RTM_ASSERT(m_initialized);
    rtm_dbg_print("Resolution begin");
    rtm_dbg_print("Resolution node walking begins");
    RTM_RESOLUTION_RESULT result;
    for (uint64_t iteration = 1;; ++iteration) {
        uint64_t moved = 0;
        for (uint32_t n = 0; n < graph.get_num_nodes(); ++n) {
            const RTM_RESOLUTION_RESULT r = walk(static_cast<RDG_NODE_ID>(n));
            moved += r.num_moved;
            result.status = rtm_resolution_merge_status(result.status, r.status);
            if (debug_checkpoint_limit_reached())
                break;
        }
        uint64_t remaining = 0;
        for (int32_t v : m_r)
            remaining += static_cast<uint64_t>(std::llabs(v));
        // Each unit is claimed once per iteration, so the marks must be cleared before units with
        // a remaining value can be walked again.
        m_visited.clear_all();
        const bool limit = debug_checkpoint_limit_reached();
        rtm_dbg_print("Resolution Iteration %lu moved %lu register(s), %lu are remaining. Resolution counter = %d",
                      static_cast<unsigned long>(iteration), static_cast<unsigned long>(moved),
                      static_cast<unsigned long>(limit ? 0 : remaining), m_resolution_counter);
        result.num_moved = moved;
        if (limit || remaining == 0)
            break;
        // An iteration that moved nothing while values remain would repeat without end, so it
        // stops here.
        RTM_CHECK_TEXT(moved > 0, "remaining == 0");
    }
    if (result.status == RTM_RESOLUTION_SUCCESS && m_flow_state->is_in_early_rtm()) {
        // The setting is read once per process, at the first early resolution that gets this far.
        static const bool s_extra_check = cfg_is_on("rtm_early_extra_check_clock_compatibility", true);
        if (s_extra_check)
            result.status = check_extra_clock_compatibility() ? RTM_RESOLUTION_RETRY : RTM_RESOLUTION_SUCCESS;
    }
    rtm_dbg_print("First phase of resolution: %s.", rtm_resolution_status_to_string(result.status));
    if (verbose())
        dump_edge_states("Resolution edge state (after):");
    RTM_CHECK_TEXT(m_edge_state.size() == graph.get_num_edges(),
                   "m_edge_state.size() == m_flow_state->dual_graph()->get_edge_count()");
    if (result.status == RTM_RESOLUTION_SUCCESS && RTM_CFG::RTM_FORCE_RESOLUTION_RESTART_FROM_SCRATCH &&
        !m_cumulative_solution->is_zero()) {
        rtm_dbg_print("FORCING RESOLUTION FROM SCRATCH");
        result.status = RTM_RESOLUTION_RETRY_FROM_SCRATCH;
    }
    if (RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS) {
        RTM_RETIMING_SOLUTION *debug = m_flow_state->debug_cumulative_solution();
        RTM_CHECK_TEXT(debug != nullptr, "m_debug_cumulative_solution");
        debug->copy_from(*m_solution);
        // Subtracts what is left from the solution, so the copy holds the moves really made: a
        // value of 3 with 1 remaining becomes 2. The two differ when the checkpoint limit ended
        // the walk early.
        for (size_t i = 0; i < m_r.size(); ++i)
            debug->m_r[i] -= m_r[i];
    }
    return result;
}
