// Per-flow-mode option defaults: a table of flows (mode, project settings, environment flags, device
// family, INI keys) with the option values and the debug lines each must give.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "tests/engine/config/options/cfg_test_capture.h"
#include "tests/support/test_support.h"

namespace {


// One flow start as data: the upper fields are what run() sets up, while expect and lines are what
// the table test compares afterwards. Tests that call make() themselves leave expect and lines
// empty and check the options directly. The const char pointers are not owned, so they must point
// at string literals or other text that outlives the scenario.
struct SCENARIO
{
    const char *name = "";
    int mode = 0;
    bool unit_test = false;
    // Scenarios that say nothing about the device run on this family; the ones for the other
    // family set CMP_DEVICE_FAMILY_FM.
    int family = CMP_DEVICE_FAMILY_ND;
    const char *snapshot = "placed";
    // Appended after the ALLOW_POWER_UP_DONT_CARE OFF line that run() always loads first, so a
    // scenario gets don't care by assigning the same name ON here. Each assignment needs its own
    // newline.
    const char *settings = "";
    std::vector<std::pair<const char *, const char *>> ini;
    // While this is false the call gets a null environment, so relaxed and strict have no effect
    // on it.
    bool have_env = false;
    bool relaxed = false;
    bool strict = false;
    int atoms = 0; // registers in the design's netlist
    bool pr_partition = false;
    // Compared as text with what format_value() writes, so a number must be spelled exactly as the
    // option prints it, such as "0.85". Options left out of the list are not checked.
    std::vector<std::pair<const char *, const char *>> expect; // option name, value ("on", "off", number)
    // Compared as a whole vector: a missing, extra or reordered line fails the scenario.
    std::vector<std::string> lines;                          // every debug line of the call, in order
};

// Reads an option by name in its printed form. An unknown name gives a "<no option ...>" text,
// which matches no expected value, so a misspelt or removed option shows up as a failed comparison
// naming it instead of a null dereference.
std::string value_of(const char *name)
{
    RTM_CFG_INI *opt = rtm_cfg_find(name);
    if (opt == nullptr)
        return std::string("<no option ") + name + ">";
    char buf[64];
    opt->format_value(buf, sizeof buf);
    return buf;
}

// Fills in the name and mode only. The rest keeps the defaults of SCENARIO: the "placed" snapshot,
// no INI keys, no environment and no unit-test mode.
SCENARIO make(const char *name, int mode)
{
    SCENARIO s;
    s.name = name;
    s.mode = mode;
    return s;
}

// Runs one flow start; returns its debug lines.
std::vector<std::string> run(const SCENARIO &s)
{
    // The INI keys and options are process-wide, so each run starts by dropping what the previous
    // one set; without this, scenarios would depend on their order in the table.
    cfg_reset_for_testing();
    for (const auto &kv : s.ini)
        cfg_set_value(kv.first, kv.second);
    // The options as the library load leaves them for this INI.
    rtm_cfg_reset_all_defaults();
    // Has to come after both the key writes and the default reset, so that the options are worked
    // out from this scenario's INI over the compiled-in defaults and not over defaults given by an
    // earlier flow.
    rtm_cfg_refresh_all();
    // Handed out by address to the facade and, for a partition scenario, to the global ZHD root.
    // It is therefore declared before the facade, and the root is cleared before it goes out of
    // scope.
    CDB_ATOM_NETLIST netlist("top");
    for (int i = 0; i < s.atoms; ++i)
        netlist.create_atom(CDB_ATOM_TYPE::FF, "r" + std::to_string(i));
    CMP_FACADE facade;
    facade.set_atom_netlist(&netlist, "top");
    // The snapshot name is what marks a Fast Forward flow: "fastforward" is expected to set
    // rtm_cfg_fast_forward_flow, while "placed" leaves it false.
    ZHD_ROOT::get()->get_design("")->get_path().set_snapshot(s.snapshot);
    if (s.pr_partition)
        ZHD_ROOT::get()->get_design("")->add_partition("pr", "top|pr", &netlist, true);
    facade.set_device_family_enum(s.family);
    std::string err;
    // The scenarios are written for power-up care unless they turn don't care on themselves.
    EXPECT_TRUE(facade.get_settings().load_settings_text(
        std::string("set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n") + s.settings, "settings.tcl", err))
        << err;
    // Built after the settings text is loaded and the family is set, so the settings view starts
    // from a complete project. The unit-test flag goes both here and to the initialize call, and
    // the two must agree.
    RTM_ZSF zsf(&facade, s.unit_test);
    // Built and filled for every scenario, but passed on only when have_env is set. This lets the
    // table cover both a null environment and one with both flags false.
    CMP_RTM_ENV env(&facade, nullptr);
    env.set_bool_data(RTM_ENV::SPAR_FLOW__RUN_RELAXED_RETIMER, s.relaxed);
    env.set_bool_data(RTM_ENV::SPAR_FLOW__RUN_STRICT_RETIMER, s.strict);

    // Started right before the call under test, so that debug lines from the setup above stay out
    // of the comparison.
    cfg_test::start_capture();
    rtm_cfg_initialize_for_flow(&zsf, s.mode, s.have_env ? &env : nullptr, s.unit_test);
    std::vector<std::string> lines = cfg_test::captured_lines();
    // The root is a singleton that still refers to this run's design, snapshot and partition.
    // Clearing it keeps them from the next scenario and drops the reference to the local netlist.
    ZHD_ROOT::get()->clear();
    return lines;
}

// Expected as the last line in the scenarios of modes 1, 3 and 4 that leave the power-up setting
// alone, because run() turns don't care off. Mode 2 has its own line for switching off RAM, ROM
// and DSP retiming.
const char *const k_care_off =
    "In power-up CARE mode no retime on rams/roms/dsps: retime_all_rams=F retime_roms=F retime_rams=F retime_dsps=F";

// Builds the table afresh on each call. Entries do not build on one another, since run() resets
// the options each time; add a new flow as another block with its own expectations.
std::vector<SCENARIO> scenarios()
{
    std::vector<SCENARIO> t;
    {
        // No hold setting is given, yet unit-test mode is expected to disable both kinds of hold
        // constraint through the ZSF. The INI asks for RAM retiming, but the early-retimer line
        // already reports retime_rams=F and the option ends off.
        SCENARIO s = make("early retimer, unit test", 1);
        s.unit_test = true;
        s.ini = {{"RTM_RETIME_RAMS", "on"}};
        s.expect = {{"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "on"}, {"RTM_HOLD_DISABLE_STATIC_CONSTRAINTS", "on"},
                    {"RTM_UNION_SETUP_HOLD", "off"}, {"RTM_STATIC_SETUP_ENABLE", "off"}, {"RTM_RETIME_RAMS", "off"},
                    {"RTM_AMM_IGNORE_IS_P2C", "off"}, {"RTM_AMM_IGNORE_IS_SYNCHRONIZATION_REGISTER", "off"},
                    {"RTM_NETLIST_ENABLE", "off"}, {"RTM_DEPOPULATE_POWER_UP_CARE", "on"},
                    {"RTM_ENABLE_CCYCLE_HYBRID_RETIMING", "off"}, {"RTM_DEPOP_SANITY_CHECKS", "on"},
                    {"RTM_VARIABLE_LATENCY_NODE_NOT_ALWAYS_REG", "on"}, {"RTM_FLOW_USE_FMAX_CAP", "on"}};
        s.lines = {"Disabling static and dynamic constraints via the ZSF OPTIMIZE_HOLD",
                   "INI settings for early retimer: retime_all_rams=F retime_roms=F retime_rams=F retime_dsps=F "
                   "retime_fp_dsp_chains=F",
                   "Disabling hold analysis since hold is off", k_care_off};
        t.push_back(s);
    }
    {
        // The early-only key wins over RTM_RETIME_RAMS=off: in mode 1 RAM retiming ends on and ROM
        // retiming with it. With don't care on, nothing switches them off again, so the power-up
        // care line is absent.
        SCENARIO s = make("early retimer, RAMs only in the early retimer, power-up don't care", 1);
        s.settings = "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE ON\n";
        s.ini = {{"RTM_RETIME_RAMS_EARLY_RTM_ONLY", "on"}, {"RTM_RETIME_RAMS", "off"}};
        s.expect = {{"RTM_RETIME_RAMS", "on"}, {"RTM_RETIME_ROMS", "on"}, {"RTM_RETIME_ALL_RAMS", "off"},
                    {"RTM_INITIAL_CONDITION_DONT_CARE", "on"}, {"RTM_ENABLE_CCYCLE_HYBRID_RETIMING", "on"},
                    {"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "off"}, {"RTM_UNION_SETUP_HOLD", "on"}};
        s.lines = {"INI settings for early retimer: retime_all_rams=F retime_roms=T retime_rams=T retime_dsps=F "
                   "retime_fp_dsp_chains=F",
                   "INI settings for vexel-retimer: retime_all_rams=F retime_roms=T retime_rams=T retime_dsps=F"};
        t.push_back(s);
    }
    {
        // Shows the order of the steps: the first line still reports retime_dsps=T, and only the
        // second shows it forced off. In the same way the locally routed clock line prints the
        // INI's F before the mode forces the option on.
        SCENARIO s = make("prediction", 2);
        s.settings = "set_global_assignment -name RETIME_RAMS ON\nset_global_assignment -name RETIME_DSPS ON\n";
        s.ini = {{"RTM_RETIME_DSPS", "on"}, {"RTM_LOCALLY_ROUTED_CLOCK_IS_DONT_TOUCH", "off"}};
        s.expect = {{"RTM_RETIME_DSPS", "off"}, {"RTM_RETIME_RAMS", "off"}, {"RTM_RETIME_FP_DSP_CHAINS", "off"},
                    {"RTM_LOCALLY_ROUTED_CLOCK_IS_DONT_TOUCH", "on"},
                    {"RTM_LOCALLY_ROUTED_CLOCK_TRANSFER_IS_DONT_TOUCH", "on"}, {"RTM_NETLIST_ENABLE", "off"}};
        s.lines = {"INI settings: retime_all_rams=F retime_roms=F retime_rams=F retime_dsps=T",
                   "In RACAD mode no retime on rams/roms/dsps: retime_all_rams=F retime_roms=F retime_rams=F "
                   "retime_dsps=F",
                   "INI settings: locally_routed_clock_is_dt=F locally_routed_transfer_is_dt=T",
                   "In RACAD mode, no retiming is allowed on FFs with locally routed clock or is driving/driven by "
                   "locally routed FFs.",
                   "This ensure the slack allocator phase I skew optimization is working properly"};
        t.push_back(s);
    }
    {
        SCENARIO s = make("depopulation with LEIM depopulation", 3);
        s.settings = "set_global_assignment -name LEIM_HIPI_DEPOPULATION ON\n"
                     "set_global_assignment -name HIPI_DEPOPULATION ON\n"
                     "set_instance_assignment -name HIPI_DEPOPULATION -to top|x ON\n";
        s.expect = {{"RTM_DEPOPULATE_K_AWARE_IS_AVAILABLE", "off"}, {"RTM_DEPOPULATE_LUT_OR_ALM_FF_DRIVER_ONLY", "on"},
                    {"RTM_DEPOPULATE_MIX_FLOATING_REGIONS", "off"}, {"RTM_DEPOPULATE_MIX_FIXED_REGIONS", "off"},
                    {"RTM_DEPOP_SANITY_CHECKS", "off"}, {"RTM_NETLIST_ENABLE", "off"}};
        s.lines = {k_care_off};
        t.push_back(s);
    }
    {
        // The plain mode 4 case: placed snapshot, no environment, default family. The netlist
        // option is on here, whereas the scenarios of modes 1, 2 and 3 that check it expect off.
        SCENARIO s = make("post-fit retimer", 4);
        s.ini = {{"RTM_DUMP_RETIMED_NODES", "on"}, {"RTM_NO_RETIME_ACROSS_LOGIC", "on"}};
        s.expect = {{"RTM_NETLIST_ENABLE", "on"}, {"RTM_NETLIST_EXPAND_TDB_RES", "off"},
                    {"RTM_HIPI_INCLUDE_Q_NODE", "on"}, {"RTM_SUPPORT_PLACEHOLDER_HIPI", "off"},
                    {"RTM_AMM_IGNORE_DONT_RETIME", "on"}, {"RTM_PRINT_R_VALUE_STATS_DEBUG", "on"},
                    {"RTM_DEPOP_SANITY_CHECKS", "on"}, {"RTM_DEPOPULATE_POWER_UP_CARE", "on"},
                    {"RTM_HIPI_POWER_UP_HIGH", "off"}, {"RTM_AMM_IGNORE_IS_P2C", "on"}};
        s.lines = {k_care_off};
        t.push_back(s);
    }
    {
        // Fast Forward drops both static and dynamic hold constraints, and with both gone the
        // setup/hold union goes off too. The slack target of 350 comes from the FFC key and lands
        // in the post-fit option; the next scenario, without that key, gets 200.
        SCENARIO s = make("Fast Forward, hold off", 4);
        s.snapshot = "fastforward";
        s.ini = {{"RTM_FFC_ABS_SLACK_TARGET", "350"}};
        s.expect = {{"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "on"}, {"RTM_HOLD_DISABLE_STATIC_CONSTRAINTS", "on"},
                    {"RTM_RELAX_HOLD_CONSTRAINTS", "off"}, {"RTM_ENABLE_CLOCK_COUNT_RESTRICTIONS_PX7", "off"},
                    {"RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER", "off"}, {"RTM_SLOW_COLD_FOR_SETUP", "off"},
                    {"RTM_POST_FIT_RETIMER_ABS_SLACK_TARGET", "350"}, {"RTM_UNION_SETUP_HOLD", "off"}};
        s.lines = {"Running Fast Forward with Hold = Off (Static and Dynamic)",
                   "Disabling hold analysis since hold is off", k_care_off};
        t.push_back(s);
    }
    {
        // Same snapshot, but with the finalize key off the hold constraints stay and no hold-off
        // line is printed. The slow-cold setup option follows its FFC key, so it is on here and
        // off in the scenario above.
        SCENARIO s = make("Fast Forward with fdrgn_finalize_spar_flow off", 4);
        s.snapshot = "fastforward";
        s.ini = {{"fdrgn_finalize_spar_flow", "off"}, {"RTM_SLOW_COLD_FOR_SETUP_FFC", "on"}};
        s.expect = {{"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "off"}, {"RTM_HOLD_DISABLE_STATIC_CONSTRAINTS", "off"},
                    {"RTM_SLOW_COLD_FOR_SETUP", "on"}, {"RTM_POST_FIT_RETIMER_ABS_SLACK_TARGET", "200"},
                    {"RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER", "off"}};
        s.lines = {k_care_off};
        t.push_back(s);
    }
    {
        // Relaxed drops only the static hold constraints. Because the dynamic ones remain, the
        // setup/hold union stays on and there is no line about disabling hold analysis.
        SCENARIO s = make("relaxed retimer", 4);
        s.have_env = true;
        s.relaxed = true;
        s.expect = {{"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "off"}, {"RTM_HOLD_DISABLE_STATIC_CONSTRAINTS", "on"},
                    {"RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER", "on"}, {"RTM_RELAX_HOLD_CONSTRAINTS", "on"},
                    {"RTM_UNION_SETUP_HOLD", "on"}};
        s.lines = {"Running SPAR_FLOW__RELAXED_RETIMER", k_care_off};
        t.push_back(s);
    }
    {
        // The Fast Forward step switches hold off first and the strict step then restores it, so
        // both lines appear but the hold-analysis line does not. The INI's off for the flow
        // retimer must survive.
        SCENARIO s = make("strict retimer over a Fast Forward hold-off default", 4);
        s.snapshot = "fastforward";
        s.have_env = true;
        s.strict = true;
        s.ini = {{"RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER", "off"}};
        s.expect = {{"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "off"}, {"RTM_HOLD_DISABLE_STATIC_CONSTRAINTS", "off"},
                    {"RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER", "off"}, {"RTM_RELAX_HOLD_CONSTRAINTS", "off"}};
        s.lines = {"Running Fast Forward with Hold = Off (Static and Dynamic)", "Running SPAR_FLOW__STRICT_RETIMER",
                   k_care_off};
        t.push_back(s);
    }
    {
        // The environment is passed with both flags false, so the INI key alone selects this
        // variant. Its hold result is the reverse of the relaxed retimer: dynamic constraints off,
        // static ones kept.
        SCENARIO s = make("post-placement early retiming variant", 4);
        s.have_env = true;
        s.ini = {{"RTM_EARLY_RETIMING_POST_PLACEMENT", "on"}};
        s.expect = {{"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "on"}, {"RTM_HOLD_DISABLE_STATIC_CONSTRAINTS", "off"},
                    {"RTM_RELAX_HOLD_CONSTRAINTS", "on"}, {"RTM_DEPOP_SANITY_CHECKS", "off"}};
        s.lines = {"Running PPR_FLOW__RELAXED_RETIMER", k_care_off};
        t.push_back(s);
    }
    {
        // Read together with the next scenario: under high effort this family gets scaling 0.85
        // and setup cost 640 with exponent 24, the default family 0.95 and 256 with 44.
        SCENARIO s = make("family 28, high effort", 4);
        s.family = CMP_DEVICE_FAMILY_FM;
        s.settings = "set_global_assignment -name OPTIMIZATION_MODE HIGH_PERFORMANCE_EFFORT\n";
        s.expect = {{"RTM_FLOW_USE_FMAX_CAP", "off"}, {"RTM_RACAD_MCF_ROUTER_SCALING_FACTOR", "0.85"},
                    {"RTM_SLOW_COLD_FOR_HOLD", "off"}, {"RTM_SLOW_COLD_FOR_SETUP", "off"},
                    {"RTM_FLOW_RETIMER_SETUP_COST", "640"}, {"RTM_FLOW_RETIMER_SETUP_COST_EXP", "24"},
                    {"RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "on"}, {"RTM_HIPI_POWER_UP_HIGH", "on"},
                    {"RTM_RACAD_RESTRICT_REGS_WITH_IC", "on"}, {"RTM_ENABLE_POWER_UP_CARE_CONSTRAINTS", "on"},
                    {"RTM_DEPOPULATE_POWER_UP_CARE", "off"}};
        s.lines = {"INI settings for vexel-retimer (aggressive performance or high effort mode): retime_all_rams=F "
                   "retime_roms=F retime_rams=F retime_dsps=F retime_fp_dsp_chains=F use_fmax_cap=F",
                   k_care_off};
        t.push_back(s);
    }
    {
        // High effort turned on through the other setting name. The debug line reports
        // use_fmax_cap=F, the flow's choice, while the option reads on: a flow default gives way
        // to an INI value.
        SCENARIO s = make("family 48, high effort, INI keeps the fmax cap", 4);
        s.settings = "set_global_assignment -name HIGH_PERFORMANCE_EFFORT ON\n";
        s.ini = {{"RTM_FLOW_USE_FMAX_CAP", "on"}};
        s.expect = {{"RTM_FLOW_USE_FMAX_CAP", "on"}, {"RTM_RACAD_MCF_ROUTER_SCALING_FACTOR", "0.95"},
                    {"RTM_FLOW_RETIMER_SETUP_COST", "256"}, {"RTM_FLOW_RETIMER_SETUP_COST_EXP", "44"},
                    {"RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "off"}, {"RTM_SLOW_COLD_FOR_SETUP", "on"}};
        s.lines = {"INI settings for vexel-retimer (aggressive performance or high effort mode): retime_all_rams=F "
                   "retime_roms=F retime_rams=F retime_dsps=F retime_fp_dsp_chains=F use_fmax_cap=F",
                   k_care_off};
        t.push_back(s);
    }
    {
        // The ON here follows the OFF loaded by run() and takes effect. Only RETIME_RAMS is set,
        // but ROM retiming comes on with it; DSP retiming does not.
        SCENARIO s = make("power-up don't care keeps RAM retiming", 4);
        s.settings = "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE ON\n"
                     "set_global_assignment -name RETIME_RAMS ON\n"
                     "set_global_assignment -name ENABLE_ADD_PIPELINING ON\n";
        s.expect = {{"RTM_RETIME_RAMS", "on"}, {"RTM_RETIME_ROMS", "on"}, {"RTM_RETIME_DSPS", "off"},
                    {"RTM_SUPPORT_ADD_PIPELINING", "on"}, {"RTM_SUPPORT_LATENCY_INSENSITIVE_FALSE_PATH", "on"}};
        s.lines = {"INI settings for vexel-retimer: retime_all_rams=F retime_roms=T retime_rams=T retime_dsps=F"};
        t.push_back(s);
    }
    {
        // The counterpart to the fmax cap case: power-up care forces these options off instead of
        // changing their defaults, so even an explicit INI "on" loses.
        SCENARIO s = make("power-up care turns RAM retiming off whatever the INI says", 4);
        s.settings = "set_global_assignment -name RETIME_RAMS ON\n";
        s.ini = {{"RTM_RETIME_RAMS", "on"}, {"RTM_RETIME_ALL_RAMS", "on"}};
        s.expect = {{"RTM_RETIME_RAMS", "off"}, {"RTM_RETIME_ALL_RAMS", "off"}, {"RTM_RETIME_ROMS", "off"},
                    {"RTM_ENABLE_CCYCLE_HYBRID_RETIMING", "off"}};
        s.lines = {k_care_off};
        t.push_back(s);
    }
    {
        // Don't care and RETIME_RAMS would together leave RAM retiming on, as two scenarios above.
        // Formal verification switches it off before the summary line is written, which is why
        // that line shows F throughout.
        SCENARIO s = make("formal verification", 4);
        s.settings = "set_global_assignment -name ENABLE_FORMAL_VERIFICATION ON\n"
                     "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE ON\n"
                     "set_global_assignment -name RETIME_RAMS ON\n";
        s.expect = {{"RTM_ENABLE_ONESPIN_FV", "on"}, {"RTM_RETIME_RAMS", "off"}, {"RTM_ENABLE_CCYCLE_RETIMING", "off"},
                    {"RTM_ENABLE_CCYCLE_HYBRID_RETIMING", "off"}};
        s.lines = {"In OneSpin mode no retime on rams/roms/dsps: retime_all_rams=F retime_roms=F retime_rams=F "
                   "retime_dsps=F",
                   "INI settings for vexel-retimer: retime_all_rams=F retime_roms=F retime_rams=F retime_dsps=F"};
        t.push_back(s);
    }
    {
        // The no-initialization flow takes back what this family has in the high-effort scenario:
        // power-up high and the power-up care constraints are off. Hold is disabled by the project
        // setting here, giving the same first line as the unit-test case.
        SCENARIO s = make("no-initialization flow on family 28, hold optimisation off", 4);
        s.family = CMP_DEVICE_FAMILY_FM;
        s.settings = "set_global_assignment -name ENABLE_NO_HIPI_INITIALIZATION_FLOW ON\n"
                     "set_global_assignment -name OPTIMIZE_HOLD_TIMING OFF\n";
        s.expect = {{"RTM_ENABLE_CCYCLE_RETIMING", "on"}, {"RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF", "off"},
                    {"RTM_HIPI_POWER_UP_HIGH", "off"}, {"RTM_ENABLE_POWER_UP_CARE_CONSTRAINTS", "off"},
                    {"RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS", "on"}, {"RTM_HOLD_DISABLE_STATIC_CONSTRAINTS", "on"}};
        s.lines = {"Disabling static and dynamic constraints via the ZSF OPTIMIZE_HOLD",
                   "Disabling hold analysis since hold is off", k_care_off};
        t.push_back(s);
    }
    {
        SCENARIO s = make("partial-reconfiguration partition", 4);
        s.pr_partition = true;
        s.expect = {{"RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF", "off"}, {"RTM_ENABLE_CCYCLE_RETIMING", "off"}};
        s.lines = {k_care_off};
        t.push_back(s);
    }
    // Five atoms against three thresholds: 5 >= 5 turns unloading on and 5 < 6 leaves it off. With
    // -1 a plain comparison would pass, but off is expected, so a negative threshold means no
    // unloading.
    for (const char *threshold : {"5", "6", "-1"}) {
        SCENARIO s = make("unloading by atom count", 3);
        s.atoms = 5;
        s.ini = {{"RTM_UNLOAD_ATOM_THRESHOLD_ENABLE", "on"}, {"RTM_UNLOAD_ATOM_THRESHOLD", threshold}};
        const char *on = std::string(threshold) == "5" ? "on" : "off"; // reached at equality; -1 never
        s.expect = {{"RTM_UNLOAD_DYGR", on}, {"RTM_UNLOAD_U2B2_PORT_MAP_DB", on}, {"RTM_CLOCK_MAP_PRE_CACHE", on}};
        s.lines = {k_care_off};
        t.push_back(s);
    }
    return t;
}

} // namespace

// Runs every scenario in one process. That works because it reads option values and lines only,
// not the list of changed options, which outlives a run. The checks are EXPECTs, so one bad value
// does not hide the others.
TEST(CfgFlow, ScenariosGiveThePrescribedValuesAndLines)
{
    for (const SCENARIO &s : scenarios()) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> lines = run(s);
        // These globals are written by the initialize call and are read after run() has returned,
        // so they describe the scenario just run.
        EXPECT_EQ(rtm_cfg_flow_mode, s.mode);
        EXPECT_EQ(rtm_cfg_is_early_retimer(), s.mode == 1);
        EXPECT_EQ(rtm_cfg_fast_forward_flow, std::string(s.snapshot) == "fastforward");
        for (const auto &e : s.expect)
            EXPECT_EQ(value_of(e.first), e.second) << e.first;
        EXPECT_EQ(lines, s.lines);
    }
}

// Runs a high-effort flow, then a plain one, and checks that the first one's defaults are gone.
// The order matters: the changed-option check must be false before the last run puts the key in
// the INI.
TEST(CfgFlow, DefaultsDoNotSurviveTheNextFlow)
{
    if (!vexel_test::in_fresh_process()) // the process keeps its list of changed options
        return;
    SCENARIO hi = make("high effort", 4);
    hi.family = CMP_DEVICE_FAMILY_FM;
    hi.settings = "set_global_assignment -name OPTIMIZATION_MODE AGGRESSIVE_PERFORMANCE\n";
    run(hi);
    EXPECT_EQ(RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST.get_value(), 640);
    SCENARIO plain = make("plain", 3);
    run(plain);
    // Both the value and the default must be back at 16. Flows write their choices as defaults, so
    // a check of the value alone would not show whether the default itself had been restored.
    EXPECT_EQ(RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST.get_value(), 16);
    EXPECT_EQ(RTM_CFG::RTM_FLOW_RETIMER_SETUP_COST.get_default(), 16);
    // An INI value equal to the compiled-in default is listed once a flow gave another default.
    EXPECT_FALSE(rtm_cfg_is_changed("RTM_FLOW_USE_FMAX_CAP"));
    hi.ini = {{"RTM_FLOW_USE_FMAX_CAP", "on"}};
    // This flow's own default for the cap is off, so the INI's on now differs from the default in
    // force and counts as a change.
    run(hi);
    EXPECT_TRUE(RTM_CFG::RTM_FLOW_USE_FMAX_CAP);
    EXPECT_TRUE(rtm_cfg_is_changed("RTM_FLOW_USE_FMAX_CAP"));
}

// The key lacks the RTM_ prefix of the other options but is still expected in the changed list.
// The run without it comes first, because once listed it would stay listed for the rest of the
// process.
TEST(CfgFlow, FastForwardFinalizeKeyIsListedWhenOff)
{
    if (!vexel_test::in_fresh_process()) // the process keeps its list of changed options
        return;
    SCENARIO s = make("ff", 4);
    s.snapshot = "fastforward";
    run(s);
    EXPECT_FALSE(rtm_cfg_is_changed("fdrgn_finalize_spar_flow"));
    s.ini = {{"fdrgn_finalize_spar_flow", "off"}};
    run(s);
    EXPECT_TRUE(rtm_cfg_is_changed("fdrgn_finalize_spar_flow"));
}

// The flags reach the engine only through the environment, hence have_env. Matching the exact
// condition text proves that this check fired and not some other internal error; a normal return
// from run() fails the test.
TEST(CfgFlow, RelaxedAndStrictTogetherIsFatal)
{
    SCENARIO s = make("both", 4);
    s.have_env = true;
    s.relaxed = true;
    s.strict = true;
    try {
        run(s);
        FAIL() << "both retimer flags were accepted";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "!env->get_bool_data( RTM_ENV::SPAR_FLOW__RUN_STRICT_RETIMER )");
    }
}

// The family is set to FM, but the expected values are the ones the table has for the default
// family, such as scaling 0.95 instead of 0.85. Unit-test mode must therefore not take its
// defaults from the device.
TEST(CfgFlow, UnitTestModeNeverAsksTheDevice)
{
    SCENARIO s = make("unit test on family 28", 2);
    s.unit_test = true;
    s.family = CMP_DEVICE_FAMILY_FM;
    run(s);
    EXPECT_FALSE(RTM_CFG::RTM_HIPI_POWER_UP_HIGH);
    EXPECT_TRUE(RTM_CFG::RTM_DEPOPULATE_POWER_UP_CARE);
    // Compared as float on both sides, because 0.95 rounded to float is not equal to the double
    // 0.95.
    EXPECT_EQ(static_cast<float>(RTM_CFG::RTM_RACAD_MCF_ROUTER_SCALING_FACTOR), 0.95f);
}
