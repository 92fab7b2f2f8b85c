// The static timing analysis proper: levelising, clock propagation, launch and capture tags, the
// forward arrival and backward required passes per corner, and path groups. Corners are analysed
// in parallel, each into its own result, so the outcome does not depend on the thread count.
#include "host/sta/sta_analysis.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host/msg/msg_internal_error.h"

namespace {

using NODE_SET = std::vector<TDB_NODE_ID_TYPE>;

// Checks the clocks, resolves constraint objects to netlist nodes and orders the nodes so that
// each non-keeper follows its uncut fan-in, with keepers as roots. Clock reachability then gives
// registers their launch and capture keys. Each requested corner runs a forward pass, a step for
// keeper inputs and a backward pass over those shared tables, which are read-only by then.
// Arrivals and required times are kept per key and per transition, index 0 for rise and 1 for
// fall. Last, the launch and capture keys that meet at a keeper become path groups, which the
// slack calculation combines with the tags.
inline bool is_keeper(const TDB_NODE &n) { return n.is_keeper(); }

// Edges that carry data into a keeper's in side.
inline bool is_capture_edge(const TDB_NODE &dst, const TDB_EDGE &e)
{
    // A register or latch captures only through synchronous fan-in; its clock and other kinds of
    // fan-in bring no arrival to be checked against setup and hold.
    if (dst.is_reg_or_latch())
        return e.get_fanin_type() == TDB_EDGE_FANIN_TYPE_SYNCH;
    return e.get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK;
}

// The illegal marker is replaced before it can enter a sum, where it would look like a real time.
// The result is 64 bits wide, so long paths do not overflow.
int64_t delay_or_zero(int32_t d) { return d == TDB_ILLEGAL_DELAY ? 0 : d; }

struct EDGE_DELAYS
{
    // Indexed by the transition at the edge's destination, not at its source: dmax[0] is the delay
    // with which the output rises, whichever input transition caused it.
    int64_t dmax[2], dmin[2];
};

EDGE_DELAYS edge_delays(const TDB_EDGE &e, const TDB_CORNER *corner)
{
    // get_4_delays fills these as maximum rise, minimum rise, maximum fall, minimum fall; the
    // return below regroups them by maximum and minimum.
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
    // Any other unateness counts as non-unate: either input transition may cause t, so callers
    // must look at both entries of out.
    out[0] = 0;
    out[1] = 1;
    return 2;
}

// Keeps one entry per launch key, holding the latest maximum and the earliest minimum of the paths
// seen so far. Merging does not depend on the order of the fan-in, and a node's list grows with
// the launch keys reaching it, not with the paths.
void merge_arrival(std::vector<STA_ARRIVAL> &into, const STA_ARRIVAL &a)
{
    for (auto &x : into)
        if (x.key == a.key) {
            for (int t = 0; t < 2; ++t) {
                x.max[t] = std::max(x.max[t], a.max[t]);
                x.min[t] = std::min(x.min[t], a.min[t]);
            }
            return;
        }
    into.push_back(a);
}

// The mirror of merge_arrival: the tightest setup limit is the smallest and the tightest hold
// limit the largest, so minimum and maximum swap places.
void merge_required(std::vector<STA_REQUIRED> &into, const STA_REQUIRED &r)
{
    for (auto &x : into)
        if (x.key == r.key) {
            for (int t = 0; t < 2; ++t) {
                x.setup[t] = std::min(x.setup[t], r.setup[t]);
                x.hold[t] = std::max(x.hold[t], r.hold[t]);
            }
            return;
        }
    into.push_back(r);
}

// Moves an arrival from an edge's source to its destination under the same key. With negative
// unateness, an input rise at 100 and a fall delay of 30 give an output fall at 130. For a
// non-unate edge each output transition takes the worse of both input transitions.
STA_ARRIVAL through_edge(const STA_ARRIVAL &a, const EDGE_DELAYS &d, CDB_UNATENESS_ENUM u)
{
    // A maximum starts at STA_NONE_MAX and a minimum at STA_NONE_MIN. Unset inputs are skipped
    // below, because adding a delay to the marker would turn it into an apparently valid time.
    STA_ARRIVAL out{a.key, {STA_NONE_MAX, STA_NONE_MAX}, {STA_NONE_MIN, STA_NONE_MIN}};
    for (int t = 0; t < 2; ++t) {
        int src[2];
        int n = sources_of(u, t, src);
        for (int i = 0; i < n; ++i) {
            if (a.max[src[i]] != STA_NONE_MAX)
                out.max[t] = std::max(out.max[t], a.max[src[i]] + d.dmax[t]);
            if (a.min[src[i]] != STA_NONE_MIN)
                out.min[t] = std::min(out.min[t], a.min[src[i]] + d.dmin[t]);
        }
    }
    return out;
}

STA_REQUIRED back_through_edge(const STA_REQUIRED &r, const EDGE_DELAYS &d, CDB_UNATENESS_ENUM u)
{
    // The markers are crossed compared with an arrival, because setup is minimised and hold is
    // maximised.
    STA_REQUIRED out{r.key, {STA_NONE_MIN, STA_NONE_MIN}, {STA_NONE_MAX, STA_NONE_MAX}};
    for (int t = 0; t < 2; ++t) {
        int src[2];
        int n = sources_of(u, t, src);
        for (int i = 0; i < n; ++i) {
            // The limit at output transition t is passed back to each input transition that can
            // cause it. On a non-unate edge, setup limits of 1000 for rise and 900 for fall with
            // delays of 100 and 150 give 900 and 750, so both input transitions get 750.
            int s = src[i];
            if (r.setup[t] != STA_NONE_MIN)
                out.setup[s] = std::min(out.setup[s], r.setup[t] - d.dmax[t]);
            if (r.hold[t] != STA_NONE_MAX)
                out.hold[s] = std::max(out.hold[s], r.hold[t] - d.dmin[t]);
        }
    }
    return out;
}

// Rounds towards minus infinity where C++ division rounds towards zero: -5000 by 10000 gives -1,
// not 0. The divisor must be positive.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Gives each distinct exception list a small id, so that keys can compare lists as integers. Id 0
// is the empty list from the start, and sets[id] leads back from an id to its list; ids and sets
// must grow together. Callers pass ascending lists, as the same members in another order would get
// a second id.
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

// Walks the launch edges of one common period and pairs each with the first capture edge after it,
// keeping the smallest setup distance and the largest hold distance. With periods of 4000 and 6000
// and rises at 0, the launch at 4000 meets the capture at 6000, so setup is 2000. Both periods
// must be positive, which sta_run_analysis checks beforehand.
void sta_clock_relationship(const TDC_CLOCK &launch, bool launch_fall, const TDC_CLOCK &capture, bool capture_fall,
                            int32_t &setup, int32_t &hold)
{
    const int64_t ts = launch.period_ps, td = capture.period_ps;
    const int64_t os = launch_fall ? launch.fall_ps : launch.rise_ps;
    const int64_t od = capture_fall ? capture.fall_ps : capture.rise_ps;
    int64_t lcm = std::lcm(ts, td);
    const int64_t max_edges = 100000;
    // Bounds the walk when the periods have little in common: 1000003 and 1000000 would need
    // 1000000 launch edges. Beyond the bound the result is the worst case of the first 100000
    // launches.
    if (lcm / ts > max_edges)
        lcm = ts * max_edges;
    int64_t best_setup = STA_NONE_MIN, best_hold = STA_NONE_MAX;
    for (int64_t l = os; l < os + lcm; l += ts) {
        // The + 1 makes the capture strictly later: launch and capture both at 0 with a period of
        // 10000 give 10000, not 0.
        int64_t c = od + (floor_div(l - od, td) + 1) * td; // first capture edge after the launch
        best_setup = std::min(best_setup, c - l);
        // Two hold checks are made per launch: its data must not be caught by the capture edge
        // before c, and the data of the next launch must not be caught at c. Equal clocks of 10000
        // give 0 for both; capturing on a fall at 5000 gives -5000.
        best_hold = std::max(best_hold, std::max((c - td) - l, c - (l + ts)));
    }
    setup = static_cast<int32_t>(best_setup);
    hold = static_cast<int32_t>(best_hold);
}

// Returns the worst slack over the transitions for which both tags are set, or STA_ILLEGAL_SLACK
// when there are none. Without d, both tags belong to the same point and equal transitions are
// paired; with d, the arrival is at an edge's source and the required time at its destination. The
// array d holds maximum rise, minimum rise, maximum fall and minimum fall.
int64_t sta_pair_slack(const STA_PATH_GROUP &g, bool setup, const STA_ARRIVAL &a, const STA_REQUIRED &r,
                       const int64_t *d, CDB_UNATENESS_ENUM u)
{
    int64_t best = STA_NONE_MIN;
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
                // The required time is relative to the capture edge, the arrival to the launch
                // edge, and setup_req is the distance between them. A distance of 10000,
                // uncertainty of 100, required time of 250 and arrival of 2400 give a slack of
                // 7750.
                int64_t sl = static_cast<int64_t>(g.setup_req) - g.setup_unc + r.setup[t] - (a.max[s] + dmax);
                best = std::min(best, sl);
            } else {
                if (a.min[s] == STA_NONE_MIN || r.hold[t] == STA_NONE_MAX)
                    continue;
                // Hold turns the difference round: the earliest arrival must exceed the required
                // time, and uncertainty adds to the hold distance instead of reducing it.
                int64_t sl = a.min[s] + dmin - r.hold[t] - (static_cast<int64_t>(g.hold_req) + g.hold_unc);
                best = std::min(best, sl);
            }
        }
    }
    if (best == STA_NONE_MIN)
        return STA_ILLEGAL_SLACK;
    // The sums are 64 bits wide; the clamp keeps a slack within the range of a 32-bit integer.
    return std::clamp<int64_t>(best, -0x7ffffff0LL, 0x7ffffff0LL);
}

void sta_missing_path_group(int lkey, int ckey)
{
    MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__, "no path group of launch key %d and capture key %d", lkey,
                                    ckey);
}

// Returns null with error set when a clock period is not positive, a combinational loop is uncut
// or one of the two size limits is exceeded. The result keeps the netlist's address, so the
// netlist must outlive its use, and records the serial, edit stamp and constraints version it was
// computed from.
std::shared_ptr<STA_ANALYSIS_RESULT> sta_run_analysis(const TDB_NETLIST &nl, const TDC_CONSTRAINTS &con,
                                                      const std::vector<int> &corner_indices, std::string &error)
{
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

    // Name index for the constraint objects.
    std::unordered_map<std::string, NODE_SET> by_name, by_iname;
    {
        std::string s;
        for (int i = 0; i < n; ++i) {
            const TDB_NODE *nd = nl.get_live_node(i);
            if (!nd)
                continue;
            nd->get_string_name(&nl, s);
            by_name[s].push_back(i);
            if (!nd->get_iname().empty())
                by_iname[nd->get_iname()].push_back(i);
        }
    }
    // The ports of all_inputs and all_outputs, found once (many I/O delays may name them).
    std::optional<NODE_SET> all_ports[2];
    // Turns a constraint object into node ids; an unknown name gives an empty set, not an error.
    // Clock objects also give nothing here, as they are matched by name when the path groups are
    // formed. A cell matches by node name and also through the keepers that carry its instance
    // name, so an id can appear twice.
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
                    // Inputs are the ports without fan-in and outputs those with fan-in, so the
                    // direction comes from the netlist's connections.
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
        // Looks back over one edge only: a node that is no keeper stands for the keepers driving
        // it directly, and if there are none the object selects nothing.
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
    res->source_clocks.assign(n, {});
    // Indexed by clock id. The ids must run from 0 in the order of con.clocks(), because the same
    // number later indexes that list directly.
    std::vector<NODE_SET> clock_sources(con.clocks().size());
    for (auto &c : con.clocks())
        for (auto &o : c.sources)
            for (int id : resolve(o)) {
                clock_sources[c.id].push_back(id);
                res->is_clock_source[id] = 1;
                res->source_clocks[id].push_back(c.id);
            }

    // Node-based exception sets of start and end points.
    INTERNER from_sigs, to_sigs;
    std::vector<std::vector<int>> node_from(n), node_to(n);
    const auto &excs = con.exceptions();
    for (size_t e = 0; e < excs.size(); ++e) {
        // Exceptions are visited in ascending order, so comparing with the last entry is enough to
        // avoid duplicates when several objects name the same node. The lists come out sorted,
        // which the interning and the later binary searches need.
        for (auto &o : excs[e].from)
            for (int id : start_points(resolve(o)))
                if (node_from[id].empty() || node_from[id].back() != static_cast<int>(e))
                    node_from[id].push_back(static_cast<int>(e));
        for (auto &o : excs[e].to)
            for (int id : end_points(resolve(o)))
                if (node_to[id].empty() || node_to[id].back() != static_cast<int>(e))
                    node_to[id].push_back(static_cast<int>(e));
    }

    // Levelise: keepers are roots (their launch does not depend on their inputs); every other
    // node waits for its fan-in over edges that are not cut.
    std::vector<int> indeg(n, 0);
    int live = 0;
    for (int i = 0; i < n; ++i) {
        const TDB_NODE *nd = nl.get_live_node(i);
        if (!nd)
            continue;
        ++live;
        if (is_keeper(*nd))
            continue;
        for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
            if (!it->is_cut())
                ++indeg[i];
    }
    std::vector<int> order;
    order.reserve(live);
    for (int i = 0; i < n; ++i)
        if (nl.get_live_node(i) && indeg[i] == 0)
            order.push_back(i);
    // The list serves as the queue while it grows: a node is appended when its last uncut fan-in
    // has been handled. Keepers are skipped as destinations because they are already in the list,
    // which is also what breaks loops through registers.
    for (size_t k = 0; k < order.size(); ++k) {
        const TDB_NODE *nd = nl.get_node(order[k]);
        for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
            if (it->is_cut())
                continue;
            const TDB_NODE *d = it->get_dst_node();
            if (!d || is_keeper(*d))
                continue;
            if (--indeg[d->get_id()] == 0)
                order.push_back(d->get_id());
        }
    }
    // Nodes on an uncut loop never reach a count of 0, nor do the nodes behind them, so the list
    // stays shorter than the number of live nodes.
    if (static_cast<int>(order.size()) != live) {
        std::string s;
        for (int i = 0; i < n; ++i)
            if (nl.get_live_node(i) && indeg[i] > 0) {
                nl.get_node(i)->get_string_name(&nl, s);
                break;
            }
        error = "combinational loop through node \"" + s + "\"; the loop must be cut before timing analysis";
        return nullptr;
    }

    res->order = order;
    // Levels: keepers and nodes without fan-in at 0, every other node one above its highest
    // fan-in. Nodes of one level do not depend on each other, so each pass runs a level at a
    // time in parallel; every node writes only its own tags, so the result does not depend on the
    // number of threads.
    std::vector<int> level(n, 0);
    int max_level = 0;
    for (int v : order) {
        const TDB_NODE *nd = nl.get_node(v);
        if (is_keeper(*nd))
            continue;
        for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
            if (!it->is_cut() && it->get_src_id() >= 0)
                level[v] = std::max(level[v], level[it->get_src_id()] + 1);
        max_level = std::max(max_level, level[v]);
    }
    std::vector<std::vector<int>> levels(max_level + 1);
    std::vector<int> keepers;
    for (int v : order) {
        levels[level[v]].push_back(v);
        if (is_keeper(*nl.get_node(v)))
            keepers.push_back(v);
    }
    // Returns only when all ids are done, so successive calls act as barriers. The body may write
    // only to the entries of its own node.
    auto for_each_parallel = [](const std::vector<int> &ids, auto &&body) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, ids.size(), 256), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i != r.end(); ++i)
                body(ids[i]);
        });
    };

    // Clock reachability (delay independent): for each clock and source edge, which transitions
    // reach each node; then which registers see which clock, and on which edge.
    const int nclk = static_cast<int>(con.clocks().size());
    // Sized before the parallel part, so that each corner can keep a reference to its own entry
    // without the vector moving.
    res->corners.resize(nl.get_corner_manager().get_num_corners());
    std::vector<std::vector<std::pair<int, bool>>> reg_clock_keys(n); // (clock, inverted)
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
                // Each source edge is followed on its own, so that a register can tell which edge
                // of the clock triggers it after inversions along the way.
                r[s] |= 1 << e; // the source's rising (e 0) or falling (e 1) edge
                in_network[s] = 1;
            }
            for (int v : order) {
                if (!r[v])
                    continue;
                const TDB_NODE *nd = nl.get_node(v);
                // A register passes no clock on to its outputs unless it is itself declared a
                // clock source.
                if (nd->is_reg_or_latch() && !res->is_clock_source[v])
                    continue;
                for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
                    if (it->is_cut())
                        continue;
                    const TDB_NODE *d = it->get_dst_node();
                    if (!d)
                        continue;
                    uint8_t bits = 0;
                    CDB_UNATENESS_ENUM u = it->get_unateness();
                    // Unateness maps the transitions: a rise (1) stays 1 through a positive edge,
                    // becomes a fall (2) through a negative one and becomes 3, both, through any
                    // other.
                    for (int t = 0; t < 2; ++t)
                        if (r[v] & (1 << t))
                            bits |= u == CDB_UNATENESS_POSITIVE ? (1 << t)
                                    : u == CDB_UNATENESS_NEGATIVE ? (1 << (1 - t)) : 3;
                    // At a register only the clock input counts; a clock that arrives at a data
                    // input must not make the register clocked by it.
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
    for (int k : sourced_clocks)
        for (int i = 0; i < n; ++i) {
            if (!(reach[k * 2][i] & 1) && !(reach[k * 2 + 1][i] & 1))
                continue;
            const TDB_NODE *nd = nl.get_live_node(i);
            if (!nd || !nd->is_reg_or_latch())
                continue;
            // Behind one inverter the source's falling edge is the one that rises at the register,
            // so only the second table has bit 0 set and the pair is marked inverted. Each clock
            // gives a register at most one pair.
            reg_clock_keys[i].emplace_back(k, !(reach[k * 2][i] & 1));
            // Counts pairs of register and clock over the whole netlist, because each pair leads
            // to tags of its own; checking while counting stops the lists before they grow past
            // the limit.
            if (++register_clocks > STA_MAX_REGISTER_CLOCKS) {
                error = "more than " + std::to_string(STA_MAX_REGISTER_CLOCKS) + " clocks of registers (" +
                        std::to_string(con.clocks().size()) + " clocks)";
                return nullptr;
            }
        }

    // Clock and source edge pairs that clock some register.
    std::vector<uint8_t> clock_edge_used(static_cast<size_t>(nclk) * 2, 0);
    for (int i = 0; i < n; ++i)
        for (auto &[k, inv] : reg_clock_keys[i])
            clock_edge_used[k * 2 + (inv ? 1 : 0)] = 1;

    // Launch and capture keys.
    std::map<STA_LAUNCH_KEY, int> lkeys, ckeys;
    // Numbers the keys densely in order of first use, so a key's id is also its position in
    // launch_keys.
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
        // Latest and earliest times; the key is a launch key in input_tags and a capture key in
        // output_tags.
        int64_t vmax, vmin;
    };
    std::vector<std::vector<IO_TAG>> input_tags(n), output_tags(n);
    // Entry j of these lists belongs to entry j of the register's reg_clock_keys; the corner
    // passes rely on that pairing.
    std::vector<std::vector<int>> reg_lkeys(n), reg_ckeys(n);
    for (int i = 0; i < n; ++i) {
        const TDB_NODE *nd = nl.get_live_node(i);
        if (!nd || !nd->is_reg_or_latch())
            continue;
        // The exception lists are part of the keys, so registers on one clock with different
        // exceptions keep separate tags. Merging them would make a false path meant for one start
        // point apply to all, or to none.
        int fs = from_sigs.get(node_from[i]), ts = to_sigs.get(node_to[i]);
        for (auto &[k, inv] : reg_clock_keys[i]) {
            reg_lkeys[i].push_back(lkey({k, inv, fs}));
            reg_ckeys[i].push_back(ckey({k, inv, ts}));
        }
    }
    for (auto &d : con.io_delays()) {
        const TDC_CLOCK *c = con.get_clock(d.clock_id);
        if (!c)
            continue;
        for (int id : resolve(d.port)) {
            const TDB_NODE *nd = nl.get_node(id);
            if (res->is_clock_source[id] || !nd->is_pin())
                continue; // I/O delays on clock ports do not apply
            // A delay given for one side only serves for both: a maximum of 2000 without a minimum
            // sets the minimum to 2000 as well.
            int64_t vmax = d.has_max ? d.max_ps : d.min_ps, vmin = d.has_min ? d.min_ps : d.max_ps;
            if (d.is_input)
                input_tags[id].push_back({lkey({c->id, d.clock_fall, from_sigs.get(node_from[id])}), vmax, vmin});
            else
                output_tags[id].push_back({ckey({c->id, d.clock_fall, to_sigs.get(node_to[id])}), vmax, vmin});
        }
    }

    // Unconstrained start and end points.
    for (int i = 0; i < n; ++i) {
        const TDB_NODE *nd = nl.get_live_node(i);
        if (!nd || !nd->is_keeper() || res->is_clock_source[i])
            continue;
        // A keeper can be both a start and an end point and is then judged on each side
        // separately. A side without any connection is not counted.
        bool starts = !nd->fanout_edges_empty(), ends = nd->first_fanin_id() != TDB_ILLEGAL_ID;
        if (starts && reg_lkeys[i].empty() && input_tags[i].empty())
            ++res->num_unconstrained_start;
        if (ends && reg_ckeys[i].empty() && output_tags[i].empty())
            ++res->num_unconstrained_end;
    }

    // Per corner passes, in parallel over corners.
    std::vector<int> todo;
    // Unknown corners and repeats are dropped. A repeated index would let two tasks write to the
    // same corner result at once.
    for (int ci : corner_indices)
        if (nl.get_corner_manager().get_corner_by_index(ci) &&
            std::find(todo.begin(), todo.end(), ci) == todo.end())
            todo.push_back(ci);
    std::sort(todo.begin(), todo.end());
    tbb::parallel_for(size_t(0), todo.size(), [&](size_t ti) {
        const int ci = todo[ti];
        const TDB_CORNER *corner = nl.get_corner_manager().get_corner_by_index(ci);
        STA_CORNER_RESULT &cr = res->corners[ci];
        cr.corner_index = ci;
        cr.arr_out.assign(n, {});
        cr.arr_in.assign(n, {});
        cr.req_out.assign(n, {});
        cr.req_in.assign(n, {});
        cr.reg_clocks.assign(n, {});
        cr.in_clock_network = in_network;

        // Clock insertion delays per clock and source edge, rising and falling at each node.
        for (int k = 0; k < nclk; ++k)
            for (int e = 0; e < 2; ++e) {
                const auto &r = reach[k * 2 + e];
                if (!clock_edge_used[k * 2 + e])
                    continue;
                // Insertion delays are measured from the source edge e, so each source starts at 0
                // on that transition only. The other transition stays unset until an edge of the
                // clock path produces it.
                std::vector<STA_ARRIVAL> ins(n, STA_ARRIVAL{0, {STA_NONE_MAX, STA_NONE_MAX}, {STA_NONE_MIN, STA_NONE_MIN}});
                for (int s : clock_sources[k]) {
                    ins[s].max[e] = std::max<int64_t>(ins[s].max[e], 0);
                    ins[s].min[e] = std::min<int64_t>(ins[s].min[e], 0);
                }
                for (int v : order) {
                    if (!r[v])
                        continue;
                    const TDB_NODE *nd = nl.get_node(v);
                    if (nd->is_reg_or_latch() && !res->is_clock_source[v])
                        continue;
                    for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
                        if (it->is_cut())
                            continue;
                        const TDB_NODE *d = it->get_dst_node();
                        // The rules for stopping must match those of the reachability walk above.
                        // If they differed, a register could hold a clock key without an insertion
                        // delay and would then neither launch nor capture on that clock.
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
                // Only the rising delay is kept, because a register is triggered by the transition
                // that rises at it. This holds for an inverted clock too, whose source edge is the
                // falling one.
                for (int i = 0; i < n; ++i)
                    for (auto &[kk, inv] : reg_clock_keys[i])
                        if (kk == k && inv == (e == 1) && ins[i].max[0] != STA_NONE_MAX)
                            cr.reg_clocks[i].push_back({k, inv, ins[i].max[0], ins[i].min[0]});
            }
        for (auto &rc : cr.reg_clocks)
            std::sort(rc.begin(), rc.end(), [](const STA_REG_CLOCK &a, const STA_REG_CLOCK &b) {
                return std::tie(a.clock, a.inverted) < std::tie(b.clock, b.inverted);
            });

        auto micro = [&](const TDB_NODE *nd, TDB_REGISTER_MICRO_DELAY w) {
            return delay_or_zero(nd->get_micro_delay(w, corner));
        };
        // Forward pass, a level at a time.
        auto forward = [&](int v) {
            const TDB_NODE *nd = nl.get_node(v);
            if (is_keeper(*nd)) {
                if (nd->is_reg_or_latch()) {
                    int64_t tco = micro(nd, TDB_MICRO_TCO);
                    int32_t tmin_raw = nd->get_micro_delay(TDB_MICRO_TMIN, corner);
                    // Without a minimum output delay the register's tco serves for the earliest
                    // launch too.
                    int64_t tmin = tmin_raw == TDB_ILLEGAL_DELAY ? tco : tmin_raw;
                    // The key's position j comes from reg_clock_keys, whereas reg_clocks is a list
                    // of its own, so the two are matched by clock and edge instead of by index.
                    for (size_t j = 0; j < reg_clock_keys[v].size(); ++j)
                        for (auto &rc : cr.reg_clocks[v])
                            if (rc.clock == reg_clock_keys[v][j].first && rc.inverted == reg_clock_keys[v][j].second)
                                cr.arr_out[v].push_back(
                                    {reg_lkeys[v][j], {rc.ins_max + tco, rc.ins_max + tco}, {rc.ins_min + tmin, rc.ins_min + tmin}});
                }
                for (auto &t : input_tags[v])
                    merge_arrival(cr.arr_out[v], {t.key, {t.vmax, t.vmax}, {t.vmin, t.vmin}});
                return;
            }
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it) {
                if (it->is_cut())
                    continue;
                const TDB_NODE *s = it->get_src_node();
                // A source without tags is unconstrained and brings nothing; a node fed only by
                // such sources stays empty itself.
                if (!s || cr.arr_out[s->get_id()].empty())
                    continue;
                EDGE_DELAYS d = edge_delays(**it, corner);
                for (auto &a : cr.arr_out[s->get_id()])
                    merge_arrival(cr.arr_out[v], through_edge(a, d, it->get_unateness()));
            }
        };
        for (auto &lv : levels)
            for_each_parallel(lv, forward);
        // Keeper in sides: arrivals at the capturing input, capture tags.
        for_each_parallel(keepers, [&](int v) {
            const TDB_NODE *nd = nl.get_node(v);
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it) {
                if (it->is_cut() || !is_capture_edge(*nd, **it))
                    continue;
                const TDB_NODE *s = it->get_src_node();
                if (!s || cr.arr_out[s->get_id()].empty())
                    continue;
                EDGE_DELAYS d = edge_delays(**it, corner);
                for (auto &a : cr.arr_out[s->get_id()])
                    merge_arrival(cr.arr_in[v], through_edge(a, d, it->get_unateness()));
            }
            if (nd->is_reg_or_latch()) {
                // Setup is judged against the earliest capture clock and hold against the latest.
                // With insertion between 280 and 300, tsu of 50 and th of 30, the required times
                // are 230 for setup and 330 for hold.
                int64_t tsu = micro(nd, TDB_MICRO_TSU), th = micro(nd, TDB_MICRO_TH);
                for (size_t j = 0; j < reg_clock_keys[v].size(); ++j)
                    for (auto &rc : cr.reg_clocks[v])
                        if (rc.clock == reg_clock_keys[v][j].first && rc.inverted == reg_clock_keys[v][j].second)
                            cr.req_in[v].push_back({reg_ckeys[v][j], {rc.ins_min - tsu, rc.ins_min - tsu},
                                                    {rc.ins_max + th, rc.ins_max + th}});
            }
            // An output delay is time used up outside the design, hence the minus sign: a maximum
            // of 2000 with a setup distance of 10000 leaves 8000 for the data to arrive, before
            // uncertainty.
            for (auto &t : output_tags[v])
                merge_required(cr.req_in[v], {t.key, {-t.vmax, -t.vmax}, {-t.vmin, -t.vmin}});
        });
        // Backward pass, a level at a time from the top.
        auto backward = [&](int u) {
            const TDB_NODE *nd = nl.get_node(u);
            for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it) {
                if (it->is_cut())
                    continue;
                const TDB_NODE *d = it->get_dst_node();
                if (!d)
                    continue;
                const std::vector<STA_REQUIRED> *src;
                if (is_keeper(*d)) {
                    if (!is_capture_edge(*d, **it))
                        continue;
                    src = &cr.req_in[d->get_id()];
                } else {
                    src = &cr.req_out[d->get_id()];
                }
                if (src->empty())
                    continue;
                EDGE_DELAYS dl = edge_delays(**it, corner);
                for (auto &r : *src)
                    merge_required(cr.req_out[u], back_through_edge(r, dl, it->get_unateness()));
            }
        };
        // Going down the levels completes every non-keeper fan-out before the node that reads it;
        // the keepers at level 0 come last and receive the limits at their outputs.
        for (auto lv = levels.rbegin(); lv != levels.rend(); ++lv)
            for_each_parallel(*lv, backward);
    });
    // Path groups of the pairs of launch and capture keys that meet at an end point (every pair a
    // slack is asked for meets at one), so that memory grows with the clock pairs in use and not
    // with the product of all keys.
    {
        // The capture keys met by each launch key, without repeats: seen covers all corners and
        // packs a pair into 64 bits, launch key in the upper half.
        std::vector<std::vector<int>> captures_of(res->launch_keys.size());
        std::unordered_set<uint64_t> seen;
        for (const STA_CORNER_RESULT &cr : res->corners) {
            // Corners that were not requested have no tags to look at.
            if (cr.corner_index < 0)
                continue;
            for (int v : keepers)
                for (auto &a : cr.arr_in[v])
                    for (auto &r : cr.req_in[v])
                        if (seen.insert(uint64_t(uint32_t(a.key)) << 32 | uint32_t(r.key)).second) {
                            // Checked at each new pair, so the work stops as soon as the limit is
                            // passed and not after all pairs are stored.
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
            // Sorting makes the numbering of groups independent of the order in which the end
            // points were visited and leaves each pair_groups list ascending by capture key.
            std::sort(cs.begin(), cs.end());
            for (int b : cs) {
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
                // Without exceptions data has one capture period for setup, and hold is not moved.
                int ns = 1, nh = 0;
                bool s_start = false, h_start = false;
                const auto &fset = from_sigs.sets[lk.sig];
                const auto &tset = to_sigs.sets[ck.sig];
                for (size_t e = 0; e < excs.size(); ++e) {
                    const TDC_EXCEPTION &x = excs[e];
                    // An empty side matches everything. Otherwise a side matches through a clock
                    // of the same name or through the exception's index in the key's list, and
                    // both sides must match for the exception to apply.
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
                    // False paths only set flags, which add up over the matching exceptions; the
                    // pair keeps its group and its distances.
                    if (x.kind == TDC_EXCEPTION::FALSE_PATH) {
                        g.false_setup = g.false_setup || x.setup;
                        g.false_hold = g.false_hold || x.hold;
                        g.li_setup = g.li_setup || (x.setup && x.latency_insensitive);
                        g.li_hold = g.li_hold || (x.hold && x.latency_insensitive);
                    } else {
                        g.multicycle = true;
                        // A multicycle for hold alone sets the hold multiplier; one for both sides
                        // or for neither sets the setup multiplier. When several match, the last
                        // one in the constraint list decides.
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
                // The setup multiplier moves the hold edge along with the setup edge, and the hold
                // multiplier moves it back. With a period of 10000, distances of 10000 and 0 and a
                // setup multiplier of 2, setup becomes 20000 and hold 10000; a hold multiplier of
                // 1 brings hold back to 0.
                int64_t shift = static_cast<int64_t>(ns - 1) * (s_start ? ts : td);
                // Absurd multipliers saturate instead of wrapping around.
                g.setup_req = static_cast<int32_t>(std::clamp<int64_t>(s0 + shift, INT32_MIN, INT32_MAX));
                g.hold_req = static_cast<int32_t>(
                    std::clamp<int64_t>(h0 + shift - static_cast<int64_t>(nh) * (h_start ? ts : td), INT32_MIN, INT32_MAX));
                // Uncertainty is looked up by clock pair and kept apart from the distances;
                // sta_pair_slack applies it.
                g.setup_unc = con.uncertainty(lk.clock, ck.clock, true);
                g.hold_unc = con.uncertainty(lk.clock, ck.clock, false);
                // Pairs with equal values share one group, even if they differ in their exception
                // lists. The tuple must cover each field in which groups can differ, or distinct
                // groups would be merged.
                auto key = std::make_tuple(g.src_clock, g.dst_clock, g.src_inverted, g.dst_inverted, g.setup_req,
                                           g.hold_req, g.setup_unc, g.hold_unc, g.false_setup, g.false_hold,
                                           g.li_setup, g.li_hold, g.multicycle, g.clk_to_clk);
                auto it = gids.find(key);
                if (it == gids.end()) {
                    it = gids.emplace(key, static_cast<int>(res->groups.size())).first;
                    res->groups.push_back(g);
                }
                // Stored by launch key as capture key and group index, so the lookup for a pair
                // starts from the launch key's own short list.
                res->pair_groups[a].push_back({b, it->second});
            }
        }
    }
    return res;
}
