// `vexel retime` with and without --retiming-aware on benchmark designs under default delays. Each
// run reports, per design, as counters: the post-retime Fmax (fmax_mhz) and the worst setup slack
// before and after the retime (slack_before_ps, slack_after_ps); for the retiming-aware fit also the
// slack the prediction expects retiming to reach (predicted_slack_ps), how far the retime falls
// short of it (predicted_minus_reached_ps), and the time it adds to placement and routing: the two
// prediction calls, the timing of the first fit and the criticality-weighted second fit
// (seconds_prediction, seconds_timing, seconds_refit, and their sum seconds_added). The run's own time is the whole retime. VEXEL_BENCH_INI (space-separated
// KEY=VALUE) passes engine settings to every run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_options.h"

namespace {

std::filesystem::path benchmark_dir()
{
    if (const char *d = std::getenv("VEXEL_BENCHMARKS"))
        return d;
    return std::filesystem::path(VEXEL_SOURCE_DIR) / ".." / "shared" / "benchmarks";
}

void BM_Retime(benchmark::State &state, const std::string &design, bool retiming_aware)
{
    const std::filesystem::path blif = benchmark_dir() / (design + ".blif");
    if (!std::filesystem::exists(blif)) {
        state.SkipWithError(("no " + blif.string()).c_str());
        return;
    }
    const std::filesystem::path out_dir = std::filesystem::temp_directory_path() / ("bench_retiming_aware_" + design);
    std::vector<std::string> args{"vexel", "retime", blif.string(), "--json", "--quiet", "-o", out_dir.string()};
    if (retiming_aware)
        args.push_back("--retiming-aware");
    // Engine settings for every run, space-separated KEY=VALUE (e.g. condensing off).
    if (const char *ini = std::getenv("VEXEL_BENCH_INI")) {
        std::istringstream words(ini);
        for (std::string w; words >> w;) {
            args.push_back("-ini");
            args.push_back(w);
        }
    }
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    std::string error;
    const std::optional<VEXEL_OPTIONS> opts = vexel_parse_options(static_cast<int>(argv.size()), argv.data(), error);
    if (!opts) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::ostringstream out, err;
        if (vexel_cmd_retime(*opts, out, err) != 0) {
            state.SkipWithError(err.str().c_str());
            return;
        }
        state.PauseTiming();
        const nlohmann::json j = nlohmann::json::parse(out.str(), nullptr, false);
        if (!j.is_discarded() && !j["clocks"].empty()) {
            const nlohmann::json &c = j["clocks"][0];
            if (c["fmax_mhz"].is_number())
                state.counters["fmax_mhz"] = c["fmax_mhz"].get<double>();
            if (c["setup_slack_before_ps"].is_number())
                state.counters["slack_before_ps"] = c["setup_slack_before_ps"].get<double>();
            if (c["setup_slack_after_ps"].is_number())
                state.counters["slack_after_ps"] = c["setup_slack_after_ps"].get<double>();
        }
        if (retiming_aware && j.contains("retiming_aware") && !j["retiming_aware"]["clocks"].empty()) {
            const nlohmann::json &ra = j["retiming_aware"];
            const nlohmann::json &c = ra["clocks"][0];
            if (c["predicted_setup_slack_ps"].is_number()) {
                state.counters["predicted_slack_ps"] = c["predicted_setup_slack_ps"].get<double>();
                // How far the retime falls short of the prediction (negative: it does better).
                if (state.counters.count("slack_after_ps") != 0)
                    state.counters["predicted_minus_reached_ps"] =
                        c["predicted_setup_slack_ps"].get<double>() - state.counters["slack_after_ps"];
            }
            const double p = ra["seconds"]["prediction"].get<double>();
            const double t = ra["seconds"]["timing"].get<double>();
            const double f = ra["seconds"]["refit"].get<double>();
            state.counters["seconds_prediction"] = p;
            state.counters["seconds_timing"] = t;
            state.counters["seconds_refit"] = f;
            state.counters["seconds_added"] = p + t + f;
        }
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove_all(out_dir, ec);
}

// Every design of the benchmark folder, by name.
std::vector<std::string> designs()
{
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(benchmark_dir(), ec))
        if (e.path().extension() == ".blif")
            v.push_back(e.path().stem().string());
    std::sort(v.begin(), v.end());
    return v;
}

int register_benchmarks()
{
    for (const std::string &d : designs()) {
        benchmark::RegisterBenchmark((std::string("Retime/") + d).c_str(), BM_Retime, d, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("RetimeRetimingAware/") + d).c_str(), BM_Retime, d, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return 0;
}

const int s_registered = register_benchmarks();

} // namespace

BENCHMARK_MAIN();
