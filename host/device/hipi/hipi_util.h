// Routing-register slot utilities of a device (HIPI::UTIL).
//
// A slot is either a routing element with a register site (a routing gid whose element carries the
// slot flag: the wires and LEIMs, or every data routing element in the unit-delay profile), or one of
// a LAB's own slots (place gids of kind 643 at z 60-61 synchronous clear, 64-67 clock enable, 100
// carry chain). Every slot is clocked by the two clock muxes (SCLKMUX_RE) of its block, or of the
// nearest logic block for slots in the I/O ring. Used by the engine's slot model, clock map, delay
// model and repopulation, and by the legality manager.
#pragma once

#include <initializer_list>
#include <vector>

#include "host/device/device/dev_constants.h"

class DEV_DEVICE;
class DYGR_DIE_INFO;

namespace HIPI {

enum class LAB_HIPI_TYPE : int {
    SCLR = 0,
    CEN = 1,
    CARRY_CHAIN = 2,
    NONE = 3,
};

// Location types of get_hipi_loc_type.
enum HIPI_LOC_TYPE : int {
    HIPI_LOC_ROUTING = 0, // a slot on a routing element
    HIPI_LOC_LAB = 1, // a slot inside a LAB
    HIPI_LOC_NONE = 2, // not a slot
};

// Families whose devices have routing-register slots.
bool is_hipi_family(int family);

class UTIL
{
public:
    // Utility of a device; the current device when null.
    explicit UTIL(const DEV_DEVICE *device = nullptr);

    bool is_valid() const { return m_die != nullptr; }
    bool is_hipi(DEV_GLOBAL_ID gid) const;
    int get_hipi_loc_type(DEV_GLOBAL_ID gid) const;
    // LAB slot kind of a place gid; NONE for every other gid.
    LAB_HIPI_TYPE get_lab_hipi_type(DEV_GLOBAL_ID gid) const;
    // z coordinates of the LAB slots of a kind.
    std::vector<int> get_lab_hipi_z_coords(LAB_HIPI_TYPE type) const;
    // Clock muxes that clock a slot (empty for gids that are not slots).
    std::vector<DEV_GLOBAL_ID> get_hipi_clk_muxes(DEV_GLOBAL_ID gid) const;
    // Backward search from the slot's clock muxes over fan-ins, at most `limit` levels, for a clock
    // element of one of the kinds; -1 when none. A gid that is no slot but has a location (a cell,
    // a routing element) starts from the clock muxes of its block.
    DEV_GLOBAL_ID get_any_clk_re_gid_for_hipi(DEV_GLOBAL_ID gid, const std::vector<DEV_ELEMENT_ENUM> &kinds,
                                               int limit) const;
    // Block (x, y) whose clock muxes clock the slot; false for non-slots.
    bool get_clock_block_of_hipi(DEV_GLOBAL_ID gid, int &x, int &y) const;

private:
    const DYGR_DIE_INFO *m_die = nullptr;
};

} // namespace HIPI
