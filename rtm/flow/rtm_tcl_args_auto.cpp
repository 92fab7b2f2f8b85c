// The engine's Tcl package: argument tables, command definitions, registration and the exported
// entry points.
#include "flow/rtm_tcl_args_auto.h"

#include <memory>
#include <mutex>

#include "h/ztl_hash_sys.h"
#include "host/support/atcl/atcl_args.h"
#include "host/support/atcl/atcl_package.h"
#include "core/rtm_assert.h"

// Last: the Tcl header defines macros (CONST) that the engine headers use as names.
#include <tcl.h>

namespace {

// Entry 0 is the empty name.
const char *const s_argument_names[] = {"", "h", "help", "long_help", "config", "value"};
// The highest valid argument id, not the array's length: with the empty entry 0 the array has six
// entries.
constexpr int s_num_argument_names = 5;

// Shortened forms of help and long_help only. The full names, and h, are found in the common map
// instead.
const char *const s_abbreviations[] = {"he", "hel", "l", "lo", "lon", "long", "long_", "long_h", "long_he", "long_hel"};

const ZTL_HASH &common_name_map()
{
    // Built on the first call and then shared by all commands; the initialisation of a local
    // static is thread-safe.
    static const ZTL_HASH s_map(s_argument_names, s_num_argument_names);
    return s_map;
}

// One abbreviation map per command; every command has the same entries.
const ZTL_HASH &abbreviation_map(RTM_TCL_COMMAND command)
{
    static std::unique_ptr<ZTL_HASH> s_maps[RTM_TCL_NUM_COMMANDS];
    static std::once_flag s_once;
    // The first call fills the maps of all commands at once, and call_once makes other threads
    // wait until they are complete. The first letter decides the target: "he" gives help, "lo"
    // gives long_help.
    std::call_once(s_once, [] {
        for (auto &m : s_maps) {
            m = std::make_unique<ZTL_HASH>();
            m->reserve(20);
            for (const char *a : s_abbreviations)
                (*m)[a] = a[0] == 'h' ? RTM_AUTO_ARGUMENT_HELP : RTM_AUTO_ARGUMENT_LONG_HELP;
        }
    });
    return *s_maps[command];
}

// The lookup slot of a command definition takes only the name, so the command is fixed as a
// template argument and each command gets its own plain function.
template <RTM_TCL_COMMAND C>
int lookup_of(const char *name)
{
    return rtm_auto_argument_lookup(C, name);
}

// The all-zero entry closes a list. Argument ids start at 1, so it cannot be mistaken for an
// argument.
const ATCL_ARG_ENTRY s_no_args[] = {{0, 0, 0, {0, 0, 0}}};
const ATCL_ARG_ENTRY s_cfg_args[] = {
    {RTM_AUTO_ARGUMENT_CONFIG, 1, 1, {0, 0, 0}}, {RTM_AUTO_ARGUMENT_VALUE, 1, 1, {0, 0, 0}}, {0, 0, 0, {0, 0, 0}}};

#define RTM_CMD_DEF(C, NAME, ARGS) {"rtm_internal", NAME, rtm_auto_argument_name, lookup_of<C>, nullptr, nullptr, ARGS}

// Indexed by RTM_TCL_COMMAND in rtm_auto_process_arguments, so the rows must stay in the order of
// that enum.
const ATCL_CMD_DEFINITION s_definitions[RTM_TCL_NUM_COMMANDS] = {
    RTM_CMD_DEF(RTM_TCL_SET_IN_TDC_MODE, "rtm_set_in_tdc_mode", s_no_args),
    RTM_CMD_DEF(RTM_TCL_RUN_BENEFICIAL_SKEW_ANALYSIS, "rtm_run_beneficial_skew_analysis", s_no_args),
    RTM_CMD_DEF(RTM_TCL_CFG, "rtm_cfg", s_cfg_args),
    RTM_CMD_DEF(RTM_TCL_DUMP_ATOM_NETLIST, "rtm_dump_atom_netlist", s_no_args),
    RTM_CMD_DEF(RTM_TCL_DUMP_HIPI_REG_TIMING_DATA, "rtm_dump_hipi_reg_timing_data", s_no_args),
    RTM_CMD_DEF(RTM_TCL_DUMP_WIRE_TIMING_DATA, "rtm_dump_wire_timing_data", s_no_args),
    RTM_CMD_DEF(RTM_TCL_DUMP_RE_CLOCK_TREES, "rtm_dump_re_clock_trees", s_no_args),
    RTM_CMD_DEF(RTM_TCL_IS_FAST_FORWARD_ENABLED, "rtm_is_fast_forward_enabled", s_no_args),
    RTM_CMD_DEF(RTM_TCL_GET_DB_DIR_PATH_STRING, "rtm_get_db_dir_path_string", s_no_args),
};

#undef RTM_CMD_DEF

// Ties each Tcl command name to its C function. The names must match those in the definitions
// above, and the null row must stay last because the table is registered without a count.
const ATCL_CALLBACK s_callbacks[] = {
    {nullptr, "rtm_set_in_tdc_mode", rtm_set_in_tdc_mode_cmd},
    {nullptr, "rtm_run_beneficial_skew_analysis", rtm_run_beneficial_skew_analysis_cmd},
    {nullptr, "rtm_cfg", rtm_cfg_tcl_command},
    {nullptr, "rtm_dump_atom_netlist", rtm_dump_atom_netlist_cmd},
    {nullptr, "rtm_dump_hipi_reg_timing_data", rtm_dump_hipi_reg_timing_data_cmd},
    {nullptr, "rtm_dump_wire_timing_data", rtm_dump_wire_timing_data_cmd},
    {nullptr, "rtm_dump_re_clock_trees", rtm_dump_re_clock_trees_cmd},
    {nullptr, "rtm_is_fast_forward_enabled", rtm_is_fast_forward_enabled_cmd},
    {nullptr, "rtm_get_db_dir_path_string", rtm_get_db_dir_path_string_cmd},
    {nullptr, nullptr, nullptr},
};

// The commands made from the definitions, each on its first use; they live until process exit.
struct COMMAND_HOLDER
{
    // A slot is null until its command is first processed and is not reset afterwards, so a
    // pointer taken from it stays valid.
    std::unique_ptr<ATCL_CMD> m_cmds[RTM_TCL_NUM_COMMANDS];
    // Guards the filling of the slots, not the use of the commands in them.
    std::mutex m_mutex;
};

COMMAND_HOLDER &command_holder()
{
    static COMMAND_HOLDER s_holder;
    return s_holder;
}

// The static package, unless the binding loads packages dynamically.
struct STATIC_PACKAGE
{
    STATIC_PACKAGE()
    {
        // With a null interpreter Tcl only records the package as available for a later load;
        // Rtm_internal_Init does not run here.
        if (!atcl_is_dynamically_loading())
            Tcl_StaticPackage(nullptr, RTM_TCL_STATIC_PACKAGE_NAME, Rtm_internal_Init, nullptr);
    }
};
// Exists for its constructor, which runs while the library's static objects are initialised.
const STATIC_PACKAGE s_static_package;

} // namespace

const char *rtm_auto_argument_name(int id)
{
    (void)common_name_map();
    // Accepts ids 1 to 5. Both 0, the empty entry, and 6 are internal errors.
    if (id < 1 || id > s_num_argument_names)
        RTM_INTERNAL_ERROR("The calling function has passed an illegal RTM_AUTO_ARGUMENT_ENUM");
    return s_argument_names[id];
}

// Tries the full names first, then the command's abbreviations. "help" is found in the first step
// and "hel" in the second; a name in neither is UNKNOWN, while a null or empty name is NONE.
int rtm_auto_argument_lookup(RTM_TCL_COMMAND command, const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return RTM_AUTO_ARGUMENT_NONE;
    const ZTL_HASH::ITERATOR common = common_name_map().find(name);
    // Only the help options are accepted from the common map. "config" and "value" lie outside
    // this range and have no abbreviations, so they end as UNKNOWN.
    if (common.found() && common.value() >= RTM_AUTO_ARGUMENT_H && common.value() <= RTM_AUTO_ARGUMENT_LONG_HELP)
        return common.value();
    const ZTL_HASH::ITERATOR abbreviation = abbreviation_map(command).find(name);
    return abbreviation.found() ? abbreviation.value() : RTM_AUTO_ARGUMENT_UNKNOWN;
}

int rtm_auto_process_arguments(RTM_TCL_COMMAND command, ATCL_ARGS *args, bool *answered, int objc,
                               Tcl_Obj *const objv[], Tcl_Interp *interp)
{
    RTM_ASSERT(args != 0);
    COMMAND_HOLDER &holder = command_holder();
    ATCL_CMD *cmd = nullptr;
    {
        // The lock covers only the lookup and creation of the command, so two threads cannot both
        // build it; the arguments are processed after it is released.
        std::lock_guard<std::mutex> lock(holder.m_mutex);
        if (!holder.m_cmds[command])
            holder.m_cmds[command] = std::make_unique<ATCL_CMD>(s_definitions[command]);
        cmd = holder.m_cmds[command].get();
    }
    return args->process_tcl_command_arguments(*cmd, answered, objc, objv, interp);
}

extern "C" int rtm_rtm_internal_register_tcl()
{
    atcl_begin_package_setup(RTM_TCL_PACKAGE_NAME, RTM_TCL_PACKAGE_VERSION, nullptr, nullptr, false);
    atcl_register_callbacks(s_callbacks);
    // The result is kept until the interpreter has been checked, since the error message below
    // needs one to be stored in.
    const bool created = atcl_end_package_setup();
    Tcl_Interp *interp = atcl_get_interpreter();
    if (interp == nullptr)
        RTM_INTERNAL_ERROR("A Tcl interpreter must exist before registering ::velmora::rtm_internal!");
    if (!created) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("cannot create the commands of ::velmora::rtm_internal", -1));
        return TCL_ERROR;
    }
    // The package is announced only once its commands exist; Tcl's own result code goes back to
    // the caller.
    return Tcl_PkgProvideEx(interp, RTM_TCL_PACKAGE_NAME, RTM_TCL_PACKAGE_VERSION, nullptr);
}

extern "C" void rtm_rtm_internal_unregister_tcl()
{
    Tcl_Interp *interp = atcl_get_interpreter();
    if (interp == nullptr)
        RTM_INTERNAL_ERROR("A Tcl interpreter must exist before unregistering ::velmora::rtm_internal!");
    // Removal runs inside its own begin and end pair, as registration does, with the same package
    // name and version.
    atcl_begin_package_setup(RTM_TCL_PACKAGE_NAME, RTM_TCL_PACKAGE_VERSION, "vork_zen", "rtm_rtm_internal", true);
    atcl_unregister_package(interp);
    atcl_end_package_setup();
}

// Tcl's load command finds this function by its name, the package name followed by _Init. An
// interpreter that is already current is kept, even if another one is loading the library.
extern "C" int Rtm_internal_Init(Tcl_Interp *interp)
{
    // A plain tclsh loads the library without a host: the loading interpreter becomes current.
    if (atcl_get_interpreter() == nullptr)
        atcl_set_interpreter(interp);
    // A failure to provide the package is the loader's error, not a success.
    return rtm_rtm_internal_register_tcl();
}

// Called by Tcl's unload command. Both arguments are ignored: the commands are removed from the
// binding's current interpreter, not from the one passed in.
extern "C" int Rtm_internal_Unload(Tcl_Interp *, int)
{
    rtm_rtm_internal_unregister_tcl();
    return TCL_OK;
}
