// The fit step of the compile flow: from an imported atom netlist to a placed and routed design on
// a synthetic device of the chosen family and delay profile.
//
// fit_design sets the delay profile, sizes and creates the current device (DMGR_UTILITY), places,
// writes the atom locations (snapshot "placed"), with an early-retime hook retimes the design before
// placement or after it (then placing the retimed netlist again), routes, fills the chip entry's routing database
// and the bundle's port maps (snapshot "routed"), and checks placement, route trees and routing
// database. A routing that fails is tried again on the same device with wider channels (up to
// FIT_MAX_CHANNEL_PERCENT of the family's tracks, the placement kept, starting from the failed
// routing's trees that are whole there), then on a larger device
// placed anew, up to the largest; only there is the failure an error. Used by vexel fit and the
// later flow steps (timing, retiming).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/flow/place/place_atoms.h"
#include "host/flow/place/place_depop.h"

class CMP_FACADE;
class CDB_ATOM_NETLIST;
struct FIT_CRITICALITY;

// What early retiming after placement did (FIT_FLOW_OPTIONS::early_retime).
struct FIT_EARLY_RESULT {
    bool ran = false;
    bool retimed = false; // the engine's early retime succeeded
    int registers_before = 0, registers_after = 0; // flip-flops of the design before and after
    int changed_ffs = 0; // flip-flops the early retime created or changed
    // The LUT-depth minimisation of the early retimer (in LUT levels; -1: it did not run): the
    // deepest chain and the average depth of its first and its last measurement, its phases.
    int lut_depth_max_before = -1, lut_depth_max_after = -1;
    double lut_depth_average_before = -1, lut_depth_average_after = -1;
    int lut_depth_phases = 0;
    double seconds = 0;
};

// Early retiming, before routing: the engine step, supplied by the caller (the host does not link
// the engine). The design's timing netlist (connections estimated) and its constraints are in
// place when it runs; it retimes the atom netlist. False with error when the step could not run.
// The early retimer that minimises LUT depth works on the design before placement (on the device,
// snapshot "early_placed": flip-flops without a location are free to move along register
// chains); the one that works on estimated timing after placement (snapshot "placed").
struct FIT_EARLY_RETIME_HOOK {
    std::function<bool(CMP_FACADE &facade, FIT_EARLY_RESULT &result, std::string &error)> retime;
    std::string sdc; // clocks and exceptions for the timing the early retimer sees; empty: none
    bool before_placement = false;
};

struct FIT_FLOW_OPTIONS {
    int family = 28; // 28 FM or 48 ND
    bool unit_delays = false; // the unit-delay profile (and a slot on every data wire and input)
    const FIT_CRITICALITY *criticality = nullptr; // connection weights of the placer and router (none: wire length only)
    const FIT_DEPOP_HOOKS *depop = nullptr; // depopulation after placement (place_depop.h); null: none
    const FIT_EARLY_RETIME_HOOK *early_retime = nullptr; // early retiming after placement; null: none
    FIT_PLACE_OPTIONS place; // the placer's options (its connection weights come from criticality)
    // Told each warning of the constraints the depopulation and the early retime read; null: none.
    std::function<void(const std::string &)> sdc_warning;
};

// Widest channels (percent of the family's wire tracks) a fit tries before it grows the device.
constexpr int FIT_MAX_CHANNEL_PERCENT = 200;

struct FIT_RESULT {
    FIT_ATOM_VIEW view;
    FIT_PLACEMENT placement;
    FIT_ROUTING routing;
    double place_seconds = 0;
    double route_seconds = 0;
    double device_seconds = 0;
    int reroutes = 0; // routings that failed and were tried again on wider channels or a larger device
    FIT_DEPOP_RESULT depop;
    FIT_EARLY_RESULT early;
    std::vector<CDB_ATOM_NODE *> depop_copies; // register copies the depopulation made
};

// The settings' GLOBAL_SIGNAL assignments on the atoms (FIT_ATTR_GLOBAL_SIGNAL): ON on an
// instance promotes the nets its atom drives onto the global network, OFF or none keeps them on
// local routing. Returns the number of atoms marked. fit_design calls it before it builds its view.
int fit_apply_global_signal_assignments(CMP_FACADE &facade);

// False with a message when the design cannot be fitted. The facade must hold the netlist
// (CMP_FACADE::set_atom_netlist).
bool fit_design(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result, std::string &error);
