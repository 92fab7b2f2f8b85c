// `vexel fast-forward [DESIGN.blif] [retime's options]`: the compile of vexel retime with the
// engine's Fast Forward retime mode: after a base retiming the engine relaxes, step by step, what
// stops each clock transfer from going faster and retimes again. Prints the step table (step,
// what was relaxed, Fmax per clock), the limiting chain of every clock transfer where Fast Forward
// stopped, and the recommendations that reach the last step's Fmax (text, or --json). --write-blif
// writes the design as fitted, before the steps.
#include "tools/vexel/vexel_cmd_fast_forward.h"

#include <cstdio>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/blif/blif_writer.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/compile/compile_flow.h"
#include "host/flow/compile/snapshot.h"
#include "config/rtm_cfg.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_utility.h"
#include "reports/rtm_report_ffc.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_html_run.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"

namespace {

// The engine step: the design marked as the Fast Forward snapshot before the engine is made (its
// settings reader decides the flow from it), then the engine's main retime.
COMPILE_ENGINE_RESULT run_fast_forward(CMP_FACADE &, RTM_ENV &env)
{
    rtm_ffc_clear_last_result();
    flow_set_snapshot("fastforward");
    return vexel_run_engine_retime(env, [] { return rtm_ffc_last_result().m_ran; });
}

std::string mhz(const RTM_FFC_CLOCK_FMAX &c)
{
    if (c.m_period_ps <= 0)
        return "unbounded";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f MHz", c.fmax_mhz());
    return b;
}

std::string step_name(const RTM_FFC_STEP_SUMMARY &s)
{
    std::string name = s.m_step == 0 ? std::string("base") : std::to_string(s.m_step);
    return s.m_is_last ? name + " (final)" : name;
}

nlohmann::ordered_json clocks_json(const std::vector<RTM_FFC_CLOCK_FMAX> &clocks)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const RTM_FFC_CLOCK_FMAX &c : clocks)
        j[c.m_clock_name] = c.m_period_ps > 0 ? nlohmann::ordered_json(c.fmax_mhz()) : nlohmann::ordered_json(nullptr);
    return j;
}

// What the Fast Forward flow's retimes leave out that vexel retime's keeps, by the engine settings
// of the run: hold timing (off with both its static and its dynamic constraints disabled, the
// flow's default) and setup-cost minimisation (off by the flow's default, or switched off by the
// hold cap during the run). With either off the base step's Fmax can differ from vexel retime's.
struct BASE_SETTINGS
{
    bool hold = RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.get_value() == false ||
                RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.get_value() == false;
    bool setup_cost = RTM_CFG::RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER.get_value();

    std::string text() const
    {
        std::string t = std::string("hold timing ") + (hold ? "on" : "off") + ", setup cost " +
                        (setup_cost ? "minimised" : "not minimised");
        return hold && setup_cost ? t : t + " (Fast Forward's settings: its Fmax can differ from vexel retime's)";
    }
};

} // namespace

int vexel_cmd_fast_forward(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    std::string path, sdc;
    BLIF_READ_RESULT r;
    COMPILE_RESULT result;
    // --write-blif writes the design as fitted, the one the steps start from: each step is a what-if
    // retime that relaxes the user's restrictions (power-up values, don't-touches, added pipeline
    // stages), so the netlist the last step leaves computes something else.
    std::string write_error;
    const COMPILE_ENGINE_STEP step = [&](CMP_FACADE &facade, RTM_ENV &env) {
        if (!opts.write_blif.empty())
            write_error = blif_write_file(*facade.get_atom_netlist(), vexel_run_output(opts.write_blif));
        return run_fast_forward(facade, env);
    };
    const VEXEL_RUN_END run_end;
    if (!vexel_retime_compile(opts, step, path, r, sdc, result, err, nullptr, false))
        return VEXEL_RETIME_FAILED;
    if (!write_error.empty()) {
        vexel_error(err, write_error);
        return VEXEL_RETIME_FAILED;
    }
    const COMPILE_ENGINE_STATUS status = result.engine.status;
    const RTM_FFC_RESULT &ffc = rtm_ffc_last_result();
    const BASE_SETTINGS base;
    const std::string no_clocks = vexel_no_clocks_text(result.before, path, sdc);
    // The report page, with the steps, goes in place with the run's reports.
    if (status == COMPILE_ENGINE_STATUS::RETIMED && !opts.html.empty()) {
        VEXEL_HTML_PAGE page =
            vexel_html_compile_page("fast-forward", opts, r.netlist->get_design_name(), path, sdc, result);
        page.fast_forward = &ffc;
        page.outcome = no_clocks.empty() ? "completed, " + std::to_string(ffc.m_steps.size()) + " steps (" + base.text() + ")"
                                         : no_clocks;
        if (!ffc.m_steps.empty())
            for (const RTM_FFC_STEP_SUMMARY::SCT &sct : ffc.m_steps.back().m_super_cts)
                page.holds.push_back(sct.m_name + ": " + sct.m_limiting_chain);
        page.reports = vexel_html_reports_in(vexel_run_dir(), vexel_compile_name(path));
        if (!vexel_html_write_page(opts, page, err))
            return VEXEL_RETIME_FAILED;
    }
    if (status == COMPILE_ENGINE_STATUS::RETIMED && !vexel_commit_run(err))
        return VEXEL_RETIME_FAILED;
    if (!ffc.m_recommendation_file_error.empty())
        vexel_warning(err, ffc.m_recommendation_file_error);

    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("fast-forward");
        j["design"] = r.netlist->get_design_name();
        j["file"] = path;
        j["sdc"] = vexel_json_file(sdc);
        j["delays"] = opts.delays;
        j["status"] = status != COMPILE_ENGINE_STATUS::RETIMED ? "failed" : no_clocks.empty() ? "completed" : "no clocks";
        if (!no_clocks.empty())
            j["outcome"] = no_clocks;
        j["before"] = clocks_json(ffc.m_before);
        j["retime_settings"] = {{"hold_timing", base.hold}, {"setup_cost_minimized", base.setup_cost}};
        j["steps"] = nlohmann::ordered_json::array();
        for (const RTM_FFC_STEP_SUMMARY &s : ffc.m_steps) {
            nlohmann::ordered_json step;
            step["step"] = s.m_step;
            step["final"] = s.m_is_last;
            step["relaxed"] = s.m_relaxed;
            step["fmax_mhz"] = clocks_json(s.m_clocks);
            step["clock_transfers"] = nlohmann::ordered_json::array();
            for (const RTM_FFC_STEP_SUMMARY::SCT &sct : s.m_super_cts) {
                nlohmann::ordered_json t;
                t["name"] = sct.m_name;
                t["slack_ps"] = sct.m_slack_ps;
                t["relationship_ps"] = sct.m_relationship_ps;
                t["limiting_chain"] = sct.m_limiting_chain;
                t["chain"] = sct.m_chain_lines;
                t["recommendation_count"] = sct.m_recommendation_count;
                t["recommendations"] = sct.m_recommendation_lines;
                t["new_recommendations"] = sct.m_new_recommendation_lines;
                step["clock_transfers"].push_back(t);
            }
            j["steps"].push_back(step);
        }
        j["recommendations"] = nlohmann::ordered_json::array();
        for (const RTM_FFC_RECOMMENDATION_SUMMARY &rec : ffc.m_recommendations) {
            nlohmann::ordered_json x;
            x["type"] = rec.m_type;
            x["type_name"] = rec.m_type_name;
            x["text"] = rec.m_text;
            x["reason"] = rec.m_reason;
            x["names"] = rec.m_names;
            if (rec.m_type >= 6 && rec.m_type <= 10)
                x["stages"] = rec.m_stages;
            j["recommendations"].push_back(x);
        }
        j["why_stopped"] = ffc.m_why_stopped;
        // The clock summary tables: header row first, a row per clock.
        j["clock_fmax_summary"] = ffc.m_fmax_table;
        j["clock_slack_summary"] = ffc.m_slack_table;
        if (!ffc.m_recommendation_file.empty())
            j["recommendation_file"] = ffc.m_recommendation_file;
        j["html"] = vexel_json_file(status == COMPILE_ENGINE_STATUS::RETIMED ? opts.html : std::string());
        out << vexel_json_text(j) << "\n";
    } else {
        out << "design " << r.netlist->get_design_name() << " (" << path << ")\n";
        out << "  constraints: " << vexel_sdc_shown(opts, sdc)
            << "; delays: " << vexel_delays_text(opts.delays) << "\n";
        // Nothing timed: no Fmax to give before retiming or after a step.
        const std::vector<RTM_FFC_STEP_SUMMARY> no_steps;
        if (no_clocks.empty()) {
            out << "  before retiming:";
            for (const RTM_FFC_CLOCK_FMAX &c : ffc.m_before)
                out << "  " << c.m_clock_name << " " << mhz(c);
            out << "\n  Fast Forward steps (" << base.text() << "):\n";
        } else {
            out << "  " << no_clocks << "\n";
        }
        for (const RTM_FFC_STEP_SUMMARY &s : no_clocks.empty() ? ffc.m_steps : no_steps) {
            std::string relaxed;
            for (const std::string &x : s.m_relaxed)
                relaxed += (relaxed.empty() ? "" : "; ") + x;
            out << "    step " << step_name(s) << ": relaxed " << (relaxed.empty() ? std::string("nothing") : relaxed)
                << "\n     ";
            for (const RTM_FFC_CLOCK_FMAX &c : s.m_clocks)
                out << " " << c.m_clock_name << " " << mhz(c);
            out << "\n";
        }
        out << "  recommendations:" << (ffc.m_recommendations.empty() ? " none" : "") << "\n";
        for (const RTM_FFC_RECOMMENDATION_SUMMARY &rec : ffc.m_recommendations)
            out << "    [" << rec.m_type << "] " << rec.m_text << "\n";
        // The last step's recommendations grouped per clock transfer, type, domain, entity and
        // instance.
        if (!ffc.m_steps.empty()) {
            bool any = false;
            for (const RTM_FFC_STEP_SUMMARY::SCT &sct : ffc.m_steps.back().m_super_cts)
                any = any || sct.m_recommendation_count > 0;
            if (any) {
                out << "  recommendations by clock transfer:\n";
                for (const RTM_FFC_STEP_SUMMARY::SCT &sct : ffc.m_steps.back().m_super_cts) {
                    if (sct.m_recommendation_count == 0)
                        continue;
                    out << "    " << sct.m_name << ":\n";
                    for (const std::string &line : sct.m_recommendation_lines)
                        out << "      " << line << "\n";
                }
            }
        }
        // The clock summary tables, cells between " ; ".
        for (const auto *table : {&ffc.m_fmax_table, &ffc.m_slack_table}) {
            if (table->size() < 2)
                continue;
            out << (table == &ffc.m_fmax_table ? "  clock Fmax summary:\n" : "  clock worst-case slack summary:\n");
            for (const std::vector<std::string> &row : *table) {
                std::string line;
                for (const std::string &cell : row)
                    line += (line.empty() ? "" : " ; ") + cell;
                out << "    " << line << "\n";
            }
        }
        if (!ffc.m_recommendation_file.empty())
            out << "  recommendation file: " << ffc.m_recommendation_file << "\n";
        if (!ffc.m_why_stopped.empty())
            out << "  why Fast Forward stopped:\n";
        for (const std::string &line : ffc.m_why_stopped)
            out << "    " << line << "\n";
        if (status == COMPILE_ENGINE_STATUS::RETIMED && !opts.html.empty())
            out << "  wrote the report page " << opts.html << "\n";
    }
    return vexel_retime_exit_code(status, "the Fast Forward run of " + path, err);
}
