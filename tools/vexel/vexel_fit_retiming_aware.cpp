// `vexel fit --retiming-aware` (see the header).
#include "tools/vexel/vexel_fit_retiming_aware.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <unordered_set>

#include "flow/rtm_utility.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/amm/amm_user_assignments.h"
#include "host/support/atcl/atcl_package.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_device.h"
#include "host/flow/place/place_criticality.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"

// Last: the Tcl header defines macros (CONST) that other headers use as names.
#include <tcl.h>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The timing netlist of the routed design in the slow and the fast corner, the constraints and
// a setup analysis of both.
bool time_design(CMP_FACADE &facade, const FIT_FLOW_OPTIONS &fo, const std::string &sdc, std::ostream &err,
                 std::string &error)
{
    PTI_DELAY_ANNOTATOR::set_delay_profile(fo.unit_delays ? PTI_DELAY_PROFILE::UNIT : PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(&facade, false);
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    if (!dat.start(PTI_INVOKE_BUILD, false, slow, false) || !dat.start(PTI_INVOKE_LOAD_CORNER, false, fast, false)) {
        error = "timing netlist: " + dat.get_error();
        return false;
    }
    sta_initialize_after_tdb_build();
    sta_set_corners_for_analysis({slow, fast}, {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    tdc_get_constraints().clear();
    if (!sdc.empty()) {
        std::vector<std::string> warnings;
        const bool ok = sta_read_sdc_file(sdc, error, &warnings);
        for (const auto &w : warnings)
            vexel_warning_once(err, w);
        if (!ok)
            return false;
    }
    if (!sta_sx2_compute_slack_for_tdc(true, true)) {
        error = "timing analysis failed: " + sta_get_last_error();
        return false;
    }
    return true;
}

// Under the unit-delay profile the prediction answers what retiming reaches on the unit model:
// the search resolves single picoseconds up to the longest clock period, and hold paths, which
// registers moved through the logic do not have to keep, are not modelled: no short-path
// constraints, and the router's call holds no keeper for its hold slack. The router call's
// min-cost-flow slack allocation is off too: it searches again on critical edges tightened by a
// guard band, which answers a smaller slack than retiming reaches (each unless the user set it).
void unit_delay_prediction_settings()
{
    int32_t longest = 1;
    for (const TDC_CLOCK &c : tdc_get_constraints().clocks())
        longest = std::max(longest, c.period_ps);
    const std::pair<const char *, std::string> settings[] = {
        {"RTM_RACAD_ABS_EPSILON", "1"},
        {"RTM_RACAD_ROUTER_ABS_EPSILON", "1"},
        {"RTM_RACAD_ABS_SLACK_TARGET", std::to_string(longest)},
        {"RTM_RACAD_DONT_MODEL_SHORT_PATH_EDGES", "on"},
        {"RTM_RACAD_ROUTER_DONT_MODEL_SHORT_PATH_EDGES", "on"},
        {"RTM_RACAD_CONSTRAINT_KEEPERS_WITH_HOLD_FAILURES_FOR_ROUTER", "off"},
        {"RTM_RACAD_RUN_MCF_RACAD_FOR_SLACK_ALLOCATION", "off"},
    };
    for (const auto &[key, value] : settings)
        if (!cfg_is_set(key))
            cfg_set_value(key, value);
}

// The device's clock network reaches every register with its own insertion delay, which the host's
// analysis counts in every arrival and required time: the prediction's constraint graph adds the
// launch and capture clock delays to its long-path edges so that their weights are the analysis's
// setup slacks (unless the user set it). The hold edges keep modelling the data paths alone: with
// the clock delays in them a hold path between two held registers would make every target
// infeasible.
void clock_delay_prediction_settings()
{
    if (!cfg_is_set("RTM_RACAD_ADD_LP_CLK_DELAY_TO_TDB_CG"))
        cfg_set_value("RTM_RACAD_ADD_LP_CLK_DELAY_TO_TDB_CG", "on");
    // The router's call reports the prediction: its skews go in whole, so that they reach the
    // slack the summary reports (a fraction of the least skews of the min-cost-flow stage, or of
    // the search's, falls short of it). The placer's call keeps its fraction for the criticality.
    for (const char *key : {"RTM_RACAD_ROUTER_SCALING_FACTOR", "RTM_RACAD_MCF_ROUTER_SCALING_FACTOR"})
        if (!cfg_is_set(key))
            cfg_set_value(key, "1.0");
}

// Under default delays the router's call reports the prediction: it resolves its targets to 10 ps,
// as min-cost-flow calls do (RTM_RACAD_MCF_ROUTER_ABS_EPSILON), not to the 200 ps that keep a
// compiler's many router calls quick; with 200 ps a search whose first feasible target is its
// guard-banded low bound ends there, up to 100 ps below the slack the fit already has (unless the
// user set it).
void default_delay_prediction_settings()
{
    if (!cfg_is_set("RTM_RACAD_ROUTER_ABS_EPSILON"))
        cfg_set_value("RTM_RACAD_ROUTER_ABS_EPSILON", "10");
}

// Under the unit-delay profile every path delay is a whole number of LUT delays, so retiming
// reaches a period of whole LUT delays: the continuous prediction rounded down to one. The
// prediction's search stops a few picoseconds short of the bound a register loop sets (it resolves
// 1 ps, below a high bound that a failing step puts one unit under where it estimates the loop to
// close, an estimate that rounds the loop's requirement shares): a prediction that many
// picoseconds under a whole LUT delay reaches it.
constexpr int32_t s_unit_delay_search_shortfall_ps = 5;

int32_t unit_delay_reachable_slack(int32_t predicted, int32_t period)
{
    const int32_t unit = FDI_UNIT_LUT_DELAY_PS;
    if (period <= 0)
        return predicted;
    // the period it needs
    const int64_t needed =
        std::max<int64_t>(0, static_cast<int64_t>(period) - predicted - s_unit_delay_search_shortfall_ps);
    const int64_t units = (needed + unit - 1) / unit;
    return static_cast<int32_t>(period - units * unit);
}

// The INI values as they were, put back when the command ends (the engine reads them when it makes
// its prediction).
class SCOPED_INI
{
public:
    SCOPED_INI() : m_saved(cfg_get_all_values()) {}
    ~SCOPED_INI() { cfg_restore_all_values(m_saved); }
    SCOPED_INI(const SCOPED_INI &) = delete;
    SCOPED_INI &operator=(const SCOPED_INI &) = delete;

private:
    std::map<std::string, std::string> m_saved;
};

// The host's interpreter for the engine's run; a run without one gets its own.
class SCOPED_INTERP
{
public:
    SCOPED_INTERP()
    {
        if (atcl_get_interpreter() == nullptr) {
            m_own = Tcl_CreateInterp();
            atcl_set_interpreter(m_own);
            sta_register_sdc_commands(m_own);
        }
    }
    ~SCOPED_INTERP()
    {
        if (m_own) {
            atcl_set_interpreter(nullptr);
            Tcl_DeleteInterp(m_own);
        }
    }
    SCOPED_INTERP(const SCOPED_INTERP &) = delete;
    SCOPED_INTERP &operator=(const SCOPED_INTERP &) = delete;

private:
    Tcl_Interp *m_own = nullptr;
};

// The prediction mode the settings ask for ("vexel_racad_mode"); false with error for a value that
// names none.
bool prediction_mode(std::string &mode, std::string &error)
{
    mode = cfg_get_value("vexel_racad_mode");
    if (mode.empty())
        mode = "default";
    if (mode == "default" || mode == "bsyn" || mode == "slack_map")
        return true;
    error = "vexel_racad_mode: unknown prediction mode '" + mode + "' (default, bsyn or slack_map)";
    return false;
}

// The modes of the next prediction call, set after its option set (which ends them): bsyn or
// slack_map from "vexel_racad_mode", slack balancing from "vexel_racad_slack_balancing".
void set_prediction_modes(RTM_UTILITY &engine, const std::string &mode, bool balancing)
{
    if (mode == "bsyn")
        engine.set_racad_bsyn_mode();
    else if (mode == "slack_map")
        engine.set_racad_slack_map_mode();
    if (balancing)
        engine.set_racad_slack_balancing();
}

// The router's netlist's registers whose atoms the placer's prediction held: they stay held in the
// router's first call (the placement was made for a retiming that leaves them where they are).
std::vector<int> held_register_nodes(const TDB_NETLIST &netlist, const std::unordered_set<uint32_t> &atom_ids)
{
    std::vector<int> ids;
    for (int i = 0; i < netlist.get_node_count(); ++i) {
        const TDB_NODE *n = netlist.get_live_node(i);
        if (n != nullptr && n->is_keeper() && n->get_atom_id() >= 0 &&
            atom_ids.count(static_cast<uint32_t>(n->get_atom_id())) != 0)
            ids.push_back(i);
    }
    return ids;
}

} // namespace

FIT_CLOCK_DELAYS vexel_racad_clock_delays(RTM_UTILITY &engine, TDB_NETLIST &netlist)
{
    FIT_CLOCK_DELAYS delays;
    for (int i = 0; i < netlist.get_node_count(); ++i) {
        const TDB_NODE *n = netlist.get_live_node(i);
        if (n == nullptr)
            continue;
        for (auto it = n->begin_clock_edges(); it != n->end_fanin(); ++it) {
            TDB_EDGE *e = *it;
            if (e == nullptr || !e->is_valid())
                continue;
            // The value is the negated sum of the delays the prediction added to the edge.
            const int32_t value = engine.get_racad_edge_value(e);
            if (value != 0)
                delays.emplace_back(e, -value);
        }
    }
    return delays;
}

bool vexel_fit_retiming_aware(const VEXEL_OPTIONS &opts, const std::string &path, BLIF_READ_RESULT &r,
                              CMP_FACADE &facade, FIT_FLOW_OPTIONS &fo, FIT_RESULT &fit,
                              VEXEL_RETIMING_AWARE_RESULT &result, std::ostream &err)
{
    facade.set_atom_netlist(r.netlist.get(), vexel_compile_name(path));
    fo.family = opts.family == "nd" ? DEV_FAMILY_ND : DEV_FAMILY_FM;
    fo.unit_delays = opts.delays == "unit";
    std::string error;
    if (!vexel_retiming_aware_fit(facade, *r.netlist, fo, vexel_sdc_path(opts, path), fit, result, err, error)) {
        vexel_error(err, vexel_in_file(path, error));
        return false;
    }
    return true;
}

bool vexel_retiming_aware_fit(CMP_FACADE &facade, CDB_ATOM_NETLIST &netlist, FIT_FLOW_OPTIONS &fo,
                              const std::string &sdc, FIT_RESULT &fit, VEXEL_RETIMING_AWARE_RESULT &result,
                              std::ostream &err, std::string &error)
{
    const bool collect_figures = result.collect_figures;
    result = VEXEL_RETIMING_AWARE_RESULT();
    result.collect_figures = collect_figures;
    if (!prediction_mode(result.mode, error))
        return false;
    result.slack_balancing = cfg_is_on("vexel_racad_slack_balancing", false);
    // The first fit only gives the connections their criticality: a depopulation the caller asked
    // for runs once, in the final fit (its decisions follow the final placement), and the weights
    // reach that fit's views by the atom inputs (fit_bind_criticality).
    const FIT_DEPOP_HOOKS *depop = fo.depop;
    fo.depop = nullptr;
    const bool first_ok = fit_design(facade, fo, fit, error);
    fo.depop = depop;
    if (!first_ok)
        return false;
    auto t0 = std::chrono::steady_clock::now();
    if (!time_design(facade, fo, sdc, err, error))
        return false;
    result.timing_seconds += seconds_since(t0);

    SCOPED_INI ini;
    clock_delay_prediction_settings();
    if (fo.unit_delays)
        unit_delay_prediction_settings();
    else
        default_delay_prediction_settings();
    SCOPED_INTERP interp;
    // The user's don't-touch and preserve directives hold registers for the prediction as they
    // will for the retime (which applies them again for its own engine step). A manager made for
    // them goes with the fit, unless the final fit's depopulation works through it (it keeps its
    // own manager, as without directives).
    struct USER_DIRECTIVES
    {
        bool drop = false;
        ~USER_DIRECTIVES()
        {
            if (drop)
                AMM_ATOM_MOD_MANAGER::destroy();
        }
    } directives;
    {
        const AMM_ATOM_MOD_MANAGER *before = AMM_ATOM_MOD_MANAGER::get();
        const bool had = before != nullptr && before->get_netlist() == facade.get_atom_netlist();
        directives.drop = amm_apply_user_assignments(facade) > 0 && !had && fo.depop == nullptr;
    }
    CMP_RTM_ENV env(&facade, &netlist);
    std::unique_ptr<RTM_UTILITY> engine(rtm_utility_factory(&env));
    // The placer's early stage writes the engine's early debug log (when the engine's debug log
    // files are on) until the prediction's own log takes over.
    engine->open_early_debug_log();

    // The placer's calls: first the registers retiming must leave alone (the restriction data
    // only), then the prediction on the same restriction data. Its skews, taken from the engine's
    // edge values once the engine has taken its own delays out of the netlist again, give every
    // connection its criticality.
    t0 = std::chrono::steady_clock::now();
    engine->setup_retiming_aware_timing();
    engine->load_racad_options(false);
    set_prediction_modes(*engine, result.mode, result.slack_balancing);
    std::unordered_set<uint32_t> held_atoms;
    engine->generate_dont_touch_data_only(&held_atoms);
    result.placer_held_registers = static_cast<int>(held_atoms.size());
    engine->do_retiming_aware_cad();
    result.prediction_seconds += seconds_since(t0);
    TDB_NETLIST *placed = TDB_MANAGER::get()->get_tdb_netlist();
    const FIT_CLOCK_DELAYS skews = vexel_racad_clock_delays(*engine, *placed);
    result.skewed_clock_edges = static_cast<int>(skews.size());
    engine->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    FIT_CRITICALITY crit;
    if (!fit_compute_criticality(fit.view, *placed, crit, error, &skews))
        return false;
    for (float c : crit.net_crit)
        result.critical_nets += c > 0.5f;
    // The refit replaces the timing netlist: the placer's solution and constraint graph, both over
    // the netlist that goes, go first.
    engine->erase_previous_retiming_aware_timing_prediction_solution();
    engine->delete_racad_constraint_graph();

    // The second fit, its placer and router weighing the connections by their criticality. The
    // first fit's routing and port maps make way for it.
    t0 = std::chrono::steady_clock::now();
    CDB_CHIP_DB_ENTRY *chip = CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance())->get_chip_db_entry();
    CDB_ATOM_NETLIST *atoms = chip->get_atom_netlist();
    chip->set_atom_netlist(nullptr);
    chip->set_atom_netlist(atoms);
    DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->clear();
    fo.criticality = &crit;
    FIT_RESULT refit;
    const bool refit_ok = fit_design(facade, fo, refit, error);
    fo.criticality = nullptr;
    if (!refit_ok)
        return false;
    refit.place_seconds += fit.place_seconds;
    refit.route_seconds += fit.route_seconds;
    refit.device_seconds += fit.device_seconds;
    fit = std::move(refit);
    result.refit_seconds = seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    if (!time_design(facade, fo, sdc, err, error))
        return false;
    result.timing_seconds += seconds_since(t0);

    // The router's first call on the final fit: the slack retiming is predicted to reach. The
    // registers the placer's prediction held stay held in it.
    t0 = std::chrono::steady_clock::now();
    TDB_NETLIST *routed = TDB_MANAGER::get()->get_tdb_netlist();
    engine->setup_retiming_aware_timing();
    engine->load_racad_options(true);
    set_prediction_modes(*engine, result.mode, result.slack_balancing);
    const std::vector<int> imported = held_register_nodes(*routed, held_atoms);
    result.router_imported_registers = static_cast<int>(imported.size());
    engine->import_additional_dont_touches(imported);
    engine->do_retiming_aware_cad();
    std::vector<int32_t> original, predicted;
    std::vector<std::vector<std::pair<int, int>>> transfers;
    engine->get_racad_original_wc_slacks(original);
    engine->get_racad_predicted_wc_slacks(predicted);
    engine->get_racad_super_ct_clocks(transfers);
    result.prediction_usable = engine->is_racad_prediction_usable();
    // Transfers the prediction left out keep the slack they have (their predicted slack).
    for (const std::vector<std::pair<int, int>> &pairs : transfers)
        for (const auto &[launch, capture] : pairs)
            result.disabled_transfers += engine->racad_is_clock_transfer_enabled(launch, capture) ? 0 : 1;
    // The router's view of the registers: those the prediction holds, those entering and leaving
    // variable-latency logic.
    for (int i = 0; i < routed->get_node_count(); ++i) {
        const TDB_NODE *n = routed->get_live_node(i);
        if (n == nullptr || !n->is_keeper())
            continue;
        result.router_held_registers += engine->racad_check_node(i) ? 1 : 0;
        result.vlat_enter_registers += engine->racad_is_in_vlat_register(i) ? 1 : 0;
        result.vlat_leave_registers += engine->racad_is_out_vlat_register(i) ? 1 : 0;
    }
    // The prediction puts its clock delays on the clock edges of its own corner (the slow one), so
    // the slacks its skews reach are read there: setup in the slow corner alone, hold in both.
    const TDB_TIMING_MODEL slow_model = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast_model = TDB_TIMING_MODEL::create_default_timing_model(1);
    std::vector<std::vector<int32_t>> skewed_slacks, final_slacks;
    auto summary_in_the_prediction_corner = [&](std::vector<STA_CLOCK_SUMMARY> &out,
                                                std::vector<std::vector<int32_t>> *endpoint_slacks = nullptr) {
        sta_set_corners_for_analysis({slow_model, fast_model},
                                     {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_SHORT_PATH_ANALYSIS});
        bool ok = sta_clock_summaries(out, error);
        if (ok && endpoint_slacks)
            ok = sta_endpoint_setup_slacks(*endpoint_slacks, error);
        sta_set_corners_for_analysis({slow_model, fast_model},
                                     {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
        return ok;
    };
    std::vector<STA_CLOCK_SUMMARY> skewed, reused;
    if (!summary_in_the_prediction_corner(skewed, result.collect_figures ? &skewed_slacks : nullptr)) {
        error = "timing analysis failed: " + error;
        return false;
    }
    engine->remove_retiming_aware_timing_prediction_clock_delays(false, false);
    // The router's next timing update: the first call's clock delays go in again instead of a new
    // call (nothing of the routing changed in between), and come out with it.
    result.reused_clock_delays = engine->reuse_previous_retiming_aware_timing_prediction_clock_delays(0, false, false);
    if (result.reused_clock_delays) {
        const bool ok = summary_in_the_prediction_corner(reused);
        engine->remove_retiming_aware_timing_prediction_clock_delays(true, false);
        if (!ok) {
            error = "timing analysis failed: " + error;
            return false;
        }
    }
    engine->destroy_retiming_aware_timing();
    engine.reset();
    result.prediction_seconds += seconds_since(t0);

    std::vector<STA_CLOCK_SUMMARY> sums;
    if (!sta_clock_summaries(sums, error) ||
        (result.collect_figures && !sta_endpoint_setup_slacks(final_slacks, error))) {
        error = "timing analysis failed: " + error;
        return false;
    }
    for (const STA_CLOCK_SUMMARY &s : sums) {
        VEXEL_PREDICTED_CLOCK c;
        c.name = s.name;
        c.period_ps = s.period_ps;
        c.setup_slack_ps = s.setup_slack_ps;
        for (const STA_CLOCK_SUMMARY &k : skewed)
            if (k.clock_id == s.clock_id)
                c.skewed_setup_slack_ps = k.setup_slack_ps;
        for (const STA_CLOCK_SUMMARY &k : reused)
            if (k.clock_id == s.clock_id)
                c.reused_setup_slack_ps = k.setup_slack_ps;
        // The worst predicted slack of the transfers the clock captures: a super clock transfer's
        // prediction holds for every clock transfer it groups.
        for (size_t i = 0; i < transfers.size() && i < predicted.size(); ++i)
            if (std::any_of(transfers[i].begin(), transfers[i].end(),
                            [&](const std::pair<int, int> &t) { return t.second == s.clock_id; }) &&
                predicted[i] != INT32_MAX)
                c.predicted_setup_slack_ps =
                    c.predicted_setup_slack_ps ? std::min(*c.predicted_setup_slack_ps, predicted[i]) : predicted[i];
        if (fo.unit_delays && c.predicted_setup_slack_ps)
            c.predicted_setup_slack_ps = unit_delay_reachable_slack(*c.predicted_setup_slack_ps, c.period_ps);
        if (result.collect_figures) {
            const size_t k = result.clocks.size();
            c.fmax_mhz = s.fmax_mhz;
            c.hold_slack_ps = s.hold_slack_ps;
            for (const STA_CLOCK_SUMMARY &x : skewed)
                if (x.clock_id == s.clock_id)
                    c.skewed_fmax_mhz = x.fmax_mhz;
            if (k < final_slacks.size())
                c.endpoint_slacks_ps = std::move(final_slacks[k]);
            if (k < skewed_slacks.size())
                c.skewed_endpoint_slacks_ps = std::move(skewed_slacks[k]);
        }
        result.clocks.push_back(c);
    }
    return true;
}

nlohmann::ordered_json vexel_retiming_aware_json(const VEXEL_RETIMING_AWARE_RESULT &ra)
{
    auto opt = [](const std::optional<int32_t> &v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
    nlohmann::ordered_json j;
    j["clocks"] = nlohmann::json::array();
    for (const VEXEL_PREDICTED_CLOCK &c : ra.clocks)
        j["clocks"].push_back({{"name", c.name},
                               {"period_ps", c.period_ps},
                               {"setup_slack_ps", opt(c.setup_slack_ps)},
                               {"predicted_setup_slack_ps", opt(c.predicted_setup_slack_ps)},
                               {"skewed_setup_slack_ps", opt(c.skewed_setup_slack_ps)},
                               {"reused_setup_slack_ps", opt(c.reused_setup_slack_ps)}});
    j["mode"] = ra.mode;
    j["slack_balancing"] = ra.slack_balancing;
    j["critical_nets"] = ra.critical_nets;
    j["prediction_usable"] = ra.prediction_usable;
    j["disabled_transfers"] = ra.disabled_transfers;
    j["placer"] = {{"held_registers", ra.placer_held_registers}, {"skewed_clock_edges", ra.skewed_clock_edges}};
    j["router"] = {{"imported_held_registers", ra.router_imported_registers},
                   {"held_registers", ra.router_held_registers},
                   {"vlat_enter_registers", ra.vlat_enter_registers},
                   {"vlat_leave_registers", ra.vlat_leave_registers},
                   {"reused_clock_delays", ra.reused_clock_delays}};
    j["seconds"] = {{"prediction", ra.prediction_seconds}, {"timing", ra.timing_seconds}, {"refit", ra.refit_seconds}};
    return j;
}
