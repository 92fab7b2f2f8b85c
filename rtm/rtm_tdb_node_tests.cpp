// Host timing-node tests of the extra node flags.
#include "rtm/rtm_tdb_node_tests.h"

#include "host/sta/sta_db_mgr.h"
#include "host/sta/sta_slack_calculator.h"
#include "host/tdb/tdb_netlist.h"

namespace {

// Takes every path group, false paths included, and records which exceptions it met.
class EXCEPTION_PROBE : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &) override { return true; }
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        // The false-path test comes first, so a group that is also multicycle or a clock-to-clock
        // exception sets m_false_path alone. Flags are set here and not cleared, so one probe can
        // gather several edges.
        if (h.is_false_path_constraint())
            m_false_path = true;
        else if (h.is_multicycle_constraint() || h.is_clk_to_clk_exception())
            m_other = true;
    }
    bool m_false_path = false;
    bool m_other = false;
};

// Fan-in and fan-out edges feed the same probe, so the caller reads one answer for both sides of
// the node. A node without edges leaves both flags false.
void probe_node(EXCEPTION_PROBE &probe, const TDB_NODE *node, const STA_SLACK_CALCULATOR &calc)
{
    for (auto it = node->begin_fanin(); it != node->end_fanin(); ++it)
        calc.iterate_over_edge_slacks(probe, *it);
    for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
        calc.iterate_over_edge_slacks(probe, *it);
}

} // namespace

bool is_tdb_node_incremental_dont_touch(const TDB_NODE *node, const TDB_NETLIST *)
{
    if (!node || !sta_get_db_mgr()->is_ok_to_modify(node))
        return false;
    // One clock-network source is enough to refuse the node; the fan-out side is not looked at.
    for (auto it = node->begin_fanin(); it != node->end_fanin(); ++it)
        if (sta_is_node_in_clock_network((*it)->get_src_node()))
            return false;
    return true;
}

bool tdb_node_has_non_false_path_exceptions(const TDB_NODE *node, const TDB_NETLIST *, const void *,
                                            const STA_SLACK_CALCULATOR *calc, bool)
{
    // Without a calculator there are no path groups to ask, so the answer is false, whereas
    // is_node_only_in_default_subdomain sets up its own calculator in that case.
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
    // Declared outside the if because calc may point at it until the probe has run.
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
