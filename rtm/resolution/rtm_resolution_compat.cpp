// Register compatibility in a slot: registers that merge, or that share a slot, must have one
// clock source and one clock polarity; the clock-source register search of the second phase.
#include <cstdlib>
#include <unordered_set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_ea_traversal.h"
#include "netlist/rtm_netlist.h"
#include "resolution/rtm_resolution_internal.h"
#include "restrictions/rtm_skip.h"
#include "solver/rtm_scc.h"

namespace {

std::string keeper_name(const TDB_NODE *keeper, const RTM_FLOW_STATE &fs)
{
    return keeper ? tdb_node_name(keeper, fs.rnl_netlist()->get_tdb_netlist()) : std::string("<none>");
}

// Prints the hierarchical path of the atom that owns the terminal, not the terminal itself, so two
// outputs of one atom read the same in a message even though the checks compare them as different
// clocks.
std::string oterm_name(const CDB_ATOM_OTERM *oterm)
{
    if (oterm == nullptr || oterm->get_atom() == nullptr)
        return "<none>";
    return oterm->get_atom()->get_string_hpath();
}

} // namespace

// ---------------------------------------------------------------- RESOLUTION_MERGE_CHECK

RTM_RESOLUTION_STATUS RESOLUTION_MERGE_CHECK::add(RDG_EDGE_ID edge_id, const TDB_NODE *keeper,
                                                  const CDB_ATOM_OTERM *clock_oterm, int unateness)
{
    // The first register with a non-null clock source becomes the reference, and later ones are
    // compared with it. The null test doubles as the "no reference yet" flag, so a register added
    // earlier without a clock source is simply overwritten by the next one. Once a reference
    // exists, a register without a clock source counts as a mismatch.
    if (m_clock_oterm == nullptr) {
        m_clock_oterm = clock_oterm;
        m_unateness = static_cast<uint8_t>(unateness);
        m_edge_id = edge_id;
        m_keeper = keeper;
        return RTM_RESOLUTION_SUCCESS;
    }
    // Clock sources are compared by pointer, so the same output terminal object is required. The
    // unateness is narrowed to eight bits exactly as when it was stored, which keeps the two sides
    // comparable.
    if (clock_oterm == m_clock_oterm && static_cast<uint8_t>(unateness) == m_unateness)
        return RTM_RESOLUTION_SUCCESS;

    RTM_FLOW_STATE &fs = *m_resolution.m_flow_state;
    const bool verbose = m_resolution.verbose();
    if (verbose && rtm_resolution_debug_on())
        rtm_dbg_print("Compatibility failure, checking r_vals: prev %d init %d curr %d", m_prev_r_val, m_init_r_val,
                      m_r_val);
    // An ordinary retry is the default. Restarting needs the configuration switch, a previous
    // value of opposite sign to the new one, and fewer registers already moved than the previous
    // magnitude. With prev -3, init 2 and curr 1, the product is -6 and |2 - 1| = 1 is below 3, so
    // the answer is RETRY_FROM_SCRATCH. The 64-bit casts keep the product and the difference from
    // overflowing.
    RTM_RESOLUTION_STATUS status = RTM_RESOLUTION_RETRY;
    if (RTM_CFG::RTM_ALLOW_RESOLUTION_RESTART_FROM_SCRATCH &&
        static_cast<int64_t>(m_prev_r_val) * m_init_r_val < 0 &&
        std::llabs(static_cast<int64_t>(m_init_r_val) - m_r_val) < std::llabs(static_cast<int64_t>(m_prev_r_val)))
        status = RTM_RESOLUTION_RETRY_FROM_SCRATCH;
    if (RTM_CFG::RTM_RESOLUTION_VERBOSE)
        rtm_dbg_print("merging rdg edges %d(%s)(keeper id %d) and %d(%s)(keeper id %d) don't have the same %s so we "
                      "can't merge",
                      m_edge_id, m_resolution.slot_name_of_edge(m_edge_id).c_str(), m_keeper ? m_keeper->get_id() : -1,
                      edge_id, m_resolution.slot_name_of_edge(edge_id).c_str(), keeper ? keeper->get_id() : -1,
                      clock_oterm == m_clock_oterm ? "unateness" : "clock");
    if (status == RTM_RESOLUTION_RETRY) {
        // The bound below only makes sense while the node still has registers to move in the
        // direction the solution asked for. A zero or a changed sign would give a limit that does
        // not exclude the current solution, and the caller would solve again for nothing.
        RTM_CHECK_TEXT(m_r_val != 0 && m_init_r_val != 0, "m_r_val != 0 && m_init_r_val != 0");
        RTM_CHECK_TEXT((m_r_val > 0) == (m_init_r_val > 0), "(m_r_val > 0) == (m_init_r_val > 0)");
        // The difference is what this node has moved before the failure, and that much stays
        // allowed. With init 5 and curr 2, three moves went through and the constraint is r <= 3;
        // with init -4 and curr -1 it is r >= -3. As curr is not zero, the bound always rules out
        // the value that just failed.
        const int32_t bound = m_init_r_val - m_r_val;
        const bool upper = m_r_val > 0;
        RTM_CONSTRAINT_GRAPH *cg = fs.constraint_graph();
        RTM_CHECK_TEXT(cg != nullptr, "m_flow_state->constraint_graph()");
        // The return value only decides whether the message is printed; the answer stays RETRY
        // either way.
        if (cg->add_bounded_constraint(m_node_id, upper, bound, -1, -1) && verbose)
            rtm_dbg_print("regs are incompatible: added a constraint to enforce r(%d) %s %d", m_node_id,
                          upper ? "<=" : ">=", bound);
    } else if (verbose && rtm_resolution_debug_on()) {
        // No constraint is added on this path; the status alone tells the caller what to do.
        rtm_dbg_print("Need to restart from scratch (reg incompatibility)");
    }
    return status;
}

// ---------------------------------------------------------------- checks of a move

RTM_RESOLUTION_STATUS RTM_RESOLUTION::check_merge_compatibility(RDG_NODE_ID node)
{
    // The sign of the remaining value picks the direction: positive asks for the forward mark,
    // anything else for the backward one. This function only reads the mark and leaves it set, so
    // clearing it is up to the code that makes the move.
    if (!is_node_unchecked(node, m_r[static_cast<size_t>(node)] > 0))
        return RTM_RESOLUTION_SUCCESS;
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    // A negative group id means the node belongs to no group and the unit is the node alone. The
    // test for unit-internal edges below depends on this distinction.
    const int32_t group = m_flow_state->scc()->node_id_to_group_id(static_cast<uint32_t>(node));
    const std::vector<uint32_t> unit = get_group_nodes(node);
    // One check object serves both passes, so the reference register found among the arriving
    // registers is still in place when the registers on the receiving edges are compared.
    RESOLUTION_MERGE_CHECK check(*this);
    // Every node of the unit, recorded in the check, with its source-side edges (incoming when it
    // moves forward) or its destination-side ones; the first failure answers.
    auto over_unit = [&](bool source_side, auto &&visit) {
        for (uint32_t u32 : unit) {
            const RDG_NODE_ID u = static_cast<RDG_NODE_ID>(u32);
            const int32_t r_val = m_r[u32];
            // The check has to know the current node before a register is added, because a
            // mismatch puts its constraint on that node and computes the bound from these values.
            check.set_node(u, r_val, (*m_solution)[u32], (*m_cumulative_solution)[u32]);
            const RDG_NODE &n = graph.get_node(u);
            // Each node's own sign selects its edges. On the source side a node with value 2
            // visits its incoming edges and one with -2 its outgoing edges; with source_side false
            // both choices flip.
            const bool in = (r_val > 0) == source_side;
            for (auto it = in ? n.begin_in_edges(graph) : n.begin_out_edges(graph),
                      end = in ? n.end_in_edges(graph) : n.end_out_edges(graph);
                 it != end; ++it) {
                const RTM_RESOLUTION_STATUS status = visit(u, r_val, *it);
                if (status != RTM_RESOLUTION_SUCCESS)
                    return status;
            }
        }
        return RTM_RESOLUTION_SUCCESS;
    };
    auto add_register = [&](RDG_EDGE_ID register_edge, const TDB_NODE *keeper) {
        const CDB_ATOM_OTERM *oterm = keeper ? get_clock_oterm(keeper) : nullptr;
        return check.add(register_edge, keeper, oterm, get_register_clock_unateness(register_edge));
    };
    // The registers the move takes from outside the unit.
    RTM_RESOLUTION_STATUS status = over_unit(true, [&](RDG_NODE_ID u, int32_t r_val, RDG_EDGE_ID e) {
        // Negating the value yields the end the register comes from: the edge's source for a
        // forward move, its destination for a backward one. If that end lies in the unit too (a
        // self-loop for a lone node, a member of the same group otherwise), the edge brings in
        // nothing from outside and is skipped.
        const RDG_NODE_ID far = get_edge_end_node(e, -r_val);
        if (group < 0 ? far == u : m_flow_state->scc()->node_id_to_group_id(static_cast<uint32_t>(far)) == group)
            return RTM_RESOLUTION_SUCCESS;
        const RESOLUTION_EDGE_STATE &state = state_of(e);
        // Every edge entering the unit must already hold a register when this check runs, since
        // the move takes one from each of them.
        RTM_CHECK_TEXT(state.m_q.size() > 0, "state.m_q.size() > 0");
        // The record names the edge where the register originated, and the clock is looked up
        // there rather than on the edge where it now waits. A record without an origin has no
        // keeper to ask and does not take part in the comparison.
        const RDG_EDGE_ID from = static_cast<RDG_EDGE_ID>(state.m_q.front().created_from_id);
        if (from == RDG_INVALID_EDGE_ID)
            return RTM_RESOLUTION_SUCCESS;
        return add_register(from, view.get_tdb_node(get_keeper_node(from)));
    });
    // The second pass is pointless without a register from the first one to compare with, and it
    // can also be switched off by configuration.
    if (status != RTM_RESOLUTION_SUCCESS || !check.has_register() || !RTM_CFG::RTM_CHECK_MIN_REG_CLOCK_COMPATIBILITY)
        return status;
    // The registers that must stay on the receiving edges share the slot with the arriving one.
    return over_unit(false, [&](RDG_NODE_ID, int32_t, RDG_EDGE_ID d) {
        // Only edges with a minimum of at least one register keep one in place. Here the keeper of
        // the edge itself is used, not the origin of a queue record, because the register that
        // stays is the one belonging to that slot.
        if (graph.get_edge(d).get_reg_min() < 1)
            return RTM_RESOLUTION_SUCCESS;
        RTM_CHECK_TEXT(static_cast<size_t>(d) < m_edge_state.size(), "rdg_edge_id < m_edge_state.size()");
        const RNL_NODE keeper = get_keeper_node(d);
        RTM_CHECK_TEXT(keeper.is_reg_or_latch(), "keeper_node->is_reg_or_latch()");
        return add_register(d, view.get_tdb_node(keeper));
    });
}

// Compares just two registers, the one already picked for the move and the front of another queue,
// using a fresh check object. Nothing happens once the node's direction is no longer marked
// unchecked, when the queue is empty, or when either register has no origin edge.
RTM_RESOLUTION_STATUS RTM_RESOLUTION::check_merged_unateness(RDG_NODE_ID node, uint32_t reg_edge_id,
                                                             const RESOLUTION_EDGE_STATE &state)
{
    if (!is_node_unchecked(node, m_r[static_cast<size_t>(node)] > 0) || state.m_q.empty())
        return RTM_RESOLUTION_SUCCESS;
    const RDG_EDGE_ID other = static_cast<RDG_EDGE_ID>(state.m_q.front().created_from_id);
    const RDG_EDGE_ID mine = static_cast<RDG_EDGE_ID>(reg_edge_id);
    if (other == RDG_INVALID_EDGE_ID || mine == RDG_INVALID_EDGE_ID)
        return RTM_RESOLUTION_SUCCESS;
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const TDB_NODE *my_keeper = view.get_tdb_node(get_keeper_node(mine));
    const TDB_NODE *other_keeper = view.get_tdb_node(get_keeper_node(other));
    const int my_unateness = get_register_clock_unateness(mine);
    const int other_unateness = get_register_clock_unateness(other);
    if (my_unateness != other_unateness && RTM_CFG::RTM_RESOLUTION_VERBOSE)
        rtm_dbg_print("unateness mismatch at node %d: %s [%s]   !=   %s [%s]", node,
                      keeper_name(my_keeper, *m_flow_state).c_str(), rtm_unateness_name(my_unateness),
                      keeper_name(other_keeper, *m_flow_state).c_str(), rtm_unateness_name(other_unateness));
    // Registers of opposite clock polarity (or of another clock) cannot become one register: the
    // move is refused like any incompatible merge.
    const size_t u = static_cast<size_t>(node);
    RESOLUTION_MERGE_CHECK check(*this);
    check.set_node(node, m_r[u], (*m_solution)[u], (*m_cumulative_solution)[u]);
    // The result can be dropped because this call only sets the reference; the verdict, with any
    // constraint, comes from the second call.
    check.add(mine, my_keeper, my_keeper ? get_clock_oterm(my_keeper) : nullptr, my_unateness);
    return check.add(other, other_keeper, other_keeper ? get_clock_oterm(other_keeper) : nullptr, other_unateness);
}

// Looks at the queues as they stand and compares every register in a slot with the first usable
// one. Returns true if some slot mixes clocks or polarities, after asking for a constraint for
// each mismatch, so the solution must not be kept as it is.
bool RTM_RESOLUTION::check_extra_clock_compatibility()
{
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    bool result = false;
    for (uint32_t id = 0; id < m_edge_state.size(); ++id) {
        const RESOLUTION_EDGE_STATE &state = m_edge_state[id];
        // A slot with one register or none has nothing to disagree with.
        if (state.m_q.size() <= 1)
            continue;
        const RDG_EDGE_ID d = static_cast<RDG_EDGE_ID>(id);
        const CDB_ATOM_OTERM *ref_oterm = nullptr;
        int ref_unateness = 3;
        RDG_EDGE_ID ref_edge = RDG_INVALID_EDGE_ID;
        const TDB_NODE *ref_keeper = nullptr;
        for (const RESOLUTION_REG &reg : state.m_q) {
            const RDG_EDGE_ID from = static_cast<RDG_EDGE_ID>(reg.created_from_id);
            if (from == RDG_INVALID_EDGE_ID)
                continue;
            const TDB_NODE *keeper = view.get_tdb_node(get_keeper_node(from));
            // Origins that are not registers, or that have no clock source, are reported and
            // passed over: they neither become the reference nor count as a mismatch.
            if (keeper == nullptr || !keeper->is_reg()) {
                RTM_INTERNAL_WARNING("tdb node for %s not register", slot_name_of_edge(from).c_str());
                continue;
            }
            const CDB_ATOM_OTERM *oterm = get_clock_oterm(keeper);
            if (oterm == nullptr) {
                RTM_INTERNAL_WARNING("No clock oterm for %s", keeper_name(keeper, *m_flow_state).c_str());
                continue;
            }
            const int unateness = get_register_clock_unateness(from);
            if (ref_oterm == nullptr) {
                ref_oterm = oterm;
                ref_unateness = unateness;
                ref_edge = from;
                ref_keeper = keeper;
                continue;
            }
            if (oterm == ref_oterm && unateness == ref_unateness)
                continue;
            const bool same_clock = oterm == ref_oterm;
            if (RTM_CFG::RTM_RESOLUTION_VERBOSE)
                rtm_dbg_print("multiple incompatible registers in slot %s: rdg edges %d (%s) and %d (%s) don't have the "
                              "same %s so we can't merge (%s != %s)",
                              slot_name_of_edge(d).c_str(), ref_edge, keeper_name(ref_keeper, *m_flow_state).c_str(),
                              from, keeper_name(keeper, *m_flow_state).c_str(), same_clock ? "unateness" : "clock",
                              same_clock ? rtm_unateness_name(ref_unateness) : oterm_name(ref_oterm).c_str(),
                              same_clock ? rtm_unateness_name(unateness) : oterm_name(oterm).c_str());
            // The conflict is undone through one end of the edge, the source if the solution moves
            // it and otherwise the destination. An end with value 0 is no use, as forbidding its
            // move would change nothing.
            const RDG_EDGE &edge = graph.get_edge(d);
            RDG_NODE_ID movable = RDG_INVALID_NODE_ID;
            for (RDG_NODE_ID end : {edge.get_src_node_id(), edge.get_dst_node_id()}) {
                if ((*m_solution)[static_cast<size_t>(end)] != 0) {
                    movable = end;
                    break;
                }
            }
            if (movable == RDG_INVALID_NODE_ID)
                RTM_INTERNAL_ERROR("could not find any constraint to add for multiple incompatible registers in slot");
            // Unlike the bound in the merge check, this one takes back the node's whole move in
            // that direction: a solution value of 2 gives r <= 0 and a value of -1 gives r >= 0.
            const bool upper = (*m_solution)[static_cast<size_t>(movable)] > 0;
            if (m_flow_state->constraint_graph()->add_bounded_constraint(movable, upper, 0, -1, -1) &&
                RTM_CFG::RTM_RESOLUTION_VERBOSE)
                rtm_dbg_print("Register clocks are incompatible: added a constraint to enforce r(%d) %s 0", movable,
                              upper ? "<=" : ">=");
            // Set even when the graph reports no constraint added, because the slot is still in
            // conflict.
            result = true;
        }
    }
    return result;
}

// ---------------------------------------------------------------- clock-source register search

const ZTL_BOOL_VECTOR *rtm_relevant_cts_of_rnl_node(RNL_NODE node, const RTM_FLOW_STATE &flow_state)
{
    // Maps a netlist node to a dual-graph node and returns that node's set. The pointer refers to
    // the constraint graph's own data, so it must not outlive it. Null means there is no
    // constraint graph or the walk found no edge, and the search then applies no filter.
    const RTM_HIPI_SLOT_MGR &mgr = *flow_state.hipi_slot_mgr();
    const RTM_DUAL_GRAPH &graph = *flow_state.dual_graph();
    const RTM_CONSTRAINT_GRAPH *cg = flow_state.constraint_graph();
    if (cg == nullptr)
        return nullptr;
    RDG_NODE_ID rdg_node = RDG_INVALID_NODE_ID;
    // A keeper site leads straight to its slot's edge, which must exist, and the destination node
    // is taken. Any other node has to walk to an edge first and takes that edge's source node.
    if (mgr.is_node_keeper_site(node)) {
        const RDG_EDGE_ID e = graph.get_rdg_edge_id_of_slot_id(mgr.get_anchor_id_of_keeper(node));
        RTM_CHECK_TEXT(e != RDG_INVALID_EDGE_ID, "rdg_edge != nullptr");
        rdg_node = graph.get_edge(e).get_dst_node_id();
    } else {
        const RDG_EDGE_ID e = rdg_walk_with_visited_set(graph, node, true, flow_state.m_skip.get());
        if (e == RDG_INVALID_EDGE_ID)
            return nullptr;
        rdg_node = graph.get_edge(e).get_src_node_id();
    }
    return &cg->get_relevant_cts(static_cast<uint32_t>(rdg_node));
}

// Lists the indices of the set bits for trace messages: bits 1 and 4 give "<(1),(4)>", while a
// null or empty set gives "<>".
std::string rtm_ct_set_text(const ZTL_BOOL_VECTOR *cts)
{
    std::string text = "<";
    if (cts != nullptr) {
        bool first = true;
        for (uint32_t i = 0; i < cts->size(); ++i) {
            if (!(*cts)[i])
                continue;
            if (!first)
                text += ",";
            first = false;
            text += "(" + std::to_string(i) + ")";
        }
    }
    return text + ">";
}

namespace {

// Only indices present in both vectors are compared, so vectors of different length are accepted.
bool share_a_clock_transfer(const ZTL_BOOL_VECTOR &a, const ZTL_BOOL_VECTOR &b)
{
    const uint32_t n = std::min(a.size(), b.size());
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] && b[i])
            return true;
    return false;
}

// Depth-first search through the netlist for a register whose clock is global. The visited set
// lives as long as the object, so one object serves one search. It is filled by position in
// resolution_walk_with_visited_set, so the order of the fields matters.
struct CLOCK_SOURCE_SEARCH
{
    const RTM_RNL_NETLIST &view;
    const RTM_SKIP *skip;
    const RTM_HIPI_SLOT_MGR &mgr;
    bool any_register_kind;
    const RTM_FLOW_STATE *flow_state;
    const ZTL_BOOL_VECTOR *start_cts;
    bool wc_slack_check;
    std::unordered_set<int> visited;

    bool follow(RNL_EDGE e) const
    {
        if (e.is_null())
            return false;
        return skip == nullptr || !skip->skip_rnl_edge(e, wc_slack_check, true, false, true);
    }

    RNL_NODE search(RNL_NODE x)
    {
        // The node is recorded before any test, which ends loops and also means a rejected node is
        // not tried again by another path.
        if (x.is_null() || !visited.insert(x.get_id()).second)
            return RNL_NODE();
        if (start_cts != nullptr && flow_state != nullptr) {
            const ZTL_BOOL_VECTOR *mine = rtm_relevant_cts_of_rnl_node(x, *flow_state);
            // A node is rejected only when both sets are non-empty and have no index in common. An
            // unknown or empty set does not block the walk.
            if (mine != nullptr && mine->any() && start_cts->any() && !share_a_clock_transfer(*mine, *start_cts)) {
                rtm_dbg_print("    Skipping %s because different relevant cts: %s vs %s",
                              rnl_node_name(x, view).c_str(), rtm_ct_set_text(start_cts).c_str(),
                              rtm_ct_set_text(mine).c_str());
                return RNL_NODE();
            }
        }
        if (x.get_flags() & RTM_NODE_FLAGS_KEEPER) {
            const TDB_NODE *tdb = view.get_tdb_node(x);
            const HIPI::UTIL *hipi_util = rtm_resolution_hipi_util(mgr);
            const TDB_NETLIST *tdb_netlist = view.get_tdb_netlist();
            // Normally a keeper must be a register with a clock edge; any_register_kind accepts
            // any keeper that has a timing node. Keepers that do not qualify are walked through
            // like other nodes.
            const bool qualifies = tdb != nullptr && ((x.is_reg() && get_keeper_clock_edge(tdb, tdb_netlist, hipi_util)) ||
                                                      any_register_kind);
            if (qualifies) {
                const TDB_EDGE *clk_edge = get_keeper_clock_edge(tdb, tdb_netlist, hipi_util);
                RTM_CHECK_TEXT(clk_edge != nullptr, "clk_edge != nullptr");
                const TDB_NODE *clk_node = clk_edge->get_src_node();
                RTM_CHECK_TEXT(clk_node != nullptr, "clk_node != nullptr");
                bool global = false;
                // The clock's input terminal says whether it is global. Where there is none, a
                // routing-element register counts as globally clocked.
                if (const CDB_ATOM_ITERM *iterm = clk_node->get_iterm())
                    global = iterm->is_global();
                else
                    global = mgr.get_node_type(x) == RTM_NODE_TYPE_RE;
                if (global)
                    return x;
                rtm_dbg_print("    Clock for %s is not global; skipping", rnl_node_name(x, view).c_str());
                // A qualifying register with a non-global clock ends this branch: its neighbours
                // are not explored from here, but the callers go on with their remaining edges.
                return RNL_NODE();
            }
        }
        // Fanout is searched completely before fanin, so a register reachable downstream is
        // preferred to one upstream.
        for (RNL_EDGE e : view.fanout_edges(x)) {
            if (!follow(e))
                continue;
            const RNL_NODE next = view.get_dst_node(e);
            if (next.is_null() || (next.get_flags() & 0x200000u))
                continue;
            const RNL_NODE found = search(next);
            if (!found.is_null())
                return found;
        }
        for (RNL_EDGE e : view.fanin_edges(x)) {
            if (!follow(e))
                continue;
            const RNL_NODE next = view.get_src_node(e);
            if (next.is_null() || (next.get_flags() & 0x200000u))
                continue;
            const RNL_NODE found = search(next);
            if (!found.is_null())
                return found;
        }
        return RNL_NODE();
    }
};

} // namespace

// Returns the first suitable register, which may be the start node itself, or a null node if none
// is reached. The resolution pointer is used only as a switch: the clock-transfer filter works
// when both it and the flow state are given.
RNL_NODE resolution_walk_with_visited_set(RNL_NODE start, const RTM_RNL_NETLIST &view, const RTM_SKIP *skip,
                                          const RTM_HIPI_SLOT_MGR &mgr, bool any_register_kind,
                                          const RTM_RESOLUTION *resolution, const RTM_FLOW_STATE *flow_state)
{
    const bool wc = skip == nullptr || skip->wc_slack_check_for_walks();
    const ZTL_BOOL_VECTOR *start_cts =
        resolution != nullptr && flow_state != nullptr ? rtm_relevant_cts_of_rnl_node(start, *flow_state) : nullptr;
    CLOCK_SOURCE_SEARCH search{view, skip, mgr, any_register_kind, flow_state, start_cts, wc, {}};
    return search.search(start);
}
