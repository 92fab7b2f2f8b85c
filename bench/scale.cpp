// Scaling of the host flow on large synthetic designs (bench/synth_design.h): per kind and size,
// the time and peak memory of import, fit (device, place, route) and timing analysis, each size run
// in a process of its own, then per phase the exponent k of time ~ nets^k fitted over the sizes.
//
//   bench_scale [--kinds K,K..] [--sizes N,N..] [--family fm|nd] [--threads T] [--dir DIR] [--abc] [--retime]
//       the sweep (defaults: every kind, 1000,3000,10000,30000,100000 nets, fm, the machine's
//       threads, a temporary folder); --abc also times ABC's read_blif on each file
//   bench_scale gen KIND NETS FILE.blif     writes a design and FILE.sdc beside it
//   bench_scale run FILE.blif [--family fm|nd] [--threads T]
//       one design in this process: prints "key=value" figures on one line
//   bench_scale retime FILE.blif [--family fm|nd] [--threads T] [--steps] [--write-blif F]
//       the whole retime of one design (compile_retime: fit, timing, engine, timing again) in this
//       process: "key=value" figures on one line, with the seconds of each phase (<phase>_s) and
//       the worst setup slack before and after, and the flow retimer's solver seconds
//       (engine_flow_solver_s: its network-simplex and cost-scaling runs, summed over units that
//       ran at once; the rest of RTM/run_flow_retimer builds and prices its networks); with
//       --steps every profiler step of the run over 0.05 s on standard error, longest first, its
//       wall seconds, the process's processor seconds over it and their ratio (the step's average
//       of busy threads, where one thread runs the step at a time); with --write-blif the retimed
//       netlist into F
//   bench_scale corpus [--kinds K,..] [--sizes LUTS,..] [--threads T] [--dir DIR] [--prove]
//       the scale corpus under unit delays beside ABC's optimum period; with --prove each retimed
//       design is also checked against the design read by ABC's sequential equivalence check
//   --retime (sweep): each size also retimed in a process of its own (columns retime_s, engine_s
//       and rt_mb, with their exponents)
//   bench_scale place FILE.blif [--family fm|nd] [--threads T]
//       import, the device sized for the design and the placement only (a fraction of the memory
//       of "run"): prints the placement's wall and processor seconds and wire length
//   bench_scale import FILE.blif [--abc]
//       the import alone: wall and processor seconds and peak memory of blif_read_file, and with
//       --abc those of ABC's read_blif on the same file (less an empty ABC run)
//
// Peak memory is the process's resident high-water mark during the phase (reset before each
// phase), so it includes what earlier phases keep; "run" also prints the routing graph's own bytes
// (graph_mb). Times are wall seconds per phase, with the
// processor seconds (all threads) of the fit and of the whole run beside them: on a loaded machine
// compare those.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/retime_phases.h"
#include "bench/synth_design.h"
#include "flow_retimers/rtm_flow_solve_profile.h"
#include "tests/host/design/cdb/abc_prove.h"
#include "host/support/gen/gen_heap_pages.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/compile_flow.h"
#include "host/flow/place/place_atoms.h"
#include "host/flow/compile/fit_flow.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/support/put/put_processor_manager.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "tools/vexel/vexel_cmd_retime.h"

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor seconds (user and system, all threads) this process has used.
double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void reset_peak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// Resident high-water mark of this process in MB.
double peak_mb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Prints the figures as "key=value" on one line (format: one key and its value) and ends the
// process: the operating system takes the memory back faster than the destructors would.
[[noreturn]] void print_figures_and_exit(const std::map<std::string, double> &fig, const char *format)
{
    for (const auto &[k, v] : fig)
        std::printf(format, k.c_str(), v);
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(0);
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string t;
    while (std::getline(ss, t, sep))
        if (!t.empty())
            out.push_back(t);
    return out;
}

int gen(const std::string &kind, long long n, const std::string &file)
{
    std::ofstream blif(file);
    std::ofstream sdc(std::filesystem::path(file).replace_extension(".sdc"));
    long long nets = synth::write_design(blif, sdc, kind, n);
    std::printf("%s: %lld nets\n", file.c_str(), nets);
    return blif && sdc ? 0 : 1;
}

int run(const std::string &file, const std::string &family, int threads)
{
    // The budget is read when the host loads; a claim lowers it for this run.
    PUT_SCOPED_PARALLEL_CLAIM claim(threads <= 0, threads);
    std::map<std::string, double> fig;
    reset_peak();
    double t = now();
    BLIF_READ_RESULT r = blif_read_file(file);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    fig["import_s"] = now() - t;
    fig["import_cpu_s"] = cpu_seconds();
    fig["import_mb"] = peak_mb();

    reset_peak();
    t = now();
    CMP_FACADE facade;
    facade.set_atom_netlist(r.netlist.get(), r.netlist->get_design_name());
    FIT_FLOW_OPTIONS fo;
    fo.family = family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    FIT_RESULT fit;
    std::string error;
    if (!fit_design(facade, fo, fit, error)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    fig["fit_s"] = now() - t;
    fig["fit_cpu_s"] = cpu_seconds() - fig["import_cpu_s"];
    fig["fit_mb"] = peak_mb();
    fig["device_s"] = fit.device_seconds;
    fig["place_s"] = fit.place_seconds;
    fig["route_s"] = fit.route_seconds;
    fig["route_iterations"] = fit.routing.iterations;
    fig["reroutes"] = fit.reroutes;
    fig["hpwl"] = static_cast<double>(fit.placement.hpwl);
    if (const DEV_DEVICE *device = DMGR_UTILITY::get_current_device()) {
        fig["graph_mb"] = static_cast<double>(device->get_die_info()->get_route_info()->get_memory_bytes()) / 1048576.0;
        fig["width"] = device->get_shape().width;
        fig["height"] = device->get_shape().height;
        fig["channel_percent"] = device->get_shape().channel_percent;
    }
    fig["nets"] = static_cast<double>(fit.view.netlist.nets().size());
    fig["luts"] = fit.view.netlist.num_cells(FIT_LUT);
    fit = FIT_RESULT(); // as `vexel sta` does: the analysis needs none of the fit's own records

    reset_peak();
    t = now();
    PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(&facade, false);
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    if (!dat.start(PTI_INVOKE_BUILD, false, slow, false) || !dat.start(PTI_INVOKE_LOAD_CORNER, false, fast, false)) {
        std::fprintf(stderr, "timing netlist: %s\n", dat.get_error().c_str());
        return 1;
    }
    fig["annotate_s"] = now() - t;
    fig["annotate_cpu_s"] = cpu_seconds() - fig["import_cpu_s"] - fig["fit_cpu_s"];
    sta_initialize_after_tdb_build();
    sta_set_corners_for_analysis({slow, fast}, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    tdc_get_constraints().clear();
    std::string sdc = std::filesystem::path(file).replace_extension(".sdc").string();
    if (std::filesystem::exists(sdc) && !sta_read_sdc_file(sdc, error, nullptr)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!sta_sx2_compute_slack_for_tdc(true, true)) {
        std::fprintf(stderr, "timing analysis failed: %s\n", sta_get_last_error().c_str());
        return 1;
    }
    fig["sta_s"] = now() - t;
    fig["cpu_s"] = cpu_seconds();
    fig["sta_cpu_s"] = fig["cpu_s"] - fig["import_cpu_s"] - fig["fit_cpu_s"] - fig["annotate_cpu_s"];
    fig["sta_mb"] = peak_mb();
    print_figures_and_exit(fig, "%s=%.6g ");
}

// What the whole retime of one design runs with (bench_scale retime).
struct RETIME_SETUP
{
    std::string family = "fm";
    std::string delays = "default"; // or "unit"
    std::string settings;           // a project settings file (Tcl); empty: none
    int threads = 0;
    bool steps = false;
    std::string write_blif; // the retimed netlist; empty: not written
};

int retime(const std::string &file, const RETIME_SETUP &setup)
{
    PUT_SCOPED_PARALLEL_CLAIM claim(setup.threads <= 0, setup.threads);
    std::map<std::string, double> fig;
    reset_peak();
    const double import_t = now(), import_cpu = cpu_seconds();
    BLIF_READ_RESULT r = blif_read_file(file);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    fig["import_s"] = now() - import_t;
    fig["import_cpu_s"] = cpu_seconds() - import_cpu;
    fig["import_mb"] = peak_mb();
    int luts = 0;
    for (const CDB_ATOM_NODE *a : r.netlist->nodes(CDB_TRAVERSE_HIER))
        luts += a->is_lcell_comb() ? 1 : 0;
    fig["luts"] = luts;
    // The run's reports and saved timing netlist go to a folder of this process's own.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("vexel_scale_retime_" + std::to_string(getpid()));
    CMP_FACADE facade;
    bench::prepare_retime(facade, *r.netlist, out);
    COMPILE_OPTIONS co;
    co.fit.family = setup.family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    co.fit.unit_delays = setup.delays == "unit";
    const std::string sdc = std::filesystem::path(file).replace_extension(".sdc").string();
    co.sdc = std::filesystem::exists(sdc) ? sdc : std::string();
    co.write_blif = setup.write_blif;
    std::string error;
    if (!setup.settings.empty() && !facade.load_settings_file(setup.settings, error)) {
        std::fprintf(stderr, "%s: %s\n", setup.settings.c_str(), error.c_str());
        return 1;
    }
    // Processor seconds and peak memory of the flow's stages, read where each stage starts (its
    // progress line): fit, timing before, engine, timing after.
    static const std::pair<const char *, const char *> stage_starts[] = {
        {"fitting", "fit"}, {"building the timing netlist", "timing_before"}, {"retiming", "engine"},
        {"analysing the retimed design", "timing_after"}};
    std::string stage;
    double stage_cpu = 0;
    auto close_stage = [&] {
        if (stage.empty())
            return;
        fig[stage + "_cpu_s"] += cpu_seconds() - stage_cpu;
        fig[stage + "_mb"] = std::max(fig[stage + "_mb"], peak_mb());
    };
    co.progress = [&](const std::string &line) {
        // The engine's iterations, from its progress lines ("retiming iteration N: ...").
        if (line.rfind("retiming iteration ", 0) == 0)
            fig["engine_loop_iterations"] = std::max(fig["engine_loop_iterations"], std::atof(line.c_str() + 19));
        for (const auto &[start, name] : stage_starts)
            if (line.rfind(start, 0) == 0 && line.rfind("retiming:", 0) != 0 &&
                line.rfind("retiming iteration", 0) != 0 && stage != name) {
                close_stage();
                stage = name;
                stage_cpu = cpu_seconds();
            }
    };
    COMPILE_RESULT result;
    rtm_flow_solve_profile_clear();
    const std::map<std::string, double> start = bench::profile_seconds();
    const std::map<std::string, double> start_processor = bench::profile_processor_seconds();
    const double cpu0 = cpu_seconds();
    const double t = now();
    const bool ok = compile_retime(
        facade, co, [](CMP_FACADE &, RTM_ENV &env) { return vexel_run_engine_retime(env); }, result, error);
    close_stage();
    fig["retime_s"] = now() - t;
    fig["retime_cpu_s"] = cpu_seconds() - cpu0;
    fig["retime_mb"] = peak_mb();
    std::filesystem::remove_all(out);
    if (!ok || result.engine.status != COMPILE_ENGINE_STATUS::RETIMED) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), ok ? "the engine's retime failed" : error.c_str());
        return 1;
    }
    const std::map<std::string, double> end = bench::profile_seconds();
    for (const auto &[name, key] : bench::k_retime_phases)
        fig[std::string(name) + "_s"] = bench::phase_seconds(start, end, key);
    auto worst_setup = [](const std::vector<COMPILE_CLOCK_TIMING> &clocks) {
        double worst = 0;
        for (const COMPILE_CLOCK_TIMING &c : clocks)
            if (c.setup_slack_ps)
                worst = std::min(worst, static_cast<double>(*c.setup_slack_ps));
        return worst;
    };
    const RTM_FLOW_SOLVE_PROFILE solves = rtm_flow_solve_profile();
    fig["engine_flow_solver_s"] = solves.network_simplex_fresh.seconds + solves.network_simplex_continued.seconds +
                                  solves.network_simplex_over_budget.seconds + solves.cost_scaling_fresh.seconds +
                                  solves.cost_scaling_continued.seconds;
    fig["setup_before_ps"] = worst_setup(result.before);
    fig["setup_after_ps"] = worst_setup(result.after);
    fig["registers_before"] = result.registers_before;
    fig["registers_after"] = result.registers_after;
    if (const DEV_DEVICE *device = DMGR_UTILITY::get_current_device())
        fig["clock_regions"] = device->get_shape().num_sectors();
    if (setup.steps) {
        std::vector<std::pair<double, std::string>> by_time;
        for (const auto &[key, seconds] : end)
            by_time.emplace_back(seconds - (start.count(key) ? start.at(key) : 0.0), key);
        std::sort(by_time.rbegin(), by_time.rend());
        const std::map<std::string, double> end_processor = bench::profile_processor_seconds();
        for (const auto &[seconds, key] : by_time)
            if (seconds >= 0.05) {
                const double processor = bench::phase_seconds(start_processor, end_processor, key.c_str());
                std::fprintf(stderr, "%8.2f s %8.2f processor s %5.2f threads  %s\n", seconds, processor,
                             processor / seconds, key.c_str());
            }
    }
    print_figures_and_exit(fig, "%s=%.6g ");
}

int place_only(const std::string &file, const std::string &family, int threads)
{
    PUT_SCOPED_PARALLEL_CLAIM claim(threads <= 0, threads);
    std::map<std::string, double> fig;
    double t = now();
    BLIF_READ_RESULT r = blif_read_file(file);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    FIT_ATOM_VIEW view;
    std::string error;
    if (!fit_build_from_atoms(*r.netlist, view, error)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    fig["import_s"] = now() - t;
    t = now();
    const int fam = family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    DEV_DEVICE *device = DMGR_UTILITY::create_current_device(dev_shape_for_design(fam, fit_design_needs(view.netlist), false));
    fig["device_s"] = now() - t;
    FIT_PLACEMENT placement;
    const double cpu0 = cpu_seconds();
    t = now();
    if (!fit_place(view.netlist, *device, FIT_PLACE_OPTIONS{}, placement, error)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    fig["place_s"] = now() - t;
    fig["place_cpu_s"] = cpu_seconds() - cpu0;
    std::string fault = fit_check_placement(view.netlist, *device, placement);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: placement is not legal: %s\n", file.c_str(), fault.c_str());
        return 1;
    }
    fig["hpwl"] = static_cast<double>(placement.hpwl);
    fig["labs_used"] = placement.labs_used;
    fig["nets"] = static_cast<double>(view.netlist.nets().size());
    fig["luts"] = view.netlist.num_cells(FIT_LUT);
    fig["peak_mb"] = peak_mb();
    print_figures_and_exit(fig, "%s=%.10g ");
}

// Runs a command and returns its standard output; with failed_too, also what a command that
// failed (or ran out of time) printed, else nothing for it.
std::string capture(const std::string &cmd, bool failed_too = false)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, got);
    return pclose(p) == 0 || failed_too ? out : std::string();
}

std::map<std::string, double> parse_figures(const std::string &line)
{
    std::map<std::string, double> fig;
    for (const auto &kv : split(line, ' ')) {
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            fig[kv.substr(0, eq)] = std::atof(kv.c_str() + eq + 1);
    }
    return fig;
}

// Least-squares slope of log y against log x (points with y below floor left out).
double exponent(const std::vector<std::pair<double, double>> &pts, double floor)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (auto [x, y] : pts) {
        if (y < floor || x <= 0)
            continue;
        double lx = std::log(x), ly = std::log(y);
        sx += lx;
        sy += ly;
        sxx += lx * lx;
        sxy += lx * ly;
        ++n;
    }
    if (n < 2 || n * sxx - sx * sx == 0)
        return NAN;
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Seconds ABC takes to read the file (its whole run less an empty run).
double abc_read_seconds(const std::string &file)
{
    auto timed = [](const std::string &cmd) {
        double t = now();
        int rc = std::system(cmd.c_str());
        return rc == 0 ? now() - t : NAN;
    };
    double empty = timed("berkeley-abc -c 'quit' >/dev/null 2>&1");
    double full = timed("berkeley-abc -c 'read_blif " + file + "; quit' >/dev/null 2>&1");
    return full - empty;
}

// Wall and processor seconds and peak resident MB of a command, as /usr/bin/time measures them
// (a child forked from this process would count this process's pages in its peak).
struct CHILD_FIGURES
{
    double wall = NAN, cpu = NAN, peak_mb = NAN;
};
CHILD_FIGURES run_child(const std::string &cmd, std::string *output = nullptr)
{
    CHILD_FIGURES f;
    std::string out = (std::filesystem::temp_directory_path() / ("bench_scale_time_" + std::to_string(getpid()))).string();
    const std::string stdout_file = out + ".out";
    std::string line = "/usr/bin/time -f '%e %U %S %M' -o " + out + " " + cmd + " >" +
                       (output ? stdout_file : std::string("/dev/null")) + " 2>/dev/null";
    if (std::system(line.c_str()) == 0) {
        std::ifstream in(out);
        double user = 0, sys = 0, kb = 0;
        if (in >> f.wall >> user >> sys >> kb) {
            f.cpu = user + sys;
            f.peak_mb = kb / 1024.0;
        }
    }
    std::filesystem::remove(out);
    if (output) {
        // The figures are the last line (the engine's messages come before them).
        std::ifstream in(stdout_file);
        for (std::string l; std::getline(in, l);)
            if (!l.empty())
                *output = l;
        std::filesystem::remove(stdout_file);
    }
    return f;
}

// The import alone, and ABC's read_blif of the same file beside it.
int import_only(const std::string &file, bool abc)
{
    reset_peak();
    double t = now(), c = cpu_seconds();
    BLIF_READ_RESULT r = blif_read_file(file);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    double wall = now() - t, cpu = cpu_seconds() - c;
    size_t atoms = 0;
    for (auto it = r.netlist->begin_node_list(CDB_TRAVERSE_HIER); it != r.netlist->end_node_list(); ++it)
        ++atoms;
    std::printf("atoms=%zu import_s=%.3f import_cpu_s=%.3f import_mb=%.1f", atoms, wall, cpu, peak_mb());
    if (abc) {
        CHILD_FIGURES empty = run_child("berkeley-abc -c 'quit'");
        CHILD_FIGURES full = run_child("berkeley-abc -c 'read_blif " + file + "; quit'");
        std::printf(" abc_s=%.3f abc_cpu_s=%.3f abc_mb=%.1f", full.wall - empty.wall, full.cpu - empty.cpu, full.peak_mb);
    }
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(0);
}

int sweep(const std::vector<std::string> &kinds, const std::vector<long long> &sizes, const std::string &family,
          const std::string &threads, std::string dir, bool abc, bool retime_too)
{
    bool temp = dir.empty();
    if (temp)
        dir = (std::filesystem::temp_directory_path() / ("vexel_scale_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> phases = {"import", "fit", "place", "route", "sta"};
    std::printf("family %s, threads %s\n", family.c_str(), threads.empty() ? "all" : threads.c_str());
    for (const auto &kind : kinds) {
        std::printf("\n%-10s %9s %7s %8s %8s %8s %8s %8s %8s %8s %8s %6s %8s %8s %8s%s%s\n", kind.c_str(), "nets", "luts",
                    "import_s", "fit_s", "place_s", "route_s", "sta_s", "total_s", "fit_cpu", "cpu_s", "iters", "imp_mb",
                    "fit_mb", "sta_mb", abc ? "   abc_s" : "", retime_too ? " retime_s engine_s    rt_mb" : "");
        std::map<std::string, std::vector<std::pair<double, double>>> series;
        for (long long n : sizes) {
            std::string file = dir + "/" + kind + "_" + std::to_string(n) + ".blif";
            if (!std::filesystem::exists(file)) {
                std::ofstream blif(file);
                std::ofstream sdc(std::filesystem::path(file).replace_extension(".sdc"));
                synth::write_design(blif, sdc, kind, n);
            }
            std::string cmd = "'" + self + "' run '" + file + "' --family " + family;
            if (!threads.empty())
                cmd += " --threads " + threads;
            std::string out = capture(cmd);
            auto fig = parse_figures(out);
            if (fig.empty()) {
                std::printf("%-10s %9lld   failed (%s)\n", "", n, cmd.c_str());
                continue;
            }
            double total = fig["import_s"] + fig["fit_s"] + fig["sta_s"];
            std::printf("%-10s %9.0f %7.0f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %6.0f %8.0f %8.0f %8.0f", "",
                        fig["nets"], fig["luts"], fig["import_s"], fig["fit_s"], fig["place_s"], fig["route_s"], fig["sta_s"],
                        total, fig["fit_cpu_s"], fig["cpu_s"], fig["route_iterations"], fig["import_mb"], fig["fit_mb"],
                        fig["sta_mb"]);
            if (abc)
                std::printf(" %8.2f", abc_read_seconds(file));
            if (retime_too) {
                std::string rcmd = "'" + self + "' retime '" + file + "' --family " + family;
                if (!threads.empty())
                    rcmd += " --threads " + threads;
                auto rt = parse_figures(capture(rcmd));
                if (rt.empty()) {
                    std::printf("   retime failed (%s)", rcmd.c_str());
                } else {
                    std::printf(" %8.2f %8.2f %8.0f", rt["retime_s"], rt["engine_s"], rt["retime_mb"]);
                    series["retime"].push_back({fig["nets"], rt["retime_s"]});
                    series["engine"].push_back({fig["nets"], rt["engine_s"]});
                    series["retime_memory"].push_back({fig["nets"], rt["retime_mb"]});
                }
            }
            std::printf("\n");
            std::fflush(stdout);
            for (const auto &p : phases)
                series[p].push_back({fig["nets"], fig[p + "_s"]});
            series["total"].push_back({fig["nets"], total});
            series["cpu"].push_back({fig["nets"], fig["cpu_s"]});
            series["memory"].push_back({fig["nets"], std::max({fig["import_mb"], fig["fit_mb"], fig["sta_mb"]})});
        }
        std::printf("%-10s exponents (time ~ nets^k, phases over 0.05 s):", "");
        for (const auto &p : phases)
            std::printf(" %s %.2f", p.c_str(), exponent(series[p], 0.05));
        std::printf(" total %.2f cpu %.2f; peak memory %.2f", exponent(series["total"], 0.05), exponent(series["cpu"], 0.05),
                    exponent(series["memory"], 0));
        if (retime_too)
            std::printf("; retime %.2f engine %.2f, retime memory %.2f", exponent(series["retime"], 0.05),
                        exponent(series["engine"], 0.05), exponent(series["retime_memory"], 0));
        std::printf("\n");
    }
    if (temp)
        std::filesystem::remove_all(dir);
    return 0;
}

// The scale corpus: designs Yosys synthesises from our Verilog (designs/verilog/) and the
// generated kinds, sized by LUTs. Each is retimed under unit delays on ND with every register
// keeping its power-up value, beside the optimum period of ABC's `retime -M 6`.
std::vector<std::string> corpus_kinds()
{
    std::vector<std::string> k = {"mul_pipe", "horner_pipe", "sort_net"};
    for (const std::string &g : synth::kinds())
        k.push_back(g);
    return k;
}

// The Yosys parameters of a Verilog design of about `luts` LUTs (empty for a generated kind).
std::string verilog_params(const std::string &kind, long long luts)
{
    auto even = [](double v) { return std::max(2LL, 2 * std::llround(v / 2)); };
    if (kind == "mul_pipe") // a W x W product: about 2,400 LUTs at W = 32, growing as W^2
        return "-set W " + std::to_string(std::llround(32 * std::sqrt(luts / 2400.0))) + " -set STAGES 3";
    if (kind == "horner_pipe") // 16-bit steps of about 280 LUTs each
        return "-set W 16 -set N " + std::to_string(even(8 * luts / 2250.0)) + " -set STAGES 2";
    if (kind == "sort_net") // N words of 8 bits, N rounds: about 5,300 LUTs at N = 16, growing as N^2
        return "-set W 8 -set N " + std::to_string(even(16 * std::sqrt(luts / 5300.0))) + " -set STAGES 3";
    return "";
}

// Writes the design of a kind and size into dir (Yosys for the Verilog kinds, once) with its SDC;
// returns its path, empty on failure.
std::string corpus_design(const std::string &kind, long long luts, const std::string &dir)
{
    const std::string file = dir + "/" + kind + "_" + std::to_string(luts) + ".blif";
    const std::string sdc = std::filesystem::path(file).replace_extension(".sdc").string();
    if (std::filesystem::exists(file) && std::filesystem::exists(sdc))
        return file;
    const std::string params = verilog_params(kind, luts);
    if (params.empty()) {
        // Generated kinds: about three nets for every two LUTs.
        std::ofstream blif(file);
        std::ofstream s(sdc);
        synth::write_design(blif, s, kind, luts * 3 / 2);
        return blif && s ? file : std::string();
    }
    const std::string ys = dir + "/" + kind + "_" + std::to_string(luts) + ".ys";
    std::ofstream(ys) << "read_verilog " << VEXEL_SOURCE_DIR << "/designs/verilog/" << kind << ".v\nchparam " << params
                      << " " << kind << "\nsynth -flatten -top " << kind << "\nabc -lut 6\nopt_clean\ndffunmap\nwrite_blif "
                      << file << "\n";
    if (std::system(("yosys -q -s '" + ys + "' >/dev/null 2>&1").c_str()) != 0 || !std::filesystem::exists(file))
        return "";
    std::ofstream(sdc) << "create_clock -name CLK -period 1.000 [get_ports {clk}]\n"
                          "set_input_delay -clock CLK 0 [all_inputs]\nset_output_delay -clock CLK 0 [all_outputs]\n";
    return file;
}

// ABC's optimum period under unit delays (ports fixed); NAN when ABC does not say.
double abc_optimum_period(const std::string &file)
{
    const std::string out = capture("berkeley-abc -c 'read_blif " + file + "; retime -M 6' 2>&1");
    const size_t at = out.find("best clock period is");
    return at == std::string::npos ? NAN : std::atof(out.c_str() + at + 20);
}

// What ABC's sequential check says of the retimed design against the design read, each of its ABC
// calls (signal correspondence, `dsec -r`, `dsec`) bounded to 15 minutes: "proven", "NOT
// EQUIVALENT", or "undecided" (ABC could not tell, or ran out of time).
std::string prove_retimed(const std::string &original, const std::string &retimed)
{
    const vexel_abc::RUNNER bounded = [](const std::string &cmd) { return capture("timeout 900 " + cmd + " 2>&1", true); };
    const std::string out = vexel_abc::prove_sequential(bounded, original, retimed);
    if (vexel_abc::says_equivalent(out))
        return "proven";
    return out.find("NOT EQUIVALENT") != std::string::npos ? "NOT EQUIVALENT" : "undecided";
}

int corpus(const std::vector<std::string> &kinds, const std::string &sizes_arg, const std::string &threads,
           std::string dir, bool prove)
{
    if (dir.empty())
        dir = (std::filesystem::temp_directory_path() / "vexel_scale_corpus").string();
    std::filesystem::create_directories(dir);
    const std::string care = dir + "/care.tcl";
    std::ofstream(care) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::printf("unit delays, family ND, power-up values kept, threads %s; designs in %s\n",
                threads.empty() ? "all" : threads.c_str(), dir.c_str());
    static const char *phases[] = {"import", "fit", "timing_before", "engine", "timing_after"};
    std::vector<std::pair<double, double>> wall, cpu, memory;
    for (const std::string &kind : kinds) {
        std::printf("\n%-12s %7s %5s %5s %5s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s%s\n", kind.c_str(), "luts", "regs",
                    "abc", "ours", "wall_s", "cpu_s", "peak_mb", "import", "fit", "t_before", "engine", "eng_init",
                    "eng_iter", "t_after", prove ? "  proof (s)" : "");
        for (const std::string &size : split(sizes_arg, ',')) {
            const long long luts = std::atoll(size.c_str());
            const std::string file = corpus_design(kind, luts, dir);
            if (file.empty()) {
                std::printf("%-12s %7lld   the design could not be made\n", "", luts);
                continue;
            }
            // ABC's period has one clock; a design of several clocks has cross-clock paths whose
            // requirement is the clocks' closest edges, and no single period to compare.
            int clocks = 0;
            {
                std::ifstream sdc(std::filesystem::path(file).replace_extension(".sdc"));
                for (std::string line; std::getline(sdc, line);)
                    clocks += line.rfind("create_clock", 0) == 0;
            }
            const double abc = clocks > 1 ? NAN : abc_optimum_period(file);
            std::string cmd = "'" + self + "' retime '" + file + "' --family nd --delays unit --settings '" + care + "'";
            if (!threads.empty())
                cmd += " --threads " + threads;
            const std::string retimed = std::filesystem::path(file).replace_extension(".retimed.blif").string();
            if (prove)
                cmd += " --write-blif '" + retimed + "'";
            std::string figures;
            const CHILD_FIGURES child = run_child(cmd, &figures);
            auto fig = parse_figures(figures);
            if (fig.empty() || std::isnan(child.wall)) {
                std::printf("%-12s %7lld   retime failed (%s)\n", "", luts, cmd.c_str());
                continue;
            }
            // One unit per LUT against a 1 ns clock: slack 1000 - 1000 p.
            const double ours = clocks > 1 ? NAN : (1000.0 - fig["setup_after_ps"]) / 1000.0;
            std::printf("%-12s %7.0f %5.0f %5.0f %5.0f%s %8.1f %8.1f %8.0f", "", fig["luts"], fig["registers_before"], abc,
                        ours, ours > abc ? "!" : " ", child.wall, child.cpu, child.peak_mb);
            for (const char *p : phases) {
                if (std::string(p) == "timing_after")
                    std::printf(" %8.1f %8.1f", fig["engine_init_s"], fig["engine_iterations_s"]);
                std::printf(" %8.1f", fig[std::string(p) + "_s"]);
            }
            if (prove) {
                std::fflush(stdout);
                const double t = now();
                const std::string verdict = prove_retimed(file, retimed);
                std::printf("  %s (%.0f)", verdict.c_str(), now() - t);
            }
            std::printf("\n");
            std::fflush(stdout);
            wall.push_back({fig["luts"], child.wall});
            cpu.push_back({fig["luts"], child.cpu});
            memory.push_back({fig["luts"], child.peak_mb});
        }
    }
    std::printf("\nexponents over the corpus (against LUTs): wall %.2f, processor %.2f, peak memory %.2f\n",
                exponent(wall, 0.05), exponent(cpu, 0.05), exponent(memory, 0));
    std::printf("(a \"!\" marks a period above ABC's, nan a design of several clocks; phases in wall seconds%s)\n",
                prove ? "; proof: ABC's sequential check of the written design against the design read, each ABC "
                        "call bounded to 15 minutes"
                      : "");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    gen_restart_with_heap_huge_pages(argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string family = "fm", threads, dir, kinds_arg, sizes_arg, delays = "default", settings, write_blif;
    bool abc = false, retime_too = false, steps = false, prove = false;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--family")
            family = value();
        else if (a == "--threads")
            threads = value();
        else if (a == "--dir")
            dir = value();
        else if (a == "--kinds")
            kinds_arg = value();
        else if (a == "--sizes")
            sizes_arg = value();
        else if (a == "--abc")
            abc = true;
        else if (a == "--retime")
            retime_too = true;
        else if (a == "--steps")
            steps = true;
        else if (a == "--delays")
            delays = value();
        else if (a == "--settings")
            settings = value();
        else if (a == "--write-blif")
            write_blif = value();
        else if (a == "--prove")
            prove = true;
        else
            rest.push_back(a);
    }
    if (!rest.empty() && rest[0] == "gen" && rest.size() == 4)
        return gen(rest[1], std::atoll(rest[2].c_str()), rest[3]);
    if (!rest.empty() && rest[0] == "run" && rest.size() == 2)
        return run(rest[1], family, threads.empty() ? 0 : std::atoi(threads.c_str()));
    if (!rest.empty() && rest[0] == "retime" && rest.size() == 2)
        return retime(rest[1], RETIME_SETUP{family, delays, settings, threads.empty() ? 0 : std::atoi(threads.c_str()), steps, write_blif});
    if (!rest.empty() && rest[0] == "corpus" && rest.size() == 1)
        return corpus(kinds_arg.empty() ? corpus_kinds() : split(kinds_arg, ','), sizes_arg.empty() ? "5000,20000,46000,65000,100000" : sizes_arg, threads, dir, prove);
    if (!rest.empty() && rest[0] == "place" && rest.size() == 2)
        return place_only(rest[1], family, threads.empty() ? 0 : std::atoi(threads.c_str()));
    if (!rest.empty() && rest[0] == "import" && rest.size() == 2)
        return import_only(rest[1], abc);
    if (!rest.empty()) {
        std::fprintf(stderr, "usage: bench_scale [--kinds K,..] [--sizes N,..] [--family fm|nd] [--threads T] [--dir DIR] "
                             "[--abc] [--retime] | gen KIND NETS FILE.blif | run FILE.blif | retime FILE.blif [--steps] [--write-blif F] | "
                             "place FILE.blif | import FILE.blif [--abc] | corpus [--kinds K,..] [--sizes LUTS,..] [--dir DIR] [--prove]\n");
        return 2;
    }
    std::vector<std::string> kinds = kinds_arg.empty() ? synth::kinds() : split(kinds_arg, ',');
    std::vector<long long> sizes;
    for (const auto &s : split(sizes_arg.empty() ? "1000,3000,10000,30000,100000" : sizes_arg, ','))
        sizes.push_back(static_cast<long long>(std::atof(s.c_str())));
    return sweep(kinds, sizes, family, threads, dir, abc, retime_too);
}
