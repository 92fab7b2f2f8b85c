// Router of the synthetic devices (see route.h).
#include "host/flow/route.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <queue>
#include <set>
#include <unordered_set>

#include "host/delay/fdi_timing_model.h"
#include "host/device/dev_device.h"
#include "host/device/dev_symbols.h"
#include "host/dygr/dygr_die_info.h"
#include "host/dygr/dygr_fabric.h"

namespace {

// Routes nets as trees over the device's routing graph by negotiated congestion: nets may share
// elements at first, and rising costs push them apart until no element has two users. fit_route
// builds a ROUTER, whose run finds the source and sink elements, checks the clock lines per
// region, calls prepare and then repeats route_net for the nets still in conflict. The nets share
// use counts and history costs, so the result depends on the order in which they are routed.
// fit_check_routing tests a finished routing without the router's state, using the same source and
// sink lookups.
bool is_clock_kind(DEV_ELEMENT_ENUM k)
{
    switch (k) {
    case DEV_ELEMENT_GCLK:
    case DEV_ELEMENT_SPINE_TAP:
    case DEV_ELEMENT_SCLK_TO_ROWCLK_BUF:
    case DEV_ELEMENT_ROWCLK:
    case DEV_ELEMENT_ROWCLK_DELAY:
    case DEV_ELEMENT_ROWCLK_TAPOFF:
    case DEV_ELEMENT_SCLKMUX_RE:
    case DEV_ELEMENT_CLOCK_INVERT:
        return true;
    default:
        return false;
    }
}

// Input pins of blocks: the search enters one only as its target, so no route passes through a
// block.
bool is_block_input_kind(DEV_ELEMENT_ENUM k)
{
    return k == DEV_ELEMENT_LAB_RE || k == DEV_ELEMENT_EAB_RE || k == DEV_ELEMENT_MAC_RE || k == DEV_ELEMENT_LSM_RE;
}

// Heap entry of the search: f, the path cost plus the heuristic, orders the heap, and g is the
// path cost at the time of the push. A better path pushes a second entry instead of changing the
// first, so g also shows which entries are stale.
struct QITEM {
    float f;
    float g;
    uint32_t id;
    // Equal f goes to the smaller id, which keeps the order of pops, and with it the routes,
    // repeatable.
    bool operator>(const QITEM &o) const { return f != o.f ? f > o.f : id > o.id; }
};

// Writes straight into the caller's FIT_ROUTING and keeps references to the netlist, placement and
// device, so these must outlive it. The per-element vectors are indexed by element id and have no
// size until prepare has run.
class ROUTER
{
public:
    ROUTER(const FIT_NETLIST &nl, const FIT_PLACEMENT &pl, const DEV_DEVICE &dev, FIT_ROUTING &out)
        : m_nl(nl), m_pl(pl), m_dev(dev), m_g(*dev.get_die_info()->get_route_info()), m_out(out)
    {
    }
    bool run(const FIT_ROUTE_OPTIONS &options, std::string &error);

private:
    void prepare();
    bool route_net(int net, std::string &error);
    // Cost of entering an element. The net being routed is not in m_occ, as route_net takes its
    // old tree out first. With base 1, no history and m_pres 0.5, a free element costs 1, one with
    // one user 1.5 and one with two users 2.
    float cost(uint32_t id) const { return (m_base[id] + m_hist[id]) * (1.0f + m_pres * static_cast<float>(m_occ[id])); }
    float heuristic(uint32_t id, int tx, int ty) const
    {
        // Measured from the far end, because that is where a wire lets the search go on.
        return m_hfac * static_cast<float>(std::abs(m_ex[id] - tx) + std::abs(m_ey[id] - ty));
    }

    // A tree element a search may start from: not a pin element, and LAB lines and tap-offs only
    // at the target's block.
    bool can_seed(uint32_t id, int tx, int ty) const
    {
        const DYGR_ROUTE_ELEMENT &e = m_g.get_element_by_id(id);
        DEV_ELEMENT_ENUM k = e.get_element_enum();
        if (is_block_input_kind(k) || k == DEV_ELEMENT_LEIM || k == DEV_ELEMENT_SCLKMUX_RE)
            return false;
        if (k == DEV_ELEMENT_LIM || k == DEV_ELEMENT_ROWCLK_TAPOFF)
            return e.get_x() == tx && e.get_y() == ty;
        // The driver's WIRE_MUX ends up here, so a tree that is only its root can still start a
        // search.
        return true;
    }

    const FIT_NETLIST &m_nl;
    const FIT_PLACEMENT &m_pl;
    const DEV_DEVICE &m_dev;
    const DYGR_ROUTE_INFO &m_g;
    FIT_ROUTING &m_out;
    // Base cost is fixed by the element kind; history cost only grows during a run.
    std::vector<float> m_base, m_hist;
    // Number of nets whose present tree holds the element; more than 1 means congestion.
    std::vector<int> m_occ;
    std::vector<int16_t> m_ex, m_ey; // far end of an element (wires: where they end)
    std::vector<float> m_dist;
    // An entry of m_dist and m_prev counts only where m_stamp equals m_cur, and one of m_tree_node
    // only where m_tree_stamp equals m_tree_cur. Raising a counter thus forgets the old search or
    // tree without clearing arrays as large as the device. Both counters are raised before their
    // first use, so the initial stamps of 0 match nothing.
    std::vector<uint32_t> m_prev, m_stamp, m_tree_stamp;
    std::vector<int> m_tree_node;
    uint32_t m_cur = 0, m_tree_cur = 0;
    float m_pres = 0.5f;
    float m_hfac = 0.2f;
    std::vector<std::vector<DEV_GLOBAL_ID>> m_targets; // per net, per sink
    std::vector<DEV_GLOBAL_ID> m_sources;
    std::vector<QITEM> m_heap;
};

void ROUTER::prepare()
{
    const size_t n = m_g.get_num_elements();
    m_base.resize(n);
    m_hist.assign(n, 0.0f);
    m_occ.assign(n, 0);
    m_ex.resize(n);
    m_ey.resize(n);
    m_dist.assign(n, 0.0f);
    m_prev.assign(n, 0);
    m_stamp.assign(n, 0);
    m_tree_stamp.assign(n, 0);
    m_tree_node.assign(n, -1);
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    auto wires = spec.wire_types();
    // Step per direction, indexed by the element's n: 0 is +x, 1 is -x, 2 is +y and 3 is -y.
    static const int dx[4] = {1, -1, 0, 0};
    static const int dy[4] = {0, 0, 1, -1};
    float best_per_block = 1e9f;
    for (const auto &w : wires)
        best_per_block = std::min(best_per_block, fdi_base_element_delay_ps(w.kind) / 100.0f / w.length);
    // Between the cheapest wire per block and a short wire's: a much faster search, routes close
    // to the best.
    m_hfac = best_per_block * 5.0f;
    for (uint32_t id = 0; id < n; ++id) {
        const DYGR_ROUTE_ELEMENT &e = m_g.get_element_by_id(id);
        // The floor makes every step add to the path cost: 250 ps gives 2.5, while 10 ps gives 0.3
        // instead of 0.1.
        m_base[id] = std::max(0.3f, fdi_base_element_delay_ps(e.get_element_enum()) / 100.0f);
        int x = e.get_x(), y = e.get_y();
        for (const auto &w : wires)
            if (w.kind == e.get_element_enum() && e.get_n() >= 0 && e.get_n() < 4) {
                // Follows the wire to the last block still on the device. A wire of length 4 going
                // +x from x = 8 on a device 10 wide stops at x = 9, with len 1.
                int len = 0;
                for (int s = 1; s <= w.length; ++s) {
                    int cx = x + dx[e.get_n()] * s, cy = y + dy[e.get_n()] * s;
                    if (cx < 0 || cy < 0 || cx >= spec.width || cy >= spec.height)
                        break;
                    len = s;
                }
                x += dx[e.get_n()] * len;
                y += dy[e.get_n()] * len;
            }
        // Elements that are not wires keep their own position as their far end.
        m_ex[id] = static_cast<int16_t>(x);
        m_ey[id] = static_cast<int16_t>(y);
    }
}

// Drops the net's former tree and grows a new one from the driver, sink by sink, each search
// starting from the tree built so far. Use counts go down at the start and up again only after the
// last sink. On failure the tree stays partial and uncounted, and run ends there.
bool ROUTER::route_net(int n, std::string &error)
{
    FIT_NET_ROUTE &r = m_out.nets[n];
    for (const auto &node : r.nodes)
        --m_occ[DYGR_ROUTE_INFO::id_of_gid(node.gid)];
    r.nodes.clear();
    const FIT_NET &net = m_nl.nets()[n];
    // -1 stands for a sink not reached yet.
    r.sink_node.assign(net.sinks.size(), -1);
    DEV_GLOBAL_ID src = m_sources[n];
    ++m_tree_cur;
    // Appends a tree node and records its index. A parent has to be added before its children,
    // since parent is an index into r.nodes and fit_check_routing insists on that order.
    auto add_node = [&](uint32_t id, int parent) {
        m_tree_stamp[id] = m_tree_cur;
        m_tree_node[id] = static_cast<int>(r.nodes.size());
        r.nodes.push_back({m_g.get_gid_of_id(id), parent});
    };
    add_node(DYGR_ROUTE_INFO::id_of_gid(src), -1);
    // Sinks nearest the driver first.
    const DYGR_ROUTE_ELEMENT *se = m_g.get_route_element(src);
    std::vector<size_t> order(net.sinks.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto dist_of = [&](size_t i) {
        const DYGR_ROUTE_ELEMENT *t = m_g.get_route_element(m_targets[n][i]);
        return std::abs(t->get_x() - se->get_x()) + std::abs(t->get_y() - se->get_y());
    };
    // Stable, so sinks at equal distance stay in netlist order and the routes are repeatable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dist_of(a) < dist_of(b); });

    for (size_t si : order) {
        uint32_t target = DYGR_ROUTE_INFO::id_of_gid(m_targets[n][si]);
        // Several sinks can share one element, such as flip-flops of a LAB on the same clock mux;
        // later ones take the node the tree already has.
        if (m_tree_stamp[target] == m_tree_cur) {
            r.sink_node[si] = m_tree_node[target];
            continue;
        }
        const DYGR_ROUTE_ELEMENT &te = m_g.get_element_by_id(target);
        const int tx = te.get_x(), ty = te.get_y();
        bool found = false;
        // The second attempt runs only when the first, with its near seeds, has not reached the
        // target; it drops the distance limit.
        for (int attempt = 0; attempt < 2 && !found; ++attempt) {
        ++m_cur;
        m_heap.clear();
        // Seeds: the tree's elements that can lead on (not its pin elements), near the target:
        // within a few blocks of the nearest one. Large trees thus start small searches.
        int nearest = INT_MAX;
        for (const auto &node : r.nodes) {
            uint32_t id = DYGR_ROUTE_INFO::id_of_gid(node.gid);
            if (can_seed(id, tx, ty) && !is_clock_kind(m_g.get_element_by_id(id).get_element_enum()))
                nearest = std::min(nearest, std::abs(m_ex[id] - tx) + std::abs(m_ey[id] - ty));
        }
        // With the nearest data seed 2 blocks away, those up to 6 blocks away are taken. The sum
        // nearest + 4 is evaluated only for a data seed, and such a seed has already lowered
        // nearest from INT_MAX, so it cannot overflow.
        for (const auto &node : r.nodes) {
            uint32_t id = DYGR_ROUTE_INFO::id_of_gid(node.gid);
            if (!can_seed(id, tx, ty))
                continue;
            // The clock network is entered where it is (its lines span the device).
            if (attempt == 0 && !is_clock_kind(m_g.get_element_by_id(id).get_element_enum()) &&
                std::abs(m_ex[id] - tx) + std::abs(m_ey[id] - ty) > nearest + 4)
                continue;
            m_stamp[id] = m_cur;
            // What the tree already uses costs nothing more, which leads the sinks of a net to
            // share wires.
            m_dist[id] = 0.0f;
            m_prev[id] = id;
            m_heap.push_back({heuristic(id, tx, ty), 0.0f, id});
            std::push_heap(m_heap.begin(), m_heap.end(), std::greater<QITEM>());
        }
        while (!m_heap.empty()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<QITEM>());
            QITEM it = m_heap.back();
            m_heap.pop_back();
            // Stale entry: the element has since been reached at a lower cost through another
            // entry.
            if (it.g > m_dist[it.id])
                continue;
            // Tested when popped, not when pushed, so a cheaper way to the target found in the
            // meantime still wins.
            if (it.id == target) {
                found = true;
                break;
            }
            for (uint32_t f : m_g.fanout_ids(it.id)) {
                const DYGR_ROUTE_ELEMENT &fe = m_g.get_element_by_id(f);
                DEV_ELEMENT_ENUM k = fe.get_element_enum();
                // The target passes without these filters; they drop elements that cannot lead to
                // it or that the net may not use.
                if (f != target) {
                    if (is_block_input_kind(k) || k == DEV_ELEMENT_SCLKMUX_RE || k == DEV_ELEMENT_WIRE_MUX)
                        continue;
                    if ((k == DEV_ELEMENT_LIM || k == DEV_ELEMENT_ROWCLK_TAPOFF) && (fe.get_x() != tx || fe.get_y() != ty))
                        continue;
                    // A LEIM is worth entering only when the first element it feeds is the target;
                    // the others would fill the heap with dead ends.
                    if (k == DEV_ELEMENT_LEIM) {
                        auto fo = m_g.fanout_ids(f);
                        if (fo.empty() || fo[0] != target)
                            continue;
                    }
                    // One-sided: a data net keeps off the clock network, but a clock net may also
                    // take ordinary wires.
                    if (!net.is_clock && is_clock_kind(k))
                        continue;
                }
                float g = it.g + cost(f);
                // An element with an older stamp counts as unreached, whatever its m_dist holds;
                // one reached in this search is replaced only by a strictly cheaper path.
                if (m_stamp[f] == m_cur && g >= m_dist[f])
                    continue;
                m_stamp[f] = m_cur;
                m_dist[f] = g;
                m_prev[f] = it.id;
                m_heap.push_back({g + heuristic(f, tx, ty), g, f});
                std::push_heap(m_heap.begin(), m_heap.end(), std::greater<QITEM>());
            }
        }
        } // attempts: near seeds first, then the whole tree
        if (!found) {
            error = "net '" + net.name + "' cannot reach " + m_g.get_gid_name(m_targets[n][si]);
            return false;
        }
        std::vector<uint32_t> path;
        // Walks back from the target to the first element of the tree. That can be one that was
        // not a seed but was met by the search; stopping there keeps an element from entering the
        // tree twice.
        for (uint32_t id = target; m_tree_stamp[id] != m_tree_cur; id = m_prev[id])
            path.push_back(id);
        // path.back() is the new element next to the tree, so its predecessor is the tree node the
        // branch hangs from.
        uint32_t attach = path.empty() ? target : m_prev[path.back()];
        int parent = m_tree_node[attach];
        // The path was collected from the target backwards; reversing it adds parents first.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            add_node(*it, parent);
            parent = static_cast<int>(r.nodes.size()) - 1;
        }
        r.sink_node[si] = m_tree_node[target];
    }
    for (const auto &node : r.nodes)
        ++m_occ[DYGR_ROUTE_INFO::id_of_gid(node.gid)];
    return true;
}

// Returns false with error set when a pin has no element, a clock region is over its limit, a sink
// cannot be reached or congestion remains after the last iteration. The figures are filled in only
// on success.
bool ROUTER::run(const FIT_ROUTE_OPTIONS &options, std::string &error)
{
    // Drops what the caller's routing held, even if a check below then fails.
    m_out = FIT_ROUTING{};
    const size_t nnets = m_nl.nets().size();
    m_out.nets.resize(nnets);
    m_targets.resize(nnets);
    m_sources.resize(nnets);
    for (size_t n = 0; n < nnets; ++n) {
        const FIT_NET &net = m_nl.nets()[n];
        m_sources[n] = fit_source_element(m_nl, m_pl, m_dev, net.driver_cell, net.driver_output);
        if (m_sources[n] == DEV_ILLEGAL_GLOBAL_ID) {
            error = "net '" + net.name + "' has a driver without a block output";
            return false;
        }
        for (const auto &s : net.sinks) {
            DEV_GLOBAL_ID t = fit_sink_element(m_nl, m_pl, m_dev, s.cell, s.input);
            if (t == DEV_ILLEGAL_GLOBAL_ID) {
                error = "input " + std::to_string(s.input) + " of cell '" + m_nl.cells()[s.cell].name +
                        "' has no routing element";
                return false;
            }
            // Pushed in the order of net.sinks, so that one index serves the sink, its target and
            // its entry in sink_node.
            m_targets[n].push_back(t);
        }
    }
    // Each clock region has a fixed number of clock lines: more clocks there cannot be routed.
    {
        const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
        // A set of nets per region: a clock with a thousand pins in a region still needs one line
        // there.
        std::map<int, std::set<int>> clocks_of_region;
        for (size_t n = 0; n < nnets; ++n) {
            const FIT_NET &net = m_nl.nets()[n];
            for (const auto &sk : net.sinks)
                if (FIT_NETLIST::is_clock_pin(m_nl.cells()[sk.cell], sk.input)) {
                    const FIT_CELL_LOC &loc = m_pl.cells[sk.cell];
                    clocks_of_region[spec.sector_of(loc.x, loc.y)].insert(static_cast<int>(n));
                }
        }
        for (const auto &[region, clocks] : clocks_of_region)
            if (static_cast<int>(clocks.size()) > spec.clock_lines_per_sector) {
                error = "clock region " + std::to_string(region) + " needs " + std::to_string(clocks.size()) +
                        " clock lines, it has " + std::to_string(spec.clock_lines_per_sector);
                return false;
            }
    }
    prepare();
    std::vector<int> todo(nnets);
    for (size_t n = 0; n < nnets; ++n)
        todo[n] = static_cast<int>(n);
    for (int iter = 1; iter <= options.max_iterations; ++iter) {
        m_out.iterations = iter;
        for (int n : todo)
            if (!route_net(n, error))
                return false;
        // Overused elements: raise their history cost and reroute the nets on them.
        std::vector<char> over(m_occ.size(), 0);
        bool any = false;
        for (size_t id = 0; id < m_occ.size(); ++id)
            if (m_occ[id] > 1) {
                over[id] = 1;
                any = true;
                // Grows by the surplus users: three nets on an element add 2. The charge remains
                // after they leave, so an element that is fought over repeatedly loses its appeal
                // even while free.
                m_hist[id] += 1.0f * static_cast<float>(m_occ[id] - 1);
            }
        if (!any)
            break;
        // The last iteration still has shared elements: the error counts them by kind, and the
        // trees stay in the routing as they are.
        if (iter == options.max_iterations) {
            std::map<std::string, int> kinds;
            int count = 0;
            for (size_t id = 0; id < over.size(); ++id)
                if (over[id]) {
                    ++count;
                    ++kinds[dsym_dev_element_enum_to_name_or_empty(m_g.get_element_by_id(static_cast<uint32_t>(id)).get_element_enum())];
                }
            error = "routing congestion remains after " + std::to_string(iter) + " iterations on " +
                    std::to_string(count) + " elements (";
            for (const auto &[k, c] : kinds)
                error += k + " " + std::to_string(c) + " ";
            // Turns the space after the last count into the closing bracket.
            error.back() = ')';
            return false;
        }
        // Every net on an overused element is routed again, not just the surplus ones; the rest
        // keep their trees and stay counted in m_occ.
        todo.clear();
        for (size_t n = 0; n < nnets; ++n)
            for (const auto &node : m_out.nets[n].nodes)
                if (over[DYGR_ROUTE_INFO::id_of_gid(node.gid)]) {
                    todo.push_back(static_cast<int>(n));
                    break;
                }
        // 0.5 becomes 1.5, then 4.5: early iterations tolerate sharing to find good routes, later
        // ones make it ever dearer.
        m_pres *= 3.0f;
    }
    // Figures.
    long long sink_paths = 0, sinks = 0;
    for (const auto &r : m_out.nets) {
        m_out.elements_used += static_cast<long long>(r.nodes.size());
        for (const auto &node : r.nodes)
            m_out.hipi_elements_used += m_g.get_route_element(node.gid)->is_hipi();
        for (int s : r.sink_node) {
            int len = 0;
            // Counts the nodes from the sink up to the root, both included; the root's parent of
            // -1 ends the walk.
            for (int i = s; i >= 0; i = r.nodes[i].parent)
                ++len;
            sink_paths += len;
            ++sinks;
            m_out.longest_sink_path = std::max(m_out.longest_sink_path, len);
        }
    }
    m_out.average_sink_path = sinks ? static_cast<double>(sink_paths) / static_cast<double>(sinks) : 0.0;
    return true;
}

} // namespace

// Finds the block output element that drives a net. A cell or output out of range, or a device
// without a routing graph, gives DEV_ILLEGAL_GLOBAL_ID, which run turns into an error.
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
    // A RAM or DSP has its outputs told apart by output number; for other cells the position in
    // the block decides, and the output number plays no part.
    int index = (c.kind == FIT_RAM || c.kind == FIT_DSP) ? output : loc.z;
    return g->find_gid(DEV_ELEMENT_WIRE_MUX, loc.x, loc.y, 0, index);
}

// Finds the element at which a cell input is reached. The router takes its targets from here and
// fit_check_routing compares against it, so a change of the mapping affects both.
DEV_GLOBAL_ID fit_sink_element(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                               int cell, int input)
{
    if (cell < 0 || cell >= static_cast<int>(netlist.cells().size()))
        return DEV_ILLEGAL_GLOBAL_ID;
    const FIT_CELL &c = netlist.cells()[cell];
    const FIT_CELL_LOC &loc = placement.cells[cell];
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    if (!g || input < 0 || input >= c.num_inputs)
        return DEV_ILLEGAL_GLOBAL_ID;
    if (FIT_NETLIST::is_clock_pin(c, input)) {
        // A negative clock_mux counts as mux 0.
        int k = loc.clock_mux < 0 ? 0 : loc.clock_mux;
        return g->find_gid(DEV_ELEMENT_SCLKMUX_RE, loc.x, loc.y, k, k);
    }
    switch (c.kind) {
    case FIT_LUT:
        // The division leaves only the ALM number, so LUTs in the same ALM get the same element
        // for the same input number.
        return g->get_block_input_gid(loc.x, loc.y, DYGR_PIN_MAP::lut_input_leim(loc.z / DEV_POSITIONS_PER_ALM, input));
    case FIT_FF:
        // Clock pins have been handled above; of the other inputs only data has an element here,
        // and a net to another one makes run fail.
        return input == FIT_FF_DATA_INPUT ? g->get_block_input_gid(loc.x, loc.y, DYGR_PIN_MAP::ff_data_leim(loc.z))
                                          : DEV_ILLEGAL_GLOBAL_ID;
    case FIT_RAM:
    case FIT_DSP:
        return g->get_block_input_gid(loc.x, loc.y, input);
    case FIT_IO_OUT:
        return g->get_block_input_gid(loc.x, loc.y, loc.z);
    default:
        return DEV_ILLEGAL_GLOBAL_ID;
    }
}

// Lists the element kinds from the given node up to the root, so the driver comes last. A node out
// of range gives an empty list, and a gid without an element appears as DEV_ELEMENT_INVALID
// without ending the walk.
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

bool fit_route(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
               const FIT_ROUTE_OPTIONS &options, FIT_ROUTING &routing, std::string &error)
{
    // Has to come before the ROUTER is built, because its constructor dereferences the graph
    // pointer.
    if (!device.get_die_info()->get_route_info()) {
        error = "the routing graph is not loaded";
        return false;
    }
    ROUTER router(netlist, placement, device, routing);
    return router.run(options, error);
}

// Returns the first problem found as text, or an empty string when the routing passes. For each
// net it checks the root, then the nodes and their edges, then the sinks, and last the branches
// that lead nowhere.
std::string fit_check_routing(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                              const FIT_ROUTING &routing)
{
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    if (!g)
        return "the routing graph is not loaded";
    if (routing.nets.size() != netlist.nets().size())
        return "routing covers another number of nets";
    // Net that holds each element, -1 for none. It is kept across nets, so one pass finds both
    // sharing between nets and repeats within a net.
    std::vector<int> owner(g->get_num_elements(), -1);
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
            // Requiring the parent's index to be lower also rules out cycles, so a walk up the
            // tree comes to an end.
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
        for (size_t s = 0; s < net.sinks.size(); ++s) {
            int node = r.sink_node[s];
            if (node < 0 || node >= static_cast<int>(r.nodes.size()))
                return who + "a sink is not reached";
            // Looked up afresh from the placement, so a route made for another placement of the
            // cell is caught.
            if (r.nodes[node].gid != fit_sink_element(netlist, placement, device, net.sinks[s].cell, net.sinks[s].input))
                return who + "a sink is reached at the wrong element";
            is_sink[node] = 1;
        }
        // A leaf has to be a sink, or its elements are occupied for nothing; the exception is the
        // root of a net without sinks.
        for (size_t i = 0; i < r.nodes.size(); ++i)
            if (children[i] == 0 && !is_sink[i] && !(i == 0 && net.sinks.empty()))
                return who + "branch " + g->get_gid_name(r.nodes[i].gid) + " leads to no sink";
    }
    return "";
}
