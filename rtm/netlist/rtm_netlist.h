// RTM_NETLIST: the engine's own timing graph over the host timing netlist.
//
// It mirrors the host's TDB_NETLIST node for node and edge for edge, and also holds nodes known
// only by a device gid (routing elements and routing-register sites), edges for the hops of
// expanded routing-element trees, and edges for host edges added after the build whose ends were
// found through gids. Records live in pages of 256 and are reached by id (shift and mask); ids are
// handed out smallest hole first and the id range shrinks when its top is freed. Fan-in lists are
// sorted by kind (clock, synch, asynch-or-comb; newest first within a kind), fan-out lists newest
// first. An embedded observer follows host edge deletions while attached.
//
// Built only when RTM_NETLIST_ENABLE is on; the netlist view (rtm_rnl_netlist.h) reads it or the
// host netlist the same way. Used by the view, the host-netlist manager, the timing analysis and
// the graph builders.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/rtm_assert.h"
#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_hash_lite_sys.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_netlist.h"

class CDB_ATOM_NODE;
class FIO_PATH;
class RTM_CORNER_MGR;
class RTM_DYGR;
class RTM_NETLIST;
class MC_MICRO_DELAYS;

using RTM_NODE_ID = int32_t;
using RTM_EDGE_ID = int32_t;

constexpr int32_t RTM_INVALID_DELAY = -2147483647;
constexpr int32_t RTM_NO_SLACK = 2147483647;

// Node flag bits.
constexpr uint32_t RTM_NODE_FLAG_MIRROR = 1u << 2;
constexpr uint32_t RTM_NODE_FLAG_HAS_CONSTRAINTS = 1u << 3;
constexpr uint32_t RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN = 1u << 4;
constexpr uint32_t RTM_NODE_FLAG_NOT_OK_TO_MODIFY = 1u << 5;
constexpr uint32_t RTM_NODE_FLAG_PIN = 1u << 14;
constexpr uint32_t RTM_NODE_FLAG_REGISTER = 1u << 15;
constexpr uint32_t RTM_NODE_FLAG_LATCH = 1u << 16;
constexpr uint32_t RTM_NODE_FLAGS_REG_OR_LATCH = RTM_NODE_FLAG_REGISTER | RTM_NODE_FLAG_LATCH;
constexpr uint32_t RTM_NODE_FLAGS_KEEPER = RTM_NODE_FLAG_PIN | RTM_NODE_FLAGS_REG_OR_LATCH;
constexpr uint32_t RTM_NODE_FLAGS_EXTRA = RTM_NODE_FLAG_HAS_CONSTRAINTS | RTM_NODE_FLAG_NOT_ONLY_DEFAULT_DOMAIN |
                                          RTM_NODE_FLAG_NOT_OK_TO_MODIFY;

// Edge flag bits.
constexpr uint32_t RTM_EDGE_FLAG_CUT = 1u << 0;
constexpr uint32_t RTM_EDGE_FLAG_ADDED_TPD = 1u << 1;
constexpr uint32_t RTM_EDGE_FLAG_MIRROR = 1u << 2;
constexpr uint32_t RTM_EDGE_FLAG_TRACK_SLACK_RATIO = 1u << 13;
constexpr int RTM_EDGE_UNATENESS_SHIFT = 14;
constexpr uint32_t RTM_EDGE_UNATENESS_MASK = 3u << RTM_EDGE_UNATENESS_SHIFT;
constexpr uint32_t RTM_EDGE_FLAG_CUT_BY_STA = 1u << 18;
constexpr int RTM_EDGE_KIND_SHIFT = 19;
constexpr uint32_t RTM_EDGE_KIND_MASK = 3u << RTM_EDGE_KIND_SHIFT;
constexpr uint32_t RTM_EDGE_FLAG_SCC_EXIT = 1u << 27;
constexpr uint32_t RTM_EDGE_FLAG_SCC_ENTRY = 1u << 28;
constexpr uint32_t RTM_EDGE_FLAG_SCC = 1u << 29;
// Host edge bits an engine edge takes over (all but 2, 5, 11, 12, 14, 15, 16, 19, 20).
constexpr uint32_t RTM_EDGE_HOST_FLAG_MASK = 0xffe627dbu;
// Fan-in kind "every kind" in queries.
constexpr uint32_t RTM_FANIN_KIND_ALL = 3;

// Gids are kept as 32-bit values in records and maps; routing gids have bit 31 set.
inline int32_t rtm_gid_from_host(DEV_GLOBAL_ID gid) { return static_cast<int32_t>(static_cast<uint32_t>(gid)); }
inline DEV_GLOBAL_ID rtm_gid_to_host(int32_t gid)
{
    return gid == -1 ? DEV_ILLEGAL_GLOBAL_ID : static_cast<DEV_GLOBAL_ID>(static_cast<uint32_t>(gid));
}
// A routing-element gid: bit 31 set, and not the "no gid" value -1.
inline bool rtm_is_re_gid(DEV_GLOBAL_ID gid)
{
    return gid != DEV_ILLEGAL_GLOBAL_ID && (static_cast<uint64_t>(gid) & 0x80000000u) != 0;
}

class RTM_NODE
{
public:
    // Back to the free state (used by the paged store).
    void reset()
    {
        m_first_fanin = m_first_fanout = -1;
        m_id = -1;
        m_tdb_id = -1;
        m_u.tdb_node = nullptr;
        m_flags = 0;
    }
    RTM_NODE_ID get_id() const { return m_id; }
    RTM_NODE_ID get_debug_id() const { return m_id; }
    bool is_free() const { return m_id == -1; }
    uint32_t get_flags() const { return m_flags; }
    bool is_mirror() const { return (m_flags & RTM_NODE_FLAG_MIRROR) != 0; }
    bool is_pin() const { return (m_flags & RTM_NODE_FLAG_PIN) != 0; }
    bool is_reg() const { return (m_flags & RTM_NODE_FLAG_REGISTER) != 0; }
    bool is_latch() const { return (m_flags & RTM_NODE_FLAG_LATCH) != 0; }
    bool is_reg_or_latch() const { return (m_flags & RTM_NODE_FLAGS_REG_OR_LATCH) != 0; }
    bool is_keeper() const { return (m_flags & RTM_NODE_FLAGS_KEEPER) != 0; }
    // Own fan-in kind: synch for a register or latch, every kind otherwise.
    uint32_t own_fanin_kind() const { return is_reg_or_latch() ? 1u : RTM_FANIN_KIND_ALL; }
    // The mirrored host node (mirrors only, else null).
    TDB_NODE *get_tdb_node() const { return is_mirror() ? m_u.tdb_node : nullptr; }
    // Atom id and own gid of a node that is not a mirror (0 / -1 for a mirror).
    uint32_t get_atom_id() const { return is_mirror() ? 0u : m_u.ag.atom_id; }
    int32_t get_gid() const { return is_mirror() ? -1 : m_u.ag.gid; }
    RTM_EDGE_ID first_fanin() const { return m_first_fanin; }
    RTM_EDGE_ID first_fanout() const { return m_first_fanout; }

    // Edge list queries (own fan-in kind / any kind / fan-out).
    bool fanin_edges_empty(const RTM_NETLIST &nl) const;
    bool all_fanin_edges_empty() const { return m_first_fanin == -1; }
    bool fanout_edges_empty() const { return m_first_fanout == -1; }
    size_t fanin_edges_size(const RTM_NETLIST &nl, uint32_t kind) const;

private:
    friend class RTM_NETLIST;
    friend class RTM_NETLIST_TEST_ACCESS;
    RTM_EDGE_ID m_first_fanin = -1;
    RTM_EDGE_ID m_first_fanout = -1;
    RTM_NODE_ID m_id = -1;
    // The mirrored host node's id, kept apart from the host node: a slot conversion deletes the
    // host node (which then reads as free) before its mirror goes.
    TDB_NODE_ID_TYPE m_tdb_id = -1;
    union U {
        TDB_NODE *tdb_node;
        struct {
            uint32_t atom_id;
            int32_t gid;
        } ag;
    } m_u{nullptr};
    uint32_t m_flags = 0;
};

class RTM_EDGE
{
public:
    // Back to the free state (used by the paged store).
    void reset()
    {
        m_id = m_tdb_or_hop = m_src = m_dst = -1;
        m_next_fanout = m_next_fanin = m_prev_fanout = m_prev_fanin = -1;
        m_flags = 0;
    }
    RTM_EDGE_ID get_id() const { return m_id; }
    RTM_EDGE_ID get_debug_id() const { return m_id; }
    bool is_free() const { return m_id == -1; }
    uint32_t get_flags() const { return m_flags; }
    bool is_mirror() const { return (m_flags & RTM_EDGE_FLAG_MIRROR) != 0; }
    bool is_cut() const { return (m_flags & RTM_EDGE_FLAG_CUT) != 0; }
    bool is_scc() const { return (m_flags & RTM_EDGE_FLAG_SCC) != 0; }
    bool is_added_tpd() const { return (m_flags & RTM_EDGE_FLAG_ADDED_TPD) != 0; }
    uint32_t get_fanin_kind() const { return (m_flags & RTM_EDGE_KIND_MASK) >> RTM_EDGE_KIND_SHIFT; }
    uint32_t get_fanin_type() const { return get_fanin_kind(); }
    uint32_t get_unateness() const { return (m_flags & RTM_EDGE_UNATENESS_MASK) >> RTM_EDGE_UNATENESS_SHIFT; }
    // Mirrored host edge id (mirrors), else -1.
    TDB_EDGE_ID_TYPE get_tdb_edge_id() const { return is_mirror() ? m_tdb_or_hop : -1; }
    // RE-hop id of an edge that is not a mirror, else -1.
    TDB_RE_HOP_ID get_re_hop_id() const { return is_mirror() ? -1 : m_tdb_or_hop; }
    RTM_NODE_ID get_src_id() const { return m_src; }
    RTM_NODE_ID get_dst_id() const { return m_dst; }
    RTM_EDGE_ID get_next_fanout_id() const { return m_next_fanout; }
    RTM_EDGE_ID get_next_fanin_id() const { return m_next_fanin; }
    RTM_EDGE_ID get_prev_fanout_id() const { return m_prev_fanout; }
    RTM_EDGE_ID get_prev_fanin_id() const { return m_prev_fanin; }

private:
    friend class RTM_NETLIST;
    friend class RTM_NETLIST_TEST_ACCESS;
    void set_fanin_kind(uint32_t k) { m_flags = (m_flags & ~RTM_EDGE_KIND_MASK) | (k << RTM_EDGE_KIND_SHIFT); }
    void set_unateness(uint32_t u)
    {
        m_flags = (m_flags & ~RTM_EDGE_UNATENESS_MASK) | ((u & 3u) << RTM_EDGE_UNATENESS_SHIFT);
    }
    RTM_EDGE_ID m_id = -1;
    int32_t m_tdb_or_hop = -1;
    RTM_NODE_ID m_src = -1;
    RTM_NODE_ID m_dst = -1;
    RTM_EDGE_ID m_next_fanout = -1;
    RTM_EDGE_ID m_next_fanin = -1;
    RTM_EDGE_ID m_prev_fanout = -1;
    RTM_EDGE_ID m_prev_fanin = -1;
    uint32_t m_flags = 0;
};

// Paged record store with the dense id policy: smallest free id first, the range shrinks from the
// top when its last ids are freed. Pages are made lazily and kept until clear().
template <class T> class RTM_PAGED_STORE
{
public:
    static constexpr int PAGE_SHIFT = 8;
    static constexpr int PAGE_SIZE = 1 << PAGE_SHIFT;

    int size() const { return m_size; }
    // The record slot of an id inside 0 .. size-1 (free or used); null when its page is missing.
    T *slot(int id) const
    {
        size_t page = static_cast<size_t>(id) >> PAGE_SHIFT;
        if (page >= m_pages.size() || !m_pages[page])
            return nullptr;
        return &(*m_pages[page])[id & (PAGE_SIZE - 1)];
    }
    const std::set<int> &free_ids() const { return m_free; }
    int allocate();
    void release(int id);
    void clear()
    {
        m_pages.clear();
        m_free.clear();
        m_size = 0;
    }

private:
    std::vector<std::unique_ptr<std::array<T, PAGE_SIZE>>> m_pages;
    std::set<int> m_free;
    int m_size = 0;
};

// Iterator over a node's fan-in edges of one kind (3: all) or over its fan-out edges.
class RTM_EDGE_ITER
{
public:
    RTM_EDGE_ITER() = default;
    RTM_EDGE_ITER(const RTM_NETLIST *nl, RTM_EDGE_ID id, uint32_t kind, bool fanin)
        : m_netlist(nl), m_id(id), m_kind(kind), m_fanin(fanin)
    {
    }
    RTM_EDGE *operator*() const;
    RTM_EDGE_ITER &operator++();
    bool operator==(const RTM_EDGE_ITER &o) const { return m_id == o.m_id; }
    bool operator!=(const RTM_EDGE_ITER &o) const { return m_id != o.m_id; }
    RTM_EDGE_ID id() const { return m_id; }
    bool at_end() const { return m_id == -1; }

private:
    const RTM_NETLIST *m_netlist = nullptr;
    RTM_EDGE_ID m_id = -1;
    uint32_t m_kind = RTM_FANIN_KIND_ALL;
    bool m_fanin = false;
};

int rtm_edge_iter_distance(RTM_EDGE_ITER first, RTM_EDGE_ITER last);
// The edges of an iterator range as record pointers, in iteration order.
std::vector<RTM_EDGE *> rtm_edge_range_to_vector(RTM_EDGE_ITER first, RTM_EDGE_ITER last);
void rtm_edge_vector_insert_range(std::vector<RTM_EDGE *> &out, RTM_EDGE_ITER first, RTM_EDGE_ITER last);

// The observer that follows host edge deletions while attached.
class RTM_NETLIST_TDB_CALLBACK : public TDB_CALLBACK_INTERFACE
{
public:
    explicit RTM_NETLIST_TDB_CALLBACK(RTM_NETLIST *netlist) : m_netlist(netlist) {}
    ~RTM_NETLIST_TDB_CALLBACK() override;
    void attach_or_detach(bool attach);
    bool is_attached() const { return m_attached_to != nullptr; }
    void tdb_callback_edge_delete(TDB_EDGE *edge) override;
    void tdb_callback_netlist_delete(TDB_NETLIST *netlist) override;

private:
    RTM_NETLIST *m_netlist;
    TDB_NETLIST *m_attached_to = nullptr;
};

class RTM_NETLIST
{
public:
    RTM_NETLIST(RTM_CORNER_MGR *corner_mgr, const RTM_DYGR *dygr);
    ~RTM_NETLIST();
    RTM_NETLIST(const RTM_NETLIST &) = delete;
    RTM_NETLIST &operator=(const RTM_NETLIST &) = delete;

    // ---- storage
    RTM_NODE *get_rtm_node(RTM_NODE_ID id) const
    {
        if (id < 0 || id >= m_rtm_nodes.size())
            report_node_id_error();
        RTM_NODE *n = m_rtm_nodes.slot(id);
        return n && n->m_id != -1 ? n : nullptr;
    }
    RTM_EDGE *get_rtm_edge(RTM_EDGE_ID id) const
    {
        if (id < 0 || id >= m_rtm_edges.size())
            report_edge_id_error();
        RTM_EDGE *e = m_rtm_edges.slot(id);
        return e && e->m_id != -1 ? e : nullptr;
    }
    // Null for -1, else get_rtm_node / get_rtm_edge.
    RTM_NODE *get_rtm_node_or_null(RTM_NODE_ID id) const { return id == -1 ? nullptr : get_rtm_node(id); }
    RTM_EDGE *get_rtm_edge_or_null(RTM_EDGE_ID id) const { return id == -1 ? nullptr : get_rtm_edge(id); }
    int get_node_count() const { return m_rtm_nodes.size(); }
    int get_edge_count() const { return m_rtm_edges.size(); }
    const std::set<int> &get_free_node_ids() const { return m_rtm_nodes.free_ids(); }
    const std::set<int> &get_free_edge_ids() const { return m_rtm_edges.free_ids(); }
    RTM_NODE *allocate_node_record();
    RTM_EDGE *allocate_edge_record();
    void free_node_record(RTM_NODE_ID id);
    void free_edge_record(RTM_EDGE_ID id);

    // ---- lists
    void link_fanin_edge(RTM_NODE *node, RTM_EDGE *edge);
    void link_fanout_edge(RTM_NODE *node, RTM_EDGE *edge);
    void unlink_fanin_edge(RTM_NODE *node, RTM_EDGE *edge);
    void unlink_fanout_edge(RTM_NODE *node, RTM_EDGE *edge);

    // ---- iteration
    RTM_EDGE_ITER begin_fanin(const RTM_NODE *node, uint32_t kind) const;
    RTM_EDGE_ITER begin_own_fanin(const RTM_NODE *node) const { return begin_fanin(node, node->own_fanin_kind()); }
    RTM_EDGE_ITER begin_fanout(const RTM_NODE *node) const
    {
        return RTM_EDGE_ITER(this, node->m_first_fanout, RTM_FANIN_KIND_ALL, false);
    }
    static RTM_EDGE_ITER end_edges() { return RTM_EDGE_ITER(); }
    size_t count_fanout_edges(const RTM_NODE *node) const
    {
        return static_cast<size_t>(rtm_edge_iter_distance(begin_fanout(node), end_edges()));
    }
    RTM_NODE *get_src_node(const RTM_EDGE *e) const { return get_rtm_node_or_null(e->m_src); }
    RTM_NODE *get_dst_node(const RTM_EDGE *e) const { return get_rtm_node_or_null(e->m_dst); }

    // ---- lookups
    TDB_NETLIST *get_tdb_netlist() const { return m_tdb_netlist; }
    RTM_CORNER_MGR *get_rtm_corner_mgr() const { return m_corner_mgr; }
    const RTM_DYGR *get_dygr() const { return m_dygr; }
    RTM_NODE *get_rtm_node_of_tdb_node(TDB_NODE_ID_TYPE id) const;
    RTM_EDGE *get_rtm_edge_of_tdb_edge(TDB_EDGE_ID_TYPE id) const;
    RTM_NODE *rtm_node_from_tdb_node(const TDB_NODE *tdb_node) const;
    TDB_NODE *tdb_node_from_rtm_node(const RTM_NODE *rtm_node) const;
    RTM_EDGE *rtm_edge_from_tdb_edge(const TDB_EDGE *tdb_edge) const;
    TDB_EDGE *tdb_edge_from_rtm_edge(const RTM_EDGE *rtm_edge) const;
    TDB_EDGE *get_tdb_edge_if_mirrored(const RTM_EDGE *rtm_edge) const;
    TDB_EDGE *get_tdb_edge_of_rtm_edge(const RTM_EDGE *rtm_edge) const { return get_tdb_edge_if_mirrored(rtm_edge); }
    TDB_EDGE *get_added_edge_tdb_edge(const RTM_EDGE *rtm_edge) const;
    // The engine edge made through gids for an added host edge, or null.
    RTM_EDGE *get_rtm_edge_of_added_tdb_edge(TDB_EDGE_ID_TYPE id) const;
    RTM_NODE *rtm_node_from_gid(DEV_GLOBAL_ID gid) const;
    DEV_GLOBAL_ID get_node_gid(const RTM_NODE *node) const;
    RTM_NODE *rtm_node_from_oterm(const CDB_ATOM_OTERM *oterm) const;
    RTM_NODE *rtm_node_from_iterm(const CDB_ATOM_ITERM *iterm) const;
    CDB_ATOM_NODE *get_node_atom(const RTM_NODE *node) const;
    RTM_EDGE *find_edge(const RTM_NODE *src, const RTM_NODE *dst) const;
    RTM_EDGE *find_fanin_edge(const RTM_NODE *dst, const RTM_NODE *src) const;
    bool is_unconstrained_edge(RTM_EDGE_ID id) const
    {
        return id >= 0 && static_cast<uint32_t>(id) < m_unconstrained_edges.size() && m_unconstrained_edges[id];
    }
    // Older mirrors of host ids (for tests and the consistency check).
    RTM_NODE_ID get_reused_tdb_node_mapping(TDB_NODE_ID_TYPE id) const;
    RTM_EDGE_ID get_reused_tdb_edge_mapping(TDB_EDGE_ID_TYPE id) const;
    bool has_other_hipi_gid(RTM_NODE_ID id) const { return m_rtm_node_id_to_other_hipi_gid.contains(static_cast<uint32_t>(id)); }
    bool has_edge_delays(RTM_EDGE_ID id) const { return m_rtm_edge_delays.contains(static_cast<uint32_t>(id)); }

    // ---- names
    std::string get_node_name(const RTM_NODE *node) const;
    void append_node_name(const RTM_NODE *node, std::string &out) const;

    // ---- delays
    void get_edge_4_delays(const RTM_EDGE *edge, int32_t &d1, int32_t &d2, int32_t &d3, int32_t &d4, int i) const;
    int32_t get_edge_delay(const RTM_EDGE *edge, int maxmin, int delay_edge, int i) const;
    void set_edge_4_delays(RTM_EDGE_ID edge_id, int32_t d1, int32_t d2, int32_t d3, int32_t d4, int i);
    std::unique_ptr<MC_MICRO_DELAYS> get_edge_delays_all_corners(const RTM_EDGE *edge) const;
    void allocate_edge_delays(RTM_EDGE_ID edge_id);
    void erase_edge_delays(RTM_EDGE_ID edge_id);

    // ---- building
    void initialize(TDB_NETLIST *tdb_netlist);
    RTM_NODE *create_node(TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom, DEV_GLOBAL_ID gid);
    RTM_EDGE *create_edge(RTM_NODE *src, RTM_NODE *dst, TDB_RE_HOP_ID re_hop_id);
    RTM_EDGE *create_edge_from_tdb_edge(const TDB_EDGE *tdb_edge);
    // An engine edge between src and dst that stands for a host edge whose ends the engine finds
    // through gids (an engine routing-element node has no host node of its own): it reads that host
    // edge's delays and goes when the host edge is deleted, like the added edges below.
    RTM_EDGE *create_edge_in_step_with_tdb_edge(RTM_NODE *src, RTM_NODE *dst, const TDB_EDGE *tdb_edge);
    void handle_added_edges();
    uint32_t get_re_hop_unateness(TDB_RE_HOP_ID re_hop_id) const;

    // ---- keeping in step
    RTM_NETLIST_TDB_CALLBACK &get_tdb_callback() { return *m_tdb_callback; }
    void delete_edge(RTM_EDGE *edge);
    void delete_node(RTM_NODE *node);
    void delete_fanin_edges(RTM_NODE *node);
    void move_fanout_edges(RTM_NODE *from, RTM_NODE *to);
    void move_fanin_edges(RTM_NODE *from, RTM_NODE *to);
    void set_other_hipi_gid(RTM_NODE *node, DEV_GLOBAL_ID gid);
    void set_other_hipi_gid_of_tdb_node(const TDB_NODE *tdb_node, DEV_GLOBAL_ID gid);
    void propagate_slack_back(int32_t slack, RTM_NODE *node);
    // Node flag bits are only ever added (bits 3, 4, 5 through set_extra_flags).
    void add_node_flags(RTM_NODE *node, uint32_t bits) { node->m_flags |= bits; }
    void set_unconstrained_edge(RTM_EDGE_ID id, bool on);
    // Edits of single edges that follow host edits (the routing-element expansion and the slot
    // converters): a new source (unlinked from the old one's fan-out, linked at the front of the
    // new one's), a new destination with the fan-in kind it has there (linked into its kind group),
    // added flag bits, a fan-in kind.
    void set_edge_src(RTM_EDGE *edge, RTM_NODE *src);
    void set_edge_dst(RTM_EDGE *edge, RTM_NODE *dst, uint32_t fanin_kind);
    void add_edge_flags(RTM_EDGE *edge, uint32_t bits) { edge->m_flags |= bits; }
    void set_edge_fanin_kind(RTM_EDGE *edge, uint32_t kind) { edge->set_fanin_kind(kind); }
    // Set by the routing-element expansion of this netlist; the slot manager reads it as it reads
    // the host netlist's has_hipi_res.
    bool has_hipi_res() const { return m_has_hipi_res; }
    void set_has_hipi_res(bool on) { m_has_hipi_res = on; }

    // ---- XML dump (rtm_netlist_dump.cpp)
    // False (and "Open failed: %s" in the debug log) when the file cannot be opened.
    bool dump_to_file(const FIO_PATH &path) const;
    void dump_xml(std::ostream &os) const;

private:
    friend void update_rtm_edge_wc_slacks_from_tdb(RTM_NETLIST &nl);
    [[noreturn]] static void report_node_id_error();
    [[noreturn]] static void report_edge_id_error();
    RTM_EDGE *create_edge_common(RTM_NODE *src, RTM_NODE *dst, const TDB_EDGE *tdb_edge, TDB_RE_HOP_ID re_hop_id);
    void clear_all();

    RTM_PAGED_STORE<RTM_NODE> m_rtm_nodes;
    RTM_PAGED_STORE<RTM_EDGE> m_rtm_edges;
    std::vector<RTM_NODE_ID> m_tdb_node_to_rtm_node;
    std::vector<RTM_EDGE_ID> m_tdb_edge_to_rtm_edge;
    ZTL_HASH_LITE<uint32_t, RTM_NODE_ID> m_reused_tdb_node_mappings;
    ZTL_HASH_LITE<uint32_t, RTM_EDGE_ID> m_reused_tdb_edge_mappings;
    ZTL_HASH_LITE<uint32_t, RTM_NODE_ID> m_gid_to_rtm_node_id;
    ZTL_HASH_LITE<uint32_t, int32_t> m_rtm_node_id_to_other_hipi_gid;
    ZTL_HASH_LITE<uint32_t, MC_MICRO_DELAYS *> m_rtm_edge_delays;
    ZTL_HASH_LITE<uint32_t, TDB_EDGE_ID_TYPE> m_added_edge_to_tdb_edge;
    // The reverse of m_added_edge_to_tdb_edge, so that a later pass and the observer find it.
    ZTL_HASH_LITE<uint32_t, RTM_EDGE_ID> m_added_tdb_edge_to_rtm_edge;
    ZTL_BOOL_VECTOR m_unconstrained_edges;
    TDB_NETLIST *m_tdb_netlist = nullptr;
    RTM_CORNER_MGR *m_corner_mgr;
    const RTM_DYGR *m_dygr;
    std::unique_ptr<RTM_NETLIST_TDB_CALLBACK> m_tdb_callback;
    bool m_has_hipi_res = false;
};

// Worst-case slack marks from the host: refreshes the unconstrained-edge bits and propagates real
// slacks back over chains of engine-only nodes.
void update_rtm_edge_wc_slacks_from_tdb(RTM_NETLIST &nl);

// The parallel pass that sets node flag bits 3 (has constraints), 4 (not only in the default
// clock subdomain) and 5 (not OK to modify). flow_settings is passed through to the exception
// test; non_re_mode skips the backward walks over engine-only nodes.
void set_extra_flags(RTM_NETLIST &nl, const void *flow_settings, bool non_re_mode);

// Flag text of an edge flag word ("cut,scc,1073741824").
std::string rtm_edge_flags_to_string(uint32_t flags);
// "src => dst" of an engine edge and of a host edge ("<null>" for a missing end).
std::string rtm_edge_to_string(const RTM_EDGE *edge, const RTM_NETLIST &nl);
std::string tdb_edge_to_string(const TDB_EDGE *edge, const TDB_NETLIST *nl);
bool rtm_node_has_scc_edge(const RTM_NODE *node, const RTM_NETLIST &nl);
bool tdb_node_has_scc_edge(const TDB_NODE *node);
