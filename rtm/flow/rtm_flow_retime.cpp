// The three retime entries of the engine object (main retime, early retiming, retiming for the
// router), their shared pre-retiming setup with the creation of the flow state, the retime core
// that picks one retiming mode, and the host's ACF variable 312 that a run sets and restores.
#include <memory>
#include <string>

#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_option.h"
#include "host/support/msg/msg_post.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "core/rtm_msg.h"
#include "device/rtm_dygr.h"
#include "device/rtm_early_retime.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_unload_mgr.h"
#include "reports/rtm_report.h"
#include "resolution/rtm_atom_mgr.h"
#include "timing/rtm_timing_analysis.h"

namespace {

void retime_post(MSG_POST *msg)
{
    std::unique_ptr<MSG_POST> owned(msg);
    owned->post();
}

// Wall-clock and CPU seconds of a timed scope.
struct RETIME_RUN_TIMER
{
    GEN_STOPWATCH m_watch{"rtm", GEN_STOPWATCH_WALL | GEN_STOPWATCH_CPU};
    double wall() const { return m_watch.lap_seconds(GEN_STOPWATCH_WALL); }
    double cpu() const { return m_watch.lap_seconds(GEN_STOPWATCH_CPU); }
};

} // namespace

bool set_ccpp_tradeoff_acf(CMP_FACADE *facade, int value, int *previous)
{
    if (value < 0)
        return false;
    HDB_OPTION_INTERFACE *cap_inst = facade ? facade->get_option_interface() : nullptr;
    RTM_ASSERT(cap_inst != nullptr);
    const auto *option =
        HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>::get_single_option(cap_inst, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, false);
    const bool had = option != nullptr;
    if (had && previous)
        *previous = option->get_value();
    const std::string text = std::to_string(value);
    if (had) {
        HDB_ASSIGNMENT *existing_asg = cap_inst->get_assignment(ACF_TIMING_CCPP_TRADEOFF_TOLERANCE);
        RTM_ASSERT(existing_asg != nullptr);
        existing_asg->set_value(text);
    } else {
        HDB_CREATE_ASGN_INFO info{HDB_ASGN_KIND_GLOBAL, ACF_TIMING_CCPP_TRADEOFF_TOLERANCE, text, false};
        HDB_ASSIGNMENT *asgn = cap_inst->create_assignment(info);
        RTM_ASSERT(asgn != nullptr);
    }
    return had;
}

// ---------------------------------------------------------------- main retime

bool RTM_FLOW::retime()
{
    GEN_PROFILER profiler("RTM", "retime");
    RETIME_RUN_TIMER timer;
    const uint64_t instructions = m_instruction_counter.read();
    const bool fast_forward = rtm_is_fastforward_snapshot();
    rtm_dbg_init(fast_forward ? RTM_DBG_LOG_FAST_FORWARD : RTM_DBG_LOG_RETIME);
    retime_post(fast_forward ? make_msg_fast_forward_start() : make_msg_retimer_start());

    pre_retiming_setup_operations(false);
    if (RTM_CFG::RTM_STOP_AFTER_FIRST_BUILD_WITH_RES) {
        // No post-retime step follows: the host's setting is given back here.
        if (m_ccpp_setting_saved)
            set_ccpp_tradeoff_acf(m_facade, m_saved_ccpp_tolerance, nullptr);
        m_ccpp_setting_saved = false;
        return true;
    }
    RTM_DYGR *dygr = m_flow_state->m_dygr.get();
    if (dygr)
        dygr->print_unload_status("post-initialize");
    if (m_flow_state->m_unload_mgr)
        m_flow_state->m_unload_mgr->unload("pre-retime_circuit");

    const bool result = retime_core(nullptr);

    if (m_flow_state->m_unload_mgr)
        m_flow_state->m_unload_mgr->reload("post-retime_circuit");
    const bool written = post_retime(result);
    retime_post(fast_forward ? make_msg_fast_forward_completed() : make_msg_retimer_completed());
    rtm_dbg_print("Total retimer run-time: cpu=%.2f wc=%.2f giga-instr=%s", timer.cpu(), timer.wall(),
                  rtm_giga_instr_text(m_instruction_counter.read() - instructions).c_str());
    if (dygr)
        dygr->print_unload_status("post-retime");
    return result && written;
}

// ---------------------------------------------------------------- early retiming

bool RTM_FLOW::early_retime(const RTM_EARLY_ITERM_SET &first_set, const RTM_EARLY_ITERM_SET &second_set,
                            RTM_ATOM_VECTOR &changed_ffs)
{
    rtm_dbg_init(RTM_DBG_LOG_EARLY);
    rtm_run_early_retime_call(first_set, second_set, m_atom_netlist, [&] {
        pre_retiming_setup_operations(true);
        bool result = false;
        {
            GEN_PROFILER profiler("RTM", "retime core");
            result = dispatch_retiming_mode(nullptr);
        }
        post_retime(result);
        return result;
    });
    changed_ffs.clear();
    if (m_flow_state && m_flow_state->m_atom_mgr)
        changed_ffs = rtm_link_get_changed_ff_atoms(*m_flow_state->m_atom_mgr);
    return true;
}

// ---------------------------------------------------------------- retiming for the router

bool RTM_FLOW::retime_for_router(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records)
{
    GEN_PROFILER profiler("RTM", "retime");
    rtm_dbg_init(RTM_DBG_LOG_FOR_ROUTER);
    pre_retiming_setup_operations(false);
    const bool result = retime_core(records);
    // The router's loop requires a retime that succeeds, so the core's answer is not passed on; a
    // write-back that could not write its files is a failure the caller must see.
    return post_retime(result);
}

// ---------------------------------------------------------------- pre-retiming setup

void RTM_FLOW::create_flow_state_once(bool early)
{
    int previous = -1;
    const bool had = set_ccpp_tradeoff_acf(m_facade, RTM_CFG::RTM_TDC_CCPP_TRADEOFF_TOLERANCE, &previous);
    // A Fast Forward analysis needs a flow state built for its flow (its settings, its report folder,
    // a clock-transfer set and step records of its own, a constraint graph nothing relaxed yet), and
    // the constraint graph it leaves relaxed serves no later run: a main retime that changes from or
    // to the Fast Forward flow builds the flow state again on the design as it stands.
    if (m_flow_state && !early && (rtm_is_fastforward_snapshot() || m_flow_state->m_is_ffc_flow)) {
        rtm_dbg_print("Building the flow state again for a %s run",
                      rtm_is_fastforward_snapshot() ? "Fast Forward" : "retime");
        m_flow_state.reset();
    }
    if (!m_flow_state) {
        m_flow_state = std::make_unique<RTM_FLOW_STATE>(m_atom_netlist, m_facade, m_interp, m_instruction_counter);
        m_flow_state->initialize(m_env, early);
        if (RTM_CFG::RTM_STOP_AFTER_FIRST_BUILD_WITH_RES && !early)
            return;
    }
    if (had)
        set_ccpp_tradeoff_acf(m_facade, previous, nullptr);
}

void RTM_FLOW::pre_retiming_setup_operations(bool early)
{
    GEN_PROFILER profiler("RTM", "pre_retiming_setup_operations");
    rtm_cfg_print_changed_inis();
    m_ccpp_setting_saved =
        set_ccpp_tradeoff_acf(m_facade, RTM_CFG::RTM_TDC_CCPP_TRADEOFF_TOLERANCE, &m_saved_ccpp_tolerance);
    create_flow_state_once(early);
    init_cost_minimization();
    if (RTM_CFG::RTM_STOP_AFTER_FIRST_BUILD_WITH_RES && !early)
        return;
    if (RTM_CFG::RTM_BF_PARALLEL_PER_SUPER_CT || RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_SUPER_CT)
        check_straddlers();
    if (m_flow_state->m_report)
        m_flow_state->m_report->clean_all_reports();
    if (RTM_CFG::RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT ||
        (m_flow_state->is_in_early_rtm() && RTM_CFG::RTM_EARLY_RETIMING_DEBUG) || m_flow_state->m_is_ffc_flow) {
        m_fmax_summary_before = RTM_FMAX_SUMMARY();
        rtm_get_fmax_summary(m_fmax_summary_before, m_interp, m_flow_state.get());
    }
    rtm_stat_set(rtm_stat_iterations, 0);
    if (early) {
        rtm_report_fmax_summary("Early-RTM (Pre-Retimer)", m_flow_state.get());
    } else if (rtm_is_retimed_or_final_snapshot()) {
        RTM_ASSERT(m_env);
        rtm_report_fmax_summary(m_env->get_bool_data(RTM_ENV::SPAR_FLOW__RUN_STRICT_RETIMER) ? "Strict-Retimer (Before)"
                                                                                            : "Retimer (Before)",
                                m_flow_state.get());
    }
}

// ---------------------------------------------------------------- retime core

bool RTM_FLOW::retime_core(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records)
{
    GEN_PROFILER profiler("RTM", "retime core");
    return dispatch_retiming_mode(records);
}

bool RTM_FLOW::dispatch_retiming_mode(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records)
{
    s_rtm_stat_values[rtm_stat_report_generation_time] = 0.0f;
    // Every mode works on the constraint graph, the timing analysis, resolution and the atom
    // write-back; the flow state's initialisation makes them all.
    RTM_ASSERT(m_flow_state->constraint_graph() && m_flow_state->timing_analysis() &&
               m_flow_state->resolution_available() && m_flow_state->m_atom_mgr && m_flow_state->tdb_netlist_mgr());
    const bool early = m_flow_state->is_in_early_rtm();
    if (records)
        return k_aware_outer_loop(records);
    if (RTM_CFG::RTM_LOAD_SOLUTION_RESOLUTION)
        return load_solution_resolution();
    if (RTM_CFG::RTM_HOLD_PESSIMISM_INVESTIGATION)
        return hold_pessimism_investigation();
    if (RTM_CFG::RTM_GREEDY_FORWARD_EARLY_RETIME && early)
        return greedy_resolution(true);
    if (RTM_CFG::RTM_GREEDY_BACKWARD_EARLY_RETIME && early)
        return greedy_resolution(false);
    if (RTM_CFG::RTM_GREEDY_FORWARD_RESOLUTION && !early)
        return greedy_resolution(true);
    if (RTM_CFG::RTM_GREEDY_BACKWARD_RESOLUTION && !early)
        return greedy_resolution(false);
    if (RTM_CFG::RTM_ENABLE_DYNAMIC_HOLD_PATH_CLASSIFICATION)
        return short_path_classification();
    if (rtm_cfg_fast_forward_flow && rtm_is_fastforward_snapshot())
        return fast_forward_outer_loop();
    return default_mode();
}
