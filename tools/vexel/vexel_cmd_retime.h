// `vexel retime`: import a design, fit it, time it, retime it with the engine and time the result.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/flow/compile/compile_flow.h"

struct BLIF_READ_RESULT;
struct VEXEL_OPTIONS;
struct VEXEL_RETIMING_AWARE_RESULT;
struct RTM_ENV;

// Exit codes of vexel retime.
inline constexpr int VEXEL_RETIME_OK = 0;
inline constexpr int VEXEL_RETIME_FAILED = 1; // the design, the constraints or the retime failed

// Prints per clock the period, setup and hold slack before and after and the register counts
// (text or --json) on out; progress lines and errors on err. Returns the exit code.
int vexel_cmd_retime(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);

// The run behind vexel retime with the caller's engine step: the design imported (path, r), its
// constraints file (sdc), settings loaded, the compile run (result). False, with the error
// printed on err, when a stage before the engine or the timing after it failed. With
// --retiming-aware the fit's prediction goes to retiming_aware when given. The --write-blif file
// is checked before the work and written at the end, unless the engine step writes it itself
// (write_blif_at_end false). engine_stage says what the engine step does in the progress lines.
// What synthesis made of a design given as Verilog (synth_summary_text), the netlist it wrote (as
// the user will find it, and netlist_file where it is while the run lasts) and what it could not
// put onto the device's blocks; empty for a design given as a netlist.
struct VEXEL_SYNTHESIS_SUMMARY
{
    std::string text, netlist, netlist_file;
    std::vector<std::string> notes;
};

// With synthesis given, a Verilog design's synthesis is described there as well as on err.
bool vexel_retime_compile(const VEXEL_OPTIONS &opts, const COMPILE_ENGINE_STEP &engine_step, std::string &path,
                          BLIF_READ_RESULT &r, std::string &sdc, COMPILE_RESULT &result, std::ostream &err,
                          VEXEL_RETIMING_AWARE_RESULT *retiming_aware = nullptr, bool write_blif_at_end = true,
                          const char *engine_stage = "retiming", VEXEL_SYNTHESIS_SUMMARY *synthesis = nullptr);

// The clock of the timing after the engine that is the clock before (by name; null when the
// analysis after has no such clock). The analyses need not list their clocks in one order.
const COMPILE_CLOCK_TIMING *vexel_clock_after(const COMPILE_RESULT &result, const COMPILE_CLOCK_TIMING &before);

// The engine step of a compile: the engine created for the environment, its main retime, the engine
// destroyed. A piece missing from this build makes the step "not available"; a retime that ran is
// "retimed" when ran (if given) also says so.
COMPILE_ENGINE_RESULT vexel_run_engine_retime(RTM_ENV &env, const std::function<bool()> &ran = {});

// "no clocks: WHAT TO DO" when no clock of the timing has a timed path (without constraints
// nothing is timed: add DESIGN.sdc beside the design or --sdc); empty when some clock is timed.
std::string vexel_no_clocks_text(const std::vector<COMPILE_CLOCK_TIMING> &clocks, const std::string &design_path,
                                 const std::string &sdc);
std::string vexel_no_clocks_text(bool timed, const std::string &design_path, const std::string &sdc);

// The delay profile as the summaries print it: under unit delays with what a unit is.
std::string vexel_delays_text(const std::string &delays);

// The exit code for the engine step's status; a failure is printed on err as "<what> failed".
int vexel_retime_exit_code(COMPILE_ENGINE_STATUS status, const std::string &what, std::ostream &err);

// The timing models the engine will time the design in (COMPILE_OPTIONS::engine_timing_models):
// the engine's choice of setup and hold models.
std::vector<TDB_TIMING_MODEL> vexel_engine_timing_models(CMP_FACADE &facade);
