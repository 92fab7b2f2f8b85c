// The host's compile flow around the retiming engine.
#include "host/flow/compile/compile_flow.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/amm/amm_user_assignments.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/flow/blif/blif_writer.h"
#include "host/support/gen/gen_profiler.h"
#include "host/flow/compile/snapshot.h"
#include "host/flow/compile/unit_delay_engine_settings.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_report.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "host/flow/zcu/zcu_framework.h"
#include "host/store/zdb/zdb_model.h"
#include "host/design/zhd/zhd.h"
#include "host/support/atcl/atcl_package.h"

#include <tcl.h>

namespace {

void progress(const COMPILE_OPTIONS &o, const std::string &line)
{
    if (o.progress)
        o.progress(line);
}

// The registers of the retimed design as it is written: the flip-flops of the atom netlist that
// the BLIF writer writes as latches (enabled, with a register output). The timing netlist holds
// more register nodes than that (a routing register on each branch where the written design has
// one register before the branch point), so these are counted on the atom netlist. A register
// counts under the clocks that reach the clock pins of the timing netlist's register nodes that
// share its clock net (a design with one clock: all under that one); a clock a divider register
// generates is not among them.
const CDB_ATOM_OTERM *clock_net_of(const CDB_ATOM_NODE *a)
{
    const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
    return clk ? clk->get_source() : nullptr;
}

bool written_as_latch(const CDB_ATOM_NODE *a)
{
    return a->is_ff() && a->is_ff_enabled() && a->get_output_term_by_type(DB_OPORT_REG_OUT) != nullptr;
}

std::map<std::string, int> written_registers_per_clock(const CDB_ATOM_NETLIST &nl)
{
    std::map<std::string, int> counts;
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    if (!sta_clock_summaries(sums, error))
        return counts;
    std::map<const CDB_ATOM_OTERM *, std::set<int>> clocks_of_net;
    if (const TDB_NETLIST *tdb = TDB_MANAGER::get()->get_tdb_netlist()) {
        TDC_CLOCK_UTIL *clock_util = tdc_get_clock_util();
        std::vector<int> ids;
        for (int id = 0; id < tdb->get_node_count(); ++id) {
            const TDB_NODE *n = tdb->get_live_node(id);
            const CDB_ATOM_NODE *a = n && n->is_reg() ? tdb_get_atom_from_node(n, tdb) : nullptr;
            if (a == nullptr || !a->is_ff())
                continue;
            clock_util->get_clocks_of_register(n, ids);
            clocks_of_net[clock_net_of(a)].insert(ids.begin(), ids.end());
        }
    }
    std::map<int, int> per_clock;
    for (const CDB_ATOM_NODE *a : nl.nodes(CDB_TRAVERSE_HIER)) {
        if (a == nullptr || !written_as_latch(a))
            continue;
        const auto it = clocks_of_net.find(clock_net_of(a));
        if (it != clocks_of_net.end())
            for (int c : it->second)
                ++per_clock[c];
        else if (sums.size() == 1)
            ++per_clock[sums.front().clock_id];
    }
    for (const STA_CLOCK_SUMMARY &s : sums)
        counts[s.name] = per_clock[s.clock_id];
    return counts;
}

} // namespace

bool compile_collect_timing(std::vector<COMPILE_CLOCK_TIMING> &clocks, int &registers, std::string &error)
{
    clocks.clear();
    registers = 0;
    if (!sta_sx2_compute_slack_for_tdc(true, true)) {
        error = "timing analysis failed: " + sta_get_last_error();
        return false;
    }
    std::vector<STA_CLOCK_SUMMARY> sums;
    if (!sta_clock_summaries(sums, error))
        return false;
    // Registers per clock: the register nodes of the timing netlist, by the clocks that reach their
    // clock pins (a divider register counts under the clock it is clocked by, not the one it makes).
    // A register node with neither data input nor output holds no register of the design: the
    // engine keeps a bypassed flip-flop's register that way, clocked, so that a later retime can
    // put it back. A RAM, LUTRAM or DSP block's own register stages are part of the block, not
    // registers of the design: the written design holds none of them as a latch either.
    std::map<int, int> per_clock;
    const TDB_NETLIST *tdb = TDB_MANAGER::get()->get_tdb_netlist();
    TDC_CLOCK_UTIL *clock_util = tdc_get_clock_util();
    if (tdb) {
        std::vector<int> ids;
        for (int id = 0; id < tdb->get_node_count(); ++id) {
            const TDB_NODE *n = tdb->get_live_node(id);
            if (n == nullptr || !n->is_reg() || (n->begin_synch_edges() == n->end_fanin() && n->begin_fanout() == n->end_fanout()))
                continue;
            if (const CDB_ATOM_NODE *a = tdb_get_atom_from_node(n, tdb); a && (a->is_ram() || a->is_lutram() || a->is_mac()))
                continue;
            ++registers;
            clock_util->get_clocks_of_register(n, ids);
            for (int c : std::set<int>(ids.begin(), ids.end()))
                ++per_clock[c];
        }
    }
    for (const STA_CLOCK_SUMMARY &s : sums) {
        COMPILE_CLOCK_TIMING c;
        c.name = s.name;
        c.period_ps = s.period_ps;
        c.setup_slack_ps = s.setup_slack_ps;
        c.hold_slack_ps = s.hold_slack_ps;
        c.setup_slack_from = s.setup_slack_from;
        c.hold_slack_from = s.hold_slack_from;
        c.fmax_mhz = s.fmax_mhz;
        auto it = per_clock.find(s.clock_id);
        c.registers = it == per_clock.end() ? 0 : it->second;
        clocks.push_back(c);
    }
    return true;
}

bool compile_collect_endpoint_slacks(std::vector<COMPILE_CLOCK_TIMING> &clocks, std::string &error)
{
    std::vector<std::vector<int32_t>> slacks;
    if (!sta_endpoint_setup_slacks(slacks, error))
        return false;
    for (size_t i = 0; i < clocks.size() && i < slacks.size(); ++i)
        clocks[i].endpoint_setup_slacks_ps = std::move(slacks[i]);
    return true;
}

bool compile_fit_and_time(CMP_FACADE &facade, const COMPILE_OPTIONS &options, COMPILE_RESULT &result, std::string &error)
{
    result = COMPILE_RESULT();
    CDB_ATOM_NETLIST *netlist = facade.get_atom_netlist();
    if (netlist == nullptr) {
        error = "no design to compile";
        return false;
    }
    ZCU_SCOPED_FACADE current(&facade);

    // Fit.
    progress(options, "fitting the design (place and route)");
    FIT_RESULT fit;
    {
        GEN_PROFILER profiler("CMP", "fit");
        if (!(options.fit_step ? options.fit_step(facade, fit, error) : fit_design(facade, options.fit, fit, error)))
            return false;
        result.depop = fit.depop;
        result.early = fit.early;
    }

    // Timing netlist of the routed design in the slow and the fast corner, both analysed for
    // setup and hold.
    progress(options, "building the timing netlist and analysing timing");
    std::optional<GEN_PROFILER> timing_profiler(std::in_place, "CMP", "timing before");
    PTI_DELAY_ANNOTATOR::set_delay_profile(options.fit.unit_delays ? PTI_DELAY_PROFILE::UNIT
                                                                   : PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(&facade, false);
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    // The compile analyses the slow and the fast corner; the netlist also carries the corners the
    // engine will time the design in.
    std::vector<TDB_TIMING_MODEL> models = {slow, fast};
    if (options.engine_timing_models)
        for (const TDB_TIMING_MODEL &m : options.engine_timing_models(facade))
            if (std::find(models.begin(), models.end(), m) == models.end())
                models.push_back(m);
    if (!dat.start(PTI_INVOKE_BUILD, false, models.front(), false)) {
        error = "timing netlist: " + dat.get_error();
        return false;
    }
    for (size_t i = 1; i < models.size(); ++i)
        if (!dat.start(PTI_INVOKE_LOAD_CORNER, false, models[i], false)) {
            error = "timing netlist: " + dat.get_error();
            return false;
        }
    for (const TDB_TIMING_MODEL &m : models)
        result.timing_models.push_back(m.get_debug_string());
    result.cut_edges = dat.get_cut_edges();
    result.routed_connections = dat.get_num_routed_edges();
    sta_initialize_after_tdb_build();
    sta_set_corners_for_analysis({slow, fast},
                                 {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
    tdc_get_constraints().clear();
    if (!options.sdc.empty()) {
        std::vector<std::string> warnings;
        const bool read = sta_read_sdc_file(options.sdc, error, &warnings);
        if (options.warning)
            for (const std::string &w : warnings)
                options.warning(w);
        if (!read)
            return false; // the error names the file and line
    }
    if (!compile_collect_timing(result.before, result.registers_before, error))
        return false;
    if (options.collect_figures && !compile_collect_endpoint_slacks(result.before, error))
        return false;
    sta_unconstrained_points(result.unconstrained_start_points, result.unconstrained_end_points, error);
    timing_profiler.reset();
    return true;
}

bool compile_engine_and_time(CMP_FACADE &facade, const COMPILE_OPTIONS &options, const COMPILE_ENGINE_STEP &engine_step,
                             COMPILE_RESULT &result, std::string &error)
{
    CDB_ATOM_NETLIST *netlist = facade.get_atom_netlist();
    if (netlist == nullptr) {
        error = "no design to compile";
        return false;
    }
    ZCU_SCOPED_FACADE current(&facade);
    PTI_DELAY_ANNOTATOR dat(&facade, false);
    const TDB_TIMING_MODEL slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    const TDB_TIMING_MODEL fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    // The retime stage.
    progress(options, options.engine_stage);
    flow_set_snapshot("retimed");
    CMP_RTM_ENV env(&facade, netlist);
    // The engine works with the host's current interpreter; a compile without one gets its own.
    Tcl_Interp *own_interp = nullptr;
    if (atcl_get_interpreter() == nullptr) {
        own_interp = Tcl_CreateInterp();
        atcl_set_interpreter(own_interp);
        sta_register_sdc_commands(own_interp);
    }
    // A percentage is shown when it moves: the engine reports one per iteration.
    int shown_percent = -1;
    facade.set_progress_callback([&](int percent, const std::string &text) {
        if (!text.empty())
            progress(options, text);
        if (options.collect_figures && text.rfind("retiming iteration ", 0) == 0)
            result.iteration_lines.push_back(text);
        else if (percent >= 0 && percent != shown_percent)
            progress(options, options.engine_stage + ": " + std::to_string(percent) + "%");
        if (text.empty() && percent >= 0)
            shown_percent = percent;
    });
    // The user's don't-touch and preserve directives reach the retimer through the
    // atom-modification manager; its flags do not outlive the compile.
    const int user_directives = amm_apply_user_assignments(facade);
    // The netlist as BLIF before and after the engine tells whether it changed anything.
    std::string before_text, after_text;
    const bool comparable = blif_write_string(*netlist, before_text).empty();
    {
        GEN_PROFILER profiler("CMP", "engine");
        const UNIT_DELAY_ENGINE_SETTINGS unit_settings(options.fit.unit_delays);
        result.engine = engine_step(facade, env);
    }
    if (comparable && blif_write_string(*netlist, after_text).empty())
        result.netlist_changed = after_text != before_text;
    if (user_directives > 0)
        AMM_ATOM_MOD_MANAGER::destroy();
    facade.set_progress_callback(nullptr);
    if (own_interp) {
        atcl_set_interpreter(nullptr);
        Tcl_DeleteInterp(own_interp);
    }
    // The models the engine handed to the design (its persisted database "rtm") are saved with
    // the compile's other databases, in the output folder's "db".
    if (ZHD_DESIGN *design = ZHD_ROOT::get()->get_design(""))
        if (ZDB_MODEL_SERVICE *service = ZHD_ROOT::get()->get_zdb_service();
            service && !design->get_db_state()->save(*service)) {
            error = design->get_path().get_db_dir() + ": cannot write the design database";
            return false;
        }

    // The result: timing of the netlist the engine left, and the netlist itself.
    if (result.engine.status == COMPILE_ENGINE_STATUS::RETIMED) {
        progress(options, options.engine_stage == "retiming" ? "analysing the retimed design" : "analysing timing again");
        GEN_PROFILER profiler("CMP", "timing after");
        // The engine times in its own corners and may rebuild the timing netlist with only
        // those: a corner of the compile's analysis that the netlist lost is annotated again.
        for (const TDB_TIMING_MODEL &model : {slow, fast})
            if (const TDB_NETLIST *tdb = TDB_MANAGER::get()->get_tdb_netlist();
                tdb && !tdb->get_corner_manager().is_loaded(model) && !dat.start(PTI_INVOKE_LOAD_CORNER, false, model, false)) {
                error = "timing netlist: " + dat.get_error();
                return false;
            }
        sta_set_corners_for_analysis({slow, fast},
                                     {STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, STA_DO_LONG_AND_SHORT_PATH_ANALYSIS});
        if (!compile_collect_timing(result.after, result.registers_after, error))
            return false;
        if (options.collect_figures) {
            if (!compile_collect_endpoint_slacks(result.after, error))
                return false;
            result.floorplan = compile_collect_floorplan(*netlist);
        }
        const std::map<std::string, int> written = written_registers_per_clock(*netlist);
        for (COMPILE_CLOCK_TIMING &clock : result.after)
            if (const auto w = written.find(clock.name); w != written.end())
                clock.registers_written = w->second;
        // The routing database records the clocks of the registers the engine put on routing
        // elements (the clock leaves its timing netlist gave them).
        if (const TDB_NETLIST *tdb = TDB_MANAGER::get()->get_tdb_netlist())
            if (CDB_DB_ENTRIES *entries = CDB_CMP_ENTRY::get_db_entries(facade.get_cmp_action_point_instance()))
                fit_record_register_clock_routes(*netlist, *tdb, *entries->get_chip_db_entry()->get_routing());
        if (options.check_fresh_timing) {
            progress(options, "checking the timing against a fresh analysis of the written design");
            if (!fresh_timing_check(facade, options.fit.unit_delays, options.sdc, result.fresh_timing, error))
                return false;
        }
    }
    if (!options.write_blif.empty()) {
        const std::string write_error = blif_write_file(*netlist, options.write_blif);
        if (!write_error.empty()) {
            error = write_error;
            return false;
        }
        result.wrote_blif = true;
        result.blif_file = options.write_blif;
    }
    return true;
}

bool compile_retime(CMP_FACADE &facade, const COMPILE_OPTIONS &options, const COMPILE_ENGINE_STEP &engine_step,
                    COMPILE_RESULT &result, std::string &error)
{
    return compile_fit_and_time(facade, options, result, error) &&
           compile_engine_and_time(facade, options, engine_step, result, error);
}
