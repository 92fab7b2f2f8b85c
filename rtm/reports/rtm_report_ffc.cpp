// The Fast Forward report: step records and their tables. See rtm_report_ffc.h.
#include "reports/rtm_report_ffc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

#include "h/rdb_table_sys.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "host/timing/sta/sta_report.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_corner_mgr.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_domain_mgr.h"
#include "reports/rtm_chain.h"
#include "reports/rtm_report.h"
#include "solver/rtm_nc_analyzer.h"

namespace {

// The one stored result lives in a function-local static, built at the first call and kept until
// the program ends. rtm_ffc_last_result() hands out a reference to this same object, so a caller
// holding that reference sees it change when finalize_tables() refills it or
// rtm_ffc_clear_last_result() empties it.
RTM_FFC_RESULT &last_result()
{
    static RTM_FFC_RESULT s_result;
    return s_result;
}

const char *priority_name(int priority)
{
    // The position in the table is the numeric priority, so entries have to keep their order: 0
    // gives DONT_TOUCH_ACLEAR and 14 gives CRITICAL_TIMING_PATH. A new entry at the end also needs
    // the bound of 15 in the range test below raised, or it would print as unknown.
    static const char *const k_names[] = {"DONT_TOUCH_ACLEAR",
                                          "DONT_TOUCH_USER",
                                          "SYNCHRONIZER_FW_ONLY_PRIO",
                                          "VLAT_LIMIT",
                                          "POWER_UP",
                                          "UNREGISTERED_DSP",
                                          "UNREGISTERED_RAM",
                                          "DONT_TOUCH_BURIED_FAST_FORWARDABLE",
                                          "DONT_TOUCH_NON_SLOT_FAST_FORWARDABLE",
                                          "DONT_TOUCH_BURIED_DUAL_CLOCK_RAM",
                                          "VLAT_RAM_LIMIT",
                                          "RAM_RW_LATENCY_LIMIT",
                                          "SP_BROADCAST_LIMIT",
                                          "SP_CAPACITY_LIMIT",
                                          "CRITICAL_TIMING_PATH"};
    // -1 stands for no priority and is tested before the range check, which would otherwise report
    // it as unknown.
    if (priority == -1)
        return "NONE";
    return priority >= 0 && priority < 15 ? k_names[priority] : "<UNKNOWN PRIO?!?!>";
}

// Picoseconds to nanoseconds with three decimals, so no picosecond is lost: 1234 gives "1.234" and
// -50 gives "-0.050". The longest int32_t value needs 12 characters, well inside the buffer.
std::string ns_text(int32_t ps)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ps / 1000.0);
    return buf;
}

std::string mhz_text(const RTM_FFC_CLOCK_FMAX &c)
{
    // A period of zero or less means that no limit is known for the clock. Both producers of these
    // records in this file store 0 for that case, and the test also keeps such a period out of the
    // frequency calculation.
    if (c.m_period_ps <= 0)
        return "INF";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f MHz", c.fmax_mhz());
    return buf;
}

// The limiting chain of one super clock transfer: its kind and text lines. An empty chain, or a
// run without a report, gives "None" and no lines.
void describe_chain(RTM_FLOW_STATE &fs, const RTM_NEGATIVE_CYCLE &cycle, RTM_SUPERCT_INFO &info)
{
    // The type is set before the test, so an empty cycle still leaves a defined value for the name
    // lookup at the end of the function.
    info.m_nc_type = RTM_CHAIN::NONE_TYPE;
    if (!cycle.empty()) {
        RTM_NC_ANALYZER analyzer(&fs);
        RTM_NC_ENTRY_PATH_LIST paths;
        info.m_nc_type = analyzer.analyze_cycle(cycle, paths);
        // The text lines need the report object, but the chain type does not. A run without a
        // report therefore still gets the type and the limiting reason, and just the detail lines
        // stay empty.
        if (fs.m_report && !paths.empty())
            fs.m_report->get_critical_chain_text_lines(info.m_nc_type, paths, info.m_detail_lines);
    }
    // This is a static call, so it works when fs.m_report is null. It runs for empty cycles too,
    // which is how the limiting reason gets its text in that case.
    RTM_REPORT::get_nc_type_name(info.m_nc_type, info.m_limiting_reason);
}

// The per-clock Fmax of a summary's rows ("%.2f MHz" texts; "INF" and "N/A" as unbounded).
std::vector<RTM_FFC_CLOCK_FMAX> clock_fmax_of_summary(const RTM_FMAX_SUMMARY &summary)
{
    std::vector<RTM_FFC_CLOCK_FMAX> out;
    for (const RTM_FMAX_ROW &row : summary.get_clock_rows()) {
        RTM_FFC_CLOCK_FMAX c;
        c.m_clock_name = row.m_clock_name;
        // The number is read from the front of the text and the unit after it is ignored. "N/A"
        // does not parse and gives 0. "INF" parses as infinity, for which the division below gives
        // 0, and adding 0.5 and truncating leaves 0, so both texts end as the unbounded period.
        const double mhz = std::strtod(row.m_fmax.c_str(), nullptr);
        // MHz to picoseconds, rounded to the nearest whole number by adding 0.5 before the cast:
        // "250.00 MHz" gives 4000, and "333.33 MHz" gives 3000.03, stored as 3000. Because the
        // text has two decimals, the period is close to the analysed one but need not equal it.
        c.m_period_ps = mhz > 0 ? static_cast<int32_t>(1000000.0 / mhz + 0.5) : 0;
        out.push_back(c);
    }
    return out;
}


// One row of one-cell or many-cell texts.
void add_cells(RDB_TABLE_OBJECT *table, const std::vector<std::string> &cells)
{
    auto *row = new RDB_TABLE_ROW(cells.size());
    for (const std::string &c : cells)
        row->push_back(new RDB_TABLE_STRING_ELEMENT(c));
    table->add_row(row);
}

// The short form of a step's recommendation lines: the group heads only (lines that do not start
// with a blank), each cut before what names its clock transfer or its detail in parentheses, or
// right after the block a latency moved across.
std::string fast_forward_cell(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines) {
        // Detail lines are indented under their group head, so a leading blank is what tells them
        // apart. The text that builds the recommendation lines must keep that indentation, or
        // details would show up in the summary cell.
        if (line.empty() || line[0] == ' ')
            continue;
        std::string result = line;
        for (const char *text : {"for Clock Domain", "for Related Clock Group", "for Transfer from", "("}) {
            const size_t p = line.rfind(text);
            // The character before the marker is dropped with it, which removes the blank between
            // the two. A marker at position 0 is left alone, since there would be no head left to
            // show.
            if (p != std::string::npos && p > 0)
                result = line.substr(0, p - 1);
        }
        for (const char *text : {"backward across RAM Block", "forward across RAM Block", "backward across DSP Block",
                                 "forward across DSP Block"}) {
            const size_t p = line.rfind(text);
            // Here the marker itself stays and the text after it goes, so the cell still says
            // which way the latency moved and across what kind of block, but not which block.
            if (p != std::string::npos && p > 0)
                result = line.substr(0, p + std::strlen(text));
        }
        // Heads are joined by line breaks into one cell, with no break before the first. A step
        // without any heads gives an empty cell.
        out += (out.empty() ? "" : "\n") + result;
    }
    return out;
}

// The last path object of a step folder that carries a critical chain table, or null.
const RDB_PATH_OBJECT *last_chain_path(const RDB_FOLDER_OBJECT &folder)
{
    const RDB_PATH_OBJECT *last = nullptr;
    for (size_t i = 0; i < folder.size(); ++i) {
        // The folder holds its summary table as well as path objects, so the cast serves as a
        // filter: objects of another type give null and are passed over.
        const auto *path = dynamic_cast<const RDB_PATH_OBJECT *>(folder.get_object(i));
        // The scan runs on to the end instead of stopping at a match, because the newest row is
        // the one at the back. Paths get a chain table just for some rows, so the last path in the
        // folder may not be the one returned.
        if (path != nullptr && path->get_critical_chain_table() != nullptr)
            last = path;
    }
    return last;
}

// A table named like the given one, holding the text of the first cell of each of its rows.
RDB_TABLE_OBJECT *first_cells_copy(const RDB_TABLE_OBJECT &table)
{
    RDB_TABLE_OBJECT *copy = rdb_create_rdb_tcl_table(table.get_name().c_str());
    for (size_t r = 0; r < table.get_number_of_rows(); ++r)
        add_cells(copy, {table.get_cell_text(r, 0)});
    copy->set_row_display_setting(0);
    return copy;
}

// An "Optimizations Analyzed" table of lines whose placeholder was already replaced.
RDB_TABLE_OBJECT *optimizations_table(const std::string &title, const std::vector<std::string> &lines)
{
    // The builder gets its own copy of the lines, so the list in the step record stays as it is
    // for the other tables made from it. The empty third argument is the display name, which
    // collect_recommendations() has already put into the lines.
    std::vector<std::string> copy = lines;
    return rtm_build_optimizations_table(title, copy, std::string());
}

std::string three_decimals(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3lf", v);
    return buf;
}
} // namespace

const RTM_FFC_RESULT &rtm_ffc_last_result() { return last_result(); }

void rtm_ffc_clear_last_result() { last_result() = RTM_FFC_RESULT(); }

std::string rtm_ffc_relaxation_text(const RTM_FFC_RELAXATION &relaxation)
{
    std::string text = priority_name(relaxation.m_priority);
    // The reasons follow the priority name after a colon. Without reasons the text is the bare
    // name, for example "VLAT_LIMIT", with no trailing separator.
    if (relaxation.m_reasons.any())
        text += ": " + relaxation.m_reasons.get_string();
    return text;
}

std::vector<RTM_FFC_CLOCK_FMAX> rtm_ffc_clock_fmax(RTM_FLOW_STATE *flow_state)
{
    std::vector<RTM_FFC_CLOCK_FMAX> out;
    std::vector<STA_CLOCK_TMIN_INFO> list;
    RTM_CORNER_MGR *corner_mgr = flow_state ? flow_state->m_corner_mgr.get() : nullptr;
    // The corner manager's state is pushed before the timing query and popped right after it, so
    // the query leaves the caller's corner as it was. Keep the two calls paired: an early return
    // between them would leave the pushed corner in place. A null flow state or a missing manager
    // skips both.
    if (corner_mgr)
        corner_mgr->push_corner();
    sta_get_clock_tmin_info(list, false, true);
    if (corner_mgr)
        corner_mgr->pop_corner();
    for (const STA_CLOCK_TMIN_INFO &info : list) {
        RTM_FFC_CLOCK_FMAX c;
        c.m_clock_name = get_clock_name(info.clock_id);
        // The largest int32_t value marks a clock without a minimum period. It is stored as 0, the
        // value mhz_text() prints as "INF"; kept as it is, it would print as a frequency near
        // zero.
        c.m_period_ps = info.tmin_ps == 2147483647 ? 0 : info.tmin_ps;
        out.push_back(c);
    }
    return out;
}

void RTM_FFC_REPORT::start_ffc_report(const RTM_FMAX_SUMMARY &before)
{
    // The base record must be the first one, so the report can be started just once per object.
    // add_ffc_step() relies on this and checks that the list is not empty.
    RTM_CHECK_TEXT(m_ffc_stage_infos.empty(), "m_ffc_stage_infos.empty()");
    // The base goes into both lists so that the same index means the same step in each.
    // finalize_tables() and write_step_tables() pair the cumulative and the difference record by
    // that index alone.
    for (std::vector<RTM_FFC_STAGE_INFO> *records : {&m_ffc_stage_infos, &m_ffc_diff_stage_infos}) {
        RTM_FFC_STAGE_INFO info;
        info.m_is_base = true;
        info.m_fmax_summary = before;
        records->push_back(std::move(info));
    }
}

void RTM_FFC_REPORT::add_ffc_step(const std::vector<RTM_NEGATIVE_CYCLE> &cycles, Tcl_Interp *interp,
                                  const RTM_SLACK_VEC &slacks, bool last, std::vector<RTM_FFC_RELAXATION> relaxations)
{
    GEN_PROFILER profiler("RTM", "rtm_add_ffc_step");
    GEN_STOPWATCH watch;
    RTM_CHECK_TEXT(!m_ffc_stage_infos.empty(), "!m_ffc_stage_infos.empty()");
    // The step is the first one when the base is the sole record so far. The flag has to be worked
    // out before the new record is appended, since the size is 2 after that.
    const bool first = m_ffc_stage_infos.size() == 1 && m_ffc_stage_infos.front().m_is_base;
    RTM_FFC_STAGE_INFO info, diff;
    collect_stage_info(cycles, interp, slacks, first, last, info, diff);
    // The relaxations are kept in the cumulative record alone; the difference record carries none.
    // finalize_tables() reads them from the cumulative list.
    info.m_relaxations = std::move(relaxations);
    m_ffc_stage_infos.push_back(std::move(info));
    m_ffc_diff_stage_infos.push_back(std::move(diff));
    // The time is added to a running total that finalize() also adds to, so the statistic covers
    // the collection of every step plus the writing of the tables.
    s_rtm_stat_values[rtm_stat_report_generation_time] += static_cast<float>(watch.seconds());
}

void RTM_FFC_REPORT::collect_stage_info(const std::vector<RTM_NEGATIVE_CYCLE> &cycles, Tcl_Interp *interp,
                                        const RTM_SLACK_VEC &slacks, bool first, bool last, RTM_FFC_STAGE_INFO &info,
                                        RTM_FFC_STAGE_INFO &diff)
{
    RTM_FLOW_STATE &fs = m_flow_state;
    info.m_is_ffc = true;
    info.m_is_first_ffc_step = first;
    info.m_is_last_ffc_step = last;
    rtm_get_fmax_summary(info.m_fmax_summary, interp, &fs);
    // The slack vector has one entry per super clock transfer, and its size sets how many entries
    // m_supercts gets below. It is stored in the record and also handed to the Fmax summary, so
    // the two agree.
    info.m_wc_slack_vec = rtm_link_get_wc_slack_vec(*fs.timing_analysis());
    info.m_fmax_summary.set_wc_slack_vec(info.m_wc_slack_vec);
    info.m_step_slack_vec = slacks;
    info.m_clock_fmax = rtm_ffc_clock_fmax(&fs);
    const RTM_DOMAIN_MGR &domains = rtm_link_domain_mgr(*fs.timing_analysis());
    // A super clock transfer is named as its table and the retime's report name it: a related
    // clock group by its number, not by the list of its clock transfers.
    std::vector<int32_t> counts;
    std::vector<bool> opens;
    const std::vector<int32_t> groups = rtm_compute_related_clock_groups(domains, counts, opens);
    // The first and the last step are reported in full, so every transfer gets an entry there. The
    // filters below thin out the steps between them, and write_step_tables() can take the number
    // of transfers from the first step.
    const bool intermediate = !first && !last;
    for (uint32_t i = 0; i < info.m_wc_slack_vec.size(); ++i) {
        RTM_CHECK_TEXT(info.m_supercts.size() == i, "stage_info.m_supercts.size() == super_ct_index");
        // An intermediate step reports only the transfers that gained more than 10 ps.
        if (intermediate && i < slacks.size() && slacks[i].m_value <= 10) {
            // A null entry keeps the place of the transfer that was left out. The position in
            // m_supercts is the super clock transfer's index and has to match the slack vector,
            // the cycles and the transfer states, so skipped transfers cannot simply be omitted.
            // Readers must test entries for null.
            info.m_supercts.emplace_back();
            continue;
        }
        auto sct = std::make_unique<RTM_SUPERCT_INFO>();
        sct->m_name = rtm_get_super_ct_display_name(domains, groups, static_cast<int>(i));
        info.m_supercts.push_back(std::move(sct));
    }
    // The difference record: the same step with only the recommendations new at it.
    diff.m_is_ffc = true;
    diff.m_is_first_ffc_step = first;
    diff.m_is_last_ffc_step = last;
    diff.m_fmax_summary = info.m_fmax_summary;
    diff.m_wc_slack_vec = info.m_wc_slack_vec;
    diff.m_step_slack_vec = slacks;
    diff.m_clock_fmax = info.m_clock_fmax;
    for (const std::unique_ptr<RTM_SUPERCT_INFO> &sct : info.m_supercts) {
        // The difference record gets the same pattern of null and filled entries as the cumulative
        // one. collect_recommendations() depends on this, as it dereferences the difference entry
        // wherever the cumulative entry exists.
        diff.m_supercts.emplace_back();
        if (sct) {
            diff.m_supercts.back() = std::make_unique<RTM_SUPERCT_INFO>();
            diff.m_supercts.back()->m_name = sct->m_name;
        }
    }
    // This call has to stand between the two loops: it needs the entries of both records, and it
    // fills the recommendation counts and the key sets that the next loop reads.
    collect_recommendations(info, diff);
    for (uint32_t i = 0; i < info.m_supercts.size(); ++i) {
        // A state of -1 means the transfer was analysed to the end. An index beyond the state list
        // is treated the same way, so such a transfer is kept.
        const int32_t state = i < fs.m_sct_states.size() ? fs.m_sct_states[i] : -1;
        // An intermediate step leaves out a transfer that stopped early and has nothing to
        // recommend (each record by its own recommendations).
        for (RTM_FFC_STAGE_INFO *record : {&info, &diff})
            if (intermediate && record->m_supercts[i] && record->m_supercts[i]->recommendation_count == 0 &&
                state != -1)
                record->m_supercts[i].reset();
        RTM_SUPERCT_INFO *sct = info.m_supercts[i].get();
        if (sct == nullptr)
            continue;
        // A transfer without a cycle in the list gets an empty one, which describe_chain() reports
        // as having no limiting chain.
        const RTM_NEGATIVE_CYCLE cycle = i < cycles.size() ? cycles[i] : RTM_NEGATIVE_CYCLE();
        describe_chain(fs, cycle, *sct);
        // The difference entry can be gone while the cumulative one remains: with three
        // recommendations in total but none new at this step, and an early stop, just the
        // difference entry was reset above. The chain is the same in both records, so the result
        // is copied and not analysed again.
        if (RTM_SUPERCT_INFO *d = diff.m_supercts[i].get()) {
            d->m_nc_type = sct->m_nc_type;
            d->m_limiting_reason = sct->m_limiting_reason;
            d->m_detail_lines = sct->m_detail_lines;
        }
        // Where a transfer was analysed to the end, the limiting chain's tables for the last
        // step's path object; the preserve advice where the transfer's recommendations named a
        // user preserve assignment.
        const bool every_step = RTM_CFG::RTM_REPORT_SHOW_FF_STEP_CRITICAL_CHAIN_DETAILS ||
                                RTM_CFG::RTM_GENERATE_LOCATE_INFO_FOR_ALL_FF_STEPS ||
                                RTM_CFG::RTM_REPORT_SHOW_FF_BASE_CRITICAL_CHAIN_DETAILS;
        if ((every_step || (last && state == -1)) && !cycle.empty() && fs.m_report && fs.m_nc_analyzer) {
            RDB_TABLE_OBJECT *details = nullptr, *recommendations = nullptr, *negative_cycle = nullptr;
            std::string type_name;
            std::vector<std::string> names;
            // The key sets are sized in collect_recommendations(), and just when a fill function
            // is set. The bounds check covers a run without one, where no preserve advice is
            // given.
            const bool preserve = i < m_key_sets.size() && m_key_sets[i].m_user_preserve;
            fs.m_report->report_critical_chain(cycle, false, details, recommendations, type_name,
                                               sct->m_gen_loc_path_str, names, preserve, true);
            rtm_dump_negative_cycle_table(fs.m_report.get(), cycle, negative_cycle);
            // The report hands back raw tables, and the entry takes them over at once; a pointer
            // still null simply leaves the member empty. write_step_tables() later releases those
            // it shows to their path object, and the rest are destroyed with the entry.
            sct->m_critical_chain_table.reset(details);
            sct->m_recommendations_table.reset(recommendations);
            sct->m_internal_negative_cycle_table.reset(negative_cycle);
        }
        // The statistic counts per record: the cumulative record and, where it reports the
        // transfer, the difference record each count the chain once.
        if (fs.m_report)
            for (const RTM_FFC_STAGE_INFO *record : {&info, &diff})
                if (record->m_supercts[i])
                    fs.m_report->count_failing_heuristic_constraints(cycle);
    }
}

void RTM_FFC_REPORT::collect_recommendations(RTM_FFC_STAGE_INFO &info, RTM_FFC_STAGE_INFO &diff)
{
    // Without a fill function there is nothing to classify. The recommendation counts and lines
    // then keep their initial values, and the rest of the step is reported as usual.
    if (!m_fill)
        return;
    RTM_FLOW_STATE &fs = m_flow_state;
    // The step's tree: every recommendation grouped by super clock transfer, type, domains,
    // entities and instances, merged at the leaves.
    RTM_ROOT_CLASSIFICATION_SCHEME root;
    rtm_build_full_classification_chain(root);
    // The fill function puts the step's recommendations into whatever classifier it is given. It
    // can be run more than once per step: here for the full tree, again by the collection of new
    // recommendations, and for the flat list of the file below.
    m_fill(*root.get_classifier());
    // The key sets are a member because they have to outlast the step: they go into each search
    // for new recommendations. The list is just ever grown here, so sets from earlier steps stay
    // in place.
    if (m_key_sets.size() < info.m_supercts.size())
        m_key_sets.resize(info.m_supercts.size());
    for (uint32_t i = 0; i < info.m_supercts.size(); ++i) {
        RTM_SUPERCT_INFO *sct = info.m_supercts[i].get();
        if (sct == nullptr)
            continue;
        // The reference is valid because the difference record was given an entry for every filled
        // entry of the cumulative one, and the removal of entries happens after this function
        // returns.
        RTM_SUPERCT_INFO &new_sct = *diff.m_supercts[i];
        const int32_t status = i < fs.m_sct_states.size() ? fs.m_sct_states[i] : -1;
        rtm_collect_superct_recommendations(&fs, root, static_cast<int32_t>(i), status, *sct);
        rtm_collect_new_superct_recommendations(&fs, root, static_cast<int32_t>(i), m_key_sets[i], m_fill, new_sct);
        // The super clock transfer's display name in place of its placeholder.
        for (std::vector<std::string> *lines : {&sct->m_recommendation_lines, &new_sct.m_recommendation_lines})
            for (std::string &line : *lines)
                for (size_t p; (p = line.find("<SUPERCT_TEXT_TEMPLATE>")) != std::string::npos;)
                    line.replace(p, std::strlen("<SUPERCT_TEXT_TEMPLATE>"), sct->m_name);
    }
    if (RTM_CFG::RTM_DUMP_BART_REPORT) {
        // The register pairs of the pipelining recommendations, for tools that read them.
        RTM_ROOT_CLASSIFICATION_SCHEME flat(new RTM_VECTOR_CLASSIFICATION_SCHEME());
        m_fill(*flat.get_classifier());
        m_recommendation_file = "rtm_recommendations.txt";
        m_recommendation_file_error.clear();
        if (!rtm_write_recommendation_file(m_recommendation_file, &fs, flat, m_recommendation_file_error)) {
            RTM_INTERNAL_WARNING("%s", m_recommendation_file_error.c_str());
            // An empty file name tells the reader of the result that there is no file, while the
            // error text stays for finalize_tables() to copy next to it. A failed write is thus a
            // warning and does not stop the report.
            m_recommendation_file.clear();
        }
    }
}

void RTM_FFC_REPORT::finalize(RDB_FOLDER_OBJECT *folder, const std::vector<std::string> &why_stopped, bool result)
{
    GEN_PROFILER profiler("RTM", "rtm_finalize_ffc_report");
    GEN_STOPWATCH watch;
    finalize_tables(folder, why_stopped, result);
    s_rtm_stat_values[rtm_stat_report_generation_time] += static_cast<float>(watch.seconds());
}

void RTM_FFC_REPORT::finalize_tables(RDB_FOLDER_OBJECT *folder, const std::vector<std::string> &why_stopped,
                                     bool result)
{
    RTM_FFC_RESULT &r = last_result();
    // The stored result is reset before it is filled, so nothing from an earlier run remains. It
    // is completed even when no folder is given. The copies below must be taken before
    // write_step_tables(), which clears the recommendation lines at its end.
    r = RTM_FFC_RESULT();
    r.m_ran = true;
    r.m_result = result;
    r.m_why_stopped = why_stopped;
    r.m_recommendations = m_recommendations;
    r.m_recommendation_file = m_recommendation_file;
    r.m_recommendation_file_error = m_recommendation_file_error;
    int number = 0;
    for (const RTM_FFC_STAGE_INFO &info : m_ffc_stage_infos) {
        if (info.m_is_base) {
            r.m_before = clock_fmax_of_summary(info.m_fmax_summary);
            continue;
        }
        RTM_FFC_STEP_SUMMARY s;
        // The base record is passed over without using up a number, so the first step gets 0,
        // which the step summary below prints as "Base". With records base, A, B, C the numbers
        // are A = 0, B = 1 and C = 2.
        s.m_step = number++;
        s.m_is_last = info.m_is_last_ffc_step;
        for (const RTM_FFC_RELAXATION &x : info.m_relaxations)
            s.m_relaxed.push_back(rtm_ffc_relaxation_text(x));
        s.m_clocks = info.m_clock_fmax;
        // The loop runs over the slack vector and not over the entries, so a transfer left out of
        // an intermediate step still has its slack and relationship in the result, with an empty
        // name and no chain.
        for (uint32_t i = 0; i < info.m_wc_slack_vec.size(); ++i) {
            RTM_FFC_STEP_SUMMARY::SCT sct;
            sct.m_slack_ps = info.m_wc_slack_vec[i].m_value;
            sct.m_relationship_ps = info.m_wc_slack_vec[i].m_divisor;
            if (i < info.m_supercts.size() && info.m_supercts[i]) {
                sct.m_name = info.m_supercts[i]->m_name;
                sct.m_limiting_chain = info.m_supercts[i]->m_limiting_reason;
                sct.m_chain_lines = info.m_supercts[i]->m_detail_lines;
                sct.m_recommendation_count = info.m_supercts[i]->recommendation_count;
                sct.m_recommendation_lines = info.m_supercts[i]->m_recommendation_lines;
                // The distance of this record from the start of its list is its index, which picks
                // the matching record in the difference list. This needs info to be a reference to
                // the list's element and not a copy.
                const RTM_FFC_STAGE_INFO &diff = m_ffc_diff_stage_infos[&info - m_ffc_stage_infos.data()];
                if (i < diff.m_supercts.size() && diff.m_supercts[i])
                    sct.m_new_recommendation_lines = diff.m_supercts[i]->m_recommendation_lines;
            }
            s.m_super_cts.push_back(std::move(sct));
        }
        r.m_steps.push_back(std::move(s));
    }
    // Without the explanation of the pipelining flow, the answer is where every clock transfer
    // stopped: the kind of its limiting critical chain and the chain itself.
    if (r.m_why_stopped.empty() && !r.m_steps.empty()) {
        for (const RTM_FFC_STEP_SUMMARY::SCT &sct : r.m_steps.back().m_super_cts) {
            r.m_why_stopped.push_back(sct.m_name + ": limited by " +
                                      (sct.m_limiting_chain.empty() ? std::string("None") : sct.m_limiting_chain));
            for (const std::string &line : sct.m_chain_lines)
                r.m_why_stopped.push_back("  " + line);
        }
    }
    // The clock Fmax and slack tables: kept in the result as text, and the first tables of the
    // folder.
    RDB_TABLE_OBJECT *fmax_table = nullptr, *slack_table = nullptr;
    make_fmax_tables(fmax_table, slack_table);
    // A null table gives no rows, so the result simply stays empty when make_fmax_tables() had
    // nothing to build.
    auto rows_of = [](const RDB_TABLE_OBJECT *t) {
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 0; t != nullptr && i < t->get_number_of_rows(); ++i) {
            rows.emplace_back();
            for (size_t k = 0; k < t->get_row(i)->size(); ++k)
                rows.back().push_back(t->get_cell_text(i, k));
        }
        return rows;
    };
    r.m_fmax_table = rows_of(fmax_table);
    r.m_slack_table = rows_of(slack_table);
    if (fmax_table != nullptr) {
        std::string notes = fmax_table->get_footer();
        // The footer is split at line breaks: "a\nb" gives the notes "a" and "b". A trailing break
        // adds no empty note, because the loop ends once nothing is left after it.
        for (size_t p = 0; !notes.empty();) {
            p = notes.find('\n');
            r.m_fmax_table_notes.push_back(notes.substr(0, p));
            notes = p == std::string::npos ? std::string() : notes.substr(p + 1);
        }
    }
    // Until now the two tables belong to this function. Without a folder to take them they are
    // deleted here; deleting null is harmless in C++.
    if (folder == nullptr) {
        delete fmax_table;
        delete slack_table;
        return;
    }
    // Testing one pointer is enough, since make_fmax_tables() sets both tables or neither.
    if (fmax_table != nullptr) {
        folder->add_object_to_list(fmax_table);
        folder->add_object_to_list(slack_table);
    }

    // Step summary: one row per step and clock.
    RDB_TABLE_OBJECT *steps = rdb_create_rdb_tcl_table("Fast Forward Step Summary");
    rdb_table_add_row(steps, "Step", "Relaxed", "Clock", "Fmax", RDB_ROW_END);
    for (const RTM_FFC_STEP_SUMMARY &s : r.m_steps) {
        std::string step = s.m_step == 0 ? std::string("Base") : "#" + std::to_string(s.m_step);
        if (s.m_is_last)
            step += " (final)";
        std::string relaxed;
        for (const std::string &x : s.m_relaxed)
            relaxed += (relaxed.empty() ? "" : "; ") + x;
        if (relaxed.empty())
            relaxed = "-";
        for (const RTM_FFC_CLOCK_FMAX &c : s.m_clocks)
            rdb_table_add_row(steps, step, relaxed, c.m_clock_name, mhz_text(c), RDB_ROW_END);
    }
    folder->add_object_to_list(steps);

    // Limiting chains of the last step.
    if (!r.m_steps.empty()) {
        RDB_TABLE_OBJECT *chains = rdb_create_rdb_tcl_table("Fast Forward Limiting Critical Chains");
        rdb_table_add_row(chains, "Clock Transfer", "Slack (ns)", "Relationship (ns)", "Limiting Reason", RDB_ROW_END);
        for (const RTM_FFC_STEP_SUMMARY::SCT &sct : r.m_steps.back().m_super_cts)
            rdb_table_add_row(chains, sct.m_name, ns_text(sct.m_slack_ps), ns_text(sct.m_relationship_ps),
                              sct.m_limiting_chain.empty() ? std::string("None") : sct.m_limiting_chain, RDB_ROW_END);
        folder->add_object_to_list(chains);
    }

    if (!r.m_recommendations.empty()) {
        RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table("Fast Forward Recommendations");
        rdb_table_add_row(table, "Step", "Type", "Recommendation", "Registers", RDB_ROW_END);
        for (const RTM_FFC_RECOMMENDATION_SUMMARY &rec : r.m_recommendations) {
            std::string names;
            for (const std::string &n : rec.m_names)
                names += (names.empty() ? "" : "\n") + n;
            rdb_table_add_row(table, "#" + std::to_string(rec.m_step), rec.m_type_name, rec.m_text, names,
                              RDB_ROW_END);
        }
        folder->add_object_to_list(table);
    }

    if (!why_stopped.empty()) {
        // One row per line; the first line is the table's header.
        RDB_TABLE_OBJECT *why = rdb_create_rdb_tcl_table("Why did Fast-Forward stop?");
        for (const std::string &line : why_stopped)
            rdb_table_add_row(why, line, RDB_ROW_END);
        folder->add_object_to_list(why);
    }

    // This comes last because it uses up the step records: it moves chain tables out of them and
    // clears their lines, which the result above has already copied.
    write_step_tables(folder);
}

void RTM_FFC_REPORT::write_step_tables(RDB_FOLDER_OBJECT *folder)
{
    RTM_FLOW_STATE &fs = m_flow_state;
    // With fewer than two records there is just the base and no step, and the access to record 1
    // below would be out of range.
    if (fs.timing_analysis() == nullptr || m_ffc_stage_infos.size() < 2)
        return;
    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*fs.timing_analysis());
    const uint32_t num_scts = static_cast<uint32_t>(m_ffc_stage_infos[1].m_supercts.size());
    // A table per related clock group and per clock transfer alone in its super clock transfer,
    // opened by its first clock transfer; worst super clock transfer of the base retiming first,
    // or by clock names on request.
    std::vector<int32_t> counts;
    std::vector<bool> opens;
    const std::vector<int32_t> groups = rtm_compute_related_clock_groups(dm, counts, opens);
    const bool step_details = RTM_CFG::RTM_REPORT_SHOW_FF_STEP_CRITICAL_CHAIN_DETAILS;
    // Whether the compile's retime stage has its folder (the section's end writes the stage report).
    const bool retime_stage_exists = RTM_REPORT_SECTION(fs.m_report.get(), false).folder_exists();
    for (int opener : rtm_get_ct_report_order(dm, m_ffc_stage_infos[1].m_wc_slack_vec)) {
        const int s = dm.get_super_ct(opener);
        // Several clock transfers can share one super clock transfer. Just the one flagged as the
        // opener writes the table, which keeps a group from appearing once per member. A clock
        // transfer without a super clock transfer, or with one beyond the first step's entries,
        // has no table.
        if (!opens[static_cast<size_t>(opener)] || s < 0 || static_cast<uint32_t>(s) >= num_scts)
            continue;
        std::vector<int> members;
        for (int ct = 0; ct < dm.get_num_ct(); ++ct)
            if (dm.get_super_ct(ct) == s)
                members.push_back(ct);
        const std::string name = rtm_get_transfer_or_group_name(dm, groups, opener);
        const std::string suffix = " for " + name;
        auto *paths = new RDB_PATH_FOLDER_OBJECT(RDB_RTM_FFC_FOLDER_NAME + suffix);
        RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table((RDB_RTM_FFC_SUMMARY_TBL + suffix).c_str());
        paths->push_back(table);
        paths->set_path_summary_table(table);
        // The clocks of the group's clock domains.
        std::vector<std::string> clocks;
        for (int ct : members) {
            const std::pair<int32_t, int32_t> p = dm.get_domain_pair(ct);
            // A pair with the same domain on both sides is a transfer within one clock, and just
            // those clocks get an Fmax column. A group made up of transfers between different
            // clocks therefore has no such column at all.
            if (p.first == p.second && p.first >= 0)
                clocks.push_back(get_clock_name(p.first));
        }
        std::vector<std::string> header{RDB_RTM_STEP_COL, RDB_RTM_FAST_FORWARD_COL};
        // A lone transfer needs no clock name in its column title, as the table's own title names
        // it. In a group the name tells the columns apart.
        for (const std::string &c : clocks)
            header.push_back(members.size() < 2 ? std::string("Estimated Fmax") : c + " Fmax");
        header.emplace_back(RDB_RTM_SLACK);
        header.emplace_back(RDB_RTM_RELATIONSHIP);
        if (step_details)
            header.emplace_back(RDB_RTM_LIMITING_REASON);
        add_cells(table, header);
        const int32_t state = static_cast<uint32_t>(s) < fs.m_sct_states.size() ? fs.m_sct_states[static_cast<uint32_t>(s)] : -1;
        // Tells whether row 0 was a true base row. It decides below which row counts as the first
        // Fast Forward row, and so which one shows its full list of recommendations.
        bool base_row_written = false;
        // The loop starts at 1 because record 0 is the state before the first step and has no
        // entries for the transfers.
        for (size_t i = 1; i < m_ffc_stage_infos.size(); ++i) {
            const RTM_FFC_STAGE_INFO &c = m_ffc_stage_infos[i];
            const RTM_FFC_STAGE_INFO &d = m_ffc_diff_stage_infos[i];
            const RTM_SUPERCT_INFO *cs =
                static_cast<uint32_t>(s) < c.m_supercts.size() ? c.m_supercts[static_cast<uint32_t>(s)].get() : nullptr;
            const RTM_SUPERCT_INFO *ds =
                static_cast<uint32_t>(s) < d.m_supercts.size() ? d.m_supercts[static_cast<uint32_t>(s)].get() : nullptr;
            // A step is shown when both records still hold the transfer. If the transfer stopped
            // early and the step brought nothing new, the difference entry was removed, and the
            // step gets no row here.
            if (cs == nullptr || ds == nullptr)
                continue;
            // Rows are numbered by what was written, not by step index: the header is taken off,
            // so the first written step is row 0. If the transfer was left out of step record 2,
            // record 3 becomes row 1 and the numbers in the titles stay without gaps.
            const int row = static_cast<int>(table->get_number_of_rows()) - 1;
            // The first row is a base just when the step made no recommendations. If retiming
            // already needed some, row 0 is treated as a Fast Forward step.
            const bool base_row = row == 0 && cs->recommendation_count == 0;
            const bool last_row = c.m_is_last_ffc_step;
            auto fmax_of = [&](const std::string &clock) -> std::string {
                for (const RTM_FMAX_ROW &r : c.m_fmax_summary.get_clock_rows())
                    if (r.m_clock_name == clock)
                        return r.m_fmax;
                return RDB_NONE;
            };
            const std::string first_fmax = clocks.empty() ? std::string(RDB_NONE) : fmax_of(clocks.front());
            std::string title, step_cell, ff_cell, note;
            const char *state_text = RTM_REPORT::sct_state_text(state);
            char buf[512];
            if (base_row) {
                base_row_written = true;
                title = RDB_RTM_CRITICAL_CHAIN_BASE;
                step_cell = RDB_RTM_STEP_BASE;
                ff_cell = RDB_RTM_NONE;
            } else if (last_row) {
                // The states 0 to 3 have a text of their own that says how the transfer ended. For
                // other states, -1 among them, the title names the Fast Forward limit, and the
                // cell gives the limiting reason instead.
                title = state >= 0 && state <= 3 ? state_text : RDB_RTM_CRITICAL_CHAIN_AT_FAST_FORWARD_LIMIT;
                step_cell = RDB_RTM_STEP_FAST_FORWARD_LIMIT;
                if (!step_details)
                    ff_cell = state >= 0 && state <= 3
                                  ? std::string(state_text)
                                  : std::string(RDB_RTM_PERFORMANCE_LIMIT) + " " + cs->m_limiting_reason;
            } else {
                if (step_details)
                    std::snprintf(buf, sizeof buf, "Critical Chain and Recommendations to Achieve Fast Forward Step %d (%s)",
                                  row, first_fmax.c_str());
                else
                    std::snprintf(buf, sizeof buf, "%s %d (%s)", RDB_RTM_OPTIMIZATIONS_ANALYZED_INTERMEDIATE, row,
                                  first_fmax.c_str());
                title = buf;
                // The stronger kind of change wins: a step with both optimization and pipelining
                // is labelled as optimization, and retiming is what remains when neither flag is
                // set.
                const char *kind = cs->m_has_optimization ? RDB_RTM_VEXEL_OPTIMIZATION
                                   : cs->m_has_pipelining ? RDB_RTM_VEXEL_PIPELINING
                                                          : RDB_RTM_VEXEL_RETIMING;
                std::snprintf(buf, sizeof buf, "%s%d (%s)", RDB_RTM_STEP_INTERMEDIATE, row, kind);
                step_cell = buf;
                // Optimizations the user's emulation setting stands for are named as such.
                if (row == 0 && fs.m_zsf != nullptr && fs.m_zsf->get_emulate_all())
                    note = "Note: Reported Fast Forward optimizations are the result of setting " +
                           acf_variable_type_to_string(ACF_FAST_FORWARD_EMULATE_ALL) + ".";
            }
            // A later row follows an earlier row that was not the base.
            const bool later = base_row_written ? row > 1 : row > 0;
            if (!base_row && !last_row)
                ff_cell = fast_forward_cell(later ? ds->m_recommendation_lines : cs->m_recommendation_lines);
            auto *path = new RDB_PATH_OBJECT(title);
            // The last row of a transfer analysed to the end carries its limiting chain; every row
            // does with the step details on.
            RTM_SUPERCT_INFO *chain = m_ffc_stage_infos[i].m_supercts[static_cast<uint32_t>(s)].get();
            const bool limit_chain = last_row && state == -1;
            if (limit_chain || step_details) {
                // Ownership passes from the step record to the path object here, and the record is
                // left with null. A second pass over the same records would find no chain to show.
                path->set_critical_chain_table(chain->m_critical_chain_table.release());
                path->set_negative_cycle_table(chain->m_internal_negative_cycle_table.release());
            }
            if (limit_chain || RTM_CFG::RTM_GENERATE_LOCATE_INFO_FOR_ALL_FF_STEPS)
                path->set_gen_loc_path_str(chain->m_gen_loc_path_str);
            const bool base_details = base_row && RTM_CFG::RTM_REPORT_SHOW_FF_BASE_CRITICAL_CHAIN_DETAILS;
            // A table with a single row holds nothing but its header, so it is not shown.
            if ((limit_chain || step_details || base_details) && chain->m_recommendations_table &&
                chain->m_recommendations_table->get_number_of_rows() > 1)
                path->set_recommendations_table(chain->m_recommendations_table.release());
            // A table that was not handed over is destroyed here. After a release the pointer is
            // already null and this does nothing.
            chain->m_recommendations_table.reset();
            const bool hand_out = !(RTM_CFG::RTM_REPORT_SHOW_FF_RECOMMENDATIONS_IN_LAST_STEP_ONLY && !last_row);
            // A first row without recommendations is the plain base and has no optimizations to
            // list. With the setting for the last step, rows before the last one get no list
            // either.
            if ((row > 0 || cs->recommendation_count > 0) && hand_out) {
                const bool diff_only =
                    !base_row && !last_row && later && RTM_CFG::RTM_REPORT_SHOW_FF_RECOMMENDATIONS_DIFF_ONLY;
                if (!diff_only) {
                    // The last row repeats the chain of the step before it, when one carries a
                    // chain: the first cell of each of its rows.
                    const RDB_PATH_OBJECT *previous = last_row ? last_chain_path(*paths) : nullptr;
                    // The last row normally has no new steps to explain, so it repeats the earlier
                    // chain as text. When no earlier path carries a chain, it falls back to the
                    // cumulative recommendation lines.
                    RDB_TABLE_OBJECT *cumulative =
                        previous != nullptr
                            ? first_cells_copy(*previous->get_critical_chain_table())
                            : optimizations_table(RDB_RTM_OPTIMIZATIONS_CUMULATIVE_TBL, cs->m_recommendation_lines);
                    if (!note.empty())
                        RTM_REPORT::append_footer_line(cumulative, note);
                    path->set_optimizations_analyzed_table(cumulative);
                }
                if (!base_row && !last_row && later)
                    path->set_optimizations_analyzed_table(optimizations_table(
                        std::string(RDB_RTM_OPTIMIZATIONS_DIFF_TBL) + std::to_string(i - 1) + ")",
                        ds->m_recommendation_lines));
            }
            if (base_row && !base_details) {
                RDB_TABLE_OBJECT *note = rdb_create_rdb_tcl_table(RDB_RTM_CRITICAL_CHAIN_BASE);
                add_cells(note, {RDB_RTM_CRITICAL_CHAIN_BASE});
                // A link to the retime stage's chains when the compile has that stage's folder.
                if (retime_stage_exists) {
                    auto *link = new RDB_TABLE_ROW(1);
                    link->push_back(RTM_REPORT::make_report_section_link(
                        std::string("See '") + RDB_RTM_LIMIT_FOLDER_NAME + "' results in Fitter Retime Stage folder",
                        RDB_RTM_LIMIT_FOLDER_NAME));
                    note->add_row(link);
                } else {
                    add_cells(note, {std::string("Run Fitter Retime Stage and see '") + RDB_RTM_LIMIT_FOLDER_NAME +
                                     "' results in Fitter Retime Stage folder"});
                }
                path->set_recommendations_table(note);
            }
            paths->push_back(path);
            std::vector<std::string> cells{step_cell, ff_cell};
            for (const std::string &clock : clocks)
                cells.push_back(last_row ? std::string(RDB_NONE) : fmax_of(clock));
            const bool has_slack = static_cast<uint32_t>(s) < c.m_wc_slack_vec.size();
            const RTM_SLACK slack = has_slack ? c.m_wc_slack_vec[static_cast<uint32_t>(s)] : RTM_SLACK();
            cells.push_back(last_row || !has_slack ? std::string(RDB_NONE) : three_decimals(slack.m_value / 1000.0));
            cells.push_back(last_row || !has_slack ? std::string(RDB_NONE) : three_decimals(slack.m_divisor / 1000.0));
            if (step_details)
                cells.push_back(cs->m_limiting_reason);
            // Colours: a met state and a slack at or above the cap in green, a transfer's folder
            // in red while one of its rows is below the cap (the absolute slack target when the
            // flow aims at one, else 0).
            const int32_t cap = m_flow_state.m_use_abs_slack_target ? m_flow_state.m_abs_slack_target : 0;
            auto *cells_row = new RDB_TABLE_ROW(cells.size());
            for (size_t k = 0; k < cells.size(); ++k) {
                auto *cell = new RDB_TABLE_STRING_ELEMENT(cells[k]);
                // Counted from the end because the number of clock columns varies. With one clock
                // and no details the header has 5 columns and the slack is at 5 - 2 = 3; the
                // limiting reason makes it 6 columns, and 6 - 3 gives 3 again.
                const size_t slack_column = header.size() - (step_details ? 3 : 2);
                if ((k == 1 && last_row && state == 0) || (k == slack_column && has_slack && slack.m_value >= cap))
                    cell->set_fg_color(RDB_COLOR_GREEN);
                cells_row->push_back(cell);
            }
            table->add_row(cells_row);
            if (has_slack && slack.m_value < cap)
                paths->set_color(RDB_COLOR_RED);
            table->set_uniform_row_heights(false);
        }
        // Fewer than two rows means that the header is all there is, because no step reported this
        // transfer. The folder is dropped before it reaches the report.
        if (table->get_number_of_rows() < 2) {
            delete paths;
            continue;
        }
        // A related clock group is introduced by the table of its clock transfers.
        if (RDB_TABLE_OBJECT *group = rtm_new_related_clock_group_table(dm, groups, opener))
            folder->add_object_to_list(group);
        // Made once all paths have been added, and after the group's own table went into the
        // report folder, so that table stands in front of the folder it introduces.
        paths->create_path_id_table();
        folder->add_object_to_list(paths);
    }
    // The lines are in the tables now.
    for (std::vector<RTM_FFC_STAGE_INFO> *records : {&m_ffc_stage_infos, &m_ffc_diff_stage_infos})
        for (RTM_FFC_STAGE_INFO &record : *records)
            for (std::unique_ptr<RTM_SUPERCT_INFO> &sct : record.m_supercts)
                if (sct)
                    sct->m_recommendation_lines.clear();
}

RTM_FMAX_LOOKUP RTM_FFC_REPORT::compute_fmax_lookup() const
{
    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*m_flow_state.timing_analysis());
    size_t size = static_cast<size_t>(dm.get_num_ct());
    for (const RTM_FFC_STAGE_INFO &info : m_ffc_stage_infos)
        size = std::max(size, info.m_supercts.size());
    // One row per super clock transfer, holding indexes into the step records for five Fmax
    // columns. Column 0 is record 0, the state before the first step; -1 in the others means that
    // no step qualified.
    RTM_FMAX_LOOKUP lookup(size, {0, -1, -1, -1, -1});
    for (size_t i = 1; i < m_ffc_stage_infos.size(); ++i) {
        const RTM_FFC_STAGE_INFO &c = m_ffc_stage_infos[i];
        for (size_t s = 0; s < c.m_supercts.size(); ++s) {
            const RTM_SUPERCT_INFO *cs = c.m_supercts[s].get();
            // The last step counts just when it has no recommendations, since otherwise its row
            // describes the limit and not a reachable step. Transfers left out of a step do not
            // change their row.
            if (cs == nullptr || (cs->recommendation_count != 0 && c.m_is_last_ffc_step))
                continue;
            const int32_t step = static_cast<int32_t>(i);
            // Steps are visited in order and later ones overwrite, so each column keeps the last
            // step that fits. Say record 1 has no recommendations, record 2 needs retiming alone,
            // record 3 adds pipelining, and record 4 is the last and has recommendations: the row
            // ends as {0, 1, 2, 3, 3}.
            if (cs->recommendation_count == 0)
                lookup[s][1] = step;
            if (!cs->m_has_pipelining && !cs->m_has_optimization)
                lookup[s][2] = step;
            if (!cs->m_has_optimization)
                lookup[s][3] = step;
            lookup[s][4] = step;
        }
    }
    return lookup;
}

void RTM_FFC_REPORT::make_fmax_tables(RDB_TABLE_OBJECT *&fmax, RDB_TABLE_OBJECT *&slack) const
{
    // Both outputs are cleared first, so the early return leaves null and not an undefined
    // pointer. Otherwise both tables are created, and the caller has to add them to a folder or
    // delete them.
    fmax = slack = nullptr;
    if (m_flow_state.timing_analysis() == nullptr || m_ffc_stage_infos.empty())
        return;
    const RTM_DOMAIN_MGR &dm = rtm_link_domain_mgr(*m_flow_state.timing_analysis());
    const RTM_FMAX_LOOKUP lookup = compute_fmax_lookup();
    std::vector<const RTM_FMAX_SUMMARY *> stages;
    // The list holds pointers into the step records, in record order, so that the indexes in the
    // lookup select the right summary. They stay valid as long as no step is added while the
    // tables are filled.
    for (const RTM_FFC_STAGE_INFO &info : m_ffc_stage_infos)
        stages.push_back(&info.m_fmax_summary);
    fmax = rtm_new_fmax_table();
    slack = rtm_new_slack_table();
    // The fill functions return what the notes are made from, so the table is filled before its
    // notes are added. The 5 matches the five entries that compute_fmax_lookup() gives each row.
    rtm_add_fmax_table_notes(rtm_fill_fmax_table(fmax, dm, stages, 5, &lookup), fmax, true, false);
    rtm_add_fmax_table_notes(rtm_fill_slack_table(slack, dm, stages, 5, &lookup), slack, true, false);
}
