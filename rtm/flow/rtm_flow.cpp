// The engine object: construction, destruction, the exported factory and the operations that
// only forward (depopulation, repopulation, register constraints, retiming-aware prediction,
// the timing-model choice).
#include "flow/rtm_flow.h"

#include <algorithm>

#include "host/design/cdb/cdb_db_entries.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/support/gen/mem_info.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_corner_mgr.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "host/support/atcl/atcl_package.h"
#include "host/support/gen/gen_profiler.h"
#include "repopulation/rtm_constrained_repop.h"
#include "repopulation/rtm_depopulation.h"
#include "repopulation/rtm_depopulation_atom_mod.h"
#include "repopulation/rtm_depopulation_repop.h"

namespace {

// Flow mode of the engine object's own option set-up: post-fit in the retime stage, prediction
// otherwise.
int32_t engine_flow_mode()
{
    // The conditional operator binds more loosely than ||, so either snapshot test alone selects
    // 4, and 2 is left for when both are false. The tests run at each call, so the answer follows
    // the stage the host is in then.
    return rtm_is_retimed_or_final_snapshot() || rtm_is_final_snapshot() ? 4 : 2;
}

} // namespace

// C linkage keeps the exported name unmangled, so a host can look it up by this plain name. The
// object comes from a plain new and is kept nowhere here, so whoever receives the pointer owns it;
// deleting it through RTM_UTILITY reaches the RTM_FLOW destructor, which is an override.
extern "C" RTM_UTILITY *rtm_utility_factory(RTM_ENV *env)
{
    rtm_dbg_init(RTM_DBG_LOG_UTILITY);
    RTM_UTILITY *util = new RTM_FLOW(static_cast<Tcl_Interp *>(atcl_get_interpreter()), env);
    RTM_ASSERT(util != 0);
    return util;
}

// The initialisers tolerate a null env by leaving the facade, the netlist and the depopulation
// context null; the assertions in the body are what insist on the first two. The context has no
// such check, so a null one is passed on to RTM_DEPOPULATION as it is.
RTM_FLOW::RTM_FLOW(Tcl_Interp *interp, RTM_ENV *env)
    : m_solution(RDG_INVALID_NODE_ID, 0), m_facade(env ? env->get_facade() : nullptr),
      m_atom_netlist(env ? env->get_atom_netlist() : nullptr), m_depop_context(env ? env->get_depop_context() : nullptr),
      m_env(env), m_interp(interp)
{
    {
        // The options are loaded before anything else because the RTM_CFG switches further down
        // are read straight afterwards. The inner block ends the life of zsf as soon as the set-up
        // is done, so nothing may keep a pointer to it from here.
        RTM_ZSF zsf(m_facade, false);
        rtm_cfg_initialize_for_flow(&zsf, engine_flow_mode(), env, false);
    }
    RTM_ASSERT(m_interp);
    RTM_ASSERT(m_facade);
    RTM_ASSERT(m_atom_netlist);
    // With this option on, the object is left with its member defaults: m_constrained_repop stays
    // null, memory unloading is not set up and the memory peak is not restarted. Anything added
    // below this return is skipped in that case too.
    if (cfg_is_on("fdrgn_depopulate_lutram_port_a_data_in_ff_intenal_testing", false))
        return;
    // With the switch off the pointer stays null, and modify_atoms_for_hipi and
    // repopulate_for_hipi hand that null on to RTM_DEPOPULATION_ATOM_MOD. Code that uses the
    // member must therefore allow for its absence.
    if (RTM_CFG::RTM_USE_CONSTRAINED_REPOP)
        m_constrained_repop = new RTM_CONSTRAINED_REPOP(m_facade, m_atom_netlist);
    if (RTM_CFG::RTM_DYNAMIC_MEMORY_UNLOAD)
        setup_memory_unload();
    // This is a store, not a maximum: a higher peak left from before is overwritten, and the
    // figure starts again from the process's present virtual size.
    RTM_MEM::peak.store(mem_info_get_process_current_virtual_used());
}

RTM_FLOW::~RTM_FLOW()
{
    // Reset by hand to fix the order. Left to its unique_ptr, the flow state would be destroyed
    // only after this body, when the prediction and constrained-repopulation objects were already
    // gone.
    m_flow_state.reset();
    // The prediction object goes with the engine object as well (slot 19 may never have run).
    destroy_retiming_aware_timing();
    // Deleting null does nothing, so this also covers an object built with the switch off or
    // through the constructor's early return.
    delete m_constrained_repop;
    m_constrained_repop = nullptr;
}

// ---------------------------------------------------------------- depopulation and repopulation

namespace {

// The facade's action point and database entries, which every repopulation entry requires.
void require_db_entries(CMP_FACADE *facade)
{
    // Both pointers are checked here because run_repop_stage dereferences the same chain, action
    // point then database entries, without testing it again.
    CMP_ACTION_POINT_INSTANCE *ap = facade->get_cmp_action_point_instance();
    RTM_ASSERT(ap != nullptr);
    RTM_ASSERT(CDB_CMP_ENTRY::get_db_entries(ap) != nullptr);
}

// Whether the host's compile is timing driven; slots 4 and 5 only depopulate then.
bool depopulation_gate()
{
    TDC_ACCESSORIES *tdc_accessories = tdc_get_accessories();
    RTM_ASSERT(tdc_accessories);
    if (!tdc_accessories->is_timing_driven()) {
        // Only a message is printed here. The callers turn this false into a true result of their
        // own, so a compile that is not timing driven goes on as if the step had succeeded.
        rtm_dbg_print("Critical Warning:  Depopulation is not supported if timing driven compile is off!");
        return false;
    }
    return true;
}

} // namespace

bool RTM_FLOW::commit_depopulation(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr)
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    if (!depopulation_gate())
        return true;
    // The worker lives for this one call; what lasts between calls is in the netlist, the context
    // and the taint manager that it is given.
    RTM_DEPOPULATION depop(m_facade, m_atom_netlist, m_depop_context, taint_mgr);
    return depop.commit_depopulation();
}

bool RTM_FLOW::find_depopulation_candidates(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr, RTM_ATOM_VECTOR *candidates)
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    // On this path candidates is not touched, so a true result does not prove that a search took
    // place. The caller should pass in a vector whose present contents are acceptable as the
    // answer.
    if (!depopulation_gate())
        return true;
    RTM_DEPOPULATION depop(m_facade, m_atom_netlist, m_depop_context, taint_mgr);
    return depop.find_hipi_candidates(candidates);
}

bool RTM_FLOW::report_depopulation(RDB_TABLE_OBJECT *table)
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    // Reporting does not go through depopulation_gate, so it also runs when the compile is not
    // timing driven. It passes no taint manager, unlike the calls that commit or search.
    RTM_DEPOPULATION depop(m_facade, m_atom_netlist, m_depop_context, nullptr);
    return depop.report_depopulation(table);
}

void RTM_FLOW::undepopulate(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr)
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    RTM_DEPOPULATION::undepopulate_atoms(m_atom_netlist, m_facade, taint_mgr);
}

bool RTM_FLOW::force_depopulation(const RTM_ATOM_VECTOR &ffs, TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr)
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    // A static call that uses neither the facade nor the depopulation context and skips the
    // timing-driven gate: the caller's list of registers is handed over directly.
    return RTM_DEPOPULATION::force_depopulate(ffs, taint_mgr, true);
}

RTM_ATOM_VECTOR RTM_FLOW::modify_atoms_for_hipi()
{
    GEN_PROFILER profiler("RTM", "RTM Atom Mod for HIPI");
    RTM_CHECK_TEXT(RTM_CFG::RTM_DEPOPULATE_MARK_NETLIST, "RTM_CFG::RTM_DEPOPULATE_MARK_NETLIST");
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    RTM_DEPOPULATION_ATOM_MOD mod(m_facade, m_atom_netlist, m_constrained_repop);
    RTM_ATOM_VECTOR out;
    // The vector handed back is whatever reduce_fanouts puts in out, which starts empty; there is
    // no separate success flag.
    mod.reduce_fanouts(out);
    return out;
}

// The integer argument is unnamed because it is ignored: every value gives the same run.
bool RTM_FLOW::repopulate_for_hipi(int)
{
    GEN_PROFILER profiler("RTM", "RTM Repopulation for HIPI");
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    RTM_CHECK_TEXT(RTM_CFG::RTM_DEPOPULATE_MARK_NETLIST, "RTM_CFG::RTM_DEPOPULATE_MARK_NETLIST");
    require_db_entries(m_facade);
    RTM_DEPOPULATION_ATOM_MOD mod(m_facade, m_atom_netlist, m_constrained_repop);
    // The list is needed only for the call and is dropped on return, so the caller learns whether
    // repopulation succeeded but not which atoms were collected.
    RTM_ATOM_VECTOR created;
    return mod.repopulate(created);
}

namespace {

// One stage repopulation on its own repopulation object (the chip entry of the compile point).
template <typename RUN>
auto run_repop_stage(CMP_FACADE *facade, CDB_ATOM_NETLIST *atoms, bool init_manager, RUN run)
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    require_db_entries(facade);
    // This chain is dereferenced without tests, which is why require_db_entries has to come first.
    CDB_CHIP_DB_ENTRY *chip = CDB_CMP_ENTRY::get_db_entries(facade->get_cmp_action_point_instance())->get_chip_db_entry();
    RTM_REPOPULATION repop(atoms, chip, facade, init_manager);
    // The plain auto return type yields a value, never a reference, and takes its type from the
    // callable: bool for the carry-chain stage, RTM_ATOM_VECTOR for the floating one. The result
    // is formed before repop is destroyed, so a callable must not return a pointer into repop.
    return run(repop);
}

} // namespace

bool RTM_FLOW::repopulate_carry_chain_hipi()
{
    const bool ok = run_repop_stage(m_facade, m_atom_netlist, true, [](RTM_REPOPULATION &r) { return r.repopulate_carry_chain_hipis(); });
    RTM_CHECK_TEXT(ok, "success");
    return ok;
}

bool RTM_FLOW::repopulate_lutram_hipi()
{
    const bool ok = run_repop_stage(m_facade, m_atom_netlist, true, [](RTM_REPOPULATION &r) { return r.repopulate_lutram_hipis(); });
    RTM_CHECK_TEXT(ok, "success");
    return ok;
}

RTM_ATOM_VECTOR RTM_FLOW::repopulate_floating_leim_hipi()
{
    // The result is a list rather than a flag, so there is no success check as in the two stages
    // above.
    return run_repop_stage(m_facade, m_atom_netlist, true,
                           [](RTM_REPOPULATION &r) { return r.repopulate_floating_leim_hipis(); });
}

bool RTM_FLOW::repopulate_p2c_first_stage()
{
    // A register whose periphery port reaches no routing register is left to the tree solve and
    // makes the stage answer false; that is reported, not fatal.
    const bool ok = run_repop_stage(m_facade, m_atom_netlist, true, [](RTM_REPOPULATION &r) { return r.p2c_first_stage(); });
    if (!ok)
        rtm_dbg_print("P2C/C2P Repopulation first-stage left registers to the tree solve");
    return ok;
}

bool RTM_FLOW::dedicated_p2c_repopulation(const RTM_ATOM_VECTOR &p2c, const RTM_PORT_GID_MAP &p2c_ports,
                                          const RTM_ATOM_VECTOR &c2p, const RTM_PORT_GID_MAP &c2p_ports)
{
    // The core-to-periphery registers first, searched backward from their ports; then the
    // periphery-to-core ones forward.
    return run_repop_stage(m_facade, m_atom_netlist, false, [&](RTM_REPOPULATION &r) {
        // Starting from true makes two empty lists a success.
        bool result = true;
        // The assignment inside the condition is intended. An empty c2p short-circuits and leaves
        // result true; a c2p that fails returns at once, so p2c is not attempted. With c2p failing
        // and p2c holding three registers, the answer is false and those three are untouched.
        if (!c2p.empty() && !(result = r.dedicated_p2c_repopulate(c2p, c2p_ports, false)))
            return false;
        if (!p2c.empty())
            result = r.dedicated_p2c_repopulate(p2c, p2c_ports, true);
        return result;
    });
}

RTM_ATOM_VECTOR RTM_FLOW::dedicated_uib_esram_repopulation(const RTM_ATOM_VECTOR &registers,
                                                           CDB_RE_ROUTING_MODIFIER *modifier)
{
    return run_repop_stage(m_facade, m_atom_netlist, false, [&](RTM_REPOPULATION &r) {
        RTM_ATOM_VECTOR out;
        r.dedicated_uib_esram_repopulate(out, registers, modifier);
        return out;
    });
}

void RTM_FLOW::apply_acf_register_constraints()
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    // The passes need no constrained-repopulation object.
    RTM_CONSTRAINED_REPOP::apply_bypass_constraints(m_facade, m_atom_netlist);
    RTM_CONSTRAINED_REPOP::apply_initial_state_constraints(m_facade, m_atom_netlist);
    RTM_CONSTRAINED_REPOP::apply_pulse_width_constraints(m_facade, m_atom_netlist);
}

// ---------------------------------------------------------------- retiming-aware prediction

void RTM_FLOW::setup_retiming_aware_timing()
{
    rtm_dbg_init(RTM_DBG_LOG_RACAD);
    rtm_dbg_print("setup/refresh retiming aware timing ptr");
    // The first call creates the object; later calls only tell the existing one that the timing
    // data was refreshed, keeping its options and call counters. To start afresh,
    // destroy_retiming_aware_timing must run in between.
    if (m_rtm_racad == nullptr) {
        // A new prediction object is a new compile: its first calls are placer calls again.
        RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
        m_rtm_racad = new RTM_RACAD_RETIMING_PREDICTION(m_facade, false, false);
    } else
        m_rtm_racad->set_tdc_refreshed();
}

void RTM_FLOW::destroy_retiming_aware_timing()
{
    // Makes the call harmless when nothing was set up or when it is repeated, as happens when the
    // destructor follows an explicit call. The log is not switched in that case.
    if (m_rtm_racad == nullptr)
        return;
    rtm_dbg_init(RTM_DBG_LOG_RACAD);
    delete m_rtm_racad;
    // The null matters beyond avoiding a double delete: setup_retiming_aware_timing tests it to
    // decide between creating and refreshing.
    m_rtm_racad = nullptr;
}

// Guard for the forwarding calls below, which are valid only between setup_retiming_aware_timing
// and destroy_retiming_aware_timing. The do/while wrapper makes it a single statement that takes a
// semicolon, and it refers to m_rtm_racad, so it works only inside member functions.
#define RTM_REQUIRE_RACAD()                                                                                            \
    do {                                                                                                               \
        rtm_dbg_init(RTM_DBG_LOG_RACAD);                                                                               \
        RTM_ASSERT(m_rtm_racad != nullptr);                                                                            \
    } while (0)

void RTM_FLOW::load_racad_options(bool router)
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->load_options(router);
}
void RTM_FLOW::set_racad_bsyn_mode()
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->set_bsyn_mode();
}
void RTM_FLOW::set_racad_slack_map_mode()
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->set_slack_map_mode();
}
void RTM_FLOW::set_racad_slack_balancing()
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->set_slack_balancing();
}
void RTM_FLOW::import_additional_dont_touches(const std::vector<int> &ids)
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->import_additional_dont_touches(ids);
}
void RTM_FLOW::get_racad_original_wc_slacks(std::vector<int32_t> &out)
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->get_original_wc_slacks(out);
}
void RTM_FLOW::get_racad_predicted_wc_slacks(std::vector<int32_t> &out)
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->get_predicted_wc_slacks(out);
}
void RTM_FLOW::do_retiming_aware_cad()
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->do_retiming_aware_cad();
}
// Needs no prediction object, so it may be called before setup_retiming_aware_timing.
void RTM_FLOW::open_early_debug_log() { rtm_dbg_init(RTM_DBG_LOG_EARLY); }

bool RTM_FLOW::is_racad_prediction_usable()
{
    RTM_REQUIRE_RACAD();
    return m_rtm_racad->is_racad_prediction_usable();
}

int32_t RTM_FLOW::get_racad_edge_value(const TDB_EDGE *edge)
{
    RTM_REQUIRE_RACAD();
    RTM_ASSERT(edge != nullptr);
    return m_rtm_racad->get_edge_value(edge);
}

bool RTM_FLOW::reuse_previous_retiming_aware_timing_prediction_clock_delays(int corner, int short_path, int fmax)
{
    RTM_REQUIRE_RACAD();
    // The corner passes through as a number, while the other two are reduced to flags: any nonzero
    // value counts as true, so 2 and -1 mean the same as 1.
    return m_rtm_racad->reuse_previous_retiming_aware_timing_prediction_clock_delays(corner, short_path != 0,
                                                                                    fmax != 0);
}

void RTM_FLOW::remove_retiming_aware_timing_prediction_clock_delays(bool use_previous, bool other)
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->remove_retiming_aware_timing_prediction_clock_delays(use_previous, other);
}
void RTM_FLOW::erase_previous_retiming_aware_timing_prediction_solution()
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->erase_previous_retiming_aware_timing_prediction_solution();
}
void RTM_FLOW::generate_dont_touch_data_only(std::unordered_set<uint32_t> *dt_atom_ids)
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->generate_dont_touch_data_only(dt_atom_ids);
}
void RTM_FLOW::delete_racad_constraint_graph()
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->delete_constraint_graph();
}

// The per-node queries keep the debug log as it is.
bool RTM_FLOW::racad_check_node(int tdb_node_id)
{
    RTM_ASSERT(m_rtm_racad != nullptr);
    // The cast wraps negative ids instead of rejecting them: -1 arrives as 4294967295. The same
    // holds for the two register queries below.
    return m_rtm_racad->check_tdb_node(static_cast<uint32_t>(tdb_node_id));
}

bool RTM_FLOW::racad_is_in_vlat_register(int tdb_node_id)
{
    RTM_ASSERT(m_rtm_racad != nullptr);
    return m_rtm_racad->is_in_vlat_register(static_cast<uint32_t>(tdb_node_id));
}

bool RTM_FLOW::racad_is_out_vlat_register(int tdb_node_id)
{
    RTM_ASSERT(m_rtm_racad != nullptr);
    return m_rtm_racad->is_out_vlat_register(static_cast<uint32_t>(tdb_node_id));
}

bool RTM_FLOW::racad_is_clock_transfer_enabled(int src_clock, int dst_clock)
{
    RTM_ASSERT(m_rtm_racad != nullptr);
    // The prediction object answers whether the pair is disabled, so the result is inverted here.
    // Source and destination keep their order.
    return !m_rtm_racad->is_clock_pair_super_ct_disabled(src_clock, dst_clock);
}

void RTM_FLOW::get_racad_super_ct_clocks(std::vector<std::vector<std::pair<int, int>>> &out)
{
    RTM_REQUIRE_RACAD();
    m_rtm_racad->get_super_ct_clocks(out);
}

#undef RTM_REQUIRE_RACAD

// ---------------------------------------------------------------- timing models

void RTM_FLOW::get_timing_models_to_use(std::vector<TDB_TIMING_MODEL> &models)
{
    rtm_dbg_init(RTM_DBG_LOG_TIMING_MODELS);
    RTM_ZSF zsf(m_facade, false);
    // Repeats the constructor's option set-up with the flow mode worked out anew, so the stage at
    // the time of this call counts, not the one in which the engine object was built. Here zsf has
    // to outlive the set-up because the model choice below reads it.
    rtm_cfg_initialize_for_flow(&zsf, engine_flow_mode(), m_env, false);
    std::vector<TDB_TIMING_MODEL> setup, hold;
    RTM_CORNER_MGR::choose_setup_hold_models(setup, hold, m_facade, &zsf);
    // Assignment discards whatever the caller had in models and puts the setup models first, in
    // their chosen order.
    models = setup;
    // Adds the hold models that are not yet listed. Setup {A, B} with hold {B, C, C} gives {A, B,
    // C}: the search covers the growing list, so repeats within hold are dropped too, while
    // repeats within setup would stay.
    for (const TDB_TIMING_MODEL &m : hold)
        if (std::find(models.begin(), models.end(), m) == models.end())
            models.push_back(m);
}
