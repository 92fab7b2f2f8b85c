// The compiler's database entries.
#include "host/design/cdb/cdb_db_entries.h"

#include "host/design/cdb/cdb_re_routing.h"

// Ties the routing data to its netlist. Installing a different netlist drops the routing view and
// the committed clock lines, whose keys are oterms of the old one; get_routing() then builds a
// fresh view on demand.
CDB_CHIP_DB_ENTRY::CDB_CHIP_DB_ENTRY() : m_clock_routing(std::make_unique<CDB_COMMITTED_CLOCK_ROUTING>()) {}
CDB_CHIP_DB_ENTRY::~CDB_CHIP_DB_ENTRY() = default;

void CDB_CHIP_DB_ENTRY::set_atom_netlist(CDB_ATOM_NETLIST *n)
{
    if (n != m_netlist) {
        m_routing.reset();
        m_clock_routing->lines.clear();
    }
    m_netlist = n;
}

CDB_RE_ROUTING *CDB_CHIP_DB_ENTRY::get_routing()
{
    if (!m_routing && m_netlist)
        m_routing = std::make_unique<CDB_RE_ROUTING>(m_netlist);
    return m_routing.get();
}

void CDB_CHIP_DB_ENTRY::reset_routing() { m_routing.reset(); }
