#include "tools/vexel/vexel_design.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <unordered_set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_constants.h"
#include "host/flow/blif/blif_writer.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_option.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "tools/vexel/vexel_data_dir.h"
#include "tools/vexel/vexel_generic_db.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"
#include "tools/vexel/vexel_run_paths.h"
#include "host/flow/synth/synth_dsp_registers.h"
#include "host/flow/synth/synth_ram_registers.h"
#include "tools/vexel/vexel_synth.h"

std::string vexel_sample_design_path() { return vexel_data_file("sample.blif"); }

namespace {

// Whether the design file is Verilog: named .v or .sv, or its first word is one that begins a
// Verilog file (`module`, a compiler directive).
bool looks_like_verilog(const std::string &path)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".v" || ext == ".sv" || ext == ".vh" || ext == ".svh")
        return true;
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word.rfind("//", 0) == 0) {
            std::getline(in, word);
            continue;
        }
        return word == "module" || word.rfind("module(", 0) == 0 || word.rfind("`timescale", 0) == 0 ||
               word.rfind("`include", 0) == 0 || word.rfind("`define", 0) == 0;
    }
    return false;
}

// An error the import of synthesis's netlist gave at one of its lines ("NETLIST:LINE: text"),
// told at the Verilog line the cell there came from (Yosys's src attribute of the cell), since
// the netlist goes with a run that fails; else at the first source.
std::string at_verilog_line(const std::string &error, const std::string &netlist, const std::string &log,
                            const std::vector<std::string> &sources)
{
    // "FILE:LINE" with FILE as the user named it.
    auto spelled = [&](const std::string &place) {
        const size_t colon = place.rfind(':');
        for (const std::string &src : sources)
            if (colon != std::string::npos && vexel_same_file(place.substr(0, colon), src))
                return src + place.substr(colon);
        return place;
    };
    const std::string prefix = netlist + ":";
    if (error.rfind(prefix, 0) != 0)
        return error;
    const size_t colon = error.find(": ", prefix.size());
    if (colon == std::string::npos)
        return error;
    const std::string text = error.substr(colon + 2);
    const int line = std::atoi(error.substr(prefix.size(), colon - prefix.size()).c_str());
    std::ifstream in(netlist);
    std::string l;
    for (int n = 1; line > 0 && std::getline(in, l); ++n) {
        if (n < line)
            continue;
        const bool cell = l.rfind(".names", 0) == 0 || l.rfind(".latch", 0) == 0 || l.rfind(".subckt", 0) == 0 ||
                          l.rfind(".gate", 0) == 0 || l.rfind(".end", 0) == 0;
        if (n > line && cell)
            break;
        if (l.rfind(".attr src \"", 0) != 0)
            continue;
        // "FILE:LINE.COL-LINE.COL|...": the first place, its line.
        std::string src = l.substr(11, l.find_first_of("|\"", 11) - 11);
        const size_t at = src.rfind(':');
        if (at == std::string::npos)
            break;
        const size_t dot = src.find('.', at);
        return spelled(src.substr(0, dot)) + ": " + text;
    }
    // A latch has no attributes of its own: Yosys's log names the process it was inferred from
    // ("Latch inferred for signal `\TOP.\q' from process `\TOP.$proc$FILE:LINE$N'").
    if (const size_t q = text.find("latch '"); q != std::string::npos) {
        std::string signal = text.substr(q + 7, text.find('\'', q + 7) - q - 7);
        signal = signal.substr(0, signal.find('['));
        std::ifstream lin(log);
        for (std::string ll; std::getline(lin, ll);) {
            const size_t at = ll.find("Latch inferred for signal `");
            if (at == std::string::npos || ll.find(".\\" + signal + "' from process `", at) == std::string::npos)
                continue;
            const size_t proc = ll.find("$proc$", at);
            const size_t end = proc == std::string::npos ? std::string::npos : ll.find('$', proc + 6);
            if (end != std::string::npos)
                return spelled(ll.substr(proc + 6, end - proc - 6)) + ": " + text;
        }
    }
    return sources.front() + ": " + text + " (in the netlist synthesis made of it)";
}

} // namespace

bool vexel_import_design(const VEXEL_OPTIONS &opts, std::string &path, BLIF_READ_RESULT &r, std::ostream &err,
                         SYNTH_RESULT *synth)
{
    path = opts.design.empty() ? vexel_sample_design_path() : opts.design;
    std::string error;
    if (!vexel_check_inputs(opts, err) || !vexel_check_write_blif(opts, err) || !vexel_check_working_folder(opts, err) ||
        !vexel_check_outputs_not_inputs(opts, path, err))
        return false;
    for (const std::string &src : opts.sources)
        if (!gen_check_readable(src, error)) {
            vexel_error(err, error);
            return false;
        }
    if (!gen_check_readable(path, error)) {
        vexel_error(err, error);
        return false;
    }
    if (!vexel_check_name_lengths(opts, path, err))
        return false;
    SYNTH_RESULT synthesised;
    // Both steps are phases of a retime's time (vexel_run_time.h).
    if (!opts.sources.empty()) {
        GEN_PROFILER profiler("VEXEL", "synthesis");
        if (!vexel_synthesise(opts, synthesised, err, true))
            return false;
    }
    GEN_PROFILER import_profiler("VEXEL", "import");
    BLIF_READ_OPTIONS read_options;
    read_options.top = opts.top;
    read_options.keep_buffers = opts.sources.empty() && cfg_is_on("vexel_keep_buffers", false);
    r = blif_read_file(opts.sources.empty() ? path : synthesised.blif, read_options);
    if (!opts.sources.empty() && r.ok()) {
        // The fitter packs a multiplier's input registers into its DSP block, and the registers
        // behind its product into its pipeline and output registers, as the block has them.
        synth_absorb_dsp_input_registers(*r.netlist);
        synth_absorb_dsp_output_registers(*r.netlist);
        // And a RAM block's output register, the register its read word goes to alone.
        synth_drop_dead_ram_output_buffers(*r.netlist);
        synth_absorb_ram_output_registers(*r.netlist);
        if (synth)
            *synth = synthesised;
        else
            err << "vexel: synthesis of " << opts.top << ": " << synth_summary_text(synth_describe(*r.netlist))
                << " (netlist " << vexel_run_shown(synthesised.blif) << ")\n";
    }
    for (const auto &w : r.warnings)
        vexel_warning(err, w);
    if (!r.ok()) {
        vexel_error(err, opts.sources.empty() && looks_like_verilog(path) ? path + ": " + VEXEL_VERILOG_HINT
                         : opts.sources.empty()                          ? r.error
                                                   : at_verilog_line(r.error, synthesised.blif, synthesised.log, opts.sources));
        return false;
    }
    return true;
}

bool vexel_fit_design(const VEXEL_OPTIONS &opts, const std::string &path, BLIF_READ_RESULT &r, CMP_FACADE &facade,
                      FIT_FLOW_OPTIONS &fo, FIT_RESULT &fit, std::ostream &err)
{
    facade.set_atom_netlist(r.netlist.get(), vexel_compile_name(path));
    // A new compile of the project: the reset cycles an earlier compile stored are replaced.
    vexel_generic_db_begin_compile();
    fo.family = opts.family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    fo.unit_delays = opts.delays == "unit";
    std::string error;
    if (!fit_design(facade, fo, fit, error)) {
        vexel_error(err, vexel_in_file(path, error));
        return false;
    }
    return true;
}

namespace {

// The constraints of --clock, written once per set of clocks into a scratch folder of the system's
// temporary folder, which goes when the process ends (or is interrupted). Never destroyed: the
// removal at exit runs before the scratch folders' registry is destroyed (it is registered after
// the registry is made).
std::map<std::string, std::string> &clock_sdc_files()
{
    static auto *files = new std::map<std::string, std::string>; // SDC text -> its file
    return *files;
}

void remove_clock_sdc_files()
{
    std::error_code ec;
    for (const auto &[text, file] : clock_sdc_files()) {
        const std::string dir = std::filesystem::path(file).parent_path().string();
        std::filesystem::remove_all(dir, ec);
        vexel_run_scratch_end(dir);
    }
    clock_sdc_files().clear();
}

std::string clock_sdc_file(const VEXEL_OPTIONS &opts)
{
    const std::string text = vexel_clock_sdc(opts);
    if (auto it = clock_sdc_files().find(text); it != clock_sdc_files().end())
        return it->second;
    std::error_code ec;
    std::string dir = (std::filesystem::temp_directory_path(ec) / "vexel-clock-XXXXXX").string();
    if (ec || ::mkdtemp(dir.data()) == nullptr)
        return "--clock: no scratch folder in the system's temporary folder";
    vexel_run_scratch_begin(dir);
    static const bool removal_registered = std::atexit(remove_clock_sdc_files) == 0;
    (void)removal_registered;
    const std::string file = (std::filesystem::path(dir) / "clocks.sdc").string();
    std::ofstream(file) << text;
    clock_sdc_files()[text] = file;
    return file;
}

} // namespace

std::string vexel_sdc_path(const VEXEL_OPTIONS &opts, const std::string &design_path)
{
    if (!opts.sdc.empty())
        return opts.sdc;
    if (!opts.clocks.empty())
        return clock_sdc_file(opts);
    // Whatever stands there is meant as the constraints: one that cannot be read (a dangling
    // link, a folder, no permission) is an error, not a design without clocks.
    const std::filesystem::path beside = std::filesystem::path(design_path).replace_extension(".sdc");
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(beside, ec)) ? beside.string() : std::string();
}

std::string vexel_sdc_shown(const VEXEL_OPTIONS &opts, const std::string &sdc)
{
    if (opts.clocks.empty() || !opts.sdc.empty())
        return sdc.empty() ? std::string("(none)") : sdc;
    std::string shown;
    for (const auto &[name, period] : opts.clocks)
        shown += (shown.empty() ? "--clock " : " --clock ") + name + "=" + period;
    return shown;
}

bool vexel_write_blif(const VEXEL_OPTIONS &opts, const CDB_ATOM_NETLIST &netlist, std::ostream &err)
{
    if (opts.write_blif.empty())
        return true;
    std::string error = blif_write_file(netlist, opts.write_blif);
    if (!error.empty())
        vexel_error(err, error);
    return error.empty();
}

namespace {

// The setting that lets a retime move registers over their asynchronous clears (null: none) and
// the number of such registers of the design.
const char *clear_what_if_setting(const CDB_ATOM_NETLIST &netlist, size_t &cleared)
{
    cleared = 0;
    const char *setting = cfg_is_on("RTM_ASYNCH_CLEAR_CONVERT", false)              ? "RTM_ASYNCH_CLEAR_CONVERT=on"
                          : !cfg_is_on("RTM_HAVING_ASYNCH_CLEAR_IS_DONT_TOUCH", true) ? "RTM_HAVING_ASYNCH_CLEAR_IS_DONT_TOUCH=off"
                          : cfg_is_on("rtm_enable_fast_forward_emulate", false)       ? "rtm_enable_fast_forward_emulate=on"
                                                                                      : nullptr;
    if (setting == nullptr)
        return nullptr;
    for (const CDB_ATOM_NODE *a : netlist.nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff() || a->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC))
            continue;
        const CDB_ATOM_ITERM *clr = a->get_input_term_by_type(DB_IPORT_CLR);
        cleared += clr && clr->is_connected() && !clr->is_logical_gnd();
    }
    return cleared ? setting : nullptr;
}

} // namespace

bool vexel_check_clears_can_be_written(const VEXEL_OPTIONS &opts, const CDB_ATOM_NETLIST &netlist, std::ostream &err)
{
    if (opts.write_blif.empty())
        return true;
    size_t cleared = 0;
    const char *setting = clear_what_if_setting(netlist, cleared);
    if (setting == nullptr)
        return true;
    vexel_error(err, std::string("--write-blif: ") + setting + " lets the retime move the design's " +
                         std::to_string(cleared) + (cleared == 1 ? " register" : " registers") +
                         " with an asynchronous clear as if " + (cleared == 1 ? "it had" : "they had") + " none, which " +
                         "no written design can keep; retime without --write-blif to see what it would gain");
    return false;
}

std::string vexel_clear_what_if(const CDB_ATOM_NETLIST &netlist)
{
    size_t cleared = 0;
    const char *setting = clear_what_if_setting(netlist, cleared);
    if (setting == nullptr)
        return std::string();
    return std::string(setting) + ": registers with an asynchronous clear moved as if they had none";
}

std::string vexel_compile_name(const std::string &design_path)
{
    const std::string stem = std::filesystem::path(design_path).stem().string();
    return stem.empty() || stem == "." || stem == ".." ? std::string("design") : stem;
}

namespace {

// Whether path (a folder to make a file in, or a file to replace) may be written; why holds the
// system's reason when not.
bool may_write(const std::filesystem::path &path, std::string &why)
{
    if (::access(path.c_str(), W_OK) == 0)
        return true;
    why = std::strerror(errno);
    return false;
}

} // namespace

bool vexel_check_inputs(const VEXEL_OPTIONS &opts, std::ostream &err)
{
    std::string error;
    for (const std::string *input : {&opts.sdc, &opts.settings})
        if (!input->empty() && !gen_check_readable(*input, error)) {
            vexel_error(err, error);
            return false;
        }
    return true;
}

bool vexel_check_write_blif(const VEXEL_OPTIONS &opts, std::ostream &err)
{
    return vexel_check_output_file(opts, opts.write_blif, err) && vexel_check_output_file(opts, opts.html, err);
}

bool vexel_check_output_file(const VEXEL_OPTIONS &opts, const std::string &output, std::ostream &err)
{
    if (!output.empty()) {
        const std::filesystem::path file(output);
        std::filesystem::path folder = file.parent_path();
        if (folder.empty())
            folder = ".";
        std::error_code ec;
        std::string why;
        const std::filesystem::file_status st = std::filesystem::status(file, ec);
        if (std::filesystem::is_directory(st))
            why = std::strerror(EISDIR);
        else if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
            why = "not a regular file (a device, a FIFO or a socket): name a file";
        else if (std::filesystem::exists(st))
            may_write(file, why);
        else if (!std::filesystem::exists(folder, ec)) {
            // Into the output directory, which the run makes: the file is put there at the end.
            if (std::filesystem::absolute(folder, ec).lexically_normal() !=
                std::filesystem::absolute(opts.output_dir, ec).lexically_normal())
                why = std::strerror(ENOENT);
        }
        else if (!std::filesystem::is_directory(folder, ec))
            why = std::strerror(ENOTDIR);
        else
            may_write(folder, why);
        if (!why.empty()) {
            vexel_error(err, output + ": cannot write the file: " + why);
            return false;
        }
    }
    return true;
}

bool vexel_set_output_directory(CMP_FACADE &facade, const VEXEL_OPTIONS &opts, const std::string &compile_name,
                                std::ostream &err, const std::string &design_identity)
{
    const std::filesystem::path dir(opts.output_dir);
    std::error_code ec;
    std::string why;
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
        why = std::strerror(ENOTDIR);
    else if (!std::filesystem::create_directories(dir, ec) && ec)
        why = ec.message();
    else
        may_write(dir, why);
    if (!why.empty()) {
        vexel_error(err, opts.output_dir + ": cannot write into the output directory: " + why);
        return false;
    }
    facade.set_output_dir(opts.output_dir);
    // Everything a run writes on its own (reports, the saved timing netlist) goes to the output
    // directory, not the working directory.
    gen_set_project_output_directory(opts.output_dir);
    TDB_MANAGER::get()->set_save_path((dir / (compile_name + VEXEL_SAVED_NETLIST_SUFFIX)).string());
    vexel_remove_compile_files(opts.output_dir, compile_name);
    if (!design_identity.empty())
        vexel_claim_stored_compile(opts.output_dir, compile_name, design_identity);
    return true;
}

void vexel_remove_compile_files(const std::string &dir_name, const std::string &compile_name)
{
    std::error_code ec;
    for (const std::string &file : vexel_compile_files(dir_name, compile_name))
        if (vexel_output_file_is_vexels(file, dir_name, compile_name))
            std::filesystem::remove(file, ec);
}

bool vexel_begin_run_output(CMP_FACADE &facade, const VEXEL_OPTIONS &opts, const std::string &design_path,
                            std::ostream &err)
{
    const std::string compile_name = vexel_compile_name(design_path);
    std::string error = vexel_output_dir_obstacle(opts.output_dir, compile_name);
    if (!error.empty()) {
        vexel_error(err, error);
        return false;
    }
    if (!vexel_run_begin(opts.output_dir, compile_name, vexel_design_identity(design_path), error)) {
        vexel_error(err, error);
        return false;
    }
    // The engine's completion marker goes to the working directory: a run that fails leaves the
    // earlier one as it was.
    vexel_run_keep(std::filesystem::absolute("retiming_completed").string());
    const std::filesystem::path dir(vexel_run_dir());
    facade.set_output_dir(dir.string());
    gen_set_project_output_directory(dir.string());
    TDB_MANAGER::get()->set_save_path((dir / (compile_name + VEXEL_SAVED_NETLIST_SUFFIX)).string());
    return true;
}

bool vexel_check_sdc(const VEXEL_OPTIONS &opts, const std::string &design_path, std::ostream &err)
{
    const std::string sdc = vexel_sdc_path(opts, design_path);
    std::string error;
    if (!sdc.empty() && (!gen_check_readable(sdc, error) || !sta_check_sdc_file(sdc, error))) {
        vexel_error(err, error);
        return false;
    }
    return true;
}

bool vexel_check_outputs_not_inputs(const VEXEL_OPTIONS &opts, const std::string &design_path, std::ostream &err,
                                    const std::vector<std::string> &sourced)
{
    std::vector<VEXEL_RUN_FILE> reads = {
        {"the design", design_path}, {"the constraints file", vexel_sdc_path(opts, design_path)}, {"the settings file", opts.settings}};
    for (const std::string &file : sourced)
        reads.push_back({"a file the constraints or settings file sources", file});
    for (const std::string &src : opts.sources)
        reads.push_back({"a Verilog source", src});
    for (const std::string &file : vexel_included_files(opts))
        reads.push_back({"a file a Verilog source includes", file});
    std::error_code ec;
    if (std::filesystem::exists(CFG_FILE_NAME, ec))
        reads.push_back({"the INI file", CFG_FILE_NAME});
    // The commands that write into an output directory also read the engine's modification file
    // and the stored compile there.
    const bool output_dir = vexel_command_uses(opts.command, "-o");
    if (output_dir)
        reads.push_back({"the engine's modification file", (std::filesystem::path(opts.output_dir) / "rtm_mod_file").string()});
    std::vector<VEXEL_RUN_FILE> writes;
    if (!opts.sources.empty() && !opts.top.empty()) {
        const std::filesystem::path out(opts.output_dir);
        writes.push_back({"the synthesis netlist", (out / (opts.top + ".blif")).string()});
        writes.push_back({"the synthesis script", (out / (opts.top + ".synth.ys")).string()});
        writes.push_back({"the synthesis log", (out / (opts.top + ".synth.log")).string()});
    }
    if (!opts.write_blif.empty())
        writes.push_back({"--write-blif", opts.write_blif});
    if (!opts.html.empty())
        writes.push_back({"--html", opts.html});
    for (const std::string &file : vexel_working_folder_outputs(opts))
        writes.push_back({"the run's file of the working folder " + file, file});
    const std::string clash = vexel_run_files_clash(reads, writes, output_dir ? opts.output_dir : std::string(),
                                                    vexel_compile_name(design_path));
    if (!clash.empty())
        vexel_error(err, clash);
    return clash.empty();
}

std::vector<std::string> vexel_included_files(const VEXEL_OPTIONS &opts)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::vector<fs::path> todo(opts.sources.begin(), opts.sources.end());
    std::unordered_set<std::string> seen;
    for (const fs::path &src : todo)
        seen.insert(vexel_real_path(src.string()));
    // Bounded: a loop of includes is read once; a huge tree stops at the bound.
    for (size_t i = 0; i < todo.size() && found.size() < 4096; ++i) {
        std::string text, error;
        if (!gen_read_file(todo[i].string(), text, error, 64ll << 20))
            continue;
        for (size_t at = text.find("`include"); at != std::string::npos; at = text.find("`include", at + 8)) {
            // A directive, not a word in a line comment.
            const size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
            const size_t line_start = newline == std::string::npos ? 0 : newline + 1;
            if (text.compare(line_start, at - line_start, std::string()) != 0 &&
                text.substr(line_start, at - line_start).find("//") != std::string::npos)
                continue;
            size_t open = text.find_first_not_of(" \t", at + 8);
            if (open == std::string::npos || (text[open] != '"' && text[open] != '<'))
                continue;
            const size_t close = text.find(text[open] == '"' ? '"' : '>', open + 1);
            if (close == std::string::npos || text.find('\n', open) < close)
                continue;
            const fs::path name = text.substr(open + 1, close - open - 1);
            // Where the preprocessor looks: as named (absolute, or from the working folder),
            // beside the file that includes it, then in the -I folders.
            std::vector<fs::path> places = {name, todo[i].parent_path() / name};
            for (const std::string &dir : opts.include_dirs)
                places.push_back(fs::path(dir) / name);
            std::error_code ec;
            for (const fs::path &p : places)
                if (fs::is_regular_file(p, ec)) {
                    if (seen.insert(vexel_real_path(p.string())).second) {
                        found.push_back(p.string());
                        todo.push_back(p);
                    }
                    break;
                }
        }
    }
    return found;
}

bool vexel_check_name_lengths(const VEXEL_OPTIONS &opts, const std::string &design_path, std::ostream &err)
{
    if (!vexel_command_uses(opts.command, "-o"))
        return true;
    // The file-name limit of the output directory's file system (of the nearest folder there is).
    std::filesystem::path dir = std::filesystem::absolute(opts.output_dir);
    std::error_code ec;
    while (!std::filesystem::exists(dir, ec) && dir.has_parent_path() && dir != dir.parent_path())
        dir = dir.parent_path();
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    const size_t name_max = limit > 0 ? static_cast<size_t>(limit) : 255;
    // The longest name of a file the run makes there from the design's name, and from the top.
    const std::string compile_name = vexel_compile_name(design_path);
    const size_t longest = std::string(VEXEL_SAVED_NETLIST_SUFFIX).size();
    if (compile_name.size() + longest > name_max) {
        vexel_error(err, design_path + ": the file name is too long for the files the run makes from it in " +
                             opts.output_dir + " (at most " + std::to_string(name_max - longest) +
                             " characters before the extension); give the design a shorter name");
        return false;
    }
    if (!opts.sources.empty() && opts.top.size() + std::string(".synth.log").size() > name_max) {
        vexel_error(err, "--top " + opts.top.substr(0, 40) + "...: the name is too long for the files synthesis makes from it (at most " +
                             std::to_string(name_max - 10) + " characters)");
        return false;
    }
    return true;
}

std::vector<std::string> vexel_working_folder_outputs(const VEXEL_OPTIONS &opts)
{
    std::vector<std::string> files;
    if (opts.command == "hold-paths")
        files = {"hold_violating_paths.log", "hold_satisfying_paths.log", "hold_violating_paths_verbose.log",
                 "hold_satisfying_paths_verbose.log"};
    if (vexel_command_uses(opts.command, "-o") && cfg_is_on("RTM_GENERATE_RETIMING_COMPLETED", false))
        files.push_back("retiming_completed");
    return files;
}

bool vexel_check_working_folder(const VEXEL_OPTIONS &opts, std::ostream &err)
{
    for (const std::string &file : vexel_working_folder_outputs(opts)) {
        std::error_code ec;
        std::string why;
        if (std::filesystem::is_directory(file, ec))
            why = std::strerror(EISDIR);
        else
            may_write(".", why); // the file is replaced through a temporary file beside it
        if (!why.empty()) {
            vexel_error(err, file + ": cannot write the file in the working folder: " + why);
            return false;
        }
    }
    return true;
}

void vexel_warn_unmatched_assignments(CMP_FACADE &facade, const CDB_ATOM_NETLIST &netlist, std::ostream &err)
{
    // Every atom's path and the instances above it ("a|b|q": "a", "a|b" and "a|b|q").
    std::unordered_set<std::string> known;
    for (CDB_ATOM_NODE *atom : netlist.nodes(CDB_TRAVERSE_HIER)) {
        const std::string path = atom->get_string_hpath();
        for (size_t bar = path.find('|'); bar != std::string::npos; bar = path.find('|', bar + 1))
            known.insert(path.substr(0, bar));
        known.insert(path);
    }
    for (const HDB_OPTION *instance : facade.get_settings().get_assigned_instances()) {
        if (known.count(instance->get_target()) != 0)
            continue;
        for (const HDB_ASSIGNMENT *a : instance->get_assignments()) {
            const std::string where = a->get_source().empty() ? std::string() : a->get_source() + ": ";
            vexel_warning(err, where + acf_variable_type_to_string(a->get_variable()) + ": the design has no node or instance '" +
                                   instance->get_target() + "'; the assignment is ignored");
        }
    }
}
