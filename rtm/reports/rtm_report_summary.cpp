// The critical chain summary of a normal retime: one row per reported clock transfer (limiting
// reason and advice, and slack and relationship when asked), and beside it a path folder with one
// path object per clock transfer carrying the chain's tables and locate text. Optionally the
// chains are written as a Tcl script that re-runs the timing analysis on the retimed netlist for
// every hop of each chain ("retime_cc_report_timing.tcl" in the project output directory, the
// current directory unless the front end sets another). Node names go
// into the script as braced list elements, so that any name (brackets, dollars, quotes,
// backslashes, braces) reaches the command unchanged; the script is written through a temporary
// file and a failed write is reported.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/support/atcl/atcl_text.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "flow/rtm_flow_state.h"
#include "reports/rtm_report.h"

const char *rtm_report_rtl_loop_advice();
const char *rtm_report_path_limit_advice();

namespace {

const char *const k_script_name = "retime_cc_report_timing.tcl";
const char *const k_see_fast_forward = "See the Fast Forward Timing Closure Recommendations report for step-by-step "
                                       "suggestions for RTL changes and estimated performance";

void summary_add_row(RDB_TABLE_OBJECT *table, const std::vector<std::string> &cells)
{
    auto *row = new RDB_TABLE_ROW(cells.size());
    for (const std::string &c : cells)
        row->push_back(new RDB_TABLE_STRING_ELEMENT(c));
    table->add_row(row);
}

std::string ps_text(int32_t ps)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3lf", ps / 1000.0);
    return buf;
}

} // namespace

// The report_timing lines of one chain: one per hop between consecutive names.
std::string rtm_report_timing_lines(const std::vector<std::string> &names)
{
    std::string out;
    for (size_t i = 1; i < names.size(); ++i)
        out += "report_timing -setup -detail full_path -show_routing -append -file ${project}.retime.sta.tao -from {" +
               atcl_list_element(names[i - 1]) + "} -to {" + atcl_list_element(names[i]) + "}\n";
    return out;
}

RDB_TABLE_OBJECT *rtm_build_optimizations_table(const std::string &title, std::vector<std::string> &lines,
                                                const std::string &display_name)
{
    static const std::string k_placeholder = "<SUPERCT_TEXT_TEMPLATE>";
    RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table(title.c_str());
    table->set_flag(32, false);
    summary_add_row(table, {title});
    for (std::string &line : lines) {
        const size_t p = line.find(k_placeholder);
        if (p != std::string::npos && !display_name.empty())
            line.replace(p, k_placeholder.size(), display_name);
        summary_add_row(table, {line});
    }
    if (lines.size() > 10)
        table->set_row_display_setting(0);
    return table;
}

bool RTM_REPORT::write_critical_chain_summary(RDB_FOLDER_OBJECT *folder, std::vector<RTM_CT_CHAIN_REPORT> &transfers)
{
    const bool script = RTM_CFG::RTM_REPORT_GENERATE_REPORT_TIMING_TCL;
    std::string text;
    if (script)
        text = "set project [file rootname [glob *.zpf]]\nproject_open $project\ncreate_timing_netlist -snapshot "
               "retimed\nread_sdc\nupdate_timing_netlist\n";
    const bool early = m_flow_state != nullptr && m_flow_state->is_in_early_rtm();
    const bool slack_columns =
        RTM_CFG::RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT || (early && RTM_CFG::RTM_EARLY_RETIMING_DEBUG);

    RDB_TABLE_OBJECT *summary = rdb_create_rdb_tcl_table(RDB_RTM_LIMIT_TBL);
    auto *paths = new RDB_PATH_FOLDER_OBJECT(RDB_RTM_LIMIT_FOLDER_NAME);
    paths->push_back(summary);
    paths->set_path_summary_table(summary);
    std::vector<std::string> header{RDB_RTM_CLOCK_TRANSFER, RDB_RTM_LIMITING_REASON, RDB_RTM_RECOMMENDATION};
    if (slack_columns) {
        header.emplace_back(RDB_RTM_SLACK);
        header.emplace_back(RDB_RTM_RELATIONSHIP);
    }
    summary_add_row(summary, header);

    for (RTM_CT_CHAIN_REPORT &t : transfers) {
        if (t.m_related_clock_group_table != nullptr) {
            folder->add_object_to_list(t.m_related_clock_group_table);
            t.m_related_clock_group_table = nullptr;
        }
        const bool stopped = t.m_status >= 0 && t.m_status <= 3;
        const std::string name = stopped ? t.m_name + " (" + t.m_status_text + ")" : "Critical Chain Summary for " + t.m_name;
        if (script && !stopped)
            text += "# clk: " + t.m_name + "\n";
        auto *path = new RDB_PATH_OBJECT(name);
        if (t.m_recommendation_count > 0)
            path->set_optimizations_analyzed_table(
                rtm_build_optimizations_table(RDB_RTM_OPTIMIZATIONS_CUMULATIVE_TBL, t.m_recommendation_lines, t.m_name));
        if (t.m_status == -1) {
            path->set_critical_chain_table(t.m_critical_chain_table);
            t.m_critical_chain_table = nullptr;
            path->set_gen_loc_path_str(t.m_gen_loc_path_str);
            path->set_negative_cycle_table(t.m_internal_negative_cycle_table);
            t.m_internal_negative_cycle_table = nullptr;
            if (t.m_recommendations_table != nullptr && t.m_recommendations_table->get_number_of_rows() < 2)
                delete t.m_recommendations_table;
            else
                path->set_recommendations_table(t.m_recommendations_table);
            t.m_recommendations_table = nullptr;
            if (script)
                text += rtm_report_timing_lines(t.m_detail_lines);
        }
        paths->push_back(path);
        const std::string reason = stopped ? t.m_status_text : t.m_limiting_reason;
        std::string recommendation;
        if (reason == "Path Limit")
            recommendation = rtm_report_path_limit_advice();
        else if (reason == "RTL Loop")
            recommendation = rtm_report_rtl_loop_advice();
        else if (stopped && t.m_status <= 2)
            recommendation = RDB_RTM_NONE;
        else
            recommendation = k_see_fast_forward;
        std::vector<std::string> cells{t.m_name, reason, recommendation};
        if (slack_columns) {
            cells.push_back(ps_text(t.m_slack));
            cells.push_back(ps_text(t.m_relationship));
        }
        summary_add_row(summary, cells);
    }
    paths->create_path_id_table();
    folder->add_object_to_list(paths);
    if (!script)
        return true;
    const std::string error =
        gen_write_file((std::filesystem::path(gen_get_project_output_directory()) / k_script_name).string(), text);
    if (!error.empty()) {
        rtm_report_post_write_failure(error);
        return false;
    }
    return true;
}
