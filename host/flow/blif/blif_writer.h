// BLIF export of the atom netlist: the top netlist as the first model, every black box with a
// child netlist as a model of its own (.subckt; children that read alike share one model),
// hard blocks as .subckt of .blackbox models (declared with the pins of all their instances).
// LUT masks become ON-set (or, when shorter, OFF-set) covers; registers become `.latch D Q re|fe
// CLK INIT` (INIT the power-up value, 2 for a register the retimer marked power-up don't care),
// with their clock enable and synchronous clear folded into the data logic when their power-up
// value matters (BLIF gives a register cell none); a register with an enable or a synchronous
// clear and no power-up value becomes the Yosys cell of its controls ($_DFFE_PN_, $_SDFF_PP0_,
// $_SDFFCE_PN0P_, ...), and so does a register with an asynchronous clear ($_DFF_PN0_,
// $_DFFE_PP0N_, ...; a synchronous clear beside it is in its data logic); an inverted control is
// the cell's active-low pin; Yosys and this reader read the cells back. A register that holds
// the inverse of a cell that sets or resets to 1, between the inverters the reader put in front
// of and behind it and that are still its own, is written as that cell ($_DFF_PN1_,
// $_SDFFCE_PP1P_, ...), named after its output as it was read. A bypassed register
// passes its next state through, with an enable behind the register of its clock-enable loop
// (ena ? next : that register). Inverted and constant inputs are written as logic, a constant
// the design named as a net of that name.
// After each cell: `.cname` when its atom's name is not the one the reader derives, `.attr` and
// `.param` for its source attributes and parameters. The result reads back with blif_read_file
// and is equivalent to the netlist for an outside checker.
// Used by `vexel --write-blif`, the compile flow (the retimed netlist) and the tests.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;

// Writes the netlist as BLIF text into out. Returns an empty string, or the reason the netlist
// cannot be written (e.g. a register control BLIF cannot express).
std::string blif_write_string(const CDB_ATOM_NETLIST &top, std::string &out);
// Writes the netlist to a file through a temporary file beside it (host/support/gen/gen_file_io.h: a
// failed write leaves an existing file as it was); an empty string on success, else the reason.
std::string blif_write_file(const CDB_ATOM_NETLIST &top, const std::string &path);
