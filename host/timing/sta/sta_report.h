// Timing reports over the last analysis: the per-clock summary (Fmax, worst setup and hold
// slack, worst recovery and removal slack of the asynchronous controls) and report_timing's worst paths with their node-by-node arrival. Used by the Tcl
// commands and vexel sta.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct STA_CLOCK_SUMMARY
{
    int clock_id = -1;
    std::string name;
    int32_t period_ps = 0;
    // Worst slacks of the paths captured by the clock (any launch clock); nullopt when none.
    std::optional<int32_t> setup_slack_ps, hold_slack_ps;
    // The launch clock of the worst setup and hold path when it is another clock (a crossing into
    // this one worse than every path of the clock's own); empty otherwise.
    std::string setup_slack_from, hold_slack_from;
    // Worst recovery and removal slacks of the asynchronous controls of the clock's registers
    // (any launch clock); nullopt when none is timed. They take no part in setup, hold or Fmax.
    std::optional<int32_t> recovery_slack_ps, removal_slack_ps;
    // From the worst same-clock setup path: 1e6 / (period - slack) MHz; nullopt without one.
    std::optional<double> fmax_mhz;
};

// Analyses the current netlist (its analysis corners) when needed. False with error on failure.
bool sta_clock_summaries(std::vector<STA_CLOCK_SUMMARY> &out, std::string &error);
// Per clock of the constraints (in their order): the worst setup slack of every end point the
// clock captures at (a keeper's input, any launch clock, worst over the setup corners), end points
// in node order: the slacks of all paths as a histogram shows them. The smallest of a clock's is its
// setup slack in sta_clock_summaries. False with error on a failed analysis.
bool sta_endpoint_setup_slacks(std::vector<std::vector<int32_t>> &per_clock, std::string &error);
// Start points that launch no timed path (a register without clock, an input port without input
// delay) and end points that capture none, in the last analysis.
bool sta_unconstrained_points(int &start_points, int &end_points, std::string &error);

// Per clock: the shortest period its same-clock setup paths allow (tmin) and the same with the
// clock's own restrictions (none on this device, so equal); 0 when the clock has no such path.
struct STA_CLOCK_TMIN_INFO
{
    int clock_id = -1;
    int32_t tmin_ps = 0;
    int32_t restricted_tmin_ps = 0;
};
// The arguments after the list are accepted for callers that pass them. False on a failed analysis.
bool sta_get_clock_tmin_info(std::vector<STA_CLOCK_TMIN_INFO> &list, bool = false, bool = true);
// Prints the per-clock Fmax summary on stdout. False on a failed analysis.
bool sta_report_fmax_summary_to_console_only(bool = false);

struct STA_REPORT_TIMING_OPTIONS
{
    bool setup = true;
    int npaths = 1;
    std::string from_clock, to_clock; // empty: any
    std::vector<std::string> from, to;  // node names (start / end points); empty: any
};

struct STA_REPORTED_PATH
{
    int32_t slack = 0;
    int32_t requirement = 0;
    std::string launch_clock, latch_clock;
    std::vector<std::pair<std::string, int64_t>> nodes; // name and arrival, start to end
};

// The worst paths, worst first (one per end point and launch tag). False with error when the
// analysis failed.
bool sta_report_timing(const STA_REPORT_TIMING_OPTIONS &opts, std::vector<STA_REPORTED_PATH> &paths,
                       std::string &error);
std::string sta_format_paths(const std::vector<STA_REPORTED_PATH> &paths, bool setup);
