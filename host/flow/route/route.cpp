// Router of the synthetic devices (see route.h).
//
// Per routing element the router keeps one 16-byte record (ELEM: cost with its history, present
// use, search class, both ends), so that a step of the search reads the fan-out list and one
// record per fan-out. Search state (distances, back pointers, the tree being built and its
// spatial index) lives in a per-thread workspace of hash tables sized by what a search visits, not
// by the device.
//
// Negotiated congestion: present factor 0.5 in the first iteration, times 1.3 per iteration up to
// 1000; history cost grows by the overuse of an element after each iteration. After the first
// iteration only the nets on an overused element are ripped up and routed again. A clock pin's
// search keeps to the clock network, the only way to it. A net found on an overused element again
// and again searches a wider region, up to a few blocks around its pins: under high present costs
// a search floods its whole region, and a region spanning the device made the last iterations of
// congested designs take minutes; only the last few nets of a routing whose congestion has stopped
// falling may search further. Congestion that stops falling ends the routing early (the fit
// then widens the channels) instead of running out the iterations.
//
// Parallelism without changing results: each net's search stays inside its region (the bounding
// box of its pins and of its present route, widened by a margin; clock nets the whole device).
// The nets to route are ordered by colour: each takes the first colour none of whose nets has a
// region sharing a tile with its own. A net then waits only for the last net before it in that
// order on each of its tiles; nets whose regions lie apart are routed at the same time, and the
// result is that of routing the nets one by one in that order, whatever the number of threads.
// A net whose search fails inside its region keeps its former route and is routed again, alone
// and without bound, once the others are done.
#include "host/flow/route/route.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_for_each.h>

#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_fabric.h"
#include "host/flow/place/place_criticality.h"
#include "host/support/gen/gen_progress.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/put/put_processor_manager.h"

namespace {

// Search classes of the elements.
enum : uint8_t {
    CLS_PLAIN = 0, // wires: entered freely
    CLS_BLOCK_INPUT, // block input elements: only as the target
    CLS_SCLKMUX, // block clock muxes: only as the target
    CLS_WIRE_MUX, // block outputs: never entered
    CLS_LIM, // LAB lines: only at the target's block (and, for a global sink, the entry's)
    CLS_LEIM, // LAB-input muxes: only the one feeding the target
    CLS_TAPOFF, // row-clock tap-offs (clock network): only at the target's block
    CLS_CLOCK, // the rest of the clock network: clock nets only
    CLS_GCLK, // device clock lines (clock network, device-wide)
};

bool is_clock_cls(uint8_t c) { return c == CLS_TAPOFF || c == CLS_CLOCK || c == CLS_GCLK || c == CLS_SCLKMUX; }

uint8_t class_of(DEV_ELEMENT_ENUM k)
{
    switch (k) {
    case DEV_ELEMENT_LAB_RE:
    case DEV_ELEMENT_EAB_RE:
    case DEV_ELEMENT_MAC_RE:
    case DEV_ELEMENT_LSM_RE:
        return CLS_BLOCK_INPUT;
    case DEV_ELEMENT_SCLKMUX_RE:
        return CLS_SCLKMUX;
    case DEV_ELEMENT_WIRE_MUX:
        return CLS_WIRE_MUX;
    case DEV_ELEMENT_LIM:
        return CLS_LIM;
    case DEV_ELEMENT_LEIM:
        return CLS_LEIM;
    case DEV_ELEMENT_ROWCLK_TAPOFF:
        return CLS_TAPOFF;
    case DEV_ELEMENT_GCLK:
        return CLS_GCLK;
    case DEV_ELEMENT_SPINE_TAP:
    case DEV_ELEMENT_SCLK_TO_ROWCLK_BUF:
    case DEV_ELEMENT_ROWCLK:
    case DEV_ELEMENT_ROWCLK_DELAY:
    case DEV_ELEMENT_CLOCK_INVERT:
        return CLS_CLOCK;
    default:
        return CLS_PLAIN;
    }
}

// One routing element as the search sees it.
struct ELEM {
    float cost; // base cost plus history cost
    uint16_t occ; // nets using the element
    uint8_t cls;
    uint8_t next; // LEIMs: the id distance to the one element they feed (0: look it up); LAB
                  // lines: 1 at a clock region's entry block (they drive the device clock lines)
    int16_t x, y; // where the element starts
    int16_t ex, ey; // where it ends (wires: their far end)
};
static_assert(sizeof(ELEM) == 16);

struct BOX {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x0 > x1; }
    void add(int x, int y)
    {
        if (empty()) {
            x0 = x1 = x;
            y0 = y1 = y;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    void add(const BOX &b)
    {
        if (!b.empty()) {
            add(b.x0, b.y0);
            add(b.x1, b.y1);
        }
    }
    bool holds(const ELEM &e) const
    {
        return std::min(e.x, e.ex) >= x0 && std::max(e.x, e.ex) <= x1 && std::min(e.y, e.ey) >= y0 &&
               std::max(e.y, e.ey) <= y1;
    }
};

// Open-addressing map from element id to a value, cleared in constant time (stamps).
template <class V> class ID_MAP
{
public:
    ID_MAP() { grow(1024); }
    void clear()
    {
        ++m_stamp;
        m_size = 0;
        if (m_stamp == 0) { // wrapped: clear the stamps for real
            std::fill(m_stamps.begin(), m_stamps.end(), 0u);
            m_stamp = 1;
        }
    }
    // The value of id, or null.
    V *find(uint32_t id)
    {
        for (size_t i = hash(id);; i = (i + 1) & m_mask) {
            if (m_stamps[i] != m_stamp)
                return nullptr;
            if (m_keys[i] == id)
                return &m_values[i];
        }
    }
    // The value of id, inserted (value-initialised) when absent; fresh tells which.
    V &get(uint32_t id, bool &fresh)
    {
        if (2 * (m_size + 1) > m_keys.size())
            rehash();
        for (size_t i = hash(id);; i = (i + 1) & m_mask) {
            if (m_stamps[i] != m_stamp) {
                m_stamps[i] = m_stamp;
                m_keys[i] = id;
                m_values[i] = V{};
                ++m_size;
                fresh = true;
                return m_values[i];
            }
            if (m_keys[i] == id) {
                fresh = false;
                return m_values[i];
            }
        }
    }

private:
    size_t hash(uint32_t id) const { return (static_cast<size_t>(id) * 0x9E3779B1u) & m_mask; }
    void grow(size_t cap)
    {
        m_keys.assign(cap, 0);
        m_values.assign(cap, V{});
        m_stamps.assign(cap, 0);
        m_mask = cap - 1;
        m_stamp = 1;
        m_size = 0;
    }
    void rehash()
    {
        std::vector<uint32_t> keys;
        std::vector<V> values;
        for (size_t i = 0; i < m_keys.size(); ++i)
            if (m_stamps[i] == m_stamp) {
                keys.push_back(m_keys[i]);
                values.push_back(m_values[i]);
            }
        grow(m_keys.size() * 2);
        bool fresh;
        for (size_t i = 0; i < keys.size(); ++i)
            get(keys[i], fresh) = values[i];
    }
    std::vector<uint32_t> m_keys;
    std::vector<V> m_values;
    std::vector<uint32_t> m_stamps;
    size_t m_mask = 0, m_size = 0;
    uint32_t m_stamp = 1;
};

struct VISIT {
    float g = 0;
    uint32_t prev = 0;
};

struct QITEM {
    float f;
    float g;
    uint32_t id;
    bool operator>(const QITEM &o) const { return f != o.f ? f > o.f : id > o.id; }
};

// Per-thread search state.
struct WORKSPACE {
    ID_MAP<VISIT> visit;
    ID_MAP<int> tree; // element id -> node index of the tree being built
    std::vector<QITEM> heap;
    std::vector<uint32_t> path;
    std::vector<size_t> order;
    std::vector<uint32_t> seeds;
    // Spatial index of the tree's nodes by the block where they end: head per block (stamped),
    // next per node.
    std::vector<int> head;
    std::vector<uint32_t> head_stamp;
    std::vector<int> next;
    std::vector<int> gclk_nodes;
    uint32_t stamp = 0;
};

// Trees of at most this many nodes are scanned whole for seeds; larger ones through the index.
constexpr size_t SCAN_TREE_NODES = 256;
// Blocks around the pins that a net's search may use at first (more for each time it is found on
// an overused element).
constexpr int REGION_MARGIN = 3;
// ... up to this many: a region spanning the device makes every search of the net flood it under
// high present costs, and puts the net in a round of its own.
constexpr int MAX_REGION_MARGIN = 4 * REGION_MARGIN;
// A routing stalled (no new low of the overused elements) for this many iterations with at most
// this many nets left to route lets their regions grow beyond MAX_REGION_MARGIN.
constexpr size_t TAIL_NETS = 32;
constexpr int TAIL_STALL = 4;
// A routing gives up when its congestion falls too slowly (fit_route_congestion_clears_too_slowly)
// from this iteration on, while more elements than this are overused, judged by the fall over this
// many iterations.
constexpr int SLOW_FALL_FIRST_ITERATION = 12;
constexpr size_t SLOW_FALL_MIN_OVERUSED = 1000;
constexpr int SLOW_FALL_SPAN = 4;
// Tile edge (blocks) of the region claims that decide the rounds.
constexpr int TILE = 8;
// A routing of at least this many nets shows its progress from the start (see gen_progress.h); a
// smaller one only once it has run a while.
constexpr size_t PROGRESS_LARGE_NETS = 4000;

enum class ROUTE_STATUS { OK, OUT_OF_REGION, FAILED };

// The element of a cell input, a LAB line looked up in lines (fit_lab_line_elements).
DEV_GLOBAL_ID sink_element_with_lines(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement,
                                      const DEV_DEVICE &device, const std::unordered_map<uint64_t, DEV_GLOBAL_ID> &lines,
                                      int cell, int input);

class ROUTER
{
public:
    ROUTER(const FIT_NETLIST &nl, const FIT_PLACEMENT &pl, const DEV_DEVICE &dev, FIT_ROUTING &out)
        : m_nl(nl), m_pl(pl), m_dev(dev), m_g(*dev.get_die_info()->get_route_info()), m_out(out)
    {
    }
    bool run(const FIT_ROUTE_OPTIONS &options, std::string &error);
    // Routes the nets marked in reroute, the others kept as the routing holds them (see
    // fit_route_incremental).
    bool run_incremental(const FIT_ROUTE_OPTIONS &options, const std::vector<char> &reroute, std::string &error);

private:
    // Sources and targets of the nets, and the clock lines each clock region needs.
    bool set_up(std::string &error);
    // Negotiated congestion from the nets of todo; only nets that may move are ripped up.
    bool negotiate(const FIT_ROUTE_OPTIONS &options, std::vector<int> todo, std::string &error);
    void count_figures();
    // Gives each clock net that reaches the device clock lines (a global clock) a branch to a
    // spine tap of every clock region that the data nets of its domain cross and its registers do
    // not: a routing register there then has the clock. Only nets marked in nets are extended (all
    // when empty); a region whose clock lines are all in use gets no branch.
    void add_clock_region_taps(const std::vector<char> &nets);
    // A tree the routing holds for a net to be routed again, cut down to the branches that end at
    // its sinks' pin elements; false (and the tree emptied) when it is not a tree of this net.
    bool trim_start_tree(int net);
    const FIT_CRITICALITY *m_criticality = nullptr;
    void prepare();
    // Takes the trees of a routing on another device of this placement that are whole here;
    // returns how many nets got theirs.
    size_t adopt(const FIT_PORTABLE_ROUTING &start);
    void set_route_box(int net);
    ROUTE_STATUS route_net(int net, bool bounded, WORKSPACE &ws, std::string &error);
    float cost(const ELEM &e) const { return e.cost * (1.0f + m_pres * static_cast<float>(e.occ)); }
    float heuristic(const ELEM &e, int tx, int ty) const
    {
        return m_hfac * static_cast<float>(std::abs(e.ex - tx) + std::abs(e.ey - ty));
    }
    // A tree element a search may start from: not a pin element, and LAB lines and tap-offs only
    // at the target's block.
    bool can_seed(const ELEM &e, int tx, int ty) const
    {
        if (e.cls == CLS_BLOCK_INPUT || e.cls == CLS_LEIM || e.cls == CLS_SCLKMUX || e.cls == CLS_WIRE_MUX)
            return e.cls == CLS_WIRE_MUX; // the root (a block output) leads on
        if (e.cls == CLS_LIM || e.cls == CLS_TAPOFF)
            return e.x == tx && e.y == ty;
        return true;
    }
    // Seeds of the search for a sink at (tx, ty). A clock pin's and a global sink's search (once the
    // tree holds a device clock line) start from the clock network alone.
    void collect_seeds(const FIT_NET_ROUTE &r, int tx, int ty, bool near_only, bool clock_pin, bool global_sink,
                       WORKSPACE &ws) const;
    BOX region_of(int net) const;
    // A clock net whose sinks are all clock pins: its routes use the clock network alone.
    bool clock_only(int net) const
    {
        if (!m_nl.nets()[net].is_clock)
            return false;
        for (uint32_t i = m_target_start[net]; i < m_target_start[net + 1]; ++i)
            if (m_el[m_targets[i]].cls != CLS_SCLKMUX)
                return false;
        return true;
    }
    void use_route(int net, int delta);
    // progress: the routing's, at progress_base when the round starts.
    bool route_round(const std::vector<int> &nets, bool parallel, GEN_PROGRESS &progress, long long progress_base,
                     std::string &error);

    const FIT_NETLIST &m_nl;
    const FIT_PLACEMENT &m_pl;
    const DEV_DEVICE &m_dev;
    const DYGR_ROUTE_INFO &m_g;
    FIT_ROUTING &m_out;
    std::vector<ELEM> m_el;
    std::vector<float> m_hist;
    float m_pres = 0.5f;
    float m_hfac = 0.2f;
    int m_width = 0, m_height = 0;
    // The margin a net's region starts with: the growth step, and at least the shortest wire, or
    // a net whose pins share a block could take no wire (every wire leaving it ends beyond the
    // region) and would be routed again without bound.
    int m_start_margin = REGION_MARGIN;
    std::vector<uint32_t> m_target_start; // CSR of the sink elements (ids) per net
    std::vector<uint32_t> m_targets;
    std::vector<uint32_t> m_sources; // element id per net
    std::vector<BOX> m_route_box; // per net: where its present route lies
    std::vector<int> m_margin; // per net: blocks its region reaches beyond its pins
    // Incremental routing: elements of the nets kept as they are (by element id; empty in a full
    // routing), the nets that may be routed, and those whose search starts from the tree they hold.
    std::vector<char> m_blocked;
    std::vector<char> m_movable;
    std::vector<char> m_extend;
    std::vector<char> m_routed; // nets routed at least once
    tbb::enumerable_thread_specific<WORKSPACE> m_ws;
};

void ROUTER::prepare()
{
    const size_t n = m_g.get_num_elements();
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    m_width = spec.width;
    m_height = spec.height;
    m_el.resize(n);
    m_hist.assign(n, 0.0f);
    auto wires = spec.wire_types();
    static const int dx[4] = {1, -1, 0, 0};
    static const int dy[4] = {0, 0, 1, -1};
    float best_per_block = 1e9f;
    int shortest[2] = {INT_MAX, INT_MAX}; // vertical, horizontal
    for (const auto &w : wires)
        shortest[w.horizontal ? 1 : 0] = std::min(shortest[w.horizontal ? 1 : 0], w.length);
    m_start_margin = REGION_MARGIN;
    for (int len : shortest)
        if (len != INT_MAX)
            m_start_margin = std::max(m_start_margin, len);
    for (const auto &w : wires)
        best_per_block = std::min(best_per_block, fdi_base_element_delay_ps(w.kind) / 100.0f / w.length);
    // Between the cheapest wire per block and a short wire's: a much faster search, routes close
    // to the best.
    m_hfac = best_per_block * 5.0f;
    std::vector<float> base(DEV_ELEMENT_GENERIC_COUNT + 1, -1.0f);
    std::vector<int> wire_len(DEV_ELEMENT_GENERIC_COUNT + 1, 0);
    for (const auto &w : wires)
        wire_len[w.kind] = w.length;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 16), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t id = range.begin(); id < range.end(); ++id) {
            const DYGR_ROUTE_ELEMENT &e = m_g.get_element_by_id(static_cast<uint32_t>(id));
            const DEV_ELEMENT_ENUM k = e.get_element_enum();
            ELEM &r = m_el[id];
            r.cost = std::max(0.3f, fdi_base_element_delay_ps(k) / 100.0f);
            r.occ = 0;
            r.cls = class_of(k);
            r.next = 0;
            int x = e.get_x(), y = e.get_y();
            if (r.cls == CLS_LEIM) {
                auto fo = m_g.fanout_ids(static_cast<uint32_t>(id));
                if (!fo.empty() && fo[0] > id && fo[0] - id < 256)
                    r.next = static_cast<uint8_t>(fo[0] - id);
            } else if (r.cls == CLS_LIM && spec.is_global_entry_block(x, y)) {
                r.next = 1;
            }
            r.x = static_cast<int16_t>(x);
            r.y = static_cast<int16_t>(y);
            const int len = k <= DEV_ELEMENT_GENERIC_COUNT ? wire_len[k] : 0;
            if (len > 0 && e.get_n() >= 0 && e.get_n() < 4) {
                // Clipped to the grid, as the generator clips the wire.
                int ex = std::clamp(x + dx[e.get_n()] * len, 0, spec.width - 1);
                int ey = std::clamp(y + dy[e.get_n()] * len, 0, spec.height - 1);
                x = ex;
                y = ey;
            }
            r.ex = static_cast<int16_t>(x);
            r.ey = static_cast<int16_t>(y);
        }
    });
}

BOX ROUTER::region_of(int n) const
{
    const FIT_NET &net = m_nl.nets()[n];
    BOX b;
    if (net.is_clock || net.is_global) {
        b.x0 = b.y0 = 0;
        b.x1 = m_width - 1;
        b.y1 = m_height - 1;
        return b;
    }
    const ELEM &s = m_el[m_sources[n]];
    b.add(s.x, s.y);
    for (uint32_t i = m_target_start[n]; i < m_target_start[n + 1]; ++i)
        b.add(m_el[m_targets[i]].x, m_el[m_targets[i]].y);
    const int margin = m_margin[n];
    b.x0 = std::max(0, b.x0 - margin);
    b.y0 = std::max(0, b.y0 - margin);
    b.x1 = std::min(m_width - 1, b.x1 + margin);
    b.y1 = std::min(m_height - 1, b.y1 + margin);
    b.add(m_route_box[n]);
    return b;
}

void ROUTER::use_route(int n, int delta)
{
    for (const auto &node : m_out.nets[n].nodes) {
        ELEM &e = m_el[DYGR_ROUTE_INFO::id_of_gid(node.gid)];
        e.occ = static_cast<uint16_t>(std::clamp(static_cast<int>(e.occ) + delta, 0, 65535));
    }
}

void ROUTER::collect_seeds(const FIT_NET_ROUTE &r, int tx, int ty, bool near_only, bool clock_pin, bool global_sink,
                           WORKSPACE &ws) const
{
    ws.seeds.clear();
    auto dist = [&](const ELEM &e) { return std::abs(e.ex - tx) + std::abs(e.ey - ty); };
    // A global sink is reached from the tree's clock network once it has one: its data elements
    // lead only back to the entry.
    const bool clock_seeds_only = clock_pin || (global_sink && !ws.gclk_nodes.empty());
    if (global_sink && clock_seeds_only && r.nodes.size() <= SCAN_TREE_NODES) {
        for (const auto &node : r.nodes) {
            const uint32_t id = DYGR_ROUTE_INFO::id_of_gid(node.gid);
            if (is_clock_cls(m_el[id].cls) && can_seed(m_el[id], tx, ty))
                ws.seeds.push_back(id);
        }
        return;
    }
    if (!near_only || r.nodes.size() <= SCAN_TREE_NODES) {
        // Seeds: the tree's elements that can lead on, near the target: within a few blocks of the
        // nearest one. The clock network is entered where it is (its lines span the device): its
        // elements of the target's clock region.
        int nearest = INT_MAX;
        if (near_only)
            for (const auto &node : r.nodes) {
                const ELEM &e = m_el[DYGR_ROUTE_INFO::id_of_gid(node.gid)];
                if (!is_clock_cls(e.cls) && can_seed(e, tx, ty))
                    nearest = std::min(nearest, dist(e));
            }
        for (const auto &node : r.nodes) {
            uint32_t id = DYGR_ROUTE_INFO::id_of_gid(node.gid);
            const ELEM &e = m_el[id];
            if (!can_seed(e, tx, ty))
                continue;
            if (near_only && !is_clock_cls(e.cls) && dist(e) > nearest + 4)
                continue;
            ws.seeds.push_back(id);
        }
        return;
    }
    // Large trees: the index. Clock-network nodes of the target's clock region and the device
    // clock lines; other nodes ring by ring around the target up to the nearest plus four.
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    auto block_nodes = [&](int x, int y, auto &&take) {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        size_t b = static_cast<size_t>(y) * m_width + x;
        if (ws.head_stamp[b] != ws.stamp)
            return;
        for (int i = ws.head[b]; i >= 0; i = ws.next[i])
            take(DYGR_ROUTE_INFO::id_of_gid(r.nodes[i].gid));
    };
    for (int i : ws.gclk_nodes)
        ws.seeds.push_back(DYGR_ROUTE_INFO::id_of_gid(r.nodes[i].gid));
    const int sector = spec.sector_of(tx, ty);
    const int sx0 = (sector % spec.num_sectors_x()) * spec.sector_width, sy0 = (sector / spec.num_sectors_x()) * spec.sector_height;
    for (int y = sy0; y < std::min(m_height, sy0 + spec.sector_height); ++y)
        for (int x = sx0; x < std::min(m_width, sx0 + spec.sector_width); ++x)
            block_nodes(x, y, [&](uint32_t id) {
                const ELEM &e = m_el[id];
                if ((e.cls == CLS_CLOCK || e.cls == CLS_TAPOFF) && can_seed(e, tx, ty))
                    ws.seeds.push_back(id);
            });
    if (clock_seeds_only) {
        // A clock pin is reached over the clock network alone: of the data elements only the root
        // (a pad's block output, which drives the device clock lines) leads there. Looking for
        // the nearest data element ring by ring would scan the device up to the pad for every
        // pin of a clock of tens of thousands of registers. A global sink has its tree's clock
        // lines.
        if (clock_pin)
            ws.seeds.push_back(DYGR_ROUTE_INFO::id_of_gid(r.nodes[0].gid));
        return;
    }
    int nearest = INT_MAX;
    const int max_r = std::max(m_width, m_height);
    auto ring = [&](int rad, auto &&take) {
        for (int dy = -rad; dy <= rad; ++dy) {
            int y = ty + dy;
            if (y < 0 || y >= m_height)
                continue;
            if (std::abs(dy) == rad) {
                for (int dx = -rad; dx <= rad; ++dx)
                    block_nodes(tx + dx, y, take);
            } else {
                block_nodes(tx - rad, y, take);
                if (rad > 0)
                    block_nodes(tx + rad, y, take);
            }
        }
    };
    auto is_data_seed = [&](const ELEM &e) { return !is_clock_cls(e.cls) && can_seed(e, tx, ty); };
    // Manhattan distance is at least the ring's radius: stop once the radius passes the best.
    for (int rad = 0; rad <= max_r && rad <= nearest; ++rad)
        ring(rad, [&](uint32_t id) {
            const ELEM &e = m_el[id];
            if (is_data_seed(e))
                nearest = std::min(nearest, dist(e));
        });
    if (nearest == INT_MAX)
        return;
    for (int rad = 0; rad <= max_r && rad <= nearest + 4; ++rad)
        ring(rad, [&](uint32_t id) {
            const ELEM &e = m_el[id];
            if (is_data_seed(e) && dist(e) <= nearest + 4)
                ws.seeds.push_back(id);
        });
}

ROUTE_STATUS ROUTER::route_net(int n, bool bounded, WORKSPACE &ws, std::string &error)
{
    FIT_NET_ROUTE &r = m_out.nets[n];
    const FIT_NET &net = m_nl.nets()[n];
    const BOX region = region_of(n);
    use_route(n, -1);
    FIT_NET_ROUTE old;
    old.nodes.swap(r.nodes);
    old.sink_node.swap(r.sink_node);
    const size_t nsinks = m_target_start[n + 1] - m_target_start[n];
    const uint32_t *targets = m_targets.data() + m_target_start[n];
    r.sink_node.assign(nsinks, -1);
    ws.tree.clear();
    ++ws.stamp;
    if (ws.head.size() != static_cast<size_t>(m_width) * m_height) {
        ws.head.assign(static_cast<size_t>(m_width) * m_height, -1);
        ws.head_stamp.assign(ws.head.size(), 0);
    }
    ws.next.clear();
    ws.gclk_nodes.clear();
    auto add_node = [&](uint32_t id, int parent) {
        bool fresh;
        int index = static_cast<int>(r.nodes.size());
        ws.tree.get(id, fresh) = index;
        r.nodes.push_back({m_g.get_gid_of_id(id), parent});
        const ELEM &e = m_el[id];
        if (e.cls == CLS_GCLK) {
            ws.gclk_nodes.push_back(index);
            ws.next.push_back(-1);
            return;
        }
        size_t b = static_cast<size_t>(e.ey) * m_width + e.ex;
        if (ws.head_stamp[b] != ws.stamp) {
            ws.head_stamp[b] = ws.stamp;
            ws.head[b] = -1;
        }
        ws.next.push_back(ws.head[b]);
        ws.head[b] = index;
    };
    const uint32_t src = m_sources[n];
    if (!m_extend.empty() && m_extend[n] && !old.nodes.empty()) {
        // The search grows the tree the net holds: its reached sinks keep their branches.
        for (const FIT_ROUTE_NODE &node : old.nodes)
            add_node(DYGR_ROUTE_INFO::id_of_gid(node.gid), node.parent);
    } else {
        add_node(src, -1);
    }
    // A clock that no pad drives (a register's, a LUT's) enters the clock network at a LAB line of
    // a clock region's entry block, as a promoted data net does; a pad's block output drives the
    // device clock lines itself.
    bool pad_clock = false;
    if (net.is_clock)
        for (uint32_t f : m_g.fanout_ids(src))
            pad_clock = pad_clock || m_el[f].cls == CLS_GCLK;
    // Sinks nearest the driver first.
    const ELEM &se = m_el[src];
    ws.order.resize(nsinks);
    for (size_t i = 0; i < nsinks; ++i)
        ws.order[i] = i;
    auto dist_of = [&](size_t i) {
        const ELEM &t = m_el[targets[i]];
        return std::abs(t.x - se.x) + std::abs(t.y - se.y);
    };
    std::stable_sort(ws.order.begin(), ws.order.end(), [&](size_t a, size_t b) { return dist_of(a) < dist_of(b); });

    auto give_up = [&](ROUTE_STATUS status) {
        // Leave the net as it was.
        r.nodes.swap(old.nodes);
        r.sink_node.swap(old.sink_node);
        use_route(n, +1);
        return status;
    };
    for (size_t si : ws.order) {
        const uint32_t target = targets[si];
        if (const int *node = ws.tree.find(target)) {
            r.sink_node[si] = *node;
            continue;
        }
        const ELEM &te = m_el[target];
        const int tx = te.x, ty = te.y;
        // A clock pin is reached only through the clock network (from a pad's device clock
        // line): the search leaves the data wires alone, or it would flood them for every pin.
        const bool clock_pin = te.cls == CLS_SCLKMUX;
        // A block input of a net promoted onto the global network (not a pad's: I/O blocks have no
        // tap-offs) is reached over a device clock line, entered at an entry block's LAB line, and
        // a tap-off of its block; any other block input never from a tap-off.
        const bool global_sink = net.is_global && te.cls == CLS_BLOCK_INPUT &&
                                 m_g.get_element_by_id(target).get_element_enum() != DEV_ELEMENT_LSM_RE;
        // The first clock pin of a clock from logic: the search also finds the way from the
        // driver over data wires to an entry block's LAB line onto a device clock line; later
        // pins are reached from the clock network the tree has.
        const bool clock_entry = clock_pin && !pad_clock && ws.gclk_nodes.empty();
        const float crit = m_criticality ? std::min(0.9f, m_criticality->sink(n, si)) : 0.0f;
        bool found = false;
        for (int attempt = 0; attempt < 2 && !found; ++attempt) {
            // Near seeds first, then the whole tree.
            collect_seeds(r, tx, ty, attempt == 0, clock_pin && !clock_entry, global_sink, ws);
            ws.visit.clear();
            ws.heap.clear();
            for (uint32_t id : ws.seeds) {
                bool fresh;
                VISIT &v = ws.visit.get(id, fresh);
                v.g = 0.0f;
                v.prev = id;
                ws.heap.push_back({heuristic(m_el[id], tx, ty), 0.0f, id});
                std::push_heap(ws.heap.begin(), ws.heap.end(), std::greater<QITEM>());
            }
            while (!ws.heap.empty()) {
                std::pop_heap(ws.heap.begin(), ws.heap.end(), std::greater<QITEM>());
                const QITEM it = ws.heap.back();
                ws.heap.pop_back();
                if (it.g > ws.visit.find(it.id)->g)
                    continue;
                if (it.id == target) {
                    found = true;
                    break;
                }
                const bool from_tapoff = m_el[it.id].cls == CLS_TAPOFF;
                for (uint32_t f : m_g.fanout_ids(it.id)) {
                    const ELEM &fe = m_el[f];
                    if (f == target && te.cls == CLS_BLOCK_INPUT && from_tapoff != global_sink)
                        continue;
                    if (f != target) {
                        switch (fe.cls) {
                        case CLS_BLOCK_INPUT:
                        case CLS_SCLKMUX:
                        case CLS_WIRE_MUX:
                            continue;
                        case CLS_LIM:
                            if ((global_sink || clock_entry) && fe.next)
                                break; // onto the device clock lines
                            if (clock_pin || fe.x != tx || fe.y != ty)
                                continue;
                            break;
                        case CLS_TAPOFF:
                            if (!(net.is_clock || global_sink) || fe.x != tx || fe.y != ty)
                                continue;
                            break;
                        case CLS_LEIM: {
                            if (global_sink)
                                continue; // its block input only from a tap-off
                            // A LEIM feeds one block input: only the target's is of use.
                            if (fe.next) {
                                if (f + fe.next != target)
                                    continue;
                            } else {
                                auto fo = m_g.fanout_ids(f);
                                if (fo.empty() || fo[0] != target)
                                    continue;
                            }
                            break;
                        }
                        case CLS_CLOCK:
                        case CLS_GCLK:
                            if (!net.is_clock && !global_sink)
                                continue;
                            break;
                        default:
                            if (clock_pin && !clock_entry)
                                continue;
                            break;
                        }
                        if (bounded && !region.holds(fe))
                            continue;
                        if (!m_blocked.empty() && m_blocked[f])
                            continue; // an element of a net that keeps its route
                    }
                    const float g = it.g + cost(fe) * (1.0f - crit) + crit * fe.cost;
                    bool fresh;
                    VISIT &v = ws.visit.get(f, fresh);
                    if (!fresh && g >= v.g)
                        continue;
                    v.g = g;
                    v.prev = it.id;
                    ws.heap.push_back({g + heuristic(fe, tx, ty), g, f});
                    std::push_heap(ws.heap.begin(), ws.heap.end(), std::greater<QITEM>());
                }
            }
        }
        if (!found) {
            if (bounded)
                return give_up(ROUTE_STATUS::OUT_OF_REGION);
            error = "net '" + net.name + "' cannot reach " + m_g.get_gid_name(m_g.get_gid_of_id(target));
            m_out.wider_may_help = true;
            give_up(ROUTE_STATUS::FAILED);
            return ROUTE_STATUS::FAILED;
        }
        ws.path.clear();
        uint32_t id = target;
        for (; !ws.tree.find(id); id = ws.visit.find(id)->prev)
            ws.path.push_back(id);
        int parent = *ws.tree.find(id);
        for (auto it = ws.path.rbegin(); it != ws.path.rend(); ++it) {
            add_node(*it, parent);
            parent = static_cast<int>(r.nodes.size()) - 1;
        }
        r.sink_node[si] = *ws.tree.find(target);
    }
    use_route(n, +1);
    set_route_box(n);
    if (!m_extend.empty())
        m_extend[n] = 0; // routed again after this: from nothing
    m_routed[n] = 1;
    return ROUTE_STATUS::OK;
}

void ROUTER::set_route_box(int n)
{
    BOX box;
    for (const auto &node : m_out.nets[n].nodes) {
        const ELEM &e = m_el[DYGR_ROUTE_INFO::id_of_gid(node.gid)];
        box.add(e.x, e.y);
        box.add(e.ex, e.ey);
    }
    m_route_box[n] = box;
}

size_t ROUTER::adopt(const FIT_PORTABLE_ROUTING &start)
{
    const size_t nnets = std::min(start.size(), m_out.nets.size());
    std::vector<char> kept(nnets, 0);
    // Each net on its own (the trees are checked against this graph only): in parallel.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nnets), [&](const tbb::blocked_range<size_t> &range) {
        std::vector<uint32_t> ids;
        std::vector<std::pair<uint32_t, int>> by_id;
        for (size_t n = range.begin(); n < range.end(); ++n) {
            const auto &old = start[n];
            if (old.empty())
                continue;
            ids.clear();
            bool whole = true;
            for (size_t i = 0; i < old.size() && whole; ++i) {
                const FIT_PORTABLE_NODE &p = old[i];
                const DEV_GLOBAL_ID gid = m_g.find_gid(p.kind, p.x, p.y, p.n, p.index);
                if (gid == DEV_ILLEGAL_GLOBAL_ID || (i == 0) != (p.parent < 0) || p.parent >= static_cast<int>(i)) {
                    whole = false;
                    break;
                }
                const uint32_t id = DYGR_ROUTE_INFO::id_of_gid(gid);
                if (i > 0) {
                    auto fo = m_g.fanout_ids(ids[static_cast<size_t>(p.parent)]);
                    whole = std::find(fo.begin(), fo.end(), id) != fo.end();
                } else {
                    whole = id == m_sources[n];
                }
                ids.push_back(id);
            }
            if (!whole)
                continue;
            // Every sink at its pin element (looked up among the tree's ids in order).
            FIT_NET_ROUTE r;
            r.sink_node.assign(m_target_start[n + 1] - m_target_start[n], -1);
            by_id.clear();
            for (size_t i = 0; i < ids.size(); ++i)
                by_id.emplace_back(ids[i], static_cast<int>(i));
            std::sort(by_id.begin(), by_id.end());
            for (size_t s = 0; s < r.sink_node.size() && whole; ++s) {
                const uint32_t target = m_targets[m_target_start[n] + s];
                auto at = std::lower_bound(by_id.begin(), by_id.end(), std::pair<uint32_t, int>(target, -1));
                whole = at != by_id.end() && at->first == target;
                if (whole)
                    r.sink_node[s] = at->second;
            }
            if (!whole)
                continue;
            r.nodes.reserve(ids.size());
            for (size_t i = 0; i < ids.size(); ++i)
                r.nodes.push_back({m_g.get_gid_of_id(ids[i]), old[i].parent});
            m_out.nets[n] = std::move(r);
            kept[n] = 1;
        }
    });
    size_t count = 0;
    for (size_t n = 0; n < nnets; ++n)
        if (kept[n]) {
            use_route(static_cast<int>(n), +1);
            set_route_box(static_cast<int>(n));
            ++count;
        }
    return count;
}

bool ROUTER::route_round(const std::vector<int> &nets, bool parallel, GEN_PROGRESS &progress, long long progress_base,
                         std::string &error)
{
    if (nets.empty())
        return true;
    const size_t count = nets.size();
    // The order: each net takes the first colour none of whose nets claims one of its tiles
    // (first fit), and the nets are routed by colour, then as listed. Nets of one colour share no
    // tile, so a chain of nets that overlap their predecessor (nets in netlist order, which the
    // placer lays out along a curve) spreads over few colours instead of making a chain as long
    // as the list.
    const int tw = (m_width + TILE - 1) / TILE, th = (m_height + TILE - 1) / TILE;
    struct TILES {
        int x0, y0, x1, y1;
        bool clock; // also the clock network's tile
    };
    std::vector<TILES> tiles(count);
    // Past the tiles, one more that stands for the clock network: a clock net that feeds only clock
    // pins uses nothing else (data searches never enter it), so it waits for no data net. A clock
    // net with data sinks and a net on the global network use both the clock network and the data
    // tiles, so they claim the clock network's tile as well as all the others.
    const int clock_tile = tw * th;
    auto for_tiles = [&](const TILES &t, auto &&f) {
        for (int ty = t.y0; ty <= t.y1; ++ty)
            for (int tx = t.x0; tx <= t.x1; ++tx)
                f(static_cast<size_t>(ty) * tw + tx);
        if (t.clock)
            f(static_cast<size_t>(clock_tile));
    };
    std::vector<std::vector<uint64_t>> claimed(static_cast<size_t>(tw) * th + 1); // per tile: a bit per colour
    std::vector<int> first_free(claimed.size(), 0); // per tile: no colour below this is free
    std::vector<int> colour(count);
    int colours = 0;
    for (size_t i = 0; i < count; ++i) {
        const BOX b = region_of(nets[i]);
        const FIT_NET &net = m_nl.nets()[nets[i]];
        TILES t{b.x0 / TILE, b.y0 / TILE, b.x1 / TILE, b.y1 / TILE, net.is_clock || net.is_global};
        if (clock_only(nets[i]))
            t = TILES{clock_tile, 0, clock_tile, 0, false};
        tiles[i] = t;
        int from = 0;
        for_tiles(t, [&](size_t k) { from = std::max(from, first_free[k]); });
        int c = -1;
        for (size_t w = static_cast<size_t>(from) / 64; c < 0; ++w) {
            uint64_t taken = w == static_cast<size_t>(from) / 64 ? (uint64_t{1} << (from % 64)) - 1 : 0;
            for_tiles(t, [&](size_t k) {
                const auto &bits = claimed[k];
                if (w < bits.size())
                    taken |= bits[w];
            });
            if (~taken)
                c = static_cast<int>(w * 64) + __builtin_ctzll(~taken);
        }
        const size_t word = static_cast<size_t>(c) / 64;
        for_tiles(t, [&](size_t k) {
            auto &bits = claimed[k];
            if (bits.size() <= word)
                bits.resize(word + 1, 0);
            bits[word] |= uint64_t{1} << (c % 64);
            int &f = first_free[k];
            while (static_cast<size_t>(f) / 64 < bits.size() && (bits[static_cast<size_t>(f) / 64] >> (f % 64) & 1))
                ++f;
        });
        colour[i] = c;
        colours = std::max(colours, c + 1);
    }
    claimed = {};
    std::vector<uint32_t> order(count); // positions in nets, by colour
    {
        std::vector<uint32_t> start(static_cast<size_t>(colours) + 1, 0);
        for (size_t i = 0; i < count; ++i)
            ++start[static_cast<size_t>(colour[i]) + 1];
        for (int c = 0; c < colours; ++c)
            start[c + 1] += start[c];
        for (size_t i = 0; i < count; ++i)
            order[start[colour[i]]++] = static_cast<uint32_t>(i);
    }
    // A net waits for the last net before it in the order that claimed each of its tiles; nets
    // whose tiles are apart run at the same time. Any schedule that keeps these waits routes each
    // net on the same state as routing the nets one by one in the order: the routes do not depend
    // on the number of threads.
    std::vector<int> pending_count(count, 0);
    std::vector<uint32_t> succ_start(count + 1, 0);
    std::vector<uint32_t> succ;
    {
        std::vector<int> last(first_free.size(), -1); // per tile: the position of its last claimer
        std::vector<int> seen(count, -1);
        std::vector<std::pair<uint32_t, uint32_t>> edges; // (before, after), positions in order
        for (size_t k = 0; k < count; ++k) {
            for_tiles(tiles[order[k]], [&](size_t tile) {
                int &l = last[tile];
                if (l >= 0 && seen[static_cast<size_t>(l)] != static_cast<int>(k)) {
                    seen[static_cast<size_t>(l)] = static_cast<int>(k);
                    edges.emplace_back(static_cast<uint32_t>(l), static_cast<uint32_t>(k));
                    ++pending_count[k];
                    ++succ_start[static_cast<size_t>(l) + 1];
                }
                l = static_cast<int>(k);
            });
        }
        for (size_t k = 0; k < count; ++k)
            succ_start[k + 1] += succ_start[k];
        succ.resize(edges.size());
        std::vector<uint32_t> fill(succ_start.begin(), succ_start.end() - 1);
        for (const auto &[before, after] : edges)
            succ[fill[before]++] = after;
    }
    if (MSG_D("route").is_enabled()) {
        // The longest chain of waits bounds the speed-up.
        std::vector<int> depth(count, 1);
        int longest = 0;
        for (size_t k = 0; k < count; ++k) {
            longest = std::max(longest, depth[k]);
            for (uint32_t i = succ_start[k]; i < succ_start[k + 1]; ++i)
                depth[succ[i]] = std::max(depth[succ[i]], depth[k] + 1);
        }
        msg_local_debug("route", 1, "%zu nets in %d colours, the longest chain of waits %d nets", count, colours, longest);
    }
    std::vector<char> wide(count, 0);
    std::atomic<long long> done{0};
    std::mutex progress_mutex;
    auto route_one = [&](uint32_t k) {
        std::string unused;
        wide[k] = route_net(nets[order[k]], true, m_ws.local(), unused) != ROUTE_STATUS::OK;
        const long long d = done.fetch_add(1, std::memory_order_relaxed) + 1;
        if ((d & 0x3FF) == 0 || d == static_cast<long long>(count)) {
            std::unique_lock<std::mutex> lock(progress_mutex, std::try_to_lock);
            if (lock.owns_lock())
                progress.update(progress_base + d);
        }
    };
    if (parallel && PUT_PROCESSOR_MANAGER::get_max_threads() > 1) {
        std::vector<std::atomic<int>> pending(count);
        std::vector<uint32_t> ready;
        for (size_t k = 0; k < count; ++k) {
            pending[k].store(pending_count[k], std::memory_order_relaxed);
            if (pending_count[k] == 0)
                ready.push_back(static_cast<uint32_t>(k));
        }
        tbb::parallel_for_each(ready.begin(), ready.end(), [&](uint32_t k, tbb::feeder<uint32_t> &feeder) {
            route_one(k);
            for (uint32_t i = succ_start[k]; i < succ_start[k + 1]; ++i)
                if (pending[succ[i]].fetch_sub(1, std::memory_order_acq_rel) == 1)
                    feeder.add(succ[i]);
        });
    } else {
        for (size_t k = 0; k < count; ++k)
            route_one(static_cast<uint32_t>(k));
    }
    // Nets that did not fit their region (they kept their former routes): one by one, without bound.
    if (MSG_D("route").is_enabled() && std::count(wide.begin(), wide.end(), 1) > 0)
        msg_local_debug("route", 1, "%zu nets routed again without bound", static_cast<size_t>(std::count(wide.begin(), wide.end(), 1)));
    for (size_t k = 0; k < count; ++k)
        if (wide[k] && route_net(nets[order[k]], false, m_ws.local(), error) != ROUTE_STATUS::OK)
            return false;
    return true;
}

bool ROUTER::set_up(std::string &error)
{
    const size_t nnets = m_nl.nets().size();
    m_out.nets.resize(nnets);
    m_sources.resize(nnets);
    m_target_start.assign(nnets + 1, 0);
    m_targets.clear();
    m_route_box.assign(nnets, BOX{});
    m_routed.assign(nnets, 0);
    const std::unordered_map<uint64_t, DEV_GLOBAL_ID> lines = fit_lab_line_elements(m_nl, m_pl, m_dev);
    for (size_t n = 0; n < nnets; ++n) {
        const FIT_NET &net = m_nl.nets()[n];
        DEV_GLOBAL_ID s = fit_source_element(m_nl, m_pl, m_dev, net.driver_cell, net.driver_output);
        if (s == DEV_ILLEGAL_GLOBAL_ID) {
            error = "net '" + net.name + "' has a driver without a block output";
            return false;
        }
        m_sources[n] = DYGR_ROUTE_INFO::id_of_gid(s);
        for (const auto &sk : net.sinks) {
            // A sink over the LAB's Q-feedback path is reached at the root: it takes no element.
            DEV_GLOBAL_ID t = fit_qfbk_sink(m_nl, m_pl, sk.cell, sk.input)
                                  ? s
                                  : sink_element_with_lines(m_nl, m_pl, m_dev, lines, sk.cell, sk.input);
            if (t == DEV_ILLEGAL_GLOBAL_ID) {
                error = "input " + std::to_string(sk.input) + " of cell '" + m_nl.cells()[sk.cell].name +
                        "' has no routing element";
                return false;
            }
            m_targets.push_back(DYGR_ROUTE_INFO::id_of_gid(t));
        }
        m_target_start[n + 1] = static_cast<uint32_t>(m_targets.size());
    }
    // Each clock region has a fixed number of clock lines: more clocks there cannot be routed, nor
    // more clocks and global data nets together (a global net takes a line in every region where
    // it has a sink in a logic, RAM or DSP block).
    {
        const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
        std::map<int, std::set<int>> clocks_of_region, globals_of_region;
        for (size_t n = 0; n < nnets; ++n) {
            const FIT_NET &net = m_nl.nets()[n];
            if (!net.is_clock && !net.is_global)
                continue;
            for (const auto &sk : net.sinks) {
                const FIT_CELL &cell = m_nl.cells()[sk.cell];
                const FIT_CELL_LOC &loc = m_pl.cells[sk.cell];
                if (net.is_clock && FIT_NETLIST::is_clock_pin(cell, sk.input))
                    clocks_of_region[spec.sector_of(loc.x, loc.y)].insert(static_cast<int>(n));
                else if (net.is_global && cell.kind != FIT_IO_OUT)
                    globals_of_region[spec.sector_of(loc.x, loc.y)].insert(static_cast<int>(n));
            }
        }
        for (const auto &[region, globals] : globals_of_region)
            clocks_of_region[region].insert(globals.begin(), globals.end());
        for (const auto &[region, clocks] : clocks_of_region)
            if (static_cast<int>(clocks.size()) > spec.clock_lines_per_sector) {
                error = "clock region " + std::to_string(region) + " needs " + std::to_string(clocks.size()) +
                        " clock lines, it has " + std::to_string(spec.clock_lines_per_sector);
                if (globals_of_region.count(region))
                    error += " (its clocks and global signals)";
                return false;
            }
    }
    prepare();
    m_margin.assign(nnets, m_start_margin);
    return true;
}

bool ROUTER::run(const FIT_ROUTE_OPTIONS &options, std::string &error)
{
    m_criticality = options.criticality;
    m_out = FIT_ROUTING{};
    if (!set_up(error))
        return false;
    const size_t nnets = m_nl.nets().size();
    const bool trace = MSG_D("route").is_enabled();
    const size_t adopted = options.start ? adopt(*options.start) : 0;
    if (trace && options.start)
        msg_local_debug("route", 1, "%zu of %zu nets start from the routes of the earlier routing", adopted, nnets);
    std::vector<int> todo;
    for (size_t n = 0; n < nnets; ++n)
        if (m_out.nets[n].nodes.empty())
            todo.push_back(static_cast<int>(n));
    if (!negotiate(options, std::move(todo), error))
        return false;
    add_clock_region_taps({});
    count_figures();
    return true;
}

bool ROUTER::trim_start_tree(int n)
{
    FIT_NET_ROUTE &r = m_out.nets[n];
    const size_t nsinks = m_target_start[n + 1] - m_target_start[n];
    auto give_up = [&] {
        r = FIT_NET_ROUTE{};
        r.sink_node.assign(nsinks, -1);
        return false;
    };
    if (r.nodes.empty() || r.nodes[0].parent != -1 || DYGR_ROUTE_INFO::id_of_gid(r.nodes[0].gid) != m_sources[n])
        return give_up();
    std::unordered_map<uint32_t, int> node_of;
    for (size_t i = 0; i < r.nodes.size(); ++i) {
        const FIT_ROUTE_NODE &node = r.nodes[i];
        const DYGR_ROUTE_ELEMENT *e = m_g.get_route_element(node.gid);
        if (e == nullptr || (i > 0 && (node.parent < 0 || node.parent >= static_cast<int>(i))))
            return give_up();
        if (i > 0) {
            auto fo = m_g.fanout_ids(DYGR_ROUTE_INFO::id_of_gid(r.nodes[node.parent].gid));
            if (std::find(fo.begin(), fo.end(), DYGR_ROUTE_INFO::id_of_gid(node.gid)) == fo.end())
                return give_up();
        }
        if (!node_of.emplace(DYGR_ROUTE_INFO::id_of_gid(node.gid), static_cast<int>(i)).second)
            return give_up();
    }
    // Keep the nodes on the way from the root to the pin element of a sink of this net.
    std::vector<char> keep(r.nodes.size(), 0);
    keep[0] = 1;
    for (size_t s = 0; s < nsinks; ++s) {
        const auto at = node_of.find(m_targets[m_target_start[n] + s]);
        if (at == node_of.end())
            continue;
        for (int i = at->second; i >= 0 && !keep[i]; i = r.nodes[i].parent)
            keep[i] = 1;
    }
    FIT_NET_ROUTE trimmed;
    std::vector<int> index(r.nodes.size(), -1);
    for (size_t i = 0; i < r.nodes.size(); ++i)
        if (keep[i]) {
            index[i] = static_cast<int>(trimmed.nodes.size());
            trimmed.nodes.push_back({r.nodes[i].gid, r.nodes[i].parent < 0 ? -1 : index[r.nodes[i].parent]});
        }
    trimmed.sink_node.assign(nsinks, -1);
    for (size_t s = 0; s < nsinks; ++s)
        if (const auto at = node_of.find(m_targets[m_target_start[n] + s]); at != node_of.end())
            trimmed.sink_node[s] = index[at->second];
    r = std::move(trimmed);
    return true;
}

bool ROUTER::run_incremental(const FIT_ROUTE_OPTIONS &options, const std::vector<char> &reroute, std::string &error)
{
    m_criticality = options.criticality;
    const size_t nnets = m_nl.nets().size();
    if (reroute.size() != nnets || m_out.nets.size() != nnets) {
        error = "incremental routing: the routing or the nets to route do not cover the netlist";
        return false;
    }
    if (!set_up(error))
        return false;
    m_blocked.assign(m_el.size(), 0);
    m_movable.assign(reroute.begin(), reroute.end());
    m_extend.assign(nnets, 0);
    std::vector<int> todo;
    for (size_t n = 0; n < nnets; ++n) {
        FIT_NET_ROUTE &r = m_out.nets[n];
        if (m_movable[n]) {
            m_extend[n] = trim_start_tree(static_cast<int>(n)) ? 1 : 0;
            todo.push_back(static_cast<int>(n));
            continue;
        }
        if (r.nodes.empty() || r.sink_node.size() != m_target_start[n + 1] - m_target_start[n]) {
            error = "incremental routing: net '" + m_nl.nets()[n].name + "' is kept but has no whole route";
            return false;
        }
        for (const FIT_ROUTE_NODE &node : r.nodes)
            m_blocked[DYGR_ROUTE_INFO::id_of_gid(node.gid)] = 1;
    }
    // The trees the rerouted nets start from count as used (their elements are not blocked).
    for (int n : todo) {
        use_route(n, +1);
        set_route_box(n);
    }
    if (!negotiate(options, std::move(todo), error))
        return false;
    add_clock_region_taps(m_movable);
    count_figures();
    return true;
}

bool ROUTER::negotiate(const FIT_ROUTE_OPTIONS &options, std::vector<int> todo, std::string &error)
{
    const size_t nnets = m_nl.nets().size();
    const bool trace = MSG_D("route").is_enabled();
    size_t best_over = SIZE_MAX; // fewest overused elements after an iteration so far
    int best_iter = 0;
    std::vector<size_t> over_per_iteration;
    // The progress of the routing, counted in nets: those routed and not to be routed again, and
    // a last unit when no element is overused.
    const long long total = static_cast<long long>(todo.size());
    GEN_PROGRESS progress("routing", total + 1, todo.size() >= PROGRESS_LARGE_NETS);
    for (int iter = 1; iter <= options.max_iterations; ++iter) {
        m_out.iterations = iter;
        const auto t0 = std::chrono::steady_clock::now();
        if (!route_round(todo, options.parallel, progress, std::max(0LL, total - static_cast<long long>(todo.size())),
                         error))
            return false;
        if (trace)
            msg_local_debug("route", 1, "iteration %d: %zu nets routed in %.3f s (present factor %.2f)", iter, todo.size(),
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), m_pres);
        // Overused elements: raise their history cost and reroute the nets on them.
        std::vector<uint32_t> over;
        for (size_t id = 0; id < m_el.size(); ++id)
            if (m_el[id].occ > 1) {
                over.push_back(static_cast<uint32_t>(id));
                m_hist[id] += 1.0f * static_cast<float>(m_el[id].occ - 1);
                m_el[id].cost = std::max(0.3f, fdi_base_element_delay_ps(m_g.get_element_by_id(static_cast<uint32_t>(id))
                                                                             .get_element_enum()) /
                                                   100.0f) +
                                m_hist[id];
            }
        if (trace) {
            std::map<std::string, int> kinds;
            for (uint32_t id : over)
                ++kinds[dsym_dev_element_enum_to_name_or_empty(m_g.get_element_by_id(id).get_element_enum())];
            std::string text;
            for (const auto &[k, c] : kinds)
                text += " " + k + " " + std::to_string(c);
            msg_local_debug("route", 1, "iteration %d: %zu elements overused:%s", iter, over.size(), text.c_str());
        }
        if (over.empty()) {
            progress.update(total + 1);
            break;
        }
        if (static_cast<double>(over.size()) < 0.97 * static_cast<double>(best_over)) {
            best_over = over.size();
            best_iter = iter;
        }
        // Congestion that has not fallen for many iterations, or falls too slowly, will not clear:
        // stop early, so that the fit widens the channels sooner.
        over_per_iteration.push_back(over.size());
        const bool stalled =
            (options.stall_iterations > 0 && iter - best_iter >= options.stall_iterations) ||
            (options.give_up_when_too_slow &&
             fit_route_congestion_clears_too_slowly(over_per_iteration, options.max_iterations));
        if (iter == options.max_iterations || stalled) {
            std::map<std::string, int> kinds;
            for (uint32_t id : over)
                ++kinds[dsym_dev_element_enum_to_name_or_empty(m_g.get_element_by_id(id).get_element_enum())];
            m_out.wider_may_help = true;
            error = "routing congestion remains after " + std::to_string(iter) + " iterations on " +
                    std::to_string(over.size()) + " elements (";
            for (const auto &[k, c] : kinds)
                error += k + " " + std::to_string(c) + " ";
            error.back() = ')';
            return false;
        }
        std::vector<char> is_over(m_el.size(), 0);
        for (uint32_t id : over)
            is_over[id] = 1;
        todo.clear();
        for (size_t n = 0; n < nnets; ++n) {
            if (!m_movable.empty() && !m_movable[n])
                continue; // a kept net stays
            for (const auto &node : m_out.nets[n].nodes)
                if (is_over[DYGR_ROUTE_INFO::id_of_gid(node.gid)]) {
                    todo.push_back(static_cast<int>(n));
                    break;
                }
        }
        // A net congested again and again looks further afield. The last few nets of a routing
        // whose congestion has stopped falling may look anywhere: their free wires can lie beyond
        // the usual margin, and a few searches over a wide region cost little.
        for (int n : todo)
            m_margin[n] = fit_route_next_region_margin(m_margin[n], todo.size(), iter - best_iter, m_width, m_height);
        m_pres = std::min(m_pres * options.present_growth, options.max_present_factor);
    }
    return true;
}

void ROUTER::add_clock_region_taps(const std::vector<char> &only)
{
    const auto &nets = m_nl.nets();
    const auto &cells = m_nl.cells();
    const size_t nnets = nets.size(), ncells = cells.size();
    // The global clocks: clock nets whose tree holds a device clock line.
    std::vector<int> clock_of_net(nnets, -1);
    std::vector<int> clock_nets;
    std::vector<int> gclk_node;
    for (size_t n = 0; n < nnets; ++n) {
        if (!nets[n].is_clock || (!only.empty() && !only[n]))
            continue;
        const FIT_NET_ROUTE &r = m_out.nets[n];
        for (size_t i = 0; i < r.nodes.size(); ++i)
            if (m_el[DYGR_ROUTE_INFO::id_of_gid(r.nodes[i].gid)].cls == CLS_GCLK) {
                clock_of_net[n] = static_cast<int>(clock_nets.size());
                clock_nets.push_back(static_cast<int>(n));
                gclk_node.push_back(static_cast<int>(i));
                break;
            }
    }
    if (clock_nets.empty())
        return;
    // The clocks of the paths through each cell: those of the registers that launch into it
    // (forward) and of the registers it feeds (backward), a bit per clock, to a fixed point
    // (combinational cycles only add).
    const size_t words = (clock_nets.size() + 63) / 64;
    auto own_clock = [&](const FIT_CELL &c) {
        const int pin = fit_clock_input(c.kind);
        if (pin < 0 || pin >= static_cast<int>(c.input_nets.size()) || c.input_nets[pin] < 0)
            return -1;
        return clock_of_net[c.input_nets[pin]];
    };
    auto is_register = [&](const FIT_CELL &c) {
        const int pin = fit_clock_input(c.kind);
        return pin >= 0 && pin < static_cast<int>(c.input_nets.size()) && c.input_nets[pin] >= 0 &&
               nets[c.input_nets[pin]].is_clock;
    };
    std::vector<uint64_t> fwd(ncells * words, 0), bwd(ncells * words, 0);
    auto set_bit = [&](std::vector<uint64_t> &v, size_t cell, int k) {
        v[cell * words + static_cast<size_t>(k) / 64] |= uint64_t{1} << (k % 64);
    };
    auto merge = [&](std::vector<uint64_t> &v, size_t into, size_t from) {
        bool changed = false;
        for (size_t w = 0; w < words; ++w) {
            const uint64_t before = v[into * words + w];
            v[into * words + w] |= v[from * words + w];
            changed |= v[into * words + w] != before;
        }
        return changed;
    };
    std::vector<int> work;
    std::vector<char> queued(ncells, 0);
    for (size_t c = 0; c < ncells; ++c) {
        if (is_register(cells[c])) {
            if (const int k = own_clock(cells[c]); k >= 0) {
                set_bit(fwd, c, k);
                set_bit(bwd, c, k);
            }
        } else {
            work.push_back(static_cast<int>(c));
            queued[c] = 1;
        }
    }
    const std::vector<int> combinational = work;
    // Forward: a combinational cell takes the clocks of its inputs' drivers.
    while (!work.empty()) {
        const int c = work.back();
        work.pop_back();
        queued[c] = 0;
        bool changed = false;
        for (int in : cells[c].input_nets)
            if (in >= 0 && !nets[in].is_clock)
                changed |= merge(fwd, static_cast<size_t>(c), static_cast<size_t>(nets[in].driver_cell));
        if (!changed)
            continue;
        for (int out : cells[c].output_nets)
            if (out >= 0)
                for (const FIT_SINK &sk : nets[out].sinks)
                    if (!queued[sk.cell] && !is_register(cells[sk.cell])) {
                        queued[sk.cell] = 1;
                        work.push_back(sk.cell);
                    }
    }
    // Backward: a combinational cell takes the clocks of the cells its outputs feed.
    work = combinational;
    for (int c : work)
        queued[c] = 1;
    while (!work.empty()) {
        const int c = work.back();
        work.pop_back();
        queued[c] = 0;
        bool changed = false;
        for (int out : cells[c].output_nets)
            if (out >= 0)
                for (const FIT_SINK &sk : nets[out].sinks)
                    if (!FIT_NETLIST::is_clock_pin(cells[sk.cell], sk.input))
                        changed |= merge(bwd, static_cast<size_t>(c), static_cast<size_t>(sk.cell));
        if (!changed)
            continue;
        for (int in : cells[c].input_nets)
            if (in >= 0 && !nets[in].is_clock) {
                const int d = nets[in].driver_cell;
                if (!queued[d] && !is_register(cells[d])) {
                    queued[d] = 1;
                    work.push_back(d);
                }
            }
    }
    // The regions each clock's data nets cross: those of their routing elements.
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    const size_t nsectors = static_cast<size_t>(spec.num_sectors());
    std::vector<std::vector<char>> wanted(clock_nets.size(), std::vector<char>(nsectors, 0));
    std::vector<uint64_t> net_clocks(words);
    for (size_t n = 0; n < nnets; ++n) {
        if (nets[n].is_clock || nets[n].driver_cell < 0)
            continue;
        const size_t d = static_cast<size_t>(nets[n].driver_cell);
        // Launched by the driver's clocks, captured by the clocks of its sinks' fan-out.
        for (size_t w = 0; w < words; ++w)
            net_clocks[w] = fwd[d * words + w];
        for (const FIT_SINK &sk : nets[n].sinks)
            for (size_t w = 0; w < words; ++w)
                net_clocks[w] |= bwd[static_cast<size_t>(sk.cell) * words + w];
        if (std::all_of(net_clocks.begin(), net_clocks.end(), [](uint64_t v) { return v == 0; }))
            continue;
        for (const FIT_ROUTE_NODE &node : m_out.nets[n].nodes) {
            const ELEM &e = m_el[DYGR_ROUTE_INFO::id_of_gid(node.gid)];
            const size_t sector = static_cast<size_t>(spec.sector_of(e.x, e.y));
            for (size_t w = 0; w < words; ++w)
                for (uint64_t bits = net_clocks[w]; bits; bits &= bits - 1)
                    wanted[w * 64 + static_cast<size_t>(__builtin_ctzll(bits))][sector] = 1;
        }
    }
    // A branch from the clock's device line to a free spine tap of each region it lacks.
    for (size_t k = 0; k < clock_nets.size(); ++k) {
        FIT_NET_ROUTE &r = m_out.nets[clock_nets[k]];
        for (const FIT_ROUTE_NODE &node : r.nodes) {
            const uint32_t id = DYGR_ROUTE_INFO::id_of_gid(node.gid);
            if (m_g.get_element_by_id(id).get_element_enum() == DEV_ELEMENT_SPINE_TAP)
                wanted[k][static_cast<size_t>(spec.sector_of(m_el[id].x, m_el[id].y))] = 0;
        }
        const int parent = gclk_node[k];
        for (uint32_t f : m_g.fanout_ids(DYGR_ROUTE_INFO::id_of_gid(r.nodes[parent].gid))) {
            if (m_g.get_element_by_id(f).get_element_enum() != DEV_ELEMENT_SPINE_TAP)
                continue;
            const size_t sector = static_cast<size_t>(spec.sector_of(m_el[f].x, m_el[f].y));
            if (!wanted[k][sector] || m_el[f].occ != 0 || (!m_blocked.empty() && m_blocked[f]))
                continue;
            wanted[k][sector] = 0;
            r.nodes.push_back({m_g.get_gid_of_id(f), parent});
            m_el[f].occ = 1;
        }
    }
}

void ROUTER::count_figures()
{
    long long sink_paths = 0, sinks = 0;
    for (const auto &r : m_out.nets) {
        m_out.elements_used += static_cast<long long>(r.nodes.size());
        for (const auto &node : r.nodes)
            m_out.hipi_elements_used += m_g.get_route_element(node.gid)->is_hipi();
        for (int s : r.sink_node) {
            int len = 0;
            for (int i = s; i >= 0; i = r.nodes[i].parent)
                ++len;
            sink_paths += len;
            ++sinks;
            m_out.longest_sink_path = std::max(m_out.longest_sink_path, len);
        }
    }
    m_out.nets_routed = static_cast<int>(std::count(m_routed.begin(), m_routed.end(), 1));
    m_out.average_sink_path = sinks ? static_cast<double>(sink_paths) / static_cast<double>(sinks) : 0.0;
}

} // namespace

bool fit_route_congestion_clears_too_slowly(const std::vector<size_t> &overused_per_iteration, int max_iterations)
{
    const int iter = static_cast<int>(overused_per_iteration.size());
    if (iter < SLOW_FALL_FIRST_ITERATION || iter <= SLOW_FALL_SPAN)
        return false;
    const double now = static_cast<double>(overused_per_iteration.back());
    const double before = static_cast<double>(overused_per_iteration[iter - 1 - SLOW_FALL_SPAN]);
    if (now <= static_cast<double>(SLOW_FALL_MIN_OVERUSED))
        return false;
    if (now >= before)
        return true; // not falling at all (a stall the stall count would find later)
    const double rate = std::pow(now / before, 1.0 / SLOW_FALL_SPAN); // per iteration, below 1
    const double needed = std::log(now) / -std::log(rate);            // iterations to reach one
    return iter + needed > max_iterations;
}

int fit_route_next_region_margin(int margin, size_t congested_nets, int iterations_since_low, int width, int height)
{
    const bool tail = congested_nets <= TAIL_NETS && iterations_since_low >= TAIL_STALL;
    return std::min(margin + REGION_MARGIN, tail ? std::max(width, height) : std::max(margin, MAX_REGION_MARGIN));
}

DEV_GLOBAL_ID fit_source_element(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                                 int cell, int output)
{
    if (cell < 0 || cell >= static_cast<int>(netlist.cells().size()))
        return DEV_ILLEGAL_GLOBAL_ID;
    const FIT_CELL &c = netlist.cells()[cell];
    const FIT_CELL_LOC &loc = placement.cells[cell];
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    if (!g || output < 0 || output >= c.num_outputs)
        return DEV_ILLEGAL_GLOBAL_ID;
    int index = (c.kind == FIT_RAM || c.kind == FIT_DSP || c.kind == FIT_LUTRAM) ? output : loc.z;
    if (c.kind == FIT_LUT && output == 1) {
        // A chain's last carry out leaves through the output of the chain's next LUT position (the
        // LAB's next, or the first of the LAB below).
        const int next = loc.z / 3 + 1;
        return next < FIT_CARRY_CELLS_PER_LAB ? g->find_gid(DEV_ELEMENT_WIRE_MUX, loc.x, loc.y, 0, next * 3)
                                              : g->find_gid(DEV_ELEMENT_WIRE_MUX, loc.x, loc.y - 1, 0, 0);
    }
    return g->find_gid(DEV_ELEMENT_WIRE_MUX, loc.x, loc.y, 0, index);
}

std::unordered_map<uint64_t, DEV_GLOBAL_ID> fit_lab_line_elements(const FIT_NETLIST &netlist,
                                                                  const FIT_PLACEMENT &placement,
                                                                  const DEV_DEVICE &device)
{
    std::unordered_map<uint64_t, DEV_GLOBAL_ID> out;
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    const int half = device.get_shape().lims_per_lab / 2;
    const int family = device.get_shape().family;
    std::map<std::tuple<int, int, int, int, int>, int> line_of; // (x, y, kind, signal, group) -> line
    std::map<std::tuple<int, int, int>, int> used;              // lines per block and kind
    std::map<std::tuple<int, int, int, int>, int> seen;         // flip-flops per block, kind and signal
    const auto &cells = netlist.cells();
    for (size_t c = 0; g && c < cells.size(); ++c) {
        const bool lutram = cells[c].kind == FIT_LUTRAM;
        if ((cells[c].kind != FIT_FF && !lutram) || c >= placement.cells.size())
            continue;
        const FIT_CELL_LOC &loc = placement.cells[c];
        for (int kind = 0; kind < FIT_LINE_KINDS; ++kind) {
            // A LUTRAM's write enable is on a clock-enable line, its clear on a clear line; a
            // flip-flop's control is its net in the polarity it reads it.
            if (lutram && kind == FIT_LINE_ACLR)
                continue;
            const int input = !lutram ? fit_lab_line_input(kind) : kind == FIT_LINE_ENA ? FIT_LUTRAM_WE_INPUT : FIT_LUTRAM_SCLR_INPUT;
            const int net = input < cells[c].num_inputs ? cells[c].input_nets[input] : -1;
            if (net < 0)
                continue;
            const int signal = lutram ? net * 2 : netlist.control_signal(static_cast<int>(c), kind);
            const int group = seen[{loc.x, loc.y, kind, signal}]++ / fit_lab_line_fanout(kind, family);
            auto [at, fresh] = line_of.try_emplace({loc.x, loc.y, kind, signal, group}, 0);
            if (fresh)
                at->second = used[{loc.x, loc.y, kind}]++;
            const int k = at->second;
            // Enables from the last line down, synchronous clears from the middle line down,
            // asynchronous clears from the first line up.
            const int index = kind == FIT_LINE_ENA ? 2 * half - 1 - k : kind == FIT_LINE_SCLR ? half - 1 - k : k;
            const int room = kind == FIT_LINE_ENA ? half : half / 2;
            out[(uint64_t(c) << 8) | uint64_t(input)] =
                k < room ? g->find_gid(DEV_ELEMENT_LIM, loc.x, loc.y, 0, index) : DEV_ILLEGAL_GLOBAL_ID;
        }
    }
    return out;
}

namespace {

bool is_lab_line_input(const FIT_CELL &c, int input)
{
    return (c.kind == FIT_FF && (input == FIT_FF_ENA_INPUT || input == FIT_FF_SCLR_INPUT || input == FIT_FF_ACLR_INPUT)) ||
           (c.kind == FIT_LUTRAM && (input == FIT_LUTRAM_WE_INPUT || input == FIT_LUTRAM_SCLR_INPUT));
}

DEV_GLOBAL_ID sink_element_with_lines(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement,
                                      const DEV_DEVICE &device, const std::unordered_map<uint64_t, DEV_GLOBAL_ID> &lines,
                                      int cell, int input)
{
    if (cell >= 0 && cell < static_cast<int>(netlist.cells().size()) && is_lab_line_input(netlist.cells()[cell], input)) {
        const auto at = lines.find((uint64_t(cell) << 8) | uint64_t(input));
        return at == lines.end() ? DEV_ILLEGAL_GLOBAL_ID : at->second;
    }
    return fit_sink_element(netlist, placement, device, cell, input);
}

} // namespace

DEV_GLOBAL_ID fit_sink_element(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                               int cell, int input)
{
    if (cell >= 0 && cell < static_cast<int>(netlist.cells().size()) && is_lab_line_input(netlist.cells()[cell], input))
        return sink_element_with_lines(netlist, placement, device, fit_lab_line_elements(netlist, placement, device), cell,
                                       input);
    if (cell < 0 || cell >= static_cast<int>(netlist.cells().size()))
        return DEV_ILLEGAL_GLOBAL_ID;
    const FIT_CELL &c = netlist.cells()[cell];
    const FIT_CELL_LOC &loc = placement.cells[cell];
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    if (!g || input < 0 || input >= c.num_inputs)
        return DEV_ILLEGAL_GLOBAL_ID;
    if (FIT_NETLIST::is_clock_pin(c, input)) {
        int k = c.kind == FIT_RAM && input == FIT_RAM_CLOCK1_INPUT ? 1 : loc.clock_mux < 0 ? 0 : loc.clock_mux;
        return g->find_gid(DEV_ELEMENT_SCLKMUX_RE, loc.x, loc.y, k, k);
    }
    switch (c.kind) {
    case FIT_LUT:
        return g->get_block_input_gid(loc.x, loc.y, DYGR_PIN_MAP::lut_pin_leim(loc.z, input));
    case FIT_FF:
        return input == FIT_FF_DATA_INPUT ? g->get_block_input_gid(loc.x, loc.y, DYGR_PIN_MAP::ff_data_leim(loc.z))
                                          : DEV_ILLEGAL_GLOBAL_ID;
    case FIT_RAM:
    case FIT_DSP:
    case FIT_LUTRAM:
        return g->get_block_input_gid(loc.x, loc.y, input);
    case FIT_IO_OUT:
        return g->get_block_input_gid(loc.x, loc.y, loc.z);
    case FIT_PLL:
        return g->get_block_input_gid(loc.x, loc.y, input);
    default:
        return DEV_ILLEGAL_GLOBAL_ID;
    }
}

FIT_PORTABLE_ROUTING fit_portable_routing(const FIT_ROUTING &routing, const DEV_DEVICE &device)
{
    FIT_PORTABLE_ROUTING out(routing.nets.size());
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    if (!g)
        return out;
    for (size_t n = 0; n < routing.nets.size(); ++n) {
        const auto &nodes = routing.nets[n].nodes;
        auto &p = out[n];
        p.reserve(nodes.size());
        for (const auto &node : nodes) {
            const DYGR_ROUTE_ELEMENT *e = g->get_route_element(node.gid);
            if (!e) {
                p.clear();
                break;
            }
            p.push_back({e->get_element_enum(), static_cast<int16_t>(e->get_x()), static_cast<int16_t>(e->get_y()),
                         static_cast<int16_t>(e->get_n()), static_cast<int16_t>(e->get_index()), node.parent});
        }
    }
    return out;
}

std::vector<DEV_ELEMENT_ENUM> fit_route_path_kinds(const FIT_NET_ROUTE &route, int node, const DEV_DEVICE &device)
{
    std::vector<DEV_ELEMENT_ENUM> kinds;
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    for (int i = node; g && i >= 0 && i < static_cast<int>(route.nodes.size()); i = route.nodes[i].parent) {
        const DYGR_ROUTE_ELEMENT *e = g->get_route_element(route.nodes[i].gid);
        kinds.push_back(e ? e->get_element_enum() : static_cast<DEV_ELEMENT_ENUM>(DEV_ELEMENT_INVALID));
    }
    return kinds;
}

namespace {

// The router reaches a sink over its LAB's Q-feedback path at the tree's root; the routing gives
// it no node.
void mark_qfbk_sinks(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, FIT_ROUTING &routing)
{
    routing.qfbk_sinks = 0;
    if (!placement.lab_qfbk)
        return;
    for (size_t n = 0; n < netlist.nets().size(); ++n)
        for (size_t s = 0; s < netlist.nets()[n].sinks.size() && s < routing.nets[n].sink_node.size(); ++s)
            if (fit_qfbk_sink(netlist, placement, netlist.nets()[n].sinks[s].cell, netlist.nets()[n].sinks[s].input)) {
                routing.nets[n].sink_node[s] = -1;
                ++routing.qfbk_sinks;
            }
}

} // namespace

bool fit_route(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
               const FIT_ROUTE_OPTIONS &options, FIT_ROUTING &routing, std::string &error)
{
    if (!device.get_die_info()->get_route_info()) {
        error = "the routing graph is not loaded";
        return false;
    }
    ROUTER router(netlist, placement, device, routing);
    if (!router.run(options, error))
        return false;
    mark_qfbk_sinks(netlist, placement, routing);
    return true;
}

bool fit_qfbk_sink(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, int cell, int input)
{
    if (!placement.lab_qfbk || input != FIT_FF_DATA_INPUT || cell < 0 || cell >= static_cast<int>(netlist.cells().size()))
        return false;
    const FIT_CELL &c = netlist.cells()[cell];
    if (c.kind != FIT_FF || c.data_through_register || static_cast<size_t>(input) >= c.input_nets.size() ||
        c.input_nets[input] < 0)
        return false;
    const FIT_NET &net = netlist.nets()[c.input_nets[input]];
    if (net.is_clock || net.is_global || net.driver_cell < 0 || net.driver_output != 0 ||
        netlist.cells()[net.driver_cell].kind != FIT_FF)
        return false;
    const FIT_CELL_LOC &a = placement.cells[net.driver_cell], &b = placement.cells[cell];
    // Both in register positions of one LAB (not its carry slot).
    constexpr int positions = DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM;
    return a.x >= 0 && a.x == b.x && a.y == b.y && a.z >= 0 && a.z < positions && b.z >= 0 && b.z < positions;
}

std::string fit_check_routing(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                              const FIT_ROUTING &routing)
{
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    if (!g)
        return "the routing graph is not loaded";
    if (routing.nets.size() != netlist.nets().size())
        return "routing covers another number of nets";
    std::vector<int> owner(g->get_num_elements(), -1);
    const std::unordered_map<uint64_t, DEV_GLOBAL_ID> lines = fit_lab_line_elements(netlist, placement, device);
    for (size_t n = 0; n < netlist.nets().size(); ++n) {
        const FIT_NET &net = netlist.nets()[n];
        const FIT_NET_ROUTE &r = routing.nets[n];
        const std::string who = "net '" + net.name + "': ";
        if (r.nodes.empty())
            return who + "no route";
        if (r.nodes[0].parent != -1 ||
            r.nodes[0].gid != fit_source_element(netlist, placement, device, net.driver_cell, net.driver_output))
            return who + "the tree does not start at the driver's block output";
        std::vector<int> children(r.nodes.size(), 0);
        for (size_t i = 0; i < r.nodes.size(); ++i) {
            const auto &node = r.nodes[i];
            const DYGR_ROUTE_ELEMENT *e = g->get_route_element(node.gid);
            if (!e)
                return who + "a node is no routing element";
            int &o = owner[e->get_id()];
            if (o == static_cast<int>(n))
                return who + "element " + g->get_gid_name(node.gid) + " used twice";
            if (o >= 0)
                return who + "element " + g->get_gid_name(node.gid) + " shared with net '" + netlist.nets()[o].name + "'";
            o = static_cast<int>(n);
            if (i == 0)
                continue;
            if (node.parent < 0 || node.parent >= static_cast<int>(i))
                return who + "a node's parent does not come before it";
            ++children[node.parent];
            auto fo = g->fanout_ids(DYGR_ROUTE_INFO::id_of_gid(r.nodes[node.parent].gid));
            if (std::find(fo.begin(), fo.end(), e->get_id()) == fo.end())
                return who + "no graph edge from " + g->get_gid_name(r.nodes[node.parent].gid) + " to " +
                       g->get_gid_name(node.gid);
        }
        if (r.sink_node.size() != net.sinks.size())
            return who + "sinks and route disagree";
        std::vector<char> is_sink(r.nodes.size(), 0);
        bool qfbk = false;
        for (size_t s = 0; s < net.sinks.size(); ++s) {
            int node = r.sink_node[s];
            const bool over_qfbk = fit_qfbk_sink(netlist, placement, net.sinks[s].cell, net.sinks[s].input);
            if (over_qfbk != (node == -1))
                return who + (over_qfbk ? "a sink over the LAB's Q feedback is routed" : "a sink is not reached");
            qfbk = qfbk || over_qfbk;
            if (over_qfbk)
                continue;
            if (node < 0 || node >= static_cast<int>(r.nodes.size()))
                return who + "a sink is not reached";
            if (r.nodes[node].gid !=
                sink_element_with_lines(netlist, placement, device, lines, net.sinks[s].cell, net.sinks[s].input))
                return who + "a sink is reached at the wrong element";
            is_sink[node] = 1;
        }
        // A global clock's branch may end at the spine tap of a region (its routing registers' clock).
        auto region_tap = [&](size_t i) {
            return net.is_clock && g->get_route_element(r.nodes[i].gid)->get_element_enum() == DEV_ELEMENT_SPINE_TAP &&
                   g->get_route_element(r.nodes[r.nodes[i].parent].gid)->get_element_enum() == DEV_ELEMENT_GCLK;
        };
        for (size_t i = 0; i < r.nodes.size(); ++i)
            if (children[i] == 0 && !is_sink[i] && !(i == 0 && (net.sinks.empty() || qfbk)) && !region_tap(i))
                return who + "branch " + g->get_gid_name(r.nodes[i].gid) + " leads to no sink";
    }
    return "";
}

bool fit_route_incremental(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                           const FIT_ROUTE_OPTIONS &options, const std::vector<char> &reroute, FIT_ROUTING &routing,
                           std::string &error)
{
    if (!device.get_die_info()->get_route_info()) {
        error = "the routing graph is not loaded";
        return false;
    }
    FIT_ROUTING out = routing;
    out.iterations = 0;
    out.elements_used = out.hipi_elements_used = 0;
    out.longest_sink_path = 0;
    out.average_sink_path = 0;
    out.wider_may_help = false;
    ROUTER router(netlist, placement, device, out);
    if (!router.run_incremental(options, reroute, error))
        return false;
    mark_qfbk_sinks(netlist, placement, out);
    routing = std::move(out);
    return true;
}
