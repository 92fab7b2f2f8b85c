// Dual graph storage, the constraint edge record and the long-path record.
#include <gtest/gtest.h>

#include <sstream>

#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph_long_path.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_rbf_edge.h"
#include "netlist/rtm_rnl_netlist.h"

namespace {

// Returns a named-variable-friendly vector: add_node takes its lists by lvalue and empties them,
// so a braced list can't be passed to it directly.
std::vector<RDG_EDGE_ID> ids(std::initializer_list<RDG_EDGE_ID> l) { return std::vector<RDG_EDGE_ID>(l); }

} // namespace

TEST(DualGraph, FreshGraphAndHostNode)
{
    RTM_DUAL_GRAPH g(8);
    // The edge id list starts with one placeholder entry, UINT32_MAX, so index 0 never refers to a
    // real edge and a 0..0 range can stand for an empty list.
    ASSERT_EQ(g.get_edge_ids().size(), 1u);
    EXPECT_EQ(g.get_edge_ids()[0], UINT32_MAX);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(g.get_rdg_edge_id_of_slot_id(s), RDG_INVALID_EDGE_ID);
    // Looking up a negative slot answers with the invalid id instead of throwing, while add_edge
    // rejects a slot outside the map.
    EXPECT_EQ(g.get_rdg_edge_id_of_slot_id(-1), RDG_INVALID_EDGE_ID);
    EXPECT_THROW(g.get_host_node_id(), MSG_INTERNAL_ERROR_EXCEPTION);
    // Finalizing needs the host node to exist. After the add_node below, the same call passes even
    // though the graph has no edges.
    EXPECT_THROW(g.finalize_edges(), MSG_INTERNAL_ERROR_EXCEPTION);
    std::vector<RDG_EDGE_ID> in, out;
    // The first node added becomes the host node with id 0, so it has to be added before all other
    // nodes.
    g.add_node(in, out);
    EXPECT_EQ(g.get_host_node_id(), 0);
    EXPECT_TRUE(g.get_node(0).in_edges_empty());
    EXPECT_TRUE(g.get_node(0).out_edges_empty());
    EXPECT_NO_THROW(g.finalize_edges());
}

TEST(DualGraph, RangesEndsAndLoops)
{
    RTM_DUAL_GRAPH g(8);
    std::vector<RDG_EDGE_ID> none_in, none_out;
    g.add_node(none_in, none_out);
    // The arguments are slot, register count, capacity and minimum. An edge has no ends yet at
    // this point; they are filled in when add_node receives its id in an in-list or out-list.
    const RDG_EDGE_ID e0 = g.add_edge(3, 1, 2, 0);
    const RDG_EDGE_ID e1 = g.add_edge(5, 0, 1, 0);
    EXPECT_EQ(g.get_rdg_edge_id_of_slot_id(3), e0);
    EXPECT_EQ(g.get_rdg_edge_id_of_slot_id(5), e1);
    // Node 1: empty in-list, out-list {e0}; node 2: in {e0}, out {e1}, in {e1}: a loop on node 2.
    auto in1 = ids({}), out1 = ids({e0});
    RDG_NODE &n1 = g.add_node(in1, out1);
    EXPECT_TRUE(in1.empty() && out1.empty());
    // An empty list becomes the range 0..0, while a filled one starts at 1 or later, past the
    // placeholder entry.
    EXPECT_EQ(n1.m_in_begin, 0u);
    EXPECT_EQ(n1.m_in_end, 0u);
    EXPECT_GE(n1.m_out_begin, 1u);
    // Edge e1 stands in both lists of node 2, so its source and destination are both 2. A loop is
    // valid and must pass finalize_edges.
    auto in2 = ids({e0, e1}), out2 = ids({e1});
    g.add_node(in2, out2);
    EXPECT_NO_THROW(g.finalize_edges());
    EXPECT_EQ(g.get_edge(e0).get_src_node_id(), 1);
    EXPECT_EQ(g.get_edge(e0).get_dst_node_id(), 2);
    EXPECT_EQ(g.get_edge(e1).get_src_node_id(), 2);
    EXPECT_EQ(g.get_edge(e1).get_dst_node_id(), 2);
    std::vector<RDG_EDGE_ID> seen;
    // Iteration goes through the graph's shared id list and keeps the order in which the ids were
    // handed to add_node.
    for (auto it = g.get_node(2).begin_in_edges(g); it != g.get_node(2).end_in_edges(g); ++it)
        seen.push_back(*it);
    EXPECT_EQ(seen, ids({e0, e1}));
    EXPECT_EQ(g.get_edge(e0).get_reg_capacity(), 2);
}

TEST(DualGraph, InvalidBuildsAreInternalErrors)
{
    RTM_DUAL_GRAPH g(4);
    std::vector<RDG_EDGE_ID> a, b;
    g.add_node(a, b);
    // Each of the three values may be at most 127, so 128 is tried in each position in turn. The
    // failed calls must leave slot 0 free, because the next add_edge uses it.
    for (auto [count, cap, min] : {std::tuple{128, 0, 0}, std::tuple{0, 128, 0}, std::tuple{0, 0, 128}})
        EXPECT_THROW(g.add_edge(0, count, cap, min), MSG_INTERNAL_ERROR_EXCEPTION);
    const RDG_EDGE_ID e = g.add_edge(0, 127, 127, 127);
    EXPECT_THROW(g.add_edge(0, 0, 0, 0), MSG_INTERNAL_ERROR_EXCEPTION); // slot has an edge
    EXPECT_THROW(g.add_edge(4, 0, 0, 0), MSG_INTERNAL_ERROR_EXCEPTION); // outside the slot map
    const RDG_EDGE_ID unused = g.add_edge(2, 0, 0, 0);
    auto in = ids({}), out = ids({e});
    g.add_node(in, out);
    // An edge has exactly one source. Edge e already leaves node 1, so another node listing it as
    // outgoing is rejected.
    auto in2 = ids({}), out2 = ids({e}); // second source
    EXPECT_THROW(g.add_node(in2, out2), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(g.get_edge(7), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(g.get_node(-1), MSG_INTERNAL_ERROR_EXCEPTION);
    (void)unused;
    // Edge e has a source but no destination, and the edge in slot 2 has neither, so the graph is
    // incomplete and can't be finalized.
    EXPECT_THROW(g.finalize_edges(), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(NetlistHandles, NullAndTag)
{
    EXPECT_TRUE(RNL_NODE().is_null());
    // The low bit of a handle is a tag and doesn't count for the null test: 1 is a tagged null, 9
    // is the non-null value 8 with the tag set.
    EXPECT_TRUE(RNL_NODE(1).is_null());
    EXPECT_FALSE(RNL_NODE(8).is_null());
    EXPECT_TRUE(RNL_NODE(9).is_rtm());
    EXPECT_FALSE(RNL_EDGE(16).is_rtm());
}

TEST(RbfEdge, RecordConstructionAndDivisorClamp)
{
    const RBF_EDGE fresh;
    EXPECT_EQ(fresh.m_src, UINT32_MAX);
    EXPECT_EQ(fresh.get_id(), -1);
    // A default record holds the largest slack over divisor 1, whereas the basic edge built below
    // reports the negative limit, -2147483647.
    EXPECT_EQ(fresh.get_slack_value(), 2147483647);
    EXPECT_EQ(fresh.get_slack_divisor(), 1u);
    EXPECT_EQ(fresh.get_type(), RBF_EDGE::BASIC);

    const RBF_EDGE basic(12, 40, 1, 7, -1, RBF_EDGE::BASIC);
    EXPECT_EQ(basic.get_super_ct(), RBF_EDGE::ALL_CLOCK_TRANSFERS);
    EXPECT_EQ(basic.get_slack_value(), -2147483647);
    // Edge ids print as unsigned numbers, so an absent id of -1 shows up as 4294967295.
    EXPECT_EQ(basic.to_string(), "12 --> 40  edge1(7) edge2(4294967295)  w(1) type(basic)");
    // This constructor takes no slack, so it refuses the setup type; such edges are built with
    // make_setup.
    EXPECT_THROW(RBF_EDGE(0, 1, 0, -1, -1, RBF_EDGE::SETUP), MSG_INTERNAL_ERROR_EXCEPTION);
    // Weights are stored in 16 signed bits, and 32768 is one more than fits.
    EXPECT_THROW(RBF_EDGE(0, 1, 32768, -1, -1, RBF_EDGE::BASIC), MSG_INTERNAL_ERROR_EXCEPTION);

    // The divisor saturates at 16777215, which is 2^24 - 1, instead of throwing. A super clock
    // transfer of 32768, by contrast, is an error below.
    EXPECT_EQ(RBF_EDGE::make_setup(0, 1, -1, RTM_SLACK(5, 16777216), -1, -1, 0, RBF_EDGE::SETUP).get_slack_divisor(),
              16777215u);
    EXPECT_EQ(RBF_EDGE::make_setup(0, 1, -1, RTM_SLACK(5, 16777215), -1, -1, 0, RBF_EDGE::SETUP).get_slack_divisor(),
              16777215u);
    EXPECT_THROW(RBF_EDGE::make_setup(0, 1, -1, RTM_SLACK(5, 1), -1, -1, 32768, RBF_EDGE::SETUP),
                 MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(RBF_EDGE::make_setup(0, 1, -1, RTM_SLACK(5, 1), -1, -1, 0, RBF_EDGE::BASIC),
                 MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(RBF_EDGE::make_hold(0, 1, 0, 5, -1, -1, 0, RBF_EDGE::SETUP), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_STREQ(RBF_EDGE::type_name(18), "synch_fw_only");
    // A number without a type name yields a fixed fallback string, so printing an unknown type
    // doesn't fail.
    EXPECT_STREQ(RBF_EDGE::type_name(19), "<UNKNOWN_RBF_TYPE>");
    EXPECT_TRUE(RBF_EDGE::is_short(RBF_EDGE::RESTRICT_SLOT_USE));
}

TEST(RbfEdge, Relaxation)
{
    RBF_EDGE e(0, 1, 8191, -1, -1, RBF_EDGE::BASIC);
    e.relax_weight();
    // Relaxing adds 16383 to the stored weight, 8191 + 16383 = 24574, and get_weight takes it off
    // again. Code that needs the real weight must not read the stored one.
    EXPECT_EQ(e.get_stored_weight(), 24574);
    EXPECT_EQ(e.get_weight(), 8191);
    EXPECT_THROW(e.relax_weight(), MSG_INTERNAL_ERROR_EXCEPTION);
    // Stored weights from 8192 up count as relaxed, even when they come straight from the
    // constructor. That makes 8191 the largest weight that can still be relaxed.
    RBF_EDGE f(0, 1, 8192, -1, -1, RBF_EDGE::BASIC);
    EXPECT_TRUE(f.has_relaxed_weight());
    EXPECT_THROW(f.relax_weight(), MSG_INTERNAL_ERROR_EXCEPTION);
    RBF_EDGE z(0, 1, 16383, -1, -1, RBF_EDGE::DONT_TOUCH);
    EXPECT_TRUE(z.has_relaxed_weight());
    EXPECT_EQ(z.get_weight(), 0);
}

TEST(RbfEdge, ApplyRetimingChecksBothBoundsAndTheRelaxationBand)
{
    std::vector<int32_t> r = {0, 0, 0};
    RBF_EDGE same(1, 2, 5, -1, -1, RBF_EDGE::BASIC);
    // The new weight is the old one plus r[src] minus r[dst], so equal labels at both ends leave
    // it unchanged.
    same.apply_retiming(r);
    EXPECT_EQ(same.get_stored_weight(), 5);

    // Setup edges: weight -1 passes, -2 is unexpected unless the edge has no transfer or no slack.
    r = {0, 0, 1};
    RBF_EDGE ok = RBF_EDGE::make_setup(1, 2, 0, RTM_SLACK(-10, 1), -1, -1, 0, RBF_EDGE::SETUP);
    EXPECT_NO_THROW(ok.apply_retiming(r));
    EXPECT_EQ(ok.get_stored_weight(), -1);
    // Retiming works on the stored weight, so calls accumulate: the second one would go from -1 to
    // -2.
    EXPECT_THROW(ok.apply_retiming(r), MSG_INTERNAL_ERROR_EXCEPTION);
    // The exempt edges are one with super clock transfer -1 and two with the slack limits of
    // either sign. Each goes from -1 to -2.
    for (RBF_EDGE pass : {RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(-10, 1), -1, -1, -1, RBF_EDGE::SETUP),
                          RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(2147483647, 1), -1, -1, 0, RBF_EDGE::SETUP),
                          RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(-2147483647, 1), -1, -1, 0, RBF_EDGE::SETUP)}) {
        EXPECT_NO_THROW(pass.apply_retiming(r));
        EXPECT_EQ(pass.get_stored_weight(), -2);
    }

    // Leaving the 16-bit range in either direction is an internal error, not a wrap.
    RBF_EDGE low(1, 2, -32760, -1, -1, RBF_EDGE::BASIC);
    r = {0, 0, 100};
    // -32760 - 100 = -32860 lies below -32768. The range is checked before storing, so the edge
    // keeps its old weight after the error.
    EXPECT_THROW(low.apply_retiming(r), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_EQ(low.get_stored_weight(), -32760);
    RBF_EDGE high(1, 2, 32760, -1, -1, RBF_EDGE::BASIC);
    r = {0, 100, 0};
    EXPECT_THROW(high.apply_retiming(r), MSG_INTERNAL_ERROR_EXCEPTION);

    // An unrelaxed weight may not climb into the relaxation band, a relaxed one not fall out of it.
    RBF_EDGE climbs(1, 2, 8190, -1, -1, RBF_EDGE::BASIC);
    r = {0, 5, 0};
    // 8190 + 5 = 8195 would be read as a relaxed weight from then on, and get_weight would return
    // a wrong value.
    EXPECT_THROW(climbs.apply_retiming(r), MSG_INTERNAL_ERROR_EXCEPTION);
    RBF_EDGE relaxed(1, 2, 0, -1, -1, RBF_EDGE::BASIC);
    relaxed.relax_weight();
    // Relaxing weight 0 stores 16383, and 16383 - 16384 = -1 leaves the band. The failed call
    // changes nothing, so the next one gives 16383 + 3 = 16386, a real weight of 3.
    r = {0, 0, 16384};
    EXPECT_THROW(relaxed.apply_retiming(r), MSG_INTERNAL_ERROR_EXCEPTION);
    r = {0, 3, 0};
    relaxed.apply_retiming(r);
    EXPECT_TRUE(relaxed.has_relaxed_weight());
    EXPECT_EQ(relaxed.get_weight(), 3);
}

TEST(RbfEdge, EqualityAndOrder)
{
    const RBF_EDGE half = RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(1, 2), 3, 4, 0, RBF_EDGE::SETUP);
    const RBF_EDGE two_quarters = RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(2, 4), 3, 4, 0, RBF_EDGE::SETUP);
    // Slacks are compared as fractions by cross products: 1 * 4 equals 2 * 2, so 1/2 and 2/4 are
    // the same slack.
    EXPECT_TRUE(half == two_quarters);
    EXPECT_FALSE(half < two_quarters);
    EXPECT_FALSE(two_quarters < half);
    // Divisor 0 counts as 1 in the order, but equality uses the raw products.
    const RBF_EDGE d0 = RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(3, 0), 3, 4, 0, RBF_EDGE::SETUP);
    const RBF_EDGE d1 = RBF_EDGE::make_setup(1, 2, -1, RTM_SLACK(3, 1), 3, 4, 0, RBF_EDGE::SETUP);
    // The order sees 3/1 on both sides, but equality compares 3 * 1 with 3 * 0. Two edges can
    // therefore be equivalent in a sorted container and still differ under ==.
    EXPECT_FALSE(d0 < d1);
    EXPECT_FALSE(d1 < d0);
    EXPECT_FALSE(d0 == d1);
    // Keys in order: src, dst, slack, edge1 (unsigned), edge2, super CT, weight, type.
    const RBF_EDGE a(1, 2, 0, 5, -1, RBF_EDGE::BASIC);
    const RBF_EDGE b(1, 2, 0, -1, -1, RBF_EDGE::BASIC);
    // Edge ids compare as unsigned, so the absent id -1 sorts after every real id, here after 5.
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(RBF_EDGE(0, 9, 0, -1, -1, RBF_EDGE::BASIC) < RBF_EDGE(1, 0, 0, -1, -1, RBF_EDGE::BASIC));
    const RBF_EDGE h1 = RBF_EDGE::make_hold(1, 2, 0, 7, -1, -1, 0, RBF_EDGE::STATIC_HOLD);
    const RBF_EDGE h2 = RBF_EDGE::make_hold(1, 2, 0, 8, -1, -1, 0, RBF_EDGE::STATIC_HOLD);
    EXPECT_TRUE(h1 < h2);
    EXPECT_FALSE(h1 == h2);
}

// Every printer of an edge copes with the no-slack values a setup edge may carry.
TEST(RbfEdge, PrintersHandleSentinelSlacks)
{
    RBF_EDGE_INFO_MAP info;
    info[3] = RBF_EDGE_INFO::make_exception(1);
    RBF_EDGE e = RBF_EDGE::make_setup(4, 5, -1, RTM_SLACK(-2147483647, 1), -1, 9, 2, RBF_EDGE::SETUP);
    // The info map is keyed by edge id. This edge was never inserted into a graph, so its id is
    // set by hand for print to find entry 3.
    e.m_id = 3;
    std::ostringstream os;
    e.print(os, false, &info);
    EXPECT_EQ(os.str(), "4 --> 5  edge1(4294967295) edge2(9)  w(-1) slack((-2147483647, -2.14748e+09)) super_ct(2) "
                        "type(setup exception arch)");
    // A zero divisor is included because the printers also show the slack as a quotient and must
    // cope with it.
    for (RTM_SLACK s : {RTM_SLACK::MIN_SLACK, RTM_SLACK(-5, 0), RTM_SLACK::MAX_SLACK}) {
        RBF_EDGE x = RBF_EDGE::make_setup(0, 1, 0, s, 2, -1, 0, RBF_EDGE::SETUP);
        std::ostringstream dot;
        EXPECT_NO_THROW(x.print_dot(dot));
        EXPECT_NE(dot.str().find("color=red"), std::string::npos);
        EXPECT_NO_THROW((void)x.to_string());
    }
    std::ostringstream dot;
    RBF_EDGE(0, 1, 2, 3, -1, RBF_EDGE::SYNCHRONIZER_FW_ONLY).print_dot(dot);
    EXPECT_EQ(dot.str(), "    0 -> 1 [color=darkolivegreen, label=\"3, 2\"]\n");
    const RBF_EDGE hold = RBF_EDGE::make_hold(0, 1, 2, -9, -1, -1, 0, RBF_EDGE::DYNAMIC_HOLD);
    // A hold slack is a plain integer without a divisor, so it prints as one number and not as a
    // pair.
    EXPECT_EQ(hold.to_string(), "0 --> 1  edge1(4294967295) edge2(4294967295)  w(2) slack(-9) type(d_hold)");
    EXPECT_EQ(RBF_EDGE_INFO().to_string(), "");
    EXPECT_EQ(RBF_EDGE_INFO::make_exception(0).to_string(), "exception basic");
    EXPECT_THROW(RBF_EDGE_INFO::make_exception(2).to_string(), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(LongPath, RecordsPathsAndUseCounts)
{
    RTM_LONG_PATH_INFO info;
    RBF_EDGE e = RBF_EDGE::make_setup(0, 1, -1, RTM_SLACK(-5, 1), -1, -1, 0, RBF_EDGE::SETUP);
    // Broken edges are looked up by id, so the id must be set before the path is added.
    e.m_id = 11;
    RTM_LONG_PATH p;
    p.m_broken_edge = &e;
    p.m_rdg_edge_ids = {7, 7};
    info.add_path(p);
    p.m_rdg_edge_ids = {7};
    info.add_path(p);
    EXPECT_EQ(info.count_paths(), 2u);
    // Uses are counted per occurrence, not per path: {7, 7} adds two and {7} adds one.
    EXPECT_EQ(info.get_rdg_edge_use_count(7), 3);
    EXPECT_TRUE(info.has_broken_edge(11));
    EXPECT_EQ(info.get_path(1).m_rdg_edge_ids.size(), 1u);
    EXPECT_THROW(info.get_path(2), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(info.get_path(-1), MSG_INTERNAL_ERROR_EXCEPTION);
}
