// The prediction's operations that the retiming-aware fit calls, on fitted benchmarks: the edge
// values of a placer call give the placer the weights of the skews it found (in process, against
// the weights with the engine's own delays in the netlist); and in `vexel fit --retiming-aware`
// (child processes) the don't-touch data carried from the placer to the router, the router's
// register queries, its reuse of the clock delays (the same analysis as the fresh call), the
// prediction modes from the INI keys (in the debug log, and what the mode changes), the early
// debug log, and a mode that names none refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flow/rtm_utility.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/support/atcl/atcl_package.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/flow/place/place_criticality.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"
#include "tools/vexel/vexel_fit_retiming_aware.h"

#include <tcl.h>

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// `vexel fit --retiming-aware --json` of a benchmark with its clocks, in dir.
VEXEL_RUN fit(const fs::path &dir, const std::string &design, const std::vector<std::string> &ini)
{
    const fs::path b = vexel_test::benchmarks_dir();
    std::vector<std::string> args = {"fit",  (b / (design + ".blif")).string(), "--sdc", (b / (design + ".sdc")).string(),
                                     "--retiming-aware", "--json", "--quiet"};
    for (const std::string &kv : ini) {
        args.push_back("-ini");
        args.push_back(kv);
    }
    return run_vexel_in(dir, args);
}

// How often text stands in the file.
int count_in(const fs::path &file, const std::string &text)
{
    const std::string s = vexel_test::read_file(file);
    int n = 0;
    for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1))
        ++n;
    return n;
}

} // namespace

// A placer call on s1196: the clock delays read back from the engine's edge values, once the
// engine has taken its own out, give every connection the criticality it has with the engine's
// delays in the netlist, so the placer's net weights follow the skews; without them the weights
// differ, and the netlist keeps no trace of either.
TEST(RacadPlacerCalls, EdgeValuesGiveTheWeightsOfTheAppliedSkews)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const vexel_test::RTM_OPTION_SNAPSHOT options;
    const int32_t saved_calls = s_racad_call_count, saved_router_calls = s_racad_router_call_count;
    Tcl_Interp *interp = Tcl_CreateInterp();
    sta_register_sdc_commands(interp);
    Tcl_Interp *saved_interp = atcl_get_interpreter();
    atcl_set_interpreter(interp);
    {
        vexel_test::FITTED_DESIGN d;
        d.import_file(vexel_test::benchmarks_dir() / "s1196.blif")
            .fit(DEV_FAMILY_FM)
            .annotate(vexel_test::FITTED_DESIGN::ROUTES)
            .analyse_sdc_file();
        ASSERT_FALSE(d.failed());
        const FIT_ATOM_VIEW &view = d.fit_result.view;
        CMP_RTM_ENV env(d.facade.get(), d.atoms());
        std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(&env));
        engine->setup_retiming_aware_timing();
        engine->load_racad_options(false);
        engine->do_retiming_aware_cad();

        std::string error;
        FIT_CRITICALITY applied, plain, from_values, after;
        ASSERT_TRUE(fit_compute_criticality(view, *d.tdb, applied, error)) << error;
        const FIT_CLOCK_DELAYS delays = vexel_racad_clock_delays(*engine, *d.tdb);
        engine->remove_retiming_aware_timing_prediction_clock_delays(false, false);
        ASSERT_FALSE(delays.empty()) << "the prediction moved no clock";
        ASSERT_TRUE(fit_compute_criticality(view, *d.tdb, plain, error)) << error;
        ASSERT_TRUE(fit_compute_criticality(view, *d.tdb, from_values, error, &delays)) << error;
        ASSERT_TRUE(fit_compute_criticality(view, *d.tdb, after, error)) << error;

        EXPECT_EQ(from_values.sink_crit, applied.sink_crit);
        EXPECT_EQ(after.sink_crit, plain.sink_crit);
        int weights_changed = 0;
        for (size_t n = 0; n < plain.net_crit.size(); ++n)
            weights_changed += fit_net_weight(&plain, static_cast<int>(n)) !=
                               fit_net_weight(&from_values, static_cast<int>(n));
        EXPECT_GT(weights_changed, 0);

        engine->destroy_retiming_aware_timing();
        engine.reset();
        AMM_ATOM_MOD_MANAGER::destroy();
    }
    atcl_set_interpreter(saved_interp);
    Tcl_DeleteInterp(interp);
    s_racad_call_count = saved_calls;
    s_racad_router_call_count = saved_router_calls;
}

// The router's side of `vexel fit --retiming-aware` on benchmarks of both families: the registers
// the placer's prediction held are imported into the router's call (as many registers as the
// placer named atoms, a register being one node of its atom), the router's queries answer for its
// registers, and its next timing update reuses the call's clock delays: the host's analysis then
// gives exactly what it gave with the fresh call's delays, and better than the fit without them.
TEST(RacadRouterCalls, HeldRegistersCarryOverAndReusedDelaysTimeAsTheFreshCall)
{
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *design : {"s1196", "s5378"})
        for (const char *family : {"fm", "nd"}) {
            SCOPED_TRACE(std::string(design) + " " + family);
            const fs::path dir = vexel_test::scratch_dir();
            const fs::path b = vexel_test::benchmarks_dir();
            const VEXEL_RUN r = run_vexel_in(dir, {"fit", (b / (std::string(design) + ".blif")).string(), "--sdc",
                                                   (b / (std::string(design) + ".sdc")).string(), "--family", family,
                                                   "--retiming-aware", "--json", "--quiet"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const nlohmann::json ra = parse_summary(r)["retiming_aware"];
            EXPECT_EQ(ra["mode"], "default");
            EXPECT_GT(ra["placer"]["skewed_clock_edges"].get<int>(), 0);
            EXPECT_EQ(ra["router"]["imported_held_registers"], ra["placer"]["held_registers"]);
            EXPECT_GT(ra["router"]["held_registers"].get<int>(), 0);
            EXPECT_EQ(ra["router"]["reused_clock_delays"], true);
            ASSERT_FALSE(ra["clocks"].empty());
            for (const nlohmann::json &c : ra["clocks"]) {
                ASSERT_TRUE(c["skewed_setup_slack_ps"].is_number()) << c;
                EXPECT_EQ(c["reused_setup_slack_ps"], c["skewed_setup_slack_ps"]) << c;
                EXPECT_GE(c["skewed_setup_slack_ps"].get<int>(), c["setup_slack_ps"].get<int>()) << c;
            }
        }
}

// The prediction modes of the INI keys: each prediction call (placer and router) enters the mode
// after its option set, as its debug log says, and the placer's call shows what the mode changes:
// bsyn and slack_map apply the skews whole (the placer's factor is 0.75 otherwise), slack_map
// leaves the hold paths out of the graph. The placer's early stage writes the early debug log.
TEST(RacadModes, IniKeysSetTheModesOfEveryCall)
{
    VEXEL_REQUIRE_BENCHMARKS();
    struct CASE
    {
        const char *ini;  // the mode's setting, or null
        const char *mode; // as the JSON reports it
        const char *line; // the debug line of the mode, or null
        bool balancing;
        const char *placer_scaling; // the placer call's factor, as its debug line prints it
        bool hold_edges;            // the placer call's graph has hold (short-path) edges
    };
    const CASE cases[] = {
        {nullptr, "default", nullptr, false, "0.75", true},
        {"vexel_racad_mode=bsyn", "bsyn", "set RACAD in bsyn mode: dont_model_sp=F clk_soln_scaling=1\n", false, "1",
         true},
        {"vexel_racad_mode=slack_map", "slack_map", "set RACAD in slack_map mode: dont_model_sp=T clk_soln_scaling=1\n",
         false, "1", false},
        {"vexel_racad_slack_balancing=on", "default", nullptr, true, nullptr, true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "default");
        const fs::path dir = vexel_test::scratch_dir();
        std::vector<std::string> ini = {"msg_debug=rtm", "RTM_WRITE_LOG_FILE=on"};
        if (c.ini)
            ini.push_back(c.ini);
        const VEXEL_RUN r = fit(dir, "s1196", ini);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const nlohmann::json ra = parse_summary(r)["retiming_aware"];
        EXPECT_EQ(ra["mode"], c.mode);
        EXPECT_EQ(ra["slack_balancing"], c.balancing);
        const fs::path log = dir / "rtm_racad_debug.log";
        ASSERT_TRUE(fs::exists(log));
        EXPECT_EQ(count_in(log, "set RACAD in"), c.line ? 2 : 0);
        if (c.line) {
            EXPECT_EQ(count_in(log, c.line), 2);
        }
        EXPECT_EQ(count_in(log, "set slack balancing to on for this run"), c.balancing ? 2 : 0);
        // The placer's call comes first in the log.
        const std::string text = vexel_test::read_file(log);
        const auto first_value = [&](const std::string &key) {
            const size_t p = text.find(key);
            return p == std::string::npos ? std::string("none")
                                          : text.substr(p + key.size(), text.find('\n', p) - p - key.size());
        };
        EXPECT_EQ(first_value("Num of short-path edges = ") != "0", c.hold_edges);
        if (c.placer_scaling) {
            EXPECT_EQ(first_value("clock skews are scaled by "), c.placer_scaling);
        }
        EXPECT_TRUE(fs::exists(dir / "rtm_early_debug.log"));
    }
    // A mode that names none ends the run with an error naming the key and the modes.
    const VEXEL_RUN bad = fit(vexel_test::scratch_dir(), "s27", {"vexel_racad_mode=fast"});
    EXPECT_EQ(bad.status, 2) << "refused with the other INI settings, before the fit";
    EXPECT_NE(bad.err.find("vexel_racad_mode: unknown prediction mode 'fast' (default, bsyn or slack_map)"),
              std::string::npos)
        << bad.err;
}
