// The hold-only run of the engine object: the run's set-up as for a retime, then every hold path
// of the design recorded instead of constrained (a fresh skip analysis and a temporary hold object
// of its own) and written as the four hold-path logs. Nothing is retimed. Called by `vexel
// hold-paths`; false when a log could not be written.
#include <memory>

#include "host/support/gen/gen_profiler.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_timing_analysis.h"
#include "timing/rtm_variable_latency.h"

bool RTM_FLOW::report_hold_paths_only()
{
    GEN_PROFILER profiler("RTM", "report_all_hold_paths");
    rtm_dbg_init(RTM_DBG_LOG_RETIME);
    pre_retiming_setup_operations(false);
    bool ok = false;
    RTM_FLOW_STATE &fs = *m_flow_state;
    if (fs.dual_graph() && fs.constraint_graph() && fs.timing_analysis() && fs.m_clock_map) {
        RTM_SKIP skip(fs.m_zsf.get(), fs.m_hipi_slot_mgr.get(), false, false);
        const auto variable_latency =
            std::make_unique<RTM_VARIABLE_LATENCY>(&skip, fs.m_hipi_slot_mgr.get(), fs.m_corner_mgr.get());
        rtm_skip_initialize(skip, variable_latency.get());
        skip.set_link(fs.dual_graph());
        {
            RTM_HOLD hold(fs.dual_graph(), fs.constraint_graph(), &skip, fs.m_clock_map.get(),
                          &rtm_link_domain_mgr(*fs.timing_analysis()), fs.m_delay_model.get(),
                          fs.m_hipi_slot_mgr.get(), fs.m_corner_mgr.get());
            ok = hold.report_all_hold_paths();
        }
        skip.release_groups();
    } else {
        rtm_dbg_print("The hold-only run cannot run: the run lacks its dual graph, constraint graph, timing analysis "
                      "or clock map");
    }
    // No post-retime step follows: the host's setting is given back here.
    if (m_ccpp_setting_saved)
        set_ccpp_tradeoff_acf(m_facade, m_saved_ccpp_tolerance, nullptr);
    m_ccpp_setting_saved = false;
    return ok;
}
