// Clock legality of slot clocking: the device lets only so many distinct clocks drive the
// routing-register slots of one clock region. After a retiming solution has been resolved into
// register moves, the check asks the host's slot-legality manager which regions are over-used
// and removes the overuse: it picks victim clocks (those with the fewest illegal slots first) and
// turns their illegal slots into bridges, slots that may hold no register, so that the next
// retiming iteration moves those registers elsewhere.
//
// RTM_CLOCK_LEGALITY_CHECK is the interface with the run protocol and the victim selection;
// RTM_CLOCK_LEGALITY_CHECK_PX7 (rtm_clock_legality_check_px7.h) is its implementation for the
// chip generation whose slots share clocks per region, and the factory always builds it. Built
// once per run of the main retimer after the retiming graphs; run once per legality check of a
// solution, on the flow's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_rbf_edge.h"

class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class DYGR_DIE_INFO;
class RTM_CONSTRAINT_GRAPH;
class RTM_HIPI_SLOT_MGR;
class RTM_RETIMING_SOLUTION;

// One clock of a slot as the legality manager sees it.
struct RTM_SLOT_CLOCK
{
    const CDB_ATOM_OTERM *clock_oterm = nullptr;
    bool inverted = false;

    // By the atom id of the term's node, its usage, its literal index, then the inverted flag (a
    // missing term first).
    bool operator<(const RTM_SLOT_CLOCK &o) const;
    bool operator==(const RTM_SLOT_CLOCK &o) const
    {
        return clock_oterm == o.clock_oterm && inverted == o.inverted;
    }
    // The term's hierarchical name, ", NEG" when inverted; "<null>" without a term.
    std::string to_string() const;
};

// One clock that uses slots of an over-used region, with its illegal slots (-1: a slot the engine
// cannot identify).
struct RTM_CLOCK_CONFLICT_ENTRY
{
    RTM_SLOT_CLOCK clock;
    std::vector<int32_t> illegal_hipi_slots;
};

// One clock overuse found by the legality manager, in engine form.
struct RTM_CLOCK_CONFLICT
{
    std::vector<RTM_CLOCK_CONFLICT_ENTRY> illegal_hipi_slots;
    uint32_t overused_type = 0; // the manager's resource type
    uint32_t num_victims = 0; // clocks that must leave the region
};

class RTM_CLOCK_LEGALITY_CHECK
{
public:
    // At most this many clocks of one conflict become victims.
    static constexpr uint32_t MAX_VICTIMS = 100;

    RTM_CLOCK_LEGALITY_CHECK(RTM_CONSTRAINT_GRAPH *constraint_graph, const RTM_DUAL_GRAPH *dual_graph,
                             const RTM_HIPI_SLOT_MGR *hipi_slot_mgr);
    virtual ~RTM_CLOCK_LEGALITY_CHECK();
    RTM_CLOCK_LEGALITY_CHECK(const RTM_CLOCK_LEGALITY_CHECK &) = delete;
    RTM_CLOCK_LEGALITY_CHECK &operator=(const RTM_CLOCK_LEGALITY_CHECK &) = delete;

    // Fixes the overuse the manager reports; true when the solution is not clock-legal (overuse
    // found or a constraint added).
    virtual bool check_and_fix_clocks(const RTM_RETIMING_SOLUTION &solution) = 0;
    // Registers the clocks of the solution's registers in slots with the manager.
    virtual void populate_clock_map(const RTM_RETIMING_SOLUTION &solution) = 0;

    // populate_clock_map, then check_and_fix_clocks; the latter's result.
    bool run(const RTM_RETIMING_SOLUTION &solution);

    // Victim selection for one conflict; returns the number of clocks victimized. When no clock
    // can be victimized the conflict stays (a soft internal warning) and the solution stays
    // marked not clock-legal by the caller.
    uint32_t fix_clock_conflict(const RTM_CLOCK_CONFLICT &conflict);

    RTM_CONSTRAINT_GRAPH *get_constraint_graph() const { return m_constraint_graph; }
    const RTM_DUAL_GRAPH *get_dual_graph() const { return m_dual_graph; }
    const RTM_HIPI_SLOT_MGR *get_hipi_slot_mgr() const { return m_hipi_slot_mgr; }

protected:
    RTM_CONSTRAINT_GRAPH *m_constraint_graph;
    const RTM_DUAL_GRAPH *m_dual_graph;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
};

// Writes the formatted line to the debug log when flag is set.
void rtm_clock_legality_print(bool flag, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Builds the check over the run's retiming graphs, slot manager, chip database entry and
// routing-graph die information; the caller owns the result.
RTM_CLOCK_LEGALITY_CHECK *create_rtm_clock_legality_check(RTM_CONSTRAINT_GRAPH *constraint_graph,
                                                          const RTM_DUAL_GRAPH *dual_graph,
                                                          const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                                          const CDB_CHIP_DB_ENTRY *chip_db_entry,
                                                          const DYGR_DIE_INFO *die_info);
