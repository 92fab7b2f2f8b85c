// Slot conversion on expanded fitted designs: a routing-element slot in the middle of a path turns
// into a register (data edge with the slot's setup/hold, output edge with its clock-to-output, the
// clock reconnected) and back into a wire with every slack as before; a flip-flop slot is bypassed
// and restored; random sequences keep the engine netlist equal to the host netlist.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "host/cdb/cdb_constants.h"
#include "host/sta/sta_db_mgr.h"
#include "host/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_dygr.h"
#include "netlist/rtm_edge_4_delays.h"
#include "netlist/rtm_edge_delays.h"
#include "netlist/rtm_netlist_dump.h"
#include "tdb/rtm_tdb_hipi_converter.h"
#include "tests/support/flow_run.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

namespace {


struct RUN
{
    FITTED_DESIGN d;
    std::unique_ptr<FLOW_RUN> run;

    RUN(const char *blif, int family, bool engine)
    {
        d.import_text(blif)
            .fit(family)
            .annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
            .analyse(s_clk_sdc, true);
        if (d.failed())
            return;
        run = std::make_unique<FLOW_RUN>(d, engine);
        run->mgr().update_netlist_with_res();
    }
    ~RUN() { run.reset(); }

    TDB_NETLIST *tdb() const { return run->tdb(); }
    const RTM_RNL_NETLIST &view() const { return run->view(); }
    RTM_HIPI_SLOT_MGR &slots() const { return run->slots(); }
    const HIPI::UTIL *util() const { return run->fs->m_dygr->get_hipi_util(); }

    // The host node of a view node.
    TDB_NODE *host(RNL_NODE n) const { return view().get_tdb_node(n); }

    // The clock source node of the design's registers and its output term.
    const CDB_ATOM_OTERM *clock_oterm() const
    {
        for (int id = 0; id < tdb()->get_node_count(); ++id)
            if (const TDB_NODE *n = tdb()->get_live_node(id); n && n->is_reg())
                return get_keeper_clock_oterm(n, util());
        return nullptr;
    }
    TDB_NODE *clock_source() const { return tdb()->get_tdb_node_from_oterm(clock_oterm()); }

    // Slot anchors of a kind, in id order.
    std::vector<int> anchors(int type) const
    {
        std::vector<int> out;
        for (int id = 0; id < view().get_node_count(); ++id) {
            RNL_NODE n = view().get_node(id);
            if (!n.is_null() && slots().anchor_has_keeper_site(n) && slots().get_keeper_byte_of_anchor(id) == type)
                out.push_back(id);
        }
        return out;
    }

    // A routing-element slot on a net from a register output to a LUT input.
    int mid_path_re_slot() const
    {
        for (int anchor : anchors(RTM_NODE_TYPE_RE)) {
            // Up the chain of routing-element nodes (engine nodes when the view has them).
            RNL_NODE n = view().get_node(anchor);
            while (!n.is_null() && slots().get_node_gid(n) != DEV_ILLEGAL_GLOBAL_ID) {
                auto it = view().begin_fanin(n, RTM_FANIN_KIND_ALL);
                if (it == RNL_EDGE_ITERATOR())
                    break;
                n = view().get_src_node(*it);
            }
            const TDB_NODE *driver = n.is_null() || slots().get_node_gid(n) != DEV_ILLEGAL_GLOBAL_ID ? nullptr : host(n);
            if (driver && driver->get_oterm() && driver->get_oterm()->get_atom()->is_ff())
                return anchor;
        }
        return -1;
    }

    HIPI_CONVERT_ENTRY entry(int anchor, bool was_reg, bool is_reg) const
    {
        const RTM_HIPI_SLOT slot = slots().get_slot_from_slot_id(anchor);
        HIPI_CONVERT_ENTRY e(slot, was_reg);
        e.set_is_reg(is_reg);
        e.set_is_ff(slot.get_type() == RTM_NODE_TYPE_FF);
        e.clock_source = clock_source();
        e.clk_re_hop_id = run->fs->m_clock_map->get_clock_leaf_re_hop(clock_oterm(), slot);
        return e;
    }

    void convert(const std::vector<HIPI_CONVERT_ENTRY> &entries)
    {
        for (const HIPI_CONVERT_ENTRY &e : entries)
            run->mgr().get_convert_info().push_back(e);
        run->mgr().do_hipi_conversion();
        EXPECT_EQ(run->mgr().get_convert_info().size(), 0u);
    }

    // Worst slack of every live edge, after a full setup and hold analysis.
    std::map<int, int32_t> edge_slacks() const
    {
        EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true)) << sta_get_last_error();
        std::map<int, int32_t> out;
        for (int id = 0; id < tdb()->get_edge_count(); ++id)
            if (const TDB_EDGE *e = tdb()->get_live_edge(id))
                out[id] = e->get_wc_slack();
        return out;
    }
};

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

// Random enable / disable sequences over routing-element and flip-flop slots with the engine
// netlist: after every conversion the engine netlist is equal to the host netlist, and when every
// slot is back in its first state the arrivals are too.
TEST(Conversion, RandomSequencesKeepBothNetlistsEqual)
{
    RTM_OPTION_SNAPSHOT options;
    RUN r(s_stages, DEV_FAMILY_ND, true);
    ASSERT_FALSE(r.d.failed());
    ASSERT_NE(r.run->rtm(), nullptr);
    ASSERT_TRUE(compare_to_tdb(*r.run->rtm()));
    std::vector<int> pool = r.anchors(RTM_NODE_TYPE_RE);
    for (int a : r.anchors(RTM_NODE_TYPE_FF))
        pool.push_back(a);
    std::map<int, bool> is_reg;
    for (int a : pool)
        is_reg[a] = r.slots().get_slot_from_slot_id(a).get_type() == RTM_NODE_TYPE_FF;
    const std::map<int, bool> first = is_reg;
    const ARRIVALS before = take_arrivals(*r.tdb());
    std::mt19937 rng(13);
    for (int sequence = 0; sequence < 10; ++sequence) {
        std::vector<HIPI_CONVERT_ENTRY> entries;
        std::vector<int> picked = pool;
        std::shuffle(picked.begin(), picked.end(), rng);
        picked.resize(std::min<size_t>(picked.size(), 1 + rng() % 6));
        for (int a : picked) {
            entries.push_back(r.entry(a, is_reg[a], !is_reg[a]));
            is_reg[a] = !is_reg[a];
        }
        r.convert(entries);
        ASSERT_TRUE(compare_to_tdb(*r.run->rtm())) << "sequence " << sequence;
    }
    std::vector<HIPI_CONVERT_ENTRY> back;
    for (const auto &[a, reg] : is_reg)
        if (reg != first.at(a))
            back.push_back(r.entry(a, reg, !reg));
    r.convert(back);
    EXPECT_TRUE(compare_to_tdb(*r.run->rtm()));
    EXPECT_EQ(compare_arrivals(before, take_arrivals(*r.tdb()), *r.tdb()), "");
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
