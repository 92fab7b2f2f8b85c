// `vexel prove` and `vexel retime --prove` end to end: Yosys and ABC prove the written design
// against the input on the sample, on benchmarks (their power-up values open: equivalent after the
// retime's reset cycles), on register cells with initial values and asynchronous resets synthesised
// from Verilog, on adder cells, and on Verilog with a memory and a multiplier that the project's flow
// puts on a LUTRAM and a DSP block (proven through the blocks' logic models), and a FIFO on a RAM
// block whose memory words power up alike on both sides; a copy with one LUT changed comes out not equivalent with a
// counterexample that Yosys's own SAT simulation of both designs confirms; a time limit too short
// leaves the proof undecided; bad input ends as in every command. Skipped without Yosys or ABC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

bool tools_available() { return fs::exists("/usr/bin/yosys") && fs::exists("/usr/bin/berkeley-abc"); }

#define REQUIRE_TOOLS()                                                                                               \
    do {                                                                                                              \
        if (!tools_available())                                                                                       \
            GTEST_SKIP() << "Yosys or ABC not installed";                                                             \
    } while (0)

nlohmann::json json_of(const vexel_test::VEXEL_RUN &run)
{
    try {
        return nlohmann::json::parse(run.out);
    } catch (const std::exception &) {
        ADD_FAILURE() << "not JSON:\n" << run.out << "\n" << run.err;
        return nlohmann::json::object();
    }
}

// Retimes design with --write-blif and --prove (JSON) in dir and expects the proof to say
// equivalent from the reset cycles the retime reports; returns the summary.
nlohmann::json expect_retime_proven(const fs::path &dir, const fs::path &design, const std::vector<std::string> &extra)
{
    std::vector<std::string> args = {"retime", design.string(), "--write-blif", "retimed.blif", "--prove", "--json",
                                     "--quiet", "-o", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(dir, args);
    const nlohmann::json j = json_of(run);
    EXPECT_EQ(run.status, 0) << design << "\n" << run.out << run.err;
    if (!j.contains("proof"))
        return j;
    const nlohmann::json &p = j["proof"];
    EXPECT_EQ(p["result"], "equivalent") << design << "\n" << p.dump(1) << run.err;
    int cycles = 0;
    for (const auto &[clock, n] : j["reset_sequence"]["stored"].items())
        cycles = std::max(cycles, n.get<int>());
    EXPECT_EQ(p["reset_cycles"], cycles) << design;
    return j;
}

// Synthesises Verilog text with Yosys into dir/name.blif, keeping the register cells and writing
// their initial values on the cells (or, with unmap_registers, their controls as LUTs); a 1 ns clock
// on clk beside it. With adders, arithmetic goes onto the shipped adder cells.
fs::path synthesise(const fs::path &dir, const std::string &name, const std::string &verilog, bool adders = false,
                    bool unmap_registers = false)
{
    const fs::path src = vexel_test::source_dir();
    std::ofstream(dir / (name + ".v")) << verilog;
    {
        std::ofstream ys(dir / (name + ".ys"));
        if (adders)
            ys << "read_verilog -lib " << (src / "designs/yosys/adder_cells.v").string() << "\n";
        ys << "read_verilog " << (dir / (name + ".v")).string() << "\n";
        if (adders)
            ys << "synth -flatten -top " << name << " -run :fine\ntechmap -map "
               << (src / "designs/yosys/adder_map.v").string() << "\nsynth -flatten -top " << name << " -run fine:\n";
        else
            ys << "synth -flatten -top " << name << "\n";
        ys << "abc -lut 6\nopt_clean\n" << (unmap_registers ? "dffunmap\n" : "") << "splitnets\nattrmvcp -copy -attr init\nwrite_blif -attr "
           << (dir / (name + ".blif")).string() << "\n";
    }
    const std::string out = vexel_test::run_command("/usr/bin/yosys -q -s '" + (dir / (name + ".ys")).string() + "' 2>&1");
    EXPECT_TRUE(fs::exists(dir / (name + ".blif"))) << out;
    std::ofstream(dir / (name + ".sdc")) << "create_clock -name CLK -period 1.000 [get_ports {clk}]\n";
    return dir / (name + ".blif");
}

// A controller whose state has an asynchronous reset (to 2), an enable and an initial value,
// flags with an asynchronous preset, before a pipeline of multipliers whose registers start at 0.
const char *const k_ctl_dp = R"(
module ctl_dp(input clk, input rst, input en, input [3:0] a, input [3:0] b, output reg [7:0] q = 8'd0, output reg f = 1'b1);
  reg [1:0] st = 2'd1;
  reg [3:0] ra = 4'd0, rb = 4'd0;
  reg [7:0] m1 = 8'd0, m2 = 8'd0;
  always @(posedge clk or posedge rst)
    if (rst) st <= 2'd2; else if (en) st <= st + 2'd1;
  always @(posedge clk or posedge rst)
    if (rst) f <= 1'b1; else f <= st == 2'd3;
  always @(posedge clk) begin
    ra <= a; rb <= b;
    m1 <= ra * rb + st;
    m2 <= m1 ^ {ra, rb};
    q <= m2 * 3;
  end
endmodule
)";

// The outputs of a BLIF design at one cycle under the inputs of a counterexample file, by Yosys's
// SAT simulation (every register powering up as its initial value says).
std::map<std::string, std::string> simulate(const fs::path &blif, const fs::path &counterexample, int cycle)
{
    std::ifstream in(counterexample);
    std::vector<std::string> inputs;
    std::string sets, line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string head;
        w >> head;
        if (head == "inputs:") {
            for (std::string n; w >> n;)
                inputs.push_back(n);
        } else if (!head.empty() && head.back() == ':' && std::isdigit(static_cast<unsigned char>(head[0]))) {
            const int c = std::stoi(head);
            std::string v;
            for (size_t i = 0; i < inputs.size() && w >> v; ++i)
                sets += " -set-at " + std::to_string(c + 1) + " " + inputs[i] + " " + v;
        }
    }
    const std::string out = vexel_test::run_command("/usr/bin/yosys -p 'read_blif " + blif.string() + "; sat -seq " +
                                                    std::to_string(cycle + 1) + sets +
                                                    " -set-init-undef -set-def-inputs -show-outputs' 2>&1");
    std::map<std::string, std::string> values;
    const std::regex row("^ +" + std::to_string(cycle + 1) + " +\\\\(\\S+) +(\\S+) ");
    std::istringstream lines(out);
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_search(line, m, row))
            values[m[1]] = m[2];
    EXPECT_FALSE(values.empty()) << out;
    return values;
}

} // namespace

// The sample: retimed and proven in one run, equivalent after the retime's reset cycles; `vexel
// prove` says the same of the two files, in the result line's shape, with exit status 0.
TEST(Prove, SampleRetimeProvenInTheSameRun)
{
    REQUIRE_TOOLS();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path sample = vexel_test::source_dir() / "designs/sample.blif";
    const nlohmann::json j = expect_retime_proven(dir, sample, {});
    EXPECT_EQ(j["proof"]["reset_cycles"], 2);
    const vexel_test::VEXEL_RUN run =
        vexel_test::run_vexel_in(dir, {"prove", sample.string(), "retimed.blif", "--reset-cycles", "2", "-o", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("proof: equivalent for every power-up state after 2 reset cycles \\([0-9]+ s\\)\n")))
        << run.out;
    EXPECT_FALSE(fs::exists(dir / "out" / "retimed.counterexample.txt"));
}

// Benchmarks whose power-up values are open: each retime on the ND family is proven equivalent
// after its reset cycles.
TEST(Prove, BenchmarksWithOpenPowerUpValues)
{
    REQUIRE_TOOLS();
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *name : {"s27", "s298", "diffeq"}) {
        const fs::path design = vexel_test::benchmarks_dir() / (std::string(name) + ".blif");
        if (!fs::exists(design))
            continue;
        const fs::path dir = vexel_test::scratch_dir() / name;
        fs::create_directories(dir);
        const nlohmann::json j = expect_retime_proven(dir, design, {"--family", "nd"});
        EXPECT_GT(j["proof"].value("open_power_up_registers", 0), 0) << name;
    }
    // mult16a's retime needs no reset cycles, but from power-up 0 on both sides its outputs differ
    // (a power-up state of the original explains the difference): the registers it moved take
    // their values from the written design's, and the proof holds for every power-up state.
    if (const fs::path design = vexel_test::benchmarks_dir() / "mult16a.blif"; fs::exists(design)) {
        const fs::path dir = vexel_test::scratch_dir() / "mult16a";
        fs::create_directories(dir);
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
            dir, {"retime", design.string(), "--family", "nd", "--write-blif", "retimed.blif", "--prove", "--json",
                  "--quiet", "-o", "out"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(json_of(run)["proof"]["result"], "equivalent") << run.out;
    }
}

// Register cells with every control and initial values on both sides: the retime of a design with
// asynchronous resets and presets, enables and initial values is proven; a copy of the written
// design whose one register starts at the other value is not, so the golden side kept its
// initial values; without initial values the retime is proven from the cycle the proof names.
TEST(Prove, RegisterCellsWithInitialValuesAndAsynchronousResets)
{
    REQUIRE_TOOLS();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = synthesise(dir, "ctl_dp", k_ctl_dp);
    const nlohmann::json j = expect_retime_proven(dir, blif, {"--family", "nd"});
    EXPECT_EQ(j["proof"]["method"], "power-up") << j["proof"].dump();

    // One initial value changed: the design written by Yosys with its cells' `.attr init 1`.
    std::string text = vexel_test::read_file(blif);
    const size_t at = text.find(".attr init 1");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 12, ".attr init 0");
    std::ofstream(dir / "flipped.blif") << text;
    const vexel_test::VEXEL_RUN run =
        vexel_test::run_vexel_in(dir, {"prove", blif.string(), "flipped.blif", "-o", "out", "--quiet"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("proof: NOT EQUIVALENT: output "), std::string::npos) << run.out;

    // The same design without initial values: its cells' power-up values open, its pipeline's
    // first outputs power-up values on both sides, so the proof names the cycle it holds from.
    const fs::path open_dir = dir / "open";
    fs::create_directories(open_dir);
    const std::string open_verilog =
        std::regex_replace(k_ctl_dp, std::regex(" = [0-9]+'[bd][0-9]+"), std::string());
    ASSERT_EQ(open_verilog.find(" = "), std::string::npos) << open_verilog;
    const nlohmann::json o = expect_retime_proven(open_dir, synthesise(open_dir, "ctl_dp", open_verilog), {"--family", "nd"});
    EXPECT_EQ(o["proof"]["method"], "open power-up zero") << o["proof"].dump();
    EXPECT_GE(o["proof"]["compared_from_cycle"], o["proof"]["reset_cycles"]);
}

// Adder cells: the retime of a design with carry chains, written back with its adder cells, is
// proven through the adder's logic.
TEST(Prove, AdderCells)
{
    REQUIRE_TOOLS();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif =
        synthesise(dir, "carry_demo", vexel_test::read_file(vexel_test::source_dir() / "designs/verilog/carry_demo.v"), true,
                   true);
    ASSERT_NE(vexel_test::read_file(blif).find(".subckt adder"), std::string::npos);
    expect_retime_proven(dir, blif, {"--family", "nd"});
    EXPECT_NE(vexel_test::read_file(dir / "retimed.blif").find(".subckt adder"), std::string::npos);
}

// The negative control: a copy of the sample whose registers power up low, retimed on the ND
// family (which keeps the power-up values) and proven from power-up; its written design with one
// LUT's truth table changed is not equivalent (exit status 3), with the output and cycle named,
// and the counterexample's inputs make the two designs differ there in Yosys's simulation.
TEST(Prove, BrokenCopyIsNotEquivalentWithAConfirmedCounterexample)
{
    REQUIRE_TOOLS();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path src = vexel_test::source_dir() / "designs";
    std::ofstream(dir / "low.blif")
        << std::regex_replace(vexel_test::read_file(src / "sample.blif"), std::regex("(\\.latch .*) 3\n"), "$1 0\n");
    fs::copy_file(src / "sample.sdc", dir / "low.sdc");
    const nlohmann::json j = expect_retime_proven(dir, dir / "low.blif", {"--family", "nd"});
    EXPECT_EQ(j["proof"]["method"], "power-up");
    // The LUT that drives x4 (an XOR) becomes an AND.
    std::string text = vexel_test::read_file(dir / "retimed.blif");
    const std::regex lut("(\\.names \\S+ \\S+ x4\n)(?:[01]{2} 1\n)+");
    ASSERT_TRUE(std::regex_search(text, lut)) << text;
    text = std::regex_replace(text, lut, "$0111 1\n", std::regex_constants::format_first_only);
    std::ofstream(dir / "broken.blif") << text;

    const vexel_test::VEXEL_RUN run =
        vexel_test::run_vexel_in(dir, {"prove", "low.blif", "broken.blif", "-o", "out", "--json", "--quiet"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const nlohmann::json p = json_of(run)["proof"];
    ASSERT_EQ(p["result"], "not equivalent") << run.out;
    const std::string output = p["output"];
    const int cycle = p["cycle"];
    const fs::path cex = dir / p["counterexample"].get<std::string>();
    ASSERT_TRUE(fs::exists(cex)) << run.out;
    EXPECT_EQ(p["text"], "NOT EQUIVALENT: output " + output + " differs at cycle " + std::to_string(cycle) +
                             " (inputs in " + p["counterexample"].get<std::string>() + ")");
    const auto golden = simulate(dir / "low.blif", cex, cycle), broken = simulate(dir / "broken.blif", cex, cycle);
    ASSERT_TRUE(golden.count(output) && broken.count(output)) << output;
    EXPECT_NE(golden.at(output), broken.at(output)) << output << " at cycle " << cycle;
}

// A register file on a LUTRAM and a multiplier on a DSP block, from Verilog with a parameter.
const char *const k_blocks = R"(module blocks #(parameter W = 8) (input clk, input rst, input we, input [4:0] wa,
    input [4:0] ra, input [W-1:0] wd, input [W-1:0] a, input [W-1:0] b, output reg [W-1:0] y = 0,
    output reg [2*W-1:0] p = 0);
  reg [W-1:0] r [0:31];
  reg [W-1:0] rd = 0, ra_ = 0, rb_ = 0;
  reg [2*W-1:0] m = 0;
  always @(posedge clk) begin
    if (we) r[wa] <= wd;
    if (rst) rd <= 0; else rd <= r[ra];
    y <= rd + 1'b1;
    ra_ <= a;
    rb_ <= b;
    m <= ra_ * rb_;
    p <= m + {{W{1'b0}}, y};
  end
endmodule
)";

// Verilog in, the device's blocks through their logic models: the retime of a design whose memory
// and multiplier the flow put on a LUTRAM and a DSP block is proven in the same run and by `vexel
// prove` against the Verilog (synthesised by the flow, --param reaching it); a written design with
// two of the LUTRAM's data pins swapped is not equivalent, so the blocks' logic takes part.
TEST(Prove, VerilogWithMemoryAndMultiplierOnBlocks)
{
    REQUIRE_TOOLS();
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "blocks.v") << k_blocks;
    std::ofstream(dir / "blocks.sdc") << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
    const std::vector<std::string> top = {"--top", "blocks", "--param", "W=6"};
    std::vector<std::string> retime_args = top;
    retime_args.insert(retime_args.end(), {"--family", "nd"});
    // The DSP block took its operands' registers, whose model has no power-up value: the proof
    // reads open values as 0 where none of the original's explains them.
    expect_retime_proven(dir, dir / "blocks.v", retime_args);
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    ASSERT_NE(written.find(".subckt vexel_lutram "), std::string::npos);
    ASSERT_NE(written.find(".subckt vexel_mult"), std::string::npos);

    std::vector<std::string> prove = {"prove", "blocks.v", "retimed.blif", "-o", "out", "--quiet"};
    prove.insert(prove.end(), top.begin(), top.end());
    vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(dir, prove);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("proof: equivalent.* \\([0-9]+ s\\)\n"))) << run.out;
    // Without the parameter the Verilog is another design.
    run = vexel_test::run_vexel_in(dir, {"prove", "blocks.v", "retimed.blif", "--top", "blocks", "--quiet"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the designs have different inputs"), std::string::npos) << run.err;

    const std::regex pins("data\\[0\\]=(\\S+) data\\[1\\]=(\\S+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(written, m, pins)) << written;
    ASSERT_NE(m[1].str(), m[2].str());
    std::ofstream(dir / "swapped.blif") << std::regex_replace(written, pins, "data[0]=$2 data[1]=$1",
                                                              std::regex_constants::format_first_only);
    prove[2] = "swapped.blif";
    run = vexel_test::run_vexel_in(dir, prove);
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("proof: NOT EQUIVALENT: output "), std::string::npos) << run.out;
}

// A FIFO of 512 words on a RAM block in simple dual-port mode: its memory's words, open at power-up,
// have the same names on both sides, so the proof holds for every power-up state (no "open power-up
// values 0" in the line).
TEST(Prove, RamBlockWordsPowerUpAlikeOnBothSides)
{
    REQUIRE_TOOLS();
    const fs::path dir = vexel_test::scratch_dir();
    fs::copy_file(vexel_test::source_dir() / "designs/verilog/fifo.v", dir / "fifo.v");
    std::ofstream(dir / "fifo.sdc") << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
    const std::vector<std::string> top = {"--top", "fifo", "--param", "D=9", "--param", "W=16"};
    std::vector<std::string> args = {"retime", "fifo.v", "--family", "nd", "--write-blif", "retimed.blif", "--quiet"};
    args.insert(args.end(), top.begin(), top.end());
    vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(vexel_test::read_file(dir / "retimed.blif").find(".subckt vexel_ram "), std::string::npos);
    std::vector<std::string> prove = {"prove", "fifo.v", "retimed.blif", "--json", "--quiet"};
    prove.insert(prove.end(), top.begin(), top.end());
    run = vexel_test::run_vexel_in(dir, prove);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json p = json_of(run)["proof"];
    EXPECT_EQ(p["result"], "equivalent") << p;
    EXPECT_EQ(p["method"], "open power-up free") << p;
    EXPECT_GT(p["open_power_up_registers"].get<int>(), 2 * 512 * 16) << p;
}

// A time limit too short for any proof: undecided, exit status 4; bad input ends with status 1,
// a bad command line with 2.
TEST(Prove, UndecidedAndBadInput)
{
    REQUIRE_TOOLS();
    const fs::path dir = vexel_test::scratch_dir();
    const std::string sample = (vexel_test::source_dir() / "designs/sample.blif").string();
    vexel_test::VEXEL_RUN run =
        vexel_test::run_vexel_in(dir, {"prove", sample, sample, "--prove-timeout", "0.01", "--json", "-o", "out"});
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    const nlohmann::json p = json_of(run)["proof"];
    EXPECT_EQ(p["result"], "undecided");
    EXPECT_NE(p["text"].get<std::string>().find("(design too large for the prover)"), std::string::npos) << p;

    std::ofstream(dir / "other.blif") << ".model other\n.inputs a\n.outputs b\n.names a b\n1 1\n.end\n";
    run = vexel_test::run_vexel_in(dir, {"prove", sample, "other.blif", "--quiet"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("vexel: error: the designs have different inputs"), std::string::npos) << run.err;
    run = vexel_test::run_vexel_in(dir, {"prove", sample, "missing.blif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.blif: cannot be read"), std::string::npos) << run.err;
    run = vexel_test::run_vexel_in(dir, {"prove", sample});
    EXPECT_EQ(run.status, 2);
    run = vexel_test::run_vexel_in(dir, {"retime", sample, "--prove"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("add --write-blif"), std::string::npos) << run.err;
}
