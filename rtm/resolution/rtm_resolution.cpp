// Resolution object: construction, loading a solution over the register queues, release, the
// caches and the queries the passes share (rtm_resolution.h).
#include "resolution/rtm_resolution.h"

#include <cstdlib>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "resolution/rtm_initial_condition_moves.h"
#include "resolution/rtm_resolution_internal.h"
#include "solver/rtm_scc.h"

// Turns a retiming solution into one queue of registers per dual-graph edge and answers questions
// about those queues, their keeper nodes and their clocks. initialize() must run before the
// edge-state queries: it empties the object, sizes the state per edge, then fills each queue from
// the edge's register count and the cumulative solution. Keeper and clock lookups go from edge to
// slot to netlist node and are remembered in caches that clear() empties, so nothing cached
// carries over into the next load. The caches are filled without locks, so the queries that use
// them belong on one thread.
const char *rtm_unateness_name(int unateness)
{
    switch (unateness) {
    case RTM_CLOCK_NOT_INVERTED:
        return "POS";
    case RTM_CLOCK_INVERTED:
        return "NEG";
    case RTM_CLOCK_POLARITY_UNKNOWN:
        return "NON";
    default:
        return "INVALID";
    }
}

const HIPI::UTIL *rtm_resolution_hipi_util(const RTM_HIPI_SLOT_MGR &mgr)
{
    // Without a device graph there is no utility object, so callers receive null and pass it on to
    // the clock helpers.
    return mgr.get_dygr() ? mgr.get_dygr()->get_hipi_util() : nullptr;
}

// The general debug switch is tested first, so the level 2 "RTM" channel is not consulted while
// debugging is off.
bool rtm_resolution_debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }

namespace {

const RTM_DUAL_GRAPH &checked_dual_graph(const RTM_FLOW_STATE *flow_state)
{
    // Runs inside the constructor's initializer list, so the check comes before the base class
    // asks the graph for its host node and node count.
    RTM_ASSERT(flow_state != nullptr && flow_state->dual_graph() != nullptr);
    return *flow_state->dual_graph();
}

RDG_NODE_ID host_node_of(const RTM_DUAL_GRAPH &graph)
{
    return graph.has_host_node() ? graph.get_host_node_id() : RDG_INVALID_NODE_ID;
}

} // namespace

// The base class gets the host node, or the invalid id when the graph has none, and one entry per
// graph node. The queues stay empty until initialize() is called.
RTM_RESOLUTION::RTM_RESOLUTION(RTM_FLOW_STATE *flow_state, int32_t checkpoint_stop_count)
    : RTM_RETIMING_SOLUTION(host_node_of(checked_dual_graph(flow_state)), checked_dual_graph(flow_state).get_num_nodes()),
      m_checkpoint_stop_count(checkpoint_stop_count), m_flow_state(flow_state)
{
    // Both flag arrays start true, so each node counts as unchecked until a pass says otherwise.
    // They are sized here and not touched by initialize() or clear().
    m_unchecked_nodes.resize(flow_state->dual_graph()->get_num_nodes(), true);
    m_unchecked_nodes_backward.resize(flow_state->dual_graph()->get_num_nodes(), true);
    m_initial_condition = std::make_unique<RTM_INITIAL_CONDITION>(flow_state);
}

// Defined here rather than in the class because RTM_INITIAL_CONDITION is a complete type in this
// file, which deleting it through a smart pointer requires.
RTM_RESOLUTION::~RTM_RESOLUTION() = default;

// Tracing needs the configuration switch and a load that computes power-ups; after clear() it is
// off because m_compute_power_up is false again.
bool RTM_RESOLUTION::verbose() const { return RTM_CFG::RTM_RESOLUTION_VERBOSE && m_compute_power_up; }

RESOLUTION_EDGE_STATE &RTM_RESOLUTION::state_of(RDG_EDGE_ID edge)
{
    // After clear() the vector is empty, so any edge id fails this check until the next
    // initialize().
    RTM_CHECK_TEXT(static_cast<size_t>(edge) < m_edge_state.size(), "edge_id < m_edge_state.size()");
    return m_edge_state[static_cast<size_t>(edge)];
}

const RESOLUTION_EDGE_STATE &RTM_RESOLUTION::edge_state(RDG_EDGE_ID edge) const
{
    RTM_CHECK_TEXT(static_cast<size_t>(edge) < m_edge_state.size(), "edge_id < m_edge_state.size()");
    return m_edge_state[static_cast<size_t>(edge)];
}

const std::string &RTM_RESOLUTION::indent(int level)
{
    // Four spaces per level, so level 3 gives 12, and a negative level gives none. The text lives
    // in a shared member: the returned reference changes with the next call, so copy it if two
    // levels are needed at once.
    m_indent.assign(static_cast<size_t>(level < 0 ? 0 : level) * 4, ' ');
    return m_indent;
}

// The two solutions have different roles: m_r is copied from solution, while the queue lengths
// come from cumulative_solution alone. Both pointers are kept without ownership, so the objects
// must live as long as they are used through this one. Neither may be this object, because clear()
// empties m_r before it is read.
void RTM_RESOLUTION::initialize(const RTM_RETIMING_SOLUTION *solution,
                                const RTM_RETIMING_SOLUTION *cumulative_solution, bool compute_power_up,
                                bool checkpoint_mode)
{
    GEN_PROFILER profiler("RTM", "resolution-initialize");
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    RTM_ASSERT(solution != nullptr && cumulative_solution != nullptr);
    RTM_ASSERT(solution->get_size() == graph.get_num_nodes() && cumulative_solution->get_size() == graph.get_num_nodes());
    // Must precede the assignments below, since it resets the flags, the solution pointers and
    // m_r.
    clear();
    m_initialized = true;
    m_host_node_id = solution->get_host_node_id();
    m_r = solution->m_r;
    m_solution = solution;
    m_cumulative_solution = cumulative_solution;

    const uint32_t num_edges = graph.get_num_edges();
    m_edge_state.resize(num_edges);
    // Each iteration writes only its own edge's state, so no locking is needed. The register loop
    // further down is serial because it inserts into m_care_edges and fills the keeper cache.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, num_edges, 1), [&](const tbb::blocked_range<uint32_t> &range) {
        for (uint32_t e = range.begin(); e != range.end(); ++e) {
            RESOLUTION_EDGE_STATE &s = m_edge_state[e];
            s.m_has_reg = false;
            s.m_bypassed = false;
            s.m_forward_order = true;
            s.m_touched = false;
            s.m_q.clear();
        }
    });
    m_visited.resize(graph.get_num_nodes());
    m_visited.clear_all();
    // clear() leaves the care edges and the power-up hints alone, so they are dropped here;
    // otherwise values from the previous load would steer this one.
    m_care_edges.clear();
    m_initial_condition->clear_power_up_hints();
    m_compute_power_up = compute_power_up;
    m_checkpoint_mode = checkpoint_mode;
    if (RTM_CFG::RTM_SANITY_CHECKS)
        sanity_check_slots();

    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    for (uint32_t id = 0; id < num_edges; ++id) {
        const RDG_EDGE &edge = graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        // A positive value at a node moves registers from its incoming to its outgoing edges, so
        // the source adds and the destination subtracts. With 1 register on the edge, 2 at the
        // source and 1 at the destination, the count is 1 + 2 - 1 = 2. Widening the first operand
        // keeps the sum in 64 bits.
        const int64_t count = static_cast<int64_t>(edge.get_reg_count()) +
                              (*cumulative_solution)[static_cast<size_t>(edge.get_src_node_id())] -
                              (*cumulative_solution)[static_cast<size_t>(edge.get_dst_node_id())];
        if (count == 0)
            continue;
        RTM_CHECK_TEXT(static_cast<size_t>(id) < graph.get_num_edges(),
                       "static_cast<size_t>(id) < m_flow_state->dual_graph()->get_edge_count()");
        // A cumulative solution that leaves a negative count is no retiming of this netlist.
        RTM_CHECK_TEXT(count > 0, "register count of the edge in the cumulative solution >= 0");
        // Low and don't care hold for edges whose slot is not an original flip-flop, and for all
        // edges when power-ups are not computed.
        bool high = false, dont_care = true;
        if (m_compute_power_up) {
            RTM_CHECK_TEXT(m_flow_state->power_up_map() != nullptr, "m_flow_state->power_up_map() != 0");
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
            if (slot.is_original_ff_register()) {
                auto it = m_flow_state->power_up_map()->find(static_cast<uint32_t>(slot.get_id()));
                // An original flip-flop must have an entry; falling back to don't care would hide
                // a lost power-up value.
                if (it == m_flow_state->power_up_map()->end())
                    RTM_INTERNAL_ERROR("Failed to find reg powers_up state for slot!");
                high = it->second.m_powers_up_high;
                dont_care = it->second.m_dont_care;
                // Registers with a required value are recorded by edge only when don't-care
                // handling is configured.
                if (!dont_care && RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE)
                    m_care_edges.insert(id);
            }
        }
        RESOLUTION_EDGE_STATE &state = m_edge_state[id];
        // All registers on the edge get the same power-up: a count of 2 on a flip-flop that powers
        // up high yields two high registers.
        for (int64_t i = 0; i < count; ++i) {
            push_initial_register(state, static_cast<RDG_EDGE_ID>(id), RDG_INVALID_NODE_ID, high, dont_care);
            if (verbose())
                rtm_dbg_print("Setting %d, power_up = %s, dont_care = %s", static_cast<int>(id), high ? "High" : "Low",
                              dont_care ? "true" : "false");
        }
        state.m_has_reg = true;
        const RNL_NODE keeper = get_keeper_node(static_cast<RDG_EDGE_ID>(id));
        // A mismatch between the computed count and the netlist is only reported, even when
        // tracing is off, and the load continues with the register in the queue.
        if (!keeper.is_reg_or_latch())
            rtm_dbg_print("WARNING: Edge %d (tdb %d / %s), should have reg but doesn't", static_cast<int>(id),
                          keeper.get_id(), rnl_node_name(keeper, view).c_str());
    }
    if (verbose())
        dump_edge_states("Resolution edge state (before):");
}

// Swapping with an empty vector gives the memory back, which a plain clear() of the vector would
// not. The caches go too, because their edge and node ids are only meaningful for the load that
// filled them.
void RTM_RESOLUTION::clear()
{
    std::vector<RESOLUTION_EDGE_STATE>().swap(m_edge_state);
    m_visited.release();
    std::vector<int32_t>().swap(m_r);
    m_compute_power_up = false;
    m_checkpoint_mode = false;
    m_initialized = false;
    m_solution = nullptr;
    m_cumulative_solution = nullptr;
    m_unateness_cache.clear();
    m_clock_oterm_cache.clear();
    m_keeper_node_cache.clear();
    m_group_edges_with_regs.clear();
}

void RTM_RESOLUTION::dump_edge_states(const char *title)
{
    rtm_dbg_print("%s", title);
    for (uint32_t e = 0; e < m_edge_state.size(); ++e) {
        // Edges with an empty queue return an empty text and are left out of the dump.
        const std::string text = edge_state_text(static_cast<RDG_EDGE_ID>(e), true);
        if (!text.empty())
            rtm_dbg_print("%s", text.c_str());
    }
}

// Builds one line such as "12(340): reg=Y byp=N Q=[7->Low, Dont Care (55)(90)]": edge 12 with
// keeper 340 holds a register created from edge 7, whose keeper is 55 and clock node 90. It is not
// const because the lookups fill the caches.
std::string RTM_RESOLUTION::edge_state_text(RDG_EDGE_ID edge, bool skip_empty)
{
    const RESOLUTION_EDGE_STATE &state = edge_state(edge);
    if (skip_empty && state.m_q.empty())
        return std::string();
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    std::string queue;
    for (const RESOLUTION_REG &reg : state.m_q) {
        if (!queue.empty())
            queue += ' ';
        queue += std::to_string(static_cast<int32_t>(reg.created_from_id));
        queue += "->";
        queue += reg.power_up_high ? "High" : "Low";
        queue += reg.dont_care ? ", Dont Care" : ", Care";
        int keeper_id = -1;
        const TDB_NODE *keeper_tdb = nullptr;
        const RDG_EDGE_ID from = static_cast<RDG_EDGE_ID>(reg.created_from_id);
        // A register whose origin is not a valid edge keeps keeper id -1 and gets no clock part.
        if (from != RDG_INVALID_EDGE_ID && graph.is_valid_edge_id(from)) {
            const RNL_NODE k = get_keeper_node(from);
            keeper_id = k.get_id();
            keeper_tdb = view.get_tdb_node(k);
        }
        queue += " (" + std::to_string(keeper_id) + ")";
        if (keeper_tdb != nullptr) {
            if (const CDB_ATOM_OTERM *clock = get_clock_oterm(keeper_tdb)) {
                const TDB_NODE *clock_node = view.get_tdb_netlist()->get_tdb_node_from_oterm(clock);
                queue += "(" + std::to_string(clock_node ? clock_node->get_id() : -1) + ")";
            }
        }
    }
    const RNL_NODE keeper = get_keeper_node(edge);
    // The fixed part needs at most 43 bytes even with the widest 32-bit ids. Names and queues have
    // no length limit, so they are appended as strings instead.
    char head[96];
    std::snprintf(head, sizeof head, "  %u(%d): reg=%c byp=%c Q=[", static_cast<unsigned>(edge), keeper.get_id(),
                  state.m_has_reg ? 'Y' : 'N', state.m_bypassed ? 'Y' : 'N');
    return head + queue + "]       (" + rnl_node_name(keeper, view) + ")";
}

// Walks the whole netlist, building a slot from each keeper site that is not buried and checking
// that the slot leads back to the same node. Its cost is why initialize() runs it only when sanity
// checks are configured.
void RTM_RESOLUTION::sanity_check_slots() const
{
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    for (int id = 0; id < view.get_node_count(); ++id) {
        const RNL_NODE node = view.get_node(id);
        if (node.is_null() || !mgr.is_node_keeper_site(node) || mgr.get_node_type(node) == RTM_NODE_TYPE_BURIED)
            continue;
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(node, mgr);
        RTM_CHECK_TEXT(slot.get_keeper_site(mgr) == node, "hipi_slot.get_keeper_site(hipi_slot_mgr) == rnl_node");
        const RNL_NODE anchor = mgr.get_anchor_of_keeper_site(node);
        // Checked in both directions: an RE slot must have an anchor with a legal global id, and
        // any other slot must have an anchor without one.
        RTM_CHECK_TEXT((slot.get_type() == RTM_NODE_TYPE_RE) == (mgr.get_node_gid(anchor) != DEV_ILLEGAL_GLOBAL_ID),
                       "(hipi_slot.get_type() == RTM_NODE_TYPE_RE) == (rnl_netlist->get_re_gid_for_node(anchor_node) "
                       "!= DEV_ILLEGAL_GLOBAL_ID)");
    }
}

// ---------------------------------------------------------------- queries

std::vector<uint32_t> RTM_RESOLUTION::get_group_nodes(RDG_NODE_ID node) const
{
    const RTM_SCC *scc = m_flow_state->scc();
    RTM_CHECK_TEXT(scc != nullptr, "m_flow_state->scc()");
    const int32_t group = scc->node_id_to_group_id(static_cast<uint32_t>(node));
    // A negative group id means the node belongs to no group, so it forms a unit of its own and
    // callers can loop over the result either way.
    if (group < 0)
        return {static_cast<uint32_t>(node)};
    return scc->get_node_list_of_group(group);
}

RDG_NODE_ID RTM_RESOLUTION::get_edge_end_node(RDG_EDGE_ID edge, int32_t direction) const
{
    const RDG_EDGE &e = m_flow_state->dual_graph()->get_edge(edge);
    // Zero counts as the source side, like a negative direction.
    return direction <= 0 ? e.get_src_node_id() : e.get_dst_node_id();
}

// Tests the node's whole group, so one member that is not an RE node makes the answer false.
bool RTM_RESOLUTION::all_nodes_are_re_nodes(RDG_NODE_ID node) const
{
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    for (uint32_t u : get_group_nodes(node))
        if (!graph.get_node(static_cast<RDG_NODE_ID>(u)).m_is_re_node)
            return false;
    return true;
}

// Tells whether both ends of an edge lie in the same unit. The caller passes an end that belongs
// to the group, and only the opposite end is tested: for edge 4 to 9 and node 9, that is node 4.
// Without a group, only a self-loop is internal.
bool RTM_RESOLUTION::is_unit_internal(RDG_EDGE_ID edge, RDG_NODE_ID node, int32_t group_id) const
{
    const RDG_EDGE &e = m_flow_state->dual_graph()->get_edge(edge);
    const RDG_NODE_ID other = e.get_src_node_id() == node ? e.get_dst_node_id() : e.get_src_node_id();
    if (group_id < 0)
        return e.get_src_node_id() == e.get_dst_node_id();
    return m_flow_state->scc()->node_id_to_group_id(static_cast<uint32_t>(other)) == group_id;
}

RNL_NODE RTM_RESOLUTION::get_keeper_node(RDG_EDGE_ID edge)
{
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    // The cache is used only between initialize() and clear(); outside that span each call goes
    // through the slot, so no entry can go stale.
    if (m_initialized) {
        auto it = m_keeper_node_cache.find(static_cast<uint32_t>(edge));
        if (it != m_keeper_node_cache.end())
            return view.get_node(static_cast<int>(it->second));
    }
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(graph.get_edge(edge).get_hipi_slot_id()));
    const RNL_NODE keeper = slot.get_keeper_site(mgr);
    // Checked before the insert, so a null keeper never enters the cache.
    RTM_CHECK_TEXT(!keeper.is_null(), "keeper_rnl_node");
    if (m_initialized)
        m_keeper_node_cache.insert(static_cast<uint32_t>(edge), static_cast<uint32_t>(keeper.get_id()));
    return keeper;
}

TDB_NODE *RTM_RESOLUTION::keeper_tdb_node(RDG_EDGE_ID edge)
{
    return m_flow_state->rnl_netlist()->get_tdb_node(get_keeper_node(edge));
}

const CDB_ATOM_OTERM *RTM_RESOLUTION::get_clock_oterm(const TDB_NODE *keeper)
{
    RTM_ASSERT(keeper != nullptr);
    if (m_initialized) {
        auto it = m_clock_oterm_cache.find(static_cast<uint32_t>(keeper->get_id()));
        // A null clock is cached as well, so a keeper without one is not searched again. Callers
        // must be ready for null.
        if (it != m_clock_oterm_cache.end())
            return it->second;
    }
    const CDB_ATOM_OTERM *oterm =
        get_keeper_clock_oterm(keeper, rtm_resolution_hipi_util(*m_flow_state->hipi_slot_mgr()));
    if (m_initialized)
        m_clock_oterm_cache.insert(static_cast<uint32_t>(keeper->get_id()), oterm);
    return oterm;
}

// Unlike the keeper and clock caches, this one is also used before initialize(), whose clear()
// then empties it. The register must have a clock edge: a missing one fails the check rather than
// giving a null-like answer.
int RTM_RESOLUTION::get_register_clock_unateness(RDG_EDGE_ID edge)
{
    RTM_CHECK_TEXT(edge != RDG_INVALID_EDGE_ID, "id != RDG_INVALID_EDGE_ID");
    auto it = m_unateness_cache.find(static_cast<uint32_t>(edge));
    if (it != m_unateness_cache.end())
        return it->second;
    const RNL_NODE keeper = get_keeper_node(edge);
    RTM_CHECK_TEXT(!keeper.is_null(), "rnl_node_keeper != nullptr");
    const TDB_NODE *tdb_keeper = m_flow_state->rnl_netlist()->get_tdb_node(keeper);
    RTM_CHECK_TEXT(tdb_keeper != nullptr, "tdb_node_keeper != nullptr");
    const HIPI::UTIL *hipi_util = rtm_resolution_hipi_util(*m_flow_state->hipi_slot_mgr());
    const TDB_NETLIST *tdb = m_flow_state->rnl_netlist()->get_tdb_netlist();
    const TDB_EDGE *clk_edge = get_keeper_clock_edge(tdb_keeper, tdb, hipi_util);
    RTM_CHECK_TEXT(clk_edge != nullptr, "clk_edge != nullptr");
    // Narrowed to 8 bits before it is both stored and returned, so the clock codes must fit in 0
    // to 255.
    const uint8_t code = static_cast<uint8_t>(rtm_is_clock_path_inverted(clk_edge, tdb, hipi_util, true));
    m_unateness_cache.insert(static_cast<uint32_t>(edge), code);
    return code;
}

// Looks first at the edges the move takes registers from: the incoming ones when m_r of the node
// is positive, the outgoing ones otherwise, zero included. Only the front register of each queue
// is examined, over all nodes of the group. It needs a loaded solution, because it reads m_r and
// the edge states.
bool RTM_RESOLUTION::all_involved_regs_dont_care(RDG_NODE_ID node) const
{
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const bool forward = m_r[static_cast<size_t>(node)] > 0;
    bool seen = false;
    auto examine = [&](bool source_side) {
        for (uint32_t u : get_group_nodes(node)) {
            const RDG_NODE &n = graph.get_node(static_cast<RDG_NODE_ID>(u));
            // For m_r = -1, forward is false, so examine(true) picks the outgoing edges and
            // examine(false) the incoming ones.
            const bool in_edges = source_side == forward;
            auto b = in_edges ? n.begin_in_edges(graph) : n.begin_out_edges(graph);
            auto e = in_edges ? n.end_in_edges(graph) : n.end_out_edges(graph);
            for (; b != e; ++b) {
                const RESOLUTION_EDGE_STATE &s = edge_state(*b);
                // Empty queues and registers without an originating edge have no say, and do not
                // set seen.
                if (s.m_q.empty() || s.m_q.front().created_from_id == static_cast<uint32_t>(RDG_INVALID_EDGE_ID))
                    continue;
                seen = true;
                if (!s.m_q.front().dont_care)
                    return false;
            }
        }
        return true;
    };
    if (!examine(true))
        return false;
    // The opposite side is consulted only if the first offered no register to judge. If neither
    // side has one, the answer is true.
    if (!seen && !examine(false))
        return false;
    return true;
}

// Goes straight from the slot id without the caches, which keeps it const and usable before
// initialize().
std::string RTM_RESOLUTION::slot_name_of_edge(RDG_EDGE_ID edge) const
{
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    return mgr.get_slot_from_slot_id(static_cast<int>(graph.get_edge(edge).get_hipi_slot_id())).get_string(mgr);
}
