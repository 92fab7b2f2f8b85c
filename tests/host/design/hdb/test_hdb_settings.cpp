// Project settings and instance assignments: the Tcl settings file, typed reads, inheritance,
// project defaults and error reports.
#include <gtest/gtest.h>

#include <fstream>

#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_dev_hipi_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option.h"
#include "host/support/msg/msg_internal_error.h"
#include "tests/support/test_support.h"

namespace {

using BOOL_OPT = HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>;
using INT_OPT = HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>;
using STR_OPT = HDB_DERIVED_OPTION<HDB_VALUE_STRING, 0>;
using ENUM_OPT = HDB_DERIVED_OPTION<HDB_VALUE_ENUM, 0>;

// Lines are counted from the leading # comment as 1, and the test below checks the positions 8 and
// 11, so a line added or removed above those commands breaks it. The braces in
// ${ff}_ADD_PIPELINING_MAX are needed because Tcl would otherwise look for a variable named
// ff_ADD_PIPELINING_MAX.
const char *k_settings = R"(# project settings
set_global_assignment -name RETIME_RAMS ON
set_global_assignment -name allow_power_up_dont_care true
set_global_assignment -name 1227 1
set ff VEXEL_RETIMER_FAST_FORWARD
set_global_assignment -name ${ff}_ADD_PIPELINING_MAX 4
foreach inst {top|a top|b} {
    set_instance_assignment -name ADD_PIPELINING -to $inst 2
}
set_instance_assignment -name ADD_PIPELINING_GROUP -to "top|a" grp_a
set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ASYNCH_CLEAR -to top|a|r1 remove
set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE -to top|c 49
)";

} // namespace

// One text covers names in either letter case, a setting given by number, Tcl variables and a
// loop. The reads then go through get_single_option, whose last argument decides whether a value
// from outside the option's own assignments may be returned.
TEST(HdbSettings, ReadsGlobalAndInstanceAssignments)
{
    HDB_OPTION_DB db;
    std::string err;
    ASSERT_TRUE(db.load_settings_text(k_settings, "proj.tcl", err)) << err;
    const HDB_OPTION *proj = db.get_project_option();
    EXPECT_TRUE(BOOL_OPT::get_single_option(proj, ACF_RETIME_RAMS, true)->get_value());
    EXPECT_TRUE(BOOL_OPT::get_single_option(proj, ACF_ALLOW_POWER_UP_DONT_CARE, true)->get_value());
    EXPECT_TRUE(BOOL_OPT::get_single_option(proj, ACF_ENABLE_ADD_PIPELINING, true)->get_value());
    EXPECT_EQ(INT_OPT::get_single_option(proj, ACF_FAST_FORWARD_ADD_PIPELINING_MAX, true)->get_value(), 4);
    // Nothing assigns RETIME_DSPS and it has no default, so the result is a null pointer rather
    // than a false value. Callers must test the pointer before calling get_value.
    EXPECT_EQ(BOOL_OPT::get_single_option(proj, ACF_RETIME_DSPS, true), nullptr);

    // Instances inherit from enclosing instances, never from the project.
    const HDB_OPTION *r1 = db.get_instance_option("top|a|r1");
    // top\|a\|r1 has no ADD_PIPELINING of its own. The lookup goes up to top\|a, where the foreach
    // loop stored 2.
    auto *ap = INT_OPT::get_single_option(r1, ACF_ADD_PIPELINING, true);
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(ap->get_value(), 2);
    // With false as the last argument the enclosing instances are not consulted, so the 2 held by
    // top\|a stays hidden.
    EXPECT_EQ(INT_OPT::get_single_option(r1, ACF_ADD_PIPELINING, false), nullptr);
    EXPECT_EQ(STR_OPT::get_single_option(r1, ACF_ADD_PIPELINING_GROUP, true)->get_value(), "grp_a");
    EXPECT_EQ(ENUM_OPT::get_single_option(r1, ACF_FAST_FORWARD_ASYNCH_CLEAR, true)->get_value(), ACF_ENUM_REMOVE);
    EXPECT_EQ(ENUM_OPT::get_single_option(r1, ACF_FAST_FORWARD_ASYNCH_CLEAR, true)->get_source(), "proj.tcl:11");
    EXPECT_EQ(INT_OPT::get_single_option(r1, ACF_ADD_PIPELINING, true)->get_source(), "proj.tcl:8");
    // The value was written as the number 49, so an enum setting takes a number as well as a name
    // such as remove.
    EXPECT_EQ(ENUM_OPT::get_single_option(db.get_instance_option("top|c"), ACF_FAST_FORWARD_USER_PRESERVE, true)
                  ->get_value(),
              ACF_ENUM_NOT_SET);
    // RETIME_RAMS is ON for the project, yet the instance read gives null. Code that wants a
    // project-wide fallback has to read the project option itself.
    EXPECT_EQ(BOOL_OPT::get_single_option(r1, ACF_RETIME_RAMS, true), nullptr);
    EXPECT_EQ(INT_OPT::get_single_option(db.get_instance_option("other"), ACF_ADD_PIPELINING, true), nullptr);
    // A null option is accepted and gives null, so the result of an instance lookup can be passed
    // on without a check in between.
    EXPECT_EQ(INT_OPT::get_single_option(nullptr, ACF_ADD_PIPELINING, true), nullptr);
    // The four are top\|a, top\|b, top\|a\|r1 and top\|c. top\|a has two assignments but counts
    // once, and asking for "other" above added no entry.
    EXPECT_EQ(db.get_assigned_instances().size(), 4u);
}

// Follows one project option through three stages: nothing assigned, the mode assigned, then the
// derived setting assigned directly. proj is fetched once and must stay valid and current across
// both loads.
TEST(HdbSettings, ProjectDefaultsAndDerivedEffort)
{
    HDB_OPTION_DB db;
    const HDB_OPTION *proj = db.get_project_option();
    auto *hold = ENUM_OPT::get_single_option(proj, ACF_OPTIMIZE_HOLD_TIMING, true);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->get_value(), ACF_ENUM_ON);
    // The flag is how a caller tells a built-in default from a value the user assigned, since both
    // come back as ordinary assignments.
    EXPECT_TRUE(hold->test_flag(HDB_ASGN_FLAG_DEFAULT_VALUE));
    // Passing false leaves out defaults as well as inherited values, so an unassigned setting
    // reads as null here.
    EXPECT_EQ(ENUM_OPT::get_single_option(proj, ACF_OPTIMIZE_HOLD_TIMING, false), nullptr);
    EXPECT_EQ(ENUM_OPT::get_single_option(proj, ACF_OPTIMIZATION_MODE, true)->get_value(), ACF_ENUM_BALANCED);
    EXPECT_FALSE(BOOL_OPT::get_single_option(proj, ACF_HIGH_PERFORMANCE_EFFORT, true)->get_value());

    std::string err;
    ASSERT_TRUE(db.load_settings_text("set_global_assignment -name OPTIMIZATION_MODE high_performance_effort\n"
                                      "set_global_assignment -name OPTIMIZE_HOLD_TIMING OFF\n",
                                      "p.tcl", err))
        << err;
    // The text loaded above does not name HIGH_PERFORMANCE_EFFORT. Its value follows from
    // OPTIMIZATION_MODE, which is why it was false under the balanced default and is true now.
    EXPECT_TRUE(BOOL_OPT::get_single_option(proj, ACF_HIGH_PERFORMANCE_EFFORT, true)->get_value());
    auto *own = ENUM_OPT::get_single_option(proj, ACF_OPTIMIZE_HOLD_TIMING, true);
    EXPECT_EQ(own->get_value(), ACF_ENUM_OFF);
    EXPECT_FALSE(own->test_flag(HDB_ASGN_FLAG_DEFAULT_VALUE));
    // An explicit assignment wins over the value derived from the mode.
    ASSERT_TRUE(db.load_settings_text("set_global_assignment -name HIGH_PERFORMANCE_EFFORT OFF\n", "p.tcl", err));
    EXPECT_FALSE(BOOL_OPT::get_single_option(proj, ACF_HIGH_PERFORMANCE_EFFORT, true)->get_value());
}

TEST(HdbSettings, ErrorsNameFileAndLine)
{
    struct CASE
    {
        const char *text;
        // The whole message is compared for equality, so a change to its wording, quotes or
        // file:line prefix has to be made here too.
        const char *expected;
    };
    const CASE cases[] = {
        {"set_global_assignment -name RETIME_RAMS ON\n\nset_global_assignment -name NO_SUCH_SETTING 1\n",
         "bad.tcl:3: unknown setting name 'NO_SUCH_SETTING'"},
        {"set_global_assignment -name RETIME_RAMS maybe\n", "bad.tcl:1: setting RETIME_RAMS takes ON or OFF, not 'maybe'"},
        {"\nset_instance_assignment -name ADD_PIPELINING -to x 2.5\n",
         "bad.tcl:2: setting ADD_PIPELINING takes a whole number from -2147483648 to 2147483647, not '2.5'"},
        {"set_global_assignment -name OPTIMIZE_HOLD_TIMING sometimes\n",
         "bad.tcl:1: setting OPTIMIZE_HOLD_TIMING takes one of OFF, ON, not 'sometimes'"},
        {"set_global_assignment -name 99999 1\n", "bad.tcl:1: unknown setting name '99999'"},
        {"set_instance_assignment -name ADD_PIPELINING 2\n", "bad.tcl:1: set_instance_assignment: missing -to TARGET"},
        {"set_global_assignment -name RETIME_RAMS\n", "bad.tcl:1: set_global_assignment: missing the value of RETIME_RAMS"},
        {"set_global_assignment -name RETIME_RAMS ON -entity x\n", "bad.tcl:1: set_global_assignment: unknown option '-entity'"},
        {"set_global_assignment -name ADD_PIPELINING_MAX -to\n", "bad.tcl:1: set_global_assignment: unknown option '-to'"},
        {"set x {\n", "bad.tcl:1: missing close-brace"},
        {"\n\nfrobnicate 1\n", "bad.tcl:3: invalid command name \"frobnicate\""},
    };
    for (const CASE &c : cases) {
        // Each case gets a fresh database, so assignments left by an earlier failing text cannot
        // affect the next one.
        HDB_OPTION_DB db;
        std::string err;
        EXPECT_FALSE(db.load_settings_text(c.text, "bad.tcl", err)) << c.text;
        EXPECT_EQ(err, c.expected) << c.text;
    }
    // Commands before the failing one stay applied.
    HDB_OPTION_DB db;
    std::string err;
    EXPECT_FALSE(db.load_settings_text(cases[0].text, "bad.tcl", err));
    EXPECT_NE(db.get_project_option()->get_assignment(ACF_RETIME_RAMS), nullptr);
}

TEST(HdbSettings, FileLoadingAndMissingFile)
{
    auto dir = vexel_test::scratch_dir();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the facade reads it.
    std::ofstream(dir / "s.tcl") << "set_global_assignment -name RETIME_DSPS on\nset_global_assignment -name bogus 1\n";
    CMP_FACADE facade;
    std::string err;
    EXPECT_FALSE(facade.load_settings_file((dir / "s.tcl").string(), err));
    EXPECT_EQ(err, (dir / "s.tcl").string() + ":2: unknown setting name 'bogus'");
    EXPECT_TRUE(CUT_DEV_HIPI_UTIL::is_early_retiming_enabled(&facade) == false);
    EXPECT_FALSE(facade.load_settings_file((dir / "missing.tcl").string(), err));
    // A file that cannot be opened has no line to report, so the path is followed directly by the
    // reason, in the system's wording.
    EXPECT_EQ(err, (dir / "missing.tcl").string() + ": cannot read the file: No such file or directory");
}

TEST(HdbSettings, CreateAndSetValueInCode)
{
    HDB_OPTION_DB db;
    HDB_OPTION_INTERFACE *proj = db.get_project_option();
    EXPECT_EQ(INT_OPT::get_single_option(proj, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, true), nullptr);
    // Values are passed as text and converted to the setting's kind, so "-5" reads back as the
    // integer -5.
    HDB_ASSIGNMENT *a = proj->create_assignment({HDB_ASGN_KIND_GLOBAL, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, "-5", false});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(INT_OPT::get_single_option(proj, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, true)->get_value(), -5);
    EXPECT_TRUE(proj->get_assignment(ACF_TIMING_CCPP_TRADEOFF_TOLERANCE)->set_value("70"));
    EXPECT_EQ(INT_OPT::get_single_option(proj, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, true)->get_value(), 70);
    std::string err;
    EXPECT_FALSE(proj->get_assignment(ACF_TIMING_CCPP_TRADEOFF_TOLERANCE)->set_value("x", &err));
    // The rejected "x" must leave the earlier value in place: a failed set_value changes nothing.
    EXPECT_EQ(INT_OPT::get_single_option(proj, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, true)->get_value(), 70);
    // An id that is not in the settings table gives null instead of a new assignment.
    EXPECT_EQ(proj->create_assignment({HDB_ASGN_KIND_GLOBAL, 4242, "1", false}), nullptr);
    // Reading a setting with the wrong kind is a programming error.
    EXPECT_THROW(BOOL_OPT::get_single_option(proj, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, true),
                 MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(HdbSettings, NamesOfSettingsAndValues)
{
    EXPECT_EQ(acf_variable_type_to_string(1212), "VEXEL_RETIMER_FAST_FORWARD_ON_HIERARCHY");
    // An id without a name is printed as its digits, so messages can still show it.
    EXPECT_EQ(acf_variable_type_to_string(77), "77");
    EXPECT_EQ(acf_enum_type_to_string(431), "REMOVE");
    EXPECT_EQ(acf_enum_type_to_string(49), "49");
    // Lookup by name ignores letter case and also takes the id written as digits, as the next
    // check shows.
    EXPECT_EQ(hdb_find_setting_by_name("vexel_retimer_fast_forward_on_hierarchy")->id, 1212);
    EXPECT_EQ(hdb_find_setting_by_name("1212")->id, 1212);
    // The retimer's advice names the RAM and DSP retiming settings otherwise; both names are taken,
    // and the settings keep their own names.
    EXPECT_EQ(hdb_find_setting_by_name("ALLOW_RAM_RETIMING")->id, ACF_RETIME_RAMS);
    EXPECT_EQ(hdb_find_setting_by_name("allow_dsp_retiming")->id, ACF_RETIME_DSPS);
    EXPECT_EQ(acf_variable_type_to_string(ACF_RETIME_RAMS), "RETIME_RAMS");
    // Every id the engine reads has a name and a kind.
    for (int id : {312, 324, 325, 330, 331, 408, 409, 632, 636, 811, 812, 930, 1162, 1212, 1214, 1215, 1216, 1217,
                   1218, 1219, 1221, 1222, 1223, 1224, 1226, 1227, 1228, 1229, 1230})
        EXPECT_NE(hdb_find_setting(id), nullptr) << id;
}

TEST(HdbSettings, InstanceNamesFindTheirAssignments)
{
    CMP_FACADE facade;
    std::string err;
    ASSERT_TRUE(facade.get_settings().load_settings_text("set_instance_assignment -name ADD_PIPELINING -to top|a 3\n",
                                                         "s.tcl", err))
        << err;
    HDB_INSTANCE_NAME *root = HDB_INSTANCE_NAME::create_root("design");
    HDB_INSTANCE_NAME *reg = root->get_or_create_path("top|a|reg");
    // reg has no assignment of its own, yet an option is returned for it, and through that option
    // the 3 given to top\|a is found. The root's name "design" is not part of the target path.
    const HDB_OPTION *opt = facade.get_instance_option_interface(reg);
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(opt->get_target(), "top|a|reg");
    EXPECT_EQ(INT_OPT::get_single_option(opt, ACF_ADD_PIPELINING, true)->get_value(), 3);
    EXPECT_EQ(facade.get_instance_option_interface(nullptr), nullptr);
}

TEST(HdbSettings, InstancePathsOfManyLevels)
{
    // Every level is kept once: a path of many levels costs time and memory in proportion to its
    // length (the whole path of every level would be quadratic).
    constexpr int k_levels = 300000;
    // The path runs l0\|l1\|...\|l9\|l0 and so on, 899,999 characters in all. Storing the full
    // path at every level would take about 135 billion characters.
    std::string path;
    for (int i = 0; i < k_levels; ++i)
        path += (i ? "|l" : "l") + std::to_string(i % 10);
    HDB_OPTION_DB db;
    std::string err;
    ASSERT_TRUE(db.load_settings_text("set_instance_assignment -name ADD_PIPELINING -to l0 5\n"
                                      "set_instance_assignment -name ADD_PIPELINING_GROUP -to " + path + " deep\n",
                                      "deep.tcl", err))
        << err.substr(0, 200);
    // The find call returns null for a path the store does not hold, as the last two checks show.
    const HDB_OPTION *deep = db.find_instance_option(path);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->get_target(), path);
    EXPECT_EQ(STR_OPT::get_single_option(deep, ACF_ADD_PIPELINING_GROUP, false)->get_value(), "deep");
    // The value sits on l0, so this read climbs through all 299,999 enclosing levels.
    EXPECT_EQ(INT_OPT::get_single_option(deep, ACF_ADD_PIPELINING, true)->get_value(), 5) << "inherited from the top";
    EXPECT_EQ(deep->get_parent()->get_target(), path.substr(0, path.rfind('|')));
    auto assigned = db.get_assigned_instances();
    // Levels that exist just to link l0 to the deepest instance carry no assignment and are not
    // listed.
    ASSERT_EQ(assigned.size(), 2u);
    EXPECT_EQ(assigned[0]->get_target(), "l0");
    // l0\|l1 exists as a level of the long path, but a partial match is not enough: the last name
    // must be found too.
    EXPECT_EQ(db.find_instance_option("l0|l1|nope"), nullptr);
    EXPECT_EQ(db.find_instance_option(""), nullptr);
    // The store is taken apart without recursion when db goes.
}
