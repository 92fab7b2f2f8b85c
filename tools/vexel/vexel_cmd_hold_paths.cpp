// `vexel hold-paths` (see vexel_cmd_hold_paths.h).
#include "tools/vexel/vexel_cmd_hold_paths.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "host/flow/blif/blif_reader.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/gen/fio_path.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"

namespace {

const char *const k_logs[] = {"hold_violating_paths.log", "hold_satisfying_paths.log",
                              "hold_violating_paths_verbose.log", "hold_satisfying_paths_verbose.log"};

// Lines of a log: one path each; -1 when the log is missing.
long count_lines(const std::filesystem::path &file)
{
    std::ifstream in(file);
    if (!in)
        return -1;
    long n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

COMPILE_ENGINE_RESULT run_hold_only(CMP_FACADE &, RTM_ENV &env)
{
    bool ok = false;
    {
        std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(&env));
        ok = static_cast<RTM_FLOW &>(*engine).report_hold_paths_only();
    }
    COMPILE_ENGINE_RESULT r;
    r.status = ok ? COMPILE_ENGINE_STATUS::RETIMED : COMPILE_ENGINE_STATUS::FAILED;
    return r;
}

} // namespace

int vexel_cmd_hold_paths(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    std::string path, sdc;
    BLIF_READ_RESULT r;
    COMPILE_RESULT result;
    // The engine writes the logs into the current directory, with its other debug files, each
    // replacing the earlier run's: a run that fails puts the earlier logs back, so that the four
    // always come from one run.
    const VEXEL_RUN_END run_end;
    const COMPILE_ENGINE_STEP step = [](CMP_FACADE &facade, RTM_ENV &env) {
        for (const char *log : k_logs)
            vexel_run_keep(fio_get_unc_full_path(log));
        return run_hold_only(facade, env);
    };
    if (!vexel_retime_compile(opts, step, path, r, sdc, result, err, nullptr, true, "recording the hold paths a retime could change"))
        return VEXEL_RETIME_FAILED;
    if (result.engine.status != COMPILE_ENGINE_STATUS::RETIMED)
        return vexel_retime_exit_code(result.engine.status, "the hold-only run of " + path, err);
    long counts[4];
    for (int i = 0; i < 4; ++i) {
        counts[i] = count_lines(fio_get_unc_full_path(k_logs[i]));
        if (counts[i] < 0) {
            vexel_error(err, std::string("the hold-only run wrote no ") + k_logs[i]);
            return VEXEL_RETIME_FAILED;
        }
    }
    if (!vexel_commit_run(err))
        return VEXEL_RETIME_FAILED;
    // Nothing timed: no hold path fails or meets hold, whatever the logs hold.
    const std::string no_clocks = vexel_no_clocks_text(result.before, path, sdc);
    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("hold-paths");
        j["design"] = r.netlist->get_design_name();
        j["file"] = path;
        j["sdc"] = vexel_json_file(sdc);
        j["status"] = no_clocks.empty() ? "recorded" : "no clocks";
        if (!no_clocks.empty())
            j["outcome"] = no_clocks;
        j["violating_paths"] = counts[2];
        j["violating_path_texts"] = counts[0];
        j["satisfying_paths"] = counts[3];
        j["satisfying_path_texts"] = counts[1];
        j["logs"] = k_logs;
        out << vexel_json_text(j) << "\n";
    } else {
        out << "design " << r.netlist->get_design_name() << " (" << path << ")\n";
        if (!no_clocks.empty()) {
            out << "  " << no_clocks << "\n";
            return VEXEL_RETIME_OK;
        }
        out << "  hold paths failing hold: " << counts[2] << " (" << counts[0] << " distinct)\n";
        out << "  hold paths meeting hold: " << counts[3] << " (" << counts[1] << " distinct)\n";
        // The engine walks back from the register sites a retime could fill: a path from a pad
        // (often the worst hold slack `vexel sta` gives) or between two flip-flops is not recorded.
        out << "  (paths that end or start at a routing-register slot; paths from pads and between two "
               "flip-flops are left out: vexel sta gives their hold slack)\n";
        out << "  logs: " << k_logs[0] << ", " << k_logs[1] << ", " << k_logs[2]
            << ", " << k_logs[3] << "\n";
    }
    return VEXEL_RETIME_OK;
}
