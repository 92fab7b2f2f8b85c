// Entry point of every test program: internal errors throw so that tests can expect them, and
// every case leaves the process as it found it, since a test program also runs as one process of
// all its cases (as a compiler calls the engine many times). After each case the functions it
// registered with at_test_end run; then the working directory, the INI values, the engine
// options, the debug log, the message console, the current device, design and host timing
// netlist, the parallel-phase flag, the early-retiming data and the corner count of the delay
// records are compared with what they were before the case, and what differs is put back (a
// device, design or timing netlist the case made is dropped). With VEXEL_TEST_STATE_CHECK=strict
// a difference also fails the case and names what was left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/device/device/dev_device.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/design/zhd/zhd.h"
#include "core/rtm_dbg.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_early_retime.h"
#include "timing/rtm_hold_paths.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace {

class LEFT_BEHIND_CHECK : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        m_cwd = current_dir();
        m_ini = cfg_get_all_values();
        m_options = std::make_unique<vexel_test::RTM_OPTION_SNAPSHOT>();
        m_log_open = rtm_dbg_has_open_file();
        m_device = DMGR_UTILITY::get_current_device();
        m_design = ZHD_ROOT::get()->get_design();
        m_tdb = TDB_MANAGER::get()->get_tdb_netlist();
        m_er_data = er_data;
        m_num_corners = MC_MICRO_DELAYS::s_num_corners;
        m_console = msg_get_console();
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        vexel_test::run_test_end_functions();
        std::vector<std::string> left;
        if (current_dir() != m_cwd) {
            left.push_back("the working directory " + current_dir() + " (was " + m_cwd + ")");
            std::error_code ec;
            std::filesystem::current_path(m_cwd, ec);
        }
        const std::map<std::string, std::string> ini = cfg_get_all_values();
        if (ini != m_ini) {
            left.push_back("INI values (" + ini_difference(m_ini, ini) + ")");
            cfg_restore_all_values(m_ini);
            msg_refresh_debug_settings();
        }
        const std::vector<std::string> options = m_options->changed();
        if (!options.empty()) {
            std::string names;
            for (size_t i = 0; i < options.size() && i < 8; ++i)
                names += (i ? ", " : "") + options[i];
            left.push_back("engine options (" + names + (options.size() > 8 ? ", ..." : "") + ")");
        }
        m_options.reset(); // puts every option back
        if (rtm_dbg_has_open_file() != m_log_open) {
            left.push_back(m_log_open ? "the debug log closed" : "the debug log open");
            if (!m_log_open)
                rtm_dbg_reset_for_testing();
        }
        if (DMGR_UTILITY::get_current_device() != m_device) {
            left.push_back("another current device");
            if (m_device == nullptr)
                DMGR_UTILITY::clear_current_device();
        }
        if (ZHD_ROOT::get()->get_design() != m_design) {
            left.push_back("another current design");
            // Designs made since are dropped, newest first, until the one before is current again.
            for (ZHD_DESIGN *d = ZHD_ROOT::get()->get_design(); d != nullptr && d != m_design;
                 d = ZHD_ROOT::get()->get_design())
                ZHD_ROOT::get()->remove_design(d);
        }
        if (TDB_MANAGER::get()->get_tdb_netlist() != m_tdb) {
            left.push_back("another host timing netlist");
            if (m_tdb == nullptr)
                TDB_MANAGER::get()->release_tdb_netlist();
        }
        if (rtm_is_multi_threaded()) {
            left.push_back("the parallel-phase flag set");
            rtm_set_multi_threaded(false);
        }
        if (er_data != m_er_data)
            left.push_back("the early-retiming data (er_data)");
        if (MC_MICRO_DELAYS::s_num_corners != m_num_corners) {
            left.push_back("the corner count of the delay records (MC_MICRO_DELAYS::s_num_corners)");
            MC_MICRO_DELAYS::s_num_corners = m_num_corners;
        }
        if (msg_get_console() != m_console) {
            left.push_back("another message console");
            msg_set_console(m_console);
        }
        if (strict())
            for (const std::string &what : left)
                ADD_FAILURE() << "The test case left process-wide state behind: " << what;
    }

private:
    static bool strict()
    {
        const char *mode = std::getenv("VEXEL_TEST_STATE_CHECK");
        return mode != nullptr && std::strcmp(mode, "strict") == 0;
    }
    static std::string current_dir()
    {
        std::error_code ec;
        return std::filesystem::current_path(ec).string();
    }
    static std::string ini_difference(const std::map<std::string, std::string> &before,
                                      const std::map<std::string, std::string> &after)
    {
        std::string out;
        auto add = [&](const std::string &key) { out += (out.empty() ? "" : ", ") + key; };
        for (const auto &[key, value] : after) {
            auto it = before.find(key);
            if (it == before.end() || it->second != value)
                add(key);
        }
        for (const auto &[key, value] : before)
            if (!after.count(key))
                add(key);
        return out;
    }

    std::string m_cwd;
    std::map<std::string, std::string> m_ini;
    std::unique_ptr<vexel_test::RTM_OPTION_SNAPSHOT> m_options;
    bool m_log_open = false;
    const void *m_device = nullptr;
    const ZHD_DESIGN *m_design = nullptr;
    const void *m_tdb = nullptr;
    const void *m_er_data = nullptr;
    uint64_t m_num_corners = 0;
    std::FILE *m_console = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    MSG_INTERNAL_ERROR::set_throw_mode(true);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LEFT_BEHIND_CHECK);
    return RUN_ALL_TESTS();
}
