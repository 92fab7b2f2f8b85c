// ADD_PIPELINING assignments in `vexel retime`: a register whose assignment allows two stages
// (with ENABLE_ADD_PIPELINING on and the register held by DONT_TOUCH and PRESERVE_REGISTER) gets
// them, every path through it two registers longer, and the clock faster than without; an
// assignment the run cannot use leaves the design's latency alone and the run says why.
// Added stages change the latency, so no equivalence proof applies: the written netlist's register
// count on every input-to-output path is checked instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

// Five input registers, a chain of four XOR gates, the output register y: two registers on every
// path from an input to the output. Power-up values are open, so every register may move.
const char *k_design = R"(.model ap
.inputs CLK a b c d e
.outputs y
.latch a ra re CLK 3
.latch b rb re CLK 3
.latch c rc re CLK 3
.latch d rd re CLK 3
.latch e rin re CLK 3
.names ra rb x1
01 1
10 1
.names x1 rc x2
01 1
10 1
.names x2 rd x3
01 1
10 1
.names x3 rin x4
01 1
10 1
.latch x4 y re CLK 3
.end
)";

// The numbers of registers met on the paths from the primary inputs (the clock aside) to each
// output of a BLIF netlist, all outputs together.
std::set<int> path_register_counts(const fs::path &blif)
{
    std::ifstream in(blif);
    std::string line;
    std::set<std::string> inputs;
    std::vector<std::string> outputs;
    std::map<std::string, std::vector<std::string>> gate_fanins; // .names output -> inputs
    std::map<std::string, std::string> latch_input;              // .latch output -> input
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, w;
        words >> kind;
        std::vector<std::string> rest;
        while (words >> w)
            rest.push_back(w);
        if (kind == ".inputs")
            inputs.insert(rest.begin(), rest.end());
        else if (kind == ".outputs")
            outputs = rest;
        else if (kind == ".names" && !rest.empty())
            gate_fanins[rest.back()] = std::vector<std::string>(rest.begin(), rest.end() - 1);
        else if (kind == ".latch" && rest.size() >= 2)
            latch_input[rest[1]] = rest[0];
    }
    std::map<std::string, std::set<int>> memo;
    std::function<std::set<int>(const std::string &)> counts = [&](const std::string &signal) -> std::set<int> {
        if (auto m = memo.find(signal); m != memo.end())
            return m->second;
        std::set<int> r;
        if (inputs.count(signal) && signal != "CLK") {
            r.insert(0);
        } else if (auto l = latch_input.find(signal); l != latch_input.end()) {
            for (int n : counts(l->second))
                r.insert(n + 1);
        } else if (auto g = gate_fanins.find(signal); g != gate_fanins.end()) {
            for (const std::string &fanin : g->second)
                for (int n : counts(fanin))
                    r.insert(n);
        }
        memo[signal] = r;
        return r;
    };
    std::set<int> all;
    for (const std::string &o : outputs)
        for (int n : counts(o))
            all.insert(n);
    return all;
}

struct ADD_PIPELINING_CASE
{
    const char *name;
    const char *settings;
    int latency;            // registers on every input-to-output path of the written design
    const char *warning;    // what the run says of the assignment, at its line; null: nothing
    const char *limit;      // the stage report's "Maximum Additional Pipelining Limit" of the group
    const char *added;      // its "Additional Pipelining Added"; null: no table
};

const ADD_PIPELINING_CASE k_cases[] = {
    {"Held", "set_global_assignment -name ENABLE_ADD_PIPELINING ON\n"
             "set_instance_assignment -name ADD_PIPELINING -to y 2\n"
             "set_instance_assignment -name DONT_TOUCH -to y ON\n"
             "set_instance_assignment -name PRESERVE_REGISTER -to y ON\n",
     4, nullptr, "2", "2"},
    {"NotEnabled", "set_instance_assignment -name ADD_PIPELINING -to y 2\n"
                   "set_instance_assignment -name DONT_TOUCH -to y ON\n"
                   "set_instance_assignment -name PRESERVE_REGISTER -to y ON\n",
     2, "ap.settings.tcl:1: ADD_PIPELINING on 1 register(s) (y) is ignored: add_pipelining is off", nullptr, nullptr},
    {"NotHeld", "set_global_assignment -name ENABLE_ADD_PIPELINING ON\n"
                "set_instance_assignment -name ADD_PIPELINING -to y 2\n",
     2, "ap.settings.tcl:2: ADD_PIPELINING on y (group add_pipelining_group) adds no pipeline stages: the register "
        "needs both DONT_TOUCH and PRESERVE_REGISTER set to ON",
     "0 ( missing preserve, or \"Netlist Optimizations\" not turned off, or register is using secondary signal )", "0"},
};

class AddPipelining : public ::testing::TestWithParam<ADD_PIPELINING_CASE>
{
};

// The fastest clock a retime of the design reaches under the settings (MHz), with its run.
double retime_fmax(const fs::path &dir, const std::string &settings, vexel_test::VEXEL_RUN &run)
{
    std::vector<std::string> args = {"retime", "ap.blif", "--delays", "unit", "--quiet", "--json",
                                     "-o", "out", "--write-blif", "written.blif"};
    if (!settings.empty()) {
        std::ofstream(dir / "ap.settings.tcl") << settings;
        args.insert(args.end(), {"--settings", "ap.settings.tcl"});
    }
    run = vexel_test::run_vexel_in(dir, args);
    const nlohmann::json j = vexel_test::parse_summary(run);
    if (!j.contains("clocks") || j["clocks"].empty())
        return 0;
    return j["clocks"][0]["fmax_mhz"].get<double>();
}

} // namespace

TEST_P(AddPipelining, WrittenLatencyAndWhatTheRunSays)
{
    const ADD_PIPELINING_CASE &c = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "ap.blif") << k_design;
    std::ofstream(dir / "ap.sdc") << "create_clock -name CLK -period 1.000 [get_ports {CLK}]\n";
    ASSERT_EQ(path_register_counts(dir / "ap.blif"), std::set<int>{2});

    vexel_test::VEXEL_RUN plain, run;
    const double fmax_plain = retime_fmax(dir, "", plain);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(path_register_counts(dir / "written.blif"), std::set<int>{2});
    const double fmax = retime_fmax(dir, c.settings, run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("nternal"), std::string::npos) << run.err;

    // Every path through y carries the stages the assignment allows, and none other.
    EXPECT_EQ(path_register_counts(dir / "written.blif"), std::set<int>{c.latency});
    if (c.latency > 2)
        EXPECT_GT(fmax, fmax_plain) << "the added stages let the clock go faster";
    else
        EXPECT_EQ(fmax, fmax_plain);

    if (c.warning) { // once, as the settings file's warnings are
        const std::string line = std::string("vexel: warning: ") + c.warning;
        const size_t at = run.err.find(line);
        EXPECT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Warning: ap.settings.tcl"), std::string::npos) << run.err;
    } else
        EXPECT_EQ(run.err.find("ADD_PIPELINING"), std::string::npos) << run.err;

    // The stage report's "Additional Pipelining Stage Information" names the group, its limit and
    // the stages added.
    const std::string report = vexel_test::read_file(dir / "out" / "ap.fit.rpt");
    const size_t table = report.find("Additional Pipelining Stage Information");
    if (!c.added) {
        EXPECT_EQ(table, std::string::npos);
        return;
    }
    ASSERT_NE(table, std::string::npos) << report;
    const size_t row = report.find("; add_pipelining_group ", table);
    ASSERT_NE(row, std::string::npos) << report.substr(table);
    std::istringstream cells(report.substr(row, report.find('\n', row) - row));
    std::vector<std::string> values;
    for (std::string cell; std::getline(cells, cell, ';');) {
        const size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
        if (b != std::string::npos)
            values.push_back(cell.substr(b, e - b + 1));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"add_pipelining_group", c.limit, c.added}));
}

INSTANTIATE_TEST_SUITE_P(Assignments, AddPipelining, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<ADD_PIPELINING_CASE> &i) { return i.param.name; });
