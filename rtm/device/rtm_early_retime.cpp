// Device data of one early-retiming call.
#include "device/rtm_early_retime.h"

#include <memory>
#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/hipi/hipi_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "repopulation/rtm_depop_util.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"

// Gathers what one early-retiming call needs to know about the device and shares it through this
// pointer. rtm_run_early_retime_call creates the data object, whose constructor fills the
// per-location gid cache, and marks the registers to keep before it runs the core. The clock
// delays and the slot gids are separate steps: compute_clk_oterm_ic_delays and compute_slot_gids
// must run before their getters have anything to return. compute_slot_gids reads the gid cache, so
// it depends on the cache having been loaded for post-placement use. The pointer is plain shared
// state, and a nested call works on the data of the outer one.
RTM_EARLY_RETIME *er_data = nullptr;

namespace {

// Bounds the work on a clock with a huge fan-out; only edges that pass the delay filter count
// towards it.
constexpr int MAX_CLK_IC_EDGES = 10000;
// Ten gids at six positions each cover positions 0 to 59 of a location.
constexpr int MIN_CACHED_GIDS_PER_LOCATION = 10;
constexpr int POSITIONS_PER_CACHED_GID = 6;

// A delay that holds a value (not unset, not unbounded).
bool is_defined(int32_t d)
{
    // The literal 0x80000001 is unsigned, so it is cast to compare as the negative value
    // -2147483647. Any other value, zero and negatives included, counts as defined.
    return d != static_cast<int32_t>(0x80000001) && d != 0x7fffffff;
}

// Null when there is no current device; callers that need the die assert on it themselves.
const DYGR_DIE_INFO *early_retime_current_die()
{
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    return device ? device->get_die_info() : nullptr;
}

// Every atom of the netlist, black-box contents included; a null atom is an internal error.
template <class FN>
void for_each_hier_atom(const CDB_ATOM_NETLIST *atoms, FN &&fn)
{
    for (CDB_ATOM_NODE *atom : atoms->nodes(CDB_TRAVERSE_HIER)) {
        RTM_CHECK_TEXT(atom != nullptr, "atom");
        fn(atom);
    }
}

} // namespace

RTM_EARLY_RETIME::RTM_EARLY_RETIME(const RTM_ITERM_SET &first_iterm_set, const RTM_ITERM_SET &second_iterm_set)
    : m_first_iterm_set(first_iterm_set), m_second_iterm_set(second_iterm_set)
{
    // Loading here means the cache is ready before any method can look into it. With the
    // post-placement option off it stays empty.
    load_hipi_gid_cache();
}

bool RTM_EARLY_RETIME::in_first_iterm_set(const CDB_ATOM_ITERM *iterm) const
{
    // An empty set answers false without hashing the pointer.
    return !m_first_iterm_set.empty() && m_first_iterm_set.find(iterm) != m_first_iterm_set.end();
}

bool RTM_EARLY_RETIME::in_second_iterm_set(const CDB_ATOM_ITERM *iterm) const
{
    return !m_second_iterm_set.empty() && m_second_iterm_set.find(iterm) != m_second_iterm_set.end();
}

bool RTM_EARLY_RETIME::is_min_reg_ff(const CDB_ATOM_NODE *atom) const
{
    return !m_min_reg_ffs.empty() && m_min_reg_ffs.find(atom) != m_min_reg_ffs.end();
}

// Walks the route info's hash once and groups the gids of the wanted elements by their x/y
// location. compute_slot_gids later picks from a location's list by index, so the order in which
// gids are appended here decides which position gets which gid.
void RTM_EARLY_RETIME::load_hipi_gid_cache()
{
    if (!RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT)
        return;
    GEN_PROFILER profiler("RTM", "RTM_EARLY_RETIME::load_hipi_gid_cache");
    const DYGR_DIE_INFO *die = early_retime_current_die();
    RTM_ASSERT(die != nullptr);
    const DYGR_ROUTE_INFO *route = die->get_route_info();
    RTM_ASSERT(route != nullptr);
    for (auto it = route->get_begin_itr_hipi_hash(); it != route->get_end_itr_hipi_hash(); ++it) {
        const DEV_GLOBAL_ID gid = it->first;
        const DYGR_ROUTE_ELEMENT *e = route->get_route_element(gid);
        // A gid in the hash may have no route element, and then there are no coordinates to file
        // it under.
        if (!e)
            continue;
        const int kind = static_cast<int>(e->get_element_enum());
        // Elements of kind 282 are all kept, those of kind 281 only when their index is a multiple
        // of 8: indices 0, 8 and 16 enter the list, 7 and 9 do not.
        if (kind == 282 || (kind == 281 && e->get_index() % 8 == 0))
            m_hipi_gid_cache[{e->get_x(), e->get_y()}].push_back(static_cast<int>(gid));
    }
}

// Tests in order of priority. A marked routing register is decided by its no-touch state alone, so
// its placement is not looked at. Another register is kept when it has any placement, and an
// unplaced one only under the freeze option.
bool RTM_EARLY_RETIME::min_reg_rule_a(const CDB_ATOM_NODE *atom) const
{
    if (CUT_ATOM_UTIL::is_hipi_marked_reg(atom))
        return rtm_atom_is_retimer_no_touch(atom);
    if (atom->get_eplace_location() != CDB_NO_LOCATION || atom->get_location_index() != -1)
        return true;
    if (!RTM_CFG::RTM_EARLY_RETIMING_FREEZE_NON_CHAINS)
        return false;
    // An unplaced register keeps its register unless it continues a register chain.
    const CDB_ATOM_NODE *driver = rtm_ff_data_driver_atom(atom);
    // A register fed by another flip-flop gives false; one fed by logic, or with no driver atom at
    // all, gives true.
    return !(driver && driver->is_ff());
}

// The second condition after placement. For a marked register it repeats the answer of
// min_reg_rule_a, so it only changes the outcome for the others: these are kept only when the
// setting below is on, and it defaults to off.
bool RTM_EARLY_RETIME::min_reg_rule_b(const CDB_ATOM_NODE *atom) const
{
    if (CUT_ATOM_UTIL::is_hipi_marked_reg(atom))
        return rtm_atom_is_retimer_no_touch(atom);
    // Read once per process; a later change of the setting is not seen.
    static const bool s_min_reg_non_hipi = cfg_is_on("rtm_ppr_min_reg_non_hipi", false);
    return s_min_reg_non_hipi;
}

// Adds to the set and does not clear it, so a second run extends the earlier result.
void RTM_EARLY_RETIME::mark_min_reg_ffs(const CDB_ATOM_NETLIST *atoms)
{
    RTM_ASSERT(atoms != nullptr);
    for_each_hier_atom(atoms, [&](const CDB_ATOM_NODE *atom) {
        if (!atom->is_ff())
            return;
        // Before placement min_reg_rule_a decides alone; after placement both rules must agree.
        if (min_reg_rule_a(atom) && (!RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT || min_reg_rule_b(atom)))
            m_min_reg_ffs.insert(atom);
    });
}

// Works in two passes: first it finds the distinct clock sources, then it averages the delays of
// each source's edges per corner. Every source and corner pair handled gets an entry, even if the
// source has no usable edge, so get_clk_oterm_ic_delay finds it and returns zeros.
void RTM_EARLY_RETIME::compute_clk_oterm_ic_delays(const RTM_CORNER_MGR *corner_mgr, const CDB_ATOM_NETLIST *atoms,
                                                   const TDB_NETLIST *tdb)
{
    RTM_ASSERT(corner_mgr != nullptr && atoms != nullptr && tdb != nullptr);
    RTM_CHECK_TEXT(corner_mgr->get_num_corners() >= 1, "rtm_corner_mgr->get_num_corners() >= 1");

    // Global clock sources, each once, in the order they are first met.
    std::vector<const CDB_ATOM_OTERM *> clk_oterms;
    // The set only filters duplicates. Walking it instead of the vector would visit the sources in
    // address order, which can differ from run to run.
    std::set<const CDB_ATOM_OTERM *> seen;
    for_each_hier_atom(atoms, [&](const CDB_ATOM_NODE *atom) {
        if (!atom->is_ff())
            return;
        const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK);
        if (!clk || !clk->is_global())
            return;
        const CDB_ATOM_OTERM *src = clk->get_source();
        if (src && seen.insert(src).second)
            clk_oterms.push_back(src);
    });

    for (const CDB_ATOM_OTERM *oterm : clk_oterms) {
        // The interconnect edges that carry a delay, at most MAX_CLK_IC_EDGES of them.
        std::vector<const TDB_EDGE *> edges;
        for (const CDB_ATOM_ITERM *sink : rtm_collect_fanout_iterms(oterm)) {
            if (static_cast<int>(edges.size()) >= MAX_CLK_IC_EDGES)
                break;
            const TDB_EDGE *edge = tdb->get_ic_edge_to_iterm(sink);
            // This filter looks at the max/rise delay without naming a corner, and the surviving
            // edges serve all corners and kinds. A single corner can still hold an undefined
            // value, which is why the sums below test each delay again.
            if (edge && edge->get_delay(TDB_MAX, TDB_RISE) >= 1)
                edges.push_back(edge);
        }
        for (int c = 0; c < corner_mgr->get_num_corners(); ++c) {
            const TDB_CORNER *corner = corner_mgr->get_corner(c);
            // The two arrays are read in step: index 0 is max/rise, 1 min/rise, 2 max/fall, 3
            // min/fall. This order must match the one documented for RTM_CLK_IC_DELAYS.
            static constexpr TDB_MAXMIN mm[4] = {TDB_MAX, TDB_MIN, TDB_MAX, TDB_MIN};
            static constexpr TDB_DELAY_EDGE de[4] = {TDB_RISE, TDB_RISE, TDB_FALL, TDB_FALL};
            // 64-bit sums over the defined values only: an undefined delay neither adds to a kind's
            // sum nor to its count.
            int64_t sums[4] = {0, 0, 0, 0};
            int64_t counts[4] = {0, 0, 0, 0};
            for (const TDB_EDGE *edge : edges)
                for (int k = 0; k < 4; ++k) {
                    const int32_t d = edge->get_delay(mm[k], de[k], corner);
                    if (!is_defined(d))
                        continue;
                    sums[k] += d;
                    ++counts[k];
                }
            RTM_CLK_IC_DELAYS delays;
            // Each kind is divided by its own count, with truncation: delays of 100 and 201 plus
            // one undefined value give 301 / 2 = 150. A kind without defined values keeps the
            // initial 0, which also avoids a division by zero.
            for (int k = 0; k < 4; ++k)
                if (counts[k] > 0)
                    delays.d[k] = static_cast<int32_t>(sums[k] / counts[k]);
            m_clk_oterm_to_ic_delay_hash.insert({oterm, corner}, delays);
        }
    }
}

void RTM_EARLY_RETIME::get_clk_oterm_ic_delay(const CDB_ATOM_OTERM *clk_oterm, const TDB_CORNER *corner,
                                              int32_t out[4]) const
{
    auto find_it = m_clk_oterm_to_ic_delay_hash.find({clk_oterm, corner});
    RTM_ASSERT(find_it != m_clk_oterm_to_ic_delay_hash.end());
    for (int k = 0; k < 4; ++k)
        out[k] = find_it->second.d[k];
}

// Resolves a gid for each keeper site of the view. A routing element brings its own; an input term
// gets one derived from the place of its atom. Slots of other types are left out of the map, and
// get_slot_gid reports -1 for them.
void RTM_EARLY_RETIME::compute_slot_gids(const RTM_HIPI_SLOT_MGR *slot_mgr)
{
    RTM_ASSERT(slot_mgr != nullptr);
    const RTM_RNL_NETLIST &view = *slot_mgr->get_rnl_netlist();
    const DYGR_DIE_INFO *die = early_retime_current_die();
    const HIPI::UTIL hipi_util(DMGR_UTILITY::get_current_device());
    const int count = view.get_node_count();
    for (int id = 0; id < count; ++id) {
        RNL_NODE node = view.get_node(id);
        if (node.is_null() || !slot_mgr->is_node_keeper_site(node))
            continue;
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(node, *slot_mgr);
        if (slot.get_type() == RTM_NODE_TYPE_ITERM) {
            const TDB_NODE *tdb_node = view.get_tdb_node(node);
            const CDB_ATOM_ITERM *iterm = tdb_node ? tdb_node->get_iterm() : nullptr;
            RTM_ASSERT(iterm != nullptr);
            RTM_ASSERT(die != nullptr);
            const CDB_ATOM_NODE *atom = iterm->get_atom();
            const DYGR_PLACE_ELEMENT *place =
                atom ? die->get_place_info()->get_place_element(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()))
                     : nullptr;
            RTM_CHECK_TEXT(place != nullptr, "place != nullptr");
            const int port = iterm->get_port_type();
            int gid = -1;
            // These input ports of a combinational cell do not use the location's cached list:
            // their gid is the first carry-chain register found one row up, at y + 1.
            if (atom->is_lcell_comb() && (port == 2 || port == 3 || port == 273)) {
                bool found_gid = false;
                for (DEV_GLOBAL_ID g : die->get_place_info()->get_gids_at(place->x, place->y + 1))
                    if (hipi_util.get_lab_hipi_type(g) == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN) {
                        gid = static_cast<int>(g);
                        found_gid = true;
                        break;
                    }
                RTM_ASSERT(found_gid);
            } else {
                // Needs the cache that load_hipi_gid_cache fills after placement; for a location
                // without cached gids the list is empty and the size check below does not hold.
                const std::vector<int> &vec_of_gid = m_hipi_gid_cache[{place->x, place->y}];
                RTM_CHECK_TEXT(vec_of_gid.size() >= MIN_CACHED_GIDS_PER_LOCATION, "vec_of_gid.size() >= 10");
                // Six neighbouring positions share one gid: z = 13 gives 13 / 6 = 2, the third
                // entry.
                const size_t k = static_cast<size_t>(place->z) / POSITIONS_PER_CACHED_GID;
                // A position past the cached list has no slot gid of its own.
                RTM_CHECK_TEXT(k < vec_of_gid.size(), "k / 6 < vec_of_gid.size()");
                gid = vec_of_gid[k];
            }
            m_slot_gid_map.insert(slot.get_id(), gid);
        } else if (slot.get_type() == RTM_NODE_TYPE_RE) {
            RTM_CHECK_TEXT(slot.is_dev_global_id(), "is_dev_global_id()");
            m_slot_gid_map.insert(slot.get_id(), static_cast<int>(slot.get_gid()));
        }
    }
}

int RTM_EARLY_RETIME::get_slot_gid(const RTM_HIPI_SLOT &slot) const
{
    if (!RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT)
        return -1;
    // A slot without a gid of its own (or not looked at) is not entered: 0 is a real gid.
    auto it = m_slot_gid_map.find(slot.get_id());
    return it == m_slot_gid_map.end() ? -1 : it->second;
}

bool rtm_run_early_retime_call(const RTM_ITERM_SET &first_iterm_set, const RTM_ITERM_SET &second_iterm_set,
                               const CDB_ATOM_NETLIST *atoms, const std::function<bool()> &core)
{
    std::unique_ptr<RTM_EARLY_RETIME> owned;
    // Only the call that finds no data creates and marks it. A nested call keeps the outer data,
    // and its own two sets are then not used.
    if (er_data == nullptr) {
        owned = std::make_unique<RTM_EARLY_RETIME>(first_iterm_set, second_iterm_set);
        er_data = owned.get();
        er_data->mark_min_reg_ffs(atoms);
    }
    // Declared after owned and therefore destroyed before it, so er_data is already null when the
    // object is freed. In a nested call owned is empty and the outer pointer is left alone.
    struct CLEAR
    {
        std::unique_ptr<RTM_EARLY_RETIME> &owned;
        ~CLEAR()
        {
            if (owned && er_data == owned.get())
                er_data = nullptr;
        }
    } clear{owned};
    return core();
}
