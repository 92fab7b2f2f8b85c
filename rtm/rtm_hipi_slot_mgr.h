// Register-site kinds of netlist nodes and the slot manager's per-node kind table, as far as the
// retiming netlist's helpers need them: the kind byte of a node (RTM_NODE_TYPE), the keeper that
// a slot anchor maps to, and the netlists the manager was built on. Also the engine-wide
// early-retiming object with its atom set. Used by the block internals, the must-register rules
// and the usable-path helpers.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "rtm/rtm_rnl_netlist.h"

class CDB_ATOM_NODE;

enum RTM_NODE_TYPE : uint8_t {
    RTM_NODE_TYPE_UNKNOWN = 0,
    RTM_NODE_TYPE_FF = 1,
    RTM_NODE_TYPE_ITERM = 2,
    RTM_NODE_TYPE_RE = 3,
    RTM_NODE_TYPE_BURIED = 4,
    RTM_NODE_TYPE_LATCH = 5,
    RTM_NODE_TYPE_FREE_FF = 6,
    RTM_NODE_TYPE_I_TERMINAL = 8,
    RTM_NODE_TYPE_O_TERMINAL = 9,
    RTM_NODE_TYPE_B_TERMINAL = 10,
};
const char *RTM_NODE_TYPE_name(int type);

class RTM_HIPI_SLOT_MGR
{
public:
    RTM_HIPI_SLOT_MGR(TDB_NETLIST *tdb, RTM_NETLIST *rtm, const RTM_RNL_NETLIST *view)
        : m_tdb_netlist(tdb), m_rtm_netlist(rtm), m_view(view)
    {
    }
    TDB_NETLIST *get_tdb_netlist() const { return m_tdb_netlist; }
    RTM_NETLIST *get_rtm_netlist() const { return m_rtm_netlist; }
    const RTM_RNL_NETLIST *get_rnl_netlist() const { return m_view; }

    // Kinds from the netlist: register nodes inside a cell (buried) are BURIED, other registers FF,
    // latches LATCH, nodes of routing-element gids RE; every keeper site anchors its own slot.
    void classify_from_netlist();
    // Sets a node's kind; a keeper site anchors its own slot unless mapped otherwise.
    void set_node_type(int node_id, RTM_NODE_TYPE type);
    // The slot anchored at anchor_id belongs to the keeper site keeper_id.
    void set_anchor_keeper(int anchor_id, int keeper_id) { m_anchor_to_keeper[anchor_id] = keeper_id; }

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
    // The kind of the keeper mapped to a slot anchor, 0 when unmapped.
    uint8_t get_keeper_byte_of_anchor(int slot_id) const;

private:
    TDB_NETLIST *m_tdb_netlist;
    RTM_NETLIST *m_rtm_netlist;
    const RTM_RNL_NETLIST *m_view;
    std::vector<uint8_t> m_node_types;
    std::unordered_map<int, int> m_anchor_to_keeper;
};

// The early-retiming data of a run: present only while early retiming runs.
class RTM_EARLY_RETIME
{
public:
    static RTM_EARLY_RETIME *get() { return s_current; }
    static void set_current(RTM_EARLY_RETIME *er) { s_current = er; }
    void add_atom(const CDB_ATOM_NODE *atom) { m_atoms.insert(atom); }
    bool contains(const CDB_ATOM_NODE *atom) const { return m_atoms.count(atom) != 0; }

private:
    static RTM_EARLY_RETIME *s_current;
    std::set<const CDB_ATOM_NODE *> m_atoms;
};
