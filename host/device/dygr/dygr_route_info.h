// Device routing graph of one die: place sites (DYGR_PLACE_INFO) and routing elements with their
// fan-ins and fan-outs (DYGR_ROUTE_INFO).
//
// Gids: a place site's gid is its index (0, 1, 2 ...); a routing element's gid is its index with
// bit 31 set. Both tables are built by the device generator (dygr_fabric.cpp) from a DEV_DEVICE_SHAPE
// and are read by the slot utilities, the clock network, the delay data, the placer and the router,
// and by the engine (element kinds, slot flags, coordinates, fan-in walks).
#pragma once

#include <cstdint>
#include <compare>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/device/device/dev_constants.h"

// One routing element. x, y: block coordinates; n: sub-index (direction * tracks + track for wires,
// line for clock elements); index: position among the elements of its kind in its block (the LEIM
// number 0 .. 79 for LAB input elements).
class DYGR_ROUTE_ELEMENT
{
public:
    DEV_ELEMENT_ENUM get_element_enum() const { return m_kind; }
    int get_index() const { return m_index; }
    int get_x() const { return m_x; }
    int get_y() const { return m_y; }
    int get_n() const { return m_n; }
    bool is_hipi() const { return m_hipi; }
    DEV_GLOBAL_ID get_gid() const { return m_id | DEV_ROUTING_GID_BIT; }
    uint32_t get_id() const { return m_id; }

private:
    friend class DYGR_ROUTE_INFO;
    friend class DYGR_FABRIC_BUILDER;
    uint32_t m_id = 0;
    DEV_ELEMENT_ENUM m_kind = DEV_ELEMENT_INVALID;
    int16_t m_x = 0, m_y = 0, m_n = 0;
    int16_t m_index = 0;
    bool m_hipi = false;
};
static_assert(sizeof(DYGR_ROUTE_ELEMENT) == 16, "routing elements are kept compact");

// The fan-in or fan-out ids of one element: a list of the shared pool (DYGR_ROUTE_INFO), stored as
// differences from the element's own id, read as ids. Random access; valid while the graph lives.
class DYGR_ID_LIST
{
public:
    class iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = uint32_t;
        iterator() = default;
        iterator(const int32_t *p, uint32_t base) : m_p(p), m_base(base) {}
        uint32_t operator*() const { return m_base + static_cast<uint32_t>(*m_p); }
        uint32_t operator[](difference_type i) const { return m_base + static_cast<uint32_t>(m_p[i]); }
        iterator &operator++() { ++m_p; return *this; }
        iterator operator++(int) { iterator t = *this; ++m_p; return t; }
        iterator &operator--() { --m_p; return *this; }
        iterator operator--(int) { iterator t = *this; --m_p; return t; }
        iterator &operator+=(difference_type d) { m_p += d; return *this; }
        iterator &operator-=(difference_type d) { m_p -= d; return *this; }
        iterator operator+(difference_type d) const { return {m_p + d, m_base}; }
        friend iterator operator+(difference_type d, const iterator &i) { return i + d; }
        iterator operator-(difference_type d) const { return {m_p - d, m_base}; }
        difference_type operator-(const iterator &o) const { return m_p - o.m_p; }
        bool operator==(const iterator &o) const { return m_p == o.m_p; }
        auto operator<=>(const iterator &o) const { return m_p <=> o.m_p; }

    private:
        const int32_t *m_p = nullptr;
        uint32_t m_base = 0;
    };
    using const_iterator = iterator;
    DYGR_ID_LIST() = default;
    DYGR_ID_LIST(const int32_t *deltas, size_t count, uint32_t base) : m_deltas(deltas), m_count(count), m_base(base) {}
    iterator begin() const { return {m_deltas, m_base}; }
    iterator end() const { return {m_deltas + m_count, m_base}; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint32_t operator[](size_t i) const { return m_base + static_cast<uint32_t>(m_deltas[i]); }
    uint32_t front() const { return (*this)[0]; }

private:
    const int32_t *m_deltas = nullptr;
    size_t m_count = 0;
    uint32_t m_base = 0;
};

// Answer of the element-description query (DYGR_ROUTE_INFO::get_element_description).
struct DYGR_ELEMENT_DESC {
    DEV_ELEMENT_ENUM element_enum = DEV_ELEMENT_INVALID;
    std::string block_type; // "LAB", "RAM", "DSP", "IO", "CORE"
    std::string direction; // "E", "W", "N", "S" or "NONE"
    std::string port; // port name of a block input element ("LEIMA_3"), else empty
};

class DYGR_ROUTE_INFO
{
public:
    using HIPI_HASH = std::vector<std::pair<DEV_GLOBAL_ID, uint32_t>>;

    size_t get_num_elements() const { return m_elements.size(); }
    // The element of a routing gid; nullptr for -1, place gids and unknown ids.
    const DYGR_ROUTE_ELEMENT *get_route_element(DEV_GLOBAL_ID gid) const;
    const DYGR_ROUTE_ELEMENT &get_element_by_id(uint32_t id) const { return m_elements[id]; }
    DEV_GLOBAL_ID get_gid_of_id(uint32_t id) const { return id | DEV_ROUTING_GID_BIT; }
    static uint32_t id_of_gid(DEV_GLOBAL_ID gid) { return gid & ~DEV_ROUTING_GID_BIT; }

    // Fan-ins and fan-outs as element ids (without bit 31), in the graph's fixed order (fan-ins by
    // ascending id).
    DYGR_ID_LIST fanin_ids(uint32_t id) const { return list(m_fanin_list[id], id); }
    DYGR_ID_LIST fanout_ids(uint32_t id) const { return list(m_fanout_list[id], id); }
    // Distinct fan-in / fan-out lists and their entries (the memory of the graph's edges).
    size_t get_num_distinct_lists() const { return m_list_start.empty() ? 0 : m_list_start.size() - 1; }
    size_t get_num_list_entries() const { return m_list_delta.size(); }
    // Bytes the graph holds (elements, lists, look-up tables), for the memory figures.
    size_t get_memory_bytes() const;
    size_t get_num_fanins(DEV_GLOBAL_ID gid) const;
    size_t get_num_fanouts(DEV_GLOBAL_ID gid) const;
    // Fan-in / fan-out gids of a routing gid (empty for anything else).
    std::vector<DEV_GLOBAL_ID> get_fanin_gids(DEV_GLOBAL_ID gid) const;
    std::vector<DEV_GLOBAL_ID> get_fanout_gids(DEV_GLOBAL_ID gid) const;

    // The slot hash: every routing element with a routing-register slot, {gid, element id}, in
    // element order.
    HIPI_HASH::const_iterator get_begin_itr_hipi_hash() const { return m_hipi_hash.begin(); }
    HIPI_HASH::const_iterator get_end_itr_hipi_hash() const { return m_hipi_hash.end(); }
    size_t get_num_hipi() const { return m_hipi_hash.size(); }

    // Description of the element of a kind and index (the LAB input element of index i has the
    // port "LEIMx_n" of its LEIM letter and logic module). False when no element has them.
    bool get_element_description(DEV_ELEMENT_ENUM kind, int index, DYGR_ELEMENT_DESC &desc) const;
    // The block input element (kind 282/283/284/285) of index i at block (x, y); -1 when none.
    DEV_GLOBAL_ID get_block_input_gid(int x, int y, int index) const;
    // The element of a kind, index and sub-index at (x, y); -1 when none.
    DEV_GLOBAL_ID find_gid(DEV_ELEMENT_ENUM kind, int x, int y, int n, int index) const;

    // Name of a routing gid: "<KIND>_X<x>_Y<y>_N<n>_I<index>".
    std::string get_gid_name(DEV_GLOBAL_ID gid) const;

private:
    friend class DYGR_FABRIC_BUILDER;
    static uint64_t key_of(DEV_ELEMENT_ENUM kind, int x, int y, int n, int index);
    // The elements of a block lie together, in groups of one kind; blocks of one kind and border
    // share a layout, so that a look-up is arithmetic.
    struct GROUP {
        DEV_ELEMENT_ENUM kind;
        int16_t n; // the sub-index of every element of the group; -1: equal to the index
        uint16_t start, count; // offsets within the block
        bool operator==(const GROUP &) const = default;
    };
    DYGR_ID_LIST list(uint32_t l, uint32_t id) const
    {
        return {m_list_delta.data() + m_list_start[l], m_list_start[l + 1] - m_list_start[l], id};
    }
    int m_width = 0, m_height = 0;
    std::vector<DYGR_ROUTE_ELEMENT> m_elements;
    // Edges: per element the index of its fan-in and of its fan-out list in one pool of distinct
    // lists of id differences (m_list_start has a last entry at the end of m_list_delta). Away
    // from the borders the blocks of a column kind have the same lists, so the pool stays small
    // and the graph takes a few bytes per element instead of eight per edge.
    std::vector<uint32_t> m_fanin_list, m_fanout_list;
    std::vector<uint32_t> m_list_start;
    std::vector<int32_t> m_list_delta;
    HIPI_HASH m_hipi_hash;
    std::vector<uint32_t> m_block_first; // per block (y * width + x): its first element
    std::vector<uint8_t> m_block_layout; // per block: index into m_layouts
    std::vector<std::vector<GROUP>> m_layouts;
    std::unordered_map<uint64_t, uint32_t> m_clock_lookup; // key_of -> id of the clock-network lines
};

// One place site (a LUT or flip-flop position, a LAB slot, a RAM/DSP block, an I/O pad).
struct DYGR_PLACE_ELEMENT {
    DEV_ELEMENT_ENUM kind = DEV_ELEMENT_INVALID;
    int16_t x = 0, y = 0;
    int16_t z = 0;
};

// Block kinds of the grid.
enum DYGR_BLOCK_TYPE : int {
    DYGR_BLOCK_LAB = 0,
    DYGR_BLOCK_RAM = 1,
    DYGR_BLOCK_DSP = 2,
    DYGR_BLOCK_IO = 3,
    DYGR_BLOCK_EMPTY = 4,
};

class DYGR_PLACE_INFO
{
public:
    size_t get_num_sites() const { return m_sites.size(); }
    // The site of a place gid; nullptr for routing gids, -1 and unknown gids.
    const DYGR_PLACE_ELEMENT *get_place_element(DEV_GLOBAL_ID gid) const;
    // The site of a kind at (x, y, z); -1 when none.
    DEV_GLOBAL_ID get_gid(DEV_ELEMENT_ENUM kind, int x, int y, int z) const;
    // All sites of block (x, y), in z order (empty outside the grid).
    std::span<const DEV_GLOBAL_ID> get_gids_at(int x, int y) const;
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    DYGR_BLOCK_TYPE get_block_type(int x, int y) const;
    std::string get_gid_name(DEV_GLOBAL_ID gid) const;

private:
    friend class DYGR_FABRIC_BUILDER;
    int m_width = 0, m_height = 0;
    std::vector<DYGR_PLACE_ELEMENT> m_sites;
    std::vector<DYGR_BLOCK_TYPE> m_block_types; // y * width + x
    std::vector<uint32_t> m_block_start; // CSR of site gids per block (the gids of a block are consecutive)
    std::vector<DEV_GLOBAL_ID> m_block_sites;
};

// Route-cache entry: what the engine keeps of a routing gid while the route data is unloaded.
struct DYGR_ROUTE_CACHE_ENTRY {
    DEV_ELEMENT_ENUM element_enum = DEV_ELEMENT_INVALID;
    bool is_hipi = false;
    int16_t x = 0, y = 0, n = 0, i = 0;
};
