// Runs the engine's network simplex on a flow_test::INSTANCE, on a graph or graph-less.
#pragma once

#include <lemon/smart_graph.h>

#include "rtm/lemon/network_simplex.h"
#include "tests/engine/lemon/flow_instances.h"

namespace flow_test {

// Solves one instance with the network simplex and returns status, cost, flows and potentials in
// the instance's own arc and node order, so results of different cost widths and rules compare
// directly. The graph path resets the solver before handing it the maps, while the graph-less path
// loads nodes and arcs first and then resets; both need init to succeed before run.
struct NS_RESULT
{
    int status = -1;
    int64_t cost = 0;
    std::vector<int64_t> flow;
    std::vector<int64_t> pi;
};

template <typename C>
NS_RESULT ns_graph(const INSTANCE &in, int rule, bool arc_mixing = true,
                   const rtm_lemon::NetworkSimplexSettings &st = rtm_lemon::NetworkSimplexSettings(),
                   bool overflow_check = false)
{
    typedef lemon::SmartDigraph G;
    NETWORK net(in);
    rtm_lemon::NetworkSimplex<G, C> ns(net.g, arc_mixing, overflow_check, st);
    ns.reset();
    ns.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    NS_RESULT r;
    // A failed init returns status 0 with cost 0 and empty vectors.
    if (!ns.init()) {
        r.status = 0;
        return r;
    }
    // Results are read whatever run returned, so callers must check status before relying on them.
    r.status = ns.run(rule, "ns");
    for (G::Arc a : net.arcs) r.flow.push_back(ns.flow(a));
    for (int u = 0; u < in.n; ++u) r.pi.push_back(ns.potential(net.node(u)));
    r.cost = ns.totalCost();
    return r;
}

// Copies nodes and arcs but not in.supply, so a nonzero supply would be silently ignored.
template <typename C>
void ns_load(rtm_lemon::NetworkSimplex<lemon::SmartDigraph, C> &ns, const INSTANCE &in)
{
    for (int u = 0; u < in.n; ++u) ns.addNode();
    for (const ARC &a : in.arcs) ns.addArc(a.s, a.t, a.cost, a.cap);
}

template <typename C>
void ns_collect(const rtm_lemon::NetworkSimplex<lemon::SmartDigraph, C> &ns, int n, int m, NS_RESULT &r)
{
    // Clearing first lets a caller reuse r; status stays the caller's to set.
    r.flow.clear();
    r.pi.clear();
    for (int i = 0; i < m; ++i) r.flow.push_back(ns.flow(i));
    for (int u = 0; u < n; ++u) r.pi.push_back(ns.potential(u));
    r.cost = ns.totalCost();
}

// Graph-less solve from scratch (supplies must be zero).
template <typename C>
NS_RESULT ns_graphless(const INSTANCE &in, int rule, bool arc_mixing = true,
                       const rtm_lemon::NetworkSimplexSettings &st = rtm_lemon::NetworkSimplexSettings(),
                       bool overflow_check = false)
{
    rtm_lemon::NetworkSimplex<lemon::SmartDigraph, C> ns(arc_mixing, overflow_check, st);
    ns_load(ns, in);
    // Rule 5, the parallel rule, is paired with reset(true); rules 0 to 4 get false.
    ns.reset(rule == 5);
    NS_RESULT r;
    if (!ns.init()) {
        r.status = 0;
        return r;
    }
    r.status = ns.run(rule, "ns");
    ns_collect(ns, in.n, int(in.arcs.size()), r);
    return r;
}

} // namespace flow_test
