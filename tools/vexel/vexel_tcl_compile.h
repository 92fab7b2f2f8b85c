// The compile of `vexel tcl`: host commands that compile a design inside the script, so that the
// engine's Tcl commands and the timing commands work on it.
//   vexel_compile DESIGN.blif ?-sdc F? ?-settings F? ?-family fm|nd? ?-delays default|unit? ?-depop?
//                 ?-early_retime? ?-o DIR?
//       imports, fits and times the design (snapshot "routed") and keeps it as the current compile;
//       returns the design's name. A compile already open is closed first.
//   vexel_retime   retimes the current compile with the engine, times it again and moves it to the
//                  snapshot "final"; returns "retimed" or "failed".
//   vexel_write_blif FILE  writes the current compile's netlist as it stands (the retimed design
//                  after vexel_retime) as BLIF.
//   vexel_close    ends the current compile (also done when the interpreter goes away).
#pragma once

#include <memory>

struct Tcl_Interp;

// Owner of the current compile; the commands live as long as it does.
class VEXEL_TCL_COMPILE_COMMANDS
{
public:
    explicit VEXEL_TCL_COMPILE_COMMANDS(Tcl_Interp *interp);
    ~VEXEL_TCL_COMPILE_COMMANDS();
    VEXEL_TCL_COMPILE_COMMANDS(const VEXEL_TCL_COMPILE_COMMANDS &) = delete;
    VEXEL_TCL_COMPILE_COMMANDS &operator=(const VEXEL_TCL_COMPILE_COMMANDS &) = delete;

    struct COMPILE;
    std::unique_ptr<COMPILE> m_compile;

private:
    Tcl_Interp *m_interp;
};
