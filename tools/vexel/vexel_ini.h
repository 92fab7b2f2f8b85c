// Checking the INI settings a run starts with: every -ini KEY=VALUE of the command line and every
// line of ./vexel.ini. A key must be one of the engine's registered options or a plain key this
// build reads (host/support/cfg/cfg_keys.def), and its value must be of the key's kind and range: a
// malformed vexel.ini line, an unknown -ini key and a malformed or out-of-range value are
// errors; an unknown key in vexel.ini is a warning naming the key and the line (the INI layer
// goes on without it, and the file may hold keys of other versions).
#pragma once

#include <string>
#include <vector>

struct VEXEL_OPTIONS;

// False with a one-line error; warnings get the vexel.ini lines of unknown keys.
bool vexel_check_ini(const VEXEL_OPTIONS &opts, std::vector<std::string> &warnings, std::string &error);
