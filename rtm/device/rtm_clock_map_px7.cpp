// The chip-generation clock map: one clock tree per clock source, learnt from the placed
// registers (row-clock tap-off positions and spine taps of each source's clock network), the
// per-corner clock delays of clock leaves, slot gids and register coordinates from the host's
// routing-delay corner data, the Graphviz dump of the clock routes and the clock-structure check.
#include "device/rtm_clock_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unordered_set>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/device/clk/clk_block_db.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/delay/dspf_delay.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/stl_sprintf.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_switches.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"

namespace {

// Tests the global debug switch first, so the RTM message object is built only when debug output
// is on at all. The two switches below rely on this test, so neither prints anything in a run
// without debug messages.
bool px7_dbg_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }
bool px7_verbose() { return RTM_CFG::RTM_CLOCK_MAP_VERBOSE && px7_dbg_on(); }
// Independent of px7_verbose(): this level needs its own switch but not RTM_CLOCK_MAP_VERBOSE. It
// also changes how the build runs, because initialize_maps_px7() does its delay lookups serially
// while this is on.
bool px7_extra_verbose() { return RTM_CFG::RTM_CLOCK_MAP_EXTRA_VERBOSE && px7_dbg_on(); }

// The host's undefined routing delays.
bool is_invalid_dspf_delay(float v) { return v == -3.0e38f || v == -2.9e38f; }

// A missing slot manager counts as the post-fit case, because the early setting is read only when
// a manager exists and says that it is early. The tree constructor and the map build both ask
// here, so they agree on whether carry slots behind LUTs are in play.
bool px7_free_ff_after_lut_on(const RTM_HIPI_SLOT_MGR *mgr)
{
    return mgr && mgr->is_early_rtm() ? RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER
                                      : RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER;
}

// Routing elements where the clock-route dump stops: block input muxes and local lines.
bool is_dim_lim_or_leim(DEV_ELEMENT_ENUM k)
{
    return k == DEV_ELEMENT_DIM_1112 || k == DEV_ELEMENT_DIM_1637 || k == DEV_ELEMENT_DIM_1638 ||
           k == DEV_ELEMENT_LIM || k == DEV_ELEMENT_LEIM || k == DEV_ELEMENT_LEIM_WB;
}
// The block input muxes alone, without the local lines. The dump adds X/Y coordinates to the names
// of these elements.
bool is_dim(DEV_ELEMENT_ENUM k)
{
    return k == DEV_ELEMENT_DIM_1112 || k == DEV_ELEMENT_DIM_1637 || k == DEV_ELEMENT_DIM_1638;
}

// Accepts null so that trace lines can print a clock source without testing it first.
std::string px7_oterm_path(const CDB_ATOM_OTERM *t) { return t ? t->get_string_hpath() : std::string("<null>"); }

// The four places of one corner from the host's seconds {min rise, min fall, max rise, max fall}.
MICRO_DELAY micro_delay_of(const std::array<float, 4> &v)
{
    // Host values are seconds and ours are whole picoseconds: 1.234e-10 s becomes 123.4 and is
    // stored as 123. lroundf rounds halves away from zero, so 0.5 ps becomes 1. Invalid markers
    // must be filtered out before this point, since around -3e38 the scaled value has no integer
    // form.
    auto ps = [](float s) { return static_cast<int32_t>(std::lroundf(s * 1e12f)); };
    return MICRO_DELAY(ps(v[0]), ps(v[1]), ps(v[2]), ps(v[3]));
}

void px7_print_corner_delays(const MC_MICRO_DELAYS &d)
{
    for (int c = 0; c < d.size(); ++c)
        rtm_dbg_print("    [%lu]: %4d %4d %4d %4d", static_cast<unsigned long>(c), d[c].min_rise, d[c].min_fall,
                      d[c].max_rise, d[c].max_fall);
}

// Queries every corner for the path from the tap-off through `to`; false (delays zeroed) when a
// value is invalid.
bool query_dspf_corners(DEV_GLOBAL_ID tapoff, DEV_GLOBAL_ID to, const DYGR_DIE_INFO *die,
                        const std::vector<const DSPF_DELAY_CORNER *> &corners, bool use_dspf_delays,
                        MC_MICRO_DELAYS &delays)
{
    // Corner c of the host list fills place c of `delays`, so both must use the same corner order
    // and `delays` must have room for every entry. rtm_get_dspf_delay_corners() checks that order
    // when it builds the list.
    for (size_t c = 0; c < corners.size(); ++c) {
        const std::array<float, 4> v = corners[c]->get_routing_delay_by_gid(tapoff, to, use_dspf_delays, 0);
        if (std::any_of(v.begin(), v.end(), is_invalid_dspf_delay)) {
            // A missing value is worth a warning only when dspf delays were asked for. In the
            // other mode the query fails quietly and the caller sees just the false result.
            if (use_dspf_delays)
                RTM_INTERNAL_WARNING("Illegal/Invalid dspf delays for %s -> %s: %f %f %f %f",
                                     rtm_gid_to_string(tapoff, die).c_str(), rtm_gid_to_string(to, die).c_str(),
                                     static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                                     static_cast<double>(v[3]));
            // Corners already written in earlier rounds are wiped as well. If corner 2 is invalid,
            // corners 0 and 1 go back to zero too, so no caller can store a mix of real and
            // missing corners.
            delays = MC_MICRO_DELAYS(MICRO_DELAY(0));
            return false;
        }
        delays[c] = micro_delay_of(v);
    }
    if (px7_extra_verbose())
        px7_print_corner_delays(delays);
    return true;
}

} // namespace

bool rtm_clock_map_check_all_valid_gids_ini()
{
    // Read once, on the first call, and kept for the life of the process. A later change of the
    // setting has no effect.
    static const bool s_on = cfg_is_on("rtm_clock_map_check_all_valid_gids", false);
    return s_on;
}

// ================================================================ clock-network walks

DEV_GLOBAL_ID rtm_get_first_clock_fanin_gid(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db)
{
    // An illegal element gives an illegal fan-in back, so callers can chain several steps up the
    // network and check only the end of the chain.
    if (!die || gid == DEV_ILLEGAL_GLOBAL_ID)
        return DEV_ILLEGAL_GLOBAL_ID;
    // Row-clock delay elements are passed over, not walked through: of the fan-ins {delay, buffer}
    // the buffer is returned. If delay elements are the only fan-ins, the result is the illegal
    // id.
    for (DEV_GLOBAL_ID f : die->get_fanin_gids(gid))
        if (rtm_get_clock_element_kind(f, die, block_db) != DEV_ELEMENT_ROWCLK_DELAY)
            return f;
    return DEV_ILLEGAL_GLOBAL_ID;
}

// Climbs from a row-clock tap-off to the buffer that feeds its row clock. The chain may be the
// buffer directly, or an inverter or row clock and then the buffer, with an optional sclk mux
// before the inverter or row clock. Any other shape fails a check, because an offset measured from
// a wrong element would file leaves under the wrong index.
DEV_GLOBAL_ID rtm_find_sclk_gid(DEV_GLOBAL_ID tapoff_gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db)
{
    DEV_GLOBAL_ID f = rtm_get_first_clock_fanin_gid(tapoff_gid, die, block_db);
    RTM_CHECK_TEXT(f != DEV_ILLEGAL_GLOBAL_ID, "sclk_gid != DEV_ILLEGAL_GLOBAL_ID");
    DEV_ELEMENT_ENUM kind = rtm_get_clock_element_kind(f, die, block_db);
    if (kind == DEV_ELEMENT_SCLK_TO_ROWCLK_BUF)
        return f;
    // The mux is an optional extra stage. Stepping over it leaves the same inverter or row clock
    // that the chain without a mux has, so one check serves both.
    if (kind == rtm_sclkmux_re_enum()) {
        f = rtm_get_first_clock_fanin_gid(f, die, block_db);
        kind = rtm_get_clock_element_kind(f, die, block_db);
    }
    RTM_CHECK_TEXT(kind == DEV_ELEMENT_CLOCK_INVERT || kind == DEV_ELEMENT_ROWCLK,
                   "dev_enum == DEV_ELEMENT_CLOCK_INVERT || dev_enum == DEV_ELEMENT_ROWCLK");
    f = rtm_get_first_clock_fanin_gid(f, die, block_db);
    RTM_CHECK_TEXT(rtm_get_clock_element_kind(f, die, block_db) == DEV_ELEMENT_SCLK_TO_ROWCLK_BUF,
                   "dev_enum == DEV_ELEMENT_SCLK_TO_ROWCLK_BUF");
    return f;
}

// Gives the key under which a tree keeps its tap-off vector. A tap-off with no node or no block is
// an internal error instead of a quiet -1, since all such tap-offs would otherwise share one
// vector under a meaningless key.
int rtm_get_tapoff_block_id(DEV_GLOBAL_ID tapoff_gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db)
{
    // Without a block database the node counts as unknown and ends in the same error as an
    // unlisted tap-off.
    const int node_id = block_db ? block_db->get_node_id(tapoff_gid) : -1;
    if (node_id == -1)
        RTM_INTERNAL_ERROR("No node id for rowclk_tapoff %u %s", tapoff_gid, rtm_gid_to_string(tapoff_gid, die).c_str());
    const int block_id = block_db->get_block_id(node_id);
    if (block_id == -1)
        RTM_INTERNAL_ERROR("No block id for rowclk_tapoff %u %s", tapoff_gid,
                           rtm_gid_to_string(tapoff_gid, die).c_str());
    return block_id;
}

// The index of a tap-off within its block's vector, taken as the horizontal distance to the sclk
// buffer; the y coordinates play no part. The sign is dropped, so with the buffer at x=9 the
// tap-offs at x=12 and x=6 both get offset 3 and share one entry.
int rtm_get_tapoff_offset(DEV_GLOBAL_ID tapoff_gid, DEV_GLOBAL_ID sclk_gid, const DYGR_DIE_INFO *die)
{
    int tx = 0, ty = 0, sx = 0, sy = 0;
    rtm_get_gid_coords(tapoff_gid, die, tx, ty);
    rtm_get_gid_coords(sclk_gid, die, sx, sy);
    return std::abs(tx - sx);
}

// Finds the index of the filled entry nearest to the wanted offset; -1 marks a hole. It returns an
// index, not a leaf, so the caller still has to read the vector. The vector must not be empty and
// the offset must not be negative.
int rtm_find_tapoff_vec_entry(int base_offset, const std::vector<int32_t> &re_hop_vec, bool vectors_filled)
{
    RTM_CHECK_TEXT(!re_hop_vec.empty(), "!re_hop_vec.empty()");
    RTM_CHECK_TEXT(base_offset >= 0, "base_offset >= 0");
    const int size = static_cast<int>(re_hop_vec.size());
    // Offsets past the end take the last entry. That entry is filled, because add_clock_leaf()
    // grows a vector only as far as the offset it writes straight afterwards.
    if (base_offset >= size)
        return size - 1;
    if (re_hop_vec[base_offset] != -1)
        return base_offset;
    if (size == 1)
        return 0;
    // Once the build has closed the holes, meeting one here means that the tap-off's vector was
    // never filled in, so it is reported rather than searched around.
    if (vectors_filled)
        RTM_INTERNAL_ERROR("Current sclk_vec entry is not valid");
    // Searches outwards one step at a time and looks at the higher offset first. In [-1, 7, -1,
    // -1, 9] offset 2 gives index 1, while in [7, -1, 9] offset 1 is a tie and gives index 2.
    // fill_in_tapoff_vec() breaks ties the same way, so both modes choose the same leaf.
    for (int d = 1; base_offset + d < size || base_offset - d >= 0; ++d) {
        if (base_offset + d < size && re_hop_vec[base_offset + d] != -1)
            return base_offset + d;
        if (base_offset - d >= 0 && re_hop_vec[base_offset - d] != -1)
            return base_offset - d;
    }
    RTM_INTERNAL_ERROR("Failed to find entry in map");
    return -1;
}

// Takes the filled state from the same switch that makes fill_in_from_root() close the holes. The
// two must stay on one switch, or a legal hole would be reported as an error.
int rtm_find_tapoff_vec_entry(int base_offset, const std::vector<int32_t> &re_hop_vec)
{
    return rtm_find_tapoff_vec_entry(base_offset, re_hop_vec, RTM_INI::rtm_clock_map_fill_in_vec);
}

// Climbs to the hop that has no parent. The step count is bounded by the number of hops, so a loop
// in the parent links ends the walk instead of hanging it.
TDB_RE_HOP_ID rtm_get_re_hop_root(TDB_RE_HOP_ID hop, const TDB_RE_HOP_MANAGER &hops)
{
    for (int steps = 0; hops.get_parent(hop) != TDB_ILLEGAL_ID && steps < hops.get_num_re_hops(); ++steps)
        hop = hops.get_parent(hop);
    return hop;
}

// Walks from a leaf towards the root and returns the last tap of the first unbroken run of spine
// taps, that is, the one farthest from the leaf. For leaf, tapoff, tap A, tap B, wire, tap C the
// answer is B. The illegal id comes back when no tap is met before the root or a LEIM.
DEV_GLOBAL_ID rtm_find_spine_tap_re(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die,
                                    const CLK::BLOCK_DB *block_db)
{
    DEV_GLOBAL_ID r = DEV_ILLEGAL_GLOBAL_ID;
    bool in_run = false;
    int steps = 0;
    for (TDB_RE_HOP_ID hop = leaf; hop >= 0 && hop < hops.get_num_re_hops() && steps <= hops.get_num_re_hops();
         hop = hops.get_parent(hop), ++steps) {
        const DEV_GLOBAL_ID g = hops.get_gid(hop);
        // A hop without an element is skipped while no tap has been seen, but it ends a run that
        // has begun, just as an element of another kind does.
        if (g == DEV_ILLEGAL_GLOBAL_ID) {
            if (in_run)
                return r;
            continue;
        }
        // A LEIM stops the walk, so taps above it are not reported for this leaf.
        const DEV_ELEMENT_ENUM kind = rtm_get_clock_element_kind(g, die, block_db);
        if (kind == DEV_ELEMENT_LEIM)
            return r;
        if (kind == DEV_ELEMENT_SPINE_TAP) {
            r = g;
            in_run = true;
        } else if (in_run) {
            return r;
        }
    }
    return r;
}

// Describes a spine tap by its clock block and its direction, which is how trees key their
// spine-tap map. If the node, block or direction is unknown the result stays as constructed, and
// callers must test is_valid() before using it as a key.
RTM_SPINE_TAP_MUX rtm_get_spine_tap_mux(DEV_GLOBAL_ID gid, const CLK::BLOCK_DB *block_db)
{
    RTM_SPINE_TAP_MUX mux;
    const int node_id = block_db ? block_db->get_node_id(gid) : -1;
    if (node_id == -1)
        return mux;
    const int block_id = block_db->get_block_id(node_id);
    const int direction = block_db->get_node_direction(node_id);
    if (block_id == -1 || direction == CLK_DIRECTION_NONE)
        return mux;
    mux.m_block_id = block_id;
    mux.m_direction = direction;
    return mux;
}

// ================================================================ routing-delay data

std::vector<const DSPF_DELAY_CORNER *> rtm_get_dspf_delay_corners(const RTM_CORNER_MGR *corner_mgr)
{
    // All or nothing: the result holds a corner for each timing model or is empty. An empty list
    // makes initialize_maps_px7() leave out the clock delays altogether, so there is no state in
    // which some corners have delays and others do not.
    std::vector<const DSPF_DELAY_CORNER *> corners;
    if (!RTM_CFG::RTM_ENABLE_CLOCK_MAP_DELAYS || !corner_mgr)
        return corners;
    for (int i = 0; i < corner_mgr->get_num_corners(); ++i) {
        const TDB_TIMING_MODEL &model = corner_mgr->get_model(i);
        // The position in this list must equal the model's index, because query_dspf_corners()
        // writes the delays of list entry c into corner c.
        RTM_CHECK_TEXT(corners.size() == corner_mgr->get_model_index(model),
                       "dspf_delay_corners.size() == rtm_corner_mgr->get_model_index(model)");
        const int revision = DMGR_UTILITY::get_grade_revision_enum_for_model(model.get_type());
        if (!DSPF_DELAY_CORNER_MANAGER::check_corner(model.get_voltage(), model.get_temperature(), revision,
                                                     model.get_speed_grade())) {
            // One model without data discards the corners gathered so far. Keeping them would give
            // a list shorter than the corner count, which rtm_get_re_hop_dspf_delays() refuses.
            rtm_dbg_print("WARNING: No DSPF data for model %s", model.get_debug_string().c_str());
            corners.clear();
            return corners;
        }
        corners.push_back(DSPF_DELAY_CORNER_MANAGER::get_corner(model.get_voltage(), model.get_temperature(), revision,
                                                                model.get_speed_grade()));
    }
    return corners;
}

// Clock delay of a routed clock leaf. It climbs from the leaf to the first row-clock tap-off,
// remembers the hop passed just before it, and asks for the delay from the tap-off to that hop.
// For leaf L fed by M fed by tap-off T the query is T to M. `found` is false, with zero delays,
// when there is no tap-off or a corner has no valid value.
void rtm_get_re_hop_dspf_delays(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die,
                                const CLK::BLOCK_DB *block_db, const std::vector<const DSPF_DELAY_CORNER *> &corners,
                                bool use_dspf_delays, MC_MICRO_DELAYS &delays, bool &found)
{
    RTM_CHECK_TEXT(MC_MICRO_DELAYS::get_num_corners() == corners.size(),
                   "MC_MICRO_DELAYS::get_num_corners() == dspf_corners.size()");
    delays = MC_MICRO_DELAYS(MICRO_DELAY(0));
    found = false;
    DEV_GLOBAL_ID tapoff = DEV_ILLEGAL_GLOBAL_ID, before = DEV_ILLEGAL_GLOBAL_ID;
    int steps = 0;
    for (TDB_RE_HOP_ID hop = leaf; hop >= 0 && hop < hops.get_num_re_hops() && steps <= hops.get_num_re_hops();
         hop = hops.get_parent(hop), ++steps) {
        const DEV_GLOBAL_ID g = hops.get_gid(hop);
        if (rtm_get_clock_element_kind(g, die, block_db) == DEV_ELEMENT_ROWCLK_TAPOFF) {
            tapoff = g;
            // When the leaf is itself the tap-off no hop came before it, so the tap-off stands at
            // both ends of the query.
            if (hop == leaf)
                before = g;
            break;
        }
        before = g;
    }
    // Route data without a tap-off is unexpected but not fatal. The caller gets found = false and
    // stores nothing for this leaf.
    if (tapoff == DEV_ILLEGAL_GLOBAL_ID) {
        RTM_INTERNAL_WARNING("Didn't find ROWCLK_TAPOFF for %s", rtm_re_hop_to_string(leaf, hops, die).c_str());
        return;
    }
    found = query_dspf_corners(tapoff, before, die, corners, use_dspf_delays, delays);
}

// Clock delay of a place, which needs no routed clock. Instead of climbing a hop tree it searches
// the device's fan-ins backwards from the place's first clock mux until it meets a tap-off, then
// queries the tap-off and the element it feeds. The results go only to the caller's variables,
// which lets the build run it on several threads at once.
void rtm_get_gid_dspf_delays(DEV_GLOBAL_ID gid, const HIPI::UTIL &hipi_util, const DYGR_DIE_INFO *die,
                             const CLK::BLOCK_DB *block_db, const std::vector<const DSPF_DELAY_CORNER *> &corners,
                             bool use_dspf_delays, MC_MICRO_DELAYS &delays, bool &found)
{
    delays = MC_MICRO_DELAYS(MICRO_DELAY(0));
    found = false;
    const bool extra = px7_extra_verbose();
    if (extra)
        rtm_dbg_print("Get clock delay for %s", rtm_gid_to_string(gid, die).c_str());
    // A place without a clock mux is normal here and returns without a warning, with found =
    // false.
    const std::vector<DEV_GLOBAL_ID> muxes = hipi_util.get_hipi_clk_muxes(gid);
    if (muxes.empty() || muxes.front() == DEV_ILLEGAL_GLOBAL_ID)
        return;
    // Depth-first backwards over fan-ins: (element, the element it feeds on the way).
    std::vector<std::pair<DEV_GLOBAL_ID, DEV_GLOBAL_ID>> stack{{muxes.front(), muxes.front()}};
    // Elements are marked when they are pushed, so one that is reachable by several paths enters
    // the stack once and a loop in the routing graph cannot run forever.
    std::unordered_set<DEV_GLOBAL_ID> seen{muxes.front()};
    while (!stack.empty()) {
        const auto [g, fed] = stack.back();
        stack.pop_back();
        if (extra)
            rtm_dbg_print("    Checking %s", rtm_gid_to_string(g, die).c_str());
        // The first tap-off reached decides the answer, even if its delays turn out to be invalid;
        // the search does not go on to another one.
        if (rtm_get_clock_element_kind(g, die, block_db) == DEV_ELEMENT_ROWCLK_TAPOFF) {
            if (extra)
                rtm_dbg_print("        Getting delays for %s [%u] -> %s [%u]", rtm_gid_to_string(g, die).c_str(), g,
                              rtm_gid_to_string(fed, die).c_str(), fed);
            found = query_dspf_corners(g, fed, die, corners, use_dspf_delays, delays);
            return;
        }
        const std::vector<DEV_GLOBAL_ID> fanins = die->get_fanin_gids(g);
        // Pushed in reverse so that the first fan-in is popped first. The order matters because
        // the first tap-off wins, and a different order could choose a different tap-off and so a
        // different delay.
        for (auto it = fanins.rbegin(); it != fanins.rend(); ++it)
            if (seen.insert(*it).second)
                stack.emplace_back(*it, g);
    }
    RTM_INTERNAL_WARNING("Didn't find ROWCLK_TAPOFF for %s", rtm_gid_to_string(gid, die).c_str());
}

// ================================================================ delay table

RTM_CLOCK_DELAY_TABLE::DELAY_ID RTM_CLOCK_DELAY_TABLE::add_delay_id()
{
    // The new id is the entry's index, which is the same in every corner's vector. The size is
    // therefore read before the vectors grow, and they must grow together: with 3 entries per
    // corner the call returns 3 and each vector then holds 4.
    const size_t size = this->size();
    RTM_CHECK_TEXT(size <= static_cast<size_t>(std::numeric_limits<DELAY_ID>::max()),
                   "size <= std::numeric_limits<DELAY_ID>::max()");
    for (auto &v : m_per_corner)
        v.emplace_back();
    return static_cast<DELAY_ID>(size);
}

// Overwrites an entry made by add_delay_id(). `delays` must have at least as many corners as the
// table.
void RTM_CLOCK_DELAY_TABLE::set_delays(DELAY_ID id, const MC_MICRO_DELAYS &delays)
{
    RTM_CHECK_TEXT(id >= 0 && static_cast<size_t>(id) < size(), "id < size()");
    // Entries are 16 bits wide to keep the table small, so values are clamped instead of wrapped:
    // 40000 ps is stored as 32767 and -40000 ps as -32768. Without the clamp 40000 would typically
    // turn into a negative delay.
    auto sat = [](int32_t v) -> int16_t { return v > 32767 ? 32767 : v < -32767 ? -32768 : static_cast<int16_t>(v); };
    for (size_t c = 0; c < m_per_corner.size(); ++c) {
        const MICRO_DELAY &d = delays[c];
        m_per_corner[c][id].d[0] = sat(d.min_rise);
        m_per_corner[c][id].d[1] = sat(d.min_fall);
        m_per_corner[c][id].d[2] = sat(d.max_rise);
        m_per_corner[c][id].d[3] = sat(d.max_fall);
    }
}

// The reverse of set_delays(). A delay that was clamped on the way in comes back clamped.
void RTM_CLOCK_DELAY_TABLE::get_delays(DELAY_ID id, MC_MICRO_DELAYS &delays) const
{
    RTM_CHECK_TEXT(id >= 0 && static_cast<size_t>(id) < size(), "id < size()");
    for (size_t c = 0; c < m_per_corner.size(); ++c) {
        const ENTRY &e = m_per_corner[c][id];
        delays[c] = MICRO_DELAY(e.d[0], e.d[1], e.d[2], e.d[3]);
    }
}

void RTM_CLOCK_DELAY_TABLE::shrink_to_fit()
{
    for (auto &v : m_per_corner)
        v.shrink_to_fit();
}

// ================================================================ the clock tree

RTM_CLOCK_TREE::RTM_CLOCK_TREE(const CDB_ATOM_OTERM *clock_oterm, const RTM_XY_GID_MAP &xy_tapoff_map,
                               const RTM_CLOCK_MAP &map)
    : m_clock_oterm(clock_oterm), m_xy_tapoff_map_ref(xy_tapoff_map), m_map(map), m_die_info(map.get_die_info()),
      m_block_db(CLK::obtain_block_db()), m_hipi_util(std::make_unique<HIPI::UTIL>())
{
    // Makes a waiting thread spin briefly before it sleeps, which suits short critical sections.
    // The destructor must delete the section, and no LOCK_IF may outlive the tree.
    InitializeCriticalSectionAndSpinCount(&m_lock, 4000);
    // The carry-chain z position is looked up only if free flip-flops after LUTs are enabled;
    // otherwise m_lab_hipi_z keeps its initial value. Exactly one position is expected, since a
    // single number has to stand for the slot in every logic block.
    if (px7_free_ff_after_lut_on(map.get_hipi_slot_mgr())) {
        const std::vector<int> z_vec = m_hipi_util->get_lab_hipi_z_coords(HIPI::LAB_HIPI_TYPE::CARRY_CHAIN);
        RTM_CHECK_TEXT(z_vec.size() == 1, "z_vec.size() == 1");
        m_lab_hipi_z = z_vec.front();
    }
}

RTM_CLOCK_TREE::~RTM_CLOCK_TREE() { DeleteCriticalSection(&m_lock); }

// A lock that is taken only on request. With take = false nothing is entered, m_cs is not set, and
// the destructor has nothing to leave, so callers can use the same scoped object in both modes.
RTM_CLOCK_TREE::LOCK_IF::LOCK_IF(const RTM_CLOCK_TREE &tree, bool take)
{
    if (take) {
        m_cs = &tree.m_lock;
        EnterCriticalSection(m_cs);
    }
}

RTM_CLOCK_TREE::LOCK_IF::~LOCK_IF()
{
    if (m_cs)
        LeaveCriticalSection(m_cs);
}

bool RTM_CLOCK_TREE::updates_locked() const
{
    // Locking is needed only when both hold: lookups may write to the maps, and several threads do
    // lookups. With either one off the maps are only read or only one thread uses them, and the
    // lock would be pure cost.
    return RTM_CFG::RTM_CLOCK_MAP_UPDATE_MAP_ON_LOOKUP && m_map.is_multi_threaded();
}

std::string RTM_CLOCK_TREE::leaf_text(TDB_RE_HOP_ID hop) const
{
    const TDB_NETLIST *tdb = m_map.get_tdb_netlist();
    return tdb ? rtm_re_hop_to_string(hop, tdb->get_re_hop_manager(), m_die_info) : std::string("<unknown>");
}

// Answers from what add_spine_tap_re() recorded. The illegal id has two causes: the leaf was never
// recorded, or it was recorded and no spine tap was found above it.
DEV_GLOBAL_ID RTM_CLOCK_TREE::get_leaf_spine_tap(TDB_RE_HOP_ID leaf) const
{
    if (leaf < 0 || !m_leaf_to_spine_tap_map.contains(leaf))
        return DEV_ILLEGAL_GLOBAL_ID;
    // The contains() test above guarantees that the entry exists. The id is kept as int32_t in the
    // map and cast back here.
    return static_cast<DEV_GLOBAL_ID>(const_cast<OPEN_ADDRESS_INT_MAP<int32_t> &>(m_leaf_to_spine_tap_map).at(leaf));
}

// Each leaf is walked once. A leaf with no spine tap is recorded too, with the illegal id, so the
// walk is not repeated for the next register on that leaf. Nothing is recorded while the
// cross-sector check is off.
void RTM_CLOCK_TREE::add_spine_tap_re(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops)
{
    if (!RTM_CFG::RTM_HEURISTIC_CONSTRAINTS_CROSS_SECTOR_CHECK || leaf < 0 || m_leaf_to_spine_tap_map.contains(leaf))
        return;
    m_leaf_to_spine_tap_map[leaf] = static_cast<int32_t>(rtm_find_spine_tap_re(leaf, hops, m_die_info, m_block_db.get()));
}

// Adds the clock leaf of one register. The register serves only the trace line; what the tree
// learns depends on the leaf alone.
void RTM_CLOCK_TREE::fill_in_leaf(const TDB_NODE *reg_node, const TDB_NODE *, TDB_RE_HOP_ID leaf,
                                  const TDB_RE_HOP_MANAGER &hops)
{
    if (px7_extra_verbose())
        rtm_dbg_print("Filling in map for %s clock %s", tdb_node_name(reg_node, m_map.get_tdb_netlist()).c_str(),
                      px7_oterm_path(m_clock_oterm).c_str());
    add_clock_leaf(leaf, hops);
}

// Teaches the tree one leaf by walking from it to the root. Below the spine the leaf is filed
// under the tap-off's block and offset; at the first usable spine tap it is filed under that tap;
// from there up each hop is mapped to it. The first leaf to claim an entry keeps it and a later
// one stops there, so the order of the calls decides the result.
void RTM_CLOCK_TREE::add_clock_leaf(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops)
{
    forget_walked_leaves();
    const bool extra = px7_extra_verbose();
    // The first leaf given to the tree becomes its default, even if the walk below adds nothing.
    // The switch turns this off and leaves the default at -1.
    if (!RTM_INI::rtm_clock_map_no_default && m_default_leaf == -1) {
        m_default_leaf = leaf;
        if (extra)
            rtm_dbg_print("set default clock_re to %s", leaf_text(leaf).c_str());
    }
    bool spine_seen = false;
    int steps = 0;
    for (TDB_RE_HOP_ID hop = leaf; hop >= 0 && hop < hops.get_num_re_hops() && steps <= hops.get_num_re_hops();
         hop = hops.get_parent(hop), ++steps) {
        const DEV_GLOBAL_ID g = hops.get_gid(hop);
        const DEV_ELEMENT_ENUM kind =
            g == DEV_ILLEGAL_GLOBAL_ID ? DEV_ELEMENT_ENUM(DEV_ELEMENT_INVALID)
                                       : rtm_get_clock_element_kind(g, m_die_info, m_block_db.get());
        if (!spine_seen && kind == DEV_ELEMENT_ROWCLK_TAPOFF) {
            std::vector<int32_t> &vec = m_tapoff_vecs[rtm_get_tapoff_block_id(g, m_die_info, m_block_db.get())];
            const DEV_GLOBAL_ID sclk = rtm_find_sclk_gid(g, m_die_info, m_block_db.get());
            RTM_CHECK_TEXT(sclk != DEV_ILLEGAL_GLOBAL_ID, "sclk_gid != DEV_ILLEGAL_GLOBAL_ID");
            const int offset = rtm_get_tapoff_offset(g, sclk, m_die_info);
            // Grows just far enough for this offset and marks the gap with -1: a vector of size 2
            // that gets offset 4 becomes size 5, with holes at 2 and 3. Later code relies on the
            // last entry being filled.
            if (static_cast<size_t>(offset) >= vec.size()) {
                if (extra)
                    rtm_dbg_print("new map %s / %s resized from %lu to %d", rtm_gid_to_string(g, m_die_info).c_str(),
                                  rtm_gid_to_string(sclk, m_die_info).c_str(), static_cast<unsigned long>(vec.size()),
                                  offset + 1);
                vec.resize(static_cast<size_t>(offset) + 1, -1);
            }
            // An earlier leaf holds this offset and keeps it. The walk ends here, so the present
            // leaf adds nothing further up either.
            if (vec[offset] != -1) {
                if (extra)
                    rtm_dbg_print("%s / %s offset %d already filled in", rtm_gid_to_string(g, m_die_info).c_str(),
                                  rtm_gid_to_string(sclk, m_die_info).c_str(), offset);
                return;
            }
            vec[offset] = leaf;
            if (extra)
                rtm_dbg_print("new entry %s / %s added for offset %d => %s", rtm_gid_to_string(g, m_die_info).c_str(),
                              rtm_gid_to_string(sclk, m_die_info).c_str(), offset, leaf_text(leaf).c_str());
            continue;
        }
        if (!spine_seen && kind == DEV_ELEMENT_SPINE_TAP) {
            const RTM_SPINE_TAP_MUX mux = rtm_get_spine_tap_mux(g, m_block_db.get());
            // A tap without a block or direction cannot be used as a key. The walk goes on, and
            // the next tap above may still serve.
            if (!mux.is_valid())
                continue;
            // An earlier leaf reached the same block and direction and has already filed its hops
            // from there up, so this leaf is dropped.
            if (m_spine_tap_map.find(mux) != m_spine_tap_map.end())
                return;
            m_spine_tap_map[mux] = leaf;
            if (extra)
                rtm_dbg_print("new spine_tap entry - map %s to %s", rtm_gid_to_string(g, m_die_info).c_str(),
                              leaf_text(leaf).c_str());
            // From now on tap-offs and further taps are treated as plain hops. There is no
            // `continue` here, so the tap's own hop is mapped below as well.
            spine_seen = true;
        }
        if (!spine_seen)
            continue;
        // An earlier walk mapped this hop and went on from it to the root or to another mapped
        // hop, so everything above is known and the walk can stop.
        if (m_re_hop_to_leaf_map.find(hop) != m_re_hop_to_leaf_map.end())
            return;
        m_re_hop_to_leaf_map[hop] = leaf;
        if (extra)
            rtm_dbg_print("Add mapping of re_hop %s to leaf re_hop_id %s", leaf_text(hop).c_str(),
                          leaf_text(leaf).c_str());
    }
}

// Spreads the learnt leaves downwards: a hop that has no leaf of its own takes the one of its
// nearest mapped ancestor. If the root has leaf 5 and a branch below it was not reached by any
// register, the branch's hops and new spine taps get 5. Run it after all leaves have been added,
// because hops mapped here would stop later walks in add_clock_leaf().
void RTM_CLOCK_TREE::fill_in_from_root(TDB_RE_HOP_ID root, TDB_RE_HOP_ID root_leaf, const TDB_RE_HOP_MANAGER &hops)
{
    forget_walked_leaves();
    const bool extra = px7_extra_verbose();
    // Depth-first, children in order: (hop, inherited leaf).
    std::vector<std::pair<TDB_RE_HOP_ID, TDB_RE_HOP_ID>> stack{{root, root_leaf}};
    std::vector<TDB_RE_HOP_ID> children;
    while (!stack.empty()) {
        auto [hop, leaf] = stack.back();
        stack.pop_back();
        const DEV_GLOBAL_ID g = hops.get_gid(hop);
        const DEV_ELEMENT_ENUM kind =
            g == DEV_ILLEGAL_GLOBAL_ID ? DEV_ELEMENT_ENUM(DEV_ELEMENT_INVALID)
                                       : rtm_get_clock_element_kind(g, m_die_info, m_block_db.get());
        // Tap-offs end the descent. Their block is not given an inherited leaf; only the holes in
        // a vector that registers have already started are closed.
        if (kind == DEV_ELEMENT_ROWCLK_TAPOFF) {
            if (RTM_INI::rtm_clock_map_fill_in_vec)
                fill_in_tapoff_vec(g);
            continue;
        }
        auto known = m_re_hop_to_leaf_map.find(hop);
        // A hop's own leaf takes over from the inherited one and is what its children inherit in
        // turn.
        if (known != m_re_hop_to_leaf_map.end()) {
            leaf = known->second;
        } else {
            // Nothing is known here or above, so the hop and its whole subtree are left out. With
            // root_leaf = -1, a root that no leaf's walk reached ends the fill at once.
            if (leaf == -1)
                continue;
            m_re_hop_to_leaf_map[hop] = leaf;
        }
        if (kind == DEV_ELEMENT_SPINE_TAP) {
            const RTM_SPINE_TAP_MUX mux = rtm_get_spine_tap_mux(g, m_block_db.get());
            // Taps that registers reached keep their leaf; only unknown ones take the inherited
            // one.
            if (mux.is_valid() && m_spine_tap_map.find(mux) == m_spine_tap_map.end()) {
                m_spine_tap_map[mux] = leaf;
                if (extra)
                    rtm_dbg_print("2- new spine_tap entry - map %s to %s", rtm_gid_to_string(g, m_die_info).c_str(),
                                  leaf_text(leaf).c_str());
            }
        }
        children.clear();
        for (TDB_RE_HOP_ID c = hops.get_first_child(hop); c != TDB_ILLEGAL_ID; c = hops.get_next_sibling(c))
            children.push_back(c);
        // Reversed so that the first child is popped first. Taps sharing a block and direction go
        // to the first one visited, so this order affects the result.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(*it, leaf);
    }
}

// Closes the holes in one block's vector by giving each the leaf of the nearest filled offset. A
// block with no vector has no register to learn from and is left alone. Running it again changes
// nothing, which matters because every tap-off of the block leads here.
void RTM_CLOCK_TREE::fill_in_tapoff_vec(DEV_GLOBAL_ID tapoff_gid)
{
    forget_walked_leaves();
    auto itr = m_tapoff_vecs.find(rtm_get_tapoff_block_id(tapoff_gid, m_die_info, m_block_db.get()));
    if (itr == m_tapoff_vecs.end())
        return;
    RTM_CHECK_TEXT(!itr->second.empty(), "!itr->second.empty()");
    std::vector<int32_t> &vec = itr->second;
    if (vec.size() == 1)
        return;
    // All filled offsets start together and spread one step per round, so a hole is reached first
    // from its nearest neighbour. Starting from the highest offset settles ties upwards: [7, -1,
    // -1, -1, 9] becomes [7, 7, 9, 9, 9], the middle one going to 9.
    std::vector<int> frontier;
    for (int i = static_cast<int>(vec.size()) - 1; i >= 0; --i)
        if (vec[i] != -1)
            frontier.push_back(i);
    std::vector<int> next;
    while (!frontier.empty()) {
        next.clear();
        for (int i : frontier)
            for (int j : {i + 1, i - 1})
                if (j >= 0 && j < static_cast<int>(vec.size()) && vec[j] == -1) {
                    // New entries wait in `next` until the round is over. Spreading them at once
                    // would let one side run ahead of a closer neighbour on the other.
                    vec[j] = vec[i];
                    next.push_back(j);
                }
        frontier.swap(next);
    }
}

// The entries in m_leaf_by_location must not outlive a change to the tap-off, spine-tap or hop
// maps. The methods here that add to or clear those maps call this first, and a new one has to do
// the same.
void RTM_CLOCK_TREE::forget_walked_leaves()
{
    if (!m_leaf_by_location.empty())
        m_leaf_by_location.clear();
}

// Drops the lookup maps but keeps the default leaf and the recorded spine taps of the leaves, so
// get_leaf_spine_tap() still answers afterwards.
void RTM_CLOCK_TREE::release_maps()
{
    forget_walked_leaves();
    m_tapoff_vecs.clear();
    m_spine_tap_map.clear();
    m_re_hop_to_leaf_map.clear();
}

// ================================================================ the build

const RTM_CLOCK_TREE *RTM_CLOCK_MAP::find_clock_tree(const CDB_ATOM_OTERM *oterm) const
{
    // A source without a tree gives null. The returned tree stays owned by the map and is deleted
    // by the next clear_clock_trees(), which each rebuild starts with, so the pointer must not be
    // kept across a rebuild.
    auto it = m_clock_trees.find(oterm);
    return it == m_clock_trees.end() ? nullptr : it->second;
}

// The map owns its trees through plain pointers. Any pointer obtained from find_clock_tree() is
// invalid after this.
void RTM_CLOCK_MAP::clear_clock_trees()
{
    for (auto &entry : m_clock_trees)
        delete entry.second;
    m_clock_trees.clear();
}

// Each call makes a new entry, even for delays equal to stored ones. The returned id is what the
// hop, gid and x/y maps keep in place of the delays.
RTM_CLOCK_DELAY_TABLE::DELAY_ID RTM_CLOCK_MAP::store_delays(const MC_MICRO_DELAYS &delays)
{
    const RTM_CLOCK_DELAY_TABLE::DELAY_ID id = m_mc_micro_delays.add_delay_id();
    m_mc_micro_delays.set_delays(id, delays);
    return id;
}

// Records which tap-off clocks the block at the register's coordinates. The register must be
// placed on a block and not on a routing element, and its leaf must have a tap-off above it; each
// of these is checked.
void RTM_CLOCK_MAP::add_xy_tapoff(const TDB_NODE *reg_node, const CDB_ATOM_NODE *atom, TDB_RE_HOP_ID leaf)
{
    RTM_CHECK_TEXT(reg_node && reg_node->is_reg(), "tdb_node->is_reg()");
    // When the netlist view is the retimer's own, the timing register must also have a node there,
    // since the two are used side by side.
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr->get_rnl_netlist();
    if (view && view->is_rtm_based())
        RTM_CHECK_TEXT(!view->get_rnl_node_of_tdb_node(reg_node).is_null(),
                       "m_flow_state->rnl_netlist()->get_non_re_node<const RTM_NODE*>(tdb_node) != nullptr");
    const auto gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
    RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
    RTM_CHECK_TEXT(!dygr_is_router_id(gid), "!dygr_is_router_id(gid)");
    const TDB_RE_HOP_MANAGER &hops = m_tdb_netlist->get_re_hop_manager();
    const DEV_GLOBAL_ID tapoff = rtm_find_rowclk_tapoff_gid(leaf, hops, m_die_info, m_block_db.get());
    RTM_CHECK_TEXT(tapoff != DEV_ILLEGAL_GLOBAL_ID, "tapoff_gid != DEV_ILLEGAL_GLOBAL_ID");
    int x = 0, y = 0;
    rtm_get_gid_coords(gid, m_die_info, x, y);
    auto it = m_xy_tapoff_map.find(RTM_XY_KEY(x, y));
    // The first register at a location decides. Later ones are compared by the tap-off's
    // coordinates, not by its id, so two different tap-offs at the same place agree; a real
    // difference is only warned about and the old entry stays.
    if (it != m_xy_tapoff_map.end()) {
        int px = 0, py = 0, nx = 0, ny = 0;
        rtm_get_gid_coords(it->second, m_die_info, px, py);
        rtm_get_gid_coords(tapoff, m_die_info, nx, ny);
        if (px != nx || py != ny)
            RTM_INTERNAL_WARNING("x_y tapoff: (prev) %d/%d != %d/%d (new) for %s @%d/%d tapoff %s", px, py, nx, ny,
                                 tdb_node_name(reg_node, m_tdb_netlist).c_str(), x, y,
                                 rtm_gid_to_string(tapoff, m_die_info).c_str());
        return;
    }
    if (px7_extra_verbose())
        rtm_dbg_print("Adding mapping from %d/%d to %s for %s", x, y, rtm_gid_to_string(tapoff, m_die_info).c_str(),
                      tdb_node_name(reg_node, m_tdb_netlist).c_str());
    m_xy_tapoff_map.insert(RTM_XY_KEY(x, y), tapoff);
}

// Rebuilds the whole map in a fixed order: clear, gather the corner data, teach the trees from
// ordinary registers and then from routing registers, add delays for places that registers may
// move to, and last spread leaves from each root. The order matters, because the first entry wins
// in the trees and in the x/y maps and because the spreading must see every learnt leaf.
void RTM_CLOCK_MAP::initialize_maps_px7()
{
    GEN_PROFILER profile("RTM", "initialize_maps_px7");
    rtm_dbg_print("Initializing PX7 clock map");
    // The dump reads the timing netlist and the device data, not the trees, so it can run before
    // anything is built.
    if (RTM_CFG::RTM_CLOCK_MAP_EXTRA_VERBOSE)
        dump_re_clock_trees();

    // The maps below hold ids into m_mc_micro_delays, so they must be cleared together with it. An
    // id left over from an earlier build would point at another entry's delays.
    clear_clock_trees();
    m_xy_tapoff_map.clear();
    m_gid_clock_leaf_re_delays_map.clear();
    m_re_hop_delay_ids.clear();
    m_xy_delay_ids.clear();
    m_mc_micro_delays.clear();
    m_slot_delay_ids.clear();
    reset_clock_id_to_oterm_vec();
    m_dspf_corners = rtm_get_dspf_delay_corners(m_corner_mgr);
    // Without corner data the trees and the tap-off map are still built; only the delay ids stay
    // empty.
    if (m_dspf_corners.empty())
        m_use_dspf_delays = false;
    const bool delays_on = RTM_CFG::RTM_ENABLE_CLOCK_MAP_DELAYS && !m_dspf_corners.empty();

    RTM_ASSERT(m_tdb_netlist != nullptr && m_hipi_slot_mgr != nullptr);
    const TDB_NETLIST *tdb = m_tdb_netlist;
    const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr->get_rnl_netlist();
    const CLK::BLOCK_DB *block_db = m_block_db.get();
    const bool extra = px7_extra_verbose();
    MC_MICRO_DELAYS delays;
    bool found = false;
    std::vector<int> clock_ids;
    // Holds what the second pass needs to teach a tree without going through the register's clock
    // edges again.
    struct ROUTING_REGISTER_LEAF
    {
        const TDB_NODE *reg, *clk;
        TDB_RE_HOP_ID leaf;
        const CDB_ATOM_OTERM *source;
    };
    std::vector<ROUTING_REGISTER_LEAF> routing_registers;

    // The clock delays of the routing-register gids are looked up on the worker threads (device
    // queries only; serially when traced), a window of nodes at a time, and stored in node order
    // with the rest of each node's clock data.
    struct GID_DELAYS
    {
        // Stays false for nodes that the lookup skips, such as null nodes and places that are not
        // hipi, so the store step below needs just this one test.
        bool found = false;
        DEV_GLOBAL_ID gid = DEV_ILLEGAL_GLOBAL_ID;
        MC_MICRO_DELAYS delays;
    };
    // Limits the memory to the results of one window of 65536 nodes. Node 70000 belongs to the
    // window that starts at 65536 and uses slot 4464, which is both id - base in the lookup and id
    // % WINDOW in the loop.
    constexpr int WINDOW = 1 << 16;
    const int num_nodes = view->get_node_count();
    std::vector<GID_DELAYS> gid_delays;
    // Each node writes only its own slot in gid_delays, and the shared maps and the delay table
    // are not touched, so ranges can run in parallel without a lock.
    auto look_up_gid_delays = [&](int base, int from, int to) {
        for (int id = from; id < to; ++id) {
            const RNL_NODE node = view->get_node(id);
            if (node.is_null())
                continue;
            const DEV_GLOBAL_ID node_gid = m_hipi_slot_mgr->get_node_gid(node);
            if (node_gid == DEV_ILLEGAL_GLOBAL_ID || !m_hipi_util->is_hipi(node_gid))
                continue;
            RTM_CHECK_TEXT(!m_hipi_util->get_hipi_clk_muxes(node_gid).empty(),
                           "!m_hipi_util.get_hipi_clk_muxes(gid).empty()");
            if (extra)
                rtm_dbg_print("Getting gid delays for %s / %s", rnl_node_name(node, *view).c_str(),
                              rtm_gid_to_string(node_gid, m_die_info).c_str());
            GID_DELAYS &mine = gid_delays[static_cast<size_t>(id - base)];
            mine.gid = node_gid;
            rtm_get_gid_dspf_delays(node_gid, *m_hipi_util, m_die_info, block_db, m_dspf_corners, m_use_dspf_delays,
                                    mine.delays, mine.found);
        }
    };

    // Clock data of every register and routing-register gid of the netlist.
    for (int id = 0; id < num_nodes; ++id) {
        // Refills the window when its first id comes up. This has to stay ahead of the null test
        // below: if a null node at a window's start were skipped first, the whole window would
        // read the results of the one before.
        if (id % WINDOW == 0 && delays_on) {
            const int end = std::min(num_nodes, id + WINDOW);
            gid_delays.assign(static_cast<size_t>(end - id), GID_DELAYS());
            // The serial path keeps the trace lines of one node together and in node order. The
            // parallel call returns only when all its ranges are done, so the results are complete
            // before the loop reads them.
            if (extra)
                look_up_gid_delays(id, id, end);
            else
                tbb::parallel_for(tbb::blocked_range<int>(id, end, 256), [&, base = id](const tbb::blocked_range<int> &r) {
                    look_up_gid_delays(base, r.begin(), r.end());
                });
        }
        const RNL_NODE node = view->get_node(id);
        if (node.is_null())
            continue;
        // Comes before the is_reg() test, because a place has a clock delay whether or not its
        // node is a register now. Two nodes must not share a gid; a second one fails the check.
        if (delays_on && gid_delays[static_cast<size_t>(id % WINDOW)].found) {
            const GID_DELAYS &looked_up = gid_delays[static_cast<size_t>(id % WINDOW)];
            RTM_CHECK_TEXT(m_gid_clock_leaf_re_delays_map.find(looked_up.gid) == m_gid_clock_leaf_re_delays_map.end(),
                           "!m_gid_clock_leaf_re_delays_map.exists(gid)");
            m_gid_clock_leaf_re_delays_map.insert(looked_up.gid, store_delays(looked_up.delays));
        }
        if (!node.is_reg())
            continue;
        const TDB_NODE *reg = view->get_tdb_node(node);
        RTM_CHECK_TEXT(reg != nullptr, "tdb_node != nullptr");
        for (TDB_EDGE_ITERATOR it = reg->begin_clock_edges(); it != reg->end_fanin(); ++it) {
            const TDB_EDGE *edge = *it;
            const TDB_NODE *clk = edge ? edge->get_src_node() : nullptr;
            // An undriven clock node has no network to learn from. The test after it leaves only
            // clocks on the global network, since locally routed ones have no tap-off or spine.
            if (!clk || clk->fanin_edges_size(TDB_EDGE_FANIN_TYPE_ALL) == 0)
                continue;
            const CDB_ATOM_ITERM *clk_iterm = clk->get_iterm();
            if (!clk_iterm || !clk_iterm->is_global())
                continue;
            const CDB_ATOM_OTERM *source = clk_iterm->get_source(CDB_TRAVERSE_HIER);
            if (!source) {
                RTM_INTERNAL_WARNING("no oterm for clk node %s of %s", tdb_node_name(clk, tdb).c_str(),
                                     tdb_node_name(reg, tdb).c_str());
                continue;
            }
            const TDB_RE_HOP_ID leaf = rtm_get_clock_node_leaf_hop(tdb, clk);
            const CDB_ATOM_NODE *atom = reg->get_atom();
            if (leaf == TDB_ILLEGAL_ID || !atom)
                continue;
            // The reference refers to the map's own slot, so the first register of a source
            // creates its tree in place and later ones find it.
            RTM_CLOCK_TREE *&tree = m_clock_trees[source];
            if (!tree)
                tree = new RTM_CLOCK_TREE(source, m_xy_tapoff_map, *this);
            // Done before the filters further down, so registers that teach the tree nothing else
            // still have the spine tap of their leaf recorded.
            tree->add_spine_tap_re(leaf, hops);

            // Delays belong to the leaf, so the first register on a leaf pays for the query and
            // the others share the result.
            if (delays_on && rtm_atom_is_reg_or_block(atom) && m_re_hop_delay_ids.find(leaf) == m_re_hop_delay_ids.end()) {
                if (extra)
                    rtm_dbg_print("Getting re_hop delays for tdb_node %s / %s", tdb_node_name(reg, tdb).c_str(),
                                  rtm_re_hop_to_string(leaf, hops, m_die_info).c_str());
                rtm_get_re_hop_dspf_delays(leaf, hops, m_die_info, block_db, m_dspf_corners, m_use_dspf_delays, delays,
                                           found);
                if (found) {
                    m_re_hop_delay_ids.insert(leaf, store_delays(delays));
                    const auto gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
                    RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
                    int x = 0, y = 0;
                    // A location keeps the first delays it gets. Registers placed on routing
                    // elements are left out, because x/y entries describe blocks.
                    if (!dygr_is_router_id(gid) && rtm_get_gid_coords(gid, m_die_info, x, y) &&
                        m_xy_delay_ids.find(RTM_XY_KEY(x, y)) == m_xy_delay_ids.end()) {
                        if (extra)
                            rtm_dbg_print("Setting x/y delays for tdb_node %s / %s [%d,%d]",
                                          tdb_node_name(reg, tdb).c_str(),
                                          rtm_re_hop_to_string(leaf, hops, m_die_info).c_str(), x, y);
                        m_xy_delay_ids.insert(RTM_XY_KEY(x, y), store_delays(delays));
                    }
                }
            }

            const bool lutram = atom->is_lutram();
            // A routing register is clocked through the clock mux of the logic block its element
            // belongs to, the leaf a flip-flop of that block would have: it teaches the tree that
            // leaf too, so that slots near blocks whose registers were all depopulated get their
            // real clock delay. Its place is a routing element, so it has no block coordinates
            // for the tap-off map.
            // They enter after every other register, so that a block's own flip-flops keep the
            // entries they set.
            if (CUT_ATOM_UTIL::is_hipi_marked_reg(atom)) {
                // The early `continue` also skips the tap-off map and the clock ids. The clock ids
                // are added in the second pass; the tap-off map is left out for good.
                routing_registers.push_back({reg, clk, leaf, source});
                continue;
            }
            // LUT RAMs are exempt from the two filters for other atoms and answer only to their
            // own switch, so ignoring atoms that are not flip-flops does not drop them by
            // accident.
            if (!lutram && !rtm_atom_is_reg_or_block(atom) && RTM_CFG::RTM_CLOCK_MAP_IGNORE_NON_RETIMABLE)
                continue;
            if (!lutram && !atom->is_ff() && RTM_CFG::RTM_CLOCK_MAP_IGNORE_NON_FF)
                continue;
            if (lutram && RTM_CFG::RTM_CLOCK_MAP_IGNORE_LUTRAM)
                continue;
            tree->fill_in_leaf(reg, clk, leaf, hops);
            add_xy_tapoff(reg, atom, leaf);
            tdc_get_clock_util()->get_clocks_of_node(reg, clock_ids);
            for (int clock_id : clock_ids)
                add_clock_id_oterm(clock_id, source);
        }
    }

    for (const ROUTING_REGISTER_LEAF &r : routing_registers) {
        // The tree exists, because the first pass created it before it set this register aside.
        // add_clock_leaf() keeps earlier entries, so these leaves only fill what the ordinary
        // registers left open.
        m_clock_trees[r.source]->fill_in_leaf(r.reg, r.clk, r.leaf, hops);
        tdc_get_clock_util()->get_clocks_of_node(r.reg, clock_ids);
        for (int clock_id : clock_ids)
            add_clock_id_oterm(clock_id, r.source);
    }

    // Delays of the places that registers may take besides their own: the carry slot behind a LUT
    // (free flip-flops after LUTs) and the clock input of a bypassed flip-flop.
    const bool free_ff = px7_free_ff_after_lut_on(m_hipi_slot_mgr);
    // The carry-chain slot sits at one z position in each block, so x, y and this value are enough
    // to name it below.
    const std::vector<int> z_vec = m_hipi_util->get_lab_hipi_z_coords(HIPI::LAB_HIPI_TYPE::CARRY_CHAIN);
    RTM_CHECK_TEXT(z_vec.size() == 1, "z_vec.size() == 1");
    if (delays_on && m_atom_netlist) {
        for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
            const auto gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
            int x = 0, y = 0;
            // Only locations without delays are looked up, so a delay measured at a real register
            // is not replaced by the one of the carry slot.
            if (free_ff && atom->is_lcell_comb()) {
                if (!rtm_get_gid_coords(gid, m_die_info, x, y) ||
                    m_xy_delay_ids.find(RTM_XY_KEY(x, y)) != m_xy_delay_ids.end())
                    continue;
                // No clock is routed to this slot yet, so its delay comes from the search over
                // device elements and not from a hop. Only the x/y entry is stored, as there is no
                // leaf to file it under.
                const DEV_GLOBAL_ID carry = m_die_info->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, x, y, z_vec.front());
                RTM_CHECK_TEXT(carry != DEV_ILLEGAL_GLOBAL_ID, "carry_hipi_gid != DEV_ILLEGAL_GLOBAL_ID");
                rtm_get_gid_dspf_delays(carry, *m_hipi_util, m_die_info, block_db, m_dspf_corners, m_use_dspf_delays,
                                        delays, found);
                if (found) {
                    if (extra)
                        rtm_dbg_print("Setting x/y delays for lcell atom %s / %s [%d,%d]",
                                      atom->get_string_hpath().c_str(), rtm_gid_to_string(carry, m_die_info).c_str(), x,
                                      y);
                    m_xy_delay_ids.insert(RTM_XY_KEY(x, y), store_delays(delays));
                }
                continue;
            }
            // A bypassed flip-flop is reached through the atom netlist, and its hop is taken from
            // the clock input terminal instead of from a timing node. If the retimer puts the
            // flip-flop to use, its clock delay is then already known.
            if (!atom->is_ff() || !CUT_HIPI_UTIL::is_ff_bypassed(atom))
                continue;
            const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK, 0);
            if (!clk || !clk->is_global())
                continue;
            const TDB_RE_HOP_ID hop = hops.get_re_hop_for_iterm(clk);
            if (hop == TDB_ILLEGAL_ID) {
                if (extra)
                    rtm_dbg_print("No re_hop  %s", atom->get_string_hpath().c_str());
                RTM_INTERNAL_WARNING("No re_hop %s", atom->get_string_hpath().c_str());
                continue;
            }
            // Registers seen in the main loop may have stored this hop already, and their entry is
            // kept.
            if (m_re_hop_delay_ids.find(hop) != m_re_hop_delay_ids.end())
                continue;
            if (extra)
                rtm_dbg_print("Getting re_hop delays for atom %s / %s", atom->get_string_hpath().c_str(),
                              rtm_re_hop_to_string(hop, hops, m_die_info).c_str());
            rtm_get_re_hop_dspf_delays(hop, hops, m_die_info, block_db, m_dspf_corners, m_use_dspf_delays, delays,
                                       found);
            if (!found)
                continue;
            m_re_hop_delay_ids.insert(hop, store_delays(delays));
            RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
            if (!dygr_is_router_id(gid) && rtm_get_gid_coords(gid, m_die_info, x, y) &&
                m_xy_delay_ids.find(RTM_XY_KEY(x, y)) == m_xy_delay_ids.end()) {
                if (extra)
                    rtm_dbg_print("Setting x/y delays for atom %s / %s [%d,%d]", atom->get_string_hpath().c_str(),
                                  rtm_re_hop_to_string(hop, hops, m_die_info).c_str(), x, y);
                m_xy_delay_ids.insert(RTM_XY_KEY(x, y), store_delays(delays));
            }
        }
    }

    // Spine taps and hops of each tree that no register reached take the leaf inherited from above.
    for (auto &entry : m_clock_trees) {
        // Trees are finished last, when all leaves are in. A source that has no hop of its own
        // cannot be walked from the top, and its tree keeps just what the registers taught it.
        RTM_CLOCK_TREE *tree = entry.second;
        const TDB_RE_HOP_ID root = hops.get_re_hop_for_oterm(entry.first);
        if (root != TDB_ILLEGAL_ID) {
            if (extra)
                rtm_dbg_print("Filling in from root %s clock %s", rtm_re_hop_to_string(root, hops, m_die_info).c_str(),
                              px7_oterm_path(entry.first).c_str());
            tree->fill_in_from_root(root, -1, hops);
        }
        // The hop map serves only the build: add_clock_leaf() uses it to stop early and
        // fill_in_from_root() to pass leaves down. It has an entry for each hop above the spine
        // taps, so it is cleared as soon as the tree is finished.
        tree->clear_re_hop_to_leaf_map();
    }

    // No more entries are added in this build, so the spare capacity left by growing one entry at
    // a time can be given back.
    m_mc_micro_delays.shrink_to_fit();
    if (px7_verbose())
        dump_clock_id_to_oterm_map(tdb);
}

// ================================================================ dump and structure check

void RTM_CLOCK_MAP::dump_re_clock_trees() const
{
    // With this setting on the dump is replaced by the structure check. The count of failures is
    // ignored here; the result can be read in the debug output.
    if (rtm_clock_map_check_all_valid_gids_ini()) {
        check_all_valid_gids();
        return;
    }
    // Written to the current directory under a fixed name, so a later build overwrites it. Failing
    // to open it is reported and otherwise harmless, as the build goes on without a dump.
    const std::string path = (std::filesystem::current_path() / "re_forest.dot").string();
    std::ofstream out(path);
    if (!out) {
        rtm_dbg_print("dump_re_clock_trees: open failed: %s", path.c_str());
        return;
    }
    out << "digraph drc {\nsize=\"7.5,10\"\nfontsize=30\ncenter=true\n";
    const TDB_NETLIST *tdb = m_tdb_netlist;
    const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
    auto name = [&](DEV_GLOBAL_ID g) {
        std::string text = rtm_gid_to_string(g, m_die_info);
        int x = 0, y = 0;
        if (is_dim(m_die_info->get_element_enum(g)) && rtm_get_gid_coords(g, m_die_info, x, y))
            text += stl_sprintf("[X%d,Y%d]", x, y);
        return text;
    };
    // Writes the edge from a hop's parent to the hop. Roots and hops without an element at either
    // end give no line.
    auto edge_line = [&](TDB_RE_HOP_ID hop) {
        const DEV_GLOBAL_ID g = hops.get_gid(hop);
        const TDB_RE_HOP_ID parent = hops.get_parent(hop);
        const DEV_GLOBAL_ID pg = hops.get_gid(parent);
        if (g == DEV_ILLEGAL_GLOBAL_ID || parent == TDB_ILLEGAL_ID || pg == DEV_ILLEGAL_GLOBAL_ID)
            return;
        out << '"' << name(pg) << "\" -> \"" << name(g) << "\"\n";
    };
    // Shared by all registers, so a tree that clocks thousands of them is walked once and the
    // later ones find its hops already marked.
    std::vector<char> visited(static_cast<size_t>(hops.get_num_re_hops()), 0);
    for (TDB_NODE_ID_TYPE id = 0; id < tdb->get_node_count(); ++id) {
        const TDB_NODE *node = tdb->get_live_node(id);
        if (!node || !node->is_reg() || node->deprecated_clock_edges_size() == 0 ||
            !rtm_atom_is_reg_or_block(node->get_atom()))
            continue;
        const TDB_EDGE *clk_edge = get_keeper_clock_edge(node, tdb, m_hipi_util.get());
        const TDB_NODE *clk_node = clk_edge->get_src_node();
        RTM_CHECK_TEXT(clk_node != nullptr, "clk_node != NULL");
        const TDB_RE_HOP_ID leaf = rtm_get_clock_node_leaf_hop(tdb, clk_node);
        if (leaf == TDB_ILLEGAL_ID)
            continue;
        // Written on its own because the walk below ends at block inputs and may not get as far as
        // the leaf. An edge that the walk also reaches then appears twice in the output.
        edge_line(leaf);
        // A hop's line, then its siblings' subtrees, then its children; block inputs end a branch.
        std::vector<TDB_RE_HOP_ID> pending{rtm_get_re_hop_root(leaf, hops)};
        while (!pending.empty()) {
            TDB_RE_HOP_ID hop = pending.back();
            pending.pop_back();
            while (hop != TDB_ILLEGAL_ID && !visited[hop]) {
                visited[hop] = 1;
                edge_line(hop);
                if (is_dim_lim_or_leim(m_die_info->get_element_enum(hops.get_gid(hop))))
                    break;
                // A hop without children pushes the illegal id, which the inner loop's condition
                // turns away when it is popped.
                pending.push_back(hops.get_first_child(hop));
                hop = hops.get_next_sibling(hop);
            }
        }
    }
    out << "}\n";
    out.close();
    std::ofstream dump("re_hop.dump");
    dump << hops.dump_all_re_hops();
}

// Checks the device's clock structure, not the design: each hipi place and each tap-off must lead
// back through the row clock to a spine tap, and the block database must know both ends. Returns
// the number of failures. It is also 0 when the die, block or route data is absent, so 0 alone
// does not prove that anything was checked.
int RTM_CLOCK_MAP::check_all_valid_gids() const
{
    const DYGR_DIE_INFO *die = m_die_info;
    const CLK::BLOCK_DB *db = m_block_db.get();
    if (!die || !db || !die->get_route_info())
        return 0;
    const DYGR_PLACE_INFO *place = die->get_place_info();
    const DYGR_ROUTE_INFO *route = die->get_route_info();
    int failures = 0;
    // Many places share one tap-off or spine tap. The sets make sure that each is examined once,
    // so one bad element is not counted again for every place it clocks.
    std::set<DEV_GLOBAL_ID> seen_tapoffs, seen_spine_taps;
    std::map<int, std::vector<DEV_GLOBAL_ID>> muxes_of_block;
    std::map<DEV_GLOBAL_ID, int> block_of_mux;
    // Static, so the carry-chain message is printed once per process. The failures behind it are
    // still counted each time.
    static bool s_carry_reported = false;
    const DEV_ELEMENT_ENUM sclkmux = rtm_sclkmux_re_enum();

    auto check = [&](DEV_GLOBAL_ID gid) {
        const DEV_ELEMENT_ENUM kind = die->get_element_enum(gid);
        if (!m_hipi_util->is_hipi(gid) && kind != DEV_ELEMENT_ROWCLK_TAPOFF)
            return;
        const bool routing = dygr_is_router_id(gid);
        const int lab_type = static_cast<int>(m_hipi_util->get_lab_hipi_type(gid));
        // A tap-off is its own starting point; a hipi place starts from the clock element that the
        // host finds for it.
        DEV_GLOBAL_ID clock_gid = kind == DEV_ELEMENT_ROWCLK_TAPOFF
                                      ? gid
                                      : m_hipi_util->get_any_clk_re_gid_for_hipi(gid, {DEV_ELEMENT_ROWCLK_TAPOFF}, 10);
        DEV_GLOBAL_ID tapoff = DEV_ILLEGAL_GLOBAL_ID, mux = DEV_ILLEGAL_GLOBAL_ID, spine = DEV_ILLEGAL_GLOBAL_ID;
        if (clock_gid != DEV_ILLEGAL_GLOBAL_ID) {
            std::vector<DEV_GLOBAL_ID> stack{clock_gid};
            std::unordered_set<DEV_GLOBAL_ID> seen{clock_gid};
            // Searches fan-ins depth first and notes the tap-off and the buffer passed on the way,
            // up to the first spine tap. The tap-off and the buffer keep the last one met.
            while (!stack.empty() && spine == DEV_ILLEGAL_GLOBAL_ID) {
                const DEV_GLOBAL_ID g = stack.back();
                stack.pop_back();
                const DEV_ELEMENT_ENUM k = rtm_get_clock_element_kind(g, die, db);
                if (k == DEV_ELEMENT_SPINE_TAP) {
                    spine = g;
                    break;
                }
                if (k == DEV_ELEMENT_ROWCLK_TAPOFF)
                    tapoff = g;
                else if (k == DEV_ELEMENT_SCLK_TO_ROWCLK_BUF)
                    mux = g;
                // Only row-clock elements are expanded. Without this limit the search would spread
                // into the rest of the routing graph and could reach a spine tap that does not
                // clock this place.
                if (k != DEV_ELEMENT_ROWCLK_TAPOFF && k != DEV_ELEMENT_SCLK_TO_ROWCLK_BUF &&
                    k != DEV_ELEMENT_CLOCK_INVERT && k != DEV_ELEMENT_ROWCLK && k != DEV_ELEMENT_ROWCLK_DELAY &&
                    k != sclkmux)
                    continue;
                const std::vector<DEV_GLOBAL_ID> fanins = die->get_fanin_gids(g);
                for (auto it = fanins.rbegin(); it != fanins.rend(); ++it)
                    if (seen.insert(*it).second)
                        stack.push_back(*it);
            }
        }
        const std::string text = stl_sprintf("%s - %s - %s - %s - %s", rtm_gid_to_string(gid, die).c_str(),
                                             rtm_gid_to_string(clock_gid, die).c_str(),
                                             rtm_gid_to_string(tapoff, die).c_str(), rtm_gid_to_string(mux, die).c_str(),
                                             rtm_gid_to_string(spine, die).c_str());
        if (clock_gid == DEV_ILLEGAL_GLOBAL_ID) {
            // Logic-block places of the types before CARRY_CHAIN may lack a clock element and are
            // passed over. For a routing place, or for a type from CARRY_CHAIN on, it is a
            // failure.
            if (routing || lab_type >= static_cast<int>(HIPI::LAB_HIPI_TYPE::CARRY_CHAIN)) {
                rtm_dbg_print("   ERROR: no clock gid for hipi %s", text.c_str());
                ++failures;
            }
            return;
        }
        if (tapoff == DEV_ILLEGAL_GLOBAL_ID) {
            rtm_dbg_print("   ERROR: no row clock tapoff for %s hipi %s", routing ? "ROUTING" : "LAB", text.c_str());
            ++failures;
            return;
        }
        if (seen_tapoffs.insert(tapoff).second) {
            const int node_id = db->get_node_id(tapoff);
            const int block_id = node_id == -1 ? -1 : db->get_block_id(node_id);
            if (block_id == -1) {
                rtm_dbg_print("   ERROR: no block_id for tapoff for hipi %s", text.c_str());
                ++failures;
            } else if (mux == DEV_ILLEGAL_GLOBAL_ID) {
                rtm_dbg_print("   ERROR: no rowclk_mux for hipi %s", text.c_str());
                ++failures;
            } else {
                // A buffer must belong to a single block, as the trees file offsets per block and
                // measure them from the buffer. If buffer B was seen with block 4 and now turns up
                // under block 7, that is a failure and the first block stays on record.
                auto known = block_of_mux.find(mux);
                if (known != block_of_mux.end() && known->second != block_id) {
                    rtm_dbg_print("   ERROR: %u != %u for %s", static_cast<unsigned>(known->second),
                                  static_cast<unsigned>(block_id), text.c_str());
                    ++failures;
                } else {
                    block_of_mux.emplace(mux, block_id);
                    auto &list = muxes_of_block[block_id];
                    if (std::find(list.begin(), list.end(), mux) == list.end())
                        list.push_back(mux);
                }
            }
            // Tested inside the first visit to a tap-off, so a missing spine tap counts once per
            // tap-off and not once per place.
            if (spine == DEV_ILLEGAL_GLOBAL_ID) {
                rtm_dbg_print("   ERROR: no spine_tap for hipi %s", text.c_str());
                ++failures;
            }
        }
        // The tests form a chain that stops at the first fault, so one spine tap adds at most one
        // failure here. Node, direction and block are what rtm_get_spine_tap_mux() needs to form a
        // usable key.
        if (spine != DEV_ILLEGAL_GLOBAL_ID && seen_spine_taps.insert(spine).second) {
            const int node_id = db->get_node_id(spine);
            if (node_id == -1) {
                rtm_dbg_print("   ERROR: no node id for hipi %s", text.c_str());
                ++failures;
            } else if (db->get_node_direction(node_id) == CLK_DIRECTION_NONE) {
                rtm_dbg_print("   ERROR: no node direction for hipi %s", text.c_str());
                ++failures;
            } else if (db->get_node_type(node_id) == CLK_NODE_INVALID) {
                rtm_dbg_print("   ERROR: no node type for hipi %s", text.c_str());
                ++failures;
            } else if (db->get_block_type(node_id) == CLK_BLOCK_TYPE_NONE) {
                rtm_dbg_print("   ERROR: no block type for hipi %s", text.c_str());
                ++failures;
            } else if (db->get_block_id(node_id) == -1) {
                if (lab_type != static_cast<int>(HIPI::LAB_HIPI_TYPE::CARRY_CHAIN)) {
                    rtm_dbg_print("   ERROR: no block id for node %u, hipi %s", static_cast<unsigned>(node_id),
                                  text.c_str());
                } else if (!s_carry_reported) {
                    s_carry_reported = true;
                    rtm_dbg_print("   ERROR: no block id for node %u, carry hipi %s", static_cast<unsigned>(node_id),
                                  text.c_str());
                }
                ++failures;
            }
        }
    };

    rtm_dbg_print("Checking place block gids: %d", static_cast<int>(place->get_num_sites()));
    // Each site's id is derived again from its kind and coordinates, so the loop also proves that
    // the place data maps every site back to a legal id.
    for (size_t i = 0; i < place->get_num_sites(); ++i) {
        const DYGR_PLACE_ELEMENT *site = place->get_place_element(static_cast<DEV_GLOBAL_ID>(i));
        const DEV_GLOBAL_ID gid = site ? place->get_gid(site->kind, site->x, site->y, site->z) : DEV_ILLEGAL_GLOBAL_ID;
        RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
        check(gid);
    }
    rtm_dbg_print("Checking routing gids");
    for (size_t i = 0; i < route->get_num_elements(); ++i)
        check(route->get_gid_of_id(static_cast<uint32_t>(i)));

    for (const auto &[block_id, muxes] : muxes_of_block) {
        // Blocks with a number of buffers other than six are listed for the reader, but they do
        // not add to the failure count.
        if (muxes.size() == 6)
            continue;
        rtm_dbg_print("-- %u = %lu", static_cast<unsigned>(block_id), static_cast<unsigned long>(muxes.size()));
        for (DEV_GLOBAL_ID m : muxes)
            rtm_dbg_print("    %s", rtm_gid_to_string(m, die).c_str());
    }
    if (failures)
        rtm_dbg_print("%lu FAILURES", static_cast<unsigned long>(failures));
    else
        rtm_dbg_print("SUCCESS");
    return failures;
}
