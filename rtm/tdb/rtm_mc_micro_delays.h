// Operations on the per-corner delay records (MC_MICRO_DELAYS, device/rtm_corner_mgr.h: per corner
// minimum rise, minimum fall, maximum rise, maximum fall in ps) that the timing-netlist manager
// and the slot converters compute with, and RTM_PATH_DELAYS, the accumulated delay of a chain of
// edges with its unateness. Marker rule of every arithmetic here: when either operand is
// 0x80000001 (no value) or 0x7fffffff, the result is 0x80000001.
#pragma once

#include <cstdint>

#include "device/rtm_corner_mgr.h"

constexpr int32_t MC_MAX_DELAY = 0x7fffffff;

// a - b and a + b of one value, with the marker rule.
int32_t mc_value_difference(int32_t a, int32_t b);
int32_t mc_value_sum(int32_t a, int32_t b);

// Per value, every corner.
MC_MICRO_DELAYS mc_difference(const MC_MICRO_DELAYS &a, const MC_MICRO_DELAYS &b);
MC_MICRO_DELAYS mc_sum(const MC_MICRO_DELAYS &a, const MC_MICRO_DELAYS &b);
void mc_add_in_place(MC_MICRO_DELAYS &a, const MC_MICRO_DELAYS &b);
// Every value below 1 becomes 0 (the no-value marker too); true when some value was negative.
bool mc_clamp_negative(MC_MICRO_DELAYS &d);
// Every corner holds v in all four places.
MC_MICRO_DELAYS mc_uniform(int32_t v);

// The delays a data edge takes when its flip-flop is bypassed: with p the clock-to-output record
// (plain) and s the data edge's record in the RTM_EDGE_4_DELAYS form (minimum values negated), per
// corner min = p.max - s.min and max = p.min + s.max, rise and fall each.
MC_MICRO_DELAYS mc_combine_bypass_delays(const MC_MICRO_DELAYS &p, const MC_MICRO_DELAYS &s);

// A chain's accumulated delays and unateness (0 positive, else negative).
struct RTM_PATH_DELAYS
{
    MC_MICRO_DELAYS m_delays;
    uint32_t m_unateness = 0;

    RTM_PATH_DELAYS() = default;
    RTM_PATH_DELAYS(const MC_MICRO_DELAYS &d, uint32_t unateness) : m_delays(d), m_unateness(unateness) {}
    bool is_negative() const { return m_unateness != 0; }
    // this followed by next: a negative next exchanges this record's rise and fall first and
    // toggles this unateness; then the delays add.
    void append(const RTM_PATH_DELAYS &next);
    // prev followed by this.
    void prepend(const RTM_PATH_DELAYS &prev);
};
