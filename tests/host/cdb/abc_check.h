// Equivalence checks of two BLIF files with ABC (berkeley-abc), for the tests of the design
// database and the BLIF import/export. Tests skip when ABC is not installed.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace vexel_test {

inline const char *abc_program() { return "/usr/bin/berkeley-abc"; }
inline bool abc_available() { return std::filesystem::exists(abc_program()); }

// Runs one ABC command ("cec", "dsec -r", ...) on the two files and returns ABC's output.
// The file names come from the test itself (scratch folders and benchmark paths).
inline std::string abc_run(const std::string &command, const std::filesystem::path &a, const std::filesystem::path &b)
{
    std::string cmd = abc_program();
    cmd += " -c \"";
    cmd += command;
    cmd += " ";
    cmd += a.string();
    cmd += " ";
    cmd += b.string();
    cmd += "\"";
    return run_command(cmd);
}

inline bool abc_says_equivalent(const std::string &out) { return out.find("Networks are equivalent") != std::string::npos; }

} // namespace vexel_test

#define VEXEL_REQUIRE_ABC()                                                                    \
    do {                                                                                       \
        if (!vexel_test::abc_available())                                                      \
            GTEST_SKIP() << "berkeley-abc not installed";                                      \
    } while (0)
