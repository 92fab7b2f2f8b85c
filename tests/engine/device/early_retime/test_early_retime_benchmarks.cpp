// Early-retiming data on real benchmark designs, placed only and fitted: the clock interconnect
// delays against the host's timing netlist, every placed register keeping its register, and the
// slot gid of every input slot after placement against the device's LAB input muxes.
#include <gtest/gtest.h>

#include <map>

#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "tests/engine/device/early_retime/early_retime_fixture.h"
#include "tests/support/test_support.h"

using namespace early_retime_test;

// Runs two benchmark netlists through the early-retiming data, each once placed only and once
// fitted, and recomputes the expected values independently. The pass over the atoms yields the
// clock source and the register count that the later checks rely on. Delays and register marking
// use one data object. Slot gids need a second one, built once the post-placement option is on and
// published through er_data while slots are typed and looked up.
TEST(EarlyRetimeBenchmarks, ClockDelaysKeptRegistersAndSlotGids)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *design : {"s1423", "diffeq"}) {
        const std::string text = vexel_test::read_file(vexel_test::benchmarks_dir() / (std::string(design) + ".blif"));
        ASSERT_FALSE(text.empty()) << design;
        for (bool routed : {false, true}) {
            SCOPED_TRACE(std::string(design) + (routed ? " fitted" : " placed"));
            ER_GUARD guard;
            ER_DESIGN d;
            d.build(DEV_FAMILY_FM, routed, text.c_str());
            ASSERT_FALSE(testing::Test::HasFatalFailure());

            // One clock: its average over the clock edges that carry a delay, per corner and kind.
            RTM_EARLY_RETIME er({}, {});
            er.compute_clk_oterm_ic_delays(d.corners.get(), d.atoms(), d.tdb);
            // There is one entry per clock source and corner, so a single clock with two corners
            // gives 2.
            ASSERT_EQ(er.get_num_clk_ic_delays(), 2u);
            const CDB_ATOM_OTERM *clk = nullptr;
            int ffs = 0;
            // The last register visited decides clk, which suffices because the count above
            // already fits a single clock source.
            for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
                if (a->is_ff()) {
                    ++ffs;
                    clk = a->get_input_term_by_type(DB_IPORT_CLK)->get_source();
                }
            ASSERT_NE(clk, nullptr);
            // This order must match the order in which get_clk_oterm_ic_delay fills its four
            // results, since both are compared by index.
            const std::pair<TDB_MAXMIN, TDB_DELAY_EDGE> kinds[4] = {
                {TDB_MAX, TDB_RISE}, {TDB_MIN, TDB_RISE}, {TDB_MAX, TDB_FALL}, {TDB_MIN, TDB_FALL}};
            for (int c = 0; c < d.corners->get_num_corners(); ++c) {
                const TDB_CORNER *corner = d.corners->get_corner(c);
                long long sum[4] = {0, 0, 0, 0}, n = 0;
                for (const CDB_ATOM_ITERM *t : rtm_collect_fanout_iterms(clk)) {
                    const TDB_EDGE *e = d.tdb->get_ic_edge_to_iterm(t);
                    // The maximum rise delay, read without a corner, decides for all four kinds:
                    // an edge with 0 there is left out even if its other delays are positive.
                    if (!e || e->get_delay(TDB_MAX, TDB_RISE) < 1)
                        continue;
                    ++n;
                    for (int k = 0; k < 4; ++k)
                        sum[k] += e->get_delay(kinds[k].first, kinds[k].second, corner);
                }
                // Stops before the division below can run with a zero count.
                ASSERT_GT(n, 0);
                int32_t got[4];
                er.get_clk_oterm_ic_delay(clk, corner, got);
                // Integer division truncates toward zero, so a sum of 7 over 2 edges must give 3.
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(got[k], static_cast<int32_t>(sum[k] / n)) << "corner " << c << " kind " << k;
            }

            // Every register is placed, so every one keeps its register.
            er.mark_min_reg_ffs(d.atoms());
            EXPECT_EQ(er.get_num_min_reg_ffs(), static_cast<size_t>(ffs));

            // After placement every input slot stands on the LAB input mux of its logic module.
            RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
            // A new object is needed because the gid cache is filled during construction, and only
            // with the option on; er was built too early for that.
            RTM_EARLY_RETIME post({}, {});
            er_data = &post;
            d.type_early_slots();
            RTM_HIPI_SLOT_MGR &mgr = *d.host.mgr;
            post.compute_slot_gids(&mgr);
            const DYGR_DIE_INFO *die = DMGR_UTILITY::get_current_device()->get_die_info();
            const DYGR_ROUTE_INFO *route = die->get_route_info();
            int checked = 0;
            for (int id = 0; id < d.host.view->get_node_count(); ++id) {
                RNL_NODE n = d.host.view->get_node(id);
                // Only input-terminal nodes go on, as the next step reads the node's iterm to find
                // the placed atom.
                if (n.is_null() || mgr.get_node_type(id) != RTM_NODE_TYPE_ITERM)
                    continue;
                const CDB_ATOM_NODE *atom = d.host.view->get_tdb_node(n)->get_iterm()->get_atom();
                const DYGR_PLACE_ELEMENT *p =
                    die->get_place_info()->get_place_element(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()));
                ASSERT_NE(p, nullptr);
                const int gid = post.get_slot_gid(RTM_HIPI_SLOT::make_keeper_slot(n, mgr));
                const DYGR_ROUTE_ELEMENT *e = route->get_route_element(static_cast<DEV_GLOBAL_ID>(gid));
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->get_element_enum(), DEV_ELEMENT_LEIM);
                EXPECT_TRUE(e->is_hipi());
                EXPECT_EQ(e->get_x(), p->x);
                EXPECT_EQ(e->get_y(), p->y);
                // Dividing drops the position inside the logic module, and slot muxes sit at
                // multiples of 8. With 6 positions per module, z = 13 gives module 2 and index 16.
                EXPECT_EQ(e->get_index(), (p->z / DEV_POSITIONS_PER_ALM) * 8);
                ++checked;
            }
            // Keeps the loop from passing with few or no input slots compared.
            EXPECT_GT(checked, ffs / 2);
            // post ends with this iteration, so the global pointer must not outlive it.
            er_data = nullptr;
        }
    }
}
