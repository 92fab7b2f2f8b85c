// A DSP block in the timing netlist: the multiplier's two internal points, its partial products
// ("pp") and its final sum ("sum"), as buried combinational nodes, and one buried register per
// register stage the block uses (host/design/cut/cut_dsp_stages.h), all clocked by the block's
// clock input, in a chain from its data inputs to its outputs:
//
//   inputs -> [input register "reg"] -> "pp" -> [pipeline register "preg"] -> "sum"
//          -> [output register "oreg"] -> outputs
//
// The partial products' delay ends at "pp", the final sum's at "sum" (together the whole
// multiplier's, FDI_CELL_DSP_COMB); the output register adds its clock-to-output. A block
// without a clock keeps plain arcs from each input to each output. Used by the timing netlist's
// builder and its delay annotation (pti_delay_annotator.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class FDI_TIMING_MODEL;
class TDB_NETLIST;
class TDB_NODE;

// The chain's buried nodes of a clocked DSP block, in the data's order.
std::vector<TDB_NODE *> pti_make_dsp_chain(TDB_NETLIST &nl, CDB_ATOM_NODE *atom, const std::string &iname);

// The block's arcs: its data inputs into the chain's first node, its clock input into each stage
// register, each chain node into the next, the last into every output.
void pti_link_dsp_chain(TDB_NETLIST &nl, const CDB_ATOM_NODE *atom, const std::vector<TDB_NODE *> &chain);

// Where a node of a DSP block stands on the chain, 0 (its inputs) to 6 (its outputs).
int pti_dsp_position(const TDB_NODE *n);

// The delay of an arc of a DSP block's chain from position `from` to position `to` ({max rise,
// min rise, max fall, min fall} in ps): the multiplier's parts between them, and the output
// register's clock-to-output when it starts there.
void pti_dsp_arc_delay(const FDI_TIMING_MODEL &model, int from, int to, int32_t out[4]);
