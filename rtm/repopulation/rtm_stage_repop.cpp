// Stage repopulations (members of RTM_REPOPULATION, see rtm_depopulation_repop.h): kinds of
// routing registers that the compile flow places directly, each in a stage of its own, through
// the engine object's operations (one RTM_REPOPULATION per stage):
//   repopulate_carry_chain_hipis     registers fed by a carry-chain output, on their LAB's carry slot
//   repopulate_lutram_hipis          registers feeding a LUTRAM data input, on the nearest slot
//                                    upstream of that input's device port (devices with LUTRAM
//                                    routing registers only)
//   repopulate_floating_leim_hipis   unplaced latch-marked registers: split to one fan-out each and
//                                    placed to commit their clock routing, then left unplaced
//   p2c_first_stage                  periphery registers placed by the dedicated search from their
//                                    periphery ports (rtm_dedicated_repop.cpp)
#include <deque>
#include <functional>
#include <set>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_periphery.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "netlist/rtm_misc.h"
#include "repopulation/rtm_depopulation.h"
#include "repopulation/rtm_depopulation_atom_mod.h"
#include "repopulation/rtm_depopulation_repop.h"

namespace {

constexpr int PORT_LUTRAM_DATA = 83;
constexpr int FAMILY_TRAIT_LUTRAM_HIPI = 204, DEVICE_TRAIT_LUTRAM_HIPI = 42;

// A null output terminal gives an empty vector, so callers can treat a register without a Q
// terminal like one with no loads. They must test for empty before taking front().
std::vector<CDB_ATOM_ITERM *> flat_fanouts(const CDB_ATOM_OTERM *o)
{
    std::vector<CDB_ATOM_ITERM *> out;
    if (o)
        for (CDB_ATOM_ITERM *t : o->fanout(CDB_TRAVERSE_FLAT))
            out.push_back(t);
    return out;
}

// A null atom counts as not periphery, so a terminal's atom can be passed without a test first.
// Either of the two utility answers is enough.
bool is_periphery_atom(const CDB_ATOM_NODE *a)
{
    return a && (CUT_ATOM_UTIL::must_be_in_periphery(a) || CUT_ATOM_UTIL::is_periphery_ff(a));
}

} // namespace

namespace {

// One body serves both directions: TERM selects the terminal class, while PORT_TYPE is needed only
// to print the port's symbol. The result is signed and 64 bits wide so that -1 can mean "no single
// port" without clashing with a 32-bit GID.
template <typename TERM, typename PORT_TYPE>
int64_t top_level_port_gid(const CDB_ATOM_NODE *atom, const TERM *term)
{
    RTM_CHECK_TEXT(term != nullptr && term->get_atom() == atom, "term of atom");
    const int mappings = dev_num_port_mappings(term);
    // Only a terminal with exactly one port mapping has one device port to start a search from.
    // With zero, two or more, the terminal is logged and -1 returned, which periphery_port_map
    // turns into a failed check.
    if (mappings == 1)
        return dev_top_level_port_gid(term);
    rtm_dbg_print("Ignoring P2C/C2P repopulation for TERM %s of atom %i (%s) of type = %s: it has %d port mappings, but "
                  "we only deal with TERM with exact 1 port mapping",
                  dsym_enum_to_symbol(static_cast<PORT_TYPE>(term->get_port_type())).cname(),
                  static_cast<int>(atom->get_id()), atom->get_string_hpath().c_str(),
                  rtm_atom_wysiwyg_type_name(atom).c_str(), mappings);
    return -1;
}

} // namespace

int64_t rtm_top_level_port_gid_of_iterm(const CDB_ATOM_NODE *atom, const CDB_ATOM_ITERM *iterm)
{
    return top_level_port_gid<CDB_ATOM_ITERM, DB_INPUT_PORT_TYPE>(atom, iterm);
}

int64_t rtm_top_level_port_gid_of_oterm(const CDB_ATOM_NODE *atom, const CDB_ATOM_OTERM *oterm)
{
    return top_level_port_gid<CDB_ATOM_OTERM, DB_OUTPUT_PORT_TYPE>(atom, oterm);
}

// Selects registers by what drives their data input, not by their own type. Each match must be
// placed: a register that cannot be placed fails the check in the loop, so the return value is
// true whenever the function returns.
bool RTM_REPOPULATION::repopulate_carry_chain_hipis()
{
    const bool vb = cfg_is_on("repopulate_carry_chain_hipi_verbose", false);
    if (vb)
        rtm_dump_current_atom_netlist(m_facade, ".pre_carry_chain_repop");
    int count = 0;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg(a))
            continue;
        const CDB_ATOM_OTERM *src = rtm_ff_data_driver_oterm(a);
        // The port type below is read from the driver, so a register without one is logged and
        // passed over rather than ending the stage.
        if (src == nullptr) {
            rtm_dbg_print("Found a badly formed HIPI atom %d (%s)", static_cast<int>(a->get_id()), a->get_string_hpath().c_str());
            continue;
        }
        if (src->get_port_type() != DB_OPORT_CARRY_OUT)
            continue;
        const bool placed = place_carry_chain_hipi(a, m_die_info);
        if (vb)
            rtm_dbg_print("Found a carry chain hipi to place %d (%s)", static_cast<int>(a->get_id()), a->get_string_hpath().c_str());
        ++count;
        // Checked after the verbose line, so with verbose on the log already names the register
        // that could not be placed.
        RTM_CHECK_TEXT(placed, "place_carry_chain_hipi");
    }
    // One commit after the loop covers all placements of this stage. With nothing placed there is
    // no new clock routing to commit, so the call is skipped.
    if (count > 0) {
        m_lchip_mgr->commit_clock_routing();
        rtm_dbg_print("Repopulation: There were a total of %d repopulated carry chain", count);
    }
    return true;
}

// Unlike the carry-chain stage, a register that finds no legal slot is not an error here: it is
// skipped, stays uncounted and gets no lock mark.
bool RTM_REPOPULATION::repopulate_lutram_hipis()
{
    RTM_CHECK_TEXT(A2C_INTERFACE::get_instance() != nullptr, "a2c");
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    // Either the family trait or the device trait is enough to go on. With no current device, or
    // neither trait, there is nothing to do and the stage reports success.
    if (device == nullptr ||
        (!DEV_FAMILY_MANAGER::test_trait_of(device->get_basic_info().get_family_enum(), FAMILY_TRAIT_LUTRAM_HIPI) &&
         !DEV_PART_MANAGER::test_device_trait_of(device->get_basic_info().get_device_enum(), DEVICE_TRAIT_LUTRAM_HIPI)))
        return true;
    int count = 0;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg(a))
            continue;
        const std::vector<CDB_ATOM_ITERM *> fanouts = flat_fanouts(rtm_ff_q_oterm(a));
        // The size test must come first: it keeps front() away from an empty vector. A register
        // with two loads is refused even if both are LUTRAM data inputs, since a slot is searched
        // from one port only.
        if (fanouts.size() != 1 || fanouts.front()->get_port_type() != PORT_LUTRAM_DATA ||
            !fanouts.front()->get_atom()->is_lutram())
            continue;
        if (!place_at_closest_hipi(a, fanouts.front()))
            continue; // left to the repopulation of its tree
        // Only a placed register is marked, and one whose metadata already reads LOCKED is not
        // marked a second time.
        if (!(A2C_INTERFACE::get_instance()->get_atom_metadata(a, ZSYM::use("RETIMER_NO_TOUCH")) == ZSYM::use("LOCKED")))
            rtm_set_retimer_no_touch_locked(a);
        ++count;
    }
    if (count > 0) {
        m_lchip_mgr->commit_clock_routing();
        rtm_dbg_print("Repopulation: There were a total of %d repopulated LUTRAM HIPI", count);
    }
    return true;
}

// Returns only the copies made by splitting, not the registers that were split. The list is
// returned even if no placement succeeded, because the copies stay in the netlist either way.
std::vector<CDB_ATOM_NODE *> RTM_REPOPULATION::repopulate_floating_leim_hipis()
{
    std::vector<CDB_ATOM_NODE *> created;
    RTM_CHECK_TEXT(A2C_INTERFACE::get_instance() != nullptr, "a2c");
    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(m_atom_netlist, false);
    AMM_ATOM_MOD_UTILITY *amu = amm ? amm->get_utility(AMM_UTILITY_KIND_ATOM_MOD, 0) : nullptr;
    RTM_CHECK_TEXT(amu != nullptr, "atom mod utility");
    TDC_ATOM_NETLIST_TAINT_MANAGER *taint = tdc_get_atom_netlist_taint_manager();
    // The registers are gathered before any is changed, since splitting adds atoms to the netlist
    // that this loop walks.
    std::vector<CDB_ATOM_NODE *> floating;
    // A location index of -1 means unplaced. Registers that may not be modified or are marked
    // no-touch are left out, because the next step rewires their fan-outs.
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
        if (CUT_ATOM_UTIL::is_latch_marked_reg(a) && a->get_location_index() == -1 && a->is_modifiable() &&
            !rtm_atom_is_retimer_no_touch(a))
            floating.push_back(a);
    int count = 0;
    for (CDB_ATOM_NODE *a : floating) {
        std::vector<CDB_ATOM_NODE *> group{a};
        CDB_ATOM_OTERM *q = rtm_ff_q_oterm(a);
        // Each pass hands one fan-out to a new copy until the original keeps one. A register with
        // 4 fan-outs gives 3 copies and a group of 4 registers, each to be placed for its own
        // load. The loop relies on every split lowering the fan-out count.
        while (q && q->get_num_fanouts(CDB_TRAVERSE_FLAT) > 1) {
            CDB_ATOM_NODE *copy = rtm_split_off_first_fanout(q, amu);
            RTM_CHECK_TEXT(copy != nullptr, "split");
            group.push_back(copy);
            created.push_back(copy);
            // Reported after every split, so that the timing side knows the netlist it analysed
            // has changed.
            if (taint)
                taint->indicate_that_atom_netlist_is_modified();
        }
        for (CDB_ATOM_NODE *r : group) {
            const std::vector<CDB_ATOM_ITERM *> fanouts = flat_fanouts(rtm_ff_q_oterm(r));
            // A floating register must have at least one load: the search starts from its load's
            // port. One without a fan-out passes the split loop untouched and fails here.
            RTM_CHECK_TEXT(!fanouts.empty(), "fanout");
            // A register with no legal slot keeps its unplaced location and is just not counted.
            if (place_at_closest_hipi(r, fanouts.front()))
                ++count;
        }
    }
    if (count > 0) {
        m_lchip_mgr->commit_clock_routing();
        // The reset has to follow the commit, which needs the registers placed. Index -1 is the
        // value the filter at the top tests, so originals and copies count as unplaced again. If
        // count is 0 no location was set, so there is nothing to reset.
        for (CDB_ATOM_NODE *r : created)
            r->set_location(0, -1);
        for (CDB_ATOM_NODE *r : floating)
            r->set_location(0, -1);
        rtm_dbg_print("Repopulation: There were a total of %d repopulated floating LEIM HIPIs", count);
        rtm_dbg_print("Repopulation: There were a total of %u HIPIs duplicated", static_cast<unsigned>(created.size()));
    }
    return created;
}

// Searches upstream from the load's device port, takes the slot, then records it on the atom.
// False means only that no legal slot was found, and the register is then unchanged. The load must
// have exactly one port mapping, otherwise the start of the search would be ambiguous.
bool RTM_REPOPULATION::place_at_closest_hipi(CDB_ATOM_NODE *reg, const CDB_ATOM_ITERM *iterm)
{
    RTM_CHECK_TEXT(iterm != nullptr && dev_num_port_mappings(iterm) == 1, "top_level_port_gid");
    const uint32_t port = dev_top_level_port_gid(iterm);
    // This first search ignores legality and asks only whether the device has a routing register
    // upstream of the port at all. None is a broken assumption and fails the check; having some
    // but none legal is an ordinary miss, handled below.
    RTM_CHECK_TEXT(find_closest_hipi_upstream(port) != -1, "closest hipi");
    // The nearest slot the legality manager lets the register take (a slot already taken, or one
    // whose clock the region's lines or the block's clock muxes cannot carry, is passed over), as
    // the other placements do.
    const int64_t found = find_closest_hipi_upstream(port, [&](uint32_t g) { return is_location_legal(g, reg, true); });
    if (found == -1) {
        rtm_dbg_print("Repopulation: no legal routing register upstream of GID %u for atom %d (%s)", port,
                      static_cast<int>(reg->get_id()), reg->get_string_hpath().c_str());
        return false;
    }
    const uint32_t gid = static_cast<uint32_t>(found);
    place_hipi(gid, reg, true);
    // The location is stored as a pair, element type and GID, so the die description must know the
    // GID. Without die info the description is null and the check fails.
    const DEV_ELEMENT_DESC *desc = m_die_info ? m_die_info->get_element_desc(gid) : nullptr;
    RTM_CHECK_TEXT(desc != nullptr && desc->element_enum != DEV_ELEMENT_INVALID, "element description");
    reg->set_location(static_cast<int>(desc->element_enum), static_cast<int32_t>(gid));
    if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
        rtm_dbg_print("Repopulation: Placing atom %d HIPI to GID %u (%s)", static_cast<int>(iterm->get_atom()->get_id()), gid,
                      m_die_info->get_gid_name(gid).c_str());
    return true;
}

// Breadth-first walk against the signal direction, so "closest" means the fewest fan-in steps, not
// the shortest delay. The start GID itself is tested first. If port P is fed by A and B, B is a
// routing register and so is C behind A, then B (1 step) wins over C (2 steps). An empty predicate
// accepts every routing register; -1 means the reachable fan-in is exhausted.
int64_t RTM_REPOPULATION::find_closest_hipi_upstream(uint32_t gid, const std::function<bool(uint32_t)> &takes) const
{
    std::deque<uint32_t> queue{gid};
    std::set<uint32_t> visited{gid};
    while (!queue.empty()) {
        const uint32_t g = queue.front();
        queue.pop_front();
        // A routing register that the predicate refuses is not a dead end: the walk goes on
        // through its fan-ins, so slots further upstream can still be found.
        if (m_hipi_util_sys->is_hipi(g) && (!takes || takes(g)))
            return g;
        if (m_die_info)
            for (DEV_GLOBAL_ID f : m_die_info->get_fanin_gids(g))
                if (visited.insert(f).second)
                    queue.push_back(f);
    }
    return -1;
}

// Gives each register the device port from which its dedicated search starts. With p2c set this is
// the output port driving the register's data input; otherwise it is a periphery input port that
// the register drives. Registers that do not fit the chosen direction fail a check, so the lists
// must be sorted beforehand.
RTM_REPOP_CANDIDATE_MAP RTM_REPOPULATION::periphery_port_map(const std::vector<CDB_ATOM_NODE *> &regs, bool p2c) const
{
    RTM_REPOP_CANDIDATE_MAP map;
    for (CDB_ATOM_NODE *reg : regs) {
        int64_t gid = -1;
        if (p2c) {
            const CDB_ATOM_ITERM *d = rtm_ff_data_in_iterm(reg);
            // A constant data input has no periphery driver to start from, so it is ruled out
            // before the source is fetched.
            RTM_CHECK_TEXT(d != nullptr && !d->is_vcc_or_gnd(), "data input");
            const CDB_ATOM_OTERM *src = d->get_source(CDB_TRAVERSE_FLAT);
            RTM_CHECK_TEXT(src != nullptr && is_periphery_atom(src->get_atom()), "periphery driver");
            gid = rtm_top_level_port_gid_of_oterm(src->get_atom(), src);
        } else {
            // The periphery side: the first fan-out on a periphery atom (this host names no side
            // by an instance assignment; its periphery atoms are the I/O pads).
            const CDB_ATOM_ITERM *side = nullptr;
            for (const CDB_ATOM_ITERM *t : flat_fanouts(rtm_ff_q_oterm(reg)))
                if (is_periphery_atom(t->get_atom())) {
                    side = t;
                    break;
                }
            RTM_CHECK_TEXT(side != nullptr, "periphery side");
            gid = rtm_top_level_port_gid_of_iterm(side->get_atom(), side);
        }
        // Catches the -1 given for a terminal without exactly one port mapping. After it, the cast
        // to 32 bits cannot turn the -1 into a false GID.
        RTM_CHECK_TEXT(gid != -1, "top_level_port_gid");
        map[reg] = static_cast<uint32_t>(gid);
    }
    return map;
}

// Sorts the candidates by direction, then either leaves the placing to another step or runs both
// dedicated searches itself. The result is false only when one of those searches fails.
bool RTM_REPOPULATION::p2c_first_stage()
{
    rtm_dbg_print("P2C/C2P Repopulation first-stage");
    std::vector<CDB_ATOM_NODE *> p2c, c2p;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg(a) || is_pass_through_atom(a))
            continue;
        // The order of the tests decides: a register that matches both directions is handled as
        // P2C only, so no register enters both lists.
        if (rtm_is_p2c_hipi_candidate(a))
            p2c.push_back(a);
        else if (rtm_is_c2p_hipi_candidate(a))
            c2p.push_back(a);
    }
    const bool in_post_plan = cfg_is_on("rtm_do_p2c_repopulation_in_post_plan", true);
    const bool commit_if_placed = cfg_is_on("rtm_commit_hipi_clock_routing_if_p2c2p_hipi_already_placed_in_plan", true);
    if (p2c.empty() && c2p.empty())
        return true;
    // On by default. Nothing is placed here in that case; the stage at most commits the clock
    // routing, and still reports success.
    if (in_post_plan) {
        if (commit_if_placed)
            m_lchip_mgr->commit_clock_routing();
        return true;
    }
    const RTM_REPOP_CANDIDATE_MAP p2c_map = periphery_port_map(p2c, true);
    rtm_dbg_print("dedicated p2c depopulation first-stage");
    const bool r1 = dedicated_p2c_repopulate(p2c, p2c_map, true);
    const RTM_REPOP_CANDIDATE_MAP c2p_map = periphery_port_map(c2p, false);
    rtm_dbg_print("dedicated c2p depopulation first-stage");
    // The short circuit skips the C2P search once the P2C search has failed. The C2P map is built
    // before this, so its checks run in either case.
    const bool result = r1 && dedicated_p2c_repopulate(c2p, c2p_map, false);
    // Runs even after a failed search, so whatever was placed before the failure still gets its
    // clock routing committed.
    m_lchip_mgr->commit_clock_routing();
    return result;
}
