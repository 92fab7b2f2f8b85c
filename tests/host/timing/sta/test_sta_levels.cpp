// The analysis's node order and levels found a level at a time on the threads against the walk in
// order on the calling thread: on fitted benchmark designs every node's tags, the order, the keys
// and path groups, and the worst slack the full analysis hands each path group, on 1, 3 and 8
// threads; and retimes of benchmarks whose summaries (slack and registers per clock, the flow
// retimer's calls) are the same on one thread with the walk in order as on eight with the levels
// on the threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <tbb/global_control.h>

#include "host/support/cfg/cfg.h"
#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"

namespace {

// What the full analysis hands each path group, in the order it hands them: clocks, requirement,
// kind, worst slack and the number of edges.
struct GROUP_RECORDER : TDC_ACCESSORIES_CALLBACK_INTERFACE
{
    std::vector<std::tuple<int, int, int32_t, int, int32_t, int>> groups;
    void after_tdc_sub_domain_analysis(int32_t req, int32_t wc, int type, int count, int32_t, int, int, int, int src,
                                       int dst) override
    {
        groups.emplace_back(src, dst, req, type, wc, count);
    }
};

struct ANALYSIS
{
    std::shared_ptr<STA_ANALYSIS_RESULT> result;
    std::vector<std::tuple<int, int, int32_t, int, int32_t, int>> groups;
};

// The analysis of the current timing netlist with the INI key `key` (the levels, by default) set as
// `how` says, on `threads` threads, and the full analysis's path groups.
ANALYSIS analyse(const char *how, int threads, const char *key = "sta_parallel_levels")
{
    const std::map<std::string, std::string> ini = cfg_get_all_values();
    cfg_set_value(key, how);
    tbb::global_control gc(tbb::global_control::max_allowed_parallelism, threads);
    ANALYSIS a;
    std::string error;
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    a.result = sta_run_analysis(*nl, tdc_get_constraints(), sta_get_db_mgr()->analysis_corners(), error);
    EXPECT_TRUE(a.result) << error;
    GROUP_RECORDER rec;
    TDC_ACCESSORIES_CALLBACK_INTERFACE *saved = sta_get_tdc_callback_pointer();
    sta_set_tdc_callback_pointer(&rec);
    EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true)) << sta_get_last_error();
    sta_set_tdc_callback_pointer(saved);
    a.groups = rec.groups;
    cfg_restore_all_values(ini);
    return a;
}

// An analysis setting against its "off" form on one thread, on fitted benchmark designs of both
// delay models, on 1, 3 and 8 threads: the same tags, path groups and slacks.
void expect_same_analysis_as_off(const char *key, bool check_order_size)
{
    struct FIT_CASE
    {
        const char *design;
        int family;
        bool unit_delays;
    };
    for (const FIT_CASE c : {FIT_CASE{"diffeq", DEV_FAMILY_FM, false}, FIT_CASE{"s38417", DEV_FAMILY_FM, false},
                             FIT_CASE{"s5378", DEV_FAMILY_ND, true}, FIT_CASE{"tseng", DEV_FAMILY_ND, true}}) {
        SCOPED_TRACE(std::string(c.design) + (c.unit_delays ? " unit delays" : " default delays"));
        vexel_test::FITTED_DESIGN d;
        d.import_file(vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif"))
            .fit(c.family, c.unit_delays)
            .annotate(vexel_test::FITTED_DESIGN::ROUTES, {vexel_test::FITTED_DESIGN::slow_model(),
                                                           vexel_test::FITTED_DESIGN::fast_model()})
            .analyse_sdc_file(true);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const ANALYSIS off = analyse("off", 1, key);
        ASSERT_TRUE(off.result);
        ASSERT_FALSE(off.groups.empty());
        // A design of many levels, each with nodes enough to be split between tasks.
        if (check_order_size) {
            ASSERT_GT(off.result->order.size(), 2000u);
        }
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            const ANALYSIS on = analyse("on", threads, key);
            ASSERT_TRUE(on.result);
            std::string what;
            EXPECT_TRUE(sta_same_analysis(*off.result, *on.result, what)) << what;
            EXPECT_EQ(off.groups, on.groups);
        }
    }
}

} // namespace

TEST(StaLevels, LevelsOnTheThreadsGiveTheAnalysisOfTheWalkInOrder)
{
    VEXEL_REQUIRE_BENCHMARKS();
    expect_same_analysis_as_off("sta_parallel_levels", true);
}

// The full passes by dependency counts against the passes a level at a time.
TEST(StaLevels, PassesByDependencyCountsGiveTheAnalysisByLevels)
{
    VEXEL_REQUIRE_BENCHMARKS();
    expect_same_analysis_as_off("sta_dependency_passes", false);
}

// A netlist with a combinational loop fails the same way with the levels found either way: the
// message names the first node of the loop in id order.
TEST(StaLevels, ACombinationalLoopNamesTheSameNodeEitherWay)
{
    VEXEL_REQUIRE_BENCHMARKS();
    vexel_test::FITTED_DESIGN d;
    d.import_file(vexel_test::benchmarks_dir() / "s1196.blif").fit().annotate(vexel_test::FITTED_DESIGN::ROUTES)
        .analyse_sdc_file();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    // An edge back from a node of a late level to one of its own fan-in closes a loop.
    const std::vector<int> order = analyse("off", 1).result->order;
    TDB_NODE *late = nullptr, *early = nullptr;
    for (auto it = order.rbegin(); it != order.rend() && !early; ++it) {
        TDB_NODE *nd = nl->get_node(*it);
        if (nd->is_keeper())
            continue;
        for (auto e = nd->begin_fanin(); e != nd->end_fanin(); ++e)
            if (TDB_NODE *s = e->get_src_node(); s && !s->is_keeper() && !e->is_cut()) {
                late = nd;
                early = s;
                break;
            }
    }
    ASSERT_TRUE(late && early);
    nl->create_edge_internal(late, early, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    std::vector<std::string> errors;
    for (const char *how : {"off", "on"}) {
        const std::map<std::string, std::string> ini = cfg_get_all_values();
        cfg_set_value("sta_parallel_levels", how);
        std::string error;
        EXPECT_FALSE(sta_run_analysis(*nl, tdc_get_constraints(), sta_get_db_mgr()->analysis_corners(), error));
        cfg_restore_all_values(ini);
        EXPECT_NE(error.find("combinational loop through node"), std::string::npos) << error;
        errors.push_back(error);
    }
    EXPECT_EQ(errors[0], errors[1]);
}

// Whole retimes, as a user runs them: on one thread with the levels walked in order and on eight
// with the levels on the threads, every summary alike; every analysis of the eight-thread run
// also checks its levels against the walk in order.
TEST(StaLevels, RetimesOnOneAndEightThreadsAgree)
{
    VEXEL_REQUIRE_BENCHMARKS();
    vexel_test::expect_retimes_alike_off_and_verify(
        "sta_parallel_levels", {{"diffeq", false}, {"ecc", false}, {"s1423", true}, {"mult16a", true}});
}

// Whole retimes with the full passes a level at a time on one thread and by dependency counts on
// eight (each full analysis checked against the passes by levels): every summary alike.
TEST(StaLevels, RetimesWithPassesByLevelsAndByDependencyCountsAgree)
{
    VEXEL_REQUIRE_BENCHMARKS();
    vexel_test::expect_retimes_alike_off_and_verify(
        "sta_dependency_passes", {{"diffeq", false}, {"ecc", false}, {"s1423", true}, {"mult16a", true}});
}
