// Debugging aids of the retiming netlist: the XML dump of the whole engine graph (node and edge
// elements with dump ids "R<id>" for mirrors of host registers and latches, "C<id>" for the other
// nodes, "E<id>" for edges) and compare_to_tdb, the full consistency check of the engine graph
// against the host timing netlist it mirrors. Used by the netlist build and update passes and the
// host-netlist manager when the netlist test options are on, and by tests.
#pragma once

#include <iosfwd>
#include <string>

class RTM_EDGE;
class RTM_NETLIST;
class RTM_NODE;

// "R<id>" or "C<id>".
std::string rtm_node_dump_id(const RTM_NODE *node);
// One "node" element with its fanin and fanout children.
void rtm_node_dump_xml(const RTM_NODE *node, const RTM_NETLIST &nl, std::ostream &os);
// One "fanin" (fanin true) or "fanout" element.
void rtm_edge_dump_xml(const RTM_EDGE *edge, const RTM_NETLIST &nl, bool fanin, std::ostream &os);

// Checks the engine graph against the host timing netlist. Structural faults stop the engine;
// mismatch classes are collected over the whole netlist and judged at the end: with the INI
// setting "rtm_compare_to_tdb_fatal" on (the default) a failure writes both dumps into the
// current directory and stops the engine, with it off it is only logged. True when it passed.
bool compare_to_tdb(RTM_NETLIST &nl);
