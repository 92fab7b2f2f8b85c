// Reading a project settings file: a Tcl script evaluated in a private safe interpreter
// (host/support/atcl/atcl_safe_script.h: no programs run, no files written, time and command limits)
// that knows the assignment commands
//     set_global_assignment -name NAME VALUE
//     set_instance_assignment -name NAME -to TARGET VALUE
// NAME is a setting's name (any case) or its numeric id. Errors name the file and the line.
#include <tcl.h>

#include <cctype>

#include "host/support/atcl/atcl_safe_script.h"
#include "host/support/gen/gen_text.h"
#include "host/design/hdb/hdb_option.h"

namespace {

struct LOAD_CONTEXT
{
    HDB_OPTION_DB *db;
    ATCL_SAFE_SCRIPT *script;
};

int assignment_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], bool instance)
{
    auto *ctx = static_cast<LOAD_CONTEXT *>(data);
    const char *cmd = Tcl_GetString(objv[0]);
    std::string name, target, value;
    bool have_name = false, have_target = false, have_value = false;
    auto error = [&](const std::string &msg) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(gen_readable_text(msg).c_str(), -1));
        atcl_note_failure(interp);
        return TCL_ERROR;
    };
    for (int i = 1; i < objc; ++i) {
        std::string a = Tcl_GetString(objv[i]);
        if (a == "-name" || (instance && a == "-to")) {
            if (i + 1 >= objc)
                return error(std::string(cmd) + ": " + a + " needs a value");
            (a == "-name" ? name : target) = Tcl_GetString(objv[++i]);
            (a == "-name" ? have_name : have_target) = true;
        } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            return error(std::string(cmd) + ": unknown option '" + a + "'");
        } else if (!have_value) {
            value = a;
            have_value = true;
        } else {
            return error(std::string(cmd) + ": more than one value ('" + value + "' and '" + a + "')");
        }
    }
    if (!have_name)
        return error(std::string(cmd) + ": missing -name NAME");
    if (instance && (!have_target || target.empty()))
        return error(std::string(cmd) + ": missing -to TARGET");
    if (!have_value)
        return error(std::string(cmd) + ": missing the value of " + name);
    const HDB_SETTING_INFO *setting = hdb_find_setting_by_name(name);
    if (setting == nullptr)
        return error("unknown setting name '" + name + "'");
    HDB_OPTION *option = instance ? ctx->db->get_instance_option(target) : ctx->db->get_project_option();
    std::string why;
    HDB_ASSIGNMENT *a = option->create_assignment(
        {instance ? HDB_ASGN_KIND_INSTANCE : HDB_ASGN_KIND_GLOBAL, setting->id, value, false}, &why);
    if (a == nullptr)
        return error(why);
    // The file and line of the command: Tcl knows them while the command runs.
    a->set_source(ctx->script->where());
    return TCL_OK;
}

int global_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return assignment_command(data, interp, objc, objv, false);
}

int instance_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    return assignment_command(data, interp, objc, objv, true);
}

bool load_settings(HDB_OPTION_DB *db, const std::string *path, const std::string &text, const std::string &label,
                   std::string &error)
{
    ATCL_SAFE_SCRIPT script("settings file");
    LOAD_CONTEXT ctx{db, &script};
    Tcl_CreateObjCommand(script.interp(), "set_global_assignment", global_command, &ctx, nullptr);
    Tcl_CreateObjCommand(script.interp(), "set_instance_assignment", instance_command, &ctx, nullptr);
    return path ? script.eval_file(*path, error) : script.eval_text(text, label, error);
}

} // namespace

bool HDB_OPTION_DB::load_settings_text(const std::string &text, const std::string &source_name, std::string &error)
{
    return load_settings(this, nullptr, text, source_name, error);
}

bool HDB_OPTION_DB::load_settings_file(const std::string &path, std::string &error)
{
    return load_settings(this, &path, std::string(), path, error);
}
