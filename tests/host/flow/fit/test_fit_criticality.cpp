// Connection criticality from the host's timing analysis: on a clock the design meets, 1 - slack /
// requirement; on a clock constrained far below what the design reaches, graded from the worst
// path of the clock (1) to the connections with slack to spare, so that the violated connections
// are not all alike.
#include <gtest/gtest.h>

#include <string>

#include "host/flow/place/place_criticality.h"
#include "tests/support/fitted_design.h"

namespace {

using vexel_test::FITTED_DESIGN;

// Registers r0 (from a) and rb (from b) feed two LUT chains: six LUTs to r1, three to r2. Under
// unit delays (1000 ps a LUT, wires free) on a 1 ns clock the first path has a slack of -5000 ps,
// the second -2000 ps.
const char *s_two_chains = R"(.model chains
.inputs clk a b
.outputs y z
.latch a r0 re clk 0
.latch b rb re clk 0
.names r0 rb l1
10 1
.names l1 rb l2
01 1
.names l2 rb l3
10 1
.names l3 rb l4
01 1
.names l4 rb l5
10 1
.names l5 rb l6
01 1
.latch l6 r1 re clk 0
.names r0 rb m1
11 1
.names m1 rb m2
10 1
.names m2 rb m3
01 1
.latch m3 r2 re clk 0
.names r1 y
0 1
.names r2 z
0 1
.end
)";

// The criticality of the net of this name (-1 when the view has none).
float net_criticality(const FIT_ATOM_VIEW &view, const FIT_CRITICALITY &crit, const std::string &name)
{
    const auto &nets = view.netlist.nets();
    for (size_t n = 0; n < nets.size(); ++n)
        if (nets[n].name == name)
            return crit.net_crit[n];
    return -1.0f;
}

} // namespace

TEST(FlowFitCriticality, FormulaGradesFromTheWorstPathOfAnOverConstrainedClock)
{
    struct CASE
    {
        int32_t slack, requirement, worst;
        float crit;
    } cases[] = {
        // A clock the design meets: 1 - slack / requirement, whatever the worst slack.
        {500, 1000, 200, 0.5f},
        {0, 1000, 0, 1.0f},
        {1000, 1000, 400, 0.0f},
        {1500, 1000, 400, 0.0f},
        // A violated clock: its worst path 1, a slack of the requirement 0, linear between.
        {-5000, 1000, -5000, 1.0f},
        {-2000, 1000, -5000, 0.5f},
        {1000, 1000, -5000, 0.0f},
        {0, 1000, -5000, 1.0f / 6.0f},
        // No requirement: not timed.
        {-100, 0, -100, 0.0f},
    };
    for (const CASE &c : cases)
        EXPECT_NEAR(fit_connection_criticality(c.slack, c.requirement, c.worst), c.crit, 1e-6)
            << c.slack << " / " << c.requirement << " / " << c.worst;
}

// Both chains violate the 1 ns clock; the longer one is the clock's worst path and counts 1, the
// shorter one half as much (-2000 ps lies halfway between -5000 ps and the requirement).
TEST(FlowFitCriticality, ViolatedConnectionsOfDifferentSlackDiffer)
{
    FITTED_DESIGN d;
    d.import_text(s_two_chains)
        .fit(DEV_FAMILY_FM, true)
        .annotate(FITTED_DESIGN::ROUTES)
        .analyse("create_clock -name clk -period 1 [get_ports clk]\n");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    FIT_CRITICALITY crit;
    std::string error;
    ASSERT_TRUE(fit_compute_criticality(d.fit_result.view, *d.tdb, crit, error)) << error;
    EXPECT_NEAR(net_criticality(d.fit_result.view, crit, "l6"), 1.0f, 1e-3);
    EXPECT_NEAR(net_criticality(d.fit_result.view, crit, "l1"), 1.0f, 1e-3);
    EXPECT_NEAR(net_criticality(d.fit_result.view, crit, "m3"), 0.5f, 1e-3);
    EXPECT_NEAR(net_criticality(d.fit_result.view, crit, "m1"), 0.5f, 1e-3);
    // The bound copy keeps the grades.
    FIT_CRITICALITY bound;
    ASSERT_NE(fit_bind_criticality(&crit, d.fit_result.view, bound), nullptr);
    EXPECT_NEAR(net_criticality(d.fit_result.view, bound, "m3"), 0.5f, 1e-3);
}
