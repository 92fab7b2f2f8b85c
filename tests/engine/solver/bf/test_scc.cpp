// Strongly connected groups of the dual graph against Boost's strong_components.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/strong_components.hpp>

#include "host/support/msg/msg_internal_error.h"
#include "solver/rtm_scc.h"

namespace {

// One directed edge of the test graph and the number of registers on it. An edge with regs of 0 is
// the kind that RTM_SCC follows when its second argument is true.
struct ARC
{
    uint32_t src, dst;
    int regs;
};

// A dual graph of n nodes (node 0 the host, without edges) with one register site per arc.
std::unique_ptr<RTM_DUAL_GRAPH> build(uint32_t n, const std::vector<ARC> &arcs)
{
    auto g = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(arcs.size()) + 1);
    // Nodes are added with their complete edge lists, so all edges must exist first. They are
    // collected here per node, and a self-loop enters both lists of its node.
    std::vector<std::vector<RDG_EDGE_ID>> in(n), out(n);
    for (uint32_t i = 0; i < arcs.size(); ++i) {
        const RDG_EDGE_ID e = g->add_edge(i, arcs[i].regs, 10, 0);
        out[arcs[i].src].push_back(e);
        in[arcs[i].dst].push_back(e);
    }
    // Nodes are added in ascending order so that the numbers in the arcs can serve as node ids.
    // finalize_edges comes last, once all edges and nodes are in place.
    for (uint32_t v = 0; v < n; ++v)
        g->add_node(in[v], out[v]);
    g->finalize_edges();
    return g;
}

// Sets drop the order of the groups and of the nodes inside them. Boost numbers its components in
// its own way, so only the contents can be compared.
std::set<std::set<uint32_t>> groups_of(const RTM_SCC &scc)
{
    std::set<std::set<uint32_t>> out;
    for (uint64_t gid = 0; gid < scc.get_num_groups(); ++gid) {
        const auto &l = scc.get_node_list_of_group(static_cast<int64_t>(gid));
        out.insert(std::set<uint32_t>(l.begin(), l.end()));
    }
    return out;
}

} // namespace

TEST(Scc, CraftedGroupsAndOrder)
{
    // No cycle: no group.
    auto chain = build(4, {{1, 2, 0}, {2, 3, 0}});
    RTM_SCC none(chain.get(), true);
    EXPECT_EQ(none.get_num_groups(), 0u);
    // A node outside every group maps to -1, while asking for the list of a group that does not
    // exist is an internal error.
    EXPECT_EQ(none.node_id_to_group_id(2), -1);
    EXPECT_THROW(none.get_node_list_of_group(0), MSG_INTERNAL_ERROR_EXCEPTION);

    // a -> b -> c -> a without registers: one group ending with the entry node; a register on
    // one edge breaks it unless every edge is followed; a self-loop is no group.
    auto tri = build(4, {{1, 2, 0}, {2, 3, 0}, {3, 1, 0}, {2, 2, 0}});
    RTM_SCC t(tri.get(), true);
    ASSERT_EQ(t.get_num_groups(), 1u);
    EXPECT_EQ(t.get_node_list_of_group(0).back(), 1u);
    EXPECT_EQ(t.get_node_list_of_group(0).size(), 3u);
    // The register sits on 2 -> 3. With zero-register edges only, the path 1 -> 2 stops there and
    // no cycle is left.
    auto tri_reg = build(4, {{1, 2, 0}, {2, 3, 1}, {3, 1, 0}});
    EXPECT_EQ(RTM_SCC(tri_reg.get(), true).get_num_groups(), 0u);
    EXPECT_EQ(RTM_SCC(tri_reg.get(), false).get_num_groups(), 1u);

    // Nodes 0,1 and 2,3 on two cycles joined by 1 -> 2: {2, 3} completes first.
    auto two = build(4, {{0, 1, 0}, {1, 0, 0}, {1, 2, 0}, {2, 3, 0}, {3, 2, 0}});
    RTM_SCC s(two.get(), true);
    ASSERT_EQ(s.get_num_groups(), 2u);
    // The search starts at node 0 and runs through 1 into 2 and 3, so the inner group is complete
    // before the outer one. Each list ends with the node by which the search entered the group, 2
    // and 0 here.
    EXPECT_EQ(s.get_node_list_of_group(0), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(s.get_node_list_of_group(1), (std::vector<uint32_t>{1, 0}));
    // The graph has only nodes 0 to 3. An id beyond them gives -1, not an error.
    EXPECT_EQ(s.node_id_to_group_id(4), -1);
}

TEST(Scc, RandomGraphsMatchBoost)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 1 + rng() % 40;
        std::vector<ARC> arcs;
        const uint32_t m = rng() % (2 * n + 1);
        // Ends are drawn from 1 to n - 1, which leaves node 0 without edges. The maximum with 1
        // avoids a modulo by zero for n = 1. In that case the arcs would name node 1, which does
        // not exist, so they are dropped below.
        for (uint32_t k = 0; k < m; ++k)
            arcs.push_back({static_cast<uint32_t>(1 + rng() % std::max(1u, n - 1)),
                            static_cast<uint32_t>(1 + rng() % std::max(1u, n - 1)), rng() % 3 == 0 ? 1 : 0});
        if (n == 1)
            arcs.clear();
        auto g = build(n, arcs);
        for (bool zero_only : {true, false}) {
            RTM_SCC scc(g.get(), zero_only);
            // The Boost graph is built anew for each mode, because it must contain exactly the
            // edges that RTM_SCC follows in that mode.
            boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS> bg(n);
            for (const ARC &a : arcs)
                if (!zero_only || a.regs == 0)
                    boost::add_edge(a.src, a.dst, bg);
            std::vector<int> comp(n);
            const int num = boost::strong_components(bg, comp.data());
            std::map<int, std::set<uint32_t>> by_comp;
            for (uint32_t v = 0; v < n; ++v)
                by_comp[comp[v]].insert(v);
            std::set<std::set<uint32_t>> expected;
            // Boost also reports single nodes as components, with or without a self-loop. RTM_SCC
            // forms no group for them, so they are left out of the expectation.
            for (auto &[c, nodes] : by_comp)
                if (nodes.size() > 1)
                    expected.insert(nodes);
            (void)num;
            ASSERT_EQ(groups_of(scc), expected) << "round " << round;
            // This checks the opposite direction of the lookup: the group id stored for a node
            // must lead to a list that contains the node.
            for (uint32_t v = 0; v < n; ++v) {
                const int32_t gid = scc.node_id_to_group_id(v);
                if (gid >= 0) {
                    const auto &l = scc.get_node_list_of_group(gid);
                    EXPECT_NE(std::find(l.begin(), l.end(), v), l.end());
                }
            }
        }
    }
}
