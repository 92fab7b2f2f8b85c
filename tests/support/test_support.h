// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/msg/msg_internal_error.h"

namespace vexel_test {

// Root of the source tree.
std::filesystem::path source_dir();

// The folder of real benchmark designs (../shared/benchmarks beside the source tree, or
// $VEXEL_BENCHMARKS); empty when absent.
std::filesystem::path benchmarks_dir();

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

// Runs a shell command (written by the test itself) and returns what it printed, stderr included.
std::string run_command(const std::string &command);

// The benchmark designs (*.blif), sorted by name; with max_bytes, only files smaller than that.
std::vector<std::filesystem::path> benchmark_designs(std::uintmax_t max_bytes = 0);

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

// Skips the running test when the benchmark designs are not present.
#define VEXEL_REQUIRE_BENCHMARKS()                                                   \
    do {                                                                             \
        if (vexel_test::benchmarks_dir().empty())                                    \
            GTEST_SKIP() << "benchmark designs not found (../shared/benchmarks)";    \
    } while (0)
