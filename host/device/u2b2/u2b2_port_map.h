// Port maps of the device bundle: which device pins an atom port was fitted to.
//
// A logical port names one atom port (atom id, port type, literal index, direction). The fitter
// records per port, by map type, the device pin ids it uses (routing gids of block input elements
// or block outputs): map type 0 is the pin of the port itself, map type 1 the top-level I/O pad of a
// design port. The engine asks the maps (U2B2_PORT_MAP_DB::get), names the pins through the device
// (DEV_DEVICE::get_pin_name), and unloads / reloads the maps around its retime core (through a
// persisted copy: write_to_pdb / read_from_pdb). U2B2_TIMING_UTIL answers the LAB slot gid of a LAB
// secondary-signal or carry port at a block.
#pragma once

#include <cstdint>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/device/device/dev_constants.h"

struct U2B2_LOGICAL_PORT {
    uint32_t atom_id = 0;
    int port_type = 0;
    int literal_index = 0;
    bool is_output = false;
    auto operator<=>(const U2B2_LOGICAL_PORT &) const = default;
};

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

class U2B2_LOGICAL_PORT_FACTORY
{
public:
    static U2B2_LOGICAL_PORT create(uint32_t atom_id, int port_type, int literal_index, bool is_output);
    // The logical port of an atom term (its atom's id, port type and literal index).
    static U2B2_LOGICAL_PORT create(const CDB_ATOM_ITERM *term);
    static U2B2_LOGICAL_PORT create(const CDB_ATOM_OTERM *term);
};

// All mappings of one logical port: {map type, stored value} in insertion order.
class U2B2_PORT_MAP_CONTAINER
{
public:
    struct ENTRY {
        int map_type;
        uint32_t storage;
    };
    void add(int map_type, uint32_t value) { m_entries.push_back({map_type, value}); }
    bool has_type(int map_type) const;
    // True when exactly one entry has the map type.
    bool is_single_elem(int map_type) const;
    static uint32_t storage_to_value(const ENTRY &e) { return e.storage; }
    const std::vector<ENTRY> &entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<ENTRY> m_entries;
};

class U2B2_PORT_MAP_DB
{
public:
    // The values of one map type of a port, in insertion order (empty when none or unloaded).
    std::vector<uint32_t> get(const U2B2_LOGICAL_PORT &port, int map_type) const;
    // The mappings of a port (a copy); none when the port has none.
    std::optional<U2B2_PORT_MAP_CONTAINER> get_container(const U2B2_LOGICAL_PORT &port) const;
    void add(const U2B2_LOGICAL_PORT &port, int map_type, uint32_t value);
    void clear();
    // The number of ports with mappings.
    size_t size() const;

    U2B2_PORT_MAP_DB() = default;
    U2B2_PORT_MAP_DB(const U2B2_PORT_MAP_DB &) = delete;
    U2B2_PORT_MAP_DB &operator=(const U2B2_PORT_MAP_DB &) = delete;

    // Releases the maps (the set argument names kept map types; the engine passes an empty set).
    template <class SET> void unload_maps(const SET &) { unload_maps(); }
    void unload_maps();
    bool is_unloaded() const { return m_unloaded; }
    // Takes the maps of a copy (read back from a persisted file).
    void reload_maps(const U2B2_PORT_MAP_DB *from);

    // Persistence: "<path>.u2b2", a text file; false / null on an I/O or format error.
    bool write_to_pdb(const std::string &path) const;
    static std::unique_ptr<U2B2_PORT_MAP_DB> read_from_pdb(const std::string &path);

private:
    // One record per mapping, in one array (24 bytes a mapping; a map of containers took about a
    // hundred a port). Added records go to the end; the first query after an addition orders the
    // array by port (stable: a port's mappings stay in insertion order), under a lock so that
    // queries from several threads are safe. Additions are not safe beside queries.
    struct RECORD {
        U2B2_LOGICAL_PORT port;
        U2B2_PORT_MAP_CONTAINER::ENTRY entry;
    };
    // The records of a port, as [first, last) of the ordered array.
    std::pair<const RECORD *, const RECORD *> records_of(const U2B2_LOGICAL_PORT &port) const;
    void ensure_sorted() const;

    mutable std::vector<RECORD> m_records;
    mutable std::atomic<bool> m_sorted{true};
    mutable std::mutex m_sort_mutex;
    bool m_unloaded = false;
};

// Per-partition logical-port mapping model; only its unloading is used.
class U2B2_MAPPING_MODEL
{
public:
    static const char *s_model_type_string;
    void unload() { m_loaded = false; }
    bool is_loaded() const { return m_loaded; }

private:
    bool m_loaded = true;
};

// LAB slot gid of a LAB port at a block: "SCLR0", "SCLR1" (synchronous clear), "ENA0" .. "ENA3"
// (clock enable), "COUT" (carry out); -1 for other names or blocks without a LAB.
class U2B2_TIMING_UTIL
{
public:
    static std::unique_ptr<U2B2_TIMING_UTIL> create_util(int family);
    DEV_GLOBAL_ID get_lab_hipi_gid(const std::string &port_name, int x, int y) const;
    int get_family() const { return m_family; }

private:
    explicit U2B2_TIMING_UTIL(int family) : m_family(family) {}
    int m_family;
};
