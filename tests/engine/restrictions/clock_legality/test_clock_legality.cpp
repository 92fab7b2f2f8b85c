// Clock-legality check on fitted designs: registers moved into routing-register slots of a region
// with too few clock lines; the over-used clocks and the bridged slots against the host's
// legality manager run on its own from the moves (with the victim rule applied here); legal
// designs; clock changes through retiming; the victim rule's edge cases, messages and errors.
#include <gtest/gtest.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_internal_error.h"
#include "tests/engine/restrictions/clock_legality/legality_fixture.h"

using namespace legality_test;

namespace {

// Five clocks, c1 on both edges: six (clock, polarity) pairs, as many as a region has lines.
const std::string s_five = clocks_design(5, 4, {1});
const std::string s_five_sdc = clocks_sdc(5);

// The order the victim rule uses: fewer slots first, then the clock term's atom id, usage,
// literal index and polarity.
auto group_key(const LCHIP_HIPI_CONFLICT::GROUP &g)
{
    return std::make_tuple(g.gids.size(), g.clock ? static_cast<long>(g.clock->get_node()->get_id()) : -1L,
                           g.clock ? g.clock->get_any_usage_as() : -1, g.clock ? g.clock->get_literal_index() : -1,
                           g.inverted);
}

// The slots the rule bridges for the oracle's conflicts.
std::set<int> expected_bridges(const LEGALITY_DESIGN &d, const std::vector<LCHIP_HIPI_CONFLICT> &conflicts,
                               const std::map<DEV_GLOBAL_ID, TDB_NODE *> &node_of_gid)
{
    std::set<int> out;
    for (const LCHIP_HIPI_CONFLICT &c : conflicts) {
        std::vector<LCHIP_HIPI_CONFLICT::GROUP> groups = c.groups;
        std::stable_sort(groups.begin(), groups.end(),
                         [](const auto &a, const auto &b) { return group_key(a) < group_key(b); });
        uint32_t taken = 0;
        for (const auto &g : groups) {
            if (taken == std::min<uint32_t>(c.num_to_remove, 100))
                break;
            if (g.gids.empty())
                continue;
            for (DEV_GLOBAL_ID gid : g.gids)
                out.insert(d.slot_of_node(node_of_gid.at(gid)));
            ++taken;
        }
    }
    return out;
}

} // namespace

// Registers of three clocks moved into slots, two of them with the clock inverted: the region
// needs eight lines. The check reports what the manager reports, run on its own from the moves,
// and bridges the slots of the clocks with the fewest slots.
TEST(ClockLegality, OverusedRegionMatchesTheLegalityManager)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        OPTION_GUARD guard;
        guard.set_verbose(true);
        reset_rtm_statistics();
        LEGALITY_DESIGN d;
        d.build_all(family, s_five, s_five_sdc, 6);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // c2 (as it is) in three slots, c3 inverted in one, c4 inverted in two.
        std::vector<MOVE> moves{d.move(0, 2, false), d.move(1, 2, false), d.move(2, 2, false),
                                d.move(3, 3, true),  d.move(4, 4, true),  d.move(5, 4, true)};
        std::map<DEV_GLOBAL_ID, TDB_NODE *> node_of_gid;
        LCHIP_HIPI_MANAGER oracle(d.chip());
        oracle.initialize(true, false, false);
        for (const MOVE &m : moves) {
            oracle.place(m.gid, d.clock_port(m.clock), m.inverted, true);
            node_of_gid[m.gid] = m.node;
        }
        const std::vector<LCHIP_HIPI_CONFLICT> conflicts = oracle.get_illegal_hipi_re_gids();
        ASSERT_FALSE(conflicts.empty());

        const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
        RTM_RETIMING_SOLUTION solution(*d.graph);
        bool illegal = false;
        auto lines = capture_debug([&] { illegal = d.check->run(solution); });
        EXPECT_TRUE(illegal);
        EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings);
        EXPECT_EQ(d.px7().get_lchip_hipi_manager().num_placed(), moves.size());

        // The over-used clocks, conflict by conflict, in the manager's order.
        std::vector<std::string> expected_lines, got_lines;
        for (const LCHIP_HIPI_CONFLICT &c : conflicts) {
            expected_lines.push_back("Overused type " + std::to_string(c.type) + "; clock list:");
            for (size_t i = 0; i < c.groups.size(); ++i)
                expected_lines.push_back("    [" + std::to_string(i) + "]: " + c.groups[i].clock->get_string_hpath() +
                                         (c.groups[i].inverted ? ", NEG" : ""));
        }
        bool in_list = false;
        for (const std::string &l : lines) {
            if (l.rfind("Overused type ", 0) == 0)
                in_list = true;
            else if (l.rfind("    [", 0) != 0)
                in_list = false;
            if (in_list)
                got_lines.push_back(l);
        }
        EXPECT_EQ(got_lines, expected_lines);
        EXPECT_EQ(conflicts[0].type, LCHIP_HIPI_CONFLICT::REGION_INVERSION_OVERUSE);

        // The slots bridged: those of c3 and c4 (one and two slots), not the three of c2.
        const std::set<int> bridged = d.bridged_slots();
        EXPECT_EQ(bridged, expected_bridges(d, conflicts, node_of_gid));
        EXPECT_EQ(bridged, (std::set<int>{d.slot_of_node(moves[3].node), d.slot_of_node(moves[4].node),
                                          d.slot_of_node(moves[5].node)}));
        EXPECT_EQ(rtm_stat_get(rtm_stat_locations_disabled_clock_overuse), bridged.size());
        EXPECT_EQ(count_containing(lines, "Victimizing clock "), 2);
        EXPECT_EQ(count_containing(lines, "Making SLOT "), 3);
        // Clocks that only ordinary registers of the region use have no slot to bridge.
        int empty_groups = 0;
        for (const LCHIP_HIPI_CONFLICT &c : conflicts)
            for (const auto &g : c.groups)
                empty_groups += g.gids.empty();
        EXPECT_EQ(count_containing(lines, "Skipping empty clock conflict vector for clock "), empty_groups);
        EXPECT_TRUE(d.edges_of_type(RBF_EDGE::BOUNDED).empty());

        // A second check of the same solution finds the same and adds nothing new.
        const size_t num_edges = d.cg->get_num_edge_ids();
        EXPECT_TRUE(d.check->run(solution));
        EXPECT_EQ(d.cg->get_num_edge_ids(), num_edges);
    }
}

// One clock everywhere: registers moved into slots on the clock the region already carries are
// legal, and so is a solution that moves nothing.
TEST(ClockLegality, LegalSingleClockDesignFindsNothing)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        OPTION_GUARD guard;
        guard.set_verbose(true);
        LEGALITY_DESIGN d;
        d.build_all(family, clocks_design(1, 6, {}), clocks_sdc(1), 4);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
        RTM_RETIMING_SOLUTION solution(*d.graph);
        EXPECT_FALSE(d.check->run(solution));
        EXPECT_EQ(d.px7().get_lchip_hipi_manager().num_placed(), 0u);
        for (size_t i = 0; i < d.re_nodes.size(); ++i)
            d.move(i, 1, false);
        auto lines = capture_debug([&] { EXPECT_FALSE(d.check->run(solution)); });
        EXPECT_EQ(d.px7().get_lchip_hipi_manager().num_placed(), d.re_nodes.size());
        EXPECT_EQ(count_containing(lines, "        Adding RE clock " + d.clock_port(1)->get_string_hpath() + " [NON-INVERTED]"),
                  static_cast<int>(d.re_nodes.size()));
        EXPECT_EQ(d.cg->get_num_edge_ids(), 0u);
        EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings);
        // Every register site in the dual graph has its clock from before retiming.
        int ff_slots = 0;
        for (const auto &[slot_id, edge] : d.edge_of_slot)
            if (d.host.mgr->get_keeper_byte_of_anchor(slot_id) == RTM_NODE_TYPE_FF) {
                ++ff_slots;
                auto it = d.px7().get_slot_clock_map().find(static_cast<uint32_t>(slot_id));
                ASSERT_NE(it, d.px7().get_slot_clock_map().end());
                EXPECT_EQ(it->second.clock_oterm, d.clock_port(1));
                EXPECT_FALSE(it->second.inverted);
            }
        EXPECT_EQ(ff_slots, 6);
    }
}

// A register whose clock arrives with the other polarity after retiming is pinned back by a
// bound on its slot's dual-graph edge; which end and the "unexpected rval" warning follow r.
TEST(ClockLegality, ChangedClockAddsABoundedConstraint)
{
    OPTION_GUARD guard;
    guard.set_verbose(false);
    LEGALITY_DESIGN d;
    d.build_all(DEV_FAMILY_FM, clocks_design(1, 3, {}), clocks_sdc(1), 1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The register node of the first flip-flop, its clock edge turned negative.
    TDB_NODE *reg = nullptr;
    for (int id = 0; id < d.tdb->get_node_count() && !reg; ++id)
        if (TDB_NODE *n = d.tdb->get_live_node(id); n && n->is_reg() && n->get_atom() && n->get_atom()->is_ff())
            reg = n;
    ASSERT_NE(reg, nullptr);
    const int slot_id = d.slot_of_node(reg);
    const RDG_EDGE &edge = d.graph->get_edge_const(d.edge_of_slot.at(slot_id));
    const uint32_t u = static_cast<uint32_t>(edge.get_src_node_id());
    const uint32_t v = static_cast<uint32_t>(edge.get_dst_node_id());
    const uint32_t host = static_cast<uint32_t>(d.graph->get_host_node_id());
    RTM_RETIMING_SOLUTION solution(*d.graph);

    // Unchanged: nothing.
    EXPECT_FALSE(d.check->run(solution));
    EXPECT_TRUE(d.edges_of_type(RBF_EDGE::BOUNDED).empty());

    (*reg->begin_clock_edges())->set_unateness(CDB_UNATENESS_NEGATIVE);
    guard.set_verbose(false);
    RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE.set_value(true);
    // r(u) = r(v) = 2: no warning, r(u) <= -1.
    solution[u] = solution[v] = 2;
    unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    auto lines = capture_debug([&] { EXPECT_TRUE(d.check->run(solution)); });
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings);
    const std::string c1 = d.clock_port(1)->get_string_hpath();
    EXPECT_EQ(count_containing(lines, "has changed clock due to retiming: Orig " + c1 + " [NON_INVERTED] != " + c1 +
                                          " [INVERTED]"),
              1);
    EXPECT_EQ(count_containing(lines, ": rdg_node_id " + std::to_string(u) + ", upper_bound Y, rval -1"), 1);
    auto bounds = d.edges_of_type(RBF_EDGE::BOUNDED);
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0], std::make_tuple(host, u, -1, d.edge_of_slot.at(slot_id)));

    // r(u) = 0: the warning, then r(v) >= 1.
    solution[u] = solution[v] = 0;
    warnings = MSG_INTERNAL_ERROR::warning_count();
    lines = capture_debug([&] { EXPECT_TRUE(d.check->run(solution)); });
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings + 1);
    EXPECT_EQ(count_containing(lines, "unexpected rval: src=0 dst=0 for "), 1);
    bounds = d.edges_of_type(RBF_EDGE::BOUNDED);
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_NE(std::find(bounds.begin(), bounds.end(), std::make_tuple(v, host, -1, d.edge_of_slot.at(slot_id))),
              bounds.end());

    // With the fatal flag a change is an internal error.
    const RTM_HIPI_SLOT slot = d.host.mgr->get_slot_from_slot_id(slot_id);
    expect_internal_error(
        [&] { d.px7().has_source_clock_changed(d.host.view->get_rnl_node_of_tdb_node(reg), slot, d.clock_port(1), true, true); },
        "Unexpected change of clock");
}

// The victim rule on conflicts made by hand over the slots of a fitted design.
TEST(ClockLegality, VictimSelection)
{
    OPTION_GUARD guard;
    guard.set_verbose(false);
    RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE.set_value(true);
    LEGALITY_DESIGN d;
    d.build_all(DEV_FAMILY_FM, clocks_design(3, 30, {}), clocks_sdc(3), 161);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto slot = [&](size_t i) { return d.slot_of_node(d.re_nodes.at(i)); };
    auto clock = [&](int c, bool inv) { return RTM_SLOT_CLOCK{d.clock_port(c), inv}; };
    auto entry = [&](RTM_SLOT_CLOCK c, std::vector<int32_t> slots) { return RTM_CLOCK_CONFLICT_ENTRY{c, slots}; };

    // No victims needed: nothing changes.
    RTM_CLOCK_CONFLICT none{{entry(clock(1, false), {slot(0)})}, 3, 0};
    auto lines = capture_debug([&] { EXPECT_EQ(d.check->fix_clock_conflict(none), 0u); });
    EXPECT_EQ(count_containing(lines, "no conflicts to fix"), 1);
    EXPECT_EQ(d.cg->get_num_edge_ids(), 0u);

    // Two victims among clocks of 3, 1 and 1 slots: the two one-slot clocks, in clock order; an
    // empty entry is passed over.
    RTM_CLOCK_CONFLICT two{{entry(clock(1, false), {slot(0), slot(1), slot(2)}), entry(clock(3, false), {slot(3)}),
                            entry(clock(2, true), {}), entry(clock(2, false), {slot(4)})},
                           3,
                           2};
    lines = capture_debug([&] { EXPECT_EQ(d.check->fix_clock_conflict(two), 2u); });
    EXPECT_EQ(d.bridged_slots(), (std::set<int>{slot(3), slot(4)}));
    const std::string c2 = d.clock_port(2)->get_string_hpath(), c3 = d.clock_port(3)->get_string_hpath();
    std::vector<std::string> victims;
    for (const auto &l : lines)
        if (l.rfind("Victimizing clock ", 0) == 0 || l.rfind("Skipping empty clock conflict vector", 0) == 0)
            victims.push_back(l);
    EXPECT_EQ(victims, (std::vector<std::string>{"Skipping empty clock conflict vector for clock " + c2 + ", NEG",
                                                 "Victimizing clock " + c2, "Victimizing clock " + c3}));

    // A clock with a slot that must keep a register is skipped whole; an unidentified slot and
    // a slot outside the dual graph protect their clocks too; the next clock is taken.
    const size_t edges_before = d.cg->get_num_edge_ids();
    d.graph->get_edge(d.edge_of_slot.at(slot(6))).m_reg_min = 1;
    RTM_CLOCK_CONFLICT skip{{entry(clock(1, false), {slot(5), slot(6)}), entry(clock(2, false), {-1, slot(7)}),
                             entry(clock(3, false), {slot(8), slot(9), slot(10)})},
                            3,
                            1};
    msg_set_debug_level("RTM", 2);
    lines = capture_debug([&] { EXPECT_EQ(d.check->fix_clock_conflict(skip), 1u); });
    EXPECT_EQ(count_containing(lines, "because min_reg > 0"), 1);
    EXPECT_EQ(count_containing(lines, "Skipping clock " + c2 + "; victim slot -1 is not identifiable"), 1);
    EXPECT_EQ(d.cg->get_num_edge_ids(), edges_before + 3);
    EXPECT_EQ(d.bridged_slots(), (std::set<int>{slot(3), slot(4), slot(8), slot(9), slot(10)}));

    // Every clock protected: the overuse stays, with a soft warning instead of a stop.
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    RTM_CLOCK_CONFLICT stuck{{entry(clock(1, false), {slot(6)}), entry(clock(2, false), {-1})}, 3, 1};
    EXPECT_EQ(d.check->fix_clock_conflict(stuck), 0u);
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings + 1);

    // A need of 150 over 150 clocks victimizes 100.
    RTM_CLOCK_CONFLICT many;
    many.overused_type = 3;
    many.num_victims = 150;
    for (size_t i = 0; i < 150; ++i)
        many.illegal_hipi_slots.push_back(entry(clock(1 + static_cast<int>(i % 3), i % 2 != 0), {slot(11 + i)}));
    const uint64_t disabled = rtm_stat_get(rtm_stat_locations_disabled_clock_overuse);
    EXPECT_EQ(d.check->fix_clock_conflict(many), 100u);
    EXPECT_EQ(rtm_stat_get(rtm_stat_locations_disabled_clock_overuse), disabled + 100);

    // More victims than clocks, and a flip-flop slot, are internal errors.
    RTM_CLOCK_CONFLICT too_many{{entry(clock(1, false), {slot(0)})}, 3, 2};
    expect_internal_error([&] { d.check->fix_clock_conflict(too_many); },
                          "num_victims <= conflict.illegal_hipi_slots.size()");
    int ff_slot = -1;
    for (const auto &[id, e] : d.edge_of_slot)
        if (d.host.mgr->get_keeper_byte_of_anchor(id) == RTM_NODE_TYPE_FF)
            ff_slot = id;
    RTM_CLOCK_CONFLICT ff{{entry(clock(1, false), {ff_slot})}, 3, 1};
    expect_internal_error([&] { d.check->fix_clock_conflict(ff); },
                          "Do not support clock pulse restrictions on FF slot ");
}

// The manager's global ids become slot ids; a gid without a node becomes -1 with its line.
TEST(ClockLegality, ConflictConversion)
{
    OPTION_GUARD guard;
    guard.set_verbose(false);
    RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE.set_value(true);
    LEGALITY_DESIGN d;
    d.build_all(DEV_FAMILY_ND, clocks_design(2, 3, {}), clocks_sdc(2), 2);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const DEV_GLOBAL_ID g0 = d.tdb->get_re_gid_for_node(d.re_nodes[0]);
    const DEV_GLOBAL_ID g1 = d.tdb->get_re_gid_for_node(d.re_nodes[1]);
    LCHIP_HIPI_CONFLICT c;
    c.type = LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE;
    c.num_to_remove = 1;
    c.groups.push_back({{g0, g1}, false, d.clock_port(1)});
    c.groups.push_back({{0x80fffff0u}, true, d.clock_port(2)});
    RTM_CLOCK_CONFLICT out;
    auto lines = capture_debug([&] { out = d.px7().convert_conflict(c); });
    EXPECT_EQ(out.overused_type, 3u);
    EXPECT_EQ(out.num_victims, 1u);
    ASSERT_EQ(out.illegal_hipi_slots.size(), 2u);
    EXPECT_EQ(out.illegal_hipi_slots[0].clock, (RTM_SLOT_CLOCK{d.clock_port(1), false}));
    EXPECT_EQ(out.illegal_hipi_slots[0].illegal_hipi_slots,
              (std::vector<int32_t>{d.slot_of_node(d.re_nodes[0]), d.slot_of_node(d.re_nodes[1])}));
    EXPECT_EQ(out.illegal_hipi_slots[1].illegal_hipi_slots, std::vector<int32_t>{-1});
    EXPECT_EQ(out.illegal_hipi_slots[1].clock.to_string(), d.clock_port(2)->get_string_hpath() + ", NEG");
    EXPECT_EQ(count_containing(lines, "WARNING: No node for gid " + std::to_string(0x80fffff0u)), 1);
    EXPECT_EQ(RTM_SLOT_CLOCK{}.to_string(), "<null>");

    // A register in a slot reached by two clocks is an internal error.
    d.move(0, 1, false);
    d.move(0, 2, false);
    RTM_RETIMING_SOLUTION solution(*d.graph);
    expect_internal_error([&] { d.check->run(solution); }, "Have multiple different clocks connected to tdb node ");
}

// Free flip-flops behind LUTs: each LAB keeps the clock of its flip-flops (read here off the
// placed atoms); a free flip-flop of a LAB that gets another clock becomes a bridge, one that
// gets the LAB's clock stays. With the switch off the LAB map stays empty. (Family ND: its free
// flip-flop rule needs no output mapping, which the fitter does not write.)
TEST(ClockLegality, FreeFlipFlopsKeepTheirLabsClock)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        OPTION_GUARD guard;
        guard.set_verbose(false);
        reset_rtm_statistics();
        LEGALITY_DESIGN d;
        // The rule takes one clock per LAB: the placement keeps the two clocks in LABs apart.
        d.place_options.lab_clocks = 1;
        d.build_all(DEV_FAMILY_ND, clocks_design(2, 8, {}), clocks_sdc(2), 1, on);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::map<std::pair<int, int>, const CDB_ATOM_OTERM *> lab_clock;
        for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER)) {
            int x = 0, y = 0;
            if (a->is_ff() && a->is_placed() &&
                d.die()->get_gid_xy(static_cast<DEV_GLOBAL_ID>(a->get_location_index()), x, y))
                lab_clock.emplace(std::make_pair(x, y), a->get_input_term_by_type(DB_IPORT_CLK)->get_source());
        }
        std::map<std::pair<int, int>, const CDB_ATOM_OTERM *> got;
        for (const auto &[xy, clk] : d.px7().get_lab_clock_map())
            got[xy] = clk;
        if (!on) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_EQ(got, lab_clock);

        // Two free flip-flop sites of one LAB that has a clock.
        std::map<std::pair<int, int>, std::vector<TDB_NODE *>> free_ffs;
        for (int id = 0; id < d.host.view->get_node_count(); ++id) {
            RNL_NODE n = d.host.view->get_node(id);
            if (n.is_null() || d.host.mgr->get_node_type(n) != RTM_NODE_TYPE_FREE_FF)
                continue;
            int x = 0, y = 0;
            const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr);
            ASSERT_TRUE(d.die()->get_gid_xy(slot.get_location_id(*d.host.mgr), x, y));
            free_ffs[{x, y}].push_back(n.tdb());
        }
        std::pair<int, int> lab{-1, -1};
        for (const auto &[xy, nodes] : free_ffs)
            if (nodes.size() >= 2 && lab_clock.count(xy))
                lab = xy;
        ASSERT_NE(lab.first, -1) << "no LAB with two free flip-flop sites among " << free_ffs.size() << " LABs, map " << d.free_ff_map->size();
        const int own = lab_clock.at(lab) == d.clock_port(1) ? 1 : 2;
        TDB_NODE *keep = free_ffs[lab][0], *bridge = free_ffs[lab][1];
        d.move_to(keep, own, false);
        d.move_to(bridge, 3 - own, false);
        RTM_RETIMING_SOLUTION solution(*d.graph);
        const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
        EXPECT_TRUE(d.check->run(solution));
        EXPECT_EQ(d.bridged_slots(), std::set<int>{d.slot_of_node(bridge)});
        EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings);
        // The working copy of the map is rebuilt at every check: the same result again, and
        // free flip-flops count in no region of the manager.
        EXPECT_TRUE(d.check->run(solution));
        EXPECT_EQ(d.bridged_slots(), std::set<int>{d.slot_of_node(bridge)});
        EXPECT_EQ(d.px7().get_lchip_hipi_manager().num_placed(), 0u);
        EXPECT_EQ(rtm_stat_get(rtm_stat_locations_disabled_clock_overuse), 0u);
    }
}

// A register the fitter already put into a routing-register slot: known by its location, checked
// for a clock change rather than placed again, and named when it leaves its slot.
TEST(ClockLegality, PrePlacedRoutingRegister)
{
    OPTION_GUARD guard;
    guard.set_verbose(true);
    LEGALITY_DESIGN d;
    CDB_ATOM_NODE *hipi = nullptr;
    d.before_typing = [&](LEGALITY_DESIGN &des) {
        for (CDB_ATOM_NODE *a : des.read.netlist->nodes(CDB_TRAVERSE_HIER))
            if (a->is_ff() && !hipi)
                hipi = a;
        const DEV_GLOBAL_ID gid = des.tdb->get_re_gid_for_node(des.re_nodes[0]);
        hipi->set_kind(CDB_PRIM_KIND_HIPI_REG);
        hipi->set_location(des.die()->get_element_enum(gid), static_cast<int32_t>(gid));
    };
    d.build_all(DEV_FAMILY_FM, clocks_design(1, 4, {}), clocks_sdc(1), 2);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(hipi, nullptr);
    const DEV_GLOBAL_ID gid = d.tdb->get_re_gid_for_node(d.re_nodes[0]);
    const auto &by_gid = d.px7().get_hipi_reg_by_gid();
    ASSERT_NE(by_gid.find(gid), by_gid.end());
    EXPECT_EQ(by_gid.find(gid)->second, hipi);
    // Its slot is the routing element's, with the register's clock from before retiming.
    const int slot_id = d.re_nodes[0]->get_id(); // the anchor of the register's site
    EXPECT_EQ(d.host.mgr->get_keeper_byte_of_anchor(slot_id), RTM_NODE_TYPE_RE);
    auto rec = d.px7().get_slot_clock_map().find(static_cast<uint32_t>(slot_id));
    ASSERT_NE(rec, d.px7().get_slot_clock_map().end());
    EXPECT_EQ(rec->second.clock_oterm, d.clock_port(1));

    RTM_RETIMING_SOLUTION solution(*d.graph);
    const unsigned long warnings = MSG_INTERNAL_ERROR::warning_count();
    auto lines = capture_debug([&] { EXPECT_FALSE(d.check->run(solution)); });
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), warnings);
    // The manager holds it from its own start; the check adds nothing for it.
    EXPECT_EQ(d.px7().get_lchip_hipi_manager().num_placed(), 1u);
    EXPECT_EQ(count_containing(lines, "Adding RE clock"), 0);
    EXPECT_EQ(d.cg->get_num_edge_ids(), 0u);

    // Retimed out of its slot.
    TDB_NODE *keeper = d.host.view->get_tdb_node(d.host.mgr->get_keeper_site_of_anchor(d.host.view->get_node(slot_id)));
    ASSERT_NE(keeper, nullptr);
    keeper->set_flags(keeper->get_flags() & ~TDB_NODE_FLAG_REGISTER);
    lines = capture_debug([&] { EXPECT_FALSE(d.check->run(solution)); });
    EXPECT_EQ(count_containing(lines, "        Should be unplacing hipi atom " + hipi->get_string_hpath()), 1);
}
