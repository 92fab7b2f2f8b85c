// The atoms whose connections cross a black-box (partition) boundary: atoms with a crossing input
// and atoms that drive a crossing input. Built once per run by the flow state from the atom
// netlist; read by the slot discovery, the add-pipelining groups, the reports and the host
// timing-netlist manager.
#pragma once

#include <unordered_set>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;

class RTM_PARTITION_CROSSING_REGISTERS
{
public:
    explicit RTM_PARTITION_CROSSING_REGISTERS(const CDB_ATOM_NETLIST *atom_netlist);

    // True when the atom has a crossing input or drives one.
    bool is_partition_crossing_register(const CDB_ATOM_NODE *atom) const;
    bool has_crossing_input(const CDB_ATOM_NODE *atom) const;
    bool has_crossing_output(const CDB_ATOM_NODE *atom) const;
    // Whether the connection of a non-global input term passes a hierarchy boundary.
    static bool iterm_crosses_boundary(const CDB_ATOM_ITERM *iterm);

private:
    std::unordered_set<unsigned> m_crossing_inputs;
    std::unordered_set<unsigned> m_crossing_outputs;
};
