// Atoms on connections that cross a black-box boundary.
#include "restrictions/rtm_partition_crossing.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "core/rtm_assert.h"
#include "netlist/rtm_hier_atom_iterator.h"

// An input crosses a boundary when its source found by the hierarchical traversal differs from the
// one found by the flat traversal; a null or global input never does. The constructor applies this
// test once to every collected atom and keeps the ids of matching atoms in two sets, which the
// query methods only look up.
bool RTM_PARTITION_CROSSING_REGISTERS::iterm_crosses_boundary(const CDB_ATOM_ITERM *iterm)
{
    if (iterm == nullptr || iterm->is_global())
        return false;
    return iterm->get_source(CDB_TRAVERSE_HIER) != iterm->get_source(CDB_TRAVERSE_FLAT);
}

RTM_PARTITION_CROSSING_REGISTERS::RTM_PARTITION_CROSSING_REGISTERS(const CDB_ATOM_NETLIST *atom_netlist)
{
    RTM_ASSERT(atom_netlist != nullptr);
    for (const CDB_ATOM_NODE *atom : rtm_collect_hier_atoms(*atom_netlist)) {
        for (const CDB_ATOM_ITERM *t : atom->iterms()) {
            if (iterm_crosses_boundary(t)) {
                m_crossing_inputs.insert(atom->get_id());
                break;
            }
        }
        // An output counts when at least one input in its hierarchical fanout crosses. The inner
        // break leaves only the fanout loop, so this flag is needed to stop the loop over outputs
        // too.
        bool found = false;
        for (const CDB_ATOM_OTERM *o : atom->oterms()) {
            for (const CDB_ATOM_ITERM *t : rtm_collect_fanout_iterms(o, CDB_TRAVERSE_HIER)) {
                if (iterm_crosses_boundary(t)) {
                    m_crossing_outputs.insert(atom->get_id());
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
    }
}

bool RTM_PARTITION_CROSSING_REGISTERS::has_crossing_input(const CDB_ATOM_NODE *atom) const
{
    // A null atom gives false, so callers may pass one.
    return atom && m_crossing_inputs.count(atom->get_id()) != 0;
}

bool RTM_PARTITION_CROSSING_REGISTERS::has_crossing_output(const CDB_ATOM_NODE *atom) const
{
    return atom && m_crossing_outputs.count(atom->get_id()) != 0;
}

bool RTM_PARTITION_CROSSING_REGISTERS::is_partition_crossing_register(const CDB_ATOM_NODE *atom) const
{
    return has_crossing_input(atom) || has_crossing_output(atom);
}
