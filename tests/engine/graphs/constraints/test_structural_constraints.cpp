// Structural constraints: register floors and ceilings against a brute-force count of registers,
// pinning, direction limits, bounds, slot restrictions, ties and their errors.
#include "tests/engine/graphs/constraints/constraints_fixture.h"

#include <map>

#include "solver/rtm_retiming_solution.h"

using namespace constraints_test;

namespace {

// Whether r (r[0], the host, is 0) meets every active edge: r(dst) - r(src) <= weight.
bool satisfies(const RTM_CONSTRAINT_GRAPH &cg, const std::vector<int> &r)
{
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e == nullptr || e->get_type() == RBF_EDGE::DISABLED || e->has_relaxed_weight())
            continue;
        if (r[e->m_dst] - r[e->m_src] > e->get_weight())
            return false;
    }
    return true;
}

// Calls f(r) for every r in [-3, 3]^3 of nodes 1..3 (host fixed at 0).
template <class F>
void for_each_retiming(F &&f)
{
    for (int a = -3; a <= 3; ++a)
        for (int b = -3; b <= 3; ++b)
            for (int c = -3; c <= 3; ++c)
                f(std::vector<int>{0, a, b, c});
}

} // namespace

TEST(StructuralConstraints, FloorsAndCeilingsMatchRegisterCounts)
{
    SMALL_GRAPH s;
    s.cg->add_register_count_constraints();
    // Self loop e4 has neither; e0 (from the host) and e5 (to the host) have floor weight 0.
    EXPECT_EQ(rows(*s.cg), (std::vector<EDGE_ROW>{
                               {0, 1, RBF_EDGE::BASIC, 0, 0, -1},
                               {1, 2, RBF_EDGE::BASIC, 1, 1, -1},
                               {2, 3, RBF_EDGE::BASIC, 0, 2, -1},
                               {3, 1, RBF_EDGE::BASIC, 0, 3, -1},
                               {3, 0, RBF_EDGE::BASIC, 0, 5, -1},
                               {1, 0, RBF_EDGE::ARCHITECTURAL, 1, 0, -1},
                               {2, 1, RBF_EDGE::ARCHITECTURAL, 1, 1, -1},
                               {3, 2, RBF_EDGE::ARCHITECTURAL, 1, 2, -1},
                               {1, 3, RBF_EDGE::ARCHITECTURAL, 3, 3, -1},
                               {0, 3, RBF_EDGE::ARCHITECTURAL, 0, 5, -1},
                           }));
    // Oracle: r is allowed exactly when every non-host site holds between its minimum and its
    // capacity; sites at the host only need a non-negative count (floor 0) and the capacity.
    int feasible = 0;
    for_each_retiming([&](const std::vector<int> &r) {
        bool ok = true;
        for (const RDG_EDGE &e : s.dg->get_edges()) {
            const int u = e.get_src_node_id(), v = e.get_dst_node_id();
            if (u == v)
                continue;
            const int regs = e.get_reg_count() + r[u] - r[v];
            const int floor = (u == 0 || v == 0) ? e.get_reg_count() : e.get_reg_min();
            ok = ok && regs >= floor && regs <= e.get_reg_capacity();
        }
        feasible += ok;
        EXPECT_EQ(satisfies(*s.cg, r), ok) << r[1] << " " << r[2] << " " << r[3];
    });
    EXPECT_GT(feasible, 0);

    // Adding the floors again makes no new edge.
    const uint32_t n = s.cg->get_num_edge_ids();
    s.cg->add_basic_constraint(s.edge(1));
    s.cg->add_arch_constraint(s.edge(1));
    EXPECT_EQ(s.cg->get_num_edge_ids(), n);

    // The ceiling under a solution: weight k - c + r0(v) - r0(u).
    RTM_RETIMING_SOLUTION r0(*s.dg);
    r0[1] = 2;
    r0[2] = -1;
    s.cg->add_arch_constraint_for_edge(s.edge(1), r0);
    const RBF_EDGE *last = s.cg->get_edge(n);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(EDGE_ROW(last->m_src, last->m_dst, last->get_type(), last->get_weight(), last->m_edge1, last->m_edge2),
              EDGE_ROW(2, 1, RBF_EDGE::ARCHITECTURAL, 3 - 2 + (-1) - 2, 1, -1));
}

TEST(StructuralConstraints, PinBoundTieAndRestrict)
{
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    cg.add_node_unmovable_constraint(2);
    EXPECT_EQ(rows(cg), (std::vector<EDGE_ROW>{{2, 0, RBF_EDGE::DONT_TOUCH, 0, -1, -1},
                                               {0, 2, RBF_EDGE::DONT_TOUCH, 0, -1, -1}}));

    // Edge unmovable leaves out the host end; slot 6 has no edge.
    SMALL_GRAPH p;
    p.cg->add_edge_unmovable_constraint(p.edge(0));
    EXPECT_EQ(p.cg->add_slot_unmovable_constraint(2), 2);
    EXPECT_EQ(p.cg->add_slot_unmovable_constraint(6), RDG_INVALID_EDGE_ID);
    EXPECT_EQ(rows(*p.cg), (std::vector<EDGE_ROW>{{1, 0, RBF_EDGE::DONT_TOUCH, 0, 0, -1},
                                                  {0, 1, RBF_EDGE::DONT_TOUCH, 0, 0, -1},
                                                  {2, 0, RBF_EDGE::DONT_TOUCH, 0, 2, -1},
                                                  {0, 2, RBF_EDGE::DONT_TOUCH, 0, 2, -1},
                                                  {3, 0, RBF_EDGE::DONT_TOUCH, 0, 2, -1},
                                                  {0, 3, RBF_EDGE::DONT_TOUCH, 0, 2, -1}}));
    for_each_retiming([&](const std::vector<int> &r) {
        EXPECT_EQ(satisfies(*p.cg, r), r[1] == 0 && r[2] == 0 && r[3] == 0);
    });

    // Unmovable weights move together; a node without pins answers 0.
    EXPECT_EQ(cg.update_node_unmovable_weight(2, 0, 5), 2);
    EXPECT_EQ(cg.get_edge(0)->get_weight(), 5);
    EXPECT_EQ(cg.get_edge(1)->get_weight(), 5);
    EXPECT_EQ(cg.update_node_unmovable_weight(2, 0, 1), 0);
    EXPECT_EQ(cg.update_node_unmovable_weight(3, 0, 1), 0);

    // Bounds: upper h -> n weight w, lower n -> h weight -w; an equal one gives 0.
    SMALL_GRAPH b;
    EXPECT_EQ(b.cg->add_bounded_constraint(1, true, 2, 7, 8), 1);
    EXPECT_EQ(b.cg->add_bounded_constraint(1, false, -1, 7, 8), 1);
    EXPECT_EQ(b.cg->add_bounded_constraint(1, true, 2, 7, 8), 0);
    EXPECT_EQ(rows(*b.cg), (std::vector<EDGE_ROW>{{0, 1, RBF_EDGE::BOUNDED, 2, 7, 8}, {1, 0, RBF_EDGE::BOUNDED, 1, 7, 8}}));
    for_each_retiming([&](const std::vector<int> &r) { EXPECT_EQ(satisfies(*b.cg, r), r[1] >= -1 && r[1] <= 2); });

    // Direction: one edge per node; the list gets the same edge twice.
    SMALL_GRAPH d;
    std::vector<RBF_EDGE *> list;
    d.cg->add_direction_constraint(3, true, list);
    d.cg->add_direction_constraint(3, true, list);
    d.cg->add_direction_constraint(1, false, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], list[1]);
    EXPECT_EQ(rows(*d.cg), (std::vector<EDGE_ROW>{{3, 0, RBF_EDGE::FORWARD, 0, -1, -1}, {0, 1, RBF_EDGE::BACKWARD, 0, -1, -1}}));
    SMALL_GRAPH all;
    all.cg->add_forward_only_constraints();
    all.cg->add_backward_only_constraints();
    for_each_retiming([&](const std::vector<int> &r) {
        EXPECT_EQ(satisfies(*all.cg, r), r[1] == 0 && r[2] == 0 && r[3] == 0);
    });

    // Ties: the sources and the destinations of e1 (1 -> 2) and e3 (3 -> 1).
    SMALL_GRAPH t;
    t.cg->tie_edges(t.edge(1), t.edge(3));
    EXPECT_EQ(rows(*t.cg), (std::vector<EDGE_ROW>{{1, 3, RBF_EDGE::TIED, 0, 1, 3},
                                                  {3, 1, RBF_EDGE::TIED, 0, 3, 1},
                                                  {2, 1, RBF_EDGE::TIED, 0, 1, 3},
                                                  {1, 2, RBF_EDGE::TIED, 0, 3, 1}}));
    // A common source ties only the destinations; a node onto itself ties nothing.
    SMALL_GRAPH t2;
    t2.cg->tie_edges(t2.edge(2), t2.edge(4));
    t2.cg->add_zero_weight_tie(1, 1, 0, 0);
    EXPECT_EQ(rows(*t2.cg), (std::vector<EDGE_ROW>{{3, 2, RBF_EDGE::TIED, 0, 2, 4}, {2, 3, RBF_EDGE::TIED, 0, 4, 2}}));

    // Slot restriction from slot 0 (host -> 1) to slot 2 (2 -> 3): the edge 3 -> host, weight
    // max - num; from slot 0 (starting at the host) to slot 5 (ending there) is skipped.
    SMALL_GRAPH r;
    RBF_EDGE *out = nullptr;
    EXPECT_TRUE(r.cg->add_slot_restriction_constraint(0, 2, RBF_EDGE::ARCHITECTURAL, 3, 1, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(r.cg->add_slot_restriction_constraint(0, 2, RBF_EDGE::ARCHITECTURAL, 3, 1, &out));
    EXPECT_EQ(out, r.cg->get_edge(0));
    EXPECT_TRUE(r.cg->add_slot_restriction_constraint(1, 1, RBF_EDGE::RESTRICT_SLOT_USE, 1, 0));
    EXPECT_FALSE(r.cg->add_slot_restriction_constraint(0, 5, RBF_EDGE::RESTRICT_SLOT_USE, 1, 0, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(rows(*r.cg), (std::vector<EDGE_ROW>{{3, 0, RBF_EDGE::ARCHITECTURAL, -2, 0, 2},
                                                  {2, 1, RBF_EDGE::RESTRICT_SLOT_USE, -1, 1, 1}}));

    // The relaxed floor of a slot is out of effect; a slot without edge adds nothing.
    SMALL_GRAPH f;
    f.cg->add_relaxed_basic_constraint_for_slot(1, 0);
    f.cg->add_relaxed_basic_constraint_for_slot(6, 0);
    ASSERT_EQ(f.cg->get_num_edge_ids(), 1u);
    EXPECT_TRUE(f.cg->get_edge(0)->has_relaxed_weight());
    EXPECT_EQ(f.cg->get_edge(0)->get_weight(), -1);
    EXPECT_EQ(f.cg->get_edge(0)->get_type(), RBF_EDGE::BASIC);
}

TEST(StructuralConstraints, Errors)
{
    SMALL_GRAPH s;
    auto &cg = *s.cg;
    expect_internal_error([&] { cg.add_node_unmovable_constraint(0); }, "rdg_node_id != host_node_id");
    expect_internal_error([&] { cg.add_node_unmovable_constraint(RDG_INVALID_NODE_ID); },
                          "rdg_node_id != RDG_INVALID_EDGE_ID");
    expect_internal_error([&] { cg.add_bounded_constraint(1, true, 40000, -1, -1); }, "weight <= SHRT_MAX");
    expect_internal_error([&] { cg.add_slot_restriction_constraint(0, 2, RBF_EDGE::BASIC, 1, 0); },
                          "(edge_type == RBF_EDGE::ARCHITECTURAL) || (edge_type == RBF_EDGE::RESTRICT_SLOT_USE)");
    expect_internal_error([&] { cg.add_slot_restriction_constraint(6, 2, RBF_EDGE::ARCHITECTURAL, 1, 0); },
                          "Could not find source slot 6 in dual graph");
    expect_internal_error([&] { cg.add_slot_restriction_constraint(2, 6, RBF_EDGE::ARCHITECTURAL, 1, 0); },
                          "Could not find dest slot 6 in dual graph");
    // Only one of the two pins at the old weight.
    cg.add_node_unmovable_constraint(1);
    cg.get_edge(0)->set_stored_weight(3);
    expect_internal_error([&] { cg.update_node_unmovable_weight(1, 0, 2); },
                          "(rbf_edge1 != nullptr && rbf_edge2 != nullptr) || (rbf_edge1 == nullptr && rbf_edge2 == nullptr)");
    // Direct insertion while the flow state runs multi-threaded.
    {
        MULTI_THREADED_SCOPE mt;
        expect_internal_error([&] { cg.add_node_unmovable_constraint(2); }, "!RTM_FLOW_STATE::is_multi_threaded()");
    }
    // A graph without host node.
    RTM_DUAL_GRAPH empty(1);
    RTM_CONSTRAINT_GRAPH none(empty);
    expect_internal_error([&] { none.add_forward_only_constraints(); }, "m_host_node_id != RDG_INVALID_NODE_ID");
}
