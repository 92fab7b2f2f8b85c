// Fast Forward and negative-cycle hooks of the constraint graph: orphaning of dynamic hold edges,
// relaxation of don't-touch pins, raising of variable-latency limits, removal and lowering of
// add-pipelining latency groups, and what the solver reads of a negative cycle. Every change of an
// edge marks the super clock transfers of its ends dirty.
#include <algorithm>
#include <climits>
#include <string>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "device/rtm_vlat_info.h"

// Walks the whole id range and leaves the work on each matching edge to orphan_edge. Ids without
// an edge and edges of other types are left alone.
void RTM_CONSTRAINT_GRAPH::orphan_all_dynamic_hold_edges()
{
    rtm_dbg_print("Orphaning all dynamic hold constraint edges.");
    for (uint32_t id = 0; id < get_num_edge_ids(); ++id) {
        RBF_EDGE *e = get_edge(id);
        if (e == nullptr || e->get_type() != RBF_EDGE::DYNAMIC_HOLD)
            continue;
        orphan_edge(*e);
    }
}

// Works in two passes: the first lifts every don't-touch edge of weight 0 to RELAXATION_OFFSET,
// the second sets the weight back to 0 at nodes whose entries still have unmasked types. The order
// matters, because a restore done first would be undone by the lifting. What stays relaxed are the
// edges that no unmasked entry claims.
void RTM_CONSTRAINT_GRAPH::relax_dont_touch_constraints()
{
    int n = 0;
    for (uint32_t id = 0; id < get_num_edge_ids(); ++id) {
        RBF_EDGE *e = get_edge(id);
        // Edges with a weight other than 0, such as those already relaxed, are passed over, so
        // they are neither counted nor marked dirty again.
        if (e == nullptr || e->get_type() != RBF_EDGE::DONT_TOUCH || e->get_stored_weight() != 0)
            continue;
        e->set_stored_weight(RBF_EDGE::RELAXATION_OFFSET);
        mark_edge_super_cts_dirty(*e);
        ++n;
    }
    int p = 0;
    // Without a manager there is nothing to restore, and all edges lifted above stay relaxed.
    if (m_dont_touch_mgr != nullptr) {
        for (const auto &entry : m_dont_touch_mgr->get_hipi_slot_dont_touch_map()) {
            const RTM_DONT_TOUCH &dt = entry.second;
            RTM_CHECK_TEXT(dt.get_type_group() == RTM_DONT_TOUCH::HIPI_SLOT_TYPE,
                           "dt.get_type_group() == RTM_DONT_TOUCH::HIPI_SLOT_TYPE");
            // An entry whose types are all masked no longer pins anything, so its nodes keep the
            // relaxed weight.
            if (!dt.get_unmasked_types().any())
                continue;
            const RDG_EDGE_ID edge_id = m_dual_graph.get_rdg_edge_id_of_slot_id(dt.get_hipi_slot_id());
            // A slot that maps to no edge of the dual graph has no end nodes to pin.
            if (edge_id == RDG_INVALID_EDGE_ID)
                continue;
            RTM_CHECK_TEXT(edge_id >= 0 && static_cast<uint32_t>(edge_id) < m_dual_graph.get_num_edges(),
                           "is_valid_edge_id(edge_id)");
            const RDG_EDGE &rdg_edge = m_dual_graph.get_edge(edge_id);
            const RDG_NODE_ID src = rdg_edge.get_src_node_id();
            const RDG_NODE_ID dst = rdg_edge.get_dst_node_id();
            RTM_CHECK_TEXT(src != RDG_INVALID_NODE_ID, "src_rdg_node_id != RDG_INVALID_NODE_ID");
            RTM_CHECK_TEXT(dst != RDG_INVALID_NODE_ID, "dst_rdg_node_id != RDG_INVALID_NODE_ID");
            // A slot lies on an edge between two nodes, so both ends have to be pinned again to
            // hold it.
            p += update_node_unmovable_weight(src, RBF_EDGE::RELAXATION_OFFSET, 0);
            p += update_node_unmovable_weight(dst, RBF_EDGE::RELAXATION_OFFSET, 0);
        }
        for (const auto &entry : m_dont_touch_mgr->get_rdg_node_dont_touch_map()) {
            const RTM_DONT_TOUCH &dt = entry.second;
            RTM_CHECK_TEXT(dt.get_type_group() == RTM_DONT_TOUCH::RDG_NODE_ID_TYPE,
                           "dt.get_type_group() == RTM_DONT_TOUCH::RDG_NODE_ID_TYPE");
            if (!dt.get_unmasked_types().any())
                continue;
            // get_rdg_node_id checks that the entry names no timing node.
            p += update_node_unmovable_weight(dt.get_rdg_node_id(), RBF_EDGE::RELAXATION_OFFSET, 0);
        }
    }
    rtm_dbg_print("update dt: %d DT before update; put back %d after", n, p);
}

namespace {

// Accepts 4 as well, though update_vlat_constraints_ffc goes on to assert a type below 4.
const char *vlat_type_text(int vlat_type)
{
    switch (vlat_type) {
    case 0:
        return "IN_VLAT";
    case 1:
        return "OUT_VLAT";
    case 2:
        return "RAM_READ_VLAT";
    case 3:
        return "RAM_WRITE_VLAT";
    case 4:
        return "MAX_VLAT";
    default:
        RTM_CHECK_TEXT(false, "Invalid vlat type");
        return "";
    }
}

bool ffc_verbose()
{
    return RTM_CFG::RTM_FAST_FORWARD_VERBOSE && MSG_D::debug_messages_enabled();
}

} // namespace

// Raises the minimum of one latency type and direction by delta for each node of that type that
// has a limit edge to or from the host node. The new minimum is capped by the node's own maximum
// and by target. With u = 2, delta = 3, v = 4 and target = 5, w goes to 5 and is then cut to 4.
// The edge weight follows the overall limit of the node, not this single entry: if that limit
// moves from 2 to 3, the weight grows by 1.
void RTM_CONSTRAINT_GRAPH::update_vlat_constraints_ffc(RDG_NODE_ID vlat_node, int vlat_type, int dir, int32_t delta,
                                                       RTM_VLAT_INFO &vlat_info)
{
    RTM_CHECK_TEXT(m_host_node_id != RDG_INVALID_NODE_ID, "m_host_node_id != RDG_INVALID_NODE_ID");
    const char *type_text = vlat_type_text(vlat_type);
    // Both values index the entry tables below, so they must be in range before the first lookup.
    RTM_ASSERT(vlat_type >= 0 && vlat_type < 4 && (dir == 0 || dir == 1));
    const uint32_t h = static_cast<uint32_t>(m_host_node_id);
    // Computed before the loop because the loop may raise the entry of vlat_node itself; reading
    // it again later would add delta twice.
    const int32_t target =
        vlat_info.get_vlat_info_node(static_cast<uint32_t>(vlat_node)).get_entry(vlat_type).m_min_regs[dir] + delta;
    uint32_t count = 0;
    for (uint32_t n = 0; n < get_num_nodes(); ++n) {
        if (!m_dual_graph.get_node(static_cast<RDG_NODE_ID>(n)).is_variable_latency_type(
                static_cast<RDG_VLAT_TYPE>(vlat_type)))
            continue;
        // Direction 0 limits the path from the host to the node, direction 1 the path from the
        // node back to the host.
        const uint32_t src = dir == 0 ? h : n;
        const uint32_t dst = dir == 0 ? n : h;
        RBF_EDGE *edge = find_edge_any_weight(src, dst, RBF_EDGE::VLAT_LIMIT, RBF_EDGE::ALL_CLOCK_TRANSFERS);
        // A node without a limit edge is left out entirely, so its record keeps the old minimum
        // too.
        if (edge == nullptr)
            continue;
        RTM_VLAT_INFO_NODE &record = vlat_info.get_vlat_info_node(n);
        RTM_VLAT_INFO_ENTRY &entry = record.get_entry(vlat_type);
        const int32_t u = entry.m_min_regs[dir];
        const int32_t v = entry.m_max_regs[dir];
        // A negative u skips the step by delta, and a negative v skips the cap by the maximum.
        int32_t w = u;
        if (u >= 0)
            w = std::max(u + delta, 0);
        if (v >= 0)
            w = w < 0 ? v : std::min(v, w);
        // Keeps the other nodes from overtaking vlat_node. With target 5 and delta 3, a node at 4
        // stops at 5 instead of 7.
        if (w > 0)
            w = std::min(target, w);
        // Minimums are only ever raised: a node already at 6 with target 5 gets w = 5 and stays as
        // it is.
        if (w > u) {
            RTM_CHECK_TEXT(u >= 0, "old_node_vlat_limit >= 0");
            // The overall limit has to be read once before and once after the entry is stored,
            // since the weight moves by the difference. If another type holds the minimum, both
            // values are equal and the weight does not change.
            const int32_t a = min_nonnegative_of_four(record, dir);
            entry.m_min_regs[dir] = w;
            const int32_t c = min_nonnegative_of_four(record, dir);
            const int32_t old_weight = edge->get_stored_weight();
            const int32_t weight = old_weight + c - a;
            // The check has to precede the store, so that a weight above SHRT_MAX never reaches
            // the edge.
            RTM_CHECK_TEXT(weight <= SHRT_MAX, "weight <= SHRT_MAX");
            edge->set_stored_weight(weight);
            mark_edge_super_cts_dirty(*edge);
            if (ffc_verbose())
                rtm_dbg_print("Fast-Forward: updating edge %d -> %d weight from %d to %d, vlat_limit from %d to %d, "
                              "overall vlat limit from %d to %d",
                              static_cast<int>(src), static_cast<int>(dst), old_weight, weight, u, w, a, c);
            // Counts raised minimums, including those that left the edge weight unchanged.
            ++count;
        } else if (u >= 0 && ffc_verbose()) {
            rtm_dbg_print("Fast-Forward: NOT updating edge %d -> %d weight %d, vlat_limit %d, because of max limit: "
                          "node %d group %d",
                          static_cast<int>(src), static_cast<int>(dst), static_cast<int>(edge->get_stored_weight()), u,
                          v, target);
        }
    }
    rtm_dbg_print("Updated %u vlat constraints of type %s and direction %s by %u", count, type_text,
                  dir == 1 ? "VLAT_BACKWARD" : "VLAT_FORWARD", static_cast<unsigned>(delta));
}

// The edges are not deleted but retyped to DISABLED, so they keep their ids and their place in the
// graph. Afterwards no group is known any more: relax_add_pipelining_group_in_cycle finds nothing
// to lower, and update_latency_constraints would fail its check for any name.
void RTM_CONSTRAINT_GRAPH::remove_latency_constraints()
{
    for (auto &group : m_latency_constraints_map) {
        rtm_dbg_print("Removing all latency_constraints from group %s", group.first.c_str());
        for (RBF_EDGE *e : group.second.edges) {
            mark_edge_super_cts_dirty(*e);
            e->set_type(RBF_EDGE::DISABLED);
        }
    }
    m_latency_constraints_map.clear();
}

// Lowers one group by a single step; the name must be in the map. A group that starts at 2 can be
// lowered twice, to 1 and to 0, and the third call returns false without touching an edge.
bool RTM_CONSTRAINT_GRAPH::update_latency_constraints(const std::string &group_name)
{
    auto find_ret = m_latency_constraints_map.find(group_name);
    RTM_CHECK_TEXT(find_ret != m_latency_constraints_map.end(), "find_ret != m_latency_constraints_map.end()");
    RTM_LATENCY_GROUP &group = find_ret->second;
    const int32_t k = group.original_num_additional_reg;
    if (k <= 0) {
        rtm_dbg_print("add_pipelining group: %s is causing illegal solver but doesn't have a positive "
                      "original_num_additional_reg (%d). update_latency_constraints failed.",
                      group_name.c_str(), k);
        return false;
    }
    // The count and the edge weights have to move together, because the count alone decides
    // whether another step is allowed.
    group.original_num_additional_reg = k - 1;
    rtm_dbg_print("Updating latency_constraints from %d to %d in group %s", k, k - 1, group_name.c_str());
    for (RBF_EDGE *e : group.edges) {
        const int32_t w = e->get_stored_weight();
        // A weight of 3 becomes 2 and one of -3 becomes -2, so positive and negative ties both
        // move one step towards zero.
        const int32_t nw = w >= 1 ? w - 1 : w + 1;
        RTM_CHECK_TEXT(nw <= SHRT_MAX, "weight <= SHRT_MAX");
        e->set_stored_weight(nw);
        mark_edge_super_cts_dirty(*e);
    }
    return true;
}

// Takes the first cycle that leads to a known latency group and lowers that group by one, so a
// call changes at most one group. Returns false if no cycle qualifies.
bool RTM_CONSTRAINT_GRAPH::relax_add_pipelining_group_in_cycle(const RTM_ZSF *zsf,
                                                               const std::vector<RTM_NEGATIVE_CYCLE> &cycles)
{
    for (const RTM_NEGATIVE_CYCLE &cycle : cycles) {
        // Declared inside the loop so that the bits describe this cycle alone.
        ZTL_BOOL_VECTOR super_cts;
        mark_negative_cycle_nodes(cycle, super_cts);
        // A set bit means that some edge belongs to a particular clock transfer. Only cycles made
        // up entirely of edges valid for all transfers go on.
        if (super_cts.any())
            continue;
        const RBF_EDGE *latency_edge = nullptr;
        // The first latency edge stands for the whole cycle; later ones, even from other groups,
        // are not looked at.
        for (uint64_t entry : cycle) {
            const RBF_EDGE *e = get_edge(static_cast<uint32_t>(entry));
            if (e != nullptr && e->get_type() == RBF_EDGE::LATENCY) {
                latency_edge = e;
                break;
            }
        }
        if (latency_edge == nullptr)
            continue;
        // A tie without a register site, or a site outside every known group, cannot be lowered
        // here: try the next cycle.
        const int32_t rdg_edge_id = latency_edge->get_edge1();
        if (rdg_edge_id < 0 || static_cast<uint32_t>(rdg_edge_id) >= m_dual_graph.get_num_edges())
            continue;
        std::string name;
        if (!get_latency_group_of_edge(m_dual_graph.get_edge(rdg_edge_id), zsf, name))
            continue;
        // update_latency_constraints fails its check on an unknown name, so the group is looked up
        // here first.
        if (m_latency_constraints_map.find(name) == m_latency_constraints_map.end())
            continue;
        rtm_dbg_print("Found add_pipelining group: %s that causes illegal solver. Decrement delta_r by 1", name.c_str());
        // The result is final even when it is false: once a known group has no step left, the
        // remaining cycles are not tried.
        return update_latency_constraints(name);
    }
    return false;
}

// Replaces the contents of super_cts with the transfers named by the cycle's edges. The cycle must
// not be empty, and each of its entries must have an edge.
void RTM_CONSTRAINT_GRAPH::mark_negative_cycle_nodes(const RTM_NEGATIVE_CYCLE &cycle, ZTL_BOOL_VECTOR &super_cts) const
{
    RTM_CHECK_TEXT(cycle.size() > 0, "negative_cycle.size() > 0");
    const RBF_EDGE *first = get_edge(static_cast<uint32_t>(cycle.front()));
    const RBF_EDGE *last = get_edge(static_cast<uint32_t>(cycle.back()));
    RTM_ASSERT(first != nullptr && last != nullptr);
    // The edges are stored against their direction, so the first one ends where the last one
    // starts. The cycle A to B to C to A is held as C-A, B-C, A-B, and both ends meet at A. A
    // cycle of one edge must be a self loop.
    RTM_CHECK_TEXT(first->m_dst == last->m_src,
                   "get_edge(negative_cycle[0]).get_dst_node_id() == get_edge(negative_cycle.back()).get_src_node_id()");
    const uint32_t size = super_cts.size();
    // Shrinking to 0 and growing back clears every old bit while keeping the caller's size.
    super_cts.resize(0);
    super_cts.resize(size, false);
    for (uint64_t entry : cycle) {
        const RBF_EDGE *e = get_edge(static_cast<uint32_t>(entry));
        RTM_ASSERT(e != nullptr);
        // Such an edge names no single transfer, so it must be skipped before its value is used as
        // a bit index.
        if (e->m_super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS)
            continue;
        const uint32_t sct = static_cast<uint32_t>(e->m_super_ct);
        // The vector grows on demand: with size 2, transfer 5 extends it to 6.
        if (sct >= super_cts.size())
            super_cts.resize(sct + 1, false);
        super_cts.set(sct);
    }
}

// The signal is looked up by atom id, usage and literal index rather than by pointer, so whatever
// fills the set has to build its keys from the same three values.
bool RTM_CONSTRAINT_GRAPH::broadcast_signal_is_relaxed(const CDB_ATOM_OTERM *oterm) const
{
    RTM_CHECK_TEXT(oterm != nullptr && oterm->get_atom() != nullptr, "broadcast_oterm");
    return m_ffc_relaxed_broadcast_oterms.count(std::make_tuple(static_cast<int64_t>(oterm->get_atom()->get_id()),
                                                                static_cast<int32_t>(oterm->get_any_usage_as()),
                                                                static_cast<int32_t>(oterm->get_literal_index()))) !=
           0;
}
