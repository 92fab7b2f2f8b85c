// Bellman-Ford feasibility solve of the difference-constraint graph with negative-cycle
// detection. For given slack targets (a setup edge whose slack meets its super clock transfer's
// target is inactive for the run) it answers whether r(dst) - r(src) <= w holds for every active
// edge; if so the solution holds a normalised r, otherwise the negative cycles found are listed.
// The search is a FIFO label-correcting one that keeps the shortest-path tree and takes apart the
// subtree of every improved node, so a cycle is seen the moment an edge closes it.
//
// RTM_MBFCT_SOLVER is a template over the graph: RTM_MBFCT_GRAPH_ACCESS<GRAPH> supplies node
// counts, host node, super-clock-transfer node lists, local indices and the out-edges of a node
// (the constraint graph's is below; the prediction's graph brings its own). A solve runs over the
// whole node space, or over the local node space of one super clock transfer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "solver/rtm_bf_packed_edges.h"
#include "solver/rtm_bf_solver_stats.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "solver/rtm_retiming_solution.h"
#include "core/rtm_slack.h"

using RTM_NEGATIVE_CYCLES = std::vector<RTM_NEGATIVE_CYCLE>;

// True when a solver's verbose texts are written.
bool rtm_bf_solver_verbose();

// Slack of an edge against a target: skipped when slack >= target (cross-multiplied, divisors
// below 2 counting as 1).
inline bool rtm_bf_setup_slack_meets_target(int32_t value, uint32_t divisor, const RTM_SLACK &target)
{
    const int64_t d = divisor >= 2 ? static_cast<int64_t>(divisor) : 1;
    const int64_t td = target.m_divisor >= 2 ? static_cast<int64_t>(target.m_divisor) : 1;
    return static_cast<int64_t>(value) * td >= static_cast<int64_t>(target.m_value) * d;
}

// What the solver needs of a graph.
template <class GRAPH>
struct RTM_MBFCT_GRAPH_ACCESS;

template <>
struct RTM_MBFCT_GRAPH_ACCESS<RTM_CONSTRAINT_GRAPH>
{
    using EDGE = RBF_EDGE;
    // Whether a graph has a local node space for a run of all super clock transfers.
    static constexpr bool all_sct_local_space = false;
    static uint64_t num_nodes(const RTM_CONSTRAINT_GRAPH &g) { return g.get_num_nodes(); }
    static uint64_t num_edges(const RTM_CONSTRAINT_GRAPH &g) { return g.get_num_edge_ids(); }
    // The dual graph's check reports "m_host_node_id != RDG_INVALID_NODE_ID" when there is none.
    static int64_t host_node(const RTM_CONSTRAINT_GRAPH &g) { return g.get_dual_graph().get_host_node_id(); }
    static const std::vector<int32_t> &super_ct_nodes(const RTM_CONSTRAINT_GRAPH &g, int super_ct)
    {
        return g.get_rdg_nodes_of_super_ct(super_ct);
    }
    static int64_t local_index(const RTM_CONSTRAINT_GRAPH &g, int super_ct, uint32_t node)
    {
        return g.get_super_ct_local_index(super_ct, node);
    }
    template <class F>
    static bool for_each_out_edge(const RTM_CONSTRAINT_GRAPH &g, uint32_t node, F &&f)
    {
        return g.for_each_src_edge(node, std::forward<F>(f));
    }
};

// Skip-edge policies of the constraint graph.
struct SKIP_EDGE_DEFAULT
{
    bool skip(const RTM_CONSTRAINT_GRAPH &g, const RBF_EDGE &e, int super_ct, const RTM_SLACK_VEC &targets) const
    {
        const int type = e.get_type();
        if (type == RBF_EDGE::DISABLED)
            return true;
        if (super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS) {
            if (e.m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS && e.m_super_ct != super_ct)
                return true;
            if (!g.is_edge_in_component(e, super_ct))
                return true;
        }
        return setup_inactive(e, targets);
    }
    // A packed edge serves runs over all super clock transfers only: the same decision as above
    // for super_ct ALL_CLOCK_TRANSFERS.
    bool skip(const RTM_CONSTRAINT_GRAPH &, const RTM_BF_PACKED_EDGE &e, int, const RTM_SLACK_VEC &targets) const
    {
        return e.get_type() == RBF_EDGE::DISABLED || setup_inactive(e, targets);
    }
    template <class EDGE>
    static bool setup_inactive(const EDGE &e, const RTM_SLACK_VEC &targets)
    {
        if (!RBF_EDGE::is_setup(e.get_type()) || e.m_super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS)
            return false;
        const uint32_t t = static_cast<uint32_t>(e.m_super_ct);
        if (t >= targets.size())
            return false;
        return rtm_bf_setup_slack_meets_target(e.m_slack_value, e.get_slack_divisor(), targets[t]);
    }
};

// The same decision from the graph's per-edge super-clock-transfer table.
struct SKIP_EDGE_CACHED
{
    bool skip(const RTM_CONSTRAINT_GRAPH &g, const RBF_EDGE &e, int super_ct, const RTM_SLACK_VEC &targets) const
    {
        const std::vector<int16_t> &table = g.get_edge_super_cts();
        const int16_t entry = static_cast<uint32_t>(e.m_id) < table.size() ? table[static_cast<uint32_t>(e.m_id)] : -1;
        if (entry == -1)
            return true;
        if (entry == SUPER_CT_MULTI) {
            if (e.m_super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS && e.m_super_ct != super_ct)
                return true;
            if (!g.is_edge_in_component(e, super_ct))
                return true;
        } else if (entry != super_ct) {
            return true;
        }
        return SKIP_EDGE_DEFAULT::setup_inactive(e, targets);
    }
};

struct MBFCT_NODE
{
    static constexpr int32_t NONE = -1;
    int32_t m_parent_edge = -1;
    uint32_t m_node_id = 0;
    int32_t m_parent = NONE;
    int32_t m_first_child = NONE;
    int32_t m_prev_sibling = NONE;
    int32_t m_next_sibling = NONE;
    int32_t m_prev_in_queue = NONE;
    int32_t m_next_in_queue = NONE;
    uint16_t m_stamp = 0;
    uint8_t m_visited = 0;
};

// What a run adds to the engine's statistics and writes to the debug log when it ends.
struct RTM_BF_RUN_REPORT
{
    int16_t super_ct = -1;
    std::string threshold;
    uint64_t skipped = 0, checked = 0, relaxed = 0, node_iters = 0, queue_iters = 0, edge_iters = 0;
    uint64_t num_edges = 0, node_count = 0, num_cycles = 0;

    // The run statistics: a call for all super clock transfers or for one, its iterations (nodes
    // taken from the queue to scan their out-edges) and the edges it checked; then the debug line.
    void write() const
    {
        rtm_stat_add(super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS ? rtm_stat_all_ct_bf_calls : rtm_stat_single_ct_bf_calls);
        rtm_stat_add(rtm_stat_bf_iterations, queue_iters);
        rtm_stat_add(rtm_stat_bf_edges_checked, checked);
        rtm_dbg_print("BF Solver: SCT=%d, total=%fs, main_loop=%fs, weight=%FS, normalize=%fs, nodes_init=%fs "
                      "Skipped=%u, Checked=%u, Relaxed=%u, node_iters:%u, queue_iters:%u, edge_iters:%u, "
                      "num_edges=%lu, local_bf_node_count=%lu, threshold=%s, neg_cycles=%u",
                      super_ct, 0.0, 0.0, 0.0, 0.0, 0.0, static_cast<unsigned>(skipped), static_cast<unsigned>(checked),
                      static_cast<unsigned>(relaxed), static_cast<unsigned>(node_iters),
                      static_cast<unsigned>(queue_iters), static_cast<unsigned>(edge_iters),
                      static_cast<unsigned long>(num_edges), static_cast<unsigned long>(node_count), threshold.c_str(),
                      static_cast<unsigned>(num_cycles));
    }
};

template <class GRAPH>
class RTM_MBFCT_SOLVER
{
    using ACCESS = RTM_MBFCT_GRAPH_ACCESS<GRAPH>;

public:
    // The two node spaces of a solve.
    enum NODE_SPACE { WHOLE_NODE_SPACE, LOCAL_NODE_SPACE };

    RTM_MBFCT_SOLVER(const GRAPH &graph, RTM_RETIMING_SOLUTION *solution) : m_graph(graph), m_solution(solution) {}

    void set_solution(RTM_RETIMING_SOLUTION *solution) { m_solution = solution; }
    // The graph's out-edges packed for the runs over all super clock transfers with the default
    // skip policy (the graph must not change while they are set); nullptr walks the graph.
    void set_packed_edges(const RTM_BF_PACKED_EDGES *packed) { m_packed = packed; }
    RTM_RETIMING_SOLUTION *get_solution() const { return m_solution; }
    // With deferral on, a run keeps its statistics and debug line (last_report()) for the caller
    // to write when it takes the run's answer; off, a run writes them as it ends.
    void set_defer_report(bool defer) { m_defer_report = defer; }
    // A flag another thread may raise to end a run early; such a run answers false and
    // was_cancelled() says that its answer means nothing.
    void set_cancel_flag(const std::atomic<bool> *cancel) { m_cancel = cancel; }
    bool was_cancelled() const { return m_cancelled; }
    const RTM_BF_RUN_REPORT &last_report() const { return m_report; }
    uint16_t get_stamp() const { return m_stamp; }
    const std::vector<MBFCT_NODE> &get_records() const { return m_nodes; }

    // One feasibility run over the whole node space (super_ct -1: all super clock transfers; a
    // given one restricts the start nodes and the edges).
    template <class SKIP>
    bool solve(const RTM_SLACK_VEC &targets, RTM_NEGATIVE_CYCLES &negative_cycles, int16_t super_ct,
               uint32_t max_cycles, uint32_t node_percentage, const SKIP &skip,
               RTM_BF_SOLVER_ITER_STATS *stats = nullptr)
    {
        return run(WHOLE_NODE_SPACE, targets, negative_cycles, super_ct, max_cycles, node_percentage, skip, stats);
    }

    // One feasibility run over the local node space of one super clock transfer, or of all of them
    // when the graph has one (the solution is in local indices).
    template <class SKIP>
    bool solve_local(const RTM_SLACK_VEC &targets, RTM_NEGATIVE_CYCLES &negative_cycles, int16_t super_ct,
                     uint32_t max_cycles, uint32_t node_percentage, const SKIP &skip,
                     RTM_BF_SOLVER_ITER_STATS *stats = nullptr)
    {
        RTM_ASSERT(super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS || ACCESS::all_sct_local_space);
        return run(LOCAL_NODE_SPACE, targets, negative_cycles, super_ct, max_cycles, node_percentage, skip, stats);
    }

private:
    struct COUNTERS
    {
        uint64_t skipped = 0, checked = 0, relaxed = 0, node_iters = 0, queue_iters = 0, edge_iters = 0,
                 loop_iters = 0;
    };

    void advance_stamp()
    {
        ++m_stamp;
        if (m_stamp == 0) {
            // Wrap-around: every record is reset to the new stamp at once.
            const uint16_t stamp = m_stamp;
            tbb::parallel_for(tbb::blocked_range<size_t>(0, m_nodes.size()), [&](const tbb::blocked_range<size_t> &r) {
                for (size_t i = r.begin(); i != r.end(); ++i)
                    reset_record(m_nodes[i], stamp);
            });
        }
    }

    static void reset_record(MBFCT_NODE &n, uint16_t stamp)
    {
        n.m_parent_edge = -1;
        n.m_parent = n.m_first_child = n.m_prev_sibling = n.m_next_sibling = MBFCT_NODE::NONE;
        n.m_prev_in_queue = n.m_next_in_queue = MBFCT_NODE::NONE;
        n.m_visited = 0;
        n.m_stamp = stamp;
    }

    void touch(int32_t i)
    {
        MBFCT_NODE &n = m_nodes[static_cast<size_t>(i)];
        if (n.m_stamp != m_stamp)
            reset_record(n, m_stamp);
    }

    void build_records(uint64_t node_count)
    {
        if (!m_built) {
            m_node_count = node_count;
            m_nodes.resize(node_count);
            const uint16_t stamp = m_stamp;
            tbb::parallel_for(tbb::blocked_range<size_t>(0, m_nodes.size()), [&](const tbb::blocked_range<size_t> &r) {
                for (size_t i = r.begin(); i != r.end(); ++i) {
                    reset_record(m_nodes[i], stamp);
                    m_nodes[i].m_node_id = static_cast<uint32_t>(i);
                }
            });
            m_built = true;
        }
        RTM_ASSERT(m_node_count == node_count);
    }

    // Queue.
    bool is_queued(int32_t i) const
    {
        const MBFCT_NODE &n = m_nodes[static_cast<size_t>(i)];
        return m_head == i || n.m_prev_in_queue != MBFCT_NODE::NONE || n.m_next_in_queue != MBFCT_NODE::NONE;
    }
    void enqueue(int32_t i)
    {
        MBFCT_NODE &n = m_nodes[static_cast<size_t>(i)];
        n.m_next_in_queue = MBFCT_NODE::NONE;
        n.m_prev_in_queue = m_tail;
        if (m_tail == MBFCT_NODE::NONE)
            m_head = i;
        else
            m_nodes[static_cast<size_t>(m_tail)].m_next_in_queue = i;
        m_tail = i;
    }
    int32_t pop_head()
    {
        const int32_t i = m_head;
        MBFCT_NODE &n = m_nodes[static_cast<size_t>(i)];
        m_head = n.m_next_in_queue;
        if (m_head == MBFCT_NODE::NONE)
            m_tail = MBFCT_NODE::NONE;
        else
            m_nodes[static_cast<size_t>(m_head)].m_prev_in_queue = MBFCT_NODE::NONE;
        n.m_next_in_queue = n.m_prev_in_queue = MBFCT_NODE::NONE;
        return i;
    }
    void dequeue(int32_t i)
    {
        if (!is_queued(i))
            return;
        MBFCT_NODE &n = m_nodes[static_cast<size_t>(i)];
        if (n.m_prev_in_queue != MBFCT_NODE::NONE)
            m_nodes[static_cast<size_t>(n.m_prev_in_queue)].m_next_in_queue = n.m_next_in_queue;
        else
            m_head = n.m_next_in_queue;
        if (n.m_next_in_queue != MBFCT_NODE::NONE)
            m_nodes[static_cast<size_t>(n.m_next_in_queue)].m_prev_in_queue = n.m_prev_in_queue;
        else
            m_tail = n.m_prev_in_queue;
        n.m_next_in_queue = n.m_prev_in_queue = MBFCT_NODE::NONE;
    }
    void clear_queue()
    {
        while (m_head != MBFCT_NODE::NONE)
            pop_head();
    }

    // Tree.
    void attach_to_parent(int32_t v, int32_t parent, int32_t edge_id)
    {
        MBFCT_NODE &n = m_nodes[static_cast<size_t>(v)];
        MBFCT_NODE &p = m_nodes[static_cast<size_t>(parent)];
        n.m_parent = parent;
        n.m_next_sibling = p.m_first_child;
        if (p.m_first_child != MBFCT_NODE::NONE)
            m_nodes[static_cast<size_t>(p.m_first_child)].m_prev_sibling = v;
        p.m_first_child = v;
        n.m_prev_sibling = MBFCT_NODE::NONE;
        n.m_parent_edge = edge_id;
    }
    void reattach(int32_t v, int32_t parent, int32_t edge_id)
    {
        MBFCT_NODE &n = m_nodes[static_cast<size_t>(v)];
        if (n.m_parent != MBFCT_NODE::NONE) {
            MBFCT_NODE &old_parent = m_nodes[static_cast<size_t>(n.m_parent)];
            if (old_parent.m_first_child == v)
                old_parent.m_first_child = n.m_next_sibling;
        }
        if (n.m_prev_sibling != MBFCT_NODE::NONE)
            m_nodes[static_cast<size_t>(n.m_prev_sibling)].m_next_sibling = n.m_next_sibling;
        if (n.m_next_sibling != MBFCT_NODE::NONE)
            m_nodes[static_cast<size_t>(n.m_next_sibling)].m_prev_sibling = n.m_prev_sibling;
        attach_to_parent(v, parent, edge_id);
    }

    // Improving edge u -> v (id edge_id, label drop delta < 0). True with the cycle filled when u
    // lies in v's subtree.
    bool update_shortest_path_tree(int32_t u, int32_t v, int32_t edge_id, int64_t delta, RTM_NEGATIVE_CYCLE &cycle)
    {
        if (u == v) {
            cycle.assign(1, static_cast<uint64_t>(static_cast<uint32_t>(edge_id)));
            return true;
        }
        MBFCT_NODE &nv = m_nodes[static_cast<size_t>(v)];
        if (nv.m_first_child != MBFCT_NODE::NONE) {
            m_stack.clear();
            m_stack.push_back(nv.m_first_child);
            m_nodes[static_cast<size_t>(nv.m_first_child)].m_visited = 0;
            std::vector<int32_t> &r = m_solution->m_r;
            while (!m_stack.empty()) {
                const int32_t x = m_stack.back();
                MBFCT_NODE &nx = m_nodes[static_cast<size_t>(x)];
                if (!nx.m_visited) {
                    if (x == u) {
                        cycle.clear();
                        for (size_t k = m_stack.size(); k-- > 0;)
                            cycle.push_back(static_cast<uint64_t>(
                                static_cast<uint32_t>(m_nodes[static_cast<size_t>(m_stack[k])].m_parent_edge)));
                        cycle.push_back(static_cast<uint64_t>(static_cast<uint32_t>(edge_id)));
                        return true;
                    }
                    nx.m_visited = 1;
                    if (nx.m_first_child != MBFCT_NODE::NONE) {
                        m_nodes[static_cast<size_t>(nx.m_first_child)].m_visited = 0;
                        m_stack.push_back(nx.m_first_child);
                    }
                } else {
                    m_stack.pop_back();
                    r[nx.m_node_id] = static_cast<int32_t>(r[nx.m_node_id] + delta + 1);
                    const int32_t next = nx.m_next_sibling;
                    nx.m_parent_edge = -1;
                    nx.m_parent = nx.m_first_child = nx.m_prev_sibling = nx.m_next_sibling = MBFCT_NODE::NONE;
                    dequeue(x);
                    if (next != MBFCT_NODE::NONE) {
                        m_nodes[static_cast<size_t>(next)].m_visited = 0;
                        m_stack.push_back(next);
                    }
                }
            }
            nv.m_first_child = MBFCT_NODE::NONE;
        }
        reattach(v, u, edge_id);
        return false;
    }

    // Whether a run reads the packed edges: runs of the constraint graph over its whole node space
    // and all super clock transfers with the default skip policy.
    template <class SKIP>
    bool uses_packed_edges(bool local, int16_t super_ct) const
    {
        if constexpr (can_use_packed_edges<SKIP>()) {
            if (m_packed == nullptr || local || super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS)
                return false;
            RTM_ASSERT(m_packed->num_nodes() == ACCESS::num_nodes(m_graph));
            return true;
        } else {
            (void)local;
            (void)super_ct;
            return false;
        }
    }
    template <class SKIP>
    static constexpr bool can_use_packed_edges()
    {
        return std::is_same_v<GRAPH, RTM_CONSTRAINT_GRAPH> && std::is_same_v<SKIP, SKIP_EDGE_DEFAULT>;
    }
    template <class SKIP, class F>
    void walk_packed(uint32_t node, F &&f) const
    {
        if constexpr (can_use_packed_edges<SKIP>())
            m_packed->for_each_out_edge(node, std::forward<F>(f));
        else
            (void)node, (void)f;
    }

    template <class SKIP>
    bool run(NODE_SPACE space, const RTM_SLACK_VEC &targets, RTM_NEGATIVE_CYCLES &negative_cycles, int16_t super_ct,
             uint32_t max_cycles, uint32_t node_percentage, const SKIP &skip, RTM_BF_SOLVER_ITER_STATS *stats)
    {
        RTM_ASSERT(m_solution != nullptr);
        const bool local = space == LOCAL_NODE_SPACE;
        const std::vector<int32_t> *sct_nodes = local || super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS
                                                    ? &ACCESS::super_ct_nodes(m_graph, super_ct)
                                                    : nullptr;
        const uint64_t node_count = local ? sct_nodes->size() : ACCESS::num_nodes(m_graph);
        int64_t host_node_local_id = ACCESS::host_node(m_graph);
        if (local)
            host_node_local_id = ACCESS::local_index(m_graph, super_ct, static_cast<uint32_t>(host_node_local_id));
        RTM_ASSERT(host_node_local_id >= 0);

        negative_cycles.clear();
        m_cancelled = false;
        m_solution->m_host_node_id = static_cast<RDG_NODE_ID>(host_node_local_id);
        m_solution->m_r.assign(node_count, 0);
        advance_stamp();
        build_records(node_count);
        m_head = m_tail = MBFCT_NODE::NONE;

        COUNTERS c;
        const uint64_t start_count = sct_nodes != nullptr ? sct_nodes->size() : node_count;
        const uint64_t limit = start_count * node_percentage / 100;
        const bool verbose = rtm_bf_solver_verbose();
        uint64_t tried_after_cycle = 0;
        bool new_search = true;
        bool stop = false;
        std::vector<int32_t> &r = m_solution->m_r;
        RTM_NEGATIVE_CYCLE cycle;
        const bool packed = uses_packed_edges<SKIP>(local, super_ct);

        auto to_index = [&](uint32_t node) -> int32_t {
            if (!local)
                return static_cast<int32_t>(node);
            const int64_t local_node_id = ACCESS::local_index(m_graph, super_ct, node);
            RTM_ASSERT(local_node_id >= 0 && static_cast<uint64_t>(local_node_id) < node_count);
            return static_cast<int32_t>(local_node_id);
        };
        auto node_of = [&](int32_t index) -> uint32_t {
            return local ? static_cast<uint32_t>((*sct_nodes)[static_cast<size_t>(index)]) : static_cast<uint32_t>(index);
        };

        for (uint64_t pos = 0; pos < start_count && !stop; ++pos) {
            ++c.loop_iters;
            const int32_t start = local ? static_cast<int32_t>(pos)
                                        : (sct_nodes != nullptr ? (*sct_nodes)[pos] : static_cast<int32_t>(pos));
            if (new_search) {
                if (verbose)
                    rtm_dbg_print("SCT%d Looking for negative cycle number %d starting from node %lu", super_ct,
                                  static_cast<int>(negative_cycles.size() + 1), static_cast<unsigned long>(pos));
                new_search = false;
            }
            if (!negative_cycles.empty()) {
                ++tried_after_cycle;
                if (tried_after_cycle > limit) {
                    if (verbose)
                        rtm_dbg_print("SCT%d Hit limit of %lu nodes for searching for more negative cycles", super_ct,
                                      static_cast<unsigned long>(limit));
                    break;
                }
            }
            touch(start);
            enqueue(start);
            bool found_cycle = false;
            while (m_head != MBFCT_NODE::NONE && !found_cycle) {
                if (m_cancel != nullptr && (c.queue_iters & 1023) == 0 && m_cancel->load(std::memory_order_relaxed)) {
                    m_cancelled = true;
                    break;
                }
                const int32_t u = pop_head();
                ++c.queue_iters;
                const uint32_t u_node = node_of(u);
                const auto relax = [&](const auto &e) {
                    ++c.edge_iters;
                    if (skip.skip(m_graph, e, super_ct, targets)) {
                        ++c.skipped;
                        return true;
                    }
                    ++c.checked;
                    const int32_t v = to_index(e.m_dst);
                    const int64_t candidate = static_cast<int64_t>(r[static_cast<size_t>(u)]) + e.m_weight;
                    if (candidate >= r[static_cast<size_t>(v)])
                        return true;
                    ++c.relaxed;
                    const int64_t delta = candidate - r[static_cast<size_t>(v)];
                    r[static_cast<size_t>(v)] = static_cast<int32_t>(candidate);
                    touch(v);
                    touch(u);
                    if (update_shortest_path_tree(u, v, e.m_id, delta, cycle)) {
                        found_cycle = true;
                        return false;
                    }
                    if (!is_queued(v))
                        enqueue(v);
                    return true;
                };
                if (packed)
                    walk_packed<SKIP>(u_node, relax);
                else
                    ACCESS::for_each_out_edge(m_graph, u_node, relax);
            }
            if (m_cancelled) {
                negative_cycles.clear();
                break;
            }
            if (found_cycle) {
                bool duplicate = false;
                for (const RTM_NEGATIVE_CYCLE &stored : negative_cycles) {
                    if (std::find(stored.begin(), stored.end(), cycle.front()) != stored.end()) {
                        duplicate = true;
                        break;
                    }
                }
                if (duplicate) {
                    if (verbose)
                        rtm_dbg_print("SCT%d Found duplicate negative cycle", super_ct);
                } else {
                    negative_cycles.push_back(cycle);
                }
                if (negative_cycles.size() >= max_cycles) {
                    stop = true;
                    break;
                }
                advance_stamp();
                clear_queue();
                std::fill(r.begin(), r.end(), 0);
                new_search = true;
            }
        }
        clear_queue();
        if (m_cancelled)
            return false;

        if (negative_cycles.empty())
            m_solution->normalize();
        // The run statistics and its debug line, written now or kept for report_run().
        m_report.super_ct = super_ct;
        m_report.threshold.clear();
        if (super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS && targets.size() != 1)
            m_report.threshold = "multi_ct";
        else if (targets.size() > 0)
            m_report.threshold = std::to_string(
                targets[super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS ? 0u : static_cast<uint32_t>(super_ct)].m_value);
        m_report.skipped = c.skipped;
        m_report.checked = c.checked;
        m_report.relaxed = c.relaxed;
        m_report.node_iters = c.node_iters;
        m_report.queue_iters = c.queue_iters;
        m_report.edge_iters = c.edge_iters;
        m_report.num_edges = ACCESS::num_edges(m_graph);
        m_report.node_count = node_count;
        m_report.num_cycles = negative_cycles.size();
        if (!m_defer_report)
            m_report.write();
        if (stats != nullptr) {
            stats->sct = super_ct;
            stats->timer = RTM_STATS_TIMER(true);
            stats->timer.m_num_starts = 1;
            stats->checked = c.checked;
            stats->skipped = c.skipped;
            stats->relaxed = c.relaxed;
            stats->edge_iters = c.edge_iters;
            stats->queue_iters = c.queue_iters;
            stats->loop_iters = c.loop_iters;
            stats->nodes = node_count;
            stats->edges = ACCESS::num_edges(m_graph);
            if (negative_cycles.empty())
                stats->success = 1;
            else
                stats->fail = 1;
        }
        return negative_cycles.empty();
    }

    const GRAPH &m_graph;
    RTM_RETIMING_SOLUTION *m_solution;
    const RTM_BF_PACKED_EDGES *m_packed = nullptr;
    RTM_BF_RUN_REPORT m_report;
    bool m_defer_report = false;
    const std::atomic<bool> *m_cancel = nullptr;
    bool m_cancelled = false;
    std::vector<MBFCT_NODE> m_nodes;
    uint64_t m_node_count = 0;
    uint16_t m_stamp = 0;
    bool m_built = false;
    int32_t m_head = MBFCT_NODE::NONE;
    int32_t m_tail = MBFCT_NODE::NONE;
    std::vector<int32_t> m_stack;
};
