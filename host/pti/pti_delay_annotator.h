// The delay annotator: builds the timing netlist of a design from its atom netlist and annotates
// the delays of timing models. Nodes sit at atom pins (one per input and output term), at
// registers (the keeper node between a register's inputs and its output) and at ports; cell arcs
// join a cell's inputs to its outputs, interconnect edges join an output to the inputs it drives.
// Combinational cycles are cut (the cut flag on one edge per cycle) and reported. Delays come
// from the delay profile: unit (1000 ps per LUT, nothing elsewhere) or default (cell and wire
// estimates scaled by the model). Used by the engine's corner manager and host-netlist manager
// (start, set_retimer_mode, unload_all_models) and by vexel sta.
#pragma once

#include <string>
#include <vector>

#include "host/tdb/tdb_corner.h"

class CDB_ATOM_NETLIST;
class TDB_NETLIST;

enum class PTI_DELAY_PROFILE { DEFAULT, UNIT };

// Delays of the default profile in ps, for the default slow model.
constexpr int PTI_LUT_DELAY_PS = 250;
constexpr int PTI_WIRE_DELAY_PS = 100;
constexpr int PTI_WIRE_FANOUT_DELAY_PS = 20;
constexpr int PTI_TCO_PS = 100;
constexpr int PTI_TSU_PS = 50;
constexpr int PTI_TH_PS = 30;
constexpr int PTI_IO_DELAY_PS = 500;
constexpr int PTI_BLOCK_DELAY_PS = 800;
constexpr int PTI_CLOCK_WIRE_DELAY_PS = 300;
// The unit profile: one unit per LUT.
constexpr int PTI_UNIT_LUT_DELAY_PS = 1000;

// Invoke modes of start.
constexpr int PTI_INVOKE_BUILD = 0; // build a new timing netlist with the model as its corner
constexpr int PTI_INVOKE_LOAD_CORNER = 2; // add the model's corner to the current netlist (build when none)

class PTI_DELAY_ANNOTATOR
{
public:
    // The design is the one named by set_default_atom_netlist; the first argument (the
    // compiler's facade) is accepted for callers that pass one.
    explicit PTI_DELAY_ANNOTATOR(void *facade = nullptr, bool for_retimer = false);
    PTI_DELAY_ANNOTATOR(CDB_ATOM_NETLIST *atoms, bool for_retimer);

    void set_retimer_mode(bool on) { m_retimer_mode = on; }
    // Builds or extends the timing netlist held by TDB_MANAGER. False (with get_error) when there
    // is no design or the mode is unknown.
    bool start(int invoke_mode, bool, const TDB_TIMING_MODEL &model, bool);
    const std::string &get_error() const { return m_error; }
    // Names of the edges cut to break combinational cycles in the last build ("src -> dst").
    const std::vector<std::string> &get_cut_edges() const { return m_cut; }

    // Frees delay-model memory; the annotator keeps none beyond a build, so this only resets the
    // profile cache. The argument is accepted for callers that pass one.
    static void unload_all_models(bool);
    static void set_default_atom_netlist(CDB_ATOM_NETLIST *atoms);
    static CDB_ATOM_NETLIST *get_default_atom_netlist();
    static void set_delay_profile(PTI_DELAY_PROFILE p);
    static PTI_DELAY_PROFILE get_delay_profile();

private:
    bool build(const TDB_TIMING_MODEL &model);
    void annotate(TDB_NETLIST &nl, const TDB_CORNER *corner);
    void cut_cycles(TDB_NETLIST &nl);

    CDB_ATOM_NETLIST *m_atoms;
    bool m_retimer_mode;
    std::string m_error;
    std::vector<std::string> m_cut;
};
