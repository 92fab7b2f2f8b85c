/*
 * Keeps the register queue of one edge: registers enter at the back and leave at the front, while
 * the capacity follows the number held. A push makes room first, because a full circular buffer
 * would drop a register, and a pop gives spare room back.
 */
#include "resolution/rtm_resolution_records.h"

#include <algorithm>

#include "core/rtm_assert.h"

void RESOLUTION_EDGE_STATE::make_room_for_one()
{
    const std::size_t cap = m_q.capacity().capacity();
    const std::size_t need = m_q.size() + 1;
    // A full queue would overwrite its oldest register: refuse instead of losing it.
    RTM_CHECK_TEXT(need <= MAX_QUEUE_CAPACITY, "m_q.size() < RESOLUTION_EDGE_STATE::MAX_QUEUE_CAPACITY");
    if (need <= cap)
        return;
    // Capacity 4 with a fifth register grows to max(8, 6) = 8; capacity 0 grows to 1.
    std::size_t new_cap = std::max<std::size_t>(cap * 2, need + need / 5);
    new_cap = std::clamp<std::size_t>(new_cap, 1, MAX_QUEUE_CAPACITY);
    m_q.set_capacity(QUEUE::capacity_type(new_cap, 0));
}

void RESOLUTION_EDGE_STATE::shrink_if_sparse()
{
    std::size_t cap = m_q.capacity().capacity();
    // With 2 registers, capacity 8 drops to 4 and stops there, since 6 > 4. Halving at a third
    // full or less cannot cut off a register.
    while (cap > 1 && m_q.size() * 3 <= cap)
        cap /= 2;
    if (cap != m_q.capacity().capacity())
        m_q.set_capacity(QUEUE::capacity_type(cap, 0));
}

void RESOLUTION_EDGE_STATE::push_reg(const RESOLUTION_REG &reg, bool forward)
{
    make_room_for_one();
    m_q.push_back(reg);
    m_forward_order = forward;
    m_touched = true;
}

RESOLUTION_REG RESOLUTION_EDGE_STATE::pop_reg()
{
    RTM_ASSERT(!m_q.empty());
    RESOLUTION_REG reg = m_q.front();
    m_q.pop_front();
    if (m_has_reg)
        m_bypassed = true;
    m_touched = true;
    shrink_if_sparse();
    return reg;
}

void push_initial_register(RESOLUTION_EDGE_STATE &state, RDG_EDGE_ID edge_id, RDG_NODE_ID moved_across_node,
                           bool power_up_high, bool dont_care)
{
    state.m_has_reg = true;
    state.make_room_for_one();
    RESOLUTION_REG reg;
    reg.created_from_id = static_cast<uint32_t>(edge_id);
    reg.name_from_id = static_cast<uint32_t>(edge_id);
    reg.moved_across_node = moved_across_node;
    // Zero marks a register that no move has made, since single_move requires a nonzero value.
    reg.r_at_move = 0;
    reg.power_up_high = power_up_high;
    reg.dont_care = dont_care;
    reg.retiming_depth = 0;
    state.m_q.push_back(reg);
}

const char *rtm_resolution_status_to_string(int32_t status)
{
    switch (status) {
    case RTM_RESOLUTION_SUCCESS:
        return "success";
    case RTM_RESOLUTION_RETRY:
        return "retry";
    case RTM_RESOLUTION_RETRY_FROM_SCRATCH:
        return "retry_from_scratch";
    default:
        return "unknown";
    }
}
