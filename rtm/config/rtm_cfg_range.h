// Value ranges of the engine options: the values an integer or float option can take and the
// engine honour (config/rtm_cfg_ranges.def), and the relations between options that must hold.
// The vexel front end checks every -ini pair and vexel.ini line against them before a run, and
// the Tcl command rtm_cfg checks the value it is given; a value outside is refused with one
// error naming the key and its range.
#pragma once

#include <map>
#include <string>

// The range of the option's values; false when the option has no range of its own (every value of
// its kind), or when no option bears the name.
bool rtm_cfg_value_range(const char *name, double *min, double *max);

// Whether text is a value of the option, of its kind and within its range; false with why
// ("takes a whole number from 1 to 127, not '0'"). True for a name that no option bears.
bool rtm_cfg_check_value(const char *name, const std::string &text, std::string &why);

// Whether the options meet the relations between options (a histogram's lower bound not above its
// upper bound, the max-flow retimer's cost order when it runs, single-clock RAM pairing not with the
// block connectivity constraints), with the values given (key -> text, already checked one by one)
// and the current values of the options not given; false with why, which names the keys.
bool rtm_cfg_check_relations(const std::map<std::string, std::string> &given, std::string &why);
