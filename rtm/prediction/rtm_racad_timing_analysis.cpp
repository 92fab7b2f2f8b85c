// The prediction's timing analysis (see the header).
#include "prediction/rtm_racad_timing_analysis.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <set>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "timing/rtm_common_timing_analysis_iterator.h"

namespace {

// Path groups of one edge as the calculator reports them.
struct EDGE_GROUP
{
    // Entries with the same clock pair are not merged here; compute_wc_slack_per_edge reduces them
    // to the worst.
    int src_clock, dst_clock;
    int32_t slack, requirement;
};

// Gathers the path groups of one edge. Illegal and maximum slacks are dropped, so an edge without
// a constrained path ends with an empty list, and its record later keeps a negative raw transfer.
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
    // Refers to the list of a single edge, which one task fills, so no lock is needed.
    std::vector<EDGE_GROUP> &m_out;
};

// The clock pairs of the paths the engine's slack callbacks take.
class PAIR_COLLECTOR : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    // Takes every pair it is called with, whatever the slack, so it can see pairs that
    // GROUP_COLLECTOR drops.
    explicit PAIR_COLLECTOR(std::set<std::pair<int, int>> &out) : m_out(out) {}
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        m_out.emplace(h.get_src_clock_id(), h.get_dst_clock_id());
    }

private:
    std::set<std::pair<int, int>> &m_out;
};

// Returned by reference for ids out of range, so these two need static lifetime. The default
// record has a negative raw transfer, which the code reads as untimed.
const RTM_RACAD_EDGE_WC_SLACK s_untimed_edge;
const std::vector<int16_t> s_no_scts;

} // namespace

// Checks that the host can deliver setup slacks for the corner and remembers netlist and corner
// for the later steps. The calculator is local; compute_wc_slack_per_edge sets up its own. Without
// a given corner the netlist's max corner is used.
bool RTM_RACAD_TIMING_ANALYSIS::run_timing_analysis(const TDB_NETLIST *netlist, const TDB_CORNER *corner)
{
    RTM_ASSERT(netlist != nullptr);
    m_netlist = netlist;
    m_corner = corner != nullptr ? corner : netlist->get_corner_manager().get_max_corner();
    // Cleared before anything can fail, so a failed run does not leave the flag of an earlier one
    // standing.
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

// Needs a successful run_timing_analysis. Collects the path groups in parallel, then numbers the
// clock transfers and fills the edge, node and transfer records in one sequential pass, and
// finally maps everything to super clock transfers.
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
    m_node_cts.assign(num_nodes, {});
    std::vector<uint8_t> several(num_edges, 0);
    for (uint32_t e = 0; e < num_edges; ++e) {
        RTM_RACAD_EDGE_WC_SLACK &rec = m_edge_wc[e];
        for (const EDGE_GROUP &g : groups[e]) {
            const auto key = std::make_pair(g.src_clock, g.dst_clock);
            auto it = ids.find(key);
            if (it == ids.end()) {
                // Transfer ids are stored as int16_t with -1 for none, so their number must stay
                // within that range.
                RTM_ASSERT(m_cts.size() < 32766);
                it = ids.emplace(key, static_cast<int16_t>(m_cts.size())).first;
                m_cts.push_back(key);
            }
            // The requirement is raised to at least 1 here, even if the configured range allows
            // zero or less.
            const RTM_SLACK s(g.slack, std::max<int32_t>(g.requirement, 1));
            // Compares with the transfer of the worst group so far. That is enough: until a second
            // transfer turns up, the record can only hold the first. With A at -100, B at -300 and
            // A at -50, the flag is set at B and the record ends as B at -300.
            if (rec.m_raw_ct >= 0 && rec.m_raw_ct != it->second)
                several[e] = 1;
            // The comparison is strict, so of two equal slacks the one reported first keeps the
            // edge.
            if (rec.m_raw_ct < 0 || s < rec.m_slack) {
                rec.m_slack = s;
                rec.m_raw_ct = it->second;
            }
        }
        if (rec.m_raw_ct < 0)
            continue;
        const TDB_EDGE *edge = m_netlist->get_edge(static_cast<TDB_EDGE_ID_TYPE>(e));
        // Both end nodes get every transfer of the edge, not just the worst one. The lists stay
        // sorted and free of duplicates.
        for (const EDGE_GROUP &g : groups[e]) {
            const int16_t ct = ids[std::make_pair(g.src_clock, g.dst_clock)];
            for (uint32_t n : {static_cast<uint32_t>(edge->get_src_id()), static_cast<uint32_t>(edge->get_dst_id())}) {
                std::vector<int16_t> &l = m_node_cts[n];
                if (std::find(l.begin(), l.end(), ct) == l.end())
                    l.insert(std::upper_bound(l.begin(), l.end(), ct), ct);
            }
        }
    }
    // An edge counts only towards the transfer of its worst path. If it has A at -100 and B at
    // -300, it lowers B to -300 and adds nothing to A.
    m_wc_per_ct.assign(m_cts.size(), RTM_SLACK::MAX_SLACK);
    for (const RTM_RACAD_EDGE_WC_SLACK &rec : m_edge_wc)
        if (rec.m_raw_ct >= 0 && rec.m_slack < m_wc_per_ct[static_cast<size_t>(rec.m_raw_ct)])
            m_wc_per_ct[static_cast<size_t>(rec.m_raw_ct)] = rec.m_slack;
    for (uint32_t e = 0; e < num_edges; ++e)
        m_edge_wc[e].m_several_cts = several[e] != 0;
    // Must follow the loops above, since it reads the several-transfer flags, the node lists and
    // the worst slack per transfer.
    apply_super_cts();
    // Comes after apply_super_cts, because adding a node needs the new transfer mapping and the
    // rebuilt node lists.
    for (uint32_t n : m_additional_nodes)
        add_edges_of_additional_node(n);
    rtm_dbg_print("Number of additional nodes for timing data: %d", get_num_additional_nodes());
    rtm_dbg_print("RACAD timing analysis: %u edges, %zu clock transfers, %d super clock transfers", num_edges,
                  m_cts.size(), m_num_scts);
}

// Derives all super transfer data from the raw data and m_pair_group, so it can run again after a
// regrouping without a new timing analysis. The grouping is keyed by clock pair, not by transfer
// number, and so still fits when a later analysis numbers the transfers differently.
void RTM_RACAD_TIMING_ANALYSIS::apply_super_cts()
{
    // Groups numbered by their lowest raw transfer; a pair the grouping has not seen is a group of
    // its own.
    m_ct_to_sct.assign(m_cts.size(), -1);
    std::map<int, int> sct_of_group;
    int own = -1;
    m_num_scts = 0;
    for (size_t ct = 0; ct < m_cts.size(); ++ct) {
        const auto g = m_pair_group.find(m_cts[ct]);
        // Pairs without a group get keys far down in the negative range, a new one each time, so
        // that they do not merge with each other or with a real group. The first is INT_MIN / 2 -
        // 1, the next INT_MIN / 2 - 2.
        const int key = g != m_pair_group.end() ? g->second : (std::numeric_limits<int>::min() / 2) + own--;
        // A new key takes the next free number. Transfers 0 to 3 with groups 7, 7, none and 2
        // become super transfers 0, 0, 1 and 2. With no grouping at all, each transfer keeps its
        // own number.
        const auto [it, added] = sct_of_group.emplace(key, m_num_scts);
        if (added)
            ++m_num_scts;
        m_ct_to_sct[ct] = it->second;
    }
    RTM_ASSERT(m_num_scts < 32767);
    // An edge of several transfers belongs to no single super clock transfer, even when they are
    // one.
    for (RTM_RACAD_EDGE_WC_SLACK &rec : m_edge_wc)
        rec.m_super_ct = rec.m_raw_ct < 0 || rec.m_several_cts
                             ? int16_t(-1)
                             : static_cast<int16_t>(m_ct_to_sct[static_cast<size_t>(rec.m_raw_ct)]);
    // Several raw transfers can fall into one super transfer, so the mapped list is sorted and
    // made unique again: raw 1, 2 and 5 mapped to 2, 0 and 2 give 0 and 2.
    m_node_scts.assign(m_node_cts.size(), {});
    for (size_t n = 0; n < m_node_cts.size(); ++n) {
        std::vector<int16_t> &l = m_node_scts[n];
        for (int16_t ct : m_node_cts[n])
            l.push_back(static_cast<int16_t>(m_ct_to_sct[static_cast<size_t>(ct)]));
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
    }
    // The worst slack of a super transfer is the lowest among its raw transfers.
    m_wc_per_sct.assign(static_cast<size_t>(m_num_scts), RTM_SLACK::MAX_SLACK);
    for (size_t ct = 0; ct < m_cts.size(); ++ct) {
        RTM_SLACK &w = m_wc_per_sct[static_cast<size_t>(m_ct_to_sct[ct])];
        if (m_wc_per_ct[ct] < w)
            w = m_wc_per_ct[ct];
    }
}

// Fills out with one hold slack per edge id. Dead edges and edges with an illegal slack read
// STA_MAX_SLACK, so a caller can take minimums without special cases. On failure it returns false
// and out holds STA_MAX_SLACK throughout. A null corner means the corner of the setup run.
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
        // Only lowers, so the stored value ends as the minimum of what was there before and the
        // path slacks of this pass.
        if (s != STA_ILLEGAL_SLACK && s < m_edge->get_wc_slack())
            m_edge->set_wc_slack(s);
    }

private:
    TDB_EDGE *m_edge;
};

} // namespace

// Writes the worst setup or hold slacks into the host netlist's own edges. Nothing is reset first,
// so slacks stored earlier, even by a pass of the other kind, take part in the minimum. The
// netlist is passed in again because m_netlist is const and the edges are written here.
int RTM_RACAD_TIMING_ANALYSIS::update_tdb_edges_wc_slack(TDB_NETLIST *netlist, bool setup) const
{
    RTM_ASSERT(m_analysed && netlist != nullptr && netlist == m_netlist);
    STA_SLACK_CALCULATOR calc;
    // On failure no edge has been touched yet, and 0 is returned.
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
            // Judged by the stored value after the pass, so an edge that had a slack before counts
            // even if this pass found no path for it. The relaxed order is enough, because the
            // total is read only after parallel_for has finished.
            if (edge->get_wc_slack() != TDB_NO_SLACK)
                valid.fetch_add(1, std::memory_order_relaxed);
        }
    });
    rtm_dbg_print("Updated %s valid wc_slack for %d out of %d edges", setup ? "SETUP" : "HOLD", valid.load(),
                  static_cast<int>(num_edges));
    return valid.load();
}

// May be called before or after the analysis, and repeated calls for one node have no further
// effect.
void RTM_RACAD_TIMING_ANALYSIS::add_node_for_timing_data(uint32_t node_id)
{
    // The insert position keeps the list sorted and free of duplicates, which the binary search in
    // is_additional_node depends on.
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

// Merges the transfers of the node's edges into its raw and super lists. Adding to the raw list as
// well matters: apply_super_cts rebuilds the super lists from the raw ones and would otherwise
// lose the entry.
void RTM_RACAD_TIMING_ANALYSIS::add_edges_of_additional_node(uint32_t node_id)
{
    const TDB_NODE *node = m_netlist != nullptr ? m_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(node_id))
                                                : nullptr;
    // Dead nodes and ids beyond the last analysis have no list to add to.
    if (node == nullptr || node_id >= m_node_scts.size() || node_id >= m_node_cts.size())
        return;
    auto add = [](std::vector<int16_t> &list, int16_t v) {
        if (std::find(list.begin(), list.end(), v) == list.end())
            list.insert(std::upper_bound(list.begin(), list.end(), v), v);
    };
    auto take = [&](const TDB_EDGE *edge) {
        if (edge == nullptr || static_cast<size_t>(edge->get_id()) >= m_edge_wc.size())
            return;
        // Only the transfer of the edge's worst path is taken; an untimed edge adds nothing.
        const int16_t ct = m_edge_wc[static_cast<size_t>(edge->get_id())].m_raw_ct;
        if (ct < 0)
            return;
        add(m_node_cts[node_id], ct);
        add(m_node_scts[node_id], static_cast<int16_t>(get_super_ct(ct)));
    };
    for (TDB_EDGE_ITERATOR e = node->begin_fanout(); e != node->end_fanout(); ++e)
        take(*e);
    for (TDB_EDGE_ITERATOR e = node->begin_fanin(node->own_fanin_type()); e != node->end_fanin(); ++e)
        take(*e);
}

// The reference points into the edge records, so it must not be kept across a new computation or
// release_memory. After release_memory every edge reads as untimed.
const RTM_RACAD_EDGE_WC_SLACK &RTM_RACAD_TIMING_ANALYSIS::get_tdb_edge_wc_slack(uint32_t edge_id) const
{
    return edge_id < m_edge_wc.size() ? m_edge_wc[edge_id] : s_untimed_edge;
}

const std::vector<int16_t> &RTM_RACAD_TIMING_ANALYSIS::get_sct_list_of_node(uint32_t node_id) const
{
    return node_id < m_node_scts.size() ? m_node_scts[node_id] : s_no_scts;
}

// Returns the number of super transfers, one past the last valid id, when the node has none or
// several. With three of them, list {1} gives 1, while {} and {0, 2} both give 3, so callers must
// check the range before using the result as an index.
int RTM_RACAD_TIMING_ANALYSIS::get_single_sct_of_node(uint32_t node_id) const
{
    const std::vector<int16_t> &l = get_sct_list_of_node(node_id);
    return l.size() == 1 ? l.front() : get_num_super_cts();
}

// Despite its name, the vector is indexed by super clock transfer, not by raw transfer.
RTM_SLACK_VEC RTM_RACAD_TIMING_ANALYSIS::get_wc_slack_vec_per_ct() const
{
    RTM_SLACK_VEC v(static_cast<uint32_t>(m_wc_per_sct.size()), RTM_SLACK::MAX_SLACK);
    for (uint32_t i = 0; i < v.size(); ++i)
        v[i] = m_wc_per_sct[i];
    return v;
}

// Lists the clock pairs in raw transfer order; an id that is not in use gives an empty list.
std::vector<std::pair<int, int>> RTM_RACAD_TIMING_ANALYSIS::get_super_ct_clocks(int sct) const
{
    std::vector<std::pair<int, int>> out;
    for (size_t ct = 0; ct < m_cts.size(); ++ct)
        if (m_ct_to_sct[ct] == sct)
            out.push_back(m_cts[ct]);
    return out;
}

// Lets the engine's own analysis group the clock transfers, then carries the groups back as clock
// pairs and rebuilds the super transfer data. It needs the raw transfers of
// compute_wc_slack_per_edge. It also has a side effect: the post-processing adds restrictions to
// dont_touch_mgr.
void RTM_RACAD_TIMING_ANALYSIS::identify_super_cts(const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                                   const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_ZSF *zsf,
                                                   CDB_ATOM_NETLIST *atoms)
{
    RTM_ASSERT(m_analysed && m_netlist != nullptr);
    if (dont_touch_mgr == nullptr || hipi_slot_mgr == nullptr)
        RTM_INTERNAL_ERROR("m_dont_touch_mgr && m_hipi_slot_mgr");
    // The engine's common timing analysis in prediction mode over the same netlist and corner:
    // requirements clamped both ways, and only timing nodes take part unless combinational
    // restrictions are modelled.
    RTM_COMMON_TIMING_ANALYSIS_ITERATOR common(
        skip, dont_touch_mgr, nullptr, hipi_slot_mgr, zsf, atoms,
        RTM_CFG::RTM_RACAD_MODEL_COMB_DT ? RTM_NODE_FILTER(rtm_node_filter_keep_all)
                                         : RTM_NODE_FILTER(rtm_node_filter_non_timing),
        true, false);
    common.set_clamp_min_requirement(true);
    common.set_clamp_max_requirement(true);
    // The iterator wants a mutable netlist, while this class holds a const one.
    common.set_tdb_netlist(const_cast<TDB_NETLIST *>(m_netlist));
    common.setup_slack_calculators(true, false, m_corner);
    // The registry takes the transfers under the prediction's own ids, then any pair only the
    // engine's callbacks see (in clock order), so that the per-edge clock data finds every pair.
    RTM_DOMAIN_MGR &registry = common.get_domain_mgr();
    // Registering these first and in order lets a registry that starts empty give them the same
    // ids as m_cts.
    for (const auto &[src, dst] : m_cts) {
        bool found = false;
        registry.get_or_add_clock_transfer(src, dst, found);
    }
    {
        const uint32_t num_edges = static_cast<uint32_t>(m_netlist->get_edge_count());
        STA_SLACK_CALCULATOR *calc = common.get_setup_slack_calculator();
        RTM_ASSERT(calc != nullptr);
        // Each thread fills its own set, so the callbacks need no lock. Merging them into one
        // sorted set afterwards makes the registration order independent of how the edges were
        // split among the threads.
        tbb::enumerable_thread_specific<std::set<std::pair<int, int>>> seen;
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, num_edges, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
            PAIR_COLLECTOR cb(seen.local());
            for (uint32_t e = r.begin(); e != r.end(); ++e)
                if (const TDB_EDGE *edge = m_netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(e)))
                    calc->iterate_over_edge_slacks(cb, edge);
        });
        std::set<std::pair<int, int>> all;
        for (const std::set<std::pair<int, int>> &s : seen)
            all.insert(s.begin(), s.end());
        for (const auto &[src, dst] : all) {
            bool found = false;
            registry.get_or_add_clock_transfer(src, dst, found);
        }
    }
    // The grouping only reads the transfers: the host edges' stored worst slacks, which the later
    // rules and walks read, stay as they are.
    common.set_update_edge_wc_slack(false);
    // The per-edge cache feeds the post-processing, so it is built before that step and released
    // only after it.
    common.generate_tdb_clock_data_per_edge_cache();
    // The post-processing holds registers with a cross-clock transfer, several transfers or
    // several requirements, and registers without a transfer of their own clock, in the
    // prediction's don't-touch manager, before the transfers seen together are grouped.
    common.clock_domain_data_post_processing(true);
    common.release_tdb_cached_edge_clock_data();
    common.release_slack_calculators();
    m_pair_group.clear();
    // Pairs that only the engine saw are stored too, but they get no super transfer number here,
    // since apply_super_cts goes through m_cts alone.
    for (int ct = 0; ct < registry.get_num_ct(); ++ct) {
        const std::pair<int32_t, int32_t> clocks = registry.get_stored_pair(ct);
        m_pair_group[{clocks.first, clocks.second}] = registry.get_super_ct(ct);
    }
    // Replaces the numbering made by compute_wc_slack_per_edge; super transfer ids read before
    // this point are no longer valid.
    apply_super_cts();
    for (int s = 0; s < m_num_scts; ++s) {
        std::string names;
        for (const auto &[src, dst] : get_super_ct_clocks(s))
            names += (names.empty() ? "" : ", ") + std::to_string(src) + "->" + std::to_string(dst);
        rtm_dbg_print("RACAD super clock transfer %d: clock transfers %s", s, names.c_str());
    }
}

// Drops only the per-edge records; node lists and worst slacks per transfer stay usable. Nodes
// added afterwards are just noted until the next compute_wc_slack_per_edge.
void RTM_RACAD_TIMING_ANALYSIS::release_memory()
{
    m_edge_wc.clear();
    // clear() alone would keep the capacity, and with it the memory.
    m_edge_wc.shrink_to_fit();
}
