// RTM_TDB_CG_ADAPTER: the prediction's difference-constraint graph, built straight from the host
// timing netlist. Node t is the long-path copy of timing node t, t + n the short-path copy of a
// non-keeper, 2n the host node. An edge src -> dst of weight w states value(dst) - value(src) <= w
// (host delay units). Every timed edge of an unskipped super clock transfer gives a long-path
// (setup) and a reversed short-path (hold) constraint; restricted nodes are tied to the host node.
// The weight of a long-path edge for a slack target adds its share (period factor) of the
// requirement left over by the target, so that along a keeper-to-keeper chain the shares add up to
// requirement - target (the two half shares of a chain are rounded so that they add up exactly).
// Owned by the prediction object; read by the Bellman-Ford search
// (solver/rtm_bf_solver_tdb.h) and the clock-skew writing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/rtm_slack.h"
#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_tiny_vector_sys.h"
#include <nlohmann/json_fwd.hpp>

class TDB_NETLIST;
class TDB_EDGE;
class RTM_RACAD_RETIMING_PREDICTION;
class RTM_TDB_CG_ADAPTER;

enum EDGE_TDB_CG_TYPE : uint8_t {
    EDGE_TDB_CG_TIMING_LONG_PATH = 0,
    EDGE_TDB_CG_TIMING_SHORT_PATH = 1,
    EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE = 2,
    EDGE_TDB_CG_DONT_TOUCH = 3,
    EDGE_TDB_CG_DONT_TOUCH_RACAD_EXTRA = 4,
    EDGE_TDB_CG_DONT_TOUCH_RACAD_ROUTER_EXTRA = 5,
    EDGE_TDB_CG_BW_ONLY = 6,
    EDGE_TDB_CG_FW_ONLY = 7,
    EDGE_TDB_CG_VLAT_ENTER = 8,
    EDGE_TDB_CG_VLAT_LEAVE = 9,
    EDGE_TDB_CG_BOUNDED = 10,
    EDGE_TDB_CG_NUM_TYPES = 11,
};

// A count or id as a 16-bit super clock transfer id; above 32766 is an internal error.
int16_t rtm_safe_unsigned_to_short_ct_id(uint32_t u);

// Printed name of an edge type ("TIMING-LONG", ...).
const char *edge_tdb_cg_type_name(int type);

enum WEIGHT_PERIOD_ADJ_FACTOR : uint8_t { ZERO = 0, HALF = 1, FULL = 2 };

// The adjustable part of an edge.
struct EDGE_TDB_CG_SECONDARY
{
    using COMPRESSED_EDGE_IDX = uint32_t;
    COMPRESSED_EDGE_IDX m_compressed_edge_idx = 0xffffffffu;
    int32_t m_weight = 0;
    int16_t m_super_ct = -1;
    uint8_t m_edge_type = 0;
    uint8_t m_period_factor = ZERO;
};

struct EDGE_TDB_CG
{
    using SECONDARY_IDX = uint32_t;
    static constexpr int16_t ALL_CLOCK_TRANSFERS = -1;

    SECONDARY_IDX m_secondary_idx = 0;
    int32_t m_edge_id = -1;
    uint32_t m_src_node_id = 0;
    uint32_t m_dst_node_id = 0;

    int32_t get_edge_id() const { return m_edge_id; }
    uint32_t get_src_node_id() const { return m_src_node_id; }
    uint32_t get_dst_node_id() const { return m_dst_node_id; }
    // The secondary record through the adapter in use (s_active_tdb_cg_adapter).
    const EDGE_TDB_CG_SECONDARY &secondary() const;
    int16_t get_super_ct() const { return secondary().m_super_ct; }
    int get_type() const { return secondary().m_edge_type; }
    WEIGHT_PERIOD_ADJ_FACTOR get_adjustment_weight_period_factor() const
    {
        return static_cast<WEIGHT_PERIOD_ADJ_FACTOR>(secondary().m_period_factor);
    }
    bool operator<(const EDGE_TDB_CG &o) const;
};
static_assert(sizeof(EDGE_TDB_CG) == 16, "an edge is four words");

// The adapter the edge accessors resolve through (set by the prediction when it makes or takes up
// its graph, cleared when it deletes it).
extern RTM_TDB_CG_ADAPTER *s_active_tdb_cg_adapter;

class RTM_TDB_CG_ADAPTER
{
public:
    explicit RTM_TDB_CG_ADAPTER(RTM_RACAD_RETIMING_PREDICTION *racad);
    RTM_TDB_CG_ADAPTER(const RTM_TDB_CG_ADAPTER &) = delete;
    RTM_TDB_CG_ADAPTER &operator=(const RTM_TDB_CG_ADAPTER &) = delete;

    // Builds the graph from scratch (no list), or adds the edges of the listed super clock
    // transfers, which the graph skipped so far, to the existing graph.
    void generate_graph(const std::vector<int16_t> *scts = nullptr);

    uint32_t get_num_tdb_nodes() const { return m_n; }
    uint32_t get_node_count() const { return 2 * m_n + 1; }
    uint32_t get_host_node_id() const { return 2 * m_n; }
    size_t get_edge_count() const { return m_edge_vec.size(); }
    const EDGE_TDB_CG &get_edge(size_t pos) const { return m_edge_vec[pos]; }
    const EDGE_TDB_CG_SECONDARY &get_secondary(EDGE_TDB_CG::SECONDARY_IDX i) const { return m_edges_secondary[i]; }
    EDGE_TDB_CG_SECONDARY &get_secondary_for_update(EDGE_TDB_CG::SECONDARY_IDX i) { return m_edges_secondary[i]; }
    // Fan-out edge positions [begin, end) of a node (after a rebuild of the adjacency).
    int32_t fanout_begin(uint32_t node) const { return m_adj_offsets[node]; }
    int32_t fanout_end(uint32_t node) const { return m_adj_offsets[node + 1]; }
    bool is_node_connected(uint32_t tdb_node) const { return tdb_node < m_n && m_is_node_connected[tdb_node] != 0; }
    bool is_sct_skipped(int sct) const { return m_skipped_scts[static_cast<size_t>(sct)] != 0; }

    void add_timing_edge(const TDB_EDGE *edge, int16_t super_ct, bool short_path, int raw_ct);
    void add_edge(uint32_t src, uint32_t dst, int16_t super_ct, int32_t weight, int32_t edge_id, uint8_t type);
    void add_bounded_edges(uint32_t node, int32_t weight);
    int32_t compute_edge_base_weight(const TDB_EDGE *edge, int raw_ct, bool short_path) const;
    // The clock term of one end of a timing edge (0 unless the end is a keeper and the option of the
    // path kind is on): -max (long path's launch, short path's capture) or +min clock delay.
    int32_t clock_term(const TDB_EDGE *edge, bool src_end, int raw_ct, int clock_id, bool short_path) const;

    // Weights for the targets (one per edge, in edge order; 0 for an edge left out). super_ct -1:
    // every enabled transfer, in both functions (an edge of a disabled transfer gets 0). A single
    // transfer: compute_edge_weights fills the edges of its edge set (the per-transfer form of the
    // skip edge manager must be loaded), compute_edge_weights_unskipped every edge the all-transfer
    // form does not skip.
    void compute_edge_weights(std::vector<int32_t> &weights, const RTM_SLACK_VEC &targets, int16_t super_ct) const;
    void compute_edge_weights_unskipped(std::vector<int32_t> &weights, const RTM_SLACK_VEC &targets,
                                        int16_t super_ct) const;

    // ---- skip edge manager (rtm_tdb_cg_skip_edges.cpp)
    // What a Bellman-Ford run over the graph sees. The per-transfer form, for every transfer
    // enabled in the targets: its edge set (its own edges and the all-transfer edges of its nodes),
    // its node set (the ends of those edges and the host node) and the nodes' local numbering in
    // ascending id order; a disabled transfer has empty sets. The all-transfer form: the edges an
    // all-transfer run skips (those of disabled transfers, every edge when none is enabled) and the
    // visible nodes (the ends of the other edges and the host node) with their own local numbering.
    // Both describe one edge order: a change or re-sort of the edges makes them stale until the
    // next load. Each load clears its own half first; every load is paired with its clear in the
    // function that loads.
    void load_per_sct(const RTM_SLACK_VEC &targets);
    void load_all_sct(const RTM_SLACK_VEC &targets);
    void clear_per_sct_skip_edge_cache();
    void clear_all_sct_skip_edge_cache();
    // The form is loaded for the transfer (for every transfer) and matches the edge count.
    bool is_per_sct_loaded(int sct) const
    {
        const size_t k = static_cast<size_t>(sct);
        return k < m_sct_nodes.size() && m_sct_nodes[k].size() == get_node_count() &&
               m_sct_edges[k].size() == m_edge_vec.size();
    }
    bool is_all_sct_loaded() const
    {
        return m_visible_node_lookup.size() == get_node_count() && m_skipped_edges.size() == m_edge_vec.size();
    }
    bool is_sct_edge(int sct, size_t pos) const { return m_sct_edges[static_cast<size_t>(sct)][static_cast<uint32_t>(pos)]; }
    bool is_sct_node(int sct, uint32_t node) const { return m_sct_nodes[static_cast<size_t>(sct)][node]; }
    // Local id -> graph node id, and graph node id -> local id (-1 outside the set).
    const std::vector<int32_t> &get_sct_node_list(int sct) const { return m_sct_node_list[static_cast<size_t>(sct)]; }
    int32_t get_sct_local_id(int sct, uint32_t node) const { return m_sct_node_lookup[static_cast<size_t>(sct)][node]; }
    bool is_edge_skipped(size_t pos) const { return m_skipped_edges[static_cast<uint32_t>(pos)]; }
    const std::vector<int32_t> &get_visible_node_list() const { return m_visible_node_list; }
    int32_t get_visible_local_id(uint32_t node) const { return m_visible_node_lookup[node]; }

    void sort_and_rebuild_adj_list();
    void rebuild_adj_list();

    // ---- negative cycles (rtm_tdb_cg_neg_cycles.cpp); a cycle is a list of edge positions, each
    // edge's source the next one's destination, the first one's destination the last one's source
    // The super clock transfers the cycle limits (those of its weight-adjustable edges, else those
    // of all its edges), one bit per transfer.
    void get_negative_cycle_super_cts(const std::vector<uint64_t> &cycle, ZTL_BOOL_VECTOR &out) const;
    // The target of the limiting transfer (out) at which the cycle closes: its weight (under the
    // weights the failed run used) spread over its keepers, in the target's divisor, one unit less.
    RTM_SLACK compute_negative_cycle_reduction(const std::vector<uint64_t> &cycle, const RTM_SLACK_VEC &targets,
                                               const std::vector<int32_t> *edge_weights, int16_t &super_ct) const;
    // The cycle in the debug log (weights of the run, else base weights).
    void print_negative_cycle(const std::vector<uint64_t> &cycle, const std::vector<int32_t> *edge_weights) const;

    bool is_flipped() const { return m_flipped; }
    // A graph node stands for timing node id mod n; a keeper's copy is a keeper node.
    bool is_keeper_graph_node(uint32_t id) const { return id != get_host_node_id() && is_keeper_id(id % m_n); }
    // Whether the last build from scratch made the short-path (hold) edges; an incremental build
    // follows it.
    bool models_short_paths() const { return m_models_short_paths; }

    // ---- reuse between calls
    // Transposes the graph (toggles is_flipped); with RTM_RACAD_TDB_CG_DONT_CACHE_FILP off, the
    // other orientation is kept and the next flip exchanges the two without sorting.
    void flip();
    void copy_edge_vec_to_cache();
    bool is_edge_cache_filled() const { return !m_edge_cache.empty(); }
    // Refreshes base weights (merged edges: the sum over their timing edges) and super clock
    // transfers of the timing edges from the netlist; period factors and types stay.
    void update_edge_delays();
    void refresh_edge_from_tdb_edge(const EDGE_TDB_CG &edge, const TDB_EDGE *tdb_edge);
    // Adds the edges of the transfers the last build skipped that are solved now; their count.
    int incrementally_build_graph_for_previously_skipped_scts_if_needed();

    // ---- dumps
    // With RTM_RACAD_DUMP_GRAPHS: the text dump "<stem>_run<call>.rcgdmp" when the level is
    // selected by RTM_RACAD_VERBOSE_CALL (its value v <= level, or v is the call number).
    void dump_at_stage(const char *stem, int level) const;
    // The text dump to the path with its extension replaced by "rcgdmp" (every edge in its
    // unflipped orientation); false when the file cannot be written.
    bool dump(const std::string &path) const;
    // The graph as a JSON object (the prediction's snapshot embeds it).
    nlohmann::ordered_json to_json() const;

    // ---- condensing (rtm_racad_condense.cpp)
    // Eliminates non-keeper nodes whose only fan-out constraint is one timing edge: every edge
    // into such a node absorbs that edge (super clock transfer k, -1 for all); with
    // RTM_RACAD_MERGE_SIMPLE_PIPELINE_EDGES a one-net register stage (keeper -> output term ->
    // input term -> keeper) first becomes one keeper-to-keeper edge. Leaves the edges compacted
    // but unsorted.
    void condense_adj_list(int16_t sct);
    // The timing edges merged into an edge after its own (empty when none).
    const ZTL_SMALL_VECTOR<int32_t> &get_compressed_edges(const EDGE_TDB_CG &edge) const;
    size_t get_compressed_edge_list_count() const { return m_compressed_edges.size(); }

    // Short-path (hold) edges joining the two keepers of a simple pipeline stage (a register
    // driving only one register, which has only it as short-path predecessor) get their own type,
    // scaled by RTM_RACAD_PIPELINE_SHORT_PATH_ADJ_RATIO. Run by generate_graph.
    void identify_short_path_simple_pipeline_edges();
    // Keeper-to-keeper short-path edges of negative weight get weight 0.
    void adjust_negative_weight_on_short_path_timing_edges();
    // Softens the short-path edges: weight = trunc(weight * ratio) + delta (+ relax_weight for an
    // edge at a simple depopulated routing register). Not idempotent: run once per build.
    void adjust_short_path_weight(float ratio, int32_t delta, int32_t relax_weight);
    // Ties the router-only held registers to the host node (two edges per node, counted even for
    // a node without clock transfer, which gets none); returns the count.
    size_t add_router_extra_dont_touch_edges(const std::unordered_set<uint32_t> &nodes);
    // Drops every router-only hold edge; returns how many.
    size_t remove_router_extra_dont_touch_edges();
    // Drops the skew caps of a min-cost-flow call (add_bounded_edges); returns how many.
    size_t remove_bounded_edges();

private:
    uint32_t generate_node_edges(uint32_t t, const std::vector<uint8_t> *listed);
    uint8_t period_factor(uint32_t src, uint32_t dst, int16_t super_ct, bool short_path) const;
    bool is_keeper_id(uint32_t id) const;
    // A half-share edge that leaves a keeper or the host node (the other kind enters one).
    bool is_leaving_half(const EDGE_TDB_CG &e) const;
    const std::vector<int16_t> &sct_list_of(uint32_t id) const;
    void build_per_sct_node_id_lookup();
    // The weights of compute_edge_weights (selection 0) and compute_edge_weights_unskipped (1).
    void compute_weights(std::vector<int32_t> &weights, const RTM_SLACK_VEC &targets, int16_t super_ct,
                         int selection) const;
    void merge_edges(EDGE_TDB_CG &a, const EDGE_TDB_CG &b, bool pipeline);
    // The node takes part in the build of the listed transfers (and none already built).
    bool is_node_in_listed_scts_only(uint32_t v, const std::vector<uint8_t> *listed) const;
    // Variable-latency limits and the one-way holds of registers with a minimum next to
    // don't-touch registers, as constraints to and from the host node.
    void add_vlat_edges(const std::vector<uint8_t> *listed);
    void add_min_reg_edges(const std::vector<uint8_t> *listed);
    void add_power_up_care_edges(const std::vector<uint8_t> *listed);
    void post_process_graph();
    // Drops every edge of the type (their secondary records stay, unreferenced) and rebuilds the
    // adjacency; returns how many.
    size_t remove_edges_of_type(uint8_t type, const char *dump_stage);
    // The super clock transfers of a non-timing edge (those of its non-host end); null for a
    // timing edge.
    const std::vector<int16_t> *edge_sct_list(const EDGE_TDB_CG &e) const;
    bool is_keeper_node_of(const EDGE_TDB_CG &e, uint32_t id) const;

    std::mutex m_lock; // around every insertion
    // The skip edge manager.
    std::vector<ZTL_BOOL_VECTOR> m_sct_edges;
    std::vector<ZTL_BOOL_VECTOR> m_sct_nodes;
    std::vector<std::vector<int32_t>> m_sct_node_lookup;
    std::vector<std::vector<int32_t>> m_sct_node_list;
    ZTL_BOOL_VECTOR m_skipped_edges;
    std::vector<int32_t> m_visible_node_lookup;
    std::vector<int32_t> m_visible_node_list;
    std::vector<EDGE_TDB_CG> m_edge_vec;
    std::vector<EDGE_TDB_CG> m_edge_cache;
    std::vector<EDGE_TDB_CG_SECONDARY> m_edges_secondary;
    std::vector<ZTL_SMALL_VECTOR<int32_t>> m_compressed_edges;
    std::vector<int32_t> m_adj_offsets;
    std::vector<uint8_t> m_is_node_connected;
    std::vector<uint8_t> m_skipped_scts;
    std::vector<uint8_t> m_is_keeper;
    const TDB_NETLIST *m_tdb_netlist = nullptr;
    RTM_RACAD_RETIMING_PREDICTION *m_rtm_racad = nullptr;
    uint32_t m_n = 0;
    void check_negative_cycle(const std::vector<uint64_t> &cycle) const;
    bool m_flipped = false;
    bool m_models_short_paths = true;
};
