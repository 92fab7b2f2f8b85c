// Negative cycles of the prediction's constraint graph (RTM_TDB_CG_ADAPTER): which super clock
// transfers a cycle limits, how far the limiting transfer's target has to come down for the cycle
// to close, and a readable listing for the debug log. The target searches of the Bellman-Ford
// solver (solver/rtm_bf_solver_tdb.cpp) ask these when a feasibility run fails.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include "prediction/rtm_tdb_cg_adapter.h"

namespace {

// The edge's ends in the orientation the graph was built in.
std::pair<uint32_t, uint32_t> unflipped_ends(const EDGE_TDB_CG &e, bool flipped)
{
    // With flipped set the stored source is the built destination, so the ends are swapped back: a
    // stored edge 7 to 3 comes out as (3, 7). Callers need this because the keeper count and the
    // listing depend on which end is the tail.
    return flipped ? std::make_pair(e.get_dst_node_id(), e.get_src_node_id())
                   : std::make_pair(e.get_src_node_id(), e.get_dst_node_id());
}

} // namespace

// Guards the shape of a cycle before the other methods sum over it. The edges are listed against
// their stored direction, so the first edge's destination must be the last edge's source: for 2 to
// 0, 1 to 2, 0 to 1 both are node 0. Joints in the middle are not compared. A single edge passes
// if it is a self loop.
void RTM_TDB_CG_ADAPTER::check_negative_cycle(const std::vector<uint64_t> &cycle) const
{
    // This has to come first, since front() and back() are undefined on an empty vector.
    if (cycle.empty())
        RTM_INTERNAL_ERROR("negative_cycle.size() > 0");
    if (get_edge(cycle.front()).get_dst_node_id() != get_edge(cycle.back()).get_src_node_id())
        RTM_INTERNAL_ERROR("get_edge(negative_cycle[0]).get_dst_node_id() == "
                           "get_edge(negative_cycle.back()).get_src_node_id()");
}

// One bit per super clock transfer. Edges with a nonzero period factor decide the result by
// themselves; the transfers of the other edges count only if the cycle has no such edge. With a
// nonzero factor on transfer 2 and a ZERO factor on transfer 5, just bit 2 is set; with ZERO on
// both, bits 2 and 5 are set.
void RTM_TDB_CG_ADAPTER::get_negative_cycle_super_cts(const std::vector<uint64_t> &cycle, ZTL_BOOL_VECTOR &out) const
{
    const int num = m_rtm_racad->get_timing_analysis().get_num_super_cts();
    // Going through size 0 drops the bits of an earlier use; resizing straight to num could keep
    // them.
    out.resize(0);
    out.resize(static_cast<uint32_t>(num));
    check_negative_cycle(cycle);
    std::vector<int16_t> others;
    bool any = false;
    for (uint64_t pos : cycle) {
        const EDGE_TDB_CG &e = get_edge(pos);
        const int16_t s = m_edges_secondary[e.m_secondary_idx].m_super_ct;
        // Edges that belong to no single transfer say nothing about which one limits the cycle,
        // and an index outside the range would write past the end of out.
        if (s == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS || s < 0 || s >= num)
            continue;
        if (m_edges_secondary[e.m_secondary_idx].m_period_factor != ZERO) {
            out.set(static_cast<uint32_t>(s));
            any = true;
        } else {
            // Held back because an edge with a nonzero factor may still follow later in the cycle.
            others.push_back(s);
        }
    }
    if (!any) {
        rtm_dbg_print(" negative cycle has no weight adjustable edges; obtain super_cts from all edges.");
        for (int16_t s : others)
            out.set(static_cast<uint32_t>(s));
    }
}

// Walks the cycle once for its total weight, its number of keepers and its tightest requirement,
// then turns the average weight per keeper into a change of the target slack of the transfer
// found. The caller gets that transfer in super_ct and the lowered target as the result, with the
// divisor of the target unchanged.
RTM_SLACK RTM_TDB_CG_ADAPTER::compute_negative_cycle_reduction(const std::vector<uint64_t> &cycle,
                                                               const RTM_SLACK_VEC &targets,
                                                               const std::vector<int32_t> *edge_weights,
                                                               int16_t &super_ct) const
{
    if (edge_weights == nullptr)
        RTM_INTERNAL_ERROR("edge_weights != nullptr");
    check_negative_cycle(cycle);
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    const uint32_t host = get_host_node_id();
    int64_t weight = 0;
    int32_t keepers = 0;
    int16_t local_ct = -1, fallback_ct = -1;
    int64_t local_req = 0, fallback_req = 0;
    bool has_adjustable = false, has_fallback = false;
    for (uint64_t pos : cycle) {
        const EDGE_TDB_CG &e = get_edge(pos);
        // Weight and keepers are summed over the whole cycle, including edges of all clock
        // transfers, which are left out further down when the requirement is chosen.
        weight += edge_weights->at(pos);
        const auto [tail, head] = unflipped_ends(e, m_flipped);
        // The host stands in for a keeper just where it drives a node that is not one, so a path
        // through it counts once. For keeper A to host to plain node c, the first edge adds
        // nothing and the second adds 1; for A to host to keeper B to c, B's own edge adds the 1.
        if (tail < m_n) {
            if (is_keeper_id(tail) && head != host)
                ++keepers;
        } else if (tail == host) {
            if (head == host)
                RTM_INTERNAL_ERROR("dst_id != host_id");
            if (!is_keeper_id(head))
                ++keepers;
        }
        const int16_t s = m_edges_secondary[e.m_secondary_idx].m_super_ct;
        if (s == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS)
            continue;
        const RTM_SLACK wc = e.get_edge_id() >= 0 ? ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e.get_edge_id())).m_slack
                                                  : RTM_SLACK::MAX_SLACK;
        const bool missing = wc == RTM_SLACK::MAX_SLACK;
        // The slack's divisor serves as the requirement of the edge. An edge without a slack gets
        // 1, which keeps the later division defined.
        const int64_t r = missing ? 1 : wc.m_divisor;
        if (m_edges_secondary[e.m_secondary_idx].m_period_factor != ZERO) {
            if (missing)
                RTM_INTERNAL_ERROR("wc_slack != RTM_SLACK::MAX_SLACK");
            // The smallest requirement wins, and on a tie the edge met first is kept.
            if (!has_adjustable || r < local_req) {
                local_ct = s;
                local_req = r;
                has_adjustable = true;
            }
        } else if (!has_fallback || (!missing && r < fallback_req)) {
            // An edge without a slack gets here only while no fallback has been chosen yet.
            fallback_ct = s;
            fallback_req = r;
            has_fallback = true;
        }
    }
    if (!has_adjustable) {
        if (RTM_CFG::RTM_SOLVER_VERBOSE)
            rtm_dbg_print("  neg cycle has no weight-adjustable edges; obtain ct/requirement from all edges instead.");
        local_ct = fallback_ct;
        local_req = fallback_req;
    }
    // Also catches a cycle made up of nothing but edges of all clock transfers, where both
    // candidates are still -1.
    if (local_ct < 0)
        RTM_INTERNAL_ERROR("local_ct_index >= 0");
    if (local_req <= 0)
        RTM_INTERNAL_ERROR("local_requirement > 0");
    if (weight > 0)
        RTM_INTERNAL_ERROR("cumulative_weight <= 0");
    // Has to hold before the division by keepers below.
    if (keepers <= 0)
        RTM_INTERNAL_ERROR("keeper_count > 0");
    const RTM_SLACK t = targets[static_cast<uint32_t>(local_ct)];
    // Scales from the local requirement to the one of the target. Weight -500 over 2 keepers is
    // -250; with target divisor 1000 and local requirement 2000 this becomes -125, and the extra
    // -1 makes it -126. Because of that -1 even a cycle of weight 0 lowers the target by one, so a
    // search that repeats the step moves on.
    const int32_t reduction = static_cast<int32_t>(
        static_cast<double>(weight / keepers) * static_cast<double>(t.m_divisor) / static_cast<double>(local_req) -
        1.0);
    if (RTM_CFG::RTM_SOLVER_VERBOSE)
        rtm_dbg_print("  original slack of neg cycle was %d, reduction is %d (after converting from %d local "
                      "requirement at ct %d)",
                      t.m_value, reduction, static_cast<int32_t>(local_req), local_ct);
    super_ct = local_ct;
    // Added in 64 bits because the sum of two 32-bit values can overflow. The floor is the
    // negative of the largest int32_t, so the result can still be negated.
    const int64_t v = static_cast<int64_t>(t.m_value) + reduction;
    return RTM_SLACK(static_cast<int32_t>(std::max<int64_t>(v, -2147483647)), t.m_divisor);
}

// Debug listing, one line per edge, with ends in the built orientation. Passing no edge_weights is
// allowed and prints the stored weights. Unlike the two methods above it does not check the shape
// of the cycle.
void RTM_TDB_CG_ADAPTER::print_negative_cycle(const std::vector<uint64_t> &cycle,
                                              const std::vector<int32_t> *edge_weights) const
{
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    const uint32_t host = get_host_node_id();
    rtm_dbg_print("Negative cycle of length %lu", static_cast<unsigned long>(cycle.size()));
    int64_t total = 0;
    RTM_SLACK worst = RTM_SLACK::MAX_SLACK;
    int worst_pos = -1, worst_sct = -1;
    auto end_text = [&](uint32_t id, std::string &name, const char *&mark) {
        mark = "";
        if (id == host) {
            name = "HOST_NODE";
            return;
        }
        // Ids from m_n upward other than the host fold back onto the same netlist nodes, so with
        // m_n = 100 the ids 5 and 105 print the same name. The keeper mark is asked for the
        // unfolded id.
        const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(id % m_n));
        if (node == nullptr)
            RTM_INTERNAL_ERROR("is_src_host_node || (src_node || m_tdb_netlist == nullptr)");
        node->get_string_name(m_tdb_netlist, name);
        if (is_keeper_id(id))
            mark = " [KEEPER]";
    };
    for (size_t i = 0; i < cycle.size(); ++i) {
        const EDGE_TDB_CG &e = get_edge(cycle[i]);
        const int32_t base = m_edges_secondary[e.m_secondary_idx].m_weight;
        const int32_t w = edge_weights != nullptr ? edge_weights->at(cycle[i]) : base;
        total += w;
        RTM_SLACK slack = RTM_SLACK::MAX_SLACK;
        // Slack is looked up for long path edges that have a timing edge id; the rest print NONE
        // and cannot become the worst. If no edge qualifies, the summary prints position -1 and
        // transfer -1.
        if (m_edges_secondary[e.m_secondary_idx].m_edge_type == EDGE_TDB_CG_TIMING_LONG_PATH && e.get_edge_id() >= 0) {
            slack = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e.get_edge_id())).m_slack;
            if (slack < worst) {
                worst = slack;
                worst_pos = static_cast<int>(i);
                worst_sct = m_edges_secondary[e.m_secondary_idx].m_super_ct;
            }
        }
        const auto [tail, head] = unflipped_ends(e, m_flipped);
        std::string tail_name, head_name;
        const char *tail_mark = "", *head_mark = "";
        end_text(tail, tail_name, tail_mark);
        end_text(head, head_name, head_mark);
        const bool is_short = m_edges_secondary[e.m_secondary_idx].m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH ||
                              m_edges_secondary[e.m_secondary_idx].m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE;
        rtm_dbg_print("  n[%lu] = %s-%s from %d (%s)%s to %d (%s)%s, weight %d (orig: %d), superct %d, slack %s",
                      static_cast<unsigned long>(i), edge_tdb_cg_type_name(m_edges_secondary[e.m_secondary_idx].m_edge_type), is_short ? "SHORT" : "LONG",
                      static_cast<int>(tail), tail_name.c_str(), tail_mark, static_cast<int>(head), head_name.c_str(),
                      head_mark, w, base, m_edges_secondary[e.m_secondary_idx].m_super_ct,
                      slack == RTM_SLACK::MAX_SLACK ? "NONE" : slack.to_string().c_str());
    }
    rtm_dbg_print("Total Weight = %d", static_cast<int32_t>(total));
    rtm_dbg_print("wc_slack at %d: %s (isct = %d)", worst_pos, worst.to_string().c_str(), worst_sct);
}
