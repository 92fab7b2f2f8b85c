// Clean-up of emptied don't-touch entries per map, with its errors, and the tagging of atoms
// with their slots' reason sets after a retiming run.
#include <gtest/gtest.h>

#include <string>

#include "host/design/cut/cut_atom_util.h"
#include "host/design/dtrait/dtrait.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "tests/engine/restrictions/dont_touch_rules/dont_touch_rules_fixture.h"
#include "tests/support/test_support.h"

using namespace dtrules_test;

namespace {

class DontTouchCleanup : public RULES
{
protected:
    DTRAIT::TRAIT_VALUE trait_of(const CDB_ATOM_NODE *a) const
    {
        return DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get().get_value_impl(
            CUT_DA_UTIL::get_rtm_dont_touch_trait_def(), DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(a));
    }
    bool has_trait(const CDB_ATOM_NODE *a) const
    {
        return DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get().has_value_impl(
            CUT_DA_UTIL::get_rtm_dont_touch_trait_def(), DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(a));
    }
};

} // namespace

TEST_F(DontTouchCleanup, RemovalOfEmptiedSlotEntries)
{
    build();
    auto m = mgr();
    const int s1 = d.reg_slot_id("q1");
    const int s2 = d.reg_slot_id("q2");
    m->add_dont_touch_reason(RTM_DONT_TOUCH(51, s1));
    RTM_DONT_TOUCH masked(41, s2);
    masked.m_ignore_mask.set(41);
    m->add_dont_touch_reason(masked);

    // Entries with reasons stay, masked or not.
    EXPECT_FALSE(m->remove_empty_dont_touches(m->find_slot_dont_touch_by_id(s1)));
    EXPECT_FALSE(m->remove_empty_dont_touches(m->find_slot_dont_touch_by_id(s2)));

    // The dual-graph builder clears the useless-node reasons and hands in the stored entry.
    RTM_DONT_TOUCH &stored = m->find_slot_dont_touch_by_id(s1);
    stored.m_types.reset(51);
    const std::string text = stored.to_string(&d.slots(), nullptr, nullptr, false);
    EXPECT_TRUE(m->remove_empty_dont_touches(stored));
    EXPECT_FALSE(m->has_slot_dont_touch(s1));
    EXPECT_TRUE(m->has_slot_dont_touch(s2));
    EXPECT_TRUE(log_has("Remove DT because empty: " + text + "\n"));
    // A second removal finds nothing.
    RTM_DONT_TOUCH again;
    again.m_hipi_slot_id = s1;
    EXPECT_FALSE(m->remove_empty_dont_touches(again));
    EXPECT_FALSE(m->is_slot_dont_touch(s1));
}

TEST_F(DontTouchCleanup, RemovalOfDualGraphAndTimingNodeEntries)
{
    build(vexel_test::s_one_timed_path, true);
    auto racad = mgr(true);
    const TDB_NODE *q1 = d.fx.reg("q1");
    racad->add_dont_touch_reason(RTM_DONT_TOUCH(27, q1, {}));
    racad->add_rdg_node_dont_touch_bit34(5);
    RTM_DONT_TOUCH node_dt;
    node_dt.m_tdb_node_id = q1->get_id();
    EXPECT_TRUE(racad->remove_empty_dont_touches(node_dt));
    EXPECT_FALSE(racad->has_tdb_node_dont_touch(q1->get_id()));
    EXPECT_FALSE(racad->remove_empty_dont_touches(node_dt));
    RTM_DONT_TOUCH rdg_dt;
    rdg_dt.m_rdg_node_id = 5;
    EXPECT_TRUE(racad->remove_empty_dont_touches(rdg_dt));
    EXPECT_FALSE(racad->has_rdg_node_dont_touch(5));

    // Timing-node entries exist only in node mode; a dual-graph entry has no other id.
    auto main = mgr();
    EXPECT_INTERNAL_ERROR([&] { main->remove_empty_dont_touches(node_dt); }, "m_racad_mode || m_depop_mode");
    RTM_DONT_TOUCH both = rdg_dt;
    both.m_tdb_node_id = q1->get_id();
    EXPECT_INTERNAL_ERROR([&] { main->remove_empty_dont_touches(both); }, "m_tdb_node_id == TDB_ILLEGAL_ID");
    RTM_DONT_TOUCH with_slot = rdg_dt;
    with_slot.m_hipi_slot_id = d.reg_slot_id("q1");
    EXPECT_INTERNAL_ERROR([&] { main->remove_empty_dont_touches(with_slot); },
                          "dt.get_hipi_slot_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID");
}

TEST_F(DontTouchCleanup, AtomsTaggedWithTheirSlotsReasons)
{
    cfg_set_value("fitter_log_criticality_verbose", "on");
    build();
    // q1: user directives that a setting masks, and an asynchronous clear; q2 none.
    amm->add_flag(atom("q1"), AMM_FLAG_USER_DONT_TOUCH);
    amm->add_flag(atom("q1"), AMM_FLAG_PRESERVE);
    atom("q1")->create_iterm(DB_IPORT_ACLR)->tie(CDB_TIE_VCC);
    settings("set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_USER_PRESERVE -to q1 REMOVE\n");
    auto m = mgr();
    determine_slot_dont_touches(*m, amm);
    RTM_DONT_TOUCH q1_dt;
    ASSERT_TRUE(m->get_slot_dont_touch_by_id(d.reg_slot_id("q1"), q1_dt));
    ASSERT_EQ(bits(q1_dt.m_ignore_mask), of({1, 2}));

    // A stale tag on q2 from an earlier run goes away.
    DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get().set_value_impl(CUT_DA_UTIL::get_rtm_dont_touch_trait_def(),
                                                              DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(atom("q2")),
                                                              77);
    tag_atoms_with_dont_touch_reasons(*m, d.atoms());
    // The full reason set, masked reasons included.
    EXPECT_EQ(static_cast<uint64_t>(trait_of(atom("q1"))), of({1, 2, 41}));
    EXPECT_FALSE(has_trait(atom("q2")));
    EXPECT_EQ(trait_of(atom("q2")), 0);
    EXPECT_TRUE(log_has("Kov tag atom q1 with DT: " + q1_dt.get_types_string() +
                        ", code=" + std::to_string(of({1, 2, 41})) + "\n"));

    // Every atom that carries a tag is the atom of a slot entry with reasons.
    int tagged = 0;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        tagged += has_trait(a);
    int entries_with_atoms = 0;
    for (const auto &kv : m->get_hipi_slot_dont_touch_map())
        entries_with_atoms +=
            kv.second.m_types.any() && d.slots().get_slot_from_slot_id(kv.first).get_atom_node(d.slots()) != nullptr;
    EXPECT_EQ(tagged, entries_with_atoms);

    // An entry emptied and removed: the next tagging clears the atom.
    RTM_DONT_TOUCH &stored = m->find_slot_dont_touch_by_id(d.reg_slot_id("q1"));
    stored.m_types.reset();
    EXPECT_TRUE(m->remove_empty_dont_touches(stored));
    tag_atoms_with_dont_touch_reasons(*m, d.atoms());
    EXPECT_FALSE(has_trait(atom("q1")));
}
