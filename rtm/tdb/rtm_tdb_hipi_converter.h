// RTM_TDB_HIPI_CONVERTER: turns routing-register slots of the host timing netlist into registers
// or wires after each resolution, entry by entry of the conversion list (HIPI_CONVERT_INFO):
//   register -> register   the register keeps its place, its clock is re-sourced;
//   wire -> register (FF)  a bypassed flip-flop gets its register back (restore_ff_as_reg);
//   wire -> register (RE)  a routing-element node gets a register in front of it:
//                          sources -> D -> keeper (-> Q) -> RE node -> sinks (enable_re_as_reg);
//   register -> wire (FF)  the flip-flop's register is bypassed by a wire node (bypass_ff_as_non_reg);
//   register -> wire (RE)  the register in front of the RE node goes (restore_re_as_non_reg).
// Each entry records the host node that stands for the slot afterwards. The keeper's clock is
// taken from the clock source the resolution chose, with its inversion. A node cache keeps the
// nodes of plain flip-flop slots and pre-placed routing-element slots (every slot with
// RTM_HIPI_CACHE_NODES) when they leave the paths, so that a slot flipping back reuses them. The
// engine netlist follows through RTM_NETLIST_HIPI_CONVERTER. Owned by the timing-netlist manager.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "device/rtm_corner_mgr.h"
#include "tdb/rtm_hipi_convert.h"
#include "tdb/rtm_mc_micro_delays.h"

class CDB_ATOM_NODE;
class RTM_HIPI_SLOT_MGR;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;

// Keeper and wire nodes of slots (slot id -> node); an id that is present keeps its node.
template <class NODE> class RTM_HIPI_NODE_CACHE
{
public:
    NODE *find_keeper(int32_t slot_id) const { return find(m_keepers, slot_id); }
    NODE *find_wire(int32_t slot_id) const { return find(m_wires, slot_id); }
    void add_keeper(int32_t slot_id, NODE *node) { m_keepers.insert(static_cast<uint32_t>(slot_id), node); }
    void add_wire(int32_t slot_id, NODE *node) { m_wires.insert(static_cast<uint32_t>(slot_id), node); }
    void clear()
    {
        m_keepers.clear();
        m_wires.clear();
    }
    size_t size() const { return m_keepers.size() + m_wires.size(); }

private:
    static NODE *find(const ZTL_HASH_LITE<uint32_t, NODE *> &map, int32_t id)
    {
        auto it = map.find(static_cast<uint32_t>(id));
        return it == map.end() ? nullptr : it->second;
    }
    ZTL_HASH_LITE<uint32_t, NODE *> m_keepers;
    ZTL_HASH_LITE<uint32_t, NODE *> m_wires;
};

// A host node reached through the engine netlist's routing elements, with the composed delays
// from (or to) it (RTM_NETLIST_EXPAND_TDB_RES off).
struct RTM_HOST_ENDPOINT
{
    TDB_NODE *node = nullptr;
    RTM_PATH_DELAYS delays;
};

class RTM_TDB_HIPI_CONVERTER
{
public:
    RTM_TDB_HIPI_CONVERTER(RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_CORNER_MGR *corner_mgr, bool is_early_rtm);
    RTM_TDB_HIPI_CONVERTER(const RTM_TDB_HIPI_CONVERTER &) = delete;
    RTM_TDB_HIPI_CONVERTER &operator=(const RTM_TDB_HIPI_CONVERTER &) = delete;

    // Converts every entry in list order, flushing the pending deletions after each.
    void hipi_convert(HIPI_CONVERT_INFO &info);
    void convert(HIPI_CONVERT_ENTRY &entry);
    // What the netlist manager moved from slot registers' output wires into their clock-to-output
    // delays, by output node id: a register taken off its routing element gives it back.
    void set_incoming_hipi_deltas(const std::unordered_map<uint32_t, MC_MICRO_DELAYS> *deltas)
    {
        m_incoming_hipi_deltas = deltas;
    }
    void clear_cache()
    {
        m_cache.clear();
        m_q_keepers.clear();
    }
    const RTM_HIPI_NODE_CACHE<TDB_NODE> &cache() const { return m_cache; }

    void convert_reg_to_reg(HIPI_CONVERT_ENTRY &entry);
    void restore_ff_as_reg(HIPI_CONVERT_ENTRY &entry);
    void enable_re_as_reg(HIPI_CONVERT_ENTRY &entry);
    void bypass_ff_as_non_reg(HIPI_CONVERT_ENTRY &entry);
    void restore_re_as_non_reg(HIPI_CONVERT_ENTRY &entry);
    // The routing element has no host node (RTM_NETLIST_EXPAND_TDB_RES off): the host edges from
    // src to the sinks are cut at the element.
    void enable_re_as_reg_in_edge(HIPI_CONVERT_ENTRY &entry, const RTM_HOST_ENDPOINT &src,
                                  const std::vector<RTM_HOST_ENDPOINT> &sinks);
    void restore_re_as_non_reg_in_edge(HIPI_CONVERT_ENTRY &entry);

    // The keeper of a wire-to-register conversion; first_time is false only for a cached keeper.
    // with_q_node gives a new routing-element keeper a Q node whatever RTM_HIPI_INCLUDE_Q_NODE says.
    std::pair<TDB_NODE *, bool> get_or_create_keeper(const HIPI_CONVERT_ENTRY &entry, bool is_ff,
                                                     bool with_q_node = false);
    TDB_EDGE *create_edge(TDB_NODE *src, TDB_NODE *dst, int input_port_type);
    TDB_NODE *create_wire_node(CDB_ATOM_NODE *atom, const std::string &suffix);
    TDB_NODE *create_keeper_node(CDB_ATOM_NODE *atom, const std::string &suffix);
    // Deletions wait for flush_pending_deletions while RTM_NETLIST_EXPAND_TDB_RES is off.
    void delete_edge(TDB_EDGE *edge);
    void delete_node(TDB_NODE *node);
    void flush_pending_deletions();
    void cleanup_node(TDB_NODE *node);
    void cleanup_node_with_neighbours(TDB_NODE *node);
    bool have_q_node(const TDB_NODE *keeper) const;
    // The keeper has a Q node: RTM_HIPI_INCLUDE_Q_NODE, have_q_node, or a keeper made with one.
    bool keeper_has_q(const TDB_NODE *keeper) const;
    bool use_node_cache(int32_t slot_id) const;
    // The host register at the keeper site of a slot that holds one (checked).
    TDB_NODE *keeper_register_of(int32_t slot_id) const;

    // Clocking of converted slots.
    static TDB_NODE *get_keeper_clock_node(const TDB_NETLIST *tdb_netlist, const TDB_NODE *keeper);
    void connect_keeper_clock(TDB_NODE *keeper, const HIPI_CONVERT_ENTRY &entry);
    void reconnect_clock_source(TDB_NODE *keeper, const HIPI_CONVERT_ENTRY &entry);
    bool apply_clock_hop_and_delays(TDB_EDGE *clock_input_edge, const HIPI_CONVERT_ENTRY &entry);
    void set_clock_inversion(TDB_NODE *keeper, bool invert);

    TDB_NETLIST *tdb_netlist() const;
    RTM_HIPI_SLOT_MGR *hipi_slot_mgr() const { return m_hipi_slot_mgr; }

private:
    // Per-corner delays and unateness of a host edge, and their write-back.
    RTM_PATH_DELAYS read_path_delays(const TDB_EDGE *edge) const;
    void write_path_delays(TDB_EDGE *edge, const RTM_PATH_DELAYS &d) const;
    void zero_delays(TDB_EDGE *edge) const;
    TDB_NODE *keeper_site_tdb_node(const HIPI_CONVERT_ENTRY &entry) const;

    std::vector<TDB_EDGE *> m_scratch;
    RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    const RTM_CORNER_MGR *m_corner_mgr;
    bool m_is_early_rtm;
    std::set<TDB_NODE *> m_pending_nodes;
    std::set<TDB_EDGE *> m_pending_edges;
    RTM_HIPI_NODE_CACHE<TDB_NODE> m_cache;
    // Keepers that cut host edges at a routing element without host node: they always get a Q
    // node, so that the register's clock-to-output has an edge of its own and the cut can be
    // joined again.
    std::set<const TDB_NODE *> m_q_keepers;
    const std::unordered_map<uint32_t, MC_MICRO_DELAYS> *m_incoming_hipi_deltas = nullptr;
};
