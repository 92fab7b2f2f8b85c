// The iterator-driven common timing analysis (see rtm_common_timing_analysis_iterator.h).
#include "timing/rtm_common_timing_analysis_iterator.h"

#include <algorithm>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "tdb/rtm_tdb_hipi_utils.h"

// Adds the ids of one list to another without repeating an id the target already holds. [7, 3]
// merged with [3, 9] gives [7, 3, 9], unsorted, while a target of six ids comes out sorted. The
// order of the result thus depends on the sizes, and a caller that compares lists must sort them
// first.
void rtm_ct_list_merge(RTM_CT_ID_LIST &list, const RTM_CT_ID_LIST &from)
{
    // An empty target becomes a plain copy, so any repeats and the order of the source carry over.
    // Callers that need a clean list sort the source before the merge or the target after it.
    if (list.empty()) {
        list = from;
        return;
    }
    // Short lists keep the target's order with the new ids appended; longer ones become the
    // sorted union.
    constexpr uint32_t k_short = 5;
    if (list.size() <= k_short && from.size() <= k_short) {
        const uint32_t n = list.size();
        // Both the old part and the ids just appended are searched, so an id that occurs twice in
        // the source is still added once.
        for (uint32_t ct : from)
            if (std::find(list.begin(), list.begin() + n, ct) == list.begin() + n &&
                std::find(list.begin() + n, list.end(), ct) == list.end())
                rtm_ct_list_push(list, ct);
        return;
    }
    list.append(from.begin(), from.end());
    list.sort_unique();
}

// ---------------------------------------------------------------------------------------------
// Callbacks

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::WC_SLACK_PER_CT_CALLBACK::on_slack(const STA_SLACK_CALCULATOR_HELPER &h)
{
    // In lookup-only mode the registry is left as it is, and an unknown clock pair is merely
    // reported through m_found_new_ct. Otherwise the pair is registered, and the slack goes on to
    // be recorded under its new id.
    CT_ID ct = 0;
    bool found = false;
    if (m_lookup_only)
        found = m_analysis->callback_find_ct(h.get_src_clock_id(), h.get_dst_clock_id(), ct);
    else
        ct = m_analysis->callback_get_or_add_ct(h.get_src_clock_id(), h.get_dst_clock_id(), found);
    if (!found) {
        m_found_new_ct = true;
        if (m_lookup_only)
            return;
    }
    // Without slack vectors the callback serves only to register or detect clock transfers.
    if (m_original == nullptr)
        return;
    RTM_ASSERT(m_adjusted);
    // The vectors grow before the m_record test, so a transfer whose slacks are not recorded still
    // has an entry, left at MAX_SLACK if no other path fills it.
    m_analysis->callback_extend_vecs(*m_adjusted, *m_original, ct);
    if (!m_record)
        return;
    const int32_t s = h.compute_slack(2);
    const int32_t r = rtm_path_requirement(h, m_analysis->is_racad_mode());
    // The same slack goes into both vectors but is weighed against different requirements, so the
    // worst path of a transfer can differ between the two. On equal ratios the pair stored first
    // stays, which makes the result depend on the order of the walk.
    rtm_apply_worst_slack((*m_adjusted)[ct], s, m_analysis->clamp_requirement(r), true);
    rtm_apply_worst_slack((*m_original)[ct], s, r, true);
}

// Collects the clock transfers of the paths walked. The comparison with the first entry is a cheap
// filter for the usual case of one transfer per edge. It doesn't remove every repeat: transfers 4,
// 7, 7 leave [4, 7, 7], so the list needs sort_unique before it is used as a set.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::CTS_OF_NODE_OR_EDGE_CALLBACK::on_slack(const STA_SLACK_CALCULATOR_HELPER &h)
{
    CT_ID ct = 0;
    const bool found = m_analysis->callback_find_ct(h.get_src_clock_id(), h.get_dst_clock_id(), ct);
    // Only a lookup is made here, so the transfers must be registered before edges are queried.
    // The worst-slack walk does that when it runs in registering mode.
    RTM_ASSERT(found);
    if (!m_list->empty() && (*m_list)[0] == ct)
        return;
    rtm_ct_list_push(*m_list, ct);
}

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::MULTIREQ_EDGE_CALLBACK::on_slack(const STA_SLACK_CALCULATOR_HELPER &h)
{
    // Only the requirement of the path counts here. RTM_EDGE_REQS folds equal values together, so
    // paths with 1000, 1000 and 2000 end with a count of 2.
    m_reqs.add(rtm_path_requirement(h, m_prediction_mode));
}

// Gathers in one walk what CTS_OF_NODE_OR_EDGE_CALLBACK and MULTIREQ_EDGE_CALLBACK would need two
// walks for, and can lower the host edge's worst slack along the way.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::EDGE_CLOCK_DATA_CALLBACK::on_slack(const STA_SLACK_CALCULATOR_HELPER &h)
{
    CT_ID ct = 0;
    const bool found = m_analysis->callback_find_ct(h.get_src_clock_id(), h.get_dst_clock_id(), ct);
    RTM_ASSERT(found);
    if (m_list->empty() || (*m_list)[0] != ct)
        rtm_ct_list_push(*m_list, ct);
    m_reqs->add(rtm_path_requirement(h, m_prediction_mode));
    // The edge is null when its stored slack must stay untouched. Otherwise the slack is only ever
    // lowered, so a smaller value already on the edge before the walk survives it.
    if (m_edge) {
        const int32_t s = h.compute_slack(2);
        if (s != RTM_UNKNOWN_REQ && s < m_edge->get_wc_slack())
            m_edge->set_wc_slack(s);
    }
}

// ---------------------------------------------------------------------------------------------

RTM_COMMON_TIMING_ANALYSIS_ITERATOR::RTM_COMMON_TIMING_ANALYSIS_ITERATOR(
    const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr, const RTM_CORNER_MGR *corner_mgr,
    const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_ZSF *zsf, CDB_ATOM_NETLIST *atom_netlist,
    RTM_NODE_FILTER node_filter, bool racad_mode, bool depopulation_mode)
    : RTM_COMMON_TIMING_ANALYSIS(skip, dont_touch_mgr, hipi_slot_mgr, std::move(node_filter), zsf, atom_netlist,
                                 racad_mode, depopulation_mode),
      m_corner_mgr(corner_mgr)
{
    m_tdb_netlist = m_rnl_netlist.get_tdb_netlist();
    initialize_skipped_atoms();
}

RTM_COMMON_TIMING_ANALYSIS_ITERATOR::~RTM_COMMON_TIMING_ANALYSIS_ITERATOR()
{
    m_rtm_cached_edge_clock_data.reset();
    m_tdb_cached_edge_clock_data.reset();
    m_hold_slack_calc.reset();
    m_setup_slack_calc.reset();
}

// Replaces both calculators: a wanted one is built anew and an unwanted one is dropped, which the
// other methods read as a null pointer. False means that a wanted analysis has no relevant specs;
// the calculators built so far stay in place even then.
bool RTM_COMMON_TIMING_ANALYSIS_ITERATOR::setup_slack_calculators(bool want_setup, bool want_hold,
                                                                  const TDB_CORNER *corner)
{
    auto make = [&](int type, int flags) {
        std::unique_ptr<STA_SLACK_CALCULATOR> calc(sta_get_db_mgr()->new_slack_calculator());
        // A corner manager takes precedence: its models are used and the corner argument is
        // ignored. Without one, a null corner falls back to the host's current corner.
        if (m_corner_mgr)
            calc->set_analysis_types(type, m_corner_mgr->get_models(flags));
        else
            calc->set_analysis_types(type, corner ? corner : sta_get_current_tdb_corner());
        return calc;
    };
    bool usable = true;
    if (want_setup) {
        m_setup_slack_calc = make(STA_DO_LONG_PATH_ANALYSIS, 1);
        usable = m_setup_slack_calc->relevant_specs();
    } else {
        m_setup_slack_calc.reset();
    }
    if (want_hold) {
        m_hold_slack_calc = make(STA_DO_SHORT_PATH_ANALYSIS, 2);
        usable = usable && m_hold_slack_calc->relevant_specs();
    } else {
        m_hold_slack_calc.reset();
    }
    return usable;
}

// Once the calculators are gone, edge queries can be answered from the caches alone. Without a
// cache, get_cts_of_edge adds nothing and get_edge_reqs_of_edge returns an empty record.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::release_slack_calculators()
{
    m_setup_slack_calc.reset();
    m_hold_slack_calc.reset();
}

// When setup and hold transfers are united, a missing calculator would silently leave out the
// transfers of one side, so the node-level queries insist on having both. Prediction mode is
// exempt.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::check_calculators() const
{
    if (!m_racad_mode && RTM_CFG::RTM_UNION_SETUP_HOLD)
        RTM_ASSERT(m_setup_slack_calc && m_hold_slack_calc);
}

// Makes room for the id in both vectors while keeping their slacks and enabled flags. With 3
// entries and id 5 each vector grows to 6, and entries 3 to 5 start at MAX_SLACK. The size of the
// adjusted vector decides for both, so the two must be kept equally long.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::callback_extend_vecs(RTM_SLACK_VEC &adjusted, RTM_SLACK_VEC &original,
                                                               uint32_t id) const
{
    if (id < adjusted.size())
        return;
    for (RTM_SLACK_VEC *v : {&adjusted, &original}) {
        RTM_SLACK_VEC grown(id + 1, RTM_SLACK::MAX_SLACK);
        for (uint32_t i = 0; i < v->size() && i < grown.size(); ++i) {
            grown[i] = (*v)[i];
            grown.set_ct_enabled(i, v->is_ct_enabled(i));
        }
        *v = std::move(grown);
    }
}

// ---------------------------------------------------------------------------------------------
// Worst slack per clock transfer

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::collect_wc_slack_of_nodes(int begin, int end, RTM_SLACK_VEC &adjusted,
                                                                    RTM_SLACK_VEC &original, bool lookup_only,
                                                                    std::atomic<bool> &found_new)
{
    // A new transfer makes the results of a parallel run useless, since the serial walk then
    // starts over. Ranges not yet begun therefore return at once; ranges already running finish.
    if (found_new.load(std::memory_order_relaxed))
        return;
    const bool union_hold = !m_racad_mode && RTM_CFG::RTM_UNION_SETUP_HOLD;
    if (union_hold)
        RTM_CHECK_TEXT(m_hold_slack_calc && m_setup_slack_calc, "m_hold_slack_calc && m_setup_slack_calc");
    WC_SLACK_PER_CT_CALLBACK setup_cb(this, &adjusted, &original, true, lookup_only);
    // The hold walk registers or detects clock transfers but records no slack, so the worst slacks
    // come from setup paths alone.
    WC_SLACK_PER_CT_CALLBACK hold_cb(this, &adjusted, &original, false, lookup_only);
    for (int id = begin; id < end; ++id) {
        // Ids of deleted nodes yield null and are passed over.
        const TDB_NODE *node = m_tdb_netlist->get_live_node(id);
        if (!node || !rtm_is_timing_node(node))
            continue;
        if (is_skip_mode()) {
            const CDB_ATOM_NODE *atom = node->get_atom();
            // A skipped flip-flop or pre-placed register turns recording off for its setup slacks,
            // yet its paths are still walked so that their clock transfers become known.
            setup_cb.m_record = !(is_ff_or_pre_placed_node(node) && atom && is_skipped_atom(atom->get_id()));
        } else {
            setup_cb.m_record = true;
        }
        if (m_setup_slack_calc)
            m_setup_slack_calc->iterate_over_node_slacks(setup_cb, node, false, true);
        if (union_hold)
            m_hold_slack_calc->iterate_over_node_slacks(hold_cb, node, false, true);
    }
    if (setup_cb.m_found_new_ct || hold_cb.m_found_new_ct) {
        // Prediction mode works with a registry that is already complete, so meeting an unknown
        // transfer there is an error.
        RTM_ASSERT(!is_racad_mode());
        found_new.store(true, std::memory_order_relaxed);
    }
}

// Combines the results of two threads entry by entry. MAX_SLACK is the neutral start value: a
// transfer that one thread did not meet takes the other thread's slack.
RTM_SLACK_VEC RTM_COMMON_TIMING_ANALYSIS_ITERATOR::merge_slack_vecs(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b)
{
    return RTM_SLACK_VEC::min(a, b);
}

// Walks the whole netlist on one thread, so new transfers get their ids in node order and the
// result is reproducible. Both vectors are rebuilt from MAX_SLACK, and they grow during the walk
// when a transfer is registered.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::compute_wc_slack_per_ct()
{
    GEN_PROFILER profile("RTM", "compute_wc_slack_per_ct");
    RTM_ASSERT(m_tdb_netlist);
    const uint32_t num_ct = static_cast<uint32_t>(m_rtm_domain_mgr.get_num_ct());
    m_adjusted_wc_slack_vec_per_ct = RTM_SLACK_VEC(num_ct, RTM_SLACK::MAX_SLACK);
    m_original_wc_slack_vec_per_ct = RTM_SLACK_VEC(num_ct, RTM_SLACK::MAX_SLACK);
    // The flag only satisfies the shared signature. There is a single range, so the early return
    // cannot trigger, and the value is not read afterwards.
    std::atomic<bool> found_new{false};
    // In prediction mode the walk only looks transfers up; otherwise it registers those it meets.
    collect_wc_slack_of_nodes(0, m_tdb_netlist->get_node_count(), m_adjusted_wc_slack_vec_per_ct,
                              m_original_wc_slack_vec_per_ct, m_racad_mode, found_new);
}

// Gives each thread its own pair of vectors and merges them at the end, so recording a slack needs
// no lock. It falls back to compute_wc_slack_per_ct whenever the registry turns out to be
// incomplete, and that call starts both vectors afresh.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::compute_wc_slack_per_ct_prl()
{
    GEN_PROFILER profile("RTM", "compute_wc_slack_per_ct_prl");
    RTM_ASSERT(m_tdb_netlist);
    const uint32_t num_ct = static_cast<uint32_t>(m_rtm_domain_mgr.get_num_ct());
    // With no transfer known yet every walk would meet new ones: the serial walk registers them.
    if (num_ct == 0) {
        RTM_ASSERT(!is_racad_mode());
        compute_wc_slack_per_ct();
        return;
    }
    const RTM_SLACK_VEC start(num_ct, RTM_SLACK::MAX_SLACK);
    using PAIR = std::pair<RTM_SLACK_VEC, RTM_SLACK_VEC>;
    tbb::enumerable_thread_specific<PAIR> per_thread([&] { return PAIR(start, start); });
    std::atomic<bool> found_new{false};
    // The threads only look transfers up: a transfer registered here would take its id, its count
    // in the statistics and its debug line in the threads' order, and twice once the serial walk
    // registers it again.
    tbb::parallel_for(tbb::blocked_range<int>(0, m_tdb_netlist->get_node_count(), 1024),
                      [&](const tbb::blocked_range<int> &r) {
                          // A thread keeps one pair across all the ranges it handles, so the merge
                          // below runs once per thread and not once per range.
                          PAIR &mine = per_thread.local();
                          collect_wc_slack_of_nodes(r.begin(), r.end(), mine.first, mine.second, true, found_new);
                      });
    if (found_new.load()) {
        // The serial walk registers the new transfers in node order.
        rtm_dbg_print("Found new CT_IDs while doing parallel compute_wc_slack_per_ct");
        compute_wc_slack_per_ct();
        return;
    }
    // The members are written only after the check for new transfers, so partial results of an
    // abandoned parallel run do not reach them.
    m_adjusted_wc_slack_vec_per_ct = start;
    m_original_wc_slack_vec_per_ct = start;
    for (PAIR &p : per_thread) {
        m_adjusted_wc_slack_vec_per_ct = merge_slack_vecs(m_adjusted_wc_slack_vec_per_ct, p.first);
        m_original_wc_slack_vec_per_ct = merge_slack_vecs(m_original_wc_slack_vec_per_ct, p.second);
    }
    // The vectors must match the number of registered transfers, because they are indexed by
    // transfer id. Entries past num_ct are dropped.
    if (m_adjusted_wc_slack_vec_per_ct.size() > num_ct) {
        rtm_dbg_print("Reducing wc_slack_vec size %lu to %u",
                      static_cast<unsigned long>(m_adjusted_wc_slack_vec_per_ct.size()), num_ct);
        for (RTM_SLACK_VEC *v : {&m_adjusted_wc_slack_vec_per_ct, &m_original_wc_slack_vec_per_ct}) {
            RTM_SLACK_VEC cut(num_ct, RTM_SLACK::MAX_SLACK);
            for (uint32_t i = 0; i < num_ct; ++i)
                cut[i] = (*v)[i];
            *v = std::move(cut);
        }
    }
}

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::clock_domain_data_post_processing(bool add_restrictions)
{
    GEN_PROFILER profile("RTM", "clock_domain_data_post_processing");
    m_rtm_domain_mgr.print_clock_transfer_map();
    // No constraint graph exists for this caller, so the restrictions can only take the form of
    // don't-touch entries.
    if (add_restrictions)
        add_cross_clock_constraints_and_dont_touches(nullptr, nullptr);
    identify_super_cts(m_rtm_domain_mgr);
}

// ---------------------------------------------------------------------------------------------
// Edge caches

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::collect_edge_clock_data(int begin, int end, std::atomic<int> &valid)
{
    for (int id = begin; id < end; ++id) {
        TDB_EDGE *e = m_tdb_netlist->get_live_edge(id);
        if (!e)
            continue;
        // The record is found by host edge id, and the id of a deleted edge keeps its empty
        // record.
        RTM_EDGE_CLOCK_DATA &rec = (*m_tdb_cached_edge_clock_data)[id];
        EDGE_CLOCK_DATA_CALLBACK cb(m_racad_mode, this, m_update_edge_wc_slack ? e : nullptr, &rec.m_ct_ids,
                                    &rec.m_reqs);
        m_setup_slack_calc->iterate_over_edge_slacks(cb, e);
        if (m_hold_slack_calc) {
            // Hold paths contribute their clock transfers but not their requirements, which
            // matches the uncached answer of get_edge_reqs_of_edge.
            CTS_OF_NODE_OR_EDGE_CALLBACK hold_cb(&rec.m_ct_ids, this);
            m_hold_slack_calc->iterate_over_edge_slacks(hold_cb, e);
        }
        // The callbacks filter out only repeats of the first id, so the duplicates of both walks
        // are removed here. Later readers of the cache get sorted lists.
        rec.m_ct_ids.sort_unique();
        if (e->get_wc_slack() != RTM_UNBOUNDED_SLACK)
            valid.fetch_add(1, std::memory_order_relaxed);
    }
}

// Builds the cache of clock transfers and requirements for the host edges, replacing an earlier
// one. The transfers must be registered by then, since the callbacks only look them up. From then
// on get_cts_of_edge and get_edge_reqs_of_edge answer from the cache instead of walking paths.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::generate_tdb_clock_data_per_edge_cache()
{
    GEN_PROFILER profile("RTM", "generate_tdb_clock_data_per_edge_cache");
    RTM_ASSERT(m_tdb_netlist);
    // A run without hold analysis (Fast Forward turns hold off) has no hold calculator; the edge
    // body then walks the setup paths only. The report keeps the condition text of the check.
    RTM_CHECK_TEXT(m_setup_slack_calc != nullptr, "m_setup_slack_calc && m_hold_slack_calc");
    const int n = m_tdb_netlist->get_edge_count();
    m_tdb_cached_edge_clock_data = std::make_unique<std::vector<RTM_EDGE_CLOCK_DATA>>(static_cast<size_t>(n));
    std::atomic<int> valid{0};
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1024),
                      [&](const tbb::blocked_range<int> &r) { collect_edge_clock_data(r.begin(), r.end(), valid); });
    m_num_valid_wc_slack_edges = valid.load();
    rtm_dbg_print("generate_clock_data_per_edge_cache - updated valid wc_slack for %d out of %d edges",
                  m_num_valid_wc_slack_edges, n);
}

// Builds the same kind of cache for the engine's own edges. Its data comes through the host edge
// queries, so it is much cheaper when the host edge cache exists already. An earlier cache must be
// dropped first, and edges created later have no record in it.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::generate_rtm_clock_data_per_edge_cache()
{
    RTM_ASSERT(m_rtm_cached_edge_clock_data == nullptr);
    RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    RTM_CHECK_TEXT(rtm != nullptr, "rtm_netlist != nullptr");
    // The records must be allocated before the two build steps, which write into them by edge id.
    m_rtm_cached_edge_clock_data =
        std::make_unique<std::vector<RTM_EDGE_CLOCK_DATA>>(static_cast<size_t>(rtm->get_edge_count()));
    build_rtm_ct_id_list_cache();
    build_rtm_edge_reqs_cache();
}

// The cache must exist when this is called. An id outside it, such as that of an edge added after
// the cache was built, is stopped by the check.
RTM_EDGE_CLOCK_DATA &RTM_COMMON_TIMING_ANALYSIS_ITERATOR::rtm_cache_record(int id)
{
    RTM_CHECK_TEXT(id >= 0 && static_cast<size_t>(id) < m_rtm_cached_edge_clock_data->size(),
                   "invalid vector<T> subscript");
    return (*m_rtm_cached_edge_clock_data)[static_cast<size_t>(id)];
}

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::push_fanins(const RTM_NODE *node, std::vector<const RTM_EDGE *> &stack) const
{
    RNL_NODE n = RNL_NODE::of(node);
    for (RNL_EDGE e : m_rnl_netlist.fanin_edges(n))
        if (!e.is_null())
            stack.push_back(e.rtm());
}

// Finds the host edge whose data stands for an engine edge without a counterpart. It returns null
// when the destination mirrors no host node. With several candidates it warns and still returns
// what the lookup gave.
const TDB_EDGE *RTM_COMMON_TIMING_ANALYSIS_ITERATOR::replaced_host_edge(const RTM_EDGE *edge) const
{
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    const RTM_NODE *dst = rtm->get_dst_node(edge);
    const TDB_NODE *h = dst ? dst->get_tdb_node() : nullptr;
    if (!h)
        return nullptr;
    // The host edge the engine's added chain replaced: the destination's own fan-in (synchronous
    // for a register, any kind for a pin or combinational node).
    bool several = false;
    const TDB_EDGE *found = rtm_get_unique_fanin_edge(m_tdb_netlist, h, true, several);
    if (several) {
        std::string name;
        h->get_string_name(m_tdb_netlist, name);
        RTM_INTERNAL_WARNING("tdb dest node %s has %lu synchs", name.c_str(),
                             static_cast<unsigned long>(h->fanin_edges_size(h->own_fanin_type())));
    }
    return found;
}

// Walks backwards from the edge's source through nodes known only to the engine until it reaches
// nodes with a host counterpart, and passes the fan-in edge of each to the visitor. If an added
// node is fed by two host nodes, the visitor sees one edge for each. A visitor that returns true
// ends the walk.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::visit_mapped_fanin_edges(
    const RTM_EDGE *edge, const std::function<bool(const TDB_EDGE *)> &visit) const
{
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    // Marking visited nodes keeps loops from running forever and branches that meet again from
    // being walked twice. A negative node count is raised to 0 before the cast would turn it into
    // a huge size.
    std::vector<char> seen(static_cast<size_t>(std::max(rtm->get_node_count(), 0)), 0);
    std::vector<const RTM_NODE *> stack;
    if (const RTM_NODE *src = rtm->get_src_node(edge))
        stack.push_back(src);
    while (!stack.empty()) {
        const RTM_NODE *n = stack.back();
        stack.pop_back();
        const size_t id = static_cast<size_t>(n->get_id());
        if (id < seen.size()) {
            if (seen[id])
                continue;
            seen[id] = 1;
        }
        // A node stands for a host node when it mirrors one, or, when the host netlist holds the
        // routing elements too, when it is a routing element.
        const TDB_NODE *t = n->get_tdb_node();
        if (!t && RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES && m_tdb_netlist) {
            const DEV_GLOBAL_ID gid = rtm->get_node_gid(n);
            if (gid != DEV_ILLEGAL_GLOBAL_ID)
                t = m_tdb_netlist->get_node_for_re_gid(gid);
        }
        // Only nodes without a counterpart are walked through; a host node ends its branch.
        if (!t) {
            for (RNL_EDGE e : m_rnl_netlist.fanin_edges(RNL_NODE::of(n)))
                if (!e.is_null())
                    if (const RTM_NODE *s = rtm->get_src_node(e.rtm()))
                        stack.push_back(s);
            continue;
        }
        bool several = false;
        const TDB_EDGE *found = rtm_get_unique_fanin_edge(m_tdb_netlist, t, true, several);
        if (several) {
            std::string name;
            t->get_string_name(m_tdb_netlist, name);
            RTM_INTERNAL_WARNING("mapped tdb node %s has %lu synchs", name.c_str(),
                                 static_cast<unsigned long>(t->fanin_edges_size(t->own_fanin_type())));
        }
        if (found && visit(found))
            return;
    }
}

// A mirrored edge takes the answer of its host edge directly. Any other edge gets the union over
// the host edges found behind it, and the visitor returns false so that none of them is left out.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_cts_of_rtm_edge_uncached(const RTM_EDGE *edge, RTM_CT_ID_LIST &list)
{
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    if (const TDB_EDGE *h = rtm ? rtm->get_tdb_edge_if_mirrored(edge) : nullptr) {
        get_cts_of_edge(h, list);
        return;
    }
    if (!rtm)
        return;
    RTM_CT_ID_LIST found;
    visit_mapped_fanin_edges(edge, [&](const TDB_EDGE *e) {
        RTM_CT_ID_LIST one;
        get_cts_of_edge(e, one);
        // The uncached host query can leave repeats, and the first merge copies its source as it
        // is, so each list is cleaned beforehand.
        one.sort_unique();
        rtm_ct_list_merge(found, one);
        return false;
    });
    found.sort_unique();
    rtm_ct_list_merge(list, found);
}

// Folds the requirements of the host edges behind an engine edge into one record. The caller has
// already made sure that the engine netlist exists.
RTM_EDGE_REQS RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_edge_reqs_of_rtm_edge_uncached(const RTM_EDGE *edge)
{
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    if (const TDB_EDGE *h = rtm->get_tdb_edge_if_mirrored(edge))
        return get_edge_reqs_of_edge(h);
    RTM_EDGE_REQS acc;
    visit_mapped_fanin_edges(edge, [&](const TDB_EDGE *e) {
        const RTM_EDGE_REQS q = get_edge_reqs_of_edge(e);
        if (!q.empty()) {
            // A record with several requirements replaces what was gathered, since it already
            // settles the answer. Single ones are compared: 1000 followed by 2000 gives req1 1000,
            // req2 2000 and count 2.
            if (q.has_multiple() || acc.empty()) {
                acc = q;
            } else if (q.req1 != acc.req1) {
                ++acc.count;
                acc.req2 = q.req1;
            }
        }
        // Once more than one requirement is known, further edges cannot change that answer, so the
        // walk ends.
        return acc.has_multiple();
    });
    return acc;
}

// Mirrored edges copy their host edge's transfers. For an added chain the work starts at the edge
// that enters a host node and carries the transfers backwards. In H1 to a to b to H2, the edge
// from b gets the transfers of H2's replaced fan-in, then the edges a to b and H1 to a get them as
// well.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::build_rtm_ct_id_list_cache()
{
    GEN_PROFILER profile("RTM", "build_rtm_ct_id_list_cache");
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    RTM_CHECK_TEXT(rtm != nullptr, "rtm_netlist != nullptr");
    for (int id = 0; id < rtm->get_edge_count(); ++id) {
        const RTM_EDGE *edge = rtm->get_rtm_edge(id);
        if (!edge || edge->is_cut() || edge->is_scc())
            continue;
        if (const TDB_EDGE *h = rtm->get_tdb_edge_if_mirrored(edge)) {
            get_cts_of_edge(h, rtm_cache_record(id).m_ct_ids);
            continue;
        }
        // Edges that end inside an added chain have no replaced host edge. They are filled by the
        // walk that starts at the chain's last edge.
        const TDB_EDGE *replaced = replaced_host_edge(edge);
        if (!replaced)
            continue;
        RTM_CT_ID_LIST cts;
        get_cts_of_edge(replaced, cts);
        if (cts.empty())
            continue;
        std::vector<const RTM_EDGE *> stack{edge};
        while (!stack.empty()) {
            const RTM_EDGE *o = stack.back();
            stack.pop_back();
            RTM_CT_ID_LIST &list = rtm_cache_record(o->get_id()).m_ct_ids;
            const uint32_t before = list.size();
            rtm_ct_list_merge(list, cts);
            // An unchanged size means the edge already had these transfers, so its fan-in need not
            // be walked again. This also ends the walk on loops, because lists only gain ids from
            // a finite set.
            if (list.size() == before)
                continue;
            const RTM_NODE *src = rtm->get_src_node(o);
            // A mirrored source is where the added chain begins; the edges before it have their
            // own host data.
            if (!src || src->is_mirror())
                continue;
            push_fanins(src, stack);
        }
    }
}

// Follows the same backward path as build_rtm_ct_id_list_cache but carries requirements. When
// chains to several destinations share an edge, that edge gathers the requirements of each: 1000
// from one and 2000 from another make it a record with count 2.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::build_rtm_edge_reqs_cache()
{
    GEN_PROFILER profile("RTM", "build_rtm_edge_reqs_cache");
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    RTM_CHECK_TEXT(rtm != nullptr, "rtm_netlist != nullptr");
    for (int id = 0; id < rtm->get_edge_count(); ++id) {
        const RTM_EDGE *edge = rtm->get_rtm_edge(id);
        if (!edge || edge->is_cut() || edge->is_scc())
            continue;
        if (const TDB_EDGE *h = rtm->get_tdb_edge_if_mirrored(edge)) {
            rtm_cache_record(id).m_reqs = get_edge_reqs_of_edge(h);
            continue;
        }
        const TDB_EDGE *replaced = replaced_host_edge(edge);
        if (!replaced)
            continue;
        const RTM_EDGE_REQS q = get_edge_reqs_of_edge(replaced);
        if (q.empty())
            continue;
        std::vector<const RTM_EDGE *> stack{edge};
        while (!stack.empty()) {
            const RTM_EDGE *o = stack.back();
            stack.pop_back();
            RTM_EDGE_REQS &p = rtm_cache_record(o->get_id()).m_reqs;
            if (p.has_multiple())
                break;
            const bool was_empty = p.empty();
            if (q.has_multiple() || p.empty())
                p = q;
            else if (q.req1 != p.req1)
                p.add(q.req1);
            // The walk goes on only if the record has just been filled or now holds several
            // requirements. If it had 1000 and 1000 arrives again, nothing is new for the edges
            // before it.
            if (!p.has_multiple() && p.empty() == was_empty)
                continue;
            const RTM_NODE *src = rtm->get_src_node(o);
            if (!src || src->is_mirror())
                continue;
            push_fanins(src, stack);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Analysis slots

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_cts_of_rtm_edge(const RTM_EDGE *edge, RTM_CT_ID_LIST &list)
{
    if (edge->is_cut() || edge->is_scc())
        return;
    // The edge's own transfers are kept apart from what the list held before, because the
    // cross-check below must compare this edge alone.
    RTM_CT_ID_LIST mine;
    if (m_rtm_cached_edge_clock_data)
        mine = rtm_cache_record(edge->get_id()).m_ct_ids;
    else
        get_cts_of_rtm_edge_uncached(edge, mine);
    rtm_ct_list_merge(list, mine);
    // The cross-check against the edge's counterpart in the host netlist, cached or not.
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    if (!RTM_CFG::RTM_NETLIST_TEST_COMPARE || !rtm)
        return;
    const TDB_EDGE *h =
        RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES ? rtm->tdb_edge_from_rtm_edge(edge) : rtm->get_tdb_edge_if_mirrored(edge);
    if (!h)
        return;
    RTM_CT_ID_LIST direct;
    get_cts_of_edge(h, direct);
    // The comparison goes element by element, so both lists need the same order and no repeats.
    direct.sort_unique();
    mine.sort_unique();
    if (direct == mine)
        return;
    auto text = [](const RTM_CT_ID_LIST &l) {
        std::string t;
        for (uint32_t ct : l)
            t += (t.empty() ? "" : " ") + std::to_string(ct);
        return t;
    };
    rtm_dbg_print("ct_id_list mismatch on %s%s: [%s] != [%s]", rtm_edge_to_string(edge, *rtm).c_str(),
                  edge->is_added_tpd() ? " [ADDED_TPD]" : "", text(direct).c_str(), text(mine).c_str());
    // A mismatch on an added edge is only printed; on any other edge it counts as an internal
    // error.
    if (!edge->is_added_tpd())
        RTM_INTERNAL_ERROR("%s", "ct_id_list mismatch");
}

// Adds to the list and does not clear it. Without the cache it walks the setup and hold paths anew
// and may leave repeats, so callers sort the result.
void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_cts_of_edge(const TDB_EDGE *edge, RTM_CT_ID_LIST &list)
{
    if (m_tdb_cached_edge_clock_data) {
        const int id = edge->get_id();
        RTM_CHECK_TEXT(id >= 0 && static_cast<size_t>(id) < m_tdb_cached_edge_clock_data->size(),
                       "invalid vector<T> subscript");
        rtm_ct_list_merge(list, (*m_tdb_cached_edge_clock_data)[static_cast<size_t>(id)].m_ct_ids);
        return;
    }
    CTS_OF_NODE_OR_EDGE_CALLBACK cb(&list, this);
    if (m_setup_slack_calc)
        m_setup_slack_calc->iterate_over_edge_slacks(cb, edge);
    if (m_hold_slack_calc)
        m_hold_slack_calc->iterate_over_edge_slacks(cb, edge);
}

// Uses a calculator of its own on each call, so it leaves the shared ones alone and works after
// release_slack_calculators. Building one each time makes it costly for use over many edges.
int32_t RTM_COMMON_TIMING_ANALYSIS_ITERATOR::compute_edge_slack(const TDB_EDGE *edge, bool setup)
{
    std::unique_ptr<STA_SLACK_CALCULATOR> calc(sta_get_db_mgr()->new_slack_calculator());
    const int type = setup ? STA_DO_LONG_PATH_ANALYSIS : STA_DO_SHORT_PATH_ANALYSIS;
    if (m_corner_mgr)
        calc->set_analysis_types(type, m_corner_mgr->get_models(setup ? 1 : 2));
    else
        calc->set_analysis_types(type, sta_get_current_tdb_corner());
    return calc->get_slack_for_edge(edge);
}

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_cts_of_rnl_node_edges(const RTM_NODE *node, RTM_CT_ID_LIST &list,
                                                                   int kind)
{
    RTM_ASSERT(node);
    check_calculators();
    // Unlike the edge queries, the node queries start from an empty list, so earlier contents are
    // lost.
    list.resize(0);
    RNL_NODE n = RNL_NODE::of(node);
    if (kind == FANOUT || kind == FANOUT_AND_FANIN)
        for (RNL_EDGE e : m_rnl_netlist.fanout_edges(n))
            if (!e.is_null())
                get_cts_of_rtm_edge(e.rtm(), list);
    if (kind == FANIN || kind == FANOUT_AND_FANIN)
        for (RNL_EDGE e : m_rnl_netlist.fanin_edges(n))
            if (!e.is_null())
                get_cts_of_rtm_edge(e.rtm(), list);
    list.sort_unique();
}

void RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_cts_of_tdb_node_edges(const TDB_NODE *node, RTM_CT_ID_LIST &list,
                                                                   int kind)
{
    RTM_ASSERT(node);
    check_calculators();
    list.resize(0);
    if (kind == FANOUT || kind == FANOUT_AND_FANIN)
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
            get_cts_of_edge(*it, list);
    // Only fan-in edges of the node's own type are taken, so a register's other inputs stay out of
    // the result.
    if (kind == FANIN || kind == FANOUT_AND_FANIN)
        for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
            get_cts_of_edge(*it, list);
    list.sort_unique();
}

namespace {

// Two requirement records differ for the cross-checks when exactly one of them lacks a first or
// a second requirement, or has none at all; the values themselves are not compared.
bool edge_reqs_differ(const RTM_EDGE_REQS &a, const RTM_EDGE_REQS &b)
{
    return (a.req1 == RTM_UNKNOWN_REQ) != (b.req1 == RTM_UNKNOWN_REQ) ||
           (a.req2 == RTM_UNKNOWN_REQ) != (b.req2 == RTM_UNKNOWN_REQ) || (a.count == 0) != (b.count == 0);
}

} // namespace

// Returns the edge's requirements from the cache or by a fresh walk. In compare mode it also
// checks the cached record against the uncached one and against the host edge; these checks report
// differences but do not change the returned value.
RTM_EDGE_REQS RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_edge_reqs_of_rtm_edge(const RTM_EDGE *edge)
{
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    RTM_CHECK_TEXT(rtm != nullptr, "rtm_netlist != nullptr");
    if (!edge || edge->is_cut() || edge->is_scc())
        return RTM_EDGE_REQS();
    const bool cached = m_rtm_cached_edge_clock_data != nullptr;
    const RTM_EDGE_REQS reqs =
        cached ? rtm_cache_record(edge->get_id()).m_reqs : get_edge_reqs_of_rtm_edge_uncached(edge);
    const TDB_EDGE *h = rtm->get_tdb_edge_if_mirrored(edge);
    // Without expanded routing elements only a mirrored edge has a host edge to compare with, so
    // the others return here.
    if (!RTM_CFG::RTM_NETLIST_TEST_COMPARE || (!RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES && !h))
        return reqs;
    const std::string text = rtm_edge_to_string(edge, *rtm);
    if (cached) {
        const RTM_EDGE_REQS uncached = get_edge_reqs_of_rtm_edge_uncached(edge);
        if (edge_reqs_differ(reqs, uncached)) {
            rtm_dbg_print("ERROR: mismatch of cached/non-cached edge_reqs for edge %s", text.c_str());
            rtm_dbg_print("     Cache: req1=%d req2=%d count=%d", reqs.req1, reqs.req2, reqs.count);
            rtm_dbg_print("  Uncached: req1=%d req2=%d count=%d", uncached.req1, uncached.req2, uncached.count);
            RTM_CHECK_TEXT(false, "cache/non-cache edge_reqs mismatch");
        }
    }
    // An edge without a mirrored counterpart gets this far only when routing elements are
    // expanded, and then a matching host edge must be found.
    const TDB_EDGE *twin = h ? h : rtm->tdb_edge_from_rtm_edge(edge);
    RTM_CHECK_TEXT(twin != nullptr, "tdb_edge != nullptr");
    const RTM_EDGE_REQS host = get_edge_reqs_of_edge(twin);
    if (edge_reqs_differ(host, reqs)) {
        rtm_dbg_print("ERROR: mismatch of edge_reqs for edge %s%s", text.c_str(),
                      edge->is_added_tpd() ? " [ADDED_TPD]" : "");
        rtm_dbg_print("     TDB: req1=%d req2=%d count=%d", host.req1, host.req2, host.count);
        rtm_dbg_print("     RTM: req1=%d req2=%d count=%d", reqs.req1, reqs.req2, reqs.count);
        if (!edge->is_added_tpd())
            RTM_CHECK_TEXT(false, "edge_reqs mismatch");
    }
    return reqs;
}

// Requirements come from setup paths only, with or without the cache. An empty record means that
// no accepted setup path was seen or that there is no setup calculator.
RTM_EDGE_REQS RTM_COMMON_TIMING_ANALYSIS_ITERATOR::get_edge_reqs_of_edge(const TDB_EDGE *edge)
{
    if (m_tdb_cached_edge_clock_data) {
        const int id = edge->get_id();
        RTM_CHECK_TEXT(id >= 0 && static_cast<size_t>(id) < m_tdb_cached_edge_clock_data->size(),
                       "invalid vector<T> subscript");
        return (*m_tdb_cached_edge_clock_data)[static_cast<size_t>(id)].m_reqs;
    }
    MULTIREQ_EDGE_CALLBACK cb(m_racad_mode);
    if (m_setup_slack_calc)
        m_setup_slack_calc->iterate_over_edge_slacks(cb, edge);
    return cb.m_reqs;
}
