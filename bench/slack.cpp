// Slack comparison: ordering of single slacks (equal and mixed periods) and of whole slack vectors
// over their enabled transfers, with element-wise minimum for reference.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/rtm_slack.h"

namespace {

// The list depends only on the arguments, so a seed repeats the same data on each run. Slack
// values fall in -2000 to 1999; mixed periods fall in 1000 to 9999, otherwise each period is 2500.
std::vector<RTM_SLACK> slacks(size_t n, bool mixed_periods, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<RTM_SLACK> out;
    for (size_t i = 0; i < n; ++i) {
        const int32_t period = mixed_periods ? 1000 + static_cast<int32_t>(rng() % 9000) : 2500;
        out.emplace_back(static_cast<int32_t>(rng() % 4000) - 2000, period);
    }
    return out;
}

void bm_slack_less(benchmark::State &state)
{
    const auto a = slacks(4096, state.range(0) != 0, 1), b = slacks(4096, state.range(0) != 0, 2);
    for (auto _ : state) {
        int count = 0;
        for (size_t i = 0; i < a.size(); ++i)
            count += a[i] < b[i];
        // Consuming the sum keeps the compiler from dropping the comparisons as dead code.
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * a.size());
}

RTM_SLACK_VEC vec(uint32_t n, uint32_t seed)
{
    const auto s = slacks(n, true, seed);
    RTM_SLACK_VEC v(n, RTM_SLACK(0, 1));
    for (uint32_t i = 0; i < n; ++i) {
        v[i] = s[i];
        // Indexes divisible by 5 are disabled: for n = 16 these are 0, 5, 10 and 15, leaving 12
        // enabled.
        v.set_ct_enabled(i, i % 5 != 0);
    }
    return v;
}

void bm_slack_vec_compare(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    // b is derived from a through max, not drawn independently, so the two operands are related.
    RTM_SLACK_VEC a = vec(n, 1), b = RTM_SLACK_VEC::max(a, vec(n, 2));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a <= b);
        benchmark::DoNotOptimize(a < b);
    }
    // Each iteration makes two comparisons, so n = 1024 counts 2048 items, disabled transfers
    // included.
    state.SetItemsProcessed(state.iterations() * n * 2);
}

void bm_slack_vec_min(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const RTM_SLACK_VEC a = vec(n, 1), b = vec(n, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(RTM_SLACK_VEC::min(a, b));
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(bm_slack_less)->Arg(0)->Arg(1);
BENCHMARK(bm_slack_vec_compare)->Arg(16)->Arg(1024);
BENCHMARK(bm_slack_vec_min)->Arg(16)->Arg(1024);

BENCHMARK_MAIN();
