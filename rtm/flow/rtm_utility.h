// The engine interface: what a host compiler reaches the retiming engine through. The host gets
// one RTM_UTILITY from the exported factory rtm_utility_factory, calls its operations from one
// thread at a time in an order of its own choosing, and destroys it through its virtual
// destructor. The operations are, in slot order: the destructor; the three retime entries (early
// retiming, the main retime, retiming for the router); the depopulation and repopulation entries;
// the application of the register constraints; the retiming-aware prediction entries; and the
// choice of the setup and hold timing models. The only implementation is the engine object
// RTM_FLOW (flow/rtm_flow.h).
#pragma once

#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "h/ztl_hash_set_lite_sys.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_RE_ROUTING_MODIFIER;
class RDB_TABLE_OBJECT;
class RTM_ENV;
class TDB_EDGE;
class TDB_TIMING_MODEL;
class TDC_ATOM_NETLIST_TAINT_MANAGER;

// What retiming for the router tells the router per super clock transfer: the kind of negative
// cycle that limits the transfer (0 none, 1 retiming dependency loop, 2 not enough registers or
// path limit, 3 short path against long path). Records are in super-clock-transfer order.
struct RTM_ROUTING_ANALYSIS_RECORD
{
    int32_t m_type = 0;
};

// The early retimer's two input-term sets (the terms the fitter wants kept apart).
using RTM_EARLY_ITERM_SET = ZTL_HASH_SET_LITE<const CDB_ATOM_ITERM *>;
using RTM_ATOM_VECTOR = std::vector<CDB_ATOM_NODE *>;
// Periphery registers to the routing gid of their periphery port (the dedicated repopulation's
// start of search).
using RTM_PORT_GID_MAP = std::map<CDB_ATOM_NODE *, uint32_t>;

class RTM_UTILITY
{
public:
    // slot 0
    virtual ~RTM_UTILITY() = default;

    // slots 1-3: the retime entries.
    virtual bool early_retime(const RTM_EARLY_ITERM_SET &first_set, const RTM_EARLY_ITERM_SET &second_set,
                              RTM_ATOM_VECTOR &changed_ffs) = 0;
    virtual bool retime() = 0;
    virtual bool retime_for_router(std::vector<RTM_ROUTING_ANALYSIS_RECORD> *records) = 0;

    // slots 4-17: depopulation, repopulation and register constraints.
    // The taint manager is told of every atom whose implementation changes.
    virtual bool commit_depopulation(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr) = 0;
    virtual bool find_depopulation_candidates(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr,
                                              RTM_ATOM_VECTOR *candidates) = 0;
    virtual bool report_depopulation(RDB_TABLE_OBJECT *table) = 0;
    virtual void undepopulate(TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr) = 0;
    virtual bool force_depopulation(const RTM_ATOM_VECTOR &ffs, TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr) = 0;
    virtual RTM_ATOM_VECTOR modify_atoms_for_hipi() = 0;
    virtual bool repopulate_for_hipi(int value) = 0;
    virtual bool repopulate_carry_chain_hipi() = 0;
    virtual bool repopulate_lutram_hipi() = 0;
    virtual RTM_ATOM_VECTOR repopulate_floating_leim_hipi() = 0;
    virtual bool repopulate_p2c_first_stage() = 0;
    // Periphery-to-core registers searched forward from their port, core-to-periphery registers
    // backward (those first).
    virtual bool dedicated_p2c_repopulation(const RTM_ATOM_VECTOR &p2c, const RTM_PORT_GID_MAP &p2c_ports,
                                            const RTM_ATOM_VECTOR &c2p, const RTM_PORT_GID_MAP &c2p_ports) = 0;
    // A locked copy of each register on the slot nearest above its periphery sink; the routing
    // is split at the copies through the modifier. Returns the copies.
    virtual RTM_ATOM_VECTOR dedicated_uib_esram_repopulation(const RTM_ATOM_VECTOR &registers,
                                                             CDB_RE_ROUTING_MODIFIER *modifier) = 0;
    virtual void apply_acf_register_constraints() = 0;

    // slots 18-39: retiming-aware timing prediction.
    virtual void setup_retiming_aware_timing() = 0;
    virtual void destroy_retiming_aware_timing() = 0;
    virtual void load_racad_options(bool router) = 0;
    virtual void set_racad_bsyn_mode() = 0;
    virtual void set_racad_slack_map_mode() = 0;
    virtual void set_racad_slack_balancing() = 0;
    virtual void import_additional_dont_touches(const std::vector<int> &tdb_node_ids) = 0;
    virtual void get_racad_original_wc_slacks(std::vector<int32_t> &out) = 0;
    virtual void get_racad_predicted_wc_slacks(std::vector<int32_t> &out) = 0;
    virtual void do_retiming_aware_cad() = 0;
    virtual void open_early_debug_log() = 0;
    virtual bool is_racad_prediction_usable() = 0;
    virtual int32_t get_racad_edge_value(const TDB_EDGE *edge) = 0;
    virtual bool reuse_previous_retiming_aware_timing_prediction_clock_delays(int a, int b, int c) = 0;
    virtual void remove_retiming_aware_timing_prediction_clock_delays(bool use_previous, bool flag) = 0;
    virtual void erase_previous_retiming_aware_timing_prediction_solution() = 0;
    // The restriction data only; the ids of the atoms retiming must leave alone go into
    // dt_atom_ids when it is given.
    virtual void generate_dont_touch_data_only(std::unordered_set<uint32_t> *dt_atom_ids) = 0;
    virtual void delete_racad_constraint_graph() = 0;
    virtual bool racad_check_node(int tdb_node_id) = 0;
    virtual bool racad_is_in_vlat_register(int tdb_node_id) = 0;
    virtual bool racad_is_out_vlat_register(int tdb_node_id) = 0;
    virtual bool racad_is_clock_transfer_enabled(int src_clock, int dst_clock) = 0;

    // slot 40
    virtual void get_timing_models_to_use(std::vector<TDB_TIMING_MODEL> &models) = 0;

    // slot 41: per super clock transfer of the prediction, in the order of the worst-case slack
    // vectors of slots 25 and 26, the (launch, capture) clock ids of its clock transfers.
    virtual void get_racad_super_ct_clocks(std::vector<std::vector<std::pair<int, int>>> &out) = 0;
};

// Creates the engine for a host environment; the host owns the result. Makes "rtm_utility.log"
// the current debug log first.
extern "C" RTM_UTILITY *rtm_utility_factory(RTM_ENV *env);
