/*
 * Gives test cases their folders, scoped process state, end-of-case functions and child processes.
 * Folder names come from the running test's suite and name, and environment variables choose the
 * scratch parent and the benchmark folder. The child-run helpers build a command line and hand it
 * to run_shell, which collects the output and wait status. in_fresh_process joins these parts: it
 * writes an INI file into the scratch folder, starts the same case there and checks the outcome.
 * The scoped classes read the old state on construction and restore it on destruction.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "host/support/cfg/cfg.h"

namespace vexel_test {

std::filesystem::path source_dir() { return VEXEL_SOURCE_DIR; }

std::filesystem::path binary_dir() { return VEXEL_BINARY_DIR; }

bool large_designs_left_to_per_case_runs()
{
    const char *env = std::getenv("VEXEL_TEST_NO_BENCHMARKS");
    // Unset, empty and exactly "0" mean no; any other text, even "00", means yes.
    return env && *env && std::strcmp(env, "0") != 0;
}

std::filesystem::path benchmarks_dir()
{
    // The run of all cases in one process leaves the benchmark designs to the per-case runs.
    if (large_designs_left_to_per_case_runs())
        return {};
    // A folder named here that doesn't exist gives an empty path; the default folder is not tried
    // instead.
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
    // Parameterised tests have slashes in their names, which would otherwise make nested folders.
    for (char &c : name)
        if (c == '/')
            c = '_';
    // A run of all cases in one process keeps its folders apart from the per-case runs beside it.
    const char *folder = std::getenv("VEXEL_TEST_SCRATCH");
    std::filesystem::path p =
        binary_dir() / "testwork" / (folder && *folder ? folder : "scratch") / name;
    // A second folder for the same case replaces the first; the working directory leaves it first.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) {
        // From inside p the relative path is "." or, say, "sub", and the process steps up to the
        // parent before p is removed; from a sibling it starts with ".." and the directory stays
        // as it is.
        const auto rel = cwd.lexically_relative(p);
        if (!rel.empty() && *rel.begin() != "..")
            std::filesystem::current_path(p.parent_path());
    }
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// m_before is read in the initialiser list, before the body changes the directory. A dir that
// can't be entered throws, and the destructor then doesn't run.
SCOPED_WORKING_DIR::SCOPED_WORKING_DIR(const std::filesystem::path &dir) : m_dir(dir), m_before(std::filesystem::current_path())
{
    std::filesystem::current_path(m_dir);
}

SCOPED_WORKING_DIR::~SCOPED_WORKING_DIR()
{
    // The error code keeps a vanished folder from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::current_path(m_before, ec);
}

SCOPED_INI_VALUES::SCOPED_INI_VALUES() : m_saved(cfg_get_all_values()) {}

SCOPED_INI_VALUES::~SCOPED_INI_VALUES() { cfg_restore_all_values(m_saved); }

namespace {

std::vector<std::function<void()>> &test_end_functions()
{
    // Made on first use, so registration doesn't depend on the order in which statics are
    // initialised.
    static std::vector<std::function<void()>> s;
    return s;
}

} // namespace

void at_test_end(std::function<void()> fn) { test_end_functions().push_back(std::move(fn)); }

void run_test_end_functions()
{
    std::vector<std::function<void()>> fns;
    // The list is emptied before the functions run, so one that registers another doesn't disturb
    // this loop; the new one waits for the next call.
    fns.swap(test_end_functions());
    for (auto it = fns.rbegin(); it != fns.rend(); ++it)
        (*it)();
}

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

CHILD_RUN run_shell(const std::string &cmd)
{
    CHILD_RUN run;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        run.output = "popen failed";
        return run;
    }
    char buf[4096];
    size_t n;
    // Reads to the end of the output before pclose, so a child that prints more than the pipe
    // holds isn't left blocked.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        run.output.append(buf, n);
    run.status = pclose(p);
    return run;
}

CHILD_RUN run_self(const std::filesystem::path &dir, const std::string &env_var, const std::string &filter,
                   const std::string &extra_args)
{
    // Resolved in this process, because inside the shell the same link would name a different
    // program.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string cmd = "cd '" + dir.string() + "' && " + env_var + "=1 '" + exe + "' --gtest_filter=" + filter +
                            (extra_args.empty() ? "" : " " + extra_args) + " 2>&1";
    return run_shell(cmd);
}

std::string run_command(const std::string &command)
{
    return run_shell(command + " 2>&1").output;
}

bool in_fresh_process(const std::string &ini_text)
{
    static constexpr const char *k_env = "VEXEL_FRESH_PROCESS_CASE";
    // The variable is set only on the child's command line below, so the child goes on with the
    // case instead of starting another process.
    if (std::getenv(k_env) != nullptr)
        return true;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const std::filesystem::path dir = scratch_dir();
    std::ofstream(dir / "vexel.ini") << ini_text;
    // The child's own scratch folders lie apart from this one.
    const char *folder = std::getenv("VEXEL_TEST_SCRATCH");
    // The child runs a case of the same name, so with a shared parent its scratch_dir() would
    // remove the folder holding its vexel.ini. For example, "scratch" becomes "scratch_fresh".
    const std::string child_folder = std::string(folder && *folder ? folder : "scratch") + "_fresh";
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string cmd = "cd '" + dir.string() + "' && " + k_env + "=1 VEXEL_TEST_SCRATCH='" + child_folder +
                            "' '" + exe + "' --gtest_filter='" + name + "' 2>&1";
    const CHILD_RUN run = run_shell(cmd);
    EXPECT_EQ(run.status, 0) << run.output;
    // The exit status alone isn't enough: GoogleTest also exits with 0 when the case was skipped
    // or the filter matched nothing.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    return false;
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
    // Directory iteration has no specified order; sorting gives the same sequence on each run.
    std::sort(designs.begin(), designs.end());
    return designs;
}

std::string internal_error_of(const std::function<void()> &f)
{
    // Works only while internal errors are set to throw, as the test program's main does;
    // exceptions of other types pass through to the caller.
    try {
        f();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        return e.condition();
    }
    return "";
}

} // namespace vexel_test
