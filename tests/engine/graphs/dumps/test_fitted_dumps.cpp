// Dumps on a fitted design (placed, routed, timing netlist built and analysed): the engine
// netlist's comparison with the host netlist and its XML dump, and the dual-graph dump of real
// register sites with their keeper-site nodes and slot names.
#include "host/support/gen/fio_path.h"
#include "device/rtm_hipi_slot.h"
#include "netlist/rtm_netlist_dump.h"
#include "tests/engine/graphs/dumps/dump_fixture.h"
#include "tests/support/fitted_design.h"

using namespace dump_test;

TEST(FittedDumps, NetlistComparesCleanAndFindsAnInjectedDifference)
{
    SCRATCH s;
    cfg_set_value("rtm_compare_to_tdb_fatal", "0");
    vexel_test::FITTED_DESIGN fx;
    fx.fit_and_time(vexel_test::s_one_timed_path);
    fx.make_sides();
    EXPECT_TRUE(compare_to_tdb(*fx.rtm));
    ASSERT_TRUE(fx.rtm->dump_to_file(FIO_PATH("netlist.test.rtm.xml")));
    const std::string xml = s.file("netlist.test.rtm.xml");
    EXPECT_EQ(lines_of(xml).front(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // Every host node is named in the dump with its id in the mapping table.
    for (int id = 0; id < fx.tdb->get_node_count(); ++id) {
        const TDB_NODE *n = fx.tdb->get_live_node(id);
        if (!n)
            continue;
        const RTM_NODE *r = fx.rtm->rtm_node_from_tdb_node(n);
        ASSERT_NE(r, nullptr);
        EXPECT_NE(xml.find("<entry rtm_node_id=\"" + std::to_string(r->get_id()) + "\" tdb_node_id=\"" +
                           std::to_string(id) + "\"/>"),
                  std::string::npos)
            << id;
    }
    // A host delay changed behind the engine's back is not a difference (mirrors read the host's
    // delays); a changed flag is.
    for (int id = 0; id < fx.tdb->get_edge_count(); ++id) {
        TDB_EDGE *e = fx.tdb->get_live_edge(id);
        if (e && e->is_cell_arc() && fx.rtm->get_rtm_edge_of_tdb_edge(id)) {
            e->set_flags(e->get_flags() | TDB_EDGE_FLAG_CUT);
            break;
        }
    }
    EXPECT_FALSE(compare_to_tdb(*fx.rtm));
    EXPECT_NE(s.log().find("[Bypassed IE] compare_to_tdb failed! edge_flag_mismatch\n"), std::string::npos);
}

TEST(FittedDumps, DualGraphDumpNamesRealSlots)
{
    SCRATCH s;
    vexel_test::FITTED_DESIGN fx;
    fx.fit_and_time(vexel_test::s_one_timed_path);
    fx.make_sides();
    const RTM_HIPI_SLOT_MGR &mgr = *fx.host.mgr;
    std::vector<int> slots;
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    for (int id = 0; id < mgr.get_num_slot_ids() && slots.size() < 3; ++id)
        if (id < view.get_node_count() && mgr.is_node_anchor_site(view.get_node(id)) &&
            mgr.get_slot_from_slot_id(id).get_type() != RTM_NODE_TYPE_UNKNOWN)
            slots.push_back(id);
    ASSERT_EQ(slots.size(), 3u);
    RTM_DUAL_GRAPH g(static_cast<uint32_t>(mgr.get_num_slot_ids()), &mgr);
    std::vector<RDG_EDGE_ID> none_in, none_out;
    g.add_node(none_in, none_out);
    std::vector<RDG_EDGE_ID> in1, out1, in2, out2;
    for (size_t k = 0; k < slots.size(); ++k) {
        const RDG_EDGE_ID e = g.add_edge(static_cast<uint32_t>(slots[k]), 1, 2, 0);
        (k % 2 ? in1 : out1).push_back(e);
        (k % 2 ? out2 : in2).push_back(e);
    }
    g.add_node(in1, out1);
    g.add_node(in2, out2);
    g.finalize_edges();
    ASSERT_TRUE(g.dump(FIO_PATH("dual_graph")));
    const std::string text = s.file("dual_graph.rdgdmp");
    for (int slot_id : slots) {
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
        const std::string tail = "tdb_node(id:" + std::to_string(slot.get_keeper_site(mgr).get_id()) + ", name:\"" +
                                 slot.get_detailed_string(mgr) + "\")\n";
        size_t count = 0;
        for (size_t p = text.find(tail); p != std::string::npos; p = text.find(tail, p + 1))
            ++count;
        EXPECT_EQ(count, 2u) << tail << "\n" << text;
    }
}
