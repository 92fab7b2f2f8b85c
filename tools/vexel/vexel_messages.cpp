/*
 * Formats the one-line diagnostics and remembers in one process-wide set which once-only warnings
 * were printed. Warnings raised directly and engine messages caught by the console handler share
 * that set, so the same text from either route appears once until the reset empties it. The
 * handler takes over only warnings that begin with an existing file and a line number, and
 * declines the rest.
 */
#include "tools/vexel/vexel_messages.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>

#include "host/support/gen/gen_text.h"
#include "host/support/msg/msg_post.h"

std::string vexel_error_line(const std::string &text) { return "vexel: error: " + gen_readable_text(text) + "\n"; }
std::string vexel_warning_line(const std::string &text) { return "vexel: warning: " + gen_readable_text(text) + "\n"; }
void vexel_error(std::ostream &err, const std::string &text) { err << vexel_error_line(text); }
void vexel_warning(std::ostream &err, const std::string &text) { err << vexel_warning_line(text); }

std::string vexel_in_file(const std::string &file, const std::string &error)
{
    // For "a.sdc:2: bad" the part before the first ": " is a.sdc:2; dropping the digits leaves
    // a.sdc, and the error stands unchanged if that is a regular file.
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

namespace {

// Whether text begins with "FILE:LINE: " naming a file that exists.
bool names_a_file_line(const std::string &text)
{
    const size_t end = text.find(": ");
    const size_t colon = end == std::string::npos ? std::string::npos : text.rfind(':', end - 1);
    // With "a.sdc:12: x" colon is 5 and end is 8, and digits must fill all the places between
    // them.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= end ||
        text.find_first_not_of("0123456789", colon + 1) != end)
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(text.substr(0, colon), ec);
}

// Called under the message console's lock: prints, posts nothing.
bool print_file_warning(const MSG_RECORD &record)
{
    if (record.type != MSG_POST_TYPE_WARNING || !names_a_file_line(record.text))
        return false;
    if (warned().insert(record.text).second) {
        // Flushed first so that output already buffered comes before the warning where both
        // streams share a terminal.
        std::fflush(stdout);
        std::fputs(vexel_warning_line(record.text).c_str(), stderr);
    }
    return true;
}

} // namespace

void vexel_claim_file_warnings() { msg_set_console_handler(print_file_warning); }
