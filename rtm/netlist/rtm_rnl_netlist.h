// The netlist view RTM_RNL_NETLIST and its one-word handles RNL_NODE / RNL_EDGE.
//
// A handle is either a host timing record (TDB_NODE* / TDB_EDGE*, at least 4-byte aligned, so bit 0
// is clear) or the address of an engine record (RTM_NODE / RTM_EDGE of RTM_NETLIST) with bit 0 set.
// The values 0 and 1 are null: every null test asks whether the value is at most 1, and an
// engine-based lookup that finds no record answers 1. The view holds the host netlist and, when
// RTM_NETLIST_ENABLE is on, the engine netlist (an RTM-based view); every operation looks at the
// handle and goes to the engine's records or to the host's. Fan-in walks of a register or latch
// see its synch edges only, in both views. Used by every graph walk of the engine (dual graph,
// retimability, timing analysis, resolution, reports); the graph records only store handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "netlist/rtm_netlist.h"

class RNL_HANDLE
{
public:
    constexpr RNL_HANDLE() = default;
    explicit constexpr RNL_HANDLE(uintptr_t bits) : m_bits(bits) {}

    constexpr uintptr_t get_bits() const { return m_bits; }
    constexpr bool is_null() const { return m_bits <= 1; }
    explicit constexpr operator bool() const { return !is_null(); }
    // True for an engine record (bit 0 set).
    constexpr bool is_rtm() const { return (m_bits & 1u) != 0; }

    friend constexpr bool operator==(RNL_HANDLE a, RNL_HANDLE b) { return a.m_bits == b.m_bits; }
    friend constexpr bool operator!=(RNL_HANDLE a, RNL_HANDLE b) { return a.m_bits != b.m_bits; }
    friend constexpr bool operator==(RNL_HANDLE a, std::nullptr_t) { return a.is_null(); }
    friend constexpr bool operator!=(RNL_HANDLE a, std::nullptr_t) { return !a.is_null(); }

protected:
    uintptr_t m_bits = 0;
};

class RNL_NODE : public RNL_HANDLE
{
public:
    using RNL_HANDLE::RNL_HANDLE;
    static RNL_NODE of(const RTM_NODE *n) { return RNL_NODE(n ? reinterpret_cast<uintptr_t>(n) | 1u : 1u); }
    static RNL_NODE of(const TDB_NODE *n) { return RNL_NODE(reinterpret_cast<uintptr_t>(n)); }
    // The record behind the handle (null when the handle is of the other kind or null).
    RTM_NODE *rtm() const { return is_rtm() && !is_null() ? reinterpret_cast<RTM_NODE *>(m_bits & ~uintptr_t(1)) : nullptr; }
    TDB_NODE *tdb() const { return !is_rtm() ? reinterpret_cast<TDB_NODE *>(m_bits) : nullptr; }
    int get_id() const { return is_rtm() ? rtm()->get_id() : tdb()->get_id(); }
    uint32_t get_flags() const { return is_rtm() ? rtm()->get_flags() : tdb()->get_flags(); }
    bool is_pin() const { return (get_flags() & RTM_NODE_FLAG_PIN) != 0; }
    bool is_reg() const { return (get_flags() & RTM_NODE_FLAG_REGISTER) != 0; }
    bool is_latch() const { return (get_flags() & RTM_NODE_FLAG_LATCH) != 0; }
    bool is_reg_or_latch() const { return (get_flags() & RTM_NODE_FLAGS_REG_OR_LATCH) != 0; }
    bool is_keeper() const { return (get_flags() & RTM_NODE_FLAGS_KEEPER) != 0; }
    uint32_t own_fanin_kind() const { return is_reg_or_latch() ? 1u : RTM_FANIN_KIND_ALL; }
};

class RNL_EDGE : public RNL_HANDLE
{
public:
    using RNL_HANDLE::RNL_HANDLE;
    static RNL_EDGE of(const RTM_EDGE *e) { return RNL_EDGE(e ? reinterpret_cast<uintptr_t>(e) | 1u : 1u); }
    static RNL_EDGE of(const TDB_EDGE *e) { return RNL_EDGE(reinterpret_cast<uintptr_t>(e)); }
    RTM_EDGE *rtm() const { return is_rtm() && !is_null() ? reinterpret_cast<RTM_EDGE *>(m_bits & ~uintptr_t(1)) : nullptr; }
    TDB_EDGE *tdb() const { return !is_rtm() ? reinterpret_cast<TDB_EDGE *>(m_bits) : nullptr; }
    int get_id() const { return is_rtm() ? rtm()->get_id() : tdb()->get_id(); }
    uint32_t get_flags() const { return is_rtm() ? rtm()->get_flags() : tdb()->get_flags(); }
    uint32_t get_fanin_kind() const { return (get_flags() & RTM_EDGE_KIND_MASK) >> RTM_EDGE_KIND_SHIFT; }
    bool is_cut() const { return (get_flags() & RTM_EDGE_FLAG_CUT) != 0; }
    bool is_scc() const { return (get_flags() & RTM_EDGE_FLAG_SCC) != 0; }
    bool is_added_tpd() const { return (get_flags() & RTM_EDGE_FLAG_ADDED_TPD) != 0; }
};

static_assert(sizeof(RNL_NODE) == sizeof(void *), "a netlist handle is one machine word");
static_assert(sizeof(RNL_EDGE) == sizeof(void *), "a netlist handle is one machine word");

// Iterator over fan-in (one kind or 3 for all) or fan-out edges, in either view. Host and engine
// edge records carry the same next links and kind bits, so both advance by one rule.
class RNL_EDGE_ITERATOR
{
public:
    RNL_EDGE_ITERATOR() = default;
    RNL_EDGE_ITERATOR(const void *netlist, int32_t id, uint32_t kind, bool fanin, bool rtm)
        : m_netlist(netlist), m_id(id), m_kind(kind), m_fanin(fanin), m_rtm(rtm)
    {
    }
    RNL_EDGE operator*() const
    {
        if (m_rtm)
            return m_id == -1 ? RNL_EDGE(1) : RNL_EDGE::of(rtm_netlist()->get_rtm_edge(m_id));
        return m_id == -1 || !m_netlist ? RNL_EDGE() : RNL_EDGE::of(tdb_netlist()->get_live_edge(m_id));
    }
    RNL_EDGE_ITERATOR &operator++()
    {
        if (m_id == -1)
            return *this;
        if (m_rtm) {
            const RTM_EDGE *e = rtm_netlist()->get_rtm_edge(m_id);
            m_id = m_fanin ? e->get_next_fanin_id() : e->get_next_fanout_id();
            if (m_fanin && m_id != -1 && m_kind != RTM_FANIN_KIND_ALL &&
                rtm_netlist()->get_rtm_edge(m_id)->get_fanin_kind() != m_kind)
                m_id = -1;
        } else {
            const TDB_EDGE *e = tdb_netlist()->get_edge(m_id);
            m_id = m_fanin ? e->get_next_fanin_id() : e->get_next_fanout_id();
            if (m_fanin && m_id != -1 && m_kind != RTM_FANIN_KIND_ALL &&
                tdb_netlist()->get_edge(m_id)->get_fanin_type() != m_kind)
                m_id = -1;
        }
        return *this;
    }
    bool operator==(const RNL_EDGE_ITERATOR &o) const { return m_id == o.m_id; }
    bool operator!=(const RNL_EDGE_ITERATOR &o) const { return m_id != o.m_id; }
    int32_t id() const { return m_id; }

private:
    const RTM_NETLIST *rtm_netlist() const { return static_cast<const RTM_NETLIST *>(m_netlist); }
    const TDB_NETLIST *tdb_netlist() const { return static_cast<const TDB_NETLIST *>(m_netlist); }
    const void *m_netlist = nullptr;
    int32_t m_id = -1;
    uint32_t m_kind = RTM_FANIN_KIND_ALL;
    bool m_fanin = false;
    bool m_rtm = false;
};

struct RNL_EDGE_RANGE
{
    RNL_EDGE_ITERATOR b, e;
    RNL_EDGE_ITERATOR begin() const { return b; }
    RNL_EDGE_ITERATOR end() const { return e; }
};

class RTM_RNL_NETLIST
{
public:
    // rtm may be null: the view then reads the host netlist (TDB-based).
    RTM_RNL_NETLIST(TDB_NETLIST *tdb, RTM_NETLIST *rtm) : m_tdb_netlist(tdb), m_rtm_netlist(rtm) {}

    bool is_rtm_based() const { return m_rtm_netlist != nullptr; }
    TDB_NETLIST *get_tdb_netlist() const { return m_tdb_netlist; }
    // The host netlist follows the timing-netlist manager's (a rebuild replaces it).
    void set_tdb_netlist(TDB_NETLIST *tdb) { m_tdb_netlist = tdb; }
    RTM_NETLIST *get_rtm_netlist() const { return m_rtm_netlist; }

    RNL_NODE get_node(int id) const
    {
        if (m_rtm_netlist)
            return RNL_NODE::of(m_rtm_netlist->get_rtm_node(id));
        return RNL_NODE::of(tdb_netlist_get_node(m_tdb_netlist, id));
    }
    RNL_EDGE get_edge(int id) const
    {
        if (m_rtm_netlist)
            return RNL_EDGE::of(m_rtm_netlist->get_rtm_edge(id));
        return RNL_EDGE::of(tdb_netlist_get_edge(m_tdb_netlist, id));
    }
    int get_node_count() const { return m_rtm_netlist ? m_rtm_netlist->get_node_count() : m_tdb_netlist->get_node_count(); }
    int get_edge_count() const { return m_rtm_netlist ? m_rtm_netlist->get_edge_count() : m_tdb_netlist->get_edge_count(); }

    static TDB_NODE *tdb_netlist_get_node(const TDB_NETLIST *nl, int id) { return nl->get_live_node(id); }
    static TDB_EDGE *tdb_netlist_get_edge(const TDB_NETLIST *nl, int id) { return nl->get_live_edge(id); }

    // The view's node of a host node: the mapped engine node (1 when unmapped) or the host node.
    RNL_NODE get_rnl_node_of_tdb_node(const TDB_NODE *tdb_node) const
    {
        if (m_rtm_netlist)
            return RNL_NODE::of(tdb_node ? m_rtm_netlist->get_rtm_node_of_tdb_node(tdb_node->get_id()) : nullptr);
        return RNL_NODE::of(tdb_node);
    }
    // The view's edge of a host edge: the mapped engine edge (1 when unmapped) or the host edge.
    RNL_EDGE get_rnl_edge_of_tdb_edge(const TDB_EDGE *tdb_edge) const
    {
        if (m_rtm_netlist)
            return RNL_EDGE::of(tdb_edge ? m_rtm_netlist->get_rtm_edge_of_tdb_edge(tdb_edge->get_id()) : nullptr);
        return RNL_EDGE::of(tdb_edge);
    }
    RNL_EDGE rnl_edge_of_rtm_edge(const RTM_EDGE *rtm_edge) const;
    // The host node behind a view node: itself, or the mirrored (or gid-mapped) host node; null for
    // an engine node of a routing element the host netlist has no node for
    // (RTM_NETLIST_EXPAND_TDB_RES off).
    TDB_NODE *get_tdb_node(RNL_NODE n) const
    {
        if (n.is_null())
            return nullptr;
        if (!n.is_rtm())
            return n.tdb();
        if (TDB_NODE *mirrored = n.rtm()->get_tdb_node())
            return mirrored;
        const DEV_GLOBAL_ID gid = m_rtm_netlist->get_node_gid(n.rtm());
        return gid == DEV_ILLEGAL_GLOBAL_ID ? nullptr : m_tdb_netlist->get_node_for_re_gid(gid);
    }
    // The host edge behind a view edge: itself, or the mirrored host edge (null when not a mirror).
    TDB_EDGE *get_tdb_edge(RNL_EDGE e) const
    {
        if (e.is_null())
            return nullptr;
        return e.is_rtm() ? m_rtm_netlist->get_tdb_edge_if_mirrored(e.rtm()) : e.tdb();
    }

    RNL_NODE get_src_node(RNL_EDGE e) const
    {
        if (e.is_rtm())
            return RNL_NODE::of(m_rtm_netlist->get_src_node(e.rtm()));
        return RNL_NODE::of(m_tdb_netlist->get_live_node(e.tdb()->get_src_id()));
    }
    RNL_NODE get_dst_node(RNL_EDGE e) const
    {
        if (e.is_rtm())
            return RNL_NODE::of(m_rtm_netlist->get_dst_node(e.rtm()));
        return RNL_NODE::of(m_tdb_netlist->get_live_node(e.tdb()->get_dst_id()));
    }
    // The atom input term behind the edge's source node (mirrors and host nodes only).
    const CDB_ATOM_ITERM *get_src_iterm(RNL_EDGE e) const;

    RNL_EDGE_RANGE fanout_edges(RNL_NODE n) const
    {
        if (n.is_rtm())
            return {RNL_EDGE_ITERATOR(m_rtm_netlist, n.rtm()->first_fanout(), RTM_FANIN_KIND_ALL, false, true),
                    RNL_EDGE_ITERATOR()};
        return {RNL_EDGE_ITERATOR(m_tdb_netlist, n.tdb()->first_fanout_id(), RTM_FANIN_KIND_ALL, false, false),
                RNL_EDGE_ITERATOR()};
    }
    RNL_EDGE_ITERATOR begin_fanin(RNL_NODE n, uint32_t kind) const
    {
        if (n.is_rtm()) {
            RTM_EDGE_ITER it = m_rtm_netlist->begin_fanin(n.rtm(), kind);
            return RNL_EDGE_ITERATOR(m_rtm_netlist, it.id(), kind, true, true);
        }
        TDB_EDGE_ITERATOR it = n.tdb()->begin_fanin(kind);
        return RNL_EDGE_ITERATOR(m_tdb_netlist, it.id(), kind, true, false);
    }
    // Own-kind fan-ins: synch for a register or latch, every kind otherwise.
    RNL_EDGE_ITERATOR begin_fanin(RNL_NODE n) const { return begin_fanin(n, n.own_fanin_kind()); }
    RNL_EDGE_RANGE fanin_edges(RNL_NODE n) const { return {begin_fanin(n), RNL_EDGE_ITERATOR()}; }
    RNL_EDGE_RANGE fanin_edges(RNL_NODE n, uint32_t kind) const { return {begin_fanin(n, kind), RNL_EDGE_ITERATOR()}; }
    bool fanin_edges_empty(RNL_NODE n) const { return begin_fanin(n) == RNL_EDGE_ITERATOR(); }
    bool fanout_edges_empty(RNL_NODE n) const { return fanout_edges(n).b == RNL_EDGE_ITERATOR(); }

    // Misuse reports: a record of the wrong kind for this view is a fatal internal error.
    void report_rtm_edge_misuse(const RTM_EDGE *e) const;
    void report_rtm_node_misuse(const RTM_NODE *n) const;
    void report_tdb_edge_misuse(const TDB_EDGE *e) const;
    void report_tdb_node_misuse(const TDB_NODE *n) const;

private:
    TDB_NETLIST *m_tdb_netlist;
    RTM_NETLIST *m_rtm_netlist;
};

// Printable name of a view node.
std::string rnl_node_name(RNL_NODE node, const RTM_RNL_NETLIST &view);
std::string tdb_node_name(const TDB_NODE *node, const TDB_NETLIST *nl, int format = 0);
// The atom of a view node, or null.
CDB_ATOM_NODE *atom_of_rnl_node(RNL_NODE node, const RTM_RNL_NETLIST &view);
// Engine nodes: node flag bit 4 (the last set_extra_flags); host nodes: the host's subdomain test.
bool rnl_node_is_in_non_default_subdomain(RNL_NODE node, const RTM_RNL_NETLIST &view);
