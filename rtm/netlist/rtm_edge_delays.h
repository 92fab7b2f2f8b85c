// Per-corner edge delays: moving the four delays of every loaded timing corner between host
// timing edges, the engine's own edges and per-corner record vectors (MC_MICRO_DELAYS, records in
// the order minimum rise, minimum fall, maximum rise, maximum fall; plain, or in the
// RTM_EDGE_4_DELAYS form); pinning the minimum delays of a register's fan-in edges; making the
// inside of a DSP or RAM block delay-free while raising the minimum (tmin) delay of its internal
// registers; and forcing a run of the host's delay annotator. Used by the host-netlist manager,
// Fast Forward analysis and the engine flow.
#pragma once

#include <cstdint>

class CDB_ATOM_NODE;
class CMP_FACADE;
class MC_MICRO_DELAYS;
class RNL_EDGE;
class RTM_CORNER_MGR;
class RTM_EDGE;
class RTM_NETLIST;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class TDB_TIMING_MODEL;

// The edge's delays of every corner of the corner manager into delays: plain (as_edge_4_delays
// false) or in the RTM_EDGE_4_DELAYS form. Returns the number of corners.
int rtm_get_tdb_edge_corner_delays(const TDB_EDGE *edge, bool as_edge_4_delays, MC_MICRO_DELAYS &delays,
                                   const RTM_CORNER_MGR &corner_mgr);
// Writes delays onto the edge at every corner, plain or from the RTM_EDGE_4_DELAYS form.
void rtm_set_tdb_edge_corner_delays(const RTM_CORNER_MGR &corner_mgr, TDB_EDGE *edge, bool as_edge_4_delays,
                                    const MC_MICRO_DELAYS &delays);

// The engine edge's delays of every corner into delays (plain). Only output-side records exist:
// is_input must be false. Returns the number of corners.
int rtm_get_rtm_edge_corner_delays(const RTM_NETLIST &netlist, bool is_input, MC_MICRO_DELAYS &delays,
                                   const RTM_CORNER_MGR &corner_mgr, const RTM_EDGE *edge);
// Writes delays (plain) onto a view edge. When the edge stands for a host edge (a host-based view,
// an engine edge mirroring a host edge, or an engine edge in step with an added host edge) nothing
// is written and that host edge is returned for the caller to write. Otherwise the engine edge gets
// delays of its own when it has none, every corner is written, and null is returned.
TDB_EDGE *rtm_set_rtm_edge_corner_delays(RTM_NETLIST &netlist, const RTM_CORNER_MGR &corner_mgr, RNL_EDGE edge,
                                         bool is_input, const MC_MICRO_DELAYS &delays);

// All four delays of every corner become value (0 for the second form).
void rtm_set_tdb_edge_delay_all_corners(TDB_EDGE *edge, int32_t value, const RTM_CORNER_MGR &corner_mgr);
void rtm_zero_tdb_edge_delays(TDB_EDGE *edge, const RTM_CORNER_MGR &corner_mgr);

// Both minimum delays (in the RTM_EDGE_4_DELAYS form) of every synchronous fan-in edge of a
// register become value at every corner; the host edge then holds (tdb_global_hold_reduction -
// value) unless value is the no-delay marker.
void rtm_set_register_fanin_min_delays(TDB_NODE *reg, int32_t value, TDB_NETLIST *netlist,
                                       const RTM_CORNER_MGR &corner_mgr);
// Walks a DSP or RAM block from its input nodes to its output nodes: every internal edge is
// clamped (no delay above 0) once, and every internal register gets the block's minimum tmin
// (INI "pti_hipi_nf_dsp_min_tmin_delay_in_ps", "pti_hipi_nf_fp_dsp_min_tmin_delay_in_ps",
// "pti_hipi_nf_ram_tmin_delay_in_ps"), forced.
void rtm_apply_block_tmin_delays(TDB_NETLIST *netlist, const RTM_CORNER_MGR &corner_mgr, const CDB_ATOM_NODE *atom);
// Every delay d of every corner becomes min(d, 0); nothing for a null edge or a cut, added or
// strongly-connected edge.
void rtm_clamp_tdb_edge_delays(TDB_EDGE *edge, const RTM_CORNER_MGR &corner_mgr);
// Raises the register's tmin micro delay to value at every corner (force: sets it even when
// lower); nothing for a value below 1.
void rtm_raise_reg_tmin_micro_delay(TDB_NODE *reg, int32_t value, bool force, const RTM_CORNER_MGR &corner_mgr);

// Runs the host's delay annotator over the facade's design with the given model (null: the
// default slow model). The annotator's answer is logged and returned; it never stops the run.
bool rtm_force_dat(CMP_FACADE *facade, int invoke_mode, bool retimer_mode, const TDB_TIMING_MODEL *model = nullptr);
