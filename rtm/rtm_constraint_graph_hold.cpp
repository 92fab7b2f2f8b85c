// Hold constraints of the constraint graph: direct inserts, the queue of the parallel hold pass,
// its sorted insertion, and orphaned edges.
#include <algorithm>
#include <string>
#include <tuple>

#include "rtm/rtm_assert.h"
#include "rtm/rtm_cfg.h"
#include "rtm/rtm_constraint_graph.h"
#include "rtm/rtm_dbg.h"
#include "rtm/rtm_hipi_slot.h"
#include "rtm/rtm_hipi_slot_mgr.h"
#include "rtm/rtm_hold_paths.h"

namespace {

// Turns hold requirements between two slots into edges of the constraint graph.
// add_hold_constraint maps the slots to dual-graph edges and builds a weighted record, which goes
// straight to insert_or_update_hold or, while m_queueing is set, onto a queue that threads may
// share. add_queued_constraints_hold later sorts and inserts that queue on a single thread.
// Requests with the same nodes, type and super_ct share one edge, which keeps the smallest key.
std::string slot_text(const RTM_DUAL_GRAPH &graph, int32_t slot_id)
{
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    if (mgr == nullptr)
        return std::to_string(slot_id);
    return mgr->get_slot_from_slot_id(slot_id).get_string(*mgr);
}

bool hold_verbose()
{
    return RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS || RTM_CFG::RTM_STATIC_HOLD_VERBOSE || RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE;
}

// The order that decides which of two requests between the same nodes an edge keeps.
auto hold_key(const RBF_EDGE &e) { return std::make_tuple(e.get_weight(), e.m_slack_value, e.m_edge1, e.m_edge2); }

} // namespace

// Returns true only when a new edge was inserted at once; a request that is queued or merged into
// an existing edge gives false. A caller tells a dropped request from these by refused, and
// out_edge stays null for a queued request.
bool RTM_CONSTRAINT_GRAPH::add_hold_constraint(int32_t src_slot_id, int32_t dst_slot_id, RBF_EDGE::EDGE_TYPE type,
                                               int32_t num_reg, int32_t max_reg, int32_t slack, int32_t super_ct,
                                               RBF_EDGE **out_edge, bool over_placeholder, bool *refused)
{
    if (out_edge != nullptr)
        *out_edge = nullptr;
    // Starts as true so that the early returns below report a refusal.
    if (refused != nullptr)
        *refused = true;
    RTM_CHECK_TEXT(RBF_EDGE::is_hold(type), "RBF_EDGE::is_hold(hold_type)");
    const RDG_EDGE_ID src_edge_id = m_dual_graph.get_rdg_edge_id_of_slot_id(src_slot_id);
    if (src_edge_id == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find source slot %s in dual graph", slot_text(m_dual_graph, src_slot_id).c_str());
    const RDG_EDGE_ID dst_edge_id = m_dual_graph.get_rdg_edge_id_of_slot_id(dst_slot_id);
    if (dst_edge_id == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find dest slot %s in dual graph", slot_text(m_dual_graph, dst_slot_id).c_str());
    const RDG_EDGE &src_edge = m_dual_graph.get_edge(src_edge_id);
    const RDG_EDGE &dst_edge = m_dual_graph.get_edge(dst_edge_id);
    // The constraint runs from the head of the destination slot's edge to the tail of the source
    // slot's edge. With source edge 3 -> 4 and destination edge 7 -> 8 the record is 8 -> 3;
    // num_reg 1 and max_reg 3 give weight 2 before any relaxation offset.
    const int32_t src = dst_edge.get_dst_node_id();
    const int32_t dst = src_edge.get_src_node_id();
    int32_t weight = max_reg - num_reg;
    if (RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS)
        weight += RBF_EDGE::RELAXATION_OFFSET;
    if (src == dst) {
        rtm_dbg_print("Skipping hold constraint that is a self loop %d -> %d (src of %d to dst of %d) num_reg %d", src,
                      dst, src_edge_id, dst_edge_id, num_reg);
        return false;
    }
    const int32_t host = m_dual_graph.has_host_node() ? m_dual_graph.get_host_node_id() : RDG_INVALID_NODE_ID;
    if (src == host && dst == host) {
        rtm_dbg_print("Skipping hold constraint from/to host %d -> %d (src of %d to dst of %d) num_reg %d", src, dst,
                      src_edge_id, dst_edge_id, num_reg);
        return false;
    }
    if (refused != nullptr)
        *refused = false;
    const RBF_EDGE record = RBF_EDGE::make_hold(static_cast<uint32_t>(src), static_cast<uint32_t>(dst), weight, slack,
                                                src_edge_id, dst_edge_id, super_ct, type);
    if (m_queueing) {
        if (rtm_is_multi_threaded()) {
            // Threads append to the same vector, so push_back needs the mutex here.
            std::lock_guard<std::mutex> lock(m_queue_mutex);
            m_queued.push_back({record, over_placeholder});
        } else {
            m_queued.push_back({record, over_placeholder});
        }
        return false;
    }
    RTM_CHECK_TEXT(!rtm_is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    if (hold_verbose())
        rtm_dbg_print("added hold constraint %d -> %d (src of %d to dst of %d) num_reg %d max_reg %d", src, dst,
                      src_edge_id, dst_edge_id, num_reg, max_reg);
    return insert_or_update_hold(record, out_edge);
}

bool RTM_CONSTRAINT_GRAPH::insert_or_update_hold(const RBF_EDGE &record, RBF_EDGE **out_edge)
{
    RBF_EDGE *e = find_edge_any_weight(record.m_src, record.m_dst, record.get_type(), record.m_super_ct);
    if (e == nullptr) {
        e = insert_edge_record(record);
        if (out_edge != nullptr)
            *out_edge = e;
        return true;
    }
    // The smaller key wins: weight first, then slack, then the two edge ids. Against a kept weight
    // 2 and slack 50, a request with weight 2 and slack 30 replaces it, while weight 3 and slack
    // 10 does not.
    if (hold_key(record) < hold_key(*e)) {
        e->m_weight = record.m_weight;
        e->m_slack_value = record.m_slack_value;
        e->m_edge1 = record.m_edge1;
        e->m_edge2 = record.m_edge2;
        mark_edge_super_cts_dirty(*e);
    }
    if (out_edge != nullptr)
        *out_edge = e;
    return false;
}

// The queue order depends on thread scheduling, so sorting by content makes the insertion order
// repeatable. Among requests that share an edge the smallest key comes first, so later ones in the
// queue leave the edge unchanged.
void RTM_CONSTRAINT_GRAPH::sort_queued_constraints()
{
    m_queueing = false;
    std::sort(m_queued.begin(), m_queued.end(), [](const QUEUED_CONSTRAINT &a, const QUEUED_CONSTRAINT &b) {
        const RBF_EDGE &x = a.m_record;
        const RBF_EDGE &y = b.m_record;
        return std::make_tuple(x.m_src, x.m_dst, x.get_type(), x.m_super_ct, x.get_weight(), x.m_slack_value,
                               x.m_edge1, x.m_edge2, a.m_over_placeholder) <
               std::make_tuple(y.m_src, y.m_dst, y.get_type(), y.m_super_ct, y.get_weight(), y.m_slack_value,
                               y.m_edge1, y.m_edge2, b.m_over_placeholder);
    });
}

void RTM_CONSTRAINT_GRAPH::add_queued_constraints_hold(RTM_HOLD &hold)
{
    RTM_CHECK_TEXT(!rtm_is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    sort_queued_constraints();
    for (const QUEUED_CONSTRAINT &q : m_queued) {
        const RBF_EDGE &edge = q.m_record;
        RTM_CHECK_TEXT(edge.is_hold(), "edge.is_hold()");
        RBF_EDGE *inserted = nullptr;
        if (insert_or_update_hold(edge, &inserted))
            hold.add_to_num_constraints(1);
        if (hold_verbose())
            rtm_dbg_print("added hold constraint %d -> %d (src of %d to dst of %d) weight %d", edge.m_src, edge.m_dst,
                          edge.m_edge1, edge.m_edge2, edge.get_weight());
        // The edge is also returned for a merged request, so one over a placeholder is recorded
        // even when it did not create the edge.
        if (q.m_over_placeholder && inserted != nullptr)
            hold.record_hipi_reg_constraint(inserted);
    }
    m_queued.clear();
    m_queued.shrink_to_fit();
}

void RTM_CONSTRAINT_GRAPH::orphan_edge(RBF_EDGE &edge)
{
    // Both removals come first, while the edge still has its links and type; the record itself is
    // not deleted here.
    m_bf_src_edges.remove(edge);
    m_bf_dst_edges.remove(edge);
    edge.m_next_fanout = -1;
    edge.m_next_fanin = -1;
    edge.set_type(RBF_EDGE::DISABLED);
    edge.set_stored_weight(RBF_EDGE::RELAXATION_OFFSET);
    edge.m_super_ct = RBF_EDGE::ALL_CLOCK_TRANSFERS;
}
