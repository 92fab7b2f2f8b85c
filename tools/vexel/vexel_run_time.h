// The time of a `vexel retime` run and its largest phases, for the summary's "time:" line and
// the JSON summary's "time" object, so that users can compare runs. The phases come from the
// profiler's steps taken between the start of the command and its end: the synthesis of a
// Verilog design, the import of the netlist, the fit, the timing analyses before and after the
// retime, and the retime itself with its own phases (solves, timing analyses, slot conversions,
// resolutions, ...).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/support/gen/gen_stopwatch.h"

struct VEXEL_RUN_TIME
{
    double total_seconds = 0;
    // The command's phases ("synthesis", "import", "fit", "timing", "retime"), in that order, and
    // the rest of the run (the reports, the stored compile, the page, putting the files in place).
    std::vector<std::pair<std::string, double>> phases;
    double other_seconds = 0;
    // The retime's own phases (steps that do not nest), largest first.
    std::vector<std::pair<std::string, double>> retime_phases;
};

// Started at its construction; finish() reads the time and the phases since.
class VEXEL_RUN_CLOCK
{
public:
    VEXEL_RUN_CLOCK();
    VEXEL_RUN_TIME finish() const;

private:
    GEN_STOPWATCH m_watch;
    std::map<std::string, double> m_start; // profiler seconds per "subsystem/step"
};

// "  time: 12.3 s (import 0.10 s, fit 2.1 s, timing 0.8 s, retime 9.3 s: solves 6.0 s, timing
// analysis 2.0 s, slot conversion 1.1 s)\n": the retime's three largest phases; a run from Verilog
// begins with "synthesis 40.2 s, ".
std::string vexel_run_time_text(const VEXEL_RUN_TIME &t);
// {"total_seconds": ..., "phases": {"synthesis": ..., "import": ..., "fit": ..., "timing": ...,
//  "retime": ..., "other": ...},
//  "retime_phases": {"solves": ..., ...}} (every phase, in seconds).
nlohmann::ordered_json vexel_run_time_json(const VEXEL_RUN_TIME &t);
