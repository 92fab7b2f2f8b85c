// `vexel hold-paths [DESIGN.blif] [retime's options but --retiming-aware and --early-retime]`: the
// compile of vexel retime with the engine's hold-only run in place of the retime: every hold path
// of the fitted design recorded and written as the four hold-path logs in the current directory,
// beside the engine's other debug files ("hold_violating_paths.log", "hold_satisfying_paths.log"
// and their "_verbose" forms). Prints the number of paths in each log (text or --json). Nothing is
// retimed.
#pragma once

#include <iosfwd>

struct VEXEL_OPTIONS;

int vexel_cmd_hold_paths(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
