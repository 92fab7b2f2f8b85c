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
// Between runs the caller may add nodes and arcs, change supplies and capacities, and
// rebaseCosts() (move the last potentials into the costs) when the arcs were kept (run's keep_arcs
// flag). continueRun() solves such a grown problem from the last run's potentials: every arc it
// had keeps its reduced cost, so the phases start from the largest reduced cost among the arcs
// added or changed since, not from the largest cost.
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
    // The arcs and capacities of the last run, for continueRun().
    int _last_n = -1, _last_m = 0;
    ValueVector _last_upper;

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
        pt = pt == OPTIMAL ? solve(method, name, true) : pt;
        remember(keep_arcs);
        return pt;
    }

    // Solves the grown problem again, starting from the last run's potentials (nodes added since
    // start at 0, the largest). The same optimum as run(), fewer phases when the last potentials
    // are near the new ones. Needs the arcs kept by the last run; without a last run it is run().
    ProblemType continueRun(const char *name = "", int method = PARTIAL_AUGMENT, int factor = 16,
                            bool keep_arcs = true)
    {
        RTM_ASSERT(!_arcs_released);
        if (_last_n < 0) return run(name, method, factor, keep_arcs);
        CostVector start(_n, 0);
        for (int i = 0; i < std::min(_n, _last_n); ++i) start[i] = _pi[i];
        build(keep_arcs);
        if (!(factor >= 2))
            ::lemon::assert_fail_abort(__FILE__, __LINE__, __PRETTY_FUNCTION__,
                                       "The scaling factor must be at least 2", "factor >= 2");
        _alpha = factor;
        // The phases run on the reduced costs of the start potentials. An unbounded arc that the
        // start prices below zero cannot be saturated: then the run starts from 0 as run() does.
        shiftCosts(start, 1);
        ProblemType pt = init();
        const bool from_start = pt == OPTIMAL;
        if (!from_start) {
            shiftCosts(start, -1);
            std::fill(start.begin(), start.end(), 0);
            pt = init();
        }
        if (pt == OPTIMAL) {
            if (from_start) _epsilon = startEpsilon();
            pt = solve(method, name, true);
        }
        if (from_start) shiftCosts(start, -1);
        if (pt == OPTIMAL) {
            // Potentials of the reduced costs plus the start: optimal for the costs themselves.
            for (int i = 0; i < _n; ++i) _pi[i] += start[i];
            LargeCost max_pot = _pi[_root];
            for (int i = 0; i != _res_node_num; ++i) max_pot = std::max(max_pot, _pi[i]);
            for (int i = 0; i != _res_node_num; ++i) _pi[i] -= max_pot;
        }
        remember(keep_arcs);
        return pt;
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
    void remember(bool keep_arcs)
    {
        _last_n = _n;
        _last_m = _m;
        if (keep_arcs) _last_upper = _upper;
    }

    // Adds sign * (start(source) - start(target)) to the unscaled cost of every residual arc of
    // the problem's nodes (the root's arcs have no capacity and stay at cost 0).
    void shiftCosts(const CostVector &start, int sign)
    {
        for (int u = 0; u < _n; ++u)
            for (int a = _first_out[u]; a != _first_out[u + 1]; ++a)
                if (_target[a] != _root) _cost[a] += sign * (start[u] - start[_target[a]]);
    }

    // The first epsilon of a continuing run: every arc of the last run is as optimal under the
    // start potentials as it was, so only the arcs added or given another capacity since can be
    // far from optimal, and of those only the ones whose reduced cost is negative (the start
    // saturates them; an arc of positive reduced cost is optimal without flow): the largest such
    // scaled reduced cost over alpha, and at least 1 so that a phase routes what the changes leave
    // unbalanced.
    LargeCost startEpsilon() const
    {
        LargeCost worst = 0;
        for (int i = 0; i < _m; ++i) {
            if (i < _last_m && i < int(_last_upper.size()) && _upper[i] == _last_upper[i]) continue;
            worst = std::max(worst, -_scost[_fwd_id[i]]);
        }
        return std::max<LargeCost>(1, worst / _alpha);
    }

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
