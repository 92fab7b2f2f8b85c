// The figures README.md and bench/README.md quote, made again from the designs they come from
// (shipped in designs/readme/ and designs/verilog/), with the commands README gives: Yosys turns
// each design into BLIF, `vexel retime --json` retimes it, and its Fmax and register counts before
// and after are the ones quoted; the quote itself is checked in the README, so a change that moves
// a figure fails here until README says the new one. The controller-and-datapath proof recipe is
// run whole, ABC's `dsec` included. The commands README shows with their output are run as shown,
// and the figures its text quotes from those runs made again. Skipped without Yosys (the proof
// without ABC).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
        // Without the engine's clock-enable handling the enabled registers move all the same.
        {en, k_keep, {"--family", "nd", "-ini", "RTM_ENABLE_SPECIAL_CE_HANDLING=off"}, 266.03, 480.08, -1, -1, "README.md",
         "(that pipeline with `e` a register from {b} to {a} MHz on `--family nd`, proven)"},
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

namespace {

// A proof's seconds differ from run to run: "(12 s)" reads as "(N s)".
std::string without_seconds(const std::string &text)
{
    static const std::regex seconds(R"(\([0-9]+ s\))");
    return std::regex_replace(text, seconds, "(N s)");
}

// A folder laid out as README's commands expect: the project's designs under designs/, the
// program at build/bin/vexel.
fs::path readme_folder()
{
    const fs::path dir = vexel_test::scratch_dir();
    fs::create_directory_symlink(vexel_test::source_dir() / "designs", dir / "designs");
    fs::create_directories(dir / "build" / "bin");
    fs::create_symlink(vexel_test::binary_dir() / "bin" / "vexel", dir / "build" / "bin" / "vexel");
    return dir;
}

struct SHOWN
{
    std::string command;
    std::vector<std::string> lines; // what README shows it print, "..." lines left out
};

// README's commands of the program (and the shell commands on what they wrote), each with the
// lines shown after it in its code block.
std::vector<SHOWN> shown_commands()
{
    std::vector<SHOWN> out;
    std::istringstream in(vexel_test::read_file(vexel_test::source_dir() / "README.md"));
    bool block = false, command = false; // in a code block; after a command in it
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            block = !block;
            command = false;
            continue;
        }
        if (!block)
            continue;
        if (line.rfind("$ ", 0) == 0) {
            out.push_back({line.substr(2), {}});
            command = true;
        } else if (command && line.find_first_not_of(' ') != std::string::npos &&
                   line.substr(line.find_first_not_of(' ')) != "...") {
            out.back().lines.push_back(line);
        }
    }
    return out;
}

// The output of a README command line run in dir (stdout and stderr).
std::string run_shown(const fs::path &dir, const std::string &command)
{
    return vexel_test::run_shell("cd '" + dir.string() + "' && " + command + " 2>&1").output;
}

// The lines of what a run printed that begin with prefix.
std::string line_of(const std::string &output, const std::string &prefix)
{
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return std::string();
}

// Each number of a line, in order.
std::vector<double> numbers_of(const std::string &line)
{
    static const std::regex number(R"(-?[0-9]+\.[0-9]+|-?[0-9]+)");
    std::vector<double> out;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

} // namespace

// Every retime README shows, run as shown from a folder laid out as the project's: each line README
// shows it print is printed, in that order (a proof's seconds aside), and so are the lines of the
// shell commands on the files it wrote. The `vexel prove` lines compare files of a user's own
// (ctl_dp.blif, broken.blif, ...) and are examples of the verdicts, not run here.
TEST(ReadmeFigures, CommandsRunAsShown)
{
    if (!have_yosys())
        GTEST_SKIP() << "yosys not installed";
    const std::vector<SHOWN> shown = shown_commands();
    int ran = 0;
    fs::path dir;
    for (const SHOWN &c : shown) {
        if (c.command.rfind("build/bin/vexel prove ", 0) == 0)
            continue;
        if (c.command.find("--prove") != std::string::npos && !fs::exists("/usr/bin/yosys-abc") && !fs::exists("/usr/bin/abc"))
            continue;
        SCOPED_TRACE(c.command);
        ++ran;
        // Each run of vexel as on a fresh checkout; a shell command reads what the run before it wrote.
        if (c.command.rfind("build/bin/vexel ", 0) == 0 || dir.empty()) {
            dir = readme_folder() / std::to_string(ran);
            fs::create_directories(dir);
            fs::create_directory_symlink(vexel_test::source_dir() / "designs", dir / "designs");
            fs::create_directory_symlink(dir.parent_path() / "build", dir / "build");
        }
        const std::string output = without_seconds(run_shown(dir, c.command));
        size_t at = 0;
        for (const std::string &line : c.lines) {
            const size_t found = output.find(without_seconds(line) + "\n", at);
            EXPECT_NE(found, std::string::npos) << "README shows\n" << line << "\nwhere the run printed\n" << output;
            if (found != std::string::npos)
                at = found + line.size();
        }
    }
    EXPECT_GE(ran, 4) << "README's commands were not found";
}

// The figures README's text quotes from runs of the designs it ships: the sample's retime under
// --depop, its hold slack in `vexel sta`, its retiming iteration that is not legal yet; the
// corpus's quad_clk's slack from another clock on ND; tri_clk's Fmax rounded; and the enable
// pipeline without the engine's clock-enable handling.
TEST(ReadmeFigures, FiguresQuotedInTheText)
{
    if (!have_yosys())
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = readme_folder();
    const std::string readme = readme_text("README.md");
    auto expect_quoted = [&](const std::string &quote) {
        EXPECT_NE(readme.find(quote), std::string::npos) << "README does not quote: " << quote;
    };
    // The sample with --depop: "registers 9 -> 6".
    const std::string depop = run_shown(dir, "build/bin/vexel retime designs/sample.blif --depop --quiet -o depop");
    const std::string depop_clock = line_of(depop, "  clock CLK ");
    ASSERT_NE(depop_clock.find("registers "), std::string::npos) << depop;
    expect_quoted("the sample then shows `registers " +
                  depop_clock.substr(depop_clock.find("registers ") + 10) + "`");
    // `vexel sta` of the sample: its hold slack.
    const std::string sta = run_shown(dir, "build/bin/vexel sta designs/sample.blif --json --quiet");
    ASSERT_NE(sta.find('{'), std::string::npos) << sta;
    const nlohmann::json sj = nlohmann::json::parse(sta.substr(sta.find('{')), nullptr, false);
    ASSERT_FALSE(sj.is_discarded()) << sta;
    expect_quoted("the sample's hold slack of " + fixed(sj["clocks"][0]["hold_slack_ps"].get<int>() / 1000.0, 3) +
                  " ns in `vexel sta`");
    // The sample's retime with its progress: the iteration that failed hold, and where it ends.
    const std::string loud = run_shown(dir, "build/bin/vexel retime designs/sample.blif -o loud");
    const std::string iteration = line_of(loud, "vexel: retiming iteration 2: ");
    ASSERT_NE(iteration.find("; not legal"), std::string::npos) << loud;
    expect_quoted("(`" + iteration.substr(0, iteration.find("; not legal") + 11));
    const std::vector<double> sample = numbers_of(line_of(loud, "  clock CLK "));
    ASSERT_GE(sample.size(), 3u) << loud;
    expect_quoted("(it ends at " + fixed(sample[2], 2) + " MHz)");
    // quad_clk on ND: c1's worst setup path comes from c0, before and after.
    const std::string quad = run_shown(dir, "build/bin/vexel retime designs/corpus/quad_clk.v --top quad_clk --settings "
                                            "designs/corpus/quad_clk.settings.tcl --family nd --quiet -o quad");
    const std::string c1 = line_of(quad, "  clock c1 ");
    ASSERT_NE(c1.find("setup slack "), std::string::npos) << quad;
    const size_t setup = c1.find("setup slack ") + 12;
    expect_quoted("shows for c1: `setup slack " + c1.substr(setup, c1.find(" ns", setup) - setup) + " ns`");
    // tri_clk's clk_core, rounded.
    const std::string tri = run_shown(dir, "build/bin/vexel retime designs/corpus/tri_clk.v --top tri_clk --settings "
                                           "designs/corpus/tri_clk.settings.tcl --family nd --quiet -o tri");
    const std::vector<double> core = numbers_of(line_of(tri, "  clock clk_core "));
    ASSERT_GE(core.size(), 3u) << tri;
    expect_quoted("tri_clk's clk_core from " + fixed(core[1], 0) + " to " + fixed(core[2], 0) + " MHz");
}
