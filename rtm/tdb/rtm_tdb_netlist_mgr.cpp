// The timing-netlist manager: construction, the phases of a (re)build, the startup decision and
// the per-iteration conversion driver.
#include "tdb/rtm_tdb_netlist_mgr.h"

#include <mutex>

#include <tcl.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_dygr.h"
#include "device/rtm_early_retime.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_node_capacity.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_unload_mgr.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_long_path.h"
#include "netlist/rtm_edge_delays.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_netlist_dump.h"
#include "reports/rtm_report.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"
#include "tdb/rtm_netlist_hipi_converter.h"
#include "tdb/rtm_netlist_hipi_utils.h"
#include "tdb/rtm_tdb_hipi_converter.h"
#include "tdb/rtm_tdb_hipi_utils.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// Whether the copy of the host netlist on disk is still the original one.
bool s_rtm_timing_db_reads_allowed = true;

// Null when the slot manager has no DYGR object; the keeper record passes that null on to the
// clock-edge helpers unchanged.
const HIPI::UTIL *slot_hipi_util(const RTM_HIPI_SLOT_MGR &mgr)
{
    return mgr.get_dygr() ? mgr.get_dygr()->get_hipi_util() : nullptr;
}

// Whether the host's route stage already expanded the LAB slots of its timing netlist: the host
// says so through its environment (datum FIT_ROUTE_STAGE_PRE_EXPANDED_LABS), and only a run in a
// retimer snapshot can keep such a netlist.
bool route_stage_pre_expanded_labs(const RTM_FLOW_STATE &fs)
{
    // The environment is asked last, so outside a retimer snapshot, or with no environment object,
    // the answer is false and the datum is not looked up. prepare_startup_netlist then keeps the
    // startup netlist only if LAB slot nodes are turned off.
    return fs.m_is_in_vexel_retimer && fs.m_env != nullptr &&
           fs.m_env->get_bool_data(RTM_ENV::FIT_ROUTE_STAGE_PRE_EXPANDED_LABS);
}

// An empty early-retiming record for the expansion passes when the run has none.
const RTM_EARLY_RETIME *empty_early_data() { return nullptr; }

} // namespace

// The flag starts true and goes false when write_tdb_netlist or rtm_write_tdb_netlist really
// writes, because the disk then holds an edited netlist. Nothing here sets it back, and
// rebuild_tdb_netlist checks it before reading.
bool rtm_timing_db_reads_allowed() { return s_rtm_timing_db_reads_allowed; }

// ---------------------------------------------------------------- keeper records

RTM_KEEPER_NODE_INFO::RTM_KEEPER_NODE_INFO(const TDB_NODE *keeper, const RTM_HIPI_SLOT_MGR &hipi_slot_mgr)
{
    // Captures what identifies a keeper and its clocking. The atom is recorded by id and instance
    // name, so that part of the record does not depend on the timing node staying alive through a
    // rebuild.
    RTM_CHECK_TEXT(keeper != nullptr, "keeper");
    const TDB_NETLIST *tdb = keeper->get_netlist();
    const CDB_ATOM_NODE *atom = nullptr;
    // A combinational keeper with an output term gives its atom directly. Registers, latches and
    // nodes without an output term go through their netlist cell; a keeper without a netlist or a
    // cell fails the check.
    if (!keeper->is_reg_or_latch() && keeper->get_oterm()) {
        atom = keeper->get_oterm()->get_atom();
    } else {
        const TDB_NETLIST_CELL *cell = tdb ? tdb->get_cell_from_tdb_node(keeper) : nullptr;
        RTM_CHECK_TEXT(cell != nullptr, "cell");
        atom = cell->get_info().get_atom();
    }
    RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
    m_atom_id = atom->get_id();
    m_iname = atom->get_instance_name();
    std::vector<int> clocks;
    if (TDC_CLOCK_UTIL *util = tdc_get_clock_util())
        util->get_clocks_of_node(keeper, clocks);
    for (int id : clocks)
        m_clock_ids.push_back(id);
    // Clock delays, hop and source are filled in only for a register or latch with exactly one
    // clock edge, where the clock path is unambiguous. With zero or two such edges the three
    // fields keep their initial values.
    if (keeper->is_reg_or_latch() && keeper->deprecated_clock_edges_size() == 1) {
        const HIPI::UTIL *hipi_util = slot_hipi_util(hipi_slot_mgr);
        const TDB_EDGE *k = get_keeper_clock_edge(keeper, tdb, hipi_util);
        const TDB_NODE *c = k ? k->get_src_node() : nullptr;
        // Two steps back along the clock: first the keeper's own clock edge, then the single
        // fan-in edge of that edge's source. The second one is the interconnect edge, so its
        // delays and its routing hop are the ones recorded, and only for the current internal
        // corner.
        const TDB_EDGE *ce = c ? get_single_clock_fanin_edge(c, hipi_util) : nullptr;
        if (k && c && ce) {
            m_clock_delays.from_tdb_edge(ce, tdb->get_corner_manager().get_current_internal_corner());
            m_clock_re_hop = tdb->get_re_hop_for_ic_edge(ce);
            m_clock_oterm = get_clock_source_oterm(c, hipi_util);
        }
    }
}

// ---------------------------------------------------------------- construction

RTM_TDB_NETLIST_MGR::RTM_TDB_NETLIST_MGR(TDB_NETLIST *tdb_netlist, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                         RTM_CLOCK_MAP *clock_map)
    : m_hipi_slot_mgr(hipi_slot_mgr), m_tdb_netlist(tdb_netlist), m_clock_map(clock_map)
{
    // This form receives no flow state. pre_initial_netlist_work then stops after the cache
    // clearing, post_initial_netlist_work_done takes its short form, and prepare_startup_netlist,
    // rebuild_tdb_netlist and do_hipi_conversion fail their flow-state checks.
    RTM_ASSERT(m_tdb_netlist != nullptr && m_hipi_slot_mgr != nullptr);
    m_is_in_early_rtm = m_hipi_slot_mgr->is_early_rtm();
    m_rnl_netlist = const_cast<RTM_RNL_NETLIST *>(m_hipi_slot_mgr->get_rnl_netlist());
    m_rtm_netlist = m_hipi_slot_mgr->get_rtm_netlist();
}

// Copies plain pointers out of the flow state, which keeps ownership, and creates the slot
// converters, which the manager owns. The corner manager, slot manager and netlist view must
// already exist; the engine netlist and the clock map may be null.
RTM_TDB_NETLIST_MGR::RTM_TDB_NETLIST_MGR(RTM_FLOW_STATE *fs) : m_flow_state(fs)
{
    GEN_PROFILER profile("RTM", "RTM_TDB_NETLIST_MGR");
    RTM_CHECK_TEXT(fs != nullptr, "flow_state != nullptr");
    m_interp = fs->m_interp;
    m_facade = fs->m_facade;
    m_atom_netlist = fs->m_atom_netlist;
    m_corner_mgr = fs->m_corner_mgr.get();
    m_delay_model = fs->m_delay_model.get();
    m_hipi_slot_mgr = fs->m_hipi_slot_mgr.get();
    m_rtm_netlist = fs->m_rtm_netlist.get();
    m_rnl_netlist = fs->m_rnl_netlist.get();
    m_clock_map = fs->m_clock_map.get();
    m_is_in_early_rtm = fs->m_is_in_early_rtm;
    m_is_fm = fs->m_is_fm;
    m_is_nd = fs->m_is_nd;
    RTM_CHECK_TEXT(m_corner_mgr != nullptr, "m_corner_mgr");
    RTM_CHECK_TEXT(m_hipi_slot_mgr != nullptr, "m_hipi_slot_mgr");
    RTM_CHECK_TEXT(m_rnl_netlist != nullptr, "m_rnl_netlist");
    m_use_ff_bypass_delta = cfg_is_on("rtm_use_ff_bypass_delta", true);
    m_tdb_netlist = TDB_MANAGER::get()->get_tdb_netlist();
    m_tdb_hipi_converter = std::make_unique<RTM_TDB_HIPI_CONVERTER>(slot_mgr(), m_corner_mgr, m_is_in_early_rtm);
    // The converter gets the address of the manager's own container.
    // post_initial_netlist_work_done therefore empties and refills that same object instead of
    // replacing it.
    m_tdb_hipi_converter->set_incoming_hipi_deltas(&m_incoming_hipi_deltas);
    // The engine converter exists only together with the engine netlist, so code that uses it
    // tests one or the other first.
    if (m_rtm_netlist)
        m_rtm_hipi_converter = std::make_unique<RTM_NETLIST_HIPI_CONVERTER>(slot_mgr(), m_tdb_hipi_converter.get(),
                                                                            m_corner_mgr, m_is_in_early_rtm);
    m_rnl_netlist->set_tdb_netlist(m_tdb_netlist);
    if (m_is_in_early_rtm) {
        TDC_ACCESSORIES *tdc = tdc_get_accessories();
        RTM_CHECK_TEXT(tdc->get_tdb_netlist() == m_tdb_netlist, "::tdc_get_accessories()->get_tdb_netlist() == m_tdb_netlist");
        if (RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT) {
            m_er_data = er_data;
            RTM_CHECK_TEXT(m_er_data != nullptr, "m_er_data");
            m_er_data->compute_clk_oterm_ic_delays(m_corner_mgr, m_atom_netlist, m_tdb_netlist);
        } else {
            // Early retiming before placement does its preparation here, on the netlist as it
            // stands. The false argument says that the netlist was not changed, so added edges are
            // not handled and netlist_updated is not called.
            pre_initial_netlist_work();
            post_initial_netlist_work_done(false);
        }
    }
    if (RTM_CFG::RTM_ENABLE_SPECIAL_QFBK_HANDLING && RTM_CFG::RTM_ENABLE_SPECIAL_QFBK_HANDLING_FOR_PX7)
        build_qfbk_iterm_map();
}

RTM_TDB_NETLIST_MGR::~RTM_TDB_NETLIST_MGR() = default;

// The member is a pointer to const because one constructor receives it that way. The cast is
// needed since the phases below clear slot data, relink keepers and start new slot records through
// it.
RTM_HIPI_SLOT_MGR *RTM_TDB_NETLIST_MGR::slot_mgr() const { return const_cast<RTM_HIPI_SLOT_MGR *>(m_hipi_slot_mgr); }

// ---------------------------------------------------------------- host timing analysis

void RTM_TDB_NETLIST_MGR::read_sdc() const
{
    int rc;
    std::string result;
    // With an interpreter the command runs at global level, whatever Tcl procedure is active at
    // that moment; without one it goes through the timing accessories. On failure the Tcl message
    // is logged before the check fails, since the check's own text does not hold it.
    if (m_interp) {
        rc = Tcl_EvalEx(m_interp, "read_sdc", -1, TCL_EVAL_GLOBAL);
        if (rc != TCL_OK)
            result = Tcl_GetStringResult(m_interp);
    } else {
        rc = tdc_get_accessories()->evaluate_tcl_command("read_sdc", &result);
    }
    if (rc != TCL_OK)
        rtm_dbg_print("read_sdc: %s", result.c_str());
    RTM_CHECK_TEXT(rc == TCL_OK, "tcl_result == TCL_OK");
}

void RTM_TDB_NETLIST_MGR::sta_update_after_read_sdc(bool full, bool engine_follows) const
{
    // The engine netlist follows the host's edits only while it mirrors the current host netlist.
    RTM_NETLIST_TDB_CALLBACK *observer =
        engine_follows && m_rtm_netlist && m_rtm_netlist->get_tdb_netlist() == m_tdb_netlist
            ? &m_rtm_netlist->get_tdb_callback()
            : nullptr;
    // The observer is attached just for the length of the update, so that edges the analysis adds
    // or changes reach the engine netlist too. A failed update is logged and does not stop the
    // run, unlike a failed read_sdc.
    if (observer)
        observer->attach_or_detach(true);
    if (!sta_update_tdb_netlist_after_read_sdc(full, 0, false))
        rtm_dbg_print("sta_update_tdb_netlist_after_read_sdc: %s", sta_get_last_error().c_str());
    if (observer)
        observer->attach_or_detach(false);
}

// ---------------------------------------------------------------- start of a run

RTM_TDB_NETLIST_MGR::STARTUP RTM_TDB_NETLIST_MGR::prepare_startup_netlist()
{
    RTM_CHECK_TEXT(m_flow_state != nullptr, "m_flow_state");
    // Early retiming before placement had its netlist work done by the constructor, so there is
    // nothing to expand or rebuild.
    if (m_flow_state->is_early_rtm_pre_placement())
        return STARTUP::PREPARED;
    const bool pre_expanded = route_stage_pre_expanded_labs(*m_flow_state);
    // The startup netlist is kept if it already suits the run. For example, outside early retiming
    // with RTM_USE_STARTUP_NETLIST and RTM_ENABLE_LAB_HIPI_NODES both on, a netlist whose LAB
    // slots the route stage did not expand is rebuilt, because the rebuild is what asks for
    // retimer mode.
    if (m_is_in_early_rtm || (RTM_CFG::RTM_USE_STARTUP_NETLIST && m_tdb_netlist &&
                              (!RTM_CFG::RTM_ENABLE_LAB_HIPI_NODES || pre_expanded))) {
        if (!m_is_in_early_rtm)
            write_tdb_netlist(true);
        update_netlist_with_res();
        return STARTUP::KEPT;
    }
    RTM_INTERNAL_WARNING("Rebuilding netlist from scratch at startup: early_rtm=%c RTM_USE_STARTUP_NETLIST=%c "
                         "tdb_netlist=%c RTM_USE_LAB_HIPI_NODES=%c fit_route_stage_pre_expanded_labs=%c",
                         m_is_in_early_rtm ? 'Y' : 'N', RTM_CFG::RTM_USE_STARTUP_NETLIST ? 'Y' : 'N',
                         m_tdb_netlist ? 'Y' : 'N', RTM_CFG::RTM_ENABLE_LAB_HIPI_NODES ? 'Y' : 'N',
                         pre_expanded ? 'Y' : 'N');
    rebuild_tdb_netlist(true, false);
    return STARTUP::REBUILT;
}

void RTM_TDB_NETLIST_MGR::pre_initial_netlist_work()
{
    GEN_PROFILER profile("RTM", "pre_initial_netlist_work");
    // Cached conversion data refers to the netlist that is about to be changed or replaced, so
    // both converters drop theirs before any edit, even when there is no flow state.
    if (m_tdb_hipi_converter)
        m_tdb_hipi_converter->clear_cache();
    if (m_rtm_hipi_converter)
        m_rtm_hipi_converter->clear_cache();
    if (!m_flow_state)
        return;
    // Only a Fast Forward flow with all timing constraints enabled is stopped here: once its
    // constraint graph counts at least one broken long path, starting over raises an error. With a
    // count of zero the work goes on.
    RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph();
    if (m_flow_state->m_is_ffc_flow && RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS && cg) {
        const RTM_LONG_PATH_INFO *broken = cg->get_broken_long_paths();
        RTM_CHECK_TEXT(broken != nullptr, "m_broken_long_paths");
        if (broken->count_paths() != 0)
            RTM_INTERNAL_ERROR("Cannot do a rebuild from scratch once FF has broken long paths");
    }
    // The outer loop may not use the host's incremental analysis until its next full one.
    m_flow_state->m_need_full_timing_analysis = true;
}

// Replaces the host netlist and brings everything that points to it along. The order is: load
// routing, detach timing data and observer, read or build the netlist, refresh pointers, set up
// timing again, expand routing elements, update timing, then redo the post-netlist work. With
// add_res false the expansion is left out; early retiming expands only after placement.
void RTM_TDB_NETLIST_MGR::rebuild_tdb_netlist(bool add_res, bool force_base_rebuild)
{
    GEN_PROFILER profile("RTM", "rebuild_tdb_netlist");
    rtm_dbg_print("rebuild_tdb_netlist");
    RTM_CHECK_TEXT(m_flow_state != nullptr, "m_flow_state");
    if (m_is_in_early_rtm)
        add_res = add_res && RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT;
    // The rebuild reads the routing: bring it back if the retime core had unloaded it.
    RTM_UNLOAD_MGR *unload_mgr = m_flow_state->m_unload_mgr.get();
    if (unload_mgr)
        unload_mgr->reload_dygr_if_necessary();
    TDB_MANAGER *tdb_mgr = TDB_MANAGER::get();
    RTM_CHECK_TEXT(m_tdb_netlist == nullptr || m_tdb_netlist == tdb_mgr->get_tdb_netlist(),
                   "m_tdb_netlist == nullptr || m_tdb_netlist == tdb_mgr->get_tdb_netlist()");
    // Pending conversion entries name slots and nodes of the old netlist, so none may be left over
    // when it is replaced. post_hipi_conversion_work empties the list at the end of each
    // conversion.
    RTM_CHECK_TEXT(get_convert_info().size() == 0, "get_convert_info().size() == 0");
    pre_initial_netlist_work();
    // Incremental mode depends on the netlist being replaced, so it is switched off for the
    // rebuild and switched on again only after the new netlist has its timing.
    const bool had_inc_mode = m_flow_state->m_inc_mode_object != nullptr;
    if (had_inc_mode)
        m_flow_state->set_inc_mode(false);
    TDC_ACCESSORIES *tdc = tdc_get_accessories();
    const bool had_tdc = tdc && tdc->get_tdb_netlist() != nullptr;
    // Data tied to the old netlist must go before the netlist does. If the accessories hold a
    // netlist it has to be this one, and had_tdc remembers to set them up again on the new
    // netlist; otherwise the timing structures are deleted directly.
    if (had_tdc) {
        RTM_CHECK_TEXT(tdc->get_tdb_netlist() == m_tdb_netlist, "tdc->get_tdb_netlist() == m_tdb_netlist");
        tdc->drop_data_for_netlist(m_tdb_netlist);
    } else {
        sta_delete_timing_structures();
    }
    // The engine netlist must not follow the host's replacement of its netlist.
    if (m_rtm_netlist)
        m_rtm_netlist->get_tdb_callback().attach_or_detach(false);
    const bool retimer_mode = RTM_CFG::RTM_ENABLE_LAB_HIPI_NODES && !m_is_in_early_rtm;
    // Early retiming builds from the design every time. Otherwise the disk copy is read first, and
    // the base build follows only if the read gave no netlist or the caller forces it. Even when
    // forced, the read lets the corner manager initialise, so the model chosen below can come from
    // real corners.
    bool base_rebuild = m_is_in_early_rtm;
    if (!base_rebuild) {
        rtm_dbg_print("Reloading original netlist from disk");
        RTM_CHECK_TEXT(s_rtm_timing_db_reads_allowed, "s_rtm_timing_db_reads_allowed");
        tdb_mgr->read_tdb_netlist_from_disk();
        if (tdb_mgr->get_tdb_netlist()) {
            RTM_CHECK_TEXT(m_corner_mgr->init(), "m_corner_mgr->init()");
            base_rebuild = force_base_rebuild;
        } else {
            base_rebuild = true;
        }
    }
    if (base_rebuild) {
        rtm_dbg_print("Doing base netlist rebuild");
        // The model is taken as a value before the current netlist is dropped. With no corners
        // known yet, the default timing model stands in.
        const TDB_TIMING_MODEL model = m_corner_mgr->get_num_corners() > 0
                                           ? m_corner_mgr->get_default_model()
                                           : TDB_TIMING_MODEL::create_default_timing_model(0);
        tdb_mgr->set_tdb_netlist(nullptr);
        if (unload_mgr)
            unload_mgr->reload_u2b2_port_map_db_if_necessary();
        rtm_force_dat(m_facade, m_is_in_early_rtm ? 0 : 2, retimer_mode, &model);
        if (unload_mgr)
            unload_mgr->unload_u2b2_port_map_db_if_necessary();
        RTM_CHECK_TEXT(m_corner_mgr->init(), "m_corner_mgr->init()");
        // Written before routing elements are added, so the disk holds the base netlist and a
        // later rebuild can read it back. This calls the manager directly and leaves
        // s_rtm_timing_db_reads_allowed alone; going through write_tdb_netlist would forbid that
        // later read.
        tdb_mgr->write_tdb_netlist_to_disk();
        // The delay models were needed to build the netlist, so they are released only after the
        // build.
        if (!m_is_in_early_rtm)
            unload_models_before_retiming();
    }
    // Both branches may have put a new netlist in the manager, so the member and the netlist view
    // are refreshed before anything below uses them.
    m_tdb_netlist = tdb_mgr->get_tdb_netlist();
    RTM_CHECK_TEXT(m_tdb_netlist != nullptr, "m_tdb_netlist != nullptr");
    m_rnl_netlist->set_tdb_netlist(m_tdb_netlist);
    // Only a base build passes retimer_mode on. A netlist read from disk carries the mode it was
    // written with, and this check catches a copy made under the other setting.
    RTM_CHECK_TEXT(m_tdb_netlist->in_retimer_mode() == retimer_mode, "m_tdb_netlist->in_retimer_mode() == retimer_mode");
    sta_initialize_after_tdb_build(m_facade, m_atom_netlist);
    if (had_tdc) {
        TDC_AMM_PARAMS params;
        params.a = 1000;
        params.b = false;
        params.c = params.d = params.e = static_cast<int32_t>(0x80000001u);
        tdc->setup_atom_modification(m_facade, m_atom_netlist, params, base_rebuild ? 1 : 0, true);
    }
    // Where routing elements are expanded in the host netlist, the engine netlist is initialised
    // first, both are expanded, and one timing update then covers the result. In the other branch
    // the host netlist stays unexpanded: it is timed first, and only the engine netlist receives
    // the routing elements.
    if (RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES || !m_rtm_netlist) {
        if (m_rtm_netlist)
            m_rtm_netlist->initialize(m_tdb_netlist);
        if (add_res) {
            rtm_dbg_print("Adding REs to netlist");
            update_netlist_with_res_helper();
        }
        read_sdc();
        sta_update_after_read_sdc(true);
    } else {
        read_sdc();
        // The engine netlist still mirrors the netlist the rebuild deleted, whose address the new
        // one may have taken: it follows no edit of the update and is initialised after it.
        sta_update_after_read_sdc(true, false);
        m_rtm_netlist->initialize(m_tdb_netlist);
        if (add_res) {
            rtm_dbg_print("Adding REs to netlist");
            update_netlist_with_res_helper();
        }
    }
    if (had_inc_mode)
        m_flow_state->set_inc_mode(true);
    // Runs while the routing is still loaded; the unload below pairs with the reload at the start
    // of the rebuild.
    post_initial_netlist_work_done(true);
    if (unload_mgr)
        unload_mgr->unload_dygr_if_necessary();
}

// The path for a netlist that is kept: it skips the disk read and the base build but goes through
// the same preparation, expansion and post-netlist work as a rebuild.
void RTM_TDB_NETLIST_MGR::update_netlist_with_res()
{
    GEN_PROFILER profile("RTM", "update_netlist_with_res");
    rtm_dbg_print("update_netlist_with_res");
    pre_initial_netlist_work();
    if (!m_is_in_early_rtm)
        unload_models_before_retiming();
    update_netlist_with_res_helper();
    // If only the engine netlist was expanded, the host netlist has not changed and needs no
    // update, unless RTM_NETLIST_ALWAYS_DO_STA_UPDATE asks for one. The update is incremental
    // unless rtm_sta_full_update is set.
    if (RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES || RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE || !m_rtm_netlist)
        sta_update_after_read_sdc(cfg_is_on("rtm_sta_full_update", false));
    post_initial_netlist_work_done(true);
}

void RTM_TDB_NETLIST_MGR::update_netlist_with_res_helper()
{
    GEN_PROFILER profile("RTM", "update_netlist_with_res_helper");
    RTM_CHECK_TEXT(m_tdb_netlist != nullptr && m_tdb_netlist == TDB_MANAGER::get()->get_tdb_netlist(),
                   "m_tdb_netlist != nullptr && m_tdb_netlist == TDB_MANAGER::get()->get_tdb_netlist()");
    const RTM_GLOBAL_NET_DRIVERS drivers = construct_global_net_driver_set();
    const RTM_EARLY_RETIME *early = m_er_data ? m_er_data : empty_early_data();
    // The engine pass also takes the host netlist as input, so it runs before the host pass adds
    // routing-element nodes to it. Both passes share one set of global drivers and therefore leave
    // out the same nets.
    if (m_rtm_netlist)
        rtm_netlist_update_with_res(m_rtm_netlist, m_tdb_netlist, m_facade, m_is_in_early_rtm, drivers, early);
    if (RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES || !m_rtm_netlist)
        tdb_netlist_update_with_res(m_tdb_netlist, m_facade, m_is_in_early_rtm, drivers, early);
}

void RTM_TDB_NETLIST_MGR::post_initial_netlist_work_done()
{
    GEN_PROFILER profile("RTM", "post_initial_netlist_work_done");
    if (m_clock_map) {
        m_clock_map->set_tdb_netlist_mgr(this);
        m_clock_map->build();
        if (RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE && m_constraint_graph && m_dual_graph && m_domain_mgr)
            m_clock_map->pre_cache_slot_maps(*m_dual_graph, *m_constraint_graph, *m_domain_mgr);
    }
    save_all_keeper_node_info();
}

// Brings all data derived from the netlist up to date. The steps depend on one another: delays are
// adjusted and recorded before the transform, slot records are built from the transformed netlist,
// and the clock map and keeper records come after those. netlist_was_updated is false when the
// netlist was merely adopted.
void RTM_TDB_NETLIST_MGR::post_initial_netlist_work_done(bool netlist_was_updated)
{
    if (!m_flow_state) {
        post_initial_netlist_work_done();
        return;
    }
    GEN_PROFILER profile("RTM", "post_initial_netlist_work_done");
    RTM_FLOW_STATE &fs = *m_flow_state;
    if (m_rtm_netlist && netlist_was_updated &&
        (RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES || RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE))
        m_rtm_netlist->handle_added_edges();
    if (RTM_CFG::RTM_DUMP_REBUILD_FROM_SCRATCH_NETLIST)
        write_rtm_netlist_xml("tdb_netlist_from_scratch");
    RTM_CONSTRAINT_GRAPH *cg = fs.constraint_graph();
    // A new netlist has the blocks' own minimum delays again: the blocks Fast Forward relaxed
    // (unregistered RAM and DSP inputs) get theirs taken away once more.
    if (netlist_was_updated && RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS && fs.m_is_ffc_flow && cg != nullptr)
        for (const CDB_ATOM_NODE *atom : cg->m_ffc_relaxed_atoms)
            rtm_apply_block_tmin_delays(m_tdb_netlist, *m_corner_mgr, atom);
    sta_set_corners_for_analysis(m_corner_mgr->get_models(3),
                                 std::vector<int>(m_corner_mgr->get_analysis_types().begin(),
                                                  m_corner_mgr->get_analysis_types().end()));
    // These tables describe the previous state of the netlist. They are emptied before the
    // adjustment, so that old entries do not mix with the new ones.
    m_ff_micro_delays.clear();
    m_original_ff_delays.clear();
    m_incoming_hipi_deltas.clear();
    if (RTM_CFG::RTM_ADJUST_INCOMING_HIPI_DELAYS) {
        if (RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES)
            adjust_incoming_hipi_delays_tdb();
        if (m_rtm_netlist)
            adjust_incoming_hipi_delays_rtm();
    }
    // Taken after the incoming delays are adjusted and before the transform, so the saved values
    // include the adjustment but no effect of the transform.
    save_all_original_ff_delays();
    // Slot data is cleared ahead of the transform and filled in again by
    // initialize_rtm_hipi_slot_info after it, so that no slot keeps a node from before the
    // transform.
    slot_mgr()->clear_slot_info();
    transform_netlist_for_retimer();
    if (RTM_CFG::RTM_DUMP_REBUILD_FROM_SCRATCH_NETLIST)
        write_rtm_netlist_xml("tdb_netlist_from_scratch_after_transform");
    if (fs.m_report)
        fs.m_report->initialize();
    slot_mgr()->initialize_rtm_hipi_slot_info(m_tdb_netlist, fs.m_node_capacity.get(), m_atom_netlist);
    if (m_clock_map) {
        m_clock_map->set_tdb_netlist_mgr(this);
        m_clock_map->set_tdb_netlist(m_tdb_netlist);
        m_clock_map->build();
        // Graphs and domains set on the manager win over those of the flow state. Pre-caching
        // needs the dual graph, the constraints and the domains; if one of them is null the map is
        // still built, just without the cache.
        const RTM_DUAL_GRAPH *dual = m_dual_graph ? m_dual_graph : fs.dual_graph();
        const RTM_CONSTRAINT_GRAPH *constraints = m_constraint_graph ? m_constraint_graph : cg;
        const RTM_DOMAIN_MGR *domains = m_domain_mgr;
        if (!domains && fs.timing_analysis() && fs.timing_analysis()->get_common_timing_analysis())
            domains = &fs.timing_analysis()->get_common_timing_analysis()->get_domain_mgr();
        if (constraints && RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE && dual && domains)
            m_clock_map->pre_cache_slot_maps(*dual, *constraints, *domains);
    }
    if (m_is_in_early_rtm && RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT) {
        RTM_CHECK_TEXT(m_er_data != nullptr, "m_er_data != nullptr");
        m_er_data->compute_slot_gids(m_hipi_slot_mgr);
    }
    save_all_keeper_node_info();
    if (netlist_was_updated)
        netlist_updated();
}

void RTM_TDB_NETLIST_MGR::netlist_updated()
{
    GEN_PROFILER profile("RTM", "netlist_updated");
    if (m_flow_state && m_flow_state->m_skip)
        m_flow_state->m_skip->reset_skip_caches();
    if (m_rtm_netlist) {
        if (RTM_CFG::RTM_NETLIST_DUMP_GRAPHS)
            write_rtm_netlist_xml("netlist.test");
        if (RTM_CFG::RTM_NETLIST_TEST_COMPARE)
            compare_to_tdb(*m_rtm_netlist);
    }
    m_tdb_netlist->shrink_to_fit();
}

void RTM_TDB_NETLIST_MGR::write_tdb_netlist(bool skip)
{
    GEN_PROFILER profile("RTM", "write_tdb_netlist");
    // With skip set, or in early retiming, nothing is written and disk reads stay allowed. That is
    // how prepare_startup_netlist calls it, so a later rebuild can still read the disk copy. A
    // real write closes that path for the rest of the process.
    if (!skip && !m_is_in_early_rtm) {
        s_rtm_timing_db_reads_allowed = false;
        TDB_MANAGER::get()->write_tdb_netlist_to_disk();
    }
}

void rtm_write_tdb_netlist(bool skip)
{
    if (!skip) {
        s_rtm_timing_db_reads_allowed = false;
        TDB_MANAGER::get()->write_tdb_netlist_to_disk();
    }
}

void unload_models_before_retiming()
{
    // Both switches are read once, at the first call, so changing the configuration later in the
    // same process has no effect here.
    static const bool s_unload_pti = cfg_is_on("rtm_unload_pti_before_retiming", true);
    static const bool s_unload_zdl = cfg_is_on("rtm_unload_zdl_before_retiming", true);
    if (s_unload_pti)
        PTI_DELAY_ANNOTATOR::unload_all_models(false);
    if (s_unload_zdl)
        DYGR_ZDL::EMULATOR::allow_unload(DMGR_UTILITY::get_current_device());
}

// ---------------------------------------------------------------- Q-feedback map

void RTM_TDB_NETLIST_MGR::build_qfbk_iterm_map()
{
    m_qfbk_iterms.clear();
    if (!m_atom_netlist)
        return;
    for (const CDB_ATOM_NODE *atom : rtm_collect_hier_atoms(*m_atom_netlist)) {
        const CDB_ATOM_ITERM *iterm = nullptr;
        if (find_qfbk_iterm(atom, iterm))
            m_qfbk_iterms[atom] = iterm;
    }
}

bool RTM_TDB_NETLIST_MGR::find_qfbk_iterm(const CDB_ATOM_NODE *atom, const CDB_ATOM_ITERM *&iterm) const
{
    // An atom that is itself a marked register has no feedback term, and reaching a marked
    // register on the way ends the search with false. iterm means something only when the result
    // is true.
    if (CUT_ATOM_UTIL::is_hipi_marked_reg(atom))
        return false;
    const DBCM_BUNDLE *bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const U2B2_PORT_MAP_DB *maps = bundle ? bundle->get_port_map_db() : nullptr;
    bool result = false;
    for (const CDB_ATOM_OTERM *oterm : atom->oterms()) {
        for (CDB_ATOM_ITERM *fanout : oterm->fanout(CDB_TRAVERSE_HIER)) {
            const CDB_ATOM_NODE *a = fanout->get_atom();
            if (!a || !(rtm_atom_is_lab_ff(a) || a->is_ff()))
                continue;
            if (CUT_ATOM_UTIL::is_hipi_marked_reg(a))
                return false;
            // A flip-flop input that has port mappings is passed over, and the search moves on to
            // the next fan-out of the same output.
            if (maps && !maps->get(U2B2_LOGICAL_PORT_FACTORY::create(fanout), 1).empty())
                continue;
            // The first flip-flop input without a mapping decides for its output. As the output's
            // only fan-out it gives false; if the output drives two or more terms, it gives true
            // and the input is returned. A later output that reaches such an input overrides the
            // answer of an earlier one.
            if (oterm->has_fanout_exactly(1, CDB_TRAVERSE_HIER)) {
                result = false;
            } else {
                result = true;
                iterm = fanout;
            }
            break;
        }
    }
    return result;
}

// ---------------------------------------------------------------- conversion driver

void RTM_TDB_NETLIST_MGR::do_hipi_conversion()
{
    GEN_PROFILER profile("RTM", "do_hipi_conversion");
    rtm_dbg_print("do_hipi_conversion");
    RTM_CHECK_TEXT(m_flow_state != nullptr, "m_flow_state");
    auto counts = [&](const char *when) {
        const RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph();
        rtm_dbg_print("%s: TDB nodes %d TDB edges %d RTM nodes %d RTM edges %d Constraints %u", when,
                      m_tdb_netlist ? m_tdb_netlist->get_node_count() : 0,
                      m_tdb_netlist ? m_tdb_netlist->get_edge_count() : 0,
                      m_rtm_netlist ? m_rtm_netlist->get_node_count() : 0,
                      m_rtm_netlist ? m_rtm_netlist->get_edge_count() : 0,
                      cg ? static_cast<unsigned>(cg->get_num_edges()) : 0u);
    };
    counts("Pre-hipi convert");
    if (m_rtm_netlist && RTM_CFG::RTM_NETLIST_TEST_COMPARE)
        compare_to_tdb(*m_rtm_netlist);
    RTM_CHECK_TEXT(m_tdb_netlist != nullptr, "m_tdb_netlist != nullptr");
    auto convert = [&] {
        // Every edit notes its nodes with the timer: kept aside and handed over at the end.
        STA_TIMER_EDIT_RUN run;
        // Only one netlist is converted here: the host's if it carries the routing elements or
        // there is no engine netlist, else the engine's. In the expanded case with both,
        // post_hipi_conversion_work converts the engine netlist afterwards.
        if (!m_rtm_netlist || RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES)
            m_tdb_hipi_converter->hipi_convert(m_convert_info);
        else
            m_rtm_hipi_converter->hipi_convert_no_tdb_re(m_convert_info);
    };
    // The engine netlist follows the host's edits only while it mirrors the current host netlist: after
    // a rebuild it still points to the netlist the rebuild deleted until it is initialised again.
    RTM_NETLIST_TDB_CALLBACK *observer = m_rtm_netlist && m_rtm_netlist->get_tdb_netlist() == m_tdb_netlist
                                             ? &m_rtm_netlist->get_tdb_callback()
                                             : nullptr;
    // Incremental mode needs just the conversion, with no reset and no new read of the
    // constraints. The other branch tears the timing structures down, converts, and then sets up
    // and updates timing in full.
    if (m_flow_state->m_inc_mode_object) {
        RTM_CHECK_TEXT(RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB, "RTM_CFG::RTM_USE_SX2_INCREMENTAL_TDB");
        rtm_dbg_print("Doing incremental RTM_TDB_HIPI_CONVERTER tdb update for HIPI");
        convert();
    } else {
        rtm_dbg_print("Doing old-style incremental tdb update for HIPI");
        if (observer)
            observer->attach_or_detach(true);
        sta_reset_timing_structures(false);
        if (observer)
            observer->attach_or_detach(false);
        // The observer is off during the conversion, because the engine netlist gets these changes
        // from its own converter; following the host's edits as well would bring them in twice. It
        // is attached around the reset and the timing update, whose edits have no such second
        // path.
        convert();
        if (observer)
            observer->attach_or_detach(true);
        sta_initialize_after_tdb_build(m_facade, m_atom_netlist);
        read_sdc();
        if (!sta_update_tdb_netlist_after_read_sdc(true, 0, false))
            rtm_dbg_print("sta_update_tdb_netlist_after_read_sdc: %s", sta_get_last_error().c_str());
        if (observer) {
            observer->attach_or_detach(false);
            m_rtm_netlist->handle_added_edges();
            if (RTM_CFG::RTM_NETLIST_TEST_COMPARE)
                compare_to_tdb(*m_rtm_netlist);
        }
    }
    post_hipi_conversion_work();
    counts("Post-hipi convert");
}

void RTM_TDB_NETLIST_MGR::post_hipi_conversion_work()
{
    GEN_PROFILER profile("RTM", "post_hipi_conversion_work");
    // This must come before the loop below, which looks up the engine node belonging to each new
    // host node.
    if (m_rtm_netlist && RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES)
        m_rtm_hipi_converter->hipi_convert(m_convert_info);
    RTM_HIPI_SLOT_MGR *mgr = slot_mgr();
    const RTM_RNL_NETLIST &view = *m_rnl_netlist;
    // A converter that had to skip an entry (a flip-flop without clock or output cannot be
    // bypassed) leaves it without a new node: that slot keeps its keeper and its delays.
    auto converted = [](const HIPI_CONVERT_ENTRY &e) { return e.get_new_tdb_node() || e.get_new_rtm_node(); };
    // Forget the old keepers of changed slots first, so that a node handed from one slot to
    // another in the same list is not cleared after its new mapping.
    for (const HIPI_CONVERT_ENTRY &e : m_convert_info)
        if (e.get_was_reg() != e.get_is_reg() && converted(e))
            mgr->forget_keeper_of_anchor(e.get_slot_id());
    for (size_t i = 0; i < m_convert_info.size(); ++i) {
        const HIPI_CONVERT_ENTRY &e = m_convert_info[i];
        // An entry whose register state did not change must be a register that stays one; it needs
        // only its clock delays applied again. An entry that is a non-register before and after
        // fails the check.
        if (e.get_was_reg() == e.get_is_reg()) {
            RTM_CHECK_TEXT(e.get_is_reg(), "convert_info.get_is_reg()");
            apply_slot_clock_delays(e);
            continue;
        }
        if (!converted(e)) {
            RTM_INTERNAL_WARNING("Slot %s was not converted; it keeps its keeper",
                                 mgr->get_slot_from_slot_id(e.get_slot_id()).get_string(*mgr).c_str());
            continue;
        }
        RNL_NODE node;
        // The new keeper is taken in the form the netlist view uses: the engine node if the entry
        // has one, else the engine node matching the host node, else the host node itself. A node
        // of the wrong kind for the view raises an error.
        if (e.get_new_rtm_node()) {
            node = RNL_NODE::of(e.get_new_rtm_node());
            if (!view.is_rtm_based())
                RTM_INTERNAL_ERROR("RTM node %s for TDB-based RNL netlist",
                                   m_rtm_netlist ? m_rtm_netlist->get_node_name(e.get_new_rtm_node()).c_str() : "");
        } else if (m_rtm_netlist) {
            RTM_CHECK_TEXT(RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES, "RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES");
            node = RNL_NODE::of(m_rtm_netlist->rtm_node_from_tdb_node(e.get_new_tdb_node()));
        } else {
            if (view.is_rtm_based())
                RTM_INTERNAL_ERROR("TDB node %s for RTM-based RNL netlist",
                                   rtm_tdb_node_name(m_tdb_netlist, e.get_new_tdb_node()).c_str());
            node = RNL_NODE::of(e.get_new_tdb_node());
        }
        RTM_CHECK_TEXT(!node.is_null(), "rnl_node != nullptr");
        mgr->set_keeper_node_type(node, static_cast<RTM_NODE_TYPE>(e.get_slot_node_type()));
        // In an engine-based view the slot id serves as the engine node id, so it is range-checked
        // before get_node looks the anchor up with it.
        if (view.is_rtm_based())
            RTM_CHECK_TEXT(e.get_slot_id() >= 0 && e.get_slot_id() < m_rtm_netlist->get_node_count(),
                           "rtm_node_id >= 0 && rtm_node_id < m_rtm_nodes.size()");
        RNL_NODE anchor = view.get_node(e.get_slot_id());
        mgr->link_anchor_and_keeper_site(anchor, node);
        // Delays follow the new state: a flip-flop slot gets restored delays when it is a register
        // again and bypassed delays when it stops being one. Other slot types need an update only
        // when their register is turned on.
        if (e.get_slot_node_type() == RTM_NODE_TYPE_FF) {
            if (e.get_is_reg())
                update_restored_ff_delays(e);
            else
                update_bypassed_ff_delays(e);
        } else if (e.get_is_reg()) {
            update_enabled_re_delays(e);
        }
    }
    // Emptied only after each entry has been applied; a rebuild refuses to start while entries
    // remain.
    m_convert_info.clear();
    netlist_updated();
}
