// The dual graph built end to end on every benchmark design, through the host-based and the
// engine-based view (engine ids shifted): the
// committed sets equal the union-find reference, the node count is the number of reference sets
// plus the host node, the edges are exactly the register sites (one per keeper slot) that the sets
// use, with one register on every register's edge, the serial flow gives the same graph, and the
// parallel flow gives the identical graph on 1 and on 8 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <tbb/task_arena.h>

#include "netlist/rtm_misc.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "tests/engine/graphs/ea_sets/ea_reference.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using namespace ea_test;

TEST(EaSetsBenchmarks, DualGraphEndToEnd)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const int offset = RTM_CFG::RTM_NETLIST_ID_OFFSET;
    const bool skip_vlat = RTM_CFG::RTM_SKIP_VLAT_EDGES;
    RTM_CFG::RTM_NETLIST_ID_OFFSET.set_value(7);
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    rtm_get_or_create_a2c_interface();
    int checked = 0;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        vexel_test::FITTED_DESIGN d;
        d.time_unfitted(path).classify_sides();
        ASSERT_FALSE(d.failed());
        d.capacity = std::make_unique<RTM_NODE_CAPACITY_NO_RES>(false);
        for (bool engine : {false, true}) {
            SCOPED_TRACE(engine ? "engine view" : "host view");
            vexel_test::FITTED_SIDE &side = engine ? d.engine : d.host;
            const RTM_RNL_NETLIST &view = *side.view;
            const RTM_HIPI_SLOT_MGR &mgr = *side.mgr;
            side.skip = std::make_unique<RTM_SKIP>(nullptr, &mgr, false, false);
            side.vlat = std::make_unique<RTM_VARIABLE_LATENCY>(side.skip.get(), &mgr, nullptr);
            rtm_skip_initialize(*side.skip, side.vlat.get());

            // The committed sets against the reference, with skipped variable-latency edges
            // crossed and (the default) not crossed.
            std::vector<REF_SET> want;
            size_t crossed_sets = 0;
            for (bool skip_vlat_edges : {false, true}) {
                RTM_CFG::RTM_SKIP_VLAT_EDGES.set_value(skip_vlat_edges);
                vexel_test::DUAL_GRAPH_BUILD run(d, side);
                PRL_DUAL_GRAPH_CONTEXT ctx;
                ctx.scratch.reset(static_cast<size_t>(view.get_node_count()));
                run.builder->prl_find_all_accepter_emitter_accepter_sets(ctx);
                want = reference_sets(view, mgr, *run.builder, true);
                RTM_CFG::RTM_SKIP_VLAT_EDGES.set_value(skip_vlat);
                ASSERT_GT(want.size(), 0u);
                std::vector<REF_SET> got = committed_sets(ctx.scratch.sets);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i].emitters, want[i].emitters) << i;
                    ASSERT_EQ(got[i].accepters, want[i].accepters) << i;
                    ASSERT_EQ(got[i].internals, want[i].internals) << i;
                    ASSERT_EQ(got[i].hit_scc, want[i].hit_scc) << i;
                    ASSERT_EQ(got[i].hit_unvisitable, want[i].hit_unvisitable) << i;
                }
                // Not crossing skipped edges never joins sets.
                if (!skip_vlat_edges)
                    crossed_sets = got.size();
                else
                    EXPECT_GE(got.size(), crossed_sets);
            }
            // The register sites the sets use: the slots of their keepers; registers hold one each.
            std::set<int> sites;
            std::set<int> register_sites;
            for (const REF_SET &s : want)
                for (const auto *list : {&s.emitters, &s.accepters})
                    for (uint32_t k : *list) {
                        RNL_NODE n = view.get_node(static_cast<int>(k));
                        const int slot = mgr.get_anchor_id_of_keeper(n);
                        sites.insert(slot);
                        if (n.is_reg_or_latch())
                            register_sites.insert(slot);
                    }
            int registers = 0;
            for (int id = 0; id < d.tdb->get_node_count(); ++id) {
                const TDB_NODE *t = d.tdb->get_live_node(id);
                registers += t && (t->is_reg() || t->is_latch());
            }
            EXPECT_EQ(static_cast<int>(register_sites.size()), registers);

            vexel_test::DUAL_GRAPH_BUILD p1(d, side);
            vexel_test::DUAL_GRAPH_BUILD p8(d, side);
            vexel_test::DUAL_GRAPH_BUILD serial(d, side);
            ZTL_HASH_SET_LITE<uint32_t> dt1, dt8, dts;
            tbb::task_arena one(1), eight(8);
            one.execute([&] { p1.builder->build_dual_graph(&dt1, true); });
            eight.execute([&] { p8.builder->build_dual_graph(&dt8, true); });
            serial.builder->build_dual_graph(&dts, false);

            EXPECT_EQ(p1.graph->get_num_nodes(), want.size() + 1);
            EXPECT_EQ(p1.graph->get_num_edges(), sites.size());
            int counted = 0;
            for (const RDG_EDGE &e : p1.graph->get_edges()) {
                ASSERT_TRUE(sites.count(static_cast<int>(e.get_hipi_slot_id()))) << e.get_id();
                const bool reg = register_sites.count(static_cast<int>(e.get_hipi_slot_id())) != 0;
                ASSERT_EQ(e.get_reg_count(), reg ? 1 : 0) << e.get_id();
                counted += e.get_reg_count();
            }
            EXPECT_EQ(counted, registers);
            EXPECT_TRUE(same_graph(*p1.graph, *p8.graph));
            EXPECT_EQ(p1.node_map, p8.node_map);
            EXPECT_EQ(serial.graph->get_num_nodes(), p1.graph->get_num_nodes());
            EXPECT_EQ(serial.graph->get_num_edges(), p1.graph->get_num_edges());
            EXPECT_EQ(graph_signature(*serial.graph), graph_signature(*p1.graph));
        }
        ++checked;
    }
    RTM_CFG::RTM_NETLIST_ID_OFFSET.set_value(offset);
    EXPECT_GT(checked, 0);
}
