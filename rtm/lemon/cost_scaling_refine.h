// The refinement engine shared by the engine's cost-scaling solvers (CostScaling over a graph,
// IncrementalCostScaling graph-less).
//
// \file
// A solver fills the residual network held here (its own initialisation decides the start flow,
// the capacities and epsilon) and then calls refine() and finalPotentials(). refine() runs the
// cost-scaling method: successive epsilon-optimal pseudo-flows, each phase by push/relabel with
// price refinement, partial augmentation or push look-ahead, and global updates. The table of arc
// rank distances at the start of every global update is built in parallel, one arc per entry, so
// the result is the same for every thread count. finalPotentials() turns the prices into node
// potentials that are optimal for the unscaled costs, the largest of them 0.
//
// Residual layout (N = n + 1 nodes, the root is n; M = 2m + 2n arcs): node i's block holds the
// forward copies of the arcs leaving i, the backward copies of the arcs entering i, then the arc
// i -> root; after the n blocks come the n arcs root -> i.
//
// Infeasible problems: a phase would relabel an excess that can never reach a deficit without
// end. A global update that leaves excess unreached checks once, by a maximum flow over the
// residual network, whether the excess can be routed at all; when it cannot, and when an excess
// node has no residual arc left, refine() stops and reports the problem infeasible.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include <lemon/bellman_ford.h>
#include <lemon/core.h>
#include <lemon/maps.h>
#include <lemon/preflow.h>
#include <lemon/smart_graph.h>
#include <lemon/static_graph.h>

#include "rtm/lemon/solver_log.h"
#include "flow_retimers/rtm_solver_threads.h"

namespace rtm_lemon {

// Engine settings of the cost-scaling solvers, with the defaults of the options beside them.
struct CostScalingSettings
{
    bool skip_circulation = true;              // RTM_FLOW_RETIMER_SKIP_CIRCULATION
    uint64_t (*instruction_counter)() = nullptr; // the engine's instruction counter (none: reads 0)
    SolverLog log;                             // debug lines ("<name>: ...")
};

class CostScalingRefine
{
public:
    typedef int64_t Value;
    typedef int64_t Cost;
    typedef int64_t LargeCost;

    enum ProblemType { INFEASIBLE = 0, OPTIMAL = 1, UNBOUNDED = 2 };
    enum Method { PUSH = 0, AUGMENT = 1, PARTIAL_AUGMENT = 2 };

    static constexpr Value INF = std::numeric_limits<Value>::max();

    // Augmentation passes of the last run.
    uint64_t passCount() const { return _pass_count; }

    // Residual network of the last run, for the callers' optimality checks.
    int resNodeNum() const { return _res_node_num; }
    int resArcNum() const { return _res_arc_num; }
    bool resForward(int a) const { return _forward[a] != 0; }
    Value resCap(int a) const { return _res_cap[a]; }
    int resReverse(int a) const { return _reverse[a]; }
    int resSource(int a) const { return _source[a]; }
    int resTarget(int a) const { return _target[a]; }
    Cost resCost(int a) const { return _cost[a]; }

protected:
    typedef std::vector<int> IntVector;
    typedef std::vector<Value> ValueVector;
    typedef std::vector<LargeCost> CostVector;
    typedef std::vector<char> BoolVector;

    CostScalingRefine(int threads, uint64_t *time_counter, const CostScalingSettings &settings)
        : _thread_count(threads), _time_counter(time_counter), _settings(settings), _threads(threads)
    {
    }

    int _res_node_num = 0, _res_arc_num = 0, _root = 0;
    IntVector _first_out;
    BoolVector _forward;
    IntVector _source, _target, _reverse;
    CostVector _cost;     // unscaled
    ValueVector _res_cap;
    CostVector _scost;    // scaled
    CostVector _rank_dist;
    ValueVector _supply;
    CostVector _pi;
    ValueVector _excess;
    IntVector _next_out;
    std::deque<int> _active_nodes;

    LargeCost _epsilon = 0;
    int _alpha = 2;
    IntVector _buckets, _bucket_next, _bucket_prev, _rank;
    int _max_rank = 0;

    int _thread_count;
    uint64_t _pass_count = 0;
    uint64_t *_time_counter;
    CostScalingSettings _settings;
    RTM_SOLVER_THREADS _threads;

    // Set when the problem is found infeasible; the phases stop.
    bool _infeasible = false;
    bool _feasibility_checked = false;

    LargeCost rc(int a) const { return _scost[a] + _pi[_source[a]] - _pi[_target[a]]; }

    // ---- building and initialising the residual network (shared by both solvers) -----------------

    // Sizes the residual network of n nodes and m arcs: the layout arrays afresh, the per-node state
    // (supplies, potentials, excesses) keeping what it holds, new entries 0.
    void sizeResidual(int n, int m)
    {
        _res_node_num = n + 1;
        _res_arc_num = 2 * m + 2 * n;
        _root = n;
        _first_out.assign(_res_node_num + 1, 0);
        _forward.assign(_res_arc_num, 0);
        _source.assign(_res_arc_num, 0);
        _target.assign(_res_arc_num, 0);
        _reverse.assign(_res_arc_num, 0);
        _cost.assign(_res_arc_num, 0);
        _res_cap.assign(_res_arc_num, 0);
        _scost.assign(_res_arc_num, 0);
        _rank_dist.assign(_res_arc_num, 0);
        _supply.resize(_res_node_num, 0);
        _supply[n] = 0;
        _pi.resize(_res_node_num, 0);
        _excess.resize(_res_node_num, 0);
        _next_out.assign(_res_node_num, 0);
        _pass_count = 0;
    }

    void setResArc(int a, bool forward, int source, int target, Cost cost)
    {
        _forward[a] = forward ? 1 : 0;
        _source[a] = source;
        _target[a] = target;
        _cost[a] = cost;
    }

    // The arc node -> root at index to_root and root -> node at from_root, reverse of each other.
    void setRootArcs(int node, int to_root, int from_root)
    {
        setResArc(to_root, false, node, _root, 0);
        setResArc(from_root, true, _root, node, 0);
        _reverse[to_root] = from_root;
        _reverse[from_root] = to_root;
    }

    // Potentials 0; unbounded capacities in 'cap' (one entry per residual arc) bounded by the total
    // deficit with every negative arc saturated, plus one; scaled costs and the first epsilon (at
    // least 1 when some supply must be routed). UNBOUNDED for a negative arc without a bound.
    ProblemType initPricesAndBounds(ValueVector &cap, int n)
    {
        for (int i = 0; i != _res_node_num; ++i) {
            _pi[i] = 0;
            _excess[i] = _supply[i];
        }
        bool has_supply = false;
        for (int i = 0; i != n; ++i) {
            has_supply = has_supply || _supply[i] != 0;
            for (int j = _first_out[i]; j != _first_out[i + 1]; ++j) {
                if (!_forward[j] || _cost[j] >= 0) continue;
                Value c = cap[j];
                if (c == INF) return UNBOUNDED;
                _excess[i] -= c;
                _excess[_target[j]] += c;
            }
        }
        Value deficit = 0;
        for (int i = 0; i != _res_node_num; ++i) {
            if (_excess[i] < 0) deficit -= _excess[i];
            _excess[i] = 0;
        }
        for (int a = 0; a != _res_arc_num; ++a)
            if (cap[a] == INF) cap[a] = deficit + 1;

        LargeCost max_scost = 0;
        const LargeCost scale = LargeCost(_res_node_num) * _alpha;
        for (int i = 0; i != n; ++i)
            for (int j = _first_out[i]; j != _first_out[i + 1]; ++j) {
                _scost[j] = _cost[j] * scale;
                max_scost = std::max(max_scost, _scost[j]);
            }
        _epsilon = max_scost / _alpha;
        // Supplies are routed by the phases: at least one must run even when no cost is positive.
        if (_epsilon < 1 && has_supply) _epsilon = 1;
        return OPTIMAL;
    }

    // Both directions of every root arc: no residual capacity, scaled cost 0.
    void closeRootArcs(int n)
    {
        for (int i = 0; i != n; ++i) {
            const int to_root = _first_out[i + 1] - 1;
            const int from_root = _reverse[to_root];
            _res_cap[to_root] = _res_cap[from_root] = 0;
            _scost[to_root] = _scost[from_root] = 0;
        }
    }

    void pushFlow(int a, Value d)
    {
        _res_cap[a] -= d;
        _res_cap[_reverse[a]] += d;
        _excess[_source[a]] -= d;
        _excess[_target[a]] += d;
    }

    // Sizes the bucket structure after the initialisation (max_rank = alpha * N).
    void initBuckets()
    {
        _max_rank = _alpha * _res_node_num;
        _buckets.assign(_max_rank, _res_node_num);
        _bucket_next.assign(_res_node_num + 1, _res_node_num);
        _bucket_prev.assign(_res_node_num + 1, _res_node_num);
        _rank.assign(_res_node_num + 1, 0);
    }

    // The refinement run. False when the problem turned out infeasible.
    bool refine(int method, const char *name)
    {
        _infeasible = false;
        _feasibility_checked = false;
        if (method == PUSH)
            startPush();
        else
            startAugment(method == AUGMENT ? _res_node_num - 1 : 4, name);
        return !_infeasible;
    }

    // ---- phases ----------------------------------------------------------------------------------

    void nextEpsilon() { _epsilon = (_epsilon > 1 && _epsilon < _alpha) ? 1 : _epsilon / _alpha; }

    // Saturates every admissible arc and queues the nodes with excess.
    void initPhase()
    {
        for (int u = 0; u != _res_node_num; ++u) {
            for (int a = _first_out[u]; a != _first_out[u + 1]; ++a)
                if (_res_cap[a] > 0 && rc(a) < 0) pushFlow(a, _res_cap[a]);
        }
        _active_nodes.clear();
        for (int u = 0; u != _res_node_num; ++u)
            if (_excess[u] > 0) _active_nodes.push_back(u);
        for (int u = 0; u != _res_node_num; ++u) _next_out[u] = _first_out[u];
    }

    void startAugment(int max_length, const char *name)
    {
        std::vector<int> path;
        BoolVector path_arc(_res_arc_num, false);
        int relabel_cnt = 0;
        int next_update = _res_node_num;
        int phases = 0;
        for (; _epsilon >= 1 && !_infeasible; nextEpsilon()) {
            ++phases;
            if (phases >= 2 && priceRefinement()) continue;
            initPhase();
            for (;;) {
                ++_pass_count;
                while (!_active_nodes.empty() && _excess[_active_nodes.front()] <= 0) _active_nodes.pop_front();
                if (_active_nodes.empty()) break;
                const int start = _active_nodes.front();
                int tip = start;
                bool cycle = false;
                while (int(path.size()) < max_length && _excess[tip] >= 0 && !cycle) {
                    LargeCost min_rc = std::numeric_limits<LargeCost>::max();
                    const LargeCost pi_tip = _pi[tip];
                    const int last_out = _first_out[tip + 1];
                    bool advanced = false;
                    for (int a = _next_out[tip]; a != last_out; ++a) {
                        if (_res_cap[a] <= 0) continue;
                        LargeCost c = _scost[a] + pi_tip - _pi[_target[a]];
                        if (c < 0) {
                            path.push_back(a);
                            _next_out[tip] = a;
                            if (path_arc[a]) {
                                cycle = true;
                            } else {
                                path_arc[a] = true;
                                tip = _target[a];
                            }
                            advanced = true;
                            break;
                        }
                        if (c < min_rc) min_rc = c;
                    }
                    if (advanced) continue;

                    // Relabel the tip.
                    if (tip != start) {
                        int ra = _reverse[path.back()];
                        min_rc = std::min(min_rc, _scost[ra] + pi_tip - _pi[_target[ra]]);
                    }
                    for (int a = _first_out[tip]; a != _next_out[tip]; ++a)
                        if (_res_cap[a] > 0) min_rc = std::min(min_rc, _scost[a] + pi_tip - _pi[_target[a]]);
                    if (min_rc == std::numeric_limits<LargeCost>::max()) {
                        // An excess without any residual arc can never be routed.
                        _infeasible = true;
                        break;
                    }
                    _pi[tip] -= min_rc + _epsilon;
                    _next_out[tip] = _first_out[tip];
                    ++relabel_cnt;
                    if (tip != start) {
                        int pa = path.back();
                        path_arc[pa] = false;
                        path.pop_back();
                        tip = _source[pa];
                    }
                }
                if (_infeasible) break;

                // Augment along the path as far as the excess goes.
                for (int pa : path) {
                    int u = _source[pa], v = _target[pa];
                    path_arc[pa] = false;
                    Value d = std::min(_res_cap[pa], _excess[u]);
                    pushFlow(pa, d);
                    if (_excess[v] > 0 && _excess[v] <= d) _active_nodes.push_back(v);
                }
                path.clear();

                if (relabel_cnt >= next_update) {
                    globalUpdate();
                    next_update += _res_node_num;
                    if (_infeasible) break;
                }
            }
        }
        _settings.log.print("%s: Number of phases: %d", name, phases);
    }

    void startPush()
    {
        BoolVector hyper(_res_node_num, false);
        CostVector hyper_cost(_res_node_num, 0);
        int relabel_cnt = 0;
        const int interval = int(2.0 * double(_res_node_num));
        int next_update = interval;
        int phases = 0;
        for (; _epsilon >= 1 && !_infeasible; nextEpsilon()) {
            ++phases;
            if (phases >= 2 && priceRefinement()) continue;
            initPhase();
            while (!_active_nodes.empty() && !_infeasible) {
                const int u = _active_nodes.front();
                bool restart = false, drained = false;
                if (_excess[u] > 0) {
                    const int last_out = _first_out[u + 1];
                    int a = _next_out[u];
                    for (; a != last_out; ++a) {
                        if (_res_cap[a] <= 0) continue;
                        LargeCost c = rc(a);
                        if (c >= 0) continue;
                        const int v = _target[a];
                        const Value d = std::min(_excess[u], _res_cap[a]);
                        // Look ahead: how much v can pass on at once.
                        Value ahead = -_excess[v];
                        for (int b = _next_out[v]; b != _first_out[v + 1] && ahead < d; ++b)
                            if (_res_cap[b] > 0 && rc(b) < 0) ahead += _res_cap[b];
                        if (ahead < 0) ahead = 0;
                        if (ahead < d && !hyper[v]) {
                            pushFlow(a, ahead);
                            _active_nodes.push_front(v);
                            hyper[v] = true;
                            hyper_cost[v] = c;
                            _next_out[u] = a;
                            restart = true;
                            break;
                        }
                        pushFlow(a, d);
                        if (_excess[v] > 0 && _excess[v] <= d) _active_nodes.push_back(v);
                        if (_excess[u] == 0) {
                            _next_out[u] = a;
                            drained = true;
                            break;
                        }
                    }
                    if (restart) continue;
                    if (!drained) _next_out[u] = last_out;
                }
                if (!drained && (_excess[u] > 0 || hyper[u])) {
                    LargeCost m = hyper[u] ? -hyper_cost[u] : std::numeric_limits<LargeCost>::max();
                    for (int a = _first_out[u]; a != _first_out[u + 1]; ++a)
                        if (_res_cap[a] > 0) m = std::min(m, rc(a));
                    if (m == std::numeric_limits<LargeCost>::max()) {
                        _infeasible = true;
                        break;
                    }
                    _pi[u] -= m + _epsilon;
                    _next_out[u] = _first_out[u];
                    hyper[u] = false;
                    ++relabel_cnt;
                }
                while (!_active_nodes.empty() && _excess[_active_nodes.front()] <= 0 &&
                       !hyper[_active_nodes.front()])
                    _active_nodes.pop_front();
                if (relabel_cnt >= next_update) {
                    globalUpdate();
                    std::fill(hyper.begin(), hyper.end(), false);
                    next_update += interval;
                }
            }
        }
    }

    // ---- price refinement ------------------------------------------------------------------------

    void bucketPush(int r, int v)
    {
        int first = _buckets[r];
        _bucket_next[v] = first;
        _bucket_prev[first] = v;
        _buckets[r] = v;
    }

    void bucketRemove(int r, int v)
    {
        if (_buckets[r] == v) {
            _buckets[r] = _bucket_next[v];
        } else {
            int pv = _bucket_prev[v], nv = _bucket_next[v];
            _bucket_next[pv] = nv;
            _bucket_prev[nv] = pv;
        }
    }

    // Depth-first order of the admissible network; cancels the first admissible cycle it meets
    // instead (then false).
    bool topologicalSort(IntVector &stack)
    {
        stack.clear();
        for (int i = 0; i != _res_node_num; ++i) _next_out[i] = _first_out[i];
        BoolVector reached(_res_node_num, false), finished(_res_node_num, false);
        IntVector pred(_res_node_num, -1);
        for (int s = 0; s != _res_node_num; ++s) {
            if (reached[s]) continue;
            int tip = s;
            reached[tip] = true;
            pred[tip] = -1;
            while (tip != -1) {
                bool descended = false;
                const int last_out = _first_out[tip + 1];
                for (int a = _next_out[tip]; a != last_out; ++a) {
                    if (_res_cap[a] <= 0 || rc(a) >= 0) continue;
                    int v = _target[a];
                    if (!reached[v]) {
                        reached[v] = true;
                        pred[v] = tip;
                        _next_out[tip] = a;
                        tip = v;
                        descended = true;
                        break;
                    }
                    if (!finished[v]) {
                        // The arc closes a cycle with the search path from v to tip.
                        _next_out[tip] = a;
                        Value d = _res_cap[a];
                        for (int w = v; w != tip; w = _target[_next_out[w]]) d = std::min(d, _res_cap[_next_out[w]]);
                        for (int w = v; w != tip;) {
                            int b = _next_out[w];
                            w = _target[b];
                            pushFlow(b, d);
                        }
                        pushFlow(a, d);
                        return false;
                    }
                }
                if (descended) continue;
                finished[tip] = true;
                stack.push_back(tip);
                tip = pred[tip];
                if (tip != -1) ++_next_out[tip];
            }
        }
        return true;
    }

    // Lowers prices along the admissible network until the flow is epsilon-optimal. True when it
    // is (the phase can be skipped), false when a cycle was cancelled.
    bool priceRefinement()
    {
        IntVector stack;
        const int end = _res_node_num;
        while (topologicalSort(stack)) {
            std::fill(_rank.begin(), _rank.end(), 0);
            std::fill(_buckets.begin(), _buckets.end(), end);
            int top_rank = 0;
            for (int k = int(stack.size()) - 1; k >= 0; --k) {
                const int u = stack[k];
                const int rank_u = _rank[u];
                for (int a = _first_out[u]; a != _first_out[u + 1]; ++a) {
                    if (_res_cap[a] <= 0) continue;
                    LargeCost c = rc(a);
                    if (c >= 0) continue;
                    LargeCost d = static_cast<LargeCost>((double(-c) - 0.5) / double(_epsilon));
                    if (d < LargeCost(_max_rank) && rank_u + d > _rank[_target[a]])
                        _rank[_target[a]] = int(rank_u + d);
                }
                if (rank_u > 0) {
                    if (rank_u >= _max_rank) {
                        _max_rank = rank_u + 1;
                        _buckets.resize(_max_rank, end);
                    }
                    top_rank = std::max(top_rank, rank_u);
                    bucketPush(rank_u, u);
                }
            }
            if (top_rank == 0) return true;
            for (int r = top_rank; r > 0; --r) {
                while (_buckets[r] != end) {
                    const int u = _buckets[r];
                    _buckets[r] = _bucket_next[u];
                    for (int a = _first_out[u]; a != _first_out[u + 1]; ++a) {
                        if (_res_cap[a] <= 0) continue;
                        const int v = _target[a];
                        const int old_rank = _rank[v];
                        if (old_rank >= r) continue;
                        LargeCost c = rc(a);
                        int new_rank;
                        if (c < 0) {
                            new_rank = r;
                        } else {
                            LargeCost q = c / _epsilon;
                            new_rank = q < LargeCost(_max_rank) ? r - 1 - int(q) : 0;
                        }
                        if (new_rank > old_rank) {
                            if (old_rank > 0) bucketRemove(old_rank, v);
                            _rank[v] = new_rank;
                            bucketPush(new_rank, v);
                        }
                    }
                    _pi[u] -= LargeCost(r) * _epsilon;
                }
            }
        }
        return false;
    }

    // ---- global update ---------------------------------------------------------------------------

    void globalUpdate()
    {
        // Rank distances of all arcs, in parallel; each entry written by one task.
        uint64_t t0 = _settings.instruction_counter ? _settings.instruction_counter() : 0;
        const LargeCost eps = _epsilon;
        _threads.parallel_for(0, _res_arc_num, 5000, [&](int64_t b, int64_t e) {
            for (int64_t a = b; a < e; ++a)
                _rank_dist[a] = (_pi[_source[a]] - _pi[_target[a]] + _scost[a]) / eps;
        });
        if (_time_counter && _settings.instruction_counter)
            *_time_counter += (_settings.instruction_counter() - t0) / uint64_t(std::max(_thread_count - 1, 1));

        const int end = _res_node_num;
        std::fill(_buckets.begin(), _buckets.end(), end);
        Value total_excess = 0;
        for (int i = 0; i != _res_node_num; ++i) {
            if (_excess[i] < 0) {
                _rank[i] = 0;
                bucketPush(0, i);
            } else {
                _rank[i] = _max_rank;
                total_excess += _excess[i];
            }
        }
        if (total_excess == 0) return;

        int r = 0;
        bool done = false;
        for (; r < _max_rank && !done; ++r) {
            while (_buckets[r] != end) {
                const int u = _buckets[r];
                _buckets[r] = _bucket_next[u];
                for (int a = _first_out[u]; a != _first_out[u + 1]; ++a) {
                    const int v = _target[a];
                    if (r >= _rank[v]) continue;
                    const int ra = _reverse[a];
                    if (_res_cap[ra] <= 0) continue;
                    const LargeCost q = _rank_dist[ra];
                    if (q >= LargeCost(_max_rank)) continue;
                    const int new_rank = r + 1 + int(q);
                    if (new_rank < _rank[v]) {
                        const int old_rank = _rank[v];
                        _rank[v] = new_rank;
                        _next_out[v] = _first_out[v];
                        if (old_rank < _max_rank) bucketRemove(old_rank, v);
                        bucketPush(new_rank, v);
                    }
                }
                if (_excess[u] > 0) {
                    total_excess -= _excess[u];
                    if (total_excess <= 0) {
                        done = true;
                        break;
                    }
                }
            }
            if (done) break;
        }
        if (!done && total_excess > 0 && !_feasibility_checked) {
            // Some excess is out of reach of every deficit: find out once whether it can be
            // routed at all.
            _feasibility_checked = true;
            if (!excessRoutable()) {
                _infeasible = true;
                return;
            }
        }
        for (int u = 0; u != _res_node_num; ++u) {
            int k = std::min(_rank[u], r);
            if (k > 0) {
                _pi[u] -= LargeCost(k) * _epsilon;
                _next_out[u] = _first_out[u];
            }
        }
    }

    // Whether a flow in the residual network can carry every excess to the deficits.
    bool excessRoutable() const
    {
        typedef lemon::SmartDigraph G;
        G g;
        g.reserveNode(_res_node_num + 2);
        for (int i = 0; i < _res_node_num + 2; ++i) g.addNode();
        G::Node s = g.nodeFromId(_res_node_num), t = g.nodeFromId(_res_node_num + 1);
        G::ArcMap<Value> cap(g);
        Value total = 0;
        for (int a = 0; a != _res_arc_num; ++a) {
            if (_res_cap[a] <= 0) continue;
            G::Arc e = g.addArc(g.nodeFromId(_source[a]), g.nodeFromId(_target[a]));
            cap.set(e, _res_cap[a]);
        }
        for (int i = 0; i != _res_node_num; ++i) {
            if (_excess[i] > 0) {
                cap.set(g.addArc(s, g.nodeFromId(i)), _excess[i]);
                total += _excess[i];
            } else if (_excess[i] < 0) {
                cap.set(g.addArc(g.nodeFromId(i), t), -_excess[i]);
            }
        }
        lemon::Preflow<G, G::ArcMap<Value>> pf(g, cap, s, t);
        pf.runMinCut();
        return pf.flowValue() >= total;
    }

    // ---- final potentials ------------------------------------------------------------------------

    void finalPotentials()
    {
        const LargeCost scale = LargeCost(_res_node_num) * _alpha;
        for (int i = 0; i != _res_node_num; ++i) _pi[i] /= scale;

        bool optimal = true;
        for (int u = 0; u != _res_node_num && optimal; ++u)
            for (int a = _first_out[u]; a != _first_out[u + 1]; ++a)
                if (_res_cap[a] > 0 && _cost[a] + _pi[u] - _pi[_target[a]] < 0) {
                    optimal = false;
                    break;
                }
        if (!optimal) {
            typedef lemon::StaticDigraph SG;
            SG sg;
            std::vector<std::pair<int, int>> arcs;
            std::vector<LargeCost> lengths;
            for (int a = 0; a != _res_arc_num; ++a)
                if (_res_cap[a] > 0) {
                    arcs.emplace_back(_source[a], _target[a]);
                    lengths.push_back(_cost[a] + _pi[_source[a]] - _pi[_target[a]]);
                }
            sg.build(_res_node_num, arcs.begin(), arcs.end());
            SG::ArcMap<LargeCost> len(sg);
            for (int k = 0; k != int(lengths.size()); ++k) len[sg.arc(k)] = lengths[k];
            SG::NodeMap<LargeCost> dist(sg);
            // No predecessor map: the distances are all that is needed.
            typedef lemon::NullMap<SG::Node, SG::Arc> NO_PRED;
            lemon::BellmanFord<SG, SG::ArcMap<LargeCost>>::SetPredMap<NO_PRED>::Create bf(sg, len);
            NO_PRED no_pred;
            bf.predMap(no_pred);
            bf.distMap(dist);
            bf.init(0);
            bf.start();
            for (int i = 0; i != _res_node_num; ++i) _pi[i] += dist[sg.node(i)];
        }

        LargeCost max_pot = _pi[_root];
        for (int i = 0; i != _res_node_num; ++i) max_pot = std::max(max_pot, _pi[i]);
        if (max_pot != 0)
            for (int i = 0; i != _res_node_num; ++i) _pi[i] -= max_pot;
    }

    // After a solver's initialisation: the phases and the final potentials. A problem found
    // infeasible, or a deficit left after the phases (demand that no flow met), is INFEASIBLE.
    ProblemType solve(int method, const char *name, bool print_passes)
    {
        if (!refine(method, name)) return INFEASIBLE;
        if (print_passes)
            _settings.log.print("%s: Total paths augmented: %lu", name, static_cast<unsigned long>(_pass_count));
        for (int i = 0; i != _res_node_num; ++i)
            if (_excess[i] < 0) return INFEASIBLE;
        finalPotentials();
        return OPTIMAL;
    }
};

} // namespace rtm_lemon
