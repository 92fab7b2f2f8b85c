// The whole retime through the host's compile flow (import, fit, timing, engine, write-back,
// timing again) on benchmark designs of growing size, up to the largest (s38417), under unit and
// default delays. Besides the time of the whole compile, each run reports the share of each
// phase: the host's fit, timing before and after, and inside the engine its flow-state
// initialisation, the retime core's iterations and the post-retime, and within those the solves,
// the resolutions, the slot conversions, the engine's timing analyses and the write-back, as
// counters "share_<phase>" (fractions of the whole compile's time, from the profiler's steps;
// the inner phases are parts of the outer ones).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/retime_phases.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/compile_flow.h"
#include "tools/vexel/vexel_cmd_retime.h"

namespace {

std::filesystem::path benchmark_dir()
{
    if (const char *d = std::getenv("VEXEL_BENCHMARKS"))
        return d;
    return std::filesystem::path(VEXEL_SOURCE_DIR) / ".." / "shared" / "benchmarks";
}

COMPILE_ENGINE_RESULT run_engine(CMP_FACADE &, RTM_ENV &env) { return vexel_run_engine_retime(env); }

void BM_Retime(benchmark::State &state, const std::string &design, bool unit)
{
    const std::filesystem::path blif = benchmark_dir() / (design + ".blif");
    const std::filesystem::path sdc = benchmark_dir() / (design + ".sdc");
    if (!std::filesystem::exists(blif)) {
        state.SkipWithError(("no " + blif.string()).c_str());
        return;
    }
    const std::map<std::string, double> start = bench::profile_seconds();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BLIF_READ_RESULT r = blif_read_file(blif.string());
        if (!r.netlist) {
            state.SkipWithError("import failed");
            return;
        }
        // The run's reports and saved timing netlist go to the bench's own output directory.
        CMP_FACADE facade;
        bench::prepare_retime(facade, *r.netlist, std::filesystem::temp_directory_path() / "vexel_bench_retime");
        COMPILE_OPTIONS co;
        co.fit.unit_delays = unit;
        co.sdc = std::filesystem::exists(sdc) ? sdc.string() : std::string();
        COMPILE_RESULT result;
        std::string error;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = compile_retime(facade, co, run_engine, result, error);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["registers_before"] = result.registers_before;
        int written = 0;
        for (const COMPILE_CLOCK_TIMING &c : result.after)
            written += c.registers_written.value_or(0);
        state.counters["registers_after"] = written;
    }
    const std::map<std::string, double> end = bench::profile_seconds();
    for (const auto &[name, key] : bench::k_retime_phases)
        state.counters[std::string("share_") + name] = total > 0 ? bench::phase_seconds(start, end, key) / total : 0.0;
}

// Growing sizes, to the largest design.
const char *const k_designs[] = {"s27", "s1196", "s5378", "tseng", "diffeq", "s38417"};

int register_benchmarks()
{
    for (const char *d : k_designs) {
        benchmark::RegisterBenchmark((std::string("BM_RetimeUnitDelays/") + d).c_str(), BM_Retime, std::string(d),
                                     true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("BM_RetimeDefaultDelays/") + d).c_str(), BM_Retime, std::string(d),
                                     false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return 0;
}

const int s_registered = register_benchmarks();

} // namespace

BENCHMARK_MAIN();
