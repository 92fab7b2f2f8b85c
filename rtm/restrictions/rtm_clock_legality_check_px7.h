// The clock-legality check of the chip generation whose routing-register slots share clocks per
// clock region. At construction it records, from the netlist before retiming, the clock of every
// LAB (when free flip-flops behind LUTs are in use), the placed routing-register atoms by
// location, and the clock and inversion of every register site in the dual graph. Each check of
// a retiming solution places the clock of every register now in a routing-register slot into the
// host's slot-legality manager, pins back registers whose source clock changed through retiming,
// bridges free flip-flop slots whose clock disagrees with their LAB's, and lets the manager report
// the over-used regions, which the interface resolves by victimizing clocks.
#pragma once

#include <cstdint>
#include <utility>

#include "h/ztl_hash_lite_sys.h"
#include "host/device/hipi/hipi_util.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "restrictions/rtm_clock_legality_check.h"
#include "device/rtm_hipi_slot.h"

class CDB_ATOM_NODE;

class RTM_CLOCK_LEGALITY_CHECK_PX7 : public RTM_CLOCK_LEGALITY_CHECK
{
public:
    RTM_CLOCK_LEGALITY_CHECK_PX7(RTM_CONSTRAINT_GRAPH *constraint_graph, const RTM_DUAL_GRAPH *dual_graph,
                                 const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const CDB_CHIP_DB_ENTRY *chip_db_entry,
                                 const DYGR_DIE_INFO *die_info);
    ~RTM_CLOCK_LEGALITY_CHECK_PX7() override;

    bool check_and_fix_clocks(const RTM_RETIMING_SOLUTION &solution) override;
    void populate_clock_map(const RTM_RETIMING_SOLUTION &solution) override;

    // Whether the clock of the register in the slot differs from the one recorded before
    // retiming (a slot without record counts as changed, with a soft internal warning); with
    // fatal a change is an internal error.
    bool has_source_clock_changed(RNL_NODE node, const RTM_HIPI_SLOT &slot, const CDB_ATOM_OTERM *clock,
                                  bool inverted, bool fatal) const;
    // Pins the register of a slot whose clock changed: r(v) >= 1 when r(u) <= 0, else r(u) <= -1
    // for the slot's dual-graph edge u -> v. True when the bound is new.
    bool add_clock_change_bounded_constraint(RNL_NODE node, const RTM_HIPI_SLOT &slot,
                                             const RTM_RETIMING_SOLUTION &solution);
    // Restricts the slot onto itself (it must lose its register); not counted in the statistics.
    void make_slot_bridge(const RTM_HIPI_SLOT &slot);
    // The manager's conflict in engine form: every global id becomes a slot id, -1 when none.
    RTM_CLOCK_CONFLICT convert_conflict(const LCHIP_HIPI_CONFLICT &conflict) const;

    bool is_changed() const { return m_changed; }
    const LCHIP_HIPI_MANAGER &get_lchip_hipi_manager() const { return m_lchip_hipi_mgr; }
    const ZTL_HASH_LITE<uint32_t, CDB_ATOM_NODE *> &get_hipi_reg_by_gid() const { return m_hipi_reg_by_gid; }
    const ZTL_HASH_LITE<uint32_t, RTM_SLOT_CLOCK> &get_slot_clock_map() const { return m_slot_clock_map; }
    const ZTL_HASH_LITE<std::pair<int, int>, const CDB_ATOM_OTERM *> &get_lab_clock_map() const
    {
        return m_lab_clock_map;
    }

private:
    void build_re_gid_hash(const CDB_CHIP_DB_ENTRY *chip_db_entry);
    void build_slot_clock_hash();
    void clock_change_step(RNL_NODE node, const RTM_HIPI_SLOT &keeper_slot, const RTM_HIPI_SLOT &placement_slot,
                           const CDB_ATOM_OTERM *clock, bool inverted, const RTM_RETIMING_SOLUTION &solution);
    bool location_xy(DEV_GLOBAL_ID gid, int &x, int &y) const;

    LCHIP_HIPI_MANAGER m_lchip_hipi_mgr;
    ZTL_HASH_LITE<uint32_t, CDB_ATOM_NODE *> m_hipi_reg_by_gid;
    ZTL_HASH_LITE<uint32_t, RTM_SLOT_CLOCK> m_slot_clock_map;
    ZTL_HASH_LITE<std::pair<int, int>, const CDB_ATOM_OTERM *> m_lab_clock_map;
    bool m_changed = false;
    const DYGR_DIE_INFO *m_die_info;
    HIPI::UTIL m_hipi_util;
};
