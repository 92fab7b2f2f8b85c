// The netlist transform for the retimer on a fitted design whose registers are register cells
// with an enable: each register gets its clock-enable loop, and the question before each loop
// whether the register lies on the clock network is answered from one timing analysis for the
// whole transform (the loops' edits leave the clock network as it was), not one per register.
#include <gtest/gtest.h>

#include <string>

#include "host/support/cfg/cfg.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "tests/support/flow_run.h"
#include "tests/support/test_support.h"

using namespace vexel_test;

namespace {

// n registers with one enable in a ring through LUTs, each register a $_DFFE_PP_ cell.
std::string enabled_ring(int n)
{
    std::string t = ".model ce_ring\n.inputs clk e d\n.outputs q\n";
    for (int i = 0; i < n; ++i) {
        const std::string r = "r" + std::to_string(i), prev = "r" + std::to_string((i + n - 1) % n);
        t += ".subckt $_DFFE_PP_ C=clk D=n" + std::to_string(i) + " E=e Q=" + r + "\n";
        t += ".names " + prev + " d n" + std::to_string(i) + "\n10 1\n01 1\n";
    }
    t += ".names r" + std::to_string(n - 1) + " q\n1 1\n.end\n";
    return t;
}

int nodes_named(const TDB_NETLIST &nl, const std::string &suffix)
{
    int count = 0;
    std::string name;
    for (int id = 0; id < nl.get_node_count(); ++id)
        if (const TDB_NODE *node = nl.get_live_node(id)) {
            node->get_string_name(&nl, name);
            count += name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
    return count;
}

// Analyses the timer runs while the flow run prepares the netlist of a ring of n registers with
// an enable (the routing-element expansion, the transform, the slot table).
uint64_t analyses_preparing(int registers, const char *watch)
{
    SCOPED_INI_VALUES ini;
    cfg_set_value("sta_clock_network_watch", watch);
    FITTED_DESIGN d;
    d.import_text(enabled_ring(registers).c_str())
        .fit(DEV_FAMILY_ND)
        .annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
        .analyse(s_clk_sdc, true);
    if (d.failed())
        return 0;
    FLOW_RUN run(d);
    STA_TIMER *timer = sta_get_db_mgr()->get_timer();
    const uint64_t before = timer->analysis_count();
    run.mgr().update_netlist_with_res();
    EXPECT_EQ(nodes_named(*run.tdb(), "ce_loop.q"), registers);
    return timer->analysis_count() - before;
}

TEST(Transform, ClockEnableLoopsOfManyRegistersTakeOneTimingAnalysis)
{
    // The transform's first question analyses the netlist the expansion edited; no register
    // after it asks for another analysis, however many there are.
    const uint64_t few = analyses_preparing(4, "on");
    EXPECT_GE(few, 1u);
    EXPECT_EQ(analyses_preparing(24, "on"), few);
    // Without the kept clock network (or checking every answer against a new analysis) each
    // register's question after the loops' edits takes an analysis.
    EXPECT_GE(analyses_preparing(24, "off"), few + 20);
    EXPECT_GE(analyses_preparing(24, "verify"), few + 20);
}

} // namespace
