// Routing-graph access of the engine.
#include "rtm/rtm_dygr.h"

#include <cstdio>

#include "host/dygr/dygr_die_info.h"
#include "host/hipi/hipi_util.h"

// Names routing-graph locations and tests them for register slots, tolerating an absent device.
void RTM_DYGR::append_location_name(int64_t gid, std::string &out) const
{
    if (m_die) {
        out += dygr_get_gid_name(static_cast<DEV_GLOBAL_ID>(gid), m_die);
        return;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "gid:%lld", static_cast<long long>(gid));
    out += buf;
}

bool RTM_DYGR::is_hipi_location(int64_t gid) const
{
    // Evaluation stops at a null utility or gid -1, before the device query.
    return m_hipi != nullptr && gid != -1 && m_hipi->get_hipi_loc_type(static_cast<DEV_GLOBAL_ID>(gid)) == 1;
}
