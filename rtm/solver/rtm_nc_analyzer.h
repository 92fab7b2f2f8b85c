// Negative-cycle analyzer: maps an infeasible constraint cycle back to netlist paths (a critical
// chain) and says what kind of obstacle it is. The flow state owns one for the run; the retime
// modes, the critical-chain reports and Fast Forward call it.
//
// A negative cycle is a list of constraint-edge ids listed backwards, as the Bellman-Ford solver
// gives it. Every constraint edge stands for something in the netlist: a timing path between two
// register sites (setup, heuristic setup, RAM latency: long paths; static and dynamic hold,
// architectural, slot restriction: short paths, walked against the timing direction), a single
// register site (basic, latency, slot restriction, architectural), or a tie of a dual-graph node to
// the host node (don't-touch, backward, forward, bounded, power-up, variable latency, synchronizer).
// generate_cycle_paths walks the cycle's constraints in turn, joining them by connecting paths
// through the netlist into one chain (rtm_nc_analyzer_chain.cpp), then cuts the chain into paths
// of one direction each, extends them to registers, marks short and long paths and decides the
// kind (rtm_nc_analyzer_paths.cpp). The searches (the path of one constraint edge, the connecting
// path of two nodes, the extension to the nearest register) are in rtm_nc_analyzer.cpp; the
// entry points and every text the analyzer writes are in rtm_nc_analyzer_text.cpp.
//
// Edge weights are read as stored. All state but the kind of the last cycle lives for one call;
// the path entries point into the constraint graph, which must not change while they are used.
// Single-threaded.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_chain.h"

class RTM_COMMON_TIMING_ANALYSIS;
class RTM_DONT_TOUCH_MGR;
class RTM_DUAL_GRAPH;
class RTM_FLOW_STATE;
class RTM_HIPI_SLOT_MGR;

// One node of an analysed path.
struct RTM_NC_PATH_ENTRY
{
    // A constraint tied to the node that is not a path constraint.
    RBF_EDGE *m_node_edge = nullptr;
    // The path constraint whose path starts, respectively ends, at this node (in chain order).
    RBF_EDGE *m_start_edge = nullptr;
    RBF_EDGE *m_end_edge = nullptr;
    RNL_NODE m_rnl_node;
    bool m_is_bwd = false;             // on a stretch against the timing direction ("BWD")
    bool m_is_long = false;            // on a long path ("LONG")
    bool m_is_short = false;           // on a short path ("SHORT")
    bool m_is_short_path_slot = false; // a free register site inside a tight short-path constraint
    bool m_is_restricted_slot = false; // at the end of a tight slot-restriction constraint
    bool m_is_on_bwd_path = false;     // belongs to a backward path
    bool m_is_critical = false;        // inside a critical section
    bool m_is_extension = false;       // added by the extension to a register ("EXT")
    bool m_is_usable = true;           // never cleared by the analyzer; the short-path test needs it
    bool m_is_shared = false;          // shared with the adjacent path of the other direction
    // A routing-register location without access to a clock; the analyzer never sets it (the
    // reports read it).
    bool m_has_no_clock_access = false;

    RTM_NC_PATH_ENTRY() = default;
    explicit RTM_NC_PATH_ENTRY(RNL_NODE node) : m_rnl_node(node) {}
    bool is_on_bwd_path() const { return m_is_on_bwd_path; }
    bool has_node() const { return !m_rnl_node.is_null(); }

    // Enters the constraint edge into a path entry (set_entry_edges over the register sites of the
    // edge's dual-graph edges): a path constraint becomes the entry's start or end edge where its
    // register sites are the entry's node; any other edge (a don't-touch edge, ...) its node edge.
    static void add_edge(RTM_NC_PATH_ENTRY &entry, const RTM_DUAL_GRAPH &dual_graph, const RTM_HIPI_SLOT_MGR &slot_mgr,
                         RBF_EDGE *edge);
};
// A path of entries, and a list of paths. (The hold-path enumeration has its own, smaller path record.)
using RTM_NC_ENTRY_PATH = std::vector<RTM_NC_PATH_ENTRY>;
using RTM_NC_ENTRY_PATH_LIST = std::vector<RTM_NC_ENTRY_PATH>;

// A short path of a cycle: its short-path constraint and the part of the path around it.
struct RTM_NC_SHORT_PATH_RECORD
{
    RBF_EDGE *m_constraint = nullptr;
    RTM_NC_ENTRY_PATH m_entries;
};
using RTM_NC_SHORT_PATH_RECORDS = std::vector<RTM_NC_SHORT_PATH_RECORD>;

// ---- groups of constraint-edge types
bool rtm_nc_is_long_path_type(int type);
bool rtm_nc_is_short_path_type(int type);
bool rtm_nc_is_host_tied_type(int type);
// A setup or heuristic setup edge with a negative (stored) weight.
bool rtm_nc_is_critical_setup_edge(const RBF_EDGE *edge);
// The more telling of two edges (a null side yields the other).
RBF_EDGE *rtm_nc_choose_edge(RBF_EDGE *a, RBF_EDGE *b);

class RTM_NC_ANALYZER
{
public:
    // The kind of a cycle not analysed yet.
    static constexpr int32_t NOT_ANALYZED = RTM_CHAIN::NOT_ANALYZED;

    explicit RTM_NC_ANALYZER(RTM_FLOW_STATE *flow_state);
    // An analyzer not tied to a run (yet): any analysis is the internal error "m_flow_state".
    RTM_NC_ANALYZER() = default;
    RTM_NC_ANALYZER(const RTM_NC_ANALYZER &) = delete;
    RTM_NC_ANALYZER &operator=(const RTM_NC_ANALYZER &) = delete;

    // The slack calculator whose edge slacks order the constraint-edge searches; by default the
    // flow state's current timing analysis. Without any every edge counts slack 0 (edge-id order).
    void set_slack_calculator(RTM_COMMON_TIMING_ANALYSIS *calculator) { m_slack_calculator = calculator; }
    int32_t get_nc_type() const { return m_nc_type; }
    RTM_FLOW_STATE *get_flow_state() const { return m_flow_state; }

    // ---- entry points (rtm_nc_analyzer_text.cpp)
    // generate_cycle_paths into a local list inside the profiler scope "NC Analyzer", the verdict
    // and "*** Negative Cycle Analysis Complete ***"; the kind.
    int analyze(const RTM_NEGATIVE_CYCLE &cycle);
    // The cycle summary, then generate_cycle_paths into paths; the kind.
    int analyze_cycle(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH_LIST &paths);
    // generate_cycle_paths, the short paths of the result (printed); the kind.
    int analyze_cycle_with_paths(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH_LIST &paths,
                                 RTM_NC_SHORT_PATH_RECORDS &short_paths);
    void print_paths(const RTM_NC_ENTRY_PATH_LIST &paths) const;
    void print_path(const RTM_NC_ENTRY_PATH &path) const;
    void print_cycle_summary(const RTM_NEGATIVE_CYCLE &cycle) const;
    void print_cycle_report(const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH_LIST &paths) const;
    void extract_short_paths(const RTM_NC_ENTRY_PATH_LIST &paths, RTM_NC_SHORT_PATH_RECORDS &short_paths) const;
    void print_short_paths(const RTM_NC_SHORT_PATH_RECORDS &short_paths) const;
    // One line of text for a path entry.
    static std::string describe_path_node(const RTM_NC_PATH_ENTRY &entry, const RTM_DUAL_GRAPH &dual_graph,
                                          const RTM_DONT_TOUCH_MGR *dont_touch_mgr, const RTM_HIPI_SLOT_MGR &slot_mgr);
    std::string describe_path_node(const RTM_NC_PATH_ENTRY &entry) const;
    // The text of a don't-touch constraint between a dual-graph node and the host node.
    static std::string describe_dont_touch(const RTM_NC_PATH_ENTRY &entry, RDG_NODE_ID dst, RDG_NODE_ID src,
                                           const RTM_DUAL_GRAPH &dual_graph, const RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                           const RTM_HIPI_SLOT_MGR &slot_mgr);

    // ---- the chain of a cycle (rtm_nc_analyzer_chain.cpp)
    // Empties paths, builds the chain, shapes it into paths, classifies it; the kind (also kept).
    int generate_cycle_paths(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH_LIST &paths);
    // Where the walk of a cycle starts; -1 (after an internal warning) for a cycle without any
    // edge that may start it (only exception edges).
    int find_cycle_start_position(const RTM_NEGATIVE_CYCLE &cycle) const;
    // The cycle is one setup edge and the path has no free inner register site.
    bool is_path_limit(const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH &path) const;
    // Joins the chain's end to the next path's beginning (next may be the chain itself).
    void create_and_merge_fill_path(const RTM_NEGATIVE_CYCLE &cycle, RTM_NC_ENTRY_PATH &chain, RTM_NC_ENTRY_PATH &next,
                                    bool backward, int position);

    // ---- shaping and kind (rtm_nc_analyzer_paths.cpp)
    void mark_critical_sections(RTM_NC_ENTRY_PATH &chain) const;
    void remove_repeated_segments(RTM_NC_ENTRY_PATH &chain) const;
    void collect_tight_slot_nodes(const RTM_NC_ENTRY_PATH &chain, std::set<int> &short_path_slots,
                                  std::set<int> &restricted_slots) const;
    void split_chain_into_paths(const RTM_NC_ENTRY_PATH &chain, RTM_NC_ENTRY_PATH_LIST &paths) const;
    void join_first_and_last_paths(RTM_NC_ENTRY_PATH_LIST &paths) const;
    void extend_path_ends(RTM_NC_ENTRY_PATH_LIST &paths);
    void prune_critical_loops(RTM_NC_ENTRY_PATH_LIST &paths) const;
    void mark_shared_entries(RTM_NC_ENTRY_PATH_LIST &paths) const;
    void mark_short_and_long_paths(RTM_NC_ENTRY_PATH_LIST &paths) const;
    int classify_cycle(const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH_LIST &paths) const;
    int merge_mirrored_paths(RTM_NC_ENTRY_PATH_LIST &paths, int kind) const;

    // ---- entries and searches (rtm_nc_analyzer.cpp)
    void set_entry_edges(RTM_NC_PATH_ENTRY &entry, RBF_EDGE *edge) const;
    // Merges an entry of the same node into a kept one: each edge pointer chosen, critical ORed.
    static void merge_entry(RTM_NC_PATH_ENTRY &kept, const RTM_NC_PATH_ENTRY &incoming);
    // Appends path to chain, merging the joint node; the index at which the appended part begins.
    size_t merge_path(RTM_NC_ENTRY_PATH &chain, const RTM_NC_ENTRY_PATH &path) const;
    // The netlist path of one setup, short-path or RAM-latency constraint; path must be empty.
    void find_path_of_rbf_edge(RBF_EDGE *edge, RTM_NC_ENTRY_PATH &path, bool collect_keeper_sites);
    // A connecting path from a to b (starting backward when asked); false when there is none.
    bool find_fill_path(RNL_NODE a, bool backward, RNL_NODE b, RTM_NC_ENTRY_PATH &path, bool allow_turns) const;
    // The path from start to the nearest register in one direction (empty when start is one, or
    // when none is found).
    void extend_helper(RNL_NODE start, RTM_NC_ENTRY_PATH &path, bool forward) const;
    void extend_path_backward(RTM_NC_ENTRY_PATH &path) const;
    void extend_path_forward(RTM_NC_ENTRY_PATH &path) const;
    void trim_path_start_to_timing_node(RTM_NC_ENTRY_PATH &path) const;
    void trim_path_end_to_timing_node(RTM_NC_ENTRY_PATH &path) const;
    bool is_backward_exception(const RBF_EDGE *edge) const;

    // ---- netlist questions
    // The register site (keeper-site node) of a dual-graph edge; null for -1.
    RNL_NODE register_site(int32_t rdg_edge_id) const;
    bool is_keeper_site(RNL_NODE node) const;
    static bool has_register_kind_bits(RNL_NODE node) { return !node.is_null() && (node.get_flags() & 0x1c000u) != 0; }
    // The node's host timing node (itself, or the mirrored one) is a timing node.
    bool is_timing_node(RNL_NODE node) const;
    std::string node_name(RNL_NODE node) const;
    // The edge of a cycle element.
    RBF_EDGE *cycle_edge(const RTM_NEGATIVE_CYCLE &cycle, size_t index) const;

private:
    friend class RTM_NC_SEARCH;
    bool skip_search_edge(RNL_EDGE edge) const;
    RTM_COMMON_TIMING_ANALYSIS *slack_calculator() const;
    const RTM_DUAL_GRAPH &dual_graph() const;
    RTM_CONSTRAINT_GRAPH &constraint_graph() const;
    const RTM_RNL_NETLIST &view() const;
    const RTM_HIPI_SLOT_MGR &slot_mgr() const;

    RTM_FLOW_STATE *m_flow_state = nullptr;
    int32_t m_nc_type = NOT_ANALYZED;
    RTM_COMMON_TIMING_ANALYSIS *m_slack_calculator = nullptr;
};
