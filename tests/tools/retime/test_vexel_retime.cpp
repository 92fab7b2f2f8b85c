// vexel retime and vexel tcl in a child process: the summary (text and JSON), progress lines, the
// two-clock sample (also with the flow retimer's regions), an unbalanced pipeline retimed to its
// optimum, registers retimed into a sub-model's logic, and the engine's Tcl package in vexel tcl
// and in a plain tclsh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// Registers r0 .. r3 around an unbalanced chain of six LUTs (four, one, one); r1 and r2 may move,
// the ports are fixed. With one unit per LUT the best period is two units.
const char *s_pipeline = R"(.model pipe
.inputs clk a
.outputs y
.latch a r0 re clk 0
.names r0 n1
0 1
.names n1 n2
0 1
.names n2 n3
0 1
.names n3 n4
0 1
.latch n4 r1 re clk 0
.names r1 n5
0 1
.latch n5 r2 re clk 0
.names r2 n6
0 1
.latch n6 r3 re clk 0
.names r3 y
1 1
.end
)";

const char *s_pipeline_sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                             "set_input_delay -clock clk 0 [all_inputs]\n"
                             "set_output_delay -clock clk 0 [all_outputs]\n";

// Four input registers in front of a sub-model of four levels of XOR LUTs in a ring and an AND,
// three registers behind it (power-up values 0). Under unit delays r0 and r1 move back into the
// sub-model's logic, clocked by a clock that comes from the top model through the boundary.
std::string hier_design()
{
    std::string s = ".model top\n.inputs clk a b c d\n.outputs y\n"
                    ".latch a ar re clk 0\n.latch b br re clk 0\n.latch c cr re clk 0\n.latch d dr re clk 0\n"
                    ".subckt ring i=ar j=br k=cr l=dr o=s\n"
                    ".latch s r0 re clk 0\n.latch r0 r1 re clk 0\n.latch r1 y re clk 0\n.end\n\n"
                    ".model ring\n.inputs i j k l\n.outputs o\n";
    std::vector<std::string> prev = {"i", "j", "k", "l"};
    for (int level = 0; level < 4; ++level) {
        std::vector<std::string> cur;
        for (int q = 0; q < 4; ++q)
            cur.push_back("n" + std::to_string(level) + "_" + std::to_string(q));
        for (int q = 0; q < 4; ++q)
            s += ".names " + prev[q] + " " + prev[(q + 1) % 4] + " " + cur[q] + "\n10 1\n01 1\n";
        prev = cur;
    }
    return s + ".names " + prev[0] + " " + prev[1] + " " + prev[2] + " " + prev[3] + " o\n1111 1\n.end\n";
}

void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }

// Writes NAME.blif and its clock (1 ns, ports at 0) in dir and retimes it under unit delays on
// the ND family into out.blif, with the JSON summary.
VEXEL_RUN retime_unit_nd(const fs::path &dir, const std::string &name, const std::string &blif)
{
    write(dir / (name + ".blif"), blif);
    write(dir / (name + ".sdc"), s_pipeline_sdc);
    return run_vexel_in(dir, {"retime", name + ".blif", "--delays", "unit", "--family", "nd", "--json", "--quiet",
                              "--write-blif", "out.blif"});
}

// An input register, a chain of `depth` inverters, three registers and an output buffer: with the
// ports fixed, the five stretches between port, registers and port share depth + 1 LUTs.
std::string deep_chain(int depth)
{
    std::string s = ".model deep\n.inputs clk a\n.outputs y\n.latch a n0 re clk 0\n";
    for (int i = 1; i <= depth; ++i)
        s += ".names n" + std::to_string(i - 1) + " n" + std::to_string(i) + "\n0 1\n";
    return s + ".latch n" + std::to_string(depth) + " r1 re clk 0\n.latch r1 r2 re clk 0\n.latch r2 r3 re clk 0\n" +
           ".names r3 y\n1 1\n.end\n";
}

} // namespace

TEST(VexelRetime, SampleSummaryAndJson)
{
    const fs::path dir = vexel_test::scratch_dir();
    VEXEL_RUN text = run_vexel_in(dir, {"retime"});
    ASSERT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_NE(text.out.find("clock CLK"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("registers"), std::string::npos);
    // Reports and the saved timing netlist go to the output directory, nothing else to the working one.
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        EXPECT_TRUE(ext != ".rpt" && ext != ".json" && ext != ".sav") << entry.path();
    }
    EXPECT_TRUE(fs::exists(dir / "vexel_out" / "sample.rtm.rpt"));
    // Progress lines on stderr, none with --quiet.
    EXPECT_NE(text.err.find("vexel: retiming"), std::string::npos) << text.err;
    VEXEL_RUN json = run_vexel_in(dir, {"retime", "--json", "--quiet"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err.find("vexel: retiming"), std::string::npos) << json.err;
    const nlohmann::json j = parse_summary(json);
    EXPECT_EQ(j["status"], "retimed");
    ASSERT_EQ(j["clocks"].size(), 1u);
    const nlohmann::json &c = j["clocks"][0];
    for (const char *key : {"name", "period_ps", "fmax_mhz", "setup_slack_ps", "hold_slack_ps", "setup_slack_before_ps",
                            "setup_slack_after_ps", "hold_slack_after_ps", "registers_before", "registers_after"})
        EXPECT_TRUE(c.contains(key)) << key;
    // The sample's registers may power up either way, so the retimer pulls an output register into
    // the LUT chain even on the FM family (its routing registers power up high).
    EXPECT_GT(c["setup_slack_after_ps"].get<int>(), c["setup_slack_before_ps"].get<int>()) << json.out;
    // A small design under the default solver: its flow solves are counted against the retime's
    // wall time, and nothing advises cost scaling (text or JSON).
    EXPECT_EQ(text.out.find("RTM_FLOW_RETIMER_SOLVER"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Info:"), std::string::npos) << text.out;
    const nlohmann::json &solves = j["flow_retimer"]["solves"];
    EXPECT_EQ(solves["cost_scaling_advised"], false) << json.out;
    EXPECT_GT(solves["retime_seconds"].get<double>(), 0.0);
    const int network_simplex =
        solves["network_simplex_fresh"]["solves"].get<int>() + solves["network_simplex_continued"]["solves"].get<int>();
    EXPECT_EQ(network_simplex > 0, j["flow_retimer"]["calls"].get<int>() > 0) << json.out;
    EXPECT_EQ(solves["cost_scaling_fresh"]["solves"].get<int>() + solves["cost_scaling_continued"]["solves"].get<int>(),
              0);
    // The run's time and its phases: one line of the text, every phase in the JSON, the phases
    // within the total and the retime's own phases within the retime.
    const size_t time_line = text.out.find("\n  time: ");
    ASSERT_NE(time_line, std::string::npos) << text.out;
    const std::string line = text.out.substr(time_line + 1, text.out.find('\n', time_line + 1) - time_line - 1);
    for (const char *phase : {" s (import ", ", fit ", ", timing ", ", retime ", " s: "})
        EXPECT_NE(line.find(phase), std::string::npos) << line;
    EXPECT_EQ(line.find("synthesis"), std::string::npos) << line; // a netlist needs none
    const nlohmann::json &time = j["time"];
    const double total = time["total_seconds"].get<double>();
    EXPECT_GT(total, 0.0) << json.out;
    double phases = 0;
    EXPECT_EQ(time["phases"]["synthesis"], 0.0);
    for (const char *phase : {"synthesis", "import", "fit", "timing", "retime", "other"}) {
        ASSERT_TRUE(time["phases"].contains(phase)) << phase;
        phases += time["phases"][phase].get<double>();
    }
    EXPECT_NEAR(phases, total, 1e-6 + total * 1e-9);
    double inner = 0;
    for (const char *phase :
         {"solves", "timing analysis", "slot conversion", "resolution", "netlist transform", "write-back"}) {
        ASSERT_TRUE(time["retime_phases"].contains(phase)) << phase;
        inner += time["retime_phases"][phase].get<double>();
    }
    EXPECT_GT(time["retime_phases"]["solves"].get<double>(), 0.0);
    EXPECT_LE(inner, time["phases"]["retime"].get<double>() + 1e-6);
}

// The two-clock sample (asynchronous clocks, each chain limited in its own domain), retimed plain
// and after depopulation on the ND family from a copy whose registers power up low: each clock
// gains, the synchronizer and the register that feeds it are written as read, the stage report
// names a limit for each clock, and ABC proves the design from reset.
TEST(VexelRetime, TwoClockSampleGainsOnEachClock)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::copy_with_power_ups(vexel_test::source_dir() / "designs" / "sample_two_clocks.blif",
                                                        dir, "sample_two_clocks.blif", '0', true);
    for (const bool depop : {false, true}) {
        SCOPED_TRACE(depop ? "--depop" : "plain");
        const std::string tag = depop ? "depop" : "plain";
        const fs::path out = dir / (tag + ".blif");
        std::vector<std::string> args = {"retime", in.string(), "--family", "nd", "--json", "--quiet",
                                         "-o",     "out_" + tag, "--write-blif", out.string()};
        if (depop)
            args.push_back("--depop");
        const VEXEL_RUN r = run_vexel_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        EXPECT_EQ(j["status"], "retimed") << r.out;
        ASSERT_EQ(j["clocks"].size(), 2u) << r.out;
        for (const nlohmann::json &c : j["clocks"])
            EXPECT_GT(c["setup_slack_after_ps"].get<int>(), c["setup_slack_before_ps"].get<int>()) << c.dump();
        const std::string written = vexel_test::read_file(out);
        for (const char *latch : {".latch tn z re CLK", ".latch z s1 re CLK2", ".latch s1 s re CLK2"})
            EXPECT_NE(written.find(latch), std::string::npos) << latch << "\n" << written;
        const std::string report = vexel_test::read_file(dir / ("out_" + tag) / "sample_two_clocks.fit.rpt");
        for (const char *clock : {"CLK ", "CLK2 "})
            EXPECT_NE(report.find(std::string("Critical Chain Summary for Clock Domain ") + clock), std::string::npos)
                << clock;
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

// The two-clock sample under unit delays with the flow retimer's regions (every transfer split,
// partitions of one node up): a region's kept solver is continued by that region alone from pass
// to pass, no continued solve fails, the result is the one solving every transfer whole reaches,
// and ABC proves it from reset.
TEST(VexelRetime, TwoClockSampleInRegionsRetimesAsWhole)
{
    VEXEL_REQUIRE_ABC();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = vexel_test::copy_with_power_ups(vexel_test::source_dir() / "designs" / "sample_two_clocks.blif",
                                                        dir, "sample_two_clocks.blif", '0', true);
    nlohmann::json clocks[2];
    for (const bool regions : {false, true}) {
        SCOPED_TRACE(regions ? "regions" : "whole");
        const std::string tag = regions ? "regions" : "whole";
        const fs::path out = dir / (tag + ".blif");
        std::vector<std::string> args = {"retime", in.string(), "--family", "nd", "--delays", "unit", "--json",
                                         "--quiet", "-o", "out_" + tag, "--write-blif", out.string(),
                                         "-ini", "msg_debug=rtm:2", "-ini", "RTM_WRITE_LOG_FILE=on"};
        if (regions)
            for (const char *kv : {"RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT=on",
                                   "RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE=1",
                                   "RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MAX_PARTITION_SIZE_THRESHOLD=1"}) {
                args.push_back("-ini");
                args.push_back(kv);
            }
        const VEXEL_RUN r = run_vexel_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        EXPECT_EQ(j["status"], "retimed") << r.out;
        clocks[regions ? 1 : 0] = j["clocks"];
        const std::string log = vexel_test::read_file(dir / "rtm_debug.log");
        EXPECT_EQ(log.find("Incremental solving failed"), std::string::npos);
        if (regions) {
            // Regions were solved (their retimers' prefix names the region and its transfer), and
            // one continued its kept solver.
            EXPECT_TRUE(std::regex_search(log, std::regex(R"(FLWRTM\[\d+, \d+\]: Using)"))) << "no region solved";
            EXPECT_TRUE(std::regex_search(log, std::regex(R"(FLWRTM\[\d+, \d+\]: Reusing the solver)")));
        }
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
    ASSERT_EQ(clocks[0].size(), 2u);
    ASSERT_EQ(clocks[1].size(), 2u);
    for (size_t c = 0; c < 2; ++c)
        for (const char *key : {"name", "setup_slack_after_ps", "registers_after"})
            EXPECT_EQ(clocks[1][c][key], clocks[0][c][key]) << key;
}

// Four LUTs, then one before each of three registers: the optimum period is two LUTs. Its
// registers power up low and that matters: on the ND family the retimer
// reaches the optimum and computes the moved registers' power-up values (ABC proves the result
// equivalent from reset); on the FM family routing registers power up high, so such registers stay
// where they are and the run says why.
TEST(VexelRetime, UnbalancedPipelineReachesItsOptimum)
{
    struct CASE
    {
        const char *family;
        int after_ps;
    };
    for (const CASE &k : {CASE{"nd", 1000 - 2000}, CASE{"fm", 1000 - 4000}}) {
        SCOPED_TRACE(k.family);
        const fs::path dir = vexel_test::scratch_dir() / k.family;
        fs::create_directories(dir);
        write(dir / "pipe.blif", s_pipeline);
        write(dir / "pipe.sdc", s_pipeline_sdc);
        VEXEL_RUN r = run_vexel_in(dir, {"retime", "pipe.blif", "--delays", "unit", "--family", k.family, "--json",
                                         "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm", "--write-blif",
                                         "out.blif"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        const nlohmann::json &c = j["clocks"][0];
        EXPECT_EQ(c["setup_slack_before_ps"].get<int>(), 1000 - 4000);
        EXPECT_EQ(c["setup_slack_after_ps"].get<int>(), k.after_ps) << r.out;
        EXPECT_EQ(c["registers_before"].get<int>(), 4);
        ASSERT_TRUE(fs::exists(dir / "out.blif"));
        const std::string log = vexel_test::read_file(dir / "rtm_debug.log");
        EXPECT_NE(log.find("Retiming limit is reached and legal"), std::string::npos) << log;
        if (k.after_ps == 1000 - 4000) {
            EXPECT_NE(r.err.find("unable to optimize the design due to retiming restrictions"), std::string::npos)
                << r.err;
        }
        if (vexel_test::abc_available()) {
            const std::string dsec = vexel_test::abc_run("dsec", dir / "pipe.blif", dir / "out.blif");
            EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
        }
    }
}

// Under unit delays a LUT is 1000 ps against the 1 ns clock, so logic 48 LUTs deep starts 47 ns
// short of its clock; the engine leaves such a transfer where it is by default (as hopeless under
// real delays), which under unit delays would keep every deep design at its starting period. The
// run retimes it to the optimum, 49 LUTs over five stretches of at most ten, and ABC proves the
// written design equivalent from reset.
TEST(VexelRetime, DeepLogicUnderUnitDelaysIsRetimedToItsOptimum)
{
    const fs::path dir = vexel_test::scratch_dir();
    const int optimum = 10;
    VEXEL_RUN r = retime_unit_nd(dir, "deep", deep_chain(48));
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const nlohmann::json &c = j["clocks"][0];
    EXPECT_EQ(c["setup_slack_before_ps"].get<int>(), 1000 - 48000);
    EXPECT_EQ(c["setup_slack_after_ps"].get<int>(), 1000 - 1000 * optimum) << r.out;
    if (vexel_test::abc_available()) {
        const std::string dsec = vexel_test::abc_run("dsec", dir / "deep.blif", dir / "out.blif");
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

// Registers kept at power-up 0 behind two gates that share the output t of an inverter deep in a
// chain: an AND (t and rb) and a NAND (t and q). The optimum (two LUTs a stage) needs both output
// registers pulled back across their gate and then, merged, across the inverter. An AND with a low
// register is justified by t low; the NAND's low register needs t high, as t is in the design's
// power-up state. Registers on the fan-outs of one net must agree before they merge, so the values
// a backward move chooses follow the design's power-up state where the logic allows it.
TEST(VexelRetime, ReconvergentFanOutKeepsPowerUpsAtItsOptimum)
{
    const char *blif = ".model rc\n.inputs clk a b c\n.outputs ya yb\n"
                       ".latch a ra re clk 0\n.latch b rb re clk 0\n.latch c rc re clk 0\n"
                       ".names ra n1\n0 1\n.names n1 n2\n0 1\n.names n2 n3\n0 1\n.names n3 p\n0 1\n"
                       ".names p t\n0 1\n.names rc q\n0 1\n"
                       ".names t rb u\n11 1\n.names t q v\n0- 1\n-0 1\n"
                       ".latch u oa re clk 0\n.latch oa ya re clk 0\n.latch v ob re clk 0\n.latch ob yb re clk 0\n"
                       ".end\n";
    const fs::path dir = vexel_test::scratch_dir();
    VEXEL_RUN r = retime_unit_nd(dir, "rc", blif);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    const nlohmann::json &c = j["clocks"][0];
    EXPECT_EQ(c["setup_slack_before_ps"].get<int>(), 1000 - 6000);
    // Six LUTs over four stretches between the ports: two units.
    EXPECT_EQ(c["setup_slack_after_ps"].get<int>(), 1000 - 2000) << r.out;
    if (vexel_test::abc_available()) {
        const std::string dsec = vexel_test::abc_run("dsec", dir / "rc.blif", dir / "out.blif");
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

// The write-back walks every net from its leaf driver, not from the boundary terms it passes, and
// the written BLIF carries the nets that now cross the boundary (the moved registers' data and
// clock) through extra pins of the sub-model.
TEST(VexelRetime, RegistersMovedIntoASubModel)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "hier.blif", hier_design());
    write(dir / "hier.sdc", s_pipeline_sdc);
    VEXEL_RUN r = run_vexel_in(dir, {"retime", "hier.blif", "--delays", "unit", "--family", "nd", "--json",
                                     "--write-blif", "out.blif"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "out.blif"));
    const std::string out = vexel_test::read_file(dir / "out.blif");
    const size_t sub = out.find(".model ring");
    ASSERT_NE(sub, std::string::npos) << out;
    EXPECT_NE(out.find(".latch", sub), std::string::npos) << "no register moved into the sub-model:\n" << out;
    // The summary counts the written registers of every model, the sub-model's included.
    int latches = 0;
    for (size_t at = out.find("\n.latch "); at != std::string::npos; at = out.find("\n.latch ", at + 1))
        ++latches;
    EXPECT_EQ(parse_summary(r)["clocks"][0]["registers_after"], latches) << out;
    if (vexel_test::abc_available()) {
        const std::string dsec = vexel_test::abc_run("dsec", dir / "hier.blif", dir / "out.blif");
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

// A register s joins the long path only at the last LUT before r1. Pulling r1 back into the LUT
// chain puts a register on s's route right behind s: a path too short for hold. At these periods the
// iteration that reaches the limit is the one that makes it (on the fit of this design: at 3.6 ns an
// earlier iteration makes it), so the legality check adds the hold constraint and tries again, and
// the run still ends legal and equivalent.
TEST(VexelRetime, ShortPathTurnedHoldViolatingIsRetriedThenLegal)
{
    const char *blif = ".model holdy\n.inputs clk a b\n.outputs y\n"
                       ".latch a r0 re clk 0\n.latch b s re clk 0\n"
                       ".names r0 n1\n0 1\n.names n1 n2\n0 1\n.names n2 n3\n0 1\n.names n3 n4\n0 1\n"
                       ".names n4 s m\n11 1\n.latch m r1 re clk 0\n"
                       ".names r1 n5\n0 1\n.latch n5 r2 re clk 0\n.names r2 y\n1 1\n.end\n";
    for (const char *period : {"3.4", "3.8"}) {
        SCOPED_TRACE(period);
        const fs::path dir = vexel_test::scratch_dir() / period;
        fs::create_directories(dir);
        write(dir / "h.blif", blif);
        write(dir / "h.sdc", std::string("create_clock -name clk -period ") + period +
                                 " [get_ports clk]\nset_input_delay -clock clk 0 [all_inputs]\n"
                                 "set_output_delay -clock clk 0 [all_outputs]\n");
        VEXEL_RUN r = run_vexel_in(dir, {"retime", "h.blif", "--family", "nd", "--json", "-ini",
                                         "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm", "--write-blif", "out.blif"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = vexel_test::read_file(dir / "rtm_debug.log");
        const size_t retry = log.find("hold constraints; trying again");
        const size_t legal = log.rfind("Retiming limit is reached and legal");
        ASSERT_NE(retry, std::string::npos) << log;
        ASSERT_NE(legal, std::string::npos) << log;
        EXPECT_LT(retry, legal);
        const nlohmann::json j = parse_summary(r);
        const nlohmann::json &c = j["clocks"][0];
        EXPECT_GT(c["setup_slack_after_ps"].get<int>(), c["setup_slack_before_ps"].get<int>()) << r.out;
        if (vexel_test::abc_available()) {
            const std::string dsec = vexel_test::abc_run("dsec", dir / "h.blif", dir / "out.blif");
            EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
        }
    }
}

TEST(VexelRetime, AddPipeliningWithoutAGroupJoinsItsParentsGroup)
{
    // A register with an ADD_PIPELINING value and no ADD_PIPELINING_GROUP belongs to the default
    // group of its parent instance; the retime finds it there and ends as with the group named.
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "default.tcl") << "set_instance_assignment -name ADD_PIPELINING 2 -to p1\n";
    std::ofstream(dir / "named.tcl") << "set_instance_assignment -name ADD_PIPELINING 2 -to p1\n"
                                        "set_instance_assignment -name ADD_PIPELINING_GROUP g -to p1\n";
    int latches[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "default" : "named";
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "--settings", name + ".tcl", "-ini",
                                               "RTM_SUPPORT_ADD_PIPELINING=on", "--quiet", "--write-blif", name + ".blif"});
        ASSERT_EQ(r.status, 0) << name << ":\n" << r.err;
        latches[i] = vexel_test::latches_in(dir / (name + ".blif"));
    }
    EXPECT_GT(latches[0], 0);
    EXPECT_EQ(latches[0], latches[1]);
}

TEST(VexelTcl, PackageInVexelAndInAPlainTclsh)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "t.tcl", "package require ::velmora::rtm_internal\n"
                         "rtm_cfg -config RTM_FLOW_VERBOSE -value on\n"
                         "puts \"db=[rtm_get_db_dir_path_string]\"\n"
                         "if {![catch {rtm_is_fast_forward_enabled} e]} { error \"expected an error\" }\n"
                         "puts \"version=[package present ::velmora::rtm_internal]\"\n");
    VEXEL_RUN r = run_vexel_in(dir, {"tcl", "t.tcl"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("version=1.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("db="), std::string::npos);
    // A failing script is reported with its file and line.
    write(dir / "bad.tcl", "package require ::velmora::rtm_internal\nrtm_cfg -bogus 1\n");
    VEXEL_RUN bad = run_vexel_in(dir, {"tcl", "bad.tcl"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.tcl:2"), std::string::npos) << bad.err;
    // The same script in a plain tclsh with the library folder on the package path.
    if (std::system("command -v tclsh > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no tclsh";
    const std::string cmd = "cd '" + dir.string() + "' && TCLLIBPATH='" + vexel_test::binary_dir().string() +
                            "/lib' tclsh t.tcl > tclsh.out 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << vexel_test::read_file(dir / "tclsh.out");
    EXPECT_NE(vexel_test::read_file(dir / "tclsh.out").find("version=1.0"), std::string::npos);
}

// The rtm_cfg command refuses a value outside its option's range, and a value that breaks a
// relation between options, with an error naming the key and the range (or the keys); the option
// keeps its value, and a value within the range is taken.
TEST(VexelTcl, RtmCfgRefusesValuesOutOfRange)
{
    const fs::path dir = vexel_test::scratch_dir();
    write(dir / "t.tcl",
          "package require ::velmora::rtm_internal\n"
          "foreach {key value} {RTM_BASE_NUM_REG_PER_NODE 0 RTM_FLOW_RETIMER_SOLVER 2 RTM_DUMP_GRAPHS maybe"
          " RTM_HEURISTIC_ERROR_HIST_MIN 300} {\n"
          "  if {![catch {rtm_cfg -config $key -value $value} e]} { error \"$key=$value taken\" }\n"
          "  puts \"refused: $e\"\n"
          "}\n"
          "rtm_cfg -config RTM_FLOW_RETIMER_HOLD_COST -value 0\n"
          "if {![catch {rtm_cfg -config RTM_FLOW_RETIMER_USE_MAX_FLOW -value on} e]} { error \"max flow taken\" }\n"
          "puts \"refused: $e\"\n"
          "rtm_cfg -config RTM_BASE_NUM_REG_PER_NODE -value 127\n"
          "puts done\n");
    VEXEL_RUN r = run_vexel_in(dir, {"tcl", "t.tcl"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char *line :
         {"refused: rtm_cfg: RTM_BASE_NUM_REG_PER_NODE takes a whole number from 1 to 127, not '0'\n",
          "refused: rtm_cfg: RTM_FLOW_RETIMER_SOLVER takes a whole number from 0 to 1, not '2'\n",
          "refused: rtm_cfg: RTM_DUMP_GRAPHS takes on or off, not 'maybe'\n",
          "refused: rtm_cfg: RTM_HEURISTIC_ERROR_HIST_MIN (300) must not be above RTM_HEURISTIC_ERROR_HIST_MAX (200)\n",
          "refused: rtm_cfg: with RTM_FLOW_RETIMER_USE_MAX_FLOW on, RTM_FLOW_RETIMER_HOLD_COST (0) must be above "
          "RTM_FLOW_RETIMER_REGISTER_MOVE_COST (1)\n",
          "done\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// Benchmarks retimed with the kept flow solver continued from iteration to iteration (arcs whose
// flow an update takes away drained inside the kept basis, every continued solve checked against
// a fresh solve of the same network) and with every flow solve fresh: the same slack and the
// same registers per clock, under default and unit delays.
TEST(VexelRetime, ContinuedFlowSolvesRetimeAsFreshOnes)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    struct RUN_CASE
    {
        const char *design;
        bool unit_delays;
    };
    int continued = 0, drained = 0, over_budget = 0;
    for (const RUN_CASE c : {RUN_CASE{"ecc", false}, RUN_CASE{"s1196", false}, RUN_CASE{"mm9a", false},
                             RUN_CASE{"ecc", true}, RUN_CASE{"s1423", true}}) {
        SCOPED_TRACE(std::string(c.design) + (c.unit_delays ? " unit delays" : " default delays"));
        std::vector<std::string> args = {"retime", (vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif")).string(),
                                         "--json", "--quiet", "-ini", "put_max_threads=2"};
        if (c.unit_delays)
            args.insert(args.end(), {"--family", "nd", "--delays", "unit"});
        // Kept and continued (each continued solve checked); every solve fresh; continued solves
        // that all pass a pivot budget of one pivot and give way to fresh ones. The continued
        // solves keep their dead arcs, so that they price in the order of the fresh ones' ties.
        args.insert(args.end(), {"-ini", "rtm_flow_drop_dead_arcs=off"});
        std::vector<std::string> kept = args, fresh = args, budget = args;
        kept.insert(kept.end(), {"-ini", "rtm_verify_continued_flow_solves=on"});
        fresh.insert(fresh.end(), {"-ini", "RTM_FLOW_RETIMER_INCREMENTAL_SOLVING=off"});
        budget.insert(budget.end(), {"-ini", "rtm_flow_continue_pivot_budget=1"});
        const VEXEL_RUN k = run_vexel_in(vexel_test::scratch_dir(), kept);
        const VEXEL_RUN f = run_vexel_in(vexel_test::scratch_dir(), fresh);
        const VEXEL_RUN b = run_vexel_in(vexel_test::scratch_dir(), budget);
        ASSERT_EQ(k.status, 0) << k.err;
        ASSERT_EQ(f.status, 0) << f.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const nlohmann::json jk = parse_summary(k), jf = parse_summary(f), jb = parse_summary(b);
        ASSERT_EQ(jk["clocks"].size(), jf["clocks"].size());
        ASSERT_EQ(jb["clocks"].size(), jf["clocks"].size());
        for (size_t i = 0; i < jk["clocks"].size(); ++i) {
            for (const nlohmann::json *j : {&jk, &jb}) {
                EXPECT_EQ((*j)["clocks"][i]["setup_slack_after_ps"], jf["clocks"][i]["setup_slack_after_ps"]);
                EXPECT_EQ((*j)["clocks"][i]["registers_after"], jf["clocks"][i]["registers_after"]);
            }
        }
        const nlohmann::json &sk = jk["flow_retimer"]["solves"], &sf = jf["flow_retimer"]["solves"],
                             &sb = jb["flow_retimer"]["solves"];
        EXPECT_EQ(sf["network_simplex_continued"]["solves"].get<int>(), 0);
        continued += sk["network_simplex_continued"]["solves"].get<int>();
        drained += sk["network_simplex_continued_drained"].get<int>();
        // Under the budget of one pivot a continued solve finishes only where it needs none.
        over_budget += sb["network_simplex_over_budget"]["solves"].get<int>();
        EXPECT_EQ(sb["network_simplex_fresh"]["solves"].get<int>(),
                  sf["network_simplex_fresh"]["solves"].get<int>() - sb["network_simplex_continued"]["solves"].get<int>());
    }
    // The cases continue the kept solver, also where an update must take flow off an arc, and the
    // budget sends continued solves back to fresh ones.
    EXPECT_GT(continued, 0);
    EXPECT_GT(drained, 0);
    EXPECT_GT(over_budget, 0);
}

// Benchmarks retimed with drains that run out of work at once (a drain limit a millionth of the
// usual): where an update cannot drain an arc, the kept solver continues with the arc at the flow
// it still carries (every continued solve checked against a fresh solve of its network by our
// solver and by LEMON's), or, with `rtm_flow_continue_undrained=off`, the retimer solves afresh.
// Both reach results of equal quality: per clock the same or a better slack, registers within 1 %
// either way (at least one register); the continued road takes fewer fresh solves.
TEST(VexelRetime, UndrainedUpdatesContinueToResultsOfEqualQuality)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    int undrained = 0, fresh_on = 0, fresh_off = 0;
    for (const auto &[design, unit_delays] :
         {std::pair<const char *, bool>{"ecc", false}, {"s1196", false}, {"mm9a", false}, {"ecc", true}, {"s1423", true}}) {
        SCOPED_TRACE(std::string(design) + (unit_delays ? " unit delays" : " default delays"));
        std::vector<std::string> args = {"retime", (vexel_test::benchmarks_dir() / (std::string(design) + ".blif")).string(),
                                         "--json", "--quiet", "-ini", "put_max_threads=2", "-ini",
                                         "rtm_flow_drain_work_divisor=1000000"};
        if (unit_delays)
            args.insert(args.end(), {"--family", "nd", "--delays", "unit"});
        std::vector<std::string> on = args, off = args;
        on.insert(on.end(), {"-ini", "rtm_verify_continued_flow_solves=on"});
        off.insert(off.end(), {"-ini", "rtm_flow_continue_undrained=off"});
        const VEXEL_RUN a = run_vexel_in(vexel_test::scratch_dir(), on);
        const VEXEL_RUN b = run_vexel_in(vexel_test::scratch_dir(), off);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const nlohmann::json ja = parse_summary(a), jb = parse_summary(b);
        ASSERT_EQ(ja["clocks"].size(), jb["clocks"].size());
        for (size_t i = 0; i < ja["clocks"].size(); ++i) {
            EXPECT_GE(ja["clocks"][i]["setup_slack_after_ps"].get<double>(),
                      jb["clocks"][i]["setup_slack_after_ps"].get<double>());
            const double ra = ja["clocks"][i]["registers_after"].get<double>();
            const double rb = jb["clocks"][i]["registers_after"].get<double>();
            EXPECT_LE(std::abs(ra - rb), std::max(1.0, 0.01 * rb)) << ra << " against " << rb;
        }
        undrained += ja["flow_retimer"]["solves"]["network_simplex_continued_undrained"].get<int>();
        EXPECT_EQ(jb["flow_retimer"]["solves"]["network_simplex_continued_undrained"].get<int>(), 0);
        fresh_on += ja["flow_retimer"]["solves"]["network_simplex_fresh"]["solves"].get<int>();
        fresh_off += jb["flow_retimer"]["solves"]["network_simplex_fresh"]["solves"].get<int>();
    }
    EXPECT_GT(undrained, 0);
    EXPECT_LT(fresh_on, fresh_off);
}

namespace {

// Benchmark retimes compared setting against setting: default and unit delays.
const std::pair<const char *, bool> ALIKE_CASES[] = {{"ecc", false}, {"s1196", false}, {"mm9a", false},
                                                     {"ecc", true},  {"s1423", true}};

// The retime of a benchmark as JSON on 'threads' threads, under unit delays on ND where asked.
std::vector<std::string> alike_args(const char *design, bool unit_delays, const std::string &threads)
{
    std::vector<std::string> args = {"retime", (vexel_test::benchmarks_dir() / (std::string(design) + ".blif")).string(),
                                     "--json", "--quiet", "-ini", "put_max_threads=" + threads};
    if (unit_delays)
        args.insert(args.end(), {"--family", "nd", "--delays", "unit"});
    return args;
}

// Two retimes alike: slack and registers of every clock, solves and pivots of the network simplex,
// fresh and continued.
void expect_alike_retimes(const nlohmann::json &a, const nlohmann::json &b)
{
    ASSERT_EQ(a["clocks"].size(), b["clocks"].size());
    for (size_t i = 0; i < a["clocks"].size(); ++i) {
        EXPECT_EQ(a["clocks"][i]["setup_slack_after_ps"], b["clocks"][i]["setup_slack_after_ps"]);
        EXPECT_EQ(a["clocks"][i]["registers_after"], b["clocks"][i]["registers_after"]);
    }
    const nlohmann::json &sa = a["flow_retimer"]["solves"], &sb = b["flow_retimer"]["solves"];
    for (const char *kind : {"network_simplex_fresh", "network_simplex_continued"}) {
        EXPECT_EQ(sa[kind]["solves"], sb[kind]["solves"]) << kind;
        EXPECT_EQ(sa[kind]["pivots"], sb[kind]["pivots"]) << kind;
    }
}

} // namespace

// Benchmarks retimed with the drains' shortcuts (a hub's meet read from the other search, the
// potentials set from the tree once per update), every continued solve checked against a fresh
// solve of its network, and with the plain drains: the same solves and pivots, the same slack
// and registers, under default and unit delays.
TEST(VexelRetime, DrainShortcutsRetimeAsThePlainDrains)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    int continued = 0, drained = 0;
    for (const auto &[design, unit_delays] : ALIKE_CASES) {
        SCOPED_TRACE(std::string(design) + (unit_delays ? " unit delays" : " default delays"));
        const std::vector<std::string> args = alike_args(design, unit_delays, "2");
        std::vector<std::string> fast = args, plain = args;
        fast.insert(fast.end(), {"-ini", "rtm_verify_continued_flow_solves=on"});
        plain.insert(plain.end(), {"-ini", "rtm_flow_drain_shortcuts=off"});
        const VEXEL_RUN f = run_vexel_in(vexel_test::scratch_dir(), fast);
        const VEXEL_RUN p = run_vexel_in(vexel_test::scratch_dir(), plain);
        ASSERT_EQ(f.status, 0) << f.err;
        ASSERT_EQ(p.status, 0) << p.err;
        const nlohmann::json jf = parse_summary(f), jp = parse_summary(p);
        expect_alike_retimes(jf, jp);
        const nlohmann::json &sf = jf["flow_retimer"]["solves"], &sp = jp["flow_retimer"]["solves"];
        EXPECT_EQ(sf["network_simplex_continued_drained"], sp["network_simplex_continued_drained"]);
        continued += sf["network_simplex_continued"]["solves"].get<int>();
        drained += sf["network_simplex_continued_drained"].get<int>();
    }
    EXPECT_GT(continued, 0);
    EXPECT_GT(drained, 0);
}

// Benchmarks retimed on four threads with the Bellman-Ford search's steps ahead, every search
// also run step by step and compared inside the engine, and with one step after another: the same
// iterations, flow-retimer calls, slack and registers, under default and unit delays.
TEST(VexelRetime, BellmanFordStepsAheadRetimeAsStepByStep)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    for (const auto &[design, unit_delays] : ALIKE_CASES) {
        SCOPED_TRACE(std::string(design) + (unit_delays ? " unit delays" : " default delays"));
        const std::vector<std::string> args = alike_args(design, unit_delays, "4");
        std::vector<std::string> ahead = args, plain = args;
        ahead.insert(ahead.end(), {"-ini", "rtm_bf_speculative_search=verify"});
        plain.insert(plain.end(), {"-ini", "rtm_bf_speculative_search=off"});
        const VEXEL_RUN a = run_vexel_in(vexel_test::scratch_dir(), ahead);
        const VEXEL_RUN p = run_vexel_in(vexel_test::scratch_dir(), plain);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(a.err.find("Internal Error"), std::string::npos) << a.err;
        const nlohmann::json ja = parse_summary(a), jp = parse_summary(p);
        expect_alike_retimes(ja, jp);
        EXPECT_EQ(ja["flow_retimer"]["calls"], jp["flow_retimer"]["calls"]);
    }
}

// quad_clk of the corpus retimed on one thread and on eight: "Number of BF clock transfers" counts
// each clock transfer once, and they are the seven of its two clock groups ({c0 c1} and {c2 c3}
// each crossing both ways, less c2 to c3, a false path), as the registry's map in the debug log
// lists them; the stage reports are alike but for their times and the threads' setting; the
// engine netlist follows no host edit before it mirrors the rebuilt netlist.
TEST(VexelRetime, ClockTransfersCountedOnceOnOneAndEightThreads)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = vexel_test::scratch_dir();
    ASSERT_FALSE(vexel_test::quad_clk_blif(dir).empty());
    std::vector<std::string> reports;
    for (const std::string threads : {"1", "8"}) {
        SCOPED_TRACE(threads + " threads");
        fs::remove(dir / "rtm_debug.log");
        const std::string out = "out_" + threads;
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "quad_clk.blif", "--family", "nd", "--settings",
                                               "quad_clk.settings.tcl", "--quiet", "-o", out, "-ini",
                                               "put_max_threads=" + threads, "-ini", "msg_debug=rtm", "-ini",
                                               "RTM_WRITE_LOG_FILE=on"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string report = vexel_test::read_file(dir / out / "quad_clk.fit.rpt");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(report, m, std::regex("; Number of BF clock transfers +; ([0-9]+) ")));
        const int counted = std::stoi(m[1]);
        const std::string log = vexel_test::read_file(dir / "rtm_debug.log");
        const size_t map = log.rfind("Clock Transfer Map:\n");
        ASSERT_NE(map, std::string::npos);
        std::istringstream rows(log.substr(map));
        std::string row;
        std::getline(rows, row);
        int listed = 0;
        while (std::getline(rows, row) && std::regex_match(row, std::regex("[0-9]+: .* --> .*")))
            ++listed;
        EXPECT_EQ(listed, 7) << log.substr(map, 400);
        EXPECT_EQ(counted, listed);
        // The engine netlist, which still mirrors the netlist the rebuild deleted, follows no edit
        // of the host's update before it is initialised on the new one.
        const size_t init = log.find("RTM_NETLIST::initialize");
        ASSERT_NE(init, std::string::npos);
        EXPECT_EQ(log.substr(0, init).find("Attaching tdb netlist observers"), std::string::npos);
        std::string alike;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);)
            if (!std::regex_search(line, std::regex("time|seconds|put_max_threads", std::regex::icase)))
                alike += line + "\n";
        reports.push_back(alike);
    }
    EXPECT_EQ(reports[0], reports[1]);
}

// Benchmarks retimed with rule 0's scan, and with rule 5's sweep and blocks (every solve given to
// rule 5), priced in parallel on four threads (the scans past a short prefix) and plainly: the
// same solves and pivots, the same slack and registers, under default and unit delays.
TEST(VexelRetime, ParallelFirstEligibleScansRetimeAsThePlainScans)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    struct SCAN
    {
        std::vector<std::string> both, plain;
        const char *line;
    };
    const SCAN scans[] = {
        {{}, {"-ini", "rtm_flow_parallel_first_eligible=off"}, "First-eligible pricing past 32 positions on 4 threads"},
        {{"-ini", "RTM_FLOW_RETIMER_PARALLEL_NETWORK_SIMPLEX_ARC_THRESHOLD=0"},
         {"-ini", "rtm_flow_parallel_sweep=off", "-ini", "rtm_flow_parallel_block_rest=off"},
         "Sweep pricing past 32 positions on 4 threads"},
    };
    for (const SCAN &scan : scans) {
        int pivots = 0;
        for (const auto &[design, unit_delays] : ALIKE_CASES) {
            SCOPED_TRACE(std::string(design) + (unit_delays ? " unit delays" : " default delays") + ", " +
                         scan.plain[1]);
            std::vector<std::string> args = alike_args(design, unit_delays, "4");
            args.insert(args.end(), scan.both.begin(), scan.both.end());
            std::vector<std::string> par = args, plain = args;
            par.insert(par.end(), {"-ini", "rtm_flow_first_eligible_prefix=32", "-ini", "RTM_WRITE_LOG_FILE=on",
                                   "-ini", "msg_debug=rtm"});
            plain.insert(plain.end(), scan.plain.begin(), scan.plain.end());
            const fs::path dir = vexel_test::scratch_dir();
            fs::remove(dir / "rtm_debug.log");
            const VEXEL_RUN p = run_vexel_in(dir, par);
            const VEXEL_RUN q = run_vexel_in(dir, plain);
            ASSERT_EQ(p.status, 0) << p.err;
            ASSERT_EQ(q.status, 0) << q.err;
            // The parallel runs priced on more than one thread.
            EXPECT_NE(vexel_test::read_file(dir / "rtm_debug.log").find(scan.line), std::string::npos);
            const nlohmann::json jp = parse_summary(p);
            expect_alike_retimes(jp, parse_summary(q));
            for (const char *kind : {"network_simplex_fresh", "network_simplex_continued"})
                pivots += jp["flow_retimer"]["solves"][kind]["pivots"].get<int>();
        }
        EXPECT_GT(pivots, 0) << scan.plain[1];
    }
}
