// The report page of a run (see the header).
#include "tools/vexel/vexel_html_run.h"

#include <ostream>

#include "host/flow/compile/compile_flow.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_fit_retiming_aware.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"

// Builds the data of a run's report page and writes it when the options name a file. A compile's
// page is returned to the caller, who can still add to it, for instance the prediction, before it
// goes to vexel_html_write_page; the fit's page is built and written in one call. Both builders
// turn each clock of their source into one row with a before and an after set, and the labels say
// what the two sets mean for that command. The prediction is matched to rows by clock name, so it
// has to be added after the clocks are in the page.
VEXEL_HTML_PAGE vexel_html_compile_page(const std::string &command, const VEXEL_OPTIONS &opts, const std::string &design,
                                        const std::string &path, const std::string &sdc, const COMPILE_RESULT &result)
{
    VEXEL_HTML_PAGE page;
    page.command = command;
    page.design = design;
    page.file = path;
    page.sdc = opts.clocks.empty() ? sdc : vexel_sdc_shown(opts, sdc);
    page.delays = vexel_delays_text(opts.delays);
    page.before_label = "before retiming";
    page.after_label = command == "fast-forward" ? "after the last step" : "after retiming";
    for (size_t i = 0; i < result.before.size(); ++i) {
        const COMPILE_CLOCK_TIMING &b = result.before[i];
        // Null when the result has no after timing for this clock. The row is still kept, with its
        // after optionals unset and its after slacks empty, so absent figures differ from a real
        // 0.
        const COMPILE_CLOCK_TIMING *a = vexel_clock_after(result, b);
        VEXEL_HTML_CLOCK c;
        c.name = b.name;
        c.period_ps = b.period_ps;
        c.fmax_before_mhz = b.fmax_mhz;
        c.setup_before_ps = b.setup_slack_ps;
        c.hold_before_ps = b.hold_slack_ps;
        c.setup_before_from = b.setup_slack_from;
        c.registers_before = b.registers;
        c.slacks_before = b.endpoint_setup_slacks_ps;
        if (a) {
            c.fmax_after_mhz = a->fmax_mhz;
            c.setup_after_ps = a->setup_slack_ps;
            c.hold_after_ps = a->hold_slack_ps;
            c.setup_after_from = a->setup_slack_from;
            // Taken from registers_written, while the before count comes from registers.
            c.registers_after = a->registers_written;
            c.slacks_after = a->endpoint_setup_slacks_ps;
        }
        // Rows follow the order of result.before; a clock present only in the after timing gets no
        // row.
        page.clocks.push_back(std::move(c));
    }
    page.iteration_lines = result.iteration_lines;
    page.floorplan = result.floorplan;
    return page;
}

void vexel_html_add_prediction(VEXEL_HTML_PAGE &page, const VEXEL_RETIMING_AWARE_RESULT &ra)
{
    // A predicted clock without a row of the same name is dropped, and a row without a prediction
    // keeps predicted_setup_ps unset.
    for (const VEXEL_PREDICTED_CLOCK &p : ra.clocks)
        for (VEXEL_HTML_CLOCK &c : page.clocks)
            if (c.name == p.name)
                c.predicted_setup_ps = p.predicted_setup_slack_ps;
}

bool vexel_html_write_page(const VEXEL_OPTIONS &opts, const VEXEL_HTML_PAGE &page, std::ostream &err)
{
    // No page asked for counts as success, so callers need not test the option first.
    if (opts.html.empty())
        return true;
    std::string error;
    if (!vexel_html_write(vexel_run_output(opts.html), page, error)) {
        vexel_error(err, error);
        return false;
    }
    return true;
}

bool vexel_write_fit_page(const VEXEL_OPTIONS &opts, const std::string &path, const std::string &design,
                          const VEXEL_RETIMING_AWARE_RESULT &ra, const CDB_ATOM_NETLIST &netlist, std::ostream &err)
{
    VEXEL_HTML_PAGE page;
    page.command = "fit --retiming-aware";
    page.design = design;
    page.file = path;
    page.sdc = opts.clocks.empty() ? vexel_sdc_path(opts, path) : vexel_sdc_shown(opts, "");
    page.delays = vexel_delays_text(opts.delays);
    page.before_label = "fitted";
    page.after_label = "with the predicted skews";
    // With a usable prediction and 12 critical nets this reads "prediction usable, 12 critical
    // nets weighted".
    page.outcome = std::string("prediction ") + (ra.prediction_usable ? "usable" : "not usable") + ", " +
                   std::to_string(ra.critical_nets) + " critical nets weighted";
    page.notes.push_back("The second set of figures is the host's analysis of the fit with the clock skews of the "
                         "engine's prediction, as a retime would move the registers; the predicted setup slack is "
                         "the prediction's own.");
    // Here "before" is the fit as it stands and "after" the same fit with skewed clocks. The after
    // hold slack and both register counts stay unset.
    for (const VEXEL_PREDICTED_CLOCK &p : ra.clocks) {
        VEXEL_HTML_CLOCK c;
        c.name = p.name;
        c.period_ps = p.period_ps;
        c.fmax_before_mhz = p.fmax_mhz;
        c.fmax_after_mhz = p.skewed_fmax_mhz;
        c.setup_before_ps = p.setup_slack_ps;
        c.setup_after_ps = p.skewed_setup_slack_ps;
        c.hold_before_ps = p.hold_slack_ps;
        // Kept apart from skewed_setup_slack_ps: that one is the host's analysis under the skews,
        // this one the engine's own figure.
        c.predicted_setup_ps = p.predicted_setup_slack_ps;
        c.slacks_before = p.endpoint_slacks_ps;
        c.slacks_after = p.skewed_endpoint_slacks_ps;
        page.clocks.push_back(std::move(c));
    }
    page.floorplan = compile_collect_floorplan(netlist);
    // The reports the process holds (the fit writes no report files); the page is written while
    // they live.
    for (const auto &[name, type] : RDB_REPORT::list_reports())
        if (const RDB_REPORT *report = RDB_REPORT::get_report(name, type); report && report->get_main_folder())
            page.reports.push_back({name + " (" + rdb_report_type_to_string(type) + ")",
                                    std::shared_ptr<RDB_FOLDER_OBJECT>(std::shared_ptr<void>(), report->get_main_folder())});
    // The report folders are held by shared_ptrs that alias an empty owner: they point at the
    // folder but count no references and delete nothing, so a copy of the page does not keep a
    // report alive.
    return vexel_html_write_page(opts, page, err);
}
