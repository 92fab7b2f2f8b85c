// The lines vexel prints on stderr: "vexel: error: TEXT" and "vexel: warning: TEXT", one line
// each, with the text made readable (control bytes escaped, over-long names cut;
// host/support/gen/gen_text.h).
#pragma once

#include <iosfwd>
#include <string>

std::string vexel_error_line(const std::string &text);
std::string vexel_warning_line(const std::string &text);
void vexel_error(std::ostream &err, const std::string &text);
void vexel_warning(std::ostream &err, const std::string &text);

// The error of a step on file: "FILE: ERROR", or the error as it stands when it already begins
// with the file it is about ("OTHER.sdc:2: ..."), so that the line names one file.
std::string vexel_in_file(const std::string &file, const std::string &error);

// Prints the warning unless the run printed the same one already: a constraints file that a run
// reads more than once (for each fit and for the retime) warns once. vexel_warnings_once_reset
// starts a run afresh.
void vexel_warning_once(std::ostream &err, const std::string &text);
void vexel_warnings_once_reset();

// The engine's warnings that point at a line of an input file ("FILE:LINE: ...", as the settings
// record where each assignment was made) are that file's warnings: from the call on they are
// printed on stderr as vexel prints its own ("vexel: warning: FILE:LINE: ..."), once per run, and
// not again in the engine's form.
void vexel_claim_file_warnings();
