/*
 * Handles two severities. Hard errors, from either entry point, meet in raise_report, which
 * throws, calls the program's stop handler or prints and aborts, but never returns. Soft warnings
 * are formatted, counted, sent to the debug channel and handed back to the caller. The throw mode,
 * the handler and the counter are process-wide atomics, so they can be changed or read from
 * different threads.
 */
#include "host/support/msg/msg_internal_error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/support/msg/msg_constants.h"
#include "host/support/msg/msg_debug.h"

namespace {
std::atomic<bool> s_throw_mode{false};
std::atomic<unsigned long> s_warning_count{0};
std::atomic<MSG_INTERNAL_ERROR::STOP_HANDLER> s_stop_handler{nullptr};

// Null strings become empty ones in the text as well as in what the exception and the handler
// receive.
[[noreturn]] void raise_report(const std::string &condition, const char *subsystem, const char *file, int line)
{
    std::string text = "Internal Error: Sub-system: ";
    text += subsystem ? subsystem : "";
    text += ", File: ";
    text += file ? file : "";
    text += ", Line: " + std::to_string(line) + "\n" + condition;
    // Throw mode is tested first, so it wins over an installed stop handler.
    if (s_throw_mode.load()) {
        throw MSG_INTERNAL_ERROR_EXCEPTION(text, condition, subsystem ? subsystem : "", file ? file : "", line);
    }
    if (MSG_INTERNAL_ERROR::STOP_HANDLER handler = s_stop_handler.load()) {
        handler(condition, subsystem ? subsystem : "", file ? file : "", line);
        std::abort(); // a handler that returned
    }
    // Flushed by hand because abort need not write out buffered output, which would lose the
    // program's last lines.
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
    // The text is cut at 4095 characters plus the terminator.
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    // Must come before raise_report, which does not return.
    va_end(args);
    raise_report(buffer, subsystem, file, line);
}

void MSG_INTERNAL_ERROR::set_stop_handler(STOP_HANDLER handler) { s_stop_handler.store(handler); }

void MSG_INTERNAL_ERROR::set_throw_mode(bool on) { s_throw_mode.store(on); }

bool MSG_INTERNAL_ERROR::is_throw_mode() { return s_throw_mode.load(); }

std::string MSG_INTERNAL_ERROR::report_warning_vlist(const char *subsystem, const char *file, int line,
                                                     const char *format, va_list args)
{
    char buffer[MSG_FORMAT_BUFFER_SIZE];
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    char header[1024];
    std::snprintf(header, sizeof header, "Internal Warning: Sub-system: %s, File: %s, Line: %d\n",
                  subsystem ? subsystem : "", file ? file : "", line);
    std::string text = std::string(header) + buffer;
    // Counted whether or not the debug channel shows the warning.
    s_warning_count.fetch_add(1);
    // Passed through "%s" because the finished text may hold percent signs, which would be read as
    // conversions if it were the format.
    msg_local_debug(subsystem ? subsystem : "", MSG_DEBUG_LEVEL_BRIEF, "%s", text.c_str());
    return text;
}

// Only wraps the variable arguments; the va_list form does the work.
std::string MSG_INTERNAL_ERROR::report_warning_varg(const char *subsystem, const char *file, int line,
                                                    const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = report_warning_vlist(subsystem, file, line, format, args);
    va_end(args);
    return text;
}

unsigned long MSG_INTERNAL_ERROR::warning_count() { return s_warning_count.load(); }
