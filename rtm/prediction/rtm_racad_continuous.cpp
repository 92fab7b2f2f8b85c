// Continuous retiming, the solving stage of a prediction call: the constraint graph made or
// refreshed, the router-only holds, the skew cap of min-cost-flow calls, the JSON snapshot, the
// target search, the clock skews, the check of the slack the skews achieve, and the min-cost-flow
// stage (rtm_racad_mcf.cpp). Members of RTM_RACAD_RETIMING_PREDICTION.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/support/gen/fio_path.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "solver/rtm_retiming_solution.h"

// The stage runs in a fixed order: graph, router-only holds, skew caps, snapshot, search, skews,
// report, flow. Each step reads what the ones before it left in m_tdb_cg_adapter, targets or the
// solution, so moving one changes what the next one works on.
void RTM_RACAD_RETIMING_PREDICTION::run_continuous_retiming(bool regenerate_graph, bool add_router_dont_touch_edges,
                                                            bool remove_router_dont_touch_edges,
                                                            RTM_SLACK_VEC &targets)
{
    // Min-cost-flow mode: a finer search resolution and its own skew scaling for this call.
    m_mcf_slack_allocation_ran = RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION;
    // The stage record and the edge count start afresh in each call. bound_clock_skews() can
    // return without writing the count, and a call outside min-cost-flow mode does not reach it,
    // so the number of an earlier call would otherwise remain.
    m_mcf_stage = RACAD_MCF_STAGE();
    m_skew_bound_edges_added = 0;
    const bool mcf_mode = is_mcf_mode_call();
    // Both members are overridden for this call only and put back at the end of the method. A
    // return added in between would have to restore them too, or the next ordinary call would
    // search with the min-cost-flow values.
    const int32_t saved_abs_epsilon = m_abs_epsilon;
    const float saved_scaling_factor = m_clock_adjusted_skews_scaling_factor;
    if (mcf_mode) {
        m_abs_epsilon = RTM_CFG::RTM_RACAD_MCF_ROUTER_ABS_EPSILON;
        m_clock_adjusted_skews_scaling_factor = RTM_CFG::RTM_RACAD_MCF_ROUTER_SCALING_FACTOR;
        m_dont_model_sp = RTM_CFG::RTM_RACAD_MCF_ROUTER_DONT_MODEL_SHORT_PATH_EDGES;
    }
    // The searches expect the graph in its normal orientation: a kept graph stored transposed is
    // turned back.
    const bool built = make_adapter(regenerate_graph, m_tdb_cg_adapter != nullptr && m_tdb_cg_adapter->is_flipped());
    lap("done_make_adapter");
    // A graph built in this call has the router-only holds already.
    if (add_router_dont_touch_edges && !built) {
        // On a kept graph with both flags set, only the adding happens. On a graph built in this
        // call the adding is passed over and the remove flag decides instead.
        m_tdb_cg_adapter->add_router_extra_dont_touch_edges(m_extra_dont_touch_regs_for_router_only);
    } else if (remove_router_dont_touch_edges) {
        m_tdb_cg_adapter->remove_router_extra_dont_touch_edges();
        // The register list goes together with the edges that were made from it, so that list and
        // graph agree again afterwards.
        m_extra_dont_touch_regs_for_router_only.clear();
    }
    // Three cases: a min-cost-flow call with a nonzero cap adds the caps, any other kind of call
    // takes them out, and a min-cost-flow call with a cap of zero leaves the bounded edges as they
    // are.
    if (RTM_CFG::RTM_RACAD_SKEW_CAP != 0 && mcf_mode)
        bound_clock_skews();
    else if (!mcf_mode)
        m_tdb_cg_adapter->remove_bounded_edges(); // the caps of an earlier min-cost-flow call
    // Placed after the last change to the graph and before the search, so the written graph is the
    // one the search starts from. Unforced, it writes a file only when the configured call number
    // fits.
    dump_json_snapshot(false);
    lap("done_cts_graph_ops");

    RTM_RETIMING_SOLUTION solution(m_tdb_cg_adapter->get_host_node_id(), m_tdb_cg_adapter->get_node_count());
    const bool found = run_target_search(targets, solution);
    lap("done_flip_solve");
    // A failed search still writes what it returned (no solution: no skew), so that every call
    // ends with its delays applied and reported.
    if (solution.get_size() != m_tdb_cg_adapter->get_node_count())
        solution = RTM_RETIMING_SOLUTION(m_tdb_cg_adapter->get_host_node_id(), m_tdb_cg_adapter->get_node_count());
    adjust_clock_skews_based_on_solution(solution, targets);
    lap("done_skew");
    // A request to store the slacks is enough to run the report even when the check option is off,
    // since the report is also what fills m_predicted_wc_slacks. It has to follow the skew
    // adjustment, whose effect it measures.
    if (RTM_CFG::RTM_RACAD_CHECK_FINAL_ACHIEVED_SLACK || m_store_wc_slacks)
        report_final_achieved_slacks(targets);
    // The solution is moved away here, so nothing after this line may read it.
    if (found && mcf_mode)
        run_continuous_retiming_using_min_cost_flow(targets, std::move(solution));
    m_abs_epsilon = saved_abs_epsilon;
    m_clock_adjusted_skews_scaling_factor = saved_scaling_factor;
}

// Returns how many edges were added, measured as the difference of the graph's edge count before
// and after. Zero means no netlist, no graph, caps already in place or no node to cap.
size_t RTM_RACAD_RETIMING_PREDICTION::bound_clock_skews()
{
    if (m_tdb_netlist == nullptr || m_tdb_cg_adapter == nullptr)
        return 0;
    RTM_TDB_CG_ADAPTER &graph = *m_tdb_cg_adapter;
    // A kept graph capped in an earlier call keeps its caps: they are not added twice.
    for (size_t i = 0; i < graph.get_edge_count(); ++i)
        if (graph.get_edge(i).get_type() == EDGE_TDB_CG_BOUNDED) {
            // One bounded edge is taken as proof that the whole graph is capped, because the loop
            // below handles all timing nodes in one go.
            rtm_dbg_print("clock skews are bounded already");
            return 0;
        }
    const size_t before = graph.get_edge_count();
    const int32_t cap = RTM_CFG::RTM_RACAD_SKEW_CAP;
    // The index serves both as host node id and as graph node id, so it must stay below both
    // counts: with 1000 host nodes and 900 graph nodes the loop covers 0 to 899.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(m_tdb_netlist->get_node_count()),
                                          graph.get_num_tdb_nodes());
    for (uint32_t i = 0; i < n; ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(i));
        if (node != nullptr && rtm_is_timing_node(node))
            graph.add_bounded_edges(i, cap);
    }
    // One rebuild after the last cap serves all the added edges, and it comes before any search
    // walks the graph.
    graph.sort_and_rebuild_adj_list();
    m_skew_bound_edges_added = graph.get_edge_count() - before;
    rtm_dbg_print("clock skews bounded by %d: %d edges added", cap, static_cast<int>(m_skew_bound_edges_added));
    return m_skew_bound_edges_added;
}

void RTM_RACAD_RETIMING_PREDICTION::report_final_achieved_slacks(const RTM_SLACK_VEC &targets)
{
    // The worst slack per transfer comes from the per-edge pass of the analysis, so the refresh
    // reads the edges again.
    const RTM_SLACK_VEC achieved = refresh_achieved_slacks(true);
    rtm_dbg_print("[CALL=%d] Final achieved:", s_racad_call_count);
    for (uint32_t i = 0; i < achieved.size(); ++i) {
        const unsigned long idx = i;
        // A transfer past the end of targets counts as disabled, just like one switched off there.
        if (i < targets.size() && targets.is_ct_enabled(i)) {
            rtm_dbg_print("super clock transfer #%03lu: final achieved is %s", idx, achieved[i].to_string().c_str());
            continue;
        }
        // The divisors must be equal and the values at most 25 apart. An original -300 against an
        // achieved -280 differs by 20 and logs T, against -330 by 30 and logs F. The result is
        // only logged; nothing stops on F.
        const bool same = i < m_wc_slack_per_super_ct.size() &&
                          achieved[i].m_divisor == m_wc_slack_per_super_ct[i].m_divisor &&
                          std::llabs(static_cast<long long>(achieved[i].m_value) - m_wc_slack_per_super_ct[i].m_value) <= 25;
        rtm_dbg_print("super clock transfer #%03lu: disabled (should be same as original worst-case slack - %s) %s", idx,
                      same ? "T" : "F", achieved[i].to_string().c_str());
    }
    if (!m_store_wc_slacks)
        return;
    // The list is replaced as a whole, so position i is super clock transfer i. Only the slack
    // value is kept, not its divisor.
    m_predicted_wc_slacks.clear();
    for (uint32_t i = 0; i < achieved.size(); ++i)
        m_predicted_wc_slacks.push_back(achieved[i].m_value);
}

nlohmann::ordered_json RTM_RACAD_RETIMING_PREDICTION::timing_analysis_to_json() const
{
    // The caller must have made sure that the timing analysis exists, as dump_json_snapshot() does
    // with its assertion. A null netlist is allowed: both counts are then zero and both arrays
    // stay empty.
    nlohmann::ordered_json j;
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    const int num_edges = m_tdb_netlist != nullptr ? m_tdb_netlist->get_edge_count() : 0;
    const int num_nodes = m_tdb_netlist != nullptr ? m_tdb_netlist->get_node_count() : 0;
    j["num_tdb_edges"] = num_edges;
    j["num_tdb_nodes"] = num_nodes;
    nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
    for (int i = 0; i < num_nodes; ++i) {
        nlohmann::ordered_json o;
        o["node_id"] = i;
        const uint32_t id = static_cast<uint32_t>(i);
        const int single = ta.get_single_sct_of_node(id);
        const std::vector<int16_t> &list = ta.get_sct_list_of_node(id);
        // A number at or above the count of super transfers does not name one transfer; the node's
        // list is written in its place, if it has entries.
        if (single < ta.get_num_super_cts())
            o["single_sct"] = single;
        else if (!list.empty())
            o["sct_list"] = list;
        const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(i));
        if (node != nullptr && node->is_keeper())
            o["is_keeper"] = true;
        // The id is in every object, so a size of one means that nothing else is known and the
        // node is left out. Array positions therefore do not match node ids; readers must use
        // node_id.
        if (o.size() > 1)
            nodes.push_back(std::move(o));
    }
    j["tdb_nodes_data"] = std::move(nodes);
    nlohmann::ordered_json edges = nlohmann::ordered_json::array();
    for (int i = 0; i < num_edges; ++i) {
        const RTM_RACAD_EDGE_WC_SLACK &rec = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(i));
        nlohmann::ordered_json o;
        o["edge_id"] = i;
        // MAX_SLACK stands for an edge without a slack, and its three slack fields are then left
        // out instead of being written as a huge number.
        if (!(rec.m_slack == RTM_SLACK::MAX_SLACK)) {
            o["wc_slack__abs"] = rec.m_slack.m_value;
            o["wc_slack__req"] = rec.m_slack.m_divisor;
            o["wc_slack__ct"] = rec.m_raw_ct;
        }
        // An edge timed in several transfers belongs to none of them alone.
        if (rec.m_raw_ct >= 0 && rec.m_several_cts)
            o["has_multi_reqs_or_cts"] = true;
        if (o.size() > 1)
            edges.push_back(std::move(o));
    }
    j["tdb_edges_data"] = std::move(edges);
    return j;
}

bool RTM_RACAD_RETIMING_PREDICTION::dump_json_snapshot(bool force)
{
    std::string name = "debug_dump.json";
    bool is_snapshot = false;
    const int s = RTM_CFG::RTM_RACAD_DUMP_ITERATON_SNAPSHOT;
    // A negative setting turns snapshots off. Zero takes the calls made while the router call
    // count is 1, and 3 takes call 3, written as racad_snapshot_iter3.json. The call number in the
    // name keeps different calls from overwriting each other. A matching call uses this name even
    // when force is set.
    if (s >= 0 && ((s == 0 && s_racad_router_call_count == 1) || s == s_racad_call_count)) {
        name = "racad_snapshot_iter" + std::to_string(s_racad_call_count) + ".json";
        is_snapshot = true;
    } else if (!force) {
        return false;
    }
    RTM_ASSERT(m_racad_timing_analysis != nullptr);
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    nlohmann::ordered_json doc;
    nlohmann::ordered_json domain;
    domain["num_sct"] = ta.get_num_super_cts();
    nlohmann::ordered_json cts = nlohmann::ordered_json::array();
    for (int ct = 0; ct < ta.get_num_cts(); ++ct) {
        const std::pair<int, int> clocks = ta.get_ct_clocks(ct);
        nlohmann::ordered_json o;
        o["src_clk_id"] = clocks.first;
        o["dst_clk_id"] = clocks.second;
        o["ct"] = ct;
        o["sct"] = ta.get_super_ct(ct);
        cts.push_back(std::move(o));
    }
    domain["ct_sct_list"] = std::move(cts);
    doc["domain_info"] = std::move(domain);
    doc["tdb_info"] = timing_analysis_to_json();
    // Without a graph an empty object is written, so the key is present in every dump.
    doc["racad_cg"] = m_tdb_cg_adapter != nullptr ? m_tdb_cg_adapter->to_json() : nlohmann::ordered_json::object();
    nlohmann::ordered_json wc = nlohmann::ordered_json::array();
    for (uint32_t i = 0; i < m_wc_slack_per_super_ct.size(); ++i) {
        nlohmann::ordered_json o;
        o["sct"] = i;
        o["abs_slack"] = m_wc_slack_per_super_ct[i].m_value;
        o["req"] = m_wc_slack_per_super_ct[i].m_divisor;
        wc.push_back(std::move(o));
    }
    doc["wc_slack_per_sct"] = std::move(wc);
    rtm_dbg_print("Dumping %s", name.c_str());
    std::ofstream out(fio_get_unc_full_path(name));
    out << doc.dump(2) << '\n';
    out.flush();
    return is_snapshot || force;
}
