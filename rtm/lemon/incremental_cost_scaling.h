// The engine's graph-less cost-scaling minimum-cost-flow solver.
//
// Used by the min-cost-flow retimer when cost scaling is chosen with incremental cost scaling on,
// in particular by the early retimer, whose LUT-depth phases add constraint arcs and solve again.
//
// \file
// IncrementalCostScaling solves
//
//     min  sum cost(a) * flow(a)
//     s.t. 0 <= flow(a) <= upper(a),   out(u) - in(u) = supply(u)
//
// over nodes and arcs created by number: addNode(), addArc(source, target, cost, capacity),
// supply(node) read and written in place. Every run() rebuilds the residual network from the
// stored arcs, starts from the zero flow and solves with the phases of cost_scaling_refine.h.
// Between runs the caller may add nodes and arcs, change supplies, and rebaseCosts() (move the
// last potentials into the costs) when the arcs were kept (run's keep_arcs flag).
//
// Supplies are demands to be met: a run whose supplies cannot all be routed (a negative supply
// sum, or no flow that meets them) returns INFEASIBLE; it never stops with demand unmet.
#pragma once

#include <lemon/assert.h>

#include "rtm/lemon/cost_scaling_refine.h"
#include "rtm/rtm_assert.h"

namespace rtm_lemon {

class IncrementalCostScaling : public CostScalingRefine
{
    int _n = 0, _m = 0;
    Value _sum_supply = 0;
    IntVector _fwd_id, _bwd_id;
    IntVector _arc_source, _arc_target;
    ValueVector _upper;
    CostVector _original_scost;
    bool _arcs_released = false;

public:
    IncrementalCostScaling(int node_reserve, int arc_reserve, int threads, uint64_t *time_counter,
                           const CostScalingSettings &settings = CostScalingSettings())
        : CostScalingRefine(threads, time_counter, settings)
    {
        RTM_ASSERT(node_reserve >= 0 && arc_reserve >= 0);
        _arc_source.reserve(arc_reserve);
        _arc_target.reserve(arc_reserve);
        _upper.reserve(arc_reserve);
        _original_scost.reserve(arc_reserve);
        _supply.reserve(node_reserve);
    }

    int addNode()
    {
        _supply.resize(_n + 1, 0);
        _supply[_n] = 0;
        return _n++;
    }

    int addArc(int source, int target, Cost cost, Value capacity)
    {
        RTM_ASSERT(!_arcs_released);
        _arc_source.push_back(source);
        _arc_target.push_back(target);
        _original_scost.push_back(cost);
        _upper.push_back(capacity);
        return _m++;
    }

    int nodeNum() const { return _n; }
    int arcNum() const { return _m; }

    Value &supply(int node) { return _supply[node]; }
    Value supply(int node) const { return _supply[node]; }

    // Solves the problem. keep_arcs keeps the input arcs for later runs and rebaseCosts().
    ProblemType run(const char *name = "", int method = PARTIAL_AUGMENT, int factor = 16, bool keep_arcs = true)
    {
        RTM_ASSERT(!_arcs_released);
        build(keep_arcs);
        if (!(factor >= 2))
            ::lemon::assert_fail_abort(__FILE__, __LINE__, __PRETTY_FUNCTION__,
                                       "The scaling factor must be at least 2", "factor >= 2");
        _alpha = factor;
        ProblemType pt = init();
        if (pt != OPTIMAL) return pt;
        if (!refine(method, name)) return INFEASIBLE;
        _settings.log.print("%s: Total paths augmented: %lu", name, static_cast<unsigned long>(_pass_count));
        if (deficitLeft()) return INFEASIBLE;
        finalPotentials();
        return OPTIMAL;
    }

    // Moves the last run's potentials into the arc costs; every potential becomes 0.
    void rebaseCosts()
    {
        RTM_ASSERT(!_arcs_released);
        for (int i = 0; i < _m; ++i) {
            _original_scost[i] += _pi[_arc_source[i]] - _pi[_arc_target[i]];
            if (_original_scost[i] < 0 && _upper[i] == INF)
                MSG_INTERNAL_ERROR::report("!(_original_scost[i] < 0 && _upper[i] == INF)", "RTM", __FILE__,
                                           __LINE__);
        }
        std::fill(_pi.begin(), _pi.end(), 0);
    }

    // Potential of a node (the root's at index nodeNum()).
    Cost potential(int node) const { return _pi[node]; }
    // Flow on arc i after a run.
    Value flow(int i) const { return _res_cap[_bwd_id[i]]; }
    // Input cost of arc i (after rebasing).
    Cost cost(int i) const { return _original_scost[i]; }

    int64_t totalCost() const
    {
        int64_t c = 0;
        for (int i = 0; i < _m && i < int(_bwd_id.size()); ++i) c += _res_cap[_bwd_id[i]] * _cost[_bwd_id[i]];
        return -c;
    }

private:
    void build(bool keep_arcs)
    {
        _res_node_num = _n + 1;
        _res_arc_num = 2 * _m + 2 * _n;
        _root = _n;
        _first_out.assign(_res_node_num + 1, 0);
        _source.assign(_res_arc_num, 0);
        _target.assign(_res_arc_num, 0);
        _reverse.assign(_res_arc_num, 0);
        _forward.assign(_res_arc_num, 0);
        _cost.assign(_res_arc_num, 0);
        _fwd_id.assign(_m, 0);
        _bwd_id.assign(_m, 0);
        _supply.resize(_res_node_num, 0);
        _supply[_n] = 0;

        IntVector by_source(_m), by_target(_m);
        for (int i = 0; i < _m; ++i) by_source[i] = by_target[i] = i;
        std::stable_sort(by_source.begin(), by_source.end(),
                         [&](int a, int b) { return _arc_source[a] < _arc_source[b]; });
        std::stable_sort(by_target.begin(), by_target.end(),
                         [&](int a, int b) { return _arc_target[a] < _arc_target[b]; });

        int x = 0, k = _n + 2 * _m;
        size_t ps = 0, pt = 0;
        for (int j = 0; j < _n; ++j) {
            _first_out[j] = x;
            for (; ps < by_source.size() && _arc_source[by_source[ps]] == j; ++ps) {
                int a = by_source[ps];
                _forward[x] = 1;
                _source[x] = j;
                _target[x] = _arc_target[a];
                _cost[x] = _original_scost[a];
                _fwd_id[a] = x++;
            }
            for (; pt < by_target.size() && _arc_target[by_target[pt]] == j; ++pt) {
                int a = by_target[pt];
                _forward[x] = 0;
                _source[x] = j;
                _target[x] = _arc_source[a];
                _cost[x] = -_original_scost[a];
                _bwd_id[a] = x++;
            }
            _forward[x] = 0;
            _source[x] = j;
            _target[x] = _root;
            _reverse[x] = k;
            _cost[x] = 0;
            _forward[k] = 1;
            _source[k] = _root;
            _target[k] = j;
            _reverse[k] = x;
            _cost[k] = 0;
            ++x;
            ++k;
        }
        _first_out[_n] = x;
        _first_out[_res_node_num] = k;
        RTM_ASSERT(x == 2 * _m + _n && k == _res_arc_num);

        if (!keep_arcs) {
            IntVector().swap(_arc_source);
            IntVector().swap(_arc_target);
            CostVector().swap(_original_scost);
            _arcs_released = true;
        }

        _res_cap.assign(_res_arc_num, 0);
        for (int i = 0; i < _m; ++i) {
            _res_cap[_fwd_id[i]] = _upper[i];
            _reverse[_fwd_id[i]] = _bwd_id[i];
            _reverse[_bwd_id[i]] = _fwd_id[i];
        }
        _scost.resize(_res_arc_num, 0);
        _rank_dist.resize(_res_arc_num, 0);
        _pi.resize(_res_node_num, 0);
        _excess.resize(_res_node_num, 0);
        _next_out.resize(_res_node_num, 0);
        _pass_count = 0;
    }

    ProblemType init()
    {
        if (_res_node_num <= 1) return INFEASIBLE;
        _sum_supply = 0;
        for (int i = 0; i < _n; ++i) _sum_supply += _supply[i];
        // A positive sum leaves supply that no node takes, a negative one demand that no node
        // meets: neither can be an exact flow.
        if (_sum_supply != 0) return INFEASIBLE;

        for (int i = 0; i < _res_node_num; ++i) {
            _pi[i] = 0;
            _excess[i] = _supply[i];
        }
        for (int i = 0; i < _n; ++i)
            for (int j = _first_out[i]; j != _first_out[i + 1]; ++j) {
                if (!_forward[j] || _cost[j] >= 0) continue;
                Value c = _res_cap[j];
                if (c == INF) return UNBOUNDED;
                _excess[i] -= c;
                _excess[_target[j]] += c;
            }
        Value deficit = 0;
        for (int i = 0; i < _res_node_num; ++i) {
            if (_excess[i] < 0) deficit -= _excess[i];
            _excess[i] = 0;
        }
        for (int a = 0; a < _res_arc_num; ++a)
            if (_res_cap[a] == INF) _res_cap[a] = deficit + 1;

        LargeCost max_scost = 0;
        const LargeCost scale = LargeCost(_res_node_num) * _alpha;
        for (int i = 0; i < _n; ++i)
            for (int j = _first_out[i]; j != _first_out[i + 1]; ++j) {
                _scost[j] = _cost[j] * scale;
                max_scost = std::max(max_scost, _scost[j]);
            }
        _epsilon = max_scost / _alpha;
        // Supplies are routed by the phases: at least one must run even when no cost is positive.
        for (int i = 0; i < _n && _epsilon < 1; ++i)
            if (_supply[i] != 0) _epsilon = 1;

        for (int i = 0; i < _res_node_num; ++i) _excess[i] = _supply[i];
        for (int i = 0; i < _n; ++i) {
            const int to_root = _first_out[i + 1] - 1;
            const int from_root = _reverse[to_root];
            _res_cap[to_root] = _res_cap[from_root] = 0;
            _scost[to_root] = _scost[from_root] = 0;
        }
        initBuckets();
        return OPTIMAL;
    }
};

} // namespace rtm_lemon
