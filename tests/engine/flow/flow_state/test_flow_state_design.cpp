// The flow state holding the real run objects of a fitted design, filled in the order the
// initialization builds them, and released with it: every object that refers to another goes
// first, and the host's atom netlist and timing netlist survive untouched.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/device/dev_device.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "graphs/rtm_constraint_graph.h"
#include "device/rtm_corner_mgr.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_dygr.h"
#include "flow/rtm_flow_state.h"
#include "timing/rtm_hold_paths.h"
#include "device/rtm_free_ff_map.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "netlist/rtm_netlist.h"
#include "device/rtm_node_capacity.h"
#include "restrictions/rtm_partition_crossing.h"
#include "graphs/rtm_rbf_edge.h"
#include "reports/rtm_report.h"
#include "solver/rtm_retiming_solution.h"
#include "netlist/rtm_rnl_netlist.h"
#include "solver/rtm_scc.h"
#include "restrictions/rtm_skip.h"
#include "restrictions/rtm_synchronizer.h"
#include "config/rtm_zsf.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

// Builds a flow state by hand over a small fitted design with two clocks, giving each new object
// pointers to ones already stored in it. Netlists and slot data come first, then the restriction
// managers, a three-node dual graph, and the constraint graph and hold builder that sit on top.
// The accessors are then checked against the stored objects. The flow state lives in an inner
// block, so its destructor has run by the time the host netlists are compared with the counts
// taken at the start.
TEST(FlowStateDesign, HoldsAndReleasesTheRunObjectsOfAFittedDesign)
{
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_FM).annotate(f.ESTIMATES);
    // A failed fit stops the test here, before any host pointer is used.
    ASSERT_FALSE(f.failed());
    TDB_NETLIST *tdb = f.tdb;
    CDB_ATOM_NETLIST *atoms = f.atoms();
    // Both sizes are taken before the flow state exists, as the baseline for the checks after its
    // release.
    const int tdb_nodes = tdb->get_node_count();
    const size_t atom_count = atoms->size();

    {
        RTM_FLOW_STATE fs(atoms, f.facade.get(), nullptr, RTM_INSTRUCTION_COUNTER());
        // Follows from fitting for DEV_FAMILY_FM above.
        EXPECT_TRUE(fs.is_fm());
        fs.m_chip_db = f.chip();
        fs.m_die_info = DMGR_UTILITY::get_current_device()->get_die_info();
        fs.m_partition_crossing_registers = std::make_unique<RTM_PARTITION_CROSSING_REGISTERS>(atoms);
        fs.m_zsf = std::make_unique<RTM_ZSF>(fs.m_facade, false);
        fs.m_dygr = std::make_unique<RTM_DYGR>(false, atoms, fs.m_chip_db);
        fs.m_free_ff_map = std::make_unique<RTM_FREE_FF_MAP>(atoms, fs.m_die_info);
        // The factory returns a plain pointer, so reset() takes ownership of it; the two objects
        // passed in must already be stored.
        fs.m_node_capacity.reset(create_rtm_node_capacity(false, fs.m_dygr.get(), fs.m_free_ff_map.get(), atoms));
        fs.m_report = std::make_unique<RTM_REPORT>();
        fs.m_corner_mgr = std::make_unique<RTM_CORNER_MGR>(tdb);
        fs.m_rtm_netlist = std::make_unique<RTM_NETLIST>(fs.m_corner_mgr.get(), fs.m_dygr.get());
        fs.m_rnl_netlist = std::make_unique<RTM_RNL_NETLIST>(tdb, fs.m_rtm_netlist.get());
        fs.m_hipi_slot_mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(fs.m_rnl_netlist.get(), false, fs.m_rtm_netlist.get(),
                                                                 fs.m_free_ff_map.get(), fs.m_dygr.get(),
                                                                 fs.m_partition_crossing_registers.get());
        // The netlist is filled only now, after the RNL netlist and the slot manager have been
        // given its address; the slot info is initialized next, from the same timing netlist and
        // the node capacity.
        fs.m_rtm_netlist->initialize(tdb);
        fs.m_hipi_slot_mgr->initialize_rtm_hipi_slot_info(tdb, fs.node_capacity(), atoms);
        fs.m_rdg_edge_constraints = std::make_unique<RBF_EDGE_INFO_MAP>();
        AMM_ATOM_MOD_MANAGER::create(atoms);
        fs.m_synchronizer = std::make_unique<RTM_SYNCHRONIZER>(*fs.m_hipi_slot_mgr);
        fs.m_skip = std::make_unique<RTM_SKIP>(fs.m_zsf.get(), fs.m_hipi_slot_mgr.get(), false, false);
        fs.m_dont_touch_mgr = std::make_unique<RTM_DONT_TOUCH_MGR>(fs.m_skip.get(), fs.m_zsf.get(), fs.m_corner_mgr.get(),
                                                                   fs.m_hipi_slot_mgr.get(), atoms, false, false, false);

        // A small dual graph: the host node and two nodes joined by one register site.
        fs.m_dual_graph = std::make_unique<RTM_DUAL_GRAPH>(fs.m_hipi_slot_mgr->get_num_slot_ids(), fs.m_hipi_slot_mgr.get());
        RTM_DUAL_GRAPH &g = *fs.m_dual_graph;
        // The edge is added before its nodes because add_node takes lists of edge ids. Node 0 gets
        // two empty lists, node 1 has the edge going out and node 2 has it coming in, so the one
        // edge runs from 1 to 2.
        const RDG_EDGE_ID e = g.add_edge(0, 1, 1, 0);
        std::vector<RDG_EDGE_ID> none1, none2, out{e}, in{e}, none3, none4;
        g.add_node(none1, none2);
        g.add_node(none3, out);
        g.add_node(in, none4);
        g.finalize_edges();
        fs.m_scc = std::make_unique<RTM_SCC>(fs.m_dual_graph.get(), true);
        // This member takes a bare pointer, unlike its neighbours, which is why it is later handed
        // to the hold builder without get().
        fs.m_constraint_graph =
            new RTM_CONSTRAINT_GRAPH(*fs.m_dual_graph, fs.m_dont_touch_mgr.get(), fs.m_rdg_edge_constraints.get());
        fs.m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*fs.m_dual_graph);
        fs.m_offset_map = std::make_unique<RTM_OFFSET_MAP>();
        fs.m_aux_map = std::make_unique<ZTL_HASH_LITE<uint32_t, int32_t>>();
        fs.m_power_up_map = std::make_unique<RTM_POWER_UP_MAP>();
        // One list per node; the resize has to come first so that index 1 exists.
        fs.m_rdg_node_lists.resize(g.get_num_nodes());
        fs.m_rdg_node_lists[1].insert({2, 5});

        // An add_pipelining group keeps its registers in atom-id order, whatever the order they join.
        fs.m_add_pipelining_groups = std::make_unique<RTM_ADD_PIPELINING_GROUP_MAP>();
        std::vector<CDB_ATOM_NODE *> regs;
        for (CDB_ATOM_NODE *a : atoms->raw_nodes())
            if (a->is_ff())
                regs.push_back(a);
        // The swap and the order check index both entries, so any other count must end the test
        // here.
        ASSERT_EQ(regs.size(), 2u);
        // Puts the higher id first, so that the registers join in descending order. With ids 4 and
        // 9, 9 is inserted before 4, yet begin() must give 4, which is regs[1]. Without the swap,
        // a container keeping insertion order could pass too.
        if (regs[0]->get_id() < regs[1]->get_id())
            std::swap(regs[0], regs[1]);
        // Indexing the map creates the group on first use.
        RTM_ADD_PIPELINING_GROUP &group = (*fs.m_add_pipelining_groups)["add_pipelining_group"];
        group.m_value = 2;
        for (CDB_ATOM_NODE *r : regs)
            group.m_registers.emplace(r, 0);
        EXPECT_EQ(group.m_registers.begin()->first, regs[1]);

        // The static hold builder over the run's objects.
        fs.m_static_hold = std::make_unique<RTM_HOLD>(fs.m_dual_graph.get(), fs.m_constraint_graph, fs.m_skip.get(),
                                                      nullptr, nullptr, nullptr, fs.m_hipi_slot_mgr.get(),
                                                      fs.m_corner_mgr.get());
        EXPECT_EQ(fs.static_hold(), fs.m_static_hold.get());

        EXPECT_EQ(fs.dual_graph(), &g);
        // One constraint node, and below one solution entry, for each of the three dual-graph
        // nodes.
        EXPECT_EQ(fs.constraint_graph()->get_num_nodes(), 3u);
        EXPECT_EQ(fs.cumulative_solution()->get_size(), 3u);
        // With only the cumulative solution set up here, the active one must be that same object.
        EXPECT_EQ(fs.active_cumulative_solution(), fs.cumulative_solution());
        EXPECT_TRUE(fs.dont_touch_mgr_available() && fs.node_capacity_available());
        EXPECT_EQ(fs.hipi_slot_mgr()->get_num_slot_ids(), static_cast<int>(g.get_num_slot_ids()));
        EXPECT_EQ(fs.rnl_netlist()->get_node_count(), fs.rtm_netlist()->get_node_count());
    }

    // The host's netlists belong to the host: still there, unchanged.
    EXPECT_EQ(TDB_MANAGER::get()->get_tdb_netlist(), tdb);
    // Reading through the pointers saved at the start also relies on the flow state not having
    // deleted the netlists.
    EXPECT_EQ(tdb->get_node_count(), tdb_nodes);
    EXPECT_EQ(atoms->size(), atom_count);
}
