// The region utility (LUTIL_ATOM): the user regions an atom belongs to, a fixed region (placed
// where the user put it) and a floating one (the placer may move it), each as a region id, -1 for
// none. The settings give them per instance (`set_instance_assignment -name FIXED_REGION -to
// INSTANCE NAME`, FLOATING_REGION likewise; an assignment on a hierarchy reaches the atoms below
// it); lutil_apply_region_assignments numbers the names of each kind in name order and keeps the
// ids on the atoms. Read by the depopulation, which keeps a register with its loads in one region.
#pragma once

class CDB_ATOM_NODE;
class CMP_FACADE;

// Atom attributes that carry the ids (one more than the id; unset or 0: no region).
constexpr int LUTIL_ATTR_FIXED_REGION = 9001;
constexpr int LUTIL_ATTR_FLOATING_REGION = 9002;

class LUTIL_ATOM
{
public:
    static int get_atom_fixed_region_id(const CDB_ATOM_NODE *atom);
    static int get_atom_floating_region_id(const CDB_ATOM_NODE *atom);
};

// Gives every atom of the facade's netlist the region ids its instance's assignments name (atoms
// without one: none, an earlier id removed). Returns the number of atoms in some region.
int lutil_apply_region_assignments(CMP_FACADE &facade);
