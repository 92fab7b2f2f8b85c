// `vexel hold-paths` on the bundled sample design in a child process: the four hold-path logs in
// the working directory, with every recorded path in the verbose logs and the distinct paths
// sorted in the others; the fitted sample meets hold everywhere, and with a hold margin no path
// can meet, every path that met hold fails it instead. Nothing is retimed: the written netlist has
// the registers of the design.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;

namespace {

std::vector<std::string> lines_of(const fs::path &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The distinct log holds the verbose log's lines, sorted and once each.
void expect_distinct_of(const fs::path &distinct, const fs::path &verbose)
{
    const std::vector<std::string> d = lines_of(distinct), v = lines_of(verbose);
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
    EXPECT_EQ(std::set<std::string>(d.begin(), d.end()), std::set<std::string>(v.begin(), v.end()));
    EXPECT_EQ(std::set<std::string>(d.begin(), d.end()).size(), d.size());
}

} // namespace

TEST(HoldPaths, LogsOfTheSampleWithAndWithoutAHoldMargin)
{
    const fs::path dir = vexel_test::scratch_dir();
    const auto r = run_vexel_in(dir, {"hold-paths", "--json", "--quiet", "--write-blif", "out.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    EXPECT_EQ(j["violating_paths"], 0);
    EXPECT_GT(j["satisfying_paths"].get<int>(), 0);
    EXPECT_EQ(j["satisfying_paths"].get<size_t>(), lines_of(dir / "hold_satisfying_paths_verbose.log").size());
    EXPECT_EQ(j["satisfying_path_texts"].get<size_t>(), lines_of(dir / "hold_satisfying_paths.log").size());
    expect_distinct_of(dir / "hold_satisfying_paths.log", dir / "hold_satisfying_paths_verbose.log");
    for (const std::string &l : lines_of(dir / "hold_satisfying_paths_verbose.log"))
        EXPECT_NE(l.find(" --> "), std::string::npos) << l; // a path has two ends at least
    EXPECT_EQ(vexel_test::latches_in(dir / "out.blif"),
              vexel_test::latches_in(vexel_test::source_dir() / "designs" / "sample.blif"));

    // Its progress lines say what it does: it records paths, it does not retime.
    const auto p = run_vexel_in(dir, {"hold-paths"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.err.find("vexel: recording the hold paths a retime could change\n"), std::string::npos) << p.err;
    EXPECT_EQ(p.err.find("retim"), p.err.find("retime could change")) << p.err;

    const fs::path margin_dir = vexel_test::scratch_dir() / "margin";
    fs::create_directories(margin_dir);
    const auto m = run_vexel_in(margin_dir, {"hold-paths", "--json", "--quiet", "-ini", "RTM_STATIC_HOLD_TH_MARGIN=100000"});
    ASSERT_EQ(m.status, 0) << m.err;
    const nlohmann::json k = parse_summary(m);
    EXPECT_GT(k["violating_paths"].get<int>(), 0);
    EXPECT_EQ(k["satisfying_paths"], 0);
    EXPECT_EQ(k["violating_paths"].get<size_t>(), lines_of(margin_dir / "hold_violating_paths_verbose.log").size());
    expect_distinct_of(margin_dir / "hold_violating_paths.log", margin_dir / "hold_violating_paths_verbose.log");
}

// A log that cannot be written (a folder stands in its place) ends the run before any work with
// the system's reason and a non-zero exit, not with counts of what was lost; the logs of an
// earlier run stay whole, so that no set of logs mixes two runs.
TEST(HoldPaths, ALogThatCannotBeWrittenFailsTheRun)
{
    const fs::path dir = vexel_test::scratch_dir();
    fs::create_directories(dir / "hold_violating_paths.log" / "blocker");
    std::ofstream(dir / "hold_satisfying_paths_verbose.log") << "an earlier run's path\n";
    const auto r = run_vexel_in(dir, {"hold-paths", "--quiet"});
    const std::string said = r.out + r.err;
    EXPECT_NE(r.status, 0) << said;
    EXPECT_EQ(said.find("fitting the design"), std::string::npos) << said;
    EXPECT_NE(said.find("hold_violating_paths.log: cannot write the file"), std::string::npos) << said;
    EXPECT_EQ(said.find("failing hold:"), std::string::npos) << said;
    EXPECT_EQ(lines_of(dir / "hold_satisfying_paths_verbose.log"), std::vector<std::string>{"an earlier run's path"});
    EXPECT_FALSE(fs::exists(dir / "hold_satisfying_paths.log"));
    EXPECT_FALSE(fs::exists(dir / "hold_violating_paths_verbose.log"));
    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
