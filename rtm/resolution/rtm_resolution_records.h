// Records of resolution: the register queue of every dual-graph edge, the registers in it, and
// the result and status of applying a solution.
#pragma once

#include <cstdint>

#include <boost/circular_buffer.hpp>

#include "graphs/rtm_dual_graph.h"

// One concrete register on a dual-graph edge.
struct RESOLUTION_REG {
    // Edge of the initial register this one descends from (RDG_INVALID_EDGE_ID: no origin).
    uint32_t created_from_id = static_cast<uint32_t>(RDG_INVALID_EDGE_ID);
    // Edge of the initial register whose name this one keeps (-1: none).
    uint32_t name_from_id = static_cast<uint32_t>(RDG_INVALID_EDGE_ID);
    // Node of the move that created it; -1 for an initial register.
    int32_t moved_across_node = RDG_INVALID_NODE_ID;
    // Remaining value of that node before the move (its sign is the direction).
    int32_t r_at_move = 0;
    bool power_up_high = false;
    bool dont_care = false;
    // Number of nodes the register has crossed.
    int32_t retiming_depth = 0;
};

// The registers of one dual-graph edge while registers move.
struct RESOLUTION_EDGE_STATE {
    using QUEUE = boost::circular_buffer_space_optimized<RESOLUTION_REG>;
    static constexpr std::size_t MAX_QUEUE_CAPACITY = 1000000;

    bool m_has_reg = false;
    bool m_bypassed = false;
    bool m_forward_order = true;
    bool m_touched = false;
    QUEUE m_q{QUEUE::capacity_type(MAX_QUEUE_CAPACITY, 0)};

    // Appends a register at the back; forward tells whether a forward move pushed it.
    void push_reg(const RESOLUTION_REG &reg, bool forward);
    // Removes and returns the front register; the queue must not be empty. The first pop from an
    // edge that held a register marks it bypassed.
    RESOLUTION_REG pop_reg();
    // Makes room for one more register: doubles the capacity, keeping at least a fifth spare.
    void make_room_for_one();
    // Halves the capacity while a third or less of it is in use.
    void shrink_if_sparse();
};

// Appends one initial register (origin and name source: the edge itself).
void push_initial_register(RESOLUTION_EDGE_STATE &state, RDG_EDGE_ID edge_id, RDG_NODE_ID moved_across_node,
                           bool power_up_high, bool dont_care);

enum RTM_RESOLUTION_STATUS : int32_t {
    RTM_RESOLUTION_SUCCESS = 0,
    RTM_RESOLUTION_RETRY = 1,
    RTM_RESOLUTION_RETRY_FROM_SCRATCH = 2,
};

// "success", "retry", "retry_from_scratch"; "unknown" for any other value.
const char *rtm_resolution_status_to_string(int32_t status);
// Several failures in one resolution: the largest status wins.
inline int32_t rtm_resolution_merge_status(int32_t a, int32_t b) { return a > b ? a : b; }

struct RTM_RESOLUTION_RESULT {
    uint64_t num_moved = 0;
    int32_t status = RTM_RESOLUTION_SUCCESS;
};
