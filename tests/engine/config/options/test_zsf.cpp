// Settings reader RTM_ZSF: the project-level reads and their debug lines, Fast Forward and its
// emulation, and the per-instance getters with their fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_zsf.h"
#include "tests/support/test_support.h"

namespace {


// A facade with the given snapshot and settings, and a capture of the debug lines.
class ZsfTest : public ::testing::Test
{
protected:
    // The capture has to be on before a test builds an RTM_ZSF, because the constructor itself
    // writes the lines that the tests compare.
    void SetUp() override
    {
        m_facade.set_atom_netlist(&m_netlist, "top");
        msg_set_debug_capture(true);
    }
    // ZHD_ROOT is shared by the whole process, so it is cleared here; otherwise the design and its
    // snapshot name would carry over into the next test.
    void TearDown() override
    {
        msg_set_debug_capture(false);
        ZHD_ROOT::get()->clear();
    }
    // The engine's debug lines since the last call.
    const std::vector<std::string> &lines()
    {
        // New lines are appended to m_lines, so repeated calls can index into one growing list. A
        // test that wants just the lines from some point on clears m_lines there first.
        for (const MSG_DEBUG_LINE &l : msg_get_debug_lines())
            if (l.subsystem == "RTM")
                m_lines.push_back(l.text);
        // Turning the capture on again drops the lines just copied; without this the next call
        // would append them a second time.
        msg_set_debug_capture(true);
        return m_lines;
    }
    // Call this before building an RTM_ZSF: the constructor reads the snapshot name, which selects
    // the flow, and the project-level settings. Assignments to instances are looked up later, by
    // the getters.
    void settings(const char *snapshot, const char *text)
    {
        ZHD_ROOT::get()->get_design("")->get_path().set_snapshot(snapshot);
        std::string err;
        ASSERT_TRUE(m_facade.get_settings().load_settings_text(text, "s.tcl", err)) << err;
    }
    const HDB_OPTION *inst(const char *path) { return m_facade.get_settings().get_instance_option(path); }

    // Declared before the facade, which is given its address, so that it is destroyed after the
    // facade.
    CDB_ATOM_NETLIST m_netlist{"top"};
    CMP_FACADE m_facade;
    std::vector<std::string> m_lines;
};

// The getters also accept an HDB_INSTANCE_NAME pointer, so a bare nullptr would be ambiguous; the
// type of this constant selects the HDB_OPTION overload.
const HDB_OPTION *const k_no_instance = nullptr;

// Project values with differing assignments on top|a and top|b. The tests use top|c, which has
// none of its own, to see the project value come through.
const char *k_ff_settings = R"(
set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR REMOVE
set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE KEEP
set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX 4
set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_UNREGISTERED_DSPS ON
set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to top|a CONVERT
set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to top|b 49
set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX -to top|a 2
set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_UNREGISTERED_DSPS -to top|a OFF
set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ON_HIERARCHY -to top|b OFF
)";

} // namespace

TEST_F(ZsfTest, UnitTestModeReadsNothing)
{
    settings("fastforward", k_ff_settings);
    // The second argument turns on unit test mode. The loaded text and the fastforward snapshot
    // would otherwise enable Fast Forward and give top|a the value CONVERT.
    RTM_ZSF zsf(&m_facade, true);
    EXPECT_EQ(lines(), std::vector<std::string>{"rtm_zsf <unit test mode> -- no ACF looks up"});
    int32_t v = 7;
    EXPECT_FALSE(zsf.get_add_pipelining(inst("top|a"), v));
    ACF_ENUM_VALUE_ENUM e = 0;
    EXPECT_FALSE(zsf.get_asynch_clear(inst("top|a"), e));
    EXPECT_FALSE(zsf.m_is_fast_forward_flow);
    EXPECT_FALSE(zsf.m_optimize_hold_timing);
    // Without a reading the member keeps the largest signed 32-bit value; the next test shows a
    // maximum of 12 recommendations taking its place.
    EXPECT_EQ(zsf.m_setting_1230, 2147483647);
}

TEST_F(ZsfTest, ReadsAndPrintsTheProjectSettings)
{
    settings("placed", "set_global_assignment -name RETIME_DSPS ON\n"
                       "set_global_assignment -name MULTI_CORNER_TIMING ON\n"
                       "set_global_assignment -name OPTIMIZATION_MODE AGGRESSIVE_PERFORMANCE\n"
                       "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_MAX_RECOMMENDATIONS 12\n"
                       "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_FALSE_PATH KEEP\n"
                       "set_global_assignment -name EARLY_RETIMING ON\n");
    // The constructor reads this key, so it is set first; its effect is the
    // m_optimize_register_chains_aggressive flag checked below.
    cfg_set_value("obsolete_zsf_vexel_aware_optimize_register_chains_aggressive", "on");
    RTM_ZSF zsf(&m_facade, false);
    const std::vector<std::string> expected = {
        "Setting allow_power_up_dont_care: value Y", // the project default
        "Setting enable_formal_verification: value N",
        "Setting retime_dsps: value Y",
        "Setting retime_rams: value N",
        "Setting enable_no_hipi_initialization_flow: value N",
        "Setting enable_add_pipelining: value N",
        "false_path: set Y value 430",
        "multi-corner timing: true",
        "optimize hold timing: true (value 201)",
        "high performance effort mode: true (value 302)",
    };
    // Comparing the whole list fixes the order and also shows what is read without a line of its
    // own, such as EARLY_RETIMING and the maximum of recommendations. KEEP is printed by its
    // number, 430.
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(zsf.m_retime_dsps);
    EXPECT_TRUE(zsf.m_high_performance_effort);
    EXPECT_TRUE(zsf.m_early_retiming_enabled);
    EXPECT_TRUE(zsf.m_optimize_register_chains_aggressive);
    EXPECT_EQ(zsf.m_setting_1230, 12);
    EXPECT_FALSE(zsf.m_is_fast_forward_flow);
    // Outside Fast Forward and without emulation the Fast Forward getters say no at once.
    int32_t v = 0;
    ACF_ENUM_VALUE_ENUM e = 0;
    // The getters fail here for lack of the flow, before the missing assignments could matter.
    EXPECT_FALSE(zsf.get_add_pipelining_max(inst("top|a"), v));
    EXPECT_FALSE(zsf.get_asynch_clear(inst("top|a"), e));
    EXPECT_FALSE(zsf.get_user_preserve(inst("top|a"), e));
    EXPECT_FALSE(zsf.get_unregistered_dsp(inst("top|a")));
    EXPECT_FALSE(zsf.is_fast_forward_on_hierarchy(inst("top|a")));
}

TEST_F(ZsfTest, FastForwardSettingsAndInstanceGetters)
{
    settings("fastforward", k_ff_settings);
    RTM_ZSF zsf(&m_facade, false);
    // The slice below reaches up to index 13, so a shorter list has to end the test here.
    ASSERT_GE(lines().size(), 13u);
    EXPECT_EQ(lines()[0], "Running ZFIT FASTFORWARD COMPILE flow: ZSF=0 SS=1!");
    // Index 0 is the flow line and 1 to 6 are the ordinary settings, so the Fast Forward block
    // takes 7 to 12. Both calls return the same vector, and with nothing printed in between
    // neither appends, so the two iterators belong together.
    const std::vector<std::string> ff_block(lines().begin() + 7, lines().begin() + 13);
    EXPECT_EQ(ff_block, (std::vector<std::string>{"*** FAST FORWARD (CUSTOMER VISIBLE SETTINGS) ***",
                                                  "ffc_asynch_clear: set Y value 431",
                                                  "ffc_user_preserve: set Y value 430",
                                                  "ffc_add_pipelining_max: set Y value 4",
                                                  "ffc_unregistered_dsps: value Y", "ffc_unregistered_rams: value N"}));
    // Start from an empty list, so that the check after the getters sees their output alone.
    m_lines.clear();

    ACF_ENUM_VALUE_ENUM e = 0;
    // Starts as the opposite of the expected answer, which proves that the getter wrote it.
    bool is_default = true;
    EXPECT_TRUE(zsf.get_asynch_clear(inst("top|a|r"), e, &is_default)); // inherited from top|a
    EXPECT_EQ(e, ACF_ENUM_CONVERT);
    EXPECT_FALSE(is_default);
    EXPECT_FALSE(zsf.get_asynch_clear(inst("top|b"), e)); // 49 on the instance: no fallback
    // top|c has no assignment of its own, so the project's REMOVE answers.
    EXPECT_TRUE(zsf.get_asynch_clear(inst("top|c"), e));
    EXPECT_EQ(e, ACF_ENUM_REMOVE);
    EXPECT_TRUE(zsf.get_user_preserve(k_no_instance, e));
    EXPECT_EQ(e, ACF_ENUM_KEEP);

    int32_t v = 0;
    // The instance's 2 wins over the project's 4, which top|c then gets.
    EXPECT_TRUE(zsf.get_add_pipelining_max(inst("top|a"), v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(zsf.get_add_pipelining_max(inst("top|c"), v));
    EXPECT_EQ(v, 4);
    // The plain pipelining amount is a setting separate from the maximum and is not given here, so
    // there is nothing to return.
    EXPECT_FALSE(zsf.get_add_pipelining(inst("top|a"), v));

    // For these on/off settings the return value is the setting itself: OFF on top|a beats the
    // project's ON, while top|c and the null instance get the ON.
    EXPECT_FALSE(zsf.get_unregistered_dsp(inst("top|a")));
    EXPECT_TRUE(zsf.get_unregistered_dsp(inst("top|c")));
    EXPECT_TRUE(zsf.get_unregistered_dsp(k_no_instance));
    EXPECT_FALSE(zsf.get_unregistered_ram(inst("top|a")));

    // A hierarchy takes part unless it is switched off. The OFF on top|b is inherited by
    // top|b|deep, and a null instance is answered with no.
    EXPECT_TRUE(zsf.is_fast_forward_on_hierarchy(inst("top|a")));
    EXPECT_FALSE(zsf.is_fast_forward_on_hierarchy(inst("top|b|deep")));
    EXPECT_FALSE(zsf.is_fast_forward_on_hierarchy(k_no_instance));
    // The getters print nothing as long as they honour the local assignments.
    EXPECT_TRUE(lines().empty());

    // Ignoring local assignments: the project level answers, with a line per ignored assignment.
    RTM_CFG::RTM_IGNORE_LOCAL_ACF.set_value(true);
    // The switch is looked at in each call, so it affects the RTM_ZSF built earlier. For top|a the
    // answers move from CONVERT to REMOVE, from 2 to 4 and from OFF to ON.
    EXPECT_TRUE(zsf.get_asynch_clear(inst("top|a"), e));
    EXPECT_EQ(e, ACF_ENUM_REMOVE);
    EXPECT_TRUE(zsf.get_add_pipelining_max(inst("top|a"), v));
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(zsf.get_unregistered_dsp(inst("top|a")));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Ignoring asynch_clear acf on top|a, value CONVERT",
                                                 "Ignoring add_pipelining_max acf on top|a, value 2",
                                                 "Ignoring ffc_unregistered_dsp acf on top|a"}));
}

TEST_F(ZsfTest, EmulationAppliesWithItsIniSwitch)
{
    if (!vexel_test::in_fresh_process()) // read once per process
        return;
    // Has to come before the first RTM_ZSF of the process, since the value read then is kept.
    cfg_set_value("rtm_enable_fast_forward_emulate", "on");
    settings("placed", "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_EMULATE_ALL ON\n"
                       "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_EMULATE_ADD_PIPELINING -to top|p 3\n"
                       "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_EMULATE_ASYNCH_CLEAR -to top|q KEEP\n"
                       "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to top|r CONVERT\n");
    RTM_ZSF zsf(&m_facade, false);
    EXPECT_TRUE(zsf.m_fast_forward_emulate_enabled);
    EXPECT_TRUE(zsf.m_emulate_all);
    EXPECT_NE(std::find(lines().begin(), lines().end(), "*** FAST FORWARD EMULATE ENABLED (INTERNAL SETTINGS) ***"),
              lines().end());

    ACF_ENUM_VALUE_ENUM e = 0;
    bool is_default = false;
    // top|x has no assignment, so EMULATE_ALL supplies REMOVE and reports it as a default. An
    // assignment found under the emulation id or the Fast Forward id comes before this and clears
    // is_default.
    EXPECT_TRUE(zsf.get_asynch_clear(inst("top|x"), e, &is_default));
    EXPECT_EQ(e, ACF_ENUM_REMOVE);
    EXPECT_TRUE(is_default);
    EXPECT_TRUE(zsf.get_asynch_clear(inst("top|q"), e, &is_default)); // emulation id first
    EXPECT_EQ(e, ACF_ENUM_KEEP);
    EXPECT_FALSE(is_default);
    EXPECT_TRUE(zsf.get_asynch_clear(inst("top|r"), e)); // then the Fast Forward id
    EXPECT_EQ(e, ACF_ENUM_CONVERT);
    // The emulated compile takes in every hierarchy, as the Fast Forward compile does by default.
    EXPECT_TRUE(zsf.is_fast_forward_on_hierarchy(inst("top|x")));
    EXPECT_TRUE(zsf.get_user_preserve(inst("top|x"), e, &is_default));
    EXPECT_TRUE(is_default);
    // Keeping or dropping user preserves under EMULATE_ALL hangs on this option, and it is
    // consulted at the call: with it off, the default granted just above is gone.
    RTM_CFG::RTM_AMM_IGNORE_USER_DONT_TOUCH_FOR_FFC_MAX_PERFORMANCE.set_value(false);
    EXPECT_FALSE(zsf.get_user_preserve(inst("top|x"), e));

    int32_t v = 0;
    EXPECT_TRUE(zsf.get_add_pipelining(inst("top|p"), v, &is_default));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(zsf.get_add_pipelining(inst("top|x"), v, &is_default));
    // For an instance without a number of its own, EMULATE_ALL answers -1 and marks it as a
    // default.
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(is_default);
    m_lines.clear();
    RTM_CFG::RTM_IGNORE_LOCAL_ACF.set_value(true);
    EXPECT_TRUE(zsf.get_add_pipelining(inst("top|p"), v, &is_default));
    // With local assignments ignored, top|p loses its 3 and gets the same -1 as top|x; the 3
    // appears just in the debug line.
    EXPECT_EQ(v, -1);
    EXPECT_EQ(lines(), std::vector<std::string>{"Ignoring add_pipelining acf on top|p, value 3"});
}

TEST_F(ZsfTest, EmulationWithoutItsIniSwitchIsIgnoredWithAWarning)
{
    settings("placed", "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_EMULATE_ADD_PIPELINING 2\n");
    RTM_ZSF zsf(&m_facade, false);
    // The value 2 was loaded but is discarded, because emulation needs the INI switch as well as
    // the setting.
    EXPECT_FALSE(zsf.m_add_pipelining_set);
    ASSERT_GE(lines().size(), 8u);
    EXPECT_EQ(lines()[6].rfind("Internal Warning: Sub-system: RTM, File: ", 0), 0u) << lines()[6];
    EXPECT_NE(lines()[6].find("\nTried to use a VEXEL_RETIMER_FAST_FORWARD_EMULATE_* setting without specifying "
                              "INI rtm_enable_fast_forward_emulate=on"),
              std::string::npos);
    EXPECT_EQ(lines()[7], "Tried to use a VEXEL_RETIMER_FAST_FORWARD_EMULATE_* setting without special INI.  All "
                          "'Emulate' settings are ignored!");
}

TEST_F(ZsfTest, RetimedSnapshotNeitherAppliesNorWarns)
{
    // The same kind of setting without the INI switch draws a warning on the placed snapshot; on
    // this one it is dropped silently.
    settings("retimed", "set_global_assignment -name VEXEL_RETIMER_FAST_FORWARD_EMULATE_ALL ON\n");
    RTM_ZSF zsf(&m_facade, false);
    EXPECT_FALSE(zsf.m_emulate_all);
    // Both warning texts contain this prefix, so one search rules out either of them.
    for (const std::string &l : lines())
        EXPECT_EQ(l.find("VEXEL_RETIMER_FAST_FORWARD_EMULATE"), std::string::npos) << l;
}

TEST_F(ZsfTest, MarksOfInstances)
{
    settings("placed", "set_instance_assignment -name DUPLICATE_REGISTER -to top|d 0\n"
                       "set_instance_assignment -name FRACTAL_SYNTHESIS -to top|f ON\n"
                       "set_instance_assignment -name ADD_PIPELINING -to top|g 2\n"
                       "set_instance_assignment -name ADD_PIPELINING_GROUP -to top|g grp\n");
    // The assigned value is 0 and the answer is still yes: having the assignment is what marks a
    // register, not its value. These getters are static, so no RTM_ZSF is built.
    EXPECT_TRUE(RTM_ZSF::is_duplicate_register(inst("top|d")));
    EXPECT_FALSE(RTM_ZSF::is_duplicate_register(inst("top|f")));
    // The mark is set on top|f and inherited by the instance below it; the pipelining amount
    // reaches top|g|r in the same way.
    EXPECT_TRUE(RTM_ZSF::is_fractal_synthesis(inst("top|f|x")));
    EXPECT_FALSE(RTM_ZSF::is_fractal_synthesis(k_no_instance));
    int32_t v = 0;
    std::string g;
    EXPECT_TRUE(RTM_ZSF::get_instance_int_option(inst("top|g|r"), ACF_ADD_PIPELINING, v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(RTM_ZSF::get_instance_string_option(inst("top|g"), ACF_ADD_PIPELINING_GROUP, g));
    EXPECT_EQ(g, "grp");
    // A null instance has no assignments, so the getter reports failure and needs no check by the
    // caller.
    EXPECT_FALSE(RTM_ZSF::get_instance_string_option(k_no_instance, ACF_ADD_PIPELINING_GROUP, g));
}

TEST(Zsf, NullFacadeIsAnInternalError)
{
    try {
        RTM_ZSF zsf(nullptr, false);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        // The constructor asserts the pointer itself, so the error's condition is just the
        // member's name.
        EXPECT_EQ(e.condition(), "m_facade");
    }
}

TEST(Zsf, CompilePointWithoutNetlistIsAnInternalError)
{
    CDB_ATOM_NETLIST netlist("top");
    CMP_FACADE facade; // no compile point yet
    // The design exists but no netlist has been attached to the facade, so the constructor gets as
    // far as asking for the compile point and stops there.
    ZHD_ROOT::get()->create_design("top");
    try {
        RTM_ZSF zsf(&facade, false);
        FAIL();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "cmp_action_point_instance != NULL");
    }
    // A plain TEST has no fixture to clean up after it, so the shared root is cleared by hand.
    ZHD_ROOT::get()->clear();
}

TEST_F(ZsfTest, InstanceNamesAnswerLikeTheirOptionInterfaces)
{
    settings("fastforward", k_ff_settings);
    RTM_ZSF zsf(&m_facade, false);
    HDB_INSTANCE_NAME *root = HDB_INSTANCE_NAME::create_root("top_design");
    // No assignment names this register; the values CONVERT and 2 below come from top|a, just as
    // they do through the option interface.
    const HDB_INSTANCE_NAME *reg = root->get_or_create_path("top|a|r");
    ACF_ENUM_VALUE_ENUM e = 0;
    EXPECT_TRUE(zsf.get_asynch_clear(reg, e));
    EXPECT_EQ(e, ACF_ENUM_CONVERT);
    int32_t v = 0;
    EXPECT_TRUE(zsf.get_add_pipelining_max(reg, v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(zsf.is_fast_forward_on_hierarchy(root->get_or_create_path("top|b")));
    EXPECT_FALSE(zsf.is_duplicate_register(reg));
    const HDB_INSTANCE_NAME *no_name = nullptr;
    // The typed null selects the instance-name overload, which falls back to the project's ON like
    // the null option interface does.
    EXPECT_TRUE(zsf.get_unregistered_dsp(no_name));
}
