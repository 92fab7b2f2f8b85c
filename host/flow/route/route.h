// Router: gives every net of a placed FIT_NETLIST a route tree through the routing graph.
//
// A route tree starts at the driver's block output (WIRE_MUX) and ends, per sink, at the sink's
// pin element: the LAB input element (kind 282) of the LEIM that feeds a LUT or flip-flop data
// input, the block input element of a RAM / DSP / pad input, or the block's clock mux (SCLKMUX_RE)
// for a clock input, reached over the clock network (device clock line, spine tap, sector buffer,
// row clock, tap-off). A data net promoted onto the global network (FIT_NET::is_global) reaches
// its logic, RAM and DSP block inputs the same way, entering the device clock lines at a LAB line
// of a clock region's entry block and leaving them at the tap-off of the sink's block; no other
// data net uses the clock network. Sinks are added one by one by an A* search from the nearest
// points of the tree, so branches share their prefix. Once routed, a global clock (one on a device clock line)
// also reaches the spine tap of every clock region that the data nets of its domain (those of the
// paths from or to its registers) cross, on a clock line free there, as a compiler's clock router
// does: the routing registers of that region then have its clock. Negotiated congestion (present costs growing by a bounded
// factor, history costs, rip-up of only the nets on overused elements) repeats until no element
// is used by two nets; a routing may start from the trees of an earlier one (FIT_ROUTE_OPTIONS::start),
// and an incremental routing routes only the nets that changed (fit_route_incremental).
// Nets whose regions do not meet are routed in parallel; the routes are the
// same for any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/device/device/dev_constants.h"
#include "host/flow/place/place.h"

class DEV_DEVICE;

struct FIT_ROUTE_NODE {
    DEV_GLOBAL_ID gid = DEV_ILLEGAL_GLOBAL_ID;
    int parent = -1; // index of the parent node; -1 for the root (the driver's block output)
};

struct FIT_NET_ROUTE {
    std::vector<FIT_ROUTE_NODE> nodes; // parents come before their children
    // Per sink of the net, in the net's sink order: its pin element's node (-1: a sink over its
    // LAB's Q-feedback path, fit_qfbk_sink).
    std::vector<int> sink_node;
};

struct FIT_ROUTING {
    std::vector<FIT_NET_ROUTE> nets; // by net id
    int iterations = 0;
    long long elements_used = 0;
    long long hipi_elements_used = 0; // routing elements with a slot on the routes
    double average_sink_path = 0; // routing elements from the driver to a sink, on average
    int longest_sink_path = 0;
    int nets_routed = 0; // nets the search gave a route (not those kept or taken from a start routing)
    int qfbk_sinks = 0; // sinks reached over their LAB's Q-feedback path (fit_qfbk_sink), no route
    // After a failed routing: it failed on congestion or an unreachable pin, which wider channels
    // or a larger device may cure (not on a pin without an element or too many clocks).
    bool wider_may_help = false;
};

// A routing by element kind and place instead of by gid (per net its nodes, parents first), so that
// it carries over to a device of the same placement with wider channels, whose gids differ.
struct FIT_PORTABLE_NODE {
    DEV_ELEMENT_ENUM kind = 0;
    int16_t x = 0, y = 0, n = 0, index = 0;
    int parent = -1;
};
using FIT_PORTABLE_ROUTING = std::vector<std::vector<FIT_PORTABLE_NODE>>;

struct FIT_CRITICALITY;
struct FIT_ROUTE_OPTIONS {
    const FIT_CRITICALITY *criticality = nullptr; // critical sinks priced by delay more than congestion
    int max_iterations = 50;
    float present_growth = 1.3f; // present-congestion factor: 0.5, then times this per iteration
    float max_present_factor = 1000.0f; // ... up to this
    // Give up (as after the last iteration) when the number of overused elements has not reached a
    // new low (3 % under the best so far) for this many iterations; 0: never.
    int stall_iterations = 12;
    // Also give up when heavy congestion falls too slowly to clear in the iterations left
    // (fit_route_congestion_clears_too_slowly): a routing that will not converge ends before it
    // has run out its iterations, and the fit widens the channels sooner.
    bool give_up_when_too_slow = true;
    bool parallel = true; // route independent nets on several threads (same routes either way)
    // Routes to start from (a failed routing of the same placement on narrower channels): a net
    // whose tree is whole on this device keeps it in the first iteration, the others are routed;
    // congestion is then negotiated as usual. Null: every net is routed from nothing.
    const FIT_PORTABLE_ROUTING *start = nullptr;
};

// Search-region margin (blocks around its pins) of a net found again on an overused element: three
// blocks more, up to twelve; once the routing has made no new low of overused elements for four
// iterations (iterations_since_low) and at most 32 nets are left on them (congested_nets), up to
// the device's larger side (width x height blocks), so that the stalled tail may leave its pins'
// surroundings.
int fit_route_next_region_margin(int margin, size_t congested_nets, int iterations_since_low, int width, int height);

// Whether a routing with these overused-element counts after iterations 1, 2, ... (the last is the
// iteration just done) will not clear its congestion within max_iterations: from iteration 12 on,
// while more than 1000 elements are overused, the fall of the last four iterations (as a constant
// rate per iteration) would need more iterations than are left to reach none.
bool fit_route_congestion_clears_too_slowly(const std::vector<size_t> &overused_per_iteration, int max_iterations);

// The element a cell output drives / a cell input is reached at; -1 when the pin has none. A
// flip-flop's clock enable, synchronous clear or asynchronous clear (a LUTRAM's write enable or
// synchronous clear) is reached at a LAB line (LIM) of its block: the signals of each kind in a
// LAB (a net in one polarity) take lines in cell order (a line reaches fit_lab_line_fanout
// flip-flops), enables from the LAB's last line down (half the lines), synchronous clears from
// its middle line down and asynchronous clears from its first line up (a quarter each; -1
// beyond that).
DEV_GLOBAL_ID fit_source_element(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                                 int cell, int output);
DEV_GLOBAL_ID fit_sink_element(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                               int cell, int input);
// Whether a flip-flop's data input is reached over its LAB's Q-feedback path (with
// FIT_PLACEMENT::lab_qfbk on): every register of a LAB feeds its Q back to the data inputs of the
// LAB's registers on a dedicated line of its own, outside the routing (no routing element, so no
// routing-register slot, and a short delay of its own: FDI_CELL_QFBK_LINK). Such a sink has no
// route: its FIT_NET_ROUTE::sink_node is -1 and the routing database lists no elements for it.
bool fit_qfbk_sink(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, int cell, int input);
// The LAB lines of every flip-flop's clock enable, synchronous and asynchronous clear and of every LUTRAM's
// write enable and synchronous clear, by (cell << 8 | input).
std::unordered_map<uint64_t, DEV_GLOBAL_ID> fit_lab_line_elements(const FIT_NETLIST &netlist,
                                                                  const FIT_PLACEMENT &placement,
                                                                  const DEV_DEVICE &device);

// Routes every net. False with a message when a pin has no element or congestion remains after the
// last iteration.
bool fit_route(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
               const FIT_ROUTE_OPTIONS &options, FIT_ROUTING &routing, std::string &error);

// Routes again the nets marked in reroute (by net id) and keeps the others exactly as routing
// holds them: their elements are closed to the nets routed, and congestion is negotiated among the
// rerouted nets alone. A rerouted net starts from the tree routing holds for it, cut down to the
// branches that reach its sinks' pin elements (none: from its driver), so that its sinks already
// reached keep their routes. Used after a netlist change on a routed design (registers back in
// logic blocks: place_depop.cpp). False with a message when a rerouted net cannot be routed among
// the kept ones or a kept net has no whole route; routing is then unchanged.
bool fit_route_incremental(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                           const FIT_ROUTE_OPTIONS &options, const std::vector<char> &reroute, FIT_ROUTING &routing,
                           std::string &error);

// The routing in portable form (empty trees for nets without a route).
FIT_PORTABLE_ROUTING fit_portable_routing(const FIT_ROUTING &routing, const DEV_DEVICE &device);

// Element kinds from a node of a route tree up to its root (the sink's pin element first).
std::vector<DEV_ELEMENT_ENUM> fit_route_path_kinds(const FIT_NET_ROUTE &route, int node, const DEV_DEVICE &device);

// Checks route trees against the graph: each tree starts at its driver's element, every
// parent-child step is a graph edge, no element appears twice in a tree or in two nets, every sink
// is reached exactly once at its pin element, and every leaf is a sink (or a global clock's spine
// tap under its device clock line). Empty when sound.
std::string fit_check_routing(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement, const DEV_DEVICE &device,
                              const FIT_ROUTING &routing);
