// The timing-analysis iterator (see rtm_timing_analysis_iterator.h): construction, one analysis
// from the host run to the constraints, the incremental node tracking, the threshold and the slack
// dump.
#include "timing/rtm_timing_analysis_iterator.h"

#include <algorithm>
#include <string>

#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_corner_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis_iterator.h"
#include "timing/rtm_common_timing_analysis_tdc.h"

namespace {

const char *iterator_yn(bool b) { return b ? "Y" : "N"; }
// Messaging must be initialised before its debug level is read, so the first test guards the
// second.
bool debug_on() { return msg_initialized() && MSG_D::debug_messages_enabled(); }

RTM_VARIABLE_LATENCY *variable_latency_of(const RTM_FLOW_STATE &flow_state)
{
    // Without a skip analysis there are no variable-latency sets, and null is passed on. The cast
    // drops const because the constructor takes a mutable pointer, while the skip analysis is
    // reached here through a const flow state.
    return flow_state.m_skip ? const_cast<RTM_VARIABLE_LATENCY *>(flow_state.m_skip->get_variable_latency()) : nullptr;
}

} // namespace

RTM_TIMING_ANALYSIS_ITERATOR::RTM_TIMING_ANALYSIS_ITERATOR(const RTM_TIMING_ANALYSIS_RUN &run,
                                                           RTM_VARIABLE_LATENCY *variable_latency)
    : RTM_TIMING_ANALYSIS(run, variable_latency)
{
    GEN_PROFILER profile("RTM", "RTM_TIMING_ANALYSIS_ITERATOR");
    // This object owns the collector and deletes it in the destructor.
    m_common = new RTM_COMMON_TIMING_ANALYSIS_ITERATOR(run.skip, run.dont_touch_mgr, run.corner_mgr, run.hipi_slot_mgr,
                                                       run.zsf, run.atom_netlist, rtm_node_filter_keep_all, false,
                                                       false);
    m_common->set_clamp_min_requirement(true);
    // The base class reaches the same collector through its own pointer. It is an alias, not a
    // second owner.
    m_common_timing_analysis = m_common;
}

RTM_TIMING_ANALYSIS_ITERATOR::RTM_TIMING_ANALYSIS_ITERATOR(const RTM_FLOW_STATE &flow_state)
    : RTM_TIMING_ANALYSIS_ITERATOR(rtm_timing_analysis_run(flow_state), variable_latency_of(flow_state))
{
}

RTM_TIMING_ANALYSIS_ITERATOR::~RTM_TIMING_ANALYSIS_ITERATOR()
{
    // The base destructor runs after this body, so both pointers are cleared and neither is left
    // dangling on the deleted collector.
    delete m_common;
    m_common = nullptr;
    m_common_timing_analysis = nullptr;
}

// ---------------------------------------------------------------------------------------------
// One analysis

bool RTM_TIMING_ANALYSIS_ITERATOR::perform_timing_analysis(const std::vector<int32_t> *node_to_rdg_node_id,
                                                           bool skip_constraints, bool setup, bool hold,
                                                           bool incremental)
{
    GEN_PROFILER profile("RTM", "rtm_perform_timing_analysis");
    // With the union setting on, a call for setup alone (setup true, hold false) is widened to
    // both before anything is stored, so the calculators, the host run and m_include_hold_analysis
    // agree.
    if (!hold && rtm_cfg_union_setup_hold()) {
        rtm_dbg_print("Hold analysis is not requested, but simultaneous setup/hold enabled, so doing hold");
        hold = true;
    }
    rtm_dbg_print("iterator-based perform_timing_analysis setup %s hold %s", iterator_yn(setup), iterator_yn(hold));
    m_skip_constraints = skip_constraints;
    m_include_setup_analysis = setup;
    m_include_hold_analysis = hold;
    m_num_constraints_added = 0;
    m_node_to_rdg_node_id = node_to_rdg_node_id;
    // A first analysis is recognised by the node map being passed, not by a counter. Later calls
    // must pass null, or the registration steps below would run again.
    m_first_timing_analysis = node_to_rdg_node_id != nullptr;
    m_last_error.clear();
    // A rebuild from scratch replaces the host netlist; the view follows the manager, so the
    // analysis takes its netlist from there.
    if (TDB_NETLIST *current = view().get_tdb_netlist(); current != nullptr && current != m_run.tdb_netlist) {
        rtm_dbg_print("timing analysis follows the rebuilt timing netlist");
        m_run.tdb_netlist = current;
    }
    // The node map is borrowed from the caller for this call alone. Clearing it in a destructor
    // covers the early returns on failure as well as the normal end, so no stale pointer or
    // first-analysis flag survives into the next call.
    struct END_OF_ANALYSIS
    {
        RTM_TIMING_ANALYSIS_ITERATOR &a;
        ~END_OF_ANALYSIS()
        {
            a.m_node_to_rdg_node_id = nullptr;
            a.m_first_timing_analysis = false;
        }
    } end_of_analysis{*this};

    bool did_incremental = false;
    if (incremental) {
        RTM_CHECK_TEXT(RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB, "RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB");
        // The result tells whether the calculators' analysis types match the previous run. If they
        // do not, did_incremental stays false and control falls through to the full analysis
        // below.
        if (m_common->setup_slack_calculators(setup, hold)) {
            GEN_PROFILER inc("RTM", "incremental timing analysis");
            rtm_dbg_print("incremental timing analysis");
            STA_TIMER *timer = sta_get_db_mgr()->get_timer();
            // The netlist update comes first, and the timing update is not attempted when it
            // fails. A failure returns before node tracking and the analysis count, so both keep
            // their earlier state.
            if (!timer->incremental_update_netlist() || !timer->incremental_update_timing()) {
                m_last_error = "incremental timing analysis failed: " + timer->last_error();
                rtm_dbg_print("%s", m_last_error.c_str());
                return false;
            }
            // The calculators read the updated analysis.
            m_common->setup_slack_calculators(setup, hold);
            did_incremental = true;
        } else {
            rtm_dbg_print("cannot do incremental timing analysis because the analysis types of the most recent timing "
                          "analysis and this timing analysis are not the same");
        }
    }
    if (!did_incremental) {
        GEN_PROFILER full("RTM", "non-incremental timing analysis");
        rtm_dbg_print("non-incremental timing analysis");
        if (!run_host_analysis(setup, hold))
            return false;
        m_common->setup_slack_calculators(setup, hold);
        if (RTM_NETLIST *rtm = view().get_rtm_netlist())
            update_rtm_edge_wc_slacks_from_tdb(*rtm);
    }
    // This must precede the node-list update: it empties a set that was already processed, and the
    // update then inserts the new nodes. In the other order the fresh nodes would be thrown away.
    report_timing_analysis_kind(did_incremental);
    update_node_list_after_timing_analysis(did_incremental);
    // The netlist may have been replaced at the top of this call, so the collector is given the
    // current one before it computes slacks.
    m_common->set_tdb_netlist(m_run.tdb_netlist);

    // A copy, not a reference: the slack pass below can add clock transfers to the collector's
    // registry, and the state from before is needed to check and fold in the growth.
    const RTM_DOMAIN_MGR saved = m_common->get_domain_mgr();
    const int num_ct = saved.get_num_ct();
    if (setup)
        m_common->compute_wc_slack_per_ct_prl();
    const bool with_rtm = view().get_rtm_netlist() != nullptr;

    // On the first analysis growth is simply the registry being filled. Later on, going for
    // example from 6 to 8 transfers enters this block, and the new ones must fit the super
    // transfers already in use.
    if (!m_first_timing_analysis && m_common->get_domain_mgr().get_num_ct() > num_ct) {
        rtm_dbg_print("number of cts has increased from %d to %d", num_ct, m_common->get_domain_mgr().get_num_ct());
        if (with_rtm) {
            // With an engine netlist, the host edge data is held just until the engine edge data
            // has been generated, then released.
            m_common->generate_tdb_clock_data_per_edge_cache();
            m_common->generate_rtm_clock_data_per_edge_cache();
            m_common->release_tdb_cached_edge_clock_data();
        }
        // Super transfers are identified on a copy, so the registry as it was before this call can
        // still be compared with the result.
        RTM_DOMAIN_MGR grown = m_common->get_domain_mgr();
        m_common->identify_super_cts(grown);
        // The constraint graph is switched to super transfers on the first analysis and not again
        // here, so their number must not change. Going from 4 to 5 super transfers is an error, as
        // is an old registry that is not a compatible prefix of the new one.
        if (grown.get_num_superct() != saved.get_num_superct() || !saved.is_compatible_prefix_of(grown))
            RTM_INTERNAL_ERROR("cannot handle increase in number of cts when new cts are not compatible with original "
                               "cts");
        // The merge starts from the saved registry and extends it with the grown one, and the
        // collector then continues with the merged result.
        RTM_DOMAIN_MGR folded = saved;
        folded.extend_from(grown);
        m_common->get_domain_mgr() = folded;
        compute_relevant_cts();
        check_relevant_cts_against_super_cts();
        if (with_rtm)
            m_common->release_rtm_cached_edge_clock_data();
    }

    if (RTM_CFG::RTM_DUMP_ALL_SLACKS_PER_ITERATION && !skip_constraints)
        dump_all_slacks(true, false);

    if (m_first_timing_analysis) {
        m_common->generate_tdb_clock_data_per_edge_cache();
        if (with_rtm) {
            m_common->generate_rtm_clock_data_per_edge_cache();
            m_common->release_tdb_cached_edge_clock_data();
        }
        // The order matters: cross-clock handling and post-processing come before the relevant
        // transfers are computed, these are checked against the super transfers, and the graph is
        // switched to super transfers last.
        add_cross_clock_constraints_and_dont_touches();
        m_common->clock_domain_data_post_processing(false);
        compute_relevant_cts();
        check_relevant_cts_against_super_cts();
        graph().switch_to_super_cts(m_common->get_domain_mgr(), true);
        // Whichever edge cache is still held is released: the engine one if there is an engine
        // netlist, since the host one went above, otherwise the host one.
        if (with_rtm)
            m_common->release_rtm_cached_edge_clock_data();
        else
            m_common->release_tdb_cached_edge_clock_data();
        if (RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE && m_run.clock_map)
            const_cast<RTM_CLOCK_MAP *>(m_run.clock_map)
                ->pre_cache_slot_maps(*m_run.dual_graph, graph(), m_common->get_domain_mgr());
    }

    bool ok = true;
    if (!skip_constraints) {
        // Setup takes precedence: a call that includes setup does not run the hold pass here. A
        // call without setup adds hold constraints unless the union setting is on, in which case
        // it adds none and still returns true.
        if (setup) {
            add_timing_constraints();
            // Static setup constraints are added once per run, after the regular setup pass, with
            // thresholds derived from the worst slacks just computed.
            if (m_first_timing_analysis && RTM_CFG::RTM_STATIC_SETUP_ENABLE) {
                const RTM_SLACK_VEC wc = get_wc_slack_vec();
                add_static_setup_constraints(
                    first_or_stored_thresholds(RTM_CFG::RTM_LIMIT_FIRST_TIME_HEURISTIC_CONSTRAINTS, wc));
            }
        } else if (!rtm_cfg_union_setup_hold()) {
            ok = add_hold_constraints(true);
        }
    }
    // An analysis is counted even when the hold pass returned false; the early returns above are
    // not counted.
    ++m_num_timing_analyses;
    return ok;
}

// Opens a new collection round if the previous node set was processed; otherwise the set keeps
// growing over several analyses. m_did_full is sticky in the same way: a full analysis followed by
// an incremental one, with no processing between them, still counts as full.
void RTM_TIMING_ANALYSIS_ITERATOR::report_timing_analysis_kind(bool incremental)
{
    rtm_dbg_print("timing analysis: performed %s analysis (processed nodes %c)", incremental ? "incremental" : "full",
                  m_processed_nodes ? 'Y' : 'N');
    if (m_processed_nodes) {
        m_incremental_node_ids.clear();
        m_did_full = false;
        m_processed_nodes = false;
    }
    if (!incremental)
        m_did_full = true;
}

void RTM_TIMING_ANALYSIS_ITERATOR::update_node_list_after_timing_analysis(bool incremental)
{
    GEN_PROFILER profile("RTM", "update_node_list_after_timing_analysis");
    if (!RTM_CFG::RTM_USE_SX2_INCREMENTAL_NODES_AFFECTED) {
        rtm_dbg_print("Using old non-incremental tdb node tracking");
        return;
    }
    // After a full analysis the changes are not known node by node, so the set is emptied, and
    // m_did_full records that a full analysis took place.
    if (!incremental) {
        rtm_dbg_print("Using new incremental node tracking, but did full analysis, so clearing");
        m_incremental_node_ids.clear();
        return;
    }
    const STA_TIMER *timer = sta_get_db_mgr()->get_timer();
    const std::vector<TDB_NODE *> &ends = timer->get_incremental_end_points();
    const std::vector<TDB_NODE *> &starts = timer->get_incremental_start_points();
    rtm_dbg_print("Using new incremental node update flow: %lu endpoints, %lu startpoints)",
                  static_cast<unsigned long>(ends.size()), static_cast<unsigned long>(starts.size()));
    if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS && debug_on()) {
        rtm_dbg_print("  STARTPOINTS");
        for (const TDB_NODE *n : starts)
            rtm_dbg_print("    %s", node_name(n).c_str());
        rtm_dbg_print("  ENDPOINTS");
        for (const TDB_NODE *n : ends)
            rtm_dbg_print("    %s", node_name(n).c_str());
    }
    // Start points go in by id, and the set drops duplicates, including nodes left from an earlier
    // unprocessed analysis. One that is not a timing node is reported and left out.
    for (const TDB_NODE *n : starts) {
        if (rtm_is_timing_node(n))
            m_incremental_node_ids.insert(n->get_id());
        else
            RTM_INTERNAL_WARNING("Startpoint %s is not timing node", node_name(n).c_str());
    }
    // An end point that is not a timing node is replaced by the timing nodes directly behind it.
    // The look-ahead is one edge deep, and a warning is given when it finds none.
    for (const TDB_NODE *n : ends) {
        if (rtm_is_timing_node(n)) {
            m_incremental_node_ids.insert(n->get_id());
            continue;
        }
        bool any = false;
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it) {
            const TDB_NODE *d = it->get_dst_node();
            if (rtm_is_timing_node(d)) {
                m_incremental_node_ids.insert(d->get_id());
                any = true;
            }
        }
        if (!any)
            RTM_INTERNAL_WARNING("No dest of node %s are timing nodes", node_name(n).c_str());
    }
}

void RTM_TIMING_ANALYSIS_ITERATOR::set_timing_constraint_threshold(const RTM_SLACK_VEC &threshold)
{
    // With no stored threshold the call does not count as a raise. For one-entry vectors, going
    // from -50 to -20 is a raise, while going from -20 to -50 is not. The flag describes the
    // latest call alone, since both branches set it.
    if (m_timing_constraint_threshold.size() != 0 && !(threshold <= m_timing_constraint_threshold)) {
        rtm_dbg_print("High timing constraint threshold increased: %s => %s",
                      m_timing_constraint_threshold.to_string().c_str(), threshold.to_string().c_str());
        m_raised_threshold = true;
    } else {
        m_raised_threshold = false;
    }
    m_timing_constraint_threshold = threshold;
}

// ---------------------------------------------------------------------------------------------
// Slack dump

namespace {

class EDGE_OR_NODE_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        // Each path gives one text with its slack and its requirement: slack 120 under requirement
        // 1000 becomes "([120][1000]) ".
        m_texts.push_back("([" + std::to_string(h.compute_slack(2)) + "][" +
                          std::to_string(h.get_latch_minus_launch_time(RTM_CFG::RTM_INCLUDE_UNCERTAINTY_IN_REQUIREMENT,
                                                                       true, 2)) +
                          "]) ");
    }
    std::string text()
    {
        // Sorting makes the dump independent of the order in which the calculator reports paths,
        // so two dumps can be compared. The order is textual, not numeric: "([100]" comes before
        // "([20]".
        std::sort(m_texts.begin(), m_texts.end());
        std::string out;
        for (size_t i = 0; i < m_texts.size(); ++i)
            out += (i ? " " : "") + m_texts[i];
        return out;
    }
    std::vector<std::string> m_texts;
};

} // namespace

void RTM_TIMING_ANALYSIS_ITERATOR::dump_all_slacks(bool setup, bool hold)
{
    TDB_NETLIST *nl = m_run.tdb_netlist;
    if (!nl)
        return;
    // Kind 1 is setup and kind 2 is hold, the same numbers the calculator and the corner manager
    // take.
    for (int kind : {1, 2}) {
        if ((kind == 1 && !setup) || (kind == 2 && !hold))
            continue;
        rtm_dbg_print("%s slacks", kind == 1 ? "SETUP" : "HOLD");
        STA_SLACK_CALCULATOR calc;
        // With a corner manager the calculator gets its models for this kind; without one it falls
        // back to the host's current corner.
        if (m_run.corner_mgr)
            calc.set_analysis_types(kind, m_run.corner_mgr->get_models(kind));
        else
            calc.set_analysis_types(kind, sta_get_current_tdb_corner());
        if (!calc.relevant_specs())
            continue;
        // Ids may have gaps, so a null node is skipped. A fresh callback per node keeps the texts
        // of one node out of the next.
        for (int id = 0; id < nl->get_node_count(); ++id) {
            const TDB_NODE *n = nl->get_live_node(id);
            if (!n || !rtm_is_timing_node(n))
                continue;
            EDGE_OR_NODE_CALLBACK cb;
            calc.iterate_over_node_slacks(cb, n, false, true);
            if (!cb.m_texts.empty())
                rtm_dbg_print("node %s: %s", node_name(n).c_str(), cb.text().c_str());
        }
        // Edges are not filtered by timing node, so this part also covers edges between
        // combinational nodes.
        for (int id = 0; id < nl->get_edge_count(); ++id) {
            const TDB_EDGE *e = nl->get_live_edge(id);
            if (!e)
                continue;
            EDGE_OR_NODE_CALLBACK cb;
            calc.iterate_over_edge_slacks(cb, e);
            if (!cb.m_texts.empty())
                rtm_dbg_print("edge %d: %s", id, cb.text().c_str());
        }
    }
}
