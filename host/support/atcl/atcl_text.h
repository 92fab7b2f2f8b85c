// Text for Tcl: names from the design made safe inside generated Tcl, and the Tcl layer's shell
// mode.
//
// atcl_transform_string turns a text into the form that reads back as the same text between
// double quotes, also inside a braced word: a backslash before each of \ " $ [ ] { }, and \n,
// \r, \t for line breaks and tabs. atcl_list_element gives the text as one element of a Tcl list
// (Tcl's own quoting: plain, braced or backslashed); "{" + element + "}" is then a word that
// reads back as that one-element list whatever the text holds.
// The IPC shell mode is on when the host's user interface runs the Tcl shell and listens on its
// standard output for requests; off in vexel.
// Used by the engine's reports (locate texts, the generated timing script) and the host's
// location objects.
#pragma once

#include <string>

void atcl_transform_string(std::string &text);
std::string atcl_list_element(const std::string &text);

// 1 in the IPC shell mode, else 0.
int atcl_is_ipc_sh_mode();
void atcl_set_ipc_sh_mode(bool on);
