// Named constants of the host's general-utility library (stopwatch clock kinds, profiler
// sub-system, /proc fields).
#pragma once

// Clock kinds of GEN_STOPWATCH, combined as bits: a stopwatch reads the sum of its kinds.
inline constexpr unsigned GEN_STOPWATCH_WALL = 1;   // real time
inline constexpr unsigned GEN_STOPWATCH_USER = 2;   // process user CPU time
inline constexpr unsigned GEN_STOPWATCH_SYSTEM = 4; // process system CPU time
inline constexpr unsigned GEN_STOPWATCH_CPU = GEN_STOPWATCH_USER | GEN_STOPWATCH_SYSTEM;
inline constexpr unsigned GEN_STOPWATCH_ALL = GEN_STOPWATCH_WALL | GEN_STOPWATCH_CPU;

// INI key: print the profiler table at process exit when on.
inline constexpr const char *GEN_INI_PROFILE_REPORT = "gen_profile_report";

// Fields of /proc/self/status read for the process memory figures (values in kB).
inline constexpr const char *GEN_PROC_STATUS = "/proc/self/status";
inline constexpr const char *GEN_PROC_VM_SIZE = "VmSize:";
inline constexpr const char *GEN_PROC_VM_PEAK = "VmPeak:";
