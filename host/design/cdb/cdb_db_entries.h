// The compiler's database entries: an action-point instance (one compile point) holds database
// entries, whose chip entry holds the atom netlist and the routing database view. The engine
// walks facade -> action point instance -> CDB_CMP_ENTRY::get_db_entries ->
// CDB_DB_ENTRIES::get_chip_db_entry -> CDB_CHIP_DB_ENTRY::get_atom_netlist.
// The chip entry also keeps the clock routing committed for the routing registers
// (LCHIP_HIPI_MANAGER::commit_clock_routing): a legality manager lives for one repopulation
// stage, what it commits stays with the chip.
// Used by the compile facade, the engine's netlist lookup and the router.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

// Committed clock routing: each (clock region, clock oterm, inversion) pair of routing registers
// with the row-clock line of its region that it was given.
struct CDB_COMMITTED_CLOCK_ROUTING {
    using KEY = std::tuple<int, const CDB_ATOM_OTERM *, bool>;
    std::map<KEY, int> lines;
};

class CDB_CHIP_DB_ENTRY
{
public:
    CDB_CHIP_DB_ENTRY();
    ~CDB_CHIP_DB_ENTRY();
    // The atom netlist (not owned).
    CDB_ATOM_NETLIST *get_atom_netlist() const { return m_netlist; }
    void set_atom_netlist(CDB_ATOM_NETLIST *n);
    // The routing database view of the netlist, made on first use (null without a netlist).
    CDB_RE_ROUTING *get_routing();
    // Drops the routing (a new, empty one is made on next use).
    void reset_routing();
    // The clock routing committed so far (emptied with a new netlist and by a new placement).
    CDB_COMMITTED_CLOCK_ROUTING *get_committed_clock_routing() const { return m_clock_routing.get(); }

private:
    CDB_ATOM_NETLIST *m_netlist = nullptr;
    std::unique_ptr<CDB_RE_ROUTING> m_routing;
    std::unique_ptr<CDB_COMMITTED_CLOCK_ROUTING> m_clock_routing;
};

class CDB_DB_ENTRIES
{
public:
    CDB_CHIP_DB_ENTRY *get_chip_db_entry() { return &m_chip; }

private:
    CDB_CHIP_DB_ENTRY m_chip;
};

// One compile point of the flow.
class CMP_ACTION_POINT_INSTANCE
{
public:
    explicit CMP_ACTION_POINT_INSTANCE(std::string name) : m_name(std::move(name)) {}
    const std::string &get_name() const { return m_name; }
    CDB_DB_ENTRIES *get_db_entries() { return &m_entries; }

private:
    std::string m_name;
    CDB_DB_ENTRIES m_entries;
};

struct CDB_CMP_ENTRY
{
    // The database entries of an action-point instance (null for none).
    static CDB_DB_ENTRIES *get_db_entries(CMP_ACTION_POINT_INSTANCE *instance)
    {
        return instance ? instance->get_db_entries() : nullptr;
    }
};
