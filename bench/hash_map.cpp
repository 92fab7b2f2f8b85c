// The engine's hash map (ZTL_HASH_LITE) against std::unordered_map: insert, find (hits and
// misses), erase and iterate over n integer keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "h/ztl_hash_lite_sys.h"

namespace {

// A fixed seed gives the same keys in the same order on every run and for both map types. Draws
// may repeat: a million values out of 2^32 hold roughly 116 repeated pairs, so a map filled from
// them can end up slightly smaller than n.
std::vector<uint32_t> keys(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> out(n);
    for (auto &k : out)
        k = rng();
    return out;
}

// Stores each key as its own value; a repeated key just overwrites its entry with the same value.
template <class MAP>
void insert_all(MAP &m, const std::vector<uint32_t> &ks)
{
    for (uint32_t k : ks)
        m[k] = k;
}

template <class MAP>
void bm_insert(benchmark::State &state)
{
    const auto ks = keys(state.range(0), 1);
    for (auto _ : state) {
        // Starts empty with no reserve, so growth and rehashing are measured, as is the
        // destruction at the end of the iteration.
        MAP m;
        insert_all(m, ks);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * ks.size());
}

template <class MAP>
void bm_find(benchmark::State &state)
{
    const auto ks = keys(state.range(0), 1);
    // A different seed makes these keys almost all absent. A few may still match by chance, so
    // found is not an exact count of n.
    const auto misses = keys(state.range(0), 2);
    MAP m;
    insert_all(m, ks);
    for (auto _ : state) {
        uint64_t found = 0;
        for (size_t i = 0; i < ks.size(); ++i) {
            found += m.find(ks[i]) != m.end();
            found += m.find(misses[i]) != m.end();
        }
        benchmark::DoNotOptimize(found);
    }
    // Each index does two lookups, one hit and one probable miss: n = 1000 counts 2000 items per
    // iteration.
    state.SetItemsProcessed(state.iterations() * ks.size() * 2);
}

template <class MAP>
void bm_erase(benchmark::State &state)
{
    const auto ks = keys(state.range(0), 1);
    for (auto _ : state) {
        // Erasing empties the map, so it has to be refilled for each iteration; the pause keeps
        // that refill out of the time.
        state.PauseTiming();
        MAP m;
        insert_all(m, ks);
        state.ResumeTiming();
        // Keys go in the order they were inserted, and a repeated key finds nothing to remove the
        // second time.
        for (uint32_t k : ks)
            m.erase(k);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * ks.size());
}

template <class MAP>
void bm_iterate(benchmark::State &state)
{
    const auto ks = keys(state.range(0), 1);
    MAP m;
    insert_all(m, ks);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (auto &kv : m)
            sum += kv.second;
        benchmark::DoNotOptimize(sum);
    }
    // Counts the entries actually visited, which is m.size() rather than n because repeated keys
    // collapse into one entry.
    state.SetItemsProcessed(state.iterations() * m.size());
}

using ZTL = ZTL_HASH_LITE<uint32_t, uint32_t>;
using STD = std::unordered_map<uint32_t, uint32_t>;

} // namespace

BENCHMARK_TEMPLATE(bm_insert, ZTL)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(bm_insert, STD)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(bm_find, ZTL)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(bm_find, STD)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(bm_erase, ZTL)->Arg(100000);
BENCHMARK_TEMPLATE(bm_erase, STD)->Arg(100000);
BENCHMARK_TEMPLATE(bm_iterate, ZTL)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(bm_iterate, STD)->Arg(1000)->Arg(100000)->Arg(1000000);

BENCHMARK_MAIN();
