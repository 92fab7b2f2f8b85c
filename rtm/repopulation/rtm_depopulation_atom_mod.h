// Atom modification for routing registers: before routing, every routing register that drives
// more than one input is duplicated until each copy drives exactly one (a slot drives a single
// routing path); after routing, the repopulation runs and its result is applied to the atom
// netlist: each register is put on its routing element (a duplicate where one register takes
// elements on several branches) and every sink is driven by the nearest register above it on its
// route tree. Used by the engine object's "RTM Atom Mod for HIPI" and "RTM Repopulation for HIPI"
// entries.
#pragma once

#include <vector>

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_ATOM_ITERM;
class CDB_RE_ROUTING;
class DYGR_DIE_INFO;
class AMM_ATOM_MOD_UTILITY;
class RTM_CONSTRAINED_REPOP;
class RTM_REPOPULATION;
struct RTM_REPOP_ASSIGNMENT;

class RTM_DEPOPULATION_ATOM_MOD
{
public:
    RTM_DEPOPULATION_ATOM_MOD(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist, RTM_CONSTRAINED_REPOP *constrained);
    ~RTM_DEPOPULATION_ATOM_MOD();

    void reduce_fanouts(std::vector<CDB_ATOM_NODE *> &out);
    // False when a route tree could not take its registers: those registers are named in one
    // error message each, turned back into logic-block registers (nothing else changes), and
    // the netlist is left for the host to place and route again.
    bool repopulate(std::vector<CDB_ATOM_NODE *> &out);

private:
    void sanity_check_netlist(bool after_repopulation) const;
    int apply_repopulation(const std::vector<RTM_REPOP_ASSIGNMENT> &results, const RTM_REPOPULATION &repop,
                           CDB_RE_ROUTING &routing, std::vector<CDB_ATOM_NODE *> &out);
    CDB_ATOM_NODE *place_hipi_at_element(CDB_ATOM_NODE *atom, int element, const DYGR_DIE_INFO *die,
                                         const CDB_RE_ROUTING &routing);
    void connect_to_upstream_driver(CDB_ATOM_ITERM *iterm, int element, CDB_RE_ROUTING &routing,
                                    const void *element_map);

    CDB_ATOM_NETLIST *m_atom_netlist;
    CMP_FACADE *m_facade;
    AMM_ATOM_MOD_UTILITY *m_amu = nullptr;
    RTM_CONSTRAINED_REPOP *m_constrained_repop;
};

// Duplicates the register of oterm and moves oterm's first fanout to the duplicate; returns it.
CDB_ATOM_NODE *rtm_split_off_first_fanout(CDB_ATOM_OTERM *oterm_to_reduce, AMM_ATOM_MOD_UTILITY *amu);
