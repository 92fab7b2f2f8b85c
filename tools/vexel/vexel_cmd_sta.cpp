// `vexel sta [DESIGN.blif] [--sdc FILE] [--family fm|nd] [--delays default|unit] [--json]
// [--write-blif FILE]`: imports
// the design (the bundled sample when none is given), fits it (place and route), builds its timing
// netlist from the routed design in the slow and the fast corner,
// reads the constraints (--sdc, else DESIGN.sdc beside the design when present) and prints per
// clock its period, Fmax and worst setup and hold slack (and the worst recovery and removal slack
// of its registers' asynchronous controls, when any is timed), followed by the worst setup path of each
// clock (of the first 50 clocks): of its own, else the worst that reaches it from another clock, else
// why there is none. The SDC file is read in a safe interpreter (host/support/atcl/atcl_safe_script.h); its warnings
// come before the summary.
#include "tools/vexel/vexel_cmd_sta.h"

#include <cstdio>
#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/support/atcl/atcl_safe_script.h"
#include "host/device/device/dev_constants.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "tools/vexel/vexel_cmd_info.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"

namespace {

// Clocks whose worst setup path the text summary shows.
constexpr size_t k_max_clock_paths = 50;

std::string sta_ns_text(int32_t ps)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", ps / 1000.0);
    return b;
}

} // namespace

int vexel_cmd_sta(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    std::string path;
    BLIF_READ_RESULT r;
    const ATCL_FILES_READ scripts_read; // the constraints file with those it sources
    if (!vexel_import_design(opts, path, r, err) || !vexel_check_sdc(opts, path, err) ||
        !vexel_check_outputs_not_inputs(opts, path, err, scripts_read.files()))
        return 1;
    const std::string sdc = vexel_sdc_path(opts, path);

    // Fit, then the timing netlist of the routed design in the slow and the fast corner (both
    // analysed for setup and hold).
    CMP_FACADE facade;
    FIT_FLOW_OPTIONS fo;
    FIT_RESULT fit;
    if (!vexel_fit_design(opts, path, r, facade, fo, fit, err))
        return 1;
    // The fit's own records (its view of the atoms, the placement, the routes) are in the atom
    // netlist and the routing database now; the analysis needs none of them.
    fit = FIT_RESULT();
    PTI_DELAY_ANNOTATOR::set_delay_profile(fo.unit_delays ? PTI_DELAY_PROFILE::UNIT : PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(&facade, false);
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    if (!dat.start(PTI_INVOKE_BUILD, false, slow, false) || !dat.start(PTI_INVOKE_LOAD_CORNER, false, fast, false)) {
        vexel_error(err, "timing netlist: " + dat.get_error());
        return 1;
    }
    for (const auto &c : dat.get_cut_edges())
        vexel_warning(err, "combinational cycle cut at " + c);
    sta_initialize_after_tdb_build();
    sta_set_corners_for_analysis({slow, fast}, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});

    tdc_get_constraints().clear();
    if (!sdc.empty()) {
        std::string error;
        std::vector<std::string> warnings;
        bool ok = sta_read_sdc_file(sdc, error, &warnings);
        for (const auto &w : warnings)
            vexel_warning(err, w);
        if (!ok) {
            vexel_error(err, error);
            return 1;
        }
    }
    if (!sta_sx2_compute_slack_for_tdc(true, true)) {
        vexel_error(err, "timing analysis failed: " + sta_get_last_error());
        return 1;
    }
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    if (!sta_clock_summaries(sums, error)) {
        vexel_error(err, "timing analysis failed: " + error);
        return 1;
    }

    if (!vexel_write_blif(opts, *r.netlist, err))
        return 1;
    int free_starts = 0, free_ends = 0;
    sta_unconstrained_points(free_starts, free_ends, error);

    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("sta");
        j["design"] = r.netlist->get_design_name();
        j["file"] = path;
        j["sdc"] = vexel_json_file(sdc);
        j["delays"] = opts.delays;
        j["clocks"] = nlohmann::json::array();
        for (auto &s : sums) {
            nlohmann::ordered_json c;
            c["name"] = s.name;
            c["period_ps"] = s.period_ps;
            c["fmax_mhz"] = s.fmax_mhz ? nlohmann::json(*s.fmax_mhz) : nlohmann::json(nullptr);
            c["setup_slack_ps"] = s.setup_slack_ps ? nlohmann::json(*s.setup_slack_ps) : nlohmann::json(nullptr);
            c["hold_slack_ps"] = s.hold_slack_ps ? nlohmann::json(*s.hold_slack_ps) : nlohmann::json(nullptr);
            // The launch clock of the worst path when it crosses from another clock (null: the
            // clock's own paths).
            c["setup_slack_from"] = vexel_json_file(s.setup_slack_from);
            c["hold_slack_from"] = vexel_json_file(s.hold_slack_from);
            c["recovery_slack_ps"] = s.recovery_slack_ps ? nlohmann::json(*s.recovery_slack_ps) : nlohmann::json(nullptr);
            c["removal_slack_ps"] = s.removal_slack_ps ? nlohmann::json(*s.removal_slack_ps) : nlohmann::json(nullptr);
            j["clocks"].push_back(c);
        }
        j["unconstrained_start_points"] = free_starts;
        j["unconstrained_end_points"] = free_ends;
        j["routed_connections"] = dat.get_num_routed_edges();
        j["cut_edges"] = dat.get_cut_edges();
        out << vexel_json_text(j) << "\n";
        return 0;
    }

    out << "design " << r.netlist->get_design_name() << " (" << path << ")\n";
    out << "  constraints: " << vexel_sdc_shown(opts, sdc) << "\n";
    out << "  delays: " << vexel_delays_text(opts.delays) << "; corners: " << slow.get_debug_string() << ", " << fast.get_debug_string()
        << "; routed connections: " << dat.get_num_routed_edges() << "\n";
    bool timed = false;
    for (const STA_CLOCK_SUMMARY &s : sums)
        timed = timed || s.setup_slack_ps || s.hold_slack_ps;
    if (!timed)
        out << "  " << vexel_no_clocks_text(timed, path, sdc) << "\n";
    if (free_starts || free_ends)
        out << "  unconstrained: " << free_starts << " start points, " << free_ends << " end points\n";
    char buf[256];
    for (auto &s : sums) {
        std::snprintf(buf, sizeof buf, "  clock %-12s period %8s ns", s.name.c_str(), sta_ns_text(s.period_ps).c_str());
        out << buf;
        if (s.fmax_mhz) {
            std::snprintf(buf, sizeof buf, "  Fmax %9.2f MHz", *s.fmax_mhz);
            out << buf;
        } else {
            out << "  Fmax        n/a    ";
        }
        // A worst path from another clock names its transfer: the Fmax is of the clock's own paths.
        auto from = [](const std::string &clock) { return clock.empty() ? std::string() : " (from " + clock + ")"; };
        out << "  setup slack "
            << (s.setup_slack_ps ? sta_ns_text(*s.setup_slack_ps) + " ns" + from(s.setup_slack_from) : std::string("n/a"));
        out << "  hold slack "
            << (s.hold_slack_ps ? sta_ns_text(*s.hold_slack_ps) + " ns" + from(s.hold_slack_from) : std::string("n/a"))
            << "\n";
        // The asynchronous controls of the clock's registers, when any is timed.
        if (s.recovery_slack_ps || s.removal_slack_ps)
            out << "    asynchronous controls: recovery slack "
                << (s.recovery_slack_ps ? sta_ns_text(*s.recovery_slack_ps) + " ns" : std::string("n/a"))
                << "  removal slack "
                << (s.removal_slack_ps ? sta_ns_text(*s.removal_slack_ps) + " ns" : std::string("n/a")) << "\n";
    }
    // Each path report walks the whole analysis: with very many clocks only the first ones.
    size_t shown = 0;
    for (auto &s : sums) {
        if (shown == k_max_clock_paths) {
            out << "\n(worst paths of " << sums.size() - shown << " more clocks not shown)\n";
            break;
        }
        ++shown;
        STA_REPORT_TIMING_OPTIONS o;
        o.from_clock = o.to_clock = s.name;
        std::vector<STA_REPORTED_PATH> paths;
        if (!sta_report_timing(o, paths, error)) {
            vexel_error(err, "timing analysis failed: " + error);
            return 1;
        }
        if (!paths.empty()) {
            out << "\nWorst setup path of clock " << s.name << ":\n" << sta_format_paths(paths, true);
            continue;
        }
        // None of the clock's own: the worst path that ends at its registers from another clock,
        // or why there is none.
        o.from_clock.clear();
        if (!sta_report_timing(o, paths, error)) {
            vexel_error(err, "timing analysis failed: " + error);
            return 1;
        }
        if (paths.empty())
            out << "\nWorst setup path of clock " << s.name << ": none (no timed path ends at a register of "
                << s.name << ")\n";
        else
            out << "\nWorst setup path of clock " << s.name << ": none of its own (no timed path from " << s.name
                << " to " << s.name << "); the worst that ends at its registers, from " << paths[0].launch_clock
                << ":\n"
                << sta_format_paths(paths, true);
    }
    return 0;
}
