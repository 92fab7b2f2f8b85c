// The engine's minimum-cost-flow solvers (rtm/lemon) against LEMON's on networks of growing size,
// 10^3 to 10^6 arcs, shaped like the min-cost-flow retimer's (the flow dual of a retiming problem)
// and random. Each benchmark times our solver (the reported time) and LEMON's on the same network
// in every iteration and reports both, with ratio = ours / LEMON's; it fails when the optimal
// costs differ.
//
//   build/bin/bench_flow_solvers                      all sizes
//   build/bin/bench_flow_solvers --benchmark_filter=NetworkSimplex
#include "tests/engine/lemon/lemon_cxx20.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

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
             const std::function<int64_t(NETWORK &)> &theirs)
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
    state.counters["lemon_ms"] = benchmark::Counter(theirs_total * 1e3, benchmark::Counter::kAvgIterations);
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
int64_t ours_ns_graphless(const INSTANCE &in, int rule)
{
    rtm_lemon::NetworkSimplex<G, int8_t> ns(true, false);
    for (int u = 0; u < in.n; ++u) ns.addNode();
    for (const flow_test::ARC &a : in.arcs) ns.addArc(a.s, a.t, a.cost, a.cap);
    ns.reset(rule == 5);
    if (!ns.init() || ns.run(rule, "bench") != 1) return -1;
    return ns.totalCost();
}

int64_t ours_cs(NETWORK &net)
{
    uint64_t tc = 0;
    rtm_lemon::CostScaling<G> cs(net.g, 0, &tc);
    cs.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    if (cs.run("bench", 2, 16) != 1) return -1;
    return cs.totalCost();
}

int64_t ours_ics(const INSTANCE &in)
{
    uint64_t tc = 0;
    rtm_lemon::IncrementalCostScaling cs(in.n, int(in.arcs.size()), 0, &tc);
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
    compare(state, in, ours_cs, lemon_cs);
}

void CostScaling_Random(benchmark::State &state)
{
    INSTANCE in = random_of_size(state.range(0));
    compare(state, in, ours_cs, lemon_cs);
}

void IncrementalCostScaling_Retiming(benchmark::State &state)
{
    INSTANCE in = retiming_of_size(state.range(0));
    compare(state, in, [&](NETWORK &) { return ours_ics(in); }, lemon_cs);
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

BENCHMARK_MAIN();
