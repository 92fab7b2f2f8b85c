// Depopulation: the choice of ordinary LAB flip-flops of a placed design that may leave their logic
// block and live in a routing-register slot (a routing register: physical implementation 401), the
// marking of the chosen registers, the report of every register refused with its restriction
// text, forced marking and the undoing of marks.
//
// RTM_DEPOPULATION is built for one engine entry (find, commit, report): the construction runs one
// timing analysis over the host's timing netlist and builds the slot manager, skip analysis,
// don't-touch manager and dual graph that tell which registers must stay in their logic block.
// Force and undepopulate need none of that and are free functions over the netlist.
// Used by the engine object's depopulation entries (flow/rtm_flow.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_hash_lite_sys.h"
#include "repopulation/rtm_depop_util.h"

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class RDB_TABLE_OBJECT;
class RTM_ZSF;
class RTM_DUAL_GRAPH;
class RTM_SKIP;
class RTM_DONT_TOUCH_MGR;
class RTM_NODE_CAPACITY;
class RTM_SYNCHRONIZER;
class RTM_HIPI_SLOT_MGR;
class RTM_RNL_NETLIST;
class TDB_NETLIST;
class TDC_ATOM_NETLIST_TAINT_MANAGER;

// The priority-queue entry of the chain limit.
struct RTM_DEPOP_CANDIDATE {
    CDB_ATOM_NODE *atom = nullptr;
    int32_t chain_depth = 0;
    bool forced = false;
};

// The 34 restriction texts, in table order.
extern const char *const s_depop_restriction_texts[34];

class RTM_DEPOPULATION
{
public:
    // The taint manager may be null (find, report).
    RTM_DEPOPULATION(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist, void *env_object,
                     TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr);
    ~RTM_DEPOPULATION();
    RTM_DEPOPULATION(const RTM_DEPOPULATION &) = delete;
    RTM_DEPOPULATION &operator=(const RTM_DEPOPULATION &) = delete;

    bool find_hipi_candidates(std::vector<CDB_ATOM_NODE *> *out);
    bool commit_depopulation();
    bool report_depopulation(RDB_TABLE_OBJECT *table);

    // Marks the listed flip-flops as routing registers, unconditionally; true when every newly
    // marked register is a simple flip-flop.
    static bool force_depopulate(const std::vector<CDB_ATOM_NODE *> &atoms, TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr,
                                 bool verbose);
    // Turns every routing register that is not locked back into a LAB register; returns how many.
    static int undepopulate_atoms(CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *facade,
                                  TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr);

    // The restriction text recorded for an atom (null when none); for tests and reports.
    const std::string *get_restriction(uint32_t atom_id) const;
    // The candidate test of one register (fills reason when false); for tests.
    bool is_hipi_candidate(CDB_ATOM_NODE *atom, bool forced, std::string &reason, bool skip_filter, bool acf_controlled);

private:
    void build_retiming_data();
    void mark_lab_ff_only_registers();
    bool collect_hipi_candidates(bool skip_filter, bool acf_controlled);
    void build_candidate_priority_queue();
    RTM_DEPOP_CANDIDATE pop_candidate();
    int32_t get_candidate_chain_depth(const CDB_ATOM_NODE *atom) const;
    bool exceeds_chain_limit(CDB_ATOM_NODE *atom) const;
    void apply_chain_limit(std::vector<CDB_ATOM_NODE *> &out);
    int mark_hipi_candidates();
    void report_restrictions(RDB_TABLE_OBJECT *table);
    void set_restriction(int64_t atom_id, const std::string &text);
    void release_operation_data();

    bool is_forced_hipi(const CDB_ATOM_NODE *atom) const;
    bool is_location_free(const CDB_ATOM_NODE *atom) const;
    bool check_lab_ff_properties(CDB_ATOM_NODE *atom, bool forced, std::string &reason);
    bool check_driver_and_fanout_topology(CDB_ATOM_NODE *driver, CDB_ATOM_NODE *atom, bool forced, std::string &reason);
    bool fanout_timing_is_constrained(const CDB_ATOM_NODE *atom) const;
    bool drives_k_aware_sink(const CDB_ATOM_NODE *atom, bool &non_data) const;
    bool passes_qor_metrics(const CDB_ATOM_NODE *atom) const;

    ZTL_HASH_LITE<uint32_t, std::string> m_atom_id_to_depopulation_restriction_string;
    CDB_ATOM_NETLIST *m_atom_netlist;
    CMP_FACADE *m_facade;
    void *m_env_object;
    RTM_ZSF *m_settings = nullptr;
    TDC_ATOM_NETLIST_TAINT_MANAGER *m_tdc_taint_mgr;
    bool m_depop_mode = false;
    RTM_DUAL_GRAPH *m_dual_graph = nullptr;
    TDB_NETLIST *m_tdb_netlist = nullptr;
    RTM_SKIP *m_skip = nullptr;
    RTM_DONT_TOUCH_MGR *m_dont_touch_mgr = nullptr;
    RTM_NODE_CAPACITY *m_node_capacity = nullptr;
    RTM_SYNCHRONIZER *m_synchronizer = nullptr;
    RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr = nullptr;
    RTM_RNL_NETLIST *m_netlist_view = nullptr;
    std::set<CDB_ATOM_NODE *> m_candidates;
    std::vector<RTM_DEPOP_CANDIDATE> m_candidate_hipi_priority_queue;
    ZTL_BOOL_VECTOR m_lab_ff_only;
};

// ---- flip-flop helpers (the atom must be a flip-flop; rtm_ff_data_driver_atom is in rtm_depop_util.h)
CDB_ATOM_ITERM *rtm_ff_data_in_iterm(const CDB_ATOM_NODE *ff);
CDB_ATOM_OTERM *rtm_ff_data_driver_oterm(const CDB_ATOM_NODE *ff);
CDB_ATOM_ITERM *rtm_ff_clock_iterm(const CDB_ATOM_NODE *ff);
CDB_ATOM_OTERM *rtm_ff_q_oterm(const CDB_ATOM_NODE *ff);
bool rtm_oterm_has_single_fanout(const CDB_ATOM_OTERM *oterm);

// The restriction text of a don't-touch reason set.
const char *rtm_depopulation_restriction_of_reasons(uint64_t reasons);
