// vexel retime --time-limit: a budget that ends the search keeps a legal result and says so; a
// budget the search stays within changes nothing; the option's errors; budgets of iterations keep
// the best legal state so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// The budget counts from the first iteration and is checked between iterations: a budget of a
// millisecond ends every search after its first iteration.
const char *const s_cut = "0.001";

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

// Cut after the first iteration, a retime keeps a legal state (the state it reached, an earlier
// one or its start), no worse on any clock than the design it was given; the written design's
// timing read afresh equals the engine's, and the summary says the budget ended the search. The
// sample's first iteration fails hold (README), the benchmarks' first iterations gain.
TEST(VexelRetimeTimeLimit, CutSearchKeepsALegalResultAndSaysSo)
{
    struct RUN_CASE
    {
        std::string design; // empty: the bundled sample
        bool unit_delays;
    };
    std::vector<RUN_CASE> cases = {{"", false}};
    if (fs::exists(vexel_test::benchmarks_dir()))
        for (const char *d : {"s1196", "ecc"})
            cases.push_back({(vexel_test::benchmarks_dir() / (std::string(d) + ".blif")).string(), false});
    if (fs::exists(vexel_test::benchmarks_dir()))
        cases.push_back({(vexel_test::benchmarks_dir() / "s1423.blif").string(), true});
    int cut = 0, kept_moves = 0;
    for (const RUN_CASE &c : cases) {
        SCOPED_TRACE(c.design.empty() ? "sample" : c.design);
        const fs::path dir = vexel_test::scratch_dir();
        std::vector<std::string> args = {"retime"};
        if (!c.design.empty())
            args.push_back(c.design);
        args = with(args, {"--json", "-ini", "put_max_threads=2", "-ini", "vexel_check_fresh_timing=on",
                           "--write-blif", "out.blif"});
        if (c.unit_delays)
            args = with(args, {"--family", "nd", "--delays", "unit"});
        const VEXEL_RUN full = run_vexel_in(dir, args);
        const VEXEL_RUN limited = run_vexel_in(dir, with(args, {"--time-limit", s_cut}));
        ASSERT_EQ(full.status, 0) << full.err;
        ASSERT_EQ(limited.status, 0) << limited.err;
        const nlohmann::json jf = parse_summary(full), jl = parse_summary(limited);
        EXPECT_TRUE(jf["time_limit"].is_null());
        const nlohmann::json &t = jl["time_limit"];
        ASSERT_TRUE(t.is_object()) << limited.out;
        EXPECT_EQ(t["seconds"].get<double>(), 0.001);
        const bool ended = t["ended_search"].get<bool>();
        // A search of one iteration ends by itself.
        if (!ended) {
            EXPECT_TRUE(t["kept"].is_null());
            continue;
        }
        ++cut;
        EXPECT_EQ(t["iterations"].get<int>(), 1);
        const std::string kept = t["kept"].get<std::string>();
        EXPECT_TRUE(kept == "reached" || kept == "earlier" || kept == "start") << kept;
        EXPECT_EQ(t["kept_iteration"].get<int>() == 0, kept == "start");
        EXPECT_NE(limited.err.find("the time limit of 0.001 s ended the search after 1 iteration(s)"),
                  std::string::npos)
            << limited.err;
        // The written design is the one the engine timed, and it is legal: no worse on any clock,
        // and no hold failure the design did not have.
        EXPECT_TRUE(jl["fresh_timing_check"]["equal"].get<bool>()) << jl["fresh_timing_check"].dump();
        bool moved = false;
        for (const nlohmann::json &clock : jl["clocks"]) {
            SCOPED_TRACE(clock.dump());
            if (clock["setup_slack_before_ps"].is_number() && clock["setup_slack_after_ps"].is_number()) {
                EXPECT_GE(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>());
            }
            if (clock["hold_slack_after_ps"].is_number()) {
                const int before =
                    clock["hold_slack_before_ps"].is_number() ? clock["hold_slack_before_ps"].get<int>() : 0;
                EXPECT_GE(clock["hold_slack_after_ps"].get<int>(), std::min(0, before));
            }
            moved = moved || clock["registers_after"] != clock["registers_before"] ||
                    clock["setup_slack_after_ps"] != clock["setup_slack_before_ps"];
        }
        if (kept == "start") {
            EXPECT_FALSE(moved);
        }
        kept_moves += moved;
        EXPECT_GT(vexel_test::latches_in(dir / "out.blif"), 0);
        // The text summary says it too.
        if (c.unit_delays)
            continue;
        std::vector<std::string> text_args = {"retime"};
        if (!c.design.empty())
            text_args.push_back(c.design);
        const VEXEL_RUN text =
            run_vexel_in(dir, with(text_args, {"--time-limit", s_cut, "--quiet", "-ini", "put_max_threads=2"}));
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("  time limit: 0.001 s ended the search after 1 iteration(s)"), std::string::npos)
            << text.out;
    }
    EXPECT_GT(cut, 0);
    if (fs::exists(vexel_test::benchmarks_dir())) {
        EXPECT_GT(kept_moves, 0); // a cut search keeps what it gained
    }
}

// A budget the search stays within: the same result as without one, and the summary says the
// budget was not reached; progress lines tell how far the search's bounds are apart.
TEST(VexelRetimeTimeLimit, BudgetNotReachedChangesNothing)
{
    const fs::path dir = vexel_test::scratch_dir();
    const VEXEL_RUN plain = run_vexel_in(dir, {"retime", "--json", "-ini", "put_max_threads=2"});
    const VEXEL_RUN bounded = run_vexel_in(dir, {"retime", "--json", "-ini", "put_max_threads=2", "--time-limit=3600"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(bounded.status, 0) << bounded.err;
    const nlohmann::json jp = parse_summary(plain), jb = parse_summary(bounded);
    EXPECT_EQ(jb["time_limit"]["seconds"].get<double>(), 3600);
    EXPECT_FALSE(jb["time_limit"]["ended_search"].get<bool>());
    EXPECT_EQ(jb["clocks"], jp["clocks"]);
    EXPECT_NE(bounded.err.find(" ns apart"), std::string::npos) << bounded.err;
    const VEXEL_RUN text = run_vexel_in(dir, {"retime", "--quiet", "--time-limit", "3600"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  time limit: 3600 s, not reached (the search ended by itself)"), std::string::npos)
        << text.out;
}

TEST(VexelRetimeTimeLimit, BadValuesAndOtherCommandsAreErrors)
{
    const fs::path dir = vexel_test::scratch_dir();
    for (const char *v : {"0", "-5", "abc", "1e12", "nan"}) {
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "--time-limit", v});
        EXPECT_EQ(r.status, 2) << v;
        EXPECT_NE(r.err.find("--time-limit takes seconds above 0, not '" + std::string(v) + "'"), std::string::npos)
            << r.err;
    }
    const VEXEL_RUN ff = run_vexel_in(dir, {"fast-forward", "--time-limit", "5"});
    EXPECT_EQ(ff.status, 2);
    EXPECT_NE(ff.err.find("does not use --time-limit"), std::string::npos) << ff.err;
}

// Budgets of one to six iterations (the developer key rtm_time_limit_iterations ends the search as
// the time limit does, after a set number of iterations) on a search whose slack goes up and down:
// each keeps a legal state no worse than what a shorter budget kept, an earlier state where it is
// better than the one reached.
TEST(VexelRetimeTimeLimit, IterationBudgetsKeepTheBestLegalStateSoFar)
{
    if (!fs::exists(vexel_test::benchmarks_dir()))
        GTEST_SKIP() << "no benchmarks";
    const fs::path dir = vexel_test::scratch_dir();
    const std::string design = (vexel_test::benchmarks_dir() / "diffeq.blif").string();
    int best = std::numeric_limits<int>::min(), earlier = 0;
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE("budget of " + std::to_string(n) + " iterations");
        const VEXEL_RUN r = run_vexel_in(
            dir, {"retime", design, "--json", "--family", "nd", "--delays", "unit", "-ini", "put_max_threads=2", "-ini",
                  "vexel_check_fresh_timing=on", "-ini", "rtm_time_limit_iterations=" + std::to_string(n)});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        const nlohmann::json &t = j["time_limit"];
        ASSERT_TRUE(t.is_object()) << r.out;
        ASSERT_TRUE(t["ended_search"].get<bool>());
        EXPECT_TRUE(t["seconds"].is_null());
        EXPECT_EQ(t["iterations"].get<int>(), n);
        earlier += t["kept"] == "earlier";
        if (t["kept"] == "earlier") {
            EXPECT_LT(t["kept_iteration"].get<int>(), n);
        }
        EXPECT_TRUE(j["fresh_timing_check"]["equal"].get<bool>());
        const nlohmann::json &clock = j["clocks"][0];
        const int slack = clock["setup_slack_after_ps"].get<int>();
        EXPECT_GE(slack, clock["setup_slack_before_ps"].get<int>());
        EXPECT_GE(slack, best);
        best = std::max(best, slack);
    }
    EXPECT_GT(earlier, 0);
}
