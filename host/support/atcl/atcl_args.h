// Tcl binding of the host: table-driven argument parsing of package commands.
//
// A package describes each command once (ATCL_CMD_DEFINITION): its package and command names,
// the functions that turn argument ids into names and names into ids, and its argument list.
// ATCL_ARGS parses a command line against it: every command accepts -h, -help and -long_help
// (and whatever abbreviations the lookup function resolves to them) and answers them itself with
// a usage text as the Tcl result; every argument of the list is "-NAME VALUE". An unknown option,
// a missing value or a repeated option is a Tcl error with a one-line message.
// Used by the engine's Tcl package.
#pragma once

#include <map>
#include <string>

struct Tcl_Interp;
struct Tcl_Obj;

// Argument ids every package uses for the help arguments.
inline constexpr int ATCL_ARG_HELP_SHORT = 1; // -h
inline constexpr int ATCL_ARG_HELP = 2;       // -help
inline constexpr int ATCL_ARG_LONG_HELP = 3;  // -long_help

// One entry of an argument list: the argument id, whether it takes a value and whether it is
// optional; an entry with id 0 ends the list.
struct ATCL_ARG_ENTRY
{
    int m_id;
    int m_takes_value;
    int m_optional;
    int m_reserved[3];
};

using ATCL_ARG_NAME_FN = const char *(*)(int id);
using ATCL_ARG_LOOKUP_FN = int (*)(const char *name);

struct ATCL_CMD_DEFINITION
{
    const char *m_package;
    const char *m_command;
    ATCL_ARG_NAME_FN m_name_of;
    ATCL_ARG_LOOKUP_FN m_lookup;
    const char *m_short_help;
    const char *m_long_help;
    const ATCL_ARG_ENTRY *m_args;
};

// A command made from its definition.
class ATCL_CMD
{
public:
    explicit ATCL_CMD(const ATCL_CMD_DEFINITION &definition) : m_definition(definition) {}
    const ATCL_CMD_DEFINITION &definition() const { return m_definition; }
    // "Usage: CMD [-h | -help | -long_help] [-NAME <value>] ...".
    std::string usage() const;

private:
    ATCL_CMD_DEFINITION m_definition;
};

class ATCL_ARGS
{
public:
    // Parses objv[1..objc) for cmd. Returns the Tcl code (TCL_ERROR with the message as the result
    // on a bad line). A help request sets *answered and puts the usage text into the result.
    int process_tcl_command_arguments(const ATCL_CMD &cmd, bool *answered, int objc, Tcl_Obj *const objv[],
                                      Tcl_Interp *interp);
    // The value given for an argument id; null when it was not given.
    const char *get_one_arg_pos_option(int id) const;
    bool is_given(int id) const { return m_values.count(id) != 0; }

private:
    std::map<int, std::string> m_values;
};
