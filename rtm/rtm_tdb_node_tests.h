// Tests on host timing nodes that decide the extra node flags of the retiming netlist: whether a
// node may be modified incrementally, whether it carries timing exceptions other than false
// paths, and whether it lies only in the default clock subdomain (no path through it is under a
// timing exception). Used by set_extra_flags and the netlist view.
#pragma once

class TDB_NODE;
class TDB_NETLIST;
class STA_SLACK_CALCULATOR;

// True when the host node can be updated incrementally and no fan-in of it comes from a node on
// the clock network.
bool is_tdb_node_incremental_dont_touch(const TDB_NODE *node, const TDB_NETLIST *nl);
// True when some path group through the node's fan-in or fan-out edges is under a timing
// exception other than a false path. flow_settings and non_re_mode are accepted for the callers
// that pass them.
bool tdb_node_has_non_false_path_exceptions(const TDB_NODE *node, const TDB_NETLIST *nl, const void *flow_settings,
                                            const STA_SLACK_CALCULATOR *calc, bool non_re_mode);
// True when no path group through the node is under a timing exception. With a null calculator a
// setup calculator over the current corner is used (made without a new analysis).
bool is_node_only_in_default_subdomain(const TDB_NODE *node, bool use_given, const STA_SLACK_CALCULATOR *calc = nullptr);
