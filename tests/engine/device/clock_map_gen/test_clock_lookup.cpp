// Clock leaf and clock delay look-ups: every slot of fitted designs of both families against an
// independent walk of the trees over the routing graph, clock delays against the hop delays of the
// host timing netlist, stored delays against the host's routing-delay data; the per-slot caches and
// pre-caching against the uncached answers; the regular map's look-up; edge cases and errors.
#include <gtest/gtest.h>

#include <cmath>

#include "h/ztl_bool_vector_sys.h"
#include "host/device/clk/clk_block_db.h"
#include "device/rtm_clock_map.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/engine/device/clock_map_gen/gen_fixture.h"

using namespace clock_gen_test;

namespace {

// The routing-delay figures of the clock of a location's block (a routing slot: the block whose
// clock muxes clock it): its first clock mux over that mux's first tap-off.
std::vector<MICRO_DELAY> block_delays(const GEN_DESIGN &d, DEV_GLOBAL_ID gid)
{
    int x = 0, y = 0;
    HIPI::UTIL util;
    if (!(dygr_is_router_id(gid) ? util.get_clock_block_of_hipi(gid, x, y) : d.die()->get_gid_xy(gid, x, y)))
        return {};
    const DEV_GLOBAL_ID mux = d.route().find_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, 0, 0);
    return reference_delays(d, d.route().get_fanin_gids(mux).front(), mux);
}

int32_t round_ps(float s)
{
    if (s < -1e38f)
        return static_cast<int32_t>(0x80000001);
    const double ps = static_cast<double>(s) * 1e12;
    return static_cast<int32_t>(ps >= 0 ? std::floor(ps + 0.5) : std::ceil(ps - 0.5));
}

// The clock delay at a leaf: the hops' own delays summed from the root down.
int32_t summed_clock_delay(const GEN_DESIGN &d, TDB_RE_HOP_ID leaf, bool early, const TDB_CORNER *corner)
{
    if (leaf < 0)
        return static_cast<int32_t>(0x80000001);
    const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    const TDB_RE_HOP_DELAYS &delays = d.tdb->get_re_hop_delays(corner);
    std::vector<TDB_RE_HOP_ID> chain;
    for (TDB_RE_HOP_ID h = leaf; h != -1; h = hops.get_parent(h))
        chain.insert(chain.begin(), h);
    float sum[4] = {0, 0, 0, 0};
    bool undefined[4] = {false, false, false, false};
    for (TDB_RE_HOP_ID h : chain)
        for (int i = 0; i < 4; ++i) {
            const float v = delays.get_re_hop(hops, h).m_delays[i];
            if (v < -1e38f)
                undefined[i] = true;
            sum[i] += v;
        }
    int32_t ps[4];
    for (int i = 0; i < 4; ++i)
        ps[i] = undefined[i] ? static_cast<int32_t>(0x80000001) : round_ps(sum[i]);
    return early ? std::min(ps[2], ps[3]) : std::max(ps[0], ps[1]);
}

// Uncached answers of every slot and source.
std::map<std::pair<int, const CDB_ATOM_OTERM *>, int32_t> all_leaves(const RTM_CLOCK_MAP &map,
                                                                     const std::vector<RTM_HIPI_SLOT> &slots,
                                                                     const std::vector<const CDB_ATOM_OTERM *> &sources)
{
    std::map<std::pair<int, const CDB_ATOM_OTERM *>, int32_t> out;
    for (const RTM_HIPI_SLOT &slot : slots)
        for (const CDB_ATOM_OTERM *src : sources)
            out[{slot.get_id(), src}] = map.get_clock_leaf_re_hop(src, slot);
    return out;
}

} // namespace

TEST(ClockLookup, EverySlotAgainstTheTreesOnBothFamilies)
{
    GEN_OPTION_GUARD guard;
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        GEN_DESIGN d;
        d.build_gen(family, chains_design(40), s_cm_sdc, true);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        auto map = d.make_map();
        map->build();
        const REFERENCE ref = build_reference(d);
        const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
        const std::vector<RTM_HIPI_SLOT> slots = located_slots(d);
        ASSERT_GT(slots.size(), 100u);
        int answered = 0, own = 0;
        for (const auto &[source, tree] : map->get_clock_trees()) {
            for (const RTM_HIPI_SLOT &slot : slots) {
                const int32_t leaf = map->get_clock_leaf_re_hop(source, slot);
                ASSERT_EQ(leaf, walked_leaf(d, *map, *tree, slot)) << slot.get_string(*d.host.mgr);
                answered += leaf != -1;
                // The timing analysis relies on the walked and the recorded spine tap agreeing.
                EXPECT_EQ(map->get_cached_spine_tap_re(source, slot), map->get_spine_tap_re(d.tdb, source, slot));
                for (int c = 0; c < d.corners->get_num_corners(); ++c)
                    for (bool early : {false, true})
                        EXPECT_EQ(map->get_clock_delay(d.tdb, source, slot, early, d.corners->get_corner(c)),
                                  summed_clock_delay(d, leaf, early, d.corners->get_corner(c)));
                // A register of this clock gets a leaf of its own sector and offset.
                const CDB_ATOM_NODE *atom = slot.get_atom_node(*d.host.mgr);
                if (slot.get_type() == RTM_NODE_TYPE_FF && atom && atom->is_ff() &&
                    atom->get_input_term_by_type(DB_IPORT_CLK)->get_source(CDB_TRAVERSE_HIER) == source) {
                    const REF_ROUTE mine = reference_route(d, atom->get_input_term_by_type(DB_IPORT_CLK));
                    const DEV_GLOBAL_ID tap = rtm_find_rowclk_tapoff_gid(leaf, hops, d.die(), map->get_block_db());
                    ASSERT_NE(tap, DEV_ILLEGAL_GLOBAL_ID);
                    const DEV_GLOBAL_ID buf = rtm_find_sclk_gid(tap, d.die(), map->get_block_db());
                    EXPECT_EQ(rtm_get_tapoff_offset(tap, buf, d.die()), mine.offset);
                    EXPECT_EQ(d.route().get_route_element(buf)->get_index(), mine.row_block);
                    ++own;
                }
            }
        }
        EXPECT_GT(answered, 100);
        EXPECT_EQ(own, 162); // 3 * 40 + 1 registers on c1, 40 + 1 on c2
        // Stored delays of the slots against the routing-delay data of their block's clock.
        MC_MICRO_DELAYS got;
        bool found = false;
        int with_delays = 0;
        for (const RTM_HIPI_SLOT &slot : slots) {
            map->get_slot_clock_micro_delays(slot, got, found);
            if (slot.get_type() == RTM_NODE_TYPE_FF) {
                EXPECT_TRUE(found) << slot.get_string(*d.host.mgr);
            }
            if (!found) {
                EXPECT_EQ(as_vector(got), std::vector<MICRO_DELAY>(2, MICRO_DELAY(0)));
                continue;
            }
            ++with_delays;
            EXPECT_EQ(as_vector(got), block_delays(d, slot.get_location_id(*d.host.mgr))) << slot.get_string(*d.host.mgr);
        }
        EXPECT_GT(with_delays, 100);
        // Leaves: the stored figures; an unknown leaf has none.
        for (const auto &[leaf, expected] : ref.leaf_delays) {
            map->get_clock_leaf_micro_delays(leaf, hops, got, found);
            EXPECT_TRUE(found);
            EXPECT_EQ(as_vector(got), expected);
        }
        auto lines = capture_debug([&] { map->get_clock_leaf_micro_delays(0, hops, got, found); });
        EXPECT_FALSE(found);
        EXPECT_EQ(count_containing(lines, "Couldn't find delay for clock leaf "), 1);
    }
}

// Leaves already walked to are remembered by location, and forgotten when the tree changes: after
// its maps are dropped, every slot falls back to the default leaf, as a fresh walk would.
TEST(ClockLookup, RememberedLeavesFollowTheTree)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_ND, chains_design(20), s_cm_sdc, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<RTM_HIPI_SLOT> slots = located_slots(d);
    const CDB_ATOM_OTERM *c1 = port_oterm(d, "c1");
    auto map = d.make_map();
    map->build();
    const RTM_CLOCK_TREE *tree = map->find_clock_tree(c1);
    ASSERT_NE(tree, nullptr);
    const auto first = all_leaves(*map, slots, {c1});
    EXPECT_EQ(all_leaves(*map, slots, {c1}), first); // the second round comes from memory
    int differ = 0;
    for (const auto &[key, leaf] : first)
        differ += leaf != tree->get_default_leaf();
    ASSERT_GT(differ, 0);
    map->release_tree_maps();
    for (const auto &[key, leaf] : all_leaves(*map, slots, {c1}))
        EXPECT_EQ(leaf, tree->get_default_leaf());
}

// The per-slot caches and the pre-caching over a dual graph give the uncached answers; a slot the
// dual graph lacks gets a soft check and the default leaf.
TEST(ClockLookup, CacheAndPreCacheGiveTheSameAnswers)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_ND, chains_design(30), s_cm_sdc, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<RTM_HIPI_SLOT> slots = located_slots(d);
    const std::vector<const CDB_ATOM_OTERM *> sources{port_oterm(d, "c1"), port_oterm(d, "c2")};
    TDC_CLOCK_UTIL *clocks = tdc_get_clock_util();
    int c1 = -1, c2 = -1;
    for (int id : clocks->get_clock_list())
        (clocks->get_clock_name(id) == "C1" ? c1 : c2) = id;

    // One dual-graph edge per slot but the last; its nodes see both clocks' transfers.
    RTM_DUAL_GRAPH graph(static_cast<uint32_t>(d.host.mgr->get_num_slot_ids()), d.host.mgr.get());
    std::vector<RDG_EDGE_ID> none, edges;
    for (size_t i = 0; i + 1 < slots.size(); ++i)
        edges.push_back(graph.add_edge(static_cast<uint32_t>(slots[i].get_id()), 0, 1, 0));
    std::vector<RDG_EDGE_ID> in = edges, out = edges;
    graph.add_node(none, none);
    graph.add_node(none, out);
    graph.add_node(in, none);
    for (RDG_EDGE_ID e : edges) {
        graph.get_edge(e).m_src_id = 1;
        graph.get_edge(e).m_dst_id = 2;
    }
    graph.finalize_edges();
    RTM_DOMAIN_MGR domains;
    bool found = false;
    domains.get_or_add_clock_transfer(c1, c1, found);
    domains.get_or_add_clock_transfer(c2, c2, found);
    domains.get_or_add_clock_transfer(-1, c1, found);
    RTM_CONSTRAINT_GRAPH cg(graph);
    ZTL_BOOL_VECTOR both, nothing;
    both.resize(3);
    both.set(0);
    both.set(1);
    nothing.resize(3);
    cg.add_relevant_cts(1, both);
    cg.add_relevant_cts(2, nothing);

    int32_t expected_first = -1;
    for (int percent : {100, 1}) {
        SCOPED_TRACE(percent);
        RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE.set_value(false);
        RTM_CFG::RTM_CLOCK_MAP_HASH_CACHE_MAX_SIZE_PERCENT.set_value(percent);
        auto map = d.make_map();
        map->build();
        const auto expected = all_leaves(*map, slots, sources);
        expected_first = expected.at({slots.front().get_id(), sources[0]});
        std::map<int, std::vector<MICRO_DELAY>> delays;
        MC_MICRO_DELAYS got;
        for (const RTM_HIPI_SLOT &slot : slots) {
            map->get_slot_clock_micro_delays(slot, got, found);
            delays[slot.get_id()] = as_vector(got);
        }
        RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE.set_value(true);
        auto lines = capture_debug([&] { map->pre_cache_slot_maps(graph, cg, domains); });
        EXPECT_EQ(count_containing(lines, "Pre-caching clock-map slot-to-clock-re information"), 1);
        EXPECT_EQ(count_containing(lines, "Switching clock-map cache for "), percent == 1 ? 2 : 0);
        for (const auto &[src, tree] : map->get_clock_trees()) {
            EXPECT_EQ(tree->cache_is_hash(), percent == 100);
            EXPECT_EQ(percent == 100 ? tree->get_hash_cache_size() : tree->get_vec_cache_size(),
                      percent == 100 ? slots.size() - 1 : static_cast<size_t>(d.host.mgr->get_num_slot_ids()));
            EXPECT_TRUE(tree->get_tapoff_vecs().empty()); // released
            EXPECT_TRUE(tree->get_spine_tap_map().empty());
        }
        EXPECT_TRUE(map->get_xy_delay_ids().empty());
        for (size_t i = 0; i + 1 < slots.size(); ++i) {
            for (const CDB_ATOM_OTERM *src : sources)
                ASSERT_EQ(map->get_clock_leaf_re_hop(src, slots[i]), expected.at({slots[i].get_id(), src}));
            map->get_slot_clock_micro_delays(slots[i], got, found);
            EXPECT_EQ(as_vector(got), delays[slots[i].get_id()]);
        }
        // The slot outside the dual graph.
        const unsigned long before = MSG_INTERNAL_ERROR::warning_count();
        EXPECT_EQ(map->get_clock_leaf_re_hop(sources[0], slots.back()), -1);
        EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count() - before, percent == 100 ? 1u : 0u);
    }

    // The host timing-netlist manager pre-caches right after the build once the graphs exist.
    {
        RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE.set_value(true);
        auto map = d.make_map();
        RTM_TDB_NETLIST_MGR tdb_mgr(d.tdb, d.host.mgr.get(), map.get());
        tdb_mgr.set_retiming_graphs(&graph, &cg, &domains);
        tdb_mgr.post_initial_netlist_work_done();
        EXPECT_EQ(map->get_slot_delay_ids().size(), static_cast<size_t>(d.host.mgr->get_num_slot_ids()));
        EXPECT_TRUE(map->get_xy_delay_ids().empty());
        for (const auto &[src, tree] : map->get_clock_trees())
            EXPECT_TRUE(tree->get_tapoff_vecs().empty());
        EXPECT_EQ(map->get_clock_leaf_re_hop(sources[0], slots.front()), expected_first);
    }

    // Relevant clock-transfer sets of different sizes are an internal error.
    ZTL_BOOL_VECTOR longer;
    longer.resize(4);
    cg.add_relevant_cts(2, longer);
    auto map = d.make_map();
    map->build();
    expect_internal_error([&] { map->pre_cache_slot_maps(graph, cg, domains); }, "size() == rhs.size()");
}

// The regular map answers a slot from the grid cell at its clock's row-clock tap-off; terminals
// and unknown sources miss with their lines.
TEST(ClockLookup, RegularMapLookUp)
{
    GEN_OPTION_GUARD guard;
    RTM_CFG::RTM_ENABLE_PX7_CLOCK_MAP.set_value(false);
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_FM, s_cm_design, s_cm_sdc, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    ASSERT_FALSE(map->is_px7_map());
    RTM_TDB_NETLIST_MGR tdb_mgr(d.tdb, d.host.mgr.get(), map.get());
    tdb_mgr.post_initial_netlist_work_done();
    const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    const CDB_ATOM_OTERM *c1 = port_oterm(d, "c1");
    int ff = 0, terminals = 0;
    std::vector<std::string> lines = capture_debug([&] {
        for (int id = 0; id < d.host.view->get_node_count(); ++id) {
            RNL_NODE n = d.host.view->get_node(id);
            if (n.is_null() || !d.host.mgr->is_node_keeper_site(n))
                continue;
            RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr);
            if (slot.get_type() >= RTM_NODE_TYPE_I_TERMINAL) {
                EXPECT_EQ(map->get_clock_leaf_re_hop(c1, slot), -1);
                ++terminals;
                continue;
            }
            if (slot.get_type() != RTM_NODE_TYPE_FF)
                continue;
            ++ff;
            const CDB_ATOM_ITERM *clk = slot.get_atom_node(*d.host.mgr)->get_input_term_by_type(DB_IPORT_CLK);
            const TDB_RE_HOP_ID own = hops.get_re_hop_for_iterm(clk);
            int x = 0, y = 0;
            d.die()->get_gid_xy(rtm_find_rowclk_tapoff_gid(own, hops, d.die(), map->get_block_db()), x, y);
            const RTM_CLOCK_DATA_GRID *grid = map->find_clock_data_grid(RTM_FF_LAB, RTM_CLOCK_OTERM_ID::of(c1));
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(map->get_clock_leaf_re_hop(c1, slot), grid->get_nearest_clock_data(COORDS(x, y)));
            EXPECT_EQ(map->get_clock_delay(d.tdb, c1, slot, false, d.corners->get_corner(0)),
                      summed_clock_delay(d, grid->get_nearest_clock_data(COORDS(x, y)), false,
                                         d.corners->get_corner(0)));
            // A source no register uses: no lab type has it.
            EXPECT_EQ(map->get_clock_leaf_re_hop(port_oterm(d, "a"), slot), -1);
            EXPECT_EQ(map->get_clock_delay(d.tdb, port_oterm(d, "a"), slot, true, d.corners->get_corner(0)),
                      static_cast<int32_t>(0x80000001));
        }
    });
    EXPECT_EQ(ff, 5);
    EXPECT_GT(terminals, 0);
    EXPECT_GE(count_containing(lines, "INFO: lab_type of slot "), terminals);
    EXPECT_EQ(count_containing(lines, "not found in the clock map for any lab type for slot"), ff);

    // With the tap-off places a slot needs the host timing-netlist manager.
    map->set_tdb_netlist_mgr(nullptr);
    for (int id = 0; id < d.host.view->get_node_count(); ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        if (n.is_null() || !d.host.mgr->is_node_keeper_site(n))
            continue;
        RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr);
        if (slot.get_type() != RTM_NODE_TYPE_FF)
            continue;
        expect_internal_error([&] { map->get_clock_leaf_re_hop(c1, slot); }, "rtm_tdb_netlist_mgr");
        break;
    }
}

// Clock delays: rounding half away from zero, and the late/early choice with undefined values (an
// undefined value loses against a defined one, early or late).
TEST(ClockLookup, ClockDelayRoundingAndUndefinedValues)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_FM, s_cm_design, s_cm_sdc, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    map->build();
    const CDB_ATOM_OTERM *c1 = port_oterm(d, "c1");
    const TDB_CORNER *corner = d.corners->get_corner(0);
    TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    TDB_RE_HOP_DELAYS &hd = d.tdb->get_re_hop_delays(corner);
    // An FF slot of c1 and its leaf; every hop above it made free of delay.
    RTM_HIPI_SLOT slot;
    for (const RTM_HIPI_SLOT &s : located_slots(d))
        if (s.get_type() == RTM_NODE_TYPE_FF && map->get_clock_leaf_re_hop(c1, s) != -1) {
            slot = s;
            break;
        }
    const TDB_RE_HOP_ID leaf = map->get_clock_leaf_re_hop(c1, slot);
    ASSERT_NE(leaf, -1);
    for (TDB_RE_HOP_ID h = hops.get_parent(leaf); h != -1; h = hops.get_parent(h))
        hd.set_re_hop_delays(hops, h, {0.f, 0.f, 0.f, 0.f});
    const float none = TDB_RE_HOP_NO_DELAY;
    struct CASE {
        std::array<float, 4> leaf_delays; // late rise, late fall, early rise, early fall
        int32_t late, early;
    } cases[] = {
        {{1.4e-12f, 1.0e-12f, 1.4e-12f, 1.6e-12f}, 1, 1},
        {{1.6e-12f, 1.0e-12f, 1.6e-12f, 1.6e-12f}, 2, 2},
        {{-1.6e-12f, -1.6e-12f, -1.6e-12f, -1.4e-12f}, -2, -2},
        // One undefined value of a pair: the other one, early or late.
        {{none, 3.0e-12f, 2.0e-12f, none}, 3, 2},
        {{3.0e-12f, none, none, 4.0e-12f}, 3, 4},
        {{none, none, 2.0e-12f, 5.0e-12f}, static_cast<int32_t>(0x80000001), 2},
        {{1.0e-12f, 1.0e-12f, none, none}, 1, static_cast<int32_t>(0x80000001)},
    };
    for (const CASE &c : cases) {
        hd.set_re_hop_delays(hops, leaf, c.leaf_delays);
        EXPECT_EQ(map->get_clock_delay(d.tdb, c1, slot, false, corner), c.late);
        EXPECT_EQ(map->get_clock_delay(d.tdb, c1, slot, true, corner), c.early);
    }
}

TEST(ClockLookup, RegisterSlotOfAnAtom)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_ND, s_cm_design, nullptr, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    int ff = 0;
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff()) {
            if (a->is_lcell_comb())
                expect_internal_error([&] { d.host.mgr->get_ff_atom_slot(a); }, "atom && atom->is_ff()");
            continue;
        }
        const RTM_HIPI_SLOT slot = d.host.mgr->get_ff_atom_slot(a);
        ASSERT_EQ(slot.get_type(), RTM_NODE_TYPE_FF);
        EXPECT_EQ(slot.get_atom_node(*d.host.mgr), a);
        ++ff;
    }
    EXPECT_EQ(ff, 5);
    expect_internal_error([&] { d.host.mgr->get_ff_atom_slot(nullptr); }, "atom && atom->is_ff()");
}

// Look-ups that meet a tap-off block or spine tap the tree does not know record them and, with
// RTM_CLOCK_MAP_UPDATE_MAP_ON_LOOKUP, give them the answer found (here the default leaf, after the
// structural maps were released); without it the trees stay as they are.
TEST(ClockLookup, UpdateMapOnLookUp)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_FM, chains_design(20), s_cm_sdc, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<RTM_HIPI_SLOT> slots = located_slots(d);
    const CDB_ATOM_OTERM *c1 = port_oterm(d, "c1");
    TEMP_CWD cwd("clock_update_test_"); // the extra-verbose build writes its dump files
    for (bool update : {false, true}) {
        SCOPED_TRACE(update);
        RTM_CFG::RTM_CLOCK_MAP_UPDATE_MAP_ON_LOOKUP.set_value(update);
        RTM_CFG::RTM_CLOCK_MAP_EXTRA_VERBOSE.set_value(true);
        auto map = d.make_map();
        map->build();
        map->release_tree_maps();
        map->set_multi_threaded(true);
        const RTM_CLOCK_TREE *tree = map->find_clock_tree(c1);
        ASSERT_NE(tree, nullptr);
        auto lines = capture_debug([&] {
            for (const RTM_HIPI_SLOT &slot : slots)
                EXPECT_EQ(map->get_clock_leaf_re_hop(c1, slot), -1);
        });
        EXPECT_GT(count_containing(lines, "  No-cache look-up clock leaf for "), 0);
        EXPECT_GT(count_containing(lines, "Not Found: ROWCLK_TAPOFF"), 0);
        if (!update) {
            EXPECT_TRUE(tree->get_tapoff_vecs().empty());
            EXPECT_TRUE(tree->get_spine_tap_map().empty());
            continue;
        }
        EXPECT_EQ(count_containing(lines, "Updating empty vec "), 1); // one sector
        EXPECT_EQ(count_containing(lines, "Updating spine_map "), 1);
        ASSERT_EQ(tree->get_tapoff_vecs().size(), 1u);
        EXPECT_EQ(tree->get_tapoff_vecs().begin()->second, std::vector<int32_t>{-1});
        ASSERT_EQ(tree->get_spine_tap_map().size(), 1u);
        EXPECT_EQ(tree->get_spine_tap_map().begin()->second, -1);
        // Later look-ups stop at the recorded tap-off block.
        EXPECT_GT(count_containing(lines, "Found: ROWCLK_TAPOFF"), 0);
    }
}
