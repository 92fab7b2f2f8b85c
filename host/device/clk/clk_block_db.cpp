// Clock-network block database.
#include "host/device/clk/clk_block_db.h"

#include <mutex>

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"

namespace CLK {

// Turns the routing graph's clock elements into a lookup table and answers questions about clock
// regions. The constructor scans the route elements once, keeping the handled clock kinds in
// m_nodes under their element id. Callers turn a gid into a node id first and then ask for that
// node's type, block, direction or block type; unknown ids get an "invalid" or "none" value, not
// an error. Region queries bypass the nodes and use only the die's sector grid. obtain_block_db
// shares one instance and rebuilds it when the device or its route data changes.
BLOCK_DB::BLOCK_DB(const DEV_DEVICE *device) : m_die(device->get_die_info())
{
    const DEV_DEVICE_SHAPE &spec = m_die->get_shape();
    m_num_regions = spec.num_sectors();
    m_sectors_x = spec.num_sectors_x();
    m_lines = spec.clock_lines_per_sector;
    // The sector figures are set before this test, so without route data the region queries still
    // work while m_nodes stays empty.
    const DYGR_ROUTE_INFO *route = m_die->get_route_info();
    if (!route)
        return;
    const DYGR_PLACE_INFO *place = m_die->get_place_info();
    for (size_t id = 0; id < route->get_num_elements(); ++id) {
        const DYGR_ROUTE_ELEMENT &e = route->get_element_by_id(static_cast<uint32_t>(id));
        NODE n;
        switch (e.get_element_enum()) {
        case DEV_ELEMENT_GCLK:
            n.type = CLK_NODE_TOP_LEVEL_SWITCHBOX;
            n.block_id = e.get_index();
            break;
        case DEV_ELEMENT_SPINE_TAP:
            // The spine taps of all lines of a sector form one block.
            n.type = CLK_NODE_SPINE_TAP_ENTRY;
            n.block_id = e.get_index();
            n.direction = 0;
            break;
        case DEV_ELEMENT_SCLK_TO_ROWCLK_BUF:
            n.type = CLK_NODE_SCLK_TO_ROWCLK_BUF;
            n.block_id = e.get_index() * m_lines + e.get_n();
            break;
        case DEV_ELEMENT_ROWCLK:
            n.type = CLK_NODE_ROWCLK;
            // A row clock is a block of its own, so its element id serves as block id.
            n.block_id = static_cast<int>(id);
            n.direction = 0;
            break;
        case DEV_ELEMENT_ROWCLK_TAPOFF: {
            // The tap-offs of a sector hang, over their row clocks, on the sector's buffers (one
            // per line): they form one block, named by the sector.
            n.type = CLK_NODE_ROWCLK_TAPOFF;
            auto fanins = route->fanin_ids(static_cast<uint32_t>(id));
            // The index comes from the first fan-in, not from the tap-off. Without fan-ins the
            // block id is -1, the same answer get_block_id gives for an unknown node.
            n.block_id = fanins.empty() ? -1 : route->get_element_by_id(fanins[0]).get_index();
            break;
        }
        case DEV_ELEMENT_SCLKMUX_RE:
            n.type = CLK_NODE_SCLKMUX;
            n.block_id = static_cast<int>(id);
            break;
        default:
            // Moves on to the next element, so other kinds never reach the emplace below.
            continue;
        }
        int bt = place->get_block_type(e.get_x(), e.get_y());
        n.block_type = bt == DYGR_BLOCK_EMPTY ? CLK_BLOCK_TYPE_NONE : bt;
        m_nodes.emplace(static_cast<int>(id), n);
    }
}

int BLOCK_DB::get_node_id(DEV_GLOBAL_ID gid) const
{
    if (!dev_is_routing_gid(gid))
        return -1;
    int id = static_cast<int>(DYGR_ROUTE_INFO::id_of_gid(gid));
    // Ordinary routing wires pass the gid test but have no node, hence the second check.
    return m_nodes.count(id) ? id : -1;
}

int BLOCK_DB::get_node_type(int node_id) const
{
    auto it = m_nodes.find(node_id);
    return it == m_nodes.end() ? CLK_NODE_INVALID : it->second.type;
}

int BLOCK_DB::get_block_id(int node_id) const
{
    auto it = m_nodes.find(node_id);
    return it == m_nodes.end() ? -1 : it->second.block_id;
}

int BLOCK_DB::get_node_direction(int node_id) const
{
    auto it = m_nodes.find(node_id);
    return it == m_nodes.end() ? CLK_DIRECTION_NONE : it->second.direction;
}

int BLOCK_DB::get_block_type(int node_id) const
{
    auto it = m_nodes.find(node_id);
    return it == m_nodes.end() ? CLK_BLOCK_TYPE_NONE : it->second.block_type;
}

const char *BLOCK_DB::node_type_name(int type)
{
    // Indexed by node type, so the order must follow the type numbers: entry 9 is the spine tap,
    // entry 17 the clock mux, entry 25 the tap-off.
    static const char *names[CLK_NODE_TYPE_COUNT] = {
        "PRIMARY_SWITCHBOX", "SECONDARY_SWITCHBOX", "TOP_LEVEL_SWITCHBOX", "VSEAM_TAP", "VSEAM_TAP_INVERT",
        "VSEAM_TAP_MUX_AFTER_INVERT", "TOP_LEVEL_VSEAM", "HSEAM", "TOP_LEVEL_HSEAM", "SPINE_TAP_ENTRY", "CORE_ENTRY",
        "SPINE_EXIT", "SPINE_SECONDARY", "UFI_INVERT", "INVALID", "TOP_LEVEL_VSEAM_INSERTED", "SPINE_PRE_CLK_GATE",
        "SCLKMUX", "SCLK_TO_ROWCLK_BUF", "CASCADE_LOCAL_SELECT", "ROWCLK_DELAY_MUX", "ROWCLK", "ROWCLK_DELAY1",
        "ROWCLK_DELAY2", "ROWCLK_DELAY3", "ROWCLK_TAPOFF", "SPINE_SISO"};
    return type >= 0 && type < CLK_NODE_TYPE_COUNT ? names[type] : "INVALID";
}

int BLOCK_DB::get_sclk_region_for_xy(int x, int y) const
{
    const DEV_DEVICE_SHAPE &spec = m_die->get_shape();
    if (x < 0 || y < 0 || x >= spec.width || y >= spec.height)
        return INVALID_CLOCK_REGION_ID;
    return spec.sector_of(x, y);
}

int BLOCK_DB::get_sclk_region_for_location(DEV_GLOBAL_ID gid) const
{
    int x = 0, y = 0;
    // x and y are meaningful only after get_gid_xy succeeds.
    if (gid == DEV_ILLEGAL_GLOBAL_ID || !m_die->get_gid_xy(gid, x, y))
        return INVALID_CLOCK_REGION_ID;
    return get_sclk_region_for_xy(x, y);
}

bool BLOCK_DB::get_sector_coordinates(int region, int &sector_x, int &sector_y) const
{
    if (region < 0 || region >= m_num_regions)
        return false;
    // Regions are numbered row by row: with 4 sectors across, region 6 is column 2, row 1. The
    // outputs are left untouched when the region is out of range.
    sector_x = region % m_sectors_x;
    sector_y = region / m_sectors_x;
    return true;
}

std::shared_ptr<BLOCK_DB> obtain_block_db(const DEV_DEVICE *device)
{
    static std::mutex s_mutex;
    std::lock_guard<std::mutex> lock(s_mutex);
    static const DEV_DEVICE *s_device = nullptr;
    static unsigned long long s_generation = 0;
    static int s_reloads = -1;
    static std::shared_ptr<BLOCK_DB> s_db;
    // Resolved before the cache test, so null and the current device's own pointer share one
    // entry.
    if (!device)
        device = DMGR_UTILITY::get_current_device();
    if (!device)
        return nullptr;
    // Rebuilt for another device, a new current device, or after the route data was reloaded.
    unsigned long long generation = DMGR_UTILITY::get_device_generation();
    int reloads = device->get_die_info()->get_route_reload_count();
    // There is a single cache entry, so alternating between two devices rebuilds each time.
    // Earlier callers keep their old database through their own shared_ptr.
    if (!s_db || s_device != device || s_generation != generation || s_reloads != reloads) {
        s_db = std::make_shared<BLOCK_DB>(device);
        s_device = device;
        s_generation = generation;
        s_reloads = reloads;
    }
    return s_db;
}

} // namespace CLK
