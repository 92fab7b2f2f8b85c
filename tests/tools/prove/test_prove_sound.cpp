// What the prover compares must be the designs as they run: each file's own top (never a model of
// the blocks' logic), every register on its own clock and edge, nets nothing drives as the importer
// reads them, outputs paired by name whatever order the files declare them in, the blocks' state
// paired by the blocks' names whatever order the files list them in, LUTs without a cover taken;
// a combinational loop is an error, and `retime --prove` never proves a file against itself.
// Small designs written here, each against a copy that differs (or one that must not). Skipped
// without Yosys or ABC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

struct TEXT_PROOF
{
    int status = -1;
    nlohmann::json proof; // the JSON's "proof", null when the run failed
    std::string err;
};

// `vexel prove` of two BLIF texts written into a fresh folder.
TEXT_PROOF prove_texts(const std::string &original, const std::string &revised, const std::vector<std::string> &extra = {})
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "original.blif") << original;
    std::ofstream(dir / "revised.blif") << revised;
    std::vector<std::string> args = {"prove", "original.blif", "revised.blif", "--json", "--quiet", "-o", "out",
                                     "--prove-timeout", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(dir, args);
    TEXT_PROOF p;
    p.status = run.status;
    p.err = run.err;
    if (run.status != 1 && run.status != 2) {
        try {
            p.proof = nlohmann::json::parse(run.out)["proof"];
        } catch (const std::exception &) {
            ADD_FAILURE() << "not JSON:\n" << run.out << run.err;
        }
    }
    return p;
}

std::string with_replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Two memories of one bit read asynchronously, each on a LUTRAM, declared as the project writes
// them (a .blackbox model after the design).
const char *const k_lutrams = R"(.model t
.inputs clk we wa d0 d1 ra
.outputs q0 q1
.subckt vexel_lutram_ar clk=clk we=we wraddr[0]=wa data[0]=d0 rdaddrb[0]=ra qb[0]=q0
.subckt vexel_lutram_ar clk=clk we=we wraddr[0]=wa data[0]=d1 rdaddrb[0]=ra qb[0]=q1
.end

.model vexel_lutram_ar
.inputs clk we wraddr[0] data[0] rdaddrb[0]
.outputs qb[0]
.blackbox
.end
)";

// Two registers in a row on clk (clk2 an input that clocks nothing here).
const char *const k_two_registers = R"(.model r
.inputs clk clk2 a
.outputs y
.latch a m re clk 0
.latch m y re clk 0
.end
)";

} // namespace

// A design with blocks, proven without --top: the file's own model is compared (the blocks' logic
// models are read beside it, and one of them is not the design), so a copy with a memory's data
// input changed is not equivalent; the same copy is equivalent to itself.
TEST(ProveSound, TopIsTheDesignsOwnBesideBlockModels)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const std::string changed = with_replaced(k_lutrams, "data[0]=d1 rdaddrb[0]=ra qb[0]=q1", "data[0]=d0 rdaddrb[0]=ra qb[0]=q1");
    TEXT_PROOF p = prove_texts(k_lutrams, changed);
    EXPECT_EQ(p.status, 3) << p.proof << p.err;
    EXPECT_EQ(p.proof.value("output", ""), "q1") << p.proof;
    p = prove_texts(changed, changed);
    EXPECT_EQ(p.status, 0) << p.proof << p.err;
    // --top names a model that is not there: an error, not a proof of something else.
    p = prove_texts(k_lutrams, k_lutrams, {"--top", "vexel_mult_reg"});
    EXPECT_EQ(p.status, 1) << p.proof;
    EXPECT_NE(p.err.find("no model 'vexel_mult_reg'"), std::string::npos) << p.err;
}

// The blocks' state pairs up by the blocks' names: the same netlist with its two LUTRAMs listed
// the other way round is proven for every power-up state with the memories' words free (alike on
// both sides), not only from power-up 0.
TEST(ProveSound, BlocksPairedByNameNotByOrder)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const std::string a = ".subckt vexel_lutram_ar clk=clk we=we wraddr[0]=wa data[0]=d0 rdaddrb[0]=ra qb[0]=q0\n";
    const std::string b = ".subckt vexel_lutram_ar clk=clk we=we wraddr[0]=wa data[0]=d1 rdaddrb[0]=ra qb[0]=q1\n";
    const std::string swapped = with_replaced(k_lutrams, a + b, b + a);
    const TEXT_PROOF p = prove_texts(k_lutrams, swapped);
    EXPECT_EQ(p.status, 0) << p.proof << p.err;
    EXPECT_EQ(p.proof.value("method", ""), "open power-up free") << p.proof;
    // A block named by the file (.cname) pairs by that name.
    const TEXT_PROOF named = prove_texts(with_replaced(k_lutrams, a, a + ".cname mem0\n"),
                              with_replaced(swapped, a, a + ".cname mem0\n"));
    EXPECT_EQ(named.status, 0) << named.proof << named.err;
    EXPECT_EQ(named.proof.value("method", ""), "open power-up free") << named.proof;
}

// Registers keep their clock and edge: one moved to the falling edge, or onto another clock, is
// a difference (the clocks are inputs of their own in every step of the comparison); the design
// with its registers on two clocks is equivalent to itself, and the line says the clocks were
// apart; a counterexample's steps list the clocks.
TEST(ProveSound, RegistersKeepTheirClockAndEdge)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const std::string two_clocks = with_replaced(k_two_registers, ".latch m y re clk 0", ".latch m y re clk2 0");
    struct CASE
    {
        const char *what;
        std::string original, revised;
        int status;
    } cases[] = {
        {"a register on the falling edge", k_two_registers,
         with_replaced(k_two_registers, ".latch m y re clk 0", ".latch m y fe clk 0"), 3},
        {"a register onto the other clock", two_clocks, k_two_registers, 3},
        {"both on the falling edge", k_two_registers,
         with_replaced(with_replaced(k_two_registers, "re clk 0\n.latch", "fe clk 0\n.latch"), "re clk 0\n.end", "fe clk 0\n.end"), 3},
        {"two clocks against the same renamed", two_clocks,
         with_replaced(with_replaced(two_clocks, "a m re", "a n re"), "latch m y", "latch n y"), 0},
    };
    for (const CASE &c : cases) {
        const TEXT_PROOF p = prove_texts(c.original, c.revised);
        EXPECT_EQ(p.status, c.status) << c.what << "\n" << p.proof << p.err;
        if (c.status == 3) {
            EXPECT_EQ(p.proof.value("clocks_apart", false), true) << c.what << p.proof;
            EXPECT_NE(p.proof.value("text", "").find(" differs at step "), std::string::npos) << c.what << p.proof;
        } else {
            EXPECT_NE(p.proof.value("text", "").find("equivalent, clocks apart: clk, clk2 ("), std::string::npos)
                << c.what << p.proof;
        }
    }
    // Reset cycles count every clock's cycles, not the comparison's steps: a register that powers
    // up at the other value differs until its clock has run a cycle.
    const std::string powered = ".model s\n.inputs clk clk2 a\n.outputs y z\n.latch a y re clk 0\n"
                                ".latch a z re clk2 0\n.end\n";
    const std::string other = with_replaced(powered, "re clk 0", "re clk 1");
    TEXT_PROOF p = prove_texts(powered, other);
    EXPECT_EQ(p.status, 3) << p.proof << p.err;
    EXPECT_EQ(p.proof.value("output", ""), "y") << p.proof;
    p = prove_texts(powered, other, {"--reset-cycles", "1"});
    EXPECT_EQ(p.status, 0) << p.proof << p.err;
}

// Nets as the importer reads them and BLIF as ABC takes it: an undriven `$true` is 1 (a LUT that
// ANDs with it is a buffer); a LUT with inputs and no cover is 0; a combinational loop is an error
// line, not a proof that runs into its time limit.
TEST(ProveSound, UndrivenNetsEmptyCoversAndLoops)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const std::string buffer = ".model b\n.inputs a c\n.outputs y z\n.names a y\n1 1\n.names a c z\n11 1\n.end\n";
    TEXT_PROOF p = prove_texts(buffer, with_replaced(buffer, ".names a y\n1 1", ".names a $true y\n11 1"));
    EXPECT_EQ(p.status, 0) << p.proof << p.err;
    p = prove_texts(buffer, with_replaced(buffer, ".names a c z\n11 1\n", ".names a c z\n"));
    EXPECT_EQ(p.status, 3) << p.proof << p.err;
    EXPECT_EQ(p.proof.value("output", ""), "z") << p.proof;

    const std::string held = ".model l\n.inputs clk a\n.outputs y\n.latch n q re clk 2\n.names a q n\n10 1\n01 1\n"
                             ".names q y\n1 1\n.end\n";
    p = prove_texts(held, with_replaced(held, ".names q y\n1 1", ".names q w y\n10 1\n.names y w\n0 1"), {"--reset-cycles", "1"});
    EXPECT_EQ(p.status, 1) << p.proof << p.err;
    EXPECT_NE(p.err.find("revised.blif: a combinational loop through "), std::string::npos) << p.err;
}

// Outputs declared in another order are paired by name, and the counterexample names the output
// that differs, also in a design without registers.
TEST(ProveSound, OutputsPairedByName)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const std::string original =
        ".model o\n.inputs clk a b\n.outputs y z\n.latch a y re clk 0\n.latch nb z re clk 0\n.names b nb\n1 1\n.end\n";
    TEXT_PROOF p = prove_texts(original, with_replaced(original, ".outputs y z", ".outputs z y"));
    EXPECT_EQ(p.status, 0) << p.proof << p.err;
    p = prove_texts(original, with_replaced(with_replaced(original, ".outputs y z", ".outputs z y"), ".names b nb\n1 1",
                                            ".names b nb\n0 1"));
    EXPECT_EQ(p.status, 3) << p.proof << p.err;
    EXPECT_EQ(p.proof.value("output", ""), "z") << p.proof;
    EXPECT_EQ(p.proof.value("cycle", -1), 1) << p.proof;
    // Without registers (ABC's SAT run in place of its sequential proof): the same.
    const std::string wires = ".model w\n.inputs a b\n.outputs y z\n.names a y\n1 1\n.names b z\n1 1\n.end\n";
    p = prove_texts(wires, with_replaced(with_replaced(wires, ".outputs y z", ".outputs z y"), ".names b z\n1 1",
                                         ".names b z\n0 1"));
    EXPECT_EQ(p.status, 3) << p.proof << p.err;
    EXPECT_EQ(p.proof.value("output", ""), "z") << p.proof;
}

// `retime --prove` never proves the written design against itself: a --write-blif that would
// replace the file the proof reads as the original (the design, or the netlist synthesis writes
// into the output folder) is refused before anything is written.
TEST(ProveSound, RetimeRefusesToProveAFileAgainstItself)
{
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "p.v") << "module p(input clk, input [3:0] a, input [3:0] b, output reg [7:0] q);\n"
                                  "  reg [3:0] ra, rb;\n  always @(posedge clk) begin ra <= a; rb <= b; q <= ra * rb; end\n"
                                  "endmodule\n";
    std::ofstream(dir / "p.sdc") << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
    vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
        dir, {"retime", "p.v", "--top", "p", "--family", "nd", "-o", ".", "--write-blif", "p.blif", "--prove", "--quiet"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("--write-blif p.blif would replace "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "p.blif"));
    // Written beside it, the same run proves it.
    run = vexel_test::run_vexel_in(
        dir, {"retime", "p.v", "--top", "p", "--family", "nd", "-o", ".", "--write-blif", "p.retimed.blif", "--prove",
              "--quiet"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("proof: equivalent"), std::string::npos) << run.out;
}
