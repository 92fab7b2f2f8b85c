// Routing-graph access of the engine: element kinds, slot flags and names of device gids, with
// the route cache that stands in for the route data while it is unloaded.
#include "device/rtm_dygr.h"

#include <cstdio>

#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"

// Answers questions about device gids, choosing on each call between the live route data and a
// route cache. The constructor resolves the current device and, on request, fills the cache, which
// must happen while the route data is still loaded. Queries for the register flag and the name
// test the load state each time, so one object serves before, during and after an unload. During
// an unload these two treat a routing gid absent from the cache as an internal error, so the cache
// must cover the routing gids that will be asked about.
std::string rtm_dygr_data_kind_name(int kind)
{
    static const char *const s_names[] = {"Invalid", "GID Database",   "Route",          "Route IC Name", "Place",
                                          "Floorplan", "Asm",          "FLED",           "Timing",        "Fitter Delay",
                                          "Asm and Timing", "Routing Timing Name", "All", "Max"};
    // The kind is the array position and the bound follows the array size, so a new name must be
    // inserted at its own number. Kind 2 gives "Route"; 14 and -1 give "info_type:14" and
    // "info_type:-1".
    if (kind >= 0 && kind < static_cast<int>(sizeof s_names / sizeof s_names[0]))
        return s_names[kind];
    return "info_type:" + std::to_string(kind);
}

RTM_DYGR::RTM_DYGR(bool use_route_cache, const CDB_ATOM_NETLIST *atom_netlist, CDB_CHIP_DB_ENTRY *chip)
{
    DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    m_hipi_util = std::make_unique<HIPI::UTIL>(device);
    // Without a device the die pointer stays null, and the queries below test for that before
    // using it.
    if (device) {
        m_die_info = device->get_die_info();
        m_route_info = m_die_info ? m_die_info->get_route_info() : nullptr;
    }
    if (use_route_cache) {
        RTM_CHECK_TEXT(atom_netlist != nullptr, "atom_netlist");
        RTM_CHECK_TEXT(m_die_info != nullptr, "m_die_info");
        // Taken from the die, so the cache can have other holders, and filling it changes what
        // they see too.
        m_route_cache = DYGR_ROUTE_INFO_CACHE::get_cache(m_die_info);
        populate_route_cache(chip);
    }
}

RTM_DYGR::~RTM_DYGR() = default;

void RTM_DYGR::populate_route_cache(CDB_CHIP_DB_ENTRY *chip)
{
    // The register flags stored below are computed through the routing-register utility, which
    // this class consults for routing gids only while the route data is loaded.
    RTM_CHECK_TEXT(m_die_info->is_data_loaded(DEV_DIE_INFO_TYPE_ROUTE),
                   "m_die_info->is_data_loaded(DEV_DIE_INFO_TYPE_ROUTE)");
    // Drops entries left by an earlier fill. With no chip entry or no routing the cache then stays
    // empty.
    m_route_cache->clear_cache();
    int count = 0;
    CDB_RE_ROUTING *routing = chip ? chip->get_routing() : nullptr;
    if (routing) {
        for (size_t e = 0; e < routing->num_elements(); ++e) {
            DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(routing->get_element_value(static_cast<int>(e)));
            // Other gids are skipped because the queries below read the cache for routing gids
            // alone.
            if (!dygr_is_router_id(gid))
                continue;
            if (RTM_CFG::RTM_UNLOAD_DYGR_EXTRA_VERBOSE)
                rtm_dbg_print("        Adding %s\n", m_die_info->get_gid_name(gid).c_str());
            m_route_cache->add_entry(gid, m_hipi_util->is_hipi(gid));
            // Counts additions, not distinct gids: a gid listed twice in the routing adds two.
            ++count;
        }
    }
    rtm_dbg_print("DYGR route info cache populated with %d gids\n", count);
}

bool RTM_DYGR::is_route_data_unloaded() const
{
    // A missing die counts as unloaded, so callers that go on to use the die must test it first.
    return m_die_info == nullptr || !m_die_info->is_data_loaded(DEV_DIE_INFO_TYPE_ROUTE);
}

DEV_ELEMENT_ENUM RTM_DYGR::get_element_enum(DEV_GLOBAL_ID gid) const
{
    // Returns the invalid kind quietly, where rtm_get_gid_element_enum would raise an internal
    // error; callers here have to handle that value.
    if (gid == DEV_ILLEGAL_GLOBAL_ID || m_die_info == nullptr)
        return DEV_ELEMENT_INVALID;
    return dygr_get_element_enum(gid, m_die_info, m_route_cache.get());
}

bool RTM_DYGR::is_hipi(DEV_GLOBAL_ID gid) const
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID || m_die_info == nullptr)
        return false;
    // Place gids go to the utility even while the route data is out; only routing gids depend on
    // the cache.
    if (dygr_is_router_id(gid) && is_route_data_unloaded()) {
        // This object's own reference comes first; one built without the cache option falls back
        // to whatever the die currently shares.
        const DYGR_ROUTE_INFO_CACHE *cache =
            m_route_cache ? m_route_cache.get() : m_die_info->peek_shared_route_cache().get();
        const DYGR_ROUTE_CACHE_ENTRY *entry = cache ? cache->get_entry(gid) : nullptr;
        // Returning false instead would make an uncached gid look like one without a register
        // slot.
        RTM_CHECK_TEXT(entry != nullptr, "entry");
        return entry->is_hipi;
    }
    return m_hipi_util->is_hipi(gid);
}

bool RTM_DYGR::is_hipi_location(DEV_GLOBAL_ID gid) const
{
    // Routing gids are turned away before the utility is asked, so this answer does not depend on
    // the route data being loaded.
    if (gid == DEV_ILLEGAL_GLOBAL_ID || dygr_is_router_id(gid) || m_die_info == nullptr)
        return false;
    return m_hipi_util->get_hipi_loc_type(gid) == 1;
}

void RTM_DYGR::get_gid_name(DEV_GLOBAL_ID gid, std::string &out) const
{
    if (m_die_info == nullptr) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "gid:%u", gid);
        // Replaces the caller's text, as the other paths do; appending is left to
        // append_location_name.
        out = buf;
        return;
    }
    if (dygr_is_router_id(gid) && is_route_data_unloaded()) {
        const DYGR_ROUTE_INFO_CACHE *cache =
            m_route_cache ? m_route_cache.get() : m_die_info->peek_shared_route_cache().get();
        const DYGR_ROUTE_CACHE_ENTRY *entry = cache ? cache->get_entry(gid) : nullptr;
        // Confirms that the gid is cached before its name is requested from the cache.
        RTM_CHECK_TEXT(entry != nullptr, "entry");
        out = cache->get_name(gid);
        return;
    }
    out = m_die_info->get_gid_name(gid);
}

void RTM_DYGR::print_unload_status(const char *label) const
{
    // Reports on the device of the current bundle, not on the die stored at construction.
    DBCM_BUNDLE *bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    RTM_CHECK_TEXT(bundle != nullptr && bundle->get_device() != nullptr, "device");
    DYGR_DIE_INFO *die = bundle->get_device()->get_die_info();
    bool loaded = die != nullptr && die->is_data_loaded(DEV_DIE_INFO_TYPE_ROUTE);
    // Holders of the die's shared route data, and whether this object holds one of its own.
    std::shared_ptr<DYGR_ROUTE_INFO_CACHE> shared = die ? die->peek_shared_route_cache() : nullptr;
    // Subtracts the local copy made just above, so a use count of 3 is reported as 2 holders.
    int count = shared ? static_cast<int>(shared.use_count()) - 1 : 0;
    rtm_dbg_print("DYGR_UNLOAD: %s: route_info loaded: %c ; dygr_dbcm_util count=%d private-ref=%c\n", label,
                  loaded ? 'Y' : 'N', count, m_route_cache ? 'Y' : 'N');
    if (RTM_CFG::RTM_UNLOAD_DYGR_VERBOSE) {
        // Covers the real data kinds, leaving out 0 ("Invalid"), 12 ("All") and 13 ("Max").
        for (int kind = 1; kind <= 11; ++kind)
            rtm_dbg_print("%20s: %s\n", rtm_dygr_data_kind_name(kind).c_str(),
                          die && die->is_data_loaded(kind) ? "Yes" : "No");
    }
}
