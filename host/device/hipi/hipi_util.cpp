// Routing-register slot utilities.
#include "host/device/hipi/hipi_util.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"

namespace HIPI {

bool is_hipi_family(int family)
{
    return family == DEV_FAMILY_FM || family == DEV_FAMILY_ND;
}

UTIL::UTIL(const DEV_DEVICE *device)
{
    if (!device)
        device = DMGR_UTILITY::get_current_device();
    m_die = device ? device->get_die_info() : nullptr;
}

static LAB_HIPI_TYPE lab_type_of_z(int z)
{
    if (z >= DEV_LAB_SCLR_Z0 && z < DEV_LAB_SCLR_Z0 + DEV_LAB_NUM_SCLR)
        return LAB_HIPI_TYPE::SCLR;
    if (z >= DEV_LAB_CEN_Z0 && z < DEV_LAB_CEN_Z0 + DEV_LAB_NUM_CEN)
        return LAB_HIPI_TYPE::CEN;
    if (z == DEV_LAB_CARRY_Z)
        return LAB_HIPI_TYPE::CARRY_CHAIN;
    return LAB_HIPI_TYPE::NONE;
}

LAB_HIPI_TYPE UTIL::get_lab_hipi_type(DEV_GLOBAL_ID gid) const
{
    if (!m_die || dev_is_routing_gid(gid))
        return LAB_HIPI_TYPE::NONE;
    const DYGR_PLACE_ELEMENT *p = m_die->get_place_info()->get_place_element(gid);
    if (!p || p->kind != DEV_ELEMENT_LAB_FF)
        return LAB_HIPI_TYPE::NONE;
    return lab_type_of_z(p->z);
}

bool UTIL::is_hipi(DEV_GLOBAL_ID gid) const
{
    if (!m_die || gid == DEV_ILLEGAL_GLOBAL_ID)
        return false;
    if (dev_is_routing_gid(gid)) {
        if (const DYGR_ROUTE_INFO *route = m_die->get_route_info()) {
            const DYGR_ROUTE_ELEMENT *e = route->get_route_element(gid);
            return e && e->is_hipi();
        }
        auto cache = m_die->peek_shared_route_cache();
        const DYGR_ROUTE_CACHE_ENTRY *c = cache ? cache->get_entry(gid) : nullptr;
        return c && c->is_hipi;
    }
    return get_lab_hipi_type(gid) != LAB_HIPI_TYPE::NONE;
}

int UTIL::get_hipi_loc_type(DEV_GLOBAL_ID gid) const
{
    if (!is_hipi(gid))
        return HIPI_LOC_NONE;
    return dev_is_routing_gid(gid) ? HIPI_LOC_ROUTING : HIPI_LOC_LAB;
}

std::vector<int> UTIL::get_lab_hipi_z_coords(LAB_HIPI_TYPE type) const
{
    std::vector<int> z;
    switch (type) {
    case LAB_HIPI_TYPE::SCLR:
        for (int i = 0; i < DEV_LAB_NUM_SCLR; ++i)
            z.push_back(DEV_LAB_SCLR_Z0 + i);
        break;
    case LAB_HIPI_TYPE::CEN:
        for (int i = 0; i < DEV_LAB_NUM_CEN; ++i)
            z.push_back(DEV_LAB_CEN_Z0 + i);
        break;
    case LAB_HIPI_TYPE::CARRY_CHAIN:
        z.push_back(DEV_LAB_CARRY_Z);
        break;
    default:
        break;
    }
    return z;
}

bool UTIL::get_clock_block_of_hipi(DEV_GLOBAL_ID gid, int &x, int &y) const
{
    if (!is_hipi(gid) || !m_die->get_gid_xy(gid, x, y))
        return false;
    const DEV_DEVICE_SHAPE &spec = m_die->get_shape();
    // Slots in the I/O ring take the clock of the nearest logic block.
    x = std::clamp(x, 1, spec.width - 2);
    y = std::clamp(y, 1, spec.height - 2);
    return true;
}

// The clock muxes of the logic block at (x, y), clamped into the core (the I/O ring takes the
// clock of the nearest logic block).
static std::vector<DEV_GLOBAL_ID> clock_muxes_of_block(const DYGR_DIE_INFO *die, int x, int y)
{
    std::vector<DEV_GLOBAL_ID> muxes;
    const DYGR_ROUTE_INFO *route = die ? die->get_route_info() : nullptr;
    if (!route)
        return muxes;
    const DEV_DEVICE_SHAPE &spec = die->get_shape();
    x = std::clamp(x, 1, spec.width - 2);
    y = std::clamp(y, 1, spec.height - 2);
    for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k) {
        DEV_GLOBAL_ID m = route->find_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, k, k);
        if (m != DEV_ILLEGAL_GLOBAL_ID)
            muxes.push_back(m);
    }
    return muxes;
}

std::vector<DEV_GLOBAL_ID> UTIL::get_hipi_clk_muxes(DEV_GLOBAL_ID gid) const
{
    int x = 0, y = 0;
    if (!get_clock_block_of_hipi(gid, x, y))
        return {};
    return clock_muxes_of_block(m_die, x, y);
}

DEV_GLOBAL_ID UTIL::get_any_clk_re_gid_for_hipi(DEV_GLOBAL_ID gid, const std::vector<DEV_ELEMENT_ENUM> &kinds,
                                                int limit) const
{
    const DYGR_ROUTE_INFO *route = m_die ? m_die->get_route_info() : nullptr;
    if (!route)
        return DEV_ILLEGAL_GLOBAL_ID;
    // Breadth first over fan-ins. The clock network near a block is small: the elements seen are
    // looked up in the queue itself, and in a hash set only once the search has grown.
    constexpr size_t SMALL = 16;
    std::vector<std::pair<DEV_GLOBAL_ID, int>> queue;
    std::unordered_set<DEV_GLOBAL_ID> seen;
    auto push = [&](DEV_GLOBAL_ID g, int depth) {
        if (queue.size() < SMALL) {
            for (const auto &q : queue)
                if (q.first == g)
                    return;
        } else {
            if (seen.empty())
                for (const auto &q : queue)
                    seen.insert(q.first);
            if (!seen.insert(g).second)
                return;
        }
        queue.emplace_back(g, depth);
    };
    // A slot starts from its own clock muxes; any other located gid (the cell a register could be
    // put in front of, in a block no register uses yet) from the muxes of its block.
    std::vector<DEV_GLOBAL_ID> muxes = get_hipi_clk_muxes(gid);
    int x = 0, y = 0;
    if (muxes.empty() && gid != DEV_ILLEGAL_GLOBAL_ID && m_die->get_gid_xy(gid, x, y))
        muxes = clock_muxes_of_block(m_die, x, y);
    for (DEV_GLOBAL_ID m : muxes)
        push(m, 0);
    for (size_t next = 0; next < queue.size(); ++next) {
        const auto [g, depth] = queue[next];
        const DYGR_ROUTE_ELEMENT *e = route->get_route_element(g);
        if (!e)
            continue;
        if (std::find(kinds.begin(), kinds.end(), e->get_element_enum()) != kinds.end())
            return g;
        if (depth >= limit)
            continue;
        for (DEV_GLOBAL_ID f : route->get_fanin_gids(g))
            push(f, depth + 1);
    }
    return DEV_ILLEGAL_GLOBAL_ID;
}

} // namespace HIPI
