// The engine's debug log of a running test case, for tests that read back what the engine wrote.
#pragma once

#include <string>

namespace vexel_test {

// Turns the debug log on (RTM_WRITE_LOG_FILE, debug channel "rtm", every option refreshed) and
// opens it in a fresh scratch folder of the running case, made the working directory. At the end
// of the case the log is closed and forgotten, and the working directory, the INI values, the
// engine options and the debug settings are put back as they were before the call.
void open_debug_log();
// The text of the log so far.
std::string debug_log_text();

} // namespace vexel_test
