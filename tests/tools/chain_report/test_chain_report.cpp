// The critical-chain report of vexel retime, end to end in a child process: on a design limited by
// a register loop the chain names exactly the loop's registers and paths, the timing script re-runs
// in `vexel tcl` on the saved retimed design and reports the chain's paths, and the loop's
// register-to-register slacks add up to the cycle's; names with Tcl's special characters survive
// into the script and back; on benchmarks the stage's summary figures equal the JSON summary's, and
// the registers of the chain carry the names of the written netlist.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/atcl/atcl_text.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using nlohmann::json;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// Two registers in a loop through four LUTs (a and b keep the halves apart); power-up values left
// open, so the retimer may move the registers anywhere.
std::string loop_blif(const std::string &r1, const std::string &r2)
{
    return ".model loop\n.inputs clk a b\n.outputs y\n.names " + r2 + " a n1\n11 1\n.names n1 n2\n0 1\n.latch n2 " + r1 +
           " re clk 3\n.names " + r1 + " n3\n0 1\n.names n3 b n4\n10 1\n.latch n4 " + r2 + " re clk 3\n.names " + r2 +
           " y\n1 1\n.end\n";
}

const char *k_loop_sdc = "create_clock -name clk -period 1 [get_ports clk]\n";

// The object of a report JSON found by name along a path of folders.
const json *find(const json &parent, const std::vector<std::string> &path)
{
    const json *o = &parent;
    for (const std::string &name : path) {
        const json *next = nullptr;
        if (o->contains("objects"))
            for (const json &c : (*o)["objects"])
                if (c.value("name", "") == name)
                    next = &c;
        if (next == nullptr)
            return nullptr;
        o = next;
    }
    return o;
}

// A cell's text (location cells are objects with their text).
std::string cell(const json &row, size_t c)
{
    if (row[c].is_string())
        return row[c].get<std::string>();
    return row[c].is_object() && row[c].contains("text") ? row[c]["text"].get<std::string>() : row[c].dump();
}

std::string ns(int ps)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", ps / 1000.0);
    return b;
}

// "From node    : X" and "To node      : Y" lines of a timing report.
std::vector<std::pair<std::string, std::string>> reported_paths(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line, from;
    while (std::getline(in, line)) {
        if (line.rfind("  From node    : ", 0) == 0)
            from = line.substr(17);
        else if (line.rfind("  To node      : ", 0) == 0)
            out.emplace_back(from, line.substr(17));
    }
    return out;
}

struct LOOP_RUN
{
    fs::path dir, out;
    VEXEL_RUN run;
    json summary, report;
    const json *chain = nullptr;     // the Critical Chain Details rows
    const json *limit = nullptr;     // the Critical Chain Summary rows
};

LOOP_RUN retime_loop(const std::string &r1, const std::string &r2)
{
    LOOP_RUN l;
    l.dir = vexel_test::scratch_dir();
    l.out = l.dir / "out";
    std::ofstream(l.dir / "loop.blif") << loop_blif(r1, r2);
    std::ofstream(l.dir / "loop.sdc") << k_loop_sdc;
    // The engine's own hold margins, not the zero margins of unit-delay compiles: with those the
    // retimer may stack registers on the loop's zero-delay connections, and which register it moves
    // then follows the order of the names, not the loop. The loop is at its best period already;
    // without setup-cost minimisation the retimer leaves its registers in their flip-flops (with
    // it, it may trade them for routing registers of equal period beside them, wherever the
    // placement's first analysis leads it).
    l.run = run_vexel_in(l.dir, {"retime", "loop.blif", "--delays", "unit", "-o", "out", "--json", "--quiet", "-ini",
                                 "RTM_REPORT_GENERATE_REPORT_TIMING_TCL=on", "-ini",
                                 "RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT=on", "-ini",
                                 "RTM_HOLD_SLACK_THRESHOLD=10", "-ini", "RTM_STATIC_HOLD_TH_MARGIN=0", "-ini",
                                 "RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER=off"});
    if (l.run.status != 0) {
        ADD_FAILURE() << l.run.err;
        return l;
    }
    l.summary = parse_summary(l.run);
    l.report = json::parse(vexel_test::read_file(l.out / "loop.fit.json"), nullptr, false);
    const json *limit = find(l.report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary"});
    const json *path = find(l.report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for Clock Domain clk"});
    if (limit == nullptr || path == nullptr) {
        ADD_FAILURE() << "no critical chain report in " << (l.out / "loop.fit.json");
        return l;
    }
    l.limit = &(*limit)["rows"];
    l.chain = &(*path)["tables"]["critical_chain"]["rows"];
    return l;
}

// The atom part of a timing-node name ("q1" of "q1~reg").
std::string atom_of(const std::string &name) { return name.substr(0, name.find('~')); }

// The registers of the chain's critical sections, in chain order (what the timing script reports):
// the registers in critical rows, and the register that ends a critical section (its row carries
// the chain's closing label when the section closes the chain). After the write-back the report
// names a register the retime created by its atom, the script by its timing node.
std::vector<std::string> critical_registers(const json &rows)
{
    std::vector<std::string> out;
    auto critical = [&](size_t r) { return cell(rows[r], 0).find("(Critical)") != std::string::npos; };
    for (size_t r = 1; r < rows.size(); ++r)
        if ((critical(r) || (r > 1 && critical(r - 1))) && !cell(rows[r], 2).empty() &&
            (out.empty() || out.back() != cell(rows[r], 3)))
            out.push_back(cell(rows[r], 3));
    return out;
}

} // namespace

TEST(VexelChainReport, RegisterLoopNamesItsRegistersPathsAndSlacks)
{
    LOOP_RUN l = retime_loop("q1", "q2");
    ASSERT_NE(l.chain, nullptr);
    const json &clock = l.summary["clocks"][0];

    // The summary: an RTL loop, with the slack and the relationship of the JSON summary.
    ASSERT_EQ(l.limit->size(), 2u);
    EXPECT_EQ(cell((*l.limit)[1], 0), "Clock Domain clk");
    EXPECT_EQ(cell((*l.limit)[1], 1), "RTL Loop");
    EXPECT_EQ(cell((*l.limit)[1], 3), ns(clock["setup_slack_after_ps"].get<int>()));
    EXPECT_EQ(cell((*l.limit)[1], 4), ns(clock["period_ps"].get<int>()));

    // The details: only the loop's cells, its two registers numbered #1 and #2, the chain closing on
    // its first register.
    std::set<std::string> ids, registers;
    const std::set<std::string> loop_cells{"q1", "q2", "n1", "n2", "n3", "n4"};
    for (size_t r = 1; r < l.chain->size(); ++r) {
        const std::string element = cell((*l.chain)[r], 3);
        EXPECT_TRUE(loop_cells.count(element.substr(0, element.find('~')))) << element;
        if (!cell((*l.chain)[r], 2).empty()) {
            ids.insert(cell((*l.chain)[r], 2));
            registers.insert(element.substr(0, element.find('~')));
        }
    }
    EXPECT_EQ(ids, (std::set<std::string>{"#1", "#2"}));
    EXPECT_EQ(registers, (std::set<std::string>{"q1", "q2"}));
    EXPECT_EQ(cell((*l.chain)[1], 3), cell(l.chain->back(), 3));
    // The chain can be located: its location object names the registers.
    const json *path = find(l.report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for Clock Domain clk"});
    const std::string locate = (*path)["locate"].get<std::string>();
    EXPECT_EQ(locate.rfind("critical_chain", 0), 0u) << locate;
    EXPECT_NE(locate.find("q2~reg"), std::string::npos) << locate;

    // The timing script re-runs on the saved retimed design and reports the chain's critical path.
    const std::vector<std::string> critical = critical_registers(*l.chain);
    ASSERT_EQ(critical.size(), 2u);
    VEXEL_RUN script = run_vexel_in(l.out, {"tcl", "retime_cc_report_timing.tcl"});
    ASSERT_EQ(script.status, 0) << script.err;
    const auto paths = reported_paths(vexel_test::read_file(l.out / "loop.retime.sta.tao"));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(atom_of(paths[0].first), atom_of(critical[0]));
    EXPECT_EQ(atom_of(paths[0].second), atom_of(critical[1]));

    // Around the loop the register-to-register slacks add up to the cycle's: two registers of one
    // period against four LUTs of one unit each.
    std::ofstream(l.out / "cycle.tcl")
        << "project_open loop\ncreate_timing_netlist -snapshot retimed\nread_sdc\nupdate_timing_netlist\n"
           "set total 0.0\n"
           "foreach {from to} [list {" << paths[0].first << "} {" << paths[0].second << "} {" << paths[0].second << "} {"
        << paths[0].first << "}] {\n"
           "  set r [report_timing -setup -from [list $from] -to [list $to] -file hops.txt -append]\n"
           "  set total [expr {$total + [lindex $r 1]}]\n"
           "}\n"
           "set f [open total.txt w]; puts -nonewline $f [format %.3f $total]; close $f\n";
    VEXEL_RUN cycle = run_vexel_in(l.out, {"tcl", "cycle.tcl"});
    ASSERT_EQ(cycle.status, 0) << cycle.err;
    EXPECT_EQ(vexel_test::read_file(l.out / "total.txt"), "-2.000") << vexel_test::read_file(l.out / "hops.txt");

    // Reopening needs a project.
    std::ofstream(l.out / "bad.tcl") << "create_timing_netlist -snapshot retimed\n";
    VEXEL_RUN bad = run_vexel_in(l.out, {"tcl", "bad.tcl"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("no project is open"), std::string::npos) << bad.err;
}

// Register names with [ ] $ " \ reach the timing script and come back from its reports unchanged,
// and the report prints them (`vexel --report`).
TEST(VexelChainReport, SpecialNamesSurviveIntoTheScriptAndBack)
{
    const std::string r1 = "q[1]", r2 = "q$2\"x\\y";
    LOOP_RUN l = retime_loop(r1, r2);
    ASSERT_NE(l.chain, nullptr);
    const std::vector<std::string> critical = critical_registers(*l.chain);
    ASSERT_EQ(critical.size(), 2u);
    EXPECT_EQ(critical[0].rfind(r1 + "~", 0), 0u) << critical[0];
    EXPECT_EQ(critical[1].rfind(r2 + "~", 0), 0u) << critical[1];
    VEXEL_RUN script = run_vexel_in(l.out, {"tcl", "retime_cc_report_timing.tcl"});
    ASSERT_EQ(script.status, 0) << script.err;
    const auto paths = reported_paths(vexel_test::read_file(l.out / "loop.retime.sta.tao"));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].first.rfind(r1 + "~", 0), 0u) << paths[0].first;
    EXPECT_EQ(paths[0].second.rfind(r2 + "~", 0), 0u) << paths[0].second;

    VEXEL_RUN printed = run_vexel_in(l.out, {"--report", "loop.fit.rpt"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, vexel_test::read_file(l.out / "loop.fit.rpt"));
    EXPECT_NE(printed.out.find(critical[1]), std::string::npos);
}

// On benchmarks the stage's Critical Chain Summary shows, per clock, the slack and the relationship
// that the JSON summary reports after the retime.
TEST(VexelChainReport, BenchmarkSummaryFiguresEqualTheJson)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    for (const char *design : {"s27", "s298", "s344", "s382"}) {
        SCOPED_TRACE(design);
        const fs::path dir = vexel_test::scratch_dir();
        VEXEL_RUN r = run_vexel_in(dir, {"retime", (vexel_test::benchmarks_dir() / (std::string(design) + ".blif")).string(),
                                         "-o", "out", "--json", "--quiet", "-ini",
                                         "RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT=on"});
        ASSERT_EQ(r.status, 0) << r.err;
        const json summary = parse_summary(r);
        fs::path report_file;
        for (const auto &f : fs::directory_iterator(dir / "out"))
            if (f.path().string().size() > 9 && f.path().string().rfind(".fit.json") == f.path().string().size() - 9)
                report_file = f.path();
        ASSERT_FALSE(report_file.empty());
        const json report = json::parse(vexel_test::read_file(report_file), nullptr, false);
        const json *limit = find(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary"});
        ASSERT_NE(limit, nullptr);
        const json &rows = (*limit)["rows"];
        size_t matched = 0;
        for (const json &clock : summary["clocks"]) {
            const std::string name = "Clock Domain " + clock["name"].get<std::string>();
            for (size_t i = 1; i < rows.size(); ++i) {
                if (cell(rows[i], 0) != name)
                    continue;
                ++matched;
                EXPECT_EQ(cell(rows[i], 3), ns(clock["setup_slack_after_ps"].get<int>())) << name;
                EXPECT_EQ(cell(rows[i], 4), ns(clock["period_ps"].get<int>())) << name;
            }
        }
        EXPECT_EQ(matched, summary["clocks"].size());
    }
}

// After the write-back the chain's register cells name the written design's registers: under unit
// delays the retime of s298 moves its registers onto routing elements, and the report, written
// while the engine still named those by their routing-element timing nodes, names the latches of
// the written netlist; the chain's locate text names them too.
TEST(VexelChainReport, LocateNamesAreTheWrittenDesignsNames)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    const fs::path dir = vexel_test::scratch_dir();
    VEXEL_RUN r = run_vexel_in(dir, {"retime", (vexel_test::benchmarks_dir() / "s298.blif").string(), "--delays", "unit",
                                     "-o", "out", "--json", "--quiet", "--write-blif", "out/written.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> latches;
    std::istringstream blif(vexel_test::read_file(dir / "out" / "written.blif"));
    for (std::string line; std::getline(blif, line);)
        if (line.rfind(".latch ", 0) == 0) {
            std::istringstream words(line);
            std::string latch, in, out;
            words >> latch >> in >> out;
            latches.insert(out);
        }
    ASSERT_FALSE(latches.empty());
    const json report = json::parse(vexel_test::read_file(dir / "out" / "top.fit.json"), nullptr, false);
    const json *path = find(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for Clock Domain clock"});
    ASSERT_NE(path, nullptr);
    const json &rows = (*path)["tables"]["critical_chain"]["rows"];
    const std::string locate = (*path)["locate"].get<std::string>();
    int registers = 0, renamed = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::string name = cell(rows[i], 3);
        if (cell(rows[i], 2).empty() || name.find_first_not_of('-') == std::string::npos)
            continue; // not a register (or a separator line)
        ++registers;
        // A register the retime made is named as written; one it left is its register's node.
        const bool written = latches.count(name) != 0;
        renamed += written ? 1 : 0;
        EXPECT_TRUE(written || (name.size() > 4 && name.compare(name.size() - 4, 4, "~reg") == 0 &&
                                latches.count(name.substr(0, name.size() - 4))))
            << name;
        if (written) {
            // The locate text quotes names for Tcl (brackets and the like escaped).
            std::string quoted = name;
            atcl_transform_string(quoted);
            EXPECT_NE(locate.find("\"" + quoted + "\""), std::string::npos) << name;
        }
    }
    EXPECT_GT(registers, 0);
    EXPECT_GT(renamed, 0);
}
