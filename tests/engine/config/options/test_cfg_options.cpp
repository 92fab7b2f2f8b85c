// Engine options: the option table, the kinds, the registry, refresh and the changed-option set.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_changed.h"
#include "tests/engine/config/options/cfg_test_capture.h"
#include "tests/support/test_support.h"

namespace {

// Tallies for one walk over the registered options. Switches are split by declared default, so one
// flipped default fails the breakdown even though the number of switches stays the same.
struct KIND_COUNTS
{
    int bools_on = 0, bools_off = 0, ints = 0, floats = 0, dflts = 0, total = 0;
};

// Callback for rtm_cfg_for_each. The walk hands ctx over untyped and the cast is unchecked, so the
// caller must pass a KIND_COUNTS. An option of a kind without a case here raises total alone, and
// the kinds then no longer add up to it as they do now: 548 + 192 + 29 + 19 = 788.
void count_kind(RTM_CFG_INI *opt, void *ctx)
{
    auto *c = static_cast<KIND_COUNTS *>(ctx);
    ++c->total;
    switch (opt->get_kind()) {
    case RTM_CFG_INI::KIND_BOOL:
        (static_cast<RTM_CFG_BOOL *>(opt)->get_declared_default() ? c->bools_on : c->bools_off)++;
        break;
    case RTM_CFG_INI::KIND_INT: ++c->ints; break;
    case RTM_CFG_INI::KIND_FLOAT: ++c->floats; break;
    case RTM_CFG_INI::KIND_BOOL_DFLT: ++c->dflts; break;
    }
}


} // namespace

TEST(CfgOptions, TableHasTheSpecifiedBreakdown)
{
    KIND_COUNTS c;
    rtm_cfg_for_each(count_kind, &c);
    EXPECT_EQ(c.total, 788);
    EXPECT_EQ(c.bools_on + c.bools_off, 548);
    EXPECT_EQ(c.bools_on, 183);
    EXPECT_EQ(c.bools_off, 365);
    EXPECT_EQ(c.ints, 192);
    EXPECT_EQ(c.floats, 29);
    EXPECT_EQ(c.dflts, 19);
    // The registry's own count has to agree with the number of options the walk visited.
    EXPECT_EQ(rtm_cfg_num_registered(), 788);
}

// The data file itself: one line per option, unique names, alphabetical apart from two names
// whose order is historical, every name an RTM_ or RACAD_ key.
TEST(CfgOptions, DataFileIsOrderedAndUnique)
{
    std::ifstream in(vexel_test::source_dir() / "rtm" / "config" / "rtm_cfg_options.def");
    ASSERT_TRUE(in.is_open());
    // The whole line has to match; group 2 is the name. The default may hold no closing
    // parenthesis, so a value written as a call or a cast is rejected along with any trailing
    // comment.
    std::regex line_re(R"(^RTM_CFG_(BOOL|INT|FLOAT|BOOL_DFLT)_OPTION\((\w+), ([^)]+)\)$)");
    std::vector<std::string> names;
    std::set<std::string> unique;
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match at the start of the line and nowhere else, which makes
        // it a prefix test.
        if (line.rfind("//", 0) == 0 || line.empty())
            continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
        names.push_back(m[2]);
        // insert reports false in second when the name is already in the set, so a duplicate is
        // caught at its second line and named in the message.
        EXPECT_TRUE(unique.insert(m[2]).second) << m[2];
        EXPECT_TRUE(m[2].str().rfind("RTM_", 0) == 0 || m[2].str().rfind("RACAD_", 0) == 0) << m[2];
    }
    ASSERT_EQ(names.size(), 788u);
    EXPECT_EQ(names[0], "RACAD_CG_SKIP_DSP_INTERNAL_NODES");
    EXPECT_EQ(names[1], "RACAD_FAST_BUILD_DUAL_GRAPH");
    int out_of_order = 0;
    // Each name is compared with the one before it, hence the start at 1, and a descent adds one.
    // The order A, C, B, D would count 1. Adding an option out of place raises the figure above
    // the two descents allowed below.
    for (size_t i = 1; i < names.size(); ++i)
        out_of_order += names[i - 1] > names[i];
    EXPECT_EQ(out_of_order, 2);
}

TEST(CfgOptions, DefaultsAndMisspelledKeys)
{
    // A name once listed stays listed even when its value goes back to the default, so the
    // empty-list check at the end can hold only where no earlier test has changed an option.
    if (!vexel_test::in_fresh_process()) // the process keeps its list of changed options
        return;
    EXPECT_FALSE(RTM_CFG::RTM_WRITE_LOG_FILE);
    EXPECT_TRUE(RTM_CFG::RTM_DUP_LOG_TO_MSG);
    EXPECT_EQ(static_cast<int>(RTM_CFG::RTM_BDD_SIZE_DEFAULT), 20000);
    EXPECT_EQ(static_cast<int>(RTM_CFG::RTM_CE_LOOP_REGISTERED_MAX_TCO), -250);
    // Exact comparison works because both sides are float. Written as the double 0.95, the
    // expected value would differ from the stored one.
    EXPECT_EQ(static_cast<float>(RTM_CFG::RTM_RACAD_MCF_ROUTER_SCALING_FACTOR), 0.95f);
    EXPECT_EQ(static_cast<float>(RTM_CFG::RTM_RACAD_SP_SKEW_THRESHOLD), 275.0f);
    EXPECT_EQ(static_cast<float>(RTM_CFG::RTM_EARLY_RETIMER_DEPTH_IMPROVEMENT_THRESHOLD), 0.05f);
    // The misspelt forms are the registered keys and lookup is exact, so correcting the spelling
    // of an option would stop existing INI files from reaching it.
    for (const char *name : {"RTM_RACAD_BALANCE_EARLY_STOP_THERSHOLD", "RTM_RACAD_BALANCE_STOP_THERSHOLD_RATIO",
                             "RTM_RACAD_DUMP_ITERATON_SNAPSHOT", "RTM_RACAD_DUMP_SLACK_HISTORGRAM",
                             "RTM_RACAD_TDB_CG_DONT_CACHE_FILP"})
        EXPECT_NE(rtm_cfg_find(name), nullptr) << name;
    EXPECT_EQ(rtm_cfg_find("RTM_RACAD_DUMP_ITERATION_SNAPSHOT"), nullptr);
    // Nothing set: nothing listed.
    EXPECT_EQ(rtm_cfg_changed_inis().size(), 0);
}

// Setting a key changes the key store; the refresh pass then carries it into the option objects.
// That is why a pass follows each cfg_set_value before the options are read.
TEST(CfgOptions, DependentFollowsItsMasterUnlessSetItself)
{
    EXPECT_FALSE(RTM_CFG::RTM_ATOM_MGR_VERBOSE);
    cfg_set_value("RTM_ATOM_MGR_EXTRA_VERBOSE", "on");
    rtm_cfg_refresh_all();
    EXPECT_TRUE(RTM_CFG::RTM_ATOM_MGR_EXTRA_VERBOSE);
    EXPECT_TRUE(RTM_CFG::RTM_ATOM_MGR_VERBOSE);
    // A value taken over from the master is not a change of the dependent, so just the master's
    // key would be listed.
    EXPECT_FALSE(rtm_cfg_is_changed("RTM_ATOM_MGR_VERBOSE"));
    cfg_set_value("RTM_ATOM_MGR_VERBOSE", "off");
    rtm_cfg_refresh_all();
    EXPECT_FALSE(RTM_CFG::RTM_ATOM_MGR_VERBOSE);
    // The option's own "off" counts as a change here although it also read off at the start: with
    // the master on, the value it would otherwise follow is on.
    EXPECT_TRUE(rtm_cfg_is_changed("RTM_ATOM_MGR_VERBOSE"));

    // The master defined after its dependent: a pass sees the master's new value all the same.
    EXPECT_FALSE(RTM_CFG::RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS);
    cfg_set_value("RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS", "on");
    rtm_cfg_refresh_all();
    EXPECT_TRUE(RTM_CFG::RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS);

    // The reset pass leaves the dependents alone.
    rtm_cfg_reset_all_defaults();
    EXPECT_TRUE(RTM_CFG::RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS);
}

TEST(CfgOptions, RefreshRecordsOnlyDifferencesFromTheDefault)
{
    // Four keys go in before a single pass: one equal to its default, one different (81 against
    // 80), a NaN and a text that is no number.
    cfg_set_value("RTM_BDD_SIZE_DEFAULT", "20000"); // equals the default
    cfg_set_value("RTM_BDD_VAR_DEFAULT", "81");
    cfg_set_value("RTM_ITERATION_CUTOFF_RATIO", "nan");
    cfg_set_value("RTM_HOLD_DELAY_SCALING_FACTOR", "one point five"); // not a number: default kept
    rtm_cfg_refresh_all();
    EXPECT_FALSE(rtm_cfg_is_changed("RTM_BDD_SIZE_DEFAULT"));
    EXPECT_TRUE(rtm_cfg_is_changed("RTM_BDD_VAR_DEFAULT"));
    // NaN is unequal to everything, itself included. It therefore counts as different from the
    // default, and the check needs isnan because EXPECT_EQ would fail on it.
    EXPECT_TRUE(std::isnan(static_cast<float>(RTM_CFG::RTM_ITERATION_CUTOFF_RATIO)));
    EXPECT_TRUE(rtm_cfg_is_changed("RTM_ITERATION_CUTOFF_RATIO"));
    EXPECT_EQ(static_cast<float>(RTM_CFG::RTM_HOLD_DELAY_SCALING_FACTOR), 1.0f);
    EXPECT_FALSE(rtm_cfg_is_changed("RTM_HOLD_DELAY_SCALING_FACTOR"));

    // Setting the key back to its default leaves the name listed.
    rtm_cfg_set_and_refresh("RTM_BDD_VAR_DEFAULT", "80");
    // rtm_cfg_set_and_refresh sets the key and updates the option in one call, so no separate pass
    // is needed before this read.
    EXPECT_EQ(static_cast<int>(RTM_CFG::RTM_BDD_VAR_DEFAULT), 80);
    EXPECT_TRUE(rtm_cfg_is_changed("RTM_BDD_VAR_DEFAULT"));

    // A changed default turns an INI value equal to the compiled-in default into a change.
    RTM_CFG::RTM_BDD_SIZE_DEFAULT.set_default(100);
    // The key still holds 20000 from the start of the test. The first pass compared it with 20000
    // and recorded nothing; this one compares it with 100 and records the name.
    rtm_cfg_refresh_all();
    EXPECT_EQ(static_cast<int>(RTM_CFG::RTM_BDD_SIZE_DEFAULT), 20000);
    EXPECT_TRUE(rtm_cfg_is_changed("RTM_BDD_SIZE_DEFAULT"));
    rtm_cfg_reset_all_defaults();
    // The reset brings back the compiled-in 20000 that set_default had replaced with 100.
    EXPECT_EQ(RTM_CFG::RTM_BDD_SIZE_DEFAULT.get_default(), 20000);
}

TEST(CfgOptions, AdHocKeysAndTheListing)
{
    if (!vexel_test::in_fresh_process()) // the process keeps its list of changed options
        return;
    cfg_test::start_capture();
    // While the key is unset, the answer is the fallback passed as the second argument.
    EXPECT_FALSE(rtm_cfg_is_on("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", false));
    cfg_set_value("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", "1");
    EXPECT_TRUE(rtm_cfg_is_on("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", false));
    // rtm_cfg accepts any key; only registered options see it.
    EXPECT_EQ(rtm_cfg_set_and_refresh("some_key_no_option_reads", "x"), 0);
    EXPECT_EQ(cfg_get_value("some_key_no_option_reads"), "x");
    rtm_cfg_print_changed_inis();
    std::vector<std::string> lines = cfg_test::captured_lines();
    // Exactly three lines: some_key_no_option_reads was set and announced, yet it is missing from
    // the listing because no option or ad hoc read has used it.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Setting cfg some_key_no_option_reads=x");
    EXPECT_EQ(lines[1], "INIs set:");
    EXPECT_EQ(lines[2], "    RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER=1");
}

TEST(CfgOptions, ModeSelectorsFollowTheFlowMode)
{
    // The two source options get opposite values, so the result shows which one
    // RTM_MINIMIZE_SETUP_COST has picked: false in the early mode, true in the post-fit mode.
    RTM_CFG::RTM_MINIMIZE_SETUP_COST_IN_EARLY_RETIMER.set_value(false);
    RTM_CFG::RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER.set_value(true);
    // The selectors look at this global when they are read; no refresh pass is needed after
    // changing it.
    rtm_cfg_flow_mode = RTM_CFG_FLOW_MODE_EARLY_RETIMER;
    EXPECT_TRUE(rtm_cfg_is_early_retimer());
    EXPECT_FALSE(RTM_CFG::RTM_MINIMIZE_SETUP_COST);
    rtm_cfg_flow_mode = RTM_CFG_FLOW_MODE_POST_FIT_RETIMER;
    EXPECT_TRUE(RTM_CFG::RTM_MINIMIZE_SETUP_COST);
    EXPECT_FALSE(RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT);

    EXPECT_FALSE(rtm_cfg_hold_is_off());
    RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.set_value(true);
    // One of the two switches is not enough: hold counts as off when dynamic and static
    // constraints are both disabled.
    EXPECT_FALSE(rtm_cfg_hold_is_off());
    RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.set_value(true);
    EXPECT_TRUE(rtm_cfg_hold_is_off());
}

TEST(CfgOptions, DuplicateNameIsFatal)
{
    try {
        // Registration happens during construction, so the duplicate fails before the object
        // exists and no destructor runs that could remove the first option's entry.
        RTM_CFG_BOOL duplicate("RTM_WRITE_LOG_FILE", true);
        FAIL() << "a second option of the same name was accepted";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        // The condition is the asserted expression as text. Rewording that expression in the
        // registry breaks this check and the pattern of the death test below.
        EXPECT_EQ(e.condition(), "s_rtm_cfg_inis->find(name) == s_rtm_cfg_inis->end()");
        EXPECT_EQ(e.subsystem(), "RTM");
    }
    // The original stays registered and intact.
    EXPECT_EQ(rtm_cfg_find("RTM_WRITE_LOG_FILE"), &RTM_CFG::RTM_WRITE_LOG_FILE);
}

TEST(CfgOptionsDeathTest, DuplicateNameStopsTheProcess)
{
    // The threadsafe style starts the test program anew for the child instead of continuing from a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Throw mode is switched off inside the statement, so the change is made in the child alone
    // and the parent keeps reporting internal errors as exceptions. The parentheses in the pattern
    // are escaped because it is a regular expression.
    EXPECT_DEATH(
        {
            MSG_INTERNAL_ERROR::set_throw_mode(false);
            RTM_CFG_INT duplicate("RTM_BDD_VAR_DEFAULT", 1);
        },
        "s_rtm_cfg_inis->find\\(name\\) == s_rtm_cfg_inis->end\\(\\)");
}

// Unregistering needs a known name and the very object registered under it. Both mismatches raise
// an internal error, and the entry survives the attempt.
TEST(CfgOptions, UnregisterChecksOwnership)
{
    RTM_CFG_INI *original = rtm_cfg_find("RTM_BDD_VAR_DEFAULT");
    EXPECT_THROW(rtm_cfg_unregister("RTM_NO_SUCH_OPTION", original), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(rtm_cfg_unregister("RTM_BDD_VAR_DEFAULT", &RTM_CFG::RTM_WRITE_LOG_FILE),
                 MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_EQ(rtm_cfg_find("RTM_BDD_VAR_DEFAULT"), original);
}
