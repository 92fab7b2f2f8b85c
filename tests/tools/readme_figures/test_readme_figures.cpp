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
    std::string outcome = "retimed"; // the summary's outcome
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

// Makes the figure again in the case's scratch folder (its path in *where).
void check_figure(const FIGURE &f, fs::path *where = nullptr)
{
    SCOPED_TRACE(f.verilog + " " + f.yosys.substr(0, 60));
    const fs::path dir = vexel_test::scratch_dir();
    if (where != nullptr)
        *where = dir;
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
    EXPECT_EQ(j["outcome"], f.outcome) << r.out;
    EXPECT_EQ(fixed(c["fmax_before_mhz"].get<double>(), f.decimals), fixed(f.before, f.decimals)) << r.out;
    EXPECT_EQ(fixed(c["fmax_after_mhz"].get<double>(), f.decimals), fixed(f.after, f.decimals)) << r.out;
    if (f.registers_before >= 0) {
        EXPECT_EQ(c["registers_before"].get<int>(), f.registers_before) << r.out;
        EXPECT_EQ(c["registers_after"].get<int>(), f.registers_after) << r.out;
    }
    EXPECT_NE(readme_text(f.readme).find(quote_of(f)), std::string::npos) << f.readme << " does not quote: " << quote_of(f);
}

} // namespace

const char *const k_nothing_moved = "nothing moved: Clock Domain clk: Insufficient Registers";
// What holds a register whose power-up value the FM family's routing registers cannot keep.
const std::string k_held_by_power_up =
    std::string(k_nothing_moved) + " (held by: Power-Up Restriction: Remove power-up initial conditions from the register)";

// The enable pipelines and the pipeline with asynchronous resets of "Registers with resets and
// enables": kept as register cells, unmapped into LUTs or with the cells' init written, the enable
// from a register or straight from the pin, on ND and FM.
TEST(ReadmeFigures, RegistersWithResetsAndEnables)
{
    if (!have_yosys())
        GTEST_SKIP() << "yosys not installed";
    const std::string en = "designs/readme/en_pipe.v", pin = "designs/readme/en_pin_pipe.v";
    const std::vector<std::string> nd = {"--family", "nd"}, fm = {"--family", "fm"};
    const std::vector<FIGURE> figures = {
        {en, k_keep, nd, 266.03, 478.47, 41, 134, "README.md", "from {b} to {a} MHz on `--family nd` with its enables kept"},
        {en, k_unmap, nd, 210.66, 481.70, 41, 129, "README.md", "from {b} to {a} MHz with them unmapped into LUTs"},
        {pin, k_keep, nd, 265.25, 265.25, 40, 40, "README.md", "moves nothing with the enables kept ({a} MHz)", 2,
         k_nothing_moved},
        {pin, k_unmap, nd, 211.55, 360.10, 40, 104, "README.md", "goes from {b} to {a} MHz with them unmapped"},
        {en, k_keep, fm, 226.91, 226.91, 41, 41, "README.md",
         "output pins directly, a domain boundary they keep to, and it moves nothing ({a} MHz", 2, k_nothing_moved},
        {en, k_unmap, fm, 188.18, 188.18, 41, 41, "README.md", "unmapped (latches keeping the Verilog's 0)", 2,
         k_held_by_power_up},
        {en, k_init, fm, 226.91, 226.91, 41, 41, "README.md", "with the cells' `init` written", 2, k_held_by_power_up},
        {en, k_keep, {"--family", "fm", "--settings", "off.tcl"}, 226.91, 226.91, 41, 41, "README.md",
         "or with `ALLOW_POWER_UP_DONT_CARE OFF` nothing moves", 2,
         std::string(k_nothing_moved) + " (held by: Power-Up Restriction: Use Velmora setting ALLOW_POWER_UP_DONT_CARE "
                                        "ON to allow retiming optimizations to improve performance)"},
        {"designs/readme/apipe.v", k_keep, fm, 232.45, 232.45, 40, 40, "README.md",
         "`nothing moved: Clock Domain clk: Insufficient Registers (held by: Node uses an asynchronous clear port)`", 2,
         std::string(k_nothing_moved) + " (held by: Node uses an asynchronous clear port)"},
    };
    for (const FIGURE &f : figures)
        check_figure(f);
}

// Carry chains against LUT ripple (bench/README.md): each design of designs/verilog/ with adders,
// on ND with its power-up values kept.
TEST(ReadmeFigures, CarryChainsAgainstLutRipple)
{
    if (!have_yosys())
        GTEST_SKIP() << "yosys not installed";
    const std::vector<std::string> kept = {"--family", "nd", "--settings", "off.tcl"};
    const std::string pipe = "designs/verilog/carry_pipe.v", demo = "designs/verilog/carry_demo.v";
    const char *const row = "{b} -> {a} | {rb} -> {ra}";
    const std::vector<FIGURE> figures = {
        {pipe, k_chains, kept, 301.8, 498.8, 448, 473, "bench/README.md", row, 1},
        {pipe, k_unmap, kept, 65.8, 190.4, 448, 603, "bench/README.md", row, 1},
        {demo, k_chains, kept, 248.1, 300.7, 181, 206, "bench/README.md", row, 1},
        {demo, k_unmap, kept, 83.2, 153.7, 181, 310, "bench/README.md", row, 1},
    };
    for (const FIGURE &f : figures)
        check_figure(f);
}

// The controller-and-datapath proof recipe of README, whole: the design's figures, its state's
// two registers kept as the cells README names, and ABC's proof.
TEST(ReadmeFigures, ControllerAndDatapathProofRecipe)
{
    if (!have_yosys())
        GTEST_SKIP() << "yosys not installed";
    const FIGURE f = {"designs/readme/ctl_dp.v",
                      "read_verilog DESIGN.v; synth -flatten -top DESIGN; abc -lut 6; opt_clean; setundef -zero -init; "
                      "splitnets; attrmvcp -copy -attr init; write_blif -attr DESIGN.blif",
                      {"--family", "nd", "--write-blif", "ctl_dp.retimed.blif"},
                      201.82, 449.03, 42, 188, "README.md", "(Fmax {b} -> {a} MHz at a 1 ns clock, {rb} -> {ra} registers"};
    fs::path dir;
    check_figure(f, &dir);
    VEXEL_REQUIRE_ABC();
    const std::string written = vexel_test::read_file(dir / "ctl_dp.retimed.blif");
    EXPECT_NE(written.find("$_DFFE_PN0P_"), std::string::npos);
    EXPECT_NE(written.find("$_DFFE_PN1P_"), std::string::npos);
    for (const std::string name : {"ctl_dp", "ctl_dp.retimed"})
        ASSERT_EQ(shell_in(dir, "yosys -q -p 'read_blif " + name + ".blif; simplemap; async2sync; dffunmap; write_blif -blackbox " +
                                    name + ".mapped.blif'"),
                  "");
    const std::string proof = vexel_test::abc_run("dsec", dir / "ctl_dp.mapped.blif", dir / "ctl_dp.retimed.mapped.blif");
    EXPECT_TRUE(vexel_test::abc_says_equivalent(proof)) << proof;
}

// tseng of the benchmark set, proven the way README shows for a design whose registers power up
// open (its awk line makes the copy).
TEST(ReadmeFigures, BenchmarkProofRecipe)
{
    const fs::path tseng = vexel_test::benchmarks_dir() / "tseng.blif";
    if (vexel_test::benchmarks_dir().empty() || !fs::exists(tseng))
        GTEST_SKIP() << "benchmark tseng not available";
    const fs::path dir = vexel_test::scratch_dir();
    fs::copy_file(tseng, dir / "tseng.orig.blif");
    ASSERT_EQ(shell_in(dir, "awk '$1 == \".latch\" { if ($NF == \"2\" || $NF == \"3\") $NF = \"0\"; else if (NF == 3 || "
                            "NF == 5) $0 = $0 \" 0\" } { print }' tseng.orig.blif > tseng.blif"),
              "");
    fs::copy_file(vexel_test::benchmarks_dir() / "tseng.sdc", dir / "tseng.sdc");
    const auto r = run_vexel_in(dir, {"retime", "tseng.blif", "--family", "nd", "--json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const nlohmann::json &c = j["clocks"][0];
    const std::string quote = "Fmax " + fixed(c["fmax_before_mhz"].get<double>(), 2) + " -> " +
                              fixed(c["fmax_after_mhz"].get<double>(), 2) + " MHz, " +
                              std::to_string(c["registers_before"].get<int>()) + " -> " +
                              std::to_string(c["registers_after"].get<int>()) + " registers";
    EXPECT_NE(readme_text("README.md").find(quote), std::string::npos) << "README does not quote: " << quote;
}
