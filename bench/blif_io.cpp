// BLIF import and export speed on the largest benchmark design (s38417, from
// ../shared/benchmarks or $VEXEL_BENCHMARKS), or on the bundled sample when it is absent.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_netlist_stats.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/blif/blif_writer.h"

namespace {

// Resolves the BLIF file in two steps. A non-empty VEXEL_BENCHMARKS names the directory, and
// otherwise it is shared/benchmarks beside the source tree. If s38417.blif is not in that
// directory, the bundled sample is used, so times from two machines compare only when both found
// the same file.
std::string design_path()
{
    std::filesystem::path dir;
    if (const char *env = std::getenv("VEXEL_BENCHMARKS"); env && *env)
        dir = env;
    else
        dir = std::filesystem::path(VEXEL_SOURCE_DIR).parent_path() / "shared" / "benchmarks";
    if (std::filesystem::exists(dir / "s38417.blif"))
        return (dir / "s38417.blif").string();
    return std::string(VEXEL_SOURCE_DIR) + "/designs/sample.blif";
}

void BM_BlifImport(benchmark::State &state)
{
    // Resolved before the loop so that the file-existence check stays out of the measured time.
    std::string path = design_path();
    for (auto _ : state) {
        // The result lives for one iteration, so the time covers reading the file, building the
        // netlist and freeing it again.
        BLIF_READ_RESULT r = blif_read_file(path);
        if (!r.ok())
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.netlist.get());
    }
}
BENCHMARK(BM_BlifImport)->Unit(benchmark::kMillisecond);

void BM_BlifExport(benchmark::State &state)
{
    // Imported once ahead of the loop; only the export is timed.
    BLIF_READ_RESULT r = blif_read_file(design_path());
    if (!r.ok()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    for (auto _ : state) {
        // A fresh string each time keeps one iteration from reusing the capacity or the text of
        // the one before.
        std::string text;
        benchmark::DoNotOptimize(blif_write_string(*r.netlist, text));
    }
}
BENCHMARK(BM_BlifExport)->Unit(benchmark::kMillisecond);

void BM_NetlistStats(benchmark::State &state)
{
    BLIF_READ_RESULT r = blif_read_file(design_path());
    if (!r.ok()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(cdb_compute_netlist_stats(*r.netlist).depth);
}
BENCHMARK(BM_NetlistStats)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
