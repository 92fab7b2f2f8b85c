// Timing corners on a fitted design's timing netlist: the model lists by settings and INI keys,
// the corners loaded into the host, the analysis list, corner switching, the corner-list file;
// and the per-corner delay records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "host/cfg/cfg.h"
#include "host/msg/msg_internal_error.h"
#include "host/pti/pti_delay_annotator.h"
#include "host/tdb/tdb_manager.h"
#include "host/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "config/rtm_zsf.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

const TDB_TIMING_MODEL s_slow = TDB_TIMING_MODEL::create_default_timing_model(0);
const TDB_TIMING_MODEL s_fast = TDB_TIMING_MODEL::create_default_timing_model(1);

// A fitted design whose timing netlist holds the given corners, and its settings reader.
struct TIMED : FITTED_DESIGN {
    std::unique_ptr<RTM_ZSF> zsf;
    explicit TIMED(bool multi_corner, std::vector<TDB_TIMING_MODEL> preload = {s_slow})
    {
        import_text(s_two_clocks).fit();
        if (multi_corner) {
            std::string err;
            EXPECT_TRUE(facade->get_settings().load_settings_text("set_global_assignment -name MULTI_CORNER_TIMING ON\n",
                                                                  "s.tcl", err))
                << err;
        }
        if (!preload.empty())
            annotate(ROUTES, preload);
        zsf = std::make_unique<RTM_ZSF>(facade.get(), false);
    }
    TDB_CORNER_MANAGER &host() { return TDB_MANAGER::get()->get_tdb_netlist()->get_corner_manager(); }
};

std::vector<int> kinds(const RTM_CORNER_MGR &cm)
{
    std::vector<int> out;
    for (int k : cm.get_analysis_types())
        out.push_back(k);
    return out;
}

// The corner manager's invariants against the host.
void expect_consistent(RTM_CORNER_MGR &cm, TDB_CORNER_MANAGER &host)
{
    ASSERT_GE(cm.get_num_corners(), 1);
    for (int i = 0; i < cm.get_num_corners(); ++i) {
        EXPECT_EQ(cm.get_corner(i)->get_timing_model(), cm.get_model(i));
        EXPECT_EQ(host.get_internal_corner(cm.get_model(i)), cm.get_corner(i));
    }
    EXPECT_EQ(host.get_current_internal_corner(), cm.get_default_corner());
    EXPECT_EQ(cm.get_model(static_cast<int>(cm.get_setup_index())), cm.get_setup_model());
    EXPECT_EQ(cm.get_model(static_cast<int>(cm.get_hold_index())), cm.get_hold_model());
}

} // namespace

TEST(DevmodelCorners, SingleCornerWithoutMultiCornerTiming)
{
    TIMED t(false);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    expect_consistent(cm, t.host());
    EXPECT_EQ(cm.get_num_corners(), 1);
    EXPECT_EQ(cm.get_models(1), std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_EQ(cm.get_models(2), std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_EQ(cm.get_models(3), std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_EQ(kinds(cm), std::vector<int>{3});
    EXPECT_THROW(cm.get_models(0), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cm.get_corner(1), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cm.get_model(-1), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cm.get_model_index(s_fast), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(DevmodelCorners, MultiCornerLoadsSlowColdForSetupAndHold)
{
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    expect_consistent(cm, t.host());
    TDB_TIMING_MODEL cold = RTM_CORNER_MGR::get_slow_cold_model();
    EXPECT_EQ(cold.get_temperature(), s_fast.get_temperature());
    EXPECT_EQ(cm.get_models(1), (std::vector<TDB_TIMING_MODEL>{s_slow, cold}));
    EXPECT_EQ(cm.get_models(2), std::vector<TDB_TIMING_MODEL>{cold});
    EXPECT_EQ(cm.get_models(3), (std::vector<TDB_TIMING_MODEL>{s_slow, cold}));
    EXPECT_EQ(kinds(cm), (std::vector<int>{1, 3}));
    EXPECT_EQ(cm.get_num_corners(), 2);
    EXPECT_EQ(cm.get_default_model(), s_slow);
    EXPECT_EQ(cm.get_hold_model(), cold);
    EXPECT_TRUE(t.host().is_loaded(cold)); // loaded by the manager
    // The per-flow defaults can turn slow cold off: the hold model is the fast one.
    RTM_CFG::RTM_SLOW_COLD_FOR_HOLD.set_value(false);
    RTM_CFG::RTM_SLOW_COLD_FOR_SETUP.set_value(false);
    std::vector<TDB_TIMING_MODEL> setup, hold;
    RTM_CORNER_MGR::choose_setup_hold_models(setup, hold, t.facade.get(), t.zsf.get());
    EXPECT_EQ(setup, std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_EQ(hold, std::vector<TDB_TIMING_MODEL>{s_fast});
}

TEST(DevmodelCorners, InitAfterARebuildKeepsTheLists)
{
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    auto models = cm.get_models(3);
    PTI_DELAY_ANNOTATOR a(t.facade.get(), true);
    ASSERT_TRUE(a.start(PTI_INVOKE_BUILD, false, s_fast, false)); // a new netlist with another corner
    cm.init();
    expect_consistent(cm, t.host());
    EXPECT_EQ(cm.get_models(3), models);
}

TEST(DevmodelCorners, LoadNumCornersPicksFromTheHostAndThePart)
{
    struct CASE {
        int n;
        bool hold_off;
        std::vector<TDB_TIMING_MODEL> preload;
        size_t corners;
        TDB_TIMING_MODEL hold;
        std::vector<int> kinds;
    } cases[] = {
        {1, false, {s_slow}, 1, s_slow, {3}},
        {1, true, {s_slow}, 1, s_slow, {1}},
        {1, false, {s_fast}, 1, s_fast, {3}}, // the default slow model is not loaded: the host's first
        {2, false, {s_slow}, 2, s_fast, {1, 2}},
        {3, false, {s_slow}, 3, s_fast, {1, 2}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.hold_off ? " hold off" : ""));
        cfg_set_value("rtm_load_num_corners", std::to_string(c.n));
        RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.set_value(c.hold_off);
        RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.set_value(c.hold_off);
        TIMED t(false, c.preload);
        RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
        expect_consistent(cm, t.host());
        EXPECT_EQ(static_cast<size_t>(cm.get_num_corners()), c.corners);
        EXPECT_EQ(cm.get_setup_model(), cm.get_default_model());
        EXPECT_EQ(cm.get_hold_model(), c.hold);
        EXPECT_EQ(kinds(cm), c.kinds);
        const auto &m = cm.get_models(3);
        EXPECT_TRUE(std::is_sorted(m.begin(), m.end()) || c.n == 1);
    }
}

TEST(DevmodelCorners, EarlyRetimingUsesOneCorner)
{
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), true, t.zsf.get());
    EXPECT_EQ(cm.get_num_corners(), 1);
    EXPECT_EQ(cm.get_default_model(), s_slow);
}

TEST(DevmodelCorners, IniModelOverrides)
{
    TDB_TIMING_MODEL cold = RTM_CORNER_MGR::get_slow_cold_model();
    cfg_set_value("rtm_setup_models", s_fast.get_debug_string() + "," + s_slow.get_debug_string());
    cfg_set_value("rtm_hold_models", cold.get_debug_string());
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    expect_consistent(cm, t.host());
    EXPECT_EQ(cm.get_default_model(), s_fast); // the first INI setup model
    EXPECT_EQ(cm.get_models(1), (std::vector<TDB_TIMING_MODEL>{s_fast, s_slow}));
    EXPECT_EQ(cm.get_models(2), std::vector<TDB_TIMING_MODEL>{cold});
    EXPECT_EQ(kinds(cm), (std::vector<int>{1, 1, 2}));

    // With hold off the first setup model joins the INI hold list; only setup is analysed.
    RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.set_value(true);
    RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.set_value(true);
    std::vector<TDB_TIMING_MODEL> setup, hold;
    RTM_CORNER_MGR::choose_setup_hold_models(setup, hold, t.facade.get(), t.zsf.get());
    EXPECT_EQ(hold, (std::vector<TDB_TIMING_MODEL>{cold, s_fast}));
}

TEST(DevmodelCorners, IniModelOverrideErrors)
{
    TIMED t(true);
    std::vector<TDB_TIMING_MODEL> setup, hold;
    for (std::string bad : {s_slow.get_debug_string() + ",," + s_fast.get_debug_string(),
                            s_slow.get_debug_string() + ",", std::string("no_such_model")}) {
        SCOPED_TRACE(bad);
        cfg_set_value("rtm_setup_models", bad);
        EXPECT_THROW(RTM_CORNER_MGR::choose_setup_hold_models(setup, hold, t.facade.get(), t.zsf.get()),
                     MSG_INTERNAL_ERROR_EXCEPTION);
    }
}

TEST(DevmodelCorners, PushSwitchesToTheDefaultAndPopReturns)
{
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    cm.set_current_corner(cm.get_hold_corner());
    EXPECT_EQ(t.host().get_current_internal_corner(), cm.get_hold_corner());
    cm.push_corner();
    EXPECT_EQ(t.host().get_current_internal_corner(), cm.get_default_corner());
    cm.set_current_model(cm.get_hold_model());
    cm.push_corner();
    cm.pop_corner();
    EXPECT_EQ(t.host().get_current_internal_corner(), cm.get_hold_corner());
    cm.pop_corner();
    EXPECT_EQ(t.host().get_current_internal_corner(), cm.get_hold_corner());
    EXPECT_THROW(cm.pop_corner(), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cm.set_current_corner(nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(DevmodelCorners, CornerListFile)
{
    auto dir = std::filesystem::temp_directory_path() / ("devmodel_corners_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    cfg_set_value("fdrgn_write_rtm_view_to_disk", "on");
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    std::ifstream in(dir / "rtm_corner_list");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string cold = RTM_CORNER_MGR::get_slow_cold_model().get_debug_string();
    EXPECT_EQ(ss.str(), "DEFAULT_SETUP: " + s_slow.get_debug_string() + "\nDEFAULT_HOLD: " + cold +
                            "\nALL_SETUP: " + s_slow.get_debug_string() + "\nALL_SETUP: " + cold +
                            "\nALL_HOLD: " + cold + "\nSLOW_COLD: " + cold + "\n");
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
}

TEST(DevmodelMicroDelays, TablesNeedTheCornerCount)
{
    MC_MICRO_DELAYS::s_num_corners = 0;
    EXPECT_THROW(MC_MICRO_DELAYS(), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(MC_MICRO_DELAYS(MICRO_DELAY(0)), MSG_INTERNAL_ERROR_EXCEPTION);
    MC_MICRO_DELAYS::s_num_corners = 3;
    EXPECT_EQ(MC_MICRO_DELAYS::get_num_corners(), 3u);
    MC_MICRO_DELAYS d;
    ASSERT_EQ(d.size(), 3);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(d[i], MICRO_DELAY(MC_NO_DELAY, MC_NO_DELAY, MC_NO_DELAY, MC_NO_DELAY));
    EXPECT_THROW(d[3], MSG_INTERNAL_ERROR_EXCEPTION);
    const MC_MICRO_DELAYS &cd = d;
    EXPECT_THROW(cd[3], MSG_INTERNAL_ERROR_EXCEPTION);
    MC_MICRO_DELAYS z(MICRO_DELAY(0));
    EXPECT_EQ(z[2], MICRO_DELAY(0, 0, 0, 0));
    // The host's order (max rise, min rise, max fall, min fall) maps onto the named places.
    z.set(1, 40, 10, 30, 20);
    EXPECT_EQ(z[1], MICRO_DELAY(10, 20, 40, 30));
    int32_t a, b, c, e;
    z.get(1, a, b, c, e);
    EXPECT_EQ(std::vector<int32_t>({a, b, c, e}), std::vector<int32_t>({40, 10, 30, 20}));
    MC_MICRO_DELAYS copy = z;
    copy[1].max_rise = 7;
    EXPECT_EQ(z[1].max_rise, 40); // copies are deep
}

TEST(DevmodelMicroDelays, SecondsConversion)
{
    EXPECT_EQ(mc_delay_from_seconds(-3e38f), MC_NO_DELAY);
    EXPECT_EQ(mc_delay_to_seconds(MC_NO_DELAY), -3e38f);
    EXPECT_EQ(mc_delay_from_seconds(1.23e-10f), 123);
    EXPECT_EQ(mc_delay_from_seconds(-2e-10f), -200);
    EXPECT_EQ(mc_delay_from_seconds(2.6e-12f), 3); // rounds half away from zero
    EXPECT_EQ(mc_delay_from_seconds(-2.6e-12f), -3);
    EXPECT_EQ(mc_delay_from_seconds(2.4e-12f), 2);
    EXPECT_EQ(mc_delay_from_seconds(0.0f), 0);
    EXPECT_FLOAT_EQ(mc_delay_to_seconds(123), 1.23e-10f);
}
