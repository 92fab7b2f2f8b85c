// Don't-touch entries: the group of every reason, the rules for adding reasons and merging
// entries with their payloads, the requirement records, the entry texts and the internal errors;
// on a fitted design, slot texts, requirements built from edges and keeper instance names.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "graphs/rtm_domain_mgr.h"
#include "restrictions/rtm_dont_touch.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist_paths.h"
#include "reports/rtm_report.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

using DT = RTM_DONT_TOUCH;

// The group of each reason 0..58, ten to a block: S slot, D dual-graph node, N node reason.
const char REASON_GROUPS[] = "SSSSSSSSSS"  //  0- 9
                             "SSSSSSSSSS"  // 10-19
                             "SSSSSSSNNS"  // 20-29
                             "NSNDDDSSSS"  // 30-39
                             "SSDSSDDDSD"  // 40-49
                             "DSDDDSDSS";  // 50-58
// The letter at index n is the group of reason n, and sizeof counts the terminating zero, hence
// the minus one. A letter dropped or added while editing a block shifts every later reason, and
// this stops the build when the total changes.
static_assert(sizeof(REASON_GROUPS) - 1 == 59);

// Bit n of the result stands for reason n, so reasons({3, 26}) has exactly bits 3 and 26 set and
// an empty list gives the empty set.
CUT_DEV_HIPI_DONT_TOUCH_REASONS reasons(std::initializer_list<int> list)
{
    CUT_DEV_HIPI_DONT_TOUCH_REASONS r;
    for (int n : list)
        r.set(n);
    return r;
}

// This must match the condition text of the internal error character for character. It also spells
// out the rule: an entry without reasons takes a first reason of any group, later ones must be of
// the entry's own group, and the one mixed pairing let through is a dual-graph reason on a
// timing-node entry.
const std::string GROUP_CHECK = "m_types.none() || get_type_group() == get_type_group(type) || (get_type_group() == "
                                "TDB_NODE_ID_TYPE && get_type_group(type) == RDG_NODE_ID_TYPE)";

// Makes an entry of the dual-graph group: the id goes in as a dual-graph node id, not as a slot
// id, and there is no atom.
DT rdg_entry(int type, RDG_NODE_ID id, std::vector<uint32_t> cts = {}) { return DT(type, id, nullptr, cts); }

// A null pointer becomes an absent name, which is not the same as an empty one: the ordering test
// below relies on telling the two apart.
RTM_DT_REQUIREMENT req(int32_t value, const char *src, const char *dst)
{
    return RTM_DT_REQUIREMENT(src ? std::optional<std::string>(src) : std::nullopt,
                              dst ? std::optional<std::string>(dst) : std::nullopt, value);
}

// A fitted two-clock design with its timing netlist, a host-based view and a typed slot manager.
struct SLOTTED : FITTED_DESIGN {
    // The slot manager and view that the helpers below read exist only after this has run, so each
    // test calls it right after making the object.
    void build()
    {
        import_text(s_two_clocks).fit().annotate(ESTIMATES).make_dygr().make_capacity().make_host_side().type_slots();
    }
    // Matches on a substring of the hierarchical path and returns the first hit in traversal
    // order, so the name has to be distinctive within the design. Null when nothing matches;
    // callers assert on that before using it.
    CDB_ATOM_NODE *ff(const char *name) const
    {
        for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a->is_ff() && a->get_string_hpath().find(name) != std::string::npos)
                return a;
        return nullptr;
    }
    // The slot id of a register's flip-flop slot.
    int ff_slot_id(const CDB_ATOM_NODE *reg) const
    {
        // Searches the view for the register node that belongs to the atom, then asks the slot
        // manager for the anchor of that keeper. The result is the anchor's id, which need not be
        // the id of the node found here.
        for (int id = 0; id < host.view->get_node_count(); ++id) {
            RNL_NODE n = host.view->get_node(id);
            // The null test has to come first, because an id in the range may have no node behind
            // it.
            if (!n.is_null() && n.is_reg() && n.tdb()->get_atom() == reg)
                return host.mgr->get_anchor_id_of_keeper(n);
        }
        return RTM_HIPI_SLOT::INVALID_SLOT_ID;
    }
};

} // namespace

// Checks each reason against the letter table three ways: through the single-reason lookup,
// through the set lookup with one member, and through the two mask constants rebuilt bit by bit
// from the letters.
TEST(DontTouchReasons, GroupOfEveryReason)
{
    uint64_t rdg_mask = 0, node_mask = 0;
    for (int type = 0; type < RTM_DONT_TOUCH_NUM_REASONS; ++type) {
        const char g = REASON_GROUPS[type];
        // With the flag off, node reasons are folded into the dual-graph group; with it on they
        // form a group of their own. Slot and dual-graph reasons give the same answer either way.
        const DT::TYPE_GROUP off = g == 'S' ? DT::HIPI_SLOT_TYPE : DT::RDG_NODE_ID_TYPE;
        const DT::TYPE_GROUP on = g == 'S' ? DT::HIPI_SLOT_TYPE : g == 'D' ? DT::RDG_NODE_ID_TYPE : DT::TDB_NODE_ID_TYPE;
        EXPECT_EQ(DT::get_type_group(type, false), off) << type;
        EXPECT_EQ(DT::get_type_group(type, true), on) << type;
        EXPECT_EQ(DT::get_type_group_of_reasons(reasons({type}), false), off) << type;
        EXPECT_EQ(DT::get_type_group_of_reasons(reasons({type}), true), on) << type;
        if (g == 'D')
            rdg_mask |= uint64_t(1) << type;
        if (g == 'N')
            node_mask |= uint64_t(1) << type;

        // Every reason has its own readable text, which the entry prints.
        const DT e = g == 'S' ? DT(type, 3) : rdg_entry(type, 3);
        // The constructor that takes only a type and an id reads the id as a slot id, so reasons
        // of the other two groups need the dual-graph form.
        EXPECT_EQ(e.m_types, reasons({type}));
        EXPECT_STRNE(CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(type), "Unknown reason") << type;
        EXPECT_EQ(e.get_types_string(), CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(type));
        EXPECT_EQ(e.get_types_string_or_none(), e.get_types_string());
    }
    // The masks rebuilt from the letters tie the table to the constants, and the literals below
    // pin the constants themselves. For the node reasons, bits 27, 28, 30 and 32 add up to
    // 0x158000000.
    EXPECT_EQ(rdg_mask, DT::RDG_NODE_REASONS);
    EXPECT_EQ(node_mask, DT::NODE_REASONS);
    EXPECT_EQ(DT::RDG_NODE_REASONS, 0x176e40e00000000ull);
    EXPECT_EQ(DT::NODE_REASONS, 0x158000000ull);

    // Sets: a dual-graph reason wins, then a node reason; the empty set is a slot set.
    const struct {
        CUT_DEV_HIPI_DONT_TOUCH_REASONS set;
        DT::TYPE_GROUP off, on;
    } sets[] = {
        {reasons({}), DT::HIPI_SLOT_TYPE, DT::HIPI_SLOT_TYPE},
        {reasons({5, 41}), DT::HIPI_SLOT_TYPE, DT::HIPI_SLOT_TYPE},
        {reasons({5, 27}), DT::RDG_NODE_ID_TYPE, DT::TDB_NODE_ID_TYPE},
        {reasons({5, 27, 56}), DT::RDG_NODE_ID_TYPE, DT::RDG_NODE_ID_TYPE},
    };
    // Slot reasons never outvote the others: {5, 27} follows 27 and changes with the flag, while
    // adding 56 makes the set a dual-graph one for both flag values.
    for (const auto &s : sets) {
        EXPECT_EQ(DT::get_type_group_of_reasons(s.set, false), s.off) << s.set.to_ullong();
        EXPECT_EQ(DT::get_type_group_of_reasons(s.set, true), s.on) << s.set.to_ullong();
    }
}

// Flags and reasons are numbered independently, with no fixed offset between them: flag 6 gives
// reason 5 but flag 25 gives reason 8. Flags 4 and 39 share reason 3, so the mapping can't be
// inverted.
TEST(DontTouchReasons, AtomModificationFlagTypes)
{
    const std::pair<int, int> table[] = {{2, 1},   {3, 2},   {4, 3},   {39, 3},  {5, 4},   {6, 5},
                                         {8, 6},   {10, 7},  {25, 8},  {26, 9},  {27, 10}, {28, 11},
                                         {30, 12}, {31, 13}, {32, 14}, {35, 15}, {37, 16}, {38, 17}};
    for (auto [flag, reason] : table)
        EXPECT_EQ(amm_type_to_dont_touch_type(flag), reason) << flag;
    // A flag outside the table warns and keeps the register with reason 3.
    for (int flag : {0, 1, 7, 9, 29, 40}) {
        // The count keeps running across calls, so it is read afresh for each flag and only the
        // difference is checked. The flags tried lie below the table, in its gaps and just above
        // its last entry, 39.
        const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
        EXPECT_EQ(amm_type_to_dont_touch_type(flag), 3) << flag;
        EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings + 1) << flag;
    }
}

// Pins the unset value of each field, which merging and the text output use to tell whether an id
// or payload is present.
TEST(DontTouchEntry, EmptyEntryAndConstructors)
{
    const DT empty;
    EXPECT_TRUE(empty.m_types.none() && empty.m_relaxed_mask.none() && empty.m_ignore_mask.none() &&
                empty.m_keep_set.none());
    EXPECT_EQ(empty.m_rdg_node_id, RDG_INVALID_NODE_ID);
    EXPECT_EQ(empty.m_tdb_node_id, TDB_ILLEGAL_ID);
    EXPECT_EQ(empty.get_hipi_slot_id(), RTM_HIPI_SLOT::INVALID_SLOT_ID);
    EXPECT_EQ(empty.m_atom, nullptr);
    EXPECT_FALSE(empty.m_req_1.is_initialized());
    EXPECT_FALSE(empty.m_req_2.is_initialized());
    EXPECT_FALSE(empty.m_cross_clk_info.is_initialized());
    EXPECT_TRUE(empty.m_multi_ct_list.empty());
    EXPECT_EQ(empty.get_types_string_or_none(), "NONE");
    EXPECT_FALSE(empty.is_dont_touch());
    // With no reasons and no ids, an entry counts as a slot entry, in line with the rule for the
    // empty reason set.
    EXPECT_EQ(empty.get_type_group(false), DT::HIPI_SLOT_TYPE);

    // Deliberately unsorted, so that the comparison below also shows that the list keeps the order
    // it was given.
    const std::vector<uint32_t> cts = {4, 1, 9};
    const DT slot(RTM_DONT_TOUCH_REASONS::MULTI_CLK_TRANSFERS_REG, 17, cts);
    EXPECT_EQ(slot.get_hipi_slot_id(), 17);
    EXPECT_EQ(slot.m_types, reasons({31}));
    EXPECT_EQ(std::vector<uint32_t>(slot.m_multi_ct_list.begin(), slot.m_multi_ct_list.end()), cts);
    EXPECT_EQ(slot.get_type_group(true), DT::HIPI_SLOT_TYPE);

    // A made-up address that is only stored and compared here. Following the pointer would crash,
    // so nothing in this test may ask for the entry's text with a netlist.
    auto *atom = reinterpret_cast<CDB_ATOM_NODE *>(0x1000);
    const DT node(32, 8, atom, cts);
    EXPECT_EQ(node.get_rdg_node_id(), 8);
    EXPECT_EQ(node.m_atom, atom);
    // Reason 32 is a node reason, so with the flag off the entry reports the dual-graph group,
    // which also fits the id it was built with.
    EXPECT_EQ(node.get_type_group(false), DT::RDG_NODE_ID_TYPE);
    EXPECT_EQ(node.m_multi_ct_list.size(), 3u);

    // Copies are deep: changing the copy leaves the original alone.
    DT copy = node;
    copy.m_multi_ct_list.push_back(5);
    copy.m_req_1 = req(3, "a", "b");
    EXPECT_EQ(node.m_multi_ct_list.size(), 3u);
    EXPECT_FALSE(node.m_req_1.is_initialized());
    copy = copy; // self-assignment keeps everything
    EXPECT_EQ(copy.m_multi_ct_list.size(), 4u);
    EXPECT_EQ(copy.m_req_1, req(3, "a", "b"));

    // Masks: only unmasked reasons make an entry don't-touch.
    DT masked(5, 2);
    masked.add_reason(41);
    // The two masks work together: of reasons 5 and 41, relaxing 5 still leaves 41 in force, and
    // only when 41 is ignored as well is nothing left to protect the register.
    masked.m_relaxed_mask = reasons({5});
    EXPECT_TRUE(masked.is_dont_touch());
    masked.m_ignore_mask = reasons({41});
    EXPECT_EQ(masked.get_unmasked_types(), reasons({}));
    EXPECT_FALSE(masked.is_dont_touch());
}

// Reasons 25 to 32 come with data that an entry has room for only once. 25 and 26 shut each other
// out, as do 27 and 28, and repeating 29, 30, 31 or 32 is refused. Reasons with different kinds of
// data can share an entry, and a plain reason such as 5 may be repeated.
TEST(DontTouchEntry, PayloadReasonsAreTakenOnce)
{
    // {present, added, accepted}
    const struct {
        std::vector<int> present;
        int added;
        bool accepted;
    } cases[] = {
        {{26}, 25, false}, {{25}, 26, false}, {{25}, 25, false}, {{28}, 27, false}, {{27}, 28, false},
        {{29}, 29, false}, {{31}, 31, false}, {{29}, 31, true},  {{25}, 29, true},  {{5}, 5, true},
        {{30}, 30, false}, {{32}, 32, false}, {{30}, 32, true},  {{27}, 30, true},
    };
    for (const auto &c : cases) {
        DT e;
        // Gives the entry an id that suits the reason to be added, so that the outcome rests on
        // the payload rule and not on the group check.
        if (DT::get_type_group(c.added, false) != DT::HIPI_SLOT_TYPE)
            e.m_rdg_node_id = 1;
        for (int t : c.present)
            ASSERT_TRUE(e.add_reason(t));
        // A refusal must leave the set exactly as it was. The snapshot also covers an accepted
        // repeat such as 5 on {5}, where the set is unchanged although the call returns true.
        const auto before = e.m_types;
        EXPECT_EQ(e.add_reason(c.added), c.accepted) << c.added;
        EXPECT_EQ(e.m_types, c.accepted ? (before | reasons({c.added})) : before) << c.added;
    }

    // A reason given to the constructor counts as taken, just like one added later.
    DT twice(29, 4);
    EXPECT_FALSE(twice.add_reason(29));
    DT first;
    EXPECT_TRUE(first.add_reason(29));
    EXPECT_FALSE(first.add_reason(29));
}

// Shows where an entry's group comes from: from its node id when it has one, otherwise from the
// reasons it already holds. A mismatch is an internal error, unlike a repeated payload reason,
// which merely returns false.
TEST(DontTouchEntry, GroupRulesOfAddReason)
{
    // A slot reason on a dual-graph entry is an internal error, whatever the entry's ids.
    DT by_reasons;
    // No id is set, so reason 33 alone makes this a dual-graph entry.
    ASSERT_TRUE(by_reasons.add_reason(33));
    EXPECT_INTERNAL_ERROR([&] { by_reasons.add_reason(40); }, GROUP_CHECK);
    // Reason 0 gets no exemption: the range that fits any entry starts at 1, as the loop further
    // down shows.
    EXPECT_INTERNAL_ERROR([&] { by_reasons.add_reason(0); }, GROUP_CHECK);
    DT slot(40, 2);
    EXPECT_INTERNAL_ERROR([&] { slot.add_reason(42); }, GROUP_CHECK);
    EXPECT_INTERNAL_ERROR([&] { slot.add_reason(27); }, GROUP_CHECK);

    // Timing-node entries take dual-graph and node reasons.
    DT tdb_entry;
    tdb_entry.m_tdb_node_id = 12;
    EXPECT_TRUE(tdb_entry.add_reason(27));
    EXPECT_TRUE(tdb_entry.add_reason(33));
    // Taken as a set, {27, 33} would be of the dual-graph group, because 33 wins over 27. The
    // timing-node id overrides that, so the entry keeps its own group.
    EXPECT_EQ(tdb_entry.get_type_group(true), DT::TDB_NODE_ID_TYPE);
    EXPECT_INTERNAL_ERROR([&] { tdb_entry.add_reason(40); }, GROUP_CHECK);

    // The atom-modification reasons 1..17 go onto any entry; the first reason onto an empty one.
    for (int type = 1; type <= 17; ++type) {
        // All of these carry the slot letter in the table, yet a dual-graph entry and a
        // timing-node entry must both accept them.
        EXPECT_TRUE(by_reasons.add_reason(type)) << type;
        EXPECT_TRUE(tdb_entry.add_reason(type)) << type;
    }
    DT fresh_rdg;
    fresh_rdg.m_rdg_node_id = 4;
    EXPECT_TRUE(fresh_rdg.add_reason(40)); // no reasons yet: no group check
    // Reasons 40 and 0 are both slot reasons, but the entry still fails the check: its group
    // follows the dual-graph id, not the reason that slipped in while the set was empty.
    EXPECT_INTERNAL_ERROR([&] { fresh_rdg.add_reason(0); }, GROUP_CHECK);

    // Reasons outside 0..58 do not exist.
    DT e;
    // The two values just outside the range, one at each end.
    EXPECT_INTERNAL_ERROR([&] { e.add_reason(59); }, "type >= 0 && type < RTM_DONT_TOUCH_NUM_REASONS");
    EXPECT_INTERNAL_ERROR([&] { e.add_reason(-1); }, "type >= 0 && type < RTM_DONT_TOUCH_NUM_REASONS");

    // An entry with both node ids has no single id.
    DT both;
    both.m_rdg_node_id = 1;
    both.m_tdb_node_id = 2;
    // Each getter demands that the other id is unset, so with both set neither can be used,
    // although the fields themselves stay readable.
    EXPECT_INTERNAL_ERROR([&] { both.get_rdg_node_id(); }, "m_tdb_node_id == TDB_ILLEGAL_ID");
    EXPECT_INTERNAL_ERROR([&] { both.get_tdb_node_id(); }, "m_rdg_node_id == RDG_INVALID_NODE_ID");
}

TEST(DontTouchEntry, MergeTakesReasonsIdsAndPayloads)
{
    DT target(41, 6);
    DT other(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_2, 6);
    other.add_reason(3);
    other.m_req_1 = req(300, "a", "b");
    other.m_req_2 = req(500, "c", "d");
    other.m_relaxed_mask = reasons({41});
    other.m_keep_set = reasons({3});
    // The result is the union: 41 was here, 26 and 3 come from the other entry. Both requirements
    // move over because the target had none.
    ASSERT_TRUE(target.merge(other));
    EXPECT_EQ(target.m_types, reasons({3, 26, 41}));
    EXPECT_EQ(target.m_req_1, req(300, "a", "b"));
    EXPECT_EQ(target.m_req_2, req(500, "c", "d"));
    // Masks are not merged.
    EXPECT_TRUE(target.m_relaxed_mask.none());
    EXPECT_TRUE(target.m_keep_set.none());
    // Merging the same payload again is fine once the payload reason is not repeated.
    DT same_reqs(3, 6);
    same_reqs.m_req_1 = req(300, "a", "b");
    // Reason 3 is already present and may be repeated, the first requirement is equal, and the
    // second is unset in the incoming entry and so isn't compared. Repeating reason 26 here would
    // make the merge return false.
    EXPECT_TRUE(target.merge(same_reqs));

    // Ids, cross-clock record and list are taken when missing here; timing-node id and atom are not.
    DT into;
    DT from = rdg_entry(30, 9);
    from.m_cross_clk_info = {7, true};
    from.m_tdb_node_id = 3;
    from.m_atom = reinterpret_cast<CDB_ATOM_NODE *>(0x2000);
    from.m_multi_ct_list.push_back(2);
    ASSERT_TRUE(into.merge(from));
    EXPECT_EQ(into.m_rdg_node_id, 9);
    EXPECT_EQ(into.m_cross_clk_info, (RTM_CROSS_CLK_INFO{7, true}));
    EXPECT_EQ(into.m_multi_ct_list.size(), 1u);
    EXPECT_EQ(into.m_tdb_node_id, TDB_ILLEGAL_ID);
    EXPECT_EQ(into.m_atom, nullptr);
    // The same for slot entries: an empty entry takes over the slot id of the one merged into it.
    DT slot_from(5, 11);
    DT slot_into;
    ASSERT_TRUE(slot_into.merge(slot_from));
    EXPECT_EQ(slot_into.get_hipi_slot_id(), 11);
}

TEST(DontTouchEntry, RefusedMergeChangesNothing)
{
    const std::vector<uint32_t> first = {1, 2}, second = {3};
    DT target(31, 5, first);
    DT other(31, 5, second);
    other.add_reason(40);
    // Reason 31 is on both sides, so the merge is refused. The lists differ too, which would be an
    // internal error on its own; getting false shows that the reasons are settled before the
    // payloads are compared.
    EXPECT_FALSE(target.merge(other));
    EXPECT_EQ(target.m_types, reasons({31})); // 40 was set on the way and taken back
    EXPECT_EQ(std::vector<uint32_t>(target.m_multi_ct_list.begin(), target.m_multi_ct_list.end()), first);

    DT two(26, 5);
    two.m_req_1 = req(1, "a", nullptr);
    DT one(25, 5);
    one.add_reason(7);
    one.m_req_1 = req(2, "x", nullptr);
    // Here 25 meets 26, the pair that shuts each other out. Reason 7 would have been acceptable
    // alone but must not stay behind, and the differing first requirements must not raise an
    // error.
    EXPECT_FALSE(two.merge(one));
    EXPECT_EQ(two.m_types, reasons({26}));
    EXPECT_EQ(two.m_req_1, req(1, "a", nullptr));
}

// Two entries that both hold a value for the same field must agree on it. A difference is treated
// as a broken caller and raises an internal error, where a clash of payload reasons only returns
// false.
TEST(DontTouchEntry, MergeConflictsAreInternalErrors)
{
    const struct {
        const char *what;
        // Writes the clashing fields straight into the two entries, bypassing the payload reasons;
        // with those present the merge could be refused before it compared anything.
        std::function<void(DT &, DT &)> setup;
        std::string condition;
    } cases[] = {
        {"dual-graph ids", [](DT &a, DT &b) { a.m_rdg_node_id = 1; b.m_rdg_node_id = 2; },
         "other.m_rdg_node_id == RDG_INVALID_NODE_ID || m_rdg_node_id == other.m_rdg_node_id"},
        {"slot ids", [](DT &a, DT &b) { a.m_hipi_slot_id = 1; b.m_hipi_slot_id = 2; },
         "other.m_hipi_slot_id == RTM_HIPI_SLOT::INVALID_SLOT_ID || m_hipi_slot_id == other.m_hipi_slot_id"},
        {"first requirements", [](DT &a, DT &b) { a.m_req_1 = req(1, "a", "b"); b.m_req_1 = req(1, "a", "c"); },
         "!other.m_req_1.is_initialized() || m_req_1 == other.m_req_1"},
        {"second requirements", [](DT &a, DT &b) { a.m_req_2 = req(1, "a", "b"); b.m_req_2 = req(2, "a", "b"); },
         "!other.m_req_2.is_initialized() || m_req_2 == other.m_req_2"},
        {"cross-clock records", [](DT &a, DT &b) { a.m_cross_clk_info = {3, true}; b.m_cross_clk_info = {3, false}; },
         "!other.m_cross_clk_info.is_initialized() || m_cross_clk_info == other.m_cross_clk_info"},
        {"clock-transfer lists",
         [](DT &a, DT &b) {
             a.m_multi_ct_list.push_back(1);
             b.m_multi_ct_list.push_back(1);
             // The lists become {1} and {1, 2}: a common beginning isn't enough, they have to be
             // equal as a whole.
             b.m_multi_ct_list.push_back(2);
         },
         "other.m_multi_ct_list.empty() || m_multi_ct_list == other.m_multi_ct_list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Atom-modification reasons belong to every group: only the payloads can clash.
        DT a(3, RTM_HIPI_SLOT::INVALID_SLOT_ID), b(7, RTM_HIPI_SLOT::INVALID_SLOT_ID);
        c.setup(a, b);
        EXPECT_INTERNAL_ERROR([&] { a.merge(b); }, c.condition);
    }
    // A reason of another group in the merged entry is the group error.
    DT slot(5, 1);
    EXPECT_INTERNAL_ERROR([&] { slot.merge(rdg_entry(33, 1)); }, GROUP_CHECK);
}

// The order must be total and agree with equality, and it has to separate requirements whose texts
// look alike because one name is absent and another is empty.
TEST(DontTouchRequirement, OrderEqualityAndText)
{
    const RTM_DT_REQUIREMENT fresh;
    EXPECT_FALSE(fresh.is_initialized());
    // As a signed number this is -2147483647, one above the smallest 32-bit value. The text below
    // prints it as it stands, so an unset requirement is recognisable in a report.
    EXPECT_EQ(fresh.m_req, static_cast<int32_t>(0x80000001));
    EXPECT_EQ(fresh.get_src_name(), "");
    EXPECT_EQ(fresh.to_string(), "(-2147483647)  -> ");

    // Ascending: by requirement, then source, then destination; absent names first.
    const std::vector<RTM_DT_REQUIREMENT> sorted = {
        req(-5, "z", "z"),      req(300, nullptr, "b"), req(300, "", nullptr), req(300, "a", nullptr),
        req(300, "a", "b"),     req(300, "b", "a"),     req(500, "a", "b"),
    };
    // Compares every pair in both directions, and each element with itself, so a comparison that
    // is reflexive, or true both ways round, fails as well.
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j) {
            EXPECT_EQ(sorted[i] < sorted[j], i < j) << i << " " << j;
            EXPECT_EQ(sorted[i] == sorted[j], i == j) << i << " " << j;
        }
    EXPECT_EQ(req(300, "a", "b"), req(300, "a", "b"));

    EXPECT_EQ(req(300, "a", "b").to_string(), "(300) a -> b");
    EXPECT_EQ(req(7, nullptr, "q").to_string(), "(7)  -> q");

    // Each side lacks the name the other has, so the swap must exchange absence as well as values.
    RTM_DT_REQUIREMENT x = req(1, "a", nullptr), y = req(2, nullptr, "b");
    swap(x, y);
    EXPECT_EQ(x, req(2, nullptr, "b"));
    EXPECT_EQ(y, req(1, "a", nullptr));
}

// All three helper objects may be null. The text then falls back on raw numbers: node ids instead
// of names, and transfer ids or just their count instead of clock names.
TEST(DontTouchEntry, TextsWithoutNetlist)
{
    DT cross = rdg_entry(30, 12);
    // The second member picks the wording: true gives "fanout cone", false gives "fanin cone".
    cross.m_cross_clk_info = {7, true};
    DT tdb_cross;
    tdb_cross.m_tdb_node_id = 4;
    tdb_cross.add_reason(30);
    tdb_cross.m_cross_clk_info = {7, false};
    DT multi = rdg_entry(32, 3, {0, 1});
    DT one = rdg_entry(27, 2);
    // The missing source prints as nothing, which leaves the two spaces before the arrow in the
    // expected text.
    one.m_req_1 = req(100, nullptr, "r");

    const std::string t30 = CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(30);
    EXPECT_EQ(cross.to_string(nullptr, nullptr, nullptr, false), "rdg_node=12: " + t30 + " ct 7 found on its fanout cone");
    EXPECT_EQ(tdb_cross.to_string(nullptr, nullptr, nullptr, true), "tdb_node=4: " + t30 + " ct 7 found on its fanin cone");
    EXPECT_EQ(multi.to_string(nullptr, nullptr, nullptr, false),
              "rdg_node=3: " + std::string(CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(32)) + " # cts = 2 -- ");
    EXPECT_EQ(one.to_string(nullptr, nullptr, nullptr, false),
              "rdg_node=2: " + std::string(CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(27)) + " [(100)  -> r]");

    // With the registry: clock names of the transfers (clock -1: top-level ports).
    RTM_DOMAIN_MGR domains;
    bool found = false;
    domains.get_or_add_clock_transfer(-1, -1, found);
    // Asking again for the same pair of clocks adds no second transfer, so 0 is the only valid id.
    // That is why the entry listing transfers 0 and 1 fails the range check below, while {0, 0}
    // prints.
    domains.get_or_add_clock_transfer(-1, -1, found);
    // A repeated transfer id isn't collapsed: it counts twice and its clock names are printed
    // twice.
    DT ports = rdg_entry(32, 3, {0, 0});
    EXPECT_EQ(ports.to_string(nullptr, nullptr, &domains, false),
              "rdg_node=3: " + std::string(CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(32)) +
                  " # cts = 2 -- [Top-level Input ports ---> Top-level Output ports] [Top-level Input ports ---> "
                  "Top-level Output ports] ");
    DT port_cross = rdg_entry(30, 12);
    port_cross.m_cross_clk_info = {0, true};
    EXPECT_EQ(port_cross.to_string(nullptr, nullptr, &domains, false),
              "rdg_node=12: " + t30 + " [Top-level Input ports ---> Top-level Output ports] found on its fanout cone");
    EXPECT_INTERNAL_ERROR([&] { cross.to_string(nullptr, nullptr, &domains, false); },
                          "m_cross_clk_info.m_cross_ct_id < domain_mgr->get_num_ct()");
    EXPECT_INTERNAL_ERROR([&] { multi.to_string(nullptr, nullptr, &domains, false); }, "ct < domain_mgr->get_num_ct()");

    // A node reason without a node id has nothing to name.
    DT lonely;
    // Without an id, the reason puts the entry among those named by a timing node, and the missing
    // id is reported for either value of the last argument.
    lonely.add_reason(27);
    EXPECT_INTERNAL_ERROR([&] { lonely.to_string(nullptr, nullptr, nullptr, true); }, "m_tdb_node_id != TDB_ILLEGAL_ID");
    EXPECT_INTERNAL_ERROR([&] { lonely.to_string(nullptr, nullptr, nullptr, false); }, "m_tdb_node_id != TDB_ILLEGAL_ID");
}

// Slot entries named through the slot manager, timing-node entries through the timing netlist.
TEST(DontTouchEntry, TextsOnAFittedDesign)
{
    SLOTTED s;
    s.build();
    CDB_ATOM_NODE *q1 = s.ff("q1");
    ASSERT_NE(q1, nullptr);
    const int slot_id = s.ff_slot_id(q1);
    ASSERT_NE(slot_id, RTM_HIPI_SLOT::INVALID_SLOT_ID);
    const RTM_HIPI_SLOT slot = s.host.mgr->get_slot_from_slot_id(slot_id);

    DT two(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_2, slot_id);
    two.m_req_1 = req(300, "a", "b");
    two.m_req_2 = req(500, "c", "d");
    const std::string t26 = CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(26);
    EXPECT_EQ(two.to_string(s.host.mgr.get(), nullptr, nullptr, false),
              slot.get_string(*s.host.mgr) + ": " + t26 + " [(300) a -> b ///// (500) c -> d]");
    // Passing the timing netlist switches the slot part from the short to the detailed form; the
    // reason and requirements after it stay the same.
    EXPECT_EQ(two.to_string(s.host.mgr.get(), s.tdb, nullptr, false),
              slot.get_detailed_string(*s.host.mgr) + ": " + t26 + " [(300) a -> b ///// (500) c -> d]");

    DT cross(RTM_DONT_TOUCH_REASONS::CROSS_CLK_TRANSFER_REG, slot_id);
    cross.m_cross_clk_info = {7, true};
    const std::string text = cross.to_string(s.host.mgr.get(), nullptr, nullptr, false);
    const std::string tail = " ct 7 found on its fanout cone";
    // Guards the subtraction below: sizes are unsigned, so a text shorter than the tail would wrap
    // round and make substr throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // A slot id is the id of the slot's anchor node, which is why it can be looked up in the
    // timing netlist directly.
    const TDB_NODE *node = s.tdb->get_live_node(slot_id);
    ASSERT_NE(node, nullptr);
    const DT tdb_entry(32, node, std::vector<uint32_t>{2});
    EXPECT_EQ(tdb_entry.m_tdb_node_id, node->get_id());
    EXPECT_EQ(tdb_entry.to_string(s.host.mgr.get(), s.tdb, nullptr, true),
              "tdb_node=" + std::to_string(node->get_id()) + " [" + tdb_node_name(node, s.tdb) +
                  "]: " + CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(32) + " # cts = 1 -- ");
    DT missing;
    // Lies past the last id in the netlist, so the lookup finds no node and the text can't be
    // built.
    missing.m_tdb_node_id = s.tdb->get_node_count() + 5;
    missing.add_reason(32);
    EXPECT_INTERNAL_ERROR([&] { missing.to_string(s.host.mgr.get(), s.tdb, nullptr, true); }, "node");
}

// A requirement names the register ends of its edge, or both ends when neither or both are
// registers.
TEST(DontTouchRequirement, FromEdgesOfAFittedDesign)
{
    SLOTTED s;
    s.build();
    int seen[4] = {0, 0, 0, 0}; // by (src is register) * 2 + (dst is register)
    for (int id = 0; id < s.host.view->get_edge_count(); ++id) {
        // Edge ids can have holes too, so null edges are passed over before their ends are read.
        const RNL_EDGE e = s.host.view->get_edge(id);
        if (e.is_null())
            continue;
        const RNL_NODE src = s.host.view->get_src_node(e), dst = s.host.view->get_dst_node(e);
        const bool src_reg = src.is_keeper(), dst_reg = dst.is_keeper();
        const RTM_DT_REQUIREMENT r(e, 250, *s.host.mgr);
        EXPECT_EQ(r.m_req, 250);
        // A register driving logic gives only the source name, logic driving a register only the
        // destination. With logic at both ends each condition is true through its second half, so
        // both names are kept.
        EXPECT_EQ(r.m_src_name.has_value(), src_reg || !dst_reg) << id;
        EXPECT_EQ(r.m_dst_name.has_value(), dst_reg || !src_reg) << id;
        // The checks above don't stop the test when they fail, so the name is read only if it is
        // really there.
        if (r.m_src_name) {
            EXPECT_EQ(*r.m_src_name, rtm_get_rnl_node_short_name(src, s.host.mgr.get(), false));
        }
        if (r.m_dst_name) {
            EXPECT_EQ(*r.m_dst_name, rtm_get_rnl_node_short_name(dst, s.host.mgr.get(), false));
        }
        ++seen[src_reg * 2 + dst_reg];
    }
    // Makes sure the loop met edges between plain nodes, into a register and out of one; otherwise
    // the checks above could pass without having tried those cases. Direct register-to-register
    // edges, index 3, are checked if they occur but not required.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

// The instance name of the register at a flip-flop slot is its atom's.
TEST(KeeperName, FlipFlopSlotsNameTheirRegister)
{
    SLOTTED s;
    s.build();
    for (const char *name : {"q1", "q2"}) {
        CDB_ATOM_NODE *reg = s.ff(name);
        ASSERT_NE(reg, nullptr);
        const int slot_id = s.ff_slot_id(reg);
        HDB_INSTANCE_NAME *iname = get_keeper_iname(slot_id, nullptr, *s.host.mgr);
        ASSERT_NE(iname, nullptr) << name;
        // Compares pointers: the result must be the atom's own name object, not another one with
        // the same text.
        EXPECT_EQ(iname, reg->get_instance_name()) << name;
    }
    // An invalid slot id is an ordinary input here and yields null, not an internal error.
    EXPECT_EQ(get_keeper_iname(RTM_HIPI_SLOT::INVALID_SLOT_ID, nullptr, *s.host.mgr), nullptr);
}
