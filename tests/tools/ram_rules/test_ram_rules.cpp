// The engine's rules for RAM blocks on designs written here in Verilog, synthesised by the flow,
// fitted on ND and retimed by `vexel retime --prove` (skipped without Yosys and ABC):
// - a memory on a one-clock RAM block with its output register: the block's array stands between
//   its input register and its output register, so that with the single-clock RAM handling of Fast
//   Forward (RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS) the engine pairs the two sides of the
//   block and holds their latency (the RAM-latency constraint in its debug log);
// - the dual-clock FIFO on a RAM block on two clocks under the block-connectivity constraints
//   (RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"
#include "tests/tools/synth_rtl/rtl_dcfifo.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;
using vexel_test::k_dcfifo;

namespace {

// A memory of 512 words read synchronously, the word read registered once more (the RAM block's
// output register) before it is added to an input.
const char *k_ram_oreg = R"(module ramo(input clk, input we, input [8:0] wa, input [8:0] ra, input [15:0] wd,
            input [15:0] k, output reg [15:0] y = 0);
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

struct RAM_RUN
{
    nlohmann::json summary;
    std::string log; // the engine's debug log
};

// `vexel retime TOP.v --top TOP --family nd --write-blif retimed.blif [--prove]` with the engine's
// debug log and the INI settings given; the proof must find the written design equivalent.
RAM_RUN retime_ram_design(const fs::path &dir, const std::string &top, const char *text,
                          const std::vector<std::string> &ini, bool prove = true)
{
    std::ofstream(dir / (top + ".v")) << text;
    std::ofstream(dir / (top + ".sdc")) << (top == "dcfifo" ? "create_clock -name wclk -period 1.000 [get_ports {wclk}]\n"
                                                              "create_clock -name rclk -period 1.250 [get_ports {rclk}]\n"
                                                              "set_clock_groups -asynchronous -group {wclk} -group {rclk}\n"
                                                            : "create_clock -name clk -period 1.000 [get_ports {clk}]\n");
    std::vector<std::string> args = {"retime", top + ".v", "--top", top, "--family", "nd", "--write-blif", "retimed.blif",
                                     "--json", "--quiet", "-ini", "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on"};
    if (prove)
        args.push_back("--prove");
    for (const std::string &kv : ini) {
        args.push_back("-ini");
        args.push_back(kv);
    }
    fs::remove(dir / "rtm_debug.log");
    const VEXEL_RUN r = run_vexel_in(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Internal Error"), std::string::npos) << r.err;
    RAM_RUN out;
    if (r.status != 0)
        return out;
    out.summary = parse_summary(r);
    if (prove) {
        if (out.summary.contains("proof")) {
            EXPECT_EQ(out.summary["proof"]["result"], "equivalent") << out.summary["proof"].dump(1);
        } else {
            ADD_FAILURE() << "no proof: " << r.out << r.err;
        }
    }
    out.log = vexel_test::read_file(dir / "rtm_debug.log");
    return out;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// With the single-clock RAM handling on, the dual-graph build meets the array between the RAM
// block's input register and its output register from both sides, pairs the node after the input
// register with the node before the output register, and the pair gets its latency constraint
// (weight 0 as made); the retime is proven. Without the handling the array is plain logic inside
// the block: no pair, no constraint, the same result (that retime is proven in tests/tools/synth_rtl).
TEST(RamRules, OneClockRamBlockWithItsOutputRegisterGetsItsLatencyConstraint)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const std::vector<std::string> dump = {"RTM_DUMP_TIMING_CONSTRAINTS=on"};
    const RAM_RUN plain = retime_ram_design(dir, "ramo", k_ram_oreg, dump, false);
    std::vector<std::string> on = dump;
    on.push_back("RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS=on");
    const RAM_RUN paired = retime_ram_design(dir, "ramo", k_ram_oreg, on);
    ASSERT_TRUE(plain.summary.is_object() && paired.summary.is_object());

    EXPECT_EQ(count_of(plain.log, "RAM LATENCY PAIR: "), 0);
    EXPECT_EQ(count_of(plain.log, "added ram latency constraint "), 0);
    EXPECT_EQ(count_of(paired.log, "RAM LATENCY PAIR: "), 1) << paired.log.substr(0, 2000);
    EXPECT_EQ(count_of(paired.log, "~vexel_ram~array\n"), 1); // the pair's bridge: the block's array
    const size_t at = paired.log.find("added ram latency constraint ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = paired.log.substr(at, paired.log.find('\n', at) - at);
    EXPECT_NE(line.find(" weight 0 (regs "), std::string::npos) << line;
    EXPECT_EQ(count_of(paired.log, "added ram latency constraint "), 1);
    // The pair is the one the constraint joins.
    const size_t pair_at = paired.log.find("RAM LATENCY PAIR: ");
    const std::string pair = paired.log.substr(pair_at + 18, paired.log.find(" via ", pair_at) - pair_at - 18);
    const std::string a = pair.substr(0, pair.find(',')), b = pair.substr(pair.find(", ") + 2);
    EXPECT_EQ(line.rfind("added ram latency constraint " + a + " -> " + b + " weight 0", 0), 0u) << line << " / " << pair;

    for (const char *key : {"status", "netlist_changed"})
        EXPECT_EQ(paired.summary.value(key, nlohmann::json()), plain.summary.value(key, nlohmann::json())) << key;
    EXPECT_EQ(paired.summary["clocks"][0]["fmax_after_mhz"], plain.summary["clocks"][0]["fmax_after_mhz"]);
    // Nothing moved, and the summary counts the design's registers alike before and after: the
    // block's own register stages in neither.
    EXPECT_EQ(plain.summary["netlist_changed"], false);
    for (const nlohmann::json &c : plain.summary["clocks"])
        EXPECT_EQ(c["registers_before"], c["registers_after"]) << c.dump();
}

// The dual-clock FIFO on a RAM block on two clocks under the block-connectivity constraints: the
// block's write register ("reg", on wclk) reaches its read register ("rreg", on rclk) through the
// array, so neither has an unconnected buried partner to tie or to pin as a dual-clock block; the
// block is held by its don't-touch marks as a RAM on two clocks, and the retime is proven.
TEST(RamRules, DualClockRamBlockUnderBlockConnectivityConstraints)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const RAM_RUN run = retime_ram_design(dir, "dcfifo", k_dcfifo,
                                          {"RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH=on",
                                           "RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH_VERBOSE=on",
                                           "RTM_DONT_TOUCH_VERBOSE=on"});
    ASSERT_TRUE(run.summary.is_object());
    EXPECT_NE(run.summary["status"], "failed") << run.summary.dump(1);
    EXPECT_EQ(count_of(run.log, "No matching unconnected pair found for node "), 2) << run.log.substr(0, 2000);
    for (const char *reg : {"~vexel_ram_dc~reg\n", "~vexel_ram_dc~rreg\n"}) {
        const size_t at = run.log.find(reg);
        ASSERT_NE(at, std::string::npos) << reg;
        const size_t line = run.log.rfind('\n', at) + 1;
        EXPECT_EQ(run.log.compare(line, 44, "No matching unconnected pair found for node "), 0) << reg;
    }
    for (const char *line : {"Found node pair ", "adding connectivity constraint between ", "Marking dual-clock block as DT",
                             "is not in dual graph", "neither pair "})
        EXPECT_EQ(count_of(run.log, line), 0) << line;
    EXPECT_NE(run.log.find("~vexel_ram_dc~reg) is buried... don't touch."), std::string::npos);
    EXPECT_NE(run.log.find("~vexel_ram_dc~rreg) is buried... don't touch."), std::string::npos);
}
