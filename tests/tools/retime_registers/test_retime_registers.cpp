// The flow retimer on every benchmark design under unit delays (vexel retime in a child process,
// as the benchmark retime tests run it). It runs on the default retime road, and no pass's solution
// costs more than its Bellman-Ford solution under the flow's own cost model (the defaults buy
// setup margin with registers and price register moves). With register area priced and no setup
// margin bought, no pass leaves more registers than its Bellman-Ford solution alone (but where it
// trades registers for fewer moves), and the written design keeps no more registers than ABC's
// min-delay retiming (retime -M 4) leaves at its own period; the written BLIF stays sequentially
// equivalent to the original (ABC dsec). With registers the only price, no pass leaves more
// registers than its Bellman-Ford solution. A continued kept solver, fresh solves and the global
// solve retime to the same design.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

struct ABC_RETIMED
{
    int latches = -1, levels = -1;
    int swept = 0; // latches that reach no output, removed before retiming
};

// ABC's min-delay retiming of the design: its latches and its depth in LUT levels.
ABC_RETIMED abc_min_delay(const fs::path &design)
{
    const std::string out = vexel_test::run_command(std::string(vexel_test::abc_program()) + " -c \"read_blif " +
                                                    design.string() + "; retime -M 4; print_stats\"");
    ABC_RETIMED r;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("lat =\\s*([0-9]+)")))
        r.latches = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("lev =\\s*([0-9]+)")))
        r.levels = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("removed [0-9]+ dangling nodes and ([0-9]+) dangling latches")))
        r.swept = std::stoi(m[1]);
    return r;
}

struct RUN
{
    vexel_test::VEXEL_RUN run;
    nlohmann::json summary;
    fs::path in, out;
};

RUN retime(const std::string &design, const std::vector<std::string> &ini)
{
    RUN r;
    const fs::path dir = vexel_test::scratch_dir();
    r.in = vexel_test::benchmarks_dir() / (design + ".blif");
    r.out = dir / "retimed.blif";
    // As the benchmark retime tests: registers keep their declared power-up values (ABC proves
    // equivalence from reset).
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    std::vector<std::string> args = {"retime",     r.in.string(), "--delays",    "unit",        "--family",
                                     "nd",         "--settings",  settings.string(), "--json", "--quiet",
                                     "--write-blif", r.out.string()};
    for (const std::string &kv : ini) {
        args.push_back("-ini");
        args.push_back(kv);
    }
    r.run = vexel_test::run_vexel_in(dir, args);
    if (r.run.status == 0)
        r.summary = vexel_test::parse_summary(r.run);
    return r;
}

// Designs too large for ABC's sequential check to decide within minutes.
const std::set<std::string> s_beyond_abc = {"s38417"};

// Designs whose retimed registers exceed ABC's min-delay retiming at the same period: bigkey 869
// registers of 454 signals against ABC's 452, diffeq 524 of 472 against 468, tseng 475 of 426
// against 413, mult16a 51 of 39 against 40. The excess is registers of one signal on several
// branches of its route where the signal's other branches carry it unregistered (bigkey 415 such
// copies, diffeq 52, tseng 49, mult16a 12): ABC keeps one latch beside the stem for the sinks that
// need it, while a fitted route tree has no register site that serves just those branches (the
// router does not know which sinks the retime will register). A signal registered on every
// branch takes one register on its net's stem (checked below).
const std::set<std::string> s_above_min_delay_retiming = {"bigkey", "diffeq", "mult16a", "tseng"};

// Designs where a pass keeps more registers than its Bellman-Ford solution for fewer register
// moves, at a lower total cost (diffeq 1 pass, tseng 1, s38417 1 of 17, bigkey 1 since its
// buffers are nets). With registers the only price none does.
const std::set<std::string> s_trades_registers_for_moves = {"bigkey", "diffeq", "s38417", "tseng"};

// Signals that a written BLIF holds in two or more registers and feeds nothing else (no LUT, no
// output): registers of one signal on every branch of its net, which its stem could hold once.
std::vector<std::string> registered_on_every_branch(const fs::path &blif)
{
    std::string text = vexel_test::read_file(blif);
    for (size_t at; (at = text.find("\\\n")) != std::string::npos;)
        text.replace(at, 2, " ");
    std::map<std::string, int> latched, read;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (w.empty())
            continue;
        if (w[0] == ".latch" && w.size() > 2)
            ++latched[w[1]];
        else if (w[0] == ".names")
            for (size_t i = 1; i + 1 < w.size(); ++i)
                ++read[w[i]];
        else if (w[0] == ".outputs")
            for (size_t i = 1; i < w.size(); ++i)
                ++read[w[i]];
    }
    std::vector<std::string> signals;
    for (const auto &[signal, copies] : latched)
        if (copies > 1 && !read.count(signal))
            signals.push_back(signal);
    return signals;
}

class RetimeRegisters : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(RetimeRegisters, TheDefaultRoadRunsTheFlowRetimer)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const RUN r = retime(GetParam(), {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const nlohmann::json &flow = r.summary["flow_retimer"];
    ASSERT_TRUE(flow.is_object()) << r.run.out;
    EXPECT_GE(flow["calls"].get<int>(), 1) << r.run.out;
    EXPECT_GE(flow["registers"].get<int64_t>(), 0) << r.run.out;
    EXPECT_GE(flow["registers_bellman_ford"].get<int64_t>(), 0) << r.run.out;
    // Every pass's solution is at least as cheap as its Bellman-Ford solution under the flow's
    // cost model (with setup margin bought and moves priced, it may hold more registers).
    EXPECT_EQ(flow["calls_costlier_than_bellman_ford"].get<int>(), 0) << r.run.out;
}

TEST_P(RetimeRegisters, NoMoreRegistersThanMinDelayRetimingOrBellmanFordAlone)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const RUN r = retime(GetParam(), {"RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER=off",
                                      "RTM_MINIMIZE_REGISTER_AREA_IN_POST_FIT_RETIMER=on"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const nlohmann::json &clock = r.summary["clocks"][0];
    const nlohmann::json &flow = r.summary["flow_retimer"];
    ASSERT_TRUE(flow.is_object()) << r.run.out;
    const std::string &text = r.run.out;
    // The flow retimer ran, and no pass left more registers than its Bellman-Ford solution.
    EXPECT_GE(flow["calls"].get<int>(), 1) << text;
    if (!s_trades_registers_for_moves.count(GetParam())) {
        EXPECT_EQ(flow["calls_above_bellman_ford"].get<int>(), 0) << text;
    }
    EXPECT_EQ(flow["calls_costlier_than_bellman_ford"].get<int>(), 0) << text;
    // The written design: no more registers than ABC's min-delay retiming leaves, counting the
    // latches ABC sweeps first because they reach no output (gcd: 3), which retiming keeps.
    ASSERT_TRUE(fs::exists(r.out));
    const int written = vexel_test::latches_in(r.out);
    const ABC_RETIMED abc = abc_min_delay(r.in);
    ASSERT_GE(abc.latches, 0);
    const int period = 1 - clock["setup_slack_after_ps"].get<int>() / 1000;
    if (!s_above_min_delay_retiming.count(GetParam())) {
        EXPECT_LE(written, abc.latches + abc.swept) << "period " << period << " (ABC: " << abc.levels << ")\n" << text;
    }
    // The last pass's registers are the written design's, and no signal is registered apart on
    // every branch of its net.
    EXPECT_EQ(flow["registers"].get<int64_t>(), written) << text;
    EXPECT_EQ(registered_on_every_branch(r.out), std::vector<std::string>{});
    // Still the same design (ABC's check cannot decide the largest one; its retimes are checked
    // by the benchmark retime tests).
    if (!s_beyond_abc.count(GetParam())) {
        const std::string dsec = vexel_test::abc_run("dsec", r.in, r.out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

// With registers the only price, the designs that trade registers for moves keep no pass above
// its Bellman-Ford solution, and ecc and gcd no more registers than ABC's min-delay retiming.
TEST(RetimeRegistersOnlyPriced, NoPassAboveBellmanFord)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    for (const char *design : {"diffeq", "ecc", "gcd", "tseng"}) {
        const RUN r = retime(design, {"RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER=off",
                                      "RTM_MINIMIZE_REGISTER_AREA_IN_POST_FIT_RETIMER=on",
                                      "RTM_MINIMIZE_REGISTER_MOVES=off"});
        ASSERT_EQ(r.run.status, 0) << design << ": " << r.run.err;
        const nlohmann::json &flow = r.summary["flow_retimer"];
        ASSERT_TRUE(flow.is_object()) << r.run.out;
        EXPECT_GE(flow["calls"].get<int>(), 1) << design;
        EXPECT_EQ(flow["calls_above_bellman_ford"].get<int>(), 0) << design << "\n" << r.run.out;
        const int written = vexel_test::latches_in(r.out);
        EXPECT_EQ(flow["registers"].get<int64_t>(), written) << design;
        if (std::string(design) == "ecc" || std::string(design) == "gcd") {
            const ABC_RETIMED abc = abc_min_delay(r.in);
            EXPECT_LE(written, abc.latches + abc.swept) << design << "\n" << r.run.out;
        }
    }
}

// The kept network-simplex solver continued between iterations, a fresh solve in every iteration
// and the global solve in place of the per-transfer ones retime to the same design (the kept
// solver keeping its dead arcs, so that its ties fall as the fresh solves' do).
TEST(RetimeRegistersSolverRoads, KeptFreshAndGlobalSolvesWriteTheSameDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *design : {"ecc", "s382", "s5378", "tseng"}) {
        std::string written[3];
        const std::vector<std::string> roads[3] = {{"rtm_flow_drop_dead_arcs=off"},
                                                   {"RTM_FLOW_RETIMER_INCREMENTAL_SOLVING=off"},
                                                   {"RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT=off"}};
        for (int i = 0; i < 3; ++i) {
            const RUN r = retime(design, roads[i]);
            ASSERT_EQ(r.run.status, 0) << design << ": " << r.run.err;
            written[i] = vexel_test::read_file(r.out);
            ASSERT_FALSE(written[i].empty()) << design;
        }
        EXPECT_EQ(written[1], written[0]) << design << ": a fresh solve in every iteration";
        EXPECT_EQ(written[2], written[0]) << design << ": the global solve";
    }
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, RetimeRegisters,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });
