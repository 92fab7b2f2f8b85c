// Options read when the library loads: a test program started in a folder with a vexel.ini reports
// what its options hold and writes its "INIs set:" listing to the debug log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg_switches.h"
#include "tests/support/test_support.h"

namespace {

const char *const k_child_env = "VEXEL_CFG_LOAD_CHILD";

const char *const k_ini = R"(# engine options of a user
[retimer]
RTM_ATOM_MGR_EXTRA_VERBOSE=on
RTM_CLOCK_MAP_EXTRA_VERBOSE=on
RTM_CLOCK_MAP_VERBOSE=off
RTM_HOLD_DELAY_SCALING_FACTOR=abc
RTM_ITERATION_CUTOFF_RATIO=0.5
RTM_RACAD_DUMP_ITERATON_SNAPSHOT=5
RTM_RACAD_DUMP_ITERATION_SNAPSHOT=on
RTM_BDD_SIZE_DEFAULT=20000
RTM_BDD_VAR_DEFAULT=70
RTM_DUMP_GRAPHS=true
RTM_MAX_NON_FFC_ITERATIONS=0x20
RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS=on
RTM_WRITE_LOG_FILE=on
msg_debug=rtm:1
rtm_write_solution_to_file=on
fdrgn_force_repop_ea=off
pti_new_repop_ea=on
pti_disable_cross_sector_hipi_carry=off
pti_re_insertion_delay=250
RTM_BDD_VAR_DEFAULT=90
)";

std::string name_and_value(const char *name)
{
    char buf[64];
    rtm_cfg_find(name)->format_value(buf, sizeof buf);
    return std::string(name) + "=" + buf;
}

} // namespace

// Runs only as the child of the test below: prints the options as loaded and the listing.
TEST(CfgLoadChild, Report)
{
    if (std::getenv(k_child_env) == nullptr)
        GTEST_SKIP() << "runs as the child of CfgLoad.IniFileAtLoad";
    for (const char *name :
         {"RTM_ATOM_MGR_EXTRA_VERBOSE", "RTM_ATOM_MGR_VERBOSE", "RTM_CLOCK_MAP_VERBOSE", "RTM_HOLD_DELAY_SCALING_FACTOR",
          "RTM_ITERATION_CUTOFF_RATIO", "RTM_RACAD_DUMP_ITERATON_SNAPSHOT", "RTM_BDD_SIZE_DEFAULT",
          "RTM_BDD_VAR_DEFAULT", "RTM_DUMP_GRAPHS", "RTM_MAX_NON_FFC_ITERATIONS",
          "RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS", "RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS"})
        std::printf("%s\n", name_and_value(name).c_str());
    std::printf("switches: %d %d %d %d\n", RTM_INI::rtm_write_solution_to_file, RTM_INI::force_repop_ea,
                RTM_INI::pti_any_hipi_restriction, RTM_INI::pti_re_insertion_delay);
    rtm_dbg_init("rtm_debug.log");
    rtm_cfg_print_changed_inis();
    rtm_cfg_refresh_all(); // the first refresh pass: the late master reaches its dependent
    std::printf("after refresh: %s\n", name_and_value("RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS").c_str());
}

TEST(CfgLoad, IniFileAtLoad)
{
    auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << k_ini;
    const vexel_test::CHILD_RUN run = vexel_test::run_self(dir, k_child_env, "CfgLoadChild.Report");
    const std::string &out = run.output;
    ASSERT_EQ(run.status, 0) << out;

    const char *const expected_values[] = {
        "RTM_ATOM_MGR_EXTRA_VERBOSE=on\n",
        "RTM_ATOM_MGR_VERBOSE=on\n",        // follows its master
        "RTM_CLOCK_MAP_VERBOSE=off\n",      // set itself
        "RTM_HOLD_DELAY_SCALING_FACTOR=1\n", // not a number: the default
        "RTM_ITERATION_CUTOFF_RATIO=0.5\n",
        "RTM_RACAD_DUMP_ITERATON_SNAPSHOT=5\n", // an integer option, misspelt key
        "RTM_BDD_SIZE_DEFAULT=20000\n",
        "RTM_BDD_VAR_DEFAULT=90\n", // the later line wins
        "RTM_DUMP_GRAPHS=on\n",
        "RTM_MAX_NON_FFC_ITERATIONS=32\n",
        "RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS=on\n",
        "RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS=off\n", // its master is defined after it
        "after refresh: RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS=on\n",
        // lower-case switches: read at load, never listed; the combined repopulation switch is off
        // with its first key off, and no restriction is left on
        "switches: 1 0 0 250\n",
    };
    for (const char *v : expected_values)
        EXPECT_NE(out.find(v), std::string::npos) << v << "\n" << out;

    // The listing: every key whose value differs from its default, with the INI's own text, in the
    // changed-set's order; equal values, unreadable numbers, unknown and lower-case keys are absent.
    const std::string listing = "INIs set:\n"
                                "    RTM_RACAD_DUMP_ITERATON_SNAPSHOT=5\n"
                                "    RTM_CLOCK_MAP_EXTRA_VERBOSE=on\n"
                                "    RTM_CLOCK_MAP_VERBOSE=off\n"
                                "    RTM_BDD_VAR_DEFAULT=90\n"
                                "    RTM_ATOM_MGR_EXTRA_VERBOSE=on\n"
                                "    RTM_MAX_NON_FFC_ITERATIONS=0x20\n"
                                "    RTM_DUMP_GRAPHS=true\n"
                                "    RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS=on\n"
                                "    RTM_ITERATION_CUTOFF_RATIO=0.5\n"
                                "    RTM_WRITE_LOG_FILE=on\n";
    EXPECT_EQ(vexel_test::read_file(dir / "rtm_debug.log"), listing) << out;
}

TEST(CfgSwitches, DefaultsAndNoLaterChange)
{
    EXPECT_FALSE(RTM_INI::rtm_read_solution_from_file);
    EXPECT_TRUE(RTM_INI::rtm_clock_map_fill_in_vec);
    EXPECT_TRUE(RTM_INI::force_repop_ea);
    EXPECT_TRUE(RTM_INI::pti_disable_cross_sector_hipi_carry);
    EXPECT_TRUE(RTM_INI::pti_any_hipi_restriction);
    EXPECT_EQ(RTM_INI::pti_re_insertion_delay, 500);
    EXPECT_EQ(RTM_INI::tdb_global_hold_reduction, 0);
    EXPECT_TRUE(RTM_INI::workaround_case_339560);
    // Read once: neither rtm_cfg nor a refresh pass changes a switch or lists it.
    rtm_cfg_set_and_refresh("rtm_d_input_is_hipi", "on");
    EXPECT_FALSE(RTM_INI::rtm_d_input_is_hipi);
    EXPECT_FALSE(rtm_cfg_is_changed("rtm_d_input_is_hipi"));
}
