// Small graph builders and a plain reference Bellman-Ford for the solver tests.
#pragma once

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "graphs/rtm_constraint_graph.h"

namespace bf_test {

// A dual graph of n nodes (node 0 the host) without register sites.
inline std::unique_ptr<RTM_DUAL_GRAPH> make_nodes(uint32_t n)
{
    auto g = std::make_unique<RTM_DUAL_GRAPH>(1);
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<RDG_EDGE_ID> a, b;
        g->add_node(a, b);
    }
    return g;
}

// A registry of n clock transfers, each its own super clock transfer.
inline RTM_DOMAIN_MGR make_registry(uint32_t n)
{
    RTM_DOMAIN_MGR dm;
    bool found = false;
    for (uint32_t i = 0; i < n; ++i)
        dm.get_or_add_clock_transfer(static_cast<int>(i), static_cast<int>(i), found);
    struct UF
    {
        uint32_t find(uint32_t i) const { return i; }
    } uf;
    assign_super_ct_ids(dm, uf, n);
    return dm;
}

// Puts node i into super clock transfer sct_of_node[i] (-1: none) and assigns.
inline void assign_nodes(RTM_CONSTRAINT_GRAPH &cg, const RTM_DOMAIN_MGR &dm, const std::vector<int> &sct_of_node)
{
    const uint32_t num_ct = static_cast<uint32_t>(dm.get_num_ct());
    for (uint32_t i = 0; i < sct_of_node.size(); ++i) {
        if (sct_of_node[i] < 0)
            continue;
        ZTL_BOOL_VECTOR bits;
        bits.resize(num_ct, false);
        bits.set(static_cast<uint32_t>(sct_of_node[i]));
        cg.add_relevant_cts(i, bits);
    }
    cg.assign_rdg_nodes_to_super_cts(dm);
}

inline RBF_EDGE *add_setup(RTM_CONSTRAINT_GRAPH &cg, uint32_t src, uint32_t dst, int weight, int slack, int sct,
                           int divisor = 1)
{
    return cg.insert_edge_record(
        RBF_EDGE::make_setup(src, dst, weight, RTM_SLACK(slack, divisor), -1, -1, sct, RBF_EDGE::SETUP));
}

inline RBF_EDGE *add_basic(RTM_CONSTRAINT_GRAPH &cg, uint32_t src, uint32_t dst, int weight)
{
    RBF_EDGE *e = nullptr;
    cg.add_non_timing_edge(src, dst, weight, RBF_EDGE::BASIC, -1, -1, &e);
    return e;
}

struct REF_EDGE
{
    uint32_t src, dst;
    int64_t w;
};

// Plain Bellman-Ford from a virtual source joined to every node by weight 0. True when feasible.
inline bool reference_feasible(uint32_t n, const std::vector<REF_EDGE> &edges)
{
    std::vector<int64_t> d(n, 0);
    for (uint32_t pass = 0; pass <= n; ++pass) {
        bool changed = false;
        for (const REF_EDGE &e : edges) {
            if (d[e.src] + e.w < d[e.dst]) {
                d[e.dst] = d[e.src] + e.w;
                changed = true;
            }
        }
        if (!changed)
            return true;
    }
    return false;
}

// Active edges for the targets (the default skip rule without a super clock transfer).
inline std::vector<REF_EDGE> active_edges(const RTM_CONSTRAINT_GRAPH &cg, const RTM_SLACK_VEC &targets, int sct = -1)
{
    std::vector<REF_EDGE> out;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || e->get_type() == RBF_EDGE::DISABLED)
            continue;
        if (sct >= 0) {
            if (e->m_super_ct != -1 && e->m_super_ct != sct)
                continue;
            if (!cg.is_edge_in_component(*e, sct))
                continue;
        }
        if (e->is_setup() && e->m_super_ct != -1 && static_cast<uint32_t>(e->m_super_ct) < targets.size()) {
            const RTM_SLACK &t = targets[static_cast<uint32_t>(e->m_super_ct)];
            if (!(e->get_setup_slack() < t))
                continue;
        }
        out.push_back({e->m_src, e->m_dst, e->m_weight});
    }
    return out;
}

} // namespace bf_test
