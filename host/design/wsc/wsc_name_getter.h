// The netlist writer's name service: the name under which the host's netlist writers (the BLIF
// export) write an atom. Used by the engine's verification output to compare names.
#pragma once

#include <string>

class CMP_FACADE;
class CDB_ATOM_NODE;

class WSC_NAME_GETTER
{
public:
    explicit WSC_NAME_GETTER(CMP_FACADE *facade) : m_facade(facade) {}
    // The written name of the atom: its hierarchical instance path ("" for a null atom).
    std::string get_atom_name(const CDB_ATOM_NODE *atom) const;

private:
    CMP_FACADE *m_facade;
};
