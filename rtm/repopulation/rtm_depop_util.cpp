// Atom queries of depopulation.
#include "repopulation/rtm_depop_util.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "core/rtm_assert.h"

// Walks from the flip-flop's D term to its source and that source's atom, passing null along as
// soon as one link is absent.
CDB_ATOM_NODE *rtm_ff_data_driver_atom(const CDB_ATOM_NODE *ff)
{
    RTM_CHECK_TEXT(ff != nullptr && ff->is_ff(), "ff->is_ff()");
    const CDB_ATOM_ITERM *d = ff->get_input_term_by_type(DB_IPORT_D);
    const CDB_ATOM_OTERM *src = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
    return src ? src->get_atom() : nullptr;
}
