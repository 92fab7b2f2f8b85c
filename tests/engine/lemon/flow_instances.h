// Minimum-cost-flow instances and independent checks for the solver tests and the benchmark:
// random networks, networks shaped like the min-cost-flow retimer's (the flow dual of a retiming
// problem), LEMON's own NetworkSimplex as the oracle of the optimal cost, and the primal and dual
// optimality conditions of a returned flow and potential vector.
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

namespace flow_test {

constexpr int64_t INF = std::numeric_limits<int64_t>::max();

struct ARC
{
    int s, t;
    int64_t cost, cap;
};

struct INSTANCE
{
    int n = 0;
    std::vector<ARC> arcs;
    std::vector<int64_t> supply; // empty: all zero

    int64_t sup(int u) const { return supply.empty() ? 0 : supply[u]; }
};

// A random network with costs in [cmin, cmax] and capacities in [1, cap_max] (some unbounded
// when unbounded is set; those get non-negative costs so that the problem stays bounded).
inline INSTANCE random_instance(int n, int m, uint32_t seed, int64_t cmin, int64_t cmax, int64_t cap_max,
                                bool unbounded = true)
{
    std::mt19937 rng(seed);
    INSTANCE in;
    in.n = n;
    std::uniform_int_distribution<int> node(0, n - 1);
    std::uniform_int_distribution<int64_t> cost(cmin, cmax), cap(1, cap_max);
    for (int k = 0; k < m; ++k) {
        int s = node(rng), t = node(rng);
        if (s == t) t = (t + 1) % n;
        ARC a{s, t, cost(rng), cap(rng)};
        if (unbounded && rng() % 5 == 0) {
            a.cap = INF;
            if (a.cost < 0) a.cost = -a.cost;
        }
        in.arcs.push_back(a);
    }
    return in;
}

// Supplies summing to 'sum' (<= 0) spread over a few nodes.
inline void add_supplies(INSTANCE &in, uint32_t seed, int pairs, int64_t amount, int64_t sum = 0)
{
    std::mt19937 rng(seed);
    in.supply.assign(in.n, 0);
    std::uniform_int_distribution<int> node(0, in.n - 1);
    for (int k = 0; k < pairs; ++k) {
        in.supply[node(rng)] += amount;
        in.supply[node(rng)] -= amount;
    }
    in.supply[node(rng)] += sum;
}

// The flow dual of a retiming problem, as the min-cost-flow retimer builds it. Node 0 is the host.
// A random sequential circuit (a chain of logic with feedback edges that carry registers) gives
// for each edge u->v with w registers the hard legality constraint r(u) - r(v) <= w (an
// unbounded arc v->u of cost w), for some critical paths a soft timing constraint that asks for
// one more register than the path holds (an arc of cost w - 1 whose capacity is the violation
// price), and register-move arcs host<->node of capacity 'move_cost' that price |r|. With
// register_count the registers of the circuit are costed too: supplies in(u) - out(u).
inline INSTANCE retiming_instance(int n, uint32_t seed, bool register_count, int64_t price = 64,
                                  int64_t move_cost = 1)
{
    std::mt19937 rng(seed);
    INSTANCE in;
    in.n = n;
    std::vector<int64_t> b(n, 0);
    struct EDGE { int u, v; int64_t w; };
    std::vector<EDGE> edges;
    for (int v = 2; v < n; ++v) {
        int fanins = 1 + int(rng() % 2);
        for (int k = 0; k < fanins; ++k) {
            int u = 1 + int(rng() % (v - 1));
            edges.push_back({u, v, int64_t(rng() % 4 == 0 ? 1 : 0)});
        }
        if (rng() % 6 == 0) {
            int t = 1 + int(rng() % (v - 1));
            edges.push_back({v, t, int64_t(1 + rng() % 3)});
        }
    }
    for (const EDGE &e : edges) {
        in.arcs.push_back({e.v, e.u, e.w, INF});
        b[e.u] -= 1;
        b[e.v] += 1;
    }
    // Soft timing constraints along random two-edge paths that hold few registers.
    for (size_t k = 0; k + 1 < edges.size(); k += 3) {
        const EDGE &e = edges[k];
        for (size_t j = k + 1; j < edges.size() && j < k + 8; ++j)
            if (edges[j].u == e.v) {
                int64_t w = e.w + edges[j].w;
                in.arcs.push_back({edges[j].v, e.u, w - 1, price});
                break;
            }
    }
    for (int u = 1; u < n; ++u) {
        in.arcs.push_back({0, u, 0, move_cost});
        in.arcs.push_back({u, 0, 0, move_cost});
    }
    if (register_count) {
        in.supply.assign(n, 0);
        for (int u = 0; u < n; ++u) in.supply[u] = b[u];
    }
    return in;
}

// A network the min-cost-flow retimer dumped (RTM_FLOW_RETIMER_DUMP_NETWORK): the arc section of
// an LGF file with the columns source, target, label, "costs" and "capacities"; nodes are named by
// their ids and there are no supplies. False when the text has no such section.
inline bool read_network_dump(std::istream &is, INSTANCE &in)
{
    in = INSTANCE();
    std::string line;
    while (std::getline(is, line) && line.rfind("@arcs", 0) != 0) {
    }
    if (!is || !std::getline(is, line)) return false;
    std::istringstream header(line);
    std::vector<std::string> columns;
    for (std::string c; header >> c;) columns.push_back(c);
    int cost_col = -1, cap_col = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == "costs") cost_col = int(i);
        if (columns[i] == "capacities") cap_col = int(i);
    }
    if (cost_col < 0 || cap_col < 0) return false;
    while (std::getline(is, line) && !line.empty() && line[0] != '@') {
        std::istringstream row(line);
        int64_t s = 0, t = 0;
        std::vector<int64_t> values;
        if (!(row >> s >> t)) return false;
        for (int64_t v; row >> v;) values.push_back(v);
        if (int(values.size()) != int(columns.size())) return false;
        in.arcs.push_back({int(s), int(t), values[cost_col], values[cap_col]});
        in.n = std::max<int>(in.n, int(std::max(s, t)) + 1);
    }
    return true;
}

// Solver status codes, LEMON's ProblemType (the engine's solvers answer in the same codes).
constexpr int INFEASIBLE = 0, OPTIMAL = 1, UNBOUNDED = 2;

struct ORACLE
{
    int status = 0; // LEMON's ProblemType: 0 infeasible, 1 optimal, 2 unbounded
    int64_t cost = 0;
};

// The instance as a LEMON graph with cost, capacity and supply maps; node ids and arc order are
// those of the instance.
struct NETWORK
{
    typedef lemon::SmartDigraph G;
    G g;
    G::ArcMap<int64_t> cost, cap;
    G::NodeMap<int64_t> sup;
    std::vector<G::Arc> arcs;

    explicit NETWORK(const INSTANCE &in) : cost(g), cap(g), sup(g, 0)
    {
        g.reserveNode(in.n);
        g.reserveArc(int(in.arcs.size()));
        for (int u = 0; u < in.n; ++u) g.addNode();
        for (const ARC &a : in.arcs) {
            arcs.push_back(g.addArc(g.nodeFromId(a.s), g.nodeFromId(a.t)));
            cost[arcs.back()] = a.cost;
            cap[arcs.back()] = a.cap;
        }
        for (int u = 0; u < in.n; ++u) sup[g.nodeFromId(u)] = in.sup(u);
    }
    G::Node node(int u) const { return g.nodeFromId(u); }
};

// LEMON's NetworkSimplex on the same problem (GEQ supplies).
inline ORACLE lemon_solve(const INSTANCE &in)
{
    NETWORK net(in);
    lemon::NetworkSimplex<lemon::SmartDigraph, int64_t, int64_t> ns(net.g);
    ns.costMap(net.cost).upperMap(net.cap).supplyMap(net.sup);
    ORACLE o;
    o.status = int(ns.run());
    if (o.status == 1) o.cost = ns.totalCost<int64_t>();
    return o;
}

// Empty when the flow is feasible (capacities; out - in >= supply, with equality everywhere
// when the supplies sum to zero), else the first violation.
inline std::string check_flow(const INSTANCE &in, const std::vector<int64_t> &flow)
{
    std::vector<int64_t> net(in.n, 0);
    int64_t sum = 0;
    for (int u = 0; u < in.n; ++u) sum += in.sup(u);
    for (size_t k = 0; k < in.arcs.size(); ++k) {
        const ARC &a = in.arcs[k];
        if (flow[k] < 0 || flow[k] > a.cap) return "capacity of arc " + std::to_string(k);
        net[a.s] += flow[k];
        net[a.t] -= flow[k];
    }
    for (int u = 0; u < in.n; ++u) {
        if (net[u] < in.sup(u)) return "supply of node " + std::to_string(u);
        if (sum == 0 && net[u] != in.sup(u)) return "conservation at node " + std::to_string(u);
    }
    return "";
}

// Empty when the potentials prove the flow optimal: reduced cost cost + pi(s) - pi(t) is >= 0
// on arcs below capacity and <= 0 on arcs with flow.
template <typename PI>
std::string check_slackness(const INSTANCE &in, const std::vector<int64_t> &flow, const std::vector<PI> &pi)
{
    for (size_t k = 0; k < in.arcs.size(); ++k) {
        const ARC &a = in.arcs[k];
        int64_t rc = a.cost + int64_t(pi[a.s]) - int64_t(pi[a.t]);
        if (flow[k] < a.cap && rc < 0) return "negative reduced cost below capacity, arc " + std::to_string(k);
        if (flow[k] > 0 && rc > 0) return "positive reduced cost with flow, arc " + std::to_string(k);
    }
    return "";
}

inline int64_t cost_of(const INSTANCE &in, const std::vector<int64_t> &flow)
{
    int64_t c = 0;
    for (size_t k = 0; k < in.arcs.size(); ++k) c += in.arcs[k].cost * flow[k];
    return c;
}

} // namespace flow_test

namespace flow_test {

// Empty when a solver's answer agrees with LEMON's: the same status and, when optimal, the same
// cost (reported and recomputed from the flow), a feasible flow and potentials that prove it
// optimal.
template <typename PI>
std::string check_against_lemon(const INSTANCE &in, int status, int64_t reported_cost,
                                const std::vector<int64_t> &flow, const std::vector<PI> &pi)
{
    ORACLE o = lemon_solve(in);
    if (status != o.status)
        return "status " + std::to_string(status) + ", LEMON " + std::to_string(o.status);
    if (o.status != 1) return "";
    if (reported_cost != o.cost)
        return "cost " + std::to_string(reported_cost) + ", LEMON " + std::to_string(o.cost);
    if (cost_of(in, flow) != o.cost) return "cost of the flow " + std::to_string(cost_of(in, flow));
    std::string f = check_flow(in, flow);
    if (!f.empty()) return f;
    return check_slackness(in, flow, pi);
}

} // namespace flow_test
