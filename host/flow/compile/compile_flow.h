// The compile flow of the host: from an imported atom netlist to a retimed design, the way a
// compiler drives its stages. compile_retime fits the design (place and route), builds its timing
// netlist in the slow and the fast corner, reads the constraints and analyses timing (the figures
// "before"), marks the design as being retimed (snapshot "retimed") and hands it to the retiming
// engine through the engine step the caller supplies, then analyses the result again (the figures
// "after") and writes the netlist when asked. The engine step is the caller's (the host does not
// link the engine): it creates the engine for the environment, runs its retime entry and
// destroys it.
// Used by vexel retime, its tests and the benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/flow/compile/compile_floorplan.h"
#include "host/flow/compile/fresh_timing_check.h"
#include "host/flow/compile/fit_flow.h"

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class RTM_ENV;
class TDB_TIMING_MODEL;

// What the engine step reports.
enum class COMPILE_ENGINE_STATUS {
    RETIMED, // the engine ran and its retime succeeded
    FAILED,  // the engine ran and its retime failed
};

struct COMPILE_ENGINE_RESULT
{
    COMPILE_ENGINE_STATUS status = COMPILE_ENGINE_STATUS::FAILED;
    // When the step was the router's retime (the engine's retiming for the router): per super
    // clock transfer, in the engine's order, the kind of chain that limits it (0 none, 1 retiming
    // dependency loop, 2 not enough registers or a path limit, 3 short path against long path).
    bool router_retime = false;
    std::vector<int> router_limits;
};

using COMPILE_ENGINE_STEP = std::function<COMPILE_ENGINE_RESULT(CMP_FACADE &facade, RTM_ENV &env)>;

struct COMPILE_OPTIONS
{
    FIT_FLOW_OPTIONS fit;
    // The fit in place of fit_design(fit), e.g. the retiming-aware fit of vexel retime
    // --retiming-aware; null: fit_design. False with error.
    std::function<bool(CMP_FACADE &facade, FIT_RESULT &result, std::string &error)> fit_step;
    std::string sdc;        // constraints file; empty: none
    std::string write_blif; // the netlist at the end; empty: not written
    // Progress lines ("fit", "timing", the engine's iterations); null: none.
    std::function<void(const std::string &line)> progress;
    // What the engine step does, in the progress lines ("retiming", "retiming: 40%").
    std::string engine_stage = "retiming";
    // Warnings of the stages that go on (the constraints file's "FILE:LINE: ..."); null: dropped.
    std::function<void(const std::string &text)> warning;
    // The retimed design's timing against a fresh analysis of it (fresh_timing_check.h).
    bool check_fresh_timing = false;
    // The timing models the engine will time the design in (its setup models, then the hold
    // models not among them), asked before the timing netlist is built: the netlist gets those
    // corners besides the slow and the fast one the compile analyses. Null: the two only.
    std::function<std::vector<TDB_TIMING_MODEL>(CMP_FACADE &facade)> engine_timing_models;
    // The figures a report page draws: every end point's setup slack per clock before and after
    // the engine, the engine's iteration lines, the floorplan after it.
    bool collect_figures = false;
};

// Timing of one clock at one moment.
struct COMPILE_CLOCK_TIMING
{
    std::string name;
    int32_t period_ps = 0;
    std::optional<int32_t> setup_slack_ps, hold_slack_ps;
    // The launch clock of the worst setup and hold path when that path crosses from another clock
    // (the slack then belongs to that transfer, the Fmax to the clock's own paths); empty otherwise.
    std::string setup_slack_from, hold_slack_from;
    std::optional<double> fmax_mhz;
    int registers = 0; // registers clocked by the clock
    // After the engine: the clock's registers as the design is written (the BLIF writer's latches).
    std::optional<int> registers_written;
    // With COMPILE_OPTIONS::collect_figures: the worst setup slack of every end point the clock
    // captures at (sta_endpoint_setup_slacks).
    std::vector<int32_t> endpoint_setup_slacks_ps;
};

struct COMPILE_RESULT
{
    COMPILE_ENGINE_RESULT engine;
    std::vector<COMPILE_CLOCK_TIMING> before, after; // per clock, in the analyser's order
    int registers_before = 0, registers_after = 0;   // all registers of the design
    int unconstrained_start_points = 0, unconstrained_end_points = 0;
    int routed_connections = 0;
    std::vector<std::string> timing_models; // the corners the timing netlist was built in
    std::vector<std::string> cut_edges;
    bool wrote_blif = false;
    std::string blif_file; // where it was written (COMPILE_OPTIONS::write_blif)
    // Whether the engine changed the netlist (moved, added or removed a register, or changed a
    // power-up value); unset when the netlist could not be compared.
    std::optional<bool> netlist_changed;
    FIT_DEPOP_RESULT depop; // the fit's depopulation (COMPILE_OPTIONS::fit.depop)
    FIT_EARLY_RESULT early; // the fit's early retiming (COMPILE_OPTIONS::fit.early_retime)
    FRESH_TIMING_CHECK fresh_timing; // COMPILE_OPTIONS::check_fresh_timing, after a retime
    // The additional reset cycles per clock in the engine's generic database: what the previous
    // compile of the project stored, and what this one stored (filled by the caller, which links
    // the engine).
    std::map<std::string, int> reset_cycles_previous, reset_cycles_stored;
    // With COMPILE_OPTIONS::collect_figures: the engine's progress lines of its retiming
    // iterations ("retiming iteration N: ..."), in order, and the floorplan after the engine.
    std::vector<std::string> iteration_lines;
    COMPILE_FLOORPLAN floorplan;
};

// Fills the end points' setup slacks of clocks (collected by compile_collect_timing from the same
// analysis, in the same order). False with error when the analysis failed.
bool compile_collect_endpoint_slacks(std::vector<COMPILE_CLOCK_TIMING> &clocks, std::string &error);

// Runs the compile on the imported netlist (the facade must hold it, CMP_FACADE::set_atom_netlist).
// False with error when a stage before the engine failed, or the timing or the write of the result
// failed after it; the engine's own outcome is in result.engine.
bool compile_retime(CMP_FACADE &facade, const COMPILE_OPTIONS &options, const COMPILE_ENGINE_STEP &engine_step,
                    COMPILE_RESULT &result, std::string &error);

// The two stages of compile_retime, for a caller that works on the design between them (the
// compile of `vexel tcl`). compile_fit_and_time: fit, timing netlist, constraints and the timing
// before (result is reset first); compile_engine_and_time: the retime stage and what follows it.
// The facade is current during each call only.
bool compile_fit_and_time(CMP_FACADE &facade, const COMPILE_OPTIONS &options, COMPILE_RESULT &result, std::string &error);
bool compile_engine_and_time(CMP_FACADE &facade, const COMPILE_OPTIONS &options, const COMPILE_ENGINE_STEP &engine_step,
                             COMPILE_RESULT &result, std::string &error);

// Analyses the host's current timing netlist and collects the per-clock figures (registers per
// clock counted over its register nodes). False with error when the analysis failed.
bool compile_collect_timing(std::vector<COMPILE_CLOCK_TIMING> &clocks, int &registers, std::string &error);
