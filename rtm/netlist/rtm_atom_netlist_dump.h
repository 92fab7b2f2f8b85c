// Debug dumps of the atom netlist: the whole current netlist of the compile (through the host's
// atom dumper), and the JSON picture of one chosen atom and its retiming neighbourhood (HIPI
// registers around it, the carry chains it touches, a companion ordinary register on the same
// clock, and the fan-in cones of its RAM and DSP sources) through the host's subgraph export.
// Also the lookup of the current atom netlist through the compile facade and a helper that
// creates every directory of a path. Used by the depopulation passes, the flow state, the atom
// manager and the Tcl commands.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CMP_FACADE;

using RTM_JSON_CAPTURE_LIST = std::vector<const CDB_ATOM_NODE *>;
using RTM_ATOM_ID_SET = std::unordered_set<int32_t>;

// The atom netlist of the facade's chip database entry; a missing link is an internal error.
CDB_ATOM_NETLIST *rtm_get_action_point_atom_netlist(CMP_FACADE *facade);
// Writes the current atom netlist to "<output base name><suffix>" (".atom_dump",
// ".pre_depopulation_atom_netlist", ...); false when it could not be written.
bool rtm_dump_current_atom_netlist(CMP_FACADE *facade, const std::string &suffix);
// The JSON neighbourhood of the atom RTM_DUMP_JSON_BY_ATOM_ID names, written to file_name.
void rtm_dump_atoms_json(const CDB_ATOM_NETLIST &netlist, const std::string &file_name);
void rtm_collect_json_capture_atoms(const CDB_ATOM_NODE *atom, RTM_JSON_CAPTURE_LIST &capture);
void rtm_add_json_companion_ff(const CDB_ATOM_NODE *hipi_ff, RTM_JSON_CAPTURE_LIST &capture);
void rtm_collect_fanin_cone_ids(const CDB_ATOM_NODE *atom, RTM_ATOM_ID_SET &ids);
// Creates every directory of path ("out/a/bc": out, out/a, out/a/bc); failures are ignored.
void rtm_make_directory_path(const std::string &path);
