// `vexel tcl SCRIPT.tcl`: a full Tcl interpreter, current for the host's Tcl binding, with the
// host's SDC, timing and project commands (a run's retimed timing netlist reopened), the compile
// commands (vexel_compile, vexel_retime, vexel_close: tools/vexel/vexel_tcl_compile.h) and the
// engine's package "::velmora::rtm_internal" 1.0 available through `package require`. The script's own arguments are in argv; `exit` ends the program with
// the script's code.
#include "tools/vexel/vexel_cmd_tcl.h"

#include <memory>
#include <ostream>

#include "host/support/atcl/atcl_package.h"
#include "host/support/gen/gen_file_io.h"
#include "host/timing/sta/sta_project_tcl.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "flow/rtm_tcl_args_auto.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_tcl_compile.h"

#include <tcl.h>

int vexel_cmd_tcl(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    (void)out;
    // A script that cannot be read has no line to name.
    if (std::string error; !gen_check_readable(opts.design, error)) {
        vexel_error(err, error);
        return 1;
    }
    Tcl_FindExecutable(nullptr);
    Tcl_Interp *interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK) {
        // A Tcl without its script library still runs plain scripts.
        Tcl_ResetResult(interp);
    }
    Tcl_Interp *saved = atcl_get_interpreter();
    atcl_set_interpreter(interp);
    sta_register_sdc_commands(interp);
    sta_register_project_commands(interp);
    // vexel_compile and its companions: a design compiled inside the script.
    auto compile_commands = std::make_unique<VEXEL_TCL_COMPILE_COMMANDS>(interp);
    // The engine is linked into this program: its package loads from the program itself.
    Tcl_StaticPackage(nullptr, RTM_TCL_STATIC_PACKAGE_NAME, Rtm_internal_Init, nullptr);
    const std::string ifneeded = std::string("package ifneeded ") + RTM_TCL_PACKAGE_NAME + " " +
                                 RTM_TCL_PACKAGE_VERSION + " {load {} " + RTM_TCL_STATIC_PACKAGE_NAME + "}";
    Tcl_Eval(interp, ifneeded.c_str());
    Tcl_SetVar(interp, "argv0", opts.design.c_str(), TCL_GLOBAL_ONLY);
    Tcl_SetVar(interp, "argv", "", TCL_GLOBAL_ONLY);
    Tcl_SetVar(interp, "argc", "0", TCL_GLOBAL_ONLY);
    const int code = Tcl_EvalFile(interp, opts.design.c_str());
    int rc = 0;
    if (code != TCL_OK) {
        vexel_error(err, opts.design + ":" + std::to_string(Tcl_GetErrorLine(interp)) + ": " +
                             Tcl_GetStringResult(interp));
        rc = 1;
    }
    compile_commands.reset();
    atcl_set_interpreter(saved);
    Tcl_DeleteInterp(interp);
    return rc;
}
