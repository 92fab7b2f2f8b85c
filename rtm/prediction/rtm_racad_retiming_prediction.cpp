// Retiming-aware timing prediction: the object, its options and modes, one prediction call, the
// clock skews it writes into the host's timing netlist, and its queries (see the header).
#include "prediction/rtm_racad_retiming_prediction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/design/a2c/a2c_interface.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg_switches.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_rnl_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "prediction/rtm_racad_dual_graph.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "restrictions/rtm_synchronizer.h"
#include "prediction/rtm_stats.h"
#include "solver/rtm_bf_solver_stats.h"
#include "solver/rtm_bf_solver_tdb.h"
#include "solver/rtm_retiming_solution.h"

// Both counters are shared by all prediction objects. This one goes up at the start of a full
// prediction and of a restriction-data-only call. While it is zero, removing or re-applying skews
// is skipped, since no call has produced any.
int32_t s_racad_call_count = 0;
// Goes up when load_options(true) runs, not when a prediction runs. The rules for the first router
// call test it for exactly 1, and the router-only holds count as restrictions once it is above 0,
// so the router options have to be loaded before the prediction they belong to.
int32_t s_racad_router_call_count = 0;

namespace {

// Start value of the minimum searches in is_dont_touch_source_keeper. A result still equal to it
// means that no matching source keeper was found.
constexpr int32_t k_max_slack_value = 0x7fffffff;

// Indexed directly by the solver status, 0 to 4. A new entry also needs the upper bound in
// rtm_bf_solver_status_text raised, or its text is not reached.
const char *const s_status_texts[] = {"unset", "cont", "converge", "fail_converge", "bad_neg_cycle"};

// Gives -1 when no device is loaded, so that callers comparing with one family take their general
// path instead of reading through a null device.
int current_family()
{
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    return dev != nullptr ? dev->get_shape().family : -1;
}

} // namespace

// Both ends of the range are checked before the table is read: status 2 gives "converge", while -1
// and 5 both fall back to "unset".
const char *rtm_bf_solver_status_text(int status)
{
    return status >= 0 && status <= 4 ? s_status_texts[status] : "unset";
}

// ---------------------------------------------------------------- construction, options, modes

RTM_RACAD_RETIMING_PREDICTION::RTM_RACAD_RETIMING_PREDICTION(CMP_FACADE *facade, bool is_post_fit_mode,
                                                             bool unit_test_mode)
    : m_is_post_fit_mode(is_post_fit_mode), m_facade(facade), m_unit_test_mode(unit_test_mode)
{
    // A missing facade is accepted in unit test mode alone. Later code therefore still tests
    // m_facade before asking it for the atom netlist.
    if (!(m_facade != nullptr || m_unit_test_mode))
        RTM_INTERNAL_ERROR("m_facade || m_unit_test_mode");
    // The configuration is set up for the RACAD flow before load_options copies its values into
    // members. In the other order the members would hold whatever an earlier flow had left there.
    const RTM_ZSF zsf(m_facade, m_unit_test_mode);
    rtm_cfg_initialize_for_flow(&zsf, RTM_CFG_FLOW_MODE_RACAD, nullptr, m_unit_test_mode);
    m_optimize_hold_timing = zsf.get_optimize_hold_timing();
    m_racad_timing_analysis = std::make_unique<RTM_RACAD_TIMING_ANALYSIS>();
    load_options(false);
}

// The adapter is owned here, while s_active_tdb_cg_adapter is a plain shared pointer to it. The
// pointer is cleared just when it refers to this object's graph, so destroying one prediction
// neither leaves it dangling nor takes away the graph of another prediction.
RTM_RACAD_RETIMING_PREDICTION::~RTM_RACAD_RETIMING_PREDICTION()
{
    // Delays still applied stay in the host's netlist; the constraint graph goes first.
    if (s_active_tdb_cg_adapter == m_tdb_cg_adapter.get())
        s_active_tdb_cg_adapter = nullptr;
    m_tdb_cg_adapter.reset();
}

// Sets the options anew for the placer (false) or the router (true). It also clears the bsyn and
// slack map mode and resets the balancing choice, so set_bsyn_mode, set_slack_map_mode and
// set_slack_balancing take effect only when they are called after it.
void RTM_RACAD_RETIMING_PREDICTION::load_options(bool for_router)
{
    m_is_bsyn_or_slack_map_mode = false;
    m_store_wc_slacks = false;
    m_run_slack_balancing = RTM_CFG::RTM_RACAD_BALANCE_AT_SLACK_TARGET;
    if (for_router) {
        // This is just the default handed to the switch lookup: on in unit tests and for families
        // other than FM, off for FM. The member set from it is one of the conditions of
        // identify_registers_with_hold_violations.
        const bool dflt = m_unit_test_mode || current_family() != DEV_FAMILY_FM;
        m_constrain_keepers_with_hold_failures =
            rtm_cfg_is_on("RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", dflt);
        m_clock_adjusted_skews_scaling_factor = RTM_CFG::RTM_RACAD_ROUTER_SCALING_FACTOR;
        m_dont_model_sp = RTM_CFG::RTM_RACAD_ROUTER_DONT_MODEL_SHORT_PATH_EDGES;
        m_short_path_adj_delta = RTM_CFG::RTM_RACAD_ROUTER_SHORT_PATH_ADJ_DELTA;
        m_short_path_weight_relaxation_scaling_factor = RTM_CFG::RTM_RACAD_ROUTER_SHORT_PATH_ADJ_RATIO;
        m_min_timing_analysis_scaling_factor = RTM_CFG::RTM_RACAD_ROUTER_MIN_TIMING_RATIO;
        m_relax_hipi_short_path_weight = RTM_CFG::RTM_RACAD_ROUTER_RELAX_HIPI_SHORT_PATH_WEIGHT;
        m_abs_epsilon = RTM_CFG::RTM_RACAD_ROUTER_ABS_EPSILON;
        // The special mode overrides the router factor loaded above, so skews from a solution
        // reach the netlist at full size in router calls. The order matters: loaded afterwards,
        // the router factor would win.
        if (RTM_CFG::RTM_RACAD_SPECIAL_POST_PLACE_RETIME_ROUTER_MODE)
            m_clock_adjusted_skews_scaling_factor = 1.0f;
        // One load of the router options counts as one router call. Loading them twice before a
        // prediction would move the count from 0 to 2 and pass over the rules that run when it is
        // exactly 1.
        ++s_racad_router_call_count;
    } else {
        m_dont_model_sp = RTM_CFG::RTM_RACAD_DONT_MODEL_SHORT_PATH_EDGES;
        m_short_path_adj_delta = RTM_CFG::RTM_RACAD_SHORT_PATH_ADJ_DELTA;
        m_short_path_weight_relaxation_scaling_factor = RTM_CFG::RTM_RACAD_SHORT_PATH_ADJ_RATIO;
        m_min_timing_analysis_scaling_factor = RTM_CFG::RTM_RACAD_MIN_TIMING_RATIO;
        m_clock_adjusted_skews_scaling_factor = RTM_CFG::RTM_RACAD_SCALING_FACTOR;
        m_relax_hipi_short_path_weight = RTM_CFG::RTM_RACAD_RELAX_HIPI_SHORT_PATH_WEIGHT;
        m_abs_epsilon = RTM_CFG::RTM_RACAD_ABS_EPSILON;
    }
    // The three ratios are checked after both branches, so the placer and the router values are
    // covered alike. The skew factors are multipliers: with a factor of 0 a skew of 100 would
    // vanish, and with a negative one it would change direction.
    if (!(m_short_path_weight_relaxation_scaling_factor > 0.0f))
        RTM_INTERNAL_ERROR("m_short_path_weight_relaxation_scaling_factor > 0.0f");
    if (!(m_min_timing_analysis_scaling_factor > 0.0f))
        RTM_INTERNAL_ERROR("m_min_timing_analysis_scaling_factor > 0.0f");
    if (!(m_clock_adjusted_skews_scaling_factor > 0.0f))
        RTM_INTERNAL_ERROR("m_clock_adjusted_skews_scaling_factor > 0.0f");
}

// Overrides the balancing choice, the short-path modelling and the skew factor that load_options
// set; the other options stay as loaded. The mode flag also makes is_dont_touch_data_only_call
// answer false, so a call in this mode always runs the full prediction.
void RTM_RACAD_RETIMING_PREDICTION::set_bsyn_mode()
{
    m_is_bsyn_or_slack_map_mode = true;
    m_run_slack_balancing = RTM_CFG::RTM_RACAD_BSYN_BALANCE;
    m_dont_model_sp = RTM_CFG::RTM_RACAD_BSYN_DONT_MODEL_SHORT_PATH_EDGES;
    m_clock_adjusted_skews_scaling_factor = RTM_CFG::RTM_RACAD_BSYN_SCALING_FACTOR;
    rtm_dbg_print("set RACAD in bsyn mode: dont_model_sp=%s clk_soln_scaling=%g", m_dont_model_sp ? "T" : "F",
                  static_cast<double>(m_clock_adjusted_skews_scaling_factor));
}

// Shares the mode flag and the skew factor with the bsyn mode, but has its own switch for
// short-path edges and turns balancing off whatever the configuration says.
void RTM_RACAD_RETIMING_PREDICTION::set_slack_map_mode()
{
    m_is_bsyn_or_slack_map_mode = true;
    m_run_slack_balancing = false;
    m_clock_adjusted_skews_scaling_factor = RTM_CFG::RTM_RACAD_BSYN_SCALING_FACTOR;
    m_dont_model_sp = RTM_CFG::RTM_RACAD_SLACK_MAP_DONT_MODEL_SHORT_PATH_EDGES;
    rtm_dbg_print("set RACAD in slack_map mode: dont_model_sp=%s clk_soln_scaling=%g", m_dont_model_sp ? "T" : "F",
                  static_cast<double>(m_clock_adjusted_skews_scaling_factor));
}

// Lasts until the options are loaded again or a mode is set. Besides asking for the balancing step
// it changes how a solution is written: adjust_clock_skews_based_on_solution leaves out the
// scaling factor while this flag is on.
void RTM_RACAD_RETIMING_PREDICTION::set_slack_balancing()
{
    m_run_slack_balancing = true;
    rtm_dbg_print("set slack balancing to on for this run");
}

// Needs an object built for post-fit mode, together with an interpreter, a facade and an atom
// netlist. A null among them is an internal error, reported before any host state is changed.
void RTM_RACAD_RETIMING_PREDICTION::setup_post_fit_beneficial_skew(void *interp, const CDB_ATOM_NETLIST *atom_netlist)
{
    if (!m_is_post_fit_mode)
        RTM_INTERNAL_ERROR("m_is_post_fit_mode");
    rtm_dbg_init(RTM_DBG_LOG_POST_FIT_BSKEW);
    if (interp == nullptr)
        RTM_INTERNAL_ERROR("interp");
    if (m_facade == nullptr)
        RTM_INTERNAL_ERROR("m_facade");
    if (atom_netlist == nullptr)
        RTM_INTERNAL_ERROR("atom_netlist");
    rtm_dbg_print("Setup amm mod manager post-fit beneficial skew");
    // The timing side gets ready for atom modifications, then the atom netlist's modification
    // manager starts afresh for this analysis.
    TDC_ACCESSORIES *tdc = tdc_get_accessories();
    if (tdc == nullptr)
        RTM_INTERNAL_ERROR("tdc != 0");
    // The setup and the modification manager both work on a modifiable netlist, while the caller
    // hands over a const one. The netlist may therefore change through this call despite the const
    // in its signature.
    CDB_ATOM_NETLIST *netlist = const_cast<CDB_ATOM_NETLIST *>(atom_netlist);
    const TDC_AMM_PARAMS params{1000, false, 1000, 1000, 1000};
    const bool success = tdc->setup_atom_modification(m_facade, netlist, params, 0, true);
    if (!success)
        RTM_INTERNAL_ERROR("success");
    rtm_get_or_create_atom_mod_manager(netlist, true);
}

// Decides whether calls just collect restrictions. The removal, re-application and erasing of
// skews ask the same question and then do nothing, which keeps them consistent with a call that
// applied no skews.
bool RTM_RACAD_RETIMING_PREDICTION::is_dont_touch_data_only_call() const
{
    if (m_is_bsyn_or_slack_map_mode)
        return false;
    // The placer and router variants are told apart by the router count alone. With the
    // placer-only switch on, the answer is true while the count is 0 and turns false once the
    // router options have been loaded for the first time.
    return RTM_CFG::RTM_RACAD_GENERATE_DT_DATA_ONLY ||
           (RTM_CFG::RTM_RACAD_GENERATE_DT_DATA_IN_PLACER_ONLY && s_racad_router_call_count == 0) ||
           (RTM_CFG::RTM_RACAD_GENERATE_DT_DATA_IN_ROUTER_ONLY && s_racad_router_call_count > 0);
}

// ---------------------------------------------------------------- one call

TDB_NETLIST *RTM_RACAD_RETIMING_PREDICTION::current_netlist() const
{
    // A netlist set as an override wins over the one the timing manager currently holds.
    // process_tdb_netlist_for_racad_restrictions compares the result with the stored pointer to
    // notice a replaced netlist.
    return m_netlist_override != nullptr ? m_netlist_override : TDB_MANAGER::get()->get_tdb_netlist();
}

void RTM_RACAD_RETIMING_PREDICTION::do_retiming_aware_cad()
{
    // In restriction-data mode the call ends before any constraint graph is built or any skew is
    // applied. The null argument means that no atom ids are collected.
    if (is_dont_touch_data_only_call()) {
        generate_dont_touch_data_only(nullptr);
        return;
    }
    rtm_dbg_print("rtm_do_retiming_aware_cad");
    perform_retiming_prediction();
}

// Empties what the restriction rules fill in. It runs when the netlist is taken over and again in
// identify_restrictions, because restrictions can also be regenerated for an unchanged netlist
// when the number of super clock transfers differs.
void RTM_RACAD_RETIMING_PREDICTION::reset_restriction_data()
{
    // Without a netlist the table becomes empty, and lookups by node id still work because
    // get_racad_dont_touch_type compares the id with the table size first.
    const size_t n = m_tdb_netlist != nullptr ? static_cast<size_t>(m_tdb_netlist->get_node_count()) : 0;
    m_is_tdb_node_dont_touch.assign(n, 0);
    m_skipped_lutram_tdb_edges.clear();
    m_skip_analysis_skipped_edges.clear();
    m_dont_touch_tdb_node_reasons.clear();
    m_implied_restrictions_tdb_nodes.clear();
    m_downstream_min_reg_from_dont_touch.clear();
    m_upstream_min_reg_from_dont_touch.clear();
    m_in_vlat_registers.clear();
    m_out_vlat_registers.clear();
    m_power_up_care_registers.clear();
    m_depop_hipi_tdb_nodes.clear();
    // The router-only holds are found in the first router call and kept for the later ones.
    if (s_racad_router_call_count == 1)
        m_extra_dont_touch_regs_for_router_only.clear();
    m_skippable_comb_tdb_nodes.clear();
    m_dsp_compressor.clear();
    m_super_ct_movable_regs_count.clear();
    if (m_racad_timing_analysis != nullptr)
        m_racad_timing_analysis->clear_additional_nodes();
}

// I/O pins with timed edges stay where they are (the ports of the design); nodes the don't-touch
// manager holds were marked before (identify_general_dont_touch_keepers).
void RTM_RACAD_RETIMING_PREDICTION::identify_dont_touch_keepers()
{
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr)
            continue;
        // Nodes the manager holds are passed over, so the manager remains their only recorded
        // reason. This relies on identify_general_dont_touch_keepers having run before.
        if (m_is_tdb_node_dont_touch[static_cast<size_t>(i)] != 0)
            continue;
        // Picks keepers that are neither registers nor latches and that take part in at least one
        // super clock transfer. The transfer lists have to exist by now, which is why
        // identify_super_cts runs earlier in identify_restrictions.
        if (node->is_keeper() && !node->is_reg_or_latch() && !ta.get_sct_list_of_node(i).empty())
            m_dont_touch_tdb_node_reasons.emplace(static_cast<uint32_t>(i), RACAD_DONT_TOUCH_ON_CONSTRAINTED_IO_PIN);
    }
}

// Keepers whose power-up value matters: the retimer keeps them where they are (it cannot always
// give a moved register the same power-up behaviour), so the prediction does too. A register is
// don't care only when its atom says so and the project lets the compiler choose power-up values
// (the retimer's own test, so that the two agree on which registers are held).
bool RTM_RACAD_RETIMING_PREDICTION::mark_racad_dont_touch(uint32_t node_id, RACAD_DONT_TOUCH_TYPES reason)
{
    // The first reason recorded for a node stays: emplace does not overwrite, and the result is
    // false for a node that already has one. Callers use that result to count just the newly
    // restricted nodes.
    return m_dont_touch_tdb_node_reasons.emplace(node_id, reason).second;
}

// Registers of metastability synchronizer chains stay where they are: the keeper sites whose slot
// the prediction's own synchronizer analysis lists (the first register of each chain the host's
// timing-constraint services find, or all of it under RTM_ALL_SYNCHRONIZER_REG_MIN_1).
void RTM_RACAD_RETIMING_PREDICTION::identify_synchronizer_dont_touch_registers(const RACAD_ENGINE_OBJECTS &o)
{
    if (!RTM_CFG::RTM_RACAD_MARK_SYNC_AS_DT)
        return;
    // The synchronizer manager, the slot manager and the view come from the engine objects that
    // prepare_dual_graph_building_from_tdb_netlist returns. They are needed once the rule is
    // switched on, hence the check after the switch.
    if (o.m_synch_mgr == nullptr || o.m_hipi_slot_mgr == nullptr || o.m_view == nullptr)
        RTM_INTERNAL_ERROR("m_synch_mgr && m_hipi_slot_mgr");
    const RTM_SYNCHRONIZER::SLOT_SET &slots = o.m_synch_mgr->get_synchronizer_slots();
    int found = 0, marked = 0;
    // With no synchronizer slots the condition is false at once and the netlist is not walked. The
    // summary line is still printed with zeros.
    for (int i = 0; i < m_tdb_netlist->get_node_count() && !slots.empty(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || !node->is_keeper())
            continue;
        const RNL_NODE keeper = o.m_view->get_rnl_node_of_tdb_node(node);
        if (keeper.is_null() || !o.m_hipi_slot_mgr->is_node_keeper_site(keeper))
            continue;
        // Keepers are matched to the synchronizer list by the id of their anchor slot. A negative
        // id means that there is no slot to compare, and it must be dropped before the cast to
        // unsigned would turn it into a large number.
        const int anchor = o.m_hipi_slot_mgr->get_anchor_id_of_keeper(keeper);
        if (anchor < 0 || !slots.contains(static_cast<uint32_t>(anchor)))
            continue;
        // Counts matching keepers whether or not they are already restricted, while marked counts
        // new restrictions. If 10 keepers match and 3 of them are already held, the log shows
        // marked 7 and found 10.
        ++found;
        const uint32_t id = static_cast<uint32_t>(i);
        if (!(id < m_is_tdb_node_dont_touch.size() && m_is_tdb_node_dont_touch[id]) &&
            mark_racad_dont_touch(id, RACAD_DONT_TOUCH_ON_SYNCHRONIZER))
            ++marked;
    }
    rtm_dbg_print("Number of marked DTs due to sync regs: %d (found = %d)", marked, found);
}

// Fills a map with three possible answers for a node: absent means it is not a depopulated
// routing-slot register, 0 means a simple one that may move, and 1 means one that is locked. Many
// later rules treat 0 and 1 in opposite ways, so the value matters as much as the presence.
void RTM_RACAD_RETIMING_PREDICTION::identify_depop_hipi_tdb_nodes()
{
    if (m_tdb_netlist == nullptr)
        RTM_INTERNAL_ERROR("m_tdb_netlist");
    // The map has to be empty on entry, so reset_restriction_data must come first. Entries left
    // from another netlist would name unrelated nodes, since the keys are plain node ids.
    if (!m_depop_hipi_tdb_nodes.empty())
        RTM_INTERNAL_ERROR("m_depop_hipi_tdb_nodes.empty()");
    int locked = 0;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || !node->is_keeper())
            continue;
        const CDB_ATOM_NODE *atom = node->get_atom();
        if (atom == nullptr || !CUT_ATOM_UTIL::is_hipi_marked_reg(atom))
            continue;
        // A register is locked only if the switch is on, the interface instance exists and the
        // atom is marked as not to be touched by the retimer. If one of these fails it counts as
        // simple, so without the instance all of them are simple.
        const uint8_t mark =
            RTM_CFG::RTM_RACAD_MARK_A2C_LOCKED_HIPI_REG_AS_DT && A2C_INTERFACE::get_instance() != nullptr &&
                    rtm_atom_is_retimer_no_touch(atom)
                ? 1
                : 0;
        m_depop_hipi_tdb_nodes[static_cast<uint32_t>(i)] = mark;
        locked += mark;
    }
    rtm_dbg_print("Number of depop hipi registers: %u", static_cast<unsigned>(m_depop_hipi_tdb_nodes.size()));
    rtm_dbg_print("Number of depop hipi registers locked by a2c (DONT_TOUCH in RACAD): %d", locked);
}

// Runs after the other restriction rules, because it leaves out keepers that are already
// restricted or have a zero movement limit. The set is cleared first: with a move limit of 0 the
// restriction query reads this very set, and old members would hide themselves from the new pass.
void RTM_RACAD_RETIMING_PREDICTION::identify_registers_with_initial_condition()
{
    m_power_up_care_registers.clear();
    if (!RTM_CFG::RTM_RACAD_RESTRICT_REGS_WITH_IC)
        return;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || !node->is_keeper() || get_racad_dont_touch_type(static_cast<uint32_t>(i), nullptr) ||
            is_zero_limit_vlat_register(static_cast<uint32_t>(i)))
            continue;
        const CDB_ATOM_NODE *atom = node->get_atom();
        if (atom == nullptr)
            RTM_INTERNAL_ERROR("atom != NULL");
        // The register is left out only when both the project setting and the atom allow any
        // power-up value. If either one is missing, its value is taken to matter.
        if (!(RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE && rtm_atom_cga_attribute_240(atom)))
            m_power_up_care_registers.insert(static_cast<uint32_t>(i));
    }
    rtm_dbg_print("Number of registers with power up care: %u", static_cast<unsigned>(m_power_up_care_registers.size()));
}

// Gives the smallest hold slack on the data fan-in or on the fan-out of a node, read from the
// per-edge table of the latest hold analysis. A node without a usable edge returns STA_MAX_SLACK,
// which callers read as no failure.
int32_t RTM_RACAD_RETIMING_PREDICTION::get_min_edge_hold_slack(const TDB_NODE *node, bool fanin) const
{
    int32_t worst = STA_MAX_SLACK;
    auto take = [&](const TDB_EDGE *e) {
        // Edges whose id lies beyond the table have no slack from this analysis and are ignored
        // instead of being read out of bounds.
        if (e == nullptr || !e->is_valid() || static_cast<size_t>(e->get_id()) >= m_edge_hold_slacks.size())
            return;
        const int32_t s = m_edge_hold_slacks[static_cast<size_t>(e->get_id())];
        // Maximum and illegal slacks are markers, not measurements. Letting one into the minimum
        // could make an unconstrained or unanalysed edge look like the worst path.
        if (s != STA_MAX_SLACK && s != STA_ILLEGAL_SLACK)
            worst = std::min(worst, s);
    };
    if (fanin) {
        for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
            if (*it != nullptr && (*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
                take(*it);
    } else {
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
            take(*it);
    }
    return worst;
}

// Whether a failing hold path reaches the node from a keeper that is not a simple depopulated
// routing-slot register (whose failures the router mends): followed back along the data fan-in
// edges that fail the guard band, ten levels at most (a deeper path counts as one from a keeper).
bool RTM_RACAD_RETIMING_PREDICTION::has_hold_failing_fanin_from_non_hipi(const TDB_NODE *node, int depth) const
{
    // The test is left out at depth 0, because the walk itself starts at a keeper and would
    // otherwise end there. For register A, a combinational node and then register B, the walk from
    // B stops at A and returns true unless A is a simple depopulated routing register.
    if (depth > 0 && node->is_keeper())
        return !is_simple_depop_hipi(static_cast<uint32_t>(node->get_id()));
    // Limits the recursion, which keeps no list of visited nodes and so could otherwise run
    // without end around a combinational loop. Reaching the limit errs towards holding the
    // register.
    if (depth == 10)
        return true;
    const int32_t gb = RTM_CFG::RTM_RACAD_HOLD_FAILURES_GUARDBAND;
    for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it) {
        const TDB_EDGE *e = *it;
        if (e == nullptr || !e->is_valid() || e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK ||
            static_cast<size_t>(e->get_id()) >= m_edge_hold_slacks.size())
            continue;
        if (m_edge_hold_slacks[static_cast<size_t>(e->get_id())] < gb && e->get_src_node() != nullptr &&
            has_hold_failing_fanin_from_non_hipi(e->get_src_node(), depth + 1))
            return true;
    }
    return false;
}

namespace {

// The data fan-in edges of a node (clock edges left out).
std::vector<TDB_EDGE *> data_fanin_edges(const TDB_NODE *node)
{
    // The edges are copied into a vector so that a caller can ask for exactly one input, or change
    // edge delays, without keeping the host's iterator alive.
    std::vector<TDB_EDGE *> v;
    for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
        if (*it != nullptr && (*it)->is_valid() && (*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
            v.push_back(*it);
    return v;
}

} // namespace

// A register whose only fan-out reaches a simple depopulated routing-slot register within three
// single-fan-out steps.
bool RTM_RACAD_RETIMING_PREDICTION::drives_simple_depop_hipi(const TDB_NODE *node) const
{
    // A single fan-out edge is required before the first one is read, which also rules out reading
    // from an empty list.
    if (!node->is_reg_or_latch() || node->fanout_edges_size() != 1)
        return false;
    const TDB_NODE *at = node;
    for (int step = 0; step < 3; ++step) {
        const TDB_EDGE *e = *at->begin_fanout();
        if (e == nullptr || e->get_dst_node() == nullptr)
            return false;
        at = e->get_dst_node();
        if (is_simple_depop_hipi(static_cast<uint32_t>(at->get_id())))
            return true;
        // The walk ends at another register or at a branching node, since from there on the path
        // is no longer the private one of the starting register. A target after two combinational
        // nodes is found in the third step; one more node in between puts it out of reach.
        if (at->is_reg_or_latch() || at->fanout_edges_size() != 1)
            return false;
    }
    return false;
}

// Fills the router-only holds once, in the first router call; later router calls read the same
// set. It must run before identify_non_depop_registers_as_dont_touch, which adds to that set and
// would make the emptiness check below fail.
void RTM_RACAD_RETIMING_PREDICTION::identify_registers_with_hold_violations()
{
    if (!m_optimize_hold_timing || !m_constrain_keepers_with_hold_failures || s_racad_router_call_count != 1)
        return;
    if (!m_extra_dont_touch_regs_for_router_only.empty())
        RTM_INTERNAL_ERROR("m_extra_dont_touch_regs_for_router_only.empty()");
    TDB_CORNER_MANAGER &cm = m_tdb_netlist->get_corner_manager();
    // The corner in use is remembered because the loop below switches corners. If the manager
    // names none, the prediction's own corner takes its place for the analysis and for the switch
    // back.
    const TDB_CORNER *current = cm.get_current_corner() != nullptr ? cm.get_current_corner() : m_corner;
    const std::string current_model = current != nullptr ? current->get_debug_string() : std::string("?");
    rtm_dbg_print("Current tdb_timing_model: %s", current_model.c_str());
    std::vector<const TDB_CORNER *> corners;
    if (RTM_CFG::RTM_RACAD_RUN_HOLD_ON_NON_DEFAULT_SLOW_CORNERS) {
        for (const auto &mc : cm.models_and_corners())
            corners.push_back(mc.second);
    } else {
        corners.push_back(current);
    }
    rtm_dbg_print("Num of timing corners to be run for hold analysis: %lu", static_cast<unsigned long>(corners.size()));
    const int32_t b = RTM_CFG::RTM_RACAD_HOLD_FAILURES_GUARDBAND;
    const int32_t uth = RTM_CFG::RTM_RACAD_HACK_HIPI_UTH_FOR_HOLD_ANALYSIS;
    for (const TDB_CORNER *corner : corners) {
        const std::string model = corner != nullptr ? corner->get_debug_string() : std::string("?");
        if (corner != nullptr)
            cm.change_corner(corner);
        // The data edges into simple depopulated routing registers take the hold time of a
        // routing register for this analysis (their minimum delays become H - U).
        struct SAVED
        {
            TDB_EDGE *edge;
            int32_t max_rise, min_rise, max_fall, min_fall;
        };
        std::vector<SAVED> saved;
        // The value 999999 turns the substitution off: the list of saved delays then stays empty
        // and the analysis runs on the netlist's own delays.
        if (uth != 999999) {
            std::vector<uint32_t> simple;
            for (const auto &[id, mark] : m_depop_hipi_tdb_nodes)
                if (mark == 0)
                    simple.push_back(id);
            // The ids come out of an unordered map. Sorting them makes the edges change in the
            // same order in every run.
            std::sort(simple.begin(), simple.end());
            // With a global hold reduction of 200 and a uth of 50, the minimum delays of the
            // affected edges become 150. The maximum delays are written back as they were read.
            const int32_t reduced = RTM_INI::tdb_global_hold_reduction - uth;
            for (uint32_t id : simple) {
                const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(id));
                if (node == nullptr)
                    continue;
                for (TDB_EDGE *e : data_fanin_edges(node)) {
                    SAVED s{e, 0, 0, 0, 0};
                    e->get_4_delays(s.max_rise, s.min_rise, s.max_fall, s.min_fall, corner);
                    e->set_4_delays(s.max_rise, reduced, s.max_fall, reduced, corner);
                    saved.push_back(s);
                }
            }
            rtm_dbg_print("Change %u simple depop HIPI to have uth=%d", static_cast<unsigned>(saved.size()), uth);
        }
        const bool ok = m_racad_timing_analysis->compute_hold_slack_per_edge(m_edge_hold_slacks, corner);
        // The original delays return before the result is examined, so an analysis that failed
        // does not leave the changed minimum delays in the host's netlist.
        for (const SAVED &s : saved)
            s.edge->set_4_delays(s.max_rise, s.min_rise, s.max_fall, s.min_fall, corner);
        if (!saved.empty())
            rtm_dbg_print("Restore %u simple depop HIPI to have original uth value", static_cast<unsigned>(saved.size()));
        // A corner whose analysis failed adds no holds, and the remaining corners are still
        // examined.
        if (!ok)
            continue;
        // Two thresholds work together here: g decides whether a register is looked at in this
        // corner, and b then decides which of its sides counts as failing. With g at -50 and b at
        // 0, a register at -20 is passed over, while one at -60 goes on to the tests against b.
        const int32_t g = corner != nullptr && corner->get_timing_model().get_type() == TDB_TIMING_MODEL::FAST
                              ? static_cast<int32_t>(RTM_CFG::RTM_RACAD_MIN_CORNER_HOLD_FAILURES_GUARDBAND)
                              : b;
        rtm_dbg_print("Find hold failures at corner: %s, GB = %d", model.c_str(), g);
        int held = 0, hipi_reg = 0, src_hipi = 0, dst_hipi = 0;
        for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
            const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
            if (node == nullptr || !node->is_keeper())
                continue;
            const int32_t h = get_min_edge_hold_slack(node, true);
            const int32_t l = get_min_edge_hold_slack(node, false);
            if (std::min(h, l) >= g)
                continue;
            // Simple routing registers with failing slacks are counted for the log but not held,
            // because the router has to stay free to move them.
            if (is_simple_depop_hipi(static_cast<uint32_t>(i))) {
                ++hipi_reg;
                continue;
            }
            bool restricted = false;
            // A failing fan-out side holds the register unless its single path leads to a simple
            // routing register. In that case the fan-in test below can still hold it, which is why
            // the exempt count rises only when the fan-in side meets the guard band.
            if (l < b) {
                if (!drives_simple_depop_hipi(node))
                    restricted = true;
                else if (h >= b)
                    ++dst_hipi;
            }
            // The fan-in side is examined when the fan-out side has not already decided. The
            // register is exempt if all failing paths traced back from it end at simple routing
            // registers.
            if (!restricted && h < b) {
                if (has_hold_failing_fanin_from_non_hipi(node, 0))
                    restricted = true;
                else
                    ++src_hipi;
            }
            if (restricted) {
                // The set gathers the failures of all corners, while held restarts at each corner.
                // A register failing in two corners is counted in both log lines but stored once,
                // so the corner counts may add up to more than the final total.
                m_extra_dont_touch_regs_for_router_only.insert(static_cast<uint32_t>(i));
                ++held;
            }
        }
        rtm_dbg_print("%s: #DT = %d (ignored: hipi-reg=%d src-hipi=%d dst-hipi=%d)", model.c_str(), held, hipi_reg,
                      src_hipi, dst_hipi);
    }
    // Puts the corner manager back to where the analysis found it, since the rest of the call
    // works in that corner.
    if (current != nullptr)
        cm.change_corner(current);
    rtm_dbg_print("Number of registers that are marked as dont touch due to hold violations = %u",
                  static_cast<unsigned>(m_extra_dont_touch_regs_for_router_only.size()));
    // The table describes the last analysed corner with temporary delays. It is emptied so that no
    // later query reads it as current.
    m_edge_hold_slacks.clear();
    if (!RTM_CFG::RTM_RACAD_CONSTRAINT_KEEPERS_DRIVING_A2C_LOCKED_HIPI_FOR_ROUTER)
        return;
    // The register that drives a locked routing register (through at most three single-fan-in
    // steps) stays where it is too.
    std::vector<uint32_t> locked;
    for (const auto &[id, mark] : m_depop_hipi_tdb_nodes)
        if (mark == 1)
            locked.push_back(id);
    std::sort(locked.begin(), locked.end());
    int drivers = 0;
    for (uint32_t id : locked) {
        const TDB_NODE *hipi = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(id));
        if (!(hipi != nullptr && hipi->is_keeper()))
            RTM_INTERNAL_ERROR("hipi_node && hipi_node->is_keeper()");
        const TDB_NODE *at = hipi;
        // Follows a single-input chain backwards and stops at the first register. An input count
        // other than one leaves the driver undetermined, and then nothing is held for this routing
        // register.
        for (int step = 0; step < 3; ++step) {
            const std::vector<TDB_EDGE *> in = data_fanin_edges(at);
            if (in.size() != 1 || in[0]->get_src_node() == nullptr)
                break;
            at = in[0]->get_src_node();
            if (at->is_reg_or_latch()) {
                // A simple routing register found as the driver stays free. Another register is
                // counted only if it was not yet in the set, so drivers already held for a hold
                // failure do not appear in this number.
                if (!is_simple_depop_hipi(static_cast<uint32_t>(at->get_id())) &&
                    m_extra_dont_touch_regs_for_router_only.insert(static_cast<uint32_t>(at->get_id())).second)
                    ++drivers;
                break;
            }
        }
    }
    rtm_dbg_print("Number of registers that are marked as dont touch as they are driving a2c-locked HIPI reg = %d",
                  drivers);
}

// The special router mode after a post-placement retime: in the first router call every keeper
// but the simple depopulated routing registers stays where it is for the router calls (the router
// only spreads the routing registers the retime left).
void RTM_RACAD_RETIMING_PREDICTION::identify_non_depop_registers_as_dont_touch()
{
    if (!RTM_CFG::RTM_RACAD_SPECIAL_POST_PLACE_RETIME_ROUTER_MODE || s_racad_router_call_count != 1)
        return;
    if (m_tdb_netlist == nullptr)
        RTM_INTERNAL_ERROR("tdc");
    int marked = 0;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || !node->is_keeper() || is_simple_depop_hipi(static_cast<uint32_t>(i)))
            continue;
        // Adds to the set that may already contain registers with hold failures, and counts just
        // the new ones. As the set outlives this call, later router calls see the same holds
        // without walking the netlist again.
        if (m_extra_dont_touch_regs_for_router_only.insert(static_cast<uint32_t>(i)).second)
            ++marked;
    }
    rtm_dbg_print("Number of keepers that are not simple depop FFs (now mark as don't touch in router): %d", marked);
}

// Per super clock transfer the timing nodes that retiming may move; entry N (the transfer count)
// collects the nodes with no transfer or with several. A transfer without a movable node is not
// searched (compute_wc_slack_per_super_ct).
void RTM_RACAD_RETIMING_PREDICTION::count_movable_registers()
{
    GEN_PROFILER profiler("RTM", "count_movable_registers");
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    const size_t n = static_cast<size_t>(ta.get_num_super_cts());
    // One entry per super clock transfer and one more at index n. perform_retiming_prediction uses
    // this size to recognise restriction data made for a different number of transfers.
    m_super_ct_movable_regs_count.assign(n + 1, 0);
    std::vector<int32_t> total(n + 1, 0);
    int32_t timing_nodes = 0, io_pins = 0, from_mgr = 0, from_hipi = 0, from_extra = 0, in_vlat = 0, out_vlat = 0;
    const auto zero_limit = [](const std::unordered_map<uint32_t, int32_t> &m, uint32_t id) {
        const auto it = m.find(id);
        return it != m.end() && it->second == 0;
    };
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || !rtm_is_timing_node(node))
            continue;
        const uint32_t id = static_cast<uint32_t>(i);
        ++timing_nodes;
        // The analysis returns n for a node without exactly one transfer, so the value indexes
        // both vectors directly, including their last entry.
        const size_t c = static_cast<size_t>(ta.get_single_sct_of_node(id));
        ++total[c];
        RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
        // The tests form a chain, so a node lands in exactly one group and the groups add up to
        // the number of timing nodes. With 100 timing nodes, 20 restricted and 5 with a zero
        // limit, 75 are counted as movable.
        if (get_racad_dont_touch_type(id, &reason)) {
            if (reason == DETERMINED_BY_DONT_TOUCH_MGR)
                ++from_mgr;
            else if (reason == RACAD_DONT_TOUCH_HIPI_REG)
                ++from_hipi;
            else
                ++from_extra;
        } else if (zero_limit(m_in_vlat_registers, id)) {
            ++in_vlat;
        } else if (zero_limit(m_out_vlat_registers, id)) {
            ++out_vlat;
        } else {
            ++m_super_ct_movable_regs_count[c];
            if (c == n && (node->get_flags() & TDB_NODE_FLAG_PIN) != 0)
                ++io_pins;
        }
    }
    rtm_dbg_print("Num of movable tdb_nodes:");
    for (size_t i = 0; i < n; ++i)
        rtm_dbg_print("super clock transfer #%03lu = %d (out of %d)", static_cast<unsigned long>(i),
                      m_super_ct_movable_regs_count[i], total[i]);
    rtm_dbg_print("no super clock transfer = %d (%d are IO pins) (out of %d)", m_super_ct_movable_regs_count[n], io_pins,
                  total[n]);
    rtm_dbg_print("Total timing nodes = %d (out of %d)", timing_nodes, m_tdb_netlist->get_node_count());
    rtm_dbg_print("Total Num of DT regs for RACAD: %d", from_mgr + from_hipi + from_extra + in_vlat + out_vlat);
    rtm_dbg_print("Num of DT regs from dont_touch_manager: %d", from_mgr);
    rtm_dbg_print("Num of DT regs due to depop hipi: %d", from_hipi);
    rtm_dbg_print("Num of DT regs due to extra RACAD restrictions: %d", from_extra);
    rtm_dbg_print("Num of regs due to in-vlat with zero limit: %d", in_vlat);
    rtm_dbg_print("Num of regs due to out-vlat with zero limit: %d", out_vlat);
}

// Copies the worst slacks of the analysis and decides which transfers take part in the search. It
// needs the counts of count_movable_registers from the same call; otherwise transfers would be
// switched on or off by the restrictions of an earlier one.
void RTM_RACAD_RETIMING_PREDICTION::compute_wc_slack_per_super_ct()
{
    m_wc_slack_per_super_ct = m_racad_timing_analysis->get_wc_slack_vec_per_ct();
    for (uint32_t i = 0; i < m_wc_slack_per_super_ct.size(); ++i) {
        const RTM_SLACK &s = m_wc_slack_per_super_ct[i];
        bool enabled = true;
        if (!RTM_CFG::RTM_RACAD_NO_DISABLE_SUPERCTS) {
            // The maximum slack marks a transfer for which no worst path was found, so there is
            // nothing to improve.
            if (s == RTM_SLACK::MAX_SLACK)
                enabled = false;
            if (i < m_super_ct_movable_regs_count.size() && m_super_ct_movable_regs_count[i] == 0)
                enabled = false;
        }
        // Applies even when the other two reasons are switched off. With a slack target of 100, a
        // transfer at 100 is disabled and one at 99 can still be searched.
        if (s.m_value >= RTM_CFG::RTM_RACAD_ABS_SLACK_TARGET)
            enabled = false;
        m_wc_slack_per_super_ct.set_ct_enabled(i, enabled);
    }
}

bool RTM_RACAD_RETIMING_PREDICTION::process_tdb_netlist_for_racad_restrictions()
{
    // Entry requires a netlist without applied skews. Otherwise the analysis that follows would
    // measure the earlier prediction as if it were part of the design's own timing.
    RTM_ASSERT(!m_adjusted_skew_is_applied);
    TDB_NETLIST *netlist = current_netlist();
    // A netlist the host replaced is new timing data, whether or not the host said so.
    const bool rebuild = m_tdc_is_refreshed || netlist != m_tdb_netlist || RTM_CFG::RTM_RACAD_ALWAYS_REBUILD_DUAL_GRAPH ||
                         (RTM_CFG::RTM_RACAD_REBUILD_DT_DATA_FOR_ROUTER && s_racad_router_call_count == 1);
    rtm_dbg_print("DT data and RACAD restrictions - %s", rebuild ? "regenerating" : "no change");
    if (rebuild) {
        // The options are the prediction's again: another engine object (a retime, a
        // depopulation, another design's prediction) may have set its own defaults since.
        {
            const RTM_ZSF zsf(m_facade, m_unit_test_mode);
            rtm_cfg_initialize_for_flow(&zsf, RTM_CFG_FLOW_MODE_RACAD, nullptr, m_unit_test_mode);
        }
        m_tdb_netlist = netlist;
        if (m_tdb_netlist != nullptr) {
            // The prediction works in the netlist's maximum corner. The corner belongs to the
            // netlist just taken over, so it is fetched again whenever that changes.
            m_corner = m_tdb_netlist->get_corner_manager().get_max_corner();
            // The kept graph was built for the previous timing data and restrictions. Dropping it
            // here makes make_adapter build a new one instead of merely refreshing its delays.
            delete_constraint_graph();
        }
        reset_restriction_data();
        // The atom netlist the new restriction data is made from, per call.
        if (RTM_CFG::RTM_RACAD_DUMP_ATOM_NETLISTS && m_facade != nullptr) {
            char suffix[64];
            std::snprintf(suffix, sizeof(suffix), ".bskew_iter_%d_atom_netlist", s_racad_call_count);
            if (!rtm_dump_current_atom_netlist(m_facade, suffix))
                rtm_dbg_print("Could not write the atom netlist%s", suffix);
        }
    }
    return rebuild;
}

// Makes the graph ready for a solve, either newly built or refreshed from the netlist, and returns
// true if it was built. In both cases the short-path weights are adjusted last, from fresh values.
bool RTM_RACAD_RETIMING_PREDICTION::make_adapter(bool regenerate, bool flip_back)
{
    // A kept graph built with the other short-path modelling (a min-cost-flow call leaves the
    // hold edges out) lacks or has edges this call's settings ask otherwise: it is built anew.
    const bool other_modelling =
        m_tdb_cg_adapter != nullptr && m_tdb_cg_adapter->models_short_paths() == m_dont_model_sp;
    // The two flags have opposite meanings, so equal values signal a mismatch: a graph that models
    // short paths while this call leaves them out, or the reverse. The message is limited to the
    // case where this mismatch alone causes the rebuild.
    if (other_modelling && !regenerate)
        rtm_dbg_print("CG graph cache: short-path edges %s now", m_dont_model_sp ? "left out" : "modelled");
    const bool build = regenerate || m_tdb_cg_adapter == nullptr || other_modelling;
    if (build) {
        rtm_dbg_print("CG graph cache: re-generating from scratch");
        // The shared pointer is cleared before the assignment below destroys the old graph. It is
        // set to the new graph before generate_graph runs, so code that looks up the active graph
        // during the build finds this one.
        if (s_active_tdb_cg_adapter == m_tdb_cg_adapter.get())
            s_active_tdb_cg_adapter = nullptr;
        m_tdb_cg_adapter = std::make_unique<RTM_TDB_CG_ADAPTER>(this);
        s_active_tdb_cg_adapter = m_tdb_cg_adapter.get();
        m_tdb_cg_adapter->generate_graph();
    } else {
        // The kept graph of the same netlist and restrictions: new delays, and the edges of the
        // transfers that earlier calls skipped and this one solves.
        rtm_dbg_print("CG graph cache: update delays from netlist");
        s_active_tdb_cg_adapter = m_tdb_cg_adapter.get();
        if (flip_back)
            m_tdb_cg_adapter->flip();
        m_tdb_cg_adapter->update_edge_delays();
        // Movable counts and worst slacks change from call to call, so a transfer left out of the
        // kept graph earlier may need solving now. Its edges are added without building the rest
        // again.
        const int added = m_tdb_cg_adapter->incrementally_build_graph_for_previously_skipped_scts_if_needed();
        rtm_dbg_print("%d SCTs needed to be incrementally added", added);
    }
    // The softening of the hold constraints is not idempotent: it starts from the netlist's
    // weights, which a build or the delay update has just set.
    m_tdb_cg_adapter->adjust_negative_weight_on_short_path_timing_edges();
    m_tdb_cg_adapter->adjust_short_path_weight(m_short_path_weight_relaxation_scaling_factor, m_short_path_adj_delta,
                                               m_relax_hipi_short_path_weight);
    return build;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_simple_depop_hipi(uint32_t node_id) const
{
    // Being present is not enough: a locked register is in the map too, with the value 1. This
    // predicate is true for the entries with 0, the ones the router may still move.
    const auto it = m_depop_hipi_tdb_nodes.find(node_id);
    return it != m_depop_hipi_tdb_nodes.end() && it->second == 0;
}

// The counters belong to the whole process, so this affects all prediction objects. Afterwards the
// state looks as it did before the first call, and the rules for the first router call can apply
// again.
void RTM_RACAD_RETIMING_PREDICTION::reset_call_counters()
{
    s_racad_call_count = 0;
    s_racad_router_call_count = 0;
}

std::unique_ptr<RACAD_ENGINE_OBJECTS> RTM_RACAD_RETIMING_PREDICTION::identify_restrictions()
{
    // Establishes the empty tables that the rules below expect. The order of these rules matters:
    // several of them skip nodes an earlier rule has restricted, and the first recorded reason is
    // the one that stays.
    reset_restriction_data();
    // Comes before the other rules because the restriction query reads this map early in its
    // chain. A rule asking about a locked or simple routing register without it would get the
    // wrong answer.
    identify_depop_hipi_tdb_nodes();
    // The don't-touch manager and the dual graph live for the rules that read them.
    std::unique_ptr<RACAD_ENGINE_OBJECTS> objects = prepare_dual_graph_building_from_tdb_netlist();
    // The super clock transfers of the registers the manager leaves movable.
    m_racad_timing_analysis->identify_super_cts(objects->m_skip.get(), objects->m_dont_touch_mgr.get(),
                                                objects->m_hipi_slot_mgr.get(), objects->m_zsf.get(),
                                                m_facade != nullptr ? m_facade->get_atom_netlist() : nullptr);
    // The manager's holds are entered first. identify_dont_touch_keepers relies on them to leave
    // those nodes out.
    identify_general_dont_touch_keepers(*objects);
    identify_dont_touch_keepers();
    build_dual_graph_and_scc(*objects);
    identify_synchronizer_dont_touch_registers(*objects);
    identify_partition_restrictions(*objects);
    identify_registers_in_loops(*objects);
    identify_min_registers_next_to_dont_touch_registers(*objects);
    identify_vlat_registers(*objects);
    identify_racad_implied_restrictions();
    identify_synchronizer_implied_restrictions();
    identify_user_implied_restrictions(*objects);
    // Placed after the loop, synchronizer and implied rules, so that the power-up set is limited
    // to keepers which those rules have left movable.
    identify_registers_with_initial_condition();
    if (RTM_CFG::RACAD_CG_SKIP_DSP_INTERNAL_NODES) {
        find_dsp_nodes_and_edges();
        add_first_level_dsp_regs_as_dt();
    }
    record_skip_analysis_decisions(*objects);
    // The objects go back to the caller because identify_skippable_nodes still reads them after
    // the movable registers have been counted. The caller lets go of them after that.
    return objects;
}

RTM_TDB_PER_SCT_RESULT RTM_RACAD_RETIMING_PREDICTION::search_targets_from(const RTM_SLACK_VEC &low,
                                                                          RTM_BF_SOLVER_CALL_STATS *stats,
                                                                          const RTM_SLACK_VEC *high)
{
    RTM_TDB_BINARY_SEARCH_SETTINGS settings;
    settings.m_pivot = RTM_CFG::RTM_RACAD_BINARY_SOLVE_PIVOT;
    settings.m_pivot_denom = RTM_CFG::RTM_RACAD_BINARY_SOLVE_PIVOT_DENOM;
    settings.m_adaptive_pivot_max = RTM_CFG::RTM_RACAD_BINARY_SOLVE_ADAPTIVE_PIVOT_MAX;
    settings.m_adaptive_pivot_increment = RTM_CFG::RTM_RACAD_BINARY_SOLVE_ADAPTIVE_PIVOT_INCREMENT;
    // The per-transfer cache is filled from the low bounds before the search and cleared after it.
    // The two calls belong together: a cache left behind would describe these bounds to a later
    // solve with other targets.
    m_tdb_cg_adapter->load_per_sct(low);
    rtm_dbg_print("UTILS == SKIP_EDGE_USE_CACHE_PER_SCT");
    RTM_TDB_PER_SCT_RESULT result =
        run_per_sct_binary_solver_tdb(low, RTM_CFG::RTM_RACAD_ABS_SLACK_TARGET, m_abs_epsilon, settings,
                                      *m_tdb_cg_adapter, RTM_CFG::RTM_RACAD_BINARY_SOLVE_PER_CT_PARALLEL, stats, high);
    m_tdb_cg_adapter->clear_per_sct_skip_edge_cache();
    return result;
}

void RTM_RACAD_RETIMING_PREDICTION::lap(const char *name)
{
    // Outside a running call there is no statistics record, and the lap is then ignored.
    if (m_call_stats != nullptr)
        m_call_stats->lap_through(name);
}

namespace {

// Makes a call's statistics record the prediction's for the scope of the call; at its end the
// laps of the stages the call did not reach are recorded back to back.
class CALL_STATS_BINDING
{
public:
    // Takes the member pointer by reference, so the prediction's lap calls reach the record of the
    // running call. The binding is declared after the statistics scope and is therefore destroyed
    // before it, while the record still exists.
    CALL_STATS_BINDING(RTM_RACAD_CALL_STATS *&member, RTM_RACAD_CALL_STATS &record) : m_member(member)
    {
        m_member = &record;
    }
    ~CALL_STATS_BINDING()
    {
        // Runs on every way out of the call, including the early returns after a missing netlist
        // or a failed analysis. The record therefore gets its laps up to the last stage even if
        // the work stopped early.
        m_member->lap_through("done_call");
        m_member = nullptr;
    }
    // A copy would have a destructor of its own, which would set the member back to null while the
    // call is still recording.
    CALL_STATS_BINDING(const CALL_STATS_BINDING &) = delete;
    CALL_STATS_BINDING &operator=(const CALL_STATS_BINDING &) = delete;

private:
    RTM_RACAD_CALL_STATS *&m_member;
};

} // namespace

// Checks the combined solution of separately searched transfers against the edges of all of them
// at once. Separate searches do not see each other's edges, so the merged result has to be tested
// before it is used.
bool RTM_RACAD_RETIMING_PREDICTION::merged_solution_holds(const RTM_SLACK_VEC &targets,
                                                          const RTM_RETIMING_SOLUTION &solution) const
{
    RTM_TDB_CG_ADAPTER &graph = *m_tdb_cg_adapter;
    graph.load_all_sct(targets);
    std::vector<int32_t> weights;
    graph.compute_edge_weights_unskipped(weights, targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS);
    bool holds = true;
    for (size_t i = 0; i < graph.get_edge_count() && holds; ++i) {
        if (graph.is_edge_skipped(i))
            continue;
        const EDGE_TDB_CG &e = graph.get_edge(i);
        // An edge holds if the destination value minus the source value is at most its weight.
        // Values 30 at the source and 50 at the destination differ by 20, which breaks a weight of
        // 15. The subtraction uses 64 bits because two 32-bit values of opposite sign can differ
        // by more than 32 bits hold.
        holds = static_cast<int64_t>(solution[e.get_dst_node_id()]) - solution[e.get_src_node_id()] <= weights[i];
    }
    graph.clear_all_sct_skip_edge_cache();
    return holds;
}

// Solves all transfers as one system and lowers targets until a solution exists. The targets
// change in place, so after success they are the ones that really hold together. False means that
// no target could be lowered any further or that the rounds ran out.
bool RTM_RACAD_RETIMING_PREDICTION::solve_targets_together(RTM_SLACK_VEC &targets, const RTM_SLACK_VEC &min_targets,
                                                           RTM_RETIMING_SOLUTION &solution)
{
    RTM_TDB_CG_ADAPTER &graph = *m_tdb_cg_adapter;
    // Every round lowers at least one target by a unit or more, down to its minimum.
    for (int round = 0; round < 10000; ++round) {
        graph.load_all_sct(targets);
        std::vector<int32_t> weights;
        RTM_NEGATIVE_CYCLES cycles;
        const bool ok = rtm_bf_solve_tdb_with_cycles(graph, targets, solution, weights, cycles, 4);
        // The cache belongs to the targets of this round. It is cleared before any of them is
        // lowered, and the next round loads it again.
        graph.clear_all_sct_skip_edge_cache();
        if (ok)
            return true;
        bool lowered = false;
        for (const RTM_NEGATIVE_CYCLE &cycle : cycles) {
            ZTL_BOOL_VECTOR bits;
            graph.get_negative_cycle_super_cts(cycle, bits);
            // A failing cycle that involves no transfer cannot be mended by lowering a target, so
            // it is passed over.
            if (!bits.any())
                continue;
            int16_t c = -1;
            const RTM_SLACK reduced = graph.compute_negative_cycle_reduction(cycle, targets, &weights, c);
            if (c < 0 || static_cast<uint32_t>(c) >= targets.size())
                continue;
            // The deficit falls on the limiting transfer; once that one is at its minimum, on the
            // next transfer of the cycle that can still give (in its own divisor).
            const double deficit = static_cast<double>(reduced.m_value) - targets[static_cast<uint32_t>(c)].m_value;
            // The deficit is turned into an amount per divisor unit so that it can be moved to
            // another transfer. A target of 100 that must fall to 70 with a divisor of 2 gives -15
            // per unit; a transfer with divisor 1 then gives up 15, and one with divisor 4 gives
            // up 60.
            const double per_unit = deficit / std::max<int32_t>(targets[static_cast<uint32_t>(c)].m_divisor, 1);
            uint32_t k = static_cast<uint32_t>(c);
            // A transfer can give if it is known, enabled and still above its minimum. Without the
            // last test a round could count as progress while leaving all targets unchanged.
            auto can_give = [&](uint32_t x) {
                return x < targets.size() && targets.is_ct_enabled(x) && min_targets[x] < targets[x];
            };
            if (!can_give(k)) {
                k = targets.size();
                // Takes the first transfer of the cycle, in index order, that can still give. If
                // none can, the cycle is left as it is, and the search ends once no other cycle
                // lowers a target either.
                for (uint32_t x = 0; x < bits.size(); ++x)
                    if (bits[x] && can_give(x)) {
                        k = x;
                        break;
                    }
                if (k == targets.size())
                    continue;
            }
            const int32_t d = std::max<int32_t>(targets[k].m_divisor, 1);
            // Rounding down makes the step at least as large as the deficit asks: -7.5 becomes -8.
            // The upper limit of -1 keeps a deficit of zero from producing a round without
            // progress.
            const int64_t step = std::min<int64_t>(-1, static_cast<int64_t>(std::floor(per_unit * d)));
            // The sum is formed in 64 bits and limited at the lower end before it is narrowed, so
            // a very low target cannot wrap round to a large positive one.
            RTM_SLACK next(static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(targets[k].m_value) + step,
                                                                  -2147483647)),
                           targets[k].m_divisor);
            if (next < min_targets[k])
                next = min_targets[k];
            rtm_dbg_print("super clock transfer #%03lu: target %s does not hold with the other transfers; backed off "
                          "to %s",
                          static_cast<unsigned long>(k), targets[k].to_string().c_str(), next.to_string().c_str());
            // Written back at once, so the next cycle in the same list is judged against the
            // lowered target.
            targets[k] = next;
            lowered = true;
        }
        if (!lowered)
            break;
    }
    return false;
}

// Makes sure that the final targets can be met at the same time. With joint set, the common solve
// always runs; otherwise it is left out when fewer than two transfers succeeded, or when no
// conflicts were reported and the merged solution passes its check.
bool RTM_RACAD_RETIMING_PREDICTION::hold_targets_together(const RTM_TDB_PER_SCT_RESULT &r,
                                                          const RTM_SLACK_VEC &min_targets, RTM_SLACK_VEC &targets,
                                                          RTM_RETIMING_SOLUTION &solution, bool joint)
{
    // The transfers were searched apart: where their registers meet, the merged solution may not
    // hold for all of them. They are then solved together, and a target that does not hold with
    // the others backs off (only the transfers the failing cycles limit).
    if (!joint && (r.m_succeeded < 2 || (r.m_conflicts.empty() && merged_solution_holds(targets, solution))))
        return true;
    rtm_dbg_print("The targets of %d super clock transfers are solved together", r.m_succeeded);
    if (solve_targets_together(targets, min_targets, solution))
        return true;
    rtm_dbg_print("The targets of the super clock transfers do not hold together; no clock skews in this call");
    // On failure the enabled transfers fall back to the worst slacks they started with, so the
    // reported targets promise no gain. The solution is emptied as well, and the false result
    // tells the caller that there is nothing to apply.
    for (uint32_t i = 0; i < targets.size(); ++i)
        if (targets.is_ct_enabled(i))
            targets[i] = m_wc_slack_per_super_ct[i];
    solution.clear();
    return false;
}

bool RTM_RACAD_RETIMING_PREDICTION::run_target_search(RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution)
{
    // The search starts a guard band below the worst slacks: the weights round the requirement
    // shares down, so the worst slack itself may just fail.
    RTM_SLACK_VEC low = m_wc_slack_per_super_ct;
    // With a guard band of 10, a worst slack of -500 gives a low bound of -510. The bound is kept
    // as min_targets, which limits how far the common solve may back off and serves in the final
    // check.
    low.subtract_from_enabled(RTM_CFG::RTM_RACAD_ABS_MIN_BOUND_GUARDBAND);
    const RTM_SLACK_VEC min_targets = low;
    bool found = false;
    if (RTM_CFG::RTM_RACAD_BINARY_SOLVE_PER_CT_DISABLE || is_mcf_router_call()) {
        // The all-transfer search: upper targets under the frequency cap, transfers that end below
        // their minimum dropped. A min-cost-flow router call starts its stage from it, as its
        // adjustments do.
        found = run_all_sct_solver(min_targets, targets, solution);
        // No step held: the search's low bounds were only assumed feasible, so no transfer has a
        // prediction (as when the per-transfer searches all fail).
        if (!found)
            for (uint32_t i = 0; i < targets.size(); ++i)
                targets.set_ct_enabled(i, false);
    } else {
        // Searches each transfer by itself from its low bound. The targets and the merged solution
        // are taken over first and then corrected in place by hold_targets_together.
        const RTM_TDB_PER_SCT_RESULT r =
            search_targets_from(low, m_call_stats != nullptr ? &m_call_stats->bins[1] : nullptr);
        targets = r.m_final_targets;
        found = r.m_succeeded > 0;
        solution = r.m_solution;
        // The common solve is reached only when a transfer succeeded, because of the
        // short-circuit. If it fails, found turns false and the flip solve below does not run.
        found = found && hold_targets_together(r, min_targets, targets, solution, false);
    }
    lap("done_binary");

    rtm_dbg_print("[CALL=%d] Final targets:", s_racad_call_count);
    for (uint32_t i = 0; i < targets.size(); ++i)
        if (targets.is_ct_enabled(i))
            rtm_dbg_print("super clock transfer #%03lu: final target is %s", static_cast<unsigned long>(i),
                          targets[i].to_string().c_str());
    if (RTM_CFG::RTM_RACAD_CHECK_FINAL_TARGET && !RTM_CFG::RTM_RACAD_NO_DISABLE_SUPERCTS) {
        rtm_dbg_print("check final target to orig min target");
        // Disables a transfer whose result fell below the starting bound, since its skews would
        // make the timing worse than before. A target equal to the bound is kept.
        for (uint32_t i = 0; i < targets.size(); ++i)
            if (targets.is_ct_enabled(i) && targets[i] < min_targets[i]) {
                rtm_dbg_print("no clock skew is applied for super clock transfer #%03lu, as final target (%s) is worse "
                              "than orig min target (%s)",
                              static_cast<unsigned long>(i), targets[i].to_string().c_str(),
                              min_targets[i].to_string().c_str());
                targets.set_ct_enabled(i, false);
            }
    }
    if (found && flip_solve_runs_in_this_call())
        run_flip_solve(targets, solution);
    lap("done_flip_solve");
    return found;
}

void RTM_RACAD_RETIMING_PREDICTION::perform_retiming_prediction()
{
    if (RTM_CFG::RTM_INTERCEPT_BEFORE_RACAD) {
        // A debugging aid: a moment to attach a debugger.
        std::printf("Press Enter to continue into RACAD...\n");
        std::fflush(stdout);
        std::getchar();
    }
    // Counted before the work starts, so a call that ends early is counted too. The number names
    // the dump files and selects the call for the debugging switches.
    ++s_racad_call_count;
    // The skews of an earlier call must have been removed by now. If they were still in the
    // netlist, the new analysis would build on them, and the record needed to take them out is
    // cleared a few lines below.
    if (m_adjusted_skew_is_applied)
        RTM_INTERNAL_ERROR("!m_adjusted_skew_is_applied");
    RTM_ASSERT(m_racad_timing_analysis != nullptr);
    static const char *const banner[] = {
        "####   ###   ####  ###  ####     #         #                   # #",
        "#   # #   # #     #   # #   #       ###    #     ##  # ##  ##  # #",
        "####  ##### #     ##### #   #    # ##      ###  #### ##   #### # #",
        "#  #  #   # #     #   # #   #    #   ##    #  # #    #    #",
        "#   # #   #  #### #   # ####     # ###     #  #  ### #     ### # #",
    };
    for (const char *line : banner)
        rtm_dbg_print("\n\t%s", line);
    rtm_dbg_print("HIPI racad retiming prediction: call=%d", s_racad_call_count);
    RTM_RACAD_CALL_STATS_SCOPE stats(s_racad_runtime_stats, RTM_CFG::RTM_RACAD_PRINT_DETAILED_RUNTIME_INFO);
    const CALL_STATS_BINDING binding(m_call_stats, stats.record());
    m_last_error.clear();
    m_applied_clock_skews.clear();
    m_final_targets = RTM_SLACK_VEC();

    const bool rebuilt = process_tdb_netlist_for_racad_restrictions();
    // The engine objects of the restriction rules and the hold rule run with the rules below.
    lap("done_tdb_op1");
    // The outputs are already empty here. Clearing the solution flag makes
    // is_racad_prediction_usable answer false, so the host does not take an older prediction for
    // the result of this call.
    if (m_tdb_netlist == nullptr) {
        m_last_error = "there is no timing netlist";
        rtm_dbg_print("RACAD: %s; the call does nothing", m_last_error.c_str());
        m_has_prev_solution = false;
        return;
    }
    // A failed host analysis ends the call without a prediction (and without stored delays).
    if (!m_racad_timing_analysis->run_timing_analysis(m_tdb_netlist, m_corner)) {
        m_last_error = m_racad_timing_analysis->get_error();
        rtm_dbg_print("RACAD: timing analysis failed (%s); the call does nothing", m_last_error.c_str());
        // The stored skews are dropped as well, so they cannot be re-applied after an analysis
        // that failed.
        m_prev_clock_skews.clear();
        m_has_prev_solution = false;
        return;
    }
    // Cleared after the analysis has succeeded, not when the netlist is taken over. If the
    // analysis fails, the flag stays as it was, and a refresh that was pending makes the next call
    // rebuild.
    m_tdc_is_refreshed = false;
    // Without a kept graph the host's stored edge slacks are brought down to this analysis.
    if (!rebuilt && m_tdb_cg_adapter == nullptr)
        m_racad_timing_analysis->update_tdb_edges_wc_slack(m_tdb_netlist, true);
    m_racad_timing_analysis->compute_wc_slack_per_edge();
    if (RTM_CFG::RTM_RACAD_DUMP_TDB_NETLIST_PER_CALL &&
        (rebuilt || RTM_CFG::RTM_RACAD_VERBOSE_CALL == -1 || RTM_CFG::RTM_RACAD_VERBOSE_CALL == s_racad_call_count))
        dump_tdb_netlist();
    lap("done_timing_analysis");
    // New timing data, or transfers the restriction data does not know: restrictions and graph
    // are made anew.
    const bool regenerate =
        rebuilt ||
        m_super_ct_movable_regs_count.size() != static_cast<size_t>(m_racad_timing_analysis->get_num_super_cts()) + 1;
    // Which router-only holds the kept graph must take in or give up.
    bool first_router_reuse = false, second_router_reuse = false;
    if (s_racad_router_call_count == 1) {
        first_router_reuse = !regenerate;
    } else if (RTM_CFG::RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_SA_ONLY && s_racad_router_call_count == 2) {
        // The holds end before this call counts the movable registers and builds or refreshes
        // the graph; a kept graph gives up their edges.
        second_router_reuse = !regenerate;
        m_extra_dont_touch_regs_for_router_only.clear();
    }
    // When the restrictions are kept, the pointer stays null and the tables of the earlier call
    // remain in use. Code below tests the pointer to know whether new engine objects exist.
    std::unique_ptr<RACAD_ENGINE_OBJECTS> objects = regenerate ? identify_restrictions() : nullptr;
    // The router-only holds are settled before the movable registers are counted. Counted earlier,
    // a transfer whose registers are all held would still look worth searching.
    identify_registers_with_hold_violations();
    identify_non_depop_registers_as_dont_touch();
    count_movable_registers();
    compute_wc_slack_per_super_ct();
    if (objects != nullptr)
        identify_skippable_nodes(*objects);
    // The engine objects serve the restriction rules and are released before the solve begins.
    objects.reset();
    if ((RTM_CFG::RTM_DONT_TOUCH_VERBOSE || RTM_CFG::RTM_RACAD_DUMP_GRAPHS) &&
        (regenerate || first_router_reuse || second_router_reuse || !m_additional_dont_touch_tdb_nodes.empty()))
        dump_dont_touch_tdb_nodes();
    print_slack_histogram("Pre-RACAD");
    // The per-edge worst slacks came with the analysis above.
    lap("done_tdb_op2");
    lap("done_timing_analysis_2");

    rtm_dbg_print("[CALL=%d] Worst-case slacks:", s_racad_call_count);
    for (uint32_t i = 0; i < m_wc_slack_per_super_ct.size(); ++i) {
        if (m_super_ct_movable_regs_count[i] == 0)
            continue;
        rtm_dbg_print("super clock transfer #%03lu: wc_slack: %s", static_cast<unsigned long>(i),
                      m_wc_slack_per_super_ct[i].to_string().c_str());
        if (!m_wc_slack_per_super_ct.is_ct_enabled(i))
            rtm_dbg_print("                 : is disabled as %s",
                          "no valid worst-case slack is found / wc_slack is above target");
    }
    // Kept in every call, so that the host can always ask for them.
    m_input_wc_slacks.clear();
    // Taken before any skew is applied, so these are the slacks of the design as it came in.
    // get_original_wc_slacks returns them later.
    for (uint32_t i = 0; i < m_wc_slack_per_super_ct.size(); ++i)
        m_input_wc_slacks.push_back(m_wc_slack_per_super_ct[i].m_value);

    RTM_SLACK_VEC targets;
    lap("pre_cts");
    // A call that balances may start from no skews at all, or from the previous call's.
    bool run_cts = true;
    // This picks the starting point for balancing: no skews at all, or those of the previous call.
    // The previous ones are used only while restrictions and graph are unchanged, because they
    // were computed for that state. In the remaining cases continuous retiming runs first.
    if (m_run_slack_balancing && run_balancing_in_this_call()) {
        if (RTM_CFG::RTM_RACAD_BALANCE_SKIP_CTS_RETIMING) {
            rtm_dbg_print("Skip continuous retiming");
            run_cts = false;
        } else if (RTM_CFG::RTM_RACAD_BALANCE_INIT_WITH_PREV_CLK_SOLN && !regenerate && !first_router_reuse &&
                   !second_router_reuse) {
            rtm_dbg_print("Use previously stored clock adjustment as starting point for the balancing algorithm");
            rtm_dbg_print("(Instead of running continuous retiming from scratch)");
            // Corner 0 and the long-path setting apply the stored values without scaling. The
            // applied record can therefore be set equal to the stored one in the next line, and
            // balancing continues from it.
            reuse_previous_retiming_aware_timing_prediction_clock_delays(0, false, false);
            m_applied_clock_skews = m_prev_clock_skews;
            run_cts = false;
        }
    }
    if (run_cts) {
        run_continuous_retiming(regenerate, first_router_reuse, second_router_reuse, targets);
    } else {
        // Balancing works from the worst slacks the call started with.
        targets = m_wc_slack_per_super_ct;
        // The stages of continuous retiming did not run, but their laps are recorded so that the
        // statistics of all calls have the same stages in the same order.
        for (const char *name : {"done_make_adapter", "done_cts_graph_ops", "done_binary", "done_flip_solve",
                                 "done_skew"})
            lap(name);
    }
    cap_targets_at_skipped_paths(targets);
    lap("done_cts");
    if (m_run_slack_balancing && run_balancing_in_this_call())
        adjust_clock_skews_to_balance_slacks(targets, false);
    lap("done_balancing");
    dump_clock_skews("rtm_bskew_final_clock_skew_adjustment_run" + std::to_string(s_racad_call_count) + ".txt");
    m_final_targets = targets;
    // Storing keeps the slacks the host's analysis reached with the skews (continuous retiming).
    if (!m_store_wc_slacks) {
        // Without stored analysis slacks the final target serves as the prediction for an enabled
        // transfer. A disabled one has no target to promise and reports its worst slack from the
        // start of the call.
        m_predicted_wc_slacks.clear();
        for (uint32_t i = 0; i < m_wc_slack_per_super_ct.size(); ++i)
            m_predicted_wc_slacks.push_back(targets.size() > i && targets.is_ct_enabled(i)
                                                ? targets[i].m_value
                                                : m_wc_slack_per_super_ct[i].m_value);
    }
    // Keeps a copy that survives the removal of the applied skews, so the host can have them put
    // back later. The keys are edge pointers, which makes the copy meaningful for this netlist
    // only.
    m_prev_clock_skews = m_applied_clock_skews;
    m_has_prev_solution = true;
    // The skews of this call went in for the default corner and unscaled. Without this reset, a
    // removal through the stored map would use the factors of an older re-application and take out
    // different amounts.
    m_reapply_clock_skews_at_delay_corner = 0;
    m_reapply_clock_skews_in_short_path = false;
    // Imported restrictions serve one full prediction. The host has to import them again before
    // the next call if they should still apply.
    m_additional_dont_touch_tdb_nodes.clear();
    lap("done_call");
    rtm_dbg_print("HIPI racad retiming prediction: Done! call=%d", s_racad_call_count);
    // A debugging aid: stop the compile right after the named call (the profile and the debug
    // log are written out as at any normal exit).
    if (RTM_CFG::RTM_RACAD_EXIT_AFTER_CALL == s_racad_call_count) {
        rtm_dbg_print("RACAD Early Exiting...");
        std::fflush(nullptr);
        std::exit(0);
    }
}

// Does the first part of a full call, up to the restrictions and the slack report, and then stops
// without a graph, a search or skews. The restrictions are identified anew each time, even when
// the netlist is unchanged.
void RTM_RACAD_RETIMING_PREDICTION::generate_dont_touch_data_only(std::unordered_set<uint32_t> *dt_atom_ids)
{
    ++s_racad_call_count;
    if (m_adjusted_skew_is_applied)
        RTM_INTERNAL_ERROR("!m_adjusted_skew_is_applied");
    rtm_dbg_print("HIPI generate_dont_touch_data_only: call=%d", s_racad_call_count);
    // Every lap a full call records, those after the restriction data back to back.
    RTM_RACAD_CALL_STATS_SCOPE stats(s_racad_runtime_stats, RTM_CFG::RTM_RACAD_PRINT_DETAILED_RUNTIME_INFO);
    const CALL_STATS_BINDING binding(m_call_stats, stats.record());
    process_tdb_netlist_for_racad_restrictions();
    lap("done_tdb_op1");
    if (m_tdb_netlist == nullptr || !m_racad_timing_analysis->run_timing_analysis(m_tdb_netlist, m_corner))
        return;
    m_tdc_is_refreshed = false;
    m_racad_timing_analysis->compute_wc_slack_per_edge();
    lap("done_timing_analysis");
    std::unique_ptr<RACAD_ENGINE_OBJECTS> objects = identify_restrictions();
    identify_registers_with_hold_violations();
    identify_non_depop_registers_as_dont_touch();
    count_movable_registers();
    compute_wc_slack_per_super_ct();
    identify_skippable_nodes(*objects);
    objects.reset();
    if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE || RTM_CFG::RTM_RACAD_DUMP_GRAPHS)
        dump_dont_touch_tdb_nodes();
    print_slack_histogram("Pre-RACAD");
    lap("done_tdb_op2");
    // The restriction data inside the object is complete at this point. The id list is an extra
    // for callers that pass a set.
    if (dt_atom_ids == nullptr)
        return;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || !(get_racad_dont_touch_type(static_cast<uint32_t>(i), nullptr) ||
                                 is_zero_limit_vlat_register(static_cast<uint32_t>(i))))
            continue;
        // Nodes without an atom have a negative id and are left out. Ids are added to what the
        // caller's set already contains, and several nodes of one atom give one entry, so the
        // printed number is the size of the whole set.
        if (node->get_atom_id() >= 0)
            dt_atom_ids->insert(static_cast<uint32_t>(node->get_atom_id()));
    }
    rtm_dbg_print("%u atoms are don't touch", static_cast<unsigned>(dt_atom_ids->size()));
}

// ---------------------------------------------------------------- clock skews

void RTM_RACAD_RETIMING_PREDICTION::add_clock_edge_delay(TDB_EDGE *edge, int32_t delay)
{
    // The same amount goes into the maximum and the minimum delay, so the clock arrival moves as a
    // whole for setup and hold analysis. Changing one alone would widen or narrow the spread
    // between them.
    edge->add_delay(TDB_MAX, delay, m_corner);
    edge->add_delay(TDB_MIN, delay, m_corner);
}

// Adds the skew to all valid clock edges of a node and returns how many there were. A result of 0
// tells the caller that the wanted skew had no effect on the netlist.
int32_t RTM_RACAD_RETIMING_PREDICTION::apply_clock_skew_to_node(const TDB_NODE *node, int32_t skew,
                                                               std::unordered_map<const TDB_EDGE *, int32_t> &map)
{
    int32_t count = 0;
    for (auto it = node->begin_clock_edges(); it != node->end_fanin(); ++it) {
        TDB_EDGE *e = *it;
        if (e == nullptr || !e->is_valid())
            continue;
        add_clock_edge_delay(e, skew);
        // The map holds the negated sum of what was added to an edge. After skews of 30 and 10 the
        // entry is -40, and adding the entry to the edge once brings back the original delay.
        map[e] -= skew;
        ++count;
    }
    if (count == 0 && RTM_CFG::RTM_RACAD_VERBOSE)
        rtm_dbg_print("Warning - Can't apply clk skew of %d on %d (%s), as it has no clock edge", skew,
                      static_cast<int>(node->get_id()), node->get_name().c_str());
    return count;
}

// Writes a solution into the clock edges of the netlist, records how to undo it and returns the
// number of edges changed. It needs the netlist, the graph and a solution with a value for each
// timing node.
int32_t RTM_RACAD_RETIMING_PREDICTION::adjust_clock_skews_based_on_solution(const RTM_RETIMING_SOLUTION &solution,
                                                                           const RTM_SLACK_VEC &targets)
{
    RTM_ASSERT(m_tdb_netlist != nullptr && m_tdb_cg_adapter != nullptr);
    // When balancing is on, the skews go in unscaled. Otherwise they are multiplied by the
    // adjusted-skew factor.
    const bool scale = !m_run_slack_balancing;
    if (scale)
        rtm_dbg_print("clock skews are scaled by %g", static_cast<double>(m_clock_adjusted_skews_scaling_factor));
    // Starts from what is already applied, so a second solution adds to the first and one removal
    // still undoes both.
    std::unordered_map<const TDB_EDGE *, int32_t> copy = m_applied_clock_skews;
    const int n = m_racad_timing_analysis->get_num_super_cts();
    if (n > 32766)
        RTM_INTERNAL_ERROR("u < (unsigned) std::numeric_limits<short>::max()");
    // Per super clock transfer (index n: keepers without exactly one) the clock edges adjusted,
    // the total and the largest absolute skew.
    std::vector<int32_t> sct_edges(static_cast<size_t>(n) + 1, 0), sct_max(static_cast<size_t>(n) + 1, 0);
    std::vector<int64_t> sct_total(static_cast<size_t>(n) + 1, 0);
    int64_t total = 0;
    int32_t max_abs = 0, edges = 0, no_clock_edge = 0, dt_warnings = 0, direction_violations = 0;
    // Keepers, and the nodes where a clock is defined (clock sources), found before any delay
    // changes: a changed netlist would make the clock-source test analyse the timing anew.
    std::vector<int> timing_nodes;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i)
        if (const TDB_NODE *node = m_tdb_netlist->get_live_node(i); node != nullptr && rtm_is_timing_node(node))
            timing_nodes.push_back(i);
    for (const int i : timing_nodes) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        const int c = m_racad_timing_analysis->get_single_sct_of_node(static_cast<uint32_t>(i));
        // Applies to nodes with exactly one transfer. Those with none or several have the index n
        // and go on to the next tests.
        if (RTM_CFG::RTM_RACAD_NO_CLOCK_SKEW_ON_DISABLE_CTS && c < n &&
            !(static_cast<uint32_t>(c) < targets.size() && targets.is_ct_enabled(static_cast<uint32_t>(c))))
            continue;
        if (RTM_CFG::RTM_RACAD_NO_CLOCK_SKEW_ON_UNCONNECTED_NODES &&
            !m_tdb_cg_adapter->is_node_connected(static_cast<uint32_t>(i)))
            continue;
        // The sign turns round here: a solution value of 40 becomes a skew of -40, which takes 40
        // off the clock edge delay and leaves +40 in the undo map.
        int32_t s = -solution[static_cast<size_t>(i)];
        if (s != 0 && get_racad_dont_touch_type(static_cast<uint32_t>(i), nullptr)) {
            // The skew is dropped for a restricted node in every case; the limit of 20 concerns
            // just the messages, so that a large design does not flood the log.
            if (dt_warnings++ < 20) {
                if (node->is_keeper())
                    rtm_dbg_print("WARNING - DONT_TOUCH node has clock skew: (%d) %s - skipped", i,
                                  node->get_name().c_str());
                else
                    rtm_dbg_print("NOTE - DONT_TOUCH non-keeper node (clock source) has clock skew: (%d) %s - skipped",
                                  i, node->get_name().c_str());
            }
            continue;
        }
        if (s != 0) {
            // The cast cuts towards zero, so scaling does not enlarge a skew through rounding: -35
            // with a factor of 0.9 is -31.5 and becomes -31.
            if (scale)
                s = static_cast<int32_t>(static_cast<float>(s) * m_clock_adjusted_skews_scaling_factor);
            const int32_t e = apply_clock_skew_to_node(node, s, copy);
            if (e < 1) {
                ++no_clock_edge;
            } else {
                const size_t k = static_cast<size_t>(std::clamp(c, 0, n));
                edges += e;
                total += std::abs(s);
                max_abs = std::max(max_abs, std::abs(s));
                sct_edges[k] += e;
                sct_total[k] += std::abs(s);
                sct_max[k] = std::max(sct_max[k], std::abs(s));
            }
        }
        // Counts moves against a one-direction setting for the warning below. The skew has already
        // been applied at this point and stays.
        if ((s > 0 && RTM_CFG::RTM_RACAD_FORWARD_ONLY) || (s < 0 && RTM_CFG::RTM_RACAD_BACKWARD_ONLY))
            ++direction_violations;
    }
    rtm_dbg_print("Total Abs Adjusted Clock Skews = %d", static_cast<int>(total));
    rtm_dbg_print("Max Abs Adjusted Clock Skews = %d", max_abs);
    rtm_dbg_print("Avg Abs Adjusted Clock Skews = %.0f", edges ? static_cast<double>(total) / edges : 0.0);
    rtm_dbg_print("Number of Clock edges adjusted = %d", edges);
    auto avg = [&](size_t k) { return sct_edges[k] ? static_cast<double>(sct_total[k]) / sct_edges[k] : 0.0; };
    for (int j = 0; j < n; ++j) {
        if (RTM_CFG::RTM_RACAD_NO_CLOCK_SKEW_ON_DISABLE_CTS &&
            !(static_cast<uint32_t>(j) < targets.size() && targets.is_ct_enabled(static_cast<uint32_t>(j))))
            continue;
        const size_t k = static_cast<size_t>(j);
        rtm_dbg_print("Call=%d - clk stat - SCT %d: Total=%d Max=%d Avg=%.0f Num=%d", s_racad_call_count, j,
                      static_cast<int>(sct_total[k]), sct_max[k], avg(k), sct_edges[k]);
    }
    const size_t none = static_cast<size_t>(n);
    rtm_dbg_print("Call=%d - clk stat - SCT none: Total=%d Max=%d Avg=%.0f Num=%d", s_racad_call_count,
                  static_cast<int>(sct_total[none]), sct_max[none], avg(none), sct_edges[none]);
    if (no_clock_edge)
        rtm_dbg_print("WARNING - %d of keepers have clk delay adjustment but have no clock edges", no_clock_edge);
    if (direction_violations)
        rtm_dbg_print("WARNING - %d of keepers have %s move which should be disabled.", direction_violations,
                      RTM_CFG::RTM_RACAD_FORWARD_ONLY ? "forward" : "backward");
    // The record and the flag are updated together once all edges are done. The flag is set even
    // if no skew was written, and the next full call expects a removal to have cleared it.
    m_applied_clock_skews = std::move(copy);
    m_adjusted_skew_is_applied = true;
    m_max_abs_adjusted_skew = max_abs;
    return edges;
}

// Takes applied delays out of the netlist again. The arguments pick the record to work from: what
// is applied now, the stored skews of the last call, or the stored unbalanced ones.
void RTM_RACAD_RETIMING_PREDICTION::restore_original_clock_skew(bool use_previous, bool other_solution)
{
    if (m_tdb_netlist == nullptr) {
        rtm_dbg_print("No TDB_NETLIST is found, skip RTM_RACAD_RETIMING_PREDICTION::restore_original_clock_skew");
        return;
    }
    if (s_racad_call_count == 0) {
        rtm_dbg_print("RACAD is not called once; skip");
        return;
    }
    std::unordered_map<const TDB_EDGE *, int32_t> &map =
        use_previous ? (other_solution ? m_prev_unbalanced_clock_skews : m_prev_clock_skews) : m_applied_clock_skews;
    if (use_previous && map.empty()) {
        if (other_solution)
            m_adjusted_skew_is_applied = false;
        return;
    }
    // Nothing applied: nothing to take out (a second removal is harmless).
    if (!m_adjusted_skew_is_applied)
        return;
    // The maps refer to edges of the netlist that received the skews. Once the timing data has
    // been refreshed, those edges can no longer be assumed to carry the delays, so taking them out
    // would falsify the timing.
    if (m_tdc_is_refreshed)
        RTM_INTERNAL_ERROR("!m_tdc_is_refreshed");
    if (use_previous) {
        // The stored delays went in scaled for the corner and the path kind of the re-application:
        // the same amounts come out.
        if (m_reapply_clock_skews_in_short_path) {
            if (short_path_attenuation_applies())
                rtm_dbg_print("restored in short path -- scaling factor will be determined by magnitude of clock skew");
            else
                rtm_dbg_print("restored in short_path -- scaled by %g",
                              static_cast<double>(m_min_timing_analysis_scaling_factor));
        }
        // A re-application added the negated result of reapplied_clock_delay, and the same
        // function gives the amount here, so both cancel exactly, rounding included. This depends
        // on the corner and path kind still being those that were set when the skews went in.
        for (const auto &[edge, v] : map)
            add_clock_edge_delay(const_cast<TDB_EDGE *>(edge), reapplied_clock_delay(v));
    } else {
        // The entries are already negated sums of what went in, so they are added unchanged: an
        // edge that received 40 has the entry -40.
        for (const auto &[edge, v] : map)
            add_clock_edge_delay(const_cast<TDB_EDGE *>(edge), v);
    }
    // The record of what a re-application added goes with it.
    m_applied_clock_skews.clear();
    m_adjusted_skew_is_applied = false;
}

// Corner 0 is the one the skews were computed for and needs no factor. Corners 1 and 2 scale them
// by the configured ratio for the fast and the slow-cold corner; another number is an internal
// error.
float RTM_RACAD_RETIMING_PREDICTION::get_delay_corner_scaling_ratio(int delay_corner) const
{
    switch (delay_corner) {
    case 0:
        return 1.0f;
    case 1:
        rtm_dbg_print("\tat fast timing corner -- scaled clock skew by %g",
                      static_cast<double>(static_cast<float>(RTM_CFG::RTM_RACAD_MIN_CORNER_SCALING_FACTOR)));
        return RTM_CFG::RTM_RACAD_MIN_CORNER_SCALING_FACTOR;
    case 2:
        rtm_dbg_print("\tat slow-cold timing corner -- scaled clock skew by %g",
                      static_cast<double>(static_cast<float>(RTM_CFG::RTM_RACAD_MAX_SLOW_CORNER_SCALING_FACTOR)));
        return RTM_CFG::RTM_RACAD_MAX_SLOW_CORNER_SCALING_FACTOR;
    default:
        RTM_INTERNAL_ERROR("Unknown TDC_ACCESSORIES_DELAY_CORNER");
    }
    return 1.0f;
}

// Chooses between two ways to reduce skews on short paths. When it is true the reduction depends
// on the size of the skew, otherwise one fixed ratio is used. Applying, removing and logging all
// ask here, so that they agree.
bool RTM_RACAD_RETIMING_PREDICTION::short_path_attenuation_applies() const
{
    return m_mcf_slack_allocation_ran || RTM_CFG::RTM_RACAD_SP_PW_LINEAR_ATTENUATION ||
           RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_SOLVER;
}

int32_t RTM_RACAD_RETIMING_PREDICTION::reapplied_clock_delay(int32_t v) const
{
    const float q = get_delay_corner_scaling_ratio(m_reapply_clock_skews_at_delay_corner);
    // A ratio of exactly 1 leaves the integer alone. A trip through float would be inexact for
    // values beyond 24 bits.
    if (q != 1.0f)
        v = static_cast<int32_t>(static_cast<float>(v) * q);
    // The short-path reduction works on the result of the corner scaling, and each step cuts
    // towards zero. A stored value of -101 with a corner ratio of 0.5 becomes -50, and a fixed
    // short-path ratio of 0.5 then makes it -25.
    if (m_reapply_clock_skews_in_short_path)
        v = static_cast<int32_t>(short_path_attenuation_applies()
                                     ? short_path_attenuated_skew(v)
                                     : static_cast<float>(v) * m_min_timing_analysis_scaling_factor);
    return v;
}

void RTM_RACAD_RETIMING_PREDICTION::remove_retiming_aware_timing_prediction_clock_delays(bool use_previous,
                                                                                        bool other_solution)
{
    if (is_dont_touch_data_only_call())
        return;
    rtm_dbg_print("remove_retiming_aware_timing_prediction_clock_delays (use_previous: %s)", use_previous ? "T" : "F");
    restore_original_clock_skew(use_previous, other_solution);
}

// Puts the stored skews back into the netlist, scaled for the asked corner and path kind, and
// returns true if it did. The host can thus analyse other corners with the prediction without
// computing it again.
bool RTM_RACAD_RETIMING_PREDICTION::reuse_previous_retiming_aware_timing_prediction_clock_delays(int delay_corner,
                                                                                                bool short_path,
                                                                                                bool report_fmax)
{
    if (is_dont_touch_data_only_call())
        return false;
    if (m_tdb_netlist == nullptr) {
        rtm_dbg_print("No TDB_NETLIST is found, skip "
                      "RTM_RACAD_RETIMING_PREDICTION::reuse_previous_retiming_aware_timing_prediction_clock_delays");
        return false;
    }
    if (s_racad_call_count == 0) {
        rtm_dbg_print("RACAD is not called once; skip");
        return false;
    }
    if (report_fmax && !RTM_CFG::RTM_RACAD_REPORT_FMAX_USING_OTHER_SOLN)
        return false;
    // An Fmax report takes the unbalanced delays of a call that balanced, and balances the
    // delays of a call that did not.
    const std::unordered_map<const TDB_EDGE *, int32_t> *source = &m_prev_clock_skews;
    bool balance = false;
    if (report_fmax) {
        // An Fmax report describes the default corner and long paths, so other arguments are an
        // internal error there.
        if (delay_corner != 0 || short_path)
            RTM_INTERNAL_ERROR("is_default_slow_corner && !is_short_path");
        if (run_balancing_in_this_call()) {
            rtm_dbg_print("====== REPORT FMAX --- normal non-balanced RACAD solution ======");
            source = &m_prev_unbalanced_clock_skews;
        } else {
            rtm_dbg_print("====== REPORT FMAX --- run balancing on existing RACAD solution ======");
            balance = true;
        }
    }
    // A second application on top of a first is refused, because the delays would be counted
    // twice. An empty record ends the call too, except for an Fmax report, which can still balance
    // from nothing.
    if ((source->empty() && !report_fmax) || m_adjusted_skew_is_applied)
        return false;
    if (delay_corner < 0 || delay_corner > 2)
        RTM_INTERNAL_ERROR("Unknown TDC_ACCESSORIES_DELAY_CORNER");
    rtm_dbg_print("Re-apply previously computed clock skew based on retiming aware cad timing analysis on the "
                  "tdb_netlist");
    // Remembered for restore_original_clock_skew, which has to derive the same amounts when it
    // removes the delays through the stored record.
    m_reapply_clock_skews_at_delay_corner = delay_corner;
    m_reapply_clock_skews_in_short_path = short_path;
    if (short_path) {
        if (short_path_attenuation_applies())
            rtm_dbg_print("\tat short path -- scaling factor will be determined by magnitude of clock skew");
        else
            rtm_dbg_print("\tat short path -- scaled clock skew by %g",
                          static_cast<double>(m_min_timing_analysis_scaling_factor));
    }
    // The stored values are negated sums: the delay to add is the negated value, scaled. What
    // goes in is also kept as applied, so that either removal takes out exactly that.
    m_applied_clock_skews.clear();
    int64_t total = 0;
    for (const auto &[edge, v] : *source) {
        // A stored entry of -40 with a ratio of 0.5 gives a delay of +20, and the applied record
        // then holds -20. Removing through that record adds -20 and returns the edge to its
        // original delay.
        const int32_t delay = -reapplied_clock_delay(v);
        add_clock_edge_delay(const_cast<TDB_EDGE *>(edge), delay);
        m_applied_clock_skews[edge] -= delay;
        total += delay < 0 ? -static_cast<int64_t>(delay) : delay;
    }
    rtm_dbg_print("Added abs clk adj stat: Total=%d Avg=%.0f Num=%d", static_cast<int32_t>(total),
                  source->empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(source->size()),
                  static_cast<int32_t>(source->size()));
    m_adjusted_skew_is_applied = true;
    // restore_original_clock_skew refuses to work while the refreshed flag is set. Clearing it
    // here allows the delays just added for another corner to be taken out again.
    if (delay_corner != 0)
        m_tdc_is_refreshed = false;
    if (balance) {
        if (!m_racad_timing_analysis->run_timing_analysis(m_tdb_netlist, m_corner))
            RTM_INTERNAL_ERROR("the timing analysis of an Fmax report failed: %s",
                               m_racad_timing_analysis->get_error().c_str());
        // The slacks are brought up to date with the skews in place before balancing starts,
        // because balancing works from the per-transfer values computed here. This replaces the
        // worst slacks kept from the last prediction.
        m_racad_timing_analysis->update_tdb_edges_wc_slack(m_tdb_netlist, true);
        m_racad_timing_analysis->compute_wc_slack_per_edge();
        compute_wc_slack_per_super_ct();
        adjust_clock_skews_to_balance_slacks(m_wc_slack_per_super_ct, true);
    }
    return true;
}

void RTM_RACAD_RETIMING_PREDICTION::erase_previous_retiming_aware_timing_prediction_solution()
{
    if (is_dont_touch_data_only_call())
        return;
    // With this option the next balancing call may start from the stored skews, so they are kept
    // and the prediction remains marked as available.
    if (RTM_CFG::RTM_RACAD_BALANCE_INIT_WITH_PREV_CLK_SOLN) {
        rtm_dbg_print("Don't erase previous solution as it can be reused");
        return;
    }
    rtm_dbg_print("erase_previous_retiming_aware_timing_prediction_solution");
    // Both stored records go, the final one and the unbalanced one, along with the flag. The
    // prediction then no longer counts as usable until another call succeeds, apart from
    // restriction-data mode.
    m_prev_clock_skews.clear();
    m_prev_unbalanced_clock_skews.clear();
    m_has_prev_solution = false;
}

void RTM_RACAD_RETIMING_PREDICTION::delete_constraint_graph()
{
    rtm_dbg_print("Delete constraint graph");
    // Clears the shared pointer first if it refers to this graph, as the destructor does. The next
    // make_adapter call finds no graph and builds one.
    if (s_active_tdb_cg_adapter == m_tdb_cg_adapter.get())
        s_active_tdb_cg_adapter = nullptr;
    m_tdb_cg_adapter.reset();
}

// ---------------------------------------------------------------- queries

void RTM_RACAD_RETIMING_PREDICTION::import_additional_dont_touches(const std::vector<int> &tdb_node_ids)
{
    // Each import replaces the one before it. The restriction query looks at these nodes last, so
    // a node restricted for another reason keeps reporting that one.
    m_additional_dont_touch_tdb_nodes.clear();
    for (int id : tdb_node_ids)
        m_additional_dont_touch_tdb_nodes.insert(static_cast<uint32_t>(id));
    rtm_dbg_print("Import %u additional don't touches", static_cast<unsigned>(m_additional_dont_touch_tdb_nodes.size()));
}

bool RTM_RACAD_RETIMING_PREDICTION::is_racad_prediction_usable() const
{
    // Three things are required: the timing data has not been refreshed since, at least one call
    // was made, and there is a stored solution. In restriction-data mode the last one is waived,
    // because such calls store none.
    return !m_tdc_is_refreshed && s_racad_call_count != 0 && (m_has_prev_solution || is_dont_touch_data_only_call());
}

// The result has the sign of the stored record, the opposite of the delay that was added: an edge
// delayed by 40 returns -40. An edge the prediction did not touch returns 0.
int32_t RTM_RACAD_RETIMING_PREDICTION::get_edge_value(const TDB_EDGE *edge) const
{
    const auto it = m_prev_clock_skews.find(edge);
    return it != m_prev_clock_skews.end() ? it->second : 0;
}

// The slacks of the last call, one per super clock transfer (empty before the first call): a
// question about slacks never stops the host's run.
void RTM_RACAD_RETIMING_PREDICTION::get_original_wc_slacks(std::vector<int32_t> &out) const
{
    out = m_input_wc_slacks;
}

void RTM_RACAD_RETIMING_PREDICTION::get_predicted_wc_slacks(std::vector<int32_t> &out) const
{
    out = m_predicted_wc_slacks;
}

void RTM_RACAD_RETIMING_PREDICTION::get_super_ct_clocks(std::vector<std::vector<std::pair<int, int>>> &out) const
{
    out.clear();
    for (int sct = 0; sct < m_racad_timing_analysis->get_num_super_cts(); ++sct)
        out.push_back(m_racad_timing_analysis->get_super_ct_clocks(sct));
}

bool RTM_RACAD_RETIMING_PREDICTION::is_clock_pair_super_ct_disabled(int src_clock, int dst_clock) const
{
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    // The pair is looked up among the clock transfers and then mapped to its super clock transfer.
    // Direction matters: source A with destination B is a different pair from B with A. A pair
    // that is not found counts as disabled.
    for (int ct = 0; ct < ta.get_num_cts(); ++ct)
        if (ta.get_ct_clocks(ct) == std::make_pair(src_clock, dst_clock)) {
            const uint32_t s = static_cast<uint32_t>(ta.get_super_ct(ct));
            return !(s < m_wc_slack_per_super_ct.size() && m_wc_slack_per_super_ct.is_ct_enabled(s));
        }
    return true;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_super_ct_skipped(int16_t super_ct, bool keep_above_target) const
{
    const size_t s = static_cast<size_t>(super_ct);
    RTM_ASSERT(super_ct >= 0 && s < m_super_ct_movable_regs_count.size() && s < m_wc_slack_per_super_ct.size());
    // A transfer without movable registers is skipped whatever keep_above_target says, since no
    // skew could change it. That argument only lifts the second reason, a slack already at or
    // above the target.
    if (RTM_CFG::RTM_RACAD_CG_SKIP_NON_MOVABLE_SCTS && m_super_ct_movable_regs_count[s] == 0)
        return true;
    if (keep_above_target || !RTM_CFG::RTM_RACAD_CG_SKIP_ABOVE_MAX_SLACK_TARGET_SCTS)
        return false;
    return m_wc_slack_per_super_ct[static_cast<uint32_t>(s)].m_value >= RTM_CFG::RTM_RACAD_ABS_SLACK_TARGET;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_tdb_edge_skipped(const TDB_EDGE *edge, bool keep_above_target) const
{
    // The value -1 means that the edge has no single transfer. It then cannot be skipped through a
    // transfer, and just the list of skipped LUT RAM edges decides.
    const int s = m_racad_timing_analysis->get_edge_single_sct(static_cast<uint32_t>(edge->get_id()));
    if (s != -1 && is_super_ct_skipped(static_cast<int16_t>(s), keep_above_target))
        return true;
    return m_skipped_lutram_tdb_edges.count(static_cast<uint32_t>(edge->get_id())) != 0;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_tdb_edge_skipped_by_skip_analysis(const TDB_EDGE *edge) const
{
    const size_t id = static_cast<size_t>(edge->get_id());
    // An id beyond the table counts as not skipped. The table is empty after a reset, so until the
    // decisions are recorded the answer is false for all edges.
    return id < m_skip_analysis_skipped_edges.size() && m_skip_analysis_skipped_edges[id] != 0;
}

size_t RTM_RACAD_RETIMING_PREDICTION::get_num_skip_analysis_skipped_edges() const
{
    return static_cast<size_t>(
        std::count(m_skip_analysis_skipped_edges.begin(), m_skip_analysis_skipped_edges.end(), uint8_t(1)));
}

bool RTM_RACAD_RETIMING_PREDICTION::is_tdb_node_super_ct_skipped(uint32_t node_id) const
{
    const int n = m_racad_timing_analysis->get_num_super_cts();
    if (n > 32766)
        RTM_INTERNAL_ERROR("u < (unsigned) std::numeric_limits<short>::max()");
    const int s = m_racad_timing_analysis->get_single_sct_of_node(node_id);
    // The value n stands for a node with no transfer or with several. Such a node is not skipped,
    // because another of its transfers may still need it.
    return s != n && is_super_ct_skipped(static_cast<int16_t>(s), false);
}

bool RTM_RACAD_RETIMING_PREDICTION::is_skippable_tdb_node(uint32_t node_id) const
{
    return m_skippable_comb_tdb_nodes.count(node_id) != 0 || m_dsp_compressor.is_internal(node_id);
}

// Answers whether a node must stay where it is, and optionally why. The sources are asked in a
// fixed order and the first match decides, so the order also settles which reason is reported.
// Most restriction rules, the counting and the skew writing rely on this one query.
bool RTM_RACAD_RETIMING_PREDICTION::get_racad_dont_touch_type(uint32_t node_id, RACAD_DONT_TOUCH_TYPES *reason) const
{
    RACAD_DONT_TOUCH_TYPES r = RACAD_DONT_TOUCH_NONE;
    // Looked up once, as two branches need it. A locked register is restricted; a simple one can
    // be freed from all later reasons by the ignore switch, but not from a hold by the manager,
    // which is tested before it.
    const auto hipi = m_depop_hipi_tdb_nodes.find(node_id);
    if (node_id < m_is_tdb_node_dont_touch.size() && m_is_tdb_node_dont_touch[node_id])
        r = DETERMINED_BY_DONT_TOUCH_MGR;
    else if (hipi != m_depop_hipi_tdb_nodes.end() && hipi->second == 1)
        r = RACAD_DONT_TOUCH_HIPI_REG;
    else if (RTM_CFG::RTM_RACAD_IGNORE_HIPI_DONT_TOUCH && hipi != m_depop_hipi_tdb_nodes.end())
        r = RACAD_DONT_TOUCH_NONE; // a simple depopulated routing-slot register stays free
    else if (const auto it = m_dont_touch_tdb_node_reasons.find(node_id); it != m_dont_touch_tdb_node_reasons.end())
        r = it->second;
    else if (!RTM_CFG::RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS &&
             (m_downstream_min_reg_from_dont_touch.count(node_id) != 0 ||
              m_upstream_min_reg_from_dont_touch.count(node_id) != 0))
        r = RACAD_EXTRA_DONT_TOUCH;
    else if (const auto im = m_implied_restrictions_tdb_nodes.find(node_id);
             im != m_implied_restrictions_tdb_nodes.end() &&
             (im->second == 2 || RTM_CFG::RTM_RACAD_MARK_ALL_IMPLIED_RESTRICTIONS_AS_DONT_TOUCH))
        r = RACAD_IMPLIED_DONT_TOUCH_DUE_TO_OTHER_DONT_TOUCH;
    else if (RTM_CFG::RTM_RACAD_REGS_WITH_IC_MOVE_LIMIT == 0 && m_power_up_care_registers.count(node_id) != 0)
        r = RACAD_DONT_TOUCH_ON_FF_WITH_INITIAL_CONDITION;
    else if (s_racad_router_call_count > 0 && m_extra_dont_touch_regs_for_router_only.count(node_id) != 0)
        r = RACAD_ROUTER_EXTRA_DONT_TOUCH;
    else if (m_additional_dont_touch_tdb_nodes.count(node_id) != 0)
        r = RACAD_IMPORTED_DONT_TOUCH_FROM_API;
    // The reason is written even when the node is free, as RACAD_DONT_TOUCH_NONE, so a caller's
    // variable does not keep a value from an earlier query.
    if (reason != nullptr)
        *reason = r;
    return r != RACAD_DONT_TOUCH_NONE;
}

int RTM_RACAD_RETIMING_PREDICTION::get_implied_restriction(uint32_t node_id) const
{
    const auto it = m_implied_restrictions_tdb_nodes.find(node_id);
    // The result -1 means that no restriction is recorded. A recorded value of 2 always counts as
    // a hold in get_racad_dont_touch_type, other values only when the matching switch is on.
    return it != m_implied_restrictions_tdb_nodes.end() ? it->second : -1;
}

// Guards the queries offered to the host. Node ids are valid for the netlist of the last call, so
// a query after the timing data was refreshed is an internal error and not an answer about some
// other node.
void RTM_RACAD_RETIMING_PREDICTION::check_node_query(uint32_t node_id) const
{
    if (m_tdb_netlist == nullptr || node_id >= static_cast<uint32_t>(m_tdb_netlist->get_node_count()))
        RTM_INTERNAL_ERROR("node_id < m_tdb_netlist->get_node_count()");
    if (m_tdc_is_refreshed)
        RTM_INTERNAL_ERROR("!m_tdc_is_refreshed");
}

bool RTM_RACAD_RETIMING_PREDICTION::is_dont_touch_source_keeper(const TDB_NODE *keeper) const
{
    RTM_ASSERT(keeper != nullptr);
    check_node_query(static_cast<uint32_t>(keeper->get_id()));
    // The keeper sources behind the keeper's data inputs (walking back through combinational
    // nodes, each visited once), each with the worst slack of the timed edge leaving it towards
    // the keeper: the worst of all, and the worst restricted one.
    int32_t worst = k_max_slack_value, worst_restricted = k_max_slack_value;
    int worst_node = -1;
    std::vector<uint8_t> seen(static_cast<size_t>(m_tdb_netlist->get_node_count()), 0);
    std::vector<const TDB_EDGE *> stack;
    auto push_fanin = [&](const TDB_NODE *n) {
        // A register or latch is followed through its synchronous inputs alone, other nodes
        // through all their inputs. Clock edges are dropped in both cases, so the walk stays on
        // data paths.
        const uint32_t kind = n->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ALL;
        for (auto it = n->begin_fanin(kind); it != n->end_fanin(); ++it)
            if (*it != nullptr && (*it)->is_valid() && (*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
                stack.push_back(*it);
    };
    push_fanin(keeper);
    while (!stack.empty()) {
        const TDB_EDGE *e = stack.back();
        stack.pop_back();
        const RTM_RACAD_EDGE_WC_SLACK &rec =
            m_racad_timing_analysis->get_tdb_edge_wc_slack(static_cast<uint32_t>(e->get_id()));
        // An edge without a clock transfer belongs to no timed path. It is left before its source
        // is marked as seen, so the source can still be reached through a timed edge.
        if (rec.m_raw_ct < 0)
            continue;
        const TDB_NODE *src = e->get_src_node();
        const uint32_t id = static_cast<uint32_t>(e->get_src_id());
        if (src == nullptr || seen[id])
            continue;
        seen[id] = 1;
        // Combinational nodes are walked through, while keepers end the walk. What is compared
        // below is therefore just the nearest keepers behind the data inputs.
        if (!src->is_keeper()) {
            push_fanin(src);
            continue;
        }
        if (rec.m_slack.m_value < worst) {
            worst = rec.m_slack.m_value;
            worst_node = static_cast<int>(id);
        }
        if (get_racad_dont_touch_type(id, nullptr) && rec.m_slack.m_value < worst_restricted)
            worst_restricted = rec.m_slack.m_value;
    }
    // Without any source the restriction query is not asked (there is no node -1): nothing
    // restricts the keeper.
    if (worst_node >= 0 && get_racad_dont_touch_type(static_cast<uint32_t>(worst_node), nullptr))
        return true;
    // No restricted source was found, so nothing limits the keeper from this side.
    if (worst_restricted == k_max_slack_value)
        return false;
    // A restricted source also decides when it is nearly as bad as the worst one. With a worst
    // slack of -100 and a guard band of 20, a restricted source at -90 gives true, since -80 is
    // not below -90, while one at -70 gives false. The sum uses 64 bits to avoid overflow.
    return worst == k_max_slack_value ||
           static_cast<int64_t>(worst) + RTM_CFG::RTM_RACAD_SKIP_GUARDBAND >= worst_restricted;
}

// The checked form of get_racad_dont_touch_type for callers that need no reason. The id and the
// freshness of the timing data are verified first.
bool RTM_RACAD_RETIMING_PREDICTION::check_tdb_node(uint32_t node_id) const
{
    check_node_query(node_id);
    return get_racad_dont_touch_type(node_id, nullptr);
}

bool RTM_RACAD_RETIMING_PREDICTION::is_in_vlat_register(uint32_t node_id) const
{
    check_node_query(node_id);
    // True for a register with any recorded limit. This is wider than the zero-limit test used in
    // counting, where a register with room to move still counts as movable.
    return m_in_vlat_registers.count(node_id) != 0;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_out_vlat_register(uint32_t node_id) const
{
    check_node_query(node_id);
    return m_out_vlat_registers.count(node_id) != 0;
}

float RTM_RACAD_RETIMING_PREDICTION::short_path_attenuated_skew(int32_t k) const
{
    // These are static locals, so the configuration is read at the first use in the process. A
    // later change of these options has no effect here.
    static const float t = RTM_CFG::RTM_RACAD_SP_SKEW_THRESHOLD;
    static const float small = RTM_CFG::RTM_RACAD_SMALL_ATTENUATION_FACTOR;
    static const float large = RTM_CFG::RTM_RACAD_LARGE_ATTENUATION_FACTOR;
    const float x = static_cast<float>(k);
    if (std::fabs(x) < t)
        return x * small;
    // Two straight lines that meet at the threshold, so the result has no jump there. With a
    // threshold of 100, a small factor of 0.5 and a large one of 0.8, a skew of 50 gives 25 and a
    // skew of 150 gives 50 * 0.8 + 50 = 90. Negative skews mirror this, so -150 gives -90.
    return k > 0 ? (x - t) * large + t * small : (x + t) * large - t * small;
}

// Derives the targets to aim for from the worst slacks w: the configured slack target for enabled
// transfers, limited on the FM family by the frequency cap, and finally not below w itself.
// Disabled transfers keep their own slack in the first step.
RTM_SLACK_VEC RTM_RACAD_RETIMING_PREDICTION::compute_min_target_slacks(const RTM_SLACK_VEC &w) const
{
    RTM_SLACK_VEC r = w;
    for (uint32_t i = 0; i < r.size(); ++i)
        if (r.is_ct_enabled(i))
            r[i].m_value = RTM_CFG::RTM_RACAD_ABS_SLACK_TARGET;
    if (!m_unit_test_mode && current_family() == DEV_FAMILY_FM) {
        RTM_SLACK_VEC c = r;
        const uint64_t f = static_cast<uint64_t>(std::llround(static_cast<double>(RTM_CFG::RTM_RACAD_FMAX_CAP_MHZ) * 1e6));
        for (uint32_t i = 0; i < c.size(); ++i) {
            // The cap needs a frequency to divide by and a usable divisor. Where either is
            // missing, the illegal value is entered instead of a limit.
            if (f == 0 || c[i].m_divisor < 1)
                c[i].m_value = RTM_SLACK::s_illegal_value;
            else
                c[i].m_value = static_cast<int32_t>(std::llround(c[i].m_divisor - 1e12 / static_cast<double>(f)));
        }
        r = RTM_SLACK_VEC::min(r, c);
    }
    // The last step keeps the cap from asking for less than the design already reaches: if the cap
    // gives 500 and the transfer starts at 600, the target stays at 600.
    return RTM_SLACK_VEC::max(r, w);
}

// Prints the value without its divisor. The illegal marker gets a word of its own, so that it is
// not mistaken for a very large or very small slack in the log.
std::string RTM_RACAD_RETIMING_PREDICTION::racad_slack_text(const RTM_SLACK &s)
{
    return s.m_value == RTM_SLACK::s_illegal_value ? std::string("illegal") : std::to_string(s.m_value);
}
