// The constraint passes of the timing-analysis iterator (see rtm_timing_analysis_iterator.h): the
// end points grouped by (super clock transfer, requirement), the setup and hold passes over the
// groups, and the slack questions the per-node searches ask.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis_iterator.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_timing_analysis_iterator.h"

namespace {

// End points a task of the constraint passes takes at once. Each end point's walk is a path search
// of its own whose cost varies widely from one end point to the next, and an iteration may have
// only a few hundred end points to walk: small tasks let every thread take part. The constraints
// do not depend on how the end points are split (each thread queues its own, and the queues are
// merged in a fixed order).
constexpr size_t END_POINTS_PER_TASK = 8;

// Callers that print with %c dereference the result to get its single letter.
const char *yn(bool b) { return b ? "Y" : "N"; }

// Sets the flow state's multi-threaded flag for the life of the object.
struct MULTI_THREADED_SCOPE
{
    // The destructor sets the flag to false rather than to its former value, so these scopes must
    // not be nested. Clearing it in a destructor also covers a worker's exception that leaves the
    // parallel loop. Copying is disabled because a copy's destructor would clear the flag while
    // the loop still runs.
    MULTI_THREADED_SCOPE() { RTM_FLOW_STATE::set_multi_threaded(true); }
    ~MULTI_THREADED_SCOPE() { RTM_FLOW_STATE::set_multi_threaded(false); }
    MULTI_THREADED_SCOPE(const MULTI_THREADED_SCOPE &) = delete;
    MULTI_THREADED_SCOPE &operator=(const MULTI_THREADED_SCOPE &) = delete;
};

// Both the grouping of end points and the later per-edge slack question go through this function.
// They have to agree: if one of them clamped differently, an edge's paths would not match the key
// of the group being processed and would be left out.
int32_t clamped_requirement(const RTM_COMMON_TIMING_ANALYSIS &cta, const STA_SLACK_CALCULATOR_HELPER &h)
{
    return cta.clamp_requirement(rtm_path_requirement(h, cta.is_racad_mode()));
}

// The super clock transfer of a path's clock pair; an unknown pair is an internal error.
uint32_t super_ct_of_path(const RTM_DOMAIN_MGR &registry, const STA_SLACK_CALCULATOR_HELPER &h)
{
    // Goes from the clock pair to its clock transfer and from there to the super clock transfer,
    // which is the first half of the group key. The index is checked against the number of
    // transfers before it is used for the second lookup.
    CT_ID ct = 0;
    bool found = false;
    registry.find_clock_transfer(h.get_src_clock_id(), h.get_dst_clock_id(), ct, found);
    RTM_CHECK_TEXT(found, "ct_found");
    if (static_cast<int>(ct) >= registry.get_num_ct())
        RTM_INTERNAL_ERROR("ct_index = %d size = %ld", static_cast<int>(ct), static_cast<long>(registry.get_num_ct()));
    return static_cast<uint32_t>(registry.get_super_ct(static_cast<int>(ct)));
}

// Appends the visited node to the vector of each path's group.
class COLLECT_SCT_REQ_NODES_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    COLLECT_SCT_REQ_NODES_CALLBACK(const RTM_COMMON_TIMING_ANALYSIS &cta, RTM_SCT_REQ_NODES &target)
        : m_cta(cta), m_registry(cta.get_domain_mgr()), m_target(target)
    {
    }
    // The node stored is m_node, not one taken from the path, so the caller has to set m_node
    // before it starts an iteration. A node whose paths fall into two groups is entered in both.
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        const RTM_SCT_REQ_KEY key(super_ct_of_path(m_registry, h), clamped_requirement(m_cta, h));
        std::vector<const TDB_NODE *> &nodes = m_target[key];
        // The paths of one node arrive in one run, so comparing with the last element is enough to
        // keep duplicates out. Three paths of a node in the same group leave one entry, even if
        // paths of other groups come in between, since each group has its own vector.
        if (nodes.empty() || nodes.back() != m_node)
            nodes.push_back(m_node);
        static const bool verbose = cfg_is_on("rtm_collect_sct_req_verbose_internal", false);
        if (verbose)
            rtm_dbg_print("node (%d)%s slack %d", m_node->get_id(),
                          tdb_node_name(m_node, m_node->get_netlist()).c_str(), h.compute_slack(2));
    }
    // Set through the reference that collect_node_requirement_paths takes as its last parameter.
    const TDB_NODE *m_node = nullptr;

private:
    const RTM_COMMON_TIMING_ANALYSIS &m_cta;
    const RTM_DOMAIN_MGR &m_registry;
    RTM_SCT_REQ_NODES &m_target;
};

// The worst slack of an edge's paths within one group.
class EDGE_WC_SLACK_IN_SCT_REQ_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    EDGE_WC_SLACK_IN_SCT_REQ_CALLBACK(const RTM_COMMON_TIMING_ANALYSIS &cta, int32_t super_ct, int32_t requirement)
        : m_cta(cta), m_registry(cta.get_domain_mgr()), m_super_ct(super_ct), m_requirement(requirement)
    {
    }
    // Paths of other groups are ignored, so the result answers for one super clock transfer and
    // requirement only. If no path qualifies, m_worst stays at MAX_SLACK, which get_node_paths
    // reads as an edge without a path in the group.
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        CT_ID ct = 0;
        bool found = false;
        m_registry.find_clock_transfer(h.get_src_clock_id(), h.get_dst_clock_id(), ct, found);
        if (!found) {
            rtm_dbg_print("%s", sta_get_db_mgr()->get_timer()->debug_print_end_points().c_str());
            rtm_dbg_print("unexpected clock to clock path found on node %s", h.get_sta_dst_node_name().c_str());
            RTM_CHECK_TEXT(found, "ct_found");
        }
        if (m_registry.get_super_ct(static_cast<int>(ct)) != m_super_ct || clamped_requirement(m_cta, h) != m_requirement)
            return;
        const int32_t s = h.compute_slack(2);
        // The two extreme values are not real slacks. Letting the negative one through would make
        // it the worst slack of the edge whatever the other paths say.
        if (s == 0x7fffffff || s == static_cast<int32_t>(0x80000001u)) {
            rtm_dbg_print("bad slack %d (can happen with clock-as-data scenarios)", s);
            return;
        }
        const int32_t r = h.get_latch_minus_launch_time(RTM_CFG::RTM_INCLUDE_UNCERTAINTY_IN_REQUIREMENT, true, 2);
        // Compares slack relative to requirement, s / r against the worst so far, by
        // cross-multiplying in 64 bits. With a worst of -200 over 2000 and a new path of -150 over
        // 1000, lhs is -300000 and rhs is -200000, so the new path wins although its plain slack
        // is larger. Divisors below 1 count as 1, so the direction of the comparison cannot flip.
        // On a tie the earlier path stays.
        const int64_t lhs = static_cast<int64_t>(s) * std::max<int64_t>(m_worst.m_divisor, 1);
        const int64_t rhs = std::max<int64_t>(r, 1) * static_cast<int64_t>(m_worst.m_value);
        if (lhs < rhs)
            m_worst = RTM_SLACK(s, r);
    }
    RTM_SLACK m_worst = RTM_SLACK::MAX_SLACK;

private:
    const RTM_COMMON_TIMING_ANALYSIS &m_cta;
    const RTM_DOMAIN_MGR &m_registry;
    int32_t m_super_ct;
    int32_t m_requirement;
};

// The worst slack of a node when its paths agree on clocks, inversions and requirement.
class WC_SLACK_INFO_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    WC_SLACK_INFO_CALLBACK(int32_t excluded_src, int32_t excluded_dst) : m_excluded_src(excluded_src), m_excluded_dst(excluded_dst)
    {
    }
    // The first path that is not excluded sets the reference; each later one is compared with it.
    // Once a path disagrees, m_consistent stays false for the rest of the iteration. An excluded
    // clock id of -1 excludes nothing.
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        if ((m_excluded_src != -1 && h.get_src_clock_id() == m_excluded_src) ||
            (m_excluded_dst != -1 && h.get_dst_clock_id() == m_excluded_dst))
            return;
        const int32_t req = h.get_latch_minus_launch_time(RTM_CFG::RTM_INCLUDE_UNCERTAINTY_IN_REQUIREMENT, true, 2);
        const int32_t slack = h.compute_slack(2);
        if (!m_has_path) {
            m_has_path = m_consistent = true;
            m_info.m_src_clock = h.get_src_clock_id();
            m_info.m_dst_clock = h.get_dst_clock_id();
            m_info.m_src_inverted = h.is_src_clock_inverted();
            m_info.m_dst_inverted = h.is_dst_clock_inverted();
            m_info.m_slack = slack;
            m_info.m_requirement = req;
            return;
        }
        const bool other_clocks = h.get_src_clock_id() != m_info.m_src_clock || h.get_dst_clock_id() != m_info.m_dst_clock ||
                                  h.is_src_clock_inverted() != m_info.m_src_inverted ||
                                  h.is_dst_clock_inverted() != m_info.m_dst_inverted;
        // A clock or inversion mismatch is recorded apart from a mere difference in requirement,
        // because the caller is told about the former separately.
        m_clock_conflict = m_clock_conflict || other_clocks;
        if (other_clocks || req != m_info.m_requirement)
            m_consistent = false;
        else if (slack < m_info.m_slack)
            m_info.m_slack = slack;
    }
    bool m_has_path = false;
    bool m_consistent = false;
    bool m_clock_conflict = false;
    RTM_WC_SLACK_INFO m_info;

private:
    int32_t m_excluded_src;
    int32_t m_excluded_dst;
};

// The analysis types are set before the calculator is returned, using the corner manager's models
// if there is a manager and the host's current corner otherwise. The caller owns the result.
std::unique_ptr<STA_SLACK_CALCULATOR> new_calculator(bool setup, const RTM_CORNER_MGR *corner_mgr)
{
    std::unique_ptr<STA_SLACK_CALCULATOR> calc(sta_get_db_mgr()->new_slack_calculator());
    const int type = setup ? STA_DO_LONG_PATH_ANALYSIS : STA_DO_SHORT_PATH_ANALYSIS;
    if (corner_mgr)
        calc->set_analysis_types(type, corner_mgr->get_models(setup ? 1 : 2));
    else
        calc->set_analysis_types(type, sta_get_current_tdb_corner());
    return calc;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// End points by group

std::vector<RTM_SCT_REQ_KEY> RTM_TIMING_ANALYSIS_ITERATOR::sorted_group_keys() const
{
    // Sorting fixes the order in which groups are processed and their constraints added, whatever
    // order the map iterates in.
    std::vector<RTM_SCT_REQ_KEY> keys;
    keys.reserve(m_sct_req_nodes.size());
    for (const auto &entry : m_sct_req_nodes)
        keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The incremental set is used only if the option is on, no full pass has been done, the caller
// does not force one, and the threshold was not raised. If one of these fails, the collectors scan
// the whole netlist.
bool RTM_TIMING_ANALYSIS_ITERATOR::use_incremental_node_set(bool force_full) const
{
    return RTM_CFG::RTM_USE_SX2_INCREMENTAL_NODES_AFFECTED && !m_did_full && !force_full && !m_raised_threshold;
}

// Reports the node's own paths and, for a keeper, also those of the nodes driving its synchronous
// edges. visited stays at the keeper throughout, so the callback files the drivers' paths under
// the keeper and not under the drivers.
void RTM_TIMING_ANALYSIS_ITERATOR::collect_node_requirement_paths(const TDB_NODE *node, const STA_SLACK_CALCULATOR &calc,
                                                                  STA_SLACK_CALCULATOR_CALLBACK_BASE &cb,
                                                                  const TDB_NODE *&visited)
{
    visited = node;
    calc.iterate_over_node_slacks(cb, node, false, true);
    // The synchronous edges are walked up to the end of the fanin list; an edge without a source
    // node is passed over.
    if (node->get_flags() & TDB_NODE_FLAGS_KEEPER)
        for (auto it = node->begin_synch_edges(); it != node->end_fanin(); ++it)
            if (const TDB_NODE *src = it->get_src_node())
                calc.iterate_over_node_slacks(cb, src, false, true);
    static const bool verbose = cfg_is_on("rtm_collect_sct_req_verbose", false);
    if (verbose)
        rtm_dbg_print("node (%d)%s slack %d", node->get_id(), node_name(node).c_str(), calc.get_slack_for_node(node));
}

// Appends to m_sct_req_nodes without clearing it. The setup and hold passes share that map, so
// each must empty it when done, or the next pass would also walk the end points of the previous
// one.
void RTM_TIMING_ANALYSIS_ITERATOR::collect_sct_req_nodes(bool setup, bool force_full)
{
    GEN_PROFILER profile("RTM", "collect sct req nodes");
    const std::unique_ptr<STA_SLACK_CALCULATOR> calc = new_calculator(setup, m_run.corner_mgr);
    COLLECT_SCT_REQ_NODES_CALLBACK cb(*m_common, m_sct_req_nodes);
    const bool incremental = use_incremental_node_set(force_full);
    const TDB_NETLIST *nl = m_run.tdb_netlist;
    unsigned long size = 0;
    if (incremental) {
        for (int32_t id : m_incremental_node_ids) {
            // An id in the incremental set need not belong to a live node or to a timing node;
            // both cases are skipped here, yet the size printed below still counts them.
            const TDB_NODE *n = nl->get_live_node(id);
            if (n && rtm_is_timing_node(n))
                collect_node_requirement_paths(n, *calc, cb, cb.m_node);
        }
        size = static_cast<unsigned long>(m_incremental_node_ids.size());
    } else {
        for (int id = 0; id < nl->get_node_count(); ++id) {
            const TDB_NODE *n = nl->get_live_node(id);
            if (!n || !rtm_is_timing_node(n))
                continue;
            collect_node_requirement_paths(n, *calc, cb, cb.m_node);
            ++size;
        }
    }
    rtm_dbg_print("%s new incremental node list (size %lu); (ini %c did_full %c force_full %c raised_thresh %c )",
                  incremental ? "DO USE" : "DO NOT USE", size, *yn(RTM_CFG::RTM_USE_SX2_INCREMENTAL_NODES_AFFECTED),
                  *yn(m_did_full), *yn(force_full), *yn(m_raised_threshold));
    static const bool endpoints = cfg_is_on("rtm_collect_sct_req_verbose_endpoints", false);
    if (endpoints)
        rtm_dbg_print("%s", sta_get_db_mgr()->get_timer()->debug_print_end_points().c_str());
    m_processed_nodes = true;
}

// Same result as collect_sct_req_nodes, but each thread fills a map of its own, so the map needs
// no locking while paths are read. The maps are merged on the calling thread after the loop. The
// slack calculator is shared by the workers.
void RTM_TIMING_ANALYSIS_ITERATOR::collect_sct_req_nodes_prl(bool setup, bool force_full)
{
    GEN_PROFILER profile("RTM", "collect sct req nodes");
    const std::unique_ptr<STA_SLACK_CALCULATOR> calc = new_calculator(setup, m_run.corner_mgr);
    const bool incremental = use_incremental_node_set(force_full);
    const TDB_NETLIST *nl = m_run.tdb_netlist;
    struct LOCAL
    {
        RTM_SCT_REQ_NODES map;
        unsigned long visited = 0;
    };
    tbb::enumerable_thread_specific<LOCAL> locals;
    // The ids are copied into a vector so that blocked_range can split them by index.
    const std::vector<int32_t> ids(m_incremental_node_ids.begin(), m_incremental_node_ids.end());
    auto visit = [&](int id, COLLECT_SCT_REQ_NODES_CALLBACK &cb) {
        const TDB_NODE *n = nl->get_live_node(id);
        if (!n || !rtm_is_timing_node(n))
            return false;
        collect_node_requirement_paths(n, *calc, cb, cb.m_node);
        return true;
    };
    unsigned long size = 0;
    if (incremental) {
        if (!ids.empty())
            tbb::parallel_for(tbb::blocked_range<size_t>(0, ids.size(), 4096), [&](const tbb::blocked_range<size_t> &r) {
                LOCAL &local = locals.local();
                // The callback carries the node being visited, so each task builds its own. The
                // map behind it belongs to the thread and accumulates over the tasks that thread
                // runs.
                COLLECT_SCT_REQ_NODES_CALLBACK cb(*m_common, local.map);
                for (size_t i = r.begin(); i != r.end(); ++i)
                    visit(ids[i], cb);
            });
        size = static_cast<unsigned long>(ids.size());
    } else {
        tbb::parallel_for(tbb::blocked_range<int>(0, nl->get_node_count(), 4096), [&](const tbb::blocked_range<int> &r) {
            LOCAL &local = locals.local();
            COLLECT_SCT_REQ_NODES_CALLBACK cb(*m_common, local.map);
            for (int id = r.begin(); id != r.end(); ++id)
                if (visit(id, cb))
                    ++local.visited;
        });
        for (const LOCAL &local : locals)
            size += local.visited;
    }
    // Each node is visited by one worker; the group vectors are put back in node-id order so that
    // every pass sees the same order whatever the thread count.
    for (const LOCAL &local : locals)
        for (const auto &entry : local.map) {
            // The same group may appear in several threads' maps; their vectors are joined here
            // and sorted below, once they are complete.
            std::vector<const TDB_NODE *> &nodes = m_sct_req_nodes[entry.first];
            nodes.insert(nodes.end(), entry.second.begin(), entry.second.end());
        }
    for (auto &entry : m_sct_req_nodes)
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const TDB_NODE *a, const TDB_NODE *b) { return a->get_id() < b->get_id(); });
    rtm_dbg_print("%s new incremental node list (size %lu); (ini %c did_full %c force_full %c raised_thresh %c )",
                  incremental ? "DO USE" : "DO NOT USE", size, *yn(RTM_CFG::RTM_USE_SX2_INCREMENTAL_NODES_AFFECTED),
                  *yn(m_did_full), *yn(force_full), *yn(m_raised_threshold));
    static const bool endpoints = cfg_is_on("rtm_collect_sct_req_verbose_endpoints", false);
    if (endpoints)
        rtm_dbg_print("%s", sta_get_db_mgr()->get_timer()->debug_print_end_points().c_str());
    m_processed_nodes = true;
}

// ---------------------------------------------------------------------------------------------
// The setup pass

RTM_SLACK_VEC RTM_TIMING_ANALYSIS_ITERATOR::first_or_stored_thresholds(bool limit, const RTM_SLACK_VEC &wc) const
{
    // Stored thresholds take precedence, even when no limit is asked for. Without them the choice
    // is MAX_SLACK for each super clock transfer if limiting is off, then the run's own function
    // if one is set, and finally a vector derived from the worst slacks. The setup and heuristic
    // thresholds are both obtained here, differing only in the limit flag.
    if (m_timing_constraint_threshold.size() != 0)
        return m_timing_constraint_threshold;
    if (!limit)
        return RTM_SLACK_VEC(wc.size(), RTM_SLACK::MAX_SLACK);
    if (m_run.first_time_thresholds)
        return m_run.first_time_thresholds(wc);
    RTM_SLACK_VEC high = wc;
    high.set_values_to_divisors();
    return high;
}

// Collects the end points, settles the two threshold vectors, then handles the groups one after
// another. Within a group the walks only queue constraints; the graph takes them in when the group
// is finished. The parallel loop is therefore inside a group, and groups never overlap.
void RTM_TIMING_ANALYSIS_ITERATOR::add_timing_constraints()
{
    GEN_PROFILER profile("RTM", "add timing constraints");
    if (RTM_CFG::RTM_PARALLELIZE_SX2_COLLECT_SCT_REQ_NODES)
        collect_sct_req_nodes_prl(true, false);
    else
        collect_sct_req_nodes(true, false);
    const uint32_t num_sct = static_cast<uint32_t>(m_common->get_domain_mgr().get_num_superct());
    m_num_new_edges.assign(num_sct, 0);

    const RTM_SLACK_VEC wc = get_wc_slack_vec();
    const RTM_SLACK_VEC setup_threshold = first_or_stored_thresholds(RTM_CFG::RTM_LIMIT_FIRST_TIME_CONSTRAINTS, wc);
    RTM_SLACK_VEC heuristic_threshold =
        first_or_stored_thresholds(RTM_CFG::RTM_LIMIT_FIRST_TIME_HEURISTIC_CONSTRAINTS, wc);
    if (RTM_CFG::RTM_INITIAL_SLACK_BASED_LIMIT_ALWAYS_HEURISTIC_CONSTRAINTS ||
        (RTM_CFG::RTM_INITIAL_SLACK_BASED_LIMIT_FIRST_TIME_HEURISTIC_CONSTRAINTS &&
         m_timing_constraint_threshold.size() == 0)) {
        for (uint32_t i = 0; i < wc.size() && i < heuristic_threshold.size(); ++i) {
            // A super clock transfer whose worst slack is MAX_SLACK has no worst path to derive a
            // frequency from, so its threshold is left alone.
            if (!(wc[i] < RTM_SLACK::MAX_SLACK))
                continue;
            const uint64_t f = wc[i].to_fmax_hz();
            const uint64_t g = f * static_cast<uint64_t>(static_cast<int64_t>(RTM_CFG::RTM_HEURISTIC_MULTIPLIER));
            const int32_t r = heuristic_threshold[i].m_divisor;
            int32_t candidate = static_cast<int32_t>(0x80000001u);
            // 1e12 / g is the period of g in picoseconds, and subtracting it from the requirement
            // gives the slack of a path that long. With r = 4000, f = 200 MHz and a multiplier of
            // 2, g is 400 MHz, the period 2500 and the candidate 1500. Adding 0.5 before floor
            // rounds to the nearest integer. The guard avoids a division by zero.
            if (g != 0 && r > 0)
                candidate = static_cast<int32_t>(std::floor(static_cast<double>(r) - 1e12 / static_cast<double>(g) + 0.5));
            const RTM_SLACK limit(candidate, r);
            // The computed limit can only lower a threshold; one that is already lower stays.
            if (limit < heuristic_threshold[i])
                heuristic_threshold[i] = limit;
        }
    }

    {
        GEN_PROFILER add("RTM", "do add timing constraints");
        RTM_CONSTRAINT_GRAPH &g = graph();
        // The site delays are kept for this pass only, also when a producer throws.
        struct SITE_DELAY_MEMO_SCOPE
        {
            RTM_TIMING_ANALYSIS_ITERATOR &analysis;
            explicit SITE_DELAY_MEMO_SCOPE(RTM_TIMING_ANALYSIS_ITERATOR &a) : analysis(a) { analysis.begin_site_delay_memo(); }
            ~SITE_DELAY_MEMO_SCOPE() { analysis.end_site_delay_memo(); }
        } memo_scope(*this);
        for (const RTM_SCT_REQ_KEY &key : sorted_group_keys()) {
            // The keys were copied from this map, so the lookup finds an existing vector and
            // inserts nothing. The workers only read it.
            const std::vector<const TDB_NODE *> &nodes = m_sct_req_nodes[key];
            const int32_t s = static_cast<int32_t>(key.first), r = key.second;
            // Checked once per group, before the references below index both vectors by super
            // clock transfer.
            RTM_CHECK_TEXT(key.first < setup_threshold.size() && key.first < heuristic_threshold.size(),
                           "super_ct < slack_target_vec.size()");
            const RTM_SLACK &st = setup_threshold[key.first], &ht = heuristic_threshold[key.first];
            g.start_queueing_constraints();
            if (RTM_CFG::RTM_PARALLELIZE_SX2_ADD_TIMING_CONSTRAINTS && !nodes.empty()) {
                MULTI_THREADED_SCOPE scope;
                // Each end point is walked in both directions by the same task, with the
                // thresholds of its group shared read-only.
                tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes.size(), END_POINTS_PER_TASK),
                                  [&](const tbb::blocked_range<size_t> &range) {
                                      for (size_t i = range.begin(); i != range.end(); ++i) {
                                          const TDB_NODE *n = nodes[i];
                                          RTM_CHECK_TEXT(rtm_is_timing_node(n), "rtm_is_timing_node(node)");
                                          add_timing_constraints_for_node(n, RTM_TA_FORWARD, s, r, st, ht);
                                          add_timing_constraints_for_node(n, RTM_TA_BACKWARD, s, r, st, ht);
                                      }
                                  });
            } else {
                for (const TDB_NODE *n : nodes) {
                    if (!rtm_is_timing_node(n))
                        continue;
                    add_timing_constraints_for_node(n, RTM_TA_FORWARD, s, r, st, ht);
                    add_timing_constraints_for_node(n, RTM_TA_BACKWARD, s, r, st, ht);
                }
            }
            // Runs after the parallel loop has returned, when no worker is queueing any more.
            g.add_queued_constraints_timing(m_num_new_edges);
        }
    }
    // Empties the shared map so that a following pass starts with its own groups.
    m_sct_req_nodes.clear();
    m_num_constraints_added = 0;
    for (uint32_t i = 0; i < m_num_new_edges.size(); ++i) {
        rtm_dbg_print("added/updated %d timing constraint edges in super clock transfer %d",
                      static_cast<int>(m_num_new_edges[i]), static_cast<int>(i));
        m_num_constraints_added += static_cast<int32_t>(m_num_new_edges[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// The hold pass

void RTM_TIMING_ANALYSIS_ITERATOR::run_hold_group(const std::vector<const TDB_NODE *> &nodes, int32_t super_ct,
                                                  int32_t requirement, bool parallel)
{
    // The backward walk is done for every end point; the forward walk is left out when
    // RTM_DYNAMIC_HOLD_ONLY_TO is set. Both the parallel and the serial loop use this lambda, so a
    // redone group applies the same rules as the first attempt.
    auto one = [&](const TDB_NODE *n) {
        RTM_CHECK_TEXT(rtm_is_timing_node(n), "rtm_is_timing_node(node)");
        if (!RTM_CFG::RTM_DYNAMIC_HOLD_ONLY_TO)
            add_hold_constraints_for_node(n, RTM_TA_FORWARD, super_ct, requirement);
        add_hold_constraints_for_node(n, RTM_TA_BACKWARD, super_ct, requirement);
    };
    if (parallel && !nodes.empty()) {
        MULTI_THREADED_SCOPE scope;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes.size(), END_POINTS_PER_TASK),
                          [&](const tbb::blocked_range<size_t> &r) {
                              for (size_t i = r.begin(); i != r.end(); ++i)
                                  one(nodes[i]);
                          });
    } else {
        for (const TDB_NODE *n : nodes)
            one(n);
    }
}

// Follows the setup pass but without thresholds, and with one possible repeat per group. Hold
// analysis must be included and the dynamic hold object present. Returns false only if a repeated
// host analysis fails; constraints of groups completed before that are already in the graph, and
// m_num_constraints_added is left at 0.
bool RTM_TIMING_ANALYSIS_ITERATOR::add_hold_constraints(bool force_full)
{
    GEN_PROFILER profile("RTM", "add hold constraints");
    RTM_CHECK_TEXT(m_include_hold_analysis, "m_include_hold_analysis");
    RTM_CHECK_TEXT(m_run.dynamic_hold != nullptr, "dynamic_hold_available()");
    m_run.dynamic_hold->clear_for_new_timing_analysis();
    if (RTM_CFG::RTM_PARALLELIZE_SX2_COLLECT_SCT_REQ_NODES)
        collect_sct_req_nodes_prl(false, force_full);
    else
        collect_sct_req_nodes(false, force_full);
    const uint32_t num_sct = static_cast<uint32_t>(m_common->get_domain_mgr().get_num_superct());
    m_num_new_edges.assign(num_sct, 0);
    m_num_constraints_added = 0;
    bool ok = true;
    {
        GEN_PROFILER add("RTM", "do add hold constraints");
        RTM_CONSTRAINT_GRAPH &g = graph();
        for (const RTM_SCT_REQ_KEY &key : sorted_group_keys()) {
            const std::vector<const TDB_NODE *> &nodes = m_sct_req_nodes[key];
            const int32_t s = static_cast<int32_t>(key.first), r = key.second;
            RTM_CHECK_TEXT(key.first < m_num_new_edges.size(), "super_ct < m_num_new_edges.size()");
            // A walk that meets contradicting slacks flags them and gives up its node; the group is
            // then redone on this thread after a new host analysis, so no analysis ever runs while
            // other workers read slacks, and the result does not depend on the thread count.
            m_stale_slacks_seen = false;
            g.start_queueing_constraints();
            run_hold_group(nodes, s, r, RTM_CFG::RTM_PARALLELIZE_SX2_ADD_HOLD_CONSTRAINTS);
            if (m_stale_slacks_seen) {
                // The first attempt gave up some nodes but queued constraints for others, based on
                // slacks about to be recomputed. They are dropped as a whole, and queueing is
                // started afresh below.
                g.discard_queued_constraints();
                rtm_dbg_print("stale hold slacks in super clock transfer %d requirement %d: analysing again", s, r);
                if (!run_host_analysis(m_include_setup_analysis, m_include_hold_analysis)) {
                    ok = false;
                    break;
                }
                // The calculators are set up again after the new analysis and before the group is
                // walked a second time.
                m_common->setup_slack_calculators(m_include_setup_analysis, m_include_hold_analysis);
                // Raised for the repeat only, which is what limits a group to one new analysis:
                // the flag is not looked at again after the second walk, and both are put back
                // before the next group.
                m_accept_stale_slacks = true;
                g.start_queueing_constraints();
                run_hold_group(nodes, s, r, false);
                m_accept_stale_slacks = false;
                m_stale_slacks_seen = false;
            }
            uint64_t &count = m_num_new_edges[key.first];
            g.add_queued_constraints_hold(count);
        }
    }
    // Done on failure too, so leftover groups do not leak into a later pass.
    m_sct_req_nodes.clear();
    if (!ok)
        return false;
    m_run.dynamic_hold->print_hold_failures();
    for (uint32_t i = 0; i < m_num_new_edges.size(); ++i) {
        rtm_dbg_print("added/updated %d hold constraint edges in super clock transfer %d",
                      static_cast<int>(m_num_new_edges[i]), static_cast<int>(i));
        m_num_constraints_added += static_cast<int32_t>(m_num_new_edges[i]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Slack questions

RTM_SLACK RTM_TIMING_ANALYSIS_ITERATOR::get_edge_wc_slack_in_sct_req(const TDB_EDGE *edge, int32_t super_ct,
                                                                     int32_t requirement, bool setup)
{
    const STA_SLACK_CALCULATOR *calc = nullptr;
    if (setup) {
        RTM_CHECK_TEXT(m_include_setup_analysis, "m_include_setup_analysis");
        calc = m_common->get_setup_slack_calculator();
    } else {
        RTM_CHECK_TEXT(m_include_hold_analysis, "m_include_hold_analysis");
        calc = m_common->get_hold_slack_calculator();
    }
    EDGE_WC_SLACK_IN_SCT_REQ_CALLBACK cb(*m_common, super_ct, requirement);
    if (calc)
        calc->iterate_over_edge_slacks(cb, edge);
    return cb.m_worst;
}

// Returns false both when no path remains after the exclusions and when paths disagree. The
// clock-conflict flag in info is written in either case, the other fields only on success. Two
// paths with equal clocks but requirements of 4000 and 2000 give false with no clock conflict.
bool RTM_TIMING_ANALYSIS_ITERATOR::get_wc_slack_info_of_node(const TDB_NODE *node, int32_t excluded_src_clock,
                                                             int32_t excluded_dst_clock, bool setup,
                                                             RTM_WC_SLACK_INFO &info)
{
    const STA_SLACK_CALCULATOR *calc =
        setup ? m_common->get_setup_slack_calculator() : m_common->get_hold_slack_calculator();
    WC_SLACK_INFO_CALLBACK cb(excluded_src_clock, excluded_dst_clock);
    if (calc)
        calc->iterate_over_node_slacks(cb, node, false, true);
    if (cb.m_has_path && cb.m_consistent)
        info = cb.m_info;
    info.m_clock_conflict = cb.m_clock_conflict;
    return cb.m_has_path && cb.m_consistent;
}

// Calls fn for the edges on one side of the node, passing over null entries. A direction other
// than RTM_TA_FORWARD is taken as backward.
template <class FN>
void RTM_TIMING_ANALYSIS_ITERATOR::walk_node_edges(const TDB_NODE *node, int dir, FN &&fn) const
{
    if (dir != RTM_TA_FORWARD) {
        for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
            if (TDB_EDGE *e = *it)
                fn(e);
    } else {
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
            if (TDB_EDGE *e = *it)
                fn(e);
    }
}

// Lists the edges on one side of the node that have a path in the group and whose skipped state
// equals skip: false asks for the edges a walk may follow, true for those it must leave out.
// Without a skip object no edge counts as skipped, so asking for true returns an empty list.
RTM_NODE_PATH_VEC RTM_TIMING_ANALYSIS_ITERATOR::get_node_paths(const TDB_NODE *node, int dir, bool skip,
                                                               int32_t super_ct, int32_t requirement, bool setup)
{
    RTM_NODE_PATH_VEC out;
    const RTM_RNL_NETLIST &v = view();
    const bool last_switch = !v.is_rtm_based() || RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES;
    const RTM_SKIP *skipper = m_run.skip;
    // This check only prints. It reports edges that have a finite slack although the skip rules
    // exclude them, and does not change which edges are returned.
    const bool check = RTM_CFG::RTM_CHECK_EDGE_WITH_SLACK_IN_DUAL_GRAPH &&
                       !RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS && skipper &&
                       skipper->get_dual_graph() != nullptr;
    walk_node_edges(node, dir, [&](TDB_EDGE *e) {
        const RTM_SLACK slack = get_edge_wc_slack_in_sct_req(e, super_ct, requirement, setup);
        const bool finite = slack < RTM_SLACK::MAX_SLACK;
        if (check && finite && (!v.is_rtm_based() || !v.get_rnl_edge_of_tdb_edge(e).is_null()) &&
            skipper->is_tdb_edge_skipped(e)) {
            const TDB_NODE *src = e->get_src_node(), *dst = e->get_dst_node();
            rtm_dbg_print("problem with edge: %d -> %d", src ? src->get_id() : -1, dst ? dst->get_id() : -1);
            rtm_dbg_print("    %s -> %s", src ? "NOT-NULL" : "NULL", dst ? "NOT-NULL" : "NULL");
            rtm_dbg_print("    %s -> %s", node_name(src).c_str(), node_name(dst).c_str());
            const RNL_NODE rs = v.get_rnl_node_of_tdb_node(src), rd = v.get_rnl_node_of_tdb_node(dst);
            rtm_dbg_print("    skip src: %c", !rs.is_null() && skipper->is_skipped(rs, RTM_SKIP::DIR_FORWARD) ? 'Y' : 'N');
            rtm_dbg_print("    skip dst: %c", !rd.is_null() && skipper->is_skipped(rd, RTM_SKIP::DIR_BACKWARD) ? 'Y' : 'N');
            // Starts with the end that is the node itself, the destination when walking backward
            // and the source when walking forward, and turns to the other end if that is not a
            // keeper site.
            RNL_NODE end = dir != RTM_TA_FORWARD ? rd : rs;
            if (!is_keeper_site(end))
                end = dir != RTM_TA_FORWARD ? rs : rd;
            if (const RDG_EDGE *rdg = get_rdg_edge_of_keeper(end)) {
                const RDG_NODE_ID id = dir != RTM_TA_FORWARD ? rdg->get_src_node_id() : rdg->get_dst_node_id();
                RTM_CHECK_TEXT(id != RDG_INVALID_NODE_ID, "rdg_node_id != RDG_INVALID_NODE_ID");
                RTM_DONT_TOUCH entry;
                // The same entry is filled by both lookups, so each result is tested right after
                // its own lookup and before the next can overwrite it.
                const bool scc =
                    m_run.dont_touch_mgr &&
                    ((m_run.dont_touch_mgr->get_rdg_node_dont_touch(rdg->get_src_node_id(), entry) &&
                      entry.m_types.test(45)) ||
                     (m_run.dont_touch_mgr->get_rdg_node_dont_touch(rdg->get_dst_node_id(), entry) &&
                      entry.m_types.test(45)));
                if (scc)
                    rtm_dbg_print("    Ignoring error for SCC case");
            }
        }
        // Placed after the diagnostic; MAX_SLACK here means the edge has no usable path in this
        // group.
        if (!finite)
            return;
        const bool skipped =
            skipper && skipper->skip_tdb_edge(e, skipper->wc_slack_check_for_walks(), true, false, last_switch);
        if (skipped != skip)
            return;
        out.push_back({e, slack});
    });
    // Worst slack first, with the edge id deciding ties so that the order is fully determined.
    // Callers depend on this: check_node_paths takes the front element, and the all-paths search
    // keeps the front of the list when it applies its edge limits.
    std::stable_sort(out.begin(), out.end(), [](const RTM_NODE_PATH &a, const RTM_NODE_PATH &b) {
        if (a.m_slack < b.m_slack)
            return true;
        if (b.m_slack < a.m_slack)
            return false;
        return a.m_edge->get_id() < b.m_edge->get_id();
    });
    return out;
}

// Builds and sorts the full list only to return its worst entry. With no matching edge the result
// keeps its default values.
RTM_NODE_PATHS_RESULT RTM_TIMING_ANALYSIS_ITERATOR::check_node_paths(const TDB_NODE *node, int dir, bool skip,
                                                                     int32_t super_ct, int32_t requirement, bool setup)
{
    const RTM_NODE_PATH_VEC paths = get_node_paths(node, dir, skip, super_ct, requirement, setup);
    RTM_NODE_PATHS_RESULT out;
    if (!paths.empty()) {
        out.m_edge = paths.front().m_edge;
        out.m_slack = paths.front().m_slack;
    }
    return out;
}
