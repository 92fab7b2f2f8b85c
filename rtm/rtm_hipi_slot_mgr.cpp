// Per-node register-site kinds.
#include "rtm/rtm_hipi_slot_mgr.h"

#include "rtm/rtm_assert.h"

// Keeps a kind byte per node id and a map from slot anchors to keeper ids. classify_from_netlist
// fills both from the view, and set_node_type changes single entries. The queries end in the
// id-based get_node_type, where 0 stands for both an unknown kind and an id past the table.
RTM_EARLY_RETIME *RTM_EARLY_RETIME::s_current = nullptr;

const char *RTM_NODE_TYPE_name(int type)
{
    switch (type) {
    case RTM_NODE_TYPE_UNKNOWN: return "UNKNOWN";
    case RTM_NODE_TYPE_FF: return "FF";
    case RTM_NODE_TYPE_ITERM: return "ITERM";
    case RTM_NODE_TYPE_RE: return "RE";
    case RTM_NODE_TYPE_BURIED: return "BURIED";
    case RTM_NODE_TYPE_LATCH: return "LATCH";
    case RTM_NODE_TYPE_FREE_FF: return "FREE_FF";
    case RTM_NODE_TYPE_I_TERMINAL: return "I_TERMINAL";
    case RTM_NODE_TYPE_O_TERMINAL: return "O_TERMINAL";
    case RTM_NODE_TYPE_B_TERMINAL: return "B_TERMINAL";
    default: return "INVALID";
    }
}

void RTM_HIPI_SLOT_MGR::set_node_type(int node_id, RTM_NODE_TYPE type)
{
    RTM_ASSERT(node_id >= 0);
    // The table grows on demand: with 4 entries, setting node 6 resizes it to 7 and leaves nodes 4
    // and 5 UNKNOWN.
    if (static_cast<size_t>(node_id) >= m_node_types.size())
        m_node_types.resize(node_id + 1, 0);
    m_node_types[node_id] = type;
    if (type != RTM_NODE_TYPE_UNKNOWN)
        m_anchor_to_keeper.emplace(node_id, node_id); // a keeper site anchors its own slot
}

void RTM_HIPI_SLOT_MGR::classify_from_netlist()
{
    m_node_types.assign(m_view->get_node_count(), 0);
    for (int id = 0; id < m_view->get_node_count(); ++id) {
        RNL_NODE n = m_view->get_node(id);
        if (n.is_null())
            continue;
        TDB_NODE *t = m_view->get_tdb_node(n);
        RTM_NODE_TYPE type = RTM_NODE_TYPE_UNKNOWN;
        // The first match decides, so a node that is both latch and register becomes LATCH, and a
        // register at a routing element stays FF or BURIED.
        if (n.is_latch())
            type = RTM_NODE_TYPE_LATCH;
        else if (n.is_reg())
            type = t && (t->get_flags() & TDB_NODE_FLAG_BURIED) ? RTM_NODE_TYPE_BURIED : RTM_NODE_TYPE_FF;
        else if (t && m_tdb_netlist->get_re_gid_for_node(t) != DEV_ILLEGAL_GLOBAL_ID)
            type = RTM_NODE_TYPE_RE;
        else if (n.is_rtm() && !n.rtm()->is_mirror() && n.rtm()->get_gid() != -1)
            type = RTM_NODE_TYPE_RE;
        m_node_types[id] = type;
        if (type != RTM_NODE_TYPE_UNKNOWN)
            m_anchor_to_keeper[id] = id;
    }
}

uint8_t RTM_HIPI_SLOT_MGR::get_node_type(RNL_NODE node) const
{
    if (node.is_null())
        MSG_INTERNAL_ERROR::report("rnl_node != nullptr", "RTM", __FILE__, __LINE__);
    return get_node_type(node.get_id());
}

uint8_t RTM_HIPI_SLOT_MGR::get_tdb_node_type(const TDB_NODE *node) const
{
    RNL_NODE n = m_view->get_rnl_node_of_tdb_node(node);
    return n.is_null() ? 0 : get_node_type(n.get_id());
}

// Takes two steps, anchor to keeper and keeper to kind, so the answer follows later changes of the
// keeper's kind.
uint8_t RTM_HIPI_SLOT_MGR::get_keeper_byte_of_anchor(int slot_id) const
{
    if (slot_id < 0)
        return 0;
    auto it = m_anchor_to_keeper.find(slot_id);
    return it == m_anchor_to_keeper.end() ? 0 : get_node_type(it->second);
}
