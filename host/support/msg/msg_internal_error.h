// Internal-error reports of the host's message library.
//
// A failed invariant anywhere (engine or host) ends up in MSG_INTERNAL_ERROR::report with its
// condition text, the sub-system, the source file and the line. In a normal run the report is
// printed to stderr and the process stops. Test programs switch the library into throw mode,
// where the report becomes a MSG_INTERNAL_ERROR_EXCEPTION a test can expect.
//
// Soft checks use report_warning: the text "Internal Warning: Sub-system: S, File: F, Line: L\nTEXT"
// goes to the debug channel of the sub-system at level 1, is counted, and comes back to the
// caller (which may also write it to its own log); the run goes on.
#pragma once

#include <cstdarg>
#include <stdexcept>
#include <string>

class MSG_INTERNAL_ERROR_EXCEPTION : public std::runtime_error
{
public:
    MSG_INTERNAL_ERROR_EXCEPTION(const std::string &what, std::string condition, std::string subsystem,
                                 std::string file, int line)
        : std::runtime_error(what), m_condition(std::move(condition)), m_subsystem(std::move(subsystem)),
          m_file(std::move(file)), m_line(line)
    {
    }
    const std::string &condition() const { return m_condition; }
    const std::string &subsystem() const { return m_subsystem; }
    const std::string &file() const { return m_file; }
    int line() const { return m_line; }

private:
    std::string m_condition;
    std::string m_subsystem;
    std::string m_file;
    int m_line;
};

class MSG_INTERNAL_ERROR
{
public:
    // Reports a failed condition and stops (or throws in throw mode).
    [[noreturn]] static void report(const char *condition, const char *subsystem, const char *file, int line);
    // As report, with a printf-style text in place of the condition.
    [[noreturn]] static void report_varg(const char *subsystem, const char *file, int line, const char *format, ...)
        __attribute__((format(printf, 4, 5)));

    // Soft internal warning; returns the full warning text. The formatted part is cut at
    // MSG_FORMAT_BUFFER_SIZE characters.
    static std::string report_warning_varg(const char *subsystem, const char *file, int line, const char *format, ...)
        __attribute__((format(printf, 4, 5)));
    static std::string report_warning_vlist(const char *subsystem, const char *file, int line, const char *format,
                                            va_list args);
    // Soft internal warnings reported so far in this process.
    static unsigned long warning_count();

    // A program's own end for an internal error outside throw mode (one line and its clean-up in
    // place of the report and abort): called with the condition text, the sub-system, the file
    // and the line; it must not return. nullptr: the report and abort.
    using STOP_HANDLER = void (*)(const std::string &condition, const std::string &subsystem, const std::string &file,
                                  int line);
    static void set_stop_handler(STOP_HANDLER handler);

    // Throw mode: reports throw MSG_INTERNAL_ERROR_EXCEPTION instead of ending the process.
    static void set_throw_mode(bool on);
    static bool is_throw_mode();
};
