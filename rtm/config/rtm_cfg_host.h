// What the configuration asks of the current compile: the design snapshot and its tests, the
// atom netlist of the compile point, and whether the design has a partial-reconfiguration
// partition. Used by the settings reader (rtm_zsf), the per-flow-mode defaults, the slot model,
// the engine flow and the reports.
#pragma once

#include <cstdint>

class CMP_FACADE;
class CDB_ATOM_NETLIST;

// The snapshot of the current design's database path (ZHD_SNAPSHOT_BASE: 8 placed, 9 routed,
// 10 retimed, 11 fastforward, 12 final ...), read afresh at every call. An empty or unknown
// snapshot name is an internal error.
int rtm_get_current_snapshot();
bool rtm_snapshot_is_routed();            // routed
bool rtm_snapshot_is_post_route();        // retimed, fastforward or final
bool rtm_snapshot_is_fastforward();       // fastforward (the Fast Forward compile flow)
bool rtm_snapshot_is_final();             // final
bool rtm_snapshot_is_retimed_or_final();  // retimed or final

// The same tests under the names the settings reader uses: "fastforward" / "retimed" or
// "final" / "final".
bool rtm_is_fastforward_snapshot();
bool rtm_is_retimed_or_final_snapshot();
bool rtm_is_final_snapshot();

// The atom netlist of the facade's current compile point.
CDB_ATOM_NETLIST *rtm_cfg_compile_point_atom_netlist(CMP_FACADE *facade);
// Number of atoms of a netlist (top level and black-box contents).
uint64_t rtm_cfg_atom_netlist_size(const CDB_ATOM_NETLIST *netlist);
// The current design has a partial-reconfiguration partition.
bool rtm_design_has_pr_partition();
