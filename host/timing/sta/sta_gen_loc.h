// The location node of a timing node, for reports that cross-probe timing paths: the node's full
// name as its instance name, with the port type of the atom term it stands for (an input term's
// input port type, an output term's output port type).
// Used by the engine's critical-chain locate texts.
#pragma once

#include <memory>

class MSG_GEN_LOC_NODE;
class TDB_NODE;

std::unique_ptr<MSG_GEN_LOC_NODE> sta_create_gen_loc_node_for_tdb_node(const TDB_NODE *node);
