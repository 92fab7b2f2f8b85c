// The per-run holder RTM_FLOW_STATE: the device-family invariant of its constructor, the checked
// accessors and their internal errors, the run switches (solver choice, flow-retimer flags, the
// host timer's incremental mode, the kept solver) and the destruction order, observed through
// small polymorphic doubles placed in its members.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "rtm/lemon/network_simplex.h"
#include "config/rtm_cfg.h"
#include "restrictions/rtm_clock_legality_check.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "timing/rtm_hold_paths.h"
#include "device/rtm_node_capacity.h"
#include "resolution/rtm_resolution.h"
#include "solver/rtm_retiming_solution.h"
#include "netlist/rtm_rnl_netlist.h"
#include "timing/rtm_timing_analysis.h"
#include "device/rtm_vlat_info.h"
#include "tests/support/test_support.h"

namespace {

void make_device(int family)
{
    DEV_DEVICE_SHAPE shape;
    shape.family = family;
    DMGR_UTILITY::create_current_device(shape);
}

std::unique_ptr<RTM_FLOW_STATE> make_flow_state()
{
    return std::make_unique<RTM_FLOW_STATE>(nullptr, nullptr, nullptr, RTM_INSTRUCTION_COUNTER());
}

bool timer_in_incremental_mode()
{
    return sta_get_db_mgr()->get_timer()->in_incremental_mode();
}

// Destruction log shared by the doubles below.
std::vector<std::string> g_log;

// Doubles of the polymorphic members. The timing-analysis double also looks at the flow state
// while it is being destroyed: by then the constraint graph, the owned atom-modification utility
// and the host pointers are gone, while the dual graph (declared before it) still exists.
struct TIMING_ANALYSIS_DOUBLE : RTM_TIMING_ANALYSIS {
    const RTM_FLOW_STATE *fs;
    explicit TIMING_ANALYSIS_DOUBLE(const RTM_FLOW_STATE *f) : RTM_TIMING_ANALYSIS(RTM_TIMING_ANALYSIS_RUN(), nullptr), fs(f) {}
    bool perform_timing_analysis(const std::vector<int32_t> *, bool, bool, bool, bool) override { return true; }
    bool add_hold_constraints(bool) override { return true; }
    bool get_wc_slack_info_of_node(const TDB_NODE *, int32_t, int32_t, bool, RTM_WC_SLACK_INFO &) override
    {
        return false;
    }
    RTM_NODE_PATHS_RESULT check_node_paths(const TDB_NODE *, int, bool, int32_t, int32_t, bool) override
    {
        return {};
    }
    RTM_NODE_PATH_VEC get_node_paths(const TDB_NODE *, int, bool, int32_t, int32_t, bool) override { return {}; }
    ~TIMING_ANALYSIS_DOUBLE() override
    {
        g_log.push_back("timing_analysis");
        if (fs->m_constraint_graph != nullptr)
            g_log.push_back("constraint graph still alive");
        if (fs->m_owns_amu && fs->m_amu != nullptr)
            g_log.push_back("owned amu still alive");
        if (fs->m_facade != nullptr || fs->m_atom_netlist != nullptr || fs->m_interp != nullptr)
            g_log.push_back("host pointers still set");
        if (fs->m_dual_graph == nullptr)
            g_log.push_back("dual graph already gone");
    }
};
// An empty slot manager for the clock-legality double to point at.
const RTM_HIPI_SLOT_MGR *empty_slot_mgr()
{
    static TDB_NETLIST tdb;
    static RTM_RNL_NETLIST view{&tdb, nullptr};
    static RTM_HIPI_SLOT_MGR mgr(&view, false, nullptr, nullptr, nullptr, nullptr);
    return &mgr;
}
struct CLOCK_LEGALITY_DOUBLE : RTM_CLOCK_LEGALITY_CHECK {
    CLOCK_LEGALITY_DOUBLE(RTM_CONSTRAINT_GRAPH *cg, const RTM_DUAL_GRAPH *dg)
        : RTM_CLOCK_LEGALITY_CHECK(cg, dg, empty_slot_mgr())
    {
    }
    ~CLOCK_LEGALITY_DOUBLE() override { g_log.push_back("clock_legality_check"); }
    bool check_and_fix_clocks(const RTM_RETIMING_SOLUTION &) override { return false; }
    void populate_clock_map(const RTM_RETIMING_SOLUTION &) override {}
};
struct NODE_CAPACITY_DOUBLE : RTM_NODE_CAPACITY_NO_RES {
    NODE_CAPACITY_DOUBLE() : RTM_NODE_CAPACITY_NO_RES(false) {}
    ~NODE_CAPACITY_DOUBLE() override { g_log.push_back("node_capacity"); }
};
struct AMU_DOUBLE : AMM_ATOM_MOD_UTILITY {
    AMU_DOUBLE() : AMM_ATOM_MOD_UTILITY(nullptr) {}
    ~AMU_DOUBLE() override { g_log.push_back("amu"); }
};

// Fills the members that the doubles stand in, plus a real dual graph and a constraint graph
// over it, as the initialization would.
void fill_with_doubles(RTM_FLOW_STATE &fs, AMM_ATOM_MOD_UTILITY *amu, bool owns_amu)
{
    fs.m_dual_graph = std::make_unique<RTM_DUAL_GRAPH>(0u);
    fs.m_constraint_graph = new RTM_CONSTRAINT_GRAPH(*fs.m_dual_graph);
    fs.m_clock_legality_check = std::make_unique<CLOCK_LEGALITY_DOUBLE>(fs.m_constraint_graph, fs.m_dual_graph.get());
    fs.m_timing_analysis = std::make_unique<TIMING_ANALYSIS_DOUBLE>(&fs);
    fs.m_node_capacity = std::make_unique<NODE_CAPACITY_DOUBLE>();
    fs.m_amu = amu;
    fs.m_owns_amu = owns_amu;
}

} // namespace

TEST(FlowState, DeviceFamilyFixesTheArchitectureMode)
{
    make_device(DEV_FAMILY_FM);
    {
        auto fs = make_flow_state();
        EXPECT_TRUE(fs->is_fm());
        EXPECT_FALSE(fs->m_is_nd);
    }
    make_device(DEV_FAMILY_ND);
    {
        auto fs = make_flow_state();
        EXPECT_FALSE(fs->is_fm());
        EXPECT_TRUE(fs->m_is_nd);
    }
    // Any other family, and no device at all, is neither: the constructor stops.
    make_device(7);
    EXPECT_EQ(vexel_test::internal_error_of([] { make_flow_state(); }), "m_is_fm != m_is_nd");
    DMGR_UTILITY::clear_current_device();
    EXPECT_EQ(vexel_test::internal_error_of([] { make_flow_state(); }), "m_is_fm != m_is_nd");
}

TEST(FlowState, FreshStateHoldsOnlyWhatTheConstructorSets)
{
    make_device(DEV_FAMILY_FM);
    EXPECT_FALSE(RTM_FLOW_STATE::is_multi_threaded());
    int netlist_dummy = 0, facade_dummy = 0, interp_dummy = 0;
    auto *netlist = reinterpret_cast<CDB_ATOM_NETLIST *>(&netlist_dummy);
    auto *facade = reinterpret_cast<CMP_FACADE *>(&facade_dummy);
    auto *interp = reinterpret_cast<Tcl_Interp *>(&interp_dummy);
    {
        RTM_FLOW_STATE fs(netlist, facade, interp, RTM_INSTRUCTION_COUNTER());
        EXPECT_EQ(fs.m_atom_netlist, netlist);
        EXPECT_EQ(fs.m_facade, facade);
        EXPECT_EQ(fs.m_interp, interp);
        EXPECT_EQ(fs.m_env, nullptr);
        EXPECT_EQ(fs.m_instruction_counter.read(), 0u);
        EXPECT_FALSE(fs.is_in_early_rtm());
        EXPECT_TRUE(fs.m_need_full_timing_analysis);
        EXPECT_EQ(fs.m_abs_slack_target, 2147483647);
        EXPECT_FALSE(fs.m_owns_amu || fs.is_flow_retimer_enabled() || fs.m_minimize_register_area ||
                     fs.m_use_abs_slack_target || fs.m_cost_scaling_fallback || fs.flow_retiming_completed_once());
        EXPECT_EQ(fs.m_hardest_sct, -1);
        EXPECT_TRUE(fs.m_sct_states.empty() && fs.m_rdg_node_lists.empty() && fs.m_sct_hold_violation_totals.empty() &&
                    fs.m_early_saved_solver.empty() && fs.m_constraint_to_solver_arc.empty());
        EXPECT_EQ(fs.m_sct_high_slacks.size(), 0u);
        EXPECT_EQ(fs.m_incremental_solution.get_size(), 0u);
        EXPECT_FALSE(fs.cumulative_solution_available() || fs.node_to_rdg_node_id_available() ||
                     fs.dont_touch_mgr_available() || fs.resolution_available() || fs.vlat_info_available() ||
                     fs.node_capacity_available() || fs.static_hold_available() || fs.dynamic_hold_available());
        EXPECT_EQ(fs.dual_graph(), nullptr);
        EXPECT_EQ(fs.constraint_graph(), nullptr);
        EXPECT_EQ(fs.timing_analysis(), nullptr);
        EXPECT_EQ(fs.cumulative_solution(), nullptr);
        EXPECT_EQ(fs.offset_map(), nullptr);
        EXPECT_EQ(fs.power_up_map(), nullptr);
        EXPECT_EQ(fs.hipi_slot_mgr(), nullptr);
        EXPECT_EQ(fs.tdb_netlist_mgr(), nullptr);
        EXPECT_EQ(fs.rnl_netlist(), nullptr);
        EXPECT_EQ(fs.rtm_netlist(), nullptr);
        EXPECT_EQ(fs.m_inc_mode_object, nullptr);
        EXPECT_EQ(fs.m_incremental_solver, nullptr);
    }
    // Destroyed without initialization: nothing to release, and the host objects (here mere
    // addresses) were never touched.
}

TEST(FlowState, CheckedAccessorsStopOnAbsentMembers)
{
    make_device(DEV_FAMILY_FM);
    auto fs = make_flow_state();
    const struct {
        std::function<const void *()> get;
        const char *text;
    } cases[] = {
        {[&] { return static_cast<const void *>(fs->debug_cumulative_solution()); }, "m_debug_cumulative_solution"},
        {[&] { return static_cast<const void *>(fs->amu()); }, "m_amu"},
        {[&] { return static_cast<const void *>(fs->dynamic_hold()); }, "dynamic_hold_available()"},
        {[&] { return static_cast<const void *>(fs->node_capacity()); }, "node_capacity_available()"},
        {[&] { return static_cast<const void *>(fs->resolution()); }, "resolution_available()"},
        {[&] { return static_cast<const void *>(fs->static_hold()); }, "static_hold_available()"},
        {[&] { return static_cast<const void *>(fs->vlat_info()); }, "vlat_info_available()"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vexel_test::internal_error_of([&] { c.get(); }), c.text);

    // Once present, each returns its member.
    AMU_DOUBLE amu;
    TDB_NETLIST empty_netlist;
    RTM_RNL_NETLIST view(&empty_netlist, nullptr);
    fs->m_debug_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(0, 3);
    fs->m_amu = &amu;
    fs->m_dynamic_hold = std::make_unique<RTM_DYNAMIC_HOLD>();
    fs->m_node_capacity = std::make_unique<RTM_NODE_CAPACITY_NO_RES>(false);
    fs->m_dual_graph = std::make_unique<RTM_DUAL_GRAPH>(0u); // resolution works over the dual graph
    fs->m_resolution = std::make_unique<RTM_RESOLUTION>(fs.get(), 0);
    fs->m_vlat_info = std::make_unique<RTM_VLAT_INFO>(&view, nullptr, nullptr, nullptr);
    // (The static hold builder needs a real run; the design test checks its accessor.)
    const void *expected[] = {fs->m_debug_cumulative_solution.get(), &amu, fs->m_dynamic_hold.get(),
                              fs->m_node_capacity.get(), fs->m_resolution.get(), nullptr,
                              fs->m_vlat_info.get()};
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (expected[i] != nullptr) {
            EXPECT_EQ(cases[i].get(), expected[i]) << cases[i].text;
        }
    }
    EXPECT_TRUE(fs->dynamic_hold_available() && fs->node_capacity_available() && fs->resolution_available() &&
                fs->vlat_info_available());
}

TEST(FlowState, ActiveCumulativeSolutionFollowsTheCheckpointOption)
{
    make_device(DEV_FAMILY_FM);
    auto fs = make_flow_state();
    fs->m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(0, 2);
    EXPECT_EQ(fs->active_cumulative_solution(), fs->m_cumulative_solution.get());

    RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS.set_value(true);
    EXPECT_EQ(vexel_test::internal_error_of([&] { fs->active_cumulative_solution(); }), "m_debug_cumulative_solution");
    fs->m_debug_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(0, 2);
    EXPECT_EQ(fs->active_cumulative_solution(), fs->m_debug_cumulative_solution.get());
    RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS.set_value(false);
}

TEST(FlowState, SolverChoice)
{
    make_device(DEV_FAMILY_FM);
    auto fs = make_flow_state();
    const struct {
        int solver;
        bool fallback, early, early_use_ta, early_network_simplex;
        bool cost_scaling;
    } cases[] = {
        {0, false, false, false, true, true},  // cost scaling asked for
        {1, false, false, false, true, false}, // network simplex
        {1, true, false, false, true, true},   // the solver fell back to cost scaling
        {1, false, true, false, false, true},  // early, no timing analysis, no network simplex
        {1, false, true, true, false, false},  // early with timing analysis
        {1, false, true, false, true, false},  // early with the network simplex
        {1, false, false, false, false, false}, // the early switches do not matter in the retime stage
    };
    for (const auto &c : cases) {
        RTM_CFG::RTM_FLOW_RETIMER_SOLVER.set_value(c.solver);
        RTM_CFG::RTM_EARLY_RETIMER_USE_TIMING_ANALYSIS.set_value(c.early_use_ta);
        RTM_CFG::RTM_EARLY_RETIMER_NETWORK_SIMPLEX.set_value(c.early_network_simplex);
        fs->m_cost_scaling_fallback = c.fallback;
        fs->m_is_in_early_rtm = c.early;
        EXPECT_EQ(fs->use_cost_scaling_solver(), c.cost_scaling)
            << "solver " << c.solver << " fallback " << c.fallback << " early " << c.early;
    }
    // A solver number past the last one, or below the first, stops, whatever the other switches say.
    fs->m_cost_scaling_fallback = true;
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER.set_value(2);
    EXPECT_EQ(vexel_test::internal_error_of([&] { fs->use_cost_scaling_solver(); }),
              "RTM_CFG::RTM_FLOW_RETIMER_SOLVER < static_cast<int>(MCF_SOLVER::NUM_SOLVERS)");
    RTM_CFG::RTM_FLOW_RETIMER_SOLVER.set_value(-1);
    EXPECT_EQ(vexel_test::internal_error_of([&] { fs->use_cost_scaling_solver(); }),
              "RTM_CFG::RTM_FLOW_RETIMER_SOLVER >= 0");
}

TEST(FlowState, FlowRetimerFlagsFollowTheKindOfRun)
{
    make_device(DEV_FAMILY_FM);
    auto fs = make_flow_state();
    RTM_CFG::RTM_USE_FLOW_RETIMER_IN_EARLY_RETIMER.set_value(true);
    RTM_CFG::RTM_MINIMIZE_REGISTER_AREA_IN_EARLY_RETIMER.set_value(true);
    RTM_CFG::RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER.set_value(false);
    RTM_CFG::RTM_MINIMIZE_REGISTER_AREA_IN_POST_FIT_RETIMER.set_value(false);

    fs->m_is_in_early_rtm = true;
    fs->refresh_flow_retimer_flags();
    EXPECT_TRUE(fs->is_flow_retimer_enabled());
    EXPECT_TRUE(fs->m_minimize_register_area);

    fs->m_is_in_early_rtm = false;
    fs->refresh_flow_retimer_flags();
    EXPECT_FALSE(fs->is_flow_retimer_enabled());
    EXPECT_FALSE(fs->m_minimize_register_area);

    // Early before placement only without post-placement early retiming.
    fs->m_is_in_early_rtm = true;
    EXPECT_TRUE(fs->is_early_rtm_pre_placement());
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
    EXPECT_FALSE(fs->is_early_rtm_pre_placement());
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(false);
    fs->m_is_in_early_rtm = false;
    EXPECT_FALSE(fs->is_early_rtm_pre_placement());
}

TEST(FlowState, IncrementalModeSwitchesBetweenIterations)
{
    make_device(DEV_FAMILY_FM);
    auto fs = make_flow_state();
    for (int iteration = 0; iteration < 2; ++iteration) {
        fs->set_inc_mode(true);
        EXPECT_TRUE(timer_in_incremental_mode());
        EXPECT_EQ(vexel_test::internal_error_of([&] { fs->set_inc_mode(true); }), "!m_inc_mode_object");
        EXPECT_TRUE(timer_in_incremental_mode()); // the failed call changed nothing
        fs->set_inc_mode(false);
        EXPECT_FALSE(timer_in_incremental_mode());
        EXPECT_EQ(vexel_test::internal_error_of([&] { fs->set_inc_mode(false); }), "m_inc_mode_object");
    }
    // A flow state destroyed while the mode is on takes the host timer out of it.
    fs->set_inc_mode(true);
    fs.reset();
    EXPECT_FALSE(timer_in_incremental_mode());
}

TEST(FlowState, KeptSolverIsReplacedByTheNextOne)
{
    make_device(DEV_FAMILY_FM);
    auto fs = make_flow_state();
    auto first = std::make_unique<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX>();
    auto *first_raw = first.get();
    fs->keep_incremental_solver(std::move(first));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(fs->m_incremental_solver.get(), first_raw);

    auto second = std::make_unique<rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX>();
    auto *second_raw = second.get();
    fs->keep_incremental_solver(std::move(second));
    EXPECT_EQ(fs->m_incremental_solver.get(), second_raw);
    // The flow state still owns the kept solver when it goes.
}

TEST(FlowState, DestructionOrder)
{
    make_device(DEV_FAMILY_FM);
    int facade_dummy = 0;
    // The flow state created the atom-modification utility: it is deleted right after the
    // constraint graph, before every other member.
    g_log.clear();
    {
        RTM_FLOW_STATE fs(nullptr, reinterpret_cast<CMP_FACADE *>(&facade_dummy), nullptr, RTM_INSTRUCTION_COUNTER());
        fill_with_doubles(fs, new AMU_DOUBLE(), true);
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"amu", "node_capacity", "timing_analysis", "clock_legality_check"}));

    // The host supplied it: the flow state leaves it alive.
    g_log.clear();
    AMU_DOUBLE host_amu;
    {
        RTM_FLOW_STATE fs(nullptr, reinterpret_cast<CMP_FACADE *>(&facade_dummy), nullptr, RTM_INSTRUCTION_COUNTER());
        fill_with_doubles(fs, &host_amu, false);
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"node_capacity", "timing_analysis", "clock_legality_check"}));
}

TEST(FlowState, NextRunStartsFresh)
{
    make_device(DEV_FAMILY_FM);
    // A run that leaves its state behind: switches set, incremental mode on, the multi-threaded
    // protocol flag raised and lowered again by a parallel phase.
    {
        auto fs = make_flow_state();
        fs->m_cost_scaling_fallback = true;
        fs->m_hardest_sct = 3;
        fs->m_flow_retiming_completed_once = true;
        fs->m_sct_states = {1, 2};
        fs->set_inc_mode(true);
        RTM_FLOW_STATE::set_multi_threaded(true);
        EXPECT_TRUE(RTM_FLOW_STATE::is_multi_threaded());
        RTM_FLOW_STATE::set_multi_threaded(false);
    }
    EXPECT_FALSE(timer_in_incremental_mode());
    // The next engine object's flow state starts from the constructor's values.
    auto fs = make_flow_state();
    EXPECT_FALSE(fs->m_cost_scaling_fallback);
    EXPECT_EQ(fs->m_hardest_sct, -1);
    EXPECT_FALSE(fs->flow_retiming_completed_once());
    EXPECT_TRUE(fs->m_sct_states.empty());
    EXPECT_FALSE(RTM_FLOW_STATE::is_multi_threaded());
    fs->set_inc_mode(true);
    EXPECT_TRUE(timer_in_incremental_mode());
}
