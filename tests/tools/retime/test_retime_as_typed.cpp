// vexel retime as a user types it, each run in a child process: the one line that says what the
// retime did ("retimed", "nothing moved: ...", "no clocks: ..."), the constraint and settings
// warnings it must not swallow, --quiet, the help of one command, and an output folder shared by
// designs whose models share a name (each design's files named by its file, an earlier run's
// files never taken for this run's).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// The line of text that starts with prefix ("" when none).
std::string line_starting(const std::string &text, const std::string &prefix)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return std::string();
}

// The bundled sample copied to dir/name.blif with its model renamed, and its SDC beside it.
fs::path sample_as(const fs::path &dir, const std::string &name, const std::string &model)
{
    std::string text = vexel_test::read_file(vexel_test::source_dir() / "designs" / "sample.blif");
    text = std::regex_replace(text, std::regex("\\.model sample"), ".model " + model);
    std::ofstream(dir / (name + ".blif")) << text;
    fs::copy_file(vexel_test::source_dir() / "designs" / "sample.sdc", dir / (name + ".sdc"));
    return dir / (name + ".blif");
}

// A chain of registers whose power-up values matter (0) on the FM family, whose routing registers
// power up high: no register can move.
const char *k_held_chain = ".model held\n.inputs clk a\n.outputs y\n.latch a r0 re clk 0\n.names r0 n1\n0 1\n"
                           ".names n1 n2\n0 1\n.names n2 n3\n0 1\n.latch n3 r1 re clk 0\n.names r1 n4\n0 1\n"
                           ".latch n4 r2 re clk 0\n.names r2 y\n1 1\n.end\n";

} // namespace

// What the retime did, in the summary's "retime:" line, with the warnings of the files it read.
TEST(RetimeAsTyped, OutcomeLineAndWarnings)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_as(dir, "s", "sample");
    std::ofstream(dir / "clkx.sdc") << "create_clock -name CLK -period 1 [get_ports CLKX]\n";
    std::ofstream(dir / "nosuch.tcl") << "set_instance_assignment -name DONT_TOUCH -to nosuchreg ON\n";
    std::ofstream(dir / "held.blif") << k_held_chain;
    std::ofstream(dir / "held.sdc") << "create_clock -name clk -period 0.5 [get_ports clk]\n";
    std::ofstream(dir / "bare.blif") << vexel_test::read_file(dir / "s.blif");
    struct CASE
    {
        std::vector<std::string> args;
        std::string outcome;    // the summary's "  retime: " line starts so
        std::string warning;    // a line of stderr ("" none expected)
    } cases[] = {
        {{"retime", "s.blif"}, "  retime: retimed", ""},
        {{"retime", "bare.blif"}, "  retime: no clocks: add bare.sdc or --sdc", ""},
        {{"retime", "s.blif", "--sdc", "clkx.sdc"}, "  retime: no clocks: clkx.sdc gives no clock a timed path",
         "vexel: warning: clkx.sdc:1: get_ports: no port matches 'CLKX'"},
        {{"retime", "s.blif", "--settings", "nosuch.tcl"}, "  retime: retimed",
         "vexel: warning: nosuch.tcl:1: DONT_TOUCH: the design has no node or instance 'nosuchreg'; the assignment is "
         "ignored"},
        // What holds a register is said whatever its section's title: here its power-up value.
        {{"retime", "held.blif"},
         "  retime: nothing moved: Clock Domain clk: Insufficient Registers (held by: Power-Up Restriction: Remove "
         "power-up initial conditions from the register)",
         ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : ""));
        std::vector<std::string> args = c.args;
        args.push_back("--quiet");
        const VEXEL_RUN r = run_vexel_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(line_starting(r.out, "  retime: ").rfind(c.outcome, 0), 0u) << r.out;
        if (!c.warning.empty()) {
            EXPECT_EQ(line_starting(r.err, "vexel: warning: "), c.warning) << r.err;
        }
        // --quiet holds back the progress lines and the messages that only mark progress.
        EXPECT_EQ(r.err.find("Info (17966)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Info (17968)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("vexel: retiming"), std::string::npos) << r.err;
        // The reset cycles are said even when none are needed.
        EXPECT_NE(line_starting(r.out, "  additional reset cycles: "), "") << r.out;
    }
    // Without clocks nothing is optimised, and the engine's notice that restrictions kept it from
    // optimising would send the user to Fast Forward: the summary's "no clocks" says it all.
    for (bool quiet : {false, true}) {
        std::vector<std::string> args = {"retime", "bare.blif"};
        if (quiet)
            args.push_back("--quiet");
        const VEXEL_RUN r = run_vexel_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(line_starting(r.out, "  retime: "), "  retime: no clocks: add bare.sdc or --sdc") << r.out;
        EXPECT_EQ(r.err.find("unable to optimize"), std::string::npos) << r.err;
        EXPECT_EQ(line_starting(r.out, "  additional reset cycles: "), "  additional reset cycles: none") << r.out;
    }
    const VEXEL_RUN held = run_vexel_in(dir, {"retime", "held.blif"});
    EXPECT_NE(held.err.find("unable to optimize"), std::string::npos) << "the notice stays where it holds";
    // The JSON summary says the same, with the Fmax before the retime beside the one after.
    const VEXEL_RUN json = run_vexel_in(dir, {"retime", "held.blif", "--json", "--quiet"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = vexel_test::parse_summary(json);
    EXPECT_EQ(j["outcome"].get<std::string>().rfind("nothing moved: ", 0), 0u) << j["outcome"];
    EXPECT_EQ(j["netlist_changed"], false);
    ASSERT_EQ(j["clocks"].size(), 1u);
    EXPECT_GT(j["clocks"][0]["fmax_before_mhz"].get<double>(), 0.0) << j["clocks"][0];
    EXPECT_EQ(j["clocks"][0]["fmax_before_mhz"], j["clocks"][0]["fmax_after_mhz"]);
}

// Each transfer of a design with four clocks that moves nothing says what holds its own critical
// chain: the reasons of its registers (not their details, not the headers of lists) and the titles
// of its chain's restriction sections; a transfer that meets timing is held by nothing.
TEST(RetimeAsTyped, HeldByPerTransferFromItsOwnChain)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "no Yosys";
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = vexel_test::quad_clk_blif(dir);
    ASSERT_FALSE(blif.empty());
    const VEXEL_RUN r = run_vexel_in(dir, {"retime", blif.string(), "--json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string outcome = vexel_test::parse_summary(r)["outcome"].get<std::string>();
    ASSERT_EQ(outcome.rfind("nothing moved: ", 0), 0u) << outcome;
    std::istringstream rows(outcome.substr(15));
    int held = 0;
    for (std::string row; std::getline(rows, row, ';');) {
        // A row continues over the held-by list's own separators up to its closing parenthesis.
        while (std::count(row.begin(), row.end(), '(') > std::count(row.begin(), row.end(), ')')) {
            std::string more;
            ASSERT_TRUE(std::getline(rows, more, ';')) << outcome;
            row += ";" + more;
        }
        SCOPED_TRACE(row);
        const bool meets = row.find("Meets timing requirements") != std::string::npos;
        EXPECT_EQ(row.find("(held by: ") == std::string::npos, meets);
        held += !meets;
        for (const char *detail : {"Timing Relationship #", "SRC clock", "To ", "From ", "following restrictions",
                                   ":;", "(held by: ;"})
            EXPECT_EQ(row.find(detail), std::string::npos) << detail;
    }
    EXPECT_GE(held, 2);
    EXPECT_NE(outcome.find("(held by: Power-Up Restriction: "), std::string::npos) << outcome;
}

// `vexel help retime` and `vexel retime --help` print the command's help: its line and the options it
// uses, no other command's.
TEST(RetimeAsTyped, HelpOfOneCommand)
{
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN help = run_vexel_in(dir, {"help", "retime"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: vexel retime [DESIGN.blif]", 0), 0u) << help.out;
    for (const char *option : {"--sdc FILE", "--settings FILE", "-o DIR", "--write-blif FILE", "--top NAME"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    EXPECT_EQ(help.out.find("  fast-forward [DESIGN.blif]"), std::string::npos) << help.out;
    EXPECT_EQ(run_vexel_in(dir, {"retime", "--help"}).out, help.out);
    const VEXEL_RUN tcl = run_vexel_in(dir, {"tcl", "--help"});
    ASSERT_EQ(tcl.status, 0);
    EXPECT_EQ(tcl.out.find("--sdc"), std::string::npos) << tcl.out;
}

// Two designs whose BLIF models are both `top` retimed into one folder: each has its own reports,
// saved netlist and stored compile (the additional reset cycles of the previous compile are its
// own), and a later run of a design removes what an earlier run of it left that this run does not
// write (the depopulation report of a run with --depop).
TEST(RetimeAsTyped, DesignsSharingAModelNameKeepApart)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_as(dir, "a", "top");
    sample_as(dir, "b", "top");
    auto retime = [&](const std::string &design, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"retime", design + ".blif", "-o", "out", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        const VEXEL_RUN r = run_vexel_in(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return line_starting(r.out, "  additional reset cycles: ");
    };
    EXPECT_EQ(retime("a", {"--depop"}), "  additional reset cycles: CLK 2 (previous compile: none)");
    EXPECT_TRUE(fs::exists(dir / "out" / "a.depop.rpt"));
    EXPECT_EQ(retime("b"), "  additional reset cycles: CLK 2 (previous compile: none)");
    for (const char *file : {"a.fit.rpt", "a.fit.json", "a.vexel_tdb_netlist.sav", "b.fit.rpt", "b.fit.json",
                             "b.vexel_tdb_netlist.sav"})
        EXPECT_TRUE(fs::exists(dir / "out" / file)) << file;
    EXPECT_FALSE(fs::exists(dir / "out" / "top.fit.rpt"));
    EXPECT_FALSE(fs::exists(dir / "out" / "vexel_tdb_netlist.sav"));
    EXPECT_EQ(retime("a"), "  additional reset cycles: CLK 2 (previous compile: CLK 2)");
    EXPECT_FALSE(fs::exists(dir / "out" / "a.depop.rpt")) << "a file of the earlier run of a";
    EXPECT_TRUE(fs::exists(dir / "out" / "b.fit.rpt")) << "b's files stay";
}

// `vexel fit --json` names the constraints it used: those beside the design serve the fit with
// depopulation; a plain fit times nothing and names none.
TEST(RetimeAsTyped, FitJsonNamesTheConstraintsItUsed)
{
    const fs::path dir = vexel_test::scratch_dir();
    sample_as(dir, "s", "sample");
    const VEXEL_RUN depop = run_vexel_in(dir, {"fit", "s.blif", "--depop", "--json", "--quiet"});
    ASSERT_EQ(depop.status, 0) << depop.err;
    EXPECT_EQ(vexel_test::parse_summary(depop)["sdc"], "s.sdc");
    const VEXEL_RUN plain = run_vexel_in(dir, {"fit", "s.blif", "--json", "--quiet"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(vexel_test::parse_summary(plain)["sdc"].is_null());
}

// The retime's progress lines name each clock with the slack and Fmax an iteration reached; an
// iteration that shows a clock faster than the result is one whose registers failed hold, and
// says so. The lines after the iterations say what the engine still does.
TEST(RetimeAsTyped, IterationLinesNameClocksAndSayWhatWasNotLegal)
{
    const fs::path dir = vexel_test::scratch_dir();
    for (const char *design : {"sample", "sample_two_clocks"}) {
        SCOPED_TRACE(design);
        const VEXEL_RUN r = run_vexel_in(
            dir, {"retime", (vexel_test::source_dir() / "designs" / (std::string(design) + ".blif")).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, double> final_fmax;
        const std::regex clock_line("  clock (\\S+) .* Fmax [0-9.]+ -> ([0-9.]+) MHz");
        for (std::sregex_iterator m(r.out.begin(), r.out.end(), clock_line), end; m != end; ++m)
            final_fmax[(*m)[1]] = std::stod((*m)[2]);
        ASSERT_FALSE(final_fmax.empty()) << r.out;
        const std::regex figures("Clock Domain (\\S+) slack -?[0-9]+\\.[0-9]{3} ns \\(Fmax ([0-9.]+) MHz\\)");
        int iterations = 0;
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);) {
            if (line.rfind("vexel: retiming iteration ", 0) != 0)
                continue;
            ++iterations;
            bool faster = false, named = false;
            for (std::sregex_iterator m(line.begin(), line.end(), figures), end; m != end; ++m) {
                named = true;
                ASSERT_EQ(final_fmax.count((*m)[1]), 1u) << line;
                faster = faster || std::stod((*m)[2]) > final_fmax[(*m)[1]] + 0.01;
            }
            EXPECT_TRUE(named) << line;
            if (faster) {
                EXPECT_NE(line.find("; not legal yet: "), std::string::npos) << line << "\n" << r.out;
            }
        }
        EXPECT_GT(iterations, 0) << r.err;
        EXPECT_NE(r.err.find("vexel: retiming iterations done: "), std::string::npos) << r.err;
    }
}
