// The retiming-aware prediction against what retiming reaches, on every benchmark under unit delays
// (one unit per LUT, wires free, a 1 ns clock), in a child process:
// - vexel fit --retiming-aware: the predicted setup slack equals the slack of the optimum period an
//   outside retimer reaches (ABC's optimum-delay retiming, unit_delay_optimum.tsv);
// - vexel retime --retiming-aware, with no restricting assignments (the benchmarks leave every
//   power-up value open, and on the ND family routing registers take either value): per clock the
//   prediction of the retiming-aware fit equals the setup slack the retime then reaches on that
//   same placement;
// - the same with restrictions (every register keeps its power-up value, on the FM family whose
//   routing registers power up high): the prediction is never better than what the retime reaches
//   (the prediction holds the registers whose power-up value matters, as the retimer does).
// And under default delays on both families: the skews the prediction applies reach the slack it
// predicts; on the FM family, heuristic setup constraints do not hold the retime back where it
// stops short of the prediction.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/support/unit_delay_optimum.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {


struct CLOCK_PAIR
{
    std::string name;
    std::optional<int> predicted, reached;
};

// Per clock of a `vexel retime --retiming-aware --json` summary: the prediction of the fit and the
// setup slack after the retime.
std::vector<CLOCK_PAIR> predicted_and_reached(const nlohmann::json &j)
{
    std::map<std::string, std::optional<int>> predicted;
    for (const nlohmann::json &c : j["retiming_aware"]["clocks"])
        predicted[c["name"].get<std::string>()] =
            c["predicted_setup_slack_ps"].is_null() ? std::nullopt : std::optional<int>(c["predicted_setup_slack_ps"].get<int>());
    std::vector<CLOCK_PAIR> v;
    for (const nlohmann::json &c : j["clocks"]) {
        CLOCK_PAIR p;
        p.name = c["name"].get<std::string>();
        const auto it = predicted.find(p.name);
        if (it != predicted.end())
            p.predicted = it->second;
        if (!c["setup_slack_after_ps"].is_null())
            p.reached = c["setup_slack_after_ps"].get<int>();
        v.push_back(p);
    }
    return v;
}

VEXEL_RUN retime(const fs::path &dir, const std::string &design, const std::string &family,
                 const std::vector<std::string> &extra = {})
{
    std::vector<std::string> args{"retime", (vexel_test::benchmarks_dir() / (design + ".blif")).string(),
                                  "--delays", "unit", "--family", family, "--retiming-aware", "--json", "--quiet",
                                  "-o", (dir / "out").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_vexel_in(dir, args);
}

class RetimingAwareBenchmark : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(RetimingAwareBenchmark, FitPredictsTheOutsideOptimum)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const auto optimum = vexel_test::unit_delay_optimum_of(vexel_test::benchmarks_dir(), GetParam());
    ASSERT_TRUE(optimum) << GetParam() << " is not in unit_delay_optimum.tsv";
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN r = run_vexel_in(dir, {"fit", (vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif")).string(),
                                           "--delays", "unit", "--retiming-aware", "--json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    ASSERT_TRUE(j.contains("retiming_aware")) << r.out;
    ASSERT_EQ(j["retiming_aware"]["clocks"].size(), 1u);
    EXPECT_EQ(j["retiming_aware"]["clocks"][0]["predicted_setup_slack_ps"], 1000 - 1000 * optimum->period);
}

TEST_P(RetimingAwareBenchmark, RetimeReachesThePredictionWithoutRestrictions)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN r = retime(dir, GetParam(), "nd");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    ASSERT_TRUE(j.contains("retiming_aware")) << r.out;
    const std::vector<CLOCK_PAIR> clocks = predicted_and_reached(j);
    ASSERT_FALSE(clocks.empty()) << r.out;
    for (const CLOCK_PAIR &c : clocks) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.predicted.has_value() && c.reached.has_value()) << r.out;
        EXPECT_EQ(*c.predicted, *c.reached) << r.out;
    }
}

TEST_P(RetimingAwareBenchmark, RestrictionsNeverMakeThePredictionBetter)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const VEXEL_RUN r = retime(dir, GetParam(), "fm", {"--settings", settings.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = parse_summary(r);
    ASSERT_TRUE(j.contains("retiming_aware")) << r.out;
    for (const CLOCK_PAIR &c : predicted_and_reached(j)) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.predicted.has_value() && c.reached.has_value()) << r.out;
        EXPECT_LE(*c.predicted, *c.reached) << r.out;
    }
}

// Under default delays, on both families, the clock skews the router call leaves in the timing
// netlist reach the setup slack it predicts: the worst slack the host's analysis gives with them
// (the engine's "final achieved" line of the applied solution, RTM_RACAD_CHECK_FINAL_ACHIEVED_SLACK)
// is at least the prediction, give or take the search resolution of the router's call (10 ps). And
// the prediction is never below the slack the fit has without skews (which no skew at all keeps),
// give or take that resolution and the rounding of the graph's requirement shares.
TEST_P(RetimingAwareBenchmark, SkewsReachThePredictionUnderDefaultDelays)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *family : {"fm", "nd"}) {
        SCOPED_TRACE(family);
        const fs::path dir = vexel_test::scratch_dir() / family;
        fs::create_directories(dir);
        const VEXEL_RUN r = run_vexel_in(
            dir, {"fit", (vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif")).string(), "--family",
                  family, "--retiming-aware", "--json", "--quiet", "-ini", "RTM_RACAD_CHECK_FINAL_ACHIEVED_SLACK=on",
                  "-ini", "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        ASSERT_EQ(j["retiming_aware"]["clocks"].size(), 1u) << r.out;
        const nlohmann::json &predicted = j["retiming_aware"]["clocks"][0]["predicted_setup_slack_ps"];
        ASSERT_FALSE(predicted.is_null()) << r.out;
        const int unskewed = j["retiming_aware"]["clocks"][0]["setup_slack_ps"].get<int>();
        EXPECT_GE(predicted.get<int>(), unskewed - 20) << r.out;
        // The router call is the last call of the log: the achieved slack of its applied solution
        // (the chosen entry of a min-cost-flow stage, else the search's).
        std::ifstream in(dir / "rtm_racad_debug.log");
        std::string line, last_search, chosen;
        std::map<std::string, std::string> entries;
        while (std::getline(in, line)) {
            if (line.rfind("super clock transfer #000: final achieved is (", 0) == 0)
                last_search = line;
            else if (line.rfind("adj #", 0) == 0 && line.find("final achieved is (") != std::string::npos)
                entries[line.substr(0, line.find(','))] = line;
            else if (line.rfind("Use the racad adjustment solution #", 0) == 0)
                chosen = "adj #" + line.substr(std::string("Use the racad adjustment solution #").size());
        }
        const std::string &achieved_line = chosen.empty() ? last_search : entries[chosen];
        ASSERT_FALSE(achieved_line.empty()) << "no achieved slack in the log";
        const int achieved = std::stoi(achieved_line.substr(achieved_line.find("is (") + 4));
        EXPECT_GE(achieved, predicted.get<int>() - 10) << achieved_line;
    }
}

// Under default delays on the FM family, five benchmarks stop hundreds of picoseconds short of the
// prediction, each at the bound of a heuristic setup constraint into an output port: the register
// that limits them cannot pass a LUT that input ports also feed, and the constraint's slack is that
// of the register in its last slot before that LUT. The constraint stands for real timing, not
// less: a retime that never adds heuristic constraints, and so meets the limit only in the host's
// analyses between its iterations, stops at the same slack.
TEST(RetimingAwareHeuristics, HeuristicConstraintsDoNotHoldTheRetimeBack)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *design : {"mm30a", "mult16b", "s1196", "s1238", "s713"}) {
        SCOPED_TRACE(design);
        std::optional<int> reached[2];
        for (int with = 0; with < 2; ++with) {
            const fs::path dir = vexel_test::scratch_dir() / design / (with ? "with" : "without");
            fs::create_directories(dir);
            std::vector<std::string> args{"retime", (vexel_test::benchmarks_dir() / (std::string(design) + ".blif")).string(),
                                          "--retiming-aware", "--json", "--quiet", "-o", (dir / "out").string()};
            if (!with)
                args.insert(args.end(), {"-ini", "RTM_HEURISTIC_CONSTRAINTS=off"});
            const VEXEL_RUN r = run_vexel_in(dir, args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<CLOCK_PAIR> clocks = predicted_and_reached(parse_summary(r));
            ASSERT_EQ(clocks.size(), 1u) << r.out;
            reached[with] = clocks[0].reached;
            ASSERT_TRUE(reached[with].has_value()) << r.out;
        }
        // The host measures both results; 10 ps covers a routing register's timing against its
        // estimate.
        EXPECT_GE(*reached[1], *reached[0] - 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, RetimingAwareBenchmark,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });
