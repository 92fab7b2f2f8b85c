// Bellman-Ford feasibility solve and binary search of the slack target on the minimum-period
// retiming constraints of the benchmark designs, smallest to largest (s38417 is the largest
// constraint graph the minimum-period test builds), for the growth over sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "solver/rtm_bf_binary_solver.h"
#include "tests/engine/solver/bf_ls/ls_lut_graph.h"

namespace {

const char *const s_designs[] = {"mult16a", "s641", "ecc", "s5378", "diffeq", "s298", "s38417"};

std::filesystem::path benchmarks_dir()
{
    if (const char *env = std::getenv("VEXEL_BENCHMARKS"))
        return env;
    return std::filesystem::path(VEXEL_SOURCE_DIR) / ".." / "shared" / "benchmarks";
}

struct LOADED
{
    ls_test::LS_PROBLEM problem;
    int optimum = 0;
    int depth = 0;
    bool ok = false;
};

// Built once per design: setup constraints of every pair that can bind at or above optimum - 2.
LOADED &load(const char *design)
{
    static std::map<std::string, LOADED> cache;
    auto it = cache.find(design);
    if (it != cache.end())
        return it->second;
    LOADED &l = cache[design];
    const auto dir = benchmarks_dir();
    if (const auto row = vexel_test::unit_delay_optimum_of(dir, design)) {
        l.optimum = row->period;
        l.depth = row->levels;
    }
    const ls_test::LUT_GRAPH g = ls_test::read_blif_lut_graph((dir / (std::string(design) + ".blif")).string());
    std::vector<ls_test::WD_PAIR> pairs;
    if (l.optimum == 0 || !g.error.empty() || !ls_test::compute_wd(g, pairs, std::max(0, l.optimum - 3)))
        return l;
    l.problem = ls_test::build_ls_problem(g, pairs);
    l.ok = true;
    return l;
}

void set_counters(benchmark::State &state, const LOADED &l)
{
    state.counters["nodes"] = l.problem.cg->get_num_nodes();
    state.counters["edges"] = l.problem.cg->get_num_edge_ids();
    state.SetComplexityN(l.problem.cg->get_num_edge_ids());
}

// One feasibility run at the optimum period (feasible) and one just below it (negative cycle).
void BM_FeasibilitySolve(benchmark::State &state)
{
    LOADED &l = load(s_designs[state.range(0)]);
    if (!l.ok) {
        state.SkipWithError("benchmark designs not found");
        return;
    }
    const bool feasible = state.range(1) != 0;
    const RTM_SLACK_VEC targets(1, RTM_SLACK(-(feasible ? l.optimum : l.optimum - 1), 1));
    RTM_RETIMING_SOLUTION sol(*l.problem.dual_graph);
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(*l.problem.cg, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    for (auto _ : state) {
        const bool ok = solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT());
        if (ok != feasible)
            state.SkipWithError("unexpected feasibility");
        benchmark::DoNotOptimize(ok);
    }
    set_counters(state, l);
    state.SetLabel(s_designs[state.range(0)]);
}

// The per-super-clock-transfer search from the combinational depth down to the optimum.
void BM_BinarySearch(benchmark::State &state)
{
    LOADED &l = load(s_designs[state.range(0)]);
    if (!l.ok) {
        state.SkipWithError("benchmark designs not found");
        return;
    }
    const RTM_CONSTRAINT_GRAPH &cg = *l.problem.cg;
    for (auto _ : state) {
        RTM_PER_SCT_BINARY_SOLVER<RTM_CONSTRAINT_GRAPH> search(cg, 0, 1, cg.get_num_nodes(), 0, RTM_BF_LOCAL);
        RTM_BF_SOLVER_CALL_STATS stats;
        search.search(RTM_SLACK(-l.depth, 1), RTM_SLACK(-std::max(0, l.optimum - 2), 1), RTM_SLACK(0, 1),
                      RTM_BINARY_SEARCH_SETTINGS(), stats, 0);
        if (search.get_final_target().m_value != -l.optimum)
            state.SkipWithError("search missed the optimum");
        state.counters["iterations"] = static_cast<double>(stats.sct_stats.front().iterations.size());
    }
    set_counters(state, l);
    state.SetLabel(s_designs[state.range(0)]);
}

} // namespace

BENCHMARK(BM_FeasibilitySolve)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_BinarySearch)->DenseRange(0, 6, 1)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
