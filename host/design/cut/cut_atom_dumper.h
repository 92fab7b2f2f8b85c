// Dumps of the atom netlist: the whole current netlist of a chip entry as text (one block per
// atom: id, kind, name, placement, terms and their connections), and the JSON export of a chosen
// subgraph (the atoms of an id set, with the focus atoms marked).
// Used by the engine's debug dumps (netlist dumps around depopulation, the JSON neighbourhood).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_set>

#include <nlohmann/json_fwd.hpp>

#include "host/design/cdb/cdb_constants.h"

class CDB_CHIP_DB_ENTRY;
class CDB_ATOM_NETLIST;

class CUT_ATOM_DUMPER
{
public:
    explicit CUT_ATOM_DUMPER(CDB_CHIP_DB_ENTRY *entry) : m_entry(entry) {}
    // Writes the entry's atom netlist to path; false when there is none or the file cannot be
    // written. With flat, black boxes are dumped inline (depth first) instead of as blocks.
    bool dump_current_atom_netlist(const std::string &path, bool flat = false) const;
    static void dump(const CDB_ATOM_NETLIST &netlist, std::ostream &out, bool flat);

private:
    CDB_CHIP_DB_ENTRY *m_entry;
};

class CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT
{
public:
    // The atoms of export_ids (walked through the hierarchy) as a JSON object:
    // {"design", "atoms": [{"id", "name", "type", "kind", "focus", "location", "lut_mask"?,
    //  "power_up"?, "inputs": [{"port", "index", "source": {"id", "port", "index"} | null,
    //  "tie"?, "inverted"?}], "outputs": [{"port", "index", "net", "fanout": [{"id", "port",
    //  "index"}]}]}]}; sources and fanouts follow the traversal mode.
    static nlohmann::json filter_and_export_subgraph(const std::unordered_set<int32_t> &export_ids,
                                                     const std::unordered_set<int32_t> &focus_ids,
                                                     const CDB_ATOM_NETLIST &netlist, CDB_TRAVERSE traversal);
};
