// `vexel fit` with and without --retiming-aware on benchmark designs under default delays. Each
// run reports, per design, the worst setup slack of the fit as counters (fit_slack_ps, and for the
// retiming-aware fit the slack the prediction expects retiming to reach, predicted_slack_ps, with
// the predicted Fmax), and the time the prediction adds: the two prediction calls, the timing of
// both fits and the criticality-weighted second fit (seconds_prediction, seconds_timing,
// seconds_refit). The post-retime Fmax of both fits comes from retiming the fitted designs, once
// the compile flow takes a retiming-aware fit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexel/vexel_cmd_fit.h"
#include "tools/vexel/vexel_options.h"

namespace {

std::filesystem::path benchmark_dir()
{
    if (const char *d = std::getenv("VEXEL_BENCHMARKS"))
        return d;
    return std::filesystem::path(VEXEL_SOURCE_DIR) / ".." / "shared" / "benchmarks";
}

void BM_Fit(benchmark::State &state, const std::string &design, bool retiming_aware)
{
    const std::filesystem::path blif = benchmark_dir() / (design + ".blif");
    if (!std::filesystem::exists(blif)) {
        state.SkipWithError(("no " + blif.string()).c_str());
        return;
    }
    std::vector<std::string> args{"vexel", "fit", blif.string(), "--json", "--quiet"};
    if (retiming_aware)
        args.push_back("--retiming-aware");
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
        if (vexel_cmd_fit(*opts, out, err) != 0) {
            state.SkipWithError(err.str().c_str());
            return;
        }
        state.PauseTiming();
        const nlohmann::json j = nlohmann::json::parse(out.str(), nullptr, false);
        if (retiming_aware && j.contains("retiming_aware") && !j["retiming_aware"]["clocks"].empty()) {
            const nlohmann::json &ra = j["retiming_aware"];
            const nlohmann::json &c = ra["clocks"][0];
            if (c["setup_slack_ps"].is_number())
                state.counters["fit_slack_ps"] = c["setup_slack_ps"].get<double>();
            if (c["predicted_setup_slack_ps"].is_number()) {
                const double p = c["predicted_setup_slack_ps"].get<double>();
                state.counters["predicted_slack_ps"] = p;
                const double period = c["period_ps"].get<double>() - p;
                state.counters["predicted_fmax_mhz"] = period > 0 ? 1e6 / period : 0.0;
            }
            state.counters["seconds_prediction"] = ra["seconds"]["prediction"].get<double>();
            state.counters["seconds_timing"] = ra["seconds"]["timing"].get<double>();
            state.counters["seconds_refit"] = ra["seconds"]["refit"].get<double>();
        }
        state.counters["seconds_place"] = j["seconds"]["place"].get<double>();
        state.counters["seconds_route"] = j["seconds"]["route"].get<double>();
        state.ResumeTiming();
    }
}

const char *const k_designs[] = {"s27", "s1196", "s5378", "tseng", "diffeq", "s38417"};

int register_benchmarks()
{
    for (const char *d : k_designs) {
        benchmark::RegisterBenchmark((std::string("Fit/") + d).c_str(), BM_Fit, std::string(d), false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("FitRetimingAware/") + d).c_str(), BM_Fit, std::string(d), true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return 0;
}

const int s_registered = register_benchmarks();

} // namespace

BENCHMARK_MAIN();
