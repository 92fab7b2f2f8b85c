// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/support/msg/msg_internal_error.h"

namespace vexel_test {

// Root of the source tree.
std::filesystem::path source_dir();

// Root of the build tree (the program is `binary_dir() / "bin" / "vexel"`).
std::filesystem::path binary_dir();

// The folder of real benchmark designs (../shared/benchmarks beside the source tree, or
// $VEXEL_BENCHMARKS); empty when absent, and with VEXEL_TEST_NO_BENCHMARKS=1 (the run of all
// cases in one process, whose benchmark cases already ran one per process).
std::filesystem::path benchmarks_dir();

// True in the run of all cases in one process (VEXEL_TEST_NO_BENCHMARKS set and not 0), which
// leaves the large designs to the per-case runs.
bool large_designs_left_to_per_case_runs();

// A fresh, empty scratch folder for the running test case.
std::filesystem::path scratch_dir();

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path &path);

// What a child run of this test program printed (stdout and stderr) and its exit status.
struct CHILD_RUN {
    int status = -1;
    std::string output;
};

// Runs this test program again in `dir` with `env_var`=1 set, only the test cases `filter` selects,
// and `extra_args` after them (already quoted as the shell needs).
CHILD_RUN run_self(const std::filesystem::path &dir, const std::string &env_var, const std::string &filter,
                   const std::string &extra_args = "");

// Runs a shell command line (written by the test itself) and keeps what it printed on stdout and its
// wait status as pclose gives it ("popen failed" and -1 when it could not start).
CHILD_RUN run_shell(const std::string &cmd);

// Runs a shell command (written by the test itself) and returns what it printed, stderr included.
std::string run_command(const std::string &command);

// For a case that needs a process of its own (switches read once per process, records a process
// keeps): run from the test program, it runs this same case again in a child whose working
// directory holds a vexel.ini with ini_text, expects the child to pass, and returns false (the
// case then returns); in that child it returns true and the case goes on.
bool in_fresh_process(const std::string &ini_text = "");

// The benchmark designs (*.blif), sorted by name; with max_bytes, only files smaller than that.
std::vector<std::filesystem::path> benchmark_designs(std::uintmax_t max_bytes = 0);

// Makes dir the working directory for the scope and goes back to the one before at its end.
class SCOPED_WORKING_DIR
{
public:
    explicit SCOPED_WORKING_DIR(const std::filesystem::path &dir);
    ~SCOPED_WORKING_DIR();
    SCOPED_WORKING_DIR(const SCOPED_WORKING_DIR &) = delete;
    SCOPED_WORKING_DIR &operator=(const SCOPED_WORKING_DIR &) = delete;
    const std::filesystem::path &path() const { return m_dir; }

private:
    std::filesystem::path m_dir, m_before;
};

// Saves every INI value (host/support/cfg) and puts exactly that set back at the end of the scope.
class SCOPED_INI_VALUES
{
public:
    SCOPED_INI_VALUES();
    ~SCOPED_INI_VALUES();
    SCOPED_INI_VALUES(const SCOPED_INI_VALUES &) = delete;
    SCOPED_INI_VALUES &operator=(const SCOPED_INI_VALUES &) = delete;

private:
    std::map<std::string, std::string> m_saved;
};

// Runs fn when the running test case ends, after its own destructors and before the checks that
// the case left the process as it found it (test_main.cpp). Later registrations run first. For
// helpers that change process-wide state for the rest of a case (open_debug_log).
void at_test_end(std::function<void()> fn);
// Runs and forgets the registered functions (the test program's listener calls it).
void run_test_end_functions();

// Runs f and returns the condition text of the internal error it reports ("" when none).
std::string internal_error_of(const std::function<void()> &f);

// Runs call and expects an internal error with exactly that condition text.
template <class F>
void expect_internal_error_at(const char *file, int line, F &&call, const std::string &condition)
{
    try {
        call();
        ADD_FAILURE_AT(file, line) << "no internal error, expected: " << condition;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), condition) << "at line " << line;
    }
}

} // namespace vexel_test

#define EXPECT_INTERNAL_ERROR(call, condition) \
    ::vexel_test::expect_internal_error_at(__FILE__, __LINE__, call, condition)

// Skips the running test in the run of all cases in one process, which leaves its large designs
// to the per-case runs (they run in child processes, and one process adds nothing to them).
#define VEXEL_LEAVE_TO_PER_CASE_RUNS()                                                     \
    do {                                                                                   \
        if (vexel_test::large_designs_left_to_per_case_runs())                             \
            GTEST_SKIP() << "large design left to the per-case runs";                     \
    } while (0)

// Skips the running test when the benchmark designs are not present.
#define VEXEL_REQUIRE_BENCHMARKS()                                                         \
    do {                                                                                   \
        if (vexel_test::benchmarks_dir().empty())                                          \
            GTEST_SKIP() << "benchmark designs not found (../shared/benchmarks) or left to " \
                            "the per-case runs";                                           \
    } while (0)
