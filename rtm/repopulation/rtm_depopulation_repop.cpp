// Repopulation (see rtm_depopulation_repop.h).
#include "repopulation/rtm_depopulation_repop.h"

#include <algorithm>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_dev_hipi_constraint_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/flow/compile/snapshot.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/support/msg/msg_post.h"
#include "host/flow/rapid/rapid_recompile_op.h"
#include "host/flow/zcu/zcu_framework.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_msg.h"
#include "device/rtm_node_capacity.h"
#include "repopulation/rtm_depopulation.h"

namespace {

// Port type numbers of a register's data and clock inputs. They are passed to
// get_input_term_by_type(), and the data one is also compared with a term's own port type when
// fan-out is walked.
constexpr int DEPOP_REPOP_PORT_DATA = 20, DEPOP_REPOP_PORT_CLOCK = 7;

bool depop_repop_is_hipi(const CDB_ATOM_NODE *a) { return CUT_ATOM_UTIL::is_hipi_marked_reg(a); }

// An element value carries one of three things: -1 for nothing, a non-negative atom id, or a gid
// whose top bit is set and which therefore reads as negative. For example, gid 0x80000005 is
// stored as -2147483643 and counts as routing, while 7 means atom 7. Callers cast a routing value
// back to uint32_t to get the gid.
bool depop_repop_is_routing_value(int32_t v) { return v < 0 && v != -1; }

// Null for a null atom or one that is not a flip-flop, so a walk along a register chain ends there
// without a separate type test.
CDB_ATOM_NODE *data_driver(const CDB_ATOM_NODE *a) { return a && a->is_ff() ? rtm_ff_data_driver_atom(a) : nullptr; }

// The result is null when the register has no clock term or the term has no source, and callers
// then skip the clock rule. The inverted flag is set in every case, and is false without a clock
// term.
const CDB_ATOM_OTERM *depop_repop_clock_source(const CDB_ATOM_NODE *atom, bool &inverted)
{
    const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DEPOP_REPOP_PORT_CLOCK);
    inverted = clk && clk->is_inverted();
    return clk ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
}

// Needs an A2C instance that already exists, because get_instance() is checked for null here.
// repopulate() calls get_or_create_instance() before it sorts registers into candidates.
bool metadata_is(const CDB_ATOM_NODE *atom, const char *key, const char *value)
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_instance();
    RTM_CHECK_TEXT(a2c != nullptr, "a2c");
    return a2c->get_atom_metadata(atom, ZSYM::use(key)) == ZSYM::use(value);
}

} // namespace

bool rtm_is_p2c_hipi_candidate(const CDB_ATOM_NODE *atom)
{
    // For a modifiable atom the metadata alone decides. A fixed atom qualifies only while the
    // marked-register test with place check does not hold for it.
    return metadata_is(atom, "P2C_HIPI", "P2C") &&
           (atom->is_modifiable() || !CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom, true));
}

bool rtm_is_c2p_hipi_candidate(const CDB_ATOM_NODE *atom)
{
    return metadata_is(atom, "P2C_HIPI", "C2P") &&
           (atom->is_modifiable() || !CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom, true));
}

bool rtm_get_hipi_location_assignment(const RTM_ZSF &zsf, const HDB_INSTANCE_NAME *name, std::string &out)
{
    // The short-circuit leaves the output string untouched when there is no instance name.
    return name != nullptr && zsf.get_instance_string_option(name, ACF_ROUTING_REGISTER_LOCATION, out);
}

bool rtm_get_hipi_location_assignment(const HDB_INSTANCE_NAME *name, std::string &out)
{
    // The assignments of the current compile's settings.
    const RTM_ZSF zsf(ZCU_FRAMEWORK::get_facade(), true);
    // This overload builds a settings reader on each call. Loops over the netlist should hold one
    // reader and use the other overload, as apply_hipi_location_assignments() does with m_zsf.
    return rtm_get_hipi_location_assignment(zsf, name, out);
}

// ---------------------------------------------------------------- construction

RTM_REPOPULATION::RTM_REPOPULATION(CDB_ATOM_NETLIST *atom_netlist, CDB_CHIP_DB_ENTRY *chip_db_entry, CMP_FACADE *facade,
                                   bool init_manager)
    : m_atom_netlist(atom_netlist), m_chip_db_entry(chip_db_entry), m_facade(facade)
{
    m_zsf = std::make_unique<RTM_ZSF>(facade, false);
    m_hipi_util_sys = std::make_unique<HIPI::UTIL>();
    m_routing = chip_db_entry ? chip_db_entry->get_routing() : nullptr;
    m_lchip_mgr = std::make_unique<LCHIP_HIPI_MANAGER>(chip_db_entry);
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    // Stays null when there is no current device. The debug output tolerates that, but
    // initial_assignment() checks for it before it handles a tree.
    m_die_info = device ? device->get_die_info() : nullptr;
    m_node_capacity.reset(create_rtm_node_capacity(false, nullptr, nullptr, atom_netlist));

    const std::string snapshot = flow_get_snapshot();
    // The snapshot picks the mode: "final" switches router assignments on outright, "routed"
    // leaves it to a setting, and with other snapshots the flag stays false. The flag later
    // decides which gids are admissible and whether periphery registers get location requirements.
    if (snapshot == "final")
        m_use_router_assignments = true;
    else if (snapshot == "routed")
        m_use_router_assignments =
            cfg_is_on("fdrgn_router_repop", device != nullptr && HIPI::is_hipi_family(device->get_basic_info().get_family_enum()));
    if (m_use_router_assignments)
        rtm_dbg_print("Repopulation is using router assignments");

    m_clock_legality = RTM_CFG::RTM_REPOP_CLOCK_LEGALITY;
    // The manager is initialized only when the clock rule is on, so each use of it in the
    // legality, placing and merging code has to stay behind m_clock_legality.
    if (m_clock_legality) {
        bool place_existing = init_manager;
        // With router assignments, placing the existing registers at start also needs its own
        // setting on top of the caller's request.
        if (m_use_router_assignments)
            place_existing = place_existing && cfg_is_on("rtm_prematurely_place_hipi_in_finalize", false);
        m_lchip_mgr->initialize(place_existing, false, false);
    }
}

RTM_REPOPULATION::~RTM_REPOPULATION() = default;

bool RTM_REPOPULATION::is_pass_through_atom(const CDB_ATOM_NODE *atom) const
{
    return atom != nullptr && m_pass_through_atoms.size() != 0 && m_pass_through_atoms.contains(atom);
}

CDB_ATOM_NODE *RTM_REPOPULATION::resolve_pass_through_atom(CDB_ATOM_NODE *atom) const
{
    // Each pass-through register is passed once: a ring of them has no driver to resolve to.
    size_t steps = 0;
    // A null argument comes straight back as null, but a pass-through register without a driver
    // trips the check. The bound grows with the set: with 2 pass-through registers, a ring passes
    // the check for three steps and fails it on the fourth.
    while (atom != nullptr && is_pass_through_atom(atom)) {
        atom = data_driver(atom);
        RTM_CHECK_TEXT(atom != nullptr && ++steps <= m_pass_through_atoms.size() + 1, "driver != nullptr");
    }
    return atom;
}

// ---------------------------------------------------------------- legality

bool RTM_REPOPULATION::is_location_legal(uint32_t gid, CDB_ATOM_NODE *atom, bool check_region_constraints)
{
    RTM_CHECK_TEXT(atom != nullptr && atom->is_ff(), "atom->is_ff()");
    // Capacity is tested first because it needs no clock and applies even when the clock rule is
    // off.
    if (m_node_capacity->get_gid_capacity(gid) < 1)
        return false;
    bool inverted = false;
    const CDB_ATOM_OTERM *clock = depop_repop_clock_source(atom, inverted);
    // Without the clock rule, or for a register with no clock source, there is nothing to ask the
    // manager, so capacity alone decides.
    if (!m_clock_legality || clock == nullptr)
        return true;
    auto [legal, type] = m_lchip_mgr->can_place(gid, clock, inverted, check_region_constraints);
    if (legal)
        return true;
    // Counts refusals, not registers: one register refused at three gids on its way up adds three.
    // repopulate() resets the counter at its start and prints it at the end.
    ++m_clock_acquire_failures;
    rtm_dbg_print(" %s %u is illegal for hipi atom %d-%s due to %s",
                  check_region_constraints ? "check_region_constraints is true" : "check_region_constraints is false",
                  gid, static_cast<int>(atom->get_id()), atom->get_string_hpath().c_str(),
                  LCHIP_HIPI_CONFLICT::describe_conflict_type(type));
    if ((m_use_router_assignments || RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG) &&
        (type == LCHIP_HIPI_CONFLICT::REGION_CLOCK_OVERUSE || type == LCHIP_HIPI_CONFLICT::REGION_INVERSION_OVERUSE)) {
        // The refused clock is placed for a moment so that the manager's list of illegal gids can
        // show which groups compete with it. This serves the debug text only; the answer remains
        // false.
        m_lchip_mgr->place(gid, clock, inverted, check_region_constraints);
        const std::vector<LCHIP_HIPI_CONFLICT> conflicts = m_lchip_mgr->get_illegal_hipi_re_gids();
        const LCHIP_HIPI_CONFLICT *found = nullptr;
        for (const LCHIP_HIPI_CONFLICT &c : conflicts) {
            for (const auto &g : c.groups)
                if (std::find(g.gids.begin(), g.gids.end(), gid) != g.gids.end())
                    found = &c;
            // The break above leaves only the loop over gids, so this one is needed to stop at the
            // first conflict that contains the gid.
            if (found)
                break;
        }
        if (found) {
            rtm_dbg_print("  Must remove %u group(s) from the following:", found->num_to_remove);
            const DYGR_ROUTE_INFO *ri = m_die_info ? m_die_info->get_route_info() : nullptr;
            for (const auto &g : found->groups) {
                rtm_dbg_print("   Clock oterm %s (%s)", g.clock ? g.clock->get_string_hpath().c_str() : "",
                              g.inverted ? "inverted" : "non-inverted");
                std::string line = "    Driving HiPI gid(s):";
                for (uint32_t x : g.gids) {
                    line += " " + std::to_string(x);
                    if (const DYGR_ROUTE_ELEMENT *re = ri ? ri->get_route_element(x) : nullptr)
                        line += "(" + std::to_string(re->get_x()) + "," + std::to_string(re->get_y()) + "," +
                                std::to_string(re->get_index()) + ")";
                }
                rtm_dbg_print("%s", line.c_str());
            }
        } else {
            rtm_dbg_print(" Could not find source of dynamic conflict");
        }
        // Undoes the trial placement. Without it the manager would go on counting a register at a
        // gid that the caller has just been told is refused.
        m_lchip_mgr->unplace(gid);
    }
    return false;
}

// A register with location requirements may use only the gids in its list, and the routing
// resource test is then skipped. For example, with the list {5000}, gid 5001 is refused before
// legality is looked at. Gid 5000 is still tested again, since placements made after the
// requirement was added can change the clock answer.
bool RTM_REPOPULATION::can_assign_gid(uint32_t gid, CDB_ATOM_NODE *atom, bool check_region_constraints)
{
    auto req = m_location_requirements.find(atom);
    if (req != m_location_requirements.end()) {
        if (std::find(req->second.begin(), req->second.end(), gid) == req->second.end())
            return false;
        return is_location_legal(gid, atom, check_region_constraints);
    }
    if (RAPID_RECOMPILE_OP::is_routing_resource_allowing_hipis(gid) || !m_use_router_assignments)
        return is_location_legal(gid, atom, check_region_constraints);
    return false;
}

void RTM_REPOPULATION::place_hipi(uint32_t gid, CDB_ATOM_NODE *atom, bool check_region_constraints)
{
    // Nothing is placed when the clock rule is off or when the register's location is already this
    // gid.
    if (!m_clock_legality || static_cast<uint32_t>(atom->get_location_index()) == gid)
        return;
    bool inverted = false;
    const CDB_ATOM_OTERM *clock = depop_repop_clock_source(atom, inverted);
    if (clock == nullptr)
        return;
    // The caller must have had a yes from can_assign_gid() for the same gid, register and region
    // flag, with no placement in between; a refusal at this point is therefore a broken
    // precondition and not a normal failure.
    const bool placed = m_lchip_mgr->place(gid, clock, inverted, check_region_constraints);
    RTM_CHECK_TEXT(placed, "placed");
}

bool RTM_REPOPULATION::add_location_requirement(CDB_ATOM_NODE *atom, uint32_t gid, bool force)
{
    // The force flag lifts only the limit that router assignments put on gids. Capacity and the
    // clock rule still apply on the next line.
    const bool admissible = force || RAPID_RECOMPILE_OP::is_routing_resource_allowing_hipis(gid) || !m_use_router_assignments;
    if (admissible && is_location_legal(gid, atom, true)) {
        // A register may collect several gids, and each of them then satisfies can_assign_gid().
        // The requirement is only recorded: nothing is placed in the manager, so it does not
        // reserve the slot.
        std::vector<uint32_t> &gids = m_location_requirements[atom];
        if (std::find(gids.begin(), gids.end(), gid) == gids.end())
            gids.push_back(gid);
        return true;
    }
    // Refused: the caller decides (a user's location assignment gets the register's message and
    // keeps the register out of the slots; a periphery slot is simply not required).
    rtm_dbg_print("Repopulation: Found atom: (%s) with illegal location requirement %u", atom->get_string_hpath().c_str(),
                  gid);
    return false;
}

bool RTM_REPOPULATION::place_carry_chain_hipi(CDB_ATOM_NODE *reg, const DYGR_DIE_INFO *die)
{
    CDB_ATOM_NODE *lut = data_driver(reg);
    RTM_CHECK_TEXT(lut != nullptr && lut->is_lcell_comb(), "lut->is_lcell_comb()");
    // The site is looked up at the LUT's coordinates, so the LUT must have been placed before this
    // runs.
    RTM_CHECK_TEXT(lut->get_location_index() != -1, "lut->get_location_index() != -1");
    const DYGR_PLACE_INFO *place = die->get_place_info();
    for (DEV_GLOBAL_ID site : place->get_gids_at(lut->get_x(), lut->get_y()))
        if (m_hipi_util_sys->get_lab_hipi_type(site) == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN) {
            // The first site of carry-chain type at those coordinates is taken. When the die has
            // no place element for it, the kind falls back to a LAB flip-flop.
            const DYGR_PLACE_ELEMENT *e = place->get_place_element(site);
            reg->set_location(e ? static_cast<int>(e->kind) : static_cast<int>(DEV_ELEMENT_LAB_FF), static_cast<int32_t>(site));
            return true;
        }
    return false;
}

// Works in two passes. The first places the carry-chain registers and notes whether another marked
// register has a location assignment; the second, which translates and applies the assignments,
// runs only if one was found.
void RTM_REPOPULATION::apply_hipi_location_assignments()
{
    int carry = 0;
    bool any_assignment = false;
    std::string text;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!depop_repop_is_hipi(a))
            continue;
        const CDB_ATOM_ITERM *d = a->get_input_term_by_type(DEPOP_REPOP_PORT_DATA);
        const CDB_ATOM_OTERM *src = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
        // A data source of port type 0 marks the carry-chain case. place_carry_chain_hipi() then
        // requires that the driver is a LUT and already placed.
        if (src && src->get_port_type() == 0) {
            const bool placed = place_carry_chain_hipi(a, m_die_info);
            RTM_CHECK_TEXT(placed, "place_carry_chain_hipi");
            // From here on the register counts as placed: repopulate() does not look for a tree
            // root at it, and the chains of other registers are resolved through it to its driver.
            m_pass_through_atoms.insert(a);
            ++carry;
        } else {
            const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(a);
            any_assignment |= q && rtm_get_hipi_location_assignment(*m_zsf, q->get_instance_name(), text);
        }
    }
    rtm_dbg_print("Repopulation: Found %d carry chain HIPI to repop", carry);
    if (!any_assignment)
        return;
    const CUT_DEV_HIPI_CONSTRAINT_UTIL util(m_die_info);
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        const CDB_ATOM_OTERM *q = depop_repop_is_hipi(a) ? rtm_ff_q_oterm(a) : nullptr;
        if (!q || !rtm_get_hipi_location_assignment(*m_zsf, q->get_instance_name(), text))
            continue;
        const auto [gid, kind] = util.translate_location_string_to_gid(text);
        // A location text that yields no gid is passed over without a message, and the register is
        // treated like one without an assignment.
        if (gid == DEV_ILLEGAL_GLOBAL_ID)
            continue;
        // A LAB flip-flop location is final, so it is set at once and the register becomes
        // pass-through. A routing location only narrows the choice: the register stays in its
        // tree, and the solve must reach that gid on the way up.
        if (kind == DEV_ELEMENT_LAB_FF) {
            rtm_dbg_print("Repopulation: Found an place HIPI assignment %s on atom %s", text.c_str(),
                          q->get_string_hpath().c_str());
            a->set_location(kind, static_cast<int32_t>(gid));
            m_pass_through_atoms.insert(a);
        } else {
            rtm_dbg_print("Repopulation: Found an route HIPI assignment %s on atom %s", text.c_str(),
                          q->get_string_hpath().c_str());
            if (!add_location_requirement(a, gid, true)) {
                std::unique_ptr<MSG_POST> msg(make_msg_failed_hipi_assignment(a->get_string_hpath().c_str()));
                msg->post();
                // All refused registers are gathered before repopulate() gives up, so one run
                // posts a message for each of them and the caller gets the complete list.
                m_refused_registers.push_back(a);
            }
        }
    }
}

// ---------------------------------------------------------------- the repopulation

bool RTM_REPOPULATION::repopulate()
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    RTM_CHECK_TEXT(a2c != nullptr, "a2c");
    RTM_CHECK_TEXT(m_routing != nullptr, "m_routing");
    m_clock_acquire_failures = 0;
    m_failed_tree_registers.clear();
    m_refused_registers.clear();
    // Runs before the location assignments are applied and before the tree roots are gathered, so
    // both see the netlist as this step leaves it.
    if (!m_use_router_assignments)
        final_stage_uib_esram_repopulate();
    apply_hipi_location_assignments();
    if (!m_refused_registers.empty()) {
        // Registers whose location assignment cannot be met leave the slots; the fit places them.
        rtm_dbg_print("Repopulation failed: %d registers with location assignments that cannot be met",
                      static_cast<int>(m_refused_registers.size()));
        rtm_dbg_print("Repopulation assignment check %s", "FAILED");
        return false;
    }
    if (RTM_CFG::RTM_DEPOPULATION_DEBUG)
        m_echo_stream = std::make_unique<std::ofstream>("rtm_repop_solution.echo", std::ios::trunc);

    std::vector<const CDB_ATOM_OTERM *> roots;
    std::vector<CDB_ATOM_NODE *> p2c, c2p;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        // Pass-through registers already have their location and need no slot from a tree.
        if (!depop_repop_is_hipi(a) || is_pass_through_atom(a))
            continue;
        CDB_ATOM_NODE *driver = data_driver(a);
        const CDB_ATOM_OTERM *driver_oterm = rtm_ff_data_driver_oterm(a);
        RTM_CHECK_TEXT(driver != nullptr && driver_oterm != nullptr, "driver != nullptr");
        // Only the first register of a chain names a root. For a driver D feeding r1 and then r2,
        // r1 contributes D's output, while r2 contributes nothing because its driver is itself
        // marked.
        if (!depop_repop_is_hipi(driver)) {
            // The root is the driver's output if that has a source element in the routing,
            // otherwise the register's own output if that has one. With neither there is no route
            // tree to solve.
            if (m_routing->get_source_element(driver_oterm) != -1)
                roots.push_back(driver_oterm);
            else if (const CDB_ATOM_OTERM *own = a->get_single_oterm(); own && m_routing->get_source_element(own) != -1)
                roots.push_back(own);
        }
        if (rtm_is_p2c_hipi_candidate(a))
            p2c.push_back(a);
        else if (rtm_is_c2p_hipi_candidate(a))
            c2p.push_back(a);
    }
    // Periphery registers: the slots nearest their periphery port become location requirements.
    for (std::vector<CDB_ATOM_NODE *> *list : {&p2c, &c2p}) {
        // Ordering by atom id instead of by pointer keeps the order of the requirements the same
        // from run to run; the sort also brings duplicates together for unique().
        std::sort(list->begin(), list->end(), [](const CDB_ATOM_NODE *x, const CDB_ATOM_NODE *y) { return x->get_id() < y->get_id(); });
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    if (!m_use_router_assignments) {
        add_p2c_c2p_location_requirements(p2c, true);
        add_p2c_c2p_location_requirements(c2p, false);
    }
    // Trees solved earlier take slots and clocks that later ones then cannot have, so the order
    // affects the result. The key of atom id, port type and literal index makes it repeatable, and
    // puts equal roots side by side for the erase below; a driver with several first registers was
    // pushed once for each.
    std::stable_sort(roots.begin(), roots.end(), [](const CDB_ATOM_OTERM *x, const CDB_ATOM_OTERM *y) {
        auto key = [](const CDB_ATOM_OTERM *t) {
            return std::make_tuple(t->get_atom()->get_id(), t->get_port_type(), t->get_literal_index());
        };
        return key(x) < key(y);
    });
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    if (!m_use_router_assignments && RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow())
        for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
            if (depop_repop_is_hipi(a) && a->get_location_index() != -1)
                RAPID_RECOMPILE_OP::set_routing_resource_for_hipis(static_cast<uint32_t>(a->get_location_index()), -1);

    bool result = true;
    for (const CDB_ATOM_OTERM *root : roots) {
        // The first tree that fails ends the run, so the failed-register list describes that one
        // tree. Records from trees solved before it stay in the assignment list.
        result = solve_tree(root);
        if (!result)
            break;
    }
    rtm_dbg_print("Repopulation %s", result ? "was successful" : "failed");
    if (m_clock_legality)
        rtm_dbg_print("\tThere were a total of %d LCHIP clock acquire failures", m_clock_acquire_failures);
    // With router assignments a failed solve is treated as an internal error. After a success,
    // modifiable registers whose location is still a routing gid have it cleared to -1 with their
    // kind kept; their new places are in the assignment records.
    if (m_use_router_assignments) {
        RTM_CHECK_TEXT(result, "result");
        for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
            if (depop_repop_is_hipi(a) && a->is_modifiable() && depop_repop_is_routing_value(a->get_location_index()))
                a->set_location(a->get_element_kind(), -1);
    }
    rtm_dbg_print("Repopulation assignment check %s", result ? "PASSED" : "FAILED");
    // Closes the echo file, which also writes out what is still buffered.
    m_echo_stream.reset();
    return result;
}

// Solves one tree in a fixed order: collect the chains, assign upwards from the sinks, merge
// downwards from the root, then verify. Each step reads what the one before left in m_required,
// m_leaves and m_solution. Those three are cleared per tree, but the manager's placements are
// kept, so clock use adds up over the trees.
bool RTM_REPOPULATION::solve_tree(const CDB_ATOM_OTERM *driver)
{
    const int root = m_routing->get_source_element(driver);
    if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
        rtm_dbg_print("Repopulation: Solving tree on atom %d (oterm %s)", static_cast<int>(driver->get_atom()->get_id()),
                      driver->get_string_hpath().c_str());
    m_required.clear();
    m_leaves.clear();
    m_solution.clear();
    collect_required_hipis(driver);
    // The message is used as a format string and must contain exactly one %s for the driver's
    // name. A register shared by several sinks is listed once.
    auto fail = [&](const char *what) {
        rtm_dbg_print(what, driver->get_string_hpath().c_str());
        for (CDB_ATOM_ITERM *leaf : m_leaves)
            for (CDB_ATOM_NODE *a : m_required[leaf])
                if (std::find(m_failed_tree_registers.begin(), m_failed_tree_registers.end(), a) ==
                    m_failed_tree_registers.end())
                    m_failed_tree_registers.push_back(a);
        return false;
    };
    if (!initial_assignment())
        return fail("Repopulation failed (not enough HIPI slots) initial assignment for oterm %s");
    if (!forward_resolution(root, {}))
        return fail("Repopulation failed forward resolution for oterm %s");
    if (!final_backward_check())
        return fail("Repopulation failed final backwards check for oterm %s");
    // An entry is empty when merging moved its register to an element higher up. The others must
    // hold exactly one register, and the key stored with it is the element number in the route
    // tree, not the gid.
    for (const auto &kv : m_solution) {
        if (kv.second.empty())
            continue;
        RTM_CHECK_TEXT(kv.second.size() == 1, "entry.size() == 1");
        m_hipi_assignments.push_back({kv.second.front(), static_cast<uint32_t>(kv.first)});
    }
    return true;
}

void RTM_REPOPULATION::collect_fanout_leaves(const CDB_ATOM_OTERM *oterm, std::vector<CDB_ATOM_ITERM *> &leaves) const
{
    // Each routing register is entered once, so a ring of them ends the walk.
    std::vector<const CDB_ATOM_OTERM *> stack{oterm};
    ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *> seen;
    seen.insert(oterm);
    while (!stack.empty()) {
        const CDB_ATOM_OTERM *o = stack.back();
        stack.pop_back();
        for (CDB_ATOM_ITERM *t : o->fanout(CDB_TRAVERSE_HIER)) {
            CDB_ATOM_NODE *a = t->get_atom();
            if (depop_repop_is_hipi(a)) {
                if (t->get_port_type() == DEPOP_REPOP_PORT_DATA)
                    if (const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(a); q && seen.insert(q).second)
                        collect_fanout_leaves(q, leaves);
                // Fan-out is followed through a marked register only by way of its data input. Its
                // other inputs, such as the clock, are neither followed nor counted as sinks.
                continue;
            }
            leaves.push_back(t);
        }
    }
}

void RTM_REPOPULATION::collect_required_hipis(const CDB_ATOM_OTERM *driver)
{
    std::vector<CDB_ATOM_ITERM *> leaves;
    collect_fanout_leaves(driver, leaves);
    for (CDB_ATOM_ITERM *leaf : leaves) {
        // Sinks on fixed atoms get no chain, so neither the assignment nor the final check looks
        // at them.
        if (!leaf->get_atom()->is_modifiable())
            continue;
        const CDB_ATOM_OTERM *src = leaf->get_source(CDB_TRAVERSE_HIER);
        CDB_ATOM_NODE *s = resolve_pass_through_atom(src ? src->get_atom() : nullptr);
        if (s == nullptr)
            continue;
        // A sink reached a second time is skipped, as its chain would otherwise be appended twice.
        if (m_required.find(leaf) != m_required.end())
            continue;
        // The chain runs from the sink towards the driver: for D, r1, r2, sink it is {r2, r1}. The
        // upward walk and the final check both rely on this order. A sink fed by D directly gets
        // an empty chain, which still matters because the final check then demands that its path
        // holds no register.
        ATOM_LIST &chain = m_required[leaf];
        m_leaves.push_back(leaf);
        size_t guard = 0;
        while (s != nullptr && depop_repop_is_hipi(s) && guard++ < 100000) {
            chain.push_back(s);
            s = resolve_pass_through_atom(data_driver(s));
        }
    }
}

// When the last register before the sink sits on a LAB site, the route tree of the driver ends at
// that register's data input and not at the sink itself, so the walk has to begin there.
int RTM_REPOPULATION::leaf_start_element(CDB_ATOM_ITERM *leaf, bool &on_lab_site) const
{
    on_lab_site = false;
    const CDB_ATOM_OTERM *src = leaf->get_source(CDB_TRAVERSE_HIER);
    const CDB_ATOM_NODE *driver = src ? src->get_atom() : nullptr;
    if (driver && depop_repop_is_hipi(driver) && driver->get_location_index() != -1 &&
        m_hipi_util_sys->get_hipi_loc_type(static_cast<DEV_GLOBAL_ID>(driver->get_location_index())) == HIPI::HIPI_LOC_LAB)
        if (const CDB_ATOM_ITERM *d = driver->get_input_term_by_type(DEPOP_REPOP_PORT_DATA)) {
            on_lab_site = true;
            return m_routing->get_sink_element(d);
        }
    return m_routing->get_sink_element(leaf);
}

bool RTM_REPOPULATION::initial_assignment()
{
    RTM_CHECK_TEXT(m_die_info != nullptr, "m_die_info");
    bool all = true;
    for (CDB_ATOM_ITERM *leaf : m_leaves) {
        const ATOM_LIST &chain = m_required[leaf];
        if (chain.empty())
            continue;
        bool lab = false;
        // This element is handed over by reference and moves up as registers are assigned, so each
        // register of the chain is looked for from where the previous one ended.
        int start = leaf_start_element(leaf, lab);
        RTM_CHECK_TEXT(start != -1, "start != -1");
        bool ok = true;
        // Once a chain has failed, later sinks are only logged and no more slots are taken.
        if (all)
            for (CDB_ATOM_NODE *a : chain) {
                ok = assign_to_routing_element(start, a);
                if (!ok)
                    break;
            }
        all = all && ok;
        if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG || !all)
            rtm_dbg_print("Repopulation: Tracing backward from iterm (on atom %d).  Success: %d",
                          static_cast<int>(leaf->get_atom()->get_id()), all ? 1 : 0);
    }
    return all;
}

bool RTM_REPOPULATION::assign_to_routing_element(int &current, CDB_ATOM_NODE *atom)
{
    for (;;) {
        // Running past the root means that no element on the path could take the register, which
        // the caller reports as too few slots.
        const int e = m_routing->get_parent_element(current);
        if (e == -1)
            return false;
        // Sinks that share a trunk share its registers. If one sink already put r on element 12,
        // the walk from a second sink below 12 stops there as well and reuses the entry, without
        // testing or placing it again.
        auto found = m_solution.find(e);
        if (found != m_solution.end() &&
            std::find(found->second.begin(), found->second.end(), atom) != found->second.end()) {
            current = e;
            if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
                rtm_dbg_print("Repopulation: Reassign atom %u to same gid %u", atom->get_id(),
                              static_cast<uint32_t>(m_routing->get_element_value(e)));
            return true;
        }
        const int32_t v = m_routing->get_element_value(e);
        if (v == -1)
            return false;
        // A non-negative value is an atom id, so this element is not a routing slot. It is
        // accepted only if it is this very register and the register has a location; otherwise the
        // chain cannot be met on this path.
        if (v >= 0) {
            if (static_cast<uint32_t>(v) != atom->get_id() || atom->get_location_index() == -1)
                return false;
            if (m_solution.find(e) == m_solution.end())
                m_solution[e] = {atom};
            if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
                rtm_dbg_print("Repopulation: Assign atom %u to non-routing gid %u", atom->get_id(),
                              static_cast<uint32_t>(atom->get_location_index()));
            return true;
        }
        const int32_t cv = m_routing->get_element_value(current);
        // Covers a register that is already located and whose own element is where the walk
        // stands, as when the start was its data input on a LAB site. It is recorded there, and
        // the position does not move.
        if (atom->get_location_index() >= 0 && cv >= 0 && static_cast<uint32_t>(cv) == atom->get_id()) {
            if (m_solution.find(current) == m_solution.end())
                m_solution[current] = {atom};
            return true;
        }
        // Moves up before the test, so a refused gid is left behind and the next round tries its
        // parent.
        current = e;
        const uint32_t gid = static_cast<uint32_t>(v);
        if (can_assign_gid(gid, atom, true)) {
            auto entry = m_solution.find(e);
            // Different sinks may put different registers on the same element for now, and
            // forward_resolution() later decides whether one of them can stay. Only the first is
            // placed in the manager, since the slot is then already taken.
            if (entry != m_solution.end()) {
                if (std::find(entry->second.begin(), entry->second.end(), atom) == entry->second.end())
                    entry->second.push_back(atom);
            } else {
                m_solution[e] = {atom};
                place_hipi(gid, atom, true);
            }
            if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
                rtm_dbg_print("Repopulation: Assign atom %u to gid %u", atom->get_id(), gid);
            return true;
        }
    }
}

// Goes down from the root with the registers met so far. The list is passed by value, so each
// branch sees only its own path and a register on one branch does not cancel one on a sibling.
bool RTM_REPOPULATION::forward_resolution(int element, ATOM_LIST ancestors)
{
    RTM_CHECK_TEXT(element != -1, "element != -1");
    bool ok = true;
    const int32_t v = m_routing->get_element_value(element);
    if (depop_repop_is_routing_value(v)) {
        const uint32_t gid = static_cast<uint32_t>(v);
        if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
            rtm_dbg_print("Repopulation: Tracing forward from RE with GID %u", gid);
        auto entry = m_solution.find(element);
        if (entry != m_solution.end()) {
            ok = resolve_element_atoms(entry->second, ancestors, gid);
            echo_element_assignment(gid, entry->second, ok);
            // The entry was just reduced in place, so only the registers that stay here are passed
            // on. Copies of them further down are then dropped.
            ancestors.insert(ancestors.end(), entry->second.begin(), entry->second.end());
        }
    }
    for (int c = m_routing->get_first_child_element(element); ok && c != -1; c = m_routing->get_next_sibling_element(c))
        ok = forward_resolution(c, ancestors);
    return ok;
}

// Of several copies of a register on one path, the one nearest the root stays. With r1 above, {r1,
// r2} becomes {r2} and {r1} becomes empty; with nothing above, {r1, r2} keeps two registers that
// need the same slot, which is a conflict.
bool RTM_REPOPULATION::resolve_element_atoms(ATOM_LIST &entry, const ATOM_LIST &ancestors, uint32_t gid)
{
    auto among = [&](CDB_ATOM_NODE *a) { return std::find(ancestors.begin(), ancestors.end(), a) != ancestors.end(); };
    if (entry.empty() || (entry.size() == 1 && (ancestors.empty() || !among(entry.front()))))
        return true;
    ATOM_LIST rest;
    for (CDB_ATOM_NODE *a : entry)
        if (!among(a))
            rest.push_back(a);
    // The entry is left as it was on failure, so the echo file can list all the registers that
    // compete for the gid.
    if (rest.size() > 1)
        return false;
    entry = rest;
    // The slot is given back only when no register remains on it; otherwise the manager would keep
    // counting a clock that no longer drives anything here.
    if (rest.empty() && m_clock_legality)
        m_lchip_mgr->unplace(gid);
    return true;
}

void RTM_REPOPULATION::echo_element_assignment(uint32_t gid, const ATOM_LIST &entry, bool ok)
{
    if (!m_echo_stream || entry.empty())
        return;
    auto short_name = [](const CDB_ATOM_NODE *a) {
        return a->get_instance_name() ? a->get_instance_name()->get_short_hpath(0) : a->get_string_hpath();
    };
    // An accepted entry has one register, so its front is enough. Entries emptied by merging were
    // already left out above.
    if (ok) {
        *m_echo_stream << "SUCCESSFUL assignment at GID " << gid << " (" << (m_die_info ? m_die_info->get_gid_name(gid) : "")
                       << ") to HIPI atom " << short_name(entry.front()) << "\n";
    } else {
        *m_echo_stream << "FAILED assignment at GID " << gid << " to multiple atoms:\n";
        for (const CDB_ATOM_NODE *a : entry)
            *m_echo_stream << "\t" << "to HIPI atom " << short_name(a) << "\n";
    }
}

// Needed because merging lifts registers towards the root, where they also lie on the paths of
// other sinks. A path can then hold a register its sink does not expect, or the right ones in the
// wrong order.
bool RTM_REPOPULATION::final_backward_check()
{
    for (CDB_ATOM_ITERM *leaf : m_leaves)
        if (!check_iterm_solution(leaf, m_required[leaf]))
            return false;
    return true;
}

bool RTM_REPOPULATION::check_iterm_solution(CDB_ATOM_ITERM *leaf, const ATOM_LIST &required)
{
    int previous = m_routing->get_sink_element(leaf);
    int e = previous == -1 ? -1 : m_routing->get_parent_element(previous);
    bool lab = false;
    const int start = leaf_start_element(leaf, lab);
    // On a LAB site the start element itself carries the register, so collecting begins on it and
    // not on its parent. Setting previous to -1 keeps the loop from stopping at this first
    // element, whose value need not be a routing gid.
    if (lab) {
        e = start;
        previous = -1;
    }
    ATOM_LIST collected;
    size_t guard = 0;
    while (e != -1 && guard++ < 1000000) {
        auto entry = m_solution.find(e);
        if (entry != m_solution.end() && !entry->second.empty()) {
            RTM_CHECK_TEXT(entry->second.size() == 1, "entry.size() == 1");
            collected.push_back(entry->second.front());
        }
        const int32_t v = m_routing->get_element_value(e);
        // The test comes after the entry was collected, so a register recorded on a non-routing
        // element still counts before the walk ends there.
        if (!depop_repop_is_routing_value(v) && previous != -1)
            break;
        previous = e;
        e = m_routing->get_parent_element(e);
    }
    // Both lists run from the sink upwards, and the comparison covers number and order. For a
    // required {r2, r1}, finding {r1, r2} or only {r2} is a mismatch.
    if (collected == required)
        return true;
    rtm_dbg_print("Error RTM_REPOP:  Found mismatched solution/requirement for iterm (atom %s, port %d)",
                  leaf->get_atom()->get_string_hpath().c_str(), leaf->get_port_type());
    rtm_dbg_print("\tRequired HIPI atom IDs on path are:");
    for (const CDB_ATOM_NODE *a : required)
        rtm_dbg_print("\t\tHIPI ATOM ID: %d\n", static_cast<int>(a->get_id()));
    rtm_dbg_print("\tSolved (solution) HIPI atom IDs are:");
    for (const CDB_ATOM_NODE *a : collected)
        rtm_dbg_print("\t\tHIPI ATOM ID: %d\n", static_cast<int>(a->get_id()));
    return false;
}
