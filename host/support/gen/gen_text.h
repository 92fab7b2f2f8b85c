// Text from outside input made fit for a one-line message: control bytes, bytes that are not
// UTF-8 and C1 controls are escaped (\n, \t, \xHH), every run of characters without a blank
// longer than a readable length is cut in its middle, and so is the whole text. Used wherever
// a message quotes a name, a line or a value read from a file or the command line (the vexel
// front end, the Tcl script reader, the INI layer).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Longest run without a blank kept whole, and longest text.
inline constexpr size_t GEN_TEXT_MAX_WORD = 120;
inline constexpr size_t GEN_TEXT_MAX_TEXT = 600;

// The escaped and shortened text. A cut shows as "...(N bytes)..." naming how much was left out.
std::string gen_readable_text(std::string_view text, size_t max_word = GEN_TEXT_MAX_WORD,
                              size_t max_text = GEN_TEXT_MAX_TEXT);

// The text with control bytes, C1 controls and bytes that are not UTF-8 escaped; nothing cut.
std::string gen_escape_control(std::string_view text);

// The system's text for an errno value ("No space left on device").
std::string gen_errno_text(int error_number);

// " (did you mean 'NAME'?)" for the name nearest to given when one is near enough to be a slip:
// the same name in another case, or one a few letters inserted, dropped or changed away
// (insertions, deletions and substitutions, ignoring case); empty when none is.
std::string gen_did_you_mean(const std::string &given, const std::vector<std::string> &names);
