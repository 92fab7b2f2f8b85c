// The host's verification flow (prove_flow.h): Yosys prepares each side, ABC proves.
//
// How registers whose power-up value is open are compared. Such a register powers up at either
// value; a retime may move it, and the engine then states how many reset cycles the user gives
// before the design behaves as the original (the "additional reset cycles"). The comparison is
// the miter of the two sides with each output pair compared from that cycle on (the outputs are
// ANDed on both sides with a chain of that many registers that power up low and shift in ones),
// and first with the open power-up values free:
// - every register whose power-up value is open takes it from an input of its own in the first
//   cycle (a register that powers up low, and a multiplexer that shows the input's value until the
//   first clock edge), and a register of the same name on the other side takes the same input;
//   ABC proves for every value of every input, so a proof says: whatever state the revised design
//   powers up in, the original powered up in the same values for the registers the two share
//   (and any values for the others) gives the same outputs from the reset cycles on. That is the
//   claim the retime needs, for every power-up state, and it is sound: every behaviour of the
//   revised design after the reset cycles is one of the original.
// - A design whose outputs depend on its power-up state for good (a state machine without a
//   reset, whose registers the retime renamed or moved) has no such proof even when the retime is
//   right. Then the open power-up values are read as 0 on both sides (as ABC's `dsec` reads them)
//   and compared from the reset cycles on: the claim is weaker, for that one power-up state of
//   both designs, and the result says so (method "open power-up zero"). A difference there is
//   reported with its counterexample.
// Registers whose power-up value is known (BLIF init 0 or 1, a register cell's `init`) keep it on
// both sides; with no open register the proof is from power-up in the known state.
// Clocks: with every register of both sides on one clock and edge, a cycle of the comparison is a
// cycle of that clock. Otherwise (two clocks, a divided clock, a falling edge, or a register whose
// clock or edge differs between the sides) each register stays on its own clock and edge
// (clocks_apart): the comparison steps a global clock, every clock input takes any value in every
// step, and a register takes its data at its clock's edge; the reset cycles (and a later cycle
// the comparison starts from) then count every clock's cycles, and the witness (reasoning in one
// clock's cycles) is left out.
// What is compared is what the importer reads: the model it takes as the top (never one of the
// blocks' logic models the proof adds), its ports checked against the file, `$true` as 1 and any
// other net nothing drives as 0, the blocks' state named after the blocks as the importer names
// them; a combinational loop is refused.
// A PLL's logic model gives its reference clock as its output clock; when a PLL's parameters
// multiply, divide or shift its clock, the result states the claim (PROVE_RESULT::claim).
//
// The tools run in a scratch folder with files of fixed names, copies of the inputs: no path a
// user gives appears in a script or on a command line, and the programs run without a shell.
#include "host/flow/prove/prove_flow.h"
#include "host/flow/prove/prove_power_up.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "host/support/gen/gen_child.h"
#include "host/support/gen/gen_tool_programs.h"
#include "host/timing/sta/sta_pll_clocks.h"

namespace fs = std::filesystem;

namespace {

using CLOCK = std::chrono::steady_clock;

// The logic of the device's adder cell (one bit: sumout = a ^ b ^ cin, cout the carry), in place of
// the black box a written design declares.
const char *const k_adder_logic = "// The logic of the adder cell, for proofs.\n"
                                  "module adder(input a, input b, input cin, output cout, output sumout);\n"
                                  "  assign sumout = a ^ b ^ cin;\n"
                                  "  assign cout = (a & b) | (a & cin) | (b & cin);\n"
                                  "endmodule\n";

// The blocks' multipliers as their partial products added row by row, in place of the synthesis
// tool's own mapping: its adder tree is ordered by its internal names, which differ between the
// two sides, and two differently built multipliers are hard to prove alike; rows fixed by the
// bits' places alone give both sides the same logic. Each operand is extended by its signedness
// to the product's width, and the product taken modulo that width.
const char *const k_multiplier_rows = "// Multipliers as rows of partial products, for proofs.\n"
                                      "(* techmap_celltype = \"$mul\" *)\n"
                                      "module vexel_mul_rows(A, B, Y);\n"
                                      "  parameter A_SIGNED = 0;\n"
                                      "  parameter B_SIGNED = 0;\n"
                                      "  parameter A_WIDTH = 1;\n"
                                      "  parameter B_WIDTH = 1;\n"
                                      "  parameter Y_WIDTH = 1;\n"
                                      "  (* force_downto *) input [A_WIDTH-1:0] A;\n"
                                      "  (* force_downto *) input [B_WIDTH-1:0] B;\n"
                                      "  (* force_downto *) output [Y_WIDTH-1:0] Y;\n"
                                      "  (* force_downto *) wire [Y_WIDTH-1:0] aa, bb;\n"
                                      "  assign aa = A_SIGNED ? {{Y_WIDTH{A[A_WIDTH-1]}}, A} : {{Y_WIDTH{1'b0}}, A};\n"
                                      "  assign bb = B_SIGNED ? {{Y_WIDTH{B[B_WIDTH-1]}}, B} : {{Y_WIDTH{1'b0}}, B};\n"
                                      "  (* force_downto *) wire [Y_WIDTH*(Y_WIDTH+1)-1:0] rows;\n"
                                      "  assign rows[Y_WIDTH-1:0] = {Y_WIDTH{1'b0}};\n"
                                      "  genvar i;\n"
                                      "  generate\n"
                                      "    for (i = 0; i < Y_WIDTH; i = i + 1) begin : row\n"
                                      "      assign rows[Y_WIDTH*(i+2)-1:Y_WIDTH*(i+1)] =\n"
                                      "        rows[Y_WIDTH*(i+1)-1:Y_WIDTH*i] + (bb[i] ? aa << i : {Y_WIDTH{1'b0}});\n"
                                      "    end\n"
                                      "  endgenerate\n"
                                      "  assign Y = rows[Y_WIDTH*(Y_WIDTH+1)-1:Y_WIDTH*Y_WIDTH];\n"
                                      "endmodule\n";

struct TOOL_RUN
{
    bool started = false;
    bool timed_out = false;
    int status = -1; // exit status when it ended by itself
};

struct CONTEXT
{
    const PROVE_OPTIONS &opts;
    CLOCK::time_point start;
    CLOCK::time_point deadline;
    std::string models;                 // the blocks' logic models (Verilog text), empty without
    std::set<std::string> model_names;  // the modules it has
    bool wide_ports = false;            // either side has blocks: both read with wide ports alike
    std::string yosys, abc;             // the programs (absolute paths)
    double seconds() const { return std::chrono::duration<double>(CLOCK::now() - start).count(); }
};

// Runs argv[0] with its arguments in dir, its output into log, until it ends or the deadline
// passes (then it is killed). Progress every ten seconds.
TOOL_RUN run_tool(const std::vector<std::string> &args, const fs::path &dir, const fs::path &log, CONTEXT &ctx,
                  const std::string &step)
{
    TOOL_RUN r;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string dir_s = dir.string(), log_s = log.string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return r;
    if (pid == 0)
        gen_exec_child(argv.data(), dir_s.c_str(), log_s.c_str(), parent);
    r.started = true;
    double next_progress = std::floor(ctx.seconds() / 10) * 10 + 10;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            if (r.status == 127)
                r.started = false;
            return r;
        }
        if (done < 0)
            return r;
        if (CLOCK::now() >= ctx.deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.timed_out = true;
            return r;
        }
        if (ctx.opts.progress && ctx.seconds() >= next_progress) {
            ctx.opts.progress(ctx.seconds(), step);
            next_progress += 10;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string read_text(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_text(const fs::path &file, const std::string &text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// The first error line of a tool's log (Yosys: "ERROR: ..."), else its last line.
std::string tool_error(const fs::path &log)
{
    std::istringstream in(read_text(log));
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.rfind("ERROR:", 0) == 0)
            return line;
        if (!line.empty())
            last = line;
    }
    return last.empty() ? std::string("no output") : last;
}

// The lines of a BLIF text with continued lines joined.
std::vector<std::string> blif_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line, logical;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.back() == '\\') {
            logical += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        lines.push_back(logical + line);
        logical.clear();
    }
    if (!logical.empty())
        lines.push_back(logical);
    return lines;
}

// One side as Yosys leaves it (prove_power_up.h).
using SIDE = PROVE_NETLIST;

// The modules of a Verilog file of logic models (their names as written: `module NAME`).
std::set<std::string> module_names(const std::string &verilog)
{
    std::set<std::string> names;
    static const std::regex k_module("(?:^|\\n)[ \\t]*module[ \\t]+([A-Za-z_][A-Za-z0-9_]*)");
    for (auto it = std::sregex_iterator(verilog.begin(), verilog.end(), k_module); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

// The model the importer takes from a BLIF file, and its ports as the file declares them.
struct FILE_TOP
{
    std::string name;
    std::vector<std::string> inputs, outputs;
};

// The name the proof gives the top model in its copy of a side (no name of the file reaches a
// script), and the prefix of the blocks' cell names.
const char *const k_top_model = "vexel_proof_top";
const char *const k_block_prefix = "vexel~block~";

// The copy of one side's BLIF that Yosys reads: the model the importer takes as the design (--top,
// else the first model no other instantiates, never a model of the blocks' logic the proof adds)
// renamed k_top_model; each block cell of block_types named as the importer names it (its .cname,
// else the net of its first connected output in its model's pin order and its type), so that a
// block's state (a memory's words) pairs up by name on both sides whatever order the file lists
// the blocks in; `$true`, where the model reads it and nothing drives it, driven by 1 as the
// importer reads it. Every other line as it stands. False with error when the file has no model
// or not the one --top names.
bool prepare_copy(const std::string &text, const std::string &label, const std::string &top_option,
                  const std::set<std::string> &block_types, std::string &copy, FILE_TOP &top, std::string &error)
{
    struct MODEL
    {
        std::string name;
        bool blackbox = false, reads_true = false, drives_true = false;
        std::vector<std::string> inputs, outputs;
    };
    const std::vector<std::string> lines = blif_lines(text);
    std::vector<MODEL> models;
    std::set<std::string> instantiated;
    for (const std::string &l : lines) {
        const std::vector<std::string> w = prove_words_of(l);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == ".model") {
            models.emplace_back();
            models.back().name = w.size() > 1 ? w[1] : std::string();
            continue;
        }
        if (models.empty())
            continue;
        MODEL &m = models.back();
        if (w[0] == ".blackbox")
            m.blackbox = true;
        else if (w[0] == ".inputs")
            m.inputs.insert(m.inputs.end(), w.begin() + 1, w.end());
        else if (w[0] == ".outputs")
            m.outputs.insert(m.outputs.end(), w.begin() + 1, w.end());
        if (w[0] == ".subckt" && w.size() > 1)
            instantiated.insert(w[1]);
        if (w[0][0] != '.')
            continue; // a cover line
        for (size_t i = 1; i < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            if ((eq == std::string::npos ? w[i] : w[i].substr(eq + 1)) == "$true")
                m.reads_true = true;
        }
        m.drives_true = m.drives_true || (w[0] == ".names" && w.back() == "$true") ||
                        (w[0] == ".inputs" && std::find(w.begin(), w.end(), "$true") != w.end()) ||
                        (w[0] == ".latch" && w.size() > 2 && w[2] == "$true");
    }
    if (models.empty()) {
        error = label + ": no .model in the file";
        return false;
    }
    const MODEL *chosen = nullptr;
    for (const MODEL &m : models)
        if (top_option.empty() ? !m.blackbox && !instantiated.count(m.name) : m.name == top_option) {
            chosen = &m;
            break;
        }
    if (!chosen && !top_option.empty()) {
        error = label + ": no model '" + top_option + "' to compare";
        return false;
    }
    if (!chosen)
        chosen = &models.front(); // the models instantiate each other: Yosys says so
    top = {chosen->name, chosen->inputs, chosen->outputs};
    std::map<std::string, const MODEL *> by_name;
    for (const MODEL &m : models)
        by_name.emplace(m.name, &m);

    std::ostringstream o;
    const MODEL *model = nullptr;
    size_t model_index = 0;
    std::string block;           // the block cell just read: the name it takes
    std::set<std::string> names; // the block names given in this model
    auto end_block = [&]() {
        if (block.empty())
            return;
        std::string name = k_block_prefix + block;
        for (int k = 2; !names.insert(name).second; ++k)
            name = k_block_prefix + block + "~" + std::to_string(k);
        o << ".cname " << name << "\n";
        block.clear();
    };
    auto end_model = [&]() {
        end_block();
        if (model && model->reads_true && !model->drives_true)
            o << ".names $true\n1\n";
        names.clear();
    };
    for (const std::string &l : lines) {
        const std::vector<std::string> w = prove_words_of(l);
        if (!w.empty() && w[0][0] == '.' && w[0] != ".attr" && w[0] != ".param" && w[0] != ".cname")
            end_block();
        if (w.empty() || w[0][0] == '#') {
            o << l << "\n";
            continue;
        }
        if (w[0] == ".model") {
            end_model();
            model = &models[model_index++];
            o << ".model " << (model == chosen ? std::string(k_top_model) : model->name) << "\n";
            continue;
        }
        if (w[0] == ".end") {
            end_model();
            model = nullptr;
            o << l << "\n";
            continue;
        }
        if (w[0] == ".cname" && !block.empty()) {
            if (w.size() > 1)
                block = w[1];
            continue;
        }
        if (w[0] == ".subckt" && w.size() > 1 && w[1] == chosen->name) {
            std::string s = ".subckt " + std::string(k_top_model);
            for (size_t i = 2; i < w.size(); ++i)
                s += " " + w[i];
            o << s << "\n";
            continue;
        }
        if (w[0] == ".subckt" && w.size() > 1 && block_types.count(w[1])) {
            // Its first connected output in the order of its .blackbox model's outputs; without
            // one, or none connected: its type (the cells of one type then by their order).
            std::map<std::string, std::string> conn;
            for (size_t i = 2; i < w.size(); ++i)
                if (const size_t eq = w[i].find('='); eq != std::string::npos && w[i].substr(eq + 1) != "unconn")
                    conn.emplace(w[i].substr(0, eq), w[i].substr(eq + 1));
            block = w[1];
            const auto m = by_name.find(w[1]);
            for (const std::string &pin : m != by_name.end() ? m->second->outputs : std::vector<std::string>())
                if (conn.count(pin)) {
                    block = conn[pin] + "~" + w[1];
                    break;
                }
        }
        o << l << "\n";
    }
    end_model();
    copy = o.str();
    return true;
}

// The reads of one side's Yosys script, by the kind of its file: BLIF (the front end synthesises
// Verilog first). Cells with logic models (adders, the blocks of the models file) take them in
// place of their black boxes; each block instance is named by its type and its place among the
// blocks of that type in the file, so that a block's state (a memory's words) has the same names
// on both sides when both have the blocks in the same order.
bool read_commands(const std::string &file, const std::string &copy, bool has_adders,
                   const std::set<std::string> &blocks, bool wide_ports, std::string &commands, std::string &error)
{
    const std::string ext = fs::path(file).extension().string();
    if (ext == ".v" || ext == ".sv") {
        error = file + ": the prover takes BLIF designs (write the Verilog as BLIF with Yosys first)";
        return false;
    }
    // Wide ports, so that a block's pins (a[0], a[1], ...) meet its model's vector ports (on both
    // sides alike, so that their ports keep the same bits).
    commands = std::string("read_blif ") + (wide_ports ? "-wideports " : "") + copy + "\n";
    if (has_adders)
        commands += "read_verilog -overwrite adder_logic.v\n";
    if (!blocks.empty())
        commands += "read_verilog -overwrite block_logic.v\n";
    return true;
}

// The power-up values Yosys keeps on register cells read from BLIF (`.attr init` after the cell)
// moved to the cells' outputs, where Yosys's register passes take them: RTLIL text in, RTLIL text
// out.
std::string inits_onto_outputs(const std::string &rtlil)
{
    std::map<std::string, std::string> init_of; // output wire -> value
    {
        std::istringstream in(rtlil);
        std::string line, pending_init, cell_init;
        bool in_cell = false;
        while (std::getline(in, line)) {
            const size_t b = line.find_first_not_of(' ');
            const std::string s = b == std::string::npos ? std::string() : line.substr(b);
            if (s.rfind("attribute \\init ", 0) == 0) {
                pending_init = s.substr(16);
                continue;
            }
            if (s.rfind("cell ", 0) == 0) {
                in_cell = true;
                cell_init = pending_init;
            } else if (in_cell && s.rfind("connect \\Q ", 0) == 0 && !cell_init.empty()) {
                const std::string q = s.substr(11);
                // The register's value is the constant's last bit, as the importer reads it (Yosys
                // may copy a whole vector's initial value onto each of its bits' cells).
                const size_t tick = cell_init.find('\'');
                const char bit = cell_init.back();
                if (q.find(' ') == std::string::npos && tick != std::string::npos && (bit == '0' || bit == '1') &&
                    cell_init.find_first_not_of("01", tick + 1) == std::string::npos)
                    init_of[q] = std::string("1'") + bit;
            } else if (s == "end") {
                in_cell = false;
            }
            if (s.rfind("attribute ", 0) != 0)
                pending_init.clear();
        }
    }
    std::ostringstream out;
    std::istringstream in(rtlil);
    std::string line;
    bool wire_has_init = false;
    while (std::getline(in, line)) {
        const size_t b = line.find_first_not_of(' ');
        const std::string s = b == std::string::npos ? std::string() : line.substr(b);
        if (s.rfind("wire ", 0) == 0 && !wire_has_init) {
            const std::vector<std::string> w = prove_words_of(s);
            if (const auto it = init_of.find(w.back()); it != init_of.end())
                out << std::string(b, ' ') << "attribute \\init " << it->second << "\n";
        }
        wire_has_init = s.rfind("attribute \\init ", 0) == 0;
        out << line << "\n";
    }
    return out.str();
}

// Whether the side Yosys prepared has the ports the file's model declares: every port of the
// file, and no other but the bits a wide port adds beside the file's bits of that port ("a[3]"
// beside "a[1]"). A mismatch means the proof would compare something other than the file's
// design.
bool check_ports(const std::string &file, const FILE_TOP &top, const SIDE &side, std::string &error)
{
    auto base = [](const std::string &port) {
        const size_t b = port.rfind('[');
        return b == std::string::npos || port.back() != ']' ? std::string() : port.substr(0, b);
    };
    for (const auto &[declared, prepared, kind] :
         {std::tuple{&top.inputs, &side.inputs, "inputs"}, std::tuple{&top.outputs, &side.outputs, "outputs"}}) {
        const std::set<std::string> in_file(declared->begin(), declared->end()),
            in_proof(prepared->begin(), prepared->end());
        std::set<std::string> wide;
        for (const std::string &p : in_file)
            if (!base(p).empty())
                wide.insert(base(p));
        std::string missing, extra;
        for (const std::string &p : in_file)
            if (!in_proof.count(p))
                missing += (missing.empty() ? "" : ", ") + p;
        for (const std::string &p : in_proof)
            if (!in_file.count(p) && !wide.count(base(p)))
                extra += (extra.empty() ? "" : ", ") + p;
        if (!missing.empty() || !extra.empty()) {
            error = file + ": the prover's model of '" + top.name + "' has other " + kind + " than the file (" +
                    (missing.empty() ? "" : "missing: " + missing.substr(0, 200)) +
                    (missing.empty() || extra.empty() ? "" : "; ") +
                    (extra.empty() ? "" : "not in the file: " + extra.substr(0, 200)) + ")";
            return false;
        }
    }
    return true;
}

// A combinational loop (LUTs only, registers break a path) refused with a net on it: ABC cannot
// compare such a design, and the witness's cones would not end.
bool check_loops(const std::string &file, const SIDE &side, std::string &error)
{
    std::map<std::string, std::vector<std::string>> fanin; // a LUT's output -> its inputs
    for (const std::string &l : side.body) {
        const std::vector<std::string> w = prove_words_of(l);
        if (w.size() >= 2 && w[0] == ".names")
            fanin[w.back()].assign(w.begin() + 1, w.end() - 1);
    }
    std::map<std::string, char> state; // 1: on the path being walked, 2: done
    for (const auto &[start, unused] : fanin) {
        if (state[start])
            continue;
        std::vector<std::pair<const std::string *, size_t>> stack{{&start, 0}};
        state[start] = 1;
        while (!stack.empty()) {
            auto &[net, next] = stack.back();
            const auto f = fanin.find(*net);
            if (f == fanin.end() || next == f->second.size()) {
                state[*net] = 2;
                stack.pop_back();
                continue;
            }
            const std::string &in = f->second[next++];
            char &st = state[in];
            if (st == 1) {
                error = file + ": a combinational loop through " + in + " (the prover compares designs without one)";
                return false;
            }
            if (st == 0) {
                st = 1;
                stack.emplace_back(&in, 0);
            }
        }
    }
    return true;
}

// Yosys makes one side LUTs and plain registers (name: "original" or "revised").
bool prepare_side(const std::string &name, const std::string &shown, const std::string &netlist, CONTEXT &ctx,
                  const fs::path &work, SIDE &side, PROVE_RESULT &result, std::string &error)
{
    // Messages name the design as given; the netlist (the same file, or one synthesised from it)
    // is what is read.
    const std::string &file = shown;
    const std::string copy = name + ".in.blif";
    const std::string text = read_text(netlist);
    if (text.empty()) {
        error = file + ": cannot be read";
        return false;
    }
    FILE_TOP top;
    std::string copy_text;
    if (!prepare_copy(text, file, ctx.opts.top, ctx.model_names, copy_text, top, error))
        return false;
    if (!write_text(work / copy, copy_text)) {
        error = "cannot write the proof's files in " + work.string();
        return false;
    }
    bool has_adders = false;
    std::set<std::string> cells;
    std::string cell; // the model of the last .subckt
    for (const std::string &l : blif_lines(text)) {
        const std::vector<std::string> w = prove_words_of(l);
        has_adders = has_adders || (w.size() >= 2 && (w[0] == ".model" || w[0] == ".subckt") && w[1] == "adder");
        if (w.size() >= 2 && w[0] == ".subckt")
            cells.insert(cell = w[1]);
        else if (w.size() >= 1 && w[0] != ".param" && w[0] != ".attr" && w[0] != ".cname")
            cell.clear();
        // A PLL whose output clock is not its reference clock: its model passes the reference
        // clock through, so the proof clocks both domains alike.
        if (w.size() >= 3 && w[0] == ".param" && cell == "vexel_pll" && sta_pll_parameter_changes_clock(w[1], w[2]))
            result.claim = "every register on one clock: a PLL's output clock taken as its reference clock";
    }
    // The blocks this side has that the models file gives logic to.
    std::set<std::string> blocks;
    for (const std::string &m : ctx.model_names)
        if (cells.count(m) && m != "adder")
            blocks.insert(m);
    std::string reads;
    if (!read_commands(netlist, copy, has_adders, blocks, ctx.wide_ports, reads, error))
        return false;
    if ((has_adders && !write_text(work / "adder_logic.v", k_adder_logic)) ||
        (!blocks.empty() && (!write_text(work / "block_logic.v", ctx.models) ||
                             !write_text(work / "multiplier_rows.v", k_multiplier_rows)))) {
        error = "cannot write the proof's files in " + work.string();
        return false;
    }
    // The blocks' models: their processes and memories made registers and logic, their
    // multipliers rows of adders (k_multiplier_rows). The top is the file's own (renamed in the
    // copy): never a model of the logic the proof adds. Nets nothing drives read as the importer
    // reads them: 0 (`$true` is driven in the copy).
    std::string read_script = reads;
    read_script += std::string("hierarchy -top ") + k_top_model + "\n";
    if (!blocks.empty())
        read_script += "proc\nflatten\nmemory\nopt_clean\ntechmap -map multiplier_rows.v t:$mul\ntechmap\n";
    read_script += "flatten\nsetundef -undriven -zero\nopt_clean\nwrite_rtlil " + name + ".read.il\n";
    const std::string map_script = "read_rtlil " + name + ".init.il\n" +
                                   "simplemap t:$lut %n\nasync2sync\ndffunmap\nsimplemap t:$lut %n\nopt_clean\n"
                                   "write_blif " + name + ".norm.blif\n";
    if (!write_text(work / (name + ".read.ys"), read_script) || !write_text(work / (name + ".map.ys"), map_script)) {
        error = "cannot write the proof's files in " + work.string();
        return false;
    }
    for (const char *stage : {"read", "map"}) {
        if (std::string(stage) == "map" &&
            !write_text(work / (name + ".init.il"), inits_onto_outputs(read_text(work / (name + ".read.il"))))) {
            error = "cannot write the proof's files in " + work.string();
            return false;
        }
        const fs::path log = work / (name + "." + stage + ".log");
        const TOOL_RUN y = run_tool({ctx.yosys, "-q", "-s", name + "." + stage + ".ys"}, work, log, ctx,
                                    "Yosys reads the " + name + " design");
        if (y.timed_out) {
            result.verdict = PROVE_VERDICT::UNDECIDED;
            result.reason = "time limit";
            return true;
        }
        if (!y.started) {
            error = "the prover cannot run Yosys (" + ctx.yosys + ")";
            return false;
        }
        if (y.status != 0) {
            error = file + ": Yosys could not read the design: " + tool_error(log);
            return false;
        }
    }
    // The plain BLIF Yosys wrote. Read with wide ports, a port's bit and the net of the same name
    // are one signal, which Yosys may write as a buffer of the net onto itself, or as a second
    // copy of the net's driver: both left out (a LUT is kept once, by its whole text).
    std::vector<std::string> lut;      // the LUT being read: its .names line and its cover
    std::set<std::string> luts_seen;
    auto end_lut = [&]() {
        if (lut.empty())
            return;
        std::vector<std::string> w = prove_words_of(lut.front());
        // A LUT with inputs and no cover is constant 0, which ABC takes only without the inputs.
        if (lut.size() == 1 && w.size() > 2) {
            lut.front() = ".names " + w.back();
            w = {".names", w.back()};
        }
        std::string text;
        for (const std::string &l : lut)
            text += l + "\n";
        if (!(w.size() == 3 && w[1] == w[2]) && luts_seen.insert(text).second)
            side.body.insert(side.body.end(), lut.begin(), lut.end());
        lut.clear();
    };
    for (const std::string &l : blif_lines(read_text(work / (name + ".norm.blif")))) {
        const std::vector<std::string> w = prove_words_of(l);
        if (!lut.empty() && !w.empty() && w[0][0] != '.' && w[0][0] != '#') {
            lut.push_back(l); // its cover
            continue;
        }
        end_lut();
        if (!w.empty() && w[0] == ".names") {
            lut.push_back(l);
            continue;
        }
        if (w.empty() || w[0][0] == '#') {
            continue;
        } else if (w[0] == ".model" || w[0] == ".end") {
            continue;
        } else if (w[0] == ".inputs") {
            side.inputs.insert(side.inputs.end(), w.begin() + 1, w.end());
        } else if (w[0] == ".outputs") {
            side.outputs.insert(side.outputs.end(), w.begin() + 1, w.end());
        } else if (w[0] == ".latch" && w.size() >= 3) {
            SIDE::LATCH latch{w[1], w[2], '2', {}};
            if (w.size() >= 5) {
                latch.clock = w[3] + " " + w[4];
                side.clocks.insert(latch.clock);
            }
            if ((w.size() == 4 || w.size() == 6) && (w.back() == "0" || w.back() == "1"))
                latch.init = w.back()[0];
            side.latches.push_back(latch);
        } else if (w[0] == ".subckt" || w[0] == ".gate") {
            error = file + ": the prover has no logic model of the cell " + (w.size() > 1 ? w[1] : "?") +
                    " (it proves LUTs, registers, register cells, adder cells and the blocks of " +
                    (ctx.opts.block_models.empty() ? std::string("a models file") : ctx.opts.block_models) + ")";
            return false;
        } else {
            side.body.push_back(l);
        }
    }
    end_lut();
    return check_ports(file, top, side, error) && check_loops(file, side, error);
}

enum class OPEN_VALUES
{
    FREE,
    ZERO
};

const char *const k_init_prefix = "vexel~init~";
// The register that holds a register's state when the registers are on their clocks (clocks_apart).
const char *const k_held_suffix = "~vexel~held";

// The nets that clock a side's registers and the primary inputs they come from (through LUTs; a
// register ends the walk), with the nets the side has.
void clock_nets_of(const SIDE &side, std::set<std::string> &clocks, std::set<std::string> &nets)
{
    std::map<std::string, std::vector<std::string>> fanin;
    for (const std::string &l : side.body) {
        const std::vector<std::string> w = prove_words_of(l);
        if (w.size() >= 2 && w[0] == ".names")
            fanin[w.back()].assign(w.begin() + 1, w.end() - 1);
    }
    const std::set<std::string> inputs(side.inputs.begin(), side.inputs.end());
    nets.insert(side.inputs.begin(), side.inputs.end());
    for (const auto &[out, unused] : fanin)
        nets.insert(out);
    std::set<std::string> seen;
    std::vector<std::string> todo;
    for (const SIDE::LATCH &l : side.latches) {
        nets.insert(l.q);
        if (!l.clock.empty()) {
            todo.push_back(l.clock.substr(l.clock.find(' ') + 1));
            clocks.insert(todo.back());
        }
    }
    while (!todo.empty()) {
        const std::string net = todo.back();
        todo.pop_back();
        if (!seen.insert(net).second)
            continue;
        if (inputs.count(net))
            clocks.insert(net);
        if (const auto f = fanin.find(net); f != fanin.end())
            todo.insert(todo.end(), f->second.begin(), f->second.end());
    }
}

// A side with its registers on their own clocks and edges, as one step of the comparison's global
// clock sees them (as Yosys's `clk2fflogic` models them): each clock net's value in the step
// before is kept, an edge is a change between the two (none in the first step), and a register
// takes, in the step of its clock's edge, the data it saw in the step before; between edges it
// holds. The register's state (its power-up value) stays in a register named after it
// (Q~vexel~held), and its output net keeps its name.
void clocks_apart(SIDE &side)
{
    std::vector<SIDE::LATCH> latches;
    std::set<std::string> nets;
    side.body.push_back(".names vexel~clk~one");
    side.body.push_back("1");
    latches.push_back({"vexel~clk~one", "vexel~clk~stepped", '0', {}});
    for (const SIDE::LATCH &l : side.latches) {
        if (l.clock.empty()) {
            latches.push_back(l); // a register of the step itself
            continue;
        }
        const std::string edge = l.clock.substr(0, l.clock.find(' ')) == "fe" ? "fe" : "re";
        const std::string net = l.clock.substr(l.clock.find(' ') + 1);
        if (nets.insert(net).second) {
            latches.push_back({net, "vexel~clk~was~" + net, '0', {}});
            side.body.push_back(".names vexel~clk~stepped vexel~clk~was~" + net + " " + net + " vexel~clk~re~" + net);
            side.body.push_back("101 1");
            side.body.push_back(".names vexel~clk~stepped vexel~clk~was~" + net + " " + net + " vexel~clk~fe~" + net);
            side.body.push_back("110 1");
        }
        latches.push_back({l.d, l.q + "~vexel~d", '0', {}});
        latches.push_back({l.q, l.q + k_held_suffix, l.init, {}});
        side.body.push_back(".names vexel~clk~" + edge + "~" + net + " " + l.q + "~vexel~d " + l.q + k_held_suffix + " " +
                            l.q);
        side.body.push_back("11- 1");
        side.body.push_back("0-1 1");
    }
    side.latches = std::move(latches);
}

// From when the outputs are compared: without clocks, from cycle reset_cycles on; with clocks
// (registers on their clocks, clocks_apart), once each of these nets has risen and fallen
// reset_cycles times.
struct COMPARED
{
    int reset_cycles = 0;
    std::vector<std::string> clocks;
    bool masked() const { return reset_cycles > 0; }
};

// A side as ABC compares it (see the head of the file): the open power-up values free (taken from
// the inputs init_inputs in the first cycle) or 0, the outputs masked until compared (COMPARED).
std::string comparison_blif(const SIDE &side, OPEN_VALUES open, const std::vector<std::string> &init_inputs,
                            const COMPARED &compared)
{
    const int reset_cycles = compared.reset_cycles;
    const std::vector<std::string> &clocks = compared.clocks;
    std::ostringstream o;
    o << ".model vexel_proof_side\n.inputs";
    for (const std::string &i : side.inputs)
        o << " " << i;
    if (open == OPEN_VALUES::FREE)
        for (const std::string &i : init_inputs)
            o << " " << k_init_prefix << i;
    o << "\n.outputs";
    for (const std::string &out : side.outputs)
        o << " " << (compared.masked() ? "vexel~out~" + out : out);
    o << "\n.names vexel~one\n1\n";
    for (const std::string &l : side.body)
        o << l << "\n";
    bool any_open = false;
    for (const SIDE::LATCH &l : side.latches) {
        if (l.init != '2') {
            o << ".latch " << l.d << " " << l.q << " " << l.init << "\n";
        } else if (open == OPEN_VALUES::ZERO) {
            o << ".latch " << l.d << " " << l.q << " 0\n";
        } else {
            any_open = true;
            o << ".latch " << l.d << " " << l.q << "~vexel~state 0\n"
              << ".names vexel~started " << l.q << "~vexel~state " << k_init_prefix << l.q << " " << l.q
              << "\n11- 1\n0-1 1\n";
        }
    }
    if (any_open)
        o << ".latch vexel~one vexel~started 0\n";
    if (reset_cycles > 0 && clocks.empty()) {
        for (int c = 1; c <= reset_cycles; ++c)
            o << ".latch " << (c == 1 ? std::string("vexel~one") : "vexel~armed~" + std::to_string(c - 1))
              << " vexel~armed~" << c << " 0\n";
    } else if (compared.masked()) {
        // Per clock and edge: ge~K (K edges so far, this step's included), held in registers n~K
        // from one step to the next.
        o << ".latch vexel~one vexel~m~stepped 0\n";
        std::string all;
        for (size_t i = 0; i < clocks.size(); ++i) {
            const std::string c = std::to_string(i);
            o << ".latch " << clocks[i] << " vexel~m~was~" << c << " 0\n";
            for (const char *edge : {"re", "fe"}) {
                const std::string e = std::string(edge) + "~" + c;
                o << ".names vexel~m~stepped vexel~m~was~" << c << " " << clocks[i] << " vexel~m~" << e << "\n"
                  << (std::string(edge) == "re" ? "101" : "110") << " 1\n";
                for (int k = 1; k <= reset_cycles; ++k) {
                    const std::string ge = "vexel~m~ge~" + e + "~" + std::to_string(k);
                    const std::string before = k == 1 ? std::string("vexel~one") : "vexel~m~n~" + e + "~" + std::to_string(k - 1);
                    o << ".latch " << ge << " vexel~m~n~" << e << "~" << k << " 0\n"
                      << ".names vexel~m~n~" << e << "~" << k << " " << before << " vexel~m~" << e << " " << ge
                      << "\n1-- 1\n-11 1\n";
                }
                all += " vexel~m~ge~" + e + "~" + std::to_string(reset_cycles);
            }
        }
        const size_t n = prove_words_of(all).size();
        o << ".names" << all << " vexel~armed~" << reset_cycles << "\n" << std::string(n, '1') << " 1\n";
    }
    if (compared.masked())
        for (const std::string &out : side.outputs)
            o << ".names vexel~armed~" << reset_cycles << " " << out << " vexel~out~" << out << "\n11 1\n";
    o << ".end\n";
    return o.str();
}

// "X only in ORIGINAL" for the names of one list missing from the other; empty when the sets match.
std::string set_difference_text(const std::vector<std::string> &a, const std::vector<std::string> &b,
                                const std::string &a_name, const std::string &b_name)
{
    const std::set<std::string> sa(a.begin(), a.end()), sb(b.begin(), b.end());
    std::string text;
    for (const auto &[set, other, name] : {std::tuple{&sa, &sb, &a_name}, std::tuple{&sb, &sa, &b_name}})
        for (const std::string &n : *set)
            if (!other->count(n)) {
                text += (text.empty() ? "" : ", ") + n + " only in " + *name;
                if (text.size() > 200)
                    return text + ", ...";
            }
    return text;
}

enum class ABC_ANSWER
{
    EQUIVALENT,
    DIFFERENT,
    OPEN,
    TIME_LIMIT
};

struct ABC_RESULT
{
    ABC_ANSWER answer = ABC_ANSWER::OPEN;
    int output = -1, frame = -1;
    std::string log;
};

// ABC on the two comparison files: one form of proof (see prove_pair).
bool run_abc(const std::string &proof, CONTEXT &ctx, const fs::path &work, const std::string &step, ABC_RESULT &r,
             std::string &error)
{
    const std::string script =
        "miter -m original.cmp.blif revised.cmp.blif; " + proof + "; write_cex -n counterexample.abc";
    fs::remove(work / "counterexample.abc");
    const TOOL_RUN run = run_tool({ctx.abc, "-c", script}, work, work / "abc.log", ctx, step);
    if (!run.started) {
        error = "the prover cannot run ABC (" + ctx.abc + ")";
        return false;
    }
    if (run.timed_out) {
        r.answer = ABC_ANSWER::TIME_LIMIT;
        return true;
    }
    r.log = read_text(work / "abc.log");
    std::smatch m;
    if (std::regex_search(r.log, m, std::regex("Output ([0-9]+) of miter .* was asserted in frame ([0-9]+)"))) {
        r.answer = ABC_ANSWER::DIFFERENT;
        r.output = std::stoi(m[1]);
        r.frame = std::stoi(m[2]);
    } else if (r.log.find("NOT EQUIVALENT") != std::string::npos ||
               r.log.find("are not equivalent") != std::string::npos) {
        r.answer = ABC_ANSWER::DIFFERENT;
    } else if (r.log.find("Networks are equivalent") != std::string::npos ||
               (r.log.find("The network has no latches") != std::string::npos &&
                r.log.find("UNSATISFIABLE") != std::string::npos)) {
        r.answer = ABC_ANSWER::EQUIVALENT;
    } else if (r.log.find("The network has no latches") != std::string::npos &&
               r.log.find("SATISFIABLE") != std::string::npos) {
        // Designs without registers that differ: ABC's SAT run of the miter names the output and
        // writes the inputs (as frame 0).
        fs::remove(work / "counterexample.abc");
        const TOOL_RUN sat = run_tool({ctx.abc, "-c",
                                       "miter -m original.cmp.blif revised.cmp.blif; strash; iprove; "
                                       "write_cex -n counterexample.abc"},
                                      work, work / "abc.log", ctx, step);
        if (sat.timed_out) {
            r.answer = ABC_ANSWER::TIME_LIMIT;
            return true;
        }
        r.log = read_text(work / "abc.log");
        r.answer = ABC_ANSWER::DIFFERENT;
        r.frame = 0;
        if (std::regex_search(r.log, m, std::regex("SATISFIABLE \\(output = ([0-9]+)\\)")))
            r.output = std::stoi(m[1]);
    } else if (r.log.find("rror") != std::string::npos && r.log.find("miter") == std::string::npos) {
        error = "ABC could not compare the designs: " + tool_error(work / "abc.log");
        return false;
    }
    return true;
}

// Proves the two comparison files: the miter reduced by signal correspondence and proven (a
// proof only: a counterexample of the reduced miter is left to the next form), then `dprove`
// without and with forward retiming. Stops at the first answer.
bool prove_pair(CONTEXT &ctx, const fs::path &work, const std::string &step, ABC_RESULT &r, std::string &error)
{
    const char *const forms[] = {"zero; strash; &get -n; &scorr; &put; dprove -r -b", "dprove -r", "dprove"};
    for (size_t i = 0; i < std::size(forms); ++i) {
        if (!run_abc(forms[i], ctx, work, step, r, error))
            return false;
        if (r.answer == ABC_ANSWER::TIME_LIMIT || r.answer == ABC_ANSWER::EQUIVALENT)
            return true;
        if (r.answer == ABC_ANSWER::DIFFERENT && i > 0)
            return true;
        r = ABC_RESULT();
    }
    return true;
}

// The input values of ABC's counterexample: frame -> input -> value.
std::map<int, std::map<std::string, char>> counterexample_inputs(const fs::path &abc_cex, const SIDE &side)
{
    std::map<int, std::map<std::string, char>> frames;
    const std::set<std::string> inputs(side.inputs.begin(), side.inputs.end());
    std::istringstream in(read_text(abc_cex));
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.rfind('@'), eq = line.rfind('=');
        if (line.empty() || line[0] == '#' || at == std::string::npos || eq == std::string::npos || eq < at)
            continue;
        const std::string name = line.substr(0, at);
        if (inputs.count(name))
            frames[std::atoi(line.substr(at + 1, eq - at - 1).c_str())][name] = eq + 1 < line.size() ? line[eq + 1] : '0';
    }
    return frames;
}

// The nets of a BLIF text of comparison_blif renamed with prefix (cover lines as they are);
// its inputs and outputs (unprefixed) returned.
std::string prefixed(const std::string &text, const std::string &prefix, std::vector<std::string> &inputs,
                     std::vector<std::string> &outputs)
{
    std::ostringstream o;
    for (const std::string &l : blif_lines(text)) {
        std::vector<std::string> w = prove_words_of(l);
        if (w.empty())
            continue;
        if (w[0] == ".inputs" || w[0] == ".outputs") {
            (w[0] == ".inputs" ? inputs : outputs).insert((w[0] == ".inputs" ? inputs : outputs).end(), w.begin() + 1, w.end());
        } else if (w[0] == ".names") {
            o << ".names";
            for (size_t i = 1; i < w.size(); ++i)
                o << " " << prefix << w[i];
            o << "\n";
        } else if (w[0] == ".latch") {
            o << ".latch " << prefix << w[1] << " " << prefix << w[2] << " " << w.back() << "\n";
        } else if (w[0][0] != '.') {
            o << l << "\n";
        }
    }
    return o.str();
}

// Whether a counterexample found with the open power-up values 0 is a difference whatever the
// original powers up in: ABC looks for a power-up state of the original (its open values free, its
// known ones kept) whose outputs under the counterexample's inputs equal the revised design's
// (from power-up 0) in every compared cycle up to the one that differed. None: the revised design
// does what the original cannot, and the designs differ. Such a state: the difference comes from
// the power-up values alone, and nothing is decided. One circuit holds both sides, the inputs
// replayed by a one-hot cycle counter; its one output says "no compared cycle differed" at the
// last cycle.
bool difference_without_power_up_state(CONTEXT &ctx, const fs::path &work, const SIDE &original, const SIDE &revised,
                                       const fs::path &abc_cex, const COMPARED &compared, int last,
                                       ABC_ANSWER &answer, std::string &error)
{
    // With the registers on their clocks each side masks its outputs itself (comparison_blif),
    // else the check compares from the cycle on.
    const COMPARED inside = compared.clocks.empty() ? COMPARED() : compared;
    const int reset_cycles = compared.clocks.empty() ? compared.reset_cycles : 0;
    std::vector<std::string> open;
    for (const SIDE::LATCH &l : original.latches)
        if (l.init == '2')
            open.push_back(l.q);
    std::vector<std::string> g_in, g_out, r_in, r_out;
    const std::string g =
        prefixed(comparison_blif(original, OPEN_VALUES::FREE, open, inside), "g~", g_in, g_out);
    const std::string r =
        prefixed(comparison_blif(revised, OPEN_VALUES::ZERO, {}, inside), "r~", r_in, r_out);
    const auto frames = counterexample_inputs(abc_cex, original);
    std::ostringstream o;
    o << ".model vexel_power_up_check\n.inputs";
    for (const std::string &i : open)
        o << " " << k_init_prefix << i;
    o << "\n.outputs vexel~bad\n.names vexel~one\n1\n.names vexel~zero\n" << g << r;
    // armed~t is 1 from cycle t on; at~t only in cycle t.
    o << ".names vexel~one vexel~armed~0\n1 1\n";
    for (int t = 1; t <= last + 1; ++t)
        o << ".latch vexel~armed~" << t - 1 << " vexel~armed~" << t << " 0\n";
    for (int t = 0; t <= last; ++t)
        o << ".names vexel~armed~" << t << " vexel~armed~" << t + 1 << " vexel~at~" << t << "\n10 1\n";
    for (const std::string &i : original.inputs) {
        std::vector<int> ones;
        for (int t = 0; t <= last; ++t)
            if (const auto f = frames.find(t); f != frames.end())
                if (const auto v = f->second.find(i); v != f->second.end() && v->second == '1')
                    ones.push_back(t);
        o << ".names";
        for (int t : ones)
            o << " vexel~at~" << t;
        o << " vexel~in~" << i << "\n";
        for (size_t k = 0; k < ones.size(); ++k)
            o << std::string(k, '-') << "1" << std::string(ones.size() - k - 1, '-') << " 1\n";
        o << ".names vexel~in~" << i << " g~" << i << "\n1 1\n.names vexel~in~" << i << " r~" << i << "\n1 1\n";
    }
    for (const std::string &i : g_in)
        if (i.rfind(k_init_prefix, 0) == 0)
            o << ".names " << i << " g~" << i << "\n1 1\n";
    // Any output pair differs.
    o << ".names";
    for (const std::string &out : g_out)
        o << " vexel~x~" << out;
    o << " vexel~any\n";
    for (size_t k = 0; k < g_out.size(); ++k)
        o << std::string(k, '-') << "1" << std::string(g_out.size() - k - 1, '-') << " 1\n";
    for (const std::string &out : g_out)
        o << ".names g~" << out << " r~" << out << " vexel~x~" << out << "\n10 1\n01 1\n";
    o << ".names vexel~armed~" << reset_cycles << " vexel~any vexel~differs\n11 1\n"
      << ".names vexel~seen vexel~differs vexel~seen~next\n1- 1\n-1 1\n"
      << ".latch vexel~seen~next vexel~seen 0\n"
      << ".names vexel~at~" << last << " vexel~seen~next vexel~bad\n10 1\n.end\n";
    if (!write_text(work / "power_up_check.blif", o.str())) {
        error = "cannot write the proof's files in " + work.string();
        return false;
    }
    const TOOL_RUN run = run_tool({ctx.abc, "-c", "read_blif power_up_check.blif; strash; dprove"}, work,
                                  work / "power_up_check.log", ctx, "ABC checks the counterexample");
    if (!run.started) {
        error = "the prover cannot run ABC (" + ctx.abc + ")";
        return false;
    }
    const std::string log = read_text(work / "power_up_check.log");
    if (run.timed_out)
        answer = ABC_ANSWER::TIME_LIMIT;
    else if (log.find("was asserted") != std::string::npos || log.find("NOT EQUIVALENT") != std::string::npos ||
             log.find("not equivalent") != std::string::npos)
        answer = ABC_ANSWER::EQUIVALENT; // a power-up state of the original explains it
    else if (log.find("Networks are equivalent") != std::string::npos || log.find("UNSATISFIABLE") != std::string::npos)
        answer = ABC_ANSWER::DIFFERENT;
    else
        answer = ABC_ANSWER::OPEN;
    return true;
}

// Writes the counterexample ABC found: the inputs per cycle, and the open power-up values it
// chose when they were free.
bool write_counterexample(const fs::path &abc_cex, const SIDE &original, const PROVE_RESULT &result,
                          const PROVE_OPTIONS &opts, std::string &error)
{
    std::map<int, std::map<std::string, char>> frames;
    std::map<std::string, char> power_up;
    const std::set<std::string> inputs(original.inputs.begin(), original.inputs.end());
    std::istringstream in(read_text(abc_cex));
    std::string line;
    const std::string prefix = k_init_prefix;
    while (std::getline(in, line)) {
        const size_t at = line.rfind('@'), eq = line.rfind('=');
        if (line.empty() || line[0] == '#' || at == std::string::npos || eq == std::string::npos || eq < at)
            continue;
        const std::string name = line.substr(0, at);
        const int frame = std::atoi(line.substr(at + 1, eq - at - 1).c_str());
        const char value = eq + 1 < line.size() ? line[eq + 1] : '0';
        if (name.rfind(prefix, 0) == 0) {
            std::string reg = name.substr(prefix.size());
            if (reg.size() > std::strlen(k_held_suffix) &&
                reg.compare(reg.size() - std::strlen(k_held_suffix), std::string::npos, k_held_suffix) == 0)
                reg.resize(reg.size() - std::strlen(k_held_suffix));
            if (frame == 0)
                power_up[reg] = value;
        } else if (inputs.count(name)) {
            frames[frame][name] = value;
        }
    }
    std::ostringstream o;
    o << "# Counterexample: " << opts.original << " and " << opts.revised << " differ at output " << result.output
      << " in " << (result.clocks_apart ? "step " : "cycle ") << result.cycle << " ("
      << (result.clocks_apart ? "step" : "cycle") << " 0 is the first after power-up";
    if (result.compared_from > 0 && !result.clocks_apart)
        o << "; outputs compared from cycle " << result.compared_from;
    if (result.compared_from > 0 && result.clocks_apart)
        o << "; outputs compared once every clock has risen and fallen " << result.compared_from << " times";
    o << ").\n# Method: " << result.method << ".\n";
    if (result.clocks_apart)
        o << "# Registers on their own clocks: each line is a step in which the clock inputs take the values\n"
             "# shown; a register takes its data of the step before at its clock's edge.\n";
    if (result.method == "open power-up zero")
        o << "# Every register whose power-up value is open powers up 0.\n";
    if (result.method == "open power-up free")
        o << "# Registers of the same name power up alike on both sides.\n";
    if (!power_up.empty()) {
        o << "# Power-up values of the registers whose power-up value is open:\npower-up:";
        for (const auto &[reg, v] : power_up)
            o << " " << reg << "=" << v;
        o << "\n";
    }
    o << "# The inputs, one line per " << (result.clocks_apart ? "step" : "cycle") << ", in the order of this line:\ninputs:";
    for (const std::string &i : original.inputs)
        o << " " << i;
    o << "\n";
    for (int f = 0; f <= std::max(result.cycle, frames.empty() ? 0 : frames.rbegin()->first); ++f) {
        o << f << ":";
        for (const std::string &i : original.inputs) {
            const auto it = frames[f].find(i);
            o << " " << (it == frames[f].end() ? '0' : it->second);
        }
        o << "\n";
    }
    if (!write_text(opts.counterexample_file, o.str())) {
        error = opts.counterexample_file + ": the counterexample cannot be written";
        return false;
    }
    return true;
}

// The witness proof of prove_power_up.h, its ABC runs within half the time left before deadline;
// EQUIVALENT in result when it proves.
bool prove_open_power_up_witness(CONTEXT &ctx, const fs::path &work, const SIDE &original, const SIDE &revised,
                                 CLOCK::time_point deadline, PROVE_RESULT &result, std::string &error)
{
    ctx.deadline = CLOCK::now() + (deadline - CLOCK::now()) / 2;
    const PROVE_ABC_RUN run = [&](const std::string &script, const std::string &step, std::string &log,
                                  bool &timed_out) {
        const TOOL_RUN r = run_tool({ctx.abc, "-c", script}, work, work / "witness.log", ctx, step);
        log = read_text(work / "witness.log");
        timed_out = r.timed_out;
        return r.started;
    };
    PROVE_WITNESS_ANSWER answer = PROVE_WITNESS_ANSWER::NOT_PROVEN;
    PROVE_WITNESS_COUNTS counts;
    if (!prove_with_witness(original, revised, result.reset_cycles, work, run, answer, counts, error))
        return false;
    if (answer == PROVE_WITNESS_ANSWER::PROVEN) {
        result.verdict = PROVE_VERDICT::EQUIVALENT;
        result.method = "open power-up witness";
    }
    return true;
}

// Removes the scratch folder when the proof ends (unless asked to keep it).
struct WORK_DIR
{
    fs::path path;
    bool keep = false;
    ~WORK_DIR()
    {
        std::error_code ec;
        if (!keep && !path.empty())
            fs::remove_all(path, ec);
    }
};

} // namespace

const char *prove_verdict_name(PROVE_VERDICT verdict)
{
    switch (verdict) {
    case PROVE_VERDICT::EQUIVALENT:
        return "equivalent";
    case PROVE_VERDICT::NOT_EQUIVALENT:
        return "not equivalent";
    case PROVE_VERDICT::UNDECIDED:
        return "undecided";
    }
    return "undecided";
}

std::vector<std::string> prove_clock_names(const PROVE_RESULT &r)
{
    std::vector<std::string> names;
    for (const std::string &c : r.clocks)
        names.push_back(c.substr(c.find(' ') + 1) + (c.rfind("fe ", 0) == 0 ? " (falling)" : ""));
    return names;
}

std::string prove_result_text(const PROVE_RESULT &r)
{
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.0f s", r.seconds);
    // Registers on several clocks (or edges), each proven on its own.
    std::string apart;
    if (r.clocks_apart) {
        apart = ", clocks apart:";
        const std::vector<std::string> names = prove_clock_names(r);
        for (size_t i = 0; i < names.size(); ++i)
            apart += (i ? ", " : " ") + names[i];
    }
    switch (r.verdict) {
    case PROVE_VERDICT::EQUIVALENT: {
        std::string text = "equivalent";
        if (r.compared_from > r.reset_cycles)
            text += " from cycle " + std::to_string(r.compared_from) + " on";
        else if (r.reset_cycles > 0)
            text += " after " + std::to_string(r.reset_cycles) + " reset cycle" + (r.reset_cycles == 1 ? "" : "s");
        if (r.method == "open power-up zero")
            text += ", open power-up values 0";
        if (r.method == "open power-up witness")
            text.insert(10, " for every power-up state");
        if (!r.claim.empty())
            text += ", PLL clocks as their reference clocks";
        return text + apart + " (" + secs + ")";
    }
    case PROVE_VERDICT::NOT_EQUIVALENT:
        return "NOT EQUIVALENT: output " + (r.output.empty() ? std::string("?") : r.output) + " differs at " +
               (r.clocks_apart ? "step " : "cycle ") + (r.cycle < 0 ? std::string("?") : std::to_string(r.cycle)) +
               apart +
               (r.counterexample.empty() ? std::string() : " (inputs in " + r.counterexample + ")");
    case PROVE_VERDICT::UNDECIDED:
        return std::string("undecided after ") + secs +
               (r.reason == "time limit" ? " (design too large for the prover)" : " (" + r.reason + ")");
    }
    return "undecided";
}

bool prove_designs(const PROVE_OPTIONS &opts, PROVE_RESULT &result, std::string &error)
{
    result = PROVE_RESULT();
    result.reset_cycles = std::max(0, opts.reset_cycles);
    result.compared_from = result.reset_cycles;
    CONTEXT ctx{opts, CLOCK::now(), CLOCK::now(), {}, {}, false, {}, {}};
    ctx.deadline = ctx.start + std::chrono::milliseconds(static_cast<long long>(opts.timeout_seconds * 1000));
    const std::string original_netlist = opts.original_netlist.empty() ? opts.original : opts.original_netlist;
    const std::string revised_netlist = opts.revised_netlist.empty() ? opts.revised : opts.revised_netlist;
    for (const auto &[f, shown] : {std::pair{original_netlist, opts.original}, std::pair{revised_netlist, opts.revised}})
        if (std::ifstream probe(f); !probe) {
            error = shown + ": cannot be read";
            return false;
        }
    std::error_code ec;
    WORK_DIR work{fs::absolute(opts.work_dir, ec), opts.keep_work_dir};
    fs::create_directories(work.path, ec);
    if (ec) {
        error = work.path.string() + ": the proof's folder cannot be made (" + ec.message() + ")";
        work.path.clear();
        return false;
    }
    if (!gen_find_tool(GEN_TOOL::YOSYS, ctx.yosys, error) || !gen_find_tool(GEN_TOOL::ABC, ctx.abc, error)) {
        error = "the prover needs Yosys and ABC: " + error;
        return false;
    }
    // The blocks' models, and whether either side has a block they name.
    if (!opts.block_models.empty()) {
        ctx.models = read_text(opts.block_models);
        if (ctx.models.empty()) {
            error = opts.block_models + ": the blocks' logic models cannot be read";
            return false;
        }
        ctx.model_names = module_names(ctx.models);
        ctx.model_names.erase("adder");
        for (const std::string &f : {original_netlist, revised_netlist})
            for (const std::string &l : blif_lines(read_text(f))) {
                const std::vector<std::string> w = prove_words_of(l);
                ctx.wide_ports = ctx.wide_ports || (w.size() >= 2 && w[0] == ".subckt" && ctx.model_names.count(w[1]));
            }
    }
    auto finish = [&]() {
        result.seconds = ctx.seconds();
        return true;
    };
    SIDE original, revised;
    if (!prepare_side("original", opts.original, original_netlist, ctx, work.path, original, result, error))
        return false;
    if (result.reason.empty() && !prepare_side("revised", opts.revised, revised_netlist, ctx, work.path, revised, result, error))
        return false;
    if (!result.reason.empty())
        return finish();
    if (std::string d = set_difference_text(original.inputs, revised.inputs, opts.original, opts.revised); !d.empty()) {
        error = "the designs have different inputs: " + d;
        return false;
    }
    if (std::string d = set_difference_text(original.outputs, revised.outputs, opts.original, opts.revised);
        !d.empty()) {
        error = "the designs have different outputs: " + d;
        return false;
    }
    // One order of the ports on both sides: ABC's miter pairs them by place, and its outputs
    // name the original's.
    revised.inputs = original.inputs;
    revised.outputs = original.outputs;
    std::set<std::string> clocks(original.clocks.begin(), original.clocks.end());
    clocks.insert(revised.clocks.begin(), revised.clocks.end());
    result.clocks.assign(clocks.begin(), clocks.end());
    // Registers on more than one clock or edge (of either side): each on its own clock, the
    // comparison stepping a global clock and the clocks free inputs of each step.
    // The reset cycles are counted on every clock net both sides have (each side counts its own:
    // where they differ, so do the sides).
    std::vector<std::string> clock_nets;
    if (clocks.size() > 1) {
        result.clocks_apart = true;
        std::set<std::string> clocks_o, nets_o, clocks_r, nets_r;
        clock_nets_of(original, clocks_o, nets_o);
        clock_nets_of(revised, clocks_r, nets_r);
        clocks_o.insert(clocks_r.begin(), clocks_r.end());
        for (const std::string &c : clocks_o)
            if (nets_o.count(c) && nets_r.count(c))
                clock_nets.push_back(c);
        clocks_apart(original);
        clocks_apart(revised);
    }
    // From when the outputs are compared, as the proof goes on.
    auto compared = [&]() { return COMPARED{result.compared_from, result.clocks_apart ? clock_nets : std::vector<std::string>()}; };
    std::set<std::string> open;
    for (const SIDE *s : {&original, &revised})
        for (const SIDE::LATCH &l : s->latches)
            if (l.init == '2') {
                open.insert(l.q);
                ++result.open_registers;
            }
    const std::vector<std::string> init_inputs(open.begin(), open.end());

    // With open power-up values: free first, then 0 (see the head of the file).
    std::vector<OPEN_VALUES> tries = {OPEN_VALUES::FREE};
    if (!open.empty())
        tries.push_back(OPEN_VALUES::ZERO);
    ABC_RESULT abc;
    const CLOCK::time_point deadline = ctx.deadline;
    auto attempt = [&](OPEN_VALUES values) {
        result.method = open.empty() ? "power-up" : values == OPEN_VALUES::FREE ? "open power-up free" : "open power-up zero";
        if (!write_text(work.path / "original.cmp.blif", comparison_blif(original, values, init_inputs, compared())) ||
            !write_text(work.path / "revised.cmp.blif", comparison_blif(revised, values, init_inputs, compared()))) {
            error = "cannot write the proof's files in " + work.path.string();
            return false;
        }
        abc = ABC_RESULT();
        return prove_pair(ctx, work.path, "ABC proves (" + result.method + ")", abc, error);
    };
    for (const OPEN_VALUES values : tries) {
        // The free form takes at most half the time left when the form with 0 follows it.
        ctx.deadline = values == OPEN_VALUES::FREE && tries.size() > 1 ? CLOCK::now() + (deadline - CLOCK::now()) / 2
                                                                          : deadline;
        if (!attempt(values))
            return false;
        if (abc.answer == ABC_ANSWER::EQUIVALENT || values == tries.back())
            break;
        // Registers that do not pair up by name: a witness from the revised design's state
        // (prove_power_up.h), in half the time left.
        if (values == OPEN_VALUES::FREE && abc.answer != ABC_ANSWER::TIME_LIMIT && !result.clocks_apart &&
            !prove_open_power_up_witness(ctx, work.path, original, revised, deadline, result, error))
            return false;
        if (result.verdict == PROVE_VERDICT::EQUIVALENT)
            return finish();
    }
    // With open power-up values a difference found from power-up 0 may come from those values
    // alone: when a power-up state of the original explains it, the outputs are compared again
    // from the cycle after it (up to PROVE_MORE_CYCLES past the reset cycles), and the result
    // names that cycle.
    result.compared_from = result.reset_cycles;
    while (abc.answer == ABC_ANSWER::DIFFERENT && !open.empty()) {
        ABC_ANSWER check = ABC_ANSWER::OPEN;
        if (abc.frame >= 0 && fs::exists(work.path / "counterexample.abc") &&
            !difference_without_power_up_state(ctx, work.path, original, revised, work.path / "counterexample.abc",
                                               compared(), abc.frame, check, error))
            return false;
        if (check == ABC_ANSWER::DIFFERENT)
            break;
        // With clocks apart the difference's step is no clock's cycle: from one more cycle of
        // every clock.
        const int next = result.clocks_apart ? result.compared_from + 1 : abc.frame + 1;
        if (check == ABC_ANSWER::EQUIVALENT && next <= result.reset_cycles + PROVE_MORE_CYCLES) {
            result.compared_from = next;
            if (!attempt(OPEN_VALUES::ZERO))
                return false;
            continue;
        }
        result.verdict = PROVE_VERDICT::UNDECIDED;
        result.reason = check == ABC_ANSWER::TIME_LIMIT ? "time limit"
                        : check == ABC_ANSWER::EQUIVALENT
                            ? "the open power-up values decide: every difference found from power-up 0 is one a "
                              "power-up state of the original shows too"
                            : "the prover gave up";
        return finish();
    }
    switch (abc.answer) {
    case ABC_ANSWER::EQUIVALENT:
        result.verdict = PROVE_VERDICT::EQUIVALENT;
        return finish();
    case ABC_ANSWER::TIME_LIMIT:
        result.verdict = PROVE_VERDICT::UNDECIDED;
        result.reason = "time limit";
        return finish();
    case ABC_ANSWER::OPEN:
        result.verdict = PROVE_VERDICT::UNDECIDED;
        result.reason = "the prover gave up";
        return finish();
    case ABC_ANSWER::DIFFERENT:
        break;
    }
    result.verdict = PROVE_VERDICT::NOT_EQUIVALENT;
    // ABC's miter pairs the two sides' outputs by name and numbers its outputs in the byte order
    // of those names, not in the order the files declare them.
    std::vector<std::string> miter_outputs;
    for (const std::string &l : blif_lines(read_text(work.path / "original.cmp.blif"))) {
        const std::vector<std::string> w = prove_words_of(l);
        if (!w.empty() && w[0] == ".outputs")
            miter_outputs.insert(miter_outputs.end(), w.begin() + 1, w.end());
    }
    std::sort(miter_outputs.begin(), miter_outputs.end());
    if (abc.output >= 0 && abc.output < static_cast<int>(miter_outputs.size())) {
        // A masked comparison names each output vexel~out~OUTPUT.
        const std::string masked = "vexel~out~", &o = miter_outputs[abc.output];
        result.output = o.rfind(masked, 0) == 0 ? o.substr(masked.size()) : o;
    }
    result.cycle = abc.frame;
    if (!opts.counterexample_file.empty() && fs::exists(work.path / "counterexample.abc")) {
        if (!write_counterexample(work.path / "counterexample.abc", original, result, opts, error))
            return false;
        result.counterexample = opts.counterexample_file;
    }
    return finish();
}
