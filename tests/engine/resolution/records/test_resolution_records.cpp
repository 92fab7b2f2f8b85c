// Resolution records (edge register queues, registers, statuses) and register conversion records
// (delay info, conversion entries and their list), with their texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "tdb/rtm_hipi_convert.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "resolution/rtm_resolution.h"
#include "tests/support/fitted_design.h"
#include "tests/engine/netlist/rnl_support/rnl_test_design.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

// Puts the same origin in both id fields, so a test can recognise the register after it has passed
// through a queue. The fields not set here, such as the power-up flags, keep their defaults.
RESOLUTION_REG reg_from(uint32_t origin, int32_t depth)
{
    RESOLUTION_REG r;
    r.created_from_id = origin;
    r.name_from_id = origin;
    r.retiming_depth = depth;
    return r;
}

// A fitted design with a slot manager typed from its timing netlist.
struct SLOTTED : FITTED_DESIGN {
    // Has to run before ff_keeper(), which reads the view and the slot manager of the host side
    // set up by this chain.
    void build()
    {
        import_text(s_two_clocks).fit().annotate(ESTIMATES).make_dygr().make_capacity().make_host_side().type_slots();
    }
    // The first flip-flop keeper site of the design.
    RNL_NODE ff_keeper() const
    {
        // Walks the node ids in ascending order, so the same design gives the same site each time.
        // Ids may map to null nodes, hence the null test ahead of the slot manager queries.
        for (int id = 0; id < host.view->get_node_count(); ++id) {
            RNL_NODE n = host.view->get_node(id);
            if (!n.is_null() && host.mgr->is_node_keeper_site(n) && host.mgr->get_node_type(n) == RTM_NODE_TYPE_FF)
                return n;
        }
        // A null node means the design has no such site; callers have to test for it before making
        // a slot from the result.
        return {};
    }
};

} // namespace

TEST(ResolutionRecords, Defaults)
{
    RESOLUTION_REG r;
    // All ones in the unsigned id fields marks a register without an origin; 0 cannot serve, since
    // it is a usable edge id.
    EXPECT_EQ(r.created_from_id, 0xffffffffu);
    EXPECT_EQ(r.name_from_id, 0xffffffffu);
    EXPECT_EQ(r.moved_across_node, -1);
    EXPECT_EQ(r.r_at_move, 0);
    EXPECT_FALSE(r.power_up_high);
    EXPECT_FALSE(r.dont_care);
    EXPECT_EQ(r.retiming_depth, 0);

    RESOLUTION_EDGE_STATE e;
    EXPECT_FALSE(e.m_has_reg);
    EXPECT_FALSE(e.m_bypassed);
    EXPECT_TRUE(e.m_forward_order);
    EXPECT_FALSE(e.m_touched);
    EXPECT_TRUE(e.m_q.empty());
    // The queue's capacity is an object holding both an upper limit and a guaranteed minimum. A
    // minimum of 0 lets an empty queue hold no storage.
    EXPECT_EQ(e.m_q.capacity().capacity(), RESOLUTION_EDGE_STATE::MAX_QUEUE_CAPACITY);
    EXPECT_EQ(e.m_q.capacity().min_capacity(), 0u);

    RTM_RESOLUTION_RESULT res;
    EXPECT_EQ(res.num_moved, 0u);
    EXPECT_EQ(res.status, RTM_RESOLUTION_SUCCESS);
}

TEST(ResolutionRecords, StatusTexts)
{
    // The status is a plain int32_t, so the text look-up must cope with values outside the named
    // ones: 3 is just past the last, -1 is below the first and 0x7fffffff is the largest possible.
    const struct {
        int32_t status;
        const char *text;
    } cases[] = {
        {RTM_RESOLUTION_SUCCESS, "success"},
        {RTM_RESOLUTION_RETRY, "retry"},
        {RTM_RESOLUTION_RETRY_FROM_SCRATCH, "retry_from_scratch"},
        {3, "unknown"},
        {-1, "unknown"},
        {0x7fffffff, "unknown"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(rtm_resolution_status_to_string(c.status), c.text) << c.status;
    // The numbers themselves matter, because merging compares them: a more drastic status needs a
    // larger value, and success must be the smallest so that any failure replaces it.
    EXPECT_EQ(RTM_RESOLUTION_SUCCESS, 0);
    EXPECT_EQ(RTM_RESOLUTION_RETRY, 1);
    EXPECT_EQ(RTM_RESOLUTION_RETRY_FROM_SCRATCH, 2);
    // The largest status of several failures wins, in either order.
    EXPECT_EQ(rtm_resolution_merge_status(RTM_RESOLUTION_RETRY, RTM_RESOLUTION_RETRY_FROM_SCRATCH),
              RTM_RESOLUTION_RETRY_FROM_SCRATCH);
    EXPECT_EQ(rtm_resolution_merge_status(RTM_RESOLUTION_RETRY_FROM_SCRATCH, RTM_RESOLUTION_RETRY),
              RTM_RESOLUTION_RETRY_FROM_SCRATCH);
    EXPECT_EQ(rtm_resolution_merge_status(RTM_RESOLUTION_SUCCESS, RTM_RESOLUTION_RETRY), RTM_RESOLUTION_RETRY);
}

TEST(ResolutionRecords, InitialRegister)
{
    RESOLUTION_EDGE_STATE e;
    // The edge id 17 ends up in both id fields, and the last two arguments become power_up_high
    // and dont_care. Giving them different values here exposes a swap of the two.
    push_initial_register(e, 17, -1, true, false);
    EXPECT_TRUE(e.m_has_reg);
    EXPECT_FALSE(e.m_touched) << "setting up the initial registers is no move";
    ASSERT_EQ(e.m_q.size(), 1u);
    const RESOLUTION_REG &r = e.m_q.front();
    EXPECT_EQ(r.created_from_id, 17u);
    EXPECT_EQ(r.name_from_id, 17u);
    EXPECT_EQ(r.moved_across_node, -1);
    EXPECT_EQ(r.r_at_move, 0);
    EXPECT_TRUE(r.power_up_high);
    EXPECT_FALSE(r.dont_care);
    EXPECT_EQ(r.retiming_depth, 0);
    // An edge can start with several registers. This one has the two flags the other way round and
    // must land at the back, behind the first.
    push_initial_register(e, 17, -1, false, true);
    ASSERT_EQ(e.m_q.size(), 2u);
    EXPECT_TRUE(e.m_q.back().dont_care);
}

// The queue is first in, first out, keeps every register beyond any capacity, grows and gives
// memory back, and marks the edge touched, bypassed and oriented.
TEST(ResolutionRecords, QueueOperations)
{
    RESOLUTION_EDGE_STATE e;
    push_initial_register(e, 3, -1, false, false);
    // Taking a register off an edge that had an initial one is what sets m_bypassed; the queue f
    // below starts without one and stays unbypassed through all its pops.
    RESOLUTION_REG first = e.pop_reg();
    EXPECT_EQ(first.created_from_id, 3u);
    EXPECT_TRUE(e.m_bypassed);
    EXPECT_TRUE(e.m_touched);
    EXPECT_TRUE(e.m_q.empty());

    RESOLUTION_EDGE_STATE f;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        // The second argument tells whether the move was forward. It alternates with i, and the
        // last push has i = 4999, which is odd, so the edge ends in backward order.
        f.push_reg(reg_from(static_cast<uint32_t>(i), i), i % 2 == 0);
        // A circular buffer whose capacity fell below its contents would lose registers, so this
        // is checked after each push and not just at the end.
        ASSERT_GE(f.m_q.capacity().capacity(), f.m_q.size());
    }
    EXPECT_FALSE(f.m_forward_order) << "the last push came from a backward move";
    EXPECT_TRUE(f.m_touched);
    EXPECT_FALSE(f.m_bypassed) << "an edge without an initial register is never bypassed";
    ASSERT_EQ(f.m_q.size(), static_cast<size_t>(n));
    const size_t grown = f.m_q.capacity().capacity();
    // Written as a product to avoid rounding: 5000 * 6 = 30000, so the capacity must be at least
    // 6000, which leaves 1000 spare places for 5000 registers.
    EXPECT_GE(grown * 5, static_cast<size_t>(n) * 6) << "at least a fifth spare after growing";
    for (int i = 0; i < n; ++i) {
        RESOLUTION_REG r = f.pop_reg();
        ASSERT_EQ(r.created_from_id, static_cast<uint32_t>(i));
        ASSERT_EQ(r.retiming_depth, i);
        // Shrinking happens while registers are still queued, so the reduced capacity must still
        // hold those that remain.
        ASSERT_GE(f.m_q.capacity().capacity(), f.m_q.size());
    }
    EXPECT_LT(f.m_q.capacity().capacity(), grown) << "memory is given back while sparse";
    EXPECT_LE(f.m_q.capacity().capacity(), 1u);

    // Popping an empty queue is an internal error.
    EXPECT_THROW(f.pop_reg(), MSG_INTERNAL_ERROR_EXCEPTION);
}

// A full queue stops with an internal error instead of overwriting its oldest register.
TEST(ResolutionRecords, QueueLimitKeepsRegisters)
{
    RESOLUTION_EDGE_STATE e;
    // Fills the queue to exactly its limit; none of these pushes may throw, so the limit itself is
    // a permitted size.
    for (size_t i = 0; i < RESOLUTION_EDGE_STATE::MAX_QUEUE_CAPACITY; ++i)
        e.push_reg(reg_from(static_cast<uint32_t>(i), 0), true);
    // The refused push must leave the queue as it was. Had it overwritten the oldest entry, the
    // front would now have origin 1 instead of 0.
    EXPECT_THROW(e.push_reg(reg_from(7, 0), true), MSG_INTERNAL_ERROR_EXCEPTION);
    ASSERT_EQ(e.m_q.size(), RESOLUTION_EDGE_STATE::MAX_QUEUE_CAPACITY);
    EXPECT_EQ(e.m_q.front().created_from_id, 0u);
}

TEST(ConvertRecords, DelayInfoTexts)
{
    RTM_EDGE_DELAY_INFO d;
    EXPECT_EQ(d.to_string(), "<POS: -2147483647 -2147483647 -2147483647 -2147483647 -2147483647 -2147483647 "
                             "-2147483647 -2147483647>");
    // The values are all different, so two fields printed in the wrong order would show, and the
    // negative one checks that signs are kept.
    d.d0 = 1, d.d1 = 2, d.d2 = -3, d.d3 = 4, d.d4 = 5, d.d5 = 6, d.d6 = 7, d.d7 = 0;
    // Unateness 0 prints as POS in the default text above, while 2 prints as NEG.
    d.unateness = 2;
    EXPECT_EQ(d.to_string(), "<NEG: 1 2 -3 4 5 6 7 0>");
}

// Delays come from a host edge in the order h4 h6 h7 h5 h0 h2 h3 h1, unateness from bits 14-15.
TEST(ConvertRecords, DelayInfoFromHostEdge)
{
    TDB_NETLIST nl;
    TDB_CORNER *slow = nl.get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
    TDB_CORNER *fast = nl.get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(1));
    TDB_NODE *a = nl.create_node("a", 0, TDB_STA_TYPE_OUTPUT_TERM);
    TDB_NODE *b = nl.create_node("b", 0, TDB_STA_TYPE_OUTPUT_TERM);
    TDB_EDGE *e = nl.create_edge_internal(a, b, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    // Each value is 10 plus its index (20 plus its index for the fast corner), so the last digit
    // in the text names the host delay it came from: d0 prints 14 and is h4, d7 prints 11 and is
    // h1.
    const int32_t h[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    const int32_t hf[8] = {20, 21, 22, 23, 24, 25, 26, 27};
    e->set_or_add_all_delays(h, slow);
    e->set_or_add_all_delays(hf, fast);

    RTM_EDGE_DELAY_INFO d;
    d.from_tdb_edge(e, slow);
    EXPECT_EQ(d.to_string(), "<POS: 14 16 17 15 10 12 13 11>");
    // Reuses the filled record on purpose: loading another corner has to replace all eight delays,
    // with nothing left from the slow one.
    d.from_tdb_edge(e, fast);
    EXPECT_EQ(d.to_string(), "<POS: 24 26 27 25 20 22 23 21>");

    // Sets both unateness bits and keeps the edge's other flags; two set bits read back as 3.
    e->set_flags(e->get_flags() | TDB_EDGE_UNATENESS_MASK);
    d.from_tdb_edge(e, slow);
    EXPECT_EQ(d.unateness, 3);
    EXPECT_EQ(d.to_string().substr(0, 5), "<NEG:");
}

TEST(ConvertRecords, DefaultEntryAndFlags)
{
    HIPI_CONVERT_ENTRY e;
    EXPECT_EQ(e.slot_id, -1);
    EXPECT_EQ(e.slot_type, RTM_NODE_TYPE_UNKNOWN);
    EXPECT_EQ(e.clk_re_hop_id, -1);
    EXPECT_EQ(e.clock_source, nullptr);
    EXPECT_EQ(e.new_tdb_node, nullptr);
    EXPECT_EQ(e.new_rtm_node, nullptr);
    EXPECT_EQ(e.clock_iterm, nullptr);
    EXPECT_EQ(e.name_from_id, -1);
    // The one bit set by default is dont_care: until a real power-up value is known, an entry has
    // no preference.
    EXPECT_EQ(e.flags, 0x20);

    // Every flag has its own bit; bits 6 and 7 stay clear.
    e.flags = 0;
    // Starts from cleared flags, so the default dont_care bit cannot hide a setter that does
    // nothing.
    e.set_was_reg(true);
    EXPECT_EQ(e.flags, 0x01);
    e.set_is_reg(true);
    e.set_is_ff(true);
    e.set_invert(true);
    e.set_power_up_high(true);
    e.set_dont_care(true);
    EXPECT_EQ(e.flags, 0x3f);
    EXPECT_TRUE(e.get_was_reg() && e.get_is_reg() && e.get_is_ff() && e.get_invert() && e.get_power_up_high() &&
                e.get_dont_care());
    e.set_was_reg(false);
    e.set_invert(false);
    // Clearing must touch only its own bit: 0x3f without was_reg (0x01) and invert (0x08) leaves
    // 0x36.
    EXPECT_EQ(e.flags, 0x36);
    EXPECT_FALSE(e.get_was_reg());
    EXPECT_TRUE(e.get_is_reg());
}

// The fresh entry of a real keeper slot, its text and the list dump.
TEST(ConvertRecords, FreshEntryOfAFittedSlot)
{
    SLOTTED s;
    s.build();
    RNL_NODE keeper = s.ff_keeper();
    ASSERT_FALSE(keeper.is_null());
    RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(keeper, *s.host.mgr);
    // The second argument records whether the site holds a register before conversion. is_reg
    // starts out false whatever it is, so an entry must be told explicitly that its slot keeps or
    // gains a register.
    HIPI_CONVERT_ENTRY e(slot, keeper.is_reg());

    EXPECT_EQ(e.slot_id, slot.get_id());
    EXPECT_EQ(e.slot_type, RTM_NODE_TYPE_FF);
    EXPECT_EQ(e.placeholder, slot.is_hipi_placeholder());
    EXPECT_EQ(e.pre_placed, slot.is_hipi_pre_placed());
    EXPECT_EQ(e.clk_re_hop_id, -1);
    EXPECT_EQ(e.clock_source, nullptr);
    EXPECT_EQ(e.new_tdb_node, nullptr);
    EXPECT_EQ(e.new_rtm_node, nullptr);
    EXPECT_EQ(e.clock_iterm, nullptr);
    // 0x80000001 is the bit pattern of -2147483647, the unset delay seen in the texts; it is one
    // above the smallest int32_t.
    for (int32_t v : {e.clock_delays.d0, e.clock_delays.d1, e.clock_delays.d2, e.clock_delays.d3, e.clock_delays.d4,
                      e.clock_delays.d5, e.clock_delays.d6, e.clock_delays.d7})
        EXPECT_EQ(v, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(e.clock_delays.unateness, 0);
    EXPECT_TRUE(e.get_was_reg());
    EXPECT_FALSE(e.get_is_reg());
    EXPECT_TRUE(e.get_dont_care());
    // was_reg (0x01) plus the default dont_care (0x20).
    EXPECT_EQ(e.flags, 0x21);
    EXPECT_EQ(e.name_from_id, -1);

    const std::string name = slot.get_string(*s.host.mgr);
    const std::string delays = "<POS: -2147483647 -2147483647 -2147483647 -2147483647 -2147483647 -2147483647 "
                               "-2147483647 -2147483647>";
    EXPECT_EQ(e.to_string(*s.host.mgr), name + ": reg=Y->N clk_re_hop_id=-1 invert=N delay=" + delays);

    // Works on a copy, because e is needed unchanged for the list dump below.
    HIPI_CONVERT_ENTRY g = e;
    g.set_is_reg(true);
    g.set_invert(true);
    g.clk_re_hop_id = 42;
    // Once a new timing node is set, the text gains an arrow and that node's name; without one it
    // ends after the delays.
    g.new_tdb_node = keeper.tdb();
    EXPECT_EQ(g.to_string(*s.host.mgr),
              name + ": reg=Y->Y clk_re_hop_id=42 invert=Y delay=" + delays + " => " + keeper.tdb()->get_name());

    // An entry without a slot prints no slot name.
    HIPI_CONVERT_ENTRY none;
    EXPECT_EQ(none.to_string(*s.host.mgr), ": reg=N->N clk_re_hop_id=-1 invert=N delay=" + delays);

    HIPI_CONVERT_INFO info;
    // An empty list still prints its opening and closing lines.
    EXPECT_EQ(info.dump(*s.host.mgr), "HIPI_CONVERT_INFO::dump():\nHIPI_CONVERT_INFO::dump() end.\n");
    info.push_back(e);
    info.push_back(none);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].slot_id, slot.get_id());
    EXPECT_EQ(info.dump(*s.host.mgr), "HIPI_CONVERT_INFO::dump():\n" + e.to_string(*s.host.mgr) + "\n" +
                                     none.to_string(*s.host.mgr) + "\nHIPI_CONVERT_INFO::dump() end.\n");

    // A slot id that names no slot is an internal error of the slot look-up.
    HIPI_CONVERT_ENTRY bad = e;
    // The id must be neither the real slot's nor -1, which stands for no slot and prints without
    // error. The keeper's node id serves if it differs from the slot id; otherwise -2 is used.
    bad.slot_id = keeper.get_id() == slot.get_id() ? -2 : keeper.get_id();
    EXPECT_THROW(bad.to_string(*s.host.mgr), MSG_INTERNAL_ERROR_EXCEPTION);
}
