// Location nodes of timing nodes.
#include "host/timing/sta/sta_gen_loc.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/msg/msg_gen_loc.h"
#include "host/timing/tdb/tdb_netlist.h"

// Takes the input term's port type first and the output term's only when there is no input term; a
// null node still yields a location node, with an empty name and no port type set here.
std::unique_ptr<MSG_GEN_LOC_NODE> sta_create_gen_loc_node_for_tdb_node(const TDB_NODE *node)
{
    std::string name;
    if (node)
        node->get_string_name(node->get_netlist(), name);
    auto loc = std::make_unique<MSG_GEN_LOC_NODE>(name);
    if (node && node->get_iterm())
        loc->set_input_port_type(static_cast<int>(node->get_iterm()->get_port_type()));
    else if (node && node->get_oterm())
        loc->set_output_port_type(node->get_oterm()->get_any_usage_as());
    return loc;
}
