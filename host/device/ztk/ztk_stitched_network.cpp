// The stitched routing network of a chip entry (see ztk_stitched_network.h).
#include "host/device/ztk/ztk_stitched_network.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"

// Turns the chip's routing database into a flat forest and answers which node feeds an input term.
// get_stitched_network must run first: it sets m_routing, which the map builder reads, and makes
// node index equal to element index. The term map is not refreshed by it, so rebuild the map after
// each call. The returned reference is to m_nodes, which the next call overwrites.
const std::vector<CDB_RE_STITCHED_NETWORK_NODE> &
ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL::get_stitched_network(const CDB_ATOM_NETLIST *, CDB_CHIP_DB_ENTRY *chip)
{
    m_nodes.clear();
    m_routing = chip ? chip->get_routing() : nullptr;
    if (m_routing == nullptr)
        return m_nodes;
    m_nodes.resize(m_routing->num_elements());
    for (size_t e = 0; e < m_nodes.size(); ++e) {
        CDB_RE_STITCHED_NETWORK_NODE &n = m_nodes[e];
        const int32_t v = m_routing->get_element_value(static_cast<int>(e));
        // Negative values other than -1 are gids; -1 itself marks a stitch record, which gets port
        // INT32_MIN so it matches neither an element nor a port.
        if (v < 0 && v != -1) {
            n.gid = static_cast<DEV_GLOBAL_ID>(v);
            n.port = -1;
        } else {
            n.gid = DEV_ILLEGAL_GLOBAL_ID;
            n.port = v >= 0 ? v : INT32_MIN; // a stitch record: neither element nor port
        }
        n.parent = m_routing->get_parent_element(static_cast<int>(e));
    }
    return m_nodes;
}

void ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL::build_netlist_to_stitched_network_maps(const CDB_ATOM_NETLIST *netlist)
{
    m_iterm_node.clear();
    if (m_routing == nullptr || netlist == nullptr)
        return;
    for (CDB_ATOM_NODE *a : netlist->nodes(CDB_TRAVERSE_HIER))
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            const int e = m_routing->get_sink_element(t);
            if (e >= 0)
                m_iterm_node.emplace(t, e);
        }
}

int ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL::get_node_of_iterm(const CDB_ATOM_ITERM *iterm) const
{
    auto it = m_iterm_node.find(iterm);
    return it == m_iterm_node.end() ? -1 : it->second;
}
