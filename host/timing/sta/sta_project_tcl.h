// A project of a finished run, and the Tcl commands that reopen it for timing analysis:
// `project_open NAME` reads NAME.zpf (the project file vexel retime writes beside its reports),
// `create_timing_netlist -snapshot retimed` installs the timing netlist the run left (saved beside
// the project file), `read_sdc` without a file reads the project's constraints, and
// `update_timing_netlist` analyses it, so that report_timing reports on the retimed design as the
// run saw it. `project_close` forgets the project. Used by `vexel tcl` and vexel retime.
#pragma once

#include <string>

struct Tcl_Interp;

// The project's name of a design, that of its project file (NAME.zpf) and of the reports the timing
// script writes (NAME.retime.sta.tao): the design's name with each space or character Tcl quotes
// in a list ({}[]$\";) written as "_".
std::string sta_project_name(const std::string &design);
// Writes DIR/NAME.zpf (NAME the project's name of the design) and the current timing netlist as
// DIR/DESIGN.retimed.tdb (each through a temporary file); the error text, empty on success.
std::string sta_write_project(const std::string &dir, const std::string &design, const std::string &sdc);
// Registers project_open, project_close, create_timing_netlist and update_timing_netlist.
void sta_register_project_commands(Tcl_Interp *interp);
