// Resolution: turns a retiming solution into concrete register moves.
//
// A solution only says how many registers cross each dual-graph node. Resolution gives every
// dual-graph edge a queue of register records (built from the cumulative solution already in the
// netlist), then moves registers one at a time across nodes and across whole strongly connected
// groups until every node's value is used up. On the way it checks that registers merged into one
// slot are clocked alike (clock source and clock polarity) and that their power-up values can be
// kept; where they cannot, it adds a constraint to the constraint graph and answers RETRY (or
// RETRY_FROM_SCRATCH), and the caller solves again. After a successful first phase the second
// phase turns every touched slot into a conversion entry: for the timing-netlist manager's
// HIPI_CONVERT_INFO every iteration, and for the atom manager's conversion store at the end of the
// run.
//
// One object per run, owned by the flow state and created right after the atom manager. Every use
// follows one order:
//
//   resolution->initialize(&solution, cumulative_solution, compute_power_up, checkpoint_mode);
//   RTM_RESOLUTION_RESULT result = resolution->apply_resolution();        // first phase
//   if (result.status == RTM_RESOLUTION_SUCCESS) {
//       ok = resolution->fill_in_a2t_convert_info();                      // second phase
//       if (atom_write_back) resolution->fill_in_atom_reg_convert_info();
//   }
//   resolution->clear();                                                  // always
//
// The base part (RTM_RETIMING_SOLUTION) holds the remaining value of every node while registers
// move.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "device/rtm_hipi_slot.h"
#include "resolution/rtm_resolution_records.h"
#include "solver/rtm_retiming_solution.h"

class CDB_ATOM_OTERM;
class RTM_FLOW_STATE;
class RTM_INITIAL_CONDITION;
class TDB_NODE;
struct HIPI_CONVERT_ENTRY;
struct RTM_OTERM_LESS;

// What the second phase needs of the atom manager's per-slot conversion store: the store's vector
// of a slot, and its four update operations (append, mark the single entry non-register, replace
// the single entry, replace the single register entry) plus erasing a slot's vector.
class RTM_ATOM_CONVERT_STORE
{
public:
    virtual ~RTM_ATOM_CONVERT_STORE() = default;
    // The slot's entries, null when the store has none for it.
    virtual const std::vector<HIPI_CONVERT_ENTRY> *find_convert_info(int32_t slot_id) const = 0;
    virtual void add_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry) = 0;
    virtual void set_slot_non_reg(const RTM_HIPI_SLOT &slot) = 0;
    virtual void replace_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry) = 0;
    virtual void replace_reg_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry) = 0;
    virtual void erase_convert_info(int32_t slot_id) = 0;
};

// What one slot becomes after a resolution (derive_reg_info).
enum RTM_REG_INFO_INSTRUCTION : int {
    ADD_INFO_AS_NON_REG = 0,
    ADD_INFO_AS_REG = 1,
    BYPASS_FF_AS_NON_REG = 2,
    RESTORE_RE_AS_NON_REG = 3,
    RESTORE_FF_AS_REG = 4,
    ENABLE_RE_AS_REG = 5,
    RESOLUTION_FAILED = 6,
    NOOP = 7,
};
const char *rtm_reg_info_instruction_name(int instruction);

// Clock unateness texts: "POS", "NEG", "NON", else "INVALID".
const char *rtm_unateness_name(int unateness);

class RTM_RESOLUTION : public RTM_RETIMING_SOLUTION
{
public:
    // Over the flow state's dual graph (which must exist); every node starts unchecked.
    RTM_RESOLUTION(RTM_FLOW_STATE *flow_state, int32_t checkpoint_stop_count);
    ~RTM_RESOLUTION();
    RTM_RESOLUTION(const RTM_RESOLUTION &) = delete;
    RTM_RESOLUTION &operator=(const RTM_RESOLUTION &) = delete;

    // Loads the solution to apply over the register queues of the cumulative solution.
    void initialize(const RTM_RETIMING_SOLUTION *solution, const RTM_RETIMING_SOLUTION *cumulative_solution,
                    bool compute_power_up, bool checkpoint_mode);
    // First phase: every node's value moved register by register; the status is the largest of
    // the moves'.
    RTM_RESOLUTION_RESULT apply_resolution();
    // Second phase for the timing-netlist manager's HIPI_CONVERT_INFO; false (list emptied, slots
    // without a usable clock or combinations the write-back cannot build marked unusable) asks the
    // caller to solve again.
    bool fill_in_a2t_convert_info();
    // Second phase for the atom manager's conversion store (final resolution only).
    void fill_in_atom_reg_convert_info();
    void fill_in_atom_reg_convert_info(RTM_ATOM_CONVERT_STORE &store);
    // Releases all per-use state (the moves' counter stays).
    void clear();
    bool debug_checkpoint_limit_reached() const
    {
        return m_checkpoint_mode && m_resolution_counter >= m_checkpoint_stop_count;
    }
    // Fast Forward: one register (clocked like the register of template_edge) on an empty slot,
    // straight into HIPI_CONVERT_INFO.
    void add_register_to_empty_slot(const RTM_HIPI_SLOT &slot, RDG_EDGE_ID template_edge);
    // The store fill_in_atom_reg_convert_info() writes; null: the flow state's atom manager.
    void set_atom_convert_store(RTM_ATOM_CONVERT_STORE *store) { m_atom_convert_store = store; }

    // ---- queries
    // The member list of the node's strongly connected group, or the node alone.
    std::vector<uint32_t> get_group_nodes(RDG_NODE_ID node) const;
    // The source node of the edge when direction <= 0, else its destination.
    RDG_NODE_ID get_edge_end_node(RDG_EDGE_ID edge, int32_t direction) const;
    // Every node of the node's unit carries the routing-element flag.
    bool all_nodes_are_re_nodes(RDG_NODE_ID node) const;
    bool all_involved_regs_dont_care(RDG_NODE_ID node) const;
    int get_register_clock_unateness(RDG_EDGE_ID edge);
    const CDB_ATOM_OTERM *get_clock_oterm(const TDB_NODE *keeper);
    RNL_NODE get_keeper_node(RDG_EDGE_ID edge);
    const RESOLUTION_EDGE_STATE &edge_state(RDG_EDGE_ID edge) const;
    const std::vector<RESOLUTION_EDGE_STATE> &edge_states() const { return m_edge_state; }
    bool is_initialized() const { return m_initialized; }
    // Whether the next move across the node in that direction checks the registers it merges.
    bool is_node_unchecked(RDG_NODE_ID node, bool forward) const
    {
        return (forward ? m_unchecked_nodes : m_unchecked_nodes_backward).at(static_cast<uint32_t>(node));
    }
    int32_t get_resolution_counter() const { return m_resolution_counter; }
    RTM_INITIAL_CONDITION &initial_condition() { return *m_initial_condition; }
    // "  e(keeper): reg=Y byp=N Q=[...]       (name)"; empty for an empty queue with skip_empty.
    std::string edge_state_text(RDG_EDGE_ID edge, bool skip_empty);

    // ---- pieces of the passes, public for the retime modes and Fast Forward
    RTM_RESOLUTION_STATUS check_merge_compatibility(RDG_NODE_ID node);
    bool check_extra_clock_compatibility();
    // A failed move's power-up: every node of the unit keeps what this resolution moved before the
    // failed move (POWER_UP bounds keyed {r_val, node, created_from_id}); always RETRY.
    RTM_RESOLUTION_STATUS add_initial_condition_constraints(RDG_NODE_ID node, int32_t r_val, uint32_t created_from_id);
    RTM_REG_INFO_INSTRUCTION derive_reg_info(RDG_EDGE_ID edge, bool in_map, HIPI_CONVERT_ENTRY &entry, bool atom_side);
    bool edge_needs_conversion(RDG_EDGE_ID edge) const;

private:
    friend class RESOLUTION_MERGE_CHECK;
    struct WALK_FRAME;

    // ---- the walk and the moves
    RTM_RESOLUTION_RESULT walk(RDG_NODE_ID start);
    int32_t apply_resolution_to_node(RDG_NODE_ID node, int32_t &group_id);
    RTM_RESOLUTION_STATUS move_registers(RDG_NODE_ID node, uint64_t count, int level);
    RTM_RESOLUTION_STATUS single_move(RDG_NODE_ID node, int level);
    // The mended check of every further register a move merges: registers of another clock or
    // clock polarity cannot merge (a bounded constraint and RETRY, as for the merge check).
    RTM_RESOLUTION_STATUS check_merged_unateness(RDG_NODE_ID node, uint32_t reg_edge_id,
                                                 const RESOLUTION_EDGE_STATE &state);
    // Backward moves across a RAM or LUT RAM slot: the block inputs that share a driver must see
    // it with one inversion (drivers collects driver -> inversion).
    bool buried_reconvergence_ok(RDG_EDGE_ID edge, std::map<CDB_ATOM_OTERM *, bool, RTM_OTERM_LESS> &drivers) const;
    bool is_unit_internal(RDG_EDGE_ID edge, RDG_NODE_ID node, int32_t group_id) const;
    // A node of the design's ports (every edge of it a terminal slot): registers appear and vanish
    // there within the variable-latency limits, and like a variable-latency node it has no
    // power-up to keep.
    bool is_port_node(RDG_NODE_ID node) const;
    static void reverse_queue(RESOLUTION_EDGE_STATE &state);
    RESOLUTION_EDGE_STATE &state_of(RDG_EDGE_ID edge);
    const std::string &indent(int level);

    // ---- compatibility
    std::string slot_name_of_edge(RDG_EDGE_ID edge) const;
    TDB_NODE *keeper_tdb_node(RDG_EDGE_ID edge);

    // ---- second phase
    bool slot_clock_source(const RTM_HIPI_SLOT &slot, RDG_EDGE_ID created_from, int32_t name_from, bool high,
                           bool dont_care, HIPI_CONVERT_ENTRY &entry, bool atom_side);
    void mark_slot_unusable(const RTM_HIPI_SLOT &slot);
    void process_edge_queue_extra(RDG_EDGE_ID edge, const RTM_HIPI_SLOT &slot, RTM_ATOM_CONVERT_STORE &store);
    bool qfbk_write_back_possible(RDG_EDGE_ID edge);
    void retiming_depth_report();

    bool verbose() const;
    void dump_edge_states(const char *title);
    void sanity_check_slots() const;

    const RTM_RETIMING_SOLUTION *m_solution = nullptr;
    const RTM_RETIMING_SOLUTION *m_cumulative_solution = nullptr;
    // Nodes not yet moved across forward, and backward: a move merges the registers of the
    // unit's incoming edges forward and of its outgoing edges backward, so each direction's first
    // move is checked.
    ZTL_BOOL_VECTOR m_unchecked_nodes;
    ZTL_BOOL_VECTOR m_unchecked_nodes_backward;
    std::vector<RESOLUTION_EDGE_STATE> m_edge_state;
    ZTL_BOOL_VECTOR m_visited;
    std::unique_ptr<RTM_INITIAL_CONDITION> m_initial_condition;
    bool m_compute_power_up = false;
    ZTL_HASH_SET_LITE<uint32_t> m_group_edges_with_regs;
    ZTL_HASH_SET_LITE<uint32_t> m_care_edges;
    bool m_checkpoint_mode = false;
    int32_t m_checkpoint_stop_count = 0;
    int32_t m_resolution_counter = 0;
    ZTL_HASH_LITE<uint32_t, uint8_t> m_unateness_cache;
    ZTL_HASH_LITE<uint32_t, const CDB_ATOM_OTERM *> m_clock_oterm_cache;
    ZTL_HASH_LITE<uint32_t, uint32_t> m_keeper_node_cache;
    bool m_initialized = false;
    std::string m_indent;
    RTM_FLOW_STATE *m_flow_state;
    RTM_ATOM_CONVERT_STORE *m_atom_convert_store = nullptr;
};
