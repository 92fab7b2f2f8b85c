// Static hold constraints.
//
// Before the first retiming iteration RTM_HOLD walks backward from every eligible register site
// through the combinational fan-in, adds up the hold-side delays of each path against the
// destination's hold requirement, and asks the constraint graph for a STATIC_HOLD constraint
// between the source slot and the destination slot of every failing path, so that no solution
// places registers at both ends of a path that fails hold. Delays are in ps at the hold corner;
// 0x80000001 (unknown) and 0x7fffffff (unbounded) count as no delay where delays are summed.
// With RTM_PARALLELIZE_ADD_HOLD_TIMING_CONSTRAINTS the destinations are walked in parallel
// ranges and the constraint graph queues the constraints, inserting them afterwards in its sorted
// order, so serial and parallel runs build the same graph. The same object records hold paths
// and writes them as logs in the hold-only mode, and enumerates the hold paths behind one
// dual-graph node for Fast Forward.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_OTERM;
class DBCM_BUNDLE;
class DYGR_DIE_INFO;
class DYGR_ROUTE_INFO;
class RBF_EDGE;
class RTM_CLOCK_MAP;
class RTM_CONSTRAINT_GRAPH;
class RTM_CORNER_MGR;
class RTM_DELAY_MODEL;
class RTM_DOMAIN_MGR;
class RTM_DUAL_GRAPH;
class RTM_HIPI_SLOT;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class U2B2_PORT_MAP_DB;

// Whether a parallel pass of the run is under way (the flow state's flag): direct constraint-graph inserts are refused
// then, and the constraint queue takes its lock.
bool rtm_is_multi_threaded();
void rtm_set_multi_threaded(bool on);

// Texts of hold paths: the part before the first ':'; the numbers after the last 'X' and the last
// 'Y' of a location (each up to the next '_'; false, x and y untouched, when either is missing);
// one "type: name (dx, dy)" entry, joined by " --> ", without the offsets when a place is unreadable.
std::string string_before_colon(const std::string &str);
bool parse_x_y_from_name(const std::string &str, int &x, int &y);
void append_hold_path_entry(std::string &text, const std::string &type, const std::string &name,
                            const std::string &reference, const std::string &location);

// A register node (bit 15) whose slot manager type is BURIED.
bool rtm_is_buried_register(const RTM_HIPI_SLOT_MGR &hipi_slot_mgr, RNL_NODE node);

// One hold path: netlist nodes, source first.
using RTM_HOLD_PATH = std::vector<RNL_NODE>;

// A path node of an infeasibility explanation: the node, an optional constraint edge, the
// delay and slack fields and a flag word (1: the node lies on a hold path).
struct RTM_NC_PATH_NODE
{
    RNL_NODE m_node;
    const RBF_EDGE *m_constraint = nullptr;
    int32_t m_delay = 0;
    int32_t m_slack = 0;
    uint32_t m_flags = 0;
};
using RTM_NC_PATH = std::vector<RTM_NC_PATH_NODE>;

class RTM_HOLD
{
public:
    static constexpr int32_t DELAY_UNKNOWN = static_cast<int32_t>(0x80000001);
    static constexpr int32_t DELAY_UNBOUNDED = 0x7fffffff;

    // The bit set of visited node ids of one walk and its path stack of (node, fan-in edge delay).
    using VISITED = std::vector<uint32_t>;
    using PATH_STACK = std::vector<std::pair<RNL_NODE, int32_t>>;

    RTM_HOLD(RTM_DUAL_GRAPH *dual_graph, RTM_CONSTRAINT_GRAPH *constraint_graph, const RTM_SKIP *skip,
             const RTM_CLOCK_MAP *clock_map, const RTM_DOMAIN_MGR *domain_mgr, const RTM_DELAY_MODEL *delay_model,
             const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_CORNER_MGR *corner_mgr);
    ~RTM_HOLD();
    RTM_HOLD(const RTM_HOLD &) = delete;
    RTM_HOLD &operator=(const RTM_HOLD &) = delete;

    // Adds the static hold constraints of the whole netlist; the count is get_num_constraints.
    void apply_global_hold_constraints();
    // Checks every hold path that ends at dst. target -1 and no paths: constraint building;
    // otherwise the paths whose source slot's dual-graph edge starts at target are collected.
    void check_node_hold_paths(RNL_NODE dst, VISITED &visited, PATH_STACK &stack, int32_t target,
                               std::vector<RTM_NC_PATH> *paths_of_interest);
    // One backward step from node (reached through edge); true when a constraint was added, queued
    // or found unnecessary at or behind node.
    bool check_hold_path(RNL_NODE dst, const CDB_ATOM_OTERM *dst_clock_oterm, int32_t dst_clock_delay, RNL_NODE node,
                         RNL_EDGE edge, int32_t threshold, int32_t delay, int32_t num_reg, bool over_placeholder,
                         VISITED &visited, PATH_STACK &stack, int32_t target,
                         std::vector<RTM_NC_PATH> *paths_of_interest, int depth);

    const CDB_ATOM_OTERM *get_clock_oterm(RNL_NODE node) const;
    int32_t get_clock_delay(RNL_NODE node, const CDB_ATOM_OTERM *clock_oterm) const;
    int32_t get_hold_edge_delay(RNL_EDGE edge) const;
    int32_t get_tco(RNL_NODE node, RNL_EDGE edge) const;

    // Orphans the recorded constraints over placeholder registers; false when there were none.
    bool clear_hipi_reg_hold_constraints();

    uint32_t get_num_constraints() const { return m_num_constraints; }
    void add_to_num_constraints(uint32_t n) { m_num_constraints += n; }
    // A queued constraint over a placeholder register was inserted as edge.
    void record_hipi_reg_constraint(RBF_EDGE *edge);
    const std::vector<RBF_EDGE *> &get_hipi_reg_hold_constraints() const { return m_hipi_reg_hold_constraints; }
    int32_t get_hold_corner() const { return m_hold_corner; }
    const RTM_RNL_NETLIST &view() const { return *m_view; }
    const RTM_HIPI_SLOT_MGR &hipi_slot_mgr() const { return *m_hipi_slot_mgr; }

    // Record mode: paths are recorded as violating or satisfying in place of adding constraints.
    void set_record_paths(bool on) { m_record_paths = on; }
    bool get_record_paths() const { return m_record_paths; }
    const std::vector<RTM_HOLD_PATH> &get_violating_paths() const { return m_violating_paths; }
    const std::vector<RTM_HOLD_PATH> &get_satisfying_paths() const { return m_satisfying_paths; }
    // The hold-only mode: records the paths of the whole netlist (serially) and writes the logs;
    // false when a log could not be written.
    bool report_all_hold_paths();
    // Writes "hold_violating_paths.log", "hold_satisfying_paths.log" and their "_verbose" variants
    // into the project directory: sorted distinct texts, and all texts in recorded order. Returns
    // the first log's write error (posted as an error message), empty when all were written.
    std::string write_hold_path_logs() const;
    // The text of one path, node offsets relative to the reference location.
    std::string hold_path_to_string(const RTM_HOLD_PATH &path, const std::string &reference) const;
    // The kind name and the location text ("X%d_Y%d_foobar") of a routing element; false when the
    // routing graph does not know the gid.
    bool get_routing_element_location_name(DEV_GLOBAL_ID gid, std::string &type_prefix, std::string &location) const;
    // Fast Forward: the failing hold paths into the register sites of the edges that enter
    // dst_rdg_node, from register sites whose slot's dual-graph edge starts at target.
    void enumerate_hold_paths(int32_t dst_rdg_node, int32_t target, std::vector<RTM_NC_PATH> *paths_of_interest);
    void enumerate_hold_paths_from_node(RNL_NODE keeper, int32_t target, std::vector<RTM_NC_PATH> *paths_of_interest);

private:
    void visit_node(int id, VISITED &visited, PATH_STACK &stack);
    bool is_visited(const VISITED &v, int id) const { return (v[static_cast<uint32_t>(id) >> 5] >> (id & 31)) & 1u; }
    void set_visited(VISITED &v, int id, bool on) const
    {
        if (on)
            v[static_cast<uint32_t>(id) >> 5] |= 1u << (id & 31);
        else
            v[static_cast<uint32_t>(id) >> 5] &= ~(1u << (id & 31));
    }
    VISITED make_visited() const;
    RTM_HIPI_SLOT slot_of(RNL_NODE node) const;
    int rdg_edge_of(RNL_NODE node) const;
    int32_t edge_delay(RNL_EDGE edge, bool use_max, int selector) const;
    void record_path(RNL_NODE src, const PATH_STACK &stack, bool violating);
    DEV_GLOBAL_ID routing_gid(RNL_NODE node) const;
    std::string location_of(RNL_NODE node) const;

    uint32_t m_num_constraints = 0;
    RTM_DUAL_GRAPH *m_dual_graph;
    RTM_CONSTRAINT_GRAPH *m_constraint_graph;
    const RTM_SKIP *m_skip;
    const RTM_CLOCK_MAP *m_clock_map;
    const RTM_DOMAIN_MGR *m_domain_mgr;
    const RTM_DELAY_MODEL *m_delay_model;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    const RTM_RNL_NETLIST *m_view;
    int32_t m_hold_corner;
    const RTM_CORNER_MGR *m_corner_mgr;
    DYGR_DIE_INFO *m_die_info = nullptr;
    const DYGR_ROUTE_INFO *m_route_info = nullptr;
    const DBCM_BUNDLE *m_bundle = nullptr;
    const U2B2_PORT_MAP_DB *m_port_map_db = nullptr;
    bool m_record_paths = false;
    std::vector<RTM_HOLD_PATH> m_violating_paths;
    std::vector<RTM_HOLD_PATH> m_satisfying_paths;
    std::vector<RBF_EDGE *> m_hipi_reg_hold_constraints;
};

// The dynamic-hold record of a run (none in early runs): the hold failures that the timing
// analysis found in its last collection of hold constraints, with per-analysis data.
class RTM_DYNAMIC_HOLD
{
public:
    static constexpr int NUM_ANALYSIS_WORDS = 59;
    struct HOLD_FAILURE
    {
        int32_t m_slack;
        RNL_NODE m_from;
        RNL_NODE m_to;
    };

    explicit RTM_DYNAMIC_HOLD(const RTM_HIPI_SLOT_MGR *hipi_slot_mgr = nullptr);
    RTM_DYNAMIC_HOLD(const RTM_DYNAMIC_HOLD &) = delete;
    RTM_DYNAMIC_HOLD &operator=(const RTM_DYNAMIC_HOLD &) = delete;

    // Before a new timing analysis collects hold constraints: the per-analysis data and the
    // failure list are emptied.
    void clear_for_new_timing_analysis();
    // Zeroes the per-analysis block and empties the first map.
    void reset_analysis_data();
    void add_hold_failure(int32_t slack, RNL_NODE from, RNL_NODE to) { m_hold_failures.push_back({slack, from, to}); }
    const std::vector<HOLD_FAILURE> &get_hold_failures() const { return m_hold_failures; }
    // With RTM_DYNAMIC_HOLD_VERBOSE: "Hold failures:" and the failures by ascending slack.
    void print_hold_failures();
    // Whether the short-path classification disabled the slot (its anchor id in the run map):
    // hold paths into it take no new constraint.
    bool is_slot_disabled(int slot_id) const { return slot_id >= 0 && m_run_map.contains(static_cast<uint32_t>(slot_id)); }

    uint64_t m_analysis_data[NUM_ANALYSIS_WORDS] = {};
    ZTL_HASH_LITE<uint32_t, int32_t> m_analysis_map;
    ZTL_HASH_LITE<uint32_t, int32_t> m_run_map;

private:
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    std::vector<HOLD_FAILURE> m_hold_failures;
};
