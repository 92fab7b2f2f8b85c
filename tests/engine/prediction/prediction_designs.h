// Designs of the prediction tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "host/support/cfg/cfg.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

namespace prediction_test {

// A loop of three registers with 4, 1 and 1 LUTs between them, and a side output: the loop's mean
// delay per register is 2 LUTs, so skews (or retiming) lift the worst slack from R - 4 to R - 2.
// The registers power up at any value (2), so that nothing but timing holds them.
inline const char *s_unbalanced_loop = R"(.model loop
.inputs clk a
.outputs y
.names q3 a n1
11 1
.names n1 a n2
10 1
.names n2 a n3
11 1
.names n3 a n4
10 1
.latch n4 q1 re clk 2
.names q1 a m1
11 1
.latch m1 q2 re clk 2
.names q2 a k1
10 1
.latch k1 q3 re clk 2
.names q3 y
1 1
.end
)";

// The unbalanced loop fitted on FM with its routes and timed against a 10 ps clock.
inline void fit_unbalanced_loop(vexel_test::FITTED_DESIGN &d)
{
    d.import_text(s_unbalanced_loop)
        .fit(DEV_FAMILY_FM, true)
        .annotate(vexel_test::FITTED_DESIGN::ROUTES)
        .analyse("create_clock -name clk -period 0.010 [get_ports clk]\n");
}

// A two-register synchronizer between two clocks: q (clka) feeds s1 and s2 (clkb) straight, then
// two LUTs lead to r (clkb). qa gives q a transfer of its own clock.
inline const char *s_two_clock_synchronizer = R"(.model sync
.inputs clka clkb a b
.outputs y qa
.names a b n1
11 1
.latch n1 q re clka 2
.latch q qa re clka 2
.latch q s1 re clkb 2
.latch s1 s2 re clkb 2
.names s2 b m1
10 1
.names m1 b m2
11 1
.latch m2 r re clkb 2
.names r y
1 1
.end
)";

// A register p, then a register q of the same clock whose output crosses into clkb through a LUT
// (q is the source of a clock transfer, so retiming must leave a register there), then s (clkb),
// which also feeds t, a transfer of its own clock.
inline const char *s_clock_transfer_source = R"(.model ctsrc
.inputs clka clkb a b
.outputs y t
.names a b n1
11 1
.latch n1 p re clka 2
.latch p q re clka 2
.names q b m0
11 1
.latch m0 s re clkb 2
.latch s t re clkb 2
.names s b y
11 1
.end
)";

// Worst setup slack of every edge, as the host analysis has it now.
inline std::vector<int32_t> edge_slacks(const TDB_NETLIST &nl)
{
    STA_SLACK_CALCULATOR calc;
    EXPECT_TRUE(calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, nl.get_corner_manager().get_max_corner(), true));
    std::vector<int32_t> out;
    for (int i = 0; i < nl.get_edge_count(); ++i) {
        const TDB_EDGE *e = nl.get_live_edge(i);
        out.push_back(e ? calc.get_slack_for_edge(e) : 0);
    }
    return out;
}

// Adds d ps to the maximum and minimum delay of every k-th data edge (d < 0 takes it out again):
// the router's changes between its calls.
inline void perturb_delays(TDB_NETLIST &nl, int k, int32_t d)
{
    const TDB_CORNER *corner = nl.get_corner_manager().get_max_corner();
    for (int i = 0; i < nl.get_edge_count(); i += k) {
        TDB_EDGE *e = nl.get_live_edge(i);
        if (e == nullptr || e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK)
            continue;
        e->add_delay(TDB_MAX, d, corner);
        e->add_delay(TDB_MIN, d, corner);
    }
}

// Sets an engine option for an object that is already made (options are read when one is made).
// Each test sets it back.
inline void set_option(const char *key, const char *value)
{
    cfg_set_value(key, value);
    rtm_cfg_refresh_all();
}

// Puts the process-wide prediction call counters back as they were when it was made.
struct SAVED_CALL_COUNTERS
{
    SAVED_CALL_COUNTERS() = default;
    SAVED_CALL_COUNTERS(const SAVED_CALL_COUNTERS &) = delete;
    SAVED_CALL_COUNTERS &operator=(const SAVED_CALL_COUNTERS &) = delete;
    ~SAVED_CALL_COUNTERS()
    {
        s_racad_call_count = m_calls;
        s_racad_router_call_count = m_router_calls;
    }
    const int32_t m_calls = s_racad_call_count;
    const int32_t m_router_calls = s_racad_router_call_count;
};

// One prediction call on a timing netlist after a new compile (a router call when asked, the
// first), its skews removed again.
inline std::unique_ptr<RTM_RACAD_RETIMING_PREDICTION> call_after_new_compile(CMP_FACADE *facade, TDB_NETLIST *tdb,
                                                                           bool router)
{
    RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
    auto p = std::make_unique<RTM_RACAD_RETIMING_PREDICTION>(facade, false, false);
    p->set_tdb_netlist_for_call(tdb);
    p->load_options(router);
    p->perform_retiming_prediction();
    p->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    return p;
}

// The fixture of tests that call the prediction on fitted designs: the test's INI values go back,
// the option cache follows them again and the call counters are put back when it ends.
// Registers that launch or capture across clocks, or see several transfers, left movable (held by
// default): for designs whose registers between clocks are what the test is about. The
// requirements of such a register differ (1 ps across two clocks, a period within one) and would
// hold it too, unless floored at the default 50 ps.
inline void leave_cross_clock_registers_movable()
{
    cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "0");
    cfg_set_value("RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT", "0");
    cfg_set_value("RTM_MIN_ALLOWABLE_REQUIREMENT", "50");
    rtm_cfg_refresh_all();
}

class RACAD_CALL_TEST : public ::testing::Test
{
protected:
    // The designs run 10 ps clocks over 1000 ps LUTs (unit delays): the prediction's floor of the
    // requirement, far above them, would hold their requirements at 50 ps and the graph 40 ps per
    // stage off the analysis; it is taken down to them.
    RACAD_CALL_TEST()
    {
        cfg_set_value("RTM_MIN_ALLOWABLE_REQUIREMENT", "1");
        rtm_cfg_refresh_all();
    }
    // One call on the design (a router call when asked, the first after a new compile).
    std::unique_ptr<RTM_RACAD_RETIMING_PREDICTION> call(vexel_test::FITTED_DESIGN &d, bool router = false)
    {
        return call_after_new_compile(d.facade.get(), d.tdb, router);
    }
    struct REFRESH_OPTIONS_ON_EXIT
    {
        ~REFRESH_OPTIONS_ON_EXIT() { rtm_cfg_refresh_all(); }
    };
    // Members end in reverse order: counters, INI values, then the option cache.
    REFRESH_OPTIONS_ON_EXIT m_refresh;
    vexel_test::SCOPED_INI_VALUES m_ini;
    SAVED_CALL_COUNTERS m_saved_counters;
};

// The kept graph of the last call in its normal orientation: the call's flip solve left it
// transposed, and it is turned back as the next call would.
inline const RTM_TDB_CG_ADAPTER &unflipped_graph(const RTM_RACAD_RETIMING_PREDICTION &p)
{
    RTM_TDB_CG_ADAPTER *g = const_cast<RTM_TDB_CG_ADAPTER *>(p.get_constraint_graph());
    if (g->is_flipped())
        g->flip();
    return *g;
}

} // namespace prediction_test
