// The engine operations the compile flow reaches through `vexel` runs (child processes) on small
// fitted designs, power-up values kept:
// - the fit with depopulation: the depopulation report written, a register the settings force
//   into a routing register forced, the candidates found and committed, a dedicated copy above an
//   output pad, every register on a routing element after the repopulation, and the written design
//   proven equivalent by ABC;
// - the engine's generic database across two compiles of one project: the second reads what the
//   first stored and stores the same, never the sum;
// - the timing models the engine asks for become corners of the compile's timing netlist;
// - the router's retime (k-aware routing) reports a limit per super clock transfer and writes an
//   equivalent design.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/timing/tdb/tdb_corner.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// z drives an output pad only and its output is not timed: the depopulation keeps it in its logic
// block; the other three registers may move.
const char *s_ops = R"(.model ops
.inputs clk a b c
.outputs y z
.latch a r1 re clk 0
.names r1 b n1
11 1
.latch n1 r2 re clk 1
.names r2 c n2
01 1
.latch n2 r3 re clk 0
.names r3 r1 y
10 1
01 1
.names r2 r3 n3
11 1
.latch n3 z re clk 0
.end
)";
const char *s_ops_sdc = "create_clock -name clk -period 1.0 [get_ports clk]\n"
                        "set_input_delay -clock clk 0 [get_ports {a b c}]\n"
                        "set_output_delay -clock clk 0 [get_ports {y}]\n";

struct OPS_RUN
{
    fs::path dir = vexel_test::scratch_dir();
    fs::path in = dir / "ops.blif", out = dir / "out.blif";
    VEXEL_RUN run;
    nlohmann::json summary;

    // vexel retime --depop on the ND family (its routing registers take either power-up value)
    // with the power-up values kept and the extra settings.
    OPS_RUN(const std::string &settings, const std::vector<std::string> &extra)
    {
        std::ofstream(in) << s_ops;
        std::ofstream(dir / "ops.sdc") << s_ops_sdc;
        std::ofstream(dir / "settings.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n"
                                            << settings;
        std::vector<std::string> args = {"retime", in.string(), "--depop", "--family", "nd", "--settings",
                                          "settings.tcl", "--json", "--quiet", "-o", "out", "--write-blif",
                                          out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        run = run_vexel_in(dir, args);
        if (run.status == 0)
            summary = parse_summary(run);
    }
    void expect_equivalent() const
    {
        if (!vexel_test::abc_available())
            return;
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
};

// The value of a row of the depopulation report; empty when the report has no such row.
std::string report_value(const nlohmann::json &report, const std::string &row)
{
    for (const nlohmann::json &r : report)
        if (r[0] == row)
            return r[1];
    return std::string();
}

} // namespace

TEST(DepopOperations, ReportForceCandidatesAndRepopulation)
{
    const OPS_RUN r("set_instance_assignment -name ROUTING_REGISTER -to z FORCE\n", {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.summary["status"], "failed");
    const nlohmann::json &d = r.summary["depopulation"];
    ASSERT_TRUE(d.is_object()) << r.run.out;
    // The report, written beside the other reports and in the summary, made before anything
    // moved: four registers, z kept in its logic block.
    EXPECT_EQ(report_value(d["report"], "Total user registers"), "4") << d["report"].dump();
    EXPECT_EQ(report_value(d["report"], "Number of registers able to fully retime to Vexel-Register locations"), "3");
    EXPECT_EQ(report_value(d["report"], "Number of registers that must occupy part of an ALM resource"), "1");
    EXPECT_TRUE(fs::exists(r.dir / "out" / "ops.depop.rpt"));
    EXPECT_TRUE(fs::exists(r.dir / "out" / "ops.depop.json"));
    EXPECT_NE(vexel_test::read_file(r.dir / "out" / "ops.depop.rpt").find("Total user registers"), std::string::npos);
    // z forced first, then the three candidates: every register moves.
    EXPECT_EQ(d["forced"], 1);
    EXPECT_EQ(d["candidates"], 3);
    EXPECT_EQ(d["registers_marked"], 4);
    EXPECT_EQ(d["ffs_after"], 0);
    EXPECT_EQ(d["dedicated_copies"], 0);
    // The repopulation put every routing register on a routing element of its route.
    EXPECT_EQ(d["returned_to_logic_blocks"], 0);
    EXPECT_EQ(d["illegal_assignments"], 0);
    EXPECT_GE(d["routing_registers"].get<int>(), 2);
    EXPECT_EQ(d["ffs_after"].get<int>(), d["ffs_before"].get<int>() - d["registers_moved"].get<int>());
    r.expect_equivalent();
}

TEST(DepopOperations, DedicatedCopyAboveAnOutputPad)
{
    const OPS_RUN r("", {"-ini", "vexel_dedicated_output_registers=on"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const nlohmann::json &d = r.summary["depopulation"];
    ASSERT_TRUE(d.is_object()) << r.run.out;
    EXPECT_EQ(d["forced"], 0);
    EXPECT_EQ(d["registers_marked"], 3);
    EXPECT_EQ(d["dedicated_copies"], 1); // z's copy
    EXPECT_EQ(d["ffs_after"], 1);        // z, passing its input through
    EXPECT_EQ(d["illegal_assignments"], 0);
    r.expect_equivalent();
}

TEST(GenericDatabase, SecondCompileReadsWhatTheFirstStoredAndReplacesIt)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::vector<nlohmann::json> runs;
    for (int i = 0; i < 3; ++i) {
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "--early-retime", "--json", "--quiet", "-o", "out"});
        ASSERT_EQ(r.status, 0) << r.err;
        runs.push_back(parse_summary(r)["reset_sequence"]);
        ASSERT_TRUE(runs.back().is_object()) << r.out;
    }
    const nlohmann::json &stored = runs[0]["stored"];
    EXPECT_TRUE(runs[0]["previous_compile"].empty());
    EXPECT_FALSE(stored.empty()); // the sample's clock needs additional reset cycles
    for (const auto &[clock, cycles] : stored.items())
        EXPECT_GE(cycles.get<int>(), 1) << clock;
    EXPECT_FALSE(fs::is_empty(dir / "out" / "db"));
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i]["previous_compile"], stored) << i;
        EXPECT_EQ(runs[i]["stored"], stored) << i; // replaced, never grown
    }
}

TEST(TimingModels, TheEngineModelsAreCornersOfTheCompile)
{
    const std::vector<TDB_TIMING_MODEL> all = TDB_TIMING_MODEL::get_list_of_all_timing_models(-1);
    ASSERT_EQ(all.size(), 3u);
    const std::string slow_cold = all[2].get_debug_string();
    struct CASE
    {
        std::vector<std::string> ini;
        std::set<std::string> models;
    };
    const std::vector<CASE> cases = {
        {{}, {all[0].get_debug_string(), all[1].get_debug_string()}},
        {{"-ini", "rtm_setup_models=" + slow_cold}, {all[0].get_debug_string(), all[1].get_debug_string(), slow_cold}},
        {{"-ini", "rtm_hold_models=" + slow_cold}, {all[0].get_debug_string(), all[1].get_debug_string(), slow_cold}},
    };
    for (const CASE &c : cases) {
        std::vector<std::string> args = {"retime", "--json", "--quiet"};
        args.insert(args.end(), c.ini.begin(), c.ini.end());
        const VEXEL_RUN r = run_vexel_in(vexel_test::scratch_dir(), args);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        std::set<std::string> models;
        for (const nlohmann::json &m : j["timing_models"])
            models.insert(m.get<std::string>());
        EXPECT_EQ(models, c.models) << r.out;
        EXPECT_NE(j["status"], "failed");
    }
}

// The router's retime and the hold-pessimism investigation run the retiming loop outside the
// default mode; their timing analyses are incremental too, so each added setup constraints and
// reaches the plain retime's Fmax on mult16a (unit delays: 142.86 to 333.33 MHz); the router is told
// that the loop of the multiplier's accumulator holds the clock.
TEST(RouterRetime, ReachesThePlainRetimesFmaxAndNamesTheLoopThatHoldsIt)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path in = vexel_test::benchmarks_dir() / "mult16a.blif";
    auto retime = [&](const std::vector<std::string> &inis) {
        const fs::path dir = vexel_test::scratch_dir();
        std::vector<std::string> args = {"retime", in.string(), "--delays", "unit", "--json", "--quiet", "-o", "out"};
        for (const std::string &kv : inis)
            args.insert(args.end(), {"-ini", kv});
        const VEXEL_RUN r = run_vexel_in(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return parse_summary(r);
    };
    auto fmax = [](const nlohmann::json &j) { return j["clocks"][0]["fmax_mhz"].get<double>(); };
    const nlohmann::json plain = retime({});
    ASSERT_EQ(plain["clocks"].size(), 1u) << plain.dump();
    EXPECT_GT(fmax(plain), 300.0) << plain.dump();

    const nlohmann::json router = retime({"vexel_k_aware_routing=on"});
    ASSERT_EQ(router["clocks"].size(), 1u) << router.dump();
    EXPECT_GE(fmax(router), fmax(plain) * 0.999) << router.dump();
    EXPECT_EQ(router["router_retime"]["limits"], nlohmann::json::array({"Retiming Dependency Loop"})) << router.dump();

    const nlohmann::json pessimism = retime({"RTM_HOLD_PESSIMISM_INVESTIGATION=on"});
    ASSERT_EQ(pessimism["clocks"].size(), 1u) << pessimism.dump();
    EXPECT_GE(fmax(pessimism), fmax(plain) * 0.999) << pessimism.dump();
}

TEST(RouterRetime, LimitPerSuperClockTransferAndAnEquivalentDesign)
{
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path in = dir / "ops.blif";
    std::ofstream(in) << s_ops;
    std::ofstream(dir / "ops.sdc") << s_ops_sdc;
    std::ofstream(dir / "care.tcl") << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const VEXEL_RUN r = run_vexel_in(dir, {"retime", in.string(), "--family", "nd", "--settings", "care.tcl", "--json",
                                           "--quiet", "--write-blif", "out.blif", "-ini", "vexel_k_aware_routing=on"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    EXPECT_NE(j["status"], "failed");
    const nlohmann::json &router = j["router_retime"];
    ASSERT_TRUE(router.is_object()) << r.out;
    EXPECT_GE(router["super_clock_transfers"].get<int>(), 1);
    ASSERT_EQ(router["limits"].size(), router["super_clock_transfers"].get<size_t>());
    const std::set<std::string> kinds = {"None", "Retiming Dependency Loop", "Insufficient Registers or Path Limit",
                                         "Short Path/Long Path"};
    for (const nlohmann::json &k : router["limits"])
        EXPECT_TRUE(kinds.count(k.get<std::string>())) << k;
    for (const nlohmann::json &clock : j["clocks"])
        EXPECT_GE(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << clock.dump();
    if (vexel_test::abc_available()) {
        const std::string dsec = vexel_test::abc_run("dsec", in, dir / "out.blif");
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}
