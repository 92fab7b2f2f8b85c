// `vexel fit`: import a design, place and route it on a synthetic device, describe the fit.
#pragma once

#include <iosfwd>

struct VEXEL_OPTIONS;

// Runs the fit command: prints the summary (text or --json) on out, errors on err. Returns the exit
// code (0 success, 1 the design could not be read or fitted).
int vexel_cmd_fit(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
