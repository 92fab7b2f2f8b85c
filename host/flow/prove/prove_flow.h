// The host's verification flow: proves that a revised design (a retime's written netlist) behaves
// as the original, with Yosys and ABC doing the work. The flow writes their scripts, runs them
// with a time limit and reads their verdicts:
// - Yosys reads each side (BLIF: the front end synthesises a Verilog design with the project's
//   flow first and names the netlist in original_netlist / revised_netlist), flattens it, gives
//   every register cell the power-up value of its `init` attribute, gives adder cells and the
//   device's blocks their logic (the blocks' from the models file, by module name), makes
//   asynchronous clears and presets synchronous (`async2sync`, on both sides alike) and unmaps
//   the controls (`dffunmap`), so that each side is LUTs and plain registers with their power-up
//   values;
// - the flow prepares both for the comparison (power-up values left open, outputs masked during
//   the reset cycles, registers of several clocks each on its own, see prove_flow.cpp);
// - ABC builds their miter, one output per output pair, and proves it (`dprove`), or finds the
//   input sequence after which an output differs, which the flow writes out.
// Used by `vexel prove` and `vexel retime --prove`.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class PROVE_VERDICT
{
    EQUIVALENT,
    NOT_EQUIVALENT,
    UNDECIDED,
};

struct PROVE_OPTIONS
{
    std::string original;            // the golden design (BLIF)
    std::string revised;             // the design to prove against it (BLIF)
    // The BLIF read in place of original or revised when set: the netlist synthesised from a
    // Verilog design (original and revised still name the designs in messages).
    std::string original_netlist, revised_netlist;
    std::string top;                 // the model of both files to compare; empty: each file's top as
                                     // the importer takes it (the first model no other instantiates)
    // Verilog logic models of black-box cells (the device's RAM, LUTRAM and DSP blocks): a cell of
    // either side whose type a module of this file names takes that module's logic. Empty: none.
    std::string block_models;
    int reset_cycles = 0;            // outputs compared from this cycle on (0: from power-up)
    double timeout_seconds = 600;    // the whole proof, Yosys and ABC together
    std::string work_dir;            // scratch folder, made and removed by the flow
    std::string counterexample_file; // where a counterexample goes when the designs differ
    // Called about every ten seconds while a tool runs (seconds spent, what runs).
    std::function<void(double seconds, const std::string &step)> progress;
    // Keeps the scratch folder (for a look at the scripts and files the tools saw).
    bool keep_work_dir = false;
    // The logic models of the device's blocks (designs/yosys/block_logic.v): a cell of a model
    // the file defines is read as that logic (its parameters as the cell has them); empty: such
    // cells are refused as cells without a logic model.
    std::string block_logic;
};

struct PROVE_RESULT
{
    PROVE_VERDICT verdict = PROVE_VERDICT::UNDECIDED;
    // How the designs were compared: "power-up" (every register's power-up value known),
    // "open power-up free" (open power-up values free, the same on both sides for registers of
    // the same name), "open power-up witness" (for every power-up state of the revised design
    // one of the original computed from it, prove_power_up.h), "open power-up zero" (open
    // power-up values 0 on both sides).
    std::string method;
    double seconds = 0;
    int reset_cycles = 0;               // the reset cycles given
    int compared_from = 0;              // outputs compared from this cycle on (see PROVE_MORE_CYCLES)
    int open_registers = 0;             // registers whose power-up value is open, both sides
    // The clocks of the registers of both sides, by edge ("re clk", "fe slow").
    std::vector<std::string> clocks;
    // More than one clock or edge: each register on its own clock and edge, the comparison a
    // global step in which the clock inputs take any value (their edges where they change);
    // reset cycles (and compared_from) then count every clock's cycles (each clock net risen and
    // fallen that many times), and
    // cycle (NOT_EQUIVALENT) is the step, in which the counterexample lists every input.
    bool clocks_apart = false;
    std::string output;                 // NOT_EQUIVALENT: the output that differs
    int cycle = -1;                     // NOT_EQUIVALENT: the cycle it differs in (0: the first)
    std::string counterexample;         // NOT_EQUIVALENT: the file with the input sequence
    std::string reason;                 // UNDECIDED: why ("time limit", "the prover gave up")
    // What the proof holds for when that is less than the designs as they run: empty, or "every
    // register on one clock: ..." when a PLL's output clock runs at another rate or phase than its
    // reference clock, which its logic model passes through.
    std::string claim;
};

// Proves the designs of opts. False with error when the proof could not be made: a file that
// cannot be read, a design the tools refuse, designs whose inputs or outputs differ, Yosys or
// ABC missing.
bool prove_designs(const PROVE_OPTIONS &opts, PROVE_RESULT &result, std::string &error);

// The result line: "equivalent (12 s)", "equivalent after 2 reset cycles (3 s)", "NOT
// EQUIVALENT: output q[3] differs at cycle 4", "undecided after 600 s (design too large for the
// prover)"; with registers on more than one clock or edge, each proven on its own ("equivalent,
// clocks apart: clk, slow (3 s)", "... differs at step 7, clocks apart: ...").
std::string prove_result_text(const PROVE_RESULT &result);

// The clocks of a result by name, a falling edge's as "NAME (falling)".
std::vector<std::string> prove_clock_names(const PROVE_RESULT &result);

// The verdict as the JSON summaries name it: "equivalent", "not equivalent", "undecided".
const char *prove_verdict_name(PROVE_VERDICT verdict);

// With open power-up values, a difference from power-up 0 that a power-up state of the original
// shows too does not count: the outputs are compared again from the cycle after it, up to this
// many cycles past the reset cycles.
inline constexpr int PROVE_MORE_CYCLES = 16;

// The programs the flow runs are Yosys and ABC as synthesis finds them (VEXEL_YOSYS and VEXEL_ABC,
// else on PATH: host/support/gen/gen_tool_programs.h), looked up once when a proof starts and run by
// their absolute paths.
