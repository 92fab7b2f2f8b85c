// Progress of long work: a phase name and how much of it is done.
//
// Long loops (import, placement, routing, timing analysis) hold a GEN_PROGRESS and call update()
// as they go. Nothing is shown unless the program installs a sink (gen_progress_set_sink; vexel
// does unless --quiet), and then only for a phase of a large design or one that has run for a
// while: a phase its caller calls large shows a line per tenth done from the start, any other one
// line when it has run two seconds, then one per further tenth done, so short runs stay silent.
#pragma once

#include <chrono>
#include <functional>
#include <string>

// Receives "PHASE PERCENT" pairs; an empty function turns progress off (the default).
using GEN_PROGRESS_SINK = std::function<void(const std::string &phase, int percent)>;
void gen_progress_set_sink(GEN_PROGRESS_SINK sink);
bool gen_progress_enabled();

class GEN_PROGRESS
{
public:
    // large: the phase works on a design large enough to take time, and shows its progress from
    // the start.
    GEN_PROGRESS(std::string phase, long long total, bool large = false);
    // done of total units finished (called from one thread at a time).
    void update(long long done);

private:
    std::string m_phase;
    long long m_total;
    bool m_large;
    int m_last_percent = -1;
    std::chrono::steady_clock::time_point m_start;
};
