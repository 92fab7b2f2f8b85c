// `vexel fit --retiming-aware`: the fit that optimises for the frequency retiming will reach. The
// design is fitted once, timed, and the engine's retiming-aware prediction writes its clock skews
// into the timing netlist; the criticality of every connection under those skews then weighs the
// placer's improvement passes and the router's cost in a second fit; the result is timed again and
// the prediction run once more (as the router's call) for the slack retiming is expected to reach
// per clock. With depopulation (FIT_FLOW_OPTIONS::depop) the second fit depopulates, the first
// does not.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/flow/place/place_criticality.h"

class CDB_ATOM_NETLIST;
class CMP_FACADE;
class RTM_UTILITY;
class TDB_NETLIST;
struct VEXEL_OPTIONS;

struct VEXEL_PREDICTED_CLOCK
{
    std::string name;
    int32_t period_ps = 0;
    std::optional<int32_t> setup_slack_ps;           // the host's analysis of the final fit
    std::optional<int32_t> predicted_setup_slack_ps; // the slack retiming is predicted to reach
    std::optional<int32_t> skewed_setup_slack_ps;    // the host's analysis with the router call's skews
    std::optional<int32_t> reused_setup_slack_ps;    // ... with those skews reused by the next update
    // With VEXEL_RETIMING_AWARE_RESULT::collect_figures (the report page): the final fit's Fmax,
    // hold slack and every end point's setup slack, and the Fmax and end-point slacks with the
    // router call's skews (read in the prediction's corner).
    std::optional<double> fmax_mhz, skewed_fmax_mhz;
    std::optional<int32_t> hold_slack_ps;
    std::vector<int32_t> endpoint_slacks_ps, skewed_endpoint_slacks_ps;
};

struct VEXEL_RETIMING_AWARE_RESULT
{
    std::vector<VEXEL_PREDICTED_CLOCK> clocks; // in the analyser's order
    double prediction_seconds = 0;              // both prediction calls
    double timing_seconds = 0;                  // timing netlists and analyses of both fits
    double refit_seconds = 0;                   // the criticality-weighted fit
    int critical_nets = 0;                      // nets whose criticality under the skews is above one half
    bool prediction_usable = false;             // the engine deems the router call's prediction usable
    int disabled_transfers = 0;                 // super clock transfers the prediction left out (unsolved)
    std::string mode = "default";               // the prediction mode ("vexel_racad_mode")
    bool slack_balancing = false;               // every call balances ("vexel_racad_slack_balancing")
    int placer_held_registers = 0;              // atoms the placer's prediction holds (don't-touch data)
    int skewed_clock_edges = 0;                 // clock edges the placer's skews move (the edge values)
    int router_imported_registers = 0;          // registers of the router's netlist held for the placer
    int router_held_registers = 0;              // registers the router's prediction holds
    int vlat_enter_registers = 0;               // registers entering variable-latency logic
    int vlat_leave_registers = 0;               // registers leaving it
    bool reused_clock_delays = false;           // the router's next update reused the call's clock delays
    bool collect_figures = false;               // asked by the caller: the figures of the report page
};

// Fits the imported design r (of path) with the prediction in the loop; fit holds the final fit.
// False (with the error printed on err) when a step failed.
bool vexel_fit_retiming_aware(const VEXEL_OPTIONS &opts, const std::string &path, BLIF_READ_RESULT &r,
                              CMP_FACADE &facade, FIT_FLOW_OPTIONS &fo, FIT_RESULT &fit,
                              VEXEL_RETIMING_AWARE_RESULT &result, std::ostream &err);
// The same on a facade that holds netlist, with the family and delays of fo and the constraints
// file sdc (empty: none): the fit step of `vexel retime --retiming-aware` (COMPILE_OPTIONS::fit_step).
// Warnings go to err; false with error.
bool vexel_retiming_aware_fit(CMP_FACADE &facade, CDB_ATOM_NETLIST &netlist, FIT_FLOW_OPTIONS &fo,
                              const std::string &sdc, FIT_RESULT &fit, VEXEL_RETIMING_AWARE_RESULT &result,
                              std::ostream &err, std::string &error);
// The clock skews of the engine's last prediction call as delays on the clock edges of netlist,
// from the engine's edge values (the placer's criticality takes them, fit_compute_criticality).
FIT_CLOCK_DELAYS vexel_racad_clock_delays(RTM_UTILITY &engine, TDB_NETLIST &netlist);
// The "retiming_aware" object of the JSON summaries: per clock the fit's and the predicted setup
// slack, the critical nets, the seconds the prediction adds.
nlohmann::ordered_json vexel_retiming_aware_json(const VEXEL_RETIMING_AWARE_RESULT &ra);
