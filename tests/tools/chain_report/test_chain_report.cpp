// The critical-chain report of vexel retime, end to end in a child process: on a design limited by
// a register loop the chain names exactly the loop's registers and paths, the timing script re-runs
// in `vexel tcl` on the saved retimed design and reports the chain's paths, and the loop's
// register-to-register slacks add up to the cycle's; names with Tcl's special characters survive
// into the script and back; on benchmarks the stage's summary figures equal the JSON summary's (also
// under two clocks, for retime and Fast Forward), the summary lists related clock groups and lone
// transfers worst slack first, and the registers of the chain carry the names of the written
// netlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/support/atcl/atcl_text.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::report_object;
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

// A cell's text (location cells are objects with their text).
std::string cell(const json &row, size_t c)
{
    return vexel_test::cell_text(row[c]);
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
    const json *limit = report_object(l.report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary"});
    const json *path = report_object(l.report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for Clock Domain clk"});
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
    const json *path = report_object(l.report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for Clock Domain clk"});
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
        const json *limit = report_object(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary"});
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
// delays the retime of mult16a moves its registers onto routing elements (and gains, so it keeps
// them), and the report, written while the engine still named those by their routing-element
// timing nodes, names the latches of the written netlist; the chain's locate text names them too.
TEST(VexelChainReport, LocateNamesAreTheWrittenDesignsNames)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    const fs::path dir = vexel_test::scratch_dir();
    VEXEL_RUN r = run_vexel_in(dir, {"retime", (vexel_test::benchmarks_dir() / "mult16a.blif").string(), "--delays", "unit",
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
    const json report = json::parse(vexel_test::read_file(dir / "out" / "mult16a.fit.json"), nullptr, false);
    const json *path = report_object(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for Clock Domain pclk"});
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

namespace {

// Two benchmarks side by side in one design, each under its own clock (clka, clkb; 1 ns both):
// a top model instantiating the two, whose models keep their own text. The clocks are related,
// so a few paths cross between them through the shared input constraints.
std::string two_benchmarks(const std::string &a, const std::string &b)
{
    std::string top_inputs, top_outputs, cells, models;
    for (const auto &[tag, name, clock] : {std::tuple<std::string, std::string, std::string>{"a", a, "clka"},
                                           std::tuple<std::string, std::string, std::string>{"b", b, "clkb"}}) {
        std::string text = vexel_test::read_file(vexel_test::benchmarks_dir() / (name + ".blif"));
        const std::string sdc = vexel_test::read_file(vexel_test::benchmarks_dir() / (name + ".sdc"));
        const size_t open = sdc.find("get_ports {"), close = sdc.find('}', open);
        const std::string own_clock = sdc.substr(open + 11, close - open - 11);
        // The port list of .inputs or .outputs (continuation lines joined).
        auto ports = [&](const std::string &key) {
            std::vector<std::string> out;
            size_t at = text.find("\n" + key + " ");
            if (text.rfind(key + " ", 0) == 0)
                at = 0;
            else if (at != std::string::npos)
                ++at;
            if (at == std::string::npos)
                return out;
            std::string line;
            for (size_t end = at;; at = end + 1) {
                end = text.find('\n', at);
                std::string part = text.substr(at, end - at);
                const bool more = !part.empty() && part.back() == '\\';
                line += " " + (more ? part.substr(0, part.size() - 1) : part);
                if (!more || end == std::string::npos)
                    break;
            }
            std::istringstream words(line);
            for (std::string w; words >> w;)
                if (w != key)
                    out.push_back(w);
            return out;
        };
        cells += ".subckt m" + tag;
        for (const std::string &key : {std::string(".inputs"), std::string(".outputs")})
            for (const std::string &p : ports(key)) {
                const std::string top = p == own_clock ? clock : tag + "_" + p;
                cells += " " + p + "=" + top;
                (key == ".inputs" ? top_inputs : top_outputs) += " " + top;
            }
        cells += "\n";
        const size_t model = text.find(".model ");
        text.replace(model, text.find('\n', model) - model, ".model m" + tag);
        models += text + "\n";
    }
    return ".model both\n.inputs" + top_inputs + "\n.outputs" + top_outputs + "\n" + cells + ".end\n" + models;
}

// Every table of a report (JSON) by name, in report order.
void collect_tables(const json &o, std::vector<const json *> &tables)
{
    if (o.is_object()) {
        if (o.value("kind", "") == "table")
            tables.push_back(&o);
        for (const auto &[key, value] : o.items())
            if (value.is_structured())
                collect_tables(value, tables);
    } else if (o.is_array()) {
        for (const json &value : o)
            collect_tables(value, tables);
    }
}

std::vector<const json *> tables_named(const json &report, const std::string &name)
{
    std::vector<const json *> all, named;
    collect_tables(report, all);
    for (const json *t : all)
        if (t->value("name", "") == name)
            named.push_back(t);
    return named;
}

std::string mhz(double f)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.2f MHz", f);
    return b;
}

// The clocks of a transfer's report name ("Clock Domain X", "Transfer from A to B").
std::pair<std::string, std::string> transfer_clocks(const std::string &name)
{
    if (name.rfind("Clock Domain ", 0) == 0)
        return {name.substr(13), name.substr(13)};
    const size_t to = name.find(" to ");
    return {name.substr(14, to - 14), name.substr(to + 4)};
}

// A worst-case slack cell: of the transfers (slack, relationship in ps) a clock takes part in, the
// one worst relative to its relationship, the first of equals.
std::string worst_slack_cell(const std::vector<std::pair<int, int>> &slacks)
{
    std::pair<long long, long long> worst{2147483647, 1};
    for (const auto &[value, rel] : slacks) {
        const long long r = rel < 2 ? 1 : rel;
        if (value * worst.second < worst.first * r)
            worst = {value, r};
    }
    char b[64];
    std::snprintf(b, sizeof b, "%.3f (%.3f Relationship)", worst.first / 1000.0, worst.second / 1000.0);
    return b;
}

} // namespace

// Two benchmarks under two clocks: every Fmax and slack figure of the report's tables is the
// figure of the same run's JSON summary. vexel retime (with the before/after tables): the Fmax
// table shows each clock's Fmax, the chain summary's transfers into a clock have the clock's worst
// slack, and the slack table shows per clock the worst of the transfers it takes part in.
// vexel fast-forward: the step summary, the limiting chains and each transfer's step table show
// the steps' Fmax and transfer slacks, and the clock summaries show the steps' figures.
TEST(VexelChainReport, MultiClockReportTablesEqualTheJson)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "both.blif") << two_benchmarks("s27", "s344");
    std::ofstream(dir / "both.sdc") << "create_clock -name clka -period 1.000 [get_ports {clka}]\n"
                                       "create_clock -name clkb -period 1.000 [get_ports {clkb}]\n"
                                       "set_input_delay -clock clka 0 [all_inputs]\n"
                                       "set_output_delay -clock clka 0 [all_outputs]\n";
    auto cell_of = [](const json &row, size_t c) { return c < row.size() ? cell(row, c) : std::string(); };

    {
        SCOPED_TRACE("retime");
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "both.blif", "-o", "retimed", "--json", "--quiet", "-ini",
                                               "RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT=on"});
        ASSERT_EQ(r.status, 0) << r.err;
        const json summary = parse_summary(r);
        ASSERT_EQ(summary["clocks"].size(), 2u) << summary.dump(1);
        const json report = json::parse(vexel_test::read_file(dir / "retimed" / "both.fit.json"), nullptr, false);
        const json *fmax = report_object(report, {"Retime Stage", "Clock Fmax Summary"});
        const json *slack = report_object(report, {"Retime Stage", "Clock Worst-Case Slack Summary"});
        const json *limit = report_object(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary"});
        ASSERT_TRUE(fmax && slack && limit) << report.dump(1);
        std::map<std::string, std::vector<std::pair<int, int>>> involved; // clock -> its transfers' slacks
        std::map<std::string, int> worst_into;                             // clock -> worst slack captured
        for (size_t i = 1; i < (*limit)["rows"].size(); ++i) {
            const json &row = (*limit)["rows"][i];
            if (cell_of(row, 0).empty())
                continue;
            const auto [from, to] = transfer_clocks(cell_of(row, 0));
            const int value = static_cast<int>(std::lround(std::stod(cell_of(row, 3)) * 1000));
            const int rel = static_cast<int>(std::lround(std::stod(cell_of(row, 4)) * 1000));
            involved[from].push_back({value, rel});
            if (to != from)
                involved[to].push_back({value, rel});
            worst_into[to] = worst_into.count(to) ? std::min(worst_into[to], value) : value;
        }
        for (const json &clock : summary["clocks"]) {
            const std::string name = clock["name"];
            SCOPED_TRACE(name);
            ASSERT_TRUE(worst_into.count(name)) << limit->dump(1);
            EXPECT_EQ(worst_into[name], clock["setup_slack_after_ps"].get<int>());
            int listed = 0;
            for (const json &row : (*fmax)["rows"])
                if (cell_of(row, 0) == name) {
                    ++listed;
                    EXPECT_EQ(cell_of(row, 1), mhz(clock["fmax_mhz"].get<double>()));
                    EXPECT_EQ(cell_of(row, 5), mhz(clock["fmax_mhz"].get<double>()));
                }
            for (const json &row : (*slack)["rows"])
                if (cell_of(row, 0) == name) {
                    ++listed;
                    EXPECT_EQ(cell_of(row, 1), worst_slack_cell(involved[name]));
                }
            EXPECT_EQ(listed, 2) << fmax->dump(1) << slack->dump(1);
        }
    }

    SCOPED_TRACE("fast-forward");
    const VEXEL_RUN r = run_vexel_in(dir, {"fast-forward", "both.blif", "-o", "ff", "--json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json summary = parse_summary(r);
    const json &steps = summary["steps"];
    ASSERT_GE(steps.size(), 1u);
    const json report = json::parse(vexel_test::read_file(dir / "ff" / "both.fit.json"), nullptr, false);
    auto transfer = [&](size_t step, const std::string &name) -> const json * {
        for (const json &t : steps[step]["clock_transfers"])
            if (t["name"] == name)
                return &t;
        return nullptr;
    };
    // A step's worst-case slack cell of a clock.
    auto step_slack_cell = [&](size_t step, const std::string &clock) {
        std::vector<std::pair<int, int>> slacks;
        for (const json &t : steps[step]["clock_transfers"]) {
            const auto [from, to] = transfer_clocks(t["name"]);
            if (from == clock || to == clock)
                slacks.push_back({t["slack_ps"].get<int>(), t["relationship_ps"].get<int>()});
        }
        return worst_slack_cell(slacks);
    };
    const std::vector<const json *> step_summary = tables_named(report, "Fast Forward Step Summary");
    ASSERT_EQ(step_summary.size(), 1u);
    size_t step_rows = 0;
    for (const json &row : (*step_summary[0])["rows"]) {
        const std::string label = cell_of(row, 0);
        if (label != "Base" && label.rfind('#', 0) != 0)
            continue;
        const size_t step = label == "Base" ? 0 : std::stoul(label.substr(1));
        ASSERT_LT(step, steps.size()) << label;
        EXPECT_EQ(cell_of(row, 3), mhz(steps[step]["fmax_mhz"][cell_of(row, 2)].get<double>())) << label;
        ++step_rows;
    }
    EXPECT_EQ(step_rows, steps.size() * 2);

    const std::vector<const json *> limits = tables_named(report, "Fast Forward Limiting Critical Chains");
    ASSERT_EQ(limits.size(), 1u);
    size_t transfers = 0;
    for (size_t i = 1; i < (*limits[0])["rows"].size(); ++i) {
        const json &row = (*limits[0])["rows"][i];
        const json *t = transfer(steps.size() - 1, cell_of(row, 0));
        ASSERT_NE(t, nullptr) << cell_of(row, 0);
        EXPECT_EQ(cell_of(row, 1), ns((*t)["slack_ps"].get<int>())) << cell_of(row, 0);
        EXPECT_EQ(cell_of(row, 2), ns((*t)["relationship_ps"].get<int>())) << cell_of(row, 0);
        ++transfers;
    }
    EXPECT_EQ(transfers, steps.back()["clock_transfers"].size());

    // Each transfer's step table: a row per step it shows, then the limit.
    for (const json &ct : steps.back()["clock_transfers"]) {
        const std::string name = ct["name"];
        SCOPED_TRACE(name);
        const std::vector<const json *> details = tables_named(report, "Fast Forward Details for " + name);
        ASSERT_EQ(details.size(), 1u);
        const json &rows = (*details[0])["rows"];
        const bool domain = name.rfind("Clock Domain ", 0) == 0;
        const size_t slack_col = domain ? 3 : 2;
        size_t shown = 0;
        for (size_t i = 1; i < rows.size(); ++i) {
            const std::string label = cell_of(rows[i], 0);
            size_t step;
            if (label == "Base Performance")
                step = 0;
            else if (label.rfind("Fast Forward Step #", 0) == 0)
                step = std::stoul(label.substr(19));
            else
                continue;
            ASSERT_LT(step, steps.size()) << label;
            const json *t = transfer(step, name);
            ASSERT_NE(t, nullptr) << label;
            EXPECT_EQ(cell_of(rows[i], slack_col), ns((*t)["slack_ps"].get<int>())) << label;
            EXPECT_EQ(cell_of(rows[i], slack_col + 1), ns((*t)["relationship_ps"].get<int>())) << label;
            if (domain) {
                EXPECT_EQ(cell_of(rows[i], 2), mhz(steps[step]["fmax_mhz"][transfer_clocks(name).second].get<double>()))
                    << label;
            }
            ++shown;
        }
        EXPECT_GE(shown, 1u) << details[0]->dump(1);
    }

    // The clock summaries: the Fmax column is the base step's, every other figure some step's; the
    // JSON carries the same tables.
    const std::vector<const json *> fmax = tables_named(report, "Clock Fmax Summary");
    const std::vector<const json *> slack = tables_named(report, "Clock Worst-Case Slack Summary");
    ASSERT_EQ(fmax.size(), 1u);
    ASSERT_EQ(slack.size(), 1u);
    auto rows_as_text = [&](const json &table) {
        std::vector<std::vector<std::string>> out;
        for (const json &row : table["rows"]) {
            out.emplace_back();
            for (size_t c = 0; c < row.size(); ++c)
                out.back().push_back(cell(row, c));
        }
        return out;
    };
    EXPECT_EQ(rows_as_text(*fmax[0]), summary["clock_fmax_summary"].get<std::vector<std::vector<std::string>>>());
    EXPECT_EQ(rows_as_text(*slack[0]), summary["clock_slack_summary"].get<std::vector<std::vector<std::string>>>());
    for (const auto &row : rows_as_text(*fmax[0])) {
        if (row.empty() || row[0] == "Clock Name")
            continue;
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(row[1], mhz(steps[0]["fmax_mhz"][row[0]].get<double>()));
        for (size_t c = 2; c < row.size(); ++c) {
            bool some_step = false;
            for (const json &step : steps)
                some_step = some_step || row[c] == mhz(step["fmax_mhz"][row[0]].get<double>());
            EXPECT_TRUE(some_step) << c << ": " << row[c];
        }
    }
    for (const auto &row : rows_as_text(*slack[0])) {
        if (row.empty() || row[0] == "Clock Name")
            continue;
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(row[1], step_slack_cell(0, row[0]));
        for (size_t c = 2; c < row.size(); ++c) {
            bool some_step = false;
            for (size_t k = 0; k < steps.size(); ++k)
                some_step = some_step || row[c] == step_slack_cell(k, row[0]);
            EXPECT_TRUE(some_step) << c << ": " << row[c];
        }
    }
}

namespace {

// s27 under clka beside s344 whose every third register runs on a second clock clkc (the others
// on clkb): the transfers of s344's two clocks meet on its registers and form one related clock
// group, s27's transfers another super clock transfer.
std::string split_clock_benchmarks()
{
    std::string text = two_benchmarks("s27", "s344");
    auto insert_after = [&](const std::string &anchor, const std::string &what, size_t from = 0) {
        const size_t at = text.find(anchor, from);
        EXPECT_NE(at, std::string::npos) << anchor;
        text.insert(at + anchor.size(), what);
        return at;
    };
    insert_after(".model both\n.inputs", " clkc");
    insert_after(".subckt mb", " pclk2=clkc");
    const size_t model = text.find(".model mb\n");
    insert_after("\n.inputs", " pclk2", model);
    int latch = 0;
    for (size_t at = text.find("\n.latch", model); at != std::string::npos; at = text.find("\n.latch", at + 1)) {
        const size_t end = text.find('\n', at + 1);
        const size_t clock = text.find(" re pclk ", at);
        if (clock != std::string::npos && clock < end && ++latch % 3 == 0)
            text.replace(clock, 9, " re pclk2 ");
    }
    EXPECT_GE(latch, 9);
    return text;
}

} // namespace

// A retime of a design whose clock transfers form related clock groups beside a transfer alone
// (with the cross-clock and multiple-transfer restrictions off, transfers that meet on a register
// are solved together): the Critical Chain Summary lists one row per group or lone transfer,
// worst slack first (the groups are numbered in the order of their first clock transfer, which is
// not the order of their slacks here); each group's row and path object carry its name, and the
// stage folder the table of its clock transfers.
TEST(VexelChainReport, SummaryListsGroupsAndTransfersWorstFirst)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "split.blif") << split_clock_benchmarks();
    std::ofstream(dir / "split.sdc") << "create_clock -name clka -period 1.000 [get_ports {clka}]\n"
                                        "create_clock -name clkb -period 3.000 [get_ports {clkb}]\n"
                                        "create_clock -name clkc -period 3.000 [get_ports {clkc}]\n"
                                        "set_input_delay -clock clka 0 [all_inputs]\n"
                                        "set_output_delay -clock clka 0 [all_outputs]\n";
    const VEXEL_RUN r = run_vexel_in(dir, {"retime", "split.blif", "-o", "out", "--json", "--quiet", "-ini",
                                           "RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT=on", "-ini",
                                           "RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT=off", "-ini",
                                           "RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT=off"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json report = json::parse(vexel_test::read_file(dir / "out" / "split.fit.json"), nullptr, false);
    const json *limit = report_object(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary"});
    ASSERT_NE(limit, nullptr) << report.dump(1);
    const json &rows = (*limit)["rows"];
    ASSERT_GE(rows.size(), 3u) << limit->dump(1);
    std::vector<double> slacks;
    std::set<std::string> groups;
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::string name = cell(rows[i], 0);
        slacks.push_back(std::stod(cell(rows[i], 3)));
        if (name.rfind("Related Clock Group #", 0) == 0)
            EXPECT_TRUE(groups.insert(name).second) << name;
        else
            EXPECT_EQ(name.find(", "), std::string::npos) << name;
        const json *path = report_object(report, {"Retime Stage", "Retiming Limit Details", "Critical Chain Summary for " + name});
        const json *stopped =
            report_object(report, {"Retime Stage", "Retiming Limit Details", name + " (" + cell(rows[i], 1) + ")"});
        EXPECT_TRUE(path != nullptr || stopped != nullptr) << name;
    }
    EXPECT_TRUE(std::is_sorted(slacks.begin(), slacks.end())) << limit->dump(1);
    ASSERT_GE(groups.size(), 2u) << limit->dump(1);
    EXPECT_LT(groups.size() + 1, rows.size()) << "no lone transfer: " << limit->dump(1);
    // Each group lists its clock transfers; s344's two clock domains are solved together.
    std::set<std::string> members;
    for (const std::string &g : groups) {
        const json *table = report_object(report, {"Retime Stage", g});
        ASSERT_NE(table, nullptr) << g;
        ASSERT_GE((*table)["rows"].size(), 3u) << table->dump(1);
        EXPECT_EQ(cell((*table)["rows"][0], 0), "Clock Name");
        for (size_t i = 1; i < (*table)["rows"].size(); ++i)
            EXPECT_TRUE(members.insert(cell((*table)["rows"][i], 0)).second) << table->dump(1);
    }
    EXPECT_TRUE(members.count("Clock Domain clkb") && members.count("Clock Domain clkc")) << testing::PrintToString(members);
}
