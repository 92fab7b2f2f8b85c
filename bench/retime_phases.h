// The whole retime (compile_retime) in the benchmarks: the facade of a run whose reports and saved
// timing netlist go to a folder of the benchmark's own, and the phases of the retime as profiler
// steps, shared by the benchmarks that report each phase's time: the host's fit, timing before and after, and inside the engine its
// flow-state initialisation, the retime core's iterations and the post-retime, and within those the
// solves, the resolutions, the slot conversions, the engine's timing analyses and the write-back
// (the inner phases are parts of the outer ones).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_manager.h"

namespace bench {

// Makes the folder out, sends the run's reports and saved timing netlist there, and gives the
// facade the imported netlist.
inline void prepare_retime(CMP_FACADE &facade, CDB_ATOM_NETLIST &netlist, const std::filesystem::path &out)
{
    std::filesystem::create_directories(out);
    gen_set_project_output_directory(out.string());
    TDB_MANAGER::get()->set_save_path((out / "vexel_tdb_netlist.sav").string());
    facade.set_output_dir(out.string());
    facade.set_atom_netlist(&netlist, netlist.get_design_name());
}

inline const std::pair<const char *, const char *> k_retime_phases[] = {
    {"fit", "CMP/fit"},
    {"timing_before", "CMP/timing before"},
    {"engine", "CMP/engine"},
    {"engine_init", "RTM/RTM_FLOW_STATE::initialize"},
    {"engine_core", "RTM/retime core"},
    {"engine_iterations", "RTM/run_retiming_algorithm"},
    {"engine_solve", "RTM/single_iteration_of_retiming_algorithm"},
    {"engine_resolution", "RTM/resolution"},
    {"engine_conversion", "RTM/slot conversion"},
    {"engine_analysis", "RTM/timing analysis"},
    {"engine_write_back", "RTM/write-back"},
    {"engine_post_retime", "RTM/post-retime"},
    {"timing_after", "CMP/timing after"},
};

// Seconds per profiler step so far, keyed "subsystem/step".
inline std::map<std::string, double> profile_seconds()
{
    std::map<std::string, double> m;
    for (const GEN_PROFILE_ENTRY &e : gen_profiler_get_entries())
        m[e.subsystem + "/" + e.step] += e.seconds;
    return m;
}

// The process's processor seconds over each profiler step's spans so far, keyed "subsystem/step".
inline std::map<std::string, double> profile_processor_seconds()
{
    std::map<std::string, double> m;
    for (const GEN_PROFILE_ENTRY &e : gen_profiler_get_entries())
        m[e.subsystem + "/" + e.step] += e.processor_seconds;
    return m;
}

// Seconds of a phase between two readings of profile_seconds().
inline double phase_seconds(const std::map<std::string, double> &start, const std::map<std::string, double> &end,
                            const char *key)
{
    const auto e = end.find(key);
    const auto s = start.find(key);
    return (e == end.end() ? 0.0 : e->second) - (s == start.end() ? 0.0 : s->second);
}

} // namespace bench
