// Host timing-node tests of the extra node flags, timing nodes and clock-as-data arcs.
#include "netlist/rtm_tdb_node_tests.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_rnl_netlist.h"
#include "restrictions/rtm_dont_touch_mgr.h"

namespace {

// Takes every path group, false paths included, and records which exceptions it met.
class EXCEPTION_PROBE : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &) override { return true; }
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        if (h.is_false_path_constraint())
            m_false_path = true;
        else if (h.is_multicycle_constraint() || h.is_clk_to_clk_exception())
            m_other = true;
    }
    bool m_false_path = false;
    bool m_other = false;
};

void probe_node(EXCEPTION_PROBE &probe, const TDB_NODE *node, const STA_SLACK_CALCULATOR &calc)
{
    for (auto it = node->begin_fanin(); it != node->end_fanin(); ++it)
        calc.iterate_over_edge_slacks(probe, *it);
    for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
        calc.iterate_over_edge_slacks(probe, *it);
}

} // namespace

bool is_tdb_node_incremental_dont_touch(const TDB_NODE *node, const TDB_NETLIST *nl)
{
    // The same rule as the don't-touch pass's test of a host node, so that an engine record's cached
    // flag agrees with it: a register's clock fan-in is on the clock network by nature and does not
    // count, only its data fan-ins do.
    return node && sta_is_ok_to_modify(node, nl);
}

bool tdb_node_has_non_false_path_exceptions(const TDB_NODE *node, const TDB_NETLIST *, const void *,
                                            const STA_SLACK_CALCULATOR *calc, bool)
{
    if (!node || !calc)
        return false;
    EXCEPTION_PROBE probe;
    probe_node(probe, node, *calc);
    return probe.m_other;
}

bool is_node_only_in_default_subdomain(const TDB_NODE *node, bool, const STA_SLACK_CALCULATOR *calc)
{
    if (!node)
        return true;
    STA_SLACK_CALCULATOR own;
    if (!calc) {
        own.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, node->get_netlist()->get_corner_manager().get_current_corner(),
                               false);
        calc = &own;
    }
    EXCEPTION_PROBE probe;
    probe_node(probe, node, *calc);
    return !probe.m_false_path && !probe.m_other;
}

bool rtm_is_timing_node(const TDB_NODE *node)
{
    if (!node)
        return false;
    if (node->get_flags() & TDB_NODE_FLAGS_KEEPER)
        return true;
    return RTM_CFG::RTM_TREAT_ALL_CLOCK_SOURCES_AS_TIMING_NODES && STA_TDC_CLOCK_INTERFACE::has_a_clock(node);
}

namespace {

bool clk_as_data_options_off()
{
    return !RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP && !RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH &&
           !RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_TDB;
}

// The common test once the edge's ends are known: the source's atom and input term, the
// destination's flags and atom.
bool clk_as_data_ends(uint32_t fanin_kind, const CDB_ATOM_NODE *src_atom, const CDB_ATOM_ITERM *src_iterm,
                      bool dst_exists, uint32_t dst_flags, const CDB_ATOM_NODE *dst_atom)
{
    if (fanin_kind != TDB_EDGE_FANIN_TYPE_SYNCH || !src_atom || src_atom->is_ff() || !dst_exists)
        return false;
    if (!(dst_flags & TDB_NODE_FLAG_REGISTER) || dst_atom != src_atom)
        return false;
    return CUT_ATOM_UTIL::is_iterm_clock(src_iterm);
}

} // namespace

bool is_clk_as_data_arc_in_non_ff(const TDB_EDGE *edge, const TDB_NETLIST *)
{
    if (!edge || clk_as_data_options_off())
        return false;
    const TDB_NODE *src = edge->get_src_node();
    const TDB_NODE *dst = edge->get_dst_node();
    if (!src)
        return false;
    return clk_as_data_ends(edge->get_fanin_type(), src->get_atom(), src->get_iterm(), dst != nullptr,
                            dst ? dst->get_flags() : 0, dst ? dst->get_atom() : nullptr);
}

bool rtm_is_clk_as_data_arc_in_non_ff(const RTM_EDGE *edge, const RTM_NETLIST &nl)
{
    if (!edge || clk_as_data_options_off())
        return false;
    const RTM_NODE *src = nl.get_src_node(edge);
    const RTM_NODE *dst = nl.get_dst_node(edge);
    if (!src)
        return false;
    const TDB_NODE *src_tdb = src->get_tdb_node();
    return clk_as_data_ends(edge->get_fanin_kind(), nl.get_node_atom(src), src_tdb ? src_tdb->get_iterm() : nullptr,
                            dst != nullptr, dst ? dst->get_flags() : 0, dst ? nl.get_node_atom(dst) : nullptr);
}

bool rnl_is_clk_as_data_arc_in_non_ff(RNL_EDGE edge, const RTM_RNL_NETLIST &view)
{
    if (edge.is_null())
        return false;
    if (edge.is_rtm())
        return rtm_is_clk_as_data_arc_in_non_ff(edge.rtm(), *view.get_rtm_netlist());
    return is_clk_as_data_arc_in_non_ff(edge.tdb(), view.get_tdb_netlist());
}
