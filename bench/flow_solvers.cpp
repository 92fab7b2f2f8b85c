// The engine's minimum-cost-flow solvers (rtm/lemon) against LEMON's: on networks of growing size,
// 10^3 to 10^6 arcs, shaped like the min-cost-flow retimer's (the flow dual of a retiming problem)
// and random; on networks dumped from real retimes; and on a problem that grows as the retime
// loop grows its network, solved continuing from the last potentials against afresh. Each
// benchmark times our solver (the reported time) and the other one on the same network in every
// iteration and reports both, with ratio = ours / theirs; it fails when the optimal costs differ.
// The cost-scaling benchmarks on dumped networks also time our solver on 4 threads against 1 (the
// parallel part is the global update's rank distances).
//
//   build/bin/bench_flow_solvers                      all sizes
//   build/bin/bench_flow_solvers --benchmark_filter=NetworkSimplex
//   VEXEL_FLOW_NETWORKS=DIR build/bin/bench_flow_solvers --benchmark_filter=Dumped
//
// DIR holds networks that a retime wrote with -ini RTM_FLOW_RETIMER_DUMP_NETWORK=on (see
// SCALE.md), each file one network (*.networkdmp*).
#include "tests/engine/lemon/lemon_cxx20.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <lemon/cost_scaling.h>
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include "rtm/lemon/cost_scaling.h"
#include "rtm/lemon/incremental_cost_scaling.h"
#include "rtm/lemon/network_simplex.h"
#include "tests/engine/lemon/flow_instances.h"

namespace {

typedef lemon::SmartDigraph G;
using flow_test::INSTANCE;

using flow_test::NETWORK;

// Retiming-shaped instance with about 'arcs' arcs (about 4.3 arcs per node).
INSTANCE retiming_of_size(int64_t arcs)
{
    return flow_test::retiming_instance(int(std::max<int64_t>(arcs * 10 / 43, 8)), 1, false);
}

INSTANCE random_of_size(int64_t arcs)
{
    return flow_test::random_instance(int(std::max<int64_t>(arcs / 8, 8)), int(arcs), 1, -100, 1000, 100);
}

double seconds(const std::function<int64_t()> &f, int64_t &cost)
{
    auto t0 = std::chrono::steady_clock::now();
    cost = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs 'ours' and 'theirs' once per iteration; reports ours as the iteration time.
void compare(benchmark::State &state, const INSTANCE &in, const std::function<int64_t(NETWORK &)> &ours,
             const std::function<int64_t(NETWORK &)> &theirs, const char *theirs_name = "lemon_ms")
{
    NETWORK net(in);
    double ours_total = 0, theirs_total = 0;
    for (auto _ : state) {
        int64_t c_ours = 0, c_theirs = 0;
        double t_ours = seconds([&] { return ours(net); }, c_ours);
        double t_theirs = seconds([&] { return theirs(net); }, c_theirs);
        if (c_ours != c_theirs) {
            state.SkipWithError("optimal costs differ");
            return;
        }
        state.SetIterationTime(t_ours);
        ours_total += t_ours;
        theirs_total += t_theirs;
    }
    state.counters["arcs"] = double(in.arcs.size());
    state.counters["nodes"] = double(in.n);
    state.counters[theirs_name] = benchmark::Counter(theirs_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = theirs_total > 0 ? ours_total / theirs_total : 0.0;
}

int64_t lemon_ns(NETWORK &net)
{
    lemon::NetworkSimplex<G, int64_t, int64_t> ns(net.g);
    ns.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    if (ns.run() != ns.OPTIMAL) return -1;
    return ns.totalCost<int64_t>();
}

int64_t lemon_cs(NETWORK &net)
{
    lemon::CostScaling<G, int64_t, int64_t> cs(net.g);
    cs.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    if (cs.run() != cs.OPTIMAL) return -1;
    return cs.totalCost<int64_t>();
}

int64_t ours_ns(NETWORK &net, int rule)
{
    rtm_lemon::NetworkSimplex<G, int64_t> ns(net.g, true, false);
    ns.reset();
    ns.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    if (!ns.init() || ns.run(rule, "bench") != 1) return -1;
    return ns.totalCost();
}

// The retimer's road: graph-less small costs, and the parallel rule beyond its threshold.
int64_t ours_ns_graphless(const INSTANCE &in, int rule, rtm_lemon::PivotStatistics *stats = nullptr)
{
    rtm_lemon::NetworkSimplex<G, int8_t> ns(true, false);
    for (int u = 0; u < in.n; ++u) ns.addNode();
    for (const flow_test::ARC &a : in.arcs) ns.addArc(a.s, a.t, a.cost, a.cap);
    ns.reset(rule == 5);
    if (!ns.init() || ns.run(rule, "bench", stats) != 1) return -1;
    return ns.totalCost();
}

int64_t ours_cs(NETWORK &net, int threads = 0)
{
    uint64_t tc = 0;
    rtm_lemon::CostScaling<G> cs(net.g, threads, &tc);
    cs.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    if (cs.run("bench", 2, 16) != 1) return -1;
    return cs.totalCost();
}

int64_t ours_ics(const INSTANCE &in, int threads = 0)
{
    uint64_t tc = 0;
    rtm_lemon::IncrementalCostScaling cs(in.n, int(in.arcs.size()), threads, &tc);
    for (int u = 0; u < in.n; ++u) cs.addNode();
    for (const flow_test::ARC &a : in.arcs) cs.addArc(a.s, a.t, a.cost, a.cap);
    if (cs.run("bench", 2, 16, false) != 1) return -1;
    return cs.totalCost();
}

void NetworkSimplex_Retiming(benchmark::State &state)
{
    INSTANCE in = retiming_of_size(state.range(0));
    compare(state, in, [](NETWORK &n) { return ours_ns(n, 2); }, lemon_ns);
}

void NetworkSimplex_Random(benchmark::State &state)
{
    INSTANCE in = random_of_size(state.range(0));
    compare(state, in, [](NETWORK &n) { return ours_ns(n, 2); }, lemon_ns);
}

void NetworkSimplexSmallCostGraphless_Retiming(benchmark::State &state)
{
    INSTANCE in = retiming_of_size(state.range(0));
    compare(state, in, [&](NETWORK &) { return ours_ns_graphless(in, 0); }, lemon_ns);
}

void NetworkSimplexParallelRule_Retiming(benchmark::State &state)
{
    INSTANCE in = retiming_of_size(state.range(0));
    compare(state, in, [&](NETWORK &) { return ours_ns_graphless(in, 5); }, lemon_ns);
}

void CostScaling_Retiming(benchmark::State &state)
{
    INSTANCE in = retiming_of_size(state.range(0));
    compare(state, in, [](NETWORK &n) { return ours_cs(n); }, lemon_cs);
}

void CostScaling_Random(benchmark::State &state)
{
    INSTANCE in = random_of_size(state.range(0));
    compare(state, in, [](NETWORK &n) { return ours_cs(n); }, lemon_cs);
}

void IncrementalCostScaling_Retiming(benchmark::State &state)
{
    INSTANCE in = retiming_of_size(state.range(0));
    compare(state, in, [&](NETWORK &) { return ours_ics(in); }, lemon_cs);
}

// A retiming problem grown in steps as the retime loop grows its network (new soft arcs of cost
// -1, 0 or +1, raised capacities): the continuing solve of every step against a fresh one of the
// same step (ours both; LEMON's network simplex checks every optimum). One iteration solves every
// step; the time is the sum of the steps'.
struct GROWTH
{
    INSTANCE first;
    std::vector<std::vector<flow_test::ARC>> added;
    std::vector<std::vector<std::pair<int, int64_t>>> raised;
};

GROWTH growth_of_size(int64_t arcs, int steps)
{
    GROWTH g;
    g.first = retiming_of_size(arcs);
    std::mt19937 rng(5);
    const int n = g.first.n;
    int m = int(g.first.arcs.size());
    for (int s = 0; s < steps; ++s) {
        std::vector<flow_test::ARC> add;
        for (int k = 0; k < m / 50; ++k) {
            const int u = 1 + int(rng() % (n - 1)), v = 1 + int(rng() % (n - 1));
            if (u != v) add.push_back({u, v, int64_t(rng() % 3) - 1, int64_t(1 + rng() % 64)});
        }
        std::vector<std::pair<int, int64_t>> raise;
        for (int k = 0; k < m / 100; ++k) raise.push_back({int(rng() % m), int64_t(1 + rng() % 16)});
        m += int(add.size());
        g.added.push_back(add);
        g.raised.push_back(raise);
    }
    return g;
}

void IncrementalCostScalingContinuing_Growing(benchmark::State &state)
{
    const GROWTH g = growth_of_size(state.range(0), 6);
    double ours_total = 0, fresh_total = 0;
    for (auto _ : state) {
        uint64_t tc = 0;
        INSTANCE in = g.first;
        rtm_lemon::IncrementalCostScaling cs(in.n, int(in.arcs.size()), 1, &tc);
        for (int u = 0; u < in.n; ++u) cs.addNode();
        for (const flow_test::ARC &a : in.arcs) cs.addArc(a.s, a.t, a.cost, a.cap);
        if (cs.run("bench", 2, 16, true) != 1) {
            state.SkipWithError("first solve failed");
            return;
        }
        for (size_t s = 0; s < g.added.size(); ++s) {
            for (const flow_test::ARC &a : g.added[s]) {
                cs.addArc(a.s, a.t, a.cost, a.cap);
                in.arcs.push_back(a);
            }
            for (const auto &[i, d] : g.raised[s]) {
                if (in.arcs[i].cap == flow_test::INF) continue;
                in.arcs[i].cap += d;
                cs.setUpper(i, in.arcs[i].cap);
            }
            int64_t c_ours = 0, c_fresh = 0;
            ours_total += seconds([&] { return cs.continueRun("bench", 2, 16, true) == 1 ? cs.totalCost() : -1; }, c_ours);
            fresh_total += seconds([&] { return ours_ics(in, 1); }, c_fresh);
            if (c_ours != c_fresh || c_ours != flow_test::lemon_solve(in).cost) {
                state.SkipWithError("optimal costs differ");
                return;
            }
        }
        state.SetIterationTime(ours_total);
    }
    state.counters["arcs"] = double(g.first.arcs.size());
    state.counters["fresh_ms"] = benchmark::Counter(fresh_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = fresh_total > 0 ? ours_total / fresh_total : 0.0;
}

// Networks dumped from real retimes (VEXEL_FLOW_NETWORKS): every solver against LEMON's, and our
// cost scaling on 4 threads against 1.
void DumpedNetwork(benchmark::State &state, const std::string &file, int solver)
{
    INSTANCE in;
    std::ifstream is(file);
    if (!flow_test::read_network_dump(is, in)) {
        state.SkipWithError("not a network dump");
        return;
    }
    switch (solver) {
    case 0:
        compare(state, in, [](NETWORK &n) { return ours_ns(n, 2); }, lemon_ns);
        break;
    case 1:
        for (const flow_test::ARC &a : in.arcs)
            if (a.cost < -127 || a.cost > 127) {
                state.SkipWithError("costs beyond 8 bits");
                return;
            }
    {
        // The pivots of a fresh solve, the figure `vexel retime` weighs fresh solves by.
        rtm_lemon::PivotStatistics stats;
        compare(state, in, [&](NETWORK &) { return ours_ns_graphless(in, 0, &stats); }, lemon_ns);
        state.counters["pivots"] = double(stats.num_pivots);
        break;
    }
    case 2:
        compare(state, in, [&](NETWORK &) { return ours_ics(in, 1); }, lemon_cs);
        break;
    case 3:
        compare(state, in, [](NETWORK &n) { return ours_cs(n, 1); }, lemon_cs);
        break;
    case 4:
        compare(state, in, [](NETWORK &n) { return ours_cs(n, 4); }, [](NETWORK &n) { return ours_cs(n, 1); },
                "one_thread_ms");
        break;
    }
}

void register_dumped_networks()
{
    const char *dir = std::getenv("VEXEL_FLOW_NETWORKS");
    if (dir == nullptr || !std::filesystem::is_directory(dir)) return;
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(".networkdmp") != std::string::npos) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    static const char *names[] = {"NetworkSimplex", "NetworkSimplexSmallCostGraphless", "IncrementalCostScaling",
                                  "CostScaling", "CostScaling4ThreadsAgainst1"};
    for (const std::string &f : files)
        for (int s = 0; s < 5; ++s)
            benchmark::RegisterBenchmark(
                (std::string("Dumped") + names[s] + "/" + std::filesystem::path(f).filename().string()).c_str(),
                DumpedNetwork, f, s)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
}

// 10^3 to 10^5 arcs: as many iterations as half a second of our solver takes (the machine may be
// busy; a single run says little). 10^6 arcs: one iteration.
void small_sizes(benchmark::internal::Benchmark *b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    for (int64_t arcs = 1000; arcs <= 100000; arcs *= 10) b->Arg(arcs);
}

void large_sizes(benchmark::internal::Benchmark *b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1000000);
}

#define FLOW_BENCHMARK(f)                   \
    BENCHMARK(f)->Apply(small_sizes);       \
    BENCHMARK(f)->Apply(large_sizes)

} // namespace

FLOW_BENCHMARK(NetworkSimplex_Retiming);
FLOW_BENCHMARK(NetworkSimplex_Random);
FLOW_BENCHMARK(NetworkSimplexSmallCostGraphless_Retiming);
FLOW_BENCHMARK(NetworkSimplexParallelRule_Retiming);
FLOW_BENCHMARK(CostScaling_Retiming);
FLOW_BENCHMARK(CostScaling_Random);
FLOW_BENCHMARK(IncrementalCostScaling_Retiming);
BENCHMARK(IncrementalCostScalingContinuing_Growing)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(100000)
    ->Arg(1000000);

int main(int argc, char **argv)
{
    register_dumped_networks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
