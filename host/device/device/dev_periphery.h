// The periphery of the synthetic devices as the engine's periphery-register steps see it: the I/O
// pads are the periphery blocks. A pad's data term meets the core routing at one device port:
// an input pad leaves through its block output (WIRE_MUX) of the pad's index, an output pad is
// entered through its block input element of that index. The compile flow marks the routing
// registers on these connections (atom metadata "P2C_HIPI": "P2C" when an input pad drives the
// register and nothing else, "C2P" when the register drives only an output pad), which the engine's repopulation
// then keeps at the periphery. Used by the engine's dedicated and first-stage repopulations and
// by the fit with depopulation.
#pragma once

#include "host/device/device/dev_constants.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// Device port mappings of an atom term: 1 for the data term of a placed I/O atom, 0 otherwise.
int dev_num_port_mappings(const CDB_ATOM_ITERM *t);
int dev_num_port_mappings(const CDB_ATOM_OTERM *t);
// The routing gid of the term's port mapping (current device); DEV_ILLEGAL_GLOBAL_ID without one.
DEV_GLOBAL_ID dev_top_level_port_gid(const CDB_ATOM_ITERM *t);
DEV_GLOBAL_ID dev_top_level_port_gid(const CDB_ATOM_OTERM *t);
// Marks the routing registers on periphery connections (see above); returns how many it marked.
int dev_mark_periphery_registers(CDB_ATOM_NETLIST &atoms);
