// vexel options: the options a user's vexel.ini and -ini pairs change, and a checked settings file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Runs vexel in dir; returns its exit status and fills out with stdout and stderr.
int run_vexel(const std::filesystem::path &dir, const std::string &args, std::string &out)
{
    std::string cmd = "cd '" + dir.string() + "' && '" + std::string(VEXEL_BINARY_DIR) + "/bin/vexel' " + args + " 2>&1";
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
    EXPECT_EQ(run_vexel(dir, "options --settings proj.tcl", out), 2);
    EXPECT_EQ(out, "vexel: proj.tcl:2: unknown setting name 'RETIME_RAMZ'\n");
    std::ofstream(dir / "good.tcl") << "set_global_assignment -name RETIME_RAMS ON\n";
    EXPECT_EQ(run_vexel(dir, "options --settings good.tcl", out), 0) << out;
}
