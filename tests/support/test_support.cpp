#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vexel_test {

std::filesystem::path source_dir() { return VEXEL_SOURCE_DIR; }

std::filesystem::path benchmarks_dir()
{
    if (const char *env = std::getenv("VEXEL_BENCHMARKS"); env && *env) {
        std::filesystem::path p(env);
        return std::filesystem::is_directory(p) ? p : std::filesystem::path();
    }
    std::filesystem::path p = source_dir().parent_path() / "shared" / "benchmarks";
    return std::filesystem::is_directory(p) ? p : std::filesystem::path();
}

std::filesystem::path scratch_dir()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no_test";
    for (char &c : name)
        if (c == '/')
            c = '_';
    std::filesystem::path p = std::filesystem::path(VEXEL_BINARY_DIR) / "testwork" / "scratch" / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace vexel_test
