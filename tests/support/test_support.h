// Helpers shared by the test programs.
#pragma once

#include <filesystem>
#include <string>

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

} // namespace vexel_test

// Skips the running test when the benchmark designs are not present.
#define VEXEL_REQUIRE_BENCHMARKS()                                                   \
    do {                                                                             \
        if (vexel_test::benchmarks_dir().empty())                                    \
            GTEST_SKIP() << "benchmark designs not found (../shared/benchmarks)";    \
    } while (0)
