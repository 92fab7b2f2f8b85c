// The fitter's bridge to the atom netlist: builds the FIT_NETLIST of a design, and writes the
// results back (atom locations and coordinates, the routing database view, the port maps).
//
// Atoms fitted: LUT cells (data inputs A..F; carry cells their inputs A, B and their sum output,
// their carry links making the netlist's carry chains), flip-flops (data and clock; other control inputs
// must be unused or tied), input and output pins, RAM and DSP blocks (their inputs and outputs in
// term order; a RAM clock on input 79), in the top netlist and in the child netlists of black
// boxes (a net runs from its driver through the boundaries to all its leaf inputs). Constant
// (tied) inputs are not routed. Designs with atoms of other kinds are refused with a message.
//
// Routing database written per net, as trees of elements: the root is the driver's output port
// element (type FIT_RDB_PORT_TYPE of its logical port, value = atom id), below it the route's
// routing elements (type = element kind, value = the routing gid), and under each sink's pin
// element an input port element of the sink term. After every long wire the tree is split by a
// stitch pair (value -1; partners by map), which the database's walks pass through. Each input
// term's element list runs from its port element up to the root (stitch records left out); each
// driving output term's source element is its port element.
// Used by vexel fit and the compile flow.
#pragma once

#include <string>
#include <vector>

#include "host/flow/place/place.h"
#include "host/flow/route/route.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class DEV_DEVICE;
class U2B2_PORT_MAP_DB;
struct DEV_DESIGN_NEEDS;

// Numbered atom attribute (CDB_ATOM_NODE::set_attribute): non-zero on an atom whose output nets
// are promoted onto the global network (fit_apply_global_signal_assignments, fit_flow.h); the view
// marks those nets FIT_NET::is_global.
constexpr int FIT_ATTR_GLOBAL_SIGNAL = 9003;

struct FIT_ATOM_VIEW {
    FIT_NETLIST netlist;
    std::vector<CDB_ATOM_NODE *> cell_atom; // by cell
    std::vector<std::vector<const CDB_ATOM_ITERM *>> cell_iterms; // by cell, by input
    std::vector<std::vector<const CDB_ATOM_OTERM *>> cell_oterms; // by cell, by output
};

// Element type of an atom port element in the routing database.
int fit_rdb_port_type(int port_type, int literal_index, bool is_output);

// A LUT cell on a carry chain (it has a carry input or output): an adder bit.
bool fit_is_carry_cell(const CDB_ATOM_NODE *atom);

bool fit_build_from_atoms(const CDB_ATOM_NETLIST &atoms, FIT_ATOM_VIEW &view, std::string &error);
DEV_DESIGN_NEEDS fit_design_needs(const FIT_NETLIST &netlist, int family = DEV_FAMILY_FM);

// Locations (element kind, site gid) and coordinates of every fitted atom.
void fit_write_placement(const FIT_ATOM_VIEW &view, const FIT_PLACEMENT &placement, const DEV_DEVICE &device);
// Fills an empty routing database and the port maps (map type 0: the pin element of each fitted
// port; map type 1: the pad of each design port and the pin element of each routed flip-flop
// input, none for one fed over its LAB's Q-feedback path), and marks the inputs whose route passes a device
// clock line as driven by a global net.
bool fit_write_routing(const FIT_ATOM_VIEW &view, const FIT_PLACEMENT &placement, const FIT_ROUTING &routing,
                       const DEV_DEVICE &device, CDB_RE_ROUTING &rdb, U2B2_PORT_MAP_DB *port_maps, std::string &error);

// Writes the routes of the given nets into a routing database that may hold others (a net's old
// tree taken out first: CDB_RE_ROUTING::remove_tree). False with error when a net has no whole
// route or its driver has a tree in the database already. fit_write_routing writes every net so.
bool fit_write_net_routes(const FIT_ATOM_VIEW &view, const FIT_ROUTING &routing, const DEV_DEVICE &device,
                          const std::vector<int> &nets, CDB_RE_ROUTING &rdb, std::string &error);
// The port maps of a routing (see fit_write_routing) added to port_maps.
void fit_write_port_maps(const FIT_ATOM_VIEW &view, const FIT_PLACEMENT &placement, const FIT_ROUTING &routing,
                         U2B2_PORT_MAP_DB &port_maps);

// Independent check of the written routing database against the atom netlist and the routing
// graph: every connected input term of a fitted atom has a sink element of its own port whose
// walk up (get_parent_element) reaches the source element of its driver, each step a graph edge
// between routing elements (with lab_qfbk, an input fed over its LAB's Q-feedback path has none).
// Empty when sound.
std::string fit_check_routing_database(const FIT_ATOM_VIEW &view, const DEV_DEVICE &device, const CDB_RE_ROUTING &rdb,
                                       bool lab_qfbk = false);
