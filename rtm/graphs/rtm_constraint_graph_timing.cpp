// Setup constraints of the constraint graph: a failing path between two slots becomes an edge of
// weight -1 (or 0) between the dual-graph nodes around them, carrying the path's slack. Equal
// constraints share one edge that keeps the tightest slack; real setup constraints override
// heuristic ones, and a per-node cap limits the heuristic ones.
#include <climits>
#include <cstdint>
#include <string>

#include "host/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"

namespace {

std::string slot_name(const RTM_DUAL_GRAPH &graph, int32_t slot_id)
{
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    if (mgr == nullptr)
        return std::to_string(slot_id);
    return mgr->get_slot_from_slot_id(slot_id).get_string(*mgr);
}

bool debug_enabled() { return msg_initialized() && MSG_D::debug_messages_enabled() && MSG_D::debug_level("RTM") >= 2; }

int64_t norm(int64_t divisor) { return divisor < 1 ? 1 : divisor; }

// a < b as ratios (divisors below 1 count as 1).
bool slack_less(int32_t a_value, int64_t a_div, int32_t b_value, int64_t b_div)
{
    return static_cast<int64_t>(a_value) * norm(b_div) < static_cast<int64_t>(b_value) * norm(a_div);
}

// a != b as ratios over the raw divisors.
bool slack_differs(int32_t a_value, int64_t a_div, int32_t b_value, int64_t b_div)
{
    return static_cast<int64_t>(a_value) * b_div != static_cast<int64_t>(b_value) * a_div;
}

RTM_STAT_COUNTER updated_counter(bool old_setup, bool new_setup)
{
    if (old_setup)
        return new_setup ? rtm_stat_setup_updated_by_setup : rtm_stat_setup_updated_by_heuristic;
    return new_setup ? rtm_stat_heuristic_updated_by_setup : rtm_stat_heuristic_updated_by_heuristic;
}

RTM_STAT_COUNTER not_updated_counter(bool old_setup, bool new_setup)
{
    if (old_setup)
        return new_setup ? rtm_stat_setup_not_updated_by_setup : rtm_stat_setup_not_updated_by_heuristic;
    return new_setup ? rtm_stat_heuristic_not_updated_by_setup : rtm_stat_heuristic_not_updated_by_heuristic;
}

} // namespace

void RTM_CONSTRAINT_GRAPH::add_timing_constraint(int32_t src_slot_id, int32_t dst_slot_id, bool zero_weight,
                                                 RBF_EDGE::EDGE_TYPE type, const RTM_SLACK &slack, int32_t super_ct,
                                                 const RTM_ATOM_LIST *atoms)
{
    const RDG_EDGE_ID a = m_dual_graph.get_rdg_edge_id_of_slot_id(src_slot_id);
    if (a == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find source slot %s in dual graph", slot_name(m_dual_graph, src_slot_id).c_str());
    const RDG_EDGE_ID b = m_dual_graph.get_rdg_edge_id_of_slot_id(dst_slot_id);
    if (b == RDG_INVALID_EDGE_ID)
        RTM_INTERNAL_ERROR("Could not find dest slot %s in dual graph", slot_name(m_dual_graph, dst_slot_id).c_str());
    RTM_CHECK_TEXT(super_ct <= SHRT_MAX, "super_ct <= SHRT_MAX");
    const uint32_t g = static_cast<uint32_t>(m_dual_graph.get_edge(a).get_dst_node_id());
    const uint32_t h = static_cast<uint32_t>(m_dual_graph.get_edge(b).get_src_node_id());
    const int32_t w = zero_weight ? 0 : -1;
    if (m_queueing) {
        queue_constraint(RBF_EDGE::make_setup(g, h, w, slack, a, b, super_ct, type), atoms);
        return;
    }
    RTM_CHECK_TEXT(!RTM_FLOW_STATE::is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    if (add_or_update_timing_constraint(g, h, w, type, a, b, nullptr, slack, super_ct, atoms) &&
        RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS)
        rtm_dbg_print("added %s constraint %d -> %d (dst of %d to src of %d) cost %d, slack %d, ct %d",
                      RBF_EDGE::type_name(type), g, h, a, b, w, slack.m_value, super_ct);
}

void RTM_CONSTRAINT_GRAPH::add_self_timing_constraint(int32_t hipi_slot_id, RDG_NODE_ID rdg_node_id,
                                                      const RTM_SLACK &slack, int32_t super_ct)
{
    const RDG_EDGE_ID a = m_dual_graph.get_rdg_edge_id_of_slot_id(hipi_slot_id);
    RTM_CHECK_TEXT(super_ct <= SHRT_MAX, "super_ct <= SHRT_MAX");
    const uint32_t n = static_cast<uint32_t>(rdg_node_id);
    if (m_queueing) {
        queue_constraint(RBF_EDGE::make_setup(n, n, -1, slack, a, -1, super_ct, RBF_EDGE::SETUP), nullptr);
        return;
    }
    RTM_CHECK_TEXT(!RTM_FLOW_STATE::is_multi_threaded(), "!RTM_FLOW_STATE::is_multi_threaded()");
    if (add_or_update_timing_constraint(n, n, -1, RBF_EDGE::SETUP, a, -1, nullptr, slack, super_ct) &&
        RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS)
        rtm_dbg_print("added self-timing constraint %d -> %d (%d) cost %d, slack %d, ct %d", n, n, a, -1,
                      slack.m_value, super_ct);
}

bool RTM_CONSTRAINT_GRAPH::add_or_update_timing_constraint(uint32_t src, uint32_t dst, int32_t weight,
                                                           RBF_EDGE::EDGE_TYPE type, int32_t edge1, int32_t edge2,
                                                           RBF_EDGE **out_edge, const RTM_SLACK &slack,
                                                           int32_t super_ct, const RTM_ATOM_LIST *atoms)
{
    RTM_ASSERT(RBF_EDGE::is_setup(type));
    RTM_CHECK_TEXT(super_ct <= SHRT_MAX, "super_ct <= SHRT_MAX");
    const bool cap = RTM_CFG::RTM_CAP_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE;
    const bool dump_updates = RTM_CFG::RTM_DUMP_UPDATED_TIMING_CONSTRAINTS && debug_enabled();
    RBF_EDGE *e = find_edge_matching_type(src, dst, RBF_EDGE::is_setup, weight, static_cast<int16_t>(super_ct));
    bool result = false;
    bool updated = false;
    if (e != nullptr) {
        const RBF_EDGE::EDGE_TYPE old_type = e->get_type();
        const int32_t old_value = e->m_slack_value;
        const int64_t old_div = e->get_slack_divisor();
        const bool same_slots = e->m_edge1 == edge1 && e->m_edge2 == edge2;
        const bool replace =
            (slack_less(slack.m_value, slack.m_divisor, old_value, old_div) && (type == old_type || type == RBF_EDGE::SETUP)) ||
            (old_type == RBF_EDGE::HEURISTIC_SETUP && type == RBF_EDGE::SETUP);
        const bool differs = slack_differs(slack.m_value, slack.m_divisor, old_value, old_div);
        if (replace) {
            if (dump_updates)
                rtm_dbg_print("Updating constraint for %s slots: %s; new %s/%s", same_slots ? "same" : "different",
                              e->to_string().c_str(), slack.to_string().c_str(), RBF_EDGE::type_name(type));
            if (cap && old_type == RBF_EDGE::HEURISTIC_SETUP && type != RBF_EDGE::HEURISTIC_SETUP) {
                RTM_CHECK_TEXT(src < m_rdg_node_to_heuristic_setup_count.size() &&
                                   m_rdg_node_to_heuristic_setup_count[src] != 0,
                               "src >= 0 && src < m_rdg_node_to_heuristic_setup_count.size() && "
                               "m_rdg_node_to_heuristic_setup_count[src] != 0");
                --m_rdg_node_to_heuristic_setup_count[src];
                if (dump_updates)
                    rtm_dbg_print("Reduced heuristic setup constraint count for node %d to %d", src,
                                  m_rdg_node_to_heuristic_setup_count[src]);
            }
            e->set_type(type);
            e->set_setup_slack(slack);
            e->m_edge1 = edge1;
            e->m_edge2 = edge2;
            mark_edge_super_cts_dirty(*e);
            result = true;
            updated = true;
        } else if (differs && dump_updates) {
            rtm_dbg_print("Not Updating constraint for %s slots: %s; proposed %s/%s", same_slots ? "same" : "different",
                          e->to_string().c_str(), slack.to_string().c_str(), RBF_EDGE::type_name(type));
        }
        if (same_slots) {
            const bool old_setup = old_type == RBF_EDGE::SETUP;
            const bool new_setup = type == RBF_EDGE::SETUP;
            if (replace)
                rtm_stat_add(updated_counter(old_setup, new_setup));
            else if (differs)
                rtm_stat_add(not_updated_counter(old_setup, new_setup));
            if (old_type != type) {
                const int32_t heuristic = old_type == RBF_EDGE::HEURISTIC_SETUP ? old_value : slack.m_value;
                const int32_t setup = old_type == RBF_EDGE::HEURISTIC_SETUP ? slack.m_value : old_value;
                m_heuristic_error_histogram.add(heuristic - setup);
                rtm_stat_add(heuristic > setup ? rtm_stat_heuristic_looser_than_setup
                                               : rtm_stat_heuristic_tighter_than_setup);
            }
        }
    } else {
        if (cap && type == RBF_EDGE::HEURISTIC_SETUP &&
            m_rdg_node_to_heuristic_setup_count[src] >= RTM_CFG::RTM_MAX_SETUP_HEURISTIC_CONSTRAINTS_PER_NODE) {
            if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS && debug_enabled())
                rtm_dbg_print("Skip adding heuristic setup constraint for node %d - Count: %d", src,
                              m_rdg_node_to_heuristic_setup_count[src]);
            if (out_edge != nullptr)
                *out_edge = nullptr;
            return false;
        }
        e = insert_edge_record(RBF_EDGE::make_setup(src, dst, weight, slack, edge1, edge2, super_ct, type));
        result = true;
        if (cap && type == RBF_EDGE::HEURISTIC_SETUP) {
            ++m_rdg_node_to_heuristic_setup_count[src];
            if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS && debug_enabled())
                rtm_dbg_print("Added heuristic setup constraint for node %d - Count: %d", src,
                              m_rdg_node_to_heuristic_setup_count[src]);
        }
    }
    if (result && atoms != nullptr && !atoms->empty()) {
        RTM_ATOM_SET &set = m_constraint_atoms[static_cast<uint32_t>(e->m_id)];
        set.insert(atoms->begin(), atoms->end());
    }
    if (out_edge != nullptr)
        *out_edge = e;
    // A new edge was written to the Graphviz stream when it was stored; an updated one is written here.
    if (result && updated && m_dot_stream)
        print_dot_edge(*e);
    return result;
}
