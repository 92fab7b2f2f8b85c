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

} // namespace vexel_test

// Skips the running test when the benchmark designs are not present.
#define VEXEL_REQUIRE_BENCHMARKS()                                                   \
    do {                                                                             \
        if (vexel_test::benchmarks_dir().empty())                                    \
            GTEST_SKIP() << "benchmark designs not found (../shared/benchmarks)";    \
    } while (0)
