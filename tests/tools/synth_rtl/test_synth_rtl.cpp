// Verilog in, as a compiler takes it: `vexel synth` and `vexel retime FILES.v --top TOP` synthesise
// designs written here with the project's Yosys flow (designs/yosys/synth_vexel.ys). Registers keep
// their enables and asynchronous clears with the adders on carry chains, a FIFO's memory lands on
// LUTRAMs or, deeper, on a RAM block (on two clocks for a dual-clock FIFO), a register file read
// asynchronously on a LUTRAM so read, a multiply-accumulate's product on a DSP block; each is
// fitted, retimed and its written design proven equivalent by ABC to the synthesised netlist
// (adders given as logic, register cells mapped to latches by Yosys, RAM and DSP blocks met
// through nets named after their pins). The summary says what synthesis made; a Yosys error is
// one line with the Verilog file and line. Skipped without Yosys or ABC.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/adder_logic.h"
#include "tests/tools/retime/retime_run.h"
#include "tests/tools/synth_rtl/rtl_dcfifo.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;
using vexel_test::k_dcfifo;

namespace {

// Registers with an enable (from a register), a state with an asynchronous reset, adders and a
// subtraction; every register powers up low.
const char *k_core = R"(module core(input clk, input rst_n, input en, input [15:0] a, input [15:0] b,
            output reg [15:0] y = 16'd0);
    reg [15:0] ra = 16'd0, rb = 16'd0, s1 = 16'd0, s2 = 16'd0;
    reg [1:0] state = 2'd0;
    reg go = 1'b0;
    always @(posedge clk or negedge rst_n)
        if (!rst_n) state <= 2'd0;
        else state <= state + 2'd1;
    always @(posedge clk) go <= en;
    always @(posedge clk)
        if (go) begin
            ra <= a;
            rb <= b;
            s1 <= ra + rb;
            s2 <= s1 ^ {ra[7:0], rb[7:0]};
            y <= s2 - {14'd0, state};
        end
endmodule
)";

// A FIFO of 2^D words of W bits, its pointers cleared synchronously, its read word registered.
const char *k_fifo = R"(module fifo #(parameter W = 8, D = 6) (input clk, input rst, input wr, input rd,
            input [W-1:0] din, output reg [W-1:0] dout = 0, output full, output empty);
    reg [W-1:0] mem [0:(1<<D)-1];
    reg [D:0] wp = 0, rp = 0;
    assign empty = wp == rp;
    assign full = wp[D] != rp[D] && wp[D-1:0] == rp[D-1:0];
    always @(posedge clk) begin
        if (rst) begin
            wp <= 0;
            rp <= 0;
        end else begin
            if (wr && !full) wp <= wp + 1;
            if (rd && !empty) rp <= rp + 1;
        end
        if (wr && !full) mem[wp[D-1:0]] <= din;
        if (rd && !empty) dout <= mem[rp[D-1:0]];
    end
endmodule
)";

// A multiply-accumulate: registered operands, a registered product, an accumulator with an enable.
const char *k_mac = R"(module mac(input clk, input en, input [15:0] a, input [15:0] b, output reg [39:0] acc = 0);
    reg [15:0] ra = 0, rb = 0;
    reg [31:0] p = 0;
    reg e = 0;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        e <= en;
        p <= ra * rb;
        if (e) acc <= acc + p;
    end
endmodule
)";

// A memory with two read-write ports on one clock.
const char *k_tdp = R"(module tdp(input clk, input wea, input web, input [9:0] aa, input [9:0] ab, input [15:0] da,
           input [15:0] db, output reg [15:0] qa = 0, output reg [15:0] qb = 0);
    reg [15:0] m [0:1023];
    always @(posedge clk) begin
        if (wea) m[aa] <= da;
        qa <= m[aa];
    end
    always @(posedge clk) begin
        if (web) m[ab] <= db;
        qb <= m[ab];
    end
endmodule
)";

// A register file: one write port, its read word registered with a synchronous reset.
const char *k_rf = R"(module rf(input clk, input rst, input we, input [4:0] wa, input [4:0] ra, input [15:0] wd,
          output reg [15:0] rd = 0);
    reg [15:0] r [0:31];
    always @(posedge clk) begin
        if (we) r[wa] <= wd;
        if (rst) rd <= 0;
        else rd <= r[ra];
    end
endmodule
)";

// A register file read asynchronously at a registered address, the word read added to an input.
const char *k_rfa = R"(module rfa(input clk, input we, input [4:0] wa, input [4:0] ra, input [15:0] wd, input [15:0] k,
           output reg [15:0] y = 0);
    reg [15:0] r [0:31];
    reg [4:0] rar = 0;
    always @(posedge clk) begin
        if (we) r[wa] <= wd;
        rar <= ra;
        y <= r[rar] + k;
    end
endmodule
)";

// A memory of 512 words read synchronously, the word read registered once more (the RAM block's
// output register) before it is added to an input.
const char *k_ramo = R"(module ramo(input clk, input we, input [8:0] wa, input [8:0] ra, input [15:0] wd, input [15:0] k,
            output reg [15:0] y = 0);
    reg [15:0] m [0:511];
    reg [15:0] q, p;
    always @(posedge clk) begin
        if (we) m[wa] <= wd;
        q <= m[ra];
        p <= q;
        y <= p + k;
    end
endmodule
)";

// The same on two clocks: written on wclk, read on rclk, the word read registered once more on
// rclk (the two-clock RAM block's output register) and then through logic into two registers.
const char *k_dcramo = R"(module dcramo(input wclk, input rclk, input we, input [8:0] wa, input [8:0] ra, input [15:0] wd,
              input [15:0] k, output reg [15:0] z = 0);
    reg [15:0] m [0:511];
    reg [15:0] q, p, y = 0, kr = 0;
    always @(posedge wclk)
        if (we) m[wa] <= wd;
    always @(posedge rclk) begin
        q <= m[ra];
        p <= q;
        kr <= k;
        y <= ((p ^ {p[12:0], p[15:13]}) + (p >> 2)) ^ (kr + {p[7:0], p[15:8]});
        z <= y;
    end
endmodule
)";

// A registered 16 x 16 multiplier.
const char *k_mul = R"(module mul(input clk, input [15:0] a, input [15:0] b, output reg [31:0] y = 0);
    reg [15:0] ra = 0, rb = 0;
    always @(posedge clk) begin
        ra <= a;
        rb <= b;
        y <= ra * rb;
    end
endmodule
)";

// Writes the source and a 1 ns clock beside it in dir (the two-clock designs' two clocks apart).
void write_design(const fs::path &dir, const std::string &stem, const char *text)
{
    std::ofstream(dir / (stem + ".v")) << text;
    std::ofstream(dir / (stem + ".sdc"))
        << (stem.rfind("dc", 0) == 0 ? "create_clock -name wclk -period 1.000 [get_ports {wclk}]\n"
                               "create_clock -name rclk -period 1.250 [get_ports {rclk}]\n"
                               "set_clock_groups -asynchronous -group {wclk} -group {rclk}\n"
                             : "create_clock -name clk -period 1.000 [get_ports {clk}]\n");
}

// ABC proves the written design equivalent from reset to the synthesised netlist: adders as logic,
// register cells as latches and logic (asynchronous resets made synchronous), the blocks met
// through nets named after their pins.
void expect_proven(const fs::path &dir, const fs::path &synthesised, const fs::path &written)
{
    for (const auto &[from, to] : {std::pair{synthesised, std::string("golden")}, std::pair{written, std::string("revised")}}) {
        vexel_test::adders_as_logic(from, dir / (to + ".logic.blif"));
        ASSERT_EQ(vexel_test::yosys_map_register_cells(dir / (to + ".logic.blif"), dir / (to + ".mapped.blif"),
                                                       "async2sync"),
                  "");
        ASSERT_TRUE(vexel_abc::with_named_black_box_pins(dir / (to + ".mapped.blif"), dir / (to + ".abc.blif")));
    }
    const std::string proof = vexel_test::abc_prove_sequential(dir / "golden.abc.blif", dir / "revised.abc.blif");
    EXPECT_TRUE(vexel_test::abc_says_equivalent(proof)) << proof;
}

// `vexel retime STEM.v --top TOP` on ND with args; the JSON summary, the synthesis line of stderr
// checked to hold each of `made`, and the proof of the written design.
nlohmann::json retime_and_prove(const fs::path &dir, const std::string &stem, const std::string &top,
                                const std::vector<std::string> &args, const std::vector<std::string> &made)
{
    std::vector<std::string> cmd = {"retime", stem + ".v", "--top", top, "--family", "nd", "--json", "--quiet",
                                    "--write-blif", "retimed.blif"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    const VEXEL_RUN r = run_vexel_in(dir, cmd);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0)
        return {};
    const std::string line = "vexel: synthesis of " + top + ": ";
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    const std::string said = at == std::string::npos ? "" : r.err.substr(at, r.err.find('\n', at) - at);
    for (const std::string &m : made)
        EXPECT_NE(said.find(m), std::string::npos) << m << " in: " << said;
    EXPECT_TRUE(fs::exists(dir / "vexel_out" / (top + ".blif")));
    EXPECT_TRUE(fs::exists(dir / "vexel_out" / (top + ".synth.ys")));
    // The netlist as vexel takes it (a multiplier's input registers packed into its DSP block).
    std::vector<std::string> info = {"info", stem + ".v", "--top", top, "--write-blif", "packed.blif"};
    for (size_t i = 0; i < args.size(); ++i) // the synthesis arguments (the retime's INI settings left out)
        if (args[i] == "-ini")
            ++i;
        else
            info.push_back(args[i]);
    const VEXEL_RUN packed = run_vexel_in(dir, info);
    EXPECT_EQ(packed.status, 0) << packed.err;
    expect_proven(dir, dir / "packed.blif", dir / "retimed.blif");
    return parse_summary(r);
}

// Runs a Yosys script in dir; its output when it failed, else "".
std::string run_yosys(const fs::path &dir, const std::string &script)
{
    std::ofstream(dir / "check.ys") << script;
    const vexel_test::CHILD_RUN r = vexel_test::run_shell("cd '" + dir.string() + "' && /usr/bin/yosys -q -s check.ys 2>&1");
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 ? std::string() : r.output + "\nyosys failed";
}

// ABC proves a netlist vexel wrote (its blocks given the logic of designs/yosys/block_logic.v, its
// adders as logic, its register cells mapped to latches) equivalent from reset to the RTL it came
// from (memories made of registers); open power-up values read as 0 on both sides.
void expect_computes_the_rtl(const fs::path &dir, const std::string &top, const fs::path &netlist)
{
    const std::string logic = (vexel_test::source_dir() / "designs/yosys/block_logic.v").string();
    ASSERT_EQ(run_yosys(dir, "read_verilog -sv " + top + ".v\nhierarchy -top " + top +
                                 "\nproc\nflatten\nmemory\nopt\ntechmap\nopt\nasync2sync\ndffunmap\nwrite_blif rtl.blif\n"),
              "");
    ASSERT_EQ(vexel_test::yosys_map_register_cells(netlist, dir / "netlist.mapped.blif", "async2sync"), "");
    // The black boxes' declarations give way to their logic.
    std::string text = vexel_test::read_file(dir / "netlist.mapped.blif");
    const std::string written = vexel_test::read_file(netlist);
    for (const char *block :
         {"vexel_ram", "vexel_ram_dc", "vexel_lutram", "vexel_lutram_ar", "vexel_mult", "vexel_mult_reg", "adder"}) {
        const std::string head = "\n.model " + std::string(block) + "\n";
        const size_t at = text.find(head);
        if (at == std::string::npos)
            continue;
        text.erase(at + 1, text.find("\n.end\n", at) + 6 - at);
        // The model with the parameters its instance has in the netlist (the designs here have one
        // of each).
        std::string chparams;
        if (const size_t cell = written.find("\n.subckt " + std::string(block) + " "); cell != std::string::npos)
            for (size_t l = written.find('\n', cell + 1); written.compare(l, 8, "\n.param ") == 0 ||
                                                            written.compare(l, 7, "\n.attr ") == 0 ||
                                                            written.compare(l, 8, "\n.cname ") == 0;
                 l = written.find('\n', l + 1))
                if (written.compare(l, 8, "\n.param ") == 0)
                    chparams += "chparam -set " + written.substr(l + 8, written.find('\n', l + 1) - l - 8) + " " + block + "\n";
        ASSERT_EQ(run_yosys(dir, "read_verilog " + logic + "\nread_verilog -sv <<EOT\nmodule adder(input a, input b, input cin, "
                                 "output cout, output sumout);\nassign sumout = a ^ b ^ cin;\nassign cout = a & b | "
                                 "a & cin | b & cin;\nendmodule\nEOT\n" + chparams + "hierarchy -top " + block +
                                 "\nproc\nflatten\nmemory\nopt\ntechmap\nopt\ndffunmap\nwrite_blif model.blif\n"),
                  "");
        const std::string model = vexel_test::read_file(dir / "model.blif");
        text += model.substr(model.find(".model "));
    }
    std::ofstream(dir / "netlist.logic.blif") << text;
    const fs::path gold = vexel_test::copy_with_power_ups(dir / "rtl.blif", dir, "rtl0.blif", '0', false);
    const fs::path revised = vexel_test::copy_with_power_ups(dir / "netlist.logic.blif", dir, "netlist0.blif", '0', false);
    const std::string proof = vexel_test::abc_prove_sequential(gold, revised);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(proof)) << netlist << "\n" << proof;
}

} // namespace

// What the flow makes, retimed, computes what the RTL computes: registers with enables, an
// asynchronous reset and adders; a FIFO on LUTRAMs (read-during-write and the read enable as the
// RTL has them); a register file on a LUTRAM whose read word's reset is the LUTRAM's synchronous
// clear; a multiplier on a DSP block that took its operands' registers; a dual-clock FIFO on a RAM
// block on two clocks; a register file on a LUTRAM read asynchronously; a memory on a RAM block
// that took the register after its read word as its output register, on one clock and on two.
TEST(SynthRtl, RetimedDesignsComputeWhatTheRtlComputes)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    for (const auto &[top, text] : {std::pair{"core", k_core}, std::pair{"fifo", k_fifo}, std::pair{"rf", k_rf},
                                    std::pair{"mul", k_mul}, std::pair{"dcfifo", k_dcfifo}, std::pair{"rfa", k_rfa},
                                    std::pair{"ramo", k_ramo}, std::pair{"dcramo", k_dcramo}}) {
        SCOPED_TRACE(top);
        const fs::path dir = vexel_test::scratch_dir();
        write_design(dir, top, text);
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", std::string(top) + ".v", "--top", top, "--family", "nd",
                                               "--quiet", "--write-blif", "retimed.blif"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(top) == "rf") { // the read word's reset on the LUTRAM's synchronous clear
            EXPECT_NE(vexel_test::read_file(dir / "retimed.blif").find("sclr=rst"), std::string::npos);
        }
        expect_computes_the_rtl(dir, top, dir / "retimed.blif");
    }
}

// Registers with enables and an asynchronous reset, and adders on carry chains, from one flow:
// the retime moves registers and the written design proves equivalent.
TEST(SynthRtl, RegistersWithEnablesAndAsyncResetAndAddersRetimeAndProve)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    write_design(dir, "core", k_core);
    const nlohmann::json j =
        retime_and_prove(dir, "core", "core", {}, {"enable ", "asynchronous clear 2", "carry ", "DSP blocks 0"});
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["status"], "retimed") << j.dump(1);
}

// A FIFO of 64 words lands on two LUTRAMs, of 512 words (--param D=9) on a RAM block, a memory
// with two read-write ports on a RAM block in true dual-port mode, a dual-clock FIFO on a RAM
// block on two clocks, a register file read asynchronously on a LUTRAM, a memory whose read word
// is registered twice on a RAM block with its output register; a
// multiply-accumulate's product on a DSP block that takes its operands' registers and its
// product's register, with its accumulator on a carry chain. Each retime proven against the netlist as vexel took it.
TEST(SynthRtl, MemoriesAndMultipliersOnTheDevicesBlocksRetimeAndProve)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    struct CASE
    {
        const char *stem, *top;
        std::vector<std::string> args, made;
    };
    const CASE cases[] = {
        {"fifo", "fifo", {}, {"RAM blocks 0,", "LUTRAM 2,", "synchronous clear"}},
        {"fifo", "fifo", {"--param", "D=9", "--param", "W=16"}, {"RAM blocks 1 simple dual-port", "LUTRAM 0"}},
        {"mac", "mac", {}, {"DSP blocks 1 (1 with its input register, 1 with its output register)", "carry "}},
        {"tdp", "tdp", {}, {"RAM blocks 1 true dual-port,", "LUTRAM 0"}},
        {"dcfifo", "dcfifo", {}, {"RAM blocks 1 simple dual-port on two clocks,", "LUTRAM 0"}},
        {"rfa", "rfa", {}, {"RAM blocks 0,", "LUTRAM 1,"}},
        {"ramo", "ramo", {}, {"RAM blocks 1 simple dual-port with its output register,", "registers (plain 16)"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.stem) + (c.args.empty() ? "" : " " + c.args[1]));
        const fs::path dir = vexel_test::scratch_dir();
        const std::string stem = c.stem;
        write_design(dir, stem,
                     stem == "fifo"     ? k_fifo
                     : stem == "mac"    ? k_mac
                     : stem == "dcfifo" ? k_dcfifo
                     : stem == "rfa"    ? k_rfa
                     : stem == "ramo"   ? k_ramo
                                        : k_tdp);
        const nlohmann::json j = retime_and_prove(dir, c.stem, c.top, c.args, c.made);
        ASSERT_TRUE(j.is_object());
        EXPECT_NE(j["status"], "failed") << j.dump(1);
    }
}

// `vexel synth` alone: the netlist written where --write-blif says, what synthesis made as JSON;
// a Yosys error is one line naming the Verilog file and line; a memory no block takes is said; a
// synthesis past its time limit stops.
TEST(SynthRtl, SynthSaysWhatItMadeAndYosysErrorsAreOneLine)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    write_design(dir, "fifo", k_fifo);
    VEXEL_RUN r = run_vexel_in(dir, {"synth", "fifo.v", "--top", "fifo", "--json", "--write-blif", "fifo.blif", "-D",
                                     "UNUSED=1", "-o", "out dir"});
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = parse_summary(r);
    EXPECT_EQ(j["lutrams"], 2) << r.out;
    EXPECT_EQ(j["dsp_blocks"], 0) << r.out;
    EXPECT_GT(j["luts"].get<int>(), 0) << r.out;
    EXPECT_EQ(j["registers_by_controls"]["enable + synchronous clear"], 14) << r.out;
    EXPECT_TRUE(fs::exists(dir / "fifo.blif"));
    EXPECT_TRUE(fs::exists(dir / "out dir" / "fifo.synth.ys"));

    // An include folder whose name has a blank, a macro and a parameter of the top.
    fs::create_directories(dir / "inc dir");
    std::ofstream(dir / "inc dir" / "width.vh") << "`define WIDTH 6\n";
    std::ofstream(dir / "cnt.v") << "`include \"width.vh\"\nmodule cnt #(parameter STEP = 1) (input clk, output reg "
                                    "[`WIDTH-1:0] q = 0);\n    always @(posedge clk) q <= q + STEP + `EXTRA;\nendmodule\n";
    r = run_vexel_in(dir, {"synth", "cnt.v", "--top", "cnt", "-I", "inc dir", "-D", "EXTRA=2", "--param", "STEP=3",
                           "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    j = parse_summary(r);
    EXPECT_EQ(j["registers"], 6) << r.out;
    EXPECT_EQ(j["carry_chains"], 1) << r.out;

    // Initial contents: no block takes them, and it is said in one line.
    std::ofstream(dir / "regs.v") << "module regs(input clk, input we, input [3:0] wa, input [3:0] ra, input [7:0] wd,\n"
                                     "            output [7:0] rd);\n    reg [7:0] r [0:15];\n    initial r[3] = 8'd7;\n"
                                     "    always @(posedge clk) if (we) r[wa] <= wd;\n    assign rd = r[ra];\nendmodule\n";
    r = run_vexel_in(dir, {"synth", "regs.v", "--top", "regs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vexel: warning: regs.v: memory regs.r goes onto no RAM block or LUTRAM"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("LUTRAM 0, DSP blocks 0"), std::string::npos) << r.out;

    std::ofstream(dir / "bad.v") << "module bad(input a, output y);\n    assign y = a &\nendmodule\n";
    r = run_vexel_in(dir, {"retime", "fifo.v", "bad.v", "--top", "bad", "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("vexel: error: bad.v:3: syntax error", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    // A synthesis past its time limit is stopped (a 128-bit multiplier cut into DSP blocks takes
    // Yosys several seconds), with its progress shown meanwhile.
    fs::copy_file(vexel_test::source_dir() / "designs/verilog/mul_pipe.v", dir / "mul_pipe.v");
    r = run_vexel_in(dir, {"synth", "mul_pipe.v", "--top", "mul_pipe", "--param", "W=128", "-ini",
                           "vexel_synth_time_limit=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vexel: synthesis "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vexel: error: mul_pipe.v: synthesis ran longer than 1 s and was stopped"), std::string::npos)
        << r.err;

    r = run_vexel_in(dir, {"synth", "fifo.v", "--top", "nosuch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vexel: error: fifo.v: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nosuch"), std::string::npos) << r.err;
}

// The dual-clock FIFO reaches the engine's rules for memories on two clocks, each run retimed and
// its written design proven: on a RAM block, the mismatch repair pins the buried registers of an
// atom with two clocks; RAM retiming takes the block's registers as must-register sites only when
// every RAM is retimed (RTM_RETIME_ALL_RAMS); Fast Forward of dual-clock RAMs
// (RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS) finds the block's mode, its write and read registers on their
// own clocks, and holds them as a dual-clock RAM's. Thirty-two words (D=5) go onto a LUTRAM read
// asynchronously, whose write register RAM retiming takes as a must-register site, and whose
// mode Fast Forward of dual-clock RAMs finds: written on wclk, its read address and read word in
// registers on rclk.
TEST(SynthRtl, DualClockMemoriesReachTheEnginesRamRules)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const std::string must = "is buried ram/lutram... must register.";
    struct CASE
    {
        std::string depth;
        std::vector<std::string> ini, logged, not_logged;
    };
    const CASE cases[] = {
        {"9", {"RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS_VERBOSE=on"}, {"~vexel_ram_dc has multiple clocks; marking as DT"}, {must}},
        {"9", {"RTM_RETIME_RAMS=on"}, {"~vexel_ram_dc~reg) is buried... don't touch.", "~vexel_ram_dc~rreg) is buried... don't touch."}, {must}},
        {"9", {"RTM_RETIME_RAMS=on", "RTM_RETIME_ALL_RAMS=on"}, {"~vexel_ram_dc~reg) " + must, "~vexel_ram_dc~rreg) " + must}, {}},
        {"9",
         {"RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS=on"},
         {"~vexel_ram_dc is RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM!",
          "~vexel_ram_dc~reg) is a buried dual clock ram node... don't touch.",
          "~vexel_ram_dc~rreg) is a buried dual clock ram node... don't touch."},
         {must}},
        {"5", {"RTM_RETIME_RAMS=on"}, {"~vexel_lutram_ar~reg) " + must}, {}},
        {"5",
         {"RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS=on"},
         {"~vexel_lutram_ar is RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_LUTRAM!",
          "~vexel_lutram_ar~reg) is a buried dual clock ram node... don't touch."},
         {must}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE("D=" + c.depth + " " + c.ini.front());
        const fs::path dir = vexel_test::scratch_dir();
        write_design(dir, "dcfifo", k_dcfifo);
        std::vector<std::string> args = {"--param", "D=" + c.depth, "-ini", "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on",
                                         "-ini", "RTM_DONT_TOUCH_VERBOSE=on"};
        for (const std::string &kv : c.ini) {
            args.push_back("-ini");
            args.push_back(kv);
        }
        const nlohmann::json j = retime_and_prove(
            dir, "dcfifo", "dcfifo", args,
            {c.depth == "9" ? "RAM blocks 1 simple dual-port on two clocks," : "RAM blocks 0, LUTRAM 1,"});
        ASSERT_TRUE(j.is_object());
        EXPECT_NE(j["status"], "failed") << j.dump(1);
        const std::string log = vexel_test::read_file(dir / "rtm_debug.log");
        for (const std::string &line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << line;
        for (const std::string &line : c.not_logged)
            EXPECT_EQ(log.find(line), std::string::npos) << line;
    }
}

// A RAM block's output register, taken at import on one clock and on two (the read clock's), is
// timed, written back as the block's port_b_out_clock and proven by `--prove` against the netlist
// synthesis made (the block given its logic model). The engine retimes the registers behind the
// two-clock block but not the block's output register: a site inside the block, don't touch, or
// with RAM retiming on (every RAM, on two clocks) a must-register site that holds its one
// register; the critical chain starts at it as a retiming restriction, and the written block
// keeps it.
TEST(SynthRtl, RamOutputRegisterOnOneOrTwoClocksRetimesAndProves)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    struct CASE
    {
        const char *top, *text, *block, *clock, *made, *registers;
        std::vector<std::string> ini;
    };
    const char *two = "RAM blocks 1 simple dual-port on two clocks with its output register,";
    const CASE cases[] = {
        {"dcramo", k_dcramo, "vexel_ram_dc", "clock1", two, "registers (plain 48)", {}},
        {"dcramo", k_dcramo, "vexel_ram_dc", "clock1", two, "registers (plain 48)", {"RTM_RETIME_RAMS=on", "RTM_RETIME_ALL_RAMS=on"}},
        {"ramo", k_ramo, "vexel_ram", "clock0", "RAM blocks 1 simple dual-port with its output register,",
         "registers (plain 16)", {"RTM_RETIME_RAMS=on"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.top) + (c.ini.empty() ? "" : " " + c.ini.back()));
        const fs::path dir = vexel_test::scratch_dir();
        write_design(dir, c.top, c.text);
        std::vector<std::string> cmd = {"retime", std::string(c.top) + ".v", "--top", c.top, "--family", "nd", "--json",
                                        "--quiet", "--write-blif", "retimed.blif", "--prove", "-ini", "msg_debug=rtm",
                                        "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "RTM_DONT_TOUCH_VERBOSE=on"};
        for (const std::string &kv : c.ini) {
            cmd.push_back("-ini");
            cmd.push_back(kv);
        }
        const VEXEL_RUN r = run_vexel_in(dir, cmd);
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t at = r.err.find("vexel: synthesis of " + std::string(c.top) + ": ");
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string said = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(said.find(c.made), std::string::npos) << said;
        EXPECT_NE(said.find(c.registers), std::string::npos) << said; // the output register left the LABs
        const nlohmann::json j = parse_summary(r);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["proof"]["result"], "equivalent") << j["proof"].dump(1);
        if (std::string(c.top) == "dcramo") {
            EXPECT_EQ(j["status"], "retimed") << j.dump(1);
        }
        EXPECT_NE(vexel_test::read_file(dir / "retimed.blif").find(".param port_b_out_clock \"" + std::string(c.clock) + "\""),
                  std::string::npos);
        const std::string oreg = "~" + std::string(c.block) + "~oreg";
        const std::string log = vexel_test::read_file(dir / "rtm_debug.log");
        const bool must = !c.ini.empty();
        EXPECT_EQ(log.find(oreg + ") is buried ram/lutram... must register.") != std::string::npos, must);
        EXPECT_EQ(log.find(oreg + ") is buried... don't touch.") != std::string::npos, !must);
        if (std::string(c.top) == "dcramo") {
            const std::string report = vexel_test::read_file(dir / "vexel_out" / "dcramo.fit.rpt");
            const size_t chain = report.find("; Retiming Restriction     ; REG (RAM)");
            ASSERT_NE(chain, std::string::npos);
            EXPECT_NE(report.substr(chain, report.find('\n', chain) - chain).find(oreg), std::string::npos);
        }
    }
}

// RTL idioms whose arithmetic has a constant, empty or one-bit side, or a signed one: comparisons
// with constants (a 4-bit counter against 15, an unsigned value against 0), negations, a constant
// minus a signal, signed comparisons against negative constants and narrower operands, one-bit
// sums and differences, sums of mixed widths, multiplications by constants and of two-bit
// operands, division and remainder, shifts and powers, a down-counter against zero; a signed 12 x
// 12 and a 20 x 5 multiplier on DSP blocks (the narrow rest of the latter in logic); a ROM from a
// case statement and a memory written byte by byte. Each goes through synthesis, fit and retime
// on ND, is proven by `--prove`, and what it wrote computes what the RTL computes.
TEST(SynthRtl, ArithmeticIdiomsWithConstantEmptyOrSignedSidesSynthesiseAndProve)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    struct IDIOM
    {
        const char *top, *text;
    };
    const IDIOM idioms[] = {
        {"cmpc", R"(module cmpc(input clk, input [7:0] x, input [3:0] k, output reg [5:0] y = 0);
    reg [3:0] w_ctr_reg = 0;
    reg [7:0] xr = 0;
    always @(posedge clk) begin
        w_ctr_reg <= w_ctr_reg + k;
        xr <= x;
        y <= {w_ctr_reg > 15, xr < 0, xr >= 0, xr <= 255, xr > 8'd200, 8'd3 < xr};
    end
endmodule
)"},
        {"negs", R"(module negs(input clk, input [7:0] x, input [7:0] z, output reg [7:0] n = 0, output reg [7:0] m = 0,
            output reg [8:0] sn = 0, output reg [7:0] c = 0, output reg [7:0] d = 0);
    reg [7:0] xr = 0, zr = 0;
    always @(posedge clk) begin
        xr <= x;
        zr <= z;
        n <= -xr;
        m <= 0 - zr;
        sn <= -$signed(xr);
        c <= 8'd200 - xr;
        d <= xr - 1 + 0;
    end
endmodule
)"},
        {"sgn", R"(module sgn(input clk, input [7:0] a, input [7:0] b, input s, output reg [6:0] y = 0,
           output reg [8:0] mx = 0);
    reg [7:0] ar = 0, br = 0;
    reg sr = 0;
    always @(posedge clk) begin
        ar <= a;
        br <= b;
        sr <= s;
        y <= {$signed(ar) < $signed(br), $signed(ar) > -3, $signed(ar) < 0, $signed(sr) < 0, $signed(br) >= 8'sd5,
              $signed(ar) <= $signed(br[3:0]), ar > $signed(br)};
        mx <= $signed(ar) < 0 ? -$signed(ar) : ar + ($signed(ar) > $signed(br) ? ar : br);
    end
endmodule
)"},
        {"bits", R"(module bits(input clk, input a, input b, input ci, input [7:0] p, input [3:0] q, output reg [7:0] y = 0,
            output reg [15:0] w = 0, output reg [9:0] t = 0);
    reg ar = 0, br = 0, cr = 0;
    reg [7:0] pr = 0;
    reg [3:0] qr = 0;
    always @(posedge clk) begin
        {ar, br, cr, pr, qr} <= {a, b, ci, p, q};
        y <= {ar + br, {1'b0, ar} + br, ar - br, ar < br, ar + br + cr, ar >= br, ~ar + 1'b1, ar - 1'b1};
        w <= pr + qr + cr;
        t <= pr + qr + {pr[3:0], qr} + 3;
    end
endmodule
)"},
        {"muls", R"(module muls(input clk, input [7:0] x, input [1:0] a, input [1:0] b, output reg [9:0] y3 = 0,
            output reg [3:0] y2 = 0, output reg [7:0] yd = 0, output reg [7:0] ym = 0, output reg [3:0] yv = 0);
    reg [7:0] xr = 0;
    reg [1:0] ar = 0, br = 0;
    always @(posedge clk) begin
        {xr, ar, br} <= {x, a, b};
        y3 <= xr * 3;
        y2 <= ar * br;
        yd <= xr / 3;
        ym <= xr % 5;
        yv <= xr[3:0] / (br + 2'd1);
    end
endmodule
)"},
        {"shf", R"(module shf(input clk, input [15:0] x, input [3:0] s, output reg [15:0] l = 0, output reg [15:0] r = 0,
           output reg [15:0] p = 0, output reg [7:0] e = 0);
    reg [15:0] xr = 0;
    reg [3:0] sr = 0;
    reg [7:0] c = 8'd9;
    always @(posedge clk) begin
        {xr, sr} <= {x, s};
        l <= xr << sr;
        r <= $signed(xr) >>> sr;
        p <= 2 ** sr;
        if (c != 0) c <= c - 1;
        else c <= xr[7:0];
        e <= {c == 0, xr[sr +: 4] == 4'hf, xr[7:0] == 8'hff, c, 1'b0} >> 3;
    end
endmodule
)"},
        {"mulsd", R"(module mulsd(input clk, input [11:0] a, input [11:0] b, output reg [23:0] p = 0);
    reg [11:0] ar = 0, br = 0;
    always @(posedge clk) begin
        {ar, br} <= {a, b};
        p <= $signed(ar) * $signed(br) - 1;
    end
endmodule
)"},
        {"mulw", R"(module mulw(input clk, input [19:0] a, input [4:0] b, output reg [24:0] w = 0);
    reg [19:0] ar = 0;
    reg [4:0] br = 0;
    always @(posedge clk) begin
        {ar, br} <= {a, b};
        w <= ar * br;
    end
endmodule
)"},
        {"mems", R"(module mems(input clk, input [3:0] a, input we, input [1:0] be, input [5:0] wa, input [15:0] wd,
            output reg [7:0] rom = 0, output reg [15:0] q = 0);
    reg [15:0] m [0:63];
    reg [3:0] ar = 0;
    always @(posedge clk) begin
        ar <= a;
        case (ar)
            4'd0: rom <= 8'h3a; 4'd1: rom <= 8'h11; 4'd2: rom <= 8'hf0; 4'd3: rom <= 8'h07;
            4'd4: rom <= 8'h99; 4'd5: rom <= 8'h42; 4'd6: rom <= 8'h00; 4'd7: rom <= 8'hff;
            default: rom <= {ar, ar};
        endcase
        if (we && be[0]) m[wa][7:0] <= wd[7:0];
        if (we && be[1]) m[wa][15:8] <= wd[15:8];
        q <= m[ar];
    end
endmodule
)"},
    };
    for (const IDIOM &idiom : idioms) {
        SCOPED_TRACE(idiom.top);
        const fs::path dir = vexel_test::scratch_dir();
        write_design(dir, idiom.top, idiom.text);
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", std::string(idiom.top) + ".v", "--top", idiom.top, "--family",
                                               "nd", "--json", "--quiet", "--write-blif", "retimed.blif", "--prove"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["proof"]["result"], "equivalent") << j["proof"].dump(1);
        expect_computes_the_rtl(dir, idiom.top, dir / "retimed.blif");
    }
}

// The top's parameters reach a submodule's generate loop (a filter whose taps are instances of a
// module of their own, their count a parameter of the top): set on the top before the hierarchy
// is elaborated, the netlist keeps the top's name. A parameter the top does not have is one
// line naming it. An include loop stops at once with one line naming the include and the loop;
// include guards (the same header reached twice, or a header including itself under its guard)
// pass.
TEST(SynthRtl, ParametersReachSubmodulesAndIncludeLoopsStopAtOnce)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "taps.v") << R"(module tap #(parameter W = 8) (input clk, input [W-1:0] x, input [W-1:0] k,
           input [2*W-1:0] acc_in, output reg [W-1:0] x_out = 0, output reg [2*W-1:0] acc = 0);
    always @(posedge clk) begin
        x_out <= x;
        acc <= acc_in + x * k;
    end
endmodule
module taps #(parameter NTAPS = 2, parameter W = 8) (input clk, input [W-1:0] x, input [NTAPS*W-1:0] k,
            output [2*W-1:0] y);
    wire [W-1:0] xs [0:NTAPS];
    wire [2*W-1:0] accs [0:NTAPS];
    assign xs[0] = x;
    assign accs[0] = 0;
    genvar i;
    generate for (i = 0; i < NTAPS; i = i + 1) begin : T
        tap #(.W(W)) t (.clk(clk), .x(xs[i]), .k(k[i*W +: W]), .acc_in(accs[i]), .x_out(xs[i+1]), .acc(accs[i+1]));
    end endgenerate
    assign y = accs[NTAPS];
endmodule
)";
    VEXEL_RUN r = run_vexel_in(dir, {"synth", "taps.v", "--top", "taps", "--param", "NTAPS=5", "--param", "W=6", "--json",
                                     "--write-blif", "taps.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = parse_summary(r);
    EXPECT_EQ(j["dsp_blocks"], 5) << r.out; // one a tap
    EXPECT_NE(vexel_test::read_file(dir / "taps.blif").find(".model taps\n"), std::string::npos);

    // (into the folder of the run before, whose log this run's error must not be lost behind)
    r = run_vexel_in(dir, {"synth", "taps.v", "--top", "taps", "--param", "TAPS=5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vexel: error: taps.v: --param TAPS: the top module has no parameter TAPS"), std::string::npos)
        << r.err;

    // A loop through two headers in an include folder, and a header including itself.
    fs::create_directories(dir / "inc");
    std::ofstream(dir / "inc" / "a.vh") << "// a\n`include \"b.vh\"\n";
    std::ofstream(dir / "inc" / "b.vh") << "`define B 1\n  `include \"a.vh\" // back\n";
    std::ofstream(dir / "self.vh") << "`include \"self.vh\"\n";
    std::ofstream(dir / "loop.v") << "`include \"a.vh\"\nmodule loop(input a, output y);\n    assign y = a;\nendmodule\n";
    std::ofstream(dir / "selfloop.v") << "module selfloop(input a, output y);\n`include \"self.vh\"\n    assign y = a;\nendmodule\n";
    struct LOOP
    {
        std::vector<std::string> args;
        std::string said;
    };
    const LOOP loops[] = {
        {{"synth", "loop.v", "--top", "loop", "-I", "inc"},
         "vexel: error: b.vh:2: `include \"a.vh\" includes a file it is inside again, with nothing changed: an include "
         "loop (a.vh -> b.vh -> a.vh)\n"},
        {{"synth", "selfloop.v", "--top", "selfloop", "-ini", "vexel_synth_time_limit=600"},
         "vexel: error: self.vh:1: `include \"self.vh\" includes a file it is inside again, with nothing changed: an "
         "include loop (self.vh -> self.vh)\n"},
    };
    for (const LOOP &l : loops) {
        SCOPED_TRACE(l.args[1]);
        const auto start = std::chrono::steady_clock::now();
        r = run_vexel_in(dir, l.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, l.said);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // not the time limit
    }

    // Include guards: a header reached twice, and one that includes itself under its guard.
    std::ofstream(dir / "w.vh") << "`ifndef W_VH\n`define W_VH\n`include \"w.vh\"\n`define WIDTH 4\n`endif\n";
    std::ofstream(dir / "guarded.v") << "`include \"w.vh\"\n`include \"w.vh\"\nmodule guarded(input clk, output reg "
                                        "[`WIDTH-1:0] q = 0);\n    always @(posedge clk) q <= q + 1;\nendmodule\n";
    r = run_vexel_in(dir, {"synth", "guarded.v", "--top", "guarded", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_summary(r)["registers"], 4) << r.out;
}

// One of a kind is said in the singular ("1 LUT, 1 register"); a run that fails after synthesis
// (here on its constraints) leaves nothing it made: the output folder it made goes with the
// netlist, script and log, and in a folder that was there only the files it made go.
TEST(SynthRtl, OneOfAKindAndAFailedRunLeavesNothing)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "one.v") << "module one(input clk, input a, input b, output reg q);\n"
                                    "    always @(posedge clk) q <= a ^ b;\nendmodule\n";
    VEXEL_RUN r = run_vexel_in(dir, {"synth", "one.v", "--top", "one", "-o", "made"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("synthesis: 1 LUT, 1 register (plain 1), carry 0 bits in 0 chains,"), std::string::npos)
        << r.out;

    std::ofstream(dir / "bad.sdc") << "create_clock -name clk -period [get_ports {clk}]\n";
    r = run_vexel_in(dir, {"retime", "one.v", "--top", "one", "--sdc", "bad.sdc", "-o", "new/out", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("vexel: synthesis of one: "), std::string::npos) << r.err; // failed after it
    EXPECT_FALSE(fs::exists(dir / "new")) << r.err;
    r = run_vexel_in(dir, {"retime", "one.v", "--top", "one", "--sdc", "bad.sdc", "-o", "made", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(fs::exists(dir / "made" / "one.blif")); // there before the run
    fs::remove(dir / "made" / "one.blif");
    r = run_vexel_in(dir, {"retime", "one.v", "--top", "one", "--sdc", "bad.sdc", "-o", "made", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "made" / "one.blif"));
    EXPECT_TRUE(fs::exists(dir / "made" / "one.synth.ys"));
}

// A vector's initial value reaches each bit's register cell as that bit's own (5 on a 4-bit output
// register: 1, 0, 1, 0), so a retime and its proof start from the RTL's power-up state.
TEST(SynthRtl, AVectorsInitialValueBitByBit)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "cnt.v") << "module cnt(input clk, input en, output reg [3:0] q = 4'd5);\n"
                                    "    always @(posedge clk) if (en) q <= q + 4'd3;\nendmodule\n";
    const VEXEL_RUN r = run_vexel_in(dir, {"synth", "cnt.v", "--top", "cnt", "--write-blif", "cnt.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = vexel_test::read_file(dir / "cnt.blif");
    for (int bit = 0; bit < 4; ++bit) {
        const std::string q = "Q=q[" + std::to_string(bit) + "]\n.attr init ";
        const size_t at = text.find(q);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at + q.size(), 2), std::string(bit % 2 == 0 ? "1" : "0") + "\n") << bit;
    }
    // Proven against itself from the RTL's power-up state, every power-up value known.
    const VEXEL_RUN p = run_vexel_in(dir, {"prove", "cnt.v", "cnt.blif", "--top", "cnt", "--json", "--quiet"});
    EXPECT_EQ(p.status, 0) << p.out << p.err;
    const nlohmann::json j = parse_summary(p);
    EXPECT_EQ(j["proof"]["method"], "power-up") << p.out;
}

// A RAM block's output register takes the power-up value of the register it took: low, written
// back on the block (port_b_out_power_up), and the retime proves against the RTL's netlist.
TEST(SynthRtl, ARamBlocksOutputRegisterPowersUpAsTheRegisterItTook)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    std::string text = k_ramo;
    text.replace(text.find("q, p;"), 5, "q, p = 0;");
    write_design(dir, "ramo", text.c_str());
    const VEXEL_RUN r = run_vexel_in(dir, {"retime", "ramo.v", "--top", "ramo", "--family", "nd", "--json", "--quiet",
                                           "--write-blif", "retimed.blif", "--prove"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    EXPECT_NE(written.find(".param port_b_out_clock \"clock0\""), std::string::npos) << written;
    EXPECT_NE(written.find(".param port_b_out_power_up \"low\""), std::string::npos) << written;
    const nlohmann::json j = parse_summary(r);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["proof"]["result"], "equivalent") << j["proof"].dump(1);
}
