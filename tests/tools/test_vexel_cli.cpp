// The vexel command line: parsing of commands and common options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"
#include "tools/vexel/vexel_options.h"

namespace {

std::optional<VEXEL_OPTIONS> parse(std::vector<const char *> args, std::string &err)
{
    args.insert(args.begin(), "vexel");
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
    ASSERT_EQ(o->ini.size(), 2u);
    EXPECT_EQ(o->ini[1].first, "b");
    EXPECT_EQ(o->ini[1].second, "x=y");
    EXPECT_EQ(o->output_dir, "out");
    EXPECT_TRUE(o->json);
    EXPECT_EQ(o->write_blif, "w.blif");
}

TEST(VexelOptions, RejectsBadInput)
{
    const std::vector<std::vector<const char *>> bad = {
        {"frobnicate"},           {"info", "--family", "xx"}, {"info", "--delays", "slow"},
        {"info", "-ini", "=1"},   {"info", "-ini", "A"},      {"info", "--sdc"},
        {"info", "a", "b"},       {"info", "--bogus"},        {"tcl"},
    };
    for (const auto &args : bad) {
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
    const std::string small = (dir / "small.blif").string(), large = (dir / "large.blif").string(),
                      missing = (dir / "missing.blif").string(), folder = dir.string();
    std::ofstream(small) << ".model m\n.end\n";
    std::ofstream(large).close();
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
        ASSERT_TRUE(o) << err;
        EXPECT_EQ(vexel_run_may_be_large(*o), c.large) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}
