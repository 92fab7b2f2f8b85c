// Slot conversion on expanded fitted designs: a routing-element slot in the middle of a path turns
// into a register (data edge with the slot's setup/hold, output edge with its clock-to-output, the
// clock reconnected) and back into a wire with every slack as before; a flip-flop slot is bypassed
// and restored; random sequences keep the engine netlist equal to the host netlist.
#include <gtest/gtest.h>

#include <map>

#include "host/design/cdb/cdb_constants.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_dygr.h"
#include "netlist/rtm_edge_4_delays.h"
#include "netlist/rtm_edge_delays.h"
#include "netlist/rtm_netlist_dump.h"
#include "tdb/rtm_tdb_hipi_converter.h"
#include "tests/engine/tdb/conversion_run.h"
#include "tests/support/flow_run.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

namespace {

using RUN = CONVERSION_RUN;

void expect_records(const TDB_EDGE *e, const MC_MICRO_DELAYS &want, bool edge_4, const RTM_CORNER_MGR &corners)
{
    MC_MICRO_DELAYS have;
    rtm_get_tdb_edge_corner_delays(e, edge_4, have, corners);
    for (int k = 0; k < corners.get_num_corners(); ++k)
        EXPECT_EQ(have[k], want[k]) << "corner " << k;
}

} // namespace

TEST(Conversion, RoutingElementSlotBecomesRegisterAndWireAgain)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family == DEV_FAMILY_FM ? "FM" : "ND");
        RUN r(s_stages, family, false);
        ASSERT_FALSE(r.d.failed());
        const int anchor = r.mid_path_re_slot();
        ASSERT_GE(anchor, 0);
        const RTM_HIPI_SLOT slot = r.slots().get_slot_from_slot_id(anchor);
        TDB_NODE *re = r.host(r.view().get_node(anchor));
        const int nodes = r.tdb()->get_num_live_nodes(), edges = r.tdb()->get_num_live_edges();
        const std::map<int, int32_t> slacks = r.edge_slacks();
        const ARRIVALS before = take_arrivals(*r.tdb());

        const HIPI_CONVERT_ENTRY enable = r.entry(anchor, false, true);
        ASSERT_NE(enable.clk_re_hop_id, -1);
        r.convert({enable});
        RNL_NODE site = r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor));
        TDB_NODE *keeper = r.host(site);
        ASSERT_NE(keeper, nullptr);
        EXPECT_TRUE(keeper->is_reg());
        EXPECT_EQ(r.slots().get_node_type(site), RTM_NODE_TYPE_RE);
        EXPECT_EQ(r.slots().get_anchor_id_of_keeper(site), anchor);
        // sources -> D -> keeper -> RE node -> sinks, with the slot's own delays.
        ASSERT_EQ(keeper->deprecated_synch_edges_size(), 1u);
        ASSERT_EQ(keeper->fanout_edges_size(), 1u);
        const TDB_EDGE *data = *keeper->begin_synch_edges();
        const TDB_EDGE *out = *keeper->begin_fanout();
        EXPECT_EQ(out->get_dst_node(), re);
        EXPECT_EQ(re->fanin_edges_size(), 1u);
        const RTM_DELAY_MODEL &model = *r.run->fs->m_delay_model;
        const RTM_CORNER_MGR &corners = *r.run->fs->m_corner_mgr;
        expect_records(data, model.get_slot_th_tsu_delays(slot), true, corners);
        expect_records(out, model.get_slot_tco_delays(slot), false, corners);
        // The clock comes from the clock source over the slot's clock leaf.
        const TDB_EDGE *clock_edge = get_keeper_clock_edge(keeper, r.tdb(), r.util());
        ASSERT_NE(clock_edge, nullptr);
        const TDB_NODE *clock_node = clock_edge->get_src_node();
        ASSERT_EQ(clock_node->fanin_edges_size(), 1u);
        const TDB_EDGE *clock_input = *clock_node->begin_fanin();
        EXPECT_EQ(clock_input->get_src_node(), enable.clock_source);
        EXPECT_EQ(r.tdb()->get_re_hop_for_ic_edge(clock_input), enable.clk_re_hop_id);
        // The path is split: the keeper captures and launches.
        {
            const ARRIVALS split = take_arrivals(*r.tdb());
            const STA_CORNER_RESULT *c0 = split.result->corner(0);
            EXPECT_FALSE(c0->arr_out[keeper->get_id()].empty());
            EXPECT_FALSE(c0->reg_clocks[keeper->get_id()].empty());
            EXPECT_NE(compare_arrivals(before, split, *r.tdb()), "");
        }

        r.convert({r.entry(anchor, true, false)});
        site = r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor));
        EXPECT_EQ(r.host(site), re);
        EXPECT_EQ(r.slots().get_node_type(site), RTM_NODE_TYPE_RE);
        EXPECT_EQ(r.tdb()->get_num_live_nodes(), nodes);
        EXPECT_EQ(r.tdb()->get_num_live_edges(), edges);
        EXPECT_EQ(compare_arrivals(before, take_arrivals(*r.tdb()), *r.tdb()), "");
        EXPECT_EQ(r.edge_slacks(), slacks);
    }
}

TEST(Conversion, FlipFlopSlotIsBypassedAndRestored)
{
    RUN r(s_stages, DEV_FAMILY_FM, false);
    ASSERT_FALSE(r.d.failed());
    const std::vector<int> ffs = r.anchors(RTM_NODE_TYPE_FF);
    ASSERT_EQ(ffs.size(), 3u);
    const int anchor = ffs[1];
    TDB_NODE *reg = r.host(r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor)));
    ASSERT_TRUE(reg->is_reg());
    const std::map<int, int32_t> slacks = r.edge_slacks();
    const ARRIVALS before = take_arrivals(*r.tdb());

    r.convert({r.entry(anchor, true, false)});
    RNL_NODE site = r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor));
    TDB_NODE *bypass = r.host(site);
    ASSERT_NE(bypass, reg);
    EXPECT_FALSE(bypass->is_keeper());
    EXPECT_EQ(r.slots().get_node_type(site), RTM_NODE_TYPE_FF);
    EXPECT_EQ(r.slots().get_node_type(RNL_NODE::of(reg)), RTM_NODE_TYPE_UNKNOWN);
    EXPECT_TRUE(reg->fanout_edges_empty());
    EXPECT_EQ(reg->deprecated_synch_edges_size(), 0u);

    r.convert({r.entry(anchor, false, true)});
    site = r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor));
    EXPECT_EQ(r.host(site), reg);
    EXPECT_EQ(r.slots().get_node_type(site), RTM_NODE_TYPE_FF);
    EXPECT_EQ(compare_arrivals(before, take_arrivals(*r.tdb()), *r.tdb()), "");
    EXPECT_EQ(r.edge_slacks(), slacks);
}

// A flip-flop whose register has lost its clock cannot be bypassed: the conversion is skipped
// with a warning, the slot keeps its keeper and the run goes on.
TEST(Conversion, SkippedBypassKeepsTheSlotKeeper)
{
    RUN r(s_stages, DEV_FAMILY_FM, false);
    ASSERT_FALSE(r.d.failed());
    const int anchor = r.anchors(RTM_NODE_TYPE_FF).front();
    RNL_NODE site = r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor));
    TDB_NODE *reg = r.host(site);
    const HIPI_CONVERT_ENTRY bypass = r.entry(anchor, true, false);
    r.tdb()->delete_edge(*reg->begin_clock_edges());
    EXPECT_EQ(internal_error_of([&] { r.convert({bypass}); }), "");
    EXPECT_EQ(r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor)), site);
    EXPECT_EQ(r.slots().get_node_type(site), RTM_NODE_TYPE_FF);
    EXPECT_TRUE(reg->is_reg());
    EXPECT_FALSE(reg->fanout_edges_empty());
}

// Every slot in turn becomes a register (or a wire) and goes back, with the engine netlist: the
// keeper made for one slot and deleted again leaves no host-node mapping behind for the next
// slot's keeper, which the host makes under the same node id.
TEST(Conversion, SlotsConvertedOneAfterAnotherKeepBothNetlistsEqual)
{
    RTM_OPTION_SNAPSHOT options;
    RUN r(s_stages, DEV_FAMILY_ND, true);
    ASSERT_FALSE(r.d.failed());
    ASSERT_NE(r.run->rtm(), nullptr);
    const ARRIVALS before = take_arrivals(*r.tdb());
    std::vector<int> pool = r.anchors(RTM_NODE_TYPE_RE);
    ASSERT_GE(pool.size(), 2u);
    for (int a : r.anchors(RTM_NODE_TYPE_FF))
        pool.push_back(a);
    for (int a : pool) {
        SCOPED_TRACE(a);
        const bool reg = r.slots().get_slot_from_slot_id(a).get_type() == RTM_NODE_TYPE_FF;
        r.convert({r.entry(a, reg, !reg)});
        ASSERT_TRUE(compare_to_tdb(*r.run->rtm()));
        r.convert({r.entry(a, !reg, reg)});
        ASSERT_TRUE(compare_to_tdb(*r.run->rtm()));
    }
    EXPECT_EQ(compare_arrivals(before, take_arrivals(*r.tdb()), *r.tdb()), "");
}

// Random enable / disable sequences over routing-element and flip-flop slots with the engine
// netlist: after every conversion the engine netlist is equal to the host netlist, and when every
// slot is back in its first state the arrivals are too.
TEST(Conversion, RandomSequencesKeepBothNetlistsEqual)
{
    RTM_OPTION_SNAPSHOT options;
    RUN r(s_stages, DEV_FAMILY_ND, true);
    ASSERT_FALSE(r.d.failed());
    convert_randomly(r, 10, 13);
}

// With RTM_NETLIST_EXPAND_TDB_RES off only the engine netlist has routing-element nodes: enabling a
// slot cuts the host edges at its element (with the delays before and after it), disabling it joins
// them again with every arrival as before, also when RTM_HIPI_INCLUDE_Q_NODE is off.
TEST(Conversion, SlotWithoutHostNodeIsCutAndJoined)
{
    RTM_OPTION_SNAPSHOT options;
    RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES.set_value(false);
    RTM_CFG::RTM_HIPI_INCLUDE_Q_NODE.set_value(false);
    RUN r(s_stages, DEV_FAMILY_FM, true);
    ASSERT_FALSE(r.d.failed());
    EXPECT_FALSE(r.tdb()->has_hipi_res());
    const int anchor = r.mid_path_re_slot();
    ASSERT_GE(anchor, 0);
    RTM_NODE *re = r.view().get_node(anchor).rtm();
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->get_tdb_node(), nullptr);
    const int nodes = r.tdb()->get_num_live_nodes(), edges = r.tdb()->get_num_live_edges();
    const ARRIVALS before = take_arrivals(*r.tdb());
    ASSERT_TRUE(compare_to_tdb(*r.run->rtm()));

    r.convert({r.entry(anchor, false, true)});
    RNL_NODE site = r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor));
    TDB_NODE *keeper = r.host(site);
    ASSERT_NE(keeper, nullptr);
    EXPECT_TRUE(keeper->is_reg());
    EXPECT_NE(compare_arrivals(before, take_arrivals(*r.tdb()), *r.tdb()), "");
    EXPECT_TRUE(compare_to_tdb(*r.run->rtm()));

    r.convert({r.entry(anchor, true, false)});
    EXPECT_EQ(r.view().get_node(anchor).rtm(), re);
    EXPECT_EQ(r.slots().get_keeper_site_of_anchor(r.view().get_node(anchor)).rtm(), re);
    EXPECT_EQ(r.tdb()->get_num_live_nodes(), nodes);
    EXPECT_EQ(r.tdb()->get_num_live_edges(), edges);
    EXPECT_EQ(compare_arrivals(before, take_arrivals(*r.tdb()), *r.tdb()), "");
    EXPECT_TRUE(compare_to_tdb(*r.run->rtm()));
}
