// Routing-element hops and their per-corner delays.
#include "host/timing/tdb/tdb_re_hop.h"

#include <cstring>
#include <span>
#include <sstream>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_internal_error.h"

namespace {

// Keeps the routes as a tree of hops and, per corner, the delays of those hops, and adds the
// delays up along a route. A hop id is an index into parallel arrays, and a hop is only added
// under a parent that exists, so the arrays grow together. The manager owns the tree and the
// unateness; a delay object holds just an index per hop into a pool of distinct delay sets, and
// needs the manager whose ids it was filled with. A partial sum climbs the parents through the
// manager, then replays the chain from the root down.
CDB_UNATENESS_ENUM combine(CDB_UNATENESS_ENUM a, CDB_UNATENESS_ENUM b)
{
    // A non-unate hop is never undone: every hop below it has a non-unate partial value too.
    if (a == CDB_UNATENESS_NON_UNATE || b == CDB_UNATENESS_NON_UNATE)
        return CDB_UNATENESS_NON_UNATE;
    // Two inversions cancel: NEGATIVE with NEGATIVE gives POSITIVE, while NEGATIVE with POSITIVE
    // gives NEGATIVE.
    return a == b ? CDB_UNATENESS_POSITIVE : CDB_UNATENESS_NEGATIVE;
}

// Compares with a limit rather than for equality, so any value below the limit counts as missing.
inline bool none(float d) { return d < TDB_RE_HOP_NO_DELAY_LIMIT; }

} // namespace

TDB_RE_HOP_ID TDB_RE_HOP_MANAGER::add_re_hop(TDB_RE_HOP_ID parent, DEV_GLOBAL_ID gid, CDB_UNATENESS_ENUM unateness)
{
    if (parent < -1 || parent >= get_num_re_hops())
        MSG_INTERNAL_ERROR::report("parent < get_num_re_hops()", "TDB", __FILE__, __LINE__);
    // The parent's stored value already covers its whole chain, so one combine is enough. An
    // inverting hop below a parent whose partial value is NEGATIVE stores POSITIVE.
    CDB_UNATENESS_ENUM partial = parent < 0 ? unateness : combine(get_partial_sum_unateness(parent), unateness);
    m_hops.push_back({parent, gid, static_cast<uint8_t>(unateness), static_cast<uint8_t>(partial)});
    const auto hop = static_cast<TDB_RE_HOP_ID>(m_hops.size() - 1);
    // Must follow the push above, because link_child reads the parent from m_hops.
    link_child(hop);
    return hop;
}

// Appends the hop to its parent's child list without walking it. Has to be called once per hop in
// ascending id order, since the new link entries are pushed at the end and must land at index hop.
void TDB_RE_HOP_MANAGER::link_child(TDB_RE_HOP_ID hop)
{
    // Only true after shrink_to_fit emptied the array. This has to come before the pushes below,
    // or the new entry would land at the wrong index.
    if (m_last_child.size() < m_first_child.size()) {
        // The last children were given back: find them again from the sibling lists.
        m_last_child.assign(m_first_child.size(), TDB_ILLEGAL_ID);
        for (size_t p = 0; p < m_first_child.size(); ++p)
            for (TDB_RE_HOP_ID c = m_first_child[p]; c != TDB_ILLEGAL_ID; c = m_next_sibling[c])
                m_last_child[p] = c;
    }
    m_first_child.push_back(TDB_ILLEGAL_ID);
    m_last_child.push_back(TDB_ILLEGAL_ID);
    m_next_sibling.push_back(TDB_ILLEGAL_ID);
    const TDB_RE_HOP_ID parent = m_hops[hop].parent;
    if (parent < 0)
        return;
    // If hop 1 gets the children 3, 5 and 8, its first child is 3, the siblings run 3 to 5 to 8,
    // and its last child is 8.
    if (m_last_child[parent] == TDB_ILLEGAL_ID)
        m_first_child[parent] = hop;
    else
        m_next_sibling[m_last_child[parent]] = hop;
    m_last_child[parent] = hop;
}

void TDB_RE_HOP_MANAGER::shrink_to_fit()
{
    m_hops.shrink_to_fit();
    m_first_child.shrink_to_fit();
    // Being shorter than m_first_child is the sign by which link_child knows that it must rebuild
    // this array.
    m_last_child = {};
    m_next_sibling.shrink_to_fit();
}

std::vector<TDB_RE_HOP_MANAGER::RECORD> TDB_RE_HOP_MANAGER::records() const
{
    std::vector<RECORD> out;
    out.reserve(m_hops.size());
    for (const HOP &h : m_hops)
        out.push_back({h.parent, h.gid, static_cast<CDB_UNATENESS_ENUM>(h.unateness),
                       static_cast<CDB_UNATENESS_ENUM>(h.partial_unateness)});
    return out;
}

// A parent is a position in the list, so the records must come in the order that records() gave
// them. The input-term map is left as it is; restore_iterm_map sets it.
void TDB_RE_HOP_MANAGER::restore(const std::vector<RECORD> &records)
{
    m_hops.clear();
    m_hops.reserve(records.size());
    for (const RECORD &r : records)
        m_hops.push_back({r.parent, r.gid, static_cast<uint8_t>(r.unateness), static_cast<uint8_t>(r.partial_unateness)});
    rebuild_children();
}

// Child links are not part of a record. Linking in id order brings the siblings back in creation
// order.
void TDB_RE_HOP_MANAGER::rebuild_children()
{
    m_first_child.clear();
    m_last_child.clear();
    m_next_sibling.clear();
    for (TDB_RE_HOP_ID h = 0; h < get_num_re_hops(); ++h)
        link_child(h);
}

TDB_RE_HOP_ID TDB_RE_HOP_MANAGER::get_first_child(TDB_RE_HOP_ID hop) const
{
    return hop >= 0 && hop < get_num_re_hops() ? m_first_child[hop] : TDB_ILLEGAL_ID;
}

TDB_RE_HOP_ID TDB_RE_HOP_MANAGER::get_next_sibling(TDB_RE_HOP_ID hop) const
{
    return hop >= 0 && hop < get_num_re_hops() ? m_next_sibling[hop] : TDB_ILLEGAL_ID;
}

TDB_RE_HOP_ID TDB_RE_HOP_MANAGER::get_re_hop_for_oterm(const CDB_ATOM_OTERM *oterm) const
{
    TDB_RE_HOP_ID best = TDB_ILLEGAL_ID;
    if (!oterm)
        return best;
    // The map is keyed by input term, so finding a driver means looking at every entry.
    for (const auto &[iterm, leaf] : m_iterm_hops) {
        if (!iterm || iterm->get_source(CDB_TRAVERSE_HIER) != oterm)
            continue;
        TDB_RE_HOP_ID root = leaf;
        // The step limit ends the climb even if the parents formed a loop.
        for (int steps = 0; get_parent(root) != TDB_ILLEGAL_ID && steps < get_num_re_hops(); ++steps)
            root = get_parent(root);
        // An unordered map has no fixed order, so taking the smallest root keeps the answer
        // independent of it.
        if (best == TDB_ILLEGAL_ID || root < best)
            best = root;
    }
    return best;
}

// A root and an id out of range both give TDB_ILLEGAL_ID, which is what ends the upward walks.
TDB_RE_HOP_ID TDB_RE_HOP_MANAGER::get_parent(TDB_RE_HOP_ID hop) const
{
    return hop >= 0 && hop < get_num_re_hops() ? m_hops[hop].parent : TDB_ILLEGAL_ID;
}

DEV_GLOBAL_ID TDB_RE_HOP_MANAGER::get_gid(TDB_RE_HOP_ID hop) const
{
    return hop >= 0 && hop < get_num_re_hops() ? m_hops[hop].gid : DEV_ILLEGAL_GLOBAL_ID;
}

CDB_UNATENESS_ENUM TDB_RE_HOP_MANAGER::get_unateness(TDB_RE_HOP_ID hop) const
{
    return hop >= 0 && hop < get_num_re_hops() ? static_cast<CDB_UNATENESS_ENUM>(m_hops[hop].unateness)
                                                    : CDB_UNATENESS_POSITIVE;
}

// Reads the value stored when the hop was added, without a walk. An unknown hop gives POSITIVE,
// which changes nothing when combined.
CDB_UNATENESS_ENUM TDB_RE_HOP_MANAGER::get_partial_sum_unateness(TDB_RE_HOP_ID hop) const
{
    return hop >= 0 && hop < get_num_re_hops() ? static_cast<CDB_UNATENESS_ENUM>(m_hops[hop].partial_unateness)
                                                    : CDB_UNATENESS_POSITIVE;
}

TDB_RE_HOP_ID TDB_RE_HOP_MANAGER::get_re_hop_for_iterm(const CDB_ATOM_ITERM *iterm) const
{
    auto it = m_iterm_hops.find(iterm);
    return it == m_iterm_hops.end() ? TDB_ILLEGAL_ID : it->second;
}

void TDB_RE_HOP_MANAGER::set_re_hop_for_iterm(const CDB_ATOM_ITERM *iterm, TDB_RE_HOP_ID hop)
{
    if (hop == TDB_ILLEGAL_ID)
        m_iterm_hops.erase(iterm);
    else
        m_iterm_hops[iterm] = hop;
}

std::string TDB_RE_HOP_MANAGER::dump_all_re_hops() const
{
    std::ostringstream os;
    // The casts to int make the byte-sized values print as numbers and not as characters.
    for (size_t i = 0; i < m_hops.size(); ++i)
        os << "hop " << i << " parent=" << m_hops[i].parent << " gid=" << m_hops[i].gid
           << " unate=" << int(m_hops[i].unateness) << " partial_unate=" << int(m_hops[i].partial_unateness) << "\n";
    return os.str();
}

void TDB_RE_HOP_MANAGER::clear()
{
    m_hops.clear();
    m_iterm_hops.clear();
    m_first_child.clear();
    m_last_child.clear();
    m_next_sibling.clear();
}

TDB_RE_HOP TDB_RE_HOP_DELAYS::get_re_hop(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop) const
{
    if (hop < 0 || hop >= mgr.get_num_re_hops())
        MSG_INTERNAL_ERROR::report("hop < mgr.get_num_re_hops()", "TDB", __FILE__, __LINE__);
    TDB_RE_HOP h;
    h.m_unateness = mgr.get_unateness(hop);
    // The index array grows only when delays are set, so it can be shorter than the tree; later
    // hops keep the default "none" delays.
    if (static_cast<size_t>(hop) < m_index.size())
        h.m_delays = m_values[m_index[hop]];
    return h;
}

// Sets are keyed by their bits, so that a delay reads back exactly as it was given (-0 and 0 apart).
// A set in the pool never changes: a hop given new delays takes the index of another set. Writing
// is not safe beside other writers or readers of the same corner (the annotator writes a corner's
// hops in one thread); reading is.
uint32_t TDB_RE_HOP_DELAYS::value_index(const std::array<float, 4> &delays)
{
    BITS bits;
    std::memcpy(bits.data(), delays.data(), sizeof bits);
    // Looks up and inserts in one step. With three sets in the pool, a new set gets index 3, and
    // the same bits given again return 3 without growing the pool.
    auto [it, added] = m_value_of.try_emplace(bits, static_cast<uint32_t>(m_values.size()));
    if (added) {
        if (m_values.size() == UINT32_MAX)
            MSG_INTERNAL_ERROR::report("m_values.size() < UINT32_MAX", "TDB", __FILE__, __LINE__);
        m_values.push_back(delays);
    }
    return it->second;
}

void TDB_RE_HOP_DELAYS::set_re_hop_delays(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop,
                                          const std::array<float, 4> &delays)
{
    if (hop < 0 || hop >= mgr.get_num_re_hops())
        MSG_INTERNAL_ERROR::report("hop < mgr.get_num_re_hops()", "TDB", __FILE__, __LINE__);
    // Grows to the full hop count at once, so filling the hops one after another resizes once. The
    // gaps get the "no delay" set, which the constructor put at index 0.
    if (static_cast<size_t>(hop) >= m_index.size())
        m_index.resize(mgr.get_num_re_hops(), value_index(TDB_RE_HOP().m_delays));
    m_index[hop] = value_index(delays);
}

// Covers the hops up to the end of the index array, which may be fewer than the manager has.
std::vector<TDB_RE_HOP> TDB_RE_HOP_DELAYS::records(const TDB_RE_HOP_MANAGER &mgr) const
{
    std::vector<TDB_RE_HOP> out(m_index.size());
    for (size_t i = 0; i < m_index.size(); ++i)
        out[i] = get_re_hop(mgr, static_cast<TDB_RE_HOP_ID>(i));
    return out;
}

void TDB_RE_HOP_DELAYS::restore(const std::vector<TDB_RE_HOP> &hops)
{
    *this = TDB_RE_HOP_DELAYS();
    // The fresh object above has the "no delay" set at index 0 again. The unateness in the records
    // is not used, as the manager holds it.
    m_index.resize(hops.size());
    for (size_t i = 0; i < hops.size(); ++i)
        m_index[i] = value_index(hops[i].m_delays);
}

std::array<float, 4> TDB_RE_HOP_DELAYS::get_partial_sum(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop) const
{
    // Chain from the root down to the hop (on the stack unless the route is very deep: callers
    // ask for many sums, from several threads).
    constexpr size_t inline_hops = 256;
    TDB_RE_HOP_ID near[inline_hops];
    std::vector<TDB_RE_HOP_ID> far;
    size_t depth = 0;
    // Collects the hops leaf first. TDB_ILLEGAL_ID as the start gives an empty chain and a sum of
    // four zeros.
    for (TDB_RE_HOP_ID h = hop; h != TDB_ILLEGAL_ID; h = mgr.get_parent(h), ++depth) {
        if (depth < inline_hops) {
            near[depth] = h;
            continue;
        }
        // On the 257th hop the 256 gathered so far move over, and from then on only this vector
        // grows.
        if (far.empty())
            far.assign(near, near + inline_hops);
        far.push_back(h);
    }
    const std::span<const TDB_RE_HOP_ID> chain = far.empty() ? std::span<const TDB_RE_HOP_ID>(near, depth)
                                                             : std::span<const TDB_RE_HOP_ID>(far);
    // Index 0 max rise, 1 max fall, 2 min rise, 3 min fall; a hop's delay is that of its output
    // transition, an inverting hop swaps the incoming transitions.
    std::array<float, 4> sum{0.f, 0.f, 0.f, 0.f};
    // Runs backwards, root first, because each hop's unateness acts on the transitions that reach
    // it from above.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TDB_RE_HOP h = get_re_hop(mgr, *it);
        CDB_UNATENESS_ENUM u = h.m_unateness;
        std::array<float, 4> in = sum, out;
        for (int m = 0; m < 2; ++m) {
            bool is_max = m == 0;
            float r = in[2 * m], f = in[2 * m + 1];
            float src_r, src_f;
            if (u == CDB_UNATENESS_POSITIVE) {
                src_r = r;
                src_f = f;
            } else if (u == CDB_UNATENESS_NEGATIVE) {
                // With 10 rise and 20 fall arriving, and own delays of 3 rise and 4 fall, an
                // inverting hop gives 20 + 3 = 23 rise and 10 + 4 = 14 fall.
                src_r = f;
                src_f = r;
            } else if (none(r) || none(f)) {
                // Either input transition may cause either output one, so a single missing input
                // leaves both unknown; otherwise the marker value could win the min below.
                src_r = src_f = TDB_RE_HOP_NO_DELAY;
            } else {
                // Arrivals of 10 and 20 give 20 for both transitions in the max pair and 10 in the
                // min pair.
                src_r = src_f = is_max ? std::max(r, f) : std::min(r, f);
            }
            float dr = h.m_delays[2 * m], df = h.m_delays[2 * m + 1];
            // Tested before adding, since the marker plus a delay would no longer be the marker. A
            // missing rise turns into a missing fall below an inverting hop.
            out[2 * m] = none(src_r) || none(dr) ? TDB_RE_HOP_NO_DELAY : src_r + dr;
            out[2 * m + 1] = none(src_f) || none(df) ? TDB_RE_HOP_NO_DELAY : src_f + df;
        }
        sum = out;
    }
    return sum;
}

void TDB_RE_HOP_DELAYS::get_partial_sum(const TDB_RE_HOP_MANAGER &mgr, TDB_RE_HOP_ID hop, float out[4]) const
{
    auto s = get_partial_sum(mgr, hop);
    for (int i = 0; i < 4; ++i)
        out[i] = s[i];
}
