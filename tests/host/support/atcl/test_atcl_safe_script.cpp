// Script files in the safe interpreter: what a constraints file needs works (variables, expr,
// proc, loops, source of files beside it), errors and warnings name the innermost file and line,
// and the limits end runaway scripts.
#include <gtest/gtest.h>

#include <tcl.h>

#include <filesystem>
#include <fstream>

#include "host/support/atcl/atcl_safe_script.h"
#include "host/support/cfg/cfg.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// `note TEXT`: records TEXT with the place it was called from; `warn TEXT`: a warning;
// `fail TEXT`: fails like a host command.
struct RECORDER
{
    // Entries pile up in call order for as long as the fixture lives, each one "file:line text",
    // so one comparison checks both the order of the calls and their places.
    std::vector<std::string> notes;
};

int note(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    auto *self = ATCL_SAFE_SCRIPT::of(interp);
    // The place comes from the script object found through the interpreter, the recorder through
    // the command's client data. Without an argument objv[1] is not read, and the entry ends after
    // the space.
    static_cast<RECORDER *>(data)->notes.push_back(self->where() + " " + (objc > 1 ? Tcl_GetString(objv[1]) : ""));
    return TCL_OK;
}

int warn(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    atcl_warn(interp, objc > 1 ? Tcl_GetString(objv[1]) : "");
    // A warning returns TCL_OK, so the script runs on to its next command.
    return TCL_OK;
}

int fail(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // The message becomes the interpreter's result before the failure is noted, and TCL_ERROR then
    // ends the enclosing commands unless a catch stops it. The length -1 makes Tcl take the text
    // up to its terminating null.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(objc > 1 ? Tcl_GetString(objv[1]) : "failed", -1));
    atcl_note_failure(interp);
    return TCL_ERROR;
}

// Joins one safe interpreter to one recorder. The note command holds the address of rec, so a
// fixture must stay where it was built while its script can run.
struct SCRIPT_FIXTURE
{
    ATCL_SAFE_SCRIPT script{"test file"};
    RECORDER rec;
    SCRIPT_FIXTURE()
    {
        Tcl_CreateObjCommand(script.interp(), "note", note, &rec, nullptr);
        Tcl_CreateObjCommand(script.interp(), "warn", warn, nullptr, nullptr);
        Tcl_CreateObjCommand(script.interp(), "fail", fail, nullptr, nullptr);
    }
};

} // namespace

TEST(AtclSafeScript, WhatConstraintFilesUseWorks)
{
    const fs::path dir = vexel_test::scratch_dir();
    fs::create_directories(dir / "c");
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // it is evaluated. Here period is 2.5 * 2 = 5.0, and twice makes it 10.0.
    std::ofstream(dir / "c" / "main.tcl") << "set period [expr {2.5 * 2}]\n"
                                             "proc twice {x} { return [expr {$x * 2}] }\n"
                                             "foreach p {a b} { note \"$p [twice $period]\" }\n"
                                             "source [file join [file dirname [info script]] more.tcl]\n"
                                             "source more.tcl\n"
                                             "note [info script]\n";
    std::ofstream(dir / "c" / "more.tcl") << "\n\nnote \"more [info script]\"\n";
    SCRIPT_FIXTURE f;
    std::string error;
    const std::string main = (dir / "c" / "main.tcl").string(), more = (dir / "c" / "more.tcl").string();
    ASSERT_TRUE(f.script.eval_file(main, error)) << error;
    // The full path and the bare name must both reach the same more.tcl beside main.tcl. The last
    // entry shows that info script and the line count are back with main.tcl after the nested
    // files end.
    EXPECT_EQ(f.rec.notes, (std::vector<std::string>{main + ":3 a 10.0", main + ":3 b 10.0",
                                                     more + ":3 more " + more, more + ":3 more " + more,
                                                     main + ":6 " + main}));
}

TEST(AtclSafeScript, ErrorsAndWarningsNameTheInnermostLine)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "inner.tcl") << "warn {one}\n\nif {1} {\n  warn two\n  fail {bad thing}\n}\n";
    struct CASE
    {
        std::string text, error;
    };
    const std::string inner = (dir / "inner.tcl").string();
    const CASE cases[] = {
        {"set a 1\n\nfail oops\n", "t.tcl:3: oops"},
        {"set a 1\nif {$a} {\n\n  fail {in a body}\n}\n", "t.tcl:4: in a body"},
        {"proc p {} {\n  fail {in a proc}\n}\n\np\n", "t.tcl:5: in a proc"},
        {"set x [expr {1 +}]\n", "t.tcl:1: missing operand at _@_\\nin expression \"1 +_@_\""},
        {"\n\nexec ls\n", "t.tcl:3: exec is not available in test files"},
        {"\nbreak\n", "t.tcl:2: invoked \"break\" outside of a loop"},
        {"source " + inner + "\n", inner + ":5: bad thing"},
        {"catch {fail first}\nnote x\nerror second\n", "t.tcl:3: second"},
    };
    for (const CASE &c : cases) {
        // A new fixture for each case keeps a noted failure or warning from reaching the next one.
        SCRIPT_FIXTURE f;
        std::string error;
        // Text evaluated as if it were t.tcl in the test's folder.
        fs::path old = fs::current_path();
        fs::current_path(dir);
        EXPECT_FALSE(f.script.eval_text(c.text, "t.tcl", error)) << c.text;
        // The working directory belongs to the whole process, so it is put back before the next
        // case reads it as its old one.
        fs::current_path(old);
        EXPECT_EQ(error, c.error) << c.text;
    }
    SCRIPT_FIXTURE f;
    std::string error;
    EXPECT_FALSE(f.script.eval_file(inner, error));
    EXPECT_EQ(f.script.warnings(), (std::vector<std::string>{inner + ":1: one", inner + ":4: two"}));
}

TEST(AtclSafeScript, LimitsEndRunawayScripts)
{
    // These settings outlive the fixtures, so the end of the test must put the defaults back for
    // whatever runs later in the process.
    cfg_set_value(ATCL_INI_TIME_LIMIT, "1");
    cfg_set_value(ATCL_INI_COMMAND_LIMIT, "100000");
    {
        SCRIPT_FIXTURE f;
        std::string error;
        // Two commands in the body make the loop count against the command limit, which is
        // expected to trip before the one second is over.
        EXPECT_FALSE(f.script.eval_text("set i 0\nwhile 1 { incr i; set x $i }\n", "loop.tcl", error));
        EXPECT_EQ(error, "loop.tcl:2: the test file did not finish within its limit of 100000 commands (INI "
                         "atcl_safe_command_limit)");
        // The limits start again with the next file.
        EXPECT_TRUE(f.script.eval_text("set i 0\nwhile {$i < 1000} { incr i }\n", "again.tcl", error)) << error;
        // The wait is 100000000 ms, almost 28 hours, and runs no further commands meanwhile, so
        // only the time limit can end it.
        EXPECT_FALSE(f.script.eval_text("after 100000000\n", "sleep.tcl", error));
        EXPECT_EQ(error, "sleep.tcl:1: the test file did not finish within its time limit of 1 s (INI atcl_safe_time_limit)");
    }
    {
        // A loop of one compiled command is not counted by Tcl; the time limit ends it.
        SCRIPT_FIXTURE f;
        std::string error;
        EXPECT_FALSE(f.script.eval_text("set i 0\n\nwhile 1 { incr i }\n", "spin.tcl", error));
        EXPECT_EQ(error, "spin.tcl:3: the test file did not finish within its time limit of 1 s (INI atcl_safe_time_limit)");
    }
    cfg_set_value(ATCL_INI_TIME_LIMIT, std::to_string(ATCL_DEFAULT_TIME_LIMIT));
    cfg_set_value(ATCL_INI_COMMAND_LIMIT, std::to_string(ATCL_DEFAULT_COMMAND_LIMIT));
}
