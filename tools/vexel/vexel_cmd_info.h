// `vexel info`: import a design and describe what it holds.
#pragma once

#include <iosfwd>
#include <string>

struct VEXEL_OPTIONS;

// The bundled sample design (designs/sample.blif of the source tree).
std::string vexel_sample_design_path();

// Runs the info command: prints the summary (text or --json) on out, warnings and errors on err.
// Returns the exit code (0 success, 1 the design could not be read or written).
int vexel_cmd_info(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
