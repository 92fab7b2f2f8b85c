// Debug channel of the host's message library.
//
// Libraries write developer trace through msg_local_vdebug with their sub-system name and a
// level. A line is shown on the message console as "Debug (RTM): text" when debug messages are
// on for that sub-system at that level or above; which sub-systems and levels are on comes
// from the INI key "msg_debug" (see msg_constants.h), e.g. "msg_debug=rtm" for the engine's
// trace, "msg_debug=rtm:3,sta:1", or "msg_debug=all". Sub-system names match without regard
// to case. MSG_D answers the same question for code that guards expensive output.
//
// For the engine: "msg_debug=rtm" shows its whole trace (level 2); "msg_debug=rtm:1" turns
// debug output on for it (so RTM_WRITE_LOG_FILE=on writes the log files) without showing the
// level-2 trace on the console.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

class MSG_D
{
public:
    explicit MSG_D(const char *subsystem, int level = 1) : m_subsystem(subsystem ? subsystem : ""), m_level(level) {}

    // Whether any sub-system has debug messages on.
    static bool debug_messages_enabled();
    // Whether debug messages are on for the sub-system (at any level).
    static bool debug_messages_enabled(const char *subsystem);
    // The level up to which the sub-system's debug messages are shown; 0 when off.
    static int debug_level(const char *subsystem);
    // Whether this message object's sub-system is on at its level.
    bool is_enabled() const;
    // Whether this message object's sub-system is on at the level given.
    bool accepts(int level) const;

private:
    std::string m_subsystem;
    int m_level;
};

// The message library is ready for use (always, once loaded).
bool msg_initialized();

// Writes one formatted debug line for the sub-system at the level.
void msg_local_vdebug(const char *subsystem, int level, const char *format, va_list args);
void msg_local_debug(const char *subsystem, int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether text is a value of "msg_debug" that names only known channels with valid levels; false
// with why ("unknown debug channel 'x' (channels: all cdb ...)").
bool msg_check_debug_setting(const std::string &text, std::string &why);

// Re-reads "msg_debug" (after the INI value was changed).
void msg_refresh_debug_settings();
// Sets the debug level of a sub-system for the rest of the process (0 turns it off).
void msg_set_debug_level(const char *subsystem, int level);

// Test support: while capturing, every debug line passed to the channel, shown or not, is kept.
struct MSG_DEBUG_LINE
{
    std::string subsystem;
    int level;
    std::string text;
    bool shown;
};
void msg_set_debug_capture(bool on);
std::vector<MSG_DEBUG_LINE> msg_get_debug_lines();
