// The compile commands of `vexel tcl` (see vexel_tcl_compile.h).
#include "tools/vexel/vexel_tcl_compile.h"

#include <sstream>
#include <string>

#include "host/flow/blif/blif_reader.h"
#include "host/flow/blif/blif_writer.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/compile/compile_flow.h"
#include "host/flow/compile/snapshot.h"
#include "host/device/device/dev_constants.h"
#include "host/flow/zcu/zcu_framework.h"
#include "host/timing/tdb/tdb_corner.h"
#include "flow_retimers/rtm_flow_retimer_orchestration.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_depop.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_early_retime.h"
#include "tools/vexel/vexel_generic_db.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"

#include <tcl.h>

// Backs four Tcl commands that compile a design inside a script, with one heap-allocated COMPILE
// holding everything a compile needs between commands. vexel_compile builds it in a local pointer
// and hands it to the owner only once fit and timing have succeeded; vexel_retime and
// vexel_write_blif then work on that object, and vexel_close drops it. Member order matters
// because destruction runs backwards: the facade holds a raw pointer to the netlist in design, so
// design is declared first and outlives it. The options point at the sibling hook members, so a
// COMPILE must stay at one address, and only the pointer to it is moved.
struct VEXEL_TCL_COMPILE_COMMANDS::COMPILE
{
    VEXEL_OPTIONS opts;
    std::string path, sdc;
    BLIF_READ_RESULT design;
    CMP_FACADE facade;
    std::unique_ptr<ZCU_SCOPED_FACADE> current; // after the facade: released before it
    FIT_DEPOP_HOOKS depop;
    FIT_EARLY_RETIME_HOOK early;
    COMPILE_OPTIONS options;
    COMPILE_RESULT result;
    bool retimed = false;
};

namespace {

// Leaves the message as the interpreter's result and returns TCL_ERROR, so a command can fail with
// a single return statement. The length -1 makes Tcl read up to the terminating null.
int tcl_error(Tcl_Interp *interp, const std::string &text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

using OWNER = VEXEL_TCL_COMPILE_COMMANDS;

// Arguments are checked in full before the open compile is dropped, so a mistyped option leaves
// the current design usable. After that point a failure leaves no current compile, since the new
// one is still local and is destroyed on return.
int cmd_compile(void *data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    OWNER &owner = *static_cast<OWNER *>(data);
    static const char *usage = "vexel_compile DESIGN.blif ?-sdc FILE? ?-settings FILE? ?-family fm|nd? "
                               "?-delays default|unit? ?-depop? ?-early_retime? ?-o DIR?";
    if (objc < 2)
        return tcl_error(interp, std::string("usage: ") + usage);
    auto c = std::make_unique<OWNER::COMPILE>();
    c->opts.design = Tcl_GetString(objv[1]);
    for (int i = 2; i < objc; ++i) {
        const std::string a = Tcl_GetString(objv[i]);
        const bool has_value = i + 1 < objc;
        // Advances i past the value it returns, so it may be called once per option and only when
        // has_value holds. The next word is taken as it stands: in "-o -depop" the directory is
        // "-depop" and depopulation stays off.
        auto value = [&]() { return std::string(Tcl_GetString(objv[++i])); };
        if (a == "-depop")
            c->opts.depop = true;
        else if (a == "-early_retime")
            c->opts.early_retime = true;
        else if (!has_value && (a == "-sdc" || a == "-settings" || a == "-family" || a == "-delays" || a == "-o"))
            return tcl_error(interp, "vexel_compile: " + a + " needs a value");
        else if (a == "-sdc")
            c->opts.sdc = value();
        else if (a == "-settings")
            c->opts.settings = value();
        else if (a == "-o")
            c->opts.output_dir = value();
        else if (a == "-family") {
            c->opts.family = value();
            if (c->opts.family != "fm" && c->opts.family != "nd")
                return tcl_error(interp, "vexel_compile: -family is fm or nd, not \"" + c->opts.family + "\"");
        } else if (a == "-delays") {
            c->opts.delays = value();
            if (c->opts.delays != "default" && c->opts.delays != "unit")
                return tcl_error(interp, "vexel_compile: -delays is default or unit, not \"" + c->opts.delays + "\"");
        } else
            return tcl_error(interp, "vexel_compile: unknown option \"" + a + "\"; usage: " + usage);
    }
    // One compile at a time: the one open is closed first.
    owner.m_compile.reset();
    std::ostringstream err;
    // Turns the text collected in err into one Tcl error. Trailing newlines go, then the 14
    // characters of a leading "vexel: error: ", so "vexel: error: bad file\n" becomes
    // "vexel_compile: bad file". The fallback serves when nothing was written.
    auto failed = [&](const std::string &fallback) {
        std::string text = err.str();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text.rfind("vexel: error: ", 0) == 0)
            text = text.substr(14);
        return tcl_error(interp, "vexel_compile: " + (text.empty() ? fallback : text));
    };
    if (!vexel_import_design(c->opts, c->path, c->design, err))
        return failed("cannot read " + c->opts.design);
    c->sdc = vexel_sdc_path(c->opts, c->path);
    if (!vexel_set_output_directory(c->facade, c->opts, vexel_compile_name(c->path), err,
                                    vexel_design_identity(c->path)))
        return failed("cannot write into " + c->opts.output_dir);
    if (!c->opts.settings.empty()) {
        std::string error;
        if (!c->facade.load_settings_file(c->opts.settings, error))
            return tcl_error(interp, "vexel_compile: " + error);
    }
    // Passes a raw pointer: the netlist remains owned by c->design.
    c->facade.set_atom_netlist(c->design.netlist.get(), vexel_compile_name(c->path));
    vexel_generic_db_begin_compile(); // a new compile: an earlier compile's reset cycles are replaced
    if (c->opts.depop) {
        vexel_enable_depopulation(c->facade);
        c->depop = vexel_depop_hooks(c->sdc);
        // Points into the heap object, not at a local, so the address stays good when c is moved
        // to the owner and vexel_retime reuses the same options.
        c->options.fit.depop = &c->depop;
    }
    if (c->opts.early_retime) {
        c->early = vexel_early_retime_hook(c->sdc);
        c->options.fit.early_retime = &c->early;
    }
    // Only "nd" selects ND; any other value, including an unset one, gives FM.
    c->options.fit.family = c->opts.family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    c->options.fit.unit_delays = c->opts.delays == "unit";
    c->options.sdc = c->sdc;
    c->options.engine_timing_models = vexel_engine_timing_models;
    std::string error;
    if (!compile_fit_and_time(c->facade, c->options, c->result, error))
        return tcl_error(interp, "vexel_compile: " + c->path + ": " + error);
    c->current = std::make_unique<ZCU_SCOPED_FACADE>(&c->facade);
    // Read before the move below, which leaves c null.
    const std::string name = c->design.netlist->get_design_name();
    owner.m_compile = std::move(c);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name.c_str(), -1));
    return TCL_OK;
}

// Works on the open compile in place and reuses its options and result, so the engine's outcome
// lands in the same COMPILE that vexel_write_blif reads.
int cmd_retime(void *data, Tcl_Interp *interp, int objc, Tcl_Obj *const[])
{
    OWNER &owner = *static_cast<OWNER *>(data);
    if (objc != 1)
        return tcl_error(interp, "usage: vexel_retime");
    OWNER::COMPILE *c = owner.m_compile.get();
    if (c == nullptr)
        return tcl_error(interp, "vexel_retime: no design is being compiled (vexel_compile first)");
    if (c->retimed)
        return tcl_error(interp, "vexel_retime: the design is retimed already");
    std::string error;
    // Takes no argument, so what it clears lives outside this compile; it has to run before the
    // engine does.
    rtm_flow_retimer_clear_registers();
    const bool ok = compile_engine_and_time(
        c->facade, c->options, [](CMP_FACADE &, RTM_ENV &env) { return vexel_run_engine_retime(env); }, c->result,
        error);
    // Set before ok is tested, so one attempt is allowed per compile whether or not it succeeds.
    // Another try needs a new vexel_compile.
    c->retimed = true;
    if (!ok)
        return tcl_error(interp, "vexel_retime: " + error);
    // The retimed design moves on to the compile's last stage.
    flow_set_snapshot("final");
    // Two outcomes are kept apart: an error from the flow has already returned as a Tcl error,
    // while an engine that ends in a status other than RETIMED gives the ordinary result "failed"
    // with TCL_OK. A script must therefore compare the result, as catch will not notice it.
    const bool retimed = c->result.engine.status == COMPILE_ENGINE_STATUS::RETIMED;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(retimed ? "retimed" : "failed", -1));
    return TCL_OK;
}

int cmd_write_blif(void *data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return tcl_error(interp, "usage: vexel_write_blif FILE");
    const OWNER::COMPILE *c = static_cast<OWNER *>(data)->m_compile.get();
    if (c == nullptr)
        return tcl_error(interp, "vexel_write_blif: no design is being compiled (vexel_compile first)");
    // An empty string means the file was written; otherwise the string is the reason.
    const std::string error = blif_write_file(*c->design.netlist, Tcl_GetString(objv[1]));
    if (!error.empty())
        return tcl_error(interp, "vexel_write_blif: " + error);
    return TCL_OK;
}

int cmd_close(void *data, Tcl_Interp *interp, int objc, Tcl_Obj *const[])
{
    if (objc != 1)
        return tcl_error(interp, "usage: vexel_close");
    // Resetting an empty pointer does nothing, so closing with no compile open succeeds too.
    static_cast<OWNER *>(data)->m_compile.reset();
    return TCL_OK;
}

} // namespace

// Each command gets this as its client data, so the object must stay at its address while the
// commands are registered. No delete callback is given; the destructor removes them.
VEXEL_TCL_COMPILE_COMMANDS::VEXEL_TCL_COMPILE_COMMANDS(Tcl_Interp *interp) : m_interp(interp)
{
    Tcl_CreateObjCommand(interp, "vexel_compile", cmd_compile, this, nullptr);
    Tcl_CreateObjCommand(interp, "vexel_retime", cmd_retime, this, nullptr);
    Tcl_CreateObjCommand(interp, "vexel_write_blif", cmd_write_blif, this, nullptr);
    Tcl_CreateObjCommand(interp, "vexel_close", cmd_close, this, nullptr);
}

// Uses m_interp, so the interpreter must still exist here. The compile is closed first, then the
// commands go, because they would otherwise keep a pointer to a destroyed owner.
VEXEL_TCL_COMPILE_COMMANDS::~VEXEL_TCL_COMPILE_COMMANDS()
{
    m_compile.reset();
    Tcl_DeleteCommand(m_interp, "vexel_compile");
    Tcl_DeleteCommand(m_interp, "vexel_retime");
    Tcl_DeleteCommand(m_interp, "vexel_write_blif");
    Tcl_DeleteCommand(m_interp, "vexel_close");
}
