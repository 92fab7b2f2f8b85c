// Routing-register slots and the slot manager on a fitted design: keeper sites and anchors,
// slots built from them, their round trip to the node they stand on, their texts, and the
// manager's errors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/support/cfg/cfg.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_constants.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "device/rtm_node_capacity.h"
#include "device/rtm_device_element.h"
#include "tests/support/option_snapshot.h"
#include "tests/engine/netlist/rnl_support/rnl_test_design.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

// A fitted design with its timing netlist, a host-based view and a manager typed from it.
struct SLOTTED : FITTED_DESIGN {
    // With `init` false the manager exists but is not yet typed, so a test can still change an
    // atom's kind, bypass or loop-back registration and have typing see it. Such a test must then
    // call initialize() itself before it asks for kinds or anchors.
    void build(int family, bool init = true)
    {
        import_text(s_two_clocks).fit(family).annotate(ESTIMATES).make_dygr().make_capacity();
        make_mgr(false);
        if (init)
            initialize();
    }
    // Can be called again after build() to switch the early flag. The test that does so types the
    // manager afterwards and looks its nodes up only then.
    void make_mgr(bool early) { make_host_side(early); }
    void initialize() { type_slots(); }
    // Finds the register's own node, the keeper site, by a linear scan over the view's node ids.
    // q_node() gives the other end of the pair, the output node that serves as the anchor.
    RNL_NODE reg_node(const CDB_ATOM_NODE *reg) const
    {
        for (int id = 0; id < host.view->get_node_count(); ++id) {
            RNL_NODE n = host.view->get_node(id);
            // An id may have no node, so the null test has to stay in front of the calls that read
            // the node.
            if (!n.is_null() && n.is_reg() && n.tdb()->get_atom() == reg)
                return n;
        }
        // A miss gives a null node. The manager answers that with an internal error when asked for
        // its type, so a wrong atom shows up in the caller.
        return {};
    }
    // Matches any part of the hierarchical path and returns the first flip-flop in traversal
    // order: "q1" would also match a register named "q10". A miss gives nullptr, which many
    // callers dereference unchecked, so new names must exist in the design and be unambiguous.
    CDB_ATOM_NODE *ff(const char *name) const
    {
        for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a->get_string_hpath().find(name) != std::string::npos && a->is_ff())
                return a;
        return nullptr;
    }
    // Goes from the atom to its register output term, then to the timing node of that term, and
    // wraps it as a view node. `reg` must not be null.
    RNL_NODE q_node(const CDB_ATOM_NODE *reg) const
    {
        return RNL_NODE::of(tdb->get_tdb_node_from_oterm(reg->get_output_term_by_type(DB_OPORT_REG_OUT)));
    }
};

} // namespace

TEST(Slots, NodeTypeNamesAndVectorMap)
{
    // The table covers the edges of the range too: 7 is itself INVALID, and 11 and 255 show that
    // numbers past the last terminal kind read the same instead of running off the name list.
    const std::pair<int, const char *> names[] = {{0, "UNKNOWN"}, {1, "FF"},        {2, "ITERM"},      {3, "RE"},
                                                  {4, "BURIED"},  {5, "LATCH"},     {6, "FREE_FF"},    {7, "INVALID"},
                                                  {8, "I_TERMINAL"}, {9, "O_TERMINAL"}, {10, "B_TERMINAL"}, {11, "INVALID"},
                                                  {255, "INVALID"}};
    for (auto [type, text] : names)
        EXPECT_STREQ(RTM_NODE_TYPE_name(type), text) << type;

    RTM_GENERIC_VECTOR_MAP m;
    // Growing to 3 creates the indices 0 to 2, all of them unset, so index 1 exists below and
    // still has no value.
    m.grow(3);
    EXPECT_FALSE(m.has(1));
    // Reading is tolerant: index 7 lies beyond the size of 3 and gives NONE, while writing out of
    // range throws.
    EXPECT_EQ(m.get(7), RTM_GENERIC_VECTOR_MAP::NONE);
    m.set(1, 5);
    EXPECT_EQ(m.get(1), 5);
    // Caught by hand because the message text is checked as well, and EXPECT_THROW would check
    // only the type.
    try {
        // NONE marks an unset entry, so it is refused as a value; otherwise a stored entry could
        // not be told from a missing one.
        m.set(0, RTM_GENERIC_VECTOR_MAP::NONE);
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "RTM_GENERIC_VECTOR_MAP: Value out of range!");
    }
    // Index 3 is one past the end. Writing does not enlarge the map, so callers must grow it
    // first.
    EXPECT_THROW(m.set(3, 1), std::out_of_range);
    m.grow(2); // never shrinks
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.get(1), 5);
}

TEST(Slots, InvalidSlot)
{
    SLOTTED s;
    s.build(DEV_FAMILY_FM);
    RTM_HIPI_SLOT slot;
    EXPECT_EQ(slot.get_id(), RTM_HIPI_SLOT::INVALID_SLOT_ID);
    EXPECT_EQ(slot.get_type(), RTM_NODE_TYPE_UNKNOWN);
    // True even for a slot that stands on nothing, so this answer alone does not prove there is a
    // routing element; the next check still gets the illegal id.
    EXPECT_TRUE(slot.is_dev_global_id());
    EXPECT_EQ(slot.get_re_gid_safe(), DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_FALSE(slot.is_original_ff_register());
    EXPECT_EQ(slot.get_string(*s.host.mgr), "??? [UNKNOWN]");
    // -1 is accepted and gives back a slot with id -1. Other ids that belong to no slot are
    // internal errors.
    EXPECT_EQ(s.host.mgr->get_slot_from_slot_id(-1).get_id(), -1);
    EXPECT_THROW(slot.get_slot_node(*s.host.mgr), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(slot.get_rtm_invariant_oterm(), MSG_INTERNAL_ERROR_EXCEPTION);
}

// Every keeper site of the fitted design gives a slot whose id is its anchor and that stands on
// a node of the view again; register slots resolve to their atom and output term.
TEST(Slots, EveryKeeperSiteRoundTrips)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SLOTTED s;
        s.build(family);
        int ff = 0, keepers = 0;
        for (int id = 0; id < s.host.view->get_node_count(); ++id) {
            RNL_NODE n = s.host.view->get_node(id);
            if (n.is_null() || !s.host.mgr->is_node_keeper_site(n))
                continue;
            ++keepers;
            RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *s.host.mgr);
            // The slot id is the node id of the anchor. For a register that is its output node, so
            // it differs from the id of the keeper `n` visited here.
            EXPECT_EQ(slot.get_id(), s.host.mgr->get_anchor_id_of_keeper(n));
            EXPECT_EQ(slot.get_keeper_site(*s.host.mgr), n);
            EXPECT_EQ(s.host.mgr->get_slot_from_slot_id(slot.get_id()).get_id(), slot.get_id());
            EXPECT_FALSE(slot.get_string(*s.host.mgr).empty());
            if (slot.get_type() == RTM_NODE_TYPE_FF) {
                ++ff;
                ASSERT_TRUE(slot.is_plain_ff());
                CDB_ATOM_NODE *a = slot.get_atom_node(*s.host.mgr);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(slot.get_oterm(*s.host.mgr), a->get_output_term_by_type(DB_OPORT_REG_OUT));
                // A flip-flop slot has no routing element. The safe getter reports that with the
                // illegal id, where get_gid() raises an internal error.
                EXPECT_EQ(slot.get_re_gid_safe(), DEV_ILLEGAL_GLOBAL_ID);
                EXPECT_TRUE(slot.is_original_ff_register());
                EXPECT_EQ(slot.num_registers(*s.host.mgr), 1);
                // The slot stands on the output node, not on `n`, although it was made from `n`.
                EXPECT_EQ(slot.get_slot_node(*s.host.mgr), s.q_node(a));
                // For a flip-flop the location comes from the placed atom; for a routing element
                // it is the element's gid.
                EXPECT_EQ(slot.get_location_id(*s.host.mgr), static_cast<DEV_GLOBAL_ID>(a->get_location_index()));
                EXPECT_NE(slot.get_location_id(*s.host.mgr), DEV_ILLEGAL_GLOBAL_ID);
                // "<short path>:<port>:0 [FF]"
                const std::string text = slot.get_string(*s.host.mgr);
                EXPECT_NE(text.find(":0 [FF]"), std::string::npos) << text;
                // Comparing the position with the length of the node name shows that the slot text
                // follows directly after the name: with a name of 4 characters, " <" must be found
                // at index 4.
                EXPECT_EQ(slot.get_detailed_string(*s.host.mgr).find(" <" + text + ">"), rnl_node_name(n, *s.host.view).size());
            }
        }
        // These are q1 and q2, the two registers of the design, in both families.
        EXPECT_EQ(ff, 2) << family;
        EXPECT_GE(keepers, ff);
    }
}

// Registers are FF keeper sites anchored at their output node; ports are terminals anchoring
// themselves; typing again changes nothing.
TEST(SlotMgr, TypingOfAFittedDesignIsStable)
{
    SLOTTED s;
    s.build(DEV_FAMILY_FM);
    RTM_HIPI_SLOT_MGR &m = *s.host.mgr;
    // Anchors are named by their node id, so the range of slot ids is as large as the range of
    // node ids, even though many of those ids carry no slot.
    EXPECT_EQ(m.get_num_slot_ids(), s.host.view->get_node_count());
    for (const char *name : {"q1", "q2"}) {
        CDB_ATOM_NODE *a = s.ff(name);
        ASSERT_NE(a, nullptr) << name;
        RNL_NODE keeper = s.reg_node(a), q = s.q_node(a);
        ASSERT_FALSE(keeper.is_null());
        EXPECT_EQ(m.get_node_type(keeper), RTM_NODE_TYPE_FF);
        // The kind is stored at the keeper. Asked as an ordinary node, the anchor reads UNKNOWN;
        // its kind is available through the keeper byte, which is indexed by the anchor's id.
        EXPECT_EQ(m.get_node_type(q), RTM_NODE_TYPE_UNKNOWN);
        EXPECT_EQ(m.get_anchor_of_keeper_site(keeper), q);
        EXPECT_EQ(m.get_keeper_site_of_anchor(q), keeper);
        EXPECT_EQ(m.get_keeper_byte_of_anchor(q.get_id()), RTM_NODE_TYPE_FF);
        EXPECT_TRUE(m.is_node_anchor_site(q));
        EXPECT_FALSE(m.is_node_anchor_site(keeper));
        // The keeper's id is not a slot id.
        EXPECT_THROW(m.get_slot_from_slot_id(keeper.get_id()), MSG_INTERNAL_ERROR_EXCEPTION);
        EXPECT_EQ(m.find_atom_by_id(a->get_id()), a);
    }
    int terminals = 0;
    // Both vectors are indexed by node id. Null nodes get an entry as well, because skipping them
    // would shift every later index in the comparison after the second typing.
    std::vector<uint8_t> types;
    std::vector<int> anchors;
    for (int id = 0; id < s.host.view->get_node_count(); ++id) {
        RNL_NODE n = s.host.view->get_node(id);
        // 0 is the UNKNOWN kind, which is also what the manager must return for the id of a null
        // node in the loop below.
        types.push_back(n.is_null() ? 0 : m.get_node_type(n));
        anchors.push_back(n.is_null() ? -1 : m.get_anchor_node_of_keeper(id).is_null() ? -1 : m.get_anchor_node_of_keeper(id).get_id());
        if (!n.is_null() && n.is_pin()) {
            ++terminals;
            EXPECT_TRUE(m.get_node_type(n) == RTM_NODE_TYPE_B_TERMINAL || m.get_node_type(n) == RTM_NODE_TYPE_O_TERMINAL);
            EXPECT_EQ(anchors.back(), id);
        }
    }
    EXPECT_EQ(terminals, 6);
    // Types the same manager a second time, over the results of the first run. Leftover links or
    // kinds would show up as differences from the snapshot.
    s.initialize();
    for (int id = 0; id < s.host.view->get_node_count(); ++id) {
        EXPECT_EQ(m.get_node_type(id), types[id]) << id;
        RNL_NODE a = m.get_anchor_node_of_keeper(id);
        EXPECT_EQ(a.is_null() ? -1 : a.get_id(), anchors[id]) << id;
    }
}

// A bypassed, modifiable flip-flop is no keeper site after the fit and a buried one in early
// retiming.
TEST(SlotMgr, BypassedFlipFlopByFlow)
{
    for (bool early : {false, true}) {
        SLOTTED s;
        // Built without typing, because the bypass and the modifiable flag have to be on the atom
        // before the manager reads it.
        s.build(DEV_FAMILY_FM, false);
        CDB_ATOM_NODE *a = s.ff("q1");
        CUT_HIPI_UTIL::disable_ff(a);
        a->set_modifiable(true);
        // The flow is chosen when the host side is made, so it has to be made again for the early
        // case before typing.
        s.make_mgr(early);
        s.initialize();
        EXPECT_EQ(s.host.mgr->get_node_type(s.reg_node(a)), early ? RTM_NODE_TYPE_BURIED : RTM_NODE_TYPE_UNKNOWN) << early;
        // The control: q2 was left alone and must remain an FF site in both flows, so the result
        // for q1 comes from its bypass.
        EXPECT_EQ(s.host.mgr->get_node_type(s.reg_node(s.ff("q2"))), RTM_NODE_TYPE_FF);
    }
}

// A flip-flop marked as a routing register, with no pre-placed atoms, is a placeholder FF slot;
// without placeholder support building its slot is an internal error.
TEST(Slots, PlaceholderFlipFlop)
{
    SLOTTED s;
    s.build(DEV_FAMILY_FM, false);
    CDB_ATOM_NODE *a = s.ff("q1");
    // Only the kind changes here. RoutingElementSlots also sets the atom's location to an
    // element's gid, and that makes the slot pre-placed instead of a placeholder.
    a->set_kind(CDB_PRIM_KIND_HIPI_REG);
    s.initialize();
    RNL_NODE keeper = s.reg_node(a);
    // The placeholder keeps the plain FF kind, so the node type alone cannot tell the two apart;
    // the slot has to be asked.
    ASSERT_EQ(s.host.mgr->get_node_type(keeper), RTM_NODE_TYPE_FF);
    RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(keeper, *s.host.mgr);
    EXPECT_TRUE(slot.is_hipi_placeholder());
    EXPECT_FALSE(slot.is_hipi_pre_placed());
    EXPECT_NE(slot.get_string(*s.host.mgr).find("[FF-PLACEHOLDER]"), std::string::npos) << slot.get_string(*s.host.mgr);
    EXPECT_FALSE(RTM_HIPI_SLOT::make_keeper_slot(s.reg_node(s.ff("q2")), *s.host.mgr).is_hipi_placeholder());
    // The option is read when a slot is built, not only when nodes are typed: the same manager and
    // keeper that worked above now raise the error.
    RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI.set_value(false);
    EXPECT_THROW(RTM_HIPI_SLOT::make_keeper_slot(keeper, *s.host.mgr), MSG_INTERNAL_ERROR_EXCEPTION);
    // The option is static and outlives this test, so it is switched back on for the tests that
    // follow.
    RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI.set_value(true);
}

// A register whose only successor is a registered clock-enable loop-back node is anchored at that
// node; its slot carries the pseudo port, has no atom output term and finds its node through the
// pseudo map.
TEST(Slots, ClockEnableLoopSlot)
{
    SLOTTED s;
    s.build(DEV_FAMILY_FM, false);
    CDB_ATOM_NODE *a = s.ff("q1");
    // The ordinary output node of q1 plays the loop-back node, so no design with a real
    // clock-enable loop is needed.
    RNL_NODE ce = s.q_node(a);
    s.host.mgr->register_ce_loop_node(ce, a);
    // The first registration wins. If this call replaced it, `ce` would no longer be the loop-back
    // node, and q2 would not give the plain slot checked at the end.
    s.host.mgr->register_ce_loop_node(s.q_node(s.ff("q2")), a); // already present: unchanged
    s.initialize();
    RNL_NODE keeper = s.reg_node(a);
    EXPECT_EQ(s.host.mgr->get_anchor_of_keeper_site(keeper), ce);
    // make_slot() takes the anchor, whereas make_keeper_slot() takes the keeper.
    RTM_HIPI_SLOT slot = s.host.mgr->make_slot(ce);
    EXPECT_TRUE(slot.is_ff_ce_loop());
    EXPECT_TRUE(slot.is_ce_loop_or_qfbk_ff());
    // The node kind is still FF, as the slot text shows; plain and loop-back flip-flops are told
    // apart by the port the slot carries.
    EXPECT_FALSE(slot.is_plain_ff());
    EXPECT_FALSE(slot.is_ff_qfbk());
    EXPECT_EQ(slot.get_oterm(*s.host.mgr), nullptr);
    EXPECT_EQ(slot.get_atom_node(*s.host.mgr), a);
    EXPECT_EQ(slot.get_slot_node(*s.host.mgr), ce);
    EXPECT_NE(slot.get_string(*s.host.mgr).find(":CE_LOOP:0 [FF]"), std::string::npos) << slot.get_string(*s.host.mgr);
    // The pseudo port stands for no output term of the atom, so there is nothing to resolve it to.
    // The plain slot at the end of the test makes the same trip successfully.
    EXPECT_THROW(s.host.mgr->resolve_rtm_invariant_oterm(slot.get_rtm_invariant_oterm()), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(slot.get_ce_loop_slot(*s.host.mgr), MSG_INTERNAL_ERROR_EXCEPTION); // not a register output
    EXPECT_EQ(slot.get_kind_text(*s.host.mgr, true), "ce_loop");

    // The plain slot of the other register has no loop-back: the invalid slot.
    RTM_HIPI_SLOT plain = RTM_HIPI_SLOT::make_keeper_slot(s.reg_node(s.ff("q2")), *s.host.mgr);
    ASSERT_TRUE(plain.is_plain_ff());
    // A plain slot may ask for a loop-back it does not have and gets the invalid slot, so callers
    // must check the id. Asking from a loop-back slot, as above, is an error.
    EXPECT_EQ(plain.get_ce_loop_slot(*s.host.mgr).get_id(), RTM_HIPI_SLOT::INVALID_SLOT_ID);
    EXPECT_EQ(plain.get_qfbk_slot(*s.host.mgr).get_id(), RTM_HIPI_SLOT::INVALID_SLOT_ID);
    EXPECT_EQ(s.host.mgr->resolve_rtm_invariant_oterm(plain.get_rtm_invariant_oterm()),
              s.ff("q2")->get_output_term_by_type(DB_OPORT_REG_OUT));
}

TEST(Slots, Errors)
{
    SLOTTED s;
    s.build(DEV_FAMILY_FM);
    RTM_HIPI_SLOT_MGR &m = *s.host.mgr;
    RNL_NODE keeper = s.reg_node(s.ff("q1")), q = s.q_node(s.ff("q1"));
    // The first argument says how the node is to be read: 0 as a keeper site, 1 as an anchor. The
    // next two lines pass the right nodes with the traits swapped.
    EXPECT_THROW(RTM_HIPI_SLOT(2, q, m), MSG_INTERNAL_ERROR_EXCEPTION);      // unknown trait
    EXPECT_THROW(RTM_HIPI_SLOT(0, q, m), MSG_INTERNAL_ERROR_EXCEPTION);      // not a keeper site
    EXPECT_THROW(RTM_HIPI_SLOT(1, keeper, m), MSG_INTERNAL_ERROR_EXCEPTION); // not an anchor
    EXPECT_THROW(m.get_node_type(RNL_NODE()), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(m.link_anchor_and_keeper_site(RNL_NODE(), keeper), MSG_INTERNAL_ERROR_EXCEPTION);
    // Lies beyond the last node id, so it is an error, unlike -1, which gives the invalid slot.
    EXPECT_THROW(m.get_slot_from_slot_id(s.host.view->get_node_count() + 5), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(m.register_qfbk_node(q, s.ff("q1"), nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
    RTM_HIPI_SLOT ff = RTM_HIPI_SLOT::make_keeper_slot(keeper, m);
    EXPECT_THROW(ff.get_gid(), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(ff.get_latch_tdb_node(), MSG_INTERNAL_ERROR_EXCEPTION);
    // Asking a flip-flop slot for an input term is allowed and gives nullptr; asking it for a gid
    // or a latch node is not.
    EXPECT_EQ(ff.get_iterm(m), nullptr);
    // A plain flip-flop has an empty kind text, which is a valid answer, while the invalid slot
    // has no kind to describe and raises the error.
    EXPECT_EQ(ff.get_kind_text(m, true), "");
    EXPECT_THROW(RTM_HIPI_SLOT().get_kind_text(m, true), MSG_INTERNAL_ERROR_EXCEPTION);
}

// Register counts by slot kind, and which slots can take a register.
TEST(SlotMgr, CapacityDispatchAndRegisterTest)
{
    SLOTTED s;
    s.build(DEV_FAMILY_FM, false);
    s.ff("q2")->set_kind(CDB_PRIM_KIND_HIPI_REG); // a placeholder
    s.initialize();
    RTM_HIPI_SLOT_MGR &m = *s.host.mgr;
    const RTM_NODE_CAPACITY &cap = *s.capacity;
    RNL_NODE k1 = s.reg_node(s.ff("q1")), k2 = s.reg_node(s.ff("q2"));
    // The flag selects the reading of the node: false as a keeper site, true as an anchor. The
    // keeper and its anchor must lead to the same capacity.
    EXPECT_EQ(m.visit_node_by_type(false, k1, &cap), cap.get_default_capacity());
    EXPECT_EQ(m.visit_node_by_type(true, m.get_anchor_of_keeper_site(k1), &cap), cap.get_default_capacity());
    EXPECT_EQ(m.visit_node_by_type(false, k2, &cap), cap.get_placeholder_capacity());
    EXPECT_TRUE(rtm_slot_can_hold_register(m, 0, k1));
    // Both registers are FF sites, but the placeholder is refused. Code that decides where a
    // register can go must use this test and not the node kind.
    EXPECT_FALSE(rtm_slot_can_hold_register(m, 0, k2));
    EXPECT_EQ(m.visit_node_by_type(true, k1, &cap), 0); // the keeper is no anchor: UNKNOWN
    for (int id = 0; id < s.host.view->get_node_count(); ++id) {
        RNL_NODE n = s.host.view->get_node(id);
        if (n.is_null() || !n.is_pin())
            continue;
        // Port pins carry no register flag.
        EXPECT_EQ(m.visit_node_by_type(false, n, &cap), n.is_reg_or_latch() ? cap.get_default_capacity() : 0);
        // Trait 1 can be used on the pin itself because a terminal is its own anchor.
        EXPECT_EQ(rtm_slot_can_hold_register(m, 1, n), n.is_reg_or_latch());
    }
    // Despite the method's name, the result is the node of the output term, which is the anchor,
    // and not the register node that reg_node() finds.
    EXPECT_EQ(m.get_keeper_node_of_ff_oterm(s.ff("q1")->get_output_term_by_type(DB_OPORT_REG_OUT)),
              s.q_node(s.ff("q1")));
}

// Serial typing (parallel key off) gives the same kinds.
TEST(SlotMgr, SerialTyping)
{
    // Must be set before build(), which already types the manager.
    cfg_set_value("rtm_parallel_initialize_rtm_hipi_slot_info", "off");
    SLOTTED s;
    s.build(DEV_FAMILY_ND);
    EXPECT_EQ(s.host.mgr->get_node_type(s.reg_node(s.ff("q1"))), RTM_NODE_TYPE_FF);
    EXPECT_EQ(s.host.mgr->get_anchor_of_keeper_site(s.reg_node(s.ff("q2"))), s.q_node(s.ff("q2")));
}

TEST(SlotMgr, EmptyNetlist)
{
    // The smallest manager that can be typed: a view over an empty timing netlist and null for its
    // optional-looking inputs. Typing must cope with having no nodes at all.
    TDB_NETLIST tdb;
    CDB_ATOM_NETLIST atoms{"empty"};
    RTM_RNL_NETLIST view{&tdb, nullptr};
    RTM_NODE_CAPACITY_NO_RES cap(false);
    RTM_HIPI_SLOT_MGR m(&view, false, nullptr, nullptr, nullptr, nullptr);
    m.initialize_rtm_hipi_slot_info(&tdb, &cap, &atoms);
    EXPECT_EQ(m.get_num_slot_ids(), 0);
    // With no nodes, id 0 is already out of range. Lookups by id answer UNKNOWN or 0 there,
    // whereas passing a null node is an error.
    EXPECT_EQ(m.get_node_type(0), RTM_NODE_TYPE_UNKNOWN);
    EXPECT_EQ(m.get_keeper_byte_of_anchor(0), 0);
    // The timing netlist is required, even for a manager that has been typed before.
    EXPECT_THROW(m.initialize_rtm_hipi_slot_info(nullptr, &cap, &atoms), MSG_INTERNAL_ERROR_EXCEPTION);
}

// Routing-element slots over a host netlist with routed nets: every routing element with a
// register site is an RE keeper site of its own; a routing-register atom placed on one makes the
// register the keeper site, anchored at the element's node, and the slot pre-placed.
TEST(Slots, RoutingElementSlots)
{
    auto read = blif_read_string(s_two_clocks, "t.blif");
    ASSERT_TRUE(read.ok()) << read.error;
    rnl_test::HOST_DESIGN host;
    host.build(*read.netlist, true, 2);
    // At least two elements are needed for the per-element loop to compare different gids and node
    // ids.
    ASSERT_GT(host.num_re_nodes, 1);
    RTM_RNL_NETLIST view(host.nl, nullptr);
    rnl_test::RE_CAPACITY cap;

    std::vector<RNL_NODE> re_nodes;
    for (int id = 0; id < view.get_node_count(); ++id) {
        RNL_NODE n = view.get_node(id);
        // A node counts as a routing element when the netlist knows a gid for it; this is
        // independent of how the manager types it.
        if (!n.is_null() && host.nl->get_re_gid_for_node(n.tdb()) != DEV_ILLEGAL_GLOBAL_ID)
            re_nodes.push_back(n);
    }
    {
        // This manager lives only in this block, because the second half changes an atom and needs
        // a manager typed afresh.
        RTM_HIPI_SLOT_MGR m(&view, false, nullptr, nullptr, nullptr, nullptr);
        m.initialize_rtm_hipi_slot_info(host.nl, &cap, read.netlist.get());
        for (RNL_NODE n : re_nodes) {
            const DEV_GLOBAL_ID gid = host.nl->get_re_gid_for_node(n.tdb());
            ASSERT_EQ(m.get_node_type(n), RTM_NODE_TYPE_RE);
            RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, m);
            // An element with no register on it is both keeper and anchor, so the slot id is its
            // own node id.
            EXPECT_EQ(slot.get_id(), n.get_id());
            EXPECT_EQ(slot.get_gid(), gid);
            EXPECT_EQ(slot.get_re_gid_safe(), gid);
            EXPECT_EQ(slot.get_location_id(m), gid);
            EXPECT_EQ(slot.get_slot_node(m), n);
            EXPECT_FALSE(slot.is_original_ff_register());
            EXPECT_FALSE(slot.is_hipi_pre_placed());
            // The site could take a register but has none yet; the count becomes 1 once q1 is
            // placed on an element below.
            EXPECT_EQ(slot.num_registers(m), 0);
            const std::string text = slot.get_string(m);
            // Searching backwards from position 0 can only match at the start, so this tests the
            // prefix: gid 12 must give a text that begins with "12:".
            EXPECT_EQ(text.rfind(std::to_string(gid) + ":", 0), 0u) << text;
            // The suffix " [RE]" is 5 characters long, counting the space.
            EXPECT_EQ(text.substr(text.size() - 5), " [RE]") << text;
            EXPECT_EQ(slot.get_kind_text(m, true), "I_" + std::to_string(gid));
            EXPECT_EQ(text, std::to_string(gid) + ":" + slot.get_kind_text(m, false) + " [RE]");
        }
    }

    // Place q1 as a routing register on the first element.
    CDB_ATOM_NODE *q1 = nullptr;
    for (CDB_ATOM_NODE *a : read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff() && a->get_string_hpath().find("q1") != std::string::npos)
            q1 = a;
    ASSERT_NE(q1, nullptr);
    const RNL_NODE element = re_nodes.front();
    const DEV_GLOBAL_ID gid = host.nl->get_re_gid_for_node(element.tdb());
    q1->set_kind(CDB_PRIM_KIND_HIPI_REG);
    // The location ties the register to the element: the manager finds the atom by this gid when
    // it types the netlist. Kind and location must both be set before that.
    q1->set_location(0, static_cast<int32_t>(gid));
    // The view is reused, since no node was added; only the typing has to see the changed atom.
    RTM_HIPI_SLOT_MGR m(&view, false, nullptr, nullptr, nullptr, nullptr);
    m.initialize_rtm_hipi_slot_info(host.nl, &cap, read.netlist.get());
    ASSERT_EQ(m.find_pre_placed_atom(gid), q1);
    // The site has moved from the element to the register. The element's node remains the anchor,
    // so the slot id stays the same while its keeper changes.
    EXPECT_EQ(m.get_node_type(element), RTM_NODE_TYPE_UNKNOWN); // "Skipping RE ... have hipi atom"
    RNL_NODE keeper = m.get_keeper_site_of_anchor(element);
    ASSERT_FALSE(keeper.is_null());
    EXPECT_TRUE(keeper.is_reg());
    // The keeper is a register node but has the RE kind, because the kind follows the place it
    // occupies.
    EXPECT_EQ(m.get_node_type(keeper), RTM_NODE_TYPE_RE);
    RTM_HIPI_SLOT slot = m.make_slot(element);
    EXPECT_TRUE(slot.is_hipi_pre_placed());
    EXPECT_TRUE(slot.is_original_ff_register());
    EXPECT_EQ(slot.get_atom_node(m), q1);
    EXPECT_EQ(slot.num_registers(m), 1);
    EXPECT_NE(slot.get_string(m).find("[RE-PRE_PLACED]"), std::string::npos) << slot.get_string(m);
}

namespace {

// The design's capacity, with every LIM element made unable to hold a register.
struct NO_LIM_CAPACITY : RTM_NODE_CAPACITY {
    const RTM_NODE_CAPACITY &base;
    explicit NO_LIM_CAPACITY(const RTM_NODE_CAPACITY &b) : base(b) {}
    int32_t get_iterm_capacity(const CDB_ATOM_ITERM *t) const override { return base.get_iterm_capacity(t); }
    int32_t get_gid_capacity(DEV_GLOBAL_ID gid) const override
    {
        return rtm_is_lim_gid(gid) ? 0 : base.get_gid_capacity(gid);
    }
    int32_t get_oterm_capacity(const CDB_ATOM_OTERM *o) const override { return base.get_oterm_capacity(o); }
    int32_t get_placeholder_capacity() const override { return base.get_placeholder_capacity(); }
    int32_t get_default_capacity() const override { return base.get_default_capacity(); }
};

} // namespace

// A LIM element that can hold no register is no keeper site, unless RTM_LIM_IS_NOT_HIPI asks for
// LIMs to be routing elements all the same: then it is an RE keeper site of capacity 0. Two
// routing-element nodes carry gids of the route into the LUT m: a LIM and, as a control, another
// element of it (no register either, but no LIM).
TEST(SlotMgr, LimElementsWithoutCapacity)
{
    // Declared first so that it is destroyed last, after the design and the managers; the loop
    // below changes an option.
    const vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
    // Annotated from routes instead of estimates, as the test reads the elements of real routes.
    // SLOTTED is not used because its build() makes the view at once, before the extra nodes could
    // be added.
    d.import_text(s_two_clocks).fit(DEV_FAMILY_FM).annotate(FITTED_DESIGN::ROUTES).make_dygr().make_capacity();
    ASSERT_FALSE(d.failed());
    // The route gids of the LUT m's inputs.
    std::vector<DEV_GLOBAL_ID> gids;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (a->get_string_hpath() == "m")
            for (const CDB_ATOM_ITERM *t : a->iterms())
                if (const auto list = d.routing()->get_iterm_elements(t))
                    for (int e : *list) {
                        // Route elements can also be something other than routing resources, so
                        // the illegal id and gids outside routing are filtered out.
                        const auto gid = static_cast<DEV_GLOBAL_ID>(d.routing()->get_element_value(e));
                        if (gid != DEV_ILLEGAL_GLOBAL_ID && dev_is_routing_gid(gid))
                            gids.push_back(gid);
                    }
    DEV_GLOBAL_ID lim = DEV_ILLEGAL_GLOBAL_ID, other = DEV_ILLEGAL_GLOBAL_ID;
    for (DEV_GLOBAL_ID g : gids) {
        // Keeps the first gid of each sort; later ones leave the choice unchanged.
        if (rtm_is_lim_gid(g))
            lim = lim == DEV_ILLEGAL_GLOBAL_ID ? g : lim;
        else
            other = other == DEV_ILLEGAL_GLOBAL_ID ? g : other;
    }
    ASSERT_NE(lim, DEV_ILLEGAL_GLOBAL_ID) << "the route into m crosses a LIM";
    ASSERT_NE(other, DEV_ILLEGAL_GLOBAL_ID);
    TDB_NETLIST &tdb = *d.tdb;
    // A common source gives both new nodes a combinational fan-in, so they differ only in the gid
    // they carry.
    TDB_NODE *src = tdb.create_node("re_src", 0, TDB_STA_TYPE_BURIED);
    std::vector<TDB_NODE *> re_nodes;
    for (DEV_GLOBAL_ID g : {lim, other}) {
        // The mask drops the top bit to keep the name short: 0x80000005 would give "re_5". The
        // full gid is what gets registered.
        TDB_NODE *n = tdb.create_node("re_" + std::to_string(g & 0x7fffffff), 0, TDB_STA_TYPE_BURIED);
        tdb.register_node_with_re_gid(n, g);
        tdb.create_edge_internal(src, n, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        re_nodes.push_back(n);
    }
    // Made only now, so that the view includes the nodes and edges just added.
    d.make_host_side();
    ASSERT_FALSE(d.failed());
    struct NO_CAPACITY : RTM_NODE_CAPACITY {
        const RTM_NODE_CAPACITY &base;
        explicit NO_CAPACITY(const RTM_NODE_CAPACITY &b) : base(b) {}
        int32_t get_iterm_capacity(const CDB_ATOM_ITERM *t) const override { return base.get_iterm_capacity(t); }
        // No element can hold a register, LIM or not. That leaves the option as the only reason
        // for the two nodes to be typed differently.
        int32_t get_gid_capacity(DEV_GLOBAL_ID) const override { return 0; }
        int32_t get_oterm_capacity(const CDB_ATOM_OTERM *o) const override { return base.get_oterm_capacity(o); }
        int32_t get_placeholder_capacity() const override { return base.get_placeholder_capacity(); }
        int32_t get_default_capacity() const override { return base.get_default_capacity(); }
    } cap(*d.capacity);
    const RTM_RNL_NETLIST &view = *d.host.view;
    for (const bool lim_is_not_hipi : {false, true}) {
        SCOPED_TRACE(lim_is_not_hipi);
        RTM_CFG::RTM_LIM_IS_NOT_HIPI.set_value(lim_is_not_hipi);
        // A new manager for each option value, so no kind from the previous round can carry over.
        RTM_HIPI_SLOT_MGR m(&view, false, nullptr, nullptr, d.dygr.get(), nullptr);
        m.initialize_rtm_hipi_slot_info(d.tdb, &cap, d.atoms());
        // The indices follow the order of the creation loop: 0 is the LIM, 1 the other element.
        const RNL_NODE lim_node = view.get_rnl_node_of_tdb_node(re_nodes[0]);
        const RNL_NODE other_node = view.get_rnl_node_of_tdb_node(re_nodes[1]);
        ASSERT_FALSE(lim_node.is_null());
        ASSERT_FALSE(other_node.is_null());
        EXPECT_EQ(m.get_node_type(lim_node), lim_is_not_hipi ? RTM_NODE_TYPE_RE : RTM_NODE_TYPE_UNKNOWN);
        // Stays UNKNOWN for both values: the option exempts LIMs only, and any other element still
        // needs capacity to become a site.
        EXPECT_EQ(m.get_node_type(other_node), RTM_NODE_TYPE_UNKNOWN);
        if (lim_is_not_hipi) {
            EXPECT_EQ(m.visit_node_by_type(false, lim_node, &cap), 0); // a site of capacity 0
        }
    }
}
