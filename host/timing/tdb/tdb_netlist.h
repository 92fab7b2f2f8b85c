// The host timing netlist: nodes at cell pins, registers and ports; edges for cell arcs and for
// interconnect, each with four delays per corner and a worst-case slack written by the timing
// analysis. Ids are dense and paged (256 records per page); a freed record reads id -1, the
// smallest hole is reused first and the counts include holes. Fan-in lists are kept sorted by
// kind (clock, synchronous, combinational/asynchronous; within a kind the newest edge first) and
// fan-out lists newest first, linked through next-fanin / next-fanout ids on the edges, so the
// engine's own netlist can mirror them by the same rule. Observers attached with kind 3 hear every
// edit. Used by the engine (through the names below), host/timing/sta, host/timing/tdc and the annotator.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdb/tdb_defs.h"
#include "host/timing/tdb/tdb_re_hop.h"

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class TDB_NETLIST;
class TDB_NODE;
class TDB_EDGE;
class TDB_NETLIST_CELL;
class TDB_FANIN_EDGE_GROUP;
class TDB_FANOUT_EDGE_GROUP;

// Observer of netlist edits. The base does nothing; the netlist calls every attached observer
// after a change (before it for deletions, so the record is still readable).
class TDB_CALLBACK_INTERFACE
{
public:
    TDB_CALLBACK_INTERFACE() = default;
    virtual void tdb_callback_node_create(TDB_NODE *) {}
    virtual void tdb_callback_node_delete(TDB_NODE *) {}
    virtual void tdb_callback_edge_create(TDB_EDGE *) {}
    virtual void tdb_callback_edge_delete(TDB_EDGE *) {}
    virtual void tdb_callback_node_was_marked_as_duplicate(TDB_NODE *) {}
    virtual void tdb_callback_edge_was_marked_as_duplicate(TDB_EDGE *) {}
    virtual void tdb_callback_edge_swap_src_node(TDB_EDGE *, TDB_NODE * /*old_src*/) {}
    virtual void tdb_callback_edge_swap_dst_node(TDB_EDGE *, TDB_NODE * /*old_dst*/) {}
    virtual void tdb_callback_edge_delay_change(TDB_EDGE *) {}
    virtual void tdb_callback_record_edge_delay_change(TDB_EDGE *) {}
    // The edge's unateness or fan-in type changed.
    virtual void tdb_callback_edge_kind_change(TDB_EDGE *) {}
    // A register micro delay of the node changed.
    virtual void tdb_callback_node_delay_change(TDB_NODE *) {}
    virtual void tdb_callback_add_cell_to_netlist(TDB_NETLIST_CELL *) {}
    virtual void tdb_callback_remove_cell_from_netlist(TDB_NETLIST_CELL *) {}
    virtual void tdb_callback_corner_change(const TDB_CORNER *) {}
    virtual void tdb_callback_netlist_delete(TDB_NETLIST *) {}
    virtual ~TDB_CALLBACK_INTERFACE() = default;
};

// Iterator over a fan-in list (one kind, or all with kind 3) or a fan-out list.
class TDB_EDGE_ITERATOR
{
public:
    TDB_EDGE_ITERATOR() = default;
    TDB_EDGE_ITERATOR(const TDB_NETLIST *nl, TDB_EDGE_ID_TYPE id, uint32_t kind, bool fanin)
        : m_netlist(nl), m_id(id), m_kind(kind), m_fanin(fanin)
    {
    }
    TDB_EDGE *operator*() const;
    TDB_EDGE *operator->() const { return **this; }
    TDB_EDGE_ITERATOR &operator++();
    bool operator==(const TDB_EDGE_ITERATOR &o) const { return m_id == o.m_id; }
    bool operator!=(const TDB_EDGE_ITERATOR &o) const { return m_id != o.m_id; }
    TDB_EDGE_ID_TYPE id() const { return m_id; }

private:
    const TDB_NETLIST *m_netlist = nullptr;
    TDB_EDGE_ID_TYPE m_id = TDB_ILLEGAL_ID;
    uint32_t m_kind = TDB_EDGE_FANIN_TYPE_ALL;
    bool m_fanin = false;
};

// Per-node data that only some nodes have (names, instance names, register micro delays): each
// value held once in a store whose elements never move, named from the node record by a 32-bit
// index (-1: none); a released slot is reused by the next value.
template <typename T> class TDB_NODE_DATA_POOL
{
public:
    int32_t add(T value)
    {
        if (m_free.empty()) {
            m_items.push_back(std::move(value));
            return static_cast<int32_t>(m_items.size() - 1);
        }
        const int32_t idx = m_free.back();
        m_free.pop_back();
        m_items[static_cast<size_t>(idx)] = std::move(value);
        return idx;
    }
    void release(int32_t idx)
    {
        if (idx < 0)
            return;
        m_items[static_cast<size_t>(idx)] = T();
        m_free.push_back(idx);
    }
    // Every item, released ones (default values) included.
    template <typename F> void for_each_item(F &&f)
    {
        for (T &item : m_items)
            f(item);
    }
    const T &get(int32_t idx) const { return m_items[static_cast<size_t>(idx)]; }
    T &get(int32_t idx) { return m_items[static_cast<size_t>(idx)]; }
    size_t size() const { return m_items.size(); }

private:
    std::deque<T> m_items;
    std::vector<int32_t> m_free;
};

// The distinct sets of eight edge delays of a netlist: an edge keeps per corner the index of its
// set (4 bytes in place of 32). An edge's delays follow from its ends (cell arcs; routing delays
// live on the hops), so few sets are distinct: 46 over 230K edges of a 30K-net design. Set 0 is
// "every delay unset" and always there; another set counts the edge corners that use it and is
// reused for a new set once none does. A set never changes while it is used. Written by one
// thread at a time, like the rest of the netlist.
class TDB_EDGE_DELAY_SETS
{
public:
    TDB_EDGE_DELAY_SETS();
    const int32_t *get(uint32_t idx) const { return m_sets[idx].data(); }
    // The index of the set equal to d, counted once more (added when new; 0 when every delay is
    // unset).
    uint32_t acquire(const int32_t d[8]);
    // Counts one use of the set less.
    void release(uint32_t idx);
    size_t size() const { return m_sets.size(); }

private:
    using SET = std::array<int32_t, 8>;
    std::deque<SET> m_sets;
    std::vector<uint32_t> m_uses;
    std::vector<uint32_t> m_free;
    std::map<SET, uint32_t> m_index_of;
};

class TDB_NODE
{
public:
    TDB_NODE_ID_TYPE get_id() const { return m_id; }
    TDB_NODE_ID_TYPE get_debug_id() const { return m_id; }
    bool is_valid() const { return m_id != TDB_ILLEGAL_ID; }
    uint32_t get_flags() const { return m_flags; }
    void set_flags(uint32_t f) { m_flags = f; }
    bool is_pin() const { return (m_flags & TDB_NODE_FLAG_PIN) != 0; }
    bool is_reg() const { return (m_flags & TDB_NODE_FLAG_REGISTER) != 0; }
    bool is_latch() const { return (m_flags & TDB_NODE_FLAG_LATCH) != 0; }
    bool is_reg_or_latch() const { return (m_flags & TDB_NODE_FLAGS_REG_OR_LATCH) != 0; }
    bool is_keeper() const { return (m_flags & TDB_NODE_FLAGS_KEEPER) != 0; }
    bool is_sta_pin() const { return is_pin(); }
    bool is_sta_type(int type) const { return m_sta_type == type; }
    int get_sta_type() const { return m_sta_type; }
    TDB_NETLIST *get_netlist() const { return m_netlist; }
    // The node's own fan-in kind: synchronous for a register or latch, all kinds otherwise.
    uint32_t own_fanin_type() const { return is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ALL; }

    // Full name; the port part follows the last '~' (a buried node: instance name~own name).
    void get_string_name(const TDB_NETLIST *nl, std::string &out, HDB_HPATH_FORMAT_TYPE format = 0) const;
    // The node's own name (a buried node's without its instance name).
    const std::string &get_name() const;
    std::string get_port_name() const;
    const std::string &get_iname() const;

    CDB_ATOM_NODE *get_atom() const { return m_atom; }
    int64_t get_atom_id() const { return m_atom_id; }
    const CDB_ATOM_ITERM *get_iterm() const { return m_iterm; }
    const CDB_ATOM_OTERM *get_oterm() const { return m_oterm; }
    TDB_CELL_ID_TYPE get_cell_id() const { return m_cell_id; }

    // Register micro delay of a corner in ps (TDB_ILLEGAL_DELAY when unset).
    int32_t get_micro_delay(TDB_REGISTER_MICRO_DELAY which, const TDB_CORNER *corner = nullptr) const;
    void set_micro_delay(TDB_REGISTER_MICRO_DELAY which, int32_t value, const TDB_CORNER *corner = nullptr);

    TDB_EDGE_ID_TYPE first_fanin_id() const { return m_first_fanin; }
    TDB_EDGE_ID_TYPE first_fanout_id() const { return m_first_fanout; }
    TDB_EDGE_ITERATOR begin_fanin(uint32_t kind = TDB_EDGE_FANIN_TYPE_ALL) const;
    TDB_EDGE_ITERATOR end_fanin() const { return TDB_EDGE_ITERATOR(); }
    TDB_EDGE_ITERATOR begin_fanout() const;
    TDB_EDGE_ITERATOR end_fanout() const { return TDB_EDGE_ITERATOR(); }
    TDB_EDGE_ITERATOR begin_synch_edges() const { return begin_fanin(TDB_EDGE_FANIN_TYPE_SYNCH); }
    TDB_EDGE_ITERATOR begin_clock_edges() const { return begin_fanin(TDB_EDGE_FANIN_TYPE_CLOCK); }
    size_t fanin_edges_size(uint32_t kind = TDB_EDGE_FANIN_TYPE_ALL) const;
    size_t fanout_edges_size() const;
    size_t deprecated_synch_edges_size() const { return fanin_edges_size(TDB_EDGE_FANIN_TYPE_SYNCH); }
    size_t deprecated_clock_edges_size() const { return fanin_edges_size(TDB_EDGE_FANIN_TYPE_CLOCK); }
    bool fanin_edges_empty() const { return fanin_edges_size(own_fanin_type()) == 0; }
    bool synch_edges_empty() const { return deprecated_synch_edges_size() == 0; }
    bool fanout_edges_empty() const { return m_first_fanout == TDB_ILLEGAL_ID; }
    TDB_EDGE *fanout_edges_find_edge_with_destination(const TDB_NODE *dst) const;
    // The node's edge groups.
    TDB_FANIN_EDGE_GROUP fanin_edges() const;
    TDB_FANOUT_EDGE_GROUP fanout_edges() const;
    TDB_EDGE *synch_edges_find_edge_with_source(const TDB_NODE *src) const;
    // Fan-in kind of an edge leaving this node into a register or latch.
    TDB_EDGE_FANIN_TYPE deprecated_get_edge_fanin_type() const;

private:
    friend class TDB_NETLIST;
    friend class TDB_MANAGER;
    friend class TDB_FANIN_EDGE_GROUP;
    friend class TDB_FANOUT_EDGE_GROUP;
    friend class TDB_NETLIST_CELL;
    TDB_EDGE_ID_TYPE m_first_fanin = TDB_ILLEGAL_ID;
    TDB_EDGE_ID_TYPE m_first_fanout = TDB_ILLEGAL_ID;
    TDB_NODE_ID_TYPE m_id = TDB_ILLEGAL_ID;
    uint32_t m_flags = 0;
    int m_sta_type = TDB_STA_TYPE_OUTPUT_TERM;
    TDB_CELL_ID_TYPE m_cell_id = TDB_ILLEGAL_ID;
    int64_t m_atom_id = -1;
    TDB_NETLIST *m_netlist = nullptr;
    CDB_ATOM_NODE *m_atom = nullptr;
    const CDB_ATOM_ITERM *m_iterm = nullptr;
    const CDB_ATOM_OTERM *m_oterm = nullptr;
    // Indices into the netlist's node data pools (-1: an empty name, no micro delays).
    int32_t m_name = -1;
    int32_t m_iname = -1;
    int32_t m_micro = -1; // TDB_MICRO_COUNT per corner
};

class TDB_EDGE
{
public:
    TDB_EDGE_ID_TYPE get_id() const { return m_id; }
    TDB_EDGE_ID_TYPE get_debug_id() const { return m_id; }
    bool is_valid() const { return m_id != TDB_ILLEGAL_ID; }
    uint32_t get_flags() const { return m_flags; }
    void set_flags(uint32_t f) { m_flags = f; }
    bool is_cut() const { return (m_flags & TDB_EDGE_FLAG_CUT) != 0; }
    void set_cut(bool on) { m_flags = on ? (m_flags | TDB_EDGE_FLAG_CUT) : (m_flags & ~TDB_EDGE_FLAG_CUT); }
    bool is_cell_arc() const { return (m_flags & TDB_EDGE_FLAG_CELL_ARC) != 0; }
    void set_cell_arc(bool on)
    {
        m_flags = on ? (m_flags | TDB_EDGE_FLAG_CELL_ARC) : (m_flags & ~TDB_EDGE_FLAG_CELL_ARC);
    }
    bool is_ic_edge() const { return !is_cell_arc(); }
    TDB_EDGE_FANIN_TYPE get_fanin_type() const
    {
        return static_cast<TDB_EDGE_FANIN_TYPE>((m_flags & TDB_EDGE_FANIN_MASK) >> TDB_EDGE_FANIN_SHIFT);
    }
    CDB_UNATENESS_ENUM get_unateness() const
    {
        return static_cast<CDB_UNATENESS_ENUM>((m_flags & TDB_EDGE_UNATENESS_MASK) >> TDB_EDGE_UNATENESS_SHIFT);
    }
    // 0 positive, 1 negative, 2 non-unate; the stored delay slots follow the unateness.
    void set_unateness(CDB_UNATENESS_ENUM u);

    TDB_NODE *get_src_node() const;
    TDB_NODE *get_dst_node() const;
    TDB_NODE_ID_TYPE get_src_id() const { return m_src; }
    TDB_NODE_ID_TYPE get_dst_id() const { return m_dst; }
    TDB_EDGE_ID_TYPE get_next_fanout_id() const { return m_next_fanout; }
    TDB_EDGE_ID_TYPE get_next_fanin_id() const { return m_next_fanin; }
    TDB_NETLIST *get_netlist() const { return m_netlist; }

    // Worst-case slack written by the timing analysis; TDB_NO_SLACK when not timed.
    int32_t get_wc_slack() const { return m_wc_slack; }
    void set_wc_slack(int32_t s) { m_wc_slack = s; }

    // The four delays (max rise, min rise, max fall, min fall) in ps; null corner = current.
    void get_4_delays(int32_t &max_rise, int32_t &min_rise, int32_t &max_fall, int32_t &min_fall,
                      const TDB_CORNER *corner = nullptr) const;
    void set_4_delays(int32_t max_rise, int32_t min_rise, int32_t max_fall, int32_t min_fall,
                      const TDB_CORNER *corner = nullptr);
    // All eight delays: index bit 2 selects min, bit 1 a falling input, bit 0 a falling output.
    void get_all_delays(int32_t out[8], const TDB_CORNER *corner = nullptr) const;
    // add: adds to the stored values (an unset value counts as 0); else replaces them.
    void set_or_add_all_delays(const int32_t in[8], const TDB_CORNER *corner = nullptr, bool add = false);
    int32_t get_delay(TDB_MAXMIN mm, TDB_DELAY_EDGE edge, const TDB_CORNER *corner = nullptr) const;
    void set_or_add_delay(TDB_MAXMIN mm, TDB_DELAY_EDGE edge, int32_t value, const TDB_CORNER *corner = nullptr,
                          bool add = false);
    // Adds value to the maximum (or minimum) delay of both transitions (an unset delay counts as 0).
    void add_delay(TDB_MAXMIN mm, int32_t value, const TDB_CORNER *corner = nullptr)
    {
        set_or_add_delay(mm, TDB_DELAY_EDGE_BOTH, value, corner, true);
    }

    // A new edge between src and dst with this edge's flags, delays and hop; fanin_type 3 keeps
    // this edge's fan-in kind.
    TDB_EDGE *clone(TDB_NETLIST *nl, TDB_NODE *src, TDB_NODE *dst, uint32_t fanin_type = TDB_EDGE_FANIN_TYPE_ALL) const;
    // Move one end; the id, flags and delays stay (the second form gives the edge the fan-in kind
    // it has at its new destination).
    void swap_src_node(TDB_NODE *new_src);
    void swap_dst_node(TDB_NODE *new_dst);
    void swap_dst_node(TDB_NODE *new_dst, uint32_t fanin_type);

private:
    friend class TDB_NETLIST;
    friend class TDB_MANAGER;
    friend class TDB_EDGE_ITERATOR;
    friend class TDB_FANIN_EDGE_GROUP;
    friend class TDB_FANOUT_EDGE_GROUP;
    const int32_t *slot(const TDB_CORNER *corner) const;
    // Replaces the edge's eight delays of the corner.
    void write_slot(const TDB_CORNER *corner, const int32_t s[8]);

    TDB_EDGE_ID_TYPE m_id = TDB_ILLEGAL_ID;
    TDB_NODE_ID_TYPE m_src = TDB_ILLEGAL_ID;
    TDB_NODE_ID_TYPE m_dst = TDB_ILLEGAL_ID;
    TDB_EDGE_ID_TYPE m_next_fanout = TDB_ILLEGAL_ID;
    TDB_EDGE_ID_TYPE m_next_fanin = TDB_ILLEGAL_ID;
    TDB_EDGE_ID_TYPE m_prev_fanout = TDB_ILLEGAL_ID;
    TDB_EDGE_ID_TYPE m_prev_fanin = TDB_ILLEGAL_ID;
    uint32_t m_flags = 0;
    int32_t m_wc_slack = TDB_NO_SLACK;
    TDB_RE_HOP_ID m_re_hop = TDB_ILLEGAL_ID;
    TDB_NETLIST *m_netlist = nullptr;
    // The delays live in the netlist's delay pages (8 per edge and corner index).
};

// Fan-in edges of one kind (3: all) of a node, as a range. The node's group can also be asked
// with the netlist and the kind per call (TDB_NODE::fanin_edges()).
class TDB_FANIN_EDGE_GROUP
{
public:
    TDB_FANIN_EDGE_GROUP(const TDB_NETLIST *nl, const TDB_NODE *node, uint32_t kind)
        : m_netlist(nl), m_node(node), m_kind(kind)
    {
    }
    explicit TDB_FANIN_EDGE_GROUP(const TDB_NODE *node);
    TDB_EDGE_ITERATOR begin() const;
    TDB_EDGE_ITERATOR end() const { return TDB_EDGE_ITERATOR(); }
    bool empty() const { return begin() == end(); }
    size_t size() const;
    TDB_EDGE *find_edge_with_source(const TDB_NODE *src) const;
    TDB_EDGE_ITERATOR begin(const TDB_NETLIST *nl, uint32_t kind) const { return with(nl, kind).begin(); }
    TDB_EDGE_ITERATOR end(const TDB_NETLIST *, uint32_t) const { return TDB_EDGE_ITERATOR(); }
    bool empty(const TDB_NETLIST *nl, uint32_t kind) const { return with(nl, kind).empty(); }
    size_t size(const TDB_NETLIST *nl, uint32_t kind) const { return with(nl, kind).size(); }
    TDB_EDGE *find_edge_with_source(const TDB_NETLIST *nl, const TDB_NODE *src, uint32_t kind) const
    {
        return with(nl, kind).find_edge_with_source(src);
    }

private:
    TDB_FANIN_EDGE_GROUP with(const TDB_NETLIST *nl, uint32_t kind) const { return {nl, m_node, kind}; }

public:

private:
    const TDB_NETLIST *m_netlist;
    const TDB_NODE *m_node;
    uint32_t m_kind;
};

class TDB_FANOUT_EDGE_GROUP
{
public:
    TDB_FANOUT_EDGE_GROUP(const TDB_NETLIST *nl, const TDB_NODE *node) : m_netlist(nl), m_node(node) {}
    explicit TDB_FANOUT_EDGE_GROUP(const TDB_NODE *node);
    TDB_EDGE_ITERATOR begin() const;
    TDB_EDGE_ITERATOR end() const { return TDB_EDGE_ITERATOR(); }
    bool empty() const { return begin() == end(); }
    size_t size() const;
    TDB_EDGE *find_edge_with_destination(const TDB_NODE *dst) const;
    TDB_EDGE_ITERATOR begin(const TDB_NETLIST *nl) const { return TDB_FANOUT_EDGE_GROUP(nl, m_node).begin(); }
    TDB_EDGE_ITERATOR end(const TDB_NETLIST *) const { return TDB_EDGE_ITERATOR(); }
    bool empty(const TDB_NETLIST *nl) const { return TDB_FANOUT_EDGE_GROUP(nl, m_node).empty(); }
    size_t size(const TDB_NETLIST *nl) const { return TDB_FANOUT_EDGE_GROUP(nl, m_node).size(); }

private:
    const TDB_NETLIST *m_netlist;
    const TDB_NODE *m_node;
};

struct TDB_CELL_INFO
{
    CDB_ATOM_NODE *m_atom = nullptr;
    int64_t m_atom_id = -1;
    std::string m_iname;
    CDB_ATOM_NODE *get_atom() const { return m_atom; }
};

// The nodes of one atom: its input-term nodes, output-term nodes and buried nodes.
class TDB_NETLIST_CELL
{
public:
    TDB_CELL_ID_TYPE get_id() const { return m_id; }
    const TDB_CELL_INFO &get_info() const { return m_info; }
    const std::vector<TDB_NODE_ID_TYPE> &inputs() const { return m_inputs; }
    const std::vector<TDB_NODE_ID_TYPE> &outputs() const { return m_outputs; }
    const std::vector<TDB_NODE_ID_TYPE> &buried() const { return m_buried; }
    // A node of the cell with that instance name and name (register or combinational).
    TDB_NODE *find_node(const TDB_NETLIST *nl, const std::string &iname, const std::string &name, bool is_reg) const;
    // Takes the node out of the cell's lists; the node stays in the netlist.
    bool remove_node_from_cell(TDB_NETLIST *nl, TDB_NODE *node);
    // A new description of the cell's atom (after the atom was renamed).
    void set_info(const TDB_CELL_INFO &info) { m_info = info; }

private:
    friend class TDB_NETLIST;
    friend class TDB_MANAGER;
    TDB_CELL_ID_TYPE m_id = TDB_ILLEGAL_ID;
    TDB_CELL_INFO m_info;
    std::vector<TDB_NODE_ID_TYPE> m_inputs, m_outputs, m_buried;
};

class TDB_NETLIST
{
public:
    TDB_NETLIST();
    ~TDB_NETLIST();
    TDB_NETLIST(const TDB_NETLIST &) = delete;
    TDB_NETLIST &operator=(const TDB_NETLIST &) = delete;

    // Counts include holes: valid ids are 0 .. count-1, a hole reads id -1.
    int get_node_count() const { return m_node_size; }
    int get_edge_count() const { return m_edge_size; }
    int get_num_live_nodes() const { return m_node_size - static_cast<int>(m_free_nodes.size()); }
    int get_num_live_edges() const { return m_edge_size - static_cast<int>(m_free_edges.size()); }
    // The record of an id (free records have id -1); null outside 0 .. count-1.
    TDB_NODE *get_node(TDB_NODE_ID_TYPE id) const;
    TDB_EDGE *get_edge(TDB_EDGE_ID_TYPE id) const;
    TDB_NODE *get_live_node(TDB_NODE_ID_TYPE id) const;
    TDB_EDGE *get_live_edge(TDB_EDGE_ID_TYPE id) const;

    // Node creation. create_node makes the node of an atom term (or a port node for null terms).
    TDB_NODE *create_node(const std::string &name, uint32_t flags, int sta_type, CDB_ATOM_NODE *atom = nullptr,
                          int64_t atom_id = -1, const CDB_ATOM_ITERM *iterm = nullptr,
                          const CDB_ATOM_OTERM *oterm = nullptr);
    TDB_NODE *create_node(const CDB_ATOM_ITERM *iterm);
    // Room for the nodes of that many input and output terms (a whole design's build).
    void reserve_term_nodes(size_t iterms, size_t oterms);
    // A node inside the atom's cell (kind TDB_BURIED_COMB or TDB_BURIED_REGISTER).
    TDB_NODE *create_buried_node(int kind, CDB_ATOM_NODE *atom, int64_t atom_id, const std::string &iname,
                                 const std::string &name);
    // Deletes an edgeless node (with force, its edges are deleted first). False when it has edges.
    bool delete_node(TDB_NODE *node, bool force = false);

    // A new edge; it is a cell arc until bit 16 is cleared. hop: routing-element hop or -1.
    TDB_EDGE *create_edge_internal(TDB_NODE *src, TDB_NODE *dst, uint32_t fanin_type, TDB_RE_HOP_ID hop = TDB_ILLEGAL_ID);
    // Observers hear the deletion with the edge still readable.
    void delete_edge(TDB_EDGE *edge);
    void set_edge_fanin_type(TDB_EDGE *edge, uint32_t fanin_type);

    // Cells.
    TDB_NETLIST_CELL *create_cell(CDB_ATOM_NODE *atom, int64_t atom_id, const std::string &iname);
    void add_node_to_cell(TDB_NETLIST_CELL *cell, TDB_NODE *node, int role /*0 in, 1 out, 2 buried*/);
    TDB_NETLIST_CELL *get_cell_from_cell_id(TDB_CELL_ID_TYPE id) const;
    TDB_NETLIST_CELL *get_cell_from_atom_id(int64_t atom_id) const;
    TDB_NETLIST_CELL *get_cell_from_tdb_node(const TDB_NODE *node) const;
    std::vector<TDB_CELL_ID_TYPE> get_cell_ids() const;
    // The cell of a deleted atom goes: its nodes stay, detached from the atom (detach_node_from_atom).
    void delete_cell(TDB_NETLIST_CELL *cell);
    // The node no longer names an atom: no cell id, no atom, no atom term (the term look-ups
    // forget it).
    void detach_node_from_atom(TDB_NODE *node);
    // The reverse, for a node that names no atom (no cell, no term): it joins the cell (role 0
    // input, 1 output, 2 buried) and names the cell's atom; with a term it stands for that term
    // (an input or output term node, no longer buried) and the term look-ups find it. False,
    // nothing changed, when the node already names an atom or the term has a node.
    bool attach_node_to_atom(TDB_NODE *node, TDB_NETLIST_CELL *cell, int role, const CDB_ATOM_ITERM *iterm = nullptr,
                             const CDB_ATOM_OTERM *oterm = nullptr);

    // Atom terms and routing elements.
    TDB_NODE *get_tdb_node_from_iterm(const CDB_ATOM_ITERM *iterm) const;
    TDB_NODE *get_tdb_node_from_oterm(const CDB_ATOM_OTERM *oterm) const;
    TDB_EDGE *get_ic_edge_to_iterm(const CDB_ATOM_ITERM *iterm) const;
    DEV_GLOBAL_ID get_re_gid_for_node(const TDB_NODE *node) const;
    TDB_NODE *get_node_for_re_gid(DEV_GLOBAL_ID gid) const;
    void register_node_with_re_gid(TDB_NODE *node, DEV_GLOBAL_ID gid);
    TDB_RE_HOP_ID get_re_hop_for_ic_edge(const TDB_EDGE *edge) const;
    // -1 clears the hop of the edge.
    void override_re_hop_for_ic_edge(TDB_EDGE *edge, TDB_RE_HOP_ID hop);
    bool has_hipi_res() const { return !m_gid_to_node.empty(); }
    TDB_NODE *find_node_by_name(const std::string &name) const;

    // Corners and delays.
    TDB_CORNER_MANAGER m_corner_manager;
    TDB_RE_HOP_MANAGER m_re_hop_manager;
    TDB_CORNER_MANAGER &get_corner_manager() { return m_corner_manager; }
    const TDB_CORNER_MANAGER &get_corner_manager() const { return m_corner_manager; }
    // The delay data of corner position index leaves the netlist (edge delays, register micro
    // delays, routing hop delays); the data of later positions moves one down. Called by the
    // corner manager when it unloads a corner.
    void erase_corner_data(int index);
    TDB_RE_HOP_MANAGER &get_re_hop_manager() { return m_re_hop_manager; }
    const TDB_RE_HOP_MANAGER &get_re_hop_manager() const { return m_re_hop_manager; }
    TDB_RE_HOP_DELAYS &get_re_hop_delays(const TDB_CORNER *corner);
    const TDB_RE_HOP_DELAYS &get_re_hop_delays(const TDB_CORNER *corner) const;
    const TDB_CORNER *resolve_corner(const TDB_CORNER *corner) const;

    // Retimer mode: the netlist is being edited by the engine.
    bool in_retimer_mode() const { return m_retimer_mode; }
    void set_retimer_mode(bool on) { m_retimer_mode = on; }

    // Observers.
    void attach_or_detach_observer(int type, TDB_CALLBACK_INTERFACE *observer, bool attach);
    void fire_corner_change(const TDB_CORNER *corner);
    void fire_edge_delay_change(TDB_EDGE *edge);

    // Text dump of every live node and edge, with the delays of every corner. False when the file
    // cannot be written.
    bool dump_to_file(const std::string &path, bool with_delays = true) const;
    std::string dump_to_string(bool with_delays = true) const;
    // XML dump: a <tdb_netlist> element with one <node> per live node (id, name, flags, kind, cell,
    // gid) holding its <fanin> edges (id, source, flags, fan-in kind, hop, slack, and per corner
    // the four delays; one corner only when given). False when the file cannot be written.
    bool dump_netlist(const std::string &path, const TDB_CORNER *corner = nullptr, int = 1) const;
    void dump_netlist_xml(std::ostream &os, const TDB_CORNER *corner = nullptr) const;
    // Gives back memory the record tables hold beyond their use.
    void shrink_to_fit();
    // Dump of the nodes named in the INI value "tdb_dump_select_nodes" (names separated by
    // commas) with their fan-in and fan-out edges and delays at the corner; nothing is written
    // when the value is empty. False when the file cannot be written.
    bool dump_select_nodes_from_ini(const std::string &path, const TDB_CORNER *corner = nullptr) const;
    // Approximate memory held by the records, in bytes, and its text.
    size_t get_memory_usage() const;
    std::string debug_dump_memory_usage() const;

    // Counter bumped by every structural or delay edit (the timer compares it).
    uint64_t get_edit_stamp() const { return m_edit_stamp; }
    // Counter bumped by the edits no observer hears of (cells attached or detached, a corner's
    // data erased): a timer that follows the edits node by node must analyse afresh after one.
    uint64_t get_unobserved_edit_count() const { return m_unobserved_edits; }
    // Unique per netlist object of the process (a new netlist never reuses one).
    uint64_t get_serial() const { return m_serial; }

private:
    friend class TDB_NODE;
    friend class TDB_EDGE;
    friend class TDB_MANAGER;
    friend class TDB_NETLIST_CELL;
    TDB_NODE_ID_TYPE alloc_node_id();
    TDB_EDGE_ID_TYPE alloc_edge_id();
    void free_node_id(TDB_NODE_ID_TYPE id);
    void free_edge_id(TDB_EDGE_ID_TYPE id);
    void link_fanin(TDB_NODE *dst, TDB_EDGE *edge);
    void unlink_fanin(TDB_NODE *dst, TDB_EDGE *edge);
    void link_fanout(TDB_NODE *src, TDB_EDGE *edge);
    void unlink_fanout(TDB_NODE *src, TDB_EDGE *edge);
    void reset_node(TDB_NODE &n);
    void reset_edge(TDB_EDGE &e);
    // The node's name, instance name and micro delays (the persisted form sets them as a whole).
    void set_node_name(TDB_NODE &n, const std::string &name);
    void set_node_iname(TDB_NODE &n, const std::string &iname);
    const std::vector<int32_t> &node_micro_delays(const TDB_NODE &n) const;
    void set_node_micro_delays(TDB_NODE &n, std::vector<int32_t> delays);
    template <typename F> void notify(F &&f);

    std::vector<std::unique_ptr<std::array<TDB_NODE, TDB_PAGE_SIZE>>> m_node_pages;
    std::vector<std::unique_ptr<std::array<TDB_EDGE, TDB_PAGE_SIZE>>> m_edge_pages;
    // Edge delays beside the edge pages: per page and corner index one block of set indices into
    // m_edge_delay_sets, one per edge, made on the first write of a delay of that corner to an
    // edge of the page (null, or set 0: every delay unset). Delays are written by one thread at a
    // time.
    std::vector<std::vector<std::unique_ptr<uint32_t[]>>> m_edge_delay_pages;
    TDB_EDGE_DELAY_SETS m_edge_delay_sets;
    // Node names and instance names (most nodes have neither) and register micro delays, written
    // by one thread at a time like the edge delays.
    TDB_NODE_DATA_POOL<std::string> m_node_strings;
    TDB_NODE_DATA_POOL<std::vector<int32_t>> m_node_micro;
    const int32_t *edge_delays(TDB_EDGE_ID_TYPE id, int corner_index) const;
    void set_edge_delays(TDB_EDGE_ID_TYPE id, int corner_index, const int32_t d[8]);
    void clear_edge_delays(TDB_EDGE_ID_TYPE id);
    // An edge's delays as one vector, 8 per corner index up to the last corner with a delay set
    // (the form the persisted netlist stores), and back.
    std::vector<int32_t> edge_delay_vector(TDB_EDGE_ID_TYPE id) const;
    void set_edge_delay_vector(TDB_EDGE_ID_TYPE id, const std::vector<int32_t> &delays);
    int m_node_size = 0;
    int m_edge_size = 0;
    std::set<int> m_free_nodes;
    std::set<int> m_free_edges;
    std::unordered_map<TDB_CELL_ID_TYPE, std::unique_ptr<TDB_NETLIST_CELL>> m_cells;
    TDB_CELL_ID_TYPE m_next_cell_id = 0;
    std::unordered_map<int64_t, TDB_CELL_ID_TYPE> m_atom_to_cell;
    std::unordered_map<const CDB_ATOM_ITERM *, TDB_NODE_ID_TYPE> m_iterm_nodes;
    std::unordered_map<const CDB_ATOM_OTERM *, TDB_NODE_ID_TYPE> m_oterm_nodes;
    std::unordered_map<DEV_GLOBAL_ID, TDB_NODE_ID_TYPE> m_gid_to_node;
    std::unordered_map<TDB_NODE_ID_TYPE, DEV_GLOBAL_ID> m_node_to_gid;
    std::vector<TDB_RE_HOP_DELAYS> m_hop_delays; // per corner index
    std::vector<std::pair<int, TDB_CALLBACK_INTERFACE *>> m_observers;
    bool m_retimer_mode = false;
    uint64_t m_edit_stamp = 0;
    uint64_t m_unobserved_edits = 0;
    uint64_t m_serial;
};

// The look-ups every walk makes, inline.
inline TDB_NODE *TDB_NETLIST::get_node(TDB_NODE_ID_TYPE id) const
{
    if (id < 0 || id >= m_node_size)
        return nullptr;
    return &(*m_node_pages[id >> TDB_PAGE_SHIFT])[id & (TDB_PAGE_SIZE - 1)];
}

inline TDB_NODE *TDB_NETLIST::get_live_node(TDB_NODE_ID_TYPE id) const
{
    TDB_NODE *n = get_node(id);
    return n && n->is_valid() ? n : nullptr;
}

inline TDB_NODE *TDB_EDGE::get_src_node() const { return m_netlist ? m_netlist->get_live_node(m_src) : nullptr; }
inline TDB_NODE *TDB_EDGE::get_dst_node() const { return m_netlist ? m_netlist->get_live_node(m_dst) : nullptr; }

// The atom of a node, or null.
CDB_ATOM_NODE *tdb_get_atom_from_node(const TDB_NODE *node, const TDB_NETLIST *nl = nullptr);
// Fan-in kind for an atom input port type (7 clock, 10 synchronous data, else combinational).
TDB_EDGE_FANIN_TYPE deprecated_get_edge_fanin_type_for_input_type(int port_type);
TDB_EDGE_FANIN_TYPE deprecated_get_edge_fanin_type(const TDB_EDGE *edge);
