// Clock-network block database of a device (CLK::BLOCK_DB).
//
// Every clock element of the routing graph is a node: device clock lines (type 2), spine taps (9),
// sector clock buffers (18), row clocks (21), row-clock tap-offs (25) and the blocks' clock muxes
// (17). A node has a block id (a tap-off: its sector, whose tap-offs of every row and line hang on
// the sector's buffers, one per line; a spine tap: its sector, shared by every line), a direction (spine taps and row clocks 0, others 4 = none) and the block type of its place
// (0 LAB, 1 RAM, 2 DSP, 3 I/O, 6 none). Clock regions are the sectors; the clock path of a block is
// GCLK -> spine tap -> sector buffer -> row clock -> tap-off -> clock mux, as in the routing graph.
// Used by the engine's clock map and carry-slot checks, the legality manager and the router.
#pragma once

#include <memory>
#include <unordered_map>

#include "host/device/device/dev_constants.h"

class DEV_DEVICE;
class DYGR_DIE_INFO;

namespace CLK {

constexpr int INVALID_CLOCK_REGION_ID = -1;

class BLOCK_DB
{
public:
    explicit BLOCK_DB(const DEV_DEVICE *device);

    // Node id of a clock element gid (its element id); -1 for other gids.
    int get_node_id(DEV_GLOBAL_ID gid) const;
    int get_node_type(int node_id) const; // CLK_NODE_INVALID for unknown nodes
    int get_block_id(int node_id) const; // -1 for unknown nodes
    int get_node_direction(int node_id) const; // CLK_DIRECTION_NONE for unknown nodes
    int get_block_type(int node_id) const; // CLK_BLOCK_TYPE_NONE for unknown nodes
    static const char *node_type_name(int type);

    // Clock region (sector) of a location gid (place or routing); INVALID_CLOCK_REGION_ID if none.
    int get_sclk_region_for_location(DEV_GLOBAL_ID gid) const;
    int get_sclk_region_for_xy(int x, int y) const;
    // The region of a placed atom (anything with get_location_index()).
    template <class ATOM> int get_sclk_region_for_atom(const ATOM *atom) const
    {
        return atom ? get_sclk_region_for_location(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()))
                    : INVALID_CLOCK_REGION_ID;
    }
    // Sector column and row of a region; false for invalid regions.
    bool get_sector_coordinates(int region, int &sector_x, int &sector_y) const;
    int get_num_regions() const { return m_num_regions; }
    int get_lines_per_region() const { return m_lines; }

private:
    struct NODE {
        int type = CLK_NODE_INVALID;
        int block_id = -1;
        int direction = CLK_DIRECTION_NONE;
        int block_type = CLK_BLOCK_TYPE_NONE;
    };
    const DYGR_DIE_INFO *m_die;
    std::unordered_map<int, NODE> m_nodes;
    int m_num_regions = 0;
    int m_sectors_x = 1;
    int m_lines = 0;
};

// The shared block database of a device (the current device when null); null without a device.
std::shared_ptr<BLOCK_DB> obtain_block_db(const DEV_DEVICE *device = nullptr);

} // namespace CLK
