// Raising variable-latency limits for Fast Forward: each node's limit moves by the step, bounded by
// its own maximum and by the reference node's new limit, and its VLAT_LIMIT edge follows the
// node's overall (smallest) limit.
#include "tests/engine/graphs/constraints/constraints_fixture.h"

#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_rnl_netlist.h"
#include "device/rtm_vlat_info.h"

using namespace constraints_test;

namespace {

struct VLAT_GRAPH : SMALL_GRAPH
{
    VLAT_GRAPH() : view(&netlist, nullptr), info(&view, nullptr, nullptr, nullptr)
    {
        for (uint32_t n = 1; n <= 3; ++n) {
            dg->get_node(static_cast<RDG_NODE_ID>(n)).m_vlat_types = 1u << IN_VLAT;
            info.m_vlat_node_to_vlat_info_node.insert(n, new RTM_VLAT_INFO_NODE(n, &info));
        }
    }
    // Limit u and maximum v of direction 0 of IN_VLAT, and the host -> n edge of weight u.
    uint32_t set(uint32_t n, int u, int v)
    {
        RTM_VLAT_INFO_ENTRY &e = info.get_vlat_info_node(n).get_entry(IN_VLAT);
        e.m_min_regs[0] = u;
        e.m_max_regs[0] = v;
        RBF_EDGE *edge = cg->insert_edge_record(RBF_EDGE(0, n, u < 0 ? 0 : u, -1, -1, RBF_EDGE::VLAT_LIMIT));
        return static_cast<uint32_t>(edge->m_id);
    }
    int limit(uint32_t n) { return info.get_vlat_info_node(n).get_entry(IN_VLAT).m_min_regs[0]; }

    TDB_NETLIST netlist;
    RTM_RNL_NETLIST view;
    RTM_VLAT_INFO info;
};

} // namespace

TEST(FfcVlat, LimitsRiseWithinTheirMaximaAndTheReferenceTarget)
{
    struct CASE
    {
        int u2, v2;
        int limit2_after, weight2_after;
    };
    // Node 3 is the reference (limit 7, no maximum): target 7 + 3 = 10. Node 1 (limit 2,
    // maximum 4) stops at its maximum 4. Node 2 varies.
    for (const CASE &c : {CASE{-1, -1, -1, 0}, CASE{3, 3, 3, 3}, CASE{5, 20, 8, 8}, CASE{0, -1, 3, 3}}) {
        VLAT_GRAPH g;
        const uint32_t e1 = g.set(1, 2, 4);
        const uint32_t e2 = g.set(2, c.u2, c.v2);
        const uint32_t e3 = g.set(3, 7, -1);
        g.cg->update_vlat_constraints_ffc(3, IN_VLAT, 0, 3, g.info);
        EXPECT_EQ(g.limit(1), 4);
        EXPECT_EQ(g.cg->get_edge(e1)->get_stored_weight(), 4);
        EXPECT_EQ(g.limit(3), 10);
        EXPECT_EQ(g.cg->get_edge(e3)->get_stored_weight(), 10);
        EXPECT_EQ(g.limit(2), c.limit2_after) << c.u2 << " " << c.v2;
        EXPECT_EQ(g.cg->get_edge(e2)->get_stored_weight(), c.weight2_after) << c.u2 << " " << c.v2;
    }
}

TEST(FfcVlat, OtherDirectionAndMissingEdgeAreLeftAlone)
{
    VLAT_GRAPH g;
    const uint32_t e1 = g.set(1, 2, -1);
    // Node 2 has a limit but no edge: its record is not touched.
    g.info.get_vlat_info_node(2).get_entry(IN_VLAT).m_min_regs[0] = 1;
    g.cg->update_vlat_constraints_ffc(1, IN_VLAT, 1, 3, g.info);
    EXPECT_EQ(g.limit(1), 2);
    g.cg->update_vlat_constraints_ffc(1, IN_VLAT, 0, 3, g.info);
    EXPECT_EQ(g.limit(1), 5);
    EXPECT_EQ(g.cg->get_edge(e1)->get_stored_weight(), 5);
    EXPECT_EQ(g.limit(2), 1);
}

TEST(FfcVlat, LimitWithoutValueButWithMaximumIsAnInternalError)
{
    VLAT_GRAPH g;
    g.set(1, 2, -1);
    g.set(2, -1, 4);
    expect_internal_error([&] { g.cg->update_vlat_constraints_ffc(1, IN_VLAT, 0, 3, g.info); },
                          "old_node_vlat_limit >= 0");
}
