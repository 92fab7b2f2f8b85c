// Read access to the routing graph and the place sites.
#include "host/device/dygr/dygr_route_info.h"

#include <cstdio>

#include "host/device/device/dev_symbols.h"

// Answers lookups on the two tables of the device, routing elements and place sites, from gid to
// record and from coordinates to gid. A routing gid loses its marker bit to become an index into
// the element table, and ids read from the edge lists get that bit back before they leave as gids.
// Coordinates resolve by arithmetic on the block's layout, with a hash map under a packed key for
// the clock lines. Place sites are found through per-block ranges instead. The lookups change
// nothing and rely on tables filled beforehand.
uint64_t DYGR_ROUTE_INFO::key_of(DEV_ELEMENT_ENUM kind, int x, int y, int n, int index)
{
    // Each field is masked before it is widened, so a negative value stays inside its own bits: x
    // = -1 becomes 0xFFF in bits 36 to 47 and leaves the kind above it intact.
    return (static_cast<uint64_t>(kind) << 48) | (static_cast<uint64_t>(x & 0xFFF) << 36) |
           (static_cast<uint64_t>(y & 0xFFF) << 24) | (static_cast<uint64_t>(n & 0xFF) << 16) |
           static_cast<uint64_t>(index & 0xFFFF);
}

const DYGR_ROUTE_ELEMENT *DYGR_ROUTE_INFO::get_route_element(DEV_GLOBAL_ID gid) const
{
    if (!dev_is_routing_gid(gid))
        return nullptr;
    uint32_t id = id_of_gid(gid);
    return id < m_elements.size() ? &m_elements[id] : nullptr;
}

size_t DYGR_ROUTE_INFO::get_memory_bytes() const
{
    size_t layouts = 0;
    // Capacity is counted rather than size, so memory reserved but unfilled shows up in the total.
    for (const auto &l : m_layouts)
        layouts += l.capacity() * sizeof(GROUP);
    return m_elements.capacity() * sizeof(DYGR_ROUTE_ELEMENT) +
           (m_fanin_list.capacity() + m_fanout_list.capacity() + m_list_start.capacity() + m_block_first.capacity()) *
               sizeof(uint32_t) +
           m_list_delta.capacity() * sizeof(int32_t) + m_hipi_hash.capacity() * sizeof(HIPI_HASH::value_type) +
           m_block_layout.capacity() + layouts + m_clock_lookup.size() * (sizeof(uint64_t) + sizeof(uint32_t) + 16);
}

size_t DYGR_ROUTE_INFO::get_num_fanins(DEV_GLOBAL_ID gid) const
{
    // The element check must come first, because fanin_ids indexes its tables without a bounds
    // test.
    return get_route_element(gid) ? fanin_ids(id_of_gid(gid)).size() : 0;
}

size_t DYGR_ROUTE_INFO::get_num_fanouts(DEV_GLOBAL_ID gid) const
{
    return get_route_element(gid) ? fanout_ids(id_of_gid(gid)).size() : 0;
}

std::vector<DEV_GLOBAL_ID> DYGR_ROUTE_INFO::get_fanin_gids(DEV_GLOBAL_ID gid) const
{
    std::vector<DEV_GLOBAL_ID> out;
    if (get_route_element(gid))
        for (uint32_t f : fanin_ids(id_of_gid(gid)))
            out.push_back(f | DEV_ROUTING_GID_BIT);
    return out;
}

std::vector<DEV_GLOBAL_ID> DYGR_ROUTE_INFO::get_fanout_gids(DEV_GLOBAL_ID gid) const
{
    std::vector<DEV_GLOBAL_ID> out;
    if (get_route_element(gid))
        for (uint32_t f : fanout_ids(id_of_gid(gid)))
            out.push_back(f | DEV_ROUTING_GID_BIT);
    return out;
}

// The order is the LEIM number within a logic module. By DYGR_PIN_MAP, inputs 0 and 1 of a
// module's second LUT use numbers 2 and 3, hence LEIMC0 and LEIMA.
static const char *s_leim_names[DEV_LEIMS_PER_ALM] = {"LEIME", "LEIMD0", "LEIMC0", "LEIMA",
                                                     "LEIMB", "LEIMC1", "LEIMD1", "LEIMF"};

bool DYGR_ROUTE_INFO::get_element_description(DEV_ELEMENT_ENUM kind, int index, DYGR_ELEMENT_DESC &desc) const
{
    const DYGR_ROUTE_ELEMENT *found = nullptr;
    // A linear scan over the whole graph that stops at the lowest id. An index repeats from block
    // to block, so the first match stands for all of them.
    for (const auto &e : m_elements)
        if (e.get_element_enum() == kind && e.get_index() == index) {
            found = &e;
            break;
        }
    if (!found)
        return false;
    desc = DYGR_ELEMENT_DESC{};
    desc.element_enum = kind;
    switch (kind) {
    case DEV_ELEMENT_LAB_RE:
        desc.block_type = "LAB";
        break;
    case DEV_ELEMENT_EAB_RE:
        desc.block_type = "RAM";
        break;
    case DEV_ELEMENT_MAC_RE:
        desc.block_type = "DSP";
        break;
    case DEV_ELEMENT_LSM_RE:
        desc.block_type = "IO";
        break;
    default:
        desc.block_type = "CORE";
        break;
    }
    static const char *dirs[] = {"E", "W", "N", "S"};
    // The range tests depend on the numeric order of the enumerators, so a kind inserted between
    // the bounds would count as a wire.
    bool is_wire = (kind >= DEV_ELEMENT_H2 && kind <= DEV_ELEMENT_H24) ||
                   (kind >= DEV_ELEMENT_V2 && kind <= DEV_ELEMENT_V16) || kind == DEV_ELEMENT_H12;
    desc.direction = is_wire && found->get_n() >= 0 && found->get_n() < 4 ? dirs[found->get_n()] : "NONE";
    if (kind == DEV_ELEMENT_LAB_RE && index >= 0 && index < DEV_LEIMS_PER_LAB) {
        char buf[32];
        // Index 27 gives 27 % 8 = 3 and 27 / 8 = 3, hence "LEIMA_3".
        std::snprintf(buf, sizeof buf, "%s_%d", s_leim_names[index % DEV_LEIMS_PER_ALM], index / DEV_LEIMS_PER_ALM);
        desc.port = buf;
    }
    return true;
}

DEV_GLOBAL_ID DYGR_ROUTE_INFO::find_gid(DEV_ELEMENT_ENUM kind, int x, int y, int n, int index) const
{
    if (x >= 0 && y >= 0 && x < m_width && y < m_height && index >= 0) {
        const size_t b = static_cast<size_t>(y) * m_width + x;
        // The id is block first + group start + index: 1000 + 60 + 5 = 1065. A group with negative
        // n matches only when the caller passes n equal to index.
        for (const GROUP &g : m_layouts[m_block_layout[b]])
            if (g.kind == kind && index < g.count && (g.n < 0 ? n == index : n == g.n))
                return (m_block_first[b] + g.start + static_cast<uint32_t>(index)) | DEV_ROUTING_GID_BIT;
    }
    // Reached when no group matches or the position is off the grid.
    auto it = m_clock_lookup.find(key_of(kind, x, y, n, index));
    return it == m_clock_lookup.end() ? DEV_ILLEGAL_GLOBAL_ID : (it->second | DEV_ROUTING_GID_BIT);
}

DEV_GLOBAL_ID DYGR_ROUTE_INFO::get_block_input_gid(int x, int y, int index) const
{
    // The block's kind is not looked up; each input kind is tried in turn with n = 0, and those
    // the block lacks fall through.
    for (DEV_ELEMENT_ENUM k : {DEV_ELEMENT_LAB_RE, DEV_ELEMENT_EAB_RE, DEV_ELEMENT_MAC_RE, DEV_ELEMENT_LSM_RE}) {
        DEV_GLOBAL_ID g = find_gid(k, x, y, 0, index);
        if (g != DEV_ILLEGAL_GLOBAL_ID)
            return g;
    }
    return DEV_ILLEGAL_GLOBAL_ID;
}

std::string DYGR_ROUTE_INFO::get_gid_name(DEV_GLOBAL_ID gid) const
{
    const DYGR_ROUTE_ELEMENT *e = get_route_element(gid);
    if (!e)
        return "<unknown>";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s_X%d_Y%d_N%d_I%d", dsym_dev_element_enum_to_name_or_empty(e->get_element_enum()),
                  e->get_x(), e->get_y(), e->get_n(), e->get_index());
    return buf;
}

const DYGR_PLACE_ELEMENT *DYGR_PLACE_INFO::get_place_element(DEV_GLOBAL_ID gid) const
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID || (gid & DEV_ROUTING_GID_BIT) || gid >= m_sites.size())
        return nullptr;
    return &m_sites[gid];
}

DEV_GLOBAL_ID DYGR_PLACE_INFO::get_gid(DEV_ELEMENT_ENUM kind, int x, int y, int z) const
{
    auto sites = get_gids_at(x, y);
    // Sites of a block in z order, mostly one per z from 0: try the z-th first.
    if (z >= 0 && static_cast<size_t>(z) < sites.size()) {
        const DYGR_PLACE_ELEMENT &e = m_sites[sites[z]];
        if (e.kind == kind && e.z == z)
            return sites[z];
    }
    // Position and z part ways once z has gaps, as before a LAB's clock enables at 64, so the
    // remaining cases need this scan.
    for (DEV_GLOBAL_ID g : sites)
        if (m_sites[g].kind == kind && m_sites[g].z == z)
            return g;
    return DEV_ILLEGAL_GLOBAL_ID;
}

std::span<const DEV_GLOBAL_ID> DYGR_PLACE_INFO::get_gids_at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    size_t b = static_cast<size_t>(y) * m_width + x;
    // Reading entry b + 1 works for the last block too because the table has one closing entry:
    // starts 120 and 187 give 67 sites.
    return {m_block_sites.data() + m_block_start[b], m_block_start[b + 1] - m_block_start[b]};
}

DYGR_BLOCK_TYPE DYGR_PLACE_INFO::get_block_type(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return DYGR_BLOCK_EMPTY;
    return m_block_types[static_cast<size_t>(y) * m_width + x];
}

std::string DYGR_PLACE_INFO::get_gid_name(DEV_GLOBAL_ID gid) const
{
    const DYGR_PLACE_ELEMENT *e = get_place_element(gid);
    if (!e)
        return "<unknown>";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s_X%d_Y%d_N%d", dsym_dev_element_enum_to_name_or_empty(e->kind), e->x, e->y, e->z);
    return buf;
}
