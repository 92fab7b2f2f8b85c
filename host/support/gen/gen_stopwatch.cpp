/*
 * Adds up the time of the spans between start and stop on the wall, user and system clocks. start
 * keeps a reading, stop adds the difference to the totals, and lap_seconds adds a span still
 * running to a copy of them, so asking does not disturb the count. All three clocks are read each
 * time; the kinds matter only when the result is summed.
 */
#include "host/support/gen/gen_stopwatch.h"

#include <chrono>
#include <sys/resource.h>

GEN_STOPWATCH::GEN_STOPWATCH(const char *, unsigned kinds) : m_kinds(kinds) { start(); }

GEN_STOPWATCH::READING GEN_STOPWATCH::read_clocks()
{
    READING r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        r.user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
        r.system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
    }
    return r;
}

void GEN_STOPWATCH::start()
{
    // A second start changes nothing; a fresh reading here would lose the time run since the
    // first.
    if (m_running)
        return;
    m_start = read_clocks();
    m_running = true;
}

void GEN_STOPWATCH::stop()
{
    if (!m_running)
        return;
    READING now = read_clocks();
    m_total.wall += now.wall - m_start.wall;
    m_total.user += now.user - m_start.user;
    m_total.system += now.system - m_start.system;
    m_running = false;
}

void GEN_STOPWATCH::reset()
{
    m_total = READING();
    // Without a new reading the next stop would count the time before the reset again.
    if (m_running)
        m_start = read_clocks();
}

double GEN_STOPWATCH::lap_seconds(unsigned kind) const
{
    READING t = m_total;
    if (m_running) {
        READING now = read_clocks();
        t.wall += now.wall - m_start.wall;
        t.user += now.user - m_start.user;
        t.system += now.system - m_start.system;
    }
    // Clocks the stopwatch was not built for are masked out: a wall-only one asked for user time
    // gives 0.
    kind &= m_kinds;
    double seconds = 0;
    if (kind & GEN_STOPWATCH_WALL)
        seconds += t.wall;
    if (kind & GEN_STOPWATCH_USER)
        seconds += t.user;
    if (kind & GEN_STOPWATCH_SYSTEM)
        seconds += t.system;
    return seconds;
}
