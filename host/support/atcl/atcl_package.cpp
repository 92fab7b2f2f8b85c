// Tcl binding of the host: current interpreter and package registration.
#include "host/support/atcl/atcl_package.h"

#include <cstdio>
#include <string>
#include <vector>

#include <tcl.h>

namespace {

// Holds the current interpreter and the one package setup in progress, and turns that setup into
// Tcl commands. A setup runs as begin, any number of callback registrations, then end, which
// creates the commands in the package's namespace and imports them. The interpreter must be set
// before end. All of this is file-wide state, so setups cannot be nested or interleaved.
Tcl_Interp *s_interp = nullptr;
bool s_dynamically_loading = true;

struct SETUP
{
    std::string package;
    std::string version;
    bool unregister = false;
    std::vector<ATCL_CALLBACK> callbacks;
    // Tells end whether a begin came before it.
    bool open = false;
};

SETUP s_setup;

// "::a::b" for a package name with or without the leading colons.
std::string namespace_of(const std::string &package)
{
    // "sta" becomes "::sta", while "::sta" stays as it is.
    return package.rfind("::", 0) == 0 ? package : "::" + package;
}

} // namespace

Tcl_Interp *atcl_get_interpreter() { return s_interp; }

void atcl_set_interpreter(Tcl_Interp *interp) { s_interp = interp; }

bool atcl_is_dynamically_loading() { return s_dynamically_loading; }

void atcl_set_dynamically_loading(bool on) { s_dynamically_loading = on; }

void atcl_begin_package_setup(const char *package_name, const char *version, const char *, const char *,
                              bool unregister)
{
    // Starting from a fresh SETUP drops callbacks left by a setup that was never ended.
    s_setup = SETUP();
    s_setup.package = package_name ? package_name : "";
    s_setup.version = version ? version : "";
    s_setup.unregister = unregister;
    s_setup.open = true;
}

void atcl_register_callbacks(const ATCL_CALLBACK *table)
{
    // The table ends at the row whose name is null; a null table adds nothing.
    for (const ATCL_CALLBACK *row = table; row && row->m_name; ++row)
        s_setup.callbacks.push_back(*row);
}

bool atcl_end_package_setup()
{
    // The shared setup is emptied before anything can fail, so each way out leaves none pending.
    SETUP setup = std::move(s_setup);
    s_setup = SETUP();
    // Ending without a begin, or ending an unregistering setup, counts as success and creates no
    // commands.
    if (!setup.open || setup.unregister)
        return true;
    Tcl_Interp *interp = s_interp;
    if (interp == nullptr)
        return false;
    const std::string ns = namespace_of(setup.package);
    if (Tcl_Eval(interp, ("namespace eval " + ns + " {}").c_str()) != TCL_OK)
        return false;
    bool ok = true;
    for (const ATCL_CALLBACK &cb : setup.callbacks) {
        const std::string full = ns + "::" + cb.m_name;
        if (Tcl_CreateObjCommand(interp, full.c_str(), cb.m_proc, nullptr, nullptr) == nullptr)
            ok = false;
    }
    // Every command of the package is exported and usable without its namespace.
    const std::string script = "namespace eval " + ns + " {namespace export *}\nnamespace import -force " + ns + "::*";
    // Export has to come before import, which takes exported names only; -force lets the import
    // replace commands of the same name.
    if (Tcl_Eval(interp, script.c_str()) != TCL_OK)
        ok = false;
    Tcl_ResetResult(interp);
    return ok;
}

void atcl_unregister_package(Tcl_Interp *interp)
{
    if (interp == nullptr || s_setup.package.empty())
        return;
    // The name comes from the setup in progress, so this has to run between begin and end; once
    // end has emptied the setup, the check above returns early.
    const std::string ns = namespace_of(s_setup.package);
    const std::string script = "if {[namespace exists " + ns + "]} {namespace delete " + ns + "}";
    Tcl_Eval(interp, script.c_str());
    Tcl_ResetResult(interp);
    // Tcl keeps a provided package in its database; forget it so that it can be required again.
    Tcl_Eval(interp, ("package forget " + s_setup.package).c_str());
    Tcl_ResetResult(interp);
}

void atcl_print_msg_impl(const char *text)
{
    // A null text prints an empty line.
    std::fprintf(stderr, "%s\n", text ? text : "");
}
