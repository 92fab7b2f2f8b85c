// The TDC-driven common timing analysis (see rtm_common_timing_analysis_tdc.h).
#include "timing/rtm_common_timing_analysis_tdc.h"

#include <atomic>
#include <filesystem>
#include <string>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "config/rtm_cfg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_tdb_node_tests.h"

// Turns the host's slack callbacks into worst slacks per clock transfer and clock records per
// edge. Edges taken in by on_tdc_edge wait in m_sub_domain_edges until
// after_tdc_sub_domain_analysis brings the requirement and the two clocks, which the edge callback
// does not receive. m_obtain_ct_data gates the clock records: reset_edge_data opens collection, an
// analysis fills them, and clock_domain_data_post_processing closes it. The lookup methods then
// read those records by host edge id. perform_vanilla_timing_analysis runs the host analysis that
// drives the callbacks.
RTM_COMMON_TIMING_ANALYSIS_TDC::RTM_COMMON_TIMING_ANALYSIS_TDC(const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                                               const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                                               RTM_NODE_FILTER node_filter, const RTM_ZSF *zsf,
                                                               CDB_ATOM_NETLIST *atom_netlist, bool racad_mode,
                                                               bool depopulation_mode)
    : RTM_COMMON_TIMING_ANALYSIS(skip, dont_touch_mgr, hipi_slot_mgr, std::move(node_filter), zsf, atom_netlist,
                                 racad_mode, depopulation_mode)
{
}

RTM_COMMON_TIMING_ANALYSIS_TDC::~RTM_COMMON_TIMING_ANALYSIS_TDC() = default;

bool RTM_COMMON_TIMING_ANALYSIS_TDC::is_processed_domain_type(int domain_type)
{
    if (domain_type == 0 || domain_type == 6)
        return true;
    // Type 4 is skipped silently as an expected case; any other type outside 0 and 6 is skipped
    // too, but with a warning.
    if (domain_type != 4)
        RTM_INTERNAL_WARNING("WARNING: unexpected domain_type %d in rtm tdc subdomain callback", domain_type);
    return false;
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::before_tdc_timing_analysis(TDB_NETLIST *netlist)
{
    GEN_PROFILER profile("SX2 Timer - RACAD TDC processing", "RTM_COMMON_TIMING_ANALYSIS_TDC::before_tdc_timing_analysis");
    // The stamp moves before any edge arrives, so records kept from an earlier analysis, and new
    // ones that start at 0, cannot look already reported. In the first analysis it goes from 0 to
    // 1.
    ++m_cookie;
    m_tdb_netlist = netlist;
    const size_t num_edges = netlist ? static_cast<size_t>(netlist->get_edge_count()) : 0;
    m_sub_domain_edges.clear();
    m_sub_domain_edges.reserve(num_edges);
    m_sub_domain_wc_slack = RTM_UNBOUNDED_SLACK;
    // Sized by edge count because on_tdc_edge indexes it directly by edge id; a null netlist gives
    // size 0, and then any reported edge fails the range check there.
    m_edge_data.resize(num_edges);
    clear_slack_vecs();
    // Once collection is closed, the clock records and the multi-transfer flags stay as they are
    // through further analyses, so lookups keep answering from the frozen data.
    if (m_obtain_ct_data) {
        m_edge_clock_data.resize(num_edges);
        m_multi_ct_edges = ZTL_BOOL_VECTOR();
    }
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::after_tdc_timing_analysis()
{
    // Swapping with an empty temporary gives the memory back, which clear() would not do.
    std::vector<int32_t>().swap(m_sub_domain_edges);
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::on_tdc_edge(int32_t slack, TDB_EDGE *edge)
{
    const TDB_NODE *src = edge->get_src_node();
    // Only the worst slack is filtered by the end nodes; an edge that fails this test is still
    // stamped and listed below.
    if (src && rtm_is_timing_node(src) && edge->get_dst_node())
        m_sub_domain_wc_slack = std::min(m_sub_domain_wc_slack, slack);
    const int iedge = edge->get_id();
    RTM_CHECK_TEXT(iedge >= 0 && static_cast<size_t>(iedge) < m_edge_data.size(), "invalid vector<T> subscript");
    RTM_ASSERT(m_edge_data[iedge].m_cookie != m_cookie);
    m_edge_data[iedge].m_cookie = m_cookie;
    // Only the slack value is known here. The divisor is filled in by process_tdc_sub_domain once
    // the sub-domain's requirement arrives.
    m_edge_data[iedge].m_slack.m_value = slack;
    m_sub_domain_edges.push_back(iedge);
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::after_tdc_sub_domain_analysis(int32_t requirement, int32_t, int domain_type, int,
                                                                   int32_t, int, int, int, int src_clock, int dst_clock)
{
    GEN_PROFILER profile("RTM", "RTM_COMMON_TIMING_ANALYSIS_TDC::after_tdc_sub_domain_analysis");
    rtm_stat_add(rtm_stat_traversed_subdomains);
    if (is_processed_domain_type(domain_type))
        process_tdc_sub_domain(requirement, src_clock, dst_clock);
    // The worst slack belongs to one sub-domain, so it is reset even for a skipped domain type and
    // even while edges accumulate; otherwise it would leak into the next transfer.
    m_sub_domain_wc_slack = RTM_UNBOUNDED_SLACK;
    if (!m_accumulate_edges) {
        // A new stamp opens a new window, so the next sub-domain may report the same edges again
        // without tripping the assertion in on_tdc_edge. The list must be emptied with it, since
        // its entries carry the old stamp.
        ++m_cookie;
        m_sub_domain_edges.clear();
    }
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::process_tdc_sub_domain(int32_t requirement, int src_clock, int dst_clock)
{
    GEN_PROFILER profile("RTM", "RTM_COMMON_TIMING_ANALYSIS_TDC::process_tdc_sub_domain");
    bool found = false;
    const CT_ID t = get_or_add_ct_locked(src_clock, dst_clock, found);
    // The per-transfer vectors must reach index t before the two updates at the end, as the
    // transfer may have just been added.
    extend_slack_vecs(t);
    const int32_t c = clamp_requirement(requirement);
    if (!m_sub_domain_edges.empty()) {
        if (m_obtain_ct_data)
            RTM_CHECK_TEXT(m_edge_clock_data.size() >= m_edge_data.size(), "invalid vector<T> subscript");
        // An edge id enters the list at most once per window, so parallel tasks write to different
        // records and need no lock. A list of 1024 edges or fewer is not split.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, m_sub_domain_edges.size(), 1024),
                          [&](const tbb::blocked_range<size_t> &r) {
                              for (size_t pos = r.begin(); pos < r.end(); ++pos) {
                                  const int32_t iedge = m_sub_domain_edges[pos];
                                  RTM_ASSERT(m_edge_data[iedge].m_cookie == m_cookie);
                                  m_edge_data[iedge].m_slack.m_divisor = c;
                                  if (m_obtain_ct_data) {
                                      RTM_EDGE_CLOCK_DATA &rec = m_edge_clock_data[iedge];
                                      rtm_ct_list_push(rec.m_ct_ids, t);
                                      // The edge keeps the raw requirement, while its slack
                                      // divisor above uses the clamped one.
                                      rec.m_reqs.add(requirement);
                                  }
                              }
                          },
                          tbb::auto_partitioner());
    }
    // Both vectors compete with the same worst slack and differ in the requirement: clamped for
    // the adjusted one, as reported by the host for the original one.
    rtm_apply_worst_slack(m_adjusted_wc_slack_vec_per_ct[t], m_sub_domain_wc_slack, c, false);
    rtm_apply_worst_slack(m_original_wc_slack_vec_per_ct[t], m_sub_domain_wc_slack, requirement, false);
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::clock_domain_data_post_processing(bool add_restrictions)
{
    GEN_PROFILER profile("RTM", "clock_domain_data_post_processing");
    // A repeated call finds collection already closed and changes nothing; it only asserts that
    // any known transfers have been grouped.
    if (!m_obtain_ct_data) {
        RTM_ASSERT(m_rtm_domain_mgr.get_num_superct() > 0 || m_rtm_domain_mgr.get_num_ct() == 0);
        return;
    }
    m_rtm_domain_mgr.print_clock_transfer_map();
    if (add_restrictions) {
        RTM_ASSERT(m_obtain_ct_data);
        RTM_ASSERT(m_tdb_netlist);
        RTM_ASSERT(m_edge_clock_data.size() == static_cast<size_t>(m_tdb_netlist->get_edge_count()));
        add_cross_clock_constraints_and_dont_touches(nullptr, nullptr);
    }
    identify_super_cts(m_rtm_domain_mgr);
    const int num_edges = m_tdb_netlist ? m_tdb_netlist->get_edge_count() : 0;
    // Rebuilt from empty so no flag survives from earlier data. An edge is flagged when its list
    // has at least two entries; without a netlist the vector stays empty.
    m_multi_ct_edges = ZTL_BOOL_VECTOR();
    m_multi_ct_edges.resize(static_cast<uint32_t>(num_edges));
    for (int i = 0; i < num_edges && static_cast<size_t>(i) < m_edge_clock_data.size(); ++i)
        if (m_edge_clock_data[i].m_ct_ids.size() > 1)
            m_multi_ct_edges.set(static_cast<uint32_t>(i));
    // Closed last, because the restriction step above asserts that collection is still open.
    m_obtain_ct_data = false;
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::get_cts_of_rtm_edge(const RTM_EDGE *edge, RTM_CT_ID_LIST &list)
{
    // An engine edge that mirrors no host edge has no clock data of its own.
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    if (const TDB_EDGE *h = rtm ? rtm->get_tdb_edge_if_mirrored(edge) : nullptr)
        get_cts_of_edge(h, list);
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::get_cts_of_edge(const TDB_EDGE *edge, RTM_CT_ID_LIST &list)
{
    const int id = edge->get_id();
    if (id < 0 || static_cast<size_t>(id) >= m_edge_clock_data.size()) {
        list.resize(0);
        return;
    }
    const RTM_CT_ID_LIST &own = m_edge_clock_data[id].m_ct_ids;
    // The caller may pass the stored list itself, for instance one taken from get_edge_clock_data;
    // it then already holds the answer.
    if (&own == &list)
        return;
    list = own;
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::reset_edge_data()
{
    m_obtain_ct_data = true;
    // Until the next before_tdc_timing_analysis sizes the records again, every id is out of range
    // and lookups give empty results.
    m_edge_clock_data.clear();
}

int32_t RTM_COMMON_TIMING_ANALYSIS_TDC::compute_edge_slack(const TDB_EDGE *, bool)
{
    // Slacks reach this class only through on_tdc_edge, so computing one on demand is reported as
    // an internal error.
    RTM_INTERNAL_ERROR("This function is not supported and should not be used");
    return RTM_UNBOUNDED_SLACK;
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::get_cts_of_rnl_node_edges(const RTM_NODE *node, RTM_CT_ID_LIST &list, int kind)
{
    RTM_ASSERT(m_hipi_slot_mgr->rtm_netlist() != nullptr);
    const TDB_NODE *tdb_node = m_hipi_slot_mgr->rtm_netlist()->tdb_node_from_rtm_node(node);
    RTM_ASSERT(tdb_node != nullptr);
    get_cts_of_tdb_node_edges(tdb_node, list, kind);
}

void RTM_COMMON_TIMING_ANALYSIS_TDC::get_cts_of_tdb_node_edges(const TDB_NODE *tdb_node, RTM_CT_ID_LIST &list, int kind)
{
    RTM_ASSERT(tdb_node);
    list.resize(0);
    auto take = [&](const TDB_EDGE *e) {
        const int id = e->get_id();
        if (id >= 0 && static_cast<size_t>(id) < m_edge_clock_data.size()) {
            const RTM_CT_ID_LIST &own = m_edge_clock_data[id].m_ct_ids;
            list.append(own.begin(), own.end());
        }
    };
    if (kind == FANOUT || kind == FANOUT_AND_FANIN)
        for (auto it = tdb_node->begin_fanout(); it != tdb_node->end_fanout(); ++it)
            take(*it);
    if (kind == FANIN || kind == FANOUT_AND_FANIN)
        for (auto it = tdb_node->begin_fanin(tdb_node->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH
                                                                         : TDB_EDGE_FANIN_TYPE_ALL);
             it != tdb_node->end_fanin(); ++it)
            take(*it);
    // Edges of one node often share transfers, so duplicates are removed after gathering: lists 2,
    // 5 and 5 become 2, 5.
    list.sort_unique();
}

RTM_EDGE_REQS RTM_COMMON_TIMING_ANALYSIS_TDC::get_edge_reqs_of_rtm_edge(const RTM_EDGE *edge)
{
    const RTM_NETLIST *rtm = m_rnl_netlist.get_rtm_netlist();
    const TDB_EDGE *h = rtm ? rtm->get_tdb_edge_if_mirrored(edge) : nullptr;
    return h ? get_edge_reqs_of_edge(h) : RTM_EDGE_REQS();
}

RTM_EDGE_REQS RTM_COMMON_TIMING_ANALYSIS_TDC::get_edge_reqs_of_edge(const TDB_EDGE *edge)
{
    const int id = edge->get_id();
    // An edge without a clock record yields default requirements instead of an error.
    if (id < 0 || static_cast<size_t>(id) >= m_edge_clock_data.size())
        return RTM_EDGE_REQS();
    return m_edge_clock_data[id].m_reqs;
}

namespace {

// Counts across calls, so each dump in the process gets its own name, ending in 0, then 1, and so
// on.
std::atomic<int> s_tdb_dump_counter{0};

} // namespace

bool perform_vanilla_timing_analysis(TDC_ACCESSORIES_CALLBACK_INTERFACE *callback, bool setup, bool hold,
                                     TDB_NETLIST *netlist, std::string *error)
{
    GEN_PROFILER profile("RTM", "perform_vanilla_timing_analysis");
    std::string message;
    auto fail = [&](const std::string &text) {
        rtm_dbg_print("RTM_TDC_ANALYSIS::perform_timing_analysis() was not successful!!!");
        // The text is passed as an argument, not as the format, so a percent sign in a script path
        // or host message prints literally.
        rtm_dbg_print("%s", text.c_str());
        if (error)
            *error = text;
        return false;
    };
    // The host analyses its current timing netlist: a netlist given must be that one.
    if (netlist && netlist != sta_get_db_mgr()->get_tdb_netlist())
        return fail("timing analysis asked for a timing netlist that is not the host's current one");
    TDC_ACCESSORIES_CALLBACK_INTERFACE *saved = sta_get_tdc_callback_pointer();
    sta_set_tdc_callback_pointer(callback);
    const bool ok = sta_sx2_compute_slack_for_tdc(setup, hold, nullptr, true, false, true, false);
    // Restored before the result is examined, so a failed analysis does not leave this callback
    // installed either.
    sta_set_tdc_callback_pointer(saved);
    if (!ok)
        return fail("timing analysis failed: " + sta_get_last_error());
    rtm_dbg_print("RTM_TDC_ANALYSIS::perform_timing_analysis() was successful.");
    TDC_ACCESSORIES *tdc = tdc_get_accessories();
    RTM_CHECK_TEXT(tdc != nullptr, "tdc");
    if (RTM_CFG::RTM_TDB_NODE_ID_DEBUG && netlist) {
        const std::string name = "rtm_tdb_netlist_scc_dump_" + std::to_string(s_tdb_dump_counter++);
        netlist->dump_select_nodes_from_ini(name, netlist->get_corner_manager().get_current_internal_corner());
    }
    // The post-analysis script runs only when the user names it.
    const std::string script = cfg_get_value("rtm_post_compute_slack_script");
    if (!script.empty()) {
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path return false rather than
        // throw.
        if (!std::filesystem::is_regular_file(script, ec))
            return fail("post-analysis script " + script + " cannot be read");
        // A script failure makes the whole call return false although the analysis succeeded and
        // its callbacks have already delivered their data.
        if (!tdc->run_post_analysis_script(script))
            return fail("post-analysis script " + script + " failed");
    }
    if (error)
        error->clear();
    return true;
}
