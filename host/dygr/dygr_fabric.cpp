// Device generator: place sites and routing graph of a synthetic device (see dygr_fabric.h).
#include "host/dygr/dygr_fabric.h"

#include <algorithm>

#include "host/msg/msg_internal_error.h"

// Builds a synthetic device from a shape: first the place sites of each block, then the routing
// elements, then the edges between them, and last the fan-out and fan-in arrays. Elements and
// edges are made in separate passes because a wire may lead to a block that comes later in the
// grid. Both passes take their counts from the same num_ helpers and wire_span, so a change there
// moves both together. Site gids and element ids are positions in creation order, so reordering
// the loops renumbers the device.
int DYGR_PIN_MAP::ff_data_leim(int z)
{
    int alm = z / DEV_POSITIONS_PER_ALM;
    int off = z % DEV_POSITIONS_PER_ALM;
    if (alm >= DEV_ALMS_PER_LAB)
        return -1;
    // Only offsets 1 and 4 of an ALM have a data LEIM, the seventh and eighth of that ALM. With
    // eight LEIMs per ALM, offset 1 of ALM 1 gives 14 and offset 4 gives 15.
    if (off == 1)
        return alm * DEV_LEIMS_PER_ALM + 6;
    if (off == 4)
        return alm * DEV_LEIMS_PER_ALM + 7;
    return -1;
}

// The element pass creates this many WIRE_MUX elements per block and the edge pass walks the same
// range. Unlisted block types give 0, so such loops do nothing.
int DYGR_FABRIC_BUILDER::num_outputs(const DEV_DEVICE_SHAPE &spec, int block_type)
{
    switch (block_type) {
    case DYGR_BLOCK_LAB:
        return DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM;
    case DYGR_BLOCK_RAM:
    case DYGR_BLOCK_DSP:
        return 40;
    case DYGR_BLOCK_IO:
        return spec.io_pads_per_block;
    default:
        return 0;
    }
}

int DYGR_FABRIC_BUILDER::num_inputs(const DEV_DEVICE_SHAPE &spec, int block_type)
{
    switch (block_type) {
    case DYGR_BLOCK_LAB:
    case DYGR_BLOCK_RAM:
    case DYGR_BLOCK_DSP:
        return DEV_LEIMS_PER_LAB;
    case DYGR_BLOCK_IO:
        return spec.io_pads_per_block;
    default:
        return 0;
    }
}

// A result of 0 makes the wire pass skip the block before it takes a modulo. The output pass has
// no such check, so a block type with outputs needs a positive line count in the spec.
int DYGR_FABRIC_BUILDER::num_lims(const DEV_DEVICE_SHAPE &spec, int block_type)
{
    switch (block_type) {
    case DYGR_BLOCK_LAB:
    case DYGR_BLOCK_RAM:
    case DYGR_BLOCK_DSP:
        return spec.lims_per_lab;
    case DYGR_BLOCK_IO:
        return spec.lims_per_io;
    default:
        return 0;
    }
}

// Gives the kind under which a block's inputs are both created and looked up. Input i of this kind
// is fed by LEIM i of the same block.
DEV_ELEMENT_ENUM DYGR_FABRIC_BUILDER::input_kind(int block_type)
{
    switch (block_type) {
    case DYGR_BLOCK_LAB:
        return DEV_ELEMENT_LAB_RE;
    case DYGR_BLOCK_RAM:
        return DEV_ELEMENT_EAB_RE;
    case DYGR_BLOCK_DSP:
        return DEV_ELEMENT_MAC_RE;
    case DYGR_BLOCK_IO:
        return DEV_ELEMENT_LSM_RE;
    default:
        return DEV_ELEMENT_INVALID;
    }
}

namespace {

// Element ids: from drives to.
struct EDGE {
    uint32_t from, to;
};

// Direction d is 0 for +x, 1 for -x, 2 for +y and 3 for -y. dirs_of depends on this order, and a
// wire element stores d as its m_n.
const int s_dx[4] = {1, -1, 0, 0};
const int s_dy[4] = {0, 0, 1, -1};

} // namespace

void DYGR_FABRIC_BUILDER::build(const DEV_DEVICE_SHAPE &spec, DYGR_PLACE_INFO &place, DYGR_ROUTE_INFO &route)
{
    // Site and element coordinates are narrowed to int16_t below, and the upper limit of 4000
    // keeps them in that range.
    if (spec.width < 3 || spec.height < 3 || spec.width > 4000 || spec.height > 4000)
        MSG_INTERNAL_ERROR::report("spec.width >= 3 && spec.height >= 3", "DYGR", __FILE__, __LINE__);
    const int W = spec.width, H = spec.height;

    // ---- place sites ------------------------------------------------------------------------
    place = DYGR_PLACE_INFO{};
    place.m_width = W;
    place.m_height = H;
    place.m_block_types.resize(static_cast<size_t>(W) * H);
    // One entry more than there are blocks: the sites of block b are entries m_block_start[b] up
    // to, but not including, m_block_start[b + 1].
    place.m_block_start.assign(static_cast<size_t>(W) * H + 1, 0);
    // The gid is the site's index in m_sites. Both arrays grow together, so the sites of a block
    // have consecutive gids.
    auto add_site = [&](DEV_ELEMENT_ENUM kind, int x, int y, int z) {
        DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(place.m_sites.size());
        place.m_sites.push_back({kind, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
        place.m_block_sites.push_back(gid);
        place.m_lookup.emplace(DYGR_PLACE_INFO::key_of(kind, x, y, z), gid);
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Blocks are numbered row by row. The loops must visit them in this order, because
            // m_block_start is filled with running totals.
            size_t b = static_cast<size_t>(y) * W + x;
            int bt = spec.block_type(x, y);
            place.m_block_types[b] = static_cast<DYGR_BLOCK_TYPE>(bt);
            place.m_block_start[b] = static_cast<uint32_t>(place.m_block_sites.size());
            switch (bt) {
            case DYGR_BLOCK_LAB:
                // Every third position is an LCELL and the others are registers: z 0 and 3 are
                // LCELL, z 1, 2, 4 and 5 are LAB_FF.
                for (int z = 0; z < DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM; ++z)
                    add_site(z % 3 == 0 ? DEV_ELEMENT_LCELL : DEV_ELEMENT_LAB_FF, x, y, z);
                // The clear, enable and carry slots are also LAB_FF sites, told apart only by z.
                // Their z ranges must stay clear of the ordinary positions and of each other,
                // since the lookup key is kind, x, y and z.
                for (int i = 0; i < DEV_LAB_NUM_SCLR; ++i)
                    add_site(DEV_ELEMENT_LAB_FF, x, y, DEV_LAB_SCLR_Z0 + i);
                for (int i = 0; i < DEV_LAB_NUM_CEN; ++i)
                    add_site(DEV_ELEMENT_LAB_FF, x, y, DEV_LAB_CEN_Z0 + i);
                add_site(DEV_ELEMENT_LAB_FF, x, y, DEV_LAB_CARRY_Z);
                break;
            case DYGR_BLOCK_RAM:
                add_site(DEV_ELEMENT_RAM_BLOCK, x, y, 0);
                break;
            case DYGR_BLOCK_DSP:
                add_site(DEV_ELEMENT_DSP_BLOCK, x, y, 0);
                break;
            case DYGR_BLOCK_IO:
                for (int z = 0; z < spec.io_pads_per_block; ++z)
                    add_site(DEV_ELEMENT_IO_PAD, x, y, z);
                break;
            default:
                break;
            }
        }
    // Closes the range of the last block.
    place.m_block_start.back() = static_cast<uint32_t>(place.m_block_sites.size());

    // ---- routing elements -------------------------------------------------------------------
    route = DYGR_ROUTE_INFO{};
    auto &els = route.m_elements;
    // The 420 per block is only a capacity hint. Growth past it does no harm here, since edges and
    // lookups hold ids and not pointers into els.
    els.reserve(static_cast<size_t>(W) * H * 420);
    route.m_lookup.reserve(static_cast<size_t>(W) * H * 420);
    const auto wires = spec.wire_types();
    const bool all_hipi = spec.hipi_on_every_element;
    // The id is the element's index in els, taken before the push, so ids are dense and follow the
    // order of the calls. The lookup key holds kind, x, y, n and index, and the edge pass must
    // repeat all five to find the element again.
    auto add_el = [&](DEV_ELEMENT_ENUM kind, int x, int y, int n, int index, bool hipi) {
        DYGR_ROUTE_ELEMENT e;
        e.m_id = static_cast<uint32_t>(els.size());
        e.m_kind = kind;
        e.m_hipi = hipi;
        e.m_x = static_cast<int16_t>(x);
        e.m_y = static_cast<int16_t>(y);
        e.m_n = static_cast<int16_t>(n);
        e.m_index = index;
        route.m_lookup.emplace(DYGR_ROUTE_INFO::key_of(kind, x, y, n, index), e.m_id);
        els.push_back(e);
        return e.m_id;
    };
    // A wire of length 4 heading +x from x = W - 3 covers 2 blocks. From x = W - 1 it covers none,
    // and then no wire is created.
    auto wire_span = [&](const DEV_WIRE_TYPE &t, int x, int y, int d) {
        // Number of blocks the wire covers after its start, clipped to the grid.
        int len = 0;
        for (int s = 1; s <= t.length; ++s) {
            int cx = x + s_dx[d] * s, cy = y + s_dy[d] * s;
            if (cx < 0 || cy < 0 || cx >= W || cy >= H)
                break;
            len = s;
        }
        return len;
    };
    auto dirs_of = [](const DEV_WIRE_TYPE &t) { return t.horizontal ? std::pair{0, 1} : std::pair{2, 3}; };
    // First element id of each wire group (type, block, direction) and of each block's LAB lines,
    // so that the edges below find wires and lines without hashing.
    auto wire_slot = [&](size_t ti, int x, int y, int d) {
        // Packs type, y, x and direction into one index, direction varying fastest, to match the
        // size of wire_base.
        return ((ti * static_cast<size_t>(H) + static_cast<size_t>(y)) * static_cast<size_t>(W) + static_cast<size_t>(x)) * 4 +
               static_cast<size_t>(d);
    };
    // The -1 marks a group that was never created. The bases are 64-bit signed so that -1 cannot
    // be confused with a 32-bit element id.
    std::vector<int64_t> wire_base(wires.size() * static_cast<size_t>(W) * H * 4, -1);
    std::vector<int64_t> lim_base(static_cast<size_t>(W) * H, -1);
    // Adding k to the base works because the tracks of a group are created one after another.
    // There is no check on k: a value of t.tracks or more would name an element of another group,
    // so callers reduce it modulo the track count.
    auto wire_id = [&](size_t ti, int x, int y, int d, int k) -> int64_t {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return -1;
        int64_t b = wire_base[wire_slot(ti, x, y, d)];
        return b < 0 ? -1 : b + k;
    };
    // Unlike wire_id this does not check the grid bounds, so x and y must lie inside the grid.
    auto lim_id = [&](int x, int y, int j) -> int64_t {
        int64_t b = lim_base[static_cast<size_t>(y) * W + x];
        return b < 0 ? -1 : b + j;
    };

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int bt = spec.block_type(x, y);
            // An empty block gets no elements and its bases stay -1. Wires of other blocks can
            // still pass over it or end there.
            if (bt == DYGR_BLOCK_EMPTY)
                continue;
            for (int p = 0; p < num_outputs(spec, bt); ++p)
                add_el(DEV_ELEMENT_WIRE_MUX, x, y, 0, p, all_hipi);
            for (size_t ti = 0; ti < wires.size(); ++ti) {
                const auto &t = wires[ti];
                auto [d0, d1] = dirs_of(t);
                for (int d : {d0, d1})
                    if (wire_span(t, x, y, d) > 0) {
                        // The base must be taken before the tracks are added, as it is the id the
                        // first of them will get.
                        wire_base[wire_slot(ti, x, y, d)] = static_cast<int64_t>(els.size());
                        for (int k = 0; k < t.tracks; ++k)
                            add_el(t.kind, x, y, d, k, true);
                    }
            }
            lim_base[static_cast<size_t>(y) * W + x] = static_cast<int64_t>(els.size());
            for (int j = 0; j < num_lims(spec, bt); ++j)
                add_el(DEV_ELEMENT_LIM, x, y, 0, j, all_hipi);
            for (int i = 0; i < num_inputs(spec, bt); ++i)
                add_el(DEV_ELEMENT_LEIM, x, y, 0, i, true);
            // ND LABs also carry a slot on each LAB input element (kind 282), at the LUT's pin.
            bool input_hipi = all_hipi || (spec.family == DEV_FAMILY_ND && bt == DYGR_BLOCK_LAB);
            for (int i = 0; i < num_inputs(spec, bt); ++i)
                add_el(input_kind(bt), x, y, 0, i, input_hipi);
            // I/O blocks get no tap-offs or clock muxes. Row clocks are still linked across them
            // later, and those links are dropped because the lookup finds nothing.
            if (bt != DYGR_BLOCK_IO) {
                for (int l = 0; l < spec.clock_lines_per_sector; ++l)
                    add_el(DEV_ELEMENT_ROWCLK_TAPOFF, x, y, l, l, false);
                for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k)
                    add_el(DEV_ELEMENT_SCLKMUX_RE, x, y, k, k, false);
            }
        }
    // Device clock lines belong to no block, so they sit at (0, 0) and are told apart by g.
    for (int g = 0; g < spec.gclk_lines; ++g)
        add_el(DEV_ELEMENT_GCLK, 0, 0, g, g, false);
    const int nsx = spec.num_sectors_x();
    for (int s = 0; s < spec.num_sectors(); ++s) {
        int cx = spec.sector_clock_x(s);
        // Sectors are numbered row by row, so s / nsx is the sector row. Here y1 is inclusive and
        // clipped to the grid: with H = 10 and sectors 4 high, the third row has y0 = 8 and y1 =
        // 9, and its spine tap is at y = 8.
        int y0 = (s / nsx) * spec.sector_height;
        int y1 = std::min(H, y0 + spec.sector_height) - 1;
        for (int l = 0; l < spec.clock_lines_per_sector; ++l) {
            add_el(DEV_ELEMENT_SPINE_TAP, cx, (y0 + y1) / 2, l, s, false);
            add_el(DEV_ELEMENT_SCLK_TO_ROWCLK_BUF, cx, y0, l, s, false);
            for (int y = y0; y <= y1; ++y)
                add_el(DEV_ELEMENT_ROWCLK, cx, y, l, s, false);
        }
    }

    // ---- edges ------------------------------------------------------------------------------
    std::vector<EDGE> edges;
    edges.reserve(els.size() * 16);
    auto id_of = [&](DEV_ELEMENT_ENUM kind, int x, int y, int n, int index) -> int64_t {
        auto it = route.m_lookup.find(DYGR_ROUTE_INFO::key_of(kind, x, y, n, index));
        return it == route.m_lookup.end() ? -1 : static_cast<int64_t>(it->second);
    };
    // Drops the edge when either end is -1. This lets the code below link toward grid borders,
    // empty blocks and I/O columns without testing for them. Linking the same pair twice records
    // two edges.
    auto link = [&](int64_t from, int64_t to) {
        if (from >= 0 && to >= 0)
            edges.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int bt = spec.block_type(x, y);
            if (bt == DYGR_BLOCK_EMPTY)
                continue;
            const int nl = num_lims(spec, bt);
            // Block outputs: one track of each wire type and direction, two local LAB lines, and
            // for I/O pads every device clock line.
            for (int p = 0; p < num_outputs(spec, bt); ++p) {
                int64_t o = id_of(DEV_ELEMENT_WIRE_MUX, x, y, 0, p);
                for (size_t ti = 0; ti < wires.size(); ++ti) {
                    const auto &t = wires[ti];
                    auto [d0, d1] = dirs_of(t);
                    for (int d : {d0, d1}) {
                        // With 10 tracks, output 3 in direction 1 drives track 4 and, half the
                        // tracks further on, track 9.
                        link(o, wire_id(ti, x, y, d, (p + d) % t.tracks));
                        if (t.tracks > 2)
                            link(o, wire_id(ti, x, y, d, (p + d + t.tracks / 2) % t.tracks));
                    }
                }
                link(o, lim_id(x, y, (3 * p) % nl));
                link(o, lim_id(x, y, (3 * p + 1) % nl));
                if (bt == DYGR_BLOCK_IO)
                    for (int g = 0; g < spec.gclk_lines; ++g)
                        link(o, id_of(DEV_ELEMENT_GCLK, 0, 0, g, g));
            }
            // Wires: continue at the end block (same direction, or turn), and drop into the LAB
            // lines of the blocks they cover.
            for (size_t ti = 0; ti < wires.size(); ++ti) {
                const auto &t = wires[ti];
                auto [d0, d1] = dirs_of(t);
                for (int d : {d0, d1}) {
                    // Must give the same span as in the element pass; 0 means the group has no
                    // wires.
                    int len = wire_span(t, x, y, d);
                    if (len == 0)
                        continue;
                    // The end block lies inside the grid because len is already clipped.
                    int ex = x + s_dx[d] * len, ey = y + s_dy[d] * len;
                    for (int k = 0; k < t.tracks; ++k) {
                        int64_t w = wire_id(ti, x, y, d, k);
                        for (size_t t2i = 0; t2i < wires.size(); ++t2i) {
                            const auto &t2 = wires[t2i];
                            auto [e0, e1] = dirs_of(t2);
                            for (int d2 : {e0, e1}) {
                                // A wire of the same orientation may only carry on in the same
                                // direction, while a perpendicular one may turn either way.
                                if (t2.horizontal == t.horizontal && d2 != d)
                                    continue; // no U-turns
                                // Two tracks of each: the tracks mix as signals travel.
                                link(w, wire_id(t2i, ex, ey, d2, k % t2.tracks));
                                // For k = 2 and 8 tracks, a turn into direction 1 reaches tracks 2
                                // and 4.
                                if (t2.tracks > 1)
                                    link(w, wire_id(t2i, ex, ey, d2, (k + 1 + d2) % t2.tracks));
                            }
                        }
                        for (int s = 1; s <= len; ++s) {
                            // Long wires connect only at their middle and end blocks. The test
                            // uses the nominal length, so a length 16 wire clipped to 5 blocks
                            // still connects only at s = 2 and s = 5.
                            if (t.length >= 8 && s != len && s != len / 2)
                                continue;
                            int cx = x + s_dx[d] * s, cy = y + s_dy[d] * s;
                            // Turns part-way along the wire, so that signals reach every block
                            // and not only the lattice of the wire ends.
                            if (s < len)
                                for (size_t t2i = 0; t2i < wires.size(); ++t2i) {
                                    const auto &t2 = wires[t2i];
                                    // Parallel wires are joined only at the wire's end, in the
                                    // loop above.
                                    if (t2.horizontal == t.horizontal)
                                        continue;
                                    auto [e0, e1] = dirs_of(t2);
                                    for (int d2 : {e0, e1}) {
                                        // The step s shifts the track, so different points of one
                                        // wire reach different tracks: with 10 tracks, k = 1 and s
                                        // = 4 give tracks 5 and 0.
                                        link(w, wire_id(t2i, cx, cy, d2, (k + s) % t2.tracks));
                                        if (t2.tracks > 2)
                                            link(w, wire_id(t2i, cx, cy, d2, (k + s + t2.tracks / 2) % t2.tracks));
                                    }
                                }
                            int cl = num_lims(spec, spec.block_type(cx, cy));
                            // Empty blocks have no LAB lines, and the modulo below would divide by
                            // zero.
                            if (cl == 0)
                                continue;
                            // Picks a starting line that varies with track, direction, type and
                            // step, then two more about a third of the lines apart. For k = 2, d =
                            // 1, ti = 1, s = 3 and 30 lines, the start is 23 and the others are 3
                            // and 13.
                            int j1 = (k * 5 + d * 3 + static_cast<int>(ti) * 7 + s) % cl;
                            link(w, lim_id(cx, cy, j1));
                            link(w, lim_id(cx, cy, (j1 + cl / 3) % cl));
                            link(w, lim_id(cx, cy, (j1 + 2 * cl / 3) % cl));
                        }
                    }
                }
            }
            // LAB lines -> LEIMs -> block inputs.
            const int ni = num_inputs(spec, bt);
            // A sparse crossbar: LAB line j reaches the LEIMs of letters j % 8, (j / 8) % 8 and
            // (j + 3) % 8 in every logic module.
            for (int j = 0; j < nl; ++j) {
                int64_t lim = id_of(DEV_ELEMENT_LIM, x, y, 0, j);
                int a = j % DEV_LEIMS_PER_ALM, b = (j / DEV_LEIMS_PER_ALM) % DEV_LEIMS_PER_ALM, c = (a + 3) % DEV_LEIMS_PER_ALM;
                for (int i = 0; i < ni; ++i)
                    if (i % DEV_LEIMS_PER_ALM == a || i % DEV_LEIMS_PER_ALM == b || i % DEV_LEIMS_PER_ALM == c)
                        link(lim, id_of(DEV_ELEMENT_LEIM, x, y, 0, i));
            }
            // One to one: a block input can be reached only through the LEIM of its own index.
            for (int i = 0; i < ni; ++i)
                link(id_of(DEV_ELEMENT_LEIM, x, y, 0, i), id_of(input_kind(bt), x, y, 0, i));
            // Tap-offs -> clock muxes.
            if (bt != DYGR_BLOCK_IO)
                for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k)
                    for (int l = 0; l < spec.clock_lines_per_sector; ++l)
                        link(id_of(DEV_ELEMENT_ROWCLK_TAPOFF, x, y, l, l), id_of(DEV_ELEMENT_SCLKMUX_RE, x, y, k, k));
        }
    // Clock network: device lines -> spine taps -> sector buffers -> row clocks -> tap-offs.
    for (int s = 0; s < spec.num_sectors(); ++s) {
        // These coordinates must match those of the element pass exactly, or the lookups fail and
        // the sector silently loses its clock edges.
        int cx = spec.sector_clock_x(s);
        int x0 = (s % nsx) * spec.sector_width, x1 = std::min(W, x0 + spec.sector_width) - 1;
        int y0 = (s / nsx) * spec.sector_height, y1 = std::min(H, y0 + spec.sector_height) - 1;
        for (int l = 0; l < spec.clock_lines_per_sector; ++l) {
            int64_t tap = id_of(DEV_ELEMENT_SPINE_TAP, cx, (y0 + y1) / 2, l, s);
            int64_t buf = id_of(DEV_ELEMENT_SCLK_TO_ROWCLK_BUF, cx, y0, l, s);
            // Any device line can drive any clock line of any sector, since every pair is linked.
            for (int g = 0; g < spec.gclk_lines; ++g)
                link(id_of(DEV_ELEMENT_GCLK, 0, 0, g, g), tap);
            link(tap, buf);
            for (int y = y0; y <= y1; ++y) {
                int64_t row = id_of(DEV_ELEMENT_ROWCLK, cx, y, l, s);
                link(buf, row);
                for (int x = x0; x <= x1; ++x)
                    link(row, id_of(DEV_ELEMENT_ROWCLK_TAPOFF, x, y, l, l));
            }
        }
    }

    // ---- CSR in generation order -------------------------------------------------------------
    const size_t n = els.size();
    // Counts go one place to the right so that the running sum turns them into start offsets:
    // fan-outs of 2, 0 and 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
    route.m_fanout_start.assign(n + 1, 0);
    route.m_fanin_start.assign(n + 1, 0);
    for (const auto &e : edges) {
        ++route.m_fanout_start[e.from + 1];
        ++route.m_fanin_start[e.to + 1];
    }
    for (size_t i = 0; i < n; ++i) {
        route.m_fanout_start[i + 1] += route.m_fanout_start[i];
        route.m_fanin_start[i + 1] += route.m_fanin_start[i];
    }
    route.m_fanout.resize(edges.size());
    route.m_fanin.resize(edges.size());
    // Separate write cursors, one per element, because filling advances them and the start arrays
    // must stay intact.
    std::vector<uint32_t> fo(route.m_fanout_start.begin(), route.m_fanout_start.end() - 1);
    std::vector<uint32_t> fi(route.m_fanin_start.begin(), route.m_fanin_start.end() - 1);
    // Edges are placed in the order they were linked, so the order of link calls fixes the order
    // of neighbours in each list.
    for (const auto &e : edges) {
        route.m_fanout[fo[e.from]++] = e.to;
        route.m_fanin[fi[e.to]++] = e.from;
    }
    // Collects the pairs of gid and id in rising id order, for the elements flagged as having a
    // hipi slot.
    for (const auto &e : els)
        if (e.m_hipi)
            route.m_hipi_hash.emplace_back(e.get_gid(), e.m_id);
}
