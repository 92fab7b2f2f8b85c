// A project of a finished run, and the Tcl commands that reopen it for timing analysis:
// `project_open NAME` reads NAME.zpf (the project file vexel retime writes beside its reports),
// `create_timing_netlist -snapshot retimed` installs the timing netlist the run left (saved beside
// the project file), `read_sdc` without a file reads the project's constraints, and
// `update_timing_netlist` analyses it, so that report_timing reports on the retimed design as the
// run saw it. `project_close` forgets the project. Used by `vexel tcl` and vexel retime.
#pragma once

#include <string>

struct Tcl_Interp;

// Writes DIR/DESIGN.zpf and the current timing netlist as DIR/DESIGN.retimed.tdb (each through a
// temporary file); the error text, empty on success.
std::string sta_write_project(const std::string &dir, const std::string &design, const std::string &sdc);
// Registers project_open, project_close, create_timing_netlist and update_timing_netlist.
void sta_register_project_commands(Tcl_Interp *interp);
