// The phases of a whole retime (compile_retime) as profiler steps, shared by the benchmarks that
// report each phase's time: the host's fit, timing before and after, and inside the engine its
// flow-state initialisation, the retime core's iterations and the post-retime, and within those the
// solves, the resolutions, the slot conversions, the engine's timing analyses and the write-back
// (the inner phases are parts of the outer ones).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "host/gen/gen_profiler.h"

namespace bench {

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

// Seconds of a phase between two readings of profile_seconds().
inline double phase_seconds(const std::map<std::string, double> &start, const std::map<std::string, double> &end,
                            const char *key)
{
    const auto e = end.find(key);
    const auto s = start.find(key);
    return (e == end.end() ? 0.0 : e->second) - (s == start.end() ? 0.0 : s->second);
}

} // namespace bench
