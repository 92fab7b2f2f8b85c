// Constrained repopulation and the user's register constraints (see rtm_constrained_repop.h).
#include "repopulation/rtm_constrained_repop.h"

#include <algorithm>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_dev_hipi_constraint_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/support/msg/msg_post.h"
#include "host/device/ztk/ztk_stitched_network.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_msg.h"
#include "repopulation/rtm_depopulation.h"
#include "repopulation/rtm_depopulation_repop.h"

namespace {

// Goes by the mark on the atom, wherever the atom sits. Whether a location is a routing-register
// slot is a separate question, put to m_hipi_util_sys with a gid.
bool is_hipi(const CDB_ATOM_NODE *a) { return CUT_ATOM_UTIL::is_hipi_marked_reg(a); }

// A routing register the carry-chain stage has already put in its LAB's carry slot (fed by a
// carry out, located): the solve passes over it as the tree solve passes over its pass-through
// registers, so that a carry design's other routing registers are still placed.
bool is_placed_carry_register(const CDB_ATOM_NODE *a)
{
    // A location index of -1 means not placed. An unplaced register fed by a carry out is
    // therefore still one the solve has to handle.
    if (!is_hipi(a) || a->get_location_index() == -1)
        return false;
    const CDB_ATOM_OTERM *src = rtm_ff_data_driver_oterm(a);
    return src != nullptr && src->get_port_type() == DB_OPORT_CARRY_OUT;
}

// Returns null and sets inverted to false when the atom has no clock input. The legality methods
// take a null clock as nothing to check or record.
const CDB_ATOM_OTERM *clock_source(const CDB_ATOM_NODE *atom, bool &inverted)
{
    const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK);
    inverted = clk && clk->is_inverted();
    return clk ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
}

// Constraints are looked up under the name of the register output where there is one, otherwise
// under the name of the atom itself.
const HDB_INSTANCE_NAME *output_name(const CDB_ATOM_NODE *a)
{
    const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
    return q && q->get_instance_name() ? q->get_instance_name() : a->get_instance_name();
}

std::string output_path(const CDB_ATOM_NODE *a)
{
    const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
    return q ? q->get_string_hpath() : a->get_string_hpath();
}

void post_failed_assignment(const CDB_ATOM_NODE *a)
{
    std::unique_ptr<MSG_POST> msg(make_msg_failed_hipi_assignment(a->get_string_hpath().c_str()));
    msg->post();
}

// Fetched at the moment an attribute has to be written, so a netlist in which no register carries
// the option gets by without an interface.
CGA_INTERFACE *cga_or_die()
{
    CGA_INTERFACE *cga = cga_current_interface();
    RTM_CHECK_TEXT(cga != nullptr, "cga_interface");
    return cga;
}

} // namespace

// ---------------------------------------------------------------- the user's register constraints

void RTM_CONSTRAINED_REPOP::apply_bypass_constraints(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist)
{
    GEN_PROFILER profiler("RTM", "RTM Applying ACF Register Bypass Constraints");
    const RTM_ZSF zsf(facade, false);
    for (CDB_ATOM_NODE *a : atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        bool value = false;
        // The return value says whether the option exists and value holds its setting, so a user's
        // explicit "off" is written too, as false.
        if (a->is_ff() && zsf.get_instance_bool_option(a->get_instance_name(), ACF_REGISTER_BYPASS, value))
            cga_or_die()->set_bool_attribute(a, CGA_ATTR_REGISTER_BYPASS, value);
    }
}

// Sets the power-up level on the atom itself. The attribute interface is needed just for the
// don't-care flag, so here its absence is tolerated instead of being a failed check.
void RTM_CONSTRAINED_REPOP::apply_initial_state_constraints(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist)
{
    GEN_PROFILER profiler("RTM", "RTM Applying ACF Register Initial State Constraints");
    const RTM_ZSF zsf(facade, false);
    for (CDB_ATOM_NODE *a : atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        bool value = false;
        if (a->is_ff() && zsf.get_instance_bool_option(a->get_instance_name(), ACF_REGISTER_INITIAL_STATE, value)) {
            a->set_power_up_high(value);
            // The power-up value is the user's now: it is no longer open.
            if (CGA_INTERFACE *cga = cga_current_interface(); cga && cga->has_attribute(a, CGA_ATTR_POWER_UP_DONT_CARE))
                cga->set_bool_attribute(a, CGA_ATTR_POWER_UP_DONT_CARE, false);
        }
    }
}

void RTM_CONSTRAINED_REPOP::apply_pulse_width_constraints(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist)
{
    GEN_PROFILER profiler("RTM", "RTM Applying ACF Register Pulse Width Constraints");
    const RTM_ZSF zsf(facade, false);
    for (CDB_ATOM_NODE *a : atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        ACF_ENUM_VALUE_ENUM value{};
        if (!a->is_ff() || !zsf.get_instance_enum_option(a->get_instance_name(), ACF_REGISTER_PULSE_WIDTH, value))
            continue;
        int pulse = -1;
        // Maps the option's enum to the plain numbers 0 to 3 the attribute takes. A value outside
        // these four is reported as an internal error and not passed on as the initial -1.
        switch (value) {
        case ACF_ENUM_PULSE_WIDTH_0: pulse = 0; break;
        case ACF_ENUM_PULSE_WIDTH_1: pulse = 1; break;
        case ACF_ENUM_PULSE_WIDTH_2: pulse = 2; break;
        case ACF_ENUM_PULSE_WIDTH_3: pulse = 3; break;
        default: RTM_INTERNAL_ERROR("Illegal pulse width constraint found: %d", static_cast<int>(value));
        }
        cga_or_die()->set_attribute(a, CGA_ATTR_PULSE_WIDTH, pulse);
    }
}

// ---------------------------------------------------------------- construction

RTM_CONSTRAINED_REPOP::RTM_CONSTRAINED_REPOP(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist)
    : m_atom_netlist(atom_netlist), m_facade(facade)
{
    // A null facade ends up in the check below just like a facade without an action point.
    CMP_ACTION_POINT_INSTANCE *ap = facade ? facade->get_cmp_action_point_instance() : nullptr;
    RTM_CHECK_TEXT(ap != nullptr, "cmp_action_point_instance != NULL");
    CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(ap);
    RTM_CHECK_TEXT(entries != nullptr, "db_entries");
    CDB_CHIP_DB_ENTRY *chip = entries->get_chip_db_entry();
    RTM_CHECK_TEXT(chip != nullptr, "chip_entry");
    m_zsf = std::make_unique<RTM_ZSF>(facade, false);
    m_hipi_util_sys = std::make_unique<HIPI::UTIL>();
    m_stitch_util = std::make_unique<ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL>();
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    // Stays null without a current device. The later methods test for that or fail a check on the
    // element description.
    m_die_info = device ? device->get_die_info() : nullptr;
    // A plain pointer to what m_stitch_util hands out, so the utility has to stay alive as long as
    // the pointer is used. The maps built next are what get_node_of_iterm relies on in
    // solve_driver.
    m_stitched_network = &m_stitch_util->get_stitched_network(atom_netlist, chip);
    m_stitch_util->build_netlist_to_stitched_network_maps(atom_netlist);
    m_verbose = cfg_is_on("rtm_constrained_repop_verbose", false);
    m_lchip_mgr = std::make_unique<LCHIP_HIPI_MANAGER>(chip);
}

// Defaulted here, where the types behind the owning pointers are complete; in a header with mere
// forward declarations unique_ptr could not delete them.
RTM_CONSTRAINED_REPOP::~RTM_CONSTRAINED_REPOP() = default;

// ---------------------------------------------------------------- legality

bool RTM_CONSTRAINED_REPOP::is_legal_gid(uint32_t gid, CDB_ATOM_NODE *atom)
{
    // First the kind of slot, then the clock. A register without a clock source fits any
    // routing-register slot, as there is nothing that could conflict.
    if (!m_hipi_util_sys->is_hipi(gid))
        return false;
    bool inverted = false;
    const CDB_ATOM_OTERM *clock = clock_source(atom, inverted);
    if (clock == nullptr)
        return true;
    // Asks without recording anything. A caller that takes the slot has to follow up with
    // place_in_legality_manager, or later questions would not know of this clock.
    auto [legal, type] = m_lchip_mgr->can_place(gid, clock, inverted, true);
    if (!legal)
        rtm_dbg_print("Constrained Repopulation: %u is illegal for HiPi atom %d-%s due to %s", gid,
                      static_cast<int>(atom->get_id()), atom->get_string_hpath().c_str(),
                      LCHIP_HIPI_CONFLICT::describe_conflict_type(type));
    return legal;
}

// Records the clock of the register at the slot, so that the next is_legal_gid takes it into
// account. A refusal here is a failed check and not a result, so the caller should have settled
// legality beforehand.
void RTM_CONSTRAINED_REPOP::place_in_legality_manager(uint32_t gid, CDB_ATOM_NODE *atom)
{
    bool inverted = false;
    const CDB_ATOM_OTERM *clock = clock_source(atom, inverted);
    if (clock == nullptr)
        return;
    const bool place_ok = m_lchip_mgr->place(gid, clock, inverted, true);
    RTM_CHECK_TEXT(place_ok, "place_ok");
}

// True when there is at least one register to look at and none is without a location; a netlist
// with none gives false, which is why solve tests for that case separately. Registers already in
// carry slots are passed over. Locations set by apply_location_assignments count as well, so user
// assignments have to cover either all of the counted registers or none of them.
bool RTM_CONSTRAINED_REPOP::all_hipi_placed() const
{
    bool located = false, unlocated = false;
    // The conditional picks which of the two flags is set, so one pass finds out whether both
    // kinds occur.
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
        if (is_hipi(a) && !is_placed_carry_register(a))
            (a->get_location_index() != -1 ? located : unlocated) = true;
    if (located && unlocated)
        RTM_INTERNAL_ERROR("Error: Repopulation called with netlist that contains a mix of placed and unplaced HIPI "
                           "atoms. This is unsupported and scary.");
    return located;
}

// ---------------------------------------------------------------- location assignments

bool RTM_CONSTRAINED_REPOP::place_carry_chain_auto(CDB_ATOM_NODE *reg)
{
    // A user assignment that does not fit the netlist gets the register's message, not a stop.
    const CDB_ATOM_ITERM *d = reg->get_input_term_by_type(DB_IPORT_D);
    const CDB_ATOM_OTERM *src = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
    const CDB_ATOM_NODE *lut = src ? src->get_atom() : nullptr;
    // The register goes to the LAB flip-flop at the coordinates of the LUT driving its D input. A
    // missing input, source, LUT, placement or die info each leads to the illegal id and thereby
    // to the single refusal path below.
    const DEV_GLOBAL_ID site =
        lut && lut->is_lcell_comb() && lut->is_placed() && m_die_info
            ? m_die_info->get_place_info()->get_gid(DEV_ELEMENT_LAB_FF, lut->get_x(), lut->get_y(), 100)
            : DEV_ILLEGAL_GLOBAL_ID;
    if (site == DEV_ILLEGAL_GLOBAL_ID) {
        rtm_dbg_print("Constrained Repopulation: HiPi atom %s marked as CARRY_CHAIN_AUTO is not fed by a placed "
                      "carry-chain LUT",
                      reg->get_string_hpath().c_str());
        // The user gets the message, and the register goes on m_refused so the caller can tell
        // which ones were turned down.
        post_failed_assignment(reg);
        m_refused.push_back(reg);
        return false;
    }
    rtm_dbg_print("Constraining %s to gid %u, FF_X%d_Y%d_N%d", reg->get_string_hpath().c_str(), site, lut->get_x(),
                  lut->get_y(), 100);
    reg->set_location(DEV_ELEMENT_LAB_FF, static_cast<int32_t>(site));
    return true;
}

// Places the registers for which the user named a location, before the solve looks for slots.
// False means at least one assignment was refused; m_refused then names the registers.
bool RTM_CONSTRAINED_REPOP::apply_location_assignments()
{
    std::string text;
    bool any = false;
    // A first pass to see whether there is any assignment, so that the translation utility is not
    // built for the usual netlist without one.
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
        any |= is_hipi(a) && rtm_get_hipi_location_assignment(*m_zsf, output_name(a), text);
    if (!any)
        return true;
    const CUT_DEV_HIPI_CONSTRAINT_UTIL util(m_die_info);
    // Failures are collected instead of returned at once, so one run reports each bad assignment.
    bool result = true;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!is_hipi(a) || !rtm_get_hipi_location_assignment(*m_zsf, output_name(a), text))
            continue;
        if (text == "CARRY_CHAIN_AUTO") {
            // The call stands left of && on purpose: the other way round, an earlier failure would
            // short-circuit it and this register would be neither placed nor reported.
            result = place_carry_chain_auto(a) && result;
            continue;
        }
        const auto [gid, kind] = util.translate_location_string_to_gid(text);
        // An assignment naming no element, or no routing-register slot, is the user's: the
        // register gets its message and the solve fails, the run goes on.
        if (gid == DEV_ILLEGAL_GLOBAL_ID || !m_hipi_util_sys->is_hipi(gid)) {
            rtm_dbg_print(gid == DEV_ILLEGAL_GLOBAL_ID ? "Invalid hipi location assignment string found: %s"
                                                       : "Location assignment for HiPI FF oterm %s to non HiPI location",
                          gid == DEV_ILLEGAL_GLOBAL_ID ? text.c_str() : output_path(a).c_str());
            post_failed_assignment(a);
            m_refused.push_back(a);
            result = false;
            continue;
        }
        rtm_dbg_print("Constrained Repopulation: Found an assignment %s on atom %s", text.c_str(), output_path(a).c_str());
        // Set before the clock check, so a register refused below still carries this location and
        // is on m_refused.
        a->set_location(kind, static_cast<int32_t>(gid));
        // The slot kind was tested above, so a refusal here comes from the clock. Each accepted
        // register is recorded at once, which means that of two conflicting assignments the one
        // met first in the netlist is kept.
        if (is_legal_gid(gid, a)) {
            place_in_legality_manager(gid, a);
        } else {
            rtm_dbg_print("Constrained Repopulation: Failed clock legality check");
            post_failed_assignment(a);
            m_refused.push_back(a);
            result = false;
        }
    }
    return result;
}

// ---------------------------------------------------------------- the solve

bool RTM_CONSTRAINED_REPOP::find_slot_upward(int &node, CDB_ATOM_NODE *atom,
                                             std::vector<std::vector<CDB_ATOM_NODE *>> &element_map,
                                             std::vector<int> &used_nodes)
{
    const std::vector<CDB_RE_STITCHED_NETWORK_NODE> &net = *m_stitched_network;
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const bool hipi_family = device && HIPI::is_hipi_family(device->get_basic_info().get_family_enum());
    for (;;) {
        // Climbs the stitched network from a sink towards the driver, one parent at a time, until
        // a slot fits. The search starts above the node passed in, so two registers of one chain
        // cannot get the same element. On success node is the slot found, ready to be passed in
        // for the next register.
        const int parent = node >= 0 ? net[static_cast<size_t>(node)].parent : -1;
        if (parent == -1) {
            if (m_verbose)
                rtm_dbg_print("The parent is an invlid CDB_RE ID.");
            return false;
        }
        const CDB_RE_STITCHED_NETWORK_NODE &p = net[static_cast<size_t>(parent)];
        // A node without a gid, or one standing for a port, is the end of the routing; there are
        // no slots to be had beyond it on this route.
        if (p.gid == DEV_ILLEGAL_GLOBAL_ID || p.port != -1) {
            if (m_verbose)
                rtm_dbg_print("The parent CDB_RE node is not a route element.");
            return false;
        }
        // Moved before the legality test, so that continue goes on from this element and the loop
        // cannot stall on an illegal slot.
        node = parent;
        if (hipi_family && !is_legal_gid(p.gid, atom)) {
            if (m_verbose)
                rtm_dbg_print("   Skipping %u %s because it is an illegal HiPi GID", p.gid,
                              m_die_info ? m_die_info->get_gid_name(p.gid).c_str() : "");
            continue;
        }
        std::vector<CDB_ATOM_NODE *> &listed = element_map[static_cast<size_t>(node)];
        // A register with several sinks is reached once from each. If R took node 7 on the way up
        // from the first sink, the second walk arrives at 7, finds R listed and adds nothing. A
        // different register arriving there is added as a second entry, which the size check in
        // solve_driver catches.
        if (!listed.empty()) {
            if (std::find(listed.begin(), listed.end(), atom) == listed.end())
                listed.push_back(atom);
            return true;
        }
        listed.push_back(atom);
        // Noted once per node, when its first register arrives, so solve_driver gets each slot
        // once and need not scan the whole network.
        used_nodes.push_back(node);
        place_in_legality_manager(p.gid, atom);
        return true;
    }
}

// Handles one net: collects the sinks reachable from the driver, walks back from each sink along
// its registers, and gives them slots from the sink upwards. Results are appended to solution once
// the whole net has succeeded, and no atom is moved here.
bool RTM_CONSTRAINED_REPOP::solve_driver(const CDB_ATOM_OTERM *driver, std::vector<SOLVED> &solution)
{
    // Sinks: the fanout, continued through routing registers (each entered once).
    std::vector<CDB_ATOM_ITERM *> sinks;
    std::vector<const CDB_ATOM_OTERM *> stack{driver};
    std::vector<const CDB_ATOM_NODE *> entered;
    while (!stack.empty()) {
        const CDB_ATOM_OTERM *o = stack.back();
        stack.pop_back();
        for (CDB_ATOM_ITERM *t : o->fanout(CDB_TRAVERSE_HIER)) {
            CDB_ATOM_NODE *a = t->get_atom();
            if (is_hipi(a)) {
                // Keeps the walk finite if registers feed each other in a ring. The list is also
                // the set handed back on failure.
                if (std::find(entered.begin(), entered.end(), a) == entered.end()) {
                    entered.push_back(a);
                    if (const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT))
                        stack.push_back(q);
                }
                continue;
            }
            if (std::find(sinks.begin(), sinks.end(), t) == sinks.end())
                sinks.push_back(t);
        }
    }
    std::vector<std::vector<CDB_ATOM_NODE *>> element_map(m_stitched_network->size());
    std::vector<int> used_nodes;
    bool ok = true;
    for (CDB_ATOM_ITERM *sink : sinks) {
        std::vector<CDB_ATOM_NODE *> chain;
        const CDB_ATOM_OTERM *src = sink->get_source(CDB_TRAVERSE_HIER);
        // The walk back passes through registers that were entered on the way down, so their
        // number bounds its length and ends it even on a ring.
        size_t steps = 0;
        // Collected nearest the sink first, the order in which the climb meets the slots. For
        // driver, R1, R2, sink the chain is R2, R1: R2 gets the first fitting element above the
        // sink and R1 one further up. Registers in carry slots are stepped through but need no
        // slot.
        for (CDB_ATOM_NODE *s = src ? src->get_atom() : nullptr; s && is_hipi(s) && steps < entered.size();
             s = rtm_ff_data_driver_atom(s), ++steps)
            if (!is_placed_carry_register(s))
                chain.push_back(s);
        // The driver reaches this sink directly or through placed carry registers alone, so there
        // is nothing to place on its route.
        if (chain.empty())
            continue;
        int node = m_stitch_util->get_node_of_iterm(sink);
        if (m_verbose)
            rtm_dbg_print("Traversing backwards from iterm %d[%d] on atom [%u] %s", sink->get_port_type(),
                          sink->get_literal_index(), sink->get_atom()->get_id(), sink->get_atom()->get_string_hpath().c_str());
        for (CDB_ATOM_NODE *reg : chain) {
            if (m_verbose)
                rtm_dbg_print("\tAtom [%u] %s", reg->get_id(), reg->get_string_hpath().c_str());
            // A negative node means the sink has no place in the stitched network, which counts as
            // a failure just like running out of slots.
            if (node < 0 || !find_slot_upward(node, reg, element_map, used_nodes)) {
                ok = false;
                break;
            }
        }
        if (!ok)
            break;
    }
    if (!ok) {
        rtm_dbg_print("Constrained Repopulation failed (not enough HIPI slots) initial assignment for oterm %s on atom %d",
                      driver->get_string_hpath().c_str(), static_cast<int>(driver->get_atom()->get_id()));
        // The whole net is reported, including registers that had found a slot, because none of
        // those slots makes it into solution.
        for (const CDB_ATOM_NODE *a : entered)
            m_unplaced.push_back(const_cast<CDB_ATOM_NODE *>(a));
        return false;
    }
    for (int node : used_nodes) {
        const std::vector<CDB_ATOM_NODE *> &v = element_map[static_cast<size_t>(node)];
        // More than one entry would mean that two different registers of the net ended on the same
        // element.
        RTM_CHECK_TEXT(v.size() == 1, "v.size() == 1");
        solution.push_back({v.front(), node});
    }
    return true;
}

// Writes the locations for the complete solution. It runs after every net has been solved, so a
// failing net leaves the registers without the locations found for other nets.
bool RTM_CONSTRAINED_REPOP::place_solution(const std::vector<SOLVED> &solution)
{
    for (const SOLVED &s : solution) {
        const DEV_GLOBAL_ID gid = (*m_stitched_network)[static_cast<size_t>(s.node)].gid;
        RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "gid != DEV_ILLEGAL_GLOBAL_ID");
        const DEV_ELEMENT_DESC *desc = m_die_info ? m_die_info->get_element_desc(gid) : nullptr;
        // With no die info the description is null as well, so passing this check also covers the
        // direct uses of m_die_info below.
        RTM_CHECK_TEXT(desc != nullptr, "desc != NULL");
        RTM_CHECK_TEXT(desc->element_enum != DEV_ELEMENT_INVALID, "element_enum != DEV_ELEMENT_INVALID");
        // Registers come here unplaced. The error also shows up if one register was given two
        // different nodes, since the first round of the loop has located it by the second.
        if (s.atom->get_location_index() != -1)
            RTM_INTERNAL_ERROR("Error: HiPi atom [%u] %s already had a location [%u]. Repop wanted to place it at [%u] %s",
                               s.atom->get_id(), output_path(s.atom).c_str(),
                               static_cast<uint32_t>(s.atom->get_location_index()), gid,
                               m_die_info->get_gid_name(gid).c_str());
        s.atom->set_location(desc->element_enum, static_cast<int32_t>(gid));
        rtm_dbg_print("Constrained Repopulation: Placed atom [%u] %s at [%u] %s", s.atom->get_id(),
                      output_path(s.atom).c_str(), gid, m_die_info->get_gid_name(gid).c_str());
    }
    return true;
}

// User assignments go first, then slots are searched net by net, and locations are written last.
// On false the caller finds the registers concerned in m_refused, if an assignment was turned
// down, or in m_unplaced, if a net ran out of slots.
bool RTM_CONSTRAINED_REPOP::solve()
{
    // Emptied so that both lists describe this run alone.
    m_refused.clear();
    m_unplaced.clear();
    // Has to precede the assignments, which already ask the legality manager and record clocks in
    // it.
    m_lchip_mgr->initialize(true, false, false);
    if (!apply_location_assignments())
        return false;
    // A netlist without routing registers (other than those already in carry slots) has nothing
    // to place: the solve succeeds.
    bool any = false;
    // Needed besides all_hipi_placed, which answers false for a netlist with nothing to place and
    // would send it on into the search.
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
        any |= is_hipi(a) && !is_placed_carry_register(a);
    if (!any || all_hipi_placed())
        return true;
    std::vector<const CDB_ATOM_OTERM *> drivers;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!is_hipi(a))
            continue;
        CDB_ATOM_NODE *driver_atom = rtm_ff_data_driver_atom(a);
        const CDB_ATOM_OTERM *driver_oterm = rtm_ff_data_driver_oterm(a);
        RTM_CHECK_TEXT(driver_atom && driver_oterm, "driver_atom && driver_oterm");
        // Nets are entered at their first driver that is not a routing register, and once each.
        // For D feeding R1 and R3, with R1 feeding R2, both R1 and R3 name D and R2 is passed
        // over, so the list is just D; solve_driver reaches R2 through R1. Placed carry registers
        // are not left out here, because unplaced registers may follow behind them.
        if (!is_hipi(driver_atom) && std::find(drivers.begin(), drivers.end(), driver_oterm) == drivers.end())
            drivers.push_back(driver_oterm);
    }
    std::vector<SOLVED> solution;
    for (const CDB_ATOM_OTERM *d : drivers)
        if (!solve_driver(d, solution))
            return false; // a register without a slot on its route: the caller puts it back
    place_solution(solution);
    // Cross-checks the search against the netlist: a register that no driver's walk reached would
    // still be without a location and be noticed here.
    RTM_CHECK_TEXT(all_hipi_placed(), "all_hipi_placed()");
    return true;
}
