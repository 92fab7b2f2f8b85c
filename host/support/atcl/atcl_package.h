// Tcl binding of the host: the current interpreter and the registration of command packages.
//
// A package registers in three calls: atcl_begin_package_setup (its namespace name, version and
// whether it is being registered or removed), atcl_register_callbacks (its command table) and
// atcl_end_package_setup, which creates each command as NAMESPACE::COMMAND in the current
// interpreter, exports it from the namespace and imports it into the global namespace (or, when
// removing, deletes the namespace with its commands). The interpreter is the one the host made
// current: `vexel tcl` makes its own; a library loaded into a plain tclsh makes the loading
// interpreter current in its init procedure.
// Used by the engine's Tcl package and by the vexel program.
#pragma once

struct Tcl_Interp;
struct Tcl_Obj;

using ATCL_OBJ_CMD_PROC = int (*)(void *client_data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// One row of a package's command table; a row with a null name ends the table.
struct ATCL_CALLBACK
{
    const char *m_reserved;
    const char *m_name;
    ATCL_OBJ_CMD_PROC m_proc;
};

// The current interpreter (null when the host has none).
Tcl_Interp *atcl_get_interpreter();
// Makes interp current (null: none).
void atcl_set_interpreter(Tcl_Interp *interp);
// Whether packages are loaded into the interpreter by Tcl's `load` (then a library registers no
// static package when it is loaded). True unless the host said it links its packages statically.
bool atcl_is_dynamically_loading();
void atcl_set_dynamically_loading(bool on);

// Package set-up. module_name and init_name are informational; unregister selects removal.
void atcl_begin_package_setup(const char *package_name, const char *version, const char *module_name,
                              const char *init_name, bool unregister);
void atcl_register_callbacks(const ATCL_CALLBACK *table);
// Creates (or removes) the commands of the set-up in the current interpreter; false when there
// is none or a command could not be created.
bool atcl_end_package_setup();
// Removes the package being set up from interp: its namespace and the commands imported from it.
void atcl_unregister_package(Tcl_Interp *interp);

// A message of a command to the user (stderr, one line).
void atcl_print_msg_impl(const char *text);
