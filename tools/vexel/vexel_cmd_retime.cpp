// `vexel retime [DESIGN.blif] [--sdc F] [--settings F] [--family fm|nd] [--delays default|unit]
// [-o DIR] [--write-blif F] [--json] [--quiet]`: imports the design (the bundled sample when none is
// given), runs the host's compile flow with the retiming engine (fit, timing, retime, timing
// again) and prints per clock the period, Fmax, the setup and hold slack before and after, and the
// register counts before and after, then where the netlist and the reports were written. Progress lines go to stderr unless --quiet.
#include "tools/vexel/vexel_cmd_retime.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/atcl/atcl_safe_script.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/device/device/dev_constants.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/compile_flow.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/support/msg/msg_post.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "host/store/rdb/rdb_report.h"
#include "host/timing/sta/sta_project_tcl.h"
#include "host/timing/tdb/tdb_corner.h"
#include "config/rtm_cfg.h"
#include "core/rtm_msg.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_time_budget.h"
#include "flow/rtm_utility.h"
#include "flow_retimers/rtm_flow_retimer_orchestration.h"
#include "flow_retimers/rtm_flow_solve_profile.h"
#include "host/flow/prove/prove_flow.h"
#include "host/flow/synth/synth_yosys.h"
#include "tools/vexel/vexel_cmd_prove.h"
#include "tools/vexel/vexel_depop.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_early_retime.h"
#include "tools/vexel/vexel_generic_db.h"
#include "tools/vexel/vexel_fit_retiming_aware.h"
#include "tools/vexel/vexel_html_run.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_router_retime.h"
#include "tools/vexel/vexel_run_files.h"
#include "tools/vexel/vexel_run_paths.h"
#include "tools/vexel/vexel_run_time.h"
#include "tools/vexel/vexel_engine_scope.h" // last: it brings in tcl.h

namespace {

std::string ns_text(const std::optional<int32_t> &ps)
{
    if (!ps)
        return "n/a";
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", *ps / 1000.0);
    return b;
}

// A clock frequency in MHz for the text summary, n/a when the clock has no timed path.
std::string mhz_text(const std::optional<double> &mhz)
{
    if (!mhz)
        return "n/a";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", *mhz);
    return b;
}

nlohmann::json opt_json(const std::optional<int32_t> &v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

COMPILE_ENGINE_RESULT run_engine(CMP_FACADE &, RTM_ENV &env)
{
    rtm_flow_retimer_clear_registers();
    rtm_flow_solve_profile_clear();
    rtm_time_budget_clear();
    // A k-aware routing flow retimes through the router's retime.
    if (cfg_is_on("vexel_k_aware_routing", false))
        return vexel_run_engine_router_retime(env);
    return vexel_run_engine_retime(env);
}

// The time budget of the retime's search (--time-limit, -ini rtm_time_limit): null without one.
nlohmann::json time_limit_json(double limit, const RTM_TIME_BUDGET_RECORD &r)
{
    if (limit <= 0 && !r.ended_search)
        return nullptr;
    nlohmann::ordered_json j;
    j["seconds"] = limit > 0 ? nlohmann::json(limit) : nlohmann::json(nullptr);
    j["ended_search"] = r.ended_search;
    j["iterations"] = r.ended_search ? nlohmann::json(r.iterations) : nlohmann::json(nullptr);
    j["search_seconds"] = r.ended_search ? nlohmann::json(r.seconds) : nlohmann::json(nullptr);
    j["kept"] = r.ended_search ? nlohmann::json(r.kept) : nlohmann::json(nullptr);
    j["kept_iteration"] = r.ended_search ? nlohmann::json(r.kept_iteration) : nlohmann::json(nullptr);
    return j;
}

std::string time_limit_text(double limit, const RTM_TIME_BUDGET_RECORD &r)
{
    if (limit <= 0 && !r.ended_search)
        return std::string();
    char b[256];
    if (!r.ended_search) {
        std::snprintf(b, sizeof b, "  time limit: %g s, not reached (the search ended by itself)\n", limit);
        return b;
    }
    const std::string kept = r.kept == "reached"   ? "the legal state it reached"
                             : r.kept == "earlier" ? "the legal state of iteration " + std::to_string(r.kept_iteration)
                                                   : "the design as it started (no legal state was reached)";
    if (limit > 0)
        std::snprintf(b, sizeof b, "  time limit: %g s ended the search after %d iteration(s) (%.1f s); kept %s\n",
                      limit, r.iterations, r.seconds, kept.c_str());
    else
        std::snprintf(b, sizeof b, "  iteration budget: ended the search after %d iteration(s); kept %s\n",
                      r.iterations, kept.c_str());
    return b;
}

const char *status_text(COMPILE_ENGINE_STATUS s)
{
    switch (s) {
    case COMPILE_ENGINE_STATUS::RETIMED:
        return "retimed";
    case COMPILE_ENGINE_STATUS::FAILED:
        return "failed";
    }
    return "failed";
}

nlohmann::ordered_json solves_json(const RTM_FLOW_SOLVES &s, bool pivots)
{
    nlohmann::ordered_json j;
    j["solves"] = s.solves;
    j["seconds"] = s.seconds;
    if (pivots)
        j["pivots"] = s.pivots;
    j["min_arcs"] = s.min_arcs;
    j["max_arcs"] = s.max_arcs;
    return j;
}

nlohmann::ordered_json vexel_flow_solves_json(const RTM_FLOW_SOLVE_PROFILE &p, double retime_seconds)
{
    nlohmann::ordered_json j;
    j["retime_seconds"] = retime_seconds;
    j["network_simplex_fresh"] = solves_json(p.network_simplex_fresh, true);
    j["network_simplex_continued"] = solves_json(p.network_simplex_continued, true);
    j["network_simplex_continued_drained"] = p.network_simplex_drained.solves;
    j["network_simplex_continued_undrained"] = p.network_simplex_undrained.solves;
    j["network_simplex_over_budget"] = solves_json(p.network_simplex_over_budget, true);
    j["network_simplex_fresh_large"] = solves_json(p.network_simplex_fresh_large, true);
    j["large_min_arcs"] = RTM_COST_SCALING_ADVICE_MIN_ARCS;
    j["large_min_pivots_per_arc"] = 1;
    j["cost_scaling_fresh"] = solves_json(p.cost_scaling_fresh, false);
    j["cost_scaling_continued"] = solves_json(p.cost_scaling_continued, false);
    j["cost_scaling_advised"] = rtm_flow_cost_scaling_advised(p, retime_seconds);
    return j;
}

std::string vexel_cost_scaling_advice_text(const RTM_FLOW_SOLVE_PROFILE &p, double retime_seconds)
{
    if (!rtm_flow_cost_scaling_advised(p, retime_seconds))
        return std::string();
    const RTM_FLOW_SOLVES &large = p.network_simplex_fresh_large;
    char b[512];
    std::snprintf(b, sizeof b,
                  "  Info: network-simplex solves took %.0f s of the retime's %.0f s, %.0f s of them %d fresh solves "
                  "of %.2fM-%.2fM arcs, which cost scaling solves faster: try -ini RTM_FLOW_RETIMER_SOLVER=0\n",
                  p.network_simplex_fresh.seconds + p.network_simplex_continued.seconds, retime_seconds, large.seconds,
                  large.solves, static_cast<double>(large.min_arcs) / 1e6, static_cast<double>(large.max_arcs) / 1e6);
    return b;
}

// The rows of the stage report's Critical Chain Summary of the compile: "clock transfer: limiting
// reason" (the table of the last report of that name that has one), each followed by what holds
// the registers of the transfer's critical chain in place, from the chain's recommendation (the
// chain "Critical Chain Summary for TRANSFER", or one in a folder of that name): " (held by: Node uses an
// asynchronous clear port)", " (held by: Power-Up Restriction: Remove power-up ...)", " (held by: RTL
// loop through s[2]: no retiming shortens it)" for a chain that is a loop of the design. A transfer
// that meets timing has no chain, and nothing holds it.
std::vector<std::string> limiting_reasons(const std::string &compile_name)
{
    std::vector<std::string> rows;
    const std::string chain_folder = "Critical Chain Summary for ";
    // The tables of that name under a folder, and the recommendation tables of the critical
    // chains by their transfer.
    std::function<void(const RDB_FOLDER_OBJECT &, const std::string &, std::vector<const RDB_TABLE_OBJECT *> &,
                       std::map<std::string, std::vector<const RDB_PATH_OBJECT *>> &)>
        find = [&](const RDB_FOLDER_OBJECT &folder, const std::string &transfer,
                   std::vector<const RDB_TABLE_OBJECT *> &limits,
                   std::map<std::string, std::vector<const RDB_PATH_OBJECT *>> &advice) {
            for (const RDB_OBJECT *object : folder) {
                if (const auto *table = dynamic_cast<const RDB_TABLE_OBJECT *>(object);
                    table && object->get_name() == RDB_RTM_LIMIT_TBL)
                    limits.push_back(table);
                const std::string &name = object->get_name();
                const std::string named = name.rfind(chain_folder, 0) == 0 ? name.substr(chain_folder.size()) : transfer;
                if (const auto *chain = dynamic_cast<const RDB_PATH_OBJECT *>(object);
                    chain && chain->get_recommendations_table())
                    advice[named].push_back(chain);
                if (const auto *sub = dynamic_cast<const RDB_FOLDER_OBJECT *>(object))
                    find(*sub, named, limits, advice);
            }
        };
    // The restriction texts of a chain's recommendation. Under each "Retiming Restrictions at ..."
    // title, after the register's name, the rows up to the next empty row that name a reason: the
    // least indented ones, less the headers of lists ("due to the following restrictions:"); the
    // rows further in detail a reason. Each "Retiming Restriction: WHAT" section (power-up, global
    // routing, synchronizer, ...) gives WHAT, with its advice when the row after the title is one
    // (one space in; a row further in names a node).
    auto restrictions = [](const RDB_TABLE_OBJECT &table) {
        std::vector<std::string> texts;
        auto add = [&texts](const std::string &text) {
            if (std::find(texts.begin(), texts.end(), text) == texts.end())
                texts.push_back(text);
        };
        auto first_line = [](const std::string &text) {
            const size_t first = text.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : text.substr(first, text.find('\n') - first);
        };
        const std::string section = "Retiming Restriction: ";
        const size_t rows = table.get_number_of_rows();
        for (size_t row = 0; row < rows; ++row) {
            const std::string title = table.get_cell_text(row, 0);
            if (title.rfind(section, 0) == 0) {
                std::string text = title.substr(section.size());
                const std::string next = row + 1 < rows ? table.get_cell_text(row + 1, 0) : "";
                if (next.size() > 1 && next[0] == ' ' && next[1] != ' ' && first_line(next).back() != ':')
                    text += ": " + first_line(next);
                add(text);
                continue;
            }
            if (title.find("Retiming Restrictions at") == std::string::npos)
                continue;
            const size_t begin = row + 2;
            size_t end = begin, indent = std::string::npos;
            for (; end < rows && !first_line(table.get_cell_text(end, 0)).empty(); ++end)
                if (first_line(table.get_cell_text(end, 0)).back() != ':')
                    indent = std::min(indent, table.get_cell_text(end, 0).find_first_not_of(' '));
            for (size_t r = begin; r < end; ++r) {
                const std::string cell = table.get_cell_text(r, 0), text = first_line(cell);
                if (cell.find_first_not_of(' ') == indent && text.back() != ':')
                    add(text);
            }
            row = end;
        }
        return texts;
    };
    // A chain that is a loop of the design (its recommendation says so) is held by that loop: its
    // registers, from the chain's details (the rows that number a register), stay on it whatever the
    // retime does.
    auto rtl_loop = [](const RDB_PATH_OBJECT &chain) {
        const RDB_TABLE_OBJECT &advice = *chain.get_recommendations_table();
        bool loop = false;
        for (size_t row = 0; row < advice.get_number_of_rows() && !loop; ++row) {
            const std::string text = advice.get_cell_text(row, 0);
            loop = text.find("The critical chain has a RTL loop") != std::string::npos;
        }
        const RDB_TABLE_OBJECT *details = chain.get_critical_chain_table();
        if (!loop || details == nullptr || details->get_number_of_columns() < 4)
            return std::string();
        std::vector<std::string> registers;
        for (size_t row = 1; row < details->get_number_of_rows(); ++row) {
            if (details->get_cell_text(row, 2).empty())
                continue;
            const std::string element = details->get_cell_text(row, 3);
            const std::string name = element.substr(0, element.find('~'));
            if (std::find(registers.begin(), registers.end(), name) == registers.end())
                registers.push_back(name);
        }
        std::string text = "RTL loop";
        for (size_t i = 0; i < registers.size(); ++i)
            text += (i ? ", " : " through ") + registers[i];
        return text + ": no retiming shortens it";
    };
    for (const auto &[name, type] : RDB_REPORT::list_reports()) {
        const RDB_REPORT *report = name == compile_name ? RDB_REPORT::get_report(name, type) : nullptr;
        if (report == nullptr || report->get_main_folder() == nullptr)
            continue;
        std::vector<const RDB_TABLE_OBJECT *> limits;
        std::map<std::string, std::vector<const RDB_PATH_OBJECT *>> advice;
        find(*report->get_main_folder(), std::string(), limits, advice);
        if (limits.empty())
            continue;
        rows.clear();
        const RDB_TABLE_OBJECT *table = limits.front();
        for (size_t row = 1; row < table->get_number_of_rows(); ++row) {
            const std::string transfer = table->get_cell_text(row, 0);
            std::string held_text;
            if (const auto found = advice.find(transfer); found != advice.end()) {
                std::vector<std::string> held;
                for (const RDB_PATH_OBJECT *chain : found->second) {
                    std::vector<std::string> texts = restrictions(*chain->get_recommendations_table());
                    if (std::string loop = rtl_loop(*chain); !loop.empty())
                        texts.insert(texts.begin(), loop);
                    for (const std::string &text : texts)
                        if (std::find(held.begin(), held.end(), text) == held.end())
                            held.push_back(text);
                }
                for (const std::string &text : held)
                    held_text += (held_text.empty() ? " (held by: " : "; ") + text;
                if (!held_text.empty())
                    held_text += ")";
            }
            rows.push_back(transfer + ": " + table->get_cell_text(row, 1) + held_text);
        }
    }
    return rows;
}

// What the retime did, in one line: "retimed", "nothing moved: WHY" or "no clocks: WHAT TO DO".
std::string outcome_text(COMPILE_ENGINE_STATUS status, const COMPILE_RESULT &result, const std::string &path,
                         const std::string &sdc, const std::vector<std::string> &reasons)
{
    if (status != COMPILE_ENGINE_STATUS::RETIMED)
        return status_text(status);
    if (std::string none = vexel_no_clocks_text(result.before, path, sdc); !none.empty())
        return none;
    if (result.netlist_changed.value_or(true))
        return status_text(status);
    std::string why;
    for (const std::string &r : reasons)
        why += (why.empty() ? "" : "; ") + r;
    return "nothing moved: " + (why.empty() ? std::string("no move gained") : why);
}

// The status of the JSON summary: the outcome's first words ("retimed", "nothing moved", "no
// clocks", "failed").
std::string status_of_outcome(const std::string &outcome) { return outcome.substr(0, outcome.find(':')); }

// A slack with the transfer it belongs to when the worst path comes from another clock.
std::string slack_text(const std::optional<int32_t> &ps, const std::string &from)
{
    return ns_text(ps) + (from.empty() ? std::string() : " (from " + from + ")");
}

nlohmann::json from_json(const std::string &from) { return from.empty() ? nlohmann::json(nullptr) : nlohmann::json(from); }

} // namespace

const COMPILE_CLOCK_TIMING *vexel_clock_after(const COMPILE_RESULT &result, const COMPILE_CLOCK_TIMING &before)
{
    for (const COMPILE_CLOCK_TIMING &a : result.after)
        if (a.name == before.name)
            return &a;
    return nullptr;
}

std::string vexel_no_clocks_text(const std::vector<COMPILE_CLOCK_TIMING> &clocks, const std::string &design_path,
                                 const std::string &sdc)
{
    bool timed = false;
    for (const COMPILE_CLOCK_TIMING &clock : clocks)
        timed = timed || clock.setup_slack_ps.has_value() || clock.hold_slack_ps.has_value();
    return vexel_no_clocks_text(timed, design_path, sdc);
}

std::string vexel_no_clocks_text(bool timed, const std::string &design_path, const std::string &sdc)
{
    if (timed)
        return std::string();
    if (sdc.empty())
        return "no clocks: add " + std::filesystem::path(design_path).replace_extension(".sdc").string() + " or --sdc";
    return "no clocks: " + sdc + " gives no clock a timed path (is each clock on a port of the design?)";
}

std::string vexel_delays_text(const std::string &delays)
{
    return delays == "unit" ? "unit (1 ns is one LUT level)" : delays;
}

bool vexel_retime_compile(const VEXEL_OPTIONS &opts, const COMPILE_ENGINE_STEP &engine_step, std::string &path,
                          BLIF_READ_RESULT &r, std::string &sdc, COMPILE_RESULT &result, std::ostream &err,
                          VEXEL_RETIMING_AWARE_RESULT *retiming_aware, bool write_blif_at_end,
                          const char *engine_stage, VEXEL_SYNTHESIS_SUMMARY *synthesis)
{
    // What can be found wrong is found before anything is written: the files the options name,
    // the design, its constraints and the settings. Then the run's files begin, aside until it
    // ends (vexel_run_commit).
    CMP_FACADE facade;
    vexel_warnings_once_reset();
    const ATCL_FILES_READ scripts_read; // the constraints and settings files with those they source
    const std::string name = vexel_compile_name(opts.design.empty() ? vexel_sample_design_path() : opts.design);
    // What synthesis made is told now, and kept for the caller's page: the netlist changes from
    // here on.
    SYNTH_RESULT synthesised;
    const bool from_verilog = !opts.sources.empty() && synthesis != nullptr;
    if (!vexel_import_design(opts, path, r, err, from_verilog ? &synthesised : nullptr))
        return false;
    if (from_verilog) {
        synthesis->text = synth_summary_text(synth_describe(*r.netlist));
        synthesis->netlist = vexel_run_shown(synthesised.blif);
        synthesis->netlist_file = synthesised.blif;
        synthesis->notes = synthesised.notes;
        err << "vexel: synthesis of " << opts.top << ": " << synthesis->text << " (netlist " << synthesis->netlist << ")\n";
    }
    if (!vexel_check_sdc(opts, path, err))
        return false;
    sdc = vexel_sdc_path(opts, path);
    if (!opts.settings.empty()) {
        std::string error;
        if (!facade.load_settings_file(opts.settings, error)) {
            vexel_error(err, error);
            return false;
        }
    }
    if (!vexel_check_outputs_not_inputs(opts, path, err, scripts_read.files()))
        return false;
    if (write_blif_at_end && !vexel_check_clears_can_be_written(opts, *r.netlist, err))
        return false;
    if (!vexel_begin_run_output(facade, opts, path, err))
        return false;
    facade.set_atom_netlist(r.netlist.get(), name);
    vexel_warn_unmatched_assignments(facade, *r.netlist, err);
    std::map<std::string, int> reset_cycles_previous = vexel_generic_db_begin_compile();

    FIT_DEPOP_HOOKS depop_hooks;
    if (opts.depop) {
        vexel_enable_depopulation(facade);
        depop_hooks = vexel_depop_hooks(sdc, (std::filesystem::path(vexel_run_dir()) / (name + ".depop.rpt")).string());
    }
    FIT_EARLY_RETIME_HOOK early_hook;
    if (opts.early_retime)
        early_hook = vexel_early_retime_hook(sdc);
    COMPILE_OPTIONS co;
    co.fit.depop = opts.depop ? &depop_hooks : nullptr;
    co.fit.early_retime = opts.early_retime ? &early_hook : nullptr;
    co.fit.family = opts.family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    co.fit.unit_delays = opts.delays == "unit";
    // --retiming-aware: the fit places and routes for what retiming will reach, and its prediction
    // stands beside the slacks the retime reaches on that placement.
    VEXEL_RETIMING_AWARE_RESULT own_ra;
    VEXEL_RETIMING_AWARE_RESULT &ra = retiming_aware ? *retiming_aware : own_ra;
    FIT_FLOW_OPTIONS ra_fit = co.fit;
    if (opts.retiming_aware)
        co.fit_step = [&](CMP_FACADE &f, FIT_RESULT &fit, std::string &e) {
            return vexel_retiming_aware_fit(f, *r.netlist, ra_fit, sdc, fit, ra, err, e);
        };
    co.sdc = sdc;
    co.engine_timing_models = vexel_engine_timing_models;
    co.write_blif = write_blif_at_end ? vexel_run_output(opts.write_blif) : std::string();
    co.check_fresh_timing = cfg_is_on("vexel_check_fresh_timing", false);
    co.collect_figures = !opts.html.empty();
    co.engine_stage = engine_stage;
    if (!opts.quiet)
        co.progress = [&err](const std::string &line) { err << "vexel: " << line << "\n" << std::flush; };
    // The fit's steps and the compile each read the constraints; their warnings are told once.
    co.warning = [&err](const std::string &text) { vexel_warning_once(err, text); };
    co.fit.sdc_warning = co.warning;
    ra_fit.sdc_warning = co.warning;
    std::string error;
    // The engine's messages go to stderr with the progress lines: stdout holds only the summary
    // (or the JSON document, which must stay parseable).
    std::FILE *const console = msg_get_console();
    msg_set_console(stderr);
    // With no clock timed the engine has nothing to optimise, and its "unable to optimize the
    // design due to retiming restrictions" would send the user to Fast Forward: the summary says
    // "no clocks" instead.
    const COMPILE_ENGINE_STEP step = [&](CMP_FACADE &f, RTM_ENV &env) {
        if (vexel_no_clocks_text(result.before, path, sdc).empty())
            return engine_step(f, env);
        const std::vector<unsigned> hidden = msg_get_console_hidden_ids();
        std::vector<unsigned> more = hidden;
        more.insert(more.end(), {RTM_MSG_ID_VEXEL_RETIMER_NO_MOVES, RTM_MSG_ID_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES});
        msg_set_console_hidden_ids(more);
        COMPILE_ENGINE_RESULT e = engine_step(f, env);
        msg_set_console_hidden_ids(hidden);
        return e;
    };
    const bool compiled = compile_retime(facade, co, step, result, error);
    msg_set_console(console);
    result.reset_cycles_previous = std::move(reset_cycles_previous);
    result.reset_cycles_stored = vexel_generic_db_entries();
    if (!compiled) {
        vexel_error(err, vexel_in_file(path, error));
        return false;
    }
    return true;
}

int vexel_cmd_retime(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    if (!opts.time_limit.empty())
        cfg_set_value("rtm_time_limit", opts.time_limit);
    const VEXEL_RUN_CLOCK run_clock;
    std::string path, sdc;
    BLIF_READ_RESULT r;
    COMPILE_RESULT result;
    VEXEL_RETIMING_AWARE_RESULT ra;
    // The engine's wall seconds, against which its flow solves are weighed.
    double retime_seconds = 0;
    const COMPILE_ENGINE_STEP timed_engine = [&retime_seconds](CMP_FACADE &facade, RTM_ENV &env) {
        GEN_STOPWATCH sw;
        COMPILE_ENGINE_RESULT e = run_engine(facade, env);
        retime_seconds = sw.seconds();
        return e;
    };
    const VEXEL_RUN_END run_end;
    // --prove: the original the proof reads (the design, or the netlist its synthesis makes) is
    // never a file this run writes from it, and a BLIF design is copied before the run writes.
    const std::string prove_original =
        opts.sources.empty() ? (opts.design.empty() ? vexel_sample_design_path() : opts.design)
                             : (std::filesystem::path(opts.output_dir) / (opts.top + ".blif")).string();
    VEXEL_PROVE_ORIGINAL prove_copy;
    if (opts.prove && !opts.write_blif.empty()) {
        if (vexel_same_file(opts.write_blif, prove_original)) {
            vexel_error(err, "--write-blif " + opts.write_blif + " would replace " + prove_original +
                                 ", the design the proof compares it with: write the retimed design to another file");
            return VEXEL_RETIME_FAILED;
        }
        if (opts.sources.empty() && !prove_copy.take(prove_original, err))
            return VEXEL_RETIME_FAILED;
    }
    VEXEL_SYNTHESIS_SUMMARY synthesis;
    if (!vexel_retime_compile(opts, timed_engine, path, r, sdc, result, err, &ra, true, "retiming", &synthesis))
        return VEXEL_RETIME_FAILED;
    const RTM_FLOW_SOLVE_PROFILE solve_profile = rtm_flow_solve_profile();
    const double time_limit = rtm_time_limit_seconds();
    const RTM_TIME_BUDGET_RECORD budget = rtm_time_budget_record();
    const COMPILE_ENGINE_STATUS status = result.engine.status;
    // A retime that changed nothing leaves the design that was analysed before it, placed and
    // routed as it was: its timing stands. The engine's timing netlist times it otherwise, for it
    // keeps the engine's own model of the design: a register with an enable has its clock-enable
    // loop there (the register's output back to its data input through the loop's nodes), a hold
    // path the design as written, whose register keeps its enable, has not (a hold slack of
    // 0.756 ns read 0.297 ns).
    if (result.netlist_changed == false)
        for (COMPILE_CLOCK_TIMING &after : result.after)
            for (const COMPILE_CLOCK_TIMING &before : result.before)
                if (before.name == after.name) {
                    after.setup_slack_ps = before.setup_slack_ps;
                    after.hold_slack_ps = before.hold_slack_ps;
                    after.setup_slack_from = before.setup_slack_from;
                    after.hold_slack_from = before.hold_slack_from;
                    after.fmax_mhz = before.fmax_mhz;
                    after.endpoint_setup_slacks_ps = before.endpoint_setup_slacks_ps;
                }
    // The retimed design's timing netlist as a project beside the reports, for the timing script
    // of the critical chains (`vexel tcl` reopens it).
    std::error_code ec;
    if (status == COMPILE_ENGINE_STATUS::RETIMED &&
        std::filesystem::exists(std::filesystem::path(vexel_run_dir()) / VEXEL_TIMING_SCRIPT, ec)) {
        const std::string project_error = sta_write_project(vexel_run_dir(), vexel_compile_name(path), sdc);
        if (!project_error.empty())
            vexel_warning(err, "the project of the retimed design was not written: " + project_error);
    }
    const std::vector<std::string> reasons = limiting_reasons(vexel_compile_name(path));
    const std::string unmarked = outcome_text(status, result, path, sdc, reasons);
    // A setting that moves registers over their asynchronous clears makes a run that moved
    // registers a what-if.
    const std::string what_if = unmarked == "retimed" ? vexel_clear_what_if(*r.netlist) : std::string();
    const std::string outcome = what_if.empty() ? unmarked : unmarked + " (what-if, " + what_if + ")";
    // The run's time ends here: a proof states its own seconds on its line.
    const VEXEL_RUN_TIME run_time = run_clock.finish();

    // --prove: the written design against the input, compared from the additional reset cycles
    // the retime stored on (the most of any clock, counted on every clock). It reads the written
    // design where the run wrote it, before the run's files are put in place, so that the page can
    // show its verdict.
    PROVE_RESULT proof;
    const bool prove = opts.prove && status == COMPILE_ENGINE_STATUS::RETIMED && result.wrote_blif;
    if (prove) {
        int reset_cycles = 0;
        for (const auto &[clock, cycles] : result.reset_cycles_stored)
            reset_cycles = std::max(reset_cycles, cycles);
        // A design given as Verilog is proven against the netlist its synthesis made (kept in
        // the output folder), as it was before the run's files went in place.
        // A Verilog design's netlist is read where its synthesis wrote it: the run's files, that
        // netlist among them, go in place after the proof.
        const std::string original_file = opts.sources.empty() ? prove_copy.file : synthesis.netlist_file;
        if (!vexel_prove(opts, prove_original, result.blif_file, reset_cycles, proof, err, original_file,
                         opts.write_blif))
            return VEXEL_RETIME_FAILED;
    }

    // The report page, from the reports the run wrote, goes in place with them.
    if (status == COMPILE_ENGINE_STATUS::RETIMED && !opts.html.empty()) {
        VEXEL_HTML_PAGE page = vexel_html_compile_page("retime", opts, r.netlist->get_design_name(), path, sdc, result);
        page.outcome = outcome;
        page.holds = reasons;
        page.synthesis = synthesis.text;
        page.synthesis_netlist = synthesis.netlist;
        page.synthesis_notes = synthesis.notes;
        if (prove) {
            page.proof_result = prove_verdict_name(proof.verdict);
            page.proof = prove_result_text(proof);
        }
        vexel_html_add_prediction(page, ra);
        page.reports = vexel_html_reports_in(vexel_run_dir(), vexel_compile_name(path));
        if (!vexel_html_write_page(opts, page, err))
            return VEXEL_RETIME_FAILED;
    }
    // A retime that failed leaves the earlier results as they were; one that ran puts its files in
    // place before it says where they are.
    if (status == COMPILE_ENGINE_STATUS::RETIMED && !vexel_commit_run(err))
        return VEXEL_RETIME_FAILED;

    auto registers_after = [](const COMPILE_CLOCK_TIMING &, const COMPILE_CLOCK_TIMING *a) -> std::optional<int> {
        return a ? a->registers_written : std::nullopt;
    };
    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("retime");
        j["design"] = r.netlist->get_design_name();
        j["file"] = path;
        j["sdc"] = vexel_json_file(sdc);
        j["delays"] = opts.delays;
        j["status"] = status_of_outcome(unmarked);
        j["outcome"] = outcome;
        j["what_if"] = what_if.empty() ? nlohmann::json(nullptr) : nlohmann::json(what_if);
        j["netlist_changed"] = result.netlist_changed ? nlohmann::json(*result.netlist_changed) : nlohmann::json(nullptr);
        if (result.depop.ran)
            j["depopulation"] = vexel_depop_json(result.depop);
        if (result.early.ran)
            j["early_retime"] = vexel_early_json(result.early);
        if (result.engine.router_retime)
            j["router_retime"] = vexel_router_retime_json(result.engine);
        j["reset_sequence"] = vexel_reset_cycles_json(result.reset_cycles_previous, result.reset_cycles_stored);
        if (result.fresh_timing.ran)
            j["fresh_timing_check"] = {{"equal", result.fresh_timing.equal()},
                                       {"terms_compared", result.fresh_timing.terms_compared},
                                       {"terms_only_one", result.fresh_timing.terms_only_one},
                                       {"mismatches", result.fresh_timing.mismatches},
                                       {"setup_mismatches", result.fresh_timing.setup_mismatches},
                                       {"hold_mismatches", result.fresh_timing.hold_mismatches},
                                       {"clock_mismatches", result.fresh_timing.clock_mismatches},
                                       {"max_difference_ps", result.fresh_timing.max_difference_ps},
                                       {"examples", result.fresh_timing.examples}};
        j["clocks"] = nlohmann::json::array();
        for (size_t i = 0; i < result.before.size(); ++i) {
            const COMPILE_CLOCK_TIMING &b = result.before[i];
            const COMPILE_CLOCK_TIMING *a = vexel_clock_after(result, b);
            nlohmann::ordered_json c;
            c["name"] = b.name;
            c["period_ps"] = b.period_ps;
            c["fmax_mhz"] = (a ? a->fmax_mhz : b.fmax_mhz) ? nlohmann::json(*(a ? a->fmax_mhz : b.fmax_mhz))
                                                           : nlohmann::json(nullptr);
            c["fmax_before_mhz"] = b.fmax_mhz ? nlohmann::json(*b.fmax_mhz) : nlohmann::json(nullptr);
            c["fmax_after_mhz"] = a && a->fmax_mhz ? nlohmann::json(*a->fmax_mhz) : nlohmann::json(nullptr);
            c["setup_slack_ps"] = opt_json(a ? a->setup_slack_ps : b.setup_slack_ps);
            c["hold_slack_ps"] = opt_json(a ? a->hold_slack_ps : b.hold_slack_ps);
            c["setup_slack_before_ps"] = opt_json(b.setup_slack_ps);
            c["setup_slack_after_ps"] = opt_json(a ? a->setup_slack_ps : std::nullopt);
            c["hold_slack_before_ps"] = opt_json(b.hold_slack_ps);
            c["hold_slack_after_ps"] = opt_json(a ? a->hold_slack_ps : std::nullopt);
            // The launch clock of the worst path when it crosses from another clock (null: the
            // clock's own paths).
            c["setup_slack_before_from"] = from_json(b.setup_slack_from);
            c["setup_slack_after_from"] = from_json(a ? a->setup_slack_from : std::string());
            c["hold_slack_before_from"] = from_json(b.hold_slack_from);
            c["hold_slack_after_from"] = from_json(a ? a->hold_slack_from : std::string());
            c["registers_before"] = b.registers;
            c["registers_after"] = opt_json(registers_after(b, a));
            c["timing_netlist_registers_after"] = a ? nlohmann::json(a->registers) : nlohmann::json(nullptr);
            j["clocks"].push_back(c);
        }
        j["unconstrained_start_points"] = result.unconstrained_start_points;
        j["unconstrained_end_points"] = result.unconstrained_end_points;
        j["routed_connections"] = result.routed_connections;
        j["timing_models"] = result.timing_models;
        j["cut_edges"] = result.cut_edges;
        // The registers of the last flow-retimer pass against its Bellman-Ford solution alone (in
        // the engine's dual graph; null when the flow retimer never ran).
        const RTM_FLOW_RETIMER_REGISTERS fr = rtm_flow_retimer_registers();
        nlohmann::ordered_json f;
        f["calls"] = fr.calls;
        f["calls_above_bellman_ford"] = fr.calls_above_bellman_ford;
        f["calls_costlier_than_bellman_ford"] = fr.calls_costlier_than_bellman_ford;
        f["registers_bellman_ford"] = fr.calls ? nlohmann::json(fr.bellman_ford) : nlohmann::json(nullptr);
        f["registers"] = fr.calls ? nlohmann::json(fr.flow) : nlohmann::json(nullptr);
        f["solves"] = vexel_flow_solves_json(solve_profile, retime_seconds);
        j["flow_retimer"] = f;
        j["time_limit"] = time_limit_json(time_limit, budget);
        if (opts.retiming_aware)
            j["retiming_aware"] = vexel_retiming_aware_json(ra);
        j["time"] = vexel_run_time_json(run_time);
        j["output_dir"] = opts.output_dir;
        j["stage_report"] = (std::filesystem::path(opts.output_dir) / (vexel_compile_name(path) + ".fit.rpt")).string();
        j["wrote_blif"] = result.wrote_blif ? nlohmann::json(opts.write_blif) : nlohmann::json(nullptr);
        j["html"] = vexel_json_file(status == COMPILE_ENGINE_STATUS::RETIMED ? opts.html : std::string());
        if (prove)
            j["proof"] = vexel_prove_json(proof);
        out << vexel_json_text(j) << "\n";
    } else {
        out << "design " << r.netlist->get_design_name() << " (" << path << ")\n";
        out << "  constraints: " << vexel_sdc_shown(opts, sdc)
            << "; delays: " << vexel_delays_text(opts.delays) << "\n";
        if (result.early.ran)
            out << vexel_early_text(result.early);
        out << "  retime: " << outcome << "\n";
        if (result.engine.router_retime) {
            out << "  router's retime: " << result.engine.router_limits.size() << " clock transfers";
            for (size_t i = 0; i < result.engine.router_limits.size(); ++i)
                out << (i ? ", " : "; limits: ") << vexel_router_limit_name(result.engine.router_limits[i]);
            out << "\n";
        }
        char buf[256];
        for (size_t i = 0; i < result.before.size(); ++i) {
            const COMPILE_CLOCK_TIMING &b = result.before[i];
            const COMPILE_CLOCK_TIMING *a = vexel_clock_after(result, b);
            std::snprintf(buf, sizeof buf, "  clock %-12s period %8s ns", b.name.c_str(),
                          ns_text(b.period_ps).c_str());
            out << buf << "  Fmax " << mhz_text(b.fmax_mhz) << " -> " << (a ? mhz_text(a->fmax_mhz) : std::string("n/a"))
                << " MHz  setup slack " << slack_text(b.setup_slack_ps, b.setup_slack_from) << " -> "
                << (a ? slack_text(a->setup_slack_ps, a->setup_slack_from) : std::string("n/a")) << " ns  hold slack "
                << slack_text(b.hold_slack_ps, b.hold_slack_from) << " -> "
                << (a ? slack_text(a->hold_slack_ps, a->hold_slack_from) : std::string("n/a")) << " ns  registers "
                << b.registers
                << " -> " << (registers_after(b, a) ? std::to_string(*registers_after(b, a)) : std::string("n/a"))
                << "\n";
        }
        for (const VEXEL_PREDICTED_CLOCK &c : ra.clocks)
            out << "  clock " << c.name << ": predicted setup slack after retiming "
                << ns_text(c.predicted_setup_slack_ps) << " ns (retiming-aware fit)\n";
        out << vexel_reset_cycles_text(result.reset_cycles_previous, result.reset_cycles_stored);
        out << time_limit_text(time_limit, budget);
        out << vexel_cost_scaling_advice_text(solve_profile, retime_seconds);
        out << vexel_run_time_text(run_time);
        if (result.wrote_blif && status == COMPILE_ENGINE_STATUS::RETIMED)
            out << "  wrote " << opts.write_blif << "\n";
        if (status == COMPILE_ENGINE_STATUS::RETIMED && !opts.html.empty())
            out << "  wrote the report page " << opts.html << "\n";
        if (prove)
            out << "  proof: " << prove_result_text(proof) << "\n";
        if (status == COMPILE_ENGINE_STATUS::RETIMED)
            out << "  reports in " << opts.output_dir << " (the stage report with the critical chains: "
            << vexel_compile_name(path) << ".fit.rpt)\n";
    }
    // The engine's test mode writes a test pattern of the device's routing registers in place of a
    // retiming: the files are there, but the design no longer behaves as the input does, so the
    // run does not end as a retime that succeeded.
    if (status == COMPILE_ENGINE_STATUS::RETIMED && RTM_CFG::RTM_TEST_MAKE_ALL_HIPI_REG) {
        vexel_error(err, "RTM_TEST_MAKE_ALL_HIPI_REG is on: the design written is the routing-register test "
                         "pattern (routing elements made registers, flip-flops bypassed), not a retiming of the "
                         "input");
        return VEXEL_RETIME_FAILED;
    }
    if (prove && status == COMPILE_ENGINE_STATUS::RETIMED)
        return vexel_prove_exit_code(proof);
    return vexel_retime_exit_code(status, "the retime of " + path, err);
}

COMPILE_ENGINE_RESULT vexel_run_engine_retime(RTM_ENV &env, const std::function<bool()> &ran)
{
    std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(&env));
    const bool ok = engine->retime();
    engine.reset();
    COMPILE_ENGINE_RESULT r;
    r.status = ok && (!ran || ran()) ? COMPILE_ENGINE_STATUS::RETIMED : COMPILE_ENGINE_STATUS::FAILED;
    return r;
}

std::vector<TDB_TIMING_MODEL> vexel_engine_timing_models(CMP_FACADE &facade)
{
    VEXEL_ENGINE_SCOPE scope(facade);
    std::vector<TDB_TIMING_MODEL> models;
    scope.engine().get_timing_models_to_use(models);
    return models;
}

int vexel_retime_exit_code(COMPILE_ENGINE_STATUS status, const std::string &what, std::ostream &err)
{
    switch (status) {
    case COMPILE_ENGINE_STATUS::RETIMED:
        return VEXEL_RETIME_OK;
    case COMPILE_ENGINE_STATUS::FAILED:
        break;
    }
    vexel_error(err, what + " failed");
    return VEXEL_RETIME_FAILED;
}
