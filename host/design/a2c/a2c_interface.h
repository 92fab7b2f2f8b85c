// The atom-to-source interface: named metadata on atoms (interned key -> value symbols, e.g.
// "RETIMER_NO_TOUCH" = "LOCKED") and the source mappings of atom terms (the names under which a
// term appears in the design's source, e.g. "b0leout[0]"). A process-wide singleton, created on
// first use; the data lives on the atoms and terms, so it goes away with them.
// Used by the engine's metadata predicates, depopulation/repopulation and the atom write-back.
#pragma once

#include <vector>

#include "host/design/cdb/cdb_zsym.h"

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

class A2C_INTERFACE
{
public:
    static A2C_INTERFACE *get_instance();
    static A2C_INTERFACE *create_instance();
    static A2C_INTERFACE *get_or_create_instance();
    static void destroy_instance();

    ZSYM get_atom_metadata(const CDB_ATOM_NODE *atom, ZSYM key) const;
    void set_atom_metadata(CDB_ATOM_NODE *atom, ZSYM key, ZSYM value);
    void delete_atom_metadata(CDB_ATOM_NODE *atom, ZSYM key);

    // Mappings of a term, in the order they were set.
    const std::vector<ZSYM> &get_atom_mapping(const CDB_ATOM_ITERM *t) const;
    const std::vector<ZSYM> &get_atom_mapping(const CDB_ATOM_OTERM *t) const;
    // Adds a mapping (replace: the list becomes just this one).
    void set_atom_mapping(CDB_ATOM_ITERM *t, ZSYM mapping, bool replace);
    void set_atom_mapping(CDB_ATOM_OTERM *t, ZSYM mapping, bool replace);
    void delete_atom_mapping(CDB_ATOM_ITERM *t);
    void delete_atom_mapping(CDB_ATOM_OTERM *t);
};
