// The engine's cost-scaling minimum-cost-flow solver over a graph.
//
// Used by the min-cost-flow retimer when its solver choice is cost scaling (by option or after a
// fallback from the network simplex) and by the retiming-aware prediction on networks of its own.
//
// \file
// CostScaling<GR> solves
//
//     min  sum cost(a) * flow(a)
//     s.t. 0 <= flow(a) <= upper(a),   out(u) - in(u) >= supply(u)
//
// by cost scaling (see cost_scaling_refine.h for the phases). Flows, capacities, supplies and
// costs are signed 64-bit. The residual network reflects the graph as it was at construction.
//
// Use: construct with the graph, the thread count and the caller's time counter; costMap(),
// upperMap() and supplyMap(); run(name, method, factor); then potential(), flow(), totalCost()
// and passCount().
//
// The start flow is the zero flow (the default, settings.skip_circulation), which needs a zero
// supply sum; otherwise LEMON's Circulation gives a feasible start flow. Potentials after an
// optimal run are at most 0 with the largest exactly 0, and satisfy complementary slackness with
// cost(a) + pi(source) - pi(target).
#pragma once

#include <lemon/assert.h>
#include <lemon/circulation.h>

#include "rtm/lemon/cost_scaling_refine.h"
#include "core/rtm_assert.h"

namespace rtm_lemon {

template <typename GR>
class CostScaling : public CostScalingRefine
{
    TEMPLATE_DIGRAPH_TYPEDEFS(GR);

    const GR &_graph;
    int _n, _m;
    Value _sum_supply = 0;
    typename GR::template NodeMap<int> _node_id;
    typename GR::template ArcMap<int> _fwd_id, _bwd_id;
    ValueVector _upper;

public:
    CostScaling(const GR &graph, int threads, uint64_t *time_counter,
                const CostScalingSettings &settings = CostScalingSettings())
        : CostScalingRefine(threads, time_counter, settings), _graph(graph), _node_id(graph), _fwd_id(graph),
          _bwd_id(graph)
    {
        _n = lemon::countNodes(graph);
        _m = lemon::countArcs(graph);
        sizeResidual(_n, _m);
        _upper.assign(_res_arc_num, INF);

        int i = 0;
        for (NodeIt n(graph); n != lemon::INVALID; ++n) _node_id[n] = i++;
        int x = 0, k = 2 * _m + _n;
        for (NodeIt n(graph); n != lemon::INVALID; ++n) {
            const int u = _node_id[n];
            _first_out[u] = x;
            for (OutArcIt a(graph, n); a != lemon::INVALID; ++a) {
                _fwd_id[a] = x;
                setResArc(x++, true, u, _node_id[graph.target(a)], 1);
            }
            for (InArcIt a(graph, n); a != lemon::INVALID; ++a) {
                _bwd_id[a] = x;
                setResArc(x++, false, u, _node_id[graph.source(a)], -1);
            }
            setRootArcs(u, x++, k++);
        }
        _first_out[_n] = x;
        _first_out[_res_node_num] = k;
        for (ArcIt a(graph); a != lemon::INVALID; ++a) {
            _reverse[_fwd_id[a]] = _bwd_id[a];
            _reverse[_bwd_id[a]] = _fwd_id[a];
        }
    }

    template <typename COST_MAP>
    CostScaling &costMap(const COST_MAP &map)
    {
        for (ArcIt a(_graph); a != lemon::INVALID; ++a) {
            Cost c = static_cast<Cost>(map[a]);
            _cost[_fwd_id[a]] = c;
            _cost[_bwd_id[a]] = -c;
        }
        return *this;
    }

    template <typename UPPER_MAP>
    CostScaling &upperMap(const UPPER_MAP &map)
    {
        for (ArcIt a(_graph); a != lemon::INVALID; ++a) _upper[_fwd_id[a]] = map[a];
        return *this;
    }

    template <typename SUPPLY_MAP>
    CostScaling &supplyMap(const SUPPLY_MAP &map)
    {
        for (NodeIt n(_graph); n != lemon::INVALID; ++n) _supply[_node_id[n]] = map[n];
        return *this;
    }

    // Solves the problem. 'name' prefixes the debug lines; method PUSH, AUGMENT or
    // PARTIAL_AUGMENT; factor is the scaling factor (at least 2).
    ProblemType run(const char *name = "", int method = PARTIAL_AUGMENT, int factor = 16)
    {
        if (!(factor >= 2))
            ::lemon::assert_fail_abort(__FILE__, __LINE__, __PRETTY_FUNCTION__,
                                       "The scaling factor must be at least 2", "factor >= 2");
        _alpha = factor;
        ProblemType pt = init();
        return pt == OPTIMAL ? solve(method, name, false) : pt;
    }

    Cost potential(const Node &n) const { return _pi[_node_id[n]]; }
    Value flow(const Arc &a) const { return _res_cap[_bwd_id[a]]; }

    // Sum of flow times cost over the graph's arcs.
    int64_t totalCost() const
    {
        int64_t c = 0;
        for (ArcIt a(_graph); a != lemon::INVALID; ++a) {
            int b = _bwd_id[a];
            c += _res_cap[b] * _cost[b];
        }
        return -c;
    }

private:
    ProblemType init()
    {
        if (_res_node_num <= 1) return INFEASIBLE;
        _sum_supply = 0;
        for (int i = 0; i != _n; ++i) _sum_supply += _supply[i];
        if (_sum_supply > 0) return INFEASIBLE;

        if (initPricesAndBounds(_upper, _n) == UNBOUNDED) return UNBOUNDED;

        if (_settings.skip_circulation) {
            if (_sum_supply != 0) MSG_INTERNAL_ERROR::report("_sum_supply == 0", "RTM", __FILE__, __LINE__);
            for (ArcIt a(_graph); a != lemon::INVALID; ++a) {
                _res_cap[_fwd_id[a]] = _upper[_fwd_id[a]];
                _res_cap[_bwd_id[a]] = 0;
            }
            closeRootArcs(_n);
            for (int i = 0; i != _res_node_num; ++i) _excess[i] = _supply[i];
        } else {
            typename GR::template ArcMap<Value> cap(_graph), flow(_graph);
            typename GR::template NodeMap<Value> sup(_graph);
            for (ArcIt a(_graph); a != lemon::INVALID; ++a) cap[a] = _upper[_fwd_id[a]];
            for (NodeIt n(_graph); n != lemon::INVALID; ++n) sup[n] = _supply[_node_id[n]];
            const lemon::ConstMap<Arc, Value> lower(0);
            lemon::Circulation<GR, lemon::ConstMap<Arc, Value>, typename GR::template ArcMap<Value>,
                               typename GR::template NodeMap<Value>>
                circ(_graph, lower, cap, sup);
            circ.flowMap(flow);
            if (!circ.run()) return INFEASIBLE;
            for (ArcIt a(_graph); a != lemon::INVALID; ++a) {
                _res_cap[_fwd_id[a]] = cap[a] - flow[a];
                _res_cap[_bwd_id[a]] = flow[a];
            }
            if (_sum_supply < 0) {
                for (ArcIt a(_graph); a != lemon::INVALID; ++a) {
                    sup[_graph.source(a)] -= flow[a];
                    sup[_graph.target(a)] += flow[a];
                }
                for (NodeIt n(_graph); n != lemon::INVALID; ++n) _excess[_node_id[n]] = sup[n];
                for (int i = 0; i != _n; ++i) {
                    const int to_root = _first_out[i + 1] - 1;
                    const int from_root = _reverse[to_root];
                    _res_cap[from_root] = 1 - _sum_supply;
                    _res_cap[to_root] = -_excess[i];
                    _scost[from_root] = 0;
                    _scost[to_root] = 0;
                    _excess[i] = 0;
                }
            } else {
                closeRootArcs(_n);
            }
        }
        initBuckets();
        _pass_count = 0;
        return OPTIMAL;
    }

};

} // namespace rtm_lemon
