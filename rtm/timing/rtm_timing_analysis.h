// RTM_TIMING_ANALYSIS: the object that turns the host's timing analysis into retiming constraints.
// The flow state owns exactly one for a run (the iterator-driven variant,
// rtm_timing_analysis_iterator.h) and destroys it through this base.
//
// After every host analysis the variant groups the timing end points by (super clock transfer,
// requirement) and, for each timing node of a group, the constraint searches of this base add:
//   - setup constraints: the worst path of the node (forward: the node launches; backward: it
//     captures) between the two register sites at its ends, when its slack misses the threshold
//     (rtm_timing_analysis_setup.cpp);
//   - heuristic setup constraints between the start site and the retimable sites inside that
//     path, estimating the slack the path would have with a register there, optionally also past
//     one register and along the neighbouring paths (rtm_timing_analysis_setup.cpp,
//     rtm_timing_analysis_all_paths.cpp);
//   - on the first analysis, with RTM_STATIC_SETUP_ENABLE, static setup constraints estimated by
//     walking the combinational fan-out of every single-clock site (rtm_timing_analysis_static_setup.cpp);
//   - dynamic hold constraints along short paths, or on one victim slot of them
//     (rtm_timing_analysis_hold.cpp).
// The searches walk the host timing netlist (or the engine netlist when the view is built on it)
// with the helpers of rtm_timing_analysis_paths.cpp and keep the walked path as a constraint
// history (rtm_timing_analysis.cpp). After the first analysis the relevant clock transfers of
// every dual-graph node are recorded in the constraint graph, which groups the nodes by super
// clock transfer (rtm_timing_analysis_relevant_cts.cpp).
//
// The object reads the run's objects through RTM_TIMING_ANALYSIS_RUN, filled from the flow state
// (rtm_timing_analysis_run) or, in tests, by hand. Constraints are queued while the constraint
// graph queues (the per-group passes run their nodes in parallel) and inserted in its sorted
// order, so the resulting graph does not depend on the thread count.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_tiny_vector_sys.h"
#include "host/device/device/dev_constants.h"
#include "host/timing/tdb/tdb_defs.h"
#include "core/rtm_slack.h"
#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RTM_CLOCK_MAP;
class RTM_COMMON_TIMING_ANALYSIS;
class RTM_CONSTRAINT_GRAPH;
class RTM_CORNER_MGR;
class RTM_DELAY_MODEL;
class RTM_DONT_TOUCH_MGR;
class RTM_DUAL_GRAPH;
class RTM_DYNAMIC_HOLD;
class RTM_FLOW_STATE;
class RTM_HIPI_SLOT;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class RTM_TDB_NETLIST_MGR;
class RTM_VARIABLE_LATENCY;
class RTM_ZSF;
class RDG_EDGE;
class STA_SLACK_CALCULATOR;
class TDB_CORNER;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class ZTL_BOOL_VECTOR;

// The run objects the timing analysis reads; none is owned. Objects that may be absent say so.
struct RTM_TIMING_ANALYSIS_RUN
{
    RTM_DUAL_GRAPH *dual_graph = nullptr;
    RTM_CONSTRAINT_GRAPH *constraint_graph = nullptr;
    RTM_SKIP *skip = nullptr;
    RTM_DONT_TOUCH_MGR *dont_touch_mgr = nullptr;
    const RTM_HIPI_SLOT_MGR *hipi_slot_mgr = nullptr;
    // The host timing netlist the analyses run on (the timing-netlist manager's).
    TDB_NETLIST *tdb_netlist = nullptr;
    RTM_TDB_NETLIST_MGR *tdb_netlist_mgr = nullptr; // may be null
    const RTM_CORNER_MGR *corner_mgr = nullptr;
    const RTM_CLOCK_MAP *clock_map = nullptr;      // null in early runs
    const RTM_DELAY_MODEL *delay_model = nullptr;  // register timing of routing-register sites
    const RTM_ZSF *zsf = nullptr;                  // may be null
    CDB_ATOM_NETLIST *atom_netlist = nullptr;
    RTM_DYNAMIC_HOLD *dynamic_hold = nullptr; // null in early runs
    bool is_in_early_rtm = false;
    // The first constraint pass's thresholds per super clock transfer from the worst-case slacks
    // (the flow's initial high slacks with its minimum-setup targets applied); when empty, every
    // value becomes its divisor (a path below a full period is constrained).
    std::function<RTM_SLACK_VEC(const RTM_SLACK_VEC &)> first_time_thresholds;
};

// The run objects of the flow state (the flow's thresholds are left to the flow to install).
RTM_TIMING_ANALYSIS_RUN rtm_timing_analysis_run(const RTM_FLOW_STATE &flow_state);

// Walk directions of the constraint searches.
constexpr int RTM_TA_FORWARD = 0;  // towards the fan-out: the start node launches
constexpr int RTM_TA_BACKWARD = 1; // towards the fan-in: the start node captures

// One node of a walked timing path, after the walk's start node.
class CONSTRAINT_HISTORY_ENTRY
{
public:
    static constexpr int32_t NO_DELAY = static_cast<int32_t>(0x80000001u);
    CONSTRAINT_HISTORY_ENTRY() = default;
    CONSTRAINT_HISTORY_ENTRY(RNL_NODE node, int32_t delay, int32_t num_reg, int32_t num_atoms)
        : m_node(node), m_delay(delay), m_num_reg(num_reg), m_num_fast_forward_atoms(num_atoms)
    {
    }
    RNL_NODE get_node() const { return m_node; }
    // Path delay from the start node up to and including the edge into this node.
    int32_t get_delay() const { return m_delay; }
    // Register-like nodes strictly between the start and this node.
    int32_t get_num_reg() const { return m_num_reg; }
    // Length of the path's fast-forward atom list when this entry was added.
    int32_t get_num_fast_forward_atoms() const { return m_num_fast_forward_atoms; }
    bool operator==(const CONSTRAINT_HISTORY_ENTRY &o) const = default;

private:
    RNL_NODE m_node;
    int32_t m_delay = NO_DELAY;
    int32_t m_num_reg = -1;
    int32_t m_num_fast_forward_atoms = -1;
};
// Entries in walking order. Nodes are view handles: host nodes, or engine records (tagged).
using CONSTRAINT_HISTORY_VEC = std::vector<CONSTRAINT_HISTORY_ENTRY>;

// Distinct atoms in order of first sight that Fast Forward may recommend registering.
using RTM_FAST_FORWARD_ATOMS = std::vector<const CDB_ATOM_NODE *>;

// The worst edge of a node's walk and its slack (null and MAX_SLACK when none qualifies).
struct RTM_NODE_PATHS_RESULT
{
    TDB_EDGE *m_edge = nullptr;
    RTM_SLACK m_slack = RTM_SLACK::MAX_SLACK;
};
struct RTM_NODE_PATH
{
    TDB_EDGE *m_edge;
    RTM_SLACK m_slack;
};
// A node's qualifying edges, worst first (equal ratios by ascending edge id).
using RTM_NODE_PATH_VEC = std::vector<RTM_NODE_PATH>;

// The worst slack of a node when all its paths agree on clocks and requirement.
struct RTM_WC_SLACK_INFO
{
    int32_t m_src_clock = -1;
    int32_t m_dst_clock = -1;
    bool m_src_inverted = false;
    bool m_dst_inverted = false;
    int32_t m_slack = static_cast<int32_t>(0x80000001u);
    int32_t m_requirement = static_cast<int32_t>(0x80000001u);
    // Set by the query when the node's paths disagree on their clocks or the clocks' inversions
    // (the query then answers false and leaves the rest of the record alone).
    bool m_clock_conflict = false;
};

// What one heuristic pass needs (add_heuristic_constraints).
struct RTM_HEURISTIC_CALL
{
    RNL_NODE origin;
    RNL_NODE other;
    const CDB_ATOM_OTERM *clock_oterm = nullptr;
    const char *search_name = "simple";
    const CONSTRAINT_HISTORY_VEC *history = nullptr;
    size_t history_lower_bound = 0;
    RTM_SLACK base_slack;
    int32_t start_delay = 0;
    int dir = RTM_TA_FORWARD;
    int32_t super_ct = 0;
    int32_t requirement = 0;
    RTM_SLACK heuristic_threshold;
    const RTM_FAST_FORWARD_ATOMS *atoms = nullptr;
    bool extra_guard = false;
    bool extended = false;
};

// Findings of one hold-path walk.
struct RTM_HOLD_PATH_FINDINGS
{
    const TDB_NODE *m_bypassed_ff = nullptr;
    bool m_further_ffs = false;
    const TDB_NODE *m_free_ff = nullptr;
    const TDB_NODE *m_multi_reg = nullptr;
    bool any() const { return m_bypassed_ff || m_free_ff || m_multi_reg; }
};

class RTM_TIMING_ANALYSIS
{
public:
    RTM_TIMING_ANALYSIS(const RTM_TIMING_ANALYSIS_RUN &run, RTM_VARIABLE_LATENCY *variable_latency);
    virtual ~RTM_TIMING_ANALYSIS();
    RTM_TIMING_ANALYSIS(const RTM_TIMING_ANALYSIS &) = delete;
    RTM_TIMING_ANALYSIS &operator=(const RTM_TIMING_ANALYSIS &) = delete;

    // ---- the seven operations of the object
    // Has the host analyse the timing netlist (incrementally when asked and possible), refreshes
    // the worst-case slacks and the clock transfers and, unless skip_constraints, adds setup (or,
    // without setup, hold) constraints. node_to_rdg_node_id (view node id -> dual-graph node id)
    // is given with the first analysis only. False when the host analysis failed; the message is
    // get_last_error() and the caller must end the iteration with it.
    virtual bool perform_timing_analysis(const std::vector<int32_t> *node_to_rdg_node_id, bool skip_constraints,
                                         bool setup, bool hold, bool incremental) = 0;
    // Per super clock transfer, the slack below which setup constraints are made.
    virtual void set_timing_constraint_threshold(const RTM_SLACK_VEC &threshold);
    // Dynamic hold constraints per super clock transfer; false when a host analysis that the
    // pass needed failed (get_last_error()).
    virtual bool add_hold_constraints(bool force_full) = 0;
    // The worst setup (or hold) slack of a node when all its paths agree on the clocks, their
    // inversions and the requirement; false otherwise or without paths. Paths of the excluded
    // source or destination clock (-1: none) are not looked at.
    virtual bool get_wc_slack_info_of_node(const TDB_NODE *node, int32_t excluded_src_clock,
                                           int32_t excluded_dst_clock, bool setup, RTM_WC_SLACK_INFO &info) = 0;
    // The node's worst edge in a direction among the edges whose skip decision equals skip, by
    // their worst slack within (super_ct, requirement).
    virtual RTM_NODE_PATHS_RESULT check_node_paths(const TDB_NODE *node, int dir, bool skip, int32_t super_ct,
                                                   int32_t requirement, bool setup) = 0;
    // The same walk: every qualifying edge with its slack, worst first.
    virtual RTM_NODE_PATH_VEC get_node_paths(const TDB_NODE *node, int dir, bool skip, int32_t super_ct,
                                             int32_t requirement, bool setup) = 0;

    // ---- state the flow sets between analyses
    void set_extended_heuristics(bool on) { m_extended_heuristics = on; }
    bool get_extended_heuristics() const { return m_extended_heuristics; }
    void set_heuristic_path_steps(int32_t steps) { m_heuristic_path_steps = steps; }
    void set_min_heuristic_step(const RTM_SLACK_VEC &step) { m_min_heuristic_step = step; }
    void set_run(const RTM_TIMING_ANALYSIS_RUN &run) { m_run = run; }
    const RTM_TIMING_ANALYSIS_RUN &get_run() const { return m_run; }

    // ---- results
    // The worst-case setup slack per super clock transfer (a copy of the slack collector's).
    RTM_SLACK_VEC get_wc_slack_vec() const;
    RTM_COMMON_TIMING_ANALYSIS *get_common_timing_analysis() const { return m_common_timing_analysis; }
    int32_t get_num_timing_analyses() const { return m_num_timing_analyses; }
    int32_t get_num_constraints_added() const { return m_num_constraints_added; }
    const std::vector<uint64_t> &get_num_new_edges() const { return m_num_new_edges; }
    const RTM_SLACK_VEC &get_timing_constraint_threshold() const { return m_timing_constraint_threshold; }
    const std::string &get_last_error() const { return m_last_error; }

    // ---- services of the constraint searches (rtm_timing_analysis_paths.cpp)
    // The cross-clock, multi-transfer and multi-requirement restrictions of the slack collector.
    void add_cross_clock_constraints_and_dont_touches();
    // Delay of a register's clock at the node (from its clock source's single clock fan-in edge,
    // or along the clock tree with INI rtm_get_clock_delay_from_logical_clock_source);
    // 0x80000001 for a node without a clock input.
    int32_t get_register_clock_delay(const TDB_NODE *node, TDB_MAXMIN delay_kind, const TDB_CORNER *corner) const;
    // The first clock-source term of the single same-clock relevant transfer of the node's site.
    const CDB_ATOM_OTERM *get_clock_oterm(RNL_NODE node, bool dir, int32_t &clock_id, bool verbose) const;
    const RDG_EDGE *get_rdg_edge_of_keeper(RNL_NODE node) const;
    int32_t get_check_edge_delay(RNL_EDGE edge, bool setup_only) const;
    // The register's micro delay across it between its synchronous input edge and its
    // clock-to-output edge, at the current corner; 0 when unknown.
    int32_t get_ff_micro_delay(const TDB_EDGE *synch_edge, const TDB_EDGE *tco_edge) const;
    // A node's largest micro delay: setup time (tco false) or clock to output; 0x80000001 when none.
    int32_t get_node_max_delay(RNL_NODE node, bool tco) const;
    const TDB_NODE *search_next_tdb_node(const TDB_NODE *node, int dir, int32_t super_ct, int32_t requirement);
    std::vector<const RTM_EDGE *> find_rtm_re_edges_between(const RTM_NODE *from, const RTM_NODE *to, int dir) const;
    const RTM_EDGE *rtm_netlist_setup_search(const TDB_NODE *node, int dir, int32_t super_ct, int32_t requirement,
                                             TDB_EDGE *edge, CONSTRAINT_HISTORY_VEC &history, int32_t num_reg,
                                             RTM_FAST_FORWARD_ATOMS &atoms);
    TDB_EDGE *tdb_setup_search(const TDB_NODE *node, int dir, int32_t super_ct, int32_t requirement, TDB_EDGE *edge,
                               CONSTRAINT_HISTORY_VEC &history, int32_t num_reg, RTM_FAST_FORWARD_ATOMS &atoms);
    // Whether the static setup walk stops at an edge (skipped, unconstrained, or not timed by the
    // host for the clock and requirement); an analysis over a host that times through its
    // combinational loops answers for its loop edges.
    virtual bool should_skip_edge_for_static_setup(RNL_EDGE edge, int32_t clock_id, int32_t requirement,
                                                   const STA_SLACK_CALCULATOR *calc, bool verbose) const;
    void compute_vlat_relevant_cts();

    // ---- constraint history (rtm_timing_analysis.cpp)
    void dump_history(const CONSTRAINT_HISTORY_VEC &history, const char *title) const;
    // Recomputes the delays and register counts of a walked path; a disagreement is an internal error.
    void verify_history(const CONSTRAINT_HISTORY_VEC &history, int dir) const;
    bool compare_constraint_history_vec(const CONSTRAINT_HISTORY_VEC &a, const CONSTRAINT_HISTORY_VEC &b) const;
    // A host-node history against an engine-node history (engine nodes mapped to their host nodes).
    bool compare_tdb_rtm_history_vec(const CONSTRAINT_HISTORY_VEC &tdb_history,
                                     const CONSTRAINT_HISTORY_VEC &rtm_history) const;
    // Appends the node's atom when it is an under-registered DSP or an unregistered RAM.
    void collect_fast_forward_atom(RNL_NODE node, RTM_FAST_FORWARD_ATOMS &atoms) const;

    // ---- constraint searches
    void add_timing_constraints_for_node(const TDB_NODE *node, int dir, int32_t super_ct, int32_t requirement,
                                         const RTM_SLACK &setup_threshold, const RTM_SLACK &heuristic_threshold);
    void add_self_timing_constraints(const TDB_NODE *node, int dir, int32_t super_ct, int32_t requirement);
    void add_heuristic_constraints(const RTM_HEURISTIC_CALL &call);
    void add_internal_heuristic_constraints(const RTM_HEURISTIC_CALL &call, const RTM_SLACK &setup_threshold);
    // add_heuristic_constraints, then (RTM_INTERNAL_HEURISTIC_CONSTRAINTS) the internal search on its
    // own copy of the call's Fast Forward atoms.
    void add_heuristic_and_internal_constraints(const RTM_HEURISTIC_CALL &call, const RTM_SLACK &setup_threshold);
    void extend_history_past_register(RNL_NODE origin, RNL_NODE other, RNL_EDGE last_edge,
                                      const CDB_ATOM_OTERM *clock_oterm, CONSTRAINT_HISTORY_VEC &history, int dir,
                                      int32_t super_ct, int32_t requirement, RTM_FAST_FORWARD_ATOMS &atoms);
    void get_all_paths(const TDB_NODE *start, const TDB_NODE *other, const CDB_ATOM_OTERM *clock_oterm,
                       const CONSTRAINT_HISTORY_VEC &base_history, const RTM_SLACK &base_slack, int32_t base_delay,
                       int dir, int32_t super_ct, int32_t requirement, const RTM_SLACK &setup_threshold,
                       const RTM_SLACK &heuristic_threshold);
    void limit_all_paths_edges(RTM_NODE_PATH_VEC &edges, size_t depth) const;
    void add_static_setup_constraints(const RTM_SLACK_VEC &thresholds);
    void add_hold_constraints_for_node(const TDB_NODE *node, int dir, int32_t super_ct, int32_t requirement);
    const TDB_NODE *follow_worst_edge_to_timing_node(const TDB_NODE *node, int dir, int32_t super_ct,
                                                     int32_t requirement, TDB_EDGE *edge, int32_t bound,
                                                     RTM_HOLD_PATH_FINDINGS &findings);
    void classify_hold_path_node(const TDB_NODE *node, RTM_HOLD_PATH_FINDINGS &findings) const;
    bool choose_hold_victim(const TDB_NODE *src, RTM_HIPI_SLOT &src_slot, const TDB_NODE *dst,
                            RTM_HIPI_SLOT &dst_slot, bool further_ffs);
    // Relevant clock transfers of dual-graph nodes.
    void compute_relevant_cts();
    // The clock transfers of the node's edges the walks do not skip (unsorted, repeats possible).
    void collect_relevant_cts_of_node(RNL_NODE node, ZTL_SMALL_VECTOR<uint32_t> &cts);
    void check_relevant_cts_against_super_cts() const;

    // Set when a hold walk met slacks that contradict each other (an analysis is stale); the
    // pass in progress then redoes its group after a new host analysis.
    bool stale_slacks_seen() const { return m_stale_slacks_seen.load(); }

protected:
    friend class RTM_STATIC_SETUP_ACCESS;
    // Runs a full host analysis of the run's timing netlist; false with m_last_error on failure.
    virtual bool run_host_analysis(bool setup, bool hold);
    void count_constraint_added();
    const RTM_RNL_NETLIST &view() const;
    const RTM_HIPI_SLOT_MGR &slot_mgr() const;
    RTM_CONSTRAINT_GRAPH &graph() const;
    std::string node_name(const TDB_NODE *node) const;
    std::string node_name(RNL_NODE node) const;
    std::string edge_name(const TDB_EDGE *edge) const;
    const TDB_CORNER *setup_corner() const;
    int setup_corner_index() const;
    bool is_keeper_site(RNL_NODE node) const;
    RTM_HIPI_SLOT slot_of(RNL_NODE keeper) const;
    bool rtm_view() const;
    // The far node of a host edge in a walk direction (source backward, destination forward).
    static const TDB_NODE *far_node(const TDB_EDGE *edge, int dir);
    // The clock delay at a site: a register's from its clock source, another site's from the clock
    // map for that clock source (flag: the map's early/forward flag); 0x80000001 when unknown.
    int32_t clock_delay_of_site(RNL_NODE node, const CDB_ATOM_OTERM *clock_oterm, bool flag) const;
    // Between these two calls (one constraint pass, whose producers ask for the same sites again
    // for every path history through them) the routing-register sites' clock delays, spine taps and
    // register delays are kept by slot once asked; they do not change within the pass.
    void begin_site_delay_memo();
    void end_site_delay_memo();
    // The spine tap of a site's clock leaf as the clock map caches it, checked against a walk
    // (kept by slot during a pass).
    DEV_GLOBAL_ID checked_spine_tap_of_site(const CDB_ATOM_OTERM *clock_oterm, const RTM_HIPI_SLOT &slot) const;
    // The slot of a keeper site is don't-touch.
    bool is_dont_touch_site(RNL_NODE keeper) const;

    RTM_TIMING_ANALYSIS_RUN m_run;
    // The kept site values: per slot, the clock delay for either flag and the spine tap (of one
    // clock source per pass, m_site_memo_oterm) and the register delay at either side. An entry
    // holds the pass number above its 32-bit value; 0 in m_site_memo_pass: no pass running.
    static constexpr size_t SITE_MEMO_KINDS = 5;
    std::unique_ptr<std::atomic<uint64_t>[]> m_site_memo;
    size_t m_site_memo_slots = 0;
    uint32_t m_site_memo_pass = 0;
    uint32_t m_site_memo_passes = 0;
    mutable std::atomic<const CDB_ATOM_OTERM *> m_site_memo_oterm{nullptr};
    // The entry of a slot's value (kind: 0/1 the clock delay by flag, 2/3 the register delay by
    // side, 4 the spine tap) during a pass, else null; the clock-source kinds only for the pass's
    // clock source.
    std::atomic<uint64_t> *site_memo_entry(const RTM_HIPI_SLOT &slot, int kind) const;
    std::atomic<uint64_t> *site_memo_entry(const RTM_HIPI_SLOT &slot, int kind, const CDB_ATOM_OTERM *clock_oterm) const;
    int32_t m_num_timing_analyses = 0;
    RTM_SLACK_VEC m_timing_constraint_threshold;
    bool m_extended_heuristics = false;
    RTM_SLACK_VEC m_min_heuristic_step;
    int32_t m_heuristic_path_steps = -1;
    const std::vector<int32_t> *m_node_to_rdg_node_id = nullptr;
    bool m_first_timing_analysis = false;
    std::vector<uint64_t> m_num_new_edges;
    RTM_COMMON_TIMING_ANALYSIS *m_common_timing_analysis = nullptr;
    bool m_skip_constraints = false;
    bool m_include_setup_analysis = true;
    bool m_include_hold_analysis = false;
    // Counted by the per-node searches, on several threads in a parallel pass.
    std::atomic<int32_t> m_num_constraints_added{0};
    RTM_VARIABLE_LATENCY *m_variable_latency;
    std::string m_last_error;
    std::atomic<bool> m_stale_slacks_seen{false};
    // Set while a hold group is redone after a new analysis: contradicting slacks are then only
    // reported and the walk goes on.
    bool m_accept_stale_slacks = false;
};

// A register, latch or port node, or (RTM_TREAT_ALL_CLOCK_SOURCES_AS_TIMING_NODES) a node where a
// clock is defined: netlist/rtm_tdb_node_tests.h's rtm_is_timing_node.

// Whether setup and hold are analysed together (RTM_UNION_SETUP_HOLD).
bool rtm_cfg_union_setup_hold();

// The count of hold paths a pass found already constrained (process-wide).
uint64_t rtm_num_existing_hold_paths();
