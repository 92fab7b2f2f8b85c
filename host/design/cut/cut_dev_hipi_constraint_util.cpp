// Location texts of routing-register constraints (see cut_dev_hipi_constraint_util.h).
#include "host/design/cut/cut_dev_hipi_constraint_util.h"

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"

CUT_DEV_HIPI_CONSTRAINT_UTIL::CUT_DEV_HIPI_CONSTRAINT_UTIL(const DYGR_DIE_INFO *die) : m_die(die)
{
    if (m_die == nullptr)
        if (const DEV_DEVICE *device = DMGR_UTILITY::get_current_device())
            m_die = device->get_die_info();
}

std::pair<DEV_GLOBAL_ID, int> CUT_DEV_HIPI_CONSTRAINT_UTIL::translate_location_string_to_gid(const std::string &text) const
{
    // Both halves are invalid here, so a caller can tell a failed lookup by the gid alone. It is
    // also the answer for an empty text and when neither the constructor's argument nor the
    // current device gave a die.
    const std::pair<DEV_GLOBAL_ID, int> none{DEV_ILLEGAL_GLOBAL_ID, DEV_ELEMENT_INVALID};
    if (m_die == nullptr || text.empty())
        return none;
    // Assignments are few: a scan of the sites, then of the routing elements, finds the name.
    const DYGR_PLACE_INFO *place = m_die->get_place_info();
    // Sites are searched before routing elements, so a name found in both resolves to the site.
    // The match is exact, including case. A null place info skips this loop and the search goes on
    // with the routing elements.
    for (int y = 0; place && y < place->get_height(); ++y)
        for (int x = 0; x < place->get_width(); ++x)
            for (DEV_GLOBAL_ID gid : place->get_gids_at(x, y))
                if (place->get_gid_name(gid) == text) {
                    const DYGR_PLACE_ELEMENT *e = place->get_place_element(gid);
                    // The gid can be valid while the kind is DEV_ELEMENT_INVALID, when the name
                    // matched but the gid has no place element.
                    return {gid, e ? static_cast<int>(e->kind) : static_cast<int>(DEV_ELEMENT_INVALID)};
                }
    const DYGR_ROUTE_INFO *route = m_die->get_route_info();
    for (size_t i = 0; route && i < route->get_num_elements(); ++i) {
        const DEV_GLOBAL_ID gid = route->get_gid_of_id(static_cast<uint32_t>(i));
        if (route->get_gid_name(gid) == text) {
            const DYGR_ROUTE_ELEMENT *e = route->get_route_element(gid);
            return {gid, e ? static_cast<int>(e->get_element_enum()) : static_cast<int>(DEV_ELEMENT_INVALID)};
        }
    }
    return none;
}
