// The slot manager: for every node of the retiming netlist view, whether it is a keeper site (a
// place where a register sits or can sit) and of which kind, and the link between each keeper
// site and its anchor, whose node id is the slot id. It also holds the maps through which slot
// values find their atoms and nodes again (atoms by id, pre-placed routing-register atoms by gid,
// the pseudo nodes of clock-enable loops and Q feedbacks). Every slot query takes it. Used by the
// flow state, the netlist helpers (block internals, must-register rules, usable paths) and
// everything that holds slots.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "device/rtm_hipi_slot.h"
#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class RTM_DYGR;
class RTM_FREE_FF_MAP;
class RTM_NODE_CAPACITY;
class RTM_PARTITION_CROSSING_REGISTERS;

class RTM_HIPI_SLOT_MGR
{
public:
    RTM_HIPI_SLOT_MGR(const RTM_RNL_NETLIST *view, bool early_rtm, RTM_NETLIST *rtm, const RTM_FREE_FF_MAP *free_ff_map,
                      const RTM_DYGR *dygr, const RTM_PARTITION_CROSSING_REGISTERS *pcr);
    // A manager over a view whose timing netlist is known up front.
    RTM_HIPI_SLOT_MGR(TDB_NETLIST *tdb, RTM_NETLIST *rtm, const RTM_RNL_NETLIST *view)
        : RTM_HIPI_SLOT_MGR(view, false, rtm, nullptr, nullptr, nullptr)
    {
        m_tdb_netlist = tdb;
    }
    RTM_HIPI_SLOT_MGR(const RTM_HIPI_SLOT_MGR &) = delete;
    RTM_HIPI_SLOT_MGR &operator=(const RTM_HIPI_SLOT_MGR &) = delete;

    TDB_NETLIST *get_tdb_netlist() const { return m_tdb_netlist; }
    RTM_NETLIST *get_rtm_netlist() const { return m_rtm_netlist; }
    RTM_NETLIST *rtm_netlist() const { return m_rtm_netlist; }
    const RTM_RNL_NETLIST *get_rnl_netlist() const { return m_view; }
    const RTM_DYGR *get_dygr() const { return m_dygr; }
    const RTM_FREE_FF_MAP *get_free_ff_map() const { return m_free_ff_map; }
    bool is_early_rtm() const { return m_early_rtm; }
    int get_num_slot_ids() const { return m_num_slot_ids; }

    // Kinds from the netlist flags alone: register nodes inside a cell (buried) are BURIED, other
    // registers FF, latches LATCH, nodes of routing-element gids RE; every keeper site anchors
    // its own slot. Used where the netlist helpers need kinds without the device's rules.
    void classify_from_netlist();

    // Types every untyped node of the view by the keeper-site rules and links each keeper site
    // with its anchor. May run again after the netlist grew: typed nodes keep their type.
    void initialize_rtm_hipi_slot_info(TDB_NETLIST *tdb, const RTM_NODE_CAPACITY *capacity,
                                       const CDB_ATOM_NETLIST *atoms);
    // The keeper-site kind of a node by the ordered rules (UNKNOWN: not a keeper site).
    RTM_NODE_TYPE determine_keeper_node_type(RNL_NODE node, const RTM_NODE_CAPACITY *capacity) const;
    // The anchor of a keeper site of the given kind.
    RNL_NODE find_anchor_of_keeper(RNL_NODE keeper, RTM_NODE_TYPE type) const;

    // Atom-id map of the atom netlist (black-box contents included) and, when the netlist has
    // routing-register resources, the placed routing-register atoms by location (first wins).
    void fill_atom_maps(const CDB_ATOM_NETLIST *atoms);

    // Sets a node's kind; a keeper site anchors its own slot unless it is linked otherwise.
    void set_node_type(int node_id, RTM_NODE_TYPE type);
    void set_node_type(RNL_NODE node, RTM_NODE_TYPE type) { set_node_type(node.get_id(), type); }
    // The slot anchored at anchor_id belongs to the keeper site keeper_id.
    void set_anchor_keeper(int anchor_id, int keeper_id);
    void link_anchor_and_keeper_site(RNL_NODE anchor, RNL_NODE keeper);

    // The kind byte of a node id; 0 for a negative id or one past the table.
    uint8_t get_node_type(int node_id) const
    {
        return node_id >= 0 && static_cast<size_t>(node_id) < m_node_types.size() ? m_node_types[node_id] : 0;
    }
    // The kind byte of a view node; a null node is an internal error.
    uint8_t get_node_type(RNL_NODE node) const;
    // The kind byte of a host node, through its view node.
    uint8_t get_tdb_node_type(const TDB_NODE *node) const;
    bool is_node_keeper_site(RNL_NODE node) const { return get_node_type(node) != 0; }
    bool is_node_anchor_site(RNL_NODE node) const;
    bool anchor_has_keeper_site(RNL_NODE node) const { return !node.is_null() && m_anchor_to_keeper.has(node.get_id()); }
    RNL_NODE get_keeper_site_of_anchor(RNL_NODE anchor) const;
    RNL_NODE get_anchor_node_of_keeper(int keeper_id) const;
    RNL_NODE get_anchor_of_keeper_site(RNL_NODE keeper) const;
    int get_anchor_id(RNL_NODE anchor) const;
    int get_anchor_id_of_keeper(RNL_NODE keeper) const;
    // The kind of the keeper mapped to a slot anchor, 0 when unmapped.
    uint8_t get_keeper_byte_of_anchor(int slot_id) const;

    // How many registers the slot of a node can take: by_anchor, node is the anchor; otherwise
    // node is the keeper site and its anchor is used.
    int32_t visit_node_by_type(bool by_anchor, RNL_NODE node, const RTM_NODE_CAPACITY *capacity) const;
    // The view node of a flip-flop output term when it is an anchor, else the null handle.
    RNL_NODE get_keeper_node_of_ff_oterm(const CDB_ATOM_OTERM *oterm) const;

    RTM_HIPI_SLOT make_slot(RNL_NODE anchor) const { return RTM_HIPI_SLOT(1, anchor, *this); }
    // The slot of a register atom's data output (empty when that output is no typed keeper site;
    // rtm_clock_map_lookup.cpp).
    RTM_HIPI_SLOT get_ff_atom_slot(const CDB_ATOM_NODE *atom) const;
    RTM_HIPI_SLOT get_slot_from_slot_id(int slot_id) const;

    CDB_ATOM_NODE *find_atom_by_id(uint32_t atom_id) const;
    // The pre-placed routing-register atom of a gid, or null.
    CDB_ATOM_NODE *find_pre_placed_atom(DEV_GLOBAL_ID gid) const;
    bool has_pre_placed_atoms() const { return !m_re_gid_to_atom_node_hash.empty(); }
    // The atom write-back records the register it made at a routing gid (internal error
    // "!m_re_gid_to_atom_node_hash.exists(gid)" when one is recorded) and forgets the one it removed
    // (internal error "m_re_gid_to_atom_node_hash.exists(gid)" when none is).
    void add_re_gid_atom(DEV_GLOBAL_ID gid, CDB_ATOM_NODE *atom);
    void erase_re_gid_atom(DEV_GLOBAL_ID gid);
    RNL_NODE find_pseudo_oterm_node(const RTM_INVARIANT_OTERM &record) const;
    bool is_ce_loop_node(RNL_NODE node) const { return !node.is_null() && m_ce_loop_nodes.count(node.get_id()); }
    bool is_qfbk_node(RNL_NODE node) const { return !node.is_null() && m_qfbk_nodes.count(node.get_id()); }
    bool is_qfbk_iterm(const CDB_ATOM_ITERM *iterm) const { return m_qfbk_iterms.count(iterm) != 0; }
    // Anchor node ids of the registered Q feedback pseudo nodes.
    const std::unordered_set<int> &get_qfbk_node_ids() const { return m_qfbk_nodes; }
    // Registration of the pseudo node standing for a register's clock-enable loop-back or Q
    // feedback (register_qfbk_node also records the node's input term, which must exist). An
    // entry already present is left unchanged.
    void register_ce_loop_node(RNL_NODE node, const CDB_ATOM_NODE *reg_atom);
    void register_qfbk_node(RNL_NODE node, const CDB_ATOM_NODE *reg_atom, const CDB_ATOM_ITERM *iterm);

    // The register output term (literal 0) of a LAB or routing-register flip-flop.
    CDB_ATOM_OTERM *get_reg_out_oterm(const CDB_ATOM_NODE *atom) const;
    CDB_ATOM_OTERM *get_lab_or_hipi_ff_oterm(RNL_NODE node) const;
    CDB_ATOM_OTERM *resolve_rtm_invariant_oterm(const RTM_INVARIANT_OTERM &record) const;
    // The routing-element gid of a view node (engine netlist or host), DEV_ILLEGAL_GLOBAL_ID when none.
    DEV_GLOBAL_ID get_node_gid(RNL_NODE node) const;
    // The view node of a gid, or the null handle.
    RNL_NODE get_node_of_gid(DEV_GLOBAL_ID gid) const;
    // The name of a gid through the routing-graph access, else over the current device.
    std::string get_gid_name(DEV_GLOBAL_ID gid) const;
    // The name of a gid over the current device ("gid:%u" when there is none).
    std::string get_device_gid_name(DEV_GLOBAL_ID gid) const;

private:
    void grow_tables(size_t count);
    RNL_NODE single_successor(RNL_NODE node) const;
    RTM_INVARIANT_OTERM pseudo_record(const CDB_ATOM_NODE *reg_atom, uint32_t port_type) const;

    std::vector<uint8_t> m_node_types;
    std::unordered_map<DEV_GLOBAL_ID, CDB_ATOM_NODE *> m_re_gid_to_atom_node_hash;
    RTM_GENERIC_VECTOR_MAP m_anchor_to_keeper;
    RTM_GENERIC_VECTOR_MAP m_keeper_to_anchor;
    std::unordered_map<uint32_t, CDB_ATOM_NODE *> m_atom_by_id;
    int32_t m_num_slot_ids = 0;
    std::unordered_set<int> m_ce_loop_nodes;
    std::unordered_set<int> m_qfbk_nodes;
    std::unordered_map<RTM_INVARIANT_OTERM, int, RTM_INVARIANT_OTERM_HASH> m_pseudo_oterm_nodes;
    std::unordered_set<const CDB_ATOM_ITERM *> m_qfbk_iterms;
    TDB_NETLIST *m_tdb_netlist = nullptr;
    RTM_NETLIST *m_rtm_netlist;
    const RTM_RNL_NETLIST *m_view;
    const RTM_DYGR *m_dygr;
    const RTM_PARTITION_CROSSING_REGISTERS *m_pcr;
    const RTM_FREE_FF_MAP *m_free_ff_map;
    bool m_early_rtm;
};

// Whether the slot of a node (trait 0: keeper site, 1: anchor) can take a register: every slot of
// types FF to FREE_FF but a placeholder; terminals with the register or latch flag.
bool rtm_slot_can_hold_register(const RTM_HIPI_SLOT_MGR &mgr, int trait, RNL_NODE node);
