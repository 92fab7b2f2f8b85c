// vexel options: the options a user's vexel.ini and -ini pairs change, and a checked settings file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "config/rtm_cfg.h"
#include "host/support/cfg/cfg.h"
#include "tests/support/test_support.h"

namespace {

// Runs vexel in dir; returns its exit status and fills out with stdout and stderr.
int run_vexel(const std::filesystem::path &dir, const std::string &args, std::string &out)
{
    std::string cmd = "cd '" + dir.string() + "' && '" + vexel_test::binary_dir().string() + "/bin/vexel' " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    out.clear();
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(VexelOptionsCommand, ListsWhatTheIniChanges)
{
    auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << "RTM_DUMP_GRAPHS=on\nRTM_BDD_SIZE_DEFAULT=20000\nRTM_DELAY_MODEL_EXTRA_VERBOSE=on\n";
    std::string out;
    ASSERT_EQ(run_vexel(dir, "options -ini RTM_FLOW_RETIMER_SETUP_COST=32 -ini RTM_HEURISTIC_SR_GRANULARITY=0.5", out),
              0)
        << out;
    EXPECT_EQ(out, "Engine options that differ from their defaults: 4 of 788\n"
                   "  RTM_DELAY_MODEL_EXTRA_VERBOSE = on (default off)\n"
                   "  RTM_DUMP_GRAPHS = on (default off)\n"
                   "  RTM_FLOW_RETIMER_SETUP_COST = 32 (default 16)\n"
                   "  RTM_HEURISTIC_SR_GRANULARITY = 0.5 (default 0.05)\n");

    // A dependent set against its master's value is shown with the master.
    ASSERT_EQ(run_vexel(dir, "options -ini RTM_DELAY_MODEL_VERBOSE=off --json", out), 0) << out;
    EXPECT_NE(out.find("\"default\": \"on, the value of RTM_DELAY_MODEL_EXTRA_VERBOSE\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"registered\": 788"), std::string::npos) << out;
}

TEST(VexelOptionsCommand, BadSettingsFileIsAnError)
{
    auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "proj.tcl") << "set_global_assignment -name RETIME_RAMS ON\nset_global_assignment -name RETIME_RAMZ ON\n";
    std::string out;
    EXPECT_EQ(run_vexel(dir, "options --settings proj.tcl", out), 1);
    EXPECT_EQ(out, "vexel: error: proj.tcl:2: unknown setting name 'RETIME_RAMZ'\n");
    std::ofstream(dir / "good.tcl") << "set_global_assignment -name RETIME_RAMS ON\n";
    EXPECT_EQ(run_vexel(dir, "options --settings good.tcl", out), 0) << out;
}

// The plain INI keys the front end accepts (host/support/cfg/cfg_keys.def) are the keys the sources read:
// every key read through the INI layer is listed (else vexel would call it unknown), and every
// listed key is read somewhere.
TEST(VexelOptionsCommand, KnownIniKeysMatchTheSources)
{
    const std::regex read(
        R"re(\b(cfg_is_on|cfg_get_int_value|cfg_get_double_value|cfg_get_value|cfg_is_set|rtm_cfg_is_on|ini_once|apply_ini_list)\s*\(\s*"([^"]+)")re");
    const std::regex constant(R"re(constexpr\s+const\s+char\s*\*\s*(?:\w*_)?(INI|KEY)(?:_\w*)?\s*=\s*"([^"]+)")re");
    std::set<std::string> read_keys;
    std::string all_sources;
    for (const char *root : {"host", "rtm", "tools"})
        for (auto &e : std::filesystem::recursive_directory_iterator(vexel_test::source_dir() / root)) {
            auto ext = e.path().extension();
            if (ext != ".cpp" && ext != ".h")
                continue;
            std::string text = vexel_test::read_file(e.path());
            all_sources += text;
            for (const std::regex *re : {&read, &constant})
                for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it)
                    read_keys.insert((*it)[2]);
        }
    ASSERT_GT(read_keys.size(), 50u);
    for (const std::string &k : read_keys)
        EXPECT_TRUE(cfg_find_known_key(k) || rtm_cfg_find(k.c_str())) << k << " is read but not in host/support/cfg/cfg_keys.def";
    for (const CFG_KEY_INFO &k : cfg_known_keys())
        EXPECT_NE(all_sources.find("\"" + std::string(k.name) + "\""), std::string::npos) << k.name << " is read nowhere";
}
