// The nine commands of the engine's Tcl package. They act on the host's current compile (its
// compiler facade, atom netlist and timing data), not on an engine object. Every command shares
// one frame: parse the arguments, stop when parsing failed or a help request was answered, act,
// return the Tcl code. A command that needs a compile when there is none, or a piece this build
// does not have, fails with a Tcl error naming what is missing; it never stops the process.
#include "flow/rtm_tcl_args_auto.h"

#include <fstream>
#include <map>
#include <string>

#include "host/support/atcl/atcl_args.h"
#include "host/support/atcl/atcl_package.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/compile/snapshot.h"
#include "host/support/gen/fio_path.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/flow/zcu/zcu_framework.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_range.h"
#include "config/rtm_zsf.h"
#include "core/rtm_dbg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "netlist/rtm_rnl_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "reports/rtm_fmax_summary.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

// Last: the Tcl header defines macros (CONST) that the engine headers use as names.
#include <tcl.h>

namespace {

int tcl_error(Tcl_Interp *interp, const std::string &text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

// The current compile's facade and atom netlist, or the reason there is none (the links the
// host's compile framework would report as internal errors).
struct CURRENT_COMPILE
{
    CMP_FACADE *facade = nullptr;
    CDB_ATOM_NETLIST *atom_netlist = nullptr;
    std::string missing;

    bool find(bool need_netlist)
    {
        facade = ZCU_FRAMEWORK::get_facade();
        if (facade == nullptr) {
            missing = "facade != NULL";
            return false;
        }
        if (!need_netlist)
            return true;
        CMP_ACTION_POINT_INSTANCE *ap = facade->get_cmp_action_point_instance();
        if (ap == nullptr) {
            missing = "cmp_action_point_instance != NULL";
            return false;
        }
        CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(ap);
        if (entries == nullptr) {
            missing = "db_entries != NULL";
            return false;
        }
        CDB_CHIP_DB_ENTRY *chip = entries->get_chip_db_entry();
        if (chip == nullptr) {
            missing = "chip_db_entry != NULL";
            return false;
        }
        atom_netlist = chip->get_atom_netlist();
        if (atom_netlist == nullptr) {
            missing = "atom_netlist != NULL";
            return false;
        }
        return true;
    }
};

int no_compile(Tcl_Interp *interp, const char *command, const CURRENT_COMPILE &c)
{
    return tcl_error(interp, std::string(command) + ": no design is being compiled (" + c.missing + ")");
}

// The frame of every command: action runs only after a clean parse that was no help request.
template <class ACTION>
int run_command(RTM_TCL_COMMAND command, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], ACTION &&action)
{
    ATCL_ARGS args;
    bool answered = false;
    const int code = rtm_auto_process_arguments(command, &args, &answered, objc, objv, interp);
    if (code != TCL_OK || answered)
        return code;
    return action(args);
}

} // namespace

int rtm_set_in_tdc_mode_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return run_command(RTM_TCL_SET_IN_TDC_MODE, interp, objc, objv, [&](const ATCL_ARGS &) {
        sta_set_in_tdc_mode(true);
        return TCL_OK;
    });
}

int rtm_run_beneficial_skew_analysis_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return run_command(RTM_TCL_RUN_BENEFICIAL_SKEW_ANALYSIS, interp, objc, objv, [&](const ATCL_ARGS &) {
        sta_set_in_tdc_mode(true);
        CURRENT_COMPILE c;
        if (!c.find(true))
            return no_compile(interp, "rtm_run_beneficial_skew_analysis", c);
        // The analysis's log is current before the prediction is made: its construction reads
        // the settings and writes what it read.
        rtm_dbg_init(RTM_DBG_LOG_POST_FIT_BSKEW);
        RTM_RACAD_RETIMING_PREDICTION predictor(c.facade, true, false);
        predictor.setup_post_fit_beneficial_skew(interp, c.atom_netlist);
        rtm_dbg_print("=== Fmax: Before BSKEW ===");
        rtm_report_fmax_summary("Before BSKEW", nullptr);
        predictor.load_options(cfg_is_on("zsta_racad_router_mode", false));
        predictor.perform_retiming_prediction();
        {
            std::ofstream marker(fio_get_unc_full_path("beneficial_skew_completed"), std::ios::trunc);
        }
        rtm_dbg_print("=== Fmax: After BSKEW ===");
        rtm_report_fmax_summary("After BSKEW", nullptr);
        if (!predictor.get_last_error().empty())
            return tcl_error(interp, "rtm_run_beneficial_skew_analysis: " + predictor.get_last_error());
        return TCL_OK;
    });
}

int rtm_cfg_tcl_command(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    ATCL_ARGS args;
    bool answered = false;
    const int code = rtm_auto_process_arguments(RTM_TCL_CFG, &args, &answered, objc, objv, interp);
    if (code != TCL_OK) {
        atcl_print_msg_impl("Oops");
        rtm_dbg_print("rtm_cfg: Oops");
        return code;
    }
    if (answered)
        return TCL_OK;
    const char *name = args.get_one_arg_pos_option(RTM_AUTO_ARGUMENT_CONFIG);
    const char *value = args.get_one_arg_pos_option(RTM_AUTO_ARGUMENT_VALUE);
    if (name == nullptr || value == nullptr || name[0] == '\0')
        return tcl_error(interp, "rtm_cfg: both -config KEY and -value TEXT are needed");
    std::string why;
    if (!rtm_cfg_check_value(name, value, why))
        return tcl_error(interp, std::string("rtm_cfg: ") + name + " " + why);
    std::map<std::string, std::string> given = {{name, value}};
    if (rtm_cfg_find(name) != nullptr && !rtm_cfg_check_relations(given, why))
        return tcl_error(interp, "rtm_cfg: " + why);
    rtm_cfg_set_and_refresh(name, value);
    return TCL_OK;
}

int rtm_dump_atom_netlist_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return run_command(RTM_TCL_DUMP_ATOM_NETLIST, interp, objc, objv, [&](const ATCL_ARGS &) {
        CURRENT_COMPILE c;
        if (!c.find(true))
            return no_compile(interp, "rtm_dump_atom_netlist", c);
        if (!rtm_dump_current_atom_netlist(c.facade, ".atom_dump"))
            return tcl_error(interp, "rtm_dump_atom_netlist: cannot write " + c.facade->get_output_base_name() +
                                         ".atom_dump");
        return TCL_OK;
    });
}

namespace {

// The slot-timing dumps: a compile with a timing netlist, then the dump of the timing-netlist
// manager. The wire dump compares the routed design with the final one, so it runs only in those
// two snapshots (anywhere else its body would stop the process).
int slot_timing_dump(RTM_TCL_COMMAND command, const char *name, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                     std::string (*dump)(TDB_NETLIST *, CDB_ATOM_NETLIST *, CMP_FACADE *), bool routed_or_final)
{
    return run_command(command, interp, objc, objv, [&](const ATCL_ARGS &) {
        CURRENT_COMPILE c;
        if (!c.find(true))
            return no_compile(interp, name, c);
        TDB_NETLIST *tdb = sta_get_db_mgr()->get_tdb_netlist();
        if (tdb == nullptr)
            return tcl_error(interp, std::string(name) + ": the design has no timing netlist");
        const std::string snapshot = flow_get_snapshot();
        if (routed_or_final && snapshot != "routed" && snapshot != "final")
            return tcl_error(interp, std::string(name) + ": the design is neither routed nor final");
        rtm_dbg_init(RTM_DBG_LOG_RETIME);
        const uint64_t saved_corners = MC_MICRO_DELAYS::s_num_corners;
        const std::string error = dump(tdb, c.atom_netlist, c.facade);
        MC_MICRO_DELAYS::s_num_corners = saved_corners;
        if (!error.empty())
            return tcl_error(interp, std::string(name) + ": " + error);
        return TCL_OK;
    });
}

} // namespace

int rtm_dump_hipi_reg_timing_data_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return slot_timing_dump(RTM_TCL_DUMP_HIPI_REG_TIMING_DATA, "rtm_dump_hipi_reg_timing_data", interp, objc, objv,
                            dump_hipi_reg_timing_data, false);
}

int rtm_dump_wire_timing_data_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return slot_timing_dump(RTM_TCL_DUMP_WIRE_TIMING_DATA, "rtm_dump_wire_timing_data", interp, objc, objv,
                            dump_wire_timing_data, true);
}

int rtm_dump_re_clock_trees_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return run_command(RTM_TCL_DUMP_RE_CLOCK_TREES, interp, objc, objv, [&](const ATCL_ARGS &) {
        rtm_dbg_init(RTM_DBG_LOG_RETIME);
        CURRENT_COMPILE c;
        if (!c.find(true))
            return no_compile(interp, "rtm_dump_re_clock_trees", c);
        TDB_NETLIST *tdb = sta_get_db_mgr()->get_tdb_netlist();
        if (tdb == nullptr)
            return tcl_error(interp, "rtm_dump_re_clock_trees: the design has no timing netlist");
        // The clock trees are read from the timing netlist and the routing graph: a map over a
        // view of the host netlist serves, without building its clock data.
        const uint64_t saved_corners = MC_MICRO_DELAYS::s_num_corners;
        {
            RTM_CORNER_MGR corners(tdb);
            RTM_RNL_NETLIST view(tdb, nullptr);
            RTM_HIPI_SLOT_MGR slots(&view, false, nullptr, nullptr, nullptr, nullptr);
            RTM_CLOCK_MAP map(tdb, &slots, &corners, c.atom_netlist);
            map.dump_re_clock_trees();
        }
        MC_MICRO_DELAYS::s_num_corners = saved_corners;
        return TCL_OK;
    });
}

int rtm_is_fast_forward_enabled_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return run_command(RTM_TCL_IS_FAST_FORWARD_ENABLED, interp, objc, objv, [&](const ATCL_ARGS &) {
        rtm_dbg_init(RTM_DBG_LOG_RETIME);
        CURRENT_COMPILE c;
        if (!c.find(false))
            return tcl_error(interp, "rtm_is_fast_forward_enabled: no design is being compiled (facade)");
        RTM_ZSF zsf(c.facade, false);
        Tcl_SetObjResult(interp, Tcl_NewIntObj(zsf.is_fast_forward_flow() ? 1 : 0));
        return TCL_OK;
    });
}

int rtm_get_db_dir_path_string_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return run_command(RTM_TCL_GET_DB_DIR_PATH_STRING, interp, objc, objv, [&](const ATCL_ARGS &) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(gen_get_db_dir_path_string().c_str(), -1));
        return TCL_OK;
    });
}
