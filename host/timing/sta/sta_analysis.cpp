// The static timing analysis proper: levelising, clock propagation, launch and capture tags, the
// forward arrival and backward required passes per corner, and path groups. Corners are analysed
// one after the other, each into its own result, with the passes parallel inside; the outcome does
// not depend on the thread count.
#include "host/timing/sta/sta_analysis.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <numeric>
#include <optional>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_tag_merge.h"

namespace {

using NODE_SET = std::vector<TDB_NODE_ID_TYPE>;

inline bool is_keeper(const TDB_NODE &n) { return n.is_keeper(); }

// Edges that carry data into a keeper's in side.
inline bool is_capture_edge(const TDB_NODE &dst, const TDB_EDGE &e)
{
    if (dst.is_reg_or_latch())
        return e.get_fanin_type() == TDB_EDGE_FANIN_TYPE_SYNCH;
    return e.get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK;
}

int64_t delay_or_zero(int32_t d) { return d == TDB_ILLEGAL_DELAY ? 0 : d; }

struct EDGE_DELAYS
{
    int64_t dmax[2], dmin[2];
};

EDGE_DELAYS edge_delays(const TDB_EDGE &e, const TDB_CORNER *corner)
{
    int32_t mr, nr, mf, nf;
    e.get_4_delays(mr, nr, mf, nf, corner);
    return {{delay_or_zero(mr), delay_or_zero(mf)}, {delay_or_zero(nr), delay_or_zero(nf)}};
}

// Source transitions that drive output transition t through an edge of unateness u.
inline int sources_of(CDB_UNATENESS_ENUM u, int t, int out[2])
{
    if (u == CDB_UNATENESS_POSITIVE) {
        out[0] = t;
        return 1;
    }
    if (u == CDB_UNATENESS_NEGATIVE) {
        out[0] = 1 - t;
        return 1;
    }
    out[0] = 0;
    out[1] = 1;
    return 2;
}

// The latest and earliest of two arrivals of one key; the earliest and latest required times.
void combine_arrival(STA_ARRIVAL &x, const STA_ARRIVAL &a)
{
    for (int t = 0; t < 2; ++t) {
        x.max[t] = std::max(x.max[t], a.max[t]);
        x.min[t] = std::min(x.min[t], a.min[t]);
    }
}

void combine_required(STA_REQUIRED &x, const STA_REQUIRED &r)
{
    for (int t = 0; t < 2; ++t) {
        x.setup[t] = std::min(x.setup[t], r.setup[t]);
        x.hold[t] = std::max(x.hold[t], r.hold[t]);
    }
}

STA_ARRIVAL through_edge(const STA_ARRIVAL &a, const EDGE_DELAYS &d, CDB_UNATENESS_ENUM u)
{
    STA_ARRIVAL out{a.key, {STA_NONE_MAX, STA_NONE_MAX}, {STA_NONE_MIN, STA_NONE_MIN}};
    for (int t = 0; t < 2; ++t) {
        int src[2];
        int n = sources_of(u, t, src);
        for (int i = 0; i < n; ++i) {
            if (a.max[src[i]] != STA_NONE_MAX)
                out.max[t] = std::max(out.max[t], sta_time(a.max[src[i]] + d.dmax[t]));
            if (a.min[src[i]] != STA_NONE_MIN)
                out.min[t] = std::min(out.min[t], sta_time(a.min[src[i]] + d.dmin[t]));
        }
    }
    return out;
}

STA_REQUIRED back_through_edge(const STA_REQUIRED &r, const EDGE_DELAYS &d, CDB_UNATENESS_ENUM u)
{
    STA_REQUIRED out{r.key, {STA_NONE_MIN, STA_NONE_MIN}, {STA_NONE_MAX, STA_NONE_MAX}};
    for (int t = 0; t < 2; ++t) {
        int src[2];
        int n = sources_of(u, t, src);
        for (int i = 0; i < n; ++i) {
            int s = src[i];
            if (r.setup[t] != STA_NONE_MIN)
                out.setup[s] = std::min(out.setup[s], sta_time(r.setup[t] - d.dmax[t]));
            if (r.hold[t] != STA_NONE_MAX)
                out.hold[s] = std::max(out.hold[s], sta_time(r.hold[t] - d.dmin[t]));
        }
    }
    return out;
}

// Tags of a pass collected node by node (in the order the pass finishes them, in blocks that never
// move, so that no growing array holds spare room) and put into node order at its end.
// STA_NODE_TAGS::assign with the counting and the copies on the threads, blocks of nodes at a
// time: the same offsets and tags. tags_of(v) is read from several threads at once.
template <typename T, typename GET> bool assign_on_threads(STA_NODE_TAGS<T> &out, size_t n, GET &&tags_of)
{
    constexpr size_t grain = 4096;
    std::vector<uint32_t> off(n + 1, 0);
    std::vector<uint64_t> sums((n + grain - 1) / grain, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, sums.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b != r.end(); ++b)
            for (size_t v = b * grain; v < std::min(n, (b + 1) * grain); ++v)
                sums[b] += tags_of(v).size();
    });
    uint64_t total = 0;
    for (uint64_t &s : sums) {
        const uint64_t before = total;
        total += s;
        s = before;
    }
    if (total > UINT32_MAX)
        return false;
    std::vector<T> data(total);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, sums.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b != r.end(); ++b) {
            uint64_t at = sums[b];
            for (size_t v = b * grain; v < std::min(n, (b + 1) * grain); ++v) {
                off[v] = static_cast<uint32_t>(at);
                const std::span<const T> t = tags_of(v);
                std::copy(t.begin(), t.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
                at += t.size();
            }
        }
    });
    off[n] = static_cast<uint32_t>(total);
    out.adopt(std::move(off), std::move(data));
    return true;
}

template <typename T> struct TAG_BUILDER
{
    std::vector<const T *> first;
    std::vector<uint32_t> count;
    std::vector<std::unique_ptr<T[]>> blocks;
    size_t used = 0, room = 0;
    explicit TAG_BUILDER(size_t n) : first(n, nullptr), count(n, 0) {}
    std::span<const T> operator[](size_t v) const { return {first[v], count[v]}; }
    void put(int v, const std::vector<T> &tags)
    {
        if (tags.empty())
            return;
        if (room - used < tags.size()) {
            room = std::max<size_t>(size_t(1) << 16, tags.size());
            blocks.emplace_back(new T[room]);
            used = 0;
        }
        T *at = blocks.back().get() + used;
        std::copy(tags.begin(), tags.end(), at);
        used += tags.size();
        first[v] = at;
        count[v] = static_cast<uint32_t>(tags.size());
    }
    bool finish(STA_NODE_TAGS<T> &out)
    {
        bool ok = assign_on_threads(out, first.size(), [&](size_t v) { return (*this)[v]; });
        *this = TAG_BUILDER(0);
        return ok;
    }
};

// Runs body(v, tags) for the nodes of ids in parallel, a block at a time, and puts each node's
// tags into out; a block's scratch vectors are all that is held beside the flat tags.
template <typename T, typename F> void tags_of_nodes(const std::vector<int> &ids, TAG_BUILDER<T> &out, F &&body)
{
    constexpr size_t block = 65536;
    std::vector<std::vector<T>> tmp;
    for (size_t b = 0; b < ids.size(); b += block) {
        const size_t e = std::min(ids.size(), b + block);
        tmp.assign(e - b, {});
        tbb::parallel_for(tbb::blocked_range<size_t>(b, e, 256), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i != r.end(); ++i)
                body(ids[i], tmp[i - b]);
        });
        for (size_t i = b; i < e; ++i)
            out.put(ids[i], tmp[i - b]);
    }
}

// Tags of a pass whose nodes are computed by many threads at once, each node once: every thread
// keeps its own blocks (that never move), and a node's place is written only by the thread that
// computed it. Put into node order at the end like TAG_BUILDER's.
template <typename T> struct TAG_SINK
{
    struct ARENA
    {
        std::vector<std::unique_ptr<T[]>> blocks;
        size_t used = 0, room = 0;
    };
    std::vector<const T *> first;
    std::vector<uint32_t> count;
    tbb::enumerable_thread_specific<ARENA> arenas;
    explicit TAG_SINK(size_t n) : first(n, nullptr), count(n, 0) {}
    std::span<const T> operator[](size_t v) const { return {first[v], count[v]}; }
    void put(int v, const std::vector<T> &tags)
    {
        if (tags.empty())
            return;
        ARENA &a = arenas.local();
        if (a.room - a.used < tags.size()) {
            a.room = std::max<size_t>(size_t(1) << 14, tags.size());
            a.blocks.emplace_back(new T[a.room]);
            a.used = 0;
        }
        T *at = a.blocks.back().get() + a.used;
        std::copy(tags.begin(), tags.end(), at);
        a.used += tags.size();
        first[v] = at;
        count[v] = static_cast<uint32_t>(tags.size());
    }
    bool finish(STA_NODE_TAGS<T> &out)
    {
        const bool ok = assign_on_threads(out, first.size(), [&](size_t v) { return (*this)[v]; });
        first.clear();
        count.clear();
        arenas.clear();
        return ok;
    }
};

// Runs body(v, tags) for every node of a pass by dependency counts rather than by levels: a node is
// computed as soon as the last node it reads is (waits[v] counts those; the nodes that wait for
// none are roots), so the threads are not held at the end of each level. next(v, ready) calls
// ready(d) for each node d that reads v's tags. A thread goes on with one node that its node made
// ready and hands the others out. Each node's tags depend only on the tags it reads, so they are
// those of the walk by levels whatever the order.
template <typename T, typename F, typename NEXT>
void tags_by_dependencies(const std::vector<int> &roots, std::vector<int> &waits, TAG_SINK<T> &out, F &&body,
                          NEXT &&next)
{
    tbb::enumerable_thread_specific<std::vector<T>> scratch;
    tbb::parallel_for_each(roots.begin(), roots.end(), [&](int v, tbb::feeder<int> &feeder) {
        std::vector<T> &tmp = scratch.local();
        while (v >= 0) {
            tmp.clear();
            body(v, tmp);
            out.put(v, tmp);
            int go_on = -1;
            next(v, [&](int d) {
                if (std::atomic_ref<int>(waits[d]).fetch_sub(1, std::memory_order_acq_rel) != 1)
                    return;
                if (go_on < 0)
                    go_on = d;
                else
                    feeder.add(d);
            });
            v = go_on;
        }
    });
}

// The tags of a pass brought up to date from an earlier analysis's: the nodes the pass computes
// again hold their new tags, a changed node it does not reach (deleted) none, every other node its
// earlier ones.
template <typename T> struct TAG_UPDATE
{
    const STA_NODE_TAGS<T> &old;
    const std::vector<uint8_t> &changed;
    TAG_BUILDER<T> fresh;
    std::vector<uint8_t> redone;
    TAG_UPDATE(const STA_NODE_TAGS<T> &o, const std::vector<uint8_t> &c)
        : old(o), changed(c), fresh(c.size()), redone(c.size(), 0)
    {
    }
    std::span<const T> operator[](size_t v) const
    {
        if (redone[v])
            return fresh[v];
        return changed[v] ? std::span<const T>() : old.tags_or_none(v);
    }
    bool finish(STA_NODE_TAGS<T> &out)
    {
        bool ok = assign_on_threads(out, redone.size(), [&](size_t v) { return (*this)[v]; });
        fresh = TAG_BUILDER<T>(0);
        return ok;
    }
};

// Runs body(v, tags) for the nodes of ids in parallel as tags_of_nodes does, into up, and calls
// differs(v), on the thread that computed v, for the nodes whose tags are not the earlier
// analysis's tags of their id. An edited node whose tags came out the same changes nothing
// downstream: a node it feeds that was not edited itself has the same fan-in edges, so the same
// fan-in ids, with the same tags.
template <typename T, typename F, typename D>
void update_nodes(const std::vector<int> &ids, TAG_UPDATE<T> &up, F &&body, D &&differs)
{
    constexpr size_t block = 65536;
    std::vector<std::vector<T>> tmp;
    for (size_t b = 0; b < ids.size(); b += block) {
        const size_t e = std::min(ids.size(), b + block);
        tmp.assign(e - b, {});
        tbb::parallel_for(tbb::blocked_range<size_t>(b, e, 256), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                const int v = ids[i];
                std::vector<T> &t = tmp[i - b];
                body(v, t);
                if (!up.old.holds(v, t))
                    differs(v);
            }
        });
        for (size_t i = b; i < e; ++i) {
            up.fresh.put(ids[i], tmp[i - b]);
            up.redone[ids[i]] = 1;
        }
    }
}

// Marks a node for a later part of a pass; tasks of one level may mark the same node at once.
inline void mark(std::vector<uint8_t> &marks, int v)
{
    std::atomic_ref<uint8_t>(marks[v]).store(1, std::memory_order_relaxed);
}

// Per-node lists (node id order) built from (node, item) pairs; the pairs of one node keep the
// order they were added in.
template <typename T> struct NODE_LISTS
{
    std::vector<uint32_t> off;
    std::vector<T> items;
    std::span<const T> operator[](size_t v) const { return {items.data() + off[v], off[v + 1] - off[v]}; }
    static NODE_LISTS from_pairs(size_t n, std::vector<std::pair<int, T>> &pairs)
    {
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        NODE_LISTS l;
        l.off.assign(n + 1, 0);
        for (auto &p : pairs)
            ++l.off[p.first + 1];
        for (size_t v = 0; v < n; ++v)
            l.off[v + 1] += l.off[v];
        l.items.reserve(pairs.size());
        for (auto &p : pairs)
            l.items.push_back(p.second);
        std::vector<std::pair<int, T>>().swap(pairs);
        return l;
    }
};

// Sparse per-node lists for the few nodes that have one (I/O delays, exceptions).
template <typename T> const std::vector<T> &list_of(const std::unordered_map<int, std::vector<T>> &m, int v)
{
    static const std::vector<T> none;
    auto it = m.find(v);
    return it == m.end() ? none : it->second;
}

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct INTERNER
{
    std::map<std::vector<int>, int> ids{{{}, 0}};
    std::vector<std::vector<int>> sets{{}};
    int get(const std::vector<int> &s)
    {
        auto it = ids.find(s);
        if (it != ids.end())
            return it->second;
        int id = static_cast<int>(sets.size());
        ids.emplace(s, id);
        sets.push_back(s);
        return id;
    }
};

// ---------------------------------------------------------------- name index

// The index's names: those the constraints' objects use, with no nodes yet.
STA_NAME_INDEX name_index_keys(const TDC_CONSTRAINTS &con)
{
    STA_NAME_INDEX idx;
    auto want = [&](const TDC_OBJECT &o) {
        if (o.kind == TDC_OBJECT::CLOCK || o.kind == TDC_OBJECT::ALL_INPUTS || o.kind == TDC_OBJECT::ALL_OUTPUTS)
            return;
        idx.by_name.try_emplace(o.name);
        if (o.kind == TDC_OBJECT::CELL)
            idx.by_iname.try_emplace(o.name);
    };
    for (auto &c : con.clocks())
        for (auto &o : c.sources)
            want(o);
    for (auto &x : con.exceptions()) {
        for (auto &o : x.from)
            want(o);
        for (auto &o : x.to)
            want(o);
    }
    for (auto &d : con.io_delays())
        want(d.port);
    return idx;
}

// Adds the nodes of ids (ascending) to the lists of the index's names they carry. A node's full
// name is its own name, or "INAME~NAME" for a buried node, or "tdb_node:ID" for one without a
// name: the last two are put together only when a name the constraints use could be of that form.
template <typename IDS> void index_nodes(const TDB_NETLIST &nl, const IDS &ids, STA_NAME_INDEX &idx)
{
    bool want_buried = false, want_unnamed = false;
    for (const auto &[name, nodes] : idx.by_name) {
        want_buried = want_buried || name.find('~') != std::string::npos;
        want_unnamed = want_unnamed || name.starts_with("tdb_node:");
    }
    std::string s;
    for (int i : ids) {
        const TDB_NODE *nd = nl.get_live_node(i);
        if (!nd)
            continue;
        const bool plain = !nd->get_name().empty() && nd->get_iname().empty();
        if (plain || (nd->get_name().empty() ? want_unnamed : want_buried)) {
            if (!plain)
                nd->get_string_name(&nl, s);
            if (auto it = idx.by_name.find(plain ? nd->get_name() : s); it != idx.by_name.end())
                it->second.push_back(i);
        }
        if (!nd->get_iname().empty())
            if (auto it = idx.by_iname.find(nd->get_iname()); it != idx.by_iname.end())
                it->second.push_back(i);
    }
}

// The index by a walk of every node.
STA_NAME_INDEX full_name_index(const TDB_NETLIST &nl, const TDC_CONSTRAINTS &con)
{
    STA_NAME_INDEX idx = name_index_keys(con);
    if (!idx.by_name.empty())
        index_nodes(nl, std::views::iota(0, nl.get_node_count()), idx);
    return idx;
}

// The base's index brought up to date: the edited nodes (made, deleted, or with other edges; a
// deleted node's id may serve a new node) leave every list and join the lists of the names they
// carry now. Every other node kept its names, and with them its places.
STA_NAME_INDEX name_index_from(const STA_NAME_INDEX &prev, const TDB_NETLIST &nl, std::span<const int> changed)
{
    STA_NAME_INDEX idx = prev;
    auto edited = [&](int id) { return std::binary_search(changed.begin(), changed.end(), id); };
    for (auto *lists : {&idx.by_name, &idx.by_iname})
        for (auto &[name, nodes] : *lists)
            std::erase_if(nodes, edited);
    if (idx.by_name.empty())
        return idx;
    index_nodes(nl, changed, idx);
    for (auto *lists : {&idx.by_name, &idx.by_iname})
        for (auto &[name, nodes] : *lists)
            std::sort(nodes.begin(), nodes.end());
    return idx;
}

std::shared_ptr<const STA_NAME_INDEX> name_index_of(const TDB_NETLIST &nl, const TDC_CONSTRAINTS &con,
                                                    const STA_ANALYSIS_BASE *base)
{
    const STA_ANALYSIS_RESULT *prev = base ? base->prev : nullptr;
    const std::string how = cfg_get_value("sta_incremental_name_index");
    if (!prev || !prev->name_index || prev->netlist != &nl || prev->netlist_serial != nl.get_serial() ||
        prev->constraints_version != con.version() || how == "off")
        return std::make_shared<const STA_NAME_INDEX>(full_name_index(nl, con));
    auto idx = std::make_shared<const STA_NAME_INDEX>(name_index_from(*prev->name_index, nl, base->changed));
    if (how == "verify" && !(*idx == full_name_index(nl, con)))
        MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                        "the constraints' name index from the previous analysis differs from the "
                                        "one of a walk of every node");
    return idx;
}

// ---------------------------------------------------------------- levels

// The edges the levels follow: not cut, into a node that is not a keeper.
inline const TDB_NODE *level_successor(const TDB_EDGE &e)
{
    if (e.is_cut())
        return nullptr;
    const TDB_NODE *d = e.get_dst_node();
    return d && !is_keeper(*d) ? d : nullptr;
}

// Per live node, its fan-in edges the levels wait for (none for a keeper); the count of live
// nodes in live.
std::vector<int> level_in_degrees(const TDB_NETLIST &nl, int &live)
{
    const int n = nl.get_node_count();
    std::vector<int> indeg(n, 0);
    std::atomic<int> count{0};
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096), [&](const tbb::blocked_range<int> &r) {
        int here = 0;
        for (int i = r.begin(); i != r.end(); ++i) {
            const TDB_NODE *nd = nl.get_live_node(i);
            if (!nd)
                continue;
            ++here;
            if (is_keeper(*nd))
                continue;
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
                if (!it->is_cut())
                    ++indeg[i];
        }
        count += here;
    });
    live = count;
    return indeg;
}

// The first live node in id order that the levels never reached (on a combinational loop).
int first_unreached(const TDB_NETLIST &nl, const std::vector<int> &indeg)
{
    for (int i = 0; i < nl.get_node_count(); ++i)
        if (nl.get_live_node(i) && indeg[i] > 0)
            return i;
    return 0;
}

// The node order of the analysis and its levels: the roots (keepers and nodes without fan-in) in
// id order at level 0, then every other node when the walk in that order has reached all its
// fan-in, a level one above its highest fan-in. Returns -1, or the node a combinational loop
// holds back. One walk in order, on the calling thread.
int levelise_in_order(const TDB_NETLIST &nl, std::vector<int> &order, std::vector<std::vector<int>> &levels)
{
    const int n = nl.get_node_count();
    int live = 0;
    std::vector<int> indeg = level_in_degrees(nl, live), level(n, 0);
    order.clear();
    order.reserve(live);
    for (int i = 0; i < n; ++i)
        if (nl.get_live_node(i) && indeg[i] == 0)
            order.push_back(i);
    int max_level = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const TDB_NODE *nd = nl.get_node(order[k]);
        const int next = level[order[k]] + 1;
        for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
            const TDB_NODE *d = level_successor(**it);
            if (!d)
                continue;
            int &dl = level[d->get_id()];
            if (dl < next) {
                dl = next;
                max_level = std::max(max_level, next);
            }
            if (--indeg[d->get_id()] == 0)
                order.push_back(d->get_id());
        }
    }
    if (static_cast<int>(order.size()) != live)
        return first_unreached(nl, indeg);
    levels.assign(order.empty() ? 0 : max_level + 1, {});
    for (int v : order)
        levels[level[v]].push_back(v);
    return -1;
}

// The same order and levels, found a level at a time on the threads. The walk in order appends a
// node at the last of its fan-in edges it meets: in the order of the fan-in node's place and of
// the edge's place among that node's fan-out edges. Its nodes therefore come level by level (a
// node is met last from a fan-in of the level below), and within a level in the order of that
// pair. Each level's fan-out edges are walked in parallel; a node whose last fan-in edge a task
// counts down joins the next level, which is then put in the order of the pair, the largest pair
// of the node's fan-in edges (unique to the node).
int levelise_by_levels(const TDB_NETLIST &nl, std::vector<int> &order, std::vector<std::vector<int>> &levels)
{
    const int n = nl.get_node_count();
    int live = 0;
    std::vector<int> indeg = level_in_degrees(nl, live);
    std::vector<uint64_t> last_edge(n, 0);
    order.clear();
    order.reserve(live);
    levels.clear();
    {
        // The roots in id order, found a block at a time.
        constexpr int block = 16384;
        const int blocks = (n + block - 1) / block;
        std::vector<std::vector<int>> roots(blocks);
        tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int> &r) {
            for (int b = r.begin(); b != r.end(); ++b)
                for (int i = b * block; i < std::min(n, (b + 1) * block); ++i)
                    if (indeg[i] == 0 && nl.get_live_node(i))
                        roots[b].push_back(i);
        });
        std::vector<int> level0;
        for (auto &r : roots)
            level0.insert(level0.end(), r.begin(), r.end());
        if (!level0.empty())
            levels.push_back(std::move(level0));
    }
    // The fan-out edges of the level's nodes from place `first` of the order on: counts down the
    // fan-in of their ends, records each end's largest pair, and puts the ends reached last into
    // next.
    auto walk = [&](const std::vector<int> &lv, size_t from, size_t to, size_t first, std::vector<int> &next) {
        for (size_t k = from; k < to; ++k) {
            const TDB_NODE *nd = nl.get_node(lv[k]);
            const uint64_t place = static_cast<uint64_t>(first + k) << 32;
            uint32_t j = 0;
            for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it, ++j) {
                const TDB_NODE *d = level_successor(**it);
                if (!d)
                    continue;
                const int id = d->get_id();
                std::atomic_ref<uint64_t> last(last_edge[id]);
                const uint64_t pair = place | j;
                for (uint64_t seen = last.load(std::memory_order_relaxed);
                     seen < pair && !last.compare_exchange_weak(seen, pair, std::memory_order_relaxed);)
                    ;
                if (std::atomic_ref<int>(indeg[id]).fetch_sub(1, std::memory_order_acq_rel) == 1)
                    next.push_back(id);
            }
        }
    };
    size_t first = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
        const std::vector<int> &lv = levels[l];
        std::vector<int> next;
        constexpr size_t chunk = 64;
        if (lv.size() <= chunk) {
            walk(lv, 0, lv.size(), first, next);
        } else {
            const size_t chunks = (lv.size() + chunk - 1) / chunk;
            std::vector<std::vector<int>> parts(chunks);
            tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t> &r) {
                for (size_t c = r.begin(); c != r.end(); ++c)
                    walk(lv, c * chunk, std::min(lv.size(), (c + 1) * chunk), first, parts[c]);
            });
            for (auto &p : parts)
                next.insert(next.end(), p.begin(), p.end());
        }
        if (next.empty())
            break;
        // Every fan-in edge of the next level's nodes has been counted: their pairs are final. The
        // nodes by the place of their last fan-in (a count of each place, then the nodes put
        // after the counts before theirs), and the few of one fan-in node by the edge's place.
        std::vector<uint32_t> at(lv.size() + 1, 0);
        for (int v : next)
            ++at[(last_edge[v] >> 32) - first + 1];
        for (size_t k = 0; k < lv.size(); ++k)
            at[k + 1] += at[k];
        std::vector<int> sorted(next.size());
        for (int v : next)
            sorted[at[(last_edge[v] >> 32) - first]++] = v;
        for (size_t b = 0, e; b < sorted.size(); b = e) {
            for (e = b + 1; e < sorted.size() && last_edge[sorted[e]] >> 32 == last_edge[sorted[b]] >> 32; ++e)
                ;
            if (e - b > 1)
                std::sort(sorted.begin() + b, sorted.begin() + e,
                          [&](int x, int y) { return last_edge[x] < last_edge[y]; });
        }
        first += lv.size();
        levels.push_back(std::move(sorted));
    }
    for (const auto &lv : levels)
        order.insert(order.end(), lv.begin(), lv.end());
    if (static_cast<int>(order.size()) != live)
        return first_unreached(nl, indeg);
    return -1;
}

// What the passes by dependency counts wait for: per live node the fan-in edges its arrivals wait
// for (those the levels follow), and the fan-out edges its required times wait for (the same
// edges seen from their source); the nodes that wait for no fan-out.
struct PASS_DEPENDENCIES
{
    std::vector<int> forward_waits, backward_waits, backward_roots;
};

PASS_DEPENDENCIES pass_dependencies_of(const TDB_NETLIST &nl)
{
    PASS_DEPENDENCIES dep;
    int live = 0;
    dep.forward_waits = level_in_degrees(nl, live);
    const int n = nl.get_node_count();
    dep.backward_waits.assign(n, 0);
    constexpr int block = 16384;
    const int blocks = (n + block - 1) / block;
    std::vector<std::vector<int>> roots(blocks);
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); ++b)
            for (int i = b * block; i < std::min(n, (b + 1) * block); ++i) {
                const TDB_NODE *nd = nl.get_live_node(i);
                if (!nd)
                    continue;
                int waits = 0;
                for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it)
                    if (level_successor(**it))
                        ++waits;
                dep.backward_waits[i] = waits;
                if (waits == 0)
                    roots[b].push_back(i);
            }
    });
    for (auto &r : roots)
        dep.backward_roots.insert(dep.backward_roots.end(), r.begin(), r.end());
    return dep;
}

} // namespace

STA_ARRIVAL sta_through_edge(const STA_ARRIVAL &a, const TDB_EDGE &e, const TDB_CORNER *corner)
{
    return through_edge(a, edge_delays(e, corner), e.get_unateness());
}

STA_REQUIRED sta_back_through_edge(const STA_REQUIRED &r, const TDB_EDGE &e, const TDB_CORNER *corner)
{
    return back_through_edge(r, edge_delays(e, corner), e.get_unateness());
}

bool sta_is_capture_edge(const TDB_NODE &dst, const TDB_EDGE &e) { return is_capture_edge(dst, e); }

void sta_clock_relationship(const TDC_CLOCK &launch, bool launch_fall, const TDC_CLOCK &capture, bool capture_fall,
                            int32_t &setup, int32_t &hold)
{
    const int64_t ts = launch.period_ps, td = capture.period_ps;
    const int64_t os = launch_fall ? launch.fall_ps : launch.rise_ps;
    const int64_t od = capture_fall ? capture.fall_ps : capture.rise_ps;
    int64_t lcm = std::lcm(ts, td);
    const int64_t max_edges = 100000;
    if (lcm / ts > max_edges)
        lcm = ts * max_edges;
    int64_t best_setup = std::numeric_limits<int64_t>::max(), best_hold = std::numeric_limits<int64_t>::min();
    for (int64_t l = os; l < os + lcm; l += ts) {
        int64_t c = od + (floor_div(l - od, td) + 1) * td; // first capture edge after the launch
        best_setup = std::min(best_setup, c - l);
        best_hold = std::max(best_hold, std::max((c - td) - l, c - (l + ts)));
    }
    setup = static_cast<int32_t>(best_setup);
    hold = static_cast<int32_t>(best_hold);
}

int64_t sta_pair_slack(const STA_PATH_GROUP &g, bool setup, const STA_ARRIVAL &a, const STA_REQUIRED &r,
                       const int64_t *d, CDB_UNATENESS_ENUM u)
{
    constexpr int64_t none = std::numeric_limits<int64_t>::max();
    int64_t best = none;
    for (int t = 0; t < 2; ++t) {
        int src[2] = {t, t};
        int n = 1;
        int64_t dmax = 0, dmin = 0;
        if (d) {
            n = sources_of(u, t, src);
            dmax = d[t == 0 ? 0 : 2];
            dmin = d[t == 0 ? 1 : 3];
        }
        for (int i = 0; i < n; ++i) {
            int s = src[i];
            if (setup) {
                if (a.max[s] == STA_NONE_MAX || r.setup[t] == STA_NONE_MIN)
                    continue;
                int64_t sl = static_cast<int64_t>(g.setup_req) - g.setup_unc + r.setup[t] - (a.max[s] + dmax);
                best = std::min(best, sl);
            } else {
                if (a.min[s] == STA_NONE_MIN || r.hold[t] == STA_NONE_MAX)
                    continue;
                int64_t sl = a.min[s] + dmin - r.hold[t] - (static_cast<int64_t>(g.hold_req) + g.hold_unc);
                best = std::min(best, sl);
            }
        }
    }
    if (best == none)
        return STA_ILLEGAL_SLACK;
    return std::clamp<int64_t>(best, -0x7ffffff0LL, 0x7ffffff0LL);
}

void sta_missing_path_group(int lkey, int ckey)
{
    MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__, "no path group of launch key %d and capture key %d", lkey,
                                    ckey);
}

std::shared_ptr<STA_ANALYSIS_RESULT> sta_run_analysis(const TDB_NETLIST &nl, const TDC_CONSTRAINTS &con,
                                                      const std::vector<int> &corner_indices, std::string &error,
                                                      const STA_ANALYSIS_BASE *base)
{
    GEN_PROFILER whole("STA", "timing analysis");
    // The analysis's parts, one after the other.
    std::optional<GEN_PROFILER> part;
    part.emplace("STA", "analysis: names and exceptions");
    auto res = std::make_shared<STA_ANALYSIS_RESULT>();
    res->netlist = &nl;
    res->netlist_serial = nl.get_serial();
    res->netlist_stamp = nl.get_edit_stamp();
    res->constraints_version = con.version();
    const int n = nl.get_node_count();

    for (auto &c : con.clocks())
        if (c.period_ps <= 0) {
            error = "clock " + c.name + " has no positive period";
            return nullptr;
        }

    // Name index for the constraint objects: only the names the constraints use are kept, each
    // with the nodes of that name (full name, or instance name for cells) in node order.
    res->name_index = name_index_of(nl, con, base);
    const std::unordered_map<std::string, NODE_SET> &by_name = res->name_index->by_name;
    const std::unordered_map<std::string, NODE_SET> &by_iname = res->name_index->by_iname;
    // The ports of all_inputs and all_outputs, found once (many I/O delays may name them).
    std::optional<NODE_SET> all_ports[2];
    auto resolve = [&](const TDC_OBJECT &o) -> NODE_SET {
        NODE_SET out;
        if (o.kind == TDC_OBJECT::CLOCK)
            return out;
        if (o.kind == TDC_OBJECT::ALL_INPUTS || o.kind == TDC_OBJECT::ALL_OUTPUTS) {
            std::optional<NODE_SET> &ports = all_ports[o.kind == TDC_OBJECT::ALL_INPUTS ? 0 : 1];
            if (!ports) {
                ports.emplace();
                for (int i = 0; i < n; ++i) {
                    const TDB_NODE *nd = nl.get_live_node(i);
                    if (!nd || !nd->is_pin() || nd->is_reg_or_latch())
                        continue;
                    bool has_in = nd->first_fanin_id() != TDB_ILLEGAL_ID;
                    if ((o.kind == TDC_OBJECT::ALL_INPUTS) != has_in)
                        ports->push_back(i);
                }
            }
            return *ports;
        }
        auto it = by_name.find(o.name);
        if (it != by_name.end())
            for (int id : it->second)
                if (o.kind != TDC_OBJECT::PORT || nl.get_node(id)->is_pin())
                    out.push_back(id);
        if (o.kind == TDC_OBJECT::CELL) {
            auto jt = by_iname.find(o.name);
            if (jt != by_iname.end())
                for (int id : jt->second)
                    if (nl.get_node(id)->is_keeper())
                        out.push_back(id);
        }
        return out;
    };
    // A -from object names the start points at or just before it; a -to object the end points at
    // or just after it.
    auto start_points = [&](const NODE_SET &ns) {
        NODE_SET out;
        for (int id : ns) {
            const TDB_NODE *nd = nl.get_node(id);
            if (nd->is_keeper()) {
                out.push_back(id);
                continue;
            }
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
                if (TDB_NODE *s = it->get_src_node(); s && s->is_keeper())
                    out.push_back(s->get_id());
        }
        return out;
    };
    auto end_points = [&](const NODE_SET &ns) {
        NODE_SET out;
        for (int id : ns) {
            const TDB_NODE *nd = nl.get_node(id);
            if (nd->is_keeper()) {
                out.push_back(id);
                continue;
            }
            for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it)
                if (TDB_NODE *d = it->get_dst_node(); d && d->is_keeper())
                    out.push_back(d->get_id());
        }
        return out;
    };

    // Clock sources.
    res->is_clock_source.assign(n, 0);
    std::vector<NODE_SET> clock_sources(con.clocks().size());
    for (auto &c : con.clocks())
        for (auto &o : c.sources)
            for (int id : resolve(o)) {
                clock_sources[c.id].push_back(id);
                res->is_clock_source[id] = 1;
                res->source_clocks[id].push_back(c.id);
            }
    // A clock passes a clock source only when it is one of the clocks defined there: a clock
    // defined on a point of the clock network (a generated clock on a divider's register or a
    // PLL's output) takes the place of the clocks that reach it.
    auto passes_source = [&](int k, int v) {
        const auto it = res->source_clocks.find(v);
        return it != res->source_clocks.end() && std::find(it->second.begin(), it->second.end(), k) != it->second.end();
    };
    // Generated clocks after their masters (a master generated in turn before them), so that a
    // generated clock's insertion delays start from its master's arrival at its sources.
    std::vector<int> clock_order(con.clocks().size());
    {
        std::vector<int> depth(con.clocks().size(), 0);
        for (size_t k = 0; k < depth.size(); ++k)
            for (int m = con.clocks()[k].master_id, hops = 0; m >= 0 && hops <= static_cast<int>(depth.size());
                 m = con.get_clock(m) ? con.get_clock(m)->master_id : -1, ++hops)
                ++depth[k];
        for (size_t k = 0; k < clock_order.size(); ++k)
            clock_order[k] = static_cast<int>(k);
        std::stable_sort(clock_order.begin(), clock_order.end(), [&](int a, int b) { return depth[a] < depth[b]; });
    }

    // Node-based exception sets of start and end points.
    INTERNER from_sigs, to_sigs;
    std::unordered_map<int, std::vector<int>> node_from, node_to;
    const auto &excs = con.exceptions();
    for (size_t e = 0; e < excs.size(); ++e) {
        for (auto &o : excs[e].from)
            for (int id : start_points(resolve(o)))
                if (auto &f = node_from[id]; f.empty() || f.back() != static_cast<int>(e))
                    f.push_back(static_cast<int>(e));
        for (auto &o : excs[e].to)
            for (int id : end_points(resolve(o)))
                if (auto &t = node_to[id]; t.empty() || t.back() != static_cast<int>(e))
                    t.push_back(static_cast<int>(e));
    }

    part.reset();
    part.emplace("STA", "analysis: levels");
    // Levelise: keepers are roots (their launch does not depend on their inputs); every other
    // node waits for its fan-in over edges that are not cut.
    std::vector<int> order;
    std::vector<std::vector<int>> levels;
    const std::string levelise_how = cfg_get_value("sta_parallel_levels");
    int looped = -1;
    if (levelise_how == "off") {
        looped = levelise_in_order(nl, order, levels);
    } else {
        looped = levelise_by_levels(nl, order, levels);
        if (looped < 0 && levelise_how == "verify") {
            std::vector<int> order1;
            std::vector<std::vector<int>> levels1;
            if (levelise_in_order(nl, order1, levels1) >= 0 || order1 != order || levels1 != levels)
                MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                                "the levels found level by level on the threads differ from those of "
                                                "the walk in order");
        }
    }
    if (looped >= 0) {
        std::string s;
        nl.get_node(looped)->get_string_name(&nl, s);
        error = "combinational loop through node \"" + s + "\"; the loop must be cut before timing analysis";
        return nullptr;
    }
    res->order = order;
    // Nodes of one level do not depend on each other, so each pass runs a level at a time in
    // parallel; every node writes only its own tags, so the result does not depend on the number
    // of threads. Keepers are roots: they all lie on level 0, in node order.
    std::vector<int> keepers;
    if (!levels.empty())
        for (int v : levels[0])
            if (is_keeper(*nl.get_node(v)))
                keepers.push_back(v);

    part.reset();
    part.emplace("STA", "analysis: clocks and keys");
    // Clock reachability (delay independent): for each clock and source edge, which transitions
    // reach each node; then which registers see which clock, and on which edge.
    const int nclk = static_cast<int>(con.clocks().size());
    res->corners.resize(nl.get_corner_manager().get_num_corners());
    std::vector<uint8_t> in_network(n, 0);
    // reach[(k*2+e)][node]: bit 0 rise, bit 1 fall
    std::vector<std::vector<uint8_t>> reach(static_cast<size_t>(nclk) * 2);
    // Clocks without a source in the netlist (virtual clocks) reach nothing and take no memory.
    std::vector<int> sourced_clocks;
    for (int k = 0; k < nclk; ++k)
        if (!clock_sources[k].empty())
            sourced_clocks.push_back(k);
    for (int k : sourced_clocks)
        for (int e = 0; e < 2; ++e) {
            auto &r = reach[k * 2 + e];
            r.assign(n, 0);
            for (int s : clock_sources[k]) {
                r[s] |= 1 << e; // the source's rising (e 0) or falling (e 1) edge
                in_network[s] = 1;
            }
            for (int v : order) {
                if (!r[v])
                    continue;
                const TDB_NODE *nd = nl.get_node(v);
                if (res->is_clock_source[v] ? !passes_source(k, v) : nd->is_reg_or_latch())
                    continue;
                for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
                    if (it->is_cut())
                        continue;
                    const TDB_NODE *d = it->get_dst_node();
                    if (!d)
                        continue;
                    uint8_t bits = 0;
                    CDB_UNATENESS_ENUM u = it->get_unateness();
                    for (int t = 0; t < 2; ++t)
                        if (r[v] & (1 << t))
                            bits |= u == CDB_UNATENESS_POSITIVE ? (1 << t)
                                    : u == CDB_UNATENESS_NEGATIVE ? (1 << (1 - t)) : 3;
                    if (d->is_reg_or_latch()) {
                        if (it->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK)
                            r[d->get_id()] |= bits;
                        continue;
                    }
                    if (d->is_pin())
                        continue;
                    r[d->get_id()] |= bits;
                    in_network[d->get_id()] = 1;
                }
            }
        }
    // A register is clocked by clock k on the source edge whose transition rises at it; the rise
    // edge wins when both do (a non-unate clock path).
    size_t register_clocks = 0;
    std::vector<std::pair<int, std::pair<int, bool>>> reg_clock_pairs;
    for (int k : sourced_clocks)
        for (int i = 0; i < n; ++i) {
            if (!(reach[k * 2][i] & 1) && !(reach[k * 2 + 1][i] & 1))
                continue;
            const TDB_NODE *nd = nl.get_live_node(i);
            // A register a clock is defined on (a divider's) is its source, not clocked by it.
            if (!nd || !nd->is_reg_or_latch() || passes_source(k, i))
                continue;
            reg_clock_pairs.push_back({i, {k, !(reach[k * 2][i] & 1)}});
            if (++register_clocks > STA_MAX_REGISTER_CLOCKS) {
                error = "more than " + std::to_string(STA_MAX_REGISTER_CLOCKS) + " clocks of registers (" +
                        std::to_string(con.clocks().size()) + " clocks)";
                return nullptr;
            }
        }

    // Per register its clocks (clock, inverted) in clock order.
    const auto reg_clock_keys = NODE_LISTS<std::pair<int, bool>>::from_pairs(n, reg_clock_pairs);

    // Clock and source edge pairs that clock some register.
    std::vector<uint8_t> clock_edge_used(static_cast<size_t>(nclk) * 2, 0);
    for (auto &[k, inv] : reg_clock_keys.items)
        clock_edge_used[k * 2 + (inv ? 1 : 0)] = 1;

    // Launch and capture keys.
    std::map<STA_LAUNCH_KEY, int> lkeys, ckeys;
    auto lkey = [&](const STA_LAUNCH_KEY &k) {
        auto it = lkeys.find(k);
        if (it != lkeys.end())
            return it->second;
        int id = static_cast<int>(res->launch_keys.size());
        lkeys.emplace(k, id);
        res->launch_keys.push_back(k);
        return id;
    };
    auto ckey = [&](const STA_CAPTURE_KEY &k) {
        auto it = ckeys.find(k);
        if (it != ckeys.end())
            return it->second;
        int id = static_cast<int>(res->capture_keys.size());
        ckeys.emplace(k, id);
        res->capture_keys.push_back(k);
        return id;
    };
    struct IO_TAG
    {
        int key;
        int64_t vmax, vmin;
    };
    std::unordered_map<int, std::vector<IO_TAG>> input_tags, output_tags;
    // Launch and capture key of each register clock, beside reg_clock_keys.items.
    std::vector<int> reg_lkey_items(reg_clock_keys.items.size()), reg_ckey_items(reg_clock_keys.items.size());
    for (int i = 0; i < n; ++i) {
        if (reg_clock_keys[i].empty())
            continue;
        int fs = from_sigs.get(list_of(node_from, i)), ts = to_sigs.get(list_of(node_to, i));
        for (uint32_t j = reg_clock_keys.off[i]; j < reg_clock_keys.off[i + 1]; ++j) {
            auto [k, inv] = reg_clock_keys.items[j];
            reg_lkey_items[j] = lkey({k, inv, fs});
            reg_ckey_items[j] = ckey({k, inv, ts});
        }
    }
    auto reg_lkeys = [&](int v) { return std::span<const int>(reg_lkey_items).subspan(reg_clock_keys.off[v], reg_clock_keys[v].size()); };
    auto reg_ckeys = [&](int v) { return std::span<const int>(reg_ckey_items).subspan(reg_clock_keys.off[v], reg_clock_keys[v].size()); };
    for (auto &d : con.io_delays()) {
        const TDC_CLOCK *c = con.get_clock(d.clock_id);
        if (!c)
            continue;
        for (int id : resolve(d.port)) {
            const TDB_NODE *nd = nl.get_node(id);
            if (res->is_clock_source[id] || !nd->is_pin())
                continue; // I/O delays on clock ports do not apply
            int64_t vmax = d.has_max ? d.max_ps : d.min_ps, vmin = d.has_min ? d.min_ps : d.max_ps;
            if (d.is_input)
                input_tags[id].push_back({lkey({c->id, d.clock_fall, from_sigs.get(list_of(node_from, id))}), vmax, vmin});
            else
                output_tags[id].push_back({ckey({c->id, d.clock_fall, to_sigs.get(list_of(node_to, id))}), vmax, vmin});
        }
    }

    if (!res->reg_launch_keys.assign(n, reg_lkeys) || !res->reg_capture_keys.assign(n, reg_ckeys)) {
        error = "more than " + std::to_string(UINT32_MAX) + " clocks of registers";
        return nullptr;
    }
    for (const auto *tags : {&input_tags, &output_tags})
        for (const auto &[id, list] : *tags)
            for (const IO_TAG &t : list)
                res->io_tags.push_back({id, tags == &input_tags ? 1 : 0, t.key, t.vmax, t.vmin});
    // Node order, input delays first; a node's delays of one kind stay in the order they came in.
    std::stable_sort(res->io_tags.begin(), res->io_tags.end(),
                     [](const auto &a, const auto &b) { return std::tie(a[0], b[1]) < std::tie(b[0], a[1]); });

    // Unconstrained start and end points.
    for (int i = 0; i < n; ++i) {
        const TDB_NODE *nd = nl.get_live_node(i);
        if (!nd || !nd->is_keeper() || res->is_clock_source[i])
            continue;
        bool starts = !nd->fanout_edges_empty(), ends = nd->first_fanin_id() != TDB_ILLEGAL_ID;
        if (starts && reg_clock_keys[i].empty() && !input_tags.count(i))
            ++res->num_unconstrained_start;
        if (ends && reg_clock_keys[i].empty() && !output_tags.count(i))
            ++res->num_unconstrained_end;
    }

    // The registers of each clock (node order, with the inverted flag), and the key counts the
    // passes index their tags by.
    std::vector<std::vector<std::pair<int, bool>>> clock_regs(static_cast<size_t>(nclk));
    for (int i = 0; i < n; ++i)
        for (const auto &[k, inv] : reg_clock_keys[i])
            clock_regs[static_cast<size_t>(k)].push_back({i, inv});
    const size_t num_lkeys = res->launch_keys.size(), num_ckeys = res->capture_keys.size();

    part.reset();
    part.emplace("STA", "analysis: node passes");
    // Per corner passes, one corner after the other: each pass is parallel inside, and a corner's
    // scratch tags (the blocks a pass fills before they are put in node order) are gone before the
    // next corner starts.
    std::vector<int> todo;
    for (int ci : corner_indices)
        if (nl.get_corner_manager().get_corner_by_index(ci) &&
            std::find(todo.begin(), todo.end(), ci) == todo.end())
            todo.push_back(ci);
    std::sort(todo.begin(), todo.end());
    bool too_many_tags = false;
    // Tags from the base's: only where the keys are the base's (a tag names its key by number)
    // and the base was made for the same netlist with the same corners.
    const bool base_keys = base && base->prev && base->prev->netlist == &nl &&
                           base->prev->netlist_serial == nl.get_serial() &&
                           base->prev->constraints_version == con.version() &&
                           base->prev->corners.size() == res->corners.size() &&
                           base->prev->launch_keys == res->launch_keys && base->prev->capture_keys == res->capture_keys;
    std::vector<uint8_t> fresh_node, keeper_node;
    // The keepers whose own tags may differ from the base's in some corner: edited, or with other
    // keys or I/O delays (then every keeper); their clocks' insertion delays are compared per corner.
    std::vector<uint8_t> keeper_inputs;
    if (base_keys) {
        const size_t old_n = base->prev->is_clock_source.size();
        fresh_node.assign(n, 0);
        for (size_t v = old_n; v < static_cast<size_t>(n); ++v)
            fresh_node[v] = 1;
        for (int v : base->changed)
            if (v >= 0 && v < n)
                fresh_node[v] = 1;
        keeper_node.assign(n, 0);
        for (int v : keepers)
            keeper_node[v] = 1;
        const STA_ANALYSIS_RESULT &prev = *base->prev;
        const bool same_io = prev.io_tags == res->io_tags;
        keeper_inputs.assign(n, 0);
        auto same_keys = [&](const STA_NODE_TAGS<int32_t> &now, const STA_NODE_TAGS<int32_t> &was, int v) {
            return was.holds(v, now[v]);
        };
        for (int v : keepers)
            keeper_inputs[v] = fresh_node[v] || !same_io || !same_keys(res->reg_launch_keys, prev.reg_launch_keys, v) ||
                               !same_keys(res->reg_capture_keys, prev.reg_capture_keys, v);
    }
    // The full passes a level at a time ("off"), or each node as soon as the nodes it reads are done
    // (by dependency counts: its fan-in for arrivals, its fan-out for required times over the edges
    // the levels follow); "verify" does both and stops with an internal error on a difference.
    const std::string passes_how = cfg_get_value("sta_dependency_passes");
    std::optional<PASS_DEPENDENCIES> pass_dependencies;
    auto dependencies = [&]() -> const PASS_DEPENDENCIES & {
        if (!pass_dependencies)
            pass_dependencies = pass_dependencies_of(nl);
        return *pass_dependencies;
    };
    auto forward_next = [&](int v, auto &&ready) {
        const TDB_NODE *nd = nl.get_node(v);
        for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it)
            if (const TDB_NODE *d = level_successor(**it))
                ready(d->get_id());
    };
    auto backward_next = [&](int v, auto &&ready) {
        const TDB_NODE *nd = nl.get_node(v);
        if (is_keeper(*nd))
            return;
        for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
            if (!it->is_cut() && it->get_src_node())
                ready(it->get_src_node()->get_id());
    };
    for (size_t ti = 0; ti < todo.size(); ++ti) {
        const int ci = todo[ti];
        const TDB_CORNER *corner = nl.get_corner_manager().get_corner_by_index(ci);
        STA_CORNER_RESULT &cr = res->corners[ci];
        cr.corner_index = ci;
        cr.corner = corner;
        cr.in_clock_network = in_network;
        std::vector<std::pair<int, STA_REG_CLOCK>> reg_clock_pairs;

        // Clock insertion delays per clock and source edge, rising and falling at each node.
        // A generated clock's source latency at each of its sources: its master's insertion delay
        // there (at a register, through its clock to output), none where the master does not reach.
        // A source that rises on the master's falling edge (a divider clocked on the falling edge)
        // starts from that edge: its latency holds the time from the master's rising edge to it.
        std::vector<std::vector<std::pair<int32_t, int32_t>>> source_latency(static_cast<size_t>(nclk));
        for (int k : clock_order) {
            const bool master = std::any_of(con.clocks().begin(), con.clocks().end(),
                                            [k](const TDC_CLOCK &c) { return c.master_id == k; });
            for (int e = 0; e < 2; ++e) {
                const auto &r = reach[k * 2 + e];
                if (!clock_edge_used[k * 2 + e] && !(master && !r.empty()))
                    continue;
                std::vector<STA_ARRIVAL> ins(n, STA_ARRIVAL{0, {STA_NONE_MAX, STA_NONE_MAX}, {STA_NONE_MIN, STA_NONE_MIN}});
                for (size_t j = 0; j < clock_sources[k].size(); ++j) {
                    const int s = clock_sources[k][j];
                    int32_t lmax = 0, lmin = 0;
                    if (!source_latency[k].empty() && source_latency[k][j].first != STA_NONE_MAX) {
                        lmax = source_latency[k][j].first;
                        lmin = source_latency[k][j].second;
                    }
                    ins[s].max[e] = std::max<int32_t>(ins[s].max[e], lmax);
                    ins[s].min[e] = std::min<int32_t>(ins[s].min[e], lmin);
                }
                for (int v : order) {
                    if (!r[v])
                        continue;
                    const TDB_NODE *nd = nl.get_node(v);
                    if (res->is_clock_source[v] ? !passes_source(k, v) : nd->is_reg_or_latch())
                        continue;
                    for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
                        if (it->is_cut())
                            continue;
                        const TDB_NODE *d = it->get_dst_node();
                        if (!d || (d->is_pin() && !d->is_reg_or_latch()))
                            continue;
                        if (d->is_reg_or_latch() && it->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
                            continue;
                        STA_ARRIVAL a = through_edge(ins[v], edge_delays(**it, corner), it->get_unateness());
                        STA_ARRIVAL &x = ins[d->get_id()];
                        for (int t = 0; t < 2; ++t) {
                            x.max[t] = std::max(x.max[t], a.max[t]);
                            x.min[t] = std::min(x.min[t], a.min[t]);
                        }
                    }
                }
                if (clock_edge_used[k * 2 + e])
                    for (const auto &[i, inv] : clock_regs[k])
                        if (inv == (e == 1) && ins[i].max[0] != STA_NONE_MAX)
                            reg_clock_pairs.push_back({i, STA_REG_CLOCK{k, inv, ins[i].max[0], ins[i].min[0]}});
                if (!master)
                    continue;
                const TDC_CLOCK &mc = con.clocks()[static_cast<size_t>(k)];
                const int64_t edge_offset =
                    e == 0 ? 0 : ((int64_t(mc.fall_ps) - mc.rise_ps) % mc.period_ps + mc.period_ps) % mc.period_ps;
                for (const TDC_CLOCK &g : con.clocks()) {
                    if (g.master_id != k)
                        continue;
                    auto &lat = source_latency[static_cast<size_t>(g.id)];
                    if (e == 0)
                        lat.assign(clock_sources[g.id].size(), {STA_NONE_MAX, STA_NONE_MIN});
                    for (size_t j = 0; j < lat.size(); ++j) {
                        const int src = clock_sources[g.id][j];
                        const STA_ARRIVAL &a = ins[src];
                        // The rising source edge wins where both rise at the source.
                        if (a.max[0] == STA_NONE_MAX || lat[j].first != STA_NONE_MAX)
                            continue;
                        int64_t tco = 0, tmin = 0;
                        if (const TDB_NODE *nd = nl.get_node(src); nd->is_reg_or_latch()) {
                            tco = delay_or_zero(nd->get_micro_delay(TDB_MICRO_TCO, corner));
                            const int32_t raw = nd->get_micro_delay(TDB_MICRO_TMIN, corner);
                            tmin = raw == TDB_ILLEGAL_DELAY ? tco : raw;
                        }
                        lat[j] = {static_cast<int32_t>(edge_offset + a.max[0] + tco),
                                  static_cast<int32_t>(edge_offset + a.min[0] + tmin)};
                    }
                }
            }
        }
        // Per register by clock and edge: clocks in their order, the rising source edge first
        // (the order they were visited in, unless generated clocks were visited after their
        // masters).
        if (!std::is_sorted(clock_order.begin(), clock_order.end()))
            std::stable_sort(reg_clock_pairs.begin(), reg_clock_pairs.end(), [](const auto &a, const auto &b) {
                return std::tie(a.first, a.second.clock, a.second.inverted) <
                       std::tie(b.first, b.second.clock, b.second.inverted);
            });
        {
            auto lists = NODE_LISTS<STA_REG_CLOCK>::from_pairs(n, reg_clock_pairs);
            if (!cr.reg_clocks.assign(n, [&](size_t v) { return lists[v]; }))
                too_many_tags = true;
        }

        // The register's clocks that reach it in this corner, each with its place j among the
        // register's clocks: both lists are in clock order, and the first holds a part of the second.
        auto for_each_reg_clock = [&](int v, auto &&body) {
            const std::span<const std::pair<int, bool>> keys = reg_clock_keys[v];
            size_t j = 0;
            for (const STA_REG_CLOCK &rc : cr.reg_clocks[v]) {
                while (j < keys.size() && (keys[j].first != rc.clock || keys[j].second != rc.inverted))
                    ++j;
                if (j == keys.size())
                    break;
                body(j, rc);
                ++j;
            }
        };
        auto micro = [&](const TDB_NODE *nd, TDB_REGISTER_MICRO_DELAY w) {
            return delay_or_zero(nd->get_micro_delay(w, corner));
        };
        // The node passes. Each body computes one node's tags from the tags the pass reads (arr or
        // req: a node's tags so far, by id).
        auto forward = [&](const auto &arr_tags) {
            return [&, pa = &arr_tags](int v, std::vector<STA_ARRIVAL> &out) {
                const auto &arr = *pa;
                const TDB_NODE *nd = nl.get_node(v);
                STA_TAG_MERGE<STA_ARRIVAL> tags(out, num_lkeys);
                if (is_keeper(*nd)) {
                    if (nd->is_reg_or_latch()) {
                        int64_t tco = micro(nd, TDB_MICRO_TCO);
                        int32_t tmin_raw = nd->get_micro_delay(TDB_MICRO_TMIN, corner);
                        int64_t tmin = tmin_raw == TDB_ILLEGAL_DELAY ? tco : tmin_raw;
                        for_each_reg_clock(v, [&](size_t j, const STA_REG_CLOCK &rc) {
                            out.push_back({reg_lkeys(v)[j], {sta_time(rc.ins_max + tco), sta_time(rc.ins_max + tco)},
                                           {sta_time(rc.ins_min + tmin), sta_time(rc.ins_min + tmin)}});
                        });
                    }
                    for (auto &t : list_of(input_tags, v))
                        tags.merge({t.key, {sta_time(t.vmax), sta_time(t.vmax)}, {sta_time(t.vmin), sta_time(t.vmin)}},
                                   combine_arrival);
                    return;
                }
                for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it) {
                    if (it->is_cut())
                        continue;
                    const TDB_NODE *s = it->get_src_node();
                    if (!s || arr[s->get_id()].empty())
                        continue;
                    EDGE_DELAYS d = edge_delays(**it, corner);
                    for (auto &a : arr[s->get_id()])
                        tags.merge(through_edge(a, d, it->get_unateness()), combine_arrival);
                }
            };
        };
        // Keeper in sides: arrivals at the capturing input, capture tags.
        auto keeper_in = [&](int v, std::vector<STA_ARRIVAL> &out) {
            const TDB_NODE *nd = nl.get_node(v);
            STA_TAG_MERGE<STA_ARRIVAL> tags(out, num_lkeys);
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it) {
                if (it->is_cut() || !is_capture_edge(*nd, **it))
                    continue;
                const TDB_NODE *s = it->get_src_node();
                if (!s || cr.arr_out[s->get_id()].empty())
                    continue;
                EDGE_DELAYS d = edge_delays(**it, corner);
                for (auto &a : cr.arr_out[s->get_id()])
                    tags.merge(through_edge(a, d, it->get_unateness()), combine_arrival);
            }
        };
        auto capture = [&](int v, std::vector<STA_REQUIRED> &out) {
            const TDB_NODE *nd = nl.get_node(v);
            STA_TAG_MERGE<STA_REQUIRED> tags(out, num_ckeys);
            if (nd->is_reg_or_latch()) {
                int64_t tsu = micro(nd, TDB_MICRO_TSU), th = micro(nd, TDB_MICRO_TH);
                for_each_reg_clock(v, [&](size_t j, const STA_REG_CLOCK &rc) {
                    out.push_back({reg_ckeys(v)[j], {sta_time(rc.ins_min - tsu), sta_time(rc.ins_min - tsu)},
                                   {sta_time(rc.ins_max + th), sta_time(rc.ins_max + th)}});
                });
            }
            for (auto &t : list_of(output_tags, v))
                tags.merge({t.key, {sta_time(-t.vmax), sta_time(-t.vmax)}, {sta_time(-t.vmin), sta_time(-t.vmin)}},
                           combine_required);
        };
        auto backward = [&](const auto &req_tags) {
            return [&, pr = &req_tags](int u, std::vector<STA_REQUIRED> &out) {
                const auto &req = *pr;
                const TDB_NODE *nd = nl.get_node(u);
                STA_TAG_MERGE<STA_REQUIRED> tags(out, num_ckeys);
                for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
                    if (it->is_cut())
                        continue;
                    const TDB_NODE *d = it->get_dst_node();
                    if (!d)
                        continue;
                    std::span<const STA_REQUIRED> src;
                    if (is_keeper(*d)) {
                        if (!is_capture_edge(*d, **it))
                            continue;
                        src = cr.req_in[d->get_id()];
                    } else {
                        src = req[d->get_id()];
                    }
                    if (src.empty())
                        continue;
                    EDGE_DELAYS dl = edge_delays(**it, corner);
                    for (auto &r : src)
                        tags.merge(back_through_edge(r, dl, it->get_unateness()), combine_required);
                }
            };
        };
        const STA_CORNER_RESULT *old = base_keys ? base->prev->corner(ci) : nullptr;
        if (old && old->corner != corner)
            old = nullptr;
        if (!old) {
            // Forward pass: a level at a time, or by dependency counts.
            auto forward_by_levels = [&](STA_NODE_TAGS<STA_ARRIVAL> &into) {
                TAG_BUILDER<STA_ARRIVAL> arr_out(n);
                for (auto &lv : levels)
                    tags_of_nodes(lv, arr_out, forward(arr_out));
                return arr_out.finish(into);
            };
            if (passes_how == "off") {
                if (!forward_by_levels(cr.arr_out))
                    too_many_tags = true;
            } else {
                const PASS_DEPENDENCIES &dep = dependencies();
                std::vector<int> waits = dep.forward_waits;
                TAG_SINK<STA_ARRIVAL> arr_out(n);
                tags_by_dependencies(levels.empty() ? std::vector<int>() : levels[0], waits, arr_out,
                                     forward(arr_out), forward_next);
                if (!arr_out.finish(cr.arr_out))
                    too_many_tags = true;
                if (passes_how == "verify") {
                    STA_NODE_TAGS<STA_ARRIVAL> by_levels;
                    if (forward_by_levels(by_levels) && !(by_levels == cr.arr_out))
                        MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                                        "the arrivals computed by dependency counts differ from "
                                                        "those computed a level at a time");
                }
            }
            TAG_BUILDER<STA_ARRIVAL> arr_in(n);
            tags_of_nodes(keepers, arr_in, keeper_in);
            if (!arr_in.finish(cr.arr_in))
                too_many_tags = true;
            TAG_BUILDER<STA_REQUIRED> req_in(n);
            tags_of_nodes(keepers, req_in, capture);
            if (!req_in.finish(cr.req_in))
                too_many_tags = true;
            // Backward pass: a level at a time from the top, or by dependency counts.
            auto backward_by_levels = [&](STA_NODE_TAGS<STA_REQUIRED> &into) {
                TAG_BUILDER<STA_REQUIRED> req_out(n);
                for (auto lv = levels.rbegin(); lv != levels.rend(); ++lv)
                    tags_of_nodes(*lv, req_out, backward(req_out));
                return req_out.finish(into);
            };
            if (passes_how == "off") {
                if (!backward_by_levels(cr.req_out))
                    too_many_tags = true;
            } else {
                const PASS_DEPENDENCIES &dep = dependencies();
                std::vector<int> waits = dep.backward_waits;
                TAG_SINK<STA_REQUIRED> req_out(n);
                tags_by_dependencies(dep.backward_roots, waits, req_out, backward(req_out), backward_next);
                if (!req_out.finish(cr.req_out))
                    too_many_tags = true;
                if (passes_how == "verify") {
                    STA_NODE_TAGS<STA_REQUIRED> by_levels;
                    if (backward_by_levels(by_levels) && !(by_levels == cr.req_out))
                        MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                                        "the required times computed by dependency counts differ "
                                                        "from those computed a level at a time");
                }
            }
            continue;
        }
        // From the base's tags: a level's nodes are computed again when they changed, when a
        // fan-in's arrivals (a fan-out's required times) differ from the base's, and keepers (whose
        // own tags come from their clocks, micro delays, keys and I/O delays) when those may differ.
        // Every other node's inputs are those of the base, and so are its tags.
        ++res->incremental_corners;
        std::vector<uint8_t> keeper_redo(keeper_inputs);
        for (int v : keepers)
            if (!keeper_redo[v])
                keeper_redo[v] = !old->reg_clocks.holds(v, cr.reg_clocks[v]);
        std::vector<uint8_t> need(n, 0), need_in(n, 0);
        std::vector<int> ids;
        auto pick = [&](const std::vector<int> &lv, const std::vector<uint8_t> &marks, bool keepers_too) {
            ids.clear();
            for (int v : lv)
                if (fresh_node[v] || marks[v] || (keepers_too && keeper_redo[v]))
                    ids.push_back(v);
            res->incremental_node_passes += ids.size();
        };
        // A node's new arrivals are read by its fan-out, on a higher level (or a keeper's in side);
        // its new required times by its fan-in, on a lower level: the marks a level's tasks make
        // are never read by the same level.
        auto fanout_wanted = [&](int v) {
            const TDB_NODE *nd = nl.get_node(v);
            for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it)
                if (!it->is_cut() && it->get_dst_id() >= 0)
                    mark(keeper_node[it->get_dst_id()] ? need_in : need, it->get_dst_id());
        };
        TAG_UPDATE<STA_ARRIVAL> arr_out(old->arr_out, fresh_node);
        for (auto &lv : levels) {
            pick(lv, need, true);
            update_nodes(ids, arr_out, forward(arr_out), fanout_wanted);
        }
        if (!arr_out.finish(cr.arr_out))
            too_many_tags = true;
        TAG_UPDATE<STA_ARRIVAL> arr_in(old->arr_in, fresh_node);
        pick(keepers, need_in, false);
        update_nodes(ids, arr_in, keeper_in, [](int) {});
        if (!arr_in.finish(cr.arr_in))
            too_many_tags = true;
        // need now marks the nodes whose required times are wanted again.
        std::fill(need.begin(), need.end(), 0);
        TAG_UPDATE<STA_REQUIRED> req_in(old->req_in, fresh_node);
        pick(keepers, need, true);
        // The keepers' in sides are read by the out sides of their data fan-in; the marks are read
        // only after the keepers' pass.
        update_nodes(ids, req_in, capture, [&](int v) {
            const TDB_NODE *nd = nl.get_node(v);
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
                if (!it->is_cut() && is_capture_edge(*nd, **it) && it->get_src_id() >= 0)
                    mark(need, it->get_src_id());
        });
        if (!req_in.finish(cr.req_in))
            too_many_tags = true;
        TAG_UPDATE<STA_REQUIRED> req_out(old->req_out, fresh_node);
        for (auto lv = levels.rbegin(); lv != levels.rend(); ++lv) {
            pick(*lv, need, false);
            update_nodes(ids, req_out, backward(req_out), [&](int v) {
                if (keeper_node[v])
                    return; // a keeper's fan-in reads its in side
                const TDB_NODE *nd = nl.get_node(v);
                for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
                    if (!it->is_cut() && it->get_src_id() >= 0)
                        mark(need, it->get_src_id());
            });
        }
        if (!req_out.finish(cr.req_out))
            too_many_tags = true;
    }
    part.reset();
    part.emplace("STA", "analysis: path groups and checks");
    if (too_many_tags) {
        error = "more than " + std::to_string(UINT32_MAX) + " timing tags in one corner";
        return nullptr;
    }
    // The path group of a launch and a capture key: the clocks' relationship with the exceptions
    // that apply to the pair.
    auto make_group = [&](size_t a, int b) {
        const STA_LAUNCH_KEY &lk = res->launch_keys[a];
        const STA_CAPTURE_KEY &ck = res->capture_keys[b];
        const TDC_CLOCK &ls = con.clocks()[lk.clock];
        const TDC_CLOCK &cd = con.clocks()[ck.clock];
        STA_PATH_GROUP g{};
        g.src_clock = lk.clock;
        g.dst_clock = ck.clock;
        g.src_inverted = lk.inverted;
        g.dst_inverted = ck.inverted;
        int32_t s0, h0;
        sta_clock_relationship(ls, lk.inverted, cd, ck.inverted, s0, h0);
        int ns = 1, nh = 0;
        bool s_start = false, h_start = false;
        const auto &fset = from_sigs.sets[lk.sig];
        const auto &tset = to_sigs.sets[ck.sig];
        for (size_t e = 0; e < excs.size(); ++e) {
            const TDC_EXCEPTION &x = excs[e];
            bool from_ok = x.from.empty(), to_ok = x.to.empty(), by_clock = false;
            for (auto &o : x.from)
                if (o.kind == TDC_OBJECT::CLOCK && o.name == ls.name)
                    from_ok = by_clock = true;
            if (std::binary_search(fset.begin(), fset.end(), static_cast<int>(e)))
                from_ok = true;
            for (auto &o : x.to)
                if (o.kind == TDC_OBJECT::CLOCK && o.name == cd.name)
                    to_ok = by_clock = true;
            if (std::binary_search(tset.begin(), tset.end(), static_cast<int>(e)))
                to_ok = true;
            if (!from_ok || !to_ok)
                continue;
            g.clk_to_clk = g.clk_to_clk || by_clock;
            if (x.kind == TDC_EXCEPTION::FALSE_PATH) {
                g.false_setup = g.false_setup || x.setup;
                g.false_hold = g.false_hold || x.hold;
                g.li_setup = g.li_setup || (x.setup && x.latency_insensitive);
                g.li_hold = g.li_hold || (x.hold && x.latency_insensitive);
            } else {
                g.multicycle = true;
                if (x.setup && !x.hold) {
                    ns = x.multiplier;
                    s_start = x.start;
                } else if (x.hold && !x.setup) {
                    nh = x.multiplier;
                    h_start = x.start;
                } else {
                    ns = x.multiplier;
                    s_start = x.start;
                }
            }
        }
        const int64_t ts = ls.period_ps, td = cd.period_ps;
        int64_t shift = static_cast<int64_t>(ns - 1) * (s_start ? ts : td);
        // Absurd multipliers saturate instead of wrapping around.
        g.setup_req = static_cast<int32_t>(std::clamp<int64_t>(s0 + shift, INT32_MIN, INT32_MAX));
        g.hold_req = static_cast<int32_t>(
            std::clamp<int64_t>(h0 + shift - static_cast<int64_t>(nh) * (h_start ? ts : td), INT32_MIN, INT32_MAX));
        g.setup_unc = con.uncertainty(lk.clock, ck.clock, true);
        g.hold_unc = con.uncertainty(lk.clock, ck.clock, false);
        return g;
    };
    // Path groups of the pairs of launch and capture keys that meet at an end point (every pair a
    // slack is asked for meets at one), so that memory grows with the clock pairs in use and not
    // with the product of all keys.
    {
        std::vector<std::vector<int>> captures_of(res->launch_keys.size());
        std::unordered_set<uint64_t> seen;
        for (const STA_CORNER_RESULT &cr : res->corners) {
            if (cr.corner_index < 0)
                continue;
            for (int v : keepers)
                for (auto &a : cr.arr_in[v])
                    for (auto &r : cr.req_in[v])
                        if (seen.insert(uint64_t(uint32_t(a.key)) << 32 | uint32_t(r.key)).second) {
                            if (seen.size() > STA_MAX_CLOCK_PAIRS) {
                                error = "more than " + std::to_string(STA_MAX_CLOCK_PAIRS) +
                                        " pairs of launch and capture clocks meet at end points (" +
                                        std::to_string(con.clocks().size()) + " clocks)";
                                return nullptr;
                            }
                            captures_of[a.key].push_back(r.key);
                        }
        }
        std::map<std::tuple<int, int, bool, bool, int32_t, int32_t, int32_t, int32_t, bool, bool, bool, bool, bool, bool>, int> gids;
        res->pair_groups.assign(res->launch_keys.size(), {});
        for (size_t a = 0; a < captures_of.size(); ++a) {
            auto &cs = captures_of[a];
            std::sort(cs.begin(), cs.end());
            for (int b : cs) {
                const STA_PATH_GROUP g = make_group(a, b);
                auto key = std::make_tuple(g.src_clock, g.dst_clock, g.src_inverted, g.dst_inverted, g.setup_req,
                                           g.hold_req, g.setup_unc, g.hold_unc, g.false_setup, g.false_hold,
                                           g.li_setup, g.li_hold, g.multicycle, g.clk_to_clk);
                auto it = gids.find(key);
                if (it == gids.end()) {
                    it = gids.emplace(key, static_cast<int>(res->groups.size())).first;
                    res->groups.push_back(g);
                }
                res->pair_groups[a].push_back({b, it->second});
            }
        }
    }
    // Recovery and removal of the asynchronous controls: the arrivals at a register's control pin
    // against the register's capture tags (its setup and hold times standing for its recovery and
    // removal times), in the path group of the launch and capture clocks, kept apart from the
    // setup and hold groups and tags.
    {
        std::map<std::pair<int, int>, STA_PATH_GROUP> async_groups;
        for (const STA_CORNER_RESULT &cr : res->corners) {
            if (cr.corner_index < 0)
                continue;
            for (int v : keepers) {
                const TDB_NODE *nd = nl.get_node(v);
                if (!nd->is_reg_or_latch() || cr.req_in[v].empty())
                    continue;
                for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it) {
                    const TDB_NODE *pin = it->get_src_node();
                    if (it->is_cut() || it->get_fanin_type() != TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB || !pin)
                        continue;
                    const EDGE_DELAYS ed = edge_delays(**it, cr.corner);
                    const int64_t d[4] = {ed.dmax[0], ed.dmin[0], ed.dmax[1], ed.dmin[1]};
                    for (const STA_ARRIVAL &a : cr.arr_out[pin->get_id()])
                        for (const STA_REQUIRED &r : cr.req_in[v]) {
                            auto g = async_groups.find({a.key, r.key});
                            if (g == async_groups.end())
                                g = async_groups.emplace(std::make_pair(a.key, r.key), make_group(a.key, r.key)).first;
                            const STA_PATH_GROUP &grp = g->second;
                            STA_ASYNC_CHECK c;
                            c.reg = nd->get_id();
                            c.pin = pin->get_id();
                            c.corner = cr.corner_index;
                            c.src_clock = grp.src_clock;
                            c.dst_clock = grp.dst_clock;
                            c.recovery = grp.false_setup ? STA_ILLEGAL_SLACK : sta_pair_slack(grp, true, a, r, d, it->get_unateness());
                            c.removal = grp.false_hold ? STA_ILLEGAL_SLACK : sta_pair_slack(grp, false, a, r, d, it->get_unateness());
                            res->async_checks.push_back(c);
                        }
                }
            }
        }
    }
    return res;
}

bool sta_same_analysis(const STA_ANALYSIS_RESULT &a, const STA_ANALYSIS_RESULT &b, std::string &what)
{
    auto differ = [&](const char *name) {
        what = name;
        return false;
    };
    if (a.netlist != b.netlist || a.netlist_serial != b.netlist_serial || a.netlist_stamp != b.netlist_stamp ||
        a.constraints_version != b.constraints_version)
        return differ("netlist or constraints");
    if (a.launch_keys != b.launch_keys)
        return differ("launch keys");
    if (a.capture_keys != b.capture_keys)
        return differ("capture keys");
    if (a.groups != b.groups)
        return differ("path groups");
    if (a.async_checks != b.async_checks)
        return differ("recovery and removal checks");
    if (a.pair_groups != b.pair_groups)
        return differ("pairs of keys");
    if (a.is_clock_source != b.is_clock_source)
        return differ("clock sources");
    if (a.source_clocks != b.source_clocks)
        return differ("clocks of the sources");
    if (a.order != b.order)
        return differ("node order");
    if (a.reg_launch_keys != b.reg_launch_keys || a.reg_capture_keys != b.reg_capture_keys || a.io_tags != b.io_tags)
        return differ("keys of registers or I/O delays");
    if (a.num_unconstrained_start != b.num_unconstrained_start || a.num_unconstrained_end != b.num_unconstrained_end)
        return differ("unconstrained start or end points");
    if (a.corners.size() != b.corners.size())
        return differ("corners");
    for (size_t i = 0; i < a.corners.size(); ++i) {
        const STA_CORNER_RESULT &x = a.corners[i], &y = b.corners[i];
        if (x.corner_index != y.corner_index || x.corner != y.corner)
            return differ("corners");
        if (x.arr_out != y.arr_out)
            return differ("arrival tags");
        if (x.arr_in != y.arr_in)
            return differ("arrival tags of keepers' in sides");
        if (x.req_out != y.req_out)
            return differ("required tags");
        if (x.req_in != y.req_in)
            return differ("required tags of keepers' in sides");
        if (x.reg_clocks != y.reg_clocks)
            return differ("register clocks");
        if (x.in_clock_network != y.in_clock_network)
            return differ("clock network");
    }
    return true;
}
