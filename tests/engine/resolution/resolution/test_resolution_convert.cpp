// The second phase on fitted designs: what every touched slot becomes. For the timing-netlist
// manager: a slot whose register left is a non-register entry, a slot that received another
// register a register entry with the clock of the register it descends from (its source node, its
// clock leaf, delays) and its power-up; a slot whose register stayed has none. For the atom
// manager's store (the final resolution): one entry per register a slot holds, in queue order.
// A bypassed flip-flop that would get a register back while its Q feedback changes is refused in
// the second phase (RETRY and a slot restriction), so the write-back never has to merge the two.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "resolution/rtm_atom_mgr.h"
#include "tdb/rtm_hipi_convert.h"
#include "tests/engine/resolution/resolution_run.h"

using resolution_test::RESOLVED;
using resolution_test::RUN;

namespace {

// s -> r1 -> r2 -> r3 -> r4 -> r5 through buffers, one clock; r3 powers up high.
const char *s_chain = ".model chain\n.inputs clk a\n.outputs y\n.latch a s re clk 0\n.names s x1\n1 1\n"
                      ".latch x1 r1 re clk 0\n.names r1 x2\n1 1\n.latch x2 r2 re clk 0\n.names r2 x3\n1 1\n"
                      ".latch x3 r3 re clk 1\n.names r3 x4\n1 1\n.latch x4 r4 re clk 0\n.names r4 x5\n1 1\n"
                      ".latch x5 r5 re clk 0\n.names r5 y\n1 1\n.end\n";

// A conversion store as the atom manager keeps it: per slot, the entries in the order added.
class STORE : public RTM_ATOM_CONVERT_STORE
{
public:
    std::map<int32_t, std::vector<HIPI_CONVERT_ENTRY>> slots;
    const std::vector<HIPI_CONVERT_ENTRY> *find_convert_info(int32_t slot_id) const override
    {
        auto it = slots.find(slot_id);
        return it == slots.end() ? nullptr : &it->second;
    }
    void add_convert_info(const RTM_HIPI_SLOT &s, const HIPI_CONVERT_ENTRY &e) override
    {
        slots[s.get_id()].push_back(e);
    }
    void set_slot_non_reg(const RTM_HIPI_SLOT &s) override { slots.at(s.get_id()).at(0).set_is_reg(false); }
    void replace_convert_info(const RTM_HIPI_SLOT &s, const HIPI_CONVERT_ENTRY &e) override
    {
        slots.at(s.get_id()).at(0) = e;
    }
    void replace_reg_convert_info(const RTM_HIPI_SLOT &s, const HIPI_CONVERT_ENTRY &e) override
    {
        slots.at(s.get_id()).at(0) = e;
    }
    void erase_convert_info(int32_t slot_id) override { slots.erase(slot_id); }
};

const HIPI_CONVERT_ENTRY *entry_of(const RESOLVED &r, int32_t slot_id)
{
    const HIPI_CONVERT_ENTRY *found = nullptr;
    for (const HIPI_CONVERT_ENTRY &e : r.convert_info)
        if (e.slot_id == slot_id) {
            EXPECT_EQ(found, nullptr) << "two entries for slot " << slot_id;
            found = &e;
        }
    return found;
}

class ResolutionConvert : public resolution_test::RESOLUTION_LOG_TEST
{
};

} // namespace

TEST_F(ResolutionConvert, TouchedSlotsBecomeEntriesForTheTimingNetlist)
{
    RUN run;
    ASSERT_TRUE(run.build(s_chain));
    const RDG_EDGE_ID r1 = run.edge_of_register("r1"), r2 = run.edge_of_register("r2"),
                      r3 = run.edge_of_register("r3");
    ASSERT_TRUE(r1 >= 0 && r2 >= 0 && r3 >= 0);
    // r1's register moves onto r2's edge, r2's onto r3's.
    const RDG_NODE_ID a = run.graph().get_edge(r1).get_dst_node_id(), b = run.graph().get_edge(r2).get_dst_node_id();
    ASSERT_EQ(run.graph().get_edge(r1).get_reg_min(), 0);
    RTM_RETIMING_SOLUTION s(run.graph());
    s[static_cast<size_t>(a)] = s[static_cast<size_t>(b)] = 1;
    const RESOLVED r = run.resolve(s);
    ASSERT_EQ(r.result.status, RTM_RESOLUTION_SUCCESS);
    ASSERT_TRUE(r.second_phase);

    const HIPI_CONVERT_ENTRY *gone = entry_of(r, run.slot(r1).get_id());
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->get_was_reg());
    EXPECT_FALSE(gone->get_is_reg());
    EXPECT_TRUE(gone->get_is_ff());

    // r2's slot now holds the register that came from r1: r1's clock.
    const HIPI_CONVERT_ENTRY *came = entry_of(r, run.slot(r2).get_id());
    ASSERT_NE(came, nullptr);
    EXPECT_TRUE(came->get_was_reg());
    EXPECT_TRUE(came->get_is_reg());
    EXPECT_TRUE(came->get_is_ff());
    EXPECT_FALSE(came->get_invert());
    EXPECT_FALSE(came->get_power_up_high());
    EXPECT_FALSE(came->get_dont_care());
    EXPECT_NE(came->clk_re_hop_id, -1);
    ASSERT_NE(came->clock_source, nullptr);
    const TDB_NODE *r1_keeper = run.fs->rnl_netlist()->get_tdb_node(run.resolution().get_keeper_node(r1));
    const TDB_EDGE *clk = get_keeper_clock_edge(r1_keeper, run.d.tdb, nullptr);
    ASSERT_NE(clk, nullptr);
    EXPECT_EQ(came->clock_source, (*clk->get_src_node()->begin_fanin())->get_src_node());
    EXPECT_NE(came->clock_delays.d0, RTM_EDGE_DELAY_INFO::ILLEGAL_DELAY);
    // It keeps the name of the register it descends from only across routing-element nodes.
    const bool re_nodes = run.graph().get_node(a).m_is_re_node && run.graph().get_node(b).m_is_re_node;
    EXPECT_EQ(came->name_from_id, re_nodes ? r1 : -1);

    // r3 keeps its own register at the front: nothing to convert.
    EXPECT_EQ(entry_of(r, run.slot(r3).get_id()), nullptr);
    EXPECT_EQ(r.convert_info.size(), 2u);

    // Fast Forward seeds registers on empty slots only.
    EXPECT_INTERNAL_ERROR([&] { run.resolution().add_register_to_empty_slot(run.slot(r2), r1); },
                          "slot.num_registers(m_flow_state->hipi_slot_mgr()) == 0");
}

// The final resolution's atom pass: a slot that ends with three registers has three entries, the
// slot's own first, then the extra registers in queue order; a flip-flop slot that lost its
// register has one non-register entry.
TEST_F(ResolutionConvert, AtomStoreGetsOneEntryPerRegister)
{
    RUN run;
    ASSERT_TRUE(run.build(s_chain));
    const RDG_EDGE_ID r2 = run.edge_of_register("r2"), r3 = run.edge_of_register("r3");
    ASSERT_TRUE(r2 >= 0 && r3 >= 0);
    const RDG_NODE_ID b = run.graph().get_edge(r2).get_dst_node_id();
    // b backward by two: r2's slot receives two registers, taken from r3's side.
    ASSERT_NE(run.push_node(b, -2), nullptr);
    RTM_RETIMING_SOLUTION s(run.graph());
    ASSERT_TRUE(run.solve(s));
    ASSERT_EQ(s[static_cast<size_t>(b)], -2);
    RTM_RETIMING_SOLUTION zero(run.graph());
    STORE store;
    const RESOLVED r = run.resolve_over(s, zero, false, &store);
    ASSERT_EQ(r.result.status, RTM_RESOLUTION_SUCCESS);
    ASSERT_EQ(r.queues[static_cast<size_t>(r2)].size(), 3u);
    const std::vector<HIPI_CONVERT_ENTRY> &entries = store.slots.at(run.slot(r2).get_id());
    ASSERT_EQ(entries.size(), 3u);
    for (const HIPI_CONVERT_ENTRY &e : entries) {
        EXPECT_TRUE(e.get_is_reg());
        EXPECT_EQ(e.slot_id, run.slot(r2).get_id());
        EXPECT_NE(e.clk_re_hop_id, -1);
    }
    // Every slot of the store is one the resolution touched, and holds as many entries as
    // registers (one non-register entry for an emptied flip-flop).
    for (const auto &kv : store.slots) {
        const RDG_EDGE_ID e = run.graph().get_rdg_edge_id_of_slot_id(kv.first);
        ASSERT_NE(e, RDG_INVALID_EDGE_ID);
        const size_t q = r.queues[static_cast<size_t>(e)].size();
        EXPECT_EQ(kv.second.size(), q == 0 ? 1u : q) << "slot " << kv.first;
        EXPECT_EQ(kv.second.front().get_is_reg(), q != 0);
    }
    // Without a store of its own the pass fills the flow state's atom manager, the same way.
    run.fs->m_atom_mgr = std::make_unique<RTM_ATOM_MGR>(run.fs.get());
    RTM_RESOLUTION &res = run.resolution();
    res.initialize(&s, &zero, false, false);
    ASSERT_EQ(res.apply_resolution().status, RTM_RESOLUTION_SUCCESS);
    ASSERT_TRUE(res.fill_in_a2t_convert_info());
    res.fill_in_atom_reg_convert_info();
    res.clear();
    size_t slots = 0;
    for (const auto &kv : run.fs->m_atom_mgr->m_slot_to_convert_info_vec_hash) {
        ++slots;
        const auto it = store.slots.find(static_cast<int32_t>(kv.first));
        ASSERT_NE(it, store.slots.end()) << "slot " << kv.first;
        ASSERT_EQ(kv.second.size(), it->second.size()) << "slot " << kv.first;
        for (size_t i = 0; i < kv.second.size(); ++i)
            EXPECT_EQ(kv.second[i].get_is_reg(), it->second[i].get_is_reg()) << "slot " << kv.first << " entry " << i;
    }
    EXPECT_EQ(slots, store.slots.size());
}

// A flip-flop whose register was bypassed (its Q feedback took the register over) would get a
// register back while its Q feedback slot loses its own: the write-back could not merge the two
// co-placed registers. The second phase refuses the slot instead (RETRY, a slot restriction that
// keeps it as it is), and the next solve resolves.
TEST_F(ResolutionConvert, BypassedFlipFlopDoesNotTakeARegisterBackWhileItsFeedbackChanges)
{
    RUN run;
    ASSERT_TRUE(run.build(s_chain));
    const RDG_EDGE_ID e_ff = run.edge_of_register("r2"), e_qfbk = run.edge_of_register("r3");
    ASSERT_TRUE(e_ff >= 0 && e_qfbk >= 0);
    const RTM_HIPI_SLOT ff_slot = run.slot(e_ff), qfbk_slot = run.slot(e_qfbk);
    CDB_ATOM_NODE *ff = ff_slot.get_atom_node(run.mgr());
    ASSERT_NE(ff, nullptr);
    // r2 as a bypassed flip-flop whose Q feedback is the slot of r3's site.
    run.mgr().register_qfbk_node(qfbk_slot.get_slot_node(run.mgr()), ff, ff->get_input_term_by_type(DB_IPORT_D));
    ASSERT_EQ(ff_slot.get_qfbk_slot(run.mgr()).get_id(), qfbk_slot.get_id());
    // The dual graph of that netlist: r2's site empty (bypassed), r3's site holding the register.
    const std::vector<int> others = run.ff_slot_ids();
    auto g = std::make_unique<RTM_DUAL_GRAPH>(run.mgr().get_num_slot_ids(), &run.mgr());
    // host 0; W 1 -> X 2 -(r2)-> Y 3 -(qfbk)-> Z 4
    int spare = -1;
    for (int id : others)
        if (id != ff_slot.get_id() && id != qfbk_slot.get_id())
            spare = id;
    ASSERT_NE(spare, -1);
    const RDG_EDGE_ID wx = g->add_edge(static_cast<uint32_t>(spare), 1, 3, 0);
    const RDG_EDGE_ID xy = g->add_edge(static_cast<uint32_t>(ff_slot.get_id()), 0, 3, 0);
    const RDG_EDGE_ID yz = g->add_edge(static_cast<uint32_t>(qfbk_slot.get_id()), 1, 3, 0);
    std::vector<RDG_EDGE_ID> none, w_out{wx}, x_in{wx}, x_out{xy}, y_in{xy}, y_out{yz}, z_in{yz};
    g->add_node(none, none);
    g->add_node(none, w_out);
    g->add_node(x_in, x_out);
    g->add_node(y_in, y_out);
    g->add_node(z_in, none);
    g->finalize_edges();
    run.use_graph(std::move(g));
    ff->set_ff_enabled(false);

    // Y backward: the Q feedback's register goes back to the flip-flop.
    RTM_RETIMING_SOLUTION s(run.graph());
    s[3] = -1;
    RESOLVED r = run.resolve(s, false);
    EXPECT_EQ(r.result.status, RTM_RESOLUTION_RETRY);
    EXPECT_FALSE(r.second_phase);
    EXPECT_TRUE(r.convert_info.empty());
    EXPECT_NE(run.cg().find_edge(3, 2, RBF_EDGE::RESTRICT_SLOT_USE, 0, RBF_EDGE::ALL_CLOCK_TRANSFERS), nullptr)
        << "r2's slot keeps the registers it has";
    EXPECT_NE(log().find("cannot take a register back while its Q feedback"),
              std::string::npos);
    // The solve after it keeps the flip-flop empty and resolves.
    EXPECT_EQ(run.resolve_until_success([](const RESOLVED &) {}, false), 1);
    EXPECT_EQ(run.expected_count(xy, run.cumulative(), RTM_RETIMING_SOLUTION(run.graph())), 0);
    ff->set_ff_enabled(true);
}
