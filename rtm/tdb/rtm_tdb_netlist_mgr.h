// The engine's manager of the host timing netlist, in its least form: the record it keeps of every
// slot's original keeper (atom, clock leaf hop, clock source, clocks), so that later steps still find
// a slot's register and clock after the slot's node was converted, and the step after the initial
// netlist that builds the slot-clock data. The rebuilds, delay records, routing-element expansion and
// slot conversion of the full manager join here. Used by the clock map and the slot look-ups.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/tdb/tdb_defs.h"
#include "tdb/rtm_hipi_convert.h"

class CDB_ATOM_OTERM;
class RTM_CLOCK_MAP;
class RTM_CONSTRAINT_GRAPH;
class RTM_DOMAIN_MGR;
class RTM_DUAL_GRAPH;
class RTM_HIPI_SLOT_MGR;
class TDB_NETLIST;
class TDB_NODE;

// Identity and clocking of the keeper of one slot, taken before retiming changes the netlist.
struct RTM_KEEPER_NODE_INFO
{
    uint32_t m_atom_id = 0;
    // Routing-element hop of the keeper's clock input edge (the clock leaf), -1 for none.
    TDB_RE_HOP_ID m_clock_re_hop = TDB_ILLEGAL_ID;
    const CDB_ATOM_OTERM *m_clock_oterm = nullptr;
    // The clocks that reach the keeper, as the host's clock utility lists them.
    std::vector<int> m_clock_ids;

    RTM_KEEPER_NODE_INFO() = default;
    RTM_KEEPER_NODE_INFO(const TDB_NODE *keeper, const RTM_HIPI_SLOT_MGR &hipi_slot_mgr);
};

class RTM_TDB_NETLIST_MGR
{
public:
    // clock_map may be null (early retiming has none).
    RTM_TDB_NETLIST_MGR(TDB_NETLIST *tdb_netlist, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_CLOCK_MAP *clock_map);
    RTM_TDB_NETLIST_MGR(const RTM_TDB_NETLIST_MGR &) = delete;
    RTM_TDB_NETLIST_MGR &operator=(const RTM_TDB_NETLIST_MGR &) = delete;

    // After the initial host netlist is built (slots typed): builds the clock map (and, with
    // RTM_CLOCK_MAP_PRE_CACHE, pre-caches it for the slots of the retiming graphs when they exist),
    // then saves the keeper information of every slot.
    void post_initial_netlist_work_done();
    // The retiming graphs the clock map pre-caches for; null until they exist.
    void set_retiming_graphs(const RTM_DUAL_GRAPH *dual_graph, const RTM_CONSTRAINT_GRAPH *constraint_graph,
                             const RTM_DOMAIN_MGR *domain_mgr)
    {
        m_dual_graph = dual_graph;
        m_constraint_graph = constraint_graph;
        m_domain_mgr = domain_mgr;
    }
    void save_all_keeper_node_info();
    // The record of the keeper site that is host node id; ids that are no keeper site are skipped.
    void save_keeper_node_info(TDB_NODE_ID_TYPE id);

    bool has_original_node_info(int slot_id) const { return m_keeper_node_info.count(slot_id) != 0; }
    // The record of a slot; a slot without one is an internal error.
    const RTM_KEEPER_NODE_INFO &get_original_node_info(int slot_id) const;

    // Register conversions of the last resolution, for the slot converters.
    HIPI_CONVERT_INFO &get_hipi_convert_info() { return m_hipi_convert_info; }
    const HIPI_CONVERT_INFO &get_hipi_convert_info() const { return m_hipi_convert_info; }

private:
    TDB_NETLIST *m_tdb_netlist;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    RTM_CLOCK_MAP *m_clock_map;
    const RTM_DUAL_GRAPH *m_dual_graph = nullptr;
    const RTM_CONSTRAINT_GRAPH *m_constraint_graph = nullptr;
    const RTM_DOMAIN_MGR *m_domain_mgr = nullptr;
    // Slot anchor id -> record; an id keeps its first record.
    std::unordered_map<int, RTM_KEEPER_NODE_INFO> m_keeper_node_info;
    HIPI_CONVERT_INFO m_hipi_convert_info;
};
