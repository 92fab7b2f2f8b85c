// Power-up values of the registers that a move across a dual-graph node creates.
//
// Forward move: the new registers' values are computed by evaluating the node's logic on the
// old registers' power-ups. Backward move: every new register is a free BDD variable; the logic
// must reproduce every old register's value, and one satisfying assignment is chosen: a term keeps
// the value registers on it already have in the pass, else the value it has in the unretimed
// design's power-up state, where the logic allows it; low otherwise. Chosen values are written on the last register of each edge's queue and checked
// against what the target slot accepts (flip-flop atoms only power up low).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "h/ztl_hash_set_lite_sys.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot.h"
#include "resolution/rtm_initial_condition.h"
#include "resolution/rtm_resolution_records.h"

class RTM_FLOW_STATE;
class RTM_HIPI_SLOT_MGR;

using RTM_POWERUP_MAP = RTM_OTERM_VALUE_MAP<bool>;
using RTM_TRIVIAL_POWER_UP_NODES = ZTL_HASH_SET_LITE<uint32_t>;

class RTM_INITIAL_CONDITION
{
public:
    explicit RTM_INITIAL_CONDITION(RTM_FLOW_STATE *flow_state);
    virtual ~RTM_INITIAL_CONDITION() = default;

    bool compute_forward_power_ups(RTM_POWERUP_MAP &powerup_map, const std::vector<RDG_EDGE_ID> &output_edges,
                                   const std::vector<RDG_EDGE_ID> &feedback_edges,
                                   std::vector<RESOLUTION_EDGE_STATE> &edge_states, RDG_NODE_ID node_id,
                                   const std::string &indent);
    bool compute_backward_power_ups(RTM_POWERUP_MAP &powerup_map, const std::vector<RDG_EDGE_ID> &input_edges,
                                    const std::vector<RDG_EDGE_ID> &output_edges,
                                    const std::vector<RDG_EDGE_ID> &feedback_edges,
                                    std::vector<RESOLUTION_EDGE_STATE> &edge_states, RDG_NODE_ID node_id,
                                    const std::string &indent);
    bool check_reconvergent_power_up(RDG_EDGE_ID edge_id, bool power_up_high, RTM_POWERUP_MAP &powerup_map);

    CDB_ATOM_OTERM *get_slot_oterm(const RTM_HIPI_SLOT &slot) const;
    // Output term feeding the slot of an edge, its slot kind, and whether the slot is a
    // flip-flop taken at its CE-loop or QFBK pseudo output.
    virtual CDB_ATOM_OTERM *get_edge_oterm(RDG_EDGE_ID edge_id) const;
    virtual RTM_NODE_TYPE get_edge_slot_type(RDG_EDGE_ID edge_id) const;
    virtual bool is_edge_ce_loop_or_qfbk_ff(RDG_EDGE_ID edge_id) const;


    // Power-ups of the registers a resolution pass has set or met so far, by the output term that
    // feeds their slot: a backward move picks, among the input values that justify its registers,
    // the one that agrees with them, so that registers on one term's fanouts can merge later.
    void clear_power_up_hints()
    {
        m_power_up_hints.clear();
        m_reset_values.clear();
        m_reset_values_built = false;
    }
    const RTM_POWERUP_MAP &power_up_hints() const { return m_power_up_hints; }

    // Trace dump of the incoming and outgoing edges of each node.
    void dump_node_edges(const std::vector<RDG_NODE_ID> &node_ids, const std::string &indent) const;

    RTM_DUAL_GRAPH *m_dual_graph = nullptr;
    bool m_verbose = false;
    bool m_early_retiming = false;
    RTM_FLOW_STATE *m_flow_state = nullptr;

protected:
    // Without a flow state: the trivial-node set is the caller's.
    RTM_INITIAL_CONDITION(bool early_retiming, RTM_TRIVIAL_POWER_UP_NODES *trivial_nodes);

    RTM_HIPI_SLOT edge_slot(RDG_EDGE_ID edge_id) const;
    RTM_OTERM_START_LIST start_list(const std::vector<RDG_EDGE_ID> &output_edges,
                                    const std::vector<RDG_EDGE_ID> &feedback_edges) const;
    void set_power_ups_on_queues(const RTM_POWERUP_MAP &solution, const std::vector<RDG_EDGE_ID> &edges,
                                 std::vector<RESOLUTION_EDGE_STATE> &edge_states, bool trivial,
                                 const std::string &indent);
    bool check_power_up_restrictions(const RTM_POWERUP_MAP &solution, const std::vector<RDG_EDGE_ID> &edges) const;
    bool solve_power_up_constraint(RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD> &v, const BDD_ZBDD &constraint,
                                   const RTM_OTERM_VALUE_MAP<BDD_ZBDD> &vars, RTM_POWERUP_MAP &solution,
                                   const RTM_POWERUP_MAP &preferred_values) const;
    void dump_edges(const std::vector<RDG_EDGE_ID> &edges, const std::string &indent) const;
    void dump_power_up_map(const RTM_POWERUP_MAP &m, const std::string &indent) const;
    bool trace() const;

    RTM_TRIVIAL_POWER_UP_NODES *m_trivial_nodes = nullptr;
    RTM_POWERUP_MAP m_power_up_hints;
    // Value of a term in the unretimed design right after power-up (registers at their power-up
    // values, don't care and inputs taken low); false when it cannot be evaluated.
    bool reset_state_value(CDB_ATOM_OTERM *term, bool &value);
    RTM_POWERUP_MAP m_reset_values;
    bool m_reset_values_built = false;
};
