// Device generator: place sites and routing graph of a synthetic device (see dygr_fabric.h).
#include "host/device/dygr/dygr_fabric.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

#include <oneapi/tbb/parallel_for.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host/support/msg/msg_internal_error.h"

int DYGR_PIN_MAP::ff_data_leim(int z)
{
    int alm = z / DEV_POSITIONS_PER_ALM;
    int off = z % DEV_POSITIONS_PER_ALM;
    if (alm >= DEV_ALMS_PER_LAB)
        return -1;
    if (off == 1)
        return alm * DEV_LEIMS_PER_ALM + 6;
    if (off == 4)
        return alm * DEV_LEIMS_PER_ALM + 7;
    return -1;
}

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

// Scratch of the worker threads that may be large: blocks of a megabyte and more are mapped and
// unmapped directly, so that they go back to the system when freed. From a worker thread's heap
// they would stay with that thread after the build, out of reach of the phases after it.
template <class T> struct SCRATCH_ALLOCATOR {
    using value_type = T;
    static constexpr size_t MAPPED_BYTES = size_t(1) << 20;
    SCRATCH_ALLOCATOR() = default;
    template <class U> SCRATCH_ALLOCATOR(const SCRATCH_ALLOCATOR<U> &) {}
    T *allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < MAPPED_BYTES)
            return static_cast<T *>(::operator new(bytes));
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < MAPPED_BYTES)
            ::operator delete(p);
        else
            munmap(p, bytes);
    }
    template <class U> bool operator==(const SCRATCH_ALLOCATOR<U> &) const { return true; }
};
template <class T> using SCRATCH_VECTOR = std::vector<T, SCRATCH_ALLOCATOR<T>>;
using EDGE_PAIRS = std::vector<std::pair<uint32_t, uint32_t>>;

const int s_dx[4] = {1, -1, 0, 0};
const int s_dy[4] = {0, 0, 1, -1};

// Interns lists of id differences: each distinct list once in the pool (start offsets and
// entries), found again through an open-addressing table of list indices by content.
class LIST_POOL
{
public:
    LIST_POOL(std::vector<uint32_t> &start, std::vector<int32_t> &delta) : m_start(start), m_delta(delta)
    {
        m_start.assign(1, 0);
        m_delta.clear();
        m_table.assign(1u << 12, 0);
    }
    uint32_t intern(const int32_t *d, size_t k)
    {
        uint64_t h = 1469598103934665603ull ^ k;
        for (size_t i = 0; i < k; ++i)
            h = (h ^ static_cast<uint32_t>(d[i])) * 1099511628211ull;
        h ^= h >> 29;
        for (size_t i = h & (m_table.size() - 1);; i = (i + 1) & (m_table.size() - 1)) {
            const uint32_t slot = m_table[i];
            if (slot == 0) {
                const uint32_t id = static_cast<uint32_t>(m_hash.size());
                m_delta.insert(m_delta.end(), d, d + k);
                m_start.push_back(static_cast<uint32_t>(m_delta.size()));
                m_hash.push_back(h);
                m_table[i] = id + 1;
                if (2 * m_hash.size() > m_table.size())
                    grow();
                return id;
            }
            const uint32_t id = slot - 1;
            if (m_hash[id] == h && m_start[id + 1] - m_start[id] == k &&
                std::equal(d, d + k, m_delta.begin() + m_start[id]))
                return id;
        }
    }
    ~LIST_POOL()
    {
        m_start.shrink_to_fit();
        m_delta.shrink_to_fit();
    }

private:
    void grow()
    {
        m_table.assign(m_table.size() * 2, 0);
        for (uint32_t id = 0; id < m_hash.size(); ++id) {
            size_t i = m_hash[id] & (m_table.size() - 1);
            while (m_table[i] != 0)
                i = (i + 1) & (m_table.size() - 1);
            m_table[i] = id + 1;
        }
    }
    std::vector<uint32_t> &m_start;
    std::vector<int32_t> &m_delta;
    std::vector<uint32_t> m_table;
    std::vector<uint64_t> m_hash;
};

} // namespace

void DYGR_FABRIC_BUILDER::build(const DEV_DEVICE_SHAPE &spec, DYGR_PLACE_INFO &place, DYGR_ROUTE_INFO &route)
{
    if (spec.width < 3 || spec.height < 3 || spec.width > 4000 || spec.height > 4000)
        MSG_INTERNAL_ERROR::report("spec.width >= 3 && spec.height >= 3", "DYGR", __FILE__, __LINE__);
    // The rows' scratch (edge buckets, row pools) is allocated and freed on worker threads, whose
    // heaps would keep it after the build: the later phases allocate mostly elsewhere, so the
    // process's peak would grow by it. Once every local below is gone, the free pages go back.
    struct TRIM_ON_EXIT {
        ~TRIM_ON_EXIT()
        {
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        }
    } trim_on_exit;
    const int W = spec.width, H = spec.height;

    // ---- place sites ------------------------------------------------------------------------
    place = DYGR_PLACE_INFO{};
    place.m_width = W;
    place.m_height = H;
    place.m_block_types.resize(static_cast<size_t>(W) * H);
    place.m_block_start.assign(static_cast<size_t>(W) * H + 1, 0);
    auto add_site = [&](DEV_ELEMENT_ENUM kind, int x, int y, int z) {
        DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(place.m_sites.size());
        place.m_sites.push_back({kind, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
        place.m_block_sites.push_back(gid);
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t b = static_cast<size_t>(y) * W + x;
            int bt = spec.block_type(x, y);
            place.m_block_types[b] = static_cast<DYGR_BLOCK_TYPE>(bt);
            place.m_block_start[b] = static_cast<uint32_t>(place.m_block_sites.size());
            switch (bt) {
            case DYGR_BLOCK_LAB:
                for (int z = 0; z < DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM; ++z)
                    add_site(z % 3 == 0 ? DEV_ELEMENT_LCELL : DEV_ELEMENT_LAB_FF, x, y, z);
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
    place.m_block_start.back() = static_cast<uint32_t>(place.m_block_sites.size());

    // ---- routing elements -------------------------------------------------------------------
    // Per block, in this order: outputs, wires (per type and direction), LAB lines, LEIMs, block
    // input elements, tap-offs, clock muxes; then the device clock lines, and per clock region and
    // line its spine tap, sector buffer and row clocks.
    route = DYGR_ROUTE_INFO{};
    route.m_width = W;
    route.m_height = H;
    auto &els = route.m_elements;
    const size_t nblocks = static_cast<size_t>(W) * H;
    const auto wires = spec.wire_types();
    const bool all_hipi = spec.hipi_on_every_element;
    auto put_el = [&](uint32_t id, DEV_ELEMENT_ENUM kind, int x, int y, int n, int index, bool hipi) {
        DYGR_ROUTE_ELEMENT &e = els[id];
        e.m_id = id;
        e.m_kind = kind;
        e.m_hipi = hipi;
        e.m_x = static_cast<int16_t>(x);
        e.m_y = static_cast<int16_t>(y);
        e.m_n = static_cast<int16_t>(n);
        e.m_index = static_cast<int16_t>(index);
    };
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
    // First element id of each group per block, so that the edges below find elements without
    // a look-up: wires per (type, block, direction), and the block's other groups.
    auto wire_slot = [&](size_t ti, int x, int y, int d) {
        return ((ti * static_cast<size_t>(H) + static_cast<size_t>(y)) * static_cast<size_t>(W) + static_cast<size_t>(x)) * 4 +
               static_cast<size_t>(d);
    };
    constexpr uint32_t NONE = 0xFFFFFFFFu;
    std::vector<uint32_t> wire_base(wires.size() * nblocks * 4, NONE);
    std::vector<uint32_t> out_base(nblocks, NONE), stem_base(nblocks, NONE), lim_base(nblocks, NONE),
        leim_base(nblocks, NONE), in_base(nblocks, NONE), tap_base(nblocks, NONE), mux_base(nblocks, NONE);
    auto wire_id = [&](size_t ti, int x, int y, int d, int k) -> int64_t {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return -1;
        uint32_t b = wire_base[wire_slot(ti, x, y, d)];
        return b == NONE ? -1 : static_cast<int64_t>(b) + k;
    };
    auto at = [&](const std::vector<uint32_t> &base, int x, int y, int j) -> int64_t {
        uint32_t b = base[static_cast<size_t>(y) * W + x];
        return b == NONE ? -1 : static_cast<int64_t>(b) + j;
    };

    route.m_block_first.assign(nblocks + 1, 0);
    route.m_block_layout.assign(nblocks, 0);
    route.m_layouts.assign(1, {}); // layout 0: no elements
    // A block's elements from its first id on; without `fill` only counted (the count is
    // returned either way). The blocks are counted first, so that the rows fill their blocks in
    // parallel, each at its place in the one array.
    auto block_elements = [&](int x, int y, uint32_t first, bool fill, std::vector<DYGR_ROUTE_INFO::GROUP> &layout) {
        const size_t b = static_cast<size_t>(y) * W + x;
        uint32_t cur = first;
        int bt = spec.block_type(x, y);
        if (bt == DYGR_BLOCK_EMPTY)
            return 0u;
        layout.clear();
        auto group = [&](DEV_ELEMENT_ENUM kind, int n, int count) {
            if (fill)
                layout.push_back({kind, static_cast<int16_t>(n), static_cast<uint16_t>(cur - first),
                                  static_cast<uint16_t>(count)});
            return cur;
        };
        auto add_el = [&](DEV_ELEMENT_ENUM kind, int ex, int ey, int n, int index, bool hipi) {
            if (fill)
                put_el(cur, kind, ex, ey, n, index, hipi);
            ++cur;
        };
        uint32_t scratch = 0; // the bases of a block only counted
        auto base_of = [&](std::vector<uint32_t> &base, size_t i) -> uint32_t & { return fill ? base[i] : scratch; };
        base_of(out_base, b) = group(DEV_ELEMENT_WIRE_MUX, 0, num_outputs(spec, bt));
        // A block output is never a slot: the engine's delay model has no register class for it.
        // On the unit-delay device, where every data routing element carries a slot, each output
        // leaves through a short stem segment (kind GAPH, with a slot) that all its data fan-outs
        // start from: a net then has one register site before it branches, and a register on it
        // serves every sink. Elsewhere a route meets its first slots after the branch (its
        // wires, its LAB line or input element).
        for (int p = 0; p < num_outputs(spec, bt); ++p)
            add_el(DEV_ELEMENT_WIRE_MUX, x, y, 0, p, false);
        if (all_hipi) {
            base_of(stem_base, b) = group(DEV_ELEMENT_GAPH, 0, num_outputs(spec, bt));
            for (int p = 0; p < num_outputs(spec, bt); ++p)
                add_el(DEV_ELEMENT_GAPH, x, y, 0, p, true);
        }
        for (size_t ti = 0; ti < wires.size(); ++ti) {
            const auto &t = wires[ti];
            auto [d0, d1] = dirs_of(t);
            for (int d : {d0, d1})
                if (wire_span(t, x, y, d) > 0) {
                    base_of(wire_base, wire_slot(ti, x, y, d)) = group(t.kind, d, t.tracks);
                    for (int k = 0; k < t.tracks; ++k)
                        add_el(t.kind, x, y, d, k, true);
                }
        }
        base_of(lim_base, b) = group(DEV_ELEMENT_LIM, 0, num_lims(spec, bt));
        for (int j = 0; j < num_lims(spec, bt); ++j)
            add_el(DEV_ELEMENT_LIM, x, y, 0, j, all_hipi);
        base_of(leim_base, b) = group(DEV_ELEMENT_LEIM, 0, num_inputs(spec, bt));
        for (int i = 0; i < num_inputs(spec, bt); ++i)
            add_el(DEV_ELEMENT_LEIM, x, y, 0, i, true);
        // ND LABs also carry a slot on each LAB input element (kind 282), at the LUT's pin.
        bool input_hipi = all_hipi || (spec.family == DEV_FAMILY_ND && bt == DYGR_BLOCK_LAB);
        base_of(in_base, b) = group(input_kind(bt), 0, num_inputs(spec, bt));
        for (int i = 0; i < num_inputs(spec, bt); ++i)
            add_el(input_kind(bt), x, y, 0, i, input_hipi);
        if (bt != DYGR_BLOCK_IO) {
            base_of(tap_base, b) = group(DEV_ELEMENT_ROWCLK_TAPOFF, -1, spec.clock_lines_per_sector);
            for (int l = 0; l < spec.clock_lines_per_sector; ++l)
                add_el(DEV_ELEMENT_ROWCLK_TAPOFF, x, y, l, l, false);
            base_of(mux_base, b) = group(DEV_ELEMENT_SCLKMUX_RE, -1, DEV_LAB_NUM_CLOCKS);
            for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k)
                add_el(DEV_ELEMENT_SCLKMUX_RE, x, y, k, k, false);
        }
        return cur - first;
    };
    const size_t nclock = [&] {
        size_t n = static_cast<size_t>(spec.gclk_lines);
        for (int s = 0; s < spec.num_sectors(); ++s) {
            const int y0 = (s / spec.num_sectors_x()) * spec.sector_height;
            n += static_cast<size_t>(spec.clock_lines_per_sector) * (2 + std::min(H, y0 + spec.sector_height) - y0);
        }
        return n;
    }();
    {
        std::vector<DYGR_ROUTE_INFO::GROUP> layout;
        uint64_t total = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                route.m_block_first[static_cast<size_t>(y) * W + x] = static_cast<uint32_t>(total);
                total += block_elements(x, y, static_cast<uint32_t>(total), false, layout);
            }
        if (total + nclock >= DEV_ROUTING_GID_BIT)
            MSG_INTERNAL_ERROR::report("routing element ids below bit 31", "DYGR", __FILE__, __LINE__);
        route.m_block_first[nblocks] = static_cast<uint32_t>(total);
        els.reserve(total + nclock);
        els.resize(total);
    }
    std::vector<std::vector<DYGR_ROUTE_INFO::GROUP>> block_layout(nblocks);
    tbb::parallel_for(0, H, [&](int y) {
        for (int x = 0; x < W; ++x) {
            const size_t b = static_cast<size_t>(y) * W + x;
            block_elements(x, y, route.m_block_first[b], true, block_layout[b]);
        }
    });
    // The distinct layouts in block order; a block without elements keeps layout 0.
    for (size_t b = 0; b < nblocks; ++b) {
        if (block_layout[b].empty())
            continue;
        size_t li = 0;
        while (li < route.m_layouts.size() && route.m_layouts[li] != block_layout[b])
            ++li;
        if (li == route.m_layouts.size())
            route.m_layouts.push_back(block_layout[b]);
        if (li > 255)
            MSG_INTERNAL_ERROR::report("block layouts <= 256", "DYGR", __FILE__, __LINE__);
        route.m_block_layout[b] = static_cast<uint8_t>(li);
    }
    std::vector<std::vector<DYGR_ROUTE_INFO::GROUP>>().swap(block_layout);
    auto add_clock = [&](DEV_ELEMENT_ENUM kind, int x, int y, int n, int index) {
        const uint32_t id = static_cast<uint32_t>(els.size());
        els.emplace_back();
        put_el(id, kind, x, y, n, index, false);
        route.m_clock_lookup.emplace(DYGR_ROUTE_INFO::key_of(kind, x, y, n, index), id);
        return id;
    };
    const uint32_t gclk_base = static_cast<uint32_t>(els.size());
    for (int g = 0; g < spec.gclk_lines; ++g)
        add_clock(DEV_ELEMENT_GCLK, 0, 0, g, g);
    const int nsx = spec.num_sectors_x();
    const int lines = spec.clock_lines_per_sector;
    // Per clock region and line: spine tap, sector buffer, first row clock.
    std::vector<uint32_t> spine(static_cast<size_t>(spec.num_sectors()) * lines), sbuf(spine.size()), rows(spine.size());
    for (int s = 0; s < spec.num_sectors(); ++s) {
        int cx = spec.sector_clock_x(s);
        int y0 = (s / nsx) * spec.sector_height;
        int y1 = std::min(H, y0 + spec.sector_height) - 1;
        for (int l = 0; l < lines; ++l) {
            const size_t sl = static_cast<size_t>(s) * lines + l;
            spine[sl] = add_clock(DEV_ELEMENT_SPINE_TAP, cx, (y0 + y1) / 2, l, s);
            sbuf[sl] = add_clock(DEV_ELEMENT_SCLK_TO_ROWCLK_BUF, cx, y0, l, s);
            rows[sl] = static_cast<uint32_t>(els.size());
            for (int y = y0; y <= y1; ++y)
                add_clock(DEV_ELEMENT_ROWCLK, cx, y, l, s);
        }
    }

    els.shrink_to_fit();

    // ---- edges ------------------------------------------------------------------------------
    // The edges of a block start at its own elements; the clock network's at its lines. Both are
    // generated twice, to count and then to fill the fan-out lists, so no edge list is kept.
    auto block_edges = [&](int x, int y, auto &&link) {
        int bt = spec.block_type(x, y);
        if (bt == DYGR_BLOCK_EMPTY)
            return;
        const int nl = num_lims(spec, bt);
        // Block outputs: one track of each wire type and direction, two local LAB lines, and
        // for I/O pads every device clock line.
        for (int p = 0; p < num_outputs(spec, bt); ++p) {
            const int64_t out = at(out_base, x, y, p);
            // The data fan-outs leave from the output's stem where the device has one.
            const int64_t stem = at(stem_base, x, y, p);
            if (stem >= 0)
                link(out, stem);
            const int64_t o = stem >= 0 ? stem : out;
            for (size_t ti = 0; ti < wires.size(); ++ti) {
                const auto &t = wires[ti];
                auto [d0, d1] = dirs_of(t);
                for (int d : {d0, d1}) {
                    link(o, wire_id(ti, x, y, d, (p + d) % t.tracks));
                    if (t.tracks > 2)
                        link(o, wire_id(ti, x, y, d, (p + d + t.tracks / 2) % t.tracks));
                }
            }
            link(o, at(lim_base, x, y, (3 * p) % nl));
            link(o, at(lim_base, x, y, (3 * p + 1) % nl));
            if (bt == DYGR_BLOCK_IO)
                for (int g = 0; g < spec.gclk_lines; ++g)
                    link(out, static_cast<int64_t>(gclk_base) + g);
        }
        // Wires: continue at the end block (same direction, or turn), and drop into the LAB
        // lines of the blocks they cover.
        for (size_t ti = 0; ti < wires.size(); ++ti) {
            const auto &t = wires[ti];
            auto [d0, d1] = dirs_of(t);
            for (int d : {d0, d1}) {
                int len = wire_span(t, x, y, d);
                if (len == 0)
                    continue;
                int ex = x + s_dx[d] * len, ey = y + s_dy[d] * len;
                for (int k = 0; k < t.tracks; ++k) {
                    int64_t w = wire_id(ti, x, y, d, k);
                    for (size_t t2i = 0; t2i < wires.size(); ++t2i) {
                        const auto &t2 = wires[t2i];
                        auto [e0, e1] = dirs_of(t2);
                        for (int d2 : {e0, e1}) {
                            if (t2.horizontal == t.horizontal && d2 != d)
                                continue; // no U-turns
                            // Two tracks of each: the tracks mix as signals travel.
                            link(w, wire_id(t2i, ex, ey, d2, k % t2.tracks));
                            if (t2.tracks > 1)
                                link(w, wire_id(t2i, ex, ey, d2, (k + 1 + d2) % t2.tracks));
                        }
                    }
                    for (int s = 1; s <= len; ++s) {
                        if (t.length >= 8 && s != len && s != len / 2)
                            continue;
                        int cx = x + s_dx[d] * s, cy = y + s_dy[d] * s;
                        // Turns part-way along the wire, so that signals reach every block
                        // and not only the lattice of the wire ends.
                        if (s < len)
                            for (size_t t2i = 0; t2i < wires.size(); ++t2i) {
                                const auto &t2 = wires[t2i];
                                if (t2.horizontal == t.horizontal)
                                    continue;
                                auto [e0, e1] = dirs_of(t2);
                                for (int d2 : {e0, e1}) {
                                    link(w, wire_id(t2i, cx, cy, d2, (k + s) % t2.tracks));
                                    if (t2.tracks > 2)
                                        link(w, wire_id(t2i, cx, cy, d2, (k + s + t2.tracks / 2) % t2.tracks));
                                }
                            }
                        int cl = num_lims(spec, spec.block_type(cx, cy));
                        if (cl == 0)
                            continue;
                        int j1 = (k * 5 + d * 3 + static_cast<int>(ti) * 7 + s) % cl;
                        link(w, at(lim_base, cx, cy, j1));
                        link(w, at(lim_base, cx, cy, (j1 + cl / 3) % cl));
                        link(w, at(lim_base, cx, cy, (j1 + 2 * cl / 3) % cl));
                    }
                }
            }
        }
        // LAB lines -> LEIMs -> block inputs.
        const int ni = num_inputs(spec, bt);
        // A sparse crossbar: LAB line j reaches the LEIMs of letters j % 8, (j / 8) % 8 and
        // (j + 3) % 8 in every logic module.
        for (int j = 0; j < nl; ++j) {
            int64_t lim = at(lim_base, x, y, j);
            int a = j % DEV_LEIMS_PER_ALM, b = (j / DEV_LEIMS_PER_ALM) % DEV_LEIMS_PER_ALM, c = (a + 3) % DEV_LEIMS_PER_ALM;
            for (int i = 0; i < ni; ++i)
                if (i % DEV_LEIMS_PER_ALM == a || i % DEV_LEIMS_PER_ALM == b || i % DEV_LEIMS_PER_ALM == c)
                    link(lim, at(leim_base, x, y, i));
        }
        for (int i = 0; i < ni; ++i)
            link(at(leim_base, x, y, i), at(in_base, x, y, i));
        // The global network's data side: at a clock region's entry block the LAB lines drive the
        // device clock lines, and in every block the tap-offs drive the block inputs (after the
        // LEIMs in each input's fan-in, which stay first). Only nets promoted onto the global
        // network take these edges (the router keeps the others off the clock network).
        if (spec.is_global_entry_block(x, y))
            for (int j = 0; j < nl; ++j)
                link(at(lim_base, x, y, j), static_cast<int64_t>(gclk_base) + j % spec.gclk_lines);
        // Tap-offs -> clock muxes, then block inputs.
        if (bt != DYGR_BLOCK_IO)
            for (int l = 0; l < lines; ++l) {
                for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k)
                    link(at(tap_base, x, y, l), at(mux_base, x, y, k));
                for (int i = 0; i < ni; ++i)
                    link(at(tap_base, x, y, l), at(in_base, x, y, i));
            }
    };
    // Clock network: device lines -> spine taps -> sector buffers -> row clocks -> tap-offs.
    auto clock_edges = [&](auto &&link) {
        for (int s = 0; s < spec.num_sectors(); ++s) {
            int x0 = (s % nsx) * spec.sector_width, x1 = std::min(W, x0 + spec.sector_width) - 1;
            int y0 = (s / nsx) * spec.sector_height, y1 = std::min(H, y0 + spec.sector_height) - 1;
            for (int l = 0; l < lines; ++l) {
                const size_t sl = static_cast<size_t>(s) * lines + l;
                for (int g = 0; g < spec.gclk_lines; ++g)
                    link(static_cast<int64_t>(gclk_base) + g, spine[sl]);
                link(spine[sl], sbuf[sl]);
                for (int y = y0; y <= y1; ++y) {
                    int64_t row = static_cast<int64_t>(rows[sl]) + (y - y0);
                    link(sbuf[sl], row);
                    for (int x = x0; x <= x1; ++x)
                        link(row, at(tap_base, x, y, l));
                }
            }
        }
    };

    // ---- edge lists ----------------------------------------------------------------------------
    // Fan-out lists in generation order; fan-in lists by ascending source id. Rows of blocks are
    // generated in parallel a few at a time, and their lists interned in row order (the pool's
    // order does not depend on the threads). An element's fan-ins come from its own row and the
    // rows a vertical wire spans, so a row's fan-in lists are complete once the rows that far
    // beyond it are done: only those rows' edges are held at a time, never the whole graph.
    const size_t n = els.size();
    const uint32_t block_els = route.m_block_first[nblocks]; // the clock network's lines come after
    LIST_POOL pool(route.m_list_start, route.m_list_delta);
    const uint32_t empty_list = pool.intern(nullptr, 0);
    route.m_fanout_list.assign(n, empty_list);
    route.m_fanin_list.assign(n, empty_list);
    int reach = 0;
    for (const auto &t : wires)
        if (!t.horizontal)
            reach = std::max(reach, t.length);
    // Clock-network edges (a few per block): fan-in pairs {to, from} of targets in blocks by row,
    // of targets among the lines apart; block outputs driving device clock lines join the latter.
    std::vector<std::pair<uint32_t, uint32_t>> clock_out; // {from, to}
    clock_edges([&](int64_t from, int64_t to) {
        if (from >= 0 && to >= 0)
            clock_out.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
    });
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> clock_in_row(static_cast<size_t>(H));
    std::vector<std::pair<uint32_t, uint32_t>> line_in; // {to, from} for targets among the lines
    for (auto [from, to] : clock_out) {
        if (to >= block_els)
            line_in.emplace_back(to, from);
        else
            clock_in_row[static_cast<size_t>(els[to].m_y)].emplace_back(to, from);
    }
    for (auto &v : clock_in_row)
        std::sort(v.begin(), v.end());
    // Each row's lists are interned on their own first, in parallel (a row has few distinct
    // lists), then merged into the pool in row order: the pool's lists and their order are those
    // of interning element by element. Edges into the blocks are kept by source row and target
    // row: bucket k of row y holds the pairs {to, from} whose target lies in row y - reach + k.
    const size_t nbuckets = static_cast<size_t>(2 * reach + 1);
    struct ROW_LISTS {
        std::vector<uint32_t> start;
        std::vector<int32_t> delta;
        std::vector<uint32_t> of; // per element of the row: its list in the row's own pool
    };
    auto merge_row = [&](const ROW_LISTS &r, uint32_t first, std::vector<uint32_t> &list_of) {
        std::vector<uint32_t> global(r.start.size() - 1);
        for (size_t i = 0; i + 1 < r.start.size(); ++i)
            global[i] = pool.intern(r.delta.data() + r.start[i], r.start[i + 1] - r.start[i]);
        for (size_t s = 0; s < r.of.size(); ++s)
            list_of[first + s] = global[r.of[s]];
    };
    std::vector<std::vector<EDGE_PAIRS>> out_row(static_cast<size_t>(H));
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> row_line_in(static_cast<size_t>(H)); // {to, from}
    std::vector<ROW_LISTS> fanout_rows(static_cast<size_t>(H)), fanin_rows(static_cast<size_t>(H));
    // Fan-in lists of a finished row: the pairs into it, from the rows a vertical wire spans in
    // row order (ascending source order; checked), then the clock network's, whose ids are larger.
    auto fanin_row = [&](int ty) {
        const auto &cin = clock_in_row[static_cast<size_t>(ty)];
        const uint32_t first = route.m_block_first[static_cast<size_t>(ty) * W];
        const uint32_t last = route.m_block_first[static_cast<size_t>(ty + 1) * W];
        const int r0 = std::max(0, ty - reach), r1 = std::min(H - 1, ty + reach);
        SCRATCH_VECTOR<uint32_t> count(last - first + 1, 0);
        size_t total = 0;
        for (int r = r0; r <= r1; ++r)
            for (auto [to, from] : out_row[static_cast<size_t>(r)][static_cast<size_t>(ty - r + reach)]) {
                ++count[to - first + 1];
                ++total;
            }
        for (size_t i = 1; i < count.size(); ++i)
            count[i] += count[i - 1];
        SCRATCH_VECTOR<uint32_t> from_of(total);
        {
            SCRATCH_VECTOR<uint32_t> pos(count.begin(), count.end() - 1);
            for (int r = r0; r <= r1; ++r) {
                // Each bucket has one reader: its row's lists take it, and it goes.
                auto &bucket = out_row[static_cast<size_t>(r)][static_cast<size_t>(ty - r + reach)];
                for (auto [to, from] : bucket)
                    from_of[pos[to - first]++] = from;
                EDGE_PAIRS().swap(bucket);
            }
        }
        ROW_LISTS &lists = fanin_rows[static_cast<size_t>(ty)];
        LIST_POOL local(lists.start, lists.delta);
        lists.of.resize(last - first);
        std::vector<int32_t> d;
        size_t c = 0;
        for (uint32_t t = first; t < last; ++t) {
            d.clear();
            auto b = from_of.begin() + count[t - first], e = from_of.begin() + count[t - first + 1];
            if (!std::is_sorted(b, e))
                std::sort(b, e);
            for (auto it = b; it != e; ++it)
                d.push_back(static_cast<int32_t>(*it - t));
            for (; c < cin.size() && cin[c].first == t; ++c)
                d.push_back(static_cast<int32_t>(cin[c].second - t));
            lists.of[t - first] = local.intern(d.data(), d.size());
        }
    };
    auto finish_row = [&](int ty) {
        merge_row(fanin_rows[static_cast<size_t>(ty)], route.m_block_first[static_cast<size_t>(ty) * W], route.m_fanin_list);
        fanin_rows[static_cast<size_t>(ty)] = ROW_LISTS();
        // The row a vertical wire's reach below has no target left unfinished.
        if (ty >= reach)
            std::vector<EDGE_PAIRS>().swap(out_row[static_cast<size_t>(ty - reach)]);
    };
    const int chunk = 8;
    std::vector<size_t> bucket_room(nbuckets, 0);
    std::atomic<bool> beyond_reach{false};
    int finished = 0; // rows below this have their fan-in lists
    for (int y0 = 0; y0 < H; y0 += chunk) {
        const int y1 = std::min(H, y0 + chunk);
        // Each row's fan-out lists in generation order (counted, then filled), interned in the
        // row's own pool, and its edges by target row.
        // The buckets take their room on this thread, as large as the last chunk's (rows of
        // blocks are much alike): room a worker thread takes stays with it after the build.
        for (int y = y0; y < y1; ++y) {
            auto &buckets = out_row[static_cast<size_t>(y)];
            buckets.assign(nbuckets, {});
            for (size_t k = 0; k < nbuckets; ++k) {
                const int ty = y - reach + static_cast<int>(k);
                if (ty >= 0 && ty < H && bucket_room[k] > 0)
                    buckets[k].reserve(bucket_room[k] + bucket_room[k] / 8);
            }
        }
        tbb::parallel_for(y0, y1, [&](int y) {
            const uint32_t first = route.m_block_first[static_cast<size_t>(y) * W];
            const uint32_t last = route.m_block_first[static_cast<size_t>(y + 1) * W];
            ROW_LISTS &lists = fanout_rows[static_cast<size_t>(y)];
            LIST_POOL local(lists.start, lists.delta);
            lists.of.resize(last - first);
            auto &buckets = out_row[static_cast<size_t>(y)];
            auto &line = row_line_in[static_cast<size_t>(y)];
            // A block's edges all start at its own elements: generated once into a small buffer,
            // then grouped by source in generation order.
            std::vector<std::pair<uint32_t, uint32_t>> pairs; // {source - block's first, target}
            std::vector<uint32_t> start, to;
            std::vector<int32_t> d;
            for (int x = 0; x < W; ++x) {
                const uint32_t bfirst = route.m_block_first[static_cast<size_t>(y) * W + x];
                const uint32_t bnext = route.m_block_first[static_cast<size_t>(y) * W + x + 1];
                if (bnext == bfirst)
                    continue;
                pairs.clear();
                block_edges(x, y, [&](int64_t a, int64_t b) {
                    if (a >= 0 && b >= 0)
                        pairs.emplace_back(static_cast<uint32_t>(a) - bfirst, static_cast<uint32_t>(b));
                });
                start.assign(bnext - bfirst + 1, 0);
                for (auto [a, b] : pairs)
                    ++start[a + 1];
                for (size_t i = 1; i < start.size(); ++i)
                    start[i] += start[i - 1];
                to.resize(pairs.size());
                for (auto [a, b] : pairs)
                    to[start[a]++] = b;
                // start[s] now ends source s's edges (and begins those of s + 1).
                uint32_t e = 0;
                for (uint32_t s = 0; s < bnext - bfirst; ++s) {
                    const uint32_t from = bfirst + s;
                    d.clear();
                    int ty = y;
                    for (; e < start[s]; ++e) {
                        const uint32_t t = to[e];
                        d.push_back(static_cast<int32_t>(t - from));
                        if (t >= block_els) {
                            line.emplace_back(t, from);
                            continue;
                        }
                        // The target's row, near this one: found from the rows' first ids
                        // rather than from its record (a cache miss per edge).
                        while (ty > 0 && t < route.m_block_first[static_cast<size_t>(ty) * W])
                            --ty;
                        while (ty + 1 < H && t >= route.m_block_first[static_cast<size_t>(ty + 1) * W])
                            ++ty;
                        const int k = ty - y + reach;
                        if (k < 0 || k >= static_cast<int>(nbuckets)) {
                            beyond_reach = true;
                            continue;
                        }
                        buckets[static_cast<size_t>(k)].emplace_back(t, from);
                    }
                    lists.of[from - first] = local.intern(d.data(), d.size());
                }
            }
        });
        if (beyond_reach)
            MSG_INTERNAL_ERROR::report("edges within the rows a wire spans", "DYGR", __FILE__, __LINE__);
        std::fill(bucket_room.begin(), bucket_room.end(), 0);
        for (int y = y0; y < y1; ++y)
            for (size_t k = 0; k < nbuckets; ++k)
                bucket_room[k] = std::max(bucket_room[k], out_row[static_cast<size_t>(y)][k].size());
        // The rows finished in this chunk have all their sources' rows generated by now.
        const int f1 = y1 == H ? H : std::max(finished, y1 - reach);
        tbb::parallel_for(finished, f1, [&](int ty) { fanin_row(ty); });
        for (int y = y0; y < y1; ++y) {
            merge_row(fanout_rows[static_cast<size_t>(y)], route.m_block_first[static_cast<size_t>(y) * W], route.m_fanout_list);
            fanout_rows[static_cast<size_t>(y)] = ROW_LISTS();
            line_in.insert(line_in.end(), row_line_in[static_cast<size_t>(y)].begin(), row_line_in[static_cast<size_t>(y)].end());
            std::vector<std::pair<uint32_t, uint32_t>>().swap(row_line_in[static_cast<size_t>(y)]);
            for (; finished <= y - reach; ++finished)
                finish_row(finished);
        }
    }
    for (; finished < H; ++finished)
        finish_row(finished);
    std::vector<int32_t> deltas;
    // The clock network's lines: fan-outs in generation order, fan-ins by ascending source.
    // Pairs {element, neighbour} grouped by element: one list per element.
    auto intern_groups = [&](const std::vector<std::pair<uint32_t, uint32_t>> &pairs, std::vector<uint32_t> &list_of) {
        for (size_t i = 0; i < pairs.size();) {
            const uint32_t el = pairs[i].first;
            deltas.clear();
            for (; i < pairs.size() && pairs[i].first == el; ++i)
                deltas.push_back(static_cast<int32_t>(pairs[i].second - el));
            list_of[el] = pool.intern(deltas.data(), deltas.size());
        }
    };
    std::stable_sort(clock_out.begin(), clock_out.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    intern_groups(clock_out, route.m_fanout_list);
    std::sort(line_in.begin(), line_in.end());
    intern_groups(line_in, route.m_fanin_list);
    size_t hipi = 0;
    for (const auto &e : els)
        hipi += e.m_hipi;
    route.m_hipi_hash.reserve(hipi);
    for (const auto &e : els)
        if (e.m_hipi)
            route.m_hipi_hash.emplace_back(e.get_gid(), e.m_id);
}
