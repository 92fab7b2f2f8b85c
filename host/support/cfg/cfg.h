// INI settings library of the host.
//
// Keys are case-sensitive. Values come, in increasing precedence, from the file "vexel.ini" in the
// working directory (a malformed line ends the reading of the file; cfg_file_lines tells), from "-ini KEY=VALUE" pairs on the process's own command line, and from
// cfg_set_value. The store fills itself on first use, so it answers already during the static
// initialisation of the libraries that read it. Every getter returns its fallback unchanged when
// the key is not set (or, for numbers and booleans, when its text is not of that kind).
#pragma once

#include <climits>
#include <map>
#include <string>
#include <vector>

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
// Every key with a value, and its text.
std::map<std::string, std::string> cfg_get_all_values();
// Makes the store hold exactly these values (keys set since they were taken are forgotten).
void cfg_restore_all_values(const std::map<std::string, std::string> &values);
// Forgets every value and reloads the file and command line on next use (tests).
void cfg_reset_for_testing();
// Reads KEY=VALUE lines of an INI text (comments start with # or ;, [sections] are ignored).
// Returns false and sets error ("line N: ...") on a malformed line; earlier lines stay applied.
bool cfg_load_text(const std::string &text, std::string &error);

// ---- checking keys and values (the vexel front end) --------------------------------------------

// Kinds of INI values as the getters read them: on/off/true/false/yes/no/1/0 (any case); a whole
// number (decimal, 0x hex or 0 octal); a finite decimal number; any text.
enum CFG_VALUE_KIND { CFG_BOOL, CFG_INT, CFG_DOUBLE, CFG_TEXT };

struct CFG_KEY_INFO
{
    const char *name;
    CFG_VALUE_KIND kind;
    long long min, max; // of an integer
};

// A plain key this build reads (host/support/cfg/cfg_keys.def; the engine's registered options are not
// in it); null for any other key.
const CFG_KEY_INFO *cfg_find_known_key(const std::string &key);
const std::vector<CFG_KEY_INFO> &cfg_known_keys();

// Whether text is a value of the kind, an integer within [min, max], a double within
// [-max_double, max_double]; false with why ("takes a whole number from 0 to 9, not 'x'").
bool cfg_check_value(CFG_VALUE_KIND kind, const std::string &text, std::string &why, long long min = INT_MIN,
                     long long max = INT_MAX, double max_double = 1.7976931348623157e308);

// The lines of ./vexel.ini as it was read: each KEY=VALUE with its line number, and a malformed
// line (after which the rest of the file is ignored) with its problem set.
struct CFG_FILE_LINE
{
    int line = 0;
    std::string key, value;
    std::string problem; // "expected KEY=VALUE, got '...'" for a malformed line
};
const std::vector<CFG_FILE_LINE> &cfg_file_lines();
// The name of the INI file read from the working directory.
inline constexpr const char *CFG_FILE_NAME = "vexel.ini";
