// Shared fixture of the chip-generation clock-map tests: fitted designs with one or two timing
// corners, and the reference the tests compare the engine with, built straight from the routing
// database, the routing graph and the host's routing-delay data (never from the engine's walks).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/design/cut/cut_atom_util.h"
#include "host/device/delay/dspf_delay.h"
#include "host/device/device/dev_device.h"
#include "host/device/hipi/hipi_util.h"
#include "config/rtm_cfg.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"

namespace clock_gen_test {

using namespace clock_map_test;

// Engine options the tests change; the chip-generation map is on (its default).
struct GEN_OPTION_GUARD : CLOCK_OPTION_GUARD
{
    GEN_OPTION_GUARD() { RTM_CFG::RTM_ENABLE_PX7_CLOCK_MAP.set_value(true); }
};

// Two register chains, 3 * n registers on c1 and n on c2 with a LUT before each, so that the
// placer spreads them over many blocks and rows.
inline std::string chains_design(int n)
{
    std::string s = ".model chains\n.inputs c1 c2 a b\n.outputs o1 o2\n.latch a r0 re c1 0\n.latch b s0 re c2 0\n";
    for (int i = 0; i < 3 * n; ++i)
        s += ".names r" + std::to_string(i) + " a n" + std::to_string(i) + "\n10 1\n.latch n" + std::to_string(i) +
             " r" + std::to_string(i + 1) + " re c1 0\n";
    for (int i = 0; i < n; ++i)
        s += ".names s" + std::to_string(i) + " b m" + std::to_string(i) + "\n01 1\n.latch m" + std::to_string(i) +
             " s" + std::to_string(i + 1) + (i % 3 ? " re" : " fe") + " c2 0\n";
    s += ".names r" + std::to_string(3 * n) + " o1\n1 1\n.names s" + std::to_string(n) + " o2\n1 1\n.end\n";
    return s;
}

// A fitted design whose host timing netlist carries the slow corner and, with two_corners, the
// fast one; the corner manager adopts them in that order.
struct GEN_DESIGN : CM_DESIGN
{
    void build_gen(int family, const std::string &blif, const char *sdc, bool two_corners)
    {
        import_text(blif).fit(family);
        if (two_corners)
            annotate(ROUTES, {slow_model(), fast_model()});
        else
            annotate(ROUTES);
        finish(sdc);
    }
    const DYGR_ROUTE_INFO &route() const { return *die()->get_route_info(); }
};

inline const CDB_ATOM_OTERM *port_oterm(const CM_DESIGN &d, const char *name)
{
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (a->is_input() && a->get_string_hpath() == name)
            return a->get_single_oterm();
    return nullptr;
}

// ---------------------------------------------------------------- the reference

// The host's routing-delay figures of a tap-off path in every corner of the design, rounded to ps
// as (min rise, min fall, max rise, max fall); empty when any figure is undefined.
inline std::vector<MICRO_DELAY> reference_delays(const GEN_DESIGN &d, DEV_GLOBAL_ID tapoff, DEV_GLOBAL_ID to)
{
    std::vector<MICRO_DELAY> out;
    for (int c = 0; c < d.corners->get_num_corners(); ++c) {
        const TDB_TIMING_MODEL &m = d.corners->get_model(c);
        const DSPF_DELAY_CORNER *corner = DSPF_DELAY_CORNER_MANAGER::get_corner(
            m.get_voltage(), m.get_temperature(), m.get_type() == TDB_TIMING_MODEL::FAST ? 2 : 1, m.get_speed_grade());
        if (!corner)
            return {};
        auto v = corner->get_routing_delay_by_gid(tapoff, to, true, 0);
        for (float x : v)
            if (x < -1e38f)
                return {};
        auto ps = [](float s) { return static_cast<int32_t>(std::lround(static_cast<double>(s) * 1e12)); };
        out.emplace_back(ps(v[0]), ps(v[1]), ps(v[2]), ps(v[3]));
    }
    return out;
}

inline std::vector<MICRO_DELAY> as_vector(const MC_MICRO_DELAYS &d)
{
    std::vector<MICRO_DELAY> out;
    for (int c = 0; c < d.size(); ++c)
        out.push_back(d[c]);
    return out;
}

// The clock route of one register as the routing database has it.
struct REF_ROUTE
{
    TDB_RE_HOP_ID leaf = -1;
    DEV_GLOBAL_ID leaf_gid = DEV_ILLEGAL_GLOBAL_ID; // the element before the register
    DEV_GLOBAL_ID tapoff = DEV_ILLEGAL_GLOBAL_ID;
    DEV_GLOBAL_ID before_tapoff = DEV_ILLEGAL_GLOBAL_ID;
    DEV_GLOBAL_ID buffer = DEV_ILLEGAL_GLOBAL_ID;
    DEV_GLOBAL_ID spine = DEV_ILLEGAL_GLOBAL_ID;
    int row_block = -1; // the tap-off's clock block: its sector
    int offset = -1;
    std::pair<int, int> spine_key{-1, -1}; // (sector, direction 0)
};

inline REF_ROUTE reference_route(const GEN_DESIGN &d, const CDB_ATOM_ITERM *clk)
{
    REF_ROUTE r;
    const DYGR_ROUTE_INFO &route = d.route();
    r.leaf = d.tdb->get_re_hop_manager().get_re_hop_for_iterm(clk);
    const std::vector<DEV_GLOBAL_ID> gids = route_gids(*d.routing(), clk);
    if (!gids.empty())
        r.leaf_gid = gids.front();
    for (size_t i = 0; i < gids.size(); ++i) {
        const DYGR_ROUTE_ELEMENT *e = route.get_route_element(gids[i]);
        switch (e->get_element_enum()) {
        case DEV_ELEMENT_ROWCLK_TAPOFF:
            if (r.tapoff == DEV_ILLEGAL_GLOBAL_ID) {
                r.tapoff = gids[i];
                r.before_tapoff = i ? gids[i - 1] : gids[i];
            }
            break;
        case DEV_ELEMENT_ROWCLK:
            if (r.row_block < 0)
                r.row_block = e->get_index(); // the sector: its buffers feed every row
            break;
        case DEV_ELEMENT_SCLK_TO_ROWCLK_BUF:
            if (r.buffer == DEV_ILLEGAL_GLOBAL_ID)
                r.buffer = gids[i];
            break;
        case DEV_ELEMENT_SPINE_TAP:
            if (r.spine == DEV_ILLEGAL_GLOBAL_ID) {
                r.spine = gids[i];
                r.spine_key = {e->get_index(), 0};
            }
            break;
        default: break;
        }
    }
    if (r.tapoff != DEV_ILLEGAL_GLOBAL_ID && r.buffer != DEV_ILLEGAL_GLOBAL_ID)
        r.offset = std::abs(route.get_route_element(r.tapoff)->get_x() - route.get_route_element(r.buffer)->get_x());
    return r;
}

struct REF_TREE
{
    std::map<int, std::vector<int32_t>> vecs;
    std::map<std::pair<int, int>, int32_t> spine;
    std::map<TDB_RE_HOP_ID, DEV_GLOBAL_ID> leaf_spine;
    int32_t first_leaf = -1;
};

struct REFERENCE
{
    std::map<const CDB_ATOM_OTERM *, REF_TREE> trees;
    std::map<std::pair<int, int>, DEV_GLOBAL_ID> xy_tapoff;
    std::map<TDB_RE_HOP_ID, std::vector<MICRO_DELAY>> leaf_delays;
    std::map<std::pair<int, int>, std::vector<MICRO_DELAY>> xy_delays;
    std::map<DEV_GLOBAL_ID, std::vector<MICRO_DELAY>> gid_delays;
};

// Nearest set entry for every unset one; on a tie the higher offset's entry.
inline void fill_nearest(std::vector<int32_t> &v)
{
    const std::vector<int32_t> set = v;
    for (int i = 0; i < static_cast<int>(v.size()); ++i) {
        if (set[i] != -1)
            continue;
        for (int dist = 1; dist < static_cast<int>(v.size()); ++dist) {
            if (i + dist < static_cast<int>(v.size()) && set[i + dist] != -1) {
                v[i] = set[i + dist];
                break;
            }
            if (i - dist >= 0 && set[i - dist] != -1) {
                v[i] = set[i - dist];
                break;
            }
        }
    }
}

// The block (x, y) and the delays of a slot gid's clock: over its first clock mux and that mux's
// first tap-off.
inline std::vector<MICRO_DELAY> reference_gid_delays(const GEN_DESIGN &d, DEV_GLOBAL_ID gid)
{
    HIPI::UTIL util;
    int x = 0, y = 0;
    if (!util.get_clock_block_of_hipi(gid, x, y))
        return {};
    const DEV_GLOBAL_ID mux = d.route().find_gid(DEV_ELEMENT_SCLKMUX_RE, x, y, 0, 0);
    return reference_delays(d, d.route().get_fanin_gids(mux).front(), mux);
}

// Registers in host-node order, as the build meets them; the LAB flip-flops and LUT RAMs teach the
// trees (the chip-generation defaults).
inline REFERENCE build_reference(const GEN_DESIGN &d, bool fill_vectors = true)
{
    REFERENCE ref;
    for (int id = 0; id < d.tdb->get_node_count(); ++id) {
        const TDB_NODE *n = d.tdb->get_live_node(id);
        if (!n || !n->is_reg() || !n->get_atom())
            continue;
        const CDB_ATOM_NODE *atom = n->get_atom();
        for (const CDB_ATOM_ITERM *clk : clock_iterms(atom)) {
            if (!clk->is_global() || d.tdb->get_tdb_node_from_iterm(clk) == nullptr)
                continue;
            // Only clock inputs that reach this register node.
            bool reaches = false;
            for (auto it = n->begin_clock_edges(); it != n->end_fanin(); ++it)
                reaches |= it->get_src_node() == d.tdb->get_tdb_node_from_iterm(clk);
            if (!reaches)
                continue;
            const REF_ROUTE r = reference_route(d, clk);
            if (r.leaf < 0)
                continue;
            REF_TREE &t = ref.trees[clk->get_source(CDB_TRAVERSE_HIER)];
            t.leaf_spine.emplace(r.leaf, r.spine);
            if (!ref.leaf_delays.count(r.leaf)) {
                auto delays = reference_delays(d, r.tapoff, r.before_tapoff);
                ref.leaf_delays[r.leaf] = delays;
                int x = 0, y = 0;
                d.die()->get_gid_xy(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()), x, y);
                ref.xy_delays.emplace(std::make_pair(x, y), delays);
            }
            if (!(atom->is_ff() || atom->is_lutram()) || CUT_ATOM_UTIL::is_hipi_marked_reg(atom))
                continue;
            if (t.first_leaf < 0)
                t.first_leaf = r.leaf;
            int x = 0, y = 0;
            d.die()->get_gid_xy(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()), x, y);
            ref.xy_tapoff.emplace(std::make_pair(x, y), r.tapoff);
            std::vector<int32_t> &v = t.vecs[r.row_block];
            if (static_cast<int>(v.size()) <= r.offset)
                v.resize(r.offset + 1, -1);
            if (v[r.offset] != -1)
                continue;
            v[r.offset] = r.leaf;
            t.spine.emplace(r.spine_key, r.leaf);
        }
    }
    for (auto &[source, t] : ref.trees)
        for (auto &[block, v] : t.vecs)
            if (fill_vectors)
                fill_nearest(v);
    HIPI::UTIL util;
    for (int id = 0; id < d.host.view->get_node_count(); ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        const DEV_GLOBAL_ID gid = n.is_null() ? DEV_ILLEGAL_GLOBAL_ID : d.host.mgr->get_node_gid(n);
        if (gid != DEV_ILLEGAL_GLOBAL_ID && util.is_hipi(gid))
            ref.gid_delays[gid] = reference_gid_delays(d, gid);
    }
    return ref;
}

// Keeper slots of the design with a location.
inline std::vector<RTM_HIPI_SLOT> located_slots(const GEN_DESIGN &d)
{
    std::vector<RTM_HIPI_SLOT> out;
    for (int id = 0; id < d.host.view->get_node_count(); ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        if (n.is_null() || !d.host.mgr->is_node_keeper_site(n))
            continue;
        RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr);
        if (slot.get_type() >= RTM_NODE_TYPE_LATCH || slot.get_location_id(*d.host.mgr) == DEV_ILLEGAL_GLOBAL_ID)
            continue;
        out.push_back(slot);
    }
    return out;
}

// The leaf a tree gives a slot, walked here over the routing graph: the first tap-off of the slot's
// clock mux (or the tap-off registers use at the slot's block), then the tree's vector of that
// sector at the tap-off's offset (or the nearest set entry), else the spine tap of its line.
inline int32_t walked_leaf(const GEN_DESIGN &d, const RTM_CLOCK_MAP &map, const RTM_CLOCK_TREE &tree,
                    const RTM_HIPI_SLOT &slot)
{
    const DYGR_ROUTE_INFO &route = d.route();
    HIPI::UTIL util;
    const DEV_GLOBAL_ID loc = slot.get_location_id(*d.host.mgr);
    DEV_GLOBAL_ID tap = util.get_any_clk_re_gid_for_hipi(loc, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10);
    if (tap == DEV_ILLEGAL_GLOBAL_ID) {
        int x = 0, y = 0;
        d.die()->get_gid_xy(loc, x, y);
        auto it = map.get_xy_tapoff_map().find({x, y});
        if (it == map.get_xy_tapoff_map().end())
            return -1;
        tap = it->second;
    }
    const DEV_GLOBAL_ID row = route.get_fanin_gids(tap).front();
    const DEV_GLOBAL_ID buf = route.get_fanin_gids(row).front();
    const DEV_GLOBAL_ID spine = route.get_fanin_gids(buf).front();
    const int sector = route.get_route_element(row)->get_index();
    auto vec = tree.get_tapoff_vecs().find(sector);
    if (vec != tree.get_tapoff_vecs().end() && !vec->second.empty()) {
        const int offset = std::abs(route.get_route_element(tap)->get_x() - route.get_route_element(buf)->get_x());
        const std::vector<int32_t> &v = vec->second;
        const int size = static_cast<int>(v.size());
        if (offset >= size)
            return v.back();
        // Unfilled vectors: the nearest set entry, the higher offset first at each distance.
        for (int dist = 0; dist < size; ++dist) {
            if (offset + dist < size && v[offset + dist] != -1)
                return v[offset + dist];
            if (offset - dist >= 0 && v[offset - dist] != -1)
                return v[offset - dist];
        }
        return -1;
    }
    auto sp = tree.get_spine_tap_map().find(RTM_SPINE_TAP_MUX{route.get_route_element(spine)->get_index(), 0});
    return sp == tree.get_spine_tap_map().end() ? -1 : sp->second;
}

// A fresh working directory for the test's files, removed with the old one restored.
struct TEMP_CWD
{
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir;
    explicit TEMP_CWD(const std::string &name)
    {
        dir = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~TEMP_CWD()
    {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

} // namespace clock_gen_test
