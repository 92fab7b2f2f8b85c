// Shape of a synthetic device: grid size, family, wire types, clock network and which routing
// elements carry a routing-register slot.
//
// The device generator (host/device/dygr/dygr_fabric.cpp) turns a device shape into place sites and a routing
// graph; the same shape always gives the same device. dev_shape_for_design sizes a device so that a
// design of the given needs fits with room to spare, up to the largest device of the family
// (DEV_MAX_DEVICE_HEIGHT); a larger design is an error of the fit (dev_design_too_large).
#pragma once

#include <string>
#include <vector>

#include "host/device/device/dev_constants.h"

struct DEV_WIRE_TYPE {
    DEV_ELEMENT_ENUM kind;
    bool horizontal;
    int length; // blocks spanned
    int tracks; // per block and direction
};

struct DEV_DESIGN_NEEDS {
    int luts = 0;
    int ffs = 0;
    int rams = 0;
    int dsps = 0;
    int ios = 0;
    int lutrams = 0; // a LAB each
    int carry_labs = 0; // LABs the carry chains take whole
    int control_labs = 0; // LABs the LAB lines of the registers' control signals take at least
};

struct DEV_DEVICE_SHAPE {
    int family = DEV_FAMILY_FM;
    int width = 8; // blocks, I/O ring included
    int height = 8;
    int sector_width = 10; // blocks per clock sector (clock region)
    int sector_height = 10;
    int clock_lines_per_sector = 6; // row-clock lines of a sector
    int gclk_lines = 16; // device-wide clock lines
    int io_pads_per_block = 8;
    int lims_per_lab = 64;
    int lims_per_io = 16;
    // Unit-delay profile: every data routing element carries a slot (not only wires and LEIMs).
    bool hipi_on_every_element = false;
    // Wire tracks per block and direction, in percent of the family's (a fit widens the channels
    // of a device whose routing stays congested).
    int channel_percent = 100;

    std::vector<DEV_WIRE_TYPE> wire_types() const;
    bool is_io_block(int x, int y) const;
    bool is_corner(int x, int y) const;
    // Block kind of the generator's layout: 0 LAB, 1 RAM, 2 DSP, 3 I/O, 4 empty (DYGR_BLOCK_TYPE).
    int block_type(int x, int y) const;
    int num_sectors_x() const { return (width + sector_width - 1) / sector_width; }
    int num_sectors_y() const { return (height + sector_height - 1) / sector_height; }
    int num_sectors() const { return num_sectors_x() * num_sectors_y(); }
    int sector_of(int x, int y) const { return (y / sector_height) * num_sectors_x() + x / sector_width; }
    // Column of the sector's clock buffers.
    int sector_clock_x(int sector) const;
    // The block of a sector where data enters the device clock lines (its LAB lines drive them: the
    // way onto the global network of a net promoted there): at the sector's clock column in its
    // middle row, when that block is a logic, RAM or DSP block (a sector without one has no entry).
    bool is_global_entry_block(int x, int y) const;

    int count_blocks(int type) const;
    std::string family_name() const { return family == DEV_FAMILY_ND ? "ND" : "FM"; }
};

// Logic positions the placer fills per LAB: one LUT and two flip-flops per logic module.
constexpr int DEV_LUTS_PER_LAB = DEV_ALMS_PER_LAB;
constexpr int DEV_FFS_PER_LAB = 2 * DEV_ALMS_PER_LAB;
// Share of the LABs' logic modules a design fills on the device sized for it (percent), and the
// logic modules per LAB that this makes: the placer fills LABs up to there even on a larger device.
constexpr int DEV_SIZED_FILL_PERCENT = 70;
constexpr int DEV_SIZED_LAB_FILL = (DEV_ALMS_PER_LAB * DEV_SIZED_FILL_PERCENT + 99) / 100;

// Height in blocks of the largest device of a synthetic family (its width is one more): room for
// designs of a million nets.
constexpr int DEV_MAX_DEVICE_HEIGHT = 400;

// The smallest device of the family large enough for the needs (LABs filled to about 70 %, which
// leaves the routing room), deterministic; the largest device of the family when none is large
// enough (see dev_design_too_large). Block counts are in closed form and the size is found by
// halving the range of sizes.
DEV_DEVICE_SHAPE dev_shape_for_design(int family, const DEV_DESIGN_NEEDS &needs, bool hipi_on_every_element);
// The largest device of the family.
DEV_DEVICE_SHAPE dev_largest_shape(int family, bool hipi_on_every_element);
// The next larger device of the same family (a quarter more on each side, at most the largest);
// the same shape when it is the largest already.
DEV_DEVICE_SHAPE dev_grown_shape(const DEV_DEVICE_SHAPE &spec);
// Empty when the largest device of the family holds the needs, else the reason ("the design is too
// large for the largest device of family FM (401 x 400 blocks): it needs 300001 pads (it has
// 12752)").
std::string dev_design_too_large(int family, const DEV_DESIGN_NEEDS &needs);
