// Restriction rules of the retiming-aware prediction that search the host's timing netlist
// (implied restrictions, the DSP compressor) and the prediction's rules that call them.
#include "prediction/rtm_racad_restrictions.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"

// ---------------------------------------------------------------- shared helpers

bool racad_is_search_edge(const TDB_EDGE *edge)
{
    // Iterator values can be passed in directly, because null and invalid edges simply count as no
    // edge. Leaving out clock edges keeps the fan-in and fan-out counts and the implied searches
    // on data paths.
    return edge != nullptr && edge->is_valid() && edge->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK;
}

int racad_data_fanin_count(const TDB_NODE *node)
{
    // Counts edges rather than distinct sources, so two data edges from the same node count as
    // two.
    int n = 0;
    for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
        n += racad_is_search_edge(*it) ? 1 : 0;
    return n;
}

const TDB_NODE *racad_single_fanin_source(const TDB_NETLIST &netlist, const TDB_NODE *node)
{
    // Unlike the data fan-in count, this one includes clock edges: a register with one data edge
    // and one clock edge has two fan-ins and yields null.
    const TDB_EDGE *only = nullptr;
    int fanins = 0;
    for (auto it = node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL); it != node->end_fanin(); ++it)
        if (*it != nullptr && (*it)->is_valid()) {
            // Holds the last valid edge seen, which is the wanted one only when the count ends at
            // exactly 1; for 0 or several edges it is not used.
            only = *it;
            ++fanins;
        }
    return fanins == 1 ? netlist.get_live_node(only->get_src_id()) : nullptr;
}

int racad_fanout_count(const TDB_NODE *node)
{
    // A node that drives one data input and three clock inputs has a count of 1, so clock loads do
    // not make it look like a branching node.
    int n = 0;
    for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
        n += racad_is_search_edge(*it) ? 1 : 0;
    return n;
}

namespace {

// The neighbours of a node the searches follow: fan-out edges (forward) or data fan-in edges.
template <typename F>
void for_each_neighbour(const TDB_NETLIST &nl, const TDB_NODE *node, bool forward, F &&f)
{
    if (forward) {
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it) {
            const TDB_EDGE *e = *it;
            if (!racad_is_search_edge(e))
                continue;
            // A null, invalid or clock edge is skipped, but a valid edge that leads to no live
            // node means an inconsistent netlist and stops the run.
            const TDB_NODE *m = nl.get_live_node(e->get_dst_id());
            if (m == nullptr)
                RTM_INTERNAL_ERROR("node_ptr");
            f(m);
        }
    } else {
        // The backward walk is the mirror of the forward one: it reads the node's own fan-in type
        // and hands over the sources of the edges.
        for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it) {
            const TDB_EDGE *e = *it;
            if (!racad_is_search_edge(e))
                continue;
            const TDB_NODE *m = nl.get_live_node(e->get_src_id());
            if (m == nullptr)
                RTM_INTERNAL_ERROR("node_ptr");
            f(m);
        }
    }
}

// A logic node that the search flags: more than one data fan-in (reached forward) or more than one
// fan-out (reached backward).
bool flags_logic_node(const TDB_NODE *m, bool forward)
{
    // The test looks at the side the search came from. With several edges there, a restriction on
    // one branch also holds back registers on the others; with a single edge there is no other
    // branch to affect. Reached forward, a node with three data fan-ins is flagged and one with a
    // single fan-in is not.
    return forward ? racad_data_fanin_count(m) > 1 : racad_fanout_count(m) > 1;
}

// One step of the implied searches: m is visited once; a logic node that restricts is handed to
// mark; true when the search goes on behind m.
template <typename MARK>
bool implied_step(const RACAD_IMPLIED_SEARCH_VIEW &view, const TDB_NODE *m, bool forward, std::vector<uint8_t> &visited,
                  MARK &&mark)
{
    const uint32_t id = static_cast<uint32_t>(m->get_id());
    // Marked before the other tests, so a register or restricted node is also examined just once,
    // however many paths lead to it.
    if (visited[id] != 0)
        return false;
    visited[id] = 1;
    // Registers, ports and restricted nodes end the path, so the search covers only the
    // combinational logic next to a start node. A restricted node is not flagged here, as it
    // carries its own restriction.
    if (m->is_keeper() || view.is_restricted(id))
        return false;
    if (view.is_logic(m)) {
        if (flags_logic_node(m, forward))
            mark(id);
        // With search_all_luts off, the search ends at the first logic node of each path, flagged
        // or not. Nodes that are neither keepers nor logic are passed through without a flag.
        return view.search_all_luts;
    }
    return true;
}

// One direction of the parallel search; sets flag bytes of the nodes it restricts.
uint32_t implied_search(const RACAD_IMPLIED_SEARCH_VIEW &view, const std::vector<uint8_t> &start, bool forward,
                        std::vector<uint8_t> &flag)
{
    const TDB_NETLIST &nl = *view.netlist;
    rtm_dbg_print("Search direction: %s", forward ? "forward" : "backward");
    // Local to this call, so the forward and backward searches, which run at the same time, do not
    // block each other's paths.
    std::vector<uint8_t> visited(start.size(), 0);
    std::vector<uint32_t> queue;
    for (uint32_t i = 0; i < start.size(); ++i)
        if (start[i] != 0) {
            queue.push_back(i);
            // Start nodes count as visited from the beginning, so a path that runs back into one
            // does not examine it or queue it twice.
            visited[i] = 1;
        }
    rtm_dbg_print("Loaded %lu nodes to queue to start graph search.", static_cast<unsigned long>(queue.size()));
    uint32_t iter = 0;
    while (!queue.empty()) {
        // Taken from the back, so this is not a breadth-first walk. The order does not change the
        // flags, because the decision on a node depends on the node and the direction, not on the
        // path that reached it.
        const uint32_t n = queue.back();
        queue.pop_back();
        ++iter;
        const TDB_NODE *node = nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(n));
        // A start byte may be set for an id without a live node; such an entry is dropped, though
        // it still counts in the printed iterations.
        if (node == nullptr)
            continue;
        for_each_neighbour(nl, node, forward, [&](const TDB_NODE *m) {
            if (implied_step(view, m, forward, visited, [&](uint32_t id) { flag[id] = 1; }))
                queue.push_back(static_cast<uint32_t>(m->get_id()));
        });
    }
    rtm_dbg_print("Node Iter: %u", iter);
    return iter;
}

} // namespace

bool racad_mark_implied_kind(std::unordered_map<uint32_t, int> &map, uint32_t node, int kind)
{
    // The first kind is stored as given, and a second, different kind turns the entry into don't
    // touch, which later marks cannot undo. FORWARD_ONLY followed by BACKWARD_ONLY thus ends as
    // don't touch. The return value tells whether the node was new, not whether the kind changed.
    const auto [it, added] = map.emplace(node, kind);
    if (!added && it->second != kind && it->second != RACAD_IMPLIED_DONT_TOUCH)
        it->second = RACAD_IMPLIED_DONT_TOUCH;
    return added;
}

// ---------------------------------------------------------------- implied restrictions

void racad_run_implied_restriction_finder(const RACAD_IMPLIED_SEARCH_VIEW &view, const std::vector<uint8_t> &start,
                                          std::unordered_map<uint32_t, int> &map)
{
    const size_t num_nodes = static_cast<size_t>(view.netlist->get_node_count());
    // The start bytes are indexed by node id, so a vector of another length would belong to a
    // different netlist state.
    if (start.size() != num_nodes)
        RTM_INTERNAL_ERROR("num_nodes == m_start_nodes.size()");
    std::vector<uint8_t> forward_restriction(num_nodes, 0), backward_restriction(num_nodes, 0);
    // The forward search flags backward-only nodes and the backward search forward-only ones; each
    // writes its own vector, both only read the netlist and the restriction data.
    tbb::parallel_invoke([&] { implied_search(view, start, false, forward_restriction); },
                         [&] { implied_search(view, start, true, backward_restriction); });
    // Earlier entries are dropped and the map is rebuilt from the flags, whereas the serial search
    // adds to the map it is given.
    map.clear();
    unsigned long long fw = 0, bw = 0, dt = 0;
    // Runs after both searches have finished. A node flagged by both becomes don't touch, the same
    // merge that racad_mark_implied_kind makes one mark at a time.
    for (size_t i = 0; i < num_nodes; ++i) {
        const bool f = forward_restriction[i] != 0, b = backward_restriction[i] != 0;
        if (f && b) {
            map[static_cast<uint32_t>(i)] = RACAD_IMPLIED_DONT_TOUCH;
            ++dt;
        } else if (f) {
            map[static_cast<uint32_t>(i)] = RACAD_IMPLIED_FORWARD_ONLY;
            ++fw;
        } else if (b) {
            map[static_cast<uint32_t>(i)] = RACAD_IMPLIED_BACKWARD_ONLY;
            ++bw;
        }
    }
    rtm_dbg_print("Implied restrictions: backward %llu, forward %llu, don't touch %llu, final map size %u", bw, fw, dt,
                  static_cast<unsigned>(map.size()));
}

int racad_mark_implied_lut_restrictions(const RACAD_IMPLIED_SEARCH_VIEW &view, uint32_t node, int direction,
                                        std::unordered_map<uint32_t, int> &map, std::vector<uint8_t> &visited)
{
    const TDB_NETLIST &nl = *view.netlist;
    // Direction 0 follows fan-out and marks nodes backward-only; any other value follows fan-in
    // and marks them forward-only.
    const bool forward = direction == 0;
    int marks = 0;
    // An explicit stack in place of recursion; every node is examined once per start.
    std::vector<const TDB_NODE *> stack;
    // A start node that is not live leaves the stack empty, so the result is 0 marks.
    if (const TDB_NODE *s = nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(node)))
        stack.push_back(s);
    // visited must have one byte per node and be cleared by the caller before each start and
    // direction. Bytes left from an earlier call would cut this search short.
    if (node < visited.size())
        visited[node] = 1;
    while (!stack.empty()) {
        const TDB_NODE *n = stack.back();
        stack.pop_back();
        for_each_neighbour(nl, n, forward, [&](const TDB_NODE *m) {
            const bool on = implied_step(view, m, forward, visited, [&](uint32_t id) {
                racad_mark_implied_kind(map, id, forward ? RACAD_IMPLIED_BACKWARD_ONLY : RACAD_IMPLIED_FORWARD_ONLY);
                // Counts marks, not new map entries: a node reached from three different starts
                // adds three over the three calls, so the totals can exceed the size of the map.
                ++marks;
            });
            if (on)
                stack.push_back(m);
        });
    }
    return marks;
}

int racad_mark_implied_restrictions_from_dont_touch(const TDB_NETLIST &netlist, uint32_t node, int direction,
                                                    int max_depth, int depth, std::unordered_map<uint32_t, int> &map)
{
    // The start has depth 0 and a call at max_depth still looks at its neighbours, so max_depth =
    // 2 marks keepers up to three edges away. A negative max_depth marks nothing.
    if (depth > max_depth)
        return 0;
    const TDB_NODE *n = netlist.get_live_node(static_cast<TDB_NODE_ID_TYPE>(node));
    if (n == nullptr)
        return 0;
    int marks = 0;
    const bool forward = direction == 0;
    // Timing fan-in: the data edges of a register, every edge of another node.
    if (forward) {
        // There is no visited set: a keeper behind two reconverging paths is marked and counted
        // twice, and in a combinational loop the depth limit is what ends the recursion.
        for_each_neighbour(netlist, n, true, [&](const TDB_NODE *m) {
            const uint32_t id = static_cast<uint32_t>(m->get_id());
            if (m->is_keeper()) {
                // Here the forward direction marks keepers forward-only, while the forward LUT
                // search marks logic nodes backward-only. The two direction arguments must not be
                // carried over from one function to the other.
                racad_mark_implied_kind(map, id, RACAD_IMPLIED_FORWARD_ONLY);
                ++marks;
            } else {
                marks += racad_mark_implied_restrictions_from_dont_touch(netlist, id, direction, max_depth, depth + 1, map);
            }
        });
    } else {
        // for_each_neighbour is not used for fan-in because it drops clock edges at every node.
        // Here they are dropped only at registers and latches, so a path through other nodes can
        // follow a clock edge backward.
        for (auto it = n->begin_fanin(n->own_fanin_type()); it != n->end_fanin(); ++it) {
            const TDB_EDGE *e = *it;
            if (e == nullptr || !e->is_valid() || (n->is_reg_or_latch() && e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK))
                continue;
            const TDB_NODE *m = netlist.get_live_node(e->get_src_id());
            if (m == nullptr)
                RTM_INTERNAL_ERROR("node_ptr");
            const uint32_t id = static_cast<uint32_t>(m->get_id());
            if (m->is_keeper()) {
                racad_mark_implied_kind(map, id, RACAD_IMPLIED_BACKWARD_ONLY);
                ++marks;
            } else {
                marks += racad_mark_implied_restrictions_from_dont_touch(netlist, id, direction, max_depth, depth + 1, map);
            }
        }
    }
    return marks;
}

// ---------------------------------------------------------------- the prediction's rules

bool RTM_RACAD_RETIMING_PREDICTION::is_restricted_for_search(uint32_t node_id) const
{
    // A register whose variable-latency limit is 0 stops the searches just as a don't-touch node
    // does, and it serves as a start node too.
    return get_racad_dont_touch_type(node_id, nullptr) || is_zero_limit_vlat_register(node_id);
}

bool RTM_RACAD_RETIMING_PREDICTION::is_zero_limit_vlat_register(uint32_t node_id) const
{
    // A limit of 0 in either map is enough. A node without an entry counts as not limited, which
    // differs from an entry of 0.
    const auto in = m_in_vlat_registers.find(node_id);
    if (in != m_in_vlat_registers.end() && in->second == 0)
        return true;
    const auto out = m_out_vlat_registers.find(node_id);
    return out != m_out_vlat_registers.end() && out->second == 0;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_implied_forward_only(uint32_t node_id) const
{
    // The kinds exclude each other: a node whose two restrictions merged into don't touch gives
    // false here and in the backward-only test, so two false answers do not mean that the node is
    // free to move.
    return get_implied_restriction(node_id) == RACAD_IMPLIED_FORWARD_ONLY;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_implied_backward_only(uint32_t node_id) const
{
    return get_implied_restriction(node_id) == RACAD_IMPLIED_BACKWARD_ONLY;
}

namespace {

bool is_logic_tdb_node(const TDB_NODE *node)
{
    // Keepers are ruled out first, and a node without an atom is not logic, so the searches pass
    // through it without flagging it.
    if (node->is_keeper())
        return false;
    const CDB_ATOM_NODE *atom = node->get_atom();
    return atom != nullptr && atom->is_lcell_comb();
}

} // namespace

void RTM_RACAD_RETIMING_PREDICTION::identify_racad_implied_restrictions()
{
    if (!RTM_CFG::RTM_RACAD_IDENTIFY_IMPLIED_RESTRICTIONS)
        return;
    // The view holds the netlist pointer and a lambda that captures this object, so it must not
    // outlive the call.
    RACAD_IMPLIED_SEARCH_VIEW view;
    view.netlist = m_tdb_netlist;
    view.is_restricted = [this](uint32_t id) { return is_restricted_for_search(id); };
    view.is_logic = is_logic_tdb_node;
    view.search_all_luts = RTM_CFG::RTM_RACAD_SEARCH_ALL_LUTS_FOR_IMPLIED_RESTRICTIONS;
    const int num_nodes = m_tdb_netlist->get_node_count();
    // Start nodes: I/O ports and restricted nodes.
    std::vector<uint8_t> start(static_cast<size_t>(num_nodes), 0);
    int starts = 0;
    for (int i = 0; i < num_nodes; ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr)
            continue;
        // The start bytes, visited bytes and map keys all use the node id as an index, so an id
        // that differs from its position would put restrictions on the wrong node.
        if (node->get_debug_id() != i)
            RTM_INTERNAL_ERROR("inode == tdb_node.get_debug_id()");
        // A keeper that is neither a register nor a latch is treated as an I/O port, whose
        // position is fixed.
        const bool io = node->is_keeper() && !node->is_reg_or_latch();
        if (io || is_restricted_for_search(static_cast<uint32_t>(i))) {
            start[static_cast<size_t>(i)] = 1;
            ++starts;
        }
    }
    if (RTM_CFG::RTM_RACAD_FAST_IDENTIFY_IMPLIED_RESTRICTIONS) {
        racad_run_implied_restriction_finder(view, start, m_implied_restrictions_tdb_nodes);
        return;
    }
    // Marks merge with whatever the map holds, so entries from an earlier run would turn into
    // don't touch when the kinds differ. The parallel branch above clears the map itself and does
    // not need this condition.
    if (!m_implied_restrictions_tdb_nodes.empty())
        RTM_INTERNAL_ERROR("m_implied_restrictions_tdb_nodes.empty()");
    int fw = 0, bw = 0;
    std::vector<uint8_t> visited(static_cast<size_t>(num_nodes), 0);
    for (int i = 0; i < num_nodes; ++i) {
        if (start[static_cast<size_t>(i)] == 0)
            continue;
        // Cleared for each start and direction, so this path costs up to starts times nodes, while
        // the parallel finder walks from all start nodes together.
        std::fill(visited.begin(), visited.end(), 0);
        // The forward search (direction 0) adds to bw because the nodes it marks are
        // backward-only; the fan-in search adds to fw for the same reason.
        bw += racad_mark_implied_lut_restrictions(view, static_cast<uint32_t>(i), 0, m_implied_restrictions_tdb_nodes,
                                                  visited);
        std::fill(visited.begin(), visited.end(), 0);
        fw += racad_mark_implied_lut_restrictions(view, static_cast<uint32_t>(i), 1, m_implied_restrictions_tdb_nodes,
                                                  visited);
    }
    rtm_dbg_print("Num of LUTS with restriction: FW_ONLY = %d; BW_ONLY = %d (implied from %d dt nodes)", fw, bw, starts);
    rtm_dbg_print("Num of nodes with implied restrictions: %u",
                  static_cast<unsigned>(m_implied_restrictions_tdb_nodes.size()));
}

void RTM_RACAD_RETIMING_PREDICTION::identify_synchronizer_implied_restrictions()
{
    // Runs in the first router call only; later calls leave the map as it is.
    if (!RTM_CFG::RTM_RACAD_IDENTIFY_SYNCHRONIZER_IMPLIED_RESTRICTIONS || s_racad_router_call_count != 1)
        return;
    // Marks are added to the same map as the LUT search's. They have to come after that search,
    // since the parallel finder clears the map and the serial one insists on an empty one.
    const int depth = RTM_CFG::RTM_RACAD_SYNC_RECURSIVE_SEARCH_MAX_DEPTH;
    int fw = 0, bw = 0, starts = 0;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
        // The live test comes first, so the don't-touch lookup is made for existing nodes only. Of
        // the don't-touch reasons, just the synchronizer one starts a search.
        if (m_tdb_netlist->get_live_node(i) == nullptr || !get_racad_dont_touch_type(static_cast<uint32_t>(i), &reason) ||
            reason != RACAD_DONT_TOUCH_ON_SYNCHRONIZER)
            continue;
        ++starts;
        // Direction 0 counts as forward-only here, the opposite of the LUT search, because this
        // helper marks the keepers it reaches with the direction it walked.
        fw += racad_mark_implied_restrictions_from_dont_touch(*m_tdb_netlist, static_cast<uint32_t>(i), 0, depth, 0,
                                                              m_implied_restrictions_tdb_nodes);
        bw += racad_mark_implied_restrictions_from_dont_touch(*m_tdb_netlist, static_cast<uint32_t>(i), 1, depth, 0,
                                                              m_implied_restrictions_tdb_nodes);
    }
    rtm_dbg_print("Num of nodes with synchronizer implied restriction: FW_ONLY = %d; BW_ONLY = %d (implied from %d dt nodes)",
                  fw, bw, starts);
}

// ---------------------------------------------------------------- DSP compressor

namespace {

// Larger than any node id that can occur as a parent, so in the parent vectors it means that no
// parent was recorded.
constexpr int32_t k_unvisited = 0x7fffffff;

// Per-node bytes and parents of the search from a DSP block's boundary to its first registers.
struct DSP_PATH_FINDER {
    // Plain arrays are used because a vector of atomics cannot be copied or resized. The loop
    // below gives every element its 0, since before C++20 a default-constructed atomic holds no
    // defined value.
    explicit DSP_PATH_FINDER(size_t n)
        : visited_fw(new std::atomic<uint8_t>[n]), visited_bw(new std::atomic<uint8_t>[n]),
          reached(new std::atomic<uint8_t>[n]), first_level(new std::atomic<uint8_t>[n]), parent_fw(n, k_unvisited),
          parent_bw(n, k_unvisited)
    {
        for (size_t i = 0; i < n; ++i) {
            visited_fw[i] = 0;
            visited_bw[i] = 0;
            reached[i] = 0;
            first_level[i] = 0;
        }
    }
    // The visited bytes are kept per direction, so a node can be crossed both from the input side
    // and from the output side. The reached and first_level bytes are shared, as it does not
    // matter which side found the node.
    std::unique_ptr<std::atomic<uint8_t>[]> visited_fw, visited_bw, reached, first_level;
    // Not atomic: an element is written only by the task that won the exchange on the node's
    // visited byte, and the two directions have a vector each.
    std::vector<int32_t> parent_fw, parent_bw;
};

void find_path_to_first_reg(const TDB_NETLIST &nl, const std::vector<uint8_t> &is_dsp, uint32_t s, bool forward,
                            DSP_PATH_FINDER &pf)
{
    const TDB_NODE *start = nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(s));
    if (start == nullptr)
        RTM_INTERNAL_ERROR("start_node");
    std::atomic<uint8_t> *visited = forward ? pf.visited_fw.get() : pf.visited_bw.get();
    std::vector<int32_t> &parent = forward ? pf.parent_fw : pf.parent_bw;
    // The exchange reads and sets the byte in one step, so of several tasks that arrive at a node
    // in the same direction exactly one sees 0 and goes on.
    if (visited[s].exchange(1) != 0)
        return; // another task owns the node
    // The boundary node counts as reached itself, so it is never left among the internal nodes.
    pf.reached[s] = 1;
    const TDB_CELL_ID_TYPE cell = start->get_cell_id();
    std::deque<const TDB_NODE *> queue{start};
    while (!queue.empty()) {
        const TDB_NODE *n = queue.front();
        queue.pop_front();
        auto visit = [&](const TDB_EDGE *e) {
            // Stricter than the implied searches, which skip such edges: here a null or invalid
            // edge stops the run.
            if (e == nullptr || !e->is_valid())
                RTM_INTERNAL_ERROR("edge");
            const TDB_NODE *c = nl.get_live_node(forward ? e->get_dst_id() : e->get_src_id());
            if (c == nullptr)
                RTM_INTERNAL_ERROR("child");
            // The walk stays inside the cell of its start node. The test has to come before the
            // DSP check, because neighbours in other cells may well be ordinary logic.
            if (c->get_cell_id() != cell)
                return;
            const uint32_t id = static_cast<uint32_t>(c->get_id());
            if (is_dsp[id] == 0)
                RTM_INTERNAL_ERROR("tdb_node_is_mac(child)");
            if (visited[id].exchange(1) == 0) {
                if (parent[id] != k_unvisited)
                    RTM_INTERNAL_ERROR("parent_vec.at(child_id) == get_unvisited_id()");
                parent[id] = n->get_id();
                // A register ends the path and is recorded as first level. For input, logic,
                // register A, logic, register B, a forward walk reaches the first three and
                // records A; what lies behind A stays internal unless a walk from the output side
                // reaches it.
                if (c->is_reg_or_latch())
                    pf.first_level[id] = 1;
                else
                    queue.push_back(c);
            }
            pf.reached[id] = 1;
        };
        if (forward) {
            for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
                visit(*it);
        } else {
            // Takes fan-in edges of every type, clock edges included, so clock sources inside the
            // cell are reached as well.
            for (auto it = n->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL); it != n->end_fanin(); ++it)
                visit(*it);
        }
    }
}

void write_dump(const std::string &prefix, int call_number, const std::vector<uint32_t> &lines)
{
    // One id per line. The call number at the end of the name keeps the dumps of different calls
    // apart.
    std::ofstream out(prefix + std::to_string(call_number));
    for (uint32_t id : lines)
        out << id << '\n';
}

} // namespace

RACAD_DSP_COMPRESSOR_COUNTS racad_find_dsp_nodes_and_edges(const TDB_NETLIST &nl, RACAD_DSP_COMPRESSOR &record,
                                                          int call_number,
                                                          const std::function<bool(const TDB_NODE *)> &is_dsp_fn)
{
    // Clears what an earlier call left, so first-level registers do not pile up over several
    // calls.
    record.clear();
    const size_t num_nodes = static_cast<size_t>(nl.get_node_count());
    auto dsp_test = [&](const TDB_NODE *n) {
        // A caller's test replaces the atom-based one completely, which lets the search run on
        // nodes whose atoms do not describe a DSP block.
        return is_dsp_fn ? is_dsp_fn(n) : CUT_HIPI_UTIL::is_a_mac(n->get_atom());
    };
    // Bytes instead of vector<bool>, whose packed bits would make tasks that write neighbouring
    // nodes share a memory word.
    std::vector<uint8_t> is_dsp(num_nodes, 0), in_boundary(num_nodes, 0), out_boundary(num_nodes, 0);
    std::vector<uint8_t> internal(num_nodes, 0);
    for (size_t i = 0; i < num_nodes; ++i) {
        const TDB_NODE *n = nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(i));
        is_dsp[i] = n != nullptr && dsp_test(n) ? 1 : 0;
    }
    std::atomic<uint32_t> in_count{0}, out_count{0}, dsp_count{0}, reached_count{0};
    // Boundary finder: the DSP nodes that an edge from outside their cell enters or leaves.
    tbb::parallel_for(0, nl.get_edge_count(), [&](int i) {
        const TDB_EDGE *e = nl.get_live_edge(i);
        if (e == nullptr)
            return;
        const TDB_NODE *src = nl.get_live_node(e->get_src_id());
        const TDB_NODE *dst = nl.get_live_node(e->get_dst_id());
        if (src == nullptr)
            RTM_INTERNAL_ERROR("src_node");
        if (dst == nullptr)
            RTM_INTERNAL_ERROR("dst_node");
        const bool s = is_dsp[static_cast<size_t>(src->get_id())] != 0;
        const bool d = is_dsp[static_cast<size_t>(dst->get_id())] != 0;
        // An edge within one cell is no boundary. An edge between two DSP cells marks both ends:
        // the source as an output boundary and the destination as an input boundary.
        if (s && d && src->get_cell_id() == dst->get_cell_id())
            return;
        if (s) {
            out_boundary[static_cast<size_t>(src->get_id())] = 1;
            // Counts edges, not nodes: a node with four outgoing edges to other cells sets one
            // byte but adds 4 here. The input count works the same way.
            out_count.fetch_add(1);
        }
        if (d) {
            in_boundary[static_cast<size_t>(dst->get_id())] = 1;
            in_count.fetch_add(1);
        }
    });
    // Internal node finder: every DSP node first.
    tbb::parallel_for(size_t{0}, num_nodes, [&](size_t i) {
        if (is_dsp[i] != 0) {
            internal[i] = 1;
            dsp_count.fetch_add(1);
        }
    });
    // Path to first reg finder: the nodes from the boundary to the first registers are not internal.
    DSP_PATH_FINDER pf(num_nodes);
    // Starts after the edge loop has returned, so the boundary bytes are complete. A node on both
    // boundaries is walked in both directions.
    tbb::parallel_for(size_t{0}, num_nodes, [&](size_t i) {
        if (in_boundary[i] != 0)
            find_path_to_first_reg(nl, is_dsp, static_cast<uint32_t>(i), true, pf);
        if (out_boundary[i] != 0)
            find_path_to_first_reg(nl, is_dsp, static_cast<uint32_t>(i), false, pf);
    });
    tbb::parallel_for(size_t{0}, num_nodes, [&](size_t i) {
        // A reached node is always a DSP node, since walks start at DSP nodes and fail on any
        // other child in the cell. This leaves in internal the DSP nodes that lie behind the first
        // registers.
        if (pf.reached[i] != 0) {
            internal[i] = 0;
            reached_count.fetch_add(1);
        }
    });
    // The dumps come before internal is moved into the record, because the vector is not to be
    // read after that.
    if (RTM_CFG::RTM_RACAD_DSP_COMPRESSOR_DUMP) {
        std::vector<uint32_t> l_internal, l_reached, l_regs, l_in, l_out, l_all;
        for (uint32_t i = 0; i < num_nodes; ++i) {
            if (internal[i] != 0)
                l_internal.push_back(i);
            if (pf.reached[i] != 0)
                l_reached.push_back(i);
            if (pf.first_level[i] != 0)
                l_regs.push_back(i);
            if (in_boundary[i] != 0)
                l_in.push_back(i);
            if (out_boundary[i] != 0)
                l_out.push_back(i);
            if (is_dsp[i] != 0)
                l_all.push_back(i);
        }
        write_dump("rtm_dsp_compressor_final_internal_dsp_node.dsp.dump.", call_number, l_internal);
        write_dump("rtm_dsp_compressor_final_periphery_dsp_node.dsp.dump.", call_number, l_reached);
        write_dump("rtm_dsp_compressor_final_internal_reg.dsp.dump.", call_number, l_regs);
        for (const bool fw : {true, false}) {
            std::ofstream out(std::string(fw ? "rtm_dsp_compressor_final_traversal_tree_fwd.dsp.dump."
                                             : "rtm_dsp_compressor_final_traversal_tree_bwd.dsp.dump.") +
                              std::to_string(call_number));
            const std::vector<int32_t> &parent = fw ? pf.parent_fw : pf.parent_bw;
            // Writes each node with its parent. The unvisited value appears both for nodes that no
            // walk touched and for boundary nodes where a walk began.
            for (uint32_t i = 0; i < num_nodes; ++i)
                out << i << ' ' << parent[i] << '\n';
        }
        write_dump("rtm_dsp_compressor_final_in_boundary.dsp.dump.", call_number, l_in);
        write_dump("rtm_dsp_compressor_final_out_boundary.dsp.dump.", call_number, l_out);
        write_dump("rtm_dsp_compressor_final_all_dsp_nodes.dsp.dump.", call_number, l_all);
    }
    record.m_internal = std::move(internal);
    // Walking the ids upward keeps the register list sorted and without duplicates, whatever order
    // the tasks ran in.
    for (uint32_t i = 0; i < num_nodes; ++i)
        if (pf.first_level[i] != 0)
            record.m_first_level_regs.push_back(i);
    RACAD_DSP_COMPRESSOR_COUNTS c;
    c.dsp_nodes = dsp_count;
    c.reached = reached_count;
    c.input_boundary = in_count;
    c.output_boundary = out_count;
    // The skippable count is the total less the reached nodes: 100 DSP nodes with 30 reached leave
    // 70. The reached nodes are a subset of the DSP nodes, so the unsigned difference cannot wrap.
    rtm_dbg_print("DSP Compressor: Skippable DSP Nodes %u, Total DSP Nodes %u, First Level DSP Registers %u, Input "
                  "Boundary %u, Output Boundary %u",
                  c.dsp_nodes - c.reached, c.dsp_nodes, static_cast<unsigned>(record.m_first_level_regs.size()),
                  c.input_boundary, c.output_boundary);
    // Set last, once the internal nodes and the register list are in place;
    // add_first_level_dsp_regs_as_dt refuses a record without it.
    record.m_loaded = true;
    return c;
}

void RTM_RACAD_RETIMING_PREDICTION::find_dsp_nodes_and_edges()
{
    // No node test is passed, so the atom decides what counts as DSP, and the call count ends up
    // in the names of the dumps.
    racad_find_dsp_nodes_and_edges(*m_tdb_netlist, m_dsp_compressor, s_racad_call_count);
}

void RTM_RACAD_RETIMING_PREDICTION::add_first_level_dsp_regs_as_dt()
{
    // find_dsp_nodes_and_edges has to run first, otherwise the register list would be empty and
    // the consistency test would pass for no reason.
    if (!m_dsp_compressor.loaded())
        RTM_INTERNAL_ERROR("m_dsp_compressor.loaded()");
    unsigned long count = 0;
    for (uint32_t r : m_dsp_compressor.m_first_level_regs) {
        // These registers are expected to be don't touch by the existing rules. One that is not
        // gets the mark here and is counted as an inconsistency, so the run goes on with the
        // register fixed.
        if (get_racad_dont_touch_type(r, nullptr))
            continue;
        m_is_tdb_node_dont_touch[r] = 1;
        // Limits the printed lines, not the marking: with 25 such registers all 25 are marked, 20
        // are listed and the final warning says 25.
        if (++count <= 20)
            rtm_dbg_print("WARNING: TDB Node %u was identified as first level DSP register but wasn't already don't "
                          "touch. Possible inconsistency",
                          r);
    }
    if (count > 0)
        rtm_dbg_print("Warning: Found %lu inconsistencies between DSP compressor and existing don't touches!", count);
    else
        rtm_dbg_print("Passed consistency tests. Big success!");
}

// ---------------------------------------------------------------- variable-latency enter limit

int32_t racad_vlat_restriction(bool has_add_pipelining, int32_t add_pipelining, bool has_add_pipelining_max,
                               int32_t add_pipelining_max, int32_t default_limit, int32_t requirement)
{
    // With neither value given the limit stays 0, so the result is 0 whatever the default is.
    int32_t limit = 0;
    // Two non-negative values give the smaller one, so 2 and 5 give 2. If one is negative the
    // larger is taken, so a real limit wins over -1: -1 and 3 give 3, while -1 and -1 stay -1 and
    // fall to the default below.
    if (has_add_pipelining && has_add_pipelining_max)
        limit = add_pipelining >= 0 && add_pipelining_max >= 0 ? std::min(add_pipelining, add_pipelining_max)
                                                               : std::max(add_pipelining, add_pipelining_max);
    else if (has_add_pipelining)
        limit = add_pipelining;
    else if (has_add_pipelining_max)
        limit = add_pipelining_max;
    if (limit == -1)
        limit = default_limit;
    // Tested before the requirement, so a limit of 0 stays 0 even when the requirement is
    // 0x7fffffff.
    if (limit == 0)
        return 0;
    // Reached with a negative limit when the default is negative too, or when a given value is
    // below -1.
    if (limit < 0 || requirement == 0x7fffffff)
        return -1;
    // Multiplied in 64 bits, as two 32-bit values can overflow: a limit of 3 and a requirement of
    // 4 give 12, while 100000 times 100000 is cut to 0x7ffffffe. That cap is one below 0x7fffffff,
    // so a large product is not mistaken for the special requirement value tested above.
    const int64_t product = static_cast<int64_t>(limit) * static_cast<int64_t>(requirement);
    return static_cast<int32_t>(std::clamp<int64_t>(product, std::numeric_limits<int32_t>::min(), 0x7ffffffe));
}
