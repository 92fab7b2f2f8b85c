// The start of a run and the rebuilds of the host timing netlist: the startup netlist is kept or
// rebuilt as the options say, and rebuilding a netlist changed by slot conversions gives back
// exactly the netlist of a fresh build.
#include <gtest/gtest.h>

#include "host/flow/cmp/rtm_env.h"
#include "host/timing/tdb/tdb_manager.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_netlist_dump.h"
#include "reports/rtm_report.h"
#include "tdb/rtm_tdb_hipi_converter.h"
#include "tests/support/flow_run.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

namespace {


void fit(FITTED_DESIGN &d, int family = DEV_FAMILY_FM)
{
    d.import_text(s_stages)
        .fit(family)
        .annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
        .analyse(s_clk_sdc, true);
}

// Enables every routing-element slot whose keeper site is a wire (with the clock of the design).
void enable_all_re_slots(FLOW_RUN &run)
{
    const RTM_RNL_NETLIST &view = run.view();
    const HIPI::UTIL *util = run.fs->m_dygr->get_hipi_util();
    const CDB_ATOM_OTERM *clock = nullptr;
    for (int id = 0; id < run.tdb()->get_node_count() && !clock; ++id)
        if (const TDB_NODE *n = run.tdb()->get_live_node(id); n && n->is_reg())
            clock = get_keeper_clock_oterm(n, util);
    for (int id = 0; id < view.get_node_count(); ++id) {
        RNL_NODE n = view.get_node(id);
        if (n.is_null() || !run.slots().anchor_has_keeper_site(n) ||
            run.slots().get_keeper_byte_of_anchor(id) != RTM_NODE_TYPE_RE)
            continue;
        const RTM_HIPI_SLOT slot = run.slots().get_slot_from_slot_id(id);
        HIPI_CONVERT_ENTRY e(slot, false);
        e.set_is_reg(true);
        e.clock_source = run.tdb()->get_tdb_node_from_oterm(clock);
        e.clk_re_hop_id = run.fs->m_clock_map->get_clock_leaf_re_hop(clock, slot);
        run.mgr().get_convert_info().push_back(e);
    }
    run.mgr().do_hipi_conversion();
}

// The largest delay, over all corners, of the edges inside the atom's cell that leave its inputs.
int32_t largest_cell_delay(const TDB_NETLIST &tdb, const CDB_ATOM_NODE *atom)
{
    const TDB_NETLIST_CELL *cell = tdb.get_cell_from_atom_id(atom->get_id());
    if (cell == nullptr)
        return INT32_MIN;
    int32_t largest = INT32_MIN;
    for (TDB_NODE_ID_TYPE id : cell->inputs())
        for (TDB_EDGE *e : tdb.get_live_node(id)->fanout_edges())
            for (const auto &[model, corner] : tdb.get_corner_manager().models_and_corners()) {
                (void)model;
                int32_t d[4];
                e->get_4_delays(d[0], d[1], d[2], d[3], corner);
                for (int32_t v : d)
                    largest = std::max(largest, v);
            }
    return largest;
}

} // namespace

TEST(Rebuild, StartupNetlistIsKeptOrRebuilt)
{
    RTM_OPTION_SNAPSHOT options;
    {
        FITTED_DESIGN d;
        fit(d);
        ASSERT_FALSE(d.failed());
        RTM_CFG::RTM_ENABLE_LAB_HIPI_NODES.set_value(false);
        FLOW_RUN run(d);
        TDB_NETLIST *startup = run.tdb();
        EXPECT_EQ(run.mgr().prepare_startup_netlist(), RTM_TDB_NETLIST_MGR::STARTUP::KEPT);
        EXPECT_EQ(run.tdb(), startup);
        EXPECT_EQ(run.mgr().tdb_netlist(), startup);
        EXPECT_TRUE(startup->has_hipi_res());
        EXPECT_FALSE(TDB_MANAGER::get()->has_saved_netlist());
    }
    {
        FITTED_DESIGN d;
        fit(d);
        ASSERT_FALSE(d.failed());
        RTM_CFG::RTM_ENABLE_LAB_HIPI_NODES.set_value(true);
        FLOW_RUN run(d);
        EXPECT_EQ(run.mgr().prepare_startup_netlist(), RTM_TDB_NETLIST_MGR::STARTUP::REBUILT);
        // Nothing was saved: a base rebuild made the netlist and saved it for later reloads.
        EXPECT_TRUE(TDB_MANAGER::get()->has_saved_netlist());
        EXPECT_EQ(run.mgr().tdb_netlist(), run.tdb());
        EXPECT_EQ(run.view().get_tdb_netlist(), run.tdb());
        EXPECT_TRUE(run.tdb()->in_retimer_mode());
        EXPECT_TRUE(run.tdb()->has_hipi_res());
        EXPECT_EQ(run.count_slots(RTM_NODE_TYPE_RE), d.fit_result.routing.hipi_elements_used);
    }
    {
        // A host whose route stage expanded the LAB slots says so: a retimer run keeps its netlist.
        FITTED_DESIGN d;
        fit(d);
        ASSERT_FALSE(d.failed());
        RTM_CFG::RTM_ENABLE_LAB_HIPI_NODES.set_value(true);
        FLOW_RUN run(d);
        CMP_RTM_ENV env(nullptr, nullptr);
        env.set_bool_data(RTM_ENV::FIT_ROUTE_STAGE_PRE_EXPANDED_LABS, true);
        run.fs->m_env = &env;
        run.fs->m_is_in_vexel_retimer = true;
        TDB_NETLIST *startup = run.tdb();
        EXPECT_EQ(run.mgr().prepare_startup_netlist(), RTM_TDB_NETLIST_MGR::STARTUP::KEPT);
        EXPECT_EQ(run.mgr().tdb_netlist(), startup);
        run.fs->m_env = nullptr;
    }
}

// Rebuilding after conversions (a reload of the saved original, and a base rebuild) gives the
// nodes, edges, delays and slacks of the fresh build.
TEST(Rebuild, RebuildOfAChangedNetlistEqualsAFreshBuild)
{
    RTM_OPTION_SNAPSHOT options;
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "engine netlist" : "host netlist only");
        FITTED_DESIGN d;
        fit(d, DEV_FAMILY_ND);
        ASSERT_FALSE(d.failed());
        FLOW_RUN run(d, engine);
        ASSERT_EQ(run.mgr().prepare_startup_netlist(), RTM_TDB_NETLIST_MGR::STARTUP::REBUILT);
        const std::string fresh = run.tdb()->dump_to_string(true);
        const int slots = run.count_slots(RTM_NODE_TYPE_RE);
        enable_all_re_slots(run);
        EXPECT_NE(run.tdb()->dump_to_string(true), fresh);
        EXPECT_EQ(run.count_slots(RTM_NODE_TYPE_RE), slots);
        run.mgr().rebuild_tdb_netlist(true, false);
        EXPECT_EQ(run.tdb()->dump_to_string(true), fresh);
        EXPECT_EQ(run.count_slots(RTM_NODE_TYPE_RE), slots);
        enable_all_re_slots(run);
        run.mgr().rebuild_tdb_netlist(true, true);
        EXPECT_EQ(run.tdb()->dump_to_string(true), fresh);
        if (engine) {
            EXPECT_TRUE(compare_to_tdb(*run.rtm()));
        }
    }
}

TEST(Rebuild, ConversionListMustBeEmpty)
{
    FITTED_DESIGN d;
    fit(d);
    ASSERT_FALSE(d.failed());
    FLOW_RUN run(d);
    run.mgr().update_netlist_with_res();
    run.mgr().get_convert_info().push_back(HIPI_CONVERT_ENTRY());
    EXPECT_INTERNAL_ERROR([&] { run.mgr().rebuild_tdb_netlist(true, false); }, "get_convert_info().size() == 0");
    run.mgr().get_convert_info().clear();
}

// A rebuild gives every block its own delays back: in a Fast Forward run the blocks Fast Forward
// relaxed (recorded in the constraint graph) lose them again on the new netlist, in any other run
// (or with the optimisations off) they keep them.
TEST(Rebuild, BlocksRelaxedByFastForwardStayRelaxed)
{
    RTM_OPTION_SNAPSHOT options;
    struct CASE
    {
        bool fast_forward, optimisations, relaxed;
    };
    for (const CASE c : {CASE{true, true, true}, CASE{false, true, false}, CASE{true, false, false}}) {
        SCOPED_TRACE(std::string(c.fast_forward ? "Fast Forward" : "retime") +
                     (c.optimisations ? "" : ", optimisations off"));
        FITTED_DESIGN d;
        fit(d, DEV_FAMILY_ND);
        ASSERT_FALSE(d.failed());
        const RTM_DUAL_GRAPH dual(0);
        FLOW_RUN run(d);
        ASSERT_EQ(run.mgr().prepare_startup_netlist(), RTM_TDB_NETLIST_MGR::STARTUP::REBUILT);
        const CDB_ATOM_NODE *lut = d.atom("n2");
        ASSERT_NE(lut, nullptr);
        ASSERT_GT(largest_cell_delay(*run.tdb(), lut), 0);
        run.fs->m_constraint_graph = new RTM_CONSTRAINT_GRAPH(dual);
        run.fs->m_constraint_graph->record_ffc_atom(lut);
        run.fs->m_is_ffc_flow = c.fast_forward;
        RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS.set_value(c.optimisations);
        run.mgr().rebuild_tdb_netlist(true, false);
        if (c.relaxed)
            EXPECT_LE(largest_cell_delay(*run.tdb(), lut), 0);
        else
            EXPECT_GT(largest_cell_delay(*run.tdb(), lut), 0);
        run.fs->m_is_ffc_flow = false;
    }
}
