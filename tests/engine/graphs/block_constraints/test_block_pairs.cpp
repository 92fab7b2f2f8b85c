// Block ties on a hand-built timing netlist: a RAM whose two buried registers share a clock (only
// the ties), a RAM whose two registers are clocked apart (ties and both sites pinned), and a MAC
// whose second register has no register site (the first pinned).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "restrictions/rtm_dont_touch.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tests/support/test_support.h"

namespace {

struct BLOCK_NETLIST
{
    CDB_ATOM_NETLIST atoms{"blocks"};
    TDB_NETLIST tdb;
    RTM_RNL_NETLIST view{&tdb, nullptr};
    RTM_HIPI_SLOT_MGR slots{&tdb, nullptr, &view};
    std::unique_ptr<RTM_DUAL_GRAPH> graph;
    TDB_NODE *clk_a = nullptr, *clk_b = nullptr;
    std::vector<TDB_NODE *> regs; // ram1 r0 r1, ram2 r2 r3, mac r4 r5

    TDB_NODE *clock(const char *name)
    {
        CDB_ATOM_NODE *a = atoms.create_atom(CDB_ATOM_TYPE::FF, name);
        CDB_ATOM_OTERM *o = a->create_oterm(DB_OPORT_REG_OUT);
        return tdb.create_node(std::string(name) + "~out", 0, TDB_STA_TYPE_OUTPUT_TERM, a, a->get_id(), nullptr, o);
    }
    void block(uint16_t type, const char *name, TDB_NODE *c1, TDB_NODE *c2)
    {
        CDB_ATOM_NODE *a = atoms.create_atom(type, name);
        tdb.create_cell(a, a->get_id(), name);
        for (TDB_NODE *c : {c1, c2}) {
            TDB_NODE *r = tdb.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), name,
                                                 std::string(name) + "~reg" + std::to_string(regs.size()));
            tdb.create_edge_internal(c, r, TDB_EDGE_FANIN_TYPE_CLOCK);
            regs.push_back(r);
        }
    }
    BLOCK_NETLIST()
    {
        clk_a = clock("clka");
        clk_b = clock("clkb");
        block(CDB_ATOM_TYPE::RAM, "ram1", clk_a, clk_a);
        block(CDB_ATOM_TYPE::RAM, "ram2", clk_a, clk_b);
        block(CDB_ATOM_TYPE::MAC, "mac", clk_b, clk_b);
        slots.classify_from_netlist();
        for (TDB_NODE *r : regs)
            slots.set_node_type(r->get_id(), RTM_NODE_TYPE_BURIED);
        // Host node, then one node per site end: r0 1->2, r1 3->4, r2 5->6, r3 7->8, r4 9->10.
        graph = std::make_unique<RTM_DUAL_GRAPH>(slots.get_num_slot_ids(), &slots);
        std::vector<RDG_EDGE_ID> ids;
        for (int i = 0; i < 5; ++i)
            ids.push_back(graph->add_edge(static_cast<uint32_t>(slot(i)), 1, 2, 0));
        std::vector<RDG_EDGE_ID> none, none2;
        graph->add_node(none, none2);
        for (RDG_EDGE_ID e : ids) {
            std::vector<RDG_EDGE_ID> in, out = {e};
            graph->add_node(in, out);
            std::vector<RDG_EDGE_ID> in2 = {e}, out2;
            graph->add_node(in2, out2);
        }
        graph->finalize_edges();
    }
    int slot(int reg) const { return slots.get_anchor_id_of_keeper(RNL_NODE::of(regs[static_cast<size_t>(reg)])); }
};

struct FIX_GUARD
{
    bool fix = RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH;
    ~FIX_GUARD() { RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH.set_value(fix); }
};

} // namespace

TEST(BlockPairs, TiesAndPins)
{
    FIX_GUARD guard;
    RTM_CFG::RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH.set_value(true);
    BLOCK_NETLIST n;
    ASSERT_EQ(n.graph->get_rdg_edge_id_of_slot_id(n.slot(5)), RDG_INVALID_EDGE_ID);
    RTM_CONSTRAINT_GRAPH cg(*n.graph);
    EXPECT_EQ(cg.find_pair_node(n.regs[0]), n.regs[1]);
    EXPECT_EQ(cg.find_pair_node(n.regs[1]), nullptr) << "the peer search looks at later nodes only";
    EXPECT_EQ(cg.find_pair_node(n.clk_a), nullptr);
    cg.add_block_constraints();

    std::set<std::tuple<uint32_t, uint32_t, int>> got, want;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->get_stored_weight(), 0);
        got.insert({e->m_src, e->m_dst, e->get_type()});
    }
    auto tie = [&](uint32_t a, uint32_t b) {
        want.insert({a, b, RBF_EDGE::TIED});
        want.insert({b, a, RBF_EDGE::TIED});
    };
    auto pin = [&](uint32_t a) {
        want.insert({a, 0, RBF_EDGE::DONT_TOUCH});
        want.insert({0, a, RBF_EDGE::DONT_TOUCH});
    };
    tie(1, 3); // ram1: sources and destinations
    tie(2, 4);
    tie(5, 7); // ram2, clocked apart: tied and pinned
    tie(6, 8);
    for (uint32_t a : {5u, 6u, 7u, 8u})
        pin(a);
    pin(9); // mac: the partner has no site
    pin(10);
    EXPECT_EQ(got, want);
    // The don't-touch entries the pass makes are slot entries.
    for (int reason : {19, 23})
        EXPECT_EQ(RTM_DONT_TOUCH(reason, n.slot(2)).get_type_group(), RTM_DONT_TOUCH::HIPI_SLOT_TYPE) << reason;
}
