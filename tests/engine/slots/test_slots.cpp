// Routing-register slots and the slot manager on a fitted design: keeper sites and anchors,
// slots built from them, their round trip to the node they stand on, their texts, and the
// manager's errors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/msg/msg_internal_error.h"
#include "host/pti/pti_delay_annotator.h"
#include "host/tdb/tdb_manager.h"
#include "host/tdb/tdb_netlist.h"
#include "rtm/rtm_dygr.h"
#include "rtm/rtm_hipi_slot_mgr.h"
#include "rtm/rtm_node_capacity.h"
#include "tests/engine/devmodel/devmodel_fixture.h"

using namespace devmodel_test;

namespace {

// A fitted design with its timing netlist, a host-based view and a manager typed from it.
struct SLOTTED {
    // The other members hold raw pointers into this design, and members are destroyed in reverse
    // order, so f has to stay first.
    FITTED f;
    // Fetched from TDB_MANAGER; this struct never deletes it.
    TDB_NETLIST *tdb = nullptr;
    std::unique_ptr<RTM_RNL_NETLIST> view;
    std::unique_ptr<RTM_HIPI_SLOT_MGR> mgr;
    std::unique_ptr<RTM_DYGR> dygr;
    std::unique_ptr<RTM_NODE_CAPACITY> capacity;

    // Fits s_two_clocks for the given family, annotates delays to get the timing netlist, then
    // builds the view on it and the manager on the view. It must return void, because a failed
    // ASSERT leaves with a plain return; view and mgr are then still null.
    void build(int family)
    {
        fit_text(f, s_two_clocks, family);
        PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
        PTI_DELAY_ANNOTATOR dat(f.read.netlist.get(), true);
        auto slow = TDB_TIMING_MODEL::create_default_timing_model(0);
        ASSERT_TRUE(dat.start(PTI_INVOKE_BUILD, false, slow, false)) << dat.get_error();
        tdb = TDB_MANAGER::get()->get_tdb_netlist();
        ASSERT_NE(tdb, nullptr);
        view = std::make_unique<RTM_RNL_NETLIST>(tdb, nullptr);
        mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(view.get(), false, nullptr, nullptr, nullptr, nullptr);
        dygr = std::make_unique<RTM_DYGR>(false, f.read.netlist.get(), f.chip());
        // Needs dygr, so it can only follow the line above.
        capacity.reset(create_rtm_node_capacity(false, dygr.get(), nullptr, f.read.netlist.get()));
        // The constructor saw only the view; the timing netlist, the capacity and the atom netlist
        // reach the manager here, so this call comes last.
        mgr->initialize_rtm_hipi_slot_info(tdb, capacity.get(), f.read.netlist.get());
    }
    CDB_ATOM_NODE *atom(const char *name) const
    {
        for (CDB_ATOM_NODE *a : f.read.netlist->nodes(CDB_TRAVERSE_HIER))
            if (a->get_string_hpath().find(name) != std::string::npos && a->is_ff())
                return a;
        return nullptr;
    }
    // Goes from the register's output term through the timing netlist to the view node without
    // asking the manager, which makes it an independent check for get_slot_node. Needs build to
    // have set tdb.
    RNL_NODE q_node(const CDB_ATOM_NODE *reg) const
    {
        return RNL_NODE::of(tdb->get_tdb_node_from_oterm(reg->get_output_term_by_type(DB_OPORT_REG_OUT)));
    }
};

} // namespace

TEST(Slots, NodeTypeNamesAndVectorMap)
{
    // Type 7 lies between named types and still reads INVALID, just as 11 and 255 do beyond the
    // last name.
    const std::pair<int, const char *> names[] = {{0, "UNKNOWN"}, {1, "FF"},        {2, "ITERM"},      {3, "RE"},
                                                  {4, "BURIED"},  {5, "LATCH"},     {6, "FREE_FF"},    {7, "INVALID"},
                                                  {8, "I_TERMINAL"}, {9, "O_TERMINAL"}, {10, "B_TERMINAL"}, {11, "INVALID"},
                                                  {255, "INVALID"}};
    for (auto [type, text] : names)
        EXPECT_STREQ(RTM_NODE_TYPE_name(type), text) << type;

    // Reading is lenient where writing is strict: get(7) on a map of three entries yields NONE,
    // while set(3, 1) below throws.
    RTM_GENERIC_VECTOR_MAP m;
    m.grow(3);
    EXPECT_FALSE(m.has(1));
    EXPECT_EQ(m.get(7), RTM_GENERIC_VECTOR_MAP::NONE);
    m.set(1, 5);
    EXPECT_EQ(m.get(1), 5);
    try {
        // NONE marks an empty entry, so storing it would make has and get ambiguous; the map
        // refuses it even at a valid index.
        m.set(0, RTM_GENERIC_VECTOR_MAP::NONE);
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "RTM_GENERIC_VECTOR_MAP: Value out of range!");
    }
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
    // A default slot counts as a device id, yet the safe getter answers with the illegal id
    // instead of failing.
    EXPECT_TRUE(slot.is_dev_global_id());
    EXPECT_EQ(slot.get_re_gid_safe(), DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_FALSE(slot.is_original_ff_register());
    EXPECT_EQ(slot.get_string(*s.mgr), "??? [UNKNOWN]");
    EXPECT_EQ(s.mgr->get_slot_from_slot_id(-1).get_id(), -1);
    // Text and safe getters cope with an invalid slot; calls that must deliver a real node or term
    // raise an internal error.
    EXPECT_THROW(slot.get_slot_node(*s.mgr), MSG_INTERNAL_ERROR_EXCEPTION);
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
        for (int id = 0; id < s.view->get_node_count(); ++id) {
            RNL_NODE n = s.view->get_node(id);
            // Ids can map to null nodes, so the null test has to come before the manager is asked.
            if (n.is_null() || !s.mgr->is_node_keeper_site(n))
                continue;
            ++keepers;
            RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *s.mgr);
            // Two round trips: node to slot and back to the same node, then id to slot and back to
            // the same id.
            EXPECT_EQ(slot.get_id(), s.mgr->get_anchor_id_of_keeper(n));
            EXPECT_EQ(slot.get_keeper_site(*s.mgr), n);
            EXPECT_EQ(s.mgr->get_slot_from_slot_id(slot.get_id()).get_id(), slot.get_id());
            EXPECT_FALSE(slot.get_string(*s.mgr).empty());
            // Only register slots have an atom to compare with; other keeper sites stop after the
            // round trips above.
            if (slot.get_type() == RTM_NODE_TYPE_FF) {
                ++ff;
                ASSERT_TRUE(slot.is_plain_ff());
                CDB_ATOM_NODE *a = slot.get_atom_node(*s.mgr);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(slot.get_oterm(*s.mgr), a->get_output_term_by_type(DB_OPORT_REG_OUT));
                EXPECT_EQ(slot.get_re_gid_safe(), DEV_ILLEGAL_GLOBAL_ID);
                EXPECT_TRUE(slot.is_original_ff_register());
                EXPECT_EQ(slot.num_registers(*s.mgr), 1);
                EXPECT_EQ(slot.get_slot_node(*s.mgr), s.q_node(a));
                EXPECT_EQ(slot.get_location_id(*s.mgr), static_cast<DEV_GLOBAL_ID>(a->get_location_index()));
                // Without this, the comparison above would also pass if both sides were illegal.
                EXPECT_NE(slot.get_location_id(*s.mgr), DEV_ILLEGAL_GLOBAL_ID);
                // "<short path>:<port>:0 [FF]"
                const std::string text = slot.get_string(*s.mgr);
                EXPECT_NE(text.find(":0 [FF]"), std::string::npos) << text;
                // The detailed text is the node name followed by the short text in angle brackets.
                // A node name of 9 characters must put " <" at index 9; a missing match gives npos
                // and fails too.
                EXPECT_EQ(slot.get_detailed_string(*s.mgr).find(" <" + text + ">"), rnl_node_name(n, *s.view).size());
            }
        }
        // The design has exactly two registers in either family, whereas the number of other
        // keeper sites is left open.
        EXPECT_EQ(ff, 2) << family;
        EXPECT_GE(keepers, ff);
    }
}
