// The engine's walk over the hierarchical atom netlist. The iterator itself
// (RTM_HIER_ATOM_ITERATOR, with its range and the fanout iterator CDB_ATOM_FANOUT_ITERATOR) is
// header-level code of the atom netlist database; the engine only copies, advances and compares
// it, and walks with mode 1 (CDB_TRAVERSE_HIER) everywhere but the slot manager (mode 2). This
// header adds the array form that parallel passes share: the delivered atoms in walk order.
// Used by the mismatch repair, the atom predicates and the netlist utilities.
#pragma once

#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"

// The atoms a walk of the given mode delivers, in walk order.
inline std::vector<CDB_ATOM_NODE *> rtm_collect_hier_atoms(const CDB_ATOM_NETLIST &netlist,
                                                           CDB_TRAVERSE mode = CDB_TRAVERSE_HIER)
{
    std::vector<CDB_ATOM_NODE *> out;
    for (CDB_ATOM_NODE *atom : netlist.nodes(mode))
        out.push_back(atom);
    return out;
}

// The input terms an output term feeds in the given mode, in walk order.
inline std::vector<CDB_ATOM_ITERM *> rtm_collect_fanout_iterms(const CDB_ATOM_OTERM *oterm,
                                                               CDB_TRAVERSE mode = CDB_TRAVERSE_HIER)
{
    std::vector<CDB_ATOM_ITERM *> out;
    for (auto it = oterm->begin_iterm_fanout(mode), e = oterm->end_iterm_fanout(mode); it != e; ++it)
        out.push_back(*it);
    return out;
}
