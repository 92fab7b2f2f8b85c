// `vexel info`: import a design and describe what it holds.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/vexel/vexel_design.h" // vexel_sample_design_path

struct VEXEL_OPTIONS;

// Runs the info command: prints the summary (text or --json) on out, warnings and errors on err.
// Returns the exit code (0 success, 1 the design could not be read or written).
int vexel_cmd_info(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
