// Synthesis of Verilog onto the synthetic device with the project's Yosys flow (see synth_yosys.h).
#include "host/flow/synth/synth_yosys.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_dsp_stages.h"
#include "host/support/gen/gen_child.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/gen/gen_progress.h"
#include "host/support/gen/gen_tool_programs.h"

namespace fs = std::filesystem;

bool synth_is_verilog_name(const std::string &path)
{
    const std::string ext = fs::path(path).extension().string();
    return ext == ".v" || ext == ".sv";
}

namespace {

// A word of a Yosys script in double quotes; false when it holds what no quoting carries.
bool quoted(const std::string &word, std::string &out, std::string &why)
{
    if (word.find_first_of("\"\n\r") != std::string::npos) {
        why = "'" + word + "' holds a double quote or a line break, which a Yosys script cannot quote";
        return false;
    }
    out = "\"" + word + "\"";
    return true;
}

std::string absolute(const std::string &path)
{
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// A word Yosys takes as it stands (a module or parameter name, a macro, a parameter value): Yosys
// keeps quotes around such words, so none is quoted, and a word that would need it is refused.
bool plain(const std::string &word, const char *what, std::string &why)
{
    if (!word.empty() && word.find_first_of(" \t\r\n\"';#\\") == std::string::npos)
        return true;
    why = std::string(what) + " '" + word + "' is empty or holds a blank, a quote, ';', '#' or '\\', which Yosys cannot take";
    return false;
}

// The folder of the flow's map files as the shipped script names it.
const std::string k_flow_prefix = "designs/yosys/";

} // namespace

bool synth_make_script(const SYNTH_OPTIONS &opts, const std::string &blif, std::string &script, std::string &why)
{
    const std::string flow_path = (fs::path(opts.flow_dir) / "synth_vexel.ys").string();
    std::string flow, error;
    if (!gen_read_file(flow_path, flow, error)) {
        why = error;
        return false;
    }
    std::ostringstream s;
    s << "# The project's synthesis flow on " << opts.top << " for the " << (opts.family == "nd" ? "ND" : "FM")
      << " family, as vexel ran it; run it again in its folder with `yosys -s FILE`.\n";
    std::string q;
    // The device's blocks first, so that the design may instantiate them (a PLL).
    if (!quoted(absolute((fs::path(opts.flow_dir) / "block_cells.v").string()), q, why))
        return false;
    s << "read_verilog -lib " << q << "\n";
    s << "read_verilog -sv";
    for (const std::string &d : opts.defines) {
        if (!plain(d, "-D", why))
            return false;
        s << " -D " << d;
    }
    // Yosys takes an include folder as it stands: one whose name needs quoting is reached
    // through a link in the work folder, where Yosys runs (synth_include_links).
    for (size_t i = 0; i < opts.include_dirs.size(); ++i) {
        const std::string dir = absolute(opts.include_dirs[i]);
        std::string ignored;
        s << " -I " << (plain(dir, "", ignored) ? dir : opts.stem + ".synth.include" + std::to_string(i));
    }
    for (const std::string &src : opts.sources) {
        if (!quoted(absolute(src), q, why))
            return false;
        s << " " << q;
    }
    if (!plain(opts.top, "the top module", why))
        return false;
    s << "\n";
    // The top's parameters set on the module as read, before the hierarchy is elaborated
    // (`hierarchy -chparam` trips over a top whose parameters reach its submodules).
    for (const auto &[name, value] : opts.params) {
        if (!plain(name, "--param", why) || !plain(value, "--param", why))
            return false;
        s << "chparam -set " << name << " " << value << " " << opts.top << "\n";
    }
    // The top keeps its own name when parameters made it a derived module.
    s << "hierarchy -check -top " << opts.top << "\nrename -top " << opts.top << "\n";
    // The flow's commands, its map files named in flow_dir.
    std::istringstream lines(flow);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream words(line);
        std::string sep;
        for (std::string w; words >> w; sep = " ") {
            if (w.rfind(k_flow_prefix, 0) == 0 && !quoted((fs::path(absolute(opts.flow_dir)) / w.substr(k_flow_prefix.size())).string(), w, why))
                return false;
            s << sep << w;
        }
        s << "\n";
    }
    if (!quoted(absolute(blif), q, why))
        return false;
    s << "write_blif -attr -param -blackbox " << q << "\n";
    script = s.str();
    return true;
}

namespace {

// The commands of a script (lines that are neither empty nor comments): Yosys numbers each one
// as it starts it ("12. Executing ..."), which measures the flow's progress.
int count_commands(const std::string &script)
{
    int n = 0;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(" \t");
        n += first != std::string::npos && line[first] != '#';
    }
    return n;
}

// Reads what the child added to its log since the last call, line by line.
struct LOG_READER
{
    std::ifstream in;
    std::string partial;
    template <class F> void poll(F &&on_line)
    {
        if (!in.is_open())
            return;
        in.clear();
        char buf[65536];
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            partial.append(buf, static_cast<size_t>(in.gcount()));
            size_t start = 0;
            for (size_t nl; (nl = partial.find('\n', start)) != std::string::npos; start = nl + 1)
                on_line(partial.substr(start, nl - start));
            partial.erase(0, start);
            if (in.gcount() < static_cast<std::streamsize>(sizeof buf))
                break;
        }
    }
};

struct LOG_FINDINGS
{
    int step = 0;
    std::string error;
    std::vector<std::string> warnings, notes;
};

// What a line of Yosys's log tells: the step it starts, an error, a warning at a line of one of
// the sources, a memory left to registers and logic.
void read_log_line(const std::string &line, const std::map<std::string, std::string> &sources,
                   const std::string &first_source, LOG_FINDINGS &f)
{
    static const std::regex step(R"(^([0-9]+)\. )");
    static const std::regex located(R"(^(.*):([0-9]+): (ERROR|Warning): (.*)$)");
    static const std::regex memory(R"(^Mapping memory \\?(\S+) in module \\?(\S+):)");
    std::smatch m;
    if (std::regex_search(line, m, step)) {
        f.step = std::max(f.step, std::stoi(m[1]));
        return;
    }
    if (std::regex_match(line, m, located)) {
        const auto source = sources.find(m[1]);
        const bool ours = source != sources.end();
        const std::string file = ours ? source->second : std::string(m[1]);
        std::string what = m[4];
        // A parameter the top does not have, as `chparam` says it.
        static const std::regex no_param(R"(^Can't find object for defparam `(\S+)`!$)");
        if (std::smatch p; std::regex_match(what, p, no_param))
            what = "--param " + std::string(p[1]) + ": the top module has no parameter " + std::string(p[1]);
        if (m[3] == "ERROR") {
            if (f.error.empty())
                f.error = ours ? file + ":" + std::string(m[2]) + ": " + what : first_source + ": " + what;
        } else if (ours) {
            f.warnings.push_back(file + ":" + std::string(m[2]) + ": " + what);
        }
        return;
    }
    if (const size_t at = line.find("ERROR: "); at != std::string::npos && f.error.empty()) {
        f.error = first_source + ": " + line.substr(at + 7);
        return;
    }
    if (std::regex_search(line, m, memory))
        f.notes.push_back("memory " + std::string(m[2]) + "." + std::string(m[1]) +
                          " goes onto no RAM block or LUTRAM (an asynchronous read, initial contents, or more ports "
                          "or clocks than a block has): made of registers and logic");
}

} // namespace

namespace {

// A walk of the sources' preprocessor directives as Yosys's reader takes them (`define, `undef,
// `ifdef, `ifndef, `elsif, `else, `endif, `include), to find an include that never ends: a file
// included again inside itself with the same macros defined as when it was entered takes the
// same path again, forever. Include guards change the macros, so they pass. An include Yosys
// would not find, or one named by a macro, is left to Yosys.
struct INCLUDE_WALK
{
    struct FRAME
    {
        std::string path, shown;
        std::set<std::string> defined;
    };
    std::string work_dir;
    std::vector<std::string> include_dirs;
    std::set<std::string> defined;
    std::vector<FRAME> stack;
    std::string error;
    int files_read = 0;
    static constexpr int k_max_depth = 200;
    static constexpr int k_max_files = 100000;

    // The file an include names, found where Yosys looks: its own folder (the work folder), the
    // including file's folder, then the include folders; "" when none holds it.
    std::string resolve(const std::string &name, const std::string &from) const
    {
        std::error_code ec;
        const fs::path n(name);
        if (n.is_absolute())
            return fs::is_regular_file(n, ec) ? n.lexically_normal().string() : std::string();
        std::vector<fs::path> dirs = {fs::path(work_dir), fs::path(from).parent_path()};
        for (const std::string &d : include_dirs)
            dirs.emplace_back(d);
        for (const fs::path &d : dirs)
            if (const fs::path f = d / n; fs::is_regular_file(f, ec))
                return fs::absolute(f, ec).lexically_normal().string();
        return "";
    }

    // Walks one file; false when a loop was found (error says where).
    bool walk(const std::string &path, const std::string &shown)
    {
        if (++files_read > k_max_files)
            return true; // too many to follow: Yosys reads them as they are
        std::string text, ignored;
        if (!gen_read_file(path, text, ignored))
            return true;
        stack.push_back({path, shown, defined});
        // Each conditional: whether its enclosing text is live, whether a branch was taken, and
        // whether the current branch is live.
        struct COND
        {
            bool outer, taken, live;
        };
        std::vector<COND> conds;
        auto live = [&conds] { return conds.empty() || conds.back().live; };
        bool in_block_comment = false, in_define = false;
        int line_no = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            ++line_no;
            if (in_define) { // a macro's body continued on this line
                in_define = !line.empty() && line.back() == '\\';
                continue;
            }
            for (size_t i = 0; i < line.size();) {
                if (in_block_comment) {
                    const size_t end = line.find("*/", i);
                    if (end == std::string::npos)
                        break;
                    in_block_comment = false;
                    i = end + 2;
                    continue;
                }
                const char c = line[i];
                if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
                    break;
                if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
                    in_block_comment = true;
                    i += 2;
                    continue;
                }
                if (c == '"') { // a string: nothing in it is a directive
                    for (++i; i < line.size() && line[i] != '"'; ++i)
                        i += line[i] == '\\';
                    ++i;
                    continue;
                }
                if (c != '`') {
                    ++i;
                    continue;
                }
                size_t j = i + 1;
                while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_'))
                    ++j;
                const std::string directive = line.substr(i + 1, j - i - 1);
                // The word after the directive (a macro's name).
                size_t k = line.find_first_not_of(" \t", j);
                size_t e = k;
                while (e != std::string::npos && e < line.size() &&
                       (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_' || line[e] == '$'))
                    ++e;
                const std::string word = k == std::string::npos ? std::string() : line.substr(k, e - k);
                i = j;
                if (directive == "ifdef" || directive == "ifndef") {
                    const bool outer = live();
                    const bool holds = (defined.count(word) > 0) == (directive == "ifdef");
                    conds.push_back({outer, outer && holds, outer && holds});
                    i = e == std::string::npos ? line.size() : e;
                } else if (directive == "elsif") {
                    if (!conds.empty()) {
                        COND &cd = conds.back();
                        cd.live = cd.outer && !cd.taken && defined.count(word) > 0;
                        cd.taken = cd.taken || cd.live;
                    }
                    i = e == std::string::npos ? line.size() : e;
                } else if (directive == "else") {
                    if (!conds.empty()) {
                        COND &cd = conds.back();
                        cd.live = cd.outer && !cd.taken;
                        cd.taken = true;
                    }
                } else if (directive == "endif") {
                    if (!conds.empty())
                        conds.pop_back();
                } else if (!live()) {
                    continue;
                } else if (directive == "define") {
                    if (!word.empty())
                        defined.insert(word);
                    in_define = !line.empty() && line.back() == '\\';
                    break; // the rest of the line is the macro's body
                } else if (directive == "undef") {
                    defined.erase(word);
                    i = e == std::string::npos ? line.size() : e;
                } else if (directive == "undefineall") {
                    defined.clear();
                } else if (directive == "include") {
                    if (k == std::string::npos || (line[k] != '"' && line[k] != '<'))
                        continue; // named by a macro
                    const size_t close = line.find(line[k] == '"' ? '"' : '>', k + 1);
                    if (close == std::string::npos)
                        continue;
                    const std::string name = line.substr(k + 1, close - k - 1);
                    i = close + 1;
                    const std::string found = resolve(name, path);
                    if (found.empty())
                        continue;
                    const std::string at = shown + ":" + std::to_string(line_no) + ": `include \"" + name + "\"";
                    auto again = std::find_if(stack.begin(), stack.end(), [&](const FRAME &f) {
                        return f.path == found && f.defined == defined;
                    });
                    if (again != stack.end() || static_cast<int>(stack.size()) >= k_max_depth) {
                        std::string chain;
                        for (auto f = again != stack.end() ? again : stack.begin(); f != stack.end(); ++f)
                            chain += fs::path(f->shown).filename().string() + " -> ";
                        error = at + (again != stack.end() ? " includes a file it is inside again, with nothing "
                                                             "changed: an include loop ("
                                                           : " goes " + std::to_string(k_max_depth) +
                                                                 " includes deep: an include loop (") +
                                chain + fs::path(name).filename().string() + ")";
                        return false;
                    }
                    if (!walk(found, name))
                        return false;
                }
            }
        }
        stack.pop_back();
        return true;
    }
};

} // namespace

std::string synth_include_loop(const SYNTH_OPTIONS &opts)
{
    INCLUDE_WALK w;
    w.work_dir = absolute(opts.work_dir);
    for (const std::string &d : opts.include_dirs)
        w.include_dirs.push_back(absolute(d));
    // The macros Yosys's reader defines itself, and those given.
    w.defined = {"YOSYS", "SYNTHESIS"};
    for (const std::string &d : opts.defines)
        w.defined.insert(d.substr(0, d.find('=')));
    for (const std::string &src : opts.sources)
        if (!w.walk(absolute(src), src))
            return w.error;
    return "";
}

SYNTH_RESULT synth_run(const SYNTH_OPTIONS &opts)
{
    SYNTH_RESULT r;
    const std::string first_source = opts.sources.empty() ? std::string("design") : opts.sources.front();
    const fs::path dir(opts.work_dir);
    r.script = (dir / (opts.stem + ".synth.ys")).string();
    r.log = (dir / (opts.stem + ".synth.log")).string();
    r.blif = (dir / (opts.stem + ".blif")).string();
    std::string script, why;
    if (!synth_make_script(opts, r.blif, script, why)) {
        r.error = first_source + ": " + why;
        return r;
    }
    // An include loop would hang Yosys until the time limit: it is stopped here.
    if (std::string loop = synth_include_loop(opts); !loop.empty()) {
        r.error = loop;
        return r;
    }
    if (std::string e = gen_write_file(r.script, script); !e.empty()) {
        r.error = e;
        return r;
    }
    std::error_code ec;
    fs::remove(r.blif, ec);
    // The log of an earlier run goes first: read before Yosys rewrites it, its lines would be
    // taken for this run's (and this run's error lost behind them).
    fs::remove(r.log, ec);
    for (size_t i = 0; i < opts.include_dirs.size(); ++i) {
        const fs::path link = dir / (opts.stem + ".synth.include" + std::to_string(i));
        fs::remove(link, ec);
        std::string ignored;
        if (!plain(absolute(opts.include_dirs[i]), "", ignored))
            fs::create_directory_symlink(absolute(opts.include_dirs[i]), link, ec);
    }

    // Yosys as execv takes it, found before the fork (the child makes only calls that are safe
    // after a fork of a threaded process): VEXEL_YOSYS or yosys on PATH, as the prover finds it,
    // unless the options name the program.
    std::string program = opts.yosys;
    if (program.empty()) {
        std::string why;
        if (!gen_find_tool(GEN_TOOL::YOSYS, program, why)) {
            r.error = first_source + ": cannot synthesise: " + why;
            return r;
        }
    } else if (program.find('/') == std::string::npos) {
        program.clear();
        const char *path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
        for (std::string d; program.empty() && std::getline(dirs, d, ':');)
            if (const fs::path f = fs::path(d.empty() ? "." : d) / opts.yosys; ::access(f.c_str(), X_OK) == 0)
                program = f.string();
    }
    if (program.empty()) {
        r.error = first_source + ": cannot run " + opts.yosys + " (Yosys, the synthesis tool, is not installed)";
        return r;
    }
    const std::string work = absolute(opts.work_dir);
    const std::string log_path = absolute(r.log); // Yosys runs in the work folder
    std::vector<std::string> args = {program, "-s", absolute(r.script)};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    // Yosys goes with a vexel that is stopped, so that nothing writes into the output folder after
    // an interrupted run cleaned it.
    const pid_t pid = ::fork();
    if (pid == 0)
        gen_exec_child(argv.data(), work.c_str(), log_path.c_str(), parent);
    if (pid < 0) {
        r.error = first_source + ": cannot run " + program + " (Yosys, the synthesis tool): " + std::strerror(errno);
        return r;
    }

    // The sources as Yosys names them (absolute) and as the user gave them.
    std::map<std::string, std::string> sources;
    for (const std::string &s : opts.sources) {
        sources[s] = s;
        sources[absolute(s)] = s;
    }
    LOG_FINDINGS found;
    LOG_READER log;
    GEN_PROGRESS progress("synthesis", count_commands(script));
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool timed_out = false;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (!log.in.is_open())
            log.in.open(r.log, std::ios::binary);
        log.poll([&](const std::string &line) { read_log_line(line, sources, first_source, found); });
        // A command counts as done when the next one starts: the last one (and Yosys's exit) is
        // not done before Yosys has ended well.
        progress.update(std::max(found.step - 1, 0));
        if (w == pid || (w < 0 && errno != EINTR))
            break;
        if (!timed_out && std::chrono::steady_clock::now() - start > std::chrono::seconds(opts.time_limit_seconds)) {
            timed_out = true;
            ::kill(pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    log.poll([&](const std::string &line) { read_log_line(line, sources, first_source, found); });
    if (!log.partial.empty())
        read_log_line(log.partial, sources, first_source, found);
    r.warnings = found.warnings;
    r.notes = found.notes;
    if (timed_out) {
        r.error = first_source + ": synthesis ran longer than " + std::to_string(opts.time_limit_seconds) +
                  " s and was stopped (-ini vexel_synth_time_limit=SECONDS; its log: " + r.log + ")";
        return r;
    }
    const bool exited_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!exited_well || !fs::exists(r.blif, ec)) {
        if (!found.error.empty())
            r.error = found.error;
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            r.error = first_source + ": cannot run " + program + " (Yosys, the synthesis tool)";
        else
            r.error = first_source + ": synthesis failed (its log: " + r.log + ")";
        return r;
    }
    progress.update(count_commands(script));
    r.ok = true;
    return r;
}

SYNTH_SUMMARY synth_describe(const CDB_ATOM_NETLIST &netlist)
{
    SYNTH_SUMMARY s;
    auto used = [](const CDB_ATOM_ITERM *t, bool active_high_default) {
        if (!t || !t->is_connected())
            return false;
        return active_high_default ? !t->is_logical_vcc() : !t->is_logical_gnd();
    };
    for (const CDB_ATOM_NODE *a : netlist.nodes(CDB_TRAVERSE_HIER)) {
        if (a->is_ff()) {
            ++s.registers;
            std::string kind;
            auto add = [&kind](const char *k) { kind += (kind.empty() ? "" : " + ") + std::string(k); };
            if (used(a->get_input_term_by_type(DB_IPORT_ENA), true))
                add("enable");
            if (used(a->get_input_term_by_type(DB_IPORT_SCLR), false))
                add("synchronous clear");
            const CDB_ATOM_ITERM *clr = a->get_input_term_by_type(DB_IPORT_CLR);
            if (used(clr, false))
                add(a->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC) ? "synchronous clear" : "asynchronous clear");
            ++s.registers_by_controls[kind.empty() ? "plain" : kind];
        } else if (a->is_lcell_comb()) {
            if (a->get_model_name() == "adder" || CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(a)) {
                ++s.carry_bits;
                const CDB_ATOM_ITERM *cin = a->get_input_term_by_type(DB_IPORT_CARRY_IN);
                const CDB_ATOM_OTERM *src = cin ? cin->get_source(CDB_TRAVERSE_HIER) : nullptr;
                s.carry_chains += !(src && src->get_port_type() == DB_OPORT_CARRY_OUT);
            } else {
                ++s.luts;
            }
        } else if (a->is_lutram()) {
            ++s.lutrams;
        } else if (a->is_ram()) {
            const CDB_RAM_INFO *ri = a->get_ram_info();
            const int mode = ri ? ri->ram_mode : 0;
            const std::string kind = mode == 3 ? "simple dual-port" : mode == 30 ? "true dual-port" : "single-port";
            ++s.ram_blocks_by_mode[kind + (ri && ri->dual_clock ? " on two clocks" : "") +
                                   (ri && !ri->output_port_clock.empty() ? " with its output register" : "")];
        } else if (a->is_mac()) {
            ++s.dsp_blocks;
            const CUT_DSP_STAGES stages = cut_dsp_stages(a);
            s.dsp_registered += stages.input;
            s.dsp_pipelined += stages.pipeline;
            s.dsp_output_registered += stages.output;
        }
    }
    return s;
}

std::string synth_summary_text(const SYNTH_SUMMARY &s)
{
    std::ostringstream o;
    // "1 LUT", "2 LUTs": a count and its noun.
    auto count = [](int n, const char *one, const char *many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    o << count(s.luts, "LUT", "LUTs") << ", " << count(s.registers, "register", "registers");
    if (!s.registers_by_controls.empty()) {
        o << " (";
        const char *sep = "";
        for (const auto &[kind, n] : s.registers_by_controls) {
            o << sep << kind << " " << n;
            sep = ", ";
        }
        o << ")";
    }
    o << ", carry " << count(s.carry_bits, "bit", "bits") << " in " << count(s.carry_chains, "chain", "chains")
      << ", RAM blocks ";
    if (s.ram_blocks_by_mode.empty())
        o << "0";
    const char *sep = "";
    for (const auto &[mode, n] : s.ram_blocks_by_mode) {
        o << sep << n << " " << mode;
        sep = ", ";
    }
    o << ", LUTRAM " << s.lutrams << ", DSP blocks " << s.dsp_blocks;
    sep = " (";
    for (const auto &[n, stage] : {std::pair{s.dsp_registered, "input"}, std::pair{s.dsp_pipelined, "pipeline"},
                                   std::pair{s.dsp_output_registered, "output"}})
        if (n > 0) {
            o << sep << n << " with its " << stage << " register";
            sep = ", ";
        }
    if (*sep == ',')
        o << ")";
    return o.str();
}
