// Device shapes of the synthetic families and the sizing of a device for a design.
#include "host/device/device/dev_shape.h"

#include <algorithm>
#include <cmath>

#include "host/device/dygr/dygr_route_info.h"

std::vector<DEV_WIRE_TYPE> DEV_DEVICE_SHAPE::wire_types() const
{
    // Every family value other than ND gets the second table. The tracks listed are the 100
    // percent values that channel_percent scales below.
    std::vector<DEV_WIRE_TYPE> types;
    if (family == DEV_FAMILY_ND) {
        types = {
            {DEV_ELEMENT_H2, true, 2, 8},  {DEV_ELEMENT_H6, true, 6, 6},  {DEV_ELEMENT_H12, true, 12, 3},
            {DEV_ELEMENT_V2, false, 2, 8}, {DEV_ELEMENT_V4, false, 4, 6}, {DEV_ELEMENT_V8, false, 8, 3},
        };
    } else {
        types = {
            {DEV_ELEMENT_H4, true, 4, 12},
            {DEV_ELEMENT_H24, true, 24, 3},
            {DEV_ELEMENT_V4, false, 4, 12},
            {DEV_ELEMENT_V16, false, 16, 3},
        };
    }
    // The scaling rounds to the nearest track: 12 tracks at 130 percent give (1560 + 50) / 100 =
    // 16, while 3 tracks at 110 percent stay at 3. Taking the maximum means that a percentage
    // below 100 never narrows a channel.
    if (channel_percent != 100)
        for (auto &t : types)
            t.tracks = std::max(t.tracks, (t.tracks * channel_percent + 50) / 100);
    return types;
}

bool DEV_DEVICE_SHAPE::is_corner(int x, int y) const
{
    return (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
}

bool DEV_DEVICE_SHAPE::is_io_block(int x, int y) const
{
    // The coordinates are not checked against the grid here; block_type does that before it calls
    // this.
    return !is_corner(x, y) && (x == 0 || y == 0 || x == width - 1 || y == height - 1);
}

int DEV_DEVICE_SHAPE::block_type(int x, int y) const
{
    // The order of the tests decides the layout. Corners go before the ring, and the ring before
    // the columns, so column 0 is I/O although 0 % 12 would make it a DSP column. In the core, x =
    // 6, 18, 30 are RAM and x = 12, 24 are DSP. count_blocks repeats this layout in closed form
    // and must change with it.
    if (x < 0 || y < 0 || x >= width || y >= height || is_corner(x, y))
        return DYGR_BLOCK_EMPTY;
    if (is_io_block(x, y))
        return DYGR_BLOCK_IO;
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
    // The last sector of a row may be cut off by the device edge, so its centre is taken over the
    // columns that exist. With sectors 10 wide on a device 41 wide, sector 0 spans 0 to 9 and
    // gives 4, while sector 4 has just column 40 and gives 40.
    int x1 = std::min(width, x0 + sector_width) - 1;
    return (x0 + x1) / 2;
}

bool DEV_DEVICE_SHAPE::is_global_entry_block(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    const int s = sector_of(x, y);
    const int y0 = (s / num_sectors_x()) * sector_height;
    const int y1 = std::min(height, y0 + sector_height) - 1;
    const int bt = block_type(x, y);
    // A sector has at most one entry block. When its centre falls on the I/O ring, as in a last
    // sector one column wide, it has none.
    return x == sector_clock_x(s) && y == (y0 + y1) / 2 && bt != DYGR_BLOCK_IO && bt != DYGR_BLOCK_EMPTY;
}

namespace {

// Columns x of [lo, hi] with x % 12 == r.
int columns_mod12(int lo, int hi, int r)
{
    if (hi < lo)
        return 0;
    // The test for v < r is needed because integer division truncates toward zero and would count
    // a column that is not there. For r = 6 and v = 20 the result is 14 / 12 + 1 = 2, the columns
    // 6 and 18.
    auto upto = [r](int v) { return v < r ? 0 : (v - r) / 12 + 1; }; // columns of [0, v]
    return upto(hi) - upto(lo - 1);
}

} // namespace

int DEV_DEVICE_SHAPE::count_blocks(int type) const
{
    // The layout of block_type in closed form: the ring (less its corners) is I/O, the core
    // columns are RAM at x % 12 == 6, DSP at x % 12 == 0, LAB elsewhere.
    if (width < 3 || height < 3) {
        // Tiny grids are counted block by block, because the closed form breaks down there: a
        // width of 1 would make core_cols negative.
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += block_type(x, y) == type;
        return n;
    }
    // For a 9 x 8 device there are 7 core columns and 6 core rows: 26 I/O blocks, one RAM column
    // with 6 blocks, no DSP, 36 LABs and 4 empty corners, together the 72 blocks of the grid.
    const int core_rows = height - 2, core_cols = width - 2;
    const int rams = columns_mod12(1, width - 2, 6), dsps = columns_mod12(1, width - 2, 0);
    switch (type) {
    case DYGR_BLOCK_IO:
        return 2 * core_cols + 2 * core_rows;
    case DYGR_BLOCK_RAM:
        return rams * core_rows;
    case DYGR_BLOCK_DSP:
        return dsps * core_rows;
    case DYGR_BLOCK_LAB:
        return (core_cols - rams - dsps) * core_rows;
    case DYGR_BLOCK_EMPTY:
        return 4;
    default:
        return 0;
    }
}

namespace {

// The number of LABs a design needs (filled to about DEV_SIZED_FILL_PERCENT).
long long labs_needed(const DEV_DESIGN_NEEDS &needs)
{
    long long luts = std::max(0, needs.luts), ffs = std::max(0, needs.ffs);
    // LUTs and flip-flops share the same LABs, so the larger of the two rounded-up counts governs,
    // not their sum. The control signals can raise it further.
    long long labs = std::max((luts + DEV_LUTS_PER_LAB - 1) / DEV_LUTS_PER_LAB, (ffs + DEV_FFS_PER_LAB - 1) / DEV_FFS_PER_LAB);
    labs = std::max<long long>(labs, needs.control_labs);
    // The fill percentage applies just to the shared logic; LUT RAMs and carry chains take whole
    // LABs and are added on top. For example, 10 LABs of logic become ceil(10 / 0.7) + 1 = 16.
    // Even an empty design asks for one LAB.
    return static_cast<long long>(std::ceil(static_cast<double>(labs) / (DEV_SIZED_FILL_PERCENT / 100.0))) + 1 +
           std::max(0, needs.lutrams) + std::max(0, needs.carry_labs);
}

DEV_DEVICE_SHAPE shape_of_side(int family, bool hipi_on_every_element, int side)
{
    // Fields not set here keep their defaults, among them channel_percent at 100, so a caller that
    // wants another value must set it afterwards.
    DEV_DEVICE_SHAPE spec;
    spec.family = family;
    spec.hipi_on_every_element = hipi_on_every_element;
    spec.width = side + 1; // a little wider than tall: the RAM / DSP columns
    spec.height = side;
    return spec;
}

bool fits(const DEV_DEVICE_SHAPE &spec, long long labs, const DEV_DESIGN_NEEDS &needs)
{
    // The pad count is widened before the multiplication. The 401 x 400 device has 1594 I/O blocks
    // and thus 12752 pads.
    return spec.count_blocks(DYGR_BLOCK_LAB) >= labs && spec.count_blocks(DYGR_BLOCK_RAM) >= needs.rams &&
           spec.count_blocks(DYGR_BLOCK_DSP) >= needs.dsps &&
           static_cast<long long>(spec.count_blocks(DYGR_BLOCK_IO)) * spec.io_pads_per_block >= needs.ios;
}

} // namespace

DEV_DEVICE_SHAPE dev_largest_shape(int family, bool hipi_on_every_element)
{
    return shape_of_side(family, hipi_on_every_element, DEV_MAX_DEVICE_HEIGHT);
}

DEV_DEVICE_SHAPE dev_grown_shape(const DEV_DEVICE_SHAPE &spec)
{
    // The height grows by a quarter but by at least 2, so small devices make progress too: 8
    // becomes 10, 100 becomes 125, and 390 is capped at 400.
    int side = std::min(DEV_MAX_DEVICE_HEIGHT, spec.height + std::max(2, spec.height / 4));
    if (spec.height >= DEV_MAX_DEVICE_HEIGHT)
        return spec;
    DEV_DEVICE_SHAPE grown = shape_of_side(spec.family, spec.hipi_on_every_element, side);
    // shape_of_side starts again from the defaults, so channels that were widened earlier would
    // fall back to 100 percent without this copy.
    grown.channel_percent = spec.channel_percent;
    return grown;
}

std::string dev_design_too_large(int family, const DEV_DESIGN_NEEDS &needs)
{
    // The slot profile passed here has no influence, since block and pad counts do not depend on
    // it.
    DEV_DEVICE_SHAPE big = dev_largest_shape(family, false);
    long long labs = labs_needed(needs);
    if (fits(big, labs, needs))
        return {};
    // Yields text just for a resource that falls short. The four calls below repeat the
    // comparisons of fits, so at least one gives text once fits has failed.
    auto need = [](const char *what, long long has, long long wanted) {
        return has < wanted ? std::to_string(wanted) + " " + what + " (it has " + std::to_string(has) + ")" : std::string();
    };
    std::string parts;
    for (const std::string &p :
         {need("LABs", big.count_blocks(DYGR_BLOCK_LAB), labs), need("RAM blocks", big.count_blocks(DYGR_BLOCK_RAM), needs.rams),
          need("DSP blocks", big.count_blocks(DYGR_BLOCK_DSP), needs.dsps),
          need("pads", static_cast<long long>(big.count_blocks(DYGR_BLOCK_IO)) * big.io_pads_per_block, needs.ios)})
        if (!p.empty())
            parts += (parts.empty() ? "" : ", ") + p;
    return "the design is too large for the largest device of family " + big.family_name() + " (" +
           std::to_string(big.width) + " x " + std::to_string(big.height) + " blocks): it needs " + parts;
}

DEV_DEVICE_SHAPE dev_shape_for_design(int family, const DEV_DESIGN_NEEDS &needs, bool hipi_on_every_element)
{
    const long long labs = labs_needed(needs);
    // The search can start here without skipping a side that fits. With c = ceil(sqrt(labs)), side
    // c + 1 has c core columns and c - 1 core rows, and from the minimum side of 8 on at least one
    // column is RAM, which leaves at most (c - 1) * (c - 1) LABs, fewer than needed. The cap is
    // applied as a double, before the conversion to int.
    int lo = std::max(8, static_cast<int>(std::min<double>(DEV_MAX_DEVICE_HEIGHT, std::ceil(std::sqrt(static_cast<double>(labs))) + 2)));
    int hi = DEV_MAX_DEVICE_HEIGHT;
    // The largest shape is also the answer when it does not hold the design; dev_design_too_large
    // tells the two cases apart.
    if (lo >= hi || !fits(shape_of_side(family, hipi_on_every_element, hi), labs, needs))
        return shape_of_side(family, hipi_on_every_element, hi);
    // The smallest side that fits: every count grows with the side.
    while (lo < hi) {
        // The upper bound is a side known to fit throughout, and a failing mid is excluded, so the
        // loop ends on the smallest fitting side. For 1000 LABs the search starts at 34; side 35
        // has 29 * 33 = 957 LABs and side 36 has 30 * 34 = 1020, so 36 is chosen if the other
        // needs fit as well.
        int mid = lo + (hi - lo) / 2;
        if (fits(shape_of_side(family, hipi_on_every_element, mid), labs, needs))
            hi = mid;
        else
            lo = mid + 1;
    }
    return shape_of_side(family, hipi_on_every_element, lo);
}
