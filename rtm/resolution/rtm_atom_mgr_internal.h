// Helpers shared by the atom manager's source files (rtm_atom_mgr*.cpp): the debug gates of its
// verbose lines, the flow-state objects it reaches, and small atom-term queries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "resolution/rtm_atom_mgr.h"

namespace rtm_atom_mgr_detail {

// Lines that also need the host's debug messages for "RTM" at level 2.
inline bool debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }
inline bool verbose() { return RTM_CFG::RTM_ATOM_MGR_VERBOSE; }
inline bool extra_verbose() { return RTM_CFG::RTM_ATOM_MGR_EXTRA_VERBOSE; }
// A location in a LAB's register slots (not on the routing fabric).
bool is_hipi_lab_gid(int32_t gid);

inline RTM_HIPI_SLOT_MGR *slot_mgr(const RTM_FLOW_STATE *fs)
{
    RTM_CHECK_TEXT(fs->hipi_slot_mgr() != nullptr, "hipi_slot_mgr");
    return fs->hipi_slot_mgr();
}

// The flattened fanout input terms of an output, in fanout order (a copy: safe while editing).
inline std::vector<CDB_ATOM_ITERM *> flat_fanouts(const CDB_ATOM_OTERM *oterm)
{
    std::vector<CDB_ATOM_ITERM *> out;
    if (!oterm)
        return out;
    for (auto it = oterm->begin_iterm_fanout(CDB_TRAVERSE_HIER), e = oterm->end_iterm_fanout(CDB_TRAVERSE_HIER); it != e;
         ++it)
        out.push_back(*it);
    return out;
}

inline std::string iterm_text(const CDB_ATOM_ITERM *t)
{
    return t ? t->get_atom()->get_string_hpath() + ":" + dsym_enum_to_string(t->get_port_type()) : std::string("<null>");
}

inline std::string oterm_text(const CDB_ATOM_OTERM *o)
{
    return o ? o->get_atom()->get_string_hpath() + ":" + dsym_enum_to_string(o->get_port_type()) : std::string("<null>");
}

} // namespace rtm_atom_mgr_detail
