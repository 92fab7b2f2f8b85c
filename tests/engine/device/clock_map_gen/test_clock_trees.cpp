// The chip-generation clock map on fitted designs of both families against a reference read off
// the routing database and the host's routing-delay data: every tree's tap-off vectors, spine
// taps and leaf spine taps, the register-coordinate tap-offs, the per-corner delays of leaves,
// register coordinates and slot gids; the dump files; the clock-structure check; the helpers'
// rules and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/device/clk/clk_block_db.h"
#include "config/rtm_cfg_switches.h"
#include "device/rtm_clock_map.h"
#include "tests/engine/device/clock_map_gen/gen_fixture.h"
#include "tests/support/test_support.h"

using namespace clock_gen_test;

namespace {

// Every tree and delay table of the map against the reference.
// ini_defaults: the load-time switches "rtm_clock_map_fill_in_vec" and "rtm_clock_map_no_default"
// are on (their defaults); off, the vectors stay unfilled and each tree's first leaf is its default.
void check_against_reference(const GEN_DESIGN &d, const RTM_CLOCK_MAP &map, bool ini_defaults = true)
{
    const REFERENCE ref = build_reference(d, ini_defaults);
    const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    ASSERT_FALSE(ref.trees.empty());
    EXPECT_EQ(map.get_clock_trees().size(), ref.trees.size());
    for (const auto &[source, rt] : ref.trees) {
        SCOPED_TRACE(source->get_string_hpath());
        const RTM_CLOCK_TREE *tree = map.find_clock_tree(source);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->get_default_leaf(), ini_defaults ? -1 : rt.first_leaf);
        // Tap-off vectors: one per row with a register, the first register at each offset, the
        // others filled from the nearest.
        std::map<int, std::vector<int32_t>> vecs;
        for (const auto &[block, v] : tree->get_tapoff_vecs())
            vecs[block] = v;
        EXPECT_EQ(vecs, rt.vecs);
        // Spine taps: the first register through each; spine taps no register passes inherit the
        // leaf from above (the first register's).
        for (const auto &[mux, leaf] : tree->get_spine_tap_map()) {
            auto it = rt.spine.find({mux.m_block_id, mux.m_direction});
            EXPECT_EQ(leaf, it == rt.spine.end() ? rt.first_leaf : it->second) << mux.m_block_id;
        }
        for (const auto &[key, leaf] : rt.spine)
            EXPECT_NE(tree->get_spine_tap_map().find(RTM_SPINE_TAP_MUX{key.first, key.second}),
                      tree->get_spine_tap_map().end());
        // The cross-sector check's spine tap of every leaf.
        EXPECT_EQ(tree->get_num_leaf_spine_taps(), rt.leaf_spine.size());
        for (const auto &[leaf, spine] : rt.leaf_spine) {
            EXPECT_EQ(tree->get_leaf_spine_tap(leaf), spine);
            EXPECT_EQ(rtm_find_spine_tap_re(leaf, hops, d.die(), map.get_block_db()), spine);
        }
        EXPECT_TRUE(tree->get_re_hop_to_leaf_map().empty());
    }
    std::map<std::pair<int, int>, DEV_GLOBAL_ID> xy;
    for (const auto &[key, gid] : map.get_xy_tapoff_map())
        xy[key] = gid;
    EXPECT_EQ(xy, ref.xy_tapoff);

    // Delays: every leaf, register place and slot gid with data, nothing else.
    MC_MICRO_DELAYS got;
    const RTM_CLOCK_DELAY_TABLE &table = map.get_delay_table();
    EXPECT_EQ(table.size(),
              map.get_re_hop_delay_ids().size() + map.get_xy_delay_ids().size() + map.get_gid_delay_ids().size());
    EXPECT_EQ(map.get_re_hop_delay_ids().size(), ref.leaf_delays.size());
    for (const auto &[leaf, expected] : ref.leaf_delays) {
        ASSERT_FALSE(expected.empty());
        auto it = map.get_re_hop_delay_ids().find(leaf);
        ASSERT_NE(it, map.get_re_hop_delay_ids().end());
        table.get_delays(it->second, got);
        EXPECT_EQ(as_vector(got), expected) << "leaf " << leaf;
    }
    EXPECT_EQ(map.get_xy_delay_ids().size(), ref.xy_delays.size());
    for (const auto &[key, expected] : ref.xy_delays) {
        auto it = map.get_xy_delay_ids().find(key);
        ASSERT_NE(it, map.get_xy_delay_ids().end());
        table.get_delays(it->second, got);
        EXPECT_EQ(as_vector(got), expected);
    }
    EXPECT_EQ(map.get_gid_delay_ids().size(), ref.gid_delays.size());
    for (const auto &[gid, expected] : ref.gid_delays) {
        auto it = map.get_gid_delay_ids().find(gid);
        ASSERT_NE(it, map.get_gid_delay_ids().end());
        table.get_delays(it->second, got);
        EXPECT_EQ(as_vector(got), expected);
    }
}

std::string read_text(const std::filesystem::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ClockTrees, TreesAndDelaysOfBothFamiliesAgainstTheRouting)
{
    GEN_OPTION_GUARD guard;
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        GEN_DESIGN d;
        d.build_gen(family, chains_design(40), s_cm_sdc, true);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(d.corners->get_num_corners(), 2);
        auto map = d.make_map();
        EXPECT_TRUE(map->is_px7_map());
        auto lines = capture_debug([&] { map->build(); });
        EXPECT_EQ(count_containing(lines, "Initializing PX7 clock map"), 1);
        EXPECT_EQ(map->get_dspf_corners().size(), 2u);
        EXPECT_TRUE(map->uses_dspf_delays());
        ASSERT_EQ(map->get_clock_trees().size(), 2u);
        check_against_reference(d, *map);
        // Several rows and offsets: the vectors are more than single entries.
        size_t longest = 0;
        for (const auto &[src, tree] : map->get_clock_trees())
            for (const auto &[block, v] : tree->get_tapoff_vecs())
                longest = std::max(longest, v.size());
        EXPECT_GT(longest, 1u);
        // The clock ids name their source terms.
        for (int id : tdc_get_clock_util()->get_clock_list())
            EXPECT_EQ(map->get_clock_id_to_oterm_vec().at(id),
                      std::vector<const CDB_ATOM_OTERM *>{
                          port_oterm(d, tdc_get_clock_util()->get_clock_name(id) == "C1" ? "c1" : "c2")});
    }
}

// The small design: a LUT RAM teaches the c1 tree too, the DSP block (clock routed as data) none.
TEST(ClockTrees, LutRamAndBlocksOfTheSmallDesign)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_ND, s_cm_design, s_cm_sdc, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    map->build();
    check_against_reference(d, *map);

    // Without LUT RAMs the c1 tree learns from its flip-flops only: the LUT RAM's place leaves the
    // register-coordinate map unless a flip-flop shares it.
    RTM_CFG::RTM_CLOCK_MAP_IGNORE_LUTRAM.set_value(true);
    auto no_lutram = d.make_map();
    no_lutram->build();
    RTM_CFG::RTM_CLOCK_MAP_IGNORE_LUTRAM.set_value(false);
    std::set<std::pair<int, int>> ff_places;
    std::pair<int, int> lutram_place{-1, -1};
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff() || a->is_lutram()) {
            int x = 0, y = 0;
            d.die()->get_gid_xy(static_cast<DEV_GLOBAL_ID>(a->get_location_index()), x, y);
            (a->is_ff() ? ff_places.insert({x, y}).first : ff_places.end());
            if (a->is_lutram())
                lutram_place = {x, y};
        }
    ASSERT_NE(lutram_place.first, -1);
    EXPECT_NE(map->get_xy_tapoff_map().find(lutram_place), map->get_xy_tapoff_map().end());
    EXPECT_EQ(no_lutram->get_xy_tapoff_map().find(lutram_place) != no_lutram->get_xy_tapoff_map().end(),
              ff_places.count(lutram_place) != 0);
}

// A corner without routing-delay data turns the delays off for the run.
TEST(ClockTrees, CornerWithoutRoutingDelayData)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.import_text(s_cm_design).fit().annotate(d.ROUTES, {TDB_TIMING_MODEL(6, TDB_TIMING_MODEL::SLOW, 42, 900)});
    d.finish(s_cm_sdc);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    auto lines = capture_debug([&] { map->build(); });
    EXPECT_EQ(count_containing(lines, "WARNING: No DSPF data for model 6_slow_900mv_42c"), 1);
    EXPECT_FALSE(map->uses_dspf_delays());
    EXPECT_TRUE(map->get_dspf_corners().empty());
    EXPECT_EQ(map->get_delay_table().size(), 0u);
    EXPECT_EQ(map->get_clock_trees().size(), 2u); // the trees do not need delays

    // Delays switched off: no corners are asked for.
    RTM_CFG::RTM_ENABLE_CLOCK_MAP_DELAYS.set_value(false);
    EXPECT_TRUE(rtm_get_dspf_delay_corners(d.corners.get()).empty());
}

TEST(ClockTrees, BenchmarksOfBothFamilies)
{
    VEXEL_REQUIRE_BENCHMARKS();
    GEN_OPTION_GUARD guard;
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    ASSERT_FALSE(designs.empty());
    int family = DEV_FAMILY_ND;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        GEN_DESIGN d;
        d.build_file(family, path);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        auto map = d.make_map();
        map->build();
        check_against_reference(d, *map);
        family = family == DEV_FAMILY_FM ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    }
}

// "re_forest.dot": the clock routes of the retimable registers as Graphviz edges, each route edge
// once; "re_hop.dump": every hop.
TEST(ClockTrees, DumpFiles)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_FM, chains_design(10), s_cm_sdc, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    map->build();
    TEMP_CWD cwd("re_forest_test_");
    map->dump_re_clock_trees();
    const std::string dot = read_text("re_forest.dot");
    const std::string head = "digraph drc {\nsize=\"7.5,10\"\nfontsize=30\ncenter=true\n";
    ASSERT_EQ(dot.substr(0, head.size()), head);
    ASSERT_GE(dot.size(), head.size() + 2);
    EXPECT_EQ(dot.substr(dot.size() - 2), "}\n");
    std::multiset<std::string> lines;
    std::istringstream body(dot.substr(head.size(), dot.size() - head.size() - 2));
    for (std::string l; std::getline(body, l);)
        lines.insert(l);
    // Reference: every parent -> child pair of the clock nets' hop trees.
    const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    std::set<TDB_RE_HOP_ID> roots;
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff())
            for (const CDB_ATOM_ITERM *clk : clock_iterms(a)) {
                TDB_RE_HOP_ID h = hops.get_re_hop_for_iterm(clk);
                while (hops.get_parent(h) != -1)
                    h = hops.get_parent(h);
                roots.insert(h);
            }
    EXPECT_EQ(roots.size(), 2u);
    std::multiset<std::string> expected;
    for (TDB_RE_HOP_ID h = 0; h < hops.get_num_re_hops(); ++h) {
        TDB_RE_HOP_ID r = h;
        while (hops.get_parent(r) != -1)
            r = hops.get_parent(r);
        if (!roots.count(r) || hops.get_parent(h) == -1)
            continue;
        expected.insert("\"" + d.die()->get_gid_name(hops.get_gid(hops.get_parent(h))) + "\" -> \"" +
                        d.die()->get_gid_name(hops.get_gid(h)) + "\"");
    }
    // The leaf lines repeat edges of the walk; as sets the two agree and the walk has each once.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(read_text("re_hop.dump"), hops.dump_all_re_hops());

    // The extra-verbose build writes the dump first.
    std::filesystem::remove("re_forest.dot");
    RTM_CFG::RTM_CLOCK_MAP_EXTRA_VERBOSE.set_value(true);
    auto lines2 = capture_debug([&] { d.make_map()->build(); });
    EXPECT_TRUE(std::filesystem::exists("re_forest.dot"));
    EXPECT_GT(count_containing(lines2, "new entry "), 0);
    EXPECT_GT(count_containing(lines2, "Filling in from root "), 0);
    EXPECT_GT(count_containing(lines2, "new spine_tap entry - map "), 0);
}

// The clock structure above every slot and tap-off of the device; a device whose rows have four
// lines lists every row block with its four sector buffers.
TEST(ClockTrees, ClockStructureCheck)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_ND, s_cm_design, s_cm_sdc, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    int failures = -1;
    auto lines = capture_debug([&] { failures = map->check_all_valid_gids(); });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count_containing(lines, "Checking place block gids: " +
                                          std::to_string(d.die()->get_place_info()->get_num_sites())),
              1);
    EXPECT_EQ(count_containing(lines, "Checking routing gids"), 1);
    EXPECT_EQ(count_containing(lines, "SUCCESS"), 1);
    EXPECT_EQ(count_containing(lines, "-- "), 0);

    DEV_DEVICE_SHAPE shape = d.die()->get_shape();
    shape.clock_lines_per_sector = 4;
    DMGR_UTILITY::create_current_device(shape);
    RTM_CLOCK_MAP four(d.tdb, d.host.mgr.get(), d.corners.get(), d.read.netlist.get());
    lines = capture_debug([&] { failures = four.check_all_valid_gids(); });
    EXPECT_EQ(failures, 0);
    int rows = 0;
    for (int s = 0; s < shape.num_sectors(); ++s)
        rows += std::min(shape.height, (s / shape.num_sectors_x() + 1) * shape.sector_height) -
                (s / shape.num_sectors_x()) * shape.sector_height;
    const int blocks = count_containing(lines, " = 4");
    EXPECT_GT(blocks, 0);
    EXPECT_LE(blocks, rows);
    EXPECT_EQ(count_containing(lines, "    SCLK_TO_ROWCLK_BUF"), 4 * blocks);
    EXPECT_EQ(count_containing(lines, "SUCCESS"), 1);
}

TEST(ClockTrees, TapOffVectorEntries)
{
    const std::vector<int32_t> v{7, -1, -1, 9, -1};
    struct CASE {
        int base;
        bool filled;
        int expected;
    } cases[] = {{0, false, 0}, {3, false, 3}, {9, false, 4}, {5, true, 4}, {1, false, 0}, {2, false, 3},
                 {4, false, 3}};
    for (const CASE &c : cases)
        EXPECT_EQ(rtm_find_tapoff_vec_entry(c.base, v, c.filled), c.expected) << c.base;
    EXPECT_EQ(rtm_find_tapoff_vec_entry(0, std::vector<int32_t>{-1}, true), 0);
    expect_internal_error([&] { rtm_find_tapoff_vec_entry(1, v, true); }, "Current sclk_vec entry is not valid");
    expect_internal_error([&] { rtm_find_tapoff_vec_entry(0, {}, true); }, "!re_hop_vec.empty()");
    expect_internal_error([&] { rtm_find_tapoff_vec_entry(-1, v, true); }, "base_offset >= 0");
    expect_internal_error([&] { rtm_find_tapoff_vec_entry(1, std::vector<int32_t>{-1, -1, -1}, false); },
                          "Failed to find entry in map");
    // The reference fill of the trees: ties go to the higher offset.
    std::vector<int32_t> a{1, -1, 2}, b{-1, 1, -1, -1, 2};
    fill_nearest(a);
    fill_nearest(b);
    EXPECT_EQ(a, (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(b, (std::vector<int32_t>{1, 1, 1, 2, 2}));
}

TEST(ClockTrees, DelayTable)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_FM, s_cm_design, nullptr, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    RTM_CLOCK_DELAY_TABLE table;
    EXPECT_EQ(table.get_num_corners(), 2u);
    EXPECT_EQ(table.add_delay_id(), 0);
    EXPECT_EQ(table.add_delay_id(), 1);
    MC_MICRO_DELAYS in;
    in[0] = MICRO_DELAY(40000, -40000, 32767, -32767);
    in[1] = MICRO_DELAY(1, -2, 3, 4);
    table.set_delays(1, in);
    MC_MICRO_DELAYS out;
    table.get_delays(1, out);
    EXPECT_EQ(out[0], MICRO_DELAY(32767, -32768, 32767, -32767)); // only values below -32767 saturate
    EXPECT_EQ(out[1], MICRO_DELAY(1, -2, 3, 4));
    table.get_delays(0, out);
    EXPECT_EQ(out[0], MICRO_DELAY(0));
    table.shrink_to_fit();
    EXPECT_EQ(table.size(), 2u);
    expect_internal_error([&] { table.get_delays(2, out); }, "id < size()");
}

// Clock-network helpers on the device's own elements, and their errors.
TEST(ClockTrees, ClockNetworkWalksAndErrors)
{
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    d.build_gen(DEV_FAMILY_FM, s_cm_design, nullptr, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto db = CLK::obtain_block_db();
    const DYGR_ROUTE_INFO &route = d.route();
    const DEV_GLOBAL_ID mux = route.find_gid(DEV_ELEMENT_SCLKMUX_RE, 3, 3, 1, 1);
    const DEV_GLOBAL_ID tap = route.get_fanin_gids(mux)[2];
    const DEV_GLOBAL_ID row = route.get_fanin_gids(tap)[0];
    const DEV_GLOBAL_ID buf = route.get_fanin_gids(row)[0];
    EXPECT_EQ(rtm_get_first_clock_fanin_gid(tap, d.die(), db.get()), row);
    EXPECT_EQ(rtm_find_sclk_gid(tap, d.die(), db.get()), buf);
    EXPECT_EQ(rtm_get_tapoff_offset(tap, buf, d.die()),
              std::abs(route.get_route_element(tap)->get_x() - route.get_route_element(buf)->get_x()));
    // The tap-offs of every line of a row share the block.
    EXPECT_EQ(rtm_get_tapoff_block_id(tap, d.die(), db.get()),
              rtm_get_tapoff_block_id(route.get_fanin_gids(mux)[0], d.die(), db.get()));
    const DEV_GLOBAL_ID spine = route.get_fanin_gids(buf)[0];
    const RTM_SPINE_TAP_MUX sm = rtm_get_spine_tap_mux(spine, db.get());
    EXPECT_TRUE(sm.is_valid());
    EXPECT_EQ(sm.m_direction, 0);
    EXPECT_FALSE(rtm_get_spine_tap_mux(mux, db.get()).is_valid()); // a clock mux has no direction
    EXPECT_FALSE(rtm_get_spine_tap_mux(DEV_ILLEGAL_GLOBAL_ID, db.get()).is_valid());
    EXPECT_EQ(rtm_get_first_clock_fanin_gid(DEV_ILLEGAL_GLOBAL_ID, d.die(), db.get()), DEV_ILLEGAL_GLOBAL_ID);

    // Slot gids: over their first clock mux and its first tap-off, in every corner.
    auto corners = rtm_get_dspf_delay_corners(d.corners.get());
    ASSERT_EQ(corners.size(), 1u);
    HIPI::UTIL util;
    int checked = 0;
    for (auto it = route.get_begin_itr_hipi_hash(); it != route.get_end_itr_hipi_hash() && checked < 200; ++it, ++checked) {
        MC_MICRO_DELAYS got;
        bool found = false;
        rtm_get_gid_dspf_delays(it->first, util, d.die(), db.get(), corners, true, got, found);
        EXPECT_TRUE(found);
        EXPECT_EQ(as_vector(got), reference_gid_delays(d, it->first));
    }
    const DEV_GLOBAL_ID carry = d.die()->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, DEV_LAB_CARRY_Z);
    MC_MICRO_DELAYS got;
    bool found = false;
    rtm_get_gid_dspf_delays(carry, util, d.die(), db.get(), corners, true, got, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(as_vector(got), reference_gid_delays(d, carry));
    // No slot, no clock mux: nothing found, all zero.
    rtm_get_gid_dspf_delays(d.die()->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, 0), util, d.die(), db.get(),
                            corners, true, got, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(got[0], MICRO_DELAY(0));

    expect_internal_error([&] { rtm_find_sclk_gid(mux, d.die(), db.get()); },
                          "dev_enum == DEV_ELEMENT_CLOCK_INVERT || dev_enum == DEV_ELEMENT_ROWCLK");
    expect_internal_error([&] { rtm_find_sclk_gid(spine, d.die(), db.get()); },
                          "dev_enum == DEV_ELEMENT_CLOCK_INVERT || dev_enum == DEV_ELEMENT_ROWCLK");
    const DEV_GLOBAL_ID wire = route.find_gid(DEV_ELEMENT_LEIM, 3, 3, 0, 0);
    expect_internal_error([&] { rtm_get_tapoff_block_id(wire, d.die(), db.get()); },
                          "No node id for rowclk_tapoff " + std::to_string(wire) + " " + d.die()->get_gid_name(wire));
}

namespace {
constexpr const char *k_ini_child_env = "VEXEL_CLOCK_MAP_INI_CHILD";
}

// Runs only as the child of the test below, with the three clock-map switches of the INI file
// turned around at load: unfilled tap-off vectors answered by the nearest entry, a default leaf
// per tree, and the structure check at the first build and in place of the dump.
TEST(ClockTreesIniChild, LoadTimeSwitches)
{
    if (std::getenv(k_ini_child_env) == nullptr)
        GTEST_SKIP() << "runs as the child of ClockTrees.LoadTimeSwitchesInAChild";
    ASSERT_FALSE(RTM_INI::rtm_clock_map_fill_in_vec);
    ASSERT_FALSE(RTM_INI::rtm_clock_map_no_default);
    ASSERT_TRUE(rtm_clock_map_check_all_valid_gids_ini());
    GEN_OPTION_GUARD guard;
    GEN_DESIGN d;
    // Few registers: the placer fills LABs evenly, so a design that fills the device leaves no row
    // of a clock region without registers and no vector unfilled.
    d.build_gen(DEV_FAMILY_FM, chains_design(4), s_cm_sdc, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    auto lines = capture_debug([&] { map->build(); });
    EXPECT_EQ(count_containing(lines, "Checking place block gids: "), 1);
    EXPECT_EQ(count_containing(lines, "SUCCESS"), 1);
    check_against_reference(d, *map, false);
    bool unfilled = false;
    for (const auto &[src, tree] : map->get_clock_trees())
        for (const auto &[block, v] : tree->get_tapoff_vecs())
            unfilled |= std::find(v.begin(), v.end(), -1) != v.end();
    EXPECT_TRUE(unfilled);
    int answered = 0;
    for (const auto &[source, tree] : map->get_clock_trees())
        for (const RTM_HIPI_SLOT &slot : located_slots(d)) {
            const int32_t leaf = map->get_clock_leaf_re_hop(source, slot);
            EXPECT_EQ(leaf, walked_leaf(d, *map, *tree, slot));
            answered += leaf != -1;
        }
    EXPECT_GT(answered, 0);
    // The dump runs the check instead; a second build does not run it again.
    TEMP_CWD cwd("re_forest_child_");
    lines = capture_debug([&] { map->dump_re_clock_trees(); });
    EXPECT_FALSE(std::filesystem::exists("re_forest.dot"));
    EXPECT_EQ(count_containing(lines, "SUCCESS"), 1);
    lines = capture_debug([&] { d.make_map()->build(); });
    EXPECT_EQ(count_containing(lines, "Checking place block gids: "), 0);
}

TEST(ClockTrees, LoadTimeSwitchesInAChild)
{
    auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << "rtm_clock_map_fill_in_vec=off\nrtm_clock_map_no_default=off\n"
                                        "rtm_clock_map_check_all_valid_gids=on\n";
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string cmd = "cd '" + dir.string() + "' && " + k_ini_child_env + "=1 '" + exe +
                      "' --gtest_filter=ClockTreesIniChild.LoadTimeSwitches 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_TRUE(RTM_INI::rtm_clock_map_fill_in_vec); // this process read no INI file
}
