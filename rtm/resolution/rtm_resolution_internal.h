// What the resolution sources share among themselves (not for other components).
#pragma once

#include <cstdint>

#include "h/ztl_bool_vector_sys.h"
#include "netlist/rtm_rnl_netlist.h"
#include "resolution/rtm_resolution.h"

class CDB_ATOM_OTERM;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class TDB_NODE;
namespace HIPI {
class UTIL;
}

// The device's slot utility behind the slot manager, or null.
const HIPI::UTIL *rtm_resolution_hipi_util(const RTM_HIPI_SLOT_MGR &mgr);
// Debug messages of the sub-system "RTM" at level 2.
bool rtm_resolution_debug_on();

// One merge-compatibility check: the first register with a clock is the reference; every later
// register must have its clock source and clock polarity. A register that differs adds the
// constraint that keeps the examined node to the registers moved so far (RETRY), or asks for a
// restart from scratch.
class RESOLUTION_MERGE_CHECK
{
public:
    explicit RESOLUTION_MERGE_CHECK(RTM_RESOLUTION &resolution) : m_resolution(resolution) {}

    // The node examined now: its remaining value, its value in the applied solution and in the
    // cumulative one.
    void set_node(RDG_NODE_ID node_id, int32_t r_val, int32_t init_r_val, int32_t prev_r_val)
    {
        m_node_id = node_id;
        m_r_val = r_val;
        m_init_r_val = init_r_val;
        m_prev_r_val = prev_r_val;
    }
    RTM_RESOLUTION_STATUS add(RDG_EDGE_ID edge_id, const TDB_NODE *keeper, const CDB_ATOM_OTERM *clock_oterm,
                              int unateness);
    bool has_register() const { return m_clock_oterm != nullptr; }

    const CDB_ATOM_OTERM *m_clock_oterm = nullptr;
    uint8_t m_unateness = 3;
    RDG_EDGE_ID m_edge_id = RDG_INVALID_EDGE_ID;
    const TDB_NODE *m_keeper = nullptr;
    RDG_NODE_ID m_node_id = RDG_INVALID_NODE_ID;
    int32_t m_r_val = 0;
    int32_t m_init_r_val = 0;
    int32_t m_prev_r_val = 0;

private:
    RTM_RESOLUTION &m_resolution;
};

// The clock-source register search from start over the view: the first register (with
// any_register_kind, anything with a register-kind flag) whose clock is global, searched through
// fan-outs then fan-ins, never entering nodes with flag 0x200000 or edges the skip rules skip.
// With a resolution, registers whose relevant clock transfers share none with the start's are
// passed over. Null when none.
RNL_NODE resolution_walk_with_visited_set(RNL_NODE start, const RTM_RNL_NETLIST &view, const RTM_SKIP *skip,
                                          const RTM_HIPI_SLOT_MGR &mgr, bool any_register_kind,
                                          const RTM_RESOLUTION *resolution, const RTM_FLOW_STATE *flow_state);

// The relevant clock transfers of the dual-graph node a view node belongs to (a keeper site: the
// destination node of its slot's edge); null when it belongs to none.
const ZTL_BOOL_VECTOR *rtm_relevant_cts_of_rnl_node(RNL_NODE node, const RTM_FLOW_STATE &flow_state);
// "<(src,dst),...>" for the set bits (the clock-transfer index when the registry is unknown).
std::string rtm_ct_set_text(const ZTL_BOOL_VECTOR *cts);
