// The builder's classification and slot register numbers on the real benchmark designs, through
// the host-based and the engine-based view (engine ids shifted): every node and edge gets the same
// classes on both views, the unvisitable edges are exactly the non-data inputs of registers and the
// strongly connected edges elsewhere, and every register slot holds its one register.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/rtm_cfg.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"
#include "tests/support/option_snapshot.h"

namespace {

// Puts every option back.
using OPTION_GUARD = vexel_test::RTM_OPTION_SNAPSHOT;

} // namespace

// Each design is loaded once and seen through two views, each with its own slot manager, skip
// analysis and builder. The loops walk the host ids, translate each live edge or node to its
// engine id, and compare the two builders' answers. A failed ASSERT leaves the whole test, so
// later designs are then not checked.
TEST(DualGraphBuildBenchmarks, BothViewsClassAndNumberAlike)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    // Set before any design is loaded, so that the views are created with differing ids and a
    // table indexed with the other view's id can't match by accident.
    RTM_CFG::RTM_NETLIST_ID_OFFSET.set_value(7);
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    // compute_edge_params is called directly below, without a build that would make sure of this
    // interface, which the must-register rules read user assignments through.
    rtm_get_or_create_a2c_interface();
    int checked = 0, registers = 0, unvisitable = 0;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        vexel_test::FITTED_DESIGN d;
        d.time_unfitted(path).classify_sides();
        // Has to come before the views and managers are dereferenced.
        ASSERT_FALSE(d.failed());
        const RTM_RNL_NETLIST &engine_view = *d.engine.view;
        const RTM_HIPI_SLOT_MGR &host_mgr = *d.host.mgr, &engine_mgr = *d.engine.mgr;
        RTM_NODE_CAPACITY_NO_RES capacity(false);
        RTM_SKIP host_skip(nullptr, &host_mgr, false, false), engine_skip(nullptr, &engine_mgr, false, false);
        // Skip and variable-latency analyses refer to each other, so both are constructed first
        // and the skips initialised afterwards with the finished latency object.
        RTM_VARIABLE_LATENCY host_vlat(&host_skip, &host_mgr, nullptr), engine_vlat(&engine_skip, &engine_mgr, nullptr);
        rtm_skip_initialize(host_skip, &host_vlat);
        rtm_skip_initialize(engine_skip, &engine_vlat);
        RTM_DUAL_GRAPH host_graph(static_cast<uint32_t>(host_mgr.get_num_slot_ids()), &host_mgr);
        RTM_DUAL_GRAPH engine_graph(static_cast<uint32_t>(engine_mgr.get_num_slot_ids()), &engine_mgr);
        RTM_DUAL_GRAPH_BUILDER hb(&host_graph, &host_vlat, nullptr, &host_skip, nullptr, nullptr, &capacity, &host_mgr,
                                  false, false, nullptr, nullptr, false, nullptr);
        RTM_DUAL_GRAPH_BUILDER eb(&engine_graph, &engine_vlat, nullptr, &engine_skip, nullptr, nullptr, &capacity,
                                  &engine_mgr, false, false, nullptr, nullptr, false, nullptr);
        // Fills the per-edge and per-node class tables that the loops below index.
        hb.classify_netlist();
        eb.classify_netlist();

        for (int id = 0; id < d.tdb->get_edge_count(); ++id) {
            const TDB_EDGE *e = d.tdb->get_live_edge(id);
            if (!e)
                continue;
            const int eid = engine_view.get_rnl_edge_of_tdb_edge(e).get_id();
            ASSERT_EQ(hb.is_unvisitable_edge()[id], eb.is_unvisitable_edge()[eid]) << "edge " << id;
            ASSERT_EQ(hb.is_scc_edge()[id], eb.is_scc_edge()[eid]) << "edge " << id;
            ASSERT_EQ(hb.is_skipped_edge()[id], eb.is_skipped_edge()[eid]) << "edge " << id;
            ASSERT_EQ(hb.is_non_retimable_edge()[id], eb.is_non_retimable_edge()[eid]) << "edge " << id;
            // Into a register only its data input can be crossed; elsewhere an SCC edge cannot.
            const TDB_NODE *dst = d.tdb->get_live_node(e->get_dst_id());
            // The SCC flag plays no part for an edge into a register: a SYNCH fan-in carrying it
            // is still expected to be visitable.
            const bool want = dst->is_reg() ? e->get_fanin_type() != TDB_EDGE_FANIN_TYPE_SYNCH
                                            : (e->get_flags() & TDB_EDGE_FLAG_SCC) != 0;
            ASSERT_EQ(hb.is_unvisitable_edge()[id] != 0, want) << "edge " << id;
            unvisitable += want;
            // What cannot be crossed is never retimable.
            if (want) {
                ASSERT_TRUE(hb.is_non_retimable_edge()[id]) << "edge " << id;
            }
        }
        for (int id = 0; id < d.tdb->get_node_count(); ++id) {
            TDB_NODE *t = d.tdb->get_live_node(id);
            if (!t)
                continue;
            RNL_NODE en = engine_view.get_rnl_node_of_tdb_node(t);
            // Compared before the keeper filter, so that combinational nodes are covered too.
            ASSERT_EQ(hb.is_useless_node()[id], eb.is_useless_node()[en.get_id()]) << "node " << id;
            if (!host_mgr.is_node_keeper_site(RNL_NODE::of(t)))
                continue;
            RDG_EDGE_PARAMS hp, ep;
            // Slot ids belong to their own manager, so each side asks its own and the two ids are
            // not compared.
            hp.slot_id = static_cast<uint32_t>(host_mgr.get_anchor_id_of_keeper(RNL_NODE::of(t)));
            ep.slot_id = static_cast<uint32_t>(engine_mgr.get_anchor_id_of_keeper(en));
            hp.valid = ep.valid = true;
            hb.compute_edge_params(RNL_NODE::of(t), hp);
            eb.compute_edge_params(en, ep);
            ASSERT_EQ(hp.count, t->is_reg() || t->is_latch() ? 1 : 0) << "node " << id;
            ASSERT_EQ(hp.count, ep.count) << "node " << id;
            ASSERT_EQ(hp.capacity, ep.capacity) << "node " << id;
            ASSERT_EQ(hp.min, ep.min) << "node " << id;
            // With count already known to be 0 or 1, the bound is 1 either way: max(0, 1) = max(1,
            // 1) = 1. An empty slot may thus still have a minimum of 1.
            ASSERT_LE(hp.min, std::max(hp.count, 1)) << "node " << id;
            registers += hp.count;
        }
        ++checked;
    }
    // These totals keep the test from passing on an empty design list, or on designs that never
    // exercise the register and unvisitable cases.
    EXPECT_GT(checked, 0);
    EXPECT_GT(registers, 0);
    EXPECT_GT(unvisitable, 0);
}
