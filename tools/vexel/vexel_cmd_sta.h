// `vexel sta`: import a design, build its timing netlist and analyse its timing.
#pragma once

#include <iosfwd>

struct VEXEL_OPTIONS;

// Prints Fmax and the worst setup and hold slack per clock (text or --json) on out; errors on
// err. Returns the exit code (0 success, 1 the design, constraints or analysis failed).
int vexel_cmd_sta(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
