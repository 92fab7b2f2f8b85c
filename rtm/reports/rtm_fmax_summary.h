// Fmax summaries of the flow's phases. RTM_FMAX_SUMMARY is the per-clock Fmax record of the design
// at one moment (rows {clock name, Fmax text, restricted-Fmax text} in the timing analyser's clock
// order, and a worst-case slack per super clock transfer). print_fmax_summary writes a fresh one
// to the debug log; rtm_report_fmax_summary has the host's timing analyser print its own summary
// between start and end banners at a named phase ("Before BSKEW", "Fast Forward (End)" ...), with
// a copy of the banners in a file when asked. Also the normalisation of time texts for the
// reports. Used by the engine flow, the Tcl commands, Fast Forward analysis and the reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/rtm_slack.h"

class RTM_CORNER_MGR;
class RTM_FLOW_STATE;
struct Tcl_Interp;

struct RTM_FMAX_ROW
{
    std::string m_clock_name;
    std::string m_fmax;
    std::string m_restricted_fmax;
    bool operator==(const RTM_FMAX_ROW &) const = default;
};

class RTM_FMAX_SUMMARY
{
public:
    std::vector<RTM_FMAX_ROW> get_clock_rows() const { return m_rows; }
    RTM_SLACK_VEC get_wc_slack_vec() const { return m_wc_slack_vec; }
    void add_row(RTM_FMAX_ROW row) { m_rows.push_back(std::move(row)); }
    void set_wc_slack_vec(const RTM_SLACK_VEC &v) { m_wc_slack_vec = v; }

private:
    std::vector<RTM_FMAX_ROW> m_rows;
    RTM_SLACK_VEC m_wc_slack_vec;
};

// Fmax text of a clock period in ps: "INF" for 0 and 2147483647, "N/A" for -1 and -2147483647,
// otherwise "%.2f MHz" of 1000000.0 / period.
std::string rtm_fmax_text(int32_t period_ps);
// Appends one row per clock of the timing analyser (its shortest period and restricted period),
// analysed at the corner manager's default corner when one is given.
void rtm_collect_clock_fmax_rows(RTM_FMAX_SUMMARY &summary, RTM_CORNER_MGR *corner_mgr);
// Fills a fresh summary: the clock rows at the flow state's corners and the timing analysis's
// worst-case slack per super clock transfer (empty without a timing analysis). The interpreter is
// accepted for the callers that pass it.
void rtm_get_fmax_summary(RTM_FMAX_SUMMARY &summary, Tcl_Interp *interp, RTM_FLOW_STATE *flow_state);

// Writes "Fmax Summary:" and one "    FMAX: <clock> <fmax> <restricted fmax>" line per clock of a
// fresh summary to the debug log.
void print_fmax_summary(RTM_FLOW_STATE *flow_state);
// With the INI switch "report_fmax_per_phase" on: the host's Fmax summary on the console between
// "++++++ Start Fmax Summary: <phase> <detail> ++++++" and the matching end banner (both also in
// the debug log and the "report_fmax_to_file" file), with a same-clock report_timing per clock
// when "report_wc_per_fmax_summary" is on. The analyser leaves timing-constraint mode meanwhile;
// with a flow state its corner manager's corner is saved and restored around it.
void rtm_report_fmax_summary(const char *phase, RTM_FLOW_STATE *flow_state, const char *detail = nullptr);
// Appends text and a newline to the file named by the INI value "report_fmax_to_file"; nothing
// when it is empty, a debug line when the file cannot be opened.
void rtm_report_fmax_to_file(const std::string &text);
// A legal time text in nanoseconds ("1500ps" -> "1.5 ns"); any other text unchanged.
std::string rtm_normalize_time_string(const std::string &text);
