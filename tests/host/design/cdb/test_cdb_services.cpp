// The design database's services around the netlist: names, symbols and metadata, traits,
// partitions and snapshots, the routing database view, reason sets, atom utilities, dumps and
// the facade's chain to the netlist.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_dumper.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_dev_hipi_dont_touch_reasons.h"
#include "host/design/dtrait/dtrait.h"
#include "host/flow/blif/blif_reader.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/design/zhd/zhd.h"

// Builds small netlists, by hand or from inline BLIF text, and checks the services that attach
// data to them or answer questions about them. Several of these services are global, such as the
// names, the metadata instance, the trait table and the design root, so a test that needs a fresh
// instance relies on earlier ones having cleaned up. The routing tests build element trees and
// compare lookups with results worked out by hand or kept in a plain map. The RAM tests read clock
// settings and surrounding registers back from the parsed netlist through small helpers that
// derive the expected mode or clock independently.
TEST(CdbServices, InstanceNames)
{
    HDB_INSTANCE_NAME *root = HDB_INSTANCE_NAME::create_root("top");
    HDB_INSTANCE_NAME *b = root->get_or_create_path("a|auto_generated|b");
    // The short path leaves the root's name out; the hierarchy path below puts it in front.
    EXPECT_EQ(b->get_string_hpath(), "a|auto_generated|b");
    EXPECT_EQ(b->get_hierarchy_path(), "top|a|auto_generated|b");
    EXPECT_EQ(b->get_root_iname(), root);
    // The generated level counts as an ordinary parent, so a is two steps up from b.
    EXPECT_EQ(b->get_parent()->get_parent()->get_unit_name(), "a");
    EXPECT_EQ(root->get_or_create_path("a|auto_generated|b"), b) << "names are interned";
    EXPECT_EQ(HDB_INSTANCE_NAME::find_by_guid(b->get_guid()), b);

    // Synthesized names beside a name, made unique on request.
    bool fresh = false;
    HDB_INSTANCE_NAME *s1 = b->create_synthesized_name("_dff", false, true, &fresh);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(s1->get_unit_name(), "b_dff");
    // The third argument asks for a unique name: b_dff is taken by now, so a separator and a
    // number are added.
    HDB_INSTANCE_NAME *s2 = b->create_synthesized_name("_dff", false, true, &fresh);
    EXPECT_EQ(s2->get_unit_name(), "b_dff~1");
    // Without the request for uniqueness the existing name is handed back, and the flag reports
    // that nothing was made.
    EXPECT_EQ(b->create_synthesized_name("_dff", false, false, &fresh), s1);
    EXPECT_FALSE(fresh);
    EXPECT_TRUE(s1->check_flag(HDB_INSTANCE_NAME::FLAG_SYNTHESIZED));

    // Buses: members, groups and dimensions.
    for (int i = 0; i < 2; ++i)
        for (int j = 3; j <= 7; ++j)
            root->get_or_create_child("mem[" + std::to_string(i) + "][" + std::to_string(j) + "]");
    HDB_INSTANCE_NAME *m = root->find_child("mem[1][5]");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->get_bus_indices(), (std::vector<int>{1, 5}));
    // Each step to the group strips the last index: mem[1][5], then mem[1], then mem, which has no
    // group of its own.
    HDB_INSTANCE_NAME *g1 = m->get_group();
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1->get_unit_name(), "mem[1]");
    HDB_INSTANCE_NAME *g0 = g1->get_group();
    ASSERT_NE(g0, nullptr);
    EXPECT_EQ(g0->get_unit_name(), "mem");
    EXPECT_EQ(g0->get_group(), nullptr);
    EXPECT_EQ(g1->get_members().size(), 5u);
    // Dimensions are given as high and low bound. Dimension 0 of mem is the first index, 1 down to
    // 0, and dimension 1 the second, 7 down to 3.
    EXPECT_EQ(g0->get_dimension(0), (std::pair<int, int>{1, 0}));
    EXPECT_EQ(g0->get_dimension(1), (std::pair<int, int>{7, 3}));
    // In mem[1] the first index is already fixed, so its dimension 0 is what was dimension 1 of
    // mem.
    EXPECT_EQ(g1->get_dimension(0), (std::pair<int, int>{7, 3}));
    EXPECT_EQ(HDB_INSTANCE_NAME::get_syn_separator(), '~');
}

TEST(CdbServices, SymbolsMetadataAttributesTraits)
{
    // Symbols with equal text compare equal, even when one text is put together at run time.
    EXPECT_EQ(ZSYM("LOCKED"), ZSYM::use(std::string("LOCK") + "ED"));
    EXPECT_TRUE(ZSYM().empty());
    EXPECT_EQ(dsym_symbol_to_output_port(dsym_enum_to_symbol(DB_OPORT_REG_OUT)), DB_OPORT_REG_OUT);

    CDB_ATOM_NETLIST nl("meta");
    CDB_ATOM_NODE *ff = nl.create_atom(CDB_ATOM_TYPE::FF, "r");
    CDB_ATOM_OTERM *q = ff->create_oterm(DB_OPORT_REG_OUT);
    // get_instance never creates the object, so this holds only while no earlier test has left one
    // behind. That is why the test destroys it at the end.
    EXPECT_EQ(A2C_INTERFACE::get_instance(), nullptr);
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    EXPECT_EQ(A2C_INTERFACE::get_instance(), a2c);
    ZSYM key("RETIMER_NO_TOUCH");
    EXPECT_TRUE(a2c->get_atom_metadata(ff, key).empty());
    a2c->set_atom_metadata(ff, key, ZSYM("LOCKED"));
    // One value is kept per atom and key, so the second write replaces the first.
    a2c->set_atom_metadata(ff, key, ZSYM("IGNORE_EXCEPTIONS"));
    EXPECT_EQ(a2c->get_atom_metadata(ff, key), ZSYM("IGNORE_EXCEPTIONS"));
    a2c->delete_atom_metadata(ff, key);
    // A deleted entry reads like one that was never set.
    EXPECT_TRUE(a2c->get_atom_metadata(ff, key).empty());
    a2c->set_atom_mapping(q, ZSYM("b0leout[0]"), false);
    a2c->set_atom_mapping(q, ZSYM("b0leout[1]"), false);
    // With false the name is added to the mapping, but a repeated one is not stored twice, so
    // three calls leave two entries.
    a2c->set_atom_mapping(q, ZSYM("b0leout[1]"), false);
    EXPECT_EQ(a2c->get_atom_mapping(q).size(), 2u);
    // With true the new name replaces the whole mapping.
    a2c->set_atom_mapping(q, ZSYM("b1leout[0]"), true);
    EXPECT_EQ(a2c->get_atom_mapping(q), (std::vector<ZSYM>{ZSYM("b1leout[0]")}));

    CGA_INTERFACE *cga = cga_current_interface();
    // An attribute that was never set reads as false and does not fail.
    EXPECT_FALSE(cga->get_bool_attribute(ff, CGA_ATTR_POWER_UP_DONT_CARE));
    cga->set_bool_attribute(ff, CGA_ATTR_POWER_UP_DONT_CARE, true);
    cga->set_attribute(ff, CGA_ATTR_PULSE_WIDTH, 2);
    EXPECT_TRUE(cga->get_bool_attribute(ff, CGA_ATTR_POWER_UP_DONT_CARE));
    EXPECT_EQ(cga->get_int_attribute(ff, CGA_ATTR_PULSE_WIDTH), 2);

    // The "auto_pipeline" trait: one definition per (namespace, name, type); values per atom.
    auto &table = DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get();
    EXPECT_EQ(DTRAIT::atom_type_hash(), 0xF5BC4FA7u) << "CRC-32 of \"class CDB_ATOM_NODE\" (as zlib computes it)";
    const DTRAIT::TRAIT_DEF *def = table.find_or_create_definition(DCL_TRAIT_NAME("rtm", "auto_pipeline", 7),
                                                                   DTRAIT::atom_type_hash(), "class CDB_ATOM_NODE");
    // A second request with the same key returns the same definition, so definitions can be
    // compared by pointer.
    EXPECT_EQ(table.find_or_create_definition(DCL_TRAIT_NAME("rtm", "auto_pipeline", 7), DTRAIT::atom_type_hash(),
                                              "class CDB_ATOM_NODE"),
              def);
    EXPECT_EQ(def->get_category(), 7);
    // Values are stored by definition and object id, so the atom is passed to the table as its id.
    uint64_t id = DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(ff);
    EXPECT_EQ(table.get_value_impl(def, id), table.default_value_impl(def));
    table.set_value_impl(def, id, 3);
    EXPECT_EQ(table.get_value_impl(def, id), 3);
    // Reset removes the stored value and does not store the default in its place, which is why
    // has_value_impl turns false.
    table.reset_value_impl(def, id);
    EXPECT_FALSE(table.has_value_impl(def, id));
    EXPECT_NE(CUT_DA_UTIL::get_rtm_dont_touch_trait_def(), def);
    A2C_INTERFACE::destroy_instance();
}

TEST(CdbServices, PartitionsSnapshotsAndFacade)
{
    EXPECT_EQ(ZHD_ENUM_IMPL::parse_snapshot_name("fastforward"), 11);
    // Starts as true so that the check passes only if the parser really writes to it.
    bool found = true;
    ZHD_ENUM_IMPL::parse_snapshot_name("Final", &found);
    EXPECT_FALSE(found);
    EXPECT_THROW(ZHD_ENUM_IMPL::parse_snapshot_name(""), MSG_INTERNAL_ERROR_EXCEPTION);
    // Without the out flag the same unknown name throws, so callers that cannot be sure of a name
    // have to pass the flag.
    EXPECT_THROW(ZHD_ENUM_IMPL::parse_snapshot_name("Final"), MSG_INTERNAL_ERROR_EXCEPTION);

    CDB_ATOM_NETLIST nl("chip");
    CMP_FACADE facade;
    EXPECT_EQ(facade.get_cmp_action_point_instance(), nullptr);
    facade.set_atom_netlist(&nl, "chip");
    // The chain runs from the facade to the action point, its database entries and the chip entry,
    // which has to lead back to the very same netlist. The action point exists only after a
    // netlist was set.
    CMP_ACTION_POINT_INSTANCE *ap = facade.get_cmp_action_point_instance();
    ASSERT_NE(ap, nullptr);
    CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(ap);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->get_chip_db_entry()->get_atom_netlist(), &nl);
    EXPECT_NE(entries->get_chip_db_entry()->get_routing(), nullptr);
    EXPECT_EQ(facade.get_output_base_name(), "vexel_out/chip");

    ZHD_DESIGN *d = ZHD_ROOT::get()->get_design("");
    ASSERT_NE(d, nullptr);
    // Setting the netlist on the facade also makes it reachable from the global design root, as
    // the netlist of the top partition.
    EXPECT_EQ(d->get_top_partition()->get_netlist(), &nl);
    // The top partition does not count as a PR partition by itself; one has to be added with the
    // last argument true.
    EXPECT_FALSE(ZHD_DESIGN_UTILS::has_pr_partition(d));
    d->add_partition("pr", "|pr", nullptr, true);
    EXPECT_TRUE(ZHD_DESIGN_UTILS::has_pr_partition(d));
    // The status is passed on from the partition to its netlist, which the next two checks read
    // from either side.
    ZHD_UTILS::set_read_only_status(d->get_top_partition(), true);
    EXPECT_FALSE(nl.is_modifiable());
    EXPECT_TRUE(d->get_top_partition()->is_read_only());
    CDB_ATOM_NODE *a = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l");
    // The atom answers for its netlist: code about to edit calls this check, which throws while
    // the netlist is read-only.
    EXPECT_THROW(a->check_is_modifiable_or_die(), MSG_INTERNAL_ERROR_EXCEPTION);
    // The path stores the snapshot by name, so the name is parsed again to compare it with the
    // constant.
    d->get_path().set_snapshot("retimed");
    EXPECT_EQ(ZHD_ENUM_IMPL::parse_snapshot_name(d->get_path().get_snapshot()), ZHD_SNAPSHOT_RETIMED);
}

TEST(CdbServices, RoutingTreeWalksThroughStitches)
{
    CDB_ATOM_NETLIST nl("r");
    CDB_ATOM_NODE *drv = nl.create_atom(CDB_ATOM_TYPE::FF, "drv");
    CDB_ATOM_OTERM *q = drv->create_oterm(DB_OPORT_REG_OUT);
    CDB_ATOM_NODE *s1 = nl.create_atom(CDB_ATOM_TYPE::FF, "s1");
    CDB_ATOM_ITERM *d1 = s1->create_iterm(DB_IPORT_D);
    q->insert_fanout(d1);

    CDB_RE_ROUTING routing(&nl);
    // The type numbers are the test's own. Only the source and sink types get a port below, so
    // wires and stitch elements never count as a term's end.
    const int T_SRC = 1, T_WIRE = 2, T_SINK = 3, T_STITCH = 4;
    routing.set_element_type_port(T_SRC, {DB_OPORT_REG_OUT, 0, true});
    routing.set_element_type_port(T_SINK, {DB_IPORT_D, 0, false});
    //   src -> w1 -> X(stitch)         Y(stitch partner) -> w2, w3(sink)
    //          w1 -> w4
    int src = routing.add_element(T_SRC, 0);
    // The third argument is the parent. The cast is needed because a number with the top bit set
    // does not fit a positive int32_t.
    int w1 = routing.add_element(T_WIRE, int32_t(0x80000010), src);
    // Added before w4, so the stitch element is the first child of w1. That order decides the
    // sibling walk checked below.
    int x = routing.add_element(T_STITCH, -1, w1);
    int w4 = routing.add_element(T_WIRE, int32_t(0x80000011), w1);
    // No parent is given: y heads a separate tree, and only the stitch pair joins it to x.
    int y = routing.add_element(T_STITCH, -1);
    int w2 = routing.add_element(T_WIRE, int32_t(0x80000012), y);
    int w3 = routing.add_element(T_SINK, int32_t(0x80000013), y);
    routing.make_stitch_pair(x, y);
    routing.set_oterm_source_element(q, src);
    // The list runs from the sink back to the source and names both halves of the stitch.
    routing.set_iterm_elements(d1, {w3, y, x, w1, src});

    EXPECT_EQ(routing.get_source_element(q), src);
    // Asking for a port that the source element's type is not bound to gives -1 and not the
    // element.
    EXPECT_EQ(routing.get_source_element(q, {DB_OPORT_COMB_OUT, 0, true}), -1);
    EXPECT_EQ(routing.get_sink_element(d1), w3);
    EXPECT_EQ(routing.get_parent_element(w2), w1) << "through the stitch pair";
    EXPECT_EQ(routing.get_first_child_element(w1), w2) << "the stitch child stands for its partner's children";
    EXPECT_EQ(routing.get_next_sibling_element(w2), w3);
    EXPECT_EQ(routing.get_next_sibling_element(w3), w4) << "after the partner's children, back to the stitch's siblings";
    EXPECT_EQ(routing.get_next_sibling_element(w4), -1);
    // This count looks through the stitch and finds w2, w3 and w4. The next one takes the tree as
    // stored, with x and w4.
    EXPECT_EQ(routing.get_num_child_elements(w1), 3);
    EXPECT_EQ(routing.get_num_children(w1), 2);
    EXPECT_EQ(routing.get_last_child_element(w1), w4);

    // A sink list that starts at a stitch element has no sink.
    routing.set_iterm_elements(d1, {y, x});
    EXPECT_EQ(routing.get_sink_element(d1), -1);

    CDB_ATOM_NODE *s2 = nl.create_atom(CDB_ATOM_TYPE::FF, "s2");
    CDB_RE_ROUTING_MODIFIER mod(&routing, "test");
    // Only the entry for the source moves to the new output term; the element number stays the
    // same, so the tree below it is kept.
    EXPECT_TRUE(mod.replace_source(q, s2->create_oterm(DB_OPORT_REG_OUT)));
    EXPECT_EQ(routing.get_source_element(q), -1);
    EXPECT_EQ(routing.get_source_element(s2->get_output_term_by_type(DB_OPORT_REG_OUT)), src);

    // An object without a netlist can be made, but the lookup throws.
    CDB_RE_ROUTING no_netlist(nullptr);
    EXPECT_THROW(no_netlist.get_sink_element(d1), MSG_INTERNAL_ERROR_EXCEPTION);
}

// The input terms' element lists share one array: replacing lists (shorter, longer, many times
// over, so that the array is compacted), prepending sinks and taking trees out keep every list as
// a plain map of lists would.
TEST(CdbServices, RoutingElementListsStayWholeThroughEdits)
{
    CDB_ATOM_NETLIST nl("lists");
    CDB_ATOM_NODE *drv = nl.create_atom(CDB_ATOM_TYPE::FF, "drv");
    CDB_ATOM_OTERM *q = drv->create_oterm(DB_OPORT_REG_OUT);
    std::vector<CDB_ATOM_ITERM *> terms;
    for (int i = 0; i < 40; ++i) {
        CDB_ATOM_ITERM *t = nl.create_atom(CDB_ATOM_TYPE::FF, "s" + std::to_string(i))->create_iterm(DB_IPORT_D);
        q->insert_fanout(t);
        terms.push_back(t);
    }
    CDB_RE_ROUTING routing(&nl);
    // One chain per term: root -> c1 -> ... -> c8 (the term's list is the chain, deepest first).
    std::map<const CDB_ATOM_ITERM *, std::vector<int>> expected;
    std::vector<int> roots;
    for (CDB_ATOM_ITERM *t : terms) {
        // The test relies on consecutive numbers: a chain with root r has r + 1 to r + 8 below it,
        // 9 elements in all. Later steps address them as offsets from the root.
        std::vector<int> chain{routing.add_element(1, 0)};
        roots.push_back(chain.back());
        for (int k = 0; k < 8; ++k)
            chain.push_back(routing.add_element(2, int32_t(0x80000000u | k), chain.back()));
        std::vector<int> list(chain.rbegin(), chain.rend());
        routing.set_iterm_elements(t, list);
        expected[t] = list;
    }
    // Compares the number of lists and then the list of each term. A term absent from the map must
    // have no list at all, which differs from having an empty one. A failed ASSERT leaves only
    // this lambda.
    auto check = [&](const char *when) {
        EXPECT_EQ(routing.num_iterm_lists(), expected.size()) << when;
        for (CDB_ATOM_ITERM *t : terms) {
            const auto list = routing.get_iterm_elements(t);
            auto it = expected.find(t);
            ASSERT_EQ(list.has_value(), it != expected.end()) << when;
            if (list) {
                EXPECT_EQ(std::vector<int>(list->begin(), list->end()), it->second) << when;
            }
        }
    };
    check("built");
    // Shorter lists stay where they were, longer ones move; thousands of replacements make the
    // replaced entries most of the array, which is then compacted.
    for (int round = 0; round < 300; ++round)
        for (size_t i = 0; i < terms.size(); ++i) {
            std::vector<int> list = expected[terms[i]];
            // Of three rounds in a row, one shortens a term's list and two lengthen it, a net gain
            // of one. From 9 entries, 300 rounds lead to 9 - 100 + 200 = 109. Adding i to the
            // round makes neighbouring terms change differently within a round.
            if ((round + i) % 3 == 0)
                list.pop_back();
            else
                list.push_back(static_cast<int>(round));
            if (list.empty())
                list.push_back(0);
            routing.set_iterm_elements(terms[i], list);
            expected[terms[i]] = list;
        }
    check("replaced");
    // Puts the element in front of the list, where the sink is expected, so the existing entries
    // have to shift or move.
    routing.insert_sink(terms[3], roots[3] + 1);
    expected[terms[3]].insert(expected[terms[3]].begin(), roots[3] + 1);
    std::vector<int> empty;
    // An empty list is still a list: the check below expects it to be present with no entries.
    routing.set_iterm_elements(terms[4], empty);
    expected[terms[4]] = empty;
    check("prepended");
    // Taking out a tree drops the lists whose sink was in it, and only those.
    for (int i : {0, 5, 6}) {
        // Gives these terms short lists made of elements of their own chains, starting with the
        // deepest one. Term 6 is the control, as its tree is not taken out.
        routing.set_iterm_elements(terms[i], {roots[i] + 8, roots[i] + 4, roots[i]});
        expected[terms[i]] = {roots[i] + 8, roots[i] + 4, roots[i]};
    }
    // Removal starts at the second element below the root and takes everything under it: offsets 2
    // to 8, so 7 elements. The sink at offset 8 is among them, so the term loses its list although
    // the root remains.
    EXPECT_EQ(routing.remove_tree(roots[5] + 2), 7u);
    expected.erase(terms[5]);
    // From the root the whole chain goes, the root and its 8 descendants.
    EXPECT_EQ(routing.remove_tree(roots[0]), 9u);
    expected.erase(terms[0]);
    check("trees taken out");
    // A term whose list was dropped is answered like one without a sink.
    EXPECT_EQ(routing.get_sink_element(terms[5]), -1);
}

TEST(CdbServices, ReasonSets)
{
    CUT_DEV_HIPI_DONT_TOUCH_REASONS r;
    EXPECT_TRUE(r.none());
    // set returns the object itself, so calls can be chained. Bit 38 lies beyond 32 bits, hence
    // the 64-bit constants in the checks.
    r.set(1).set(38);
    EXPECT_EQ(r.to_ullong(), (1ull << 1) | (1ull << 38));
    // The texts follow the bit order and are joined by a comma and a space.
    EXPECT_EQ(r.get_string(), "User don't touch assignment, Driven by an inverted clock");
    // Masking with the complement takes out one reason and keeps the rest, here bit 38.
    EXPECT_EQ((r & ~CUT_DEV_HIPI_DONT_TOUCH_REASONS(1ull << 1)).to_ullong(), 1ull << 38);
    // Without an argument set turns on all 64 bits, including those for which no reason is tested
    // here.
    EXPECT_EQ(CUT_DEV_HIPI_DONT_TOUCH_REASONS().set().count(), 64);
    EXPECT_STREQ(CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(58),
                 "Assignment VEXEL_RETIMER_FAST_FORWARD_ON_HIERARCHY=OFF");
}

TEST(CdbServices, AtomUtilities)
{
    CDB_ATOM_NETLIST nl("u");
    auto *src = nl.create_atom(CDB_ATOM_TYPE::FF, "src");
    auto *q = src->create_oterm(DB_OPORT_REG_OUT);
    auto *ff = nl.create_atom(CDB_ATOM_TYPE::FF, "ff");
    ff->create_oterm(DB_OPORT_REG_OUT);
    q->insert_fanout(ff->create_iterm(DB_IPORT_D));
    q->insert_fanout(ff->create_iterm(DB_IPORT_CLK));
    EXPECT_TRUE(CUT_ATOM_UTIL::is_iterm_clock(ff->get_input_term_by_type(DB_IPORT_CLK)));
    EXPECT_TRUE(CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(ff));
    ff->create_iterm(DB_IPORT_ENA)->tie(CDB_TIE_VCC);
    ff->create_iterm(DB_IPORT_SCLR)->tie(CDB_TIE_GND);
    EXPECT_TRUE(CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(ff)) << "idle controls";
    auto *clr = ff->create_iterm(DB_IPORT_CLR);
    // Unlike the tied controls above, this clear has a real driver, and that is enough to make the
    // register no longer simple.
    q->insert_fanout(clr);
    EXPECT_FALSE(CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(ff));
    EXPECT_FALSE(CUT_ATOM_UTIL::is_clear_iterm_sclear(clr));
    // Whether the clear is synchronous is recorded as a bit on the atom, so the same term changes
    // its answer without being touched.
    ff->set_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_clear_iterm_sclear(clr));

    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(ff));
    ff->set_kind(CDB_PRIM_KIND_HIPI_REG);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(ff));
    ff->set_location(7, 1234);
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(ff)) << "placed at a LAB gid";
    // Only the second coordinate changes: with the routing bit set, the place check accepts the
    // marked register that it refused before.
    ff->set_location(7, int32_t(CDB_ROUTING_GID_BIT | 99u));
    EXPECT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(ff));
    CUT_HIPI_UTIL::disable_ff(ff);
    EXPECT_TRUE(CUT_HIPI_UTIL::is_ff_bypassed(ff));
    CUT_HIPI_UTIL::enable_ff(ff);
    EXPECT_TRUE(CUT_HIPI_UTIL::is_ff_enabled(ff));

    // LUT carry chains and masks.
    auto *l1 = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l1");
    auto *l2 = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l2");
    EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(l1));
    l1->create_oterm(DB_OPORT_CARRY_OUT)->insert_fanout(l2->create_iterm(DB_IPORT_CARRY_IN));
    EXPECT_TRUE(CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(l1));
    // Either end of the carry connection makes a cell part of the chain: l1 through its carry
    // output, l2 through its carry input.
    EXPECT_TRUE(CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(l2));
    q->insert_fanout(l2->create_iterm(DB_IPORT_DATAA));
    q->insert_fanout(l2->create_iterm(DB_IPORT_DATAC));
    // The cell has three input terms by now, but the carry-in is not counted as a LUT input, which
    // leaves A and C.
    EXPECT_EQ(CUT_LCELL_UTIL::get_num_lut_inputs(l2), 2);

    auto *mac = nl.create_atom(CDB_ATOM_TYPE::MAC, "mac");
    mac->set_param("operation_mode", "M27X27");
    EXPECT_EQ(CUT_MAC_UNIFIED_UTIL(mac).get_basic_mode(), CDB_MAC_MODE_M27X27);
    // Asked about an atom that is no MAC, the wrapper answers with the unknown mode and does not
    // fail.
    EXPECT_STREQ(CUT_MAC_UNIFIED_UTIL::mode_name(CUT_MAC_UNIFIED_UTIL(ff).get_basic_mode()), "UNKNOWN");
    EXPECT_TRUE(CUT_HIPI_UTIL::is_dsp_not_sufficiently_registered(mac));

    EXPECT_STREQ(WYS_INFO::get_string_name(ff->get_primitive_type(), 1), "FF");
    EXPECT_STREQ(WYS_INFO::get_string_name(CDB_PRIMITIVE::UNKNOWN, 1), "UNKNOWN");
    int n = WYS_INFO::get_port_map_size(ff->get_primitive_type());
    ASSERT_GT(n, 0);
    EXPECT_EQ(WYS_INFO::get_port_map(ff->get_primitive_type())[0].port_type, DB_IPORT_CLK);
}

namespace {

// The clock conditions of the block-RAM modes, from their definition: a, b, c, d are the clocks
// of input 109, output 41 / input 110, ... as the mode tests name them. Returns the mode, or 7.
int bram_mode_by_clocks(const CDB_ATOM_NODE *ram)
{
    // The largest value of the port enum marks a port without a clock. Ports that do have one
    // report which clock pin of the block they use, so the comparisons below are between pins and
    // not nets.
    const int none = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
    // A block with one clock cannot meet a condition that asks for two different ones, so it gets
    // the answer for no mode.
    if (!ram->is_ram() || !CUT_RAM_UTIL::is_dual_clock_ram(ram))
        return 7;
    int w = CUT_RAM_UTIL::get_physical_port_clock(ram, DB_IPORT_RAM_WRITE_SIDE);
    int r = CUT_RAM_UTIL::get_physical_port_clock(ram, DB_IPORT_RAM_READ_SIDE);
    int o41 = CUT_RAM_UTIL::get_physical_port_clock(ram, DB_OPORT_RAM_PORTA_OUT);
    int o42 = CUT_RAM_UTIL::get_physical_port_clock(ram, DB_OPORT_RAM_PORTB_OUT);
    if (CUT_RAM_UTIL::get_ram_mode(ram) == CDB_RAM_FLAG_SIMPLE_DUAL_PORT) {
        // Mode 0: writing and reading use different clocks, and the output is either unregistered
        // or on the read clock.
        if (w != none && r != none && (o42 == none || o42 == r) && w != r)
            return 0;
        // Mode 2: writing and reading share a clock, and the output must be registered on the
        // other one. It cannot overlap with mode 0, which needs w and r to differ.
        if (w != none && r != none && o42 != none && w == r && r != o42)
            return 2;
    }
    if (CUT_RAM_UTIL::get_ram_mode(ram) == CDB_RAM_FLAG_TRUE_DUAL_PORT) {
        // Mode 6: both input sides share one clock and both outputs share the other, so all four
        // have to be present.
        if (w != none && o41 != none && r != none && o42 != none && w == r && o41 == o42 && w != o41)
            return 6;
        // Mode 5: each side has its own clock, and an output may be unregistered or must follow
        // the clock of its own side.
        if (w != none && r != none && (o41 == none || o41 == w) && (o42 == none || o42 == r) && w != r)
            return 5;
    }
    return 7;
}

} // namespace

TEST(CdbServices, RamBlocksCarryTheirClocksAndFlags)
{
    // One block RAM per block-RAM mode, described the way a netlist writer would.
    const char *text = R"(.model rams
.inputs c0 c1 a b
.outputs y0 y2 y5 y6 y7
.subckt dual_port_ram clk=c0 clk2=c1 addr1=a addr2=b data1=a we1=b out1=q0a out2=y0
.param ram_mode 3
.param port_b_out_clock clock1
.subckt dual_port_ram clk=c0 clk2=c1 addr1=a addr2=b data1=a we1=b out1=q2a out2=y2
.param ram_mode 3
.param write_clock clock0
.param read_clock clock0
.param port_b_out_clock clock1
.subckt dual_port_ram clk=c0 clk2=c1 addr1=a addr2=b data1=a we1=b out1=q5a out2=y5
.param ram_mode 30
.subckt dual_port_ram clk=c0 clk2=c1 addr1=a addr2=b data1=a we1=b out1=q6a out2=y6
.param ram_mode 30
.param read_clock clock0
.param port_a_out_clock clock1
.param port_b_out_clock clock1
.subckt dual_port_ram clk=c0 addr1=a addr2=b data1=a we1=b out1=q7a out2=y7
.param ram_mode 3
.param port_a_data_width 8
.param port_b_data_width 16
.param ecc on
.param init_file NONE
.end
.model dual_port_ram
.inputs clk clk2 addr1 addr2 data1 we1
.outputs out1 out2
.blackbox
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "rams.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    // The blocks are found by the net on their first output joined to the model name. The first
    // has no clock parameters for reading or writing and still has to come out as mode 0, so the
    // defaults must put the two sides on different clocks.
    const std::map<std::string, int> expect = {{"q0a~dual_port_ram", 0}, {"q2a~dual_port_ram", 2}, {"q5a~dual_port_ram", 5},
                                               {"q6a~dual_port_ram", 6}, {"q7a~dual_port_ram", 7}};
    for (const auto &[name, mode] : expect) {
        const CDB_ATOM_NODE *ram = r.netlist->find_atom(name);
        ASSERT_NE(ram, nullptr) << name;
        EXPECT_EQ(bram_mode_by_clocks(ram), mode) << name;
    }
    const CDB_ATOM_NODE *q7 = r.netlist->find_atom("q7a~dual_port_ram");
    // This instance connects only clk, so it is not dual-clock and the helper answers 7.
    EXPECT_FALSE(CUT_RAM_UTIL::is_dual_clock_ram(q7));
    EXPECT_TRUE(CUT_RAM_UTIL::ram_mode_is(q7, 0, CDB_RAM_FLAG_ECC));
    EXPECT_FALSE(CUT_RAM_UTIL::ram_mode_is(q7, 1, CDB_RAM_FLAG_ECC));
    EXPECT_TRUE(CUT_HIPI_UTIL::is_ram_with_unpipelined_ecc(q7));
    // The two ports were given widths of 8 and 16 in the text, and the index selects the port.
    EXPECT_NE(CUT_RAM_UTIL::get_data_width(q7, 0), CUT_RAM_UTIL::get_data_width(q7, 1));
    // The parameter's text is returned as written, so callers have to recognise NONE themselves.
    EXPECT_EQ(CUT_RAM_UTIL::get_mif_filename(q7), "NONE");
}

TEST(CdbServices, DumpsAndJsonSubgraph)
{
    BLIF_READ_RESULT r = blif_read_string(
        ".model d\n.inputs clk a\n.outputs y\n.names a r n\n11 1\n.latch n r re clk 0\n.names r y\n1 1\n.end\n", "d.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    std::ostringstream text;
    CUT_ATOM_DUMPER::dump(*r.netlist, text, false);
    EXPECT_NE(text.str().find("IN  D <- n|COMBOUT"), std::string::npos) << text.str();

    const CDB_ATOM_NODE *reg = r.netlist->find_atom("r");
    const CDB_ATOM_NODE *lut = r.netlist->find_atom("n");
    // The first set selects the atoms to export; the second marks those among them that are in
    // focus.
    std::unordered_set<int32_t> ids{int32_t(reg->get_id()), int32_t(lut->get_id())}, focus{int32_t(reg->get_id())};
    nlohmann::json j = CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph(ids, focus, *r.netlist, 0);
    // The buffer for y is a third logic atom of the design, but it is not in the set of ids and so
    // is left out.
    ASSERT_EQ(j["atoms"].size(), 2u);
    for (const auto &a : j["atoms"]) {
        // Only the register was put in the focus set, so the flag must be false for the LUT.
        EXPECT_EQ(a["focus"], a["id"] == reg->get_id());
        if (a["id"] == reg->get_id()) {
            EXPECT_EQ(a["kind"], "register");
            // The fanout is not cut down to the exported atoms: it still counts the buffer, which
            // has no entry of its own.
            EXPECT_EQ(a["outputs"][0]["fanout"].size(), 2u); // the LUT n and the buffer y
        }
    }
}

namespace {

// The clock of the registers that feed a LUTRAM's read side (port 110), and of the registers its
// read output (port 42) feeds, as the LUTRAM mode tests define them; null when they disagree.
const CDB_ATOM_OTERM *reg_clock(const CDB_ATOM_NODE *ff)
{
    // Null is the answer for a missing atom, one that is no register, and a clock pin that is
    // absent or tied, so callers can pass on whatever they found.
    const CDB_ATOM_ITERM *clk = ff && ff->is_ff() ? ff->get_input_term_by_type(DB_IPORT_CLK) : nullptr;
    return clk && !clk->is_vcc_or_gnd() ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
}

const CDB_ATOM_OTERM *read_side_clock(const CDB_ATOM_NODE *lutram)
{
    const CDB_ATOM_OTERM *c = nullptr;
    for (const CDB_ATOM_ITERM *t : lutram->iterms()) {
        // Tied read pins need no register, so they are passed over and do not spoil the answer.
        if (!t->is_used_as(DB_IPORT_RAM_READ_SIDE) || t->is_vcc_or_gnd())
            continue;
        const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
        const CDB_ATOM_OTERM *k = src ? reg_clock(src->get_atom()) : nullptr;
        // One pin that is undriven or not fed by a clocked register makes the whole read side
        // count as unregistered. The same goes for two registers on different clocks, since c
        // keeps the clock seen so far.
        if (!k || (c && c != k))
            return nullptr;
        c = k;
    }
    // Still null if there was no read pin to judge.
    return c;
}

const CDB_ATOM_OTERM *read_output_clock(const CDB_ATOM_NODE *lutram)
{
    const CDB_ATOM_OTERM *out = lutram->get_output_term_by_type(DB_OPORT_RAM_PORTB_OUT);
    const CDB_ATOM_OTERM *c = nullptr;
    if (!out)
        return nullptr;
    // The fanout is followed across hierarchy boundaries, so a register inside or outside a box
    // counts the same.
    for (const CDB_ATOM_ITERM *t : out->fanout(CDB_TRAVERSE_HIER)) {
        const CDB_ATOM_OTERM *k = reg_clock(t->get_atom());
        // All sinks have to be registers on one clock; a single other sink, such as a primary
        // output, makes the result null.
        if (!k || (c && c != k))
            return nullptr;
        c = k;
    }
    // An output without sinks gives null as well, because the loop never sets c.
    return c;
}

} // namespace

TEST(CdbServices, LutramPortsAndSurroundingRegisters)
{
    // Three LUTRAMs written on c0: one read on c1 (read address and output registered on c1), one
    // whose read address is registered on the write clock and whose output is registered on c1,
    // and a dual-clock one in simple dual-port mode with its output register packed in on c1
    // (the read address again registered on the write clock).
    const char *text = R"(.model lr
.inputs c0 c1 a b d we
.outputs y1 y3 o4
.latch b rb1 re c1 0
.subckt lutram clk=c0 waddr=a raddr2=rb1 data=d we=we out=o1
.latch o1 y1 re c1 0
.latch b rb3 re c0 0
.subckt lutram clk=c0 waddr=a raddr2=rb3 data=d we=we out=o3
.latch o3 y3 re c1 0
.latch b rb4 re c0 0
.subckt lutram2 clk=c0 clk2=c1 waddr=a raddr2=rb4 data=d we=we out=o4
.param ram_mode 3
.end
.model lutram
.inputs clk waddr raddr2 data we
.outputs out
.blackbox
.end
.model lutram2
.inputs clk clk2 waddr raddr2 data we
.outputs out
.blackbox
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "lr.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    const CDB_ATOM_NODE *m1 = r.netlist->find_atom("o1~lutram");
    const CDB_ATOM_NODE *m3 = r.netlist->find_atom("o3~lutram");
    ASSERT_TRUE(m1 && m1->is_lutram() && m3 && m3->is_lutram());
    // The clocks are compared as output terms of the input atoms, so equal pointers mean the same
    // net.
    const CDB_ATOM_OTERM *c0 = r.netlist->find_atom("c0")->get_preferred_oterm();
    const CDB_ATOM_OTERM *c1 = r.netlist->find_atom("c1")->get_preferred_oterm();
    for (const CDB_ATOM_NODE *m : {m1, m3}) {
        EXPECT_EQ(m->get_input_term_by_type(DB_IPORT_CLK0)->get_source(), c0);
        EXPECT_NE(m->get_input_term_by_type(DB_IPORT_LUTRAM_WE), nullptr);
        EXPECT_NE(m->get_input_term_by_type(DB_IPORT_RAM_WRITE_SIDE, 1), nullptr) << "address and data";
        // The registers on c1 stand outside the block and do not make it dual-clock; only a second
        // clock on the block itself would.
        EXPECT_FALSE(CUT_RAM_UTIL::is_dual_clock_ram(m));
    }
    // Simple dual port with separate read and write clocks: read side and output on c1.
    EXPECT_EQ(read_side_clock(m1), c1);
    EXPECT_EQ(read_output_clock(m1), c1);
    // Input and output clocks: read side on the write clock, output on another.
    EXPECT_EQ(read_side_clock(m3), c0);
    // The register y3 after the block runs on c1, although the read address comes from a register
    // on c0.
    EXPECT_EQ(read_output_clock(m3), c1);

    // Packed output register: dual clock, simple dual port, the write side (109) on clock 35 and
    // the read side (110) on clock 36; the read address is registered on the clock of input 35.
    const CDB_ATOM_NODE *m4 = r.netlist->find_atom("o4~lutram2");
    ASSERT_TRUE(m4 && m4->is_lutram());
    EXPECT_TRUE(CUT_RAM_UTIL::is_dual_clock_ram(m4));
    EXPECT_EQ(CUT_RAM_UTIL::get_ram_mode(m4), CDB_RAM_FLAG_SIMPLE_DUAL_PORT);
    EXPECT_EQ(m4->get_input_term_by_type(DB_IPORT_CLK0)->get_source(), c0);
    EXPECT_EQ(m4->get_input_term_by_type(DB_IPORT_CLK1)->get_source(), c1);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(m4, DB_IPORT_RAM_WRITE_SIDE), DB_IPORT_CLK0);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(m4, DB_IPORT_RAM_READ_SIDE), DB_IPORT_CLK1);
    // The text gives no clock for the output port, so the marker for no clock is expected, the
    // same value that the helper for block RAM calls none.
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(m4, DB_OPORT_RAM_PORTB_OUT),
              int(dsym_get_max_enum<DB_INPUT_PORT_TYPE>()));
    // The register rb4 that feeds the read address runs on c0, although the block's own read side
    // is set to the second clock pin. The two questions are answered separately.
    EXPECT_EQ(read_side_clock(m4), c0);
    EXPECT_EQ(read_output_clock(m4), nullptr) << "the output is not registered outside the block";
}
