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
#include "core/rtm_assert.h"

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

    // Input capacity of arc i; a new capacity takes effect at the next run.
    Value upper(int i) const { return _upper[i]; }
    void setUpper(int i, Value capacity) { _upper[i] = capacity; }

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
        return pt == OPTIMAL ? solve(method, name, true) : pt;
    }

    // Moves the last run's potentials into the arc costs; every potential becomes 0.
    void rebaseCosts()
    {
        RTM_ASSERT(!_arcs_released);
        // The potentials are those of the last run: no node may have been added since.
        RTM_ASSERT(int(_pi.size()) == _n + 1);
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
        sizeResidual(_n, _m);
        _fwd_id.assign(_m, 0);
        _bwd_id.assign(_m, 0);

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
                _fwd_id[a] = x;
                setResArc(x++, true, j, _arc_target[a], _original_scost[a]);
            }
            for (; pt < by_target.size() && _arc_target[by_target[pt]] == j; ++pt) {
                int a = by_target[pt];
                _bwd_id[a] = x;
                setResArc(x++, false, j, _arc_source[a], -_original_scost[a]);
            }
            setRootArcs(j, x++, k++);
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

        for (int i = 0; i < _m; ++i) {
            _res_cap[_fwd_id[i]] = _upper[i];
            _reverse[_fwd_id[i]] = _bwd_id[i];
            _reverse[_bwd_id[i]] = _fwd_id[i];
        }
    }

    ProblemType init()
    {
        if (_res_node_num <= 1) return INFEASIBLE;
        _sum_supply = 0;
        for (int i = 0; i < _n; ++i) _sum_supply += _supply[i];
        // A positive sum leaves supply that no node takes, a negative one demand that no node
        // meets: neither can be an exact flow.
        if (_sum_supply != 0) return INFEASIBLE;

        if (initPricesAndBounds(_res_cap, _n) == UNBOUNDED) return UNBOUNDED;
        for (int i = 0; i < _res_node_num; ++i) _excess[i] = _supply[i];
        closeRootArcs(_n);
        initBuckets();
        return OPTIMAL;
    }
};

} // namespace rtm_lemon
