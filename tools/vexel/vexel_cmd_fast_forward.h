// `vexel fast-forward`: the compile of vexel retime in the engine's Fast Forward mode; the step
// table and the recommendations.
#pragma once

#include <iosfwd>

struct VEXEL_OPTIONS;

// Prints the Fast Forward steps (what each relaxed, Fmax per clock), where it stopped and the
// recommendations (text or --json) on out; progress lines and errors on err. Exit codes as vexel
// retime's.
int vexel_cmd_fast_forward(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
