// Die information of a device: which data kinds are loaded, the place sites and the routing graph,
// gid names and element kinds, the shared route cache, and the fan-in copy of the routing graph.
//
// Route data (kind 2) can be unloaded to save memory and loaded again: the graph is released and
// rebuilt from the device shape (DEV_DEVICE_SHAPE), which gives the same gids. While it is unloaded, answers for
// routing gids come from the route cache (DYGR_ROUTE_INFO_CACHE) that a holder filled beforehand.
// Used by the engine (element kinds, names, fan-in walks, unload/reload around its core), the slot
// utilities, the clock network, the placer and the router.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/device/device/dev_shape.h"
#include "host/device/dygr/dygr_route_info.h"

class DYGR_ROUTE_INFO_CACHE;
class DEV_DEVICE;

// Description of one device element (a site or a routing element).
struct DEV_ELEMENT_DESC {
    DEV_ELEMENT_ENUM element_enum = DEV_ELEMENT_INVALID;
    int x = 0, y = 0;
    int n = 0; // z of a site; sub-index of a routing element
    int index = 0; // index of a routing element; z of a site
    bool is_routing = false;
};

class DYGR_DIE_INFO
{
public:
    explicit DYGR_DIE_INFO(const DEV_DEVICE_SHAPE &spec);
    virtual ~DYGR_DIE_INFO();
    DYGR_DIE_INFO(const DYGR_DIE_INFO &) = delete;
    DYGR_DIE_INFO &operator=(const DYGR_DIE_INFO &) = delete;

    const DEV_DEVICE_SHAPE &get_shape() const { return m_shape; }

    // Data kinds 0 .. 13 (DEV_DIE_INFO_TYPE); 12 "All" asks for every kind 1 .. 11.
    bool is_data_loaded(int kind) const;
    // Loads a data kind (the route data is rebuilt when it was unloaded). Returns success; an
    // unknown kind fails. The text names the requester (debug only).
    virtual bool load_data(int kind, const std::string &requester);
    // Releases a data kind; only the route data holds memory of its own.
    virtual void unload_data(int kind);
    static const char *data_kind_name(int kind);
    // How often the route data was rebuilt (tests and status lines).
    int get_route_reload_count() const { return m_route_reloads; }

    // Null while the route data is unloaded.
    const DYGR_ROUTE_INFO *get_route_info() const { return m_route.get(); }
    const DYGR_PLACE_INFO *get_place_info() const { return &m_place; }

    // Element kind of any gid: 0 for -1 and unknown gids, and for routing gids while the route data
    // is unloaded (use dygr_get_element_enum with a cache then).
    DEV_ELEMENT_ENUM get_element_enum(DEV_GLOBAL_ID gid) const;
    // Block coordinates of a gid; false when unknown.
    bool get_gid_xy(DEV_GLOBAL_ID gid, int &x, int &y) const;
    // Name of a gid ("<unknown>" for -1; for routing gids while unloaded, the die's shared cache).
    std::string get_gid_name(DEV_GLOBAL_ID gid) const;
    // Description of a gid; null for -1, unknown gids and routing gids while unloaded. The
    // record is the calling thread's own and stays valid until its next call.
    const DEV_ELEMENT_DESC *get_element_desc(DEV_GLOBAL_ID gid) const;
    // Fan-out and fan-in gids of a routing gid (empty when unloaded or not routing).
    std::vector<DEV_GLOBAL_ID> get_fanout_gids(DEV_GLOBAL_ID gid) const;
    std::vector<DEV_GLOBAL_ID> get_fanin_gids(DEV_GLOBAL_ID gid) const;

    // The shared route cache of this die (created on first use).
    std::shared_ptr<DYGR_ROUTE_INFO_CACHE> get_shared_route_cache();
    std::shared_ptr<DYGR_ROUTE_INFO_CACHE> peek_shared_route_cache() const { return m_cache; }

private:
    DEV_DEVICE_SHAPE m_shape;
    DYGR_PLACE_INFO m_place;
    std::unique_ptr<DYGR_ROUTE_INFO> m_route;
    bool m_loaded[DEV_DIE_INFO_TYPE_MAX + 1] = {};
    int m_route_reloads = 0;
    std::shared_ptr<DYGR_ROUTE_INFO_CACHE> m_cache;
};

// Memory hook of the routing-graph emulation layer: lets a device's die release the data kinds
// nobody holds (the timing and assembler kinds); the route and place data stay.
namespace DYGR_ZDL {
class EMULATOR
{
public:
    static void allow_unload(DEV_DEVICE *device);
};
} // namespace DYGR_ZDL

// Compact record of the routing gids a design uses, kept while the route data is unloaded.
class DYGR_ROUTE_INFO_CACHE
{
public:
    explicit DYGR_ROUTE_INFO_CACHE(DYGR_DIE_INFO *die) : m_die(die) {}
    // The shared cache of a die.
    static std::shared_ptr<DYGR_ROUTE_INFO_CACHE> get_cache(DYGR_DIE_INFO *die);
    void clear_cache() { m_entries.clear(); }
    // Records a routing gid (the route data must be loaded); false for other gids.
    bool add_entry(DEV_GLOBAL_ID gid, bool is_hipi);
    const DYGR_ROUTE_CACHE_ENTRY *get_entry(DEV_GLOBAL_ID gid) const;
    size_t size() const { return m_entries.size(); }
    // "<KIND>_X%d_Y%d_N%d_I%d" of a cached gid; empty when the gid has no entry.
    std::string get_name(DEV_GLOBAL_ID gid) const;

private:
    DYGR_DIE_INFO *m_die;
    std::unordered_map<DEV_GLOBAL_ID, DYGR_ROUTE_CACHE_ENTRY> m_entries;
};

// Element kind of a gid over a die and an optional cache: 0 for -1; a routing gid's kind from the
// cache when one is given and holds it, else from the route data; a place gid's site kind.
DEV_ELEMENT_ENUM dygr_get_element_enum(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die,
                                       const DYGR_ROUTE_INFO_CACHE *cache = nullptr);
// True for routing gids (bit 31 set, not -1).
bool dygr_is_router_id(DEV_GLOBAL_ID gid);
// Name of a gid over a die and an optional cache (the cache only while the route data is unloaded).
std::string dygr_get_gid_name(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const DYGR_ROUTE_INFO_CACHE *cache = nullptr);

// Fan-in iteration of the routing graph with its copy operation.
// Mode 0 reads the element's fan-ins straight from the graph; modes 1 and 2 read them from the
// iterator's own id list recorded when it was made (mode 1 in graph order, mode 2 ascending) and stop
// at the recorded count.
struct DYGR_FANIN_ITERATOR {
    const DYGR_ROUTE_INFO *info = nullptr;
    uint32_t element_id = 0;
    uint32_t index = 0; // current fan-in position
    uint32_t end = 0; // end position
    int mode = 0;
    uint32_t recorded_count = 0;
    std::vector<uint32_t> node_ids;
};

class DYGR_ROUTE_GRAPH
{
public:
    static DYGR_FANIN_ITERATOR make_fanin_iterator(const DYGR_ROUTE_INFO &info, DEV_GLOBAL_ID gid, int mode);
    // Writes the fan-ins from the current position to the end, each with bit 31 set, and returns
    // the end of the written range; a null output only advances. Other modes: "Unhandled mode".
    static DEV_GLOBAL_ID *copy_fanins(DYGR_FANIN_ITERATOR &it, DEV_GLOBAL_ID *out);
};
