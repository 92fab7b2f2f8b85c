// Topological numbering of the dual graph: the documented small orders, and on random graphs an
// independent check that every edge runs forward unless it closes a cycle.
#include <algorithm>
#include <queue>
#include <random>

#include "tests/engine/graphs/dumps/dump_fixture.h"

using namespace dump_test;

namespace {

// Scope guard for the two sort options. Both old values are saved by the member initializers
// before the constructor body writes the new ones, and come back when the scope ends.
struct SORT_OPTIONS
{
    bool old_do = RTM_CFG::RTM_DO_TOP_SORT, old_rev = RTM_CFG::RTM_REVERSE_TOP_SORT;
    SORT_OPTIONS(bool on, bool upwards)
    {
        RTM_CFG::RTM_DO_TOP_SORT.set_value(on);
        RTM_CFG::RTM_REVERSE_TOP_SORT.set_value(upwards);
    }
    ~SORT_OPTIONS()
    {
        RTM_CFG::RTM_DO_TOP_SORT.set_value(old_do);
        RTM_CFG::RTM_REVERSE_TOP_SORT.set_value(old_rev);
    }
};

// Whether v reaches u along edges (u == v counts).
bool reaches(const RTM_DUAL_GRAPH &g, int from, int to)
{
    // Breadth-first search with an explicit queue. A node is marked when it is queued, so it
    // enters at most once and the search ends on cyclic graphs too.
    std::vector<bool> seen(g.get_num_nodes(), false);
    std::queue<int> q;
    q.push(from);
    seen[static_cast<size_t>(from)] = true;
    while (!q.empty()) {
        const int x = q.front();
        q.pop();
        if (x == to)
            return true;
        const RDG_NODE &n = g.get_node(x);
        for (auto it = n.begin_out_edges(g); it != n.end_out_edges(g); ++it) {
            const int d = g.get_edge(*it).get_dst_node_id();
            if (!seen[static_cast<size_t>(d)]) {
                seen[static_cast<size_t>(d)] = true;
                q.push(d);
            }
        }
    }
    return false;
}

// Expects a graph already sorted with sorting switched on; otherwise the arrays are empty and the
// size checks fail.
void check_order(RTM_DUAL_GRAPH &g, bool upwards)
{
    const auto &order = g.top_sort_index_to_rdg_node_id();
    const auto &pos = g.rdg_node_id_to_top_sort_index();
    const size_t n = g.get_num_nodes();
    ASSERT_EQ(order.size(), n);
    ASSERT_EQ(pos.size(), n);
    // The two arrays must be inverses. This also rules out repeats: a node at indexes i and j
    // would need both as its single position.
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(pos[static_cast<size_t>(order[i])], static_cast<int>(i));
    // Node 0 comes last in the downward order and first in the upward one.
    EXPECT_EQ(pos[0], upwards ? 0 : static_cast<int>(n) - 1) << "host node at its end";
    for (const RDG_EDGE &e : g.get_edges()) {
        const int u = e.get_src_node_id(), v = e.get_dst_node_id();
        const bool forward = upwards ? pos[static_cast<size_t>(v)] < pos[static_cast<size_t>(u)]
                                     : pos[static_cast<size_t>(u)] < pos[static_cast<size_t>(v)];
        // A backward edge u to v is allowed only if v leads back to u, which puts the edge on a
        // cycle. A self loop is never forward and passes at once, since a node reaches itself.
        if (!forward) {
            EXPECT_TRUE(reaches(g, v, u)) << "edge " << u << " -> " << v << " runs backward without a cycle";
        }
    }
}

} // namespace

TEST(DualGraphTopSort, DocumentedOrders)
{
    // The expected orders are exact, so they also fix the choice between equally valid ones: in
    // the diamond, nodes 2 and 3 could go either way, and 3 must come first.
    struct CASE
    {
        const char *name;
        uint32_t n;
        std::vector<EDGE_SPEC> edges;
        bool upwards;
        std::vector<int> order;
    } cases[] = {
        {"host only, down", 1, {}, false, {0}},
        {"host only, up", 1, {}, true, {0}},
        {"chain, down", 4, {{1, 2}, {2, 3}}, false, {1, 2, 3, 0}},
        {"chain, up", 4, {{1, 2}, {2, 3}}, true, {0, 3, 2, 1}},
        {"cycle, down", 3, {{1, 2}, {2, 1}}, false, {1, 2, 0}},
        {"cycle, up", 3, {{1, 2}, {2, 1}}, true, {0, 2, 1}},
        {"self loop and diamond, down", 5, {{1, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}}, false, {1, 3, 2, 4, 0}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        SORT_OPTIONS opts(true, c.upwards);
        auto g = make_graph(c.n, c.edges);
        g->topologic_sort();
        EXPECT_EQ(g->top_sort_index_to_rdg_node_id(), c.order);
        check_order(*g, c.upwards);
    }
}

TEST(DualGraphTopSort, OffLeavesArraysEmptyAndSaysSo)
{
    SCRATCH s;
    SORT_OPTIONS opts(false, true);
    // The graph has edges to sort, so the empty arrays result from the option and not from a
    // trivial graph.
    auto g = make_graph(4, {{1, 2}, {2, 3}});
    g->topologic_sort();
    EXPECT_TRUE(g->top_sort_index_to_rdg_node_id().empty());
    EXPECT_TRUE(g->rdg_node_id_to_top_sort_index().empty());
    const std::string log = s.log();
    EXPECT_NE(log.find("Skipping topologic sort"), std::string::npos);
    EXPECT_EQ(log.find("Doing topologic sort"), std::string::npos);
}

TEST(DualGraphTopSort, RandomGraphsAgainstReachability)
{
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        // Between 2 and 41 nodes, node 0 included.
        const uint32_t n = 2 + rng() % 40;
        const bool acyclic = round % 2 == 0;
        std::vector<uint32_t> rank(n);
        for (uint32_t i = 0; i < n; ++i)
            rank[i] = i;
        // Shuffles the ranks of nodes 1 and up; node 0 keeps rank 0 and gets no edges below.
        std::shuffle(rank.begin() + 1, rank.end(), rng);
        std::vector<EDGE_SPEC> edges;
        const uint32_t m = n > 1 ? rng() % (3 * n) : 0;
        for (uint32_t k = 0; k < m && n > 2; ++k) {
            uint32_t u = 1 + rng() % (n - 1), v = 1 + rng() % (n - 1);
            // Each edge is turned to run from lower to higher rank, so no path can return to its
            // start. With ranks 5 for node 3 and 2 for node 4, the pair 3, 4 becomes the edge 4 to
            // 3. Odd rounds keep self loops and both directions.
            if (acyclic) {
                if (u == v)
                    continue;
                if (rank[u] > rank[v])
                    std::swap(u, v);
            }
            edges.push_back({u, v});
        }
        for (bool upwards : {false, true}) {
            SCOPED_TRACE(testing::Message() << "round " << round << (upwards ? " up" : " down"));
            SORT_OPTIONS opts(true, upwards);
            auto g = make_graph(n, edges);
            g->topologic_sort();
            check_order(*g, upwards);
            if (acyclic) {
                // A DAG has no backward edge at all.
                const auto &pos = g->rdg_node_id_to_top_sort_index();
                for (const EDGE_SPEC &e : edges)
                    EXPECT_EQ(upwards ? pos[e.dst] < pos[e.src] : pos[e.src] < pos[e.dst], true);
            }
        }
    }
}

TEST(DualGraphTopSort, LongChainNeedsNoRecursion)
{
    SORT_OPTIONS opts(true, false);
    // Long enough that a sort recursing once per node would risk exhausting the call stack.
    const uint32_t n = 200000;
    std::vector<EDGE_SPEC> edges;
    // The last edge is 199998 to 199999; node 0 stays unconnected.
    for (uint32_t v = 1; v + 1 < n; ++v)
        edges.push_back({v, v + 1});
    auto g = make_graph(n, edges);
    g->topologic_sort();
    const auto &order = g->top_sort_index_to_rdg_node_id();
    ASSERT_EQ(order.size(), n);
    // The only valid order is the chain itself, so index i holds node i + 1, followed by node 0 at
    // the end.
    for (uint32_t i = 0; i + 1 < n; ++i)
        ASSERT_EQ(order[i], static_cast<int>(i + 1));
    EXPECT_EQ(order.back(), 0);
}
