// Helpers of the flow-retimer tests: small retiming problems built by hand (a dual graph, its
// constraint graph and super clock transfers), the classic minimum-period problems of the
// benchmark LUT graphs with register ceilings added, a flow state over a problem, and two
// independent oracles: a brute-force search over a box of retimings and the minimum-register
// retiming solved by LEMON's network simplex.
#pragma once

#include "tests/engine/lemon/lemon_cxx20.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "core/rtm_instruction_counter.h"
#include "flow/rtm_flow_state.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_retiming_solution.h"
#include "tests/engine/solver/bf_ls/ls_lut_graph.h"
#include "tests/support/test_support.h"

namespace flowret_test {

// A current FM device while it lives (the flow state needs one); the one found before stays.
class DEVICE_GUARD
{
public:
    DEVICE_GUARD() : m_had(DMGR_UTILITY::get_current_device() != nullptr)
    {
        if (!m_had) {
            DEV_DEVICE_SHAPE shape;
            shape.family = DEV_FAMILY_FM;
            DMGR_UTILITY::create_current_device(shape);
        }
    }
    ~DEVICE_GUARD()
    {
        if (!m_had)
            DMGR_UTILITY::clear_current_device();
    }

private:
    bool m_had;
};

// A problem: node 0 is the host node.
struct PROBLEM
{
    std::unique_ptr<RTM_DUAL_GRAPH> dual_graph;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;
    std::unique_ptr<RTM_DOMAIN_MGR> domain_mgr;
};

struct EDGE_SPEC
{
    uint32_t src, dst;
    int count, capacity, min;
};

// The dual graph of the edges (one slot id per edge), its constraint graph with one super clock
// transfer per distinct entry of node_sct (node i > 0 belongs to node_sct[i - 1]; -1: to none),
// register floors and, with ceilings, register ceilings.
inline PROBLEM build_problem(uint32_t num_nodes, const std::vector<EDGE_SPEC> &edges, const std::vector<int> &node_sct,
                             bool ceilings = true)
{
    PROBLEM p;
    p.dual_graph = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(edges.size()));
    std::vector<std::vector<RDG_EDGE_ID>> in(num_nodes), out(num_nodes);
    for (uint32_t i = 0; i < edges.size(); ++i) {
        const RDG_EDGE_ID e = p.dual_graph->add_edge(i, edges[i].count, edges[i].capacity, edges[i].min);
        out[edges[i].src].push_back(e);
        in[edges[i].dst].push_back(e);
    }
    for (uint32_t v = 0; v < num_nodes; ++v)
        p.dual_graph->add_node(in[v], out[v]);
    p.dual_graph->finalize_edges();
    p.cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*p.dual_graph);
    p.domain_mgr = std::make_unique<RTM_DOMAIN_MGR>();
    int num_sct = 0;
    for (int s : node_sct)
        num_sct = std::max(num_sct, s + 1);
    num_sct = std::max(num_sct, 1);
    for (int k = 0; k < num_sct; ++k) {
        bool found = false;
        p.domain_mgr->get_or_add_clock_transfer(k, k, found);
    }
    struct IDENTITY
    {
        uint32_t find(uint32_t i) const { return i; }
    } uf;
    assign_super_ct_ids(*p.domain_mgr, uf, static_cast<uint32_t>(num_sct));
    for (uint32_t v = 1; v < num_nodes; ++v) {
        const int s = v - 1 < node_sct.size() ? node_sct[v - 1] : 0;
        if (s < 0)
            continue;
        ZTL_BOOL_VECTOR bits;
        bits.resize(static_cast<uint32_t>(num_sct), false);
        bits.set(static_cast<uint32_t>(s));
        p.cg->add_relevant_cts(v, bits);
    }
    p.cg->assign_rdg_nodes_to_super_cts(*p.domain_mgr);
    for (const RDG_EDGE &e : p.dual_graph->get_edges()) {
        if (e.get_src_node_id() == e.get_dst_node_id())
            continue;
        p.cg->add_basic_constraint(e);
    }
    if (ceilings)
        for (const RDG_EDGE &e : p.dual_graph->get_edges())
            if (e.get_src_node_id() != e.get_dst_node_id())
                p.cg->add_arch_constraint(e);
    return p;
}

// The classic problem of a benchmark design at its optimum period under unit delays (pairs that
// bind at that period only), with register ceilings (127 registers per connection) added.
struct LS_DESIGN
{
    ls_test::LS_PROBLEM p;
    int period = 0;
    bool ok = false;
};

inline LS_DESIGN build_ls_design(const std::string &design)
{
    LS_DESIGN d;
    const auto dir = vexel_test::benchmarks_dir();
    const auto row = vexel_test::unit_delay_optimum_of(dir, design);
    if (!row)
        return d;
    const ls_test::LUT_GRAPH g = ls_test::read_blif_lut_graph((dir / (design + ".blif")).string());
    if (!g.error.empty())
        return d;
    std::vector<ls_test::WD_PAIR> pairs;
    if (!ls_test::compute_wd(g, pairs, row->period))
        return d;
    d.p = ls_test::build_ls_problem(g, pairs);
    for (const RDG_EDGE &e : d.p.dual_graph->get_edges())
        d.p.cg->add_arch_constraint(e);
    d.period = row->period;
    d.ok = true;
    return d;
}

// The Bellman-Ford solution of a problem at the targets (false when infeasible).
inline bool bellman_ford(const RTM_CONSTRAINT_GRAPH &cg, const RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &sol)
{
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    return solver.solve(targets, cycles, -1, 1, 100, SKIP_EDGE_DEFAULT());
}

// Registers after retiming by r, summed over the dual-graph edges (count + r(src) - r(dst)).
inline int64_t registers(const RTM_DUAL_GRAPH &g, const RTM_RETIMING_SOLUTION &r)
{
    int64_t total = 0;
    for (const RDG_EDGE &e : g.get_edges())
        total += e.get_reg_count() + static_cast<int64_t>(r[static_cast<size_t>(e.get_src_node_id())]) -
                 r[static_cast<size_t>(e.get_dst_node_id())];
    return total;
}

// The first constraint active at the targets (not skipped) that r violates, or null.
inline const RBF_EDGE *violated_constraint(const RTM_CONSTRAINT_GRAPH &cg, const RTM_SLACK_VEC &targets,
                                           const RTM_RETIMING_SOLUTION &r)
{
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || e->has_relaxed_weight() || SKIP_EDGE_DEFAULT().skip(cg, *e, -1, targets))
            continue;
        if (static_cast<int64_t>(r[e->m_dst]) - r[e->m_src] > e->get_weight())
            return e;
    }
    return nullptr;
}

// The fewest registers any retiming that meets every active constraint can leave, by LEMON: the
// potentials of the min-cost flow whose arcs are the constraints (cost = weight, unbounded) and
// whose supplies are each node's register-count coefficient. -1 when LEMON finds no optimum.
inline int64_t lemon_min_registers(const RTM_CONSTRAINT_GRAPH &cg, const RTM_SLACK_VEC &targets,
                                   RTM_RETIMING_SOLUTION *out = nullptr)
{
    const RTM_DUAL_GRAPH &dg = cg.get_dual_graph();
    lemon::SmartDigraph g;
    std::vector<lemon::SmartDigraph::Node> nodes;
    for (uint32_t v = 0; v < dg.get_num_nodes(); ++v)
        nodes.push_back(g.addNode());
    lemon::SmartDigraph::ArcMap<int64_t> cost(g);
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || e->has_relaxed_weight() || SKIP_EDGE_DEFAULT().skip(cg, *e, -1, targets))
            continue;
        if (e->m_src == e->m_dst)
            continue;
        cost[g.addArc(nodes[e->m_src], nodes[e->m_dst])] = e->get_weight();
    }
    // Registers = sum of counts + sum over nodes of r(v) (out-degree - in-degree).
    lemon::SmartDigraph::NodeMap<int64_t> supply(g, 0);
    for (const RDG_EDGE &e : dg.get_edges()) {
        supply[nodes[static_cast<size_t>(e.get_src_node_id())]] += 1;
        supply[nodes[static_cast<size_t>(e.get_dst_node_id())]] -= 1;
    }
    lemon::NetworkSimplex<lemon::SmartDigraph, int64_t, int64_t> ns(g);
    ns.costMap(cost).supplyMap(supply);
    if (ns.run() != lemon::NetworkSimplex<lemon::SmartDigraph, int64_t, int64_t>::OPTIMAL)
        return -1;
    RTM_RETIMING_SOLUTION r(dg);
    const int64_t host = ns.potential(nodes[static_cast<size_t>(dg.get_host_node_id())]);
    for (uint32_t v = 0; v < dg.get_num_nodes(); ++v)
        r[v] = static_cast<int32_t>(ns.potential(nodes[v]) - host);
    if (out != nullptr)
        *out = r;
    return registers(dg, r);
}

// A flow state over a problem (it takes the graphs over; the problem keeps its domain manager),
// with a zero cumulative solution.
inline std::unique_ptr<RTM_FLOW_STATE> make_flow_state(PROBLEM &p)
{
    auto fs = std::make_unique<RTM_FLOW_STATE>(nullptr, nullptr, nullptr, RTM_INSTRUCTION_COUNTER());
    fs->m_dual_graph = std::move(p.dual_graph);
    fs->m_constraint_graph = p.cg.release();
    fs->m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*fs->m_dual_graph);
    fs->m_incremental_solution = RTM_RETIMING_SOLUTION(*fs->m_dual_graph);
    fs->m_rdg_node_lists.resize(fs->m_dual_graph->get_num_nodes());
    return fs;
}

// The minimum over every retiming r with -box <= r(v) <= box (r(host) = 0) that meets the hard
// constraints of cost(r); INT64_MAX when none does.
inline int64_t brute_force_minimum(const RTM_DUAL_GRAPH &dg, int box,
                                   const std::function<bool(const RTM_RETIMING_SOLUTION &)> &feasible,
                                   const std::function<int64_t(const RTM_RETIMING_SOLUTION &)> &cost)
{
    RTM_RETIMING_SOLUTION r(dg);
    const uint32_t n = dg.get_num_nodes();
    const uint32_t host = static_cast<uint32_t>(dg.get_host_node_id());
    int64_t best = INT64_MAX;
    std::function<void(uint32_t)> rec = [&](uint32_t v) {
        if (v == n) {
            if (feasible(r))
                best = std::min(best, cost(r));
            return;
        }
        if (v == host) {
            rec(v + 1);
            return;
        }
        for (int x = -box; x <= box; ++x) {
            r[v] = x;
            rec(v + 1);
        }
        r[v] = 0;
    };
    rec(0);
    return best;
}

// The price of a hold violation, written out again: 64 * n(n+1)/2, n = ceil(max(-slack, 1) / 200).
inline int64_t hold_price(int32_t slack)
{
    const int64_t x = std::max<int64_t>(-static_cast<int64_t>(slack), 1);
    const int64_t n = (x + 199) / 200;
    return 64 * (n * (n + 1) / 2);
}

// The cost the min-cost-flow retimer minimises with its default prices and register area on,
// recounted for the cumulative solution R plus r: priced violations of relaxed hold constraints
// (weights relative to R), one per unit of |R + r|, 16 per register.
inline int64_t recount_cost(const RTM_CONSTRAINT_GRAPH &cg, const RTM_RETIMING_SOLUTION &R,
                            const RTM_RETIMING_SOLUTION &r)
{
    int64_t cost = 0;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || !e->has_relaxed_weight() || !e->is_hold())
            continue;
        const int64_t d = e->get_weight() + static_cast<int64_t>(r[e->m_src]) - r[e->m_dst];
        if (d < 0)
            cost += hold_price(e->get_slack_value()) * -d;
    }
    RTM_RETIMING_SOLUTION total(R);
    total.add(r);
    for (size_t v = 0; v < total.get_size(); ++v)
        cost += std::abs(total[v]);
    return cost + 16 * registers(cg.get_dual_graph(), total);
}

} // namespace flowret_test
