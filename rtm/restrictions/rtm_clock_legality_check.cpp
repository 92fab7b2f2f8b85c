// Clock-legality check: run protocol, clock records, victim selection and the slot constraints it
// adds to the constraint graph.
#include "restrictions/rtm_clock_legality_check.h"

#include <algorithm>
#include <cstdarg>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "restrictions/rtm_clock_legality_check_px7.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"

namespace {

// Takes clocks out of over-used regions by forbidding their slots in the constraint graph. A run
// first has the derived class load a solution's clocks into the legality manager and then asks for
// conflicts, so the two steps cannot be swapped. For each conflict the clocks are ranked by cost,
// with the clock ordering defined here breaking ties, and slots are restricted until enough clocks
// are gone. The dual graph and slot manager are only read; the constraint graph carries the
// result.
bool rtm_debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }

} // namespace

// ---------------------------------------------------------------- clock records

bool RTM_SLOT_CLOCK::operator<(const RTM_SLOT_CLOCK &o) const
{
    if (clock_oterm != o.clock_oterm) {
        // The pointers differ here, so at most one is null; it sorts first, and no null is
        // dereferenced below.
        if (!clock_oterm || !o.clock_oterm)
            return clock_oterm == nullptr;
        // Ids instead of addresses keep the order, and with it the choice of victims, independent
        // of memory layout.
        const unsigned a = clock_oterm->get_node()->get_id();
        const unsigned b = o.clock_oterm->get_node()->get_id();
        if (a != b)
            return a < b;
        if (clock_oterm->get_any_usage_as() != o.clock_oterm->get_any_usage_as())
            return clock_oterm->get_any_usage_as() < o.clock_oterm->get_any_usage_as();
        // The cast makes the comparison unsigned: an index of -1 would become 65535 and sort last.
        const auto la = static_cast<uint16_t>(clock_oterm->get_literal_index());
        const auto lb = static_cast<uint16_t>(o.clock_oterm->get_literal_index());
        if (la != lb)
            return la < lb;
    }
    return !inverted && o.inverted;
}

std::string RTM_SLOT_CLOCK::to_string() const
{
    if (!clock_oterm)
        return "<null>";
    std::string text = clock_oterm->get_string_hpath();
    if (inverted)
        text += ", NEG";
    return text;
}

void rtm_clock_legality_print(bool flag, const char *format, ...)
{
    // The flag only suppresses output; callers still evaluate their arguments, so names are built
    // even when nothing is printed.
    if (!flag)
        return;
    va_list args;
    va_start(args, format);
    rtm_dbg_vprint(format, args);
    va_end(args);
}

// ---------------------------------------------------------------- the interface

RTM_CLOCK_LEGALITY_CHECK::RTM_CLOCK_LEGALITY_CHECK(RTM_CONSTRAINT_GRAPH *constraint_graph,
                                                   const RTM_DUAL_GRAPH *dual_graph,
                                                   const RTM_HIPI_SLOT_MGR *hipi_slot_mgr)
    : m_constraint_graph(constraint_graph), m_dual_graph(dual_graph), m_hipi_slot_mgr(hipi_slot_mgr)
{
    // The pointers are stored without ownership and later dereferenced without a test, so the
    // three objects must outlive the check.
    RTM_ASSERT(m_constraint_graph != nullptr);
    RTM_ASSERT(m_dual_graph != nullptr);
    RTM_ASSERT(m_hipi_slot_mgr != nullptr);
}

RTM_CLOCK_LEGALITY_CHECK::~RTM_CLOCK_LEGALITY_CHECK() = default;

bool RTM_CLOCK_LEGALITY_CHECK::run(const RTM_RETIMING_SOLUTION &solution)
{
    populate_clock_map(solution);
    return check_and_fix_clocks(solution);
}

// Works all or nothing per clock: its slots are collected first and restricted only if none of
// them is refused. Restricting part of them would cost slots while the clock still occupied the
// region.
uint32_t RTM_CLOCK_LEGALITY_CHECK::fix_clock_conflict(const RTM_CLOCK_CONFLICT &conflict)
{
    const bool verbose = RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE;
    const bool extra_verbose = RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_EXTRA_VERBOSE;
    const bool traced = verbose && rtm_debug_on();
    // Returning here keeps a request for zero victims from reaching the warning at the end.
    if (conflict.num_victims == 0) {
        rtm_clock_legality_print(verbose, "no conflicts to fix");
        return 0;
    }
    if (extra_verbose) {
        rtm_clock_legality_print(true, "Overused type %d; clock list:", static_cast<int>(conflict.overused_type));
        for (size_t i = 0; i < conflict.illegal_hipi_slots.size(); ++i)
            rtm_clock_legality_print(true, "    [%lu]: %s", static_cast<unsigned long>(i),
                                     conflict.illegal_hipi_slots[i].clock.to_string().c_str());
    }

    // Fewest illegal slots first, so that each victim costs the fewest bridges.
    std::vector<const RTM_CLOCK_CONFLICT_ENTRY *> order;
    // The pointers refer to entries of the caller's conflict, which stays unchanged during the
    // call, so the slot lists need no copy.
    order.reserve(conflict.illegal_hipi_slots.size());
    for (const RTM_CLOCK_CONFLICT_ENTRY &entry : conflict.illegal_hipi_slots)
        order.push_back(&entry);
    // With clocks A, B and C holding 5, 2 and 2 slots, B and C come before A, and the clock order
    // decides between them. Entries equal in both keep the manager's order.
    std::stable_sort(order.begin(), order.end(), [](const RTM_CLOCK_CONFLICT_ENTRY *a, const RTM_CLOCK_CONFLICT_ENTRY *b) {
        if (a->illegal_hipi_slots.size() != b->illegal_hipi_slots.size())
            return a->illegal_hipi_slots.size() < b->illegal_hipi_slots.size();
        return a->clock < b->clock;
    });

    // A request for 150 clocks is cut to 100 here, before the comparison with the number of
    // candidates.
    const uint32_t num_victims = std::min(conflict.num_victims, MAX_VICTIMS);
    RTM_ASSERT(num_victims <= conflict.illegal_hipi_slots.size());

    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    uint32_t victim_clocks = 0;
    for (const RTM_CLOCK_CONFLICT_ENTRY *entry : order) {
        // Only clocks really victimized count, so a refused clock is replaced by the next,
        // costlier one.
        if (victim_clocks >= num_victims)
            break;
        const std::string clock_text = entry->clock.to_string();
        // An empty entry sorts to the front; counting it would use up a victim without freeing
        // anything.
        if (entry->illegal_hipi_slots.empty()) {
            rtm_clock_legality_print(verbose, "Skipping empty clock conflict vector for clock %s", clock_text.c_str());
            continue;
        }
        rtm_clock_legality_print(verbose, "Victimizing clock %s", clock_text.c_str());
        std::vector<RTM_HIPI_SLOT> victims;
        bool give_up = false;
        for (int32_t slot_id : entry->illegal_hipi_slots) {
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
            switch (slot.get_type()) {
            case RTM_NODE_TYPE_RE:
            case RTM_NODE_TYPE_ITERM: {
                const RDG_EDGE_ID edge_id = m_dual_graph->get_rdg_edge_id_of_slot_id(slot.get_id());
                if (edge_id == RDG_INVALID_EDGE_ID) {
                    rtm_clock_legality_print(verbose, "Skipping clock %s; victim slot %s not in dual graph",
                                             clock_text.c_str(), slot.get_string(mgr).c_str());
                    give_up = true;
                } else if (m_dual_graph->get_edge_const(edge_id).get_reg_min() >= 1) {
                    // The edge must keep at least one register, so forbidding its slot would
                    // contradict that minimum.
                    rtm_clock_legality_print(traced, "Skipping victim slot slot %s because min_reg > 0",
                                             slot.get_string(mgr).c_str());
                    give_up = true;
                } else if (slot.get_type() == RTM_NODE_TYPE_RE && slot.is_hipi_pre_placed()) {
                    rtm_clock_legality_print(traced, "Skipping victim slot slot %s because is pre-placed",
                                             slot.get_string(mgr).c_str());
                    give_up = true;
                } else {
                    victims.push_back(slot);
                }
                break;
            }
            case RTM_NODE_TYPE_BURIED:
                rtm_clock_legality_print(traced, "Skipping victim slot slot %s because is buried",
                                         slot.get_string(mgr).c_str());
                give_up = true;
                break;
            case RTM_NODE_TYPE_UNKNOWN:
                RTM_CHECK_TEXT(slot.is_dev_global_id(), "is_dev_global_id()");
                rtm_clock_legality_print(verbose, "Skipping clock %s; victim slot %d is not identifiable",
                                         clock_text.c_str(), static_cast<int>(slot.get_gid()));
                give_up = true;
                break;
            case RTM_NODE_TYPE_FF:
                RTM_INTERNAL_ERROR("Do not support clock pulse restrictions on FF slot %s", slot.get_string(mgr).c_str());
                break;
            default:
                RTM_INTERNAL_ERROR("Unexpected slot in clock pulse restriction check: %s", slot.get_string(mgr).c_str());
                break;
            }
            // The breaks above leave only the switch; this one ends the slot loop, since one
            // refused slot settles the clock.
            if (give_up)
                break;
        }
        if (give_up)
            continue;
        for (const RTM_HIPI_SLOT &slot : victims) {
            rtm_clock_legality_print(verbose, "Making SLOT %s a bridge", slot.get_string(mgr).c_str());
            // Called once per slot, whereas the return value counts clocks: a clock with 4 slots
            // gives 4 calls but one victim.
            rtm_stat_add(rtm_stat_locations_disabled_clock_overuse);
            m_constraint_graph->add_slot_restriction_constraint(slot.get_id(), slot.get_id(), RBF_EDGE::RESTRICT_SLOT_USE, 1, 0);
        }
        ++victim_clocks;
    }
    // Only a complete failure warns; finding 1 of 3 wanted clocks returns 1 quietly.
    if (victim_clocks == 0) {
        // Every candidate protected its clock: the overuse stays, and the caller keeps the
        // solution marked not clock-legal.
        RTM_INTERNAL_WARNING("victim_clocks > 0: no clock of the overused region (type %d, %u needed) can be "
                             "victimized",
                             static_cast<int>(conflict.overused_type), conflict.num_victims);
    }
    return victim_clocks;
}

RTM_CLOCK_LEGALITY_CHECK *create_rtm_clock_legality_check(RTM_CONSTRAINT_GRAPH *constraint_graph,
                                                          const RTM_DUAL_GRAPH *dual_graph,
                                                          const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                                          const CDB_CHIP_DB_ENTRY *chip_db_entry,
                                                          const DYGR_DIE_INFO *die_info)
{
    // The constructor already walks the atom netlist and the dual graph, so both must be complete
    // before this call.
    return new RTM_CLOCK_LEGALITY_CHECK_PX7(constraint_graph, dual_graph, hipi_slot_mgr, chip_db_entry, die_info);
}
