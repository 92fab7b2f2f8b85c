// Equivalence checks of two BLIF files with ABC (berkeley-abc), for the tests of the design
// database and the BLIF import/export. Tests skip when ABC is not installed.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/host/design/cdb/abc_prove.h"
#include "tests/support/test_support.h"

namespace vexel_test {

inline const char *abc_program() { return vexel_abc::program(); }
inline bool abc_available() { return std::filesystem::exists(abc_program()); }

// Runs one ABC command ("cec", "dsec -r", ...) on the two files and returns ABC's output.
// The file names come from the test itself (scratch folders and benchmark paths).
inline std::string abc_run(const std::string &command, const std::filesystem::path &a, const std::filesystem::path &b)
{
    return vexel_abc::run_on(run_command, command, a, b);
}

// Runs an ABC script (commands separated by ";", file names from the test itself) and returns
// ABC's output.
inline std::string abc_run_script(const std::string &script) { return vexel_abc::run_script(run_command, script); }

inline bool abc_says_equivalent(const std::string &out) { return vexel_abc::says_equivalent(out); }

// The registers of a BLIF file: output net -> initial value (the .latch line's last field).
inline std::map<std::string, std::string> abc_registers_of(const std::filesystem::path &blif)
{
    return vexel_abc::registers_of(blif);
}

// The designs' miter reduced by signal correspondence, then proven (vexel_abc).
inline std::string abc_prove_by_signal_correspondence(const std::filesystem::path &a, const std::filesystem::path &b)
{
    return vexel_abc::prove_by_signal_correspondence(run_command, a, b);
}

// Proves two BLIF designs sequentially equivalent from reset with ABC (the forms and verdicts of
// vexel_abc::prove_sequential).
inline std::string abc_prove_sequential(const std::filesystem::path &a, const std::filesystem::path &b)
{
    return vexel_abc::prove_sequential(run_command, a, b);
}

// A written design for ABC, which reads no Yosys register cells: Yosys maps the cells of `in` to
// latches and logic, running `passes` (e.g. "async2sync") before unmapping the controls, and
// writes `out` with its black boxes as models. Yosys's output when it failed, else "".
inline std::string yosys_map_register_cells(const std::filesystem::path &in, const std::filesystem::path &out,
                                            const std::string &passes = "")
{
    const CHILD_RUN y = run_shell("/usr/bin/yosys -q -p 'read_blif " + in.string() + "; simplemap; " +
                                  (passes.empty() ? "" : passes + "; ") + "dffunmap; write_blif -blackbox " +
                                  out.string() + "' 2>&1");
    return WIFEXITED(y.status) && WEXITSTATUS(y.status) == 0 ? std::string() : y.output + "\nyosys failed";
}

} // namespace vexel_test

#define VEXEL_REQUIRE_ABC()                                                                    \
    do {                                                                                       \
        if (!vexel_test::abc_available())                                                      \
            GTEST_SKIP() << "berkeley-abc not installed";                                      \
    } while (0)

// Skips a test that synthesises with Yosys and proves with ABC when either is missing.
#define VEXEL_REQUIRE_YOSYS_AND_ABC()                                                          \
    do {                                                                                       \
        if (!std::filesystem::exists("/usr/bin/yosys"))                                        \
            GTEST_SKIP() << "yosys not installed";                                             \
        VEXEL_REQUIRE_ABC();                                                                   \
    } while (0)
