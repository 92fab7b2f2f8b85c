// Stopwatch of the host's general-utility library. A stopwatch runs from its construction;
// stop and start pause and resume it, and the lap figures are the time it has run so far, in
// seconds, for the clock kinds asked (GEN_STOPWATCH_WALL, _USER, _SYSTEM, _CPU; see
// gen_constants.h). CPU kinds are the whole process's CPU time, all threads together.
#pragma once

#include "host/support/gen/gen_constants.h"

class GEN_STOPWATCH
{
public:
    // name is for the reader of the code only; kinds are the clocks the stopwatch reads.
    explicit GEN_STOPWATCH(const char *name = nullptr, unsigned kinds = GEN_STOPWATCH_WALL);

    void start();
    void stop();
    // Back to zero; keeps running when it was running.
    void reset();
    bool is_running() const { return m_running; }

    // Seconds run so far on the clocks of kind that this stopwatch reads, summed.
    double lap_seconds(unsigned kind) const;
    // Seconds on all of this stopwatch's clocks (wall time for a default stopwatch).
    double seconds() const { return lap_seconds(m_kinds); }

private:
    struct READING
    {
        double wall = 0, user = 0, system = 0;
    };
    static READING read_clocks();
    unsigned m_kinds;
    bool m_running = false;
    READING m_start;
    READING m_total;
};
