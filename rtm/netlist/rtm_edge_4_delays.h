// RTM_EDGE_4_DELAYS: the four delays of one host timing edge at one timing corner in the form the
// engine computes with: [0] and [1] the negated minimum delays of the first and second transition,
// [2] and [3] their maximum delays. On an edge whose unateness bits are not 0 the two transitions
// are exchanged first. The "no delay" value 0x80000001 is never negated. Storing back writes each
// minimum as (INI "tdb_global_hold_reduction" - stored value), so a loaded record stores back
// unchanged while that value is 0. Used by the per-corner edge-delay helpers (rtm_edge_delays),
// the host-netlist manager and the retiming-aware prediction.
#pragma once

#include <cstdint>

class TDB_CORNER;
class TDB_EDGE;

struct RTM_EDGE_4_DELAYS
{
    int32_t m_delays[4] = {0, 0, 0, 0};

    int32_t &operator[](int i) { return m_delays[i]; }
    int32_t operator[](int i) const { return m_delays[i]; }

    // Fills the record from the edge's delays at the corner (null: the current corner).
    void load_from_tdb_edge(const TDB_EDGE *edge, const TDB_CORNER *corner);
    // Writes the record onto the edge at the corner; the inverse of load_from_tdb_edge.
    void store_to_tdb_edge(TDB_EDGE *edge, const TDB_CORNER *corner) const;
};
