// Tests on host timing nodes and edges: whether a node may be modified incrementally, whether it
// carries timing exceptions other than false paths, whether it lies only in the default clock
// subdomain (no path through it is under a timing exception) - these decide the extra node flags
// of the retiming netlist (set_extra_flags, the netlist view); whether a node is a timing node (a
// start or end point of timing paths); and whether an edge is a clock pin used as data inside a
// block (the skip analysis and the dual-graph search).
#pragma once

class RNL_EDGE;
class RTM_EDGE;
class RTM_NETLIST;
class RTM_RNL_NETLIST;
class TDB_EDGE;
class TDB_NODE;
class TDB_NETLIST;
class STA_SLACK_CALCULATOR;

// True when the host node can be updated incrementally and no fan-in of it comes from a node on
// the clock network (a register's data fan-ins only: sta_is_ok_to_modify).
bool is_tdb_node_incremental_dont_touch(const TDB_NODE *node, const TDB_NETLIST *nl);
// True when some path group through the node's fan-in or fan-out edges is under a timing
// exception other than a false path. flow_settings and non_re_mode are accepted for the callers
// that pass them.
bool tdb_node_has_non_false_path_exceptions(const TDB_NODE *node, const TDB_NETLIST *nl, const void *flow_settings,
                                            const STA_SLACK_CALCULATOR *calc, bool non_re_mode);
// True when no path group through the node is under a timing exception. With a null calculator a
// setup calculator over the current corner is used (made without a new analysis).
bool is_node_only_in_default_subdomain(const TDB_NODE *node, bool use_given, const STA_SLACK_CALCULATOR *calc = nullptr);

// A timing node: a register, latch or port node (flag bits 0x1c000), or, while
// RTM_TREAT_ALL_CLOCK_SOURCES_AS_TIMING_NODES is on, a node where a clock is defined. False for null.
bool rtm_is_timing_node(const TDB_NODE *node);

// A clock pin used as data inside one block: a synchronous edge from a node on a clock input term
// of an atom that is not a flip-flop to a register node of the same atom. Always false while the
// three RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_* options are all off. One form per edge kind.
bool is_clk_as_data_arc_in_non_ff(const TDB_EDGE *edge, const TDB_NETLIST *nl);
bool rtm_is_clk_as_data_arc_in_non_ff(const RTM_EDGE *edge, const RTM_NETLIST &nl);
bool rnl_is_clk_as_data_arc_in_non_ff(RNL_EDGE edge, const RTM_RNL_NETLIST &view);
