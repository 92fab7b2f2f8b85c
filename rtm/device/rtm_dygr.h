// The engine's single door to the device routing graph: element kind, routing-register flag,
// routing-register location flag and name of a device global id (gid). When the route data is to
// be unloaded around the retime core, answers for routing gids come from the die's shared route
// cache, filled here beforehand from the routing the design uses. Built once per run by the flow
// state; used by the retiming netlist, the slot model, the node capacity and the delay model.
#pragma once

#include <memory>
#include <string>

#include "host/device/device/dev_constants.h"

class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class DYGR_DIE_INFO;
class DYGR_ROUTE_INFO;
class DYGR_ROUTE_INFO_CACHE;
namespace HIPI {
class UTIL;
}

// The name of a die data kind ("Route", "Place" ...; "info_type:<n>" for unknown kinds).
std::string rtm_dygr_data_kind_name(int kind);

class RTM_DYGR
{
public:
    // Works on the current device (none: every gid reads as kind 0, not a slot, named "gid:<n>").
    // With use_route_cache the die's shared route cache is taken and filled from the chip entry's
    // routing; the atom netlist must then be given.
    explicit RTM_DYGR(bool use_route_cache = false, const CDB_ATOM_NETLIST *atom_netlist = nullptr,
                      CDB_CHIP_DB_ENTRY *chip = nullptr);
    ~RTM_DYGR();
    RTM_DYGR(const RTM_DYGR &) = delete;
    RTM_DYGR &operator=(const RTM_DYGR &) = delete;

    DEV_ELEMENT_ENUM get_element_enum(DEV_GLOBAL_ID gid) const;
    // Whether the gid carries a routing-register slot (from the cache while the route data is out).
    bool is_hipi(DEV_GLOBAL_ID gid) const;
    // True for a place gid whose routing-register location type is 1; false for routing gids.
    bool is_hipi_location(DEV_GLOBAL_ID gid) const;
    bool is_route_data_unloaded() const;
    void get_gid_name(DEV_GLOBAL_ID gid, std::string &out) const;
    std::string get_gid_name(DEV_GLOBAL_ID gid) const
    {
        std::string s;
        get_gid_name(gid, s);
        return s;
    }
    // Appends the gid's name (used in engine node names).
    void append_location_name(DEV_GLOBAL_ID gid, std::string &out) const { out += get_gid_name(gid); }
    // Writes the route data's load status to the debug log.
    void print_unload_status(const char *label) const;

    DYGR_DIE_INFO *get_die_info() const { return m_die_info; }
    const HIPI::UTIL *get_hipi_util() const { return m_hipi_util.get(); }
    const DYGR_ROUTE_INFO_CACHE *get_route_cache() const { return m_route_cache.get(); }

private:
    void populate_route_cache(CDB_CHIP_DB_ENTRY *chip);

    DYGR_DIE_INFO *m_die_info = nullptr;
    const DYGR_ROUTE_INFO *m_route_info = nullptr;
    std::shared_ptr<DYGR_ROUTE_INFO_CACHE> m_route_cache;
    std::unique_ptr<HIPI::UTIL> m_hipi_util;
};
