// RTM_NETLIST_HIPI_CONVERTER: brings the engine netlist (RTM_NETLIST, only with
// RTM_NETLIST_ENABLE) into the shape the host converter (rtm_tdb_hipi_converter) gave the host
// timing netlist after a slot conversion: it mirrors the host nodes and edges the host conversion
// made, moves engine edges as the host edges moved, and records the slot's new engine node in the
// conversion entry. With RTM_NETLIST_EXPAND_TDB_RES off, where routing elements exist only in the
// engine netlist, it also drives the host side entry by entry (hipi_convert_no_tdb_re) and cuts the
// host edges at a routing element through RTM_TDB_HIPI_CONVERTER::enable_re_as_reg_in_edge. Owned
// by the timing-netlist manager.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "device/rtm_corner_mgr.h"
#include "tdb/rtm_hipi_convert.h"
#include "tdb/rtm_tdb_hipi_converter.h"

class RTM_HIPI_SLOT_MGR;
class RTM_NETLIST;
class RTM_NODE;
class TDB_NETLIST;
class TDB_NODE;

class RTM_NETLIST_HIPI_CONVERTER
{
public:
    RTM_NETLIST_HIPI_CONVERTER(RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_TDB_HIPI_CONVERTER *tdb_converter,
                               const RTM_CORNER_MGR *corner_mgr, bool is_early_rtm);
    RTM_NETLIST_HIPI_CONVERTER(const RTM_NETLIST_HIPI_CONVERTER &) = delete;
    RTM_NETLIST_HIPI_CONVERTER &operator=(const RTM_NETLIST_HIPI_CONVERTER &) = delete;

    // After the host converted the whole list: the engine side of every entry.
    void hipi_convert(HIPI_CONVERT_INFO &info);
    void convert(HIPI_CONVERT_ENTRY &entry);
    // Both netlists, entry by entry (RTM_NETLIST_EXPAND_TDB_RES off).
    void hipi_convert_no_tdb_re(HIPI_CONVERT_INFO &info);
    void convert_no_tdb_re(HIPI_CONVERT_ENTRY &entry);
    void clear_cache() { m_cache.clear(); }
    const RTM_HIPI_NODE_CACHE<RTM_NODE> &cache() const { return m_cache; }

    void convert_reg_to_reg(HIPI_CONVERT_ENTRY &entry);
    void restore_ff_as_reg(HIPI_CONVERT_ENTRY &entry);
    void enable_re_as_reg(HIPI_CONVERT_ENTRY &entry);
    void bypass_ff_as_non_reg(HIPI_CONVERT_ENTRY &entry);
    void restore_re_as_non_reg(HIPI_CONVERT_ENTRY &entry);
    void insert_keeper_at_engine_re(HIPI_CONVERT_ENTRY &entry);
    // The host nodes reached from an engine node through nodes of routing elements only, with
    // the delays composed in path order (forward: from the node on; backward: up to it). `path`
    // holds the nodes of the walk from its start to this node (a node met again is a loop); it is
    // as it was when the call returns.
    void collect_host_endpoints(RTM_NODE *node, bool forward, const RTM_PATH_DELAYS &acc,
                                std::vector<RTM_HOST_ENDPOINT> &out, std::vector<int> &path) const;

    std::pair<RTM_NODE *, bool> get_or_create_keeper(const HIPI_CONVERT_ENTRY &entry, bool is_ff);
    void reconnect_clock_source(RTM_NODE *keeper, const HIPI_CONVERT_ENTRY &entry);
    void cleanup_node(RTM_NODE *node);
    void cleanup_node_with_neighbours(RTM_NODE *node);
    RTM_NODE *single_fanout_node(RTM_NODE *node) const;
    RTM_NODE *single_fanin_node(RTM_NODE *node) const;
    TDB_NODE *single_fanout_tdb_node(TDB_NODE *node) const;
    bool use_node_cache(int32_t slot_id) const;
    bool include_q_node(int32_t slot_id) const;

private:
    RTM_NETLIST &rtm_netlist() const;
    TDB_NETLIST *tdb_netlist() const;
    RTM_NODE *keeper_site(const HIPI_CONVERT_ENTRY &entry) const;
    // Whether the host netlist has a node for the RE slot's routing element.
    bool has_host_re_node(int32_t slot_id) const;
    RTM_NODE *mirror_node(TDB_NODE *tdb_node);
    RTM_EDGE *mirror_edge(const TDB_EDGE *tdb_edge);

    RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    RTM_TDB_HIPI_CONVERTER *m_tdb_converter;
    const RTM_CORNER_MGR *m_corner_mgr;
    bool m_is_early_rtm;
    RTM_HIPI_NODE_CACHE<RTM_NODE> m_cache;
};
