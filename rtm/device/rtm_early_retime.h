// The device data of one early-retiming call (RTM_EARLY_RETIME), reached through the process-wide
// pointer er_data while the host's early-retiming entry runs: the two input-term sets the host
// hands over (the early node capacity reads them), the flip-flops that must keep their register,
// and, when early retiming runs after placement, the routing-register gids per LAB location, the
// device gid of every slot and the average clock interconnect delays of every global clock source
// per timing corner. Read by the early node capacity, the must-register rules, the host
// timing-netlist manager and the atom write-back.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "host/device/device/dev_constants.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RTM_CORNER_MGR;
class RTM_HIPI_SLOT;
class RTM_HIPI_SLOT_MGR;
class TDB_CORNER;
class TDB_NETLIST;

// Key of the clock interconnect delays: a clock output term and a timing corner. Bucket:
// (term address / 8) * 7 + corner address / 8, low 32 bits.
using RTM_CLK_OTERM_CORNER = std::pair<const CDB_ATOM_OTERM *, const TDB_CORNER *>;
struct RTM_CLK_OTERM_CORNER_OPS
{
    uint32_t hash(const RTM_CLK_OTERM_CORNER &k) const
    {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(k.first) >> 3) * 7 +
                                     (reinterpret_cast<uintptr_t>(k.second) >> 3));
    }
    bool equal(const RTM_CLK_OTERM_CORNER &a, const RTM_CLK_OTERM_CORNER &b) const { return a == b; }
};

// Average interconnect delays of a clock source in one corner, in this order: max/rise, min/rise,
// max/fall, min/fall (maxmin 0/1 with delay edge 0, then with delay edge 1).
struct RTM_CLK_IC_DELAYS
{
    int32_t d[4] = {0, 0, 0, 0};
};

using RTM_ITERM_SET = ZTL_HASH_SET_LITE<const CDB_ATOM_ITERM *>;

class RTM_EARLY_RETIME
{
public:
    // Copies both sets and loads the routing-register gid cache (post-placement only).
    RTM_EARLY_RETIME(const RTM_ITERM_SET &first_iterm_set, const RTM_ITERM_SET &second_iterm_set);
    RTM_EARLY_RETIME(const RTM_EARLY_RETIME &) = delete;
    RTM_EARLY_RETIME &operator=(const RTM_EARLY_RETIME &) = delete;

    bool in_first_iterm_set(const CDB_ATOM_ITERM *iterm) const;
    bool in_second_iterm_set(const CDB_ATOM_ITERM *iterm) const;
    bool is_min_reg_ff(const CDB_ATOM_NODE *atom) const;

    // Collects the flip-flops (black-box contents included) that must keep their register.
    void mark_min_reg_ffs(const CDB_ATOM_NETLIST *atoms);

    // Average interconnect delays of every global clock source over its first 10000 fan-out edges
    // with a delay, per corner of the corner manager. A pair already computed keeps its value.
    void compute_clk_oterm_ic_delays(const RTM_CORNER_MGR *corner_mgr, const CDB_ATOM_NETLIST *atoms,
                                     const TDB_NETLIST *tdb);
    // The delays of a pair computed before; any other pair is an internal error.
    void get_clk_oterm_ic_delay(const CDB_ATOM_OTERM *clk_oterm, const TDB_CORNER *corner, int32_t out[4]) const;

    // The device gid of every input-term and routing-element slot of the manager's view.
    void compute_slot_gids(const RTM_HIPI_SLOT_MGR *slot_mgr);
    // -1 outside post-placement early retiming and for a slot without a gid; else the slot's gid.
    int get_slot_gid(const RTM_HIPI_SLOT &slot) const;

    // Read-only views for reports and checks.
    const ZTL_HASH_LITE<std::pair<int, int>, std::vector<int>> &get_hipi_gid_cache() const { return m_hipi_gid_cache; }
    size_t get_num_min_reg_ffs() const { return m_min_reg_ffs.size(); }
    size_t get_num_clk_ic_delays() const { return m_clk_oterm_to_ic_delay_hash.size(); }

private:
    void load_hipi_gid_cache();
    bool min_reg_rule_a(const CDB_ATOM_NODE *atom) const;
    bool min_reg_rule_b(const CDB_ATOM_NODE *atom) const;

    RTM_ITERM_SET m_first_iterm_set;
    RTM_ITERM_SET m_second_iterm_set;
    ZTL_HASH_SET_LITE<const CDB_ATOM_NODE *> m_min_reg_ffs;
    ZTL_HASH_LITE<RTM_CLK_OTERM_CORNER, RTM_CLK_IC_DELAYS, RTM_CLK_OTERM_CORNER_OPS> m_clk_oterm_to_ic_delay_hash;
    ZTL_HASH_LITE<std::pair<int, int>, std::vector<int>> m_hipi_gid_cache;
    ZTL_HASH_LITE<int, int> m_slot_gid_map;
};

// The early-retiming data of the running early-retiming call; null at any other time.
extern RTM_EARLY_RETIME *er_data;

// What the host's early-retiming entry does around its retime core: when no early-retiming data
// exists, creates it from the two sets, publishes it through er_data and marks the flip-flops that
// keep their register; runs core; then destroys the data it created and clears er_data (also when
// core throws). Data that already existed is used and left in place. Returns core's result.
bool rtm_run_early_retime_call(const RTM_ITERM_SET &first_iterm_set, const RTM_ITERM_SET &second_iterm_set,
                               const CDB_ATOM_NETLIST *atoms, const std::function<bool()> &core);
