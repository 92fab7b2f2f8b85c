// RTM_FLOW_STATE: the holder of every per-run object of the retimer. The engine object creates
// one on its first retime call, initializes it once and keeps it until the engine object itself
// is destroyed; every phase of the retimer reaches its collaborators through it: settings, device
// access, the netlists and their view, the graphs, the managers and analyses, the report, the
// retiming solutions and the solver that later iterations continue from.
//
// The phases read and update its members directly (the retime loops update the per-transfer
// vectors, the hardest transfer, the solver kept between iterations and the cumulative solution
// between iterations). Members that may be absent have checked accessors: asking for an absent
// one is an internal error. Owned objects are released by the destructor, the constraint graph
// first (it refers to the dual graph, the don't-touch manager, the synchronizer, the slot manager
// and the engine netlist), then the atom-modification utility when the flow state created it, then
// everything else in reverse order of declaration. Host objects are never released here.
//
// The flow state also fixes two run-wide invariants: exactly one of the FM and ND device families
// (checked at construction) and exactly one of early retimer and retime-stage retimer (set by the
// initialization).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "core/rtm_instruction_counter.h"
#include "solver/rtm_retiming_solution.h"
#include "core/rtm_slack.h"

struct Tcl_Interp;
class AMM_ATOM_MOD_MANAGER;
class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CMP_FACADE;
class DYGR_DIE_INFO;
class RBF_EDGE_INFO_MAP;
class RBF_EDGE;
class RTM_ATOM_MGR;
class RTM_CLOCK_LEGALITY_CHECK;
class RTM_CLOCK_MAP;
class RTM_CONSTRAINT_GRAPH;
class RTM_CORNER_MGR;
class RTM_DELAY_MODEL;
class RTM_DONT_TOUCH_MGR;
class RTM_DUAL_GRAPH;
class RTM_DYGR;
class RTM_DYNAMIC_HOLD;
class RTM_ENV;
class RTM_FREE_FF_MAP;
class RTM_HIPI_SLOT_MGR;
class RTM_HOLD;
class RTM_HOLD_FIX_COST_EST;
class RTM_LUT_DEPTH_CONSTRAINTS;
class RTM_NC_ANALYZER;
class RTM_NETLIST;
class RTM_NODE_CAPACITY;
class RTM_PARTITION_CROSSING_REGISTERS;
class RTM_RAM_RW_LATENCY_INFO;
class RTM_REPORT;
class RTM_RESOLUTION;
class RTM_RETIMING_REGIONS;
class RTM_RNL_NETLIST;
class RTM_SCC;
class RTM_SKIP;
class RTM_SYNCHRONIZER;
class RTM_TDB_NETLIST_MGR;
class RTM_TIMING_ANALYSIS;
class RTM_UNLOAD_MGR;
class RTM_VARIABLE_LATENCY;
class RTM_VLAT_INFO;
class RTM_ZSF;
class RBF_EDGE;
class STA_TIMER_ENGINE_INCREMENTAL_MODE;
class TDB_NETLIST;
struct RTM_FMAX_ROW;
namespace rtm_lemon {
class INCREMENTAL_NETWORK_SIMPLEX;
}

// Register atoms ordered by their atom id.
struct RTM_ATOM_ID_LESS {
    bool operator()(const CDB_ATOM_NODE *a, const CDB_ATOM_NODE *b) const;
};

// An add_pipelining group: the number of stages to add for the whole group, and its registers,
// each with the number of pipeline stages the atom write-back added at it (0 on entry).
struct RTM_ADD_PIPELINING_GROUP {
    int32_t m_value = 0;
    std::map<CDB_ATOM_NODE *, int32_t, RTM_ATOM_ID_LESS> m_registers;
};

// Group name -> add_pipelining group.
class RTM_ADD_PIPELINING_GROUP_MAP : public ZTL_HASH_LITE<std::string, RTM_ADD_PIPELINING_GROUP>
{
};

// Power-up record of the flip-flop in a slot.
struct RTM_POWER_UP_VALUE {
    bool m_dont_care = false;
    bool m_powers_up_high = false;
};

// Slot id -> power-up record.
class RTM_POWER_UP_MAP : public ZTL_HASH_LITE<uint32_t, RTM_POWER_UP_VALUE>
{
};

// Per routing-register slot: the retiming values at both ends of its dual-graph edge and the atom
// output that drives the slot, for the atom-netlist write-back.
struct RTM_OFFSET_ENTRY {
    int32_t m_src_r = 0;
    int32_t m_dst_r = 0;
    CDB_ATOM_OTERM *m_driver = nullptr;
};

// Slot id -> offset entry.
class RTM_OFFSET_MAP : public ZTL_HASH_LITE<uint32_t, RTM_OFFSET_ENTRY>
{
};

class RTM_FLOW_STATE
{
public:
    // Arguments in the order the engine object passes them. Stores the host objects and the
    // instruction counter; every owned member starts empty. The current device's family must be
    // exactly one of FM and ND (internal error "m_is_fm != m_is_nd"; no current device counts as
    // neither).
    RTM_FLOW_STATE(CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *facade, Tcl_Interp *interp,
                   const RTM_INSTRUCTION_COUNTER &instruction_counter);
    ~RTM_FLOW_STATE();
    RTM_FLOW_STATE(const RTM_FLOW_STATE &) = delete;

    // Builds every run object in the engine's fixed order (rtm_flow_state_init.cpp); once per flow
    // state. env is the host environment; is_early_rtm selects the early retimer.
    void initialize(RTM_ENV *env, bool is_early_rtm);

    // ---- passes of the initialisation (rtm_flow_state_passes.cpp)
    // Clears the routing-element flag of dual-graph nodes at registers and blocks.
    void mark_re_nodes(const std::vector<int32_t> *node_to_rdg_node_id);
    // Ties the LAB clock-enable slots of one place location together (FM only).
    void tie_lab_clock_enable_slots();
    // Forbids registers in the clock-enable and synchronous-clear LEIM slots (FM only).
    void disable_ce_sclr_leims();
    // The atom-modification utility when the host supplies none.
    void setup_amm_atom_mod_manager();
    // Fmax rows of every clock before the slot form of the host netlist, and the check after it.
    void pre_slot_fmax_report(std::vector<RTM_FMAX_ROW> &rows);
    void post_slot_fmax_report(const std::vector<RTM_FMAX_ROW> &rows);
    // The initial upper slack bound of every super clock transfer (fmax cap applied).
    RTM_SLACK_VEC get_initial_sct_high_slacks(const RTM_SLACK_VEC &wc) const;
    void dump_dont_touch_and_amm(const char *file_name, const TDB_NETLIST *tdb, AMM_ATOM_MOD_MANAGER *amm);
    // The cost of fixing a hold constraint at its destination (1.0).
    float get_hold_fix_cost(const RBF_EDGE &constraint) const;
    RTM_FLOW_STATE &operator=(const RTM_FLOW_STATE &) = delete;

    // Checked accessors: the member, or an internal error when it is absent.
    RTM_RETIMING_SOLUTION *debug_cumulative_solution() const;
    AMM_ATOM_MOD_UTILITY *amu() const;
    RTM_DYNAMIC_HOLD *dynamic_hold() const;
    RTM_NODE_CAPACITY *node_capacity() const;
    RTM_RESOLUTION *resolution() const;
    RTM_HOLD *static_hold() const;
    RTM_VLAT_INFO *vlat_info() const;
    // The offset record of a slot (internal errors "m_offset_map" without the map,
    // "m_offset_map->exists(slot_id)" for a slot without record); whether the map holds the slot.
    RTM_OFFSET_ENTRY &get_offset_info(int32_t slot_id) const;
    bool offset_map_exists(int32_t slot_id) const;

    // Plain accessors (null when absent).
    RTM_DUAL_GRAPH *dual_graph() const { return m_dual_graph.get(); }
    RTM_CONSTRAINT_GRAPH *constraint_graph() const { return m_constraint_graph; }
    RTM_TIMING_ANALYSIS *timing_analysis() const { return m_timing_analysis.get(); }
    RTM_SCC *scc() const { return m_scc.get(); }
    RTM_RETIMING_SOLUTION *cumulative_solution() const { return m_cumulative_solution.get(); }
    RTM_OFFSET_MAP *offset_map() const { return m_offset_map.get(); }
    RTM_POWER_UP_MAP *power_up_map() const { return m_power_up_map.get(); }
    RTM_HIPI_SLOT_MGR *hipi_slot_mgr() const { return m_hipi_slot_mgr.get(); }
    RTM_TDB_NETLIST_MGR *tdb_netlist_mgr() const { return m_tdb_netlist_mgr.get(); }
    RTM_RNL_NETLIST *rnl_netlist() const { return m_rnl_netlist.get(); }
    RTM_NETLIST *rtm_netlist() const { return m_rtm_netlist.get(); }
    bool is_in_early_rtm() const { return m_is_in_early_rtm; }
    // Nodes whose all-low old registers once gave all-low new registers; never shrinks.
    void add_trivial_power_up_node(uint32_t node_id) { m_trivial_power_up_nodes.insert(node_id); }
    ZTL_HASH_SET_LITE<uint32_t> m_trivial_power_up_nodes;
    bool is_fm() const { return m_is_fm; }
    bool is_flow_retimer_enabled() const { return m_is_flow_retimer_enabled; }
    bool flow_retiming_completed_once() const { return m_flow_retiming_completed_once; }

    // Presence queries.
    bool cumulative_solution_available() const { return m_cumulative_solution != nullptr; }
    bool node_to_rdg_node_id_available() const { return m_node_to_rdg_node_id != nullptr; }
    bool dont_touch_mgr_available() const { return m_dont_touch_mgr != nullptr; }
    bool resolution_available() const { return m_resolution != nullptr; }
    bool vlat_info_available() const { return m_vlat_info != nullptr; }
    bool node_capacity_available() const { return m_node_capacity != nullptr; }
    bool static_hold_available() const { return m_static_hold != nullptr; }
    bool dynamic_hold_available() const { return m_dynamic_hold != nullptr; }

    // The cumulative solution the run works on: the debug checkpoint copy (checked) when
    // RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS is on, else the cumulative solution.
    RTM_RETIMING_SOLUTION *active_cumulative_solution() const;
    // An early run before placement (not RTM_EARLY_RETIMING_POST_PLACEMENT).
    bool is_early_rtm_pre_placement() const;
    // Selects the flow-retimer and register-area switches for the kind of run.
    void refresh_flow_retimer_flags();
    // Creates (on) or destroys (off) the host timer's incremental mode. Switching on while it is on
    // and off while it is off are internal errors ("!m_inc_mode_object", "m_inc_mode_object").
    void set_inc_mode(bool on);
    // Makes the run's timing-netlist manager over the run objects made before it (corner manager,
    // delay model, engine netlist when enabled, netlist view, slot manager, clock map) and keeps
    // it; a second call is an internal error ("!m_tdb_netlist_mgr").
    RTM_TDB_NETLIST_MGR *create_tdb_netlist_mgr();
    // Takes over a solver for the next iteration, destroying the one held before.
    void keep_incremental_solver(std::unique_ptr<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX> solver);
    // The kept solver; asking while there is none is an internal error ("m_solver").
    rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &get_incremental_solver() const;
    // Which constraint edges have an arc in the kept solver (m_early_saved_solver, one entry per
    // constraint-edge id, grown with zeros on demand), and that arc (m_constraint_to_solver_arc,
    // grown with -1). Clearing forgets both.
    void track_constraint(uint32_t edge_id);
    void untrack_constraint(uint32_t edge_id);
    bool is_tracked_constraint(uint32_t edge_id) const
    {
        return edge_id < m_early_saved_solver.size() && m_early_saved_solver[edge_id] != 0;
    }
    void clear_tracked_constraints();
    // Whether some constraint edge is marked (the kept solver was built with its arcs recorded).
    bool has_tracked_constraints() const;
    void set_solver_arc(uint32_t edge_id, int32_t arc);
    // The kept solver dropped arcs and renumbered the others (old arc -> new arc, -1 dropped).
    void remap_solver_arcs(const std::vector<int> &remap);
    int32_t get_solver_arc(uint32_t edge_id) const
    {
        return edge_id < m_constraint_to_solver_arc.size() ? m_constraint_to_solver_arc[edge_id] : -1;
    }
    // Weight of a hold constraint's violation cost (no placement hints are kept: 1.0).
    float get_hold_constraint_weight(const RBF_EDGE &) const { return 1.0f; }
    // True: cost scaling; false: network simplex. RTM_FLOW_RETIMER_SOLVER of 2 or more is an
    // internal error.
    bool use_cost_scaling_solver() const;

    // Process-wide: set by the calling thread right before a parallel loop whose tasks insert
    // constraints (after switching the constraint graph to queued insertion), cleared right after
    // it (before the queue is inserted). The constraint graph locks only while it is set.
    static bool is_multi_threaded() { return s_is_multi_threaded; }
    static void set_multi_threaded(bool on) { s_is_multi_threaded = on; }
    // Registers moved by the run (the sum of |r| of the cumulative solution), written by the retime
    // modes after their outer loop; the atom write-back hands it to the early-retime stage.
    static int64_t s_num_cumulative_regs_moved;

    // Members, in declaration order (destroyed in reverse, after the constraint graph and the
    // owned atom-modification utility).
    std::unique_ptr<RTM_CLOCK_MAP> m_clock_map;                       // null in early runs
    std::unique_ptr<RTM_CLOCK_LEGALITY_CHECK> m_clock_legality_check; // null in early runs
    std::unique_ptr<RTM_DUAL_GRAPH> m_dual_graph;
    std::unique_ptr<RTM_SCC> m_scc;
    RTM_CONSTRAINT_GRAPH *m_constraint_graph = nullptr; // owned; deleted first by the destructor
    std::unique_ptr<RTM_TIMING_ANALYSIS> m_timing_analysis;
    std::unique_ptr<RTM_RESOLUTION> m_resolution;
    std::unique_ptr<RTM_RETIMING_SOLUTION> m_cumulative_solution;       // sum of all applied solutions
    std::unique_ptr<RTM_RETIMING_SOLUTION> m_debug_cumulative_solution; // checkpoint copy
    std::unique_ptr<RTM_VLAT_INFO> m_vlat_info;
    std::unique_ptr<RTM_RAM_RW_LATENCY_INFO> m_ram_latency_pairs; // RAM read/write slot pairs
    std::unique_ptr<RBF_EDGE_INFO_MAP> m_rdg_edge_constraints;    // handed to the constraint graph
    std::unique_ptr<RTM_NC_ANALYZER> m_nc_analyzer;
    std::unique_ptr<RTM_ZSF> m_zsf;
    std::unique_ptr<RTM_REPORT> m_report;
    std::unique_ptr<RTM_SKIP> m_skip;
    std::unique_ptr<RTM_DONT_TOUCH_MGR> m_dont_touch_mgr;
    std::unique_ptr<RTM_ATOM_MGR> m_atom_mgr;
    std::unique_ptr<RTM_NODE_CAPACITY> m_node_capacity;
    std::unique_ptr<RTM_HOLD> m_static_hold;
    std::unique_ptr<RTM_DYNAMIC_HOLD> m_dynamic_hold; // null in early runs
    std::unique_ptr<RTM_TDB_NETLIST_MGR> m_tdb_netlist_mgr;
    std::unique_ptr<RTM_NETLIST> m_rtm_netlist; // null without RTM_NETLIST_ENABLE
    std::unique_ptr<RTM_RNL_NETLIST> m_rnl_netlist;
    std::unique_ptr<RTM_CORNER_MGR> m_corner_mgr;
    std::unique_ptr<RTM_SYNCHRONIZER> m_synchronizer;
    std::unique_ptr<RTM_DELAY_MODEL> m_delay_model;
    std::unique_ptr<RTM_HOLD_FIX_COST_EST> m_hold_fix_cost_est; // retime stage only
    std::unique_ptr<RTM_HIPI_SLOT_MGR> m_hipi_slot_mgr;
    std::unique_ptr<RTM_ADD_PIPELINING_GROUP_MAP> m_add_pipelining_groups;
    RTM_ENV *m_env = nullptr;                    // host
    Tcl_Interp *m_interp = nullptr;              // host
    CMP_FACADE *m_facade = nullptr;              // host
    CDB_ATOM_NETLIST *m_atom_netlist = nullptr;  // host
    RTM_INSTRUCTION_COUNTER m_instruction_counter; // copy of the engine object's counter
    std::unique_ptr<RTM_POWER_UP_MAP> m_power_up_map;
    std::unique_ptr<RTM_OFFSET_MAP> m_offset_map;
    // Netlist-view node id -> dual-graph node id (-1 for none); kept only when a later phase needs it.
    std::unique_ptr<std::vector<int32_t>> m_node_to_rdg_node_id;
    std::unique_ptr<ZTL_HASH_LITE<uint32_t, int32_t>> m_aux_map;
    std::unique_ptr<RTM_UNLOAD_MGR> m_unload_mgr;
    std::unique_ptr<RTM_DYGR> m_dygr;
    std::unique_ptr<RTM_PARTITION_CROSSING_REGISTERS> m_partition_crossing_registers;
    std::unique_ptr<RTM_FREE_FF_MAP> m_free_ff_map; // null unless enabled and not early
    DYGR_DIE_INFO *m_die_info = nullptr;            // host
    bool m_is_in_early_rtm = false;
    bool m_is_in_vexel_retimer = false; // design snapshot "retimed", "fastforward" or "final"
    bool m_is_ffc_flow = false;
    bool m_ffc_force_ea_flow = false;
    bool m_need_full_timing_analysis = true; // the next host timing analysis must be a full one
    std::unique_ptr<STA_TIMER_ENGINE_INCREMENTAL_MODE> m_inc_mode_object;
    CDB_CHIP_DB_ENTRY *m_chip_db = nullptr; // host
    AMM_ATOM_MOD_UTILITY *m_amu = nullptr;  // owned only when m_owns_amu
    int32_t m_abs_slack_target = 2147483647;
    bool m_owns_amu = false;
    bool m_is_flow_retimer_enabled = false;
    bool m_minimize_register_area = false;
    bool m_use_abs_slack_target = false;
    bool m_is_fm = false;
    bool m_is_nd = false;
    std::vector<int32_t> m_sct_states;
    std::atomic<bool> m_cost_scaling_fallback{false}; // set by flow-retimer workers in parallel
    RTM_SLACK_VEC m_sct_high_slacks;
    // One list per dual-graph node, for the min-cost-flow retimer.
    std::vector<RTM_LUT_DEPTH_CONSTRAINTS> m_rdg_node_lists;
    std::vector<int32_t> m_sct_hold_violation_totals;
    int32_t m_hardest_sct = -1;
    std::unique_ptr<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX> m_incremental_solver;
    std::vector<int32_t> m_early_saved_solver;
    bool m_flow_retiming_completed_once = false;
    RTM_RETIMING_SOLUTION m_incremental_solution;
    bool m_incremental_cumulative_moves = false; // the kept solver prices cumulative register moves
    // The fresh solve that built the kept solver: its pivots and arcs (a continued solve's budget).
    int64_t m_incremental_fresh_pivots = 0;
    int64_t m_incremental_fresh_arcs = 0;
    // Updates in a row whose drains ran out of work (after two the next ones may walk less).
    int32_t m_incremental_drains_ran_out = 0;
    std::vector<int32_t> m_constraint_to_solver_arc; // solver arc of a constraint, -1 for none
    // The disjoint retiming regions of the constraint graph (flow retimers, outer loop); made with
    // the constraint graph, destroyed before it.
    std::unique_ptr<RTM_RETIMING_REGIONS> m_retiming_regions;

private:
    static bool s_is_multi_threaded;
};
