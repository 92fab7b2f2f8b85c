// Device-level routing-register (HIPI) utilities of the host. This file holds the queries about
// the project's settings (whether depopulation, early retiming ... are on); they are answered from
// the compiler facade's project settings and instance assignments.
// It also answers which atom inputs enter their LAB through a LAB input mux (LEIM), and whether a
// LUT reaches a flip-flop of its logic module without the routing.
// Used by the engine's settings reader, per-flow-mode defaults, early node capacity and depopulation.
#pragma once

class CMP_FACADE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_NETLIST;

class CUT_DEV_HIPI_UTIL
{
public:
    // ---- settings queries ----
    // Project setting HIPI_DEPOPULATION.
    static bool is_hipi_depopulation_enabled(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *netlist);
    // True when some instance assignment turns HIPI_DEPOPULATION on.
    static bool is_hipi_depopulation_enabled_by_instance(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *netlist);
    // Whether depopulation can run on the design: the current device has routing-register slots.
    static bool is_rfpar_enabled(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *netlist);
    // Project setting LEIM_HIPI_DEPOPULATION.
    static bool is_leim_hipi_depopulation_enabled(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *netlist);
    // Project setting EARLY_RETIMING.
    static bool is_early_retiming_enabled(const CMP_FACADE *facade);
    // Project setting VEXEL_AWARE_OPTIMIZE_TIMING.
    static bool is_vexel_aware_optimize_timing_enabled(const CMP_FACADE *facade);
    // INI switch "rtm_enable_fast_forward_emulate" (read once per process).
    static bool is_vexel_retimer_fast_forward_emulate_enabled();

    // ---- atom queries ----
    // True for the inputs that reach a LAB through a LAB input mux: the data inputs A..H of a LUT
    // cell and the data input of a flip-flop. False for null terms and every other input.
    static bool is_iterm_obvious_lab_leim_type(const CDB_ATOM_ITERM *iterm);
    // True when the device joins a LUT output to the data input of a flip-flop of the same logic
    // module by a path of its own inside the module (no routing element between them). The
    // synthetic families have none: a flip-flop's data input enters its LAB through a LAB input
    // mux (see above) whatever drives it, so the connection is routed even inside one module.
    static bool is_dedicated_lut_ff_connection(const CDB_ATOM_OTERM *lut_out, const CDB_ATOM_ITERM *ff_data);
};
