// Free flip-flop sites behind LUT outputs: for every LUT output term whose ALM has an empty
// flip-flop site that may legally take a register, the device gid of that site. Slot typing makes
// such outputs FREE_FF keeper sites and a FREE_FF slot reports the site as its location. Built
// once per run by the flow state (outside early retiming, when the free-flip-flop option is on).
#pragma once

#include <cstddef>
#include <unordered_map>

#include "host/device/device/dev_constants.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DYGR_DIE_INFO;
class DYGR_PLACE_INFO;

class RTM_FREE_FF_MAP
{
public:
    RTM_FREE_FF_MAP(const CDB_ATOM_NETLIST *atom_netlist, const DYGR_DIE_INFO *die_info);

    // The free flip-flop site after the term, or -1 when it has none.
    DEV_GLOBAL_ID get_free_ff_location(const CDB_ATOM_OTERM *oterm) const;
    size_t size() const { return m_lcell_oterm_to_free_ff.size(); }

private:
    DEV_GLOBAL_ID find_free_ff(const CDB_ATOM_OTERM *oterm) const;
    int find_position_fm(const CDB_ATOM_OTERM *oterm) const;
    DEV_GLOBAL_ID find_position_nd(const CDB_ATOM_OTERM *oterm, int lut_pos, int x, int y) const;
    DEV_GLOBAL_ID final_site(int x, int y, int position) const;
    DEV_GLOBAL_ID ff_site(int x, int y, int position) const;

    std::unordered_map<const CDB_ATOM_OTERM *, DEV_GLOBAL_ID> m_lcell_oterm_to_free_ff;
    bool m_is_fm = false;
    bool m_is_nd = false;
    const DYGR_PLACE_INFO *m_place = nullptr;
    // LAB flip-flop atoms by the gid of their site.
    std::unordered_map<DEV_GLOBAL_ID, const CDB_ATOM_NODE *> m_lab_ff_at;
};
