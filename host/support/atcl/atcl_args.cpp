// Tcl binding of the host: argument parsing of package commands.
#include "host/support/atcl/atcl_args.h"

#include <cstring>

#include <tcl.h>

// Turns a Tcl command line into a map from argument id to text, driven by the command's definition
// table. Each word is resolved to an id, checked and stored; required arguments are checked after
// the last word. Errors and help texts are left as the interpreter's result, and the usage text
// built here serves both. Callers look at the return code and the answered flag first, then query
// the values by id.
std::string ATCL_CMD::usage() const
{
    std::string s = std::string("Usage: ") + m_definition.m_command + " [-h | -help | -long_help]";
    for (const ATCL_ARG_ENTRY *e = m_definition.m_args; e && e->m_id != 0; ++e) {
        const char *name = m_definition.m_name_of(e->m_id);
        const std::string arg = std::string("-") + name + (e->m_takes_value ? " <value>" : "");
        s += e->m_optional ? " [" + arg + "]" : " " + arg;
    }
    return s;
}

namespace {

// The argument id of an option name (without its dash) for cmd: the help arguments through the
// command's lookup, every other argument by its exact name in the list; 0 when unknown.
int resolve(const ATCL_CMD_DEFINITION &d, const char *name, const ATCL_ARG_ENTRY **entry)
{
    *entry = nullptr;
    // The lookup's answer counts for the help ids alone. Any other name must equal a listed one
    // exactly, so an abbreviation the lookup knows is still refused for ordinary options.
    const int id = d.m_lookup(name);
    if (id == ATCL_ARG_HELP_SHORT || id == ATCL_ARG_HELP || id == ATCL_ARG_LONG_HELP)
        return id;
    for (const ATCL_ARG_ENTRY *e = d.m_args; e && e->m_id != 0; ++e)
        if (std::strcmp(d.m_name_of(e->m_id), name) == 0) {
            *entry = e;
            return e->m_id;
        }
    return 0;
}

// Returns the error code so that a caller can set the message and leave in one statement.
int fail(Tcl_Interp *interp, const std::string &text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

} // namespace

int ATCL_ARGS::process_tcl_command_arguments(const ATCL_CMD &cmd, bool *answered, int objc, Tcl_Obj *const objv[],
                                            Tcl_Interp *interp)
{
    const ATCL_CMD_DEFINITION &d = cmd.definition();
    *answered = false;
    // Values of an earlier parse are dropped, so one object can serve several command lines.
    m_values.clear();
    // Word 0 is the command's own name.
    for (int i = 1; i < objc; ++i) {
        const char *word = Tcl_GetString(objv[i]);
        if (word[0] != '-' || word[1] == '\0')
            return fail(interp, std::string(d.m_command) + ": unexpected argument '" + word + "'");
        const ATCL_ARG_ENTRY *entry = nullptr;
        const int id = resolve(d, word + 1, &entry);
        // Help ends parsing at once with TCL_OK, before required arguments are checked. Values may
        // then be incomplete, so the caller must test answered before running the command. A bad
        // word ahead of the help option is still an error.
        if (id == ATCL_ARG_HELP_SHORT || id == ATCL_ARG_HELP || id == ATCL_ARG_LONG_HELP) {
            std::string text = cmd.usage();
            if (id == ATCL_ARG_LONG_HELP && d.m_long_help)
                text += std::string("\n") + d.m_long_help;
            Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
            *answered = true;
            return TCL_OK;
        }
        if (entry == nullptr)
            return fail(interp, std::string(d.m_command) + ": unknown option '" + word + "'\n" + cmd.usage());
        if (m_values.count(id))
            return fail(interp, std::string(d.m_command) + ": option '" + word + "' given twice");
        if (entry->m_takes_value) {
            if (i + 1 >= objc)
                return fail(interp, std::string(d.m_command) + ": option '" + word + "' needs a value");
            // The next word is taken whatever it looks like: "-from -5" stores "-5" and the loop
            // goes on after it.
            m_values[id] = Tcl_GetString(objv[++i]);
        } else {
            // A flag has no text of its own; "1" marks it as given.
            m_values[id] = "1";
        }
    }
    for (const ATCL_ARG_ENTRY *e = d.m_args; e && e->m_id != 0; ++e)
        if (!e->m_optional && !m_values.count(e->m_id))
            return fail(interp, std::string(d.m_command) + ": option '-" + d.m_name_of(e->m_id) + "' is required\n" +
                                    cmd.usage());
    return TCL_OK;
}

// The pointer refers to the stored string and lasts until the next parse or the end of this
// object.
const char *ATCL_ARGS::get_one_arg_pos_option(int id) const
{
    auto it = m_values.find(id);
    return it == m_values.end() ? nullptr : it->second.c_str();
}
