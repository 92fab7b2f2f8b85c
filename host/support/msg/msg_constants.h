// Named constants of the host's message library: message kinds, debug levels, INI keys and
// buffer sizes shared by the message, debug-channel and internal-error code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Kind of a posted message. The engine passes these in its registration table.
enum MSG_POST_TYPE
{
    MSG_POST_TYPE_INFO = 0,
    MSG_POST_TYPE_WARNING = 1,
    MSG_POST_TYPE_ERROR = 2,
};

// INI key naming the sub-systems whose debug messages are shown, as a list of NAME[:LEVEL]
// entries separated by commas or blanks ("rtm", "rtm:3,sta", "all"). Names match without regard
// to case. An entry without a level shows levels up to MSG_DEBUG_DEFAULT_LEVEL.
inline constexpr const char *MSG_INI_DEBUG = "msg_debug";
// INI key listing message ids (decimal, separated by commas or blanks) that are suppressed.
inline constexpr const char *MSG_INI_SUPPRESS = "msg_suppress";

// Debug levels: 1 brief notices, 2 detailed trace (the engine's debug log and verbose lines),
// 3 and above extra detail.
inline constexpr int MSG_DEBUG_LEVEL_BRIEF = 1;
inline constexpr int MSG_DEBUG_LEVEL_DETAIL = 2;
inline constexpr int MSG_DEBUG_DEFAULT_LEVEL = MSG_DEBUG_LEVEL_DETAIL;

// Formatted texts of debug lines and soft internal warnings are cut at this many characters.
inline constexpr std::size_t MSG_FORMAT_BUFFER_SIZE = 4096;

// Id of a message that carries none.
inline constexpr unsigned MSG_NO_ID = 0;

// Entries of a list-valued INI key: separated by commas, semicolons or blanks.
std::vector<std::string> msg_ini_list(const char *key);
