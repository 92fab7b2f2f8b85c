// Place and route on the synthetic devices: the device build, the placer and the router on the
// largest benchmark design (s38417) and on a mid-size one (diffeq), per family. Reads
// ../shared/benchmarks beside the source tree, or $VEXEL_BENCHMARKS.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/device/dev_device.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/place/place_atoms.h"

namespace {

// A set VEXEL_BENCHMARKS is returned without checking that the directory exists; a wrong path only
// shows when load() cannot read the design.
std::filesystem::path benchmarks_dir()
{
    if (const char *env = std::getenv("VEXEL_BENCHMARKS"))
        return env;
    return std::filesystem::path(VEXEL_SOURCE_DIR) / ".." / "shared" / "benchmarks";
}

// Keeps the atom netlist together with the fitter's view built from it, so both live equally long.
// The unique_ptr makes the struct movable but not copyable.
struct LOADED {
    std::unique_ptr<CDB_ATOM_NETLIST> atoms;
    FIT_ATOM_VIEW view;
    bool ok = false;
};

// Reads the BLIF file and converts its atoms into the fitter's view. ok stays false if the read
// fails, and otherwise takes the result of the conversion, so callers must test it before using
// the view.
LOADED load(const std::string &design)
{
    LOADED l;
    BLIF_READ_RESULT r = blif_read_file((benchmarks_dir() / (design + ".blif")).string());
    if (!r.ok())
        return l;
    l.atoms = std::move(r.netlist);
    std::string error;
    l.ok = fit_build_from_atoms(*l.atoms, l.view, error);
    return l;
}

void BM_device(benchmark::State &state, const char *design, int family)
{
    LOADED l = load(design);
    if (!l.ok) {
        state.SkipWithError("benchmark design not found");
        return;
    }
    // The shape is derived from what the design needs once, outside the loop, leaving only the
    // device construction in the measured time.
    DEV_DEVICE_SHAPE spec = dev_shape_for_design(family, fit_design_needs(l.view.netlist), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(DMGR_UTILITY::create_current_device(spec));
    // Grid positions of the chosen shape, width times height: 20 by 10 would report 200.
    state.counters["blocks"] = spec.width * spec.height;
}

// The design and a device for it; null (the state skipped) without the design.
DEV_DEVICE *prepare(benchmark::State &state, LOADED &l, const char *design, int family)
{
    // Fills the caller's LOADED instead of a local one, because the caller goes on using the
    // view's netlist with the returned device.
    l = load(design);
    if (!l.ok) {
        state.SkipWithError("benchmark design not found");
        return nullptr;
    }
    return DMGR_UTILITY::create_current_device(dev_shape_for_design(family, fit_design_needs(l.view.netlist), false));
}

void BM_place(benchmark::State &state, const char *design, int family)
{
    LOADED l;
    // Loading and device construction happen before the loop, so the placer alone is timed.
    DEV_DEVICE *dev = prepare(state, l, design, family);
    if (!dev)
        return;
    // Declared outside the loop so the counters below can read it; they describe the placement
    // left by the last iteration.
    FIT_PLACEMENT pl;
    std::string error;
    for (auto _ : state)
        if (!fit_place(l.view.netlist, *dev, FIT_PLACE_OPTIONS{}, pl, error))
            state.SkipWithError(error.c_str());
    state.counters["cells"] = static_cast<double>(l.view.netlist.cells().size());
    state.counters["wire_length"] = static_cast<double>(pl.hpwl);
}

void BM_route(benchmark::State &state, const char *design, int family)
{
    LOADED l;
    DEV_DEVICE *dev = prepare(state, l, design, family);
    if (!dev)
        return;
    FIT_PLACEMENT pl;
    FIT_ROUTING rt;
    std::string error;
    // Routing needs a placement, so one is made untimed and every iteration routes that same
    // placement. If it fails, the benchmark ends before the loop.
    if (!fit_place(l.view.netlist, *dev, FIT_PLACE_OPTIONS{}, pl, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (!fit_route(l.view.netlist, pl, *dev, FIT_ROUTE_OPTIONS{}, rt, error))
            state.SkipWithError(error.c_str());
    state.counters["nets"] = static_cast<double>(l.view.netlist.nets().size());
    // The router's own iteration count from the last run, unrelated to how many times the
    // benchmark loop ran.
    state.counters["iterations"] = rt.iterations;
    state.counters["elements"] = static_cast<double>(rt.elements_used);
}

} // namespace

// The second argument becomes the name suffix, as in BM_device/s38417_fm, and the rest are passed
// to the function as design and family.
BENCHMARK_CAPTURE(BM_device, s38417_fm, "s38417", DEV_FAMILY_FM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_place, s38417_fm, "s38417", DEV_FAMILY_FM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_route, s38417_fm, "s38417", DEV_FAMILY_FM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_place, s38417_nd, "s38417", DEV_FAMILY_ND)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_route, s38417_nd, "s38417", DEV_FAMILY_ND)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_place, diffeq_fm, "diffeq", DEV_FAMILY_FM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_route, diffeq_fm, "diffeq", DEV_FAMILY_FM)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
