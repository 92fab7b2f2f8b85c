// The Fast Forward driver: base retiming, then passes of relaxation step and retiming, one step
// record per pass that gained, one back-off to a finer target increment, and the stop
// explanation. See rtm_ffc.h.
#include "fast_forward/rtm_ffc.h"

#include <cstdarg>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_post.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_msg.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph_long_path.h"
#include "fast_forward/rtm_recommendation_classifiers.h"
#include "fast_forward/rtm_recommendations.h"
#include "reports/rtm_fmax_summary.h"
#include "reports/rtm_report.h"
#include "restrictions/rtm_dont_touch_mgr.h"

namespace {

bool verbose() { return RTM_CFG::RTM_FAST_FORWARD_VERBOSE; }


} // namespace

// Keeps references to the flow, the flow state and the Fmax summary, so all three must outlive
// this object. The filler below captures this, which would dangle in a copied object; copying is
// deleted in the class.
RTM_FFC::RTM_FFC(RTM_FLOW &flow, RTM_FLOW_STATE &flow_state, const RTM_FMAX_SUMMARY &fmax_summary, Tcl_Interp *interp)
    : m_flow(flow), m_flow_state(flow_state), m_fmax_summary(fmax_summary), m_interp(interp), m_report(flow_state)
{
    // The don't-touch mask is process-wide, not per run, so this has to happen before the first
    // relaxation step asks which reasons may be relaxed.
    if (RTM_CFG::RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS)
        rtm_dont_touch_ffc_mask_allow_dual_clock_rams();
    // Every step record classifies the recommendations of the run's relaxations so far.
    m_report.set_recommendation_filler([this](RTM_RECOMMENDATION_CLASSIFIER &root) { classify_recommendations(root); });
}

// Builds the whole list anew from the current state of the graphs at each call instead of adding
// to an earlier one, so each call reflects the relaxations made up to that moment.
void RTM_FFC::classify_recommendations(RTM_RECOMMENDATION_CLASSIFIER &root) const
{
    RTM_RECOMMENDATION_GENERATOR generator(m_flow_state, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    generator.generate_recommendations(items, m_relaxed_unregistered_atoms);
    for (RTM_RECOMMENDATION_ITEM &item : rtm_group_recommendations(std::move(items)))
        root.classify(new RTM_RECOMMENDATION(std::move(item)), &m_flow_state);
}

RTM_FFC::~RTM_FFC() = default;

// Formats into a fixed buffer: text past 2047 characters is cut off, not overrun. The warning is
// kept for the stop explanation and also printed at once, through "%s" so that percent signs in
// the finished text are not read as formats.
void RTM_FFC::add_flow_warning(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    m_flow_warnings.emplace_back(buf);
    rtm_dbg_print("CRITICAL LONG PATH BREAKER: %s", buf);
}

RTM_NC_ANALYZER &RTM_FFC::analyzer()
{
    // An analyzer of our own, bound to the run: the flow state's may not be bound to it.
    if (!m_analyzer)
        m_analyzer = std::make_unique<RTM_NC_ANALYZER>(&m_flow_state);
    return *m_analyzer;
}

// Copies the tail of m_relaxations behind the mark and moves the mark to the end. With 5
// relaxations of which 3 are recorded it returns the last 2, and a second call returns none.
// Calling it for anything but a step record would therefore lose entries from the report; the full
// list stays intact.
std::vector<RTM_FFC_RELAXATION> RTM_FFC::take_relaxations()
{
    std::vector<RTM_FFC_RELAXATION> r(m_relaxations.begin() + static_cast<ptrdiff_t>(m_recorded_relaxations),
                                      m_relaxations.end());
    m_recorded_relaxations = m_relaxations.size();
    return r;
}

// Two counters run side by side: i counts every pass, step counts the passes that gained and
// numbers the records. Targets are what is asked for, measured is what the last gaining retiming
// reached. Each pass relaxes first and retimes after, so its gain is credited to the relaxations
// just made.
bool RTM_FFC::run()
{
    RTM_FLOW_STATE &fs = m_flow_state;
    // Reads the timing analysis afresh at each call, so the value depends on where it is called:
    // before a retiming it gives the old slacks, after it the new ones.
    auto wc = [&] { return rtm_link_get_wc_slack_vec(*fs.timing_analysis()); };
    auto limiting_cycles = [&] {
        return m_flow.find_limiting_negative_cycles(RTM_CFG::RTM_SHOW_LIMIT_PER_CT_DELAY_STEPS,
                                                    RTM_CFG::RTM_SHOW_LIMIT_PER_CT_NUM_CYCLES);
    };

    // 1-3: the base retiming and its record.
    rtm_dbg_print("Fast-Forward: Base retiming");
    // A failed base retiming leaves nothing to compare against, so the run ends before a report is
    // started.
    if (!m_flow.run_retiming_algorithm(RTM_SLACK_VEC(), true, false)) {
        rtm_dbg_print("Fast-Forward: Hit fatal error doing base retiming");
        return false;
    }
    m_report.start_ffc_report(m_fmax_summary);
    // The base record carries an empty gain because no earlier measurement exists. It also moves
    // the relaxation mark, so later records start from here.
    m_report.add_ffc_step(limiting_cycles(), m_interp, RTM_SLACK_VEC(), false, take_relaxations());
    RTM_SLACK_VEC measured = wc();
    RTM_SLACK_VEC targets = measured;
    rtm_dbg_print("Fast-Forward base retiming fmax");
    print_fmax_summary(&fs);
    rtm_report_fmax_summary("Fast Forward (Base)", &fs);

    // 4-12: the passes.
    uint64_t delta = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(RTM_CFG::RTM_FAST_FORWARD_DELTA_IN_HZ)));
    // Allows one back-off per run; the second time the limit is hit ends the passes.
    bool back_off = true;
    int step = 1;
    int32_t i = 0;
    bool result = false;
    bool limit = false;
    const int32_t max_passes = RTM_CFG::RTM_MAX_MOST_OUTER_LOOP_ITERATIONS;
    const int32_t stop_after = RTM_CFG::RTM_STOP_MOST_OUTER_LOOP_AFTER_ITERATION;
    // The stop count is compared for equality and i starts at 0: a value of 0 skips the passes
    // altogether, and a negative one never matches, leaving max_passes as the bound.
    while (!(i == stop_after || i >= max_passes)) {
        ++i;
        rtm_dbg_print("Fast-Forward: Performing retiming %d (global iteration %d)", i, m_flow.m_global_iteration);
        rtm_dbg_print("Fast-Forward: Measured slacks %s", measured.to_string().c_str());
        rtm_dbg_print("Fast-Forward: Target slacks %s", targets.to_string().c_str());
        bool keep_iterating = false, pipeline_registers_added = false;
        ZTL_BOOL_VECTOR fixed;
        // Raises targets in place, so even a pass that gains nothing leaves higher targets for the
        // next one.
        limit = relax_step(targets, delta, keep_iterating, pipeline_registers_added, fixed);
        // The first limit may only mean that the increment was too coarse. Targets fall back to
        // the slacks actually reached and the increment shrinks: 100 with a scale of 4 becomes 25,
        // by integer division. A scale of 0 or less keeps the increment. The pass still counts,
        // since i has already advanced.
        if (limit && back_off) {
            back_off = false;
            const RTM_SLACK_VEC old_targets = targets;
            targets = wc();
            const int32_t scale = RTM_CFG::RTM_FAST_FORWARD_FINE_TUNE_SCALE;
            delta = scale > 0 ? delta / static_cast<uint64_t>(scale) : delta;
            rtm_dbg_print("Fast-Forward: hit limit at %s; backing off to %s, and changing delta to %llu",
                          old_targets.to_string().c_str(), targets.to_string().c_str(),
                          static_cast<unsigned long long>(delta));
            result = false;
            continue;
        }
        // At the limit nothing was relaxed, so another retiming is skipped and control drops to
        // the final record.
        if (!limit) {
            if (RTM_CFG::RTM_FAST_FORWARD_RESET_DYNAMIC_HOLD && fs.dynamic_hold_available())
                fs.constraint_graph()->orphan_all_dynamic_hold_edges();
            if (pipeline_registers_added) {
                RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS,
                               "RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS");
                rtm_dbg_print("Doing rebuild of tdb netlist because Fast-Forward added pipeline registers to fix "
                              "failing timing paths");
                // The retiming below works on the timing netlist, so the registers just added must
                // be converted into it first, or their effect would not be measured.
                rtm_link_do_hipi_conversion(*fs.tdb_netlist_mgr());
                rtm_dbg_print("End rebuild of tdb netlist because Fast-Forward added pipeline registers to fix "
                              "failing timing paths");
            }
            const bool ok = m_flow.run_retiming_algorithm(RTM_SLACK_VEC(), false, keep_iterating);
            rtm_dbg_print("Fast-Forward iter %d retiming fmax", i);
            print_fmax_summary(&fs);
            if (verbose()) {
                const std::string suffix = std::to_string(i);
                rtm_report_fmax_summary("Fast Forward (During)", &fs, suffix.c_str());
            }
            const RTM_SLACK_VEC now = wc();
            const RTM_SLACK_VEC gain = RTM_SLACK_VEC::subtract(now, measured);
            bool gained = false;
            // One domain gaining more than 2 units is enough: a gain of 3 counts, a gain of 2 is
            // treated as none.
            for (uint32_t j = 0; j < gain.size(); ++j)
                gained = gained || gain[j].m_value > 2;
            if (ok && gained) {
                rtm_dbg_print("Fast-Forward retiming succeeded");
                const std::string number = std::to_string(step);
                std::unique_ptr<MSG_POST> message(make_msg_ffc_step_name(number.c_str()));
                // The factory can return null, in which case no message is posted.
                if (message)
                    message->post();
                print_fmax_summary(&fs);
                // Relaxations of earlier passes that gained nothing are still unrecorded, so they
                // are handed over together with those of this pass.
                m_report.add_ffc_step(limiting_cycles(), m_interp, gain, false, take_relaxations());
                // Must run before step is advanced, so that new recommendations are filed under
                // the number of the record just added.
                record_recommendation_step(step);
                measured = now;
                RTM_SLACK_VEC adjusted = now;
                // The increment is in Hz, so each slack is turned into a frequency, raised and
                // turned back. The saturating add keeps a domain without finite Fmax at the
                // all-ones value.
                for (uint32_t j = 0; j < adjusted.size(); ++j)
                    adjusted[j].set_from_fmax_hz(rtm_ffc_add_fmax(now[j].to_fmax_hz(), delta));
                // Taking the maximum keeps targets from dropping: where relax_step already asked
                // for more than the measured value plus the increment, the higher request stands.
                const RTM_SLACK_VEC new_targets = RTM_SLACK_VEC::max(adjusted, targets);
                if (verbose()) {
                    rtm_dbg_print("Measured slacks: %s", measured.to_string().c_str());
                    rtm_dbg_print("Delta %llu", static_cast<unsigned long long>(delta));
                    rtm_dbg_print("Adjusted slacks: %s", adjusted.to_string().c_str());
                    rtm_dbg_print("Old target slacks: %s", targets.to_string().c_str());
                    rtm_dbg_print("New target slacks: %s", new_targets.to_string().c_str());
                }
                targets = new_targets;
                ++step;
            }
            // With passes left the loop goes on whether or not this one gained; without a gain
            // measured stays as it was, so small improvements can add up against it. The last
            // permitted pass falls through.
            if (i < max_passes)
                continue;
        }
        // 12: the final record.
        const RTM_SLACK_VEC gap = RTM_SLACK_VEC::subtract(targets, wc());
        const std::vector<RTM_NEGATIVE_CYCLE> cycles = limiting_cycles();
        if (i >= max_passes)
            m_flow.update_sct_states(true, fixed);
        m_report.add_ffc_step(cycles, m_interp, gap, true, take_relaxations());
        if (limit) {
            result = true;
            break;
        }
    }

    // 13: the report.
    if (fs.m_report) {
        // The report reads the clock transfers and slacks of the run's timing analysis.
        RTM_TIMING_ANALYSIS *ta = fs.timing_analysis();
        // The source must be set before finalize_cts, which reads through it. The lambda holds a
        // plain pointer, so the timing analysis must live as long as the report may call it.
        fs.m_report->set_timing_source({&rtm_link_domain_mgr(*ta), [ta] { return rtm_link_get_wc_slack_vec(*ta); }});
        fs.m_report->finalize_cts();
    }
    std::vector<std::string> why;
    if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS)
        why = report_critical_chain_breaking(limit, i);
    // Recommendations go in before finalize, which writes the report out.
    m_report.set_recommendations(make_recommendations());
    {
        RTM_REPORT_SECTION section(fs.m_report.get(), true);
        m_report.finalize(section.folder_exists() ? section.get_folder() : nullptr, why, result);
    }
    // Running no passes by request, or using up max_passes, counts as a complete analysis. A
    // positive stop count reached earlier, without the limit, leaves the result false.
    if (stop_after == 0 || i >= max_passes)
        result = true;
    return result;
}

// Picks one reason for the stop from the limit flag and the pass count, then appends the collected
// flow warnings in either case.
std::vector<std::string> RTM_FFC::report_critical_chain_breaking(bool limit, int32_t iterations) const
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS, "RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS");
    std::vector<std::string> lines;
    char buf[512];
    if (limit) {
        const RTM_LONG_PATH_INFO *broken = m_flow_state.constraint_graph()->get_broken_long_paths();
        RTM_CHECK_TEXT(broken != nullptr, "m_broken_long_paths");
        const int32_t n = static_cast<int32_t>(broken->count_paths());
        // Separates two ways of reaching the limit: the allowed number of broken paths was used
        // up, or paths could still be broken but no candidate was found.
        if (n >= RTM_CFG::RTM_MAX_BROKEN_TIMING_CONSTRAINTS) {
            std::snprintf(buf, sizeof buf, "Fast-forward artificially broke %d critical chains (limit %d)", n,
                          static_cast<int>(RTM_CFG::RTM_MAX_BROKEN_TIMING_CONSTRAINTS));
            lines.emplace_back(buf);
            lines.emplace_back(
                "You may get additional results by increasing the limit via ini rtm_max_broken_timing_constraints");
        } else {
            lines.emplace_back("Fast-forward stopped artificially pipelining critical paths because it couldn't find "
                               "another path to pipeline");
            lines.emplace_back("This could be because we got stuck on a critical chain that was unbreakable (path "
                               "limit or none-type), or");
            lines.emplace_back("because we got stuck on a failing timing constraint that we don't know how to "
                               "pipeline because of technical");
            lines.emplace_back("limitations (e.g. path is cross-clock transfer, or multiple clock sources drive "
                               "keepers on the path). See");
            lines.emplace_back("the flow warning messages below for more details.");
        }
    } else {
        const int32_t stop_after = RTM_CFG::RTM_STOP_MOST_OUTER_LOOP_AFTER_ITERATION;
        const int32_t max_passes = RTM_CFG::RTM_MAX_MOST_OUTER_LOOP_ITERATIONS;
        // The stop count is tested first, so with both settings at 5 and 5 iterations it is the
        // one named. Negative settings are passed over.
        if (stop_after >= 0 && iterations >= stop_after) {
            std::snprintf(buf, sizeof buf, "Fast-forward stopped artificially breaking critical chains on iteration %d",
                          iterations);
            lines.emplace_back(buf);
            lines.emplace_back("This is because we hit the limit specified by the ini rtm_stop_most_outer_loop_after_iteration");
        } else if (max_passes >= 0 && iterations >= max_passes) {
            std::snprintf(buf, sizeof buf, "Fast-forward stopped artificially breaking critical chains on iteration %d",
                          iterations);
            lines.emplace_back(buf);
            lines.emplace_back("This is because we hit the limit specified by the ini rtm_max_most_outer_loop_iterations");
        } else {
            std::snprintf(buf, sizeof buf,
                          "What? Fast-forward stopped artificially breaking critical chains on iteration %d", iterations);
            lines.emplace_back(buf);
            lines.emplace_back("Apparently this is for no reason at all ... you should complain to the maintainer of the");
            lines.emplace_back("rtm_enable_ff_of_all_timing_constraints flow");
        }
    }
    lines.emplace_back("");
    lines.emplace_back("Flow Warnings:");
    lines.emplace_back("");
    if (m_flow_warnings.empty())
        lines.emplace_back("(no warnings)");
    for (const std::string &w : m_flow_warnings)
        lines.push_back(w);
    return lines;
}

// Works on the list before grouping, because make_recommendations looks identities up before
// grouping as well; the keys on both sides must match.
void RTM_FFC::record_recommendation_step(int step)
{
    RTM_RECOMMENDATION_GENERATOR generator(m_flow_state, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    generator.generate_recommendations(items, m_relaxed_unregistered_atoms);
    // The generator returns recommendations of earlier steps again. emplace leaves an existing key
    // alone, so each keeps the first step that made it.
    for (const RTM_RECOMMENDATION_ITEM &item : items)
        m_recommendation_steps.emplace(rtm_recommendation_identity(item), step);
}

std::vector<RTM_FFC_RECOMMENDATION_SUMMARY> RTM_FFC::make_recommendations() const
{
    RTM_RECOMMENDATION_GENERATOR generator(m_flow_state, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    generator.generate_recommendations(items, m_relaxed_unregistered_atoms);
    // Each recommendation under the step that first made it (one made only by the relaxations of
    // the last pass, which gained nothing, under the last step); grouped per step.
    const int last_step = std::max(0, static_cast<int>(m_report.get_stage_infos().size()) - 2);
    std::map<int, std::vector<RTM_RECOMMENDATION_ITEM>> by_step;
    for (RTM_RECOMMENDATION_ITEM &item : items) {
        const auto found = m_recommendation_steps.find(rtm_recommendation_identity(item));
        by_step[found == m_recommendation_steps.end() ? last_step : found->second].push_back(std::move(item));
    }
    std::vector<RTM_FFC_RECOMMENDATION_SUMMARY> out;
    // The list names each piece of advice once: two register sites of one register (its output
    // and its data input) are two recommendations that read alike.
    std::set<std::tuple<int, std::string, std::vector<std::string>>> listed;
    // The map is walked in ascending step order and the key in listed has no step, so advice that
    // reads alike in steps 1 and 3 is listed once, under step 1.
    for (auto &[step, step_items] : by_step) {
        for (const RTM_RECOMMENDATION_ITEM &item : rtm_group_recommendations(std::move(step_items))) {
            RTM_FFC_RECOMMENDATION_SUMMARY s;
            s.m_type = item.m_type;
            s.m_type_name = item.m_type_string;
            // A broadcast signal is named with its kind: "Restructured High-Fanout Signal <node>".
            const std::string subject = item.m_type == 43 ? item.m_type_string + " " + item.m_subject : item.m_subject;
            s.m_text = rtm_recommendation_text(item.m_type, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE, subject,
                                               item.m_stages);
            // A block that moves registers only by hand says how many moved across it and which way.
            if (item.m_type == 47) {
                std::vector<std::string> lines;
                RTM_RECOMMENDATION(item).get_details(lines, &m_flow_state, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
                // Without detail lines the general text set above stays.
                if (!lines.empty())
                    s.m_text = lines.front();
            }
            s.m_reason = rtm_recommendation_text(item.m_type, RTM_RECOMMENDATION::REASON_MESSAGE, item.m_subject);
            s.m_stages = item.m_stages;
            // Names are never left empty: the subject stands in, which also gives the duplicate
            // check below something to tell entries apart by.
            if (item.m_names.empty())
                s.m_names.push_back(item.m_subject);
            else
                s.m_names = item.m_names;
            s.m_step = step;
            // The key copies the fields, so the summary can still be moved into the result once
            // the insertion has shown it to be new.
            if (listed.emplace(s.m_type, s.m_text, s.m_names).second)
                out.push_back(std::move(s));
        }
    }
    return out;
}
