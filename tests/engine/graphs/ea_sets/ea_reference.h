// Independent reference of the emitter-accepter partition: every keeper is split into an emitter
// half (its output side) and an accepter half (its input side), every combinational node is one
// piece, and a union-find joins the two ends of every edge the walk may cross. Each component that
// holds a half of a start keeper (a live keeper that is not useless) is one set; its hit flags come
// from the edges its members look at. Reads only the netlist view, the slot manager's keeper test
// and the builder's classification vectors.
#pragma once

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

#include "config/rtm_cfg.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "graphs/rtm_ea_traversal.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_rnl_netlist.h"

namespace ea_test {

struct REF_SET
{
    std::vector<uint32_t> emitters, accepters, internals;
    bool hit_scc = false, hit_unvisitable = false;
    bool operator<(const REF_SET &o) const
    {
        return std::tie(emitters, accepters, internals) < std::tie(o.emitters, o.accepters, o.internals);
    }
};

struct UF
{
    std::vector<uint32_t> p;
    explicit UF(size_t n) : p(n) { std::iota(p.begin(), p.end(), 0u); }
    uint32_t find(uint32_t x)
    {
        while (p[x] != x)
            x = p[x] = p[p[x]];
        return x;
    }
    void join(uint32_t a, uint32_t b) { p[find(a)] = find(b); }
};

inline bool at(const std::vector<uint8_t> &v, int id)
{
    return id >= 0 && static_cast<size_t>(id) < v.size() && v[static_cast<size_t>(id)];
}

inline bool live(RNL_NODE n)
{
    return !n.is_null() && !(n.is_rtm() && n.rtm()->is_free());
}

// The sets, sorted; internals only when with_internals.
inline std::vector<REF_SET> reference_sets(const RTM_RNL_NETLIST &v, const RTM_HIPI_SLOT_MGR &mgr,
                                           const RTM_DUAL_GRAPH_BUILDER &b, bool with_internals)
{
    const int n = v.get_node_count();
    std::vector<uint8_t> keeper(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        keeper[i] = live(v.get_node(i)) && mgr.is_node_keeper_site(v.get_node(i));
    auto piece = [&](int id, bool out_side) -> uint32_t {
        return static_cast<uint32_t>(id) * 3 + (keeper[id] ? (out_side ? 1 : 2) : 0);
    };
    UF uf(static_cast<size_t>(n) * 3);
    const bool skip_vlat = RTM_CFG::RTM_SKIP_VLAT_EDGES;
    auto blocked = [&](int eid) {
        return at(b.is_scc_edge(), eid) || at(b.is_unvisitable_edge(), eid) ||
               (skip_vlat && at(b.is_skipped_edge(), eid));
    };
    for (int id = 0; id < v.get_edge_count(); ++id) {
        RNL_EDGE e = v.get_edge(id);
        if (e.is_null() || (e.is_rtm() && e.rtm()->is_free()) || blocked(id))
            continue;
        RNL_NODE s = v.get_src_node(e), d = v.get_dst_node(e);
        if (!live(s) || !live(d))
            continue;
        uf.join(piece(s.get_id(), true), piece(d.get_id(), false));
    }
    std::map<uint32_t, REF_SET> by_root;
    std::vector<uint8_t> is_set_root(static_cast<size_t>(n) * 3, 0);
    for (int i = 0; i < n; ++i)
        if (keeper[i] && !at(b.is_useless_node(), i)) {
            is_set_root[uf.find(piece(i, true))] = 1;
            is_set_root[uf.find(piece(i, false))] = 1;
        }
    auto look = [&](REF_SET &set, RNL_EDGE_RANGE range) {
        for (RNL_EDGE e : range) {
            const int eid = e.get_id();
            if (at(b.is_scc_edge(), eid))
                set.hit_scc = true;
            else if (at(b.is_unvisitable_edge(), eid))
                set.hit_unvisitable = true;
        }
    };
    for (int i = 0; i < n; ++i) {
        RNL_NODE node = v.get_node(i);
        if (!live(node))
            continue;
        for (int side = 0; side < (keeper[i] ? 2 : 1); ++side) {
            const uint32_t p = keeper[i] ? piece(i, side == 0) : piece(i, true);
            const uint32_t root = uf.find(p);
            if (!is_set_root[root])
                continue;
            REF_SET &set = by_root[root];
            if (!keeper[i]) {
                if (with_internals)
                    set.internals.push_back(static_cast<uint32_t>(i));
                look(set, v.fanout_edges(node));
                look(set, v.fanin_edges(node));
            } else if (side == 0) {
                set.emitters.push_back(static_cast<uint32_t>(i));
                look(set, v.fanout_edges(node));
            } else {
                set.accepters.push_back(static_cast<uint32_t>(i));
                look(set, v.fanin_edges(node));
            }
        }
    }
    std::vector<REF_SET> out;
    for (auto &entry : by_root)
        out.push_back(entry.second);
    std::sort(out.begin(), out.end());
    return out;
}

// The committed sets of a parallel discovery in the same form.
inline std::vector<REF_SET> committed_sets(const EA_SEARCH_SCRATCH &scratch)
{
    std::vector<REF_SET> out;
    for (const auto &map : scratch.committed)
        for (const auto &entry : map) {
            REF_SET s;
            s.emitters = entry.second.emitters;
            s.accepters = entry.second.accepters;
            s.internals = entry.second.internals;
            s.hit_scc = entry.second.hit_scc;
            s.hit_unvisitable = entry.second.hit_unvisitable;
            out.push_back(s);
        }
    std::sort(out.begin(), out.end());
    return out;
}

// A graph node as its sorted in-slot and out-slot lists; the graph as the sorted list of them
// (host node left out) and the sorted slot list of its edges.
using NODE_SIG = std::pair<std::vector<uint32_t>, std::vector<uint32_t>>;
inline std::vector<NODE_SIG> graph_signature(const RTM_DUAL_GRAPH &g)
{
    std::vector<NODE_SIG> out;
    for (const RDG_NODE &node : g.get_nodes()) {
        if (node.get_id() == g.get_host_node_id())
            continue;
        NODE_SIG sig;
        for (auto it = node.begin_in_edges(g); it != node.end_in_edges(g); ++it)
            sig.first.push_back(g.get_edge(*it).get_hipi_slot_id());
        for (auto it = node.begin_out_edges(g); it != node.end_out_edges(g); ++it)
            sig.second.push_back(g.get_edge(*it).get_hipi_slot_id());
        std::sort(sig.first.begin(), sig.first.end());
        std::sort(sig.second.begin(), sig.second.end());
        out.push_back(sig);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Exact equality of two graphs: edges in order with their numbers and ends, nodes in order with
// their edge lists and marks.
inline bool same_graph(const RTM_DUAL_GRAPH &a, const RTM_DUAL_GRAPH &b)
{
    if (a.get_num_nodes() != b.get_num_nodes() || a.get_num_edges() != b.get_num_edges())
        return false;
    for (uint32_t i = 0; i < a.get_num_edges(); ++i) {
        const RDG_EDGE &x = a.get_edges()[i], &y = b.get_edges()[i];
        if (x.m_hipi_slot_id != y.m_hipi_slot_id || x.m_src_id != y.m_src_id || x.m_dst_id != y.m_dst_id ||
            x.m_reg_count != y.m_reg_count || x.m_reg_capacity != y.m_reg_capacity || x.m_reg_min != y.m_reg_min)
            return false;
    }
    for (uint32_t i = 0; i < a.get_num_nodes(); ++i) {
        const RDG_NODE &x = a.get_nodes()[i], &y = b.get_nodes()[i];
        if (x.m_vlat_types != y.m_vlat_types || x.m_in_begin != y.m_in_begin || x.m_in_end != y.m_in_end ||
            x.m_out_begin != y.m_out_begin || x.m_out_end != y.m_out_end)
            return false;
    }
    return a.get_edge_ids() == b.get_edge_ids();
}

} // namespace ea_test
