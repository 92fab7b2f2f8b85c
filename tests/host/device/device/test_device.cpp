// Synthetic devices: routing graph, place sites, slots, clock network, legality, delays, port maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "host/design/cdb/cdb_db_entries.h"
#include "host/device/clk/clk_block_db.h"
#include "host/device/delay/dspf_delay.h"
#include "host/device/delay/fdi_tdb_model.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_fabric.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "tests/support/test_support.h"

namespace {

// Gives the tests their common device: blocks run x 0 to 14 and y 0 to 11, with everything not set
// here left at the defaults of DEV_DEVICE_SHAPE. Many tests hard-code coordinates that hold for
// this size, such as the LAB at (3, 3), so a change of width or height moves borders, columns and
// clock regions under them. With every set, slots go on all data routing elements except the block
// outputs.
DEV_DEVICE_SHAPE small_shape(int family, bool every = false)
{
    DEV_DEVICE_SHAPE s;
    s.family = family;
    s.width = 15; // x = 6 is a RAM column, x = 12 a DSP column
    s.height = 12;
    s.hipi_on_every_element = every;
    return s;
}

// Dereferences the route data without a check, and get_route_info returns null once that data is
// unloaded, so call this just while it is loaded. Fetch the reference again after a reload instead
// of keeping an old one.
const DYGR_ROUTE_INFO &route_of(DEV_DEVICE *d)
{
    return *d->get_die_info()->get_route_info();
}

} // namespace

TEST(DeviceGraph, FamiliesBasicInfoAndGidEncoding)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        // Creating a device also makes it the current one, and the bundle singleton follows:
        // get_current_device and the bundle's get_device must both name the device just made.
        DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(family));
        ASSERT_EQ(d, DMGR_UTILITY::get_current_device());
        EXPECT_EQ(d->get_basic_info().get_family_enum(), family);
        // Both passes expect the same number, so the parts of the two families resolve to one base
        // device.
        EXPECT_EQ(DEV_PART_MANAGER::get_base_device_of(d->get_basic_info().get_device_enum()), 546);
        // The location integers are the highest coordinates, not the sizes: width 15 gives 14 and
        // height 12 gives 11.
        EXPECT_EQ(d->get_basic_info().get_location_int(DEV_LOCATION_X), 14);
        EXPECT_EQ(d->get_basic_info().get_location_int(DEV_LOCATION_Y), 11);
        ASSERT_NE(DBCM_BUNDLE_SINGLETON::get_bundle(), nullptr);
        EXPECT_EQ(DBCM_BUNDLE_SINGLETON::get_bundle()->get_device(), d);
        const auto &route = route_of(d);
        // An ASSERT, since the sampling below would prove little on a tiny graph. With more than
        // 1000 elements the stride of 97 visits ids 0, 97, 194 and so on, at least eleven of them.
        ASSERT_GT(route.get_num_elements(), 1000u);
        for (uint32_t id = 0; id < route.get_num_elements(); id += 97) {
            // Ids are dense indices into the graph, gids are the encoded handles passed around
            // elsewhere. The round trip from id to gid to element must come back to the same id,
            // and a routing gid must find nothing on the place side.
            DEV_GLOBAL_ID gid = route.get_gid_of_id(id);
            EXPECT_TRUE(dygr_is_router_id(gid));
            EXPECT_EQ(route.get_route_element(gid)->get_id(), id);
            EXPECT_EQ(d->get_die_info()->get_place_info()->get_place_element(gid), nullptr);
        }
        EXPECT_FALSE(dygr_is_router_id(DEV_ILLEGAL_GLOBAL_ID));
        EXPECT_FALSE(dygr_is_router_id(5));
        // An illegal gid yields the INVALID kind as an ordinary return value, so callers have to
        // compare for it rather than rely on an exception.
        EXPECT_EQ(dygr_get_element_enum(DEV_ILLEGAL_GLOBAL_ID, d->get_die_info()), DEV_ELEMENT_INVALID);
        // The families differ in their wires.
        std::set<int> kinds;
        for (uint32_t id = 0; id < route.get_num_elements(); ++id)
            kinds.insert(route.get_element_by_id(id).get_element_enum());
        // The same input, index 5 of the LAB at (3, 3), is asked on both families: it is a plain
        // element on FM and a slot on ND.
        DEV_GLOBAL_ID lab_input = route.get_block_input_gid(3, 3, 5);
        if (family == DEV_FAMILY_FM) {
            EXPECT_TRUE(kinds.count(DEV_ELEMENT_H24) && kinds.count(DEV_ELEMENT_V16));
            EXPECT_FALSE(route.get_route_element(lab_input)->is_hipi());
        } else {
            EXPECT_TRUE(kinds.count(DEV_ELEMENT_H12) && kinds.count(DEV_ELEMENT_V8));
            EXPECT_FALSE(kinds.count(DEV_ELEMENT_H24));
            EXPECT_TRUE(route.get_route_element(lab_input)->is_hipi()); // slots at the LUT pins
        }
    }
}

TEST(DeviceGraph, FaninsAndFanoutsAgreeAndBuildIsDeterministic)
{
    DEV_DEVICE_SHAPE spec = small_shape(DEV_FAMILY_FM);
    // Both dies are built straight from one shape, so any difference between them would come from
    // the build itself, for example from an unordered container deciding the order of ids.
    DYGR_DIE_INFO a(spec), b(spec);
    const auto &ra = *a.get_route_info();
    const auto &rb = *b.get_route_info();
    // Has to stop the test on a mismatch, because the loop below indexes rb with the ids of ra.
    ASSERT_EQ(ra.get_num_elements(), rb.get_num_elements());
    size_t edges_out = 0, edges_in = 0;
    // Each edge is recorded as (source, target) from both directions. Multisets rather than sets,
    // so that an edge listed twice among the fan-outs but once among the fan-ins shows up as a
    // difference.
    std::multiset<std::pair<uint32_t, uint32_t>> out_pairs, in_pairs;
    for (uint32_t id = 0; id < ra.get_num_elements(); ++id) {
        for (uint32_t f : ra.fanout_ids(id))
            out_pairs.emplace(id, f);
        for (uint32_t f : ra.fanin_ids(id))
            in_pairs.emplace(f, id);
        edges_out += ra.fanout_ids(id).size();
        edges_in += ra.fanin_ids(id).size();
        // The form of std::equal with two end iterators also fails on lists of different length,
        // so no separate size check is needed before comparing.
        ASSERT_TRUE(std::equal(ra.fanout_ids(id).begin(), ra.fanout_ids(id).end(), rb.fanout_ids(id).begin(),
                               rb.fanout_ids(id).end()));
        EXPECT_EQ(ra.get_element_by_id(id).get_element_enum(), rb.get_element_by_id(id).get_element_enum());
    }
    EXPECT_EQ(edges_out, edges_in);
    EXPECT_EQ(out_pairs, in_pairs);
    for (uint32_t id = 0; id < ra.get_num_elements(); ++id) {
        auto in = ra.fanin_ids(id);
        // Callers depend on this order. The checks below take entry 0 of a LAB input's fan-ins as
        // its LEIM and the rest as tap-offs, which works because sources are listed by ascending
        // id.
        ASSERT_TRUE(std::is_sorted(in.begin(), in.end())) << "fan-ins by ascending source, element " << id;
    }
    // Every block input element of a LAB is reachable backwards from a wire: its LEIM comes first
    // among its fan-ins, then the tap-offs of its block, one per clock line (the global network).
    const DYGR_ROUTE_ELEMENT *leim = ra.get_route_element(ra.get_block_input_gid(3, 3, 17));
    ASSERT_NE(leim, nullptr);
    EXPECT_EQ(leim->get_element_enum(), DEV_ELEMENT_LAB_RE);
    auto up = ra.get_fanin_gids(leim->get_gid());
    // One LEIM plus one tap-off per clock line of the sector. The exact size also lets the loop
    // below treat everything from index 1 on as a tap-off.
    ASSERT_EQ(up.size(), 1u + spec.clock_lines_per_sector);
    EXPECT_EQ(ra.get_route_element(up[0])->get_element_enum(), DEV_ELEMENT_LEIM);
    for (size_t i = 1; i < up.size(); ++i) {
        const DYGR_ROUTE_ELEMENT *tap = ra.get_route_element(up[i]);
        EXPECT_EQ(tap->get_element_enum(), DEV_ELEMENT_ROWCLK_TAPOFF);
        EXPECT_EQ(tap->get_x(), 3);
        EXPECT_EQ(tap->get_y(), 3);
    }
    // The device clock lines are entered from data only at the LAB lines of a clock region's entry
    // block (and from the pads), each entry block's LAB lines spread over all of them.
    int entries = 0;
    // Walks all device clock lines and counts the edges that enter them from LAB lines. It counts
    // edges, not lines, so a clock line fed from several entry blocks adds several to the total.
    for (uint32_t id = 0; id < ra.get_num_elements(); ++id) {
        const DYGR_ROUTE_ELEMENT &line = ra.get_element_by_id(id);
        if (line.get_element_enum() != DEV_ELEMENT_GCLK)
            continue;
        for (uint32_t f : ra.fanin_ids(id)) {
            const DYGR_ROUTE_ELEMENT &from = ra.get_element_by_id(f);
            // A block output feeding a clock line directly must belong to an I/O block. It is left
            // out of the count, which is about LAB lines.
            if (from.get_element_enum() == DEV_ELEMENT_WIRE_MUX) {
                EXPECT_TRUE(spec.is_io_block(from.get_x(), from.get_y()));
                continue;
            }
            EXPECT_EQ(from.get_element_enum(), DEV_ELEMENT_LIM);
            EXPECT_TRUE(spec.is_global_entry_block(from.get_x(), from.get_y()));
            ++entries;
        }
    }
    // Each entry block contributes lims_per_lab edges and each sector has one such block. This
    // shape has 2 x 2 sectors (15 x 12 blocks in sectors of 10 x 10), so the total is four times
    // lims_per_lab.
    EXPECT_EQ(entries, spec.num_sectors() * spec.lims_per_lab);
    // One step further back from the LEIM found above: its sources are LAB lines and nothing else,
    // so data enters a LAB input as LIM, LEIM, LAB_RE.
    auto lims = ra.get_fanin_gids(up[0]);
    ASSERT_FALSE(lims.empty());
    for (DEV_GLOBAL_ID g : lims)
        EXPECT_EQ(ra.get_route_element(g)->get_element_enum(), DEV_ELEMENT_LIM);
}

TEST(DeviceGraph, BlocksAwayFromTheBordersShareTheirEdgeLists)
{
    // The edges are kept as lists of id differences, each distinct list once: two LAB blocks of the
    // same column kind (12 columns apart) in the core have the same lists, and the graph takes
    // a few bytes per element rather than eight per edge.
    DEV_DEVICE_SHAPE spec = small_shape(DEV_FAMILY_FM);
    spec.width = 73; // H24 wires from x 27 and 39 end inside, as do V16 wires from y 30
    spec.height = 60;
    DYGR_DIE_INFO die(spec);
    const auto &r = *die.get_route_info();
    // Turns a list of absolute ids into offsets from the element that owns it, which makes lists
    // from different blocks comparable. The offsets are signed 64-bit because a neighbour may have
    // a lower id: element 1000 with neighbours 1004 and 990 gives 4 and -10.
    auto differences = [&](DYGR_ID_LIST list, uint32_t id) {
        std::vector<int64_t> d;
        for (uint32_t f : list)
            d.push_back(static_cast<int64_t>(f) - id);
        return d;
    };
    // Columns 27 and 39 both leave 3 when divided by 12, so they sit at the same place in the
    // column pattern. From x 39 an H24 wire ends at 63, and from y 30 a V16 wire ends at 46, both
    // well inside 73 x 60. Closer to a border the wires would be cut short and the lists would
    // differ.
    const DEV_GLOBAL_ID a = r.get_block_input_gid(27, 30, 0), b = r.get_block_input_gid(39, 30, 0);
    ASSERT_NE(a, DEV_ILLEGAL_GLOBAL_ID);
    ASSERT_NE(b, DEV_ILLEGAL_GLOBAL_ID);
    // Output 0 of each block is the starting point from which the two blocks are compared id by
    // id.
    const uint32_t first_a = r.get_route_element(r.find_gid(DEV_ELEMENT_WIRE_MUX, 27, 30, 0, 0))->get_id();
    const uint32_t first_b = r.get_route_element(r.find_gid(DEV_ELEMENT_WIRE_MUX, 39, 30, 0, 0))->get_id();
    // Covers the ids from output 0 up to input 0 and 80 ids from there on. If input 0 lay 200 ids
    // after output 0, the span would be 280. The subtraction is unsigned, so it relies on the
    // outputs of a block having lower ids than its inputs.
    const uint32_t span = DYGR_ROUTE_INFO::id_of_gid(a) - first_a + 80;
    size_t edges = 0;
    for (uint32_t i = 0; i < span; ++i) {
        EXPECT_EQ(differences(r.fanout_ids(first_a + i), first_a + i), differences(r.fanout_ids(first_b + i), first_b + i));
        EXPECT_EQ(differences(r.fanin_ids(first_a + i), first_a + i), differences(r.fanin_ids(first_b + i), first_b + i));
    }
    for (uint32_t id = 0; id < r.get_num_elements(); ++id)
        edges += r.fanout_ids(id).size();
    // Sharing has to pay off: fewer than one distinct list per five elements, and fewer than one
    // stored entry per five edges. Code that made lists depend on absolute position would break
    // these limits first.
    EXPECT_LT(r.get_num_distinct_lists() * 5, r.get_num_elements());
    EXPECT_LT(r.get_num_list_entries() * 5, edges);
    // Forty bytes per element would pay for just five edges at eight bytes each, so this bound
    // fails if the graph falls back to storing edges one by one.
    EXPECT_LT(r.get_memory_bytes(), 40 * r.get_num_elements());
}

TEST(DeviceGraph, LabPositionsPairsCarrySitesAndLeimNames)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    const DYGR_PLACE_INFO *place = d->get_die_info()->get_place_info();
    EXPECT_EQ(place->get_block_type(3, 3), DYGR_BLOCK_LAB);
    EXPECT_EQ(place->get_block_type(6, 3), DYGR_BLOCK_RAM);
    EXPECT_EQ(place->get_block_type(12, 3), DYGR_BLOCK_DSP);
    EXPECT_EQ(place->get_block_type(0, 3), DYGR_BLOCK_IO);
    EXPECT_EQ(place->get_block_type(0, 0), DYGR_BLOCK_EMPTY);
    // Positions in a LAB run in threes: 0, 3, 6 and so on are LUT sites, the two after each are
    // flip-flop sites. The place element must report the position it was looked up by.
    for (int z = 0; z < DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM; ++z) {
        bool lut = z % 3 == 0;
        DEV_GLOBAL_ID g = place->get_gid(lut ? DEV_ELEMENT_LCELL : DEV_ELEMENT_LAB_FF, 3, 3, z);
        ASSERT_NE(g, DEV_ILLEGAL_GLOBAL_ID) << z;
        const DYGR_PLACE_ELEMENT *e = place->get_place_element(g);
        EXPECT_EQ(e->z, z);
        if (!lut) { // flip-flops pair by position modulo 3: p % 3 == 1 pairs with p + 1
            // Worked through: z 4 leaves 1, so its partner is 5; z 5 leaves 2, so its partner is
            // 4. A pair therefore stays within one group of three and never includes a LUT site.
            int partner = z % 3 == 1 ? z + 1 : z - 1;
            EXPECT_NE(place->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, partner), DEV_ILLEGAL_GLOBAL_ID);
        }
    }
    // The carry slot has no element kind of its own. It is filed under LAB_FF at a special z, so
    // code that walks LAB_FF sites must expect it among the flip-flops.
    DEV_GLOBAL_ID carry = place->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, DEV_LAB_CARRY_Z);
    ASSERT_NE(carry, DEV_ILLEGAL_GLOBAL_ID);
    // Looks in another LAB, and by listing all gids of the block instead of asking for a known z,
    // so the carry slot has to be present in the listing and recognised by its type.
    auto at = place->get_gids_at(3, 4);
    HIPI::UTIL util;
    auto found = std::find_if(at.begin(), at.end(), [&](DEV_GLOBAL_ID g) {
        return util.get_lab_hipi_type(g) == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN;
    });
    EXPECT_NE(found, at.end());
    // The LAB input elements carry the LEIM port names of their index.
    const char *names[] = {"LEIME", "LEIMD0", "LEIMC0", "LEIMA", "LEIMB", "LEIMC1", "LEIMD1", "LEIMF"};
    // The index splits into a port letter (idx % 8) and a group number (idx / 8). Index 11 gives
    // 11 % 8 = 3 and 11 / 8 = 1, hence LEIMA_1, the name the pin lookup below expects.
    for (int idx = 0; idx < DEV_LEIMS_PER_LAB; ++idx) {
        DYGR_ELEMENT_DESC desc;
        ASSERT_TRUE(route_of(d).get_element_description(DEV_ELEMENT_LAB_RE, idx, desc));
        EXPECT_EQ(desc.port, std::string(names[idx % 8]) + "_" + std::to_string(idx / 8));
        EXPECT_EQ(desc.block_type, "LAB");
    }
    DYGR_ELEMENT_DESC none;
    // An index past the last LAB input is answered with false, not with an exception, so the
    // description must not be read without testing the result.
    EXPECT_FALSE(route_of(d).get_element_description(DEV_ELEMENT_LAB_RE, 133, none));
    EXPECT_EQ(d->get_pin_name(route_of(d).get_block_input_gid(3, 3, 11)), "LAB_X3_Y3/LEIMA_1");
}

TEST(DeviceGraph, ElementNamesAndSymbols)
{
    EXPECT_STREQ(dsym_dev_element_enum_to_name(DEV_ELEMENT_H24), "H24");
    EXPECT_STREQ(dsym_dev_element_enum_to_name(DEV_ELEMENT_V16), "V16");
    EXPECT_STREQ(dsym_dev_element_enum_to_name(DEV_ELEMENT_WIRE_MUX), "WIRE_MUX");
    EXPECT_EQ(dsym_symbol_to_enum("SCLKMUX_RE"), DEV_ELEMENT_SCLKMUX_RE);
    // The two directions fail differently: an unknown name gives the INVALID kind, while a number
    // that names no concrete kind throws, as the next two checks show. The generic enum counts as
    // such a number.
    EXPECT_EQ(dsym_symbol_to_enum("NO_SUCH"), DEV_ELEMENT_INVALID);
    EXPECT_THROW(dsym_dev_element_enum_to_name(0), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(dsym_dev_element_enum_to_name(dsym_get_generic_dev_element_enum()), MSG_INTERNAL_ERROR_EXCEPTION);
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    DEV_GLOBAL_ID w = route_of(d).find_gid(DEV_ELEMENT_H4, 2, 3, 0, 5);
    EXPECT_EQ(d->get_die_info()->get_gid_name(w), "H4_X2_Y3_N0_I5");
    EXPECT_EQ(d->get_die_info()->get_gid_name(DEV_ILLEGAL_GLOBAL_ID), "<unknown>");
}

TEST(DeviceGraph, FaninCopyModes)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_ND));
    const auto &route = route_of(d);
    DEV_GLOBAL_ID leim = route.find_gid(DEV_ELEMENT_LEIM, 3, 3, 0, 9);
    // The order in which the graph lists the fan-ins is the reference. Modes 0 and 1 must
    // reproduce it, mode 2 must give the same gids sorted by value.
    auto expect = route.get_fanin_gids(leim);
    // With a single fan-in sorted and unsorted order would be the same and the modes could not be
    // told apart.
    ASSERT_GE(expect.size(), 2u);
    for (int mode : {0, 1, 2}) {
        auto it = DYGR_ROUTE_GRAPH::make_fanin_iterator(route, leim, mode);
        // Two spare entries leave room to notice a wrong count. With six fan-ins there are eight
        // entries, and the returned end pointer must cut the vector back to six; a copy that
        // writes one too many then differs from the expected list instead of writing past the
        // buffer.
        std::vector<DEV_GLOBAL_ID> out(expect.size() + 2, 0);
        DEV_GLOBAL_ID *end = DYGR_ROUTE_GRAPH::copy_fanins(it, out.data());
        out.resize(end - out.data());
        auto want = expect;
        if (mode == 2)
            std::sort(want.begin(), want.end());
        EXPECT_EQ(out, want) << mode;
        for (DEV_GLOBAL_ID g : out)
            EXPECT_TRUE(g & DEV_ROUTING_GID_BIT);
    }
    auto it = DYGR_ROUTE_GRAPH::make_fanin_iterator(route, leim, 0);
    // The iterator is taken by reference and moved to its end even when there is nowhere to write,
    // so it is spent after this call.
    EXPECT_EQ(DYGR_ROUTE_GRAPH::copy_fanins(it, nullptr), nullptr);
    EXPECT_EQ(it.index, it.end); // a null output only advances
    // The iterator has nothing left to copy at this point and the call still throws, so the mode
    // is checked before any element is looked at, not on the first copy.
    it.mode = 3;
    EXPECT_THROW(DYGR_ROUTE_GRAPH::copy_fanins(it, nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(DeviceGraph, UnloadReloadAndRouteCache)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    DYGR_DIE_INFO *die = d->get_die_info();
    // The two wires are treated differently before the unload: used is named and entered into the
    // route cache, unused is neither. That decides which questions about them can still be
    // answered while the route data is gone.
    DEV_GLOBAL_ID used = route_of(d).find_gid(DEV_ELEMENT_V4, 4, 4, 2, 1);
    DEV_GLOBAL_ID unused = route_of(d).find_gid(DEV_ELEMENT_H4, 4, 4, 0, 1);
    // Taken before the unload, as the reference for the name given without route data and again
    // for the name given after the reload.
    std::string name = die->get_gid_name(used);
    size_t n = route_of(d).get_num_elements();
    auto cache = DYGR_ROUTE_INFO_CACHE::get_cache(die);
    HIPI::UTIL util;
    // An entry stores the gid together with its slot flag, which is why the flag is computed now,
    // while the graph can still answer. The next call shows that a number which is no routing gid
    // is refused.
    ASSERT_TRUE(cache->add_entry(used, util.is_hipi(used)));
    EXPECT_FALSE(cache->add_entry(5, false));

    // Unloading goes by kind: the place data stays, and get_route_info turns null, so any
    // reference obtained through route_of beforehand must not be used until the data is back.
    die->unload_data(DEV_DIE_INFO_TYPE_ROUTE);
    EXPECT_FALSE(die->is_data_loaded(DEV_DIE_INFO_TYPE_ROUTE));
    EXPECT_TRUE(die->is_data_loaded(DEV_DIE_INFO_TYPE_PLACE));
    EXPECT_EQ(die->get_route_info(), nullptr);
    // The kind comes from the cache that is passed in. The same question without a cache gives
    // INVALID, so code that runs with the route data unloaded has to hand its cache along.
    EXPECT_EQ(dygr_get_element_enum(used, die, cache.get()), DEV_ELEMENT_V4);
    EXPECT_EQ(dygr_get_element_enum(used, die, nullptr), DEV_ELEMENT_INVALID);
    EXPECT_EQ(die->get_gid_name(used), name);
    EXPECT_TRUE(util.is_hipi(used));
    // While the route data is unloaded false means no more than not known: H4 wires serve as slots
    // on this family in other tests. Do not take this answer as proof that an element has no slot.
    EXPECT_FALSE(util.is_hipi(unused));
    // A name that was not kept cannot be rebuilt without the graph. The call throws instead of
    // returning the placeholder it gives for the illegal gid.
    EXPECT_THROW(die->get_gid_name(unused), MSG_INTERNAL_ERROR_EXCEPTION);

    // The description has no fallback, even for the cached wire: it is null until the route data
    // is loaded again, and no exception is raised.
    EXPECT_EQ(die->get_element_desc(used), nullptr);
    ASSERT_TRUE(die->load_data(DEV_DIE_INFO_TYPE_ROUTE, ""));
    const DEV_ELEMENT_DESC *desc = die->get_element_desc(used);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->element_enum, DEV_ELEMENT_V4);
    EXPECT_TRUE(desc->is_routing);
    EXPECT_EQ(desc->x, 4);
    // Allowing the unload drops the ASM data but leaves the route data that was just reloaded.
    DYGR_ZDL::EMULATOR::allow_unload(d);
    EXPECT_FALSE(die->is_data_loaded(DEV_DIE_INFO_TYPE_ASM));
    EXPECT_TRUE(die->is_data_loaded(DEV_DIE_INFO_TYPE_ROUTE));
    ASSERT_TRUE(die->load_data(DEV_DIE_INFO_TYPE_ALL, ""));
    // The load of all kinds finds the route data present and does not build it again, so the count
    // stays at the one reload done above.
    EXPECT_EQ(die->get_route_reload_count(), 1);
    // The rebuilt graph has the same size and gives both wires their expected names, so gids held
    // across an unload and reload still mean the same elements.
    EXPECT_EQ(route_of(d).get_num_elements(), n);
    EXPECT_EQ(die->get_gid_name(used), name);
    EXPECT_EQ(die->get_gid_name(unused), "H4_X4_Y4_N0_I1");
    EXPECT_TRUE(die->is_data_loaded(DEV_DIE_INFO_TYPE_ALL));
    EXPECT_STREQ(DYGR_DIE_INFO::data_kind_name(11), "Routing Timing Name");
}

TEST(DeviceSlots, SlotKindsLocationsAndClockMuxes)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    HIPI::UTIL util;
    const auto &route = route_of(d);
    const DYGR_PLACE_INFO *place = d->get_die_info()->get_place_info();
    EXPECT_TRUE(HIPI::is_hipi_family(28));
    EXPECT_TRUE(HIPI::is_hipi_family(48));
    EXPECT_FALSE(HIPI::is_hipi_family(27));

    // One gid with the answers expected from the separate queries of HIPI::UTIL. Location and LAB
    // type are kept apart because a routing slot has a location but no LAB type.
    struct CASE {
        DEV_GLOBAL_ID gid;
        bool hipi;
        int loc;
        HIPI::LAB_HIPI_TYPE lab;
    };
    // The order matters: cases[0], a wire slot, and cases[7], an ordinary flip-flop site, are used
    // by index further down, so add new rows at the end. The sites at z 61, 66 and 100 are slots
    // though their kind is LAB_FF; z 4 has the same kind and is none.
    const CASE cases[] = {
        {route.find_gid(DEV_ELEMENT_H4, 3, 3, 1, 2), true, HIPI::HIPI_LOC_ROUTING, HIPI::LAB_HIPI_TYPE::NONE},
        {route.find_gid(DEV_ELEMENT_LEIM, 3, 3, 0, 40), true, HIPI::HIPI_LOC_ROUTING, HIPI::LAB_HIPI_TYPE::NONE},
        {route.find_gid(DEV_ELEMENT_LIM, 3, 3, 0, 4), false, HIPI::HIPI_LOC_NONE, HIPI::LAB_HIPI_TYPE::NONE},
        {route.find_gid(DEV_ELEMENT_SCLKMUX_RE, 3, 3, 0, 0), false, HIPI::HIPI_LOC_NONE, HIPI::LAB_HIPI_TYPE::NONE},
        {place->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, 61), true, HIPI::HIPI_LOC_LAB, HIPI::LAB_HIPI_TYPE::SCLR},
        {place->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, 66), true, HIPI::HIPI_LOC_LAB, HIPI::LAB_HIPI_TYPE::CEN},
        {place->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, 100), true, HIPI::HIPI_LOC_LAB, HIPI::LAB_HIPI_TYPE::CARRY_CHAIN},
        {place->get_gid(DEV_ELEMENT_LAB_FF, 3, 3, 4), false, HIPI::HIPI_LOC_NONE, HIPI::LAB_HIPI_TYPE::NONE},
        {DEV_ILLEGAL_GLOBAL_ID, false, HIPI::HIPI_LOC_NONE, HIPI::LAB_HIPI_TYPE::NONE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(util.is_hipi(c.gid), c.hipi) << c.gid;
        EXPECT_EQ(util.get_hipi_loc_type(c.gid), c.loc) << c.gid;
        EXPECT_EQ(util.get_lab_hipi_type(c.gid), c.lab) << c.gid;
        // Clock muxes are returned exactly for slots. An empty list is thus the answer for every
        // other gid in the table, the illegal one included.
        EXPECT_EQ(util.get_hipi_clk_muxes(c.gid).empty(), !c.hipi) << c.gid;
    }
    EXPECT_EQ(util.get_lab_hipi_z_coords(HIPI::LAB_HIPI_TYPE::CARRY_CHAIN), std::vector<int>{100});
    EXPECT_EQ(util.get_lab_hipi_z_coords(HIPI::LAB_HIPI_TYPE::CEN).size(), 4u);
    // Every slot of the device, the I/O ring included, reaches a row-clock tap-off within a few levels.
    for (auto it = route.get_begin_itr_hipi_hash(); it != route.get_end_itr_hipi_hash(); ++it) {
        // ASSERT in place of EXPECT, so a device-wide mistake stops at the first slot instead of
        // printing one failure for each.
        ASSERT_FALSE(util.get_hipi_clk_muxes(it->first).empty());
        ASSERT_NE(util.get_any_clk_re_gid_for_hipi(it->first, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10), DEV_ILLEGAL_GLOBAL_ID);
    }
    // A cell that is no slot (a plain LAB register site) still reaches the tap-off of its own block
    // (the clock a register put in front of it would take); a gid without a location reaches none.
    const DEV_GLOBAL_ID cell = cases[7].gid;
    const DEV_GLOBAL_ID cell_tap = util.get_any_clk_re_gid_for_hipi(cell, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10);
    ASSERT_NE(cell_tap, DEV_ILLEGAL_GLOBAL_ID);
    // Start values outside the device, so that a call which reports success without writing the
    // coordinates cannot pass the checks that follow.
    int tx = -1, ty = -1;
    ASSERT_TRUE(d->get_die_info()->get_gid_xy(cell_tap, tx, ty));
    EXPECT_EQ(tx, 3);
    EXPECT_EQ(ty, 3);
    EXPECT_EQ(util.get_any_clk_re_gid_for_hipi(DEV_ILLEGAL_GLOBAL_ID, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10),
              DEV_ILLEGAL_GLOBAL_ID);
    // The last argument limits how many levels are searched. From a block's clock mux the way back
    // is tap-off, row clock, sector buffer, spine tap: four steps. A limit of 1 cannot get there,
    // a limit of 10 can.
    EXPECT_EQ(util.get_any_clk_re_gid_for_hipi(cases[0].gid, {DEV_ELEMENT_SPINE_TAP}, 1), DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_NE(util.get_any_clk_re_gid_for_hipi(cases[0].gid, {DEV_ELEMENT_SPINE_TAP}, 10), DEV_ILLEGAL_GLOBAL_ID);
}

// Every data routing element but the block outputs (which no register class covers) is a slot.
TEST(DeviceSlots, UnitProfilePutsASlotOnEveryDataRoutingElement)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_ND, true));
    const auto &route = route_of(d);
    size_t slots = 0;
    for (uint32_t id = 0; id < route.get_num_elements(); ++id) {
        const auto &e = route.get_element_by_id(id);
        // Lists the kinds of the clock network by hand. A clock kind added to the device has to be
        // added here too, otherwise the test demands a slot on it.
        bool clock = e.get_element_enum() == DEV_ELEMENT_GCLK || e.get_element_enum() == DEV_ELEMENT_SPINE_TAP ||
                     e.get_element_enum() == DEV_ELEMENT_SCLK_TO_ROWCLK_BUF ||
                     e.get_element_enum() == DEV_ELEMENT_ROWCLK || e.get_element_enum() == DEV_ELEMENT_ROWCLK_TAPOFF ||
                     e.get_element_enum() == DEV_ELEMENT_SCLKMUX_RE;
        const bool slot = !clock && e.get_element_enum() != DEV_ELEMENT_WIRE_MUX;
        EXPECT_EQ(e.is_hipi(), slot) << route.get_gid_name(e.get_gid());
        slots += slot;
    }
    // The graph's own count must equal the one made over routing elements here, so slots that are
    // place sites, such as those of a LAB, are not part of get_num_hipi.
    EXPECT_EQ(route.get_num_hipi(), slots);
}

// On the unit-delay device a block output's data fan-outs all leave from one slot (the output's
// stem), so a register on a net's stem serves every sink; I/O outputs still reach the clock lines
// directly. The default device has no stems: its outputs drive the wires and LAB lines.
TEST(DeviceSlots, UnitProfileGivesEveryBlockOutputOneSlotBeforeItsFanouts)
{
    for (bool every : {true, false}) {
        DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_ND, every));
        const auto &route = route_of(d);
        size_t outputs = 0, io_outputs = 0;
        for (uint32_t id = 0; id < route.get_num_elements(); ++id) {
            const auto &e = route.get_element_by_id(id);
            if (e.get_element_enum() != DEV_ELEMENT_WIRE_MUX)
                continue;
            ++outputs;
            // Splits the fan-outs into device clock lines and everything else. Just the second
            // group has to go through the stem.
            size_t data = 0, clock = 0;
            // Holds the last data fan-out seen. It identifies the stem when there is exactly one,
            // which the ASSERT on data establishes before stem is used.
            uint32_t stem = 0;
            for (uint32_t f : route.fanout_ids(id)) {
                if (route.get_element_by_id(f).get_element_enum() == DEV_ELEMENT_GCLK) {
                    ++clock;
                    continue;
                }
                ++data;
                stem = f;
            }
            // Adds one per output that reaches a clock line, however many lines it drives.
            io_outputs += clock > 0;
            // The default device is checked for the opposite: several data fan-outs straight from
            // the output. The rest of the loop body is about stems and does not apply there.
            if (!every) {
                EXPECT_GT(data, 2u) << route.get_gid_name(e.get_gid());
                continue;
            }
            ASSERT_EQ(data, 1u) << route.get_gid_name(e.get_gid());
            const auto &s = route.get_element_by_id(stem);
            EXPECT_TRUE(s.is_hipi()) << route.get_gid_name(s.get_gid());
            EXPECT_EQ(s.get_x(), e.get_x());
            EXPECT_EQ(s.get_y(), e.get_y());
            // The stem is the output's alone, and leads on to the wires and LAB lines.
            const auto fanins = route.get_fanin_gids(s.get_gid());
            ASSERT_EQ(fanins.size(), 1u);
            EXPECT_EQ(fanins[0], e.get_gid());
            EXPECT_GT(route.fanout_ids(stem).size(), 2u);
        }
        // Guard against an empty success: on a device without outputs the loop would check nothing
        // and the test would pass. The counters start afresh for each of the two devices.
        EXPECT_GT(outputs, 100u);
        EXPECT_GT(io_outputs, 0u);
    }
}

TEST(DeviceClock, ClockPathsAndBlockDatabaseAgreeWithTheGraph)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    const auto &route = route_of(d);
    auto db = CLK::obtain_block_db();
    ASSERT_NE(db, nullptr);
    // The database is built once per current device, so a second request returns the same object.
    // The end of the test shows that a new current device gets another.
    EXPECT_EQ(db, CLK::obtain_block_db());
    EXPECT_EQ(db->get_num_regions(), 4); // 15 x 12 blocks in sectors of 10 x 10
    std::set<int> tapoff_blocks;
    // Visits x 1 to 13 and y 1 to 10, which is 130 blocks: everything inside the I/O ring, the RAM
    // and DSP columns included, since those take clocks as well.
    for (int y = 1; y < 11; ++y)
        for (int x = 1; x < 14; ++x) {
            DEV_GLOBAL_ID mux = route.find_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, 1, 1);
            ASSERT_NE(mux, DEV_ILLEGAL_GLOBAL_ID);
            EXPECT_EQ(db->get_node_type(db->get_node_id(mux)), CLK_NODE_SCLKMUX);
            auto taps = route.get_fanin_gids(mux);
            // Each mux can choose among all clock lines of its sector, so it has one tap-off per
            // line. From each of them the chain is then followed backwards, taking entry 0 at
            // every step.
            ASSERT_EQ(static_cast<int>(taps.size()), d->get_shape().clock_lines_per_sector);
            for (DEV_GLOBAL_ID tap : taps) {
                ASSERT_EQ(route.get_route_element(tap)->get_element_enum(), DEV_ELEMENT_ROWCLK_TAPOFF);
                int node = db->get_node_id(tap);
                EXPECT_EQ(db->get_node_type(node), CLK_NODE_ROWCLK_TAPOFF);
                tapoff_blocks.insert(db->get_block_id(node));
                // tap-off -> row clock -> sector buffer -> spine tap -> device clock lines
                DEV_GLOBAL_ID row = route.get_fanin_gids(tap)[0];
                EXPECT_EQ(route.get_route_element(row)->get_element_enum(), DEV_ELEMENT_ROWCLK);
                // The tap-offs of a sector (every row and line) share one block: the sector.
                EXPECT_EQ(db->get_block_id(node), db->get_sclk_region_for_xy(x, y));
                DEV_GLOBAL_ID buf = route.get_fanin_gids(row)[0];
                EXPECT_EQ(route.get_route_element(buf)->get_element_enum(), DEV_ELEMENT_SCLK_TO_ROWCLK_BUF);
                DEV_GLOBAL_ID spine = route.get_fanin_gids(buf)[0];
                EXPECT_EQ(route.get_route_element(spine)->get_element_enum(), DEV_ELEMENT_SPINE_TAP);
                int sn = db->get_node_id(spine);
                EXPECT_EQ(db->get_node_type(sn), CLK_NODE_SPINE_TAP_ENTRY);
                EXPECT_NE(db->get_node_direction(sn), CLK_DIRECTION_NONE);
                EXPECT_NE(db->get_block_type(sn), CLK_BLOCK_TYPE_NONE);
                // Every device clock line can be selected at every spine tap, so the choice of
                // line is made here and not further down the tree.
                EXPECT_EQ(route.get_fanin_gids(spine).size(), static_cast<size_t>(d->get_shape().gclk_lines));
                // The tap-off's sector is the block's clock region.
                EXPECT_EQ(db->get_sclk_region_for_location(tap), db->get_sclk_region_for_xy(x, y));
            }
        }
    int sx = -1, sy = -1;
    // Regions are numbered from 0. With two sectors in each direction, 3 is the far corner at
    // sector (1, 1) and 4 is already out of range, answered with false.
    EXPECT_TRUE(db->get_sector_coordinates(3, sx, sy));
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(sy, 1);
    EXPECT_FALSE(db->get_sector_coordinates(4, sx, sy));
    EXPECT_EQ(db->get_sclk_region_for_location(DEV_ILLEGAL_GLOBAL_ID), CLK::INVALID_CLOCK_REGION_ID);
    // A data wire is not part of the clock network, and that is reported as node -1. Test for it
    // before asking for a node's type or block.
    EXPECT_EQ(db->get_node_id(route.find_gid(DEV_ELEMENT_H4, 3, 3, 0, 0)), -1);
    // A new current device gets a database of its own.
    DEV_DEVICE_SHAPE big = small_shape(DEV_FAMILY_ND);
    // 25 x 12 blocks in sectors of 10 x 10 make 3 x 2 = 6 regions; a database left over from the
    // first device would still say 4.
    big.width = 25;
    DMGR_UTILITY::create_current_device(big);
    EXPECT_EQ(CLK::obtain_block_db()->get_num_regions(), 6);
}

TEST(DeviceLegality, RegionClockLinesAndConflictTypes)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    const auto &route = route_of(d);
    // Stand-ins for clock output terms: only their identity matters to the manager.
    int clk_a_obj = 0, clk_b_obj = 0, clk_c_obj = 0;
    auto *clk_a = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_a_obj);
    auto *clk_b = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_b_obj);
    auto *clk_c = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_c_obj);
    DEV_GLOBAL_ID s1 = route.find_gid(DEV_ELEMENT_H4, 2, 2, 0, 0);
    DEV_GLOBAL_ID s2 = route.find_gid(DEV_ELEMENT_V4, 3, 2, 2, 1);
    DEV_GLOBAL_ID s3 = route.find_gid(DEV_ELEMENT_LEIM, 4, 4, 0, 7);
    // Sectors are 10 blocks wide and high, so (12, 10) lies in sector (1, 1) while the slots near
    // (2, 2) lie in sector (0, 0).
    DEV_GLOBAL_ID far = route.find_gid(DEV_ELEMENT_LEIM, 12, 10, 0, 7); // another region
    DEV_GLOBAL_ID lim = route.find_gid(DEV_ELEMENT_LIM, 4, 4, 0, 7);

    LCHIP_HIPI_MANAGER single;
    single.initialize(true, false, false);
    for (DEV_GLOBAL_ID g : {s1, s2, s3, far})
        EXPECT_TRUE(single.place(g, clk_a, false, true));
    EXPECT_TRUE(single.get_illegal_hipi_re_gids().empty());
    EXPECT_TRUE(single.commit_clock_routing());
    // A single clock takes the first line of its region, and lines count from 0. The lookup goes
    // by region, clock and polarity.
    EXPECT_EQ(single.get_committed_line(single.region_of(s1), clk_a, false), 0);

    LCHIP_HIPI_MANAGER mgr;
    mgr.initialize(true, false, false);
    // With a single line per region any second clock in it is a conflict, so each rule below can
    // be triggered with one or two slots.
    mgr.set_lines_per_region(1);
    // can_place answers with a pair: whether the register may go there, and the reason if not.
    // Wrong kind of element, missing clock and taken slot are reported as reasons of their own.
    EXPECT_EQ(mgr.can_place(lim, clk_a, false, true).second, LCHIP_HIPI_CONFLICT::NOT_A_HIPI);
    EXPECT_EQ(mgr.can_place(s1, nullptr, false, true).second, LCHIP_HIPI_CONFLICT::NO_CLOCK);
    EXPECT_TRUE(mgr.place(s1, clk_a, false, true));
    // Refused although the clock is the same. A slot holds one register, so it must be unplaced
    // before it can be given another.
    EXPECT_EQ(mgr.can_place(s1, clk_a, false, true).second, LCHIP_HIPI_CONFLICT::OCCUPIED);
    auto refused = mgr.can_place(s2, clk_b, false, true);
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE);
    EXPECT_TRUE(mgr.can_place(s2, clk_b, false, false).first); // region rules not asked
    EXPECT_TRUE(mgr.can_place(far, clk_b, false, true).first);
    // Three clocks squeezed into the one-line region: one conflict of type 3, two groups must go.
    EXPECT_FALSE(mgr.place(s2, clk_b, false, true));
    EXPECT_FALSE(mgr.place(s3, clk_c, false, true));
    auto conflicts = mgr.get_illegal_hipi_re_gids();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].type, LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE);
    // Three clocks on one line leave two too many. The groups list the slots per clock, so a
    // caller can choose which two clocks to move out as a whole.
    EXPECT_EQ(conflicts[0].num_to_remove, 2u);
    ASSERT_EQ(conflicts[0].groups.size(), 3u);
    EXPECT_EQ(conflicts[0].groups[0].clock, clk_a);
    EXPECT_EQ(conflicts[0].groups[0].gids, std::vector<uint32_t>{s1});
    EXPECT_EQ(conflicts[0].groups[2].gids, std::vector<uint32_t>{s3});
    // Lines cannot be handed out while a region is over its limit, so conflicts have to be cleared
    // before committing.
    EXPECT_FALSE(mgr.commit_clock_routing());
    EXPECT_STREQ(LCHIP_HIPI_CONFLICT::describe_conflict_type(3), "too many clocks in clock region");
    mgr.unplace(s2);
    mgr.unplace(s3);
    EXPECT_TRUE(mgr.get_illegal_hipi_re_gids().empty());
    // One clock in both polarities: the clock fits, its polarities do not (type 5).
    EXPECT_EQ(mgr.can_place(s2, clk_a, true, true).second, LCHIP_HIPI_CONFLICT::REGION_INVERSION_OVERUSE);
    mgr.place(s2, clk_a, true, true);
    conflicts = mgr.get_illegal_hipi_re_gids();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].type, LCHIP_HIPI_CONFLICT::REGION_INVERSION_OVERUSE);
    // Each polarity needs a line of its own: clk_a plain and clk_a inverted are one clock but two
    // lines' worth, one more than the region has.
    EXPECT_EQ(conflicts[0].num_to_remove, 1u);
    mgr.unplace_all();
    EXPECT_EQ(mgr.num_placed(), 0u);
    // An ordinary register's clock takes the region's line as well.
    DEV_GLOBAL_ID ff = d->get_die_info()->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, 2, 2, 1);
    // The flip-flop is at (2, 2), in the region of s1. Its clock fills the one line, so clk_a is
    // refused while clk_b can share the line.
    mgr.reserve_clock(ff, clk_b, false);
    EXPECT_EQ(mgr.can_place(s1, clk_a, false, true).second, LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE);
    EXPECT_TRUE(mgr.can_place(s1, clk_b, false, true).first);
}

// A logic block's clock muxes carry one clock each (both polarities on one): a slot whose clock
// block has them all on other clocks, for the block's flip-flops or the registers in its slots, is
// refused, whether the region rules are asked or not.
TEST(DeviceLegality, BlockClockMuxesLimitTheClocksOfItsSlots)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    const auto &route = route_of(d);
    // The expectations below are written for two muxes per block, so that two clocks fill a block
    // and a third is refused. A different number would need another set of slots and clocks here.
    static_assert(DEV_LAB_NUM_CLOCKS == 2);
    // Three array elements have three distinct addresses, which is what the manager tells clocks
    // apart by. The resulting pointers must not be dereferenced.
    int clk_obj[3] = {};
    auto *clk_a = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_obj[0]);
    auto *clk_b = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_obj[1]);
    auto *clk_c = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_obj[2]);
    const HIPI::UTIL util(d);
    const DEV_GLOBAL_ID s1 = route.find_gid(DEV_ELEMENT_LEIM, 4, 4, 0, 7);
    const DEV_GLOBAL_ID s2 = route.find_gid(DEV_ELEMENT_LEIM, 4, 4, 0, 6);
    const DEV_GLOBAL_ID s3 = route.find_gid(DEV_ELEMENT_LEIM, 4, 4, 0, 5);
    const DEV_GLOBAL_ID next = route.find_gid(DEV_ELEMENT_LEIM, 5, 4, 0, 7); // the next block, same region
    for (DEV_GLOBAL_ID g : {s1, s2, s3, next}) {
        int x = 0, y = 0;
        // The block whose muxes feed a slot's register. For these inputs it is the block they
        // belong to, so s1, s2 and s3 compete for the same muxes and next does not.
        ASSERT_TRUE(util.get_clock_block_of_hipi(g, x, y));
        EXPECT_EQ(std::make_pair(x, y), g == next ? std::make_pair(5, 4) : std::make_pair(4, 4));
    }
    LCHIP_HIPI_MANAGER mgr;
    mgr.initialize(true, false, false);
    // Needed to tell the two rules apart: with fewer lines the region could refuse the third
    // clock, and the block rule would not be what is measured.
    ASSERT_GE(mgr.get_lines_per_region(), 3); // the region takes the three clocks
    ASSERT_EQ(mgr.region_of(next), mgr.region_of(s1));

    // Two slots of the block on two clocks: a third clock is refused there, not in the next block.
    EXPECT_TRUE(mgr.place(s1, clk_a, false, true));
    // Placed inverted on purpose. The polarity does not take a mux of its own, so the block now
    // stands at two clocks on two muxes.
    EXPECT_TRUE(mgr.place(s2, clk_b, true, true));
    for (bool regions : {true, false})
        EXPECT_EQ(mgr.can_place(s3, clk_c, false, regions).second, LCHIP_HIPI_CONFLICT::BLOCK_CLOCK_OVERUSE);
    EXPECT_TRUE(mgr.can_place(s3, clk_a, true, true).first); // a clock the block carries, inverted
    EXPECT_TRUE(mgr.can_place(next, clk_c, false, true).first);
    EXPECT_STREQ(LCHIP_HIPI_CONFLICT::describe_conflict_type(LCHIP_HIPI_CONFLICT::BLOCK_CLOCK_OVERUSE),
                 "too many clocks for the clock muxes of the logic block");
    // A slot that leaves frees its clock's mux.
    mgr.unplace(s2);
    EXPECT_TRUE(mgr.can_place(s3, clk_c, false, true).first);

    // The block's flip-flops take muxes as well; so do the registers in slots after the
    // reservations are cleared.
    const DEV_GLOBAL_ID ff = d->get_die_info()->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, 4, 4, 1);
    // Block (4, 4) now has clk_a from the register in s1 and clk_b from the flip-flop, two clocks
    // again, although just one slot is in use.
    mgr.reserve_clock(ff, clk_b, false);
    EXPECT_EQ(mgr.can_place(s3, clk_c, false, true).second, LCHIP_HIPI_CONFLICT::BLOCK_CLOCK_OVERUSE);
    EXPECT_TRUE(mgr.can_place(s3, clk_b, false, true).first);
    // Drops what flip-flops have reserved and keeps the registers in slots, so clk_a still
    // occupies a mux and one is free.
    mgr.clear_reservations();
    EXPECT_TRUE(mgr.can_place(s3, clk_c, false, true).first);
    // The same question as the line above, now for the reason: a legal answer carries NONE. Asking
    // does not record anything, otherwise the slot would be OCCUPIED by now.
    EXPECT_EQ(mgr.can_place(s3, clk_c, false, true).second, LCHIP_HIPI_CONFLICT::NONE);
    // The free mux now goes to clk_c, so clk_b is the clock refused. Nothing remains of the
    // earlier reservation of clk_b.
    mgr.reserve_clock(ff, clk_c, false);
    EXPECT_EQ(mgr.can_place(s3, clk_b, false, true).second, LCHIP_HIPI_CONFLICT::BLOCK_CLOCK_OVERUSE);
    mgr.initialize(true, false, false); // afresh: nothing placed, nothing reserved
    EXPECT_TRUE(mgr.can_place(s3, clk_b, false, true).first);
}

// A legality manager lives for one repopulation stage; the clock routing it commits is kept by
// the chip entry: a later manager of the entry starts with the committed clocks holding their
// lines, and its commit keeps them there.
TEST(DeviceLegality, CommittedClockRoutingOutlivesItsManager)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    const auto &route = route_of(d);
    int clk_a_obj = 0, clk_b_obj = 0;
    auto *clk_a = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_a_obj);
    auto *clk_b = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_b_obj);
    const DEV_GLOBAL_ID s1 = route.find_gid(DEV_ELEMENT_H4, 2, 2, 0, 0);
    const DEV_GLOBAL_ID s2 = route.find_gid(DEV_ELEMENT_V4, 3, 2, 2, 1); // same region
    CDB_CHIP_DB_ENTRY chip;
    int region = -1;
    {
        // The inner scope ends this manager before the chip entry is examined, so whatever is
        // found there afterwards is held by the entry itself.
        LCHIP_HIPI_MANAGER stage(&chip);
        stage.initialize(true, false, false);
        stage.set_lines_per_region(1);
        region = stage.region_of(s1);
        ASSERT_EQ(stage.region_of(s2), region);
        // Committed with inverted polarity. The polarity is part of what is remembered, which is
        // why the later queries for clk_a pass true as well.
        EXPECT_TRUE(stage.place(s1, clk_a, true, true));
        EXPECT_TRUE(stage.commit_clock_routing());
    }
    ASSERT_EQ(chip.get_committed_clock_routing()->lines.size(), 1u);
    EXPECT_EQ(chip.get_committed_clock_routing()->lines.begin()->second, 0);

    LCHIP_HIPI_MANAGER later(&chip);
    later.initialize(true, false, false);
    later.set_lines_per_region(1);
    // The committed clock holds the region's one line without a register placed.
    EXPECT_EQ(later.can_place(s2, clk_b, false, true).second, LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE);
    EXPECT_TRUE(later.can_place(s2, clk_a, true, true).first);
    // With a second line the new clock takes it and the committed one keeps line 0, though it is
    // placed nowhere now.
    later.set_lines_per_region(2);
    EXPECT_TRUE(later.place(s2, clk_b, false, true));
    EXPECT_TRUE(later.commit_clock_routing());
    EXPECT_EQ(later.get_committed_line(region, clk_a, true), 0);
    EXPECT_EQ(later.get_committed_line(region, clk_b, false), 1);
    // The commit adds to the entry instead of replacing it: clk_a's line from the first stage and
    // clk_b's new one are both there.
    EXPECT_EQ(chip.get_committed_clock_routing()->lines.size(), 2u);
    // A region full of committed clocks refuses a commit of one more.
    LCHIP_HIPI_MANAGER full(&chip);
    full.initialize(true, false, false);
    full.set_lines_per_region(2);
    int clk_c_obj = 0;
    auto *clk_c = reinterpret_cast<const CDB_ATOM_OTERM *>(&clk_c_obj);
    EXPECT_FALSE(full.place(s1, clk_c, false, true));
    EXPECT_FALSE(full.commit_clock_routing());
    // A refused commit gives the clock no line, which the lookup reports as -1. Check for it
    // before using the number as an index.
    EXPECT_EQ(full.get_committed_line(region, clk_c, false), -1);
}

TEST(DeviceDelays, CornersKindsAndUnitProfile)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    int dev = d->get_basic_info().get_device_enum();
    auto models = fdi_get_standard_models();
    ASSERT_EQ(models.size(), 3u);
    // The name is built from speed grade, kind, voltage and temperature. Index 0 is the slow
    // corner, 1 the fast one and 2 the slow one at low temperature, an order the checks below rely
    // on.
    EXPECT_EQ(models[0].get_debug_string(), "6_slow_900mv_100c");
    EXPECT_EQ(models[1].get_debug_string(), "6_fast_900mv_0c");
    // Slow cold: the slow model at the fast model's temperature.
    EXPECT_EQ(models[2].kind, FDI_MODEL_SLOW);
    EXPECT_EQ(models[2].conditions.temperature_c, models[1].conditions.temperature_c);
    EXPECT_EQ(DMGR_UTILITY::get_speed_grade_timing_model_string(6, 1, models[1].conditions, false), "-6_fast_900mv_0c");
    auto all = fdi_get_all_models();
    ASSERT_EQ(all.size(), 6u);
    // The same slow corner as models[0] at 800 mV in place of 900 mV. It is part of the full list
    // but not of the three standard models.
    EXPECT_EQ(all[1].get_debug_string(), "6_slow_800mv_100c");

    // Output flags, passed by address. Only the slow 900 mV corner comes back as sampled; the fast
    // one and the 800 mV one do not, and still deliver delays.
    bool real = false, sampled = false;
    auto slow = FDI_TIMING_MODEL::get_timing_model(dev, models[0], false, false, true, &real, &sampled);
    ASSERT_NE(slow, nullptr);
    EXPECT_TRUE(real);
    EXPECT_TRUE(sampled);
    auto fast = FDI_TIMING_MODEL::get_timing_model(dev, models[1], false, false, true, &real, &sampled);
    EXPECT_FALSE(sampled);
    auto vid = FDI_TIMING_MODEL::get_timing_model(dev, all[1], false, false, true, &real, &sampled);
    EXPECT_FALSE(sampled);
    EXPECT_GT(vid->element_delay_ps(DEV_ELEMENT_H4, true), 0);
    auto cold = FDI_TIMING_MODEL::get_timing_model(dev, models[2], false, false, true);
    // A device number with no delay data gives null instead of a default model.
    EXPECT_EQ(FDI_TIMING_MODEL::get_timing_model(12345, models[0], false, false, true), nullptr);

    // Longer wires are slower; every corner orders slow > slow cold > fast.
    EXPECT_LT(slow->element_delay_ps(DEV_ELEMENT_H4, true), slow->element_delay_ps(DEV_ELEMENT_H24, true));
    EXPECT_LT(slow->element_delay_ps(DEV_ELEMENT_V4, true), slow->element_delay_ps(DEV_ELEMENT_V16, true));
    // Checks short and long wires as well as the two LAB stages, so an order that holds for one
    // kind of element by accident is not enough. The flag selects the maximum (true) or minimum
    // (false) delay.
    for (DEV_ELEMENT_ENUM k : {DEV_ELEMENT_H4, DEV_ELEMENT_V16, DEV_ELEMENT_LEIM, DEV_ELEMENT_LIM}) {
        int s = slow->element_delay_ps(k, true), c = cold->element_delay_ps(k, true), f = fast->element_delay_ps(k, true);
        EXPECT_GE(s, 20);
        EXPECT_LE(slow->element_delay_ps(DEV_ELEMENT_H24, true), 250);
        EXPECT_GT(s, c);
        EXPECT_GT(c, f);
        EXPECT_LT(slow->element_delay_ps(k, false), s); // minimum below maximum
    }
    EXPECT_EQ(slow->cell_delay_ps(FDI_CELL_LUT, true), 300);
    // A setup kind: setup as the maximum, the negated hold as the minimum.
    EXPECT_GT(slow->cell_delay_ps(FDI_CELL_FF_TSU_DATAIN, true), 0);
    EXPECT_LT(slow->cell_delay_ps(FDI_CELL_FF_TSU_DATAIN, false), 0);
    // A slot class's wire kind (tco kind + 2) is its wire with the register driving it.
    EXPECT_GT(slow->cell_delay_ps(133 + 2, true), slow->element_delay_ps(DEV_ELEMENT_LAB_RE, true));
    EXPECT_GT(slow->cell_delay_ps(163 + 2, true), slow->element_delay_ps(DEV_ELEMENT_H24, true));
    // Scaling of a derived corner against the fully sampled one reproduces its figures.
    auto ratio = slow->get_scaling_factor(models[1], 2);
    EXPECT_NEAR(slow->element_delay_ps(DEV_ELEMENT_H4, true) * ratio[0], fast->element_delay_ps(DEV_ELEMENT_H4, true), 1.0);
    // Seconds times 1e12: 1.23e-10 becomes 123 and -2e-10 becomes -200, so the sign survives for
    // negated holds. The marker for a missing value is not converted but mapped to a fixed
    // integer, -2147483647, that must not be added up as a delay.
    EXPECT_EQ(fdi_seconds_to_ps(1.23e-10f), 123);
    EXPECT_EQ(fdi_seconds_to_ps(-2e-10f), -200);
    EXPECT_EQ(fdi_seconds_to_ps(FDI_CELL_DELAY::NO_VALUE), static_cast<int>(0x80000001u));

    // The profile is global to the process and has to be put back at the end, or tests that run
    // later would see unit delays. The checks in between are EXPECTs, which carry on after a
    // failure, so the reset is still reached.
    FDI_TIMING_MODEL::set_delay_profile(FDI_PROFILE_UNIT);
    for (const auto &m : models) {
        auto u = FDI_TIMING_MODEL::get_timing_model(dev, m, false, false, true);
        for (bool mx : {false, true}) {
            EXPECT_EQ(u->cell_delay_ps(FDI_CELL_LUT, mx), 1000);
            EXPECT_EQ(u->cell_delay_ps(FDI_CELL_LUT, mx, true), 1000);
            // With LUTs at 1000 and registers, pads and wires at 0, a path's delay is its number
            // of LUTs times 1000. 133 and 135 are a slot class's clock-to-output kind and its wire
            // kind, 133 + 2.
            for (int k : std::initializer_list<int>{FDI_CELL_FF_TCO, FDI_CELL_FF_TSU_DATAIN, FDI_CELL_IO_INPUT, FDI_CELL_IO_OUTPUT, 133, 135})
                EXPECT_EQ(u->cell_delay_ps(k, mx), 0) << k;
            for (DEV_ELEMENT_ENUM k : {DEV_ELEMENT_H4, DEV_ELEMENT_V16, DEV_ELEMENT_WIRE_MUX, DEV_ELEMENT_GCLK})
                EXPECT_EQ(u->element_delay_ps(k, mx), 0);
        }
    }
    FDI_TIMING_MODEL::set_delay_profile(FDI_PROFILE_DEFAULT);
}

TEST(DeviceDelays, TimingNetlistModelsHaveDelayData)
{
    // Every model the timing netlist knows names a corner of the delay data, with the same name.
    auto all = fdi_get_all_models();
    for (const TDB_TIMING_MODEL &m : TDB_TIMING_MODEL::get_list_of_all_timing_models()) {
        // Converts a timing netlist model to the key used by the delay data. Both sides must print
        // the same string, so names from one can be matched against the other.
        FDI_MODEL_ID id = fdi_model_of(m);
        EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << m.get_debug_string();
        EXPECT_EQ(id.get_debug_string(), m.get_debug_string());
        // check_corner wants the grade revision and not the model kind, so the kind has to be
        // translated first; the two numbers are not interchangeable.
        EXPECT_TRUE(DSPF_DELAY_CORNER_MANAGER::check_corner(id.conditions.voltage_mv, id.conditions.temperature_c,
                                                            DMGR_UTILITY::get_grade_revision_enum_for_model(id.kind),
                                                            id.speed_grade));
    }
    for (int kind : {0, 1})
        EXPECT_EQ(fdi_model_of(TDB_TIMING_MODEL::create_default_timing_model(kind)), fdi_default_model(kind));
}

TEST(DeviceDelays, ClockTreeRoutingDelaysPerCorner)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    const auto &route = route_of(d);
    auto models = fdi_get_standard_models();
    // Collected in the order of the standard models, so index 0 is slow, 1 fast and 2 slow cold in
    // all checks below.
    std::vector<const DSPF_DELAY_CORNER *> corners;
    for (const auto &m : models) {
        int rev = DMGR_UTILITY::get_grade_revision_enum_for_model(m.kind);
        ASSERT_TRUE(DSPF_DELAY_CORNER_MANAGER::check_corner(m.conditions.voltage_mv, m.conditions.temperature_c, rev,
                                                            m.speed_grade));
        corners.push_back(DSPF_DELAY_CORNER_MANAGER::get_corner(m.conditions.voltage_mv, m.conditions.temperature_c,
                                                                rev, m.speed_grade));
        ASSERT_NE(corners.back(), nullptr);
    }
    EXPECT_NE(corners[1], corners[2]); // fast and slow cold share conditions, not data
    EXPECT_FALSE(DSPF_DELAY_CORNER_MANAGER::check_corner(850, 25, 1, 6));
    EXPECT_FALSE(DSPF_DELAY_CORNER_MANAGER::check_corner(900, 100, 1, 1)); // no such grade
    EXPECT_TRUE(DSPF_DELAY_CORNER_MANAGER::check_corner(800, 100, 1, 6)); // the VID variant
    DEV_GLOBAL_ID mux = route.find_gid(DEV_ELEMENT_SCLKMUX_RE, 3, 3, 0, 0);
    DEV_GLOBAL_ID near_tap = route.get_fanin_gids(mux)[0];
    // Column 9 is the last one of the first sector. Both taps therefore sit in the same sector and
    // row, six columns apart, and pass through the same kinds of elements.
    DEV_GLOBAL_ID far_tap = route.get_fanin_gids(route.find_gid(DEV_ELEMENT_SCLKMUX_RE, 9, 3, 0, 0))[0];
    auto at_mux = corners[0]->get_routing_delay_by_gid(near_tap, mux, true, 0);
    // From a tap-off to itself is not zero: the result covers the clock tree up to and including
    // the tap-off, more than 5e-10 s or 500 ps. Going on to the mux adds to that.
    auto at_tap = corners[0]->get_routing_delay_by_gid(near_tap, near_tap, true, 0);
    auto at_far = corners[0]->get_routing_delay_by_gid(far_tap, far_tap, true, 0);
    EXPECT_GT(at_mux[2], at_tap[2]);
    // The clock network's delays as the timing netlist gives its routed hops: one delay for early
    // and late, falling edges slower, and no term the routed elements do not have (a tap-off
    // farther from its sector buffer passes the same elements).
    EXPECT_EQ(at_tap[2], at_tap[0]);
    EXPECT_EQ(at_tap[3], at_tap[1]);
    EXPECT_GT(at_tap[3], at_tap[2]);
    EXPECT_GT(at_tap[2], 5e-10f);
    EXPECT_EQ(at_far, at_tap);
    auto fast = corners[1]->get_routing_delay_by_gid(near_tap, mux, true, 0);
    auto cold = corners[2]->get_routing_delay_by_gid(near_tap, mux, true, 0);
    EXPECT_LT(fast[2], cold[2]);
    EXPECT_LT(cold[2], at_mux[2]);
    // The route must start at a tap-off and end in the clock network. Anything else is reported
    // through NO_VALUE in the result, without an exception, so compare with that marker before
    // doing arithmetic.
    auto bad = corners[0]->get_routing_delay_by_gid(mux, mux, true, 0); // not a tap-off
    EXPECT_EQ(bad[0], FDI_CELL_DELAY::NO_VALUE);
    bad = corners[0]->get_routing_delay_by_gid(near_tap, route.find_gid(DEV_ELEMENT_H4, 3, 3, 0, 0), true, 0);
    EXPECT_EQ(bad[3], FDI_CELL_DELAY::NO_VALUE);
    FDI_TIMING_MODEL::set_delay_profile(FDI_PROFILE_UNIT);
    // The corner was fetched before the switch and still answers 0, so the profile is looked up at
    // each query and corner pointers stay usable across a change.
    EXPECT_EQ(corners[0]->get_routing_delay_by_gid(near_tap, mux, true, 0)[2], 0.0f);
    FDI_TIMING_MODEL::set_delay_profile(FDI_PROFILE_DEFAULT);
}

TEST(DevicePortMaps, MapsPersistenceUnloadAndLabSlotPorts)
{
    DEV_DEVICE *d = DMGR_UTILITY::create_current_device(small_shape(DEV_FAMILY_FM));
    U2B2_PORT_MAP_DB *db = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    ASSERT_NE(db, nullptr);
    // Two logical ports with different maps: p gets one element under type 0, q two under type 1,
    // so the single-element and the list case are both covered.
    auto p = U2B2_LOGICAL_PORT_FACTORY::create(7, 20, 0, false);
    auto q = U2B2_LOGICAL_PORT_FACTORY::create(7, 10, 0, true);
    DEV_GLOBAL_ID pin = route_of(d).get_block_input_gid(3, 3, 6);
    db->add(p, 0, pin);
    db->add(q, 1, 42);
    db->add(q, 1, 43);
    // Maps are kept per port and type: p has an entry for type 0, and asking for type 1 gives an
    // empty list, not an error.
    EXPECT_EQ(db->get(p, 0), std::vector<uint32_t>{pin});
    EXPECT_TRUE(db->get(p, 1).empty());
    EXPECT_TRUE(db->get_container(q)->has_type(1));
    EXPECT_FALSE(db->get_container(q)->is_single_elem(1));
    EXPECT_TRUE(db->get_container(p)->is_single_elem(0));
    // Input 6 splits into 6 % 8 = 6 and 6 / 8 = 0, hence LEIMD1_0. The map stores gids, which the
    // device turns into pin names.
    EXPECT_EQ(d->get_pin_name(db->get(p, 0)[0]), "LAB_X3_Y3/LEIMD1_0");

    std::string base = (vexel_test::scratch_dir() / "rtm_temp").string();
    ASSERT_TRUE(db->write_to_pdb(base));
    // From here on get returns an empty list, the same answer as for a port that has no elements.
    // Use is_unloaded to tell the two situations apart.
    db->unload_maps(std::set<int>{});
    EXPECT_TRUE(db->is_unloaded());
    EXPECT_TRUE(db->get(p, 0).empty());
    auto copy = U2B2_PORT_MAP_DB::read_from_pdb(base);
    ASSERT_NE(copy, nullptr);
    // The stored copy is a separate object passed by plain pointer; the original database takes
    // its contents back from it. Values come back in the order they were added, 42 before 43.
    db->reload_maps(copy.get());
    EXPECT_FALSE(db->is_unloaded());
    EXPECT_EQ(db->get(q, 1), (std::vector<uint32_t>{42, 43}));
    // A missing file is an expected case and gives null, so the result has to be tested before it
    // goes to reload_maps.
    EXPECT_EQ(U2B2_PORT_MAP_DB::read_from_pdb(base + "_missing"), nullptr);

    auto util = U2B2_TIMING_UTIL::create_util(DEV_FAMILY_FM);
    HIPI::UTIL hipi;
    EXPECT_EQ(hipi.get_lab_hipi_type(util->get_lab_hipi_gid("COUT", 3, 3)), HIPI::LAB_HIPI_TYPE::CARRY_CHAIN);
    EXPECT_EQ(hipi.get_lab_hipi_type(util->get_lab_hipi_gid("SCLR1", 3, 3)), HIPI::LAB_HIPI_TYPE::SCLR);
    EXPECT_EQ(hipi.get_lab_hipi_type(util->get_lab_hipi_gid("ENA3", 3, 3)), HIPI::LAB_HIPI_TYPE::CEN);
    // The enables are numbered from 0 to 3, in line with the four z coordinates reported for CEN,
    // so 4 is the first name out of range.
    EXPECT_EQ(util->get_lab_hipi_gid("ENA4", 3, 3), DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_EQ(util->get_lab_hipi_gid("COUT", 6, 3), DEV_ILLEGAL_GLOBAL_ID); // a RAM column
}

TEST(DeviceSizing, DeviceGrowsWithTheDesign)
{
    // The fields are LUTs, flip-flops, RAMs, DSPs and pads, in that order; an optional sixth, used
    // further down, is the number of LUTRAMs.
    DEV_DESIGN_NEEDS small{50, 40, 0, 0, 20};
    DEV_DESIGN_NEEDS big{3000, 1700, 2, 1, 200};
    auto a = dev_shape_for_design(DEV_FAMILY_FM, small, false);
    auto b = dev_shape_for_design(DEV_FAMILY_ND, big, true);
    // LABs are to be filled to at most 70 percent, which leaves the placer room: 50 LUTs need
    // space for about 71.4, and 3000 need space for about 4286.
    EXPECT_GE(a.count_blocks(DYGR_BLOCK_LAB) * DEV_LUTS_PER_LAB, 50 / 0.7);
    EXPECT_GE(b.count_blocks(DYGR_BLOCK_LAB) * DEV_LUTS_PER_LAB, 3000 / 0.7);
    EXPECT_GE(b.count_blocks(DYGR_BLOCK_RAM), 2);
    EXPECT_GE(b.count_blocks(DYGR_BLOCK_DSP), 1);
    EXPECT_GE(b.count_blocks(DYGR_BLOCK_IO) * b.io_pads_per_block, 200);
    EXPECT_EQ(b.family, DEV_FAMILY_ND);
    EXPECT_TRUE(b.hipi_on_every_element);
    // The same needs must give the same size again, since everything from gids to clock regions
    // depends on it.
    auto again = dev_shape_for_design(DEV_FAMILY_ND, big, true);
    EXPECT_EQ(again.width, b.width);
    EXPECT_EQ(again.height, b.height);
}

TEST(DeviceSizing, BlockCountsAgreeWithTheLayout)
{
    // The counts are in closed form; the layout block by block is the oracle.
    for (int w : {3, 4, 7, 12, 13, 18, 19, 25, 61, 130})
        for (int h : {3, 5, 9, 40}) {
            // Widths 7, 13 and 19 put the last column at x 6, 12 and 18, where a special column
            // would meet the border. A closed-form count has to treat these apart from the widths
            // next to them.
            DEV_DEVICE_SHAPE s;
            s.width = w;
            s.height = h;
            for (int type = DYGR_BLOCK_LAB; type <= DYGR_BLOCK_EMPTY; ++type) {
                int n = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        n += s.block_type(x, y) == type;
                EXPECT_EQ(s.count_blocks(type), n) << w << " x " << h << " type " << type;
            }
        }
}

TEST(DeviceSizing, SmallestFittingDeviceUpToTheLargest)
{
    // Oracle: the smallest side, tried one step at a time, whose device holds the needs.
    auto holds = [](const DEV_DEVICE_SHAPE &s, const DEV_DESIGN_NEEDS &n) {
        // Rounds both needs up to whole LABs and takes the larger, not the sum, because one LAB
        // offers LUTs and flip-flops side by side.
        long long labs = std::max((n.luts + DEV_LUTS_PER_LAB - 1) / DEV_LUTS_PER_LAB, (n.ffs + DEV_FFS_PER_LAB - 1) / DEV_FFS_PER_LAB);
        // Worked through: 5 LABs of logic become 5 / 0.7 = 7.14, rounded up to 8, plus 1 makes 9.
        // LUTRAMs are added after the division because they take whole LABs, so 200 of them bring
        // the total to 209. A design with no logic still asks for one LAB.
        labs = static_cast<long long>(std::ceil(labs / 0.7)) + 1 + n.lutrams; // a LUTRAM takes a LAB
        return s.count_blocks(DYGR_BLOCK_LAB) >= labs && s.count_blocks(DYGR_BLOCK_RAM) >= n.rams &&
               s.count_blocks(DYGR_BLOCK_DSP) >= n.dsps && s.count_blocks(DYGR_BLOCK_IO) * s.io_pads_per_block >= n.ios;
    };
    // From an empty design up to 90000 LUTs, with rows heavy in pads, flip-flops, DSPs or LUTRAMs,
    // so the size is not decided by the LUT count alone.
    const DEV_DESIGN_NEEDS needs[] = {{0, 0, 0, 0, 0},       {1, 1, 0, 0, 3},      {700, 300, 0, 0, 900},
                                      {3000, 9000, 40, 3, 10}, {20000, 100, 0, 300, 5}, {90000, 1000, 0, 0, 100},
                                      {3000, 900, 0, 0, 10, 200}};
    for (const DEV_DESIGN_NEEDS &n : needs) {
        DEV_DEVICE_SHAPE got = dev_shape_for_design(DEV_FAMILY_FM, n, false);
        DEV_DEVICE_SHAPE want;
        // The device is one block wider than high. If no size holds the needs, the loop runs out
        // with want at the largest side, the same size at which dev_shape_for_design stops.
        for (int side = 8; side <= DEV_MAX_DEVICE_HEIGHT; ++side) {
            want.width = side + 1;
            want.height = side;
            if (holds(want, n))
                break;
        }
        EXPECT_EQ(got.height, want.height) << n.luts << " LUTs, " << n.ios << " pads";
        EXPECT_EQ(got.width, want.width);
        // Ties the two functions together: a reason is given exactly when the returned device does
        // not hold the design. Callers can therefore use the empty string as the sign that sizing
        // succeeded.
        EXPECT_TRUE(holds(got, n) == dev_design_too_large(DEV_FAMILY_FM, n).empty()) << dev_design_too_large(DEV_FAMILY_FM, n);
    }

    // Beyond the largest device: a clear reason, and sizing stops at the largest.
    const DEV_DESIGN_NEEDS huge{10, 10, 0, 0, 300000};
    const DEV_DEVICE_SHAPE largest = dev_largest_shape(DEV_FAMILY_ND, false);
    // Sizing does not report failure itself. It returns the largest device, so
    // dev_design_too_large has to be asked before that shape is relied on.
    EXPECT_EQ(dev_shape_for_design(DEV_FAMILY_ND, huge, false).height, largest.height);
    // Pads are what this design is short of, so they are the single resource named, with the
    // amount needed and the amount the largest device has.
    EXPECT_EQ(dev_design_too_large(DEV_FAMILY_ND, huge),
              "the design is too large for the largest device of family ND (401 x 400 blocks): it needs 300000 pads (it has " +
                  std::to_string(largest.count_blocks(DYGR_BLOCK_IO) * largest.io_pads_per_block) + ")");
    // Here LABs and RAMs are both far above what is usual. The check looks for the LAB part inside
    // the text and leaves the rest of the wording open.
    EXPECT_NE(dev_design_too_large(DEV_FAMILY_FM, {2000000, 0, 1000000, 0, 0}).find("LABs (it has"), std::string::npos);
}
