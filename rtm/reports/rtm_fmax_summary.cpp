// Fmax summaries of flow phases and the report's time texts.
#include "reports/rtm_fmax_summary.h"

#include <cstdio>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/big_time.h"
#include "host/support/gen/gen_fstream.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_domain_mgr.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"

namespace {

// The setting is read on the first call and kept for the life of the process, so a later change
// has no effect. The two settings below work the same way.
bool report_fmax_per_phase()
{
    static const bool s_on = cfg_is_on("report_fmax_per_phase", false);
    return s_on;
}
bool report_wc_per_fmax_summary()
{
    static const bool s_on = cfg_is_on("report_wc_per_fmax_summary", false);
    return s_on;
}
const std::string &report_fmax_to_file_name()
{
    static const std::string s_name = cfg_get_value("report_fmax_to_file");
    return s_name;
}

// Formats twice: the first call only measures, the second writes. size() + 1 lets the terminator
// fall on the string's own closing null. The format must take exactly two strings, and a
// formatting error gives an empty banner.
std::string banner(const char *format, const char *phase, const char *detail)
{
    const int n = std::snprintf(nullptr, 0, format, phase, detail);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, format, phase, detail);
    return out;
}

} // namespace

std::string rtm_fmax_text(int32_t period_ps)
{
    // Zero is caught before the division below. The other special values would otherwise print as
    // meaningless or negative frequencies.
    if (period_ps == 0 || period_ps == 2147483647)
        return "INF";
    if (period_ps == -1 || period_ps == -2147483647)
        return "N/A";
    char buf[64];
    // A period in ps becomes MHz by dividing one million by it: 2500 ps gives "400.00 MHz".
    std::snprintf(buf, sizeof buf, "%.2f MHz", 1000000.0 / period_ps);
    return buf;
}

void rtm_collect_clock_fmax_rows(RTM_FMAX_SUMMARY &summary, RTM_CORNER_MGR *corner_mgr)
{
    std::vector<STA_CLOCK_TMIN_INFO> list;
    if (corner_mgr)
        corner_mgr->push_corner();
    sta_get_clock_tmin_info(list, false, true);
    // The corner is restored as soon as the clock data has been copied into the list; building the
    // rows no longer depends on it.
    if (corner_mgr)
        corner_mgr->pop_corner();
    for (const STA_CLOCK_TMIN_INFO &info : list)
        summary.add_row({get_clock_name(info.clock_id), rtm_fmax_text(info.tmin_ps), rtm_fmax_text(info.restricted_tmin_ps)});
}

void rtm_get_fmax_summary(RTM_FMAX_SUMMARY &summary, Tcl_Interp *, RTM_FLOW_STATE *flow_state)
{
    // Rows are appended by the collector, so a summary used before must be emptied first or its
    // old clocks would appear again.
    summary = RTM_FMAX_SUMMARY();
    rtm_collect_clock_fmax_rows(summary, flow_state ? flow_state->m_corner_mgr.get() : nullptr);
    // The worst-case slack of every super clock transfer, as the timing analysis holds it now.
    if (flow_state != nullptr && flow_state->timing_analysis() != nullptr)
        summary.set_wc_slack_vec(rtm_link_get_wc_slack_vec(*flow_state->timing_analysis()));
}

void print_fmax_summary(RTM_FLOW_STATE *flow_state)
{
    RTM_FMAX_SUMMARY summary;
    rtm_get_fmax_summary(summary, nullptr, flow_state);
    rtm_dbg_print("Fmax Summary:\n");
    for (const RTM_FMAX_ROW &row : summary.get_clock_rows())
        rtm_dbg_print("    FMAX: %s %s %s\n", row.m_clock_name.c_str(), row.m_fmax.c_str(), row.m_restricted_fmax.c_str());
}

void rtm_report_fmax_summary(const char *phase, RTM_FLOW_STATE *flow_state, const char *detail)
{
    GEN_PROFILER profiler("RTM", "rtm_report_fmax_summary");
    // Leaves before the corner is pushed and the timing mode changed, so nothing has to be undone
    // on this path.
    if (!report_fmax_per_phase())
        return;
    RTM_CORNER_MGR *corner_mgr = flow_state ? flow_state->m_corner_mgr.get() : nullptr;
    if (corner_mgr)
        corner_mgr->push_corner();
    sta_set_in_tdc_mode(false);
    // A null detail becomes an empty string, as the banner prints it with %s. The phase has no
    // such fallback and must not be null.
    const char *d = detail ? detail : "";
    const std::string start = banner("++++++ Start Fmax Summary: %s %s ++++++\n", phase, d);
    // The banner is passed as an argument, not as the format, so a percent sign in the phase or
    // detail prints as it stands.
    rtm_dbg_print("%s", start.c_str());
    rtm_report_fmax_to_file(start);
    sta_report_fmax_summary_to_console_only(false);
    if (report_wc_per_fmax_summary())
        tdc_get_accessories()->evaluate_tcl_command(
            "foreach_in_collection clk [get_clocks] { report_timing -detail full_path -setup -npaths 1 "
            "-from_clock $clk -to_clock $clk }");
    const std::string end = banner("++++++ End Fmax Summary: %s %s ++++++\n", phase, d);
    rtm_dbg_print("%s", end.c_str());
    rtm_report_fmax_to_file(end);
    // Undone in reverse order of the setup: timing-constraint mode first, then the corner.
    sta_set_in_tdc_mode(true);
    if (corner_mgr)
        corner_mgr->pop_corner();
}

void rtm_report_fmax_to_file(const std::string &text)
{
    const std::string &name = report_fmax_to_file_name();
    if (name.empty())
        return;
    // Append mode keeps earlier phases, so start and end banners collect in one file over the run.
    // The banners bring their own newline, so each is followed by an empty line.
    tornix_ofstream out(name, std::ios::app);
    if (!out) {
        rtm_dbg_print("open failed: %s\n", name.c_str());
        return;
    }
    out << text << "\n";
}

std::string rtm_normalize_time_string(const std::string &text)
{
    // is_legal returns 0 for a legal text, so any other value means the text cannot be parsed and
    // is handed back as it came.
    if (BIG_TIME::is_legal(text) != 0)
        return text;
    return BIG_TIME(text, true).to_string(9, 0, true);
}
