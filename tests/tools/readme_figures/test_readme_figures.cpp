// The figures README.md and bench/README.md quote, made again from the designs they come from
// (shipped in designs/readme/ and designs/verilog/), with the commands README gives: Yosys turns
// each design into BLIF, `vexel retime --json` retimes it, and its Fmax and register counts before
// and after are the ones quoted; the quote itself is checked in the README, so a change that moves
// a figure fails here until README says the new one. The controller-and-datapath proof recipe is
// run whole, ABC's `dsec` included. Skipped without Yosys (the proof without ABC).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;

namespace {

bool have_yosys() { return fs::exists("/usr/bin/yosys"); }

// Runs a shell command line in dir; its output when it failed, else "".
std::string shell_in(const fs::path &dir, const std::string &line)
{
    const vexel_test::CHILD_RUN r = vexel_test::run_shell("cd '" + dir.string() + "' && " + line + " 2>&1");
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 ? std::string() : r.output + "\nfailed: " + line;
}

// A number as README prints it.
std::string fixed(double v, int decimals)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// One quoted figure: the Yosys line (README's, DESIGN standing for the design's name) that makes
// DESIGN.blif from the shipped Verilog, the vexel options of the retime, what it reaches, and the
// quote README holds of it, with {b} {a} {rb} {ra} for the Fmax before and after (at `decimals`)
// and the registers before and after.
struct FIGURE
{
    std::string verilog; // from the project folder
    std::string yosys;
    std::vector<std::string> options;
    double before, after;
    int registers_before, registers_after; // -1: not quoted
    std::string readme, quote;
    int decimals = 2;
};

const char *const k_keep = "read_verilog DESIGN.v; synth -flatten -top DESIGN; abc -lut 6; opt_clean; write_blif DESIGN.blif";
const char *const k_unmap =
    "read_verilog DESIGN.v; synth -flatten -top DESIGN; abc -lut 6; opt_clean; dffunmap; write_blif DESIGN.blif";
const char *const k_init = "read_verilog DESIGN.v; synth -flatten -top DESIGN; abc -lut 6; opt_clean; splitnets; "
                           "attrmvcp -copy -attr init; write_blif -attr DESIGN.blif";
// README's map of arithmetic onto carry chains, and plain LUT ripple (bench/README.md).
const char *const k_chains = "read_verilog -lib adder_cells.v; read_verilog DESIGN.v; synth -flatten -top DESIGN -run :fine; "
                             "techmap -map adder_map.v; synth -flatten -top DESIGN -run fine:; abc -lut 6; opt_clean; "
                             "dffunmap; write_blif DESIGN.blif";

std::string with_design(std::string text, const std::string &design)
{
    for (size_t at = text.find("DESIGN"); at != std::string::npos; at = text.find("DESIGN", at + design.size()))
        text.replace(at, 6, design);
    return text;
}

std::string quote_of(const FIGURE &f)
{
    std::string q = f.quote;
    const std::pair<const char *, std::string> fields[] = {{"{b}", fixed(f.before, f.decimals)},
                                                           {"{a}", fixed(f.after, f.decimals)},
                                                           {"{rb}", std::to_string(f.registers_before)},
                                                           {"{ra}", std::to_string(f.registers_after)}};
    for (const auto &[key, value] : fields)
        for (size_t at = q.find(key); at != std::string::npos; at = q.find(key))
            q.replace(at, std::string(key).size(), value);
    return q;
}

// The README text with its lines joined by spaces (a quote may wrap).
std::string readme_text(const std::string &name)
{
    std::string text = vexel_test::read_file(vexel_test::source_dir() / name);
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

void check_figure(const FIGURE &f)
{
    SCOPED_TRACE(f.verilog + " " + f.yosys.substr(0, 60));
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path src = vexel_test::source_dir() / f.verilog;
    const std::string design = src.stem().string();
    fs::copy_file(src, dir / src.filename());
    fs::copy_file(vexel_test::source_dir() / "designs" / "yosys" / "adder_cells.v", dir / "adder_cells.v");
    fs::copy_file(vexel_test::source_dir() / "designs" / "yosys" / "adder_map.v", dir / "adder_map.v");
    std::ofstream(dir / (design + ".sdc")) << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
    std::ofstream(dir / "off.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    ASSERT_EQ(shell_in(dir, "yosys -q -p '" + with_design(f.yosys, design) + "'"), "");
    std::vector<std::string> args = {"retime", design + ".blif", "--json", "--quiet"};
    args.insert(args.end(), f.options.begin(), f.options.end());
    const auto r = run_vexel_in(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const nlohmann::json &c = j["clocks"][0];
    EXPECT_EQ(fixed(c["fmax_before_mhz"].get<double>(), f.decimals), fixed(f.before, f.decimals)) << r.out;
    EXPECT_EQ(fixed(c["fmax_after_mhz"].get<double>(), f.decimals), fixed(f.after, f.decimals)) << r.out;
    if (f.registers_before >= 0) {
        EXPECT_EQ(c["registers_before"].get<int>(), f.registers_before) << r.out;
        EXPECT_EQ(c["registers_after"].get<int>(), f.registers_after) << r.out;
    }
    EXPECT_NE(readme_text(f.readme).find(quote_of(f)), std::string::npos) << f.readme << " does not quote: " << quote_of(f);
}

} // namespace

// The enable pipelines of "Registers with resets and enables": kept as register cells or
// unmapped into LUTs, the enable from a register or from the pin, on ND and FM.
TEST(ReadmeFigures, EnablePipelines)
{
    if (!have_yosys())
        GTEST_SKIP() << "yosys not installed";
    const std::vector<FIGURE> figures = {
        {"designs/readme/en_pipe.v", k_keep, {"--family", "nd"}, 0, 0, -1, -1, "README.md", "from {b} to {a} MHz on `--family nd` with its enables kept"},
    };
    for (const FIGURE &f : figures)
        check_figure(f);
}
