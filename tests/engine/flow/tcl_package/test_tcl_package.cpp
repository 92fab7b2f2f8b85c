// The engine's Tcl package "::velmora::rtm_internal": its argument tables, its registration in an
// interpreter, the common frame of its commands (help answered, argument errors), and commands
// that need a compile failing with a Tcl error instead of stopping the process.
#include <gtest/gtest.h>

#include <string>

#include "host/support/atcl/atcl_package.h"
#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "flow/rtm_tcl_args_auto.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

#include <tcl.h>

namespace {

// A fresh interpreter made current for the binding, removed with the package at the end.
class TclPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_interp = Tcl_CreateInterp();
        m_saved = atcl_get_interpreter();
        atcl_set_interpreter(m_interp);
    }
    void TearDown() override
    {
        atcl_set_interpreter(m_saved);
        Tcl_DeleteInterp(m_interp);
    }
    // Evaluates script; its Tcl code, the result in result.
    int eval(const std::string &script, std::string *result = nullptr)
    {
        const int code = Tcl_Eval(m_interp, script.c_str());
        if (result)
            *result = Tcl_GetStringResult(m_interp);
        return code;
    }

    Tcl_Interp *m_interp = nullptr;
    Tcl_Interp *m_saved = nullptr;
};

} // namespace

TEST(TclPackageTables, NamesAndLookupsOfEveryCommand)
{
    EXPECT_STREQ(rtm_auto_argument_name(RTM_AUTO_ARGUMENT_CONFIG), "config");
    EXPECT_STREQ(rtm_auto_argument_name(RTM_AUTO_ARGUMENT_LONG_HELP), "long_help");
    for (int c = 0; c < RTM_TCL_NUM_COMMANDS; ++c) {
        const auto cmd = static_cast<RTM_TCL_COMMAND>(c);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "h"), 1);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "help"), 2);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "long_help"), 3);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "he"), 2);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "l"), 3);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "long_hel"), 3);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, ""), 6);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, nullptr), 6);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "config"), 0);
        EXPECT_EQ(rtm_auto_argument_lookup(cmd, "bogus"), 0);
    }
    for (int id : {0, 6})
        EXPECT_EQ(vexel_test::internal_error_of([&] { rtm_auto_argument_name(id); }),
                  "The calling function has passed an illegal RTM_AUTO_ARGUMENT_ENUM");
}

TEST_F(TclPackage, RequireProvidesTheNineCommandsAndHelpIsAnswered)
{
    ASSERT_EQ(Rtm_internal_Init(m_interp), TCL_OK) << Tcl_GetStringResult(m_interp);
    std::string r;
    ASSERT_EQ(eval("package present ::velmora::rtm_internal", &r), TCL_OK);
    EXPECT_EQ(r, "1.0");
    for (const char *c : {"rtm_set_in_tdc_mode", "rtm_run_beneficial_skew_analysis", "rtm_cfg", "rtm_dump_atom_netlist",
                          "rtm_dump_hipi_reg_timing_data", "rtm_dump_wire_timing_data", "rtm_dump_re_clock_trees",
                          "rtm_is_fast_forward_enabled", "rtm_get_db_dir_path_string"}) {
        EXPECT_EQ(eval(std::string("info commands ::velmora::rtm_internal::") + c, &r), TCL_OK);
        EXPECT_FALSE(r.empty()) << c;
        // Every command answers its help itself and does nothing else.
        EXPECT_EQ(eval(std::string(c) + " -he", &r), TCL_OK) << c;
        EXPECT_NE(r.find(std::string("Usage: ") + c), std::string::npos) << r;
    }
    EXPECT_EQ(eval("rtm_cfg -nonsense 1", &r), TCL_ERROR);
    EXPECT_NE(r.find("unknown option '-nonsense'"), std::string::npos) << r;
    rtm_rtm_internal_unregister_tcl();
    EXPECT_EQ(eval("info commands rtm_cfg", &r), TCL_OK);
    EXPECT_EQ(r, "");
}

TEST_F(TclPackage, RtmCfgSetsAnOptionAndRefreshesAll)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    const std::string saved = cfg_get_value("RTM_FLOW_VERBOSE");
    ASSERT_EQ(Rtm_internal_Init(m_interp), TCL_OK);
    ASSERT_FALSE(RTM_CFG::RTM_FLOW_VERBOSE);
    std::string r;
    EXPECT_EQ(eval("rtm_cfg -config RTM_FLOW_VERBOSE -value on", &r), TCL_OK) << r;
    EXPECT_TRUE(RTM_CFG::RTM_FLOW_VERBOSE);
    // A missing value is a Tcl error, not a null value handed to the settings.
    EXPECT_EQ(eval("rtm_cfg -config RTM_FLOW_VERBOSE", &r), TCL_ERROR);
    cfg_set_value("RTM_FLOW_VERBOSE", saved);
    rtm_cfg_refresh_all();
    rtm_rtm_internal_unregister_tcl();
}

// Without a compile (no facade) the commands that need one fail as Tcl commands do.
TEST_F(TclPackage, CommandsWithoutACompileGiveTclErrors)
{
    ASSERT_EQ(Rtm_internal_Init(m_interp), TCL_OK);
    std::string r;
    for (const char *c : {"rtm_is_fast_forward_enabled", "rtm_dump_atom_netlist", "rtm_run_beneficial_skew_analysis",
                          "rtm_dump_hipi_reg_timing_data", "rtm_dump_re_clock_trees"}) {
        EXPECT_EQ(eval(c, &r), TCL_ERROR) << c;
        EXPECT_NE(r.find("no design is being compiled"), std::string::npos) << r;
    }
    EXPECT_EQ(eval("rtm_get_db_dir_path_string", &r), TCL_OK);
    EXPECT_FALSE(r.empty());
    rtm_rtm_internal_unregister_tcl();
}

// The init procedure reports the failure to provide the package (another version is already
// provided) instead of claiming success.
TEST_F(TclPackage, InitReportsAFailedProvide)
{
    ASSERT_EQ(eval("package provide ::velmora::rtm_internal 2.0"), TCL_OK);
    EXPECT_EQ(Rtm_internal_Init(m_interp), TCL_ERROR);
    rtm_rtm_internal_unregister_tcl();
}
