// Die information: data-kind states, unload and reload of the route data, names and the cache.
#include "host/device/dygr/dygr_die_info.h"

#include <algorithm>
#include <cstdio>

#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_fabric.h"
#include "host/support/msg/msg_internal_error.h"

DYGR_DIE_INFO::DYGR_DIE_INFO(const DEV_DEVICE_SHAPE &spec) : m_shape(spec), m_route(std::make_unique<DYGR_ROUTE_INFO>())
{
    // Builds the place sites and the routing graph together from the shape. load_data later
    // repeats this build with the same shape, so m_shape must not change during the life of the
    // die.
    DYGR_FABRIC_BUILDER::build(m_shape, m_place, *m_route);
    for (int k = DEV_DIE_INFO_TYPE_GID_DATABASE; k <= DEV_DIE_INFO_TYPE_ROUTING_TIMING_NAME; ++k)
        m_loaded[k] = true;
}

DYGR_DIE_INFO::~DYGR_DIE_INFO() = default;

bool DYGR_DIE_INFO::is_data_loaded(int kind) const
{
    if (kind == DEV_DIE_INFO_TYPE_ALL) {
        // "All" is worked out from the single kinds; its own slot in m_loaded is never set.
        for (int k = DEV_DIE_INFO_TYPE_GID_DATABASE; k <= DEV_DIE_INFO_TYPE_ROUTING_TIMING_NAME; ++k)
            if (!m_loaded[k])
                return false;
        return true;
    }
    if (kind <= DEV_DIE_INFO_TYPE_INVALID || kind >= DEV_DIE_INFO_TYPE_ALL)
        return false;
    return m_loaded[kind];
}

bool DYGR_DIE_INFO::load_data(int kind, const std::string &)
{
    if (kind == DEV_DIE_INFO_TYPE_ALL) {
        // Each kind goes through the virtual load_data again, so an override sees every single
        // kind. The requester is not passed on.
        for (int k = DEV_DIE_INFO_TYPE_GID_DATABASE; k <= DEV_DIE_INFO_TYPE_ROUTING_TIMING_NAME; ++k)
            load_data(k, "");
        return true;
    }
    if (kind <= DEV_DIE_INFO_TYPE_INVALID || kind >= DEV_DIE_INFO_TYPE_ALL)
        return false;
    if (kind == DEV_DIE_INFO_TYPE_ROUTE && !m_route) {
        // The builder also produces place data, which goes into a scratch object so that m_place,
        // and pointers callers hold into it, stay untouched.
        DYGR_PLACE_INFO scratch;
        auto route = std::make_unique<DYGR_ROUTE_INFO>();
        DYGR_FABRIC_BUILDER::build(m_shape, scratch, *route);
        // The new graph is installed after the build has finished; if the build throws, the route
        // data simply remains unloaded.
        m_route = std::move(route);
        ++m_route_reloads;
    }
    // For kinds other than the route data, loading just sets the flag.
    m_loaded[kind] = true;
    return true;
}

void DYGR_DIE_INFO::unload_data(int kind)
{
    if (kind == DEV_DIE_INFO_TYPE_ALL) {
        // Unloading "All" releases the route data alone and leaves the other flags as they are.
        // is_data_loaded for "All" is false afterwards, because one kind is missing.
        unload_data(DEV_DIE_INFO_TYPE_ROUTE);
        return;
    }
    if (kind <= DEV_DIE_INFO_TYPE_INVALID || kind >= DEV_DIE_INFO_TYPE_ALL)
        return;
    // The place data and the gid database stay: every gid query needs them.
    if (kind == DEV_DIE_INFO_TYPE_PLACE || kind == DEV_DIE_INFO_TYPE_GID_DATABASE)
        return;
    // This ends the life of the graph: pointers from get_route_info and to its elements become
    // invalid. The shared cache is left alone, so its entries go on answering for routing gids.
    if (kind == DEV_DIE_INFO_TYPE_ROUTE)
        m_route.reset();
    m_loaded[kind] = false;
}

const char *DYGR_DIE_INFO::data_kind_name(int kind)
{
    // The table is indexed by kind number, 0 to 13, so its order must follow DEV_DIE_INFO_TYPE.
    static const char *names[] = {"Invalid", "GID Database", "Route",      "Route IC Name",         "Place",
                                  "Floorplan", "Asm",         "FLED",       "Timing",                "Fitter Delay",
                                  "Asm and Timing", "Routing Timing Name", "All", "Max"};
    if (kind < 0 || kind > DEV_DIE_INFO_TYPE_MAX)
        return "";
    return names[kind];
}

DEV_ELEMENT_ENUM DYGR_DIE_INFO::get_element_enum(DEV_GLOBAL_ID gid) const
{
    // No cache is passed, so a routing gid gives DEV_ELEMENT_INVALID while the route data is
    // unloaded, even if the shared cache holds it.
    return dygr_get_element_enum(gid, this, nullptr);
}

bool DYGR_DIE_INFO::get_gid_xy(DEV_GLOBAL_ID gid, int &x, int &y) const
{
    if (dev_is_routing_gid(gid)) {
        // The graph is asked first and the shared cache after it, which keeps coordinates
        // available for recorded gids while the route data is unloaded. On failure x and y are
        // left unchanged.
        const DYGR_ROUTE_ELEMENT *e = m_route ? m_route->get_route_element(gid) : nullptr;
        if (e) {
            x = e->get_x();
            y = e->get_y();
            return true;
        }
        const DYGR_ROUTE_CACHE_ENTRY *c = m_cache ? m_cache->get_entry(gid) : nullptr;
        if (c) {
            x = c->x;
            y = c->y;
            return true;
        }
        return false;
    }
    const DYGR_PLACE_ELEMENT *p = m_place.get_place_element(gid);
    if (!p)
        return false;
    x = p->x;
    y = p->y;
    return true;
}

std::string DYGR_DIE_INFO::get_gid_name(DEV_GLOBAL_ID gid) const
{
    return dygr_get_gid_name(gid, this, m_cache.get());
}

const DEV_ELEMENT_DESC *DYGR_DIE_INFO::get_element_desc(DEV_GLOBAL_ID gid) const
{
    // There is one record per thread, shared by all dies. A second call overwrites the first
    // result, so a caller comparing two elements must copy the first description.
    thread_local DEV_ELEMENT_DESC m_desc;
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        return nullptr;
    if (dev_is_routing_gid(gid)) {
        const DYGR_ROUTE_ELEMENT *e = m_route ? m_route->get_route_element(gid) : nullptr;
        if (!e)
            return nullptr;
        m_desc = DEV_ELEMENT_DESC{e->get_element_enum(), e->get_x(), e->get_y(), e->get_n(), e->get_index(), true};
        return &m_desc;
    }
    const DYGR_PLACE_ELEMENT *p = m_place.get_place_element(gid);
    if (!p)
        return nullptr;
    m_desc = DEV_ELEMENT_DESC{p->kind, p->x, p->y, p->z, p->z, false};
    return &m_desc;
}

std::vector<DEV_GLOBAL_ID> DYGR_DIE_INFO::get_fanout_gids(DEV_GLOBAL_ID gid) const
{
    return m_route ? m_route->get_fanout_gids(gid) : std::vector<DEV_GLOBAL_ID>{};
}

std::vector<DEV_GLOBAL_ID> DYGR_DIE_INFO::get_fanin_gids(DEV_GLOBAL_ID gid) const
{
    return m_route ? m_route->get_fanin_gids(gid) : std::vector<DEV_GLOBAL_ID>{};
}

std::shared_ptr<DYGR_ROUTE_INFO_CACHE> DYGR_DIE_INFO::get_shared_route_cache()
{
    if (!m_cache)
        m_cache = std::make_shared<DYGR_ROUTE_INFO_CACHE>(this);
    return m_cache;
}

std::shared_ptr<DYGR_ROUTE_INFO_CACHE> DYGR_ROUTE_INFO_CACHE::get_cache(DYGR_DIE_INFO *die)
{
    return die ? die->get_shared_route_cache() : nullptr;
}

bool DYGR_ROUTE_INFO_CACHE::add_entry(DEV_GLOBAL_ID gid, bool is_hipi)
{
    // The entry is copied from the graph, so gids have to be recorded before the route data is
    // unloaded; afterwards this returns false.
    const DYGR_ROUTE_INFO *route = m_die ? m_die->get_route_info() : nullptr;
    const DYGR_ROUTE_ELEMENT *e = route ? route->get_route_element(gid) : nullptr;
    if (!e)
        return false;
    DYGR_ROUTE_CACHE_ENTRY entry;
    entry.element_enum = e->get_element_enum();
    entry.is_hipi = is_hipi;
    entry.x = static_cast<int16_t>(e->get_x());
    entry.y = static_cast<int16_t>(e->get_y());
    entry.n = static_cast<int16_t>(e->get_n());
    entry.i = static_cast<int16_t>(e->get_index());
    // Adding a gid again replaces its entry, including the is_hipi flag.
    m_entries[gid] = entry;
    return true;
}

const DYGR_ROUTE_CACHE_ENTRY *DYGR_ROUTE_INFO_CACHE::get_entry(DEV_GLOBAL_ID gid) const
{
    auto it = m_entries.find(gid);
    // The pointer refers to the stored entry. Adding other gids does not invalidate it, since an
    // unordered_map keeps its elements in place, but clear_cache does.
    return it == m_entries.end() ? nullptr : &it->second;
}

std::string DYGR_ROUTE_INFO_CACHE::get_name(DEV_GLOBAL_ID gid) const
{
    const DYGR_ROUTE_CACHE_ENTRY *e = get_entry(gid);
    if (!e)
        return "";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s_X%d_Y%d_N%d_I%d", dsym_element_description(e->element_enum).c_str(), e->x, e->y,
                  e->n, e->i);
    return buf;
}

DEV_ELEMENT_ENUM dygr_get_element_enum(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const DYGR_ROUTE_INFO_CACHE *cache)
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID || !die)
        return DEV_ELEMENT_INVALID;
    if (dev_is_routing_gid(gid)) {
        // A given cache takes precedence over the graph. A gid it does not hold falls through to
        // the route data, and gives DEV_ELEMENT_INVALID if that is unloaded.
        if (cache)
            if (const DYGR_ROUTE_CACHE_ENTRY *c = cache->get_entry(gid))
                return c->element_enum;
        const DYGR_ROUTE_INFO *route = die->get_route_info();
        const DYGR_ROUTE_ELEMENT *e = route ? route->get_route_element(gid) : nullptr;
        return e ? e->get_element_enum() : static_cast<DEV_ELEMENT_ENUM>(DEV_ELEMENT_INVALID);
    }
    const DYGR_PLACE_ELEMENT *p = die->get_place_info()->get_place_element(gid);
    return p ? p->kind : static_cast<DEV_ELEMENT_ENUM>(DEV_ELEMENT_INVALID);
}

bool dygr_is_router_id(DEV_GLOBAL_ID gid)
{
    return dev_is_routing_gid(gid);
}

std::string dygr_get_gid_name(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const DYGR_ROUTE_INFO_CACHE *cache)
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID || !die)
        return "<unknown>";
    if (!dev_is_routing_gid(gid))
        return die->get_place_info()->get_gid_name(gid);
    // Unlike the element kind lookup, names prefer the graph and turn to a cache only while it is
    // unloaded.
    if (const DYGR_ROUTE_INFO *route = die->get_route_info())
        return route->get_gid_name(gid);
    // The die's shared cache stands in just when the caller gave none; a miss in the caller's own
    // cache is not looked up there. The raw pointer stays valid because the die still holds the
    // cache.
    const DYGR_ROUTE_INFO_CACHE *c = cache ? cache : die->peek_shared_route_cache().get();
    std::string name = c ? c->get_name(gid) : std::string();
    // A routing gid that was not recorded before the unload is reported as an internal error,
    // whereas the kind lookup quietly returns DEV_ELEMENT_INVALID.
    if (name.empty())
        MSG_INTERNAL_ERROR::report("entry", "DYGR", __FILE__, __LINE__);
    return name;
}

DYGR_FANIN_ITERATOR DYGR_ROUTE_GRAPH::make_fanin_iterator(const DYGR_ROUTE_INFO &info, DEV_GLOBAL_ID gid, int mode)
{
    DYGR_FANIN_ITERATOR it;
    it.info = &info;
    it.mode = mode;
    // For an unknown gid the iterator keeps end at 0, so copying from it in modes 0, 1 and 2
    // writes nothing.
    if (!info.get_route_element(gid))
        return it;
    it.element_id = DYGR_ROUTE_INFO::id_of_gid(gid);
    auto fanins = info.fanin_ids(it.element_id);
    it.end = static_cast<uint32_t>(fanins.size());
    if (mode == 1 || mode == 2) {
        // Modes 1 and 2 take their own copy of the ids, without the routing bit, so sorting does
        // not disturb the graph's order. Fan-ins 9, 4, 7 are recorded as 9, 4, 7 in mode 1 and as
        // 4, 7, 9 in mode 2.
        it.node_ids.assign(fanins.begin(), fanins.end());
        if (mode == 2)
            std::sort(it.node_ids.begin(), it.node_ids.end());
        it.recorded_count = static_cast<uint32_t>(it.node_ids.size());
    }
    return it;
}

DEV_GLOBAL_ID *DYGR_ROUTE_GRAPH::copy_fanins(DYGR_FANIN_ITERATOR &it, DEV_GLOBAL_ID *out)
{
    if (it.mode == 0) {
        if (it.info) {
            // Mode 0 reads the graph again on each call, so the route data the iterator was made
            // from must still be loaded. Modes 1 and 2 use just the recorded list and do not touch
            // the graph here.
            auto fanins = it.info->fanin_ids(it.element_id);
            for (; it.index < it.end && it.index < fanins.size(); ++it.index)
                if (out)
                    *out++ = fanins[it.index] | DEV_ROUTING_GID_BIT;
        }
        return out;
    }
    if (it.mode == 1 || it.mode == 2) {
        for (; it.index < it.end && it.index < it.recorded_count; ++it.index)
            if (out)
                *out++ = it.node_ids[it.index] | DEV_ROUTING_GID_BIT;
        return out;
    }
    // make_fanin_iterator accepts any mode number without a check, so an unknown one is first
    // noticed here.
    MSG_INTERNAL_ERROR::report("Unhandled mode", "DYGR", __FILE__, __LINE__);
}

void DYGR_ZDL::EMULATOR::allow_unload(DEV_DEVICE *device)
{
    if (!device)
        return;
    DYGR_DIE_INFO *die = device->get_die_info();
    // For these kinds unload_data clears the loaded flag and nothing more, so pointers to the
    // routing graph and the place sites stay valid.
    for (int k : {DEV_DIE_INFO_TYPE_ASM, DEV_DIE_INFO_TYPE_FLED, DEV_DIE_INFO_TYPE_ASM_AND_TIMING})
        die->unload_data(k);
}
