// The delay annotator: builds the timing netlist of a design from its atom netlist and annotates
// the delays of timing models. Nodes sit at atom pins (one per input and output term), at
// registers (the keeper node between a register's inputs and its output) and at ports; cell arcs
// join a cell's inputs to its outputs, interconnect edges join an output to the inputs it drives.
// A routed design's interconnect edges carry their route as routing-element hops (one hop per
// routing element of the route tree, delays in whole picoseconds, partial sums per corner; on
// data nets a zero-delay pin hop at the driver and at every sink, so that the engine can expand
// every routing element of a route into a timing node) and take the delay of the sum at their
// sink; unrouted connections take an estimate. A register on a routing element stays on its
// net's route tree (its data input ends at its element, its sinks' routes run through it up to
// the net's first driver): a connection from or to it takes the part of the sum below or above
// its element. Cell, register and wire delays come from the
// device's delay data (host/device/delay) of each model, in its delay profile (default or unit).
// Combinational cycles are cut (the cut flag on one edge per cycle) and reported.
// Used by the engine's corner manager and host-netlist manager (start, set_retimer_mode,
// unload_all_models) and by vexel sta.
#pragma once

#include <string>
#include <vector>

#include "host/timing/tdb/tdb_corner.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class CMP_FACADE;
class TDB_NETLIST;

enum class PTI_DELAY_PROFILE { DEFAULT, UNIT };

// Estimate of an unrouted connection in the default profile (slow corner, ps): a base and a
// share per further fan-out.
constexpr int PTI_WIRE_DELAY_PS = 100;
constexpr int PTI_WIRE_FANOUT_DELAY_PS = 20;

// Invoke modes of start.
constexpr int PTI_INVOKE_BUILD = 0;       // build a new timing netlist with the model as its corner
constexpr int PTI_INVOKE_LOAD_CORNER = 2; // add the model's corner to the current netlist (build when none)

// A register on a routing element (a routing register): it sits on its net's route tree, and each
// of its connections is timed over its own part of that tree.
bool pti_is_routing_register(const CDB_ATOM_NODE *a);

// A connection over a LAB's Q-feedback path: a LAB register's Q into the data input of a register
// of the same LAB (placed in its register positions, not the carry slot), with no routing elements
// (route.h, fit_qfbk_sink). Timed by the path's own delay (FDI_CELL_QFBK_LINK); the retiming
// engine finds no routing-register slot on it.
bool pti_is_qfbk_link(const CDB_ATOM_OTERM *o, const CDB_ATOM_ITERM *t, const CDB_RE_ROUTING *routing);

class PTI_DELAY_ANNOTATOR
{
public:
    // The design of the facade: its atom netlist and, once routed, its routing database.
    PTI_DELAY_ANNOTATOR(CMP_FACADE *facade, bool for_retimer);
    // A design without routing (connections take estimates).
    PTI_DELAY_ANNOTATOR(CDB_ATOM_NETLIST *atoms, bool for_retimer);

    void set_retimer_mode(bool on) { m_retimer_mode = on; }
    // Builds or extends the timing netlist held by TDB_MANAGER. False (with get_error) when there
    // is no design or the mode is unknown.
    bool start(int invoke_mode, bool, const TDB_TIMING_MODEL &model, bool);
    const std::string &get_error() const { return m_error; }
    // Names of the edges cut to break combinational cycles in the last build ("src -> dst").
    const std::vector<std::string> &get_cut_edges() const { return m_cut; }
    // Interconnect edges of the last build that follow a route.
    int get_num_routed_edges() const { return m_routed; }

    // Frees delay-model memory (the device's timing models may be unloaded; they load again on
    // use). The argument is accepted for callers that pass one.
    static void unload_all_models(bool);
    // The delay profile of the device's delay data (process-wide).
    static void set_delay_profile(PTI_DELAY_PROFILE p);
    static PTI_DELAY_PROFILE get_delay_profile();

private:
    bool build(const TDB_TIMING_MODEL &model);
    void annotate(TDB_NETLIST &nl, const TDB_CORNER *corner);
    void cut_cycles(TDB_NETLIST &nl);

    CDB_ATOM_NETLIST *m_atoms;
    CDB_RE_ROUTING *m_routing = nullptr;
    bool m_retimer_mode;
    std::string m_error;
    std::vector<std::string> m_cut;
    int m_routed = 0;
};
