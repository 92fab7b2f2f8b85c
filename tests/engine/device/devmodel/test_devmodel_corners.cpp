// Timing corners on a fitted design's timing netlist: the model lists by settings and INI keys,
// the corners loaded into the host, the analysis list, corner switching, the corner-list file;
// and the per-corner delay records.
#include <gtest/gtest.h>

#include <array>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "config/rtm_zsf.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

// Puts back the INI values, the engine options and the corner count of the delay records.
struct GUARD
{
    vexel_test::SCOPED_INI_VALUES ini;
    vexel_test::RTM_OPTION_SNAPSHOT options;
    // This count is static and shared by the delay records of the whole process, so the value
    // found at the start of a test is kept and written back at its end.
    uint64_t corners = MC_MICRO_DELAYS::s_num_corners;
    ~GUARD() { MC_MICRO_DELAYS::s_num_corners = corners; }
};

// The two default models that most expectations compare against; index 0 gives the slow one, index
// 1 the fast one.
const TDB_TIMING_MODEL s_slow = TDB_TIMING_MODEL::create_default_timing_model(0);
const TDB_TIMING_MODEL s_fast = TDB_TIMING_MODEL::create_default_timing_model(1);

// A fitted design whose timing netlist holds the given corners, and its settings reader.
struct TIMED : FITTED_DESIGN {
    std::unique_ptr<RTM_ZSF> zsf;
    // The order matters: the multi-corner setting has to be in the settings before anything reads
    // it, and the delays are annotated after the fit. An empty preload skips the annotation. The
    // settings reader comes last, when the facade is fully set up.
    explicit TIMED(bool multi_corner, std::vector<TDB_TIMING_MODEL> preload = {s_slow})
    {
        import_text(s_two_clocks).fit();
        if (multi_corner) {
            std::string err;
            EXPECT_TRUE(facade->get_settings().load_settings_text("set_global_assignment -name MULTI_CORNER_TIMING ON\n",
                                                                  "s.tcl", err))
                << err;
        }
        // Corners take their host index from the order of this list, so {s_fast, s_slow} puts the
        // slow corner at index 1.
        if (!preload.empty())
            annotate(ROUTES, preload);
        zsf = std::make_unique<RTM_ZSF>(facade.get(), false);
    }
    // Looked up on each call instead of being stored, because InitAfterARebuildKeepsTheLists
    // replaces the timing netlist under a live TIMED.
    TDB_CORNER_MANAGER &host() { return TDB_MANAGER::get()->get_tdb_netlist()->get_corner_manager(); }
};

// Turns the analysis list into plain integers for comparison. The values are 1 for setup, 2 for
// hold and 3 for both, the same numbers that get_models() takes to select a list.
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
    // A failed ASSERT leaves only this helper, not the calling test; it keeps the checks below
    // from running on an empty corner list.
    ASSERT_GE(cm.get_num_corners(), 1);
    for (int i = 0; i < cm.get_num_corners(); ++i) {
        // Index, model and host corner must convert into each other in both directions, and the
        // host must currently be timing in the manager's default corner.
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
    GUARD guard;
    TIMED t(false);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    expect_consistent(cm, t.host());
    EXPECT_EQ(cm.get_num_corners(), 1);
    EXPECT_EQ(cm.get_models(1), std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_EQ(cm.get_models(2), std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_EQ(cm.get_models(3), std::vector<TDB_TIMING_MODEL>{s_slow});
    // One corner serves setup and hold, so there is a single analysis entry of type 3.
    EXPECT_EQ(kinds(cm), std::vector<int>{3});
    // List numbers outside 1 to 3, indices outside the corner range and models that are not loaded
    // are caller errors and raise instead of returning a fallback.
    EXPECT_THROW(cm.get_models(0), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cm.get_corner(1), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cm.get_model(-1), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(cm.get_model_index(s_fast), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(DevmodelCorners, MultiCornerLoadsSlowColdForSetupAndHold)
{
    GUARD guard;
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    expect_consistent(cm, t.host());
    TDB_TIMING_MODEL cold = RTM_CORNER_MGR::get_slow_cold_model();
    // Slow cold is the slow model's counterpart at the temperature of the fast model.
    EXPECT_EQ(cold.get_temperature(), s_fast.get_temperature());
    EXPECT_EQ(cm.get_models(1), (std::vector<TDB_TIMING_MODEL>{s_slow, cold}));
    EXPECT_EQ(cm.get_models(2), std::vector<TDB_TIMING_MODEL>{cold});
    EXPECT_EQ(cm.get_models(3), (std::vector<TDB_TIMING_MODEL>{s_slow, cold}));
    // The slow corner appears only in the setup list and gets 1; slow cold is in both lists and
    // gets 3.
    EXPECT_EQ(kinds(cm), (std::vector<int>{1, 3}));
    EXPECT_EQ(cm.get_num_corners(), 2);
    EXPECT_EQ(cm.get_default_model(), s_slow);
    EXPECT_EQ(cm.get_hold_model(), cold);
    EXPECT_TRUE(t.host().is_loaded(cold)); // loaded by the manager
    // The per-flow defaults can turn slow cold off: the hold model is the fast one.
    RTM_CFG::RTM_SLOW_COLD_FOR_HOLD.set_value(false);
    RTM_CFG::RTM_SLOW_COLD_FOR_SETUP.set_value(false);
    std::vector<TDB_TIMING_MODEL> setup, hold;
    // The static chooser reads the options as they stand now and fills the two vectors; the
    // manager built above is not involved in this call.
    RTM_CORNER_MGR::choose_setup_hold_models(setup, hold, t.facade.get(), t.zsf.get());
    EXPECT_EQ(setup, std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_EQ(hold, std::vector<TDB_TIMING_MODEL>{s_fast});
}

TEST(DevmodelCorners, InitAfterARebuildKeepsTheLists)
{
    GUARD guard;
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    // A copy, not a reference, so that the comparison after init() is against the lists from
    // before the rebuild.
    auto models = cm.get_models(3);
    PTI_DELAY_ANNOTATOR a(t.facade.get(), true);
    ASSERT_TRUE(a.start(PTI_INVOKE_BUILD, false, s_fast, false)); // a new netlist with another corner
    cm.init();
    expect_consistent(cm, t.host());
    EXPECT_EQ(cm.get_models(3), models);
}

TEST(DevmodelCorners, LoadNumCornersPicksFromTheHostAndThePart)
{
    GUARD guard;
    // With one corner, the same model serves setup and hold, and turning hold off changes the
    // analysis type from 3 to 1 while the hold model stays defined. With two or three, the fast
    // model takes hold and the types are {1, 2}: the third corner is loaded but adds no analysis
    // entry.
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
        // The guard restores settings only at the end of the test, so each pass writes the corner
        // count and both hold options again to keep the previous row from leaking in.
        cfg_set_value("rtm_load_num_corners", std::to_string(c.n));
        // Hold counts as off when the dynamic and the static constraints are both disabled, so the
        // two options are set together.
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
        // With more than one corner, the combined list has to come out in the ordering of
        // TDB_TIMING_MODEL.
        EXPECT_TRUE(std::is_sorted(m.begin(), m.end()) || c.n == 1);
    }
}

// A corner the host had loaded that the manager does not select leaves the netlist: the selected
// corner behind it moves to its place with its delays, and the run times in it.
TEST(DevmodelCorners, UnusedCornersAreUnloaded)
{
    GUARD guard;
    // Fast is loaded first on purpose: slow then sits at index 1 and has to move to 0 when fast is
    // dropped.
    TIMED t(false, {s_fast, s_slow});
    const TDB_NETLIST *tdb = TDB_MANAGER::get()->get_tdb_netlist();
    ASSERT_EQ(t.host().get_num_corners(), 2);
    // The pointers are taken before the manager runs, to check later that the surviving corner
    // keeps its identity and merely changes its index.
    const TDB_CORNER *slow = t.host().get_internal_corner(s_slow);
    const TDB_CORNER *fast = t.host().get_internal_corner(s_fast);
    ASSERT_EQ(slow->get_index(), 1);
    std::vector<std::array<int32_t, 4>> slow_delays;
    int differing = 0;
    for (int id = 0; id < tdb->get_edge_count(); ++id)
        if (const TDB_EDGE *e = tdb->get_live_edge(id)) {
            std::array<int32_t, 4> d, f;
            e->get_4_delays(d[0], d[1], d[2], d[3], slow);
            e->get_4_delays(f[0], f[1], f[2], f[3], fast);
            slow_delays.push_back(d);
            // Counts the edges whose delays differ between the corners. Without a difference, the
            // comparison at the end could not tell moved slow delays from leftover fast ones.
            differing += d != f;
        }
    ASSERT_GT(differing, 0) << "the two corners differ";

    // Construction alone selects the corners and unloads the rest; no further call is needed.
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    EXPECT_EQ(cm.get_models(3), std::vector<TDB_TIMING_MODEL>{s_slow});
    EXPECT_FALSE(t.host().is_loaded(s_fast));
    EXPECT_EQ(t.host().get_num_corners(), 1);
    EXPECT_EQ(fast->get_index(), -1); // the erased corner object is still there, found by nothing
    EXPECT_EQ(t.host().get_internal_corner(s_slow), slow);
    EXPECT_EQ(slow->get_index(), 0);
    expect_consistent(cm, t.host());
    // k pairs each live edge with its recorded delays, which works because both loops visit the
    // live edges in ascending id order.
    size_t k = 0;
    for (int id = 0; id < tdb->get_edge_count(); ++id)
        if (const TDB_EDGE *e = tdb->get_live_edge(id)) {
            std::array<int32_t, 4> d;
            e->get_4_delays(d[0], d[1], d[2], d[3], slow);
            EXPECT_EQ(d, slow_delays[k++]) << "edge " << id;
        }
}

TEST(DevmodelCorners, EarlyRetimingUsesOneCorner)
{
    GUARD guard;
    TIMED t(true);
    // The true argument selects early retiming, which overrides the multi-corner setting: the same
    // design gives two corners when it is false.
    RTM_CORNER_MGR cm(t.facade.get(), true, t.zsf.get());
    EXPECT_EQ(cm.get_num_corners(), 1);
    EXPECT_EQ(cm.get_default_model(), s_slow);
}

TEST(DevmodelCorners, IniModelOverrides)
{
    GUARD guard;
    TDB_TIMING_MODEL cold = RTM_CORNER_MGR::get_slow_cold_model();
    // The INI lists are comma-separated debug strings of models, and their order counts: fast is
    // written first and therefore becomes the default model, ahead of slow.
    cfg_set_value("rtm_setup_models", s_fast.get_debug_string() + "," + s_slow.get_debug_string());
    cfg_set_value("rtm_hold_models", cold.get_debug_string());
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    expect_consistent(cm, t.host());
    EXPECT_EQ(cm.get_default_model(), s_fast); // the first INI setup model
    EXPECT_EQ(cm.get_models(1), (std::vector<TDB_TIMING_MODEL>{s_fast, s_slow}));
    EXPECT_EQ(cm.get_models(2), std::vector<TDB_TIMING_MODEL>{cold});
    // Fast and slow are setup only, cold is hold only, which gives 1, 1, 2 in corner order.
    EXPECT_EQ(kinds(cm), (std::vector<int>{1, 1, 2}));

    // With hold off the first setup model joins the INI hold list; only setup is analysed.
    RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS.set_value(true);
    RTM_CFG::RTM_HOLD_DISABLE_STATIC_CONSTRAINTS.set_value(true);
    std::vector<TDB_TIMING_MODEL> setup, hold;
    RTM_CORNER_MGR::choose_setup_hold_models(setup, hold, t.facade.get(), t.zsf.get());
    EXPECT_EQ(hold, (std::vector<TDB_TIMING_MODEL>{cold, s_fast}));
}

// An INI override that names no model of the part is the user's mistake: an error message names
// the setting and the piece, and the operation fails without loading or changing a corner (it
// used to stop the process).
TEST(DevmodelCorners, IniModelOverrideErrors)
{
    GUARD guard;
    TIMED t(true);
    std::vector<TDB_TIMING_MODEL> setup, hold;
    // Covers an empty piece in the middle, an empty piece after a trailing comma, and an unknown
    // name in either key; none of them may be skipped silently.
    for (const auto &[key, bad] : std::vector<std::pair<std::string, std::string>>{
             {"rtm_setup_models", s_slow.get_debug_string() + ",," + s_fast.get_debug_string()},
             {"rtm_setup_models", s_slow.get_debug_string() + ","},
             {"rtm_setup_models", "no_such_model"},
             {"rtm_hold_models", "slow_typo"}}) {
        SCOPED_TRACE(key + "=" + bad);
        // Restores the INI values at the end of each pass, so a bad setup list does not also fail
        // the pass that tests the hold list.
        const vexel_test::SCOPED_INI_VALUES restore;
        cfg_set_value(key, bad);
        msg_clear_posted_messages();
        // Both vectors start non-empty to show that a failed call clears them and leaves no stale
        // models for the caller.
        setup = hold = {s_slow};
        EXPECT_FALSE(RTM_CORNER_MGR::choose_setup_hold_models(setup, hold, t.facade.get(), t.zsf.get()));
        EXPECT_TRUE(setup.empty());
        EXPECT_TRUE(hold.empty());
        auto posted = msg_get_posted_messages();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].type, MSG_POST_TYPE_ERROR);
        EXPECT_NE(posted[0].text.find("INI setting " + key + "="), std::string::npos) << posted[0].text;

        // A run's corner manager fails the same way and leaves the host's corners alone.
        const TDB_CORNER *current = t.host().get_current_internal_corner();
        const size_t loaded = t.host().get_loaded_timing_models().size();
        msg_clear_posted_messages();
        RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
        // The constructor reports failure through failed() and not by raising, so callers have to
        // test it before using a corner; the manager then holds none.
        EXPECT_TRUE(cm.failed());
        EXPECT_EQ(cm.get_num_corners(), 0);
        EXPECT_EQ(msg_get_posted_messages().size(), 1u);
        EXPECT_EQ(t.host().get_current_internal_corner(), current);
        EXPECT_EQ(t.host().get_loaded_timing_models().size(), loaded);
    }
    msg_clear_posted_messages();
}

TEST(DevmodelCorners, PushSwitchesToTheDefaultAndPopReturns)
{
    GUARD guard;
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    // Starts from the hold corner, which differs from the default here, so that a switch made by
    // push is visible.
    cm.set_current_corner(cm.get_hold_corner());
    EXPECT_EQ(t.host().get_current_internal_corner(), cm.get_hold_corner());
    cm.push_corner();
    EXPECT_EQ(t.host().get_current_internal_corner(), cm.get_default_corner());
    cm.set_current_model(cm.get_hold_model());
    // The second push saves the hold corner again, because set_current_model() had just selected
    // it. The first pop therefore returns to hold, the second pops the earlier saved hold, and a
    // third finds the stack empty and raises.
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
    GUARD guard;
    // The corner list is written to the current directory under a fixed name, so the test runs
    // inside a scratch directory.
    const vexel_test::SCOPED_WORKING_DIR scratch(vexel_test::scratch_dir());
    const std::filesystem::path dir = scratch.path();
    // Must be set before the manager is constructed, because the file is expected to exist right
    // after that.
    cfg_set_value("fdrgn_write_rtm_view_to_disk", "on");
    TIMED t(true);
    RTM_CORNER_MGR cm(t.facade.get(), false, t.zsf.get());
    std::ifstream in(dir / "rtm_corner_list");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string cold = RTM_CORNER_MGR::get_slow_cold_model().get_debug_string();
    // The file holds the default setup and hold models first, then one line per setup model, one
    // per hold model, and finally slow cold. Cold shows up four times here because it fills
    // several of these roles.
    EXPECT_EQ(ss.str(), "DEFAULT_SETUP: " + s_slow.get_debug_string() + "\nDEFAULT_HOLD: " + cold +
                            "\nALL_SETUP: " + s_slow.get_debug_string() + "\nALL_SETUP: " + cold +
                            "\nALL_HOLD: " + cold + "\nSLOW_COLD: " + cold + "\n");
}

TEST(DevmodelMicroDelays, TablesNeedTheCornerCount)
{
    GUARD guard;
    // A record is sized by the static count when it is constructed, so the count has to be set
    // beforehand; zero raises for both constructors.
    MC_MICRO_DELAYS::s_num_corners = 0;
    EXPECT_THROW(MC_MICRO_DELAYS(), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(MC_MICRO_DELAYS(MICRO_DELAY(0)), MSG_INTERNAL_ERROR_EXCEPTION);
    MC_MICRO_DELAYS::s_num_corners = 3;
    EXPECT_EQ(MC_MICRO_DELAYS::get_num_corners(), 3u);
    MC_MICRO_DELAYS d;
    ASSERT_EQ(d.size(), 3);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(d[i], MICRO_DELAY(MC_NO_DELAY, MC_NO_DELAY, MC_NO_DELAY, MC_NO_DELAY));
    // With three corners the valid indices are 0 to 2. The const and the non-const operator check
    // the bound alike.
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
    GUARD guard;
    // The "no delay" marker is translated as a special value in both directions and not scaled
    // like an ordinary time.
    EXPECT_EQ(mc_delay_from_seconds(-3e38f), MC_NO_DELAY);
    EXPECT_EQ(mc_delay_to_seconds(MC_NO_DELAY), -3e38f);
    // Integer delays are in picoseconds: 1.23e-10 s divided by 1e-12 is 123. Such values are not
    // exact in float, so the conversion has to round; cutting off the fraction would also turn 2.6
    // ps into 2.
    EXPECT_EQ(mc_delay_from_seconds(1.23e-10f), 123);
    EXPECT_EQ(mc_delay_from_seconds(-2e-10f), -200);
    EXPECT_EQ(mc_delay_from_seconds(2.6e-12f), 3); // rounds half away from zero
    EXPECT_EQ(mc_delay_from_seconds(-2.6e-12f), -3);
    EXPECT_EQ(mc_delay_from_seconds(2.4e-12f), 2);
    EXPECT_EQ(mc_delay_from_seconds(0.0f), 0);
    EXPECT_FLOAT_EQ(mc_delay_to_seconds(123), 1.23e-10f);
}
