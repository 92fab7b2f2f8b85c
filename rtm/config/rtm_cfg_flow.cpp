// Per-flow-mode option defaults: rtm_cfg_initialize_for_flow adapts the engine options to the flow
// about to run. Defaults are reset and re-derived from the flow mode, the project settings, the
// retimer variant of the environment and the device family; every option is then re-read from the
// INI (the user's INI wins over those defaults); finally some values are forced whatever the INI
// says, because the flow cannot honour them.
#include <cstdint>

#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/design/cut/cut_dev_hipi_util.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "core/rtm_dbg.h"
#include "config/rtm_zsf.h"

using namespace RTM_CFG;

namespace {

// Returns string literals, so several calls can share one rtm_dbg_print argument list without
// overwriting each other's text.
const char *tf(bool b)
{
    return b ? "T" : "F";
}

// One combination of hold defaults. Rows are written as positional initialisers, so reordering
// these fields would silently change the meaning of each apply_hold_row call.
struct HOLD_ROW
{
    bool disable_dynamic, disable_static, use_flow_retimer, relax;
};

// Sets all four defaults at once, so a later row fully replaces an earlier one. The option values
// follow at the refresh, where an INI entry still wins.
void apply_hold_row(const HOLD_ROW &row)
{
    RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.set_default(row.disable_dynamic);
    RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.set_default(row.disable_static);
    RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER.set_default(row.use_flow_retimer);
    RTM_RELAX_HOLD_CONSTRAINTS.set_default(row.relax);
}

// Phase 1: defaults only; no value changes here.
void derive_defaults(const RTM_ZSF &zsf, int32_t flow_mode, const RTM_ENV *env, bool brevan)
{
    // Defaults live in global objects and survive from one flow to the next. Without this reset, a
    // default set for an earlier flow would leak into this one.
    rtm_cfg_reset_all_defaults();
    rtm_cfg_fast_forward_flow = zsf.m_is_fast_forward_flow || zsf.m_fast_forward_emulate_enabled;
    rtm_cfg_depopulation_enabled = zsf.m_hipi_depopulation_enabled;

    RTM_EARLY_RETIMING.set_default(zsf.m_early_retiming_enabled);
    RTM_INITIAL_CONDITION_DONT_CARE.set_default(zsf.m_allow_power_up_dont_care);

    // The hold defaults chosen here are provisional: a row applied from the environment below can
    // replace them.
    if (rtm_cfg_fast_forward_flow) {
        RTM_ENABLE_CLOCK_COUNT_RESTRICTIONS_PX7.set_default(false);
        RTM_MINIMIZE_SETUP_COST_IN_POST_FIT_RETIMER.set_default(false);
        // This key is looked up directly, with on as the fallback, so Fast Forward runs with hold
        // off unless the INI turns the key off.
        if (rtm_cfg_is_on("fdrgn_finalize_spar_flow", true)) {
            rtm_dbg_print("Running Fast Forward with Hold = Off (Static and Dynamic)");
            RTM_RELAX_HOLD_CONSTRAINTS.set_default(false);
            RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.set_default(true);
            RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.set_default(true);
        }
        RTM_SKIP_VLAT_EDGES.set_default(true);
        RTM_SKIP_USELESS_NODES.set_default(true);
        // Copies the present value of the FFC option, as left by library load or an earlier
        // refresh, because this call's refresh has not run yet. The same holds for the slack
        // target below.
        RTM_SLOW_COLD_FOR_SETUP.set_default(RTM_SLOW_COLD_FOR_SETUP_FFC);
        RTM_POST_FIT_RETIMER_ABS_SLACK_TARGET.set_default(RTM_FFC_ABS_SLACK_TARGET);
    }

    // Without an environment the hold defaults stay as they are. Otherwise the last matching row
    // wins: post-placement {true, false, true, true} followed by the relaxed SPAR row ends as
    // {false, true, true, true}. The assertions keep the relaxed and strict SPAR rows from being
    // requested together.
    if (env != nullptr) {
        if (RTM_EARLY_RETIMING_POST_PLACEMENT && RTM_EARLY_RETIMING_POST_PLACEMENT_DO_STATIC_HOLD) {
            rtm_dbg_print("Running PPR_FLOW__RELAXED_RETIMER");
            apply_hold_row({true, false, true, true});
        }
        if (env->get_bool_data(RTM_ENV::SPAR_FLOW__RUN_RELAXED_RETIMER)) {
            rtm_dbg_print("Running SPAR_FLOW__RELAXED_RETIMER");
            RTM_ASSERT(!env->get_bool_data( RTM_ENV::SPAR_FLOW__RUN_STRICT_RETIMER ));
            apply_hold_row({false, true, true, true});
        }
        if (env->get_bool_data(RTM_ENV::SPAR_FLOW__RUN_STRICT_RETIMER)) {
            rtm_dbg_print("Running SPAR_FLOW__STRICT_RETIMER");
            RTM_ASSERT(!env->get_bool_data( RTM_ENV::SPAR_FLOW__RUN_RELAXED_RETIMER ));
            apply_hold_row({false, false, true, false});
        }
    }

    // Must follow the rows above, since it overrides them: the strict row leaves both disable
    // defaults false, and this turns both to true.
    if (!zsf.m_optimize_hold_timing) {
        rtm_dbg_print("Disabling static and dynamic constraints via the ZSF OPTIMIZE_HOLD");
        RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.set_default(true);
        RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.set_default(true);
    }

    // Only raises the defaults. When the setting is off, or in RACAD mode, the compiled-in
    // defaults stay and are not cleared.
    if (zsf.m_retime_dsps && flow_mode != RTM_CFG_FLOW_MODE_RACAD) {
        RTM_RETIME_DSPS.set_default(true);
        RTM_RETIME_FP_DSP_CHAINS.set_default(true);
    }
    if (zsf.m_retime_rams && flow_mode != RTM_CFG_FLOW_MODE_RACAD) {
        RTM_RETIME_RAMS.set_default(true);
        RTM_RETIME_ROMS.set_default(true);
    }
    if (zsf.m_enable_add_pipelining) {
        RTM_SUPPORT_ADD_PIPELINING.set_default(true);
        RTM_SUPPORT_LATENCY_INSENSITIVE_FALSE_PATH.set_default(true);
    }

    // Comes after the Fast Forward block, so on this family its RTM_SLOW_COLD_FOR_SETUP default
    // replaces the one copied there.
    if (brevan) {
        RTM_FLOW_USE_FMAX_CAP.set_default(false);
        RTM_RACAD_MCF_ROUTER_SCALING_FACTOR.set_default(0.85f);
        RTM_SLOW_COLD_FOR_HOLD.set_default(false);
        RTM_SLOW_COLD_FOR_SETUP.set_default(false);
    } else if (zsf.m_high_performance_effort && flow_mode != RTM_CFG_FLOW_MODE_RACAD) {
        RTM_FLOW_USE_FMAX_CAP.set_default(false);
    }
    // Unlike the cap above, these costs apply in RACAD mode too. With high effort the pair is 640
    // and 24 when brevan is set, otherwise 256 and 44.
    if (zsf.m_high_performance_effort) {
        RTM_FLOW_RETIMER_SETUP_COST.set_default(brevan ? 640 : 256);
        RTM_FLOW_RETIMER_SETUP_COST_EXP.set_default(brevan ? 24 : 44);
    }
    if (brevan || zsf.m_optimize_register_chains_aggressive)
        RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION.set_default(true);

    if (flow_mode == RTM_CFG_FLOW_MODE_POST_FIT_RETIMER) {
        RTM_NETLIST_ENABLE.set_default(true);
        RTM_NETLIST_EXPAND_TDB_RES.set_default(false);
        RTM_HIPI_INCLUDE_Q_NODE.set_default(true);
    } else {
        RTM_NETLIST_ENABLE.set_default(false);
    }

    // The project setting takes precedence over the family: when it is on, the power-up defaults
    // of the brevan branch are not applied, even on that family.
    if (zsf.m_enable_no_hipi_initialization_flow) {
        RTM_ENABLE_CCYCLE_RETIMING.set_default(true);
        RTM_RETIME_RAMS_WITH_MIF.set_default(false);
    } else if (brevan) {
        RTM_HIPI_POWER_UP_HIGH.set_default(true);
        RTM_RACAD_RESTRICT_REGS_WITH_IC.set_default(true);
        if (flow_mode == RTM_CFG_FLOW_MODE_POST_FIT_RETIMER || rtm_cfg_fast_forward_flow)
            RTM_ENABLE_POWER_UP_CARE_CONSTRAINTS.set_default(true);
    }

    if (flow_mode == RTM_CFG_FLOW_MODE_POST_FIT_RETIMER)
        RTM_SUPPORT_PLACEHOLDER_HIPI.set_default(false);
    // Tests the option's value from before this call's refresh, whereas the two set_default calls
    // take effect at that refresh.
    if (flow_mode == RTM_CFG_FLOW_MODE_EARLY_RETIMER && RTM_EARLY_RETIMING_HONOR_ALL_AMM) {
        RTM_AMM_IGNORE_IS_SYNCHRONIZATION_REGISTER.set_default(false);
        RTM_AMM_IGNORE_IS_P2C.set_default(false);
    }

    RTM_DEPOPULATE_POWER_UP_CARE.set_default(!brevan);

    if (zsf.m_leim_hipi_depopulation_enabled) {
        RTM_DEPOPULATE_K_AWARE_IS_AVAILABLE.set_default(false);
        RTM_DEPOPULATE_LUT_OR_ALM_FF_DRIVER_ONLY.set_default(true);
        RTM_DEPOPULATE_MIX_FLOATING_REGIONS.set_default(false);
        RTM_DEPOPULATE_MIX_FIXED_REGIONS.set_default(false);
    }
}

// Prints current values, so a call placed before or after a forcing step shows the state on that
// side of it.
void print_rams_dsps(const char *prefix)
{
    rtm_dbg_print("%s: retime_all_rams=%s retime_roms=%s retime_rams=%s retime_dsps=%s", prefix,
                      tf(RTM_RETIME_ALL_RAMS), tf(RTM_RETIME_ROMS), tf(RTM_RETIME_RAMS), tf(RTM_RETIME_DSPS));
}

// Writes values instead of defaults, so the INI cannot win. RTM_RETIME_FP_DSP_CHAINS is left as it
// was.
void rams_roms_dsps_off()
{
    RTM_RETIME_ALL_RAMS.set_value(false);
    RTM_RETIME_ROMS.set_value(false);
    RTM_RETIME_RAMS.set_value(false);
    RTM_RETIME_DSPS.set_value(false);
}

// Phase 3: values forced after the refresh pass, in this order.
void force_values(const RTM_ZSF &zsf, int32_t flow_mode, bool unit_test)
{
    // The partition query needs a real design, so unit tests skip it; it is also skipped when the
    // first option already decides the result.
    if (RTM_ENABLE_CCYCLE_RETIMING || (!unit_test && rtm_design_has_pr_partition()))
        RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF.set_value(false);

    if (RTM_DEBUG_FINAL_RESOLUTION || RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS)
        RTM_ENABLE_FINAL_RESOLUTION.set_value(true);

    // The exception constraints, the variable-latency dead-end search and the retime loop are
    // written for false paths pipelined in Fast Forward only; off is run as on.
    if (!RTM_PIPELINE_FP_IN_FFC) {
        rtm_dbg_print("RTM_PIPELINE_FP_IN_FFC=off is not supported: running with it on");
        RTM_PIPELINE_FP_IN_FFC.set_value(true);
    }

    if (zsf.m_high_performance_effort && flow_mode != RTM_CFG_FLOW_MODE_RACAD)
        rtm_dbg_print("INI settings for vexel-retimer (aggressive performance or high effort mode): "
                          "retime_all_rams=%s retime_roms=%s retime_rams=%s retime_dsps=%s retime_fp_dsp_chains=%s "
                          "use_fmax_cap=F",
                          tf(RTM_RETIME_ALL_RAMS), tf(RTM_RETIME_ROMS), tf(RTM_RETIME_RAMS), tf(RTM_RETIME_DSPS),
                          tf(RTM_RETIME_FP_DSP_CHAINS));

    // Here the early-retimer options decide RAM, ROM and DSP retiming, overriding the INI values
    // of the general options. The OneSpin and power-up care steps further down can still switch
    // them off again.
    if (flow_mode == RTM_CFG_FLOW_MODE_EARLY_RETIMER) {
        if (RTM_RETIME_RAMS_EARLY_RTM_ONLY) {
            RTM_RETIME_RAMS.set_value(true);
            RTM_RETIME_ROMS.set_value(true);
        } else {
            RTM_RETIME_ALL_RAMS.set_value(false);
            RTM_RETIME_RAMS.set_value(false);
            RTM_RETIME_ROMS.set_value(false);
        }
        RTM_RETIME_DSPS.set_value(RTM_RETIME_DSPS_EARLY_RTM_ONLY);
        RTM_RETIME_FP_DSP_CHAINS.set_value(RTM_RETIME_DSPS_EARLY_RTM_ONLY);
        rtm_dbg_print("INI settings for early retimer: retime_all_rams=%s retime_roms=%s retime_rams=%s "
                          "retime_dsps=%s retime_fp_dsp_chains=%s",
                          tf(RTM_RETIME_ALL_RAMS), tf(RTM_RETIME_ROMS), tf(RTM_RETIME_RAMS), tf(RTM_RETIME_DSPS),
                          tf(RTM_RETIME_FP_DSP_CHAINS));
        RTM_STATIC_SETUP_ENABLE.set_value(false);
    }

    // Unit tests may run without a facade, and this block cannot work without one.
    if (!unit_test) {
        CMP_FACADE *facade = zsf.m_facade;
        CDB_ATOM_NETLIST *atom_netlist = rtm_cfg_compile_point_atom_netlist(facade);
        bool keep_sanity_checks = RTM_DEPOP_SANITY_CHECKS && !RTM_EARLY_RETIMING_POST_PLACEMENT &&
                                  !CUT_DEV_HIPI_UTIL::is_hipi_depopulation_enabled_by_instance(facade, atom_netlist);
        RTM_DEPOP_SANITY_CHECKS.set_value(keep_sanity_checks);
        // Widening through int64_t sign-extends, so a negative threshold becomes huge: -1 turns
        // into 18446744073709551615 and is not reached in practice. A threshold of 0 is met even
        // by an empty netlist.
        uint64_t threshold = static_cast<uint64_t>(static_cast<int64_t>(RTM_UNLOAD_ATOM_THRESHOLD.get_value()));
        // The enable option is tested first because the size is found by walking the netlist atom
        // by atom.
        if (RTM_UNLOAD_ATOM_THRESHOLD_ENABLE && rtm_cfg_atom_netlist_size(atom_netlist) >= threshold) {
            RTM_UNLOAD_DYGR.set_value(true);
            RTM_UNLOAD_U2B2_PORT_MAP_DB.set_value(true);
        }
    }

    // Has to stay below the threshold check, which may have just switched RTM_UNLOAD_DYGR on.
    if (RTM_UNLOAD_DYGR)
        RTM_CLOCK_MAP_PRE_CACHE.set_value(true);

    if (!RTM_INITIAL_CONDITION_DONT_CARE)
        RTM_ENABLE_CCYCLE_HYBRID_RETIMING.set_value(false);

    // Must precede the RTM_ENABLE_ONESPIN_FV block below, which then acts on the value whether it
    // came from here or from the INI.
    if (zsf.m_enable_formal_verification && !rtm_cfg_fast_forward_flow && !RTM_ENABLE_REWIND_ONLY_FV)
        RTM_ENABLE_ONESPIN_FV.set_value(true);

    if (!RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS)
        RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS_RACAD.set_value(false);
    if (RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS || !RTM_TERMINAL_IS_DONT_TOUCH)
        RTM_VARIABLE_LATENCY_NODE_NOT_ALWAYS_REG.set_value(true);

    // There are three levels. With the EXTRA option nothing is switched off; with
    // RTM_USING_REWIND_FOR_FV alone, RAM, ROM and DSP retiming goes off; with neither, both CCYCLE
    // options go off as well.
    if (RTM_ENABLE_ONESPIN_FV) {
        if (!RTM_USING_REWIND_FOR_FV_EXTRA) {
            rams_roms_dsps_off();
            if (!RTM_USING_REWIND_FOR_FV) {
                RTM_ENABLE_CCYCLE_RETIMING.set_value(false);
                RTM_ENABLE_CCYCLE_HYBRID_RETIMING.set_value(false);
            }
        }
        print_rams_dsps("In OneSpin mode no retime on rams/roms/dsps");
    }

    // Looks at the refreshed values, so an INI entry that re-enables either kind of constraint
    // keeps this step from running.
    if (RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS && RTM_HOLD_DISABLE_STATIC_CONSTRAINTS) {
        rtm_dbg_print("Disabling hold analysis since hold is off");
        RTM_UNION_SETUP_HOLD.set_value(false);
    }

    // The first branch takes RACAD runs with marking on, whatever the power-up setting, and stays
    // silent if nothing was on. Other runs keep their values under don't-care power-up and lose
    // RAM, ROM and DSP retiming otherwise.
    if (flow_mode == RTM_CFG_FLOW_MODE_RACAD && RTM_RACAD_MARK_DSP_RAM_AS_DT) {
        if (RTM_RETIME_ALL_RAMS || RTM_RETIME_ROMS || RTM_RETIME_RAMS || RTM_RETIME_DSPS) {
            print_rams_dsps("INI settings");
            rams_roms_dsps_off();
            print_rams_dsps("In RACAD mode no retime on rams/roms/dsps");
        }
    } else if (RTM_INITIAL_CONDITION_DONT_CARE) {
        print_rams_dsps("INI settings for vexel-retimer");
    } else {
        rams_roms_dsps_off();
        print_rams_dsps("In power-up CARE mode no retime on rams/roms/dsps");
    }

    // One of the two options being off is enough to force both on. The first message is printed
    // before the change so that the log keeps the requested values.
    if (flow_mode == RTM_CFG_FLOW_MODE_RACAD &&
        !(RTM_LOCALLY_ROUTED_CLOCK_IS_DONT_TOUCH && RTM_LOCALLY_ROUTED_CLOCK_TRANSFER_IS_DONT_TOUCH)) {
        rtm_dbg_print("INI settings: locally_routed_clock_is_dt=%s locally_routed_transfer_is_dt=%s",
                          tf(RTM_LOCALLY_ROUTED_CLOCK_IS_DONT_TOUCH), tf(RTM_LOCALLY_ROUTED_CLOCK_TRANSFER_IS_DONT_TOUCH));
        RTM_LOCALLY_ROUTED_CLOCK_IS_DONT_TOUCH.set_value(true);
        RTM_LOCALLY_ROUTED_CLOCK_TRANSFER_IS_DONT_TOUCH.set_value(true);
        rtm_dbg_print("In RACAD mode, no retiming is allowed on FFs with locally routed clock or is "
                          "driving/driven by locally routed FFs.");
        rtm_dbg_print("This ensure the slack allocator phase I skew optimization is working properly");
    }

    if (flow_mode == RTM_CFG_FLOW_MODE_POST_FIT_RETIMER) {
        if (RTM_NO_RETIME_ACROSS_LOGIC)
            RTM_AMM_IGNORE_DONT_RETIME.set_value(true);
        if (RTM_DUMP_RETIMED_NODES)
            RTM_PRINT_R_VALUE_STATS_DEBUG.set_value(true);
    }
}

} // namespace

// Can be called again for another flow, since each call rebuilds defaults and values from scratch.
// A later rtm_cfg_refresh_all re-reads the INI and so drops the forced values until this runs
// again.
void rtm_cfg_initialize_for_flow(const RTM_ZSF *zsf, int32_t flow_mode, const RTM_ENV *env, bool unit_test)
{
    RTM_ASSERT(zsf != nullptr);
    rtm_cfg_flow_mode = flow_mode;
    bool brevan = false;
    if (!unit_test) {
        RTM_ASSERT(zsf->m_facade != nullptr);
        // Stays false in unit tests, which therefore get the defaults of the other families.
        brevan = zsf->m_facade->get_device_family_enum() == CMP_DEVICE_FAMILY_FM;
    }
    derive_defaults(*zsf, flow_mode, env, brevan);
    // The refresh turns the derived defaults into values. Forcing must come after it, because it
    // tests those values and its own writes would otherwise be overwritten.
    rtm_cfg_refresh_all();
    force_values(*zsf, flow_mode, unit_test);
}
