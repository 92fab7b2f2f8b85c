// Dedicated repopulation of periphery registers (members of RTM_REPOPULATION, see
// rtm_depopulation_repop.h). A periphery-to-core register (atom metadata "P2C_HIPI" = "P2C") is
// fed by a periphery atom, a core-to-periphery one ("C2P") feeds one; both belong on the
// routing-register gid nearest to the periphery port. A register in front of a UIB/ESRAM block
// gets a copy of its own on the nearest slot above the block ("UIB_ESRAM_C2P").
//   dedicated_p2c_repopulate            breadth-first search of the device routing graph from the
//                                       port's gid (the engine's dedicated operation and the
//                                       first-stage repopulation)
//   dedicated_uib_esram_repopulate,     the UIB/ESRAM copies and the netlist change behind them
//   insert_dedicated_copy
//   add_p2c_c2p_location_requirements,  steps of the tree solve: the periphery registers become
//   final_stage_uib_esram_repopulate    location requirements before the trees are solved
// Verbose lines need the INI key "fdrgn_dedicated_repopulation_verbose_debug" and the engine's
// debug messages at level 2.
#include <algorithm>
#include <cstdarg>
#include <deque>
#include <set>
#include <utility>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "netlist/rtm_misc.h"
#include "repopulation/rtm_depop_util.h"
#include "repopulation/rtm_depopulation.h"
#include "repopulation/rtm_depopulation_repop.h"

namespace {

constexpr int PORT_DATA = 20, PORT_Q = 10;
// Element kinds that are no useful fan-out of a dedicated search, and the family without relax.
constexpr int KIND_NOT_USEFUL_A = 287, KIND_NOT_USEFUL_B = 279, FAMILY_WITHOUT_RELAX = 48;

// The cheap configuration key is tested first, so with it off the debug settings are not queried.
// Each pass calls this once and hands the result to verbose as a flag, so a change of the settings
// takes effect at the next pass.
bool verbose_on()
{
    return cfg_is_on("fdrgn_dedicated_repopulation_verbose_debug", false) && MSG_D::debug_messages_enabled("RTM") &&
           MSG_D("RTM", 2).is_enabled();
}

void verbose(bool on, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The arguments are evaluated even when the flag is off, so they must be valid and cheap at each
// call. A text of 1024 bytes or more is cut by vsnprintf. The finished line is printed through
// "%s" so that a percent sign in it is not read as a format again.
void verbose(bool on, const char *format, ...)
{
    if (!on)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    rtm_dbg_print("%s", line);
}

ZSYM sym(const char *s) { return ZSYM::use(s); }

A2C_INTERFACE *a2c_required()
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_instance();
    RTM_CHECK_TEXT(a2c != nullptr, "a2c");
    return a2c;
}

int id_of(const CDB_ATOM_NODE *a) { return static_cast<int>(a->get_id()); }

// Gids are kept in signed 32-bit fields, and one with its top bit set reads as a negative number.
// For example 0x80000005 is stored as -2147483643 and passes, 7 fails, and -1 fails because it
// means that there is no element. After this test a value may be cast back to uint32_t to get the
// gid.
bool is_routing_value(int32_t v) { return v < 0 && v != -1; }

// The single fan-out of a register's Q output (flattened); null unless there is exactly one.
CDB_ATOM_ITERM *single_q_fanout(const CDB_ATOM_NODE *reg)
{
    const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(reg);
    if (q == nullptr || q->get_num_fanouts(CDB_TRAVERSE_FLAT) != 1)
        return nullptr;
    return q->get_first_fanout(CDB_TRAVERSE_FLAT);
}

// A register gives up its dedicated place: it stays a routing register for the tree solve.
void give_up_dedicated(CDB_ATOM_NODE *reg, A2C_INTERFACE *a2c)
{
    // The three changes belong together: a register that lost the P2C_HIPI mark but kept bit 42
    // would still carry one of the marks of a dedicated place. The location is not touched, so
    // call this before a location is written.
    a2c->set_atom_metadata(reg, sym("RETIMER_NO_TOUCH"), sym("IGNORE_EXCEPTIONS"));
    a2c->delete_atom_metadata(reg, sym("P2C_HIPI"));
    reg->set_bit(CDB_ATOM_BIT_42, false);
}

} // namespace

// Orders gids by falling number of useful fan-outs: a gid with three fan-outs, one of them of kind
// 287, counts 2 and goes ahead of a gid that counts 1. Equal counts compare false both ways, as a
// sort needs. Without a device every pair compares equal, so a stable sort leaves the list as it
// was.
bool rtm_compare_gids_by_useful_fanouts(uint32_t a, uint32_t b)
{
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const DYGR_DIE_INFO *die = device ? device->get_die_info() : nullptr;
    if (die == nullptr)
        return false;
    auto useful = [die](uint32_t gid) {
        size_t n = 0;
        for (DEV_GLOBAL_ID f : die->get_fanout_gids(gid)) {
            const int kind = static_cast<int>(die->get_element_enum(f));
            n += kind != KIND_NOT_USEFUL_A && kind != KIND_NOT_USEFUL_B ? 1 : 0;
        }
        return n;
    };
    return useful(a) > useful(b);
}

int RTM_REPOPULATION::routing_element_kind(uint32_t gid) const
{
    return m_die_info ? static_cast<int>(m_die_info->get_element_enum(gid)) : 0;
}

// Each register gets a fresh search, but the set of taken gids is shared, so registers earlier in
// the list have first choice. Forward follows fan-outs from the start gid, otherwise fan-ins are
// followed. False means that some search ran out of gids; a register given up by the relax rule
// does not change the result.
bool RTM_REPOPULATION::dedicated_p2c_repopulate(const std::vector<CDB_ATOM_NODE *> &regs,
                                                const RTM_REPOP_CANDIDATE_MAP &candidate_to_top_level_port_route_id_map,
                                                bool forward)
{
    A2C_INTERFACE *a2c = a2c_required();
    RTM_CHECK_TEXT(m_die_info != nullptr, "m_die_info");
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const bool family_48 = device && device->get_basic_info().get_family_enum() == FAMILY_WITHOUT_RELAX;
    // Relaxing lets a register give up when no slot at the closest level suits it. With it off,
    // which is always so for family 48, the search goes on to farther slots until one is accepted
    // or the queue is empty.
    const bool relax = cfg_is_on("rtm_can_relax_p2c_hipi_constraints", true) && !family_48;
    const bool restrict_duplication = cfg_is_on("rtm_restrict_p2c_hipi_duplication_from_ufi", false) && !family_48;
    // With this off, neither can_assign_gid nor place_hipi is called, and the taken set alone
    // keeps two registers of this call off the same gid.
    const bool check = cfg_is_on("rtm_p2c_hipi_repop_run_lchip", true);
    const bool vb = verbose_on();

    bool all_placed = true;
    std::set<uint32_t> taken;
    for (CDB_ATOM_NODE *reg : regs) {
        RTM_CHECK_TEXT(CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(reg, false),
                       "is_hipi_marked_reg_with_place_check");
        auto start = candidate_to_top_level_port_route_id_map.find(reg);
        RTM_CHECK_TEXT(start != candidate_to_top_level_port_route_id_map.end(), "candidate map");
        verbose(vb, "dedicated repopulation on atom %d", id_of(reg));
        // Levels start at 1, which leaves 0 free in first_level to mean that no routing-register
        // gid has been met yet.
        std::deque<std::pair<uint32_t, uint32_t>> queue{{start->second, 1}};
        std::set<uint32_t> visited;
        uint32_t first_level = 0;
        bool done = false;
        while (!done) {
            if (queue.empty()) {
                // No routing-register gid can be reached from the port: the register keeps no
                // dedicated place and is left to the tree solve, and the caller learns of it.
                rtm_dbg_print("Can't find a routing register for atom %u from gid %u: it is left to the tree solve",
                              reg->get_id(), start->second);
                give_up_dedicated(reg, a2c);
                all_placed = false;
                break;
            }
            const auto [gid, level] = queue.front();
            queue.pop_front();
            verbose(vb, "   trying on re gid %u", gid);
            if (m_hipi_util_sys->is_hipi(gid)) {
                // The first slot popped fixes the closest level, even if it is then refused. Say
                // it is at level 4: other slots at level 4 are still tried, but when a slot at
                // level 6 is popped the register gives up if relaxing is on, and tries that slot
                // like the others if it is off.
                if (first_level == 0)
                    first_level = level;
                bool take = true;
                if (first_level != level) {
                    verbose(vb, "Can't find a legal solution on the closest HIPI for atom %u", reg->get_id());
                    if (relax) {
                        give_up_dedicated(reg, a2c);
                        done = true;
                        continue;
                    }
                }
                // The dead-end test is reached only for a slot that could be taken. A slot refused
                // here falls through to the expansion below, so the search can pass through an
                // occupied or illegal slot to those behind it.
                if (taken.count(gid) || (check && !can_assign_gid(gid, reg, false)))
                    take = false;
                else if (forward && m_die_info->get_fanout_gids(gid).empty())
                    continue; // a slot that leads nowhere: neither taken nor expanded
                if (take) {
                    if (check)
                        place_hipi(gid, reg, false);
                    // The gid is stored as a signed index beside its element kind, the form that
                    // final_stage_uib_esram_repopulate tests with is_routing_value and casts back.
                    reg->set_location(routing_element_kind(gid), static_cast<int32_t>(gid));
                    verbose(vb, "dedicated repopulate core ff %d to location %u with type %d", id_of(reg), gid,
                            routing_element_kind(gid));
                    taken.insert(gid);
                    // A register fed by a periphery interface block stays single.
                    const CDB_ATOM_NODE *driver = rtm_ff_data_driver_atom(reg);
                    if (forward && restrict_duplication && driver && CUT_HIPI_UTIL::is_ufi_atom(driver)) {
                        verbose(vb, "Disabling duplication on P2C HIPI atom %u", reg->get_id());
                        // Unlike give_up_dedicated, this removes only the mark: the register keeps
                        // the location just written, its bit 42 and its other metadata.
                        a2c->delete_atom_metadata(reg, sym("P2C_HIPI"));
                    }
                    done = true;
                    continue;
                }
            }
            std::vector<DEV_GLOBAL_ID> next = forward ? m_die_info->get_fanout_gids(gid) : m_die_info->get_fanin_gids(gid);
            if (forward) {
                verbose(vb, "   %u has %zu fanouts", gid, next.size());
                // Sorting affects only the order among the fan-outs of one element. The queue
                // still finishes a level before the next, so a promising gid is tried earlier
                // within its level but never ahead of a closer one. The sort is stable, so ties
                // keep the device's order and the result is repeatable.
                std::stable_sort(next.begin(), next.end(), rtm_compare_gids_by_useful_fanouts);
            } else {
                verbose(vb, "   %u has %zu fanins", gid, next.size());
            }
            // A gid is marked when it is queued, not when it is popped, so two parents on the same
            // level cannot queue it twice.
            for (DEV_GLOBAL_ID g : next)
                if (visited.insert(g).second)
                    queue.emplace_back(g, level + 1);
        }
    }
    return all_placed;
}

// False covers both an illegal location and a requirement that add_location_requirement turned
// down. The callers use the result only to choose whether to print a verbose line, so neither case
// stops the pass.
bool RTM_REPOPULATION::require_if_legal(CDB_ATOM_NODE *reg, uint32_t gid)
{
    // A periphery slot the register cannot legally take is no requirement: the register is then
    // solved on its tree like any other routing register (nothing is posted to the user, whose
    // assignments these are not).
    if (!is_location_legal(gid, reg, true)) {
        rtm_dbg_print("Repopulation: periphery location %u is not legal for atom %d (%s): not required", gid, id_of(reg),
                      reg->get_string_hpath().c_str());
        return false;
    }
    return add_location_requirement(reg, gid, false);
}

// Works on the route trees in m_routing, not on the device graph. A periphery-to-core register is
// searched downward from its source, where the tree may branch, and can get several requirements.
// A core-to-periphery register is searched upward from its single sink, where there is one parent
// at each step, and gets at most one.
void RTM_REPOPULATION::add_p2c_c2p_location_requirements(const std::vector<CDB_ATOM_NODE *> &regs, bool p2c)
{
    const bool vb = verbose_on();
    for (CDB_ATOM_NODE *reg : regs) {
        RTM_CHECK_TEXT(CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(reg, false),
                       "is_hipi_marked_reg_with_place_check");
        if (p2c) {
            const CDB_ATOM_ITERM *d = rtm_ff_data_in_iterm(reg);
            RTM_CHECK_TEXT(d != nullptr && !d->is_vcc_or_gnd(), "data input");
            const CDB_ATOM_OTERM *s = d->get_source(CDB_TRAVERSE_HIER);
            RTM_CHECK_TEXT(s != nullptr, "data input");
            verbose(vb, "dedicated repopulation on atom %d, corresponding periphery atom is %d", id_of(reg),
                    id_of(s->get_atom()));
            const int root = m_routing->get_source_element(s);
            RTM_CHECK_TEXT(root != -1 && m_routing->get_num_children(root) == 1, "root has one child");
            // The search starts at the child because the source element stands for the atom's
            // port, and a port element's value would fail is_routing_value and end the search at
            // once.
            std::deque<int> queue{m_routing->get_first_child_element(root)};
            std::set<int> visited{queue.front()};
            int count = 0;
            while (!queue.empty()) {
                const int e = queue.front();
                queue.pop_front();
                verbose(vb, "   on %d", e);
                if (e == -1)
                    continue;
                const int32_t v = m_routing->get_element_value(e);
                if (!is_routing_value(v))
                    continue; // atom port elements and invalid elements
                const uint32_t gid = static_cast<uint32_t>(v);
                if (m_hipi_util_sys->is_hipi(gid)) {
                    // Slots are counted before the legality test, so the check after the loop
                    // asserts that the tree has a slot below the port, not that a requirement was
                    // made.
                    ++count;
                    if (require_if_legal(reg, gid))
                        verbose(vb, "dedicated repopulate core ff %d to location %u", id_of(reg), gid);
                    // Nothing below a slot is visited, so each branch yields its first slot only.
                    // If the port's wire leads to slot S1 and to a wire B, B leads to slot S2, and
                    // S1 leads on to S3, then S1 and S2 are required, the count is 2, and S3 is
                    // never seen.
                    continue;
                }
                for (int c = m_routing->get_first_child_element(e); c != -1; c = m_routing->get_next_sibling_element(c))
                    if (visited.insert(c).second)
                        queue.push_back(c);
            }
            verbose(vb, " need %d hipi ff", count);
            RTM_CHECK_TEXT(count > 0, "a routing register below the periphery port");
        } else {
            const CDB_ATOM_ITERM *sink = single_q_fanout(reg);
            RTM_CHECK_TEXT(sink != nullptr, "one fanout");
            verbose(vb, "dedicated repopulation on atom %d, corresponding periphery atom is %d", id_of(reg),
                    id_of(sink->get_atom()));
            int e = m_routing->get_sink_element(sink);
            // Each round moves to the parent before testing, so the sink's own port element is
            // never taken for routing. The climb ends at the first slot even if that slot is not
            // legal; a higher one is not tried. A route without a slot fails the check on reaching
            // the source's port element.
            for (;;) {
                verbose(vb, "   on %d", e);
                e = e == -1 ? -1 : m_routing->get_parent_element(e);
                RTM_CHECK_TEXT(e != -1 && is_routing_value(m_routing->get_element_value(e)), "routing element");
                const uint32_t gid = static_cast<uint32_t>(m_routing->get_element_value(e));
                if (m_hipi_util_sys->is_hipi(gid)) {
                    if (require_if_legal(reg, gid))
                        verbose(vb, "dedicated repopulate core ff %d to location %u", id_of(reg), gid);
                    break;
                }
            }
        }
    }
}

// Works in two passes. The first collects the copies tagged UIB_ESRAM_C2P with their gids and
// takes them off their slots; the second turns those gids into requirements. All slots are
// released before the first requirement is added, so no requirement is made while another
// collected register still holds its old place.
void RTM_REPOPULATION::final_stage_uib_esram_repopulate()
{
    A2C_INTERFACE *a2c = a2c_required();
    const bool vb = verbose_on();
    std::vector<std::pair<CDB_ATOM_NODE *, uint32_t>> found; // in first-visit order
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_modifiable() || !CUT_ATOM_UTIL::is_hipi_marked_reg(a) ||
            !(a2c->get_atom_metadata(a, sym("P2C_HIPI")) == sym("UIB_ESRAM_C2P")))
            continue;
        const int32_t loc = a->get_location_index();
        RTM_CHECK_TEXT(loc != -1 && is_routing_value(loc) && m_hipi_util_sys->is_hipi(static_cast<uint32_t>(loc)),
                       "UIB/ESRAM register on a routing register");
        auto it = std::find_if(found.begin(), found.end(), [a](const auto &p) { return p.first == a; });
        if (it != found.end())
            it->second = static_cast<uint32_t>(loc);
        else
            found.emplace_back(a, static_cast<uint32_t>(loc));
        if (m_clock_legality)
            m_lchip_mgr->unplace(static_cast<uint32_t>(loc));
        // Index -1 marks the register as having no location. The gid must be saved first, since it
        // cannot be read back from the register afterwards.
        a->set_location(0, -1);
    }
    for (const auto &[reg, gid] : found) {
        add_location_requirement(reg, gid, false);
        verbose(vb, "final stage dedicated repopulate uib/esram c2p core ff %d to location %u", id_of(reg), gid);
    }
}

// Turns "register feeds sink" into "register feeds copy feeds sink" and returns the copy. The
// register must be a simple flip-flop with exactly one fan-out; any failed edit stops at a check.
CDB_ATOM_NODE *RTM_REPOPULATION::insert_dedicated_copy(CDB_ATOM_NODE *reg, AMM_ATOM_MOD_UTILITY *amu)
{
    RTM_CHECK_TEXT(CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(reg), "is_ff_atom_a_simple_ff");
    // The sink has to be looked up before the rewiring: once the copy is connected, the register's
    // single fan-out is the copy's data input.
    CDB_ATOM_ITERM *sink = single_q_fanout(reg);
    RTM_CHECK_TEXT(sink != nullptr, "one fanout");
    CDB_ATOM_NODE *copy = nullptr;
    RTM_CHECK_TEXT(amu->duplicate_atom(reg, &copy, 0) && copy != nullptr, "duplicate");
    CDB_ATOM_OTERM *copy_q = rtm_ff_q_oterm(copy);
    RTM_CHECK_TEXT(copy_q != nullptr && amu->connect(sink, copy_q, 0), "connect");
    CDB_ATOM_ITERM *copy_d = rtm_ff_data_in_iterm(copy);
    // If the copy's data input has a source, it is simply moved to the register's output.
    // Otherwise any constant on it is disconnected first and the link is made by atom and port
    // number.
    if (copy_d != nullptr && copy_d->get_source(CDB_TRAVERSE_FLAT) != nullptr) {
        RTM_CHECK_TEXT(amu->connect(copy_d, rtm_ff_q_oterm(reg), 0), "connect");
    } else {
        rtm_dbg_print("reconnecting vcc/gnd for %d", id_of(reg));
        if (copy_d != nullptr)
            copy_d->disconnect_from_source(2);
        RTM_CHECK_TEXT(amu->connect(reg, PORT_Q, copy, PORT_DATA), "connect");
    }
    // The register and its copy are now in series, which would delay the data by an extra cycle.
    // Disabling the original leaves the copy, next to the block, as the one that registers the
    // data.
    CUT_HIPI_UTIL::disable_ff(reg);
    a2c_required()->set_atom_metadata(reg, sym("DEDICATED_DATA_IN"), sym("DEDICATED_DISABLE"));
    reg->set_bit(CDB_ATOM_BIT_42, true);
    return copy;
}

// For each register the slot is found on the existing route first, then the copy is inserted, and
// then the route is split there. The copies are returned in the order of regs. The output list is
// cleared at the start, so it must not be the same vector as regs.
void RTM_REPOPULATION::dedicated_uib_esram_repopulate(std::vector<CDB_ATOM_NODE *> &out,
                                                      const std::vector<CDB_ATOM_NODE *> &regs,
                                                      CDB_RE_ROUTING_MODIFIER *modifier)
{
    const bool vb = verbose_on();
    if (vb)
        rtm_dump_current_atom_netlist(m_facade, ".pre_uib_esram_repopulation_atom_netlist");
    out.clear();
    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(m_atom_netlist, false);
    AMM_ATOM_MOD_UTILITY *amu = amm ? amm->get_utility(AMM_UTILITY_KIND_ATOM_MOD, 0) : nullptr;
    RTM_CHECK_TEXT(amu != nullptr, "atom mod utility");
    TDC_ATOM_NETLIST_TAINT_MANAGER *taint = tdc_get_atom_netlist_taint_manager();
    A2C_INTERFACE *a2c = a2c_required();
    for (CDB_ATOM_NODE *reg : regs) {
        const CDB_ATOM_ITERM *sink = single_q_fanout(reg);
        RTM_CHECK_TEXT(sink != nullptr && CUT_ATOM_UTIL::must_be_in_periphery(sink->get_atom()), "periphery fanout");
        verbose(vb, "dedicated repopulation on atom %d, corresponding periphery atom is %d", id_of(reg),
                id_of(sink->get_atom()));
        int e = m_routing->get_sink_element(sink);
        uint32_t gid = 0;
        // The element index e outlives this loop and is used for the split below. If the sink
        // element is 12, its parent 9 is a wire and 9's parent 7 is a slot, the loop ends with e
        // at 7 and gid holding the value of element 7.
        for (;;) {
            verbose(vb, "   on %d", e);
            e = e == -1 ? -1 : m_routing->get_parent_element(e);
            RTM_CHECK_TEXT(e != -1 && is_routing_value(m_routing->get_element_value(e)), "routing element");
            gid = static_cast<uint32_t>(m_routing->get_element_value(e));
            if (m_hipi_util_sys->is_hipi(gid))
                break;
        }
        verbose(vb, "dedicated uib esram repopulate core ff %d to location %u", id_of(reg), gid);
        CDB_ATOM_NODE *copy = insert_dedicated_copy(reg, amu);
        out.push_back(copy);
        // A copy of a plain flip-flop is a plain flip-flop too and must change kind before it is
        // given a routing location. The kind is set directly on the atom, so the timing side is
        // told of the change here, if it has a taint manager.
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg(copy)) {
            RTM_CHECK_TEXT(CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(copy), "is_ff_atom_a_simple_ff");
            copy->set_kind(CDB_PRIM_KIND_HIPI_REG);
            if (taint)
                taint->indicate_that_atom_netlist_is_modified();
        }
        copy->set_location(routing_element_kind(gid), static_cast<int32_t>(gid));
        // This value is what final_stage_uib_esram_repopulate looks for later, together with the
        // location written above; a copy without either would not be carried into the tree solve
        // correctly.
        a2c->set_atom_metadata(copy, sym("P2C_HIPI"), sym("UIB_ESRAM_C2P"));
        a2c->set_atom_metadata(copy, sym("RETIMER_NO_TOUCH"), sym("LOCKED"));
        a2c->set_atom_metadata(copy, sym("SPaR_NO_TOUCH"), sym("LOCKED"));
        copy->set_bit(CDB_ATOM_BIT_42, true);
        // The modifier is optional. When given, it must receive the element found on the climb,
        // the one whose gid is the copy's location, so that route and netlist agree on where the
        // copy sits.
        if (modifier)
            modifier->split_at_routing_register(copy, e);
        verbose(vb, "uib esram dedicated repopulate core ff %d to location %u with type %d", id_of(copy), gid,
                routing_element_kind(gid));
    }
    if (vb)
        rtm_dump_current_atom_netlist(m_facade, ".post_uib_esram_repopulation_atom_netlist");
}
