// Fast Forward relaxation of don't-touch pins on a fitted register chain: every zero-weight pin is
// lifted, and only the pins of entries whose reasons may not be relaxed are put back.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "graphs/rtm_constraint_graph.h"
#include "restrictions/rtm_dont_touch.h"
#include "tests/engine/graphs/dual_graph_build/dgb_fixture.h"

using namespace dgb_test;

namespace {

using dgb_test::s_chain;

struct CHAIN
{
    skip_test::FIXTURE fx;
    std::unique_ptr<BUILD> b;
    RBF_EDGE_INFO_MAP info;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;

    void build()
    {
        fx.build(s_chain);
        fx.mirror();
        fx.host.initialize();
        b = std::make_unique<BUILD>(fx, fx.host);
        b->builder->build_dual_graph(nullptr, false);
        cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*b->graph, b->dt.get(), &info);
    }
    int slot(const char *q) const { return fx.host.mgr->get_anchor_id_of_keeper(RNL_NODE::of(fx.reg(q))); }
    const RDG_EDGE &site(const char *q) const
    {
        const RDG_EDGE_ID id = b->graph->get_rdg_edge_id_of_slot_id(slot(q));
        EXPECT_NE(id, RDG_INVALID_EDGE_ID) << q;
        return b->graph->get_edge(id);
    }
    // Nodes whose DONT_TOUCH pins have the given stored weight.
    std::set<uint32_t> pinned(int stored_weight) const
    {
        const uint32_t h = static_cast<uint32_t>(b->graph->get_host_node_id());
        std::set<uint32_t> out;
        for (uint32_t id = 0; id < cg->get_num_edge_ids(); ++id) {
            const RBF_EDGE *e = cg->get_edge(id);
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
        const uint32_t h = static_cast<uint32_t>(c.b->graph->get_host_node_id());
        c.b->dt->add_dont_touch_reason(RTM_DONT_TOUCH(16, c.slot("q2")));
        const RDG_NODE_ID node = c.site("q3").get_dst_node_id();
        c.b->dt->add_rdg_node_dont_touch_bit34(node);
        c.cg->add_dont_touch_constraints();
        const std::set<uint32_t> before = c.pinned(0);
        ASSERT_FALSE(before.empty());

        if (mask_slot)
            c.b->dt->find_slot_dont_touch_by_id(c.slot("q2")).m_relaxed_mask.set();
        c.cg->relax_dont_touch_constraints();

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
