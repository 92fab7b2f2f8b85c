// Structural constraints of the constraint graph: register floors and ceilings of every register
// site, pinned nodes, edges and slots, direction limits, single-node bounds, slot restrictions
// and ties. With h the host node, a bound on r(n) alone is an edge between n and h.
#include <climits>
#include <string>

#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "solver/rtm_retiming_solution.h"

namespace {

bool dump_constraints() { return RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS; }

// Falls back to the bare number when the dual graph has no slot manager, so that messages can
// still name a slot.
std::string slot_name(const RTM_DUAL_GRAPH &graph, int32_t slot_id)
{
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    if (mgr == nullptr)
        return std::to_string(slot_id);
    return mgr->get_slot_from_slot_id(slot_id).get_string(*mgr);
}

} // namespace

// Every constraint below that needs the host goes through this check. Without it an invalid host
// id would be cast to uint32_t and used as a node number.
RDG_NODE_ID RTM_CONSTRAINT_GRAPH::checked_host_node_id() const
{
    RTM_CHECK_TEXT(m_host_node_id != RDG_INVALID_NODE_ID, "m_host_node_id != RDG_INVALID_NODE_ID");
    return m_host_node_id;
}

// An edge src -> dst of weight w demands r(dst) - r(src) <= w. Weight and type are part of the
// lookup, so asking twice for the same constraint gives back the first edge, which keeps its own
// edge1 and edge2, while another weight between the same nodes makes a second edge beside it. The
// caller gets a pointer in both cases and learns from is_new which one it was.
RBF_EDGE *RTM_CONSTRAINT_GRAPH::add_direct_edge(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type,
                                                int32_t edge1, int32_t edge2, bool *is_new)
{
    RTM_CHECK_TEXT(weight <= SHRT_MAX, "weight <= SHRT_MAX");
    RBF_EDGE *e = find_edge(src, dst, type, weight, RBF_EDGE::ALL_CLOCK_TRANSFERS);
    if (is_new != nullptr)
        *is_new = e == nullptr;
    if (e == nullptr)
        e = insert_edge_record(RBF_EDGE(src, dst, weight, edge1, edge2, type));
    return e;
}

// ---------------------------------------------------------------------------------------------
// Floors and ceilings

void RTM_CONSTRAINT_GRAPH::add_basic_constraint(const RDG_EDGE &rdg_edge)
{
    const RDG_NODE_ID host = checked_host_node_id();
    const RDG_NODE_ID u = rdg_edge.get_src_node_id();
    const RDG_NODE_ID v = rdg_edge.get_dst_node_id();
    // Retiming leaves count + r(u) - r(v) registers on the edge, so a floor of min means r(v) -
    // r(u) <= count - min. With count 3 and min 1 the weight is 2: at most two registers may
    // leave. At the host the weight is 0, so such an edge may gain registers but not fall below
    // its present count.
    const int32_t weight = (u == host || v == host) ? 0 : rdg_edge.get_reg_count() - rdg_edge.get_reg_min();
    if (dump_constraints())
        rtm_dbg_print("added basic constraint %d -> %d max_removed %d", u, v, weight);
    add_direct_edge(static_cast<uint32_t>(u), static_cast<uint32_t>(v), weight, RBF_EDGE::BASIC, rdg_edge.get_id(), -1);
}

// The ceiling runs against the dual-graph edge: count + r(u) - r(v) <= capacity is r(u) - r(v) <=
// capacity - count, hence v -> u. With capacity 4 and count 1 the weight is 3. A count already
// above capacity gives a negative weight, which forces registers out.
void RTM_CONSTRAINT_GRAPH::add_arch_constraint(const RDG_EDGE &rdg_edge)
{
    const RDG_NODE_ID u = rdg_edge.get_src_node_id();
    const RDG_NODE_ID v = rdg_edge.get_dst_node_id();
    const int32_t weight = rdg_edge.get_reg_capacity() - rdg_edge.get_reg_count();
    if (dump_constraints())
        rtm_dbg_print("added arch constraint %d -> %d weight %d", v, u, weight);
    add_direct_edge(static_cast<uint32_t>(v), static_cast<uint32_t>(u), weight, RBF_EDGE::ARCHITECTURAL,
                    rdg_edge.get_id(), -1);
}

// Same ceiling, measured from the state after solution instead of from the present register count.
// With capacity 4, count 1, r(u) = 2 and r(v) = 0 the retimed count is 3, and the weight 4 + 0 - 1
// - 2 = 1 is the one place still free.
void RTM_CONSTRAINT_GRAPH::add_arch_constraint_for_edge(const RDG_EDGE &rdg_edge, const RTM_RETIMING_SOLUTION &solution)
{
    const RDG_NODE_ID u = rdg_edge.get_src_node_id();
    const RDG_NODE_ID v = rdg_edge.get_dst_node_id();
    const int32_t weight = rdg_edge.get_reg_capacity() + solution[static_cast<size_t>(v)] - rdg_edge.get_reg_count() -
                           solution[static_cast<size_t>(u)];
    if (dump_constraints())
        rtm_dbg_print("added arch constraint %d -> %d weight %d", v, u, weight);
    add_direct_edge(static_cast<uint32_t>(v), static_cast<uint32_t>(u), weight, RBF_EDGE::ARCHITECTURAL,
                    rdg_edge.get_id(), -1);
}

// Enters the floors of the whole dual graph first and the ceilings in a second pass. A self loop
// is left out of both, because r(u) - r(u) is 0 and no retiming can change its count.
void RTM_CONSTRAINT_GRAPH::add_register_count_constraints()
{
    const uint32_t n = m_dual_graph.get_num_edges();
    for (uint32_t id = 0; id < n; ++id) {
        const RDG_EDGE &e = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        if (e.get_src_node_id() != e.get_dst_node_id())
            add_basic_constraint(e);
    }
    for (uint32_t id = 0; id < n; ++id) {
        const RDG_EDGE &e = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        if (e.get_src_node_id() != e.get_dst_node_id())
            add_arch_constraint(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Pinning

void RTM_CONSTRAINT_GRAPH::add_node_unmovable_constraint(RDG_NODE_ID rdg_node_id)
{
    RTM_CHECK_TEXT(rdg_node_id != RDG_INVALID_NODE_ID, "rdg_node_id != RDG_INVALID_EDGE_ID");
    const RDG_NODE_ID host_node_id = checked_host_node_id();
    // The host is the reference that the others are pinned to; pinning it would only add self
    // edges.
    RTM_CHECK_TEXT(rdg_node_id != host_node_id, "rdg_node_id != host_node_id");
    // The don't-touch passes read these two lines back from the log, so they are always written.
    rtm_dbg_print("added node_unmovable constraint %d -> %d", rdg_node_id, host_node_id);
    rtm_dbg_print("added node_unmovable constraint %d -> %d", host_node_id, rdg_node_id);
    const uint32_t n = static_cast<uint32_t>(rdg_node_id);
    const uint32_t h = static_cast<uint32_t>(host_node_id);
    // The pair says r(n) <= r(h) and r(n) >= r(h), so both edges are needed: one alone would still
    // let the node move in one direction.
    add_constraint_edge(n, h, 0, RBF_EDGE::DONT_TOUCH, -1, -1);
    add_constraint_edge(h, n, 0, RBF_EDGE::DONT_TOUCH, -1, -1);
}

// Fixes the register count of the edge by pinning both of its ends to the host, not just their
// difference. This is stricter than a fixed count, since the two ends can no longer move together
// either. Each constraint records the dual-graph edge as its first edge id.
void RTM_CONSTRAINT_GRAPH::add_edge_unmovable_constraint(const RDG_EDGE &rdg_edge)
{
    const RDG_NODE_ID host = checked_host_node_id();
    const uint32_t h = static_cast<uint32_t>(host);
    const RDG_EDGE_ID e = rdg_edge.get_id();
    const RDG_NODE_ID src = rdg_edge.get_src_node_id();
    const RDG_NODE_ID dst = rdg_edge.get_dst_node_id();
    // An end that is the host needs no pin, as it would be tied to itself; the other end is still
    // pinned.
    if (src != host) {
        if (dump_constraints()) {
            rtm_dbg_print("added edge_unmovable constraint %d -> %d (src of %d)", src, host, e);
            rtm_dbg_print("added edge_unmovable constraint %d -> %d (src of %d)", host, src, e);
        }
        add_constraint_edge(static_cast<uint32_t>(src), h, 0, RBF_EDGE::DONT_TOUCH, e, -1);
        add_constraint_edge(h, static_cast<uint32_t>(src), 0, RBF_EDGE::DONT_TOUCH, e, -1);
    }
    if (dst != host) {
        if (dump_constraints()) {
            rtm_dbg_print("added edge_unmovable constraint %d -> %d (dst of %d)", dst, host, e);
            rtm_dbg_print("added edge_unmovable constraint %d -> %d (dst of %d)", host, dst, e);
        }
        add_constraint_edge(static_cast<uint32_t>(dst), h, 0, RBF_EDGE::DONT_TOUCH, e, -1);
        add_constraint_edge(h, static_cast<uint32_t>(dst), 0, RBF_EDGE::DONT_TOUCH, e, -1);
    }
}

// A slot without an edge in the dual graph adds nothing, and the invalid id returned tells the
// caller so. Otherwise the result is the edge whose two ends were pinned.
RDG_EDGE_ID RTM_CONSTRAINT_GRAPH::add_slot_unmovable_constraint(int32_t hipi_slot_id)
{
    const RDG_EDGE_ID edge_id = m_dual_graph.get_rdg_edge_id_of_slot_id(hipi_slot_id);
    if (edge_id == RDG_INVALID_EDGE_ID)
        return RDG_INVALID_EDGE_ID;
    RTM_CHECK_TEXT(m_dual_graph.is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
    add_edge_unmovable_constraint(m_dual_graph.get_edge(edge_id));
    return edge_id;
}

// Loosens or tightens the pair of edges that pins a node, and returns how many edges were changed:
// 2, or 0 when no pair of old_weight exists. With new_weight 2 the node may take any r(n) from -2
// to 2 relative to the host; with 0 it is fixed.
int RTM_CONSTRAINT_GRAPH::update_node_unmovable_weight(RDG_NODE_ID rdg_node_id, int32_t old_weight,
                                                       int32_t new_weight)
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    const uint32_t n = static_cast<uint32_t>(rdg_node_id);
    RBF_EDGE *rbf_edge1 = find_edge(n, h, RBF_EDGE::DONT_TOUCH, old_weight, RBF_EDGE::ALL_CLOCK_TRANSFERS);
    RBF_EDGE *rbf_edge2 = find_edge(h, n, RBF_EDGE::DONT_TOUCH, old_weight, RBF_EDGE::ALL_CLOCK_TRANSFERS);
    // The two directions are created together and must change together. Finding just one means
    // that the caller's old_weight no longer matches the graph.
    RTM_CHECK_TEXT((rbf_edge1 != nullptr && rbf_edge2 != nullptr) || (rbf_edge1 == nullptr && rbf_edge2 == nullptr),
                   "(rbf_edge1 != nullptr && rbf_edge2 != nullptr) || (rbf_edge1 == nullptr && rbf_edge2 == nullptr)");
    if (rbf_edge1 == nullptr)
        return 0;
    RTM_CHECK_TEXT(new_weight <= SHRT_MAX, "weight <= SHRT_MAX");
    rbf_edge1->set_stored_weight(new_weight);
    rbf_edge2->set_stored_weight(new_weight);
    // The weights are changed in place, not through an insertion, so the super clock transfers of
    // the edges have to be marked here.
    mark_edge_super_cts_dirty(*rbf_edge1);
    mark_edge_super_cts_dirty(*rbf_edge2);
    return 2;
}

// ---------------------------------------------------------------------------------------------
// Direction and bounds

void RTM_CONSTRAINT_GRAPH::add_backward_only_constraints()
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    // An edge h -> n of weight 0 means r(n) <= 0 with the host at 0: registers may move backward
    // over n but not forward. The host's own self edge holds for any r.
    for (uint32_t n = 0; n < get_num_nodes(); ++n)
        add_direct_edge(h, n, 0, RBF_EDGE::BACKWARD, -1, -1);
}

// The mirror image of the backward limit: n -> h of weight 0 means r(n) >= 0. Applying both limits
// to the same graph leaves every node only r(n) = 0.
void RTM_CONSTRAINT_GRAPH::add_forward_only_constraints()
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    for (uint32_t n = 0; n < get_num_nodes(); ++n)
        add_direct_edge(n, h, 0, RBF_EDGE::FORWARD, -1, -1);
}

// Limits a single node and appends the edge to the caller's list. The edge may have existed
// before, so the list can hold an edge that this call did not create, or the same one twice.
void RTM_CONSTRAINT_GRAPH::add_direction_constraint(RDG_NODE_ID rdg_node_id, bool forward,
                                                    std::vector<RBF_EDGE *> &edges)
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    const uint32_t n = static_cast<uint32_t>(rdg_node_id);
    edges.push_back(forward ? add_direct_edge(n, h, 0, RBF_EDGE::FORWARD, -1, -1)
                            : add_direct_edge(h, n, 0, RBF_EDGE::BACKWARD, -1, -1));
}

// Upper gives h -> n, that is r(n) <= weight. Lower gives n -> h with the sign turned, so a weight
// of 3 is stored as -3 and means r(n) >= 3. Returns the number of edges added: 0 when the same
// bound was already there. A tighter bound has another weight and therefore becomes an edge of its
// own.
int RTM_CONSTRAINT_GRAPH::add_bounded_constraint(RDG_NODE_ID rdg_node_id, bool upper, int32_t weight, int32_t edge1,
                                                 int32_t edge2)
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    const uint32_t n = static_cast<uint32_t>(rdg_node_id);
    bool is_new = false;
    if (upper)
        add_direct_edge(h, n, weight, RBF_EDGE::BOUNDED, edge1, edge2, &is_new);
    else
        add_direct_edge(n, h, -weight, RBF_EDGE::BOUNDED, edge1, edge2, &is_new);
    return is_new ? 1 : 0;
}

// Adds a floor whose edge is looked up or created with one less than the given weight and then
// relaxed. A slot that has no edge in the dual graph is passed over silently.
void RTM_CONSTRAINT_GRAPH::add_relaxed_basic_constraint_for_slot(int32_t hipi_slot_id, int32_t weight)
{
    const RDG_EDGE_ID edge_id = m_dual_graph.get_rdg_edge_id_of_slot_id(hipi_slot_id);
    if (edge_id == RDG_INVALID_EDGE_ID)
        return;
    const RDG_EDGE &e = m_dual_graph.get_edge(edge_id);
    RBF_EDGE *rbf = add_direct_edge(static_cast<uint32_t>(e.get_src_node_id()), static_cast<uint32_t>(e.get_dst_node_id()),
                                    weight - 1, RBF_EDGE::BASIC, edge_id, -1);
    // The lookup may return an edge that an earlier call has relaxed already; the test keeps it
    // from being relaxed again.
    if (!rbf->has_relaxed_weight())
        rbf->relax_weight();
}

// ---------------------------------------------------------------------------------------------
// Slot restrictions and ties

bool RTM_CONSTRAINT_GRAPH::add_slot_restriction_constraint(int32_t src_slot_id, int32_t dst_slot_id,
                                                           RBF_EDGE::EDGE_TYPE type, int32_t num_reg, int32_t max_reg,
                                                           RBF_EDGE **out_edge)
{
    RTM_CHECK_TEXT((type == RBF_EDGE::ARCHITECTURAL) || (type == RBF_EDGE::RESTRICT_SLOT_USE),
                   "(edge_type == RBF_EDGE::ARCHITECTURAL) || (edge_type == RBF_EDGE::RESTRICT_SLOT_USE)");
    // Cleared up front so that the caller does not read a stale pointer when the constraint is
    // skipped.
    if (out_edge != nullptr)
        *out_edge = nullptr;
    const RDG_EDGE_ID e_a = m_dual_graph.get_rdg_edge_id_of_slot_id(src_slot_id);
    if (e_a == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find source slot %s in dual graph", slot_name(m_dual_graph, src_slot_id).c_str());
    const RDG_EDGE_ID e_b = m_dual_graph.get_rdg_edge_id_of_slot_id(dst_slot_id);
    if (e_b == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find dest slot %s in dual graph", slot_name(m_dual_graph, dst_slot_id).c_str());
    const RDG_NODE_ID host = checked_host_node_id();
    const RDG_NODE_ID a = m_dual_graph.get_edge(e_a).get_src_node_id();
    const RDG_NODE_ID b = m_dual_graph.get_edge(e_b).get_dst_node_id();
    // With both ends at the host, r(a) - r(b) is 0 whatever the solution, so an edge could not
    // influence the retiming.
    if (a == host && b == host) {
        if (dump_constraints())
            rtm_dbg_print("Skipping slot-restriction constraint %d -> %d (src of %d to dst of %d) num_reg %d", a, b,
                          e_a, e_b, num_reg);
        return false;
    }
    if (dump_constraints())
        rtm_dbg_print("added slot-restriction constraint %d -> %d (src of %d to dst of %d) num_reg %d max_reg %d", a, b,
                      e_a, e_b, num_reg, max_reg);
    // The restriction covers the whole path from the source of the first slot's edge to the
    // destination of the second's. It now holds num_reg registers and after retiming num_reg +
    // r(a) - r(b), which must not exceed max_reg, hence the edge b -> a. With num_reg 3 and
    // max_reg 1 the weight is -2, so at least two registers must leave the path.
    return add_constraint_edge(static_cast<uint32_t>(b), static_cast<uint32_t>(a), max_reg - num_reg, type, e_a, e_b,
                               out_edge);
}

// Equal r at both sources and at both destinations makes the two edges gain or lose the same
// number of registers. Their counts need not be equal; only the change is.
void RTM_CONSTRAINT_GRAPH::tie_edges(const RDG_EDGE &e1, const RDG_EDGE &e2)
{
    if (dump_constraints())
        rtm_dbg_print("tying edges %d and %d together", e1.get_id(), e2.get_id());
    add_zero_weight_tie(e1.get_src_node_id(), e2.get_src_node_id(), e1.get_id(), e2.get_id());
    add_zero_weight_tie(e1.get_dst_node_id(), e2.get_dst_node_id(), e1.get_id(), e2.get_id());
}

// Two opposite edges of weight 0 leave r(a) = r(b) as the only solution. Edges that share a node
// need no tie there. The reverse edge carries the edge ids swapped, so that the first id belongs
// to its source node.
void RTM_CONSTRAINT_GRAPH::add_zero_weight_tie(RDG_NODE_ID a, RDG_NODE_ID b, int32_t e1, int32_t e2)
{
    if (a == b)
        return;
    if (dump_constraints()) {
        rtm_dbg_print("added 0-weight constraint %d -> %d (edges %d and %d)", a, b, e1, e2);
        rtm_dbg_print("added 0-weight constraint %d -> %d (edges %d and %d)", b, a, e2, e1);
    }
    add_constraint_edge(static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0, RBF_EDGE::TIED, e1, e2);
    add_constraint_edge(static_cast<uint32_t>(b), static_cast<uint32_t>(a), 0, RBF_EDGE::TIED, e2, e1);
}
