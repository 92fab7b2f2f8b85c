#include "tools/vexel/vexel_messages.h"

#include <cctype>
#include <filesystem>
#include <ostream>
#include <set>

#include "host/support/gen/gen_text.h"

std::string vexel_error_line(const std::string &text) { return "vexel: error: " + gen_readable_text(text) + "\n"; }
std::string vexel_warning_line(const std::string &text) { return "vexel: warning: " + gen_readable_text(text) + "\n"; }
void vexel_error(std::ostream &err, const std::string &text) { err << vexel_error_line(text); }
void vexel_warning(std::ostream &err, const std::string &text) { err << vexel_warning_line(text); }

std::string vexel_in_file(const std::string &file, const std::string &error)
{
    const size_t end = error.find(": ");
    if (end == std::string::npos || end == 0)
        return file + ": " + error;
    std::string named = error.substr(0, end);
    // "FILE:LINE" names FILE.
    const size_t colon = named.rfind(':');
    if (colon != std::string::npos && colon + 1 < named.size() &&
        named.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        named.resize(colon);
    std::error_code ec;
    return std::filesystem::is_regular_file(named, ec) ? error : file + ": " + error;
}

namespace {
std::set<std::string> &warned()
{
    static std::set<std::string> s;
    return s;
}
} // namespace

void vexel_warning_once(std::ostream &err, const std::string &text)
{
    if (warned().insert(text).second)
        vexel_warning(err, text);
}

void vexel_warnings_once_reset() { warned().clear(); }
