// Fast Forward relaxation of don't-touch pins on a fitted register chain: every zero-weight pin is
// lifted, and only the pins of entries whose reasons may not be relaxed are put back.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "graphs/rtm_constraint_graph.h"
#include "restrictions/rtm_dont_touch.h"
#include "tests/support/fitted_design.h"

namespace {

using vexel_test::s_register_chain;

// The fitted chain with its dual graph (host-based view) and an empty constraint graph.
struct CHAIN : vexel_test::FITTED_DESIGN
{
    void build()
    {
        fit_and_time(s_register_chain).make_sides().initialize_skip(host).build_dual_graph(host).make_constraint_graph();
    }
    int slot(const char *q) const { return host.mgr->get_anchor_id_of_keeper(RNL_NODE::of(reg(q))); }
    const RDG_EDGE &site(const char *q) const
    {
        const RDG_EDGE_ID id = dual_graph->graph->get_rdg_edge_id_of_slot_id(slot(q));
        EXPECT_NE(id, RDG_INVALID_EDGE_ID) << q;
        return dual_graph->graph->get_edge(id);
    }
    // Nodes whose DONT_TOUCH pins have the given stored weight.
    std::set<uint32_t> pinned(int stored_weight) const
    {
        const uint32_t h = static_cast<uint32_t>(dual_graph->graph->get_host_node_id());
        std::set<uint32_t> out;
        for (uint32_t id = 0; id < constraint_graph->get_num_edge_ids(); ++id) {
            const RBF_EDGE *e = constraint_graph->get_edge(id);
            if (e && e->get_type() == RBF_EDGE::DONT_TOUCH && e->get_stored_weight() == stored_weight)
                out.insert(e->m_src == h ? e->m_dst : e->m_src);
        }
        return out;
    }
};

} // namespace

TEST(FfcDontTouch, OnlyUnrelaxableEntriesArePutBack)
{
    for (bool mask_slot : {false, true}) {
        CHAIN c;
        c.build();
        const uint32_t h = static_cast<uint32_t>(c.dual_graph->graph->get_host_node_id());
        c.dual_graph->dt->add_dont_touch_reason(RTM_DONT_TOUCH(16, c.slot("q2")));
        const RDG_NODE_ID node = c.site("q3").get_dst_node_id();
        c.dual_graph->dt->add_rdg_node_dont_touch_bit34(node);
        c.constraint_graph->add_dont_touch_constraints();
        const std::set<uint32_t> before = c.pinned(0);
        ASSERT_FALSE(before.empty());

        if (mask_slot)
            c.dual_graph->dt->find_slot_dont_touch_by_id(c.slot("q2")).m_relaxed_mask.set();
        c.constraint_graph->relax_dont_touch_constraints();

        // The fitted chain has don't-touch entries of its own (ports); those stay pinned, as
        // does the node entry; the ends of the q2 site come back only while its entry has a
        // reason left.
        std::set<uint32_t> want = before;
        if (mask_slot)
            for (RDG_NODE_ID n : {c.site("q2").get_src_node_id(), c.site("q2").get_dst_node_id()})
                if (static_cast<uint32_t>(n) != h && n != node)
                    want.erase(static_cast<uint32_t>(n));
        EXPECT_TRUE(want.count(static_cast<uint32_t>(node)));
        EXPECT_EQ(want.size() + (mask_slot ? 2 : 0), before.size());
        EXPECT_EQ(c.pinned(0), want) << mask_slot;
        std::set<uint32_t> lifted;
        for (uint32_t n : before)
            if (!want.count(n))
                lifted.insert(n);
        EXPECT_EQ(c.pinned(RBF_EDGE::RELAXATION_OFFSET), lifted) << mask_slot;
    }
}
