// Routing-element hops of interconnect edges. A route is a tree of hops from the driver to every
// sink; each hop knows its parent (-1 at a root) and the routing element (gid) it passes. Delays
// live per corner in TDB_RE_HOP_DELAYS as floats in seconds, in the order max rise, max fall,
// min rise, min fall, TDB_RE_HOP_NO_DELAY meaning none; partial sums run from the root down to
// a hop. Used by the timing netlist, the post-route annotator and the engine's slot conversion.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "host/timing/tdb/tdb_defs.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

struct TDB_RE_HOP
{
    CDB_UNATENESS_ENUM m_unateness = CDB_UNATENESS_POSITIVE;
    std::array<float, 4> m_delays{TDB_RE_HOP_NO_DELAY, TDB_RE_HOP_NO_DELAY, TDB_RE_HOP_NO_DELAY,
                                  TDB_RE_HOP_NO_DELAY};
    CDB_UNATENESS_ENUM get_unateness() const { return m_unateness; }
    bool is_inverting() const { return m_unateness == CDB_UNATENESS_NEGATIVE; }
};

class TDB_RE_HOP_MANAGER
{
public:
    // Adds a hop below parent (-1: a root) through the routing element gid.
    TDB_RE_HOP_ID add_re_hop(TDB_RE_HOP_ID parent, DEV_GLOBAL_ID gid, CDB_UNATENESS_ENUM unateness);
    int get_num_re_hops() const { return static_cast<int>(m_hops.size()); }
    TDB_RE_HOP_ID get_parent(TDB_RE_HOP_ID hop) const;
    DEV_GLOBAL_ID get_gid(TDB_RE_HOP_ID hop) const;
    CDB_UNATENESS_ENUM get_unateness(TDB_RE_HOP_ID hop) const;
    // Unateness of the whole chain from the root to the hop.
    CDB_UNATENESS_ENUM get_partial_sum_unateness(TDB_RE_HOP_ID hop) const;
    // The tree below a hop: its first child and the next child of its parent, in creation order;
    // -1 when none.
    TDB_RE_HOP_ID get_first_child(TDB_RE_HOP_ID hop) const;
    TDB_RE_HOP_ID get_next_sibling(TDB_RE_HOP_ID hop) const;
    // The root hop of the route that an atom output term drives (the root above the hops of the
    // input terms it feeds; the smallest such root), -1 when its net has no routed input.
    TDB_RE_HOP_ID get_re_hop_for_oterm(const CDB_ATOM_OTERM *oterm) const;
    // Leaf hop that feeds an atom input term, -1 when none.
    TDB_RE_HOP_ID get_re_hop_for_iterm(const CDB_ATOM_ITERM *iterm) const;
    void set_re_hop_for_iterm(const CDB_ATOM_ITERM *iterm, TDB_RE_HOP_ID hop);
    // The input term no longer has a leaf hop (its atom goes away).
    void erase_iterm_re_hop(const CDB_ATOM_ITERM *iterm) { m_iterm_hops.erase(iterm); }
    // Text of every hop, one per line.
    std::string dump_all_re_hops() const;
    void clear();
    // Gives back the spare room of the hop arrays (once a netlist is built).
    void shrink_to_fit();

    // The persisted form of a hop.
    struct RECORD
    {
        TDB_RE_HOP_ID parent;
        DEV_GLOBAL_ID gid;
        CDB_UNATENESS_ENUM unateness;
        CDB_UNATENESS_ENUM partial_unateness;
    };
    std::vector<RECORD> records() const;
    void restore(const std::vector<RECORD> &records);
    const std::unordered_map<const CDB_ATOM_ITERM *, TDB_RE_HOP_ID> &iterm_map() const { return m_iterm_hops; }
    void restore_iterm_map(std::unordered_map<const CDB_ATOM_ITERM *, TDB_RE_HOP_ID> m) { m_iterm_hops = std::move(m); }

private:
    void link_child(TDB_RE_HOP_ID hop);
    void rebuild_children();

    // A hop as kept: the unateness values fit a byte each.
    struct HOP
    {
        TDB_RE_HOP_ID parent;
        DEV_GLOBAL_ID gid;
        uint8_t unateness;
        uint8_t partial_unateness;
    };
    std::vector<HOP> m_hops;
    std::unordered_map<const CDB_ATOM_ITERM *, TDB_RE_HOP_ID> m_iterm_hops;
    // Child links per hop: first child, last child (for appending) and next sibling. The last
    // children go once the netlist is built (shrink_to_fit) and come back with the next new hop.
    std::vector<TDB_RE_HOP_ID> m_first_child, m_last_child, m_next_sibling;
};

class TDB_RE_HOP_DELAYS
{
public:
    TDB_RE_HOP_DELAYS() { value_index(TDB_RE_HOP().m_delays); }
    // The hop's own delays at this corner (all "none" for a hop without data) with the hop's
    // unateness from the manager.
    TDB_RE_HOP get_re_hop(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop) const;
    void set_re_hop_delays(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop, const std::array<float, 4> &delays);
    // Sum of the delays from the root to the hop (inclusive), following the unateness of every
    // hop; an undefined component anywhere on the chain leaves that component undefined.
    std::array<float, 4> get_partial_sum(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop) const;
    void get_partial_sum(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop, float out[4]) const;

    // The persisted form: one record per hop with its unateness, and back.
    std::vector<TDB_RE_HOP> records(const TDB_RE_HOP_MANAGER &mgr) const;
    void restore(const std::vector<TDB_RE_HOP> &hops);
    void shrink_to_fit()
    {
        m_index.shrink_to_fit();
        m_values.shrink_to_fit();
    }

private:
    using BITS = std::array<uint32_t, 4>;
    // The index of a set of four delays in m_values (added when new; equal bit patterns share one).
    uint32_t value_index(const std::array<float, 4> &delays);

    // Only the delays: the unateness is the manager's. A hop's delays come from the kind of its
    // routing element, so few sets of four are distinct: each hop keeps the index of its set
    // (4 bytes in place of 16). Hops beyond the end read as "no delay" (set 0).
    std::vector<uint32_t> m_index;
    std::vector<std::array<float, 4>> m_values;
    std::map<BITS, uint32_t> m_value_of;
};
