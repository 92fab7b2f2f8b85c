// The time of a retime run and its largest phases, from the profiler's steps.
#include "tools/vexel/vexel_run_time.h"

#include <algorithm>
#include <cstdio>

#include "host/support/gen/gen_profiler.h"

namespace {

// Entries with the same subsystem and step add up, so a step run many times has one total. Two
// such snapshots subtracted give the time between them.
std::map<std::string, double> step_seconds()
{
    std::map<std::string, double> m;
    for (const GEN_PROFILE_ENTRY &e : gen_profiler_get_entries())
        m[e.subsystem + "/" + e.step] += e.seconds;
    return m;
}

double since(const std::map<std::string, double> &start, const std::map<std::string, double> &end,
             const char *key)
{
    // A step missing from a snapshot counts as 0, so one first run after the start counts in full.
    // With 1.5 s at the start and 4.0 s at the end the result is 2.5 s; a negative difference is
    // cut to 0.
    const auto e = end.find(key);
    const auto s = start.find(key);
    return std::max(0.0, (e == end.end() ? 0.0 : e->second) - (s == start.end() ? 0.0 : s->second));
}

// The retime's phases: profiler steps of the engine that do not nest in one another (the
// solves are the Bellman-Ford searches with the flow retimer's solves after them).
const std::pair<const char *, const char *> s_retime_steps[] = {
    {"solves", "RTM/single_iteration_of_retiming_algorithm"},
    {"timing analysis", "RTM/timing analysis"},
    {"slot conversion", "RTM/slot conversion"},
    {"resolution", "RTM/resolution"},
    {"netlist transform", "RTM/transform_netlist_for_retimer"},
    {"write-back", "RTM/write-back"},
};

std::string seconds_text(double s)
{
    char b[32];
    // The precision is chosen before rounding: 0.05 prints as 0.050 s, 2.1 as 2.10 s and 12.34 as
    // 12.3 s, while 9.999 still takes two decimals and prints as 10.00 s.
    std::snprintf(b, sizeof b, s < 0.1 ? "%.3f s" : s < 10 ? "%.2f s" : "%.1f s", s);
    return b;
}

} // namespace

VEXEL_RUN_CLOCK::VEXEL_RUN_CLOCK() : m_start(step_seconds()) {}

VEXEL_RUN_TIME VEXEL_RUN_CLOCK::finish() const
{
    VEXEL_RUN_TIME t;
    t.total_seconds = m_watch.seconds();
    const std::map<std::string, double> end = step_seconds();
    // vexel_import_design times the synthesis of a Verilog design and the import of the netlist.
    t.phases = {{"synthesis", since(m_start, end, "VEXEL/synthesis")},
                {"import", since(m_start, end, "VEXEL/import")},
                {"fit", since(m_start, end, "CMP/fit")},
                {"timing", since(m_start, end, "CMP/timing before") + since(m_start, end, "CMP/timing after")},
                {"retime", since(m_start, end, "CMP/engine")}};
    double known = 0;
    for (const auto &p : t.phases)
        known += p.second;
    // Phases adding up to more than the total leave 0 here, not a negative rest.
    t.other_seconds = std::max(0.0, t.total_seconds - known);
    for (const auto &[name, key] : s_retime_steps)
        t.retime_phases.emplace_back(name, since(m_start, end, key));
    // Puts zeros last, which vexel_run_time_text relies on to stop at the first one; steps of
    // equal time keep the table's order.
    std::stable_sort(t.retime_phases.begin(), t.retime_phases.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return t;
}

std::string vexel_run_time_text(const VEXEL_RUN_TIME &t)
{
    std::string s = "  time: " + seconds_text(t.total_seconds) + " (";
    bool first = true;
    for (const auto &[name, seconds] : t.phases) {
        // A run from a netlist has no synthesis.
        if (name == "synthesis" && seconds <= 0)
            continue;
        s += (first ? "" : ", ") + name + " " + seconds_text(seconds);
        first = false;
    }
    int listed = 0;
    for (const auto &[name, seconds] : t.retime_phases) {
        if (listed == 3 || seconds <= 0)
            break;
        // The colon attaches this list to the phase printed last, so retime must stay at the end
        // of t.phases.
        s += (listed++ ? ", " : ": ") + name + " " + seconds_text(seconds);
    }
    return s + ")\n";
}

nlohmann::ordered_json vexel_run_time_json(const VEXEL_RUN_TIME &t)
{
    nlohmann::ordered_json j;
    j["total_seconds"] = t.total_seconds;
    nlohmann::ordered_json phases;
    for (const auto &[name, seconds] : t.phases)
        phases[name] = seconds;
    // Unlike the text line, this object names the rest of the run and keeps a synthesis of 0.
    phases["other"] = t.other_seconds;
    j["phases"] = phases;
    nlohmann::ordered_json inner;
    for (const auto &[name, seconds] : t.retime_phases)
        inner[name] = seconds;
    j["retime_phases"] = inner;
    return j;
}
