// The engine's manager of the host timing netlist (least form).
#include "tdb/rtm_tdb_netlist_mgr.h"

#include "host/cdb/cdb_atom_netlist.h"
#include "host/gen/gen_profiler.h"
#include "host/tdb/tdb_netlist.h"
#include "host/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "core/rtm_dbg.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"

namespace {

const HIPI::UTIL *slot_hipi_util(const RTM_HIPI_SLOT_MGR &mgr)
{
    return mgr.get_dygr() ? mgr.get_dygr()->get_hipi_util() : nullptr;
}

} // namespace

RTM_KEEPER_NODE_INFO::RTM_KEEPER_NODE_INFO(const TDB_NODE *keeper, const RTM_HIPI_SLOT_MGR &hipi_slot_mgr)
{
    RTM_ASSERT(keeper);
    const TDB_NETLIST *tdb = keeper->get_netlist();
    const CDB_ATOM_NODE *atom = nullptr;
    if (!keeper->is_reg_or_latch() && keeper->get_oterm()) {
        atom = keeper->get_oterm()->get_atom();
    } else {
        const TDB_NETLIST_CELL *cell = tdb ? tdb->get_cell_from_tdb_node(keeper) : nullptr;
        RTM_ASSERT(cell);
        atom = cell->get_info().get_atom();
    }
    RTM_ASSERT(atom != nullptr);
    m_atom_id = atom->get_id();
    tdc_get_clock_util()->get_clocks_of_node(keeper, m_clock_ids);
    if (keeper->is_reg_or_latch() && keeper->deprecated_clock_edges_size() == 1) {
        const HIPI::UTIL *hipi_util = slot_hipi_util(hipi_slot_mgr);
        const TDB_EDGE *k = get_keeper_clock_edge(keeper, tdb, hipi_util);
        const TDB_NODE *c = k ? k->get_src_node() : nullptr;
        const TDB_EDGE *ce = c ? get_single_clock_fanin_edge(c, hipi_util) : nullptr;
        if (k && c && ce) {
            m_clock_re_hop = tdb->get_re_hop_for_ic_edge(ce);
            m_clock_oterm = get_clock_source_oterm(c, hipi_util);
        }
    }
}

RTM_TDB_NETLIST_MGR::RTM_TDB_NETLIST_MGR(TDB_NETLIST *tdb_netlist, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                         RTM_CLOCK_MAP *clock_map)
    : m_tdb_netlist(tdb_netlist), m_hipi_slot_mgr(hipi_slot_mgr), m_clock_map(clock_map)
{
    RTM_ASSERT(m_tdb_netlist != nullptr && m_hipi_slot_mgr != nullptr);
}

void RTM_TDB_NETLIST_MGR::post_initial_netlist_work_done()
{
    GEN_PROFILER profile("RTM", "post_initial_netlist_work_done");
    if (m_clock_map) {
        m_clock_map->set_tdb_netlist_mgr(this);
        m_clock_map->build();
        if (RTM_CFG::RTM_CLOCK_MAP_PRE_CACHE && m_constraint_graph && m_dual_graph && m_domain_mgr)
            m_clock_map->pre_cache_slot_maps(*m_dual_graph, *m_constraint_graph, *m_domain_mgr);
    }
    save_all_keeper_node_info();
}

void RTM_TDB_NETLIST_MGR::save_all_keeper_node_info()
{
    GEN_PROFILER profile("RTM", "save_all_keeper_node_info");
    if (m_hipi_slot_mgr->is_early_rtm())
        return;
    for (TDB_NODE_ID_TYPE id = 0; id < m_tdb_netlist->get_node_count(); ++id)
        save_keeper_node_info(id);
}

void RTM_TDB_NETLIST_MGR::save_keeper_node_info(TDB_NODE_ID_TYPE id)
{
    TDB_NODE *node = m_tdb_netlist->get_live_node(id);
    if (!node)
        return;
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr->get_rnl_netlist();
    RNL_NODE rnl_node = view->get_rnl_node_of_tdb_node(node);
    RTM_ASSERT(!rnl_node.is_null());
    if (m_hipi_slot_mgr->get_node_type(rnl_node) == 0)
        return;
    RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(rnl_node, *m_hipi_slot_mgr);
    const TDB_NODE *keeper = node;
    if (slot.is_ce_loop_or_qfbk_ff()) {
        keeper = rtm_get_ff_keeper_tdb_node(slot.get_atom_node(*m_hipi_slot_mgr), m_tdb_netlist);
        if (!keeper) {
            RTM_INTERNAL_WARNING("no FF keeper for virtual keeper %s", tdb_node_name(node, m_tdb_netlist).c_str());
            return;
        }
    }
    if (m_keeper_node_info.count(slot.get_id()))
        return;
    m_keeper_node_info.emplace(slot.get_id(), RTM_KEEPER_NODE_INFO(keeper, *m_hipi_slot_mgr));
}

const RTM_KEEPER_NODE_INFO &RTM_TDB_NETLIST_MGR::get_original_node_info(int slot_id) const
{
    auto it = m_keeper_node_info.find(slot_id);
    if (it == m_keeper_node_info.end())
        RTM_INTERNAL_ERROR("Could not find original node info for %s",
                           m_hipi_slot_mgr->get_slot_from_slot_id(slot_id).get_string(*m_hipi_slot_mgr).c_str());
    return it->second;
}
