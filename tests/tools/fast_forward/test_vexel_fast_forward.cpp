// vexel fast-forward in a child process: a design whose retiming is held back by user don't-touch
// assignments (set through --settings) is relaxed exactly there in the first Fast Forward step,
// which predicts an Fmax; vexel retime without the assignments reaches it. The text and the JSON
// show the same steps and recommendations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/designs.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// Registers r0 .. r3 around an unbalanced chain of six LUTs (four, one, one): free, the registers
// reach a period of two units; all four held in place, four.
// The shared unbalanced pipeline with its last register's output inverted before the pin (a
// register that drives a pin directly stays at that boundary).
const std::string s_pipeline_text = [] {
    std::string t = vexel_test::s_unbalanced_pipeline;
    t.replace(t.find(".names r3 y\n1 1"), 15, ".names r3 y\n0 1");
    return t;
}();
const char *s_pipeline = s_pipeline_text.c_str();

// A register loop r1 -> n1 -> n2 -> n3 -> r1 of three LUTs, and a register r2 after it.
const char *s_loop = ".model loop\n.inputs clk a\n.outputs y\n.latch n3 r1 re clk 2\n.names r1 a n1\n11 1\n"
                     ".names n1 n2\n0 1\n.names n2 n3\n0 1\n.latch r1 r2 re clk 2\n.names r2 y\n1 1\n.end\n";

const char *s_sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                    "set_input_delay -clock clk 0 [all_inputs]\n"
                    "set_output_delay -clock clk 0 [all_outputs]\n";

void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }

// The register outputs of a BLIF file (the instance names of its registers).
std::vector<std::string> latch_outputs(const fs::path &blif)
{
    std::vector<std::string> out;
    std::ifstream in(blif);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string w, input, output;
        if (words >> w && w == ".latch" && words >> input >> output)
            out.push_back(output);
    }
    return out;
}

std::string dont_touch_settings(const std::vector<std::string> &registers)
{
    std::string s;
    for (const std::string &r : registers)
        s += "set_instance_assignment -name DONT_TOUCH -to {" + r + "} ON\n";
    return s;
}

double clock_fmax(const nlohmann::json &fmax, const std::string &clock)
{
    return fmax.contains(clock) && fmax[clock].is_number() ? fmax[clock].get<double>() : 0.0;
}

double retime_fmax(const nlohmann::json &summary, const std::string &clock)
{
    for (const nlohmann::json &c : summary["clocks"])
        if (c["name"] == clock && c["fmax_mhz"].is_number())
            return c["fmax_mhz"].get<double>();
    return 0.0;
}

// Fast Forward on the design with every listed register held by DONT_TOUCH: the first step
// relaxes the user don't-touch class and nothing else, gains over the base, names the held
// registers in its recommendations, and a plain retime (no assignments) reaches its Fmax.
void check_dont_touch_relaxed(const fs::path &dir, const fs::path &blif, const fs::path &sdc,
                              const std::vector<std::string> &held, const std::string &clock,
                              const std::vector<std::string> &extra = {})
{
    write(dir / "hold.tcl", dont_touch_settings(held));
    std::vector<std::string> args = {"fast-forward", blif.string(), "--sdc", sdc.string(), "--settings",
                                     (dir / "hold.tcl").string(), "--json", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const VEXEL_RUN ff = run_vexel_in(dir, args);
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
    const nlohmann::json &base = j["steps"][0];
    const nlohmann::json &first = j["steps"][1];
    EXPECT_EQ(base["step"], 0);
    EXPECT_TRUE(base["relaxed"].empty());
    ASSERT_EQ(first["relaxed"].size(), 1u) << first.dump(1);
    EXPECT_EQ(first["relaxed"][0].get<std::string>().rfind("DONT_TOUCH_USER", 0), 0u) << first["relaxed"];
    const double base_fmax = clock_fmax(base["fmax_mhz"], clock);
    const double predicted = clock_fmax(first["fmax_mhz"], clock);
    EXPECT_GT(predicted, base_fmax * 1.01) << j.dump(1);

    // The recommendations remove the user's don't-touch from held registers, and only from them.
    bool removed = false;
    for (const nlohmann::json &r : j["recommendations"]) {
        if (r["type"] != 0)
            continue;
        removed = true;
        EXPECT_EQ(r["text"].get<std::string>().rfind("Removed user don't-touch assignments from ", 0), 0u);
        ASSERT_EQ(r["names"].size(), 1u);
        EXPECT_NE(std::find(held.begin(), held.end(), r["names"][0].get<std::string>()), held.end()) << r;
    }
    EXPECT_TRUE(removed) << j["recommendations"];

    // With the assignments the retimer stays at the base; without them it reaches the prediction.
    std::vector<std::string> retime = {"retime", blif.string(), "--sdc", sdc.string(), "--json", "--quiet"};
    retime.insert(retime.end(), extra.begin(), extra.end());
    const VEXEL_RUN plain = run_vexel_in(dir, retime);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const double reached = retime_fmax(parse_summary(plain), clock);
    EXPECT_NEAR(reached, predicted, predicted * 0.005) << "predicted " << predicted << ", reached " << reached;
    retime.insert(retime.end(), {"--settings", (dir / "hold.tcl").string()});
    const VEXEL_RUN held_run = run_vexel_in(dir, retime);
    ASSERT_EQ(held_run.status, 0) << held_run.err;
    EXPECT_NEAR(retime_fmax(parse_summary(held_run), clock), base_fmax, base_fmax * 0.005);
}

// The lines of a report file.
std::vector<std::string> report_lines(const fs::path &report)
{
    std::vector<std::string> lines;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The first row (the header) of the table whose title line holds title; "" when none.
std::string first_table_row(const fs::path &report, const std::string &title)
{
    const std::vector<std::string> lines = report_lines(report);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(title) == std::string::npos)
            continue;
        for (size_t k = i + 1; k < lines.size() && !lines[k].empty(); ++k)
            if (lines[k][0] == ';')
                return lines[k];
    }
    return std::string();
}

} // namespace

TEST(VexelFastForward, UserDontTouchRelaxedAndItsFmaxReached)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    check_dont_touch_relaxed(dir, dir / "pipe.blif", dir / "pipe.sdc", {"r0", "r1", "r2", "r3"}, "clk",
                             {"--family", "nd", "--delays", "unit"});
}

TEST(VexelFastForward, BenchmarkHeldByDontTouch)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    // bigkey: three LUT levels between registers, two once the registers move.
    const fs::path blif = vexel_test::benchmarks_dir() / "bigkey.blif";
    check_dont_touch_relaxed(dir, blif, vexel_test::benchmarks_dir() / "bigkey.sdc", latch_outputs(blif), "pclk",
                             {"--family", "nd", "--delays", "unit"});
}

TEST(VexelFastForward, TextAndJsonAgree)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    write(dir / "hold.tcl", dont_touch_settings({"r0", "r1", "r2", "r3"}));
    const std::vector<std::string> args = {"fast-forward", "pipe.blif", "--settings", "hold.tcl", "--family", "nd",
                                           "--delays", "unit", "--quiet"};
    const VEXEL_RUN text = run_vexel_in(dir, args);
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const VEXEL_RUN json = run_vexel_in(dir, json_args);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = parse_summary(json);
    EXPECT_EQ(j["status"], "completed");
    for (const nlohmann::json &s : j["steps"]) {
        const std::string name = s["step"] == 0 ? std::string("base") : std::to_string(s["step"].get<int>());
        EXPECT_NE(text.out.find("step " + name), std::string::npos) << text.out;
        for (const auto &[clock, mhz] : s["fmax_mhz"].items()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s %.2f MHz", clock.c_str(), mhz.get<double>());
            EXPECT_NE(text.out.find(buf), std::string::npos) << buf << "\n" << text.out;
        }
    }
    for (const nlohmann::json &r : j["recommendations"])
        EXPECT_NE(text.out.find(r["text"].get<std::string>()), std::string::npos) << text.out;
    ASSERT_FALSE(j["why_stopped"].empty());
    EXPECT_NE(text.out.find("why Fast Forward stopped:\n    " + j["why_stopped"][0].get<std::string>()), std::string::npos)
        << text.out;
}

TEST(VexelFastForward, OptionsAsRetime)
{
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN bad = run_vexel_in(dir, {"fast-forward", "--top"});
    EXPECT_NE(bad.status, 0);
    const VEXEL_RUN missing = run_vexel_in(dir, {"fast-forward", "nothing_here.blif", "--quiet"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("vexel: error:"), std::string::npos) << missing.err;
}

// A register in a loop through three LUTs: nothing can be relaxed, and the answer to why Fast
// Forward stopped names the loop.
TEST(VexelFastForward, RegisterLoopNamedWhereItStopped)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "loop.blif", s_loop);
    write(dir / "loop.sdc", s_sdc);
    const VEXEL_RUN ff = run_vexel_in(dir, {"fast-forward", "loop.blif", "--family", "nd", "--delays", "unit", "--json",
                                            "--quiet"});
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    ASSERT_FALSE(j["why_stopped"].empty());
    EXPECT_EQ(j["why_stopped"][0], "Clock Domain clk: limited by RTL Loop") << j["why_stopped"];
    ASSERT_FALSE(j["steps"].empty());
    for (const nlohmann::json &s : j["steps"])
        EXPECT_TRUE(s["relaxed"].empty()) << s;
    EXPECT_TRUE(j["recommendations"].empty());
}

// The free pipeline stops at the ports; Fast Forward adds stages at the input path, and that many
// registers put at the input let the retime reach the step's Fmax.
TEST(VexelFastForward, PipelineStagesAtTheInputReachTheStepFmax)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    const VEXEL_RUN ff = run_vexel_in(dir, {"fast-forward", "pipe.blif", "--family", "nd", "--delays", "unit", "--json",
                                            "--quiet"});
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    int stages = 0;
    for (const nlohmann::json &r : j["recommendations"])
        if (r["type"] == 6 && r["names"] == nlohmann::json::array({"a"}))
            stages = r["stages"].get<int>();
    ASSERT_GT(stages, 0) << j["recommendations"];
    const double predicted = clock_fmax(j["steps"].back()["fmax_mhz"], "clk");
    // The stages as registers between the input and r0.
    std::string design = s_pipeline;
    std::string chain;
    for (int i = 0; i < stages; ++i)
        chain += ".latch " + (i == 0 ? std::string("a") : "p" + std::to_string(i)) + " p" + std::to_string(i + 1) +
                 " re clk 2\n";
    chain += ".latch p" + std::to_string(stages) + " r0 re clk 2\n";
    design.replace(design.find(".latch a r0 re clk 2\n"), std::string(".latch a r0 re clk 2\n").size(), chain);
    write(dir / "deeper.blif", design);
    write(dir / "deeper.sdc", s_sdc);
    const VEXEL_RUN retimed =
        run_vexel_in(dir, {"retime", "deeper.blif", "--family", "nd", "--delays", "unit", "--json", "--quiet"});
    ASSERT_EQ(retimed.status, 0) << retimed.err;
    EXPECT_NEAR(retime_fmax(parse_summary(retimed), "clk"), predicted, predicted * 0.005);
}

// With critical paths pipelined (RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS) the explanation is the
// pipelining flow's, with its flow warnings.
TEST(VexelFastForward, PipeliningFlowExplainsWhyItStopped)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    const VEXEL_RUN ff = run_vexel_in(dir, {"fast-forward", "pipe.blif", "--family", "nd", "--delays", "unit", "--json",
                                            "--quiet", "-ini", "RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS=on"});
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    ASSERT_GE(j["why_stopped"].size(), 4u);
    EXPECT_EQ(j["why_stopped"][0].get<std::string>().rfind("Fast-forward stopped artificially", 0), 0u)
        << j["why_stopped"];
    bool warnings = false;
    for (const nlohmann::json &line : j["why_stopped"])
        warnings = warnings || line == "Flow Warnings:";
    EXPECT_TRUE(warnings);
    // In the report the explanation's first line heads its table.
    EXPECT_EQ(first_table_row(dir / "vexel_out" / "pipe.fit.rpt", "||Why did Fast-Forward stop?")
                  .rfind("; Fast-forward stopped artificially", 0),
              0u);
}

// Pipelining critical paths, with a pipeline register in an empty slot and in the delay variant:
// on a register loop of three LUTs, the first step breaks the loop's critical path (and does
// nothing else); the path is recommended for a pipeline register, and the loop with one more
// register retimes to the step's Fmax.
TEST(VexelFastForward, CriticalLoopPathPipelinedAndItsFmaxReached)
{
    for (const bool delays : {false, true}) {
        SCOPED_TRACE(delays ? "delay variant" : "pipeline register");
        const fs::path dir = vexel_test::scratch_dir();
        write(dir / "loop.blif", s_loop);
        write(dir / "loop.sdc", s_sdc);
        std::vector<std::string> args = {"fast-forward", "loop.blif", "--family", "nd", "--delays", "unit", "--json",
                                         "--quiet", "-ini", "RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS=on"};
        if (delays)
            args.insert(args.end(), {"-ini", "RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_USING_DELAYS=on"});
        const VEXEL_RUN ff = run_vexel_in(dir, args);
        ASSERT_EQ(ff.status, 0) << ff.err;
        const nlohmann::json j = parse_summary(ff);
        ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
        const nlohmann::json &first = j["steps"][1];
        EXPECT_EQ(first["relaxed"], nlohmann::json::array({"CRITICAL_TIMING_PATH"})) << first;
        const double base = clock_fmax(j["steps"][0]["fmax_mhz"], "clk");
        const double predicted = clock_fmax(first["fmax_mhz"], "clk");
        EXPECT_GT(predicted, base * 1.01) << j.dump(1);
        bool pipelined = false;
        for (const nlohmann::json &r : j["recommendations"])
            pipelined = pipelined ||
                        (r["type"] == 48 && r["text"].get<std::string>().rfind("Pipelined the path from ", 0) == 0);
        EXPECT_TRUE(pipelined) << j["recommendations"];

        // One pipeline register in the loop, and the retime reaches the step's Fmax.
        std::string design = s_loop;
        design.replace(design.find(".names n1 n2\n"), std::string(".names n1 n2\n").size(),
                       ".latch n1 p1 re clk 2\n.names p1 n2\n");
        write(dir / "deeper.blif", design);
        write(dir / "deeper.sdc", s_sdc);
        const VEXEL_RUN retimed =
            run_vexel_in(dir, {"retime", "deeper.blif", "--family", "nd", "--delays", "unit", "--json", "--quiet"});
        ASSERT_EQ(retimed.status, 0) << retimed.err;
        EXPECT_NEAR(retime_fmax(parse_summary(retimed), "clk"), predicted, predicted * 0.005);
    }
}

// Every step groups its recommendations per clock transfer, type, domain, entity and instance;
// a recommendation is new at the step that first makes it and never again; the pipelining
// recommendation also goes into the register-pair file with its stage count.
TEST(VexelFastForward, RecommendationsGroupedPerStepAndFiled)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    write(dir / "hold.tcl", dont_touch_settings({"r0", "r1", "r2", "r3"}));
    const VEXEL_RUN ff = run_vexel_in(dir, {"fast-forward", "pipe.blif", "--settings", "hold.tcl", "--family", "nd",
                                            "--delays", "unit", "--json", "--quiet", "-ini", "RTM_DUMP_BART_REPORT=on",
                                            "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm"});
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    ASSERT_GE(j["steps"].size(), 3u) << j.dump(1);
    // The base has nothing to recommend.
    EXPECT_EQ(j["steps"][0]["clock_transfers"][0]["recommendation_count"], 0);
    EXPECT_EQ(j["steps"][0]["clock_transfers"][0]["new_recommendations"], nlohmann::json::array({"None"}));
    // Step 1 removed the don't-touch of a held register: its group starts with the type's text
    // counting the registers, and the register is named at the bottom of the group.
    const nlohmann::json &first = j["steps"][1]["clock_transfers"][0];
    EXPECT_GE(first["recommendation_count"].get<int>(), 1) << first.dump(1);
    ASSERT_FALSE(first["recommendations"].empty());
    const std::string head = first["recommendations"][0];
    EXPECT_EQ(head.rfind("Removed user don't-touch assignments from ", 0), 0u) << head;
    EXPECT_NE(head.find(" Register"), std::string::npos) << head;
    EXPECT_EQ(first["new_recommendations"], first["recommendations"]);
    // Every recommendation of the run is in the final step's groups; none is new there.
    const nlohmann::json &last = j["steps"].back()["clock_transfers"][0];
    std::string grouped;
    for (const nlohmann::json &line : last["recommendations"])
        grouped += line.get<std::string>() + "\n";
    int stages = 0;
    for (const nlohmann::json &r : j["recommendations"]) {
        if (r["type"] == 0) {
            EXPECT_NE(grouped.find(r["text"].get<std::string>() + "\n"), std::string::npos) << r << "\n" << grouped;
        }
        if (r["type"] == 6 && r["names"] == nlohmann::json::array({"a"}))
            stages = r["stages"].get<int>();
    }
    ASSERT_GT(stages, 0) << j["recommendations"];
    EXPECT_NE(grouped.find("pipeline stages along these paths BEFORE the destinations\n"), std::string::npos) << grouped;
    EXPECT_NE(grouped.find(" from a to r0\n"), std::string::npos) << grouped;
    // The path's domains: the input port's and the clock of r0.
    EXPECT_NE(grouped.find(" Path from Top-level Input ports to Clock Domain 'clk'\n"), std::string::npos) << grouped;
    EXPECT_EQ(grouped.find("<SUPERCT_TEXT_TEMPLATE>"), std::string::npos) << grouped;
    EXPECT_EQ(last["new_recommendations"], nlohmann::json::array({"None"}));

    // The report has the same groups: one row per step in the clock domain's table, and each
    // step's lines (all, and those new at the step) in its optimizations tables.
    const std::vector<std::string> report = report_lines(dir / "vexel_out" / "pipe.fit.rpt");
    // A line of the report that holds the texts.
    auto has = [&](const std::string &text, const std::string &also = std::string()) {
        return std::any_of(report.begin(), report.end(), [&](const std::string &l) {
            return l.find(text) != std::string::npos && l.find(also) != std::string::npos;
        });
    };
    // Each row of the recommendations table carries the step that made it.
    EXPECT_TRUE(has("; #1   ; Register ; Removed user don't-touch assignments from "));
    EXPECT_TRUE(has("; #2   ; Path     ; Added at least " + std::to_string(stages) + " pipeline stages in a -> r0 "));
    // A group's descriptor counts the groups of the next level: the domain, its entity, its
    // instance (the innermost level has none).
    EXPECT_TRUE(has(";  Removed user don't-touch assignments from 1 Register in Clock Domain 'clk' (1 Entity) "));
    EXPECT_TRUE(has(";    Removed user don't-touch assignments from 1 Register in Instance pipe "));
    EXPECT_TRUE(has("||Fast Forward Details for Clock Domain clk"));
    EXPECT_TRUE(has("; Base Performance "));
    EXPECT_TRUE(has("; Fast Forward Step #1 (Vexel-Retiming) ", "; Removed user don't-touch assignments from 1 Register "));
    EXPECT_TRUE(has("(Vexel-Pipelining) ", "; Added up to " + std::to_string(stages) + " pipeline stages in 1 Path "));
    EXPECT_TRUE(has("; Fast Forward Limit "));
    EXPECT_TRUE(has("||Optimizations Analyzed (Cumulative)"));
    EXPECT_TRUE(has("||Optimizations Analyzed (Step 2)"));
    EXPECT_TRUE(has(";      from a to r0 "));

    // The register pair before r0, with the step's stage count.
    EXPECT_EQ(j["recommendation_file"], "rtm_recommendations.txt");
    std::ifstream file(dir / "rtm_recommendations.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "# The following FastForward recommendations are generated from");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ADD_REG_BETWEEN\ta\tr0\t" + std::to_string(stages) + "\tIN"),
              lines.end());
    // The debug log of a Fast Forward run is its own.
    EXPECT_TRUE(fs::exists(dir / "ffc_debug.log"));
    EXPECT_GT(fs::file_size(dir / "ffc_debug.log"), 0u);
}

// A recommendation file that cannot be written is reported; the run goes on.
TEST(VexelFastForward, RecommendationFileThatCannotBeWrittenIsReported)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    fs::create_directories(dir / "rtm_recommendations.txt");
    const VEXEL_RUN ff = run_vexel_in(dir, {"fast-forward", "pipe.blif", "--family", "nd", "--delays", "unit",
                                            "--json", "--quiet", "-ini", "RTM_DUMP_BART_REPORT=on"});
    ASSERT_EQ(ff.status, 0) << ff.err;
    EXPECT_NE(ff.err.find("cannot open rtm_recommendations.txt"), std::string::npos) << ff.err;
    EXPECT_FALSE(parse_summary(ff).contains("recommendation_file"));
}

// The broadcast search on a depopulated benchmark whose setup limit runs through static-hold
// constraints (a hold margin makes them): a hold constraint that starts at an empty routing slot
// used to stop the run with an internal error. Each such constraint is now searched along its
// hold path; the run completes and gives a step for every relaxation. No hold constraint's search
// relaxes a broadcast (on this device a hold path starts at a routing slot behind the driving
// output term); since s641's buffers are nets (an input port drives an output port and logic), its
// last step relaxes one broadcast signal beside a latency limit, at the Fmax of the step before.
TEST(VexelFastForward, BroadcastSearchOnHoldConstraintsCompletes)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN run = run_vexel_in(
        dir, {"fast-forward", (vexel_test::benchmarks_dir() / "s641.blif").string(), "--family", "nd", "--depop",
              "--quiet", "--json", "-ini", "RTM_ENABLE_FF_OF_BROADCAST_SIGNALS=on", "-ini",
              "RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM=2", "-ini", "RTM_HOLD_DISABLE_STATIC_CONSTRAINTS=off", "-ini",
              "RTM_STATIC_HOLD_TH_MARGIN=400"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Internal Error"), std::string::npos) << run.err;
    const nlohmann::json j = parse_summary(run);
    EXPECT_EQ(j["status"], "completed");
    ASSERT_GE(j["steps"].size(), 2u);
    for (size_t i = 0; i + 1 < j["steps"].size(); ++i)
        for (const nlohmann::json &r : j["steps"][i]["relaxed"])
            EXPECT_EQ(r.get<std::string>().find("SP_BROADCAST_LIMIT"), std::string::npos) << r;
}

// A broadcast signal relaxed on a fitted design: s298 depopulated on the ND device with a hold
// margin of 1 ns, whose static-hold constraints hold the base retime at its starting Fmax. A
// step relaxes the high-fanout signals behind those constraints (our signals fan out to a few
// loads, so the minimum is 2) and gains; each comes with a "Restructured High-Fanout Signal"
// recommendation. Restructuring a signal takes its fan-out out of the hold limits: a retime of
// the same fit without the margin's static-hold constraints reaches the step's Fmax, and one
// with them stays where the base step stayed.
TEST(VexelFastForward, BroadcastRelaxationGainsWhatARetimeWithoutTheHoldLimitsReaches)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const std::vector<std::string> fit = {(vexel_test::benchmarks_dir() / "s298.blif").string(), "--family", "nd",
                                          "--depop", "--quiet", "--json"};
    const std::vector<std::string> hold = {"-ini", "RTM_HOLD_DISABLE_STATIC_CONSTRAINTS=off", "-ini",
                                           "RTM_STATIC_HOLD_TH_MARGIN=1000"};
    auto args = [&](const std::string &command, bool with_hold, std::vector<std::string> extra) {
        std::vector<std::string> a = {command};
        a.insert(a.end(), fit.begin(), fit.end());
        if (with_hold)
            a.insert(a.end(), hold.begin(), hold.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const VEXEL_RUN ff = run_vexel_in(dir, args("fast-forward", true,
                                                {"-ini", "RTM_ENABLE_FF_OF_BROADCAST_SIGNALS=on", "-ini",
                                                 "RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM=2"}));
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    const nlohmann::json &steps = j["steps"];
    ASSERT_GE(steps.size(), 2u);
    const double base = steps[0]["fmax_mhz"]["clock"].get<double>();
    double relaxed = 0;
    for (const nlohmann::json &s : steps)
        for (const nlohmann::json &r : s["relaxed"])
            if (r == "SP_BROADCAST_LIMIT" && relaxed == 0)
                relaxed = s["fmax_mhz"]["clock"].get<double>();
    ASSERT_GT(relaxed, base + 1.0) << steps.dump();
    std::vector<std::string> broadcasts;
    for (const nlohmann::json &r : j["recommendations"])
        if (r["type"] == 43)
            broadcasts.push_back(r["text"].get<std::string>());
    ASSERT_FALSE(broadcasts.empty()) << j["recommendations"].dump();
    for (const std::string &t : broadcasts)
        EXPECT_EQ(t.rfind("Restructured High-Fanout Signal ", 0), 0u) << t;

    auto retimed_fmax = [&](bool with_hold) {
        const VEXEL_RUN r = run_vexel_in(dir, args("retime", with_hold, {}));
        EXPECT_EQ(r.status, 0) << r.err;
        return parse_summary(r)["clocks"][0]["fmax_mhz"].get<double>();
    };
    EXPECT_NEAR(retimed_fmax(true), base, 0.01);
    EXPECT_NEAR(retimed_fmax(false), relaxed, 0.01);
}

// Broadcast relaxation on fits that already miss the 1 ns hold margin: the base retiming finds no
// legal solution and keeps the fit. A step after a relaxation still has to meet the static-hold
// constraints left; its retiming moved registers to meet them, into paths no setup constraint
// covered yet, and ended far below the base (s820 ND by 68 MHz, s1488 ND by 57 MHz, s1196 FM by
// 12.6 MHz). A Fast Forward retiming that ends worse than it started takes its own moves back:
// no step ends below the base, and the last one reaches what a retime of the same fit without
// the margin's static-hold constraints reaches.
TEST(VexelFastForward, BroadcastStepsNeverEndBelowTheBase)
{
    VEXEL_REQUIRE_BENCHMARKS();
    struct CASE
    {
        const char *design, *family;
    };
    for (const CASE &c : {CASE{"s820", "nd"}, CASE{"s1488", "nd"}, CASE{"s1196", "fm"}}) {
        SCOPED_TRACE(std::string(c.design) + " " + c.family);
        const fs::path dir = vexel_test::scratch_dir();
        auto args = [&](const std::string &command, std::vector<std::string> extra) {
            std::vector<std::string> a = {command, (vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif")).string(),
                                          "--family", c.family, "--depop", "--quiet", "--json"};
            a.insert(a.end(), extra.begin(), extra.end());
            return a;
        };
        const VEXEL_RUN ff = run_vexel_in(
            dir, args("fast-forward", {"-ini", "RTM_HOLD_DISABLE_STATIC_CONSTRAINTS=off", "-ini",
                                       "RTM_STATIC_HOLD_TH_MARGIN=1000", "-ini", "RTM_ENABLE_FF_OF_BROADCAST_SIGNALS=on",
                                       "-ini", "RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM=2"}));
        ASSERT_EQ(ff.status, 0) << ff.err;
        const nlohmann::json j = parse_summary(ff);
        const nlohmann::json &steps = j["steps"];
        ASSERT_GE(steps.size(), 2u);
        bool broadcast = false;
        for (const nlohmann::json &s : steps)
            for (const nlohmann::json &r : s["relaxed"])
                broadcast = broadcast || r == "SP_BROADCAST_LIMIT";
        EXPECT_TRUE(broadcast) << steps.dump();
        const nlohmann::json &base = steps[0]["fmax_mhz"];
        for (const nlohmann::json &s : steps)
            for (auto it = base.begin(); it != base.end(); ++it)
                EXPECT_GE(s["fmax_mhz"][it.key()].get<double>(), it.value().get<double>() - 0.01)
                    << "step " << s["step"] << ": " << s["relaxed"];

        const VEXEL_RUN retime = run_vexel_in(dir, args("retime", {}));
        ASSERT_EQ(retime.status, 0) << retime.err;
        for (const nlohmann::json &clock : parse_summary(retime)["clocks"])
            EXPECT_NEAR(steps.back()["fmax_mhz"][clock["name"].get<std::string>()].get<double>(),
                        clock["fmax_mhz"].get<double>(), 0.01)
                << clock["name"];
    }
}

// A hold margin that the fit's own registers already miss: depopulated registers sit in routing
// slots, so the paths between two of them take static-hold constraints, and with a 1.5 ns margin
// on a 1 ns clock those constraints ask for fewer registers than the loops of s27 hold. No
// retiming is legal; the retime says so (message 18914) and keeps the design as it was, and Fast
// Forward names the short-path chain it stops at without relaxing anything.
TEST(VexelFastForward, HoldMarginTheFitAlreadyMissesIsReportedAsAShortPathLimit)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    auto args = [](const std::string &command) {
        return std::vector<std::string>{command, (vexel_test::benchmarks_dir() / "s27.blif").string(), "--family",
                                        "nd", "--depop", "--quiet", "--json", "-ini",
                                        "RTM_HOLD_DISABLE_STATIC_CONSTRAINTS=off", "-ini",
                                        "RTM_STATIC_HOLD_TH_MARGIN=1500"};
    };
    const VEXEL_RUN retime = run_vexel_in(dir, args("retime"));
    ASSERT_EQ(retime.status, 0) << retime.err;
    EXPECT_NE(retime.err.find("Info (18914)"), std::string::npos) << retime.err;
    const nlohmann::json summary = parse_summary(retime);
    const nlohmann::json &clock = summary["clocks"][0];
    EXPECT_EQ(clock["setup_slack_after_ps"], clock["setup_slack_before_ps"]);

    const VEXEL_RUN ff = run_vexel_in(dir, args("fast-forward"));
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    for (const nlohmann::json &s : j["steps"])
        EXPECT_TRUE(s["relaxed"].empty()) << s["relaxed"];
    ASSERT_FALSE(j["why_stopped"].empty());
    EXPECT_EQ(j["why_stopped"][0], "Clock Domain clock: limited by Short Path/Long Path");
}

// The clock Fmax and worst-case slack summaries of a run whose first step relaxes don't-touch
// assignments and whose second adds pipeline stages: the Fmax column shows the base retiming,
// the achieved-with columns the steps that reached them, and the slack table the same steps'
// slacks; the text, the JSON and the report file show the same tables.
TEST(VexelFastForward, ClockSummaryTablesShowTheStepsThatReachedThem)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    write(dir / "hold.tcl", dont_touch_settings({"r0", "r1", "r2", "r3"}));
    const std::vector<std::string> args = {"fast-forward", "pipe.blif", "--settings", "hold.tcl", "--family", "nd",
                                           "--delays", "unit", "--quiet", "-o", "out"};
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const VEXEL_RUN run = run_vexel_in(dir, json_args);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = parse_summary(run);
    const nlohmann::json &steps = j["steps"];
    ASSERT_GE(steps.size(), 3u);
    ASSERT_EQ(steps[1]["relaxed"][0].get<std::string>().rfind("DONT_TOUCH_USER", 0), 0u) << steps[1]["relaxed"];
    ASSERT_EQ(steps[2]["relaxed"][0], "VLAT_LIMIT");
    auto mhz = [&](int step) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f MHz", steps[step]["fmax_mhz"]["clk"].get<double>());
        return std::string(buf);
    };
    auto slack = [&](int step) {
        const nlohmann::json &t = steps[step]["clock_transfers"][0];
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f (%.3f Relationship)", t["slack_ps"].get<int>() / 1000.0,
                      t["relationship_ps"].get<int>() / 1000.0);
        return std::string(buf);
    };
    const std::vector<std::vector<std::string>> fmax = j["clock_fmax_summary"];
    const std::vector<std::vector<std::string>> slacks = j["clock_slack_summary"];
    ASSERT_EQ(fmax.size(), 2u);
    ASSERT_EQ(slacks.size(), 2u);
    EXPECT_EQ(fmax[0], (std::vector<std::string>{"Clock Name", "Fmax", "Achieved with Vexel-Retiming",
                                                 "Achieved with Vexel-Pipelining", "Achieved with Vexel-Optimization",
                                                 "Restricted Fmax"}));
    EXPECT_EQ(slacks[0], (std::vector<std::string>{"Clock Name", "Slack", "Achieved with Vexel-Retiming",
                                                   "Achieved with Vexel-Pipelining",
                                                   "Achieved with Vexel-Optimization"}));
    EXPECT_EQ(fmax[1], (std::vector<std::string>{"clk", mhz(0), mhz(1), mhz(2), mhz(2), mhz(2)}));
    EXPECT_EQ(slacks[1], (std::vector<std::string>{"clk", slack(0), slack(1), slack(2), slack(2)}));

    const VEXEL_RUN text = run_vexel_in(dir, args);
    ASSERT_EQ(text.status, 0) << text.err;
    for (const auto *table : {&fmax, &slacks})
        for (const std::vector<std::string> &row : *table) {
            std::string line;
            for (const std::string &cell : row)
                line += (line.empty() ? "" : " ; ") + cell;
            EXPECT_NE(text.out.find("    " + line + "\n"), std::string::npos) << line << "\n" << text.out;
        }
    // The report: the table with its header and the notes of a Fast Forward compile under it.
    fs::path report;
    for (const auto &e : fs::directory_iterator(dir / "out"))
        if (e.path().extension() == ".rpt" && first_table_row(e.path(), "Clock Fmax Summary") != "")
            report = e.path();
    ASSERT_FALSE(report.empty());
    const std::string header = first_table_row(report, "Clock Fmax Summary");
    EXPECT_NE(header.find("Achieved with Vexel-Pipelining"), std::string::npos) << header;
    const std::vector<std::string> lines = report_lines(report);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "- Relationship: Timing relationship between launch and latch clock edge"),
              lines.end());
}

namespace {

// The path folder of the Fast Forward step table of a clock domain in a written JSON report.
nlohmann::json step_path_folder(const fs::path &report, const std::string &clock)
{
    std::ifstream in(report);
    const nlohmann::json j = nlohmann::json::parse(in);
    for (const nlohmann::json &folder : j["objects"])
        if (folder.value("name", "") == "Fast Forward Timing Closure Recommendations")
            for (const nlohmann::json &o : folder["objects"])
                if (o.value("name", "") == "Fast Forward Step Details for Clock Domain " + clock)
                    return o;
    return nlohmann::json();
}

} // namespace

// The step table of a transfer: the path object of the last step of a transfer analysed to the
// end carries its limiting chain (details, negative cycle, locate text); a slack at or above 0
// is green and a folder whose transfer fails somewhere red.
TEST(VexelFastForward, StepTablesCarryTheLimitingChainAndColours)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "loop.blif", s_loop);
    write(dir / "loop.sdc", s_sdc);
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    write(dir / "hold.tcl", dont_touch_settings({"r0", "r1", "r2", "r3"}));
    const VEXEL_RUN loop = run_vexel_in(
        dir, {"fast-forward", "loop.blif", "--family", "nd", "--delays", "unit", "--quiet", "-o", "loop_out"});
    ASSERT_EQ(loop.status, 0) << loop.err;
    const nlohmann::json folder = step_path_folder(dir / "loop_out" / "loop.fit.json", "clk");
    ASSERT_TRUE(folder.is_object());
    EXPECT_EQ(folder.value("color", 0), 1); // the loop misses its target
    const nlohmann::json &last = folder["objects"].back();
    EXPECT_EQ(last["name"], "Critical Chain at Fast Forward Limit");
    ASSERT_TRUE(last["tables"].contains("critical_chain")) << last.dump();
    EXPECT_EQ(last["tables"]["critical_chain"]["rows"][0][0], "Path Info");
    EXPECT_TRUE(last["tables"].contains("negative_cycle"));
    EXPECT_EQ(last.value("locate", "").rfind("critical_chain", 0), 0u) << last.value("locate", "");
    // The settings panel of the Fast Forward folder tells how to turn Fast Forward on.
    {
        std::ifstream in(dir / "loop_out" / "loop.fit.json");
        const nlohmann::json report = nlohmann::json::parse(in);
        std::string footer;
        for (const nlohmann::json &f : report["objects"])
            if (f.value("name", "") == "Fast Forward Timing Closure Recommendations")
                for (const nlohmann::json &o : f["objects"])
                    if (o.value("name", "") == "Settings")
                        footer = o.value("footer", "");
        EXPECT_EQ(footer, "To turn on Fast Forward analysis during Velmora compilation, edit the setting in the "
                          "Ormweave settings menu in the Velmora GUI or set_global_assignment -name "
                          "FLOW_ENABLE_VEXEL_RETIMER_FAST_FORWARD ON in your ZSF");
        // The time the step records and the Fast Forward tables took is in the run's statistics.
        std::string report_time;
        std::function<void(const nlohmann::json &)> scan = [&](const nlohmann::json &o) {
            if (o.value("name", "") == "Internal Retiming Statistics")
                for (const nlohmann::json &row : o["rows"])
                    if (row.size() > 1 && row[0] == "RTM report generation time (seconds)")
                        report_time = row[1].get<std::string>();
            if (o.contains("objects"))
                for (const nlohmann::json &c : o["objects"])
                    scan(c);
        };
        scan(report);
        EXPECT_FALSE(report_time.empty());
        if (!report_time.empty()) {
            EXPECT_GT(std::stod(report_time), 0.0) << report_time;
        }
    }
    // Earlier steps carry no chain.
    for (const nlohmann::json &o : folder["objects"]) {
        if (o["kind"] == "path" && o != last) {
            EXPECT_FALSE(o["tables"].contains("critical_chain")) << o["name"];
        }
    }

    // The slack cells are green at or above the slack cap: the absolute slack target the retimer
    // aims at (Fast Forward's default, 200 ps), or 0 without one. The pipelined step meets its
    // period exactly, so it is green only without the target, and its folder red with it.
    struct CAP
    {
        const char *out;
        std::vector<std::string> ini;
        double cap_ns;
    };
    const std::vector<CAP> caps = {
        {"pipe_out", {}, 0.200},
        {"uncapped_out", {"-ini", "RTM_USE_ABS_SLACK_TARGET_IN_POST_FIT_RETIMER=off"}, 0.0},
        {"capped_out", {"-ini", "RTM_POST_FIT_RETIMER_ABS_SLACK_TARGET=-1500"}, -1.500},
    };
    for (const CAP &c : caps) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {"fast-forward", "pipe.blif", "--settings", "hold.tcl", "--family", "nd",
                                         "--delays", "unit", "--quiet", "-o", c.out};
        args.insert(args.end(), c.ini.begin(), c.ini.end());
        const VEXEL_RUN pipe = run_vexel_in(dir, args);
        ASSERT_EQ(pipe.status, 0) << pipe.err;
        const nlohmann::json steps = step_path_folder(dir / c.out / "pipe.fit.json", "clk");
        ASSERT_TRUE(steps.is_object());
        const nlohmann::json &rows = steps["objects"][0]["rows"];
        ASSERT_GE(rows.size(), 3u);
        const size_t slack_column = rows[0].size() - 2;
        ASSERT_EQ(rows[0][slack_column], "Slack");
        int green = 0, red = 0;
        for (size_t i = 1; i + 1 < rows.size(); ++i) {
            const nlohmann::json &cell = rows[i][slack_column];
            const std::string text = cell.is_string() ? cell.get<std::string>() : cell["text"].get<std::string>();
            const bool is_green = cell.is_object() && cell.value("color", 0) == 16;
            EXPECT_EQ(is_green, std::stod(text) >= c.cap_ns - 1e-9) << rows[i].dump();
            green += is_green;
            red += !is_green;
        }
        EXPECT_EQ(steps.value("color", 0), red > 0 ? 1 : 0);
        // Without the target the pipelined step meets its period and is green; the 200 ps target
        // leaves every step red.
        if (c.cap_ns <= 0) {
            EXPECT_GE(green, 1);
        } else {
            EXPECT_EQ(green, 0);
        }
    }
}

// The step table's options: with the step details every step carries its critical chain, its
// title names the step it leads to and the table gains the limiting reason; with the
// differences only, a later step shows only what is new at it; with the recommendations in the
// last step only, earlier steps show none.
TEST(VexelFastForward, StepTableOptions)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    write(dir / "hold.tcl", dont_touch_settings({"r0", "r1", "r2", "r3"}));
    auto run = [&](const std::string &out, const std::vector<std::string> &ini) {
        std::vector<std::string> args = {"fast-forward", "pipe.blif", "--settings", "hold.tcl", "--family", "nd",
                                         "--delays", "unit", "--quiet", "-o", out};
        for (const std::string &i : ini)
            args.insert(args.end(), {"-ini", i});
        const VEXEL_RUN r = run_vexel_in(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return step_path_folder(dir / out / "pipe.fit.json", "clk");
    };
    const nlohmann::json details = run("details", {"RTM_REPORT_SHOW_FF_STEP_CRITICAL_CHAIN_DETAILS=on"});
    ASSERT_TRUE(details.is_object());
    const nlohmann::json &header = details["objects"][0]["rows"][0];
    EXPECT_EQ(header.back(), "Limiting Reason") << header;
    int chains = 0;
    bool titled = false;
    for (const nlohmann::json &o : details["objects"]) {
        if (o["kind"] != "path")
            continue;
        chains += o["tables"].contains("critical_chain") ? 1 : 0;
        titled = titled ||
                 o["name"].get<std::string>().rfind("Critical Chain and Recommendations to Achieve Fast Forward Step 1 (", 0) == 0;
    }
    EXPECT_GE(chains, 2);
    EXPECT_TRUE(titled);
    // The last step repeats the chain of the step before it that carries one: a table named like
    // that chain's table holding the first cell of each of its rows.
    const nlohmann::json *previous = nullptr, *final_step = nullptr;
    for (const nlohmann::json &o : details["objects"]) {
        if (o["kind"] != "path")
            continue;
        if (final_step != nullptr && (*final_step)["tables"].contains("critical_chain"))
            previous = final_step;
        final_step = &o;
    }
    ASSERT_TRUE(previous != nullptr && final_step != nullptr);
    ASSERT_TRUE((*final_step)["tables"].contains("optimizations_analyzed")) << final_step->dump(1);
    const nlohmann::json &copy = (*final_step)["tables"]["optimizations_analyzed"][0];
    const nlohmann::json &chain = (*previous)["tables"]["critical_chain"];
    EXPECT_EQ(copy["name"], chain["name"]);
    ASSERT_EQ(copy["rows"].size(), chain["rows"].size()) << copy.dump(1);
    auto text = [](const nlohmann::json &cell) {
        return cell.is_string() ? cell.get<std::string>() : cell.value("text", std::string());
    };
    for (size_t i = 0; i < chain["rows"].size(); ++i) {
        ASSERT_EQ(copy["rows"][i].size(), 1u) << i;
        EXPECT_EQ(text(copy["rows"][i][0]), text(chain["rows"][i][0])) << i;
    }

    // Step 2 is a later step: by default it shows the cumulative and the difference tables.
    auto tables_of_step = [](const nlohmann::json &folder, int step) {
        int k = 0;
        for (const nlohmann::json &o : folder["objects"])
            if (o["kind"] == "path" && k++ == step)
                return o["tables"].contains("optimizations_analyzed") ? o["tables"]["optimizations_analyzed"].size()
                                                                      : size_t(0);
        return size_t(99);
    };
    const nlohmann::json plain = run("plain", {});
    const nlohmann::json diff = run("diff", {"RTM_REPORT_SHOW_FF_RECOMMENDATIONS_DIFF_ONLY=on"});
    const nlohmann::json last = run("last", {"RTM_REPORT_SHOW_FF_RECOMMENDATIONS_IN_LAST_STEP_ONLY=on"});
    EXPECT_EQ(tables_of_step(plain, 2), 2u) << plain.dump(1);
    EXPECT_EQ(tables_of_step(diff, 2), 1u);
    EXPECT_EQ(tables_of_step(last, 1), 0u);
    EXPECT_EQ(tables_of_step(last, 2), 0u);
}

// The retime stage's reset-sequence table: the pipeline's registers move, so its clock needs
// additional reset cycles; a second compile into the same folder reports the same (the stored
// cycles of one compile are not counted again by the next); a Fast Forward compile has no table.
TEST(VexelFastForward, ResetSequenceTableOfTheRetimeStage)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    auto rows = [&](const std::string &command) {
        const VEXEL_RUN r = run_vexel_in(dir, {command, "pipe.blif", "--family", "nd", "--delays", "unit", "--quiet",
                                               "-o", "out"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> found;
        const std::vector<std::string> lines = report_lines(dir / "out" / "pipe.fit.rpt");
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("||Reset Sequence Requirement ") != std::string::npos)
                for (size_t k = i + 1; k < lines.size() && !lines[k].empty(); ++k)
                    if (lines[k][0] == ';')
                        found.push_back(lines[k]);
        return found;
    };
    const std::vector<std::string> first = rows("retime");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].rfind("; Clock Name ; Number of additional cycles ;", 0), 0u) << first[0];
    std::istringstream row(first[1]);
    std::string semicolon, clock, bar;
    int cycles = 0;
    row >> semicolon >> clock >> bar >> cycles;
    EXPECT_EQ(clock, "clk");
    EXPECT_GE(cycles, 2) << first[1];
    EXPECT_EQ(rows("retime"), first);
    EXPECT_TRUE(rows("fast-forward").empty());
}

// Don't-touch assignments on two LUTs of the chain: the first step relaxes them, and the cell
// recommendations name both cells and are grouped under the clock domain their nodes belong to.
TEST(VexelFastForward, CellDontTouchGroupedInItsClockDomain)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    write(dir / "cells.tcl", dont_touch_settings({"n2", "n3"}));
    const VEXEL_RUN run = run_vexel_in(dir, {"fast-forward", "pipe.blif", "--settings", "cells.tcl", "--family", "nd",
                                            "--delays", "unit", "--quiet", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = parse_summary(run);
    ASSERT_GE(j["steps"].size(), 2u);
    EXPECT_EQ(j["steps"][1]["relaxed"][0].get<std::string>().rfind("DONT_TOUCH_USER", 0), 0u);
    std::set<std::string> cells;
    for (const nlohmann::json &r : j["recommendations"])
        if (r["type_name"] == "Cell")
            for (const nlohmann::json &n : r["names"])
                cells.insert(n.get<std::string>());
    EXPECT_EQ(cells, (std::set<std::string>{"n2", "n3"}));
    const std::vector<std::string> lines = j["steps"][1]["clock_transfers"][0]["recommendations"];
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        " Removed user don't-touch assignments from 2 Cells in Clock Domain 'clk' (1 Entity)"),
              lines.end());
}

// A related clock group (clk, clk2 and the transfers between them in one super clock transfer,
// as they are with the cross-clock and multiple-transfer restrictions off) is named "Related Clock
// Group #1" throughout the Fast Forward results, as its own tables and the retime's report name
// it: in the steps' transfer names, in the lines of their optimizations tables and in the report,
// never by the list of its clock transfers.
TEST(VexelFastForward, RelatedClockGroupNamedByItsNumber)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::string two_clocks = s_pipeline;
    for (const char *r : {"r2", "r3"}) {
        const std::string from = std::string(" ") + r + " re clk 2", to = std::string(" ") + r + " re clk2 2";
        two_clocks.replace(two_clocks.find(from), from.size(), to);
    }
    two_clocks.replace(two_clocks.find(".inputs clk a"), 13, ".inputs clk clk2 a");
    write(dir / "pipe.blif", two_clocks);
    write(dir / "pipe.sdc", std::string(s_sdc) + "create_clock -name clk2 -period 1 [get_ports clk2]\n");
    write(dir / "hold.tcl", dont_touch_settings({"r0"}));
    const VEXEL_RUN run = run_vexel_in(dir, {"fast-forward", "pipe.blif", "--settings", "hold.tcl", "--family", "nd",
                                            "--delays", "unit", "--quiet", "--json", "-ini",
                                            "RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT=off", "-ini",
                                            "RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT=off"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = parse_summary(run);
    ASSERT_GE(j["steps"].size(), 2u) << j.dump(1);
    int lines_naming_the_group = 0;
    for (const nlohmann::json &step : j["steps"]) {
        ASSERT_EQ(step["clock_transfers"].size(), 1u) << step.dump(1);
        const nlohmann::json &t = step["clock_transfers"][0];
        EXPECT_EQ(t["name"], "Related Clock Group #1");
        for (const nlohmann::json &line : t["recommendations"]) {
            const std::string text = line;
            EXPECT_EQ(text.find("Transfer from"), std::string::npos) << text;
            lines_naming_the_group += text.find(" for Related Clock Group #1") != std::string::npos;
        }
    }
    EXPECT_GT(lines_naming_the_group, 0) << j.dump(1);
    bool details_table = false;
    for (const std::string &line : report_lines(dir / "vexel_out" / "pipe.fit.rpt")) {
        EXPECT_EQ(line.find(", Transfer from"), std::string::npos) << line;
        EXPECT_EQ(line.find(", Clock Domain"), std::string::npos) << line;
        details_table = details_table || line.find("Fast Forward Details for Related Clock Group #1") != std::string::npos;
    }
    EXPECT_TRUE(details_table);
}

// A normal retime with the base-retiming slack report on: the clock tables show the Fmax and
// slack after retiming, "N/A*" in the Fast Forward columns, and the base-retiming note.
TEST(VexelFastForward, RetimeShowsClockTablesBeforeAndAfterOnRequest)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "pipe.blif", s_pipeline);
    write(dir / "pipe.sdc", s_sdc);
    const VEXEL_RUN run = run_vexel_in(dir, {"retime", "pipe.blif", "--family", "nd", "--delays", "unit", "--quiet",
                                            "-o", "out", "-ini", "RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT=on",
                                            "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The figures of the JSON summary after the retime.
    const nlohmann::json summary = parse_summary(run);
    ASSERT_EQ(summary["clocks"].size(), 1u);
    const nlohmann::json &clk = summary["clocks"][0];
    char fmax_text[64], slack_text[96];
    std::snprintf(fmax_text, sizeof fmax_text, "; clk        ; %.2f MHz ", clk["fmax_mhz"].get<double>());
    std::snprintf(slack_text, sizeof slack_text, "; clk        ; %.3f (%.3f Relationship) ",
                  clk["setup_slack_after_ps"].get<int>() / 1000.0, clk["period_ps"].get<int>() / 1000.0);
    fs::path report;
    for (const auto &e : fs::directory_iterator(dir / "out"))
        if (e.path().extension() == ".rpt" && first_table_row(e.path(), "Clock Fmax Summary") != "")
            report = e.path();
    ASSERT_FALSE(report.empty());
    const std::vector<std::string> lines = report_lines(report);
    bool row = false, note = false;
    for (const std::string &line : lines) {
        if (line.rfind("; clk ", 0) == 0 && line.find("MHz") != std::string::npos) {
            size_t n = 0;
            for (size_t p = line.find("N/A*"); p != std::string::npos; p = line.find("N/A*", p + 1))
                ++n;
            row = row || n == 3;
        }
        note = note || line == "- Fmax/Slack: Estimated performance from retiming existing registers in the design";
    }
    EXPECT_TRUE(row);
    EXPECT_TRUE(note);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(fmax_text, 0) == 0; }),
              lines.end())
        << fmax_text;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(slack_text, 0) == 0; }),
              lines.end())
        << slack_text;
}

// Two unrelated clocks: q (clka) feeds a synchronizer chain s1 -> s2 of clkb, and after it r, r2.
// Declared asynchronous with set_clock_groups, the crossing q -> s1 is not timed, so Fast Forward
// sees a variable-latency entry there: it relaxes the chain's forward-only rule and adds pipeline
// stages on the crossing, and the step gains over the base. Writing the same as false paths both
// ways gives the same run.
TEST(VexelFastForward, AsynchronousClockGroupsRelaxTheSynchronizerChain)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "sync.blif", ".model sync\n.inputs clka clkb a\n.outputs y\n.latch a q re clka 2\n"
                             ".latch q s1 re clkb 2\n.latch s1 s2 re clkb 2\n.latch s2 r re clkb 2\n"
                             ".latch r r2 re clkb 2\n.names r2 y\n1 1\n.end\n");
    const std::string clocks = "create_clock -name clka -period 1 [get_ports clka]\n"
                               "create_clock -name clkb -period 0.2 [get_ports clkb]\n"
                               "set_input_delay -clock clka 0 [get_ports a]\n"
                               "set_output_delay -clock clkb -3 [get_ports y]\n";
    write(dir / "groups.sdc", clocks + "set_clock_groups -asynchronous -group [get_clocks clka] -group clkb\n");
    write(dir / "false.sdc", clocks + "set_false_path -from [get_clocks clka] -to [get_clocks clkb]\n"
                                      "set_false_path -from [get_clocks clkb] -to [get_clocks clka]\n");
    auto run = [&](const char *sdc) {
        return run_vexel_in(dir, {"fast-forward", "sync.blif", "--sdc", sdc, "--json", "--quiet", "-o",
                                  std::string("out_") + sdc});
    };
    const VEXEL_RUN groups = run("groups.sdc");
    ASSERT_EQ(groups.status, 0) << groups.err;
    const nlohmann::json j = parse_summary(groups);
    bool synchronizer_relaxed = false;
    for (const nlohmann::json &step : j["steps"])
        for (const nlohmann::json &r : step["relaxed"])
            synchronizer_relaxed = synchronizer_relaxed || r == "SYNCHRONIZER_FW_ONLY_PRIO";
    EXPECT_TRUE(synchronizer_relaxed) << j["steps"];
    bool crossing_pipelined = false;
    for (const nlohmann::json &r : j["recommendations"])
        crossing_pipelined = crossing_pipelined || (r["type"] == 6 && r["names"] == nlohmann::json::array({"q"}));
    EXPECT_TRUE(crossing_pipelined) << j["recommendations"];
    EXPECT_GT(clock_fmax(j["steps"].back()["fmax_mhz"], "clkb"), clock_fmax(j["steps"].front()["fmax_mhz"], "clkb"));

    const VEXEL_RUN false_paths = run("false.sdc");
    ASSERT_EQ(false_paths.status, 0) << false_paths.err;
    nlohmann::json f = parse_summary(false_paths);
    EXPECT_EQ(f["steps"], j["steps"]);
    EXPECT_EQ(f["recommendations"], j["recommendations"]);
}

// Pipeline stages that Fast Forward adds one step after another at the same input are new advice
// at every step that adds one, with the stages counted so far; a path whose stages stay the same
// is new only once.
TEST(VexelFastForward, GrowingPipelineStagesAreNewAtEachStep)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "blk.blif", ".model blk\n.inputs clk a0 a1 b0\n.outputs y0\n.latch a0 ra0 re clk 2\n"
                            ".latch a1 ra1 re clk 2\n.latch b0 rb0 re clk 2\n.names ra0 n0\n0 1\n.names n0 n1\n0 1\n"
                            ".names n1 n2\n0 1\n.names n2 m0\n0 1\n"
                            ".subckt multiply a[0]=m0 a[1]=ra1 b[0]=rb0 b[1]=rb0 out[0]=o0\n.latch o0 q0 re clk 2\n"
                            ".latch q0 y0 re clk 2\n.end\n");
    write(dir / "blk.sdc", "create_clock -name clk -period 1 [get_ports clk]\n");
    const VEXEL_RUN ff = run_vexel_in(dir, {"fast-forward", "blk.blif", "--json", "--quiet"});
    ASSERT_EQ(ff.status, 0) << ff.err;
    const nlohmann::json j = parse_summary(ff);
    int growing = 0, once = 0, last_stages = 0;
    for (const nlohmann::json &step : j["steps"]) {
        const nlohmann::json &lines = step["clock_transfers"][0]["new_recommendations"];
        std::string head;
        for (const nlohmann::json &line : lines) {
            const std::string text = line.get<std::string>();
            if (text.find("pipeline stage") != std::string::npos && text.find("along these paths") != std::string::npos)
                head = text;
            if (text == "     from a0 to ra0") {
                ++growing;
                // Named with all its stages so far, one more than at its previous step.
                const int stages = std::stoi(head.substr(head.find("up to ") + 6));
                EXPECT_EQ(stages, last_stages + 1) << lines.dump(1);
                last_stages = stages;
            }
            once += text == "     from a1 to ra1";
        }
    }
    EXPECT_GE(growing, 2) << j["steps"].dump(1);
    EXPECT_EQ(once, 1) << j["steps"].dump(1);
}

// --write-blif writes the design as fitted, the one the steps start from. On the FM family, whose
// routing registers power up high, registers that power up high cannot move where the base
// retime would put them; the step that relaxes the power-up values moves them, declaring their
// values don't care: that netlist computes something else from reset, and was once written.
TEST(VexelFastForward, WritesTheDesignAsFittedNotTheLastStep)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    std::string high = s_pipeline;
    for (size_t at = high.find(" re clk 2"); at != std::string::npos; at = high.find(" re clk 2", at + 1))
        high.replace(at, 9, " re clk 1");
    write(dir / "pipe.blif", high);
    write(dir / "pipe.sdc", s_sdc);
    const VEXEL_RUN r = run_vexel_in(dir, {"fast-forward", "pipe.blif", "--json", "--quiet", "-o", "out",
                                           "--write-blif", "written.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    bool power_up_relaxed = false;
    for (const nlohmann::json &step : j["steps"])
        for (const nlohmann::json &relaxed : step["relaxed"])
            power_up_relaxed = power_up_relaxed || relaxed == "POWER_UP";
    EXPECT_TRUE(power_up_relaxed) << r.out;
    EXPECT_EQ(latch_outputs(dir / "written.blif"), latch_outputs(dir / "pipe.blif"));
    const std::string dsec = vexel_test::abc_run("dsec", dir / "pipe.blif", dir / "written.blif");
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}
