// INI settings library of the host.
//
// Keys are case-sensitive. Values come, in increasing precedence, from the file "vexel.ini" in the
// working directory, from "-ini KEY=VALUE" pairs on the process's own command line, and from
// cfg_set_value. The store fills itself on first use, so it answers already during the static
// initialisation of the libraries that read it. Every getter returns its fallback unchanged when
// the key is not set (or, for numbers and booleans, when its text is not of that kind).
#pragma once

#include <string>

using TORNIX_BOOL = bool;

TORNIX_BOOL cfg_is_on(const std::string &key, TORNIX_BOOL fallback);
int cfg_get_int_value(const std::string &key, int fallback);
double cfg_get_double_value(const std::string &key, double fallback);
// The key's current text; empty when unset.
std::string cfg_get_value(const std::string &key);
// Sets the key for the rest of the process.
void cfg_set_value(const std::string &key, const std::string &value);

// True when the key has a value.
bool cfg_is_set(const std::string &key);
// Forgets every value and reloads the file and command line on next use (tests).
void cfg_reset_for_testing();
// Reads KEY=VALUE lines of an INI text (comments start with # or ;, [sections] are ignored).
// Returns false and sets error ("line N: ...") on a malformed line; earlier lines stay applied.
bool cfg_load_text(const std::string &text, std::string &error);
