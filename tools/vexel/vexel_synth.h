// Verilog designs: every command that takes a design synthesises Verilog sources with the
// project's flow (host/flow/synth) into the output directory, then imports the netlist it made;
// `vexel synth` runs the synthesis alone.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/flow/synth/synth_yosys.h"

struct VEXEL_OPTIONS;

// Synthesises the options' Verilog sources (--top, -I, -D, --param, --family) into the output
// directory (-o), which it makes: TOP.blif, the script TOP.synth.ys (run by hand with `yosys -s`)
// and its log TOP.synth.log. Prints Yosys's warnings at the sources' lines and what could not go
// onto the device's blocks as warnings on err; false with one error line when synthesis failed.
// into_run: the files go into the folder of the command's run (vexel_run_begin_synthesis), and
// reach the output directory when it ends well; a file of the user's standing at one of their
// places stops it first, and the log of a failed synthesis is kept in the system's temporary
// folder, which the error names.
bool vexel_synthesise(const VEXEL_OPTIONS &opts, SYNTH_RESULT &result, std::ostream &err, bool into_run = false);

// Removes what this process's syntheses made in the output directory (the netlist, script and log
// files that were not there before, and the output directory itself when a synthesis made it and
// it is left empty): called when the run fails, so that a failed run leaves nothing it made.
void vexel_synthesis_abandon();

// What vexel_synthesis_abandon would remove: the files, and the folders outermost first (for the
// end of an interrupted run, which removes them in a fresh start of the program).
void vexel_synthesis_made(std::vector<std::string> &files, std::vector<std::string> &dirs);

// `vexel synth FILES.v --top TOP [--write-blif FILE]`: synthesises, imports the netlist and says
// what synthesis made (text or --json); --write-blif copies the netlist there. Returns the exit
// code (0 success, 1 a failed synthesis or a netlist that does not import).
int vexel_cmd_synth(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);
