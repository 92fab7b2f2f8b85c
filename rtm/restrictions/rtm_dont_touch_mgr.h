// RTM_DONT_TOUCH_MGR, the store of the don't-touch entries of one run (RTM_DONT_TOUCH, see
// rtm_dont_touch.h): one entry per routing-register slot, per dual-graph node and, in the
// prediction and depopulation flows (node mode), per host timing node. Decision passes and other
// subsystems put reasons in through add_dont_touch_reason and the small adders; constraint
// builders, the timing analysis, Fast Forward, the reports and the prediction read them back.
//
// The manager also keeps, from its construction on, the output terms that drive global nets (with
// the INI key rtm_expand_global_nets_to_keepers, every output term on the combinational logic
// around them) and the registers that drive a PLL; it owns a slack calculator of the host's timing
// analysis for its timing-exception test and prints the store as the "DON'T TOUCH LIST".
//
// Threads: parallel passes insert under the manager's spin mutex (add_dont_touch_reason_locked,
// add_rdg_node_dont_touch_bit34, or get_lock() around add_dont_touch_reason); lookups take no
// lock. The slack calculator is created once, under a critical section; parallel passes create it
// before they start.
//
// Also here: the process-wide reason masks of is_rnl_node_dont_touch (the Fast Forward mask can
// lose reason 19 when Fast Forward retimes dual-clock RAMs) and the skip test of Fast Forward.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/support/win/win_kernel.h"
#include "restrictions/rtm_dont_touch.h"

class AMM_ATOM_MOD_MANAGER;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RBF_EDGE;
class RTM_CONSTRAINT_GRAPH;
class RTM_CORNER_MGR;
class RTM_DOMAIN_MGR;
class RTM_DONT_TOUCH_LOCK; // restrictions/rtm_dont_touch_lock.h
class RTM_DUAL_GRAPH;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class RTM_ZSF;

// ---------------------------------------------------------------------------------------------
// Process-wide reason masks (bit i = reason i) of is_rnl_node_dont_touch: the standard mask (all
// reasons but 20 and 54) and the Fast Forward mask (all but 1, 2, 20, 41 and 54).
extern uint64_t rtm_dont_touch_standard_mask;
extern uint64_t rtm_dont_touch_ffc_mask;
// Fast Forward retimes dual-clock RAMs (RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS): reason 19 leaves the
// Fast Forward mask. Called by the Fast Forward loop when it is built.
void rtm_dont_touch_ffc_mask_allow_dual_clock_rams();

// Whether Fast Forward skips the edge: RTM_SKIP::skip_rtm_edge for an engine edge,
// RTM_SKIP::skip_tdb_edge for a host edge, with the worst-case-slack check on in the prediction
// and depopulation modes or while RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS is off, and the
// non-retimable and dual-graph checks on.
bool rtm_is_skipped_node(const RTM_SKIP &skip, RNL_EDGE edge);

// The dual-graph builder's host-edge skip test: clock pins used as data inside a block other than
// a flip-flop are skipped (with RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH), else the skip
// analysis decides with the worst-case-slack check of walks and the extended-cut check.
// is_max_slack tells that the edge was skipped for its maximum slack.
bool rtm_skip_tdb_edge_for_dual_graph(const RTM_SKIP &skip, const TDB_EDGE *edge, bool *is_max_slack,
                                      bool *is_deadend);

// ---------------------------------------------------------------------------------------------
// Global-net drivers: atom output terms that drive an input term on a global net.
using RTM_GLOBAL_NET_DRIVERS = ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *>;

// Clears the set and fills it from the top partition's netlist of the current design; with the
// INI key rtm_expand_global_nets_to_keepers on, grows it over the combinational logic around the
// nets up to the clocked atoms.
void cache_global_net_drivers(RTM_GLOBAL_NET_DRIVERS &set);
// A new set filled by cache_global_net_drivers.
RTM_GLOBAL_NET_DRIVERS construct_global_net_driver_set();
// The input term's source (traced through hierarchy boundaries) is in the set; false for a clock
// input.
bool is_iterm_driven_by_global_net(const RTM_GLOBAL_NET_DRIVERS &set, const CDB_ATOM_ITERM *iterm);
// One of the atom's input terms is a clock input; a null atom is an internal error.
bool atom_has_clock_input(const CDB_ATOM_NODE *atom);

// ---------------------------------------------------------------------------------------------
// Rules that are free functions (rtm_dont_touch_rules.cpp)

// Reason 38 at the first inverted clock input (port types 7, 35, 36) of the atom.
void check_inverted_clock(const RTM_DONT_TOUCH_MGR &mgr, const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node,
                          RTM_DONT_TOUCH &dt);
// Reason 47 (node_flag) or 48 for an atom that may not be modified.
void check_read_only_partition(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt, bool node_flag);
// The first connected clock input of the atom that is not on a global net; clock_name receives
// the short path of the atom that drives it.
bool is_driven_by_local_clock(const RTM_DONT_TOUCH_MGR &mgr, const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node,
                              std::string &clock_name);
// The timer can update the node incrementally and none of its data fan-ins is on the clock
// network.
bool sta_is_ok_to_modify(const TDB_NODE *tdb_node, const TDB_NETLIST *tdb);
// The record's cached flag, cross-checked against the host with RTM_NETLIST_TEST_COMPARE.
bool rtm_node_is_ok_to_modify(const RTM_NODE *node, const RTM_NETLIST &netlist);
// The atom's partition, or one of its parents, is a partial-reconfiguration partition.
bool rtm_atom_is_in_pr_partition(const CDB_ATOM_NODE *atom);

// ---------------------------------------------------------------------------------------------
// Decision passes (rtm_dont_touch_passes.cpp)

// One entry per register site with reasons, in parallel (entries inserted under the manager's
// lock). The host's lazy data must not be initialised by the workers.
void determine_slot_dont_touches(RTM_DONT_TOUCH_MGR &mgr, const AMM_ATOM_MOD_MANAGER *amm);
// The rule chain of one register site; extra receives reason-37 entries of other slots. True
// when the entry has reasons.
bool determine_slot_dont_touch(RTM_DONT_TOUCH_MGR &mgr, RNL_NODE node, const AMM_ATOM_MOD_MANAGER *amm,
                               RTM_DONT_TOUCH &dt, std::vector<RTM_DONT_TOUCH> &extra);
// Entries of dual-graph nodes with the unmovable-node constraints of the don't-touch ones
// (serial; not in prediction mode). rnl_to_rdg gives the dual-graph node of each node id, -1
// for none.
void determine_rdg_node_dont_touches(RTM_DONT_TOUCH_MGR &mgr, const RTM_DUAL_GRAPH &graph,
                                     RTM_CONSTRAINT_GRAPH *constraint_graph, const std::vector<int> &rnl_to_rdg,
                                     AMM_ATOM_MOD_MANAGER *amm);
// The read-only-partition and fan-in/fan-out rules of one node.
void determine_rdg_node_dont_touches_of_node(RTM_DONT_TOUCH_MGR &mgr, RNL_NODE node, const RTM_DUAL_GRAPH &graph,
                                             RTM_CONSTRAINT_GRAPH *constraint_graph,
                                             const std::vector<int> &rnl_to_rdg);
// Prediction mode: entries of the timing nodes that are not register sites, in parallel.
void determine_rdg_node_dont_touches_prl(RTM_DONT_TOUCH_MGR &mgr, const TDB_NETLIST *tdb,
                                         const AMM_ATOM_MOD_MANAGER *amm);

// Writes each slot entry's reason set into the don't-touch trait of the slot's atom, after the
// trait was cleared on every atom.
void tag_atoms_with_dont_touch_reasons(const RTM_DONT_TOUCH_MGR &mgr, CDB_ATOM_NETLIST *atom_netlist);

// ---------------------------------------------------------------------------------------------
// The timing-exception test of a host timing node (see RTM_DONT_TOUCH_MGR::tdb_node_has_constraints).
bool tdb_node_has_timing_exception(const TDB_NODE *node, const TDB_NETLIST *tdb, const RTM_ZSF *zsf,
                                   const STA_SLACK_CALCULATOR *calc, bool node_mode);

class RTM_DONT_TOUCH_MGR
{
public:
    using ENTRY_MAP = ZTL_HASH_LITE<int32_t, RTM_DONT_TOUCH>;
    using ATOM_LIST = std::vector<CDB_ATOM_NODE *>;

    // Reports for one slack whether the path is under a timing exception (min/max, multicycle,
    // max skew when counted) and whether it is under an exception or a false path.
    class NON_FALSE_PATH_EXCEPTION_CALLBACK : public STA_SLACK_CALCULATOR_CALLBACK_BASE
    {
    public:
        explicit NON_FALSE_PATH_EXCEPTION_CALLBACK(bool count_max_skew) : m_count_max_skew(count_max_skew) {}
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override { take_slack(helper); }
        bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &) override { return true; }
        // The decision of on_slack, with its answer (true: an exception or false path was seen).
        bool take_slack(const STA_SLACK_CALCULATOR_HELPER &helper);

        bool m_count_max_skew;
        bool m_has_exception = false;
        bool m_has_exception_or_false_path = false;
    };

    // Prediction: (prediction on, depopulation off, no corner manager); depopulation: (off, on,
    // none); the main flow: (off, off, its corner manager, its early-retiming flag).
    RTM_DONT_TOUCH_MGR(const RTM_SKIP *skip, const RTM_ZSF *zsf, const RTM_CORNER_MGR *corner_mgr,
                       const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, CDB_ATOM_NETLIST *atom_netlist, bool racad_mode,
                       bool depop_mode, bool is_in_early_rtm);
    ~RTM_DONT_TOUCH_MGR();
    RTM_DONT_TOUCH_MGR(const RTM_DONT_TOUCH_MGR &) = delete;
    RTM_DONT_TOUCH_MGR &operator=(const RTM_DONT_TOUCH_MGR &) = delete;

    // ---- insertion
    // Stores a copy of the entry in the map its ids and reasons select, or merges it into the
    // entry stored under that id (a refused merge leaves the stored entry as it was). Not
    // thread-safe by itself.
    void add_dont_touch_reason(const RTM_DONT_TOUCH &dt);
    // The same under the manager's lock.
    void add_dont_touch_reason_locked(const RTM_DONT_TOUCH &dt);
    // The lock of parallel inserts (a spin mutex; restrictions/rtm_dont_touch_lock.h).
    RTM_DONT_TOUCH_LOCK &get_lock() { return *m_lock; }

    void add_rdg_node_dont_touch_bit34_unlocked(RDG_NODE_ID id);
    void add_rdg_node_dont_touch_bit34(RDG_NODE_ID id); // under the lock
    void add_rdg_node_dont_touch_bit33(RDG_NODE_ID id);
    void add_rdg_node_dont_touch_bit35(RDG_NODE_ID id);
    void add_rdg_node_dont_touch_bit42(RDG_NODE_ID id);
    void add_rdg_node_dont_touch_bit45(RDG_NODE_ID id);
    void add_rdg_node_dont_touch_bit46(RDG_NODE_ID id, CDB_ATOM_NODE *atom);
    void add_rdg_node_dont_touch_bit54(RDG_NODE_ID id, CDB_ATOM_NODE *atom);
    // Cross-clock transfer (29 slot, 30 node).
    void add_slot_cross_clk_dont_touch(int slot_id, int ct_id, bool ct_on_fanout);
    void add_rdg_node_cross_clk_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom, int ct_id, bool ct_on_fanout);
    void add_tdb_node_cross_clk_dont_touch(RNL_NODE node, int ct_id, bool ct_on_fanout);
    // Several clock transfers (31 slot, 32 node).
    void add_slot_multi_ct_dont_touch(int slot_id, std::span<const uint32_t> cts);
    void add_rdg_node_multi_ct_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom, std::span<const uint32_t> cts);
    void add_tdb_node_multi_ct_dont_touch(RNL_NODE node, std::span<const uint32_t> cts);
    // Several requirements: one recorded (25 slot, 27 node) or two (26, 28), each given as an
    // edge and a requirement; of two, the smaller becomes m_req_1.
    void add_multi_req_dont_touch(int slot_id, RNL_EDGE edge, int32_t req);
    void add_slot_two_req_dont_touch(int slot_id, RNL_EDGE edge_1, int32_t req_1, RNL_EDGE edge_2, int32_t req_2);
    void add_rdg_node_multi_req_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom, RNL_EDGE edge, int32_t req);
    void add_tdb_node_multi_req_dont_touch(RNL_NODE node, RNL_EDGE edge, int32_t req);
    void add_rdg_node_two_req_dont_touch(RDG_NODE_ID id, CDB_ATOM_NODE *atom, RNL_EDGE edge_1, int32_t req_1,
                                         RNL_EDGE edge_2, int32_t req_2);
    void add_tdb_node_two_req_dont_touch(RNL_NODE node, RNL_EDGE edge_1, int32_t req_1, RNL_EDGE edge_2,
                                         int32_t req_2);
    // Records the node's atom as one that made the dual-graph node don't-touch (once each).
    void add_rdg_node_atom(RNL_NODE node, RDG_NODE_ID id);

    // ---- lookups (no masks applied): copy the stored entry, false when there is none
    bool get_slot_dont_touch(const RTM_HIPI_SLOT &slot, RTM_DONT_TOUCH &out) const;
    bool get_slot_dont_touch_by_id(int slot_id, RTM_DONT_TOUCH &out) const;
    bool get_rdg_node_dont_touch(RDG_NODE_ID id, RTM_DONT_TOUCH &out) const;
    bool get_tdb_node_dont_touch(int32_t tdb_node_id, RTM_DONT_TOUCH &out) const;
    bool has_slot_dont_touch(int slot_id) const { return m_hipi_slot_dont_touch.contains(slot_id); }
    bool has_rdg_node_dont_touch(RDG_NODE_ID id) const { return m_rdg_node_dont_touch.contains(id); }
    bool has_tdb_node_dont_touch(int32_t tdb_node_id) const;
    // The stored entry, for callers that change its masks; it must exist.
    RTM_DONT_TOUCH &find_slot_dont_touch(const RTM_HIPI_SLOT &slot);
    RTM_DONT_TOUCH &find_slot_dont_touch_by_id(int slot_id);
    RTM_DONT_TOUCH &find_rdg_node_dont_touch(RDG_NODE_ID id);
    // The ids whose entries have unmasked reasons, ascending.
    void get_dont_touch_slot_ids(std::vector<int> &out) const;
    void get_dont_touch_rdg_node_ids(std::vector<RDG_NODE_ID> &out) const;
    // The atoms that made the dual-graph node don't-touch; null when none were recorded.
    const ATOM_LIST *get_rdg_node_atoms(RDG_NODE_ID id) const;

    // ---- don't-touch tests (unmasked reasons)
    bool is_dont_touch(const RTM_HIPI_SLOT &slot) const { return is_slot_dont_touch(slot.get_id()); }
    bool is_slot_dont_touch(int slot_id) const;
    bool is_rdg_node_dont_touch(RDG_NODE_ID id) const;
    bool is_tdb_node_dont_touch(int32_t tdb_node_id) const;
    // A keeper site: its slot; another node: its timing node in node mode, else false.
    bool is_rnl_node_or_tdb_node_dont_touch(RNL_NODE node) const;
    // A keeper site whose slot has an entry whose reasons meet the process-wide mask (the Fast
    // Forward mask in a Fast Forward flow); false for every other node.
    bool is_rnl_node_dont_touch(RNL_NODE node) const;
    // is_rnl_node_dont_touch of the slot of any fan-out or fan-in edge, else the node's own test.
    bool is_rdg_node_or_edge_slot_dont_touch(const RTM_DUAL_GRAPH &graph, RDG_NODE_ID id) const;
    // The unmasked reasons of the constraint edge's node (its source, or its destination when the
    // source is the host node) and of the slots of that node's edges; unfixable tells that some of
    // them are in their entry's keep set.
    CUT_DEV_HIPI_DONT_TOUCH_REASONS get_rdg_node_dont_touch_with_edges(const RBF_EDGE &edge, bool &unfixable,
                                                                       const RTM_DUAL_GRAPH &graph) const;

    // ---- other services
    // The setup slack calculator (the corner manager's setup models, or the current corner),
    // created on first use.
    STA_SLACK_CALCULATOR *get_slack_calculator();
    bool tdb_node_has_constraints(const TDB_NODE *node, const TDB_NETLIST *tdb);
    // An engine record: its cached has-constraints flag; a host node: tdb_node_has_constraints.
    bool rnl_node_has_constraints(RNL_NODE node, const RTM_RNL_NETLIST &view);
    // The cached flag, cross-checked against the host with RTM_NETLIST_TEST_COMPARE.
    bool rtm_node_has_constraints(const RTM_NODE *node, const RTM_NETLIST &netlist);
    // The host's answer to the cached flag's question, by the rule that set it: timing exceptions
    // other than false paths at a record's timing node, or, for a record that mirrors none, at the
    // mirror records it reaches through such records.
    bool host_has_non_false_path_exceptions(const RTM_NODE *node, const RTM_NETLIST &netlist);
    // Prediction from a Tcl script: atoms' modifiable flags are ignored.
    void set_racad_zsta_tcl_mode();
    bool is_racad_zsta_tcl_mode() const { return m_racad_zsta_tcl_mode; }
    // A RAM of a supported mode with a timing edge skipped for its maximum slack.
    bool atom_has_skipped_edge(const CDB_ATOM_NODE *atom) const;
    // The timing nodes next to the node, forward then backward, through kept edges.
    void collect_nearest_timing_nodes(RNL_NODE node, std::vector<RNL_NODE> &out) const;
    // Through combinational nodes the node reaches an asynchronous input of a register whose
    // asynch_clear setting is absent or keeps the clear.
    bool drives_async_clear(const TDB_NODE *node) const;
    // Writes the store to the debug log.
    void print_dont_touch_list(const TDB_NETLIST *tdb, const RTM_DOMAIN_MGR *domain_mgr) const;

    // ---- rules for one register or timing node (rtm_dont_touch_rules.cpp). Each adds its reason
    // to the entry under construction when its condition holds; none stores the entry.
    // The atom-modification flags left after filter_amm_reasons, as reasons 1 to 17, with the
    // per-instance user_preserve setting deciding over reasons 1 and 2.
    void add_amm_dont_touch_reasons(const TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom,
                                    const AMM_ATOM_MOD_MANAGER *amm, RTM_DONT_TOUCH &dt) const;
    // Asks the manager for the atom's flags (modification kind 41, "HIPI") and drops the ignored
    // ones; ignored (when given) receives them. True when flags remain.
    bool filter_amm_reasons(const TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom, const AMM_ATOM_MOD_MANAGER *amm,
                            uint64_t *amm_reasons, uint64_t *ignored = nullptr) const;
    // Reason 36 for a register on a locally routed clock, and reason-37 slot entries in extra
    // for the register sites nearest to it.
    void check_local_clock(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node, RTM_DONT_TOUCH &dt,
                           std::vector<RTM_DONT_TOUCH> &extra) const;
    // Reason 41 for a connected asynchronous clear, masked or kept by the asynch_clear setting.
    void check_asynch_clear(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node, RTM_DONT_TOUCH &dt) const;
    void check_pr_partition(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node, RTM_DONT_TOUCH &dt) const; // 55
    void check_bypassed_ff(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node, RTM_DONT_TOUCH &dt) const;  // 18
    void check_duplicate_register(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt) const;                     // 57
    void check_ffc_hierarchy(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt) const;                          // 58
    void check_fractal_synthesis(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt) const;                      // 56
    // Reason 50 for a data input term driven by a global net, 49 for an output term that drives one.
    void check_global_net(RNL_NODE node, RTM_DONT_TOUCH &dt, const RTM_RNL_NETLIST &view) const;
    // The rules of a timing node that is not a register site; true when the entry has reasons.
    bool determine_node_dont_touch(RNL_NODE node, const AMM_ATOM_MOD_MANAGER *amm, RTM_DONT_TOUCH &dt) const;
    // rtm_node_is_ok_to_modify for an engine record, sta_is_ok_to_modify for a host node.
    bool is_ok_to_modify(RNL_NODE node) const;

    // ---- clean-up (rtm_dont_touch_passes.cpp)
    // Removes the stored entry of the empty entry's key; false when the entry has reasons or no
    // entry is stored under its key.
    bool remove_empty_dont_touches(const RTM_DONT_TOUCH &dt);

    // ---- driver caches
    const RTM_GLOBAL_NET_DRIVERS &get_global_net_drivers() const { return m_global_net_drivers; }
    bool is_pll_driver(const CDB_ATOM_NODE *atom) const;
    const ZTL_HASH_SET_LITE<uint32_t> &get_pll_drivers() const { return m_pll_drivers; }
    // Refills the PLL-driver set from the atom netlist.
    void find_pll_drivers();

    // ---- state
    bool is_node_mode() const { return m_racad_mode || m_depop_mode; }
    bool is_racad_mode() const { return m_racad_mode; }
    bool is_depop_mode() const { return m_depop_mode; }
    bool is_in_early_rtm() const { return m_is_in_early_rtm; }
    bool has_pr_partition() const { return m_has_pr_partition; }
    const RTM_ZSF *get_zsf() const { return m_zsf; }
    const RTM_SKIP *get_skip() const { return m_skip; }
    const RTM_HIPI_SLOT_MGR *get_hipi_slot_mgr() const { return m_hipi_slot_mgr; }
    const RTM_RNL_NETLIST *get_rnl_netlist() const { return m_rnl_netlist; }
    CDB_ATOM_NETLIST *get_atom_netlist() const { return m_atom_netlist; }
    const ENTRY_MAP &get_hipi_slot_dont_touch_map() const { return m_hipi_slot_dont_touch; }
    const ENTRY_MAP &get_rdg_node_dont_touch_map() const { return m_rdg_node_dont_touch; }
    const ENTRY_MAP &get_tdb_node_dont_touch_map() const { return m_tdb_node_dont_touch; }

private:
    void check_node_mode() const;
    // The timing node of an RNL node handle given to a timing-node adder.
    const TDB_NODE *tdb_node_of_adder(RNL_NODE node) const;
    void add_rdg_node_reason(int type, RDG_NODE_ID id, CDB_ATOM_NODE *atom);
    // The stored slot entry's reasons meet the process-wide mask.
    bool slot_meets_mask(int slot_id) const;
    static void find_pll_drivers_of_atom(const TDB_NETLIST *tdb, const CDB_ATOM_NODE *atom,
                                         ZTL_HASH_SET_LITE<uint32_t> &set,
                                         ZTL_HASH_SET_LITE<const CDB_ATOM_NODE *> &visited);

    std::unique_ptr<RTM_DONT_TOUCH_LOCK> m_lock;
    RTM_GLOBAL_NET_DRIVERS m_global_net_drivers;
    ZTL_HASH_SET_LITE<uint32_t> m_pll_drivers;
    const RTM_ZSF *m_zsf;
    const RTM_SKIP *m_skip;
    const RTM_CORNER_MGR *m_corner_mgr;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    const RTM_RNL_NETLIST *m_rnl_netlist;
    CDB_ATOM_NETLIST *m_atom_netlist;
    bool m_racad_mode;
    bool m_depop_mode;
    bool m_racad_zsta_tcl_mode = false;
    bool m_is_in_early_rtm;
    bool m_has_pr_partition = false;
    ENTRY_MAP m_hipi_slot_dont_touch;
    ENTRY_MAP m_rdg_node_dont_touch;
    ENTRY_MAP m_tdb_node_dont_touch;
    ZTL_HASH_LITE<int32_t, ATOM_LIST> m_rdg_node_atoms;
    CRITICAL_SECTION m_slack_calculator_lock;
    std::atomic<STA_SLACK_CALCULATOR *> m_slack_calculator{nullptr};
};
