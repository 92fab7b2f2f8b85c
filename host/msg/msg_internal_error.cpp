/*
 * Turns an internal error into one text with sub-system, file, line and condition, then ends the
 * normal flow. Both report forms lead to the same function, which throws an exception in throw
 * mode and otherwise prints to stderr and aborts. The mode is one atomic flag for the whole
 * process.
 */
#include "host/msg/msg_internal_error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<bool> s_throw_mode{false};

[[noreturn]] void raise_report(const std::string &condition, const char *subsystem, const char *file, int line)
{
    std::string text = "Internal Error: Sub-system: ";
    text += subsystem ? subsystem : "";
    text += ", File: ";
    text += file ? file : "";
    text += ", Line: " + std::to_string(line) + "\n" + condition;
    if (s_throw_mode.load()) {
        throw MSG_INTERNAL_ERROR_EXCEPTION(text, condition, subsystem ? subsystem : "", file ? file : "", line);
    }
    // abort need not flush open streams, so pending output is written out first.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}
} // namespace

void MSG_INTERNAL_ERROR::report(const char *condition, const char *subsystem, const char *file, int line)
{
    raise_report(condition ? condition : "", subsystem, file, line);
}

void MSG_INTERNAL_ERROR::report_varg(const char *subsystem, const char *file, int line, const char *format, ...)
{
    // A longer message is cut to 4095 characters, as vsnprintf keeps room for the end mark.
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    raise_report(buffer, subsystem, file, line);
}

void MSG_INTERNAL_ERROR::set_throw_mode(bool on) { s_throw_mode.store(on); }

bool MSG_INTERNAL_ERROR::is_throw_mode() { return s_throw_mode.load(); }
