#include "tools/vexel/vexel_messages.h"

#include <ostream>

#include "host/support/gen/gen_text.h"

std::string vexel_error_line(const std::string &text) { return "vexel: error: " + gen_readable_text(text) + "\n"; }
std::string vexel_warning_line(const std::string &text) { return "vexel: warning: " + gen_readable_text(text) + "\n"; }
void vexel_error(std::ostream &err, const std::string &text) { err << vexel_error_line(text); }
void vexel_warning(std::ostream &err, const std::string &text) { err << vexel_warning_line(text); }
