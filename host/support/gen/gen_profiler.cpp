/*
 * Times scopes and adds them up per step in one table shared by the whole process. A profiler
 * object reads the wall and processor clocks when built and again when destroyed; its destructor
 * then adds the differences to its step's entry under the table's lock. Readers get a copy of the
 * entries, and a static object prints them at exit when the INI asks for it.
 */
#include "host/support/gen/gen_profiler.h"

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_constants.h"

namespace {

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor seconds of the whole process so far, every thread's.
double process_processor_seconds()
{
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The index gives each name pair its position in entries. Entries are only appended, so a stored
// position stays valid.
struct GEN_PROFILE_TABLE
{
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, size_t> index;
    std::vector<GEN_PROFILE_ENTRY> entries;
};

GEN_PROFILE_TABLE &table()
{
    static GEN_PROFILE_TABLE s;
    return s;
}

// Prints the table at exit when asked. The INI is read at load, which also makes sure the
// settings store outlives this object.
struct GEN_PROFILE_EXIT_REPORT
{
    bool on;
    // Calling table() here finishes the table's construction before this object's own, so the
    // table is destroyed later and the destructor can still print it.
    GEN_PROFILE_EXIT_REPORT() : on(cfg_is_on(GEN_INI_PROFILE_REPORT, false)) { table(); }
    ~GEN_PROFILE_EXIT_REPORT()
    {
        if (on)
            gen_profiler_print(stderr);
    }
} s_exit_report;

} // namespace

// The names are kept as pointers, so the caller's strings must live until the destructor has run;
// null becomes an empty name.
GEN_PROFILER::GEN_PROFILER(const char *subsystem, const char *step)
    : m_subsystem(subsystem ? subsystem : ""), m_step(step ? step : ""), m_start(now_seconds()),
      m_start_processor(process_processor_seconds())
{
}

GEN_PROFILER::~GEN_PROFILER()
{
    // Both clocks are read before the lock is taken, so waiting for the lock is not charged to the
    // step.
    const double seconds = now_seconds() - m_start;
    const double processor = process_processor_seconds() - m_start_processor;
    GEN_PROFILE_TABLE &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // A new pair is given the position that the push_back below fills; a known pair keeps its own.
    auto [it, inserted] = t.index.try_emplace({m_subsystem, m_step}, t.entries.size());
    if (inserted)
        t.entries.push_back({m_subsystem, m_step, 0, 0.0, 0.0});
    GEN_PROFILE_ENTRY &e = t.entries[it->second];
    ++e.count;
    e.seconds += seconds;
    e.processor_seconds += processor;
}

std::vector<GEN_PROFILE_ENTRY> gen_profiler_get_entries()
{
    GEN_PROFILE_TABLE &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.entries;
}

void gen_profiler_print(std::FILE *stream)
{
    std::vector<GEN_PROFILE_ENTRY> entries = gen_profiler_get_entries();
    std::fprintf(stream, "Profile (wall-clock seconds; the process's processor seconds over the same spans):\n");
    for (const GEN_PROFILE_ENTRY &e : entries)
        std::fprintf(stream, "  %-8s %-48s %10llu calls %12.3f s %12.3f processor s\n", e.subsystem.c_str(),
                     e.step.c_str(), e.count, e.seconds, e.processor_seconds);
}
