// The prediction's timing analysis (see the header).
#include "prediction/rtm_racad_timing_analysis.h"

#include <algorithm>
#include <atomic>
#include <map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/sta/sta_slack_calculator.h"
#include "host/tdb/tdb_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"

namespace {

// Path groups of one edge as the calculator reports them.
struct EDGE_GROUP
{
    int src_clock, dst_clock;
    int32_t slack, requirement;
};

class GROUP_COLLECTOR : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    explicit GROUP_COLLECTOR(std::vector<EDGE_GROUP> &out) : m_out(out) {}
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        const int32_t slack = h.compute_slack();
        if (slack == STA_ILLEGAL_SLACK || slack == STA_MAX_SLACK)
            return;
        // Requirements outside the allowed range are held at its ends, as in the retimer's own
        // analysis.
        int32_t r = h.get_latch_minus_launch_time(RTM_CFG::RTM_RACAD_INCLUDE_UNCERTAINTY_IN_REQUIREMENT, true, 2);
        r = std::clamp<int32_t>(r, RTM_CFG::RTM_MIN_ALLOWABLE_REQUIREMENT, RTM_CFG::RTM_MAX_ALLOWABLE_REQUIREMENT);
        m_out.push_back({h.get_src_clock_id(), h.get_dst_clock_id(), slack, r});
    }

private:
    std::vector<EDGE_GROUP> &m_out;
};

const RTM_RACAD_EDGE_WC_SLACK s_untimed_edge;
const std::vector<int16_t> s_no_scts;

} // namespace

bool RTM_RACAD_TIMING_ANALYSIS::run_timing_analysis(const TDB_NETLIST *netlist, const TDB_CORNER *corner)
{
    RTM_ASSERT(netlist != nullptr);
    m_netlist = netlist;
    m_corner = corner != nullptr ? corner : netlist->get_corner_manager().get_max_corner();
    m_analysed = false;
    m_error.clear();
    if (m_corner == nullptr) {
        m_error = "the timing netlist has no loaded corner";
        return false;
    }
    STA_SLACK_CALCULATOR calc;
    if (!calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, m_corner, true)) {
        m_error = "the host's timing analysis failed";
        rtm_dbg_print("RACAD timing analysis failed: %s", m_error.c_str());
        return false;
    }
    m_analysed = true;
    return true;
}

void RTM_RACAD_TIMING_ANALYSIS::compute_wc_slack_per_edge()
{
    RTM_ASSERT(m_analysed && m_netlist != nullptr);
    STA_SLACK_CALCULATOR calc;
    if (!calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, m_corner, true))
        RTM_INTERNAL_ERROR("the analysis of a successful run is not available");
    const uint32_t num_edges = static_cast<uint32_t>(m_netlist->get_edge_count());
    const uint32_t num_nodes = static_cast<uint32_t>(m_netlist->get_node_count());

    // Path groups of every edge, in parallel (each task writes its own entries).
    std::vector<std::vector<EDGE_GROUP>> groups(num_edges);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, num_edges, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t e = r.begin(); e != r.end(); ++e) {
            const TDB_EDGE *edge = m_netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(e));
            if (edge == nullptr)
                continue;
            GROUP_COLLECTOR cb(groups[e]);
            calc.iterate_over_edge_slacks(cb, edge);
        }
    });

    // Clock transfers numbered in edge order, so the numbering does not depend on the threads.
    m_cts.clear();
    std::map<std::pair<int, int>, int16_t> ids;
    m_edge_wc.assign(num_edges, RTM_RACAD_EDGE_WC_SLACK());
    m_node_scts.assign(num_nodes, {});
    for (uint32_t e = 0; e < num_edges; ++e) {
        RTM_RACAD_EDGE_WC_SLACK &rec = m_edge_wc[e];
        bool several = false;
        for (const EDGE_GROUP &g : groups[e]) {
            const auto key = std::make_pair(g.src_clock, g.dst_clock);
            auto it = ids.find(key);
            if (it == ids.end()) {
                RTM_ASSERT(m_cts.size() < 32766);
                it = ids.emplace(key, static_cast<int16_t>(m_cts.size())).first;
                m_cts.push_back(key);
            }
            const RTM_SLACK s(g.slack, std::max<int32_t>(g.requirement, 1));
            if (rec.m_raw_ct >= 0 && rec.m_raw_ct != it->second)
                several = true;
            if (rec.m_raw_ct < 0 || s < rec.m_slack) {
                rec.m_slack = s;
                rec.m_raw_ct = it->second;
            }
        }
        rec.m_super_ct = several ? -1 : rec.m_raw_ct;
        if (rec.m_raw_ct < 0)
            continue;
        const TDB_EDGE *edge = m_netlist->get_edge(static_cast<TDB_EDGE_ID_TYPE>(e));
        for (const EDGE_GROUP &g : groups[e]) {
            const int16_t ct = ids[std::make_pair(g.src_clock, g.dst_clock)];
            for (uint32_t n : {static_cast<uint32_t>(edge->get_src_id()), static_cast<uint32_t>(edge->get_dst_id())}) {
                std::vector<int16_t> &l = m_node_scts[n];
                if (std::find(l.begin(), l.end(), ct) == l.end())
                    l.insert(std::upper_bound(l.begin(), l.end(), ct), ct);
            }
        }
    }
    for (uint32_t n : m_additional_nodes)
        add_edges_of_additional_node(n);
    rtm_dbg_print("Number of additional nodes for timing data: %d", get_num_additional_nodes());
    m_wc_per_ct.assign(m_cts.size(), RTM_SLACK::MAX_SLACK);
    for (const RTM_RACAD_EDGE_WC_SLACK &rec : m_edge_wc)
        if (rec.m_raw_ct >= 0 && rec.m_slack < m_wc_per_ct[static_cast<size_t>(rec.m_raw_ct)])
            m_wc_per_ct[static_cast<size_t>(rec.m_raw_ct)] = rec.m_slack;
    rtm_dbg_print("RACAD timing analysis: %u edges, %zu clock transfers", num_edges, m_cts.size());
}

bool RTM_RACAD_TIMING_ANALYSIS::compute_hold_slack_per_edge(std::vector<int32_t> &out, const TDB_CORNER *corner) const
{
    RTM_ASSERT(m_analysed && m_netlist != nullptr);
    const uint32_t num_edges = static_cast<uint32_t>(m_netlist->get_edge_count());
    out.assign(num_edges, STA_MAX_SLACK);
    STA_SLACK_CALCULATOR calc;
    if (!calc.set_analysis_types(STA_DO_SHORT_PATH_ANALYSIS, corner != nullptr ? corner : m_corner, true)) {
        rtm_dbg_print("RACAD hold analysis failed");
        return false;
    }
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, num_edges, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t e = r.begin(); e != r.end(); ++e)
            if (const TDB_EDGE *edge = m_netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(e))) {
                const int32_t s = calc.get_slack_for_edge(edge, false);
                out[e] = s == STA_ILLEGAL_SLACK ? STA_MAX_SLACK : s;
            }
    });
    return true;
}

namespace {

// Lowers one host edge's stored worst-case slack to each path slack it is given.
class LOWER_EDGE_WC_SLACK : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    explicit LOWER_EDGE_WC_SLACK(TDB_EDGE *edge) : m_edge(edge) {}
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        const int32_t s = h.compute_slack(2);
        if (s != STA_ILLEGAL_SLACK && s < m_edge->get_wc_slack())
            m_edge->set_wc_slack(s);
    }

private:
    TDB_EDGE *m_edge;
};

} // namespace

int RTM_RACAD_TIMING_ANALYSIS::update_tdb_edges_wc_slack(TDB_NETLIST *netlist, bool setup) const
{
    RTM_ASSERT(m_analysed && netlist != nullptr && netlist == m_netlist);
    STA_SLACK_CALCULATOR calc;
    if (!calc.set_analysis_types(setup ? STA_DO_LONG_PATH_ANALYSIS : STA_DO_SHORT_PATH_ANALYSIS, m_corner, true)) {
        rtm_dbg_print("RACAD %s analysis failed; the stored slacks stay", setup ? "setup" : "hold");
        return 0;
    }
    const uint32_t num_edges = static_cast<uint32_t>(netlist->get_edge_count());
    std::atomic<int> valid{0};
    // Each task writes the edges of its own ids only.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, num_edges, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t e = r.begin(); e != r.end(); ++e) {
            TDB_EDGE *edge = netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(e));
            if (edge == nullptr)
                continue;
            LOWER_EDGE_WC_SLACK cb(edge);
            calc.iterate_over_edge_slacks(cb, edge);
            if (edge->get_wc_slack() != TDB_NO_SLACK)
                valid.fetch_add(1, std::memory_order_relaxed);
        }
    });
    rtm_dbg_print("Updated %s valid wc_slack for %d out of %d edges", setup ? "SETUP" : "HOLD", valid.load(),
                  static_cast<int>(num_edges));
    return valid.load();
}

void RTM_RACAD_TIMING_ANALYSIS::add_node_for_timing_data(uint32_t node_id)
{
    const auto it = std::lower_bound(m_additional_nodes.begin(), m_additional_nodes.end(), node_id);
    if (it == m_additional_nodes.end() || *it != node_id)
        m_additional_nodes.insert(it, node_id);
    // The records of an analysis already made take the node in now; later ones do in
    // compute_wc_slack_per_edge.
    if (!m_edge_wc.empty())
        add_edges_of_additional_node(node_id);
}

bool RTM_RACAD_TIMING_ANALYSIS::is_additional_node(uint32_t node_id) const
{
    return std::binary_search(m_additional_nodes.begin(), m_additional_nodes.end(), node_id);
}

void RTM_RACAD_TIMING_ANALYSIS::add_edges_of_additional_node(uint32_t node_id)
{
    const TDB_NODE *node = m_netlist != nullptr ? m_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(node_id))
                                                : nullptr;
    if (node == nullptr || node_id >= m_node_scts.size())
        return;
    std::vector<int16_t> &list = m_node_scts[node_id];
    auto take = [&](const TDB_EDGE *edge) {
        if (edge == nullptr || static_cast<size_t>(edge->get_id()) >= m_edge_wc.size())
            return;
        const int16_t ct = m_edge_wc[static_cast<size_t>(edge->get_id())].m_raw_ct;
        if (ct >= 0 && std::find(list.begin(), list.end(), ct) == list.end())
            list.insert(std::upper_bound(list.begin(), list.end(), ct), ct);
    };
    for (TDB_EDGE_ITERATOR e = node->begin_fanout(); e != node->end_fanout(); ++e)
        take(*e);
    for (TDB_EDGE_ITERATOR e = node->begin_fanin(node->own_fanin_type()); e != node->end_fanin(); ++e)
        take(*e);
}

const RTM_RACAD_EDGE_WC_SLACK &RTM_RACAD_TIMING_ANALYSIS::get_tdb_edge_wc_slack(uint32_t edge_id) const
{
    return edge_id < m_edge_wc.size() ? m_edge_wc[edge_id] : s_untimed_edge;
}

const std::vector<int16_t> &RTM_RACAD_TIMING_ANALYSIS::get_sct_list_of_node(uint32_t node_id) const
{
    return node_id < m_node_scts.size() ? m_node_scts[node_id] : s_no_scts;
}

int RTM_RACAD_TIMING_ANALYSIS::get_single_sct_of_node(uint32_t node_id) const
{
    const std::vector<int16_t> &l = get_sct_list_of_node(node_id);
    return l.size() == 1 ? l.front() : get_num_super_cts();
}

RTM_SLACK_VEC RTM_RACAD_TIMING_ANALYSIS::get_wc_slack_vec_per_ct() const
{
    RTM_SLACK_VEC v(static_cast<uint32_t>(m_wc_per_ct.size()), RTM_SLACK::MAX_SLACK);
    for (uint32_t i = 0; i < v.size(); ++i)
        v[i] = m_wc_per_ct[i];
    return v;
}

void RTM_RACAD_TIMING_ANALYSIS::release_memory()
{
    m_edge_wc.clear();
    m_edge_wc.shrink_to_fit();
}
