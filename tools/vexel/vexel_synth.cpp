#include "tools/vexel/vexel_synth.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/blif/blif_reader.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_file_io.h"
#include "tools/vexel/vexel_data_dir.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"

namespace {

// What this process's syntheses made: files new in their folders, and the folders they made. The
// end of an interrupted run reads it from another thread.
struct SYNTH_MADE
{
    std::vector<std::string> files;
    std::vector<std::string> dirs;
};
std::mutex synth_made_lock;
SYNTH_MADE &synth_made()
{
    static SYNTH_MADE made;
    return made;
}

} // namespace

void vexel_synthesis_made(std::vector<std::string> &files, std::vector<std::string> &dirs)
{
    std::lock_guard<std::mutex> guard(synth_made_lock);
    files = synth_made().files;
    dirs = synth_made().dirs;
}

void vexel_synthesis_abandon()
{
    std::lock_guard<std::mutex> guard(synth_made_lock);
    SYNTH_MADE &made = synth_made();
    std::error_code ec;
    for (const std::string &f : made.files)
        std::filesystem::remove(f, ec);
    for (auto it = made.dirs.rbegin(); it != made.dirs.rend(); ++it)
        std::filesystem::remove(*it, ec); // only when empty
    made = SYNTH_MADE();
}

namespace {

// text with the paths of the run's folder as the files will stand when the run ends.
std::string shown_text(std::string text, const std::string &run_dir, const std::string &output_dir)
{
    if (run_dir.empty())
        return text;
    const std::string from = run_dir + "/", to = (std::filesystem::path(output_dir) / "").string();
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The log of a synthesis that failed in the run's folder, which goes with the run: kept in a
// folder of its own in the system's temporary folder, whose path replaces it in error.
void keep_failed_log(SYNTH_RESULT &result)
{
    std::error_code ec;
    if (result.log.empty() || !std::filesystem::is_regular_file(result.log, ec) ||
        result.error.find(result.log) == std::string::npos)
        return;
    std::string dir = (std::filesystem::temp_directory_path(ec) / "vexel-synth-XXXXXX").string();
    if (ec || ::mkdtemp(dir.data()) == nullptr)
        return;
    const std::filesystem::path kept = std::filesystem::path(dir) / std::filesystem::path(result.log).filename();
    if (!std::filesystem::copy_file(result.log, kept, ec))
        return;
    for (size_t at = result.error.find(result.log); at != std::string::npos;
         at = result.error.find(result.log, at + kept.string().size()))
        result.error.replace(at, result.log.size(), kept.string());
}

// What a file of synthesis is, for messages.
const char *synthesis_file_role(const std::string &suffix)
{
    return suffix == ".blif" ? "netlist" : suffix == ".synth.ys" ? "script" : "log";
}

} // namespace

bool vexel_synthesise(const VEXEL_OPTIONS &opts, SYNTH_RESULT &result, std::ostream &err, bool into_run)
{
    // A second compile of a script into another folder than the open run's writes there itself.
    into_run = into_run && !vexel_run_open_elsewhere(opts.output_dir);
    std::string error;
    for (const std::string &src : opts.sources)
        if (!gen_check_readable(src, error)) {
            vexel_error(err, error);
            return false;
        }
    for (const std::string &dir : opts.include_dirs)
        if (std::error_code ec; !std::filesystem::is_directory(dir, ec)) {
            vexel_error(err, dir + ": -I names no folder");
            return false;
        }
    std::error_code ec;
    const std::filesystem::path out(opts.output_dir);
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_directory(out, ec)) {
        vexel_error(err, opts.output_dir + ": cannot write into the output directory: not a folder");
        return false;
    }
    // The folders this synthesis makes, outermost first, and the files already there.
    std::vector<std::string> new_dirs;
    for (std::filesystem::path p = std::filesystem::absolute(out, ec).lexically_normal(); !p.empty() && p != p.parent_path();
         p = p.parent_path()) {
        if (std::filesystem::exists(p, ec))
            break;
        new_dirs.insert(new_dirs.begin(), p.string());
    }
    if (!into_run) // the run makes its own
        std::filesystem::create_directories(out, ec);
    if (ec) {
        vexel_error(err, opts.output_dir + ": cannot write into the output directory: " + ec.message());
        return false;
    }
    // Into the run's folder: the output directory's files are the run's only when it ends well,
    // and a user's file where one of them goes is never replaced.
    std::string run_dir;
    if (into_run) {
        std::string error;
        if (!vexel_run_begin_synthesis(opts.output_dir, error)) {
            vexel_error(err, error);
            return false;
        }
        for (const char *suffix : {".blif", ".synth.ys", ".synth.log"}) {
            const std::filesystem::path f = out / (opts.top + suffix);
            if (std::filesystem::exists(std::filesystem::symlink_status(f, ec)) && !vexel_run_wrote(f.string())) {
                vexel_error(err, f.string() + ": a file vexel did not write stands where synthesis puts its " +
                                     synthesis_file_role(suffix) + "; move it away, or choose another output folder (-o)");
                return false;
            }
        }
        run_dir = vexel_run_dir();
    }
    SYNTH_OPTIONS so;
    so.sources = opts.sources;
    so.top = opts.top;
    so.include_dirs = opts.include_dirs;
    so.defines = opts.defines;
    so.params = opts.params;
    so.family = opts.family;
    so.flow_dir = vexel_data_file("yosys");
    so.work_dir = into_run ? run_dir : opts.output_dir;
    so.stem = opts.top;
    so.time_limit_seconds = cfg_get_int_value("vexel_synth_time_limit", 3600);
    // The files it makes are noted before it begins, so that a run interrupted during synthesis
    // removes them too.
    std::vector<std::string> existing, making;
    for (const char *suffix : {".synth.ys", ".synth.log", ".blif"}) {
        const std::filesystem::path f = out / (opts.top + suffix);
        (into_run || std::filesystem::exists(f, ec) ? existing : making).push_back(f.string());
    }
    if (into_run)
        new_dirs.clear(); // the run's own
    {
        std::lock_guard<std::mutex> guard(synth_made_lock);
        SYNTH_MADE &made = synth_made();
        made.dirs.insert(made.dirs.end(), new_dirs.begin(), new_dirs.end());
        made.files.insert(made.files.end(), making.begin(), making.end());
    }
    result = synth_run(so);
    {
        std::lock_guard<std::mutex> guard(synth_made_lock);
        SYNTH_MADE &made = synth_made();
        for (const std::string &f : {result.script, result.log, result.blif})
            if (!into_run && !f.empty() && std::find(existing.begin(), existing.end(), f) == existing.end() &&
                std::find(made.files.begin(), made.files.end(), f) == made.files.end())
                made.files.push_back(f);
    }
    for (const std::string &w : result.warnings)
        vexel_warning(err, shown_text(w, run_dir, opts.output_dir));
    for (const std::string &n : result.notes)
        vexel_warning(err, opts.sources.front() + ": " + n);
    if (!result.ok) {
        if (into_run)
            keep_failed_log(result);
        vexel_error(err, shown_text(result.error, run_dir, opts.output_dir));
        return false;
    }
    return true;
}

int vexel_cmd_synth(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    VEXEL_OPTIONS import = opts;
    import.write_blif.clear(); // the netlist itself is copied below, not written back by the importer
    std::string path;
    BLIF_READ_RESULT r;
    SYNTH_RESULT s;
    if (!vexel_check_write_blif(opts, err) ||
        (!opts.sources.empty() && !vexel_check_outputs_not_inputs(opts, opts.sources.front(), err)) ||
        !vexel_import_design(import, path, r, err, &s))
        return 1;
    if (!opts.write_blif.empty()) {
        std::string text, error;
        if (!gen_read_file(s.blif, text, error) || !(error = gen_write_file(opts.write_blif, text)).empty()) {
            vexel_error(err, error);
            return 1;
        }
    }
    const SYNTH_SUMMARY sum = synth_describe(*r.netlist);
    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("synth");
        j["design"] = opts.top;
        j["sources"] = opts.sources;
        j["family"] = opts.family;
        j["netlist"] = vexel_run_shown(s.blif);
        j["script"] = vexel_run_shown(s.script);
        j["log"] = vexel_run_shown(s.log);
        j["luts"] = sum.luts;
        j["registers"] = sum.registers;
        j["registers_by_controls"] = sum.registers_by_controls;
        j["carry_bits"] = sum.carry_bits;
        j["carry_chains"] = sum.carry_chains;
        j["ram_blocks_by_mode"] = sum.ram_blocks_by_mode;
        j["lutrams"] = sum.lutrams;
        j["dsp_blocks"] = sum.dsp_blocks;
        j["dsp_blocks_by_stage"] = {{"input", sum.dsp_registered}, {"pipeline", sum.dsp_pipelined},
                                    {"output", sum.dsp_output_registered}};
        j["not_on_blocks"] = s.notes;
        j["warnings"] = s.warnings;
        j["wrote_blif"] = vexel_json_file(opts.write_blif);
        out << vexel_json_text(j) << "\n";
        return 0;
    }
    out << "design " << opts.top << " (";
    for (size_t i = 0; i < opts.sources.size(); ++i)
        out << (i ? " " : "") << opts.sources[i];
    out << ")\n  synthesis: " << synth_summary_text(sum) << "\n";
    for (const std::string &n : s.notes)
        out << "  not on a block: " << n << "\n";
    out << "  netlist " << vexel_run_shown(s.blif) << " (script " << vexel_run_shown(s.script) << ", log "
        << vexel_run_shown(s.log) << ")\n";
    if (!opts.write_blif.empty())
        out << "  wrote " << opts.write_blif << "\n";
    return 0;
}
