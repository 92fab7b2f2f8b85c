// The stitched routing network of a chip entry (ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL): the route
// trees of the routing database as one forest whose nodes are the database's elements, stitch
// pairs passed through (a node's parent is the element above it across a stitch). A node is a
// routing element (its gid, port field -1) or an atom port (gid -1, port field the port record's
// value). Input terms map to the node of their sink element.
// Used by the engine's constrained repopulation.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/device/device/dev_constants.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_ITERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;

struct CDB_RE_STITCHED_NETWORK_NODE {
    DEV_GLOBAL_ID gid = DEV_ILLEGAL_GLOBAL_ID; // the routing element's gid; -1 for other nodes
    int32_t port = -1; // -1 for a routing element; the atom-port value otherwise
    int parent = -1; // toward the source; -1 at a root
};

class ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL
{
public:
    // The forest of the chip entry's routing (empty without one).
    const std::vector<CDB_RE_STITCHED_NETWORK_NODE> &get_stitched_network(const CDB_ATOM_NETLIST *netlist,
                                                                         CDB_CHIP_DB_ENTRY *chip);
    // Maps the netlist's routed input terms to their nodes.
    void build_netlist_to_stitched_network_maps(const CDB_ATOM_NETLIST *netlist);
    // The node of an input term; -1 when it has none.
    int get_node_of_iterm(const CDB_ATOM_ITERM *iterm) const;

private:
    const CDB_RE_ROUTING *m_routing = nullptr;
    std::vector<CDB_RE_STITCHED_NETWORK_NODE> m_nodes;
    std::unordered_map<const CDB_ATOM_ITERM *, int> m_iterm_node;
};
