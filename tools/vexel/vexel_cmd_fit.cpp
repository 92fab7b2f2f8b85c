// `vexel fit [DESIGN.blif] [--family fm|nd] [--delays default|unit] [--depop] [--retiming-aware]
// [--early-retime] [--sdc F] [--settings F] [--json] [--write-blif FILE]`: imports the design
// (the bundled sample when none is given), fits it (host/flow/compile/fit_flow.h) and prints the device,
// the utilisation, the wire length, the route lengths, the routing elements with slots and the
// engine's slots by kind (tools/vexel/vexel_slots.h); optionally writes the netlist as BLIF.
#include "tools/vexel/vexel_cmd_fit.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/flow/compile/snapshot.h"
#include "tools/vexel/vexel_cmd_info.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_depop.h"
#include "host/support/atcl/atcl_safe_script.h"
#include "tools/vexel/vexel_early_retime.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_fit_retiming_aware.h"
#include "tools/vexel/vexel_html_run.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_slots.h"

// Takes one design through import, checks, place and route, and reports what the resulting fit
// uses. The checks that can refuse a run come before the fit, each placed after the data it needs
// has been read. One facade carries the settings into the fit and on to the slot count, while the
// fit options hold only pointers to the optional hooks. The BLIF file and the report page are
// written before the summary starts, so a failure returns 1 with nothing on out. The JSON and text
// forms then read the same fit result, device and netlist.
int vexel_cmd_fit(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    std::string path;
    BLIF_READ_RESULT r;
    vexel_warnings_once_reset();
    // Declared before the constraints and settings are read, because its file list is used further
    // down to check the outputs against them.
    const ATCL_FILES_READ scripts_read; // the constraints and settings files with those they source
    // The constraints serve the fit with depopulation, the early retime and the prediction.
    if (!vexel_import_design(opts, path, r, err) ||
        ((opts.depop || opts.early_retime || opts.retiming_aware) && !vexel_check_sdc(opts, path, err)))
        return 1;
    // Shared by the settings, the depopulation switch, the fit and the slot count, so all of them
    // must get this same object.
    CMP_FACADE facade;
    FIT_FLOW_OPTIONS fo;
    FIT_RESULT fit;
    // Each step that times the design reads the constraints again; their warnings are told once.
    fo.sdc_warning = [&err](const std::string &text) { vexel_warning_once(err, text); };
    // The settings file serves the fit with depopulation (its register constraints) and the
    // retiming-aware prediction (its engine assignments) alike.
    if (!opts.settings.empty()) {
        std::string error;
        if (!facade.load_settings_file(opts.settings, error)) {
            vexel_error(err, error);
            return 1;
        }
        // Needs both the settings and the imported netlist. An assignment that matches nothing
        // only gives a warning, and the run goes on.
        vexel_warn_unmatched_assignments(facade, *r.netlist, err);
    }
    // Must follow the loading of the settings, so that the scripts they source are in the list,
    // and must precede the first write, so that no output replaces a file the run has read.
    if (!vexel_check_outputs_not_inputs(opts, path, err, scripts_read.files()))
        return 1;
    // Asked before the fit, so that a design that cannot be written back is refused without the
    // cost of placing and routing it.
    if ((opts.depop || opts.early_retime) && !vexel_check_clears_can_be_written(opts, *r.netlist, err))
        return 1;
    // Declared outside the block below because the fit options keep only its address: inside the
    // block it would be destroyed before the fit uses it.
    FIT_DEPOP_HOOKS depop_hooks;
    if (opts.depop) {
        vexel_enable_depopulation(facade);
        depop_hooks = vexel_depop_hooks(vexel_sdc_path(opts, path));
        fo.depop = &depop_hooks;
    }
    // Kept at function scope for the same reason as the depopulation hooks.
    FIT_EARLY_RETIME_HOOK early_hook;
    if (opts.early_retime) {
        early_hook = vexel_early_retime_hook(vexel_sdc_path(opts, path));
        fo.early_retime = &early_hook;
    }
    VEXEL_RETIMING_AWARE_RESULT ra;
    // Figures are gathered only when a report page will show them. A plain fit leaves the rest of
    // this result at its defaults, yet the page writer still receives it.
    ra.collect_figures = !opts.html.empty();
    const bool fitted = opts.retiming_aware ? vexel_fit_retiming_aware(opts, path, r, facade, fo, fit, ra, err)
                                            : vexel_fit_design(opts, path, r, facade, fo, fit, err);
    // The short circuit matters: the BLIF file is written only once the fit has succeeded.
    if (!fitted || !vexel_write_blif(opts, *r.netlist, err))
        return 1;

    // A sorted map, so the kinds are listed in the same order on each run.
    std::map<std::string, long long> slots;
    std::string slot_error;
    if (!vexel_count_slots(facade, slots, slot_error)) {
        err << "vexel: error: " << slot_error << "\n";
        return 1;
    }
    // Written ahead of both summaries, so that neither names a page that could not be written.
    if (!opts.html.empty() && !vexel_write_fit_page(opts, path, r.netlist->get_design_name(), ra, *r.netlist, err))
        return 1;
    // Summed while the map holds nothing but kinds; the JSON form later puts a "total" entry
    // beside them.
    long long slot_total = 0;
    for (const auto &[kind, n] : slots)
        slot_total += n;

    // Must stay below the fit: the current device is dereferenced with no null test, and the
    // figures describe the device this design was fitted on.
    const DEV_DEVICE &dev = *DMGR_UTILITY::get_current_device();
    const DEV_DEVICE_SHAPE &spec = dev.get_shape();
    const DYGR_ROUTE_INFO &g = *dev.get_die_info()->get_route_info();
    const FIT_NETLIST &nl = fit.view.netlist;
    int labs = spec.count_blocks(DYGR_BLOCK_LAB);
    // For example, 10 I/O blocks of 4 pads give 40 pads; 12 input and 8 output cells then read as
    // 20 of 40.
    int pads = spec.count_blocks(DYGR_BLOCK_IO) * spec.io_pads_per_block;
    int ios = nl.num_cells(FIT_IO_IN) + nl.num_cells(FIT_IO_OUT);
    // A zero base gives 0.0 in place of a division by zero. Otherwise 30 of 120 gives 25.0.
    auto pct = [](long long a, long long b) { return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0; };
    // Carry chains: how many, their cells, the longest and the LABs they take.
    long long chain_cells = 0, chain_labs = 0;
    size_t longest_chain = 0;
    // An index loop, because the same index selects the chain and its LAB count.
    for (size_t i = 0; i < nl.carry_chains().size(); ++i) {
        const auto &chain = nl.carry_chains()[i];
        // Chains of 8 and 20 cells on 1 and 2 LABs add up to 28 cells and 3 LABs, with 20 as the
        // longest.
        chain_cells += static_cast<long long>(chain.size());
        chain_labs += nl.carry_labs(i);
        longest_chain = std::max(longest_chain, chain.size());
    }

    if (opts.json) {
        // The ordered form keeps keys in the order they are added, so moving a statement here
        // moves its key in the output.
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("fit");
        j["design"] = r.netlist->get_design_name();
        j["file"] = path;
        // The constraints the fit used: those of the depopulation, the early retime and the
        // retiming-aware prediction (a plain fit times nothing).
        const std::string sdc = opts.depop || opts.early_retime || opts.retiming_aware ? vexel_sdc_path(opts, path) : "";
        j["sdc"] = vexel_json_file(sdc);
        // Each inner pair starts with a string, which is what makes the library build an object
        // from the braces and not an array.
        j["device"] = {{"name", dev.get_debug_name()},
                       {"family", spec.family_name()},
                       {"family_enum", spec.family},
                       {"width", spec.width},
                       {"height", spec.height},
                       {"labs", labs},
                       {"rams", spec.count_blocks(DYGR_BLOCK_RAM)},
                       {"dsps", spec.count_blocks(DYGR_BLOCK_DSP)},
                       {"pads", pads},
                       {"clock_regions", spec.num_sectors()},
                       {"routing_elements", g.get_num_elements()},
                       {"routing_elements_with_slots", g.get_num_hipi()}};
        j["delays"] = opts.delays;
        j["utilisation"] = {{"luts", nl.num_cells(FIT_LUT)},
                            {"lut_sites", labs * DEV_LUTS_PER_LAB},
                            {"ffs", nl.num_cells(FIT_FF)},
                            {"ff_sites", labs * DEV_FFS_PER_LAB},
                            {"labs_used", fit.placement.labs_used},
                            {"ios", ios},
                            {"rams", nl.num_cells(FIT_RAM)},
                            {"lutrams", nl.num_cells(FIT_LUTRAM)},
                            {"dsps", nl.num_cells(FIT_DSP)}};
        // Present even when the design has no carry chains, with zeros; the text form drops its
        // line then.
        j["carry_chains"] = {{"chains", nl.carry_chains().size()},
                             {"cells", chain_cells},
                             {"longest", longest_chain},
                             {"labs", chain_labs}};
        j["nets"] = nl.nets().size();
        j["wire_length"] = fit.placement.hpwl;
        j["routing"] = {{"iterations", fit.routing.iterations},
                        {"elements_used", fit.routing.elements_used},
                        {"elements_with_slots_used", fit.routing.hipi_elements_used},
                        {"average_route", fit.routing.average_sink_path},
                        {"longest_route", fit.routing.longest_sink_path},
                        {"qfbk_connections", fit.routing.qfbk_sinks}};
        j["slots"] = slots;
        // Must follow the assignment of the map, which replaces the whole value and would discard
        // a total set earlier.
        j["slots"]["total"] = slot_total;
        // Depends on whether the step ran, not on the option, so a reader must expect the key to
        // be absent. The early retime below works alike.
        if (fit.depop.ran)
            j["depopulation"] = vexel_depop_json(fit.depop);
        if (fit.early.ran)
            j["early_retime"] = vexel_early_json(fit.early);
        j["snapshot"] = flow_get_snapshot();
        j["seconds"] = {{"device", fit.device_seconds}, {"place", fit.place_seconds}, {"route", fit.route_seconds}};
        if (opts.retiming_aware)
            j["retiming_aware"] = vexel_retiming_aware_json(ra);
        j["html"] = vexel_json_file(opts.html);
        out << vexel_json_text(j) << "\n";
        return 0;
    }
    // Reused for each formatted line, so every snprintf has to be streamed out before the next one
    // overwrites it.
    char buf[256];
    // Streamed directly, since the name and the path have no length limit that would fit the
    // buffer.
    out << "design " << r.netlist->get_design_name() << " (" << path << ")\n";
    std::snprintf(buf, sizeof buf, "  device: %s, family %s (%d), %d x %d blocks, %d LABs, %d RAM, %d DSP, %d pads, %d clock regions\n",
                  dev.get_debug_name().c_str(), spec.family_name().c_str(), spec.family, spec.width, spec.height, labs,
                  spec.count_blocks(DYGR_BLOCK_RAM), spec.count_blocks(DYGR_BLOCK_DSP), pads, spec.num_sectors());
    out << buf;
    // The temporary string behind c_str() lives until the end of this full statement, long enough
    // for snprintf to read it.
    std::snprintf(buf, sizeof buf, "  routing graph: %zu elements, %zu with a routing-register slot (delays: %s)\n",
                  g.get_num_elements(), g.get_num_hipi(), vexel_delays_text(opts.delays).c_str());
    out << buf;
    std::snprintf(buf, sizeof buf, "  utilisation: %d LUTs (%.1f%%), %d flip-flops (%.1f%%), %d of %d LABs, %d of %d pads\n",
                  nl.num_cells(FIT_LUT), pct(nl.num_cells(FIT_LUT), labs * DEV_LUTS_PER_LAB), nl.num_cells(FIT_FF),
                  pct(nl.num_cells(FIT_FF), labs * DEV_FFS_PER_LAB), fit.placement.labs_used, labs, ios, pads);
    out << buf;
    if (!nl.carry_chains().empty()) {
        std::snprintf(buf, sizeof buf, "  carry chains: %zu (%lld adder bits in all, the longest chain %zu bits), on %lld LABs\n",
                      nl.carry_chains().size(), chain_cells, longest_chain, chain_labs);
        out << buf;
    }
    std::snprintf(buf, sizeof buf, "  placement: wire length %lld blocks over %zu nets (%.2f s)\n", fit.placement.hpwl,
                  nl.nets().size(), fit.place_seconds);
    out << buf;
    std::snprintf(buf, sizeof buf,
                  "  routing: %lld elements in %d iterations, average route %.1f elements, longest %d (%.2f s)\n",
                  fit.routing.elements_used, fit.routing.iterations, fit.routing.average_sink_path,
                  fit.routing.longest_sink_path, fit.route_seconds);
    out << buf;
    // The base is the elements the routes use, not those of the whole device: 30 with slots among
    // 120 used prints 25.0%.
    std::snprintf(buf, sizeof buf, "  routing elements with slots on the routes: %lld (%.1f%% of the route elements)\n",
                  fit.routing.hipi_elements_used, pct(fit.routing.hipi_elements_used, fit.routing.elements_used));
    out << buf;
    // Shown only when the placement has these paths turned on, whereas the JSON form always gives
    // the count.
    if (fit.placement.lab_qfbk)
        out << "  connections over the LABs' Q-feedback paths: " << fit.routing.qfbk_sinks << "\n";
    out << "  slots (keeper sites the engine can place registers in): " << slot_total << " (";
    // Tracks the separator, because kinds with no slots are skipped: counts of 5, 0 and 2 print as
    // a total of 7 and two entries with one comma. The JSON form keeps the zero entries.
    bool first = true;
    for (const auto &[kind, n] : slots)
        if (n) {
            out << (first ? "" : ", ") << kind << " " << n;
            first = false;
        }
    out << ")\n";
    if (fit.early.ran)
        out << vexel_early_text(fit.early);
    if (fit.depop.ran) {
        std::snprintf(buf, sizeof buf,
                      "  depopulation: %d registers moved into routing elements (%d marked, %d copies), "
                      "flip-flops in logic blocks %d -> %d\n",
                      fit.depop.registers_moved, fit.depop.registers_marked, fit.depop.copies, fit.depop.ffs_before,
                      fit.depop.ffs_after);
        out << buf;
    }
    if (opts.retiming_aware) {
        std::snprintf(buf, sizeof buf,
                      "  retiming-aware: %d critical nets weighted; prediction %.2f s, timing %.2f s, refit %.2f s\n",
                      ra.critical_nets, ra.prediction_seconds, ra.timing_seconds, ra.refit_seconds);
        out << buf;
        // Slacks arrive in picoseconds, and a clock may have none, which is kept apart from a
        // slack of zero.
        auto ns = [](const std::optional<int32_t> &v) {
            char b[32];
            if (!v)
                return std::string("n/a");
            // 1250 prints as "1.250 ns" and -80 as "-0.080 ns".
            std::snprintf(b, sizeof b, "%.3f ns", *v / 1000.0);
            return std::string(b);
        };
        for (const VEXEL_PREDICTED_CLOCK &c : ra.clocks)
            out << "  clock " << c.name << ": setup slack " << ns(c.setup_slack_ps) << ", predicted after retiming "
                << ns(c.predicted_setup_slack_ps) << "\n";
    }
    if (!opts.html.empty())
        out << "  wrote the report page " << opts.html << "\n";
    return 0;
}
