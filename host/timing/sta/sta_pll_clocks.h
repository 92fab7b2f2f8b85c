// Clocks of the device's PLLs. A PLL (an atom of the PLL kind, `vexel_pll`) whose parameters
// multiply, divide or shift its reference clock makes a clock of its own at its output: derived
// from the clock that reaches its reference clock input, as create_generated_clock derives one
// (its master that clock, its source latency the master's arrival at the PLL's output), its
// period the master's times divide_by over multiply_by, its rising edge phase_shift ps after the
// master's, half a period high. A PLL with none of these parameters passes its reference clock
// through, and a clock the constraints define on a PLL's output stands instead of its own.
// sta_read_sdc_file and the Tcl read_sdc derive them once an SDC file is read onto a timing
// netlist (a clock derived before stands, as one on the output); write_sdc leaves them out (they
// are derived again).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class TDB_NETLIST;
class TDC_CONSTRAINTS;

// A PLL's ratio and phase as its parameters give them (multiply_by, divide_by, phase_shift in ps;
// integers as Yosys writes them, binary, or decimal text). False with error on a value that is
// not a whole number or out of range (ratio 1 to 1000 each, phase 0 or more).
struct STA_PLL_SETTINGS
{
    int multiply_by = 1, divide_by = 1;
    int64_t phase_shift_ps = 0;
    bool passes_through() const { return multiply_by == divide_by && phase_shift_ps == 0; }
};
bool sta_pll_settings(const CDB_ATOM_NODE &pll, STA_PLL_SETTINGS &out, std::string &error);
// One parameter's value so read (false: not a whole number, or above limit).
bool sta_pll_whole_number(std::string value, int64_t limit, int64_t &out);
// Whether a parameter of a PLL of that name and value (as BLIF writes it) makes its output clock
// other than its reference clock.
bool sta_pll_parameter_changes_clock(const std::string &name, const std::string &value);

// Adds the derived clock of every PLL of the netlist that makes one. Notes (a PLL no clock
// reaches, or several) go to warnings. False with error when a PLL's parameters are wrong or its
// clock's edges fall between whole picoseconds.
bool sta_derive_pll_clocks(const TDB_NETLIST &nl, TDC_CONSTRAINTS &con, std::vector<std::string> &warnings,
                           std::string &error);
