// The engine's debug log of a running test case.
#include "tests/support/debug_log.h"

#include <filesystem>
#include <memory>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace vexel_test {

void open_debug_log()
{
    // What the call changes, to be put back when the case ends (the log itself first).
    auto ini = std::make_shared<SCOPED_INI_VALUES>();
    auto options = std::make_shared<RTM_OPTION_SNAPSHOT>();
    auto dir = std::make_shared<SCOPED_WORKING_DIR>(scratch_dir());
    at_test_end([ini, options, dir]() mutable {
        rtm_dbg_reset_for_testing();
        options.reset();
        ini.reset();
        msg_refresh_debug_settings();
        dir.reset();
    });
    rtm_dbg_reset_for_testing();
    cfg_set_value("RTM_WRITE_LOG_FILE", "on");
    rtm_cfg_refresh_all();
    cfg_set_value("msg_debug", "rtm");
    msg_refresh_debug_settings();
    // A log left open by an earlier case of this process lives in that case's folder.
    rtm_dbg_close();
    rtm_dbg_init(RTM_DBG_LOG_RETIME, true);
}

std::string debug_log_text()
{
    rtm_dbg_flush();
    return read_file(RTM_DBG_LOG_RETIME);
}

} // namespace vexel_test
