// The engine's Tcl package "::velmora::rtm_internal" 1.0: the argument tables of its nine
// commands and the package's exported entry points. The command procedures are in
// rtm_commands.cpp.
//
// In a host that links the engine (vexel), the package is required like any other once the host
// made its interpreter current and registered the static package; in a plain tclsh it is loaded
// from the library (`load librtm.so Rtm_internal`, which a pkgIndex.tcl beside the library does
// for `package require ::velmora::rtm_internal`).
#pragma once

struct Tcl_Interp;
struct Tcl_Obj;
class ATCL_ARGS;

inline constexpr const char *RTM_TCL_PACKAGE_NAME = "::velmora::rtm_internal";
inline constexpr const char *RTM_TCL_PACKAGE_VERSION = "1.0";
inline constexpr const char *RTM_TCL_STATIC_PACKAGE_NAME = "Rtm_internal";

// Ids of the package's argument names.
enum RTM_AUTO_ARGUMENT_ENUM : int {
    RTM_AUTO_ARGUMENT_UNKNOWN = 0,
    RTM_AUTO_ARGUMENT_H = 1,
    RTM_AUTO_ARGUMENT_HELP = 2,
    RTM_AUTO_ARGUMENT_LONG_HELP = 3,
    RTM_AUTO_ARGUMENT_CONFIG = 4,
    RTM_AUTO_ARGUMENT_VALUE = 5,
    RTM_AUTO_ARGUMENT_NONE = 6,
};

// The nine commands, in table order.
enum RTM_TCL_COMMAND : int {
    RTM_TCL_SET_IN_TDC_MODE,
    RTM_TCL_RUN_BENEFICIAL_SKEW_ANALYSIS,
    RTM_TCL_CFG,
    RTM_TCL_DUMP_ATOM_NETLIST,
    RTM_TCL_DUMP_HIPI_REG_TIMING_DATA,
    RTM_TCL_DUMP_WIRE_TIMING_DATA,
    RTM_TCL_DUMP_RE_CLOCK_TREES,
    RTM_TCL_IS_FAST_FORWARD_ENABLED,
    RTM_TCL_GET_DB_DIR_PATH_STRING,
    RTM_TCL_NUM_COMMANDS
};

// The name of an argument id 1 to 5; any other id is an internal error.
const char *rtm_auto_argument_name(int id);
// The id of an argument name for one command: the help names and their abbreviations; 0 for any
// other name, 6 for a null or empty one.
int rtm_auto_argument_lookup(RTM_TCL_COMMAND command, const char *name);
// Parses a command line of the command (Tcl code; *answered when the binding answered a help
// request). A null args is an internal error.
int rtm_auto_process_arguments(RTM_TCL_COMMAND command, ATCL_ARGS *args, bool *answered, int objc,
                               Tcl_Obj *const objv[], Tcl_Interp *interp);

// The command procedures (rtm_commands.cpp).
int rtm_set_in_tdc_mode_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_run_beneficial_skew_analysis_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_cfg_tcl_command(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_dump_atom_netlist_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_dump_hipi_reg_timing_data_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_dump_wire_timing_data_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_dump_re_clock_trees_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_is_fast_forward_enabled_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int rtm_get_db_dir_path_string_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

extern "C" {
// The package's init procedure: makes interp the binding's current interpreter when there is none,
// registers the package and returns the result of providing it.
int Rtm_internal_Init(Tcl_Interp *interp);
int Rtm_internal_Unload(Tcl_Interp *interp, int flags);
// Registers the package in the binding's current interpreter; the Tcl code of providing it.
int rtm_rtm_internal_register_tcl();
void rtm_rtm_internal_unregister_tcl();
}
