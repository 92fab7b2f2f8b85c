// How many registers a keeper site can take: an atom input term, a routing element (by gid), the
// free flip-flop behind a LUT output, a placeholder flip-flop or any other register site. Slot
// typing asks it whether a site is a register site at all (capacity above 0); the capacity
// dispatch of the slot manager turns keeper sites into register counts for the dual graph.
// Variants: the post-fit retimer's (RTM_NODE_CAPACITY_PELORIN7), the early retimer's before or
// right after placement (RTM_NODE_CAPACITY_EARLY_RTM) and one for netlists without routing-element
// nodes (RTM_NODE_CAPACITY_NO_RES, prediction and depopulation).
#pragma once

#include <cstdint>

#include "h/ztl_hash_set_lite_sys.h"
#include "host/device/device/dev_constants.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DYGR_DIE_INFO;
class RTM_DYGR;
class RTM_FREE_FF_MAP;
namespace HIPI {
class UTIL;
}

class RTM_NODE_CAPACITY
{
public:
    virtual ~RTM_NODE_CAPACITY() = default;
    virtual int32_t get_iterm_capacity(const CDB_ATOM_ITERM *iterm) const = 0;
    virtual int32_t get_gid_capacity(DEV_GLOBAL_ID gid) const = 0;
    virtual int32_t get_oterm_capacity(const CDB_ATOM_OTERM *oterm) const = 0;
    virtual int32_t get_placeholder_capacity() const = 0;
    virtual int32_t get_default_capacity() const = 0;
};

// Post-fit capacity of the supported chip generation.
class RTM_NODE_CAPACITY_PELORIN7 : public RTM_NODE_CAPACITY
{
public:
    // Both may be null; without routing-graph access the current device must exist.
    RTM_NODE_CAPACITY_PELORIN7(const RTM_DYGR *dygr, const RTM_FREE_FF_MAP *free_ff_map);
    ~RTM_NODE_CAPACITY_PELORIN7() override;

    int32_t get_iterm_capacity(const CDB_ATOM_ITERM *) const override { return 0; }
    int32_t get_gid_capacity(DEV_GLOBAL_ID gid) const override;
    int32_t get_oterm_capacity(const CDB_ATOM_OTERM *oterm) const override;
    int32_t get_placeholder_capacity() const override { return 0; }
    int32_t get_default_capacity() const override { return m_base_num_reg_per_non_hipi_node; }

private:
    int32_t m_base_num_reg_per_hipi_node;
    int32_t m_base_num_reg_per_non_hipi_node;
    const RTM_DYGR *m_dygr;
    const DYGR_DIE_INFO *m_dygr_die_info = nullptr;
    HIPI::UTIL *m_hipi_util;
    const RTM_FREE_FF_MAP *m_lcell_oterm_to_free_ff;
};

// Capacity of the early retimer: every input term that can hold registers takes a configurable
// number of them (INI rtm_early_rtm_base_capacity, 1 after placement), carry chains offer an input
// at every 20th cell, and after placement inputs the placement makes unusable take none (this
// reads the early-retiming data er_data, which must exist then).
class RTM_NODE_CAPACITY_EARLY_RTM : public RTM_NODE_CAPACITY
{
public:
    explicit RTM_NODE_CAPACITY_EARLY_RTM(const CDB_ATOM_NETLIST *atom_netlist);

    int32_t get_iterm_capacity(const CDB_ATOM_ITERM *iterm) const override;
    int32_t get_gid_capacity(DEV_GLOBAL_ID) const override { return m_re_capacity; }
    int32_t get_oterm_capacity(const CDB_ATOM_OTERM *oterm) const override;
    int32_t get_placeholder_capacity() const override { return 1; }
    int32_t get_default_capacity() const override { return 1; }

    int32_t get_base_capacity() const { return m_base_capacity; }
    int32_t get_dsp_ram_capacity() const { return m_dsp_ram_capacity; }
    // Carry inputs offered as register sites before placement (every 20th cell of a chain).
    bool is_carry_register_input(const CDB_ATOM_ITERM *iterm) const
    {
        return m_carry_reg_iterms.find(iterm) != m_carry_reg_iterms.end();
    }
    size_t get_num_carry_register_inputs() const { return m_carry_reg_iterms.size(); }

private:
    void collect_carry_register_inputs(const CDB_ATOM_NETLIST *atom_netlist);
    void walk_carry_chain(const CDB_ATOM_NODE *head);
    bool carry_input_can_hold_register(const CDB_ATOM_ITERM *iterm) const;
    bool placement_blocks_input(const CDB_ATOM_ITERM *iterm) const;

    int32_t m_base_capacity;
    int32_t m_re_capacity;
    int32_t m_dsp_ram_capacity;
    const DYGR_DIE_INFO *m_dygr_die_info;
    bool m_pre_placement;
    bool m_post_placement;
    ZTL_HASH_SET_LITE<const CDB_ATOM_ITERM *> m_carry_reg_iterms;
};

// Capacity of netlists whose routing elements are not nodes of their own.
class RTM_NODE_CAPACITY_NO_RES : public RTM_NODE_CAPACITY
{
public:
    // res_as_wires: for a user that also meets the host's netlist after something expanded its
    // routing elements into nodes (a slot timing dump does, and the compile keeps them): such a
    // node holds no register (capacity 0), as if the netlist had kept it inside its wire.
    explicit RTM_NODE_CAPACITY_NO_RES(bool special_mode, bool res_as_wires = false)
        : m_special_mode(special_mode), m_res_as_wires(res_as_wires)
    {
    }

    int32_t get_iterm_capacity(const CDB_ATOM_ITERM *iterm) const override;
    // Such netlists have no routing-element nodes: an internal error, or 0 under res_as_wires.
    int32_t get_gid_capacity(DEV_GLOBAL_ID gid) const override;
    int32_t get_oterm_capacity(const CDB_ATOM_OTERM *) const override { return 0; }
    int32_t get_placeholder_capacity() const override { return 0; }
    int32_t get_default_capacity() const override { return 1; }

private:
    bool m_special_mode;
    bool m_res_as_wires;
};

// Whether an atom input term can hold a register (see the per-kind port tables in the source).
bool rtm_iterm_is_hipi(const CDB_ATOM_ITERM *iterm, bool special);

// The flow state's capacity: the post-fit variant, or (early_rtm) the early-retiming one. The
// caller owns the result.
RTM_NODE_CAPACITY *create_rtm_node_capacity(bool early_rtm, const RTM_DYGR *dygr, const RTM_FREE_FF_MAP *free_ff_map,
                                            const CDB_ATOM_NETLIST *atom_netlist);
