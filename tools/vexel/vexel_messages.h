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
