// The retime loop's work outside the flow retimer, computed two ways on benchmark designs fitted
// with default delays, after the first timing analysis has added its constraints:
//   - the Bellman-Ford runs over the packed out-edges of the constraint graph answer exactly as the
//     runs over the graph's own lists: feasibility, labels, cycles and counts, target by target
//     over the whole range of the design's slacks, and the binary search of the best target ends
//     on the same bounds, solution and cycles;
//   - the setup and hold constraint passes split over eight threads, a few end points per task,
//     add the same constraints in the same order (edge by edge, ids included) as one thread.
#include <oneapi/tbb/global_control.h>

#include "core/rtm_hold.h"
#include "host/support/cfg/cfg.h"

#include "solver/rtm_bf_binary_solver.h"
#include "ta_fixture.h"

namespace {

using namespace ta_test;

// Every constraint edge in id order, with its id.
std::vector<std::string> constraints_in_id_order(const RTM_CONSTRAINT_GRAPH &cg)
{
    std::vector<std::string> out;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id)
        if (const RBF_EDGE *e = cg.get_edge(id))
            out.push_back(std::to_string(id) + ": " + e->to_string());
    return out;
}

struct ANALYSED
{
    TA_DESIGN d;
    RTM_SLACK_VEC wc;
    std::vector<std::string> constraints;
};

// The design's first setup and hold analysis on `threads` threads.
void analyse(const std::string &design, int threads, ANALYSED &out)
{
    oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism,
                                      static_cast<size_t>(threads));
    out.d.build_file(vexel_test::benchmarks_dir() / (design + ".blif"), false);
    ASSERT_FALSE(out.d.fx.failed()) << design;
    auto ta = out.d.make_analysis();
    ASSERT_TRUE(ta->perform_timing_analysis(&out.d.node_map(), false, true, true, false)) << ta->get_last_error();
    ASSERT_TRUE(ta->add_hold_constraints(true)) << ta->get_last_error();
    out.wc = ta->get_wc_slack_vec();
    out.constraints = constraints_in_id_order(out.d.cg());
}

struct RUN_RESULT
{
    bool ok = false;
    std::vector<int32_t> r;
    RTM_NEGATIVE_CYCLES cycles;
    uint64_t checked = 0, skipped = 0, relaxed = 0, queue_iters = 0, edge_iters = 0;

    bool operator==(const RUN_RESULT &o) const
    {
        return ok == o.ok && r == o.r && cycles == o.cycles && checked == o.checked && skipped == o.skipped &&
               relaxed == o.relaxed && queue_iters == o.queue_iters && edge_iters == o.edge_iters;
    }
};

RUN_RESULT run_once(const RTM_CONSTRAINT_GRAPH &cg, const RTM_BF_PACKED_EDGES *packed, const RTM_SLACK_VEC &targets)
{
    RTM_RETIMING_SOLUTION solution(cg.get_dual_graph());
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg, &solution);
    solver.set_packed_edges(packed);
    RUN_RESULT out;
    RTM_BF_SOLVER_ITER_STATS stats;
    out.ok = solver.solve(targets, out.cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100, SKIP_EDGE_DEFAULT(), &stats);
    out.r = solution.m_r;
    out.checked = stats.checked;
    out.skipped = stats.skipped;
    out.relaxed = stats.relaxed;
    out.queue_iters = stats.queue_iters;
    out.edge_iters = stats.edge_iters;
    return out;
}

struct SEARCH_RESULT
{
    bool ok = false, no_possible = false;
    RTM_SLACK_VEC low, high;
    std::vector<int32_t> r;
    RTM_NEGATIVE_CYCLES cycles;
};

// The binary search from [worst slack - 1024, 0] (or the given bracket): packed as the retime loop
// runs it, or over the graph's lists.
SEARCH_RESULT search(const RTM_CONSTRAINT_GRAPH &cg, const RTM_SLACK_VEC &wc, bool packed, int32_t low_value = 1,
                     int32_t high_value = 0)
{
    SEARCH_RESULT out;
    out.low = wc;
    out.high = wc;
    RTM_SLACK_VEC step = wc;
    for (uint32_t i = 0; i < wc.size(); ++i) {
        out.high[i].m_value = high_value;
        step[i].m_value = 2;
    }
    if (low_value > 0)
        out.low.subtract_from_enabled(1024);
    else
        for (uint32_t i = 0; i < wc.size(); ++i)
            out.low[i].m_value = low_value;
    const RTM_DUAL_GRAPH &dg = cg.get_dual_graph();
    auto current = std::make_unique<RTM_RETIMING_SOLUTION>(dg);
    auto temp = std::make_unique<RTM_RETIMING_SOLUTION>(dg);
    if (packed) {
        out.ok = rtm_bf_binary_solve(cg, current, temp, out.low, out.high, step, out.cycles, out.no_possible);
    } else {
        RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg, temp.get());
        out.ok = rtm_bf_multi_ct_driver(solver, cg, current, temp, out.low, out.high, step, out.cycles,
                                        out.no_possible, nullptr, SKIP_EDGE_DEFAULT());
    }
    out.r = current->m_r;
    return out;
}

class LoopWorkBothWays : public testing::TestWithParam<const char *>
{
};

TEST_P(LoopWorkBothWays, PackedBellmanFordRunsAnswerAsTheGraphsLists)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    ANALYSED a;
    analyse(GetParam(), 1, a);
    if (HasFatalFailure())
        return;
    const RTM_CONSTRAINT_GRAPH &cg = a.d.cg();
    ASSERT_EQ(a.wc.size(), 1u);
    ASSERT_LT(a.wc[0].m_value, 0) << "the design meets its clock: nothing to search";
    const RTM_BF_PACKED_EDGES packed(cg);
    ASSERT_EQ(packed.num_nodes(), cg.get_num_nodes());

    // Targets from below the worst slack to 0: infeasible ones (a cycle) and feasible ones.
    size_t feasible = 0, infeasible = 0;
    const int32_t worst = a.wc[0].m_value;
    for (int k = 0; k <= 16; ++k) {
        RTM_SLACK_VEC targets = a.wc;
        targets[0].m_value = static_cast<int32_t>(static_cast<int64_t>(worst) * (16 - k) / 8);
        const RUN_RESULT plain = run_once(cg, nullptr, targets), fast = run_once(cg, &packed, targets);
        EXPECT_TRUE(plain == fast) << GetParam() << " target " << targets.to_string();
        (plain.ok ? feasible : infeasible)++;
    }
    EXPECT_GT(feasible, 0u);
    EXPECT_GT(infeasible, 0u);

    const SEARCH_RESULT plain = search(cg, a.wc, false), fast = search(cg, a.wc, true);
    EXPECT_EQ(plain.ok, fast.ok);
    EXPECT_EQ(plain.no_possible, fast.no_possible);
    EXPECT_EQ(plain.low.to_string(), fast.low.to_string());
    EXPECT_EQ(plain.high.to_string(), fast.high.to_string());
    EXPECT_EQ(plain.r, fast.r);
    EXPECT_EQ(plain.cycles, fast.cycles);
}

// Sets a plain INI key for the life of the object and puts back what it held.
struct INI_KEY_GUARD
{
    std::string key, before;
    INI_KEY_GUARD(std::string k, const std::string &value) : key(std::move(k)), before(cfg_get_value(key))
    {
        cfg_set_value(key, value);
    }
    ~INI_KEY_GUARD() { cfg_set_value(key, before); }
};

// What a search adds to the engine's statistics.
std::vector<uint64_t> search_statistics()
{
    return {rtm_stat_get(rtm_stat_all_ct_bf_calls), rtm_stat_get(rtm_stat_single_ct_bf_calls),
            rtm_stat_get(rtm_stat_bf_iterations), rtm_stat_get(rtm_stat_bf_edges_checked),
            rtm_stat_get(rtm_stat_negative_cycles)};
}

// The binary search with its steps ahead on the threads ends exactly as the search step by step,
// from brackets that give runs of feasible steps, runs of failing ones and the two mixed, and it
// adds the same statistics; under "verify" the two are compared inside the search.
TEST_P(LoopWorkBothWays, SearchWithStepsAheadEndsAsStepByStep)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    ANALYSED a;
    analyse(GetParam(), 1, a);
    if (HasFatalFailure())
        return;
    const RTM_CONSTRAINT_GRAPH &cg = a.d.cg();
    ASSERT_EQ(a.wc.size(), 1u);
    const int32_t worst = a.wc[0].m_value;
    ASSERT_LT(worst, 0);
    const struct
    {
        int32_t low, high;
    } brackets[] = {{1, 0}, {2 * worst, 0}, {4 * worst, worst / 2}, {worst, -worst}, {8 * worst, 8 * worst / 9}};
    for (const auto &b : brackets) {
        SCOPED_TRACE("bracket " + std::to_string(b.low) + " .. " + std::to_string(b.high));
        // The search and what it added to the statistics.
        const auto counted_search = [&](std::vector<uint64_t> &added) {
            const std::vector<uint64_t> before = search_statistics();
            SEARCH_RESULT out = search(cg, a.wc, true, b.low, b.high);
            added = search_statistics();
            for (size_t i = 0; i < added.size(); ++i)
                added[i] -= before[i];
            return out;
        };
        std::vector<uint64_t> plain_stats;
        SEARCH_RESULT plain;
        {
            const INI_KEY_GUARD off("rtm_bf_speculative_search", "off");
            plain = counted_search(plain_stats);
        }
        for (const char *mode : {"on", "verify"}) {
            for (int threads : {2, 3, 8}) {
                SCOPED_TRACE(std::string(mode) + " on " + std::to_string(threads) + " threads");
                oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism,
                                                  static_cast<size_t>(threads));
                const INI_KEY_GUARD on("rtm_bf_speculative_search", mode);
                std::vector<uint64_t> stats;
                const SEARCH_RESULT ahead = counted_search(stats);
                EXPECT_EQ(plain.ok, ahead.ok);
                EXPECT_EQ(plain.no_possible, ahead.no_possible);
                EXPECT_EQ(plain.low.to_string(), ahead.low.to_string());
                EXPECT_EQ(plain.high.to_string(), ahead.high.to_string());
                EXPECT_EQ(plain.r, ahead.r);
                EXPECT_EQ(plain.cycles, ahead.cycles);
                if (std::string(mode) == "on") {
                    EXPECT_EQ(plain_stats, stats);
                }
            }
        }
    }
}

TEST_P(LoopWorkBothWays, ConstraintPassesOnEightThreadsAddWhatOneThreadAdds)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    ANALYSED one, eight;
    analyse(GetParam(), 1, one);
    if (HasFatalFailure())
        return;
    analyse(GetParam(), 8, eight);
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(one.constraints.empty());
    EXPECT_EQ(one.wc.to_string(), eight.wc.to_string());
    EXPECT_EQ(one.constraints, eight.constraints);
}

INSTANTIATE_TEST_SUITE_P(Designs, LoopWorkBothWays, testing::Values("s1238", "ecc", "mm30a", "diffeq"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
