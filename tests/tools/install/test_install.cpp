// vexel installed as a user installs it: `cmake --install` into a prefix of its own, then run from
// a folder elsewhere with the source and build trees out of sight (a mount namespace with an empty
// tmpfs over them), where it must find its libraries, its flow, its models and its sample beside
// itself; its manual page and completion; Yosys and ABC found on PATH or named by VEXEL_YOSYS and
// VEXEL_ABC, for synthesis and proof alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/install/installed_run.h"

namespace fs = std::filesystem;

using vexel_test::quoted;
using vexel_test::temp_folder;

namespace {

// Installs the build tree into a fresh prefix; empty (with the failure recorded) when it fails.
fs::path install_prefix()
{
    const fs::path prefix = temp_folder("prefix");
    const vexel_test::CHILD_RUN r =
        vexel_test::run_shell("cmake --install " + quoted(vexel_test::binary_dir()) + " --prefix " + quoted(prefix) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0 ? prefix : fs::path();
}

} // namespace

// The prefix holds the program, its libraries, its data, the manual page and the completion, and
// the program finds its libraries relative to itself.
TEST(Install, LaysOutThePrefix)
{
    const fs::path p = install_prefix();
    ASSERT_FALSE(p.empty());
    for (const char *f : {"bin/vexel", "lib/librtm.so", "lib/libvexel_host.so", "lib/vexel/pkgIndex.tcl",
                          "share/vexel/yosys/synth_vexel.ys", "share/vexel/yosys/block_logic.v",
                          "share/vexel/yosys/block_cells.v", "share/vexel/sample.blif", "share/vexel/sample.sdc",
                          "share/vexel/verilog/fifo.v", "share/vexel/schema/retime.schema.json",
                          "share/man/man1/vexel.1", "share/bash-completion/completions/vexel"})
        EXPECT_TRUE(fs::is_regular_file(p / f)) << f;
    const std::string dynamic = vexel_test::run_command("readelf -d " + quoted(p / "bin" / "vexel"));
    EXPECT_NE(dynamic.find("[$ORIGIN/../lib]"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find(vexel_test::binary_dir().string()), std::string::npos) << dynamic;
    // The engine's Tcl package loads into a plain tclsh from the installed index.
    if (vexel_test::run_shell("command -v tclsh8.6 >/dev/null").status == 0) {
        EXPECT_EQ(vexel_test::run_command("echo 'puts [package require ::velmora::rtm_internal]' | TCLLIBPATH=" +
                                          quoted(p / "lib" / "vexel") + " tclsh8.6 2>&1"),
                  "1.0\n");
    }
    // The manual page is the help text.
    const std::string man = vexel_test::read_file(p / "share/man/man1/vexel.1");
    EXPECT_EQ(man, vexel_test::run_command(quoted(p / "bin" / "vexel") + " help --man 2>/dev/null"));
}

// From a folder elsewhere, with the trees it was built from out of sight: the sample, Verilog
// retimed and proven with its page, the JSON against the installed schemas, the manual page and
// the completion.
TEST(Install, RunsWithTheTreesOutOfSight)
{
    if (!vexel_test::yosys_and_abc_installed())
        GTEST_SKIP() << "Yosys and ABC are not installed";
    const fs::path p = install_prefix();
    ASSERT_FALSE(p.empty());
    vexel_test::CHILD_RUN r;
    if (!vexel_test::run_hidden(p / "bin" / "vexel", r))
        GTEST_SKIP() << "no mount namespace can be made here (not root)";
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ALL CHECKS PASSED"), std::string::npos) << r.output;
}

// Yosys and ABC only under another prefix on PATH (ABC by the name Yosys's own build gives it):
// synthesis and proof find them there. VEXEL_YOSYS naming a wrapper: both steps run it. None
// found: the error says which names were looked for, and where.
TEST(Install, FindsYosysAndAbcOneWay)
{
    if (!vexel_test::yosys_and_abc_installed())
        GTEST_SKIP() << "Yosys and ABC are not installed";
    const fs::path p = install_prefix();
    ASSERT_FALSE(p.empty());
    const fs::path tools = temp_folder("tools"), work = temp_folder("work");
    fs::create_directories(tools / "bin");
    fs::create_symlink("/usr/bin/yosys", tools / "bin" / "yosys");
    fs::create_symlink("/usr/bin/berkeley-abc", tools / "bin" / "yosys-abc");
    const std::string vexel = quoted(p / "bin" / "vexel");
    const std::string retime = vexel + " retime " + quoted(p / "share/vexel/verilog/mul_stages.v") +
                               " --top mul_stages --clock clk=4 --quiet --write-blif out.blif --prove";
    const std::string in_work = "cd " + quoted(work) + " && ";

    // Only there: PATH holds that folder alone (/bin and /usr/bin hold the Debian programs).
    vexel_test::CHILD_RUN r = vexel_test::run_shell(in_work + "env -u VEXEL_YOSYS -u VEXEL_ABC PATH=" +
                                                    quoted(tools / "bin") + " " + retime + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("proof: equivalent"), std::string::npos) << r.output;

    // A wrapper that logs its calls: synthesis runs it, and so does the proof.
    const fs::path wrapper = tools / "logging-yosys", log = tools / "calls.log";
    std::ofstream(wrapper) << "#!/bin/sh\necho \"$*\" >> " << quoted(log) << "\nexec /usr/bin/yosys \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all, fs::perm_options::add);
    r = vexel_test::run_shell(in_work + "VEXEL_YOSYS=" + quoted(wrapper) + " " + retime + " -o wrapped 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string calls = vexel_test::read_file(log);
    EXPECT_NE(calls.find("mul_stages.synth.ys"), std::string::npos) << calls;      // synthesis
    EXPECT_NE(calls.find("original.read.ys"), std::string::npos) << calls;         // the proof

    // None to be found.
    r = vexel_test::run_shell(in_work + "env -u VEXEL_YOSYS -u VEXEL_ABC PATH=/nonexistent " + retime + " 2>&1");
    EXPECT_EQ(r.status, 1 << 8) << r.output;
    EXPECT_NE(r.output.find("no yosys on PATH (/nonexistent)"), std::string::npos) << r.output;
    r = vexel_test::run_shell(in_work + "VEXEL_ABC=/nonexistent/abc " + vexel + " prove " +
                              quoted(p / "share/vexel/sample.blif") + " " + quoted(p / "share/vexel/sample.blif") + " 2>&1");
    EXPECT_EQ(r.status, 1 << 8) << r.output;
    EXPECT_NE(r.output.find("VEXEL_ABC names '/nonexistent/abc'"), std::string::npos) << r.output;
}

// VEXEL_DATA_DIR overrides the data beside the program: a folder without the flow is named in
// the error.
TEST(Install, DataFolderFromTheEnvironment)
{
    const fs::path p = install_prefix();
    ASSERT_FALSE(p.empty());
    const fs::path empty = temp_folder("data");
    const std::string vexel = quoted(p / "bin" / "vexel");
    vexel_test::CHILD_RUN r = vexel_test::run_shell("cd " + quoted(empty) + " && VEXEL_DATA_DIR=" + quoted(empty) + " " +
                                                    vexel + " info --quiet 2>&1");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find((empty / "sample.blif").string()), std::string::npos) << r.output;
    fs::copy(p / "share" / "vexel", empty / "copy", fs::copy_options::recursive);
    r = vexel_test::run_shell("cd " + quoted(empty) + " && VEXEL_DATA_DIR=" + quoted(empty / "copy") + " " + vexel +
                              " info --quiet 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
}

// Every command's --json document, and a report file a retime wrote, names its format and
// validates against the installed JSON Schema of that name (python3-jsonschema checks it).
TEST(Install, JsonOutputsMatchTheirSchemas)
{
    if (vexel_test::run_shell("python3 -c 'import jsonschema' 2>/dev/null").status != 0)
        GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps.sh installs it)";
    const fs::path p = install_prefix();
    ASSERT_FALSE(p.empty());
    const fs::path work = temp_folder("json");
    const std::string vexel = quoted(p / "bin" / "vexel"), sample = quoted(p / "share/vexel/sample.blif");
    const std::string mul = quoted(p / "share/vexel/verilog/mul_stages.v") + " --top mul_stages";
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"info", "info " + sample},
        {"fit", "fit " + sample},
        {"sta", "sta " + sample},
        {"retime", "retime " + sample + " -o r --write-blif r.blif"},
        {"fast-forward", "fast-forward " + sample + " -o ff"},
        {"hold-paths", "hold-paths " + sample + " -o hp"},
        {"options", "options"},
        {"options", "options --all"},
        {"report", "report r/sample.fit.rpt"},
        {"synth", "synth " + mul + " -o s"},
        {"prove", "prove " + sample + " r.blif"},
        {"retime", "retime " + mul + " --clock clk=3 -o rv --write-blif rv.blif --prove"},
    };
    for (const auto &[schema, args] : runs) {
        SCOPED_TRACE(args);
        if ((schema == "synth" || schema == "prove" || args.find("--prove") != std::string::npos) &&
            !vexel_test::yosys_and_abc_installed())
            continue;
        const vexel_test::CHILD_RUN r =
            vexel_test::run_shell("cd " + quoted(work) + " && " + vexel + " " + args + " --json" +
                                  (schema == "options" || schema == "report" ? "" : " --quiet") + " 2>/dev/null > out.json");
        EXPECT_EQ(r.status, 0) << vexel_test::read_file(work / "out.json");
        const vexel_test::CHILD_RUN v = vexel_test::run_shell(
            "cd " + quoted(work) + " && python3 -c 'import json, sys, jsonschema; d = json.load(open(\"out.json\")); "
            "assert d[\"schema\"] == \"vexel-" + schema + "/1\", d[\"schema\"]; "
            "jsonschema.validate(d, json.load(open(sys.argv[1])))' " +
            quoted(p / "share/vexel/schema" / (schema + ".schema.json")) + " 2>&1");
        EXPECT_EQ(v.status, 0) << v.output;
    }
}
