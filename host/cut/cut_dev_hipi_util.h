// Device-level routing-register (HIPI) utilities of the host. This file holds the queries about
// the project's settings (whether depopulation, early retiming ... are on); they are answered from
// the compiler facade's project settings and instance assignments.
// Used by the engine's settings reader and per-flow-mode defaults.
#pragma once

class CMP_FACADE;
class CDB_ATOM_NETLIST;

class CUT_DEV_HIPI_UTIL
{
public:
    // ---- settings queries ----
    // Project setting HIPI_DEPOPULATION.
    static bool is_hipi_depopulation_enabled(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *netlist);
    // True when some instance assignment turns HIPI_DEPOPULATION on.
    static bool is_hipi_depopulation_enabled_by_instance(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *netlist);
    // Project setting LEIM_HIPI_DEPOPULATION.
    static bool is_leim_hipi_depopulation_enabled(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *netlist);
    // Project setting EARLY_RETIMING.
    static bool is_early_retiming_enabled(const CMP_FACADE *facade);
    // Project setting VEXEL_AWARE_OPTIMIZE_TIMING.
    static bool is_vexel_aware_optimize_timing_enabled(const CMP_FACADE *facade);
    // INI switch "rtm_enable_fast_forward_emulate" (read once per process).
    static bool is_vexel_retimer_fast_forward_emulate_enabled();
};
