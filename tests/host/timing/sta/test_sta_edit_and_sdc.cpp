// Netlist edits and incremental mode, the SDC and report commands, and the unit-delay check on
// the benchmark designs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "host/support/cfg/cfg.h"
#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "tests/host/timing/sta/sta_blif_fixture.h"
#include "tests/host/timing/sta/sta_test_design.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

using namespace sta_test;

namespace {

// Every slack of every node, by node name.
std::map<std::string, SLACKS> all_node_slacks(TDB_NETLIST *nl, const std::vector<const TDB_CORNER *> &corners)
{
    STA_SLACK_CALCULATOR calc;
    EXPECT_TRUE(calc.set_analysis_types(STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, corners));
    std::map<std::string, SLACKS> out;
    for (int i = 0; i < nl->get_node_count(); ++i)
        if (TDB_NODE *n = nl->get_live_node(i)) {
            COLLECT c;
            calc.iterate_over_node_slacks(c, n);
            out[n->get_name()] = c.slacks;
        }
    return out;
}

// clk -> r1 -> a -> b -> r2 -> c -> out; with moved, r2 sits between a and b instead.
void build_pipeline(BUILDER &b, bool moved)
{
    b.port("clk");
    b.port("in");
    b.port("out");
    b.reg("r1", 20, 10, 50);
    b.reg("r2", 20, 10, 50);
    b.comb("a");
    b.comb("b");
    b.comb("c");
    b.clock("clk", "r1", 100, 90);
    b.clock("clk", "r2", 130, 110);
    b.data("in", "r1", 100, 80);
    b.data("r1", "a", 900, 700);
    if (!moved) {
        b.data("a", "b", 1300, 1000);
        b.data("b", "r2", 200, 150);
        b.data("r2", "c", 400, 300);
    } else {
        b.data("a", "r2", 200, 150);
        b.data("r2", "b", 1300, 1000);
        b.data("b", "c", 400, 300);
    }
    b.data("c", "out", 600, 500);
}

const char *PIPELINE_SDC = "create_clock -name clk -period 2 [get_ports clk]\n"
                           "set_input_delay -clock clk 0.1 [all_inputs]\n"
                           "set_output_delay -clock clk 0.2 [all_outputs]\n";

TEST(StaIncremental, EditedNetlistMatchesAFreshBuildAndNamesStartAndEndPoints)
{
    reset_timing_state();
    std::map<std::string, SLACKS> fresh;
    {
        BUILDER b;
        build_pipeline(b, true);
        ASSERT_EQ(apply_sdc(PIPELINE_SDC), 0);
        fresh = all_node_slacks(b.nl, {b.c0, b.c1});
    }
    reset_timing_state();
    BUILDER b;
    build_pipeline(b, false);
    ASSERT_EQ(apply_sdc(PIPELINE_SDC), 0);
    auto before = all_node_slacks(b.nl, {b.c0, b.c1});
    ASSERT_NE(before, fresh);

    STA_TIMER *timer = sta_get_db_mgr()->get_timer();
    {
        STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
        // Move r2 backwards across b by hand: a -> r2 -> b -> c, keeping the edges' delays.
        TDB_EDGE *ab = b.get("a")->fanout_edges_find_edge_with_destination(b.get("b"));
        TDB_EDGE *br2 = b.get("b")->fanout_edges_find_edge_with_destination(b.get("r2"));
        TDB_EDGE *r2c = b.get("r2")->fanout_edges_find_edge_with_destination(b.get("c"));
        ab->swap_dst_node(b.get("r2"));                                        // a -> r2, 1300 ps
        b.nl->set_edge_fanin_type(ab, TDB_EDGE_FANIN_TYPE_SYNCH);
        br2->swap_src_node(b.get("r2"));                                       // r2 -> ..., 200 ps
        br2->swap_dst_node(b.get("b"));                                        // r2 -> b
        b.nl->set_edge_fanin_type(br2, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        r2c->swap_src_node(b.get("b"));                                        // b -> c, 400 ps
        // Delays follow the moved logic: a -> r2 200, r2 -> b 1300.
        for (TDB_CORNER *c : {b.c0, b.c1}) {
            int32_t d[2][4];
            ab->get_4_delays(d[0][0], d[0][1], d[0][2], d[0][3], c);
            br2->get_4_delays(d[1][0], d[1][1], d[1][2], d[1][3], c);
            ab->set_4_delays(d[1][0], d[1][1], d[1][2], d[1][3], c);
            br2->set_4_delays(d[0][0], d[0][1], d[0][2], d[0][3], c);
        }
        ASSERT_TRUE(timer->incremental_update_netlist());
        ASSERT_TRUE(timer->incremental_update_timing());
    }
    EXPECT_EQ(all_node_slacks(b.nl, {b.c0, b.c1}), fresh);
    std::set<std::string> starts, ends;
    for (TDB_NODE *n : timer->get_incremental_start_points())
        starts.insert(n->get_name());
    for (TDB_NODE *n : timer->get_incremental_end_points())
        ends.insert(n->get_name());
    EXPECT_EQ(starts, (std::set<std::string>{"r1", "r2"}));
    EXPECT_EQ(ends, (std::set<std::string>{"r2", "out"}));
    EXPECT_NE(timer->debug_print_end_points().find("out"), std::string::npos);

    // Outside incremental mode edits are not recorded.
    b.get("a")->get_netlist()->get_live_edge(0)->set_4_delays(1, 1, 1, 1, b.c0);
    ASSERT_TRUE(timer->incremental_update_netlist());
    EXPECT_TRUE(timer->get_incremental_end_points().empty());
}

// A benchmark design fitted under default delays, its setup and hold analysed.
void fit_and_time_benchmark(vexel_test::FITTED_DESIGN &d, const std::string &design)
{
    d.import_file(vexel_test::benchmarks_dir() / (design + ".blif"))
        .fit(DEV_FAMILY_FM, false)
        .annotate(vexel_test::FITTED_DESIGN::ROUTES)
        .analyse_sdc_file(true);
}

// The incremental update on fitted benchmark designs, computed both ways: an update after a slack
// calculator had the edited netlist analysed takes that analysis, an update after an edit nobody
// asked about analyses; either way every slack at every node is that of a fresh analysis.
TEST(StaIncremental, UpdateTakesTheAnalysisOfTheEditedNetlistOrMakesOne)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *design : {"s1423", "diffeq", "mult16a"}) {
        SCOPED_TRACE(design);
        vexel_test::FITTED_DESIGN d;
        fit_and_time_benchmark(d, design);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
        const std::vector<const TDB_CORNER *> corners = {nl->get_corner_manager().get_current_corner()};
        STA_TIMER *timer = sta_get_db_mgr()->get_timer();
        auto slacks = [&] {
            STA_SLACK_CALCULATOR calc;
            EXPECT_TRUE(calc.set_analysis_types(STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, corners));
            std::map<int, SLACKS> out;
            for (int i = 0; i < nl->get_node_count(); ++i)
                if (TDB_NODE *n = nl->get_live_node(i)) {
                    COLLECT c;
                    calc.iterate_over_node_slacks(c, n);
                    out[i] = c.slacks;
                }
            return out;
        };
        for (const bool asked : {true, false}) {
            SCOPED_TRACE(asked ? "a calculator asked after the edit" : "nobody asked after the edit");
            STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
            // Every seventh data edge 150 ps slower (a different seventh each round).
            for (int i = asked ? 0 : 3; i < nl->get_edge_count(); i += 7)
                if (TDB_EDGE *e = nl->get_live_edge(i); e && e->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK) {
                    int32_t d4[4];
                    e->get_4_delays(d4[0], d4[1], d4[2], d4[3], corners[0]);
                    e->set_4_delays(d4[0] + 150, d4[1] + 150, d4[2] + 150, d4[3] + 150, corners[0]);
                }
            const std::shared_ptr<const STA_ANALYSIS_RESULT> before = timer->last_result();
            const std::map<int, SLACKS> seen = asked ? slacks() : std::map<int, SLACKS>();
            const std::shared_ptr<const STA_ANALYSIS_RESULT> analysed = timer->last_result();
            ASSERT_TRUE(timer->incremental_update_netlist());
            ASSERT_TRUE(timer->incremental_update_timing());
            if (asked) {
                EXPECT_EQ(timer->last_result(), analysed);
            } else {
                EXPECT_NE(timer->last_result(), before);
            }
            const std::map<int, SLACKS> updated = slacks();
            if (asked) {
                EXPECT_EQ(updated, seen);
            }
            ASSERT_TRUE(timer->analyze(sta_get_db_mgr()->analysis_corners()));
            EXPECT_EQ(updated, slacks());
        }
    }
}

// The start and end points of an incremental update on fitted benchmark designs, computed both
// ways: the update walks the cones of the changed nodes, the reference marks every node of the
// netlist; several updates in a row, so that one update's marks never stand for the next one's,
// with the walks in order on the calling thread, on 1 to 8 threads and both ways at once.
TEST(StaIncremental, StartAndEndPointsMatchAWalkOverTheWholeNetlist)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *design : {"s1423", "mult16a"}) {
        SCOPED_TRACE(design);
        vexel_test::FITTED_DESIGN d;
        fit_and_time_benchmark(d, design);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
        const TDB_CORNER *corner = nl->get_corner_manager().get_current_corner();
        STA_TIMER *timer = sta_get_db_mgr()->get_timer();
        // The reference: marks over the whole netlist from the changed nodes, forward to the end
        // points (through a changed keeper) or back over data edges to the start points.
        auto reference = [&](const std::set<int> &changed, bool forward) {
            const int n = nl->get_node_count();
            std::vector<char> seen(n, 0), keeper(n, 0);
            std::vector<int> stack(changed.begin(), changed.end()), out;
            for (int id : changed)
                seen[id] = 1;
            auto reach = [&](int x) {
                if (x >= 0 && !seen[x])
                    seen[x] = 1, stack.push_back(x);
            };
            while (!stack.empty()) {
                const int v = stack.back();
                stack.pop_back();
                const TDB_NODE *nd = nl->get_node(v);
                keeper[v] = nd->is_keeper();
                if (nd->is_keeper() && !changed.count(v))
                    continue;
                if (forward) {
                    for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it)
                        reach(it->get_dst_id());
                } else {
                    for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
                        if (it->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK &&
                            !(nd->is_keeper() && !sta_is_capture_edge(*nd, **it)))
                            reach(it->get_src_id());
                }
            }
            for (int i = 0; i < n; ++i)
                if (keeper[i])
                    out.push_back(i);
            return out;
        };
        auto ids = [](const std::vector<TDB_NODE *> &nodes) {
            std::vector<int> out;
            for (const TDB_NODE *x : nodes)
                out.push_back(x->get_id());
            return out;
        };
        struct WALK
        {
            const char *how;
            int threads;
        };
        const WALK walks[] = {{"off", 1}, {"on", 1}, {"on", 3}, {"on", 8}, {"verify", 8}, {"off", 8}};
        for (int round = 0; round < 6; ++round) {
            const WALK w = walks[round];
            SCOPED_TRACE(std::to_string(round) + ": " + w.how + " on " + std::to_string(w.threads) + " threads");
            const std::map<std::string, std::string> ini = cfg_get_all_values();
            cfg_set_value("sta_parallel_cone_walk", w.how);
            tbb::global_control gc(tbb::global_control::max_allowed_parallelism, w.threads);
            std::set<int> changed;
            {
                STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
                // A different handful of edges each round, every fifth edge in rounds 3 and 4.
                for (int i = round; i < nl->get_edge_count(); i += round == 3 || round == 4 ? 5 : 97)
                    if (TDB_EDGE *e = nl->get_live_edge(i)) {
                        int32_t d4[4];
                        e->get_4_delays(d4[0], d4[1], d4[2], d4[3], corner);
                        e->set_4_delays(d4[0] + 10, d4[1] + 10, d4[2] + 10, d4[3] + 10, corner);
                        // The timer notes both ends of an edge whose delays change.
                        changed.insert(e->get_src_id());
                        changed.insert(e->get_dst_id());
                    }
                const bool updated = timer->incremental_update_netlist();
                cfg_restore_all_values(ini);
                ASSERT_TRUE(updated);
            }
            ASSERT_FALSE(changed.empty());
            const std::vector<int> ends = reference(changed, true);
            EXPECT_FALSE(ends.empty());
            EXPECT_EQ(ids(timer->get_incremental_start_points()), reference(changed, false));
            EXPECT_EQ(ids(timer->get_incremental_end_points()), ends);
        }
    }
}

// Edits made in an edit run reach the timer as edits without one do: the update after the run, an
// update asked for in the middle of it by the editing thread, and edits another thread makes while
// the run is open all give the start and end points of the same edits made without a run, and the
// analysis brought up to date from the previous one afterwards equals a full analysis.
TEST(StaIncremental, EditsKeptAsideInAnEditRunReachTheTimerAsWithoutOne)
{
    VEXEL_REQUIRE_BENCHMARKS();
    vexel_test::FITTED_DESIGN d;
    fit_and_time_benchmark(d, "s1423");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    const std::vector<const TDB_CORNER *> corners = {nl->get_corner_manager().get_current_corner()};
    STA_TIMER *timer = sta_get_db_mgr()->get_timer();
    ASSERT_TRUE(timer->analyze(sta_get_db_mgr()->analysis_corners()));
    // Every 13th edge 10 ps slower, from `first` on, every other one of them or all.
    auto edit = [&](int first, int step) {
        for (int i = first; i < nl->get_edge_count(); i += step)
            if (TDB_EDGE *e = nl->get_live_edge(i)) {
                int32_t d4[4];
                e->get_4_delays(d4[0], d4[1], d4[2], d4[3], corners[0]);
                e->set_4_delays(d4[0] + 10, d4[1] + 10, d4[2] + 10, d4[3] + 10, corners[0]);
            }
    };
    auto ids = [](const std::vector<TDB_NODE *> &nodes) {
        std::vector<int> out;
        for (const TDB_NODE *x : nodes)
            out.push_back(x->get_id());
        return out;
    };
    std::vector<int> starts, ends;
    {
        STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
        edit(5, 13);
        ASSERT_TRUE(timer->incremental_update_netlist());
        starts = ids(timer->get_incremental_start_points());
        ends = ids(timer->get_incremental_end_points());
    }
    ASSERT_FALSE(ends.empty());
    for (const char *how : {"after the run", "in the middle of the run", "half of them by another thread"}) {
        SCOPED_TRACE(how);
        const std::string h = how;
        STA_TIMER_ENGINE_INCREMENTAL_MODE inc;
        // Tracked from an analysis on, so that the next one starts from it.
        ASSERT_TRUE(timer->analyze(sta_get_db_mgr()->analysis_corners()));
        const uint64_t incremental = timer->incremental_analysis_count();
        {
            STA_TIMER_EDIT_RUN run;
            if (h == "half of them by another thread") {
                edit(5, 26);
                std::thread other([&] { edit(18, 26); });
                other.join();
            } else {
                edit(5, 13);
            }
            if (h == "in the middle of the run") {
                ASSERT_TRUE(timer->incremental_update_netlist());
            }
        }
        if (h != "in the middle of the run") {
            ASSERT_TRUE(timer->incremental_update_netlist());
        }
        EXPECT_EQ(ids(timer->get_incremental_start_points()), starts);
        EXPECT_EQ(ids(timer->get_incremental_end_points()), ends);
        ASSERT_TRUE(timer->incremental_update_timing());
        EXPECT_EQ(timer->incremental_analysis_count(), incremental + 1);
        const std::map<std::string, SLACKS> updated = all_node_slacks(nl, corners);
        ASSERT_TRUE(timer->analyze(sta_get_db_mgr()->analysis_corners()));
        EXPECT_EQ(updated, all_node_slacks(nl, corners));
    }
}

// Whole retimes, as a user runs them: on one thread with the incremental updates' cone walks in
// order and on eight with them on the threads, checked against the walks in order in every update;
// every summary alike.
TEST(StaIncremental, RetimesWithTheConeWalksInOrderAndOnTheThreadsAgree)
{
    VEXEL_REQUIRE_BENCHMARKS();
    vexel_test::expect_retimes_alike_off_and_verify(
        "sta_parallel_cone_walk", {{"diffeq", false}, {"s38417", false}, {"s1423", true}, {"tseng", true}});
}

TEST(StaSaturation, TimesBeyondTheirRangeSaturateInsteadOfWrapping)
{
    // r1 -> n1 -> ... -> n7 -> r2 at 0.3 ms an edge: 2.4 ms of path in the slow corner, more than
    // a 32-bit time in picoseconds holds (the fast corner's 1.68 ms fits). The sums stop at the end
    // of the range: every setup slack stays a violation and every hold slack is met, where a
    // wrapped sum would turn the path's setup slack positive and its hold slack negative.
    reset_timing_state();
    BUILDER b;
    b.port("clk");
    b.reg("r1", 20, 10, 50);
    b.reg("r2", 20, 10, 50);
    b.clock("clk", "r1", 100, 90);
    b.clock("clk", "r2", 100, 90);
    std::string prev = "r1";
    for (int i = 1; i <= 7; ++i) {
        const std::string n = "n" + std::to_string(i);
        b.comb(n);
        b.data(prev, n, 300000000, 300000000);
        prev = n;
    }
    b.data(prev, "r2", 300000000, 300000000);
    ASSERT_EQ(apply_sdc("create_clock -name clk -period 2 [get_ports clk]"), 0);

    int setups = 0, holds = 0;
    for (auto &[name, slacks] : all_node_slacks(b.nl, {b.c0}))
        for (auto &[key, slack] : slacks) {
            if (std::get<0>(key)) {
                EXPECT_LT(slack, -2000000000) << name;
                ++setups;
            } else {
                EXPECT_GE(slack, 0) << name;
                ++holds;
            }
        }
    EXPECT_EQ(setups, 9) << "r1, n1 .. n7 and r2";
    EXPECT_EQ(holds, 9);
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    ASSERT_TRUE(sta_clock_summaries(sums, error)) << error;
    ASSERT_EQ(sums.size(), 1u);
    ASSERT_TRUE(sums[0].setup_slack_ps && sums[0].hold_slack_ps);
    EXPECT_LT(*sums[0].setup_slack_ps, -2000000000);
    EXPECT_GE(*sums[0].hold_slack_ps, 0);
    reset_timing_state();
}

TEST(StaSdc, CommandsErrorsAndWriteSdcRoundTrip)
{
    reset_timing_state();
    BUILDER b;
    build_pipeline(b, false);
    std::string r;
    ASSERT_EQ(apply_sdc(PIPELINE_SDC, &r), 0) << r;
    ASSERT_EQ(apply_sdc("get_ports {c* i*}", &r), 0);
    EXPECT_EQ(r, "port:clk port:in");
    ASSERT_EQ(apply_sdc("all_outputs", &r), 0);
    EXPECT_EQ(r, "port:out");
    ASSERT_EQ(apply_sdc("all_inputs", &r), 0);
    EXPECT_EQ(r, "port:clk port:in");
    ASSERT_EQ(apply_sdc("get_clocks", &r), 0);
    EXPECT_EQ(r, "clock:clk");
    ASSERT_EQ(apply_sdc("set n 0; foreach_in_collection p [all_inputs] { incr n }; set n", &r), 0);
    EXPECT_EQ(r, "2");

    struct BAD
    {
        const char *cmd, *message;
    };
    for (auto &bad : std::vector<BAD>{
             {"set_input_delay -clock nosuch 1 [get_ports in]", "unknown clock \"nosuch\""},
             // Every number error gives the limit.
             {"create_clock -name x -period -1 [get_ports clk]", "period must be at least 0.001 ns"},
             {"create_clock -name x -period 1e-9 [get_ports clk]", "period must be at least 0.001 ns (times are kept in whole ps), got \"1e-9\""},
             {"create_clock -name x -period abc", "expected a time in ns from -2000000 to 2000000, got \"abc\""},
             {"create_clock -name x -period 3e6", "expected a time in ns from -2000000 to 2000000"},
             {"set_multicycle_path -setup x -from [get_pins r1]", "expected an integer from -1000000 to 1000000"},
             {"set_false_path -through [get_pins a]", "-through is not supported"},
             {"set_multicycle_path -setup 0 -from [get_pins r1]", "at least 1"},
             {"read_sdc /no/such/file.sdc", "couldn't read file"},
             {"set_input_delay 1 [get_ports in]", "-clock is required"},
         }) {
        EXPECT_EQ(apply_sdc(bad.cmd, &r), 1) << bad.cmd;
        EXPECT_NE(r.find(bad.message), std::string::npos) << bad.cmd << ": " << r;
    }

    // An output delay on the clock port does not apply; nor does it break anything.
    ASSERT_EQ(apply_sdc("set_output_delay -clock clk 5 [get_ports clk]"), 0);
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    ASSERT_TRUE(sta_clock_summaries(sums, error)) << error;
    ASSERT_EQ(sums.size(), 1u);
    // in -> r1: 100 in + 107 fall ... the worst setup path is r1 -> a -> b -> r2.
    EXPECT_TRUE(sums[0].setup_slack_ps.has_value());
    EXPECT_TRUE(sums[0].fmax_mhz.has_value());

    auto sdc = vexel_test::scratch_dir() / "out.sdc";
    ASSERT_EQ(apply_sdc("write_sdc -expand -history " + sdc.string(), &r), 0) << r;
    std::string text = vexel_test::read_file(sdc);
    EXPECT_NE(text.find("create_clock -name clk -period 2.000 [get_ports {clk}]"), std::string::npos) << text;
    EXPECT_NE(text.find("set_input_delay -clock clk 0.100 [get_ports {clk}]"), std::string::npos) << text;
    EXPECT_NE(text.find("# set_input_delay -clock clk 0.1 {port:clk port:in}"), std::string::npos) << text;
    const std::string first = tdc_get_constraints().to_sdc();
    tdc_get_constraints().clear();
    ASSERT_EQ(apply_sdc("read_sdc " + sdc.string(), &r), 0) << r;
    EXPECT_EQ(tdc_get_constraints().to_sdc(), first);
}

TEST(StaSdc, ClockOnATakenSourceReplacesTheOldOneUnlessAdded)
{
    // Clocks that time the registers, by name and period.
    auto clocked = [] {
        std::vector<STA_CLOCK_SUMMARY> sums;
        std::string error;
        EXPECT_TRUE(sta_clock_summaries(sums, error)) << error;
        std::vector<std::pair<std::string, int32_t>> out;
        for (const STA_CLOCK_SUMMARY &s : sums)
            if (s.setup_slack_ps)
                out.emplace_back(s.name, s.period_ps);
        return out;
    };
    using CLOCKS = std::vector<std::pair<std::string, int32_t>>;
    reset_timing_state();
    BUILDER b;
    build_pipeline(b, false);
    std::string r;
    ASSERT_EQ(apply_sdc("create_clock -name clk -period 2 [get_ports clk]", &r), 0) << r;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(apply_sdc("create_clock -name fast -period 1 [get_ports clk]", &r), 0) << r;
    const std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("'fast' replaces clock 'clk'"), std::string::npos) << warned;
    EXPECT_EQ(clocked(), (CLOCKS{{"fast", 1000}}));
    ASSERT_NE(tdc_get_constraints().find_clock("clk"), nullptr);
    EXPECT_TRUE(tdc_get_constraints().find_clock("clk")->sources.empty()) << "left a virtual clock";
    // The written constraints read back to the same clocks.
    const std::string first = tdc_get_constraints().to_sdc();
    tdc_get_constraints().clear();
    ASSERT_EQ(apply_sdc(first, &r), 0) << r;
    EXPECT_EQ(tdc_get_constraints().to_sdc(), first);

    tdc_get_constraints().clear();
    ASSERT_EQ(apply_sdc("create_clock -name clk -period 2 [get_ports clk]\n"
                        "create_clock -name fast -period 1 -add [get_ports clk]", &r), 0) << r;
    EXPECT_EQ(clocked(), (CLOCKS{{"clk", 2000}, {"fast", 1000}}));
    reset_timing_state();
}

// A clock divided by a register: create_generated_clock times the divided domain from the
// master's arrival at the divider (its clock path and clock to output), the source latency; a
// clock created on the register alone starts there at 0. Either way the registers it clocks see
// that clock only, and the divider is clocked by the master only.
TEST(StaSdc, GeneratedClockStartsFromItsMastersArrivalAtItsSource)
{
    struct RUN {
        std::vector<STA_REPORTED_PATH> cross, own, divider;
    };
    // falling: the divider is clocked on the master's falling edge.
    auto run = [](const std::string &sdc, bool falling = false) {
        reset_timing_state();
        BUILDER b;
        b.port("clk");
        b.reg("div", 0, 0, 50);
        b.reg("r1", 0, 0, 60);
        b.reg("r2", 30, 10, 40);
        b.reg("r3", 20, 10, 40);
        b.comb("g");
        b.clock("clk", "div", 100, 80, falling ? CDB_UNATENESS_NEGATIVE : CDB_UNATENESS_POSITIVE);
        b.clock("clk", "r1", 100, 80);
        b.clock("div", "r2", 200, 150);
        b.clock("div", "r3", 220, 160);
        b.data("r1", "g", 500, 400);
        b.data("g", "r2", 100, 100);
        b.data("r2", "r3", 900, 700);
        b.data("div", "g", 50, 40);
        b.data("r1", "div", 300, 200);
        std::string r;
        RUN out;
        EXPECT_EQ(apply_sdc(sdc, &r), 0) << r;
        std::string error;
        STA_REPORT_TIMING_OPTIONS o;
        o.npaths = 10;
        o.from = {"r1"};
        o.to = {"r2"};
        EXPECT_TRUE(sta_report_timing(o, out.cross, error)) << error;
        o.from = {"r2"};
        o.to = {"r3"};
        EXPECT_TRUE(sta_report_timing(o, out.own, error)) << error;
        o.from = {};
        o.to = {"div"};
        EXPECT_TRUE(sta_report_timing(o, out.divider, error)) << error;
        return out;
    };
    const RUN gen = run("create_clock -name clk -period 1 [get_ports clk]\n"
                        "create_generated_clock -name slow -source [get_ports clk] -divide_by 2 [get_registers div]");
    const RUN plain = run("create_clock -name clk -period 1 [get_ports clk]\n"
                          "create_clock -name slow -period 2 [get_registers div]");
    for (const RUN *x : {&gen, &plain}) {
        ASSERT_EQ(x->cross.size(), 1u) << "r2 is clocked by slow alone";
        EXPECT_EQ(x->cross[0].latch_clock, "slow");
        EXPECT_EQ(x->cross[0].requirement, 1000);
        ASSERT_EQ(x->own.size(), 1u);
        EXPECT_EQ(x->own[0].launch_clock, "slow");
        EXPECT_EQ(x->own[0].requirement, 2000);
        ASSERT_EQ(x->divider.size(), 1u) << "the divider is clocked by clk alone";
        EXPECT_EQ(x->divider[0].latch_clock, "clk");
    }
    // Into the divided domain the capture is later by the early source latency (80 + 50); inside
    // it the launch is later by the late one (100 + 50) and the capture by the early one, so the
    // path loses their difference (no credit is given for the common clock path).
    EXPECT_EQ(gen.cross[0].slack - plain.cross[0].slack, 130);
    EXPECT_EQ(gen.own[0].slack - plain.own[0].slack, -20);
    EXPECT_EQ(gen.own[0].nodes.front().second - plain.own[0].nodes.front().second, 150);
    // A divider on the master's falling edge (here 0.4 ns after its rising edge) starts the
    // divided clock from that edge: its domain's launches and captures come that much later.
    const RUN falling = run("create_clock -name clk -period 1 -waveform {0 0.4} [get_ports clk]\n"
                            "create_generated_clock -name slow -source [get_ports clk] -divide_by 2 "
                            "[get_registers div]",
                            true);
    ASSERT_EQ(falling.cross.size(), 1u);
    ASSERT_EQ(falling.own.size(), 1u);
    EXPECT_EQ(falling.cross[0].slack - gen.cross[0].slack, 400);
    EXPECT_EQ(falling.own[0].slack, gen.own[0].slack);
    EXPECT_EQ(falling.own[0].nodes.front().second - gen.own[0].nodes.front().second, 400);
    // The generated clock as written and read back.
    run("create_clock -name clk -period 1 [get_ports clk]\n"
        "create_generated_clock -name slow -source [get_ports clk] -divide_by 2 [get_registers div]");
    const std::string again = tdc_get_constraints().to_sdc();
    EXPECT_NE(again.find("create_generated_clock -name slow -source [get_ports {clk}] -master_clock clk -divide_by 2"),
              std::string::npos)
        << again;
    tdc_get_constraints().clear();
    std::string r;
    ASSERT_EQ(apply_sdc(again, &r), 0) << r;
    EXPECT_EQ(tdc_get_constraints().to_sdc(), again);
    // -master_clock picks among the source's clocks, -multiply_by and -divide_by scale its period,
    // -add keeps a clock already on the target.
    reset_timing_state();
    ASSERT_EQ(apply_sdc("create_clock -name clk -period 1 [get_ports clk]\n"
                        "create_clock -name clk3 -period 3 -add [get_ports clk]\n"
                        "create_clock -name t -period 5 [get_registers div]\n"
                        "create_generated_clock -name s -source [get_ports clk] -master_clock clk3 -multiply_by 3 "
                        "-divide_by 2 -add [get_registers div]",
                        &r),
              0)
        << r;
    const TDC_CLOCK *derived = tdc_get_constraints().find_clock("s");
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->period_ps, 2000);
    EXPECT_EQ(derived->master_id, tdc_get_constraints().find_clock("clk3")->id);
    EXPECT_EQ(tdc_get_constraints().clocks_on(TDC_OBJECT{TDC_OBJECT::CELL, "div"}).size(), 2u);
    // Errors: no clock on the source, a ratio off the picosecond grid, a taken target, two clocks
    // on the source and no -master_clock.
    for (const auto &[sdc, says] : std::vector<std::pair<std::string, std::string>>{
             {"create_generated_clock -name s -source [get_ports clk] -divide_by 2 [get_registers div]",
              "no clock is defined on the source"},
             {"create_clock -name clk -period 1 [get_ports clk]\n"
              "create_generated_clock -name s -source [get_ports clk] -multiply_by 3 [get_registers div]",
              "whole picoseconds"},
             {"create_clock -name clk -period 1 [get_ports clk]\ncreate_clock -name t -period 2 [get_registers div]\n"
              "create_generated_clock -name s -source [get_ports clk] -divide_by 2 [get_registers div]",
              "already defined on"},
             {"create_clock -name clk -period 1 [get_ports clk]\ncreate_clock -name c2 -period 2 -add [get_ports clk]\n"
              "create_generated_clock -name s -source [get_ports clk] -divide_by 2 [get_registers div]",
              "several clocks are defined on the source"}}) {
        reset_timing_state();
        EXPECT_NE(apply_sdc(sdc, &r), 0) << sdc;
        EXPECT_NE(r.find(says), std::string::npos) << r;
    }
    reset_timing_state();
}

TEST(StaSdc, ReportTimingFormsTheEngineEvaluates)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_two_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    auto file = vexel_test::scratch_dir() / "rt.txt";
    std::string r;
    ASSERT_EQ(apply_sdc("foreach_in_collection clk [get_clocks] { report_timing -detail full_path -setup -npaths 1 "
                        "-from_clock $clk -to_clock $clk -file " + file.string() + " -append }", &r), 0) << r;
    std::string text = vexel_test::read_file(file);
    // A -> A worst: the multicycle path is looser; in1 -> ra1 or ra2 -> out1 decides. B -> B: rb1 -> rbn.
    EXPECT_NE(text.find("Launch clock : A"), std::string::npos) << text;
    EXPECT_NE(text.find("Latch clock  : B (fall)"), std::string::npos) << text;

    // -from / -to: the path ra1 -> g2 -> g3 -> ra2, with the slack the calculator gives.
    std::vector<STA_REPORTED_PATH> paths;
    std::string error;
    STA_REPORT_TIMING_OPTIONS o;
    o.from = {"ra1"};
    o.to = {"ra2"};
    ASSERT_TRUE(sta_report_timing(o, paths, error)) << error;
    ASSERT_EQ(paths.size(), 1u);
    std::vector<std::string> names;
    for (auto &[n, t] : paths[0].nodes)
        names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"ra1", "g2", "g3", "ra2"}));
    EXPECT_EQ(paths[0].requirement, 20000);
    EXPECT_EQ(paths[0].slack, 8359) << "hand-computed: 20000 + (400 - 40) - (420 + 60 + 11521)";
    ASSERT_EQ(apply_sdc("report_timing -setup -detail full_path -show_routing -append -file " + file.string() +
                        " -from {ra1} -to {ra2}", &r), 0) << r;
    EXPECT_EQ(r, "1 8.359");
    ASSERT_EQ(apply_sdc("report_timing -hold -npaths 3", &r), 0) << r;
    EXPECT_EQ(r.substr(0, 2), "3 ");
}

// set_clock_groups: the false paths each form makes, its errors, and that the crossing A -> B
// (ra1 -> g2 -> g4 -> rb1) is no longer timed while A -> A still is.
TEST(StaSdc, ClockGroupsLeaveCrossingsUntimed)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_two_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    ASSERT_EQ(apply_sdc("create_clock -name V -period 5"), 0);
    const size_t base = tdc_get_constraints().exceptions().size();
    std::string r;

    struct CASE
    {
        const char *cmd;
        const char *error;                                   // null: accepted
        std::vector<std::pair<std::string, std::string>> added; // clock pairs made false paths
    };
    for (auto &c : std::vector<CASE>{
             {"set_clock_groups -asynchronous -group A -group B", nullptr, {{"A", "B"}, {"B", "A"}}},
             {"set_clock_groups -name g -physically_exclusive -group {A V} -group [get_clocks B]", nullptr,
              {{"A", "B"}, {"V", "B"}, {"B", "A"}, {"B", "V"}}},
             {"set_clock_groups -logically_exclusive -group A", nullptr, {{"A", "B"}, {"A", "V"}, {"B", "A"}, {"V", "A"}}},
             {"set_clock_groups -exclusive -group {A B V}", nullptr, {}},
             {"set_clock_groups -asynchronous -group A -group nosuch", "unknown clock \"nosuch\"", {}},
             {"set_clock_groups -asynchronous", "at least one -group", {}},
             {"set_clock_groups -group A -group B", "expected one of -asynchronous", {}},
             {"set_clock_groups -asynchronous -exclusive -group A", "expected one of -asynchronous", {}},
             {"set_clock_groups -asynchronous -group {}", "names no clock", {}},
             {"set_clock_groups -asynchronous -group A -group {A B}", "in more than one group", {}},
             {"set_clock_groups -asynchronous -group", "needs a value", {}},
             {"set_clock_groups -asynchronous -group [get_ports clk_a]", "-group takes clocks", {}},
             {"set_clock_groups -asynchronous -allow_paths -group A", "not supported", {}},
             {"set_clock_groups -asynchronous A", "unexpected argument", {}},
         }) {
        const size_t before = tdc_get_constraints().exceptions().size();
        EXPECT_EQ(apply_sdc(c.cmd, &r), c.error ? 1 : 0) << c.cmd << ": " << r;
        if (c.error) {
            EXPECT_NE(r.find(c.error), std::string::npos) << c.cmd << ": " << r;
        }
        std::vector<std::pair<std::string, std::string>> added;
        for (size_t i = before; i < tdc_get_constraints().exceptions().size(); ++i) {
            const TDC_EXCEPTION &e = tdc_get_constraints().exceptions()[i];
            ASSERT_EQ(e.kind, TDC_EXCEPTION::FALSE_PATH);
            EXPECT_TRUE(e.setup && e.hold && !e.latency_insensitive);
            ASSERT_EQ(e.from.size(), 1u);
            ASSERT_EQ(e.to.size(), 1u);
            EXPECT_EQ(e.from[0].kind, TDC_OBJECT::CLOCK);
            added.emplace_back(e.from[0].name, e.to[0].name);
        }
        EXPECT_EQ(added, c.added) << c.cmd;
    }

    // The analysis, on the design's own constraints and the groups A, B.
    tdc_get_constraints().clear();
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    ASSERT_EQ(tdc_get_constraints().exceptions().size(), base);
    auto paths_from_to = [](const char *from, const char *to) {
        std::vector<STA_REPORTED_PATH> paths;
        std::string error;
        STA_REPORT_TIMING_OPTIONS o;
        o.from = {from};
        o.to = {to};
        EXPECT_TRUE(sta_report_timing(o, paths, error)) << error;
        return paths.size();
    };
    EXPECT_EQ(paths_from_to("ra1", "rb1"), 1u);
    ASSERT_EQ(apply_sdc("set_clock_groups -asynchronous -group A -group B", &r), 0) << r;
    EXPECT_EQ(paths_from_to("ra1", "rb1"), 0u);
    EXPECT_EQ(paths_from_to("ra1", "ra2"), 1u);
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    ASSERT_TRUE(sta_clock_summaries(sums, error)) << error;
    EXPECT_EQ(sums.size(), 2u);
    reset_timing_state();
}

TEST(StaDeterminism, ResultsDoNotDependOnTheThreadCount)
{
    auto run = [](int threads) {
        tbb::global_control gc(tbb::global_control::max_allowed_parallelism, threads);
        reset_timing_state();
        BUILDER b;
        DESIGN d = build_three_clock(b);
        EXPECT_EQ(apply_sdc(d.sdc), 0);
        sta_set_corners_for_analysis({b.c0->get_timing_model(), b.c1->get_timing_model()}, {3, 3});
        EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true));
        std::vector<int32_t> wc;
        for (int i = 0; i < b.nl->get_edge_count(); ++i)
            wc.push_back(b.nl->get_live_edge(i)->get_wc_slack());
        return std::make_pair(wc, all_node_slacks(b.nl, {b.c0, b.c1}));
    };
    EXPECT_EQ(run(1), run(8));
}

TEST(StaDeterminism, CalculatorWalksFromAParallelLoopMatchSerialOnes)
{
    reset_timing_state();
    BUILDER b;
    DESIGN d = build_three_clock(b);
    ASSERT_EQ(apply_sdc(d.sdc), 0);
    STA_SLACK_CALCULATOR calc;
    ASSERT_TRUE(calc.set_analysis_types(STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, std::vector<const TDB_CORNER *>{b.c0, b.c1}));
    const int n = b.nl->get_node_count(), ne = b.nl->get_edge_count();
    std::vector<SLACKS> serial(n + ne), parallel(n + ne);
    auto walk = [&](int i, std::vector<SLACKS> &out) {
        COLLECT c;
        if (i < n)
            calc.iterate_over_node_slacks(c, b.nl->get_live_node(i));
        else
            calc.iterate_over_edge_slacks(c, b.nl->get_live_edge(i - n));
        out[i] = c.slacks;
    };
    for (int i = 0; i < n + ne; ++i)
        walk(i, serial);
    for (int round = 0; round < 20; ++round)
        tbb::parallel_for(0, n + ne, [&](int i) { walk(i, parallel); });
    EXPECT_EQ(serial, parallel);
}

TEST(StaReports, ClockTminAndConsoleSummary)
{
    reset_timing_state();
    BUILDER b;
    build_pipeline(b, false);
    ASSERT_EQ(apply_sdc(PIPELINE_SDC), 0);
    std::vector<STA_CLOCK_TMIN_INFO> tmin;
    ASSERT_TRUE(sta_get_clock_tmin_info(tmin, false, true));
    ASSERT_EQ(tmin.size(), 1u);
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    ASSERT_TRUE(sta_clock_summaries(sums, error));
    EXPECT_EQ(tmin[0].tmin_ps, 2000 - *sums[0].setup_slack_ps) << "same-clock paths decide the period";
    EXPECT_EQ(tmin[0].restricted_tmin_ps, tmin[0].tmin_ps);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(sta_report_fmax_summary_to_console_only(false));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("clk"), std::string::npos) << out;
    EXPECT_NE(out.find("MHz"), std::string::npos) << out;
}

TEST(StaBenchmarks, SdcFilesRead)
{
    VEXEL_REQUIRE_BENCHMARKS();
    int n = 0;
    for (auto &f : std::filesystem::directory_iterator(vexel_test::benchmarks_dir()))
        if (f.path().extension() == ".sdc") {
            reset_timing_state();
            TDB_MANAGER::get()->set_tdb_netlist(nullptr);
            std::string error;
            EXPECT_TRUE(sta_read_sdc_file(f.path().string(), error)) << f.path() << ": " << error;
            EXPECT_EQ(tdc_get_constraints().clocks().size(), 1u) << f.path();
            EXPECT_EQ(tdc_get_constraints().io_delays().size(), 2u) << f.path();
            ++n;
        }
    EXPECT_GT(n, 0);
}

TEST(StaBenchmarks, UnitDelayWorstSetupSlackIsOneLutPeriodMinusDepth)
{
    VEXEL_REQUIRE_BENCHMARKS();
    int checked = 0;
    for (auto &[design, levels] : unit_delay_depths(vexel_test::benchmarks_dir())) {
        reset_timing_state();
        std::string error;
        auto dir = vexel_test::benchmarks_dir();
        ASSERT_TRUE(build_unit_delay_tdb((dir / (design + ".blif")).string(), error)) << error;
        ASSERT_TRUE(sta_read_sdc_file((dir / (design + ".sdc")).string(), error)) << error;
        std::vector<STA_CLOCK_SUMMARY> sums;
        ASSERT_TRUE(sta_clock_summaries(sums, error)) << design << ": " << error;
        ASSERT_EQ(sums.size(), 1u);
        ASSERT_TRUE(sums[0].setup_slack_ps) << design;
        EXPECT_EQ(*sums[0].setup_slack_ps, 1000 - 1000 * levels) << design;
        EXPECT_GE(*sums[0].hold_slack_ps, 0) << design;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

} // namespace
