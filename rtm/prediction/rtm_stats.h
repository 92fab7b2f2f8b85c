// Run-time statistics of the prediction: one process-wide tree (s_racad_runtime_stats) of every
// prediction call with its duration and named laps, and below each call three bins of target
// searches (bin 0 unused, bin 1 the per-super-clock-transfer binary search, bin 2 the flip solve)
// with the solver's per-search and per-step records (solver/rtm_bf_solver_stats.h). Nothing in the
// tree is ever reset; when RTM_RACAD_PRINT_DETAILED_RUNTIME_INFO was on at the most recent call,
// seven tab-separated logs "racad_runtime_<n>_*.log" are written from it into the current
// directory when the process exits.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "solver/rtm_bf_solver_stats.h"

// The solver's records under the names of the levels they form here: a bin is the record of one
// wrapper call, a thd the record of one search.
using RTM_BF_SOLVER_BIN_STATS = RTM_BF_SOLVER_CALL_STATS;
using RTM_BF_SOLVER_THD_STATS = RTM_BF_SOLVER_SCT_STATS;

// Split times of one call: the lap names and the seconds of each lap, in recording order. Started
// once, never stopped.
class RTM_STATS_LAP_TIMER
{
public:
    void start();
    void lap(const std::string &name);
    const std::deque<std::string> &get_names() const { return m_names; }
    const std::deque<double> &get_laps() const { return m_laps; }
    bool is_running() const { return m_running; }

private:
    std::deque<std::string> m_names;
    std::deque<double> m_laps;
    double m_last = 0.0;
    bool m_running = false;
};

// The laps of every prediction call, in order.
extern const char *const s_racad_lap_names[14];

// One prediction call: its duration, its three bins, its laps, and a make-adapter timer that
// nothing starts (its column in the logs reads 0).
struct RTM_RACAD_CALL_STATS
{
    RTM_STATS_TIMER timer{false};
    std::deque<RTM_BF_SOLVER_BIN_STATS> bins;
    RTM_STATS_LAP_TIMER lap_timer;
    RTM_STATS_TIMER make_adapter{false};

    // Records every lap of s_racad_lap_names after the last one recorded, up to and including
    // name: the laps of stages that did not run come back to back.
    void lap_through(const char *name);
};

// The root of the tree: the time of all calls together, the calls, the number of the next write
// of the logs and the option's value at the most recent call.
class RTM_RACAD_RUNTIME_STATS
{
public:
    RTM_RACAD_RUNTIME_STATS() = default;
    // Writes the logs (write_racad_runtime_logs).
    ~RTM_RACAD_RUNTIME_STATS();
    RTM_RACAD_RUNTIME_STATS(const RTM_RACAD_RUNTIME_STATS &) = delete;
    RTM_RACAD_RUNTIME_STATS &operator=(const RTM_RACAD_RUNTIME_STATS &) = delete;

    // Sum of the timer totals and of the run statistics of bin i over all calls.
    std::pair<double, RTM_BF_SOLVER_RUN_STATS> get_bin_aggregate(size_t i) const;
    // When the print flag is set, writes the seven logs into the current directory, numbered by
    // the write number, which then goes up by one. A file that cannot be created is reported on
    // stderr; the others are still written. Run at process exit.
    void write_racad_runtime_logs();

    RTM_STATS_TIMER timer{false};
    std::deque<RTM_RACAD_CALL_STATS> calls;
    std::atomic<int32_t> write_number{0};
    bool print = false;

private:
    void write_total(const std::string &name) const;
    void write_per_call_lap_times(const std::string &name) const;
    void write_per_bin_aggregate(const std::string &name) const;
    void write_at_hierarchy(const std::string &name, const char *level) const;
};

extern RTM_RACAD_RUNTIME_STATS s_racad_runtime_stats;

// The statistics of one prediction call for as long as it lives: sets the print flag, runs the
// root's and a new call record's timers (stopped again when it ends, also on an error), starts the
// record's lap timer and gives it its three bins.
class RTM_RACAD_CALL_STATS_SCOPE
{
public:
    RTM_RACAD_CALL_STATS_SCOPE(RTM_RACAD_RUNTIME_STATS &root, bool print);
    RTM_RACAD_CALL_STATS_SCOPE(const RTM_RACAD_CALL_STATS_SCOPE &) = delete;
    RTM_RACAD_CALL_STATS_SCOPE &operator=(const RTM_RACAD_CALL_STATS_SCOPE &) = delete;
    RTM_RACAD_CALL_STATS &record() { return *m_record; }

private:
    RTM_STATS_TIMER_GUARD m_root_guard;
    RTM_RACAD_CALL_STATS *m_record = nullptr;
    std::optional<RTM_STATS_TIMER_GUARD> m_call_guard;
};

// Aggregated run statistics of a record and everything below it.
RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_BF_SOLVER_ITER_STATS &r);
RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_BF_SOLVER_THD_STATS &r);
RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_BF_SOLVER_BIN_STATS &r);
RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_RACAD_CALL_STATS &r);
RTM_BF_SOLVER_RUN_STATS get_aggregated_run_stats(const RTM_RACAD_RUNTIME_STATS &r);

// The lines of the records of one level ("call", "bin", "thd" or "iter") below a record, each
// led by prefix and the index of every record on the way down; consecutive children are joined by
// one newline (a child without records at that level gives an empty line). Other level names
// give an empty text.
std::string get_summary_str_at_hierarchy(const RTM_RACAD_RUNTIME_STATS &r, const std::string &prefix,
                                         const std::string &level);
std::string get_summary_str_at_hierarchy(const RTM_RACAD_CALL_STATS &r, const std::string &prefix,
                                         const std::string &level);
std::string get_summary_str_at_hierarchy(const RTM_BF_SOLVER_BIN_STATS &r, const std::string &prefix,
                                         const std::string &level);
std::string get_summary_str_at_hierarchy(const RTM_BF_SOLVER_THD_STATS &r, const std::string &prefix,
                                         const std::string &level);
// The column names of those lines (index columns first).
std::string get_summary_str_at_hierarchy_header(const std::string &prefix, const std::string &level);
