// Carry chains end to end: Verilog with adders, counters and a comparison, synthesised by Yosys
// with the shipped map of arithmetic onto adder cells (designs/yosys/), fits with its adders on
// the LABs' carry chains (no DSP block), chains longer than a LAB running on into the LAB below;
// it times faster than the same design with its adders as LUT ripple; and the retimed design,
// written back with its adder cells, is proven by ABC against the synthesised one (each adder
// given as its logic). Skipped without Yosys or ABC.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/adder_logic.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

const char *yosys_program() { return "/usr/bin/yosys"; }

// Synthesises designs/verilog/<top>.v into dir/<name>.blif: with the adder map (adders as adder
// cells) or without (adders as LUTs), its parameter W set to width when given. A 1 ns clock on
// clk beside it.
fs::path synthesise(const fs::path &dir, const std::string &top, const std::string &name, bool adders, int width = 0)
{
    const fs::path src = vexel_test::source_dir();
    const fs::path blif = dir / (name + ".blif");
    {
        std::ofstream ys(dir / (name + ".ys"));
        if (adders)
            ys << "read_verilog -lib " << (src / "designs/yosys/adder_cells.v").string() << "\n";
        ys << "read_verilog " << (src / "designs/verilog" / (top + ".v")).string() << "\n";
        if (width > 0)
            ys << "chparam -set W " << width << " " << top << "\n";
        if (adders)
            ys << "synth -flatten -top " << top << " -run :fine\ntechmap -map "
               << (src / "designs/yosys/adder_map.v").string() << "\nsynth -flatten -top " << top << " -run fine:\n";
        else
            ys << "synth -flatten -top " << top << "\n";
        ys << "abc -lut 6\nopt_clean\ndffunmap\nwrite_blif " << blif.string() << "\n";
    }
    const std::string out =
        vexel_test::run_command(std::string(yosys_program()) + " -q -s '" + (dir / (name + ".ys")).string() + "' 2>&1");
    if (!fs::exists(blif)) {
        ADD_FAILURE() << "yosys wrote no design:\n" << out;
        return {};
    }
    std::ofstream(dir / (name + ".sdc")) << "create_clock -name CLK -period 1.000 [get_ports {clk}]\n";
    return blif;
}

fs::path synthesise_demo(const fs::path &dir, const std::string &name, bool adders)
{
    return synthesise(dir, "carry_demo", name, adders);
}

using vexel_test::adders_as_logic;

// ABC proves a written design from reset against the golden one (its adders already given as
// logic), the written design's adders given as logic in `revised`.
void expect_proven(const fs::path &golden, const fs::path &written, const fs::path &revised)
{
    const std::string proof = vexel_test::abc_prove_sequential(golden, adders_as_logic(written, revised));
    EXPECT_TRUE(vexel_test::abc_says_equivalent(proof)) << written << "\n" << proof;
}

// The registers of a written design that sit on a carry link: latches whose output is the carry
// in of an adder cell.
int registers_on_carries(const fs::path &blif)
{
    std::ifstream f(blif);
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = std::regex_replace(text.str(), std::regex("\\\\\n"), " ");
    std::set<std::string> latch_outputs, carry_ins;
    std::istringstream lines(s);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == ".latch")
            latch_outputs.insert(b);
        else if (kind == ".subckt" && a == "adder")
            for (std::string w = b; !w.empty(); w.clear(), words >> w)
                if (w.rfind("cin=", 0) == 0)
                    carry_ins.insert(w.substr(4));
    }
    int n = 0;
    for (const std::string &c : carry_ins)
        n += latch_outputs.count(c) ? 1 : 0;
    return n;
}

// A w-bit adder as the VTR flow writes it (registered inputs, registered sums, the last carry out
// into a register of its own, "qc"), dir/add.blif, with a 1 ns clock and I/O delays beside it.
// With more stages every input, sum and the last carry out passes that many registers in a row.
fs::path vtr_adder(const fs::path &dir, int w = 24, int stages = 1)
{
    std::ostringstream b;
    // Registers in a row from a signal to another, "<to>_<k>" between them.
    auto registers = [&](const std::string &from, const std::string &to) {
        std::string in = from;
        for (int k = 1; k < stages; ++k) {
            const std::string out = to + "_" + std::to_string(k);
            b << ".latch " << in << " " << out << " re clk 0\n";
            in = out;
        }
        b << ".latch " << in << " " << to << " re clk 0\n";
    };
    b << ".model top\n.inputs clk";
    for (const char *p : {"a", "b"})
        for (int i = 0; i < w; ++i)
            b << " " << p << i;
    b << "\n.outputs qc";
    for (int i = 0; i < w; ++i)
        b << " q" << i;
    b << "\n.names zero\n";
    for (int i = 0; i < w; ++i) {
        registers("a" + std::to_string(i), "ra" + std::to_string(i));
        registers("b" + std::to_string(i), "rb" + std::to_string(i));
    }
    for (int i = 0; i < w; ++i) {
        b << ".subckt adder a=ra" << i << " b=rb" << i << " cin=" << (i ? "c" + std::to_string(i) : std::string("zero"))
          << " cout=c" << i + 1 << " sumout=s" << i << "\n";
        registers("s" + std::to_string(i), "q" + std::to_string(i));
    }
    registers("c" + std::to_string(w), "qc");
    b << ".end\n.model adder\n.inputs a b cin\n.outputs cout sumout\n.blackbox\n.end\n";
    const fs::path blif = dir / "add.blif";
    std::ofstream(blif) << b.str();
    std::ofstream(dir / "add.sdc") << "create_clock -name CLK -period 1.000 [get_ports {clk}]\n"
                                      "set_input_delay -clock CLK 0.2 [all_inputs]\n"
                                      "set_output_delay -clock CLK 0.2 [all_outputs]\n";
    return blif;
}

// A row of the slot timing dump (rtm_dump_hipi_reg_timing_data) at the slow corner: the slot's
// location, its figures (setup rise/fall, hold rise/fall, clock-to-output minimum and maximum
// rise/fall) and the pin the figures are from, with that pin's location.
struct SLOT_ROW
{
    std::string loc;
    std::vector<int> figures;
    std::string prev, prev_loc;
};

// The rows of the LABs' carry slots (kind CARRY) in the dump written in dir.
std::vector<SLOT_ROW> carry_slot_rows(const fs::path &dir)
{
    std::ifstream f(dir / "hipi_reg_delays.vxsynth_6_slow_900mv_100c");
    EXPECT_TRUE(f.good()) << dir;
    std::vector<SLOT_ROW> out;
    for (std::string line; std::getline(f, line);) {
        std::istringstream row(line);
        std::string kind;
        SLOT_ROW r;
        r.figures.resize(8);
        row >> kind >> r.loc;
        for (int &v : r.figures)
            row >> v;
        row >> r.prev >> r.prev_loc;
        if (row && kind == "CARRY")
            out.push_back(r);
    }
    return out;
}

double fmax_of(const vexel_test::VEXEL_RUN &run)
{
    const nlohmann::json summary = vexel_test::parse_summary(run);
    return summary["clocks"].at(0)["fmax_mhz"].get<double>();
}

#define VEXEL_REQUIRE_YOSYS()                                                                                  \
    do {                                                                                                       \
        if (!fs::exists(yosys_program()))                                                                      \
            GTEST_SKIP() << "yosys not installed";                                                             \
    } while (0)

} // namespace

TEST(CarryChains, AddersFitOnChainsTimeFasterThanRippleAndRetimeProven)
{
    VEXEL_REQUIRE_YOSYS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = synthesise_demo(dir, "carry", true), ripple = synthesise_demo(dir, "ripple", false);
    ASSERT_FALSE(blif.empty());
    ASSERT_FALSE(ripple.empty());

    // Fit: every adder bit on a chain, none on a DSP block; the 30-bit counters' chains cross
    // into the LAB below.
    const vexel_test::VEXEL_RUN fit = vexel_test::run_vexel_in(dir, {"fit", blif.string(), "--json", "--quiet"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    const nlohmann::json f = vexel_test::parse_summary(fit);
    EXPECT_EQ(f["utilisation"]["dsps"].get<int>(), 0) << fit.out;
    EXPECT_GT(f["carry_chains"]["chains"].get<int>(), 4) << fit.out;
    EXPECT_GT(f["carry_chains"]["longest"].get<int>(), 20) << fit.out;
    EXPECT_GT(f["carry_chains"]["labs"].get<int>(), f["carry_chains"]["chains"].get<int>()) << fit.out;
    // The text says what each count is; `vexel info` counts the adder bits apart from the LUTs.
    const vexel_test::VEXEL_RUN fit_text = vexel_test::run_vexel_in(dir, {"fit", blif.string(), "--quiet"});
    ASSERT_EQ(fit_text.status, 0) << fit_text.err;
    const std::string line = "  carry chains: " + f["carry_chains"]["chains"].dump() + " (" +
                             f["carry_chains"]["cells"].dump() + " adder bits in all, the longest chain " +
                             f["carry_chains"]["longest"].dump() + " bits), on " + f["carry_chains"]["labs"].dump() +
                             " LABs\n";
    EXPECT_NE(fit_text.out.find(line), std::string::npos) << line << fit_text.out;
    const vexel_test::VEXEL_RUN info = vexel_test::run_vexel_in(dir, {"info", blif.string(), "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(vexel_test::parse_summary(info)["atoms_by_kind"]["adder"], f["carry_chains"]["cells"]) << info.out;

    // Timing: the chains' dedicated links beat the same adders as LUT ripple.
    const vexel_test::VEXEL_RUN sta = vexel_test::run_vexel_in(dir, {"sta", blif.string(), "--json", "--quiet"});
    const vexel_test::VEXEL_RUN sta_ripple = vexel_test::run_vexel_in(dir, {"sta", ripple.string(), "--json", "--quiet"});
    ASSERT_EQ(sta.status, 0) << sta.err;
    ASSERT_EQ(sta_ripple.status, 0) << sta_ripple.err;
    EXPECT_GT(fmax_of(sta), 1.3 * fmax_of(sta_ripple)) << sta.out << sta_ripple.out;

    // Retime on ND keeping the power-up values; the written design keeps its adder cells.
    std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const fs::path out = dir / "retimed.blif";
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
        dir, {"retime", blif.string(), "--family", "nd", "--settings", (dir / "care.tcl").string(), "--json", "--quiet",
              "--write-blif", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json summary = vexel_test::parse_summary(run);
    const nlohmann::json &clock = summary["clocks"].at(0);
    EXPECT_GE(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << run.out;
    const std::string written = vexel_test::read_file(out);
    EXPECT_NE(written.find(".subckt adder "), std::string::npos);
    EXPECT_NE(written.find(".model adder\n.inputs a b cin\n.outputs cout sumout\n.blackbox\n.end"), std::string::npos);
    expect_proven(adders_as_logic(blif, dir / "golden.blif"), out, dir / "revised.blif");
}

// A pipelined 64-bit adder (designs/verilog/carry_pipe.v) whose carry path is critical, retimed on
// ND keeping every register's power-up value (`vexel retime --family nd` with
// ALLOW_POWER_UP_DONT_CARE OFF). The chain crosses three LAB boundaries; the retimer puts a
// register in the carry slot of a LAB the chain leaves (the `~COUT` anchor of the routing-element
// expansion), the resolution writes it back as a register between that bit's carry out and the
// next bit's carry in, with the power-up value the adder's carry logic gives it, and ABC proves
// the written design from reset against the synthesised one. With pti_disable_hipi_carry the carry
// slots are gone: no register on a carry and a lower Fmax.
TEST(CarryChains, RegisterInTheCarrySlotBetweenLabsWrittenBackAndProven)
{
    VEXEL_REQUIRE_YOSYS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = synthesise(dir, "carry_pipe", "carry_pipe", true);
    ASSERT_FALSE(blif.empty());
    std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    auto retime = [&](const std::string &written, std::vector<std::string> extra) {
        std::vector<std::string> args = {"retime",  blif.string(), "--family", "nd", "--settings", (dir / "care.tcl").string(),
                                         "--json",  "--quiet",     "--write-blif", (dir / written).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return vexel_test::run_vexel_in(dir, args);
    };

    const vexel_test::VEXEL_RUN run = retime("retimed.blif", {});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json summary = vexel_test::parse_summary(run);
    const nlohmann::json &clock = summary["clocks"].at(0);
    EXPECT_GT(clock["fmax_after_mhz"].get<double>(), 1.3 * clock["fmax_before_mhz"].get<double>()) << run.out;
    EXPECT_GE(registers_on_carries(dir / "retimed.blif"), 1);
    // The stage report's critical chain runs through the register in the carry slot (a slot
    // position N100): it is located as a routing-register location (its input and output pins,
    // ports 20 and 10), and the chain goes on from its carry output to the next bit's carry in
    // through that carry in's carry-skip node.
    {
        std::ifstream f(dir / "vexel_out" / "carry_pipe.fit.json");
        ASSERT_TRUE(f.good());
        const nlohmann::json report = nlohmann::json::parse(f);
        std::string locate;
        std::function<void(const nlohmann::json &)> walk = [&](const nlohmann::json &o) {
            if (o.is_object() && o.contains("locate"))
                locate += o["locate"].get<std::string>();
            if (o.is_structured())
                for (const nlohmann::json &v : o)
                    walk(v);
        };
        walk(report);
        const std::string slot_reg = "-tooltip \"[^\"]*_N100_dff\"";
        EXPECT_TRUE(std::regex_search(locate, std::regex("-atom_type 3 -in 20 -reg [0-9]+ " + slot_reg)));
        EXPECT_TRUE(std::regex_search(locate, std::regex("-atom_type 3 -out 10 -reg [0-9]+ " + slot_reg)));
        EXPECT_TRUE(std::regex_search(
            locate, std::regex("-atom_type 3 -out 0 -reg [0-9]+ " + slot_reg +
                               "\\} \\{node -name \"[^\"]*~cin_CARRYSKIP\" -atom_type 7")));
    }
    expect_proven(adders_as_logic(blif, dir / "golden.blif"), dir / "retimed.blif", dir / "revised.blif");

    // Read back: the register between carry out and carry in fits in that carry slot (the chain
    // placed so that the slot is where it leaves a LAB), times as the slot's register, retimes
    // again and is proven against the synthesised design.
    std::ofstream(dir / "retimed.sdc") << "create_clock -name CLK -period 1.000 [get_ports {clk}]\n";
    const vexel_test::VEXEL_RUN fit =
        vexel_test::run_vexel_in(dir, {"fit", (dir / "retimed.blif").string(), "--family", "nd", "--json", "--quiet"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    const nlohmann::json f = vexel_test::parse_summary(fit);
    EXPECT_EQ(f["utilisation"]["dsps"].get<int>(), 0) << fit.out;
    EXPECT_EQ(f["carry_chains"]["chains"].get<int>(), 1) << fit.out;
    // The read-back register is the carry slot's register: the slot timing dump lists it (kind
    // CARRY) with the carry slot's own figures at the slow corner (clock-to-output 105/110 ps
    // maximum, 89/94 minimum; setup 55/58 and hold 20 on its data input from the slot's flip-flop
    // pin D), beside the arcs from its adder bit's inputs.
    std::ofstream(dir / "dump.tcl") << "package require ::velmora::rtm_internal\n"
                                       "vexel_compile retimed.blif -sdc retimed.sdc -family nd -o dump_out\n"
                                       "rtm_dump_hipi_reg_timing_data\nvexel_close\n";
    const vexel_test::VEXEL_RUN dump = vexel_test::run_vexel_in(dir, {"tcl", "dump.tcl"});
    ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
    {
        const std::vector<SLOT_ROW> rows = carry_slot_rows(dir);
        int pin_rows = 0;
        for (const SLOT_ROW &r : rows) {
            EXPECT_EQ(std::vector<int>(r.figures.begin() + 4, r.figures.end()), std::vector<int>({89, 94, 105, 110}))
                << r.loc << " " << r.prev;
            if (r.prev == "D") {
                ++pin_rows;
                EXPECT_EQ(std::vector<int>(r.figures.begin(), r.figures.begin() + 4), std::vector<int>({55, 58, 20, 20}))
                    << r.loc;
            }
        }
        EXPECT_GE(rows.size(), 1u);
        EXPECT_GE(pin_rows, 1);
    }
    const vexel_test::VEXEL_RUN again = vexel_test::run_vexel_in(
        dir, {"retime", (dir / "retimed.blif").string(), "--family", "nd", "--settings", (dir / "care.tcl").string(),
              "--json", "--quiet", "--write-blif", (dir / "again.blif").string()});
    ASSERT_EQ(again.status, 0) << again.err;
    const nlohmann::json a = vexel_test::parse_summary(again);
    EXPECT_GE(a["clocks"].at(0)["fmax_after_mhz"].get<double>(), a["clocks"].at(0)["fmax_before_mhz"].get<double>());
    EXPECT_GE(registers_on_carries(dir / "again.blif"), 1);
    expect_proven(dir / "golden.blif", dir / "again.blif", dir / "revised_again.blif");
    // ... and with depopulation, the register in the carry slot among the fitted ones.
    const vexel_test::VEXEL_RUN depop = vexel_test::run_vexel_in(
        dir, {"retime", (dir / "retimed.blif").string(), "--depop", "--family", "nd", "--settings",
              (dir / "care.tcl").string(), "--json", "--quiet", "--write-blif", (dir / "depop.blif").string()});
    ASSERT_EQ(depop.status, 0) << depop.err;
    EXPECT_EQ(vexel_test::parse_summary(depop)["depopulation"]["illegal_assignments"].get<int>(), 0) << depop.out;
    expect_proven(dir / "golden.blif", dir / "depop.blif", dir / "revised_depop.blif");

    const vexel_test::VEXEL_RUN off = retime("no_carry_slot.blif", {"-ini", "pti_disable_hipi_carry=on"});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(registers_on_carries(dir / "no_carry_slot.blif"), 0);
    EXPECT_LT(fmax_of(off) * 1.1, fmax_of(run)) << off.out << run.out;
}

// A 24-bit adder as the VTR flow writes it (registered inputs, registered sums, the last carry
// out into a register of its own), fitted with depopulation on ND: the register the last carry
// out feeds is repopulated into its LAB's carry slot, which the timing netlist gives the slot's
// own link and register timing, so the retime runs through (no internal error of the
// routing-element expansion) and its written design is proven by ABC.
TEST(CarryChains, RegisterOfTheLastCarryOutRepopulatedIntoTheCarrySlot)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = vtr_adder(dir);
    const fs::path out = dir / "retimed.blif";
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
        dir, {"retime", blif.string(), "--depop", "--family", "nd", "--json", "--quiet", "--write-blif", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json summary = vexel_test::parse_summary(run);
    EXPECT_GT(summary["depopulation"]["routing_registers"].get<int>(), 0) << run.out;
    // The register repopulated into the carry slot counts as placed, legally.
    EXPECT_EQ(summary["depopulation"]["illegal_assignments"].get<int>(), 0) << run.out;
    const nlohmann::json &clock = summary["clocks"].at(0);
    EXPECT_GE(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << run.out;
    expect_proven(adders_as_logic(blif, dir / "golden.blif"), out, dir / "revised.blif");
}

// The same adder retimed with depopulation under the constrained repopulation
// (RTM_USE_CONSTRAINED_REPOP): the carry-chain stage has put the last carry out's register in its
// LAB's carry slot before the solve, which places the other routing registers around it (the run
// goes through instead of stopping on a netlist of placed and unplaced routing registers). With
// that register assigned "CARRY_CHAIN_AUTO" it stays a routing register in the carry slot; an
// assignment naming no slot gets the register's message and returns it to a logic block. Each
// written design is proven by ABC.
TEST(CarryChains, ConstrainedRepopulationKeepsTheCarrySlotRegister)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = vtr_adder(dir);
    const fs::path golden = adders_as_logic(blif, dir / "golden.blif");
    struct CASE {
        const char *name;
        const char *location; // the ROUTING_REGISTER_LOCATION of qc, if any
        int returned;         // registers returned to logic blocks
    };
    const CASE cases[] = {{"solve", nullptr, 0}, {"carry_chain_auto", "CARRY_CHAIN_AUTO", 0}, {"no_slot", "NO_SUCH_SLOT", 1}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path settings = dir / (std::string(c.name) + ".tcl"), out = dir / (std::string(c.name) + ".blif");
        std::ofstream(settings) << (c.location ? std::string("set_instance_assignment -name ROUTING_REGISTER_LOCATION -to qc ") +
                                                     c.location + "\n"
                                               : std::string());
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
            dir, {"retime", blif.string(), "--depop", "--family", "nd", "--settings", settings.string(), "-ini",
                  "RTM_USE_CONSTRAINED_REPOP=on", "--json", "--quiet", "--write-blif", out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json d = vexel_test::parse_summary(run)["depopulation"];
        EXPECT_EQ(d["returned_to_logic_blocks"].get<int>(), c.returned) << run.out;
        EXPECT_EQ(d["illegal_assignments"].get<int>(), 0) << run.out;
        EXPECT_EQ(run.err.find("Error (18752)") != std::string::npos, c.returned > 0) << run.err;
        expect_proven(golden, out, dir / ("revised_" + out.filename().string()));
    }
}

// The carry-chain stage of the fit with depopulation, under the constrained repopulation
// (`vexel_compile -depop` with RTM_USE_CONSTRAINED_REPOP): the stage puts the register of the last
// carry out in the carry slot of that bit's LAB before the solve, which the solve then passes over;
// the solve itself would put it on a routing element of the carry out's route. The slot timing
// dump lists the register as the carry slot's (kind CARRY, fed from the bit's carry out over CIN),
// and the stage's debug log counts it.
TEST(CarryChains, CarryChainStagePutsTheLastCarryOutsRegisterInItsCarrySlot)
{
    const fs::path dir = vexel_test::scratch_dir();
    vtr_adder(dir);
    std::ofstream(dir / "dump.tcl") << "package require ::velmora::rtm_internal\n"
                                       "vexel_compile add.blif -sdc add.sdc -family nd -depop -o out\n"
                                       "rtm_dump_hipi_reg_timing_data\nvexel_close\n";
    const vexel_test::VEXEL_RUN run =
        vexel_test::run_vexel_in(dir, {"tcl", "dump.tcl", "-ini", "RTM_USE_CONSTRAINED_REPOP=on", "-ini",
                                       "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<SLOT_ROW> rows = carry_slot_rows(dir);
    const auto from_cin = std::find_if(rows.begin(), rows.end(), [](const SLOT_ROW &r) { return r.prev == "CIN"; });
    ASSERT_TRUE(from_cin != rows.end()) << "no carry slot register fed from a carry out";
    // The slot and the adder bit feeding it are in one LAB.
    const std::regex lab("_(X[0-9]+_Y[0-9]+)_");
    std::smatch slot_lab, bit_lab;
    ASSERT_TRUE(std::regex_search(from_cin->loc, slot_lab, lab)) << from_cin->loc;
    ASSERT_TRUE(std::regex_search(from_cin->prev_loc, bit_lab, lab)) << from_cin->prev_loc;
    EXPECT_EQ(slot_lab[1], bit_lab[1]);
    const std::string log = vexel_test::read_file(dir / "depop_debug.log");
    EXPECT_NE(log.find("Repopulation: There were a total of 1 repopulated carry chain"), std::string::npos);
}

// carry_pipe.v 160 bits wide on ND: its chain of eight LABs crosses from one clock sector into the
// next, and the carry slot where it does is one the retimer wants. pti_disable_cross_sector_hipi_carry
// (on by default) keeps that slot from the retimer; with it off the retime puts a register there
// too, reaches a higher Fmax, and its written design is proven by ABC.
TEST(CarryChains, CrossSectorCarrySlotOnlyWhenAllowed)
{
    VEXEL_REQUIRE_YOSYS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = synthesise(dir, "carry_pipe", "wide", true, 160);
    ASSERT_FALSE(blif.empty());
    std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    auto retime = [&](const std::string &written, const std::string &key) {
        return vexel_test::run_vexel_in(dir, {"retime", blif.string(), "--family", "nd", "--settings",
                                              (dir / "care.tcl").string(), "-ini", "pti_disable_cross_sector_hipi_carry=" + key,
                                              "--json", "--quiet", "--write-blif", (dir / written).string()});
    };
    const vexel_test::VEXEL_RUN kept = retime("kept.blif", "on"), allowed = retime("allowed.blif", "off");
    ASSERT_EQ(kept.status, 0) << kept.err;
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_GT(registers_on_carries(dir / "allowed.blif"), registers_on_carries(dir / "kept.blif"));
    EXPECT_GT(fmax_of(allowed), 1.1 * fmax_of(kept)) << allowed.out << kept.out;
    expect_proven(adders_as_logic(blif, dir / "golden.blif"), dir / "allowed.blif", dir / "revised.blif");
}

// The early retimer's registers on carry ins, on carry_pipe.v: before placement with
// RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN (the carry ins every twenty bits of a chain hold
// a register), after placement with RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLACE (a carry in
// whose carry out comes from the LAB above); without the key no register lands on a carry. The
// fit places each in the carry slot of the LAB its chain leaves there, and the written design is
// proven by ABC; a retime after the early retimer runs through and is proven too.
TEST(CarryChains, EarlyRetimedCarryRegistersFitInTheCarrySlots)
{
    VEXEL_REQUIRE_YOSYS();
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = synthesise(dir, "carry_pipe", "carry_pipe", true);
    ASSERT_FALSE(blif.empty());
    std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const fs::path golden = adders_as_logic(blif, dir / "golden.blif");
    auto run = [&](const std::string &command, const std::string &name, const std::vector<std::string> &ini) {
        std::vector<std::string> args = {command, blif.string(), "--family", "nd", "--settings", (dir / "care.tcl").string(),
                                         "--early-retime", "--json", "--quiet", "--write-blif", (dir / name).string()};
        for (const std::string &kv : ini) {
            args.push_back("-ini");
            args.push_back(kv);
        }
        return vexel_test::run_vexel_in(dir, args);
    };
    const std::string plan = "RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN=on",
                      post = "RTM_EARLY_RETIMING_POST_PLACEMENT=on",
                      place = "RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLACE=on";
    struct CASE {
        const char *name;
        std::vector<std::string> ini;
        bool on_carries;
    };
    const CASE cases[] = {{"before_placement", {}, false},
                          {"before_placement_carry", {plan}, true},
                          {"after_placement", {post}, false},
                          {"after_placement_carry", {post, place}, true}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = std::string(c.name) + ".blif";
        const vexel_test::VEXEL_RUN fit = run("fit", out, c.ini);
        ASSERT_EQ(fit.status, 0) << fit.err;
        EXPECT_TRUE(vexel_test::parse_summary(fit)["early_retime"]["retimed"].get<bool>()) << fit.out;
        if (!c.on_carries) {
            EXPECT_EQ(registers_on_carries(dir / out), 0);
            continue;
        }
        EXPECT_GE(registers_on_carries(dir / out), 1);
        expect_proven(golden, dir / out, dir / ("revised_" + out));
    }

    const vexel_test::VEXEL_RUN retime = run("retime", "retimed.blif", {plan});
    ASSERT_EQ(retime.status, 0) << retime.err;
    EXPECT_GE(registers_on_carries(dir / "retimed.blif"), 1);
    expect_proven(golden, dir / "retimed.blif", dir / "revised_retimed.blif");
}

// The early retimer's incentive arcs for carry slots deciding where a register goes, on the VTR
// adder with two register stages on every input and output (`vexel fit --early-retime` with
// RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN). The chain crosses into a second LAB, whose first
// carry in may hold a register; with a LUT-depth target of two levels (a 1 ns clock at
// RTM_EARLY_RETIMER_PER_LUT_DEPTH_DELAY_PS 400) the depth of 2 through that carry in is already met,
// so the depth is indifferent to a register there and only the arcs ask for one: with them the
// retimer moves the first LAB's input registers over its bits onto the carry in, and the written
// design is proven by ABC; with RTM_CARRY_CHAIN_HIPI_ARC_CAPACITY 0 nothing moves.
TEST(CarryChains, CarryIncentiveArcsPutTheEarlyRetimersRegisterOnTheCarryIn)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = vtr_adder(dir, 24, 2);
    struct CASE {
        const char *name;
        const char *capacity;
        int on_carries;
    };
    const CASE cases[] = {{"arcs", "800000", 1}, {"no_arcs", "0", 0}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / (std::string(c.name) + ".blif");
        const vexel_test::VEXEL_RUN fit = vexel_test::run_vexel_in(
            dir, {"fit", blif.string(), "--family", "nd", "--early-retime", "-ini",
                  "RTM_EARLY_RTM_ALLOW_CARRY_CHAIN_HIPI_POST_PLAN=on", "-ini", "RTM_EARLY_RETIMER_PER_LUT_DEPTH_DELAY_PS=400",
                  "-ini", std::string("RTM_CARRY_CHAIN_HIPI_ARC_CAPACITY=") + c.capacity, "--json", "--quiet",
                  "--write-blif", out.string()});
        ASSERT_EQ(fit.status, 0) << fit.err;
        const nlohmann::json early = vexel_test::parse_summary(fit)["early_retime"];
        EXPECT_TRUE(early["retimed"].get<bool>()) << fit.out;
        EXPECT_EQ(early["lut_depth"]["max_before"].get<int>(), 2) << fit.out;
        EXPECT_EQ(registers_on_carries(out), c.on_carries);
        EXPECT_EQ(early["changed_registers"].get<int>() > 0, c.on_carries > 0) << fit.out;
    }
    expect_proven(adders_as_logic(blif, dir / "golden.blif"), dir / "arcs.blif", dir / "revised.blif");
}

// A 40-bit adder chain with registers between some carry outs and the next carry ins, read by
// `vexel fit`: registers a multiple of a LAB's twenty bits apart go into the carry slots of the
// LABs the chain leaves there (the chain placed to put them there, one LAB more when needed);
// registers that no placement of the chain puts on LAB boundaries are refused with one line.
TEST(CarryChains, RegistersOnAChainFitInCarrySlotsALabApart)
{
    const fs::path dir = vexel_test::scratch_dir();
    const int w = 40;
    struct CASE {
        std::vector<int> after; // a register between bit k's carry out and bit k + 1's carry in
        bool fits;
        int labs;
    };
    const CASE cases[] = {{{}, true, 2}, {{4}, true, 3}, {{19}, true, 2}, {{7, 27}, true, 3}, {{4, 9}, false, 0}};
    int n = 0;
    for (const CASE &c : cases) {
        SCOPED_TRACE(n);
        std::ostringstream b;
        b << ".model top\n.inputs clk";
        for (const char *p : {"a", "b"})
            for (int i = 0; i < w; ++i)
                b << " " << p << i;
        b << "\n.outputs";
        for (int i = 0; i < w; ++i)
            b << " q" << i;
        b << "\n.names zero\n";
        for (int i = 0; i < w; ++i) {
            const bool reg = i > 0 && std::count(c.after.begin(), c.after.end(), i - 1);
            const std::string cin = i == 0 ? std::string("zero") : (reg ? "r" : "c") + std::to_string(i);
            b << ".subckt adder a=a" << i << " b=b" << i << " cin=" << cin << " cout=c" << i + 1 << " sumout=s" << i
              << "\n.latch s" << i << " q" << i << " re clk 0\n";
            if (std::count(c.after.begin(), c.after.end(), i))
                b << ".latch c" << i + 1 << " r" << i + 1 << " re clk 0\n";
        }
        b << ".end\n.model adder\n.inputs a b cin\n.outputs cout sumout\n.blackbox\n.end\n";
        const fs::path blif = dir / ("chain" + std::to_string(n++) + ".blif");
        std::ofstream(blif) << b.str();
        const vexel_test::VEXEL_RUN fit = vexel_test::run_vexel_in(dir, {"fit", blif.string(), "--json", "--quiet"});
        if (!c.fits) {
            EXPECT_NE(fit.status, 0);
            EXPECT_NE(fit.err.find("which are not a multiple of 20 bits (a LAB) apart"), std::string::npos) << fit.err;
            continue;
        }
        ASSERT_EQ(fit.status, 0) << fit.err;
        const nlohmann::json f = vexel_test::parse_summary(fit);
        EXPECT_EQ(f["carry_chains"]["chains"].get<int>(), 1) << fit.out;
        EXPECT_EQ(f["carry_chains"]["labs"].get<int>(), c.labs) << fit.out;
        EXPECT_EQ(f["utilisation"]["ffs"].get<int>(), w + static_cast<int>(c.after.size())) << fit.out;
    }
}
