// The report of a normal retime: per super clock transfer the critical chain that limits it (the
// negative cycle find_limiting_negative_cycles found one step beyond the slack reached), analysed
// into netlist paths and reported with its Critical Chain Details, Recommendation and "Internal
// Negative Cycle Information" tables, then the critical chain summary of all transfers (with its
// optional timing script). A transfer that stopped early shows its state text instead of a chain.
// The recommendations the retime leaves (the don't-touch reasons of sites next to moved
// registers, the pipeline stages of variable-latency paths, the power-up values) are grouped per
// super clock transfer as in a Fast Forward step and shown in each transfer's "Optimizations
// Analyzed" table.
#include <vector>

#include "host/store/rdb/rdb_object.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "fast_forward/rtm_recommendation_classifiers.h"
#include "fast_forward/rtm_recommendations.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_domain_mgr.h"
#include "reports/rtm_report.h"
#include "reports/rtm_report_ffc.h"
#include "reports/rtm_report_recommendations.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

const char *RTM_REPORT::sct_state_text(int32_t state)
{
    switch (state) {
    case 0:
        return "Meets timing requirements: No further analysis performed.";
    case 1:
        return "Reached analysis threshold limit: No further analysis performed.";
    case 2:
        return "Reached analysis threshold limit because of hold: No further analysis performed.";
    case 3:
        return "Reached analysis threshold limit because of excessive hold: No further analysis performed.";
    default:
        return "";
    }
}

bool RTM_REPORT::report_limit_per_ct(RDB_FOLDER_OBJECT *folder, const std::vector<RTM_NEGATIVE_CYCLE> &chains)
{
    RTM_CHECK_TEXT(m_flow_state != nullptr, "flow_state");
    if (m_timing.m_domain_mgr == nullptr) {
        RTM_TIMING_ANALYSIS *ta = m_flow_state->timing_analysis();
        RTM_CHECK_TEXT(ta != nullptr && ta->get_common_timing_analysis() != nullptr, "timing_analysis");
        RTM_REPORT_TIMING_SOURCE source;
        source.m_domain_mgr = &ta->get_common_timing_analysis()->get_domain_mgr();
        source.m_wc_slack_vec = [ta]() { return ta->get_wc_slack_vec(); };
        set_timing_source(std::move(source));
    }
    if (!m_cts_are_finalized)
        finalize_cts();
    (void)get_finalized_ct_count();
    const RTM_DOMAIN_MGR &domains = get_domain_mgr();
    const RTM_SLACK_VEC slacks = get_wc_slack_vec();
    const std::vector<int32_t> &states = m_flow_state->m_sct_states;
    std::vector<RTM_CT_CHAIN_REPORT> transfers(chains.size());
    // The retime's recommendations, in the reason class (this is no Fast Forward step), grouped as
    // a Fast Forward step groups its own.
    RTM_ROOT_CLASSIFICATION_SCHEME root;
    rtm_build_full_classification_chain(root);
    {
        RTM_RECOMMENDATION_GENERATOR generator(*m_flow_state, RTM_RECOMMENDATION::REASON_MESSAGE);
        std::vector<RTM_RECOMMENDATION_ITEM> items;
        generator.generate_recommendations(items, {});
        RTM_CHECK_TEXT(root.get_classifier() != nullptr, "m_classifier");
        for (RTM_RECOMMENDATION_ITEM &item : rtm_group_recommendations(std::move(items)))
            root.get_classifier()->classify(new RTM_RECOMMENDATION(std::move(item)), m_flow_state);
    }
    for (size_t i = 0; i < chains.size(); ++i) {
        RTM_CT_CHAIN_REPORT &t = transfers[i];
        if (i < slacks.size()) {
            t.m_slack = slacks[static_cast<uint32_t>(i)].m_value;
            t.m_relationship = slacks[static_cast<uint32_t>(i)].m_divisor;
        }
        const int32_t state = i < states.size() ? states[i] : -1;
        if (state >= 0 && state <= 3) {
            rtm_dbg_print("Skipping collecting info reporting for sct %d because of early exit", static_cast<int>(i));
            t.m_status = state;
            t.m_status_text = sct_state_text(state);
            continue;
        }
        RTM_SUPERCT_INFO info;
        rtm_collect_superct_recommendations(m_flow_state, root, static_cast<int32_t>(i), state, info);
        t.m_recommendation_count = info.recommendation_count;
        t.m_recommendation_lines = std::move(info.m_recommendation_lines);
        report_critical_chain(chains[i], false, t.m_critical_chain_table, t.m_recommendations_table,
                              t.m_limiting_reason, t.m_gen_loc_path_str, t.m_detail_lines, false, true);
        rtm_dump_negative_cycle_table(this, chains[i], t.m_internal_negative_cycle_table);
        count_failing_heuristic_constraints(chains[i]);
    }
    // One entry per related clock group and per clock transfer alone in its super clock transfer,
    // named after the group or the transfer, in report order (worst slack first).
    std::vector<int32_t> counts;
    std::vector<bool> opens;
    const std::vector<int32_t> groups = rtm_compute_related_clock_groups(domains, counts, opens);
    std::vector<RTM_CT_CHAIN_REPORT> reported;
    for (int ct : rtm_get_ct_report_order(domains, slacks)) {
        if (!opens[static_cast<size_t>(ct)])
            continue;
        const int s = domains.get_super_ct(ct);
        RTM_CHECK_TEXT(s >= 0 && static_cast<size_t>(s) < transfers.size(),
                       "stage_info.m_supercts.size() > super_ct_index");
        RTM_CT_CHAIN_REPORT &t = transfers[static_cast<size_t>(s)];
        t.m_name = rtm_get_transfer_or_group_name(domains, groups, ct);
        t.m_related_clock_group_table = rtm_new_related_clock_group_table(domains, groups, ct);
        reported.push_back(std::move(t));
        t = RTM_CT_CHAIN_REPORT();
    }
    const bool written = write_critical_chain_summary(folder, reported);
    // Tables the summary did not take over.
    for (std::vector<RTM_CT_CHAIN_REPORT> *list : {&transfers, &reported})
        for (RTM_CT_CHAIN_REPORT &t : *list) {
            delete t.m_critical_chain_table;
            delete t.m_recommendations_table;
            delete t.m_internal_negative_cycle_table;
            delete t.m_related_clock_group_table;
        }
    return written;
}
