// Special marks of the dual-graph builder: block output terminals that pin their set (per
// option), RAM read/write latency pairs with their errors, and add-pipelining groups with their
// effect on a slot's register numbers.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_misc.h"
#include "device/rtm_vlat_info.h"
#include "config/rtm_zsf.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::DUAL_GRAPH_BUILD;
using vexel_test::FITTED_DESIGN;

namespace {

// Puts every option back.
using OPTION_GUARD = vexel_test::RTM_OPTION_SNAPSHOT;

struct MARK_OPTIONS
{
    bool dsps = RTM_CFG::RTM_RETIME_DSPS, all = RTM_CFG::RTM_RETIME_ALL_RAMS, roms = RTM_CFG::RTM_RETIME_ROMS;
    bool rams = RTM_CFG::RTM_RETIME_RAMS, logic = RTM_CFG::RTM_NO_RETIME_ACROSS_LOGIC;
    bool addp = RTM_CFG::RTM_SUPPORT_ADD_PIPELINING, fixed = RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH;
    ~MARK_OPTIONS()
    {
        RTM_CFG::RTM_RETIME_DSPS.set_value(dsps);
        RTM_CFG::RTM_RETIME_ALL_RAMS.set_value(all);
        RTM_CFG::RTM_RETIME_ROMS.set_value(roms);
        RTM_CFG::RTM_RETIME_RAMS.set_value(rams);
        RTM_CFG::RTM_NO_RETIME_ACROSS_LOGIC.set_value(logic);
        RTM_CFG::RTM_SUPPORT_ADD_PIPELINING.set_value(addp);
        RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH.set_value(fixed);
    }
};

// A hand-built timing netlist with one output node each for a DSP, a LUTRAM and a flip-flop.
struct BLOCKS
{
    CDB_ATOM_NETLIST atoms{"blocks"};
    TDB_NETLIST tdb;
    RTM_RNL_NETLIST view{&tdb, nullptr};
    RTM_HIPI_SLOT_MGR slots{&tdb, nullptr, &view};
    RTM_DUAL_GRAPH graph{1};
    int dsp = -1, lutram = -1, ff = -1, input = -1;

    BLOCKS()
    {
        auto out_node = [&](uint16_t type, int port, const char *name) {
            CDB_ATOM_NODE *a = atoms.create_atom(type, name);
            CDB_ATOM_OTERM *o = a->create_oterm(port);
            return tdb.create_node(std::string(name) + "~out", 0, TDB_STA_TYPE_OUTPUT_TERM, a, a->get_id(), nullptr, o)
                ->get_id();
        };
        dsp = out_node(CDB_ATOM_TYPE::MAC, DB_OPORT_RAM_PORTA_OUT, "dsp");
        lutram = out_node(CDB_ATOM_TYPE::LUTRAM, DB_OPORT_RAM_PORTB_OUT, "lutram");
        ff = out_node(CDB_ATOM_TYPE::FF, DB_OPORT_REG_OUT, "ff");
        CDB_ATOM_NODE *in = atoms.create_atom(CDB_ATOM_TYPE::FF, "ffin");
        input = tdb.create_node("ffin~D", 0, TDB_STA_TYPE_INPUT_TERM, in, in->get_id(), in->create_iterm(DB_IPORT_D),
                                nullptr)
                    ->get_id();
        slots.classify_from_netlist();
    }
    std::vector<uint32_t> marked()
    {
        RTM_DUAL_GRAPH_BUILDER b(&graph, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &slots, false, false,
                                 nullptr, nullptr, false, nullptr);
        ZTL_HASH_SET_LITE<uint32_t> set;
        set.insert(12345); // emptied first
        b.mark_special_oterm_dont_touches(set);
        std::vector<uint32_t> ids(set.begin(), set.end());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

} // namespace

TEST(DualGraphMarks, SpecialOutputTerminalsPerOption)
{
    MARK_OPTIONS guard;
    BLOCKS b;
    using V = std::vector<uint32_t>;
    auto u = [](int id) { return static_cast<uint32_t>(id); };
    // Defaults: every DSP and LUTRAM output, nothing else (input terms stand for no output).
    EXPECT_EQ(b.marked(), (V{u(b.dsp), u(b.lutram)}));
    RTM_CFG::RTM_RETIME_DSPS.set_value(true);
    EXPECT_EQ(b.marked(), (V{u(b.lutram)}));
    RTM_CFG::RTM_RETIME_RAMS.set_value(true);
    EXPECT_EQ(b.marked(), V{});
    RTM_CFG::RTM_RETIME_RAMS.set_value(false);
    RTM_CFG::RTM_RETIME_ALL_RAMS.set_value(true);
    EXPECT_EQ(b.marked(), V{});
    // Across logic: every output but a simple flip-flop's (no inputs but clock and data), a DSP
    // once although two rules hold.
    RTM_CFG::RTM_RETIME_DSPS.set_value(false);
    RTM_CFG::RTM_NO_RETIME_ACROSS_LOGIC.set_value(true);
    EXPECT_EQ(b.marked(), (V{u(b.dsp), u(b.lutram)}));
    // A flip-flop with a used clock enable is not simple.
    CDB_ATOM_NODE *ff = b.tdb.get_live_node(b.ff)->get_atom();
    CDB_ATOM_NODE *drv = b.atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "ena");
    drv->create_oterm(DB_OPORT_COMB_OUT)->insert_fanout(ff->create_iterm(DB_IPORT_ENA));
    EXPECT_EQ(b.marked(), (V{u(b.dsp), u(b.lutram), u(b.ff)}));
}

TEST(DualGraphMarks, RamLatencyPairs)
{
    OPTION_GUARD guard;
    BLOCKS b;
    RTM_DUAL_GRAPH_BUILDER builder(&b.graph, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &b.slots, false,
                                   false, nullptr, nullptr, false, nullptr);
    RTM_RAM_RW_LATENCY_INFO info;
    EXPECT_INTERNAL_ERROR([&] { builder.add_ram_rw_latency_pairs(&info); },
                                      "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS.set_value(true);
    EXPECT_INTERNAL_ERROR([&] { builder.add_ram_rw_latency_pairs(nullptr); }, "ram_rw_latency_info");
    // Met both ways: one pair; met only backward: ignored.
    builder.forward_sc_ram_map().insert(static_cast<uint32_t>(b.lutram), 3);
    builder.backward_sc_ram_map().insert(static_cast<uint32_t>(b.lutram), 7);
    builder.backward_sc_ram_map().insert(static_cast<uint32_t>(b.dsp), 9);
    builder.add_ram_rw_latency_pairs(&info);
    EXPECT_TRUE(info.has_latency_info(3, 7));
    EXPECT_EQ(info.m_latency_info.size(), 1u);
    // Met only forward: the internal error.
    builder.forward_sc_ram_map().insert(static_cast<uint32_t>(b.ff), 4);
    RTM_RAM_RW_LATENCY_INFO other;
    EXPECT_INTERNAL_ERROR([&] { builder.add_ram_rw_latency_pairs(&other); },
                                      "m_backward_sc_ram_map.exists(node_debug_id)");
}

// Group names from the settings, and a register of a group of value 2 holding three registers.
TEST(DualGraphMarks, AddPipeliningGroups)
{
    OPTION_GUARD guard;
    MARK_OPTIONS marks;
    FITTED_DESIGN fx;
    fx.fit_and_time(vexel_test::s_one_timed_path);
    fx.make_sides();
    fx.host.initialize();
    TDB_NODE *q1 = fx.reg("q1"), *q2 = fx.reg("q2");
    const HDB_INSTANCE_NAME *i1 = q1->get_atom()->get_instance_name(), *i2 = q2->get_atom()->get_instance_name();
    const std::string set = "set_instance_assignment -name ADD_PIPELINING -to ";
    std::string err;
    ASSERT_TRUE(fx.facade->get_settings().load_settings_text(
        set + i1->get_string_hpath() + " 2\n" + set + i2->get_string_hpath() +
            " 0\nset_instance_assignment -name ADD_PIPELINING_GROUP -to " + i1->get_string_hpath() + " grp\n",
        "s.tcl", err))
        << err;
    RTM_ZSF zsf(fx.facade.get(), false);
    int32_t value = 0;
    std::string group;
    EXPECT_FALSE(get_add_pipelining_group(&zsf, i1, value, group)) << "option off";
    RTM_CFG::RTM_SUPPORT_ADD_PIPELINING.set_value(true);
    ASSERT_TRUE(get_add_pipelining_group(&zsf, i1, value, group));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(group, "grp");
    EXPECT_FALSE(get_add_pipelining_group(&zsf, i2, value, group)) << "value 0";

    ASSERT_TRUE(fx.facade->get_settings().load_settings_text(set + i2->get_string_hpath() + " 1\n", "t.tcl", err))
        << err;
    RTM_ZSF zsf2(fx.facade.get(), false);
    ASSERT_TRUE(get_add_pipelining_group(&zsf2, i2, value, group));
    // The default group is named after the register's parent: a register at the top joins the bare one.
    EXPECT_EQ(group, "add_pipelining_group");

    // The slot of q1: count 1 + 2, capacity at least 3, minimum 1 while the depth is not fixed.
    rtm_get_or_create_a2c_interface();
    RTM_ADD_PIPELINING_GROUP_MAP groups;
    RTM_ADD_PIPELINING_GROUP g;
    g.m_value = 2;
    groups.insert(std::string("grp"), g);
    vexel_test::FITTED_SIDE &s = fx.host;
    RTM_DUAL_GRAPH graph(static_cast<uint32_t>(s.mgr->get_num_slot_ids()), s.mgr.get());
    auto params = [&](const RTM_ADD_PIPELINING_GROUP_MAP *mgr) {
        RTM_DUAL_GRAPH_BUILDER b(&graph, s.vlat.get(), nullptr, s.skip.get(), nullptr, &zsf, fx.capacity.get(),
                                 s.mgr.get(), false, false, nullptr, nullptr, false, mgr);
        RNL_NODE k = RNL_NODE::of(q1);
        RDG_EDGE_PARAMS p;
        p.slot_id = static_cast<uint32_t>(s.mgr->get_anchor_id_of_keeper(k));
        p.valid = true;
        b.compute_edge_params(k, p);
        return p;
    };
    RDG_EDGE_PARAMS p = params(&groups);
    EXPECT_EQ(p.count, 3);
    EXPECT_GE(p.capacity, 3);
    EXPECT_EQ(p.min, 1);
    // A group value past what a site can hold is cut to 127 registers with a warning that names
    // the assignment; the edge then fits the dual graph.
    {
        RTM_ADD_PIPELINING_GROUP_MAP big;
        g.m_value = 200;
        big.insert(std::string("grp"), g);
        msg_clear_posted_messages();
        const RDG_EDGE_PARAMS c = params(&big);
        EXPECT_EQ(c.count, 127);
        EXPECT_EQ(c.capacity, 127);
        const auto posted = msg_get_posted_messages();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].type, MSG_POST_TYPE_WARNING);
        EXPECT_NE(posted[0].text.find("ADD_PIPELINING 2 on " + q1->get_atom()->get_string_hpath()), std::string::npos)
            << posted[0].text;
        EXPECT_NE(posted[0].text.find("group grp"), std::string::npos) << posted[0].text;
        EXPECT_NO_THROW(graph.add_edge(c.slot_id, c.count, c.capacity, c.min));
        msg_clear_posted_messages();
    }
    RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH.set_value(true);
    EXPECT_EQ(params(&groups).min, 0);
    // A group the manager does not know, and no manager at all.
    RTM_ADD_PIPELINING_GROUP_MAP none;
    EXPECT_INTERNAL_ERROR([&] { params(&none); }, "get_ret");
    EXPECT_INTERNAL_ERROR([&] { params(nullptr); }, "add_pipelining_mgr");
}
