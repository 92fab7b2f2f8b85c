// What the configuration asks of the current compile: the design snapshot tests, the atom netlist
// of the compile point, and whether the design has a partial-reconfiguration partition. Used by
// the settings reader (rtm_zsf) and the per-flow-mode defaults.
#pragma once

#include <cstdint>

class CMP_FACADE;
class CDB_ATOM_NETLIST;

// The snapshot the current compile produces is "fastforward" / "retimed" or "final" / "final".
bool rtm_is_fastforward_snapshot();
bool rtm_is_retimed_or_final_snapshot();
bool rtm_is_final_snapshot();

// The atom netlist of the facade's current compile point.
CDB_ATOM_NETLIST *rtm_cfg_compile_point_atom_netlist(CMP_FACADE *facade);
// Number of atoms of a netlist (top level and black-box contents).
uint64_t rtm_cfg_atom_netlist_size(const CDB_ATOM_NETLIST *netlist);
// The current design has a partial-reconfiguration partition.
bool rtm_design_has_pr_partition();
