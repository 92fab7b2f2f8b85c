// Synthesis of Verilog onto the synthetic device, standing in for a compiler's synthesis: the
// project's Yosys flow (designs/yosys/synth_vexel.ys) run on the user's sources in a child
// process, its netlist written as BLIF for the importer. The flow keeps registers as Yosys
// register cells with their enables and clears, puts arithmetic on carry chains, multipliers on DSP
// blocks and memories on RAM blocks and LUTRAMs (see the script). synth_describe says what it
// made, from the imported netlist. Used by the vexel front end for every command that takes a
// design.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class CDB_ATOM_NETLIST;

struct SYNTH_OPTIONS
{
    std::vector<std::string> sources;                         // .v / .sv files, in order
    std::string top;                                          // the top module
    std::vector<std::string> include_dirs;                    // -I
    std::vector<std::string> defines;                         // -D NAME[=VALUE]
    std::vector<std::pair<std::string, std::string>> params;  // the top's parameters
    std::string family;                                       // fm or nd (the flow is the same for both)
    std::string flow_dir;                                     // the folder of synth_vexel.ys and its maps
    std::string work_dir;                                     // where the script, log and netlist go
    std::string stem;                                         // their names: STEM.synth.ys, .synth.log, .blif
    int time_limit_seconds = 3600;
    std::string yosys;  // the program (a name is looked up on PATH); empty: VEXEL_YOSYS or yosys on PATH
};

struct SYNTH_RESULT
{
    bool ok = false;
    // What failed, one line: "FILE:LINE: message" for an error in a source, else "FILE: message".
    std::string error;
    std::string script, log, blif; // the files written
    // Warnings Yosys gave at a line of a source ("FILE:LINE: message"), and what the flow could not
    // put on the device's blocks (one line each: a memory made of registers and logic).
    std::vector<std::string> warnings, notes;
};

// Whether the file is a Verilog or SystemVerilog source by its name (.v, .sv).
bool synth_is_verilog_name(const std::string &path);

// The flow script for the options: the read of the sources, the top with its parameters, then
// the commands of FLOW_DIR/synth_vexel.ys with its map files named in FLOW_DIR, and the write of
// the netlist. Every path and value is quoted; false (with why) when one cannot be (a double
// quote or a line break in it) or the flow script cannot be read.
bool synth_make_script(const SYNTH_OPTIONS &opts, const std::string &blif, std::string &script, std::string &why);

// An `include that never ends (a file included inside itself with the same macros defined, or
// includes nested 200 deep), as one line "FILE:LINE: `include "NAME" ... (a.vh -> b.vh -> a.vh)";
// "" when there is none. Yosys's reader would follow such a loop until it is stopped.
std::string synth_include_loop(const SYNTH_OPTIONS &opts);

// Runs the flow (Yosys as a child process with arguments, its output in the log), showing its
// progress as it goes and stopping it past the time limit. The result's error holds Yosys's
// first error, with the source file and line when it names them.
SYNTH_RESULT synth_run(const SYNTH_OPTIONS &opts);

// What synthesis made, from the imported netlist: LUTs, registers by their controls, carry bits
// and chains, RAM blocks by mode, LUTRAMs and DSP blocks.
struct SYNTH_SUMMARY
{
    int luts = 0;
    int registers = 0;
    std::map<std::string, int> registers_by_controls; // "plain", "enable", "enable + synchronous clear", ...
    int carry_bits = 0, carry_chains = 0;
    std::map<std::string, int> ram_blocks_by_mode; // "simple dual-port", "true dual-port", "single-port"
    int lutrams = 0, dsp_blocks = 0;
    int dsp_registered = 0; // DSP blocks that register their inputs
    int dsp_pipelined = 0, dsp_output_registered = 0; // ... that use their pipeline, output register
};
SYNTH_SUMMARY synth_describe(const CDB_ATOM_NETLIST &netlist);
// The summary in one line: "40 LUTs, 24 registers (plain 10, enable 14), carry 14 bits in 2
// chains, RAM blocks 0, LUTRAM 2, DSP blocks 1 (1 with its input register, 1 with its output
// register)".
std::string synth_summary_text(const SYNTH_SUMMARY &s);
