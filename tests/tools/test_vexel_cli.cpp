// The vexel command line: parsing of commands and common options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"
#include "tools/vexel/vexel_options.h"

namespace {

// These tests hand argument lists to the option parser and check either the options it returns or
// the error text it leaves. Further cases pass the parsed options on to the functions that judge a
// run's size and write the clock constraints, and one checks the manual page text. The helper
// takes a list of what a user types after the program name, and an empty result means the command
// line was refused.
std::optional<VEXEL_OPTIONS> parse(std::vector<const char *> args, std::string &err)
{
    // The parser expects the program name first, as in main, so an empty list still arrives with a
    // count of one. The list is a copy, so the caller's stays as it was.
    args.insert(args.begin(), "vexel");
    // The vector has no null pointer after its last entry, so the parser must stop by the count.
    return vexel_parse_options(static_cast<int>(args.size()), args.data(), err);
}

} // namespace

TEST(VexelOptions, ParsesCommonOptions)
{
    std::string err;
    auto o = parse({"retime", "d.blif", "--sdc", "d.sdc", "--family", "nd", "--delays", "unit", "-ini",
                    "A=1", "-ini", "b=x=y", "-o", "out", "--json", "--write-blif", "w.blif"},
                   err);
    ASSERT_TRUE(o) << err;
    EXPECT_EQ(o->command, "retime");
    EXPECT_EQ(o->design, "d.blif");
    EXPECT_EQ(o->sdc, "d.sdc");
    EXPECT_EQ(o->family, "nd");
    EXPECT_EQ(o->delays, "unit");
    // Stops the test here if an entry is missing, since the next lines index the second one.
    // "b=x=y" splits at its first "=", giving "b" and "x=y".
    ASSERT_EQ(o->ini.size(), 2u);
    EXPECT_EQ(o->ini[1].first, "b");
    EXPECT_EQ(o->ini[1].second, "x=y");
    EXPECT_EQ(o->output_dir, "out");
    EXPECT_TRUE(o->json);
    EXPECT_EQ(o->write_blif, "w.blif");
}

TEST(VexelOptions, RejectsBadInput)
{
    // In order: unknown command, family and delay model, a setting without a name, one without
    // "=", an option lacking its value, a second design, an unknown option, and tcl without a
    // script.
    const std::vector<std::vector<const char *>> bad = {
        {"frobnicate"},           {"info", "--family", "xx"}, {"info", "--delays", "slow"},
        {"info", "-ini", "=1"},   {"info", "-ini", "A"},      {"info", "--sdc"},
        {"info", "a", "b"},       {"info", "--bogus"},        {"tcl"},
    };
    for (const auto &args : bad) {
        // Fresh for each case, so a message from an earlier one cannot satisfy the check below.
        std::string err;
        EXPECT_FALSE(parse(args, err)) << args[0];
        EXPECT_FALSE(err.empty());
    }
}

TEST(VexelOptions, NoArgumentsMeansHelp)
{
    std::string err;
    auto o = parse({}, err);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->command, "help");
}

TEST(VexelOptions, HugePageRestartOnlyForRunsThatMayBeLarge)
{
    // A second start-up of the program costs more than huge pages save on a small design's run.
    const std::filesystem::path dir = vexel_test::scratch_dir();
    // The cases keep raw pointers into these strings, so they must outlive the loop.
    const std::string small = (dir / "small.blif").string(), large = (dir / "large.blif").string(),
                      missing = (dir / "missing.blif").string(), folder = dir.string();
    std::ofstream(small) << ".model m\n.end\n";
    std::ofstream(large).close();
    // Exactly the threshold size, which already counts as large. The file must exist before it can
    // be resized.
    std::filesystem::resize_file(large, VEXEL_LARGE_DESIGN_BYTES);
    struct CASE
    {
        std::vector<const char *> args;
        bool large;
    } cases[] = {
        {{"retime"}, false}, // the bundled sample
        {{"retime", small.c_str()}, false},
        {{"retime", large.c_str()}, true},
        {{"fast-forward", large.c_str()}, true},
        {{"info", large.c_str()}, true},
        {{"retime", missing.c_str()}, false},
        {{"retime", folder.c_str()}, false},
        {{"tcl", small.c_str()}, true}, // a script may load anything
        {{"report", large.c_str()}, false},
        {{"version"}, false},
    };
    for (const CASE &c : cases) {
        std::string err;
        auto o = parse(c.args, err);
        // Parsing succeeds even for the missing file and the folder; they merely do not count as
        // large.
        ASSERT_TRUE(o) << err;
        EXPECT_EQ(vexel_run_may_be_large(*o), c.large) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

// "--" ends the options: a file named like an option is a design, and so is every argument after it.
TEST(VexelOptions, DoubleDashEndsTheOptions)
{
    std::string err;
    // Everything after "--" is a file here, four in all, so no top is set.
    auto o = parse({"retime", "--quiet", "--", "-x.v", "--json.v", "--top", "t"}, err);
    EXPECT_FALSE(o) << "--top after -- is a file, so the Verilog design lacks its top";
    o = parse({"retime", "--top", "t", "--quiet", "--", "-x.v", "--json.v"}, err);
    ASSERT_TRUE(o) << err;
    EXPECT_EQ(o->design, "-x.v");
    // The design is the first of the sources.
    EXPECT_EQ(o->sources, (std::vector<std::string>{"-x.v", "--json.v"}));
    EXPECT_TRUE(o->quiet);
    EXPECT_FALSE(o->json);
    EXPECT_FALSE(parse({"retime", "-x.v", "--top", "t"}, err));
    EXPECT_EQ(err, "unknown option '-x.v' (a file of that name: put -- before it)");
    o = parse({"info", "--", "--"}, err); // only the first ends the options
    ASSERT_TRUE(o) << err;
    EXPECT_EQ(o->design, "--");
}

// --clock NAME=PERIOD: repeatable, in ns, written as create_clock on the port; bad forms refused.
TEST(VexelOptions, ClocksOnTheCommandLine)
{
    std::string err;
    // Both spellings are covered; in the second, the first "=" ends the option name and the next
    // separates clock from period.
    auto o = parse({"sta", "d.blif", "--clock", "clk=2.5", "--clock=slow=10"}, err);
    ASSERT_TRUE(o) << err;
    // Clocks keep their command-line order and periods their typed form.
    EXPECT_EQ(vexel_clock_sdc(*o), "# The clocks given with --clock.\n"
                                   "create_clock -name {clk} -period 2.5 [get_ports {clk}]\n"
                                   "create_clock -name {slow} -period 10 [get_ports {slow}]\n");
    const std::vector<std::vector<const char *>> bad = {
        {"sta", "--clock", "clk"},           {"sta", "--clock", "=5"},           {"sta", "--clock", "clk="},
        {"sta", "--clock", "clk=0"},         {"sta", "--clock", "clk=-1"},       {"sta", "--clock", "clk=fast"},       {"sta", "--clock", "clk=0x10"},
        {"sta", "--clock", "c]k=1"},         {"sta", "--clock", "c k=1"},        {"sta", "--clock", "a=1", "--clock", "a=2"},
        {"sta", "--clock", "a=1", "--sdc", "x.sdc"}, {"info", "--clock", "a=1"}, {"fit", "--clock", "a=1"},
    };
    for (const auto &args : bad) {
        // Every list has at least three entries, which the index in the message relies on.
        EXPECT_FALSE(parse(args, err)) << args[2];
        EXPECT_FALSE(err.empty());
    }
}

// The manual page is the help text: every command and option of `vexel help` is in it, and so are
// the exit statuses and the environment.
TEST(VexelOptions, ManualPageFromTheHelpText)
{
    const std::string man = vexel_man_page();
    EXPECT_EQ(man.find(".TH VEXEL 1"), man.find(".TH"));
    // In roff, "\-" is a literal minus and "\fB" to "\fR" sets bold, so the names are searched in
    // escaped form.
    for (const char *s : {".SH SYNOPSIS", ".SH COMMANDS", ".SH COMMON OPTIONS", ".SH EXIT STATUS", ".SH ENVIRONMENT",
                          "\\fBfast\\-forward\\fR", "\\fB\\-\\-clock\\fR NAME=PERIOD", "\\fB\\-\\-prove\\-timeout\\fR SECONDS",
                          "\\fB130,\\fR 143", "\\fBVEXEL_DATA_DIR\\fR"})
        EXPECT_NE(man.find(s), std::string::npos) << s;
    std::string err;
    auto o = parse({"help", "--man"}, err);
    ASSERT_TRUE(o) << err;
    // The option arrives as the help topic, which the main program compares to choose the manual
    // page.
    EXPECT_EQ(o->help_topic, "--man");
}
