// The end check of a compile: the timing analysis the compile ends with (the timing netlist the
// engine updated as it retimed and wrote back) against a fresh one, built from scratch from the
// design as it is written (its atom netlist, placement and routing database, registers on
// routing elements included) with the same delay profile, corners and constraints.
// Both analyses are compared slack by slack: the worst setup and the worst hold slack through the
// timing node of every atom input and output term the two netlists share, and each clock's worst
// slacks. The current netlist and its analysis are put back afterwards.
// Used by compile_retime when COMPILE_OPTIONS::check_fresh_timing is set (vexel retime
// --check-timing).
#pragma once

#include <string>
#include <vector>

class CMP_FACADE;

struct FRESH_TIMING_CHECK
{
    bool ran = false;
    int terms_compared = 0;  // atom terms with a timing node in both netlists
    int terms_only_one = 0;  // atom terms with a timing node in one netlist only
    int mismatches = 0;      // terms whose setup or hold slack differs
    int setup_mismatches = 0, hold_mismatches = 0; // of those, by the slack that differs
    int clock_mismatches = 0; // clocks whose worst setup or hold slack differs
    int32_t max_difference_ps = 0;
    std::vector<std::string> examples; // the first few differences, one line each
    // A term with a timing node in one netlist only makes the two unequal too: the compile's
    // netlist must reach every term of the written design (the registers the write-back made
    // included) and nothing else.
    bool equal() const { return ran && terms_only_one == 0 && mismatches == 0 && clock_mismatches == 0; }
};

// Runs the check on the current timing netlist (analysed under the slow and fast corners of the
// delay profile, unit or default) and the constraints file sdc (empty: none). False with error when
// an analysis could not run; the comparison itself goes to out.
bool fresh_timing_check(CMP_FACADE &facade, bool unit_delays, const std::string &sdc, FRESH_TIMING_CHECK &out,
                        std::string &error);
