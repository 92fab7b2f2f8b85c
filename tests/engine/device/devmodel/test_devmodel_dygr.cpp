// Routing-graph access on fitted designs: element kinds, slot flags and names of gids, with and
// without the route cache, before and after the route data is unloaded.
#include <gtest/gtest.h>

#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_internal_error.h"
#include "device/rtm_dygr.h"
#include "tests/support/case_guard.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

// The routing gids the design's routing uses, in routing order, without repeats.
std::vector<DEV_GLOBAL_ID> used_routing_gids(CDB_CHIP_DB_ENTRY *chip)
{
    std::vector<DEV_GLOBAL_ID> out;
    // Only the set remembers what was met, while the vector keeps the order of first use: routing
    // elements A, B, A give A, B.
    std::set<DEV_GLOBAL_ID> seen;
    CDB_RE_ROUTING *r = chip->get_routing();
    for (size_t e = 0; e < r->num_elements(); ++e) {
        // Routing elements come back as plain values and not all of them need be gids of the
        // routing graph, so the router-id test filters them before they are collected.
        DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(r->get_element_value(static_cast<int>(e)));
        if (dygr_is_router_id(gid) && seen.insert(gid).second)
            out.push_back(gid);
    }
    return out;
}

// A routing gid of the die that the routing does not use.
DEV_GLOBAL_ID unused_routing_gid(const DYGR_DIE_INFO &die, const std::vector<DEV_GLOBAL_ID> &used)
{
    // The ids are walked from 0 and the first gid missing from the set is returned. If the routing
    // used every gid, the result would be the illegal gid, which the caller has to rule out. The
    // walk reads the die's route info, so it belongs before any unload.
    std::set<DEV_GLOBAL_ID> u(used.begin(), used.end());
    const DYGR_ROUTE_INFO *route = die.get_route_info();
    for (uint32_t id = 0; id < route->get_num_elements(); ++id)
        if (!u.count(route->get_gid_of_id(id)))
            return route->get_gid_of_id(id);
    return DEV_ILLEGAL_GLOBAL_ID;
}

// The parameter is the device family, handed unchanged to fit(), so each TEST_P body runs on a
// design fitted for that family.
class DevmodelDygr : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST_P(DevmodelDygr, IllegalGidAndPlaceGidsWithoutCache)
{
    // Declared first and therefore destroyed last, after the design and the RTM_DYGR that was
    // given its netlist and chip.
    const vexel_test::CASE_GUARD case_guard;
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(GetParam());
    // The first argument asks for a route cache; with false there is none, and the die has to
    // answer for routing gids.
    RTM_DYGR dygr(false, f.read.netlist.get(), f.chip());
    DYGR_DIE_INFO *die = DMGR_UTILITY::get_current_device()->get_die_info();
    EXPECT_EQ(dygr.get_die_info(), die);
    EXPECT_EQ(dygr.get_route_cache(), nullptr);
    EXPECT_EQ(dygr.get_element_enum(DEV_ILLEGAL_GLOBAL_ID), DEV_ELEMENT_INVALID);
    EXPECT_FALSE(dygr.is_hipi(DEV_ILLEGAL_GLOBAL_ID));
    EXPECT_FALSE(dygr.is_hipi_location(DEV_ILLEGAL_GLOBAL_ID));
    EXPECT_FALSE(dygr.is_route_data_unloaded());

    // Every placed atom's site: kind and name from the die; a LAB slot site is a slot location.
    HIPI::UTIL util;
    // Counts the slot sites seen, so that the loop cannot pass on a die where no site is a slot
    // location.
    int lab_slots = 0;
    const DYGR_PLACE_INFO *place = die->get_place_info();
    // Place gids run without gaps from 0 to the number of sites, so the loop index is itself the
    // gid. The ASSERT forms stop at the first wrong site instead of reporting every one.
    for (DEV_GLOBAL_ID gid = 0; gid < place->get_num_sites(); ++gid) {
        ASSERT_EQ(dygr.get_element_enum(gid), place->get_place_element(gid)->kind);
        bool loc = util.get_hipi_loc_type(gid) == 1;
        ASSERT_EQ(dygr.is_hipi_location(gid), loc);
        lab_slots += loc;
    }
    EXPECT_GT(lab_slots, 0);
    EXPECT_EQ(dygr.get_gid_name(0), die->get_gid_name(0));
    // Routing gids are never slot locations, whatever their slot flag.
    const DYGR_ROUTE_INFO *route = die->get_route_info();
    int slots = 0;
    // At most 50 entries of the slot hash are checked, which bounds the run time; the count
    // afterwards proves that the hash was not empty.
    for (auto it = route->get_begin_itr_hipi_hash(); it != route->get_end_itr_hipi_hash() && slots < 50; ++it, ++slots) {
        EXPECT_TRUE(dygr.is_hipi(it->first));
        EXPECT_FALSE(dygr.is_hipi_location(it->first));
        EXPECT_EQ(dygr.get_element_enum(it->first), route->get_route_element(it->first)->get_element_enum());
    }
    EXPECT_GT(slots, 0);
}

TEST_P(DevmodelDygr, RouteCacheAnswersWhileRouteDataIsUnloaded)
{
    const vexel_test::CASE_GUARD case_guard;
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(GetParam());
    DYGR_DIE_INFO *die = DMGR_UTILITY::get_current_device()->get_die_info();
    // Both gid samples are taken while the route data is loaded, because the search for an unused
    // gid reads it.
    std::vector<DEV_GLOBAL_ID> used = used_routing_gids(f.chip());
    ASSERT_FALSE(used.empty());
    DEV_GLOBAL_ID unused = unused_routing_gid(*die, used);
    ASSERT_NE(unused, DEV_ILLEGAL_GLOBAL_ID);

    // The cache is filled in the constructor, so the object has to exist before the unload.
    RTM_DYGR dygr(true, f.read.netlist.get(), f.chip());
    ASSERT_NE(dygr.get_route_cache(), nullptr);
    // The cache has one entry per distinct gid, which is why the helper drops repeats before the
    // sizes are compared.
    EXPECT_EQ(dygr.get_route_cache()->size(), used.size());
    // These answers are recorded before the unload and serve as the expected values after it, when
    // the die's route data can no longer be consulted.
    std::vector<std::string> names;
    std::vector<bool> hipi;
    std::vector<DEV_ELEMENT_ENUM> kinds;
    for (DEV_GLOBAL_ID gid : used) {
        names.push_back(dygr.get_gid_name(gid));
        hipi.push_back(dygr.is_hipi(gid));
        kinds.push_back(dygr.get_element_enum(gid));
        EXPECT_EQ(kinds.back(), die->get_route_info()->get_route_element(gid)->get_element_enum());
    }
    // While the route data is loaded, a gid outside the cache is still answered by the die.
    EXPECT_EQ(dygr.get_gid_name(unused), die->get_gid_name(unused));
    dygr.print_unload_status("before unload");

    die->unload_data(DEV_DIE_INFO_TYPE_ROUTE);
    // An ASSERT, because if the data were still loaded the die could supply the answers below and
    // the loop would say nothing about the cache.
    ASSERT_TRUE(dygr.is_route_data_unloaded());
    dygr.print_unload_status("after unload");
    for (size_t i = 0; i < used.size(); ++i) {
        EXPECT_EQ(dygr.get_gid_name(used[i]), names[i]);
        EXPECT_EQ(dygr.is_hipi(used[i]), hipi[i]);
        EXPECT_EQ(dygr.get_element_enum(used[i]), kinds[i]);
        EXPECT_FALSE(dygr.is_hipi_location(used[i]));
    }
    // A gid the routing does not use has no cache entry.
    EXPECT_THROW(dygr.is_hipi(unused), MSG_INTERNAL_ERROR_EXCEPTION);
    // The same gid was named without trouble before the unload, so the exception comes from the
    // missing data and not from the gid.
    EXPECT_THROW(dygr.get_gid_name(unused), MSG_INTERNAL_ERROR_EXCEPTION);
    // Place gids are not touched by the unload.
    EXPECT_EQ(dygr.get_gid_name(0), die->get_gid_name(0));

    // The same object is asked again after the reload: it follows the die's present state, so an
    // uncached gid has a name once more.
    die->load_data(DEV_DIE_INFO_TYPE_ROUTE, "test");
    EXPECT_FALSE(dygr.is_route_data_unloaded());
    EXPECT_EQ(dygr.get_gid_name(unused), die->get_gid_name(unused));
}

TEST_P(DevmodelDygr, CacheNeedsAtomNetlistAndLoadedRouteData)
{
    const vexel_test::CASE_GUARD case_guard;
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(GetParam());
    // The route data is still loaded here, so the null netlist alone causes the exception. This
    // check has to stay ahead of the unload.
    EXPECT_THROW(RTM_DYGR(true, nullptr, f.chip()), MSG_INTERNAL_ERROR_EXCEPTION);
    DMGR_UTILITY::get_current_device()->get_die_info()->unload_data(DEV_DIE_INFO_TYPE_ROUTE);
    // Now the netlist is valid and only the route data is absent.
    EXPECT_THROW(RTM_DYGR(true, f.read.netlist.get(), f.chip()), MSG_INTERNAL_ERROR_EXCEPTION);
}

INSTANTIATE_TEST_SUITE_P(Families, DevmodelDygr, ::testing::Values(DEV_FAMILY_FM, DEV_FAMILY_ND));

TEST(DevmodelDygrDetached, WithoutDeviceEveryGidIsPlain)
{
    const vexel_test::CASE_GUARD case_guard;
    // The device is cleared before the default construction, so the object has no die to ask.
    DMGR_UTILITY::clear_current_device();
    RTM_DYGR dygr;
    // The fallback name uses the gid in decimal, here gid:2147483657.
    EXPECT_EQ(dygr.get_gid_name(0x80000009u), "gid:" + std::to_string(0x80000009u));
    EXPECT_EQ(dygr.get_element_enum(5), DEV_ELEMENT_INVALID);
    EXPECT_FALSE(dygr.is_hipi(5));
    EXPECT_FALSE(dygr.is_hipi_location(5));
    EXPECT_THROW(dygr.print_unload_status("none"), MSG_INTERNAL_ERROR_EXCEPTION);
    // Kinds 2 and 13 have names of their own; 14 lies past the last named one and is printed as a
    // number.
    EXPECT_EQ(rtm_dygr_data_kind_name(2), "Route");
    EXPECT_EQ(rtm_dygr_data_kind_name(13), "Max");
    EXPECT_EQ(rtm_dygr_data_kind_name(14), "info_type:14");
}
