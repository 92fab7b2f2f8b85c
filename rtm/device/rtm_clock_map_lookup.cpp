// The questions the engine asks the clock map once it is built: the clock leaf of a slot for a
// clock source (by lab type and coordinates in the regular map, by walking the clock network in
// the chip-generation map's trees, with per-slot caches), the clock delay at that leaf in a corner,
// the stored per-corner delays of a slot or leaf, the spine tap on a slot's clock path, and the
// pre-caching of all of it for the slots of the dual graph.
#include "device/rtm_clock_map.h"

#include <cmath>
#include <set>

#include "h/ztl_bool_vector_sys.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/clk/clk_block_db.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

namespace {

// Both gates must hold: debug messages enabled globally and level 2 of the "RTM" channel switched
// on. The two verbosity helpers below add a configuration flag to this, so setting those flags
// alone prints nothing.
bool dbg_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }
bool verbose() { return RTM_CFG::RTM_CLOCK_MAP_VERBOSE && dbg_on(); }
bool extra_verbose() { return RTM_CFG::RTM_CLOCK_MAP_EXTRA_VERBOSE && dbg_on(); }

std::string oterm_path(const CDB_ATOM_OTERM *t) { return t ? t->get_string_hpath() : std::string("<null>"); }

// Clock trees are looked up by the resolved terminal, so lookups that take a terminal from a
// caller pass it through here first. Null stays null and then simply misses in the maps. The cast
// is there because the resolver takes a non-const pointer.
const CDB_ATOM_OTERM *resolve(const CDB_ATOM_OTERM *t)
{
    return t ? rtm_resolve_hier_oterm(const_cast<CDB_ATOM_OTERM *>(t)) : nullptr;
}

// Gives null when the slot manager has no dygr object; get_clock_map_coords covers that case with
// a local utility.
const HIPI::UTIL *slot_hipi_util(const RTM_HIPI_SLOT_MGR &mgr)
{
    return mgr.get_dygr() ? mgr.get_dygr()->get_hipi_util() : nullptr;
}

// The conditional applies to the whole `mgr && early` test, so a null manager selects the post-fit
// setting rather than the early one.
bool free_ff_after_lut_on(const RTM_HIPI_SLOT_MGR *mgr)
{
    return mgr && mgr->is_early_rtm() ? RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER
                                      : RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER;
}

// Null when no device is current.
const DYGR_DIE_INFO *current_die()
{
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    return device ? device->get_die_info() : nullptr;
}

// Host seconds to picoseconds, half away from zero; the host's undefined delay gives "no delay".
int32_t clock_delay_ps(float v)
{
    if (v < TDB_RE_HOP_NO_DELAY_LIMIT)
        return MC_NO_DELAY;
    // Widening to double before scaling keeps the float's precision through the multiplication.
    // For example 123.6 ps becomes 124.1 and truncates to 124, while -2.6 ps becomes -3.1 and
    // truncates to -3; adding 0.5 to both signs would turn -2.6 into -2.
    const double ps = static_cast<double>(v) * 1e12;
    return static_cast<int32_t>(std::trunc(ps >= 0 ? ps + 0.5 : ps - 0.5));
}

void print_corner_delays(const MC_MICRO_DELAYS &d)
{
    for (int c = 0; c < d.size(); ++c)
        rtm_dbg_print("    [%lu]: %4d %4d %4d %4d", static_cast<unsigned long>(c), d[c].min_rise, d[c].min_fall,
                      d[c].max_rise, d[c].max_fall);
}

// The element kinds a fan-in walk may pass through between a row-clock tapoff and a spine tap.
// walk_to_clock_leaf stops at any other kind and keeps the tree's default leaf, so a new kind on
// the clock path has to be added here to be crossed. The sclkmux kind comes from a function, which
// is why this is a chain of comparisons and not a switch.
bool is_walked_clock_kind(DEV_ELEMENT_ENUM k)
{
    return k == DEV_ELEMENT_ROWCLK_TAPOFF || k == DEV_ELEMENT_ROWCLK || k == DEV_ELEMENT_CLOCK_INVERT ||
           k == rtm_sclkmux_re_enum() || k == DEV_ELEMENT_ROWCLK_DELAY || k == DEV_ELEMENT_SCLK_TO_ROWCLK_BUF ||
           k == DEV_ELEMENT_SPINE_TAP;
}

} // namespace

// ================================================================ slots

// The clock leaf hop of a slot: its register's clock, or for a flip-flop slot whose keeper site is
// no register node the leaf the host timing-netlist manager kept for it.
static TDB_RE_HOP_ID rtm_get_slot_clock_leaf_hop(const RTM_HIPI_SLOT &slot, const RTM_HIPI_SLOT_MGR &mgr,
                                                 const RTM_TDB_NETLIST_MGR &tdb_mgr)
{
    const RNL_NODE keeper = slot.get_keeper_site(mgr);
    RTM_CHECK_TEXT(!keeper.is_null(), "rnl_node != nullptr");
    if (slot.get_type() == RTM_NODE_TYPE_FF && !keeper.is_reg()) {
        RTM_HIPI_SLOT s = slot;
        // A slot of this kind is replaced by the slot of its atom's own flip-flop, because the
        // timing-netlist manager's record is fetched by slot id and must be the one held for that
        // flip-flop.
        if (s.is_ce_loop_or_qfbk_ff())
            s = mgr.get_ff_atom_slot(s.get_atom_node(mgr));
        return tdb_mgr.get_original_node_info(s.get_id()).m_clock_re_hop;
    }
    // From here on the keeper has to be a register, since its timing node is what leads to the
    // clock hop. Slots of other types with a non-register keeper stop at this check.
    RTM_CHECK_TEXT(keeper.is_reg(), "rnl_node->is_reg()");
    const RTM_RNL_NETLIST *view = mgr.get_rnl_netlist();
    const TDB_NODE *node = view->get_tdb_node(keeper);
    return rtm_get_keeper_clock_leaf_hop(view->get_tdb_netlist(), node, slot_hipi_util(mgr));
}

// Goes from the atom to its register output terminal, then to the keeper node, and builds the slot
// from that node. If the terminal or the node is missing, or the anchor has no known kind, the
// slot comes back default-constructed.
RTM_HIPI_SLOT RTM_HIPI_SLOT_MGR::get_ff_atom_slot(const CDB_ATOM_NODE *atom) const
{
    RTM_CHECK_TEXT(atom && atom->is_ff(), "atom && atom->is_ff()");
    RTM_HIPI_SLOT slot;
    const CDB_ATOM_OTERM *oterm = get_reg_out_oterm(atom);
    const RNL_NODE node = oterm ? get_keeper_node_of_ff_oterm(oterm) : RNL_NODE();
    // The node is an anchor whose keeper site has a kind.
    if (!node.is_null() && get_keeper_byte_of_anchor(get_anchor_id(node)) != RTM_NODE_TYPE_UNKNOWN)
        slot.init_from_node(node, *this);
    return slot;
}

// Yields the position used to query the clock grid: that of the row-clock tapoff feeding the slot
// when use_tapoff is set, otherwise that of the slot itself. False means no position could be
// obtained. For slots that are not routing elements, use_tapoff also requires tdb_mgr.
bool RTM_HIPI_SLOT::get_clock_map_coords(const RTM_HIPI_SLOT_MGR &mgr, bool use_tapoff,
                                         const RTM_TDB_NETLIST_MGR *tdb_mgr, int &x, int &y) const
{
    const DYGR_DIE_INFO *die = current_die();
    const RTM_NODE_TYPE type = get_type();
    if (type == RTM_NODE_TYPE_UNKNOWN || type >= 7)
        RTM_INTERNAL_ERROR("unsupported slot type");
    // A routing-element slot is located by its own global id and needs no atom or timing netlist.
    // An illegal id means it has no location yet.
    if (type == RTM_NODE_TYPE_RE) {
        const DEV_GLOBAL_ID gid = get_gid();
        if (gid == DEV_ILLEGAL_GLOBAL_ID)
            return false;
        if (use_tapoff && dygr_is_router_id(gid)) {
            const HIPI::UTIL *util = slot_hipi_util(mgr);
            // Stand-by utility for a manager without one; it lives on the stack for just this
            // query.
            HIPI::UTIL own;
            const DEV_GLOBAL_ID tapoff =
                (util ? util : &own)->get_any_clk_re_gid_for_hipi(gid, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10);
            if (tapoff != DEV_ILLEGAL_GLOBAL_ID)
                return rtm_get_gid_coords(tapoff, die, x, y);
            // A missing tapoff is not fatal here: after the warning the element's own coordinates
            // are used, so the grid query still gets a nearby position.
            RTM_INTERNAL_WARNING("Couldn't find tapoff for gid %s", rtm_gid_to_string(gid, die).c_str());
        }
        return rtm_get_gid_coords(gid, die, x, y);
    }
    // Slots that sit on atoms reach their tapoff through the timing netlist: first the clock leaf
    // hop of the register, then back along the hops to the row-clock tapoff.
    if (use_tapoff) {
        RTM_CHECK_TEXT(tdb_mgr != nullptr, "rtm_tdb_netlist_mgr");
        const TDB_RE_HOP_ID leaf = rtm_get_slot_clock_leaf_hop(*this, mgr, *tdb_mgr);
        DEV_GLOBAL_ID tapoff = DEV_ILLEGAL_GLOBAL_ID;
        if (leaf != TDB_ILLEGAL_ID) {
            const TDB_NETLIST *tdb = mgr.get_rnl_netlist()->get_tdb_netlist();
            tapoff = rtm_find_rowclk_tapoff_gid(leaf, tdb->get_re_hop_manager(), die, CLK::obtain_block_db().get());
        }
        // Unlike the routing-element branch, this one does not fall back to the slot's own
        // position; the caller gets false and reports no clock leaf.
        if (tapoff == DEV_ILLEGAL_GLOBAL_ID) {
            RTM_INTERNAL_WARNING("No clock re for %s", get_string(mgr).c_str());
            return false;
        }
        return rtm_get_gid_coords(tapoff, die, x, y);
    }
    const CDB_ATOM_NODE *atom = get_atom_node(mgr);
    const bool found =
        atom && rtm_get_gid_coords(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()), die, x, y);
    // An atom without usable coordinates is tolerated for one case, a flip-flop marked as a hipi
    // register; any other slot type must have a placed atom by now.
    RTM_CHECK_TEXT(found || (type == RTM_NODE_TYPE_FF && atom && CUT_ATOM_UTIL::is_hipi_marked_reg(atom)),
                   "found || (slot.get_type() == RTM_NODE_TYPE_FF && "
                   "CUT_ATOM_UTIL::is_hipi_marked_reg(slot.get_atom_node(hipi_slot_mgr)))");
    return found;
}

std::string RTM_CLOCK_MAP::slot_text(const RTM_HIPI_SLOT &slot) const { return slot.get_string(*m_hipi_slot_mgr); }

// ================================================================ leaves

int32_t RTM_CLOCK_MAP::get_clock_leaf_re_hop(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot) const
{
    clock_oterm = resolve(clock_oterm);
    return m_is_px7_map ? get_px7_clock_leaf(clock_oterm, slot) : get_regular_clock_leaf(clock_oterm, slot, true);
}

// Selects the grid for the slot's lab type and clock, then returns the data of the grid point
// nearest to the slot. Unknown lab type, a clock absent from all grids, and a slot without a
// position each give -1. The report flag just controls printing; get_clock_delay passes false to
// stay quiet.
int32_t RTM_CLOCK_MAP::get_regular_clock_leaf(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot,
                                              bool report) const
{
    const bool debug = report && dbg_on();
    const RTM_CLOCK_OTERM_ID key = RTM_CLOCK_OTERM_ID::of(clock_oterm);
    const int lab_type = slot.get_lab_type(*m_hipi_slot_mgr);
    if (lab_type == RTM_UNKNOWN_LAB) {
        if (debug)
            rtm_dbg_print("INFO: lab_type of slot %s is UNKNOWN", slot_text(slot).c_str());
        return -1;
    }
    const RTM_CLOCK_DATA_GRID *grid = find_clock_data_grid(lab_type, key);
    if (!grid) {
        if (debug && verbose())
            rtm_dbg_print("INFO: clock oterm %s not found in the clock map for lab type %s",
                          oterm_path(clock_oterm).c_str(), rtm_lab_type_to_string(lab_type));
        // With no grid for the slot's own lab type, the first grid in lab-type order that knows
        // this clock is used instead. For example, if types 0 and 1 have none and 2 has one, type
        // 2 is taken even if 3 also has one.
        for (int other = 0; other < RTM_NUM_LAB_TYPES && !grid; ++other)
            grid = find_clock_data_grid(other, key);
        if (!grid) {
            if (debug)
                rtm_dbg_print("INFO: clock oterm %s not found in the clock map for any lab type for slot %s",
                              oterm_path(clock_oterm).c_str(), slot_text(slot).c_str());
            return -1;
        }
    }
    COORDS c;
    // m_use_rowclk_tapoff_map decides which kind of coordinates is looked up, so it has to agree
    // with the positions stored in the grid.
    if (!slot.get_clock_map_coords(*m_hipi_slot_mgr, m_use_rowclk_tapoff_map, m_tdb_netlist_mgr, c.x, c.y)) {
        if (debug)
            rtm_dbg_print("INFO: slot %s/%s has no location yet", slot_text(slot).c_str(),
                          rtm_lab_type_to_string(lab_type));
        return -1;
    }
    return grid->get_nearest_clock_data(c);
}

// A clock without a tree gives -1, whereas a clock with a tree whose walk finds nothing gives that
// tree's default leaf. Callers pass a terminal that is already resolved.
int32_t RTM_CLOCK_MAP::get_px7_clock_leaf(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot) const
{
    auto it = m_clock_trees.find(clock_oterm);
    if (it != m_clock_trees.end())
        return it->second->get_clock_leaf(slot, true);
    if (verbose())
        rtm_dbg_print("INFO: clock oterm %s not found in the px7 clock map for slot %s", oterm_path(clock_oterm).c_str(),
                      slot_text(slot).c_str());
    return -1;
}

// With pre-caching on, this reads the cache and does not walk the network, so cache_clock_leaf
// must have run for the slot beforehand. A slot missing from the hash, or an id outside the
// vector, gives a warning and the default leaf. With pre-caching off, each call goes to the
// uncached lookup and the update flag takes effect.
int32_t RTM_CLOCK_TREE::get_clock_leaf(const RTM_HIPI_SLOT &slot, bool update)
{
    const RTM_HIPI_SLOT_MGR &mgr = *m_map.get_hipi_slot_mgr();
    if (extra_verbose())
        rtm_dbg_print("  Looking up clock leaf for %s", slot.get_string(mgr).c_str());
    if (!RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE)
        return find_clock_leaf_uncached(slot, update);
    const int id = slot.get_id();
    if (m_cache_is_hash) {
        auto it = m_leaf_clock_re_hop_id_from_slot_hash_cache.find(id);
        if (it != m_leaf_clock_re_hop_id_from_slot_hash_cache.end())
            return it->second;
        RTM_INTERNAL_WARNING("Could not find clock map hash entry for %s", slot.get_string(mgr).c_str());
        return m_default_leaf;
    }
    // An id within range that was not cached reads the filler -1, with no warning, because the
    // vector cannot tell it from a stored -1.
    if (id >= 0 && static_cast<size_t>(id) < m_leaf_clock_re_hop_id_from_slot_vec_cache.size())
        return m_leaf_clock_re_hop_id_from_slot_vec_cache[id];
    RTM_INTERNAL_WARNING("Could not find clock map vec entry for %s", slot.get_string(mgr).c_str());
    return m_default_leaf;
}

// Results are remembered per location, not per slot, since slots at one location start the walk
// from the same place. This sits below the slot cache and saves repeated walks while that cache is
// being filled.
int32_t RTM_CLOCK_TREE::find_clock_leaf_uncached(const RTM_HIPI_SLOT &slot, bool update)
{
    const RTM_HIPI_SLOT_MGR &mgr = *m_map.get_hipi_slot_mgr();
    const bool record = update && RTM_CFG::RTM_CLOCK_MAP_UPDATE_MAP_ON_LOOKUP;
    const DEV_GLOBAL_ID location = slot.get_location_id(mgr);
    // A walk that records or prints is taken every time.
    if (record || location == DEV_ILLEGAL_GLOBAL_ID || verbose() || extra_verbose())
        return walk_to_clock_leaf(slot, location, record);
    const bool ff_fallback = slot.get_type() == RTM_NODE_TYPE_FREE_FF && free_ff_after_lut_on(&mgr);
    // The low bit separates free flip-flops that may use the fallback from other slots at the same
    // location, because the two can end at different leaves. Location 21 gives key 42 without the
    // fallback and 43 with it. Widening to 64 bits before the shift keeps the top bit of the
    // location.
    const uint64_t key = static_cast<uint64_t>(location) << 1 | (ff_fallback ? 1u : 0u);
    auto it = m_leaf_by_location.find(key);
    if (it != m_leaf_by_location.end())
        return it->second;
    // The default leaf is remembered too, so a location where the walk finds nothing is not walked
    // again.
    const int32_t leaf = walk_to_clock_leaf(slot, location, false);
    m_leaf_by_location.emplace(key, leaf);
    return leaf;
}

// Finds the row-clock tapoff for the location, then follows first fan-ins upstream until a tapoff
// block or spine tap with a known leaf is met. With record set, the unknown tapoffs and spine taps
// passed on the way are given the answer afterwards, which shortens later walks.
int32_t RTM_CLOCK_TREE::walk_to_clock_leaf(const RTM_HIPI_SLOT &slot, DEV_GLOBAL_ID location, bool record)
{
    const RTM_HIPI_SLOT_MGR &mgr = *m_map.get_hipi_slot_mgr();
    const bool extra = extra_verbose();
    const CLK::BLOCK_DB *db = m_block_db.get();
    if (extra)
        rtm_dbg_print("  No-cache look-up clock leaf for %s", slot.get_string(mgr).c_str());
    // Returned unchanged if the walk cannot start, leaves the known element kinds, runs out of
    // fan-ins or ends at an unmapped spine tap.
    int32_t result = m_default_leaf;

    DEV_GLOBAL_ID gid = location == DEV_ILLEGAL_GLOBAL_ID
                            ? DEV_ILLEGAL_GLOBAL_ID
                            : m_hipi_util->get_any_clk_re_gid_for_hipi(location, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10);
    // When the routing graph gives no tapoff for the location, the map from x/y to tapoff is tried
    // next.
    if (gid == DEV_ILLEGAL_GLOBAL_ID) {
        int x = -1, y = -1;
        if (rtm_get_gid_coords(location, m_die_info, x, y)) {
            auto it = m_xy_tapoff_map_ref.find(RTM_XY_KEY(x, y));
            if (it != m_xy_tapoff_map_ref.end())
                gid = it->second;
        }
        if (gid == DEV_ILLEGAL_GLOBAL_ID) {
            // Just free flip-flops, and only with the matching setting on, have a third way to
            // start; the other slots settle for the default leaf.
            if (slot.get_type() != RTM_NODE_TYPE_FREE_FF || !free_ff_after_lut_on(&mgr)) {
                if (verbose())
                    rtm_dbg_print("Couldn't find x/y leaf gid at %d/%d for %s (gid %s)", x, y,
                                  slot.get_string(mgr).c_str(), rtm_gid_to_string(location, m_die_info).c_str());
                return result;
            }
            // A free flip-flop borrows the tapoff of a LAB flip-flop site at the same x/y and the
            // tree's chosen z position. Both the site and its tapoff are required to exist, so a
            // miss at this stage stops with a check instead of returning the default.
            const DEV_GLOBAL_ID carry = m_die_info->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, x, y, m_lab_hipi_z);
            RTM_CHECK_TEXT(carry != DEV_ILLEGAL_GLOBAL_ID, "carry_hipi_gid != DEV_ILLEGAL_GLOBAL_ID");
            gid = m_hipi_util->get_any_clk_re_gid_for_hipi(carry, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10);
            RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
        }
    }

    std::vector<DEV_GLOBAL_ID> recorded;
    // The shift binds tighter than the comparison, so the limit is 65536 steps. It ends the walk
    // even if the fan-ins form a loop.
    for (int steps = 0; gid != DEV_ILLEGAL_GLOBAL_ID && steps < 1 << 16; ++steps) {
        const DEV_ELEMENT_ENUM kind = rtm_get_clock_element_kind(gid, m_die_info, db);
        if (extra) {
            const DEV_ELEMENT_ENUM element = m_die_info->get_element_enum(gid);
            if (element == 0 || element >= DEV_ELEMENT_GENERIC_COUNT)
                RTM_INTERNAL_ERROR("Invalid element %d", static_cast<int>(element));
            rtm_dbg_print("    Checking gid %s [%s]", rtm_gid_to_string(gid, m_die_info).c_str(),
                          dsym_dev_element_enum_to_name(element));
        }
        if (!is_walked_clock_kind(kind)) {
            if (extra)
                rtm_dbg_print("    Unknown enum: %s", rtm_gid_to_string(gid, m_die_info).c_str());
            break;
        }
        // Taken anew in each pass and released at its end, so it covers one map lookup and one
        // fan-in step. No pass still holds it when the recording section below takes its own lock.
        LOCK_IF lock(*this, updates_locked());
        if (kind == DEV_ELEMENT_ROWCLK_TAPOFF) {
            // A block that is absent and a block with an empty vector are treated alike: neither
            // ends the walk, which carries on upstream.
            auto it = m_tapoff_vecs.find(rtm_get_tapoff_block_id(gid, m_die_info, db));
            if (it != m_tapoff_vecs.end() && !it->second.empty()) {
                const DEV_GLOBAL_ID sclk = rtm_find_sclk_gid(gid, m_die_info, db);
                RTM_CHECK_TEXT(sclk != DEV_ILLEGAL_GLOBAL_ID, "sclk_gid != DEV_ILLEGAL_GLOBAL_ID");
                // Tapoffs in a block are told apart by their offset from the block's sclk element.
                // That offset is matched to an entry of the block's vector, and the entry is the
                // leaf hop.
                const int base = rtm_get_tapoff_offset(gid, sclk, m_die_info);
                const int index = rtm_find_tapoff_vec_entry(base, it->second);
                result = it->second[index];
                if (extra)
                    rtm_dbg_print("Found: %s base offset %d, found %d, size %lu => %s",
                                  rtm_gid_to_string(gid, m_die_info).c_str(), base, index,
                                  static_cast<unsigned long>(it->second.size()), leaf_text(result).c_str());
                break;
            }
            if (extra)
                rtm_dbg_print("Not Found: %s / %s", rtm_gid_to_string(gid, m_die_info).c_str(),
                              rtm_gid_to_string(rtm_find_sclk_gid(gid, m_die_info, db), m_die_info).c_str());
            // Noted now and filled in later, because the leaf is not known until the walk has
            // ended.
            if (record)
                recorded.push_back(gid);
        } else if (kind == DEV_ELEMENT_SPINE_TAP) {
            const RTM_SPINE_TAP_MUX mux = rtm_get_spine_tap_mux(gid, db);
            RTM_CHECK_TEXT(mux.is_valid(), "spine_tap_mux != INVALID_SPINE_TAP_MUX");
            auto it = m_spine_tap_map.find(mux);
            if (it != m_spine_tap_map.end())
                result = it->second;
            else if (record)
                recorded.push_back(gid);
            // A spine tap ends the walk whether or not its mux is mapped; nothing above it is
            // searched.
            break;
        }
        const DEV_GLOBAL_ID next = rtm_get_first_clock_fanin_gid(gid, m_die_info, db);
        if (next == DEV_ILLEGAL_GLOBAL_ID) {
            RTM_INTERNAL_WARNING("No fanin for %s", rtm_gid_to_string(gid, m_die_info).c_str());
            break;
        }
        gid = next;
    }
    if (extra)
        rtm_dbg_print("    Found %s", leaf_text(result).c_str());

    // All noted elements lie on one path, so they share the one result. That result can be the
    // default leaf, in which case later lookups through these elements find the default without
    // walking further.
    if (!recorded.empty()) {
        RTM_CHECK_TEXT(RTM_CFG::RTM_CLOCK_MAP_UPDATE_MAP_ON_LOOKUP, "RTM_CFG::RTM_CLOCK_MAP_UPDATE_MAP_ON_LOOKUP");
        LOCK_IF lock(*this, m_map.is_multi_threaded());
        for (DEV_GLOBAL_ID g : recorded) {
            if (rtm_get_clock_element_kind(g, m_die_info, db) == DEV_ELEMENT_ROWCLK_TAPOFF) {
                std::vector<int32_t> &vec = m_tapoff_vecs[rtm_get_tapoff_block_id(g, m_die_info, db)];
                // Tested again under this lock, because another thread may have filled the vector
                // since the walk saw it empty. The first value stored stays.
                if (vec.empty()) {
                    // A single entry serves the whole block: from now on the vector is not empty,
                    // so a walk that reaches the block stops there.
                    vec.assign(1, result);
                    if (extra)
                        rtm_dbg_print("Updating empty vec %s with %s", rtm_gid_to_string(g, m_die_info).c_str(),
                                      leaf_text(result).c_str());
                }
            } else {
                const RTM_SPINE_TAP_MUX mux = rtm_get_spine_tap_mux(g, db);
                if (m_spine_tap_map.find(mux) == m_spine_tap_map.end()) {
                    m_spine_tap_map[mux] = result;
                    if (extra)
                        rtm_dbg_print("Updating spine_map %s with %s", rtm_gid_to_string(g, m_die_info).c_str(),
                                      leaf_text(result).c_str());
                }
            }
        }
    }
    return result;
}

// Walks for the slot and stores the leaf in whichever form the cache currently has. It starts as a
// hash while few slots are cached and turns into a vector indexed by slot id once the hash would
// take a large share of all slots. At any time one of the two is empty, which the checks below
// enforce.
void RTM_CLOCK_TREE::cache_clock_leaf(const RTM_HIPI_SLOT &slot, bool update)
{
    const int32_t leaf = find_clock_leaf_uncached(slot, update);
    const size_t num_slots = static_cast<size_t>(std::max(0, m_map.get_hipi_slot_mgr()->get_num_slot_ids()));
    if (m_cache_is_hash) {
        // The percentage is applied to the number of slot ids and truncated. With 10 percent and
        // 2005 slots the limit is 200, so the call that finds 200 entries already stored makes the
        // switch before adding its own.
        const auto limit =
            static_cast<size_t>(static_cast<int>(RTM_CFG::RTM_CLOCK_MAP_HASH_CACHE_MAX_SIZE_PERCENT / 100.0 *
                                                 static_cast<double>(num_slots)));
        if (m_leaf_clock_re_hop_id_from_slot_hash_cache.size() >= limit) {
            if (dbg_on())
                rtm_dbg_print("Switching clock-map cache for %s to vector (%u out of %lu)",
                              oterm_path(m_clock_oterm).c_str(),
                              static_cast<unsigned>(m_leaf_clock_re_hop_id_from_slot_hash_cache.size()),
                              static_cast<unsigned long>(num_slots));
            RTM_CHECK_TEXT(m_leaf_clock_re_hop_id_from_slot_vec_cache.empty(),
                           "m_leaf_clock_re_hop_id_from_slot_vec_cache.empty()");
            // Sized for all slot ids at once, with -1 marking those not cached so far.
            m_leaf_clock_re_hop_id_from_slot_vec_cache.assign(num_slots, -1);
            // Existing entries are copied before the hash is cleared, and `at` throws if an id
            // lies beyond the current slot count.
            for (const auto &[id, cached] : m_leaf_clock_re_hop_id_from_slot_hash_cache)
                m_leaf_clock_re_hop_id_from_slot_vec_cache.at(static_cast<size_t>(id)) = cached;
            m_leaf_clock_re_hop_id_from_slot_hash_cache.clear();
            // The flag is changed last, after the copy, and this function does not turn a vector
            // back into a hash. The code below tests it again, so the leaf of this same call goes
            // into the new vector.
            m_cache_is_hash = false;
        }
    }
    if (m_cache_is_hash) {
        RTM_CHECK_TEXT(m_leaf_clock_re_hop_id_from_slot_vec_cache.empty(),
                       "m_leaf_clock_re_hop_id_from_slot_vec_cache.empty()");
        m_leaf_clock_re_hop_id_from_slot_hash_cache[slot.get_id()] = leaf;
        return;
    }
    RTM_CHECK_TEXT(m_leaf_clock_re_hop_id_from_slot_hash_cache.empty(),
                   "m_leaf_clock_re_hop_id_from_slot_hash_cache.empty()");
    RTM_CHECK_TEXT(!m_leaf_clock_re_hop_id_from_slot_vec_cache.empty(),
                   "!m_leaf_clock_re_hop_id_from_slot_vec_cache.empty()");
    // The vector does not grow after the switch, so ids have to stay below the slot count it was
    // sized with.
    RTM_CHECK_TEXT(slot.get_id() >= 0 && static_cast<size_t>(slot.get_id()) < num_slots, "slot_id < num_slots");
    m_leaf_clock_re_hop_id_from_slot_vec_cache[slot.get_id()] = leaf;
}

// ================================================================ delays

int32_t RTM_CLOCK_MAP::get_clock_delay(const TDB_NETLIST *tdb_netlist, const CDB_ATOM_OTERM *clock_oterm,
                                       const RTM_HIPI_SLOT &slot, bool early, const TDB_CORNER *corner) const
{
    clock_oterm = resolve(clock_oterm);
    const int32_t leaf =
        m_is_px7_map ? get_px7_clock_leaf(clock_oterm, slot) : get_regular_clock_leaf(clock_oterm, slot, false);
    if (leaf == -1)
        return MC_NO_DELAY;
    const std::array<float, 4> sum =
        tdb_netlist->get_re_hop_delays(corner).get_partial_sum(tdb_netlist->get_re_hop_manager(), leaf);
    // Late rise, late fall, early rise, early fall.
    const int32_t late_r = clock_delay_ps(sum[0]), late_f = clock_delay_ps(sum[1]);
    const int32_t early_r = clock_delay_ps(sum[2]), early_f = clock_delay_ps(sum[3]);
    // An undefined value (the most negative number) never beats a defined one.
    if (early) {
        // A plain minimum would pick the undefined edge. With an undefined rise and a fall of 115,
        // this returns 115; with 120 and 115 both defined, the minimum is also 115.
        if (early_r == MC_NO_DELAY)
            return early_f;
        if (early_f == MC_NO_DELAY)
            return early_r;
        return std::min(early_r, early_f);
    }
    // No test is needed on this side: the maximum of an undefined edge and 130 is 130 by itself.
    return std::max(late_r, late_f);
}

// Turns a slot's location into an index into the stored per-corner delays, or -1 if there is none.
// An entry for the exact global id is preferred; one for the x/y position is the fallback. The
// slot must have a location. pre_cache_slot_maps empties both tables when it finishes, after
// saving the ids per slot.
int32_t RTM_CLOCK_MAP::get_slot_delay_id(const RTM_HIPI_SLOT &slot) const
{
    if (!RTM_CFG::RTM_ENABLE_CLOCK_MAP_DELAYS)
        return -1;
    if (extra_verbose())
        rtm_dbg_print("  Looking up clock delay for %s", slot_text(slot).c_str());
    const DEV_GLOBAL_ID gid = slot.get_location_id(*m_hipi_slot_mgr);
    RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
    auto by_gid = m_gid_clock_leaf_re_delays_map.find(gid);
    if (by_gid != m_gid_clock_leaf_re_delays_map.end())
        return by_gid->second;
    int x = -1, y = -1;
    if (rtm_get_gid_coords(gid, m_die_info, x, y)) {
        auto by_xy = m_xy_delay_ids.find(RTM_XY_KEY(x, y));
        if (by_xy != m_xy_delay_ids.end())
            return by_xy->second;
    }
    // Without DSPF delays a missing entry is expected and passes silently; with them it is
    // printed, and also warned about when pre-caching is off.
    if (!m_use_dspf_delays)
        return -1;
    if (dbg_on())
        rtm_dbg_print("Couldn't find delay for x/y at %d/%d for %s (gid %s)", x, y, slot_text(slot).c_str(),
                      rtm_gid_to_string(gid, m_die_info).c_str());
    if (!RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE)
        RTM_INTERNAL_WARNING("Missing delay");
    return -1;
}

// With pre-caching on, the id comes from the table filled by pre_cache_slot_maps, which must have
// run first; the slot id has to fit in it. With it off, the id is searched for on each call.
void RTM_CLOCK_MAP::get_slot_clock_micro_delays(const RTM_HIPI_SLOT &slot, MC_MICRO_DELAYS &delays, bool &found) const
{
    int32_t id = -1;
    if (RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE) {
        RTM_CHECK_TEXT(slot.get_id() >= 0 && static_cast<size_t>(slot.get_id()) < m_slot_delay_ids.size(),
                       "slot_id < m_slot_delay_ids.size()");
        id = m_slot_delay_ids[slot.get_id()];
    } else {
        id = get_slot_delay_id(slot);
    }
    // Delays are zeroed before the id is tested, so a caller that gets found = false still holds
    // defined values.
    delays = MC_MICRO_DELAYS(MICRO_DELAY(0));
    found = id != -1;
    if (!found)
        return;
    m_mc_micro_delays.get_delays(id, delays);
    if (extra_verbose()) {
        rtm_dbg_print("Clock delays for %s/%s:", slot_text(slot).c_str(),
                      rtm_gid_to_string(slot.get_location_id(*m_hipi_slot_mgr), m_die_info).c_str());
        print_corner_delays(delays);
    }
}

// The same answer keyed by leaf hop instead of slot. It reads its own id table, which
// pre_cache_slot_maps leaves in place, so it does not depend on the slot caches.
void RTM_CLOCK_MAP::get_clock_leaf_micro_delays(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops,
                                                MC_MICRO_DELAYS &delays, bool &found) const
{
    delays = MC_MICRO_DELAYS(MICRO_DELAY(0));
    found = false;
    if (!RTM_CFG::RTM_ENABLE_CLOCK_MAP_DELAYS)
        return;
    auto it = m_re_hop_delay_ids.find(leaf);
    if (it == m_re_hop_delay_ids.end()) {
        if (dbg_on())
            rtm_dbg_print("Couldn't find delay for clock leaf %s", rtm_re_hop_to_string(leaf, hops, m_die_info).c_str());
        return;
    }
    found = true;
    m_mc_micro_delays.get_delays(it->second, delays);
    if (extra_verbose()) {
        rtm_dbg_print("Clock delays for %s:", rtm_re_hop_to_string(leaf, hops, m_die_info).c_str());
        print_corner_delays(delays);
    }
}

// ================================================================ spine taps

DEV_GLOBAL_ID RTM_CLOCK_MAP::get_spine_tap_re(const TDB_NETLIST *tdb_netlist, const CDB_ATOM_OTERM *clock_oterm,
                                              const RTM_HIPI_SLOT &slot) const
{
    const int32_t leaf = get_clock_leaf_re_hop(clock_oterm, slot);
    return rtm_find_spine_tap_re(leaf, tdb_netlist->get_re_hop_manager(), m_die_info, m_block_db.get());
}

// Takes the spine tap from the tree's own leaf table instead of searching the hops. It relies on
// the clock trees, so a clock without one gives the illegal id, as does a leaf of -1.
DEV_GLOBAL_ID RTM_CLOCK_MAP::get_cached_spine_tap_re(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot) const
{
    clock_oterm = resolve(clock_oterm);
    auto it = m_clock_trees.find(clock_oterm);
    if (it == m_clock_trees.end()) {
        if (verbose())
            rtm_dbg_print("INFO: clock oterm %s not found in the px7 clock map for slot %s",
                          oterm_path(clock_oterm).c_str(), slot_text(slot).c_str());
        return DEV_ILLEGAL_GLOBAL_ID;
    }
    if (extra_verbose())
        rtm_dbg_print("  Looking up sector gid for clock leaf %s", slot_text(slot).c_str());
    const int32_t leaf = it->second->get_clock_leaf(slot, true);
    return leaf == -1 ? DEV_ILLEGAL_GLOBAL_ID : it->second->get_leaf_spine_tap(leaf);
}

// ================================================================ pre-caching

void RTM_CLOCK_MAP::release_tree_maps()
{
    for (auto &entry : m_clock_trees)
        entry.second->release_maps();
}

// Goes over the edges of the dual graph and saves, per slot, the delay id and, for a px7 map, the
// clock leaf in each tree that matters to it. A slot's clocks are those of the constraints
// relevant to either end of its edge. The source tables are dropped at the end, so later queries
// rely on what was saved here.
void RTM_CLOCK_MAP::pre_cache_slot_maps(const RTM_DUAL_GRAPH &dual_graph, const RTM_CONSTRAINT_GRAPH &constraint_graph,
                                        const RTM_DOMAIN_MGR &domain_mgr)
{
    GEN_PROFILER profile("RTM", "pre_cache_slot_maps");
    rtm_dbg_print("Pre-caching clock-map slot-to-clock-re information");
    // Slots that no edge refers to keep -1, which get_slot_clock_micro_delays reports as not
    // found.
    m_slot_delay_ids.assign(static_cast<size_t>(std::max(0, m_hipi_slot_mgr->get_num_slot_ids())), -1);
    std::set<const CDB_ATOM_OTERM *> terms;
    // Adds all terminals of one clock to the set; -1 stands for no clock and adds nothing. The set
    // removes terminals shared by the launching and capturing clock, so neither is walked twice
    // for one pair.
    auto collect = [&](int32_t clock_id) {
        if (clock_id == -1)
            return;
        RTM_CHECK_TEXT(clock_id >= 0 && static_cast<size_t>(clock_id) < m_clock_id_to_oterm_vec.size(),
                       "clock_id < m_clock_id_to_oterm_vec.size()");
        for (const CDB_ATOM_OTERM *t : m_clock_id_to_oterm_vec[static_cast<size_t>(clock_id)])
            terms.insert(t);
    };
    for (const RDG_EDGE &edge : dual_graph.get_edges()) {
        const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        RTM_CHECK_TEXT(slot.get_id() >= 0 && static_cast<size_t>(slot.get_id()) < m_slot_delay_ids.size(),
                       "slot_id < m_slot_delay_ids.size()");
        // Done before the constraints are examined, so edges without relevant constraints, and
        // slots in a regular map, get their delay id as well.
        m_slot_delay_ids[slot.get_id()] = get_slot_delay_id(slot);
        const ZTL_BOOL_VECTOR &src = constraint_graph.get_relevant_cts(static_cast<uint32_t>(edge.get_src_node_id()));
        const ZTL_BOOL_VECTOR &dst = constraint_graph.get_relevant_cts(static_cast<uint32_t>(edge.get_dst_node_id()));
        RTM_CHECK_TEXT(src.size() == dst.size(), "size() == rhs.size()");
        for (uint32_t ct = 0; ct < src.size(); ++ct) {
            // One end is enough: a constraint relevant to just the source or just the destination
            // still brings in both clocks of its pair.
            if (!src[ct] && !dst[ct])
                continue;
            const auto [src_clock, dst_clock] = domain_mgr.get_stored_pair(static_cast<int>(ct));
            terms.clear();
            collect(src_clock);
            if (dst_clock != src_clock)
                collect(dst_clock);
            // A regular map has no per-slot leaf cache to fill; its leaves come from the grid at
            // query time.
            if (!m_is_px7_map)
                continue;
            for (const CDB_ATOM_OTERM *t : terms) {
                const CDB_ATOM_OTERM *term = resolve(t);
                auto it = m_clock_trees.find(term);
                // Passing true lets the walk write what it learns into the tree maps if the
                // setting allows, which helps the slots that follow. A slot reached again through
                // another constraint overwrites its entry.
                if (it != m_clock_trees.end())
                    it->second->cache_clock_leaf(slot, true);
                else if (verbose())
                    rtm_dbg_print("INFO: clock oterm %s not found in the px7 clock map for slot %s",
                                  oterm_path(term).c_str(), slot_text(slot).c_str());
            }
        }
    }
    // Must follow the loop, because the walks inside it still read the tree maps.
    if (m_is_px7_map)
        release_tree_maps();
    // These two tables feed get_slot_delay_id, whose answers now sit in m_slot_delay_ids. Clearing
    // them earlier would leave the remaining slots with -1.
    m_gid_clock_leaf_re_delays_map.clear();
    m_xy_delay_ids.clear();
}
