// Multipliers on the device's DSP blocks with their register stages, from Verilog written here
// through `vexel retime FILES.v --top TOP`: the operands' registers land in a block's input
// register, the registers behind its product in its pipeline and output registers; the block
// times its stages (the multiplier cut by its pipeline register), the written design keeps the
// block with its stages as a black box and `--prove` proves it through the block's logic model
// (designs/yosys/block_logic.v). The engine's DSP rules on such a fitted block: the retime-DSPs
// setting (default off), the retiming-aware prediction's DSP compressor and the early retimer's
// pipeline incentive on the block's data inputs. Skipped without Yosys or ABC.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// A multiply-accumulate whose product passes two register stages before the accumulator: the
// operands' registers, the two product registers and the accumulator with an enable.
const char *k_macs = R"(module macs(input clk, input en, input [15:0] a, input [15:0] b, output reg [39:0] acc = 0);
    reg [15:0] ra = 0, rb = 0;
    reg [31:0] p1 = 0, p2 = 0;
    reg [2:0] e = 0;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        p1 <= ra * rb;
        p2 <= p1;
        e <= {e[1:0], en};
        if (e[2]) acc <= acc + p2;
    end
endmodule
)";

// A full 18 x 18 multiplier on one block: its operands' registers, two registers behind its
// product (the block's pipeline and output registers) and a third in the LABs.
const char *k_mul18 = R"(module mul18(input clk, input [17:0] a, input [17:0] b, output reg [35:0] y);
    reg [17:0] ra, rb;
    reg [35:0] p1, p2;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        p1 <= ra * rb;
        p2 <= p1;
        y <= p2;
    end
endmodule
)";

// A multiplier of two logic results: nothing for the block's input register, its output register
// behind the product.
const char *k_mul_logic = R"(module mula(input clk, input [7:0] a, input [7:0] b, input [7:0] c, input [7:0] d,
            output reg [15:0] y);
    reg [7:0] ra, rb, rc, rd;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        rc <= c;
        rd <= d;
        y <= (ra ^ rc) * (rb + rd);
    end
endmodule
)";

// Writes the source and a clock of the period beside it in dir.
void write_design(const fs::path &dir, const std::string &stem, const char *text, const char *period = "1.000")
{
    std::ofstream(dir / (stem + ".v")) << text;
    std::ofstream(dir / (stem + ".sdc")) << "create_clock -name clk -period " << period << " [get_ports {clk}]\n";
}

// The synthesis line of a run's stderr.
std::string synthesis_line(const VEXEL_RUN &r, const std::string &top)
{
    const std::string head = "vexel: synthesis of " + top + ": ";
    const size_t at = r.err.find(head);
    return at == std::string::npos ? std::string() : r.err.substr(at, r.err.find('\n', at) - at);
}

// The lines of the engine's debug log files in dir that hold `what`, the numbers in them made 'N'
// unless keep_numbers.
std::vector<std::string> log_lines(const fs::path &dir, const std::string &what, bool keep_numbers = false)
{
    std::vector<std::string> lines;
    for (const char *file : {"rtm_debug.log", "rtm_racad_debug.log", "rtm_early_debug.log"}) {
        std::istringstream in(vexel_test::read_file(dir / file));
        for (std::string line; std::getline(in, line);) {
            if (line.find(what) == std::string::npos)
                continue;
            if (!keep_numbers)
                line = std::regex_replace(line, std::regex("[0-9]+"), "N");
            lines.push_back(line);
        }
    }
    return lines;
}

size_t count_of(const std::vector<std::string> &lines, const std::string &what)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string &l) { return l.find(what) != std::string::npos; }));
}

} // namespace

// A multiply-accumulate on one DSP block with its three stages: fitted on ND, retimed, written
// with the block as a black box that keeps its stages and their power-up values, and proven by
// `--prove` against the netlist synthesis made (the block given its logic model).
TEST(SynthDsp, MultiplyAccumulateOnABlockWithItsStagesRetimesAndProves)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    write_design(dir, "macs", k_macs);
    const VEXEL_RUN r = run_vexel_in(dir, {"retime", "macs.v", "--top", "macs", "--family", "nd", "--json", "--quiet",
                                           "--write-blif", "retimed.blif", "--prove"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(synthesis_line(r, "macs").find("DSP blocks 1 (1 with its input register, 1 with its pipeline "
                                             "register, 1 with its output register)"),
              std::string::npos)
        << r.err;
    const nlohmann::json j = parse_summary(r);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["proof"]["result"], "equivalent") << j["proof"].dump(1);
    EXPECT_EQ(j["proof"]["method"], "power-up") << j["proof"].dump(1); // no register left open
    // The block stays a black box with its stages; the registers it took are gone from the LABs.
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    EXPECT_NE(written.find(".subckt vexel_mult_reg"), std::string::npos);
    EXPECT_NE(written.find(".param pipeline_reg \"1\""), std::string::npos);
    EXPECT_NE(written.find(".param output_reg \"1\""), std::string::npos);
    for (const char *stage : {"input", "pipeline", "output"})
        EXPECT_NE(written.find(".param " + std::string(stage) + "_reg_power_up \"low\""), std::string::npos) << stage;
    // The block's logic counts: with its pipeline stage dropped the copy is one cycle early.
    std::string broken = written;
    broken.replace(broken.find(".param pipeline_reg \"1\""), 24, ".param pipeline_reg \"0\"");
    std::ofstream(dir / "broken.blif") << broken;
    const VEXEL_RUN b = run_vexel_in(dir, {"prove", "macs.v", "broken.blif", "--top", "macs", "--quiet"});
    EXPECT_EQ(b.status, 3) << b.out << b.err;
    EXPECT_NE(b.out.find("proof: NOT EQUIVALENT: output acc["), std::string::npos) << b.out;
    // `vexel synth --json` counts the blocks by the stages they use.
    const VEXEL_RUN synth = run_vexel_in(dir, {"synth", "macs.v", "--top", "macs", "--json", "-o", "synth"});
    ASSERT_EQ(synth.status, 0) << synth.err;
    const nlohmann::json s = nlohmann::json::parse(synth.out, nullptr, false);
    ASSERT_TRUE(s.is_object()) << synth.out;
    EXPECT_EQ(s["dsp_blocks_by_stage"], (nlohmann::json{{"input", 1}, {"pipeline", 1}, {"output", 1}}));
    // An operand register that powers up high stays in the LABs (a stage powers up low or open).
    std::string high = k_macs;
    high.replace(high.find("ra = 0"), 6, "ra = 16'h8001");
    std::ofstream(dir / "high.v") << high;
    const VEXEL_RUN h = run_vexel_in(dir, {"synth", "high.v", "--top", "macs", "--json", "-o", "high"});
    ASSERT_EQ(h.status, 0) << h.err;
    const nlohmann::json hs = nlohmann::json::parse(h.out, nullptr, false);
    ASSERT_TRUE(hs.is_object()) << h.out;
    EXPECT_EQ(hs["dsp_blocks_by_stage"], (nlohmann::json{{"input", 0}, {"pipeline", 1}, {"output", 1}}));
}

// The retime-DSPs setting (off by default; `-ini RTM_RETIME_DSPS=on` or the project setting
// ALLOW_DSP_RETIMING ON) on the multiply-accumulate's block: off, the block's outputs are don't
// touch; on, each of its three stage registers must keep its register, and the registers next to
// them may move only as far as don't-care power-up values allow (the accumulator behind the block
// powers up low: its site bounds the output register's side at depth 0). Each retime proves.
TEST(SynthDsp, RetimeDspsSettingMakesTheBlocksStagesMustRegister)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    struct CASE
    {
        std::vector<std::string> args;
        bool on;
    };
    const CASE cases[] = {{{}, false}, {{"-ini", "RTM_RETIME_DSPS=on"}, true}, {{"--settings", "dsp.tcl"}, true}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "default" : c.args[1]);
        const fs::path dir = vexel_test::scratch_dir();
        write_design(dir, "macs", k_macs);
        std::ofstream(dir / "dsp.tcl") << "set_global_assignment -name ALLOW_DSP_RETIMING ON\n";
        std::vector<std::string> cmd = {"retime", "macs.v", "--top", "macs", "--family", "nd", "--json", "--quiet",
                                        "--write-blif", "retimed.blif", "--prove", "-ini", "msg_debug=rtm", "-ini",
                                        "RTM_WRITE_LOG_FILE=on", "-ini", "RTM_DONT_TOUCH_VERBOSE=on", "-ini",
                                        "RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE=on"};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        const VEXEL_RUN r = run_vexel_in(dir, cmd);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> must = log_lines(dir, "is buried dsp... must register.");
        const std::vector<std::string> outputs = log_lines(dir, "is associated with a DSP oterm... marked as don't touch");
        const std::vector<std::string> depths = log_lines(dir, "Dont Care depth for slot", true);
        if (c.on) {
            for (const char *stage : {"~vexel_mult~reg)", "~vexel_mult~preg)", "~vexel_mult~oreg)"})
                EXPECT_GE(count_of(must, stage), 1u) << stage;
            EXPECT_TRUE(outputs.empty()) << outputs.front();
            EXPECT_EQ(depths.size(), 3u);
            EXPECT_EQ(count_of(depths, "~vexel_mult~oreg] [BURIED] is forward 0,"), 1u);
        } else {
            EXPECT_TRUE(must.empty()) << must.front();
            EXPECT_EQ(outputs.size(), 36u); // every output of the block
            EXPECT_TRUE(depths.empty()) << depths.front();
        }
        const nlohmann::json j = parse_summary(r);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["proof"]["result"], "equivalent") << j["proof"].dump(1);
    }
}

// The retiming-aware prediction's DSP compressor on a fitted block with its three stages: the
// block's inputs (36 data and its clock) and outputs are its boundary, its input register
// (from the data inputs), all three stage registers (from the clock) and its output register
// (back from the outputs) are reached, and the multiplier's two internal points between them are
// left out of the prediction's graph; the stage registers were don't touch already. Off
// (`RACAD_CG_SKIP_DSP_INTERNAL_NODES=off`) the compressor does not run.
TEST(SynthDsp, PredictionCompressesTheBlockBehindItsFirstRegisters)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        const fs::path dir = vexel_test::scratch_dir();
        write_design(dir, "mul18", k_mul18);
        const VEXEL_RUN r =
            run_vexel_in(dir, {"fit", "mul18.v", "--top", "mul18", "--family", "nd", "--retiming-aware", "--quiet",
                               "-ini", "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on", "-ini",
                               std::string("RACAD_CG_SKIP_DSP_INTERNAL_NODES=") + (on ? "on" : "off")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> counts = log_lines(dir, "DSP Compressor:", true);
        if (!on) {
            EXPECT_TRUE(counts.empty()) << counts.front();
            continue;
        }
        ASSERT_FALSE(counts.empty());
        for (const std::string &line : counts)
            EXPECT_NE(line.find("DSP Compressor: Skippable DSP Nodes 2, Total DSP Nodes 78, First Level DSP Registers 3, "
                                "Input Boundary 37, Output Boundary 36"),
                      std::string::npos)
                << line;
        EXPECT_EQ(log_lines(dir, "Passed consistency tests. Big success!").size(), counts.size());
    }
}

// The early retimer's pipeline incentive (RTM_EARLY_RETIMER_DSP_PIPELINE_STAGES, default 0: off)
// before placement: each connected data input of the block (8 bits of ra ^ rc, 9 of rb + rd) is a
// register site with an arc that rewards the registers the block still lacks in front of it (two
// wanted, its output register counted: one). The arcs need the incremental cost-scaling solver.
TEST(SynthDsp, EarlyRetimerRewardsRegistersAtTheBlocksDataInputs)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    for (const int stages : {2, 0}) {
        SCOPED_TRACE(stages);
        const fs::path dir = vexel_test::scratch_dir();
        write_design(dir, "mula", k_mul_logic);
        const VEXEL_RUN r = run_vexel_in(
            dir, {"fit", "mula.v", "--top", "mula", "--family", "nd", "--early-retime", "--json", "--quiet", "-ini",
                  "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "RTM_EARLY_RETIMER_VERBOSE=on", "-ini",
                  "RTM_FLOW_RETIMER_SOLVER=0", "-ini", "RTM_EARLY_RETIMER_DSP_PIPELINE_STAGES=" + std::to_string(stages)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Unrecognized mac port_type"), std::string::npos) << r.err;
        const nlohmann::json j = parse_summary(r);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["early_retime"]["retimed"], true) << j.dump(1);
        const std::vector<std::string> added = log_lines(dir, "DSP iterm incentivization arcs", true);
        const std::vector<std::string> needs = log_lines(dir, "registers to hit the target pipeline", true);
        if (stages == 0) {
            EXPECT_TRUE(added.empty()) << added.front();
            continue;
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_NE(added.front().find("Added 17 DSP iterm incentivization arcs"), std::string::npos) << added.front();
        ASSERT_EQ(needs.size(), 17u);
        EXPECT_EQ(count_of(needs, "~vexel_mult [ITERM] needs 1 registers"), 17u) << needs.front();
    }
}
