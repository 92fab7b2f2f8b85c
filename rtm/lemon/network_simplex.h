// The engine's primal network simplex for minimum-cost flows.
//
// Used by the min-cost-flow retimer (small costs, graph-less, continued between the iterations of
// the outer loop; large costs on a graph) and by the retiming-aware prediction (16-bit costs).
//
// \file
// NetworkSimplex<GR, C> solves
//
//     min  sum cost(a) * flow(a)
//     s.t. 0 <= flow(a) <= upper(a),   out(u) - in(u) >= supply(u)   (sum of supplies <= 0)
//
// with the primal network simplex over a strongly feasible spanning tree under an artificial root,
// kept in thread-index form (parent, thread, reverse thread, subtree size, last successor). Flows,
// capacities and supplies are signed 64-bit; costs and potentials have the cost type C, one of
// int8_t ("small costs"), int16_t and int64_t ("large costs").
//
// Two ways to give the problem:
// - graph mode: construct over a LEMON digraph, reset(), costMap() / upperMap() / supplyMap(),
//   init(), run();
// - graph-less mode: addNode() / addArc() on a solver built without a graph, reset(), init(),
//   run(). A solved graph-less problem can grow with addNewArc(), lower capacities with
//   setCapacity(), raise them with raiseCapacity(), fold its potentials into the costs with
//   rebaseCosts(), and continueRun() from the last spanning tree. This needs all supplies zero.
//
// Pivot rules (run()'s first argument): FIRST_ELIGIBLE, BEST_ELIGIBLE, BLOCK_SEARCH,
// CANDIDATE_LIST, ALTERING_LIST and PARALLEL_BLOCK_SEARCH. The last one is for very large
// graph-less networks: it sweeps the arcs node by node along their out-arc order on the calling
// thread, and later prices blocks of arcs on several threads and pivots on the stored candidates.
// Its result does not depend on the number of threads. FIRST_ELIGIBLE prices the positions a long
// scan reaches past a sequential prefix on several threads (parallel_first_eligible) and enters
// the arc the plain scan would; PARALLEL_BLOCK_SEARCH's sweep does the same (parallel_sweep).
//
// Range safety. Every cost must fit the cost type (int64_t: |cost| <= 2^60); every potential
// update is checked against the range of the cost type, and reduced costs are computed in a wider
// type. A problem that leaves the range ends with POTENTIAL_OVERFLOW, never with a wrapped answer.
// On top of that the overflow guard watches the distance of the potentials from the host node
// every datatype_check_threshold pivots (the retimer's normalisation of small-cost potentials).
//
// Result codes: INFEASIBLE, OPTIMAL, UNBOUNDED, PIVOT_LIMIT (more pivots than the limit) and
// POTENTIAL_OVERFLOW. After OPTIMAL, flow() and potential() give the primal and dual solution;
// potentials satisfy complementary slackness with cost(a) + pi(source) - pi(target).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <lemon/core.h>
#include <lemon/smart_graph.h>

#include "rtm/lemon/solver_log.h"
#include "core/rtm_assert.h"
#include "flow_retimers/rtm_solver_threads.h"

namespace rtm_lemon {

// Filled by the pivot rules FIRST_ELIGIBLE and PARALLEL_BLOCK_SEARCH when a run returns.
struct PivotStatistics
{
    int num_pivots = 0;
    double arcs_searched_per_pivot = 0.0;
    int num_nodes = 0;
    int num_arcs = 0;
};

// Engine settings a run reads. The defaults are those of the engine options named beside them.
struct NetworkSimplexSettings
{
    bool arc_mixing_option = true;            // RTM_FLOW_RETIMER_NETWORK_SIMPLEX_ARC_MIXING
    bool datatype_check = true;               // RTM_FLOW_RETIMER_RUNTIME_DATATYPE_CHECK
    int datatype_check_threshold = 1000000;   // RTM_FLOW_RETIMER_RUNTIME_DATATYPE_CHECK_THRESHOLD
    int host_normalization_bound = 32;        // RTM_FLOW_RETIMER_HOST_NORMALIZATION_BOUND
    int overflow_cost_bound = 120;            // RTM_FLOW_RETIMER_OVERFLOW_COST_BOUND
    int block_size = 62000;                   // RTM_FLOW_RETIMER_NETWORK_SIMPLEX_BLOCK_SIZE
    int sequential_pivot_limit = 12500000;    // RTM_FLOW_RETIMER_NETWORK_SIMPLEX_SEQUENTIAL_PIVOT_LIMIT
    int threads = 0;                          // thread budget of the parallel pricing; 0: scheduler default
    bool shift_smaller_side = true;           // narrow costs: shift the smaller side at a pivot (same result)
    bool drain_shortcuts = true;              // drains: hub meets read from the other search, potentials
                                              // set from the tree once (same result, less work)
    bool drain_real_work = false;             // drains count the work their shortcuts really do, not the
                                              // plain drains' (more updates drain before the limit)
    bool parallel_first_eligible = true;      // rule 0: a scan past its sequential prefix prices the rest in
                                              // parallel chunks (the same entering arc)
    bool parallel_sweep = true;               // rule 5: its node-by-node sweep scanned as rule 0's scan,
                                              // past the prefix in parallel chunks (the same entering arc)
    bool parallel_block_rest = true;          // rule 5: blocks past a current block without an eligible arc
                                              // priced in one parallel call up to the first with one
                                              // (the same candidates)
    bool drop_dead_arcs = false;              // continuing runs: arcs at capacity 0 off the tree without
                                              // flow leave the arrays (arcRemap() gives the new indexes)
    int first_eligible_prefix = 65536;        // positions rules 0 and 5 price on the calling thread first;
                                              // a parallel chunk holds half as many
    SolverLog log;                            // debug lines ("<name>: ...")
};

// Per cost width: the wider type reduced costs are computed in, the artificial cost and the
// range input costs must lie in.
template <typename C>
struct NetworkSimplexCostTraits;

template <>
struct NetworkSimplexCostTraits<int8_t>
{
    using Wide = int32_t;
    static constexpr int64_t COST_MIN = std::numeric_limits<int8_t>::min();
    static constexpr int64_t COST_MAX = std::numeric_limits<int8_t>::max();
};

template <>
struct NetworkSimplexCostTraits<int16_t>
{
    using Wide = int32_t;
    static constexpr int64_t COST_MIN = std::numeric_limits<int16_t>::min();
    static constexpr int64_t COST_MAX = std::numeric_limits<int16_t>::max();
};

template <>
struct NetworkSimplexCostTraits<int64_t>
{
    using Wide = int64_t;
    static constexpr int64_t COST_MIN = -(int64_t(1) << 60);
    static constexpr int64_t COST_MAX = int64_t(1) << 60;
};

template <typename GR, typename C = int64_t>
class NetworkSimplex
{
public:
    typedef int64_t Value;
    typedef C Cost;
    typedef typename NetworkSimplexCostTraits<C>::Wide Wide;

    enum ProblemType { INFEASIBLE = 0, OPTIMAL = 1, UNBOUNDED = 2, PIVOT_LIMIT = 3, POTENTIAL_OVERFLOW = 4 };
    enum SupplyType { GEQ = 0, LEQ = 1 };
    enum PivotRule {
        FIRST_ELIGIBLE = 0,
        BEST_ELIGIBLE = 1,
        BLOCK_SEARCH = 2,
        CANDIDATE_LIST = 3,
        ALTERING_LIST = 4,
        PARALLEL_BLOCK_SEARCH = 5
    };

    static constexpr int8_t STATE_UPPER = -1;
    static constexpr int8_t STATE_TREE = 0;
    static constexpr int8_t STATE_LOWER = 1;
    static constexpr int8_t DIR_UP = 1;
    static constexpr int8_t DIR_DOWN = -1;

    static constexpr Value MAX = std::numeric_limits<Value>::max();
    static constexpr Value INF = MAX;
    static constexpr Cost ART_COST = std::numeric_limits<Cost>::max() / 2 + 1;

private:
    TEMPLATE_DIGRAPH_TYPEDEFS(GR);
    typedef std::vector<int> IntVector;
    typedef std::vector<Value> ValueVector;
    typedef std::vector<Cost> CostVector;
    typedef std::vector<int8_t> CharVector;

    static constexpr Wide COST_MIN = static_cast<Wide>(NetworkSimplexCostTraits<C>::COST_MIN);
    static constexpr Wide COST_MAX = static_cast<Wide>(NetworkSimplexCostTraits<C>::COST_MAX);

    const GR *_graph;
    int _host_node = 0;
    int _node_num = 0, _arc_num = 0, _all_arc_num = 0, _search_arc_num = 0;
    int _new_arc_num = 0;
    bool _is_incremental = false;
    bool _overflow_check;
    bool _have_lower = false;
    SupplyType _stype = GEQ;
    Value _sum_supply = 0;

    std::unique_ptr<typename GR::template NodeMap<int>> _node_id;
    std::unique_ptr<typename GR::template ArcMap<int>> _arc_id;

    IntVector _arc_orig, _arc_pos;
    IntVector _source, _target;
    IntVector _first_out;
    bool _out_arc_order = false;
    IntVector _in_source, _in_target;
    bool _arc_mixing;
    ValueVector _lower, _upper, _in_upper, _cap;
    CostVector _cost, _original_cost;
    ValueVector _supply, _flow;
    CostVector _pi;

    IntVector _parent, _pred, _thread, _rev_thread, _succ_num, _last_succ;
    CharVector _pred_dir;
    CharVector _state;
    IntVector _dirty_revs;
    int _root = 0;

    // Drain scratch (drainCapacity): the arcs incident to each node by position (valid until the
    // positions change), the two searches' stamps, queues and arcs, the arcs off the tree that
    // paths changed, and the work walked.
    IntVector _adj_first, _adj;
    bool _adj_valid = false;
    IntVector _mark, _mark_back, _side, _side_back, _bfs_arc, _bfs_arc_back, _touched;
    // Nodes with more incident arcs than this (the host node of a retiming network touches every
    // node) are hubs: see hubMeet().
    int _hub_degree = 0;
    int _mark_gen = 0;
    int64_t _drain_work = 0;
    // drainCapacityWithin(): a search that runs out of work or finds no path stops, and the
    // units it has not sent are left in _drain_left.
    std::vector<int> _arc_remap;
    // drainCapacityWithin(): the overflow arcs (input indexes), and those appended since the last
    // run with the flow they start with (at their capacity).
    std::vector<int> _overflow_arcs;
    std::vector<std::pair<int, Value>> _overflow_pending;
    int _overflow_added = 0;
    bool _drain_soft = false;
    Value _drain_left = 0;

    // Narrow cost types: the exact capacity changes and the drains of an update change the
    // spanning tree without moving the potentials of the subtrees they re-hang (each move would
    // walk a subtree, often most of the tree); they read reduced costs off the tree paths
    // instead, and settlePotentials() sets every potential from the tree once, before a run or
    // a caller reads them. The tree and the flows are those of moving them at every change.
    static constexpr bool LAZY_UPDATE_POTENTIALS = sizeof(Cost) < sizeof(int64_t);
    bool _pi_stale = false;
    // A run's end shifts the potentials of the real nodes, not the root's: theirs are the tree's
    // less _pi_offset, taken before the first tree change that leaves them behind.
    int64_t _pi_offset = 0;
    bool lazyPotentials() const { return LAZY_UPDATE_POTENTIALS && _settings.drain_shortcuts; }
    // Whether rule 0's scan and rule 5's sweep price the positions past their prefix on several threads.
    bool parallelScan() const { return _settings.parallel_first_eligible && _threads.threads() > 1; }
    bool parallelSweep() const { return _settings.parallel_sweep && _threads.threads() > 1; }
    bool parallelBlockRest() const { return _settings.parallel_block_rest && _threads.threads() > 1; }

    // Before a tree change whose potential moves are left to settlePotentials().
    void leavePotentialsBehind()
    {
        if (_pi_stale) return;
        _pi_stale = true;
        int64_t v = _pi[_root];
        for (int u = 0; u != _root; u = _parent[u]) v -= int64_t(_pred_dir[u]) * int64_t(_cost[_pred[u]]);
        _pi_offset = _node_num > 0 ? v - int64_t(_pi[0]) : 0;
    }

    int in_arc = 0, join = 0, u_in = 0, v_in = 0, u_out = 0, v_out = 0;
    Value delta = 0;

    // Range checks: an input cost that did not fit the cost type, and the potential range.
    bool _cost_overflow = false;
    bool _pot_overflow = false;
    int64_t _max_abs_cost = 0;
    Wide _pi_lo = COST_MIN, _pi_hi = COST_MAX;

    // Narrow cost types, inside a run: a pivot whose moving subtree holds more than half of the
    // nodes shifts the other nodes instead, by the opposite amount, and keeps the difference in
    // _pi_shift (the potential of node u is _pi[u] + _pi_shift). Reduced costs depend on
    // differences only, so the run pivots exactly as with the subtree shifted. _pi_bound_lo and
    // _pi_bound_hi bound every potential (valid when _pi_bounds_known): a shift of the other side
    // is taken only when they prove that neither the subtree's new potentials leave the range nor
    // the others' stored values their type; otherwise the subtree moves as usual, with its own
    // check. The shift is folded back before anything else reads the potentials.
    static constexpr bool SHIFT_SMALLER_SIDE = sizeof(Cost) < sizeof(int64_t);
    int64_t _pi_shift = 0;
    int64_t _pi_bound_lo = 0, _pi_bound_hi = 0;
    bool _pi_bounds_known = false;

    NetworkSimplexSettings _settings;
    RTM_SOLVER_THREADS _threads;

public:
    // Graph mode over 'graph'.
    NetworkSimplex(const GR &graph, bool arc_mixing, bool overflow_check,
                   const NetworkSimplexSettings &settings = NetworkSimplexSettings())
        : _graph(&graph), _overflow_check(overflow_check), _arc_mixing(arc_mixing), _settings(settings),
          _threads(settings.threads)
    {
        _node_id = std::make_unique<typename GR::template NodeMap<int>>(graph);
        _arc_id = std::make_unique<typename GR::template ArcMap<int>>(graph);
    }

    // Graph-less mode: nodes and arcs are appended with addNode() and addArc().
    NetworkSimplex(bool arc_mixing, bool overflow_check,
                   const NetworkSimplexSettings &settings = NetworkSimplexSettings())
        : _graph(nullptr), _overflow_check(overflow_check), _arc_mixing(arc_mixing), _settings(settings),
          _threads(settings.threads)
    {
    }

    NetworkSimplex(const NetworkSimplex &) = delete;
    NetworkSimplex &operator=(const NetworkSimplex &) = delete;

    NetworkSimplexSettings &settings() { return _settings; }
    NetworkSimplexSettings settings_copy() const { return _settings; }

    // The node whose potential the overflow guard measures from (0 unless set; the parallel
    // pivot rule needs 0).
    void hostNode(int node) { _host_node = node; }
    int hostNode() const { return _host_node; }

    int nodeNum() const { return _node_num; }
    int arcNum() const { return _arc_num; }
    int newArcNum() const { return _new_arc_num; }

    // ---- problem input, graph mode -------------------------------------------------------------

    template <typename COST_MAP>
    NetworkSimplex &costMap(const COST_MAP &map)
    {
        for (ArcIt a(*_graph); a != lemon::INVALID; ++a) _cost[(*_arc_id)[a]] = fitCost(map[a]);
        return *this;
    }

    template <typename UPPER_MAP>
    NetworkSimplex &upperMap(const UPPER_MAP &map)
    {
        for (ArcIt a(*_graph); a != lemon::INVALID; ++a) _upper[(*_arc_id)[a]] = map[a];
        return *this;
    }

    template <typename SUPPLY_MAP>
    NetworkSimplex &supplyMap(const SUPPLY_MAP &map)
    {
        for (NodeIt n(*_graph); n != lemon::INVALID; ++n) _supply[(*_node_id)[n]] = map[n];
        return *this;
    }

    // ---- problem input, graph-less mode ----------------------------------------------------------

    int addNode()
    {
        _is_incremental = true;
        _supply.push_back(0);
        return _node_num++;
    }

    // An arc of the problem to solve from scratch. Returns its input index.
    int addArc(int source, int target, int64_t cost, Value capacity)
    {
        appendInputArc(source, target, cost, capacity);
        return _arc_num++;
    }

    // An arc appended to a solved problem; the next continueRun() takes it in.
    int addNewArc(int source, int target, int64_t cost, Value capacity)
    {
        appendInputArc(source, target, cost, capacity);
        ++_new_arc_num;
        return static_cast<int>(_in_source.size()) - 1;
    }

    // Lowers the capacity of input arc i for the next continuing run. The stored capacity never
    // goes below what the current flow needs (a tree arc keeps one unit of room), and an arc at
    // its capacity keeps it. Returns the stored capacity.
    Value setCapacity(int i, Value c)
    {
        if (i >= _arc_num) {
            _in_upper[i] = c;
            return c;
        }
        int p = _arc_pos[i];
        Value v;
        if (_state[p] == STATE_TREE)
            v = std::max(c, _flow[p] + 1);
        else if (_state[p] == STATE_UPPER)
            v = _flow[p];
        else
            v = std::max(c, _flow[p]);
        _in_upper[i] = v;
        _cap[p] = v; // what a pivot before the next run sees (setCapacityExact)
        return v;
    }

    // Raises the capacity of input arc i for the next continuing run; refused (false) for an arc
    // at its capacity, whose raise would break the basis.
    bool raiseCapacity(int i, Value c)
    {
        if (i < _arc_num && _state[_arc_pos[i]] == STATE_UPPER) return false;
        if (c > _in_upper[i]) {
            _in_upper[i] = c;
            if (i < _arc_num) _cap[_arc_pos[i]] = c;
        }
        return true;
    }

    // Gives input arc i capacity c for the next continuing run, exactly. An arc at its upper bound
    // follows its new capacity: the difference goes around the arc's cycle in the spanning tree
    // (one pivot with the arc entering, the cycle's tightest arc leaving when it blocks), so the
    // basis stays feasible and the continued run solves the problem a fresh one would. False,
    // with nothing changed, when that cannot be done in one step: a tree arc asked below its
    // flow (plus the unit of room a tree arc keeps), an unbounded cycle, or potentials that would
    // leave the cost range, or a decrease that a tree arc blocks.
    bool setCapacityExact(int i, Value c)
    {
        if (c < 0) return false;
        if (i >= _arc_num) {
            _in_upper[i] = c;
            return true;
        }
        const int p = _arc_pos[i];
        if (_state[p] == STATE_TREE) {
            if (c < _flow[p] + 1) return false;
            _in_upper[i] = _cap[p] = c;
            return true;
        }
        if (_state[p] == STATE_LOWER || _flow[p] == c) {
            _in_upper[i] = _cap[p] = c;
            return true;
        }
        // At the upper bound with flow o: move |c - o| units in the direction the change needs (a
    // raise may stop at a tree arc that blocks first, which then leaves the tree).
        const Value o = _flow[p];
        const int8_t saved_state = _state[p];
        const Value saved_cap = _cap[p];
        _state[p] = c > o ? STATE_LOWER : STATE_UPPER;
        _cap[p] = c > o ? (c >= MAX ? MAX : c - o) : o - c;
        in_arc = p;
        findJoinNode();
        const bool change = findLeavingArc();
        // A decrease must move all of its difference: an arc entering the tree above its new
        // capacity would leave the flow infeasible.
        bool ok = delta < MAX && (c > o || !change);
        Wide sigma = 0;
        if (ok && change && !lazyPotentials()) {
            // The potentials of the subtree that moves, checked before anything changes.
            const int8_t dir = u_in == _source[in_arc] ? DIR_UP : DIR_DOWN;
            sigma = Wide(_pi[v_in]) - Wide(_pi[u_in]) - Wide(dir) * Wide(_cost[in_arc]);
            const int end = _thread[_last_succ[u_out]];
            for (int u = u_out; u != end && ok; u = _thread[u]) {
                const Wide v = Wide(_pi[u]) + sigma;
                ok = v >= _pi_lo && v <= _pi_hi;
            }
        }
        if (!ok) {
            _state[p] = saved_state;
            _cap[p] = saved_cap;
            return false;
        }
        changeFlow(change);
        if (change) {
            if (lazyPotentials()) leavePotentialsBehind();
            updateTreeStructure();
            if (!lazyPotentials()) updatePotential();
        } else {
            _state[p] = _flow[p] == 0 ? STATE_LOWER : STATE_UPPER;
        }
        _cap[p] = c;
        _in_upper[i] = c;
        return true;
    }

    // Sets every potential from the spanning tree (the root keeps its own) after exact capacity
    // changes and drains left them behind it (see _pi_stale). False when one leaves the cost
    // range: the problem is then out of this solver's reach, and a continued run reports
    // POTENTIAL_OVERFLOW.
    bool settlePotentials()
    {
        if (!_pi_stale) return true;
        // The thread visits every node after its parent.
        for (int u = _thread[_root]; u != _root; u = _thread[u]) {
            const int p = _parent[u];
            const int64_t v = int64_t(_pi[p]) - (p == _root ? _pi_offset : 0) -
                              int64_t(_pred_dir[u]) * int64_t(_cost[_pred[u]]);
            if (v < int64_t(_pi_lo) || v > int64_t(_pi_hi)) return false;
            _pi[u] = static_cast<Cost>(v);
        }
        _pi_stale = false;
        return true;
    }

    // Whether the potentials wait for settlePotentials().
    bool potentialsStale() const { return _pi_stale; }

    // Gives input arc i capacity c for the next continuing run, exactly, also where the arc carries
    // more than c and setCapacityExact() cannot take the difference in one step: the flow above c
    // leaves the arc, and the units it carried from its source to its target go along the
    // spanning tree as far as its arcs have room, the rest along paths of arcs with room found by
    // a search from both ends; an arc off the tree that such a path leaves between its bounds then
    // goes to the bound its reduced cost prefers, around its tree cycle (where a tree arc blocks,
    // that one leaves the tree). So the basis stays feasible, and a continued run solves the
    // changed problem exactly. False when the work (nodes and arcs walked, counted in drainWork())
    // would pass work_limit, or a potential would leave the cost range: the flow then no longer
    // balances, and only a solve from scratch may follow.
    bool drainCapacity(int i, Value c, int64_t work_limit)
    {
        if (c < 0) return false;
        if (i >= _arc_num) {
            _in_upper[i] = c;
            return true;
        }
        const int p = _arc_pos[i];
        const Value f = _flow[p];
        if (_state[p] == STATE_TREE && f <= c) {
            _in_upper[i] = _cap[p] = c;
            return true;
        }
        if (f <= c) return setCapacityExact(i, c);
        if (setCapacityExact(i, c)) return true;
        // f > c: the arc keeps c; the rest goes from its source to its target along the tree.
        _flow[p] = c;
        _in_upper[i] = _cap[p] = c;
        if (_state[p] != STATE_TREE) _state[p] = c == 0 ? STATE_LOWER : STATE_UPPER;
        return route(_source[p], _target[p], f - c, work_limit);
    }

    // As drainCapacity(), but where the work limit stops the drain (or no path has room) the units
    // not yet sent go from the arc's source to its target over an overflow arc of their own, at
    // its capacity and at the arc's cost plus OVERFLOW_MARGIN: the arc takes c exactly, the flow
    // balances, and the continued run moves the units off the overflow arc wherever another path
    // costs less (in the dual, the overflow arc prices only a violation of the arc's constraint
    // by more than the margin; a small margin keeps the potentials of a tree through such arcs
    // within the narrow range). An overflow arc without flow leaves the solver at the next
    // continuing run. Returns c, or -1 when the basis could not be kept (a potential out of range
    // while the paths' arcs were settled): only a solve from scratch may follow.
    static constexpr int64_t OVERFLOW_MARGIN = 8;
    Value drainCapacityWithin(int i, Value c, int64_t work_limit)
    {
        if (c < 0) return -1;
        if (i >= _arc_num) {
            _in_upper[i] = c;
            return c;
        }
        const int p = _arc_pos[i];
        const Value f = _flow[p];
        if (_state[p] == STATE_TREE && f <= c) {
            _in_upper[i] = _cap[p] = c;
            return c;
        }
        if (setCapacityExact(i, c)) return c;
        if (f <= c) return setCapacity(i, c);
        _flow[p] = c;
        _in_upper[i] = _cap[p] = c;
        if (_state[p] != STATE_TREE) _state[p] = c == 0 ? STATE_LOWER : STATE_UPPER;
        _drain_soft = true;
        _drain_left = 0;
        const bool ok = route(_source[p], _target[p], f - c, work_limit);
        _drain_soft = false;
        if (!ok) return -1;
        if (_drain_left == 0) return c;
        const int64_t overflow_cost = std::min<int64_t>(int64_t(_original_cost[i]) + OVERFLOW_MARGIN, COST_MAX);
        appendInputArc(_source[p], _target[p], overflow_cost, _drain_left);
        const int k = static_cast<int>(_in_source.size()) - 1;
        ++_new_arc_num;
        _overflow_arcs.push_back(k);
        _overflow_pending.push_back({k, _drain_left});
        ++_overflow_added;
        return c;
    }

    // Overflow arcs added by drainCapacityWithin() since the last resetDrainWork().
    int overflowArcsAdded() const { return _overflow_added; }
    // Overflow arcs in the solver (with flow, or added since the last run).
    int overflowArcs() const { return static_cast<int>(_overflow_arcs.size()); }

    // Nodes and arcs walked by the drains since the last resetDrainWork().
    int64_t drainWork() const { return _drain_work; }
    void resetDrainWork()
    {
        _drain_work = 0;
        _overflow_added = 0;
    }

    // State of input arc i in the current basis.
    int8_t arcState(int i) const { return _state[_arc_pos[i]]; }

    // Graph-less mode: the input arcs as given (addArc and addNewArc), with the present cost and
    // capacity of each.
    int inputArcNum() const { return static_cast<int>(_in_source.size()); }
    int arcSource(int i) const { return _in_source[i]; }
    int arcTarget(int i) const { return _in_target[i]; }
    Cost arcCost(int i) const { return _original_cost[i]; }
    Value arcCapacity(int i) const { return _in_upper[i]; }

    // Folds the potentials into the costs: every cost becomes its reduced cost and every
    // potential 0. A rebased cost that leaves the cost range makes the next run report
    // POTENTIAL_OVERFLOW.
    void rebaseCosts()
    {
        if (!settlePotentials()) _cost_overflow = true;
        for (int i = 0; i < _arc_num; ++i) {
            Wide c = Wide(_original_cost[i]) + Wide(_pi[_in_source[i]]) - Wide(_pi[_in_target[i]]);
            if (c < COST_MIN || c > COST_MAX) {
                _cost_overflow = true;
                c = std::clamp(c, COST_MIN, COST_MAX);
            }
            if (c < 0 && _in_upper[i] == INF)
                MSG_INTERNAL_ERROR::report("!(_original_cost[i] < 0 && _upper[i] == INF)", "RTM", __FILE__,
                                           __LINE__);
            _original_cost[i] = static_cast<Cost>(c);
            _cost[_arc_pos[i]] = static_cast<Cost>(c);
        }
        std::fill(_pi.begin(), _pi.end(), Cost(0));
    }

    // ---- setup -----------------------------------------------------------------------------------

    // Sizes the arrays and gives the arcs their positions. Graph mode: before the inputs.
    // Graph-less mode: after addNode()/addArc().
    NetworkSimplex &reset(bool out_arc_order = false)
    {
        if (_graph) {
            _node_num = lemon::countNodes(*_graph);
            _arc_num = lemon::countArcs(*_graph);
        }
        if (!_settings.arc_mixing_option) _arc_mixing = false;

        int all = _arc_num + 2 * _node_num;
        int node_all = _node_num + 1;
        _source.resize(all);
        _target.resize(all);
        _cap.resize(all);
        _flow.resize(all);
        _state.resize(all);
        _cost.resize(all, Cost(1));
        _lower.resize(_arc_num, 0);
        _upper.resize(_arc_num, INF);
        _supply.resize(node_all, 0);
        _pi.resize(node_all);
        _parent.resize(node_all);
        _pred.resize(node_all);
        _thread.resize(node_all);
        _rev_thread.resize(node_all);
        _succ_num.resize(node_all);
        _last_succ.resize(node_all);
        _pred_dir.resize(node_all);
        _out_arc_order = false;
        _adj_valid = false;

        if (_graph) {
            int i = 0;
            for (NodeIt n(*_graph); n != lemon::INVALID; ++n) (*_node_id)[n] = i++;
            std::vector<Arc> arcs;
            arcs.reserve(_arc_num);
            for (ArcIt a(*_graph); a != lemon::INVALID; ++a) arcs.push_back(a);
            IntVector pos = positions(_arc_mixing && _node_num > 1);
            for (int k = 0; k < _arc_num; ++k) {
                int p = pos[k];
                (*_arc_id)[arcs[k]] = p;
                _source[p] = (*_node_id)[_graph->source(arcs[k])];
                _target[p] = (*_node_id)[_graph->target(arcs[k])];
            }
        } else {
            _arc_orig.resize(all);
            _arc_pos.resize(std::max<size_t>(all, _in_source.size()));
            if (_arc_mixing && _node_num > 1 && out_arc_order)
                placeInputArcs(outArcPositions());
            else
                placeInputArcs(positions(_arc_mixing && _node_num > 1));
        }
        resetParams();
        return *this;
    }

    // Graph mode: all supplies 0, lower bounds 0, capacities unbounded, costs 1.
    NetworkSimplex &resetParams()
    {
        if (_graph) {
            for (int i = 0; i < _node_num; ++i) _supply[i] = 0;
            for (int i = 0; i < _arc_num; ++i) {
                _lower[i] = 0;
                _upper[i] = INF;
                _cost[i] = 1;
            }
            _cost_overflow = false;
        }
        _have_lower = false;
        _stype = GEQ;
        return *this;
    }

    // Builds the artificial start basis. False for a problem without nodes or with a positive
    // supply sum.
    bool init()
    {
        if (_node_num == 0) return false;
        _sum_supply = 0;
        for (int i = 0; i < _node_num; ++i) _sum_supply += _supply[i];
        if (!((_stype == GEQ && _sum_supply <= 0) || (_stype == LEQ && _sum_supply >= 0))) return false;

        if (_have_lower) {
            for (int i = 0; i < _arc_num; ++i) {
                Value c = _lower[i];
                if (c >= 0)
                    _cap[i] = _upper[i] < MAX ? _upper[i] - c : INF;
                else
                    _cap[i] = _upper[i] < MAX + c ? _upper[i] - c : INF;
                _supply[_source[i]] -= c;
                _supply[_target[i]] += c;
            }
        } else {
            for (int i = 0; i < _arc_num; ++i) _cap[i] = _upper[i];
        }
        for (int i = 0; i < _arc_num; ++i) {
            _flow[i] = 0;
            _state[i] = STATE_LOWER;
        }

        _root = _node_num;
        _parent[_root] = -1;
        _pred[_root] = -1;
        _thread[_root] = 0;
        _rev_thread[0] = _root;
        _succ_num[_root] = _node_num + 1;
        _last_succ[_root] = _root - 1;
        _supply[_root] = -_sum_supply;
        _pi[_root] = 0;
        for (int u = 0; u < _node_num; ++u) {
            _parent[u] = _root;
            _thread[u] = u + 1;
            _rev_thread[u + 1] = u;
            _succ_num[u] = 1;
            _last_succ[u] = u;
        }

        if (_sum_supply == 0) {
            _search_arc_num = _arc_num;
            _all_arc_num = _arc_num + _node_num;
            for (int u = 0, e = _arc_num; u < _node_num; ++u, ++e) {
                _pred[u] = e;
                _cap[e] = INF;
                _state[e] = STATE_TREE;
                if (_supply[u] >= 0) {
                    _pred_dir[u] = DIR_UP;
                    _pi[u] = 0;
                    _source[e] = u;
                    _target[e] = _root;
                    _flow[e] = _supply[u];
                    _cost[e] = 0;
                } else {
                    _pred_dir[u] = DIR_DOWN;
                    _pi[u] = ART_COST;
                    _source[e] = _root;
                    _target[e] = u;
                    _flow[e] = -_supply[u];
                    _cost[e] = ART_COST;
                }
            }
        } else if (_sum_supply > 0) {
            _search_arc_num = _arc_num + _node_num;
            int f = _arc_num + _node_num;
            for (int u = 0, e = _arc_num; u < _node_num; ++u, ++e) {
                _cap[e] = INF;
                if (_supply[u] >= 0) {
                    _pred_dir[u] = DIR_UP;
                    _pi[u] = 0;
                    _pred[u] = e;
                    _source[e] = u;
                    _target[e] = _root;
                    _flow[e] = _supply[u];
                    _cost[e] = 0;
                    _state[e] = STATE_TREE;
                } else {
                    _pred_dir[u] = DIR_DOWN;
                    _pi[u] = ART_COST;
                    _pred[u] = f;
                    _source[f] = _root;
                    _target[f] = u;
                    _flow[f] = -_supply[u];
                    _cost[f] = ART_COST;
                    _state[f] = STATE_TREE;
                    _cap[f] = INF;
                    _source[e] = u;
                    _target[e] = _root;
                    _flow[e] = 0;
                    _cost[e] = 0;
                    _state[e] = STATE_LOWER;
                    ++f;
                }
            }
            _all_arc_num = f;
        } else {
            _search_arc_num = _arc_num + _node_num;
            int f = _arc_num + _node_num;
            for (int u = 0, e = _arc_num; u < _node_num; ++u, ++e) {
                _cap[e] = INF;
                if (_supply[u] <= 0) {
                    _pred_dir[u] = DIR_DOWN;
                    _pi[u] = 0;
                    _pred[u] = e;
                    _source[e] = _root;
                    _target[e] = u;
                    _flow[e] = -_supply[u];
                    _cost[e] = 0;
                    _state[e] = STATE_TREE;
                } else {
                    _pred_dir[u] = DIR_UP;
                    _pi[u] = -ART_COST;
                    _pred[u] = f;
                    _source[f] = u;
                    _target[f] = _root;
                    _flow[f] = _supply[u];
                    _state[f] = STATE_TREE;
                    _cost[f] = ART_COST;
                    _cap[f] = INF;
                    _source[e] = _root;
                    _target[e] = u;
                    _flow[e] = 0;
                    _cost[e] = 0;
                    _state[e] = STATE_LOWER;
                    ++f;
                }
            }
            _all_arc_num = f;
        }
        setPotentialRange();
        _pot_overflow = false;
        _pi_stale = false;
        _max_abs_cost = 0;
        for (int i = 0; i < _arc_num; ++i) _max_abs_cost = std::max<int64_t>(_max_abs_cost, _cost[i] < 0 ? -int64_t(_cost[i]) : int64_t(_cost[i]));
        return true;
    }

    // ---- running ---------------------------------------------------------------------------------

    // Solves the problem after init(). 'name' prefixes the debug lines; 'statistics' (may be
    // null) receives the pivot statistics of the rules that keep them; with limit_on the run
    // stops with PIVOT_LIMIT after more than pivot_limit pivots.
    ProblemType run(int rule, const char *name = "", PivotStatistics *statistics = nullptr,
                    bool limit_on = false, int pivot_limit = 0)
    {
        if (rule < FIRST_ELIGIBLE || rule > PARALLEL_BLOCK_SEARCH) return INFEASIBLE;
        return start(rule, name, statistics, limit_on, pivot_limit, false);
    }

    // Continues a solved graph-less problem after addNewArc(), setCapacity(), raiseCapacity()
    // or rebaseCosts(), from the last spanning tree. 'parallel' selects PARALLEL_BLOCK_SEARCH,
    // else FIRST_ELIGIBLE.
    ProblemType continueRun(const char *name = "", PivotStatistics *statistics = nullptr, bool parallel = false,
                            bool limit_on = false, int pivot_limit = 0)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const int new_arcs = _new_arc_num;
        _arc_remap.clear();
        if (!settlePotentials()) return POTENTIAL_OVERFLOW;
        rebuildArcs(parallel, true);
        for (int u = 0; u <= _node_num; ++u)
            if (Wide(_pi[u]) < _pi_lo || Wide(_pi[u]) > _pi_hi) return POTENTIAL_OVERFLOW;
        _settings.log.print("%s: Continuing over %d arcs (%d new) after %.3f seconds of setup", name, _arc_num, new_arcs,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        ProblemType r = start(parallel ? PARALLEL_BLOCK_SEARCH : FIRST_ELIGIBLE, name, statistics, limit_on,
                              pivot_limit, true);
        if (countTreeArcs() != _node_num)
            MSG_INTERNAL_ERROR::report("tree_arcs == _node_num", "RTM", __FILE__, __LINE__);
        return r;
    }

    // Gives the real arcs of a graph-less solver new positions (out-arc order or the mixed
    // order); states, flows, the spanning tree and the potentials stay. Arcs appended with
    // addNewArc() join at zero flow. drop: the rebuild of a continuing run's start, which drops
    // the arcs that can carry no flow (with drop_dead_arcs; see arcRemap()).
    void rebuildArcs(bool out_arc_order, bool drop = false)
    {
        int tree_arcs = countTreeArcs();
        if (tree_arcs != _node_num)
            MSG_INTERNAL_ERROR::report("tree_arcs == _node_num", "RTM", __FILE__, __LINE__);
        if (!_is_incremental) MSG_INTERNAL_ERROR::report("_is_incremental", "RTM", __FILE__, __LINE__);

        int old_arc_num = _arc_num;
        CharVector saved_state(old_arc_num);
        ValueVector saved_flow(old_arc_num);
        for (int p = 0; p < old_arc_num; ++p) {
            saved_state[_arc_orig[p]] = _state[p];
            saved_flow[_arc_orig[p]] = _flow[p];
        }
        CharVector art_state(_node_num);
        ValueVector art_flow(_node_num);
        // Tree arc of each node: input index of a real arc (>= 0), or -(node + 2) for the
        // artificial arc of that node, or -1 (the root).
        IntVector tree_arc(_node_num + 1, -1);
        for (int u = 0; u < _node_num; ++u) {
            art_state[u] = _state[old_arc_num + u];
            art_flow[u] = _flow[old_arc_num + u];
        }
        for (int u = 0; u <= _node_num; ++u) {
            int p = _pred[u];
            if (p < 0)
                tree_arc[u] = -1;
            else if (p < old_arc_num)
                tree_arc[u] = _arc_orig[p];
            else
                tree_arc[u] = -(_source[p] + 2);
        }
        if (drop) dropDeadArcs(old_arc_num, saved_state, saved_flow, tree_arc);

        _arc_num = old_arc_num + _new_arc_num;
        int all = _arc_num + 2 * _node_num;
        _source.resize(all);
        _target.resize(all);
        _cap.resize(all);
        _flow.resize(all);
        _state.resize(all);
        _cost.resize(all);
        _lower.resize(_arc_num, 0);
        _upper.resize(_arc_num);
        _arc_orig.resize(all);
        _arc_pos.resize(std::max<size_t>(all, _in_source.size()));

        _out_arc_order = false;
        _adj_valid = false;
        if (out_arc_order)
            placeInputArcs(outArcPositions());
        else
            placeInputArcs(positions(true));
        for (int p = 0; p < _arc_num; ++p) {
            int i = _arc_orig[p];
            _cap[p] = _upper[p];
            if (i < old_arc_num) {
                _state[p] = saved_state[i];
                _flow[p] = saved_flow[i];
            } else {
                _state[p] = STATE_LOWER;
                _flow[p] = 0;
            }
        }
        // Overflow arcs start at their capacity, carrying the units their drain left.
        for (const auto &[k, f] : _overflow_pending) {
            const int q = _arc_pos[k];
            _state[q] = STATE_UPPER;
            _flow[q] = f;
        }
        _overflow_pending.clear();
        for (int u = 0; u < _node_num; ++u) {
            int e = _arc_num + u;
            _source[e] = u;
            _target[e] = _root;
            _cost[e] = 0;
            _cap[e] = INF;
            _state[e] = art_state[u];
            _flow[e] = art_flow[u];
        }
        for (int u = 0; u <= _node_num; ++u) {
            int t = tree_arc[u];
            if (t >= 0)
                _pred[u] = _arc_pos[t];
            else if (t == -1)
                _pred[u] = -1;
            else
                _pred[u] = _arc_num + (-t - 2);
        }
        _all_arc_num = _arc_num + _node_num;
        _search_arc_num = _arc_num;
        _new_arc_num = 0;
        if (countTreeArcs() != _node_num)
            MSG_INTERNAL_ERROR::report("tree_arcs == _node_num", "RTM", __FILE__, __LINE__);
    }

    // The input indexes the last continuing run gave the arcs: old index -> new index, -1 for an
    // arc it dropped (capacity 0, off the tree, no flow: it can never carry flow, and the optimum
    // is that of the network without it). Empty when the run dropped none.
    const std::vector<int> &arcRemap() const { return _arc_remap; }
    // Whether the next continuing runs drop such arcs (NetworkSimplexSettings::drop_dead_arcs).
    void setDropDeadArcs(bool on) { _settings.drop_dead_arcs = on; }

    // ---- results ---------------------------------------------------------------------------------

    Value flow(const Arc &a) const { return _flow[(*_arc_id)[a]]; }
    Value flow(int input_index) const { return _flow[_arc_pos[input_index]]; }
    // Potentials after a run (after settlePotentials() where exact capacity changes or drains
    // changed the tree since).
    Cost potential(const Node &n) const { return _pi[(*_node_id)[n]]; }
    Cost potential(int node) const { return _pi[node]; }

    // Sum of flow times cost over the real arcs, in 64 bits.
    int64_t totalCost() const
    {
        int64_t c = 0;
        if (_graph) {
            for (ArcIt a(*_graph); a != lemon::INVALID; ++a) {
                int i = (*_arc_id)[a];
                c += int64_t(_cost[i]) * _flow[i];
            }
        } else {
            for (int p = 0; p < _arc_num; ++p) c += int64_t(_cost[p]) * _flow[p];
        }
        return c;
    }

private:
    // ---- input helpers ---------------------------------------------------------------------------

    Cost fitCost(int64_t c)
    {
        if (c < int64_t(COST_MIN) || c > int64_t(COST_MAX)) {
            _cost_overflow = true;
            c = std::clamp<int64_t>(c, COST_MIN, COST_MAX);
        }
        return static_cast<Cost>(c);
    }

    void appendInputArc(int source, int target, int64_t cost, Value capacity)
    {
        _in_source.push_back(source);
        _in_target.push_back(target);
        _original_cost.push_back(fitCost(cost));
        _in_upper.push_back(capacity);
    }

    // Identity or mixed positions of the arcs [0, _arc_num) in input/iteration order.
    IntVector positions(bool mixed) const
    {
        IntVector pos(_arc_num);
        if (!mixed) {
            for (int k = 0; k < _arc_num; ++k) pos[k] = k;
            return pos;
        }
        int skip = std::max(_node_num > 0 ? _arc_num / _node_num : 0, 3);
        int p = 0, offset = 0;
        for (int k = 0; k < _arc_num; ++k) {
            pos[k] = p;
            p += skip;
            if (p >= _arc_num) p = ++offset;
        }
        return pos;
    }

    // Out-arc order: input arcs sorted by source (input order within a source), by counting
    // the arcs of each source; fills _first_out. Every arc's source must be a node: then each
    // node's range holds exactly its out-arcs, by construction.
    IntVector outArcPositions()
    {
        _first_out.assign(_node_num + 1, 0);
        for (int k = 0; k < _arc_num; ++k) {
            const int u = _in_source[k];
            // An arc of no node's out-arcs: the count of them falls short.
            if (u < 0 || u >= _node_num) MSG_INTERNAL_ERROR::report("cnt == _arc_num", "RTM", __FILE__, __LINE__);
            ++_first_out[u + 1];
        }
        for (int u = 0; u < _node_num; ++u) _first_out[u + 1] += _first_out[u];
        IntVector pos(_arc_num), next(_first_out.begin(), _first_out.end() - 1);
        for (int k = 0; k < _arc_num; ++k) pos[k] = next[_in_source[k]]++;
        _out_arc_order = true;
        return pos;
    }

    // Copies the input arrays of the arcs [0, _arc_num) to their positions.
    void placeInputArcs(const IntVector &pos)
    {
        for (int i = 0; i < _arc_num; ++i) {
            int p = pos[i];
            _source[p] = _in_source[i];
            _target[p] = _in_target[i];
            _cost[p] = _original_cost[i];
            _upper[p] = _in_upper[i];
            _arc_orig[p] = i;
            _arc_pos[i] = p;
        }
    }

    // rebuildArcs(): with drop_dead_arcs, the input arcs solved before that can carry no flow
    // (capacity 0, off the tree, no flow) leave the input arrays; the others keep their order
    // and move down. old_arc_num, the saved states and flows and the tree arcs (input indexes)
    // follow; _arc_remap records the new index of every old one.
    void dropDeadArcs(int &old_arc_num, CharVector &saved_state, ValueVector &saved_flow, IntVector &tree_arc)
    {
        _arc_remap.clear();
        if (!_settings.drop_dead_arcs && _overflow_arcs.empty()) return;
        const int all_in = old_arc_num + _new_arc_num;
        CharVector overflow(all_in, 0);
        for (int k : _overflow_arcs) overflow[k] = 1;
        auto is_dead = [&](int i) {
            if (i >= old_arc_num || saved_state[i] == STATE_TREE || saved_flow[i] != 0) return false;
            return overflow[i] != 0 || (_settings.drop_dead_arcs && _in_upper[i] == 0);
        };
        int dead = 0;
        for (int i = 0; i < old_arc_num; ++i) dead += is_dead(i);
        if (dead == 0) return;
        _arc_remap.assign(all_in, -1);
        int n = 0;
        for (int i = 0; i < all_in; ++i) {
            if (is_dead(i)) continue;
            _arc_remap[i] = n;
            _in_source[n] = _in_source[i];
            _in_target[n] = _in_target[i];
            _original_cost[n] = _original_cost[i];
            _in_upper[n] = _in_upper[i];
            if (i < old_arc_num) {
                saved_state[n] = saved_state[i];
                saved_flow[n] = saved_flow[i];
            }
            ++n;
        }
        _in_source.resize(n);
        _in_target.resize(n);
        _original_cost.resize(n);
        _in_upper.resize(n);
        old_arc_num -= dead;
        for (int u = 0; u <= _node_num; ++u)
            if (tree_arc[u] >= 0) tree_arc[u] = _arc_remap[tree_arc[u]];
        std::vector<int> kept_overflow;
        for (int k : _overflow_arcs)
            if (_arc_remap[k] >= 0) kept_overflow.push_back(_arc_remap[k]);
        _overflow_arcs = std::move(kept_overflow);
        for (auto &pending : _overflow_pending) pending.first = _arc_remap[pending.first];
    }

    // ---- draining (drainCapacity) ----------------------------------------------------------------

    // The real arcs incident to each node, by position.
    void buildAdjacency()
    {
        _adj_first.assign(_node_num + 2, 0);
        for (int q = 0; q < _arc_num; ++q) {
            ++_adj_first[_source[q] + 1];
            ++_adj_first[_target[q] + 1];
        }
        for (int u = 0; u <= _node_num; ++u) _adj_first[u + 1] += _adj_first[u];
        _adj.resize(2 * size_t(_arc_num));
        IntVector next(_adj_first.begin(), _adj_first.end() - 1);
        for (int q = 0; q < _arc_num; ++q) {
            _adj[next[_source[q]]++] = q;
            _adj[next[_target[q]]++] = q;
        }
        _adj_valid = true;
        _hub_degree = std::max<int>(1024, int(std::min<int64_t>(64 * (2 * int64_t(_arc_num) / (_node_num + 1) + 1), INT32_MAX)));
        _drain_work += 2 * int64_t(_arc_num) + _node_num;
    }

    // Sends amount units from s to t: along the spanning tree as far as its arcs have room, the
    // rest along other paths (augmentBySearch).
    bool route(int s, int t, Value amount, int64_t work_limit)
    {
        int a = s, b = t;
        while (a != b) {
            if (_succ_num[a] < _succ_num[b])
                a = _parent[a];
            else
                b = _parent[b];
            ++_drain_work;
        }
        const int top = a;
        Value room = amount;
        for (int w = s; w != top; w = _parent[w]) room = std::min(room, treeRoom(w, DIR_UP));
        for (int w = t; w != top; w = _parent[w]) room = std::min(room, treeRoom(w, DIR_DOWN));
        if (room > 0) {
            for (int w = s; w != top; w = _parent[w]) _flow[_pred[w]] += _pred_dir[w] * room;
            for (int w = t; w != top; w = _parent[w]) _flow[_pred[w]] -= _pred_dir[w] * room;
            amount -= room;
        }
        return amount == 0 || augmentBySearch(s, t, amount, work_limit);
    }

    // Sends amount units from s to t along paths of arcs with room (tree or not), found by
    // breadth-first search; then every arc off the tree that the paths left between its bounds
    // is settled (settle), so that the basis is one again.
    bool augmentBySearch(int s, int t, Value amount, int64_t work_limit)
    {
        if (!_adj_valid) buildAdjacency();
        if (_mark.size() != size_t(_node_num + 1)) {
            _mark.assign(_node_num + 1, 0);
            _mark_gen = 0;
        }
        if (_mark_back.size() != _mark.size()) _mark_back.assign(_mark.size(), 0);
        _bfs_arc.resize(_node_num + 1);
        _bfs_arc_back.resize(_node_num + 1);
        _touched.clear();
        auto room_of = [&](int q, bool forward) {
            return forward ? (_cap[q] >= MAX ? INF : _cap[q] - _flow[q]) : _flow[q];
        };
        while (amount > 0) {
            if (++_mark_gen == std::numeric_limits<int>::max()) {
                std::fill(_mark.begin(), _mark.end(), 0);
                std::fill(_mark_back.begin(), _mark_back.end(), 0);
                _mark_gen = 1;
            }
            // Two searches, from s along arcs with room and from t against them, each a level
            // at a time, the smaller frontier first, until they meet.
            const int gen = _mark_gen;
            IntVector &front = _side, &back = _side_back;
            front.assign(1, s);
            back.assign(1, t);
            _mark[s] = gen;
            _mark_back[t] = gen;
            size_t fh = 0, bh = 0;
            int meet = -1;
            if (s == t) meet = s;
            while (meet < 0 && (fh < front.size() || bh < back.size())) {
                const bool forward_side = bh >= back.size() || (fh < front.size() && front.size() - fh <= back.size() - bh);
                const int w = forward_side ? front[fh++] : back[bh++];
                // The work counted is the plain walk's, with or without the shortcuts, so that
                // the limit gives up where it always did; or, counting the real work, a hub met
                // by the other search's arcs counts that walk in place of its own.
                if (!_settings.drain_real_work) {
                    _drain_work += 1 + _adj_first[w + 1] - _adj_first[w];
                    if (_drain_work > work_limit) {
                        if (!_drain_soft) return false;
                        break;
                    }
                }
                if (_settings.drain_shortcuts && _adj_first[w + 1] - _adj_first[w] > _hub_degree) {
                    meet = hubMeet(w, forward_side, forward_side ? back : front, gen);
                    if (meet >= 0) break;
                }
                if (_settings.drain_real_work) {
                    _drain_work += 1 + _adj_first[w + 1] - _adj_first[w];
                    if (_drain_work > work_limit) {
                        if (!_drain_soft) return false;
                        break;
                    }
                }
                for (int k = _adj_first[w]; k < _adj_first[w + 1] && meet < 0; ++k) {
                    const int q = _adj[k];
                    // The forward search leaves w along q's room, the backward one enters w by it.
                    const bool out = _source[q] == w;
                    const int other = out ? _target[q] : _source[q];
                    if (room_of(q, forward_side ? out : !out) <= 0) continue;
                    if (forward_side) {
                        if (_mark[other] == gen) continue;
                        _mark[other] = gen;
                        _bfs_arc[other] = q;
                        if (_mark_back[other] == gen) meet = other;
                        else front.push_back(other);
                    } else {
                        if (_mark_back[other] == gen) continue;
                        _mark_back[other] = gen;
                        _bfs_arc_back[other] = q;
                        if (_mark[other] == gen) meet = other;
                        else back.push_back(other);
                    }
                }
            }
            if (meet < 0) {
                if (!_drain_soft) return false;
                break;
            }
            // The path: s .. meet by the forward arcs, meet .. t by the backward ones.
            Value room = amount;
            for (int w = meet; w != s;) {
                const int q = _bfs_arc[w];
                const bool forward = _target[q] == w;
                room = std::min(room, room_of(q, forward));
                w = forward ? _source[q] : _target[q];
            }
            for (int w = meet; w != t;) {
                const int q = _bfs_arc_back[w];
                const bool forward = _source[q] == w;
                room = std::min(room, room_of(q, forward));
                w = forward ? _target[q] : _source[q];
            }
            for (int w = meet; w != s;) {
                const int q = _bfs_arc[w];
                const bool forward = _target[q] == w;
                _flow[q] += forward ? room : -room;
                if (_state[q] != STATE_TREE) _touched.push_back(q);
                w = forward ? _source[q] : _target[q];
            }
            for (int w = meet; w != t;) {
                const int q = _bfs_arc_back[w];
                const bool forward = _source[q] == w;
                _flow[q] += forward ? room : -room;
                if (_state[q] != STATE_TREE) _touched.push_back(q);
                w = forward ? _target[q] : _source[q];
            }
            amount -= room;
        }
        _drain_left = amount;
        for (int q : _touched)
            if (!settle(q)) return false;
        return true;
    }

    // The meet that walking hub w's arcs in the search on one side (forward_side) would find
    // first, read from the nodes the other search marked (others) when they are few: the first of
    // w's arcs with room in that search's direction whose other end the other search marked
    // (w's arcs lie in increasing order). That end is marked as the walk would mark it, and
    // returned; -1 where the walk finds no meet (or the others are too many to ask), and w's arcs
    // are then walked as any node's.
    int hubMeet(int w, bool forward_side, const IntVector &others, int gen)
    {
        const int degree = _adj_first[w + 1] - _adj_first[w];
        if (others.size() > size_t(degree / 16)) return -1;
        int best = -1;
        for (int x : others) {
            if (_settings.drain_real_work) _drain_work += 1 + _adj_first[x + 1] - _adj_first[x];
            for (int k = _adj_first[x]; k < _adj_first[x + 1]; ++k) {
                const int q = _adj[k];
                if (q >= best && best >= 0) continue;
                const bool out = _source[q] == w;
                if (!out && _target[q] != w) continue;
                const Value room = forward_side == out ? (_cap[q] >= MAX ? INF : _cap[q] - _flow[q]) : _flow[q];
                if (room > 0) best = q;
            }
        }
        if (best < 0) return -1;
        const int x = _source[best] == w ? _target[best] : _source[best];
        if (forward_side) {
            _mark[x] = gen;
            _bfs_arc[x] = best;
        } else {
            _mark_back[x] = gen;
            _bfs_arc_back[x] = best;
        }
        return x;
    }

    // An arc off the tree whose flow lies between its bounds goes to the bound its reduced cost
    // prefers, the difference around its tree cycle; where a tree arc blocks, it leaves the tree
    // and the arc enters.
    bool settle(int q)
    {
        const Value f = _flow[q], cap = _cap[q];
        if (_state[q] == STATE_TREE) return true;
        if (f == 0) {
            _state[q] = STATE_LOWER;
            return true;
        }
        if (f == cap) {
            _state[q] = STATE_UPPER;
            return true;
        }
        int64_t steps = 0;
        const int64_t rc = lazyPotentials()
                               ? treeReducedCost(q, steps)
                               : int64_t(_cost[q]) + int64_t(_pi[_source[q]]) - int64_t(_pi[_target[q]]);
        const bool up = rc < 0 && cap < MAX;
        _state[q] = up ? STATE_LOWER : STATE_UPPER;
        _cap[q] = up ? cap - f : f;
        in_arc = q;
        findJoinNode();
        const bool change = findLeavingArc();
        // Counted as the plain drains count it (the subtree of the cycle's join), also where the
        // potentials are left behind; counting the real work, a pivot that leaves them behind
        // walks the arc's cycle a few times over.
        _drain_work += lazyPotentials() && _settings.drain_real_work ? 1 + 4 * steps : _succ_num[join];
        if (delta >= MAX) {
            _cap[q] = cap;
            return false;
        }
        // changeFlow moves the arc's own flow relative to its state's bound.
        changeFlow(change);
        _cap[q] = cap;
        if (change) {
            if (lazyPotentials()) leavePotentialsBehind();
            updateTreeStructure();
            if (!lazyPotentials()) {
                updatePotential();
                if (_pot_overflow) {
                    _pot_overflow = false;
                    return false;
                }
            }
        } else {
            _state[q] = _flow[q] == 0 ? STATE_LOWER : STATE_UPPER;
        }
        return true;
    }

    // The reduced cost of arc q off the tree, read off its tree cycle: the potentials of the tree
    // differ along each tree arc by its cost, so the path costs from q's ends up to where their
    // paths join give the difference of the two ends' potentials. Adds the nodes walked to steps.
    int64_t treeReducedCost(int q, int64_t &steps) const
    {
        int u = _source[q], v = _target[q];
        int64_t du = 0, dv = 0; // pi(source) - pi(u), pi(target) - pi(v)
        while (u != v) {
            if (_succ_num[u] < _succ_num[v]) {
                du -= int64_t(_pred_dir[u]) * int64_t(_cost[_pred[u]]);
                u = _parent[u];
            } else {
                dv -= int64_t(_pred_dir[v]) * int64_t(_cost[_pred[v]]);
                v = _parent[v];
            }
            ++steps;
        }
        return int64_t(_cost[q]) + du - dv;
    }

    int countTreeArcs() const
    {
        int n = 0;
        for (int e = 0; e < _all_arc_num; ++e)
            if (_state[e] == STATE_TREE) ++n;
        return n;
    }

    // Range the potentials must stay in: the cost type's for the narrow types. For 64-bit costs
    // a range of width ART_COST + 2^61 on the side of the artificial potentials, so that every
    // reduced cost of a searched arc fits 64 bits.
    void setPotentialRange()
    {
        if constexpr (sizeof(Cost) < sizeof(int64_t)) {
            _pi_lo = std::numeric_limits<Cost>::min();
            _pi_hi = std::numeric_limits<Cost>::max();
        } else {
            const int64_t margin = int64_t(1) << 60;
            if (_sum_supply < 0) {
                _pi_lo = -int64_t(ART_COST) - margin;
                _pi_hi = margin;
            } else {
                _pi_lo = -margin;
                _pi_hi = int64_t(ART_COST) + margin;
            }
        }
    }

    // Flow left on an artificial arc proves infeasibility only when the artificial cost exceeds
    // the cost of every path of real arcs; a narrow width cannot always say.
    bool artificialCostExact() const
    {
        return double(_max_abs_cost) * double(_node_num + 1) < double(ART_COST);
    }

    Wide reducedCost(int e) const
    {
        return _state[e] * (Wide(_cost[e]) + Wide(_pi[_source[e]]) - Wide(_pi[_target[e]]));
    }

    // ---- pivot steps -----------------------------------------------------------------------------

    void findJoinNode()
    {
        int u = _source[in_arc];
        int v = _target[in_arc];
        while (u != v) {
            if (_succ_num[u] < _succ_num[v])
                u = _parent[u];
            else
                v = _parent[v];
        }
        join = u;
    }

    // Residual room of the tree arc of u in the direction of the cycle's orientation.
    Value treeRoom(int u, int8_t forward_dir) const
    {
        int e = _pred[u];
        if (_pred_dir[u] == forward_dir) return _cap[e] >= MAX ? INF : _cap[e] - _flow[e];
        return _flow[e];
    }

    bool findLeavingArc()
    {
        int first = _source[in_arc], second = _target[in_arc];
        if (_state[in_arc] != STATE_LOWER) std::swap(first, second);
        delta = _cap[in_arc];
        int result = 0;
        for (int u = first; u != join; u = _parent[u]) {
            Value d = treeRoom(u, DIR_DOWN);
            if (d < delta) {
                delta = d;
                u_out = u;
                result = 1;
            }
        }
        for (int u = second; u != join; u = _parent[u]) {
            Value d = treeRoom(u, DIR_UP);
            if (d <= delta) {
                delta = d;
                u_out = u;
                result = 2;
            }
        }
        if (result == 1) {
            u_in = first;
            v_in = second;
        } else {
            u_in = second;
            v_in = first;
        }
        return result != 0;
    }

    void changeFlow(bool change)
    {
        if (delta > 0) {
            Value val = _state[in_arc] * delta;
            _flow[in_arc] += val;
            for (int u = _source[in_arc]; u != join; u = _parent[u]) _flow[_pred[u]] -= _pred_dir[u] * val;
            for (int u = _target[in_arc]; u != join; u = _parent[u]) _flow[_pred[u]] += _pred_dir[u] * val;
        }
        if (change) {
            _state[in_arc] = STATE_TREE;
            int out = _pred[u_out];
            _state[out] = _flow[out] == 0 ? STATE_LOWER : STATE_UPPER;
        } else {
            _state[in_arc] = static_cast<int8_t>(-_state[in_arc]);
        }
    }

    void link(int a, int b)
    {
        _thread[a] = b;
        _rev_thread[b] = a;
    }

    // Replaces the tree arc of u_out by in_arc: the stem from u_in up to u_out is reversed and
    // the subtree of u_out, re-hung under v_in, moves in thread order to follow v_in.
    void updateTreeStructure()
    {
        const int old_rev_thread = _rev_thread[u_out];
        const int old_succ_num = _succ_num[u_out];
        const int old_last_succ = _last_succ[u_out];
        v_out = _parent[u_out];

        if (u_in == u_out) {
            _parent[u_in] = v_in;
            _pred[u_in] = in_arc;
            _pred_dir[u_in] = u_in == _source[in_arc] ? DIR_UP : DIR_DOWN;
            if (_thread[v_in] != u_out) {
                // Cut the subtree out of the thread and splice it in behind v_in.
                link(old_rev_thread, _thread[old_last_succ]);
                int after = _thread[v_in];
                link(v_in, u_out);
                link(old_last_succ, after);
            }
        } else {
            // Where the thread goes on after the moved subtree.
            int thread_continue = old_rev_thread == v_in ? _thread[old_last_succ] : _thread[v_in];

            int stem = u_in, par_stem = v_in;
            int last = _last_succ[u_in];
            int after = _thread[last];
            _thread[v_in] = u_in;
            _dirty_revs.clear();
            _dirty_revs.push_back(v_in);
            while (stem != u_out) {
                int next_stem = _parent[stem];
                // The rest of next_stem's subtree follows the part already placed.
                _thread[last] = next_stem;
                _dirty_revs.push_back(last);
                link(_rev_thread[stem], after);
                _parent[stem] = par_stem;
                par_stem = stem;
                stem = next_stem;
                last = _last_succ[stem] == _last_succ[par_stem] ? _rev_thread[par_stem] : _last_succ[stem];
                after = _thread[last];
            }
            _parent[u_out] = par_stem;
            link(last, thread_continue);
            _last_succ[u_out] = last;
            if (old_rev_thread != v_in) link(old_rev_thread, after);
            for (int u : _dirty_revs) _rev_thread[_thread[u]] = u;

            // Stem from u_out down to u_in: tree arcs, directions, subtree sizes and ends.
            int sub = 0;
            const int stem_last = _last_succ[u_out];
            for (int u = u_out, p = _parent[u]; u != u_in; u = p, p = _parent[u]) {
                _pred[u] = _pred[p];
                _pred_dir[u] = static_cast<int8_t>(-_pred_dir[p]);
                sub += _succ_num[u] - _succ_num[p];
                _succ_num[u] = sub;
                _last_succ[p] = stem_last;
            }
            _pred[u_in] = in_arc;
            _pred_dir[u_in] = u_in == _source[in_arc] ? DIR_UP : DIR_DOWN;
            _succ_num[u_in] = old_succ_num;
        }

        // Last successors of the ancestors of v_in and of v_out.
        const int up_limit_out = _last_succ[join] == v_in ? join : -1;
        const int last_succ_out = _last_succ[u_out];
        for (int u = v_in; u != -1 && _last_succ[u] == v_in; u = _parent[u]) _last_succ[u] = last_succ_out;
        if (join != old_rev_thread && v_in != old_rev_thread) {
            for (int u = v_out; u != up_limit_out && _last_succ[u] == old_last_succ; u = _parent[u])
                _last_succ[u] = old_rev_thread;
        } else if (last_succ_out != old_last_succ) {
            for (int u = v_out; u != up_limit_out && _last_succ[u] == old_last_succ; u = _parent[u])
                _last_succ[u] = last_succ_out;
        }

        for (int u = v_in; u != join; u = _parent[u]) _succ_num[u] += old_succ_num;
        for (int u = v_out; u != join; u = _parent[u]) _succ_num[u] -= old_succ_num;
    }

    // Shifts the potentials of u_in's subtree so that in_arc gets reduced cost 0. A potential
    // that would leave its range stops the run with POTENTIAL_OVERFLOW.
    void updatePotential()
    {
        Wide sigma = Wide(_pi[v_in]) - Wide(_pi[u_in]) - Wide(_pred_dir[u_in]) * Wide(_cost[in_arc]);
        int end = _thread[_last_succ[u_in]];
        // Locals: a store through the potentials (a character type for the narrow widths) would
        // otherwise make every step reload the arrays' addresses and the range.
        Cost *const pi = _pi.data();
        const int *const thread = _thread.data();
        const Wide lo = _pi_lo, hi = _pi_hi;
        for (int u = u_in; u != end; u = thread[u]) {
            Wide v;
            if (__builtin_add_overflow(Wide(pi[u]), sigma, &v) || v < lo || v > hi) {
                _pot_overflow = true;
                return;
            }
            pi[u] = static_cast<Cost>(v);
        }
    }

    // Folds _pi_shift into the stored potentials (every one is in range, so each fits the cost
    // type) and makes the bounds exact.
    void foldPotentialShift()
    {
        if constexpr (SHIFT_SMALLER_SIDE) {
            const Wide k = static_cast<Wide>(_pi_shift); // stored and true values both fit: |k| < 2^16
            Cost *const pi = _pi.data();
            const int n = _node_num;
            Cost lo = std::numeric_limits<Cost>::max(), hi = std::numeric_limits<Cost>::min();
            for (int u = 0; u <= n; ++u) {
                const Cost v = static_cast<Cost>(Wide(pi[u]) + k);
                pi[u] = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            _pi_shift = 0;
            _pi_bound_lo = lo;
            _pi_bound_hi = hi;
            _pi_bounds_known = true;
        }
    }

    // Whether the nodes outside u_in's subtree can take the shift of -sigma (see _pi_shift).
    bool otherSideShiftSafe(int64_t sigma) const
    {
        constexpr int64_t type_lo = std::numeric_limits<Cost>::min(), type_hi = std::numeric_limits<Cost>::max();
        const int64_t k = _pi_shift + sigma;
        return _pi_bounds_known && _pi_bound_lo + sigma >= _pi_lo && _pi_bound_hi + sigma <= _pi_hi &&
               _pi_bound_lo - k >= type_lo && _pi_bound_hi - k <= type_hi;
    }

    // updatePotential of a run: the smaller side of the tree moves (see _pi_shift).
    void updatePotentialInRun()
    {
        if constexpr (!SHIFT_SMALLER_SIDE) {
            updatePotential();
        } else {
            if (!_settings.shift_smaller_side) {
                updatePotential();
                return;
            }
            const int64_t sigma = int64_t(_pi[v_in]) - int64_t(_pi[u_in]) - int64_t(_pred_dir[u_in]) * int64_t(_cost[in_arc]);
            const int total = _node_num + 1;
            if (2 * int64_t(_succ_num[u_in]) > total) {
                if (!otherSideShiftSafe(sigma)) foldPotentialShift();
                if (otherSideShiftSafe(sigma)) {
                    // The others keep their potentials: their stored values move by -sigma.
                    Cost *const pi = _pi.data();
                    const int *const thread = _thread.data();
                    const int first = u_in;
                    const Wide down = static_cast<Wide>(sigma);
                    Cost lo = std::numeric_limits<Cost>::max(), hi = std::numeric_limits<Cost>::min();
                    for (int u = thread[_last_succ[first]]; u != first; u = thread[u]) {
                        const Cost v = static_cast<Cost>(Wide(pi[u]) - down); // fits: the bounds say so
                        pi[u] = v;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                    _pi_shift += sigma;
                    _pi_bound_lo = std::min<int64_t>(lo + _pi_shift, _pi_bound_lo + sigma);
                    _pi_bound_hi = std::max<int64_t>(hi + _pi_shift, _pi_bound_hi + sigma);
                    return;
                }
            }
            // The subtree moves, each new potential checked as in updatePotential; its stored
            // values must fit the type with the present shift, else the shift is folded first.
            if (_pi_shift != 0 &&
                !(_pi_bounds_known && _pi_bound_lo + sigma - _pi_shift >= std::numeric_limits<Cost>::min() &&
                  _pi_bound_hi + sigma - _pi_shift <= std::numeric_limits<Cost>::max()))
                foldPotentialShift();
            // In stored values: the range moves by the shift (stored + k must stay in range).
            const int64_t k = _pi_shift;
            const int64_t range_lo = int64_t(_pi_lo) - k, range_hi = int64_t(_pi_hi) - k;
            Cost *const pi = _pi.data();
            const int *const thread = _thread.data();
            const int end = thread[_last_succ[u_in]];
            int64_t lo = std::numeric_limits<int64_t>::max(), hi = std::numeric_limits<int64_t>::min();
            for (int u = u_in; u != end; u = thread[u]) {
                const int64_t v = int64_t(pi[u]) + sigma;
                if (v < range_lo || v > range_hi) {
                    _pot_overflow = true;
                    _pi_bounds_known = false;
                    return;
                }
                pi[u] = static_cast<Cost>(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            lo += k;
            hi += k;
            if (_pi_bounds_known) {
                _pi_bound_lo = std::min(_pi_bound_lo, lo);
                _pi_bound_hi = std::max(_pi_bound_hi, hi);
            }
        }
    }

    // One pivot on in_arc. False when the cycle has no finite leaving arc (unbounded).
    bool pivot()
    {
        findJoinNode();
        bool change = findLeavingArc();
        if (delta >= MAX) return false;
        changeFlow(change);
        if (change) {
            updateTreeStructure();
            updatePotentialInRun();
        }
        return true;
    }

    // Graph mode: a few pivots on promising arcs before the search starts.
    bool initialPivots()
    {
        if (!_graph) return true;
        Value total = 0;
        std::vector<Node> supply_nodes, demand_nodes;
        for (NodeIt n(*_graph); n != lemon::INVALID; ++n) {
            Value s = _supply[(*_node_id)[n]];
            if (s > 0) {
                total += s;
                supply_nodes.push_back(n);
            } else if (s < 0) {
                demand_nodes.push_back(n);
            }
        }
        if (_sum_supply > 0) total -= _sum_supply;
        if (total <= 0) return true;

        IntVector arcs;
        if (_sum_supply >= 0 && supply_nodes.size() == 1 && demand_nodes.size() == 1) {
            // Reverse search from the demand node over arcs that can carry the whole supply.
            typename GR::template NodeMap<bool> reached(*_graph, false);
            Node s = supply_nodes[0], t = demand_nodes[0];
            std::vector<Node> stack{t};
            reached[t] = true;
            while (!stack.empty()) {
                Node v = stack.back();
                stack.pop_back();
                if (v == s) break;
                for (InArcIt a(*_graph, v); a != lemon::INVALID; ++a) {
                    Node u = _graph->source(a);
                    if (reached[u]) continue;
                    int j = (*_arc_id)[a];
                    if (_cap[j] >= total) {
                        arcs.push_back(j);
                        reached[u] = true;
                        stack.push_back(u);
                    }
                }
            }
        } else if (_sum_supply >= 0) {
            for (Node v : demand_nodes) {
                int best = -1;
                for (InArcIt a(*_graph, v); a != lemon::INVALID; ++a) {
                    int j = (*_arc_id)[a];
                    if (best < 0 || _cost[j] < _cost[best]) best = j;
                }
                if (best >= 0) arcs.push_back(best);
            }
        } else {
            for (Node u : supply_nodes) {
                int best = -1;
                for (OutArcIt a(*_graph, u); a != lemon::INVALID; ++a) {
                    int j = (*_arc_id)[a];
                    if (best < 0 || _cost[j] < _cost[best]) best = j;
                }
                if (best >= 0) arcs.push_back(best);
            }
        }
        for (int j : arcs) {
            in_arc = j;
            if (reducedCost(in_arc) >= 0) continue;
            if (!pivot()) return false;
            if (_pot_overflow) return true;
        }
        return true;
    }

    // The overflow guard: the potentials' distance from the host node must stay within the bound;
    // a host potential beyond the normalisation bound first shifts every potential by it.
    bool overflowGuard()
    {
        const int64_t bound = _settings.overflow_cost_bound;
        const int64_t h = _pi[_host_node];
        if ((h < 0 ? -h : h) <= _settings.host_normalization_bound) {
            for (int k = 0; k <= _node_num; ++k) {
                int64_t d = int64_t(_pi[k]) - h;
                if (d > bound || d < -bound) return false;
            }
            return true;
        }
        for (int k = 0; k <= _node_num; ++k) {
            int64_t v = int64_t(_pi[k]) - h;
            if (v < int64_t(_pi_lo) || v > int64_t(_pi_hi)) return false;
            _pi[k] = static_cast<Cost>(v);
            if (v > bound || v < -bound) return false;
        }
        return true;
    }

    bool guardDue(uint64_t i) const
    {
        return _overflow_check && _settings.datatype_check && _settings.datatype_check_threshold > 0 &&
               i % uint64_t(_settings.datatype_check_threshold) == 0;
    }

    // The end steps of a run that found no entering arc.
    ProblemType finish(bool skip_initial)
    {
        if (!skip_initial) {
            for (int e = _search_arc_num; e != _all_arc_num; ++e)
                if (_flow[e] != 0) return artificialCostExact() ? INFEASIBLE : POTENTIAL_OVERFLOW;
        }
        if (_have_lower) {
            for (int i = 0; i < _arc_num; ++i) {
                Value c = _lower[i];
                if (c != 0) {
                    _flow[i] += c;
                    _supply[_source[i]] += c;
                    _supply[_target[i]] -= c;
                }
            }
        }
        if (_sum_supply == 0) {
            Wide shift = 0;
            if (_stype == GEQ) {
                Wide mx = std::numeric_limits<Wide>::min();
                for (int i = 0; i < _node_num; ++i) mx = std::max<Wide>(mx, _pi[i]);
                if (mx > 0) shift = mx;
            } else {
                Wide mn = std::numeric_limits<Wide>::max();
                for (int i = 0; i < _node_num; ++i) mn = std::min<Wide>(mn, _pi[i]);
                if (mn < 0) shift = mn;
            }
            if (shift != 0) {
                for (int i = 0; i < _node_num; ++i) {
                    Wide v = Wide(_pi[i]) - shift;
                    if (v < Wide(std::numeric_limits<Cost>::min()) || v > Wide(std::numeric_limits<Cost>::max()))
                        return POTENTIAL_OVERFLOW;
                }
                for (int i = 0; i < _node_num; ++i) _pi[i] = static_cast<Cost>(Wide(_pi[i]) - shift);
            }
        }
        return OPTIMAL;
    }

    // ---- first-eligible scans ----------------------------------------------------------------------

    // Hands chunks 0, 1, ... of a parallel scan out in that order from one counter, one task a
    // thread, each calling body(c) until the chunks run out or body returns false (that thread
    // then takes no more); a scan that stops at a hit thus starts no chunk far past it.
    template <typename F>
    void chunksInOrder(int64_t nchunks, F &&body)
    {
        std::atomic<int64_t> next(0);
        _threads.parallel_for(0, std::min<int64_t>(_threads.threads(), nchunks), 1, [&](int64_t, int64_t) {
            for (int64_t c = next.fetch_add(1, std::memory_order_relaxed); c < nchunks && body(c);
                 c = next.fetch_add(1, std::memory_order_relaxed)) {
            }
        });
    }

    // Lowers an atomic to v where v is below it.
    template <typename T>
    static void lowerTo(std::atomic<T> &a, T v)
    {
        T cur = a.load(std::memory_order_relaxed);
        while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
        }
    }

    // The first eligible position of [lo, hi) in cyclic order from 'from' (lo <= from <= hi), or
    // -1. With 'parallel' the offsets past a sequential prefix are priced on the solver's threads:
    // each thread takes the next chunk in cyclic order and finds its first eligible offset; the
    // lowest one found is the answer, and no chunk past an offset already found is started, so a
    // hit shortly after the prefix costs little work beyond it. Either way the position is the
    // one the plain scan finds.
    int firstEligibleInCycle(int lo, int hi, int from, bool parallel)
    {
        if (!parallel) {
            const int e = firstEligible(from, hi);
            return e >= 0 ? e : firstEligible(lo, from);
        }
        const int64_t n = int64_t(hi) - lo;
        const int64_t prefix = std::min<int64_t>(std::max(_settings.first_eligible_prefix, 0), n);
        const int e = firstEligibleOffsets(lo, hi, from, 0, prefix);
        if (e >= 0 || prefix == n) return e;
        const int64_t chunk = std::max<int64_t>(prefix / 2, 16);
        const int64_t nchunks = (n - prefix + chunk - 1) / chunk;
        std::atomic<int64_t> lowest(n);
        chunksInOrder(nchunks, [&](int64_t c) {
            const int64_t b = prefix + c * chunk;
            if (b >= lowest.load(std::memory_order_relaxed)) return false;
            const int f = firstEligibleOffsets(lo, hi, from, b, std::min<int64_t>(n, b + chunk));
            if (f < 0) return true;
            lowerTo(lowest, f >= from ? int64_t(f) - from : int64_t(f) - lo + hi - from);
            return false;
        });
        const int64_t k = lowest.load();
        if (k >= n) return -1;
        return int(k < int64_t(hi) - from ? from + k : k - (int64_t(hi) - from) + lo);
    }

    // The first eligible position among the cyclic offsets [b, e) of [lo, hi) from 'from', or -1.
    int firstEligibleOffsets(int lo, int hi, int from, int64_t b, int64_t e) const
    {
        const int64_t split = int64_t(hi) - from; // offsets below it lie in [from, hi)
        if (b < split) {
            const int f = firstEligible(int(from + b), int(from + std::min(e, split)));
            if (f >= 0 || e <= split) return f;
            b = split;
        }
        return firstEligible(int(lo + b - split), int(lo + e - split));
    }

    // The arrays a pricing loop reads, held as locals: a store in the loop (a counter kept in the
    // solver, an append to a list) would otherwise make every position reload the arrays'
    // addresses, since the arrays read are of a character type.
    struct PricingView
    {
        const int8_t *state;
        const Cost *cost;
        const int *source;
        const int *target;
        const Cost *pi;

        explicit PricingView(const NetworkSimplex &ns)
            : state(ns._state.data()), cost(ns._cost.data()), source(ns._source.data()), target(ns._target.data()),
              pi(ns._pi.data())
        {
        }
        bool eligible(int e) const
        {
            return Wide(state[e]) * (Wide(cost[e]) + Wide(pi[source[e]]) - Wide(pi[target[e]])) < 0;
        }
    };

    // The first eligible position in [begin, end), or -1.
    int firstEligible(int begin, int end) const
    {
        const PricingView v(*this);
        for (int e = begin; e < end; ++e)
            if (v.eligible(e)) return e;
        return -1;
    }

    // Appends the eligible positions of [begin, end) to 'out' in ascending order.
    void eligibleIn(int begin, int end, IntVector &out) const
    {
        const PricingView v(*this);
        for (int e = begin; e < end; ++e)
            if (v.eligible(e)) out.push_back(e);
    }

    // ---- pivot rules -----------------------------------------------------------------------------

    // Rule 0: the first eligible arc after the last entering one.
    class FirstEligiblePivotRule
    {
        NetworkSimplex &_ns;
        int _next_arc = 0;

    public:
        int _search_count = 0;
        uint64_t _examined = 0;

        explicit FirstEligiblePivotRule(NetworkSimplex &ns) : _ns(ns) {}

        bool findEnteringArc()
        {
            ++_search_count;
            const int m = _ns._search_arc_num;
            const int from = _next_arc;
            const int e = _ns.firstEligibleInCycle(0, m, from, _ns.parallelScan());
            // The positions priced: up to the entering one, or all of them.
            _examined += e < 0 ? uint64_t(m) : uint64_t(e >= from ? e - from + 1 : m - from + e + 1);
            if (e < 0) return false;
            _ns.in_arc = e;
            _next_arc = e + 1;
            return true;
        }
    };

    // Rule 1: the most negative reduced cost of all arcs.
    class BestEligiblePivotRule
    {
        NetworkSimplex &_ns;

    public:
        explicit BestEligiblePivotRule(NetworkSimplex &ns) : _ns(ns) {}

        bool findEnteringArc()
        {
            Wide min = 0;
            for (int e = 0; e < _ns._search_arc_num; ++e) {
                Wide c = _ns.reducedCost(e);
                if (c < min) {
                    min = c;
                    _ns.in_arc = e;
                }
            }
            return min < 0;
        }
    };

    // Rule 2: the best arc of the first block (sqrt(m) arcs) that holds an eligible one.
    class BlockSearchPivotRule
    {
        NetworkSimplex &_ns;
        int _next_arc = 0;
        int _block_size;

    public:
        explicit BlockSearchPivotRule(NetworkSimplex &ns) : _ns(ns)
        {
            _block_size = std::max(int(std::sqrt(double(_ns._search_arc_num))), 10);
        }

        bool findEnteringArc()
        {
            const int m = _ns._search_arc_num;
            Wide min = 0;
            int cnt = _block_size;
            int e = _next_arc;
            for (int pass = 0; pass < 2; ++pass) {
                int end = pass == 0 ? m : _next_arc;
                for (e = pass == 0 ? _next_arc : 0; e < end; ++e) {
                    Wide c = _ns.reducedCost(e);
                    if (c < min) {
                        min = c;
                        _ns.in_arc = e;
                    }
                    if (--cnt == 0) {
                        if (min < 0) {
                            _next_arc = e;
                            return true;
                        }
                        cnt = _block_size;
                    }
                }
            }
            return min < 0;
        }
    };

    // Rule 3: a list of eligible arcs from a major search, re-priced in a few minor iterations.
    class CandidateListPivotRule
    {
        NetworkSimplex &_ns;
        IntVector _candidates;
        int _list_length, _minor_limit;
        int _curr_length = 0, _minor_count = 0;
        int _next_arc = 0;

    public:
        explicit CandidateListPivotRule(NetworkSimplex &ns) : _ns(ns)
        {
            double m = _ns._search_arc_num;
            _list_length = std::max(int(0.25 * std::sqrt(m)), 10);
            _minor_limit = std::max(int(0.1 * _list_length), 3);
            _candidates.resize(_list_length);
        }

        bool findEnteringArc()
        {
            if (_curr_length > 0 && _minor_count < _minor_limit) {
                ++_minor_count;
                Wide min = 0;
                for (int i = 0; i < _curr_length; ++i) {
                    int e = _candidates[i];
                    Wide c = _ns.reducedCost(e);
                    if (c < min) {
                        min = c;
                        _ns.in_arc = e;
                    } else if (c >= 0) {
                        _candidates[i--] = _candidates[--_curr_length];
                    }
                }
                if (min < 0) return true;
            }
            const int m = _ns._search_arc_num;
            Wide min = 0;
            _curr_length = 0;
            for (int pass = 0; pass < 2; ++pass) {
                int end = pass == 0 ? m : _next_arc;
                for (int e = pass == 0 ? _next_arc : 0; e < end; ++e) {
                    Wide c = _ns.reducedCost(e);
                    if (c < 0) {
                        _candidates[_curr_length++] = e;
                        if (c < min) {
                            min = c;
                            _ns.in_arc = e;
                        }
                        if (_curr_length == _list_length) {
                            _minor_count = 1;
                            _next_arc = e;
                            return true;
                        }
                    }
                }
            }
            if (_curr_length == 0) return false;
            _minor_count = 1;
            return true;
        }
    };

    // Rule 4: a list kept sorted at its head by reduced cost, extended block by block.
    class AlteringListPivotRule
    {
        NetworkSimplex &_ns;
        int _block_size, _head_length;
        IntVector _candidates;
        int _curr_length = 0;
        int _next_arc = 0;
        std::vector<Wide> _cand_cost;

    public:
        explicit AlteringListPivotRule(NetworkSimplex &ns) : _ns(ns)
        {
            _block_size = std::max(int(std::sqrt(double(_ns._search_arc_num))), 10);
            _head_length = std::max(int(0.01 * _block_size), 3);
            _candidates.resize(_head_length + _block_size);
            _cand_cost.resize(_ns._search_arc_num);
        }

        bool findEnteringArc()
        {
            for (int i = 0; i < _curr_length; ++i) {
                int e = _candidates[i];
                Wide c = _ns.reducedCost(e);
                if (c < 0)
                    _cand_cost[e] = c;
                else
                    _candidates[i--] = _candidates[--_curr_length];
            }
            const int m = _ns._search_arc_num;
            int cnt = _block_size;
            int limit = _head_length;
            int stop = _next_arc;
            bool stopped = false;
            for (int pass = 0; pass < 2 && !stopped; ++pass) {
                int end = pass == 0 ? m : _next_arc;
                for (int e = pass == 0 ? _next_arc : 0; e < end; ++e) {
                    Wide c = _ns.reducedCost(e);
                    if (c < 0) {
                        _cand_cost[e] = c;
                        if (_curr_length == int(_candidates.size())) _candidates.push_back(e);
                        else _candidates[_curr_length] = e;
                        ++_curr_length;
                    }
                    if (--cnt == 0) {
                        if (_curr_length > limit) {
                            stop = e;
                            stopped = true;
                            break;
                        }
                        limit = 0;
                        cnt = _block_size;
                    }
                }
            }
            if (_curr_length == 0) return false;
            int new_length = std::min(_head_length + 1, _curr_length);
            std::partial_sort(_candidates.begin(), _candidates.begin() + new_length,
                              _candidates.begin() + _curr_length,
                              [this](int a, int b) { return _cand_cost[a] < _cand_cost[b]; });
            _ns.in_arc = _candidates[0];
            _next_arc = stop;
            _candidates[0] = _candidates[new_length - 1];
            _curr_length = new_length - 1;
            return true;
        }
    };

    // Rule 5: a sequential sweep along the out-arc order, then parallel block pricing.
    class ParallelBlockSearchPivotRule
    {
        NetworkSimplex &_ns;
        int _m;
        int _host;
        int _long_searches = 0;
        int _next_node = 1;
        int _host_arc = 0;
        int _call_mod3 = 0;
        int _node_num;
        IntVector _candidates;
        int _curr_block = 0;
        int _num_blocks = 1;
        int _block_size;

    public:
        int _search_count = 0;
        uint64_t _examined = 0;

        explicit ParallelBlockSearchPivotRule(NetworkSimplex &ns) : _ns(ns)
        {
            if (_ns._host_node != 0) MSG_INTERNAL_ERROR::report("_host_node == 0", "RTM", __FILE__, __LINE__);
            _m = _ns._search_arc_num;
            _host = _ns._host_node;
            _node_num = _ns._node_num;
            _host_arc = _ns._first_out.empty() ? 0 : _ns._first_out[_host];
            _block_size = std::max(_ns._settings.block_size, 1);
            setBlocks();
        }

        void setBlocks()
        {
            _m = _ns._search_arc_num;
            _num_blocks = std::max(int(double(_m) / double(_block_size)), 1);
            _curr_block = 0;
            _candidates.clear();
        }

        // First phase: node by node along the out-arc order.
        bool findEnteringArcSequential()
        {
            ++_search_count;
            const IntVector &fo = _ns._first_out;
            if (++_call_mod3 == 3) {
                _call_mod3 = 0;
                int p = _host_arc;
                if (p == fo[_host + 1]) {
                    _host_arc = fo[_host];
                } else {
                    for (int k = 0; k < 128 && p < fo[_host + 1]; ++k, ++p) {
                        ++_examined;
                        if (_ns.reducedCost(p) < 0) {
                            _ns.in_arc = p;
                            _host_arc = p + 1;
                            return true;
                        }
                    }
                    _host_arc = p == fo[_host + 1] ? fo[_host] : p;
                }
            }
            const int s = _next_node;
            int found = -1, step = 0, found_node = -1;
            if (_ns.parallelSweep()) {
                // The sweep's nodes hold the positions [fo[host + 1], fo[node_num]) in node order, so
                // it is a cyclic first-eligible scan of them from the first out-arc of node s.
                const int lo = fo[_host + 1], hi = fo[_node_num], from = fo[s];
                found = _ns.firstEligibleInCycle(lo, hi, from, true);
                if (found >= 0) {
                    const int *const f = fo.data();
                    found_node = int(std::upper_bound(f + _host + 1, f + _node_num + 1, found) - f) - 1;
                    step = found >= from ? 3 : 4;
                    _examined += uint64_t(found >= from ? found - from + 1 : hi - from + found - lo + 1);
                } else {
                    _examined += uint64_t(hi - lo);
                }
            } else {
                for (int u = s; u < _node_num && found < 0; ++u) {
                    found = firstEligibleOutArc(u);
                    if (found >= 0) {
                        found_node = u;
                        step = 3;
                    }
                }
                for (int u = _host + 1; u < s && found < 0; ++u) {
                    found = firstEligibleOutArc(u);
                    if (found >= 0) {
                        found_node = u;
                        step = 4;
                    }
                }
            }
            if (found < 0) {
                for (int e = fo[_host]; e < fo[_host + 1]; ++e) {
                    ++_examined;
                    if (_ns.reducedCost(e) < 0) {
                        found = e;
                        found_node = _host;
                        step = 5;
                        break;
                    }
                }
            }
            if (found < 0) return false;
            _next_node = found_node + 1;
            const int64_t e = found, fs = fo[s];
            int64_t len;
            if (step == 3)
                len = e - fs + 129;
            else if (step == 4)
                len = int64_t(_m) - fs - fo[_host + 1] + e + 2;
            else
                len = 2 * e - fs + _m - fo[_host] - fo[_host + 1] + 3;
            if (len > 100000) {
                if (++_long_searches >= 5 && _search_count > 100) return false;
            } else {
                _long_searches = 0;
            }
            _ns.in_arc = found;
            return true;
        }

        // The first eligible out-arc of node u (in out-arc order u is every arc's source, so its
        // potential is read once), or -1.
        int firstEligibleOutArc(int u)
        {
            const int begin = _ns._first_out[u], end = _ns._first_out[u + 1];
            const int8_t *const state = _ns._state.data();
            const Cost *const cost = _ns._cost.data();
            const int *const target = _ns._target.data();
            const Cost *const pi = _ns._pi.data();
            const Wide pu = pi[u];
            for (int e = begin; e < end; ++e) {
                if (Wide(state[e]) * (Wide(cost[e]) + pu - Wide(pi[target[e]])) < 0) {
                    _examined += uint64_t(e - begin + 1);
                    return e;
                }
            }
            _examined += uint64_t(end - begin);
            return -1;
        }

        // Second phase: the highest-positioned candidate of the current block that is still
        // eligible; blocks are priced in parallel when the candidates run out.
        bool findEnteringArcParallel()
        {
            for (;;) {
                while (_candidates.empty()) {
                    if (_ns.parallelBlockRest()) {
                        if (!priceBlock(_curr_block) && !priceRest()) return false;
                        continue;
                    }
                    bool any = false;
                    for (int b = _curr_block; b < _num_blocks && !any; ++b)
                        if (priceBlock(b)) {
                            _curr_block = b;
                            any = true;
                        }
                    for (int b = 0; b < _curr_block && !any; ++b)
                        if (priceBlock(b)) {
                            _curr_block = b;
                            any = true;
                        }
                    if (!any) return false;
                }
                while (!_candidates.empty()) {
                    int e = _candidates.back();
                    _candidates.pop_back();
                    if (_ns.reducedCost(e) < 0) {
                        ++_search_count;
                        _ns.in_arc = e;
                        return true;
                    }
                }
            }
        }

    private:
        static constexpr int64_t CHUNK = 4096; // positions a task prices at once in the block phase

        int64_t blockBegin(int b) const { return int64_t(b) * _block_size; }
        int64_t blockEnd(int b) const { return b == _num_blocks - 1 ? _m : int64_t(b + 1) * _block_size; }

        // The blocks after the current one, in the cyclic order the block-by-block search takes
        // them, priced in one parallel call: chunks of CHUNK positions handed out in that order
        // from one counter, none past the first block found to hold an eligible arc. Every chunk of
        // the blocks up to that one is priced, so it becomes the current block with the candidates,
        // and the positions counted, of the block-by-block search.
        bool priceRest()
        {
            _candidates.clear();
            const int rest = _num_blocks - 1;
            if (rest <= 0) return false;
            // first_chunk[k]: the first chunk of the k-th block after the current one (k from 1).
            std::vector<int64_t> first_chunk(size_t(rest) + 2, 0);
            for (int k = 1; k <= rest; ++k) {
                const int b = (_curr_block + k) % _num_blocks;
                first_chunk[size_t(k) + 1] = first_chunk[size_t(k)] + (blockEnd(b) - blockBegin(b) + CHUNK - 1) / CHUNK;
            }
            const int64_t nchunks = first_chunk[size_t(rest) + 1];
            std::vector<IntVector> found(static_cast<size_t>(nchunks));
            std::atomic<int> lowest(rest + 1);
            _ns.chunksInOrder(nchunks, [&](int64_t c) {
                const int k = int(std::upper_bound(first_chunk.begin() + 1, first_chunk.end(), c) - first_chunk.begin()) - 1;
                if (k > lowest.load(std::memory_order_relaxed)) return false;
                const int b = (_curr_block + k) % _num_blocks;
                const int64_t lo = blockBegin(b) + (c - first_chunk[size_t(k)]) * CHUNK;
                _ns.eligibleIn(int(lo), int(std::min(blockEnd(b), lo + CHUNK)), found[size_t(c)]);
                if (!found[size_t(c)].empty()) lowerTo(lowest, k);
                return true;
            });
            const int hit = lowest.load();
            for (int k = 1; k <= std::min(hit, rest); ++k) {
                const int b = (_curr_block + k) % _num_blocks;
                _examined += uint64_t(blockEnd(b) - blockBegin(b));
            }
            if (hit > rest) return false;
            for (int64_t c = first_chunk[size_t(hit)]; c < first_chunk[size_t(hit) + 1]; ++c)
                _candidates.insert(_candidates.end(), found[size_t(c)].begin(), found[size_t(c)].end());
            _curr_block = (_curr_block + hit) % _num_blocks;
            return true;
        }

        // Collects the eligible positions of block b in ascending order. The block is split into
        // fixed chunks, each collected by one task and joined in chunk order, so the list is the
        // same for every thread count.
        bool priceBlock(int b)
        {
            const int64_t begin = blockBegin(b), end = blockEnd(b), chunk = CHUNK;
            _candidates.clear();
            if (begin >= end) return false;
            _examined += uint64_t(end - begin);
            const int64_t nchunks = (end - begin + chunk - 1) / chunk;
            std::vector<IntVector> found(nchunks);
            _ns._threads.parallel_for(0, nchunks, 1, [&](int64_t cb, int64_t ce) {
                for (int64_t c = cb; c < ce; ++c) {
                    const int lo = int(begin + c * chunk), hi = int(std::min(end, begin + (c + 1) * chunk));
                    _ns.eligibleIn(lo, hi, found[c]);
                }
            });
            for (const IntVector &v : found) _candidates.insert(_candidates.end(), v.begin(), v.end());
            return !_candidates.empty();
        }
    };

    // ---- the main loop ---------------------------------------------------------------------------

    template <typename RULE>
    void printStatistics(const RULE &rule, const char *name, PivotStatistics *statistics)
    {
        double per = rule._search_count > 0 ? double(rule._examined) / double(rule._search_count) : 0.0;
        _settings.log.print("%s: Number of pivots: %d", name, rule._search_count);
        _settings.log.print("%s: Number of arcs searched per pivot: %.2f", name, per);
        if (statistics) {
            statistics->num_pivots = rule._search_count;
            statistics->arcs_searched_per_pivot = per;
            statistics->num_nodes = _node_num;
            statistics->num_arcs = _search_arc_num;
        }
    }

    ProblemType start(int rule, const char *name, PivotStatistics *statistics, bool limit_on, int pivot_limit,
                      bool skip_initial)
    {
        if (_cost_overflow) return POTENTIAL_OVERFLOW;
        _pi_shift = 0;
        _pi_bounds_known = false;
        const ProblemType res = startRule(rule, name, statistics, limit_on, pivot_limit, skip_initial);
        if (_pi_shift != 0) foldPotentialShift();
        return res;
    }

    ProblemType startRule(int rule, const char *name, PivotStatistics *statistics, bool limit_on, int pivot_limit,
                          bool skip_initial)
    {
        switch (rule) {
        case FIRST_ELIGIBLE: {
            FirstEligiblePivotRule r(*this);
            if (parallelScan())
                _settings.log.print("%s: First-eligible pricing past %d positions on %d threads", name,
                                    _settings.first_eligible_prefix, _threads.threads());
            ProblemType res = loop(r, skip_initial, limit_on, pivot_limit);
            printStatistics(r, name, statistics);
            return res;
        }
        case BEST_ELIGIBLE: {
            BestEligiblePivotRule r(*this);
            return loop(r, skip_initial, limit_on, pivot_limit);
        }
        case BLOCK_SEARCH: {
            BlockSearchPivotRule r(*this);
            return loop(r, skip_initial, limit_on, pivot_limit);
        }
        case CANDIDATE_LIST: {
            CandidateListPivotRule r(*this);
            return loop(r, skip_initial, limit_on, pivot_limit);
        }
        case ALTERING_LIST: {
            AlteringListPivotRule r(*this);
            return loop(r, skip_initial, limit_on, pivot_limit);
        }
        case PARALLEL_BLOCK_SEARCH: {
            if (!_is_incremental || !_out_arc_order)
                RTM_INTERNAL_ERROR("%s", "the parallel pivot rule needs a graph-less solver in out-arc order");
            if (_sum_supply != 0) MSG_INTERNAL_ERROR::report("_sum_supply == 0", "RTM", __FILE__, __LINE__);
            ParallelBlockSearchPivotRule r(*this);
            if (parallelSweep())
                _settings.log.print("%s: Sweep pricing past %d positions on %d threads", name,
                                    _settings.first_eligible_prefix, _threads.threads());
            ProblemType res = loopParallel(r, name, skip_initial, limit_on, pivot_limit);
            printStatistics(r, name, statistics);
            return res;
        }
        default:
            return INFEASIBLE;
        }
    }

    template <typename RULE>
    ProblemType loop(RULE &rule, bool skip_initial, bool limit_on, int pivot_limit)
    {
        if (!skip_initial) {
            if (!initialPivots()) return UNBOUNDED;
            if (_pot_overflow) return POTENTIAL_OVERFLOW;
        }
        uint64_t i = 0;
        while (rule.findEnteringArc()) {
            if (!pivot()) return UNBOUNDED;
            if (_pot_overflow) return POTENTIAL_OVERFLOW;
            ++i;
            if (guardDue(i) && !guardPotentials()) return POTENTIAL_OVERFLOW;
            if (limit_on && i > uint64_t(pivot_limit)) return PIVOT_LIMIT;
        }
        return finishRun(skip_initial);
    }

    ProblemType loopParallel(ParallelBlockSearchPivotRule &rule, const char *name, bool skip_initial, bool limit_on,
                             int pivot_limit)
    {
        if (!skip_initial) {
            if (!initialPivots()) return UNBOUNDED;
            if (_pot_overflow) return POTENTIAL_OVERFLOW;
        }
        auto t0 = std::chrono::steady_clock::now();
        uint64_t i = 0;
        while (rule.findEnteringArcSequential()) {
            if (!pivot()) return UNBOUNDED;
            if (_pot_overflow) return POTENTIAL_OVERFLOW;
            ++i;
            if (guardDue(i) && !guardPotentials()) return POTENTIAL_OVERFLOW;
            if (limit_on && i > uint64_t(pivot_limit)) return PIVOT_LIMIT;
            if (i >= uint64_t(std::max(_settings.sequential_pivot_limit, 0))) {
                _settings.log.print("%s: Hit the sequential pivot limit of %d, switching to the parallel phase",
                                    name, _settings.sequential_pivot_limit);
                break;
            }
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        _settings.log.print("%s: First phase took %.2f seconds", name, secs);
        rebuildArcs(false);
        rule.setBlocks();
        _settings.log.print("%s: Switching to parallel mode", name);
        const uint64_t cadence = uint64_t(std::max(_settings.datatype_check_threshold, 1));
        while (rule.findEnteringArcParallel()) {
            if (!pivot()) return UNBOUNDED;
            if (_pot_overflow) return POTENTIAL_OVERFLOW;
            ++i;
            if (i % cadence == 0 && limit_on && i > uint64_t(pivot_limit)) return PIVOT_LIMIT;
        }
        return finishRun(skip_initial);
    }

    // The overflow guard and the end steps read the potentials themselves: the shift of the
    // smaller side goes back into them first.
    bool guardPotentials()
    {
        if (_pi_shift != 0) foldPotentialShift();
        _pi_bounds_known = false;
        return overflowGuard();
    }

    ProblemType finishRun(bool skip_initial)
    {
        if (_pi_shift != 0) foldPotentialShift();
        return finish(skip_initial);
    }
};

// The retimer's small-cost solver, used graph-less and continued between iterations.
typedef NetworkSimplex<lemon::SmartDigraph, int8_t> INCREMENTAL_NETWORK_SIMPLEX_BASE;

class INCREMENTAL_NETWORK_SIMPLEX : public INCREMENTAL_NETWORK_SIMPLEX_BASE
{
public:
    explicit INCREMENTAL_NETWORK_SIMPLEX(const NetworkSimplexSettings &settings = NetworkSimplexSettings())
        : INCREMENTAL_NETWORK_SIMPLEX_BASE(true, true, settings)
    {
    }
};

} // namespace rtm_lemon
