// Timing netlist records, id stores, fan-in / fan-out lists, cells, delays, the text and XML dumps.
#include "host/timing/tdb/tdb_netlist.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/gen/xml_writer.h"
#include "host/support/msg/msg_internal_error.h"

// The text of the condition goes into the report. The do/while (0) makes the macro a single
// statement, so it can stand in an if without braces. Nothing here switches the checks off in
// release builds.
#define TDB_ASSERT(c)                                                                                    \
    do {                                                                                                 \
        if (!(c))                                                                                        \
            MSG_INTERNAL_ERROR::report(#c, "TDB", __FILE__, __LINE__);                                   \
    } while (0)

namespace {

// The marker is an ordinary int32_t (-2147483647), so it has to be tested for before a delay is
// added or compared; otherwise it would win each minimum and spoil each sum.
inline bool delay_unset(int32_t d) { return d == TDB_ILLEGAL_DELAY; }

// Slots of the eight delays: bit 2 min, bit 1 falling input, bit 0 falling output.
inline int slot_index(int minmax, int in_fall, int out_fall) { return minmax * 4 + in_fall * 2 + out_fall; }

// An unset delay does not take part: worse(120, unset) is 120 for max and for min, and two unset
// delays give unset. With both set, 100 and 120 give 120 for max and 100 for min.
int32_t worse(int32_t a, int32_t b, bool is_max)
{
    if (delay_unset(a))
        return b;
    if (delay_unset(b))
        return a;
    return is_max ? std::max(a, b) : std::min(a, b);
}

// The output-transition delay of kind (mm, out_fall) from the eight slots, by unateness.
int32_t delay_of(const int32_t *s, CDB_UNATENESS_ENUM u, int mm, int out_fall)
{
    // Unateness tells which input transition causes the output transition. Max rise (mm 0,
    // out_fall 0) is read from slot 0 when positive, from slot 2 when negative, and as the worse
    // of slots 0 and 2 when non-unate.
    switch (u) {
    case CDB_UNATENESS_POSITIVE:
        return s[slot_index(mm, out_fall, out_fall)];
    case CDB_UNATENESS_NEGATIVE:
        return s[slot_index(mm, 1 - out_fall, out_fall)];
    default:
        return worse(s[slot_index(mm, 0, out_fall)], s[slot_index(mm, 1, out_fall)], mm == TDB_MAX);
    }
}

// Counterpart of delay_of: it writes the slots that delay_of reads for the same unateness, so a
// value stored without add reads back unchanged. On a non-unate edge both input transitions get
// it.
void set_delay_of(int32_t *s, CDB_UNATENESS_ENUM u, int mm, int out_fall, int32_t v, bool add)
{
    // With add, 100 plus 20 gives 120, an unset slot takes the 20, and an unset v leaves a set
    // slot alone. Without add, v replaces the slot even when v is unset, which clears it.
    auto put = [&](int idx) {
        if (add && !delay_unset(s[idx]) && !delay_unset(v))
            s[idx] += v;
        else if (!add || delay_unset(s[idx]))
            s[idx] = v;
    };
    switch (u) {
    case CDB_UNATENESS_POSITIVE:
        put(slot_index(mm, out_fall, out_fall));
        break;
    case CDB_UNATENESS_NEGATIVE:
        put(slot_index(mm, 1 - out_fall, out_fall));
        break;
    default:
        put(slot_index(mm, 0, out_fall));
        put(slot_index(mm, 1, out_fall));
        break;
    }
}

// Returned by TDB_EDGE::slot when an edge has no data at a corner, so that the readers need no
// null test.
const int32_t s_no_delays[8] = {TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY,
                                TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY};

} // namespace

// ---------------------------------------------------------------- edge delay sets

TDB_EDGE_DELAY_SETS::TDB_EDGE_DELAY_SETS()
{
    // Set 0 is the set with eight unset delays. It is in the map from the start, so acquire finds
    // it for such input, and a zero-filled block of set indexes means "no delays" without further
    // work.
    SET none;
    none.fill(TDB_ILLEGAL_DELAY);
    m_sets.push_back(none);
    m_uses.push_back(0);
    m_index_of.emplace(none, 0);
}

// Edges with the same eight delays share one set, found by value and kept alive by a use count. A
// caller has to pair each acquire with one release, and must not change a set in place, since
// other edges may refer to it.
uint32_t TDB_EDGE_DELAY_SETS::acquire(const int32_t d[8])
{
    SET key;
    std::copy_n(d, 8, key.begin());
    auto it = m_index_of.find(key);
    if (it == m_index_of.end()) {
        uint32_t idx;
        // An index in the free list has a use count of 0 already, so only its values need
        // replacing.
        if (!m_free.empty()) {
            idx = m_free.back();
            m_free.pop_back();
            m_sets[idx] = key;
        } else {
            if (m_sets.size() >= UINT32_MAX)
                MSG_INTERNAL_ERROR::report("m_sets.size() < UINT32_MAX", "TDB", __FILE__, __LINE__);
            idx = static_cast<uint32_t>(m_sets.size());
            m_sets.push_back(key);
            m_uses.push_back(0);
        }
        it = m_index_of.emplace(key, idx).first;
    }
    // Set 0 is permanent, so its uses are not counted; release skips it in the same way.
    if (it->second != 0)
        ++m_uses[it->second];
    return it->second;
}

void TDB_EDGE_DELAY_SETS::release(uint32_t idx)
{
    if (idx == 0)
        return;
    TDB_ASSERT(idx < m_uses.size() && m_uses[idx] > 0);
    // The map entry must go together with the last use, or acquire would find an index that is
    // also in the free list and about to be refilled with other delays.
    if (--m_uses[idx] == 0) {
        m_index_of.erase(m_sets[idx]);
        m_free.push_back(idx);
    }
}

// ---------------------------------------------------------------- iterators

TDB_EDGE *TDB_EDGE_ITERATOR::operator*() const { return m_netlist ? m_netlist->get_edge(m_id) : nullptr; }

// The step reads the link out of the current edge, so that edge must not be deleted or moved to
// another list while an iterator stands on it. Fetch the next position first when editing in a
// loop.
TDB_EDGE_ITERATOR &TDB_EDGE_ITERATOR::operator++()
{
    const TDB_EDGE *e = m_netlist->get_edge(m_id);
    TDB_ASSERT(e != nullptr);
    if (!m_fanin) {
        m_id = e->m_next_fanout;
    } else {
        m_id = e->m_next_fanin;
        // link_fanin keeps fan-in lists sorted by kind, so the first edge of another kind ends a
        // walk over one kind; no later edge can match.
        if (m_id != TDB_ILLEGAL_ID && m_kind != TDB_EDGE_FANIN_TYPE_ALL &&
            m_netlist->get_edge(m_id)->get_fanin_type() != m_kind)
            m_id = TDB_ILLEGAL_ID;
    }
    return *this;
}

// ---------------------------------------------------------------- node

namespace {
// Shared empty values, so that the getters can return references for nodes that have no name or no
// micro delays.
const std::string s_no_string;
const std::vector<int32_t> s_no_micro;
} // namespace

const std::string &TDB_NODE::get_name() const { return m_name < 0 ? s_no_string : m_netlist->m_node_strings.get(m_name); }

const std::string &TDB_NODE::get_iname() const
{
    return m_iname < 0 ? s_no_string : m_netlist->m_node_strings.get(m_iname);
}

// Instance name "u1" and name "q" give "u1~q"; node 12 without a name gives "tdb_node:12". The
// netlist and format arguments have no effect. find_node_by_name compares with this text, so a
// change of the form changes what it finds.
void TDB_NODE::get_string_name(const TDB_NETLIST *, std::string &out, HDB_HPATH_FORMAT_TYPE) const
{
    if (m_id == TDB_ILLEGAL_ID)
        out = "<free node>";
    else if (get_name().empty())
        out = "tdb_node:" + std::to_string(m_id);
    else if (!get_iname().empty())
        out = get_iname() + "~" + get_name(); // a buried node: instance name, then its own name
    else
        out = get_name();
}

std::string TDB_NODE::get_port_name() const
{
    const std::string &name = get_name();
    // With an instance name kept apart, the node's own name is already the part after the '~'.
    if (!get_iname().empty())
        return name;
    auto pos = name.rfind('~');
    // Takes the text after the last '~': "u1~a" gives "a", while "clk" gives an empty string.
    return pos == std::string::npos ? std::string() : name.substr(pos + 1);
}

int32_t TDB_NODE::get_micro_delay(TDB_REGISTER_MICRO_DELAY which, const TDB_CORNER *corner) const
{
    const TDB_CORNER *c = m_netlist->resolve_corner(corner);
    if (!c)
        return TDB_ILLEGAL_DELAY;
    const std::vector<int32_t> &micro = m_netlist->node_micro_delays(*this);
    // The delays lie flat, four for each corner: TDB_MICRO_TCO (3) at corner 1 is entry 1 * 4 + 3
    // = 7.
    size_t idx = static_cast<size_t>(c->get_index()) * TDB_MICRO_COUNT + which;
    // The list reaches only as far as the highest corner written, so a missing entry reads as
    // unset. The index -1 of an erased corner turns into a huge number and ends here too.
    return idx < micro.size() ? micro[idx] : TDB_ILLEGAL_DELAY;
}

void TDB_NODE::set_micro_delay(TDB_REGISTER_MICRO_DELAY which, int32_t value, const TDB_CORNER *corner)
{
    const TDB_CORNER *c = m_netlist->resolve_corner(corner);
    TDB_ASSERT(c != nullptr);
    // A node gets its list at the first write; until then m_micro is negative and
    // node_micro_delays gives the shared empty list.
    if (m_micro < 0)
        m_micro = m_netlist->m_node_micro.add({});
    std::vector<int32_t> &micro = m_netlist->m_node_micro.get(m_micro);
    size_t idx = static_cast<size_t>(c->get_index()) * TDB_MICRO_COUNT + which;
    // Grows to whole corners: a first write at corner 2 makes 12 entries, the other 11 of them
    // unset.
    if (idx >= micro.size())
        micro.resize((c->get_index() + 1) * TDB_MICRO_COUNT, TDB_ILLEGAL_DELAY);
    micro[idx] = value;
    // The stamp moves before the callback, so an observer that reads it there already sees the new
    // value.
    ++m_netlist->m_edit_stamp;
    m_netlist->notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_node_delay_change(this); });
}

TDB_EDGE_ITERATOR TDB_NODE::begin_fanin(uint32_t kind) const
{
    return TDB_FANIN_EDGE_GROUP(m_netlist, this, kind).begin();
}

// The kind 3 (TDB_EDGE_FANIN_TYPE_ALL) has no effect here: the iterator filters by kind on fan-in
// lists only.
TDB_EDGE_ITERATOR TDB_NODE::begin_fanout() const { return TDB_EDGE_ITERATOR(m_netlist, m_first_fanout, 3, false); }

size_t TDB_NODE::fanin_edges_size(uint32_t kind) const { return TDB_FANIN_EDGE_GROUP(m_netlist, this, kind).size(); }

size_t TDB_NODE::fanout_edges_size() const { return TDB_FANOUT_EDGE_GROUP(m_netlist, this).size(); }

TDB_EDGE *TDB_NODE::fanout_edges_find_edge_with_destination(const TDB_NODE *dst) const
{
    return TDB_FANOUT_EDGE_GROUP(m_netlist, this).find_edge_with_destination(dst);
}

TDB_EDGE *TDB_NODE::synch_edges_find_edge_with_source(const TDB_NODE *src) const
{
    return TDB_FANIN_EDGE_GROUP(m_netlist, this, TDB_EDGE_FANIN_TYPE_SYNCH).find_edge_with_source(src);
}

TDB_EDGE_FANIN_TYPE TDB_NODE::deprecated_get_edge_fanin_type() const
{
    // A node that drives a register's clock input is on the clock network: only clock sources
    // and clock-net nodes have fan-out clock edges already.
    for (auto it = begin_fanout(); it != end_fanout(); ++it)
        if ((*it)->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK)
            return TDB_EDGE_FANIN_TYPE_CLOCK;
    return TDB_EDGE_FANIN_TYPE_SYNCH;
}

// ---------------------------------------------------------------- edge groups

TDB_FANIN_EDGE_GROUP::TDB_FANIN_EDGE_GROUP(const TDB_NODE *node)
    : m_netlist(node->get_netlist()), m_node(node), m_kind(TDB_EDGE_FANIN_TYPE_ALL)
{
}

TDB_FANOUT_EDGE_GROUP::TDB_FANOUT_EDGE_GROUP(const TDB_NODE *node) : m_netlist(node->get_netlist()), m_node(node) {}

TDB_FANIN_EDGE_GROUP TDB_NODE::fanin_edges() const { return TDB_FANIN_EDGE_GROUP(this); }
TDB_FANOUT_EDGE_GROUP TDB_NODE::fanout_edges() const { return TDB_FANOUT_EDGE_GROUP(this); }

TDB_EDGE_ITERATOR TDB_FANIN_EDGE_GROUP::begin() const
{
    TDB_EDGE_ID_TYPE id = m_node->m_first_fanin;
    // Skips the smaller kinds and gives up at the first larger one, which the sorted list allows.
    // Looking for kind 1 in a list with kinds 0, 0, 2 stops at the 2 and yields an empty group.
    if (m_kind != TDB_EDGE_FANIN_TYPE_ALL) {
        while (id != TDB_ILLEGAL_ID) {
            const TDB_EDGE *e = m_netlist->get_edge(id);
            uint32_t k = e->get_fanin_type();
            if (k == m_kind)
                break;
            id = k > m_kind ? TDB_ILLEGAL_ID : e->m_next_fanin;
        }
    }
    return TDB_EDGE_ITERATOR(m_netlist, id, m_kind, true);
}

size_t TDB_FANIN_EDGE_GROUP::size() const
{
    // No count is stored, so the size costs a walk over the group; avoid calling it inside a loop
    // over the same edges.
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it)
        ++n;
    return n;
}

TDB_EDGE *TDB_FANIN_EDGE_GROUP::find_edge_with_source(const TDB_NODE *src) const
{
    // Two nodes can be joined by several edges; the first one in list order is returned, and only
    // edges of the group's kind are looked at.
    for (auto it = begin(); it != end(); ++it)
        if ((*it)->m_src == src->get_id())
            return *it;
    return nullptr;
}

TDB_EDGE_ITERATOR TDB_FANOUT_EDGE_GROUP::begin() const
{
    return TDB_EDGE_ITERATOR(m_netlist, m_node->m_first_fanout, 3, false);
}

size_t TDB_FANOUT_EDGE_GROUP::size() const
{
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it)
        ++n;
    return n;
}

TDB_EDGE *TDB_FANOUT_EDGE_GROUP::find_edge_with_destination(const TDB_NODE *dst) const
{
    // With several edges to the same destination the one linked last is found, because link_fanout
    // puts new edges at the head.
    for (auto it = begin(); it != end(); ++it)
        if ((*it)->m_dst == dst->get_id())
            return *it;
    return nullptr;
}

// ---------------------------------------------------------------- edge


const int32_t *TDB_EDGE::slot(const TDB_CORNER *corner) const
{
    const TDB_CORNER *c = m_netlist->resolve_corner(corner);
    if (!c)
        return s_no_delays;
    const int32_t *s = m_netlist->edge_delays(m_id, c->get_index());
    // The result may point into a delay set shared with other edges. Read it or copy it; changes
    // go through write_slot.
    return s ? s : s_no_delays;
}

void TDB_EDGE::write_slot(const TDB_CORNER *corner, const int32_t s[8])
{
    // A null corner means the current corner here as well, but writing needs one, whereas slot can
    // answer without.
    const TDB_CORNER *c = m_netlist->resolve_corner(corner);
    TDB_ASSERT(c != nullptr);
    // Counts the edit but fires no callback; the public setters do that after the write, once for
    // each call.
    ++m_netlist->m_edit_stamp;
    m_netlist->set_edge_delays(m_id, c->get_index(), s);
}

void TDB_EDGE::set_unateness(CDB_UNATENESS_ENUM u)
{
    TDB_ASSERT(u <= CDB_UNATENESS_NON_UNATE);
    CDB_UNATENESS_ENUM old = get_unateness();
    // Setting the unateness an edge already has is not an edit: no stamp, no callback.
    if (old == u)
        return;
    // Keep the four delays the caller sees: re-seat them in the slots of the new unateness.
    std::vector<int32_t> delays = m_netlist->edge_delay_vector(m_id);
    // Filled for each corner in the order max rise, max fall, min rise, min fall; the second loop
    // has to take the values back in the same order.
    std::vector<int32_t> four;
    for (size_t base = 0; base + 8 <= delays.size(); base += 8)
        for (int mm = 0; mm < 2; ++mm)
            for (int of = 0; of < 2; ++of)
                four.push_back(delay_of(&delays[base], old, mm, of));
    m_flags = (m_flags & ~TDB_EDGE_UNATENESS_MASK) | (static_cast<uint32_t>(u) << TDB_EDGE_UNATENESS_SHIFT);
    size_t k = 0;
    for (size_t base = 0; base + 8 <= delays.size(); base += 8) {
        // Clears the slots first so that none keeps a value the new unateness does not use. From
        // positive to negative, max rise moves from slot 0 to slot 2. From non-unate, only the
        // worse of the two slots survives.
        std::fill(delays.begin() + base, delays.begin() + base + 8, TDB_ILLEGAL_DELAY);
        for (int mm = 0; mm < 2; ++mm)
            for (int of = 0; of < 2; ++of)
                set_delay_of(&delays[base], u, mm, of, four[k++], false);
    }
    m_netlist->set_edge_delay_vector(m_id, delays);
    ++m_netlist->m_edit_stamp;
    m_netlist->notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_edge_kind_change(this); });
}

void TDB_EDGE::get_4_delays(int32_t &max_rise, int32_t &min_rise, int32_t &max_fall, int32_t &min_fall,
                            const TDB_CORNER *corner) const
{
    const int32_t *s = slot(corner);
    CDB_UNATENESS_ENUM u = get_unateness();
    max_rise = delay_of(s, u, TDB_MAX, 0);
    min_rise = delay_of(s, u, TDB_MIN, 0);
    max_fall = delay_of(s, u, TDB_MAX, 1);
    min_fall = delay_of(s, u, TDB_MIN, 1);
}

void TDB_EDGE::set_4_delays(int32_t max_rise, int32_t min_rise, int32_t max_fall, int32_t min_fall,
                            const TDB_CORNER *corner)
{
    int32_t s[8];
    // Starts from the present eight delays: on a unate edge the calls below write only four slots,
    // and the other four have to be kept. The copy is needed because the stored set may be shared.
    std::copy_n(slot(corner), 8, s);
    CDB_UNATENESS_ENUM u = get_unateness();
    set_delay_of(s, u, TDB_MAX, 0, max_rise, false);
    set_delay_of(s, u, TDB_MIN, 0, min_rise, false);
    set_delay_of(s, u, TDB_MAX, 1, max_fall, false);
    set_delay_of(s, u, TDB_MIN, 1, min_fall, false);
    write_slot(corner, s);
    // Fired after the write, so observers read the new delays.
    m_netlist->fire_edge_delay_change(this);
}

void TDB_EDGE::get_all_delays(int32_t out[8], const TDB_CORNER *corner) const
{
    const int32_t *s = slot(corner);
    std::copy(s, s + 8, out);
}

void TDB_EDGE::set_or_add_all_delays(const int32_t in[8], const TDB_CORNER *corner, bool add)
{
    int32_t s[8];
    std::copy_n(slot(corner), 8, s);
    // Same rule for each slot as in set_delay_of, but the slots are addressed directly, so the
    // unateness of the edge plays no part.
    for (int i = 0; i < 8; ++i) {
        if (add && !delay_unset(s[i]) && !delay_unset(in[i]))
            s[i] += in[i];
        else if (!add || delay_unset(s[i]))
            s[i] = in[i];
    }
    write_slot(corner, s);
    m_netlist->fire_edge_delay_change(this);
}

int32_t TDB_EDGE::get_delay(TDB_MAXMIN mm, TDB_DELAY_EDGE edge, const TDB_CORNER *corner) const
{
    const int32_t *s = slot(corner);
    CDB_UNATENESS_ENUM u = get_unateness();
    // With rise 100 and fall 130, the maximum delay for both transitions is 130; for the minimum
    // the smaller of the two counts. If one transition is unset, the other decides.
    if (edge == TDB_DELAY_EDGE_BOTH)
        return worse(delay_of(s, u, mm, 0), delay_of(s, u, mm, 1), mm == TDB_MAX);
    return delay_of(s, u, mm, edge == TDB_FALL ? 1 : 0);
}

void TDB_EDGE::set_or_add_delay(TDB_MAXMIN mm, TDB_DELAY_EDGE edge, int32_t value, const TDB_CORNER *corner,
                                bool add)
{
    int32_t s[8];
    std::copy_n(slot(corner), 8, s);
    CDB_UNATENESS_ENUM u = get_unateness();
    // TDB_DELAY_EDGE_BOTH differs from both TDB_FALL and TDB_RISE, so it passes this test and the
    // next and writes both transitions.
    if (edge != TDB_FALL)
        set_delay_of(s, u, mm, 0, value, add);
    if (edge != TDB_RISE)
        set_delay_of(s, u, mm, 1, value, add);
    write_slot(corner, s);
    m_netlist->fire_edge_delay_change(this);
}

TDB_EDGE *TDB_EDGE::clone(TDB_NETLIST *nl, TDB_NODE *src, TDB_NODE *dst, uint32_t fanin_type) const
{
    // TDB_EDGE_FANIN_TYPE_ALL as the argument means that the clone keeps the kind of this edge.
    uint32_t kind = fanin_type == TDB_EDGE_FANIN_TYPE_ALL ? get_fanin_type() : fanin_type;
    // Copy first: creating the clone may grow the page that holds this edge's record.
    const uint32_t flags = m_flags;
    const std::vector<int32_t> delays = m_netlist->edge_delay_vector(m_id);
    const TDB_RE_HOP_ID hop = m_re_hop;
    TDB_EDGE *e = nl->create_edge_internal(src, dst, kind, hop);
    // The flags are copied except for the fan-in kind: that has to stay the one by which
    // create_edge_internal placed the clone in the list of dst.
    e->m_flags = (flags & ~TDB_EDGE_FANIN_MASK) | (kind << TDB_EDGE_FANIN_SHIFT);
    // Delays travel as plain values because set indexes count only within one netlist, and nl may
    // be another one.
    nl->set_edge_delay_vector(e->m_id, delays);
    return e;
}

void TDB_EDGE::swap_src_node(TDB_NODE *new_src)
{
    TDB_ASSERT(new_src != nullptr && new_src->is_valid());
    TDB_NODE *old = get_src_node();
    // Unlinking comes first, since it needs the old neighbour links that link_fanout overwrites.
    // The edge keeps its id, flags, hop and delays.
    if (old)
        m_netlist->unlink_fanout(old, this);
    m_netlist->link_fanout(new_src, this);
    ++m_netlist->m_edit_stamp;
    // old is null when the edge had no source node, so an observer has to allow for that.
    m_netlist->notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_edge_swap_src_node(this, old); });
}

void TDB_EDGE::swap_dst_node(TDB_NODE *new_dst) { swap_dst_node(new_dst, get_fanin_type()); }

void TDB_EDGE::swap_dst_node(TDB_NODE *new_dst, uint32_t fanin_type)
{
    TDB_ASSERT(new_dst != nullptr && new_dst->is_valid());
    TDB_ASSERT(fanin_type <= TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    TDB_NODE *old = get_dst_node();
    if (old)
        m_netlist->unlink_fanin(old, this);
    // The kind changes while the edge is in no fan-in list: link_fanin sorts by it, and changing
    // it inside a list would break the order the iterators rely on.
    m_flags = (m_flags & ~TDB_EDGE_FANIN_MASK) | (fanin_type << TDB_EDGE_FANIN_SHIFT);
    m_netlist->link_fanin(new_dst, this);
    ++m_netlist->m_edit_stamp;
    m_netlist->notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_edge_swap_dst_node(this, old); });
}

// ---------------------------------------------------------------- cell

TDB_NODE *TDB_NETLIST_CELL::find_node(const TDB_NETLIST *nl, const std::string &iname, const std::string &name,
                                      bool is_reg) const
{
    // Looks through buried nodes, then outputs, then inputs, and returns the first match. Being a
    // register is part of the key, so a register and a combinational node with the same names are
    // told apart.
    for (const auto *list : {&m_buried, &m_outputs, &m_inputs})
        for (TDB_NODE_ID_TYPE id : *list) {
            TDB_NODE *n = nl->get_live_node(id);
            if (n && n->get_iname() == iname && n->get_name() == name && n->is_reg() == is_reg)
                return n;
        }
    return nullptr;
}

bool TDB_NETLIST_CELL::remove_node_from_cell(TDB_NETLIST *, TDB_NODE *node)
{
    // The node does not record its role, so the three lists are searched.
    bool found = false;
    for (auto *list : {&m_buried, &m_outputs, &m_inputs}) {
        auto it = std::find(list->begin(), list->end(), node->get_id());
        if (it != list->end()) {
            list->erase(it);
            found = true;
        }
    }
    if (found)
        node->m_cell_id = TDB_ILLEGAL_ID;
    return found;
}

// ---------------------------------------------------------------- netlist

namespace {
// Numbers the netlists of the process from 1. A netlist created at the address of a destroyed one
// still gets a different serial. The counter is atomic, so netlists can be constructed on several
// threads.
std::atomic<uint64_t> s_next_serial{1};
}

TDB_NETLIST::TDB_NETLIST() : m_corner_manager(this), m_serial(s_next_serial++) {}

TDB_NETLIST::~TDB_NETLIST()
{
    // Loops over a copy because an observer may detach itself in the callback. Unlike notify, this
    // tells observers of each type. The members still exist here, so a callback can read the
    // netlist.
    auto observers = m_observers;
    for (auto &[type, o] : observers)
        o->tdb_callback_netlist_delete(this);
}

template <typename F> void TDB_NETLIST::notify(F &&f)
{
    if (m_observers.empty())
        return;
    auto observers = m_observers; // an observer may detach itself
    for (auto &[type, o] : observers)
        if (type == TDB_CALLBACK_TYPE_NETLIST_EDIT)
            f(o);
}

void TDB_NETLIST::attach_or_detach_observer(int type, TDB_CALLBACK_INTERFACE *observer, bool attach)
{
    // Type and observer together are the key: one observer can be attached once for each type.
    // Attaching it again, or detaching one that is not attached, does nothing.
    auto it = std::find(m_observers.begin(), m_observers.end(), std::make_pair(type, observer));
    if (attach && it == m_observers.end())
        m_observers.emplace_back(type, observer);
    else if (!attach && it != m_observers.end())
        m_observers.erase(it);
}

void TDB_NETLIST::fire_corner_change(const TDB_CORNER *corner)
{
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_corner_change(corner); });
}

void TDB_NETLIST::fire_edge_delay_change(TDB_EDGE *edge)
{
    // Each observer gets the record callback before the change callback, and the new delay is
    // already stored when they run.
    notify([&](TDB_CALLBACK_INTERFACE *o) {
        o->tdb_callback_record_edge_delay_change(edge);
        o->tdb_callback_edge_delay_change(edge);
    });
}

TDB_EDGE *TDB_NETLIST::get_edge(TDB_EDGE_ID_TYPE id) const
{
    // An id outside the range gives null, but the id of a hole gives its blank record. Use
    // get_live_edge where an id may belong to a deleted edge.
    if (id < 0 || id >= m_edge_size)
        return nullptr;
    // Splits the id into page and position: edge 300 is entry 300 - 256 = 44 of page 1.
    return &(*m_edge_pages[id >> TDB_PAGE_SHIFT])[id & (TDB_PAGE_SIZE - 1)];
}

TDB_EDGE *TDB_NETLIST::get_live_edge(TDB_EDGE_ID_TYPE id) const
{
    TDB_EDGE *e = get_edge(id);
    return e && e->is_valid() ? e : nullptr;
}

void TDB_NETLIST::reset_node(TDB_NODE &n)
{
    // The strings and micro delays live in stores outside the record. They have to be released
    // before the record is overwritten, because the blank record no longer knows their indexes.
    m_node_strings.release(n.m_name);
    m_node_strings.release(n.m_iname);
    m_node_micro.release(n.m_micro);
    n = TDB_NODE();
    // The record stays in its page for a later node, so it needs its back pointer again.
    n.m_netlist = this;
}

void TDB_NETLIST::set_node_name(TDB_NODE &n, const std::string &name)
{
    m_node_strings.release(n.m_name);
    // An empty name takes no entry in the store; the negative index makes get_name return the
    // shared empty string.
    n.m_name = name.empty() ? -1 : m_node_strings.add(name);
}

void TDB_NETLIST::set_node_iname(TDB_NODE &n, const std::string &iname)
{
    m_node_strings.release(n.m_iname);
    n.m_iname = iname.empty() ? -1 : m_node_strings.add(iname);
}

const std::vector<int32_t> &TDB_NETLIST::node_micro_delays(const TDB_NODE &n) const
{
    return n.m_micro < 0 ? s_no_micro : m_node_micro.get(n.m_micro);
}

void TDB_NETLIST::set_node_micro_delays(TDB_NODE &n, std::vector<int32_t> delays)
{
    m_node_micro.release(n.m_micro);
    n.m_micro = delays.empty() ? -1 : m_node_micro.add(std::move(delays));
}

void TDB_NETLIST::reset_edge(TDB_EDGE &e)
{
    // A record without an id is a hole already and has no delay entries to clear.
    if (e.m_id != TDB_ILLEGAL_ID)
        clear_edge_delays(e.m_id);
    e = TDB_EDGE();
    e.m_netlist = this;
}

const int32_t *TDB_NETLIST::edge_delays(TDB_EDGE_ID_TYPE id, int corner_index) const
{
    const size_t page = static_cast<size_t>(id) >> TDB_PAGE_SHIFT;
    // Storage is made only where delays were written, so a missing page, corner or block simply
    // means that there are none. An erased corner with index -1 gives the same answer.
    if (id < 0 || corner_index < 0 || page >= m_edge_delay_pages.size() ||
        static_cast<size_t>(corner_index) >= m_edge_delay_pages[page].size())
        return nullptr;
    const uint32_t *block = m_edge_delay_pages[page][corner_index].get();
    const uint32_t set = block ? block[id & (TDB_PAGE_SIZE - 1)] : 0;
    return set ? m_edge_delay_sets.get(set) : nullptr;
}

void TDB_NETLIST::set_edge_delays(TDB_EDGE_ID_TYPE id, int corner_index, const int32_t d[8])
{
    TDB_ASSERT(id >= 0 && corner_index >= 0);
    const size_t page = static_cast<size_t>(id) >> TDB_PAGE_SHIFT;
    if (page >= m_edge_delay_pages.size())
        m_edge_delay_pages.resize(page + 1);
    auto &blocks = m_edge_delay_pages[page];
    // Only the page written to grows. Pages can therefore hold different numbers of corners, which
    // the readers have to check for each page.
    if (static_cast<size_t>(corner_index) >= blocks.size())
        blocks.resize(corner_index + 1);
    if (!blocks[corner_index])
        blocks[corner_index] = std::make_unique<uint32_t[]>(TDB_PAGE_SIZE); // set 0 each
    // Refers to the entry itself, because the old index is needed for the release and the new one
    // then replaces it.
    uint32_t &set = blocks[corner_index][id & (TDB_PAGE_SIZE - 1)];
    // Take the new set before letting the old one go: they may be the same.
    const uint32_t now = m_edge_delay_sets.acquire(d);
    m_edge_delay_sets.release(set);
    set = now;
}

// Takes one corner out of the edge delays, micro delays and hop delays, so that later corners move
// down one index in all three. The indexes kept by the corner manager have to shift in the same
// way, or corners would read each other's delays.
void TDB_NETLIST::erase_corner_data(int index)
{
    TDB_ASSERT(index >= 0);
    for (auto &blocks : m_edge_delay_pages) {
        // A page that does not reach this corner has nothing after it to move either.
        if (static_cast<size_t>(index) >= blocks.size())
            continue;
        // The uses have to be given back before the block goes; otherwise the sets would count as
        // used for good.
        if (const std::unique_ptr<uint32_t[]> &block = blocks[static_cast<size_t>(index)])
            for (int i = 0; i < TDB_PAGE_SIZE; ++i)
                m_edge_delay_sets.release(block[i]);
        blocks.erase(blocks.begin() + index);
    }
    const size_t first = static_cast<size_t>(index) * TDB_MICRO_COUNT;
    m_node_micro.for_each_item([&](std::vector<int32_t> &micro) {
        // Cut off at the end of the list, which may be short. With three corners and index 1,
        // entries 4 to 7 go and entries 8 to 11 become 4 to 7.
        if (micro.size() > first)
            micro.erase(micro.begin() + static_cast<std::ptrdiff_t>(first),
                        micro.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(micro.size(), first + TDB_MICRO_COUNT)));
    });
    if (static_cast<size_t>(index) < m_hop_delays.size())
        m_hop_delays.erase(m_hop_delays.begin() + index);
    ++m_edit_stamp;
    // No callback is fired for this edit, so it is also counted apart from the stamp.
    ++m_unobserved_edits;
}

void TDB_NETLIST::clear_edge_delays(TDB_EDGE_ID_TYPE id)
{
    const size_t page = static_cast<size_t>(id) >> TDB_PAGE_SHIFT;
    if (id < 0 || page >= m_edge_delay_pages.size())
        return;
    for (auto &block : m_edge_delay_pages[page])
        if (block) {
            // Reset to 0 after the release, or a later clear would give back the same use twice.
            uint32_t &set = block[id & (TDB_PAGE_SIZE - 1)];
            m_edge_delay_sets.release(set);
            set = 0;
        }
}

std::vector<int32_t> TDB_NETLIST::edge_delay_vector(TDB_EDGE_ID_TYPE id) const
{
    std::vector<int32_t> out;
    const size_t page = static_cast<size_t>(id) >> TDB_PAGE_SHIFT;
    if (id < 0 || page >= m_edge_delay_pages.size())
        return out;
    const size_t corners = m_edge_delay_pages[page].size();
    for (size_t c = 0; c < corners; ++c) {
        const int32_t *s = edge_delays(id, static_cast<int>(c));
        // Finds the last corner with a delay, and the vector ends there. With delays at corners 0
        // and 2 only, it has 24 entries, of which 8 to 15 are unset.
        if (s && std::any_of(s, s + 8, [](int32_t d) { return d != TDB_ILLEGAL_DELAY; }))
            out.resize((c + 1) * 8, TDB_ILLEGAL_DELAY);
    }
    for (size_t c = 0; c * 8 < out.size(); ++c)
        if (const int32_t *s = edge_delays(id, static_cast<int>(c)))
            std::copy(s, s + 8, out.begin() + c * 8);
    return out;
}

void TDB_NETLIST::set_edge_delay_vector(TDB_EDGE_ID_TYPE id, const std::vector<int32_t> &delays)
{
    // Cleared first, so that corners beyond the end of the vector lose their old delays too.
    clear_edge_delays(id);
    // Takes whole groups of eight and ignores a shorter rest. Corners with only unset delays are
    // skipped, so no block is made for them. No stamp or callback here: that is left to the
    // callers.
    for (size_t c = 0; (c + 1) * 8 <= delays.size(); ++c)
        if (std::any_of(delays.begin() + c * 8, delays.begin() + c * 8 + 8,
                        [](int32_t d) { return d != TDB_ILLEGAL_DELAY; }))
            set_edge_delays(id, static_cast<int>(c), delays.data() + c * 8);
}

// Gives out the lowest hole first: with ids 3 and 7 free, 3 is next. Only when there is no hole
// does the id range grow.
TDB_NODE_ID_TYPE TDB_NETLIST::alloc_node_id()
{
    int id;
    if (!m_free_nodes.empty()) {
        id = *m_free_nodes.begin();
        m_free_nodes.erase(m_free_nodes.begin());
    } else {
        id = m_node_size++;
    }
    size_t page = static_cast<size_t>(id) >> TDB_PAGE_SHIFT;
    if (page >= m_node_pages.size())
        m_node_pages.resize(page + 1);
    if (!m_node_pages[page]) {
        // Each page is an allocation of its own, so a longer page table does not move the records,
        // and TDB_NODE pointers stay valid.
        m_node_pages[page] = std::make_unique<std::array<TDB_NODE, TDB_PAGE_SIZE>>();
        for (auto &n : *m_node_pages[page])
            n.m_netlist = this;
    }
    TDB_NODE *n = get_node(id);
    // A record about to be used must be blank: either fresh from a new page or cleared by
    // reset_node.
    TDB_ASSERT(n->get_debug_id() == TDB_ILLEGAL_ID);
    n->m_id = id;
    return id;
}

TDB_EDGE_ID_TYPE TDB_NETLIST::alloc_edge_id()
{
    int id;
    // Same scheme as alloc_node_id. The delay blocks are not made here but by set_edge_delays,
    // when a delay is first written.
    if (!m_free_edges.empty()) {
        id = *m_free_edges.begin();
        m_free_edges.erase(m_free_edges.begin());
    } else {
        id = m_edge_size++;
    }
    size_t page = static_cast<size_t>(id) >> TDB_PAGE_SHIFT;
    if (page >= m_edge_pages.size())
        m_edge_pages.resize(page + 1);
    if (!m_edge_pages[page]) {
        m_edge_pages[page] = std::make_unique<std::array<TDB_EDGE, TDB_PAGE_SIZE>>();
        for (auto &e : *m_edge_pages[page])
            e.m_netlist = this;
    }
    TDB_EDGE *e = get_edge(id);
    TDB_ASSERT(e->get_debug_id() == TDB_ILLEGAL_ID);
    e->m_id = id;
    return id;
}

void TDB_NETLIST::free_node_id(TDB_NODE_ID_TYPE id)
{
    reset_node(*get_node(id));
    // Freeing the highest id shrinks the range instead of leaving a hole, and takes along the
    // holes right below it. With 10 nodes and holes 7 and 8, freeing 9 leaves a size of 7 and no
    // hole, so a hole is always below the size.
    if (id == m_node_size - 1) {
        --m_node_size;
        while (!m_free_nodes.empty() && *m_free_nodes.rbegin() == m_node_size - 1) {
            m_free_nodes.erase(std::prev(m_free_nodes.end()));
            --m_node_size;
        }
        TDB_ASSERT(m_node_size >= 0);
    } else {
        m_free_nodes.insert(id);
    }
}

void TDB_NETLIST::free_edge_id(TDB_EDGE_ID_TYPE id)
{
    // Has to come before the size shrinks, since get_edge returns null for an id at or above it.
    reset_edge(*get_edge(id));
    if (id == m_edge_size - 1) {
        --m_edge_size;
        while (!m_free_edges.empty() && *m_free_edges.rbegin() == m_edge_size - 1) {
            m_free_edges.erase(std::prev(m_free_edges.end()));
            --m_edge_size;
        }
        TDB_ASSERT(m_edge_size >= 0);
    } else {
        m_free_edges.insert(id);
    }
}

void TDB_NETLIST::link_fanin(TDB_NODE *dst, TDB_EDGE *edge)
{
    uint32_t kind = edge->get_fanin_type();
    TDB_EDGE *prev = nullptr;
    TDB_EDGE_ID_TYPE cur = dst->m_first_fanin;
    // Stops at the first edge of the same or a larger kind, so the new edge goes to the front of
    // its kind. In a list with kinds 0, 1, 2, a new edge of kind 1 lands right after the 0. The
    // iterators depend on this order.
    while (cur != TDB_ILLEGAL_ID) {
        TDB_EDGE *c = get_edge(cur);
        if (c->get_fanin_type() >= kind)
            break;
        prev = c;
        cur = c->m_next_fanin;
    }
    edge->m_next_fanin = cur;
    if (cur != TDB_ILLEGAL_ID)
        get_edge(cur)->m_prev_fanin = edge->m_id;
    if (prev) {
        prev->m_next_fanin = edge->m_id;
        edge->m_prev_fanin = prev->m_id;
    } else {
        dst->m_first_fanin = edge->m_id;
        edge->m_prev_fanin = TDB_ILLEGAL_ID;
    }
    // Linking also sets the destination, so the list and the edge's own record cannot disagree;
    // unlink_fanin clears it.
    edge->m_dst = dst->m_id;
}

void TDB_NETLIST::unlink_fanin(TDB_NODE *dst, TDB_EDGE *edge)
{
    // An edge without a predecessor is the head of the list. The test on the head keeps an edge
    // that is not linked at all from changing the list.
    if (edge->m_prev_fanin != TDB_ILLEGAL_ID)
        get_edge(edge->m_prev_fanin)->m_next_fanin = edge->m_next_fanin;
    else if (dst->m_first_fanin == edge->m_id)
        dst->m_first_fanin = edge->m_next_fanin;
    if (edge->m_next_fanin != TDB_ILLEGAL_ID)
        get_edge(edge->m_next_fanin)->m_prev_fanin = edge->m_prev_fanin;
    edge->m_next_fanin = edge->m_prev_fanin = TDB_ILLEGAL_ID;
    edge->m_dst = TDB_ILLEGAL_ID;
}

void TDB_NETLIST::link_fanout(TDB_NODE *src, TDB_EDGE *edge)
{
    // Fan-out lists are not sorted: a new edge goes to the head in constant time, so a walk meets
    // the newest edge first.
    edge->m_next_fanout = src->m_first_fanout;
    edge->m_prev_fanout = TDB_ILLEGAL_ID;
    if (src->m_first_fanout != TDB_ILLEGAL_ID)
        get_edge(src->m_first_fanout)->m_prev_fanout = edge->m_id;
    src->m_first_fanout = edge->m_id;
    edge->m_src = src->m_id;
}

void TDB_NETLIST::unlink_fanout(TDB_NODE *src, TDB_EDGE *edge)
{
    // Mirror of unlink_fanin: the neighbours are joined first, then the links and the source of
    // the edge are cleared.
    if (edge->m_prev_fanout != TDB_ILLEGAL_ID)
        get_edge(edge->m_prev_fanout)->m_next_fanout = edge->m_next_fanout;
    else if (src->m_first_fanout == edge->m_id)
        src->m_first_fanout = edge->m_next_fanout;
    if (edge->m_next_fanout != TDB_ILLEGAL_ID)
        get_edge(edge->m_next_fanout)->m_prev_fanout = edge->m_prev_fanout;
    edge->m_next_fanout = edge->m_prev_fanout = TDB_ILLEGAL_ID;
    edge->m_src = TDB_ILLEGAL_ID;
}

TDB_NODE *TDB_NETLIST::create_node(const std::string &name, uint32_t flags, int sta_type, CDB_ATOM_NODE *atom,
                                   int64_t atom_id, const CDB_ATOM_ITERM *iterm, const CDB_ATOM_OTERM *oterm)
{
    TDB_NODE *n = get_node(alloc_node_id());
    n->m_flags = flags;
    n->m_sta_type = sta_type;
    n->m_atom = atom;
    n->m_atom_id = atom_id;
    n->m_iterm = iterm;
    n->m_oterm = oterm;
    set_node_name(*n, name);
    // The term maps hold one node for each term, so a second node created for the same term
    // replaces the first in lookups.
    if (iterm)
        m_iterm_nodes[iterm] = n->m_id;
    if (oterm)
        m_oterm_nodes[oterm] = n->m_id;
    // In retimer mode a new node is marked as made by an edit, whatever flags the caller passed.
    if (m_retimer_mode)
        n->m_flags |= TDB_NODE_FLAG_ENGINE_ADDED;
    ++m_edit_stamp;
    // At this point the node has its name, flags and term but neither edges nor a cell; these come
    // through later calls.
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_node_create(n); });
    return n;
}

TDB_NODE *TDB_NETLIST::create_node(const CDB_ATOM_ITERM *iterm)
{
    TDB_ASSERT(iterm != nullptr);
    return create_node(std::string(), 0, TDB_STA_TYPE_INPUT_TERM, nullptr, -1, iterm, nullptr);
}

void TDB_NETLIST::reserve_term_nodes(size_t iterms, size_t oterms)
{
    // Makes room on top of what is already there, which saves rehashing while many term nodes are
    // created.
    m_iterm_nodes.reserve(m_iterm_nodes.size() + iterms);
    m_oterm_nodes.reserve(m_oterm_nodes.size() + oterms);
}

TDB_NODE *TDB_NETLIST::create_buried_node(int kind, CDB_ATOM_NODE *atom, int64_t atom_id, const std::string &iname,
                                          const std::string &name)
{
    TDB_ASSERT(kind == TDB_BURIED_COMB || kind == TDB_BURIED_REGISTER);
    uint32_t flags = TDB_NODE_FLAG_BURIED | (kind == TDB_BURIED_REGISTER ? TDB_NODE_FLAG_REGISTER : 0);
    TDB_NODE *n = create_node(name, flags, TDB_STA_TYPE_BURIED, atom, atom_id);
    set_node_iname(*n, iname);
    set_node_name(*n, name);
    // Role 2 is the buried list. When the atom has no cell yet, the node is still created but
    // belongs to no cell, so create the cell first.
    if (TDB_NETLIST_CELL *cell = get_cell_from_atom_id(atom_id))
        add_node_to_cell(cell, n, 2);
    return n;
}

bool TDB_NETLIST::delete_node(TDB_NODE *node, bool force)
{
    TDB_ASSERT(node != nullptr && node->is_valid());
    if (node->m_first_fanin != TDB_ILLEGAL_ID || node->m_first_fanout != TDB_ILLEGAL_ID) {
        // Without force, a node that still has edges is refused and nothing has been changed.
        if (!force)
            return false;
        // delete_edge unlinks the edge and so moves the head on; the loop ends when the list is
        // empty. An edge from the node to itself leaves both lists in this first loop.
        while (node->m_first_fanin != TDB_ILLEGAL_ID)
            delete_edge(get_edge(node->m_first_fanin));
        while (node->m_first_fanout != TDB_ILLEGAL_ID)
            delete_edge(get_edge(node->m_first_fanout));
    }
    // Observers are told after the edges are gone, but while the node still has its id, name, cell
    // and gid.
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_node_delete(node); });
    if (TDB_NETLIST_CELL *cell = get_cell_from_tdb_node(node))
        cell->remove_node_from_cell(this, node);
    if (node->m_iterm)
        m_iterm_nodes.erase(node->m_iterm);
    if (node->m_oterm)
        m_oterm_nodes.erase(node->m_oterm);
    // The registration has to go in both directions, because the id can be given to a new node,
    // which would inherit the gid.
    auto g = m_node_to_gid.find(node->m_id);
    if (g != m_node_to_gid.end()) {
        m_gid_to_node.erase(g->second);
        m_node_to_gid.erase(g);
    }
    // Comes last because it blanks the record, including the id and terms used by the lookups
    // above.
    free_node_id(node->m_id);
    ++m_edit_stamp;
    return true;
}

TDB_EDGE *TDB_NETLIST::create_edge_internal(TDB_NODE *src, TDB_NODE *dst, uint32_t fanin_type, TDB_RE_HOP_ID hop)
{
    TDB_ASSERT(src != nullptr && dst != nullptr && src->is_valid() && dst->is_valid());
    // TDB_EDGE_FANIN_TYPE_ALL is only for queries and is refused as the kind of an edge.
    TDB_ASSERT(fanin_type <= TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    TDB_EDGE *e = get_edge(alloc_edge_id());
    // The kind has to be in the flags before link_fanin, which sorts by it. The edge starts as a
    // cell arc, without delays; callers set other flags and the delays afterwards.
    e->m_flags = TDB_EDGE_FLAG_CELL_ARC | (fanin_type << TDB_EDGE_FANIN_SHIFT);
    e->m_re_hop = hop;
    e->m_wc_slack = TDB_NO_SLACK;
    link_fanout(src, e);
    link_fanin(dst, e);
    ++m_edit_stamp;
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_edge_create(e); });
    return e;
}

void TDB_NETLIST::delete_edge(TDB_EDGE *edge)
{
    TDB_ASSERT(edge != nullptr && edge->is_valid());
    // Told first, so that observers can still read the ends, flags and delays of the edge.
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_edge_delete(edge); });
    // An end without a live node is skipped, so an edge linked on one side only can be deleted
    // too.
    if (TDB_NODE *s = get_live_node(edge->m_src))
        unlink_fanout(s, edge);
    if (TDB_NODE *d = get_live_node(edge->m_dst))
        unlink_fanin(d, edge);
    free_edge_id(edge->m_id);
    ++m_edit_stamp;
}

void TDB_NETLIST::set_edge_fanin_type(TDB_EDGE *edge, uint32_t fanin_type)
{
    TDB_ASSERT(fanin_type <= TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    // Kept in a local variable because unlink_fanin clears m_dst, and the edge has to go back to
    // the same node.
    TDB_NODE *dst = get_live_node(edge->m_dst);
    if (dst)
        unlink_fanin(dst, edge);
    // Changed between unlinking and linking, so that the edge is sorted into the list by its new
    // kind.
    edge->m_flags = (edge->m_flags & ~TDB_EDGE_FANIN_MASK) | (fanin_type << TDB_EDGE_FANIN_SHIFT);
    if (dst)
        link_fanin(dst, edge);
    ++m_edit_stamp;
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_edge_kind_change(edge); });
}

TDB_NETLIST_CELL *TDB_NETLIST::create_cell(CDB_ATOM_NODE *atom, int64_t atom_id, const std::string &iname)
{
    // The cell id is the atom id when the atom has one, so that the engine can use either.
    TDB_CELL_ID_TYPE id = atom_id >= 0 ? static_cast<TDB_CELL_ID_TYPE>(atom_id) : -2 - m_next_cell_id++;
    // Cells without an atom get -2, -3 and so on, clear of atom ids and of TDB_ILLEGAL_ID (-1).
    // The check catches a second cell for the same atom id.
    TDB_ASSERT(m_cells.find(id) == m_cells.end());
    auto cell = std::make_unique<TDB_NETLIST_CELL>();
    cell->m_id = id;
    cell->m_info.m_atom = atom;
    cell->m_info.m_atom_id = atom_id;
    cell->m_info.m_iname = iname;
    // Taken before the ownership moves into the map; the cell itself stays where it is, so the
    // pointer is good until delete_cell.
    TDB_NETLIST_CELL *raw = cell.get();
    m_cells.emplace(id, std::move(cell));
    if (atom_id >= 0)
        m_atom_to_cell[atom_id] = id;
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_add_cell_to_netlist(raw); });
    return raw;
}

void TDB_NETLIST::add_node_to_cell(TDB_NETLIST_CELL *cell, TDB_NODE *node, int role)
{
    // Role 0 is input, 1 output and 2 buried. The node is not taken out of an earlier cell, so one
    // that has a cell must be removed from it first.
    TDB_ASSERT(cell != nullptr && node != nullptr && role >= 0 && role <= 2);
    (role == 0 ? cell->m_inputs : role == 1 ? cell->m_outputs : cell->m_buried).push_back(node->m_id);
    node->m_cell_id = cell->m_id;
}

TDB_NETLIST_CELL *TDB_NETLIST::get_cell_from_cell_id(TDB_CELL_ID_TYPE id) const
{
    auto it = m_cells.find(id);
    return it == m_cells.end() ? nullptr : it->second.get();
}

TDB_NETLIST_CELL *TDB_NETLIST::get_cell_from_atom_id(int64_t atom_id) const
{
    auto it = m_atom_to_cell.find(atom_id);
    return it == m_atom_to_cell.end() ? nullptr : get_cell_from_cell_id(it->second);
}

TDB_NETLIST_CELL *TDB_NETLIST::get_cell_from_tdb_node(const TDB_NODE *node) const
{
    // TDB_ILLEGAL_ID marks a node outside any cell, such as one that was detached.
    if (!node || node->m_cell_id == TDB_ILLEGAL_ID)
        return nullptr;
    return get_cell_from_cell_id(node->m_cell_id);
}

std::vector<TDB_CELL_ID_TYPE> TDB_NETLIST::get_cell_ids() const
{
    std::vector<TDB_CELL_ID_TYPE> ids;
    for (auto &[id, c] : m_cells)
        ids.push_back(id);
    // Sorting makes the result independent of the map's order. Ids of cells without an atom are
    // negative and come first.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Cuts the ties to cell, atom and terms but leaves the node in the netlist with its id, name,
// flags, edges and delays. attach_node_to_atom can then give it to another cell.
void TDB_NETLIST::detach_node_from_atom(TDB_NODE *node)
{
    TDB_ASSERT(node != nullptr && node->is_valid());
    if (TDB_NETLIST_CELL *cell = get_cell_from_tdb_node(node))
        cell->remove_node_from_cell(this, node);
    if (node->m_iterm) {
        auto it = m_iterm_nodes.find(node->m_iterm);
        // The entry is removed only if it leads to this node; another node registered for the term
        // since then keeps its entry.
        if (it != m_iterm_nodes.end() && it->second == node->m_id)
            m_iterm_nodes.erase(it);
    }
    if (node->m_oterm) {
        auto it = m_oterm_nodes.find(node->m_oterm);
        if (it != m_oterm_nodes.end() && it->second == node->m_id)
            m_oterm_nodes.erase(it);
    }
    node->m_cell_id = TDB_ILLEGAL_ID;
    node->m_atom = nullptr;
    node->m_atom_id = -1;
    node->m_iterm = nullptr;
    node->m_oterm = nullptr;
    ++m_edit_stamp;
    ++m_unobserved_edits;
}

bool TDB_NETLIST::attach_node_to_atom(TDB_NODE *node, TDB_NETLIST_CELL *cell, int role, const CDB_ATOM_ITERM *iterm,
                                      const CDB_ATOM_OTERM *oterm)
{
    // A node stands for one term at most, so giving both an input and an output term is an error.
    TDB_ASSERT(node != nullptr && node->is_valid() && cell != nullptr && !(iterm && oterm));
    // A node that still has a cell or term is refused, as is a term that already has a node. Both
    // tests come before the first change, so false means nothing was altered.
    if (node->m_cell_id != TDB_ILLEGAL_ID || node->m_iterm || node->m_oterm)
        return false;
    if ((iterm && get_tdb_node_from_iterm(iterm)) || (oterm && get_tdb_node_from_oterm(oterm)))
        return false;
    node->m_atom = cell->m_info.m_atom;
    node->m_atom_id = cell->m_info.m_atom_id;
    // With a term, the node stops being buried and takes the matching type. Without one, it just
    // joins the cell, and its flags and type stay as they are.
    if (iterm || oterm) {
        node->m_iterm = iterm;
        node->m_oterm = oterm;
        if (iterm)
            m_iterm_nodes[iterm] = node->m_id;
        else
            m_oterm_nodes[oterm] = node->m_id;
        node->m_flags &= ~TDB_NODE_FLAG_BURIED;
        node->m_sta_type = iterm ? TDB_STA_TYPE_INPUT_TERM : TDB_STA_TYPE_OUTPUT_TERM;
    }
    add_node_to_cell(cell, node, role);
    ++m_edit_stamp;
    ++m_unobserved_edits;
    return true;
}

void TDB_NETLIST::delete_cell(TDB_NETLIST_CELL *cell)
{
    TDB_ASSERT(cell != nullptr);
    // Told before anything changes, so observers can still walk the cell's node lists.
    notify([&](TDB_CALLBACK_INTERFACE *o) { o->tdb_callback_remove_cell_from_netlist(cell); });
    std::vector<TDB_NODE_ID_TYPE> nodes;
    // Works on a copy of the ids, because detach_node_from_atom erases from the cell's own lists.
    // The nodes and their edges stay in the netlist.
    for (const auto *list : {&cell->m_inputs, &cell->m_outputs, &cell->m_buried})
        nodes.insert(nodes.end(), list->begin(), list->end());
    for (TDB_NODE_ID_TYPE id : nodes)
        if (TDB_NODE *n = get_live_node(id))
            detach_node_from_atom(n);
    if (cell->m_info.m_atom_id >= 0) {
        auto it = m_atom_to_cell.find(cell->m_info.m_atom_id);
        // The atom may have been given another cell meanwhile; its entry is then left alone.
        if (it != m_atom_to_cell.end() && it->second == cell->m_id)
            m_atom_to_cell.erase(it);
    }
    // Destroys the cell, so pointers to it are invalid from here on.
    m_cells.erase(cell->m_id);
    ++m_edit_stamp;
    ++m_unobserved_edits;
}

TDB_NODE *TDB_NETLIST::get_tdb_node_from_iterm(const CDB_ATOM_ITERM *iterm) const
{
    auto it = m_iterm_nodes.find(iterm);
    // The lookup goes through the node id and checks that the node is live, so an outdated entry
    // gives null.
    return it == m_iterm_nodes.end() ? nullptr : get_live_node(it->second);
}

TDB_NODE *TDB_NETLIST::get_tdb_node_from_oterm(const CDB_ATOM_OTERM *oterm) const
{
    auto it = m_oterm_nodes.find(oterm);
    return it == m_oterm_nodes.end() ? nullptr : get_live_node(it->second);
}

TDB_EDGE *TDB_NETLIST::get_ic_edge_to_iterm(const CDB_ATOM_ITERM *iterm) const
{
    TDB_NODE *n = get_tdb_node_from_iterm(iterm);
    if (!n)
        return nullptr;
    // Fan-in edges come sorted by kind, so with several matches the one with the smallest kind is
    // returned.
    for (auto it = n->begin_fanin(); it != n->end_fanin(); ++it)
        if ((*it)->is_ic_edge())
            return *it;
    return nullptr;
}

DEV_GLOBAL_ID TDB_NETLIST::get_re_gid_for_node(const TDB_NODE *node) const
{
    if (!node)
        return DEV_ILLEGAL_GLOBAL_ID;
    auto it = m_node_to_gid.find(node->get_id());
    return it == m_node_to_gid.end() ? DEV_ILLEGAL_GLOBAL_ID : it->second;
}

TDB_NODE *TDB_NETLIST::get_node_for_re_gid(DEV_GLOBAL_ID gid) const
{
    auto it = m_gid_to_node.find(gid);
    return it == m_gid_to_node.end() ? nullptr : get_live_node(it->second);
}

void TDB_NETLIST::register_node_with_re_gid(TDB_NODE *node, DEV_GLOBAL_ID gid)
{
    TDB_ASSERT(node != nullptr && node->is_valid());
    // Node and gid are tied one to one. If node 5 moves from gid 100 to 200, the entry for 100
    // goes first, or a lookup of 100 would still find node 5.
    auto old = m_node_to_gid.find(node->get_id());
    if (old != m_node_to_gid.end())
        m_gid_to_node.erase(old->second);
    // Registering the illegal gid is the way to remove a registration.
    if (gid == DEV_ILLEGAL_GLOBAL_ID) {
        m_node_to_gid.erase(node->get_id());
        return;
    }
    auto prev = m_gid_to_node.find(gid);
    // If another node held this gid, it loses it, so that the two maps stay exact inverses.
    if (prev != m_gid_to_node.end())
        m_node_to_gid.erase(prev->second);
    m_gid_to_node[gid] = node->get_id();
    m_node_to_gid[node->get_id()] = gid;
}

TDB_RE_HOP_ID TDB_NETLIST::get_re_hop_for_ic_edge(const TDB_EDGE *edge) const
{
    return edge ? edge->m_re_hop : TDB_ILLEGAL_ID;
}

void TDB_NETLIST::override_re_hop_for_ic_edge(TDB_EDGE *edge, TDB_RE_HOP_ID hop)
{
    TDB_ASSERT(edge != nullptr && edge->is_valid());
    // TDB_ILLEGAL_ID takes the hop away from the edge; other values must name an existing hop.
    TDB_ASSERT(hop == TDB_ILLEGAL_ID || (hop >= 0 && hop < m_re_hop_manager.get_num_re_hops()));
    edge->m_re_hop = hop;
    // Only the stamp records this change; no callback is fired.
    ++m_edit_stamp;
}

TDB_NODE *TDB_NETLIST::find_node_by_name(const std::string &name) const
{
    // Builds and compares the name of one node after another, so a lookup costs a pass over the
    // netlist. When several nodes share a name, the one with the lowest id is found.
    std::string s;
    for (int i = 0; i < m_node_size; ++i) {
        TDB_NODE *n = get_live_node(i);
        if (!n)
            continue;
        n->get_string_name(this, s);
        if (s == name)
            return n;
    }
    return nullptr;
}

const TDB_CORNER *TDB_NETLIST::resolve_corner(const TDB_CORNER *corner) const
{
    // One place for the rule that a null corner means the current one. The result is still null
    // when no corner is loaded.
    return corner ? corner : m_corner_manager.get_current_corner();
}

TDB_RE_HOP_DELAYS &TDB_NETLIST::get_re_hop_delays(const TDB_CORNER *corner)
{
    const TDB_CORNER *c = resolve_corner(corner);
    TDB_ASSERT(c != nullptr);
    // Entries are made on first use, so the list may be shorter than the number of corners. Do not
    // hold the reference across erase_corner_data, which shifts the entries.
    if (static_cast<size_t>(c->get_index()) >= m_hop_delays.size())
        m_hop_delays.resize(c->get_index() + 1);
    return m_hop_delays[c->get_index()];
}

const TDB_RE_HOP_DELAYS &TDB_NETLIST::get_re_hop_delays(const TDB_CORNER *corner) const
{
    // The read-only form cannot add an entry, so a corner without one gets this shared empty
    // object.
    static const TDB_RE_HOP_DELAYS s_none;
    const TDB_CORNER *c = resolve_corner(corner);
    if (!c || static_cast<size_t>(c->get_index()) >= m_hop_delays.size())
        return s_none;
    return m_hop_delays[c->get_index()];
}

std::string TDB_NETLIST::dump_to_string(bool with_delays) const
{
    std::ostringstream os;
    os << "# timing netlist: " << get_num_live_nodes() << " nodes, " << get_num_live_edges() << " edges, "
       << m_corner_manager.get_num_corners() << " corners\n";
    std::string name;
    for (int i = 0; i < m_node_size; ++i) {
        const TDB_NODE *n = get_live_node(i);
        if (!n)
            continue;
        n->get_string_name(this, name);
        char buf[64];
        std::snprintf(buf, sizeof buf, "0x%x", n->get_flags());
        os << "node " << i << " \"" << name << "\" flags=" << buf << " sta_type=" << n->get_sta_type()
           << " cell=" << n->get_cell_id() << " gid=" << get_re_gid_for_node(n) << "\n";
    }
    for (int i = 0; i < m_edge_size; ++i) {
        const TDB_EDGE *e = get_live_edge(i);
        if (!e)
            continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "0x%x", e->get_flags());
        os << "edge " << i << " " << e->get_src_id() << " -> " << e->get_dst_id() << " flags=" << buf
           << " fanin=" << e->get_fanin_type() << " hop=" << e->m_re_hop << " wc_slack=" << e->get_wc_slack();
        if (with_delays)
            for (auto &[model, corner] : m_corner_manager.models_and_corners()) {
                int32_t d[4];
                // The four numbers are printed in the order max rise, min rise, max fall, min
                // fall; an unset delay shows as -2147483647.
                e->get_4_delays(d[0], d[1], d[2], d[3], corner);
                os << " [" << model.get_debug_string() << " " << d[0] << " " << d[1] << " " << d[2] << " " << d[3]
                   << "]";
            }
        os << "\n";
    }
    return os.str();
}

// Writes the live nodes with their fan-in edges inside them, so an edge appears once, under its
// destination. The elements must be ended in the reverse order of their start to keep the XML
// nested.
void TDB_NETLIST::dump_netlist_xml(std::ostream &os, const TDB_CORNER *only) const
{
    os << "<?xml version=\"1.0\"?>\n";
    XML_WRITER top("tdb_netlist", XML_WRITER::ELEMENT_WITH_CHILDREN);
    top.add_attribute("nodes", std::to_string(get_num_live_nodes()));
    top.add_attribute("edges", std::to_string(get_num_live_edges()));
    top.start(os);
    auto hex = [](uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return std::string(buf);
    };
    std::string name;
    for (int i = 0; i < m_node_size; ++i) {
        const TDB_NODE *n = get_live_node(i);
        if (!n)
            continue;
        n->get_string_name(this, name);
        XML_WRITER node("node", XML_WRITER::ELEMENT_WITH_CHILDREN);
        node.add_attribute("id", std::to_string(i));
        node.add_attribute("name", name);
        node.add_attribute("flags", hex(n->get_flags()));
        node.add_attribute("sta_type", std::to_string(n->get_sta_type()));
        node.add_attribute("cell", std::to_string(n->get_cell_id()));
        const DEV_GLOBAL_ID gid = get_re_gid_for_node(n);
        // The attribute is left out when the node has no routing element, whereas the text dump
        // prints the illegal id.
        if (gid != DEV_ILLEGAL_GLOBAL_ID)
            node.add_attribute("gid", std::to_string(gid));
        node.start(os);
        for (auto it = n->begin_fanin(); it != n->end_fanin(); ++it) {
            const TDB_EDGE *e = *it;
            XML_WRITER edge("fanin", XML_WRITER::ELEMENT_WITH_CHILDREN);
            edge.add_attribute("id", std::to_string(e->get_id()));
            edge.add_attribute("src", std::to_string(e->get_src_id()));
            edge.add_attribute("flags", hex(e->get_flags()));
            edge.add_attribute("fanin_type", std::to_string(e->get_fanin_type()));
            edge.add_attribute("hop", std::to_string(e->m_re_hop));
            edge.add_attribute("wc_slack", std::to_string(e->get_wc_slack()));
            edge.start(os);
            for (auto &[model, corner] : m_corner_manager.models_and_corners()) {
                // Compares pointers, so the filter has to be a corner object of this netlist; null
                // writes the delays of each loaded corner.
                if (only && corner != only)
                    continue;
                int32_t d[4];
                e->get_4_delays(d[0], d[1], d[2], d[3], corner);
                XML_WRITER delays("delays", XML_WRITER::EMPTY_ELEMENT);
                delays.add_attribute("corner", model.get_debug_string());
                delays.add_attribute("max_rise", std::to_string(d[0]));
                delays.add_attribute("min_rise", std::to_string(d[1]));
                delays.add_attribute("max_fall", std::to_string(d[2]));
                delays.add_attribute("min_fall", std::to_string(d[3]));
                delays.start(os);
                delays.end(os);
            }
            edge.end(os);
        }
        node.end(os);
    }
    top.end(os);
}

bool TDB_NETLIST::dump_netlist(const std::string &path, const TDB_CORNER *corner, int) const
{
    // The whole text is built in memory and then written in one call. gen_write_file returns an
    // error text, so empty means success. The last argument has no effect.
    std::ostringstream out;
    dump_netlist_xml(out, corner);
    return gen_write_file(path, out.str()).empty();
}

void TDB_NETLIST::shrink_to_fit()
{
    // Trims the tables that point to pages, not the pages themselves, so records do not move.
    m_node_pages.shrink_to_fit();
    m_edge_pages.shrink_to_fit();
    m_edge_delay_pages.shrink_to_fit();
    m_observers.shrink_to_fit();
    m_re_hop_manager.shrink_to_fit();
    for (auto &d : m_hop_delays)
        d.shrink_to_fit();
}

bool TDB_NETLIST::dump_to_file(const std::string &path, bool with_delays) const
{
    return gen_write_file(path, dump_to_string(with_delays)).empty();
}

bool TDB_NETLIST::dump_select_nodes_from_ini(const std::string &path, const TDB_CORNER *corner) const
{
    std::string list = cfg_get_value("tdb_dump_select_nodes");
    // With no nodes configured there is nothing to dump: this counts as success, and no file is
    // written.
    if (list.empty())
        return true;
    std::ostringstream out;
    std::istringstream names(list);
    std::string want, name;
    // Resolved once for the whole dump. Without a loaded corner this is null, and the delays print
    // as unset.
    const TDB_CORNER *c = resolve_corner(corner);
    auto edge_text = [&](const TDB_EDGE *e) {
        std::string s, d;
        e->get_src_node()->get_string_name(this, s);
        e->get_dst_node()->get_string_name(this, d);
        int32_t v[4];
        e->get_4_delays(v[0], v[1], v[2], v[3], c);
        return "edge " + std::to_string(e->get_id()) + " " + s + " -> " + d + " fanin=" +
               std::to_string(e->get_fanin_type()) + " [" + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
               std::to_string(v[2]) + " " + std::to_string(v[3]) + "]";
    };
    // Names are split at commas and not trimmed, so "a, b" looks for "a" and " b".
    while (std::getline(names, want, ',')) {
        const TDB_NODE *n = find_node_by_name(want);
        if (!n) {
            // An unknown name is noted in the output and does not make the dump fail.
            out << "node \"" << want << "\" not found\n";
            continue;
        }
        n->get_string_name(this, name);
        out << "node " << n->get_id() << " \"" << name << "\"\n";
        for (auto it = n->begin_fanin(); it != n->end_fanin(); ++it)
            out << "  in  " << edge_text(*it) << "\n";
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
            out << "  out " << edge_text(*it) << "\n";
    }
    return gen_write_file(path, out.str()).empty();
}

size_t TDB_NETLIST::get_memory_usage() const
{
    // An estimate. Pages count in full, spare records included; cells, term maps, gid maps and hop
    // data are not counted.
    size_t bytes = (m_node_pages.size() * sizeof(TDB_NODE) + m_edge_pages.size() * sizeof(TDB_EDGE)) * TDB_PAGE_SIZE;
    bytes += m_node_strings.size() * sizeof(std::string) + m_node_micro.size() * sizeof(std::vector<int32_t>);
    for (int i = 0; i < m_node_size; ++i) {
        const TDB_NODE &n = *get_node(i);
        // A capacity of up to 15 is taken to fit inside the string object, which the line above
        // has counted already.
        for (const std::string *str : {&n.get_name(), &n.get_iname()})
            bytes += str->capacity() > 15 ? str->capacity() : 0;
        bytes += node_micro_delays(n).capacity() * sizeof(int32_t);
    }
    // A block holds 256 set indexes of 4 bytes, so 1024 bytes for each page and corner with
    // delays.
    for (auto &blocks : m_edge_delay_pages)
        for (auto &block : blocks)
            bytes += block ? TDB_PAGE_SIZE * sizeof(uint32_t) : 0;
    // Eight delays of 4 bytes and a 4-byte use count make 36 bytes for each set, however many
    // edges share it.
    bytes += m_edge_delay_sets.size() * (8 * sizeof(int32_t) + sizeof(uint32_t));
    return bytes;
}

std::string TDB_NETLIST::debug_dump_memory_usage() const
{
    std::string s = "timing netlist memory: " + std::to_string(get_memory_usage() / 1024) + " KiB for " +
                    std::to_string(get_num_live_nodes()) + " nodes and " + std::to_string(get_num_live_edges()) +
                    " edges";
    // The text goes to stderr as well as to the caller, so a caller that prints the result shows
    // it twice.
    std::fprintf(stderr, "%s\n", s.c_str());
    return s;
}

CDB_ATOM_NODE *tdb_get_atom_from_node(const TDB_NODE *node, const TDB_NETLIST *)
{
    return node ? node->get_atom() : nullptr;
}

TDB_EDGE_FANIN_TYPE deprecated_get_edge_fanin_type_for_input_type(int port_type)
{
    // Port type 7 gives the clock kind and 10 the synchronous one; other types count as
    // asynchronous or combinational.
    if (port_type == TDB_INPUT_TYPE_CLOCK)
        return TDB_EDGE_FANIN_TYPE_CLOCK;
    if (port_type == TDB_INPUT_TYPE_SYNCH_DATA)
        return TDB_EDGE_FANIN_TYPE_SYNCH;
    return TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB;
}

TDB_EDGE_FANIN_TYPE deprecated_get_edge_fanin_type(const TDB_EDGE *edge) { return edge->get_fanin_type(); }
