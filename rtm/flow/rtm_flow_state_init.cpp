// The flow state's initialisation: the one place that fixes the build order of the engine. Each
// step consumes what earlier steps built; the order below is binding. Steps whose object a build
// of the engine does not have leave that member empty (the retime core then reports the missing
// piece).
#include <memory>
#include <string>
#include <vector>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/design/cut/cut_util.h"
#include "host/device/device/dev_device.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/support/gen/fio_path.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_dygr.h"
#include "device/rtm_free_ff_map.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_node_capacity.h"
#include "device/rtm_vlat_info.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_unload_mgr.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_regions.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "graphs/rtm_rbf_edge.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_rnl_netlist.h"
#include "netlist/rtm_tdb_atom_mismatch.h"
#include "reports/rtm_fmax_summary.h"
#include "reports/rtm_report.h"
#include "resolution/rtm_atom_mgr.h"
#include "resolution/rtm_resolution.h"
#include "restrictions/rtm_clock_legality_check.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_partition_crossing.h"
#include "restrictions/rtm_skip.h"
#include "restrictions/rtm_synchronizer.h"
#include "solver/rtm_nc_analyzer.h"
#include "solver/rtm_scc.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "timing/rtm_common_timing_analysis_tdc.h"
#include "timing/rtm_hold_fix_cost_est.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_timing_analysis.h"
#include "timing/rtm_variable_latency.h"

// Last: the Tcl header defines macros (CONST) that the engine headers use as names.
#include <tcl.h>

// Passes of the initialisation defined with the flow-state passes (rtm_flow_state_passes.cpp).
void pre_restrict_hipi_slots(RTM_FLOW_STATE &flow_state);
// The group map filled here must exist before the dual graph builder is constructed, because the
// builder is handed a pointer to it.
void setup_add_pipelining_groups(RTM_FLOW_STATE &flow_state);
// Called in place of the grouping pass when add-pipelining is switched off. No group map is
// created in that case, and the builder receives a null pointer.
void warn_of_ignored_add_pipelining(const RTM_FLOW_STATE &flow_state);
// Walks the dual graph and asks the slot manager about its edges, so both have to be complete
// before the call.
void setup_powers_up_map(RTM_FLOW_STATE &flow_state);

namespace {

bool ini_force_partition_writable()
{
    // The local is static, so the setting is looked up once per process. A change made after the
    // first call has no effect on later runs.
    static const bool s_value = cfg_is_on("rtm_force_partition_writable", false);
    return s_value;
}

// The base constraints of the constraint graph, in the fixed order of its set-up: register floors
// and ceilings, don't-touch pins, direction limits, domain latencies, synchronizer edges and Q
// feedback hold restrictions.
void add_base_constraints(RTM_CONSTRAINT_GRAPH &cg, const RTM_SYNCHRONIZER &synchronizer)
{
    cg.add_register_count_constraints();
    cg.add_dont_touch_constraints();
    // The two direction limits are independent tests: with both switches on, both sets of
    // constraints are added.
    if (RTM_CFG::RTM_RETIME_BACKWARD_ONLY)
        cg.add_backward_only_constraints();
    if (RTM_CFG::RTM_RETIME_FORWARD_ONLY)
        cg.add_forward_only_constraints();
    if (RTM_CFG::RTM_ADD_DOMAIN_LATENCY_CONSTRAINTS)
        cg.add_domain_latency_constraints();
    if (RTM_CFG::RTM_NO_HIPI_IN_SYNCHRONIZER_REGION)
        cg.add_synchronizer_constraints(synchronizer);
    cg.add_qfbk_hold_constraints();
}

} // namespace

// Members are built in dependency order and handed to later ones as plain pointers, so moving a
// step up would pass null or an unfinished object. The env must not be null, and is_early_rtm has
// to agree with the current snapshot. There is no return value: unmet conditions stop the run
// through the checks and asserts. One debugging switch ends the function early, with the later
// members still unset.
void RTM_FLOW_STATE::initialize(RTM_ENV *env, bool is_early_rtm)
{
    GEN_PROFILER profiler("RTM", "RTM_FLOW_STATE::initialize");

    // ---- identity of the run
    RTM_CHECK_TEXT(env != nullptr, "env_param");
    m_env = env;
    // The host is never the stand-alone timing analyser: it has no module of that kind to check.
    m_is_in_early_rtm = is_early_rtm;
    const int snapshot = rtm_get_current_snapshot();
    m_is_in_vexel_retimer =
        snapshot == ZHD_SNAPSHOT_RETIMED || snapshot == ZHD_SNAPSHOT_FASTFORWARD || snapshot == ZHD_SNAPSHOT_FINAL;
    // Exactly one of the two modes must hold. A retimed, fast-forward or final snapshot together
    // with is_early_rtm, or some other snapshot without it, fails here.
    RTM_ASSERT(m_is_in_vexel_retimer != m_is_in_early_rtm);
    // A missing facade is turned into a null instance, so that the assert below stops the run
    // instead of a null dereference on this line.
    CMP_ACTION_POINT_INSTANCE *cmp_action_point_instance = m_facade ? m_facade->get_cmp_action_point_instance() : nullptr;
    RTM_ASSERT(cmp_action_point_instance != NULL);
    CDB_DB_ENTRIES *db_entries = CDB_CMP_ENTRY::get_db_entries(cmp_action_point_instance);
    RTM_ASSERT(db_entries != NULL);
    m_chip_db = db_entries->get_chip_db_entry();
    RTM_ASSERT(m_chip_db != NULL);
    DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    // Without a current device the die information stays null. The pointer is passed on to the
    // free-register map and to the clock legality check.
    m_die_info = device ? device->get_die_info() : nullptr;

    // ---- settings and flow mode
    m_partition_crossing_registers = std::make_unique<RTM_PARTITION_CROSSING_REGISTERS>(m_atom_netlist);
    // Concerns the top partition alone, and just when its netlist exists and is read-only. Design,
    // partition and netlist are each tested for null, so a run without them passes through
    // unchanged.
    if (ini_force_partition_writable()) {
        ZHD_DESIGN *design = ZHD_ROOT::get()->get_design();
        ZHD_PARTITION *top_partition = design ? design->get_top_partition() : nullptr;
        if (top_partition && top_partition->get_netlist() && !top_partition->get_netlist()->is_modifiable()) {
            rtm_dbg_print("Forcing partition writable: %s (%s)", top_partition->get_name().c_str(),
                          top_partition->get_hierarchy().c_str());
            ZHD_UTILS::set_read_only_status(top_partition, false);
            RTM_ASSERT(top_partition->get_netlist()->is_modifiable());
            // A global records that the lock was lifted here. It is set after the assert has
            // confirmed that the netlist can now be modified.
            rtm_cfg_partition_forced_writable = true;
        }
    }
    m_zsf = std::make_unique<RTM_ZSF>(m_facade, false);
    m_is_ffc_flow = m_zsf->is_fast_forward_flow();
    // The host setting is looked up in a fast-forward flow only; elsewhere the && gives false
    // without asking for it.
    m_ffc_force_ea_flow = m_is_ffc_flow && cfg_is_on("fit_ffc_force_ea_flow", true);
    // No RTM_CFG switch is read above this call; the code before it asks cfg_is_on directly. The
    // settings object has to exist first because it is an input, and the second argument depends
    // on the mode: 1 for the early retimer, 4 otherwise.
    rtm_cfg_initialize_for_flow(m_zsf.get(), m_is_in_early_rtm ? 1 : 4, env, false);
    if (RTM_CFG::RTM_DUMP_ATOM_NETLISTS || RTM_CFG::RTM_DUMP_GRAPHS)
        rtm_dump_current_atom_netlist(m_facade, ".pre_rtm_atom_netlist");
    // The early and post-fit retimers have separate switches and targets. The pair chosen here is
    // what get_initial_sct_high_slacks reads when it sets the upper slack bounds.
    m_use_abs_slack_target = m_is_in_early_rtm ? RTM_CFG::RTM_USE_ABS_SLACK_TARGET_IN_EARLY_RETIMER
                                               : RTM_CFG::RTM_USE_ABS_SLACK_TARGET_IN_POST_FIT_RETIMER;
    m_abs_slack_target = m_is_in_early_rtm ? RTM_CFG::RTM_EARLY_RETIMER_ABS_SLACK_TARGET
                                           : RTM_CFG::RTM_POST_FIT_RETIMER_ABS_SLACK_TARGET;

    // ---- device model
    m_dygr = std::make_unique<RTM_DYGR>(RTM_CFG::RTM_UNLOAD_DYGR && !m_is_in_early_rtm, m_atom_netlist, m_chip_db);
    // Outside this case the map stays null, and the node capacity and the slot manager are both
    // handed that null pointer.
    if (!m_is_in_early_rtm && RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT)
        m_free_ff_map = std::make_unique<RTM_FREE_FF_MAP>(m_atom_netlist, m_die_info);
    // The counters are reset before the passes below add to them, for example when clock-enable
    // slots are tied. A reset placed later would drop those counts.
    reset_rtm_statistics();
    m_node_capacity.reset(create_rtm_node_capacity(m_is_in_early_rtm, m_dygr.get(), m_free_ff_map.get(), m_atom_netlist));
    m_unload_mgr = std::make_unique<RTM_UNLOAD_MGR>(m_is_in_early_rtm, m_dygr.get());
    // The report receives this flow state while it is still half built. Its own initialize() is
    // called later, from setup_amm_atom_mod_manager.
    m_report = std::make_unique<RTM_REPORT>(this, !m_is_in_vexel_retimer, 0);
    // Holds the clock fmax rows from before the slot manager exists. They stay in this local until
    // post_slot_fmax_report compares them near the end; both calls hang on the same switch, so an
    // unfilled list is not compared.
    std::vector<RTM_FMAX_ROW> pre_slot_fmax;
    if (RTM_CFG::RTM_SANITY_CHECKS)
        pre_slot_fmax_report(pre_slot_fmax);
    if (RTM_CFG::RTM_DUMP_ATOM_NETLISTS && m_is_in_vexel_retimer)
        rtm_dump_current_atom_netlist(m_facade, ".pre_retiming_atom_netlist");
    // Without an atom id there is nothing to dump: the dump says so in the debug log.
    if (RTM_CFG::RTM_DUMP_JSON_FILES) {
        rtm_dump_atoms_json(*m_atom_netlist, "rtm_flow_state_json_dump_atom_" +
                                                 std::to_string(static_cast<int>(RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID)) +
                                                 ".json");
    }
    if (!m_is_in_early_rtm && !RTM_CFG::RTM_HOLD_FIX_COST_EST_DISABLE) {
        // The inner profiler lives as long as this block, so its time covers the construction of
        // the estimator and nothing else.
        GEN_PROFILER est_profiler("RTM", "RTM_HOLD_FIX_COST_EST");
        m_hold_fix_cost_est = std::make_unique<RTM_HOLD_FIX_COST_EST>();
    }
    m_corner_mgr = std::make_unique<RTM_CORNER_MGR>(m_facade, m_is_in_early_rtm, m_zsf.get());
    // The corner manager posted why it could not choose the corners; nothing can be timed.
    RTM_CHECK_TEXT(!m_corner_mgr->failed(), "!m_corner_mgr->failed()");
    // This count is a static of MC_MICRO_DELAYS, shared across the process. It is set as soon as
    // the corners are known and before the delay model is built.
    MC_MICRO_DELAYS::s_num_corners = static_cast<uint64_t>(m_corner_mgr->get_num_corners());
    {
        // The timing analyser is given the analysis types as a std::vector, so they are copied out
        // of the small vector.
        const ZTL_SMALL_VECTOR<int> &types = m_corner_mgr->get_analysis_types();
        sta_set_corners_for_analysis(m_corner_mgr->get_models(3), std::vector<int>(types.begin(), types.end()));
    }
    m_delay_model = std::make_unique<RTM_DELAY_MODEL>(m_is_in_early_rtm, m_is_fm, m_corner_mgr.get(), m_dygr.get(),
                                                      m_chip_db);

    // ---- netlists
    TDB_NETLIST *tdb = TDB_MANAGER::get()->get_tdb_netlist();
    // With the engine netlist disabled the member stays null. The objects below are then given
    // null, and the later steps here test the pointer before they use it.
    if (RTM_CFG::RTM_NETLIST_ENABLE)
        m_rtm_netlist = std::make_unique<RTM_NETLIST>(m_corner_mgr.get(), m_dygr.get());
    m_rnl_netlist = std::make_unique<RTM_RNL_NETLIST>(tdb, m_rtm_netlist.get());
    // Takes the netlist view, the free-register map, the dygr object and the partition-crossing
    // registers, so those must have been created by now. The number of its slot ids sizes the dual
    // graph later.
    m_hipi_slot_mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(m_rnl_netlist.get(), m_is_in_early_rtm, m_rtm_netlist.get(),
                                                          m_free_ff_map.get(), m_dygr.get(),
                                                          m_partition_crossing_registers.get());
    // No clock map is built in the early mode or without a host timing netlist.
    // pre_restrict_hipi_slots copes with that: a clock with no known source does not cost a slot
    // its use.
    if (!m_is_in_early_rtm && tdb)
        m_clock_map = std::make_unique<RTM_CLOCK_MAP>(tdb, m_hipi_slot_mgr.get(), m_corner_mgr.get(), m_atom_netlist);
    // The engine netlist mirrors the host's before the manager prepares either.
    if (m_rtm_netlist && tdb)
        m_rtm_netlist->initialize(tdb);
    // The link function gets the whole flow state, so its position decides which members it can
    // see: the device model and netlists are there, the timing analysis and the graphs are not.
    m_tdb_netlist_mgr.reset(rtm_link_new_tdb_netlist_mgr(*this));
    if (RTM_CFG::RTM_DUMP_INITIAL_TDB_NETLIST) {
        rtm_dbg_print("dumping netlist %s", "initial_netlist");
        rtm_link_write_rtm_netlist_xml(*m_tdb_netlist_mgr, "initial_netlist");
    }
    // Keep (and expand with the routing elements) or rebuild the host netlist; the manager then
    // types the slots, builds the clock map and saves the keeper records.
    if (!m_is_in_early_rtm || RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT) {
        rtm_link_prepare_startup_netlist(*m_tdb_netlist_mgr);
        // This stop leaves the function before the graphs, the timing analysis and the solver
        // objects are created, so a caller that turns the switch on must not go on to use them.
        if (RTM_CFG::RTM_STOP_AFTER_FIRST_BUILD_WITH_RES)
            return;
    }
    // Fetched again because the preparation may have rebuilt the host netlist, and the pointer
    // taken earlier could then refer to the old one. The code from here on uses this value.
    tdb = rtm_link_tdb_netlist(*m_tdb_netlist_mgr);
    RTM_ASSERT(tdb != nullptr);
    if (RTM_CFG::RTM_RETIME_WRITE_SDC) {
        Tcl_Interp *interp = m_interp;
        // A missing interpreter counts as TCL_ERROR, so the assert covers both that case and a
        // failed command. The length -1 makes Tcl read up to the terminating null, and the flag
        // runs the command at global level.
        const int tcl_result =
            interp ? Tcl_EvalEx(interp, "write_sdc -expand -history rtm_retime.sdc.out", -1, TCL_EVAL_GLOBAL) : TCL_ERROR;
        RTM_ASSERT(tcl_result == TCL_OK);
    }
    if (RTM_CFG::RTM_DUMP_TDB_NETLIST_PER_ITERATION || RTM_CFG::RTM_DUMP_GRAPHS) {
        rtm_dbg_print("dumping iter %s", "iter_netlist_0");
        rtm_link_write_rtm_netlist_xml(*m_tdb_netlist_mgr, "iter_netlist_0");
    }
    // Comes ahead of the don't-touch pass, which asks CUT_UTIL for the atom-modification manager
    // that this step sets up.
    setup_amm_atom_mod_manager();
    // The constraint graph is handed a pointer to this map, so the map is created first although
    // it is still empty.
    m_rdg_edge_constraints = std::make_unique<RBF_EDGE_INFO_MAP>();
    m_synchronizer = std::make_unique<RTM_SYNCHRONIZER>(*m_hipi_slot_mgr);

    // ---- first timing analysis
    (void)m_instruction_counter.read();
    // Read once, so that this analysis and the one after the graphs are built work with the same
    // setup/hold choice.
    const bool union_setup_hold = RTM_CFG::RTM_UNION_SETUP_HOLD;
    perform_vanilla_timing_analysis(nullptr, true, union_setup_hold, tdb);
    (void)m_instruction_counter.read();
    // An analysis has just run, so the later one may be incremental if both incremental switches
    // are on.
    m_need_full_timing_analysis = false;
    if (m_rtm_netlist) {
        // The slacks come out of the host netlist, so this has to follow the analysis that puts
        // them there.
        update_rtm_edge_wc_slacks_from_tdb(*m_rtm_netlist);
        set_extra_flags(*m_rtm_netlist, m_zsf.get(), false);
    }

    // ---- restrictions
    m_skip = std::make_unique<RTM_SKIP>(m_zsf.get(), m_hipi_slot_mgr.get(), false, false);
    auto variable_latency =
        std::make_unique<RTM_VARIABLE_LATENCY>(m_skip.get(), m_hipi_slot_mgr.get(), m_corner_mgr.get());
    rtm_skip_initialize(*m_skip, variable_latency.get());
    m_dont_touch_mgr = std::make_unique<RTM_DONT_TOUCH_MGR>(m_skip.get(), m_zsf.get(), m_corner_mgr.get(),
                                                            m_hipi_slot_mgr.get(), m_atom_netlist, false, false,
                                                            m_is_in_early_rtm);
    AMM_ATOM_MOD_MANAGER *amm = CUT_UTIL::get_atom_mod_manager();
    {
        // The manager is switched on for the don't-touch and pipelining passes and put back to its
        // former state afterwards. Without a manager the passes still run, with amm null.
        const bool was_enabled = amm ? amm->set_enabled(true) : false;
        determine_slot_dont_touches(*m_dont_touch_mgr, amm);
        if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING)
            setup_add_pipelining_groups(*this);
        else
            warn_of_ignored_add_pipelining(*this);
        if (amm)
            amm->set_enabled(was_enabled);
    }
    if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE)
        dump_dont_touch_and_amm("rtm_dont_touch_and_amm.echo", tdb, amm);

    // ---- dual graph
    m_dual_graph = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(m_hipi_slot_mgr->get_num_slot_ids()),
                                                    m_hipi_slot_mgr.get());
    m_vlat_info = std::make_unique<RTM_VLAT_INFO>(m_rnl_netlist.get(), m_zsf.get(), m_tdb_netlist_mgr.get(),
                                                  m_hipi_slot_mgr.get());
    // The domain map has to be filled before the build, since the builder works with this object.
    m_vlat_info->build_node_to_domains_map(m_rnl_netlist.get());
    // One entry per netlist node, where -1 means that no dual graph node stands for it. The build
    // fills the map; the don't-touch, mismatch and timing steps then use it to get from netlist
    // ids to dual graph ids.
    auto node_map =
        std::make_unique<std::vector<int32_t>>(static_cast<size_t>(m_rnl_netlist->get_node_count()), -1);
    auto builder = std::make_unique<RTM_DUAL_GRAPH_BUILDER>(
        m_dual_graph.get(), variable_latency.get(), m_synchronizer.get(), m_skip.get(), m_dont_touch_mgr.get(),
        m_zsf.get(), m_node_capacity.get(), m_hipi_slot_mgr.get(), false, false, m_vlat_info.get(), node_map.get(),
        m_is_in_early_rtm, m_add_pipelining_groups.get());
    {
        ZTL_HASH_SET_LITE<uint32_t> scratch;
        // The RAM read/write pairs of single-clock RAMs are found by the serial build only.
        builder->build_dual_graph(&scratch, RTM_CFG::RTM_RETIMER_FAST_BUILD_DUAL_GRAPH &&
                                                !RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS);
    }
    // The skip object is older than the graph, so it gets its link now that the edges have been
    // built.
    m_skip->set_link(m_dual_graph.get());
    // Needs the filled node map and changes flags on nodes the build has created, so it cannot run
    // any earlier.
    if (RTM_CFG::RTM_ENABLE_NAME_PRESERVING)
        mark_re_nodes(node_map.get());
    if (RTM_CFG::RTM_SANITY_CHECKS)
        m_skip->check_reg_components(*m_rnl_netlist);
    if (rtm_cfg_depopulation_enabled && RTM_CFG::RTM_DEPOP_SANITY_CHECKS)
        m_skip->check_depopulation_constraints(*m_rnl_netlist);
    m_scc = std::make_unique<RTM_SCC>(m_dual_graph.get(), true);

    // ---- constraint graph
    m_constraint_graph = new RTM_CONSTRAINT_GRAPH(*m_dual_graph, m_dont_touch_mgr.get(), m_rdg_edge_constraints.get());
    add_base_constraints(*m_constraint_graph, *m_synchronizer);
    // Goes from netlist nodes to dual graph nodes through node_map, so it needs the filled map as
    // well as a constraint graph.
    determine_rdg_node_dont_touches(*m_dont_touch_mgr, *m_dual_graph, m_constraint_graph, *node_map, amm);
    {
        // The variable-latency limits let registers enter or leave the design's ports, which adds or
        // removes a clock cycle of latency there. A what-if analysis (Fast Forward) may do that; a
        // retime whose moves are written into the design must compute what the design computed, so
        // there the ports keep their latency unless the user's add-pipelining settings on a port
        // allow more (those still apply through the variable-latency information).
        const bool what_if = m_is_ffc_flow || rtm_is_fastforward_snapshot();
        // With limits of 2 and 1, a Fast Forward run passes on 2 and 1, while an ordinary retime
        // passes 0 and 0 and logs the values it leaves out.
        const int32_t max_enter = what_if ? static_cast<int32_t>(RTM_CFG::RTM_MAX_VLAT_ENTER) : 0;
        const int32_t max_leave = what_if ? static_cast<int32_t>(RTM_CFG::RTM_MAX_VLAT_LEAVE) : 0;
        if (!what_if && (RTM_CFG::RTM_MAX_VLAT_ENTER != 0 || RTM_CFG::RTM_MAX_VLAT_LEAVE != 0))
            rtm_dbg_print("Variable-latency limits %d/%d apply to Fast Forward only; this retime keeps the ports' "
                          "latency",
                          static_cast<int>(RTM_CFG::RTM_MAX_VLAT_ENTER), static_cast<int>(RTM_CFG::RTM_MAX_VLAT_LEAVE));
        m_constraint_graph->add_vlat_constraints(max_enter, max_leave, m_vlat_info.get());
    }
    m_constraint_graph->add_exception_constraints();
    // Fixed-depth pipelining gets no tied latency. Otherwise it is added in the early mode before
    // placement whatever the bidirectional switch says, and in the other modes when that switch is
    // off.
    if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING && !RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH &&
        ((m_is_in_early_rtm && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT) || !RTM_CFG::RTM_ADD_PIPELINING_BIDIRECTIONAL))
        m_constraint_graph->add_tied_latency_constraints(m_zsf.get());
    if (RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS) {
        // The builder is asked for the pairs, so it must still be alive here. The member keeps
        // them after the builder is gone.
        m_ram_latency_pairs = std::make_unique<RTM_RAM_RW_LATENCY_INFO>();
        builder->add_ram_rw_latency_pairs(m_ram_latency_pairs.get());
        m_constraint_graph->add_ram_rw_latency_constraints(m_ram_latency_pairs.get());
    }
    if (RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH)
        m_constraint_graph->add_block_constraints();
    if (RTM_CFG::RTM_TDB_ATOM_EDGE_MISMATCH_CONSTRAINTS) {
        // The wrapper and the context live on the stack, so the mismatch pass must be done with
        // them before this block ends.
        RTM_MISMATCH_GRAPH_CONSTRAINTS constraints(*m_constraint_graph);
        RTM_TDB_ATOM_MISMATCH_CONTEXT ctx;
        ctx.atom_netlist = m_atom_netlist;
        ctx.tdb_netlist = tdb;
        ctx.dont_touch_mgr = m_dont_touch_mgr.get();
        ctx.constraint_graph = &constraints;
        ctx.dual_graph = m_dual_graph.get();
        ctx.skip = m_skip.get();
        ctx.hipi_slot_mgr = m_hipi_slot_mgr.get();
        ctx.node_map = node_map.get();
        // Each run's warnings are counted (and limited) afresh.
        rtm_mismatch_reset_warning_counts();
        find_and_fix_mismatches(ctx);
    }
    // The regions are looked for with the constraints present at this point; slot restrictions and
    // static hold constraints are added further down.
    m_retiming_regions = std::make_unique<RTM_RETIMING_REGIONS>(*m_constraint_graph);
    if (RTM_CFG::RTM_IDENTIFY_DISJOINT_RETIMING_REGIONS)
        m_retiming_regions->identify_disjoint_retiming_regions();
    if (!m_is_in_early_rtm) {
        m_dynamic_hold = std::make_unique<RTM_DYNAMIC_HOLD>(m_hipi_slot_mgr.get());
        // The factory returns a plain pointer and reset takes ownership of it. In the early mode
        // this member and the dynamic hold object are not created here.
        m_clock_legality_check.reset(create_rtm_clock_legality_check(m_constraint_graph, m_dual_graph.get(),
                                                                     m_hipi_slot_mgr.get(), m_chip_db, m_die_info));
    }

    // ---- timing analysis
    m_timing_analysis.reset(rtm_link_new_timing_analysis(*this, variable_latency.get()));
    // The link function can return null. The later steps that need timing domains test the member
    // again, because rtm_link_domain_mgr is given the dereferenced object.
    if (m_timing_analysis) {
        rtm_link_set_extended_heuristic(*m_timing_analysis, RTM_CFG::RTM_EXTENDED_HEURISTIC_CONSTRAINTS &&
                                                                RTM_CFG::RTM_EXTENDED_HEURISTIC_CONSTRAINTS_FIRST_CALL);
        if ((RTM_CFG::RTM_HEURISTIC_ENABLE_MIN_GRANULARITY && RTM_CFG::RTM_HEURISTIC_ENABLE_MIN_GRANULARITY_FIRST_CALL) ||
            RTM_CFG::RTM_HEURISTIC_ENABLE_MIN_GRANULARITY_ONLY_FIRST_CALL)
            rtm_link_set_heuristic_path_steps(*m_timing_analysis, RTM_CFG::RTM_HEURISTIC_PATH_STEPS);
        // The heuristic settings come before this call so that they apply to it. The first-call
        // state is cleared afterwards; clearing it sooner would end that state before the analysis
        // had run.
        rtm_link_perform_timing_analysis(*m_timing_analysis, node_map.get(),
                                         m_is_in_early_rtm && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT, false, true,
                                         union_setup_hold,
                                         RTM_CFG::RTM_USE_SX2_INCREMENTAL_STA && RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB &&
                                             !m_need_full_timing_analysis);
        m_need_full_timing_analysis = false;
        rtm_link_clear_first_call(*m_timing_analysis);
        // One zero for each entry of the worst-case slack vector, whose size is taken from the
        // analysis just made.
        m_sct_hold_violation_totals.assign(rtm_link_get_wc_slack_vec(*m_timing_analysis).size(), 0);
    }

    // ---- slot restrictions
    if (!m_is_in_early_rtm && RTM_CFG::RTM_PRE_RESTRICT_HIPI_SLOTS && m_timing_analysis)
        pre_restrict_hipi_slots(*this);
    if (RTM_CFG::RTM_TIE_CLOCK_ENABLE_HIPIS_IN_ALM)
        tie_lab_clock_enable_slots();
    if (RTM_CFG::RTM_CE_LEIM_IS_NOT_HIPI || RTM_CFG::RTM_SCLR_LEIM_IS_NOT_HIPI)
        disable_ce_sclr_leims();

    // ---- hold and write-back
    if (!RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS &&
        (!m_is_in_early_rtm || RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT_DO_STATIC_HOLD) && m_timing_analysis) {
        // The domain manager is passed by address and comes from the timing analysis, which
        // therefore has to stay alive while this object uses it.
        m_static_hold = std::make_unique<RTM_HOLD>(m_dual_graph.get(), m_constraint_graph, m_skip.get(),
                                                   m_clock_map.get(), &rtm_link_domain_mgr(*m_timing_analysis),
                                                   m_delay_model.get(), m_hipi_slot_mgr.get(), m_corner_mgr.get());
        m_static_hold->apply_global_hold_constraints();
    }
    m_atom_mgr.reset(rtm_link_new_atom_mgr(*this));
    // Filled before the power-up constraints are added, since those are given the flow state that
    // holds the map.
    setup_powers_up_map(*this);
    if (RTM_CFG::RTM_ENABLE_RAM_DSP_BOUNDED_CONSTRAINTS)
        m_constraint_graph->add_ram_dsp_bounded_constraints(*this);
    if (RTM_CFG::RTM_ENABLE_POWER_UP_CARE_CONSTRAINTS && RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF &&
        RTM_CFG::RTM_HIPI_POWER_UP_HIGH)
        m_constraint_graph->add_power_up_care_constraints(*this);
    m_offset_map = std::make_unique<RTM_OFFSET_MAP>();
    m_resolution.reset(rtm_link_new_resolution(*this, RTM_CFG::RTM_ATOM_DEBUG_CHECKPOINT_STOP_COUNT));
    m_nc_analyzer.reset(rtm_link_new_nc_analyzer(*this, 6));
    m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*m_dual_graph);
    m_aux_map = std::make_unique<ZTL_HASH_LITE<uint32_t, int32_t>>();
    m_skip->reset_skip_caches();
    // Reads the results of the analysis above and compares them with the early rows. It has to run
    // before registers are moved, or the two lists would differ for a good reason.
    if (RTM_CFG::RTM_SANITY_CHECKS)
        post_slot_fmax_report(pre_slot_fmax);
    if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE && m_timing_analysis) {
        // The print routine gets a copy of the domain manager, so it cannot change the one that
        // the timing analysis uses.
        RTM_DOMAIN_MGR domains(rtm_link_domain_mgr(*m_timing_analysis));
        m_dont_touch_mgr->print_dont_touch_list(tdb, &domains);
    }
    // Every reader of the checkpoint copy runs whenever checkpoints are on, with or without the
    // verification files.
    if (RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS)
        m_debug_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*m_dual_graph);
    refresh_flow_retimer_flags();
    // Ownership moves to the flow state when one of these features is on, which leaves the local
    // null; nothing below reads it. Otherwise the map is freed on return.
    if (RTM_CFG::RTM_PRINT_R_VALUE_STATS_DEBUG || RTM_CFG::RTM_ENABLE_NAME_PRESERVING ||
        RTM_CFG::RTM_SUPPORT_CMP_GENERATED_FLAG)
        m_node_to_rdg_node_id = std::move(node_map);
    // One default entry for each dual graph node, so that the list can be indexed by node id.
    m_rdg_node_lists.assign(m_dual_graph->get_num_nodes(), RTM_LUT_DEPTH_CONSTRAINTS());
    if (RTM_CFG::RTM_DUMP_GRAPHS)
        m_dual_graph->dump(FIO_PATH("dual_graph"), nullptr, m_dont_touch_mgr.get());
    // The solver array is for early retiming before placement with both save switches on, with one
    // zero per constraint edge id. Because of the else, incremental solving is prepared in the
    // post-fit mode alone.
    if (m_is_in_early_rtm) {
        if (!RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT && RTM_CFG::RTM_EARLY_RETIMER_SAVE_STATE &&
            RTM_CFG::RTM_EARLY_RETIMER_SAVE_SOLVER)
            m_early_saved_solver.assign(m_constraint_graph->get_num_edge_ids(), 0);
    } else if (RTM_CFG::RTM_FLOW_RETIMER_INCREMENTAL_SOLVING) {
        m_incremental_solution = RTM_RETIMING_SOLUTION(*m_dual_graph);
    }
    // The builder, its scratch map, the variable-latency analysis and the fmax list go here; the
    // skip analysis lets go of its groups and of the variable-latency analysis first, so that no
    // later edge decision reads the released analysis.
    m_skip->release_groups();
}
