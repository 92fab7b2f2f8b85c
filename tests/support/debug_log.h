// The engine's debug log of a running test case, for tests that read back what the engine wrote.
#pragma once

#include <string>

namespace vexel_test {

// Turns the debug log on (RTM_WRITE_LOG_FILE, debug channel "rtm", every option refreshed) and
// opens it in a fresh scratch folder of the running case, made the working directory.
void open_debug_log();
// The text of the log so far.
std::string debug_log_text();

} // namespace vexel_test
