// Device shapes of the synthetic families and the sizing of a device for a design.
#include "host/device/dev_shape.h"

#include <algorithm>
#include <cmath>

#include "host/dygr/dygr_route_info.h"

// Works out a device's layout by formula from its width and height, and grows a grid until it
// holds a design. block_type classifies one location, using the corner and edge tests first;
// count_blocks repeats that over the whole grid, and dev_shape_for_design calls it for each
// candidate size. The wire mix depends on the family alone.
std::vector<DEV_WIRE_TYPE> DEV_DEVICE_SHAPE::wire_types() const
{
    if (family == DEV_FAMILY_ND) {
        return {
            {DEV_ELEMENT_H2, true, 2, 8},  {DEV_ELEMENT_H6, true, 6, 6},  {DEV_ELEMENT_H12, true, 12, 3},
            {DEV_ELEMENT_V2, false, 2, 8}, {DEV_ELEMENT_V4, false, 4, 6}, {DEV_ELEMENT_V8, false, 8, 3},
        };
    }
    return {
        {DEV_ELEMENT_H4, true, 4, 12},
        {DEV_ELEMENT_H24, true, 24, 3},
        {DEV_ELEMENT_V4, false, 4, 12},
        {DEV_ELEMENT_V16, false, 16, 3},
    };
}

bool DEV_DEVICE_SHAPE::is_corner(int x, int y) const
{
    return (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
}

bool DEV_DEVICE_SHAPE::is_io_block(int x, int y) const
{
    return !is_corner(x, y) && (x == 0 || y == 0 || x == width - 1 || y == height - 1);
}

int DEV_DEVICE_SHAPE::block_type(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height || is_corner(x, y))
        return DYGR_BLOCK_EMPTY;
    if (is_io_block(x, y))
        return DYGR_BLOCK_IO;
    // The edge ring has already returned, so column 0 is I/O although 0 % 12 is 0. Inside it, RAM
    // sits at x = 6, 18, 30 and DSP at x = 12, 24.
    if (x % 12 == 6)
        return DYGR_BLOCK_RAM;
    if (x % 12 == 0)
        return DYGR_BLOCK_DSP;
    return DYGR_BLOCK_LAB;
}

int DEV_DEVICE_SHAPE::sector_clock_x(int sector) const
{
    int sx = sector % num_sectors_x();
    int x0 = sx * sector_width;
    // The device edge can cut the last sector short, so the middle is taken over the columns that
    // exist: with width 30, a 12-wide sector starting at 24 ends at 29 and gives 26.
    int x1 = std::min(width, x0 + sector_width) - 1;
    return (x0 + x1) / 2;
}

int DEV_DEVICE_SHAPE::count_blocks(int type) const
{
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            n += block_type(x, y) == type;
    return n;
}

DEV_DEVICE_SHAPE dev_shape_for_design(int family, const DEV_DESIGN_NEEDS &needs, bool hipi_on_every_element)
{
    DEV_DEVICE_SHAPE spec;
    spec.family = family;
    spec.hipi_on_every_element = hipi_on_every_element;
    int labs = std::max((needs.luts + DEV_LUTS_PER_LAB - 1) / DEV_LUTS_PER_LAB,
                        (needs.ffs + DEV_FFS_PER_LAB - 1) / DEV_FFS_PER_LAB);
    // Aims at LABs about 70% full: 50 needed LABs become 72 + 1 = 73, and the search starts at
    // side 9 + 2 = 11.
    labs = static_cast<int>(std::ceil(labs / 0.7)) + 1;
    int side = std::max(8, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(labs)))) + 2);
    // The first DSP column, x = 12, lies inside the ring only from width 14, so a design with any
    // DSP ends at side 13 or more.
    for (;; ++side) {
        spec.width = side + 1; // a little wider than tall: the RAM / DSP columns
        spec.height = side;
        if (spec.count_blocks(DYGR_BLOCK_LAB) >= labs && spec.count_blocks(DYGR_BLOCK_RAM) >= needs.rams &&
            spec.count_blocks(DYGR_BLOCK_DSP) >= needs.dsps &&
            spec.count_blocks(DYGR_BLOCK_IO) * spec.io_pads_per_block >= needs.ios)
            break;
    }
    return spec;
}
