// The post-fit beneficial-skew command of the engine's Tcl package on a fitted design: the
// prediction's clock skews stay in the timing netlist and lift its worst setup slack, and the
// empty marker file is written (once, however often the command runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "host/support/atcl/atcl_package.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/flow/zcu/zcu_framework.h"
#include "flow/rtm_tcl_args_auto.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

#include <tcl.h>

namespace {

// Starts from STA_MAX_SLACK and takes the minimum over the live edges, so a netlist without live
// edges yields STA_MAX_SLACK. Each call sets up its own calculator for long-path analysis at the
// maximum corner.
int32_t worst_setup_slack(const TDB_NETLIST &nl)
{
    STA_SLACK_CALCULATOR calc;
    EXPECT_TRUE(calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, nl.get_corner_manager().get_max_corner(), true));
    int32_t w = STA_MAX_SLACK;
    for (int i = 0; i < nl.get_edge_count(); ++i)
        if (const TDB_EDGE *e = nl.get_live_edge(i))
            w = std::min(w, calc.get_slack_for_edge(e));
    return w;
}

} // namespace

TEST(BeneficialSkewCommand, SkewsStayAndTheMarkerIsWritten)
{
    vexel_test::FITTED_DESIGN d;
    // The loop has 4, 1 and 1 LUTs between its registers; skews can even that out to (4 + 1 + 1) /
    // 3 = 2 per stage, which leaves room for the strict gain expected below.
    d.import_text(prediction_test::s_unbalanced_loop)
        .fit(DEV_FAMILY_FM, true)
        .annotate(vexel_test::FITTED_DESIGN::ROUTES)
        .analyse("create_clock -name clk -period 4 [get_ports clk]\n");
    // A fatal failure inside a helper returns only from that helper, so the test must stop here
    // before it reads the netlist.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int32_t before = worst_setup_slack(*d.tdb);

    // Must precede the command, because the marker is looked for in this directory.
    vexel_test::SCOPED_WORKING_DIR cwd(vexel_test::scratch_dir());
    ZCU_SCOPED_FACADE current(d.facade.get());
    Tcl_Interp *interp = Tcl_CreateInterp();
    // Kept so that the global interpreter can be put back before this one is deleted.
    Tcl_Interp *saved = atcl_get_interpreter();
    atcl_set_interpreter(interp);
    ASSERT_EQ(Rtm_internal_Init(interp), TCL_OK);
    EXPECT_EQ(Tcl_Eval(interp, "rtm_run_beneficial_skew_analysis"), TCL_OK) << Tcl_GetStringResult(interp);
    const int32_t after = worst_setup_slack(*d.tdb);
    EXPECT_GT(after, before);
    const std::filesystem::path marker = cwd.path() / "beneficial_skew_completed";
    ASSERT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(std::filesystem::file_size(marker), 0u);
    // The second run must succeed with the marker already there and leave it empty.
    EXPECT_EQ(Tcl_Eval(interp, "rtm_run_beneficial_skew_analysis"), TCL_OK) << Tcl_GetStringResult(interp);
    EXPECT_EQ(std::filesystem::file_size(marker), 0u);
    rtm_rtm_internal_unregister_tcl();
    atcl_set_interpreter(saved);
    Tcl_DeleteInterp(interp);
}
