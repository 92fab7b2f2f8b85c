// The floorplan of a fitted design (see the header).
#include "host/flow/compile/compile_floorplan.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"

// Turns the current device's grid and the netlist's placed atoms into per-block arrays and a
// name-to-block map. The grid is sized and typed first, because the atom pass then bounds-checks
// against it and increments counters by block index. Registers are counted per block, while atoms
// of every kind get an entry in the map.
COMPILE_FLOORPLAN compile_collect_floorplan(const CDB_ATOM_NETLIST &netlist)
{
    COMPILE_FLOORPLAN plan;
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    const DYGR_DIE_INFO *die = dev ? dev->get_die_info() : nullptr;
    const DYGR_PLACE_INFO *place = die ? die->get_place_info() : nullptr;
    const DYGR_ROUTE_INFO *route = die ? die->get_route_info() : nullptr;
    // Returning before width and height are set leaves both 0, so empty() is true for the caller.
    if (place == nullptr || place->get_width() <= 0 || place->get_height() <= 0)
        return plan;
    plan.width = place->get_width();
    plan.height = place->get_height();
    // Both factors are widened before multiplying, so the product is not computed in int.
    const size_t blocks = static_cast<size_t>(plan.width) * static_cast<size_t>(plan.height);
    plan.block_type.resize(blocks);
    plan.routing_registers.assign(blocks, 0);
    plan.flip_flops.assign(blocks, 0);
    // Blocks are stored row by row: with width 10, block (3, 2) is at index 2 * 10 + 3 = 23.
    for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x < plan.width; ++x)
            plan.block_type[static_cast<size_t>(y) * plan.width + x] = place->get_block_type(x, y);
    for (const CDB_ATOM_NODE *atom : netlist.nodes(CDB_TRAVERSE_HIER)) {
        if (atom == nullptr || !atom->is_placed())
            continue;
        // These stay -1 when the lookup finds no element, and the range check below then skips the
        // atom.
        int x = -1, y = -1;
        // Decides whether the location index is looked up as a routing element or as a placement
        // site.
        const bool on_route = atom->is_at_routing_gid();
        if (on_route) {
            if (const DYGR_ROUTE_ELEMENT *e = route ? route->get_route_element(static_cast<DEV_GLOBAL_ID>(atom->get_location_index())) : nullptr) {
                x = e->get_x();
                y = e->get_y();
            }
        } else if (const DYGR_PLACE_ELEMENT *site = place->get_place_element(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()))) {
            x = site->x;
            y = site->y;
        }
        if (x < 0 || y < 0 || x >= plan.width || y >= plan.height)
            continue;
        // A routing register in a LAB's carry slot counts with those on routing elements.
        if (atom->is_ff())
            ++(on_route || CUT_ATOM_UTIL::is_hipi_marked_reg(atom) ? plan.routing_registers : plan.flip_flops)[static_cast<size_t>(y) * plan.width + x];
        // emplace keeps the first block if a name occurs twice.
        plan.places.emplace(atom->get_string_hpath(), std::make_pair(x, y));
    }
    return plan;
}
