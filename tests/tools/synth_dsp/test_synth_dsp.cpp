// Multipliers on the device's DSP blocks with their register stages, from Verilog written here
// through `vexel retime FILES.v --top TOP`: the operands' registers land in a block's input
// register, the registers behind its product in its pipeline and output registers; the block
// times its stages (the multiplier cut by its pipeline register), the written design keeps the
// block with its stages as a black box and `--prove` proves it through the block's logic model
// (designs/yosys/block_logic.v). The engine's DSP rules on such a fitted block: the retime-DSPs
// setting (default off) and the retiming-aware prediction's DSP compressor. Skipped without Yosys
// or ABC.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

#define VEXEL_REQUIRE_YOSYS_AND_ABC()                                                                          \
    do {                                                                                                       \
        if (!fs::exists("/usr/bin/yosys"))                                                                     \
            GTEST_SKIP() << "yosys not installed";                                                             \
        VEXEL_REQUIRE_ABC();                                                                                   \
    } while (0)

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

} // namespace

// A multiply-accumulate on one DSP block with its three stages: fitted on ND, retimed, written
// with the block as a black box that keeps its stages, and proven by `--prove` against the
// netlist synthesis made (the block given its logic model).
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
    // The block stays a black box with its stages; the registers it took are gone from the LABs.
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    EXPECT_NE(written.find(".subckt vexel_mult_reg"), std::string::npos);
    EXPECT_NE(written.find(".param pipeline_reg \"1\""), std::string::npos);
    EXPECT_NE(written.find(".param output_reg \"1\""), std::string::npos);
}
