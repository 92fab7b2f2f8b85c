// RTM_FLOW_STATE: construction, checked accessors, run switches and destruction order.
#include "flow/rtm_flow_state.h"

#include <algorithm>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "rtm/lemon/network_simplex.h"
#include "core/rtm_assert.h"
#include "resolution/rtm_atom_mgr.h"
#include "config/rtm_cfg.h"
#include "restrictions/rtm_clock_legality_check.h"
#include "device/rtm_clock_map.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_constraint_graph_regions.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_delay_model.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_dygr.h"
#include "device/rtm_free_ff_map.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_hold_fix_cost_est.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "solver/rtm_nc_analyzer.h"
#include "netlist/rtm_netlist.h"
#include "device/rtm_node_capacity.h"
#include "restrictions/rtm_partition_crossing.h"
#include "graphs/rtm_rbf_edge.h"
#include "reports/rtm_report.h"
#include "resolution/rtm_resolution.h"
#include "netlist/rtm_rnl_netlist.h"
#include "solver/rtm_scc.h"
#include "restrictions/rtm_skip.h"
#include "restrictions/rtm_synchronizer.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "timing/rtm_timing_analysis.h"
#include "flow/rtm_unload_mgr.h"
#include "device/rtm_vlat_info.h"
#include "config/rtm_zsf.h"

// Both statics are shared by every flow state in the process. The constructor and the destructor
// leave them as they are, so a value written during one flow state's life is still there for the
// next.
bool RTM_FLOW_STATE::s_is_multi_threaded = false;
int64_t RTM_FLOW_STATE::s_num_cumulative_regs_moved = 0;

// Ordering by id instead of by pointer makes a walk over a map keyed this way independent of where
// the atoms lie in memory. Two atoms with equal ids count as one key, and neither pointer may be
// null.
bool RTM_ATOM_ID_LESS::operator()(const CDB_ATOM_NODE *a, const CDB_ATOM_NODE *b) const
{
    return a->get_id() < b->get_id();
}

RTM_FLOW_STATE::RTM_FLOW_STATE(CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *facade, Tcl_Interp *interp,
                               const RTM_INSTRUCTION_COUNTER &instruction_counter)
    : m_interp(interp), m_facade(facade), m_atom_netlist(atom_netlist), m_instruction_counter(instruction_counter),
      m_incremental_solution(RDG_INVALID_NODE_ID, 0)
{
    // Without a current device the family is neither of the two, which the check below reports.
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const int family = device != nullptr ? device->get_basic_info().get_family_enum() : -1;
    m_is_fm = family == DEV_FAMILY_FM;
    m_is_nd = family == DEV_FAMILY_ND;
    // On two flags the inequality is an exclusive or: a family of -1 or of a third device leaves
    // both false and fails here.
    RTM_ASSERT(m_is_fm != m_is_nd);
}

RTM_FLOW_STATE::~RTM_FLOW_STATE()
{
    // The constraint graph refers to the dual graph, the don't-touch manager, the synchronizer, the
    // slot manager and the engine netlist: it goes before any of them (its region tables before
    // it).
    m_retiming_regions.reset();
    // The graph is held by a raw pointer, so no member destructor would release it. Deleting it in
    // the body puts it ahead of all the smart-pointer members, which are destroyed only after the
    // body ends.
    delete m_constraint_graph;
    m_constraint_graph = nullptr;
    // A utility supplied by the host is left alone; only one created for this flow state is
    // deleted.
    if (m_owns_amu) {
        delete m_amu;
        m_amu = nullptr;
    }
    // The host pointers are cleared, not deleted, and only after the two deletes above, so the
    // destructors run there can still reach the host objects through the flow state.
    m_facade = nullptr;
    m_atom_netlist = nullptr;
    m_interp = nullptr;
    // The remaining members go in reverse order of declaration.
}

RTM_RETIMING_SOLUTION *RTM_FLOW_STATE::debug_cumulative_solution() const
{
    RTM_ASSERT(m_debug_cumulative_solution);
    return m_debug_cumulative_solution.get();
}

AMM_ATOM_MOD_UTILITY *RTM_FLOW_STATE::amu() const
{
    RTM_ASSERT(m_amu);
    return m_amu;
}

RTM_DYNAMIC_HOLD *RTM_FLOW_STATE::dynamic_hold() const
{
    RTM_ASSERT(dynamic_hold_available());
    return m_dynamic_hold.get();
}

RTM_NODE_CAPACITY *RTM_FLOW_STATE::node_capacity() const
{
    RTM_ASSERT(node_capacity_available());
    return m_node_capacity.get();
}

RTM_RESOLUTION *RTM_FLOW_STATE::resolution() const
{
    RTM_ASSERT(resolution_available());
    return m_resolution.get();
}

RTM_HOLD *RTM_FLOW_STATE::static_hold() const
{
    RTM_ASSERT(static_hold_available());
    return m_static_hold.get();
}

RTM_VLAT_INFO *RTM_FLOW_STATE::vlat_info() const
{
    RTM_ASSERT(vlat_info_available());
    return m_vlat_info.get();
}

// The manager's constructor receives this flow state before the member is assigned, so
// tdb_netlist_mgr() still returns null while that constructor runs.
RTM_TDB_NETLIST_MGR *RTM_FLOW_STATE::create_tdb_netlist_mgr()
{
    RTM_ASSERT(!m_tdb_netlist_mgr);
    m_tdb_netlist_mgr = std::make_unique<RTM_TDB_NETLIST_MGR>(this);
    return m_tdb_netlist_mgr.get();
}

// The method is const, yet the caller gets a writable reference to the stored record, so changes
// made through it stay in the map. A negative slot id is looked up as a large unsigned key, for
// example -1 as 4294967295.
RTM_OFFSET_ENTRY &RTM_FLOW_STATE::get_offset_info(int32_t slot_id) const
{
    RTM_ASSERT(m_offset_map);
    auto it = m_offset_map->find(static_cast<uint32_t>(slot_id));
    RTM_CHECK_TEXT(it != m_offset_map->end(), "m_offset_map->exists(slot_id)");
    return it->second;
}

// This answers for a slot only; without a map it fails the assertion instead of returning false.
bool RTM_FLOW_STATE::offset_map_exists(int32_t slot_id) const
{
    RTM_ASSERT(m_offset_map);
    return m_offset_map->find(static_cast<uint32_t>(slot_id)) != m_offset_map->end();
}

RTM_RETIMING_SOLUTION *RTM_FLOW_STATE::active_cumulative_solution() const
{
    if (RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS)
        return debug_cumulative_solution();
    // Unlike the checkpoint branch, this one is unchecked and gives null while no cumulative
    // solution exists.
    return m_cumulative_solution.get();
}

bool RTM_FLOW_STATE::is_early_rtm_pre_placement() const
{
    return m_is_in_early_rtm && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT;
}

// The switches are copies taken at the time of the call, so m_is_in_early_rtm must be set
// beforehand, and a later change to it or to the settings has no effect until the next call.
void RTM_FLOW_STATE::refresh_flow_retimer_flags()
{
    m_is_flow_retimer_enabled = false;
    m_minimize_register_area = false;
    if (m_is_in_early_rtm) {
        m_is_flow_retimer_enabled = RTM_CFG::RTM_USE_FLOW_RETIMER_IN_EARLY_RETIMER;
        m_minimize_register_area = RTM_CFG::RTM_MINIMIZE_REGISTER_AREA_IN_EARLY_RETIMER;
    } else {
        m_is_flow_retimer_enabled = RTM_CFG::RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER;
        m_minimize_register_area = RTM_CFG::RTM_MINIMIZE_REGISTER_AREA_IN_POST_FIT_RETIMER;
    }
}

void RTM_FLOW_STATE::set_inc_mode(bool on)
{
    // reset() stores the new value first and destroys the replaced object after it.
    if (on) {
        // There is no nesting count: switching on twice fails at the second call, so each on needs
        // its own off before the next.
        RTM_ASSERT(!m_inc_mode_object);
        m_inc_mode_object.reset(new STA_TIMER_ENGINE_INCREMENTAL_MODE());
    } else {
        RTM_ASSERT(m_inc_mode_object);
        m_inc_mode_object.reset();
    }
}

// Passing null just drops the held solver. The edge marks and arc numbers are not touched, so
// entries made for the former solver remain until they are cleared or rewritten.
void RTM_FLOW_STATE::keep_incremental_solver(std::unique_ptr<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX> solver)
{
    m_incremental_solver = std::move(solver);
}

rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &RTM_FLOW_STATE::get_incremental_solver() const
{
    RTM_CHECK_TEXT(m_incremental_solver != nullptr, "m_solver");
    return *m_incremental_solver;
}

void RTM_FLOW_STATE::track_constraint(uint32_t edge_id)
{
    // Marking edge 7 in a vector of 5 entries grows it to 8, with 5 and 6 left unmarked. The cast
    // comes before the addition so that the sum is not computed in 32 bits, where the largest id
    // would wrap to 0.
    if (edge_id >= m_early_saved_solver.size())
        m_early_saved_solver.resize(static_cast<size_t>(edge_id) + 1, 0);
    m_early_saved_solver[edge_id] = 1;
}

// Only the mark is removed; get_solver_arc() still returns the arc recorded for the edge.
void RTM_FLOW_STATE::untrack_constraint(uint32_t edge_id)
{
    if (edge_id >= m_early_saved_solver.size())
        m_early_saved_solver.resize(static_cast<size_t>(edge_id) + 1, 0);
    m_early_saved_solver[edge_id] = 0;
}

// The entries are overwritten and the sizes kept, which reads the same as empty vectors because
// ids past the end count as unmarked and without an arc.
void RTM_FLOW_STATE::clear_tracked_constraints()
{
    std::fill(m_early_saved_solver.begin(), m_early_saved_solver.end(), 0);
    std::fill(m_constraint_to_solver_arc.begin(), m_constraint_to_solver_arc.end(), -1);
}

bool RTM_FLOW_STATE::has_tracked_constraints() const
{
    return std::any_of(m_early_saved_solver.begin(), m_early_saved_solver.end(), [](int32_t v) { return v != 0; });
}

void RTM_FLOW_STATE::set_solver_arc(uint32_t edge_id, int32_t arc)
{
    // New entries are filled with -1 because 0 is a valid arc number. Recording an arc does not
    // mark the edge; track_constraint() does that separately.
    if (edge_id >= m_constraint_to_solver_arc.size())
        m_constraint_to_solver_arc.resize(static_cast<size_t>(edge_id) + 1, -1);
    m_constraint_to_solver_arc[edge_id] = arc;
}

// With remap {0, -1, 1}, arc 2 becomes 1, arc 1 becomes -1, and arc 5, beyond the table, also
// becomes -1. Apply each table once, since a second pass would treat new numbers as old ones.
// Marks are unchanged, so an edge whose arc was dropped still counts as tracked.
void RTM_FLOW_STATE::remap_solver_arcs(const std::vector<int> &remap)
{
    for (int32_t &arc : m_constraint_to_solver_arc)
        if (arc >= 0)
            arc = static_cast<size_t>(arc) < remap.size() ? remap[static_cast<size_t>(arc)] : -1;
}

bool RTM_FLOW_STATE::use_cost_scaling_solver() const
{
    RTM_ASSERT(RTM_CFG::RTM_FLOW_RETIMER_SOLVER >= 0);
    RTM_ASSERT(RTM_CFG::RTM_FLOW_RETIMER_SOLVER < static_cast<int>(MCF_SOLVER::NUM_SOLVERS));
    // The fallback flag wins over the configured solver, but the range checks above run first, so
    // an invalid setting fails even when the fallback is set.
    if (m_cost_scaling_fallback)
        return true;
    if (RTM_CFG::RTM_FLOW_RETIMER_SOLVER == static_cast<int>(MCF_SOLVER::COST_SCALING))
        return true;
    // An early run that uses neither timing analysis nor the early network simplex switch gets
    // cost scaling even though the solver setting names another solver. Outside early runs this is
    // false and the setting stands.
    return m_is_in_early_rtm && !RTM_CFG::RTM_EARLY_RETIMER_USE_TIMING_ANALYSIS &&
           !RTM_CFG::RTM_EARLY_RETIMER_NETWORK_SIMPLEX;
}
