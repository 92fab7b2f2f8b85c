// The regular clock map on fitted designs against a brute-force nearest-site reference built from
// the atoms and the routing database; the grid fill; lab types; the clock-id-to-source table; the
// options that switch the map; and the slot keeper records of the host timing-netlist manager.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "host/device/clk/clk_block_db.h"
#include "host/device/hipi/hipi_util.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "config/rtm_cfg.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/support/test_support.h"

using namespace clock_map_test;

namespace {

// One register site of the reference: where its clock leaf serves the map.
struct SITE {
    int lab_type;
    const CDB_ATOM_OTERM *source;
    COORDS at;
    TDB_RE_HOP_ID leaf;
};

// The register sites of a fitted design in clock-input node order: globally clocked registers,
// RAMs and DSP blocks, placed at their route's row-clock tap-off (or at their own location).
std::vector<SITE> reference_sites(const CM_DESIGN &d, bool at_tapoff, bool single_lab_type)
{
    std::vector<SITE> sites;
    for (int id = 0; id < d.tdb->get_node_count(); ++id) {
        const TDB_NODE *n = d.tdb->get_live_node(id);
        const CDB_ATOM_ITERM *t = n ? n->get_iterm() : nullptr;
        if (!t || !t->is_global())
            continue;
        const CDB_ATOM_NODE *a = t->get_atom();
        int lab = a->is_ff() ? 0 : a->is_lutram() ? 3 : a->is_ram() ? 1 : a->is_mac() ? 2 : -1;
        if (lab < 0)
            continue;
        SITE s;
        s.lab_type = single_lab_type ? 0 : lab;
        s.source = t->get_source();
        s.leaf = d.tdb->get_re_hop_manager().get_re_hop_for_iterm(t);
        DEV_GLOBAL_ID place = at_tapoff ? first_of_kind(route_gids(*d.routing(), t), d.die(), DEV_ELEMENT_ROWCLK_TAPOFF)
                                        : static_cast<DEV_GLOBAL_ID>(a->get_location_index());
        EXPECT_TRUE(d.die()->get_gid_xy(place, s.at.x, s.at.y));
        sites.push_back(s);
    }
    return sites;
}

// Every grid of the map against the sites: one grid per (lab type, source) with sites, bounds from -1
// to the device's largest coordinates, each site's cell holding the first site's leaf there, and
// every other cell the leaf of a site at the smallest four-neighbour distance.
void check_regular_map(const RTM_CLOCK_MAP &map, const std::vector<SITE> &sites)
{
    const DEV_BASIC_INFO &info = DMGR_UTILITY::get_current_device()->get_basic_info();
    const int max_x = info.get_location_int(DEV_LOCATION_X), max_y = info.get_location_int(DEV_LOCATION_Y);
    std::map<std::pair<int, const CDB_ATOM_OTERM *>, std::vector<SITE>> groups;
    for (const SITE &s : sites)
        groups[{s.lab_type, s.source}].push_back(s);
    size_t grids = 0;
    for (int lab = 0; lab < RTM_NUM_LAB_TYPES; ++lab)
        grids += map.get_clock_oterm_map(lab).size();
    EXPECT_EQ(grids, groups.size());
    for (const auto &[key, members] : groups) {
        SCOPED_TRACE(std::string(rtm_lab_type_to_string(key.first)) + " " + key.second->get_string_hpath());
        const RTM_CLOCK_DATA_GRID *grid = map.find_clock_data_grid(key.first, RTM_CLOCK_OTERM_ID::of(key.second));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->get_min_x(), -1);
        EXPECT_EQ(grid->get_max_x(), max_x);
        EXPECT_EQ(grid->get_min_y(), -1);
        EXPECT_EQ(grid->get_max_y(), max_y);
        for (const SITE &s : members) {
            const SITE *first = &s;
            for (const SITE &o : members)
                if (o.at.x == s.at.x && o.at.y == s.at.y) {
                    first = &o;
                    break;
                }
            EXPECT_EQ(grid->get_nearest_clock_data(s.at), first->leaf);
        }
        for (int y = -1; y <= max_y; ++y)
            for (int x = -1; x <= max_x; ++x) {
                int best = INT_MAX;
                for (const SITE &s : members)
                    best = std::min(best, std::abs(s.at.x - x) + std::abs(s.at.y - y));
                const int32_t leaf = grid->get_nearest_clock_data(COORDS(x, y));
                bool nearest = false;
                for (const SITE &s : members)
                    nearest |= s.leaf == leaf && std::abs(s.at.x - x) + std::abs(s.at.y - y) == best;
                EXPECT_TRUE(nearest) << "cell " << x << "," << y;
            }
    }
}

const CDB_ATOM_OTERM *port_oterm(const CM_DESIGN &d, const char *name)
{
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_input() && a->get_string_hpath() == name)
            return a->get_single_oterm();
    return nullptr;
}

} // namespace

TEST(ClockMap, RegularMapIsTheNearestRegisterSiteOfEachClock)
{
    CLOCK_OPTION_GUARD guard;
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        CM_DESIGN d;
        d.build(family);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        auto map = d.make_map();
        EXPECT_FALSE(map->is_px7_map());
        EXPECT_TRUE(map->uses_rowclk_tapoff_map());
        EXPECT_TRUE(map->uses_dspf_delays()); // the synthetic parts' base device
        map->build();
        std::vector<SITE> sites = reference_sites(d, true, false);
        ASSERT_EQ(sites.size(), 7u); // five registers, the LUT RAM and the DSP block
        check_regular_map(*map, sites);
        // Registers on both edges of one clock share its grid: the map is keyed by the source.
        EXPECT_EQ(map->get_clock_oterm_map(RTM_FF_LAB).size(), 2u);
        EXPECT_EQ(map->get_clock_oterm_map(RTM_LUTRAM_LAB).size(), 1u);
        EXPECT_EQ(map->get_clock_oterm_map(RTM_DSP_LAB).size(), 1u);
    }
}

TEST(ClockMap, OwnLocationsAndSingleLabType)
{
    CLOCK_OPTION_GUARD guard;
    CM_DESIGN d;
    d.build(DEV_FAMILY_ND);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    RTM_CFG::RTM_CLOCK_MAP_USE_ROWCLK_TAPOFF_MAP.set_value(false);
    auto own = d.make_map();
    own->build();
    check_regular_map(*own, reference_sites(d, false, false));

    RTM_CFG::RTM_CLOCK_MAP_USE_ROWCLK_TAPOFF_MAP.set_value(true);
    RTM_CFG::RTM_CLOCK_MAP_SINGLE_LAB_TYPE.set_value(true);
    auto single = d.make_map();
    single->build();
    check_regular_map(*single, reference_sites(d, true, true));
    EXPECT_EQ(single->get_clock_oterm_map(RTM_LUTRAM_LAB).size(), 0u);
}

// Switched off, the map stays empty; the chip-generation variant keeps trees, not grids.
TEST(ClockMap, DisabledAndChipGenerationVariants)
{
    CLOCK_OPTION_GUARD guard;
    CM_DESIGN d;
    d.build(DEV_FAMILY_FM);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    RTM_CFG::RTM_ENABLE_CLOCK_MAP.set_value(false);
    auto off = d.make_map();
    auto lines = capture_debug([&] { off->build(); });
    EXPECT_EQ(count_containing(lines, "Initializing"), 0);
    for (int lab = 0; lab < RTM_NUM_LAB_TYPES; ++lab)
        EXPECT_EQ(off->get_clock_oterm_map(lab).size(), 0u);
    EXPECT_TRUE(off->get_clock_id_to_oterm_vec().empty());

    RTM_CFG::RTM_ENABLE_CLOCK_MAP.set_value(true);
    RTM_CFG::RTM_ENABLE_PX7_CLOCK_MAP.set_value(true);
    auto px7 = d.make_map();
    EXPECT_TRUE(px7->is_px7_map());
    EXPECT_EQ(px7->get_delay_table().get_num_corners(), MC_MICRO_DELAYS::s_num_corners);
    lines = capture_debug([&] { px7->build(); });
    EXPECT_EQ(count_containing(lines, "Initializing PX7 clock map"), 1);
    for (int lab = 0; lab < RTM_NUM_LAB_TYPES; ++lab)
        EXPECT_EQ(px7->get_clock_oterm_map(lab).size(), 0u);
    EXPECT_EQ(px7->get_clock_trees().size(), 2u);
    EXPECT_EQ(off->get_clock_trees().size(), 0u);
}

// The clock ids of the timing analysis name their source terms; the dump lists them.
TEST(ClockMap, ClockIdsToSourceTerms)
{
    CLOCK_OPTION_GUARD guard;
    CM_DESIGN d;
    d.build(DEV_FAMILY_FM);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    RTM_CFG::RTM_CLOCK_MAP_EXTRA_VERBOSE.set_value(true);
    RTM_CFG::RTM_CLOCK_MAP_VERBOSE.set_value(true);
    auto map = d.make_map();
    auto lines = capture_debug([&] { map->build(); });
    TDC_CLOCK_UTIL *clocks = tdc_get_clock_util();
    ASSERT_EQ(clocks->get_num_clocks(), 2);
    int largest = -1;
    for (int id : clocks->get_clock_list()) {
        largest = std::max(largest, id);
        const CDB_ATOM_OTERM *expected = port_oterm(d, clocks->get_clock_name(id) == "C1" ? "c1" : "c2");
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(map->get_clock_id_to_oterm_vec().at(id), std::vector<const CDB_ATOM_OTERM *>{expected});
        const TDB_NODE *n = d.tdb->get_tdb_node_from_oterm(expected);
        EXPECT_EQ(count_containing(lines, "    Clock id " + std::to_string(id) + ": " + std::to_string(n->get_id()) +
                                              ":" + tdb_node_name(n, d.tdb)),
                  1);
    }
    EXPECT_EQ(map->get_clock_id_to_oterm_vec().size(), static_cast<size_t>(largest + 1));
    EXPECT_EQ(count_containing(lines, "Clock ID to OTERM map:"), 1);
    EXPECT_EQ(count_containing(lines, "Initializing regular clock map"), 1);
    EXPECT_EQ(count_containing(lines, "Building clock map"), 1);
    EXPECT_EQ(count_containing(lines, ", lab_type FF_LAB"), 5);
    EXPECT_EQ(count_containing(lines, ", lab_type LUTRAM_LAB"), 1);

    // A term already listed is not added twice; a clock id past the table is an internal error.
    const CDB_ATOM_OTERM *c1 = port_oterm(d, "c1");
    const size_t before = map->get_clock_id_to_oterm_vec()[0].size();
    map->add_clock_id_oterm(0, map->get_clock_id_to_oterm_vec()[0].front());
    EXPECT_EQ(map->get_clock_id_to_oterm_vec()[0].size(), before);
    expect_internal_error([&] { map->add_clock_id_oterm(largest + 1, c1); }, "clock_id < m_clock_id_to_oterm_vec.size()");
    expect_internal_error([&] { map->add_clock_id_oterm(-1, c1); }, "clock_id < m_clock_id_to_oterm_vec.size()");
}

// Without any clock the table is empty; the grids are built all the same.
TEST(ClockMap, NoClocksDefined)
{
    CLOCK_OPTION_GUARD guard;
    CM_DESIGN d;
    d.build(DEV_FAMILY_FM, s_cm_design, nullptr);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    map->build();
    EXPECT_TRUE(map->get_clock_id_to_oterm_vec().empty());
    check_regular_map(*map, reference_sites(d, true, false));
}

// Unplaced registers are skipped when they are routing registers and an internal error otherwise; a
// source left without any placed register keeps a grid without clock data. A global clock whose
// route has no row-clock tap-off is an internal error of the tap-off map.
TEST(ClockMap, UnplacedRegistersAndRoutesWithoutTapOff)
{
    CLOCK_OPTION_GUARD guard;
    CM_DESIGN d;
    d.build(DEV_FAMILY_FM, s_cm_design, nullptr);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::vector<CDB_ATOM_NODE *> on_c2;
    CDB_ATOM_NODE *q1 = nullptr;
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff()) {
            if (a->get_input_term_by_type(DB_IPORT_CLK)->get_source() == port_oterm(d, "c2"))
                on_c2.push_back(a);
            else if (a->get_string_hpath() == "q1")
                q1 = a;
        }
    ASSERT_EQ(on_c2.size(), 2u);
    ASSERT_NE(q1, nullptr);
    const int32_t q1_location = q1->get_location_index();
    const int q1_kind = q1->get_element_kind();
    q1->clear_location();
    expect_internal_error([&] { d.make_map()->build(); }, "CUT_ATOM_UTIL::is_hipi_marked_reg(atom)");
    q1->set_location(q1_kind, q1_location);

    for (CDB_ATOM_NODE *a : on_c2) {
        a->clear_location();
        a->set_kind(CDB_PRIM_KIND_HIPI_REG);
    }
    auto map = d.make_map();
    map->build();
    const RTM_CLOCK_DATA_GRID *empty = map->find_clock_data_grid(RTM_FF_LAB, RTM_CLOCK_OTERM_ID::of(port_oterm(d, "c2")));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_nearest_clock_data(COORDS(0, 0)), RTM_CLOCK_DATA_GRID::INVALID);
    EXPECT_NE(map->find_clock_data_grid(RTM_FF_LAB, RTM_CLOCK_OTERM_ID::of(port_oterm(d, "c1"))), nullptr);

    // The clock input of q1 now hangs directly below a device clock line.
    const CDB_ATOM_ITERM *clk = q1->get_input_term_by_type(DB_IPORT_CLK);
    const DEV_GLOBAL_ID gclk = first_of_kind(route_gids(*d.routing(), clk), d.die(), DEV_ELEMENT_GCLK);
    ASSERT_NE(gclk, DEV_ILLEGAL_GLOBAL_ID);
    TDB_RE_HOP_ID hop = d.tdb->get_re_hop_manager().add_re_hop(TDB_ILLEGAL_ID, gclk, CDB_UNATENESS_POSITIVE);
    d.tdb->override_re_hop_for_ic_edge(d.tdb->get_ic_edge_to_iterm(clk), hop);
    expect_internal_error([&] { d.make_map()->build(); }, "rowclk_tapoff_gid != DEV_ILLEGAL_GLOBAL_ID");
    RTM_CFG::RTM_CLOCK_MAP_USE_ROWCLK_TAPOFF_MAP.set_value(false);
    auto own = d.make_map();
    own->build();
    EXPECT_EQ(own->find_clock_data_grid(RTM_FF_LAB, RTM_CLOCK_OTERM_ID::of(port_oterm(d, "c1")))
                  ->get_nearest_clock_data(COORDS(q1->get_x(), q1->get_y())),
              hop);
}

TEST(ClockMap, GridFillAndBounds)
{
    RTM_CLOCK_DATA_GRID one;
    EXPECT_TRUE(one.is_empty());
    one.set_bounds(-1, 3, -1, 2);
    EXPECT_TRUE(one.set_clock_data_if_invalid(COORDS(2, 0), 42));
    EXPECT_FALSE(one.set_clock_data_if_invalid(COORDS(2, 0), 43)); // the first leaf stays
    one.fill_by_nearest();
    for (int y = -1; y <= 2; ++y)
        for (int x = -1; x <= 3; ++x)
            EXPECT_EQ(one.get_nearest_clock_data(COORDS(x, y)), 42);
    EXPECT_EQ(one.queue_size(), 0u);

    // Equally near cells take the leaf of the site set first.
    RTM_CLOCK_DATA_GRID two;
    two.set_bounds(0, 4, 0, 2);
    two.set_clock_data_if_invalid(COORDS(0, 0), 7);
    two.set_clock_data_if_invalid(COORDS(4, 2), 9);
    two.fill_by_nearest();
    EXPECT_EQ(two.get_nearest_clock_data(COORDS(2, 1)), 7);
    EXPECT_EQ(two.get_nearest_clock_data(COORDS(1, 0)), 7);
    EXPECT_EQ(two.get_nearest_clock_data(COORDS(4, 1)), 9);
    EXPECT_EQ(two.get_nearest_clock_data(COORDS(3, 2)), 9);

    expect_internal_error([&] { two.get_nearest_clock_data(COORDS(5, 0)); }, "coords=5, 0, bounds=x:0 to 4, y:0 to 2");
    expect_internal_error([&] { two.set_clock_data_if_invalid(COORDS(0, -1), 1); },
                          "coords=0, -1, bounds=x:0 to 4, y:0 to 2");
    RTM_CLOCK_DATA_GRID none;
    none.set_bounds(0, 1, 0, 1);
    expect_internal_error([&] { none.fill_by_nearest(); }, "!bfs_queue.empty()");
}

TEST(ClockMap, LabTypes)
{
    CLOCK_OPTION_GUARD guard;
    const std::pair<int, const char *> names[] = {{0, "FF_LAB"},     {1, "RAM_LAB"},  {2, "DSP_LAB"},
                                                  {3, "LUTRAM_LAB"}, {4, "DDIO_LAB"}, {6, "UNKNOWN_LAB"}};
    for (auto [value, text] : names)
        EXPECT_STREQ(rtm_lab_type_to_string(value), text);
    expect_internal_error([] { rtm_lab_type_to_string(5); }, "Unknown lab type: 5");
    expect_internal_error([] { rtm_lab_type_to_string(-1); }, "Unknown lab type: -1");

    CM_DESIGN d;
    d.build(DEV_FAMILY_FM, s_cm_design, nullptr);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::map<std::string, int> atom_labs;
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (a->is_ff() || a->is_lutram() || a->is_mac())
            atom_labs[a->get_string_hpath()] = rtm_get_atom_lab_type(a);
        else if (a->is_lcell_comb())
            expect_internal_error([&] { rtm_get_atom_lab_type(a); },
                                  "unsupported atom type for atom " + std::to_string(a->get_id()) + "(");
    }
    EXPECT_EQ(atom_labs["q1"], RTM_FF_LAB);
    int lutram = 0, dsp = 0;
    for (auto &[name, lab] : atom_labs) {
        lutram += lab == RTM_LUTRAM_LAB;
        dsp += lab == RTM_DSP_LAB;
    }
    EXPECT_EQ(lutram, 1);
    EXPECT_EQ(dsp, 1);

    // Slots: register, routing-element and free flip-flop slots are LAB slots; input-term and buried
    // slots follow their block; terminals have no lab type and say so.
    std::map<int, std::set<int>> labs_of_kind;
    int terminals = 0;
    std::vector<std::string> lines;
    for (bool single : {false, true}) {
        RTM_CFG::RTM_CLOCK_MAP_SINGLE_LAB_TYPE.set_value(single);
        auto got = capture_debug([&] {
            for (int id = 0; id < d.host.view->get_node_count(); ++id) {
                RNL_NODE n = d.host.view->get_node(id);
                if (n.is_null() || !d.host.mgr->is_node_keeper_site(n))
                    continue;
                RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr);
                const int lab = slot.get_lab_type(*d.host.mgr);
                if (single) {
                    EXPECT_TRUE(lab == RTM_FF_LAB || lab == RTM_UNKNOWN_LAB);
                    continue;
                }
                labs_of_kind[slot.get_type()].insert(lab);
                terminals += slot.get_type() >= RTM_NODE_TYPE_I_TERMINAL;
            }
        });
        if (!single)
            lines = got;
    }
    EXPECT_EQ(labs_of_kind[RTM_NODE_TYPE_FF], std::set<int>{RTM_FF_LAB});
    EXPECT_EQ(labs_of_kind[RTM_NODE_TYPE_BURIED], (std::set<int>{RTM_DSP_LAB, RTM_LUTRAM_LAB}));
    for (int kind : {RTM_NODE_TYPE_I_TERMINAL, RTM_NODE_TYPE_O_TERMINAL, RTM_NODE_TYPE_B_TERMINAL})
        if (labs_of_kind.count(kind)) {
            EXPECT_EQ(labs_of_kind[kind], std::set<int>{RTM_UNKNOWN_LAB});
        }
    EXPECT_GT(terminals, 0);
    EXPECT_EQ(count_containing(lines, "INFO: got a request for lab type of slot "), terminals);
}

// The manager's step after the initial netlist builds the map and keeps every slot's keeper record.
TEST(ClockMap, KeeperRecordsOfTheHostNetlistManager)
{
    CLOCK_OPTION_GUARD guard;
    CM_DESIGN d;
    d.build(DEV_FAMILY_ND);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto map = d.make_map();
    RTM_TDB_NETLIST_MGR mgr(d.tdb, d.host.mgr.get(), map.get());
    mgr.post_initial_netlist_work_done();
    EXPECT_EQ(map->get_clock_oterm_map(RTM_FF_LAB).size(), 2u);
    int ff = 0;
    for (int id = 0; id < d.host.view->get_node_count(); ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        if (n.is_null() || !d.host.mgr->is_node_keeper_site(n))
            continue;
        RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr);
        ASSERT_TRUE(mgr.has_original_node_info(slot.get_id()));
        const RTM_KEEPER_NODE_INFO &info = mgr.get_original_node_info(slot.get_id());
        if (slot.get_type() != RTM_NODE_TYPE_FF)
            continue;
        ++ff;
        EXPECT_EQ(info.m_atom_id, slot.get_atom_node(*d.host.mgr)->get_id());
        const CDB_ATOM_ITERM *clk = slot.get_atom_node(*d.host.mgr)->get_input_term_by_type(DB_IPORT_CLK);
        EXPECT_EQ(info.m_clock_oterm, clk->get_source());
        EXPECT_EQ(info.m_clock_re_hop, d.tdb->get_re_hop_manager().get_re_hop_for_iterm(clk));
        EXPECT_EQ(info.m_clock_ids.size(), 1u);
    }
    EXPECT_EQ(ff, 5);
    // A manager that has saved nothing yet knows no slot.
    RTM_TDB_NETLIST_MGR fresh(d.tdb, d.host.mgr.get(), nullptr);
    for (int id = 0; id < d.host.view->get_node_count(); ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        if (n.is_null() || !d.host.mgr->is_node_keeper_site(n))
            continue;
        RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr);
        EXPECT_FALSE(fresh.has_original_node_info(slot.get_id()));
        expect_internal_error([&] { fresh.get_original_node_info(slot.get_id()); },
                              "Could not find original node info for " + slot.get_string(*d.host.mgr));
        break;
    }
}

// End to end on the benchmark designs: every register's clock against the atoms and the routing, and
// the map against the reference, on both families.
TEST(ClockMapBenchmarks, RegistersAndMapOfFittedBenchmarks)
{
    VEXEL_REQUIRE_BENCHMARKS();
    CLOCK_OPTION_GUARD guard;
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    ASSERT_FALSE(designs.empty());
    int family = DEV_FAMILY_FM;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        CM_DESIGN d;
        d.build_file(family, path);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        auto map = d.make_map();
        map->build();
        std::vector<SITE> sites = reference_sites(d, true, false);
        ASSERT_FALSE(sites.empty());
        check_regular_map(*map, sites);
        // Every register answers its clock as the atoms have it.
        HIPI::UTIL hipi;
        int registers = 0;
        for (int id = 0; id < d.tdb->get_node_count(); ++id) {
            const TDB_NODE *keeper = d.tdb->get_live_node(id);
            if (!keeper || !keeper->is_reg())
                continue;
            ++registers;
            const CDB_ATOM_ITERM *clk = keeper->get_atom()->get_input_term_by_type(DB_IPORT_CLK);
            ASSERT_NE(clk, nullptr);
            EXPECT_EQ(get_keeper_clock_oterm(keeper, &hipi), clk->get_source());
            TDB_EDGE *edge = get_keeper_clock_edge(keeper, d.tdb, &hipi);
            EXPECT_EQ(rtm_is_clock_path_inverted(edge, d.tdb, &hipi, true), clk->is_inverted() ? 1 : 0);
            EXPECT_EQ(rtm_get_keeper_clock_leaf_hop(d.tdb, keeper, &hipi),
                      d.tdb->get_re_hop_manager().get_re_hop_for_iterm(clk));
        }
        EXPECT_EQ(static_cast<size_t>(registers), sites.size());
        // One clock per design: its id names the clock port's output (clocks of designs analysed
        // before in this process keep their ids and have no terms here).
        int named = 0;
        for (const auto &terms : map->get_clock_id_to_oterm_vec())
            if (!terms.empty()) {
                ++named;
                EXPECT_EQ(terms, std::vector<const CDB_ATOM_OTERM *>{sites.front().source});
            }
        EXPECT_EQ(named, 1);
        family = family == DEV_FAMILY_FM ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    }
}
