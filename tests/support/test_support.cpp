#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

CHILD_RUN run_self(const std::filesystem::path &dir, const std::string &env_var, const std::string &filter,
                   const std::string &extra_args)
{
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string cmd = "cd '" + dir.string() + "' && " + env_var + "=1 '" + exe + "' --gtest_filter=" + filter +
                            (extra_args.empty() ? "" : " " + extra_args) + " 2>&1";
    CHILD_RUN run;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p))
        run.output += buf;
    run.status = pclose(p);
    return run;
}

std::string run_command(const std::string &command)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<std::filesystem::path> benchmark_designs(std::uintmax_t max_bytes)
{
    std::vector<std::filesystem::path> designs;
    const std::filesystem::path dir = benchmarks_dir();
    if (dir.empty())
        return designs;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".blif" && (max_bytes == 0 || std::filesystem::file_size(entry.path()) < max_bytes))
            designs.push_back(entry.path());
    std::sort(designs.begin(), designs.end());
    return designs;
}

std::string internal_error_of(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        return e.condition();
    }
    return "";
}

} // namespace vexel_test
