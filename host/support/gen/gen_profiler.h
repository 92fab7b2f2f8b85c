// Profiler of the host's general-utility library. A GEN_PROFILER object times its scope as one
// step (sub-system, step name); the process keeps, per step, how often it ran, its total
// wall-clock seconds and the processor seconds the whole process spent over those spans (every
// thread's: for a step that one thread runs at a time, the step's own work with the work it hands
// to the worker threads, so processor over wall seconds is the step's average of busy threads).
// Steps may nest and may run on several threads at once. With the INI key "gen_profile_report"
// on, the table is printed on stderr at process exit.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class GEN_PROFILER
{
public:
    GEN_PROFILER(const char *subsystem, const char *step);
    ~GEN_PROFILER();
    GEN_PROFILER(const GEN_PROFILER &) = delete;
    GEN_PROFILER &operator=(const GEN_PROFILER &) = delete;

private:
    const char *m_subsystem;
    const char *m_step;
    double m_start;
    double m_start_processor;
};

struct GEN_PROFILE_ENTRY
{
    std::string subsystem;
    std::string step;
    unsigned long long count;
    double seconds;
    double processor_seconds; // the process's, all threads, over the step's spans
};

// The steps timed so far, in the order their first run ended.
std::vector<GEN_PROFILE_ENTRY> gen_profiler_get_entries();
void gen_profiler_print(std::FILE *stream);
