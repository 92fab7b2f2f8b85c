// The fit with depopulation: flip-flops moved out of their logic blocks into the routing-register
// slots of the routes they sit on.
//
// After placement the design's timing netlist is built (connections take estimates), registers
// whose power-up value the design leaves open get the power-up don't-care attribute, and the
// depopulation step the caller supplies runs (the engine marks routing registers and gives each
// a single fanout). The fitter then sees every routing register as part of a wire: its input net
// and output net are one net from the driver to the register's sinks (fit_routed_sinks), and the
// register takes no flip-flop site. The design is placed again, routed, and the repopulation step
// runs (the engine puts every routing register on a routing element of its route tree). When a
// register cannot be given an element, the engine puts it back into a logic block; the fit then
// follows incrementally (the register into a free flip-flop position, only the changed nets routed
// again; placed and routed anew only when that cannot be made), at most FIT_DEPOP_MAX_ATTEMPTS
// times; after that the engine's undepopulation turns the routing registers that are not locked
// back into flip-flops and the fit follows once more (FIT_DEPOP_HOOKS::undepopulate). Finally the routing
// database follows the registers (fit_split_routing_at_registers): a register stays on the route
// tree of its net, its data input ends at its element, its output heads the subtree below, and
// the inputs it drives keep their routes through it up to the net's driver (the form the engine's
// routing-element expansion and write-back walk); the timing netlist gives each connection its
// own part of the tree (pti_delay_annotator.h).
// Used by the fit step (place_flow.cpp) when FIT_FLOW_OPTIONS::depop is set: vexel fit --depop and
// vexel retime --depop.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class DEV_DEVICE;
class TDB_NETLIST;
struct FIT_ATOM_VIEW;
struct FIT_FLOW_OPTIONS;
struct FIT_RESULT;

constexpr int FIT_DEPOP_MAX_ATTEMPTS = 4;

struct FIT_DEPOP_RESULT;

// The engine steps, supplied by the caller (the host does not link the engine).
struct FIT_DEPOP_HOOKS {
    // Reports which registers may move and why the others may not, forces the registers the
    // settings force, finds the candidates and marks them as routing registers, and reduces their
    // fanouts; fills the depopulation's figures of result (registers_marked: copies not counted;
    // candidates, forced, report) and appends the copies made to copies. False with error when it
    // failed.
    std::function<bool(CMP_FACADE &facade, FIT_DEPOP_RESULT &result, std::vector<CDB_ATOM_NODE *> &copies,
                       std::string &error)>
        depopulate;
    // Assigns routing registers to routing elements and writes the result into the netlist
    // (appends the copies it made to copies). False when some registers were put back into logic
    // blocks.
    std::function<bool(CMP_FACADE &facade, std::vector<CDB_ATOM_NODE *> &copies)> repopulate;
    // Turns every routing register that is not locked back into a flip-flop (the engine's
    // undepopulation); returns how many. Called once when the repopulations keep failing; may be
    // empty (the fit then fails).
    std::function<int(CMP_FACADE &facade)> undepopulate;
    // The stage repopulations: the kinds of routing registers the engine places directly, each in a
    // stage of its own (the periphery registers' first stage, registers fed by a carry chain,
    // registers feeding a LUTRAM, unplaced latch-marked registers), run once after routing before
    // the first repopulation. Returns the number of stages run and appends the registers they
    // created to created. May be empty.
    std::function<int(CMP_FACADE &facade, std::vector<CDB_ATOM_NODE *> &created)> repopulate_stages;
    // The dedicated output registers, after the stages and before the first repopulation, on the
    // routed design: a locked copy of a register that feeds only an output pad on the routing
    // register nearest above the pad (the routing database split there). Fills dedicated_copies
    // of result. May be empty.
    std::function<void(CMP_FACADE &facade, FIT_DEPOP_RESULT &result)> dedicated_output_registers;
    std::string sdc; // clocks and exceptions for the timing the depopulation sees; empty: none
    // Where the depopulation report (text, and JSON beside it) is written; empty: not written.
    std::string report_file;
};

struct FIT_DEPOP_RESULT {
    bool ran = false;
    // The depopulation report, rows of (description, count): the registers, those able to move
    // into routing registers, those that must keep a logic-block flip-flop, and per restriction
    // how many registers it keeps.
    std::vector<std::pair<std::string, std::string>> report;
    int forced = 0; // registers the settings force into routing registers (forced before the choice)
    int candidates = 0; // registers the depopulation found it may move (the forced ones not counted)
    int dedicated_copies = 0; // locked copies above output pads
    int ffs_before = 0; // logic-block flip-flops of the first placement
    int ffs_after = 0; // logic-block flip-flops of the final fit
    int registers_marked = 0; // registers the depopulation marked
    int registers_moved = 0; // registers that left their logic block (copies not counted)
    int routing_registers = 0; // register atoms on routing elements (copies counted)
    int copies = 0; // copies on routing elements, made so that each register drives one route
    int attempts = 0; // repopulation runs
    int stages = 0; // stage repopulations run before the first repopulation
    int stage_registers_created = 0; // registers the stage repopulations created
    int returned = 0; // registers put back into logic blocks after a failed repopulation
    int illegal_assignments = 0; // registers the legality manager refuses where they sit (0 when sound)
    // After a repopulation that put registers back into logic blocks, the fit follows the netlist
    // incrementally (fit_depop_refit_incremental): refits done so, registers placed into free
    // flip-flop positions, nets whose pins changed, nets the router routed (equal to the changed
    // ones: the others keep their routes); full_refits counts the refits that placed and routed
    // everything anew because the incremental one could not be made.
    int incremental_refits = 0;
    int full_refits = 0;
    int registers_replaced = 0;
    int changed_nets = 0;
    int rerouted_nets = 0;
    // Routing registers turned back into flip-flops by the undepopulation after
    // FIT_DEPOP_MAX_ATTEMPTS failed repopulations.
    int undepopulated = 0;
};

// A register the fitter treats as part of a wire (marked as a routing register).
bool fit_is_routing_register(const CDB_ATOM_NODE *atom);
// The inputs a fitted output reaches: its fanout, with the data input of every routing register
// replaced by what that register's output reaches (repeatedly).
std::vector<CDB_ATOM_ITERM *> fit_routed_sinks(const CDB_ATOM_OTERM *oterm);
// The fitted driver of an input: its source, passing back through routing registers.
const CDB_ATOM_OTERM *fit_routed_driver(const CDB_ATOM_ITERM *iterm);

// Builds the placed design's timing netlist (estimated connections, slow corner) and reads the
// constraints, telling warning (when given) each of their warnings. False with error.
bool fit_depop_prepare_timing(CMP_FACADE &facade, bool unit_delays, const std::string &sdc, std::string &error,
                              const std::function<void(const std::string &)> &warning = {});

// Readies a placed design for an engine run (depopulation, early retime): clock inputs global,
// the timing netlist and constraints, the power-up don't-care attribute of registers whose
// power-up value is open, the design's atom-modification manager with the user's DONT_TOUCH and
// PRESERVE_REGISTER directives. False with error.
bool fit_prepare_engine_after_placement(CMP_FACADE &facade, const FIT_ATOM_VIEW &view, bool unit_delays,
                                        const std::string &sdc, std::string &error,
                                        const std::function<void(const std::string &)> &warning = {});

// The steps of fit_design (place_flow.cpp). after_placement: depopulation, then the design placed
// again on the device; after_routing: repopulation, with new placements and routings while it
// fails, then the routing database split at the registers.
bool fit_depop_after_placement(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                               const DEV_DEVICE &device, std::string &error);
bool fit_depop_after_routing(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                             const DEV_DEVICE &device, std::string &error);

// The fit after a repopulation that put registers back into logic blocks (the netlist otherwise
// as fitted): the view is built again; every cell of an atom fitted before keeps its site and the
// registers back in logic blocks go to free flip-flop positions (fit_place_incremental); a net
// whose driver and inputs are those of a net fitted before keeps its route, the others are routed
// among them (fit_route_incremental, starting from the inputs of the old net that remain); in the
// routing database the trees of the changed nets are replaced and the others stay; the routing
// registers' locations are cleared for the next repopulation. False with error when the
// incremental fit cannot be made (nothing written then but the cleared locations: the caller
// places and routes anew).
bool fit_depop_refit_incremental(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &options, FIT_RESULT &result,
                                 const DEV_DEVICE &device, std::string &error);

// Puts each routing register on its element of the route tree: its data input ends at the
// element, its output heads the subtree below it. False with error when a register's location is
// not an element of the routing database or an input it drives is not routed through it.
bool fit_split_routing_at_registers(const CDB_ATOM_NETLIST &atoms, CDB_RE_ROUTING &rdb, std::string &error);

// After a retime: the clock input of each register on a routing element that has no route in the
// routing database gets the route of the clock leaf its register node in the timing netlist takes
// (the leaf the engine chose for it), as a branch of the clock's tree. Returns the number of clock
// inputs recorded.
int fit_record_register_clock_routes(const CDB_ATOM_NETLIST &atoms, const TDB_NETLIST &tdb, CDB_RE_ROUTING &rdb);
