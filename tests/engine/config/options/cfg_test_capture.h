// Capture of the engine's debug lines for the option tests (they reach the host's debug channel
// while RTM_DUP_LOG_TO_MSG is on, which it is by default).
#pragma once

#include <string>
#include <vector>

#include "host/support/msg/msg_debug.h"

namespace cfg_test {

inline void start_capture()
{
    msg_set_debug_capture(true);
}

// The engine's lines since start_capture; ends the capture.
inline std::vector<std::string> captured_lines()
{
    std::vector<std::string> out;
    for (const MSG_DEBUG_LINE &l : msg_get_debug_lines())
        if (l.subsystem == "RTM")
            out.push_back(l.text);
    msg_set_debug_capture(false);
    return out;
}

} // namespace cfg_test
