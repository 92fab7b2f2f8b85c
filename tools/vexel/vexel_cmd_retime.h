// `vexel retime`: import a design, fit it, time it, retime it with the engine and time the result.
#pragma once

#include <iosfwd>

struct VEXEL_OPTIONS;

// Exit codes of vexel retime.
inline constexpr int VEXEL_RETIME_OK = 0;
inline constexpr int VEXEL_RETIME_FAILED = 1;        // the design, the constraints or the retime failed
inline constexpr int VEXEL_RETIME_NOT_AVAILABLE = 3; // a piece the retime needs is missing from this build

// Prints per clock the period, setup and hold slack before and after and the register counts
// (text or --json) on out; progress lines and errors on err. Returns the exit code.
int vexel_cmd_retime(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
