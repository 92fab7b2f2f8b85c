// Atom modification for routing registers (see rtm_depopulation_atom_mod.h).
#include "repopulation/rtm_depopulation_atom_mod.h"

#include <memory>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "host/design/a2c/a2c_interface.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/support/msg/msg_post.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_msg.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "netlist/rtm_misc.h"
#include "repopulation/rtm_constrained_repop.h"
#include "repopulation/rtm_depopulation.h"
#include "repopulation/rtm_depopulation_repop.h"

namespace {

constexpr int ATOM_MOD_PORT_DATA = 20;

using ELEMENT_MAP = ZTL_HASH_LITE<int, CDB_ATOM_ITERM *>;

bool atom_mod_is_hipi(const CDB_ATOM_NODE *a) { return CUT_ATOM_UTIL::is_hipi_marked_reg(a); }

ZSYM atom_mod_sym(const char *t) { return ZSYM::use(t); }

// Whether the user assigned the register to a routing-register location (on its Q output's name).
bool has_user_location_assignment(const RTM_ZSF &zsf, const CDB_ATOM_NODE *a)
{
    // A register without a Q output counts as unassigned. The text filled in by the lookup is
    // dropped, as the callers just need to know whether an assignment exists.
    const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(a);
    std::string text;
    return q && rtm_get_hipi_location_assignment(zsf, q->get_instance_name(), text);
}

// True for either metadata value. sanity_check_netlist uses it to exempt a register from the
// driver and fanout checks, and place_hipi_at_element uses it to carry the lock over to a
// duplicate.
bool locked_or_ignoring(const CDB_ATOM_NODE *a, const A2C_INTERFACE *a2c)
{
    const ZSYM v = a2c->get_atom_metadata(a, atom_mod_sym("RETIMER_NO_TOUCH"));
    return v == atom_mod_sym("LOCKED") || v == atom_mod_sym("IGNORE_EXCEPTIONS");
}

} // namespace

CDB_ATOM_NODE *rtm_split_off_first_fanout(CDB_ATOM_OTERM *oterm_to_reduce, AMM_ATOM_MOD_UTILITY *amu)
{
    // With a single fanout the move would leave the original register driving nothing, so the
    // caller must test the fanout before each call.
    RTM_CHECK_TEXT(oterm_to_reduce && oterm_to_reduce->has_fanout_greater_than(1, CDB_TRAVERSE_HIER),
                   "oterm_to_reduce && oterm_to_reduce->has_fanout_greater_than(1)");
    CDB_ATOM_NODE *dup = nullptr;
    const bool duplicated = amu->duplicate_atom(oterm_to_reduce->get_atom(), &dup, 0);
    RTM_CHECK_TEXT(duplicated && dup != nullptr, "dup");
    CDB_ATOM_ITERM *first = oterm_to_reduce->get_first_fanout(CDB_TRAVERSE_HIER);
    const bool moved = amu->move_iterm_to_atom(first, dup);
    RTM_CHECK_TEXT(moved, "move_iterm_to_atom");
    return dup;
}

// The object's lifetime brackets the netlist changes: when dumping is enabled, the constructor
// writes the netlist before anything is modified and the destructor writes it afterwards. The
// modification utility is fetched once here and used for each later duplicate, move and connect.
RTM_DEPOPULATION_ATOM_MOD::RTM_DEPOPULATION_ATOM_MOD(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist,
                                                     RTM_CONSTRAINED_REPOP *constrained)
    : m_atom_netlist(atom_netlist), m_facade(facade), m_constrained_repop(constrained)
{
    if (RTM_CFG::RTM_DUMP_ATOM_NETLISTS)
        rtm_dump_current_atom_netlist(m_facade, ".pre_depopulation_atom_mod_netlist");
    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(atom_netlist, false);
    m_amu = amm->get_utility(AMM_UTILITY_KIND_ATOM_MOD, 0);
    RTM_CHECK_TEXT(m_amu != nullptr, "m_amu");
}

RTM_DEPOPULATION_ATOM_MOD::~RTM_DEPOPULATION_ATOM_MOD()
{
    if (RTM_CFG::RTM_DUMP_ATOM_NETLISTS)
        rtm_dump_current_atom_netlist(m_facade, ".post_depopulation_atom_mod_netlist");
}

// Works in passes until no routing register drives two or more inputs. One pass may not be enough:
// each duplicate needs a data input of its own, so splitting a register can raise the fanout of a
// routing register that drives it. The new atoms are returned in out.
void RTM_DEPOPULATION_ATOM_MOD::reduce_fanouts(std::vector<CDB_ATOM_NODE *> &out)
{
    // Cleared before the settings test, so the caller gets an empty list rather than stale atoms
    // when marking is turned off.
    out.clear();
    if (!RTM_CFG::RTM_DEPOPULATE_MARK_NETLIST)
        return;
    int pass = 0, changed_passes = 0, modifications = 0;
    for (;;) {
        ++pass;
        rtm_dbg_print("RTM DEPOPULATION ATOM MODIFICATION: Process atom netlist iteration: (%d)", pass);
        // The registers are gathered first and split afterwards, because splitting adds atoms to
        // the netlist that this loop is walking.
        std::vector<CDB_ATOM_NODE *> regs;
        for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
            const CDB_ATOM_OTERM *q = atom_mod_is_hipi(a) ? rtm_ff_q_oterm(a) : nullptr;
            if (q && !q->has_fanout_less_than(2, CDB_TRAVERSE_HIER))
                regs.push_back(a);
        }
        if (regs.empty())
            break;
        // Counts passes that found work, so it ends one lower than pass, whose last round finds
        // nothing and leaves the loop.
        ++changed_passes;
        for (CDB_ATOM_NODE *a : regs) {
            CDB_ATOM_OTERM *q = rtm_ff_q_oterm(a);
            // Each round moves one input away and the original keeps the last one. A register with
            // three fanouts goes 3, 2, 1 and yields two duplicates.
            while (q->has_fanout_greater_than(1, CDB_TRAVERSE_HIER)) {
                out.push_back(rtm_split_off_first_fanout(q, m_amu));
                ++modifications;
            }
        }
    }
    rtm_dbg_print("RTM DEPOPULATION ATOM MODIFICATION: Required %d iterations and %d modifications", changed_passes,
                  modifications);
}

// Raises an internal error at a routing register that breaks the rules repopulation relies on.
// Locked and exception-ignoring registers may lack a driver or a fanout, but they still need a
// name and, after repopulation, a location.
void RTM_DEPOPULATION_ATOM_MOD::sanity_check_netlist(bool after_repopulation) const
{
    if (!RTM_CFG::RTM_DEPOP_SANITY_CHECKS)
        return;
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!atom_mod_is_hipi(a))
            continue;
        RTM_CHECK_TEXT(a->get_instance_name() != nullptr, "instance_name!=0");
        if (!locked_or_ignoring(a, a2c)) {
            const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(a);
            if (!q || !q->has_fanout(CDB_TRAVERSE_HIER))
                RTM_INTERNAL_ERROR("Found a HIPI atom with no fanout: %s", a->get_string_hpath().c_str());
            if (rtm_ff_data_driver_oterm(a) == nullptr)
                RTM_INTERNAL_ERROR("Found a HIPI atom with no driver: %s", a->get_string_hpath().c_str());
        }
        // Tested only after a successful solve: before it, a register may still be unplaced, and
        // place_hipi_at_element gives such a register its first location.
        if (after_repopulation && !a->is_placed())
            RTM_INTERNAL_ERROR("Found a HIPI with no repopulation solution: %s", a->get_string_hpath().c_str());
    }
}

// Checks the netlist, solves, then either applies the result or sends the registers of the failed
// solve back to their logic blocks. New duplicates are appended to out, which is not cleared here.
bool RTM_DEPOPULATION_ATOM_MOD::repopulate(std::vector<CDB_ATOM_NODE *> &out)
{
    rtm_dbg_print("RTM REPOPULATION: Sanity check netlist before repopulation\n");
    sanity_check_netlist(false);
    CMP_ACTION_POINT_INSTANCE *ap = m_facade->get_cmp_action_point_instance();
    RTM_CHECK_TEXT(ap != nullptr, "cmp_action_point_instance != NULL");
    CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(ap);
    RTM_CHECK_TEXT(entries != nullptr, "db_entries != NULL");
    CDB_CHIP_DB_ENTRY *chip = entries->get_chip_db_entry();

    // Built even when the constrained solver does the work, because the code after the solve
    // queries this object in both cases.
    auto repop = std::make_unique<RTM_REPOPULATION>(m_atom_netlist, chip, m_facade, true);
    bool result = false;
    int modifications = 0;
    // The constrained path needs both the setting and the object; with the setting alone, the
    // route-tree solve runs instead. On the constrained path nothing is applied here, so out gains
    // no atoms and the modification count stays 0.
    const bool constrained = RTM_CFG::RTM_USE_CONSTRAINED_REPOP && m_constrained_repop != nullptr;
    if (RTM_CFG::RTM_USE_CONSTRAINED_REPOP && !constrained)
        rtm_dbg_print("RTM REPOPULATION: no constrained repopulation object, using the route-tree solve");
    if (constrained) {
        result = m_constrained_repop->solve();
    } else {
        result = repop->repopulate();
        // Assignments are applied only once the whole solve has succeeded, so a failed solve
        // leaves the connections of the netlist as they were.
        if (result)
            modifications = apply_repopulation(repop->get_assignments(), *repop, *chip->get_routing(), out);
    }
    rtm_dbg_print("RTM REPOPULATION: Required %d modifications", modifications);
    if (result) {
        if (repop->uses_clock_legality()) {
            rtm_dbg_print("RTM REPOPULATION: Commit clock routing after repop\n");
            repop->get_lchip_mgr()->commit_clock_routing();
        }
        rtm_dbg_print("RTM REPOPULATION: Sanity check netlist after repopulation\n");
        sanity_check_netlist(true);
    } else {
        // The registers of the tree that failed stay in their logic blocks. Only a register the
        // user assigned to a routing-register location is told about it: the others had no place
        // promised, and the fit simply keeps them in flip-flops. A register whose assignment was
        // refused outright got its message when the assignment was read.
        const RTM_ZSF zsf(m_facade, false);
        auto return_to_logic_block = [&](CDB_ATOM_NODE *a) {
            if (has_user_location_assignment(zsf, a)) {
                std::unique_ptr<MSG_POST> msg(make_msg_failed_hipi_assignment(a->get_string_hpath().c_str()));
                msg->post();
            } else {
                rtm_dbg_print("RTM REPOPULATION: %s is on a route tree that could not be solved: back to its logic block",
                              a->get_string_hpath().c_str());
            }
            // Only the kind changes here; the register's connections are not touched.
            a->set_kind(DEV_PHYS_IMPL_LAB);
        };
        for (CDB_ATOM_NODE *a : repop->get_failed_tree_registers())
            return_to_logic_block(a);
        for (CDB_ATOM_NODE *a : repop->get_refused_registers())
            a->set_kind(DEV_PHYS_IMPL_LAB);
        if (constrained) {
            for (CDB_ATOM_NODE *a : m_constrained_repop->get_unplaced_registers())
                return_to_logic_block(a);
            for (CDB_ATOM_NODE *a : m_constrained_repop->get_refused_registers())
                a->set_kind(DEV_PHYS_IMPL_LAB);
        }
    }
    return result;
}

// Works in three steps whose order matters: map route elements to the input terms of logic sinks,
// place the registers and map their elements too, then connect each mapped input to its nearest
// driver upstream. Returns the number of duplicates created.
int RTM_DEPOPULATION_ATOM_MOD::apply_repopulation(const std::vector<RTM_REPOP_ASSIGNMENT> &results,
                                                  const RTM_REPOPULATION &repop, CDB_RE_ROUTING &routing,
                                                  std::vector<CDB_ATOM_NODE *> &out)
{
    if (results.empty())
        return 0;
    // Creates the metadata interface up front, since place_hipi_at_element uses get_instance and
    // insists on a non-null result.
    A2C_INTERFACE::get_or_create_instance();
    ELEMENT_MAP element_map;
    // The first term recorded for an element stays. Logic sinks are entered before registers, so a
    // sink keeps its element if both name the same one.
    auto map_first = [&](int e, CDB_ATOM_ITERM *t) {
        if (element_map.find(e) == element_map.end())
            element_map.insert(e, t);
    };
    // Sinks of routing registers, through pass-through registers.
    std::vector<std::pair<int, CDB_ATOM_ITERM *>> sinks;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        // Routing registers are entered later, from the assignments, which tell the element each
        // one takes.
        if (atom_mod_is_hipi(a))
            continue;
        for (CDB_ATOM_ITERM *t : a->iterms()) {
            const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
            CDB_ATOM_NODE *s = src ? src->get_atom() : nullptr;
            if (!atom_mod_is_hipi(s))
                continue;
            CDB_ATOM_ITERM *stop = t;
            size_t guard = 0;
            // Climbs past pass-through registers and leaves stop at the data input of the
            // uppermost one. For R to P1 to P2 to a sink, stop moves from the sink to P2's input
            // and then to P1's, and s ends at R. P1's input is then mapped under the sink's
            // element. The guard ends the climb if pass-through registers form a loop.
            while (s && repop.is_pass_through_atom(s) && guard++ < 100000) {
                stop = s->get_input_term_by_type(ATOM_MOD_PORT_DATA);
                s = rtm_ff_data_driver_atom(s);
            }
            if (atom_mod_is_hipi(s))
                map_first(routing.get_sink_element(t), stop);
        }
    }
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const DYGR_DIE_INFO *die = device ? device->get_die_info() : nullptr;
    int modifications = 0;
    // All registers must be placed and mapped before the first connection is made, because
    // connect_to_upstream_driver finds registers by looking up their elements in this map.
    for (const RTM_REPOP_ASSIGNMENT &r : results) {
        CDB_ATOM_NODE *created = place_hipi_at_element(r.atom, static_cast<int>(r.element), die, routing);
        if (created) {
            out.push_back(created);
            ++modifications;
            map_first(static_cast<int>(r.element), created->get_input_term_by_type(ATOM_MOD_PORT_DATA));
        } else {
            map_first(static_cast<int>(r.element), r.atom->get_input_term_by_type(ATOM_MOD_PORT_DATA));
        }
    }
    HIPI::UTIL util(device);
    for (const auto &kv : element_map) {
        // Skips terms for which the routing gave no element, as there is no route to climb.
        if (kv.first == -1 || kv.second == nullptr)
            continue;
        const CDB_ATOM_OTERM *src = kv.second->get_source(CDB_TRAVERSE_HIER);
        const CDB_ATOM_NODE *s = src ? src->get_atom() : nullptr;
        // An input whose source register already sits in a logic-block location keeps its
        // connection.
        if (atom_mod_is_hipi(s) && s->get_location_index() != -1 &&
            util.get_hipi_loc_type(static_cast<DEV_GLOBAL_ID>(s->get_location_index())) == HIPI::HIPI_LOC_LAB)
            continue;
        connect_to_upstream_driver(kv.second, kv.first, routing, &element_map);
    }
    return modifications;
}

// Puts the register itself on the element if it has no location yet, otherwise a duplicate. With
// one unplaced register assigned to elements 5 and 9 in that order, the register takes 5 and a
// duplicate takes 9. Returns the duplicate, or null when none was made.
CDB_ATOM_NODE *RTM_DEPOPULATION_ATOM_MOD::place_hipi_at_element(CDB_ATOM_NODE *atom, int element,
                                                                const DYGR_DIE_INFO *die, const CDB_RE_ROUTING &routing)
{
    // The sign of the value tells what an element holds: below -1 it is a device location, from 0
    // up an atom id, and -1 is neither. Only a location can take a register.
    const int32_t v = routing.get_element_value(element);
    if (!(v < 0 && v != -1))
        return nullptr;
    RTM_CHECK_TEXT(die != nullptr, "desc != NULL");
    const DEV_ELEMENT_DESC *desc = die->get_element_desc(static_cast<DEV_GLOBAL_ID>(v));
    RTM_CHECK_TEXT(desc != nullptr, "desc != NULL");
    const int kind = desc->element_enum;
    RTM_CHECK_TEXT(kind != DEV_ELEMENT_INVALID, "element_enum != DEV_ELEMENT_INVALID");
    if (!atom->is_placed()) {
        atom->set_location(kind, v);
        return nullptr;
    }
    CDB_ATOM_NODE *dup = nullptr;
    const bool duplicated = m_amu->duplicate_atom(atom, &dup, 0);
    RTM_CHECK_TEXT(duplicated && dup != nullptr, "dup");
    dup->set_location(kind, v);
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_instance();
    RTM_CHECK_TEXT(a2c != nullptr, "a2c");
    // A duplicate of a register with either no-touch value is marked LOCKED, even where the
    // original says IGNORE_EXCEPTIONS.
    if (locked_or_ignoring(atom, a2c))
        a2c->set_atom_metadata(dup, atom_mod_sym("RETIMER_NO_TOUCH"), atom_mod_sym("LOCKED"));
    const ZSYM p2c = a2c->get_atom_metadata(atom, atom_mod_sym("P2C_HIPI"));
    // The mark is copied to the duplicate except for this one value, which stays with the original
    // atom.
    if (!p2c.empty() && !(p2c == atom_mod_sym("UIB_ESRAM_C2P_ORIG")))
        a2c->set_atom_metadata(dup, atom_mod_sym("P2C_HIPI"), p2c);
    return dup;
}

// Climbs the route tree from the element and connects the input to the first driver it meets, an
// atom output or a placed register. If 7 has parent 5, 5 has parent 3, a register sits on 5 and an
// atom output on 3, the input at 7 gets the register and the register's own data input gets the
// atom.
void RTM_DEPOPULATION_ATOM_MOD::connect_to_upstream_driver(CDB_ATOM_ITERM *iterm, int element, CDB_RE_ROUTING &routing,
                                                           const void *map_ptr)
{
    const ELEMENT_MAP &element_map = *static_cast<const ELEMENT_MAP *>(map_ptr);
    int count = 0;
    bool found_driver = false;
    const int re_id = element;
    int child_id = element;
    // Starts at the parent because the element itself is in the map; starting on it would make a
    // register its own driver.
    for (int e = routing.get_parent_element(element); e != -1; e = routing.get_parent_element(e)) {
        ++count;
        // Bounds the climb, so parent links that form a cycle stop with a failed check instead of
        // looping forever.
        RTM_CHECK_TEXT(count <= 1000, "count <= 1000");
        const int32_t v = routing.get_element_value(e);
        if (v >= 0) {
            const CDB_ATOM_NODE *atom = m_atom_netlist->get_atom_by_id(static_cast<uint32_t>(v));
            CDB_ATOM_OTERM *oterm = nullptr;
            CDB_ATOM_LOGICAL_PORT port;
            if (atom && routing.get_element_logical_port(e, port))
                oterm = atom->get_output_term_by_type(port.port_type, port.literal_index);
            RTM_CHECK_TEXT(oterm != nullptr, "oterm != nullptr");
            // Inputs of atoms that may not be modified are left alone, and an input already on the
            // right output is not reconnected. Both still count as having found their driver.
            if (iterm->get_atom()->is_modifiable() && iterm->get_source(CDB_TRAVERSE_HIER) != oterm)
                m_amu->connect(iterm, oterm, 0);
            found_driver = true;
            break;
        }
        // A location element without a mapped register is just part of the path, and the climb
        // goes on above it.
        if (v != -1) {
            auto mapped = element_map.find(e);
            if (mapped != element_map.end()) {
                CDB_ATOM_NODE *reg = mapped->second->get_atom();
                // The map also holds inputs of logic sinks, which cannot drive a route, so the
                // atom found above must be a routing register.
                RTM_CHECK_TEXT(atom_mod_is_hipi(reg), "is_hipi_marked_reg");
                m_amu->connect(iterm, rtm_ff_q_oterm(reg), 0);
                found_driver = true;
                break;
            }
        }
        child_id = e;
    }
    // Finding no driver is accepted only when the element has no parent at all, so that child_id
    // never moved. A climb that passed at least one parent must end at a driver.
    RTM_CHECK_TEXT(found_driver || child_id == re_id, "found_driver || child_id == re_id");
}
