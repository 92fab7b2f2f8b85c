// Registers as RTL writes them, run through `vexel` on designs Yosys synthesises here from small
// Verilog sources (`synth -flatten; abc -lut 6`, registers kept as Yosys writes them): every
// clocked register cell in every polarity fits, times and is written back; a datapath behind a
// controller with asynchronous resets retimes while the controller stays; registers with an
// asynchronous clear, and a register that drives one, hold the retime and are named as its
// limit; the engine settings that treat clears as absent move them, and a run that would write
// such a what-if refuses to; Fast Forward drops or converts the clears, step by step, with its
// recommendations; registers with an enable or a synchronous clear move with their controls
// carried; register cells power up open unless their init gives a value. Every written design is
// proven equivalent to the input by ABC's `dsec` after Yosys makes the asynchronous resets
// synchronous on both sides (`async2sync`, `dffunmap`). ABC reads an open power-up value as 0,
// which a retime need not keep: a design that registers moved in is retimed from a copy whose
// register cells carry the Verilog's power-up values (Yosys's `attrmvcp -attr init`, `write_blif
// -attr`), and proven against it; a design in which nothing moved keeps each open value, which
// both sides then read as 0. The Verilog gives every register power-up value 0, as ABC reads the
// cells Yosys maps (Yosys drops a written cell's init). A register that sets or resets to 1 is
// written back as the cell it came from, under its name, and a written design reads back and
// writes again as it was. Skipped without Yosys or ABC.
#include <gtest/gtest.h>

#include <fstream>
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

const char *yosys_program() { return "/usr/bin/yosys"; }

// Runs a Yosys script in dir; its output when it failed, else "".
std::string run_yosys(const fs::path &dir, const std::string &script)
{
    std::ofstream(dir / "run.ys") << script;
    const vexel_test::CHILD_RUN r =
        vexel_test::run_shell("cd '" + dir.string() + "' && " + yosys_program() + " -q -s run.ys 2>&1");
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 ? std::string() : r.output + "\nyosys failed";
}

// Synthesises the Verilog `text` (module top) in dir, or takes it as it is when it is RTLIL:
// <top>.blif as vexel reads it (registers as Yosys cells, their power-up values open),
// <top>_init.blif with the Verilog's power-up values on the cells, and <top>.ref.blif for the
// proof (asynchronous resets made synchronous, registers as latches), with a 1 ns clock on clk
// beside them.
fs::path synthesise(const fs::path &dir, const std::string &top, const std::string &text)
{
    const bool rtlil = text.rfind("module \\", 0) == 0;
    std::ofstream(dir / (top + (rtlil ? ".il" : ".v"))) << text;
    for (const std::string &stem : {top, top + "_init"})
        std::ofstream(dir / (stem + ".sdc")) << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
    const std::string flow = rtlil ? "read_rtlil " + top + ".il\n"
                                   : "read_verilog " + top + ".v\nsynth -flatten -top " + top + "\nabc -lut 6\nopt_clean\n";
    const std::string out =
        run_yosys(dir, flow + "write_blif " + top + ".blif\nsplitnets\nattrmvcp -copy -attr init\nwrite_blif -attr " +
                           top + "_init.blif\nasync2sync\ndffunmap\nwrite_blif " + top + ".ref.blif\n");
    EXPECT_EQ(out, "");
    return dir / (top + ".blif");
}

// Proves a design vexel wrote equivalent to the reference of its input. Yosys drops the power-up
// value a written register cell carries (its "init"), and ABC reads it as 0: every such value
// must be 0.
void expect_equivalent(const fs::path &dir, const std::string &top, const fs::path &written)
{
    const std::string text = vexel_test::read_file(written);
    for (size_t at = text.find(".attr init "); at != std::string::npos; at = text.find(".attr init ", at + 1))
        EXPECT_EQ(text.compare(at, 13, ".attr init 0\n"), 0) << text.substr(at, 20);
    const fs::path sync = dir / (written.stem().string() + ".sync.blif");
    ASSERT_EQ(vexel_test::yosys_map_register_cells(written, sync, "async2sync"), "");
    const std::string dsec = vexel_test::abc_run("dsec", dir / (top + ".ref.blif"), sync);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

// Runs vexel CMD on dir/<top>.blif (ND family, the clock beside it, the reports in dir/out_CMD)
// with the extra arguments.
VEXEL_RUN vexel(const fs::path &dir, const std::string &cmd, const std::string &top,
                const std::vector<std::string> &extra = {})
{
    std::vector<std::string> args = {cmd, (dir / (top + ".blif")).string(), "--family", "nd", "--json", "--quiet"};
    if (cmd != "sta" && cmd != "fit")
        args.insert(args.end(), {"-o", (dir / ("out_" + cmd)).string()});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_vexel_in(dir, args);
}

double fmax_before(const nlohmann::json &s) { return s["clocks"][0]["fmax_before_mhz"].get<double>(); }
double fmax_after(const nlohmann::json &s) { return s["clocks"][0]["fmax_after_mhz"].get<double>(); }

// A pipeline whose registers all have an asynchronous reset: a multiplier between input and
// output registers, two more stages behind it.
const char *s_reset_pipeline = R"(module apipe(input clk, input rst_n, input [7:0] a, input [7:0] b, output [7:0] y);
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk or negedge rst_n)
    if (!rst_n) begin ra <= 0; rb <= 0; p1 <= 0; p2 <= 0; p3 <= 0; end
    else begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end
  assign y = p3;
endmodule
)";

// A pipeline whose middle register decides an asynchronous clear of two other registers.
const char *s_clear_driver = R"(module drv(input clk, input [7:0] a, input [7:0] b, input [7:0] c, output [7:0] y,
           output [7:0] z);
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk) begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end
  wire clr = p1 == 8'hff;
  reg [7:0] q1 = 0, q2 = 0;
  always @(posedge clk or posedge clr)
    if (clr) begin q1 <= 0; q2 <= 0; end
    else begin q1 <= c; q2 <= q1 ^ c; end
  assign y = q2;
  assign z = p3;
endmodule
)";

// A settings file that assigns `setting` = `value` to every register of the clear driver's q1
// and q2.
std::string clear_assignments(const std::string &setting, const std::string &value)
{
    std::string settings;
    for (const char *q : {"q1", "q2"})
        for (int i = 0; i < 8; ++i)
            settings += "set_instance_assignment -name " + setting + " -to {" + q + "[" + std::to_string(i) + "]} " +
                        value + "\n";
    return settings;
}

} // namespace

// Every clocked register cell Yosys writes, in every polarity and reset value (a $_DFFSR_ with
// one of its controls tied inactive), in a chain: the design imports, fits and is timed, and the
// design written after the timing analysis is the input.
TEST(RetimeAsync, EveryRegisterCellIsFittedTimedAndWrittenBack)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    // The design as RTLIL: Yosys's own cells, one per register, in a chain from the input d.
    std::ostringstream il, body;
    int n = 0;
    auto cell = [&](const std::string &type, const std::vector<std::pair<char, std::string>> &pins) {
        body << "  attribute \\init 1'0\n  wire \\q" << n << "\n  cell " << type << " \\c" << n
             << "\n    connect \\C \\clk\n    connect \\D " << (n == 0 ? std::string("\\d") : "\\q" + std::to_string(n - 1))
             << "\n    connect \\Q \\q" << n << "\n";
        for (const auto &[pin, signal] : pins)
            body << "    connect \\" << pin << " " << (signal[0] == '1' || signal[0] == '0' ? "1'" : "\\") << signal << "\n";
        body << "  end\n  connect \\q [" << n << "] \\q" << n << "\n";
        ++n;
    };
    const char pn[] = {'P', 'N'};
    for (char c : pn) {
        const std::string cs(1, c);
        cell("$_DFF_" + cs + "_", {});
        for (char e : pn)
            cell("$_DFFE_" + cs + e + "_", {{'E', "e"}});
        for (char r : pn)
            for (char val : {'0', '1'}) {
                const std::string rv = std::string(1, r) + val;
                cell("$_SDFF_" + cs + rv + "_", {{'R', "r"}});
                cell("$_DFF_" + cs + rv + "_", {{'R', "r"}});
                for (char e : pn) {
                    cell("$_SDFFE_" + cs + rv + e + "_", {{'R', "r"}, {'E', "e"}});
                    cell("$_SDFFCE_" + cs + rv + e + "_", {{'R', "r"}, {'E', "e"}});
                    cell("$_DFFE_" + cs + rv + e + "_", {{'R', "r"}, {'E', "e"}});
                }
            }
        for (char st : pn)
            for (char r : pn) {
                const std::string idle_s = st == 'P' ? "0" : "1", idle_r = r == 'P' ? "0" : "1";
                cell("$_DFFSR_" + cs + st + r + "_", {{'S', idle_s}, {'R', "r"}});
                cell("$_DFFSR_" + cs + st + r + "_", {{'S', "s"}, {'R', idle_r}});
                for (char e : pn)
                    cell("$_DFFSRE_" + cs + st + r + e + "_", {{'S', "s"}, {'R', idle_r}, {'E', "e"}});
            }
    }
    il << "module \\cells\n  wire input 1 \\clk\n  wire input 2 \\e\n  wire input 3 \\r\n  wire input 4 \\s\n"
       << "  wire input 5 \\d\n  wire width " << n << " output 6 \\q\n"
       << body.str() << "end\n";

    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "cells", il.str());
    const fs::path out = dir / "written.blif";
    const VEXEL_RUN sta = vexel(dir, "sta", "cells", {"--write-blif", out.string()});
    ASSERT_EQ(sta.status, 0) << sta.err;
    const nlohmann::json j = parse_summary(sta);
    EXPECT_TRUE(j["clocks"][0]["fmax_mhz"].is_number()) << sta.out;
    // The controls are written as cells: one per register with a reset or set.
    const std::string text = vexel_test::read_file(out);
    size_t cells = 0;
    for (size_t at = text.find(".subckt $_DFF"); at != std::string::npos; at = text.find(".subckt $_DFF", at + 1))
        ++cells;
    EXPECT_EQ(cells, 2u * (4 + 8 + 8 + 8) + 4u) << text; // and the four $_DFFE_<C><E>_ with an enable only
    // A register that sets or resets to 1 is written as such a cell, its inverters folded in.
    EXPECT_EQ(text.find("~q_inv"), std::string::npos) << text;
    expect_equivalent(dir, "cells", out);
}

// A datapath without resets behind a controller whose state has an asynchronous reset and an
// enable: the datapath's registers move into the multiplier, the controller's stay as they were
// written, with their reset, enable and power-up value; so too with depopulation and in the
// fit's early retime.
TEST(RetimeAsync, DatapathRetimesBehindAControllerThatStays)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "ctl_dp", R"(module ctl_dp(input clk, input rst_n, input go, input [7:0] a, input [7:0] b,
              output [7:0] y, output [1:0] st);
  reg [1:0] state = 2'b00;
  always @(posedge clk or negedge rst_n)
    if (!rst_n) state <= 2'b00;
    else if (go) state <= state + 2'b01;
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk) begin
    ra <= a; rb <= b;
    p1 <= state[0] ? ra * rb : (ra ^ rb) * rb;
    p2 <= p1; p3 <= p2;
  end
  assign y = p3;
  assign st = state;
endmodule
)");
    const fs::path out = dir / "retimed.blif";
    const VEXEL_RUN run = vexel(dir, "retime", "ctl_dp_init", {"--write-blif", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = parse_summary(run);
    EXPECT_EQ(j["outcome"], "retimed");
    EXPECT_GT(fmax_after(j), 1.5 * fmax_before(j)) << run.out;
    EXPECT_GT(j["clocks"][0]["registers_after"].get<int>(), j["clocks"][0]["registers_before"].get<int>());
    const std::string text = vexel_test::read_file(out);
    size_t kept = 0;
    for (size_t at = text.find(".subckt $_DFFE_PN0P_ C=clk R=rst_n"); at != std::string::npos;
         at = text.find(".subckt $_DFFE_PN0P_ C=clk R=rst_n", at + 1))
        kept += text.compare(text.find(" Q=", at), 9, " Q=state[") == 0;
    EXPECT_EQ(kept, 2u) << text;
    expect_equivalent(dir, "ctl_dp", out);

    // The retime with depopulation and the early retime of the fit leave the controller alike.
    for (const std::vector<std::string> &mode : {std::vector<std::string>{"retime", "--depop"},
                                                 std::vector<std::string>{"fit", "--early-retime"}}) {
        SCOPED_TRACE(mode[1]);
        const fs::path written = dir / ("written" + mode[1] + ".blif");
        const VEXEL_RUN r = vexel(dir, mode[0], "ctl_dp_init", {mode[1], "--write-blif", written.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(vexel_test::read_file(written).find(".subckt $_DFFE_PN0P_ C=clk R=rst_n"), std::string::npos);
        expect_equivalent(dir, "ctl_dp", written);
    }
}

// Registers with an asynchronous clear stay where they are (reason 41): nothing moves, and the
// outcome line and the stage report name the clear. The settings that let the retime treat the
// clears as absent move them; written, such a design would lose its clears, and the run refuses.
// The fit's early retime keeps them in place whatever the settings say.
TEST(RetimeAsync, AsynchronousClearsHoldTheRetimeUnlessASettingLetsThemGo)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "apipe", s_reset_pipeline);
    const fs::path out = dir / "retimed.blif";
    const VEXEL_RUN held = vexel(dir, "retime", "apipe", {"--write-blif", out.string()});
    ASSERT_EQ(held.status, 0) << held.err;
    const nlohmann::json j = parse_summary(held);
    EXPECT_EQ(j["outcome"], "nothing moved: Clock Domain clk: Insufficient Registers (held by: Node uses an "
                            "asynchronous clear port)");
    EXPECT_EQ(fmax_after(j), fmax_before(j));
    const std::string report = vexel_test::read_file(dir / "out_retime" / "apipe.fit.rpt");
    EXPECT_NE(report.find("Retiming Restrictions at Register #1:"), std::string::npos);
    EXPECT_NE(report.find("   Node uses an asynchronous clear port"), std::string::npos) << report;
    expect_equivalent(dir, "apipe", out);

    struct SETTING
    {
        const char *ini;
    };
    for (const SETTING &s : {SETTING{"RTM_ASYNCH_CLEAR_CONVERT=on"}, SETTING{"RTM_HAVING_ASYNCH_CLEAR_IS_DONT_TOUCH=off"}}) {
        SCOPED_TRACE(s.ini);
        const VEXEL_RUN moved = vexel(dir, "retime", "apipe", {"-ini", s.ini});
        ASSERT_EQ(moved.status, 0) << moved.err;
        const nlohmann::json m = parse_summary(moved);
        // A what-if, said as such in the outcome and apart in the JSON.
        const std::string what_if = std::string(s.ini) + ": registers with an asynchronous clear moved as if they had none";
        EXPECT_EQ(m["status"], "retimed");
        EXPECT_EQ(m["outcome"], "retimed (what-if, " + what_if + ")");
        EXPECT_EQ(m["what_if"], what_if);
        EXPECT_GT(fmax_after(m), 1.5 * fmax_before(m));
        const fs::path refused = dir / "what_if.blif";
        const VEXEL_RUN writing = vexel(dir, "retime", "apipe", {"-ini", s.ini, "--write-blif", refused.string()});
        EXPECT_EQ(writing.status, 1);
        EXPECT_EQ(writing.err, std::string("vexel: error: --write-blif: ") + s.ini +
                                   " lets the retime move the design's 40 registers with an asynchronous clear as "
                                   "if they had none, which no written design can keep; retime without "
                                   "--write-blif to see what it would gain\n");
        EXPECT_FALSE(fs::exists(refused));
    }

    // The fit's early retime keeps a register on every flip-flop with a clear even when the
    // don't-touch rule is off: the write-back has no demultiplexer for an asynchronous control.
    const VEXEL_RUN early = vexel(dir, "fit", "apipe", {"--early-retime", "-ini", "RTM_HAVING_ASYNCH_CLEAR_IS_DONT_TOUCH=off"});
    ASSERT_EQ(early.status, 0) << early.err;
    const nlohmann::json e = parse_summary(early)["early_retime"];
    EXPECT_EQ(e["retimed"], true);
    EXPECT_EQ(e["changed_registers"], 0) << early.out;
}

// The Fast Forward emulation in a normal retime times the design as it is: with the clears kept it
// names them as the limit, never a clock that "meets timing" at a negative slack; with the
// emulation's settings removing them it moves the registers as Fast Forward's step does.
TEST(RetimeAsync, FastForwardEmulationTimesTheDesignAsItIs)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "apipe", s_reset_pipeline);
    std::string settings;
    for (const char *r : {"ra", "rb", "p1", "p2", "p3"})
        for (int i = 0; i < 8; ++i)
            settings += std::string("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_EMULATE_ASYNCH_CLEAR -to {") +
                        r + "[" + std::to_string(i) + "]} REMOVE\n";
    std::ofstream(dir / "remove.tcl") << settings;
    const std::vector<std::string> emulate = {"-ini", "rtm_enable_fast_forward_emulate=on"};
    const VEXEL_RUN kept = vexel(dir, "retime", "apipe", emulate);
    ASSERT_EQ(kept.status, 0) << kept.err;
    const nlohmann::json k = parse_summary(kept);
    EXPECT_LT(k["clocks"][0]["setup_slack_before_ps"].get<int>(), 0);
    EXPECT_EQ(k["outcome"], "nothing moved: Clock Domain clk: Insufficient Registers (held by: Node uses an "
                            "asynchronous clear port)");

    std::vector<std::string> removing = emulate;
    removing.insert(removing.end(), {"--settings", (dir / "remove.tcl").string()});
    const VEXEL_RUN removed = vexel(dir, "retime", "apipe", removing);
    ASSERT_EQ(removed.status, 0) << removed.err;
    const nlohmann::json r = parse_summary(removed);
    EXPECT_EQ(r["outcome"], "retimed (what-if, rtm_enable_fast_forward_emulate=on: registers with an asynchronous "
                            "clear moved as if they had none)");
    EXPECT_GT(fmax_after(r), 1.5 * fmax_before(r));
}

// A register whose output decides an asynchronous clear (flag 31, reason 13) stays where it is,
// and the retime names it; in Fast Forward it is held only while a clear it drives is kept: with
// those clears removed by the settings, Fast Forward's base step moves it.
TEST(RetimeAsync, ARegisterThatDrivesAClearStaysWhileTheClearIsKept)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "drv", s_clear_driver);
    const VEXEL_RUN held = vexel(dir, "retime", "drv");
    ASSERT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(parse_summary(held)["outcome"], "nothing moved: Clock Domain clk: Insufficient Registers (held by: "
                                              "Node drives an asynchronous signal, such as an asynchronous clear.)");

    auto base_fmax = [&](const std::string &value) {
        std::ofstream(dir / "clears.tcl") << clear_assignments("VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR", value);
        const VEXEL_RUN ff = vexel(dir, "fast-forward", "drv", {"--settings", (dir / "clears.tcl").string()});
        EXPECT_EQ(ff.status, 0) << ff.err;
        return parse_summary(ff)["steps"][0]["fmax_mhz"]["clk"].get<double>();
    };
    const double before = fmax_before(parse_summary(held));
    EXPECT_NEAR(base_fmax("KEEP"), before, before * 0.005);
    EXPECT_GT(base_fmax("REMOVE"), 1.5 * before);
}

// Fast Forward on the reset pipeline: its first step relaxes the asynchronous clears and names
// every register it removes one from; the settings that convert the clears start the base step
// there, with the recommendations of a conversion; a retime with the clears converted reaches the
// step's Fmax.
TEST(RetimeAsync, FastForwardDropsOrConvertsTheClears)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "apipe", s_reset_pipeline);
    const VEXEL_RUN ff = vexel(dir, "fast-forward", "apipe");
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    ASSERT_GE(j["steps"].size(), 2u);
    const double base = j["steps"][0]["fmax_mhz"]["clk"].get<double>();
    const nlohmann::json &first = j["steps"][1];
    ASSERT_EQ(first["relaxed"].size(), 1u);
    EXPECT_EQ(first["relaxed"][0], "DONT_TOUCH_ACLEAR: Uses an asynchronous clear");
    const double dropped = first["fmax_mhz"]["clk"].get<double>();
    EXPECT_GT(dropped, 1.5 * base);

    struct CASE
    {
        std::vector<std::string> ini;
        int type;
        const char *text;
    };
    for (const CASE &c : {CASE{{}, 5, "Removed asynchronous clears on "},
                          CASE{{"-ini", "RTM_ASYNCH_CLEAR_CONVERT=on"}, 57, "Removed aclear from "},
                          CASE{{"-ini", "RTM_ASYNCH_CLEAR_CONVERT=on", "-ini", "rtm_asynch_clear_convert=on"}, 58,
                               "Converted aclear for "}}) {
        SCOPED_TRACE(c.type);
        const VEXEL_RUN run = c.ini.empty() ? ff : vexel(dir, "fast-forward", "apipe", c.ini);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json r = parse_summary(run);
        if (!c.ini.empty()) { // converted from the start: the base step is where the first one was
            EXPECT_NEAR(r["steps"][0]["fmax_mhz"]["clk"].get<double>(), dropped, dropped * 0.005);
        }
        size_t named = 0;
        for (const nlohmann::json &rec : r["recommendations"]) {
            if (rec["type"] != c.type)
                continue;
            ++named;
            ASSERT_EQ(rec["names"].size(), 1u);
            EXPECT_EQ(rec["text"], c.text + rec["names"][0].get<std::string>() + (c.type == 5 ? "" : " as requested by user"));
            EXPECT_EQ(rec["reason"].get<std::string>().rfind("Node uses an asynchronous clear port", 0), 0u);
        }
        EXPECT_GE(named, 16u) << r["recommendations"];
    }
    const VEXEL_RUN converted = vexel(dir, "retime", "apipe", {"-ini", "RTM_ASYNCH_CLEAR_CONVERT=on"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NEAR(fmax_after(parse_summary(converted)), dropped, dropped * 0.005);
}

// The per-instance asynch_clear setting of Fast Forward on every register of the reset pipeline:
// KEEP keeps each clear through every step (no step relaxes a clear, none is recommended for
// removal), CONVERT converts them from the start (the base step reaches what relaxing them does).
TEST(RetimeAsync, PerInstanceClearSettingKeepsOrConverts)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "apipe", s_reset_pipeline);
    auto fast_forward = [&](const std::string &value) {
        std::string settings;
        for (const char *r : {"ra", "rb", "p1", "p2", "p3"})
            for (int i = 0; i < 8; ++i)
                settings += std::string("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to {") +
                            r + "[" + std::to_string(i) + "]} " + value + "\n";
        std::ofstream(dir / "clears.tcl") << settings;
        const VEXEL_RUN ff = vexel(dir, "fast-forward", "apipe", {"--settings", (dir / "clears.tcl").string()});
        EXPECT_EQ(ff.status, 0) << ff.err;
        return ff.status == 0 ? parse_summary(ff) : nlohmann::json();
    };
    const nlohmann::json kept = fast_forward("KEEP"), converted = fast_forward("CONVERT");
    ASSERT_TRUE(kept.is_object() && converted.is_object());
    const double base = kept["steps"][0]["fmax_mhz"]["clk"].get<double>();
    for (const nlohmann::json &step : kept["steps"]) {
        EXPECT_NEAR(step["fmax_mhz"]["clk"].get<double>(), base, base * 0.005) << step;
        for (const nlohmann::json &relaxed : step["relaxed"])
            EXPECT_EQ(relaxed.get<std::string>().find("DONT_TOUCH_ACLEAR"), std::string::npos) << step;
    }
    for (const nlohmann::json &rec : kept["recommendations"])
        EXPECT_NE(rec["type"], 5) << rec;
    EXPECT_GT(converted["steps"][0]["fmax_mhz"]["clk"].get<double>(), 1.5 * base) << converted["steps"];
}

// Registers with an enable or a synchronous clear move after the fit: a bypassed flip-flop with
// an enable keeps its state in the register of its clock-enable loop (written as a latch named
// ~ce_loop behind it), a synchronous clear passes through it as logic, and the registers that
// stay are written as the Yosys cells of their controls in their polarity. The enable and the
// clear come from a register, as a controller would give them. With the CE loop turned off the
// enabled registers move too.
TEST(RetimeAsync, RegistersWithEnablesAndSynchronousClearsMoveWithTheirControls)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    struct CASE
    {
        const char *top, *control, *hold, *cell;
        bool loop; // the enable's CE loop holds bypassed registers' state
    };
    const CASE cases[] = {
        {"pipe_ena", "e <= go;", "if (e) begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end",
         ".subckt $_DFFE_PP_ C=clk E=e", true},
        {"pipe_sclr", "s <= go;",
         "if (s) begin ra <= 0; rb <= 0; p1 <= 0; p2 <= 0; p3 <= 0; end\n"
         "    else begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end",
         ".subckt $_SDFF_PP0_ C=clk R=s", false},
        {"pipe_low", "e <= !go; s <= !go2;",
         "if (!e) begin if (!s) begin ra <= 0; rb <= 0; p1 <= 0; p2 <= 0; p3 <= 0; end\n"
         "    else begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end end",
         ".subckt $_SDFFCE_PN0N_ C=clk R=s E=e", true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.top);
        const fs::path dir = vexel_test::scratch_dir();
        synthesise(dir, c.top,
                   std::string("module ") + c.top +
                       "(input clk, input go, input go2, input [7:0] a, input [7:0] b, output [7:0] y);\n"
                       "  reg e = 0, s = 0;\n  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;\n"
                       "  always @(posedge clk) begin " + c.control + " end\n"
                       "  always @(posedge clk)\n    " + c.hold + "\n  assign y = p3;\nendmodule\n");
        // `vexel info` counts the registers by the controls they keep (the five 8-bit registers).
        const VEXEL_RUN info = run_vexel_in(dir, {"info", (dir / (std::string(c.top) + ".blif")).string(), "--json"});
        ASSERT_EQ(info.status, 0) << info.err;
        const nlohmann::json controls = parse_summary(info)["registers_by_control"];
        EXPECT_EQ(controls.value("enable", 0), c.loop ? 40 : 0) << controls;
        EXPECT_EQ(controls.value("synchronous clear", 0), std::string(c.top) == "pipe_ena" ? 0 : 40) << controls;
        // As read (power-up values open), and from the copy with the Verilog's power-up values,
        // whose result is proven.
        const fs::path out = dir / "retimed.blif", proven = dir / "retimed_init.blif";
        for (const std::string &top : {std::string(c.top), c.top + std::string("_init")}) {
            SCOPED_TRACE(top);
            const fs::path written = top == c.top ? out : proven;
            const VEXEL_RUN run = vexel(dir, "retime", top, {"--write-blif", written.string()});
            ASSERT_EQ(run.status, 0) << run.err;
            const nlohmann::json j = parse_summary(run);
            EXPECT_EQ(j["outcome"], "retimed") << run.out;
            EXPECT_GT(fmax_after(j), 1.5 * fmax_before(j)) << run.out;
            EXPECT_EQ(vexel_test::read_file(written).find("~ce_loop re clk") != std::string::npos, c.loop);
        }
        // Kept registers with open power-up values stay cells; with values they are latches.
        EXPECT_NE(vexel_test::read_file(out).find(c.cell), std::string::npos) << vexel_test::read_file(out);
        expect_equivalent(dir, c.top, proven);

        // Without the engine's CE-loop handling the enabled registers move all the same (only the
        // early retime pins them): the retime gains as much, proven.
        if (c.loop) {
            const fs::path kept = dir / "kept.blif";
            const VEXEL_RUN off = vexel(dir, "retime", c.top + std::string("_init"),
                                        {"-ini", "RTM_ENABLE_SPECIAL_CE_HANDLING=off", "--write-blif", kept.string()});
            ASSERT_EQ(off.status, 0) << off.err;
            const nlohmann::json k = parse_summary(off);
            EXPECT_EQ(k["outcome"], "retimed") << off.out;
            EXPECT_GT(fmax_after(k), 1.5 * fmax_before(k)) << off.out;
            // The write-back keeps a bypassed flip-flop's state in its loop register all the same.
            EXPECT_NE(vexel_test::read_file(kept).find("~ce_loop re clk"), std::string::npos);
            expect_equivalent(dir, c.top, kept);
        }
    }
}

// The emulated Fast Forward setting for asynchronous clears is read only with the INI that
// enables emulation, and then before the customer-visible one: with the clears of q1 and q2
// emulated as removed or converted, the register that drives them no longer holds the pipeline,
// and Fast Forward's base step reaches what the customer-visible REMOVE reaches.
TEST(RetimeAsync, EmulatedClearSettingsNeedTheEmulationIni)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "drv", s_clear_driver);
    const VEXEL_RUN held = vexel(dir, "retime", "drv");
    ASSERT_EQ(held.status, 0) << held.err;
    const double before = fmax_before(parse_summary(held));

    const std::string emulated = "VEXEL_RETIMER_FAST_FORWARD_EMULATE_ASYNCH_CLEAR";
    struct CASE
    {
        std::string settings;
        bool ini;
        bool freed;
    };
    const std::string kept = clear_assignments("VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR", "KEEP");
    for (const CASE &c : {CASE{clear_assignments(emulated, "REMOVE"), false, false},
                          CASE{clear_assignments(emulated, "REMOVE"), true, true},
                          CASE{clear_assignments(emulated, "CONVERT"), true, true},
                          CASE{clear_assignments(emulated, "KEEP"), true, false},
                          CASE{kept + clear_assignments(emulated, "REMOVE"), true, true},
                          CASE{clear_assignments(emulated, "KEEP") +
                                   clear_assignments("VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR", "REMOVE"),
                               true, false}}) {
        SCOPED_TRACE(c.settings.substr(0, 90) + (c.ini ? " with the INI" : ""));
        std::ofstream(dir / "emulate.tcl") << c.settings;
        std::vector<std::string> extra = {"--settings", (dir / "emulate.tcl").string()};
        if (c.ini)
            extra.insert(extra.end(), {"-ini", "rtm_enable_fast_forward_emulate=on"});
        const VEXEL_RUN ff = vexel(dir, "fast-forward", "drv", extra);
        ASSERT_EQ(ff.status, 0) << ff.err;
        const double base = parse_summary(ff)["steps"][0]["fmax_mhz"]["clk"].get<double>();
        if (c.freed)
            EXPECT_GT(base, 1.5 * before);
        else
            EXPECT_NEAR(base, before, before * 0.005);
    }
}

// A Yosys register cell powers up open, as a .latch's init 2 does: on the FM family, whose
// routing registers power up high, the enabled pipeline's registers move (its output inverted
// before the pins: a register that drives a pin directly stays at that boundary); with
// ALLOW_POWER_UP_DONT_CARE OFF every register keeps its value, low, and so does the copy whose
// cells carry the Verilog's power-up values: nothing moves. On ND the routing registers take
// either value, and the copy retimes with its values kept, proven.
TEST(RetimeAsync, RegisterCellsPowerUpOpenUnlessTheirInitGivesAValue)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "pipe", R"(module pipe(input clk, input go, input [7:0] a, input [7:0] b, output [7:0] y);
  reg e = 0;
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk) e <= go;
  always @(posedge clk) if (e) begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end
  assign y = ~p3;
endmodule
)");
    std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    struct CASE
    {
        const char *family, *top;
        bool care_setting, moves;
    };
    for (const CASE &c : {CASE{"fm", "pipe", false, true}, CASE{"fm", "pipe", true, false},
                          CASE{"fm", "pipe_init", false, false}, CASE{"nd", "pipe_init", false, true}}) {
        SCOPED_TRACE(std::string(c.family) + " " + c.top + (c.care_setting ? " OFF" : ""));
        const fs::path written = dir / (std::string(c.family) + "_" + c.top + ".blif");
        std::vector<std::string> args = {"retime", (dir / (std::string(c.top) + ".blif")).string(), "--family",
                                         c.family, "--json", "--quiet", "-o", (dir / "out_pipe").string(),
                                         "--write-blif", written.string()};
        if (c.care_setting)
            args.insert(args.end(), {"--settings", (dir / "care.tcl").string()});
        const VEXEL_RUN run = run_vexel_in(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json j = parse_summary(run);
        if (c.moves) {
            EXPECT_EQ(j["outcome"], "retimed") << run.out;
            EXPECT_GT(fmax_after(j), 1.5 * fmax_before(j)) << run.out;
        } else {
            EXPECT_EQ(j["outcome"].get<std::string>().rfind("nothing moved", 0), 0u) << run.out;
            EXPECT_EQ(fmax_after(j), fmax_before(j));
        }
        if (std::string(c.top) == "pipe_init")
            expect_equivalent(dir, "pipe", written);
    }
}

// Registers that set or reset to 1 (an asynchronous set with an enable, a synchronous set that
// acts without the enable) beside a datapath that retimes: the import keeps each as a cleared
// register holding the inverse, between two inverters; written, each is the cell it came from,
// with its name and its power-up value, the retimed design proven. Read back and written again,
// a written design is the same text: the registers keep their names and cells.
TEST(RetimeAsync, PresetRegistersAreWrittenAsTheCellsTheyCameFrom)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    synthesise(dir, "prepipe", R"(module prepipe(input clk, input rst_n, input srst, input go, input [7:0] a,
               input [7:0] b, output [7:0] y, output [3:0] cnt_o, output [3:0] fl_o);
  reg [3:0] cnt = 0, fl = 0;
  always @(posedge clk or negedge rst_n)
    if (!rst_n) cnt <= 4'b1011; else if (go) cnt <= cnt - 4'd1;
  always @(posedge clk)
    if (srst) fl <= 4'b1101; else if (go) fl <= fl ^ cnt;
  reg [7:0] ra = 0, rb = 0, p1 = 0, p2 = 0, p3 = 0;
  always @(posedge clk) begin ra <= a; rb <= b; p1 <= ra * rb; p2 <= p1; p3 <= p2; end
  assign y = p3; assign cnt_o = cnt; assign fl_o = fl;
endmodule
)");
    auto count = [](const std::string &text, const std::string &cell, const std::string &q) {
        size_t n = 0;
        for (size_t at = text.find(cell); at != std::string::npos; at = text.find(cell, at + 1))
            n += text.compare(text.find(" Q=", at), q.size() + 3, " Q=" + q) == 0;
        return n;
    };
    // With the power-up values open the synchronous sets stay cells; with the Verilog's values
    // (the copy that is proven) their registers are latches named after them. The asynchronous
    // sets are cells either way, the proven copy's with its power-up value 0.
    struct CASE
    {
        const char *top;
        size_t sets_as_cells;
        const char *set_latch; // a synchronous set written as a .latch
    };
    for (const CASE &c : {CASE{"prepipe", 3, nullptr}, CASE{"prepipe_init", 0, " fl[0] re clk 0\n"}}) {
        SCOPED_TRACE(c.top);
        const std::string stem = std::string("written_") + c.top;
        const fs::path written = dir / (stem + ".blif");
        const VEXEL_RUN run = vexel(dir, "retime", c.top, {"--write-blif", written.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json j = parse_summary(run);
        EXPECT_EQ(j["outcome"], "retimed") << run.out;
        EXPECT_GT(fmax_after(j), 1.3 * fmax_before(j)) << run.out;
        const std::string text = vexel_test::read_file(written);
        EXPECT_EQ(count(text, ".subckt $_DFFE_PN1P_ C=clk R=rst_n", "cnt["), 3u) << text;
        EXPECT_EQ(count(text, ".subckt $_DFFE_PN0P_ C=clk R=rst_n", "cnt[2]"), 1u) << text;
        EXPECT_EQ(count(text, ".subckt $_SDFFCE_PP1P_ C=clk R=srst", "fl["), c.sets_as_cells) << text;
        if (c.set_latch) {
            EXPECT_NE(text.find(c.set_latch), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("~q_inv"), std::string::npos) << text;
        EXPECT_EQ(text.find(".cname"), std::string::npos) << text;
        if (std::string(c.top) == "prepipe_init")
            expect_equivalent(dir, "prepipe", written);

        // Read back and written again: the same cells under the same names (the buffers the
        // writer gave bypassed registers' nets are nets when read), and from then on the same
        // design, word for word.
        std::ofstream(dir / (stem + ".sdc")) << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
        const fs::path again = dir / (stem + ".again.blif");
        const VEXEL_RUN sta = vexel(dir, "sta", stem, {"--write-blif", again.string()});
        ASSERT_EQ(sta.status, 0) << sta.err;
        const std::string again_text = vexel_test::read_file(again);
        EXPECT_EQ(count(again_text, ".subckt $_DFFE_PN1P_ C=clk R=rst_n", "cnt["), 3u) << again_text;
        EXPECT_EQ(count(again_text, ".subckt $_SDFFCE_PP1P_ C=clk R=srst", "fl["), c.sets_as_cells) << again_text;
        std::ofstream(dir / (stem + ".again.sdc")) << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
        const fs::path twice = dir / (stem + ".twice.blif");
        const VEXEL_RUN sta2 = vexel(dir, "sta", stem + ".again", {"--write-blif", twice.string()});
        ASSERT_EQ(sta2.status, 0) << sta2.err;
        EXPECT_EQ(vexel_test::read_file(twice), again_text);
    }
}
